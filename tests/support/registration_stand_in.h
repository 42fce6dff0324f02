#pragma once
// The registration service stand-in (services/registration) as a child process of one test:
// a fresh SQLite file, a free port, stopped when the object goes.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class RegistrationStandIn {
public:
    // Starts the service and waits until it listens; port() is 0 when it did not start.
    RegistrationStandIn();
    ~RegistrationStandIn();

    int port() const { return m_port; }
    // The value of sys/URL that reaches this service.
    QString url() const;
    // Ends the service; its port is then closed.
    void stop();
    // Binds a WeChat user to the machine, as the official account does; the binding identifier.
    QByteArray addBinding(const QString& nsrsbh, const QString& skpbh, const QString& phone,
                          const QString& kpdm = {}, const QString& openid = {});
    // Number of bindings the service keeps for the machine.
    int bindingCount(const QString& nsrsbh, const QString& skpbh);

private:
    QString run(const QStringList& arguments);

    QTemporaryDir m_dir;
    QString m_db;
    QProcess m_service;
    int m_port = 0;
};
