// The request of the device information query, byte for byte.
#include "common/gbk.h"
#include "quillon/devquery/skpxxcx_messages.h"

#include <gtest/gtest.h>

namespace {

// Checks the request bytes of tskpxxcxparam against a literal template. The caller passes the
// password already escaped, so each case states the expected escaping itself instead of computing
// it. The remaining tests cover repeated calls and the fixed identifiers.
QByteArray expected_request(const QByteArray& escapedGbkPassword)
{
    return "<?xml version=\"1.0\" encoding=\"gbk\"?>\n<business id=\"SKPXXCX\" comment=\""
        + to_gbk(QStringLiteral("税控盘信息查询")) + "\"><body yylxdm=\"1\"><input><skpkl>"
        + escapedGbkPassword + "</skpkl></input></body></business>\n";
}

struct RequestCase {
    const char* name;
    QString password;
    QByteArray escaped;
};

class RequestBytes : public testing::TestWithParam<RequestCase> { };

TEST_P(RequestBytes, AreWrittenInGbkWithoutIndentation)
{
    tskpxxcxparam param;
    param.SetSkpkl(GetParam().password);
    EXPECT_EQ(param.GetXML(), expected_request(GetParam().escaped));
}

// A null password still gives an opening and a closing skpkl tag, not a self-closed one. The
// greater-than sign is escaped but quotes stay as they are, and Chinese text is expected as raw
// GBK bytes.
INSTANTIATE_TEST_SUITE_P(Passwords, RequestBytes,
    testing::Values(RequestCase { "default", QStringLiteral("13572460"), "13572460" },
        RequestCase { "empty", QString(), "" },
        RequestCase { "ampersand_and_less_than", QStringLiteral("a&b<c"), "a&amp;b&lt;c" },
        RequestCase { "greater_than_and_quotes", QStringLiteral("x>\"y'"), "x&gt;\"y'" },
        RequestCase { "chinese", QStringLiteral("口令"), to_gbk(QStringLiteral("口令")) }),
    [](const testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

TEST(Request, EachCallBuildsAFreshDocument)
{
    tskpxxcxparam param;
    param.SetSkpkl(QStringLiteral("first"));
    // The result is dropped on purpose: if a call left its elements behind, "first" would show up
    // in the next document.
    param.GetXML();
    param.SetSkpkl(QStringLiteral("second"));
    const QByteArray once = param.GetXML();
    EXPECT_EQ(once, expected_request("second"));
    EXPECT_EQ(param.GetXML(), once);
}

TEST(Request, IdentifiesTheBusiness)
{
    // No setter is called, so these values must be there from construction.
    const tskpxxcxparam param;
    EXPECT_EQ(param.GetId(), QStringLiteral("SKPXXCX"));
    EXPECT_EQ(param.GetComment(), QStringLiteral("税控盘信息查询"));
    EXPECT_EQ(param.GetYylxdm(), QStringLiteral("1"));
}

} // namespace
