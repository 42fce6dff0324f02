#include "common/gbk.h"
#include "quillon/scanner/relay_cipher.h"
#include "quillon/scanner/tewm_input_thread.h"
#include "quillon/scanner/udp_datagram.h"
#include "quillon/shell/error_report.h"
#include "quillon/shell/log_file.h"
#include "quillon/shell/settings.h"
#include "quillon/shell/tfmmain.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QStatusBar>
#include <QTimer>
#include <QUdpSocket>
#include <vector>

namespace {

constexpr int kPortStep = 100;
constexpr int kPortAttempts = 10;
constexpr int kBalloonMs = 10000;
constexpr int kMinSummaryFields = 4;
// Longest wait for the reading thread at exit: one read of the gun plus a margin.
constexpr int kStopWaitMs = 3000;
const QByteArray kScanPrefix("EWM@@@");
const QByteArray kSessionEnding("SessionEnding");

QByteArray summary_of(const TEwm_Input_Thread::Scan& scan)
{
    if (scan.FScanFields.size() < kMinSummaryFields)
        return scan.FScanText;
    return scan.FScanFields.mid(0, kMinSummaryFields).join("..");
}

} // namespace

const QByteArray& TFmMain::RelayKey()
{
    if (FUdpKey.isEmpty())
        FUdpKey = to_gbk(FIni->readString(settings::kSys, settings::kUdpKey, settings::kDefaultUdpKey));
    return FUdpKey;
}

void TFmMain::StartScanner()
{
    if (FScanThread)
        return;
    FScanThread = new TEwm_Input_Thread(tmr_Ewm);
    connect(FScanThread, &QObject::destroyed, this, [this] { FScanThread = nullptr; });
    // Whatever ends the event loop, the thread must not outlive the log and settings it writes.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &TFmMain::StopScanner, Qt::UniqueConnection);
    FScanThread->start();
}

void TFmMain::StopScanner()
{
    if (!FScanThread)
        return;
    FScanThread->Stop();
    if (FScanThread->wait(kStopWaitMs)) {
        delete FScanThread;
        return;
    }
    // Still blocked in the scanner library: cut it off; the process ends around it. It is never
    // freed while it may run, so it stays listed here for good (a leak checker sees it as kept).
    static auto* const abandoned = new std::vector<TEwm_Input_Thread*>;
    FScanThread->Abandon();
    abandoned->push_back(FScanThread);
    FScanThread = nullptr;
}

void TFmMain::ActiveUdp()
{
    const int first = FIni->readInteger(settings::kSys, settings::kUdpPrtSvr, settings::kDefaultUdpPrtSvr);
    if (!udpSvr) {
        udpSvr = new QUdpSocket(this);
        udpSvr->setProxy(QNetworkProxy::NoProxy); // a local listener, never behind a proxy
        connect(udpSvr, &QUdpSocket::readyRead, this, [this] {
            while (udpSvr->hasPendingDatagrams()) {
                const QNetworkDatagram datagram = udpSvr->receiveDatagram();
                udpSvrUDPRead(datagram.data(), datagram.senderAddress().toString());
            }
        });
    }
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        const int port = first + attempt * kPortStep;
        if (port <= 0 || port > 65535)
            continue;
        // No address sharing: a port that another program holds counts as taken.
        if (udpSvr->bind(QHostAddress::Any, static_cast<quint16>(port), QAbstractSocket::DontShareAddress)) {
            if (port != first)
                FIni->writeInteger(settings::kSys, settings::kUdpPrtSvr, port);
            return;
        }
    }
}

void TFmMain::udpSvrUDPRead(const QByteArray& datagram, const QString& senderAddress)
{
    try {
        if (peer_command(relay_decrypt(datagram, RelayKey())) != kSessionEnding)
            return;
        // Only the configured peer may end Quillon.
        const QString peer = FIni->readString(settings::kSys, settings::kUdpSvr, settings::kDefaultUdpSvr);
        if (!is_host_address(peer, senderAddress))
            return;
        FSessionEnding = true;
        close();
    } catch (...) {
    }
}

void TFmMain::tmr_EwmTimer()
{
    if (!FScanThread)
        return;
    if (!FScanThread->FDriverFound) {
        stat1->showMessage(QStringLiteral("扫描枪驱动缺失..."));
        return;
    }
    if (!FScanThread->FOpened) {
        stat1->showMessage(QStringLiteral("扫描枪打开失败..."));
        return;
    }
    const TEwm_Input_Thread::Scan scan = FScanThread->scan();
    if (!scan.FReady) {
        stat1->showMessage(QStringLiteral("扫描枪扫码等待中..."));
        return;
    }
    // The scan stays ready for a second tick; the peer gets it once (the status keeps its text).
    if (scan.FSerial == FRelayedScan)
        return;
    FRelayedScan = scan.FSerial;
    try {
        const QString summary = from_gbk(summary_of(scan));
        const QString status = QStringLiteral("扫描到企业：") + summary;
        stat1->showMessage(status);
        WriteLog(status);
        FUdpSvr = FIni->readString(settings::kSys, settings::kUdpSvr, settings::kDefaultUdpSvr);
        FUdpPrt = FIni->readInteger(settings::kSys, settings::kUdpPrt, settings::kDefaultUdpPrt);
        send_datagram(FUdpSvr, FUdpPrt, relay_encrypt(kScanPrefix + scan.FScanText, RelayKey()));
        WriteLog(QStringLiteral("通讯结束：") + from_gbk(scan.FScanText));
        ShowNotice(QStringLiteral("扫描枪"), summary, kBalloonMs);
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        // The box runs its own loop while the tick goes on: an error meanwhile goes to the log.
        if (FRelayErrorShown) {
            try {
                WriteLog(text);
            } catch (const std::exception&) {
                // the log itself fails: there is nowhere left to report to
            }
            return;
        }
        FRelayErrorShown = true;
        report_error(this, text);
        FRelayErrorShown = false;
    }
}
