#include "media/DropSound.h"

#include "toolkit/Errors.h"
#include "toolkit/RegularFile.h"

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

struct WaveFree {
    void operator()(Uint8 *buffer) const { SDL_FreeWAV(buffer); }
};

// The chime lasts under a second. A wave file many times that size is no
// chime; reading it, or a file that never ends, would hold up the start.
constexpr qint64 kMaxWaveBytes = 8 * 1024 * 1024;
// Converted to the device's format a long sound can grow many times over (a
// low-rate 8-bit mono file to stereo floats by 40 and more), so its length is
// bounded as well.
constexpr quint32 kMaxWaveSeconds = 30;

/// Whether every chunk of a RIFF wave lies inside its bytes, as the chunk
/// headers give their lengths. SDL reads a chunk it needs whole into a buffer
/// of the length the header claims, and by default quietly cuts a data chunk
/// that runs past the end; a damaged or forged chime is refused instead. Bytes
/// too few for a chunk header after the last chunk, and a missing pad byte
/// after it, are allowed. Bytes that are no RIFF wave count as whole: SDL then
/// names what is wrong with them.
bool chunksFitTheFile(const QByteArray &bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return true;
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 size = bytes.size();
    for (qint64 at = 12; at + 8 <= size;) {
        const qint64 length = qint64(b[at + 4]) | qint64(b[at + 5]) << 8 |
            qint64(b[at + 6]) << 16 | qint64(b[at + 7]) << 24;
        if (at + 8 + length > size)
            return false;
        at += 8 + length + (length & 1); // chunks are padded to an even length
    }
    return true;
}

/// Reads the wave file whole, refusing what is no regular file or too big to
/// be a chime, then lets SDL take it apart in memory. A data chunk that is all
/// there but ends in part of a frame (an odd length, padded as RIFF wants)
/// loads: SDL leaves out the part frame.
bool loadWave(const QString &fileName, SDL_AudioSpec *format,
              std::unique_ptr<Uint8, WaveFree> *data, Uint32 *bytes)
{
    const QByteArray name = QFile::encodeName(fileName);
    const tk::ReadResult file = tk::ReadRegularFile(fileName, kMaxWaveBytes);
    if (!file.bytes) {
        switch (file.refusal) {
        case tk::ReadRefusal::CannotOpen:
            SDL_SetError("Couldn't open %s", name.constData());
            break;
        case tk::ReadRefusal::NotRegular:
            SDL_SetError("%s is not a regular file", name.constData());
            break;
        case tk::ReadRefusal::TooLarge:
            SDL_SetError("%s is larger than %d MiB, too long for a chime", name.constData(),
                         int(kMaxWaveBytes / (1024 * 1024)));
            break;
        }
        return false;
    }
    if (!chunksFitTheFile(*file.bytes)) {
        SDL_SetError("A chunk of %s runs past the end of the file", name.constData());
        return false;
    }
    SDL_RWops *stream =
        SDL_RWFromConstMem(file.bytes->constData(), int(file.bytes->size()));
    if (stream == nullptr)
        return false;
    SDL_SetHintWithPriority(SDL_HINT_WAVE_TRUNCATION, "dropframe", SDL_HINT_OVERRIDE);
    Uint8 *buffer = nullptr;
    const SDL_AudioSpec *loaded = SDL_LoadWAV_RW(stream, 1, format, &buffer, bytes);
    SDL_ResetHint(SDL_HINT_WAVE_TRUNCATION);
    // An empty data chunk loads with no buffer at all: a valid, silent sound.
    data->reset(buffer);
    if (loaded == nullptr)
        return false;
    const quint64 frameBytes = SDL_AUDIO_BITSIZE(format->format) / 8 * format->channels;
    if (frameBytes > 0 && format->freq > 0 &&
        *bytes / frameBytes > quint64(format->freq) * kMaxWaveSeconds) {
        SDL_SetError("%s lasts longer than %u seconds, too long for a chime", name.constData(),
                     unsigned(kMaxWaveSeconds));
        return false;
    }
    return true;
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

    SDL_AudioSpec wave{};
    Uint32 waveBytes = 0;
    std::unique_ptr<Uint8, WaveFree> waveData;
    if (!loadWave(fileName, &wave, &waveData, &waveBytes))
        failOpen();

    SDL_AudioSpec have{};
    // The buffer size is kept (no SDL_AUDIO_ALLOW_SAMPLES_CHANGE) so the
    // latency stays bounded; everything else is the device's choice.
    if (!openDevice(kRequestedRate, AUDIO_S16SYS, wave.channels, &have,
                    SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE |
                        SDL_AUDIO_ALLOW_CHANNELS_CHANGE))
        failOpen();

    // Converted once here, whole, so the audio thread only ever copies bytes.
    SDL_AudioCVT cvt{};
    if (SDL_BuildAudioCVT(&cvt, wave.format, wave.channels, wave.freq, have.format, have.channels,
                          have.freq) < 0)
        failOpen();
    const Uint32 waveFrameBytes = SDL_AUDIO_BITSIZE(wave.format) / 8 * wave.channels;
    if (waveFrameBytes == 0)
        failOpen(false);
    // Bytes after the last whole frame are part of no sample; dropped.
    const Uint32 wholeBytes = waveBytes - waveBytes % waveFrameBytes;
    // The conversion works in place in one int-sized buffer.
    if (wholeBytes > Uint32(INT_MAX / std::max(cvt.len_mult, 1)))
        failOpen(false);
    if (wholeBytes > 0 && waveData) {
        samples_.assign(std::size_t(wholeBytes) * std::size_t(std::max(cvt.len_mult, 1)), 0);
        std::memcpy(samples_.data(), waveData.get(), wholeBytes);
        cvt.buf = samples_.data();
        cvt.len = int(wholeBytes);
        if (SDL_ConvertAudio(&cvt) != 0)
            failOpen();
        samples_.resize(std::size_t(std::max(cvt.len_cvt, 0)));
    }
    samples_.shrink_to_fit();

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
