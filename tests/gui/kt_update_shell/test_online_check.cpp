// The online version check inside the main window, against the update-service stand-in.
#include "../../unit/kt_update_shell/update_service_process.h"
#include "kt_update/shell/flat_button.h"
#include "kt_update/shell/tpubinfo.h"
#include "kt_update/shell/version_check.h"
#include "kt_window_fixture.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QtTest>

class OnlineCheckTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { set_version_check_timeouts({ 2000, 2000, 2000 }); }
    void update_found_data();
    void update_found();
    void nothing_new_ends_through_the_start_button();
    void unreachable_server_ends_through_the_start_button();
    void silent_check_stays_in_finish_mode();
    void service_texts_are_shown_as_plain_text();
    void blanks_around_the_server_address_are_removed();

private:
    // The stand-in serving this catalogue; its port is 0 when it did not come up.
    std::unique_ptr<UpdateServiceProcess> serve(const QByteArray& catalogue, const QStringList& extra = {});
    // set.ini of the online mode against the service, followed by more lines.
    static QString online_ini(const UpdateServiceProcess& service, const QString& more = QStringLiteral("\n"));

    QTemporaryDir catalogues;
};

std::unique_ptr<UpdateServiceProcess> OnlineCheckTest::serve(const QByteArray& catalogue, const QStringList& extra)
{
    const QString path = catalogues.filePath(QStringLiteral("catalogue.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(catalogue);
    file.close();
    return std::make_unique<UpdateServiceProcess>(QStringList { QStringLiteral("--catalogue"), path } + extra);
}

QString OnlineCheckTest::online_ini(const UpdateServiceProcess& service, const QString& more)
{
    return QStringLiteral("[SetInfo]\nSoftup=8\nServerIp=") + service.url(QStringLiteral("/check")) + more;
}

void OnlineCheckTest::update_found_data()
{
    QTest::addColumn<QString>("qzzt");
    QTest::addColumn<bool>("locked");
    QTest::newRow("not compulsory") << QStringLiteral("N") << false;
    QTest::newRow("compulsory") << QStringLiteral("Y") << true;
    QTest::newRow("lower-case y") << QStringLiteral("y") << false;
}

void OnlineCheckTest::update_found()
{
    QFETCH(QString, qzzt);
    QFETCH(bool, locked);
    const auto service = serve(
        R"({"versions":[{"RJDM":"*","ZXBB":"3.0","MS":"修复打印|新增扫码","DZ":"http://dl.example.com:8080/setup.exe",)"
        R"("FHASH":"0123456789ABCDEF0123456789ABCDEF","QZZT":")"
        + qzzt.toUtf8() + R"("}]})");
    QVERIFY(service->port() > 0);

    KtWindowFixture fx;
    fx.write_ini(online_ini(*service, QStringLiteral("\n[Update]\nDOWN_SJ_zt=1\nDOWN_SJ_gxbb=9.9\n")));
    auto w = fx.create(QStringLiteral("x~2.0~91110000~11101~66"));
    QVERIFY(w->isVisible());
    QTRY_VERIFY(!w->isinitshow);
    QTRY_COMPARE(w->pubinfo->Isinit.load(), 1);
    QCOMPARE(w->LabelMax->text(), QStringLiteral("3.0"));
    QCOMPARE(w->LabelCurrent->text(), QStringLiteral("2.0"));
    QCOMPARE(w->edtList->toPlainText(), QStringLiteral("修复打印\n\n新增扫码\n"));
    QCOMPARE(w->pubinfo->DOWN_SJ_xzdz, QStringLiteral("http://dl.example.com:8080/setup.exe"));
    QCOMPARE(w->pubinfo->DOWN_SJ_FILEMD5, QByteArray("0123456789ABCDEF0123456789ABCDEF"));
    QCOMPARE(w->pubinfo->DOWN_SJ_qzsj, locked ? 1 : 0);
    QCOMPARE(w->EB_Close_OnClick == &TFMain::QZSJ_EBCloseClick, locked);
    QVERIFY(w->Btn_Update_OnClick == &TFMain::Btn_UpdateClick);
    QCOMPARE(w->Btn_Update->text(), QStringLiteral("开始升级"));
    QVERIFY(!w->terminated);
    const QStringList lines = fx.log_lines();
    const int reached = lines.indexOf(QStringLiteral(">>>升级服务器连接成功..."));
    QVERIFY(reached > 0);
    QVERIFY(lines[reached + 1].startsWith(QStringLiteral(">>>升级数据-->>{\"CODE\":\"1\"")));
    QCOMPARE(lines.mid(reached + 2, 3),
        QStringList({ QStringLiteral(">>>获取升级信息成功..."), QStringLiteral(">>>解析数据完毕..."),
            QStringLiteral(">>>发现新版本请您及时升级...") }));
}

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

void OnlineCheckTest::silent_check_stays_in_finish_mode()
{
    // a service that answers 404: the substitute reply, so nothing new
    const auto service = serve(R"({"versions":[]})", { QStringLiteral("--mode"), QStringLiteral("404") });
    QVERIFY(service->port() > 0);
    KtWindowFixture fx;
    fx.write_ini(QStringLiteral("[Update]\nDOWN_SJ_zt=1\nUP_softver=1\nDOWN_SJ_gxbb=2\n"));
    auto w = fx.create();
    w->pubinfo->ServerIp = service->url(QStringLiteral("/check"));
    w->EHSB_RunMin->show();
    QVERIFY(!w->isrun_Update(0));
    QVERIFY(!w->terminated);
    QCOMPARE(w->pubinfo->Isinit.load(), 0);
    QCOMPARE(w->Btn_Update->Tag, 6);
    QCOMPARE(w->Btn_Update->text(), QStringLiteral("升级完成"));
    QVERIFY(w->EHSB_RunMin->isHidden());
    const QStringList lines = fx.log_lines();
    QVERIFY(lines.contains(QStringLiteral(">>>您使用的已经是最新版本...")));
    QVERIFY(!lines.contains(QStringLiteral(">>>升级服务器连接成功..."))); // silent mode
}

void OnlineCheckTest::service_texts_are_shown_as_plain_text()
{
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
    QVERIFY(w->pubinfo->ServerIp.startsWith(QLatin1Char(' ')));
    QTRY_COMPARE(w->pubinfo->Isinit.load(), 1);
    QVERIFY(fx.log_lines().contains(QStringLiteral(">>>升级服务器连接成功...")));
}

QTEST_MAIN(OnlineCheckTest)
#include "test_online_check.moc"
