// Registration from the main window: the verification code, the request and the three messages.
#include "common/gbk.h"
#include "common/program_folder.h"
#include "quillon/devquery/skpxxcx_messages.h"
#include "quillon/service/maker_libraries.h"
#include "quillon/service/tfmwxzcwh.h"
#include "quillon/service/verify_code.h"
#include "quillon/shell/tfmmain.h"
#include "tests/gui/service/message_recorder.h"
#include "tests/support/canned_http_server.h"
#include "tests/support/registration_stand_in.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace {

// Compared as a whole string, so a changed character or punctuation mark in the success message
// fails the tests that use it.
const QString kSuccess = QStringLiteral("青禾发票助手注册微信服务成功！");

} // namespace

// Drives a TFmMain that is never shown by calling its click handlers directly. Each test gets a
// fresh MessageRecorder from init, which answers the message boxes so that a click handler can
// return, and cleanup removes it again. Local HTTP servers play the service, and the tests check
// what was sent and which texts came back.
class RegistrationTest : public QObject {
    Q_OBJECT

private:
    // Sets only the service address and the two query results; both values are passed as raw
    // bytes, so a test chooses the encoding itself.
    std::unique_ptr<TFmMain> window(const QString& url, const QByteArray& nsrsbh, const QByteArray& skpbh)
    {
        auto w = std::make_unique<TFmMain>();
        w->FUrl = url;
        w->FQueryResult = std::make_unique<tskpxxcxresult>();
        w->FQueryResult->nsrsbh = nsrsbh;
        w->FQueryResult->skpbh = skpbh;
        return w;
    }

    // Member of the test object, so the folder outlives every window and is deleted only when the
    // run ends.
    QTemporaryDir home;
    // Held by pointer because the recorder installs its handler when built and clears it when
    // destroyed; replacing it gives each test empty lists.
    std::unique_ptr<MessageRecorder> messages;

private slots:
    void initTestCase()
    {
        // Set before the first window exists, so that whatever looks up these variables finds the
        // temporary folder and not the real home.
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        set_program_folder_override(qEnvironmentVariable("STAGE_DIR") + QStringLiteral("/quillon"));
        QString error;
        // A failure here makes Qt Test skip all test functions, so none of them runs without the
        // bound libraries.
        QVERIFY2(MakerLibraries::bind(&error), qPrintable(error));
    }
    void init() { messages = std::make_unique<MessageRecorder>(); }
    void cleanup()
    {
        // Done before the check below, because a failing QVERIFY returns at once and would leave
        // the handler installed.
        messages.reset();
        // An override cursor still set here means that a wait cursor was not restored on some path
        // through the test.
        QVERIFY(!QApplication::overrideCursor());
    }

    void showingTheCodeEnablesRegistration()
    {
        auto w = window(QString(), "\x39\x31\xD6\xD0\xCE\xC4", "\xBB\xFA\xC6\xF7");
        // Disabled by hand first, so the last check shows that the click is what enabled it.
        w->btnBinding->setEnabled(false);
        w->btnScVerifyClick();
        QCOMPARE(w->lblVerifyCode->text(), QString::fromLatin1(make_verify_code("\x39\x31\xD6\xD0\xCE\xC4", "\xBB\xFA\xC6\xF7")));
        // The label and MakeVerifyCode must agree with make_verify_code for the same bytes,
        // including those above 0x7F.
        QCOMPARE(w->MakeVerifyCode(), make_verify_code("\x39\x31\xD6\xD0\xCE\xC4", "\xBB\xFA\xC6\xF7"));
        QVERIFY(w->btnBinding->isEnabled());
    }

    void registersWithTheServiceStandIn()
    {
        RegistrationStandIn service;
        QVERIFY(service.port() != 0);
        const QByteArray nsrsbh = to_gbk(QStringLiteral("91350200中文测试"));
        auto w = window(service.url(), nsrsbh, "661234567890");
        w->btnBindingClick();
        // Comparing the whole list also proves that exactly one message box appeared.
        QCOMPARE(messages->texts, QStringList{kSuccess});
        QCOMPARE(messages->captions, QStringList{QStringLiteral("提示信息")});
        // Registering again sends the same request again.
        w->btnBindingClick();
        // The list now has two entries, so only the newest is compared.
        QCOMPARE(messages->texts.last(), kSuccess);
        // The service now knows the machine: its (empty) binding list is no longer refused.
        const QByteArray list = to_gbk(service.url()) + "/swiftbill/apply/querybindinglist";
        QCOMPARE(QByteArray(MakerLibraries::get().DownInfo(list.constData(), nsrsbh.constData(), "661234567890", "", "", "")),
                 QByteArray(""));
    }

    void sendsTheExactRequest()
    {
        CannedHttpServer server("200");
        // Starts as the arrow, so the comparison below fails if no override cursor was set during
        // the request.
        Qt::CursorShape shapeDuringCall = Qt::ArrowCursor;
        // Runs after the request is complete but before the answer goes out, while btnBindingClick
        // is still waiting; afterwards the cursor is already restored.
        server.onRequest = [&] {
            if (QApplication::overrideCursor())
                shapeDuringCall = QApplication::overrideCursor()->shape();
        };
        auto w = window(server.url(), "9135", "M-1");
        w->btnBindingClick();
        QCOMPARE(shapeDuringCall, Qt::WaitCursor);
        QCOMPARE(server.requests().size(), 1);
        const QByteArray request = server.requests().first();
        QVERIFY(request.startsWith("POST /swiftbill/apply/binding HTTP/1.1\r\n"));
        // The body starts 4 bytes after the blank line's position, past the \r\n\r\n itself, and
        // is parsed like a URL query.
        const QUrlQuery form(QString::fromUtf8(request.mid(request.indexOf("\r\n\r\n") + 4)));
        QCOMPARE(form.queryItemValue(QStringLiteral("nsrsbh")), QStringLiteral("9135"));
        QCOMPARE(form.queryItemValue(QStringLiteral("skpbh")), QStringLiteral("M-1"));
        QCOMPARE(form.queryItemValue(QStringLiteral("ext1")), QString());
        QCOMPARE(form.queryItemValue(QStringLiteral("ext2")), QString());
        QCOMPARE(form.queryItemValue(QStringLiteral("code")), QString::fromLatin1(make_verify_code("9135", "M-1")));
        QCOMPARE(messages->texts, QStringList{kSuccess});
    }

    // Each row gives the body, the HTTP status and the one message expected. The body counts only
    // with status 200, and then it is compared without trimming.
    void repliesAreComparedExactly_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString network = QStringLiteral("网络连接断开或其它异常，请检查网络！\r\n返回代码【");
        QTest::newRow("404") << QByteArray("404") << 200 << QStringLiteral("青禾发票助手注册微信服务失败！\r\n返回代码【404】");
        // The trailing blank makes this differ from 200, so it is no success, and the blank is
        // shown between the brackets as received.
        QTest::newRow("200 and a blank") << QByteArray("200 ") << 200 << network + QStringLiteral("200 】");
        QTest::newRow("200 and a line break") << QByteArray("200\r\n") << 200 << network + QStringLiteral("200\r\n】");
        QTest::newRow("empty") << QByteArray() << 200 << network + QStringLiteral("】");
        QTest::newRow("Chinese text") << QStringLiteral("系统维护").toUtf8() << 200 << network + QStringLiteral("系统维护】");
        // An HTTP error is a service failure, whatever its body says.
        QTest::newRow("HTTP 500") << QByteArray("200") << 500 << network + QStringLiteral("12】");
        // The same body as in the first row, but the HTTP status turns it into code 12 instead of
        // the failure message.
        QTest::newRow("HTTP 404") << QByteArray("404") << 404 << network + QStringLiteral("12】");
    }
    void repliesAreComparedExactly()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QString, message);
        CannedHttpServer server(reply, status);
        auto w = window(server.url(), "9135", "M-1");
        // Enabled by hand because this test does not show the code first; the last check proves
        // that a failed registration leaves the button usable.
        w->btnBinding->setEnabled(true);
        w->btnBindingClick();
        QCOMPARE(messages->texts, QStringList{message});
        QVERIFY(w->btnBinding->isEnabled());
    }

    void unreachableServiceShowsItsCode()
    {
        // Started only to obtain a port that really was in use; after stop nothing listens there
        // and the connection fails.
        RegistrationStandIn gone;
        const QString url = gone.url();
        gone.stop();
        auto w = window(url, "9135", "M-1");
        w->btnBindingClick();
        QCOMPARE(messages->texts, QStringList{QStringLiteral("网络连接断开或其它异常，请检查网络！\r\n返回代码【12】")});
    }

    void bindingDialogOpensOnceAndComesBack()
    {
        auto w = window(QStringLiteral("http://127.0.0.1:1"), "9135", "M-1");
        int opened = 0;
        bool restored = false;
        // Called by the recorder for a dialog that is not a message box, in place of a user; its
        // return value becomes the dialog's result.
        messages->onDialog = [&](QDialog& dialog) {
            ++opened;
            auto* binding = qobject_cast<TFmWXZCWH*>(&dialog);
            if (!binding)
                return int(QDialog::Rejected);
            // Stopped so that no timeout of this timer fires while the handler works on the
            // dialog.
            binding->tmr1->stop();
            binding->showMinimized();
            // Called while the outer OpenBindingDialog is still running. A second dialog would
            // enter this handler again and raise opened to 2.
            w->OpenBindingDialog();
            // The open dialog is restored instead of a second one being made.
            restored = !binding->isMinimized();
            return int(QDialog::Rejected);
        };
        w->OpenBindingDialog();
        QCOMPARE(opened, 1);
        QVERIFY(restored);
        // The dialog must be gone once the outer call returns, not merely hidden, or the window
        // would still find it as a child.
        QVERIFY(!w->findChild<TFmWXZCWH*>());
    }
};

// Creates the QApplication the widgets need. The moc file is included below because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(RegistrationTest)
#include "registration_test.moc"
