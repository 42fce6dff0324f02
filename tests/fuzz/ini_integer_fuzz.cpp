// Integer settings (every port, flag and time-out) as a settings file holds them: decimal with a
// sign, hexadecimal after "0x", "0X" or "$" wrapping like a 32-bit word, anything else the
// default. Checked against a digit-by-digit reading of the same rule, and a written number reads
// back as written.
#include "common/ini_file.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/scratch_file.h"

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <string>

namespace {

QString g_path;
constexpr int kDefault = -12345;
constexpr size_t kValueLimit = 2047; // longer values are cut

// Bytes that are not printable ASCII become characters that numbers are made of.
const char kAlphabet[] = "0123456789abcdefABCDEFxX$+- \t";

std::string value_from(const uint8_t* data, size_t size)
{
    std::string value;
    for (size_t i = 0; i < size; ++i) {
        const char c = char(data[i]);
        const bool printable = c >= 0x20 && c < 0x7F && c != '"' && c != '\'';
        value += printable ? c : kAlphabet[data[i] % (sizeof kAlphabet - 1)];
    }
    return value;
}

std::string without_blanks(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

int digit_value(char c)
{
    const std::string digits = "0123456789abcdef";
    const size_t at = digits.find(char(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c));
    return at == std::string::npos ? 99 : int(at);
}

std::optional<int32_t> expected_integer(const std::string& stored)
{
    std::string s = without_blanks(without_blanks(stored).substr(0, kValueLimit));
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    unsigned base = 10;
    for (const std::string prefix : { "0x", "0X", "$" }) {
        if (s.rfind(prefix, 0) == 0) {
            base = 16;
            s.erase(0, prefix.size());
            break;
        }
    }
    if (s.empty())
        return std::nullopt;
    const uint64_t largest = base == 16 ? 0xFFFFFFFFu : (negative ? 2147483648u : 2147483647u);
    uint64_t magnitude = 0;
    for (const char c : s) {
        const int d = digit_value(c);
        if (d >= int(base))
            return std::nullopt;
        magnitude = magnitude * base + unsigned(d);
        if (magnitude > largest)
            return std::nullopt;
    }
    const uint32_t bits = uint32_t(magnitude);
    return int32_t(negative ? 0u - bits : bits);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_path = scratch_path(QStringLiteral("ini_integer_fuzz"), QStringLiteral("set.ini"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    const std::string stored = value_from(data, size);
    write_scratch(g_path, "[SetInfo]\r\nSoftup=" + QByteArray::fromStdString(stored) + "\r\n");
    const IniFile ini(g_path);
    const std::optional<int32_t> expected = expected_integer(stored);
    FUZZ_CHECK(ini.readInteger(QStringLiteral("setinfo"), QStringLiteral("SOFTUP"), kDefault)
        == expected.value_or(kDefault));
    FUZZ_CHECK(ini.readBool(QStringLiteral("SetInfo"), QStringLiteral("Softup"), true)
        == (expected ? *expected != 0 : true));

    // Any number written reads back the same.
    uint32_t bits = 0;
    for (size_t i = 0; i < size; ++i)
        bits = bits * 131 + data[i];
    IniFile writable(g_path);
    writable.writeInteger(QStringLiteral("SetInfo"), QStringLiteral("Port"), int32_t(bits));
    FUZZ_CHECK(
        writable.readInteger(QStringLiteral("SetInfo"), QStringLiteral("Port"), kDefault) == int32_t(bits));
    return 0;
}
