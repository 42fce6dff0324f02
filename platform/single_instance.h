#pragma once
// One running instance per user and key: a local socket in the user's runtime folder
// ($XDG_RUNTIME_DIR, else /tmp/quillon-<uid>, mode 0700), guarded by a lock file beside it.
// A later start asks the first one to come forward and ends, handing over the activation token its
// launcher gave it ($XDG_ACTIVATION_TOKEN on Wayland, else the X11 startup id), if any.
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first: it then listens for later starts. A lock and socket
    // left by a crashed instance are removed first.
    bool tryAcquire();
    // For a later start: asks the first instance to come forward; true when it answered.
    // startupId: $DESKTOP_STARTUP_ID as it was before the application object took it away.
    bool requestActivation(const QByteArray& startupId = {}, int timeoutMs = 3000);

    // The socket's file name for a key: braces, dashes and other characters made file-safe.
    static QString socketPathFor(const QString& key);

signals:
    // activationToken is empty when the later start had none.
    void activationRequested(const QString& activationToken);

private:
    void answer(QLocalSocket* socket);

    QString m_socketName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
