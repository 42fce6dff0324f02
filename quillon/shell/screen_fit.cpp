#include "quillon/shell/screen_fit.h"

#include <QEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>

ScreenFit::ScreenFit(QWidget* window, QScrollArea* area, QSize page, int statusHeight)
    : QObject(window)
    , window_(window)
    , area_(area)
    , page_(page)
    , status_height_(statusHeight)
{
    window->setFixedSize(page.width(), page.height() + statusHeight);
    window->installEventFilter(this);
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event)
{
    // The window manager's frame is known only once the window is mapped and drawn.
    if (watched == window_
        && (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Paint))
        fit();
    return QObject::eventFilter(watched, event);
}

void ScreenFit::fit()
{
    const QScreen* screen = window_->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QWindow* handle = window_->windowHandle();
    const QRect frame = handle ? handle->frameGeometry() : window_->frameGeometry();
    // Until the window manager has framed the window its title bar is unknown: room is kept for
    // at least a common one, so that a window placed before mapping needs no later move.
    const int titleBar = window_->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window_);
    const QSize margins = (frame.size() - window_->size()).expandedTo(QSize(0, titleBar));
    const int roomForPage = available.height() - margins.height() - status_height_;
    const bool scrolls = roomForPage < page_.height();
    const int barWidth = scrolls ? area_->verticalScrollBar()->sizeHint().width() : 0;
    const QSize client(page_.width() + barWidth, std::min(page_.height(), roomForPage) + status_height_);
    if (window_->size() != client)
        window_->setFixedSize(client);

    // Never past the available area, and the title bar never above its top.
    const QSize outer = client + margins;
    QPoint topLeft = frame.topLeft();
    topLeft.setX(std::max(available.left(), std::min(topLeft.x(), available.right() + 1 - outer.width())));
    topLeft.setY(std::max(available.top(), std::min(topLeft.y(), available.bottom() + 1 - outer.height())));
    if (topLeft != frame.topLeft())
        window_->move(topLeft);
}
