#include "common/bring_forward.h"

#include "common/startup_notice.h"

#include <QGuiApplication>
#include <QWidget>

void bring_window_forward(QWidget* window, const QString& activationToken)
{
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    if (wayland) {
        // The compositor never says whether it shows the window: map it anew in any case.
        window->hide();
        window->show();
        if (!activationToken.isEmpty()) {
            // Qt's shell integration takes the token from the environment only. It is cleared
            // again so that no program started later inherits a spent token.
            qputenv("XDG_ACTIVATION_TOKEN", activationToken.toLatin1());
            window->activateWindow();
            qunsetenv("XDG_ACTIVATION_TOKEN");
        }
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
    // On X11 the token is the later start's startup id: its launcher waits for this word.
    complete_startup(activationToken.toLatin1());
}
