/*
 * Pins down json_value(), which finds a member in a server reply by searching the text and not by
 * parsing JSON, with the odd results that brings. The name is upper-cased and looked for anywhere
 * in the reply, the value runs from the colon to the next comma, and a name that is not found
 * yields the first member's value. One loop runs the table of replies, and a last test fixes the
 * wording of the substitute reply.
 */
#include "kt_update/shell/version_check.h"

#include <gtest/gtest.h>

namespace {
struct Case {
    const char* what;
    // A null pointer stands for the substitute reply, an empty string for a reply without content.
    const char* reply;
    const char* name;
    const char* expected;
};

// The texts hold a bar and colons but no comma, because a comma would end the value.
const char* kFull =
    R"({"CODE":"1","ERROR_CODE":"1","ZXBB":"3.0","KHD_BB":"2.0","MS":"修复打印|新增扫码","DZ":"http://dl.example.com/up/setup.exe","FHASH":"0123456789ABCDEF0123456789ABCDEF","QZZT":"N"})";

// In {"MS":"a,b","X":"1"} the cut at the comma leaves "a without its closing quote, and the result
// is empty. With a blank after the colon the value does not begin with a quote, so it is taken as
// unquoted and keeps both.
const Case kCases[] = {
    {"quoted string", kFull, "CODE", "1"},
    {"second member", kFull, "ERROR_CODE", "1"},
    {"version", kFull, "ZXBB", "3.0"},
    {"client version", kFull, "KHD_BB", "2.0"},
    {"bars stay", kFull, "MS", "修复打印|新增扫码"},
    {"address keeps its colon", kFull, "DZ", "http://dl.example.com/up/setup.exe"},
    {"digest", kFull, "FHASH", "0123456789ABCDEF0123456789ABCDEF"},
    {"name is upper-cased first", kFull, "qzzt", "N"},
    {"blank before the value keeps blank and quotes", R"({"CODE": "1","ERROR_CODE":"1"})", "CODE", R"( "1")"},
    {"unquoted last member keeps the brace", R"({"A":"x","CODE":1})", "CODE", "1}"},
    {"unquoted member before a comma", R"({"CODE":1,"B":"2"})", "CODE", "1"},
    {"comma inside a quoted value leaves no closing quote", R"({"MS":"a,b","X":"1"})", "MS", ""},
    {"comma inside an unquoted value cuts it", R"({"MS":a,b})", "MS", "a"},
    {"null in any case becomes an empty string", R"({"DZ":null,"X":"1"})", "DZ", ""},
    {"null inside a value cuts it", R"({"MS":"annulled","X":"1"})", "MS", "an"},
    {"NuLl mixed case", R"({"MS":"xNuLly"})", "MS", "x"},
    {"missing member falls back to the first", R"({"code":"-1","msg":"busy"})", "CODE", "-1"},
    {"missing FHASH gives the first member", R"({"CODE":"1","ERROR_CODE":"1"})", "FHASH", "1"},
    {"member names are case-sensitive in the reply", R"({"CODE":"1","FHash":"AB"})", "FHASH", "1"},
    {"a value spelling a member name is found first", R"({"QZZT":"ZXBB","ZXBB":"3.0"})", "ZXBB", "ZXBB"},
    {"empty reply", "", "CODE", ""},
    {"no colon: the whole rest", R"("CODE")", "CODE", "CODE"},
    {"opening quote without a closing one", R"({"CODE":"1)", "CODE", ""},
    {"nothing after the colon", R"({"CODE":)", "CODE", ""},
    {"substitute reply gives -1", nullptr, "CODE", "-1"},
};
} // namespace

TEST(JsonValue, FindsMembersByTextSearch)
{
    for (const Case& c : kCases) {
        const QString reply = c.reply ? QString::fromUtf8(c.reply) : substitute_reply();
        EXPECT_EQ(json_value(reply, QString::fromUtf8(c.name)), QString::fromUtf8(c.expected)) << c.what;
    }
}

TEST(JsonValue, SubstituteReplyIsTheFixedText)
{
    EXPECT_EQ(substitute_reply(), QStringLiteral("{\"code\":\"-1\",\"msg\":\"服务器忙无法及时响应，请稍候再试!\"}"));
    // its ERROR_CODE falls back to the first member too, so it never offers an update
    EXPECT_EQ(json_value(substitute_reply(), QStringLiteral("ERROR_CODE")), QStringLiteral("-1"));
}
