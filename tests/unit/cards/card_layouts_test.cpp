/*
 * Builds the two cards, enterprise and account, and compares them with fixed expectations. The
 * table-driven test makes a fresh report per row, looks one object up by name and checks its kind,
 * place, fonts and starting text. The plain tests then cover what holds for a report as a whole:
 * page setup, lookup by name, setting text and searching text. No report is shared between tests,
 * so text set in one cannot show up in another.
 */
#include "quillon/cards/card_layouts.h"

#include <gtest/gtest.h>

namespace {

// One object of one card. Picture rows carry a font size of 0 and an empty firstFont, because a
// picture has no font to compare.
struct ObjectCase {
    const char* card;
    QString name;
    CardObject::Kind kind;
    QRectF rectMm;
    int fontPixels96;
    QString firstFont;
};

class CardLayoutTest : public testing::TestWithParam<ObjectCase> { };

// The wrapper compares contents; == on two const char pointers would compare addresses. A card
// name other than "enterprise" gives the account card.
std::unique_ptr<CardReport> make_card(const char* card)
{
    return QByteArray(card) == "enterprise" ? make_enterprise_card() : make_account_card();
}

TEST_P(CardLayoutTest, ObjectSitsWhereTheCardPutsIt)
{
    const ObjectCase& c = GetParam();
    const auto report = make_card(c.card);
    const CardObject* object = report->findObject(c.name);
    // ASSERT rather than EXPECT: the lines below dereference the object, so the test must stop
    // when the name is not found.
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->kind, c.kind);
    EXPECT_EQ(object->rectMm, c.rectMm);
    EXPECT_EQ(object->fontPixels96, c.fontPixels96);
    // value(0) gives an empty string for an empty list, so picture rows pass here without a check
    // of their own.
    EXPECT_EQ(object->fontFamilies.value(0), c.firstFont);
    if (c.kind == CardObject::Kind::Text) {
        EXPECT_TRUE(object->fontFamilies.contains(QStringLiteral("WenQuanYi Micro Hei")));
        EXPECT_TRUE(object->text.isEmpty());
    }
    // band at the margins plus 5 mm
    EXPECT_EQ(report->paperRectMm(*object), c.rectMm.translated(10, 15));
}

// Rectangles are x, y, width and height in millimetres inside the band. For the enterprise
// M_title, { 3.5, 7, 183, 18 } must land on the paper at (13.5, 22) with the same size: 10 mm
// margin on both axes plus 5 mm more downwards.
INSTANTIATE_TEST_SUITE_P(Objects, CardLayoutTest,
    testing::Values(ObjectCase { "enterprise", QStringLiteral("M_title"), CardObject::Kind::Text,
                        { 3.5, 7, 183, 18 }, 19, QStringLiteral("微软雅黑") },
        ObjectCase { "enterprise", QStringLiteral("M_memo"), CardObject::Kind::Text, { 11, 32, 168, 16 }, 16,
            QStringLiteral("Arial") },
        ObjectCase { "enterprise", QStringLiteral("P_kpewm"), CardObject::Kind::Picture, { 34, 52, 120, 120 },
            0, QString() },
        ObjectCase { "account", QStringLiteral("M_title"), CardObject::Kind::Text, { 3.5, 16, 183, 16 }, 19,
            QStringLiteral("微软雅黑") },
        ObjectCase { "account", QStringLiteral("M_memo"), CardObject::Kind::Text, { 3.5, 35, 183, 12 }, 19,
            QStringLiteral("幼圆") },
        ObjectCase { "account", QStringLiteral("P_kpewm"), CardObject::Kind::Picture, { 35, 48, 120, 120 }, 0,
            QString() }));

TEST(CardReportTest, PageIsA4PortraitWithTenMillimetreMargins)
{
    const auto report = make_enterprise_card();
    const QPageLayout& layout = report->pageLayout();
    EXPECT_EQ(layout.pageSize().id(), QPageSize::A4);
    EXPECT_EQ(layout.orientation(), QPageLayout::Portrait);
    EXPECT_EQ(layout.margins(QPageLayout::Millimeter), QMarginsF(10, 10, 10, 10));
}

TEST(CardReportTest, ObjectsAreFoundIgnoringLetterCase)
{
    auto report = make_account_card();
    EXPECT_EQ(report->findObject(QStringLiteral("p_KPEWM")), report->findObject(QStringLiteral("P_kpewm")));
    EXPECT_NE(report->findObject(QStringLiteral("m_title")), nullptr);
    // One character more than an existing name finds nothing, so the whole name has to match.
    EXPECT_EQ(report->findObject(QStringLiteral("P_kpewm2")), nullptr);
}

TEST(CardReportTest, SetTextReachesTextObjectsOnly)
{
    auto report = make_enterprise_card();
    report->setText(QStringLiteral("m_memo"), QStringLiteral("甲公司"));
    // A picture and an unknown name are both passed over without an error, and the picture's text
    // stays empty.
    report->setText(QStringLiteral("P_kpewm"), QStringLiteral("x"));
    report->setText(QStringLiteral("missing"), QStringLiteral("x"));
    EXPECT_EQ(report->findObject(QStringLiteral("M_memo"))->text, QStringLiteral("甲公司"));
    EXPECT_TRUE(report->findObject(QStringLiteral("P_kpewm"))->text.isEmpty());
}

TEST(CardReportTest, FindTextNamesTheObjectsHoldingIt)
{
    auto report = make_enterprise_card();
    report->setText(QStringLiteral("M_title"), QStringLiteral("Follow ABC"));
    report->setText(QStringLiteral("M_memo"), QStringLiteral("abc Ltd"));
    // The search ignores letter case, and the names come back as the card spells them, title
    // before memo.
    EXPECT_EQ(report->findTextObjects(QStringLiteral("aBc")), QStringList({ "M_title", "M_memo" }));
    EXPECT_EQ(report->findTextObjects(QStringLiteral("Ltd")), QStringList({ "M_memo" }));
    EXPECT_TRUE(report->findTextObjects(QStringLiteral("none")).isEmpty());
    // An empty string is contained in every string, so the empty search needs a rule of its own:
    // it finds nothing.
    EXPECT_TRUE(report->findTextObjects(QString()).isEmpty());
}

} // namespace
