// The staged Quillon as a process on its own display: a second start brings the first forward and
// ends without touching iniSys.ini, and MX_Update is started once, without arguments, after its
// flag was written.
#include "tests/support/test_folders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

namespace {

// Appends one line per run: its argument count and the flag as the updater found it.
const QByteArray kRecorder
    = "#!/bin/sh\nhere=$(dirname \"$0\")\n"
      "printf '%s %s\\n' \"$#\" \"$(grep IsSelfOpen \"$here/MX_Update_Temp.ini\" | tr -d '\\r')\""
      " >> \"$here/record.txt\"\n";

QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class QuillonProcessTest : public QObject {
    Q_OBJECT

private:
    // Short: the instance socket lives below it, and socket paths end at 107 bytes.
    QTemporaryDir m_root { QDir::tempPath() + QStringLiteral("/qp-XXXXXX") };
    QString m_folder;
    QProcess m_display;
    QProcess m_tray; // a system tray on the display, as on the desktops Quillon lives in the tray of
    QString m_displayName;
    QProcessEnvironment m_env;

    bool startDisplay()
    {
        for (int n = 100 + QCoreApplication::applicationPid() % 700, tries = 0; tries < 20; ++n, ++tries) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            m_display.start(QStringLiteral("Xvfb"),
                { QStringLiteral(":%1").arg(n), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                    QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24") });
            if (!m_display.waitForStarted())
                return false;
            for (int i = 0; i < 200 && m_display.state() == QProcess::Running; ++i) {
                if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                    m_displayName = QStringLiteral(":%1").arg(n);
                    return true;
                }
                QTest::qWait(50);
            }
            m_display.kill();
            m_display.waitForFinished();
        }
        return false;
    }

    QStringList visibleQuillonWindows() const
    {
        QProcess search;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_displayName);
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8")); // the title's pattern is UTF-8
        search.setProcessEnvironment(env);
        search.start(QStringLiteral("xdotool"),
            // The main window by its title: the tray icon is a window of the class too.
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QStringLiteral("^青禾发票助手$") });
        search.waitForFinished();
        return QString::fromLatin1(search.readAllStandardOutput())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    void startQuillon(QProcess& process)
    {
        process.setProcessEnvironment(m_env);
        process.setWorkingDirectory(m_root.path());
        // Output goes to files: a full pipe that nobody reads would stall the program.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(m_root.path() + QStringLiteral("/stderr.txt"), QIODevice::Append);
        process.start(m_folder + QStringLiteral("Quillon"), {});
        QVERIFY(process.waitForStarted());
    }

private slots:
    void initTestCase()
    {
        if (!startDisplay())
            QSKIP("no X server for the process test");
        m_folder = m_root.path() + QStringLiteral("/quillon/");
        copy_folder(qEnvironmentVariable("STAGE_DIR") + QStringLiteral("/quillon"), m_folder);
        QVERIFY(QFile::exists(m_folder + QStringLiteral("Quillon")));

        QFile recorder(m_folder + QStringLiteral("MX_Update"));
        QVERIFY(recorder.open(QIODevice::WriteOnly));
        recorder.write(kRecorder);
        recorder.close();
        recorder.setPermissions(recorder.permissions() | QFile::ExeOwner);

        // The listening port is free, so the first instance has no reason to write the file.
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
        QFile ini(m_folder + QStringLiteral("iniSys.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[sys]\r\nUdpPrtSvr=" + QByteArray::number(probe.localPort()) + "\r\n");
        ini.close();
        probe.close();

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("DISPLAY"), m_displayName);
        for (const auto& [name, sub] :
            { std::pair { "HOME", "h" }, { "XDG_RUNTIME_DIR", "r" }, { "XDG_CONFIG_HOME", "c" } }) {
            const QString path = m_root.path() + QLatin1Char('/') + QLatin1String(sub);
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            m_env.insert(QLatin1String(name), path);
        }
        m_tray.setProcessEnvironment(m_env);
        m_tray.start(QStringLiteral("/usr/bin/python3"),
            { qEnvironmentVariable("SOURCE_DIR") + QStringLiteral("/tests/e2e/tray_host.py") });
        QVERIFY(m_tray.waitForReadyRead(15000));
        QVERIFY(m_tray.readLine().startsWith("tray "));
    }

    void cleanupTestCase()
    {
        m_tray.kill();
        m_tray.waitForFinished();
        m_display.kill();
        m_display.waitForFinished();
    }

    void secondStartBringsTheFirstForwardAndTheUpdaterRunsOnce()
    {
        QProcess first;
        startQuillon(first);
        const QString record = m_folder + QStringLiteral("record.txt");
        QTRY_COMPARE_WITH_TIMEOUT(read_all(record), QByteArray("0 IsSelfOpen=1\n"), 15000);
        QVERIFY(visibleQuillonWindows().isEmpty()); // only the tray icon
        const QByteArray settingsBefore = read_all(m_folder + QStringLiteral("iniSys.ini"));

        QProcess second;
        startQuillon(second);
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!visibleQuillonWindows().isEmpty(), 10000);

        // Longer than the launch delay: neither instance starts the updater again.
        QTest::qWait(3000);
        QCOMPARE(read_all(record), QByteArray("0 IsSelfOpen=1\n"));
        QCOMPARE(read_all(m_folder + QStringLiteral("iniSys.ini")), settingsBefore);
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();
        first.waitForFinished();
    }
};

QTEST_MAIN(QuillonProcessTest)
#include "quillon_process_test.moc"
