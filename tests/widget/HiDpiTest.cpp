// The main window at any device pixel ratio: the layout keeps its design places
// (scaled by the ratio), and enlarged pictures repeat pixels, never blur. CTest
// runs these once as they are and once more with QT_SCALE_FACTOR=2.

#include "WidgetTestSupport.h"

#include "windows/MainWindow.h"
#include "windows/ProgramWindows.h"

#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class HiDpi : public testing_support::RunningProgram {
protected:
    void SetUp() override
    {
        RunningProgram::SetUp();
        if (HasFatalFailure())
            return;
        shot = Form1->Client->grab().toImage();
        ratio = shot.devicePixelRatio();
    }
    /// The colour at a client point of the design, in device pixels.
    QColor at(double x, double y) const
    {
        return shot.pixelColor(int(std::lround(x * ratio)), int(std::lround(y * ratio)));
    }
    /// Every colour of a client rectangle, in device pixels.
    QSet<QRgb> coloursIn(QRect design) const
    {
        QSet<QRgb> colours;
        const QRect device(int(design.x() * ratio), int(design.y() * ratio),
                           int(design.width() * ratio), int(design.height() * ratio));
        for (int y = device.top(); y <= device.bottom(); ++y)
            for (int x = device.left(); x <= device.right(); ++x)
                colours.insert(shot.pixel(x, y) | 0xFF000000u);
        return colours;
    }
    static QSet<QRgb> paletteOf(const QImage &picture)
    {
        QSet<QRgb> colours;
        for (QRgb c : picture.colorTable())
            colours.insert(c | 0xFF000000u);
        return colours;
    }

    QImage shot;
    qreal ratio = 1;
};

TEST_F(HiDpi, TheClientAreaIsTheDesignSizeTimesTheRatio)
{
    EXPECT_EQ(Form1->Client->size(), QSize(842, 615)) << "logical size stays the design's";
    EXPECT_EQ(shot.size(), QSize(qRound(842 * ratio), qRound(615 * ratio)));
}

TEST_F(HiDpi, ControlsStandAtTheirDesignPlacesTimesTheRatio)
{
    // The black panel and its raised bevel, the white count label with its red
    // figure, the buttons where the design has them.
    EXPECT_EQ(at(24 + 100, 360 + 235), QColor(Qt::black));
    EXPECT_EQ(at(24 + 200, 360 + 120), QColor(0x80, 0x80, 0x80)) << "bevel shadow";
    EXPECT_EQ(at(24, 360 + 120), QColor(Qt::white)) << "bevel light";
    EXPECT_EQ(at(257, 473), QColor(Qt::white));
    EXPECT_TRUE(coloursIn(QRect(256, 472, 65, 57)).contains(qRgb(255, 0, 0)));
    EXPECT_EQ(Form1->osimai->geometry(), QRect(752, 72, 75, 25));
    EXPECT_EQ(Form1->Client->childAt(QPoint(752 + 37, 72 + 12)), Form1->osimai);
}

TEST_F(HiDpi, EnlargedPicturesRepeatPixelsAndAreNotBlurred)
{
    // The tree is always enlarged (642 x 472 shown at 825 x 609 and more): every
    // colour on screen in a tree-only strip comes from its palette.
    const QSet<QRgb> tree = paletteOf(Form1->Image1->Picture());
    ASSERT_FALSE(tree.isEmpty());
    const QSet<QRgb> strip = coloursIn(QRect(600, 440, 120, 10));
    EXPECT_TRUE(tree.contains(strip)) << strip.size() << " colours, some not in the palette";
    if (ratio >= 2) {
        // At twice the size the apples (97 x 102 shown at 130 x 130) are enlarged too.
        const QSet<QRgb> apple = paletteOf(Form1->ap[7]->Picture());
        EXPECT_TRUE(apple.contains(coloursIn(QRect(48 + 8, 176 + 8, 49, 49))));
    }
}

} // namespace
