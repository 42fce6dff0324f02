// Under a Wayland compositor (weston, headless) with Qt's Wayland plugin: Quillon's window without
// a tray comes back after a minimise when the program is started again, with or without an
// activation token, and nothing is warned.
#include "caught_warnings.h"
#include "common/tray_presence.h"
#include "quillon/shell/tfmmain.h"
#include "weston_session.h"


class WaylandWindowTest : public QObject {
    Q_OBJECT
public:
    explicit WaylandWindowTest(WestonSession& weston) : m_weston(weston) { }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        QApplication::setQuitOnLastWindowClosed(false);
        TrayPresence::instance().force(false); // weston has no tray
    }

    void minimisedWindowComesBackOnEveryLaterStart()
    {
        const QString title = QStringLiteral("青禾发票助手");
        TFmMain w;
        CaughtWarnings warnings;
        w.UseTray(false);
        QTRY_VERIFY_WITH_TIMEOUT(compositor_shows(title), 10000);
        // What later starts ask for: without a token, and with one that this compositor (which
        // has no activation protocol) cannot use.
        for (const QString& token : { QString(), QStringLiteral("9f3c-token") }) {
            w.showMinimized(); // the minimise box of the window's decoration
            QTRY_VERIFY_WITH_TIMEOUT(!compositor_shows(title), 10000);
            w.ShowMainWindow(token);
            QTRY_VERIFY_WITH_TIMEOUT(compositor_shows(title), 10000);
            QVERIFY(qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN")); // no spent token for children
        }
        QVERIFY(!w.close()); // the close box: minimised too, and back again
        QTRY_VERIFY_WITH_TIMEOUT(!compositor_shows(title), 10000);
        w.ShowMainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(compositor_shows(title), 10000);
        QVERIFY2(warnings.none(), qPrintable(warnings.text()));
    }

private:
    bool compositor_shows(const QString& title) const { return m_weston.windowOf(title).has_value(); }

    WestonSession& m_weston;
};

int main(int argc, char** argv)
{
    return exec_under_weston<WaylandWindowTest>(argc, argv);
}

#include "wayland_window_test.moc"
