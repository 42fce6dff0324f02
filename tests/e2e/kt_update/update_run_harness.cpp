/*
 * Runs the update window in-process against a temporary copy of the staged program, a local update
 * service and, on request, a tinyproxy process. A test first prepares the installer, service and
 * set.ini, then opens the window, arms any stop and starts the run. The service has to be up
 * before settings that contain its address are built. Results are read back from files under the
 * temporary root: the run log, the list of installer runs and the proxy log. Dialogs are answered
 * by a handler that records each question, so no run waits for a person.
 */
#include "update_run_harness.h"

#include "common/gbk.h"
#include "common/modal.h"
#include "common/program_folder.h"
#include "kt_update/engine/file_md5.h"
#include "kt_update/engine/run_log.h"
#include "kt_update/shell/flat_button.h"
#include "kt_update/shell/tfinfomsg.h"
#include "kt_update/shell/tpubinfo.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

void UpdateRunTest::SetUpTestSuite()
{
    // QApplication keeps references to argc and argv for its whole life, so they have to be
    // static.
    static int argc = 1;
    static char name[] = "kt_update_e2e";
    static char* argv[] = { name, nullptr };
    // Only one application object may exist per process, so suites in the same binary share the
    // first one.
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
}

void UpdateRunTest::SetUp()
{
    ASSERT_TRUE(root.isValid());
    for (const char* variable :
        { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
        const QString folder = root.filePath(QStringLiteral("home/") + QLatin1String(variable));
        QDir().mkpath(folder);
        // The XDG rules require the runtime directory to be accessible to its owner only.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(variable, folder.toLocal8Bit());
    }
    qputenv("QUILLON_HOST_REGISTRY", root.filePath(QStringLiteral("host-registry.ini")).toLocal8Bit());

    const QString stage = qEnvironmentVariable("STAGE_DIR") + QStringLiteral("/kt_update");
    programFolder = root.filePath(QStringLiteral("kt_update"));
    QDirIterator it(stage, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // Cutting off the stage prefix keeps the subfolder: with stage /s/kt_update, the file
        // /s/kt_update/a/b is copied to a/b in the program folder.
        const QString target = programFolder + source.mid(stage.size());
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(source, target);
    }
    ASSERT_TRUE(QFile::exists(programFolder + QStringLiteral("/KT_Update")))
        << "stage not built: " << stage.toStdString();
    set_program_folder_override(programFolder + u'/');
    ASSERT_TRUE(QFile::exists(keysFile())) << "every build stages a key list";
    // Without signed updates the key list is removed. optedOut_ then makes writeSetIni add
    // UnsignedUpdates=1 and keeps startService from having the key list written again.
    if (!signedUpdates()) {
        QFile::remove(keysFile());
        optedOut_ = true;
    }
    filesFolder = root.filePath(QStringLiteral("files"));
    QDir().mkpath(filesFolder);

    // The cast is unchecked, so every dialog raised during a test must be a TFinfomsg. The answer
    // function is looked up at each call, so a test may replace it after SetUp.
    modal::set_handler([this](QDialog& dialog) {
        const QString text = static_cast<TFinfomsg&>(dialog).vinfo;
        questions << text;
        return answer(text);
    });
}

void UpdateRunTest::TearDown()
{
    // The window goes first, while the dialog handler, the program folder override and the service
    // it may use are still in place.
    window.reset();
    run_log().flush();
    modal::set_handler({});
    set_program_folder_override(QString());
    service.reset();
    if (proxy_) {
        proxy_->terminate();
        proxy_->waitForFinished();
    }
}

// The script appends its own path to installer-runs.txt, which is how installerRuns learns that it
// ran and from where.
QString UpdateRunTest::writeInstaller(const QString& name, int exitCode)
{
    const QString path = filesFolder + u'/' + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray script = "#!/bin/sh\necho \"$0\" >> '"
        + root.filePath(QStringLiteral("installer-runs.txt")).toUtf8() + "'\n";
    // The quoted END marker stops the shell from expanding anything in the flag text.
    if (!installerSetsFlag.isEmpty())
        script += "cat > '" + root.filePath(QStringLiteral("host-registry.ini")).toUtf8() + "' <<'END'\n"
            + hostFlagSection + installerSetsFlag + "\nEND\n";
    // The file is flushed and closed when the function returns, so a digest taken by the caller
    // covers the whole script.
    file.write(script + "exit " + QByteArray::number(exitCode) + "\n");
    return path;
}

QString UpdateRunTest::md5Of(const QString& path)
{
    return file_md5(path);
}

// Replaces the whole file, in GBK with CRLF line ends; one section becomes [SetInfo], then
// SoftId=* on the next line.
void UpdateRunTest::writeSetIni(const IniSections& given)
{
    IniSections sections = given;
    // Works on the copy, and creates the SetInfo section if the caller gave none.
    if (optedOut_)
        sections[QStringLiteral("SetInfo")].insert(QStringLiteral("UnsignedUpdates"), QStringLiteral("1"));
    QByteArray text;
    for (auto section = sections.begin(); section != sections.end(); ++section) {
        text += '[' + to_gbk(section.key()) + "]\r\n";
        for (auto key = section->begin(); key != section->end(); ++key)
            text += to_gbk(key.key()) + '=' + to_gbk(key.value()) + "\r\n";
    }
    QFile file(programFolder + QStringLiteral("/set.ini"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
}

void UpdateRunTest::startService(const QJsonObject& entry, const QStringList& extraArguments, bool https)
{
    QJsonObject version = entry;
    // RJDM and MS are set whatever the entry holds, while a ZXBB given by the caller is kept and
    // 3.0 is only the default.
    version.insert(QStringLiteral("RJDM"), QStringLiteral("*"));
    if (!version.contains(QStringLiteral("ZXBB")))
        version.insert(QStringLiteral("ZXBB"), QStringLiteral("3.0"));
    version.insert(QStringLiteral("MS"), QStringLiteral("faster|safer"));
    const QString catalogue = root.filePath(QStringLiteral("catalogue.json"));
    QFile file(catalogue);
    file.open(QIODevice::WriteOnly);
    file.write(
        QJsonDocument(QJsonObject { { QStringLiteral("versions"), QJsonArray { version } } }).toJson());
    // Closed here so that the catalogue is complete on disk before the service process reads it.
    file.close();

    QStringList arguments { QStringLiteral("--catalogue"), catalogue, QStringLiteral("--files"),
        filesFolder };
    if (https) {
        const QString ca = root.filePath(QStringLiteral("ca"));
        ASSERT_TRUE(UpdateServiceProcess::make_test_ca(ca));
        arguments << QStringLiteral("--tls-cert") << ca + QStringLiteral("/server.pem")
                  << QStringLiteral("--tls-key") << ca + QStringLiteral("/server.key");
        qputenv("KT_UPDATE_CA_BUNDLE", (ca + QStringLiteral("/ca.pem")).toLocal8Bit());
    }
    // A test that passes its own --keys-out decides where the keys go, so the staged key list is
    // then left as it is.
    if (!optedOut_ && !extraArguments.contains(QStringLiteral("--keys-out")))
        arguments << QStringLiteral("--keys-out") << keysFile();
    service = std::make_unique<UpdateServiceProcess>(arguments + extraArguments);
    // An ASSERT leaves only this function, so a test carries on after a failed start unless it
    // checks for that itself.
    ASSERT_NE(service->port(), 0);
    httpsService_ = https;
}

QString UpdateRunTest::serviceUrl(const QString& path) const
{
    // Needs a successful startService first; it supplies both the port and the choice between http
    // and https.
    return service->url(path, httpsService_);
}

IniSections UpdateRunTest::onlineSettings(const QString& softId) const
{
    return { { QStringLiteral("SetInfo"),
        { { QStringLiteral("ServerIp"), serviceUrl(QStringLiteral("/update")) },
            { QStringLiteral("SoftId"), softId }, { QStringLiteral("Softup"), QStringLiteral("8") } } } };
}

QString UpdateRunTest::offerOnlineUpdate(int exitCode, const QString& softId)
{
    const QString installer = writeInstaller(QStringLiteral("setup.sh"), exitCode);
    startService({ { QStringLiteral("DZ"), QStringLiteral("{base}/files/setup.sh") },
        { QStringLiteral("file"), QStringLiteral("setup.sh") } });
    // Comes after startService because onlineSettings contains the address of the running service.
    writeSetIni(onlineSettings(softId));
    return installer;
}

IniSections UpdateRunTest::storedSettings(const QString& address, const QString& digest)
{
    QMap<QString, QString> update { { QStringLiteral("UP_softver"), QStringLiteral("2.0") },
        { QStringLiteral("DOWN_SJ_zt"), QStringLiteral("1") },
        { QStringLiteral("DOWN_SJ_gxbb"), QStringLiteral("3.0") },
        { QStringLiteral("DOWN_SJ_xzdz"), address } };
    // Without a digest the key is left out altogether, not written with an empty value.
    if (!digest.isEmpty())
        update.insert(QStringLiteral("DOWN_SJ_FILEMD5"), digest);
    return { { QStringLiteral("SetInfo"), { { QStringLiteral("SoftId"), QStringLiteral("*") } } },
        { QStringLiteral("Update"), update } };
}

void UpdateRunTest::writeHostFlag(const QByteArray& line)
{
    QFile file(root.filePath(QStringLiteral("host-registry.ini")));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The flag file is replaced whole, and it is the same file an installer overwrites when
    // installerSetsFlag is set.
    file.write(hostFlagSection + line + "\n");
}

IniSections UpdateRunTest::startProxy()
{
    QTcpServer probe;
    // Listening without a port number makes the system choose a free one. It is read before close,
    // after which serverPort would return 0, and the close frees it for tinyproxy.
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    const QString config = root.filePath(QStringLiteral("tinyproxy.conf"));
    QFile conf(config);
    conf.open(QIODevice::WriteOnly);
    conf.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 4\n"
                              "LogFile \"%2\"\nLogLevel Info\n")
                   .arg(port)
                   .arg(root.filePath(QStringLiteral("tinyproxy.log")))
                   .toUtf8());
    conf.close();
    proxy_ = std::make_unique<QProcess>();
    // With -d tinyproxy stays in the foreground, so terminate reaches the proxy itself and not a
    // parent that has already exited.
    proxy_->start(QStringLiteral("tinyproxy"), { QStringLiteral("-d"), QStringLiteral("-c"), config });
    EXPECT_TRUE(proxy_->waitForStarted());
    // A started process may not be listening yet, so connections are tried until one succeeds.
    EXPECT_TRUE(waitUntil([&] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(200);
    }));
    return { { QStringLiteral("Proxy"),
        { { QStringLiteral("UseProxy"), QStringLiteral("1") }, { QStringLiteral("ProxyIP"), QStringLiteral("127.0.0.1") },
            { QStringLiteral("ProxyPort"), QString::number(port) } } } };
}

QByteArray UpdateRunTest::proxyLog()
{
    // Ends the proxy so that its log is complete; requests made after this call can no longer pass
    // through it.
    if (proxy_) {
        proxy_->terminate();
        proxy_->waitForFinished();
    }
    QFile log(root.filePath(QStringLiteral("tinyproxy.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

TFMain& UpdateRunTest::openWindow(const QString& installedVersion)
{
    window = std::make_unique<TFMain>(
        QStringLiteral("KT~%1~91350100TAX~13501~661234567890").arg(installedVersion));
    // The button must be enabled and pubinfo initialised before a test may click. On a time-out
    // the run log is printed and the window is returned all the same.
    EXPECT_TRUE(waitUntil([this] {
        return window->Btn_Update->isEnabled() && window->pubinfo && window->pubinfo->Isinit == 1;
    })) << runLog().join(u'\n').toStdString();
    return *window;
}

void UpdateRunTest::runUpdate()
{
    // The click runs its handler before returning, so the outcome can be checked straight
    // afterwards. Timers fire during the run only because the run processes events.
    window->Btn_Update->click();
    run_log().flush();
}

// Both functions are copied into the timer's handler, so the caller's lambdas may go out of scope,
// but whatever they capture by reference must outlive the run.
void UpdateRunTest::stopWhen(const std::function<bool()>& condition, const std::function<void()>& then)
{
    auto* poll = new QTimer(window.get());
    QObject::connect(poll, &QTimer::timeout, window.get(), [this, poll, condition, then] {
        if (condition()) {
            // Stopped before the click because the click raises a question, and an answer that
            // processes events would let the timer fire again and press stop twice.
            poll->stop();
            window->EHSB_stop->click();
            // Runs after the question has been answered, since the click returns only then.
            if (then)
                then();
        }
    });
    poll->start(10);
}

QStringList UpdateRunTest::runLog() const
{
    run_log().flush();
    QStringList messages;
    // A package-managed folder logs in the user's store.
    QDir logs(writable_location(programFolder + QStringLiteral("/log/")));
    for (const QString& name : logs.entryList({ QStringLiteral("*.log") }, QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        file.open(QIODevice::ReadOnly);
        for (const QString& line :
            from_gbk(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            // Only the text after the first >>> is kept and lines without it are dropped. A
            // message with just >> inside, such as an address after 开始下载, stays whole.
            const qsizetype at = line.indexOf(QStringLiteral(">>>"));
            if (at >= 0)
                messages << line.mid(at + 3);
        }
    }
    return messages;
}

QStringList UpdateRunTest::installerRuns() const
{
    QFile file(root.filePath(QStringLiteral("installer-runs.txt")));
    // The file appears with the first installer run, so a missing file means that none has run.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList runs;
    for (const QString& path : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        // A private copy runs, never the download itself.
        EXPECT_NE(QFileInfo(path).path(), programFolder + QStringLiteral("/tmp_up")) << path.toStdString();
        runs << QFileInfo(path).fileName();
    }
    return runs;
}

// The condition is tested before any events are processed and once more at the end, so success in
// the last round counts. It is called many times and must be repeatable.
bool UpdateRunTest::waitUntil(const std::function<bool()>& done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Messages must match whole log entries, but other entries may lie between them.
void UpdateRunTest::expectInOrder(const QStringList& expected) const
{
    const QStringList log = runLog();
    qsizetype at = 0;
    for (const QString& message : expected) {
        const qsizetype found = log.indexOf(message, at);
        if (found < 0) {
            ADD_FAILURE() << "missing in order: " << message.toStdString() << "\nrun log:\n"
                          << log.join(u'\n').toStdString();
            return;
        }
        // Searching on from the next entry means a repeated message needs its own entry: in the
        // log a, b, a the expected a, a match entries 0 and 2.
        at = found + 1;
    }
}
