/*
 * Lists the bindings the service reports for one pair of identifiers and lets the user remove
 * them. tmr1 starts the first query half a second after the dialog appears, through the same
 * handler as the refresh button. Each record in the reply fills four grid cells, and its two
 * remaining fields are stored on the row's header item. Unbinding reads the identifier back from
 * there and drops the row once the service answers 200. The row helpers count from 1, with row 0
 * for the headings, while the grid itself counts from 0.
 */
#include "quillon/service/tfmwxzcwh.h"

#include "common/enter_clicks.h"
#include "common/gbk.h"
#include "common/modal.h"
#include "common/text_split.h"
#include "quillon/service/service_call.h"
#include "quillon/service/service_messages.h"
#include "quillon/shell/ui_font.h"

#include <QAction>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <array>

namespace {

// Fields 1 to 4 are shown; 0 and 5 are kept hidden under the two roles below.
constexpr int kFieldsPerRecord = 6;
constexpr int kIdentifierRole = Qt::UserRole;
constexpr int kExtraRole = Qt::UserRole + 1;

// Shown column (1 to 4) of each record field that is shown; index = record field.
constexpr std::array<int, 5> kColumnOfField = {0, 1, 2, 4, 3};
// Counted from 1, as Cell() expects. Field 4 of a record lands here, because kColumnOfField swaps
// the last two.
constexpr int kPhoneColumn = 3;
// The narrowest width of each shown column; a column widens when its texts need more room in the
// font actually used.
constexpr std::array<int, 4> kColumnWidths = { 133, 117, 121, 106 };

QPushButton* make_button(QWidget* parent, const QString& text, int x)
{
    auto* button = new QPushButton(text, parent);
    button->setGeometry(x, 344, 75, 25);
    // Buttons in a QDialog are auto-default, so Enter pressed in the grid would otherwise click
    // one of them.
    button->setAutoDefault(false);
    click_on_enter(button);
    return button;
}

} // namespace

TFmWXZCWH::TFmWXZCWH(const MakerLibraries& libraries, const QString& url, const QByteArray& nsrsbh,
                     const QByteArray& skpbh, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_libraries(libraries)
    , m_url(url)
    , m_nsrsbh(nsrsbh)
    , m_skpbh(skpbh)
{
    setWindowTitle(QStringLiteral("绑定信息维护"));
    setFont(song_font(12));
    setFixedSize(574, 384);

    lbl1 = new QLabel(QStringLiteral("当前开票机绑定的注册信息如下："), this);
    lbl1->move(13, 16);
    lbl1->adjustSize();

    SG = new QTableWidget(0, 4, this);
    SG->setAccessibleName(QStringLiteral("绑定信息列表"));
    lbl1->setBuddy(SG);
    SG->setGeometry(8, 40, 561, 289);
    SG->setShowGrid(true);
    SG->setSelectionBehavior(QAbstractItemView::SelectRows);
    SG->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SG->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the buttons; the arrow keys move between its cells.
    SG->setTabKeyNavigation(false);
    SG->verticalHeader()->setFixedWidth(10);
    SG->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    SG->verticalHeader()->setDefaultSectionSize(24);
    SG->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    SG->horizontalHeader()->setFixedHeight(24);
    FitColumns();
    SG->setContextMenuPolicy(Qt::CustomContextMenu);

    btnRefresh = make_button(this, QStringLiteral("刷新"), 288);
    btnUnBinding = make_button(this, QStringLiteral("解绑"), 376);
    btnClose = make_button(this, QStringLiteral("关闭"), 464);

    pm = new QMenu(this);
    mniN1 = pm->addAction(QStringLiteral("解绑"));

    tmr1 = new QTimer(this);
    tmr1->setInterval(500);

    connect(btnRefresh, &QPushButton::clicked, this, &TFmWXZCWH::btnRefreshClick);
    connect(tmr1, &QTimer::timeout, this, &TFmWXZCWH::btnRefreshClick);
    connect(btnUnBinding, &QPushButton::clicked, this, &TFmWXZCWH::btnUnBindingClick);
    connect(mniN1, &QAction::triggered, this, &TFmWXZCWH::btnUnBindingClick);
    connect(btnClose, &QPushButton::clicked, this, &TFmWXZCWH::btnCloseClick);
    // A scroll area reports this position relative to its viewport, so it is mapped from there and
    // not from the table.
    connect(SG, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pm->popup(SG->viewport()->mapToGlobal(at)); });

    // One row means the headings alone, so the grid starts without records.
    SetRowCount(1);
    tmr1->start();
}

void TFmWXZCWH::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Restoring the minimised dialog shows it again: that neither reloads nor re-centres it.
    if (m_shown)
        return;
    m_shown = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormShow();
}

void TFmWXZCWH::FormShow()
{
    SG->setHorizontalHeaderLabels(
        {QStringLiteral("企业税号"), QStringLiteral("机器编号"), QStringLiteral("手机号"), QStringLiteral("开票点代码")});
    // Runs again because the headings now exist and may need more than the minimum widths.
    FitColumns();
    // Restarts the interval begun in the constructor, so the half second counts from the first
    // showing.
    tmr1->start();
}

void TFmWXZCWH::btnRefreshClick()
{
    QByteArray reply;
    {
        WaitCursor wait;
        // The timer repeats by itself; stopping it makes the automatic query a single one. It must
        // happen before the call, whose event loop still serves timers and could start a second
        // query inside this one.
        tmr1->stop();
        // An error raised by the call leaves the reply empty, which reads as an empty list.
        reply = call_service(m_libraries.DownInfo, to_gbk(m_url) + kBindingListPath, m_nsrsbh, m_skpbh, QByteArray())
                    .value_or(QByteArray());
        // These three replies are codes, not lists; the rows already shown stay as they are.
        if (reply != "404" && reply != "12" && reply != "14")
            ShowList(reply);
        tmr1->stop();
    }
    if (reply == "404")
        modal::information(this, kInfoCaption,
                           QStringLiteral("查询当前开票机绑定的注册信息失败！") + return_code_line(reply));
    else if (reply == "12" || reply == "14")
        modal::information(this, kInfoCaption, network_failure_text(reply));
}

// Three pieces, the last one after the final separator, give a RowCount() of 3 and so two grid
// rows; k takes 0 and 1 and fills rows 1 and 2. The lower bound of 1 keeps the heading row when
// there is nothing to list.
void TFmWXZCWH::ShowList(const QByteArray& list)
{
    const QList<QByteArray> pieces = split_text(list, kPieceSeparator);
    SetRowCount(std::max<int>(pieces.size(), 1));
    // Rows are overwritten in place, never emptied; the piece after the last "^^" has no row.
    for (int k = 0; k + 1 < RowCount(); ++k) {
        const QList<QByteArray> fields = split_text(pieces[k], kArrowSeparator);
        // SetRow() reads fields 0 to 5, so a shorter record is passed over.
        if (fields.size() >= kFieldsPerRecord)
            SetRow(k + 1, fields);
    }
    // The keyboard starts on the first record, as the arrow keys and "解绑" need a current row.
    if (SG->rowCount() > 0 && SG->currentRow() < 0)
        SG->setCurrentCell(0, 0);
    FitColumns();
}

void TFmWXZCWH::FitColumns()
{
    // The cast is needed because QTableView makes sizeHintForColumn() protected while its base
    // class has it public. The largest value wins: in the first column, texts needing 150 give
    // 150, and texts needing 90 under a heading needing 80 leave it at 133.
    for (int col = 0; col < int(kColumnWidths.size()); ++col)
        SG->setColumnWidth(col,
            std::max({ kColumnWidths[col], static_cast<const QAbstractItemView*>(SG)->sizeHintForColumn(col),
                SG->horizontalHeader()->sectionSizeHint(col) }));
}

void TFmWXZCWH::btnUnBindingClick()
{
    // The current row counts here, not the selection: with several rows marked, one is unbound.
    // Without a current row currentRow() is -1, which becomes 0 and ends the method.
    const int row = SG->currentRow() + 1;
    if (row < 1)
        return;
    const QByteArray identifier = RowIdentifier(row);
    const QString phone = Cell(kPhoneColumn, row);
    // A row blanked by ClearRow() has neither value, so no request goes out for it.
    if (identifier.isEmpty() || phone.isEmpty())
        return;
    QByteArray reply;
    {
        WaitCursor wait;
        reply = call_service(m_libraries.UnBinging, to_gbk(m_url) + kUnbindingPath, m_nsrsbh, m_skpbh, identifier)
                    .value_or(QByteArray());
    }
    const QString who = QStringLiteral("【") + phone + QStringLiteral("】");
    // The row goes only on this answer. An empty reply from a failed call ends in the last branch
    // and leaves the grid alone.
    if (reply == "200") {
        modal::information(this, kInfoCaption, who + QStringLiteral("解绑微信服务成功！"));
        DeleteRow(row);
    } else if (reply == "404") {
        modal::information(this, kInfoCaption, who + QStringLiteral("解绑微信服务失败！") + return_code_line(reply));
    } else {
        modal::information(this, kInfoCaption, network_failure_text(reply));
    }
}

void TFmWXZCWH::btnCloseClick() { close(); }

// The last record is blanked instead of removed. With a RowCount() of 3, row 1 is removed and row
// 2 moves up, but deleting row 2 only clears it, so unbinding never leaves the grid without a row.
void TFmWXZCWH::DeleteRow(int row)
{
    if (row < 1 || row >= RowCount())
        return;
    if (row < RowCount() - 1)
        SG->removeRow(row - 1); // the rows below move up with their hidden fields
    else
        ClearRow(row);
}

// Includes the heading row, so valid record rows run from 1 to RowCount() - 1.
int TFmWXZCWH::RowCount() const { return SG->rowCount() + 1; }

QString TFmWXZCWH::Cell(int col, int row) const
{
    if (col < 1 || col > 4 || row < 0 || row >= RowCount())
        return {};
    if (row == 0)
        return SG->horizontalHeaderItem(col - 1) ? SG->horizontalHeaderItem(col - 1)->text() : QString();
    const QTableWidgetItem* item = SG->item(row - 1, col - 1);
    return item ? item->text() : QString();
}

// A row out of range or without a header item gives an empty value, which btnUnBindingClick()
// takes as nothing to unbind.
QByteArray TFmWXZCWH::HiddenField(int row, int role) const
{
    const QTableWidgetItem* item = row >= 1 && row < RowCount() ? SG->verticalHeaderItem(row - 1) : nullptr;
    return item ? item->data(role).toByteArray() : QByteArray();
}

QByteArray TFmWXZCWH::RowIdentifier(int row) const { return HiddenField(row, kIdentifierRole); }

QByteArray TFmWXZCWH::RowExtra(int row) const { return HiddenField(row, kExtraRole); }

// The row must exist and have its header item, which SetRowCount() sees to, and fields must hold
// at least six entries. Field 3 goes to column 4, grid index 3, and field 4 to column 3, grid
// index 2. setItem() deletes the item it replaces.
void TFmWXZCWH::SetRow(int row, const QList<QByteArray>& fields)
{
    for (size_t field = 1; field < kColumnOfField.size(); ++field)
        SG->setItem(row - 1, kColumnOfField[field] - 1, new QTableWidgetItem(from_gbk(fields[field])));
    QTableWidgetItem* hidden = SG->verticalHeaderItem(row - 1);
    hidden->setData(kIdentifierRole, fields[0]);
    hidden->setData(kExtraRole, fields[5]);
}

// Six empty fields overwrite the hidden values as well, so the old identifier cannot be sent
// again.
void TFmWXZCWH::ClearRow(int row)
{
    SetRow(row, QList<QByteArray>(kFieldsPerRecord));
}

// The count includes the headings: 3 makes two grid rows. It must be at least 1; rows beyond a
// smaller count are dropped with their hidden fields.
void TFmWXZCWH::SetRowCount(int rows)
{
    SG->setRowCount(rows - 1);
    // A row without its own header item would show its number in the fixed column.
    for (int r = 0; r < SG->rowCount(); ++r)
        if (!SG->verticalHeaderItem(r))
            SG->setVerticalHeaderItem(r, new QTableWidgetItem(QString()));
}
