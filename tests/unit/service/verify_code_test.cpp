// The verification code: MD5 over tax number + infix + machine number (GBK bytes), last six
// hex digits in upper case. Expected values computed independently (Python hashlib).
#include "quillon/service/verify_code.h"

#include <gtest/gtest.h>

struct VerifyCase {
    QByteArray nsrsbh;
    QByteArray skpbh;
    QByteArray code;
};

class VerifyCode : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyCode, MatchesTheDigestOfTheJoinedBytes)
{
    const VerifyCase& c = GetParam();
    const QByteArray code = make_verify_code(c.nsrsbh, c.skpbh);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(make_verify_code(c.nsrsbh, c.skpbh), code) << "the same machine always shows the same code";
    ASSERT_EQ(code.size(), 6);
    for (char ch : code)
        EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')) << ch;
}

INSTANTIATE_TEST_SUITE_P(
    Table, VerifyCode,
    ::testing::Values(VerifyCase{"91350200MA2XYZ1234", "661234567890", "22ACE5"},
                      VerifyCase{"123456789012345", "499000000001", "1B527F"},
                      VerifyCase{"91110108MA01ABCDEF", "", "6055FF"},
                      VerifyCase{"", "", "6866B6"},
                      // 91350200中文测试 / 机器01 as GBK bytes
                      VerifyCase{"91350200\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4", "\xBB\xFA\xC6\xF7" "01", "2A4CF4"}));

TEST(VerifyInfix, IsThreeAsciiLetters)
{
    const QByteArray infix(kVerifyInfix);
    ASSERT_EQ(infix.size(), 3);
    for (char ch : infix)
        EXPECT_TRUE((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'));
}
