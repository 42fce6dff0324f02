#include "common/fitted_text.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {
// The text as it fits in so many lines of the width: the last line cut with "…" when more follows.
QString fit_lines(const QString& text, const QFont& font, int width, int lines)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    int lastStart = 0;
    bool more = false;
    for (int n = 0;; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        if (n == lines) {
            more = true;
            break;
        }
        line.setLineWidth(width);
        lastStart = line.textStart();
    }
    layout.endLayout();
    if (!more)
        return text;
    const QFontMetrics metrics(font);
    return text.left(lastStart) + metrics.elidedText(text.mid(lastStart), Qt::ElideRight, width);
}
} // namespace

void show_fitted(QLabel* label, const QString& text, int lines)
{
    const QFontMetrics metrics(label->font());
    // Each line takes whole pixels, as the label lays them out; some fonts have a negative leading,
    // and a wrapped line then takes the font's full height.
    const QFontMetricsF exact(label->font());
    label->resize(label->width(), lines * int(std::ceil(std::max(exact.height(), exact.lineSpacing()))));
    const QString shown = lines == 1 ? metrics.elidedText(text, Qt::ElideRight, label->width())
                                     : fit_lines(text, label->font(), label->width(), lines);
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}
