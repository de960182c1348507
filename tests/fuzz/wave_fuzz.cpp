// Arbitrary bytes as the chime's wave file. A crash, a sanitizer report or a
// broken property aborts. run.sh runs this target with -malloc_limit_mb, so a
// wave whose headers claim more than its bytes hold, and would have SDL ask
// for that much, is a failure too.

#include "media/Wave.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

// Formats devices commonly choose: the requested one, and a desktop server's.
const media::SampleFormat kDeviceFormats[] = {
    {44100, AUDIO_S16SYS, 2},
    {48000, AUDIO_F32SYS, 2},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(media::kMaxWaveBytes))
        return 0; // the reader refuses such files before parsing them
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    media::Wave wave;
    if (!media::ParseWave(bytes, "fuzz.wav", &wave))
        return 0;

    const std::size_t frame =
        SDL_AUDIO_BITSIZE(wave.format.format) / 8 * std::size_t(wave.format.channels);
    check(frame > 0, "a wave without whole frames was accepted");
    check(wave.samples.size() % frame == 0, "the samples end in part of a frame");
    // SDL widens 24-bit samples to 32 bits, a-law and mu-law to 16 and ADPCM's
    // 4-bit codes to 16: at most four bytes of sound for a byte of the file.
    check(wave.samples.size() <= 4 * size, "more sound than the file's bytes can hold");
    check(wave.samples.size() / frame <= std::size_t(wave.format.rate) * media::kMaxWaveSeconds,
          "a sound longer than a chime may be was accepted");

    for (const media::SampleFormat &device : kDeviceFormats) {
        std::vector<quint8> converted;
        if (!media::ConvertWave(wave, device, &converted))
            continue;
        const std::size_t deviceFrame =
            SDL_AUDIO_BITSIZE(device.format) / 8 * std::size_t(device.channels);
        check(converted.size() % deviceFrame == 0, "the converted sound ends in part of a frame");
        check(converted.size() <= std::size_t(media::kMaxConvertedWaveBytes),
              "the converted sound is larger than the cap");
        // Frames scale with the rates; SDL's resampler may round a little either way.
        const double frames = double(wave.samples.size() / frame) * device.rate / wave.format.rate;
        check(double(converted.size() / deviceFrame) <= frames + 64,
              "the converted sound is longer than the rates allow");
    }
    return 0;
}
