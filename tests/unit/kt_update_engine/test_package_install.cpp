#include "core_application.h"
#include "kt_update/engine/package_install.h"
#include "tests/gui/desktop/private_bus.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString kStandIn = QStringLiteral("packagekit-stand-in");

// A PackageKit that takes the transaction and then drops off the bus, as a crashed or restarted
// daemon does.
class Transaction : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit.Transaction")
public slots:
    void SetHints(const QStringList&) { }
    void InstallFiles(qulonglong, const QStringList&)
    {
        QTimer::singleShot(300, this, [] { QDBusConnection::disconnectFromBus(kStandIn); });
    }
};

class Daemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit")
public slots:
    QDBusObjectPath CreateTransaction() { return QDBusObjectPath(QStringLiteral("/1")); }
};

TEST(PackageInstall, FailsAtOnceWhenTheDaemonLeavesTheBus)
{
    ensure_core_application();
    const PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    // The stand-in answers from its own thread while the install waits in this one.
    QThread thread;
    Daemon daemon;
    Transaction transaction;
    daemon.moveToThread(&thread);
    transaction.moveToThread(&thread);
    thread.start();
    {
        // No reference outlives the block, so disconnecting really closes the connection.
        QDBusConnection standIn = QDBusConnection::connectToBus(bus.address().trimmed(), kStandIn);
        ASSERT_TRUE(standIn.registerObject(
            QStringLiteral("/org/freedesktop/PackageKit"), &daemon, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(
            standIn.registerObject(QStringLiteral("/1"), &transaction, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(standIn.registerService(QStringLiteral("org.freedesktop.PackageKit")));
    }

    const QDeadlineTimer took(10000);
    const PackageInstallResult result = install_package_file(QStringLiteral("/tmp/update.deb"), 20000,
        QDBusConnection::connectToBus(bus.address().trimmed(), QStringLiteral("client")));
    EXPECT_FALSE(took.hasExpired());
    EXPECT_FALSE(result.installed);
    EXPECT_FALSE(result.undecided);
    EXPECT_EQ(result.error, QStringLiteral("PackageKit left the system bus during the transaction"));
    thread.quit();
    thread.wait();
}

} // namespace

#include "test_package_install.moc"
