// Start of MX_Update: the copy from UpdateTmp, the flag written before the start, no arguments.
#include "common/ini_file.h"
#include "common/program_folder.h"
#include "quillon/shell/updater_launch.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Records its name, its argument count and the flag file as it found it.
QByteArray recorder(const char* name)
{
    // The script writes its name and argument count on one line, then a copy of the flag file. It
    // builds the record under another name and renames it when complete, so record() cannot pick
    // up half of it.
    return QByteArray("#!/bin/sh\nhere=$(dirname \"$0\")\n{ echo \"") + name
        + "$#\"; cat \"$here/MX_Update_Temp.ini\"; } > \"$here/record.part\"\n"
          "mv \"$here/record.part\" \"$here/record.txt\"\n";
}

class UpdaterLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = m_dir.path() + QLatin1Char('/');
        set_program_folder_override(m_folder);
    }
    void place(const QString& relative, const char* name)
    {
        const QString path = m_folder + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(recorder(name));
        // Closed before the start, since buffered bytes must reach the disk and Linux refuses to
        // run a file that is still open for writing.
        file.close();
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    }
    // What the started program recorded; empty when it has not run within the time.
    QByteArray record(int waitMs = 5000) const
    {
        QFile file(m_folder + QStringLiteral("record.txt"));
        // The program runs on its own and gives no signal when it is done, so its record is looked
        // for every 10 ms until the time is up.
        for (QDeadlineTimer deadline(waitMs); !deadline.hasExpired(); QThread::msleep(10))
            if (file.exists() && file.size() > 0 && file.open(QIODevice::ReadOnly))
                return file.readAll();
        return {};
    }
    QByteArray bytes(const QString& relative) const
    {
        QFile file(m_folder + relative);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_folder;
};

// Compared byte for byte, including the Windows line ends.
const QByteArray kFlag = "[SetInfo]\r\nIsSelfOpen=1\r\n";

TEST_F(UpdaterLaunchTest, NothingWithoutTheProgram)
{
    StartUpdater(true);
    // With neither an installed nor a waiting program, no flag file may be left behind either.
    EXPECT_EQ(QDir(m_folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST_F(UpdaterLaunchTest, CopiesTheWaitingProgramAndStartsIt)
{
    place(QStringLiteral("UpdateTmp/MX_Update"), "new ");
    StartUpdater(true);
    // "new " is the name given to the script and 0 its argument count. The flag follows because it
    // was already on disk when the program ran.
    EXPECT_EQ(record(), QByteArray("new 0\n") + kFlag);
    EXPECT_EQ(bytes(QStringLiteral("MX_Update")), recorder("new "));
    EXPECT_TRUE(QFileInfo::exists(m_folder + QStringLiteral("UpdateTmp/MX_Update")));
}

TEST_F(UpdaterLaunchTest, StartsTheInstalledProgramAndLeavesTheWaitingOne)
{
    place(QStringLiteral("MX_Update"), "old ");
    place(QStringLiteral("UpdateTmp/MX_Update"), "new ");
    // The old value 0 shows that the flag is set anew before the start; the record below must
    // contain 1.
    IniFile(m_folder + QStringLiteral("MX_Update_Temp.ini"))
        .writeString(QStringLiteral("SetInfo"), QStringLiteral("IsSelfOpen"), QStringLiteral("0"));
    StartUpdater(true);
    EXPECT_EQ(record(), QByteArray("old 0\n") + kFlag);
    // An installed program takes precedence: it is started unchanged, and the waiting copy does
    // not replace it.
    EXPECT_EQ(bytes(QStringLiteral("MX_Update")), recorder("old "));
    EXPECT_EQ(bytes(QStringLiteral("UpdateTmp/MX_Update")), recorder("new "));
}

TEST_F(UpdaterLaunchTest, NoStartWhenTheFlagCannotBeWritten)
{
    place(QStringLiteral("MX_Update"), "old ");
    QDir().mkpath(m_folder + QStringLiteral("MX_Update_Temp.ini")); // a folder in the file's place
    EXPECT_THROW(StartUpdater(true), IniWriteError);
    // Nothing should run, so a passing test waits the full time; 300 ms keeps that short.
    EXPECT_EQ(record(300), QByteArray());
}

} // namespace
