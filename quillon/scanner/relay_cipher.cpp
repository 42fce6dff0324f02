/*
 * Passes datagrams through the library's two functions, which take the input size and return the
 * output size in the same length variable. With its function not bound, encryption throws, while
 * decryption returns an empty text.
 */
#include "quillon/scanner/relay_cipher.h"

#include "quillon/service/maker_libraries.h"

#include <stdexcept>

namespace {

// Cryptlet's output length, kept inside the buffer that was handed to it.
QByteArray take_output(QByteArray& output, int length)
{
    // A negative length gives an empty text; 50 reported for a 40-byte buffer gives 40.
    output.truncate(qBound(0, length, static_cast<int>(output.size())));
    return output;
}

} // namespace

QByteArray relay_encrypt(const QByteArray& plain, const QByteArray& key)
{
    const CryptFn encrypt = MakerLibraries::get().encryptData;
    if (!encrypt)
        throw std::runtime_error("Cryptlet: encryptData is not bound");
    int length = static_cast<int>(plain.size());
    // Leaves room for growth: 10 plain bytes get a buffer of 120.
    QByteArray output(2 * plain.size() + 100, '\0');
    encrypt(plain.constData(), key.constData(), &length, output.data());
    if (length <= 0 || length > output.size())
        throw std::runtime_error("Cryptlet: encryptData failed");
    return take_output(output, length);
}

QByteArray relay_decrypt(const QByteArray& data, const QByteArray& key)
{
    const CryptFn decrypt = MakerLibraries::get().DecryptData;
    if (!decrypt || data.isEmpty())
        return {};
    int length = static_cast<int>(data.size());
    QByteArray output(data.size(), '\0');
    decrypt(data.constData(), key.constData(), &length, output.data());
    return take_output(output, length);
}

QByteArray peer_command(const QByteArray& plain)
{
    constexpr qsizetype kHeaderSize = 6;
    // Six bytes or fewer give an empty command.
    return plain.mid(kHeaderSize);
}
