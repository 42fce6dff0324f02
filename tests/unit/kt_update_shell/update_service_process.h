#pragma once
// Runs the update-service stand-in (services/update_service) for a test and stops it afterwards.
#include <QProcess>
#include <QStringList>

class UpdateServiceProcess {
public:
    // Starts it with the given arguments; port() is 0 when it did not come up.
    explicit UpdateServiceProcess(const QStringList& arguments);
    ~UpdateServiceProcess();
    int port() const { return m_port; }
    QString url(const QString& path, bool https = false) const;

    static QString script(const QString& name);
    // Creates a certificate authority and a server certificate in the folder; true on success.
    static bool make_test_ca(const QString& folder);

private:
    QProcess m_process;
    int m_port = 0;
};
