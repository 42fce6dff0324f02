// The update service's reply as the version check reads it: every member it looks up, then the
// news text cut into lines. json_value is a text search, so its answers are checked against
// what a search can promise.
#include "common/fields.h"
#include "kt_update/shell/version_check.h"
#include "tests/fuzz/fuzz_check.h"

#include <QStringList>
#include <cstdint>

namespace {

const QStringList kNames = {QStringLiteral("CODE"), QStringLiteral("ERROR_CODE"), QStringLiteral("ZXBB"),
                            QStringLiteral("KHD_BB"), QStringLiteral("MS"), QStringLiteral("DZ"),
                            QStringLiteral("FHASH"), QStringLiteral("QZZT")};

// A value that a well-formed reply can carry between quotes.
QString plain_value(QString text)
{
    text.remove(u'"');
    text.remove(u',');
    while (text.contains(QStringLiteral("null"), Qt::CaseInsensitive))
        text.remove(QStringLiteral("null"), Qt::CaseInsensitive);
    return text;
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
        const QString value = json_value(reply, name);
        FUZZ_CHECK(!value.contains(u','));
        FUZZ_CHECK(value.size() <= reply.size());
        FUZZ_CHECK(json_value(reply, name.toLower()) == value);
        // Put first into the reply, a member is found whatever follows it.
        const QString member = plain_value(reply.left(64));
        const QString framed = QStringLiteral("{\"") + name + QStringLiteral("\":\"") + member + QStringLiteral("\",") + reply;
        FUZZ_CHECK(json_value(framed, name) == member);
    }

    // The check goes on only when both codes are 1; the news text then fills the list.
    if (json_value(reply, QStringLiteral("CODE")) == u"1" && json_value(reply, QStringLiteral("ERROR_CODE")) == u"1")
        check_pieces(json_value(reply, QStringLiteral("MS")), u'|');
    check_pieces(reply, u'|');
    check_pieces(reply, u'~');
    return 0;
}
