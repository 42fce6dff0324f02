#include "kt_update/shell/flat_button.h"

#include "common/enter_clicks.h"

FlatButton::FlatButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    click_on_enter(this);
    // face, text, light edge, shadow, hot-tracking, pressed and focus colours of the updater's
    // buttons; the text colour is fixed with the face, whatever the desktop's palette
    setStyleSheet(QStringLiteral("QPushButton { background: #94CEEC; color: #000000; border: 1px solid;"
                                 " border-color: #D4E6FC #4AA5FF #4AA5FF #D4E6FC; }"
                                 "QPushButton:hover { background: #B0D8FF; }"
                                 "QPushButton:pressed { background: #9EABB1; }"
                                 "QPushButton:focus { border: 1px dashed #000000; }"
                                 "QPushButton:disabled { color: #808080; }"));
}
