// The tray icon that stands for the main window while an update runs in the background; without a
// tray the window goes to the task bar instead, where the run can still be followed and stopped.
#include "common/tray_presence.h"
#include "kt_update/shell/load_image.h"
#include "kt_update/shell/tfmain.h"

#include <QCoreApplication>
#include <QPixmap>

void TFMain::min_ico(QObject*)
{
    if (Flag_Tb == 1)
        delbaricon();
    OpNotifyIcon();
}

void TFMain::OpNotifyIcon()
{
    if (Flag_Tb != 0)
        return;
    if (!TrayPresence::instance().available()) {
        showMinimized();
        return;
    }
    try {
        if (!lpData) {
            lpData = new QSystemTrayIcon(QIcon(picture(QStringLiteral("T01"))), this);
            lpData->setToolTip(QStringLiteral("正在升级..."));
            connect(lpData, &QSystemTrayIcon::activated, this, &TFMain::WMBarIcon);
        }
        lpData->show(); // the notification area's answer is not checked
    } catch (...) {
    }
    Flag_Tb = 1;
    hide();
}

void TFMain::delbaricon()
{
    if (Flag_Tb != 1)
        return;
    lpData->hide();
    show();
    Flag_Tb = 0;
}

void TFMain::WMBarIcon(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger) {
        delbaricon();
    } else if (reason == QSystemTrayIcon::Context) {
        // the window stays hidden; pending events run
        QCoreApplication::processEvents();
    }
}
