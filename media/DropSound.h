// The chime played when an apple lands in the basket: one wave file played on
// SDL audio, restarted only once it has finished so that quick drops give one
// unbroken sound.
#pragma once

#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <memory>
#include <vector>

struct SDL_AudioSpec;

namespace media {

class DropSound {
public:
    DropSound();
    /// Closes the device; a sound still playing stops.
    ~DropSound();
    DropSound(const DropSound &) = delete;
    DropSound &operator=(const DropSound &) = delete;

    /// Opens the sound device with a wave file (name relative to the current
    /// directory). If a device is already open, closes it first. Raises
    /// EMCIDeviceError on any failure and is then left closed.
    void Open(const QString &fileName);
    /// Plays the sound in the background and returns at once: from the start
    /// if it has played to its end, otherwise from where it is (a sound still
    /// playing goes on undisturbed). Raises EMCIDeviceError if nothing is open.
    void Play();
    bool IsOpen() const;
    /// Position and length in sample frames of the loaded sound, as the device
    /// plays it (after conversion to the device's rate). 0 while closed.
    quint32 Position() const;
    quint32 Length() const;
    bool IsPlaying() const;

    /// Whether the sound device runs now. It rests while the sound has been
    /// silent for a while, so an idle game is never woken by its audio; the
    /// next Play starts it again.
    bool DeviceRunning() const { return device_ != 0; }
    /// How long the device keeps running after the sound ends, in milliseconds.
    /// Only with an event loop; without one the device runs until closed.
    void SetRestDelay(int milliseconds) { restDelay_ = milliseconds; }

private:
    /// SDL's audio callback; runs on SDL's audio thread with the device locked.
    static void feed(void *player, quint8 *stream, int len);
    void close();
    /// Opens the device with our callback and buffer size, asking for the
    /// given format; SDL may change what allowedChanges lets it, and reports
    /// what it chose in obtained (when given).
    bool openDevice(int rate, quint16 format, quint8 channels, SDL_AudioSpec *obtained,
                    int allowedChanges);
    /// Starts the device with the format the sound was converted to.
    bool startDevice();
    void rest();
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
    std::vector<quint8> samples_; // the whole sound in the device's format
    quint32 frameBytes_ = 0;
    quint32 length_ = 0;
    quint8 silence_ = 0;

    // Shared with the audio thread: touched only under the device lock.
    quint32 position_ = 0;
    bool playing_ = false;
};

} // namespace media
