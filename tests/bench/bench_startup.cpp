// Start-up benchmark: how long ぽてりん takes from exec until its main window
// is mapped, and how much memory it peaks at, each set against a minimal Qt
// Widgets program (minimal_window) started the same way on the same display.
//
//   bench_startup <poterin> <minimal_window> <source dir> [rounds [build...]]
//
// Further builds of the game (the same source with one thing changed, an older
// commit) are measured in the same rounds, each set against the same yardstick.
// Uses $DISPLAY when it is set, otherwise starts a private Xvfb. Each round
// starts every program once, one after the other (the first of a round moves
// on by one each round), each in a fresh working directory holding the runtime files and the
// starter best-time table from the source tree, so no error box comes up.
// Start-up time: from just before exec to the MapNotify of the program's first
// top-level window, seen on the root window with SubstructureNotify (with no
// window manager, top-level windows are children of the root). The program is
// then left to settle for a moment, sent SIGTERM (SIGKILL after a grace
// period, noted in the output) and reaped with wait4, whose ru_maxrss gives
// its peak resident set.
//
// Where the time and memory go: the processor time its threads have had when
// the map is seen (from /proc/<pid>/task/*/schedstat; the main thread's
// beside that of the threads still running), which a busy machine stretches
// far less than the wall-clock time, the time the main thread was ready but
// waited for a processor, and its resident set just before SIGTERM split by what
// the pages belong to (from /proc/<pid>/smaps): private anonymous memory, the
// shared memory of its windows' pixels, font files, the program file, Qt's
// libraries, other libraries and other files.
//
// It prints numbers and the goals beside them; it is not a pass/fail test. The
// exit code is non-zero only when the measurement itself failed.
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kStartupRatioGoal = 1.10;
constexpr double kRssRatioGoal = 1.3;
constexpr auto kMapTimeout = std::chrono::seconds(30);
constexpr auto kSettle = std::chrono::milliseconds(300);
constexpr auto kTermGrace = std::chrono::seconds(2);

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string &what)
{
    throw Failure(what);
}

// --- the X server -------------------------------------------------------------

struct Xvfb {
    pid_t pid = -1;

    ~Xvfb() { stop(); }

    void stop()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        pid = -1;
    }

    // Starts Xvfb and returns the display name it chose.
    std::string start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            fail("pipe: " + std::string(std::strerror(errno)));
        pid = fork();
        if (pid < 0)
            fail("fork: " + std::string(std::strerror(errno)));
        if (pid == 0) {
            close(fds[0]);
            int devnull = open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                dup2(devnull, STDIN_FILENO);
                dup2(devnull, STDOUT_FILENO);
                dup2(devnull, STDERR_FILENO);
            }
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-dpi",
                   "96", "-noreset", "-nolisten", "tcp", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (number.empty() || number.back() != '\n') {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                fail("Xvfb gave no display number within 10 s");
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buf[32];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                fail("Xvfb exited at start (is it installed?)");
            number.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        number.pop_back();
        return ":" + number;
    }
};

// --- statistics -----------------------------------------------------------------

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double minOf(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}
double maxOf(const std::vector<double> &v)
{
    return *std::max_element(v.begin(), v.end());
}

// --- where a program's time and memory go -----------------------------------

/// Processor time of a process's threads so far, in milliseconds: the main
/// thread's and that of all threads still running (a thread that has ended is
/// no longer listed), and the time the main thread was ready to run but
/// waited for a processor.
struct CpuTime {
    double mainMs = 0;
    double allMs = 0;
    double mainWaitMs = 0;
};

CpuTime cpuTime(pid_t pid)
{
    CpuTime t;
    std::error_code ec;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    for (const fs::directory_entry &task : fs::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0, waitNs = 0;
        if (!(in >> ns >> waitNs))
            continue;
        t.allMs += static_cast<double>(ns) / 1e6;
        if (task.path().filename() == std::to_string(pid)) {
            t.mainMs = static_cast<double>(ns) / 1e6;
            t.mainWaitMs = static_cast<double>(waitNs) / 1e6;
        }
    }
    return t;
}

/// What resident pages belong to.
enum Part { kAnonymous, kSharedMemory, kFonts, kProgram, kQt, kLibraries, kOtherFiles, kParts };
const char *const kPartNames[kParts] = {"private anonymous", "shared memory", "font files",
                                        "program file",      "Qt libraries",  "other libraries",
                                        "other files"};
using Resident = std::array<double, kParts>; // KiB

Part partOf(const std::string &mapping, const fs::path &program)
{
    const auto has = [&](const char *text) { return mapping.find(text) != std::string::npos; };
    const auto ends = [&](const char *tail) {
        const std::size_t n = std::strlen(tail);
        return mapping.size() >= n && mapping.compare(mapping.size() - n, n, tail) == 0;
    };
    if (mapping.empty() || mapping.front() == '[')
        return kAnonymous;
    if (has("/memfd:") || has("/SYSV") || has("/dev/shm/"))
        return kSharedMemory;
    if (has("/fonts/") || ends(".ttf") || ends(".ttc") || ends(".otf") || ends(".pfb"))
        return kFonts;
    if (mapping == program.string())
        return kProgram;
    if (has("/libQt6"))
        return kQt;
    if (has(".so"))
        return kLibraries;
    return kOtherFiles;
}

/// The resident set of a running process split by what its pages belong to.
Resident residentParts(pid_t pid, const fs::path &program)
{
    Resident parts{};
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    Part part = kAnonymous;
    while (std::getline(smaps, line)) {
        const std::size_t colon = line.find(':');
        const bool field = colon != std::string::npos && line.find(' ') > colon;
        if (!field) {
            // A mapping's header: address range, permissions, offset, device,
            // inode, then the path (if any) from the sixth column.
            std::istringstream header(line);
            std::string column, path;
            for (int i = 0; i < 5 && header >> column; ++i) { }
            std::getline(header >> std::ws, path);
            if (const std::size_t deleted = path.find(" (deleted)"); deleted != std::string::npos)
                path.erase(deleted);
            part = partOf(path, program);
        } else if (line.compare(0, 4, "Rss:") == 0) {
            parts[part] += std::strtod(line.c_str() + 4, nullptr);
        }
    }
    return parts;
}

// --- one start of a program ---------------------------------------------------

struct Sample {
    double startupMs = 0;
    double peakRssKiB = 0;
    CpuTime cpuToMap;
    Resident resident{}; // just before SIGTERM
    bool neededKill = false; // SIGTERM did not end it; SIGKILL did
};

class Bench {
public:
    explicit Bench(xcb_connection_t *c) : c_(c)
    {
        const xcb_setup_t *setup = xcb_get_setup(c_);
        root_ = xcb_setup_roots_iterator(setup).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t *err = xcb_request_check(
            c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask));
        if (err) {
            free(err);
            fail("cannot listen to the root window");
        }
        const char *name = "_NET_WM_PID";
        xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        if (!r)
            fail("cannot intern _NET_WM_PID");
        netWmPid_ = r->atom;
        free(r);
        fcntl(xcb_get_file_descriptor(c_), F_SETFD, FD_CLOEXEC);
    }

    Sample run(const fs::path &program, const fs::path &workDir)
    {
        drainEvents();
        const auto t0 = Clock::now();
        const pid_t pid = fork();
        if (pid < 0)
            fail("fork: " + std::string(std::strerror(errno)));
        if (pid == 0) {
            if (chdir(workDir.c_str()) != 0)
                _exit(126);
            int devnull = open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                dup2(devnull, STDIN_FILENO);
                dup2(devnull, STDOUT_FILENO);
                dup2(devnull, STDERR_FILENO);
            }
            execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }

        std::optional<Clock::time_point> mapped;
        int status = 0;
        rusage usage{};
        Sample s;
        try {
            mapped = waitForMap(pid, t0 + kMapTimeout);
            s.cpuToMap = cpuTime(pid);
        } catch (...) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            throw;
        }
        std::this_thread::sleep_for(kSettle);
        s.resident = residentParts(pid, program);
        s.neededKill = !reap(pid, status, usage);
        if (!WIFSIGNALED(status))
            fail(program.filename().string() + " ended on its own before SIGTERM (status " +
                 std::to_string(status) + ")");
        s.startupMs = std::chrono::duration<double, std::milli>(*mapped - t0).count();
        s.peakRssKiB = static_cast<double>(usage.ru_maxrss);
        return s;
    }

private:
    void drainEvents()
    {
        xcb_flush(c_);
        while (xcb_generic_event_t *e = xcb_poll_for_event(c_))
            free(e);
    }

    std::optional<uint32_t> windowPid(xcb_window_t w)
    {
        xcb_get_property_reply_t *r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, netWmPid_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<uint32_t> pid;
        if (r && r->format == 32 && xcb_get_property_value_length(r) == 4)
            pid = *static_cast<const uint32_t *>(xcb_get_property_value(r));
        free(r);
        return pid;
    }

    Clock::time_point waitForMap(pid_t pid, Clock::time_point deadline)
    {
        const int fd = xcb_get_file_descriptor(c_);
        for (;;) {
            while (xcb_generic_event_t *e = xcb_poll_for_event(c_)) {
                const auto now = Clock::now();
                const bool isMap = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
                std::optional<xcb_window_t> window;
                if (isMap) {
                    auto *m = reinterpret_cast<xcb_map_notify_event_t *>(e);
                    if (m->event == root_ && !m->override_redirect)
                        window = m->window;
                }
                free(e);
                if (window) {
                    const auto owner = windowPid(*window);
                    if (owner && *owner == static_cast<uint32_t>(pid))
                        return now;
                }
            }
            if (xcb_connection_has_error(c_))
                fail("lost the connection to the X server");
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                fail("the program ended (status " + std::to_string(status) +
                     ") before it mapped a window");
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                fail("no window mapped within 30 s");
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
        }
    }

    // SIGTERM, then SIGKILL after a grace period. False when SIGKILL was needed.
    // Either way wait4 reports the peak resident set.
    static bool reap(pid_t pid, int &status, rusage &usage)
    {
        kill(pid, SIGTERM);
        const auto deadline = Clock::now() + kTermGrace;
        while (Clock::now() < deadline) {
            if (wait4(pid, &status, WNOHANG, &usage) == pid)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
        return false;
    }

    xcb_connection_t *c_;
    xcb_window_t root_ = 0;
    xcb_atom_t netWmPid_ = 0;
};

// --- working directories -------------------------------------------------------------

struct TempDir {
    fs::path path;
    TempDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "poterin-bench.XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            fail("mkdtemp: " + std::string(std::strerror(errno)));
        path = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Copies the files a normal start reads into a fresh folder under root.
fs::path makeWorkDir(const fs::path &root, const fs::path &source, int index)
{
    const fs::path dir = root / ("run" + std::to_string(index));
    fs::create_directories(dir);
    fs::copy_file(source / "assets" / "besttime.txt", dir / "besttime.txt");
    for (const char *name : {"kago.bmp", "kagored.bmp", "Tyarin.wav"}) {
        const fs::path from = source / "assets" / "runtime" / name;
        if (fs::exists(from))
            fs::copy_file(from, dir / name);
    }
    return dir;
}

void setUpEnvironment(const fs::path &runtimeDir)
{
    for (const char *name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                             "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_QPA_PLATFORM"})
        unsetenv(name);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
}

int usage()
{
    std::fprintf(
        stderr,
        "usage: bench_startup <poterin> <minimal_window> <source dir> [rounds [build...]]\n"
        "  rounds: start-ups of each program to measure (default 20)\n"
        "  build:  further builds of the game, measured in the same rounds\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return usage();
    // The game's builds, with the yardstick second: programs[1].
    std::vector<fs::path> programs = {fs::absolute(argv[1]), fs::absolute(argv[2])};
    std::vector<std::string> names = {"poterin", "minimal_window"};
    const fs::path source = fs::absolute(argv[3]);
    int rounds = 20;
    if (argc >= 5) {
        char *end = nullptr;
        long r = std::strtol(argv[4], &end, 10);
        if (!end || *end || r < 1 || r > 10000)
            return usage();
        rounds = static_cast<int>(r);
    }
    for (int i = 5; i < argc; ++i) {
        programs.push_back(fs::absolute(argv[i]));
        names.emplace_back(argv[i]);
    }
    const int n = static_cast<int>(programs.size());
    constexpr int yardstick = 1;
    int nameWidth = 16;
    for (const std::string &name : names)
        nameWidth = std::max(nameWidth, static_cast<int>(name.size()));
    for (const auto &p : programs)
        if (access(p.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "bench_startup: not an executable: %s\n", p.c_str());
            return 1;
        }
    if (!fs::exists(source / "assets" / "besttime.txt")) {
        std::fprintf(stderr, "bench_startup: %s has no assets/besttime.txt\n", source.c_str());
        return 1;
    }
    for (const char *name : {"kago.bmp", "kagored.bmp", "Tyarin.wav"})
        if (!fs::exists(source / "assets" / "runtime" / name))
            std::fprintf(stderr,
                         "bench_startup: note: assets/runtime/%s is missing; started without it\n",
                         name);

    try {
        TempDir tmp;
        const fs::path runtimeDir = tmp.path / "xdg-runtime";
        fs::create_directories(runtimeDir);
        fs::permissions(runtimeDir, fs::perms::owner_all, fs::perm_options::replace);
        setUpEnvironment(runtimeDir);

        Xvfb xvfb;
        std::string display;
        const char *given = std::getenv("DISPLAY");
        if (given && *given) {
            display = given;
        } else {
            display = xvfb.start();
            setenv("DISPLAY", display.c_str(), 1);
        }
        xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c))
            fail("cannot connect to display " + display);

        std::printf(
            "start-up benchmark: %d rounds of each program after one warm-up, display %s%s\n",
            rounds, display.c_str(), xvfb.pid > 0 ? " (private Xvfb)" : "");
        std::printf("start-up = exec to MapNotify of the first top-level window; "
                    "peak RSS = ru_maxrss at exit (SIGTERM %lld ms after the map)\n\n",
                    static_cast<long long>(kSettle.count()));

        Bench bench(c);
        std::vector<std::vector<Sample>> samples(n);
        int dirIndex = 0;
        // Warm-up: file cache, font cache, shared libraries.
        for (int k = 0; k < n; ++k)
            bench.run(programs[k], makeWorkDir(tmp.path, source, dirIndex++));

        // Each round starts every program once; the first of a round moves on
        // by one each round, so that no program always follows the same one.
        std::printf("%5s", "round");
        for (int k = 0; k < n; ++k)
            std::printf("  %-*s %10s %10s", nameWidth, k == 0 ? "first" : "then", "start ms",
                        "peak MiB");
        std::printf("\n");
        for (int round = 0; round < rounds; ++round) {
            std::printf("%5d", round + 1);
            for (int i = 0; i < n; ++i) {
                const int k = (round + i) % n;
                const Sample s = bench.run(programs[k], makeWorkDir(tmp.path, source, dirIndex++));
                samples[k].push_back(s);
                std::printf("  %-*s %10.1f %10.1f", nameWidth, names[k].c_str(), s.startupMs,
                            s.peakRssKiB / 1024.0);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
        xcb_disconnect(c);
        xvfb.stop();

        std::vector<std::vector<double>> ms(n), rss(n);
        for (int k = 0; k < n; ++k)
            for (const Sample &s : samples[k]) {
                ms[k].push_back(s.startupMs);
                rss[k].push_back(s.peakRssKiB / 1024.0);
            }

        std::printf("\n%-*s %16s %9s %9s %16s\n", nameWidth, "", "start-up median", "min", "max",
                    "peak RSS median");
        for (int k = 0; k < n; ++k)
            std::printf("%-*s %13.1f ms %6.1f ms %6.1f ms %12.1f MiB\n", nameWidth,
                        names[k].c_str(), median(ms[k]), minOf(ms[k]), maxOf(ms[k]),
                        median(rss[k]));

        // Medians of each figure over the rounds, a column for each program;
        // the difference is poterin's less the yardstick's.
        const auto medianOf = [&](int k, const auto &figure) {
            std::vector<double> values;
            for (const Sample &s : samples[k])
                values.push_back(figure(s));
            return median(values);
        };
        const auto width = [&](int k) { return std::max(16, static_cast<int>(names[k].size())); };
        const auto header = [&](const char *title) {
            std::printf("\n%-40s", title);
            for (int k = 0; k < n; ++k)
                std::printf(" %*s", width(k), names[k].c_str());
            std::printf(" %10s\n", "difference");
        };
        // One line of figures: each program's, then poterin's less the yardstick's.
        const auto line = [&](const char *what, const std::vector<double> &value, int decimals,
                              const char *unit) {
            std::printf("  %-38s", what);
            for (int k = 0; k < n; ++k)
                std::printf(" %*.*f %s", width(k) - 4, decimals, value[k], unit);
            std::printf(" %+7.*f %s\n", decimals, value[0] - value[yardstick], unit);
        };
        const auto medians = [&](const auto &figure) {
            std::vector<double> value(n);
            for (int k = 0; k < n; ++k)
                value[k] = medianOf(k, figure);
            return value;
        };
        header("processor time until the map (medians)");
        line("main thread", medians([](const Sample &s) { return s.cpuToMap.mainMs; }), 1, "ms ");
        line("threads still running at the map",
             medians([](const Sample &s) { return s.cpuToMap.allMs; }), 1, "ms ");
        line("main thread ready, waiting for a processor",
             medians([](const Sample &s) { return s.cpuToMap.mainWaitMs; }), 1, "ms ");
        header("resident set before SIGTERM (medians)");
        std::vector<double> total(n, 0.0);
        for (int part = 0; part < kParts; ++part) {
            const std::vector<double> value =
                medians([&](const Sample &s) { return s.resident[part] / 1024.0; });
            line(kPartNames[part], value, 2, "MiB");
            for (int k = 0; k < n; ++k)
                total[k] += value[k];
        }
        line("sum of the medians", total, 2, "MiB");

        for (int k = 0; k < n; ++k) {
            const auto killed = std::count_if(samples[k].begin(), samples[k].end(),
                                              [](const Sample &s) { return s.neededKill; });
            if (killed)
                std::printf("note: %s did not end on SIGTERM within %lld s in %ld of %d rounds "
                            "and was killed with SIGKILL\n",
                            names[k].c_str(), static_cast<long long>(kTermGrace.count()),
                            static_cast<long>(killed), rounds);
        }

        // Every build of the game against the yardstick of its round; poterin
        // last, so its figures end the output.
        for (int k = n - 1; k >= 0; --k) {
            if (k == yardstick)
                continue;
            std::vector<double> msRatio, rssRatio;
            for (int i = 0; i < rounds; ++i) {
                msRatio.push_back(samples[k][i].startupMs / samples[yardstick][i].startupMs);
                rssRatio.push_back(samples[k][i].peakRssKiB / samples[yardstick][i].peakRssKiB);
            }
            const double msR = median(msRatio), rssR = median(rssRatio);
            std::printf("\n%s / minimal_window (median of the per-round ratios):\n",
                        names[k].c_str());
            std::printf("  start-up  %.3f   goal at most %.2f   %s   (ratio of medians %.3f)\n",
                        msR, kStartupRatioGoal,
                        msR <= kStartupRatioGoal ? "within goal" : "OVER GOAL",
                        median(ms[k]) / median(ms[yardstick]));
            std::printf("  peak RSS  %.3f   goal at most %.2f   %s   (ratio of medians %.3f)\n",
                        rssR, kRssRatioGoal, rssR <= kRssRatioGoal ? "within goal" : "OVER GOAL",
                        median(rss[k]) / median(rss[yardstick]));
        }
        return 0;
    } catch (const Failure &f) {
        std::fprintf(stderr, "bench_startup: %s\n", f.what());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_startup: %s\n", e.what());
        return 1;
    }
}
