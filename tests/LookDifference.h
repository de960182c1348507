// How a window's drawing is judged against its kept picture in tests/looks/:
// the widget tier calls lookDifference() on its grabs, the desktop tier runs
// the lookdiff tool (tests/e2e/lookdiff.cpp) on its screenshots, so both
// judge by this one rule.
//
// The looks judge the design, not the rasteriser. FreeType 2.13 (Debian 13)
// covers the edge pixels of bold text a little more or less than 2.12 (Debian
// 12): hundreds of pixels of a title move by up to 16/255, though the windows
// look the same. So a pixel may differ from the kept one, in each channel, by
// at most an eighth (rounded up) of that channel's range over the pixel's 3×3
// neighbourhood in the kept picture. Inside a solid area the range is 0 and
// the pixel must match exactly; an antialiased edge pixel, a blend of the
// colours around it, may move by an eighth of their contrast, as a coverage
// changed by an eighth moves it (2.13 changes it by a tenth at most).
//
// What the rule still catches, and why:
// | fault                           | why it fails                                   |
// |---------------------------------|------------------------------------------------|
// | a control or a text moved 1 px  | each edge moves a whole pixel: the pixels it   |
// |                                 | passes change by all of its contrast           |
// | the wrong face                  | other glyph shapes: strokes appear and vanish  |
// | bold lost                       | strokes a pixel thinner: the same as a move    |
// | a text missing or clipped       | its pixels turn into background                |
// | a wrong size of text            | other shapes in other places                   |
// | a colour off                    | in a solid area (a background, the inside of a |
// |                                 | bold stroke, a flat part of a picture) by 1;   |
// |                                 | in a channel where text and background agree   |
// |                                 | (the red of red text on white) by 1; at an     |
// |                                 | edge by over an eighth of the contrast there   |
// | a window of another size        | compared by size first                         |
// What it lets through: a text too thin to have a solid pixel whose colour is
// off by less than an eighth of its contrast with the background, in every
// channel where they differ (black text drawn as (24,24,24) on white); a clip
// that cuts away only faint antialiasing (a pixel of 2/255), which no eye sees.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <string>

namespace looks {

/// How a drawing differs from the kept picture: the sizes, and the pixels
/// beyond the rule (their number, the rectangle that holds them and the most
/// one channel is beyond its allowance), beside those that differ within it.
struct Difference {
    QSize drawn;
    QSize kept;
    int pixels = 0;
    QRect where;
    int worstExcess = 0;
    int tolerated = 0;

    /// Whether the drawing is the kept design.
    bool none() const { return drawn == kept && pixels == 0; }
};

/// Compares a drawing with the kept picture (alpha ignored). With marked
/// given and the sizes equal, it becomes the kept picture with the pixels
/// beyond the rule in magenta.
Difference lookDifference(const QImage &drawn, const QImage &kept, QImage *marked = nullptr);

/// The difference in words, for a failure's message.
std::string describe(const Difference &d);

} // namespace looks
