#pragma once
// The update service's object on the system bus: one install at a time, for callers polkit allows.
#include <QByteArray>
#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>
#include <QTimer>

class UpdateService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.qinghe.KtUpdate")
public:
    // Ends the process after idleMs without a request; the bus starts it again when needed.
    UpdateService(QString programFolder, QString workFolder, int idleMs, QObject* parent = nullptr);

public slots:
    // Installs the package open in `package`, signed by `signature`, saved as fileName by the
    // caller; returns what the package tools reported, or an error reply that says why not.
    QStringList InstallUpdate(const QDBusUnixFileDescriptor& package, const QByteArray& signature,
        const QString& fileName);

private:
    QString programFolder_;
    QString workFolder_;
    bool busy_ = false;
    QTimer idle_;
};
