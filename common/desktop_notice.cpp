#include "common/desktop_notice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

void show_desktop_notice(const QString& appName, const QString& title, const QString& text, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("Notify"));
    // The text may come from a scanned code: the service must not read it as markup.
    const QString plain = text.toHtmlEscaped();
    call << appName << uint(0) << QString() << title << plain << QStringList() << QVariantMap() << timeoutMs;
    // Sent without waiting: a missing or slow service never holds up the window.
    bus.send(call);
}
