// The rule the looks are judged by (tests/LookDifference.h), on small made-up
// pictures of text: a rasteriser's antialiasing passes, a design fault fails.

#include "tests/LookDifference.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

constexpr QRgb grey = 0xFFF0F0F0;
constexpr QRgb black = 0xFF000000;
constexpr QRgb white = 0xFFFFFFFF;
constexpr QRgb red = 0xFFFF0000;

/// A black stroke on grey and a red stroke on white, each three pixels wide
/// with an antialiased column either side, as a bold letter's stem: only the
/// middle column of the black stroke (rows 2 to 5) is solid inside.
QImage keptPicture()
{
    QImage p(24, 8, QImage::Format_RGB32);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            p.setPixel(x, y, x < 12 ? grey : white);
    for (int y = 1; y <= 6; ++y) {
        p.setPixel(3, y, qRgb(120, 120, 120));
        p.setPixel(7, y, qRgb(180, 180, 180));
        p.setPixel(15, y, qRgb(255, 128, 128));
        p.setPixel(19, y, qRgb(255, 200, 200));
        for (int x = 4; x <= 6; ++x) {
            p.setPixel(x, y, black);
            p.setPixel(x + 12, y, red);
        }
    }
    return p;
}

/// Adds to each channel of a pixel.
void add(QImage &p, int x, int y, int r, int g, int b)
{
    const QRgb c = p.pixel(x, y);
    p.setPixel(x, y, qRgb(qRed(c) + r, qGreen(c) + g, qBlue(c) + b));
}

/// Moves columns [from, to] of the picture by dx, filling the gap with fill.
void moveColumns(QImage &p, int from, int to, int dx, QRgb fill)
{
    const QImage was = p.copy();
    for (int y = 0; y < p.height(); ++y) {
        for (int x = from; x <= to; ++x)
            p.setPixel(x, y, fill);
        for (int x = from; x <= to; ++x)
            p.setPixel(x + dx, y, was.pixel(x, y));
    }
}

struct Case {
    const char *name;
    std::function<void(QImage &)> plant;
    bool passes;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class LookDifferenceRule : public ::testing::TestWithParam<Case> { };

TEST_P(LookDifferenceRule, Judges)
{
    const QImage kept = keptPicture();
    QImage drawn = kept.copy();
    GetParam().plant(drawn);
    ASSERT_FALSE(drawn == kept) << "the case changes nothing";
    const looks::Difference d = looks::lookDifference(drawn, kept);
    EXPECT_EQ(d.none(), GetParam().passes) << looks::describe(d);
}

const Case cases[] = {
    // FreeType 2.13 against 2.12: edge pixels of bold text a little more or
    // less covered, by up to 16/255 where the contrast is full.
    {"antialiasing_16_either_way",
     [](QImage &p) {
         for (int y = 1; y <= 6; ++y) {
             add(p, 3, y, 16, 16, 16);
             add(p, 7, y, -16, -16, -16);
             add(p, 15, y, 0, -16, -16);
             add(p, 19, y, 0, 16, 16);
         }
     },
     true},
    // 240 of contrast: 30 allowed, 31 not.
    {"antialiasing_beyond_an_eighth_of_the_contrast", [](QImage &p) { add(p, 3, 3, 31, 31, 31); },
     false},
    {"stroke_moved_1_px", [](QImage &p) { moveColumns(p, 3, 7, 1, grey); }, false},
    {"red_stroke_moved_1_px", [](QImage &p) { moveColumns(p, 15, 19, -1, white); }, false},
    // Bold lost: the stroke a pixel thinner, its right edge a pixel further in.
    {"stroke_a_pixel_thinner",
     [](QImage &p) {
         for (int y = 1; y <= 6; ++y) {
             p.setPixel(6, y, qRgb(180, 180, 180));
             p.setPixel(7, y, grey);
         }
     },
     false},
    {"stroke_clipped",
     [](QImage &p) {
         for (int x = 3; x <= 7; ++x)
             p.setPixel(x, 6, grey);
     },
     false},
    {"background_pixel_off_by_1", [](QImage &p) { add(p, 10, 4, 1, 0, 0); }, false},
    {"solid_inside_of_the_stroke_off_by_1", [](QImage &p) { add(p, 5, 3, 0, 0, 1); }, false},
    // Red text on white agrees in red: there its edge must keep its red exactly.
    {"red_of_the_red_strokes_edge_off_by_1", [](QImage &p) { add(p, 15, 3, -1, 0, 0); }, false},
    {"corner_pixel_off_by_1", [](QImage &p) { add(p, 23, 7, 0, -1, 0); }, false},
    // The seam of grey and white, a contrast of 15 as a panel's border has:
    // 2 allowed, the move changes it by 15.
    {"low_contrast_edge_moved_1_px", [](QImage &p) { moveColumns(p, 12, 12, -1, grey); }, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, LookDifferenceRule, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LookDifference, MarksAndBoundsThePixelsBeyondTheRule)
{
    const QImage kept = keptPicture();
    QImage drawn = kept.copy();
    add(drawn, 3, 2, 16, 16, 16); // within the rule
    add(drawn, 10, 4, 2, 0, 0);
    add(drawn, 11, 6, 0, 0, 5);
    QImage marked;
    const looks::Difference d = looks::lookDifference(drawn, kept, &marked);
    EXPECT_EQ(d.pixels, 2);
    EXPECT_EQ(d.tolerated, 1);
    EXPECT_EQ(d.where, QRect(10, 4, 2, 3)) << looks::describe(d);
    EXPECT_EQ(d.worstExcess, 3); // 5 where 2 are allowed (by the grey and white seam)
    ASSERT_EQ(marked.size(), kept.size());
    for (int y = 0; y < kept.height(); ++y) {
        for (int x = 0; x < kept.width(); ++x) {
            const bool beyond = (x == 10 && y == 4) || (x == 11 && y == 6);
            EXPECT_EQ(marked.pixel(x, y), beyond ? qRgb(255, 0, 255) : kept.pixel(x, y))
                << "at " << x << "," << y;
        }
    }
}

TEST(LookDifference, AnotherSizeDiffers)
{
    const QImage kept = keptPicture();
    QImage marked;
    const looks::Difference d = looks::lookDifference(kept.copy(0, 0, 24, 7), kept, &marked);
    EXPECT_FALSE(d.none());
    EXPECT_EQ(d.drawn, QSize(24, 7));
    EXPECT_EQ(d.kept, QSize(24, 8));
    EXPECT_TRUE(marked.isNull());
}

} // namespace
