/*
 * Fills the card templates and joins the fields of the enterprise QR text.
 */
#include "quillon/cards/card_texts.h"

namespace {
bool is_blank(QChar c)
{
    return c.unicode() <= 0x20;
}

QString trim_blanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_blank(text.at(begin)))
        ++begin;
    while (end > begin && is_blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}
} // namespace

QString fill_card_template(const QString& tmpl, const QString& enterpriseName, const QString& accountName)
{
    QString text = trim_blanks(tmpl);
    // The order matters: an "[%LF]" inside enterpriseName still becomes a line break, while
    // accountName goes in last and is not searched again.
    text.replace(QLatin1String("[%NSRMC]"), enterpriseName, Qt::CaseInsensitive);
    text.replace(QLatin1String("[%LF]"), QLatin1String("\r\n"), Qt::CaseInsensitive);
    text.replace(QLatin1String("[%WXGZH]"), accountName, Qt::CaseInsensitive);
    return text;
}

QByteArray enterprise_qr_content(const QByteArray& nsrsbh, const QByteArray& skpbh)
{
    // "A1" and "0" give "A1^0^^".
    return nsrsbh + '^' + skpbh + '^' + '^';
}
