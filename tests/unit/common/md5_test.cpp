/*
 * Checks that the digest of bytes and the digest of a file agree with published values and with
 * each other. The known cases go through both functions; a large file then tests reading in
 * pieces, and a missing path tests the failure result.
 */
#include "common/md5.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Rfc1321Case {
    const char* input;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Rfc1321Case kSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321SuiteOverBytesAndFiles)
{
    QTemporaryDir dir;
    for (const auto& c : kSuite) {
        EXPECT_EQ(md5_hex(QByteArray(c.input)), QByteArray(c.digest)) << c.input;

        const QString path = dir.filePath(QStringLiteral("input.bin"));
        QFile file(path);
        // The same path serves each case, so the old content is truncated.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.input);
        file.close();
        // "missing" cannot equal a digest, so a file that could not be read fails the comparison.
        EXPECT_EQ(md5_file_hex(path).value_or("missing"), QByteArray(c.digest)) << c.input;
    }
}

TEST(Md5, FileLargerThanOneReadChunkMatchesBytes)
{
    QTemporaryDir dir;
    QByteArray data;
    // 3 MiB and 17 bytes, 3145745 in all: the odd length leaves a short last piece after reads of
    // a round size, which must be hashed at its true length.
    for (int i = 0; i < (3 << 20) + 17; ++i)
        data.append(static_cast<char>(i * 31));
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();
    EXPECT_EQ(md5_file_hex(path).value_or("missing"), md5_hex(data));
}

TEST(Md5, UnreadableFileGivesNothing)
{
    EXPECT_FALSE(md5_file_hex(QStringLiteral("/nonexistent/file.bin")).has_value());
}

} // namespace
