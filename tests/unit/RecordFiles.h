// What the record file's and the keeper's tests share: games that differ in
// every field, the refusal a call raised, and another process that holds the
// file in a transaction of its own for as long as the test likes.
#pragma once

#include "AsPlayer.h"
#include "tests/TestSupport.h"

#include "record/GameRecord.h"
#include "record/RecordFile.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <ostream>

namespace record {

/// A refusal in a failure message by its name.
inline void PrintTo(Refusal why, std::ostream *os);

/// A game in a failure message by its time, final time and rank.
inline void PrintTo(const GameRecord &game, std::ostream *os)
{
    *os << "{" << game.finishedAt.toString(Qt::ISODateWithMs).toStdString() << ", " << game.finalMs
        << " ms, rank " << game.rank << "}";
}

} // namespace record

namespace record_tests {

/// Game i: its time, counts, splits (adding up to the final time), misses and
/// rank all differ from those of the games around it. Its finish is at a
/// fixed offset from UTC, one of three (east, west by half hours, none).
inline record::GameRecord game(int i)
{
    static const int offsets[] = {9 * 3600, -(3 * 3600 + 1800), 0};
    record::GameRecord g;
    g.finishedAt = QDateTime(QDate(2027, 1, 5).addDays(i / 50),
                             QTime(9, 0).addSecs((i % 50) * 61).addMSecs(i * 7 % 1000),
                             QTimeZone(offsets[i % 3]));
    g.rank = i % 6;
    quint32 total = 0;
    for (int k = 0; k < record::kApples; ++k) {
        g.splitMs[k] = quint32(900 + 37 * k + 11 * i);
        g.misses[k] = (i + k) % 4 == 0 ? (i + k) % 3 + 1 : 0;
        total += g.splitMs[k];
        g.dragsStarted += 1 + g.misses[k];
    }
    g.finalMs = total;
    g.basketDrops = record::kApples;
    return g;
}

inline QList<record::GameRecord> games(int from, int count)
{
    QList<record::GameRecord> list;
    for (int i = from; i < from + count; ++i)
        list.append(game(i));
    return list;
}

/// What a call raised: the refusal and its text, or nothing.
struct Refused {
    std::optional<record::Refusal> why;
    QString message;
    bool operator==(const Refused &) const = default;
};

inline const char *name(record::Refusal why)
{
    using record::Refusal;
    switch (why) {
    case Refusal::NotRegular: return "NotRegular";
    case Refusal::CannotOpen: return "CannotOpen";
    case Refusal::Corrupt: return "Corrupt";
    case Refusal::NewerSchema: return "NewerSchema";
    case Refusal::TooLarge: return "TooLarge";
    case Refusal::ReadOnly: return "ReadOnly";
    case Refusal::Full: return "Full";
    case Refusal::Busy: return "Busy";
    case Refusal::Failed: return "Failed";
    }
    return "?";
}

} // namespace record_tests

inline void record::PrintTo(Refusal why, std::ostream *os)
{
    *os << record_tests::name(why);
}

namespace record_tests {

inline void PrintTo(const Refused &refused, std::ostream *os)
{
    if (!refused.why)
        *os << "nothing refused";
    else
        *os << name(*refused.why) << " \"" << refused.message.toStdString() << '"';
}

inline Refused refusedBy(const std::function<void()> &call)
{
    try {
        call();
    } catch (const record::ERecordError &error) {
        return {error.why(), error.message()};
    }
    return {};
}

/// The same as the player (see AsPlayer.h), from the player's process: the
/// refusal travels as a number before its text.
inline Refused refusedAsPlayer(const std::function<void()> &call)
{
    const testing_support::Raised raised = testing_support::asPlayer([&] {
        try {
            call();
        } catch (const record::ERecordError &error) {
            throw Exception(QString::number(int(error.why())) + QLatin1Char('|') + error.message());
        }
    });
    if (raised == testing_support::Raised{})
        return {};
    const qsizetype bar = raised.message.indexOf(QLatin1Char('|'));
    if (raised.className != QStringLiteral("Exception") || bar < 0)
        return {record::Refusal::Failed, QStringLiteral("unexpected: ") + raised.message};
    return {record::Refusal(raised.message.left(bar).toInt()), raised.message.mid(bar + 1)};
}

/// Runs SQL on a file with SQLite itself, as another program would; "" when
/// done, else SQLite's error.
inline std::string sql(const QString &fileName, const char *statements)
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open(QFile::encodeName(fileName).constData(), &db);
    char *error = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, statements, nullptr, nullptr, &error);
    std::string why = rc == SQLITE_OK ? "" : error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    sqlite3_close(db);
    return why;
}

/// Another process that holds the file in an exclusive transaction, in which
/// no one else may read or write it, until released (or destroyed).
class Holder {
public:
    explicit Holder(const QString &fileName)
    {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            ::alarm(120); // a test that never releases it fails, not hangs
            ::close(ready[0]);
            ::close(release[1]);
            sqlite3 *db = nullptr;
            if (sqlite3_open(QFile::encodeName(fileName).constData(), &db) != SQLITE_OK ||
                sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
                ::_exit(2);
            (void)!::write(ready[1], "h", 1);
            char none;
            (void)!::read(release[0], &none, 1);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char got = 0;
        held_ = child_ > 0 && ::read(ready[0], &got, 1) == 1;
        ::close(ready[0]);
    }
    ~Holder() { release(); }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;

    /// Whether the transaction began, and the process still holds it.
    bool holds() const
    {
        int status = 0;
        return held_ && released_ == false && ::waitpid(child_, &status, WNOHANG) == 0;
    }

    /// Ends the transaction and the process; whether it ended as it should.
    bool release()
    {
        if (child_ <= 0 || released_)
            return false;
        released_ = true;
        ::close(release_);
        int status = 0;
        return ::waitpid(child_, &status, 0) == child_ && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0;
    }

private:
    pid_t child_ = -1;
    int release_ = -1;
    bool held_ = false;
    bool released_ = false;
};

} // namespace record_tests
