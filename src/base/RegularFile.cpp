#include "base/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tk {

namespace {

ReadResult refused(ReadRefusal why)
{
    return ReadResult{std::nullopt, why, {}};
}

} // namespace

Descriptor::~Descriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

ReadResult ReadRegularFile(const QString &fileName, qint64 maxBytes)
{
    const QByteArray path = QFile::encodeName(fileName);

    // A first look by name spares devices the side effects of being opened.
    struct stat info { };
    if (::stat(path.constData(), &info) != 0)
        return refused(ReadRefusal::CannotOpen);
    if (!S_ISREG(info.st_mode))
        return refused(ReadRefusal::NotRegular);

    // The name may have been given to something else since: the descriptor
    // is opened without waiting for a writer and checked again.
    int fd = -1;
    do {
        fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return refused(ReadRefusal::CannotOpen);
    const Descriptor file(fd);
    return ReadRegularFile(file.get(), maxBytes);
}

ReadResult ReadRegularFile(int fd, qint64 maxBytes)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return refused(ReadRefusal::CannotOpen);
    if (!S_ISREG(info.st_mode))
        return refused(ReadRefusal::NotRegular);
    if (info.st_size > maxBytes)
        return refused(ReadRefusal::TooLarge);

    // One byte more than allowed is asked for, so a file that grew meanwhile
    // is noticed without reading all it grew by.
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() > maxBytes)
                return refused(ReadRefusal::TooLarge);
            bytes.resize(qsizetype(std::min<qint64>(maxBytes + 1, qint64(bytes.size()) + 4096)));
        }
        const ssize_t n = ::pread(fd, bytes.data() + got, std::size_t(bytes.size() - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refused(ReadRefusal::CannotOpen);
        if (n == 0)
            break;
        got += n;
    }
    if (got > maxBytes)
        return refused(ReadRefusal::TooLarge);
    bytes.truncate(got);
    return ReadResult{std::move(bytes), ReadRefusal::CannotOpen,
                      FileId{quint64(info.st_dev), quint64(info.st_ino)}};
}

} // namespace tk
