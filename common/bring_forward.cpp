#include "common/bring_forward.h"

#include <QGuiApplication>
#include <QWidget>

void bring_window_forward(QWidget* window)
{
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    if (wayland) {
        // The compositor never says whether it shows the window: map it anew in any case. Qt's
        // raise and activation requests only warn there without an activation token.
        window->hide();
        window->show();
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
}
