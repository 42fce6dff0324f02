// libScanner_Access.so as Quillon calls it, with a keyboard-mode gun replayed by umockdev.
#include "tests/support/unprivileged.h"
#include "tests/unit/scanner/kernel_input_queue.h"
#include "tests/unit/scanner/library_log.h"
#include "tests/unit/scanner/scanner_library_test.h"
#include "tests/unit/scanner/umockdev_gun.h"
#include "tests/unit/scanner/umockdev_preload.h"

#include "common/gbk.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using library_log::logged;

namespace {

using Scans = std::vector<std::string>;

const Scans kInvoiceScans = {
    "QL01,Invoice-No:A/2026.12#7",
    "{\"nsrsbh\":\"91330106MA2B7X\",\"je\":1280.50}",
    "xY",     // the held x repeats, which counts once
    "ABCde1", // Caps Lock on, Shift+d under it, Caps Lock off
    "F5KEY",  // the F5 key between gives no character
};

// An invoice QR text of 120 characters, as a gun types it on the US layout.
const std::string kInvoiceQr = "01,04,044031900111,12345678,1280.50,20261218,12345678901234567890,"
                               "QL:ABCD/EFGH-IJKL.MNOP,9133010600000000000X,00001234";

// The key that types c on the US layout, and whether Shift goes with it.
std::pair<uint16_t, bool> us_key(char c)
{
    static const std::string rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const uint16_t starts[] = {KEY_Q, KEY_A, KEY_Z};
    if (c >= '1' && c <= '9')
        return {static_cast<uint16_t>(KEY_1 + (c - '1')), false};
    switch (c) {
    case '0': return {KEY_0, false};
    case ',': return {KEY_COMMA, false};
    case '.': return {KEY_DOT, false};
    case '/': return {KEY_SLASH, false};
    case '-': return {KEY_MINUS, false};
    case ':': return {KEY_SEMICOLON, true};
    default: break;
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int row = 0; row < 3; ++row)
        if (const size_t at = rows[row].find(lower); at != std::string::npos)
            return {static_cast<uint16_t>(starts[row] + at), lower != c};
    throw std::invalid_argument("no US key for the character");
}

// The gun types text and Enter, one report a millisecond.
void type_scan(KernelInputQueue& kernel, const std::string& text)
{
    const auto report = [&](uint16_t code, int value) {
        kernel.key(code, value);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    for (const char c : text) {
        const auto [code, shift] = us_key(c);
        if (shift)
            report(KEY_LEFTSHIFT, 1);
        report(code, 1);
        report(code, 0);
        if (shift)
            report(KEY_LEFTSHIFT, 0);
    }
    report(KEY_ENTER, 1);
    report(KEY_ENTER, 0);
}

class KeyboardGun : public ScannerLibraryTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(umockdev_preload::active()) << "the test did not start again under umockdev's preload";
        gun = std::make_unique<UmockdevGun>();
        library_log::clear();
    }
    // The grab is released while the testbed still answers for the device.
    void TearDown() override
    {
        if (gun)
            close();
    }

    // endGapMs 0: the library's default; more: further lines of the section.
    static int openGun(const QString& device, int endGapMs = 0, const QByteArray& more = {})
    {
        QFile ini(folder->filePath(QStringLiteral("Scanner_Access.ini")));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Scanner]\r\nDevice=" + QFile::encodeName(device) + "\r\n"
                  + (endGapMs > 0 ? "EndGapMs=" + QByteArray::number(endGapMs) + "\r\n" : QByteArray()) + more);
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

// Quillon reads once a second; the library's own thread drains the gun in between, so the
// kernel's 64-record queue never overflows under a long scan.
TEST_F(KeyboardGun, LongScanTypedWhileTheHostSleepsArrivesWhole)
{
    gun->plug(9);
    KernelInputQueue kernel(gun->nodeFile());
    ASSERT_EQ(openGun(QStringLiteral("usb:0c2e:0b61")), 0);
    char buffer[64];
    EXPECT_EQ(read(buffer, sizeof buffer, 0), 0);
    std::thread typist([&] { type_scan(kernel, kInvoiceQr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    typist.join();
    EXPECT_EQ(scans(1), Scans{kInvoiceQr});
}

// The kernel dropped records inside a scan, Shift's release among them: none of that scan is
// relayed, and the next comes as typed because the key state was read back from the device.
TEST_F(KeyboardGun, OverflowInsideAScanDropsItWholeAndReleasesShift)
{
    gun->plug(9);
    ASSERT_EQ(openGun(QStringLiteral("usb:0c2e:0b61")), 0);
    gun->setState({KEY_H}, {});
    gun->replay(QStringLiteral("overflow_shift_held.evemu"));
    EXPECT_EQ(scans(1), Scans{"next-1"});
    const QStringList lines = logged();
    EXPECT_EQ(lines.filter(QStringLiteral(u"扫描枪输入溢出")).size(), 1) << lines.join(u'\n').toStdString();
}

struct Recorded {
    const char* file;
    Scans scans;
    QByteArray settings; // lines of Scanner_Access.ini beside the device
};

void PrintTo(const Recorded& recorded, std::ostream* out)
{
    *out << recorded.file;
}

// What guns set up in other ways type, replayed at the default idle gap.
class KeyboardGunRecordings : public KeyboardGun, public testing::WithParamInterface<Recorded> {};

TEST_P(KeyboardGunRecordings, ArriveAsTheGunsMeantThem)
{
    gun->plug(9);
    ASSERT_EQ(openGun(QStringLiteral("usb:0c2e:0b61"), 0, GetParam().settings), 0);
    gun->replay(QString::fromLatin1(GetParam().file));
    EXPECT_EQ(scans(GetParam().scans.size()), GetParam().scans);
    char buffer[64];
    EXPECT_EQ(read(buffer, sizeof buffer, 200), 0) << "a scan was split";
}

const std::string kGs1Scan = "0104012345678901\x1d" "10ABC123\x1d" "21XYZ";
const std::string kEnterpriseScan = to_gbk(QStringLiteral(u"N:杭州青禾商贸有限公司→S:91330106MA2B7XXXX→J:661234567890→D:")).toStdString();

INSTANTIATE_TEST_SUITE_P(
    Guns, KeyboardGunRecordings,
    testing::Values(Recorded{"alt_enterprise.evemu", {kEnterpriseScan}, {}},
                    Recorded{"alt_enterprise_numlock.evemu", {kEnterpriseScan}, {}},
                    Recorded{"keypad_digits.evemu", {"01,04,044031900111,12345678,1280.50,20261218,-+*/"}, {}},
                    Recorded{"group_separators.evemu", {kGs1Scan}, {}},
                    Recorded{"group_separators_f8.evemu", {kGs1Scan}, "GsKey=F8\r\n"}));

// A composite gun with its mouse interface first, a second gun of the same ids and a device of
// the same vendor with another product id: the keyboard interfaces of both guns are taken, and
// nothing else.
TEST_F(KeyboardGun, UsbNameTakesEveryKeyboardInterfaceOfEveryGunWithTheIds)
{
    gun->addDevices(QStringLiteral("more_guns.umockdev"),
                    {"/dev/input/event20", "/dev/input/event21", "/dev/input/event22", "/dev/input/event23",
                     "/dev/input/event24"});
    ASSERT_EQ(openGun(QStringLiteral("usb:0c2e:0b61")), 0);
    for (const char* node : {"/dev/input/event21", "/dev/input/event23"})
        EXPECT_TRUE(gun->grabbed(node)) << node;
    for (const char* node : {"/dev/input/event20", "/dev/input/event22", "/dev/input/event24"})
        EXPECT_FALSE(gun->grabbed(node)) << node;
    EXPECT_EQ(logged(), (QStringList{QStringLiteral(u"扫描枪已接管：/dev/input/event21"),
                                     QStringLiteral(u"扫描枪已接管：/dev/input/event23")}));
    // Both guns type at once, each scan whole.
    gun->replay("/dev/input/event21", QStringLiteral("keypad_digits.evemu"));
    gun->replay("/dev/input/event23", QStringLiteral("group_separators.evemu"));
    Scans got = scans(2);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Scans{"01,04,044031900111,12345678,1280.50,20261218,-+*/", "0104012345678901\x1d" "10ABC123\x1d" "21XYZ"}));
}

// A by-id name stands for its own gun only: its keyboard interface, not its mouse or consumer
// control, and not the other gun of the same ids.
TEST_F(KeyboardGun, ByIdNameTakesTheKeyboardInterfacesOfItsGunOnly)
{
    gun->addDevices(QStringLiteral("more_guns.umockdev"),
                    {"/dev/input/event20", "/dev/input/event21", "/dev/input/event22", "/dev/input/event23"});
    const QString byId = QStringLiteral("/dev/input/by-id/usb-Honeywell_1900_B-event-kbd");
    gun->link(byId, 21);
    ASSERT_EQ(openGun(byId), 0);
    EXPECT_TRUE(gun->grabbed("/dev/input/event21"));
    for (const char* node : {"/dev/input/event20", "/dev/input/event22", "/dev/input/event23"})
        EXPECT_FALSE(gun->grabbed(node)) << node;
}

// Nobody reads: 64 scans wait, the newest beyond them are refused and counted.
TEST_F(KeyboardGun, FullQueueRefusesTheNewestScansAndCountsThem)
{
    gun->plug(9);
    ASSERT_EQ(openGun(QStringLiteral("usb:0c2e:0b61")), 0);
    gun->replay(QStringLiteral("many_scans.evemu"));
    const QString second = QStringLiteral(u"扫描枪扫码队列已满，扫码已丢弃：2");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!logged().contains(second) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(logged().filter(QStringLiteral(u"扫描枪扫码队列已满")),
              (QStringList{QStringLiteral(u"扫描枪扫码队列已满，扫码已丢弃：1"), second}));
    Scans expected;
    for (int i = 1; i <= 64; ++i)
        expected.push_back(QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0')).toStdString());
    EXPECT_EQ(scans(64), expected);
    char buffer[64];
    EXPECT_EQ(read(buffer, sizeof buffer, 100), 0);
}

// Unloading the library stops its reader and lets go of the gun.
TEST_F(KeyboardGun, UnloadingTheLibraryReleasesTheGrab)
{
    gun->plug(9);
    QTemporaryDir other;
    ASSERT_TRUE(place_scanner_library(other.path()));
    ASSERT_TRUE(set_scanner_device(other.path(), QStringLiteral("usb:0c2e:0b61")));
    void* library = ::dlopen(QFile::encodeName(other.filePath(QStringLiteral("libScanner_Access.so"))).constData(),
                             RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    const auto openOther = reinterpret_cast<int (*)(char*)>(::dlsym(library, "Scanner_Open"));
    char info[1000] = {};
    ASSERT_EQ(openOther(info), 0) << info;
    EXPECT_TRUE(gun->grabbed());
    EXPECT_EQ(::dlclose(library), 0);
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
        library_log::clear();
        const int first = openGun(QStringLiteral("/dev/input/event9"));
        const int second = openGun(QStringLiteral("/dev/input/event9"));
        const bool loggedOnce = logged() == QStringList{QStringLiteral(u"扫描枪无访问权限：/dev/input/event9")};
        return (first == EACCES ? 0 : 1) | (second == EACCES ? 0 : 2) | (loggedOnce ? 0 : 4);
    });
    EXPECT_EQ(refusals, 0) << "1: first open, 2: second open, 4: the log lines";
}

} // namespace
