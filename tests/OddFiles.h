// Odd things under a file's name, as players' folders hold them: pipes, device
// nodes, sockets, folders, links to each, dangling links and huge sparse files.
// Each is made in a folder of the test's own; no test touches a real device.
#pragma once

#include "tests/RootOnly.h"

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

namespace odd_files {

enum class Kind {
    Fifo, // a named pipe no one writes
    EndlessDevice, // a character device that gives zeros for ever
    Socket, // a bound Unix socket
    Directory,
    LinkToFifo,
    LinkToEndlessDevice,
    LinkToSocket,
    LinkToDirectory,
    DanglingLink,
};

inline const char *name(Kind kind)
{
    switch (kind) {
    case Kind::Fifo: return "Fifo";
    case Kind::EndlessDevice: return "EndlessDevice";
    case Kind::Socket: return "Socket";
    case Kind::Directory: return "Directory";
    case Kind::LinkToFifo: return "LinkToFifo";
    case Kind::LinkToEndlessDevice: return "LinkToEndlessDevice";
    case Kind::LinkToSocket: return "LinkToSocket";
    case Kind::LinkToDirectory: return "LinkToDirectory";
    case Kind::DanglingLink: return "DanglingLink";
    }
    return "?";
}

/// A kind in a failure message by its name, not its number.
inline void PrintTo(Kind kind, std::ostream *os)
{
    *os << name(kind);
}

/// The kinds any user can make.
inline constexpr Kind kAnyUsersKinds[] = {
    Kind::Fifo,           Kind::Socket,          Kind::Directory,    Kind::LinkToFifo,
    Kind::LinkToSocket,   Kind::LinkToDirectory, Kind::DanglingLink,
};
/// The kinds only root can make (a device node); the cases instantiated with
/// these are named DevicesAsRoot, which gives them the test label "root".
inline constexpr Kind kRootsKinds[] = {Kind::EndlessDevice, Kind::LinkToEndlessDevice};

/// Makes the thing at path (which must not exist); "" when done, else why not.
/// A socket stays bound after its descriptor is closed: the node remains.
inline std::string make(Kind kind, const QString &path)
{
    const std::string p = QFile::encodeName(path).toStdString();
    const std::string target = p + ".target";
    const auto fail = [](const char *what) {
        return std::string(what) + ": " + std::strerror(errno);
    };
    const auto makeNode = [&](Kind k, const std::string &at) -> std::string {
        switch (k) {
        case Kind::Fifo: return ::mkfifo(at.c_str(), 0666) == 0 ? "" : fail("mkfifo");
        case Kind::EndlessDevice:
            // The numbers of the zero device, on a node of our own.
            return testing_support::mknodAsRoot(at.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0 ? "" : fail("mknod");
        case Kind::Socket: {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (at.size() >= sizeof address.sun_path)
                return "socket path too long";
            std::memcpy(address.sun_path, at.c_str(), at.size() + 1);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0)
                return fail("socket");
            const int bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
            ::close(fd);
            return bound == 0 ? "" : fail("bind");
        }
        case Kind::Directory: return ::mkdir(at.c_str(), 0777) == 0 ? "" : fail("mkdir");
        default: return "not a node";
        }
    };
    switch (kind) {
    case Kind::Fifo:
    case Kind::EndlessDevice:
    case Kind::Socket:
    case Kind::Directory: return makeNode(kind, p);
    case Kind::LinkToFifo:
    case Kind::LinkToEndlessDevice:
    case Kind::LinkToSocket:
    case Kind::LinkToDirectory: {
        const Kind node = kind == Kind::LinkToFifo ? Kind::Fifo
            : kind == Kind::LinkToEndlessDevice    ? Kind::EndlessDevice
            : kind == Kind::LinkToSocket           ? Kind::Socket
                                                   : Kind::Directory;
        if (std::string why = makeNode(node, target); !why.empty())
            return why;
        return ::symlink(target.c_str(), p.c_str()) == 0 ? "" : fail("symlink");
    }
    case Kind::DanglingLink:
        return ::symlink(target.c_str(), p.c_str()) == 0 ? "" : fail("symlink");
    }
    return "unknown kind";
}

/// A regular file of the given size whose bytes after head are a hole: huge
/// on paper, nothing on the disk. "" when done, else why not.
inline std::string makeSparse(const QString &path, const QByteArray &head, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size())
        return "cannot write " + path.toStdString();
    file.close();
    return ::truncate(QFile::encodeName(path).constData(), off_t(size)) == 0
        ? ""
        : std::string("truncate: ") + std::strerror(errno);
}

} // namespace odd_files
