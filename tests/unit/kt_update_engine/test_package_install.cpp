#include "core_application.h"
#include "kt_update/engine/managed_update.h"
#include "kt_update/engine/package_install.h"
#include "tests/gui/desktop/private_bus.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kStandIn = QStringLiteral("packagekit-stand-in");
const QString kClient = QStringLiteral("client");

// A PackageKit that takes the transaction and then drops off the bus, as a crashed or restarted
// daemon does.
class VanishingTransaction : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit.Transaction")
public slots:
    void SetHints(const QStringList&) { }
    void InstallFiles(qulonglong, const QStringList&)
    {
        QTimer::singleShot(300, this, [] { QDBusConnection::disconnectFromBus(kStandIn); });
    }
};

// A transaction that ends with the given PackageKit exit code.
class FinishingTransaction : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit.Transaction")
public:
    explicit FinishingTransaction(uint exit)
        : m_exit(exit)
    {
    }
signals:
    void Finished(uint exit, uint runtime);
public slots:
    void SetHints(const QStringList&) { }
    void InstallFiles(qulonglong, const QStringList&)
    {
        QTimer::singleShot(100, this, [this] { emit Finished(m_exit, 0); });
    }

private:
    uint m_exit;
};

class Daemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit")
public slots:
    QDBusObjectPath CreateTransaction() { return QDBusObjectPath(QStringLiteral("/1")); }
};

QStringList dbusWarnings;

void recordDbusWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QLatin1String("QtDBus:")))
        dbusWarnings << message;
    else if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// The stand-in on a private bus, answering from its own thread while the install waits in this one.
class PackageKitStandIn : public testing::Test {
protected:
    void SetUp() override
    {
        ensure_core_application();
        ASSERT_FALSE(bus.address().isEmpty());
        dbusWarnings.clear();
        previousHandler = qInstallMessageHandler(recordDbusWarnings);
    }
    // Connections are named per process: the next test's go to its own bus. The transaction is
    // destroyed in its own thread: destroyed from another, its exported signals leave the bus's
    // thread a relay to undo for an object already gone.
    void TearDown() override
    {
        if (thread.isRunning())
            QMetaObject::invokeMethod(&daemon, [this] { transaction.reset(); }, Qt::BlockingQueuedConnection);
        QDBusConnection::disconnectFromBus(kClient);
        QDBusConnection::disconnectFromBus(kStandIn);
        thread.quit();
        thread.wait();
        qInstallMessageHandler(previousHandler);
        EXPECT_TRUE(dbusWarnings.isEmpty()) << dbusWarnings.join(u'\n').toStdString();
    }

    void serve(std::unique_ptr<QObject> served)
    {
        transaction = std::move(served);
        // Registered before they move: exporting the signals gives the transaction a child.
        {
            // No reference outlives the block, so disconnecting really closes the connection.
            QDBusConnection standIn = QDBusConnection::connectToBus(bus.address().trimmed(), kStandIn);
            ASSERT_TRUE(standIn.registerObject(
                QStringLiteral("/org/freedesktop/PackageKit"), &daemon, QDBusConnection::ExportAllSlots));
            ASSERT_TRUE(standIn.registerObject(QStringLiteral("/1"), transaction.get(),
                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
            ASSERT_TRUE(standIn.registerService(QStringLiteral("org.freedesktop.PackageKit")));
        }
        daemon.moveToThread(&thread);
        transaction->moveToThread(&thread);
        thread.start();
    }

    QDBusConnection client() const
    {
        return QDBusConnection::connectToBus(bus.address().trimmed(), kClient);
    }

    const PrivateBus bus;
    QThread thread;
    Daemon daemon;
    std::unique_ptr<QObject> transaction;
    QtMessageHandler previousHandler = nullptr;
};

TEST_F(PackageKitStandIn, FailsAtOnceWhenTheDaemonLeavesTheBus)
{
    serve(std::make_unique<VanishingTransaction>());
    const QDeadlineTimer took(10000);
    const PackageInstallResult result = install_package_file(QStringLiteral("/tmp/update.deb"), 20000, client());
    EXPECT_FALSE(took.hasExpired());
    EXPECT_FALSE(result.installed);
    EXPECT_FALSE(result.undecided);
    EXPECT_EQ(result.error, QStringLiteral("PackageKit left the system bus during the transaction"));
}

// How a transaction ended and what the package database says afterwards.
struct Ending {
    const char* what;
    uint exit; // PackageKit's: 1 success, 2 failed, 3 cancelled
    const char* installedAfter;
    int code;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.what; }

class ManagedUpdateEnding : public PackageKitStandIn, public testing::WithParamInterface<Ending> {};

// A cancel that came after dpkg ran still installed the package: the database decides.
TEST_P(ManagedUpdateEnding, TheResultIsWhatTheDatabaseHasInstalled)
{
    const Ending ending = GetParam();
    serve(std::make_unique<FinishingTransaction>(ending.exit));
    QTemporaryDir folder;
    const QString deb = folder.filePath(QStringLiteral("update.deb"));
    QFile file(deb);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("!<arch>\ndebian-binary   ");
    file.close();

    int versionQueries = 0;
    const PackageTool tool = [&](const QString& program, const QStringList& arguments) {
        if (program == QLatin1String("dpkg-deb"))
            return ToolOutput { true, "Package: qinghe\nVersion: 2.10-1\n" };
        if (program == QLatin1String("dpkg"))
            return ToolOutput { true, {} };
        if (arguments.constFirst() == QLatin1String("-S"))
            return ToolOutput { true, "qinghe: /opt/qinghe/kt_update\n" };
        // Before the transaction, then after it.
        return ToolOutput { true, ++versionQueries == 1 ? QByteArray("2.9-1") : QByteArray(ending.installedAfter) };
    };
    QStringList reported;
    const int code = install_managed_update(deb, QStringLiteral("/opt/qinghe/kt_update/"),
        [&reported](const QString& line) { reported.append(line); },
        [this](const QString& path) { return install_package_file(path, 20000, client()); }, tool);
    EXPECT_EQ(code, ending.code) << reported.join(u'\n').toStdString();
    EXPECT_EQ(reported.isEmpty(), code == 0) << reported.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Endings, ManagedUpdateEnding,
    testing::Values(Ending { "finished", 1, "2.10-1", 0 },
        Ending { "cancelled after dpkg ran", 3, "2.10-1", 0 },
        Ending { "cancelled before dpkg ran", 3, "2.9-1", 1 },
        Ending { "failed", 2, "2.10-1", 1 }),
    [](const testing::TestParamInfo<Ending>& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

} // namespace

#include "test_package_install.moc"
