// The reference: a bare Qt widgets program that only shows a tray icon.
#include "bench/quillon_startup/probe_report.h"

#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QPixmap picture(32, 32);
    picture.fill(Qt::darkGreen);
    QSystemTrayIcon tray { QIcon(picture) };
    tray.setToolTip(QStringLiteral("tray"));
    tray.show();
    report_tray_set();
    return run_probe_loop(app.arguments());
}
