#include "common/tray_presence.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// The XEmbed tray of X11 desktops sends no word when it comes or goes: it is looked at again.
constexpr int kPollMs = 3000;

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
    m_available = ask_desktop();
}

bool TrayPresence::ask_desktop() const
{
    if (m_forced)
        return *m_forced;
    // Qt's own answer: it never claims a tray that Qt cannot put an icon into. (Qt picks the
    // StatusNotifier way once, at its first tray question; a host that comes later is seen only
    // through an X11 tray.)
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayPresence::force(std::optional<bool> available)
{
    m_forced = available;
    recheck();
}

void TrayPresence::recheck()
{
    settle(ask_desktop());
}

void TrayPresence::settle(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    emit changed(available);
}
