/*
 * Runs small programs and judges how an installation ended. exec_wait() gets real shell scripts,
 * which script() writes into a temporary folder, so the exit codes come from actual processes.
 * read_azcg() gets an INI file laid out like registry keys, found through an environment variable
 * that the fixture sets. is_host_software() and install_result_code() work on plain values from
 * the tests.
 */
#include "kt_update/engine/installation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString script(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST(ExecWait, ReturnsTheExitCodeAndKeepsCallingTheWaiter)
{
    QTemporaryDir dir;
    int polls = 0;
    EXPECT_EQ(exec_wait(script(dir, "five.sh", "sleep 0.2; exit 5"), 1, [&] { ++polls; }), 5);
    EXPECT_GT(polls, 0);
    EXPECT_EQ(exec_wait(script(dir, "zero.sh", "exit 0"), 1, [] {}), 0);
}

TEST(ExecWait, GivesOneWhenTheProgramCannotStartOrTheLineIsTooLong)
{
    QTemporaryDir dir;
    EXPECT_EQ(exec_wait(dir.filePath("missing.exe"), 1, [] {}), 1);
    EXPECT_EQ(exec_wait(QString(), 1, [] {}), 1);
}

TEST(ExecWait, AcceptsACommandLineOfExactly512CharactersAndRefusesOneMore)
{
    QTemporaryDir dir;
    QString folder = dir.path();
    // Each round adds 151 characters. A folder of 21 grows to 172 and then 323, where 512 - 323 =
    // 189 ends the loop. That leaves 188 for the file name, well within the usual 255-byte limit
    // for one name.
    while (kMaxCommandLine - folder.size() > 200) {
        folder += u'/' + QString(150, u'd');
        QDir().mkpath(folder);
    }
    const int nameLength = kMaxCommandLine - int(folder.size()) - 1;
    const QString path = folder + u'/' + QString(nameLength, u'i');
    QFile::copy(script(dir, "three.sh", "exit 3"), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    ASSERT_EQ(path.size(), kMaxCommandLine);
    EXPECT_EQ(exec_wait(path, 1, [] {}), 3);
    const QString longer = path + u'x';
    // The longer file exists as well, so the 1 below comes from the length and not from a missing
    // program.
    QFile::copy(path, longer);
    EXPECT_EQ(exec_wait(longer, 1, [] {}), 1);
}

TEST(HostSoftware, IsVxhostTrimmedInAnyAsciiCase)
{
    EXPECT_TRUE(is_host_software(QStringLiteral("VXHOST")));
    EXPECT_TRUE(is_host_software(QStringLiteral("  vxHost \t")));
    EXPECT_FALSE(is_host_software(QStringLiteral("VX HOST")));
    EXPECT_FALSE(is_host_software(QStringLiteral("*")));
}

class ReadAzcg : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("QUILLON_HOST_REGISTRY", dir.filePath("host-registry.ini").toLocal8Bit());
    }
    void TearDown() override { qunsetenv("QUILLON_HOST_REGISTRY"); }
    // value32 is a whole line, so a case can leave the key out, while value64 is only the number.
    // The default 7 occurs in no case, which exposes a read from the wrong section.
    void store(const QByteArray& value32, const QByteArray& value64 = "7")
    {
        QFile file(dir.filePath("host-registry.ini"));
        file.open(QIODevice::WriteOnly);
        file.write("[HKEY_LOCAL_MACHINE\\SOFTWARE\\vxhostprj\\vxhostprj]\n" + value32
            + "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\vxhostprj\\vxhostprj]\nAZCG=" + value64 + "\n");
    }
    QTemporaryDir dir;
};

TEST_F(ReadAzcg, ReadsTheTrimmedNumberOrZero)
{
    const struct {
        QByteArray line;
        int value;
    } cases[] = {
        { "AZCG=1", 1 },
        { "AZCG=\" 1 \"", 1 },
        { "AZCG=x", 0 },
        { "AZCG=", 0 },
        { "OTHER=1", 0 },
        { "AZCG=12", 12 },
    };
    for (const auto& c : cases) {
        store(c.line);
        EXPECT_EQ(read_azcg(false), c.value) << c.line.constData();
    }
    EXPECT_EQ(read_azcg(true), 7); // the 64-bit system's key
    // The file held AZCG=12 until now, so a 0 shows that a missing file counts as zero and that no
    // earlier value is kept.
    QFile::remove(dir.filePath("host-registry.ini"));
    EXPECT_EQ(read_azcg(false), 0);
}

TEST(InstallResultCode, ExitCodeForProductsAndTheFlagSetByThisRunForTheHostSoftware)
{
    // For "*" the exit code is the result and the flag has no effect. For the host software the
    // exit code is ignored: the result is 0 only if the flag is 1 now and was not before, so 2 to
    // 1 succeeds while 0 to 2 fails.
    const struct {
        const char* softId;
        int exitCode;
        int flagBefore;
        int flagAfter;
        int code;
    } cases[] = {
        { "*", 0, 0, 0, 0 },
        { "*", 5, 0, 1, 5 },
        { "*", 0, 1, 1, 0 },
        { " vxhost ", 5, 0, 1, 0 },
        { "VXHOST", 0, 0, 0, 1 },
        { "VXHOST", 0, 0, 2, 1 },
        { "VXHOST", 0, 2, 1, 0 },
        // Left at 1 by an earlier installation: not this run's success.
        { "VXHOST", 0, 1, 1, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(install_result_code(
                      QString::fromLatin1(c.softId), c.exitCode, c.flagBefore, [&c] { return c.flagAfter; }),
            c.code)
            << c.softId << " " << c.flagBefore << " " << c.flagAfter;
}

} // namespace
