/*
 * chime_onsets: finds where the drop chime starts in a recording of what the
 * sound server played.
 *
 *   chime_onsets record RAW STAMPS [STATUS]
 *       Copies 16-bit little-endian mono samples from standard input (parec's
 *       output) to the file RAW as they come, and after each read appends
 *       "<wall-clock ns> <samples so far>" to STAMPS, so that later a sample
 *       can be placed in wall-clock time (CLOCK_REALTIME, as date +%s%N).
 *       Ends at the end of its input or on SIGTERM. Both files are flushed as
 *       they grow, so the other modes can read a recording still being made.
 *       With STATUS, also replaces that file after each read with one line
 *       "<samples so far> <last sample above silence>" (-1 for none): how far
 *       the recording has come, to be read without starting a process.
 *
 *   chime_onsets length CHIME.wav
 *       Prints the chime's length in milliseconds.
 *
 *   chime_onsets sounds RAW STAMPS [FROM]
 *       Prints one line per sound in RAW that starts out of silence (at sample
 *       FROM or later), in order: "<wall-clock ns> <sample> <length ms>
 *       <played ms> <last sample>". A sound starts with its first sample
 *       clearly above silence (a 512th of full scale) after at least 250 ms
 *       below it, and runs to its last such sample before the next 250 ms
 *       below it; a sound still going at the end of the recording runs to its
 *       last sample so far. Its length runs from its first to its last
 *       sample; what was played of it leaves out the stretches of silence
 *       inside it of a millisecond or more. A busy machine leaves such gaps:
 *       the server plays silence where a stream's samples came late (tens of
 *       milliseconds), and drops a few that came too late. Blind to what the
 *       sound is, so it also finds a sound whose very start the recording
 *       missed.
 *
 *   chime_onsets find CHIME.wav RAW STAMPS [FROM]
 *       Prints one line per start of the chime in RAW (at sample FROM or
 *       later), in order: "<wall-clock ns> <sample> <match>". A start is a
 *       place where the recording matches the chime's first 10 ms almost
 *       exactly (normalised cross-correlation of at least 0.97), whether the
 *       chime starts out of silence or anew in the middle of itself; no other
 *       place in the chime matches its start that well (the tool checks this
 *       and fails otherwise). A window of 10 ms that holds a gap (as above)
 *       is no start: the chime resuming after a gap can look like its own
 *       rising start. Where a sound starts out of silence (as sounds finds
 *       them) the recording may lack the chime's first milliseconds, or hold
 *       a gap among them; there a start is also
 *         - a sound whose first 1.5 ms match the chime's first 1.5 ms as
 *           well: nothing but the chime's start begins like that;
 *         - a sound whose first 10 ms match the chime's 10 ms from a point
 *           in its first 7 ms as well, placed where the chime's first sample
 *           would have been: PipeWire has eaten a cycle (5 ms) of the sound
 *           of a stream started not long before, and PulseAudio's
 *           monitor misses the first milliseconds of a stream that starts on
 *           a sink that rewinds. The chime's tone repeats every 16 ms, so
 *           such a sound may in truth have begun up to 60 ms into the chime,
 *           but no further.
 *       The match is blind to loudness, so the volume of the stream does not
 *       matter. A server that runs at another rate (PipeWire at 48 kHz)
 *       resamples the chime and resamples it back for the recording, which
 *       blurs it a little: its starts then match about 0.987, where the
 *       game's chime matches its own start elsewhere at most 0.94.
 *
 * A sample's wall-clock time is read from the stamps that follow it: each
 * stamp says that the samples before it had arrived by then, so the sample
 * was played at the latest the playing time of the samples between them
 * before the stamp. The earliest of these bounds over the quarter second
 * after the sample is its time, less only the shortest delivery delay seen.
 * Stamps before the sample bound nothing: a server that falls behind drops
 * samples from the recording (PipeWire, when the recorder asks for small
 * fragments, whole cycles of 21 ms on a busy machine), which would place the
 * samples after the gap early.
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
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRate = 44100;
// The chime's first 10 ms: long enough to be unlike the rest of the chime,
// short enough that a restart soon after a start is seen as its own start.
constexpr std::size_t kTemplate = kRate / 100;
// Its first 1.5 ms, matched only where a sound starts out of silence.
constexpr std::size_t kShortTemplate = 64;
// How much of the chime's beginning a sound out of silence may lack and
// still count as its start: PipeWire has eaten a cycle (5 ms) of the sound of
// a stream started not long before.
constexpr std::size_t kEaten = kRate * 7 / 1000;
constexpr double kMatch = 0.97;
// A window much quieter than the chime's start (silence, the chime's fading
// tail) is no start whatever its shape.
constexpr double kQuietEnergy = 0.01;
constexpr std::int64_t kBoundSamples = kRate / 4;
// A sound starts with a sample at least this loud after this much silence,
// and ends with the last such sample before as much silence again.
constexpr int kSoundLevel = 64;
constexpr std::size_t kSoundGap = kRate / 4;
// Silence inside a sound this long or longer is a gap: nothing was played.
constexpr std::size_t kPlayGap = kRate / 1000;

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

// Replaces the status file with "<samples> <last loud sample>" (-1 while
// none was loud), whole: a reader sees the old line or the new one.
void writeStatus(const std::string &statusPath, std::int64_t samples, std::int64_t lastLoud)
{
    const std::string temporary = statusPath + ".new";
    FILE *status = std::fopen(temporary.c_str(), "w");
    if (status == nullptr)
        return;
    std::fprintf(status, "%lld %lld\n", static_cast<long long>(samples),
                 static_cast<long long>(lastLoud));
    std::fclose(status);
    std::rename(temporary.c_str(), statusPath.c_str());
}

int record(const char *rawPath, const char *stampsPath, const char *statusPath)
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
    std::int64_t lastLoud = -1;
    char low = 0; // the first byte of a sample split between two reads
    while (!stopRequested) {
        const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        const std::int64_t stamp = wallClockNs();
        std::fwrite(buffer.data(), 1, std::size_t(got), raw);
        for (ssize_t i = 0; i < got; ++i) {
            if ((bytes + i) % 2 == 0) {
                low = buffer[std::size_t(i)];
                continue;
            }
            const char sample[2] = {low, buffer[std::size_t(i)]};
            if (std::abs(le16(sample)) >= kSoundLevel)
                lastLoud = (bytes + i) / 2;
        }
        bytes += got;
        std::fprintf(stamps, "%lld %lld\n", static_cast<long long>(stamp),
                     static_cast<long long>(bytes / 2));
        // Flushed as it goes, so a reader sees how far the recording has come.
        std::fflush(raw);
        std::fflush(stamps);
        if (statusPath != nullptr)
            writeStatus(statusPath, bytes / 2, lastLoud);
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

// Normalised cross-correlation of the pattern with the window of the signal
// at k, or 0 where the window is too quiet or runs past the signal's end.
double matchAt(const std::vector<double> &signal, std::size_t k, const std::vector<double> &pattern,
               double patternEnergy)
{
    if (k + pattern.size() > signal.size())
        return 0;
    double windowEnergy = 0;
    double dot = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        windowEnergy += signal[k + i] * signal[k + i];
        dot += pattern[i] * signal[k + i];
    }
    if (windowEnergy < kQuietEnergy * patternEnergy)
        return 0;
    return dot / std::sqrt(patternEnergy * windowEnergy);
}

double energy(const std::vector<double> &samples)
{
    double sum = 0;
    for (double v : samples)
        sum += v * v;
    return sum;
}

// The match of the pattern with every window of the signal (as matchAt,
// with the window's energy kept as it slides).
std::vector<double> matchTemplate(const std::vector<double> &signal,
                                  const std::vector<double> &pattern)
{
    const std::size_t n = pattern.size();
    const double patternEnergy = energy(pattern);
    std::vector<double> match(signal.size() >= n ? signal.size() - n + 1 : 0, 0.0);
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

// How well the chime's start matches the chime anywhere else (half the
// pattern or more away from its start).
double selfMatch(const std::vector<double> &chime, const std::vector<double> &pattern)
{
    const std::vector<double> self = matchTemplate(chime, pattern);
    const std::size_t away = pattern.size() / 2 + 1;
    return self.size() > away ? *std::max_element(self.begin() + away, self.end()) : 0;
}

struct Stamp {
    std::int64_t ns;
    std::int64_t samples;
};

// A stretch of the recording: samples[i] is the recording's sample first + i.
struct Recording {
    std::size_t first = 0;
    std::vector<double> samples;
    std::vector<Stamp> stamps;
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

// Reads the recording from sample `from` on (stamps with it when a stamps
// file is given).
bool readRecording(const char *rawPath, const char *stampsPath, std::size_t from,
                   Recording *recording)
{
    std::ifstream raw(rawPath, std::ios::binary);
    if (!raw) {
        std::fprintf(stderr, "chime_onsets: cannot read %s\n", rawPath);
        return false;
    }
    raw.seekg(0, std::ios::end);
    const std::size_t total = std::size_t(raw.tellg()) / 2;
    recording->first = std::min(from, total);
    std::vector<char> bytes(2 * (total - recording->first));
    raw.seekg(std::streamoff(2 * recording->first));
    raw.read(bytes.data(), std::streamsize(bytes.size()));
    if (!raw) {
        std::fprintf(stderr, "chime_onsets: cannot read %s\n", rawPath);
        return false;
    }
    recording->samples.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < recording->samples.size(); ++i)
        recording->samples[i] = le16(bytes.data() + 2 * i);

    if (stampsPath == nullptr)
        return true;
    std::ifstream stampFile(stampsPath);
    for (Stamp s{}; stampFile >> s.ns >> s.samples;)
        recording->stamps.push_back(s);
    if (recording->stamps.empty()) {
        std::fprintf(stderr, "chime_onsets: no stamps in %s\n", stampsPath);
        return false;
    }
    return true;
}

bool isQuiet(double sample)
{
    return std::fabs(sample) < kSoundLevel;
}

// The longest run of quiet samples among the n from `from` on.
std::size_t longestQuiet(const std::vector<double> &samples, std::size_t from, std::size_t n)
{
    std::size_t longest = 0;
    std::size_t run = 0;
    for (std::size_t k = from; k < std::min(samples.size(), from + n); ++k) {
        run = isQuiet(samples[k]) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

struct Sound {
    std::size_t first; // indices into Recording::samples
    std::size_t last;
    std::size_t played;
};

// The sounds out of silence in a stretch of recording. Loud samples before
// the first silence belong to no sound: it may have started before the stretch.
std::vector<Sound> findSounds(const std::vector<double> &samples)
{
    std::vector<Sound> found;
    std::size_t quiet = 0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        if (isQuiet(samples[k])) {
            ++quiet;
            continue;
        }
        if (quiet >= kSoundGap) {
            found.push_back({k, k, 1});
        } else if (!found.empty()) {
            Sound &sound = found.back();
            sound.played += quiet < kPlayGap ? quiet + 1 : 1;
            sound.last = k;
        }
        quiet = 0;
    }
    return found;
}

// The recording from a little before `from`, so that a sound starting at
// `from` shows the silence before it.
bool readAround(const char *rawPath, const char *stampsPath, std::size_t from, Recording *recording)
{
    const std::size_t before = kSoundGap + kTemplate;
    return readRecording(rawPath, stampsPath, from > before ? from - before : 0, recording);
}

int sounds(const char *rawPath, const char *stampsPath, std::size_t from)
{
    Recording recording;
    if (!readAround(rawPath, stampsPath, from, &recording))
        return 1;
    for (const Sound &sound : findSounds(recording.samples)) {
        const std::size_t first = recording.first + sound.first;
        if (first < from)
            continue;
        std::printf("%lld %zu %zu %zu %zu\n",
                    static_cast<long long>(sampleTime(recording.stamps, std::int64_t(first))),
                    first, (sound.last + 1 - sound.first) * 1000 / kRate,
                    sound.played * 1000 / kRate, recording.first + sound.last);
    }
    return 0;
}

struct Start {
    std::size_t at; // index into Recording::samples
    double match;
};

int find(const char *chimePath, const char *rawPath, const char *stampsPath, std::size_t from)
{
    const std::vector<double> chime = readChime(chimePath);
    if (chime.empty())
        return 1;
    const std::vector<double> pattern(chime.begin(), chime.begin() + kTemplate);
    const std::vector<double> shortPattern(chime.begin(), chime.begin() + kShortTemplate);

    // The chime must not match its own start anywhere but at its start.
    const double selfBest = selfMatch(chime, pattern);
    const double shortSelfBest = selfMatch(chime, shortPattern);
    if (selfBest >= kMatch - 0.02 || shortSelfBest >= kMatch - 0.02) {
        std::fprintf(stderr,
                     "chime_onsets: the chime matches its own start elsewhere (%.3f over 10 ms, "
                     "%.3f over 1.5 ms): its starts cannot be told apart\n",
                     selfBest, shortSelfBest);
        return 1;
    }

    Recording recording;
    if (!readAround(rawPath, stampsPath, from, &recording))
        return 1;
    const std::vector<double> &samples = recording.samples;
    std::fprintf(stderr,
                 "chime_onsets: %zu samples (%.2f s) from sample %zu, %zu stamps; best match of "
                 "the chime's start elsewhere in itself %.3f over 10 ms, %.3f over 1.5 ms\n",
                 samples.size(), double(samples.size()) / kRate, recording.first,
                 recording.stamps.size(), selfBest, shortSelfBest);

    std::vector<Start> starts;
    const std::vector<Sound> sounds = findSounds(samples);
    const std::vector<double> match = matchTemplate(samples, pattern);
    const std::size_t half = kTemplate / 2;
    for (std::size_t k = 0; k < match.size(); ++k) {
        if (match[k] < kMatch)
            continue;
        const std::size_t lo = k >= half ? k - half : 0;
        const std::size_t hi = std::min(match.size(), k + half + 1);
        if (*std::max_element(match.begin() + lo, match.begin() + hi) > match[k])
            continue;
        // Silence inside the window is a gap the server left, and what
        // follows a gap can look like the chime's rising start.
        if (longestQuiet(samples, k, kTemplate) >= kPlayGap)
            continue;
        starts.push_back({k, match[k]});
        k += half;
    }
    // Where a sound starts out of silence, the recording may lack the
    // chime's first milliseconds, or hold a gap among them: its first 10 ms
    // matching the chime's from a point in the chime's first milliseconds, or
    // its first 1.5 ms matching the chime's, make a start too, placed where
    // the chime's first sample would have been. The chime's first loud sample
    // is among its first few; a resampled one may come a sample early or late.
    const double shortEnergy = energy(shortPattern);
    std::vector<std::vector<double>> later;
    std::vector<double> laterEnergy;
    for (std::size_t j = 0; j <= kEaten; ++j) {
        later.emplace_back(chime.begin() + std::ptrdiff_t(j),
                           chime.begin() + std::ptrdiff_t(j + kTemplate));
        laterEnergy.push_back(energy(later.back()));
    }
    for (const Sound &sound : sounds) {
        Start best{0, 0};
        for (std::size_t k = sound.first > 8 ? sound.first - 8 : 0; k <= sound.first + 2; ++k) {
            const double m = matchAt(samples, k, shortPattern, shortEnergy);
            if (m > best.match)
                best = {k, m};
            for (std::size_t j = 0; j <= kEaten && j <= k; ++j) {
                const double shifted = matchAt(samples, k, later[j], laterEnergy[j]);
                if (shifted > best.match)
                    best = {k - j, shifted};
            }
        }
        const bool known = std::any_of(starts.begin(), starts.end(), [&](const Start &s) {
            return s.at + half >= best.at && s.at <= best.at + half;
        });
        if (best.match >= kMatch && !known)
            starts.push_back(best);
    }
    std::sort(starts.begin(), starts.end(),
              [](const Start &a, const Start &b) { return a.at < b.at; });
    for (const Start &start : starts) {
        const std::size_t at = recording.first + start.at;
        if (at < from)
            continue;
        std::printf("%lld %zu %.4f\n",
                    static_cast<long long>(sampleTime(recording.stamps, std::int64_t(at))), at,
                    start.match);
    }
    return 0;
}

// The optional FROM argument: a sample number, 0 when absent.
bool fromArgument(int argc, char **argv, int at, std::size_t *from)
{
    *from = 0;
    if (argc <= at)
        return true;
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(argv[at], &end, 10);
    if (errno != 0 || end == argv[at] || *end != '\0')
        return false;
    *from = std::size_t(value);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    std::size_t from = 0;
    if (mode == "record" && (argc == 4 || argc == 5))
        return record(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    if (mode == "length" && argc == 3) {
        const std::vector<double> chime = readChime(argv[2]);
        if (chime.empty())
            return 1;
        std::printf("%lld\n", static_cast<long long>(chime.size()) * 1000 / kRate);
        return 0;
    }
    if (mode == "find" && (argc == 5 || argc == 6) && fromArgument(argc, argv, 5, &from))
        return find(argv[2], argv[3], argv[4], from);
    if (mode == "sounds" && (argc == 4 || argc == 5) && fromArgument(argc, argv, 4, &from))
        return sounds(argv[2], argv[3], from);
    std::fprintf(stderr,
                 "usage: chime_onsets record RAW STAMPS [STATUS] < samples\n"
                 "       chime_onsets length CHIME.wav\n"
                 "       chime_onsets find CHIME.wav RAW STAMPS [FROM]\n"
                 "       chime_onsets sounds RAW STAMPS [FROM]\n");
    return 2;
}
