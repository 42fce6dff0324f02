// The online version check inside the main window, against the update-service stand-in.
#include "../../unit/kt_update_shell/update_service_process.h"
#include "kt_update/shell/flat_button.h"
#include "kt_update/shell/tpubinfo.h"
#include "kt_update/shell/version_check.h"
#include "kt_window_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QtTest>

// Runs whole online checks of the main window against a local update service process and asserts
// on the window's fields and labels, its log lines and the requests the service recorded. A
// typical case hands a catalogue to serve, writes a set.ini that points to the service, creates
// the window through KtWindowFixture and waits for one of two endings: Isinit at 1 when an update
// is offered, or terminated when the run is over. The service must be up before the ini is
// written, because its address goes into ServerIp. Cases that look at reports destroy the window
// first and only then read the record of requests.
class OnlineCheckTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this slot once before the first test, so all cases share these limits. The "no
    // answer" row depends on them: there isrun_Update can return only after the check has given up
    // waiting.
    void initTestCase() { set_version_check_timeouts({ 2000, 2000, 2000 }); }
    void update_found_data();
    void update_found();
    void nothing_new_ends_through_the_start_button();
    void unreachable_server_ends_through_the_start_button();
    void a_failed_check_says_so_data();
    void a_failed_check_says_so();
    void statement_decides_what_is_offered_data();
    void statement_decides_what_is_offered();
    void staged_release_is_not_offered_before_this_machines_turn_data();
    void staged_release_is_not_offered_before_this_machines_turn();
    void service_texts_are_shown_as_plain_text();
    void blanks_around_the_server_address_are_removed();

private:
    // The reports the stand-in received, from its record of requests.
    static QList<QJsonObject> reports(const QString& requests);
    // The stand-in serving this catalogue; its port is 0 when it did not come up.
    std::unique_ptr<UpdateServiceProcess> serve(const QByteArray& catalogue, const QStringList& extra = {});
    // set.ini of the online mode against the service, followed by more lines.
    static QString online_ini(const UpdateServiceProcess& service, const QString& more = QStringLiteral("\n"));

    // One directory for the whole test object, so a catalogue outlives the serve call that wrote
    // it. It is removed together with the test object.
    QTemporaryDir catalogues;
};

// Writes the catalogue into catalogue.json and passes its path to a new process, followed by the
// extra options. Every call overwrites the same file, so two services in one test would share the
// later catalogue. The caller owns the process and keeps it in a local variable for as long as the
// window may talk to it.
std::unique_ptr<UpdateServiceProcess> OnlineCheckTest::serve(const QByteArray& catalogue, const QStringList& extra)
{
    const QString path = catalogues.filePath(QStringLiteral("catalogue.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(catalogue);
    // Closing writes out the buffered bytes, so the process started next finds the complete
    // catalogue under this path.
    file.close();
    return std::make_unique<UpdateServiceProcess>(QStringList { QStringLiteral("--catalogue"), path } + extra);
}

// The address is appended without a line break, so the added text has to begin with one. The
// default is just that line break; update_found passes a line break followed by an [Update]
// section.
QString OnlineCheckTest::online_ini(const UpdateServiceProcess& service, const QString& more)
{
    return QStringLiteral("[SetInfo]\nSoftup=8\nServerIp=") + service.url(QStringLiteral("/check")) + more;
}

// Only a capital Y makes the update compulsory. The lower-case row pins down that the flag is
// compared with its case.
void OnlineCheckTest::update_found_data()
{
    QTest::addColumn<QString>("qzzt");
    QTest::addColumn<bool>("locked");
    QTest::newRow("not compulsory") << QStringLiteral("N") << false;
    QTest::newRow("compulsory") << QStringLiteral("Y") << true;
    QTest::newRow("lower-case y") << QStringLiteral("y") << false;
}

// Follows one offer from the service's reply into the window: labels, change list, download
// address, checksum and button handlers, and last the order of the log lines.
void OnlineCheckTest::update_found()
{
    QFETCH(QString, qzzt);
    QFETCH(bool, locked);
    // The row's flag is spliced between two raw literals as it stands, so the catalogue carries
    // its case unchanged.
    const auto service = serve(
        R"({"versions":[{"RJDM":"*","ZXBB":"3.0","MS":"修复打印|新增扫码","DZ":"http://dl.example.com:8080/setup.exe",)"
        R"("FHASH":"0123456789ABCDEF0123456789ABCDEF","QZZT":")"
        + qzzt.toUtf8() + R"("}]})");
    QVERIFY(service->port() > 0);

    KtWindowFixture fx;
    // The stored version 9.9 differs from the offered 3.0 on purpose: the label check below would
    // fail if the window showed what an earlier run had left behind.
    fx.write_ini(online_ini(*service, QStringLiteral("\n[Update]\nDOWN_SJ_zt=1\nDOWN_SJ_gxbb=9.9\n")));
    // The fields of the start argument are separated by tildes. The second one, 2.0, is the
    // installed version that the check compares with the catalogue.
    auto w = fx.create(QStringLiteral("x~2.0~91110000~11101~66"));
    QVERIFY(w->isVisible());
    // The QTRY macros keep the event loop running while they wait, so the window can go on with
    // its start and its check. A plain QVERIFY here would look too early.
    QTRY_VERIFY(!w->isinitshow);
    QTRY_COMPARE(w->pubinfo->Isinit.load(), 1);
    QCOMPARE(w->LabelMax->text(), QStringLiteral("3.0"));
    QCOMPARE(w->LabelCurrent->text(), QStringLiteral("2.0"));
    // The bar in MS separates the entries. Two entries give two lines with an empty line between
    // them and a line break after the last.
    QCOMPARE(w->edtList->toPlainText(), QStringLiteral("修复打印\n\n新增扫码\n"));
    QCOMPARE(w->pubinfo->DOWN_SJ_xzdz, QStringLiteral("http://dl.example.com:8080/setup.exe"));
    QCOMPARE(w->pubinfo->DOWN_SJ_FILEMD5, QByteArray("0123456789ABCDEF0123456789ABCDEF"));
    QCOMPARE(w->pubinfo->DOWN_SJ_qzsj, locked ? 1 : 0);
    // Comparing the member pointers tells which handler a click would run without clicking. A
    // compulsory update puts QZSJ_EBCloseClick on the close button, while the start button has
    // Btn_UpdateClick in every row.
    QCOMPARE(w->EB_Close_OnClick == &TFMain::QZSJ_EBCloseClick, locked);
    QVERIFY(w->Btn_Update_OnClick == &TFMain::Btn_UpdateClick);
    QCOMPARE(w->Btn_Update->text(), QStringLiteral("开始升级"));
    QVERIFY(!w->terminated);
    const QStringList lines = fx.log_lines();
    const int reached = lines.indexOf(QStringLiteral(">>>升级服务器连接成功..."));
    QVERIFY(reached > 0);
    QVERIFY2(lines[reached + 1].startsWith(QStringLiteral(">>>升级数据-->>{\"CODE\":\"1\"")),
        qPrintable(lines.join(u'\n')));
    // The raw reply directly follows the connection line and these three messages directly follow
    // the reply. With the connection line at index 4, the reply is at 5 and the messages are at 6
    // to 8, with nothing in between.
    QCOMPARE(lines.mid(reached + 2, 3),
        QStringList({ QStringLiteral(">>>获取升级信息成功..."), QStringLiteral(">>>解析数据完毕..."),
            QStringLiteral(">>>发现新版本请您及时升级...") }));
}

// The catalogue's 2.0 equals the installed 2.0, so there is nothing to offer. The run ends, and
// the start button turns into the finish button, with Tag 6 and EB_up_successful as its handler.
void OnlineCheckTest::nothing_new_ends_through_the_start_button()
{
    const auto service = serve(R"({"versions":[{"RJDM":"*","ZXBB":"2.0"}]})");
    QVERIFY(service->port() > 0);
    KtWindowFixture fx;
    fx.write_ini(online_ini(*service));
    auto w = fx.create(QStringLiteral("x~2.0"));
    QTRY_VERIFY(w->terminated);
    QCOMPARE(w->Btn_Update->text(), QStringLiteral("升级完成"));
    QCOMPARE(w->Btn_Update->Tag, 6);
    QVERIFY(w->Btn_Update_OnClick == &TFMain::EB_up_successful);
    QVERIFY(fx.log_lines().contains(QStringLiteral(">>>您使用的已经是最新版本...")));
}

void OnlineCheckTest::unreachable_server_ends_through_the_start_button()
{
    // Listening without a port number lets the system pick a free one. After close nothing listens
    // there, so the window meets a refused connection instead of waiting for a time limit.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    KtWindowFixture fx;
    fx.write_ini(QStringLiteral("[SetInfo]\nSoftup=8\nServerIp=http://127.0.0.1:%1/check\n").arg(port));
    auto w = fx.create();
    QTRY_VERIFY(w->terminated);
    QCOMPARE(w->Btn_Update->text(), QStringLiteral("升级失败"));
    QCOMPARE(w->Btn_Update->Tag, 6);
    QCOMPARE(w->LabelCurrent->text(), QStringLiteral("未检测"));
    const QStringList lines = fx.log_lines();
    QVERIFY(lines.contains(QStringLiteral(">>>无法连接到升级服务器...")));
    QVERIFY(!lines.contains(QStringLiteral(">>>升级服务器连接成功...")));
}

// The first three rows choose the failure through the service's mode. The last two keep the normal
// mode and put an unusable body into raw_reply.
void OnlineCheckTest::a_failed_check_says_so_data()
{
    QTest::addColumn<QByteArray>("catalogue");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("reason");
    QTest::newRow("error status") << QByteArray(R"({"versions":[]})") << QStringLiteral("404")
                                  << QStringLiteral("服务器应答HTTP 404");
    // A redirect is not followed: it counts as a failed answer and is named by its status, 302.
    QTest::newRow("redirect") << QByteArray(R"({"versions":[]})") << QStringLiteral("redirect")
                              << QStringLiteral("服务器应答HTTP 302");
    QTest::newRow("no answer") << QByteArray(R"({"versions":[]})") << QStringLiteral("stall")
                               << QStringLiteral("连接或读取超时");
    QTest::newRow("error page") << QByteArray(R"({"versions":[],"raw_reply":"<html>busy</html>"})")
                                << QStringLiteral("normal") << QStringLiteral("应答无法识别");
    // The text breaks off inside a key name. The CODE of 1 before the break must not be enough to
    // pass for an offer.
    QTest::newRow("cut reply") << QByteArray(R"({"versions":[],"raw_reply":"{\"CODE\":\"1\",\"ZX"})")
                               << QStringLiteral("normal") << QStringLiteral("应答无法识别");
}

// A check that fails is never told as "nothing new"; the run stays in finish mode.
void OnlineCheckTest::a_failed_check_says_so()
{
    QFETCH(QByteArray, catalogue);
    QFETCH(QString, mode);
    QFETCH(QString, reason);
    const auto service = serve(catalogue, { QStringLiteral("--mode"), mode });
    QVERIFY(service->port() > 0);
    KtWindowFixture fx;
    fx.write_ini(QStringLiteral("[Update]\nDOWN_SJ_zt=1\nUP_softver=1\nDOWN_SJ_gxbb=2\n"));
    auto w = fx.create();
    // The ini above names no server, so the address is put straight into pubinfo. The check then
    // runs inside the isrun_Update call below, and its result can be asserted without waiting.
    w->pubinfo->ServerIp = service->url(QStringLiteral("/check"));
    // Shown by hand, so that the isHidden check further down proves that the failed check hid it.
    w->EHSB_RunMin->show();
    // A failure returns false but leaves terminated unset. That differs from the
    // unreachable-server case, where the check made by the window itself ends the run.
    QVERIFY(!w->isrun_Update(0));
    QVERIFY(!w->terminated);
    QCOMPARE(w->pubinfo->Isinit.load(), 0);
    QCOMPARE(w->Btn_Update->Tag, 6);
    QCOMPARE(w->Btn_Update->text(), QStringLiteral("升级失败"));
    QVERIFY(w->EHSB_RunMin->isHidden());
    // Only the beginning is compared, since the status line may cut a long message. The complete
    // reason is looked up in the log.
    QVERIFY(w->Label1->text().startsWith(QStringLiteral(">>>检查新版本失败")));
    const QStringList lines = fx.log_lines();
    QVERIFY(lines.contains(QStringLiteral(">>>检查新版本失败：") + reason));
    QVERIFY(!lines.contains(QStringLiteral(">>>您使用的已经是最新版本...")));
    QVERIFY(!lines.contains(QStringLiteral(">>>升级服务器连接成功..."))); // silent mode
}

// Reads the record as one JSON object per line and returns the form of each request sent to
// /check/report. A file that cannot be opened gives an empty list, the same result as a record
// without reports.
QList<QJsonObject> OnlineCheckTest::reports(const QString& requests)
{
    QList<QJsonObject> found;
    QFile file(requests);
    if (!file.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The empty piece after the last line break does not parse and becomes an empty object.
        // Its path is empty too, so it is passed over without a special case.
        const QJsonObject request = QJsonDocument::fromJson(line).object();
        if (request.value(QStringLiteral("path")).toString() == QStringLiteral("/check/report"))
            found << request.value(QStringLiteral("form")).toObject();
    }
    return found;
}

void OnlineCheckTest::statement_decides_what_is_offered_data()
{
    QTest::addColumn<QByteArray>("catalogue");
    QTest::addColumn<QString>("seen"); // the newest statement this machine saw before
    QTest::addColumn<QString>("outcome"); // the window's message
    QTest::addColumn<QString>("reasonClass"); // of the report; empty when nothing is reported
    QTest::addColumn<QString>("keptVersion"); // the newest statement kept afterwards
    // A bare member without the outer braces. The lambda below adds them together with the
    // statement, so an argument of {} gives a catalogue with the versions list and an empty
    // statement object.
    const QByteArray offer = R"("versions":[{"RJDM":"*","ZXBB":"3.0","MS":"a","DZ":"http://127.0.0.1:1/s.sh"}])";
    const auto with = [&](const char* statement) { return "{" + offer + R"(,"statement":)" + statement + "}"; };
    QTest::newRow("valid") << with("{}") << QString() << QStringLiteral("发现新版本请您及时升级...") << QString() << QStringLiteral("3.0");
    QTest::newRow("missing") << with(R"({"form":"none"})") << QString()
                             << QStringLiteral("无法确认是否有新版本：取不到发布声明，服务器应答HTTP 404")
                             << QStringLiteral("statement") << QString();
    QTest::newRow("bad signature") << with(R"({"form":"tampered"})") << QString()
                                   << QStringLiteral("无法确认是否有新版本：发布声明可信注释的签名无效")
                                   << QStringLiteral("statement") << QString();
    // This message and the one for an expired statement stop just before a value that changes
    // between runs. That works because the test compares only the beginning of the log line.
    QTest::newRow("foreign key") << with(R"({"form":"foreign"})") << QString()
                                 << QStringLiteral("无法确认是否有新版本：发布声明签名所用的公钥 ")
                                 << QStringLiteral("statement") << QString();
    // A negative expires_in puts the end of validity into the past.
    QTest::newRow("expired") << with(R"({"expires_in":-5})") << QString()
                             << QStringLiteral("无法确认是否有新版本：发布声明已于 ") << QStringLiteral("statement") << QString();
    // The statement itself is valid, so its 3.5 is kept although the offer of 3.0 is refused.
    QTest::newRow("older than the offer") << with(R"({"ver":"3.5"})") << QString()
                                          << QStringLiteral("无法确认是否有新版本：提供的版本 3.0 早于发布声明的版本 3.5（重放的旧版本）")
                                          << QStringLiteral("replay") << QStringLiteral("3.5");
    // Here the statement is the old part: 3.0 comes after 3.1 was seen, so the kept version stays
    // at 3.1.
    QTest::newRow("older than one seen") << with("{}") << QStringLiteral("3.1")
                                         << QStringLiteral("无法确认是否有新版本：发布声明的版本 3.0 早于本机已见过的 3.1（重放的旧声明）")
                                         << QStringLiteral("replay") << QStringLiteral("3.1");
    // The service offers nothing above the installed 2.0 while the statement names 3.0. The
    // contradiction is reported instead of being shown as "up to date".
    QTest::newRow("withheld") << QByteArray(R"({"versions":[{"RJDM":"*","ZXBB":"2.0"}],"statement":{"ver":"3.0"}})")
                              << QString()
                              << QStringLiteral("无法确认是否有新版本：发布声明的版本 3.0 高于已安装的 2.0，升级服务却答复没有新版本（新版本被扣留）")
                              << QStringLiteral("withheld") << QStringLiteral("3.0");
    // Nothing is offered and nothing is reported, yet the kept version still moves from 1.0 to
    // 2.0.
    QTest::newRow("nothing newer") << QByteArray(R"({"versions":[{"RJDM":"*","ZXBB":"2.0"}]})") << QStringLiteral("1.0")
                                   << QStringLiteral("您使用的已经是最新版本...") << QString() << QStringLiteral("2.0");
}

// With the publisher's keys, only an answer that a valid, unexpired statement of the current
// release confirms is believed.
void OnlineCheckTest::statement_decides_what_is_offered()
{
    QFETCH(QByteArray, catalogue);
    QFETCH(QString, seen);
    QFETCH(QString, outcome);
    QFETCH(QString, reasonClass);
    QFETCH(QString, keptVersion);
    KtWindowFixture fx;
    const QString requests = fx.folder() + QStringLiteral("/requests.jsonl");
    // Plants the version seen earlier, under the same * that the catalogue uses as RJDM. It has to
    // be on disk before the window is created.
    if (!seen.isEmpty()) {
        QFile kept(fx.folder() + QStringLiteral("/release_statement.ini"));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("[Seen]\r\n*=" + seen.toLatin1() + "\r\n");
    }
    // The fixture is built before the service here because the key file and the record of requests
    // lie in its folder. The service in turn starts before the window, so that the keys are in
    // place for the check.
    const auto service = serve(catalogue,
        { QStringLiteral("--keys-out"), fx.folder() + QStringLiteral("/update_keys.pub"), QStringLiteral("--requests"),
            requests });
    QVERIFY(service->port() > 0);
    fx.write_ini(online_ini(*service));
    auto w = fx.create(QStringLiteral("x~2.0~91110000~11101~66"));
    // An empty reasonClass is not enough to tell an offer: the "nothing newer" row has none either
    // but ends with terminated. The message must also begin with the words for a found version.
    const bool offered = reasonClass.isEmpty() && outcome.startsWith(QStringLiteral("发现"));
    if (offered)
        QTRY_COMPARE(w->pubinfo->Isinit.load(), 1);
    else
        QTRY_VERIFY(w->terminated);
    const QStringList lines = fx.log_lines();
    QVERIFY2(std::any_of(lines.begin(), lines.end(),
                 [&](const QString& line) { return line.startsWith(QStringLiteral(">>>") + outcome); }),
        qPrintable(lines.join(u'\n')));
    if (!offered)
        QCOMPARE(w->pubinfo->Isinit.load(), 0);
    w.reset(); // waits for a report still under way
    const QList<QJsonObject> posted = reports(requests);
    // A refusal is reported exactly once; an offer or an "up to date" answer is not reported at
    // all.
    QCOMPARE(posted.size(), reasonClass.isEmpty() ? 0 : 1);
    if (!reasonClass.isEmpty()) {
        QCOMPARE(posted[0].value(QStringLiteral("result")).toString(), QStringLiteral("refused"));
        QCOMPARE(posted[0].value(QStringLiteral("reason")).toString(), reasonClass);
    }
    // A valid statement newer than the one kept replaces it; an older one never does.
    QFile kept(fx.folder() + QStringLiteral("/release_statement.ini"));
    // A missing file reads as empty text, which fails only in rows that expect a kept version.
    // Rows with an empty keptVersion make no statement about the file.
    const QByteArray keptText = kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray();
    if (!keptVersion.isEmpty())
        QVERIFY2(keptText.contains("*=" + keptVersion.toLatin1()), keptText.constData());
}

// The two ends of the share give the same outcome on every machine. A share in between would make
// the result depend on the machine's bucket, which lies between 0 and 99.
void OnlineCheckTest::staged_release_is_not_offered_before_this_machines_turn_data()
{
    QTest::addColumn<int>("rollout");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("reasonClass");
    QTest::newRow("halted") << 0 << QStringLiteral("新版本 3.0 已暂停推送，暂不升级...") << QStringLiteral("halted");
    QTest::newRow("whole") << 100 << QStringLiteral("发现新版本请您及时升级...") << QString();
}

// The installer's signed rollout share decides at the check, before anything is downloaded.
void OnlineCheckTest::staged_release_is_not_offered_before_this_machines_turn()
{
    QFETCH(int, rollout);
    QFETCH(QString, outcome);
    QFETCH(QString, reasonClass);
    KtWindowFixture fx;
    QTemporaryDir files;
    QFile installer(files.filePath(QStringLiteral("setup.sh")));
    QVERIFY(installer.open(QIODevice::WriteOnly));
    installer.write("#!/bin/sh\nexit 0\n");
    installer.close();
    const QString requests = fx.folder() + QStringLiteral("/requests.jsonl");
    // Only %1 is filled in here. The {base} part is left to the service, because its port is not
    // known before it runs.
    const auto service = serve(QStringLiteral(R"({"versions":[{"RJDM":"*","ZXBB":"3.0","MS":"a",)"
                                              R"("DZ":"{base}/files/setup.sh","file":"setup.sh","signing":{"rollout":%1}}]})")
                                   .arg(rollout)
                                   .toUtf8(),
        { QStringLiteral("--keys-out"), fx.folder() + QStringLiteral("/update_keys.pub"), QStringLiteral("--requests"),
            requests, QStringLiteral("--files"), files.path() });
    QVERIFY(service->port() > 0);
    fx.write_ini(online_ini(*service));
    auto w = fx.create(QStringLiteral("x~2.0~91110000~11101~66"));
    if (reasonClass.isEmpty())
        QTRY_COMPARE(w->pubinfo->Isinit.load(), 1);
    else
        QTRY_VERIFY(w->terminated);
    QVERIFY(fx.log_lines().contains(QStringLiteral(">>>") + outcome));
    // This holds for the offered row as well: nobody has pressed the start button, so a found
    // version alone must not fetch the installer.
    QVERIFY(!QFile::exists(fx.folder() + QStringLiteral("/tmp_up/setup.sh")));
    // Read before the reset below destroys the window; the report is compared with it at the end.
    const int bucket = w->rollout_bucket_now;
    w.reset();
    const QList<QJsonObject> posted = reports(requests);
    QCOMPARE(posted.size(), reasonClass.isEmpty() ? 0 : 1);
    if (posted.isEmpty())
        return;
    // The six fields, and nothing that names the machine, the enterprise or the user.
    const QJsonObject report = posted[0];
    // keys returns the names sorted, hence the alphabetical list. Comparing the whole list also
    // fails when a further field is added to the report.
    QCOMPARE(report.keys(),
        QStringList({ QStringLiteral("bucket"), QStringLiteral("from"), QStringLiteral("reason"),
            QStringLiteral("result"), QStringLiteral("soft"), QStringLiteral("to") }));
    QCOMPARE(report.value(QStringLiteral("soft")).toString(), QStringLiteral("*"));
    QCOMPARE(report.value(QStringLiteral("from")).toString(), QStringLiteral("2.0"));
    QCOMPARE(report.value(QStringLiteral("to")).toString(), QStringLiteral("3.0"));
    QCOMPARE(report.value(QStringLiteral("result")).toString(), QStringLiteral("deferred"));
    QCOMPARE(report.value(QStringLiteral("reason")).toString(), reasonClass);
    // The recorded form holds its values as text, so a bucket of 42 is compared as "42". For a
    // JSON number toString would give an empty string.
    QCOMPARE(report.value(QStringLiteral("bucket")).toString(), QString::number(bucket));
    QVERIFY(bucket >= 0 && bucket < 100);
}

void OnlineCheckTest::service_texts_are_shown_as_plain_text()
{
    // raw_reply lets the test put tags into the version fields of the answer itself. The
    // backslashes belong to the JSON: the reply is a JSON text inside a JSON string.
    const auto service = serve(
        R"({"versions":[],"raw_reply":"{\"CODE\":\"1\",\"ERROR_CODE\":\"1\",\"ZXBB\":\"<u>3.0</u>\",)"
        R"(\"KHD_BB\":\"<i>2.0</i>\",\"MS\":\"a\",\"DZ\":\"http://x/s\",\"FHASH\":\"INIT\",\"QZZT\":\"N\"}"})");
    QVERIFY(service->port() > 0);

    KtWindowFixture fx;
    fx.write_ini(online_ini(*service));
    auto w = fx.create(QStringLiteral("x~2.0~91110000~11101~66"));
    QTRY_COMPARE(w->pubinfo->Isinit.load(), 1);
    QCOMPARE(w->LabelMax->text(), QStringLiteral("<u>3.0</u>"));
    QCOMPARE(w->LabelCurrent->text(), QStringLiteral("<i>2.0</i>"));
    // The text checks above are not enough, since text() returns the tags even when a label
    // renders them. Only the format shows that the markup appears as characters.
    for (QLabel* label : { w->Label1, w->LabelMax, w->LabelCurrent, w->Linfo })
        QCOMPARE(label->textFormat(), Qt::PlainText);
    w->pubinfo->DOWN_SJ_Linfo = QStringLiteral("<b>headline</b>"); // the stored headline as well
    w->show_saved_info();
    QCOMPARE(w->Linfo->text(), QStringLiteral("<b>headline</b>"));
}

void OnlineCheckTest::blanks_around_the_server_address_are_removed()
{
    const auto service = serve(R"({"versions":[{"RJDM":"*","ZXBB":"3.0","MS":"a","DZ":"http://x/s"}]})");
    QVERIFY(service->port() > 0);

    KtWindowFixture fx;
    // The quotes keep the blanks in the value.
    fx.write_ini(QStringLiteral("[SetInfo]\nSoftup=8\nServerIp=\"  ") + service->url(QStringLiteral("/check"))
        + QStringLiteral(" \"\n"));
    auto w = fx.create(QStringLiteral("x~2.0~91110000~11101~66"));
    QTRY_VERIFY(!w->isinitshow);
    // The blank is still in pubinfo, so it is removed where the address is used and not when the
    // ini is read. Other users of ServerIp see the value with its blanks.
    QVERIFY(w->pubinfo->ServerIp.startsWith(QLatin1Char(' ')));
    QTRY_COMPARE(w->pubinfo->Isinit.load(), 1);
    QVERIFY(fx.log_lines().contains(QStringLiteral(">>>升级服务器连接成功...")));
}

// Supplies main with the QApplication that the widgets need. The class with Q_OBJECT is declared
// in a .cpp file, so its moc output is included after it.
QTEST_MAIN(OnlineCheckTest)
#include "test_online_check.moc"
