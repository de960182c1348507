// Reading the game's own files from the play folder, where anything may lie
// under their names: a pipe that never ends, a device, a link to a huge file.
// Only a regular file is read, never more than its kind can sensibly hold, and
// nothing here ever waits on a writer.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace tk {

/// A file descriptor, closed with its owner; -1 when there is none.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) { }
    ~Descriptor();
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor(Descriptor &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

/// Why a file was not read.
enum class ReadRefusal {
    CannotOpen, // missing, no permission, a dangling link, a read error
    NotRegular, // a pipe, device, socket or folder, directly or through links
    TooLarge, // more bytes than the caller allows
};

/// Which file was read: its device and inode.
struct FileId {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileId &) const = default;
};

struct ReadResult {
    std::optional<QByteArray> bytes; // the whole file, or nothing when refused
    ReadRefusal refusal = ReadRefusal::CannotOpen; // why, when refused
    FileId file; // the file read, when it was
};

/// Reads a whole regular file (following links) of at most maxBytes bytes.
/// The file's type and size are checked before a byte is read, and it is
/// opened without blocking, so a pipe or a device put in its place is refused
/// at once and a huge file costs no more than a small one. A file that grows
/// past maxBytes while being read is refused as too large.
ReadResult ReadRegularFile(const QString &fileName, qint64 maxBytes);

/// Reads the whole regular file open for reading at the descriptor, from its
/// start, by the same rules.
ReadResult ReadRegularFile(int fd, qint64 maxBytes);

} // namespace tk
