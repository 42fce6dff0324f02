// A scan as the reading thread hands it over: the gun's bytes in the 5120-byte read buffer.
// The text is the trimmed part before the first NUL; the fields are its "→" pieces, cut short.
#include "common/text_split.h"
#include "quillon/scanner/scan_text.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/guarded_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kReadBufferSize = 5120;

bool control_at_an_end(const QByteArray& text)
{
    return !text.isEmpty() && (static_cast<unsigned char>(text.front()) <= 0x20
                               || static_cast<unsigned char>(text.back()) <= 0x20);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GuardedBuffer buffer(kReadBufferSize);
    std::memset(buffer.data(), 0, kReadBufferSize);
    const size_t used = std::min<size_t>(size, kReadBufferSize);
    std::memcpy(buffer.data(), data, used);

    const ScanText scan = parse_scan(buffer.data(), kReadBufferSize);
    FUZZ_CHECK(buffer.guardIntact());

    const QByteArray delivered(buffer.data(), qsizetype(strnlen(buffer.data(), kReadBufferSize)));
    FUZZ_CHECK(delivered.contains(scan.text));
    FUZZ_CHECK(!control_at_an_end(scan.text));
    FUZZ_CHECK(!scan.text.contains('\0'));

    const QByteArray arrow(kArrowSeparator);
    const QList<QByteArray> pieces = split_text(scan.text, arrow);
    FUZZ_CHECK(scan.fields.isEmpty() == (pieces.size() < 4));
    FUZZ_CHECK(scan.fields.isEmpty() || scan.fields.size() == pieces.size());
    for (qsizetype i = 0; i < scan.fields.size(); ++i) {
        // A field is the end of its trimmed piece, shorter by the cut, never more.
        const QByteArray piece = trim_controls(pieces[i]);
        const QByteArray& field = scan.fields[i];
        const qsizetype cut = i == 0 ? 2 : 1;
        FUZZ_CHECK(piece.endsWith(field));
        FUZZ_CHECK(field.size() == std::max<qsizetype>(0, piece.size() - cut));
        FUZZ_CHECK(!field.contains(arrow));
    }
    return 0;
}
