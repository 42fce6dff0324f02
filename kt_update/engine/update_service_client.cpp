/*
 * Opens the package, passes its descriptor with the signature and file name to InstallUpdate over
 * D-Bus, and turns the reply or a failure into a PackageInstallResult.
 */
#include "kt_update/engine/update_service_client.h"

#include "kt_update/engine/update_service_names.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QFile>
#include <fcntl.h>
#include <unistd.h>

PackageInstallResult install_through_update_service(const QString& path, const QByteArray& signature,
    const QString& fileName, int timeoutMs, const QDBusConnection& systemBus)
{
    QDBusConnection bus = systemBus;
    if (!bus.isConnected())
        return { false, bus.lastError().message(), {} };
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return { false, QStringLiteral("无法打开升级文件 %1").arg(path), {} };
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kUpdateServiceName),
        QLatin1String(kUpdateServicePath), QLatin1String(kUpdateServiceInterface), QStringLiteral("InstallUpdate"));
    // polkit may ask in the user's session when an administrator's rule requires it.
    call.setInteractiveAuthorizationAllowed(true);
    call << QVariant::fromValue(QDBusUnixFileDescriptor(fd)) << signature << fileName;
    ::close(fd); // the message holds its own duplicate
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, timeoutMs));
    // The loop ends on finished, which an error reply or the timeout brings as well, so it cannot
    // outlast the call.
    if (!watcher.isFinished()) {
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const QDBusPendingReply<QStringList> reply = watcher;
    if (reply.isError()) {
        // NoReply also stands for a timeout, when the service may still be installing, so it is
        // told apart from other errors.
        const bool late = reply.error().type() == QDBusError::NoReply;
        return { false, reply.error().message(), {}, late };
    }
    return { true, {}, reply.value() };
}
