/*
 * Takes install calls from the bus, has them authorized, runs the install and sends each answer
 * itself. The life of the process hangs on busy_ and the idle timer: it quits when the timer fires
 * while no install runs, and the end of an install starts the timer afresh. A call that arrives
 * during an install is turned away at once.
 */
#include "kt_update/service/update_service.h"

#include "kt_update/engine/package_install.h"
#include "kt_update/engine/update_service_names.h"
#include "kt_update/service/polkit_check.h"
#include "kt_update/service/update_request.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QScopeGuard>

namespace {

// An authentication agent's prompt may take the user a while; nothing waits longer.
constexpr int kAuthorizationTimeoutMs = 5 * 60 * 1000;

} // namespace

UpdateService::UpdateService(QString programFolder, QString workFolder, int idleMs, QObject* parent)
    : QObject(parent)
    , programFolder_(std::move(programFolder))
    , workFolder_(std::move(workFolder))
{
    idle_.setSingleShot(true);
    idle_.setInterval(idleMs);
    // A timeout during an install is dropped. The timer is single-shot, so the next one comes only
    // after the guard in InstallUpdate() restarts it.
    connect(&idle_, &QTimer::timeout, this, [this] {
        if (!busy_)
            QCoreApplication::quit();
    });
    idle_.start();
}

QStringList UpdateService::InstallUpdate(
    const QDBusUnixFileDescriptor& package, const QByteArray& signature, const QString& fileName)
{
    // The install below waits in an event loop, where other calls arrive: this call's message and
    // connection are kept, and its answer is sent from here.
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    setDelayedReply(true);
    const auto refuse = [&](const QString& reason) {
        bus.send(call.createErrorReply(QLatin1String(kUpdateServiceRefused), reason));
    };
    // Must return before the guard below exists: its cleanup would clear busy_ for the install
    // that is still running.
    if (busy_) {
        refuse(QStringLiteral("另一个升级正在安装"));
        return {};
    }
    busy_ = true;
    const auto done = qScopeGuard([this] {
        busy_ = false;
        idle_.start();
    });
    const Authorization authorization = check_authorization(bus, call.service(),
        QLatin1String(kUpdateInstallAction), call.isInteractiveAuthorizationAllowed(), kAuthorizationTimeoutMs);
    if (!authorization.allowed) {
        refuse(QStringLiteral("没有安装升级的授权：") + authorization.reason);
        return {};
    }
    // The descriptor stays owned by package, which outlives this call.
    const RequestOutcome outcome = serve_update_request({ package.fileDescriptor(), signature, fileName },
        programFolder_, workFolder_, [](const QString& path) { return install_package_file(path); });
    if (outcome.installed)
        bus.send(call.createReply(QVariant(outcome.messages)));
    else if (outcome.refused)
        refuse(outcome.reason);
    else
        bus.send(call.createErrorReply(QLatin1String(kUpdateServiceFailed), outcome.reason));
    // Not sent to the caller, since the reply was marked as delayed above.
    return {};
}
