// The online version check and the display of the update information.
#include "common/fitted_text.h"
#include "common/fields.h"
#include "common/gbk.h"
#include "kt_update/engine/run_log.h"
#include "kt_update/shell/flat_button.h"
#include "kt_update/shell/run_responsive.h"
#include "kt_update/shell/tfmain.h"
#include "kt_update/shell/tpubinfo.h"
#include "kt_update/shell/version_check.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>

// Runs one check in order: reachability, post, answer tests, then display. Each branch that ends
// the check sets finished, and the result is its opposite, so an offered update returns true. A
// nonzero mode adds the progress messages and the held_back_at_check test; mode 9 also runs the
// final button handler straight away.
bool TFMain::isrun_Update(int mode)
{
    const bool verbose = mode != 0;
    bool finished = false;
    // Cleared before anything else and set to 1 only after parse_reply has stored the new release,
    // so a reader of Isinit does not take a half-filled update for a ready one.
    pubinfo->Isinit = 0;
    try {
        // Blanks around the address would fail the reachability test of a server the post reaches.
        const QString address = pubinfo->ServerIp.trimmed();
        if (run_responsive(
                [address](const std::atomic<bool>& abort) { return server_reachable(address, abort); })
            != 1) {
            show_status(QStringLiteral("无法连接到升级服务器..."), Qt::blue);
            Btn_Update->setText(QStringLiteral("升级失败"));
            finished = true;
        } else {
            if (verbose)
                show_status(QStringLiteral("升级服务器连接成功..."), Qt::blue);
            // Field 2 of update_param is also what version_request sends as KHD_BB, so the label
            // shows the version the server is asked about.
            show_fitted(LabelCurrent, nth_field(2, update_param, QLatin1Char('~')));
            const QString request = version_request(*pubinfo, update_param);
            const PostOutcome outcome = run_responsive([address, request](const std::atomic<bool>& abort) {
                return post_form_outcome(address, request, QLatin1Char('|'), abort);
            });
            const QString& reply = outcome.reply;
            if (verbose && outcome.failure.isEmpty())
                show_status(QStringLiteral("升级数据-->>") + reply, Qt::blue);
            // The shape test must come before any json_value call, because json_value returns some
            // text even from a reply that is not an answer at all.
            if (!outcome.failure.isEmpty() || !readable_reply(reply)) {
                // A check that failed says so: it is not an answer that nothing is new.
                show_status(QStringLiteral("检查新版本失败：")
                        + (outcome.failure.isEmpty() ? QStringLiteral("应答无法识别") : outcome.failure),
                    Qt::red);
                Btn_Update->setText(QStringLiteral("升级失败"));
                finished = true;
                report_run(QStringLiteral("failed"), QStringLiteral("check"));
            } else if (const std::optional<AnswerDoubt> doubt = doubted_answer(address, reply)) {
                show_status(QStringLiteral("无法确认是否有新版本：") + doubt->why, Qt::red);
                Btn_Update->setText(QStringLiteral("升级失败"));
                finished = true;
                report_run(QStringLiteral("refused"), doubt->reasonClass, doubt->release);
            } else if (json_value(reply, QStringLiteral("CODE")) != QStringLiteral("1")
                || json_value(reply, QStringLiteral("ERROR_CODE")) != QStringLiteral("1")) {
                show_status(QStringLiteral("您使用的已经是最新版本..."), Qt::blue);
                Btn_Update->setText(QStringLiteral("升级完成"));
                finished = true;
            } else {
                if (verbose)
                    show_status(QStringLiteral("获取升级信息成功..."), Qt::blue);
                parse_reply(reply);
                // The first check already knows whether this machine's turn has come.
                if (verbose && held_back_at_check()) {
                    Btn_Update->setText(QStringLiteral("升级完成"));
                    finished = true;
                } else {
                    pubinfo->Isinit = 1;
                    // The flag comes from this reply through parse_reply, so the close button's
                    // handler may only be exchanged after that call.
                    if (pubinfo->DOWN_SJ_qzsj == 1)
                        EB_Close_OnClick = &TFMain::QZSJ_EBCloseClick;
                    show_status(QStringLiteral("发现新版本请您及时升级..."), Qt::blue);
                }
            }
        }
        // Shared end of the failed, refused, up-to-date and held-back branches. The handler has to
        // be assigned before the mode 9 call below, which goes through the same pointer.
        if (finished) {
            Btn_Update->show();
            Btn_Update_OnClick = &TFMain::EB_up_successful;
            Btn_Update->Tag = 6;
            EHSB_RunMin->hide();
            if (mode == 9)
                (this->*Btn_Update_OnClick)(Btn_Update); // whether or not the button is enabled
        }
    } catch (const std::exception& error) {
        Twlog_Thread(QStringLiteral(">>>") + QString::fromUtf8(error.what()));
    }
    return !finished;
}

// Stores the fields of an accepted reply in pubinfo first and then draws the labels from them.
// Call it only with a reply that passed the checks in isrun_Update.
void TFMain::parse_reply(const QString& reply)
{
    pubinfo->DOWN_SJ_gxbb = json_value(reply, QStringLiteral("ZXBB"));
    pubinfo->UP_softver = json_value(reply, QStringLiteral("KHD_BB"));
    pubinfo->DOWN_SJ_gxms = json_value(reply, QStringLiteral("MS"));
    pubinfo->DOWN_SJ_xzdz = json_value(reply, QStringLiteral("DZ"));
    pubinfo->DOWN_SJ_FILEMD5 = to_gbk(json_value(reply, QStringLiteral("FHASH")));
    // Only an exact upper-case Y gives 1; any other text gives 0.
    pubinfo->DOWN_SJ_qzsj = json_value(reply, QStringLiteral("QZZT")) == QStringLiteral("Y") ? 1 : 0;
    show_status(QStringLiteral("解析数据完毕..."), Qt::red);
    show_fitted(LabelMax, pubinfo->DOWN_SJ_gxbb);
    show_fitted(LabelCurrent, pubinfo->UP_softver);
    fill_news_list(pubinfo->DOWN_SJ_gxms, QLatin1Char('|'));
}

// Draws the same labels and list as parse_reply, but from the values already in pubinfo, with no
// request to the server. A blank DOWN_SJ_Linfo leaves the present text of Linfo in place.
void TFMain::show_saved_info()
{
    show_fitted(LabelMax, pubinfo->DOWN_SJ_gxbb);
    show_fitted(LabelCurrent, pubinfo->UP_softver);
    if (!pubinfo->DOWN_SJ_Linfo.trimmed().isEmpty()) {
        Linfo->setText(pubinfo->DOWN_SJ_Linfo);
        Linfo->adjustSize();
    }
    // The saved text is cut at commas, while the reply's text is cut at vertical bars. Mixing them
    // up would show the whole list as one piece.
    fill_news_list(pubinfo->DOWN_SJ_gxms, QLatin1Char(','));
}

// Shows at most six pieces, each followed by an empty line, and a row of dots when there are more.
// Blank pieces are dropped but still count: with 8 pieces of which the 2nd is blank, pieces 1 and
// 3 to 6 appear, then the dots.
void TFMain::fill_news_list(const QString& text, QChar separator)
{
    edtList->clear();
    edtList->setReadOnly(true);
    QStringList lines;
    const int pieces = piece_count(text, separator);
    for (int n = 1; n <= qMin(pieces, 6); ++n) {
        const QString piece = nth_field(n, text, separator);
        if (!piece.trimmed().isEmpty())
            lines << piece << QString();
    }
    if (pieces >= 7)
        lines << QStringLiteral("......");
    edtList->setPlainText(lines.join(QLatin1Char('\n')));
    edtList->verticalScrollBar()->setValue(0);
}
