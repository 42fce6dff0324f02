#pragma once
// Page set-up of a card when the printer has no native set-up dialog (no printer installed, or
// printing to a file): paper size, orientation and margins.
#include <QDialog>
#include <QPageLayout>

class QComboBox;
class QDoubleSpinBox;

class CardPageSetup : public QDialog {
    Q_OBJECT
public:
    explicit CardPageSetup(const QPageLayout& layout, QWidget* parent = nullptr);

    QPageLayout pageLayout() const;
    void setPageSize(QPageSize::PageSizeId id);
    void setOrientation(QPageLayout::Orientation orientation);
    void setMargins(const QMarginsF& millimetres);

private:
    QComboBox* m_size = nullptr;
    QComboBox* m_orientation = nullptr;
    QDoubleSpinBox* m_margins[4] = {}; // left, top, right, bottom
};
