#include "common/gbk.h"
#include "common/modal.h"
#include "common/program_folder.h"
#include "quillon/cards/card_layouts.h"
#include "quillon/cards/card_preview.h"
#include "quillon/cards/card_report.h"
#include "quillon/cards/card_texts.h"
#include "quillon/devquery/skpxxcx_messages.h"
#include "quillon/service/maker_libraries.h"
#include "quillon/shell/app_title.h"
#include "quillon/shell/tfmmain.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {
const QString kEnterpriseImage = QStringLiteral("SQKP_EWM.BMP");
const QString kAccountImage = QStringLiteral("EWM_GZH.jpg");

void inform(TFmMain& window, const QString& text)
{
    modal::information(&window, kInfoCaption, text);
}

// The picture fills the image control; no smoothing, so the QR modules stay sharp.
void show_in_image(QLabel& image, const QString& file)
{
    const QImage picture = read_picture(file);
    image.setAlignment(Qt::AlignCenter);
    image.setPixmap(
        QPixmap::fromImage(picture.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)));
}

// The enterprise QR image lives only from the query to the end of the print; it is written, so an
// installed program keeps it in the user's folder.
QString enterprise_image(const TFmMain& window)
{
    return writable_location(window.FProgramFolder + kEnterpriseImage);
}

// Makes the enterprise QR image and prepares the enterprise card; false when the image could not be
// made. A picture that cannot be read throws CardPictureError, which ends the whole command: the
// caller's clean-up does not run and the default error report shows the text.
bool prepare_enterprise_card(TFmMain& window)
{
    const QString title = window.FillTemplate(kEnterpriseTitleTemplate);
    const QString memo = window.FillTemplate(kEnterpriseMemoTemplate);
    const QByteArray content = enterprise_qr_content(window.FQueryResult->nsrsbh, window.FQueryResult->skpbh);
    const QString file = enterprise_image(window);
    if (MakerLibraries::get().QRGeneratorBmp_WM(content.constData(), QFile::encodeName(file).constData())
        != 0) {
        window.btnDyEwm->setEnabled(false);
        inform(window, QStringLiteral("生成企业名片二维码失败,操作停止！"));
        return false;
    }
    window.frxrprt_qykpxx->setText(kTitleObject, title);
    window.frxrprt_qykpxx->setText(kMemoObject, memo);
    show_in_image(*window.imgEwm, file);
    window.btnDyEwm->setEnabled(true);
    return true;
}

void show_preview(TFmMain& window, CardReport& report)
{
    CardPreview preview(report, &window);
    modal::exec(preview);
}

} // namespace

void TFmMain::CreateCardReports()
{
    frxrprt_qykpxx = make_enterprise_card();
    frx_GzhEwm = make_account_card();
}

QString TFmMain::FillTemplate(const QString& tmpl) const
{
    // The account card needs no enterprise data.
    return fill_card_template(tmpl, FQueryResult ? from_gbk(FQueryResult->nsrmc) : QString(), FGzh);
}

bool TFmMain::LoadCardPicture(CardReport& report, const QString& file)
{
    if (!report.findObject(kPictureObject)) {
        inform(*this, QStringLiteral("报表格式文件异常,请升级系统！"));
        return false;
    }
    if (!QFile::exists(file)) {
        inform(*this, QStringLiteral("加载二维码失败！"));
        return false;
    }
    report.loadPicture(kPictureObject, file);
    return true;
}

void TFmMain::btnScEwmClick()
{
    prepare_enterprise_card(*this);
}

void TFmMain::btnDyEwmClick()
{
    if (prepare_enterprise_card(*this)) {
        if (LoadCardPicture(*frxrprt_qykpxx, enterprise_image(*this)))
            show_preview(*this, *frxrprt_qykpxx);
        else
            inform(*this, QStringLiteral("报表格式文件不存在,操作停止！"));
    }
    frxrprt_qykpxx->clearPicture(kPictureObject);
    QFile::remove(enterprise_image(*this));
}

void TFmMain::btnGzhEwmClick()
{
    frx_GzhEwm->setText(kTitleObject, FillTemplate(kAccountTitleTemplate));
    frx_GzhEwm->setText(kMemoObject, FillTemplate(kAccountMemoTemplate));
    if (LoadCardPicture(*frx_GzhEwm, FProgramFolder + kAccountImage))
        show_preview(*this, *frx_GzhEwm);
    else
        inform(*this, QStringLiteral("报表格式文件不存在,操作停止！"));
    frx_GzhEwm->clearPicture(kPictureObject);
}
