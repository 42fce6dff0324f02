#include "common/gbk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <iconv.h>

namespace {

// Bytes of the input character that cannot be converted, so that it is replaced as a whole.
size_t unit_length(std::string_view from, unsigned char lead)
{
    if (from != "UTF-8")
        return lead >= 0x81 ? 2 : 1;
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Converts with iconv; a character the target cannot hold becomes '?', as the Windows code page
// functions do with their default character.
QByteArray convert(const char* to, const char* from, const QByteArray& input)
{
    if (input.isEmpty())
        return {};
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out(input.size() * 4 + 16, Qt::Uninitialized);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = input.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            outLeft = out.size() - used;
            continue;
        }
        // EILSEQ or EINVAL: skip one input unit and put a replacement in its place.
        const size_t skip = std::min<size_t>(inLeft, unit_length(from, static_cast<unsigned char>(*in)));
        in += skip;
        inLeft -= skip;
        const char* replacement = (std::string_view(to) == "UTF-8") ? "\xEF\xBF\xBD" : "?";
        const size_t n = std::string_view(replacement).size();
        if (outLeft < n) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2 + 8);
            dst = out.data() + used;
            outLeft = out.size() - used;
        }
        memcpy(dst, replacement, n);
        dst += n;
        outLeft -= n;
    }
    iconv(cd, nullptr, nullptr, &dst, &outLeft);
    iconv_close(cd);
    out.resize(dst - out.data());
    return out;
}

// Pure ASCII is the same in both code pages.
bool is_ascii(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

QByteArray to_gbk(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (is_ascii(utf8))
        return utf8;
    return convert("GBK", "UTF-8", utf8);
}

QString from_gbk(const QByteArray& bytes)
{
    if (is_ascii(bytes))
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(convert("UTF-8", "GBK", bytes));
}
