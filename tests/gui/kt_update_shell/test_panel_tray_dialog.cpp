// The proxy panel, the tray icon and the question dialog.
#include "common/ini_file.h"
#include "common/modal.h"
#include "kt_update/shell/flat_button.h"
#include "kt_update/shell/link_label.h"
#include "kt_update/shell/tfinfomsg.h"
#include "kt_update/shell/tpubinfo.h"
#include "kt_window_fixture.h"
#include "platform/secret_protection.h"

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

namespace {
// The stored update from which the window tests here start. It ends with a line break, so a
// [Proxy] section can be appended directly.
const QString kStored = QStringLiteral("[Update]\nDOWN_SJ_zt=1\nUP_softver=1\nDOWN_SJ_gxbb=2\n");

// Returns the value as it stands in the file. A protected password therefore comes back in its
// protected form; readSecret is the call that undoes it.
QString raw_value(const QString& file, const QString& key)
{
    return IniFile(file).readString(QStringLiteral("Proxy"), key);
}
} // namespace

// Operates the proxy panel, the tray icon and the question dialog through their controls and
// handlers, then checks the widgets, the set.ini files and the window's HTTP client against each
// other. Saving carries the panel's values into both files and into IdHTTP1, going back carries
// them nowhere. The dialog tests install a handler through modal::set_handler that plays the
// user's part, and clear it again before they end.
class PanelTrayDialogTest : public QObject {
    Q_OBJECT
private slots:
    void panel_with_proxy_off_opens_empty();
    void back_saves_nothing();
    void save_writes_both_files();
    void panel_stays_closed_during_a_run();
    void proxy_into_the_http_client();
    void tray_left_click_restores_right_click_does_not();
    void dialog_answers();
    void panel_holds_the_focus_data();
    void panel_holds_the_focus();
    void question_opens_on_the_safe_answer();
    void status_line_never_clips_silently();
};

void PanelTrayDialogTest::panel_with_proxy_off_opens_empty()
{
    KtWindowFixture fx;
    fx.write_ini(kStored + QStringLiteral("[Proxy]\nUseProxy=0\nProxyIP=10.0.0.1\nProxyPort=3128\nProxyUser=u\nProxyPwd=p\n"));
    auto w = fx.create();
    w->LabelSet->clicked();
    QVERIFY(!w->PsetProxy->isHidden());
    QCOMPARE(w->PsetProxy->pos(), QPoint(2, 30));
    QCOMPARE(w->PsetProxy->size(), QSize(472, 324));
    QVERIFY(!w->RB_Proxy->isChecked());
    for (QLineEdit* edit : {w->Edt_ProxyIP, w->Edt_ProxyPort, w->Edt_ProxyUser, w->Edt_ProxyPWD}) {
        QVERIFY(edit->text().isEmpty());
        QVERIFY(!edit->isEnabled());
    }
    QCOMPARE(w->Edt_ProxyPWD->echoMode(), QLineEdit::Password);
    QCOMPARE(w->Label1->text(), QStringLiteral(">>>用户操作调用系统设置功能..."));
    // saving writes UseProxy 0 and four empty values to both files
    w->EHSpeedButton1->click();
    QVERIFY(w->PsetProxy->isHidden());
    for (const QString& file : {fx.folder() + QStringLiteral("/set.ini"), fx.shell_folder() + QStringLiteral("/set.ini")}) {
        // The default of -1 tells a missing key from a stored 0.
        QCOMPARE(IniFile(file).readInteger(QStringLiteral("Proxy"), QStringLiteral("UseProxy"), -1), 0);
        for (const char* key : {"ProxyIP", "ProxyPort", "ProxyUser", "ProxyPwd"})
            QVERIFY(raw_value(file, QString::fromLatin1(key)).isEmpty());
    }
}

void PanelTrayDialogTest::back_saves_nothing()
{
    KtWindowFixture fx;
    fx.write_ini(kStored);
    auto w = fx.create();
    QFile ini(fx.folder() + QStringLiteral("/set.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    // The snapshot is taken after the window has been created, so anything written during the
    // start does not count as a change made by the panel.
    const QByteArray before = ini.readAll();
    ini.close();
    w->LabelSet->clicked();
    w->RB_Proxy->click();
    QVERIFY(w->Edt_ProxyIP->isEnabled());
    w->Edt_ProxyIP->setText(QStringLiteral("10.1.1.1"));
    w->Edt_ProxyPort->setText(QStringLiteral("8080"));
    w->EHSpeedButton2->click();
    QVERIFY(w->PsetProxy->isHidden());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), before);
    // The folder above had no set.ini before, and going back must not create one.
    QVERIFY(!QFile::exists(fx.shell_folder() + QStringLiteral("/set.ini")));
    QCOMPARE(w->pubinfo->UseProxy, 0);
    QVERIFY(w->IdHTTP1.ProxyServer.isEmpty());
    QCOMPARE(w->Edt_ProxyIP->text(), QStringLiteral("10.1.1.1")); // kept until the panel opens again
}

void PanelTrayDialogTest::save_writes_both_files()
{
    KtWindowFixture fx;
    fx.write_ini(kStored);
    auto w = fx.create();
    w->LabelSet->clicked();
    w->RB_Proxy->click();
    // The blanks around the four entries are there to be trimmed, the password's included; the
    // checks below expect the bare values.
    w->Edt_ProxyIP->setText(QStringLiteral(" 10.2.2.2 "));
    w->Edt_ProxyPort->setText(QStringLiteral("3128 "));
    w->Edt_ProxyUser->setText(QStringLiteral(" 用户 "));
    w->Edt_ProxyPWD->setText(QStringLiteral(" 密码pw "));
    w->EHSpeedButton1->click();
    QVERIFY(w->PsetProxy->isHidden());

    const QString own = fx.folder() + QStringLiteral("/set.ini");
    const QString shell = fx.shell_folder() + QStringLiteral("/set.ini");
    for (const QString& file : {own, shell}) {
        QCOMPARE(IniFile(file).readInteger(QStringLiteral("Proxy"), QStringLiteral("UseProxy"), -1), 1);
        QCOMPARE(raw_value(file, QStringLiteral("ProxyIP")), QStringLiteral("10.2.2.2"));
        QCOMPARE(raw_value(file, QStringLiteral("ProxyPort")), QStringLiteral("3128"));
        QCOMPARE(raw_value(file, QStringLiteral("ProxyUser")), QStringLiteral("用户"));
    }
    // The two files differ in this key: the one in the folder above holds the password as typed,
    // the window's own one a protected form that readSecret turns back into the text.
    QCOMPARE(raw_value(shell, QStringLiteral("ProxyPwd")), QStringLiteral("密码pw"));
    const QString stored = raw_value(own, QStringLiteral("ProxyPwd"));
    QVERIFY(is_protected_secret(stored));
    QVERIFY(!stored.contains(QStringLiteral("密码")));
    QCOMPARE(IniFile(own).readSecret(QStringLiteral("Proxy"), QStringLiteral("ProxyPwd")), QStringLiteral("密码pw"));
    // the keys keep their order in the new section of the folder above
    QFile shellFile(shell);
    QVERIFY(shellFile.open(QIODevice::ReadOnly));
    const QByteArray text = shellFile.readAll();
    // indexOf gives -1 for a missing key, which would satisfy these comparisons. They mean
    // something only because the checks above have already found the values in this file.
    QVERIFY(text.indexOf("UseProxy") < text.indexOf("ProxyIP"));
    QVERIFY(text.indexOf("ProxyUser") < text.indexOf("ProxyPwd"));

    QCOMPARE(w->IdHTTP1.ProxyServer, QStringLiteral("10.2.2.2"));
    // The port is text in the panel and in the files but a number in the client: "3128 " is
    // trimmed and arrives as 3128.
    QCOMPARE(w->IdHTTP1.ProxyPort, 3128);
    QCOMPARE(w->IdHTTP1.ProxyUsername, QStringLiteral("用户"));
    QCOMPARE(w->IdHTTP1.ProxyPassword, QStringLiteral("密码pw"));

    // the next start reads them back, the password unprotected
    fx.questions.clear();
    auto again = fx.create();
    QCOMPARE(again->IdHTTP1.ProxyPassword, QStringLiteral("密码pw"));
    again->LabelSet->clicked();
    QVERIFY(again->RB_Proxy->isChecked());
    QCOMPARE(again->Edt_ProxyPWD->text(), QStringLiteral("密码pw"));
}

void PanelTrayDialogTest::panel_stays_closed_during_a_run()
{
    KtWindowFixture fx;
    fx.write_ini(kStored);
    auto w = fx.create();
    // Hiding the start button stands for a run under way. The click on the settings label is still
    // answered in the status line, but the panel does not open.
    w->Btn_Update->hide();
    w->LabelSet->clicked();
    QVERIFY(w->PsetProxy->isHidden());
    QCOMPARE(w->Label1->text(), QStringLiteral(">>>用户操作调用系统设置功能..."));
}

void PanelTrayDialogTest::proxy_into_the_http_client()
{
    KtWindowFixture fx;
    // The 31a8 is not a number. The whole proxy is dropped then, server included, rather than the
    // port alone.
    fx.write_ini(kStored + QStringLiteral("[Proxy]\nUseProxy=1\nProxyIP=10.0.0.1\nProxyPort=31a8\nProxyUser=u\nProxyPwd=p\n"));
    auto w = fx.create();
    // a port that is not a number clears the proxy
    QVERIFY(w->IdHTTP1.ProxyServer.isEmpty());
    QCOMPARE(w->IdHTTP1.ProxyPort, 0);
    // A change in pubinfo reaches the client only through apply_proxy, so each change in this test
    // is followed by that call.
    w->pubinfo->ProxyPort = QStringLiteral("3128");
    w->apply_proxy();
    QCOMPARE(w->IdHTTP1.ProxyServer, QStringLiteral("10.0.0.1"));
    QCOMPARE(w->IdHTTP1.ProxyPort, 3128);
    QCOMPARE(w->IdHTTP1.ProxyUsername, QStringLiteral("u"));
    QCOMPARE(w->IdHTTP1.ProxyPassword, QStringLiteral("p"));
    // A value other than 0 and 1 counts as switched off. The call must also clear what the
    // previous one set, the password included.
    w->pubinfo->UseProxy = 2;
    w->apply_proxy();
    QVERIFY(w->IdHTTP1.ProxyServer.isEmpty());
    QVERIFY(w->IdHTTP1.ProxyPassword.isEmpty());
}

void PanelTrayDialogTest::tray_left_click_restores_right_click_does_not()
{
    KtWindowFixture fx;
    fx.write_ini(kStored);
    auto w = fx.create();
    w->EHSB_RunMin->show();
    w->EHSB_RunMin->click();
    // Flag_Tb is 1 while the window is hidden behind its tray icon and goes back to 0 when the
    // window returns.
    QCOMPARE(w->Flag_Tb, 1);
    QVERIFY(!w->isVisible());
    QVERIFY(w->lpData);
    QCOMPARE(w->lpData->toolTip(), QStringLiteral("正在升级..."));
    // Context is Qt's reason for a right click, Trigger the one for a left click. Only the second
    // brings the window back.
    w->WMBarIcon(QSystemTrayIcon::Context);
    QVERIFY(!w->isVisible());
    QCOMPARE(w->Flag_Tb, 1);
    w->WMBarIcon(QSystemTrayIcon::Trigger);
    QVERIFY(w->isVisible());
    QCOMPARE(w->Flag_Tb, 0);
    // a second "后台运行" while the icon shows first removes it
    w->min_ico(w.get());
    w->min_ico(w.get());
    QCOMPARE(w->Flag_Tb, 1);
    QVERIFY(!w->isVisible());
    // A second way back from the tray; it has to leave the same state as the left click.
    w->bring_forward();
    QVERIFY(w->isVisible());
    QCOMPARE(w->Flag_Tb, 0);
}

void PanelTrayDialogTest::dialog_answers()
{
    // The handler gets the dialog that ask_user opens and answers in the user's place. The cast
    // relies on ask_user opening a TFinfomsg.
    modal::set_handler([](QDialog& dialog) {
        auto& box = static_cast<TFinfomsg&>(dialog);
        box.Btn_Update->click();
        return box.result();
    });
    // Confirming gives 6 and cancelling gives 7; callers tell the answers apart by these numbers.
    QCOMPARE(ask_user(QStringLiteral("信息提示"), QStringLiteral("x")), 6);
    modal::set_handler([](QDialog& dialog) {
        static_cast<TFinfomsg&>(dialog).EHSpeedButton1->click();
        return dialog.result();
    });
    QCOMPARE(ask_user(QStringLiteral("信息提示"), QStringLiteral("x")), 7);
    modal::set_handler([](QDialog& dialog) {
        dialog.reject(); // closed another way
        return dialog.result();
    });
    // Closing the dialog without a button must not look like either answer, so the test excludes
    // both numbers and does not fix the value.
    const int other = ask_user(QStringLiteral("信息提示"), QStringLiteral("x"));
    QVERIFY(other != 6 && other != 7);
    modal::set_handler({});

    // This box is only built and never run, so its layout can be checked without a handler.
    TFinfomsg box(QStringLiteral("信息提示"), QStringLiteral("系统提示：相关程序正在运行，关闭后才能成功升级..."));
    QCOMPARE(box.size(), QSize(373, 165));
    QVERIFY(box.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(box.Lcaption->text(), QStringLiteral("信息提示"));
    QCOMPARE(box.Linfo->text(), QStringLiteral("系统提示：相关程序正在运行，关闭后才能成功升级..."));
    QCOMPARE(box.Lcaption->pos(), QPoint(38, 10));
    QCOMPARE(box.Linfo->pos(), QPoint(57, 71));
    QCOMPARE(box.Btn_Update->geometry(), QRect(117, 127, 58, 20));
    QCOMPARE(box.Btn_Update->text(), QStringLiteral("确定"));
    QCOMPARE(box.EHSpeedButton1->geometry(), QRect(186, 127, 58, 20));
    QCOMPARE(box.EHSpeedButton1->text(), QStringLiteral("取消"));
    // The mask cuts away the corner at 0,0 and keeps a point near the middle, 186 of 373 across
    // and 80 of 165 down.
    QVERIFY(!box.mask().contains(QPoint(0, 0)));
    QVERIFY(box.mask().contains(QPoint(186, 80)));
}


// The row without the panel is the counter-check: it proves that Tab reaches the start button at
// all, so its absence in the other row means something.
void PanelTrayDialogTest::panel_holds_the_focus_data()
{
    QTest::addColumn<bool>("panelOpen");
    QTest::newRow("without the panel") << false;
    QTest::newRow("with the panel") << true;
}

// Tab walks the whole chain: with the panel open only its own controls and the title row (outside
// it) come up, never the covered start button; the focus goes in when it opens and back when it closes.
void PanelTrayDialogTest::panel_holds_the_focus()
{
    QFETCH(bool, panelOpen);
    KtWindowFixture fx;
    fx.write_ini(kStored);
    auto w = fx.create();
    w->Btn_Update->setEnabled(true); // as the monitor's first pass leaves it
    w->show();
    // Key events go to the focus widget, and there is one only while the window is active. The
    // loop below relies on that.
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->LabelSet->setFocus(Qt::TabFocusReason);
    if (panelOpen) {
        QTest::keyClick(w->LabelSet, Qt::Key_Space);
        QVERIFY(w->PsetProxy->isVisible());
        QCOMPARE(QApplication::focusWidget(), w->RB_Proxy);
    }
    QSet<QWidget*> reached;
    // The number of steps must stay larger than the number of controls in the chain. Otherwise the
    // walk could stop before it comes to a covered control, and the test would pass wrongly.
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget());
    }
    const QSet<QWidget*> outsideThePanel { w->LabelSet, w->EB_Close };
    const QSet<QWidget*> covered { w->Btn_Update, w->edtList };
    if (!panelOpen) {
        QVERIFY(reached.contains(w->Btn_Update));
        return;
    }
    for (QWidget* widget : std::as_const(reached))
        QVERIFY2(w->PsetProxy->isAncestorOf(widget) || outsideThePanel.contains(widget),
            qPrintable(widget->objectName() + QLatin1Char(' ') + QString::fromLatin1(widget->metaObject()->className())));
    // Shows that the walk really moved through the panel. Without this, a focus stuck on one
    // control would satisfy the loop above.
    QVERIFY(reached.contains(w->EHSpeedButton2));
    // Enter on "返回升级" closes the panel; the focus is back on "系统设置", the start button reachable again.
    w->EHSpeedButton2->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w->EHSpeedButton2, Qt::Key_Return);
    QVERIFY(w->PsetProxy->isHidden());
    QCOMPARE(QApplication::focusWidget(), w->LabelSet);
    // The policy is checked directly instead of walking the chain again. Both covered controls
    // must accept Tab once more after the panel has closed.
    for (QWidget* widget : covered)
        QVERIFY(widget->focusPolicy() & Qt::TabFocus);
}

// A message longer than the status line is cut with "…" and whole in its tooltip; a short one is whole.
void PanelTrayDialogTest::status_line_never_clips_silently()
{
    KtWindowFixture fx;
    fx.write_ini(kStored);
    auto w = fx.create();
    // Ten characters repeated eight times give 80, more than the status line can show.
    const QString longMessage = QStringLiteral("下载服务器连接失败：").repeated(8);
    w->show_status(longMessage, Qt::red);
    QVERIFY(w->Label1->x() + w->Label1->width() <= w->width());
    QVERIFY(w->Label1->text().endsWith(QChar(0x2026)));
    QCOMPARE(w->Label1->toolTip(), QStringLiteral(">>>") + longMessage);
    w->show_status(QStringLiteral("开始下载..."), Qt::black);
    QCOMPARE(w->Label1->text(), QStringLiteral(">>>开始下载..."));
    // The tooltip of the long message must go as well, or it would contradict the short text now
    // shown.
    QVERIFY(w->Label1->toolTip().isEmpty());
}

// A stray Enter on the question to give up the update answers "取消".
void PanelTrayDialogTest::question_opens_on_the_safe_answer()
{
    QString focused;
    // The handler shows the dialog itself and waits for it to become active, since the focus it
    // wants to read exists only then.
    modal::set_handler([&focused](QDialog& dialog) {
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        // The -1 is neither 6 nor 7, so a dialog that never becomes active fails the comparison at
        // the end instead of passing for an answer.
        if (!QTest::qWaitForWindowActive(&dialog) || !QApplication::focusWidget())
            return -1;
        // The caption is read through the property system, so the handler need not know the class
        // of the focused control. It is stored before the key press because that closes the
        // dialog.
        focused = QApplication::focusWidget()->property("text").toString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        return dialog.result();
    });
    const int answer = ask_user(QStringLiteral("信息提示"), QStringLiteral("系统提示：您是否确定放弃本次版本的升级..."));
    modal::set_handler({});
    QCOMPARE(focused, QStringLiteral("取消"));
    QCOMPARE(answer, 7);
}

// As with any test class declared in a .cpp file, the moc output has to be included after it, or
// the program does not link.
QTEST_MAIN(PanelTrayDialogTest)
#include "test_panel_tray_dialog.moc"
