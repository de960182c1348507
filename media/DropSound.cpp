#include "media/DropSound.h"

#include "media/Wave.h"
#include "toolkit/Errors.h"

#include <QCoreApplication>

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace media {

struct DropSound::Voice {
    std::vector<quint8> samples; // the whole sound in the device's format
    quint32 frameBytes = 0;
    quint32 length = 0;
    quint8 silence = 0;
    // Shared with the audio thread: touched only under the device lock.
    quint32 position = 0;
    bool playing = false;
};

namespace {

// 512 frames at 44100 Hz is 11.6 ms: the most audio that can sit between Play
// and the start of the sound. Frames rather than bytes, so the figure holds
// whatever format the device picks; a device that insists on a lower rate
// stretches it (22050 Hz: 23 ms).
constexpr int kRequestedRate = 44100;
constexpr Uint16 kBufferFrames = 512;

QString sdlErrorText()
{
    const char *text = SDL_GetError();
    if (text == nullptr || *text == '\0')
        return QStringLiteral("原因不明のエラー");
    return QString::fromUtf8(text);
}

} // namespace

DropSound::DropSound() = default;

DropSound::~DropSound()
{
    close();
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
    // A failure must report its own cause, not one left over from earlier.
    SDL_ClearError();
    // Before SDL connects to the sound server, which reads it then.
    SDL_SetHint(SDL_HINT_APP_NAME, "ぽてりん");

    // Only the audio driver is started. SDL's whole subsystem start would also
    // bring up its event queue, which installs SIGINT and SIGTERM handlers (the
    // game would then ignore a plain kill or the end of the desktop session) and
    // connects to D-Bus, which without a session bus forks a helper on the way
    // to the first window.
    if (SDL_AudioInit(nullptr) != 0)
        failOpen();
    audioStarted_ = true;

    Wave wave;
    if (!ReadWave(fileName, &wave))
        failOpen();

    voice_ = std::make_unique<Voice>();
    SDL_AudioSpec have{};
    // The buffer size is kept (no SDL_AUDIO_ALLOW_SAMPLES_CHANGE) so the
    // latency stays bounded; everything else is the device's choice.
    if (!openDevice(kRequestedRate, AUDIO_S16SYS, wave.format.channels, &have,
                    SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE |
                        SDL_AUDIO_ALLOW_CHANNELS_CHANGE))
        failOpen();

    // Converted once here, whole, so the audio thread only ever copies bytes.
    // The device is still paused: nothing reads the voice yet.
    const SampleFormat device{have.freq, have.format, have.channels};
    if (!ConvertWave(wave, device, &voice_->samples))
        failOpen();

    voice_->frameBytes = FrameBytes(device);
    if (voice_->frameBytes == 0)
        failOpen(false);
    voice_->length = quint32(voice_->samples.size() / voice_->frameBytes);
    voice_->silence = have.silence;
    deviceRate_ = have.freq;
    deviceFormat_ = have.format;
    deviceChannels_ = have.channels;
    open_ = true;

    // Running from now on, silent until Play, so the first drop costs no device
    // start-up; it rests again once the game has been quiet for a while.
    SDL_PauseAudioDevice(device_, 0);
    scheduleRest();
}

bool DropSound::openDevice(int rate, quint16 format, quint8 channels, SDL_AudioSpec *obtained,
                           int allowedChanges)
{
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = format;
    want.channels = channels;
    want.samples = kBufferFrames;
    want.callback = &DropSound::feed;
    want.userdata = voice_.get();
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, obtained, allowedChanges);
    return device_ != 0;
}

bool DropSound::startDevice()
{
    resting_ = false;
    // The format the sound was converted to, exactly: SDL converts if it must.
    if (!openDevice(deviceRate_, deviceFormat_, deviceChannels_, nullptr, 0))
        return false;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void DropSound::Play()
{
    if (!open_)
        throw EMCIDeviceError(QStringLiteral("MCI デバイスがありません"));
    // A device SDL lost (the sound server stopped or restarted) plays nothing
    // ever again: it makes way for a new one on the sound server as it is now.
    if (deviceLost())
        closeLostDevice();
    // A device that cannot start again leaves the drop silent, as a failing
    // play is; the next drop tries again.
    if (device_ == 0 && !startDevice())
        return;
    SDL_LockAudioDevice(device_);
    if (voice_->position == voice_->length)
        voice_->position = 0;
    voice_->playing = true;
    SDL_UnlockAudioDevice(device_);
    scheduleRest();
}

void DropSound::Wake()
{
    if (resting_ && startDevice())
        scheduleRest();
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
    const qint64 remaining =
        deviceRate_ > 0 ? qint64(length - std::min(Position(), length)) * 1000 / deviceRate_ : 0;
    restTimer_->start(int(std::min<qint64>(remaining + restDelay_, INT_MAX)));
}

bool DropSound::deviceLost() const
{
    return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

void DropSound::closeLostDevice()
{
    // Closing joins the audio thread, so the voice is no longer read.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    // What it was playing went with it: the next Play starts the sound afresh.
    voice_->position = voice_->length;
    voice_->playing = false;
}

void DropSound::rest()
{
    if (device_ == 0)
        return;
    // A lost device never finishes its sound, so it would never rest.
    if (deviceLost()) {
        closeLostDevice();
        return;
    }
    if (IsPlaying()) {
        scheduleRest();
        return;
    }
    // Closing joins the audio thread; position and sound stay for the next Play.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    resting_ = true;
}

bool DropSound::IsOpen() const
{
    return open_;
}

quint32 DropSound::Position() const
{
    if (!voice_)
        return 0;
    if (device_ == 0)
        return voice_->position; // no audio thread runs
    SDL_LockAudioDevice(device_);
    const quint32 position = voice_->position;
    SDL_UnlockAudioDevice(device_);
    return position;
}

quint32 DropSound::Length() const
{
    return voice_ ? voice_->length : 0;
}

bool DropSound::IsPlaying() const
{
    if (device_ == 0)
        return false;
    SDL_LockAudioDevice(device_);
    const bool playing = voice_->playing;
    SDL_UnlockAudioDevice(device_);
    return playing;
}

void DropSound::feed(void *voice, quint8 *stream, int len)
{
    auto *v = static_cast<Voice *>(voice);
    std::size_t written = 0;
    if (v->playing && len > 0) {
        const quint32 frames =
            std::min<quint32>(quint32(len) / v->frameBytes, v->length - v->position);
        written = std::size_t(frames) * v->frameBytes;
        if (written > 0)
            std::memcpy(stream, v->samples.data() + std::size_t(v->position) * v->frameBytes,
                        written);
        v->position += frames;
        // The position stays at the length: the next Play sees the end and rewinds.
        if (v->position >= v->length)
            v->playing = false;
    }
    if (len > 0)
        std::memset(stream + written, v->silence, std::size_t(len) - written);
}

void DropSound::close()
{
    if (restTimer_)
        restTimer_->stop();
    open_ = false;
    resting_ = false;
    // Closing joins the audio thread, so the voice is no longer read.
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    voice_.reset();
    if (audioStarted_) {
        SDL_AudioQuit();
        audioStarted_ = false;
    }
}

void DropSound::failOpen(bool sdlKnowsWhy)
{
    // Our own checks must not pass off text SDL left from earlier calls.
    if (!sdlKnowsWhy)
        SDL_ClearError();
    // Read before closing: tearing down may overwrite SDL's error text.
    EMCIDeviceError error(sdlErrorText());
    close();
    throw error;
}

} // namespace media
