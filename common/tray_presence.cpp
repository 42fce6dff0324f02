#include "common/tray_presence.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// An answer from the bus never holds up the window longer than this.
constexpr int kBusTimeoutMs = 1000;
// The XEmbed tray of X11 desktops sends no word when it comes or goes: it is looked at again.
constexpr int kPollMs = 3000;

QDBusMessage host_registered_query()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    return call;
}

bool host_registered_in(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
}
} // namespace

TrayPresence& TrayPresence::instance()
{
    static TrayPresence* presence = new TrayPresence; // lives as long as the application
    return *presence;
}

TrayPresence::TrayPresence()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        m_watcher = new QDBusServiceWatcher(kWatcherService, bus,
            QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayPresence::recheck);
        connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &TrayPresence::recheck);
        for (const char* signal : { "StatusNotifierHostRegistered", "StatusNotifierHostUnregistered" })
            bus.connect(
                kWatcherService, kWatcherPath, kWatcherService, QLatin1String(signal), this, SLOT(recheck()));
    }
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        m_poll = new QTimer(this);
        m_poll->setInterval(kPollMs);
        connect(m_poll, &QTimer::timeout, this, &TrayPresence::recheck);
        m_poll->start();
    }
    // The first answer is waited for, so that the programs start in the right shape.
    m_available = QSystemTrayIcon::isSystemTrayAvailable()
        || (bus.isConnected()
            && host_registered_in(bus.call(host_registered_query(), QDBus::Block, kBusTimeoutMs)));
}

void TrayPresence::force(std::optional<bool> available)
{
    m_forced = available;
    recheck();
}

void TrayPresence::recheck()
{
    if (m_forced) {
        settle(*m_forced);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (QSystemTrayIcon::isSystemTrayAvailable() || !bus.isConnected()) {
        settle(QSystemTrayIcon::isSystemTrayAvailable());
        return;
    }
    // Later answers come without blocking the window.
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(host_registered_query(), kBusTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        pending->deleteLater();
        if (!m_forced)
            settle(host_registered_in(pending->reply()));
    });
}

void TrayPresence::settle(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    emit changed(available);
}
