#pragma once
// Asks polkit whether the sender of a bus call may take an action.
#include <QDBusConnection>
#include <QString>

struct Authorization {
    bool allowed = false;
    QString reason; // why not
};

// interactive: polkit may ask through the sender's authentication agent, waiting up to timeoutMs.
Authorization check_authorization(const QDBusConnection& bus, const QString& sender, const QString& action,
    bool interactive, int timeoutMs);
