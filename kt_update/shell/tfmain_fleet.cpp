// What a fleet of offices needs of the updater: the publisher's signed statement of the current
// release (against frozen or replayed answers), staged rollout, and the run's outcome reported.
#include "common/fields.h"
#include "common/program_folder.h"
#include "kt_update/engine/address_encoding.h"
#include "kt_update/engine/download_failure.h"
#include "kt_update/engine/http_download.h"
#include "kt_update/engine/release_statement.h"
#include "kt_update/engine/run_log.h"
#include "kt_update/engine/staged_rollout.h"
#include "kt_update/shell/flat_button.h"
#include "kt_update/shell/tfmain.h"
#include "kt_update/shell/tpubinfo.h"
#include "kt_update/shell/version_check.h"
#include "platform/user_folders.h"

#include <QBuffer>
#include <QDateTime>

namespace {

// The newest statement seen, kept per machine.
QString seen_statements_file()
{
    return writable_location(program_folder() + QStringLiteral("release_statement.ini"));
}

} // namespace

// Runs in a fixed order: fetch the statement, verify it, compare it with the newest one seen here,
// and only then judge the service's reply by it. Until a statement verifies, a doubt carries the
// offered version; the replayed statement and the withheld update carry the statement's version
// instead.
std::optional<TFMain::AnswerDoubt> TFMain::doubted_answer(const QString& checkAddress, const QString& reply)
{
    // A key list without a valid key refuses every update at the installer's signature already.
    const UpdateKeys keys = load_update_keys(pubinfo->vcurr_path);
    if (keys.keys.isEmpty())
        return std::nullopt;
    // The check's own transport: no proxy, its time limits, a signature's size.
    HttpDownload client;
    client.setLimits(signature_fetch_limits());
    QBuffer text;
    text.open(QIODevice::WriteOnly);
    const QString offer = json_value(reply, QStringLiteral("ZXBB"));
    // A statement that cannot be fetched is a doubt in itself. Once keys exist, silence from the
    // service does not pass as a good answer.
    if (!client.get(download_request(checkAddress) + ".minisig", text)) {
        const BodyFacts& body = client.body();
        return AnswerDoubt { QStringLiteral("取不到发布声明，")
                + download_failure_text(body.failure, body.status, client.errorText()),
            QStringLiteral("statement"), offer };
    }
    const StatementVerdict verdict
        = check_statement(keys.keys, text.data(), pubinfo->Softid, QDateTime::currentSecsSinceEpoch());
    if (!verdict.statement)
        return AnswerDoubt { verdict.failure, QStringLiteral("statement"), offer };
    const QString current = verdict.statement->ver;
    const QString seenFile = seen_statements_file();
    const QString seen = newest_seen_statement(seenFile, pubinfo->Softid);
    // Only a strictly older version is a replay. With 5.3 on record, a statement for 5.2 is
    // refused, while 5.3 again passes, so repeated checks of an unchanged release raise no doubt.
    if (compare_versions(current, seen) < 0)
        return AnswerDoubt {
            QStringLiteral("发布声明的版本 %1 早于本机已见过的 %2（重放的旧声明）").arg(current, seen),
            QStringLiteral("replay"), current };
    // Recorded after the comparison, so an old statement cannot lower the mark, and before the
    // offer is judged, so the mark rises even when this reply is then doubted.
    record_seen_statement(seenFile, pubinfo->Softid, current);
    // Both fields must read "1" to count as an offer. Any other reply is taken as "nothing new"
    // and goes to the withheld test below.
    const bool offered = json_value(reply, QStringLiteral("CODE")) == QStringLiteral("1")
        && json_value(reply, QStringLiteral("ERROR_CODE")) == QStringLiteral("1");
    const QString installed = nth_field(2, update_param, QLatin1Char('~'));
    if (offered) {
        // With a statement for 5.3, an offer of 5.2 is doubted and an offer of 5.3 passes.
        if (compare_versions(offer, current) < 0)
            return AnswerDoubt {
                QStringLiteral("提供的版本 %1 早于发布声明的版本 %2（重放的旧版本）").arg(offer, current),
                QStringLiteral("replay"), offer };
    } else if (compare_versions(current, installed) > 0) {
        // With 5.2 installed and 5.3 in the statement, a reply without an offer is doubted; with
        // 5.3 installed the same reply is consistent.
        return AnswerDoubt { QStringLiteral("发布声明的版本 %1 高于已安装的 %2，升级服务却答复没有新版本（新版本被扣留）")
                                 .arg(current, installed),
            QStringLiteral("withheld"), current };
    }
    return std::nullopt;
}

// False means no more than "not held back here": there may be no key, no signature or a refused
// one. Btn_UpdateClick fetches and checks the signature again before it downloads.
bool TFMain::held_back_at_check()
{
    const UpdateKeys keys = load_update_keys(pubinfo->vcurr_path);
    if (keys.keys.isEmpty())
        return false;
    const std::optional<QByteArray> text = fetch_signature();
    // fetch_signature shows the stop button and leaves it showing, so it is hidden here for
    // success and failure alike.
    EHSB_stop->hide();
    ReleaseSignature signature;
    // A signature that cannot be had or is refused is the update run's to report.
    if (!text || signature.accept(keys.keys, *text, offered_release()))
        return false;
    return held_back_by_rollout(signature);
}

// Expects a signature that accept has already passed, because the percentage is read from its
// trusted comment. Both callers see to that first.
bool TFMain::held_back_by_rollout(const ReleaseSignature& signature)
{
    const OfferedRelease offered = offered_release();
    // Kept in the member before any return, so the later reports of an admitted machine carry the
    // bucket too.
    rollout_bucket_now = rollout_bucket(machine_key(), offered.softId.trimmed(), offered.version);
    const std::optional<int> percent = signed_rollout(signature.trustedComment());
    // A percentage that cannot be read holds the machine back, just as a turn that has not come
    // does.
    if (percent && admitted_by_rollout(rollout_bucket_now, *percent))
        return false;
    show_status(percent == 0 ? QStringLiteral("新版本 %1 已暂停推送，暂不升级...").arg(offered.version)
                             : QStringLiteral("新版本 %1 正在分批推送，本机尚未轮到，暂不升级...").arg(offered.version),
        Qt::blue);
    Twlog_Thread(QStringLiteral(">>>分批推送：本机序号 %1，签名的推送比例 %2")
                     .arg(rollout_bucket_now)
                     .arg(percent ? QString::number(*percent) + u'%' : QStringLiteral("无法读取")));
    // A signed 0 reports "halted", 25 with this machine not admitted reports "rollout", and an
    // unreadable value reports "rollout-field". An empty optional never equals 0, so the
    // unreadable case cannot pass for a halt.
    report_run(QStringLiteral("deferred"),
        percent == 0 ? QStringLiteral("halted") : percent ? QStringLiteral("rollout") : QStringLiteral("rollout-field"));
    return true;
}

void TFMain::report_run(const QString& result, const QString& reasonClass, const QString& release)
{
    const QString address = pubinfo->ServerIp.trimmed();
    if (pubinfo->Softup_type != 8 || address.isEmpty())
        return; // a stored update names no service to tell
    // The installed version is the one named in the start argument, so a report after a successful
    // installation still tells which version the run started from.
    reports.send(address,
        { pubinfo->Softid.trimmed(), nth_field(2, update_param, QLatin1Char('~')),
            release.isEmpty() ? pubinfo->DOWN_SJ_gxbb : release, result, reasonClass, rollout_bucket_now });
}
