// Binding the maker's libraries from the program folder, and the message when one is missing.
#include "common/program_folder.h"
#include "quillon/service/maker_libraries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QStringList kFiles = {QStringLiteral("libPostlet.so"), QStringLiteral("libCryptlet.so"),
                            QStringLiteral("libQrgen.so")};

// A program folder holding copies of the staged libraries.
class ProgramFolder {
public:
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function, which a
    // constructor doesn't allow.
    ProgramFolder()
    {
        const QDir stage(qEnvironmentVariable("STAGE_DIR") + QStringLiteral("/quillon"));
        for (const QString& file : kFiles)
            EXPECT_TRUE(QFile::copy(stage.filePath(file), m_dir.filePath(file))) << file.toStdString();
        // The override outlives this object unless it is reset, so the destructor clears it, and
        // does so before m_dir deletes the folder.
        set_program_folder_override(m_dir.path());
    }
    ~ProgramFolder() { set_program_folder_override({}); }
    QString path(const QString& file) const { return m_dir.filePath(file); }

private:
    QTemporaryDir m_dir;
};

} // namespace

TEST(MakerLibraries, BindsAllEntryPoints)
{
    ProgramFolder folder;
    QString error;
    ASSERT_TRUE(MakerLibraries::bind(&error)) << error.toStdString();
    const MakerLibraries& libs = MakerLibraries::get();
    EXPECT_TRUE(libs.DownInfo && libs.UnBinging && libs.encryptData && libs.DecryptData && libs.QRGeneratorBmp_WM);
    char out[200];
    // Length goes in as the size of the plain text and comes back as the size of the output: 3
    // becomes 31, well within the 200 bytes of out.
    int length = 3;
    libs.encryptData("abc", "k", &length, out);
    EXPECT_EQ(length, 3 + 28);
}

TEST(MakerLibraries, MissingFileIsNamed)
{
    for (const QString& file : kFiles) {
        // A fresh folder each time round, so that exactly one file is missing.
        ProgramFolder folder;
        ASSERT_TRUE(QFile::remove(folder.path(file)));
        QString error;
        EXPECT_FALSE(MakerLibraries::bind(&error));
        EXPECT_TRUE(error.contains(file)) << error.toStdString();
        // A failed bind must leave this pointer null whichever file is missing, even if an earlier
        // test in the same process bound it.
        EXPECT_EQ(MakerLibraries::get().DownInfo, nullptr);
    }
}

TEST(MakerLibraries, MissingEntryPointIsNamed)
{
    ProgramFolder folder;
    // A library of the right name that lacks the entry point.
    ASSERT_TRUE(QFile::remove(folder.path(QStringLiteral("libQrgen.so"))));
    // QFile::copy doesn't overwrite, hence the removal first. The copy is a loadable library, so
    // the bind gets as far as looking up the entry point, and the message must name both it and
    // the file.
    ASSERT_TRUE(QFile::copy(folder.path(QStringLiteral("libCryptlet.so")), folder.path(QStringLiteral("libQrgen.so"))));
    QString error;
    EXPECT_FALSE(MakerLibraries::bind(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("libQrgen.so"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("QRGeneratorBmp_WM"))) << error.toStdString();
}

TEST(MakerLibraries, DamagedFileIsReportedWithoutCrashing)
{
    ProgramFolder folder;
    QFile damaged(folder.path(QStringLiteral("libPostlet.so")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("not a library");
    // Closing flushes the text to disk; before that the bind could meet an empty file instead.
    damaged.close();
    QString error;
    EXPECT_FALSE(MakerLibraries::bind(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("libPostlet.so"))) << error.toStdString();
}
