// Runs a piece of a test as an unprivileged player. The tests run as root,
// whom no permission bit stops; a player is never root.
#pragma once

#include <QString>

#include <sys/types.h>

#include <functional>
#include <ostream>

namespace testing_support {

/// The player's ids: those of "nobody", which every Debian system has.
struct Player {
    uid_t uid;
    gid_t gid;
};
Player player();

/// Whether files can be given to another user here (the tests run as root).
bool canChown();

/// What a call raised: an Exception's class name and message, both empty when
/// it returned normally.
struct Raised {
    QString className;
    QString message;
    bool operator==(const Raised &) const = default;
};

/// Readable in a failure message: the class name and the message.
void PrintTo(const Raised &raised, std::ostream *os);

/// Runs the call right here and tells what it raised.
Raised raisedBy(const std::function<void()> &call);

/// Runs the call as the player: as root, in a child process that first gives
/// up root's rights for the player's; otherwise right here, as this user.
/// Fails the test when the child cannot become the player.
Raised asPlayer(const std::function<void()> &call);

} // namespace testing_support
