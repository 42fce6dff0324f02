/*
 * Gives a widget its outline, font or palette; the three functions share no state and can be
 * called separately. The outline is applied as a window mask on every platform, and on Wayland
 * direct children get masks of their own where needed. Children added or moved afterwards are not
 * clipped again.
 */
#include "kt_update/shell/window_shape.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QPalette>
#include <QRegion>
#include <QWidget>

void give_rounded_outline(QWidget* window, const QRect& outline)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(outline), 2.0, 2.0);
    const QRegion shape(path.toFillPolygon().toPolygon());
    window->setMask(shape);
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    // A Wayland compositor takes the mask for input only and shows the whole buffer. So the window
    // is drawn translucent, and whatever reaches past the outline is clipped by Qt itself.
    window->setAttribute(Qt::WA_TranslucentBackground);
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Only children that reach past the outline get a mask. The shape is in window
        // coordinates, so it is shifted into the child's: for a child at (10, 0) it moves 10
        // pixels left.
        if (!(QRegion(child->geometry()) - shape).isEmpty())
            child->setMask(shape.translated(-child->pos()) & child->rect());
    }
}

void use_window_font(QWidget* widget, int pixelSize, bool bold)
{
    QFont font = widget->font();
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    widget->setFont(font);
}

void use_fixed_colours(QWidget* window)
{
    const QColor text(Qt::black);
    const QColor face(0xF0, 0xF4, 0xFD);
    QPalette palette(text, QColor(0xE1, 0xE1, 0xE1), Qt::white, QColor(0xA0, 0xA0, 0xA0),
        QColor(0xB4, 0xB4, 0xB4), text, Qt::white, Qt::white, face);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0x33, 0x99, 0xFF));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x6D, 0x6D, 0x6D));
    palette.setColor(QPalette::Link, QColor(0x00, 0x00, 0xEE));
    // setColor without a group fills every group, so this grey must come after the ButtonText call
    // above, which would otherwise undo it.
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    window->setPalette(palette);
}
