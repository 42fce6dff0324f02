// Relays SCANS scans through the main window's relay tick to a peer on loopback, each announced in
// the tray (with "qt-balloon": by Qt's own balloon instead of Quillon's), with the daily log on; prints
// resident memory, open files and threads after a warm-up and at the end, one "name=value" line each.
#include "common/ini_file.h"
#include "common/program_folder.h"
#include "quillon/scanner/tewm_input_thread.h"
#include "quillon/service/maker_libraries.h"
#include "quillon/shell/settings.h"
#include "quillon/shell/tfmmain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <cstdio>

namespace {

qint64 rss_kb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

qsizetype entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

void report(const char* when, int relayed, int balloons)
{
    std::printf("%s_balloons=%d\n", when, balloons);
    std::printf("%s_scans=%d\n%s_rss_kb=%lld\n%s_open_files=%lld\n%s_threads=%lld\n", when, relayed, when,
        static_cast<long long>(rss_kb()), when,
        static_cast<long long>(entries(QStringLiteral("/proc/self/fd"))), when,
        static_cast<long long>(entries(QStringLiteral("/proc/self/task"))));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int scans = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    const int warmUp = qMin(200, scans / 10);
    // The maker's libraries come from the staged program folder (the second argument).
    set_program_folder_override(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
    QString error;
    if (!MakerLibraries::bind(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir folder;
    set_program_folder_override(folder.path());
    QUdpSocket peer;
    peer.bind(QHostAddress::LocalHost, 0);
    IniFile ini(settings::path());
    ini.writeInteger(settings::kSys, settings::kUdpPrt, peer.localPort());
    ini.writeBool(settings::kLogfile, settings::kIs, true);

    TFmMain window;
    window.FIni = std::make_unique<IniFile>(settings::path());
    // "qt-balloon", the reference: the same relay with Qt's own tray balloon for each scan.
    const bool qtBalloon = argc > 3 && QByteArray(argv[3]) == "qt-balloon";
    window.UseTray(!qtBalloon);
    window.Tray->setVisible(true);
    // The reading thread's state without a gun: the bench hands the scans over itself.
    auto* thread = new TEwm_Input_Thread(window.tmr_Ewm);
    thread->FDriverFound = true;
    thread->FOpened = true;
    window.FScanThread = thread;

    int relayed = 0;
    int balloons = 0;
    QObject::connect(&window, &TFmMain::noticeShown, [&] { ++balloons; });
    for (int i = 0; i < scans; ++i) {
        const QByteArray text = "N:SOAK" + QByteArray::number(i) + "\xA1\xFAS9133\xA1\xFAJ66\xA1\xFA" + "D1";
        ScanText scan { text, { "SOAK" + QByteArray::number(i), "9133", "66", "1" } };
        thread->FPending.push(scan);
        window.tmr_EwmTimer();
        if (qtBalloon) {
            window.Tray->showMessage(QStringLiteral("扫描枪"), QString::fromLatin1(scan.fields.constFirst()),
                QSystemTrayIcon::Information, 10000);
        }
        while (peer.hasPendingDatagrams()) {
            peer.receiveDatagram();
            ++relayed;
        }
        QCoreApplication::processEvents();
        if (i + 1 == warmUp)
            report("start", relayed, balloons);
    }
    QCoreApplication::processEvents();
    while (peer.hasPendingDatagrams()) {
        peer.receiveDatagram();
        ++relayed;
    }
    report("end", relayed, balloons);
    window.FScanThread = nullptr;
    delete thread;
    return 0;
}
