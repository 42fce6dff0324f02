#pragma once
// The updater's main window. The shell builds it and takes the start-up path; the window methods of
// the update run (tfmain_update.cpp) drive the engine's download, monitor and installation.
#include "kt_update/engine/fleet_report.h"
#include "kt_update/engine/release_signature.h"
#include "kt_update/shell/http_client_settings.h"

#include <QColor>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class DragPicture;
class FlatButton;
class LinkLabel;
class tpubinfo;
class TMonitor_Thread;
class HttpDownload;

enum class TWorkMode { wmRead, wmWrite };

class TFMain : public QWidget {
    Q_OBJECT
public:
    // updateParam: the first command-line argument ("~"-separated).
    explicit TFMain(const QString& updateParam, QWidget* parent = nullptr);
    ~TFMain() override;

    // A click action as the buttons carry it; the start and close buttons are rebound at run time.
    using ClickAction = void (TFMain::*)(QObject* sender);

    // --- controls ---
    DragPicture* img1 = nullptr;
    LinkLabel* LabelSet = nullptr;
    FlatButton* EB_Close = nullptr;
    QLabel* Imagea = nullptr;
    QLabel* Linfo = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* LabelMax = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* LabelCurrent = nullptr;
    QPlainTextEdit* edtList = nullptr;
    FlatButton* Btn_Update = nullptr;
    FlatButton* EHSB_RunMin = nullptr;
    QLabel* up_Img = nullptr;
    QLabel* Label1 = nullptr;
    QProgressBar* PB_down = nullptr;
    FlatButton* EHSB_stop = nullptr;
    QFrame* PsetProxy = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* RB_Proxy = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* Edt_ProxyIP = nullptr;
    QLineEdit* Edt_ProxyPort = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* Edt_ProxyUser = nullptr;
    QLabel* Label9 = nullptr;
    QLineEdit* Edt_ProxyPWD = nullptr;
    FlatButton* EHSpeedButton1 = nullptr;
    FlatButton* EHSpeedButton2 = nullptr;
    HttpClientSettings IdHTTP1;

    ClickAction Btn_Update_OnClick = &TFMain::Btn_UpdateClick;
    ClickAction EB_Close_OnClick = &TFMain::EB_CloseClick;

    // --- state ---
    tpubinfo* pubinfo = nullptr; // released once: FormDestroy, or earlier by EB_up_error
    QString update_param;
    int Flag_Tb = 0;
    QSystemTrayIcon* lpData = nullptr;
    bool isinitshow = true;
    bool user_isstop = false;
    bool terminated = false; // the application has been asked to end

    // --- start-up and window (kt_update/shell) ---
    void FormCreate(QObject* sender);
    void FormShow(QObject* sender);
    void FormDestroy(QObject* sender);
    bool load_settings();
    void EB_CloseClick(QObject* sender);
    void QZSJ_EBCloseClick(QObject* sender);
    void img1MouseDown(QObject* sender);
    void AppEventsException(QObject* sender, const QString& message);
    // Ends the event loop (at once when it runs, else as soon as it starts); nothing more is shown.
    void end_application();
    // Restores and raises the window for a later start of the program (with its activation token).
    void bring_forward(const QString& activationToken = QString());

    // transfer events of the download client, on the UI thread
    void IdHTTP1Connected(QObject* sender);
    void IdHTTP1Disconnected(QObject* sender);
    void IdHTTP1Status(QObject* sender, int statusCode, const QString& statusText);
    void IdHTTP1WorkBegin(QObject* sender, TWorkMode mode, qint64 workCountMax);
    void IdHTTP1Work(QObject* sender, TWorkMode mode, qint64 workCount);
    void IdHTTP1WorkEnd(QObject* sender, TWorkMode mode);

    // status line and run log
    void show_status(const QString& message, const QColor& colour);

    // settings into the HTTP client
    void set_proxy(bool on);
    void apply_proxy();

    // version check
    bool isrun_Update(int mode);
    void parse_reply(const QString& reply);
    void show_saved_info();
    void fill_news_list(const QString& text, QChar separator);

    // tray icon
    void min_ico(QObject* sender);
    void OpNotifyIcon();
    void delbaricon();
    void WMBarIcon(QSystemTrayIcon::ActivationReason reason);

    // proxy panel
    void LabelSetClick(QObject* sender);
    void proxy_panel(int tag);
    void RB_ProxyClick(QObject* sender);
    void sync_proxy_edits();

    // --- update run (tfmain_update.cpp) ---
    void Btn_UpdateClick(QObject* sender);
    // maxBytes: the file may not grow past it (the signed size); -1 for no bound.
    bool down_file(qint64 maxBytes = -1);
    void show_download_stopped(); // the window after a transfer that did not complete
    void download_failed(); // the run log's reason, and the start button back for another try
    void EHSB_stopClick(QObject* sender);
    void EB_up_successful(QObject* sender);
    void EB_up_error(QObject* sender);
    void monitor_switch(int on);
    int count_related();
    bool run_install(const QString& path);
    TMonitor_Thread* monitor = nullptr; // child of the window: stopped and awaited when it goes
    bool monitor_started = false;
    HttpDownload* down_client = nullptr; // the download in progress, for the stop action
    bool update_running = false; // a run (transfer to installation) is under way
    QString down_md5; // upper-case digest of the last downloaded file
    QString down_failure; // why the last download failed, for the run log
    bool down_passed_limit = false; // the last download went past its bound
    // --- end of update run ---

    // --- publisher's signature (tfmain_signature.cpp) ---
    // The .minisig beside the installer; nothing when it cannot be fetched, the reason in
    // down_failure. The stop button ends it like the download.
    std::optional<QByteArray> fetch_signature();
    OfferedRelease offered_release() const;
    void refuse_update(const ReleaseRefusal& refusal);
    // The accepted signature of the pending update: the update service checks it again as root.
    QByteArray down_signature;
    // --- end of publisher's signature ---

    // --- publisher's statement, staged rollout and run reports (tfmain_fleet.cpp) ---
    struct AnswerDoubt {
        QString why; // for the window and the run log
        QString reasonClass; // for the report
        QString release; // the version it concerns, for the report
    };
    // With the publisher's keys: why the service's answer cannot be trusted to tell what is current
    // (no valid, unexpired statement, a replay, a withheld update); nothing when it can, or without keys.
    std::optional<AnswerDoubt> doubted_answer(const QString& checkAddress, const QString& reply);
    // The installer's signature fetched and accepted at the check: its rollout decides at once.
    bool held_back_at_check();
    // Whether this machine's turn for the signed release has not come; the window says so.
    bool held_back_by_rollout(const ReleaseSignature& signature);
    // Posts the run's outcome to the publisher, without waiting for it.
    // release: the version on offer when empty.
    void report_run(const QString& result, const QString& reasonClass, const QString& release = QString());
    int rollout_bucket_now = -1; // this machine's bucket for the release on offer, once reckoned
    ReportSender reports;
    // --- end of publisher's statement, staged rollout and run reports ---

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build_controls();
    void build_proxy_panel();
    // Runs a handler; an error that it does not catch goes to AppEventsException.
    void guarded(QObject* sender, const std::function<void()>& handler);
    void perform(ClickAction action, QObject* sender);
};
