#pragma once
// The device profile: whether a device is present, its password, when it locks, a fault to
// simulate, and the twelve data fields it reports.
#include <QList>
#include <QPair>
#include <QString>

struct DeviceProfile {
    static constexpr int kDefaultLockAfter = 5;

    bool present = true;
    QString password = QStringLiteral("13572460");
    int lockAfter = kDefaultLockAfter; // wrong passwords in a row; 0 never locks
    // A fault to simulate: when set, every query is answered with this code and message.
    QString faultCode;
    QString faultMessage;
    QList<QPair<QString, QString>> fields; // element name, value, in reply order

    static DeviceProfile load(const QString& path);
};
