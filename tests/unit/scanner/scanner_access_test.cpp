// libScanner_Access.so as Quillon calls it, with a pseudo-terminal as the gun.
#include "tests/unit/scanner/library_log.h"
#include "tests/unit/scanner/pty_gun.h"
#include "tests/unit/scanner/scanner_library_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <thread>

namespace {

// One copy of the staged library in a folder of its own, with its settings file beside it.
class ScannerAccess : public ScannerLibraryTest {
protected:
    // The library stays loaded for the whole suite, so an open device or a leftover settings file
    // would carry over into the next test.
    void TearDown() override
    {
        close();
        QFile::remove(folder->filePath(QStringLiteral("Scanner_Access.ini")));
    }

    // A failed ASSERT here leaves only this helper; the calling test runs on.
    static void setDevice(const QString& path) { ASSERT_TRUE(set_scanner_device(folder->path(), path)); }

    static void openGun(const PtyGun& gun)
    {
        // The settings file has to be there before the open, since it is what names the device.
        setDevice(gun.slavePath());
        char info[1000] = {};
        ASSERT_EQ(open(info), 0) << info;
    }

    // The next scan, or empty after a few waits.
    static QByteArray nextScan(int size = 64)
    {
        // Eight guard bytes follow the part the library is told about; a changed one shows a write
        // past the size.
        QByteArray buffer(size + 8, '#');
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int n = read(buffer.data(), size, 250);
            if (n > 0) {
                EXPECT_EQ(buffer.mid(size), QByteArray(8, '#')) << "written past the buffer";
                // A shorter scan ends at its NUL. A full one has none, so exactly size bytes are
                // taken.
                return n < size ? QByteArray(buffer.constData()) : buffer.left(size);
            }
        }
        return {};
    }

};

TEST_F(ScannerAccess, OneScanPerLineWithBlankLinesIgnored)
{
    PtyGun gun;
    openGun(gun);
    // CR LF, LF and CR alone each end a line, and a line of blanks counts as empty.
    gun.write("\r\nFIRST\r\n\r\n   \nSECOND\rTHIRD\n\n");
    EXPECT_EQ(nextScan(), "FIRST");
    EXPECT_EQ(nextScan(), "SECOND");
    EXPECT_EQ(nextScan(), "THIRD");
    char buffer[16] = {};
    EXPECT_EQ(read(buffer, sizeof buffer, 100), 0);
}

TEST_F(ScannerAccess, ResultCountsTheBytesAndEndsWithNul)
{
    PtyGun gun;
    openGun(gun);
    // The literal is split so that "ab" isn't read as more hex digits of the escape before it.
    gun.write("\xC6\xF3\xD2\xB5\xA1\xFA" "ab\r");
    QByteArray buffer(64, '#');
    int n = 0;
    for (int attempt = 0; attempt < 20 && n == 0; ++attempt)
        n = read(buffer.data(), 64, 250);
    EXPECT_EQ(n, 8);
    // Six bytes and "ab" make the 8 returned; the ninth compared is the NUL, which must have
    // replaced a '#'.
    EXPECT_EQ(buffer.left(9), QByteArray("\xC6\xF3\xD2\xB5\xA1\xFA" "ab", 9));
}

TEST_F(ScannerAccess, LineArrivingDuringTheWaitIsReturned)
{
    PtyGun gun;
    openGun(gun);
    gun.write("PART");
    std::thread late([&gun] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gun.write("IAL\n");
    });
    char buffer[64] = {};
    // The wait is far longer than the 200 ms delay, so one call has to return both halves joined.
    const int n = read(buffer, sizeof buffer, 10000);
    late.join();
    EXPECT_EQ(n, 7);
    EXPECT_STREQ(buffer, "PARTIAL");
}

TEST_F(ScannerAccess, LongLineIsCutToTheBufferAndItsRestDropped)
{
    PtyGun gun;
    openGun(gun);
    gun.write("0123456789\nNEXT\nOK\n");
    // 456789 is dropped up to its line end, so it never shows up as a scan of its own.
    EXPECT_EQ(nextScan(4), "0123");
    // A line of exactly the buffer's size fills it without NUL.
    EXPECT_EQ(nextScan(4), "NEXT");
    EXPECT_EQ(nextScan(4), "OK");
}

TEST_F(ScannerAccess, FullBufferWithoutLineEndFillsItWithoutNul)
{
    PtyGun gun;
    openGun(gun);
    QByteArray scan(5120, 'S');
    scan[0] = 'A';
    scan[5119] = 'Z';
    gun.write(scan);
    EXPECT_EQ(nextScan(5120), scan);
    // MORE still belongs to the line that filled the buffer and is dropped with it; AFTER is the
    // first new line.
    gun.write("MORE\nAFTER\n");
    EXPECT_EQ(nextScan(5120), "AFTER");
}

TEST_F(ScannerAccess, MissingDeviceFailsToOpen)
{
    setDevice(folder->filePath(QStringLiteral("no-such-tty")));
    char info[1000] = {};
    EXPECT_NE(open(info), 0);
    EXPECT_NE(QByteArray(info).indexOf("no-such-tty"), -1);
    char buffer[16] = {};
    EXPECT_EQ(read(buffer, sizeof buffer, 50), 0);
}

TEST_F(ScannerAccess, DefaultDeviceIsTtyACM0)
{
    // No settings file is written here. Either outcome is accepted, as the machine may or may not
    // have this device.
    char info[1000] = {};
    const int result = open(info);
    if (result != 0)
        EXPECT_NE(QByteArray(info).indexOf("/dev/ttyACM0"), -1) << info;
    else
        EXPECT_STREQ(info, "Scanner_Access /dev/ttyACM0");
}

TEST_F(ScannerAccess, UnpluggedGunIsReopenedWhenItComesBack)
{
    // The settings name a link, because the second pseudo-terminal may get another slave path.
    const QString link = folder->filePath(QStringLiteral("gun"));
    auto first = std::make_unique<PtyGun>();
    ASSERT_TRUE(QFile::link(first->slavePath(), link));
    setDevice(link);
    char info[1000] = {};
    ASSERT_EQ(open(info), 0) << info;
    // Drops what was logged up to the open, so the exact comparison at the end sees only the
    // unplugging and the return.
    library_log::clear();
    first->write("BEFORE\n");
    EXPECT_EQ(nextScan(), "BEFORE");

    // An unfinished line must not survive the unplugging, or the next scan would read HALFAGAIN.
    first->write("HALF");
    first.reset();
    char buffer[64] = {};
    EXPECT_EQ(read(buffer, sizeof buffer, 100), 0);

    PtyGun second;
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(second.slavePath(), link));
    second.write("AGAIN\n");
    EXPECT_EQ(nextScan(), "AGAIN");
    // Logged as a keyboard-mode gun's going and coming are.
    const QString path = link;
    EXPECT_EQ(library_log::logged(), (QStringList{QStringLiteral(u"扫描枪已拔出：") + path, QStringLiteral(u"扫描枪已插回：") + path}));
}

} // namespace
