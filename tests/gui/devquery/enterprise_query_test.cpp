// The query behind "税控信息" against the device control in a temporary program folder.
#include "common/gbk.h"
#include "common/ini_file.h"
#include "common/modal.h"
#include "common/program_folder.h"
#include "quillon/devquery/skpxxcx_messages.h"
#include "quillon/devquery/tdevqry.h"
#include "quillon/service/maker_libraries.h"
#include "quillon/shell/settings.h"
#include "quillon/shell/tfmmain.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

namespace {

// The text of the three labels and of the verification code as long as no query has filled them.
const QString kNotRead = QStringLiteral("未获取");
const QString kCaption = QStringLiteral("系统提示");
const QString kAdvice = QStringLiteral("为避免锁死，请到配置文件中修改口令或到开票软件中还原默认口令。");
const QString kPromptCaption = QStringLiteral("请输入税控设备口令");
const QString kPromptText = QStringLiteral("税控设备口令非默认口令，请输入：");
// The control's message followed by its code in brackets. The code starts with 09d1c, which is
// what makes the query ask for a password.
const QString kRefused = QStringLiteral("税控设备口令错误(09d1c2)");
// Copied from the stage folder into the temporary program folder once, in initTestCase. The ini is
// also renewed before each case.
const char* const kProgramFiles[]
    = { "libdevqry.so", "devqry.ini", "libPostlet.so", "libCryptlet.so", "libQrgen.so" };

// What a modal window showed: a message box's caption and text, or the prompt's caption and label.
struct Shown {
    QString caption;
    QString text;
    bool prompt = false;
    // QCOMPARE on lists of Shown needs this, so one comparison checks the windows, their texts and
    // their order.
    bool operator==(const Shown&) const = default;
};

Shown box(const QString& text)
{
    return { kCaption, text, false };
}

Shown prompt()
{
    return { kPromptCaption, kPromptText, true };
}

} // namespace

namespace QTest {
// QCOMPARE prints a failed value through this specialisation and frees the result with delete[],
// which is why the text is handed over by qstrdup.
template <> char* toString(const Shown& shown)
{
    return qstrdup(QStringLiteral("%1 [%2] %3")
                       .arg(shown.prompt ? "prompt" : "box", shown.caption, shown.text)
                       .toUtf8());
}
} // namespace QTest

class EnterpriseQueryTest : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    QTemporaryDir folder;
    std::unique_ptr<TFmMain> window;
    QList<Shown> shown;
    // Filled for message boxes only, so its indexes do not match those of shown once a prompt has
    // appeared.
    QList<Qt::TextFormat> boxFormats;
    QList<std::optional<QString>> answers; // typed at each prompt; nullopt cancels

    QString path(const QString& name) const { return folder.filePath(name); }
    void setDevice(const QString& section, const QString& key, const QString& value)
    {
        // The control's behaviour is steered through its ini. A case may change it between two
        // clicks, and the second click is expected to see the new value.
        IniFile(path(QStringLiteral("devqry.ini"))).writeString(section, key, value);
    }

    void startWindow()
    {
        // Does by hand the parts of start-up that the query needs. The program folder and the
        // settings are in place before the device query is created, and ClearQyxx puts the display
        // in its unread state last.
        window = std::make_unique<TFmMain>();
        window->FProgramFolder = program_folder();
        window->FIni = std::make_unique<IniFile>(settings::path());
        try {
            window->CreateDeviceQuery();
        } catch (const std::exception&) {
            // Start-up reports a missing control and goes on.
        }
        window->CreateCardReports();
        window->ClearQyxx();
    }

    // Plays the user for each modal window: records what it showed, then returns the dialog
    // result. A message box is confirmed, and a prompt takes the next entry of answers.
    int answer(QDialog& dialog)
    {
        if (auto* message = qobject_cast<QMessageBox*>(&dialog)) {
            shown.append({ message->windowTitle(), message->text(), false });
            boxFormats.append(message->textFormat());
            return QMessageBox::Ok;
        }
        auto* label = dialog.findChild<QLabel*>(QStringLiteral("Prompt"));
        shown.append({ dialog.windowTitle(), label ? label->text() : QString(), true });
        // A prompt with no answer left counts as cancelled, so an unexpected one ends the query
        // and shows up as an extra entry in shown.
        const std::optional<QString> typed = answers.isEmpty() ? std::nullopt : answers.takeFirst();
        if (!typed)
            return QDialog::Rejected;
        dialog.findChild<QLineEdit*>(QStringLiteral("Edit"))->setText(*typed);
        return QDialog::Accepted;
    }

    void verifyNotRead()
    {
        // A failed check in this helper returns from the helper only. The calling case is marked
        // as failed but runs on.
        QCOMPARE(window->lblQYMC->text(), kNotRead);
        QCOMPARE(window->lblQYSH->text(), kNotRead);
        QCOMPARE(window->lblJQBH->text(), kNotRead);
        for (QPushButton* button :
            { window->btnScEwm, window->btnDyEwm, window->btnScVerify, window->btnBinding })
            QVERIFY(!button->isEnabled());
    }

    void verifyDemoEnterpriseShown()
    {
        QCOMPARE(window->lblQYMC->text(), QStringLiteral("杭州青禾信息科技有限公司"));
        QCOMPARE(window->lblQYSH->text(), QStringLiteral("91330106MA2CFX8Q4K"));
        QCOMPARE(window->lblJQBH->text(), QStringLiteral("661822017635"));
        QVERIFY(window->btnScEwm->isEnabled());
        QVERIFY(window->btnScVerify->isEnabled());
        // The QR-image and verification-code steps ran.
        QVERIFY(window->btnDyEwm->isEnabled());
        QVERIFY(window->btnBinding->isEnabled());
        QVERIFY(!window->imgEwm->pixmap().isNull());
        // The code itself is not fixed, so just its length of six characters is checked.
        QCOMPARE(window->lblVerifyCode->text().size(), 6);
    }

    QString storedPsw() const
    {
        return IniFile(settings::path())
            .readSecret(settings::kSys, QStringLiteral("PSW"), QStringLiteral("<none>"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid() && folder.isValid());
        // Set before a case touches the settings, so that the user folders named by these
        // variables lie in the temporary home.
        for (const char* var :
            { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" })
            qputenv(var, home.path().toUtf8());
        const QString stage = qEnvironmentVariable("STAGE_DIR") + QStringLiteral("/quillon/");
        for (const char* name : kProgramFiles)
            QVERIFY2(QFile::copy(stage + QLatin1String(name), path(QLatin1String(name))), name);
        // Goes before bind, so that the binding is made with the temporary folder in force. Just
        // one case replaces the override, and it puts this one back.
        set_program_folder_override(folder.path());
        QString error;
        QVERIFY2(MakerLibraries::bind(&error), qPrintable(error));
    }

    void init()
    {
        QFile::remove(path(QStringLiteral("devqry.ini")));
        QVERIFY(QFile::copy(qEnvironmentVariable("STAGE_DIR") + QStringLiteral("/quillon/devqry.ini"),
            path(QStringLiteral("devqry.ini"))));
        // QFile::copy carries the permissions over, and a staged file may be read-only, while
        // setDevice has to write to this one.
        QFile::setPermissions(path(QStringLiteral("devqry.ini")), QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(path(QStringLiteral("devqry_state.ini")));
        // With the state file and the settings gone, a password stored by one case cannot let the
        // next one in.
        QFile::remove(settings::path());
        shown.clear();
        boxFormats.clear();
        answers.clear();
        // Installed before the window starts, so that a modal window opened during start-up is
        // recorded as well and does not wait for a user.
        modal::set_handler([this](QDialog& dialog) { return answer(dialog); });
        startWindow();
    }

    void cleanup()
    {
        // The window goes first, while the handler still answers anything it may open on its way
        // out.
        window.reset();
        modal::set_handler({});
    }

    void storedPasswordRightFillsTheDisplay()
    {
        window->btnQYXXClick();
        QCOMPARE(shown, QList<Shown>());
        verifyDemoEnterpriseShown();
        // A query that succeeds without a prompt must not write a password to the settings.
        QCOMPARE(storedPsw(), QStringLiteral("<none>"));
    }

    void passwordInTheSettingsFileIsUsedAsItStands()
    {
        setDevice(QStringLiteral("Device"), QStringLiteral("Password"), QStringLiteral("a&b<c"));
        // Written as plain text, without the encoding a typed password gets, and with characters
        // that markup would change. The query must accept it unaltered.
        IniFile(settings::path()).writeString(settings::kSys, QStringLiteral("PSW"), QStringLiteral("a&b<c"));
        window->btnQYXXClick();
        QCOMPARE(shown, QList<Shown>());
        verifyDemoEnterpriseShown();
    }

    void nonDefaultPasswordTypedRightIsStored()
    {
        setDevice(QStringLiteral("Device"), QStringLiteral("Password"), QStringLiteral("24681357"));
        answers = { QStringLiteral("24681357") };
        window->btnQYXXClick();
        // The first attempt is refused, the prompt supplies the right password, and the second
        // attempt succeeds without another window.
        QCOMPARE(shown, (QList<Shown> { box(kRefused), prompt() }));
        verifyDemoEnterpriseShown();
        QCOMPARE(storedPsw(), QStringLiteral("24681357"));
        // readString returns the entry as it stands in the file, whereas storedPsw goes through
        // readSecret. Together they show that the password is kept, but not readable.
        const QString raw = IniFile(settings::path()).readString(settings::kSys, QStringLiteral("PSW"));
        QVERIFY2(!raw.contains(QStringLiteral("24681357")), "stored in the clear");

        shown.clear();
        // No answer is queued now, so this click can succeed only with the password stored by the
        // first one.
        window->btnQYXXClick();
        QCOMPARE(shown, QList<Shown>());
        verifyDemoEnterpriseShown();
    }

    void wrongPasswordTypedGivesTheAdviceAndStoresNothing()
    {
        setDevice(QStringLiteral("Device"), QStringLiteral("Password"), QStringLiteral("24681357"));
        answers = { QStringLiteral("wrong") };
        window->btnQYXXClick();
        // The second refusal adds the advice on a new line of the same box, and no further prompt
        // follows: one click allows one typed attempt.
        QCOMPARE(shown, (QList<Shown> { box(kRefused), prompt(), box(kRefused + u'\n' + kAdvice) }));
        verifyNotRead();
        QCOMPARE(storedPsw(), QStringLiteral("<none>"));

        // The next click starts again with the stored password.
        shown.clear();
        window->btnQYXXClick();
        // The list of answers is used up by now, so the handler cancels this prompt and the query
        // stops there.
        QCOMPARE(shown, (QList<Shown> { box(kRefused), prompt() }));
    }

    void promptCancelledOrLeftEmptyEndsTheQuery_data()
    {
        QTest::addColumn<std::optional<QString>>("typed");
        // An empty optional makes the handler reject the prompt. The other row holds an empty
        // string, which is entered and confirmed. Both must end the query with nothing stored and
        // no second refusal.
        QTest::newRow("cancelled") << std::optional<QString>();
        QTest::newRow("confirmed empty") << std::optional<QString>(QString());
    }
    void promptCancelledOrLeftEmptyEndsTheQuery()
    {
        QFETCH(std::optional<QString>, typed);
        setDevice(QStringLiteral("Device"), QStringLiteral("Password"), QStringLiteral("24681357"));
        answers = { typed };
        window->btnQYXXClick();
        QCOMPARE(shown, (QList<Shown> { box(kRefused), prompt() }));
        verifyNotRead();
        QCOMPARE(storedPsw(), QStringLiteral("<none>"));
    }

    void onlyACodeStartingWith09d1cPrompts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("prompts");
        QTest::newRow("exactly") << QStringLiteral("09d1c") << true;
        QTest::newRow("prefix") << QStringLiteral("09d1cZZ") << true;
        // The code has to begin with 09d1c in lower case: here the sequence starts one character
        // late, and the rows below differ in case or stop one character short.
        QTest::newRow("later") << QStringLiteral("109d1c") << false;
        QTest::newRow("upper case") << QStringLiteral("09D1C2") << false;
        QTest::newRow("shorter") << QStringLiteral("09d1") << false;
    }
    void onlyACodeStartingWith09d1cPrompts()
    {
        QFETCH(QString, code);
        QFETCH(bool, prompts);
        setDevice(QStringLiteral("Device"), QStringLiteral("FaultCode"), code);
        setDevice(QStringLiteral("Device"), QStringLiteral("FaultMessage"), QStringLiteral("设备故障"));
        window->btnQYXXClick();
        // The box joins message and code, so the row "prefix" expects 设备故障(09d1cZZ).
        QList<Shown> expected { box(QStringLiteral("设备故障(") + code + u')') };
        // No answers are queued, so the prompt is cancelled and the display stays unread in these
        // rows too.
        if (prompts)
            expected.append(prompt());
        QCOMPARE(shown, expected);
        verifyNotRead();
    }

    void noDeviceShowsTheDeviceMessage()
    {
        setDevice(QStringLiteral("Device"), QStringLiteral("Present"), QStringLiteral("0"));
        window->btnQYXXClick();
        QCOMPARE(shown, QList<Shown> { box(QStringLiteral("未检测到税控设备(09d106)")) });
        verifyNotRead();
    }

    void emptyTaxNumberFillsLabelsOnly()
    {
        // The query itself succeeds, so no box appears and the labels are filled. Without a tax
        // number the steps for the QR image and the verification code must not run.
        setDevice(QStringLiteral("Enterprise"), QStringLiteral("nsrsbh"), QString());
        window->btnQYXXClick();
        QCOMPARE(shown, QList<Shown>());
        QCOMPARE(window->lblQYMC->text(), QStringLiteral("杭州青禾信息科技有限公司"));
        QCOMPARE(window->lblQYSH->text(), QString());
        QCOMPARE(window->lblJQBH->text(), QStringLiteral("661822017635"));
        for (QPushButton* button :
            { window->btnScEwm, window->btnDyEwm, window->btnScVerify, window->btnBinding })
            QVERIFY(!button->isEnabled());
        QVERIFY(window->imgEwm->pixmap().isNull());
        QCOMPARE(window->lblVerifyCode->text(), kNotRead);
    }

    void longNameMovesUpAbove72Bytes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("raise");
        // The limit counts GBK bytes, two for each Chinese character: 36 of them make 72 and stay
        // in place, and one more letter makes 73 and moves the label up by 6 pixels.
        const QString chinese36 = QStringLiteral("青").repeated(36);
        QTest::newRow("72 bytes") << chinese36 << 0;
        QTest::newRow("73 bytes") << chinese36 + u'A' << 6;
        QTest::newRow("short after long") << QStringLiteral("青禾") << 0;
    }
    void longNameMovesUpAbove72Bytes()
    {
        QFETCH(QString, name);
        QFETCH(int, raise);
        // A long name first, so that a short one must move the label back.
        setDevice(QStringLiteral("Enterprise"), QStringLiteral("nsrmc"), QStringLiteral("青").repeated(40));
        // Forty characters are 80 bytes, so this first query leaves the label raised.
        window->btnQYXXClick();
        setDevice(QStringLiteral("Enterprise"), QStringLiteral("nsrmc"), name);
        window->btnQYXXClick();
        // The query result holds the name in GBK, as it came from the control, while the label
        // shows it decoded.
        QCOMPARE(window->FQueryResult->nsrmc, to_gbk(name));
        QCOMPARE(window->lblQYMC->text(), name);
        QCOMPARE(window->lblQYMC->y(), window->lbl1->y() - raise);
    }

    // Branch offices have 42-character names: three lines of the font in use hold them whole; a
    // name past three lines ends in "…" and is whole in the tooltip.
    void realNamesAreShownWholeOrCutWithTheirTooltip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("whole");
        // Twenty pairs and two more characters make 42. That is 84 bytes in GBK, so this name also
        // takes the raised position.
        QTest::newRow("42 characters") << QStringLiteral("青禾").repeated(20) + QStringLiteral("分公") << true;
        QTest::newRow("short") << QStringLiteral("青禾") << true;
        QTest::newRow("past three lines") << QStringLiteral("青").repeated(80) << false;
    }
    void realNamesAreShownWholeOrCutWithTheirTooltip()
    {
        QFETCH(QString, name);
        QFETCH(bool, whole);
        setDevice(QStringLiteral("Enterprise"), QStringLiteral("nsrmc"), name);
        window->btnQYXXClick();
        QLabel* label = window->lblQYMC;
        // heightForWidth gives the height the wrapped text needs at the label's width. More than
        // the label's own height would mean that lines are cut off.
        QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
            qPrintable(QStringLiteral("%1 pixels of text in %2").arg(label->heightForWidth(label->width())).arg(label->height())));
        // The lines drawn end above the next caption.
        QVERIFY(label->y() + label->heightForWidth(label->width()) <= window->lbl2->y() + 1);
        if (whole) {
            QCOMPARE(label->text(), name);
            QVERIFY(label->toolTip().isEmpty());
        } else {
            QVERIFY(label->text().endsWith(QChar(0x2026)));
            QCOMPARE(label->toolTip(), name);
        }
    }

    void markupFromTheDeviceIsShownLiterally()
    {
        const QString name = QStringLiteral("<b>青禾</b><img src=x.png>&lt;");
        setDevice(QStringLiteral("Enterprise"), QStringLiteral("nsrmc"), name);
        window->btnQYXXClick();
        QCOMPARE(window->lblQYMC->text(), name);
        // Drawn as the bare characters are: no bold, no picture, no entity.
        const QImage drawn = window->lblQYMC->grab().toImage();
        // The first picture was taken with the format the window had set. Forcing plain text and
        // drawing again must change nothing, which shows that the text was not treated as rich
        // text before.
        window->lblQYMC->setTextFormat(Qt::PlainText);
        QCOMPARE(drawn, window->lblQYMC->grab().toImage());

        // A missing device brings up a message box, whose text also comes from the control. The
        // first click opened none, so exactly one format is expected.
        setDevice(QStringLiteral("Device"), QStringLiteral("Present"), QStringLiteral("0"));
        window->btnQYXXClick();
        QCOMPARE(boxFormats, QList<Qt::TextFormat>{Qt::PlainText});
    }

    void missingControlEndsSilentlyWithButtonsDisabled()
    {
        // A folder of its own: the loader would hand out the library already loaded from ours.
        QTemporaryDir withoutControl;
        // The override must be in force while the new window starts, because that is when it looks
        // for the control.
        set_program_folder_override(withoutControl.path());
        window.reset();
        startWindow();
        // Put back before the first check: a failing check leaves the function at once, and the
        // later cases need the usual folder.
        set_program_folder_override(folder.path());
        QVERIFY(!window->FDevqry->isAvailable());
        // A marker text: if the query cleared the display before noticing that the control is
        // missing, it would be gone.
        window->lblQYMC->setText(QStringLiteral("kept"));
        // Enabled by hand, so that finding them disabled afterwards can only be the work of the
        // click.
        for (QPushButton* button :
            { window->btnScEwm, window->btnDyEwm, window->btnScVerify, window->btnBinding })
            button->setEnabled(true);
        window->btnQYXXClick();
        QCOMPARE(shown, QList<Shown>());
        QCOMPARE(window->lblQYMC->text(), QStringLiteral("kept"));
        for (QPushButton* button :
            { window->btnScEwm, window->btnDyEwm, window->btnScVerify, window->btnBinding })
            QVERIFY(!button->isEnabled());
    }

    void unwritableSettingsEndSilently()
    {
        setDevice(QStringLiteral("Device"), QStringLiteral("Password"), QStringLiteral("24681357"));
        QVERIFY(QDir().mkpath(settings::path())); // a folder where the file should be
        answers = { QStringLiteral("24681357") };
        window->btnQYXXClick();
        // The typed password is the right one, yet the failure to store it ends the query before
        // the display is filled, and no box reports it.
        QCOMPARE(shown, (QList<Shown> { box(kRefused), prompt() }));
        verifyNotRead();
        // The folder has to go, because init removes the settings with QFile::remove, which does
        // not delete folders.
        QVERIFY(QDir().rmdir(settings::path()));
    }
};

QTEST_MAIN(EnterpriseQueryTest)
#include "enterprise_query_test.moc"
