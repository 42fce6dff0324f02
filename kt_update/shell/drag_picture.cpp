#include "kt_update/shell/drag_picture.h"

#include <QMouseEvent>
#include <QWindow>

DragPicture::DragPicture(QWidget* parent) : QLabel(parent) {}

void DragPicture::mousePressEvent(QMouseEvent* event)
{
    emit pressed();
    QWidget* top = window();
    m_grab = event->globalPosition().toPoint() - top->frameGeometry().topLeft();
    // The window system moves the window itself where it can (Wayland allows nothing else).
    QWindow* handle = top->windowHandle();
    m_manualMove = !(handle && handle->startSystemMove());
}

void DragPicture::mouseMoveEvent(QMouseEvent* event)
{
    if (m_manualMove && (event->buttons() != Qt::NoButton))
        window()->move(event->globalPosition().toPoint() - m_grab);
}
