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

void information(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    exec(box);
}

} // namespace modal
