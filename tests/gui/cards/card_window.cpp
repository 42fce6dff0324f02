/*
 * Builds a main window in a temporary program folder and answers its modal windows without a user.
 * The constructor copies the libraries, sets the folder override and then binds, in that order,
 * because binding looks in the overridden folder. A failed step ends the test program through
 * qFatal.
 */
#include "tests/gui/cards/card_window.h"

#include "common/gbk.h"
#include "common/modal.h"
#include "common/program_folder.h"
#include "quillon/cards/card_preview.h"
#include "quillon/devquery/skpxxcx_messages.h"
#include "quillon/service/maker_libraries.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>

QString stage_folder()
{
    return qEnvironmentVariable("STAGE_DIR") + QStringLiteral("/quillon/");
}

CardWindow::CardWindow()
{
    // File names are appended directly to this path, so it must end in a slash.
    const QString programFolder = folder.path() + QLatin1Char('/');
    for (const char* library : { "libPostlet.so", "libCryptlet.so", "libQrgen.so" }) {
        const QString name = QString::fromLatin1(library);
        if (!QFile::copy(stage_folder() + name, programFolder + name))
            qFatal("cannot copy %s from the staged program folder", library);
    }
    set_program_folder_override(programFolder);
    QString error;
    if (!MakerLibraries::bind(&error))
        qFatal("%s", qPrintable(error));

    window.FProgramFolder = programFolder;
    window.FGzh = QStringLiteral("青禾发票助手");
    window.FQueryResult = std::make_unique<tskpxxcxresult>();
    window.CreateCardReports();
    window.btnDyEwm->setEnabled(false);

    // Boxes are recorded and accepted, previews counted and passed to onPreview before closing,
    // other dialogs left to onDialog.
    modal::set_handler([this](QDialog& dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            messages << box->text();
            captions << box->windowTitle();
            return int(QMessageBox::Ok);
        }
        if (auto* preview = qobject_cast<CardPreview*>(&dialog)) {
            ++previews;
            if (onPreview)
                onPreview(*preview);
            return int(QDialog::Accepted);
        }
        return onDialog ? onDialog(dialog) : int(QDialog::Rejected);
    });
}

CardWindow::~CardWindow()
{
    // The handler captures this, so it must go before the members it writes to are destroyed.
    modal::set_handler({});
}

void CardWindow::deliverAccountPicture()
{
    if (!QFile::copy(stage_folder() + QStringLiteral("EWM_GZH.jpg"), file(QStringLiteral("EWM_GZH.jpg"))))
        qFatal("no staged EWM_GZH.jpg");
}

void CardWindow::setEnterprise(const QByteArray& nsrsbh, const QByteArray& skpbh, const QString& nsrmc)
{
    window.FQueryResult->nsrsbh = nsrsbh;
    window.FQueryResult->skpbh = skpbh;
    // Only the name is converted to GBK; the two numbers are stored as the given bytes.
    window.FQueryResult->nsrmc = to_gbk(nsrmc);
}
