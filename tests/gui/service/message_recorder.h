#pragma once
// Answers every modal window of the code under test and keeps the texts of the message boxes.
#include "common/modal.h"

#include <QMessageBox>
#include <QStringList>

class MessageRecorder {
public:
    MessageRecorder()
    {
        modal::set_handler([this](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                texts.append(box->text());
                captions.append(box->windowTitle());
                return int(QMessageBox::Ok);
            }
            return onDialog ? onDialog(dialog) : int(QDialog::Rejected);
        });
    }
    ~MessageRecorder() { modal::set_handler({}); }

    QStringList texts;
    QStringList captions;
    modal::Handler onDialog;
};
