/*
 * Checks the small text helpers: splitting by a separator, picking a field by number, finding a
 * parent folder and converting to and from GBK. The tables concentrate on the edges, where the
 * helpers differ: empty input, a separator at the end, two in a row and numbers out of range.
 */
#include "common/fields.h"
#include "common/gbk.h"
#include "common/text_split.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitText, Cases)
{
    struct Case {
        QByteArray text;
        QByteArray separator;
        QList<QByteArray> pieces;
    };
    const QByteArray arrow(kArrowSeparator);
    // Empty text gives no piece at all, while a lone separator gives two empty ones. Separators
    // are taken from the left, so "a^^^b" splits into "a" and "^b".
    const Case cases[] = {
        {"", "^^", {}},
        {"a", "^^", {"a"}},
        {"a^^b", "^^", {"a", "b"}},
        {"a^^", "^^", {"a", ""}},
        {"^^", "^^", {"", ""}},
        {"a^^^b", "^^", {"a", "^b"}},
        {"1" + arrow + "2" + arrow + arrow + "4", arrow, {"1", "2", "", "4"}},
        {"\xC7\xE0" + arrow + "x", arrow, {"\xC7\xE0", "x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_text(c.text, c.separator), c.pieces) << c.text.toStdString();
}

TEST(Fields, NthFieldAndPieceCount)
{
    struct Case {
        int n;
        QString text;
        QChar delimiter;
        QString field;
    };
    // Fields are counted from 1. Number 0 and numbers past the end give an empty string, the same
    // result as an empty field, so a caller cannot tell them apart.
    const Case cases[] = {
        {1, QStringLiteral("a~b~c"), u'~', QStringLiteral("a")},
        {3, QStringLiteral("a~b~c"), u'~', QStringLiteral("c")},
        {4, QStringLiteral("a~b~c"), u'~', QString()},
        {2, QStringLiteral("a~~c"), u'~', QString()},
        {3, QStringLiteral("a~b~"), u'~', QString()},
        {1, QStringLiteral("abc"), u'~', QStringLiteral("abc")},
        {2, QStringLiteral("abc"), u'~', QString()},
        {1, QString(), u',', QString()},
        {2, QStringLiteral("记事本,notepad.exe,x"), u',', QStringLiteral("notepad.exe")},
        {0, QStringLiteral("a,b"), u',', QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nth_field(c.n, c.text, c.delimiter), c.field) << c.text.toStdString() << " " << c.n;

    // One more than the number of delimiters, so empty text counts as one piece here, although
    // split_text returns none for it.
    EXPECT_EQ(piece_count(QString(), u'|'), 1);
    EXPECT_EQ(piece_count(QStringLiteral("a|b|"), u'|'), 3);
    EXPECT_EQ(piece_count(QStringLiteral("abc"), u'|'), 1);
}

TEST(Fields, ParentFolder)
{
    // The result ends in a separator, and one at the end of the input makes no difference. A root
    // is its own parent, and empty input gives "/".
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("D:\\Host\\Update"), QStringLiteral("D:\\Host\\")},
        {QStringLiteral("D:\\Host\\Update\\"), QStringLiteral("D:\\Host\\")},
        {QStringLiteral("D:\\"), QStringLiteral("D:\\")},
        {QStringLiteral("/opt/host/update"), QStringLiteral("/opt/host/")},
        {QStringLiteral("/opt/host/update/"), QStringLiteral("/opt/host/")},
        {QStringLiteral("/opt"), QStringLiteral("/")},
        {QStringLiteral("/"), QStringLiteral("/")},
        {QString(), QStringLiteral("/")},
    };
    for (const auto& [folder, parent] : cases)
        EXPECT_EQ(parent_folder(folder), parent) << folder.toStdString();
}

TEST(Gbk, RoundTripAndKnownBytes)
{
    // The separator constant is the GBK form of the arrow, so text converted first can be split by
    // it.
    EXPECT_EQ(to_gbk(QStringLiteral("→")), QByteArray(kArrowSeparator));
    EXPECT_EQ(to_gbk(QStringLiteral("青禾")), QByteArray("\xC7\xE0\xBA\xCC"));
    EXPECT_EQ(from_gbk(QByteArray("\xC7\xE0\xBA\xCC")), QStringLiteral("青禾"));
    const QString mixed = QStringLiteral("企业ABC 123　测试");
    EXPECT_EQ(from_gbk(to_gbk(mixed)), mixed);
    // The character takes two UTF-16 units but gives a single question mark.
    EXPECT_EQ(to_gbk(QStringLiteral("a😀b")), QByteArray("a?b")); // no GBK form
}

} // namespace
