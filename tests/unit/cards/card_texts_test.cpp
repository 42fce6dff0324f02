/*
 * Checks the two text builders of the cards: the one that fills placeholders in a template and the
 * one that joins the fields of the QR code. The template cases run as a table, and their expected
 * strings pin down the order of the steps as well as the results. The QR cases work on raw bytes,
 * because the content must pass through without trimming or re-encoding.
 */
#include "quillon/cards/card_texts.h"

#include <gtest/gtest.h>

namespace {

// The label is printed when a row fails, since the texts alone would not say which rule broke.
struct FillCase {
    const char* label;
    QString tmpl;
    QString enterpriseName;
    QString accountName;
    QString expected;
};

class FillTemplateTest : public testing::TestWithParam<FillCase> { };

TEST_P(FillTemplateTest, FillsAsTheCardsNeed)
{
    const FillCase& c = GetParam();
    EXPECT_EQ(fill_card_template(c.tmpl, c.enterpriseName, c.accountName), c.expected) << c.label;
}

const QString kName = QStringLiteral("上海青禾科技有限公司");
const QString kAccount = QStringLiteral("青禾发票助手");

// The rows fix an order. The enterprise name goes in before line breaks and the account name are
// filled, so "甲[%LF]乙[%wxgzh]" comes out as "甲\r\n乙A"; the account name goes in last, so
// placeholders inside it stay. Trimming comes before the enterprise name, whose own blanks
// survive. It removes control characters but not U+3000, which QString::trimmed() would treat the
// other way round.
INSTANTIATE_TEST_SUITE_P(Cases, FillTemplateTest,
    testing::Values(
        FillCase { "enterprise title, trailing blanks trimmed", kEnterpriseTitleTemplate, kName, kAccount,
            QStringLiteral(
                "请先关注官方微信公众号【青禾发票助手】\r\n\r\n并扫描下方二维码向商家提交开票申请") },
        FillCase { "enterprise second line", kEnterpriseMemoTemplate, kName, kAccount, kName },
        FillCase { "account title", kAccountTitleTemplate, kName, QStringLiteral("小禾"),
            QStringLiteral("欢迎关注官方微信公众号【小禾】") },
        FillCase { "account second line keeps the ideographic space", kAccountMemoTemplate, kName, kAccount,
            QStringLiteral("青禾发票助手\u3000您开票的好帮手") },
        FillCase { "placeholders ignore letter case", QStringLiteral("[%nsrmc]|[%Lf]|[%wxGZH]"),
            QStringLiteral("N"), QStringLiteral("A"), QStringLiteral("N|\r\n|A") },
        FillCase { "every occurrence replaced", QStringLiteral("[%LF][%LF][%WXGZH][%WXGZH]"), kName,
            QStringLiteral("A"), QStringLiteral("\r\n\r\nAA") },
        FillCase { "line break inside the enterprise name replaced", QStringLiteral("[%NSRMC]"),
            QStringLiteral("甲[%LF]乙[%wxgzh]"), QStringLiteral("A"), QStringLiteral("甲\r\n乙A") },
        FillCase { "placeholders inside the account name kept", QStringLiteral("[%WXGZH]"), kName,
            QStringLiteral("号[%LF][%NSRMC]"), QStringLiteral("号[%LF][%NSRMC]") },
        FillCase { "blanks around the enterprise name kept", QStringLiteral(" \t[%NSRMC]\r\n"),
            QStringLiteral("  公司  "), kAccount, QStringLiteral("  公司  ") },
        FillCase { "control characters trimmed, ideographic space not",
            QStringLiteral("\x01\u3000甲\u3000\x1f "), kName, kAccount, QStringLiteral("\u3000甲\u3000") },
        FillCase { "empty template", QString(), kName, kAccount, QString() }));

TEST(EnterpriseQrContent, ThreeFieldsEachClosedByCaret)
{
    // The third field is empty, which is why the text ends in two carets: one closes the machine
    // number, one the empty field.
    EXPECT_EQ(enterprise_qr_content("91310000MA1K12345X", "661234567890"),
        QByteArray("91310000MA1K12345X^661234567890^^"));
}

TEST(EnterpriseQrContent, EmptyMachineNumberGivesThreeCarets)
{
    EXPECT_EQ(enterprise_qr_content("91310000MA1K12345X", QByteArray()), QByteArray("91310000MA1K12345X^^^"));
}

TEST(EnterpriseQrContent, NothingTrimmedAndBytesUnchanged)
{
    // The blank is part of the value and also ends the hex escape before it. The two GBK bytes are
    // not valid UTF-8, so a detour through a UTF-8 string would change them.
    const QByteArray gbk("\xC7\xE0 ", 3);
    EXPECT_EQ(enterprise_qr_content(" 123 ", gbk), QByteArray(" 123 ^\xC7\xE0 ^^"));
}

} // namespace
