// Under a Wayland compositor (weston, headless) with Qt's Wayland plugin: Quillon's window without
// a tray comes back after a minimise when the program is started again, and nothing is warned.
#include "common/tray_presence.h"
#include "quillon/shell/tfmmain.h"
#include "test_child.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {
const QString kSocket = QStringLiteral("quillon-test");
QStringList g_warnings;

void keep_warnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << text;
}

// Whether the compositor shows a top-level window of this process with this title now.
bool compositor_shows(const QString& title)
{
    QProcess dump;
    dump.start(QStringLiteral("weston-debug"), { QStringLiteral("scene-graph") });
    if (!dump.waitForFinished(5000))
        return false;
    const QString graph = QString::fromUtf8(dump.readAllStandardOutput());
    const QString view = QStringLiteral("PID %1, surface ID").arg(QCoreApplication::applicationPid());
    for (const QString& line : graph.split(QLatin1Char('\n')))
        if (line.contains(view)
            && line.contains(QStringLiteral("top-level window '") + title + QLatin1Char('\'')))
            return true;
    return false;
}
} // namespace

class WaylandWindowTest : public QObject {
    Q_OBJECT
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
        qInstallMessageHandler(keep_warnings);
        w.UseTray(false);
        QTRY_VERIFY_WITH_TIMEOUT(compositor_shows(title), 10000);
        for (int round = 0; round < 2; ++round) {
            w.showMinimized(); // the minimise box of the window's decoration
            QTRY_VERIFY_WITH_TIMEOUT(!compositor_shows(title), 10000);
            w.ShowMainWindow(); // what a later start asks for
            QTRY_VERIFY_WITH_TIMEOUT(compositor_shows(title), 10000);
        }
        QVERIFY(!w.close()); // the close box: minimised too, and back again
        QTRY_VERIFY_WITH_TIMEOUT(!compositor_shows(title), 10000);
        w.ShowMainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(compositor_shows(title), 10000);
        qInstallMessageHandler(nullptr);
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    TestChild weston({ qEnvironmentVariable("WESTON"), QStringLiteral("--backend=headless-backend.so"),
        QStringLiteral("--socket=") + kSocket, QStringLiteral("--debug"), QStringLiteral("--idle-time=0"),
        QStringLiteral("--log=") + runtime.filePath(QStringLiteral("weston.log")) });
    const QDeadlineTimer ready(10000);
    while (!QFile::exists(runtime.filePath(kSocket)) && !ready.hasExpired())
        QThread::msleep(20);
    if (!QFile::exists(runtime.filePath(kSocket))) {
        fprintf(stderr, "weston did not start\n");
        return 1;
    }
    qputenv("WAYLAND_DISPLAY", kSocket.toUtf8());
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication app(argc, argv);
    WaylandWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "wayland_window_test.moc"
