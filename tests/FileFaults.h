// Faults a file meets in a player's hands, made in a test: a kill (or a power
// cut) before any system call of a write, and a disk that fills up.
#pragma once

#include <QtGlobal>

#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <functional>

namespace testing_support {

/// A limit on the size of the files this process and its children write, as
/// a full disk stops a write: also for root. A write past it fails rather than
/// killing the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qsizetype bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old_;
        limited.rlim_cur = rlim_t(bytes);
        set_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool set() const { return set_; }

private:
    rlimit old_{};
    void (*handler_)(int) = nullptr;
    bool set_ = false;
};

/// Whether a system call can change no file: memory, signals and the like,
/// which a sanitizer's allocator makes more or fewer of from round to round.
inline bool touchesNoFile(long call)
{
    switch (call) {
    case SYS_mmap:
    case SYS_munmap:
    case SYS_mprotect:
    case SYS_madvise:
    case SYS_mremap:
    case SYS_brk:
    case SYS_futex:
    case SYS_getrandom:
    case SYS_rt_sigprocmask:
    case SYS_rt_sigaction:
    case SYS_sigaltstack:
    case SYS_prctl:
    case SYS_getpid:
    case SYS_gettid:
    case SYS_sched_yield: return true;
    default: return false;
    }
}

/// Runs save in a child process stopped before its n-th system call that may
/// touch a file (counted from the first after the child began) and killed
/// there, as a player's kill or a power cut can come. Returns false when the
/// save ended before it.
inline bool killedBeforeCall(int n, const std::function<void()> &save)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        try {
            save();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0); // stopped by its SIGSTOP
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
             reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    int entries = 0;
    int signal = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void *>(intptr_t(signal)));
        signal = 0;
        if (::waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status))
            return false;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status); // a signal of its own: passed on
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void *>(sizeof info),
                     &info) <= 0 ||
            info.op != PTRACE_SYSCALL_INFO_ENTRY || touchesNoFile(long(info.entry.nr)))
            continue;
        if (++entries == n) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return true;
        }
    }
}

} // namespace testing_support
