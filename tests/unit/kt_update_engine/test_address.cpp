/*
 * Checks how a download address becomes the bytes of a request and the path of a local file, with
 * the edges of the character range and of the accepted file names.
 */
#include "kt_update/engine/address_encoding.h"
#include "kt_update/engine/download_target.h"

#include <gtest/gtest.h>

namespace {

TEST(HasChinese, FindsTheFirstCharacterOfTheRangeOnly)
{
    int position = 0;
    EXPECT_TRUE(has_chinese(QStringLiteral("http://h/dl/升级.exe"), &position));
    EXPECT_EQ(position, 13);
    EXPECT_TRUE(has_chinese(QString(QChar(0x4E00))));
    EXPECT_TRUE(has_chinese(QString(QChar(0x9FA5))));
    EXPECT_FALSE(has_chinese(QString(QChar(0x4DFF))));
    EXPECT_FALSE(has_chinese(QString(QChar(0x9FA6))));
    EXPECT_FALSE(has_chinese(QStringLiteral("http://h/dl/größe.exe")));
}

TEST(UrlEncode, EncodesHighBytesInUpperCaseAndKeepsTheRest)
{
    EXPECT_EQ(url_encode(QStringLiteral("http://h:8080/dl/升级.exe?a=1 b").toUtf8()),
        QStringLiteral("http://h:8080/dl/%E5%8D%87%E7%BA%A7.exe?a=1 b"));
    // These two bytes are not valid UTF-8, so the encoding must work byte by byte and not on
    // characters.
    EXPECT_EQ(url_encode(QByteArray("\xff\x80", 2)), QStringLiteral("%FF%80"));
}

TEST(DownloadRequest, EncodesOnlyAddressesWithChineseCharacters)
{
    // Even in an address that is encoded, the space stays a space; only the high bytes change.
    EXPECT_EQ(download_request(QStringLiteral("http://h/dl/升级 1.exe")),
        QByteArray("http://h/dl/%E5%8D%87%E7%BA%A7 1.exe"));
    // ö and ß lie outside the range, so this address goes out as plain UTF-8 without any escapes.
    EXPECT_EQ(download_request(QStringLiteral("http://h/dl/größe.exe")),
        QStringLiteral("http://h/dl/größe.exe").toUtf8());
}

TEST(DownloadFilePath, TakesTheLastFieldOrASafeNameInsideTheFolder)
{
    const QString folder = QStringLiteral("/opt/kt/tmp_up");
    const struct {
        const char16_t* address;
        const char16_t* file;
    } cases[] = {
        { u"http://h/dl/setup.exe", u"setup.exe" },
        { u"http://h/dl/升级.exe", u"升级.exe" },
        { u"http://h/dl/", u"up_temp.exe" },
        { u"http://h/dl/..", u"up_temp.exe" },
        { u"http://h/dl/.", u"up_temp.exe" },
        { u"http://h/dl/..\\..\\evil.exe", u"up_temp.exe" },
        { u"http://h/dl/a\u0001b.exe", u"up_temp.exe" },
        { u"http://h/dl/a\nb.exe", u"up_temp.exe" },
        { u"http://h/dl/a\u007fb.exe", u"up_temp.exe" },
        { u"http://h/dl/a\u0085b.exe", u"up_temp.exe" },
        { u"setup.exe", u"setup.exe" },
        { u"", u"up_temp.exe" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(download_file_path(folder, QString::fromUtf16(c.address)),
            folder + u'/' + QString::fromUtf16(c.file))
            << QString::fromUtf16(c.address).toStdString();
    }
}

} // namespace
