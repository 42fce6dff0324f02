#pragma once
// A main window ready for the card commands: its own program folder holding copies of the staged
// maker libraries (bound from there), enterprise data, the two reports, and every modal window
// answered and recorded.
#include "quillon/shell/tfmmain.h"

#include <QByteArray>
#include <QDialog>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class CardPreview;

class CardWindow {
public:
    CardWindow();
    ~CardWindow();

    // Copies the staged EWM_GZH.jpg into the program folder.
    void deliverAccountPicture();
    void setEnterprise(const QByteArray& nsrsbh, const QByteArray& skpbh, const QString& nsrmc);
    QString file(const QString& name) const { return window.FProgramFolder + name; }

    QTemporaryDir folder;
    TFmMain window;
    QStringList messages; // texts of the information boxes, in order
    QStringList captions;
    int previews = 0;
    // Runs inside each preview before it is closed.
    std::function<void(CardPreview&)> onPreview;
    // Answers any other dialog (print, page set-up, file dialogs); rejected when unset.
    std::function<int(QDialog&)> onDialog;
};

// The staged program folder given by the test environment.
QString stage_folder();
