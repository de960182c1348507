// Reading the game's files: only regular files, never more than allowed, and
// never a wait on a pipe or a device put in their place.

#include "tests/OddFiles.h"
#include "tests/TestSupport.h"

#include "base/RegularFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using odd_files::Kind;
using tk::ReadRefusal;
using tk::ReadRegularFile;

constexpr qint64 kLimit = 64 * 1024;

/// The bytes this process has read through read() and its kin so far, as the
/// kernel counts them ("rchar" of /proc/self/io); -1 when it cannot be read.
qint64 bytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    qint64 value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return -1;
}

class RegularFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A read that waits on a pipe would hang the run: the alarm ends it.
        ::alarm(30);
    }
    void TearDown() override { ::alarm(0); }

    QString path(const char *name = "file") const { return dir.filePath(QString::fromUtf8(name)); }

    void write(const QByteArray &bytes, const char *name = "file") const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QTemporaryDir dir;
};

TEST_F(RegularFile, ReadsAWholeFileDirectlyOrThroughALink)
{
    QByteArray bytes(kLimit, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 256);
    write(bytes);
    ASSERT_EQ(::symlink("file", QFile::encodeName(path("link")).constData()), 0);

    for (const char *name : {"file", "link"}) {
        const tk::ReadResult result = ReadRegularFile(path(name), kLimit);
        ASSERT_TRUE(result.bytes.has_value()) << name;
        EXPECT_EQ(*result.bytes, bytes) << name;
    }
}

TEST_F(RegularFile, AnEmptyFileIsReadAsNoBytes)
{
    write({});
    const tk::ReadResult result = ReadRegularFile(path(), kLimit);
    ASSERT_TRUE(result.bytes.has_value());
    EXPECT_TRUE(result.bytes->isEmpty());
}

TEST_F(RegularFile, AFileOneByteOverTheLimitIsRefused)
{
    write(QByteArray(kLimit + 1, 'x'));
    const tk::ReadResult result = ReadRegularFile(path(), kLimit);
    EXPECT_FALSE(result.bytes.has_value());
    EXPECT_EQ(result.refusal, ReadRefusal::TooLarge);
}

TEST_F(RegularFile, AHugeFileIsRefusedWithoutBeingRead)
{
    // Sixteen gigabytes of hole: reading any real part of it would take long
    // and fill the memory; the size alone refuses it.
    ASSERT_EQ(odd_files::makeSparse(path(), "BM", qint64(16) << 30), "");
    const qint64 before = bytesReadSoFar();
    ASSERT_GE(before, 0) << "the kernel's count of bytes read is not available";
    const tk::ReadResult result = ReadRegularFile(path(), kLimit);
    const qint64 read = bytesReadSoFar() - before;
    EXPECT_FALSE(result.bytes.has_value());
    EXPECT_EQ(result.refusal, ReadRefusal::TooLarge);
    // Reading /proc/self/io itself counts a few hundred bytes; the file's
    // limit is far above that.
    EXPECT_LT(read, kLimit) << "read " << read << " bytes of a file refused for its size";
}

TEST_F(RegularFile, AMissingFileCannotBeOpened)
{
    const tk::ReadResult result = ReadRegularFile(path("absent"), kLimit);
    EXPECT_FALSE(result.bytes.has_value());
    EXPECT_EQ(result.refusal, ReadRefusal::CannotOpen);
}

class OddFile : public RegularFile, public ::testing::WithParamInterface<Kind> { };

TEST_P(OddFile, IsRefusedAtOnce)
{
    ASSERT_EQ(odd_files::make(GetParam(), path()), "");
    const tk::ReadResult result = ReadRegularFile(path(), kLimit);
    EXPECT_FALSE(result.bytes.has_value());
    EXPECT_EQ(result.refusal,
              GetParam() == Kind::DanglingLink ? ReadRefusal::CannotOpen : ReadRefusal::NotRegular);
}

INSTANTIATE_TEST_SUITE_P(Kinds, OddFile, ::testing::ValuesIn(odd_files::kAnyUsersKinds),
                         [](const auto &info) { return std::string(odd_files::name(info.param)); });
INSTANTIATE_TEST_SUITE_P(DevicesAsRoot, OddFile, ::testing::ValuesIn(odd_files::kRootsKinds),
                         [](const auto &info) { return std::string(odd_files::name(info.param)); });

} // namespace
