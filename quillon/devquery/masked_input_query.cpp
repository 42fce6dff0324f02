/*
 * Builds a fixed-size modal dialog by hand, without a layout, and returns the line typed into it.
 * Vertical positions build on one another: the edit is placed from the label's bottom, the buttons
 * from the edit's and the dialog's height from the buttons', so the order of creation matters.
 * Horizontal positions scale with the dialog font through DialogUnits, while the gaps between the
 * rows are fixed pixels.
 */
#include "quillon/devquery/masked_input_query.h"

#include "common/modal.h"

#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

// Dialog units of a font: a quarter of its average letter width, an eighth of its height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font)
    {
        const QFontMetrics metrics(font);
        m_averageWidth = metrics.horizontalAdvance(
                             QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"))
            / 52;
        m_height = metrics.height();
    }
    // With an average width of 7, 50 units give (350 + 2) / 4 = 88 pixels.
    int x(int units) const { return scale(units, m_averageWidth, 4); }
    int y(int units) const { return scale(units, m_height, 8); }

private:
    // Rounded to the nearest pixel, as the Windows MulDiv does.
    static int scale(int units, int size, int divisor) { return (units * size + divisor / 2) / divisor; }

    int m_averageWidth = 0;
    int m_height = 0;
};

QPushButton* add_button(QDialog& dialog, const QString& text, const DialogUnits& units, int left, int top)
{
    auto* button = new QPushButton(text, &dialog);
    // left is in dialog units, but top is already in pixels, since it comes from the edit's
    // geometry.
    button->setGeometry(units.x(left), top, units.x(50), units.y(14));
    return button;
}

} // namespace

bool MaskedInputQuery(const QString& caption, const QString& prompt, QString& value, QChar mask)
{
    QDialog dialog(nullptr,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog.setObjectName(QStringLiteral("MaskedInputQuery"));
    dialog.setWindowTitle(caption);
    const DialogUnits units(dialog.font());

    auto* label = new QLabel(prompt, &dialog);
    label->setObjectName(QStringLiteral("Prompt"));
    label->setWordWrap(true);
    // A short prompt keeps its own width; a longer one wraps at 164 units, and heightForWidth
    // makes room for its lines.
    const int labelWidth = std::min(QFontMetrics(label->font()).horizontalAdvance(prompt), units.x(164));
    label->setGeometry(units.x(8), units.y(8), labelWidth, label->heightForWidth(labelWidth));

    auto* edit = new QLineEdit(value, &dialog);
    edit->setObjectName(QStringLiteral("Edit"));
    edit->setMaxLength(255);
    if (!mask.isNull()) {
        edit->setEchoMode(QLineEdit::Password);
        // The style sheet takes the character as its decimal code: '*' is passed as 42.
        edit->setStyleSheet(
            QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(mask.unicode()));
    }
    // QRect::bottom() is the last row inside, hence the + 1: a label ending at row 35 puts the
    // edit at 41.
    edit->setGeometry(
        units.x(8), label->geometry().bottom() + 1 + 5, units.x(164), edit->sizeHint().height());
    edit->selectAll();

    const int buttonTop = edit->geometry().bottom() + 1 + 15;
    // Starting at 38 and 92, 50 units wide, the buttons leave 38 units free on both sides of the
    // 180-unit dialog.
    QPushButton* ok = add_button(dialog, QStringLiteral("确定"), units, 38, buttonTop);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    QPushButton* cancel = add_button(dialog, QStringLiteral("取消"), units, 92, buttonTop);
    cancel->setObjectName(QStringLiteral("Cancel"));
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    dialog.setFixedSize(units.x(180), ok->geometry().bottom() + 1 + 13);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), dialog.size());
        frame.moveCenter(screen->availableGeometry().center());
        dialog.move(frame.topLeft());
    }
    edit->setFocus();

    if (modal::exec(dialog) != QDialog::Accepted)
        return false;
    value = edit->text();
    return true;
}
