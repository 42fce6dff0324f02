// The download address of the version reply: the file it is saved as is the address's last
// field unless that would not name a plain file, never outside the download folder; the address
// requested differs from it only by percent-encoding.
#include "kt_update/engine/address_encoding.h"
#include "kt_update/engine/download_target.h"
#include "tests/fuzz/fuzz_check.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdint>

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes only well-formed "%XY" escapes (Qt's decoder also takes malformed ones).
QByteArray percent_decoded(const QByteArray& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0
            && hex_digit(text[i + 2]) >= 0) {
            out += char(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The text after the address's last "/", unless it is empty, "." or "..", or holds a backslash
// or any character that Unicode counts as a control character.
QString expected_name(const QString& address)
{
    const QString last = address.split(u'/').constLast();
    const bool refused = last.isEmpty() || last == u"." || last == u".." || last.contains(u'\\')
        || std::any_of(
            last.begin(), last.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    return refused ? QStringLiteral("up_temp.exe") : last;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    const QString address = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString folder = QStringLiteral("/tmp/kt_update/UpdateTmp");

    const QString path = download_file_path(folder, address);
    FUZZ_CHECK(path == folder + u'/' + expected_name(address));
    FUZZ_CHECK(QFileInfo(QDir::cleanPath(path)).absolutePath() == folder);

    const QByteArray request = download_request(address);
    const QByteArray utf8 = address.toUtf8();
    if (has_chinese(address)) {
        for (const char c : request)
            FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);
        qsizetype high = 0;
        for (const char c : utf8)
            high += static_cast<unsigned char>(c) >= 0x80 ? 1 : 0;
        FUZZ_CHECK(request.size() == utf8.size() + 2 * high);
        FUZZ_CHECK(percent_decoded(request) == percent_decoded(utf8));
    } else {
        FUZZ_CHECK(request == utf8);
    }
    return 0;
}
