/*
 * Checks that sync_to_disk refuses a closed file and, for an open one, also writes out QFile's own
 * buffer, so a second reader sees the bytes.
 */
#include "platform/file_sync.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(FileSync, WrittenBytesOfAnOpenFileAreStored)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("f")));
    EXPECT_FALSE(sync_to_disk(file)) << "a closed file";
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    EXPECT_TRUE(sync_to_disk(file));
    QFile reader(file.fileName());
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    EXPECT_EQ(reader.readAll(), "abc") << "flushed before the sync";
}
