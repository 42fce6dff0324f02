/*
 * Rewrites a message one UTF-16 unit at a time, so that it stays on one log line.
 */
#include "common/log_line.h"

QString escaped_for_log(const QString& message)
{
    QString out;
    out.reserve(message.size());
    for (const QChar c : message) {
        // Two hex digits are a minimum: 0x1B gives "\x1b", U+2028 gives "\x2028". A backslash
        // passes unchanged.
        const char16_t u = c.unicode();
        if (u == u'\r')
            out += QStringLiteral("\\r");
        else if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
