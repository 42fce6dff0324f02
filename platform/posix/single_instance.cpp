#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kRequestWord[] = "activate";
const QByteArray kRequest = kRequestWord;
const QByteArray kAnswer = "ok\n";
// Activation tokens are opaque to us; compositors hand out short printable ones.
constexpr qsizetype kMaxToken = 255;
// "activate", a space and the token, and the line's end.
constexpr qsizetype kMaxRequestLine = qsizetype(sizeof kRequestWord) - 1 + 1 + kMaxToken + 1;

bool usable_token(const QByteArray& token)
{
    if (token.isEmpty() || token.size() > kMaxToken)
        return false;
    for (const char c : token)
        if (c < 0x21 || c > 0x7E)
            return false;
    return true;
}

// "activate\n", or "activate <token>\n"; nullopt for anything else.
std::optional<QString> token_of_request(QByteArray line)
{
    if (!line.endsWith('\n'))
        return std::nullopt;
    line.chop(1);
    if (line == kRequest)
        return QString();
    if (!line.startsWith(kRequest + ' '))
        return std::nullopt;
    const QByteArray token = line.mid(kRequest.size() + 1);
    if (!usable_token(token))
        return std::nullopt;
    return QString::fromLatin1(token);
}

// Longest socket path the kernel takes (sun_path less its terminating NUL).
constexpr qsizetype kMaxSocketPath = 107;

// A shared /tmp folder is only trusted when it is ours and closed to others. It also serves when
// the runtime folder's path is too long for a socket name.
QString runtime_folder(qsizetype nameLength)
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QDir(xdg).exists() && QFile::encodeName(xdg).size() + 1 + nameLength <= kMaxSocketPath)
        return xdg;
    const QString folder = QStringLiteral("/tmp/quillon-%1").arg(::getuid());
    const QByteArray name = QFile::encodeName(folder);
    ::mkdir(name.constData(), 0700);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return QDir::homePath();
    if ((info.st_mode & 0077) != 0)
        ::chmod(name.constData(), 0700);
    return folder;
}

} // namespace

QString SingleInstance::socketPathFor(const QString& key)
{
    QString safe;
    for (const QChar c : key)
        safe += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') || c == QLatin1Char('_')
                    ? c
                    : QLatin1Char('_');
    // The digest keeps keys apart that differ only in the characters replaced above.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    const QString name = QStringLiteral("quillon-") + safe.left(40) + QLatin1Char('-') + QString::fromLatin1(digest);
    return runtime_folder(name.size()) + QLatin1Char('/') + name;
}

SingleInstance::SingleInstance(const QString& key, QObject* parent)
    : QObject(parent), m_socketName(socketPathFor(key))
{
}

// The socket goes before the lock: closing it removes its file, which by then could be a
// successor's.
SingleInstance::~SingleInstance()
{
    delete m_server;
    m_lock.reset();
}

bool SingleInstance::tryAcquire()
{
    if (m_lock)
        return true;
    m_lock = std::make_unique<QLockFile>(m_socketName + QStringLiteral(".lock"));
    // Age never makes the lock stale: only a holder that no longer runs does.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        const bool heldByAnother = m_lock->error() == QLockFile::LockFailedError;
        m_lock.reset();
        // Without a usable runtime folder the program still starts, just unguarded.
        if (!heldByAnother)
            qWarning("Single instance lock %s unusable; running unguarded", qPrintable(m_socketName));
        return !heldByAnother;
    }
    QLocalServer::removeServer(m_socketName); // left by a crashed first instance
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketName))
        qWarning("Single instance socket %s: %s", qPrintable(m_socketName), qPrintable(m_server->errorString()));
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
            answer(socket);
        }
    });
    return true;
}

void SingleInstance::answer(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequestLine)
            socket->abort();
        return;
    }
    const std::optional<QString> token = token_of_request(socket->readLine(kMaxRequestLine + 1));
    if (token)
        socket->write(kAnswer);
    socket->disconnectFromServer();
    if (token)
        emit activationRequested(*token);
}

bool SingleInstance::requestActivation(const QByteArray& startupId, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The first instance may hold the lock a moment before it listens.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_socketName);
        if (!socket.waitForConnected(int(deadline.remainingTime()))) {
            QThread::msleep(20);
            continue;
        }
        // The launcher's token lets a Wayland compositor give the first instance's window the focus;
        // on X11 the first instance ends the launcher's startup sequence with it.
        const QByteArray wayland = qgetenv("XDG_ACTIVATION_TOKEN");
        const QByteArray token = usable_token(wayland) ? wayland : startupId;
        socket.write(kRequest + (usable_token(token) ? ' ' + token : QByteArray()) + '\n');
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
        while (!socket.canReadLine() && socket.waitForReadyRead(int(deadline.remainingTime()))) {
        }
        return socket.readLine(kAnswer.size() + 1) == kAnswer;
    }
    return false;
}
