// The binding dialog against the registration service stand-in, and the reply rules with
// replies that the service would never send.
#include "common/gbk.h"
#include "common/program_folder.h"
#include "quillon/service/maker_libraries.h"
#include "quillon/service/tfmwxzcwh.h"
#include "quillon/service/verify_code.h"
#include "tests/gui/service/message_recorder.h"
#include "tests/support/canned_http_server.h"
#include "tests/support/registration_stand_in.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Mixes digits with Chinese characters, whose bytes differ between GBK and UTF-8, so a missing
// conversion shows up in the comparisons.
const QString kTax = QStringLiteral("91350200中文测试");

// Entry points that reply with a fixed text (given in GBK, sent as UTF-8) and count the calls.
QByteArray g_reply;
// Makes the entry point return null, which the dialog has to take as an error in the call.
bool g_raise = false;
// Counts list and unbinding calls together, failed ones included.
int g_calls = 0;
// The last argument of the latest call, which is the row identifier when unbinding. init() does
// not clear it, so it means something only after a call in the same test.
QByteArray g_lastValue;

// Stands in for both DownInfo and UnBinging, which share this signature, so a test that unbinds
// must change g_reply from a list to a return code between the two calls.
const char* fake_entry(const char*, const char*, const char*, const char*, const char*, const char* value)
{
    ++g_calls;
    g_lastValue = value;
    // Static because the caller gets a bare pointer into it; the text stays valid until the next
    // call replaces it.
    static QByteArray utf8;
    utf8 = from_gbk(g_reply).toUtf8();
    return g_raise ? nullptr : utf8.constData();
}

// Builds one record of six fields joined by a two-byte separator. The identifier comes first and
// the phone fifth, although the grid shows the phone in column 3. The closing ^^ is left to the
// caller, since a record counts only when it is terminated.
QByteArray record(const char* id, const char* tax, const char* phone)
{
    return QByteArray(id) + "\xA1\xFA" + tax + "\xA1\xFA" + "M1" + "\xA1\xFA" + "K" + "\xA1\xFA" + phone + "\xA1\xFA"
           + "open";
}

} // namespace

class BindingDialogTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TFmWXZCWH> openDialog(const QString& skpbh, const QString& url = {})
    {
        auto dialog = std::make_unique<TFmWXZCWH>(MakerLibraries::get(), url.isEmpty() ? service->url() : url,
                                                  to_gbk(kTax), to_gbk(skpbh));
        dialog->show();
        return dialog;
    }
    // The dialog is returned unshown, and its URL is never contacted because fake_entry() ignores
    // that argument.
    std::unique_ptr<TFmWXZCWH> fakeDialog()
    {
        MakerLibraries fake;
        fake.DownInfo = &fake_entry;
        fake.UnBinging = &fake_entry;
        return std::make_unique<TFmWXZCWH>(fake, QStringLiteral("http://unused"), "T", "M");
    }
    void registerMachine(const QString& skpbh)
    {
        const QByteArray url = to_gbk(service->url()) + "/swiftbill/apply/binding";
        const QByteArray code = make_verify_code(to_gbk(kTax), to_gbk(skpbh));
        QCOMPARE(QByteArray(MakerLibraries::get().DownInfo(url.constData(), to_gbk(kTax).constData(),
                                                           to_gbk(skpbh).constData(), "", "", code.constData())),
                 QByteArray("200"));
    }
    // Focus on the row (list numbering, heading row 0).
    static void focusRow(TFmWXZCWH& dialog, int row) { dialog.SG->setCurrentCell(row - 1, 0); }

    // Shared by all tests of the run, which is why each test registers a machine number of its
    // own: bindings left by one must not appear in the list of another.
    std::unique_ptr<RegistrationStandIn> service;
    std::unique_ptr<MessageRecorder> messages;
    QTemporaryDir home;

private slots:
    void initTestCase()
    {
        // Set before the libraries are bound, so that settings looked up through these variables
        // come from the temporary folder and not from the user's home.
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        // STAGE_DIR has to be set by whoever starts the test; unset, it reads as empty and the
        // folder becomes /quillon.
        set_program_folder_override(qEnvironmentVariable("STAGE_DIR") + QStringLiteral("/quillon"));
        QString error;
        QVERIFY2(MakerLibraries::bind(&error), qPrintable(error));
        service = std::make_unique<RegistrationStandIn>();
        // A failure in initTestCase() makes Qt Test skip the remaining tests, so none runs without
        // a service.
        QVERIFY(service->port() != 0);
    }
    void init()
    {
        messages = std::make_unique<MessageRecorder>();
        g_reply.clear();
        g_raise = false;
        g_calls = 0;
    }
    void cleanup()
    {
        messages.reset();
        // Checked after each test, so a path that sets a busy cursor and leaves early, on an error
        // for instance, is caught too. Qt returns null once no override is left.
        QVERIFY2(!QApplication::overrideCursor(), "the normal cursor is back");
    }

    void layout()
    {
        auto dialog = fakeDialog();
        // The timer runs from construction on, before the dialog has been shown.
        QVERIFY(dialog->tmr1->isActive());
        QCOMPARE(dialog->tmr1->interval(), 500);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("绑定信息维护"));
        QCOMPARE(dialog->size(), QSize(574, 384));
        QCOMPARE(dialog->lbl1->text(), QStringLiteral("当前开票机绑定的注册信息如下："));
        QCOMPARE(dialog->lbl1->pos(), QPoint(13, 16));
        QCOMPARE(dialog->SG->geometry(), QRect(8, 40, 561, 289));
        QCOMPARE(dialog->SG->verticalHeader()->width(), 10);
        const QList<int> widths = {133, 117, 121, 106};
        for (int col = 0; col < 4; ++col)
            QCOMPARE(dialog->SG->columnWidth(col), widths[col]);
        QCOMPARE(dialog->SG->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(dialog->SG->selectionMode(), QAbstractItemView::ExtendedSelection);
        // A screen reader names the list and tells what it lists.
        QCOMPARE(QAccessible::queryAccessibleInterface(dialog->SG)->text(QAccessible::Name), QStringLiteral("绑定信息列表"));
        QCOMPARE(dialog->lbl1->buddy(), dialog->SG);
        QCOMPARE(dialog->btnRefresh->text(), QStringLiteral("刷新"));
        QCOMPARE(dialog->btnRefresh->geometry(), QRect(288, 344, 75, 25));
        QCOMPARE(dialog->btnUnBinding->text(), QStringLiteral("解绑"));
        QCOMPARE(dialog->btnUnBinding->geometry(), QRect(376, 344, 75, 25));
        QCOMPARE(dialog->btnClose->text(), QStringLiteral("关闭"));
        QCOMPARE(dialog->btnClose->geometry(), QRect(464, 344, 75, 25));
        QCOMPARE(dialog->mniN1->text(), QStringLiteral("解绑"));
        QCOMPARE(dialog->RowCount(), 1);
        // Called by hand because this dialog is not shown; it fills in the headings.
        dialog->FormShow();
        const QStringList headings = {QStringLiteral("企业税号"), QStringLiteral("机器编号"), QStringLiteral("手机号"),
                                      QStringLiteral("开票点代码")};
        // Cell() counts columns from 1 and has the headings in row 0, whereas the grid widget
        // itself counts from 0.
        for (int col = 1; col <= 4; ++col)
            QCOMPARE(dialog->Cell(col, 0), headings[col - 1]);
    }

    void tabLeavesTheGridForTheThreeButtons()
    {
        auto dialog = fakeDialog();
        // Set before showing, because the timer may load the list while the test waits for the
        // window to become active.
        g_reply = record("1", "T", "111") + "^^" + record("2", "T", "222") + "^^";
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        dialog->SG->setFocus();
        QCOMPARE(QApplication::focusWidget(), dialog->SG);
        for (QWidget* next : { static_cast<QWidget*>(dialog->btnRefresh),
                 static_cast<QWidget*>(dialog->btnUnBinding), static_cast<QWidget*>(dialog->btnClose) }) {
            // The key goes to whatever has the focus, so one Tab must leave the grid altogether
            // instead of moving on to the next cell.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        QTest::keyClick(dialog->btnClose, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), dialog->btnUnBinding);
        // Enter presses the focused button.
        dialog->btnClose->setFocus();
        QTest::keyClick(dialog->btnClose, Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
    }

    // The keyboard has a current row as soon as the list is there; a later refresh keeps the
    // row that the user moved to.
    void theFirstRecordIsCurrentOnceListed()
    {
        auto dialog = fakeDialog();
        g_reply = record("1", "T", "111") + "^^" + record("2", "T", "222") + "^^";
        dialog->btnRefreshClick();
        QCOMPARE(dialog->SG->currentRow(), 0);
        QVERIFY(dialog->SG->selectionModel()->isRowSelected(0, {}));
        // List row 2 is grid row 1, which is the value expected after the second refresh.
        focusRow(*dialog, 2);
        dialog->btnRefreshClick();
        QCOMPARE(dialog->SG->currentRow(), 1);
    }

    void columnsFitTheirTextsInTheFontUsed()
    {
        auto dialog = fakeDialog();
        QFont wide = dialog->SG->font();
        // Large letters and an 18-character tax number put the widths to the test: the four fixed
        // widths are minimums, and a column grows beyond its own when the text needs more.
        wide.setPixelSize(22);
        dialog->SG->setFont(wide);
        g_reply = record("1", "91330106MA2CFX8Q4K", "13800138000") + "^^";
        dialog->btnRefreshClick();
        const QList<int> narrowest = { 133, 117, 121, 106 };
        for (int col = 0; col < 4; ++col) {
            QVERIFY(dialog->SG->columnWidth(col) >= narrowest[col]);
            // The table class makes sizeHintForColumn() protected while its base has it public;
            // the cast gives access, and the virtual call still reaches the table's version.
            QVERIFY2(dialog->SG->columnWidth(col)
                    >= static_cast<QAbstractItemView*>(dialog->SG)->sizeHintForColumn(col),
                qPrintable(QStringLiteral("column %1 clips its text").arg(col)));
        }
    }

    void loadsTheListHalfASecondAfterShowing()
    {
        registerMachine(QStringLiteral("LOAD"));
        const QByteArray id1 = service->addBinding(kTax, QStringLiteral("LOAD"), QStringLiteral("13800000001"),
                                                   QStringLiteral("KP01"), QStringLiteral("oA"));
        service->addBinding(kTax, QStringLiteral("LOAD"), QStringLiteral("13800000002"));
        const QByteArray id3 = service->addBinding(kTax, QStringLiteral("LOAD"), QStringLiteral("13800000003"));
        auto dialog = openDialog(QStringLiteral("LOAD"));
        // Only the heading is there right after showing, as the load waits for the timer.
        QCOMPARE(dialog->RowCount(), 1);
        // Three bindings and the heading make 4. The long limit covers the half second and a real
        // HTTP exchange.
        QTRY_COMPARE_WITH_TIMEOUT(dialog->RowCount(), 4, 30000);
        QCOMPARE(dialog->Cell(1, 1), kTax);
        QCOMPARE(dialog->Cell(2, 1), QStringLiteral("LOAD"));
        QCOMPARE(dialog->Cell(3, 1), QStringLiteral("13800000001"));
        QCOMPARE(dialog->Cell(4, 1), QStringLiteral("KP01"));
        QCOMPARE(dialog->RowIdentifier(1), id1);
        QCOMPARE(dialog->RowExtra(1), QByteArray("oA"));
        QCOMPARE(dialog->RowIdentifier(3), id3);
        // The timer fires once; the list is not polled.
        QVERIFY(!dialog->tmr1->isActive());
        QVERIFY(messages->texts.isEmpty());
    }

    void unbindingTheMiddleRowThenTheRowThatMovedUp()
    {
        registerMachine(QStringLiteral("MIDDLE"));
        const QByteArray id1 = service->addBinding(kTax, QStringLiteral("MIDDLE"), QStringLiteral("13800000001"));
        service->addBinding(kTax, QStringLiteral("MIDDLE"), QStringLiteral("13800000002"));
        service->addBinding(kTax, QStringLiteral("MIDDLE"), QStringLiteral("13800000003"));
        auto dialog = openDialog(QStringLiteral("MIDDLE"));
        dialog->btnRefreshClick();
        QCOMPARE(dialog->RowCount(), 4);

        // Row 2 holds the number ending in 2. Once it is unbound, the one ending in 3 moves up
        // into row 2 and the count drops from 4 to 3.
        focusRow(*dialog, 2);
        dialog->btnUnBindingClick();
        QCOMPARE(messages->texts, QStringList{QStringLiteral("【13800000002】解绑微信服务成功！")});
        QCOMPARE(messages->captions, QStringList{QStringLiteral("提示信息")});
        QCOMPARE(dialog->RowCount(), 3);
        QCOMPARE(dialog->Cell(3, 2), QStringLiteral("13800000003"));

        // The same row number must now unbind the other record, which works only if the hidden
        // identifier moved up with the visible cells.
        focusRow(*dialog, 2);
        dialog->btnUnBindingClick();
        QCOMPARE(messages->texts.last(), QStringLiteral("【13800000003】解绑微信服务成功！"));
        QCOMPARE(service->bindingCount(kTax, QStringLiteral("MIDDLE")), 1);
        // Reloading shows what the service still holds, independently of how the grid was edited.
        dialog->btnRefreshClick();
        QCOMPARE(dialog->RowIdentifier(1), id1);
    }

    void unbindingTheOnlyRowLeavesAnEmptyRow()
    {
        registerMachine(QStringLiteral("ONLY"));
        service->addBinding(kTax, QStringLiteral("ONLY"), QStringLiteral("13800000009"));
        auto dialog = openDialog(QStringLiteral("ONLY"));
        dialog->btnRefreshClick();
        focusRow(*dialog, 1);
        // Goes through the menu item, which has to do the same as the button.
        dialog->mniN1->trigger();
        QCOMPARE(messages->texts, QStringList{QStringLiteral("【13800000009】解绑微信服务成功！")});
        // The last row is cleared rather than removed, so the count stays at 2 with a blank row
        // under the heading.
        QCOMPARE(dialog->RowCount(), 2);
        QCOMPARE(dialog->Cell(1, 1), QString());
        QCOMPARE(dialog->Cell(3, 1), QString());
        QCOMPARE(dialog->RowIdentifier(1), QByteArray());

        // The blank row has nothing to unbind, so no second message appears.
        dialog->btnUnBindingClick();
        QCOMPARE(messages->texts.size(), 1);
    }

    void rowWithoutPhoneCannotBeUnbound()
    {
        registerMachine(QStringLiteral("NOPHONE"));
        service->addBinding(kTax, QStringLiteral("NOPHONE"), QString());
        auto dialog = openDialog(QStringLiteral("NOPHONE"));
        dialog->btnRefreshClick();
        QCOMPARE(dialog->RowCount(), 2);
        // The identifier is present, so it is the missing phone alone that stops the unbinding,
        // without a message and without a change at the service.
        QVERIFY(!dialog->RowIdentifier(1).isEmpty());
        focusRow(*dialog, 1);
        dialog->btnUnBindingClick();
        QVERIFY(messages->texts.isEmpty());
        QCOMPARE(service->bindingCount(kTax, QStringLiteral("NOPHONE")), 1);
    }

    void focusedRowOfASelectionIsTheOneUnbound()
    {
        registerMachine(QStringLiteral("SELECT"));
        service->addBinding(kTax, QStringLiteral("SELECT"), QStringLiteral("13800000001"));
        service->addBinding(kTax, QStringLiteral("SELECT"), QStringLiteral("13800000002"));
        service->addBinding(kTax, QStringLiteral("SELECT"), QStringLiteral("13800000003"));
        auto dialog = openDialog(QStringLiteral("SELECT"));
        dialog->btnRefreshClick();
        dialog->SG->selectAll();
        // NoUpdate moves the current cell to the first row and leaves all three rows selected; an
        // ordinary move would reduce the selection to one row and prove nothing.
        dialog->SG->selectionModel()->setCurrentIndex(dialog->SG->model()->index(0, 0), QItemSelectionModel::NoUpdate);
        QCOMPARE(dialog->SG->selectionModel()->selectedRows().size(), 3);
        dialog->btnUnBindingClick();
        QCOMPARE(messages->texts, QStringList{QStringLiteral("【13800000001】解绑微信服务成功！")});
        QCOMPARE(dialog->RowCount(), 3);
        QCOMPARE(dialog->Cell(3, 1), QStringLiteral("13800000002"));
        QCOMPARE(dialog->Cell(3, 2), QStringLiteral("13800000003"));
    }

    void refusedUnbindingKeepsTheRow()
    {
        registerMachine(QStringLiteral("GONE"));
        const QByteArray id = service->addBinding(kTax, QStringLiteral("GONE"), QStringLiteral("13800000007"));
        auto dialog = openDialog(QStringLiteral("GONE"));
        dialog->btnRefreshClick();
        // Unbound elsewhere in the meantime.
        const QByteArray url = to_gbk(service->url()) + "/swiftbill/apply/unbinding";
        // Removes the binding behind the dialog's back, so its own attempt gets 404. The row then
        // stays, because only a confirmed unbinding may change the grid.
        QCOMPARE(QByteArray(MakerLibraries::get().UnBinging(url.constData(), to_gbk(kTax).constData(), "GONE", "", "",
                                                            id.constData())),
                 QByteArray("200"));
        focusRow(*dialog, 1);
        dialog->btnUnBindingClick();
        QCOMPARE(messages->texts, QStringList{QStringLiteral("【13800000007】解绑微信服务失败！\r\n返回代码【404】")});
        QCOMPARE(dialog->RowCount(), 2);
        QCOMPARE(dialog->RowIdentifier(1), id);
    }

    void unregisteredMachineIsRefused()
    {
        auto dialog = openDialog(QStringLiteral("NEVER-REGISTERED"));
        dialog->btnRefreshClick();
        QCOMPARE(messages->texts, QStringList{QStringLiteral("查询当前开票机绑定的注册信息失败！\r\n返回代码【404】")});
        QCOMPARE(dialog->RowCount(), 1);
    }

    void serviceErrorKeepsTheList()
    {
        // The body is sent in UTF-8, as the libraries expect it from the service.
        CannedHttpServer server(from_gbk(record("1", "T", "111") + "^^" + record("2", "T", "222") + "^^").toUtf8());
        auto dialog = openDialog(QStringLiteral("ANY"), server.url());
        dialog->btnRefreshClick();
        QCOMPARE(dialog->RowCount(), 3);
        server.setReply("Internal Server Error", 500);
        dialog->btnRefreshClick();
        // The HTTP status 500 does not reach the user; the library turns it into its own code 12.
        // The rows of the earlier load stay.
        QCOMPARE(messages->texts, QStringList{QStringLiteral("网络连接断开或其它异常，请检查网络！\r\n返回代码【12】")});
        QCOMPARE(dialog->RowCount(), 3);
        QCOMPARE(dialog->Cell(3, 2), QStringLiteral("222"));
    }

    void restoringNeitherReloadsNorMoves()
    {
        MakerLibraries fake;
        fake.DownInfo = &fake_entry;
        fake.UnBinging = &fake_entry;
        g_reply = record("1", "T", "111") + "^^";
        TFmWXZCWH dialog(fake, QStringLiteral("http://unused"), "T", "M");
        dialog.show();
        // The single automatic load has to be over before the reply changes, or the new records
        // could arrive legitimately.
        QTRY_COMPARE_WITH_TIMEOUT(g_calls, 1, 5000);
        const QPoint place = dialog.pos() + QPoint(40, 30);
        dialog.move(place);
        // Two other records: a reload would show in the call count, in RowCount() and in the
        // phone.
        g_reply = record("9", "T", "999") + "^^" + record("8", "T", "888") + "^^";
        dialog.showMinimized();
        dialog.showNormal();
        dialog.hide(); // what a window manager's restore looks like offscreen
        dialog.show();
        // Longer than two timer intervals of 500 ms, so a timer restarted by showing again would
        // have fired by now.
        QTest::qWait(1200);
        QCOMPARE(g_calls, 1);
        QCOMPARE(dialog.pos(), place);
        QCOMPARE(dialog.RowCount(), 2);
        QCOMPARE(dialog.Cell(3, 1), QStringLiteral("111"));
    }

    void unreachableServiceIsANetworkFailure()
    {
        RegistrationStandIn gone;
        // The URL is taken while the server still runs; stopping it leaves an address where nobody
        // answers.
        const QString url = gone.url();
        gone.stop();
        auto dialog = openDialog(QStringLiteral("ANY"), url);
        dialog->btnRefreshClick();
        QCOMPARE(messages->texts, QStringList{QStringLiteral("网络连接断开或其它异常，请检查网络！\r\n返回代码【12】")});
    }

    void replyRules_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("phones");
        const QByteArray a = record("1", "T", "111"), b = record("2", "T", "222"), c = record("3", "T", "333");
        QTest::newRow("three records") << a + "^^" + b + "^^" + c + "^^" << 4 << QStringList{"111", "222", "333"};
        // A record counts only with its closing ^^, so the second one is dropped and the heading
        // plus one row remain.
        QTest::newRow("last record without closing separator") << a + "^^" + b << 2 << QStringList{"111"};
        QTest::newRow("empty reply") << QByteArray() << 1 << QStringList{};
        // A record with fewer than six fields still takes up a row but writes no cells: row 1
        // stays blank, 222 lands in row 2, and the count is 3. The digits 555 are a separate
        // literal because they would otherwise be read as part of the hex escape before them.
        QTest::newRow("five fields are not written")
            << QByteArray("9\xA1\xFAT\xA1\xFAM\xA1\xFAK\xA1\xFA") + "555^^" + b + "^^" << 3 << QStringList{"", "222"};
        // Fields after the sixth are ignored. The literal is split before extra because e is a hex
        // digit and would extend the escape.
        QTest::newRow("more than six fields") << a + "\xA1\xFA" "extra^^" << 2 << QStringList{"111"};
        // For the list call 200 is no success code but text without a ^^, hence a list with no
        // records.
        QTest::newRow("200 is a list here") << QByteArray("200") << 1 << QStringList{};
    }
    void replyRules()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, rows);
        QFETCH(QStringList, phones);
        auto dialog = fakeDialog();
        g_reply = reply;
        dialog->btnRefreshClick();
        QCOMPARE(g_calls, 1);
        QCOMPARE(dialog->RowCount(), rows);
        for (int row = 1; row <= phones.size(); ++row)
            QCOMPARE(dialog->Cell(3, row), phones[row - 1]);
        QVERIFY(messages->texts.isEmpty());
        // A refresh by hand also stops the timer, so the list is not loaded a second time.
        QVERIFY(!dialog->tmr1->isActive());
    }

    void failureRepliesLeaveTheGridAlone_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        // 404 has a message of its own, while 12 and 14 share the network message and differ in
        // the code it quotes.
        QTest::newRow("404") << QByteArray("404") << QStringLiteral("查询当前开票机绑定的注册信息失败！\r\n返回代码【404】");
        QTest::newRow("12") << QByteArray("12") << QStringLiteral("网络连接断开或其它异常，请检查网络！\r\n返回代码【12】");
        QTest::newRow("14") << QByteArray("14") << QStringLiteral("网络连接断开或其它异常，请检查网络！\r\n返回代码【14】");
    }
    void failureRepliesLeaveTheGridAlone()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        auto dialog = fakeDialog();
        g_reply = record("1", "T", "111") + "^^" + record("2", "T", "222") + "^^";
        dialog->btnRefreshClick();
        g_reply = reply;
        dialog->btnRefreshClick();
        QCOMPARE(messages->texts, QStringList{message});
        QCOMPARE(dialog->RowCount(), 3);
        QCOMPARE(dialog->Cell(3, 2), QStringLiteral("222"));
    }

    void shortRecordKeepsWhatAnEarlierRefreshWrote()
    {
        auto dialog = fakeDialog();
        g_reply = record("1", "T", "111") + "^^" + record("2", "T", "222") + "^^";
        dialog->btnRefreshClick();
        // The one-field record takes row 1 but writes nothing, so the old phone and identifier
        // remain there together, while row 2 is overwritten with 333.
        g_reply = QByteArray("short^^") + record("3", "T", "333") + "^^";
        dialog->btnRefreshClick();
        QCOMPARE(dialog->Cell(3, 1), QStringLiteral("111"));
        QCOMPARE(dialog->RowIdentifier(1), QByteArray("1"));
        QCOMPARE(dialog->Cell(3, 2), QStringLiteral("333"));
    }

    void errorInTheCallReadsAsAnEmptyList()
    {
        auto dialog = fakeDialog();
        g_reply = record("1", "T", "111") + "^^";
        dialog->btnRefreshClick();
        g_raise = true;
        dialog->btnRefreshClick();
        // A null result empties the list without a message, unlike a failure code, which reports
        // and keeps the rows.
        QCOMPARE(dialog->RowCount(), 1);
        QVERIFY(messages->texts.isEmpty());
        // Unbinding that raises an error: an empty return code.
        g_raise = false;
        // The failed call emptied the grid, so the record has to be loaded again before there is a
        // row to unbind.
        dialog->btnRefreshClick();
        focusRow(*dialog, 1);
        g_raise = true;
        dialog->btnUnBindingClick();
        QCOMPARE(messages->texts, QStringList{QStringLiteral("网络连接断开或其它异常，请检查网络！\r\n返回代码【】")});
        // Here a null result does bring a message, with nothing between the code brackets, and the
        // row is kept.
        QCOMPARE(dialog->RowCount(), 2);
    }

    void unbindingSendsTheRowIdentifier()
    {
        auto dialog = fakeDialog();
        g_reply = record("ID-7", "T", "777") + "^^";
        dialog->btnRefreshClick();
        focusRow(*dialog, 1);
        // From here on the reply is the return code of the unbinding; 500 ends in the network
        // message.
        g_reply = "500";
        dialog->btnUnBindingClick();
        QCOMPARE(g_lastValue, QByteArray("ID-7"));
        QCOMPARE(messages->texts, QStringList{QStringLiteral("网络连接断开或其它异常，请检查网络！\r\n返回代码【500】")});
    }

    void deleteRowIgnoresTheHeadingAndRowsBeyond()
    {
        auto dialog = fakeDialog();
        g_reply = record("1", "T", "111") + "^^" + record("2", "T", "222") + "^^";
        dialog->btnRefreshClick();
        dialog->DeleteRow(0);
        // With two records the valid rows are 1 and 2, so 0 is the heading and 3 lies just past
        // the end; both calls change nothing.
        dialog->DeleteRow(3);
        QCOMPARE(dialog->RowCount(), 3);
        // Row 2 is the last one, so it is blanked in place and the count stays at 3. Its hidden
        // extra field has to be cleared along with the visible cells.
        dialog->DeleteRow(2);
        QCOMPARE(dialog->RowCount(), 3);
        QCOMPARE(dialog->Cell(3, 2), QString());
        QCOMPARE(dialog->RowExtra(2), QByteArray());
    }
};

QTEST_MAIN(BindingDialogTest)
#include "binding_dialog_test.moc"
