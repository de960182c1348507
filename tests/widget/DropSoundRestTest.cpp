// The drop sound's device rests while the game is quiet, so an idle game is not
// woken by its audio thread, and starts again at the next drop.

#include "WidgetTestSupport.h"

#include "media/DropSound.h"

#include <QTest>

#include <gtest/gtest.h>

using testing_support::WorkDir;

namespace {

TEST(DropSoundRest, TheDeviceRestsAfterTheSoundAndWakesForTheNextDrop)
{
    WorkDir dir;
    dir.copyRuntimeFile(QStringLiteral("runtime/Tyarin.wav"));
    media::DropSound sound;
    sound.SetRestDelay(50);
    sound.Open(QStringLiteral("Tyarin.wav"));
    EXPECT_TRUE(sound.DeviceRunning()) << "ready for the first drop";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sound.DeviceRunning(); }, 10000));
    EXPECT_TRUE(sound.IsOpen());

    sound.Play();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sound.DeviceRunning(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sound.Position() > 0; }, 5000));
    // Played to its end, then rested: the position stays at the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sound.DeviceRunning(); }, 10000));
    EXPECT_EQ(sound.Position(), sound.Length());
    EXPECT_FALSE(sound.IsPlaying());

    // The next drop rewinds and plays from the start on a fresh device.
    sound.Play();
    EXPECT_LT(sound.Position(), sound.Length());
    EXPECT_TRUE(QTest::qWaitFor([&] { return sound.DeviceRunning(); }, 10000));
    EXPECT_TRUE(sound.IsPlaying());
}

TEST(DropSoundWake, ARestingDeviceStartsSilentAndRestsAgainWithoutADrop)
{
    WorkDir dir;
    dir.copyRuntimeFile(QStringLiteral("runtime/Tyarin.wav"));
    media::DropSound sound;
    sound.SetRestDelay(50);
    sound.Open(QStringLiteral("Tyarin.wav"));
    sound.Wake();
    EXPECT_TRUE(sound.DeviceRunning()) << "running from the open on";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sound.DeviceRunning(); }, 10000));

    sound.Wake();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sound.DeviceRunning(); }, 10000));
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(sound.Position(), 0u);
    // No drop came: it rests again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sound.DeviceRunning(); }, 10000));
    EXPECT_FALSE(sound.IsPlaying());

    // A drop after a wake plays as any other.
    sound.Wake();
    sound.Play();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sound.IsPlaying(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sound.IsPlaying(); }, 10000));
    EXPECT_EQ(sound.Position(), sound.Length());
}

TEST(DropSoundRestWhilePlaying, ADeviceStillPlayingIsNotPutToRest)
{
    WorkDir dir;
    dir.copyRuntimeFile(QStringLiteral("runtime/Tyarin.wav"));
    media::DropSound sound;
    sound.SetRestDelay(0);
    sound.Open(QStringLiteral("Tyarin.wav"));
    sound.Play();
    // With no delay the rest is due when the sound ends, never while it plays.
    while (sound.IsPlaying()) {
        EXPECT_TRUE(sound.DeviceRunning());
        QTest::qWait(20);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sound.DeviceRunning(); }, 5000));
}

} // namespace
