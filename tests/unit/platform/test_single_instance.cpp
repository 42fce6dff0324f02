/*
 * Checks that one process per key becomes the first instance and that later starts hand it an
 * activation request and end. Most tests run a helper program as real processes and follow its
 * output: "first" when it got the key, "activated" with an optional token when it was asked to
 * come forward, "answered" when a later start got its reply. The remaining tests use
 * SingleInstance inside the test process, which needs a QCoreApplication first. The socket's place
 * depends on the key and on XDG_RUNTIME_DIR, so a TempHome has to exist before a helper starts or
 * a path is computed.
 */
#include "platform/single_instance.h"
#include "tests/unit/platform/temp_home.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kQuillonKey = QStringLiteral("{799EFE28-49A7-4D6D-9E56-25F7D1F00F38}");

void ensure_application()
{
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    // The application is not deleted, and later tests in the same process find it through
    // instance().
    static int argc = 1;
    static char name[] = "test_platform_single_instance";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Reads the helper's output until the line appears or the process ends.
bool wait_for_line(QProcess& process, const QByteArray& line, int timeoutMs = 10000)
{
    // One deadline covers the whole wait, so lines that do not match cannot prolong it. Lines read
    // on the way are used up, and a later call will not see them.
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray seen;
    while (!deadline.hasExpired()) {
        while (process.canReadLine()) {
            seen = process.readLine().trimmed();
            if (seen == line)
                return true;
        }
        // False means either a timeout or the end of the process. Only the end returns here; a
        // timeout is left to the loop condition.
        if (!process.waitForReadyRead(int(deadline.remainingTime())) && process.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

std::unique_ptr<QProcess> start_helper(
    const QString& key, const QByteArray& activationToken = {}, const QByteArray& startupId = {})
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The session that runs the tests may have set these two itself, which would add a token no
    // test asked for.
    environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    // Null and empty differ here: the default argument is null and leaves the variable unset,
    // while "" sets it to an empty value.
    if (!activationToken.isNull())
        environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QString::fromLatin1(activationToken));
    if (!startupId.isNull())
        environment.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QString::fromLatin1(startupId));
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(INSTANCE_HELPER), {key});
    return process;
}

struct LaterStart {
    int exitCode;
    QByteArray output;
};

// Runs a start that is expected to end by itself, and collects its exit code and its whole output,
// trimmed.
LaterStart run_later_start(const QString& key, const QByteArray& activationToken = {}, const QByteArray& startupId = {})
{
    auto process = start_helper(key, activationToken, startupId);
    process->waitForFinished(15000);
    return {process->exitCode(), process->readAllStandardOutput().trimmed()};
}

class SingleInstanceTest : public ::testing::Test {
protected:
    // A first instance runs until it is killed. Waiting afterwards makes sure it is gone before
    // its QProcess and the temporary home are destroyed.
    void TearDown() override
    {
        for (auto& process : m_running) {
            process->kill();
            process->waitForFinished();
        }
    }

    // The reference stays valid when further helpers are started, because the vector moves the
    // pointers and not the processes. Returning only after "first" was printed guarantees that the
    // key is held before a test starts a rival.
    QProcess& startFirst(const QString& key)
    {
        m_running.push_back(start_helper(key));
        QProcess& first = *m_running.back();
        EXPECT_TRUE(wait_for_line(first, "first"));
        return first;
    }

    TempHome m_home;
    std::vector<std::unique_ptr<QProcess>> m_running;
};

TEST_F(SingleInstanceTest, LaterStartsAskTheFirstToComeForwardAndEnd)
{
    QProcess& first = startFirst(kQuillonKey);
    // Two rounds show that the first instance goes on serving after it has answered once.
    for (int start = 0; start < 2; ++start) {
        const LaterStart later = run_later_start(kQuillonKey);
        EXPECT_EQ(later.exitCode, 0);
        EXPECT_EQ(later.output, "answered");
        EXPECT_TRUE(wait_for_line(first, "activated"));
    }
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(SingleInstanceTest, TheLaterStartsActivationTokenIsHandedOverWhenItIsPrintable)
{
    struct Case {
        QByteArray token;
        QByteArray startupId; // X11's, for launchers without activation tokens
        QByteArray firstSees;
    };
    const QByteArray longest(255, 'k');
    // A token that cannot be used costs only the token: the request still arrives as a bare
    // "activated". 255 characters pass and 256 do not, a space or tab rules the token out, and the
    // activation token wins when a startup id is present as well.
    const Case cases[] = {
        {"9f3c-Ab_1:2/=", {}, "activated 9f3c-Ab_1:2/="},
        {longest, {}, "activated " + longest},
        {"", {}, "activated"},
        {"two words", {}, "activated"},
        {"tab\there", {}, "activated"},
        {QByteArray(256, 'k'), {}, "activated"},
        {{}, "xfce4-panel-12-host-_TIME345", "activated xfce4-panel-12-host-_TIME345"},
        {"wayland-1", "x11-1_TIME2", "activated wayland-1"},
        {{}, "two words", "activated"},
    };
    QProcess& first = startFirst(kQuillonKey);
    for (const Case& c : cases) {
        const LaterStart later = run_later_start(kQuillonKey, c.token, c.startupId);
        EXPECT_EQ(later.output, "answered") << c.token.toStdString();
        EXPECT_TRUE(wait_for_line(first, c.firstSees)) << c.token.toStdString();
    }
}

TEST_F(SingleInstanceTest, AnythingButAnActivationRequestIsDropped)
{
    ensure_application();
    QProcess& first = startFirst(kQuillonKey);
    // Each entry misses the accepted form in one way: a carriage return, a space with no token,
    // two words, a longer command, a token of 256 characters, no line end.
    const QByteArray requests[] = {
        "activate\r\n",
        "activate \n",
        "activate a b\n",
        "activatex\n",
        "activate " + QByteArray(256, 'k') + "\n",
        QByteArray(300, 'a'), // no line end within the bound: the connection is cut
    };
    for (const QByteArray& request : requests) {
        QLocalSocket socket;
        socket.connectToServer(SingleInstance::socketPathFor(kQuillonKey));
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(request);
        socket.waitForBytesWritten(5000);
        // The other side may have closed the connection while the bytes were being written, and
        // then there is no disconnect left to wait for.
        if (socket.state() == QLocalSocket::ConnectedState)
            socket.waitForDisconnected(5000);
        EXPECT_TRUE(socket.readAll().isEmpty()) << request.toStdString();
    }
    // Still listening, and none of the above counted as a start: the next line is this start's.
    EXPECT_EQ(run_later_start(kQuillonKey, "after").output, "answered");
    // Takes the very next line instead of calling wait_for_line, which would skip an "activated"
    // caused by one of the bad requests and hide the error.
    while (!first.canReadLine() && first.waitForReadyRead(10000)) {
    }
    EXPECT_EQ(first.readLine().trimmed(), "activated after");
}

TEST_F(SingleInstanceTest, CrashedFirstInstanceLeavesNoObstacle)
{
    // SIGKILL cannot be caught, so the helper gets no chance to remove its files.
    QProcess& crashed = startFirst(QStringLiteral("QL_AutoUpgrade"));
    ::kill(pid_t(crashed.processId()), SIGKILL);
    crashed.waitForFinished();
    const QString socket = SingleInstance::socketPathFor(QStringLiteral("QL_AutoUpgrade"));
    // The leftovers must really be there, or the next start would meet no obstacle and the test
    // would prove nothing.
    ASSERT_TRUE(QFileInfo::exists(socket));
    ASSERT_TRUE(QFileInfo::exists(socket + QStringLiteral(".lock")));

    QProcess& next = startFirst(QStringLiteral("QL_AutoUpgrade"));
    const LaterStart later = run_later_start(QStringLiteral("QL_AutoUpgrade"));
    EXPECT_EQ(later.output, "answered");
    EXPECT_TRUE(wait_for_line(next, "activated"));
}

TEST_F(SingleInstanceTest, DifferentKeysDoNotMeet)
{
    // The check is inside startFirst: both helpers must print "first" while the other one is
    // running.
    startFirst(kQuillonKey);
    startFirst(QStringLiteral("QL_AutoUpgrade"));
}

TEST_F(SingleInstanceTest, SecondObjectInTheSameProcessIsNotFirst)
{
    ensure_application();
    SingleInstance first(kQuillonKey);
    // The two objects share a process id, so a check that only asks whether another process holds
    // the key would let the second one through.
    SingleInstance second(kQuillonKey);
    EXPECT_TRUE(first.tryAcquire());
    EXPECT_FALSE(second.tryAcquire());
}

TEST_F(SingleInstanceTest, ReleasedOnDestruction)
{
    ensure_application();
    {
        // The inner block ends the object's life, and its destructor has to give the key back
        // before the second object asks for it.
        SingleInstance first(kQuillonKey);
        ASSERT_TRUE(first.tryAcquire());
    }
    SingleInstance again(kQuillonKey);
    EXPECT_TRUE(again.tryAcquire());
}

TEST_F(SingleInstanceTest, NoFirstInstanceMeansNoAnswer)
{
    ensure_application();
    // Nobody holds the key in this new home, so the request must report failure instead of waiting
    // on.
    SingleInstance later(kQuillonKey);
    EXPECT_FALSE(later.requestActivation({}, 300));
}

TEST_F(SingleInstanceTest, SocketNameIsAFileSafeNameInTheRuntimeFolder)
{
    const QFileInfo socket(SingleInstance::socketPathFor(kQuillonKey));
    EXPECT_EQ(socket.absolutePath(), m_home.runtimeFolder());
    // The key contains braces, which this pattern does not allow, so they cannot reach the file
    // name as they are.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$")).match(socket.fileName()).hasMatch())
        << socket.fileName().toStdString();
    // Replacing every unsuitable character with an underscore would turn "{a}" into "_a_" and make
    // two different keys share one socket.
    EXPECT_NE(SingleInstance::socketPathFor(QStringLiteral("{a}")),
              SingleInstance::socketPathFor(QStringLiteral("_a_")));
}

TEST_F(SingleInstanceTest, WithoutRuntimeFolderAPrivateTmpFolderServes)
{
    qunsetenv("XDG_RUNTIME_DIR");
    const QFileInfo socket(SingleInstance::socketPathFor(kQuillonKey));
    EXPECT_EQ(socket.absolutePath(), QStringLiteral("/tmp/quillon-%1").arg(::getuid()));
    // /tmp is open to all accounts and the folder's name is predictable, so both its mode and its
    // owner matter.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(socket.absolutePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
}

TEST(SingleInstanceLongRuntimeFolder, TooLongForASocketNameThePrivateTmpFolderServes)
{
    TempHome home;
    // The 90 added characters make the folder a valid path that is too long once the socket's name
    // is appended.
    const QString deep = home.runtimeFolder() + QLatin1Char('/') + QString(90, u'r');
    ASSERT_TRUE(QDir().mkpath(deep));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
    const QString socket = SingleInstance::socketPathFor(kQuillonKey);
    EXPECT_EQ(QFileInfo(socket).absolutePath(), QStringLiteral("/tmp/quillon-%1").arg(::getuid()));
    // A Linux socket address holds 108 bytes including the closing zero, which leaves 107 for the
    // path. The limit counts bytes, hence the encoded name.
    EXPECT_LE(QFile::encodeName(socket).size(), 107);

    ensure_application();
    // Taking the key shows that the shortened path also works for a real socket, not just as a
    // string.
    SingleInstance first(kQuillonKey);
    EXPECT_TRUE(first.tryAcquire());
}

} // namespace
