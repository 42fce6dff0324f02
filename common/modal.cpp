/*
 * Passes dialogs through exec, which hands them to the installed handler or, when none is set,
 * starts their own modal loop; both message boxes take that route too.
 */
#include "common/modal.h"

#include <QMessageBox>

namespace modal {
namespace {
Handler& handler()
{
    static Handler h;
    return h;
}
} // namespace

int exec(QDialog& dialog)
{
    if (handler())
        return handler()(dialog);
    return dialog.exec();
}

void set_handler(Handler h)
{
    handler() = std::move(h);
}

namespace {
void message(QMessageBox::Icon icon, QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    // The default, Qt::AutoText, would render text that looks like HTML as rich text.
    box.setTextFormat(Qt::PlainText);
    exec(box);
}
} // namespace

void information(QWidget* parent, const QString& caption, const QString& text)
{
    message(QMessageBox::Information, parent, caption, text);
}

void error(QWidget* parent, const QString& caption, const QString& text)
{
    message(QMessageBox::Critical, parent, caption, text);
}

} // namespace modal
