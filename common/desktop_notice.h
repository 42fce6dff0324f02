#pragma once
// A short notice through the desktop's notification service (org.freedesktop.Notifications),
// for desktops where no tray icon can show a balloon. Nothing happens when there is no service.
#include <QString>

void show_desktop_notice(const QString& appName, const QString& title, const QString& text, int timeoutMs);
