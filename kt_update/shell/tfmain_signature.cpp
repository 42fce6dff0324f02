// The publisher's signature over the pending update: fetched beside the installer, checked
// against the keys of the program folder, and the refusal when it does not hold.
#include "common/fields.h"
#include "kt_update/engine/address_encoding.h"
#include "kt_update/engine/download_target.h"
#include "kt_update/engine/http_download.h"
#include "kt_update/engine/partial_download.h"
#include "kt_update/engine/run_log.h"
#include "kt_update/shell/flat_button.h"
#include "kt_update/shell/load_image.h"
#include "kt_update/shell/tfmain.h"
#include "kt_update/shell/tpubinfo.h"
#include "kt_update/shell/version_check.h"

#include <QBuffer>
#include <QFileInfo>
#include <QProgressBar>

// Returns when the transfer has ended. The client lives on the stack, so down_client may point to
// it only while get runs; left set, a later press of stop would use a dead object.
std::optional<QByteArray> TFMain::fetch_signature()
{
    // The installer's own transport rules, with the version request's bounds.
    HttpDownload client;
    client.setLimits(signature_fetch_limits());
    client.setProxy({ IdHTTP1.ProxyServer, IdHTTP1.ProxyPort, IdHTTP1.ProxyUsername, IdHTTP1.ProxyPassword });
    QBuffer text;
    text.open(QIODevice::WriteOnly);
    // download_failed leaves this flag set, and without the reset a second try would count as
    // stopped at once.
    user_isstop = false;
    EHSB_stop->show();
    down_client = &client;
    const bool fetched = client.get(download_request(pubinfo->DOWN_SJ_xzdz) + ".minisig", text);
    down_client = nullptr;
    // A stop wins even over a fetch that completed.
    if (fetched && !user_isstop)
        return text.data();
    const BodyFacts& body = client.body();
    down_failure = QStringLiteral("取不到升级文件的签名，")
        + download_failure_text(user_isstop ? DownloadFailure::Stopped : body.failure, body.status,
            client.errorText());
    return std::nullopt;
}

OfferedRelease TFMain::offered_release() const
{
    // In mode 8 the installed version comes from the start argument, otherwise from the stored
    // settings.
    const QString installed
        = pubinfo->Softup_type == 8 ? nth_field(2, update_param, QLatin1Char('~')) : pubinfo->UP_softver;
    // Uses the same path function as down_file, so the name is known before the file exists.
    return { pubinfo->Softid, pubinfo->DOWN_SJ_gxbb, installed,
        QFileInfo(download_file_path(pubinfo->vdown_path, pubinfo->DOWN_SJ_xzdz)).fileName() };
}

// Unlike download_failed, this throws the downloaded data away. The path is worked out anew
// because a refusal can come before down_file has set DOWN_SJ_FILENAME.
void TFMain::refuse_update(const ReleaseRefusal& refusal)
{
    PartialDownload::discard(download_file_path(pubinfo->vdown_path, pubinfo->DOWN_SJ_xzdz));
    show_status(QStringLiteral("升级文件签名校验失败..."), QColor(0xFF, 0x00, 0x00));
    Twlog_Thread(QStringLiteral(">>>") + refusal_line(refusal));
    report_run(QStringLiteral("refused"), refusal_class(refusal.check));
    load_image(QStringLiteral("UP03"), up_Img);
    PB_down->setValue(0);
    EHSB_stop->hide();
    EHSB_RunMin->hide();
    Btn_Update->setText(QStringLiteral("开始升级"));
    Btn_Update->Tag = 0;
    // Text, tag and action are set together, so the button starts a new run whatever it did
    // before.
    Btn_Update_OnClick = &TFMain::Btn_UpdateClick;
    Btn_Update->show();
}
