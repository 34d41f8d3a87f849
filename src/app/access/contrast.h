#pragma once

#include <QColor>

// Contrast of colours as the web's accessibility guidelines measure it: the
// relative luminance of each colour, and their ratio from 1:1 (the same) to
// 21:1 (black on white). Text wants 4.5:1 against its background, marks and
// other shapes that carry meaning 3:1.
namespace kvc {

constexpr double TextContrast = 4.5;
constexpr double MarkContrast = 3.0;

double relativeLuminance(const QColor &colour);
double contrastRatio(const QColor &a, const QColor &b);
// `over`, with its alpha, painted on the opaque `under`.
QColor composite(const QColor &over, const QColor &under);
// `wanted` where it already stands out `least` from `background`; else the
// nearest colour on the way from it to `strong` (a colour that does, such
// as the palette's text colour) that does.
QColor readableOn(const QColor &wanted, const QColor &background, const QColor &strong,
                  double least = TextContrast);

} // namespace kvc
