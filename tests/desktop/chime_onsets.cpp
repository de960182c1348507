/*
 * chime_onsets: finds where the drop chime starts in a recording of what the
 * sound server played.
 *
 *   chime_onsets record RAW STAMPS
 *       Copies 16-bit little-endian mono samples from standard input (parec's
 *       output) to the file RAW as they come, and after each read appends
 *       "<wall-clock ns> <samples so far>" to STAMPS, so that later a sample
 *       can be placed in wall-clock time (CLOCK_REALTIME, as date +%s%N).
 *       Ends at the end of its input or on SIGTERM.
 *
 *   chime_onsets length CHIME.wav
 *       Prints the chime's length in milliseconds.
 *
 *   chime_onsets sounds RAW STAMPS
 *       Prints one line per sound in RAW that starts out of silence, in
 *       order: "<wall-clock ns> <sample> <length ms>", the sample being the
 *       first one clearly above silence (a 512th of full scale) after at
 *       least 100 ms below it, and the length running to the last such
 *       sample before the next 100 ms below it (a gap in the sound that long
 *       ends it). Blind to what the sound is, so it also finds a sound whose
 *       very start the recording missed: PulseAudio mixes a stream that
 *       starts on a running sink into audio it had already handed to the
 *       monitor, which then never shows those first milliseconds.
 *
 *   chime_onsets find CHIME.wav RAW STAMPS
 *       Prints one line per start of the chime in RAW, in order:
 *       "<wall-clock ns> <sample> <match>". A start is a place where the
 *       recording matches the chime's first 10 ms almost exactly (normalised
 *       cross-correlation of at least 0.97), whether the chime starts out of
 *       silence or anew in the middle of itself; no other place in the chime
 *       matches its start that well (the tool checks this and fails
 *       otherwise). The match is blind to loudness, so the volume of the
 *       stream does not matter. A server that runs at another rate (PipeWire
 *       at 48 kHz) resamples the chime and resamples it back for the
 *       recording, which blurs it a little: its starts then match about
 *       0.987, where the game's chime matches its own start elsewhere at
 *       most 0.94.
 *
 * A sample's wall-clock time is read from the stamps that follow it: each
 * stamp says that the samples before it had arrived by then, so the sample
 * was played at the latest the playing time of the samples between them
 * before the stamp. The earliest of these bounds over the quarter second
 * after the sample is its time, less only the shortest delivery delay seen.
 * Stamps before the sample bound nothing: a server that falls behind drops
 * samples from the recording (PipeWire whole cycles of 21 ms on a busy
 * machine), which would place the samples after the gap early.
 *
 * The recording's rate is 44100 Hz; the chime must be a PCM wave file of
 * 16-bit samples at that rate (several channels are mixed to one).
 */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kRate = 44100;
// The chime's first 10 ms: long enough to be unlike the rest of the chime,
// short enough that a restart soon after a start is seen as its own start.
constexpr std::size_t kTemplate = kRate / 100;
constexpr double kMatch = 0.97;
// A window much quieter than the chime's start (silence, the chime's fading
// tail) is no start whatever its shape.
constexpr double kQuietEnergy = 0.01;
constexpr std::int64_t kBoundSamples = kRate / 4;
// A sound starts with a sample at least this loud after this much silence.
constexpr int kSoundLevel = 64;
constexpr std::size_t kSilenceBefore = kRate / 10;

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

std::int64_t wallClockNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int record(const char *rawPath, const char *stampsPath)
{
    FILE *raw = std::fopen(rawPath, "wb");
    FILE *stamps = std::fopen(stampsPath, "w");
    if (raw == nullptr || stamps == nullptr) {
        std::fprintf(stderr, "chime_onsets: cannot write %s or %s\n", rawPath, stampsPath);
        return 1;
    }
    struct sigaction action { };
    action.sa_handler = requestStop;
    sigaction(SIGTERM, &action, nullptr); // no SA_RESTART: read() returns at once
    sigaction(SIGINT, &action, nullptr);

    std::vector<char> buffer(4096);
    std::int64_t bytes = 0;
    while (!stopRequested) {
        const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        const std::int64_t stamp = wallClockNs();
        std::fwrite(buffer.data(), 1, std::size_t(got), raw);
        bytes += got;
        std::fprintf(stamps, "%lld %lld\n", static_cast<long long>(stamp),
                     static_cast<long long>(bytes / 2));
        // Flushed as it goes, so a reader sees how far the recording has come.
        std::fflush(raw);
        std::fflush(stamps);
    }
    std::fclose(raw);
    std::fclose(stamps);
    return 0;
}

bool readFile(const char *path, std::vector<char> *bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::uint32_t le32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return u[0] | (u[1] << 8) | (u[2] << 16) | (std::uint32_t(u[3]) << 24);
}

std::int16_t le16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return std::int16_t(u[0] | (u[1] << 8));
}

// The chime as mono samples, or an empty vector with a message.
std::vector<double> readChime(const char *path)
{
    std::vector<char> file;
    if (!readFile(path, &file) || file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        std::fprintf(stderr, "chime_onsets: %s is not a wave file\n", path);
        return {};
    }
    int channels = 0;
    bool pcm16 = false;
    std::vector<double> samples;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t size = le32(file.data() + at + 4);
        const char *body = file.data() + at + 8;
        const std::size_t have = std::min<std::size_t>(size, file.size() - at - 8);
        if (std::memcmp(file.data() + at, "fmt ", 4) == 0 && have >= 16) {
            channels = le16(body + 2);
            pcm16 = le16(body) == 1 && le32(body + 4) == kRate && le16(body + 14) == 16;
        } else if (std::memcmp(file.data() + at, "data", 4) == 0 && pcm16 && channels > 0) {
            for (std::size_t i = 0; i + 2 * channels <= have; i += 2 * channels) {
                double sum = 0;
                for (int c = 0; c < channels; ++c)
                    sum += le16(body + i + 2 * c);
                samples.push_back(sum / channels);
            }
        }
        at += 8 + size + (size & 1);
    }
    if (!pcm16 || samples.size() < kTemplate)
        std::fprintf(stderr,
                     "chime_onsets: %s is not 16-bit PCM at %d Hz of at least %zu samples\n", path,
                     kRate, kTemplate);
    return pcm16 && samples.size() >= kTemplate ? samples : std::vector<double>{};
}

// Normalised cross-correlation of the template with every window of the
// signal that is loud enough; 0 elsewhere.
std::vector<double> matchTemplate(const std::vector<double> &signal,
                                  const std::vector<double> &pattern)
{
    const std::size_t n = pattern.size();
    std::vector<double> match(signal.size() >= n ? signal.size() - n + 1 : 0, 0.0);
    double patternEnergy = 0;
    for (double v : pattern)
        patternEnergy += v * v;
    double windowEnergy = 0;
    for (std::size_t i = 0; i < n && i < signal.size(); ++i)
        windowEnergy += signal[i] * signal[i];
    for (std::size_t k = 0; k < match.size(); ++k) {
        if (k > 0)
            windowEnergy += signal[k + n - 1] * signal[k + n - 1] - signal[k - 1] * signal[k - 1];
        if (windowEnergy < kQuietEnergy * patternEnergy)
            continue;
        double dot = 0;
        for (std::size_t i = 0; i < n; ++i)
            dot += pattern[i] * signal[k + i];
        match[k] = dot / std::sqrt(patternEnergy * windowEnergy);
    }
    return match;
}

struct Stamp {
    std::int64_t ns;
    std::int64_t samples;
};

// The wall-clock time of a sample: the earliest bound the stamps of the
// quarter second after it set.
std::int64_t sampleTime(const std::vector<Stamp> &stamps, std::int64_t sample)
{
    std::int64_t best = INT64_MAX;
    for (const Stamp &s : stamps) {
        if (s.samples <= sample || s.samples > sample + kBoundSamples)
            continue;
        best = std::min(best, s.ns - (s.samples - sample) * 1000000000 / kRate);
    }
    return best == INT64_MAX ? -1 : best;
}

bool readRecording(const char *rawPath, const char *stampsPath, std::vector<double> *recording,
                   std::vector<Stamp> *stamps)
{
    std::vector<char> bytes;
    if (!readFile(rawPath, &bytes)) {
        std::fprintf(stderr, "chime_onsets: cannot read %s\n", rawPath);
        return false;
    }
    recording->resize(bytes.size() / 2);
    for (std::size_t i = 0; i < recording->size(); ++i)
        (*recording)[i] = le16(bytes.data() + 2 * i);

    std::ifstream stampFile(stampsPath);
    for (Stamp s{}; stampFile >> s.ns >> s.samples;)
        stamps->push_back(s);
    if (stamps->empty()) {
        std::fprintf(stderr, "chime_onsets: no stamps in %s\n", stampsPath);
        return false;
    }
    return true;
}

int sounds(const char *rawPath, const char *stampsPath)
{
    std::vector<double> recording;
    std::vector<Stamp> stamps;
    if (!readRecording(rawPath, stampsPath, &recording, &stamps))
        return 1;
    // Each sound as its first and last loud sample. Loud samples before the
    // first silence belong to no sound: it may have started before the recording.
    std::vector<std::pair<std::size_t, std::size_t>> found;
    std::size_t quiet = 0;
    for (std::size_t k = 0; k < recording.size(); ++k) {
        if (std::fabs(recording[k]) < kSoundLevel) {
            ++quiet;
            continue;
        }
        if (quiet >= kSilenceBefore)
            found.emplace_back(k, k);
        else if (!found.empty())
            found.back().second = k;
        quiet = 0;
    }
    for (const auto &[first, last] : found)
        std::printf("%lld %zu %zu\n",
                    static_cast<long long>(sampleTime(stamps, std::int64_t(first))), first,
                    (last + 1 - first) * 1000 / kRate);
    return 0;
}

int find(const char *chimePath, const char *rawPath, const char *stampsPath)
{
    const std::vector<double> chime = readChime(chimePath);
    if (chime.empty())
        return 1;
    const std::vector<double> pattern(chime.begin(), chime.begin() + kTemplate);

    // The chime must not match its own start anywhere but at its start.
    const std::vector<double> self = matchTemplate(chime, pattern);
    const double selfBest = self.size() > 1 ? *std::max_element(self.begin() + 1, self.end()) : 0;
    if (selfBest >= kMatch - 0.02) {
        std::fprintf(stderr,
                     "chime_onsets: the chime matches its own start elsewhere (%.3f): its starts "
                     "cannot be told apart\n",
                     selfBest);
        return 1;
    }

    std::vector<double> recording;
    std::vector<Stamp> stamps;
    if (!readRecording(rawPath, stampsPath, &recording, &stamps))
        return 1;
    std::fprintf(stderr,
                 "chime_onsets: %zu samples (%.2f s), %zu stamps; best match of the "
                 "chime's start elsewhere in itself %.3f\n",
                 recording.size(), double(recording.size()) / kRate, stamps.size(), selfBest);

    const std::vector<double> match = matchTemplate(recording, pattern);
    const std::size_t half = kTemplate / 2;
    for (std::size_t k = 0; k < match.size(); ++k) {
        if (match[k] < kMatch)
            continue;
        const std::size_t from = k >= half ? k - half : 0;
        const std::size_t to = std::min(match.size(), k + half + 1);
        if (*std::max_element(match.begin() + from, match.begin() + to) > match[k])
            continue;
        std::printf("%lld %zu %.4f\n", static_cast<long long>(sampleTime(stamps, std::int64_t(k))),
                    k, match[k]);
        k += half;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "record" && argc == 4)
        return record(argv[2], argv[3]);
    if (mode == "length" && argc == 3) {
        const std::vector<double> chime = readChime(argv[2]);
        if (chime.empty())
            return 1;
        std::printf("%lld\n", static_cast<long long>(chime.size()) * 1000 / kRate);
        return 0;
    }
    if (mode == "find" && argc == 5)
        return find(argv[2], argv[3], argv[4]);
    if (mode == "sounds" && argc == 4)
        return sounds(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: chime_onsets record RAW STAMPS < samples\n"
                 "       chime_onsets length CHIME.wav\n"
                 "       chime_onsets find CHIME.wav RAW STAMPS\n"
                 "       chime_onsets sounds RAW STAMPS\n");
    return 2;
}
