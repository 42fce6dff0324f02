// libScanner_Access.so as Quillon calls it, with a keyboard-mode gun replayed by umockdev.
#include "tests/support/unprivileged.h"
#include "tests/unit/scanner/scanner_library_test.h"
#include "tests/unit/scanner/umockdev_gun.h"
#include "tests/unit/scanner/umockdev_preload.h"

#include "common/gbk.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>

namespace {

std::mutex logLock;
QStringList logLines;

QStringList logged()
{
    std::lock_guard<std::mutex> locker(logLock);
    return logLines;
}

} // namespace

// The library's daily-log lines, as Quillon would write them.
extern "C" __attribute__((visibility("default"))) void Scanner_Access_Log(const char* gbkLine)
{
    std::lock_guard<std::mutex> locker(logLock);
    logLines.append(from_gbk(QByteArray(gbkLine)));
}

namespace {

using Scans = std::vector<std::string>;

const Scans kInvoiceScans = {
    "QL01,Invoice-No:A/2026.12#7",
    "{\"nsrsbh\":\"91330106MA2B7X\",\"je\":1280.50}",
    "xY",     // the held x repeats, which counts once
    "ABCde1", // Caps Lock on, Shift+d under it, Caps Lock off
    "F5KEY",  // the F5 key between gives no character
};

// Longer than any pause of a replay on a busy machine; the gap test sets its own.
constexpr int kSlowEndGapMs = 2000;

class KeyboardGun : public ScannerLibraryTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(umockdev_preload::active()) << "the test did not start again under umockdev's preload";
        gun = std::make_unique<UmockdevGun>();
        std::lock_guard<std::mutex> locker(logLock);
        logLines.clear();
    }
    // The grab is released while the testbed still answers for the device.
    void TearDown() override
    {
        if (gun)
            close();
    }

    static int openGun(const QString& device, int endGapMs = kSlowEndGapMs)
    {
        QFile ini(folder->filePath(QStringLiteral("Scanner_Access.ini")));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Scanner]\r\nDevice=" + QFile::encodeName(device) + "\r\nEndGapMs=" + QByteArray::number(endGapMs)
                  + "\r\n");
        ini.close();
        char info[1000] = {};
        return open(info);
    }

    // The scans that come within the deadline, until `count` of them came.
    static Scans scans(size_t count, int size = 5120)
    {
        Scans got;
        QByteArray buffer(size + 8, '#');
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            const int n = read(buffer.data(), size, 500);
            if (n > 0) {
                EXPECT_EQ(buffer.mid(size), QByteArray(8, '#')) << "written past the buffer";
                got.push_back(n < size ? std::string(buffer.constData()) : buffer.left(size).toStdString());
            }
        }
        return got;
    }

    std::unique_ptr<UmockdevGun> gun;

};

// Every way of naming the gun reaches the same device.
class KeyboardGunNames : public KeyboardGun, public testing::WithParamInterface<const char*> {};

TEST_P(KeyboardGunNames, UsLayoutScansArriveAsTheExactTexts)
{
    gun->plug(9);
    ASSERT_EQ(openGun(QString::fromLatin1(GetParam())), 0);
    EXPECT_TRUE(gun->grabbed());
    gun->replay(QStringLiteral("invoice_us.evemu"));
    EXPECT_EQ(scans(kInvoiceScans.size()), kInvoiceScans);
    EXPECT_TRUE(logged().contains(QStringLiteral(u"扫描枪无字符按键已丢弃：1"))) << logged().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Names, KeyboardGunNames,
                         testing::Values("/dev/input/event9", "/dev/input/by-id/usb-Honeywell_1900-event-kbd",
                                         "usb:0c2e:0b61", "usb:0C2E:0B61"));

TEST_F(KeyboardGun, IdleGapEndsAScanWithoutSuffix)
{
    gun->plug(9);
    ASSERT_EQ(openGun(QStringLiteral("usb:0c2e:0b61"), 300), 0);
    gun->replay(QStringLiteral("no_suffix.evemu"));
    EXPECT_EQ(scans(2), (Scans{"GAP-ONE", "GAP-TWO"}));
}

TEST_F(KeyboardGun, AScanLongerThanTheBufferIsCutAndItsRestDropped)
{
    gun->plug(9);
    ASSERT_EQ(openGun(QStringLiteral("/dev/input/event9")), 0);
    gun->replay(QStringLiteral("invoice_us.evemu"));
    EXPECT_EQ(scans(3, 8), (Scans{"QL01,Inv", "{\"nsrsbh", "xY"}));
}

TEST_F(KeyboardGun, GrabIsHeldWhileReadingAndReleasedAtClose)
{
    gun->plug(9);
    EXPECT_FALSE(gun->grabbed());
    ASSERT_EQ(openGun(QStringLiteral("/dev/input/event9")), 0);
    char buffer[64];
    read(buffer, sizeof buffer, 50);
    EXPECT_TRUE(gun->grabbed());
    close();
    EXPECT_FALSE(gun->grabbed());
}

// A gun pulled out and plugged in again comes back under another event number.
class KeyboardGunReplugged : public KeyboardGun, public testing::WithParamInterface<const char*> {};

TEST_P(KeyboardGunReplugged, IsTakenAgainWhenItComesBack)
{
    gun->plug(9);
    ASSERT_EQ(openGun(QString::fromLatin1(GetParam())), 0);
    gun->unplug();
    char buffer[64];
    EXPECT_EQ(read(buffer, sizeof buffer, 200), 0);
    gun->plug(10);
    gun->replay(QStringLiteral("invoice_us.evemu"));
    EXPECT_EQ(scans(1), Scans{kInvoiceScans.front()});
    EXPECT_TRUE(gun->grabbed());
    const QStringList lines = logged();
    EXPECT_TRUE(lines.contains(QStringLiteral(u"扫描枪已拔出：/dev/input/event9"))) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral(u"扫描枪已插回：/dev/input/event10"))) << lines.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Names, KeyboardGunReplugged,
                         testing::Values("usb:0c2e:0b61", "/dev/input/by-id/usb-Honeywell_1900-event-kbd"));

// Root opens any device file: the opens run as an unprivileged account.
TEST_F(KeyboardGun, NoAccessIsLoggedOnceAndTheOpenFails)
{
    gun->plug(9);
    gun->openToAll();
    const QByteArray node = QFile::encodeName(gun->nodeFile());
    // Positive control: the same account opens the gun while its file lets it.
    ASSERT_EQ(::chmod(node.constData(), 0666), 0);
    EXPECT_EQ(run_unprivileged(folder->path(), [] {
        const int opened = openGun(QStringLiteral("/dev/input/event9"));
        close();
        return opened;
    }), 0);

    ASSERT_EQ(::chmod(node.constData(), 0), 0);
    const int refusals = run_unprivileged(folder->path(), [] {
        {
            std::lock_guard<std::mutex> locker(logLock);
            logLines.clear();
        }
        const int first = openGun(QStringLiteral("/dev/input/event9"));
        const int second = openGun(QStringLiteral("/dev/input/event9"));
        const bool loggedOnce = logged() == QStringList{QStringLiteral(u"扫描枪无访问权限：/dev/input/event9")};
        return (first == EACCES ? 0 : 1) | (second == EACCES ? 0 : 2) | (loggedOnce ? 0 : 4);
    });
    EXPECT_EQ(refusals, 0) << "1: first open, 2: second open, 4: the log lines";
}

} // namespace
