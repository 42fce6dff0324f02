/*
 * Shows a card in a modal window from which it can be searched, printed or written to a file. The
 * preview widget asks paintPreview for its pages, and that lets the report draw itself, so a
 * search or page change alters the state first and then calls updatePreview. The report's layout
 * governs printing and files, while m_printer serves only the preview and the native page dialog;
 * a page change must therefore reach both. The save commands share askAndSave, which leaves the
 * writing to saveTo.
 */
#include "quillon/cards/card_preview.h"

#include "common/modal.h"
#include "quillon/cards/card_page_setup.h"
#include "quillon/cards/card_report.h"
#include "quillon/shell/app_title.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QScreen>
#include <QStandardPaths>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kPdfFilter = QStringLiteral("PDF 文件 (*.pdf)");
const QString kPngFilter = QStringLiteral("PNG 图片 (*.png)");
const QSize kPreferredSize(820, 900);
// Room left on the screen for the window manager's title bar and frame.
const QSize kFrameRoom(16, 48);

// The action's shortcuts, also named in its tooltip.
QAction* with_keys(QAction* action, const QList<QKeySequence>& keys)
{
    // The first key is the one the tooltip names, so the order of the list matters; the others
    // work without being shown.
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setToolTip(action->text() + QStringLiteral(" (")
        + keys.constFirst().toString(QKeySequence::NativeText) + QLatin1Char(')'));
    return action;
}
} // namespace

CardPreview::CardPreview(CardReport& report, QWidget* parent)
    : QDialog(parent)
    , m_report(report)
    , m_printer(QPrinter::HighResolution)
{
    setWindowTitle(QStringLiteral("打印预览"));
    setModal(true);
    // On a screen with 1366 x 768 available, the height is cut from 900 to 768 - 48 = 720 and the
    // width stays 820.
    QSize size = kPreferredSize;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - kFrameRoom);
    resize(size);

    m_printer.setPageLayout(m_report.pageLayout());
    // Must follow setPageLayout, which brings the layout's own mode with it. The report adds the
    // margins itself, so with the origin at the margin corner they would count twice.
    m_printer.setFullPage(true);
    m_view = new QPrintPreviewWidget(&m_printer, this);
    connect(m_view, &QPrintPreviewWidget::paintRequested, this, &CardPreview::paintPreview);

    auto* tools = new QToolBar(this);
    with_keys(
        tools->addAction(QStringLiteral("打印"), this, &CardPreview::printReport), { QKeySequence::Print });
    tools->addAction(QStringLiteral("页面设置"), this, &CardPreview::pageSetup);
    tools->addSeparator();
    with_keys(tools->addAction(QStringLiteral("放大"), this, &CardPreview::zoomIn),
        { QKeySequence(Qt::Key_Plus), QKeySequence::ZoomIn, QKeySequence(Qt::Key_Equal) });
    with_keys(tools->addAction(QStringLiteral("缩小"), this, &CardPreview::zoomOut),
        { QKeySequence(Qt::Key_Minus), QKeySequence::ZoomOut });
    tools->addAction(QStringLiteral("整页"), this, &CardPreview::fitPage);
    tools->addSeparator();
    m_findEdit = new QLineEdit(this);
    m_findEdit->setPlaceholderText(QStringLiteral("查找文本"));
    m_findEdit->setAccessibleName(m_findEdit->placeholderText());
    m_findEdit->setMaximumWidth(160);
    tools->addWidget(m_findEdit);
    tools->addAction(QStringLiteral("查找"), this, [this] { findText(m_findEdit->text()); });
    // Ctrl+F leads to the find box, as in other programs.
    auto* toFind = with_keys(new QAction(QStringLiteral("查找文本"), this), { QKeySequence::Find });
    connect(toFind, &QAction::triggered, this, [this] {
        m_findEdit->setFocus(Qt::ShortcutFocusReason);
        m_findEdit->selectAll();
    });
    // This action has no button in the tool bar; its shortcut works only once the action is added
    // to a widget, here the dialog.
    addAction(toFind);
    m_findEdit->setToolTip(toFind->toolTip());
    connect(m_findEdit, &QLineEdit::returnPressed, this, [this] { findText(m_findEdit->text()); });
    m_findStatus = new QLabel(this);
    tools->addWidget(m_findStatus);
    tools->addSeparator();
    with_keys(tools->addAction(QStringLiteral("保存"), this, &CardPreview::save), { QKeySequence::Save });
    tools->addAction(QStringLiteral("导出PDF"), this, &CardPreview::exportPdf);
    tools->addAction(QStringLiteral("导出PNG"), this, &CardPreview::exportPng);
    tools->addSeparator();
    tools->addAction(QStringLiteral("关闭"), this, &QDialog::accept);
    // The tool bar's buttons take the focus by Tab like any other button.
    for (QToolButton* button : tools->findChildren<QToolButton*>())
        button->setFocusPolicy(Qt::TabFocus);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tools);
    layout->addWidget(m_view, 1);
    // Draws the first pages now that the paint signal is connected; the view is then fitted to a
    // whole page.
    m_view->updatePreview();
    m_view->fitInView();
}

void CardPreview::paintPreview(QPrinter* printer)
{
    QPainter painter(printer);
    // At 1200 dpi this is 1200 / 25.4, about 47.2 dots per millimetre. The marks below use the
    // same factor and so line up with the drawn objects.
    const qreal dotsPerMm = printer->resolution() / kMmPerInch;
    m_report.render(painter, dotsPerMm);
    // Found texts are marked on screen only, never on paper or in a file.
    painter.setPen(Qt::NoPen);
    // Drawn after the report and partly transparent, so the text stays readable under the mark.
    painter.setBrush(QColor(255, 200, 0, 90));
    for (const QString& name : std::as_const(m_found)) {
        if (const CardObject* object = m_report.findObject(name)) {
            const QRectF mm = m_report.paperRectMm(*object);
            painter.drawRect(QRectF(mm.topLeft() * dotsPerMm, mm.size() * dotsPerMm));
        }
    }
}

void CardPreview::printReport()
{
    // A printer of its own keeps the choices made in the print dialog out of the preview. The
    // report sets its own layout again when it prints, so the page comes from pageSetup.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(m_report.pageLayout());
    QPrintDialog dialog(&printer, this);
    if (modal::exec(dialog) == QDialog::Accepted)
        m_report.print(printer);
}

// Both branches only collect a layout; cancelling either dialog returns before the report is
// touched.
void CardPreview::pageSetup()
{
    QPageLayout layout;
    if (m_printer.outputFormat() == QPrinter::NativeFormat) {
        QPageSetupDialog dialog(&m_printer, this);
        if (modal::exec(dialog) != QDialog::Accepted)
            return;
        // The native dialog has already stored the accepted choice in m_printer, so it is read
        // back from there.
        layout = m_printer.pageLayout();
    } else {
        // Qt's dialog serves installed printers only.
        CardPageSetup dialog(m_report.pageLayout(), this);
        if (modal::exec(dialog) != QDialog::Accepted)
            return;
        layout = dialog.pageLayout();
    }
    // Report and printer must both have the new layout before updatePreview, which repaints from
    // them at once. Full-page mode is set again because the new layout may carry the standard
    // mode.
    m_report.setPageLayout(layout);
    m_printer.setPageLayout(layout);
    m_printer.setFullPage(true);
    m_view->updatePreview();
}

void CardPreview::zoomIn()
{
    m_view->zoomIn();
}
void CardPreview::zoomOut()
{
    m_view->zoomOut();
}
void CardPreview::fitPage()
{
    m_view->fitInView();
}

int CardPreview::findText(const QString& text)
{
    // Replaces the marks of the previous search. Empty text matches nothing, so it clears the
    // marks and shows the not-found label. The list must be set before the update, as paintPreview
    // reads it.
    m_found = m_report.findTextObjects(text);
    m_findStatus->setText(m_found.isEmpty() ? QStringLiteral(" 未找到 ") : QString());
    m_view->updatePreview();
    return int(m_found.size());
}

bool CardPreview::saveTo(const QString& path)
{
    // Lower case lets "CARD.PDF" pass. With any other extension nothing is written and the result
    // is false.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("pdf"))
        return m_report.exportPdf(path);
    if (suffix == QLatin1String("png"))
        return m_report.exportPng(path);
    return false;
}

namespace {
// The folder of the last save in this session; at first the user's documents, never the working
// folder, which for the menu entry is the program folder and not writable once installed.
QString& save_folder()
{
    // Set on the first call only; askAndSave later assigns through the returned reference.
    static QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return folder;
}

// Why a file cannot be written there, in the words of the file system.
QString write_failure(const QString& path)
{
    // The checks run from the folder inwards: a missing folder also counts as not writable, so it
    // must be tested first. What remains, such as a read-only file in a writable folder, gets the
    // general message.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir())
        return QStringLiteral("文件夹不存在：") + folder.filePath();
    if (!folder.isWritable())
        return QStringLiteral("没有写入权限：") + folder.filePath();
    return QStringLiteral("无法写入文件：") + path;
}
} // namespace

void CardPreview::askAndSave(const QString& filter)
{
    QFileDialog dialog(this, QStringLiteral("保存"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A documents folder that was never made leaves the home folder, not the working folder.
    dialog.setDirectory(QFileInfo(save_folder()).isDir() ? save_folder() : QDir::homePath());
    dialog.setNameFilter(filter);
    if (modal::exec(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The typed extension wins over the filter: "card.png" stays a PNG under the PDF filter.
    // "card.v2" has the unknown suffix "v2" and becomes "card.v2.pdf" or "card.v2.png".
    QString path = dialog.selectedFiles().constFirst();
    const QString suffix = QFileInfo(path).suffix().toLower();
    // A name without a known extension takes the one of the chosen filter.
    if (suffix != QLatin1String("pdf") && suffix != QLatin1String("png"))
        path += dialog.selectedNameFilter() == kPngFilter ? QLatin1String(".png") : QLatin1String(".pdf");
    // Remembered before writing, so the next dialog opens in this folder even when the save fails.
    save_folder() = QFileInfo(path).absolutePath();
    if (!saveTo(path))
        modal::information(this, kInfoCaption, QStringLiteral("保存文件失败！\n") + write_failure(path));
}

void CardPreview::save()
{
    // ";;" is Qt's separator between filters.
    askAndSave(kPdfFilter + QLatin1String(";;") + kPngFilter);
}
void CardPreview::exportPdf()
{
    askAndSave(kPdfFilter);
}
void CardPreview::exportPng()
{
    askAndSave(kPngFilter);
}
