// QR pictures: decoded back with zbarimg to exactly the bytes given.
#include "maker/Qrgen/qrgen.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// If zbarimg is missing or finds no symbol, the result is empty. No text used here is empty, so
// the comparison then fails.
QByteArray decode(const QString& path)
{
    QProcess zbar;
    // -Sbinary: the symbol's bytes as they are, without a guess at their character set.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), path});
    zbar.waitForFinished(60000);
    return zbar.readAllStandardOutput();
}

QByteArray fileStart(const QString& path, int bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

} // namespace

TEST(Qrgen, SymbolDecodesToTheExactBytes)
{
    QTemporaryDir dir;
    // The list covers plain ASCII, GBK bytes that are not valid UTF-8, a single character and a
    // long text of 602 bytes.
    const QList<QByteArray> texts = {
        "91350200MA2XYZ1234^661234567890",
        // GBK: 青禾发票助手^^厦门某某公司
        "\xC7\xE0\xBA\xCC\xB7\xA2\xC6\xB1\xD6\xFA\xCA\xD6^^\xCF\xC3\xC3\xC5\xC4\xB3\xC4\xB3\xB9\xAB\xCB\xBE",
        "^",
        QByteArray(600, 'A') + "\xB2\xE2",
    };
    for (const QByteArray& text : texts) {
        // The name is the same in each round, so a picture left from the round before would decode
        // to the wrong text.
        const QString path = dir.filePath(QStringLiteral("SQKP_EWM.BMP"));
        ASSERT_EQ(QRGeneratorBmp_WM(text.constData(), QFile::encodeName(path).constData()), 0);
        EXPECT_EQ(fileStart(path, 2), "BM");
        EXPECT_EQ(decode(path), text);
    }
}

TEST(Qrgen, OverwritesAnEarlierFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("q.bmp"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The path first holds 100000 bytes that are no picture, so a readable symbol proves that they
    // were replaced.
    old.write(QByteArray(100000, 'z'));
    old.close();
    ASSERT_EQ(QRGeneratorBmp_WM("second", QFile::encodeName(path).constData()), 0);
    EXPECT_EQ(decode(path), "second");
}

TEST(Qrgen, FailuresReturnNonZero)
{
    QTemporaryDir dir;
    const QByteArray unwritable = QFile::encodeName(dir.filePath(QStringLiteral("missing/folder/q.bmp")));
    EXPECT_NE(QRGeneratorBmp_WM("text", unwritable.constData()), 0);
    EXPECT_NE(QRGeneratorBmp_WM("text", ""), 0);
    EXPECT_NE(QRGeneratorBmp_WM("", QFile::encodeName(dir.filePath(QStringLiteral("e.bmp"))).constData()), 0);
    // A QR symbol holds at most 2953 bytes of binary data, so 8000 cannot fit. The folder is
    // writable here, which leaves the size as the reason for the failure.
    EXPECT_NE(QRGeneratorBmp_WM(QByteArray(8000, 'x').constData(),
                                QFile::encodeName(dir.filePath(QStringLiteral("big.bmp"))).constData()),
              0);
}
