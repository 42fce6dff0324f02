// The proxy dialog: its controls, loading, the check box, the port filter, the collected message,
// saving with the proxy on and off, the protected password and a settings file that cannot be written.
#include "common/ini_file.h"
#include "common/program_folder.h"
#include "quillon/shell/settings.h"
#include "quillon/shell/tfmproxy.h"
#include "tests/gui/service/message_recorder.h"
#include "tests/unit/platform/temp_home.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

// Checks the proxy dialog against a real settings file in a temporary program folder. A TFmProxy
// loads the file when it is constructed, so a test writes its values before building the dialog
// and builds a new one to see what was saved. The check box enables the five fields and decides
// how much a save checks and writes. MessageRecorder stands in for the message boxes, and the
// tests compare its whole list, so an extra message fails them as well.
class ProxyDialogTest : public QObject {
    Q_OBJECT

private:
    TempHome m_home;
    std::unique_ptr<QTemporaryDir> m_folder;

    QString iniPath() const { return settings::path(); }
    // A missing file and an empty one both give an empty array; tests that care about the
    // difference ask QFile::exists.
    QByteArray iniBytes() const
    {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QList<QWidget*> proxyFields(const TFmProxy& d)
    {
        return { d.cbProxyDLFS, d.edtProxyIP, d.edtProxyPort, d.edtProxyUser, d.edtProxyPwd };
    }
    // True only if all five fields are in the given state. With false it means that every field is
    // disabled, not merely that some are, so it is no plain opposite of the call with true.
    static bool fieldsEnabled(const TFmProxy& d, bool enabled)
    {
        const QList<QWidget*> fields = proxyFields(d);
        return std::all_of(
            fields.begin(), fields.end(), [enabled](QWidget* w) { return w->isEnabled() == enabled; });
    }
    // Sets the four text fields only. The proxy type and the check box stay as they are, so a
    // caller has to switch the proxy on itself.
    static void fill(
        TFmProxy& d, const QString& ip, const QString& port, const QString& user, const QString& pwd)
    {
        d.edtProxyIP->setText(ip);
        d.edtProxyPort->setText(port);
        d.edtProxyUser->setText(user);
        d.edtProxyPwd->setText(pwd);
    }

private slots:
    // Qt Test runs this before each test. The new folder replaces the old one, whose directory is
    // deleted with it, so no settings file is carried over from one test to the next.
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        set_program_folder_override(m_folder->path() + QLatin1Char('/'));
    }

    void controlsAndGeometry()
    {
        TFmProxy d;
        QCOMPARE(d.windowTitle(), QStringLiteral("代理服务器设置"));
        QCOMPARE(d.size(), QSize(569, 290));
        QCOMPARE(d.minimumSize(), d.maximumSize());
        QVERIFY(!d.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!d.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(d.font().pixelSize(), 12);
        auto* pages = d.findChild<QTabWidget*>();
        QCOMPARE(pages->count(), 1);
        QCOMPARE(pages->tabText(0), QStringLiteral("代理服务器设置"));
        QCOMPARE(d.findChild<QGroupBox*>()->title(), QStringLiteral("代理服务器"));
        QCOMPARE(d.cbUseProxy->text(), QStringLiteral("使用代理服务器"));
        QCOMPARE(d.btnSave->text(), QStringLiteral("保存"));
        QCOMPARE(d.btnClose->text(), QStringLiteral("关闭"));
        QStringList items;
        for (int i = 0; i < d.cbProxyDLFS->count(); ++i)
            items.append(d.cbProxyDLFS->itemText(i));
        QCOMPARE(
            items, QStringList({ QStringLiteral("http"), QStringLiteral("sock4"), QStringLiteral("sock5") }));
        // Each caption is found through its buddy, the field it belongs to. This checks the text
        // and the link together, and the link is what leads a screen reader from the field to its
        // name.
        const std::pair<QWidget*, const char*> labels[] = { { d.cbProxyDLFS, "代理方式：" },
            { d.edtProxyIP, "服务器地址：" }, { d.edtProxyPort, "服务器端口：" },
            { d.edtProxyUser, "用户名：" }, { d.edtProxyPwd, "密码：" } };
        for (const auto& [field, caption] : labels) {
            const QList<QLabel*> all = d.findChildren<QLabel*>();
            const auto label
                = std::find_if(all.begin(), all.end(), [field](QLabel* l) { return l->buddy() == field; });
            // Checked before the iterator is used: QVERIFY leaves the test when no label has this
            // field as its buddy.
            QVERIFY(label != all.end());
            QCOMPARE((*label)->text(), QString::fromUtf8(caption));
        }
        QCOMPARE(d.edtProxyPwd->echoMode(), QLineEdit::Password);
        QCOMPARE(
            d.edtProxyPwd->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, d.edtProxyPwd),
            int('*'));
        d.show();
        // The focus is settled only once the window is really on show, so the test waits for that
        // before asking for it.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.focusWidget(), d.cbUseProxy);
    }

    void loadsWithoutAFileAndCreatesNone()
    {
        TFmProxy d;
        QVERIFY(!d.cbUseProxy->isChecked());
        QCOMPARE(d.cbProxyDLFS->currentIndex(), 0);
        QVERIFY(d.edtProxyIP->text().isEmpty());
        // Without a file the proxy counts as off, so the fields start disabled. The check after it
        // shows that merely opening the dialog writes nothing.
        QVERIFY(fieldsEnabled(d, false));
        QVERIFY(!QFile::exists(iniPath()));
    }

    void loadsTheStoredValues()
    {
        IniFile ini(iniPath());
        ini.writeString(settings::kProxy, settings::kUseProxy, QStringLiteral("1"));
        ini.writeString(settings::kProxy, settings::kProxyIP, QStringLiteral("10.0.0.8"));
        ini.writeString(settings::kProxy, settings::kProxyPort, QStringLiteral("3128"));
        ini.writeString(settings::kProxy, settings::kProxyUser, QStringLiteral("张三"));
        // Written as plain text and not through writeSecret. A password that someone typed into
        // the file must still be read as it stands.
        ini.writeString(settings::kProxy, settings::kProxyPwd, QStringLiteral("typed by hand"));
        // The stored number is the index in the list of types, so 2 selects sock5. A new order of
        // the list would change the meaning of files already saved.
        ini.writeString(settings::kProxy, settings::kProxyDLFS, QStringLiteral("2"));
        TFmProxy d;
        QVERIFY(d.cbUseProxy->isChecked());
        QCOMPARE(d.cbProxyDLFS->currentIndex(), 2);
        QCOMPARE(d.edtProxyIP->text(), QStringLiteral("10.0.0.8"));
        QCOMPARE(d.edtProxyPort->text(), QStringLiteral("3128"));
        QCOMPARE(d.edtProxyUser->text(), QStringLiteral("张三"));
        QCOMPARE(d.edtProxyPwd->text(), QStringLiteral("typed by hand"));
        QVERIFY(fieldsEnabled(d, true));
    }

    void checkBoxSwitchesTheFieldsAtOnce()
    {
        TFmProxy d;
        d.cbUseProxy->click();
        QVERIFY(fieldsEnabled(d, true));
        d.cbUseProxy->click();
        QVERIFY(fieldsEnabled(d, false));
        // The check box changes the dialog only; the file is left for the save button.
        QVERIFY(!QFile::exists(iniPath()));
    }

    void portTakesDigitsBackspaceAndEnterOnly()
    {
        TFmProxy d;
        d.cbUseProxy->click();
        // The letters, the minus sign and the space are dropped one by one as they are typed,
        // which leaves 8, 0, 8 and 0.
        QTest::keyClicks(d.edtProxyPort, QStringLiteral("8a0b8-0 x"));
        QCOMPARE(d.edtProxyPort->text(), QStringLiteral("8080"));
        QTest::keyClick(d.edtProxyPort, Qt::Key_Backspace);
        QCOMPARE(d.edtProxyPort->text(), QStringLiteral("808"));
        QTest::keyClick(d.edtProxyPort, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(d.edtProxyPort, Qt::Key_Return);
        QCOMPARE(d.edtProxyPort->text(), QStringLiteral("808"));
    }

    void pasteAndInputMethodAddDigitsOnly()
    {
        TFmProxy d;
        d.cbUseProxy->click();
        d.edtProxyPort->setText(QStringLiteral("12"));
        // An input method delivers whole text in an event of its own, without key presses. A
        // filter on keys alone would let this text through.
        const auto commit = [&d](const QString& text) {
            QInputMethodEvent event;
            event.setCommitString(text);
            QApplication::sendEvent(d.edtProxyPort, &event);
        };
        commit(QStringLiteral("端口x"));
        QCOMPARE(d.edtProxyPort->text(), QStringLiteral("12"));
        commit(QStringLiteral("34"));
        QCOMPARE(d.edtProxyPort->text(), QStringLiteral("1234"));
        QApplication::clipboard()->setText(QStringLiteral("5a6"));
        d.edtProxyPort->paste();
        // A paste with one wrong character is refused as a whole: "5a6" does not become 56, and
        // the earlier 1234 stays. Typed text differs, since there each character is judged alone.
        QCOMPARE(d.edtProxyPort->text(), QStringLiteral("1234"));
        QApplication::clipboard()->setText(QStringLiteral("56"));
        d.edtProxyPort->paste();
        QCOMPARE(d.edtProxyPort->text(), QStringLiteral("123456"));
    }

    void missingFieldsAreListedTogether()
    {
        MessageRecorder recorder;
        TFmProxy d;
        // The fields are required only while the proxy is on, so it is switched on before saving.
        d.cbUseProxy->click();
        d.btnSave->click();
        // The four complaints come in a single message, in the order of the fields, and each ends
        // with "\n\r", the last one too.
        QCOMPARE(recorder.texts,
            QStringList({ QStringLiteral("代理服务器地址不能为空\n\r代理服务器端口不能为空\n\r"
                                         "用户名不能为空\n\r密码不能为空\n\r") }));
        QCOMPARE(recorder.captions, QStringList({ QStringLiteral("提示信息") }));
        // A single missing field stops the whole save, so not even the switch is written.
        QVERIFY(!QFile::exists(iniPath()));

        recorder.texts.clear();
        // With the address and the user filled in, only the other two lines may remain, still in
        // the same order.
        fill(d, QStringLiteral("10.0.0.8"), QString(), QStringLiteral("u"), QString());
        d.btnSave->click();
        QCOMPARE(
            recorder.texts, QStringList({ QStringLiteral("代理服务器端口不能为空\n\r密码不能为空\n\r") }));
        QVERIFY(!QFile::exists(iniPath()));
    }

    void savesEverythingWithTheProxyOnAndOnlyTheSwitchWhenOff()
    {
        MessageRecorder recorder;
        {
            TFmProxy d;
            d.cbUseProxy->click();
            d.cbProxyDLFS->setCurrentIndex(1);
            fill(d, QStringLiteral("10.0.0.8"), QStringLiteral("1080"), QStringLiteral("user"),
                QStringLiteral("s3cret"));
            d.btnSave->click();
            QCOMPARE(recorder.texts, QStringList({ QStringLiteral("代理服务器设置保存成功") }));
            QCOMPARE(recorder.captions, QStringList({ QStringLiteral("提示信息") }));
        }
        // Read from the file by a separate IniFile after the dialog is gone, so the values are
        // those on disk and not those in its fields.
        const IniFile ini(iniPath());
        QCOMPARE(ini.readString(settings::kProxy, settings::kUseProxy), QStringLiteral("1"));
        QCOMPARE(ini.readString(settings::kProxy, settings::kProxyIP), QStringLiteral("10.0.0.8"));
        QCOMPARE(ini.readString(settings::kProxy, settings::kProxyPort), QStringLiteral("1080"));
        QCOMPARE(ini.readString(settings::kProxy, settings::kProxyUser), QStringLiteral("user"));
        QCOMPARE(ini.readString(settings::kProxy, settings::kProxyDLFS), QStringLiteral("1"));
        QVERIFY(!iniBytes().contains("s3cret")); // stored protected
        // The file must not contain the password as typed, yet readSecret has to give back exactly
        // what was entered.
        QCOMPARE(ini.readSecret(settings::kProxy, settings::kProxyPwd), QStringLiteral("s3cret"));

        // Kept to compare the whole file after the second save, including the keys that the checks
        // above do not read.
        const QByteArray before = iniBytes();
        recorder.texts.clear();
        {
            TFmProxy d;
            // The dialog has loaded the proxy as on, so this click switches it off.
            d.cbUseProxy->click();
            d.edtProxyIP->clear(); // not saved: the proxy is off
            d.btnSave->click();
            QCOMPARE(recorder.texts, QStringList({ QStringLiteral("代理服务器设置保存成功") }));
        }
        // The only permitted change is the digit after UseProxy. The cleared address must not
        // reach the file, and the stored password must keep its bytes, so it may not be protected
        // afresh.
        QByteArray expected = before;
        expected.replace("UseProxy=1", "UseProxy=0");
        QCOMPARE(iniBytes(), expected);

        TFmProxy again;
        QVERIFY(!again.cbUseProxy->isChecked());
        QVERIFY(fieldsEnabled(again, false));
        // The address cleared before the last save is back. Switching the proxy off keeps its
        // details for the next time it is used.
        QCOMPARE(again.edtProxyIP->text(), QStringLiteral("10.0.0.8"));
        QCOMPARE(again.edtProxyPwd->text(), QStringLiteral("s3cret"));
        QCOMPARE(again.cbProxyDLFS->currentIndex(), 1);
    }

    void unwritableSettingsAreReportedWithoutSuccess()
    {
        QVERIFY(QDir().mkpath(iniPath())); // a folder in the file's place
        MessageRecorder recorder;
        TFmProxy d;
        // The proxy is off, so the save skips the check for empty fields and goes straight to the
        // write that fails.
        d.btnSave->click();
        // A list with exactly one entry: the message of success must not follow the error.
        QCOMPARE(recorder.texts, QStringList({ QStringLiteral("Unable to write to %1").arg(iniPath()) }));
    }

    void enterOnTheFocusedButtonPressesIt()
    {
        MessageRecorder recorder;
        TFmProxy d;
        d.show();
        // Enter in a field presses nothing.
        d.edtProxyIP->setFocus();
        QTest::keyClick(d.edtProxyIP, Qt::Key_Return);
        QVERIFY(recorder.texts.isEmpty());
        // The proxy is off in this new dialog, so one press is enough for a save with empty fields
        // to succeed.
        d.btnSave->setFocus();
        QTest::keyClick(d.btnSave, Qt::Key_Return);
        QCOMPARE(recorder.texts, QStringList({ QStringLiteral("代理服务器设置保存成功") }));
        QVERIFY(QFile::exists(iniPath()));
        d.btnClose->setFocus();
        QTest::keyClick(d.btnClose, Qt::Key_Enter);
        QVERIFY(!d.isVisible());
    }

    void closeLeavesWithoutSaving()
    {
        TFmProxy d;
        d.show();
        // Leaves a change unsaved, so that the missing file at the end shows it was dropped.
        d.cbUseProxy->click();
        d.btnClose->click();
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(!QFile::exists(iniPath()));
    }
};

// Makes the QApplication that the widgets need and runs the private slots. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ProxyDialogTest)
#include "proxy_dialog_test.moc"
