// Reading and saving the best-time file: the system calls of the table's file,
// beside the functions on its bytes (BestTimes.cpp). The play folder may hold
// the player's own copies and notes, links into other folders, and may be
// another user's to change while the game saves: every decision is made on the
// object opened, never on a name looked at earlier, and nothing is removed or
// replaced but the table's own file and the temporary file the save itself
// made. Two copies of the game playing in one folder take turns to save, each
// entering its finish into the table as the file holds it then, so neither
// loses the other's time.

#include "besttimes/BestTimeFile.h"

#include "base/Errors.h"
#include "base/RegularFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtDebug>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace besttimes {

namespace {

/// The file's bytes. Only a regular file is read, opened without waiting, so a
/// pipe or a device under the name gives the open error at once.
tk::ReadResult readAll(const QString &fileName)
{
    tk::ReadResult file = tk::ReadRegularFile(fileName, kMaxFileBytes);
    if (!file.bytes)
        throw EFOpenError(cannotOpenFile(fileName));
    return file;
}

[[noreturn]] void raiseCannotCreate(const QString &fileName)
{
    throw EFCreateError(QStringLiteral("ファイル %1 を作成できません").arg(fileName));
}

[[noreturn]] void raiseWriteError()
{
    throw EWriteError(QStringLiteral("ストリームへの書き込みエラー"));
}

/// The table would make the file bigger than the next start reads.
[[noreturn]] void raiseTooLarge(const QString &fileName)
{
    throw EWriteError(
        QStringLiteral("ストリームへの書き込みエラー.\n"
                       "ファイル %1 が %2 MiB を超えるため、表を保存できません。"
                       "表の下のメモを短くすると保存できます")
            .arg(fileName)
            .arg(kMaxFileBytes / (1024 * 1024)));
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

tk::FileId idOf(const struct stat &info)
{
    return tk::FileId{quint64(info.st_dev), quint64(info.st_ino)};
}

/// The mark of this program's temporary files: hidden, named after the table's
/// file and the program, as no player names a copy.
QByteArray temporaryPrefix(const QByteArray &name)
{
    return '.' + name + ".poterin-";
}
constexpr int kTemporaryEnd = 6;

/// Copies of the game saving into one folder take turns: each holds a lock on
/// the folder from reading the file again to having written it, a few
/// milliseconds. A lock on the folder, not the file, since a save replaces
/// the file; nothing is made for it, and the lock ends with its process. A
/// holder stuck for longer (on a file system that hangs, or anyone who may
/// read the folder holding it on purpose) is waited for only so long; the save
/// then goes on without it, as saves did before they took turns.
class FolderLock {
public:
    explicit FolderLock(int folder) : folder_(folder)
    {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (::flock(folder, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) {
                qWarning("besttime: saving without the folder's lock (%s)",
                         errno == EWOULDBLOCK ? "another save holds it" : std::strerror(errno));
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        locked_ = true;
    }
    ~FolderLock()
    {
        if (locked_)
            ::flock(folder_, LOCK_UN);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    static constexpr std::chrono::milliseconds kPatience{1000};
    int folder_;
    bool locked_ = false;
};

/// Whether only this user (and root) may change the names in the folder.
bool isOursAlone(int folder)
{
    struct stat info { };
    return ::fstat(folder, &info) == 0 && info.st_uid == ::geteuid() &&
        !(info.st_mode & (S_IWGRP | S_IWOTH));
}

/// The folder part of a path, "." when it has none.
QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

/// Where the table's real file lies: its folder, opened, and its name there.
/// A link under the file's name is followed once, here; from then on only the
/// folder's descriptor and the name in it are used.
struct Place {
    tk::Descriptor folder;
    QByteArray name;
    /// Whether no one but this user can have changed what the name leads to:
    /// the folder of the name as given and, past a link, the real file's
    /// folder are both this user's alone.
    bool oursAlone = false;
};

Place placeOf(const QString &fileName)
{
    QByteArray path = QFile::encodeName(fileName);
    bool linked = false;
    struct stat named { };
    if (::lstat(path.constData(), &named) == 0 && S_ISLNK(named.st_mode)) {
        char *real = ::realpath(path.constData(), nullptr);
        if (real == nullptr)
            raiseCannotCreate(fileName); // a link to nothing, or a loop
        const tk::Descriptor given(
            ::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        linked = !given.valid() || !isOursAlone(given.get());
        path = real;
        std::free(real);
    }
    const qsizetype slash = path.lastIndexOf('/');
    Place place{
        tk::Descriptor(::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        path.mid(slash + 1)};
    if (!place.folder.valid() || place.name.isEmpty())
        raiseCannotCreate(fileName);
    place.oursAlone = !linked && isOursAlone(place.folder.get());
    return place;
}

/// Writes the bytes to the descriptor from its start, then cuts the file to
/// their length and waits until they are on the disk. Where the file is longer
/// than the bytes, zeros go over the rest of it in the same write: a kill
/// before the cut then leaves the new table followed by zeros, which the next
/// load drops, never the new table followed by the old one's last lines.
bool writeWhole(int fd, QByteArray bytes)
{
    const qsizetype length = bytes.size();
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return false;
    if (info.st_size > length)
        bytes.append(QByteArray(qsizetype(info.st_size) - length, '\0'));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return ::ftruncate(fd, off_t(length)) == 0 && ::fsync(fd) == 0;
}

/// A new temporary file of this program in the folder, readable and writable
/// by this user alone until it is given the table's permissions; sets its name.
tk::Descriptor makeTemporary(const Place &place, QByteArray &temporary)
{
    static constexpr char kDrawn[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryPrefix(place.name);
        for (int i = 0; i < kTemporaryEnd; ++i)
            temporary += kDrawn[QRandomGenerator::global()->bounded(int(sizeof kDrawn - 1))];
        tk::Descriptor fd(::openat(place.folder.get(), temporary.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.valid() || errno != EEXIST)
            return fd;
    }
    return tk::Descriptor();
}

/// Removes a temporary file of this program, if the name still holds it.
void removeTemporary(const Place &place, const QByteArray &temporary, const struct stat &made)
{
    struct stat now { };
    if (::fstatat(place.folder.get(), temporary.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(now, made))
        ::unlinkat(place.folder.get(), temporary.constData(), 0);
}

/// How a replacement through a temporary file ended.
enum class Replaced { Done, Refused };

/// Writes the bytes into a temporary file with the old file's owner and
/// permissions and swaps it in for the old one, which must still be the file
/// checked. Refused where the folder takes no new file, the owner cannot be
/// kept or the folder refuses the swap (a sticky folder, another user's
/// file): the caller then writes in place. A failed write raises EWriteError
/// with the old file kept.
Replaced replaceThroughTemporary(const Place &place, const struct stat &old,
                                 const QByteArray &bytes, const QString &fileName,
                                 struct stat &made)
{
    QByteArray temporary;
    const tk::Descriptor fd = makeTemporary(place, temporary);
    if (!fd.valid())
        return Replaced::Refused;
    ::fstat(fd.get(), &made);
    // The table stays its owner's, also when root saved it. Where the owner
    // cannot be kept, the table is written in place instead.
    const bool owned = old.st_uid == ::geteuid() && old.st_gid == ::getegid();
    if ((!owned && ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) ||
        ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
        removeTemporary(place, temporary, made);
        return Replaced::Refused;
    }
    if (!writeWhole(fd.get(), bytes)) {
        removeTemporary(place, temporary, made);
        raiseWriteError();
    }

    const int folder = place.folder.get();
    // Swapped, not renamed over: what comes out is looked at, and goes back
    // unless it is the file that was checked.
    if (::renameat2(folder, temporary.constData(), folder, place.name.constData(),
                    RENAME_EXCHANGE) == 0) {
        struct stat out { };
        if (::fstatat(folder, temporary.constData(), &out, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(out, old)) {
            ::unlinkat(folder, temporary.constData(), 0);
            return Replaced::Done;
        }
        // Whatever came out goes back; the temporary is removed only if it is
        // this save's own file, never what someone else put there.
        ::renameat2(folder, temporary.constData(), folder, place.name.constData(), RENAME_EXCHANGE);
        removeTemporary(place, temporary, made);
        raiseCannotCreate(fileName);
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system that cannot swap: the name is looked at once more
        // right before the rename.
        struct stat now { };
        if (::fstatat(folder, place.name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameFile(now, old)) {
            removeTemporary(place, temporary, made);
            raiseCannotCreate(fileName);
        }
        if (::renameat(folder, temporary.constData(), folder, place.name.constData()) == 0)
            return Replaced::Done;
        error = errno;
    }
    removeTemporary(place, temporary, made);
    if (error == EPERM || error == EACCES)
        return Replaced::Refused;
    raiseWriteError();
}

/// Makes the missing file: written whole under a temporary name first, then
/// given the file's name only if that is still free, so a kill never leaves a
/// half table under it. Returns the file made.
tk::FileId createFile(const Place &place, const QByteArray &bytes, const QString &fileName)
{
    QByteArray temporary;
    const tk::Descriptor fd = makeTemporary(place, temporary);
    if (!fd.valid())
        raiseCannotCreate(fileName);
    struct stat made { };
    ::fstat(fd.get(), &made);
    // The permissions a new file gets from the player's umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd.get(), 0666 & ~mask) != 0 || !writeWhole(fd.get(), bytes)) {
        removeTemporary(place, temporary, made);
        raiseWriteError();
    }
    const int folder = place.folder.get();
    if (::renameat2(folder, temporary.constData(), folder, place.name.constData(),
                    RENAME_NOREPLACE) == 0)
        return idOf(made);
    const int error = errno;
    removeTemporary(place, temporary, made);
    if (error == EEXIST)
        raiseCannotCreate(fileName); // made meanwhile by someone else: not ours to replace
    if (error != EINVAL && error != ENOSYS)
        raiseWriteError();
    // A file system that cannot rename without replacing: made directly.
    const tk::Descriptor direct(::openat(folder, place.name.constData(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                         0666));
    if (!direct.valid() || ::fstat(direct.get(), &made) != 0)
        raiseCannotCreate(fileName);
    if (!writeWhole(direct.get(), bytes))
        raiseWriteError();
    return idOf(made);
}

} // namespace

LineStore LoadLines(const QString &fileName)
{
    return SplitLines(*readAll(fileName).bytes);
}

void LoadBestTimes(Table &table, LineStore &store, const QString &fileName)
{
    // Read first: a file that cannot be read changes nothing but what the
    // store tells of it, so that no save replaces it.
    tk::ReadResult file;
    try {
        file = readAll(fileName);
    } catch (const EFOpenError &) {
        struct stat named { };
        const bool nothing =
            ::lstat(QFile::encodeName(fileName).constData(), &named) != 0 && errno == ENOENT;
        store.found = nothing ? Found::Nothing : Found::Unreadable;
        throw;
    }
    LoadBestTimesFromBytes(table, store, *file.bytes);
    store.found = Found::File;
    store.file = file.file;
    store.saved = std::move(*file.bytes);
}

void SaveBestTimes(Table &table, LineStore &store, const QString &fileName,
                   const std::function<void(Table &)> &reenter)
{
    // What the load could not read stays as it is: a table with the player's
    // notes over the size limit, a file without read permission, a pipe.
    if (store.found == Found::Unreadable)
        raiseCannotCreate(fileName);

    const Place place = placeOf(fileName);
    const FolderLock turn(place.folder.get());

    const tk::Descriptor probe(
        ::openat(place.folder.get(), place.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!probe.valid()) {
        if (errno != ENOENT)
            raiseCannotCreate(fileName);
        const QByteArray bytes = SaveBestTimesToBytes(table, store);
        // A file the next start would refuse to read is not written.
        if (bytes.size() > kMaxFileBytes)
            raiseTooLarge(fileName);
        store.file = createFile(place, bytes, fileName);
        store.found = Found::File;
        store.saved = bytes;
        return;
    }

    struct stat old { };
    if (::fstat(probe.get(), &old) != 0 || !S_ISREG(old.st_mode))
        raiseCannotCreate(fileName);
    // Where only this user may change names, nothing but this user's own hand
    // (another copy of the game, say) or root's can have put a file under the
    // name. Where others may, only the very file this program read or made is
    // replaced.
    const bool known = store.found == Found::File && idOf(old) == store.file;
    if (!known && !place.oursAlone)
        raiseCannotCreate(fileName); // someone else's file under the name since the load
    // The write bits decide, not access(): root may write anything, and a
    // player's read-only table must stay as it is.
    constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
    if (!(old.st_mode & kWriteBits))
        raiseCannotCreate(fileName);
    // Opened only now that it is known to be a regular file (a device is
    // never opened), and only if it is still that file.
    const tk::Descriptor opened(::openat(place.folder.get(), place.name.constData(),
                                         O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat now { };
    if (!opened.valid() || ::fstat(opened.get(), &now) != 0 || !sameFile(now, old))
        raiseCannotCreate(fileName);

    // Another copy of the game may have saved since this one read the file:
    // the finish is entered into the table the file holds now.
    tk::ReadResult current = tk::ReadRegularFile(opened.get(), kMaxFileBytes);
    if (!current.bytes)
        raiseCannotCreate(fileName);
    if (!known || *current.bytes != store.saved) {
        LoadBestTimesFromBytes(table, store, *current.bytes);
        store.found = Found::File;
        store.file = idOf(old);
        store.saved = *current.bytes;
        if (reenter)
            reenter(table);
    }

    const QByteArray bytes = SaveBestTimesToBytes(table, store);
    if (bytes.size() > kMaxFileBytes)
        raiseTooLarge(fileName);
    // Another user who may change the folder could swap names while a save
    // renames: there the table is written through the descriptor checked.
    struct stat made { };
    if (isOursAlone(place.folder.get()) &&
        replaceThroughTemporary(place, old, bytes, fileName, made) == Replaced::Done) {
        store.file = idOf(made);
    } else {
        // The new bytes go over the old ones, and only then is the file cut
        // to their length: a kill leaves the old table, or the new one ahead
        // of zeros, never an empty file.
        if (!writeWhole(opened.get(), bytes))
            raiseWriteError();
        store.file = idOf(old);
    }
    store.found = Found::File;
    store.saved = bytes;
}

} // namespace besttimes
