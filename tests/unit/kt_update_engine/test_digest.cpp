/*
 * Checks the MD5 text of a file, the rule that compares it with the expected text, and the scheme
 * test for https.
 */
#include "kt_update/engine/digest_check.h"
#include "kt_update/engine/file_md5.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(FileMd5, GivesUpperCaseHexOfTheWholeFileOrNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    // Closed before hashing, since written bytes may still sit in QFile's buffer.
    file.close();
    EXPECT_EQ(file_md5(path), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_TRUE(file_md5(dir.filePath("missing")).isEmpty());
}

// The texts must be equal to the letter: lower case or a trailing space is refused. INIT replaces
// the digest only over https, and only when a digest could be computed. Two empty texts do not
// count as equal.
TEST(DigestAccepted, ComparesExactlyAndTrustsInitOnlyOverHttps)
{
    const QString digest = QStringLiteral("900150983CD24FB0D6963F7D28E17F72");
    const struct {
        QString expected;
        QString computed;
        bool https;
        bool accepted;
    } cases[] = {
        { digest, digest, false, true },
        { digest.toLower(), digest, false, false },
        { digest + ' ', digest, true, false },
        { QStringLiteral("00000000000000000000000000000000"), digest, true, false },
        { QStringLiteral("INIT"), digest, true, true },
        { QStringLiteral("INIT"), digest, false, false },
        { QStringLiteral("init"), digest, true, false },
        { QStringLiteral("INIT"), QString(), true, false },
        { QString(), QString(), false, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(digest_accepted(c.expected, c.computed, c.https), c.accepted) << c.expected.toStdString();
}

TEST(IsHttpsAddress, LooksAtTheSchemeInAnyCase)
{
    EXPECT_TRUE(is_https_address("https://h/x.exe"));
    EXPECT_TRUE(is_https_address("HTTPS://h/x.exe"));
    EXPECT_FALSE(is_https_address("http://h/https://x.exe"));
    EXPECT_FALSE(is_https_address("h/x.exe"));
}

} // namespace
