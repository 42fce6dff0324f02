// The staged KT_Update program: entry without argument, the nothing-to-do path, one instance.
#include "common/gbk.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {
// Runs the staged KT_Update from a private copy, so each test begins with no set.ini, no log
// folder and an empty runtime directory. A test writes set.ini, starts one or two processes in the
// same environment and judges them by exit code and by the log under the copy.
class ProgramEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = root.path() + QStringLiteral("/kt_update");
        QDir().mkpath(folder);
        ASSERT_TRUE(QFile::copy(qEnvironmentVariable("STAGE_DIR") + QStringLiteral("/kt_update/KT_Update"),
                                folder + QStringLiteral("/KT_Update")));
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root.path() + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.path() + QStringLiteral("/home/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path() + QStringLiteral("/run"));
        QDir().mkpath(root.path() + QStringLiteral("/run"));
    }
    void write_ini(const QByteArray& text)
    {
        // WriteOnly empties an existing file. The QFile goes out of scope with the method, which
        // flushes it before the test starts the program.
        QFile file(folder + QStringLiteral("/set.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    void start(QProcess& process, const QStringList& arguments)
    {
        process.setProcessEnvironment(env);
        // The working directory is the parent of the program folder, so a log found under the
        // program folder shows that its path was not taken from the current directory.
        process.setWorkingDirectory(root.path());
        process.start(folder + QStringLiteral("/KT_Update"), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    // Joins the logs in name order. A missing log folder lists no files and gives an empty text,
    // so wait_for_log may poll before the program has created it.
    QString log_text() const
    {
        QString text;
        const QDir logs(folder + QStringLiteral("/log"));
        for (const QString& name : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
            QFile file(logs.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += from_gbk(file.readAll());
        }
        return text;
    }
    bool wait_for_log(const QString& line, int ms = 15000) const
    {
        for (QDeadlineTimer deadline(ms); !deadline.hasExpired(); QThread::msleep(50))
            if (log_text().contains(line))
                return true;
        return false;
    }
    QTemporaryDir root;
    QString folder;
    QProcessEnvironment env;
};
} // namespace

TEST_F(ProgramEntry, WithoutArgumentEndsSilently)
{
    write_ini("[SetInfo]\r\nSoftup=8\r\n");
    QProcess process;
    start(process, {});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    EXPECT_FALSE(QDir(folder + QStringLiteral("/log")).exists());
    EXPECT_TRUE(QDir(root.path() + QStringLiteral("/run")).isEmpty()); // no lock left behind
}

TEST_F(ProgramEntry, NothingToDoEndsWithoutWindow)
{
    // The versions are all 2.0 here; SecondStartEndsAndLeavesTheFirst sets 1.0 against 2.0, and
    // there the program stays open.
    write_ini("[Update]\r\nDOWN_SJ_zt=1\r\nUP_softver=2.0\r\nDOWN_SJ_gxbb=2.0\r\n");
    QProcess process;
    start(process, {QStringLiteral("1~2.0~tax~swjg~66")});
    ASSERT_TRUE(process.waitForFinished(15000));
    EXPECT_EQ(process.exitCode(), 0);
    const QString log = log_text();
    EXPECT_TRUE(log.contains(QStringLiteral(" >>>启动自动升级...\r\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(" >>>关闭自动升级...\r\n"))) << log.toStdString();
}

TEST_F(ProgramEntry, SecondStartEndsAndLeavesTheFirst)
{
    write_ini("[Update]\r\nDOWN_SJ_zt=1\r\nUP_softver=1.0\r\nDOWN_SJ_gxbb=2.0\r\n");
    QProcess first;
    start(first, {QStringLiteral("1~1.0")});
    // The second start has to come after this line is logged; otherwise either process could be
    // the one that stays.
    ASSERT_TRUE(wait_for_log(QStringLiteral(">>>加载升级信息...")));
    QProcess second;
    start(second, {QStringLiteral("1~1.0")});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(log_text().count(QStringLiteral(">>>启动自动升级...")), 1); // no second window was made
    // The checks are done; the first process is ended here, before the fixture removes the folder
    // it runs from.
    first.terminate();
    first.waitForFinished(10000);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
