// The chime against a sound server that holds calls, refuses them, stops
// pulling a stream, restarts and comes back, played by a fake audio system
// whose every call can be made to hang. The window's thread (the test's) must
// never wait on it, and the chime must come back once the server can play
// again.

#include "base/Errors.h"
#include "media/AudioSystem.h"
#include "media/DropSound.h"
#include "media/Wave.h"
#include "tests/TestSupport.h"
#include "tests/media/Waits.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using media::DropSound;

/// An audio system whose server is scripted by the test. A device pulls
/// 512 frames every 2 ms from its own thread, as a server does, and counts
/// how many of the bytes it was given were sound rather than silence.
class FakeAudio : public media::AudioSystem {
public:
    enum class Opens { Fine, Refused, Held };
    /// How a driver reaches the server: each device on a connection of its
    /// own (SDL 2.26's PulseAudio driver), or all of them on the one the
    /// driver made at its start (2.30 on), which does not come back.
    enum class Connection { PerDevice, TheDrivers };
    /// How an open device shows that its server went: the driver says it
    /// lost the device and goes on calling its feed (as SDL does, from its
    /// own thread), or says nothing and no longer calls it.
    enum class Loss { Reported, Unreported };

    ~FakeAudio() override
    {
        Release();
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto &[id, device] : devices_)
            stopPump(*device);
    }

    // ---- the script --------------------------------------------------------

    /// How new opens go from now on. A held open waits until Release.
    void SetOpens(Opens opens)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        opens_ = opens;
    }
    /// The server stops pulling every open device, as PipeWire does when its
    /// session manager goes; closing such a device then waits until Release.
    void StopPulling()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto &[id, device] : devices_)
            device->pulled = false;
    }
    /// The server goes and comes back at once, as a desktop restarts its
    /// audio: every open device dies with it, and a driver whose devices
    /// shared its connection refuses new ones until it is started again.
    void RestartServer(Connection connection, Loss loss)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto &[id, device] : devices_) {
            device->dead = true;
            device->lost = loss == Loss::Reported;
        }
        if (connection == Connection::TheDrivers)
            connected_ = false;
    }
    /// Lets every held call return; held opens then open a device.
    void Release()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

    // ---- what the server saw --------------------------------------------------

    /// Bytes of sound (not silence) the given device was fed; the first device
    /// opened is 1.
    long Heard(quint32 device)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = devices_.find(device);
        return it == devices_.end() ? 0 : it->second->heard.load();
    }
    long Fed(quint32 device)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = devices_.find(device);
        return it == devices_.end() ? 0 : it->second->feeds.load();
    }
    /// Bytes of sound fed to any device.
    long HeardAnywhere()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        long heard = 0;
        for (auto &[id, device] : devices_)
            heard += device->heard;
        return heard;
    }
    quint32 DevicesOpened()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return nextId_ - 1;
    }
    /// Whether the driver was stopped while a device was open: stopping it
    /// closes the device under the thread that still runs it.
    bool StoppedUnderADevice()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return stoppedUnderADevice_;
    }
    /// Whether any call into the system was made on the given thread.
    bool Called(std::thread::id thread)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return callers_.count(thread) > 0;
    }

    // ---- the system -------------------------------------------------------------

    bool Start(QString *) override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        callers_.insert(std::this_thread::get_id());
        started_ = true;
        connected_ = true;
        return true;
    }
    void Stop() override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        callers_.insert(std::this_thread::get_id());
        for (auto &[id, device] : devices_)
            stoppedUnderADevice_ = stoppedUnderADevice_ || !device->closed;
        started_ = false;
    }

    quint32 Open(const media::SampleFormat &, quint16 frames, Feed feed, void *user,
                 QString *error) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        callers_.insert(std::this_thread::get_id());
        if (opens_ == Opens::Refused) {
            *error = QStringLiteral("Connection refused");
            return 0;
        }
        if (!started_ || !connected_) {
            *error = QStringLiteral("Could not connect PulseAudio stream");
            return 0;
        }
        if (opens_ == Opens::Held)
            changed_.wait(lock, [this] { return released_; });
        const quint32 id = nextId_++;
        auto device = std::make_unique<Device>();
        Device *d = device.get();
        devices_[id] = std::move(device);
        d->pump = std::thread([d, feed, user, frames] {
            std::vector<quint8> buffer(std::size_t(frames) * 2);
            while (!d->stop) {
                if (d->pulled && (!d->dead || d->lost)) {
                    feed(user, buffer.data(), int(buffer.size()));
                    ++d->feeds;
                    // What a dead device is given reaches no server.
                    if (!d->dead)
                        d->heard += long(std::count_if(buffer.begin(), buffer.end(),
                                                       [](quint8 b) { return b != 0; }));
                }
                std::this_thread::sleep_for(2ms);
            }
        });
        return id;
    }

    bool Spawn(std::function<void()> work) override
    {
        std::thread(std::move(work)).detach();
        return true;
    }

    bool Lost(quint32 id) override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        callers_.insert(std::this_thread::get_id());
        return devices_.at(id)->lost;
    }

    void Close(quint32 id) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        callers_.insert(std::this_thread::get_id());
        Device &device = *devices_.at(id);
        if (!device.pulled && !device.dead)
            changed_.wait(lock, [this] { return released_; });
        stopPump(device);
        device.closed = true;
    }

private:
    struct Device {
        std::thread pump;
        std::atomic<bool> stop{false};
        std::atomic<bool> pulled{true};
        std::atomic<bool> dead{false}; // gone with its server
        std::atomic<bool> lost{false}; // and the driver says so
        bool closed = false; // under mutex_
        std::atomic<long> feeds{0};
        std::atomic<long> heard{0};
    };

    static void stopPump(Device &device)
    {
        device.stop = true;
        if (device.pump.joinable())
            device.pump.join();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    Opens opens_ = Opens::Fine;
    bool released_ = false;
    bool started_ = false;
    bool connected_ = true; // the driver's own connection to the server
    bool stoppedUnderADevice_ = false;
    quint32 nextId_ = 1;
    std::map<quint32, std::unique_ptr<Device>> devices_;
    std::set<std::thread::id> callers_;
};

using media_testing::waitFor;

/// How long the call took on this thread.
Clock::duration timed(const std::function<void()> &call)
{
    const auto start = Clock::now();
    call();
    return Clock::now() - start;
}

class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // A tenth of a second of sound at the device's rate, never silent.
        QByteArray bytes("RIFF");
        const quint32 frames = 4410;
        const auto u32 = [&](quint32 v) {
            for (int i = 0; i < 4; ++i)
                bytes.append(char(v >> (8 * i)));
        };
        const auto u16 = [&](quint16 v) {
            bytes.append(char(v & 0xff));
            bytes.append(char(v >> 8));
        };
        u32(36 + frames * 2);
        bytes.append("WAVEfmt ");
        u32(16);
        u16(1);
        u16(1);
        u32(44100);
        u32(88200);
        u16(2);
        u16(16);
        bytes.append("data");
        u32(frames * 2);
        for (quint32 i = 0; i < frames; ++i)
            u16(quint16(1000 + i % 3000));
        wave_ = dir_.filePath(QStringLiteral("Tyarin.wav"));
        QFile file(wave_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    void TearDown() override
    {
        // Nothing the player does may reach the server from its own thread.
        EXPECT_FALSE(audio_->Called(std::this_thread::get_id()))
            << "the window's thread called into the audio system";
        EXPECT_FALSE(audio_->StoppedUnderADevice())
            << "the driver was stopped while a device was still open";
        audio_->Release();
        EXPECT_TRUE(waitFor([] { return DropSound::ThreadsInAudio() == 0; }))
            << "device threads still in the audio system once the server let them go";
    }

    QTemporaryDir dir_;
    QString wave_;
    std::shared_ptr<FakeAudio> audio_ = std::make_shared<FakeAudio>();
};

TEST_F(SoundServerTest, AStartTheServerHoldsGoesOnSilentAndADropLongAgoIsNotChimedLate)
{
    audio_->SetOpens(FakeAudio::Opens::Held);
    DropSound sound(audio_);
    sound.SetOpenLimit(300ms);
    const Clock::duration took = timed([&] { sound.Open(wave_); });
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3s) << "the start waited on the server past its limit";
    EXPECT_TRUE(sound.IsOpen()) << "a server that is slow to ready a device is not fatal";
    EXPECT_FALSE(sound.DeviceRunning());

    // A drop while the server holds the device: silent, and it raises nothing.
    EXPECT_LT(timed([&] { sound.Play(); }), 100ms);
    EXPECT_FALSE(sound.IsPlaying());

    // The server readies the device long after that drop: its chime is not
    // played now, out of the blue.
    std::this_thread::sleep_for(1200ms); // the player's pace, not a judgement
    audio_->Release();
    ASSERT_TRUE(waitFor([&] { return sound.DeviceRunning(); }));
    ASSERT_TRUE(waitFor([&] { return audio_->Fed(1) > 20; }));
    EXPECT_EQ(audio_->HeardAnywhere(), 0);

    // The next drop chimes on that device.
    sound.Play();
    EXPECT_TRUE(waitFor([&] { return audio_->Heard(1) > 0; }));
}

TEST_F(SoundServerTest, AServerThatRefusesTheDeviceAtTheStartIsFatalInJapanese)
{
    audio_->SetOpens(FakeAudio::Opens::Refused);
    DropSound sound(audio_);
    std::optional<QString> message;
    try {
        sound.Open(wave_);
    } catch (const EMCIDeviceError &error) {
        message = error.message();
    }
    EXPECT_EQ(message, QStringLiteral("サウンド デバイスを開けません"));
    EXPECT_FALSE(sound.IsOpen());
}

TEST_F(SoundServerTest, AStreamTheServerNoLongerPullsIsReplacedAndTheChimeComesBack)
{
    DropSound sound(audio_);
    sound.Open(wave_);
    sound.Play();
    ASSERT_TRUE(waitFor([&] { return audio_->Heard(1) > 0; }));
    ASSERT_TRUE(waitFor([&] { return !sound.IsPlaying(); }));

    // The session manager goes: the stream is no longer pulled, and a new
    // one would wait for it. The device still counts as open to the driver.
    audio_->SetOpens(FakeAudio::Opens::Held);
    audio_->StopPulling();
    ASSERT_TRUE(waitFor([&] { return !sound.DeviceRunning(); }))
        << "a device nobody pulls still counts as running";
    // Drops meanwhile cost the window nothing and raise nothing.
    for (int drop = 1; drop <= 3; ++drop) {
        EXPECT_LT(timed([&] { sound.Play(); }), 100ms) << "drop " << drop;
        EXPECT_FALSE(sound.IsPlaying());
        std::this_thread::sleep_for(800ms); // a player's pace between drops
    }

    // It is back: by the second drop a new device plays the chime.
    audio_->SetOpens(FakeAudio::Opens::Fine);
    const quint32 before = audio_->DevicesOpened();
    const auto heardAfter = [&] {
        long heard = 0;
        for (quint32 d = before + 1; d <= audio_->DevicesOpened(); ++d)
            heard += audio_->Heard(d);
        return heard;
    };
    sound.Play();
    if (!waitFor([&] { return heardAfter() > 0; }, 800ms))
        sound.Play();
    EXPECT_TRUE(waitFor(heardAfter)) << "no chime by the second drop once the server was back";

    // Closing with the first device's thread stuck in its close: the player
    // goes at once and leaves that thread behind.
    const auto closing = Clock::now();
    sound.Open(wave_); // closes first
    EXPECT_LT(Clock::now() - closing, DropSound::kCloseLimit + 2s);
    EXPECT_GT(DropSound::ThreadsInAudio(), 0) << "the stuck close was waited for";
}

TEST_F(SoundServerTest, TheDriverIsStartedAnewOnlyOnceNoDeviceIsLeftInIt)
{
    DropSound sound(audio_);
    sound.Open(wave_);
    // The first device is no longer pulled and its close hangs; the server
    // then restarts, and its driver refuses new devices until it starts anew.
    audio_->StopPulling();
    ASSERT_TRUE(waitFor([&] { return !sound.DeviceRunning(); }));
    audio_->RestartServer(FakeAudio::Connection::TheDrivers, FakeAudio::Loss::Reported);

    // A drop while that close hangs: refused, and the driver is left as it
    // is, since stopping it would close the device under its thread.
    sound.Play();
    ASSERT_TRUE(waitFor([] { return DropSound::ThreadsInAudio() == 1; }))
        << "the refused device's thread did not end";
    EXPECT_FALSE(audio_->StoppedUnderADevice()) << "the driver was stopped under a closing device";

    // Once the close has returned, the next drop chimes on a driver started anew.
    audio_->Release();
    ASSERT_TRUE(waitFor([] { return DropSound::ThreadsInAudio() == 0; }));
    const quint32 before = audio_->DevicesOpened();
    sound.Play();
    EXPECT_TRUE(waitFor([&] { return audio_->Heard(before + 1) > 0; }))
        << "no chime once the hanging close had returned";
}

// The server restarts while the game plays: how each driver shows it.
struct RestartCase {
    const char *label;
    FakeAudio::Connection connection;
    FakeAudio::Loss loss;
};

void PrintTo(const RestartCase &c, std::ostream *os)
{
    *os << c.label;
}

class ServerRestart : public SoundServerTest, public ::testing::WithParamInterface<RestartCase> { };

TEST_P(ServerRestart, TheFirstDropOnceTheServerIsBackChimes)
{
    const RestartCase &c = GetParam();
    DropSound sound(audio_);
    sound.Open(wave_);
    sound.Play();
    ASSERT_TRUE(waitFor([&] { return audio_->Heard(1) > 0; }));
    ASSERT_TRUE(waitFor([&] { return !sound.IsPlaying(); }));

    audio_->RestartServer(c.connection, c.loss);
    ASSERT_TRUE(waitFor([&] { return !sound.DeviceRunning(); }))
        << "a device gone with its server still counts as running";
    const quint32 before = audio_->DevicesOpened();
    EXPECT_LT(timed([&] { sound.Play(); }), 100ms);
    EXPECT_TRUE(waitFor([&] {
        long heard = 0;
        for (quint32 d = before + 1; d <= audio_->DevicesOpened(); ++d)
            heard += audio_->Heard(d);
        return heard > 0;
    })) << "the first drop after the restart was silent (devices opened since: "
        << audio_->DevicesOpened() - before << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, ServerRestart,
    ::testing::Values(RestartCase{"a_connection_for_each_device", FakeAudio::Connection::PerDevice,
                                  FakeAudio::Loss::Reported},
                      RestartCase{"the_driver_s_one_connection", FakeAudio::Connection::TheDrivers,
                                  FakeAudio::Loss::Reported},
                      RestartCase{"the_driver_s_one_connection_the_loss_unreported",
                                  FakeAudio::Connection::TheDrivers, FakeAudio::Loss::Unreported}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
