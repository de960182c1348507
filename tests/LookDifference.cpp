/*
 * Compares two pictures pixel by pixel and puts the result into words. Sizes are settled first,
 * then each differing pixel is measured against a tolerance taken from the kept picture alone, so
 * noise in the drawing can't widen its own allowance. The counts gathered on the way are what the
 * message is built from.
 */
#include "tests/LookDifference.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

namespace looks {

namespace {

using Channels = std::array<int, 3>;

Channels channels(QRgb p)
{
    return {qRed(p), qGreen(p), qBlue(p)};
}

/// How far each channel of the kept pixel at x,y may move: an eighth, rounded
/// up, of its range over the 3×3 neighbourhood (cut at the picture's edges).
Channels allowance(const QImage &kept, int x, int y)
{
    Channels low{255, 255, 255};
    Channels high{0, 0, 0};
    for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, kept.height() - 1); ++ny) {
        for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, kept.width() - 1); ++nx) {
            const Channels c = channels(kept.pixel(nx, ny));
            for (size_t i = 0; i < c.size(); ++i) {
                low[i] = std::min(low[i], c[i]);
                high[i] = std::max(high[i], c[i]);
            }
        }
    }
    Channels a{};
    // Adding 7 before the division rounds up: a range of 0 allows 0, 1 to 8 allow 1, 9 allows 2
    // and 255 allows 32.
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = (high[i] - low[i] + 7) / 8;
    return a;
}

} // namespace

Difference lookDifference(const QImage &drawnPicture, const QImage &keptPicture, QImage *marked)
{
    Difference d;
    d.drawn = drawnPicture.size();
    d.kept = keptPicture.size();
    // The pixel count is still 0 here and marked is untouched; none() is false because it compares
    // the sizes too.
    if (d.drawn != d.kept)
        return d;
    // In RGB32 every pixel reads as opaque, so comparing whole QRgb values below can't fail on
    // alpha alone.
    const QImage drawn = drawnPicture.convertToFormat(QImage::Format_RGB32);
    const QImage kept = keptPicture.convertToFormat(QImage::Format_RGB32);
    // The copy detaches at its first setPixel, so magenta never reaches the neighbourhoods read
    // from kept.
    if (marked)
        *marked = kept;
    for (int y = 0; y < kept.height(); ++y) {
        for (int x = 0; x < kept.width(); ++x) {
            const QRgb k = kept.pixel(x, y);
            const QRgb p = drawn.pixel(x, y);
            if (p == k)
                continue;
            const Channels was = channels(k);
            const Channels is = channels(p);
            const Channels may = allowance(kept, x, y);
            int excess = 0;
            // The worst channel decides: one that moves by 40 where 32 is allowed gives 8,
            // whatever the others do.
            for (size_t i = 0; i < may.size(); ++i)
                excess = std::max(excess, std::abs(is[i] - was[i]) - may[i]);
            if (excess <= 0) {
                ++d.tolerated;
                continue;
            }
            ++d.pixels;
            // Uniting with the initial null rectangle yields the pixel's own, so the first hit
            // needs no special case.
            d.where |= QRect(x, y, 1, 1);
            d.worstExcess = std::max(d.worstExcess, excess);
            if (marked)
                marked->setPixel(x, y, qRgb(255, 0, 255));
        }
    }
    return d;
}

std::string describe(const Difference &d)
{
    const auto size = [](QSize s) {
        return std::to_string(s.width()) + "x" + std::to_string(s.height());
    };
    // Sizes come first, as unequal ones leave the pixel figures at their defaults.
    if (d.drawn != d.kept)
        return "drawn " + size(d.drawn) + ", kept " + size(d.kept);
    if (d.none())
        return std::to_string(d.tolerated) + " pixels differ, all within the rule";
    return std::to_string(d.pixels) + " pixels differ within " + std::to_string(d.where.x()) + "," +
        std::to_string(d.where.y()) + " " + size(d.where.size()) + ", by up to " +
        std::to_string(d.worstExcess) + "/255 beyond the rule (" + std::to_string(d.tolerated) +
        " more within it)";
}

} // namespace looks
