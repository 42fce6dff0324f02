// The private copy that is checked and run: made from the file itself, never through a link, and
// untouched by what later happens to the download.
#include "kt_update/engine/verified_copy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mask keeps the set-id and sticky bits beside the permissions, so the exact comparisons below
// also rule those out. A path that cannot be examined gives -1, which equals no mode.
int mode_of(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

TEST(PrivateCopy, HoldsTheBytesItsDigestsWereTakenOfWhateverHappensToTheDownload)
{
    QTemporaryDir dir;
    const QString download = dir.filePath(QStringLiteral("setup.exe"));
    write_file(download, "abc");
    const auto copy = make_private_copy(download, dir.path(), QStringLiteral("update.deb"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(QFileInfo(copy->path).fileName(), QStringLiteral("update.deb"));
    // The copy lies in a folder of its own, so it can bear exactly the name asked for.
    EXPECT_NE(QFileInfo(copy->path).path(), dir.path());
    EXPECT_EQ(copy->md5, QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_EQ(copy->blake2b512.toHex().left(16), QByteArray("ba80a53f981c4d0d"));
    EXPECT_EQ(copy->size, 3);
    // The owner may read and run the copy but not write it, and the folder is closed to other
    // users.
    EXPECT_EQ(mode_of(copy->path), 0500);
    EXPECT_EQ(mode_of(QFileInfo(copy->path).path()), 0700);

    // This truncates and rewrites the same file in place, so a copy that shared its data, as a
    // hard link does, would change too.
    write_file(download, "another program");
    EXPECT_EQ(read_file(copy->path), QByteArray("abc"));
    remove_private_copy(*copy);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy->path).path()));
}

TEST(PrivateCopy, IsNotMadeThroughALinkOrOfAnythingButARegularFile)
{
    QTemporaryDir dir;
    write_file(dir.filePath(QStringLiteral("elsewhere")), "abc");
    // The target is a good regular file, so being a link is the only ground for refusal.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), dir.filePath(QStringLiteral("link"))));
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    for (const char* name : { "link", "folder", "missing" })
        EXPECT_FALSE(make_private_copy(dir.filePath(QLatin1String(name)), dir.path(), QStringLiteral("x")))
            << name;
    // Nothing is left behind by a refused copy.
    EXPECT_EQ(QDir(dir.path()).entryList({ QStringLiteral("verified-*") }, QDir::Dirs).size(), 0);
}

} // namespace
