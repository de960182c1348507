/*
 * Carries what a call raised from a forked child back to the test through a pipe, as UTF-8 text:
 * class name, newline, message. The child drops its rights before raisedBy() runs the call; the
 * parent reads the report, then reaps the child. What such a call changes in the test's variables
 * stays in the child, while its changes to files last.
 */
#include "AsPlayer.h"

#include "base/Errors.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace testing_support {

namespace {

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    // One write() may take fewer bytes than asked: if 4 of 10 go out, the next round sends 6 from
    // offset 4.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

} // namespace

Player player()
{
    const passwd *entry = ::getpwnam("nobody");
    return entry ? Player{entry->pw_uid, entry->pw_gid} : Player{65534, 65534};
}

bool canChown()
{
    return ::geteuid() == 0;
}

Raised raisedBy(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &error) {
        return {error.className(), error.message()};
    } catch (const std::exception &error) {
        return {QStringLiteral("std::exception"), QString::fromLocal8Bit(error.what())};
    }
    return {};
}

void PrintTo(const Raised &raised, std::ostream *os)
{
    if (raised == Raised{})
        *os << "nothing raised";
    else
        *os << raised.className.toStdString() << " \"" << raised.message.toStdString() << '"';
}

Raised asPlayer(const std::function<void()> &call)
{
    if (::geteuid() != 0)
        return raisedBy(call);

    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "no pipe to the player's process";
        return {};
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "cannot start the player's process";
        return {};
    }
    // The child leaves by _exit(), which skips the destructors of the test's objects it copied, a
    // temporary folder's cleanup among them.
    if (child == 0) {
        ::close(channel[0]);
        const Player who = player();
        // Groups first: setuid() takes away the right to change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0 ||
            ::geteuid() == 0)
            ::_exit(3);
        ::alarm(30); // a call that hangs fails the test instead of stalling it
        const Raised raised = raisedBy(call);
        writeAll(channel[1], (raised.className + QLatin1Char('\n') + raised.message).toUtf8());
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray report;
    char buffer[512];
    // Read before waitpid(): a child blocked on a full pipe would never exit. The read returns 0
    // once no write end is open, hence the close above.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            report.append(buffer, n);
        else if (errno != EINTR)
            break;
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    // A child killed by the alarm's signal has no exit code, so WIFEXITED is asked first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the player's process did not run the call (status " << status << ")";
        return {};
    }
    // Only the first newline splits, so a message may hold more of them. A lone newline means
    // nothing was raised.
    const qsizetype newline = report.indexOf('\n');
    return {QString::fromUtf8(report.left(newline)), QString::fromUtf8(report.mid(newline + 1))};
}

} // namespace testing_support
