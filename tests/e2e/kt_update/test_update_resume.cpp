// An interrupted installer download continued by the next run, against a server with ranges.
#include "kt_update/engine/partial_download.h"
#include "kt_update/shell/flat_button.h"
#include "tests/support/held_name_lookup.h"
#include "tests/unit/kt_update_engine/scripted_http_server.h"
#include "update_run_harness.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTimer>

namespace {

using Served = ScriptedHttpServer::RangedFile;

// Breaks off an installer download in a first run and checks whether the next one continues the
// partial file, fetches the whole file or gives up. SetUp() builds the large installer and the
// drop point; openScripted() opens a window on the scripted server, and dropFirstRun() leaves a
// partial file with its record. A test then sets the next answer with serveFile() and calls
// runUpdate() again, in that order. Tests against the separate update service call open() with its
// address instead. Progress, log and installer runs carry over between the runs of a test, so
// helpers reset or search them accordingly.
class Resume : public UpdateRunTest {
protected:
    void SetUp() override
    {
        UpdateRunTest::SetUp();
        // A runnable installer made large by a comment line, so that a drop lands mid-body.
        QFile script(writeInstaller(QStringLiteral("setup.sh"), 0));
        script.open(QIODevice::ReadOnly);
        // The filler alone is 614,400 bytes. It stands behind a # after the script's own text, so
        // the shell ignores it.
        installer = script.readAll() + "# " + QByteArray(600 * 1024, 'x') + "\n";
        script.close();
        QFile served(script.fileName());
        served.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The file is flushed and closed when served goes out of scope at the end of SetUp(),
        // before a test serves it.
        served.write(installer);
        // Multiplied before dividing, so that only a fraction of a byte is lost: 614,500 bytes
        // would give 368,700.
        dropAt = installer.size() * 6 / 10;
    }
    // Upper-case hex, the form in which the run log shows the digest after FHASH-WF.
    static QString md5(const QByteArray& bytes)
    {
        return QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
    }
    // The installer with one byte of its first half changed: a new version of the same size,
    // whose tail on an old head gives back the old file.
    QByteArray secondVersion() const
    {
        QByteArray changed = installer;
        // A tenth of the size lies before both drop points, 6/10 and one half, so the differing
        // byte is in the part already on disk. It falls into the filler, which leaves the script
        // runnable.
        changed[changed.size() / 10] = 'y';
        return changed;
    }
    // The window of a stored update of the installer at the address; without a digest unless
    // one is given.
    void open(const QString& address, bool withDigest = true)
    {
        writeSetIni(storedSettings(address, withDigest ? md5(installer) : QString()));
        openWindow();
        // Connected after openWindow(), because the bar belongs to the window; with the window as
        // context, the connection goes when the window does.
        QObject::connect(window->PB_down, &QProgressBar::valueChanged, window.get(), [this](int value) {
            // Takes only the first positive value, since a reset to 0 says nothing about where the
            // transfer began. The maximum is noted at the same moment, as it may change later.
            if (value > 0 && firstProgress < 0) {
                firstProgress = value;
                maximumThen = window->PB_down->maximum();
            }
        });
    }
    void openScripted() { open(QString::fromLatin1(server.url("/files/setup.sh"))); }

    QString path() const { return programFolder + QStringLiteral("/tmp_up/setup.sh"); }
    // Asks the engine for the name, so that the tests follow if the record is ever named
    // differently.
    QString recordPath() const { return partial_record_path(path()); }
    qint64 onDisk() const { return QFileInfo(path()).size(); }

    // The first run ends with the connection dropped at about 60 %.
    void dropFirstRun(QByteArray body = {})
    {
        // Without an argument the right installer is served. The quotes belong to the entity tag,
        // and a later run must send them back unchanged.
        server.serveFile({ body.isEmpty() ? installer : body, "\"v1\"", dropAt });
        runUpdate();
        expectInOrder({ "开始下载...", "下载结束...", "下载失败，升级中止...", "下载升级文件失败..." });
        // A failed ASSERT leaves only this helper and not the calling test.
        ASSERT_EQ(onDisk(), dropAt);
        ASSERT_TRUE(QFile::exists(recordPath()));
        // Forgets the first run's progress, so that the next positive value belongs to the second
        // run.
        firstProgress = -1;
    }
    void expectInstalledOnce()
    {
        expectInOrder({ "下载成功>>" + path() + "...", "下载校验成功...", "执行升级安装成功..." });
        // The list covers all runs of the test, so 1 also shows that the broken first download was
        // not installed.
        EXPECT_EQ(installerRuns().size(), 1);
        EXPECT_EQ(window->Btn_Update->text(), QStringLiteral("升级完成"));
        EXPECT_FALSE(QFile::exists(recordPath()));
    }
    // The second run asks for the rest, gets the whole file and installs it.
    void expectStartOver(const Served& second)
    {
        server.serveFile(second);
        runUpdate();
        // A Range header shows that the run did try to continue; the byte count below shows that
        // the server sent everything all the same.
        EXPECT_FALSE(server.lastRequestHeader("Range").isEmpty());
        EXPECT_EQ(server.lastBodyBytesSent(), installer.size());
        EXPECT_FALSE(runLog().contains(continuedLine()));
        expectInstalledOnce();
    }
    QString continuedLine() const { return QStringLiteral("继续下载>>%1...").arg(dropAt); }
    // The run log's reason for the last failed download.
    QString lastReason() const
    {
        const QStringList log = runLog();
        // Searched from the end, because earlier runs may have logged reasons too. The signed
        // index lets an empty log skip the loop.
        for (qsizetype i = log.size() - 1; i >= 0; --i) {
            // The prefix is four characters and two angle brackets, hence the 6 that are cut off.
            if (log[i].startsWith(QStringLiteral("失败原因>>")))
                return log[i].mid(6);
        }
        return {};
    }

    ScriptedHttpServer server;
    QByteArray installer;
    qint64 dropAt = 0;
    // -1 means that no progress has been seen yet, for both values.
    int firstProgress = -1;
    int maximumThen = -1;
};

TEST_F(Resume, ASecondRunFetchesOnlyTheRestAndInstalls)
{
    openScripted();
    dropFirstRun();
    server.serveFile({ installer, "\"v1\"" });
    runUpdate();
    // Offsets count from 0: with 368,700 bytes on disk the last one held is 368,699, so the open
    // range starts exactly at the size.
    EXPECT_EQ(server.lastRequestHeader("Range"), "bytes=" + QByteArray::number(dropAt) + "-");
    // The tag from the first run makes the rest conditional: a server whose file has changed
    // answers with the whole file instead.
    EXPECT_EQ(server.lastRequestHeader("If-Range"), "\"v1\"");
    EXPECT_EQ(server.lastBodyBytesSent(), installer.size() - dropAt);
    expectInOrder({ "开始下载>>" + QString::fromLatin1(server.url("/files/setup.sh")) + "...",
        continuedLine(), "开始下载...", "下载结束..." });
    EXPECT_GE(firstProgress, dropAt); // the bar shows the whole file, from where it stood
    // The maximum is the full size and not the size of the remaining part.
    EXPECT_EQ(maximumThen, installer.size());
    expectInstalledOnce();
}

TEST_F(Resume, AFileReplacedOnTheServerIsFetchedWhole)
{
    openScripted();
    QByteArray broken = installer;
    // The changed byte lies behind the drop point, so the part on disk equals the head of the
    // right file. Only the new tag "v2" can then cause the fresh start.
    broken[broken.size() - 10] = 'y';
    dropFirstRun(broken);
    expectStartOver({ installer, "\"v2\"" });
}

TEST_F(Resume, AServerThatIgnoresRangesSendsTheWholeFile)
{
    openScripted();
    dropFirstRun();
    // The tag is unchanged here, so the whole file comes only because the server ignores the
    // range.
    expectStartOver({ installer, "\"v1\"", -1, true });
}

TEST_F(Resume, AnAnswerThatDoesNotContinueTheFileIsReplacedByTheWholeFileInTheSameRun)
{
    openScripted();
    dropFirstRun();
    server.serveFile({ installer, "\"v1\"", -1, false, 1 });
    runUpdate();
    expectInOrder({ "续传应答与已下载部分不符，重新下载整个文件...", "下载成功>>" + path() + "..." });
    // The last request has no Range: after the unusable answer the same run asked again, this time
    // for everything.
    EXPECT_TRUE(server.lastRequestHeader("Range").isEmpty());
    EXPECT_EQ(server.lastBodyBytesSent(), installer.size());
    expectInstalledOnce();
}

TEST_F(Resume, ACorruptedPartialFileFailsItsDigestAndIsNeverContinuedAgain)
{
    openScripted();
    dropFirstRun();
    QFile partial(path());
    ASSERT_TRUE(partial.open(QIODevice::ReadWrite));
    // The 13 bytes written fit into the last 100, so the size stays at dropAt and the next run
    // still asks for the same range.
    partial.seek(dropAt - 100);
    partial.write("flipped bytes");
    partial.close();

    server.serveFile({ installer, "\"v1\"" });
    runUpdate();
    // Tag and size still match, so the continuation goes ahead and only the digest can reveal the
    // damage.
    EXPECT_TRUE(runLog().contains(continuedLine()));
    expectInOrder({ "下载完成，...", "网络异常，下载升级文件失败..." });
    EXPECT_TRUE(installerRuns().isEmpty());
    // File and record both have to go; otherwise the next run would continue the same damaged
    // head.
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_FALSE(QFile::exists(recordPath()));

    runUpdate();
    EXPECT_TRUE(server.lastRequestHeader("Range").isEmpty());
    EXPECT_EQ(server.lastBodyBytesSent(), installer.size());
    expectInstalledOnce();
}

TEST_F(Resume, AStopMidBodyKeepsThePartialFileForTheNextRun)
{
    openScripted();
    server.serveFile({ installer, "\"v1\"", -1, false, 0, 300 });
    // Armed before the run, and only once bytes have arrived, so that there is something to keep.
    stopWhen([this] { return window->PB_down->value() > 0; });
    runUpdate();
    expectInOrder({ "用户升级中止...", "下载失败，升级中止...", "下载升级文件失败..." });
    // Where the stop lands varies, so the size is measured here and used for the expected range
    // below.
    const qint64 kept = onDisk();
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, installer.size());
    EXPECT_TRUE(QFile::exists(recordPath()));

    server.serveFile({ installer, "\"v1\"" });
    runUpdate();
    EXPECT_EQ(server.lastRequestHeader("Range"), "bytes=" + QByteArray::number(kept) + "-");
    EXPECT_EQ(server.lastBodyBytesSent(), installer.size() - kept);
    expectInstalledOnce();
}

TEST_F(Resume, TheUpdateServiceStandInContinuesADroppedDownload)
{
    startService({}, { QStringLiteral("--mode"), QStringLiteral("drop") });
    open(serviceUrl(QStringLiteral("/files/setup.sh")));
    runUpdate();
    const qint64 kept = onDisk();
    // This service drops at one half and not at dropAt, which is why continuedLine() does not fit
    // below.
    ASSERT_EQ(kept, installer.size() / 2);
    // With -f curl ends with an error on a refused request, so the exit code 0 confirms that the
    // mode was switched.
    ASSERT_EQ(QProcess::execute(QStringLiteral("curl"),
                  { QStringLiteral("-sf"), QStringLiteral("-X"), QStringLiteral("POST"),
                      serviceUrl(QStringLiteral("/_control?mode=normal")) }),
        0);
    runUpdate();
    EXPECT_TRUE(runLog().contains(QStringLiteral("继续下载>>%1...").arg(kept)));
    expectInstalledOnce();
}

TEST_F(Resume, AnotherVersionsTailIsNeverAppendedEvenWhenTheServerIgnoresIfRange)
{
    openScripted();
    dropFirstRun();
    const QByteArray second = secondVersion();
    Served changed { second, "\"v2\"" };
    // The server sends the tail of version 2 although the tag asked for is "v1". That tail on the
    // old head would give exactly version 1 with a matching digest, so the digest could not notice
    // the mixture; the client has to compare the answer itself.
    changed.ignoreIfRange = true;
    server.serveFile(changed);
    runUpdate();
    // The 206 of version 2 is refused and version 2 fetched whole; that file, and not version 1's
    // head with version 2's tail, is what the digest check sees. It is not the expected one.
    EXPECT_EQ(server.lastBodyBytesSent(), second.size());
    expectInOrder({ "续传应答与已下载部分不符，重新下载整个文件...", "FHASH-WF->>" + md5(second),
        "网络异常，下载升级文件失败..." });
    EXPECT_TRUE(installerRuns().isEmpty());
    EXPECT_FALSE(QFile::exists(recordPath()));
}

TEST_F(Resume, WithoutADigestOverHttpsOnlyAWholeAnswerIsInstalled)
{
    startService({}, { QStringLiteral("--mode"), QStringLiteral("drop") }, true);
    // No digest is stored, so there is no expected MD5 that could reject a mixed file.
    open(serviceUrl(QStringLiteral("/files/setup.sh")), false);
    runUpdate();
    ASSERT_EQ(onDisk(), installer.size() / 2);
    ASSERT_TRUE(QFile::exists(recordPath()));

    const QByteArray second = secondVersion();
    // Replaced between the runs: the half on disk is version 1 from now on, while the service has
    // version 2.
    QFile served(filesFolder + QStringLiteral("/setup.sh"));
    ASSERT_TRUE(served.open(QIODevice::WriteOnly | QIODevice::Truncate));
    served.write(second);
    served.close();
    // The new mode also ends the dropping; -k accepts the certificate of the test service.
    ASSERT_EQ(QProcess::execute(QStringLiteral("curl"),
                  { QStringLiteral("-sfk"), QStringLiteral("-X"), QStringLiteral("POST"),
                      serviceUrl(QStringLiteral("/_control?mode=ignore_if_range")) }),
        0);
    runUpdate();
    expectInOrder({ "FHASH-WF->>" + md5(second), "下载校验成功..." });
    expectInstalledOnce();
    QFile installed(path());
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    // The old head with the new tail would equal installer, so only the comparison with second
    // shows that the file was fetched whole.
    EXPECT_EQ(installed.readAll(), second);
}

TEST_F(Resume, AContinuationThatEndsCleanlyButShortFailsAndKeepsNothing)
{
    openScripted();
    dropFirstRun();
    Served shortEnd { installer, "\"v1\"" };
    // The continued answer lacks its last 1000 bytes but ends without a broken connection, so only
    // the expected size shows the gap.
    shortEnd.continuedShortBy = 1000;
    server.serveFile(shortEnd);
    runUpdate();
    expectInOrder({ continuedLine(), "下载失败，升级中止...", "下载升级文件失败..." });
    EXPECT_EQ(lastReason(), QStringLiteral("服务器应答提前结束，文件不完整..."));
    EXPECT_FALSE(runLog().contains(QStringLiteral("下载完成，...")));
    EXPECT_TRUE(installerRuns().isEmpty());
    // Unlike after a dropped connection no record is kept, so the run below has to ask without a
    // Range.
    EXPECT_FALSE(QFile::exists(recordPath()));

    server.serveFile({ installer, "\"v1\"" });
    runUpdate();
    EXPECT_TRUE(server.lastRequestHeader("Range").isEmpty());
    expectInstalledOnce();
}

TEST_F(Resume, AnErrorStatusToARangedRequestFetchesTheWholeFileInTheSameRun)
{
    const struct {
        QByteArray statusLine;
        QString reason;
    } cases[] = {
        { "HTTP/1.1 403 Forbidden", QStringLiteral("HTTP 403") },
        { "HTTP/1.1 500 Internal Server Error", QStringLiteral("HTTP 500") },
        { "HTTP/1.1 302 Found", QStringLiteral("HTTP 302") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statusLine.toStdString());
        // Each case starts afresh: the window goes first, then the partial file, the log whose old
        // lines could satisfy a check, and the list of runs, which has to end with exactly one
        // entry.
        window.reset();
        QDir(programFolder + QStringLiteral("/tmp_up")).removeRecursively();
        QDir(programFolder + QStringLiteral("/log")).removeRecursively();
        QFile::remove(root.filePath(QStringLiteral("installer-runs.txt")));
        openScripted();
        dropFirstRun();
        Served refusing { installer, "\"v1\"" };
        // Applies to requests with a Range only, so the second request of the same run gets the
        // file. A redirect counts as a refusal here like the two error codes.
        refusing.rangedStatusLine = c.statusLine;
        server.serveFile(refusing);
        runUpdate();
        expectInOrder({ "服务器拒绝续传(" + c.reason + ")，重新下载整个文件..." });
        EXPECT_TRUE(server.lastRequestHeader("Range").isEmpty());
        EXPECT_EQ(server.lastBodyBytesSent(), installer.size());
        expectInstalledOnce();
    }
}

// A name lookup that does not return (a slow or dead name server) does not hold up a stop, the
// connect time-out or the program's end: the run is over while the lookup is still held.
TEST_F(Resume, AStopATimeOutOrTheEndDoNotWaitForTheNameLookup)
{
    open(QStringLiteral("http://held-lookup.test:%1/files/setup.sh").arg(server.port()));
    server.serveFile({ installer, "\"v1\"" });
    const auto whileHeld = [] { return held_name_lookup::waiting() > 0; };
    const struct {
        const char* name;
        std::function<void()> run;
        QString reason;
    } cases[] = {
        { "stop",
            [&] {
                stopWhen(whileHeld);
                runUpdate();
            },
            QStringLiteral("用户中止...") },
        { "connect time-out",
            [&] {
                // Shortens the connect time-out to 300 ms for this case only; it is unset again so
                // that later runs keep the usual limit.
                qputenv("KT_UPDATE_TEST_CONNECT_TIMEOUT_MS", "300");
                runUpdate();
                qunsetenv("KT_UPDATE_TEST_CONNECT_TIMEOUT_MS");
            },
            QStringLiteral("连接或读取超时...") },
        { "end of the program",
            [&] {
                auto* poll = new QTimer(window.get());
                QObject::connect(poll, &QTimer::timeout, window.get(), [poll, whileHeld] {
                    if (whileHeld()) {
                        poll->stop();
                        QCoreApplication::quit();
                    }
                });
                poll->start(10);
                // Queued, so that the run begins inside exec(): quit() has an effect only on an
                // event loop that is already running.
                QTimer::singleShot(0, window.get(), [this] { runUpdate(); });
                QCoreApplication::exec();
            },
            QStringLiteral("用户中止...") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        held_name_lookup::hold("held-lookup.test");
        QElapsedTimer clock;
        clock.start();
        c.run();
        const qint64 took = clock.elapsed();
        // Has to be checked before release(), which lets the held lookup return.
        EXPECT_EQ(held_name_lookup::returned(), 0) << "the run waited for the lookup";
        held_name_lookup::release();
        expectInOrder({ "下载失败，升级中止...", "下载升级文件失败..." });
        EXPECT_EQ(lastReason(), c.reason);
        // The name was never resolved, so no byte arrived that a later run could continue.
        EXPECT_FALSE(QFile::exists(recordPath()));
        std::printf("%s: run over %lld ms after its start\n", c.name, static_cast<long long>(took));
    }
}

// The download folder on a file system of a few MiB: whether the answer says its size or not,
// the download ends before the file system is full, with the reason and without a record.
TEST_F(Resume, ADownloadEndsBeforeTheDiskIsFullAndKeepsNothing)
{
    const QString folder = programFolder + QStringLiteral("/tmp_up");
    QDir().mkpath(folder);
    if (QProcess::execute(QStringLiteral("mount"),
            { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=4m"),
                QStringLiteral("tmpfs"), folder })
        != 0)
        GTEST_SKIP() << "cannot mount a 4 MiB tmpfs here (needs root): the disk-full ending is not tested";
    // Created only after a successful mount, so a skipped test unmounts nothing; it also runs when
    // a check leaves the test early.
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), { folder }); });
    openScripted();
    // 6 MiB are 6,291,456 bytes, more than the 4,194,304 of the mounted file system.
    const QByteArray large(6 << 20, 'x');
    const struct {
        const char* name;
        std::function<void()> serve;
    } cases[] = {
        { "no length", [&] { server.answer(ScriptedHttpServer::Mode::Endless); } },
        { "length and validator",
            [&] {
                server.serveFile({ large, "\"big\"" });
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        runUpdate();
        EXPECT_EQ(lastReason(), QStringLiteral("磁盘空间不足..."));
        EXPECT_FALSE(QFile::exists(recordPath()));
        // The partial file goes too, which gives its space back before the next case.
        EXPECT_FALSE(QFile::exists(path()));
        EXPECT_TRUE(installerRuns().isEmpty());
    }
}

} // namespace
