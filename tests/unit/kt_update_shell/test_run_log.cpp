/*
 * Drives the run log through its public calls and checks the GBK day files it leaves under a
 * temporary folder. post() hands a message over without waiting, flush() makes queued messages
 * readable on disk, and log_add() is expected on disk as soon as it returns. The fixture gives the
 * logger a clock the test can move, so time stamps and file names are exact. A test that posts
 * therefore sets the time first, then posts, flushes and reads the file back.
 */
#include "common/gbk.h"
#include "kt_update/engine/run_log.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Shared set-up: a logger writing below a temporary folder, with its clock stopped at 09:05:03 on
// 15 March 2024. The logger is the last member and so is destroyed first, while the mutex and time
// captured by its clock still exist.
class RunLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The logger gets the parent folder and adds "/log" itself, which is why day_file() puts
        // that part in.
        log.set_log_path(dir.path());
        set_time(QDateTime(QDate(2024, 3, 15), QTime(9, 5, 3)));
    }
    void set_time(const QDateTime& when)
    {
        // Posting threads may call the clock while a test moves the time, so both sides take
        // clockLock around the shared value.
        std::lock_guard lock(clockLock);
        now = when;
        log.set_clock([this] {
            std::lock_guard lock(clockLock);
            return now;
        });
    }
    QString day_file(const QDate& day) const
    {
        return dir.path() + QStringLiteral("/log/") + day.toString(QStringLiteral("yyyyMMdd"))
            + QStringLiteral(".log");
    }
    QByteArray bytes(const QDate& day) const
    {
        // A file that cannot be opened reads as empty, so a missing day file and an empty one look
        // the same to callers.
        QFile file(day_file(day));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList lines(const QDate& day) const
    {
        QString text = from_gbk(bytes(day));
        // The last line also ends in CR LF, and splitting with it in place would add an empty
        // element. "a\r\nb\r\n" becomes "a\r\nb" and gives two lines.
        if (text.endsWith(QStringLiteral("\r\n")))
            text.chop(2);
        return text.isEmpty() ? QStringList() : text.split(QStringLiteral("\r\n"));
    }
    QTemporaryDir dir;
    std::mutex clockLock;
    QDateTime now;
    trun_loginfo log;
};
} // namespace

TEST_F(RunLog, TwoQuickMessagesBothLandInOrder)
{
    log.post(QStringLiteral(">>>开始升级准备..."));
    log.post(QStringLiteral(">>>下载校验成功..."));
    log.flush();
    const QDate day(2024, 3, 15);
    EXPECT_EQ(lines(day),
        QStringList({ QStringLiteral("09:05:03 >>>开始升级准备..."),
            QStringLiteral("09:05:03 >>>下载校验成功...") }));
    // GBK, CR LF after every line, no byte-order mark
    EXPECT_EQ(
        bytes(day), to_gbk(QStringLiteral("09:05:03 >>>开始升级准备...\r\n09:05:03 >>>下载校验成功...\r\n")));
}

// A reply from the server that holds line breaks must not forge lines of its own.
TEST_F(RunLog, ControlCharactersFromOutsideAreEscaped)
{
    // The text holds a CR LF followed by what looks like a stamped line, then an escape character.
    // Written out raw it would give two lines in the file; escaped it stays one, with visible
    // backslash sequences.
    log.post(QStringLiteral("检查结果：ok\r\n09:05:04 >>>升级成功\x1b[0m"));
    log.flush();
    // No flush follows, because log_add() has to have written its line by the time it returns.
    log.log_add(QStringLiteral("回复：a\tb\nc"));
    EXPECT_EQ(lines(QDate(2024, 3, 15)),
        QStringList({ QStringLiteral("09:05:03 检查结果：ok\\r\\n09:05:04 >>>升级成功\\x1b[0m"),
            QStringLiteral("09:05:03 回复：a\\tb\\nc") }));
}

TEST_F(RunLog, FirstMessageCreatesTheFolderAndKeepsOtherWritersLines)
{
    // Setting the path and the clock must not create the folder; the first message does.
    EXPECT_FALSE(QDir(dir.path() + QStringLiteral("/log")).exists());
    log.log_add(QStringLiteral(">>>one"));
    EXPECT_EQ(lines(QDate(2024, 3, 15)).size(), 1);
    {
        // The inner scope closes the file, so the foreign line is on disk before the logger writes
        // again. It must survive between the logger's own two lines, in file order and not sorted
        // by time.
        QFile file(day_file(QDate(2024, 3, 15)));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("09:05:04 >>>from elsewhere\r\n");
    }
    log.post(QStringLiteral(">>>two"));
    log.flush();
    EXPECT_EQ(lines(QDate(2024, 3, 15)),
        QStringList({ QStringLiteral("09:05:03 >>>one"), QStringLiteral("09:05:04 >>>from elsewhere"),
            QStringLiteral("09:05:03 >>>two") }));
}

TEST_F(RunLog, MidnightMovesToTheNextDaysFile)
{
    // Nothing is flushed between the two posts, so the first message may still be queued when the
    // clock moves on. It must still land in the old day's file with the old time, so the stamp has
    // to be taken when the message is posted.
    set_time(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)));
    log.post(QStringLiteral(">>>before"));
    set_time(QDateTime(QDate(2025, 1, 1), QTime(0, 0, 1)));
    log.post(QStringLiteral(">>>after"));
    log.flush();
    EXPECT_EQ(lines(QDate(2024, 12, 31)), QStringList({ QStringLiteral("23:59:59 >>>before") }));
    EXPECT_EQ(lines(QDate(2025, 1, 1)), QStringList({ QStringLiteral("00:00:01 >>>after") }));
}

TEST_F(RunLog, PostingNeverWaitsForTheWritersDiskWork)
{
    // A day file that is a pipe holds the writer in its reload until the test feeds it.
    const QDate today = now.date();
    QDir().mkpath(dir.path() + QStringLiteral("/log"));
    // The pipe has to be in place before the first post, since that post makes the writer open the
    // day file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(day_file(today)).constData(), 0600), 0);
    log.post(QStringLiteral(">>>first"));
    // Opening the pipe's other end succeeds only once the writer has opened it to read; the
    // writer then waits for the pipe's end, which comes when the test closes its side.
    const QByteArray fifo = QFile::encodeName(day_file(today));
    int feed = -1;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         feed < 0 && std::chrono::steady_clock::now() < deadline;) {
        // With O_NONBLOCK, opening a pipe for writing fails at once while no reader has it open,
        // so the loop retries every millisecond and gives up after ten seconds instead of hanging.
        feed = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (feed < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(feed, 0) << "the writer never opened the day file";

    // The second post runs on its own thread, so a post that blocks shows up as a time-out here
    // and does not freeze the test.
    auto second = std::async(std::launch::async, [this] { log.post(QStringLiteral(">>>second")); });
    // The result is only stored for now. The pipe must be fed and closed first, or a blocked post
    // and the writer would never finish and second.wait() would hang.
    const bool returned = second.wait_for(std::chrono::seconds(5)) == std::future_status::ready;

    // Nine bytes are seven letters plus CR LF.
    EXPECT_EQ(::write(feed, "earlier\r\n", 9), 9);
    ::close(feed); // lets the writer's reload end
    second.wait();
    log.flush();
    EXPECT_TRUE(returned);
    // The text "earlier" reached the writer only through the pipe, so finding it first in the file
    // shows that reloaded content is kept ahead of the new messages.
    EXPECT_EQ(lines(today), (QStringList { "earlier", "09:05:03 >>>first", "09:05:03 >>>second" }));
}

TEST_F(RunLog, CleanUpDeletesDaysTenToHundred)
{
    const QDate today(2024, 3, 15);
    QDir().mkpath(dir.path() + QStringLiteral("/log"));
    // One empty file per day for ages 0 to 120, which goes past both ends of the range to be
    // deleted.
    for (int age = 0; age <= 120; ++age) {
        QFile file(day_file(today.addDays(-age)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(log.log_max(), 10);
    // Zero leaves the limit at its default of 10. Ages 10 to 100 go, 91 files; ages 0 to 9 and 101
    // to 120 stay.
    log.log_del(0);
    for (int age = 0; age <= 120; ++age)
        EXPECT_EQ(QFile::exists(day_file(today.addDays(-age))), age < 10 || age > 100) << age;

    // A positive value becomes the new limit, so ages 5 to 9 now go as well. Files older than 100
    // days are still left alone.
    log.log_del(5);
    EXPECT_EQ(log.log_max(), 5);
    for (int age = 0; age <= 120; ++age)
        EXPECT_EQ(QFile::exists(day_file(today.addDays(-age))), age < 5 || age > 100) << age;
}

TEST_F(RunLog, NoLineLostFromManyThreads)
{
    constexpr int kThreads = 10;
    constexpr int kEach = 1000;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i)
                log.post(QStringLiteral(">>>t%1 m%2").arg(t).arg(i));
        });
    for (std::thread& writer : writers)
        writer.join();
    log.flush();
    const QStringList got = lines(QDate(2024, 3, 15));
    // The count is asserted before the lines are taken apart: 10 threads with 1000 messages each
    // make 10000 lines.
    ASSERT_EQ(got.size(), kThreads * kEach);
    QSet<QString> unique;
    std::vector<int> next(kThreads, 0);
    for (const QString& line : got) {
        ASSERT_TRUE(line.startsWith(QStringLiteral("09:05:03 >>>t"))) << line.toStdString();
        unique.insert(line);
        // each thread's messages keep their order
        const QStringList parts = line.mid(13).split(QStringLiteral(" m"));
        const int t = parts[0].toInt();
        // Lines of different threads may interleave freely, but within one thread the numbers must
        // run 0, 1, 2 without a gap.
        EXPECT_EQ(parts[1].toInt(), next[t]++);
    }
    EXPECT_EQ(unique.size(), kThreads * kEach);
}

TEST_F(RunLog, DestructionWritesWhatIsStillQueued)
{
    QTemporaryDir other;
    {
        // The inner scope ends without a flush, so the destructor alone has to get the 200 queued
        // lines onto disk before the file is read.
        trun_loginfo shortLived;
        shortLived.set_log_path(other.path());
        shortLived.set_clock([] { return QDateTime(QDate(2024, 3, 15), QTime(12, 0)); });
        for (int i = 0; i < 200; ++i)
            shortLived.post(QStringLiteral(">>>%1").arg(i));
    }
    QFile file(other.path() + QStringLiteral("/log/20240315.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count("\r\n"), 200);
}

TEST(RunLogWithoutFolder, WritesNothingBeforeTheFolderIsSet)
{
    trun_loginfo log;
    EXPECT_TRUE(log.log_path().isEmpty());
    log.post(QStringLiteral(">>>early"));
    log.flush();
    EXPECT_EQ(log.log_del(0), 0);
    // With no folder set, joining the path with "/log/" would point at the root of the file
    // system, so that is where a stray file is looked for.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/log/")
        + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log")));
}
