// The daily log: switch, file names, rollover by day and size, the xh cases, line format, errors
// and two threads writing at once.
#include "common/gbk.h"
#include "common/ini_file.h"
#include "common/program_folder.h"
#include "quillon/shell/log_file.h"
#include "tests/support/unprivileged.h"
#include "tests/unit/platform/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each line begins with this moment as "2024-03-05 07:08:09 ", 20 bytes with the space; the
// expected sizes and offsets below build on that.
const QDateTime kMorning(QDate(2024, 3, 5), QTime(7, 8, 9));

// Gives each test an empty program folder, a clock that stands still and helpers for the log files
// and the settings. The folder and the clock are set through free functions and reach WriteLog
// from there, so a test needs no log object.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Paths are made by plain concatenation, so the folder has to end in a slash.
        m_folder = m_dir.path() + QLatin1Char('/');
        set_program_folder_override(m_folder);
        setClock(kMorning);
    }
    // The clock set by a test outlasts the fixture unless it is taken away here, and it would then
    // stamp the lines of whatever runs next.
    void TearDown() override { set_log_clock({}); }

    void setClock(const QDateTime& at)
    {
        // Captured by value, because the lambda is called long after this function has returned.
        set_log_clock([at] { return at; });
    }
    IniFile ini() const { return IniFile(m_folder + QStringLiteral("iniSys.ini")); }
    void switchOn()
    {
        ini().writeString(QStringLiteral("logfile"), QStringLiteral("IS"), QStringLiteral("2"));
    }
    QString logPath(const QString& day, int number) const
    {
        // Day 20240305 and number 0 give log/log-20240305_0.txt.
        return m_folder + QStringLiteral("log/log-%1_%2.txt").arg(day).arg(number);
    }
    QByteArray contents(const QString& path) const
    {
        QFile file(path);
        // A missing file reads as empty, so comparing with expected text also fails when the file
        // was not created.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Makes the parent folder when needed and replaces what the file held. ASSERT_TRUE leaves only
    // this function, so the calling test goes on after a failure here.
    void fill(const QString& path, qint64 bytes) const
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
    }
    QString key(const QString& name) const
    {
        return ini().readString(QStringLiteral("logfile"), name, QStringLiteral("<none>"));
    }

    TempHome m_home;
    QTemporaryDir m_dir;
    QString m_folder;
};

TEST_F(LogTest, OffWhenTheSwitchIsMissingOrZero)
{
    WriteLog(QStringLiteral("nothing"));
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("log")));
    // With the switch missing, not even the settings file may appear: asking for the switch must
    // not write a default.
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("iniSys.ini")));

    ini().writeString(QStringLiteral("logfile"), QStringLiteral("IS"), QStringLiteral("0"));
    // The settings are compared byte for byte, so an added xh or date key would be noticed
    // although the log is off.
    const QByteArray before = contents(m_folder + QStringLiteral("iniSys.ini"));
    WriteLog(QStringLiteral("nothing"));
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("log")));
    EXPECT_EQ(contents(m_folder + QStringLiteral("iniSys.ini")), before);
}

TEST_F(LogTest, WritesStampedGbkLinesAndTheKeys)
{
    switchOn();
    WriteLog(QStringLiteral("扫描枪打开成功"));
    WriteLog(QString());
    // The text is GBK, while the stamp is plain ASCII. An empty text still gives a full line: the
    // stamp, its space and the line end.
    EXPECT_EQ(contents(logPath(QStringLiteral("20240305"), 0)),
        QByteArray("2024-03-05 07:08:09 ") + to_gbk(QStringLiteral("扫描枪打开成功"))
            + "\r\n2024-03-05 07:08:09 \r\n");
    EXPECT_EQ(key(QStringLiteral("xh")), QStringLiteral("0"));
    EXPECT_EQ(key(QStringLiteral("date")), QStringLiteral("20240305"));
}

TEST_F(LogTest, FirstNumberFromTheKeys)
{
    struct Case {
        const char* xh;
        const char* date;
        int expected;
    };
    // The stored number counts only together with today's date. Text that is not a number gives 0,
    // and blanks around a number are ignored.
    const Case cases[] = {
        { "3", "20240304", 0 }, // a restart on a later day begins again at 0
        { "3", "20240305", 3 }, // the same day continues in the same file
        { "abc", "20240305", 0 },
        { "", "20240305", 0 },
        { " 2 ", "20240305", 2 },
    };
    switchOn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xh);
        ini().writeString(QStringLiteral("logfile"), QStringLiteral("xh"), QString::fromLatin1(c.xh));
        ini().writeString(QStringLiteral("logfile"), QStringLiteral("date"), QString::fromLatin1(c.date));
        WriteLog(QStringLiteral("line"));
        EXPECT_TRUE(QFileInfo::exists(logPath(QStringLiteral("20240305"), c.expected)));
        EXPECT_EQ(key(QStringLiteral("xh")), QString::number(c.expected));
        EXPECT_EQ(key(QStringLiteral("date")), QStringLiteral("20240305"));
        // Without this, the file 0 left by the first case would satisfy the later cases that also
        // expect number 0.
        QDir(m_folder + QStringLiteral("log")).removeRecursively();
    }
}

TEST_F(LogTest, RollsOverBeyondTheSizeLimit)
{
    switchOn();
    const QString day = QStringLiteral("20240305");
    fill(logPath(day, 0), kLogFileLimit);
    WriteLog(QStringLiteral("a"));
    // The size is checked before writing, and only a file above the limit is given up. The line is
    // 23 bytes: 19 for the stamp, a space, the letter and two for the line end. That puts the file
    // above the limit, so the next line opens number 1.
    EXPECT_EQ(QFileInfo(logPath(day, 0)).size(), kLogFileLimit + 23); // at the limit: still appended
    EXPECT_FALSE(QFileInfo::exists(logPath(day, 1)));

    WriteLog(QStringLiteral("b"));
    EXPECT_EQ(contents(logPath(day, 1)), QByteArray("2024-03-05 07:08:09 b\r\n"));
    EXPECT_EQ(key(QStringLiteral("xh")), QStringLiteral("1"));
}

TEST_F(LogTest, SkipsEveryFullFile)
{
    switchOn();
    const QString day = QStringLiteral("20240305");
    // One byte over the limit is enough to be passed over. The search starts at the stored number
    // 0, goes past 1 and ends at 2, which must then be stored as xh.
    fill(logPath(day, 0), kLogFileLimit + 1);
    fill(logPath(day, 1), kLogFileLimit + 1);
    ini().writeString(QStringLiteral("logfile"), QStringLiteral("xh"), QStringLiteral("0"));
    ini().writeString(QStringLiteral("logfile"), QStringLiteral("date"), day);
    WriteLog(QStringLiteral("c"));
    EXPECT_EQ(contents(logPath(day, 2)), QByteArray("2024-03-05 07:08:09 c\r\n"));
    EXPECT_EQ(key(QStringLiteral("xh")), QStringLiteral("2"));
}

TEST_F(LogTest, MovesToTheNextDayAtMidnight)
{
    switchOn();
    setClock(QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59)));
    WriteLog(QStringLiteral("late"));
    // A full file 1 of the old day must not influence the number used for the new day, which
    // begins at 0.
    fill(logPath(QStringLiteral("20240305"), 1), kLogFileLimit + 1);
    setClock(QDateTime(QDate(2024, 3, 6), QTime(0, 0, 0)));
    WriteLog(QStringLiteral("early"));
    EXPECT_EQ(contents(logPath(QStringLiteral("20240305"), 0)), QByteArray("2024-03-05 23:59:59 late\r\n"));
    EXPECT_EQ(contents(logPath(QStringLiteral("20240306"), 0)), QByteArray("2024-03-06 00:00:00 early\r\n"));
    EXPECT_EQ(key(QStringLiteral("date")), QStringLiteral("20240306"));
}

TEST_F(LogTest, OtherProgramsReadTheOpenFile)
{
    switchOn();
    WriteLog(QStringLiteral("one"));
    // The reader is opened between the two writes and still sees both lines, so each line has
    // reached the file by the time WriteLog returns.
    QFile reader(logPath(QStringLiteral("20240305"), 0));
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    WriteLog(QStringLiteral("two"));
    EXPECT_EQ(reader.readAll(), QByteArray("2024-03-05 07:08:09 one\r\n2024-03-05 07:08:09 two\r\n"));
}

TEST_F(LogTest, AFileDeletedWhileOpenIsCreatedAgain)
{
    switchOn();
    WriteLog(QStringLiteral("one"));
    // Linux allows an open file to be removed, and a handle kept from before would go on writing
    // to a file without a name. The second line must therefore end up in a new file at the same
    // path.
    ASSERT_TRUE(QFile::remove(logPath(QStringLiteral("20240305"), 0)));
    WriteLog(QStringLiteral("two"));
    EXPECT_EQ(contents(logPath(QStringLiteral("20240305"), 0)), QByteArray("2024-03-05 07:08:09 two\r\n"));
}

TEST_F(LogTest, ErrorsReachTheCaller)
{
    switchOn();
    // The folder "log" cannot be made: a file of that name is in the way.
    fill(m_folder + QStringLiteral("log"), 1);
    // A line that cannot be stored is reported by an exception, so callers of WriteLog have to
    // expect one.
    EXPECT_THROW(WriteLog(QStringLiteral("lost")), std::runtime_error);
    QFile::remove(m_folder + QStringLiteral("log"));
}

TEST_F(LogTest, SettingsWriteErrorsReachTheCaller)
{
    switchOn();
    WriteLog(QStringLiteral("kept"));
    const QString settings = m_folder + QStringLiteral("iniSys.ini");
    QFile::setPermissions(settings, QFile::ReadOwner);
    setClock(kMorning.addDays(1)); // the keys change, so the settings must be written
    // Root is not held back by file permissions, so the write has to be tried without those
    // rights. The result comes back as a number: 1 for the expected IniWriteError, 2 for another
    // exception, 0 for none.
    const int outcome = run_unprivileged(m_dir.path(), [] {
        try {
            WriteLog(QStringLiteral("lost"));
        } catch (const IniWriteError&) {
            return 1;
        } catch (...) {
            return 2;
        }
        return 0;
    });
    QFile::setPermissions(settings, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(outcome, 1);
    // The keys are written before the new day's file is created, so a failure there leaves no log
    // file behind.
    EXPECT_FALSE(QFileInfo::exists(logPath(QStringLiteral("20240306"), 0)));
}

TEST_F(LogTest, TwoThreadsLoseSplitAndMixNothing)
{
    switchOn();
    constexpr int kLines = 20000;
    // Long lines, so that the two writers also cross a file boundary together.
    const QString padding(80, QLatin1Char('p'));
    // The padding is captured by reference, which holds because both threads are joined before it
    // goes out of scope.
    const auto writer = [&padding](char name) {
        for (int i = 0; i < kLines; ++i)
            WriteLog(QStringLiteral("%1 %2 %3").arg(QLatin1Char(name)).arg(i).arg(padding));
    };
    std::thread a(writer, 'A');
    std::thread b(writer, 'B');
    a.join();
    b.join();

    QByteArray all;
    // Joins the day's files in number order, stopping at the first gap. The check after the loop
    // makes sure that a rollover really happened while both threads were writing.
    for (int n = 0; QFileInfo::exists(logPath(QStringLiteral("20240305"), n)); ++n)
        all += contents(logPath(QStringLiteral("20240305"), n));
    EXPECT_TRUE(QFileInfo::exists(logPath(QStringLiteral("20240305"), 1)));

    const QList<QByteArray> lines = all.split('\n');
    // Each line ends in a line feed, so splitting leaves one empty piece after the last: 40001
    // pieces for 40000 lines.
    ASSERT_EQ(lines.size(), 2 * kLines + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    int next[2] = { 0, 0 };
    const QByteArray tail = ' ' + padding.toLatin1() + '\r';
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        ASSERT_TRUE(line.startsWith("2024-03-05 07:08:09 ")) << i;
        ASSERT_TRUE(line.endsWith(tail)) << i;
        // Cuts off the 20 bytes of the stamp and the 82 of the tail. A line of 106 bytes leaves
        // four, such as "A 17".
        const QByteArray body = line.mid(20, line.size() - 20 - tail.size());
        const int who = body.at(0) == 'A' ? 0 : 1;
        // Each thread's numbers must come in order without a gap, while the two threads may
        // alternate in any way. A lost or repeated line breaks the count, and a mixed one already
        // fails the checks on its start and end.
        ASSERT_EQ(body, QByteArray(1, who == 0 ? 'A' : 'B') + ' ' + QByteArray::number(next[who])) << i;
        ++next[who];
    }
    EXPECT_EQ(next[0], kLines);
    EXPECT_EQ(next[1], kLines);
}

} // namespace

// A reply or a scan with line breaks stays on its own line, its control characters visible.
TEST_F(LogTest, ControlCharactersFromOutsideAreEscaped)
{
    switchOn();
    // The text holds a line break followed by a forged stamp. Written as it is, the second half
    // would look like a separate entry.
    WriteLog(QStringLiteral("回复：ok\r\n2024-03-05 07:08:09 通讯结束：forged\t\x01\x7f"));
    // The doubled backslashes are characters in the file; only the final \r\n is a real line end.
    // Control characters without a short form appear as \x and two hex digits, and the Chinese
    // text stays as it is.
    EXPECT_EQ(contents(logPath(QStringLiteral("20240305"), 0)),
        to_gbk(QStringLiteral("2024-03-05 07:08:09 回复：ok\\r\\n2024-03-05 07:08:09 通讯结束：forged\\t\\x01\\x7f\r\n")));
}

TEST_F(LogTest, LogAndSettingsArePrivateInAPortableFolder)
{
    // With this umask new files would normally be readable by everybody, so the private modes
    // expected below have to come from the log code. The mask belongs to the whole process and is
    // put back after the last write.
    const mode_t previous = ::umask(022);
    const QString settings = m_folder + QStringLiteral("iniSys.ini");
    fill(settings, 0);
    QFile::setPermissions(settings, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // A log file of an earlier version, readable by everybody.
    fill(logPath(QStringLiteral("20240305"), 0), 0);
    QFile::setPermissions(m_folder + QStringLiteral("log"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(logPath(QStringLiteral("20240305"), 0), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    switchOn();
    WriteLog(QStringLiteral("scan"));
    // The first day covers a file that already exists with wide permissions, the second one that
    // WriteLog creates itself.
    setClock(kMorning.addDays(1));
    WriteLog(QStringLiteral("next day"));
    ::umask(previous);
    const auto mode = [](const QString& path) {
        struct stat info {};
        // A path that cannot be read gives 07777, which equals none of the expected modes, so a
        // missing file fails the check.
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 07777u;
    };
    EXPECT_EQ(mode(settings), 0600u);
    EXPECT_EQ(mode(m_folder + QStringLiteral("log")), 0700u);
    EXPECT_EQ(mode(logPath(QStringLiteral("20240305"), 0)), 0600u);
    EXPECT_EQ(mode(logPath(QStringLiteral("20240306"), 0)), 0600u);
}

// Kept: the last KeepDays days before today; a value below 1 keeps everything.
TEST_F(LogTest, OldDailyLogsGoAtStart)
{
    struct Case {
        const char* keepDays;
        QStringList kept;
    };
    // Two files share the day 20231206, because the day decides and not the number: both stay or
    // both go.
    const QStringList all { QStringLiteral("log-20231205_0.txt"), QStringLiteral("log-20231206_0.txt"),
        QStringLiteral("log-20231206_1.txt"), QStringLiteral("log-20240304_0.txt"), QStringLiteral("log-20240305_0.txt") };
    const QStringList recent { all[1], all[2], all[3], all[4] };
    // With "1" only yesterday and today remain. Text that is not a number falls back to the
    // default of 90, unlike "0", which turns the clean-up off.
    const Case cases[] = {
        { nullptr, recent }, // default 90: 2023-12-06 is 90 days before 2024-03-05
        { "90", recent },
        { "1", { all[3], all[4] } },
        { "0", all },
        { "abc", recent },
    };
    for (const Case& c : cases) {
        QDir(m_folder + QStringLiteral("log")).removeRecursively();
        for (const QString& name : all)
            fill(m_folder + QStringLiteral("log/") + name, 1);
        fill(m_folder + QStringLiteral("log/notes.txt"), 1);
        QFile::remove(m_folder + QStringLiteral("iniSys.ini"));
        if (c.keepDays)
            ini().writeString(QStringLiteral("logfile"), QStringLiteral("KeepDays"), QString::fromLatin1(c.keepDays));
        // The switch IS is not set in this test, so pruning has to work while the log itself is
        // off.
        PruneDailyLogs();
        EXPECT_EQ(QDir(m_folder + QStringLiteral("log")).entryList({ QStringLiteral("log-*.txt") }, QDir::Files, QDir::Name),
            c.kept)
            << (c.keepDays ? c.keepDays : "default");
        // A file in the same folder that is not named like a daily log must survive every setting.
        EXPECT_TRUE(QFile::exists(m_folder + QStringLiteral("log/notes.txt")));
    }
}

TEST_F(LogTest, OldDailyLogsGoAtTheDaysChange)
{
    switchOn();
    // On 1 June two days back is 30 May, so that file stays. On 2 June the oldest day kept is 31
    // May, and the first line of the new day removes it without a restart.
    ini().writeString(QStringLiteral("logfile"), QStringLiteral("KeepDays"), QStringLiteral("2"));
    setClock(QDateTime(QDate(2024, 6, 1), QTime(23, 59, 59)));
    WriteLog(QStringLiteral("late"));
    fill(logPath(QStringLiteral("20240530"), 0), 1);
    WriteLog(QStringLiteral("same day"));
    EXPECT_TRUE(QFile::exists(logPath(QStringLiteral("20240530"), 0)));
    setClock(QDateTime(QDate(2024, 6, 2), QTime(0, 0, 1)));
    WriteLog(QStringLiteral("next day"));
    EXPECT_FALSE(QFile::exists(logPath(QStringLiteral("20240530"), 0)));
    EXPECT_TRUE(QFile::exists(logPath(QStringLiteral("20240601"), 0)));
}

TEST_F(LogTest, AFailureIsKeptUntilALineIsWrittenAgain)
{
    switchOn();
    WriteLog(QStringLiteral("before"));
    // The failure text is empty as long as lines get through. A caller can thus ask later whether
    // the log is broken, even if the exception was swallowed elsewhere.
    EXPECT_TRUE(log_failure().isEmpty());
    // Removing the folder and putting a file in its place makes a log that worked before fail, so
    // this covers a fault that appears while running.
    QDir(m_folder + QStringLiteral("log")).removeRecursively();
    fill(m_folder + QStringLiteral("log"), 1); // the folder cannot come back
    EXPECT_THROW(WriteLog(QStringLiteral("lost")), std::runtime_error);
    EXPECT_FALSE(log_failure().isEmpty());
    QFile::remove(m_folder + QStringLiteral("log"));
    WriteLog(QStringLiteral("after"));
    EXPECT_TRUE(log_failure().isEmpty());
    // Only the last line is there: the first went with the removed folder, and the one that failed
    // is not written later.
    EXPECT_EQ(contents(logPath(QStringLiteral("20240305"), 0)), QByteArray("2024-03-05 07:08:09 after\r\n"));
}
