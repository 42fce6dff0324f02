// The card commands of the main window: messages, previews and the QR image file.
#include "quillon/cards/card_preview.h"
#include "quillon/cards/card_report.h"
#include "tests/gui/cards/card_window.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {
const QString kCaption = QStringLiteral("提示信息");
const QString kBmp = QStringLiteral("SQKP_EWM.BMP");
const QString kJpg = QStringLiteral("EWM_GZH.jpg");
const QString kQrFailed = QStringLiteral("生成企业名片二维码失败,操作停止！");
const QString kNoPictureObject = QStringLiteral("报表格式文件异常,请升级系统！");
const QString kNoPictureFile = QStringLiteral("加载二维码失败！");
const QString kStopped = QStringLiteral("报表格式文件不存在,操作停止！");

// More bytes than any QR symbol holds.
QByteArray too_long_tax_number()
{
    // In byte mode the largest QR symbol holds 2953 bytes, so 3000 is past the limit whatever the
    // other fields add.
    return QByteArray(3000, '9');
}

QImage shown_image(const QLabel& label)
{
    // A QImage compares by its pixels, so a case can keep the result from before a command and
    // compare it with the one after.
    return label.pixmap().toImage();
}

const CardObject& object(CardReport& report, const char* name)
{
    // The result is dereferenced unchecked, so the name must exist in the report.
    return *report.findObject(QString::fromLatin1(name));
}
} // namespace

// Qt Test runs each private slot as a case of its own. Each case builds a new CardWindow, so
// messages, counters and files start empty.
class CardPrintingTest : public QObject {
    Q_OBJECT
private slots:
    void generatingShowsTheImageAndEnablesPrinting();
    void generatingFailureDisablesPrintingAndKeepsTheImage();
    void enterpriseCardPrintsTwiceInARow();
    void qrFailureDuringPrintStopsAndDeletesAnOldImage();
    void enterpriseCardWithoutPictureObject();
    void accountCardPrints();
    void accountCardWithoutPicture();
    void unreadablePictureEndsTheCommandWithItsError();
};

void CardPrintingTest::generatingShowsTheImageAndEnablesPrinting()
{
    CardWindow w;
    // The blanks at both ends and the [%lf] marker are deliberate input: the memo checked below
    // keeps the blanks and has a CR LF where the marker stood.
    w.setEnterprise("91310000MA1K12345X", "661234567890", QStringLiteral(" 上海青禾[%lf]科技 "));
    w.window.btnScEwmClick();

    QVERIFY(w.messages.isEmpty());
    QVERIFY(QFile::exists(w.file(kBmp)));
    QVERIFY(w.window.btnDyEwm->isEnabled());
    QCOMPARE(shown_image(*w.window.imgEwm).size(), QSize(122, 122));
    QCOMPARE(object(*w.window.frxrprt_qykpxx, "M_title").text,
        QStringLiteral("请先关注官方微信公众号【青禾发票助手】\r\n\r\n并扫描下方二维码向商家提交开票申请"));
    QCOMPARE(object(*w.window.frxrprt_qykpxx, "M_memo").text, QStringLiteral(" 上海青禾\r\n科技 "));
    // Making the image loads nothing into the report yet.
    QVERIFY(object(*w.window.frxrprt_qykpxx, "P_kpewm").picture.isNull());
}

void CardPrintingTest::generatingFailureDisablesPrintingAndKeepsTheImage()
{
    CardWindow w;
    w.setEnterprise("91310000MA1K12345X", "661234567890", QStringLiteral("甲公司"));
    w.window.btnScEwmClick();
    // The first, successful run gives a real image to compare with and enables the print button,
    // so the checks below show what the failure itself changes.
    const QImage before = shown_image(*w.window.imgEwm);

    w.setEnterprise(too_long_tax_number(), "661234567890", QStringLiteral("乙公司"));
    w.window.btnScEwmClick();

    QCOMPARE(w.messages, QStringList { kQrFailed });
    QCOMPARE(w.captions, QStringList { kCaption });
    QVERIFY(!w.window.btnDyEwm->isEnabled());
    QCOMPARE(shown_image(*w.window.imgEwm), before);
    // The two company names differ so that this can tell: the memo still holds the first one, so a
    // failed run leaves the text alone too.
    QCOMPARE(object(*w.window.frxrprt_qykpxx, "M_memo").text, QStringLiteral("甲公司"));
}

void CardPrintingTest::enterpriseCardPrintsTwiceInARow()
{
    CardWindow w;
    w.setEnterprise("91310000MA1K12345X", "661234567890", QStringLiteral("甲公司"));
    int picturesLoaded = 0;
    int filesPresent = 0;
    // The handler runs while the preview is open, the one moment when the picture is loaded and
    // the file still exists; after the command both are gone. Each check adds 0 or 1, so after
    // round 2 both counters must be 2.
    w.onPreview = [&](CardPreview&) {
        // The lower-case p_kpewm must find the same object as P_kpewm below, so this lookup also
        // relies on names matching without regard to case.
        picturesLoaded += !object(*w.window.frxrprt_qykpxx, "p_kpewm").picture.isNull();
        filesPresent += QFile::exists(w.file(kBmp));
    };

    for (int round = 1; round <= 2; ++round) {
        // No btnScEwmClick comes first: the print command makes the image itself. Calling the
        // handler directly also works while the button is disabled, as CardWindow leaves it, so
        // the enabled button checked at the end is the command's doing.
        w.window.btnDyEwmClick();
        QCOMPARE(w.previews, round);
        QCOMPARE(picturesLoaded, round);
        QCOMPARE(filesPresent, round);
        QVERIFY(!QFile::exists(w.file(kBmp)));
        QVERIFY(object(*w.window.frxrprt_qykpxx, "P_kpewm").picture.isNull());
    }
    QVERIFY(w.messages.isEmpty());
    QVERIFY(w.window.btnDyEwm->isEnabled());
    // The main window keeps showing the image after the file is gone.
    QCOMPARE(shown_image(*w.window.imgEwm).size(), QSize(122, 122));
}

void CardPrintingTest::qrFailureDuringPrintStopsAndDeletesAnOldImage()
{
    CardWindow w;
    w.setEnterprise("91310000MA1K12345X", "661234567890", QStringLiteral("甲公司"));
    w.window.btnScEwmClick();
    QVERIFY(QFile::exists(w.file(kBmp)));
    const QImage before = shown_image(*w.window.imgEwm);

    w.setEnterprise(too_long_tax_number(), "661234567890", QStringLiteral("甲公司"));
    w.window.btnDyEwmClick();

    QCOMPARE(w.messages, QStringList { kQrFailed });
    QCOMPARE(w.previews, 0);
    // The file made by the first command is valid but belongs to the earlier data; it must not
    // survive a failed print.
    QVERIFY(!QFile::exists(w.file(kBmp)));
    QVERIFY(!w.window.btnDyEwm->isEnabled());
    QCOMPARE(shown_image(*w.window.imgEwm), before);
}

void CardPrintingTest::enterpriseCardWithoutPictureObject()
{
    CardWindow w;
    w.setEnterprise("91310000MA1K12345X", "661234567890", QStringLiteral("甲公司"));
    // An old report whose picture object is missing.
    auto report = std::make_unique<CardReport>();
    report->addText(QStringLiteral("M_title"), QRectF(3.5, 7, 183, 18), {}, 19);
    report->addText(QStringLiteral("M_memo"), QRectF(11, 32, 168, 16), {}, 16);
    // The name only begins like the expected one, so a lookup by prefix would wrongly succeed
    // here.
    report->addPicture(QStringLiteral("P_kpewm_old"), QRectF(34, 52, 120, 120));
    // The assignment destroys the report made by CreateCardReports, so no reference into the old
    // one may be kept across it.
    w.window.frxrprt_qykpxx = std::move(report);

    w.window.btnDyEwmClick();

    // The specific cause comes first, then the general stop message. The extra parentheses keep
    // the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(w.messages, (QStringList { kNoPictureObject, kStopped }));
    QCOMPARE(w.captions, (QStringList { kCaption, kCaption }));
    QCOMPARE(w.previews, 0);
    QVERIFY(!QFile::exists(w.file(kBmp)));
}

void CardPrintingTest::accountCardPrints()
{
    CardWindow w;
    w.deliverAccountPicture();
    // The upper-case marker must reach the title unchanged, unlike the lower-case one in the
    // enterprise memo.
    w.window.FGzh = QStringLiteral("小禾[%LF]");
    QStringList texts;
    bool pictureLoaded = false;
    w.onPreview = [&](CardPreview&) {
        // Each preview appends two texts, title then memo, so the second print's title is at index
        // 2.
        texts << object(*w.window.frx_GzhEwm, "M_title").text << object(*w.window.frx_GzhEwm, "M_memo").text;
        pictureLoaded = !object(*w.window.frx_GzhEwm, "P_kpewm").picture.isNull();
    };

    // Needs no enterprise data: the print button of the enterprise card stays disabled.
    w.window.btnGzhEwmClick();

    QVERIFY(w.messages.isEmpty());
    QCOMPARE(w.previews, 1);
    QVERIFY(pictureLoaded);
    QCOMPARE(texts,
        (QStringList { QStringLiteral("欢迎关注官方微信公众号【小禾[%LF]】"),
            QStringLiteral("青禾发票助手\u3000您开票的好帮手") }));
    QVERIFY(object(*w.window.frx_GzhEwm, "P_kpewm").picture.isNull());
    // The account picture is a delivered file, not one made for the print, so unlike the BMP it
    // stays.
    QVERIFY(QFile::exists(w.file(kJpg)));

    // The texts are set afresh at every print.
    w.window.FGzh = QStringLiteral("青禾发票助手");
    w.window.btnGzhEwmClick();
    QCOMPARE(w.previews, 2);
    QCOMPARE(texts.at(2), QStringLiteral("欢迎关注官方微信公众号【青禾发票助手】"));
}

void CardPrintingTest::accountCardWithoutPicture()
{
    CardWindow w;
    // Without deliverAccountPicture the program folder has no JPG, which leads to the message pair
    // and not to an exception.
    w.window.btnGzhEwmClick();

    QCOMPARE(w.messages, (QStringList { kNoPictureFile, kStopped }));
    QCOMPARE(w.captions, (QStringList { kCaption, kCaption }));
    QCOMPARE(w.previews, 0);
    QVERIFY(!QFile::exists(w.file(kJpg)));
}

void CardPrintingTest::unreadablePictureEndsTheCommandWithItsError()
{
    CardWindow w;
    // The file exists but does not decode: this is a different path from the missing file, ending
    // in CardPictureError with no message box.
    QFile broken(w.file(kJpg));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();

    QVERIFY_THROWS_EXCEPTION(CardPictureError, w.window.btnGzhEwmClick());
    QCOMPARE(w.previews, 0);
    QVERIFY(w.messages.isEmpty());

    // Through the button the error reaches the default error report with its text.
    w.window.btnGzhEwm->click();
    // The wording is left open; what counts is that one box with some text appears.
    QCOMPARE(w.messages.size(), 1);
    QVERIFY(!w.messages.constFirst().isEmpty());
    QCOMPARE(w.previews, 0);
    QVERIFY(QFile::exists(w.file(kJpg)));
}

// The macro creates the QApplication before the cases run, which the widgets need.
QTEST_MAIN(CardPrintingTest)
#include "card_printing_test.moc"
