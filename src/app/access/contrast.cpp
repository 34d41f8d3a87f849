/*
 * Finds a colour readable on a given background by measuring contrast and, where it falls short,
 * moving in steps towards a stronger colour. readableOn flattens translucent colours over the
 * background first, because the luminance behind contrastRatio ignores alpha.
 */
#include "contrast.h"

#include <algorithm>
#include <cmath>

namespace kvc {

namespace {

double linear(double channel)
{
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor mix(const QColor &from, const QColor &to, double share)
{
    const auto channel = [share](int a, int b) { return int(std::lround(a + (b - a) * share)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

} // namespace

double relativeLuminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF())
           + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    // Larger over smaller makes the argument order irrelevant; the 0.05 keeps black from dividing
    // by zero, so white on black gives 1.05 / 0.05 = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor composite(const QColor &over, const QColor &under)
{
    QColor opaque = over.toRgb();
    opaque.setAlpha(255);
    // The alpha becomes the share: black at 0.5 over white gives 127.5 per channel, rounded to
    // 128.
    return mix(under.toRgb(), opaque, over.alphaF());
}

QColor readableOn(const QColor &wanted, const QColor &background, const QColor &strong,
                  double least)
{
    const QColor start = composite(wanted, background);
    if (contrastRatio(start, background) >= least)
        return start;
    // Twenty steps are finer than the eye tells apart at text size.
    for (int step = 1; step <= 20; ++step) {
        const QColor candidate = mix(start, composite(strong, background), step / 20.0);
        if (contrastRatio(candidate, background) >= least)
            return candidate;
    }
    // Reached when even `strong`, already tried at step 20, misses `least`, so the result can fall
    // short of it.
    return composite(strong, background);
}

} // namespace kvc
