#pragma once

#include <QList>

namespace kvc {

// The first split of the editor and console panes: of their summed heights,
// 80 % for the editor and 20 % for the console, each truncated to whole
// pixels. The splitter places a pixel left over and keeps the panes' minimum
// heights itself.
inline QList<int> eightyTwenty(const QList<int> &heights)
{
    int sum = 0;
    for (int height : heights)
        sum += height;
    return {int(sum * 0.8), int(sum * 0.2)};
}

} // namespace kvc
