/*
 * Recognises a Debian package by its first bytes and has PackageKit install it over D-Bus. The
 * install function creates a transaction object, subscribes to its signals, and only then sends
 * the hints and the install call. It next waits in a local event loop that the Finished signal,
 * the loss of the daemon or a timer ends. The result is read afterwards from the watch object and
 * the local gone flag, so the order of those checks decides which outcome is reported.
 */
#include "kt_update/engine/package_install.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

const QString kService = QStringLiteral("org.freedesktop.PackageKit");
const QString kTransaction = QStringLiteral("org.freedesktop.PackageKit.Transaction");
constexpr uint kExitSuccess = 1; // PK_EXIT_ENUM_SUCCESS
constexpr uint kExitCancelled = 3; // PK_EXIT_ENUM_CANCELLED
// Bounds on what the daemon may hand over.
constexpr qsizetype kMaxMessages = 32;
constexpr qsizetype kMaxMessageChars = 4096;

// Collects the transaction's signals until it finishes.
class TransactionWatch : public QObject {
    Q_OBJECT
public:
    bool finished = false;
    uint exit = 0;
    QStringList details; // of every ErrorCode, in order

signals:
    void done();

public slots:
    // Connected by its signature as text, so the parameter types must stay as the SLOT() strings
    // name them; a mismatch shows only at run time.
    void onFinished(uint exitCode, uint /*runtime*/)
    {
        // Both fields are set before done() is emitted, because that ends the loop whose caller
        // reads them.
        finished = true;
        exit = exitCode;
        emit done();
    }
    void onErrorCode(uint /*code*/, const QString& text)
    {
        // Texts after the 32nd are dropped and each is cut at 4096 characters, so details holds at
        // most 131072 characters.
        if (details.size() < kMaxMessages)
            details.append(text.left(kMaxMessageChars));
    }
};

QDBusMessage transaction_call(const QString& transaction, const QString& method)
{
    return QDBusMessage::createMethodCall(kService, transaction, kTransaction, method);
}

} // namespace

bool is_debian_package(const QString& path)
{
    // 8 bytes of archive magic and 13 of member name. A file shorter than these 21 bytes yields a
    // shorter read and compares unequal.
    static const QByteArray header("!<arch>\ndebian-binary");
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(header.size()) == header;
}

PackageInstallResult install_package_file(
    const QString& path, int timeoutMs, const QDBusConnection& systemBus)
{
    // A second handle to the same connection, needed because connect() is not const.
    QDBusConnection bus = systemBus;
    // Watched before the transaction exists, so a daemon that goes at once is seen.
    QDBusServiceWatcher daemon(kService, bus, QDBusServiceWatcher::WatchForUnregistration);
    bool gone = false;
    if (!bus.isConnected())
        return { false, bus.lastError().message(), {} };
    const QDBusReply<QDBusObjectPath> created = bus.call(QDBusMessage::createMethodCall(kService,
        QStringLiteral("/org/freedesktop/PackageKit"), kService, QStringLiteral("CreateTransaction")));
    if (!created.isValid())
        return { false, created.error().message(), {} };
    const QString transaction = created.value().path();

    TransactionWatch watch;
    // Subscribed before InstallFiles is sent; a transaction that ended quickly could otherwise
    // finish unheard and leave the wait to run into its timeout.
    bus.connect(kService, transaction, kTransaction, QStringLiteral("Finished"), &watch,
        SLOT(onFinished(uint, uint)));
    bus.connect(kService, transaction, kTransaction, QStringLiteral("ErrorCode"), &watch,
        SLOT(onErrorCode(uint, QString)));
    // Interactive: polkit may ask for an administrator's password in the user's session.
    QDBusMessage hints = transaction_call(transaction, QStringLiteral("SetHints"));
    hints << QStringList { QStringLiteral("interactive=true") };
    bus.call(hints);
    QDBusMessage install = transaction_call(transaction, QStringLiteral("InstallFiles"));
    // The flags travel as an unsigned 64-bit D-Bus value, since a plain int would change the
    // call's signature. The path is absolute because the daemon has its own working directory.
    install << QVariant::fromValue<qulonglong>(0) << QStringList { QFileInfo(path).absoluteFilePath() };
    if (const QDBusMessage reply = bus.call(install); reply.type() == QDBusMessage::ErrorMessage)
        return { false, reply.errorMessage(), {} };

    QEventLoop loop;
    QObject::connect(&watch, &TransactionWatch::done, &loop, &QEventLoop::quit);
    QObject::connect(&daemon, &QDBusServiceWatcher::serviceUnregistered, &loop, [&] {
        gone = true;
        loop.quit();
    });
    // The loop is the timer's context object, so a timer still pending when this function returns
    // goes with it.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // A quit() that came before exec() is lost, so an end already noted must skip the loop.
    if (!watch.finished && !gone)
        loop.exec();
    // A finished transaction takes precedence: its own exit counts even if the daemon left right
    // after.
    if (gone && !watch.finished)
        return { false, QStringLiteral("PackageKit left the system bus during the transaction"), {} };
    // Neither end was seen, so the transaction is asked to cancel and the result is marked
    // undecided.
    if (!watch.finished) {
        bus.call(transaction_call(transaction, QStringLiteral("Cancel")));
        return { false, QStringLiteral("PackageKit did not finish within %1 s").arg(timeoutMs / 1000), {},
            true };
    }
    if (watch.exit == kExitSuccess)
        return { true, {}, watch.details };
    // The first reported error text explains the failure; without one the exit number does. Only a
    // cancelled exit is marked undecided here.
    return { false,
        watch.details.isEmpty() ? QStringLiteral("PackageKit transaction ended with exit %1").arg(watch.exit)
                                : watch.details.constFirst(),
        {}, watch.exit == kExitCancelled };
}

#include "package_install.moc"
