#include "media/DropSound.h"

#include "media/Wave.h"
#include "toolkit/Errors.h"

#include <QCoreApplication>
#include <QFile>

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace media {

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

// The desktop's volume mixer lists the chime's stream under the game's name
// and the installed icon's name. A name or icon the player chose is kept:
// SDL's normal priority gives way to its variables in the environment, and
// PulseAudio's own PULSE_PROP variables are left as they are.
void nameTheStream()
{
    SDL_SetHint(SDL_HINT_APP_NAME, "ぽてりん");
    if (qEnvironmentVariableIsEmpty("PULSE_PROP_application.icon_name") &&
        !qgetenv("PULSE_PROP").contains("application.icon_name"))
        qputenv("PULSE_PROP_application.icon_name", "poterin");
}

} // namespace

DropSound::DropSound() = default;

DropSound::~DropSound()
{
    close();
}

void DropSound::Open(const QString &fileName)
{
    close();
    // A failure must report its own cause, not one left over from earlier.
    SDL_ClearError();
    // Before SDL connects to the sound server, which reads both then.
    nameTheStream();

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

    SDL_AudioSpec have{};
    // The buffer size is kept (no SDL_AUDIO_ALLOW_SAMPLES_CHANGE) so the
    // latency stays bounded; everything else is the device's choice.
    if (!openDevice(kRequestedRate, AUDIO_S16SYS, wave.format.channels, &have,
                    SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE |
                        SDL_AUDIO_ALLOW_CHANNELS_CHANGE))
        failOpen();

    // Converted once here, whole, so the audio thread only ever copies bytes.
    if (!ConvertWave(wave, {have.freq, have.format, have.channels}, &samples_))
        failOpen();

    frameBytes_ = SDL_AUDIO_BITSIZE(have.format) / 8 * have.channels;
    if (frameBytes_ == 0)
        failOpen(false);
    length_ = quint32(samples_.size() / frameBytes_);
    silence_ = have.silence;
    position_ = 0;
    playing_ = false;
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
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, obtained, allowedChanges);
    return device_ != 0;
}

bool DropSound::startDevice()
{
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
    // A device that cannot start again leaves the drop silent, as a failing play is.
    if (device_ == 0 && !startDevice())
        return;
    SDL_LockAudioDevice(device_);
    if (position_ == length_)
        position_ = 0;
    playing_ = true;
    SDL_UnlockAudioDevice(device_);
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
    const qint64 remaining =
        deviceRate_ > 0 ? qint64(length_ - std::min(Position(), length_)) * 1000 / deviceRate_ : 0;
    restTimer_->start(int(std::min<qint64>(remaining + restDelay_, INT_MAX)));
}

void DropSound::rest()
{
    if (device_ == 0)
        return;
    if (IsPlaying()) {
        scheduleRest();
        return;
    }
    // Closing joins the audio thread; position and sound stay for the next Play.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
}

bool DropSound::IsOpen() const
{
    return open_;
}

quint32 DropSound::Position() const
{
    if (device_ == 0)
        return position_; // no audio thread runs
    SDL_LockAudioDevice(device_);
    const quint32 position = position_;
    SDL_UnlockAudioDevice(device_);
    return position;
}

quint32 DropSound::Length() const
{
    return length_;
}

bool DropSound::IsPlaying() const
{
    if (device_ == 0)
        return false;
    SDL_LockAudioDevice(device_);
    const bool playing = playing_;
    SDL_UnlockAudioDevice(device_);
    return playing;
}

void DropSound::feed(void *player, quint8 *stream, int len)
{
    auto *self = static_cast<DropSound *>(player);
    std::size_t written = 0;
    if (self->playing_ && len > 0) {
        const quint32 frames =
            std::min<quint32>(quint32(len) / self->frameBytes_, self->length_ - self->position_);
        written = std::size_t(frames) * self->frameBytes_;
        if (written > 0)
            std::memcpy(stream,
                        self->samples_.data() + std::size_t(self->position_) * self->frameBytes_,
                        written);
        self->position_ += frames;
        // The position stays at the length: the next Play sees the end and rewinds.
        if (self->position_ >= self->length_)
            self->playing_ = false;
    }
    if (len > 0)
        std::memset(stream + written, self->silence_, std::size_t(len) - written);
}

void DropSound::close()
{
    if (restTimer_)
        restTimer_->stop();
    open_ = false;
    // Closing joins the audio thread, so the buffers below are no longer read.
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    samples_ = std::vector<quint8>();
    frameBytes_ = 0;
    length_ = 0;
    silence_ = 0;
    position_ = 0;
    playing_ = false;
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
