#include "media/AudioSystem.h"

#include "media/Wave.h"

#include <SDL.h>

#include <memory>

namespace media {

namespace {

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
        if (SDL_AudioInit(nullptr) == 0)
            return true;
        *error = sdlError();
        return false;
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
};

} // namespace

std::shared_ptr<AudioSystem> SdlAudio()
{
    static const std::shared_ptr<AudioSystem> system = std::make_shared<SdlAudioSystem>();
    return system;
}

} // namespace media
