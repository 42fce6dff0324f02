#pragma once
// One running instance per user and key: a local socket in the user's runtime folder, guarded by a
// lock file. A later start asks the first one to come forward and ends.
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first: it then listens for later starts (a socket left by a
    // crashed instance is removed first).
    bool tryAcquire();
    // For a later start: asks the first instance to come forward; true when it answered.
    bool requestActivation(int timeoutMs = 3000);

signals:
    void activationRequested();

private:
    QString m_key;
    QString m_socketName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
