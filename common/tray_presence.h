#pragma once
// Whether the desktop shows tray icons now, and word when that changes: a StatusNotifier host
// (GNOME's AppIndicator extension, KDE, XFCE) may come and go while the programs run, and many
// desktops have none at all.
#include <QObject>
#include <optional>

class QDBusServiceWatcher;
class QTimer;

class TrayPresence : public QObject {
    Q_OBJECT
public:
    static TrayPresence& instance();

    bool available() const { return m_available; }
    // Tests fix the answer (std::nullopt: ask the desktop again).
    void force(std::optional<bool> available);

signals:
    void changed(bool available);

private slots:
    void recheck();

private:
    TrayPresence();
    bool ask_desktop() const;
    void settle(bool available);

    bool m_available = false;
    std::optional<bool> m_forced;
    QDBusServiceWatcher* m_watcher = nullptr;
    QTimer* m_poll = nullptr;
};
