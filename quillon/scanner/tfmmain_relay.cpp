#include "common/gbk.h"
#include "common/program_folder.h"
#include "quillon/scanner/peer_lookup.h"
#include "quillon/scanner/relay_cipher.h"
#include "quillon/scanner/tewm_input_thread.h"
#include "quillon/scanner/udp_datagram.h"
#include "quillon/shell/error_report.h"
#include "quillon/shell/log_file.h"
#include "quillon/shell/settings.h"
#include "quillon/shell/tfmmain.h"

#include <QCoreApplication>
#include <QLabel>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QStatusBar>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <utility>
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

// A notice about the log at most this often, however many lines fail.
constexpr qint64 kLogNoticeSecs = 3600;
const QString kLogNotice = QStringLiteral("日志文件无法写入（磁盘已满、只读或日志文件夹不存在）。扫码照常转发，日志恢复后自动继续写入。");

QByteArray summary_of(const ScanText& scan)
{
    if (scan.fields.size() < kMinSummaryFields)
        return scan.text;
    return scan.fields.mid(0, kMinSummaryFields).join("..");
}

// The log is kept as well as it can be; a line that cannot be written never holds up the relay
// (the log keeps the failure, and the tick shows it).
void relay_log(const QString& line)
{
    try {
        WriteLog(line);
    } catch (const std::exception&) {
    }
}

// The reading thread while it runs, for an exit that does not pass through StopScanner.
TEwm_Input_Thread* runningScanner = nullptr;

void stop_scanner(TEwm_Input_Thread* thread)
{
    thread->Stop();
    if (thread->wait(kStopWaitMs)) {
        delete thread;
        return;
    }
    // Still blocked in the scanner library: cut it off; the process ends around it. It is never
    // freed while it may run, so it stays listed here for good (a leak checker sees it as kept).
    static auto* const abandoned = new std::vector<TEwm_Input_Thread*>;
    thread->Abandon();
    abandoned->push_back(thread);
}

// Made on the main thread: exit() there destroys the thread's own objects first, before any static
// object that the reading thread may still use (the log's state, Qt's).
struct StopScannerAtExit {
    ~StopScannerAtExit()
    {
        if (TEwm_Input_Thread* thread = std::exchange(runningScanner, nullptr))
            stop_scanner(thread);
    }
};

bool is_loopback_host(const QString& host)
{
    const QHostAddress address(host);
    return address.isNull() ? host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0
                            : address.isLoopback();
}

QHostAddress plain_address(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : address;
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
    // Nor an exit() that bypasses the loop (Qt's own when the X server goes away).
    static thread_local const StopScannerAtExit stopAtExit;
    runningScanner = FScanThread;
    FScanThread->start();
}

void TFmMain::StopScanner()
{
    if (!FScanThread)
        return;
    runningScanner = nullptr;
    stop_scanner(std::exchange(FScanThread, nullptr));
}

// The accounts whose sockets may take scans on loopback: the user's own and those the
// administrator names (in a portable folder, its own settings file).
QList<AccountId> TFmMain::PeerAccounts() const
{
    const QString administrator = administrator_layer(settings::path());
    const IniFile source(administrator.isEmpty() ? settings::path() : administrator);
    QList<AccountId> accounts { current_account() };
    const QStringList names = source.readString(settings::kSys, settings::kUdpPeerAccounts).split(u',', Qt::SkipEmptyParts);
    for (const QString& name : names)
        if (const std::optional<AccountId> account = account_named(name.trimmed()))
            accounts.append(*account);
    return accounts;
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
                udpSvrUDPRead(datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort()));
            }
        });
    }
    // A peer on this PC speaks over loopback: the rest of the network has nothing to say to us.
    const QString peer = FIni->readString(settings::kSys, settings::kUdpSvr, settings::kDefaultUdpSvr);
    QHostAddress local = QHostAddress::Any;
    if (is_loopback_host(peer))
        local = QHostAddress(peer).protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::LocalHostIPv6
                                                                              : QHostAddress::LocalHost;
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        const int port = first + attempt * kPortStep;
        if (port <= 0 || port > 65535)
            continue;
        // No address sharing: a port that another program holds counts as taken.
        if (udpSvr->bind(local, static_cast<quint16>(port), QAbstractSocket::DontShareAddress)) {
            if (port != first)
                FIni->writeInteger(settings::kSys, settings::kUdpPrtSvr, port);
            return;
        }
    }
}

void TFmMain::udpSvrUDPRead(const QByteArray& datagram, const QHostAddress& sender, quint16 senderPort)
{
    try {
        if (peer_command(relay_decrypt(datagram, RelayKey())) != kSessionEnding)
            return;
        // Only the configured peer may end Quillon.
        const QString peer = FIni->readString(settings::kSys, settings::kUdpSvr, settings::kDefaultUdpSvr);
        const QHostAddress from = plain_address(sender);
        const QList<QHostAddress> known = PeerAddresses().addresses(peer).addresses;
        if (from.isNull() || !std::any_of(known.begin(), known.end(), [&](const QHostAddress& a) {
                return plain_address(a).isEqual(from);
            }))
            return;
        // On loopback every account sends from the same address: the kernel names the sending
        // socket's owner, as long as that socket is still open.
        if (from.isLoopback()) {
            const QList<AccountId> owners = udp_socket_owners(from, senderPort);
            const QString source = from.toString() + u':' + QString::number(senderPort);
            if (owners.isEmpty()) {
                relay_log(QStringLiteral("拒绝SessionEnding：发送端%1的套接字已关闭，无法确认其账户").arg(source));
                return;
            }
            for (const AccountId owner : owners)
                if (owner != current_account()) {
                    relay_log(QStringLiteral("拒绝SessionEnding：发送端%1属于账户%2").arg(source, account_text(owner)));
                    return;
                }
        }
        FSessionEnding = true;
        close();
    } catch (...) {
    }
}

PeerLookup& TFmMain::PeerAddresses()
{
    if (!FPeerLookup)
        FPeerLookup = new PeerLookup(this);
    return *FPeerLookup;
}

void TFmMain::ShowLogHealth()
{
    const QString failure = log_failure();
    if (!lblLogState) {
        lblLogState = new QLabel(QStringLiteral("日志无法写入"), stat1);
        stat1->addPermanentWidget(lblLogState);
    }
    lblLogState->setToolTip(failure);
    lblLogState->setVisible(!failure.isEmpty());
    if (failure.isEmpty())
        return;
    const QDateTime now = log_time();
    if (FLogNoticeAt.isValid() && FLogNoticeAt.secsTo(now) < kLogNoticeSecs && FLogNoticeAt <= now)
        return;
    FLogNoticeAt = now;
    ShowNotice(QStringLiteral("日志"), kLogNotice, kBalloonMs);
}

void TFmMain::tmr_EwmTimer()
{
    if (!FScanThread)
        return;
    ShowLogHealth();
    if (!FScanThread->FDriverFound) {
        stat1->showMessage(QStringLiteral("扫描枪驱动缺失..."));
        return;
    }
    if (!FScanThread->FOpened) {
        stat1->showMessage(QStringLiteral("扫描枪打开失败..."));
        return;
    }
    if (FScanThread->FPending.size() == 0) {
        stat1->showMessage(QStringLiteral("扫描枪扫码等待中..."));
        return;
    }
    // The scans go in the order they were read; the first that must wait holds back the rest.
    while (const std::optional<ScanText> scan = FScanThread->FPending.front()) {
        const QString waiting = RelayScan(*scan);
        if (!waiting.isEmpty()) {
            stat1->showMessage(QStringLiteral("%1条扫码等待发送：%2").arg(FScanThread->FPending.size()).arg(waiting));
            return;
        }
        // The box of a failed relay runs its own loop, in which the thread may have ended.
        if (!FScanThread)
            return;
    }
}

// Hands one scan to the peer; the reason it must wait, or empty once it is gone (sent, or dropped
// on an error that a retry would only repeat).
QString TFmMain::RelayScan(const ScanText& scan)
{
    const QString summary = from_gbk(summary_of(scan));
    const QString status = QStringLiteral("扫描到企业：") + summary;
    try {
        FUdpSvr = FIni->readString(settings::kSys, settings::kUdpSvr, settings::kDefaultUdpSvr);
        FUdpPrt = FIni->readInteger(settings::kSys, settings::kUdpPrt, settings::kDefaultUdpPrt);
        if (FUdpPrt <= 0 || FUdpPrt > 65535)
            throw std::runtime_error(QStringLiteral("Invalid port %1").arg(FUdpPrt).toStdString());
        const PeerLookup::Answer peer = PeerAddresses().addresses(FUdpSvr);
        if (peer.state == PeerLookup::State::Pending)
            return RelayWaits(QStringLiteral("正在查找对端地址%1").arg(FUdpSvr));
        if (peer.addresses.isEmpty())
            return RelayWaits(QStringLiteral("对端地址%1无法解析").arg(FUdpSvr));
        const QHostAddress target = relay_target(peer.addresses);
        const quint16 port = quint16(FUdpPrt);
        const QString where = target.toString() + u':' + QString::number(port);
        if (target.isLoopback()) {
            const PeerPort holder = check_peer_port(target, port, PeerAccounts());
            if (holder.state == PeerPort::State::NotListening)
                return RelayWaits(QStringLiteral("对端%1未运行").arg(where));
            if (holder.state == PeerPort::State::OtherAccount)
                return RelayWaits(QStringLiteral("对端端口%1由账户%2占用").arg(where, account_text(holder.holder)));
        }
        if (send_connected_datagram(target, port, relay_encrypt(kScanPrefix + scan.text, RelayKey()))
            == UdpSendResult::Refused)
            return RelayWaits(QStringLiteral("对端%1未运行").arg(where));
    } catch (const std::exception& error) {
        FScanThread->FPending.pop();
        stat1->showMessage(status);
        relay_log(status);
        ReportRelayError(QString::fromUtf8(error.what()));
        return {};
    }
    FScanThread->FPending.pop();
    FRelayWaitLogged.clear();
    stat1->showMessage(status);
    relay_log(status);
    relay_log(QStringLiteral("通讯结束：") + from_gbk(scan.text));
    ShowNotice(QStringLiteral("扫描枪"), summary, kBalloonMs);
    return {};
}

// The reason goes into the log once, not at every tick.
QString TFmMain::RelayWaits(const QString& reason)
{
    if (FRelayWaitLogged != reason) {
        FRelayWaitLogged = reason;
        relay_log(QStringLiteral("扫码暂不发送：") + reason);
    }
    return reason;
}

void TFmMain::ReportRelayError(const QString& text)
{
    // The box runs its own loop while the tick goes on: an error meanwhile goes to the log.
    if (FRelayErrorShown) {
        relay_log(text);
        return;
    }
    FRelayErrorShown = true;
    report_error(this, text);
    FRelayErrorShown = false;
}
