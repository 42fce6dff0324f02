/*
 * Checks how a help file is opened, how an install flag is read from a text store and that a
 * native 64-bit build is not taken for an emulated one. Environment variables steer the code under
 * test: PATH decides which viewer is found, and QUILLON_HOST_REGISTRY names the store.
 * ScopedEnvironment sets them for the length of a test, so it has to be created before the call it
 * should affect.
 */
#include "platform/desktop_services.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Keeps the pointer to the name for use in the destructor, so the name has to outlive the object,
// as a literal does.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QString& value) : m_name(name), m_old(qgetenv(name))
    {
        qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnvironment() { qputenv(m_name, m_old); }

private:
    const char* m_name;
    QByteArray m_old;
};

// The file is closed on return, so its content is complete for the next reader. A failed ASSERT
// leaves only this function, not the test that called it.
void write_file(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray wait_for_content(const QString& path)
{
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QFile file(path);
        // The viewer runs on its own, and its shell creates the file before writing to it, so an
        // empty file means waiting on.
        if (file.open(QIODevice::ReadOnly) && file.size() > 0)
            return file.readAll();
        QThread::msleep(10);
    }
    return {};
}

TEST(OpenHelpFileTest, WithoutViewerNothingHappens)
{
    QTemporaryDir emptyPath;
    ScopedEnvironment path("PATH", emptyPath.path());
    EXPECT_FALSE(open_help_file(QStringLiteral("/opt/quillon/xyhelp.chm")));
}

TEST(OpenHelpFileTest, InstalledViewerOpensTheFile)
{
    QTemporaryDir bin;
    const QString viewer = bin.filePath(QStringLiteral("kchmviewer"));
    write_file(viewer, "#!/bin/sh\nprintf '%s' \"$1\" > \"${0%/*}/opened\"\n");
    QFile::setPermissions(viewer, QFile::ReadOwner | QFile::ExeOwner);
    ScopedEnvironment path("PATH", bin.path());
    EXPECT_TRUE(open_help_file(QStringLiteral("/opt/quillon/xyhelp.chm")));
    EXPECT_EQ(wait_for_content(bin.filePath(QStringLiteral("opened"))), "/opt/quillon/xyhelp.chm");
}

struct FlagCase {
    const char* name;
    QByteArray store;
    bool view64;
    QString expected;
};

TEST(HostInstallFlagTest, ReadsTheValueOfTheChosenView)
{
    // The two sections differ in their value, so the result tells which one was read: view64 picks
    // the Wow6432Node section with 1, and the other view picks the plain one with 0.
    const QByteArray both = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\vxhostprj\\vxhostprj]\r\n"
                            "AZCG=1\r\n"
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vxhostprj\\vxhostprj]\r\n"
                            "AZCG=0\r\n";
    const FlagCase cases[] = {
        {"64-bit view", both, true, QStringLiteral("1")},
        {"32-bit view", both, false, QStringLiteral("0")},
        {"case and blanks", "[hkey_local_machine\\software\\VXHOSTPRJ\\vxhostprj]\nazcg =  1 \n", false,
         QStringLiteral("1")},
        {"quoted", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vxhostprj\\vxhostprj]\n\"AZCG\"=\"1\"\n", false,
         QStringLiteral("1")},
        {"text kept", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vxhostprj\\vxhostprj]\nAZCG=yes\n", false,
         QStringLiteral("yes")},
        {"other view only", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vxhostprj\\vxhostprj]\nAZCG=1\n", true, QString()},
        {"value missing", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vxhostprj\\vxhostprj]\nAZCGX=1\n", false, QString()},
        {"empty store", "", false, QString()},
    };
    QTemporaryDir folder;
    const QString store = folder.filePath(QStringLiteral("host-registry.ini"));
    ScopedEnvironment location("QUILLON_HOST_REGISTRY", store);
    for (const FlagCase& c : cases) {
        // The same file is rewritten for each case, so an answer remembered from an earlier case
        // would fail.
        write_file(store, c.store);
        EXPECT_EQ(read_host_install_flag(QStringLiteral("AZCG"), c.view64), c.expected) << c.name;
    }
}

TEST(HostInstallFlagTest, MissingStoreGivesNothing)
{
    QTemporaryDir folder;
    ScopedEnvironment location("QUILLON_HOST_REGISTRY", folder.filePath(QStringLiteral("none.ini")));
    EXPECT_TRUE(read_host_install_flag(QStringLiteral("AZCG"), false).isEmpty());
}

TEST(Running32BitOn64BitTest, NativeBuildIsNotEmulated)
{
    if (sizeof(void*) != 8)
        GTEST_SKIP() << "32-bit build";
    EXPECT_FALSE(running_32bit_on_64bit());
}

} // namespace
