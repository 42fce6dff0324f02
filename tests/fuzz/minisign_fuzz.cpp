// The publisher's keys file, a fetched .minisig and its trusted comment: whatever parses writes
// back to text that parses to the same value.
#include "kt_update/engine/minisign_format.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>

// Offers the same bytes to three parsers in turn, none relying on another's result. Parsed values
// are compared, not texts, so input spelled differently from the formatter's output still passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));

    const QList<MinisignKey> keys = parse_public_keys(text);
    // Oversized text must give no keys at all, not just the first ones.
    FUZZ_CHECK(text.size() <= kMaxKeysFileBytes || keys.isEmpty());
    QByteArray written;
    for (const MinisignKey& key : keys)
        written += format_public_key(key);
    // With no keys, empty text must parse to an empty list.
    FUZZ_CHECK(parse_public_keys(written) == keys);

    if (const auto signature = parse_signature(text)) {
        FUZZ_CHECK(signature->algorithm == "ED" || signature->algorithm == "Ed");
        FUZZ_CHECK(!signature->trustedComment.contains('\n') && !signature->trustedComment.contains('\r'));
        const QByteArray again = format_signature(*signature);
        // Rewritten text above the limit is not required to parse.
        if (again.size() <= kMaxSignatureBytes)
            FUZZ_CHECK(parse_signature(again) == signature);
    }

    if (const auto release = parse_trusted_comment(text)) {
        FUZZ_CHECK(release->size >= 0 && !release->soft.isEmpty() && !release->ver.isEmpty()
            && !release->file.isEmpty());
        const auto again = parse_trusted_comment(format_trusted_comment(*release));
        // An empty optional never equals a value, so a failed second parse breaks this too.
        FUZZ_CHECK(again == release);
    }
    return 0;
}
