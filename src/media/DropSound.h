// The chime played when an apple lands in the basket: one wave file, restarted
// only once it has finished so that quick drops give one unbroken sound.
//
// The sound device lives on a thread of its own, one thread per device from
// its open to its close, because a sound server may hold any call into the
// audio system for as long as it likes. The window's thread only says "play",
// "wake" and "close" and never waits on the server; a device that hangs is
// left behind on its thread and the chime moves on to a new one.
#pragma once

#include "media/AudioSystem.h"

#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

namespace media {

class DropSound {
public:
    /// The longest the start waits for the sound server to ready a device. A
    /// server that has not done so by then leaves the game silent until it
    /// does: drops try again.
    static constexpr std::chrono::milliseconds kOpenLimit{3000};
    /// The longest closing waits for the device's thread; one still inside
    /// the audio system then is left behind (see ThreadsInAudio).
    static constexpr std::chrono::milliseconds kCloseLimit{400};

    /// Plays through SDL's audio, or through the given system (a test's).
    explicit DropSound(std::shared_ptr<AudioSystem> system = SdlAudio());
    /// Closes the device; a sound still playing stops.
    ~DropSound();
    DropSound(const DropSound &) = delete;
    DropSound &operator=(const DropSound &) = delete;

    /// Names the sound's stream for the sound server in the environment, which
    /// SDL reads when it connects: the desktop's volume mixer then shows the
    /// installed game's icon beside it (SDL gives it the game's name). Call
    /// before the application object is made, while no other thread runs:
    /// changing the environment is unsafe while another thread may read it.
    static void NameTheStream();
    /// Opens the sound device with a wave file (name relative to the current
    /// directory) and waits for the device, at most the open limit. If a
    /// device is already open, closes it first. Raises EMCIDeviceError, with
    /// a Japanese message, when the file cannot be played or the audio system
    /// refuses a device; the player is then closed. A server that has not
    /// readied the device within the limit raises nothing: the player is open
    /// and silent until a device comes.
    void Open(const QString &fileName);
    /// Plays the sound in the background and returns at once: from the start
    /// if it has played to its end, otherwise from where it is (a sound still
    /// playing goes on undisturbed). Raises EMCIDeviceError if nothing is open.
    /// Never waits on the sound server: while no device plays the drop is
    /// silent, and a device that plays nothing any more (lost with its server,
    /// or no longer pulled by it) makes way for a new one, which plays the
    /// sound from its start.
    void Play();
    bool IsOpen() const;
    /// Position and length in sample frames of the loaded sound, as the device
    /// plays it. 0 while closed.
    quint32 Position() const;
    quint32 Length() const;
    /// Whether a device plays the sound now.
    bool IsPlaying() const;

    /// Whether a sound device runs now. It rests while the sound has been
    /// silent for a while, so an idle game is never woken by its audio; the
    /// next Play starts it again. A device lost with its sound server, or
    /// one the server no longer pulls, does not run either.
    bool DeviceRunning() const;
    /// How long the device keeps running after the sound ends, in milliseconds.
    /// Only with an event loop; without one the device runs until closed.
    void SetRestDelay(int milliseconds) { restDelay_ = milliseconds; }
    /// Starts a device if none runs, for a Play that may come soon: a device
    /// that starts with the sound plays it late on a server that first links
    /// the new stream (PipeWire: some 60 ms). Returns at once.
    void Wake();

    /// How long the start waits for the device (kOpenLimit unless changed).
    void SetOpenLimit(std::chrono::milliseconds limit) { openLimit_ = limit; }
    /// Device threads of every player that are still inside the audio
    /// system, stuck on a sound server or closing. The process must not tear
    /// the audio library down under them: with any left, it ends at once.
    static int ThreadsInAudio();

private:
    struct Shared;
    struct Run;

    static void feed(void *run, quint8 *stream, int len);
    static void runDevice(const std::shared_ptr<Run> &run);
    void close();
    /// Starts a device on a thread of its own, unless too many are stuck.
    void startRun();
    /// Runs work on a thread of the audio system's, counted in the player's
    /// threads and ThreadsInAudio while it runs; false when the player has
    /// that many already or none could be started.
    static bool spawn(const std::shared_ptr<Shared> &shared, int most, std::function<void()> work);
    /// Lets the current device go: its thread closes it, in its own time.
    void retire();
    /// Retires a device that plays nothing now and will not: lost, no longer
    /// pulled, failed, or still not open after the open limit.
    void retireIfDead();
    void rest();
    void scheduleRest();

    std::shared_ptr<AudioSystem> system_;
    // What the device threads share with this player; made afresh by each
    // Open, since a thread left behind may still hold the previous one.
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Run> current_; // the device the sound plays on, if any
    bool open_ = false; // a sound is loaded and no device was refused
    std::unique_ptr<QTimer> restTimer_;
    int restDelay_ = 10000;
    std::chrono::milliseconds openLimit_ = kOpenLimit;
};

} // namespace media
