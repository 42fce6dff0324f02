/*
 * Sends polkit a blocking CheckAuthorization call about a bus sender and turns the answer into an
 * Authorization. Permission comes only from a reply that grants it: an error, a timeout or an
 * empty reply counts as a refusal.
 */
#include "kt_update/service/polkit_check.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QVariantMap>

namespace {

constexpr uint kAllowUserInteraction = 1;

// polkit's subject (sa{sv}): the caller by its unique bus name, which polkit resolves itself.
struct Subject {
    QString kind;
    QVariantMap details;
};

QDBusArgument& operator<<(QDBusArgument& out, const Subject& subject)
{
    out.beginStructure();
    out << subject.kind << subject.details;
    out.endStructure();
    return out;
}

// The subject is only sent here, but qDBusRegisterMetaType requires both operators.
const QDBusArgument& operator>>(const QDBusArgument& in, Subject& subject)
{
    in.beginStructure();
    in >> subject.kind >> subject.details;
    in.endStructure();
    return in;
}

} // namespace

Q_DECLARE_METATYPE(Subject)

Authorization check_authorization(
    const QDBusConnection& bus, const QString& sender, const QString& action, bool interactive, int timeoutMs)
{
    // Both types must be registered before the call is sent, or QtDBus cannot marshal them.
    qDBusRegisterMetaType<Subject>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PolicyKit1"),
        QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), QStringLiteral("org.freedesktop.PolicyKit1.Authority"),
        QStringLiteral("CheckAuthorization"));
    const Subject subject { QStringLiteral("system-bus-name"), { { QStringLiteral("name"), sender } } };
    // Order and types follow polkit's method: subject, action, details, flags, cancellation id.
    // The flags must go as uint, since int is a different D-Bus type.
    call << QVariant::fromValue(subject) << action << QVariant::fromValue(QMap<QString, QString>())
         << uint(interactive ? kAllowUserInteraction : 0) << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return { false, QStringLiteral("polkit 无应答：") + reply.errorMessage() };
    bool authorized = false;
    bool challenge = false;
    QMap<QString, QString> details;
    // The const matters: it picks the overloads of beginStructure and endStructure that read
    // instead of write.
    const QDBusArgument result = reply.arguments().constFirst().value<QDBusArgument>();
    result.beginStructure();
    result >> authorized >> challenge >> details;
    result.endStructure();
    if (authorized)
        return { true, {} };
    // challenge means that authentication could still have granted the action.
    return { false,
        challenge ? QStringLiteral("需要身份认证，但没有可用的认证代理") : QStringLiteral("polkit 不允许此操作") };
}
