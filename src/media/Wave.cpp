#include "media/Wave.h"

#include "base/RegularFile.h"

#include <QFile>

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace media {

namespace {

struct WaveFree {
    void operator()(Uint8 *buffer) const { SDL_FreeWAV(buffer); }
};

enum class Chunks { Fine, PastTheEnd, BadFrameSize };

/// Whether every chunk of a RIFF wave lies inside its bytes, as the chunk
/// headers give their lengths, and whether an uncompressed sound's frames are
/// as long as its channels and samples make them. SDL reads a chunk it needs
/// whole into a buffer of the length the header claims, and by default quietly
/// cuts a data chunk that runs past the end; and it counts frames by the
/// frame size the file gives but widens every channel's samples, reading past
/// the data for a frame size too small. A damaged or forged chime is refused
/// instead. Bytes too few for a chunk header after the last chunk, and a
/// missing pad byte after it, are allowed. Bytes that are no wave count as
/// fine: SDL then names what is wrong with them.
Chunks checkChunks(const QByteArray &bytes)
{
    // SDL also takes a wave without its RIFF header, starting at "WAVE".
    qint64 first = 0;
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE")
        first = 12;
    else if (bytes.startsWith("WAVE"))
        first = 4;
    else
        return Chunks::Fine;
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    const auto u16 = [b](qint64 at) { return quint32(b[at]) | quint32(b[at + 1]) << 8; };
    const qint64 size = bytes.size();
    for (qint64 at = first; at + 8 <= size;) {
        const qint64 length = qint64(u16(at + 4)) | qint64(u16(at + 6)) << 16;
        if (at + 8 + length > size)
            return Chunks::PastTheEnd;
        if (bytes.mid(at, 4) == "fmt " && length >= 16) {
            constexpr quint32 pcm = 1, ieeeFloat = 3, extensible = 0xFFFE;
            const quint32 tag = u16(at + 8);
            const quint32 channels = u16(at + 10);
            const quint32 frame = u16(at + 20);
            const quint32 bits = u16(at + 22);
            if ((tag == pcm || tag == ieeeFloat || tag == extensible) &&
                frame != channels * ((bits + 7) / 8))
                return Chunks::BadFrameSize;
        }
        at += 8 + length + (length & 1); // chunks are padded to an even length
    }
    return Chunks::Fine;
}

} // namespace

quint32 FrameBytes(const SampleFormat &format)
{
    return SDL_AUDIO_BITSIZE(format.format) / 8 * format.channels;
}

bool ReadWave(const QString &fileName, Wave *wave)
{
    const QByteArray name = QFile::encodeName(fileName);
    const tk::ReadResult file = tk::ReadRegularFile(fileName, kMaxWaveBytes);
    if (file.bytes)
        return ParseWave(*file.bytes, name, wave);
    switch (file.refusal) {
    case tk::ReadRefusal::CannotOpen: SDL_SetError("ファイル %s は開けません", name.constData()); break;
    case tk::ReadRefusal::NotRegular:
        SDL_SetError("%s は普通のファイルではありません", name.constData());
        break;
    case tk::ReadRefusal::TooLarge:
        SDL_SetError("%s は %d MiB より大きく、チャイムには長すぎます", name.constData(),
                     int(kMaxWaveBytes / (1024 * 1024)));
        break;
    }
    return false;
}

bool ParseWave(const QByteArray &bytes, const QByteArray &name, Wave *wave)
{
    switch (checkChunks(bytes)) {
    case Chunks::Fine: break;
    case Chunks::PastTheEnd:
        SDL_SetError("%s のチャンクがファイルの終わりを越えています", name.constData());
        return false;
    case Chunks::BadFrameSize:
        SDL_SetError("%s のフレームの大きさがチャンネル数とサンプルの大きさに合いません",
                     name.constData());
        return false;
    }
    SDL_RWops *stream = SDL_RWFromConstMem(bytes.constData(), int(bytes.size()));
    if (stream == nullptr) { // an empty file
        SDL_SetError("%s は再生できる音声ファイルではありません", name.constData());
        return false;
    }
    // A data chunk that is all there but ends in part of a frame (an odd
    // length, padded as RIFF wants) loads: SDL leaves out the part frame.
    SDL_SetHintWithPriority(SDL_HINT_WAVE_TRUNCATION, "dropframe", SDL_HINT_OVERRIDE);
    SDL_AudioSpec loadedFormat{};
    Uint8 *buffer = nullptr;
    Uint32 length = 0;
    const SDL_AudioSpec *loaded = SDL_LoadWAV_RW(stream, 1, &loadedFormat, &buffer, &length);
    SDL_ResetHint(SDL_HINT_WAVE_TRUNCATION);
    // An empty data chunk loads with no buffer at all: a valid, silent sound.
    const std::unique_ptr<Uint8, WaveFree> data(buffer);
    if (loaded == nullptr) {
        // SDL's own account is English; the player reads Japanese.
        SDL_SetError("%s は再生できる音声ファイルではありません", name.constData());
        return false;
    }

    const SampleFormat format{loadedFormat.freq, loadedFormat.format, loadedFormat.channels};
    const quint32 frame = FrameBytes(format);
    if (frame == 0) {
        SDL_ClearError();
        return false;
    }
    if (format.rate > 0 && length / frame > quint64(format.rate) * kMaxWaveSeconds) {
        SDL_SetError("%s は %u 秒より長く、チャイムには長すぎます", name.constData(),
                     unsigned(kMaxWaveSeconds));
        return false;
    }
    // Bytes after the last whole frame are part of no sample; dropped.
    const Uint32 whole = data ? length - length % frame : 0;
    wave->format = format;
    wave->samples.assign(data.get(), data.get() + whole);
    wave->name = name;
    return true;
}

bool ConvertWave(const Wave &wave, const SampleFormat &to, std::vector<quint8> *samples)
{
    SDL_AudioCVT cvt{};
    if (SDL_BuildAudioCVT(&cvt, wave.format.format, wave.format.channels, wave.format.rate,
                          to.format, to.channels, to.rate) < 0) {
        SDL_SetError("%s の音の形式はサウンド デバイス用に変換できません", wave.name.constData());
        return false;
    }
    const std::size_t whole = wave.samples.size();
    const int growth = std::max(cvt.len_mult, 1);
    // The conversion works in place in one int-sized buffer of growth times
    // the sound's bytes; refused before SDL spends the time to fill it.
    static_assert(kMaxConvertedWaveBytes <= INT_MAX);
    if (whole > std::size_t(kMaxConvertedWaveBytes / growth)) {
        SDL_SetError("%s はサウンド デバイス用に変換すると %d MiB を超え、チャイムには大きすぎます",
                     wave.name.constData(), int(kMaxConvertedWaveBytes / (1024 * 1024)));
        return false;
    }
    samples->clear();
    if (whole > 0) {
        samples->assign(whole * std::size_t(growth), 0);
        std::memcpy(samples->data(), wave.samples.data(), whole);
        cvt.buf = samples->data();
        cvt.len = int(whole);
        if (SDL_ConvertAudio(&cvt) != 0) {
                SDL_SetError("%s の音の形式はサウンド デバイス用に変換できません",
                         wave.name.constData());
            return false;
        }
        samples->resize(std::size_t(std::max(cvt.len_cvt, 0)));
    }
    samples->shrink_to_fit();
    return true;
}

} // namespace media
