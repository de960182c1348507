#include "media/AudioSystem.h"

#include "media/Wave.h"

#include <QByteArray>
#include <QtGlobal>

#include <SDL.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace media {

namespace {

// Whether a Pulse server (PulseAudio, or PipeWire's Pulse service) is there:
// the player named one, or the session's socket takes connections. A server
// that does not answer still takes them (the system holds them for it),
// which is what tells it from a socket its server left behind.
bool pulseServerThere()
{
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return true;
    QByteArray folder = qgetenv("PULSE_RUNTIME_PATH");
    if (folder.isEmpty()) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        folder = runtime + "/pulse";
    }
    const QByteArray path = folder + "/native";
    sockaddr_un address{};
    if (std::size_t(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const int connected =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    // A queue that takes no more is a server's that does not answer.
    const bool taken = connected == 0 || errno == EAGAIN;
    ::close(fd);
    return taken;
}

QString sdlError()
{
    return QString::fromUtf8(SDL_GetError());
}

class SdlAudioSystem final : public AudioSystem {
public:
    bool Start(QString *error) override
    {
        // A failure must report its own cause, not one left from earlier.
        SDL_ClearError();
        // Before SDL connects to the sound server, which reads it then.
        SDL_SetHint(SDL_HINT_APP_NAME, "ぽてりん");
        // Only the audio driver: SDL's whole subsystem start would also bring
        // up its event queue, which installs SIGINT and SIGTERM handlers (the
        // game would then ignore a plain kill or the end of the desktop
        // session) and connects to D-Bus.
        const QByteArray driver = SdlAudioDriver(settled_);
        if (SDL_AudioInit(driver.isEmpty() ? nullptr : driver.constData()) != 0) {
            *error = sdlError();
            return false;
        }
        if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
            settled_ = SDL_GetCurrentAudioDriver();
        return true;
    }

    void Stop() override { SDL_AudioQuit(); }

    quint32 Open(const SampleFormat &format, quint16 frames, Feed feed, void *user,
                 QString *error) override
    {
        SDL_ClearError();
        SDL_AudioSpec want{};
        want.freq = format.rate;
        want.format = format.format;
        want.channels = format.channels;
        want.samples = frames;
        want.callback = feed;
        want.userdata = user;
        // No changes allowed: the sound was converted for exactly this
        // format, and SDL converts if the device insists on another.
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (device == 0) {
            *error = sdlError();
            return 0;
        }
        SDL_PauseAudioDevice(device, 0);
        return device;
    }

    bool Lost(quint32 device) override
    {
        return SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED;
    }

    void Close(quint32 device) override { SDL_CloseAudioDevice(device); }

    bool Spawn(std::function<void()> work) override
    {
        auto job = std::make_unique<std::function<void()>>(std::move(work));
        SDL_Thread *thread = SDL_CreateThread(
            [](void *data) {
                const std::unique_ptr<std::function<void()>> job(
                    static_cast<std::function<void()> *>(data));
                (*job)();
                return 0;
            },
            "poterin-sound", job.get());
        if (thread == nullptr)
            return false;
        job.release(); // the thread's now
        SDL_DetachThread(thread);
        return true;
    }

private:
    // The driver the game's first start settled on, for every later start
    // (only one thread starts the driver at a time).
    QByteArray settled_;
};

} // namespace

QByteArray SdlAudioDriver(const QByteArray &settled)
{
    // SDL tries its drivers in turn and keeps the first that starts: a Pulse
    // server that holds the start for over half a minute makes it go on to
    // ALSA, whose Pulse plug-in then plays for the same server, later and
    // listed as "ALSA plug-in" in the mixer rather than under the game's
    // name; and one that is away while the driver starts anew (restarting)
    // would leave the game on ALSA once it is back. A server that is there is
    // therefore spoken to as a Pulse server only, and the driver the game
    // settled on is kept: a start that fails is tried again by the next
    // device.
    if (!qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        return {};
    if (!settled.isEmpty())
        return settled;
    if (pulseServerThere())
        return QByteArrayLiteral("pulseaudio");
    return {};
}

std::shared_ptr<AudioSystem> SdlAudio()
{
    static const std::shared_ptr<AudioSystem> system = std::make_shared<SdlAudioSystem>();
    return system;
}

} // namespace media
