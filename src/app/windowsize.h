#pragma once

#include <QSize>

namespace kvc {

// The window's first size: the usual one where it fits the screen's available
// area, side by side. A side that does not fit (a small screen, or a large
// scale factor) takes 90 % of the available length, so that the frame the
// window manager adds still fits and the menu bar stays on the screen.
inline QSize startingSize(const QSize &usual, const QSize &available)
{
    const auto side = [](int wanted, int room) { return wanted <= room ? wanted : room * 9 / 10; };
    return {side(usual.width(), available.width()), side(usual.height(), available.height())};
}

} // namespace kvc
