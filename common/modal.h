#pragma once
// Every modal window and message box of both programs runs through here, so that tests can
// answer them instead of blocking on a real modal loop.
#include <QDialog>
#include <QString>
#include <functional>

class QWidget;

namespace modal {

// Receives the ready dialog instead of its modal loop; returns the dialog's result.
using Handler = std::function<int(QDialog& dialog)>;

int exec(QDialog& dialog);
// Installs (or, with an empty handler, removes) the test answerer.
void set_handler(Handler handler);

// Information box: OK button, information icon. Texts of both boxes are shown as plain text:
// they may come from a device, a service or an error.
void information(QWidget* parent, const QString& caption, const QString& text);
// Error box: OK button, error icon.
void error(QWidget* parent, const QString& caption, const QString& text);

} // namespace modal
