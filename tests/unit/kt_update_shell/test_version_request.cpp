/*
 * Checks the three steps that turn settings and a start parameter into the posted form, without
 * any network. version_request() joins labelled values with '|', cut_form_fields() splits such
 * text into fields, and form_body() encodes the fields and joins them with '&'.
 */
#include "common/program_folder.h"
#include "kt_update/shell/tpubinfo.h"
#include "kt_update/shell/version_check.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(VersionRequest, FieldsInOrderFromSettingsAndParameter)
{
    QTemporaryDir dir;
    // Has to come before tpubinfo is created, which takes its folders from the program folder.
    set_program_folder_override(dir.path() + QStringLiteral("/"));
    tpubinfo info;
    info.Softid = QStringLiteral("VXHOST");
    // The software id comes from the settings; the other four values are fields 2 to 5 of the
    // parameter, cut at '~'. Field 1 is skipped.
    EXPECT_EQ(version_request(info, QStringLiteral("x~2.0~91110000~11101~661234567890")),
              QStringLiteral("RJDM=VXHOST|KHD_BB=2.0|KHSH=91110000|SWJG=11101|SKPBH=661234567890"));
    // missing fields are empty, values are not trimmed
    info.Softid = QStringLiteral("*");
    EXPECT_EQ(version_request(info, QStringLiteral("x~ 2.0 ")), QStringLiteral("RJDM=*|KHD_BB= 2.0 |KHSH=|SWJG=|SKPBH="));
    // The pieces are "x", three empty ones, "5" and "6": the fifth fills SKPBH and the sixth is
    // ignored.
    EXPECT_EQ(version_request(info, QStringLiteral("x~~~~5~6")), QStringLiteral("RJDM=*|KHD_BB=|KHSH=|SWJG=|SKPBH=5"));
}

namespace {
// One cutting case: a label for the failure message, the text, and the fields expected from it.
struct CutCase {
    const char* what;
    const char* text;
    QStringList fields;
};
} // namespace

TEST(VersionRequest, LooseFieldCutting)
{
    // A blank or control character ends a field just as '|' does, but blanks next to a separator
    // do not add an empty field, while two separators in a row do. Quotes group text only when
    // they open the field.
    const CutCase cases[] = {
        {"plain", "RJDM=*|KHD_BB=2.0", {"RJDM=*", "KHD_BB=2.0"}},
        {"empty values stay", "A=|B=", {"A=", "B="}},
        {"a blank ends a field", "KHSH=9111 0000|SWJG=1", {"KHSH=9111", "0000", "SWJG=1"}},
        {"blanks around separators dropped", "A=1 | B=2", {"A=1", "B=2"}},
        {"leading blanks skipped", "  A=1", {"A=1"}},
        {"control character ends a field", "A=1\tB=2", {"A=1", "B=2"}},
        {"two separators give an empty field", "A=1||B=2", {"A=1", "", "B=2"}},
        {"trailing separator gives an empty field", "A=1|", {"A=1", ""}},
        {"quoted field up to its closing quote", "\"A=1 2\"|B=3", {"A=1 2", "B=3"}},
        {"a quote inside a field is kept", "A=\"1 2\"", {"A=\"1", "2\""}},
        {"empty text", "", {}},
    };
    for (const CutCase& c : cases)
        EXPECT_EQ(cut_form_fields(QString::fromUtf8(c.text), QLatin1Char('|')), c.fields) << c.what;
}

TEST(VersionRequest, FormEncoding)
{
    // Only the first '=' separates name and value; later ones are encoded. Letters, digits and
    // "-._*" stay, a blank becomes %20 and not '+', and other characters become their UTF-8 bytes.
    // Empty fields keep their place, giving "&&".
    const struct {
        QStringList fields;
        const char* body;
    } cases[] = {
        {{"RJDM=*", "KHD_BB=2.0"}, "RJDM=*&KHD_BB=2.0"},
        {{"A=a-b.c_d*"}, "A=a-b.c_d*"},
        {{"A=x y+z/~!"}, "A=x%20y%2Bz%2F%7E%21"},
        {{"A=税控"}, "A=%E7%A8%8E%E6%8E%A7"},
        {{"A=1=2"}, "A=1%3D2"},
        {{"A="}, "A="},
        {{"bare"}, "bare"},
        {{"A=1", "", "B=2"}, "A=1&&B=2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(form_body(c.fields), QByteArray(c.body)) << c.body;
}
