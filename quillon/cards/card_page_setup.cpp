/*
 * Offers paper size, orientation and margins in a small form and hands the choice back as a page
 * layout. The constructor fills the lists first and then loads the given layout through the three
 * setters; pageLayout reads the controls back, so the controls themselves are the only state. Each
 * list entry carries its Qt enum value as item data, which ties the shown text to the value.
 */
#include "quillon/cards/card_page_setup.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>

namespace {
// The first entry is also the fallback for a size that is not listed.
constexpr QPageSize::PageSizeId kSizes[]
    = { QPageSize::A4, QPageSize::A5, QPageSize::B5, QPageSize::A3, QPageSize::Letter };
} // namespace

CardPageSetup::CardPageSetup(const QPageLayout& layout, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("页面设置"));
    auto* form = new QFormLayout(this);
    m_size = new QComboBox(this);
    for (QPageSize::PageSizeId id : kSizes)
        m_size->addItem(QPageSize::name(id), int(id));
    form->addRow(QStringLiteral("纸张"), m_size);
    m_orientation = new QComboBox(this);
    m_orientation->addItem(QStringLiteral("纵向"), int(QPageLayout::Portrait));
    m_orientation->addItem(QStringLiteral("横向"), int(QPageLayout::Landscape));
    form->addRow(QStringLiteral("方向"), m_orientation);
    const QString labels[4] = { QStringLiteral("左边距 (mm)"), QStringLiteral("上边距 (mm)"),
        QStringLiteral("右边距 (mm)"), QStringLiteral("下边距 (mm)") };
    for (int i = 0; i < 4; ++i) {
        m_margins[i] = new QDoubleSpinBox(this);
        m_margins[i]->setRange(0, 100);
        m_margins[i]->setDecimals(1);
        form->addRow(labels[i], m_margins[i]);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);

    // These calls search the combo boxes and write to the spin boxes, so they must follow the code
    // that fills and creates them.
    setPageSize(layout.pageSize().id());
    setOrientation(layout.orientation());
    // Asked for in millimetres whatever unit the layout uses. The boxes then limit each value to 0
    // to 100 and round it to one decimal, so 12.34 is shown and returned as 12.3.
    setMargins(layout.margins(QPageLayout::Millimeter));
}

QPageLayout CardPageSetup::pageLayout() const
{
    return QPageLayout(QPageSize(QPageSize::PageSizeId(m_size->currentData().toInt())),
        QPageLayout::Orientation(m_orientation->currentData().toInt()),
        QMarginsF(m_margins[0]->value(), m_margins[1]->value(), m_margins[2]->value(), m_margins[3]->value()),
        QPageLayout::Millimeter);
}

void CardPageSetup::setPageSize(QPageSize::PageSizeId id)
{
    // findData gives -1 for a size outside the list; Legal, for example, becomes index 0, which is
    // A4.
    m_size->setCurrentIndex(qMax(0, m_size->findData(int(id))));
}

void CardPageSetup::setOrientation(QPageLayout::Orientation orientation)
{
    m_orientation->setCurrentIndex(m_orientation->findData(int(orientation)));
}

void CardPageSetup::setMargins(const QMarginsF& millimetres)
{
    // The order must match m_margins and the labels: left, top, right, bottom.
    const qreal values[4]
        = { millimetres.left(), millimetres.top(), millimetres.right(), millimetres.bottom() };
    for (int i = 0; i < 4; ++i)
        m_margins[i]->setValue(values[i]);
}
