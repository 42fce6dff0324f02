// The password prompt: layout in dialog units, typing, OK and Cancel.
#include "common/modal.h"
#include "quillon/devquery/masked_input_query.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

namespace {

// Turns dialog units into pixels for a font, the way Windows dialogs are measured: a horizontal
// unit is a quarter of the average letter width, a vertical one an eighth of the font height.
struct Units {
    int averageWidth;
    int height;
    explicit Units(const QFont& font)
    {
        const QFontMetrics metrics(font);
        // The average is taken over the 52 letters of both cases and cut to a whole pixel.
        averageWidth = metrics.horizontalAdvance(
                           QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"))
            / 52;
        height = metrics.height();
    }
    // Adding half the divisor rounds to the nearest pixel. With an average width of 7, 50 units
    // are 352 / 4 = 88; with a height of 15, 14 vertical units are 214 / 8 = 26.
    int x(int units) const { return (units * averageWidth + 2) / 4; }
    int y(int units) const { return (units * height + 4) / 8; }
};

QLineEdit* edit_of(QDialog& dialog)
{
    return dialog.findChild<QLineEdit*>(QStringLiteral("Edit"));
}

} // namespace

class MaskedInputQueryTest : public QObject {
    Q_OBJECT
private slots:
    // The handlers capture locals of their case by reference, so none may stay installed after the
    // case has returned.
    void cleanup() { modal::set_handler({}); }

    void layoutFollowsDialogUnits_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::newRow("short") << QStringLiteral("税控设备口令非默认口令，请输入：");
        // Four repeats force several lines, so the taller label must push the edit and the buttons
        // down and make the dialog higher.
        QTest::newRow("wrapping") << QStringLiteral("税控设备口令非默认口令，请输入：").repeated(4);
    }
    void layoutFollowsDialogUnits()
    {
        QFETCH(QString, prompt);
        // If the handler were not called, none of its checks would run and the case would pass
        // unnoticed. The flag is checked at the end for that reason.
        bool inspected = false;
        modal::set_handler([&](QDialog& dialog) {
            inspected = true;
            const Units u(dialog.font());
            auto* label = dialog.findChild<QLabel*>(QStringLiteral("Prompt"));
            auto* edit = edit_of(dialog);
            auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("OK"));
            auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("Cancel"));
            // The QTest macros leave a function with a plain return, which does not compile in a
            // handler that returns int. The inner lambda returns nothing, so a failed check ends
            // just the checks.
            [&] {
                QVERIFY(label && edit && ok && cancel);
                QCOMPARE(dialog.windowTitle(), QStringLiteral("请输入税控设备口令"));
                QCOMPARE(dialog.width(), u.x(180));
                QCOMPARE(label->text(), prompt);
                QVERIFY(label->wordWrap());
                QCOMPARE(label->pos(), QPoint(u.x(8), u.y(8)));
                // 164 units are what remains of the dialog's 180 after a margin of 8 on either
                // side.
                QVERIFY(label->width() <= u.x(164));
                QVERIFY(label->height() >= label->heightForWidth(label->width()));
                // QRect::bottom is the last row inside, so adding 1 gives the first row below. The
                // gap of 5 is in pixels, unlike the positions in dialog units. A label ending at
                // row 39 puts the edit at 45.
                QCOMPARE(edit->geometry(),
                    QRect(u.x(8), label->geometry().bottom() + 1 + 5, u.x(164), edit->height()));
                QCOMPARE(edit->maxLength(), 255);
                QCOMPARE(ok->text(), QStringLiteral("确定"));
                QCOMPARE(cancel->text(), QStringLiteral("取消"));
                QVERIFY(ok->isDefault());
                const int buttonTop = edit->geometry().bottom() + 1 + 15;
                // The two buttons are centred as a pair: 38 + 50 = 88, a gap of 4 units up to 92,
                // and 92 + 50 = 142 leaves 38 on the right.
                QCOMPARE(ok->geometry(), QRect(u.x(38), buttonTop, u.x(50), u.y(14)));
                QCOMPARE(cancel->geometry(), QRect(u.x(92), buttonTop, u.x(50), u.y(14)));
                QCOMPARE(dialog.height(), ok->geometry().bottom() + 1 + 13);
            }();
            return int(QDialog::Rejected);
        });
        QString value;
        MaskedInputQuery(QStringLiteral("请输入税控设备口令"), prompt, value, u'*');
        QVERIFY(inspected);
    }

    void longPromptWrapsAtItsWidth()
    {
        int lines = 0;
        modal::set_handler([&](QDialog& dialog) {
            const Units u(dialog.font());
            auto* label = dialog.findChild<QLabel*>(QStringLiteral("Prompt"));
            lines = label->height() / QFontMetrics(label->font()).lineSpacing();
            // A wrong width is reported as -1, which then fails the check for at least two lines.
            if (label->width() != u.x(164))
                lines = -1;
            return int(QDialog::Rejected);
        });
        QString value;
        MaskedInputQuery(
            QStringLiteral("t"), QStringLiteral("税控设备口令非默认口令，请输入：").repeated(4), value, u'*');
        QVERIFY(lines >= 2);
    }

    void typedTextIsMaskedAndReturnedOnEnter()
    {
        QString shown;
        QChar maskShown;
        modal::set_handler([&](QDialog& dialog) {
            // The handler stands in for the modal loop, so it shows the dialog itself before
            // sending keys.
            dialog.show();
            QLineEdit* edit = edit_of(dialog);
            QTest::keyClicks(edit, QStringLiteral("a&b<c"));
            shown = edit->displayText();
            // Asked with the edit as its widget, so that the answer is the mask character in force
            // for this edit and not a general default of the style.
            maskShown = QChar(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit));
            // Return has to reach the default button, OK. The dialog's result then tells
            // MaskedInputQuery that the text was accepted.
            QTest::keyClick(edit, Qt::Key_Return);
            return dialog.result();
        });
        QString value;
        QVERIFY(MaskedInputQuery(QStringLiteral("t"), QStringLiteral("p"), value, u'*'));
        QCOMPARE(value, QStringLiteral("a&b<c"));
        QCOMPARE(maskShown, QChar(u'*'));
        QVERIFY(!shown.contains(QStringLiteral("a&b")));
    }

    void startsWithTheValueAllSelected()
    {
        modal::set_handler([&](QDialog& dialog) {
            dialog.show();
            QLineEdit* edit = edit_of(dialog);
            [&] {
                QCOMPARE(edit->text(), QStringLiteral("old"));
                QCOMPARE(edit->selectedText(), QStringLiteral("old"));
            }();
            QTest::keyClicks(edit, QStringLiteral("new")); // replaces the selection
            dialog.findChild<QPushButton*>(QStringLiteral("OK"))->click();
            return dialog.result();
        });
        // The string is both the starting text and the result. Typing without clearing first gives
        // "new" and not "oldnew" only if the old text was selected.
        QString value = QStringLiteral("old");
        QVERIFY(MaskedInputQuery(QStringLiteral("t"), QStringLiteral("p"), value, u'*'));
        QCOMPARE(value, QStringLiteral("new"));
    }

    void cancelKeepsTheValue_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape key") << true;
        QTest::newRow("cancel button") << false;
    }
    void cancelKeepsTheValue()
    {
        QFETCH(bool, escape);
        modal::set_handler([&](QDialog& dialog) {
            dialog.show();
            QLineEdit* edit = edit_of(dialog);
            // Text is typed before leaving, so the case shows that a changed edit is dropped and
            // not merely that an untouched one stays the same.
            QTest::keyClicks(edit, QStringLiteral("typed"));
            if (escape)
                QTest::keyClick(edit, Qt::Key_Escape);
            else
                dialog.findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
            // Both ways out must leave a rejected result, for which the function returns false and
            // does not write to the string.
            return dialog.result();
        });
        QString value = QStringLiteral("kept");
        QVERIFY(!MaskedInputQuery(QStringLiteral("t"), QStringLiteral("p"), value, u'*'));
        QCOMPARE(value, QStringLiteral("kept"));
    }
};

QTEST_MAIN(MaskedInputQueryTest)
#include "masked_input_query_test.moc"
