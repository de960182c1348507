// The chime's wave file: read, taken apart and converted for the sound device,
// with every length in it checked against the bytes that are really there.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace media {

/// The chime lasts under a second. A wave file many times that size is no
/// chime; reading it, or a file that never ends, would hold up the start.
inline constexpr qint64 kMaxWaveBytes = 8 * 1024 * 1024;
/// Converted for the device a long sound can grow many times over (a low-rate
/// 8-bit mono file to stereo floats by 40 and more), so its length is bounded
/// as well.
inline constexpr quint32 kMaxWaveSeconds = 30;
/// The most bytes converting a sound for the device may take. SDL converts in
/// one buffer a whole multiple of the sound's bytes, widening samples and
/// raising the rate by the ratio rounded up, so a file of a few bytes at a
/// rate of a few hertz in many channels asks for tens of megabytes, and the
/// time to fill them. The game's own chime takes 62 KB; a mono or stereo
/// sound of 8 or 16 bits at a usual rate (8 to 48 kHz) at most 31 MB within
/// kMaxWaveSeconds.
inline constexpr qint64 kMaxConvertedWaveBytes = 32 * 1024 * 1024;

/// A sample format as SDL names it.
struct SampleFormat {
    int rate = 0;
    quint16 format = 0; // SDL_AudioFormat
    quint8 channels = 0;
};

/// Bytes in one frame of the format: a sample of each channel.
quint32 FrameBytes(const SampleFormat &format);

/// The sound of a wave file, its whole frames in its own format.
struct Wave {
    SampleFormat format;
    std::vector<quint8> samples;
    QByteArray name; // the file's, for the messages
};

/// Reads a wave file whole: only a regular file of at most kMaxWaveBytes.
/// Returns false with SDL's error text set on any failure.
bool ReadWave(const QString &fileName, Wave *wave);

/// Takes a wave file's bytes apart; name is the file's, for the messages.
/// Refuses bytes whose chunks claim more bytes than there are, before SDL
/// would ask for that much, and sounds longer than kMaxWaveSeconds. Returns
/// false with SDL's error text set on any failure.
bool ParseWave(const QByteArray &bytes, const QByteArray &name, Wave *wave);

/// The sound converted to another format, whole. Refuses, before anything is
/// converted, a sound whose conversion would take more than
/// kMaxConvertedWaveBytes. Returns false with SDL's error text set (or
/// cleared, when SDL has no account of it) on failure.
bool ConvertWave(const Wave &wave, const SampleFormat &to, std::vector<quint8> *samples);

} // namespace media
