// The chime played when an apple lands in the basket: one wave file played on
// SDL audio, restarted only once it has finished so that quick drops give one
// unbroken sound.
#pragma once

#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <memory>

struct SDL_AudioSpec;

namespace media {

class DropSound {
public:
    DropSound();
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
    /// directory). If a device is already open, closes it first. Raises
    /// EMCIDeviceError on any failure and is then left closed.
    void Open(const QString &fileName);
    /// Plays the sound in the background and returns at once: from the start
    /// if it has played to its end, otherwise from where it is (a sound still
    /// playing goes on undisturbed). Raises EMCIDeviceError if nothing is open.
    /// A device that was lost (its sound server stopped) is opened anew, on
    /// the server as it is now, and plays from the start; while no device can
    /// be opened the play is silent, and the next one tries again.
    void Play();
    bool IsOpen() const;
    /// Position and length in sample frames of the loaded sound, as the device
    /// plays it (after conversion to the device's rate). 0 while closed.
    quint32 Position() const;
    quint32 Length() const;
    bool IsPlaying() const;

    /// Whether the sound device runs now. It rests while the sound has been
    /// silent for a while, so an idle game is never woken by its audio; the
    /// next Play starts it again. A device lost with its sound server does
    /// not run either.
    bool DeviceRunning() const { return device_ != 0 && !deviceLost(); }
    /// How long the device keeps running after the sound ends, in milliseconds.
    /// Only with an event loop; without one the device runs until closed.
    void SetRestDelay(int milliseconds) { restDelay_ = milliseconds; }
    /// Starts the device again if it rests, for a Play that may come soon: a
    /// device that starts with the sound plays it late on a server that first
    /// links the new stream (PipeWire: some 60 ms). Does nothing while the
    /// device runs, nor once it was lost or failed to start: the next Play
    /// tries again.
    void Wake();

private:
    struct Voice;

    /// SDL's audio callback; runs on SDL's audio thread with the device locked.
    static void feed(void *voice, quint8 *stream, int len);
    void close();
    /// Opens the device with our callback and buffer size, asking for the
    /// given format; SDL may change what allowedChanges lets it, and reports
    /// what it chose in obtained (when given).
    bool openDevice(int rate, quint16 format, quint8 channels, SDL_AudioSpec *obtained,
                    int allowedChanges);
    /// Starts the device with the format the sound was converted to.
    bool startDevice();
    void rest();
    /// Whether SDL gave up the running device: it plays nothing any more.
    bool deviceLost() const;
    /// Closes a lost device; the sound counts as played to its end.
    void closeLostDevice();
    void scheduleRest();
    /// Closes everything and raises EMCIDeviceError with SDL's account of
    /// the failure, or a general one when SDL has none.
    [[noreturn]] void failOpen(bool sdlKnowsWhy = true);

    bool open_ = false; // a sound is loaded and the device could be opened
    quint32 device_ = 0; // SDL_AudioDeviceID; 0 while the device rests or is closed
    std::unique_ptr<QTimer> restTimer_;
    int restDelay_ = 10000;
    // The device's format, which the sound was converted to.
    int deviceRate_ = 0;
    quint16 deviceFormat_ = 0;
    quint8 deviceChannels_ = 0;
    bool audioStarted_ = false; // SDL's audio driver is started by us
    bool resting_ = false; // the device was closed for quiet, not lost
    // The sound and where it plays, at an address of its own that the audio
    // thread is given. Null while closed.
    std::unique_ptr<Voice> voice_;
};

} // namespace media
