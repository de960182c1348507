// What only root may do in a test: give a file to another user, make a device
// node. The cases that do it are listed as needing root in tests/CMakeLists.txt
// (NEEDS_ROOT), which gives them the label "root": the quick loop leaves them
// out, and the test command runs them as root, through sudo for a user who is
// not. CTest tells every case whether it is listed (POTERIN_TEST_NEEDS_ROOT 1
// or 0); a case that is not and still calls these fails, also as root, so that
// a contributor who is not root never meets it failing. A test program run by
// hand, without that variable, checks nothing.
#pragma once

#include <QByteArray>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace testing_support {

/// Whether the running case may do what only root may; fails the case when not.
inline bool listedAsNeedingRoot(const char *what)
{
    if (qgetenv("POTERIN_TEST_NEEDS_ROOT") != "0")
        return true;
    ADD_FAILURE() << "This case " << what
                  << ", which only root may: list it among the cases that need root"
                     " (NEEDS_ROOT in tests/CMakeLists.txt).";
    errno = EPERM;
    return false;
}

inline int chownAsRoot(const char *path, uid_t uid, gid_t gid)
{
    return listedAsNeedingRoot("gives a file to another user") ? ::chown(path, uid, gid) : -1;
}

inline int lchownAsRoot(const char *path, uid_t uid, gid_t gid)
{
    return listedAsNeedingRoot("gives a file to another user") ? ::lchown(path, uid, gid) : -1;
}

inline int mknodAsRoot(const char *path, mode_t mode, dev_t device)
{
    return listedAsNeedingRoot("makes a device node") ? ::mknod(path, mode, device) : -1;
}

} // namespace testing_support
