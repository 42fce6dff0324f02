/*
 * Cuts a byte text by repeated forward search; an empty separator never matches, so the text comes
 * back whole, and "a^^" gives "a" and "".
 */
#include "common/text_split.h"

QList<QByteArray> split_text(const QByteArray& text, const QByteArray& separator)
{
    QList<QByteArray> pieces;
    if (text.isEmpty())
        return pieces;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = separator.isEmpty() ? -1 : text.indexOf(separator, start);
        if (at < 0) {
            pieces.append(text.mid(start));
            return pieces;
        }
        pieces.append(text.mid(start, at - start));
        start = at + separator.size();
    }
}
