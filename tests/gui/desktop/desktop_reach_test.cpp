// Notices without a tray and Qt's Chinese texts: what both programs do on any desktop.
#include "common/desktop_notice.h"
#include "common/qt_translation.h"
#include "private_bus.h"
#include "quillon/shell/tfmmain.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {
const QString kNoticesName = QStringLiteral("org.freedesktop.Notifications");

// The desktop's notification service, keeping what it was asked to show.
class FakeNotices : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList shown; // "app|summary|body|timeout"
public slots:
    // The parameter types and their order form the D-Bus signature callers must match, so the
    // unused ones stay, unnamed. Q_SCRIPTABLE is needed because the object is registered with
    // ExportScriptableSlots.
    Q_SCRIPTABLE uint Notify(const QString& app, uint, const QString&, const QString& summary,
        const QString& body, const QStringList&, const QVariantMap&, int timeout)
    {
        shown.append(QStringLiteral("%1|%2|%3|%4").arg(app, summary, body).arg(timeout));
        // The size after appending serves as the notice's id, so the first one gets 1.
        return uint(shown.size());
    }
};
} // namespace

class DesktopReachTest : public QObject {
    Q_OBJECT
public:
    explicit DesktopReachTest(QString address)
        : m_address(std::move(address))
    {
    }

private slots:
    void initTestCase()
    {
        // PrivateBus leaves the address empty when the daemon ends without printing a line.
        QVERIFY2(!m_address.isEmpty(), "the private session bus did not start");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        // Closing a test window must not ask the application to quit between cases.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void withoutATrayScanNoticesGoToTheNotificationService()
    {
        // The fake service gets its own connection, separate from the sessionBus() connection, so
        // notices really travel over the bus.
        QDBusConnection desktop = QDBusConnection::connectToBus(m_address, QStringLiteral("notice-desktop"));
        FakeNotices notices;
        // The object is registered before the name, so a caller that sees the name also finds the
        // object.
        QVERIFY(desktop.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notices,
            QDBusConnection::ExportScriptableSlots));
        QVERIFY(desktop.registerService(kNoticesName));

        show_desktop_notice(
            QStringLiteral("青禾发票助手"), QStringLiteral("扫描枪"), QStringLiteral("a<b>&c"), 3000);
        // The fake lives in this thread, so the call arrives only while events are processed;
        // QTRY_COMPARE does that as it waits.
        QTRY_COMPARE(notices.shown.size(), 1);
        // A scanned text is never markup to the service.
        QCOMPARE(notices.shown.at(0), QStringLiteral("青禾发票助手|扫描枪|a&lt;b&gt;&amp;c|3000"));

        TFmMain window;
        // With the tray off, ShowNotice must take the same route, with the program's name as the
        // first field.
        window.UseTray(false);
        window.ShowNotice(QStringLiteral("扫描枪"), QStringLiteral("杭州青禾"), 5000);
        QTRY_COMPARE(notices.shown.size(), 2);
        QCOMPARE(notices.shown.at(1), QStringLiteral("青禾发票助手|扫描枪|杭州青禾|5000"));
        // Giving up the connection releases the service name, which the next case needs to be
        // unowned.
        QDBusConnection::disconnectFromBus(QStringLiteral("notice-desktop"));
    }

    void noticeWithoutAServiceDoesNothing()
    {
        // Nobody owns the name: the call goes out and nothing waits for it.
        show_desktop_notice(QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"), 1);
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kNoticesName));
    }

    void standardButtonsReadChinese()
    {
        // The translation is loaded before the boxes are built, so that their buttons are created
        // with Chinese texts.
        QVERIFY(load_qt_chinese(*qApp));
        QMessageBox box(
            QMessageBox::Information, QStringLiteral("提示信息"), QStringLiteral("x"), QMessageBox::Ok);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        QMessageBox question(QMessageBox::Question, QString(), QString(), QMessageBox::Cancel);
        QCOMPARE(question.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    }

private:
    QString m_address;
};

int main(int argc, char** argv)
{
    // Being declared first, the bus is also destroyed last, so the daemon outlives the
    // application.
    PrivateBus bus; // before the application: every connection of the process goes to it
    QApplication app(argc, argv);
    DesktopReachTest test(bus.address());
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_reach_test.moc"
