// A keyboard-mode scanner gun's key events (three bytes each: code low byte, code high bit, value)
// through the US keymap. What comes out is GBK text without control bytes but the LF that ends a
// scan and the separators of GS1 and ISO/IEC 15434 data (EOT, FS, GS, RS, US), and a press gives
// at most one character, one scan end or one dropped key.
#include "common/gbk.h"
#include "devices/Scanner_Access/key_text_decoder.h"
#include "tests/fuzz/fuzz_check.h"

#include <algorithm>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static KeyTextDecoder decoder("us");
    FUZZ_CHECK(decoder.valid());
    decoder.reset();
    decoder.takeDropped();

    std::string out;
    int presses = 0;
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const uint16_t code = static_cast<uint16_t>(data[i] | ((data[i + 1] & 1) << 8));
        const int32_t value = data[i + 2] % 4; // 3 is no key value at all
        presses += value == 1;
        decoder.key(code, value, out);
    }
    FUZZ_CHECK(std::none_of(out.begin(), out.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        const bool separator = byte == 0x04 || (byte >= 0x1c && byte <= 0x1f);
        return (byte < 0x20 && byte != '\n' && !separator) || byte == 0x7f;
    }));
    const QByteArray bytes = QByteArray::fromStdString(out);
    const QString text = from_gbk(bytes);
    FUZZ_CHECK(to_gbk(text) == bytes);
    FUZZ_CHECK(text.size() + decoder.takeDropped() <= presses);
    return 0;
}
