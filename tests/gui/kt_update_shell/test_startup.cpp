// The start-up paths of the main window, its controls and its close rules.
#include "kt_update/shell/drag_picture.h"
#include "kt_update/shell/flat_button.h"
#include "kt_update/shell/link_label.h"
#include "kt_update/shell/tpubinfo.h"
#include "kt_window_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QtTest>

// Drives the update window through its start-up paths, its close button and its download events,
// checking the controls and the run log afterwards. A test builds its own KtWindowFixture, writes
// the settings through write_ini when its path needs them, and only then calls create(), because
// the window it returns has already read them and chosen its path. What a user would answer is set
// in fx.answer before the click, and the questions asked collect in fx.questions. No test needs a
// server: the transfer handlers are called directly.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void controls_at_their_places();
    void settings_missing_offers_only_the_exit();
    void stored_mode_with_a_newer_version_shows_it();
    void stored_mode_with_nothing_to_do_ends_without_a_window_data();
    void stored_mode_with_nothing_to_do_ends_without_a_window();
    void close_does_nothing_during_a_run();
    void close_after_finish_needs_no_question();
    void close_asks_and_leaves_only_on_yes();
    void compulsory_close_refuses();
    void transfer_events();
    void uncaught_error_goes_to_the_run_log();
};

void StartupTest::controls_at_their_places()
{
    KtWindowFixture fx;
    // A recorded download with differing versions, 1 and 2, keeps the window in its ordinary
    // state. Without these settings Btn_Update would already be the exit button with Tag 9, and
    // the caption, Tag and handler checks below would fail.
    fx.write_ini(QStringLiteral("[Update]\nDOWN_SJ_zt=1\nUP_softver=1\nDOWN_SJ_gxbb=2\n"));
    auto w = fx.create();
    QCOMPARE(w->windowTitle(), QStringLiteral("自动升级程序"));
    QCOMPARE(w->size(), QSize(478, 372));
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    // The mask cuts the corners off the frameless window. Point (477, 371) is the last pixel of a
    // 478 by 372 window, so it tests the bottom right corner as (0, 0) tests the top left one.
    QVERIFY(!w->mask().contains(QPoint(0, 0)));
    QVERIFY(w->mask().contains(QPoint(10, 10)));
    QVERIFY(!w->mask().contains(QPoint(477, 371)));
    // Btn_Update and EHSB_RunMin have the same rectangle on purpose, so the two must not be shown
    // together; that is why EHSB_RunMin has to start hidden.
    const struct {
        QWidget* control;
        QRect place;
    } places[] = {
        {w->img1, {0, 0, 478, 372}},        {w->EB_Close, {435, 5, 35, 21}},   {w->Imagea, {32, 88, 48, 48}},
        {w->edtList, {97, 176, 300, 93}},   {w->Btn_Update, {176, 275, 122, 30}}, {w->EHSB_RunMin, {176, 275, 122, 30}},
        {w->up_Img, {35, 311, 16, 16}},     {w->PB_down, {32, 330, 377, 17}},  {w->EHSB_stop, {409, 329, 35, 19}},
    };
    for (const auto& p : places)
        QCOMPARE(p.control->geometry(), p.place);
    // The versions' labels are as high as their font's line, not the 13 pixels once assumed.
    for (const auto& [label, top] : { std::pair { w->LabelMax, 126 }, std::pair { w->LabelCurrent, 153 } }) {
        QCOMPARE(label->geometry().topLeft(), QPoint(194, top));
        QCOMPARE(label->width(), 225);
        QVERIFY(label->height() >= label->fontMetrics().height());
    }
    QCOMPARE(w->LabelSet->pos(), QPoint(367, 9));
    QCOMPARE(w->LabelSet->text(), QStringLiteral("系统设置"));
    QCOMPARE(w->LabelSet->Tag, 1);
    QCOMPARE(w->Linfo->pos(), QPoint(109, 89));
    QCOMPARE(w->Linfo->text(), QStringLiteral("请您及时更新到最新版本！"));
    QVERIFY(w->Linfo->font().bold());
    QCOMPARE(w->Label11->text(), QStringLiteral("最新版本："));
    QCOMPARE(w->Label10->text(), QStringLiteral("当前版本："));
    QCOMPARE(w->Label1->pos(), QPoint(59, 315));
    QCOMPARE(w->Btn_Update->text(), QStringLiteral("开始升级"));
    QCOMPARE(w->Btn_Update->Tag, 0);
    QVERIFY(w->Btn_Update_OnClick == &TFMain::Btn_UpdateClick);
    QVERIFY(w->EB_Close_OnClick == &TFMain::EB_CloseClick);
    QCOMPARE(w->EHSB_RunMin->text(), QStringLiteral("后台运行"));
    // isHidden() reports the control's own state and not that of its parents, so it tells a
    // control that was hidden from one that merely sits in a window not yet shown.
    QVERIFY(w->EHSB_RunMin->isHidden());
    QVERIFY(w->PB_down->isHidden());
    QVERIFY(w->EHSB_stop->isHidden());
    QCOMPARE(w->EHSB_stop->toolTip(), QStringLiteral("中止下载"));
    QVERIFY(w->PsetProxy->isHidden());
    QVERIFY(w->edtList->isEnabled());
    QVERIFY(w->edtList->isReadOnly());
    QVERIFY(!w->up_Img->pixmap().isNull());
    QCOMPARE(w->up_Img->pixmap().size(), QSize(16, 16));
    QCOMPARE(w->Imagea->pixmap().size(), QSize(48, 48));
    QCOMPARE(w->Flag_Tb, 0);
    QVERIFY(!w->user_isstop);
    QVERIFY(w->IdHTTP1.ProxyServer.isEmpty());
}

void StartupTest::settings_missing_offers_only_the_exit()
{
    KtWindowFixture fx;
    auto w = fx.create();
    QVERIFY(w->isVisible());
    QVERIFY(!w->terminated);
    QCOMPARE(w->Btn_Update->text(), QStringLiteral("退出升级"));
    QCOMPARE(w->Btn_Update->Tag, 9);
    // What a click does is held in a pointer to a member function, so one button changes its job
    // when the pointer, caption and Tag change together. A change to one of the three needs the
    // other two checked.
    QVERIFY(w->Btn_Update_OnClick == &TFMain::EB_up_error);
    const QStringList lines = fx.log_lines();
    // QVERIFY leaves the test when it fails, so the two lines are known to exist before they are
    // indexed.
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines[0], QStringLiteral(">>>启动自动升级..."));
    QCOMPARE(lines[1], QStringLiteral(">>>环境配置检测错误，升级失败..."));
}

void StartupTest::stored_mode_with_a_newer_version_shows_it()
{
    KtWindowFixture fx;
    // The two versions differ only in the case of one letter, 2.1a against 2.1A, and still count
    // as different. Of the eight items in DOWN_SJ_gxms the empty one and the blank one vanish, 一,
    // 三, 五 and 六 are listed with a blank line between them, and the dots stand for 七 and 八.
    fx.write_ini(QStringLiteral("[Update]\nUP_softver=2.1a\nDOWN_SJ_info=  重要更新  \nDOWN_SJ_zt=1\nDOWN_SJ_gxbb=2.1A\n"
                                "DOWN_SJ_gxms=一,,三, ,五,六,七,八\n"));
    auto w = fx.create();
    QVERIFY(w->isVisible());
    QVERIFY(!w->terminated);
    QCOMPARE(w->LabelMax->text(), QStringLiteral("2.1A"));
    QCOMPARE(w->LabelCurrent->text(), QStringLiteral("2.1a"));
    QCOMPARE(w->Linfo->text(), QStringLiteral("重要更新")); // set.ini trims the value itself
    QCOMPARE(w->edtList->toPlainText(),
             QStringLiteral("一\n\n三\n\n五\n\n六\n\n......"));
    QVERIFY(w->edtList->isReadOnly());
    QCOMPARE(w->pubinfo->Isinit.load(), 1);
    QVERIFY(fx.log_lines().contains(QStringLiteral(">>>加载升级信息...")));
}

// Qt Test pairs this with the slot of the same name without "_data" and runs that slot once for
// each row.
void StartupTest::stored_mode_with_nothing_to_do_ends_without_a_window_data()
{
    QTest::addColumn<QString>("ini");
    // The spaces sit on different sides, " 2.0" and "2.0 ", so the versions are equal only once
    // both are trimmed. The next row has differing versions, yet DOWN_SJ_zt=0 alone is enough to
    // end the run. The last has a settings file with nothing in it, which is not the same as no
    // file: that case keeps the window open with the exit button.
    QTest::newRow("equal versions") << QStringLiteral("[Update]\nDOWN_SJ_zt=1\nUP_softver= 2.0\nDOWN_SJ_gxbb=2.0 \n");
    QTest::newRow("nothing recorded") << QStringLiteral("[Update]\nDOWN_SJ_zt=0\nUP_softver=1.0\nDOWN_SJ_gxbb=2.0\n");
    QTest::newRow("empty file") << QString();
}

void StartupTest::stored_mode_with_nothing_to_do_ends_without_a_window()
{
    QFETCH(QString, ini);
    KtWindowFixture fx;
    fx.write_ini(ini);
    auto w = fx.create();
    QVERIFY(w->terminated);
    QVERIFY(!w->isVisible());
    // A show that was queued rather than made at once would take effect here, hence the second
    // check of isVisible().
    QCoreApplication::processEvents();
    QVERIFY(!w->isVisible());
    QCOMPARE(fx.log_lines(), QStringList({QStringLiteral(">>>启动自动升级..."), QStringLiteral(">>>关闭自动升级...")}));
}

void StartupTest::close_does_nothing_during_a_run()
{
    KtWindowFixture fx;
    fx.write_ini(QStringLiteral("[Update]\nDOWN_SJ_zt=1\nUP_softver=1\nDOWN_SJ_gxbb=2\n"));
    auto w = fx.create();
    w->Btn_Update->hide();
    // With 6 ready, a question would be answered with yes and the window would end. So the last
    // check also proves that the click was ignored, not merely refused.
    fx.answer = 6;
    w->EB_Close->click();
    QVERIFY(fx.questions.isEmpty());
    QVERIFY(!w->terminated);
}

void StartupTest::close_after_finish_needs_no_question()
{
    KtWindowFixture fx;
    fx.write_ini(QStringLiteral("[Update]\nDOWN_SJ_zt=1\nUP_softver=1\nDOWN_SJ_gxbb=2\n"));
    auto w = fx.create();
    // Tag 6 on the update button lets the close go through unasked; with Tag 0 the same click asks
    // first. It has nothing to do with the answer 6 used in other tests.
    w->Btn_Update->Tag = 6;
    w->EB_Close->click();
    QVERIFY(fx.questions.isEmpty());
    QVERIFY(w->terminated);
}

void StartupTest::close_asks_and_leaves_only_on_yes()
{
    KtWindowFixture fx;
    fx.write_ini(QStringLiteral("[Update]\nDOWN_SJ_zt=1\nUP_softver=1\nDOWN_SJ_gxbb=2\n"));
    auto w = fx.create();
    const QString question = QStringLiteral("信息提示|系统提示：您是否确定放弃本次版本的升级...");
    for (int answer : {7, 0, 2}) { // "取消", or closed another way
        fx.answer = answer;
        w->EB_Close->click();
        QVERIFY(!w->terminated);
    }
    // One entry for each of the three clicks: a declined close leaves the window able to ask
    // again.
    QCOMPARE(fx.questions, QStringList({question, question, question}));
    QVERIFY(!fx.log_lines().contains(QStringLiteral(">>>用户升级中止退出...")));
    fx.answer = 6;
    w->EB_Close->click();
    QVERIFY(w->terminated);
    QVERIFY(fx.log_lines().contains(QStringLiteral(">>>用户升级中止退出...")));
}

void StartupTest::compulsory_close_refuses()
{
    KtWindowFixture fx;
    fx.write_ini(QStringLiteral("[Update]\nDOWN_SJ_zt=1\nUP_softver=1\nDOWN_SJ_gxbb=2\n"));
    auto w = fx.create();
    // Only the handler is replaced. The answer 6, which would end an ordinary close, must have no
    // effect here.
    w->EB_Close_OnClick = &TFMain::QZSJ_EBCloseClick;
    fx.answer = 6;
    w->EB_Close->click();
    QCOMPARE(fx.questions, QStringList({QStringLiteral("信息提示|系统提示：此版本为重要升级不能进行关闭...")}));
    QVERIFY(!w->terminated);
    QVERIFY(w->isVisible());
}

void StartupTest::transfer_events()
{
    KtWindowFixture fx;
    fx.write_ini(QStringLiteral("[Update]\nDOWN_SJ_zt=1\nUP_softver=1\nDOWN_SJ_gxbb=2\n"));
    auto w = fx.create();
    // Shown by hand so that the check after IdHTTP1Disconnected proves that the handler hid it.
    w->EHSB_RunMin->show();
    w->IdHTTP1Connected(w.get());
    QCOMPARE(w->Label1->text(), QStringLiteral(">>>下载服务器连接..."));
    // The text is trimmed and its English opening replaced, while the address and its full stop
    // are kept.
    w->IdHTTP1Status(w.get(), 0, QStringLiteral(" Connecting to 127.0.0.1. "));
    QCOMPARE(w->Label1->text(), QStringLiteral(">>>连接到 127.0.0.1."));
    w->IdHTTP1Status(w.get(), 0, QStringLiteral("Connected."));
    QCOMPARE(w->Label1->text(), QStringLiteral(">>>成功连接到升级服务器...."));
    // The start of the work only sets the range. The bar and the stop button appear with the first
    // IdHTTP1Work, and IdHTTP1WorkEnd hides them and sets the value back to 0.
    w->IdHTTP1WorkBegin(w.get(), TWorkMode::wmRead, 5000);
    QCOMPARE(w->PB_down->maximum(), 5000);
    QCOMPARE(w->Label1->text(), QStringLiteral(">>>开始下载..."));
    QVERIFY(w->PB_down->isHidden());
    w->IdHTTP1Work(w.get(), TWorkMode::wmRead, 1200);
    QCOMPARE(w->PB_down->value(), 1200);
    QVERIFY(!w->PB_down->isHidden());
    QVERIFY(!w->EHSB_stop->isHidden());
    w->IdHTTP1WorkEnd(w.get(), TWorkMode::wmRead);
    QCOMPARE(w->Label1->text(), QStringLiteral(">>>下载结束..."));
    QCOMPARE(w->PB_down->value(), 0);
    QVERIFY(w->PB_down->isHidden());
    QVERIFY(w->EHSB_stop->isHidden());
    // The size is 4294967996, more than the int a QProgressBar takes; without its upper half it is
    // 700.
    w->IdHTTP1WorkBegin(w.get(), TWorkMode::wmWrite, (qint64(1) << 32) + 700); // low 32 bits
    QCOMPARE(w->PB_down->maximum(), 700);
    QCOMPARE(w->Label1->text(), QStringLiteral(">>>开始上传..."));
    w->IdHTTP1WorkEnd(w.get(), TWorkMode::wmWrite);
    QCOMPARE(w->Label1->text(), QStringLiteral(">>>上传结束..."));
    w->IdHTTP1Disconnected(w.get());
    QVERIFY(w->EHSB_RunMin->isHidden());
    QCOMPARE(w->Label1->text(), QStringLiteral(">>>下载服务器断开..."));
    QCOMPARE(w->Label1->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    w->show_status(QStringLiteral("x"), Qt::blue);
    QCOMPARE(w->Label1->palette().color(QPalette::WindowText), QColor(0, 0, 0xFF));
    const QStringList lines = fx.log_lines();
    QVERIFY(lines.contains(QStringLiteral(">>>成功连接到升级服务器....")));
    QVERIFY(lines.contains(QStringLiteral(">>>下载结束...")));
}

void StartupTest::uncaught_error_goes_to_the_run_log()
{
    KtWindowFixture fx;
    fx.write_ini(QStringLiteral("[Update]\nDOWN_SJ_zt=1\nUP_softver=1\nDOWN_SJ_gxbb=2\n"));
    // The window has to start from good settings first; the folder that blocks the save is made
    // afterwards.
    auto w = fx.create();
    // the set.ini of the folder above cannot be written: it is a folder
    QDir().mkpath(fx.shell_folder() + QStringLiteral("/set.ini"));
    w->LabelSet->clicked();
    w->RB_Proxy->setChecked(true);
    w->EHSpeedButton1->click();
    QVERIFY(fx.questions.isEmpty());
    const QStringList lines = fx.log_lines();
    bool logged = false;
    // The wording of the error is left open: a line counts if it has the log's ">>>" and names
    // set.ini.
    for (const QString& line : lines)
        logged = logged || (line.startsWith(QStringLiteral(">>>")) && line.contains(QStringLiteral("set.ini")));
    QVERIFY2(logged, qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(w->isVisible());
    QCOMPARE(lines.count(QStringLiteral(">>>用户操作调用系统设置功能...")), 1); // the save ended at the error
}

QTEST_MAIN(StartupTest)
#include "test_startup.moc"
