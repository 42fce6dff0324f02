/*
 * Chooses the bytes to request for a download address. Only bytes from 0x80 up are escaped, so
 * slashes and existing escapes such as "%20" pass unchanged.
 */
#include "kt_update/engine/address_encoding.h"

bool has_chinese(const QString& text, int* position)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit >= 0x4E00 && unit <= 0x9FA5) {
            // Written only on a hit; otherwise the caller's value stays.
            if (position)
                *position = int(i + 1);
            return true;
        }
    }
    return false;
}

QString url_encode(const QByteArray& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QString result;
    result.reserve(bytes.size() * 3);
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b >= 0x80) {
            result += u'%';
            // High half first: U+4E2D is E4 B8 AD in UTF-8 and becomes "%E4%B8%AD".
            result += QLatin1Char(digits[b >> 4]);
            result += QLatin1Char(digits[b & 0x0F]);
        } else {
            result += QLatin1Char(char(b));
        }
    }
    return result;
}

QByteArray download_request(const QString& address)
{
    return has_chinese(address) ? url_encode(address.toUtf8()).toLatin1() : address.toUtf8();
}
