#include "media/DropSound.h"

#include "base/Errors.h"
#include "media/Wave.h"

#include <QCoreApplication>
#include <QtDebug>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

namespace media {

namespace {

using Clock = std::chrono::steady_clock;

// 512 frames at 44100 Hz is 11.6 ms: the most audio that can sit between Play
// and the start of the sound.
constexpr int kRate = 44100;
constexpr quint16 kBufferFrames = 512;
// A running device whose server has not asked for sound for this long plays
// nothing any more: PipeWire no longer links the stream once its session
// manager went away, though the device still counts as playing. PulseAudio
// asks for one buffer of a new stream and then nothing for a quarter of a
// second on a quiet machine, longer on a busy one.
constexpr Clock::duration kStallLimit = std::chrono::milliseconds(2000);
// How often a device's thread looks at the device.
constexpr Clock::duration kWatchPeriod = std::chrono::milliseconds(100);
// A device not open this long after a drop asked for it is given up on and
// another is tried: a server that hangs one open readies the next as soon as
// it can play again.
constexpr Clock::duration kOpenGiveUp = std::chrono::milliseconds(1500);
// A drop's chime that no device could start within this is not played late.
constexpr Clock::duration kStalePlay = std::chrono::milliseconds(1000);
// Threads stuck on a server that never answers hold a device slot of SDL's
// each (it has 16); beyond this many drops stay silent until some return.
constexpr int kMostThreads = 8;

std::atomic<int> threadsInAudio{0};

// The audio driver is the process's, whichever player started it. Held while
// it starts or stops; a thread that finds it held by one stuck on the server
// gives up rather than wait.
std::mutex driverMutex;
std::shared_ptr<AudioSystem> startedDriver;

bool startDriver(const std::shared_ptr<AudioSystem> &system, QString *error)
{
    const std::unique_lock<std::mutex> lock(driverMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    if (startedDriver == system)
        return true;
    if (!system->Start(error))
        return false;
    startedDriver = system;
    return true;
}

// Starts the driver anew, for a device it refused: a driver that keeps one
// connection to the sound server for all its devices (SDL's PulseAudio
// driver from 2.30 on) does not connect again once the server has gone, and
// refuses every new device until it starts again. Stopping the driver closes
// whatever device is still open, so it restarts only while the calling
// thread is the only one in the audio system.
bool restartDriver(const std::shared_ptr<AudioSystem> &system, QString *error)
{
    const std::unique_lock<std::mutex> lock(driverMutex, std::try_to_lock);
    if (!lock.owns_lock() || threadsInAudio > 1)
        return false;
    if (startedDriver)
        startedDriver->Stop();
    startedDriver.reset();
    if (!system->Start(error))
        return false;
    startedDriver = system;
    return true;
}

void stopDriver()
{
    const std::lock_guard<std::mutex> lock(driverMutex);
    if (startedDriver)
        startedDriver->Stop();
    startedDriver.reset();
}

enum class State { Opening, Running, Failed, Lost, Stalled, Closed };

QString deviceMessage(const QString &why)
{
    // The driver's reason is for whoever reads the output; the player's box
    // says it in Japanese.
    if (!why.isEmpty())
        qWarning("ぽてりん: sound device: %s", qUtf8Printable(why));
    return QStringLiteral("サウンド デバイスを開けません");
}

QString waveMessage()
{
    const char *text = SDL_GetError();
    if (text == nullptr || *text == '\0')
        return QStringLiteral("原因不明のエラー");
    return QString::fromUtf8(text);
}

} // namespace

struct DropSound::Shared {
    explicit Shared(std::shared_ptr<AudioSystem> s) : system(std::move(s)) { }

    std::shared_ptr<AudioSystem> system;
    SampleFormat format;

    // Guards threads and every run's state and stop flag; changed is told of
    // each change.
    std::mutex mutex;
    std::condition_variable changed;
    int threads = 0; // of this player's, still inside the audio system
    int resting = 0; // devices put to rest and still closing

    // The sound and where it plays, shared with the device that plays it.
    std::mutex voiceMutex;
    std::vector<quint8> samples; // the whole sound in the device's format
    quint32 frameBytes = 0;
    quint32 length = 0;
    quint32 position = 0;
    bool playing = false;
    Clock::time_point playedAt; // of the last Play
    quint64 voiceRun = 0; // the run whose device plays the voice; others feed silence

    /// The run's device ended without playing on (it failed to open, was
    /// lost or is no longer pulled): what it was to play went with it, and
    /// the next Play starts the sound afresh. Not a later device's business.
    void dropVoice(quint64 run)
    {
        const std::lock_guard<std::mutex> lock(voiceMutex);
        if (voiceRun != run)
            return;
        playing = false;
        position = length;
    }
};

struct DropSound::Run {
    std::shared_ptr<Shared> shared;
    quint64 number = 0;
    Clock::time_point begun = Clock::now();
    State state = State::Opening; // under shared->mutex
    bool stop = false; // under shared->mutex
    bool resting = false; // stopped while it ran, counted in shared->resting
    QString error; // set before the state turns Failed
    std::atomic<Clock::rep> lastFed{0};
    bool fed = false; // on the device's thread only
};

DropSound::DropSound(std::shared_ptr<AudioSystem> system) : system_(std::move(system)) { }

DropSound::~DropSound()
{
    close();
}

int DropSound::ThreadsInAudio()
{
    return threadsInAudio.load();
}

void DropSound::NameTheStream()
{
    // A name or icon the player chose is kept: PulseAudio's own PULSE_PROP
    // variables are left as they are, and SDL's normal priority gives way to
    // its variables in the environment.
    if (qEnvironmentVariableIsEmpty("PULSE_PROP_application.icon_name") &&
        !qgetenv("PULSE_PROP").contains("application.icon_name"))
        qputenv("PULSE_PROP_application.icon_name", "poterin");
}

void DropSound::Open(const QString &fileName)
{
    close();
    // The file is read and converted here, whole, for the one format every
    // device is opened in: a sound that cannot be played fails the start
    // whatever the server does, and the device's thread only copies bytes.
    SDL_ClearError();
    Wave wave;
    auto shared = std::make_shared<Shared>(system_);
    shared->format = SampleFormat{kRate, AUDIO_S16SYS, 0};
    if (!ReadWave(fileName, &wave))
        throw EMCIDeviceError(waveMessage());
    shared->format.channels = wave.format.channels;
    if (!ConvertWave(wave, shared->format, &shared->samples))
        throw EMCIDeviceError(waveMessage());
    shared->frameBytes = FrameBytes(shared->format);
    if (shared->frameBytes == 0)
        throw EMCIDeviceError(QStringLiteral("原因不明のエラー"));
    shared->length = quint32(shared->samples.size() / shared->frameBytes);
    shared->position = 0;
    shared_ = std::move(shared);

    // Running from now on, silent until Play, so the first drop costs no
    // device start-up; it rests again once the game has been quiet a while.
    startRun();
    State state = State::Failed;
    QString why;
    if (current_) {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->changed.wait_for(lock, openLimit_,
                                  [this] { return current_->state != State::Opening; });
        state = current_->state;
        why = current_->error;
    }
    if (state == State::Opening) {
        qWarning("ぽてりん: the sound server has readied no device within %lld ms; the chime "
                 "plays once it does",
                 qlonglong(openLimit_.count()));
    } else if (state != State::Running) {
        close();
        throw EMCIDeviceError(deviceMessage(why));
    }
    open_ = true;
    scheduleRest();
}

void DropSound::startRun()
{
    Shared &s = *shared_;
    auto run = std::make_shared<Run>();
    run->shared = shared_;
    {
        const std::lock_guard<std::mutex> lock(s.voiceMutex);
        run->number = ++s.voiceRun;
    }
    if (spawn(shared_, kMostThreads, [run] { runDevice(run); }))
        current_ = std::move(run);
}

bool DropSound::spawn(const std::shared_ptr<Shared> &shared, int most, std::function<void()> work)
{
    Shared &s = *shared;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        if (s.threads >= most)
            return false;
        ++s.threads;
    }
    ++threadsInAudio;
    const auto done = [shared] {
        --threadsInAudio;
        const std::lock_guard<std::mutex> lock(shared->mutex);
        --shared->threads;
        shared->changed.notify_all();
    };
    bool started = false;
    try {
        started = s.system->Spawn([work = std::move(work), done] {
            work();
            done();
        });
    } catch (const std::system_error &) {
    }
    if (!started)
        done();
    return started;
}

void DropSound::runDevice(const std::shared_ptr<Run> &run)
{
    Shared &s = *run->shared;
    QString error;
    quint32 device = 0;
    std::unique_lock<std::mutex> lock(s.mutex);
    // A driver of one device only (SDL's dummy and disk drivers) refuses a
    // new one while the last is still closing: a device put to rest closes
    // first. One that hangs in its close is not waited for long.
    s.changed.wait_for(lock, kOpenGiveUp, [&] { return s.resting == 0; });
    lock.unlock();
    const bool started = startDriver(s.system, &error);
    if (started)
        device = s.system->Open(s.format, kBufferFrames, &DropSound::feed, run.get(), &error);
    lock.lock();
    if (started && device == 0) {
        // Refused by a driver that may have lost its server: once the
        // player's other devices have closed, once more on a driver started
        // anew. (A driver that could not start is not started again here: a
        // server that hangs the start would hold this thread twice as long.)
        s.changed.wait_for(lock, kOpenGiveUp, [&] { return s.threads == 1 || run->stop; });
        const bool stopped = run->stop;
        lock.unlock();
        if (!stopped && restartDriver(s.system, &error))
            device = s.system->Open(s.format, kBufferFrames, &DropSound::feed, run.get(), &error);
        lock.lock();
    }
    if (device == 0) {
        run->error = error;
        run->state = State::Failed;
        // The drop that asked for this device stays silent: a later device
        // must not play it at the next pickup.
        s.dropVoice(run->number);
    } else {
        run->lastFed = Clock::now().time_since_epoch().count();
        run->state = State::Running;
        s.changed.notify_all();
        while (!run->stop) {
            s.changed.wait_for(lock, kWatchPeriod);
            if (run->stop)
                break;
            lock.unlock();
            const bool lost = s.system->Lost(device);
            const Clock::time_point lastFed{Clock::duration(run->lastFed.load())};
            lock.lock();
            if (lost)
                run->state = State::Lost;
            else if (Clock::now() - lastFed > kStallLimit)
                run->state = State::Stalled;
            if (run->state != State::Running) {
                s.dropVoice(run->number);
                break;
            }
        }
        s.changed.notify_all();
        lock.unlock();
        // On a server that stopped pulling the stream this may never return;
        // the thread is then left behind, and nobody waits for it.
        s.system->Close(device);
        lock.lock();
        if (run->resting)
            --s.resting;
        if (run->state == State::Running)
            run->state = State::Closed;
    }
    s.changed.notify_all();
}

void DropSound::feed(void *user, quint8 *stream, int len)
{
    auto *run = static_cast<Run *>(user);
    Shared &s = *run->shared;
    const Clock::time_point now = Clock::now();
    run->lastFed = now.time_since_epoch().count();
    std::size_t written = 0;
    {
        const std::lock_guard<std::mutex> lock(s.voiceMutex);
        if (s.voiceRun == run->number) {
            // A drop whose device came up long after it (a server that only
            // now readied the stream) stays silent rather than chime late.
            if (!run->fed && s.playing && now - s.playedAt > kStalePlay) {
                s.playing = false;
                s.position = s.length;
            }
            run->fed = true;
            if (s.playing && len > 0) {
                const quint32 frames =
                    std::min<quint32>(quint32(len) / s.frameBytes, s.length - s.position);
                written = std::size_t(frames) * s.frameBytes;
                if (written > 0)
                    std::memcpy(stream, s.samples.data() + std::size_t(s.position) * s.frameBytes,
                                written);
                s.position += frames;
                // The position stays at the length: the next Play sees the end
                // and rewinds.
                if (s.position >= s.length)
                    s.playing = false;
            }
        }
    }
    if (len > 0)
        std::memset(stream + written, 0, std::size_t(len) - written); // signed 16-bit silence
}

void DropSound::retire()
{
    if (!current_)
        return;
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        current_->stop = true;
        if (current_->state == State::Running) {
            current_->resting = true;
            ++shared_->resting;
        }
    }
    shared_->changed.notify_all();
    current_.reset();
}

void DropSound::retireIfDead()
{
    if (!current_)
        return;
    State state;
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        state = current_->state;
    }
    const bool overdue = state == State::Opening && Clock::now() - current_->begun > kOpenGiveUp;
    if (state == State::Running || (state == State::Opening && !overdue))
        return;
    retire();
}

void DropSound::Play()
{
    if (!open_)
        throw EMCIDeviceError(QStringLiteral("MCI デバイスがありません"));
    retireIfDead();
    {
        const std::lock_guard<std::mutex> lock(shared_->voiceMutex);
        if (shared_->position == shared_->length)
            shared_->position = 0;
        shared_->playing = true;
        shared_->playedAt = Clock::now();
    }
    if (!current_)
        startRun();
    scheduleRest();
}

void DropSound::Wake()
{
    if (!open_)
        return;
    retireIfDead();
    if (!current_) {
        startRun();
        scheduleRest();
    }
}

void DropSound::scheduleRest()
{
    // Timers need an event loop; without one the device simply keeps running.
    if (QCoreApplication::instance() == nullptr)
        return;
    if (!restTimer_) {
        restTimer_ = std::make_unique<QTimer>();
        restTimer_->setSingleShot(true);
        QObject::connect(restTimer_.get(), &QTimer::timeout, [this] { rest(); });
    }
    const quint32 length = Length();
    const qint64 remaining = qint64(length - std::min(Position(), length)) * 1000 / kRate;
    restTimer_->start(int(std::min<qint64>(remaining + restDelay_, INT_MAX)));
}

void DropSound::rest()
{
    if (!current_)
        return;
    // A sound still playing, or waiting for its device to open, keeps it.
    bool playing = false;
    {
        const std::lock_guard<std::mutex> lock(shared_->voiceMutex);
        playing = shared_->playing;
    }
    if (playing) {
        scheduleRest();
        return;
    }
    // Position and sound stay for the next Play, on a new device.
    retire();
}

bool DropSound::IsOpen() const
{
    return open_;
}

bool DropSound::DeviceRunning() const
{
    if (!current_)
        return false;
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return current_->state == State::Running;
}

quint32 DropSound::Position() const
{
    if (!shared_)
        return 0;
    const std::lock_guard<std::mutex> lock(shared_->voiceMutex);
    return shared_->position;
}

quint32 DropSound::Length() const
{
    return shared_ ? shared_->length : 0;
}

bool DropSound::IsPlaying() const
{
    if (!DeviceRunning())
        return false;
    const std::lock_guard<std::mutex> lock(shared_->voiceMutex);
    return shared_->playing;
}

void DropSound::close()
{
    if (restTimer_)
        restTimer_->stop();
    open_ = false;
    if (!shared_)
        return;
    retire();
    const std::shared_ptr<Shared> shared = std::move(shared_);
    Shared &s = *shared;
    const Clock::time_point deadline = Clock::now() + kCloseLimit;
    std::unique_lock<std::mutex> lock(s.mutex);
    // The driver stops once no device is left; a thread still inside the
    // audio system by the deadline is left behind, and so is the driver.
    if (!s.changed.wait_until(lock, deadline, [&] { return s.threads == 0; }) ||
        threadsInAudio > 0)
        return;
    lock.unlock();
    if (!spawn(shared, 1, stopDriver))
        return;
    lock.lock();
    s.changed.wait_until(lock, deadline, [&] { return s.threads == 0; });
}

} // namespace media
