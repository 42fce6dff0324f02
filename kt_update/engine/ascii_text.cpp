/*
 * Subtracts 32 from a to z, so the result never depends on the locale.
 */
#include "kt_update/engine/ascii_text.h"

QString ascii_upper(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return result;
}
