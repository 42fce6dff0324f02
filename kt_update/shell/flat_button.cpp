#include "kt_update/shell/flat_button.h"

FlatButton::FlatButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // face, light edge, shadow, hot-tracking and pressed colours of the updater's buttons
    setStyleSheet(QStringLiteral(
        "QPushButton { background: #94CEEC; border: 1px solid; border-color: #D4E6FC #4AA5FF #4AA5FF #D4E6FC; }"
        "QPushButton:hover { background: #B0D8FF; }"
        "QPushButton:pressed { background: #9EABB1; }"
        "QPushButton:disabled { color: #808080; }"));
}
