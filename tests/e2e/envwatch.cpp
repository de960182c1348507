// Loaded into the game with LD_PRELOAD: writes a line to the file
// ENVWATCH_LOG names for every change of the environment, marked "WHILE
// READING" when it came while the font reader was at work, which reads the
// environment. The reader is the thread named "fontconfig" while it is in
// FcInit; it is held there until the application object is made, so its
// reading spans the whole making of the object, where Qt's plugins run.
//
//   reader start | application made | reader end | <change> <name> [WHILE READING]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

class QApplication;

namespace {

std::atomic<bool> g_reading{false};
std::atomic<bool> g_made{false};
int g_log = -1;

__attribute__((constructor)) void openLog()
{
    if (const char *path = getenv("ENVWATCH_LOG"))
        g_log = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void note(const char *what, const char *name = nullptr)
{
    char line[512];
    const int n = name
        ? std::snprintf(line, sizeof line, "%s %.*s%s\n", what, int(std::strcspn(name, "=")), name,
                        g_reading ? " WHILE READING" : "")
        : std::snprintf(line, sizeof line, "%s\n", what);
    if (g_log >= 0 && n > 0)
        (void)!write(g_log, line, std::min(size_t(n), sizeof line - 1));
}

template <typename Function> Function real(const char *symbol)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

bool isReader()
{
    char name[16] = {};
    prctl(PR_GET_NAME, name);
    return std::strcmp(name, "fontconfig") == 0;
}

} // namespace

extern "C" int setenv(const char *name, const char *value, int overwrite)
{
    note("setenv", name);
    return real<int (*)(const char *, const char *, int)>("setenv")(name, value, overwrite);
}

extern "C" int unsetenv(const char *name)
{
    note("unsetenv", name);
    return real<int (*)(const char *)>("unsetenv")(name);
}

extern "C" int putenv(char *assignment)
{
    note("putenv", assignment);
    return real<int (*)(char *)>("putenv")(assignment);
}

extern "C" int clearenv()
{
    note("clearenv", "");
    return real<int (*)()>("clearenv")();
}

extern "C" int FcInit()
{
    const auto fcInit = real<int (*)()>("FcInit");
    if (!isReader())
        return fcInit();
    g_reading = true;
    note("reader start");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!g_made && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int result = fcInit();
    g_reading = false;
    note("reader end");
    return result;
}

// QApplication::QApplication(int &, char **, int), as the game's main calls it.
extern "C" void makeApplication(QApplication *self, int &argc, char **argv,
                                int flags) __asm__("_ZN12QApplicationC1ERiPPci");
extern "C" void makeApplication(QApplication *self, int &argc, char **argv, int flags)
{
    real<void (*)(QApplication *, int &, char **, int)>("_ZN12QApplicationC1ERiPPci")(self, argc,
                                                                                      argv, flags);
    note("application made");
    g_made = true;
}
