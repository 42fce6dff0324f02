// The enterprise query behind "税控信息": device password, prompt and display of the result.
#include "common/fitted_text.h"
#include "common/gbk.h"
#include "common/modal.h"
#include "quillon/devquery/devquery_error.h"
#include "quillon/devquery/masked_input_query.h"
#include "quillon/devquery/skpxxcx_messages.h"
#include "quillon/devquery/tdevqry.h"
#include "quillon/shell/settings.h"
#include "quillon/shell/tfmmain.h"

#include <QLabel>
#include <QPushButton>

namespace {

const QString kCaption = QStringLiteral("系统提示");
// The device's answer that it did not accept the password starts with this code.
const QString kRefusedPassword = QStringLiteral("09d1c");
// Names longer than this (36 Chinese characters) need the third line of lblQYMC.
constexpr qsizetype kLongNameBytes = 72;
constexpr int kLongNameRaise = 6;

void query_device(TFmMain& window, const QString& password)
{
    window.FQueryParam->SetSkpkl(password);
    const QString reply = window.FDevqry->Query(from_gbk(window.FQueryParam->GetXML()));
    window.FQueryResult->SetXML(to_gbk(reply));
}

// Returns true when the device finally accepted a password.
bool retry_with_typed_password(TFmMain& window)
{
    if (!window.FQueryResult->ReturnCode.startsWith(kRefusedPassword))
        return false;
    QString password;
    MaskedInputQuery(QStringLiteral("请输入税控设备口令"), QStringLiteral("税控设备口令非默认口令，请输入："),
        password, u'*');
    if (password.isEmpty())
        return false;
    query_device(window, password);
    if (!window.FQueryResult->Success) {
        modal::information(&window, kCaption,
            window.FQueryResult->ReturnMsg + u'\n'
                + QStringLiteral("为避免锁死，请到配置文件中修改口令或到开票软件中还原默认口令。"));
        return false;
    }
    window.FIni->writeSecret(settings::kSys, settings::kPsw, password);
    return true;
}

} // namespace

void TFmMain::CreateDeviceQuery()
{
    FDevqry = std::make_unique<TDevqry>();
    FQueryParam = std::make_unique<tskpxxcxparam>();
    FQueryResult = std::make_unique<tskpxxcxresult>();
    // Reported like any start-up error; start-up goes on and every query then ends as a failed one.
    if (!FDevqry->isAvailable())
        throw DevQueryError(FDevqry->errorText());
}

void TFmMain::btnQYXXClick()
{
    try {
        FPsw = FIni->readSecret(settings::kSys, settings::kPsw, settings::kDefaultPsw);
        query_device(*this, FPsw);
        if (!FQueryResult->Success) {
            ClearQyxx();
            modal::information(this, kCaption, FQueryResult->ReturnMsg);
            if (!retry_with_typed_password(*this))
                return;
        }
        SetQyxx();
        if (!FQueryResult->nsrsbh.isEmpty()) {
            btnScEwm->setEnabled(true);
            btnScVerify->setEnabled(true);
            btnScEwmClick();
            btnScVerifyClick();
        }
    } catch (const std::exception&) {
        for (QPushButton* button : { btnScEwm, btnDyEwm, btnScVerify, btnBinding })
            button->setEnabled(false);
    }
}

void TFmMain::SetQyxx()
{
    // lblQYMC wraps over three lines; a long name spreads upwards from its caption lbl1.
    QWidget* parent = lblQYMC->parentWidget();
    int top = parent->mapFromGlobal(lbl1->mapToGlobal(QPoint(0, 0))).y();
    if (FQueryResult->nsrmc.size() > kLongNameBytes)
        top -= kLongNameRaise;
    lblQYMC->move(lblQYMC->x(), top);
    show_fitted(lblQYMC, from_gbk(FQueryResult->nsrmc), kEnterpriseNameLines);
    show_fitted(lblQYSH, from_gbk(FQueryResult->nsrsbh));
    show_fitted(lblJQBH, from_gbk(FQueryResult->skpbh));
}
