/*
 * Checks how a scanned buffer is split into text and fields, and which bytes are trimmed from its
 * ends. The table cases pass raw bytes with an explicit length, so a NUL and whatever follows it
 * reach the parser too. They show the text ending at the first NUL and fields appearing once the
 * text has four pieces.
 */
#include "quillon/scanner/scan_text.h"

#include <gtest/gtest.h>

namespace {

const QByteArray kArrow("\xA1\xFA");

ScanText parse(const QByteArray& bytes)
{
    return parse_scan(bytes.constData(), static_cast<int>(bytes.size()));
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct Case {
    const char* name;
    QByteArray buffer;
    QByteArray text;
    QList<QByteArray> fields;
};

class ParseScan : public testing::TestWithParam<Case> {};

TEST_P(ParseScan, GivesTextAndFields)
{
    const Case& c = GetParam();
    const ScanText scan = parse(c.buffer);
    EXPECT_EQ(scan.text, c.text);
    EXPECT_EQ(scan.fields, c.fields);
}

// Built by count, because a QByteArray made from the literal "\0" would be empty.
const QByteArray kNul(1, '\0');

// In four_pieces the first piece drops two bytes, N:ACME to ACME, and each later one drops one,
// S912345 to 912345.
INSTANTIATE_TEST_SUITE_P(
    Scans, ParseScan,
    testing::Values(
        Case{"four_pieces", "\r\n N:ACME" + kArrow + "S912345" + kArrow + "J661" + kArrow + "Dx\t\r\n" + kNul + "junk",
             "N:ACME" + kArrow + "S912345" + kArrow + "J661" + kArrow + "Dx",
             {"ACME", "912345", "661", "x"}},
        Case{"three_pieces_give_no_fields", "a" + kArrow + "b" + kArrow + "c" + kNul, "a" + kArrow + "b" + kArrow + "c", {}},
        Case{"plain_text", "  HELLO \x01" + kNul, "HELLO", {}},
        Case{"empty", kNul + "abc", "", {}},
        Case{"short_pieces_become_empty", "ab" + kArrow + "c" + kArrow + "d" + kArrow + "e" + kNul,
             "ab" + kArrow + "c" + kArrow + "d" + kArrow + "e", {"", "", "", ""}},
        Case{"pieces_trimmed_before_the_cut", "12X " + kArrow + "  YZ " + kArrow + "\tWV" + kArrow + "U" + kArrow + kNul,
             "12X " + kArrow + "  YZ " + kArrow + "\tWV" + kArrow + "U" + kArrow, {"X", "Z", "V", "", ""}},
        // Double-byte characters at a cut: the first piece loses two bytes, the others one byte.
        Case{"gbk_cut_at_field_start", "\xC6\xF3\xD2\xB5" + kArrow + "\xC3\xFB\xB3\xC6" + kArrow + "\xCB\xB0" + kArrow + "\xBA\xC5" + kNul,
             "\xC6\xF3\xD2\xB5" + kArrow + "\xC3\xFB\xB3\xC6" + kArrow + "\xCB\xB0" + kArrow + "\xBA\xC5",
             {"\xD2\xB5", "\xFB\xB3\xC6", "\xB0", "\xC5"}},
        Case{"high_bytes_not_trimmed", "\xA1\xA1X\xFF" + kNul, "\xA1\xA1X\xFF", {}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ParseScan, BufferWithoutNulIsTakenToItsEnd)
{
    QByteArray buffer(5120, 'Q');
    buffer[5119] = 'E';
    const ScanText scan = parse(buffer);
    EXPECT_EQ(scan.text.size(), 5120);
    EXPECT_EQ(scan.text.back(), 'E');
}

TEST(TrimControls, RemovesBytesUpToBlankAtBothEnds)
{
    // The length of 9 is given because the literal holds its own NUL. The blank between x and y
    // stays, and so does 0x7f, which lies above the blank.
    EXPECT_EQ(trim_controls(QByteArray("\x1f\x20\x09x y\x7f\x0d\x00", 9)), QByteArray("x y\x7f"));
    EXPECT_EQ(trim_controls(QByteArray(" \t\r\n")), QByteArray());
}

} // namespace
