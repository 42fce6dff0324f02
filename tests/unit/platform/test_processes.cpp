/*
 * Checks the process list and the three ways of starting a program: waiting for its exit code,
 * leaving it to run, and collecting its output within limits. Small shell scripts play the
 * programs, and files in temporary folders carry signals between script and test. Where the order
 * of events matters, a script loops until a file appears or goes, so the result does not hang on
 * timing. Waits for a file give up after 10 seconds.
 */
#include "platform/processes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <optional>

namespace {

// Takes a new list on each call, so the process has to be running at that moment. The result is
// empty if the number is not listed.
std::optional<ProcessEntry> find_pid(qint64 pid)
{
    for (const ProcessEntry& entry : list_processes())
        if (entry.pid == pid)
            return entry;
    return std::nullopt;
}

// The default argument suits sleep and its copies: they run for 30 seconds unless the destructor
// ends them first.
class RunningProcess {
public:
    explicit RunningProcess(const QString& program, const QStringList& arguments = {QStringLiteral("30")})
    {
        m_process.start(program, arguments);
        // Returns once the program has been started, so the process list shows it and not the fork
        // of the test program.
        m_process.waitForStarted();
    }
    ~RunningProcess()
    {
        m_process.kill();
        // Waiting after the kill collects the ended child, so no zombie stays in the list for
        // later tests.
        m_process.waitForFinished();
    }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

TEST(ListProcessesTest, FindsAStartedProgramByBaseNameArgv0AndComm)
{
    const QString sleepPath = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleepPath.isEmpty());
    RunningProcess sleeper(sleepPath);
    const auto entry = find_pid(sleeper.pid());
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->exeBaseName, QStringLiteral("sleep"));
    EXPECT_EQ(QFileInfo(entry->exePath).fileName(), QStringLiteral("sleep"));
    // The program is started by its full path, so argv0 may hold folders as well and only its last
    // part is compared.
    EXPECT_EQ(QFileInfo(entry->argv0).fileName(), QStringLiteral("sleep"));
    EXPECT_EQ(entry->comm, QStringLiteral("sleep"));
}

TEST(ListProcessesTest, ListsThisProcess)
{
    const auto self = find_pid(QCoreApplication::applicationPid());
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->exePath, QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}

TEST(ListProcessesTest, ProgramReplacedOnDiskKeepsItsName)
{
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("KPServer"));
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner);
    RunningProcess server(copy);
    // Linux adds " (deleted)" to the target of /proc/<pid>/exe once the file is gone. The entry
    // has to give the path without that ending.
    QFile::remove(copy);
    const auto entry = find_pid(server.pid());
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->exeBaseName, QStringLiteral("KPServer"));
    EXPECT_EQ(entry->exePath, copy);
}

struct ExitCase {
    const char* script;
    int exitCode;
};

TEST(RunAndWaitTest, ReturnsTheExitCode)
{
    // In the last case the shell kills itself with signal 9. A death by signal is reported in the
    // manner of shells, as 128 + 9 = 137.
    for (const ExitCase& c : {ExitCase{"exit 0", 0}, {"exit 5", 5}, {"kill -9 $$", 128 + 9}}) {
        const RunResult result = run_and_wait(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QLatin1String(c.script)}, {});
        EXPECT_TRUE(result.started) << c.script;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.script;
    }
}

TEST(RunAndWaitTest, ArgumentsReachTheProgramUntouched)
{
    // The word "sh" after the script becomes $0, so this text is $1 and its copy $2. Splitting it
    // at the blank would make $1 just "a", and the comparison would fail.
    const QString odd = QStringLiteral("a b;$(exit 3)'\"");
    const RunResult result = run_and_wait(QStringLiteral("/bin/sh"),
                                          {QStringLiteral("-c"), QStringLiteral("[ \"$1\" = \"$2\" ]"), QStringLiteral("sh"), odd,
                                           QStringLiteral("a b;$(exit 3)'\"")},
                                          {});
    EXPECT_EQ(result.exitCode, 0);
}

TEST(RunAndWaitTest, MissingProgramIsNotStarted)
{
    QTemporaryDir folder;
    const RunResult result = run_and_wait(folder.filePath(QStringLiteral("setup.exe")), {}, {});
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.error.isEmpty());
}

// The child ends only after the third poll has created its file, so the polls must happen.
TEST(RunAndWaitTest, WhileWaitingRunsWhileTheChildRuns)
{
    QTemporaryDir folder;
    const QString flag = folder.filePath(QStringLiteral("go"));
    int calls = 0;
    const RunResult result = run_and_wait(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("while [ ! -e \"$1\" ]; do sleep 0.01; done; exit 7"), QStringLiteral("sh"), flag},
        [&] {
            if (++calls == 3)
                QFile(flag).open(QIODevice::WriteOnly);
        },
        10);
    EXPECT_EQ(result.exitCode, 7);
    // More than three calls are fine, because the child needs a moment to notice the file and end.
    EXPECT_GE(calls, 3);
}

bool wait_for_file(const QString& path)
{
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (QFileInfo(path).size() > 0)
            return true;
        QThread::msleep(10);
    }
    return false;
}

TEST(StartDetachedTest, StartsInTheGivenFolderWithoutWaiting)
{
    QTemporaryDir folder;
    // Declared after folder and so removed before it. That deletes the gate file, and the script's
    // loop ends.
    QTemporaryDir gate;
    const QString hold = gate.filePath(QStringLiteral("hold"));
    QFile(hold).open(QIODevice::WriteOnly);
    // The program runs until the gate goes, so start_detached has returned while it still runs.
    ASSERT_TRUE(start_detached(QStringLiteral("/bin/sh"),
                               {QStringLiteral("-c"), QStringLiteral("echo $$ > started; while [ -e \"$1\" ]; do sleep 0.01; done"),
                                QStringLiteral("sh"), hold},
                               folder.path()));
    // The script writes to a relative name, so finding the file here proves that the program
    // started in the given folder.
    EXPECT_TRUE(wait_for_file(folder.filePath(QStringLiteral("started"))));
}

TEST(StartDetachedTest, MissingProgramFails)
{
    QTemporaryDir folder;
    EXPECT_FALSE(start_detached(folder.filePath(QStringLiteral("MX_Update.exe"))));
}

// The exit code and the output are compared only for cases that finish.
struct OutputCase {
    const char* script;
    qsizetype maxBytes;
    int timeoutMs;
    bool finished;
    int exitCode;
    QByteArray output;
};

TEST(RunForOutputTest, GivesTheOutputOnlyOfAToolThatEndsWithinItsBounds)
{
    // "Package: x" is exactly 10 bytes and passes the limit of 10, without the text from the error
    // stream; 11 digits are one too many. An exit code of 3 still counts as finished. The last
    // case outlasts its 300 ms.
    const OutputCase cases[] = {
        { "printf 'Package: x'; echo oops >&2", 10, 5000, true, 0, "Package: x" },
        { "printf abc; exit 3", 10, 5000, true, 3, "abc" },
        { "printf 12345678901", 10, 5000, false, -1, {} },
        { "head -c 1000000 /dev/zero", 10, 5000, false, -1, {} },
        { "sleep 10", 10, 300, false, -1, {} },
    };
    for (const OutputCase& c : cases) {
        // Three seconds are far less than the 10 that the sleeping script would take, so this
        // fails if the call waits for a tool it has given up on.
        QDeadlineTimer took(3000);
        const OutputResult result = run_for_output(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"), QString::fromLatin1(c.script) }, c.maxBytes, c.timeoutMs);
        EXPECT_FALSE(took.hasExpired()) << c.script;
        EXPECT_EQ(result.finished, c.finished) << c.script;
        if (c.finished) {
            EXPECT_EQ(result.exitCode, c.exitCode) << c.script;
            EXPECT_EQ(result.output, c.output) << c.script;
        }
    }
}

TEST(RunForOutputTest, AMissingProgramIsUnfinished)
{
    QTemporaryDir folder;
    EXPECT_FALSE(run_for_output(folder.filePath(QStringLiteral("none")), {}, 10, 1000).finished);
}

} // namespace
