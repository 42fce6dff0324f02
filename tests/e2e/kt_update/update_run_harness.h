#pragma once
// One KT_Update program folder copied from the stage into a temporary folder, its window run
// in this process against the update-service stand-in, questions answered by the test.
#include "kt_update/shell/tfmain.h"
#include "tests/unit/kt_update_shell/update_service_process.h"

#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using IniSections = QMap<QString, QMap<QString, QString>>;

class UpdateRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Whether this suite runs the folder as built, with its key list, so that every update must be
    // signed (the service then signs with a key it writes into the folder). Otherwise the folder's
    // owner has opted out: no key list, and UnsignedUpdates=1 in set.ini, the MD5 gate alone.
    virtual bool signedUpdates() const { return false; }
    QString keysFile() const { return programFolder + QStringLiteral("/update_keys.pub"); }

    // An installer script in the served files folder that notes its run and exits with code.
    QString writeInstaller(const QString& name, int exitCode);
    static QString md5Of(const QString& path);
    void writeSetIni(const IniSections& sections);
    // Online mode: a catalogue with one entry (version "3.0" unless it has a ZXBB), served over
    // HTTP or HTTPS.
    void startService(const QJsonObject& entry, const QStringList& extraArguments = {}, bool https = false);
    QString serviceUrl(const QString& path) const;
    // The set.ini of an online update through the running service.
    IniSections onlineSettings(const QString& softId = QStringLiteral("*")) const;
    // Online mode with setup.sh (ending with exitCode) on offer; returns the served installer.
    QString offerOnlineUpdate(int exitCode = 0, const QString& softId = QStringLiteral("*"));
    // The set.ini of an update recorded in stored mode.
    static IniSections storedSettings(const QString& address, const QString& digest);
    void writeHostFlag(const QByteArray& line);
    // A real HTTP proxy (tinyproxy) on a free local port, stopped with the test; the [Proxy]
    // settings that name it.
    IniSections startProxy();
    // What the proxy logged; stops it first, so that the log is complete.
    QByteArray proxyLog();
    // What the installers written after it set under the host software's key while they run.
    QByteArray installerSetsFlag;
    static constexpr const char* hostFlagSection = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vxhostprj\\vxhostprj]\n";

    // Creates the main window for the installed version and waits until the start button may be
    // pressed.
    TFMain& openWindow(const QString& installedVersion = QStringLiteral("2.0"));
    // Presses the start button; the run is over when it returns.
    void runUpdate();
    // Presses the stop button once, from the event loop of the update run, when the condition
    // holds; then runs `then`.
    void stopWhen(const std::function<bool()>& condition, const std::function<void()>& then = {});

    QStringList runLog() const; // messages of the run log, ">>>" removed
    QStringList installerRuns() const; // file names of the installers that ran
    static bool waitUntil(const std::function<bool()>& done, int ms = 20000);
    // Fails with the whole log when the messages do not appear in this order.
    void expectInOrder(const QStringList& expected) const;

    QTemporaryDir root;
    QString programFolder;
    QString filesFolder;
    std::unique_ptr<UpdateServiceProcess> service;
    std::unique_ptr<TFMain> window;
    std::unique_ptr<QProcess> proxy_;
    QStringList questions; // texts of the questions shown
    std::function<int(const QString&)> answer = [](const QString&) { return 6; };
    bool httpsService_ = false;
    bool optedOut_ = false;
};
