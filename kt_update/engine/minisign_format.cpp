/*
 * Converts minisign keys, signatures and trusted comments between text and structs. Reading goes
 * from lines to strict base64 of an exact length and then to fixed offsets in the decoded bytes,
 * while the format functions write the same layout back. Key files are read leniently, skipping
 * lines that hold no key, whereas one wrong part makes a signature or trusted comment yield
 * nothing.
 */
#include "kt_update/engine/minisign_format.h"

#include <algorithm>

namespace {

constexpr char kUntrusted[] = "untrusted comment:";
constexpr char kTrusted[] = "trusted comment: ";

// Does no bounds check: from must hold at least at + N bytes. The callers ensure this by decoding
// to an exact size first.
template <size_t N> void take(std::array<unsigned char, N>& out, const QByteArray& from, qsizetype at)
{
    std::copy_n(from.constData() + at, N, out.begin());
}

template <size_t N> QByteArray bytes_of(const std::array<unsigned char, N>& in)
{
    return QByteArray(reinterpret_cast<const char*>(in.data()), qsizetype(N));
}

// Strict base64: any stray character, missing padding or wrong length gives nothing.
std::optional<QByteArray> decode(const QByteArray& text, qsizetype size)
{
    const auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the bytes again and comparing leaves one accepted spelling for each value. For
    // example, 64 bytes must come as 88 characters ending in "==", and the same text without its
    // padding is refused.
    if (!result || result.decoded.size() != size || result.decoded.toBase64() != text)
        return std::nullopt;
    return result.decoded;
}

QList<QByteArray> lines_of(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    // A final line end makes split return an extra empty item. Without dropping it, a four-line
    // signature file would count as five lines and be refused.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

} // namespace

bool plain_decimal(const QByteArray& text)
{
    // The largest accepted value, eighteen nines, is below the qint64 limit of about 9.22e18, so
    // the later toLongLong cannot overflow.
    return !text.isEmpty() && text.size() <= 18
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

QList<MinisignKey> parse_public_keys(const QByteArray& text)
{
    QList<MinisignKey> keys;
    if (text.size() > kMaxKeysFileBytes)
        return keys;
    for (const QByteArray& raw : lines_of(text)) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(kUntrusted))
            continue;
        // 42 bytes are the 2 letters "Ed", the 8-byte id at offset 2 and the 32-byte key at offset
        // 10.
        const auto decoded = decode(line, 42);
        if (!decoded || !decoded->startsWith("Ed"))
            continue;
        MinisignKey key;
        take(key.id, *decoded, 2);
        take(key.key, *decoded, 10);
        keys << key;
    }
    return keys;
}

QByteArray format_public_key(const MinisignKey& key)
{
    QByteArray id = bytes_of(key.id);
    // Only the id in the comment line is reversed; the encoded line below keeps the stored byte
    // order, which parse_public_keys reads back.
    std::reverse(id.begin(), id.end()); // minisign shows the id as a little-endian number
    return "untrusted comment: minisign public key " + id.toHex().toUpper() + '\n'
        + ("Ed" + bytes_of(key.id) + bytes_of(key.key)).toBase64() + '\n';
}

std::optional<MinisignSignature> parse_signature(const QByteArray& text)
{
    if (text.size() > kMaxSignatureBytes)
        return std::nullopt;
    const QList<QByteArray> lines = lines_of(text);
    if (lines.size() != 4 || !lines[0].startsWith(kUntrusted) || !lines[2].startsWith(kTrusted))
        return std::nullopt;
    // A stray CR would make the signed comment differ from what the file shows.
    if (std::any_of(lines.begin(), lines.end(), [](const QByteArray& line) { return line.contains('\r'); }))
        return std::nullopt;
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature, hence the
    // offsets 0, 2 and 10 below.
    const auto signature = decode(lines[1], 74);
    const auto global = decode(lines[3], 64);
    if (!signature || !global)
        return std::nullopt;
    MinisignSignature result;
    result.algorithm = signature->left(2);
    if (result.algorithm != "ED" && result.algorithm != "Ed")
        return std::nullopt;
    take(result.keyId, *signature, 2);
    take(result.signature, *signature, 10);
    // sizeof counts the closing NUL, so 18 - 1 = 17 characters are cut off. The rest is kept byte
    // for byte, without trimming, because the global signature covers it.
    result.trustedComment = lines[2].mid(qsizetype(sizeof kTrusted) - 1);
    take(result.globalSignature, *global, 0);
    return result;
}

QByteArray format_signature(const MinisignSignature& signature)
{
    return "untrusted comment: signature from minisign secret key\n"
        + (signature.algorithm + bytes_of(signature.keyId) + bytes_of(signature.signature)).toBase64() + '\n'
        + kTrusted + signature.trustedComment + '\n' + bytes_of(signature.globalSignature).toBase64() + '\n';
}

std::optional<SignedRelease> parse_trusted_comment(const QByteArray& comment)
{
    std::optional<QByteArray> soft, ver, file, size;
    for (const QByteArray& field : comment.split(' ')) {
        if (field.isEmpty())
            continue;
        const qsizetype equals = field.indexOf('=');
        // Refuses a word without "=" as well as one with an empty name, such as "=5". A value
        // therefore cannot contain a space: "file=a b" breaks into "file=a" and the refused word
        // "b".
        if (equals <= 0)
            return std::nullopt;
        const QByteArray name = field.left(equals);
        std::optional<QByteArray>* slot = name == "soft" ? &soft
            : name == "ver"                              ? &ver
            : name == "file"                             ? &file
            : name == "size"                             ? &size
                                                         : nullptr;
        if (!slot)
            continue;
        // A repeated field is refused rather than letting the first or last one win, so the
        // comment can be read in one way only.
        if (slot->has_value() || equals + 1 == field.size())
            return std::nullopt;
        *slot = field.mid(equals + 1);
    }
    if (!soft || !ver || !file || !size || !plain_decimal(*size))
        return std::nullopt;
    return SignedRelease { QString::fromUtf8(*soft), QString::fromUtf8(*ver), QString::fromUtf8(*file),
        size->toLongLong() };
}

QByteArray format_trusted_comment(const SignedRelease& release)
{
    return "soft=" + release.soft.toUtf8() + " ver=" + release.ver.toUtf8() + " file=" + release.file.toUtf8()
        + " size=" + QByteArray::number(release.size);
}
