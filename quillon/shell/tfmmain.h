#pragma once
// The main window of Quillon. The shell builds it and wires the subsystems in FormCreate; each
// subsystem defines its own handlers in its own folder (tfmmain_*.cpp).
#include "common/ini_file.h"

#include "platform/udp_sockets.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;
class QUdpSocket;

class TDevqry;
class tskpxxcxparam;
class tskpxxcxresult;
class CardReport;
class TEwm_Input_Thread;
class TrayBalloon;
class PeerLookup;
class QHostAddress;
struct ScanText;

// lblQYMC wraps its enterprise name over this many lines of its font.
constexpr int kEnterpriseNameLines = 3;

class TFmMain : public QWidget {
    Q_OBJECT
public:
    // Builds the controls and their connections; main() runs FormCreate once the window exists.
    explicit TFmMain(QWidget* parent = nullptr);
    ~TFmMain() override;

    // --- shell (quillon/shell) ---
    QFrame* pnlQyjbxx = nullptr;
    QLabel* lbl1 = nullptr;
    QLabel* lbl2 = nullptr;
    QLabel* lbl3 = nullptr;
    QLabel* lblQYMC = nullptr;
    QLabel* lblQYSH = nullptr;
    QLabel* lblJQBH = nullptr;
    QPushButton* btnQYXX = nullptr;
    QPushButton* btnDyEwm = nullptr;
    QPushButton* btnBinding = nullptr;
    QLabel* imgEwm = nullptr;
    QLabel* lblVerifyCode = nullptr;
    QLabel* lbl6 = nullptr;
    QPushButton* btnScEwm = nullptr;
    QPushButton* btnScVerify = nullptr;
    QPushButton* btnGzhEwm = nullptr;
    // Without a tray the tray menu's commands are here, in the window; hidden while a tray shows.
    QPushButton* btnMenu = nullptr;
    QStatusBar* stat1 = nullptr;
    QTimer* tmr_Ewm = nullptr;
    QTimer* tmr1 = nullptr;
    QSystemTrayIcon* Tray = nullptr;
    QMenu* pmTray = nullptr;
    QAction* MiOpen = nullptr;
    QAction* N4 = nullptr;
    QAction* N5 = nullptr;
    QAction* N6 = nullptr;
    QAction* N3 = nullptr;
    QAction* MiClose = nullptr;

    QString FProgramFolder;
    std::unique_ptr<IniFile> FIni;
    QString FUrl;
    QString FPsw;
    QString FGzh;
    QString FUdpSvr;
    int FUdpPrt = 0;
    bool FSessionEnding = false;

    void FormCreate();
    void ClearQyxx();
    void ShowMainWindow(const QString& activationToken = QString());
    void HideToTray();
    void MiOpenClick();
    void N4Click();
    void N5Click();
    void N6Click();
    void N3Click();
    void MiCloseClick();
    void TrayDblClick();
    void tmr1Timer();
    // End of the user's session: the window may close from now on.
    void SessionEnding();
    // The desktop's tray came or went: with one Quillon lives in it, without one the window is an
    // ordinary window on the task bar that minimises instead of hiding.
    void UseTray(bool available);
    bool FUseTray = true;
    // A scan's notice: the tray's balloon, else the desktop's notification service.
    void ShowNotice(const QString& title, const QString& text, int timeoutMs);
    TrayBalloon* FBalloon = nullptr; // made at the first notice beside an XEmbed tray icon

    // --- device query (quillon/devquery) ---
    std::unique_ptr<TDevqry> FDevqry;
    std::unique_ptr<tskpxxcxparam> FQueryParam;
    std::unique_ptr<tskpxxcxresult> FQueryResult;
    void CreateDeviceQuery(); // FormCreate steps 1 and 2
    void btnQYXXClick();
    void SetQyxx();

    // --- registration (quillon/service) ---
    QByteArray MakeVerifyCode() const;
    void btnScVerifyClick();
    void btnBindingClick();
    void OpenBindingDialog(); // N5Click, once a tax number is known

    // --- cards (quillon/cards) ---
    std::unique_ptr<CardReport> frxrprt_qykpxx;
    std::unique_ptr<CardReport> frx_GzhEwm;
    void CreateCardReports();
    QString FillTemplate(const QString& tmpl) const;
    bool LoadCardPicture(CardReport& report, const QString& file);
    void btnScEwmClick();
    void btnDyEwmClick();
    void btnGzhEwmClick();

    // --- scanner relay (quillon/scanner) ---
    TEwm_Input_Thread* FScanThread = nullptr; // frees itself when its loop ends
    QUdpSocket* udpSvr = nullptr;
    void StartScanner(); // FormCreate step 8
    void StopScanner();  // MiClose
    void ActiveUdp();
    void udpSvrUDPRead(const QByteArray& datagram, const QHostAddress& sender, quint16 senderPort);
    void tmr_EwmTimer();
    QByteArray FUdpKey;             // sys/UdpKey, read once
    bool FRelayErrorShown = false; // one error box at a time while the tick goes on
    QString FRelayWaitLogged;       // why scans wait, as last logged
    QLabel* lblLogState = nullptr;  // "日志无法写入" while the daily log fails
    QDateTime FLogNoticeAt;         // the last notice about the log
    PeerLookup* FPeerLookup = nullptr;
    const QByteArray& RelayKey();
    PeerLookup& PeerAddresses();
    QList<AccountId> PeerAccounts() const;
    QString RelayScan(const ScanText& scan);
    QString RelayWaits(const QString& reason);
    void ReportRelayError(const QString& text);
    void ShowLogHealth();

signals:
    // Every notice shown, balloon or desktop notification.
    void noticeShown(const QString& title, const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
};
