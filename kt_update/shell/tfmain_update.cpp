// The update run of the main window: download, digest check, stop, installation, the
// related-process monitor, and the finish and error exits.
#include "common/ini_file.h"
#include "common/program_folder.h"
#include "kt_update/engine/address_encoding.h"
#include "kt_update/engine/digest_check.h"
#include "kt_update/engine/download_target.h"
#include "kt_update/engine/http_download.h"
#include "kt_update/engine/installation.h"
#include "kt_update/engine/managed_update.h"
#include "kt_update/engine/partial_download.h"
#include "kt_update/engine/run_log.h"
#include "kt_update/engine/tmonitor_thread.h"
#include "kt_update/engine/update_service_client.h"
#include "kt_update/engine/update_trust.h"
#include "kt_update/engine/verified_copy.h"
#include "kt_update/shell/delay_ms.h"
#include "kt_update/shell/flat_button.h"
#include "kt_update/shell/load_image.h"
#include "kt_update/shell/tfinfomsg.h"
#include "kt_update/shell/tfmain.h"
#include "kt_update/shell/tpubinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>

namespace {

const QColor kBlack(0x00, 0x00, 0x00);
const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kRed(0xFF, 0x00, 0x00);

TWorkMode work_mode(TransferDirection direction)
{
    return direction == TransferDirection::Read ? TWorkMode::wmRead : TWorkMode::wmWrite;
}

// In stored mode set.ini may name the installer's digest; without it only HTTPS is trusted.
QByteArray stored_digest(const QString& iniPath)
{
    return IniFile(iniPath)
        .readString(QStringLiteral("Update"), QStringLiteral("DOWN_SJ_FILEMD5"))
        .toLatin1();
}

// Why the download failed, as the run log says it.
QString failure_text(PartialDownload& partial, const HttpDownload& client, bool stopped)
{
    // If the local file never opened, no request was sent and the client has nothing to tell, so
    // the reason is the file.
    if (!partial.file().isOpen())
        return download_failure_text(DownloadFailure::LocalFile, 0, {});
    const BodyFacts& body = client.body();
    return download_failure_text(
        stopped ? DownloadFailure::Stopped : body.failure, body.status, client.errorText());
}

// std::copy checks no bounds: RelatedNames must have room for at least as many entries as
// Process_exename.
RelatedNames related_names(const tpubinfo& info)
{
    RelatedNames names;
    std::copy(std::begin(info.Process_exename), std::end(info.Process_exename), names.begin());
    return names;
}

} // namespace

// One run from start to end: settle what is on offer, check trust and signature, ask the rollout,
// download, check a private copy, install. Each stage that fails shows its own outcome and leaves,
// so later stages may rely on the earlier ones having passed.
void TFMain::Btn_UpdateClick(QObject*)
{
    // The stop action shows the start button while the stopped transfer still winds down.
    if (update_running)
        return;
    update_running = true;
    // Cleared by a guard because the method has many exits; one that forgot it would leave the
    // start button dead.
    const auto runOver = qScopeGuard([this] { update_running = false; });
    monitor_switch(0);
    show_status(QStringLiteral("开始升级准备..."), kBlue);
    Btn_Update->hide();
    if (EHSB_RunMin->isHidden())
        EHSB_RunMin->show();

    if (pubinfo->Softup_type == 8) {
        // Zeroed before the fresh check, so a 1 left from an earlier check cannot carry the run
        // past the test below.
        pubinfo->Isinit = 0;
        // An empty stored digest leaves the one already in pubinfo as it is.
        isrun_Update(0);
    } else if (const QByteArray digest = stored_digest(pubinfo->INI_FileName); !digest.isEmpty()) {
        pubinfo->DOWN_SJ_FILEMD5 = digest;
    }
    if (pubinfo->Isinit != 1)
        return;

    // Only what the publisher signed may run, unless the owner of a folder outside the package
    // manager opted out while it has no key list.
    const UpdateTrust trust = update_trust(pubinfo->vcurr_path, managed_install());
    // Decides three things further on: the size bound of the download, the signature check of the
    // copy, and whether the file counts as vouched for.
    const bool signedOnly = trust.signedOnly;
    if (!signedOnly)
        Twlog_Thread(QStringLiteral(">>>") + unsigned_updates_line());
    ReleaseSignature signature;
    if (signedOnly) {
        // Without a key there is nothing to check a signature with: no fetch.
        const std::optional<QByteArray> text
            = trust.refusal || trust.keys.keys.isEmpty() ? QByteArray() : fetch_signature();
        // Empty here means the fetch failed. A trust refusal or a missing key gives a present but
        // empty array instead, so those cases pass on to the refusal below and are not reported as
        // a broken download.
        if (!text) {
            // Like a broken-off download: the partial file stays for the next press.
            show_download_stopped();
            download_failed();
            show();
            return;
        }
        // A refusal from the trust check comes first, and accept is then not called at all.
        if (const auto refusal
            = trust.refusal ? trust.refusal : signature.accept(trust.keys.keys, *text, offered_release())) {
            refuse_update(*refusal);
            show();
            return;
        }
        // Decided before anything is downloaded.
        if (held_back_by_rollout(signature)) {
            // Nothing was installed. The button now leads to EB_up_successful, which only closes
            // the program.
            Btn_Update->setText(QStringLiteral("升级完成"));
            Btn_Update->Tag = 6;
            Btn_Update_OnClick = &TFMain::EB_up_successful;
            Btn_Update->show();
            EHSB_stop->hide();
            EHSB_RunMin->hide();
            show();
            return;
        }
        // Set once signature and rollout have both passed; run_install hands it to the update
        // service later.
        down_signature = *text;
    }

    if (down_file(signedOnly ? signature.signedSize() : -1)) {
        delay_ms(6000);
        // From here on only a private copy is checked and run: whatever happens to the download
        // meanwhile, what runs is what passed. The package system judges a file by its name.
        const std::optional<VerifiedCopy> copy = make_private_copy(pubinfo->DOWN_SJ_FILENAME,
            pubinfo->vdown_path,
            managed_install() ? QStringLiteral("update.deb") : QFileInfo(pubinfo->DOWN_SJ_FILENAME).fileName());
        // Declared after the copy, so it runs before the copy is destroyed, and on every way out
        // of this block, after the installation has finished with the file.
        const auto dropCopy = qScopeGuard([&copy] {
            if (copy)
                remove_private_copy(*copy);
        });
        // Takes the optional itself, so a copy that could not be made is also judged here when
        // signatures are required.
        if (const auto refusal = signedOnly ? signature.check(copy) : std::nullopt) {
            refuse_update(*refusal);
            show();
            return;
        }
        // The digest is that of the private copy, the file that will run, not of the download it
        // was made from.
        down_md5 = copy ? copy->md5 : QString();
        show_status(QStringLiteral("FHASH-WF->>") + down_md5, kBlue);
        show_status(QStringLiteral("下载完成，..."), kBlue);
        // A valid signature vouches for the file as verified HTTPS does.
        const bool vouched = signedOnly || is_https_address(pubinfo->DOWN_SJ_xzdz.toUtf8());
        if (digest_accepted(QString::fromLatin1(pubinfo->DOWN_SJ_FILEMD5), down_md5, vouched)) {
            show_status(QStringLiteral("下载校验成功..."), kBlue);
            // A stop confirmed after the last byte arrived still prevents the installation.
            if (!user_isstop) {
                show_status(QStringLiteral("下载成功，升级开始..."), kBlue);
                const bool installed = run_install(copy->path);
                report_run(installed ? QStringLiteral("installed") : QStringLiteral("failed"),
                    installed ? QString() : QStringLiteral("install"));
                if (installed) {
                    // After a success both buttons end the program, so a further press cannot
                    // start a second run. After a failed installation they keep their actions.
                    EB_Close_OnClick = &TFMain::EB_up_successful;
                    Btn_Update_OnClick = &TFMain::EB_up_successful;
                    Btn_Update->Tag = 6;
                    Btn_Update->setText(QStringLiteral("升级完成"));
                }
            }
        } else {
            // A partial file is continued by the next run, so data with a wrong digest must go or
            // it would be built upon again.
            PartialDownload::discard(pubinfo->DOWN_SJ_FILENAME);
            show_status(QStringLiteral("网络异常，下载升级文件失败..."), kBlue);
            report_run(QStringLiteral("failed"), QStringLiteral("digest"));
            Btn_Update->setText(QStringLiteral("开始升级"));
            Btn_Update->show();
        }
        user_isstop = false;
    } else if (down_passed_limit) {
        // Reached only with a signed size, since down_file sets the flag only for a bound of 0 or
        // more. It is treated as a refused signature, not as a network failure, so the partial
        // file is discarded.
        refuse_update({ FailedCheck::Size,
            QStringLiteral("下载超过了签名的大小 size=%1").arg(signature.signedSize()) });
    } else {
        download_failed();
    }
    show();
}

void TFMain::download_failed()
{
    show_status(QStringLiteral("下载升级文件失败..."), kBlue);
    // Has to come before user_isstop is set below, or every failure would be reported as
    // "stopped".
    report_run(QStringLiteral("failed"), user_isstop ? QStringLiteral("stopped") : QStringLiteral("download"));
    Twlog_Thread(QStringLiteral(">>>失败原因>>") + down_failure + QStringLiteral("..."));
    Btn_Update->setText(QStringLiteral("开始升级"));
    Btn_Update->show();
    EHSB_stop->hide();
    // Stays set until the next fetch_signature or down_file clears it.
    user_isstop = true;
    PB_down->setValue(0);
    Btn_Update->Tag = 0;
    Btn_Update_OnClick = &TFMain::Btn_UpdateClick;
}

// Changes the window only. The log line, the report and the rebinding of the start button come
// from download_failed, which Btn_UpdateClick calls next.
void TFMain::show_download_stopped()
{
    show_status(QStringLiteral("下载失败，升级中止..."), kRed);
    load_image(QStringLiteral("UP03"), up_Img);
    Btn_Update->show();
    EHSB_RunMin->hide();
    PB_down->setValue(0);
}

// Returns true only when the whole file arrived and the user did not stop. The other outcomes are
// left in members for the caller: down_failure for the log, and down_passed_limit to tell an
// oversized file from an ordinary failure.
bool TFMain::down_file(qint64 maxBytes)
{
    down_passed_limit = false;
    user_isstop = false;
    PB_down->setValue(0);
    PB_down->show();
    EHSB_stop->show();

    const QString address = pubinfo->DOWN_SJ_xzdz;
    load_image(QStringLiteral("UP02"), up_Img);
    show_status(QStringLiteral("开始下载>>") + address + QStringLiteral("..."), kBlack);

    const QString localPath = download_file_path(pubinfo->vdown_path, address);
    // Set before the transfer, so it names the target even if the download fails.
    pubinfo->DOWN_SJ_FILENAME = localPath;
    const QByteArray request = download_request(address);
    QDir().mkpath(pubinfo->vdown_path);

    auto* client = new HttpDownload(this);
    down_client = client;
    DownloadLimits limits = DownloadLimits::fromEnvironment();
    // Replaces only the size bound; the other limits stay as the environment gave them.
    limits.maxBytes = maxBytes;
    client->setLimits(limits);
    client->setProxy(
        { IdHTTP1.ProxyServer, IdHTTP1.ProxyPort, IdHTTP1.ProxyUsername, IdHTTP1.ProxyPassword });
    // The handlers are connected before get is called, as get returns only when the transfer is
    // over.
    connect(client, &HttpDownload::connectedEvent, this, [this, client] { IdHTTP1Connected(client); });
    connect(client, &HttpDownload::disconnectedEvent, this, [this, client] { IdHTTP1Disconnected(client); });
    connect(client, &HttpDownload::statusEvent, this,
        [this, client](int code, const QString& text) { IdHTTP1Status(client, code, text); });
    connect(client, &HttpDownload::continuedEvent, this, [this](qint64 offset) {
        show_status(QStringLiteral("继续下载>>") + QString::number(offset) + QStringLiteral("..."), kBlack);
    });
    connect(client, &HttpDownload::workBeginEvent, this, [this, client](TransferDirection d, qint64 maximum) {
        IdHTTP1WorkBegin(client, work_mode(d), maximum);
    });
    connect(client, &HttpDownload::workEvent, this,
        [this, client](TransferDirection d, qint64 count) { IdHTTP1Work(client, work_mode(d), count); });
    connect(client, &HttpDownload::workEndEvent, this,
        [this, client](TransferDirection d) { IdHTTP1WorkEnd(client, work_mode(d)); });

    bool ok = false;
    // A file that an earlier run of this update left part way is continued, not fetched again;
    // what neither a signature (its size bounds the download) nor a digest checks is continued
    // only on a strong validator.
    const bool checked = maxBytes >= 0 || pubinfo->DOWN_SJ_FILEMD5 != kNoDigestKnown;
    // With maxBytes -1 and no known digest, checked is false; a signed size of 5000000, or a
    // digest alone, makes it true.
    PartialDownload partial(localPath, address, pubinfo->DOWN_SJ_FILEMD5, checked);
    // No request goes out when the local file cannot be opened; failure_text recognises that case
    // by the closed file.
    bool complete = partial.open() && client->get(request, partial.file(), partial.range());
    if (!complete && client->body().rangeRefused && !user_isstop) {
        // Whatever the server has against continuing, it may still give the whole file: once.
        Twlog_Thread(QStringLiteral(">>>")
            + download_failure_text(DownloadFailure::RangeRefused, client->body().status, {})
            + QStringLiteral("，重新下载整个文件..."));
        complete = partial.startOver() && client->get(request, partial.file(), partial.range());
    }
    if (complete) {
        load_image(QStringLiteral("UP01"), up_Img);
        // A stop that arrives with the last byte leaves ok false although the file is complete.
        if (!user_isstop) {
            show_status(QStringLiteral("下载成功>>") + localPath + QStringLiteral("..."), kBlack);
            if (client->connected())
                client->disconnectFromServer();
            ok = true;
        }
    }
    // Worked out while the partial file and the client still hold their state: it asks whether the
    // file is open and reads the client's error.
    down_failure = ok ? QString() : failure_text(partial, *client, user_isstop);

    delay_ms(1000);
    // Gets complete, not ok, so a late stop does not make a whole file count as a partial one.
    partial.finish(complete, client->body());
    down_passed_limit = maxBytes >= 0 && client->body().failure == DownloadFailure::TooLarge;
    // Cleared before the delete, so the stop action cannot reach a freed client.
    down_client = nullptr;
    delete client;

    if (!ok)
        show_download_stopped();
    return ok;
}

void TFMain::EHSB_stopClick(QObject*)
{
    // Any answer but 6 leaves the transfer running.
    if (ask_user(QStringLiteral("信息提示"), QStringLiteral("系统提示：您是否确定中止本次新版本的下载..."))
        != 6)
        return;
    // Set before the disconnect, so when get returns, the waiting code sees a stop and does not
    // report a connection error. After the transfer, with no client left, the flag alone keeps the
    // installation from starting.
    user_isstop = true;
    if (down_client) // connected or still connecting: either way the transfer ends now
        down_client->disconnectFromServer();
    delay_ms(100);
    PB_down->setValue(0);
    show_status(QStringLiteral("用户升级中止..."), kBlack);
    Btn_Update->Tag = 0;
    Btn_Update_OnClick = &TFMain::Btn_UpdateClick;
    EHSB_RunMin->hide();
    Btn_Update->show();
}

void TFMain::EB_up_successful(QObject*)
{
    try {
        show_status(QStringLiteral("关闭自动升级..."), kBlack);
        // EB_up_error may already have released the settings. Isinit 0 makes the monitor's input
        // report nothing pending.
        if (pubinfo)
            pubinfo->Isinit = 0;
        monitor_switch(0);
    } catch (...) {
        // Leaving must not fail.
    }
    // Outside the try block, so the program ends even if a step above threw.
    end_application();
}

void TFMain::EB_up_error(QObject*)
{
    show_status(QStringLiteral("关闭自动升级..."), kBlack);
    monitor_switch(0); // the monitor's next report must find no settings, not freed ones
    delete pubinfo;
    // Set to null before the message is shown, because the monitor's input and count_related test
    // this pointer and may be called while the message is open.
    pubinfo = nullptr;
    ask_user(QStringLiteral("信息提示"), QStringLiteral("系统提示，无法正常完成本次升级，升级失败..."));
    end_application();
}

// The path is the checked private copy, not the download. Running related programs bring up a
// notice, but the answer is not used and the installation goes on.
bool TFMain::run_install(const QString& path)
{
    if (count_related() > 0)
        ask_user(
            QStringLiteral("信息提示"), QStringLiteral("系统提示：相关程序正在运行，关闭后才能成功升级..."));
    load_image(QStringLiteral("UP04"), up_Img);
    show_status(QStringLiteral("开始执行升级安装..."), kBlack);

    // Counts as failure until one of the two branches returns 0.
    int code = 1;
    if (managed_install()) {
        // The package's own service installs it as root once it has checked it again.
        code = install_managed_update(
            path, packaged_program_folder(), [this](const QString& message) { show_status(message, kRed); },
            [this](const QString& file) {
                // The copy is named update.deb here, so the download's own file name is passed
                // along separately.
                return install_through_update_service(
                    file, down_signature, QFileInfo(pubinfo->DOWN_SJ_FILENAME).fileName());
            });
        // Dropped only after a success; a failed installation leaves the download in place for
        // another try.
        if (code == 0)
            PartialDownload::discard(pubinfo->DOWN_SJ_FILENAME);
    } else {
        // Read before the installer runs, so the result can be judged by the change. The second
        // reading is a callback because it means something only once the installer has ended.
        const int flagBefore = read_azcg(pubinfo->is_win64);
        // Events are processed during the wait, so the window stays alive while the installer
        // runs.
        const int exitCode = exec_wait(path, 1, [] { QCoreApplication::processEvents(); });
        code = install_result_code(
            pubinfo->Softid, exitCode, flagBefore, [this] { return read_azcg(pubinfo->is_win64); });
    }

    const bool ok = code == 0;
    if (ok) {
        show_status(QStringLiteral("安装成功->") + QString::number(code) + QStringLiteral("..."), kRed);
        show_status(QStringLiteral("执行升级安装成功..."), kBlack);
        Linfo->setText(QStringLiteral("您已成功升级到最新版本！"));
        load_image(QStringLiteral("UP05"), up_Img);
        load_image(QStringLiteral("T02"), Imagea);
    } else {
        show_status(QStringLiteral("执行升级安装失败..."), kRed);
        load_image(QStringLiteral("UP06"), up_Img);
    }
    Btn_Update->show();
    EHSB_RunMin->hide();
    return ok;
}

// 1 starts a monitor unless one is already on; any other value switches it off. Switching off only
// tells the thread to stop and does not wait for it, and a later start makes a new thread object.
void TFMain::monitor_switch(int on)
{
    if (on == 1) {
        if (monitor_started)
            return;
        TMonitor_Thread::Wiring wiring;
        // Looks at pubinfo afresh on each call and copies the names out, so a cleared Isinit or
        // released settings take effect at the next call and the monitor keeps no pointer into
        // them.
        wiring.input = [this] {
            MonitorInput input;
            if (pubinfo && pubinfo->Isinit == 1) {
                input.pending = true;
                input.names = related_names(*pubinfo);
            }
            return input;
        };
        wiring.report
            = [this](const QString& message, const QColor& colour) { show_status(message, colour); };
        wiring.enableStart = [this](bool enabled) { Btn_Update->setEnabled(enabled); };
        monitor = new TMonitor_Thread(std::move(wiring), this);
        monitor_started = true;
        return;
    }
    if (monitor_started && monitor)
        monitor->setIsRun(false);
    monitor_started = false;
}

// Gives 0 without looking at any process when no update is pending or the settings are gone, and
// run_install then shows no notice.
int TFMain::count_related()
{
    if (!pubinfo || pubinfo->Isinit != 1)
        return 0;
    return count_running(related_names(*pubinfo), [] { delay_ms(50); });
}
