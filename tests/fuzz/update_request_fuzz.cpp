// KT_Update's "~"-separated update parameter and the SoftId of set.ini, as the version request
// puts them into the form body of the post. The body is the canonical form encoding of name=value
// pairs; where no value holds a blank, control character, "|" or double quote, it decodes to
// exactly the five pairs that a plain split of the parameter gives.
#include "kt_update/shell/tpubinfo.h"
#include "kt_update/shell/version_check.h"
#include "tests/fuzz/fuzz_check.h"

#include <QByteArrayList>
#include <QList>
#include <QPair>
#include <QStringList>
#include <cstdint>

namespace {

using Pair = QPair<QString, QString>;

bool unreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-'
        || c == '.' || c == '_';
}

// Decodes one name or value, refusing anything but the canonical form: unreserved bytes as they
// are, every other byte as "%" and two upper-case hexadecimal digits.
bool canonical_decode(const QByteArray& text, QString* out)
{
    static const QByteArray hex = "0123456789ABCDEF";
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (unreserved(text[i])) {
            bytes += text[i];
            continue;
        }
        if (text[i] != '%' || i + 2 >= text.size() || hex.indexOf(text[i + 1]) < 0
            || hex.indexOf(text[i + 2]) < 0)
            return false;
        const char byte = char(hex.indexOf(text[i + 1]) * 16 + hex.indexOf(text[i + 2]));
        if (unreserved(byte))
            return false;
        bytes += byte;
        i += 2;
    }
    *out = QString::fromUtf8(bytes);
    return true;
}

QString field(const QString& text, int n)
{
    const QStringList parts = text.split(u'~');
    return n <= parts.size() ? parts[n - 1] : QString();
}

bool plain(const QString& value)
{
    for (const QChar c : value)
        if (c.unicode() <= ' ' || c == u'|' || c == u'"')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (input.contains('\0')) // neither a command line argument nor a settings line holds one
        return 0;
    const qsizetype cut = input.indexOf('\n'); // SoftId is one line of set.ini
    static tpubinfo info;
    info.Softid = QString::fromUtf8(cut < 0 ? QByteArray() : input.left(cut));
    const QString parameter = QString::fromUtf8(input.mid(cut + 1));

    const QByteArray body = form_body(cut_form_fields(version_request(info, parameter), u'|'));
    QList<Pair> pairs;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        Pair decoded;
        FUZZ_CHECK(canonical_decode(pair.left(eq), &decoded.first));
        FUZZ_CHECK(eq < 0 || canonical_decode(pair.mid(eq + 1), &decoded.second));
        pairs << decoded;
    }

    const QList<Pair> expected = { { QStringLiteral("RJDM"), info.Softid },
        { QStringLiteral("KHD_BB"), field(parameter, 2) }, { QStringLiteral("KHSH"), field(parameter, 3) },
        { QStringLiteral("SWJG"), field(parameter, 4) }, { QStringLiteral("SKPBH"), field(parameter, 5) } };
    bool allPlain = true;
    for (const Pair& p : expected)
        allPlain = allPlain && plain(p.second);
    if (allPlain)
        FUZZ_CHECK(pairs == expected);
    return 0;
}
