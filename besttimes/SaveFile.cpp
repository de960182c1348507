// Saving the best-time file. The play folder may hold the player's own copies
// and notes, links into other folders, and may be another user's to change
// while the game saves: every decision is made on the object opened, never on
// a name looked at earlier, and nothing is removed or replaced but the table's
// own file and the temporary files this program made.

#include "besttimes/BestTimes.h"

#include "toolkit/Errors.h"

#include <QFile>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace besttimes {

namespace {

/// A file descriptor, closed with its owner.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) { }
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

[[noreturn]] void raiseCannotCreate(const QString &fileName)
{
    throw EFCreateError(QStringLiteral("ファイル %1 を作成できません").arg(fileName));
}

[[noreturn]] void raiseWriteError()
{
    throw EWriteError(QStringLiteral("ストリームへの書き込みエラー"));
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// The mark of this program's temporary files: hidden, named after the table's
/// file and the program, as no player names a copy.
QByteArray temporaryPrefix(const QByteArray &name)
{
    return '.' + name + ".poterin-";
}
constexpr int kTemporaryEnd = 6;

/// Whether a name in the folder is one of this program's temporary files of
/// the table's file.
bool isTemporaryName(const QByteArray &entry, const QByteArray &name)
{
    const QByteArray prefix = temporaryPrefix(name);
    if (!entry.startsWith(prefix) || entry.size() != prefix.size() + kTemporaryEnd)
        return false;
    for (qsizetype i = prefix.size(); i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

/// Where the table's real file lies: its folder, opened, and its name there.
/// A link under the file's name is followed once, here; from then on only the
/// folder's descriptor and the name in it are used.
struct Place {
    Fd folder;
    QByteArray name;
};

Place placeOf(const QString &fileName)
{
    QByteArray path = QFile::encodeName(fileName);
    struct stat named { };
    if (::lstat(path.constData(), &named) == 0 && S_ISLNK(named.st_mode)) {
        char *real = ::realpath(path.constData(), nullptr);
        if (real == nullptr)
            raiseCannotCreate(fileName); // a link to nothing, or a loop
        path = real;
        std::free(real);
    }
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? "/" : path.left(slash);
    Place place{Fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                path.mid(slash + 1)};
    if (!place.folder.valid() || place.name.isEmpty())
        raiseCannotCreate(fileName);
    return place;
}

/// Writes the bytes to the descriptor from its start, then cuts the file to
/// their length and waits until they are on the disk.
bool writeWhole(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
}

/// A new temporary file of this program in the folder, readable and writable
/// by this user alone until it is given the table's permissions; sets its name.
Fd makeTemporary(const Place &place, QByteArray &temporary)
{
    static constexpr char kDrawn[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryPrefix(place.name);
        for (int i = 0; i < kTemporaryEnd; ++i)
            temporary += kDrawn[QRandomGenerator::global()->bounded(int(sizeof kDrawn - 1))];
        Fd fd(::openat(place.folder.get(), temporary.constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.valid() || errno != EEXIST)
            return fd;
    }
    return Fd();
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
                                 const QByteArray &bytes, const QString &fileName)
{
    QByteArray temporary;
    const Fd fd = makeTemporary(place, temporary);
    if (!fd.valid())
        return Replaced::Refused;
    struct stat made { };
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
/// half table under it.
void createFile(const Place &place, const QByteArray &bytes, const QString &fileName)
{
    QByteArray temporary;
    const Fd fd = makeTemporary(place, temporary);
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
        return;
    const int error = errno;
    removeTemporary(place, temporary, made);
    if (error == EEXIST)
        raiseCannotCreate(fileName); // made meanwhile by someone else: not ours to replace
    if (error != EINVAL && error != ENOSYS)
        raiseWriteError();
    // A file system that cannot rename without replacing: made directly.
    const Fd direct(::openat(folder, place.name.constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!direct.valid())
        raiseCannotCreate(fileName);
    if (!writeWhole(direct.get(), bytes))
        raiseWriteError();
}

/// Removes the temporary files that saves of this user, killed halfway, left
/// in the folder: this program's names only, regular files with no other name.
void removeLeftTemporaries(const Place &place)
{
    const int copy = ::fcntl(place.folder.get(), F_DUPFD_CLOEXEC, 0);
    DIR *folder = copy < 0 ? nullptr : ::fdopendir(copy);
    if (folder == nullptr) {
        if (copy >= 0)
            ::close(copy);
        return;
    }
    while (const dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (!isTemporaryName(name, place.name))
            continue;
        struct stat info { };
        if (::fstatat(place.folder.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1)
            ::unlinkat(place.folder.get(), entry->d_name, 0);
    }
    ::closedir(folder);
}

} // namespace

void SaveBestTimes(const Table &table, LineStore &store, const QString &fileName)
{
    const QByteArray bytes = SaveBestTimesToBytes(table, store);
    // What the load could not read stays as it is: a table with the player's
    // notes over the size limit, a file without read permission, a pipe.
    if (store.found == Found::Unreadable)
        raiseCannotCreate(fileName);
    // A file the next start would refuse to read is not written.
    if (bytes.size() > kMaxFileBytes)
        raiseWriteError();

    const Place place = placeOf(fileName);
    const Fd probe(
        ::openat(place.folder.get(), place.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!probe.valid()) {
        if (errno != ENOENT)
            raiseCannotCreate(fileName);
        createFile(place, bytes, fileName);
        store.found = Found::File;
        removeLeftTemporaries(place);
        return;
    }

    // Only the file that was read, or made by a save, is replaced: a file that
    // turned up under the name since the start is someone else's.
    struct stat old { };
    if (store.found != Found::File || ::fstat(probe.get(), &old) != 0 || !S_ISREG(old.st_mode))
        raiseCannotCreate(fileName);
    // The write bits decide, not access(): root may write anything, and a
    // player's read-only table must stay as it is.
    constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
    if (!(old.st_mode & kWriteBits))
        raiseCannotCreate(fileName);
    // Opened for writing only now that it is known to be a regular file (a
    // device is never opened), and only if it is still that file.
    const Fd writable(::openat(place.folder.get(), place.name.constData(),
                               O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened { };
    if (!writable.valid() || ::fstat(writable.get(), &opened) != 0 || !sameFile(opened, old))
        raiseCannotCreate(fileName);

    // Another user who may change the folder could swap names while a save
    // renames: there the table is written through the descriptor checked.
    struct stat folder { };
    const bool folderIsOurs = ::fstat(place.folder.get(), &folder) == 0 &&
        folder.st_uid == ::geteuid() && !(folder.st_mode & (S_IWGRP | S_IWOTH));
    if (!folderIsOurs ||
        replaceThroughTemporary(place, old, bytes, fileName) == Replaced::Refused) {
        // The new bytes go over the old ones, and only then is the file cut
        // to their length: a kill leaves the old table, or the new one ahead
        // of the old one's tail, never an empty file.
        if (!writeWhole(writable.get(), bytes))
            raiseWriteError();
    }
    store.found = Found::File;
    removeLeftTemporaries(place);
}

} // namespace besttimes
