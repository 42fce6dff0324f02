/*
 * Lets the user register with the service and open the dialog that manages existing bindings.
 * Showing a verification code enables the binding button, whose handler computes the code anew for
 * its request instead of reading the label. Both the request and the dialog take their two
 * identifiers from FQueryResult, or empty ones when it holds nothing.
 */
#include "quillon/shell/tfmmain.h"

#include "common/gbk.h"
#include "common/modal.h"
#include "quillon/devquery/skpxxcx_messages.h"
#include "quillon/service/maker_libraries.h"
#include "quillon/service/service_call.h"
#include "quillon/service/service_messages.h"
#include "quillon/service/tfmwxzcwh.h"
#include "quillon/service/verify_code.h"

#include <QLabel>
#include <QPushButton>

namespace {

// Shown when the library call fails instead of replying.
const QString kRegistrationError = QStringLiteral("青禾发票助手注册微信服务时出现异常，未收到服务器的回复！");

} // namespace

QByteArray TFmMain::MakeVerifyCode() const
{
    return FQueryResult ? make_verify_code(FQueryResult->nsrsbh, FQueryResult->skpbh) : make_verify_code({}, {});
}

void TFmMain::btnScVerifyClick()
{
    lblVerifyCode->setText(QString::fromLatin1(MakeVerifyCode()));
    btnBinding->setEnabled(true);
}

void TFmMain::btnBindingClick()
{
    // Local copies keep the request's values fixed while call_service() runs its event loop.
    const QByteArray nsrsbh = FQueryResult ? FQueryResult->nsrsbh : QByteArray();
    const QByteArray skpbh = FQueryResult ? FQueryResult->skpbh : QByteArray();
    std::optional<QByteArray> reply;
    {
        // The block ends the wait cursor before a message box opens.
        WaitCursor wait;
        reply = call_service(MakerLibraries::get().DownInfo, to_gbk(FUrl) + kBindingPath, nsrsbh, skpbh,
                             MakeVerifyCode());
    }
    // Checked first, as there is no reply to compare or show. A reply other than 200 or 404 is
    // reported as a network failure together with its text.
    if (!reply)
        modal::information(this, kInfoCaption, kRegistrationError);
    else if (*reply == "200")
        modal::information(this, kInfoCaption, QStringLiteral("青禾发票助手注册微信服务成功！"));
    else if (*reply == "404")
        modal::information(this, kInfoCaption,
                           QStringLiteral("青禾发票助手注册微信服务失败！") + return_code_line(*reply));
    else
        modal::information(this, kInfoCaption, network_failure_text(*reply));
}

void TFmMain::OpenBindingDialog()
{
    // One dialog at a time: an open one is only restored if minimised.
    if (auto* open = findChild<TFmWXZCWH*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (open->isMinimized())
            open->showNormal();
        return;
    }
    TFmWXZCWH dialog(MakerLibraries::get(), FUrl, FQueryResult ? FQueryResult->nsrsbh : QByteArray(),
                     FQueryResult ? FQueryResult->skpbh : QByteArray(), this);
    modal::exec(dialog);
}
