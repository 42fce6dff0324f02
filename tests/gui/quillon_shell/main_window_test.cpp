// The main window: controls and captions, the tray menu, the enterprise reset, hiding to the tray,
// refusing to close, the end of the session, "退出", and FormCreate reading the settings.
#include "common/ini_file.h"
#include "common/program_folder.h"
#include "common/tray_presence.h"
#include "quillon/devquery/skpxxcx_messages.h"
#include "quillon/shell/settings.h"
#include "quillon/shell/tfmmain.h"
#include "quillon/shell/tfmproxy.h"
#include "quillon/shell/tray_balloon.h"
#include "tests/gui/service/message_recorder.h"
#include "tests/unit/platform/temp_home.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

// Checks the main window through its public controls and methods, with a fresh TFmMain in each
// test that needs one. The window has two ways of life: with a tray it starts hidden, and closing
// or minimising hides it again; without one it stays on the task bar and is only minimised. Most
// tests use the bare constructor, while FormCreate, which reads the settings and starts the launch
// timer, runs in a single test with its own program folder. MessageRecorder takes the messages and
// dialogs that would otherwise wait for a user.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so the tray is already forced when the first
    // TFmMain is built.
    void initTestCase()
    {
        // By default Qt ends the application when its last primary window closes. These tests
        // close windows and go on using the event loop, so that must not happen.
        QApplication::setQuitOnLastWindowClosed(false);
        // The offscreen platform has no tray; the tray's behaviour is tested as on a desktop with one.
        TrayPresence::instance().force(true);
    }

    void captions()
    {
        TFmMain w;
        const std::pair<QWidget*, const char*> expected[] = {
            { w.lbl1, "企业名称：" },
            { w.lbl2, "企业税号：" },
            { w.lbl3, "机器编号：" },
            { w.btnQYXX, "税控信息" },
            { w.btnDyEwm, "打印企业名片" },
            { w.btnBinding, "注册微信服务" },
            { w.lbl6, "（开票机绑定微信公众号验证码）" },
            { w.btnScEwm, "生成" },
            { w.btnScVerify, "生成" },
            { w.btnGzhEwm, "打印【青禾发票助手】微信公众号" },
        };
        for (const auto& [widget, text] : expected) {
            // QWidget has no text(), so the entry is tried as a label and then taken as a button.
            // An entry in the table that is neither would give a null pointer here.
            const QString shown = qobject_cast<QLabel*>(widget) ? qobject_cast<QLabel*>(widget)->text()
                                                                : qobject_cast<QPushButton*>(widget)->text();
            QCOMPARE(shown, QString::fromUtf8(text));
        }
        // The group's heading is looked up by its text among the panel's children, so it may be
        // any label inside pnlQyjbxx.
        const QList<QLabel*> panelLabels = w.pnlQyjbxx->findChildren<QLabel*>();
        QVERIFY(std::any_of(panelLabels.begin(), panelLabels.end(),
            [](QLabel* l) { return l->text() == QStringLiteral("企业基本信息"); }));
        QCOMPARE(w.windowTitle(), QStringLiteral("青禾发票助手"));
    }

    // What a screen reader is told: the window is a frame named by its title, every control that
    // takes the focus has a name, the QR picture is a named picture, values carry their captions.
    void screenReadersHearNamesAndRoles()
    {
        TFmMain w;
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&w);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("青禾发票助手"));
        for (QWidget* widget : w.findChildren<QWidget*>()) {
            // The test is on the TabFocus bit, which StrongFocus and WheelFocus contain as well. A
            // control reached by mouse only is left out.
            if (widget->focusPolicy() & Qt::TabFocus)
                QVERIFY2(!QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name).trimmed().isEmpty(),
                    widget->metaObject()->className());
        }
        QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(w.imgEwm);
        QCOMPARE(picture->role(), QAccessible::Graphic);
        QCOMPARE(picture->text(QAccessible::Name), QStringLiteral("企业二维码"));
        // A value label shows only data, so a screen reader needs the relation to its caption to
        // say what the data is. Each pair names the caption first and the value second.
        const std::pair<QLabel*, QLabel*> captioned[] = { { w.lbl1, w.lblQYMC }, { w.lbl2, w.lblQYSH }, { w.lbl3, w.lblJQBH } };
        for (const auto& [caption, value] : captioned) {
            bool tied = false;
            // A value may have other relations too; one that points to its caption with the Label
            // role is enough.
            for (const auto& [other, relation] : QAccessible::queryAccessibleInterface(value)->relations())
                tied = tied || (other->object() == caption && relation == QAccessible::Label);
            QVERIFY2(tied, qPrintable(caption->text()));
        }
    }

    void geometry()
    {
        TFmMain w;
        QCOMPARE(w.size(), QSize(330, 489));
        // Equal limits are what keeps the user from resizing the window.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        const Qt::WindowFlags flags = w.windowFlags();
        QVERIFY(flags.testFlag(Qt::Tool)); // no taskbar entry
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(w.font().pixelSize(), 12);
        // Three lines of the font actually used, not of the 12 pixels the layout assumed.
        QCOMPARE(w.lblQYMC->width(), 225);
        QVERIFY(w.lblQYMC->height() >= 3 * w.lblQYMC->fontMetrics().lineSpacing());
        QVERIFY(w.lblQYMC->wordWrap());
        QCOMPARE(w.imgEwm->size(), QSize(122, 122));
        QVERIFY(w.imgEwm->hasScaledContents());
        QCOMPARE(w.lblVerifyCode->font().pixelSize(), 20);
        QVERIFY(w.lblVerifyCode->font().bold());
        QVERIFY(w.lblVerifyCode->alignment().testFlag(Qt::AlignHCenter));
        w.ShowMainWindow();
        QVERIFY(w.btnScEwm->isHidden());
        QVERIFY(w.btnScVerify->isHidden());
        QVERIFY(w.stat1->isVisible());
        // The timer has its 2000 ms but does not run, and showing the window does not start it.
        // After FormCreate it is active.
        QVERIFY(!w.tmr1->isActive());
        QCOMPARE(w.tmr1->interval(), 2000);
        QVERIFY(!w.tmr_Ewm->isActive());
    }

    void trayMenu()
    {
        TFmMain w;
        QStringList items;
        for (QAction* action : w.pmTray->actions())
            items.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(items,
            QStringList({ QStringLiteral("显示主界面"), QStringLiteral("关闭主界面"), QStringLiteral("-"),
                QStringLiteral("绑定信息维护"), QStringLiteral("代理服务器设置"), QStringLiteral("-"),
                QStringLiteral("帮助"), QStringLiteral("退出") }));
        // Positions 2 and 5 are the separators, so the six named actions stand at 0, 1, 3, 4, 6
        // and 7. A new menu item moves these indices as well as the list of captions above.
        const QList<QAction*> named = { w.MiOpen, w.N4, w.N5, w.N6, w.N3, w.MiClose };
        QCOMPARE(named,
            QList<QAction*>({ w.pmTray->actions()[0], w.pmTray->actions()[1], w.pmTray->actions()[3],
                w.pmTray->actions()[4], w.pmTray->actions()[6], w.pmTray->actions()[7] }));
    }

    void clearQyxx()
    {
        TFmMain w;
        // Everything is first put into the opposite state, so that the checks after ClearQyxx
        // cannot pass just because a new window happens to look reset.
        for (QLabel* label : { w.lblQYMC, w.lblQYSH, w.lblJQBH, w.lblVerifyCode })
            label->setText(QStringLiteral("x"));
        // The name label is moved 7 pixels below its caption; the reset must bring it back to the
        // caption's height, not only change its text.
        w.lblQYMC->move(w.lblQYMC->x(), w.lbl1->y() + 7);
        for (QPushButton* button : { w.btnScEwm, w.btnDyEwm, w.btnScVerify, w.btnBinding })
            button->setEnabled(true);
        QPixmap picture(10, 10);
        picture.fill(Qt::black);
        w.imgEwm->setPixmap(picture);

        w.ClearQyxx();
        for (QLabel* label : { w.lblQYMC, w.lblQYSH, w.lblJQBH, w.lblVerifyCode })
            QCOMPARE(label->text(), QStringLiteral("未获取"));
        QCOMPARE(w.lblQYMC->y(), w.lbl1->y());
        for (QPushButton* button : { w.btnScEwm, w.btnDyEwm, w.btnScVerify, w.btnBinding })
            QVERIFY(!button->isEnabled());
        QVERIFY(w.imgEwm->pixmap().isNull());
    }

    void showAndHide()
    {
        TFmMain w;
        QVERIFY(!w.isVisible()); // starts in the tray
        w.MiOpen->trigger();
        QVERIFY(w.isVisible());
        w.N4->trigger();
        QVERIFY(!w.isVisible());
        w.TrayDblClick();
        QVERIFY(w.isVisible());
        w.showMinimized();
        // The hiding follows the minimising on a later turn of the event loop, so the check is
        // repeated until it holds.
        QTRY_VERIFY(!w.isVisible()); // the minimise box sends it to the tray
        // Coming back from the tray must also undo the minimised state, or the window would be
        // visible but still an icon.
        w.ShowMainWindow();
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());
    }

    void withoutATrayTheWindowStaysOnTheTaskBar()
    {
        TFmMain w;
        // UseTray can be called on a window that already exists, and it changes the window flags,
        // the tray icon and the menu button together.
        w.UseTray(false);
        QVERIFY(w.isVisible()); // shown at start
        QVERIFY(!w.windowFlags().testFlag(Qt::Tool)); // a task bar entry
        QVERIFY(!w.Tray->isVisible());
        QVERIFY(w.btnMenu->isVisible());
        QCOMPARE(w.btnMenu->menu(), w.pmTray); // the tray menu's commands, reachable by Tab and Space
        QCOMPARE(w.btnMenu->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(w.contextMenuPolicy(), Qt::CustomContextMenu);

        // close() returns false because the window refuses it. With no tray icon to bring it back,
        // a hidden window would be out of reach, so it is minimised instead.
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QVERIFY(w.isMinimized());
        w.ShowMainWindow();
        QVERIFY(!w.isMinimized());
        w.showMinimized();
        QTest::qWait(50); // the tray's hide would come on the next turn of the loop
        QVERIFY(w.isVisible());
        // The same command that hides the window when there is a tray minimises it here.
        w.N4->trigger();
        QVERIFY(w.isVisible());
        QVERIFY(w.isMinimized());

        // The tray comes: back to the tray's ways, the window as it was.
        w.UseTray(true);
        QVERIFY(w.windowFlags().testFlag(Qt::Tool));
        QVERIFY(w.Tray->isVisible());
        QVERIFY(w.btnMenu->isHidden());
        // Shown first, so that the hidden state checked below is the work of close() and not of
        // the change of mode.
        w.ShowMainWindow();
        QVERIFY(!w.close());
        QVERIFY(!w.isVisible());
    }

    void enterPressesTheFocusedButton()
    {
        TFmMain w;
        MessageRecorder recorder;
        w.ShowMainWindow();
        // Only the press is looked at here: the command itself needs FormCreate's set-up.
        QObject::disconnect(w.btnGzhEwm, &QPushButton::clicked, nullptr, nullptr);
        // The spy has to come after the disconnect above, which removes every receiver of the
        // signal and would take the spy with it.
        QSignalSpy pressed(w.btnGzhEwm, &QPushButton::clicked);
        w.btnGzhEwm->setFocus();
        QTest::keyClick(w.btnGzhEwm, Qt::Key_Return);
        QCOMPARE(pressed.size(), 1);
        // Return and the keypad's Enter are two different keys to Qt, so both are tried.
        QTest::keyClick(w.btnGzhEwm, Qt::Key_Enter);
        QCOMPARE(pressed.size(), 2);
    }

    void closeIsRefusedUntilTheSessionEnds()
    {
        TFmMain w;
        w.ShowMainWindow();
        QVERIFY(!w.close());
        QVERIFY(!w.isVisible());
        QVERIFY(w.Tray->isVisible());

        // The refused close has hidden the window, so it is shown again to repeat the close from
        // the same state.
        w.ShowMainWindow();
        // This sets FSessionEnding, after which the same close() is accepted. A window that went
        // on refusing would hold up the end of the session.
        w.SessionEnding();
        QVERIFY(w.FSessionEnding);
        QVERIFY(w.close());
    }

    void exitEndsTheLoopAtOnce()
    {
        TFmMain w;
        // A timer of 0 ms fires only once exec() is running. Triggered directly, the exit would
        // come before there is a loop to end.
        QTimer::singleShot(0, &w, [&w] { w.MiClose->trigger(); });
        // If MiClose fails to end the loop, this ends it with 99 after five seconds, and the
        // comparison with 0 fails.
        QTimer::singleShot(5000, &w, [] { QCoreApplication::exit(99); }); // never hang
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    void proxyCommandOpensTheDialogModally()
    {
        TFmMain w;
        MessageRecorder recorder;
        QStringList opened;
        // The recorder hands over the dialog in place of a modal wait, and the returned value
        // serves as its result. Without it the test would stop at the open dialog.
        recorder.onDialog = [&opened](QDialog& dialog) {
            opened.append(QString::fromLatin1(dialog.metaObject()->className()));
            return int(QDialog::Rejected);
        };
        QTemporaryDir folder;
        set_program_folder_override(folder.path() + QLatin1Char('/'));
        w.N6->trigger();
        QCOMPARE(opened, QStringList({ QStringLiteral("TFmProxy") }));
        QVERIFY(!w.findChild<TFmProxy*>()); // destroyed when closed
    }

    void formCreateReadsTheSettingsAndSetsTheTray()
    {
        TempHome home;
        QTemporaryDir folder;
        // The slash at the end matters: file names are joined straight on to it, as in root +
        // "iniSys.ini" below.
        const QString root = folder.path() + QLatin1Char('/');
        // The override comes before settings::path() is asked, so the values land in the temporary
        // folder and FormCreate reads them from there.
        set_program_folder_override(root);
        int freePort = 0;
        {
            QUdpSocket probe;
            // Port 0 lets the system choose a free one. The probe is destroyed at the end of the
            // block, which releases the port for the window to use.
            QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
            freePort = probe.localPort();
        }
        IniFile ini(settings::path());
        // Written in hexadecimal to show that this form is read too: 0x1A0A is 4096 + 2560 + 10 =
        // 6666, the value expected in FUdpPrt.
        ini.writeString(settings::kSys, settings::kUdpPrt, QStringLiteral("0x1A0A"));
        ini.writeInteger(settings::kSys, settings::kUdpPrtSvr, freePort);
        ini.writeSecret(settings::kSys, settings::kPsw, QStringLiteral("24681357"));
        ini.writeString(settings::kSys, settings::kUdpSvr, QStringLiteral("127.0.0.2"));

        MessageRecorder recorder;
        TFmMain w;
        w.FormCreate();
        QCOMPARE(w.FProgramFolder, root);
        QCOMPARE(w.FIni->path(), root + QStringLiteral("iniSys.ini"));
        // No address was written to the settings, so the default has to appear.
        QCOMPARE(w.FUrl, settings::kDefaultUrl);
        QCOMPARE(w.FPsw, QStringLiteral("24681357"));
        QCOMPARE(w.FGzh, QStringLiteral("青禾发票助手"));
        QCOMPARE(w.FUdpSvr, QStringLiteral("127.0.0.2"));
        QCOMPARE(w.FUdpPrt, 6666);
        QCOMPARE(w.lblQYSH->text(), QStringLiteral("未获取"));
        QCOMPARE(w.Tray->toolTip(), QStringLiteral("青禾发票助手"));
        QCOMPARE(w.Tray->contextMenu(), w.pmTray);
        QVERIFY(w.Tray->isVisible());
        QVERIFY(!w.FSessionEnding);
        QVERIFY(w.tmr1->isActive());
        QVERIFY(!w.isVisible());
        QVERIFY(w.FQueryResult);

        // "绑定信息维护" without a device: the query fails, then the assistant says why.
        recorder.texts.clear();
        w.N5->trigger();
        QVERIFY(!recorder.texts.isEmpty());
        // Only the last message is compared, since the failed query may report something of its
        // own before it.
        QCOMPARE(
            recorder.texts.last(), QStringLiteral("企业基本信息无效，不能读取当前开票机微信服务绑定信息！"));
        QCOMPARE(recorder.captions.last(), QStringLiteral("提示信息"));

        // The launch timer fires once and switches itself off.
        QTRY_VERIFY_WITH_TIMEOUT(!w.tmr1->isActive(), 5000);
        // Done while the window still exists. The locals then go in reverse order: the window
        // first, the recorder and the temporary folders after it.
        w.StopScanner();
    }

    // Every notice reuses one balloon window: no window is made and destroyed per scan.
    void trayBalloonIsOneWindowShownAgain()
    {
        TrayBalloon balloon;
        const QRect icon(600, 570, 22, 22);
        // Counted once the balloon exists, so fifty notices must leave the number as it is.
        const qsizetype windows = QApplication::topLevelWidgets().size();
        for (int i = 0; i < 50; ++i)
            balloon.showNotice(QStringLiteral("扫描枪"), QStringLiteral("企业%1").arg(i), icon, 10000);
        QCOMPARE(QApplication::topLevelWidgets().size(), windows);
        QVERIFY(balloon.isVisible());
        QCOMPARE(balloon.title(), QStringLiteral("扫描枪"));
        // The counter runs from 0 to 49, so the last notice is the one left on show.
        QCOMPARE(balloon.text(), QStringLiteral("企业49"));
        // Beside the icon, inside the screen.
        QVERIFY(balloon.geometry().bottom() <= icon.top() || balloon.geometry().top() >= icon.bottom());
        QVERIFY(balloon.screen()->availableGeometry().contains(balloon.geometry()));
        // A scanned text is plain text, never markup.
        balloon.showNotice(QStringLiteral("扫描枪"), QStringLiteral("<b>x</b>"), icon, 10000);
        QCOMPARE(balloon.findChildren<QLabel*>().last()->textFormat(), Qt::PlainText);
        QTest::mouseClick(&balloon, Qt::LeftButton);
        QVERIFY(!balloon.isVisible());
        // Past its time the notice goes by itself.
        balloon.showNotice(QStringLiteral("扫描枪"), QStringLiteral("短"), icon, 50);
        QVERIFY(balloon.isVisible());
        // QTRY_VERIFY keeps the event loop turning, which the 50 ms timeout needs in order to
        // fire.
        QTRY_VERIFY(!balloon.isVisible());
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
