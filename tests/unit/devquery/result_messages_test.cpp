// Reading replies of the device information query.
#include "common/gbk.h"
#include "quillon/devquery/devquery_error.h"
#include "quillon/devquery/skpxxcx_messages.h"

#include <gtest/gtest.h>

namespace {

// Feeds handwritten replies to tskpxxcxresult::SetXML and checks the fields it leaves behind.
// Accepted replies must fill or clear the fields, whatever the element order, outer names or
// encoding. Replies that cannot be read must raise DevQueryError and leave the earlier contents
// alone. To make clearing and keeping visible, several tests first load success_reply() and then a
// second reply into the same object.
const QString kIllegalXml = QStringLiteral("非法XML文档:服务器返回为空或网络通信异常！");
// Goes in front of replies whose text is GBK; XML without a declaration is read as UTF-8, as one
// of the cases below relies on.
const QByteArray kGbkDeclaration = "<?xml version=\"1.0\" encoding=\"gbk\"?>\n";

QByteArray gbk(const char* utf8)
{
    return to_gbk(QString::fromUtf8(utf8));
}

// Kept in UTF-8 so that it can be passed through gbk() for declared replies or used directly in
// the one without a declaration.
const char kEnterpriseData[]
    = "<skpbh>661822017635</skpbh><nsrsbh>91330106MA2CFX8Q4K</nsrsbh>"
      "<nsrmc>杭州青禾信息科技有限公司</nsrmc><swjgdm>13301060000</swjgdm>"
      "<swjgmc>西湖区税务局</swjgmc><fplxdm>004</fplxdm><dqsz>20240301</dqsz>"
      "<bbh>V2</bbh><kpjh>0</kpjh><qysj>20190315</qysj><qylx>00</qylx><blxx>b</blxx>";

QByteArray success_reply()
{
    return kGbkDeclaration
        + gbk("<business><body><output><returncode>0</returncode><returnmsg>成功</returnmsg>")
        + gbk(kEnterpriseData) + "</output></body></business>";
}

// The fields are compared as GBK bytes even for the reply that arrived in UTF-8, so parsing has to
// convert the text whatever the input encoding was.
void expect_enterprise(const tskpxxcxresult& r)
{
    EXPECT_EQ(r.skpbh, "661822017635");
    EXPECT_EQ(r.nsrsbh, "91330106MA2CFX8Q4K");
    EXPECT_EQ(r.nsrmc, gbk("杭州青禾信息科技有限公司"));
    EXPECT_EQ(r.swjgdm, "13301060000");
    EXPECT_EQ(r.swjgmc, gbk("西湖区税务局"));
    EXPECT_EQ(r.fplxdm, "004");
    EXPECT_EQ(r.dqsz, "20240301");
    EXPECT_EQ(r.bbh, "V2");
    EXPECT_EQ(r.kpjh, "0");
    EXPECT_EQ(r.qysj, "20190315");
    EXPECT_EQ(r.qylx, "00");
    EXPECT_EQ(r.blxx, "b");
}

struct SuccessCase {
    const char* name;
    QByteArray reply;
};

class SuccessfulReply : public testing::TestWithParam<SuccessCase> { };

TEST_P(SuccessfulReply, FillsEveryField)
{
    tskpxxcxresult r;
    r.SetXML(GetParam().reply);
    EXPECT_TRUE(r.Success);
    EXPECT_EQ(r.ReturnCode, QStringLiteral("0"));
    EXPECT_EQ(r.ReturnMsg, QStringLiteral("成功"));
    expect_enterprise(r);
}

// The result element is found by position, as the first child of the root's first child, so other
// outer names and a namespace prefix make no difference. Inside it the fields are found by name,
// in any order. Line breaks and indentation between elements do not count as children.
INSTANTIATE_TEST_SUITE_P(Replies, SuccessfulReply,
    testing::Values(SuccessCase { "gbk_declaration", success_reply() },
        SuccessCase { "reordered_elements",
            kGbkDeclaration
                + gbk("<business><body><output><blxx>b</blxx><qylx>00</qylx><qysj>20190315</qysj>"
                      "<kpjh>0</kpjh><bbh>V2</bbh><dqsz>20240301</dqsz><fplxdm>004</fplxdm>"
                      "<swjgmc>西湖区税务局</swjgmc><swjgdm>13301060000</swjgdm>"
                      "<nsrmc>杭州青禾信息科技有限公司</nsrmc><nsrsbh>91330106MA2CFX8Q4K</nsrsbh>"
                      "<skpbh>661822017635</skpbh><returnmsg>成功</returnmsg>"
                      "<returncode>0</returncode></output></body></business>") },
        SuccessCase { "foreign_outer_names",
            kGbkDeclaration + gbk("<x:reply xmlns:x='urn:q' a='1'><zzz><result>")
                + gbk("<returncode>0</returncode><returnmsg>成功</returnmsg>") + gbk(kEnterpriseData)
                + "</result></zzz></x:reply>" },
        SuccessCase { "indented",
            kGbkDeclaration
                + gbk("<business>\r\n  <body>\r\n    <output>\r\n      <returncode>0</returncode>")
                + gbk("<returnmsg>成功</returnmsg>\r\n") + gbk(kEnterpriseData)
                + "\r\n    </output>\r\n  </body>\r\n</business>\r\n" },
        SuccessCase { "no_declaration_is_utf8",
            QByteArray("<business><body><output><returncode>0</returncode><returnmsg>成功</returnmsg>")
                + kEnterpriseData + "</output></body></business>" }),
    [](const testing::TestParamInfo<SuccessCase>& info) { return std::string(info.param.name); });

struct CodeCase {
    const char* name;
    const char* output; // content of the result element
    QString code;
    bool success;
    QString message;
};

class ReturnCodes : public testing::TestWithParam<CodeCase> { };

TEST_P(ReturnCodes, GiveSuccessAndMessage)
{
    tskpxxcxresult r;
    // Fills every field first, so that the empty checks below prove clearing and not just a fresh
    // object.
    r.SetXML(success_reply());
    r.SetXML(kGbkDeclaration + "<a><b><c>" + gbk(GetParam().output) + "</c></b></a>");
    EXPECT_EQ(r.ReturnCode, GetParam().code);
    EXPECT_EQ(r.Success, GetParam().success);
    EXPECT_EQ(r.ReturnMsg, GetParam().message);
    // Data elements that the reply lacks become empty.
    EXPECT_TRUE(r.nsrsbh.isEmpty());
    EXPECT_TRUE(r.skpbh.isEmpty());
    EXPECT_TRUE(r.nsrmc.isEmpty());
}

// Success needs the code to be exactly "0", so " 0" with a leading blank is a failure. A failure
// message gets the code appended in parentheses: code 7 with text a&b<c gives "a&b<c(7)", and with
// neither code nor message only "()" remains. A success message is left without a suffix, even
// when empty. A code given as an attribute is not read.
INSTANTIATE_TEST_SUITE_P(Replies, ReturnCodes,
    testing::Values(CodeCase { "refused", "<returncode>09d1c2</returncode><returnmsg>口令错误</returnmsg>",
                        QStringLiteral("09d1c2"), false, QStringLiteral("口令错误(09d1c2)") },
        CodeCase { "success_with_empty_message", "<returncode>0</returncode><returnmsg/>",
            QStringLiteral("0"), true, QString() },
        CodeCase { "no_code_no_message", "<other>1</other>", QString(), false, QStringLiteral("()") },
        CodeCase {
            "code_only_as_attribute", "<returncode value='0'/>", QString(), false, QStringLiteral("()") },
        CodeCase { "zero_with_blanks_is_not_zero", "<returncode> 0</returncode><returnmsg>m</returnmsg>",
            QStringLiteral(" 0"), false, QStringLiteral("m( 0)") },
        CodeCase { "escaped_text", "<returncode>7</returncode><returnmsg>a&amp;b&lt;c</returnmsg>",
            QStringLiteral("7"), false, QStringLiteral("a&b<c(7)") }),
    [](const testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

// Builds a small document with a huge expansion. Entity l0 has 3 characters and each later one
// refers ten times to the one before, so l1 expands to 30 characters and l9 to 3 billion. The
// three-level structure and the zero code are otherwise acceptable, which leaves the entities as
// the reason for refusal.
QByteArray billion_laughs()
{
    QByteArray dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY l0 \"lol\">";
    for (int i = 1; i < 10; ++i) {
        dtd += "<!ENTITY l" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            dtd += "&l" + QByteArray::number(i - 1) + ';';
        dtd += "\">";
    }
    return dtd + "]><a><b><c><returncode>0</returncode><nsrmc>&l9;</nsrmc></c></b></a>";
}

// Well-formed and correctly nested, so only its size, just over 2 MiB, can cause the refusal.
QByteArray huge_reply()
{
    QByteArray reply = "<a><b><c><returncode>0</returncode><nsrmc>";
    reply += QByteArray(2 * 1024 * 1024, 'x');
    return reply + "</nsrmc></c></b></a>";
}

struct RejectedCase {
    const char* name;
    QByteArray reply;
    bool illegalXml; // the loader's own error; otherwise the reply lacks its result element
};

class RejectedReply : public testing::TestWithParam<RejectedCase> { };

// SetXML may change no field until the new reply has been parsed and its result element found;
// otherwise the checks after the catch would see a mixture of both replies.
TEST_P(RejectedReply, RaisesAndKeepsThePreviousFields)
{
    tskpxxcxresult r;
    r.SetXML(success_reply());
    try {
        r.SetXML(GetParam().reply);
        // FAIL leaves the test function at once, so the field checks below run only after an error
        // was caught.
        FAIL() << "no error";
    } catch (const DevQueryError& error) {
        if (GetParam().illegalXml)
            EXPECT_EQ(error.message(), kIllegalXml);
        else
            EXPECT_NE(error.message(), kIllegalXml);
    }
    EXPECT_TRUE(r.Success);
    EXPECT_EQ(r.ReturnCode, QStringLiteral("0"));
    EXPECT_EQ(r.ReturnMsg, QStringLiteral("成功"));
    expect_enterprise(r);
}

// The cases marked true must give the loader's message, including replies that are well-formed but
// too large or that use entities. The last three load correctly but lack an element at the
// expected position. In the final one the text before b takes the place of the first child, unlike
// the whitespace in the indented success case.
INSTANTIATE_TEST_SUITE_P(Replies, RejectedReply,
    testing::Values(RejectedCase { "empty", QByteArray(), true },
        RejectedCase { "not_xml", "not xml at all", true },
        RejectedCase { "truncated", "<a><b><c><returncode>0</returncode>", true },
        RejectedCase { "two_roots", "<a><b><c/></b></a><a/>", true },
        RejectedCase { "declaration_only", kGbkDeclaration, true },
        RejectedCase { "wrong_declared_encoding",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><a><b><c>" + gbk("<nsrmc>名</nsrmc>") + "</c></b></a>",
            true },
        RejectedCase { "huge", huge_reply(), true }, RejectedCase { "entity_bomb", billion_laughs(), true },
        RejectedCase { "external_entity",
            "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
            "<a><b><c><returncode>0</returncode><nsrmc>&x;</nsrmc></c></b></a>",
            true },
        RejectedCase { "root_without_child", "<a/>", false },
        RejectedCase { "first_child_without_child", "<a><b/></a>", false },
        RejectedCase { "first_child_is_text", "<a>text<b><c/></b></a>", false }),
    [](const testing::TestParamInfo<RejectedCase>& info) { return std::string(info.param.name); });

// The second reply carries only a code and nsrsbh, so the message and the eleven other data fields
// must lose the values of the first reply.
TEST(Reply, EachSuccessfulReplyOverwritesEveryField)
{
    tskpxxcxresult r;
    r.SetXML(success_reply());
    r.SetXML("<a><b><c><returncode>0</returncode><nsrsbh>N</nsrsbh></c></b></a>");
    EXPECT_TRUE(r.Success);
    EXPECT_EQ(r.nsrsbh, "N");
    EXPECT_TRUE(r.ReturnMsg.isEmpty());
    for (const QByteArray* field : { &r.skpbh, &r.nsrmc, &r.swjgdm, &r.swjgmc, &r.fplxdm, &r.dqsz, &r.bbh,
             &r.kpjh, &r.qysj, &r.qylx, &r.blxx })
        EXPECT_TRUE(field->isEmpty());
}

TEST(Reply, ChineseNameKeepsItsGbkByteCount)
{
    tskpxxcxresult r;
    r.SetXML(kGbkDeclaration + gbk("<a><b><c><returncode>0</returncode><nsrmc>一二三</nsrmc></c></b></a>"));
    // Three characters take two bytes each in GBK, giving 6; the same name in UTF-8 would take 9.
    EXPECT_EQ(r.nsrmc.size(), 6);
}

} // namespace
