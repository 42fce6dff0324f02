// Each card exported from its preview: page size, the QR symbol read back from a 300 dpi rendering of
// the PDF, and where the objects land on the paper.
#include "common/modal.h"
#include "common/qt_translation.h"
#include "quillon/cards/card_page_setup.h"
#include "quillon/cards/card_preview.h"
#include "quillon/cards/card_report.h"
#include "tests/gui/cards/card_window.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolBar>

namespace {
// Drives both QR cards from the window's button to files on disk and measures the pixels.
// exportCard() sets a preview callback, clicks the card's button and saves a PDF and a PNG under
// one base name; pdftoppm then turns the PDF into a grey image and zbarimg reads its symbol. The
// layout tests take frames in millimetres from the report, convert them with pixels() and compare
// them with the ink found there. The preview tests answer dialogs through callbacks, which must be
// set before the click because the click runs them. Output shares one temporary folder, so base
// names must differ between tests.
constexpr int kDpi = 300;
// 300 / 25.4 is about 11.81 dots per mm, so the 210 mm width of A4 comes to 2480 pixels.
constexpr double kDotsPerMm = kDpi / 25.4;

// Returns what the program printed. A program that cannot start, crashes or needs more than two
// minutes yields a marker text instead, so that a comparison fails with the tool's name in it
// rather than with an empty string. The exit code is not looked at.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return "<" + program.toUtf8() + " failed>";
    return process.readAllStandardOutput();
}

// pdftoppm adds ".png" to the output name it is given, and render_pdf() gives it the PDF's own
// path. So "sharp.pdf" becomes "sharp.pdf.png" and never overwrites the "sharp.png" that the
// preview saved.
QString rendered(const QString& pdf)
{
    return pdf + QStringLiteral(".png");
}

// The page of a PDF as poppler renders it at 300 dpi, kept beside it (rendered()).
QImage render_pdf(const QString& pdf)
{
    // With -singlefile only one page is written and no page number is added to the name, which
    // rendered() relies on.
    run(QStringLiteral("pdftoppm"),
        { QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-png"), QStringLiteral("-singlefile"),
            pdf, pdf });
    // One byte per pixel lets the helpers below index a scan line directly by x. If the tool wrote
    // nothing, the image is null and its size fails is_a4().
    return QImage(rendered(pdf)).convertToFormat(QImage::Format_Grayscale8);
}

// 210 x 297 mm at 300 dpi; poppler rounds the height up.
bool is_a4(const QSize& size)
{
    return size.width() == 2480 && (size.height() == 3508 || size.height() == 3509);
}

// With --raw the symbol's text comes without its type in front. Only the one line end that zbarimg
// adds is removed, so a second symbol in the picture would leave a line break in the text and fail
// the comparison.
QByteArray decode_qr(const QString& picture)
{
    QByteArray text
        = run(QStringLiteral("zbarimg"), { QStringLiteral("--raw"), QStringLiteral("-q"), picture });
    if (text.endsWith('\n'))
        text.chop(1);
    return text;
}

// Corner and size are scaled separately because a QRectF has no multiplication; toRect() then
// rounds to whole pixels. A 120 mm side is 1417.3 dots and becomes about 1417 pixels.
QRect pixels(const QRectF& mm)
{
    return QRectF(mm.topLeft() * kDotsPerMm, mm.size() * kDotsPerMm).toRect();
}

// Bounding box of the dark pixels inside the area.
QRect dark_box(const QImage& page, const QRect& area)
{
    // Starts null; uniting a null rectangle with a pixel gives that pixel, so the result stays
    // empty when the area holds no ink. Clipping to the page keeps the scan line access in range
    // for frames that reach over the edge.
    QRect box;
    const QRect clipped = area.intersected(page.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        const uchar* line = page.constScanLine(y);
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (line[x] < 128)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Uses the same limit of 128 as dark_box(), so what counts as ink is the same in both. A null page
// has no rows and gives 0, so the caller has to make sure that the page was rendered.
int dark_pixels_outside(const QImage& page, const QList<QRect>& allowed)
{
    int count = 0;
    for (int y = 0; y < page.height(); ++y) {
        const uchar* line = page.constScanLine(y);
        for (int x = 0; x < page.width(); ++x) {
            if (line[x] >= 128)
                continue;
            bool inside = false;
            for (const QRect& area : allowed)
                inside = inside || area.contains(x, y);
            count += !inside;
        }
    }
    return count;
}

// Share of pixels inside the area that are neither black nor white: smoothing leaves grey edges.
double grey_share(const QImage& page, const QRect& area)
{
    // Counts values from 41 to 214. The area is not clipped here, unlike in dark_box(), so it must
    // lie inside the page and must not be empty.
    qint64 grey = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* line = page.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x)
            grey += line[x] > 40 && line[x] < 215;
    }
    return double(grey) / (qint64(area.width()) * area.height());
}

// An object's name, kept for failure messages, and its frame measured in millimetres from the
// paper's corner.
struct Placed {
    QString name;
    QRectF paperMm;
};

// Every object of the report where the band puts it (the band is 5 mm below the 10 mm margin).
QList<Placed> placed_objects(const CardReport& report, const QStringList& names)
{
    // The result of findObject() is dereferenced at once, so each name must be one that the report
    // has.
    QList<Placed> placed;
    for (const QString& name : names)
        placed << Placed { name, report.paperRectMm(*report.findObject(name)) };
    return placed;
}
} // namespace

// Qt Test runs the private slots in the order they are declared here, whatever the order of their
// definitions, and feeds each "_data" slot's rows to the test of the same name. exportCard()
// stands outside the slots section so that it is not run as a test.
class CardExportTest : public QObject {
    Q_OBJECT
private slots:
    // First: the save folder is remembered for the whole process.
    void saveStartsInDocumentsKeepsTheFolderAndSaysWhyItFailed();
    void enterpriseCardQrReadsBack_data();
    void enterpriseCardQrReadsBack();
    void accountCardQrReadsBack();
    void objectsLandWhereTheCardsPutThem_data();
    void objectsLandWhereTheCardsPutThem();
    void pictureIsNotSmoothed();
    void previewOffersFindZoomPageSetupAndPrint();
    void previewSavesThroughTheFileDialog();
    void previewReturnsWhenClosed();
    void previewKeysFitTheScreenAndReadChinese();

private:
    // Runs the card command and exports its preview to PDF and PNG.
    void exportCard(CardWindow& w, bool enterprise, const QString& base);
    // Shared by all tests of the run and removed with its contents when the test object goes.
    QTemporaryDir m_out;
};

// Needs a fresh CardWindow, since it expects exactly one preview and no messages. A failed check
// here returns only from this helper; the calling test is marked as failed but goes on.
void CardExportTest::exportCard(CardWindow& w, bool enterprise, const QString& base)
{
    bool pdf = false;
    bool png = false;
    // The callback refers to the two local flags, so it must not run again after this method
    // returns; a test that opens another preview on the same window has to set its own callback
    // first. If the preview never opens, both flags stay false and the checks below fail.
    w.onPreview = [&](CardPreview& preview) {
        pdf = preview.saveTo(base + QStringLiteral(".pdf"));
        png = preview.saveTo(base + QStringLiteral(".png"));
    };
    if (enterprise)
        w.window.btnDyEwmClick();
    else
        w.window.btnGzhEwmClick();
    QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.join(QLatin1Char('|'))));
    QCOMPARE(w.previews, 1);
    QVERIFY(pdf);
    QVERIFY(png);
}

void CardExportTest::enterpriseCardQrReadsBack_data()
{
    // The fields are joined by "^" and an empty one keeps its separator: with or without a machine
    // number the text holds three of them.
    QTest::addColumn<QByteArray>("skpbh");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("machine number") << QByteArray("661234567890")
                                    << QByteArray("91310000MA1K12345X^661234567890^^");
    QTest::newRow("empty machine number") << QByteArray() << QByteArray("91310000MA1K12345X^^^");
}

void CardExportTest::enterpriseCardQrReadsBack()
{
    QFETCH(QByteArray, skpbh);
    QFETCH(QByteArray, content);
    CardWindow w;
    w.setEnterprise("91310000MA1K12345X", skpbh, QStringLiteral("上海青禾科技有限公司"));
    // The length of the machine number keeps the rows apart: 12 digits give "enterprise-12", the
    // empty one "enterprise-0".
    const QString base = m_out.filePath(QStringLiteral("enterprise-%1").arg(skpbh.size()));
    exportCard(w, true, base);

    const QImage page = render_pdf(base + QStringLiteral(".pdf"));
    QVERIFY(is_a4(page.size()));
    // The symbol is read twice: from the PDF after poppler has drawn it, and from the PNG just as
    // the preview wrote it.
    QCOMPARE(decode_qr(rendered(base + QStringLiteral(".pdf"))), content);
    QCOMPARE(decode_qr(base + QStringLiteral(".png")), content);
}

void CardExportTest::accountCardQrReadsBack()
{
    CardWindow w;
    w.deliverAccountPicture();
    const QString base = m_out.filePath(QStringLiteral("account"));
    exportCard(w, false, base);

    // Called for the picture it leaves beside the PDF, which the next line decodes; the returned
    // image is not needed.
    render_pdf(base + QStringLiteral(".pdf"));
    QCOMPARE(decode_qr(rendered(base + QStringLiteral(".pdf"))), qgetenv("GZH_ADDRESS"));
}

void CardExportTest::objectsLandWhereTheCardsPutThem_data()
{
    QTest::addColumn<bool>("enterprise");
    QTest::newRow("enterprise card") << true;
    QTest::newRow("account card") << false;
}

void CardExportTest::objectsLandWhereTheCardsPutThem()
{
    QFETCH(bool, enterprise);
    CardWindow w;
    // Both cards get their data in either row, so the rows differ only in the button clicked and
    // the report measured.
    w.setEnterprise("91310000MA1K12345X", "661234567890", QStringLiteral("上海青禾科技有限公司"));
    w.deliverAccountPicture();
    const QString base = m_out.filePath(enterprise ? QStringLiteral("place-e") : QStringLiteral("place-a"));
    exportCard(w, enterprise, base);
    const QImage page = render_pdf(base + QStringLiteral(".pdf"));
    QVERIFY(!page.isNull());

    const CardReport& report = enterprise ? *w.window.frxrprt_qykpxx : *w.window.frx_GzhEwm;
    const QList<Placed> objects = placed_objects(report, { "M_title", "M_memo", "P_kpewm" });
    QList<QRect> allowed;
    for (const Placed& object : objects) {
        // The frame is the exact target; the taller rectangle made from it is where ink may be, 24
        // pixels (2 mm) more above and below.
        const QRect frame = pixels(object.paperMm);
        // Text may reach a little past its frame's top and bottom (line spacing), never sideways.
        const QRect slack = frame.adjusted(0, -qRound(2 * kDotsPerMm), 0, qRound(2 * kDotsPerMm));
        allowed << slack;
        // Only ink inside the allowed area is seen here. That area has the frame's own left and
        // right, so text running out sideways shows up in the count of stray dark pixels at the
        // end.
        const QRect ink = dark_box(page, slack);
        QVERIFY2(!ink.isEmpty(), qPrintable(object.name));
        // Centred both ways on the object's frame; glyphs such as "】" carry blank space on one side.
        const double tolerance = (object.name == QLatin1String("P_kpewm") ? 0.5 : 2) * kDotsPerMm;
        QVERIFY2(qAbs(ink.center().x() - frame.center().x()) < tolerance, qPrintable(object.name));
        QVERIFY2(qAbs(ink.center().y() - frame.center().y()) < tolerance, qPrintable(object.name));
        QVERIFY2(frame.contains(QRect(ink.left(), frame.top(), ink.width(), 1)), qPrintable(object.name));
        if (object.name == QLatin1String("P_kpewm")) {
            // The symbol's finder pattern is 7 modules wide; with the 4-module quiet zone the picture
            // spans exactly the 120 mm square.
            const uchar* top = page.constScanLine(ink.top() + 2);
            // Measured two rows below the top edge of the ink, where the finder pattern's upper
            // bar is dark for 7 modules and a light separator ends the run. For example, 29
            // modules plus 8 quiet ones across 1417 pixels make 38.3 pixels each: a run of 268 and
            // a quiet zone of 153.
            int run = 0;
            while (top[ink.left() + run] < 128)
                ++run;
            const double module = run / 7.0;
            QVERIFY(qAbs(ink.left() - 4 * module - frame.left()) < 0.5 * kDotsPerMm);
            // QRect::right() is the last pixel inside, one less than the edge, so 1 is added on
            // both sides of the comparison; the same goes for bottom() below.
            QVERIFY(qAbs(ink.right() + 1 + 4 * module - frame.right() - 1) < 0.5 * kDotsPerMm);
            QVERIFY(qAbs(ink.top() - 4 * module - frame.top()) < 0.5 * kDotsPerMm);
            QVERIFY(qAbs(ink.bottom() + 1 + 4 * module - frame.bottom() - 1) < 0.5 * kDotsPerMm);
        }
    }
    // Nothing else on the page.
    QCOMPARE(dark_pixels_outside(page, allowed), 0);
}

void CardExportTest::pictureIsNotSmoothed()
{
    CardWindow w;
    w.setEnterprise("91310000MA1K12345X", "661234567890", QStringLiteral("甲公司"));
    const QString base = m_out.filePath(QStringLiteral("sharp"));
    exportCard(w, true, base);

    // Read from the preview's own PNG, so that grey edges drawn by a PDF renderer cannot enter the
    // count.
    const QImage page = QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
    QVERIFY(is_a4(page.size()));
    const QRect picture
        = pixels(w.window.frxrprt_qykpxx->paperRectMm(*w.window.frxrprt_qykpxx->findObject("P_kpewm")));
    // The frame is drawn in by 2 pixels so that rounding at its border does not count. Of the
    // roughly two million pixels left, fewer than about 2000 may be grey.
    QVERIFY(grey_share(page, picture.adjusted(2, 2, -2, -2)) < 0.001);
}

void CardExportTest::previewOffersFindZoomPageSetupAndPrint()
{
    CardWindow w;
    w.setEnterprise("91310000MA1K12345X", "661234567890", QStringLiteral("上海青禾科技有限公司"));
    const QString printed = m_out.filePath(QStringLiteral("printed.pdf"));
    // -1 is no possible number of hits, so a callback that never ran cannot pass for "nothing
    // found".
    int found = -1;
    int missing = -1;
    qreal zoomBefore = 0;
    qreal zoomAfter = 0;
    QStringList dialogs;
    // Accepts every dialog after filling it in: the print dialog's printer is turned to a PDF
    // file, the page set-up gets landscape and 20 mm margins. The class names are kept to check
    // which dialogs came and in what order.
    w.onDialog = [&](QDialog& dialog) {
        dialogs << QString::fromLatin1(dialog.metaObject()->className());
        if (auto* print = qobject_cast<QPrintDialog*>(&dialog)) {
            print->printer()->setOutputFormat(QPrinter::PdfFormat);
            print->printer()->setOutputFileName(printed);
        }
        if (auto* setup = qobject_cast<CardPageSetup*>(&dialog)) {
            setup->setOrientation(QPageLayout::Landscape);
            setup->setMargins(QMarginsF(20, 20, 20, 20));
        }
        return int(QDialog::Accepted);
    };
    w.onPreview = [&](CardPreview& preview) {
        QVERIFY(preview.isModal());
        found = preview.findText(QStringLiteral("青禾科技"));
        QCOMPARE(preview.foundObjects(), QStringList { QStringLiteral("M_memo") });
        missing = preview.findText(QStringLiteral("不在卡上"));
        // Custom mode first, so that the factor read is a fixed one and not one that follows the
        // size of the widget.
        preview.previewWidget()->setZoomMode(QPrintPreviewWidget::CustomZoom);
        zoomBefore = preview.previewWidget()->zoomFactor();
        preview.zoomIn();
        zoomAfter = preview.previewWidget()->zoomFactor();
        // The page set-up has to come before printing, because the printed file is checked for the
        // new orientation and margins.
        preview.pageSetup();
        preview.printReport();
    };
    w.window.btnDyEwmClick();

    QCOMPARE(found, 1);
    QCOMPARE(missing, 0);
    QVERIFY(zoomAfter > zoomBefore);
    // No printer is installed here, so the card's own page set-up is offered.
    QCOMPARE(dialogs, (QStringList { QStringLiteral("CardPageSetup"), QStringLiteral("QPrintDialog") }));
    const QPageLayout& layout = w.window.frxrprt_qykpxx->pageLayout();
    QCOMPARE(layout.pageSize().id(), QPageSize::A4);
    QCOMPARE(layout.orientation(), QPageLayout::Landscape);
    QCOMPARE(layout.margins(QPageLayout::Millimeter), QMarginsF(20, 20, 20, 20));

    const QImage page = render_pdf(printed);
    // A landscape page is 3508 x 2480; swapping the sides lets the portrait check serve here too.
    QVERIFY(is_a4(page.size().transposed()));
    QCOMPARE(decode_qr(rendered(printed)), QByteArray("91310000MA1K12345X^661234567890^^"));
    // The band follows the margins: the picture's centre is at 20 + 34 + 60 mm, 20 + 5 + 52 + 60 mm.
    const QRect symbol = dark_box(page, pixels(QRectF(54, 77, 120, 120)));
    // The quiet zone is equally wide on all sides, so the centre of the ink is also the centre of
    // the picture.
    QVERIFY(qAbs(symbol.center().x() - 114 * kDotsPerMm) < 0.5 * kDotsPerMm);
    QVERIFY(qAbs(symbol.center().y() - 137 * kDotsPerMm) < 0.5 * kDotsPerMm);
}

void CardExportTest::previewSavesThroughTheFileDialog()
{
    CardWindow w;
    w.deliverAccountPicture();
    const QString chosen = m_out.filePath(QStringLiteral("saved"));
    w.onDialog = [&](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        if (!files)
            return int(QDialog::Rejected);
        files->selectNameFilter(files->nameFilters().constLast());
        // The name is given without a suffix, while the checks look for "saved.png" and
        // "saved.pdf": both exports use this one handler and differ only in the ending added to
        // the name.
        files->selectFile(chosen);
        return int(QDialog::Accepted);
    };
    w.onPreview = [&](CardPreview& preview) {
        preview.exportPng();
        preview.exportPdf();
    };
    w.window.btnGzhEwmClick();

    QVERIFY(w.messages.isEmpty());
    // The preview's PNG must have this exact size; only the PDF drawn by poppler may be one row
    // higher.
    QCOMPARE(QImage(chosen + QStringLiteral(".png")).size(), QSize(2480, 3508));
    QVERIFY(is_a4(render_pdf(chosen + QStringLiteral(".pdf")).size()));
}

// The first save starts in the user's documents, the next one where the last went; a save into a
// folder that does not exist says so.
void CardExportTest::saveStartsInDocumentsKeepsTheFolderAndSaysWhyItFailed()
{
    CardWindow w;
    w.deliverAccountPicture();
    const QString missing = m_out.filePath(QStringLiteral("no-such-folder/card.png"));
    QStringList startedIn;
    // One answer for each export, used up in order; a dialog beyond these two would be rejected.
    QStringList chosen { m_out.filePath(QStringLiteral("kept.png")), missing };
    w.onDialog = [&](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        if (!files || chosen.isEmpty())
            return int(QDialog::Rejected);
        // Noted before selectFile(), which may itself take the dialog to the folder of the chosen
        // file.
        startedIn << files->directory().absolutePath();
        files->selectFile(chosen.takeFirst());
        return int(QDialog::Accepted);
    };
    w.onPreview = [&](CardPreview& preview) {
        preview.exportPng();
        preview.exportPng();
    };
    w.window.btnGzhEwmClick();

    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Home stands in where the documents folder does not exist. The second dialog must open where
    // "kept.png" went.
    QCOMPARE(startedIn, (QStringList { QFileInfo(documents).isDir() ? documents : QDir::homePath(), m_out.path() }));
    // One message for two saves: the good one stays silent and only the missing folder is
    // reported.
    QCOMPARE(w.messages.size(), 1);
    QVERIFY2(w.messages.constFirst().startsWith(QStringLiteral("保存文件失败！\n文件夹不存在：")),
        qPrintable(w.messages.constFirst()));
}

void CardExportTest::previewReturnsWhenClosed()
{
    CardWindow w;
    w.deliverAccountPicture();
    bool shown = false;
    // Runs the preview's own modal loop and closes it through its tool bar.
    modal::set_handler([&](QDialog& dialog) {
        if (!qobject_cast<CardPreview*>(&dialog))
            return int(QDialog::Rejected);
        // Queued before exec(), so it fires once the dialog's own event loop runs and the preview
        // is on the screen. Triggering "关闭" is what ends that loop and lets exec() return.
        QTimer::singleShot(0, &dialog, [&] {
            shown = dialog.isVisible();
            for (QAction* action : dialog.findChild<QToolBar*>()->actions()) {
                if (action->text() == QStringLiteral("关闭"))
                    action->trigger();
            }
        });
        return dialog.exec();
    });
    w.window.btnGzhEwmClick();
    QVERIFY(shown);
    // The report outlives the preview, but the account picture must be gone from it after closing.
    QVERIFY(w.window.frx_GzhEwm->findObject(QStringLiteral("P_kpewm"))->picture.isNull());
}

// Supplies main() with a QApplication. The slot defined below still belongs to the run, since the
// class is already declared in full; the moc file included at the end holds the class's
// meta-object code.
QTEST_MAIN(CardExportTest)

void CardExportTest::previewKeysFitTheScreenAndReadChinese()
{
    // Loaded before any dialog is made, so that Qt's own titles are already Chinese when they are
    // recorded.
    QVERIFY(load_qt_chinese(*qApp));
    CardWindow w;
    w.deliverAccountPicture();
    QStringList dialogs;
    // Rejects every dialog after noting its title, so nothing is printed or saved.
    w.onDialog = [&](QDialog& dialog) {
        dialogs << dialog.windowTitle();
        return int(QDialog::Rejected);
    };
    QSize opened;
    QSize available;
    QStringList tips;
    qreal zoomBefore = 0, zoomIn = 0, zoomOut = 0;
    bool findFocused = false;
    w.onPreview = [&](CardPreview& preview) {
        opened = preview.size();
        available = preview.screen()->availableGeometry().size();
        for (QAction* action : preview.findChild<QToolBar*>()->actions())
            tips << action->toolTip();
        // The callback gets the preview without its modal loop, so it is shown and made active
        // here; key shortcuts and keyboard focus need an active window.
        preview.show();
        QApplication::setActiveWindow(&preview);
        QVERIFY(QTest::qWaitForWindowActive(&preview));
        preview.previewWidget()->setZoomMode(QPrintPreviewWidget::CustomZoom);
        zoomBefore = preview.previewWidget()->zoomFactor();
        QTest::keyClick(&preview, Qt::Key_Plus);
        zoomIn = preview.previewWidget()->zoomFactor();
        QTest::keyClick(&preview, Qt::Key_Minus);
        QTest::keyClick(&preview, Qt::Key_Minus);
        zoomOut = preview.previewWidget()->zoomFactor();
        QTest::keyClick(&preview, Qt::Key_P, Qt::ControlModifier);
        QTest::keyClick(&preview, Qt::Key_S, Qt::ControlModifier);
        // Moves the focus to the search field and opens no dialog, which is why only two titles
        // are expected below.
        QTest::keyClick(&preview, Qt::Key_F, Qt::ControlModifier);
        // Read before hide(), which would take the focus away.
        findFocused = QApplication::focusWidget() && QApplication::focusWidget()->inherits("QLineEdit");
        preview.hide();
    };
    w.window.btnGzhEwmClick();

    QVERIFY(opened.width() <= available.width() && opened.height() <= available.height());
    QVERIFY(zoomIn > zoomBefore);
    QVERIFY(zoomOut < zoomIn);
    // Qt's own print dialog speaks Chinese; then the file dialog of "保存".
    QCOMPARE(dialogs, (QStringList { QStringLiteral("打印"), QStringLiteral("保存") }));
    QVERIFY(findFocused);
    for (const char* tip : { "打印 (Ctrl+P)", "保存 (Ctrl+S)", "放大 (+)", "缩小 (-)" })
        QVERIFY2(tips.contains(QString::fromUtf8(tip)), tip);
}

#include "card_export_test.moc"
