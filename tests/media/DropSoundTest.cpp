#include "media/DropSound.h"
#include "media/AudioSystem.h"

#include "base/Errors.h"
#include "media/Wave.h"
#include "tests/OddFiles.h"
#include "tests/TestSupport.h"
#include "tests/media/Waits.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using media::DropSound;

constexpr quint32 kRate = 44100;
const QString kNoDevice = QStringLiteral("MCI デバイスがありません");

// ---- wave files -----------------------------------------------------------

void putU16(QByteArray &out, quint16 value)
{
    out.append(char(value & 0xff));
    out.append(char(value >> 8));
}

void putU32(QByteArray &out, quint32 value)
{
    putU16(out, quint16(value & 0xffff));
    putU16(out, quint16(value >> 16));
}

/// A 16-bit PCM RIFF wave of interleaved samples.
QByteArray waveBytes(const std::vector<qint16> &samples, quint16 channels = 1, quint32 rate = kRate)
{
    const quint32 dataBytes = quint32(samples.size() * 2);
    QByteArray out;
    out.append("RIFF");
    putU32(out, 36 + dataBytes);
    out.append("WAVE");
    out.append("fmt ");
    putU32(out, 16);
    putU16(out, 1); // PCM
    putU16(out, channels);
    putU32(out, rate);
    putU32(out, rate * channels * 2);
    putU16(out, quint16(channels * 2));
    putU16(out, 16);
    out.append("data");
    putU32(out, dataBytes);
    for (const qint16 sample : samples)
        putU16(out, quint16(sample));
    return out;
}

/// An 8-bit PCM RIFF wave of the given frames, samples rising and falling.
QByteArray eightBitWave(quint16 channels, quint32 rate, quint32 frames)
{
    QByteArray out;
    out.append("RIFF");
    putU32(out, 36 + frames * channels);
    out.append("WAVE");
    out.append("fmt ");
    putU32(out, 16);
    putU16(out, 1); // PCM
    putU16(out, channels);
    putU32(out, rate);
    putU32(out, rate * channels);
    putU16(out, channels);
    putU16(out, 8);
    out.append("data");
    putU32(out, frames * channels);
    for (quint32 i = 0; i < frames * channels; ++i)
        out.append(char(0x80 + (i % 2 ? 40 : -40)));
    return out;
}

/// A wave of 284 bytes, within every limit of the file: 30 frames of 8
/// channels at 1 Hz. Converted for a device at 44.1 kHz each of its bytes
/// would take 352800.
QByteArray tinyWaveOfManyChannels()
{
    return eightBitWave(8, 1, 30);
}

/// A sound whose samples are all non-zero and differ from their neighbours, so
/// it cannot be mistaken for silence and any slip in order shows.
std::vector<qint16> distinctSamples(std::size_t count)
{
    std::vector<qint16> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = qint16(1000 + (i * 37) % 30000);
    return samples;
}

QByteArray sampleBytes(const std::vector<qint16> &samples)
{
    QByteArray out;
    for (const qint16 sample : samples)
        putU16(out, quint16(sample));
    return out;
}

// ---- environment and timing -----------------------------------------------

/// Sets environment variables for one test and puts the old values back.
class Environment {
public:
    ~Environment()
    {
        for (const auto &[name, old] : saved_) {
            if (old)
                setenv(name.c_str(), old->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void set(const std::string &name, const QString &value)
    {
        if (!saved_.count(name)) {
            const char *old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name.c_str(), value.toLocal8Bit().constData(), 1);
    }
    void unset(const std::string &name)
    {
        set(name, QString());
        unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

/// Polls until the condition holds; generous, since the audio thread may be
/// starved on a loaded machine.
using media_testing::waitFor;

/// The message of the EMCIDeviceError raised by the call, or nothing.
std::optional<QString> deviceError(const std::function<void()> &call)
{
    try {
        call();
    } catch (const EMCIDeviceError &error) {
        return error.message();
    }
    return std::nullopt;
}

class DropSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        env_.set("SDL_AUDIODRIVER", QStringLiteral("dummy"));
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    /// A mono 44.1 kHz sound lasting the given number of frames.
    QString writeSound(const QString &name, std::size_t frames)
    {
        return writeFile(name, waveBytes(distinctSamples(frames)));
    }

    QTemporaryDir dir_;
    Environment env_;
};

// ---- playing ----------------------------------------------------------------

TEST_F(DropSoundTest, FirstPlayStartsAtTheBeginningAndStopsAtTheEnd)
{
    // On the disk driver, whose output shows how far the device has played.
    const QString output = dir_.filePath(QStringLiteral("output.raw"));
    env_.set("SDL_AUDIODRIVER", QStringLiteral("disk"));
    env_.set("SDL_DISKAUDIOFILE", output);
    env_.set("SDL_DISKAUDIODELAY", QStringLiteral("2"));
    DropSound sound;
    sound.Open(writeSound(QStringLiteral("chime.wav"), kRate / 2));
    ASSERT_TRUE(sound.IsOpen());
    EXPECT_EQ(sound.Length(), kRate / 2);
    EXPECT_EQ(sound.Position(), 0u);
    EXPECT_FALSE(sound.IsPlaying());

    sound.Play();
    EXPECT_TRUE(sound.IsPlaying());
    EXPECT_TRUE(waitFor([&] { return sound.Position() > 0; }));
    ASSERT_TRUE(waitFor([&] { return !sound.IsPlaying(); }));
    // Ends on the last frame and stays there rather than looping, while the
    // device plays on for many buffers.
    EXPECT_EQ(sound.Position(), sound.Length());
    const qint64 atEnd = QFileInfo(output).size();
    ASSERT_TRUE(waitFor([&] { return QFileInfo(output).size() >= atEnd + 16384; }));
    EXPECT_EQ(sound.Position(), sound.Length());
    EXPECT_FALSE(sound.IsPlaying());
}

TEST_F(DropSoundTest, QuickPlaysWhileSoundingGiveOneUnrestartedSound)
{
    DropSound sound;
    // Long enough that three drops land well within it even on a slow machine.
    sound.Open(writeSound(QStringLiteral("long.wav"), kRate * 5));
    bool wentBack = false;
    quint32 last = 0;
    const auto reaches = [&](quint32 target) {
        return waitFor([&] {
            const quint32 now = sound.Position();
            wentBack = wentBack || now < last;
            last = now;
            return now >= target;
        });
    };

    sound.Play();
    ASSERT_TRUE(reaches(2048));
    for (int drop = 2; drop <= 3; ++drop) {
        const quint32 before = sound.Position();
        sound.Play();
        const quint32 after = sound.Position();
        EXPECT_GE(after, before) << "drop " << drop << " restarted the sound";
        EXPECT_TRUE(sound.IsPlaying());
        last = after;
        // Let it move on noticeably, so a restart by the next drop would show.
        ASSERT_TRUE(reaches(after + 2048));
    }
    EXPECT_FALSE(wentBack);
    EXPECT_TRUE(sound.IsPlaying());
    EXPECT_LT(sound.Position(), sound.Length());
}

TEST_F(DropSoundTest, PlayAfterTheEndStartsAgainFromTheBeginning)
{
    DropSound sound;
    sound.Open(writeSound(QStringLiteral("chime.wav"), kRate / 2));
    sound.Play();
    ASSERT_TRUE(waitFor([&] { return !sound.IsPlaying(); }));
    ASSERT_EQ(sound.Position(), sound.Length());

    // Right after Play the sound has moved on no further than the device could
    // play in the time since, give or take a few of its buffers. A machine that
    // held this thread up for most of the sound cannot tell a rewind from a
    // sound left at its end; such a try is made again.
    bool judged = false;
    for (int attempt = 0; attempt < 10 && !judged; ++attempt) {
        const auto before = std::chrono::steady_clock::now();
        sound.Play();
        const quint32 at = sound.Position();
        const auto took = std::chrono::steady_clock::now() - before;
        const quint64 couldPlay =
            quint64(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) * kRate / 1000 + 4096;
        if (couldPlay < sound.Length()) {
            judged = true;
            EXPECT_LE(at, couldPlay) << "Play after the end did not start from the beginning";
        }
        ASSERT_TRUE(waitFor([&] { return !sound.IsPlaying(); }));
        EXPECT_EQ(sound.Position(), sound.Length());
    }
    EXPECT_TRUE(judged) << "every try was held up too long to judge";
}

TEST_F(DropSoundTest, DeviceOutputIsSilenceThenTheSoundInOrderThenSilence)
{
    const QString output = dir_.filePath(QStringLiteral("output.raw"));
    env_.set("SDL_AUDIODRIVER", QStringLiteral("disk"));
    env_.set("SDL_DISKAUDIOFILE", output);
    env_.set("SDL_DISKAUDIODELAY", QStringLiteral("2"));
    const std::vector<qint16> samples = distinctSamples(kRate / 10);
    const QString wave = writeFile(QStringLiteral("chime.wav"), waveBytes(samples));
    const auto outputSize = [&] { return QFileInfo(output).size(); };

    {
        DropSound sound;
        sound.Open(wave);
        // The device runs from Open on; while not playing it must neither emit
        // the sound nor move through it.
        ASSERT_TRUE(waitFor([&] { return outputSize() >= 16384; }));
        EXPECT_EQ(sound.Position(), 0u);
        EXPECT_FALSE(sound.IsPlaying());

        sound.Play();
        ASSERT_TRUE(waitFor([&] { return !sound.IsPlaying(); }));
        const qint64 atEnd = outputSize();
        ASSERT_TRUE(waitFor([&] { return outputSize() >= atEnd + 16384; }));
    } // closing the device flushes the file

    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    const QByteArray sound = sampleBytes(samples);
    const qsizetype start = written.indexOf(sound);
    ASSERT_GE(start, 0) << "the sound's samples do not appear in order in the output";
    EXPECT_GT(start, 0);
    const auto silent = [](QByteArrayView bytes) {
        return std::all_of(bytes.begin(), bytes.end(), [](char byte) { return byte == 0; });
    };
    EXPECT_TRUE(silent(QByteArrayView(written).first(start)));
    EXPECT_TRUE(silent(QByteArrayView(written).sliced(start + sound.size())));
    EXPECT_GT(written.size(), start + sound.size());
}

TEST_F(DropSoundTest, ConvertsASoundAtAnotherRateToTheDeviceRate)
{
    DropSound sound;
    // Half a second at 22.05 kHz: the device runs at 44.1 kHz, so unconverted
    // it would play at double speed and report half the frames.
    sound.Open(
        writeFile(QStringLiteral("low.wav"), waveBytes(distinctSamples(kRate / 4), 1, kRate / 2)));
    EXPECT_NEAR(double(sound.Length()), double(kRate / 2), kRate / 100.0);
    sound.Play();
    ASSERT_TRUE(waitFor([&] { return !sound.IsPlaying(); }));
    EXPECT_EQ(sound.Position(), sound.Length());
}

TEST_F(DropSoundTest, AWaveWithNoSamplesOpensAndPlaysNothing)
{
    DropSound sound;
    sound.Open(writeFile(QStringLiteral("empty.wav"), waveBytes({})));
    EXPECT_TRUE(sound.IsOpen());
    EXPECT_EQ(sound.Length(), 0u);
    sound.Play();
    EXPECT_TRUE(waitFor([&] { return !sound.IsPlaying(); }));
    EXPECT_EQ(sound.Position(), 0u);
}

TEST_F(DropSoundTest, ADataChunkWithAByteAfterItsLastFrameOpensAndPlaysItsWholeFrames)
{
    // 16-bit mono: 100 frames and one byte more, an odd length that RIFF pads
    // with one byte after the chunk.
    QByteArray bytes = waveBytes(distinctSamples(100));
    bytes.append('\x7f');
    bytes.append('\0'); // the pad byte
    QByteArray sizes;
    putU32(sizes, quint32(bytes.size() - 8));
    bytes.replace(4, 4, sizes);
    sizes.clear();
    putU32(sizes, 201);
    bytes.replace(40, 4, sizes);

    DropSound sound;
    const std::optional<QString> error =
        deviceError([&] { sound.Open(writeFile(QStringLiteral("odd.wav"), bytes)); });
    ASSERT_EQ(error, std::nullopt);
    EXPECT_EQ(sound.Length(), 100u);
    sound.Play();
    ASSERT_TRUE(waitFor([&] { return !sound.IsPlaying(); }));
    EXPECT_EQ(sound.Position(), sound.Length());
}

TEST_F(DropSoundTest, PlayBeforeOpenRaisesNoDevice)
{
    DropSound sound;
    EXPECT_FALSE(sound.IsOpen());
    EXPECT_EQ(deviceError([&] { sound.Play(); }), kNoDevice);
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(sound.Position(), 0u);
    EXPECT_EQ(sound.Length(), 0u);
}

// ---- a sound server that goes away -------------------------------------------

/// Stands in for a sound server on SDL's disk driver: the driver writes the
/// device's output into a named pipe, read here by a thread of its own.
/// Stopping the server closes the pipe's reading end, so the device's next
/// write fails and SDL gives the device up, as it does when a sound server
/// goes away; a folder in the pipe's place then refuses every new device at
/// once, as a server that is not there does.
class PipeServer {
public:
    explicit PipeServer(QString path) : path_(std::move(path))
    {
        const QByteArray name = QFile::encodeName(path_);
        // Opened without waiting for a writer: SDL's device opens it for writing.
        if (::mkfifo(name.constData(), 0600) != 0 ||
            (fd_ = ::open(name.constData(), O_RDONLY | O_NONBLOCK)) < 0) {
            ADD_FAILURE() << "cannot make the pipe " << name.constData();
            return;
        }
        reader_ = std::thread([this] { read(); });
    }
    ~PipeServer() { Stop(); }
    PipeServer(const PipeServer &) = delete;
    PipeServer &operator=(const PipeServer &) = delete;

    /// Closes the reading end and puts a folder in the pipe's place.
    void Stop()
    {
        if (!reader_.joinable())
            return;
        stop_ = true;
        reader_.join();
        ::close(fd_);
        QFile::remove(path_);
        EXPECT_TRUE(QDir().mkdir(path_));
    }
    QByteArray Received() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    void read()
    {
        char buffer[4096];
        while (!stop_) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 10) <= 0)
                continue;
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got > 0) {
                const std::lock_guard<std::mutex> lock(mutex_);
                received_.append(buffer, got);
            } else {
                // No writer: the device is closed, or not opened yet.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }

    QString path_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    mutable std::mutex mutex_;
    QByteArray received_;
};

/// Ignores SIGPIPE while it lives: a write into a pipe nobody reads then fails
/// as a lost connection does, rather than ending the test.
class IgnoringBrokenPipes {
public:
    IgnoringBrokenPipes() : previous_(std::signal(SIGPIPE, SIG_IGN)) { }
    ~IgnoringBrokenPipes() { std::signal(SIGPIPE, previous_); }
    IgnoringBrokenPipes(const IgnoringBrokenPipes &) = delete;
    IgnoringBrokenPipes &operator=(const IgnoringBrokenPipes &) = delete;

private:
    void (*previous_)(int);
};

TEST_F(DropSoundTest, ADeviceLostWithItsServerIsOpenedAnewByTheFirstPlayOnceTheServerIsBack)
{
    const IgnoringBrokenPipes brokenPipes;
    const QString server = dir_.filePath(QStringLiteral("server"));
    env_.set("SDL_AUDIODRIVER", QStringLiteral("disk"));
    env_.set("SDL_DISKAUDIOFILE", server);
    const std::vector<qint16> samples = distinctSamples(kRate / 10);
    const QByteArray chime = sampleBytes(samples);
    const QString wave = writeFile(QStringLiteral("chime.wav"), waveBytes(samples));
    const auto heard = [&](const PipeServer &at) {
        return waitFor([&] { return at.Received().contains(chime); });
    };

    PipeServer first(server);
    DropSound sound;
    sound.Open(wave);
    sound.Play();
    ASSERT_TRUE(heard(first));
    // Stopped in the middle of the next play: the device is lost halfway.
    sound.Play();
    first.Stop();
    ASSERT_TRUE(waitFor([&] { return !sound.DeviceRunning(); }))
        << "the device still counts as running after its server went away";

    // While the server is away a drop is silent and raises nothing. (What such
    // a drop costs the UI thread is measured by the chime calls benchmark.)
    for (int drop = 1; drop <= 3; ++drop) {
        EXPECT_EQ(deviceError([&] { sound.Play(); }), std::nullopt) << "drop " << drop;
        EXPECT_TRUE(sound.IsOpen());
        EXPECT_FALSE(sound.IsPlaying());
    }

    // Back: the next drop plays the whole sound, from its start. (Its tries
    // to open a device while the server was away have ended first: a late
    // one would make a file in the pipe's place.)
    ASSERT_TRUE(waitFor([] { return DropSound::ThreadsInAudio() == 0; }));
    ASSERT_TRUE(QDir().rmdir(server));
    PipeServer second(server);
    sound.Play();
    EXPECT_TRUE(waitFor([&] { return sound.DeviceRunning(); }));
    ASSERT_TRUE(heard(second)) << "the server got " << second.Received().size()
                               << " bytes after it came back, without the sound";
    ASSERT_TRUE(waitFor([&] { return !sound.IsPlaying(); }));
    EXPECT_EQ(sound.Position(), sound.Length());
}

// ---- opening ----------------------------------------------------------------

TEST_F(DropSoundTest, OpeningAgainReplacesTheSoundAndStopsTheOldOne)
{
    DropSound sound;
    sound.Open(writeSound(QStringLiteral("long.wav"), kRate * 5));
    sound.Play();
    ASSERT_TRUE(waitFor([&] { return sound.Position() > 0; }));

    sound.Open(writeSound(QStringLiteral("short.wav"), kRate / 4));
    EXPECT_TRUE(sound.IsOpen());
    EXPECT_EQ(sound.Length(), kRate / 4);
    EXPECT_EQ(sound.Position(), 0u);
    EXPECT_FALSE(sound.IsPlaying());
    sound.Play();
    ASSERT_TRUE(waitFor([&] { return !sound.IsPlaying(); }));
    EXPECT_EQ(sound.Position(), kRate / 4);

    // A failed reopen leaves nothing open, not the previous sound.
    EXPECT_TRUE(
        deviceError([&] { sound.Open(dir_.filePath(QStringLiteral("gone.wav"))); }).has_value());
    EXPECT_FALSE(sound.IsOpen());
    EXPECT_EQ(sound.Length(), 0u);
    EXPECT_EQ(deviceError([&] { sound.Play(); }), kNoDevice);
}

TEST_F(DropSoundTest, OpensANameRelativeToTheCurrentDirectory)
{
    writeSound(QStringLiteral("Tyarin.wav"), kRate / 4);
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    DropSound sound;
    std::optional<QString> error = deviceError([&] { sound.Open(QStringLiteral("Tyarin.wav")); });
    QDir::setCurrent(previous);
    EXPECT_EQ(error, std::nullopt);
    EXPECT_TRUE(sound.IsOpen());
    EXPECT_EQ(sound.Length(), kRate / 4);
}

TEST_F(DropSoundTest, EveryPlayerReleasesTheAudioSystemWhenGone)
{
    {
        DropSound sound;
        sound.Open(writeSound(QStringLiteral("a.wav"), kRate));
        sound.Open(writeSound(QStringLiteral("b.wav"), kRate));
        sound.Play();
        EXPECT_NE(SDL_GetCurrentAudioDriver(), nullptr);
    }
    // Reopening must not have taken a second reference on SDL's audio.
    EXPECT_EQ(SDL_GetCurrentAudioDriver(), nullptr);
}

/// Frames in the data chunk of a PCM wave, read from its chunk headers.
std::optional<quint32> waveFrames(const QByteArray &bytes)
{
    const auto u32 = [&](qsizetype at) {
        return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 |
            quint32(quint8(bytes[at + 2])) << 16 | quint32(quint8(bytes[at + 3])) << 24;
    };
    quint32 blockAlign = 0;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = u32(at + 4);
        if (id == "fmt " && at + 22 <= bytes.size())
            blockAlign = quint8(bytes[at + 20]) | quint32(quint8(bytes[at + 21])) << 8;
        if (id == "data" && blockAlign != 0)
            return size / blockAlign;
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

TEST_F(DropSoundTest, TheGamesChimeOpensAndPlaysThrough)
{
    const QString assets = QStringLiteral(POTERIN_SOURCE_DIR "/assets/runtime");
    QFile file(assets + QStringLiteral("/Tyarin.wav"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<quint32> frames = waveFrames(file.readAll());
    ASSERT_TRUE(frames.has_value());

    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(assets));
    DropSound sound;
    std::optional<QString> error = deviceError([&] { sound.Open(QStringLiteral("Tyarin.wav")); });
    QDir::setCurrent(previous);
    ASSERT_EQ(error, std::nullopt);
    EXPECT_EQ(sound.Length(), *frames);
    sound.Play();
    EXPECT_TRUE(waitFor([&] { return sound.Position() > 0; }));
    ASSERT_TRUE(waitFor([&] { return !sound.IsPlaying(); }));
    EXPECT_EQ(sound.Position(), sound.Length());
}

struct OpenFailureCase {
    const char *name;
    /// Writes the file to open into the directory; returns its name there.
    QString (*prepare)(const QTemporaryDir &dir);
    const char *driver;
    /// Text SDL's message names the cause with, if it is foreseeable.
    const char *mentions;
};

void PrintTo(const OpenFailureCase &c, std::ostream *out)
{
    *out << c.name;
}

QString writeTo(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    QFile file(dir.filePath(QString::fromUtf8(name)));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << name;
    return file.fileName();
}

QByteArray goodWave()
{
    return waveBytes(distinctSamples(kRate / 10));
}

const OpenFailureCase kOpenFailures[] = {
    {"MissingFile",
     [](const QTemporaryDir &dir) { return dir.filePath(QStringLiteral("absent.wav")); }, "dummy",
     "absent.wav"},
    {"ZeroByteFile", [](const QTemporaryDir &dir) { return writeTo(dir, "empty.wav", {}); },
     "dummy", nullptr},
    {"TextFile",
     [](const QTemporaryDir &dir) {
         return writeTo(dir, "notes.wav", QByteArray("りんごを かごに いれてね\n").repeated(20));
     },
     "dummy", nullptr},
    {"TruncatedHeader",
     [](const QTemporaryDir &dir) { return writeTo(dir, "cut.wav", goodWave().first(30)); },
     "dummy", nullptr},
    {"DataChunkLongerThanTheFile",
     [](const QTemporaryDir &dir) {
         QByteArray bytes = goodWave();
         QByteArray size;
         putU32(size, quint32(bytes.size() - 44 + 100000));
         bytes.replace(40, 4, size);
         return writeTo(dir, "lying.wav", bytes);
     },
     "dummy", nullptr},
    {"FormatChunkClaimingGigabytes",
     // A chunk SDL reads whole, claiming 3.6 GB in a file of a few hundred
     // bytes: refused before anything of that size is asked for.
     [](const QTemporaryDir &dir) {
         QByteArray bytes = goodWave();
         QByteArray size;
         putU32(size, 0xD6000000u);
         bytes.replace(16, 4, size);
         return writeTo(dir, "forged.wav", bytes.first(482));
     },
     "dummy", "ファイルの終わりを越えています"},
    {"HeaderlessWaveClaimingGigabytes",
     // SDL takes a wave that starts at "WAVE", without its RIFF header.
     [](const QTemporaryDir &dir) {
         QByteArray bytes = goodWave().mid(8);
         QByteArray size;
         putU32(size, 0x870000C4u);
         bytes.replace(32, 4, size);
         return writeTo(dir, "headless.wav", bytes);
     },
     "dummy", "ファイルの終わりを越えています"},
    {"ChunkAfterTheDataRunningPastTheEnd",
     [](const QTemporaryDir &dir) {
         QByteArray bytes = goodWave() + "LIST";
         putU32(bytes, 0x7FFFFFF0u);
         return writeTo(dir, "list.wav", bytes + "INFO");
     },
     "dummy", "ファイルの終わりを越えています"},
    {"FrameTooShortForItsChannels",
     // Sixty-five channels of 16 bits in two bytes a frame: SDL would widen
     // every channel and read far past the data.
     [](const QTemporaryDir &dir) {
         QByteArray bytes = goodWave();
         bytes[22] = 65;
         return writeTo(dir, "channels.wav", bytes);
     },
     "dummy", "フレームの大きさ"},
    {"LargerThanAChimeCanBe",
     // Eight megabytes and one byte, most of it a hole: refused by its size.
     [](const QTemporaryDir &dir) {
         const QString path = dir.filePath(QStringLiteral("huge.wav"));
         const std::string why =
             odd_files::makeSparse(path, goodWave().first(44), 8 * 1024 * 1024 + 1);
         if (!why.empty())
             ADD_FAILURE() << why;
         return path;
     },
     "dummy", "MiB より大きく"},
    {"LongerThanThirtySeconds",
     // A small file at a low rate, yet many times its size once converted
     // for the device.
     [](const QTemporaryDir &dir) {
         return writeTo(dir, "long.wav", waveBytes(std::vector<qint16>(31 * 4000), 1, 4000));
     },
     "dummy", "秒より長く"},
    {"FewBytesOfManyChannelsAtOneHertz",
     // Within the file's size and length, yet converted for the device tens of
     // megabytes and seconds of work.
     [](const QTemporaryDir &dir) { return writeTo(dir, "tiny.wav", tinyWaveOfManyChannels()); },
     "dummy", "サウンド デバイス用に変換すると"},
    {"UnavailableDriver",
     [](const QTemporaryDir &dir) { return writeTo(dir, "good.wav", goodWave()); },
     "no-such-driver", "サウンド デバイスを開けません"},
};

class OpenFailure : public DropSoundTest, public ::testing::WithParamInterface<OpenFailureCase> { };

TEST_P(OpenFailure, RaisesTheCauseAndLeavesThePlayerClosed)
{
    const OpenFailureCase &c = GetParam();
    env_.set("SDL_AUDIODRIVER", QString::fromUtf8(c.driver));
    DropSound sound;
    const std::optional<QString> error = deviceError([&] { sound.Open(c.prepare(dir_)); });

    ASSERT_TRUE(error.has_value()) << "opened without complaint";
    EXPECT_FALSE(error->isEmpty());
    // SDL names a cause for every one of these; it is passed on, not replaced.
    EXPECT_NE(*error, QStringLiteral("原因不明のエラー"));
    if (c.mentions) {
        EXPECT_TRUE(error->contains(QString::fromUtf8(c.mentions))) << error->toStdString();
    }
    // The player reads Japanese: the driver's and SDL's own English accounts
    // stay out of the box, and nothing but the file's name is in Latin letters.
    QString words = *error;
    words.remove(dir_.path());
    words.remove(QRegularExpression(QStringLiteral("[A-Za-z-]+[.]wav")));
    words.remove(QStringLiteral("MiB"));
    EXPECT_FALSE(words.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}"))))
        << error->toStdString();
    EXPECT_FALSE(sound.IsOpen());
    EXPECT_EQ(sound.Length(), 0u);
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(deviceError([&] { sound.Play(); }), kNoDevice);
    EXPECT_EQ(SDL_GetCurrentAudioDriver(), nullptr) << "audio left running after a failed open";

    // The same player opens a good file afterwards.
    env_.set("SDL_AUDIODRIVER", QStringLiteral("dummy"));
    sound.Open(writeTo(dir_, "after.wav", goodWave()));
    EXPECT_TRUE(sound.IsOpen());
    EXPECT_EQ(sound.Length(), kRate / 10);
    sound.Play();
    ASSERT_TRUE(waitFor([&] { return !sound.IsPlaying(); }));
    EXPECT_EQ(sound.Position(), sound.Length());
}

INSTANTIATE_TEST_SUITE_P(BadInput, OpenFailure, ::testing::ValuesIn(kOpenFailures),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- converting for the device ----------------------------------------------

/// The wave taken apart as the player does, for the tests of its conversion.
media::Wave parsed(const QByteArray &bytes)
{
    media::Wave wave;
    EXPECT_TRUE(media::ParseWave(bytes, "chime.wav", &wave)) << SDL_GetError();
    return wave;
}

// The formats a device gives the player: the dummy driver and PulseAudio give
// the rate and samples asked for, in the wave's channels; a desktop server
// may give its own.
const media::SampleFormat kDeviceFormats[] = {
    {int(kRate), AUDIO_S16SYS, 8},
    {48000, AUDIO_F32SYS, 2},
};

// --- The stream's names in the desktop's mixer ---------------------------------

/// What the player set in the environment, and what the sound server is then
/// told: the stream's name (SDL's application name, or the device's own name
/// for it) and its icon (PulseAudio's property).
struct StreamNameCase {
    const char *label;
    std::vector<std::pair<std::string, const char *>> set;
    const char *hint; // SDL_HINT_APP_NAME or SDL_HINT_AUDIO_DEVICE_APP_NAME, as SDL reads it
    const char *name;
    const char *icon; // PULSE_PROP_application.icon_name, or nothing
    const char *proplist; // PULSE_PROP, or nothing
};

void PrintTo(const StreamNameCase &c, std::ostream *os)
{
    *os << c.label;
}

class StreamNames : public ::testing::TestWithParam<StreamNameCase> { };

// The game names its stream ぽてりん with the installed icon, unless the player
// named either: what the player set is kept.
TEST_P(StreamNames, AreTheGamesUnlessThePlayerSetThem)
{
    const StreamNameCase &c = GetParam();
    Environment env;
    env.set("SDL_AUDIODRIVER", QStringLiteral("dummy"));
    for (const char *name : {"SDL_APP_NAME", "SDL_AUDIO_DEVICE_APP_NAME", "PULSE_PROP",
                             "PULSE_PROP_application.icon_name"})
        env.unset(name);
    for (const auto &[name, value] : c.set)
        env.set(name, QString::fromUtf8(value));

    media::DropSound::NameTheStream();
    const std::shared_ptr<media::AudioSystem> audio = media::SdlAudio();
    QString error;
    ASSERT_TRUE(audio->Start(&error)) << error.toStdString();
    const char *named = SDL_GetHint(c.hint);
    EXPECT_STREQ(named ? named : "", c.name);
    audio->Stop();
    const auto value = [](const char *name) {
        const char *v = std::getenv(name);
        return std::string(v ? v : "<unset>");
    };
    EXPECT_EQ(value("PULSE_PROP_application.icon_name"), c.icon);
    EXPECT_EQ(value("PULSE_PROP"), c.proplist);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, StreamNames,
    ::testing::Values(
        StreamNameCase{"the_game_s", {}, SDL_HINT_APP_NAME, "ぽてりん", "poterin", "<unset>"},
        StreamNameCase{"the_player_s_name_and_icon",
                       {{"SDL_APP_NAME", "りんご狩り"}, {"PULSE_PROP_application.icon_name", "apple"}},
                       SDL_HINT_APP_NAME, "りんご狩り", "apple", "<unset>"},
        StreamNameCase{"the_player_s_device_name_and_property_list",
                       {{"SDL_AUDIO_DEVICE_APP_NAME", "りんご狩り"},
                        {"PULSE_PROP", "application.icon_name=apple"}},
                       SDL_HINT_AUDIO_DEVICE_APP_NAME, "りんご狩り", "<unset>",
                       "application.icon_name=apple"}),
    [](const auto &info) { return std::string(info.param.label); });

// --- The driver SDL's audio starts with ----------------------------------------------

/// A Pulse server's socket as a session has it: none, one its server listens
/// on (answering or not: nothing here ever accepts), one whose queue of
/// connections is full (a server that stopped answering long ago), or one
/// its server left behind when it went.
enum class Socket { None, Listening, QueueFull, LeftBehind };

class PulseSocket {
public:
    PulseSocket() = default;
    void Make(const QString &path, Socket kind)
    {
        if (kind == Socket::None)
            return;
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(std::size_t(name.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        fds_.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_GE(fds_[0], 0);
        ASSERT_EQ(::bind(fds_[0], reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(fds_[0], 0), 0);
        if (kind == Socket::LeftBehind) {
            ::close(fds_[0]);
            fds_.clear();
        }
        // Clients until the queue takes no more.
        for (int tries = 0; kind == Socket::QueueFull; ++tries) {
            ASSERT_LT(tries, 100) << "the queue of connections never filled";
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ASSERT_GE(fd, 0);
            fds_.push_back(fd);
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
                ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
                break;
            }
        }
    }
    ~PulseSocket()
    {
        for (const int fd : fds_)
            ::close(fd);
    }
    PulseSocket(const PulseSocket &) = delete;
    PulseSocket &operator=(const PulseSocket &) = delete;

private:
    std::vector<int> fds_;
};

struct DriverCase {
    const char *label;
    Socket socket;
    const char *socketFolder; // under the session's runtime folder
    std::vector<std::pair<std::string, const char *>> set; // in the player's environment
    const char *settled; // by an earlier start of the game's
    const char *driver; // asked of SDL; "" for SDL's own choice
};

void PrintTo(const DriverCase &c, std::ostream *os)
{
    *os << c.label;
}

class AudioDriver : public ::testing::TestWithParam<DriverCase> { };

// With a Pulse server there and no driver of the player's, SDL is asked for
// its Pulse driver alone, so that a server slow to answer does not make it
// fall back to ALSA, and the driver a start settled on is kept; otherwise SDL
// chooses, as the player's variable says.
TEST_P(AudioDriver, IsPulseWhileAPulseServerIsThereUnlessThePlayerChoseOne)
{
    const DriverCase &c = GetParam();
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    Environment env;
    for (const char *name : {"SDL_AUDIODRIVER", "PULSE_SERVER", "PULSE_RUNTIME_PATH"})
        env.unset(name);
    env.set("XDG_RUNTIME_DIR", runtime.path());
    for (const auto &[name, value] : c.set)
        env.set(name, QString::fromUtf8(value).replace(QStringLiteral("$RUNTIME"), runtime.path()));
    ASSERT_TRUE(QDir(runtime.path()).mkpath(QString::fromUtf8(c.socketFolder)));
    PulseSocket socket;
    ASSERT_NO_FATAL_FAILURE(
        socket.Make(runtime.filePath(QString::fromUtf8(c.socketFolder) + "/native"), c.socket));
    EXPECT_EQ(media::SdlAudioDriver(c.settled).toStdString(), c.driver);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, AudioDriver,
    ::testing::Values(
        DriverCase{"no_sound_server", Socket::None, "pulse", {}, "", ""},
        DriverCase{"a_pulse_server", Socket::Listening, "pulse", {}, "", "pulseaudio"},
        DriverCase{"a_pulse_server_that_stopped_answering",
                   Socket::QueueFull,
                   "pulse",
                   {},
                   "",
                   "pulseaudio"},
        DriverCase{"a_socket_its_server_left_behind", Socket::LeftBehind, "pulse", {}, "", ""},
        DriverCase{"a_pulse_server_the_player_named",
                   Socket::None,
                   "pulse",
                   {{"PULSE_SERVER", "unix:$RUNTIME/elsewhere"}},
                   "",
                   "pulseaudio"},
        DriverCase{"a_pulse_server_in_the_player_s_runtime_path",
                   Socket::Listening,
                   "elsewhere",
                   {{"PULSE_RUNTIME_PATH", "$RUNTIME/elsewhere"}},
                   "",
                   "pulseaudio"},
        DriverCase{"a_pulse_server_and_the_player_s_driver",
                   Socket::Listening,
                   "pulse",
                   {{"SDL_AUDIODRIVER", "alsa"}},
                   "",
                   ""},
        DriverCase{"the_pulse_driver_settled_on_with_the_server_away",
                   Socket::None,
                   "pulse",
                   {},
                   "pulseaudio",
                   "pulseaudio"},
        DriverCase{"alsa_settled_on_beside_a_pulse_server",
                   Socket::Listening,
                   "pulse",
                   {},
                   "alsa",
                   "alsa"},
        DriverCase{"a_settled_driver_and_the_player_s",
                   Socket::None,
                   "pulse",
                   {{"SDL_AUDIODRIVER", "alsa"}},
                   "pulseaudio",
                   ""}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(ConvertingForTheDevice, ATinyWaveThatWouldGrowPastTheCapIsRefusedUnconverted)
{
    const QByteArray bytes = tinyWaveOfManyChannels();
    ASSERT_EQ(bytes.size(), 284);
    const media::Wave wave = parsed(bytes);
    for (const media::SampleFormat &device : kDeviceFormats) {
        SCOPED_TRACE(::testing::Message() << device.rate << " Hz, " << int(device.channels));
        std::vector<quint8> converted;
        SDL_ClearError();
        EXPECT_FALSE(media::ConvertWave(wave, device, &converted));
        EXPECT_STREQ(SDL_GetError(),
                     "chime.wav はサウンド デバイス用に変換すると 32 MiB を超え、チャイムには大きすぎます");
        // Refused before the conversion's buffer was made, let alone filled.
        EXPECT_EQ(converted.capacity(), 0u);
    }
}

TEST(ConvertingForTheDevice, ASoundAtTheCapIsConvertedAndOneFrameMoreIsRefused)
{
    // Four channels of 8 bits at 1 Hz, for a device at 44.1 kHz and 16 bits:
    // SDL converts in a buffer that many times the sound's bytes.
    const media::SampleFormat device{int(kRate), AUDIO_S16SYS, 4};
    SDL_AudioCVT cvt{};
    ASSERT_EQ(SDL_BuildAudioCVT(&cvt, AUDIO_U8, 4, 1, device.format, device.channels, device.rate),
              1);
    const quint32 frames = quint32(media::kMaxConvertedWaveBytes / cvt.len_mult / 4);
    ASSERT_GT(frames, 0u);
    ASSERT_LE(frames, media::kMaxWaveSeconds);

    std::vector<quint8> converted;
    EXPECT_TRUE(media::ConvertWave(parsed(eightBitWave(4, 1, frames)), device, &converted))
        << SDL_GetError();
    EXPECT_NEAR(double(converted.size()), double(frames) * kRate * 8, kRate * 8.0);

    std::vector<quint8> refused;
    EXPECT_FALSE(media::ConvertWave(parsed(eightBitWave(4, 1, frames + 1)), device, &refused));
    EXPECT_EQ(refused.capacity(), 0u);
}

class OddSoundFile : public DropSoundTest,
                     public ::testing::WithParamInterface<odd_files::Kind> { };

TEST_P(OddSoundFile, IsRefusedAtOnceNamingTheFile)
{
    // A pipe opened for reading waits for a writer: the alarm ends a hang.
    ::alarm(30);
    const QString path = dir_.filePath(QStringLiteral("Tyarin.wav"));
    ASSERT_EQ(odd_files::make(GetParam(), path), "");
    DropSound sound;
    const std::optional<QString> error = deviceError([&] { sound.Open(path); });
    ::alarm(0);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(path)) << error->toStdString();
    EXPECT_FALSE(sound.IsOpen());
    EXPECT_EQ(SDL_GetCurrentAudioDriver(), nullptr) << "audio left running after a failed open";
}

INSTANTIATE_TEST_SUITE_P(Kinds, OddSoundFile, ::testing::ValuesIn(odd_files::kAnyUsersKinds),
                         [](const auto &info) { return std::string(odd_files::name(info.param)); });
INSTANTIATE_TEST_SUITE_P(DevicesAsRoot, OddSoundFile, ::testing::ValuesIn(odd_files::kRootsKinds),
                         [](const auto &info) { return std::string(odd_files::name(info.param)); });

} // namespace
