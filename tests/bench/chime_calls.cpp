// chime_calls: times the chime player's calls on the UI thread against the
// sound server SDL finds, as the game makes them: Open, Play with the device
// running, Wake and Play once the device has rested, Play while the server is
// away and the first Play once it is back.
//
//   chime_calls WAVE [RESTARTS]
//
// Opens WAVE with media::DropSound and prints one line per call. When the
// server has to stop or start it prints "stop the server" or "start the
// server" and waits for a line on standard input saying it has; RESTARTS
// (3 unless given) such rounds. Then it prints the median and the longest
// time of each kind of call. Exits non-zero when a call raised or the
// player did not behave as the game needs (the sound not played once the
// server is back).

#include "base/Errors.h"
#include "media/DropSound.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::map<std::string, std::vector<double>> timings;
std::vector<std::string> order;

/// Runs the call and keeps how long it took, in milliseconds, under its kind.
void timed(const std::string &kind, const std::function<void()> &call)
{
    const Clock::time_point start = Clock::now();
    call();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!timings.count(kind))
        order.push_back(kind);
    timings[kind].push_back(ms);
    std::printf("%-40s %8.3f ms\n", kind.c_str(), ms);
    std::fflush(stdout);
}

/// Runs the event loop (the rest timer needs it) until the condition holds;
/// fails after the deadline.
media::DropSound *player = nullptr; // for the messages

void waitFor(const char *what, const std::function<bool()> &condition, int deadlineMs = 30000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > deadlineMs) {
            std::fprintf(stderr,
                         "chime_calls: gave up waiting for %s (device %s, position %u of %u)\n",
                         what, player->DeviceRunning() ? "running" : "not running",
                         unsigned(player->Position()), unsigned(player->Length()));
            std::exit(1);
        }
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

/// Asks whoever runs this to act on the server and waits for its answer.
void ask(const char *request)
{
    std::printf("%s\n", request);
    std::fflush(stdout);
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        std::fprintf(stderr, "chime_calls: no answer to \"%s\"\n", request);
        std::exit(1);
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int run(const QString &wave, int restarts)
{
    media::DropSound sound;
    player = &sound;
    sound.SetRestDelay(200);
    // The game's start-up waits for it: the main window opens the sound as it
    // is built.
    timed("Open", [&] { sound.Open(wave); });
    // The device opens on a thread of its own: a chime has ended once a
    // device runs and plays nothing, and the device rests once none runs
    // after one did.
    const auto running = [&] { return sound.DeviceRunning(); };
    const auto ended = [&] { return sound.Position() == sound.Length(); };
    const auto resting = [&] { return !sound.DeviceRunning(); };

    for (int i = 0; i < 10; ++i) {
        timed("Play, device running", [&] { sound.Play(); });
        waitFor("the chime's end", ended);
    }
    for (int i = 0; i < 5; ++i) {
        waitFor("the device's rest", resting);
        timed("Wake, device resting", [&] { sound.Wake(); });
        waitFor("the device woken", running);
        waitFor("the device's rest after a wake", resting);
        timed("Play, device resting (no Wake)", [&] { sound.Play(); });
        waitFor("the chime's end", ended);
    }
    // Running when the server goes.
    sound.SetRestDelay(600000);
    for (int round = 0; round < restarts; ++round) {
        timed("Play before the server stops", [&] { sound.Play(); });
        waitFor("the chime's end", ended);
        ask("stop the server");
        waitFor("the device's loss", resting);
        for (int i = 0; i < 5; ++i) {
            timed("Play, server away", [&] { sound.Play(); });
            pause(100);
        }
        ask("start the server");
        timed("first Play, server back", [&] { sound.Play(); });
        // The device opens on its own thread; the drop's chime plays once it has.
        waitFor("the device once the server is back", [&] { return sound.DeviceRunning(); }, 5000);
        if (!sound.IsPlaying() && sound.Position() == 0) {
            std::fprintf(stderr,
                         "chime_calls: the first Play once the server was back plays nothing\n");
            return 1;
        }
        waitFor("the chime's end", ended);
    }

    std::printf("\n%-40s %10s %10s %5s\n", "call", "median ms", "max ms", "calls");
    for (const std::string &kind : order) {
        const std::vector<double> &v = timings[kind];
        std::printf("%-40s %10.3f %10.3f %5zu\n", kind.c_str(), median(v),
                    *std::max_element(v.begin(), v.end()), v.size());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: chime_calls WAVE [RESTARTS]\n");
        return 2;
    }
    media::DropSound::NameTheStream();
    QCoreApplication app(argc, argv);
    const int restarts = argc > 2 ? std::atoi(argv[2]) : 3;
    try {
        return run(QString::fromLocal8Bit(argv[1]), restarts);
    } catch (const EMCIDeviceError &error) {
        std::fprintf(stderr, "chime_calls: %s\n", error.message().toUtf8().constData());
        return 1;
    }
}
