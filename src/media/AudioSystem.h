// What the chime asks of the platform's audio: start the driver, open an
// output device that pulls its samples from a callback, tell whether a device
// was given up, close it, stop the driver.
//
// Any of these calls may wait on a sound server for as long as the server
// likes: PipeWire's Pulse service whose session manager is away holds an open
// for half a minute and a close for ever. The chime player therefore makes
// them only on threads of its own, which it can leave behind.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace media {

struct SampleFormat;

class AudioSystem {
public:
    /// Fills len bytes of stream; called on the device's own thread.
    using Feed = void (*)(void *user, quint8 *stream, int len);

    virtual ~AudioSystem() = default;
    /// Starts the audio driver. False with the driver's reason in *error.
    virtual bool Start(QString *error) = 0;
    /// Stops the driver; every device is closed by then.
    virtual void Stop() = 0;
    /// Opens an output device in exactly this format, with a buffer of the
    /// given frames, and starts it pulling from feed. 0 with the reason in
    /// *error on failure.
    virtual quint32 Open(const SampleFormat &format, quint16 frames, Feed feed, void *user,
                         QString *error) = 0;
    /// Whether the driver gave the device up (its server went away): it plays
    /// nothing any more.
    virtual bool Lost(quint32 device) = 0;
    /// Closes the device; feed is not called once this returns.
    virtual void Close(quint32 device) = 0;
    /// Runs work on a new thread, which ends by itself and is never joined;
    /// false if none could be started. The threads that call into the
    /// system are its own, so that it frees what it keeps for each (SDL's
    /// error text, for instance, is freed only with a thread SDL made).
    virtual bool Spawn(std::function<void()> work) = 0;
};

/// SDL's audio, which the game plays through.
std::shared_ptr<AudioSystem> SdlAudio();

/// The driver SdlAudio starts SDL's audio with, empty for SDL's own choice
/// (which an SDL_AUDIODRIVER of the player's makes). Without the player's,
/// the driver an earlier start settled on (settled), or else "pulseaudio"
/// while a Pulse server is there (PULSE_SERVER, or its socket in the
/// session's runtime folder takes connections): the game stays on the
/// server's own protocol while the server is slow to answer or away.
QByteArray SdlAudioDriver(const QByteArray &settled = {});

} // namespace media
