#include "kt_update/shell/window_shape.h"

#include <QPainterPath>
#include <QRegion>
#include <QWidget>

void give_rounded_outline(QWidget* window, const QRect& outline)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(outline), 2.0, 2.0);
    window->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void use_window_font(QWidget* widget, int pixelSize, bool bold)
{
    QFont font = widget->font();
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    widget->setFont(font);
}
