// The update service's reply as the version check reads it: every member it looks up, then the
// news text cut into lines. Each member's value is checked against the same text search written
// with regular expressions and sections.
#include "common/fields.h"
#include "kt_update/shell/version_check.h"
#include "tests/fuzz/fuzz_check.h"

#include <QRegularExpression>
#include <QStringList>
#include <cstdint>

namespace {

const QStringList kNames = { QStringLiteral("CODE"), QStringLiteral("ERROR_CODE"), QStringLiteral("ZXBB"),
    QStringLiteral("KHD_BB"), QStringLiteral("MS"), QStringLiteral("DZ"), QStringLiteral("FHASH"),
    QStringLiteral("QZZT") };

// From the member's quoted name on (the whole reply without it), every NULL in any case made two
// double quotes, up to the first comma, after the first colon, inside the first quotes.
QString expected_value(const QString& reply, const QString& name)
{
    static const QRegularExpression null(QStringLiteral("null"), QRegularExpression::CaseInsensitiveOption);
    const qsizetype at = reply.indexOf(u'"' + name + u'"');
    QString text = reply.mid(std::max<qsizetype>(at, 0));
    text.replace(null, QStringLiteral("\"\""));
    text = text.section(u',', 0, 0);
    if (text.contains(u':'))
        text = text.section(u':', 1);
    if (!text.startsWith(u'"'))
        return text;
    return text.count(u'"') < 2 ? QString() : text.section(u'"', 1, 1);
}

// The news list takes the pieces of the text one by one; together they are the text.
void check_pieces(const QString& text, QChar separator)
{
    const int pieces = piece_count(text, separator);
    FUZZ_CHECK(pieces >= 1 && pieces == text.count(separator) + 1);
    QStringList parts;
    for (int n = 1; n <= pieces; ++n)
        parts << nth_field(n, text, separator);
    FUZZ_CHECK(parts.join(separator) == text);
    FUZZ_CHECK(nth_field(pieces + 1, text, separator).isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    for (const QString& name : kNames) {
        FUZZ_CHECK(json_value(reply, name) == expected_value(reply, name));
        // Put first into the reply, a member is found whatever follows it.
        const QString framed = QStringLiteral("{\"") + name + QStringLiteral("\":") + reply;
        FUZZ_CHECK(json_value(framed, name) == expected_value(framed, name));
    }

    // The check goes on only when both codes are 1; the news text then fills the list.
    if (json_value(reply, QStringLiteral("CODE")) == u"1"
        && json_value(reply, QStringLiteral("ERROR_CODE")) == u"1")
        check_pieces(json_value(reply, QStringLiteral("MS")), u'|');
    check_pieces(reply, u'|');
    check_pieces(reply, u'~');
    return 0;
}
