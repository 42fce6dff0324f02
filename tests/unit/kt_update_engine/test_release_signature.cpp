/*
 * Checks the decision whether an update may be trusted, from the key list through the signature to
 * the signed version. The fixture runs the real minisign tool in a temporary folder, so the
 * parsers meet the tool's own output. A release signature is used in two steps: accept() judges
 * its text against the keys and the offered release, and check() then judges a private copy of the
 * file. A publisher's statement is a signature of an empty file, and the newest version seen is
 * remembered per program. The remaining tests take key lists, signature texts, trusted comments,
 * version order and the unsigned opt-out one by one.
 */
#include "kt_update/engine/release_signature.h"
#include "kt_update/engine/release_statement.h"
#include "kt_update/engine/update_trust.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray read_file(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void write_file(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Keys and signatures made by the publisher's own tool, minisign.
class MinisignTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // -W makes a secret key without a password, so the tool does not stop at a prompt in any
        // test.
        ASSERT_EQ(minisign({ "-G", "-W", "-p", path("key.pub"), "-s", path("key.sec") }), 0);
        // The script has 17 bytes, 10 in its first line and 7 in its second with the line ends,
        // and the trusted comment states that size. Changing the text means changing the comment
        // too.
        write_file(path("setup.sh"), "#!/bin/sh\nexit 0\n");
        keys = parse_public_keys(read_file(path("key.pub")));
        ASSERT_EQ(keys.size(), 1);
    }
    // Gives the tool's exit code, or -1 if it did not start, ran longer than 20 seconds or
    // crashed, so callers only compare with 0. Without minisign on the machine the whole fixture
    // fails in SetUp().
    int minisign(const QStringList& arguments)
    {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::ForwardedChannels);
        tool.start(QStringLiteral("minisign"), arguments);
        if (!tool.waitForFinished(20000))
            return -1;
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }
    // Signs setup.sh as it is on disk at the moment of the call, so a test chooses by the order of
    // its steps whether a change comes before or after signing. The calls share one output file,
    // and the returned text is what outlasts the next call.
    QByteArray sign(const QString& comment, bool legacy = false)
    {
        QStringList arguments { "-S", "-s", path("key.sec"), "-m", path("setup.sh"), "-x", path("s.minisig"),
            "-t", comment };
        if (legacy)
            arguments << "-l";
        EXPECT_EQ(minisign(arguments), 0);
        return read_file(path("s.minisig"));
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // The copy is made anew on each call, so check() sees whatever was written to setup.sh after
    // signing.
    std::optional<VerifiedCopy> copy() const
    {
        return make_private_copy(path("setup.sh"), dir.path(), QStringLiteral("setup.sh"));
    }

    // The name has blanks and small letters while the signed comment says KT, so an accepted
    // signature also shows that program names are compared trimmed and in any case.
    const OfferedRelease offered { " kt ", "3.0", "2.0", "setup.sh" };
    const QString comment = QStringLiteral("soft=KT ver=3.0 file=setup.sh size=17");
    QTemporaryDir dir;
    QList<MinisignKey> keys;
};

TEST_F(MinisignTool, ItsPrehashedSignatureOfTheFileIsAccepted)
{
    // Both steps return a refusal, so an empty result is the good one. The signed size is known
    // after accept(), before the file is looked at.
    ReleaseSignature signature;
    EXPECT_FALSE(signature.accept(keys, sign(comment), offered));
    EXPECT_EQ(signature.signedSize(), 17);
    EXPECT_FALSE(signature.check(copy()));
}

TEST_F(MinisignTool, AFileChangedAfterSigningIsRefused)
{
    ReleaseSignature signature;
    ASSERT_FALSE(signature.accept(keys, sign(comment), offered));
    // The new script has 17 bytes as well, so the size still fits and only the signature over the
    // content can refuse it.
    write_file(path("setup.sh"), "#!/bin/sh\nexit 7\n");
    const auto refusal = signature.check(copy());
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->check, FailedCheck::Signature);
    // A copy that could not be made is refused too, instead of passing because there was nothing
    // to compare.
    EXPECT_TRUE(signature.check(std::nullopt));
}

TEST_F(MinisignTool, AnEditedTrustedCommentIsRefused)
{
    QByteArray text = sign(comment);
    text.replace("ver=3.0", "ver=3.1");
    // The offer is raised to 3.1 together with the comment, so program, version and file name all
    // match and only the signature over the comment is left to refuse it.
    const auto refusal = ReleaseSignature().accept(keys, text, { "KT", "3.1", "2.0", "setup.sh" });
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->detail, QStringLiteral("可信注释的签名无效"));
}

TEST_F(MinisignTool, ItsLegacySignatureIsRefused)
{
    // The kind of signature is judged from its text in accept(), so no copy of the file is needed
    // for this refusal.
    const auto refusal = ReleaseSignature().accept(keys, sign(comment, true), offered);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(
        refusal_line(*refusal), QStringLiteral("未通过的校验：签名，签名不是预哈希的 Ed25519 签名（ED）"));
}

TEST_F(MinisignTool, TheFormatsReadBackAsTheToolWroteThem)
{
    // The comment line is free text (minisign does not pad the id with zeros): only the key line binds.
    EXPECT_EQ(format_public_key(keys[0]).split('\n')[1], read_file(path("key.pub")).split('\n')[1]);
    EXPECT_EQ(parse_public_keys(format_public_key(keys[0])), keys);
    const QByteArray text = sign(comment);
    const auto parsed = parse_signature(text);
    ASSERT_TRUE(parsed);
    // The comparison is byte for byte, so the untrusted comment and the line ends have to survive
    // the round trip as well.
    EXPECT_EQ(format_signature(*parsed), text);
    EXPECT_EQ(parsed->trustedComment, comment.toUtf8());
}

// The publisher's statement: minisign's signature of an empty file, whose trusted comment counts.
TEST_F(MinisignTool, AStatementHoldsOnlyWhenSignedWithAListedKeyForThisProgramAndUnexpired)
{
    // The time is taken once and handed to check_statement(), so the row that expired one second
    // ago stays exact however long the tool runs.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // sign() signs whatever setup.sh holds, so it has to be emptied before the first statement is
    // made.
    write_file(path("setup.sh"), QByteArray());
    const auto statement = [&](const QString& text) { return sign(text); };
    const QByteArray good = statement(QStringLiteral("soft=* ver=3.0 expires=%1").arg(now + 3600));
    QByteArray tampered = good;
    tampered.replace("ver=3.0", "ver=3.9");
    // Another publisher's key.
    ASSERT_EQ(minisign({ "-G", "-W", "-p", path("other.pub"), "-s", path("other.sec") }), 0);
    // This statement is well formed and correctly signed; only its key is not in the list. It has
    // an output file of its own because the sign() calls in the table write to s.minisig.
    ASSERT_EQ(minisign({ "-S", "-s", path("other.sec"), "-m", path("setup.sh"), "-x", path("o.minisig"), "-t",
                  QStringLiteral("soft=* ver=3.0 expires=%1").arg(now + 3600) }),
        0);
    // A soft of * holds for any program. A name must match after trimming and in any case, so kt
    // passes for " KT " and QL does not.
    const struct {
        const char* name;
        QByteArray text;
        QString failure;
    } cases[] = {
        { "valid", good, {} },
        { "for this program", statement(QStringLiteral("soft=kt ver=3.0 expires=%1").arg(now + 60)), {} },
        { "missing", QByteArray(), QStringLiteral("发布声明签名文件格式无效") },
        { "bad signature", tampered, QStringLiteral("发布声明可信注释的签名无效") },
        { "foreign key", read_file(path("o.minisig")), QStringLiteral("发布声明签名所用的公钥") },
        { "expired", statement(QStringLiteral("soft=* ver=3.0 expires=%1").arg(now - 1)),
            QStringLiteral("发布声明已于 ") },
        { "another program", statement(QStringLiteral("soft=QL ver=3.0 expires=%1").arg(now + 60)),
            QStringLiteral("发布声明属于其他程序 soft=QL") },
        { "no expiry", statement(QStringLiteral("soft=* ver=3.0")), QStringLiteral("发布声明缺少 soft、ver 或 expires") },
    };
    for (const auto& c : cases) {
        const StatementVerdict verdict = check_statement(keys, c.text, QStringLiteral(" KT "), now);
        EXPECT_EQ(verdict.statement.has_value(), c.failure.isEmpty()) << c.name;
        // The expected failure is only a beginning, since some messages go on with details such as
        // a date. An empty one matches any text, so for the good rows the has_value() check above
        // decides.
        EXPECT_TRUE(verdict.failure.startsWith(c.failure)) << c.name << " " << verdict.failure.toStdString();
        if (verdict.statement) {
            EXPECT_EQ(verdict.statement->ver, QStringLiteral("3.0")) << c.name;
        }
    }
}

TEST(SeenStatements, OnlyANewerVersionIsKeptPerProgram)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("release_statement.ini"));
    EXPECT_TRUE(newest_seen_statement(file, QStringLiteral("KT")).isEmpty());
    // The later 2.9 must not replace 3.0, or an older statement could pass as the newest, while
    // 3.10 does replace it because 10 is compared with 0 as a number. " kt " and KT share one
    // entry and QL has its own.
    record_seen_statement(file, QStringLiteral("KT"), QStringLiteral("3.0"));
    record_seen_statement(file, QStringLiteral(" kt "), QStringLiteral("2.9"));
    record_seen_statement(file, QStringLiteral("QL"), QStringLiteral("1.0"));
    EXPECT_EQ(newest_seen_statement(file, QStringLiteral("KT")), QStringLiteral("3.0"));
    record_seen_statement(file, QStringLiteral("KT"), QStringLiteral("3.10"));
    EXPECT_EQ(newest_seen_statement(file, QStringLiteral("kt")), QStringLiteral("3.10"));
    EXPECT_EQ(newest_seen_statement(file, QStringLiteral("QL")), QStringLiteral("1.0"));
}

TEST(PublicKeys, EveryKeyLineCountsAndNothingElse)
{
    const QByteArray a = "RWTbCdNLbYwbi+iWbubN2jX5y67UlOeOn6zR6hymdHud1AEwR/3OFOSI";
    const QByteArray b = "RWRpRv0OXI30Jfw9djrwT4elgJiOV02AeAZvDpPFJ6JXy6InMaM/CVR0";
    // Windows line ends, a blank line between the keys and a missing last line end do not hide a
    // key, so an old and a new key can stand in one list.
    EXPECT_EQ(
        parse_public_keys("untrusted comment: old\r\n" + a + "\r\n\r\nuntrusted comment: new\r\n" + b).size(),
        2);
    EXPECT_EQ(parse_public_keys("untrusted comment: x\n" + a.left(40) + "\n").size(), 0); // cut short
    EXPECT_EQ(parse_public_keys("untrusted comment: x\n" + a + "=\n").size(), 0); // not canonical base64
    // This is the beginning of the signature used further down, not a key, so it must not be
    // counted as one.
    EXPECT_EQ(parse_public_keys(
                  "RUTbCdNLbYwbiyTgileAIU8rqt0vPhtHgRGGn9Yf3suL+RGZnlys+fE0Ef6hUK2J5tIgNaFwJNF7ev05Tr3a")
                  .size(),
        0);
    EXPECT_EQ(parse_public_keys("").size(), 0);
    // A valid key stands in front, so the 0 shows that an oversized list is refused whole and not
    // read up to the limit.
    EXPECT_EQ(parse_public_keys(a + '\n' + QByteArray(kMaxKeysFileBytes, '\n')).size(), 0); // too large
}

struct TrustCase {
    // Also becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* keys; // nullptr: no update_keys.pub
    // True for a program installed from a software package, where the opt-out in set.ini has no
    // effect.
    bool managed;
    const char* setIni; // the folder's own set.ini
    bool signedOnly;
    const char16_t* refusal; // nothing when the update may go on to its signature or MD5 gate
};

class Trust : public ::testing::TestWithParam<TrustCase> { };

// Unsigned updates only where the folder's owner asked for them and nothing contradicts it.
TEST_P(Trust, SignedUnlessAPortableOwnerOptedOutWithoutKeys)
{
    const TrustCase& c = GetParam();
    QTemporaryDir dir;
    // A null pointer leaves the file out, which is not the same as a list without a usable key: in
    // OptOutWithKeys the file holds only a comment line, yet its presence alone cancels the
    // opt-out.
    if (c.keys)
        write_file(dir.filePath(kUpdateKeysFile), c.keys);
    write_file(dir.filePath(QStringLiteral("set.ini")), c.setIni);
    const UpdateTrust trust = update_trust(dir.path(), c.managed);
    EXPECT_EQ(trust.signedOnly, c.signedOnly);
    const QString refusal = QString::fromUtf16(c.refusal);
    ASSERT_EQ(trust.refusal.has_value(), !refusal.isEmpty());
    if (trust.refusal) {
        EXPECT_EQ(refusal_line(*trust.refusal), refusal);
    }
}

// The opt-out counts only with this value in this section; the rows with "yes" and with [Update]
// still require signatures.
constexpr char kOptOut[] = "[SetInfo]\r\nUnsignedUpdates=1\r\n";

// signedOnly is true in the refused rows as well, so code that looked at that flag alone would
// still not take an unsigned update.
INSTANTIATE_TEST_SUITE_P(Cases, Trust,
    ::testing::Values(TrustCase { "PortableWithoutKeys", nullptr, false, "[SetInfo]\r\nSoftId=*\r\n", true,
                          u"未通过的校验：公钥，程序目录中没有公钥列表 update_keys.pub，不接受任何升级" },
        TrustCase { "PortableOptedOut", nullptr, false, kOptOut, false, u"" },
        TrustCase { "OptOutOtherValue", nullptr, false, "[SetInfo]\r\nUnsignedUpdates=yes\r\n", true,
            u"未通过的校验：公钥，程序目录中没有公钥列表 update_keys.pub，不接受任何升级" },
        TrustCase { "OptOutInAnotherSection", nullptr, false, "[Update]\r\nUnsignedUpdates=1\r\n", true,
            u"未通过的校验：公钥，程序目录中没有公钥列表 update_keys.pub，不接受任何升级" },
        TrustCase { "OptOutWithKeys", "untrusted comment: x\n", false, kOptOut, true, u"" },
        TrustCase { "ManagedOptedOut", nullptr, true, kOptOut, true,
            u"未通过的校验：公钥，软件包安装的程序缺少公钥列表 update_keys.pub，不接受任何升级" },
        TrustCase { "ManagedWithKeys", "untrusted comment: x\n", true, "", true, u"" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PublicKeys, AreReadFromTheProgramFolderOnly)
{
    QTemporaryDir dir;
    EXPECT_FALSE(load_update_keys(dir.path()).present);
    write_file(dir.filePath(kUpdateKeysFile), "");
    const UpdateKeys empty = load_update_keys(dir.path());
    EXPECT_TRUE(empty.present);
    EXPECT_TRUE(empty.keys.isEmpty());
    // The text is no signature either, yet the refusal names the key: an empty list is a failure
    // of its own, not a reason to skip the check.
    const auto refusal = ReleaseSignature().accept(empty.keys, QByteArray("anything"), {});
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->check, FailedCheck::Key);
}

TEST(SignatureText, IsRefusedUnlessItHasMinisignsFourLines)
{
    const QByteArray sig = "RUTbCdNLbYwbiyTgileAIU8rqt0vPhtHgRGGn9Yf3suL+RGZnlys+"
                           "fE0Ef6hUK2J5tIgNaFwJNF7ev05Tr3ahrov2oI++2pSEwo=";
    const QByteArray global
        = "0Yehlgtt/++ItUDwRnpGN4Hqm4b8Pp1X9QSwd4WipeU5y92ql7Qa6/AVExuIVpP7DseZmQl6zvOObf+QdHxMBQ==";
    const QByteArray good
        = "untrusted comment: u\n" + sig + "\ntrusted comment: soft=X ver=1 file=f size=6\n" + global;
    ASSERT_TRUE(parse_signature(good));
    ASSERT_TRUE(parse_signature(QByteArray(good).replace("\n", "\r\n")));
    // The id read from a signature must be comparable with the id read from a key line, since that
    // is how a signature finds its key in the list.
    EXPECT_EQ(parse_signature(good)->keyId,
        parse_public_keys("RWTbCdNLbYwbi+iWbubN2jX5y67UlOeOn6zR6hymdHud1AEwR/3OFOSI")[0].id);
    for (const QByteArray& bad : {
             // Without its first line the text has only three, and the signature stands where the
             // untrusted comment belongs.
             good.mid(good.indexOf('\n') + 1),
             QByteArray(good).replace("trusted comment: ", "trusted: "),
             QByteArray(good).replace(sig, sig.left(60)),
             QByteArray(good).replace(global, global.left(40)),
             QByteArray(good).replace("RUTb", "RXTb"), // neither "ED" nor "Ed"
             QByteArray(good).replace("size=6", "size=\r6"),
             good + "\nextra",
             QByteArray(good).replace("soft=X", "soft=" + QByteArray(kMaxSignatureBytes, 'X')),
         })
        EXPECT_FALSE(parse_signature(bad)) << bad.toStdString();
}

TEST(TrustedComment, NeedsAllFourFieldsOnce)
{
    const SignedRelease release { "KT", "3.0", "升级.sh", 1234 };
    // The order of the fields and repeated blanks do not matter, and a further name=value pair
    // such as timestamp is passed over.
    EXPECT_EQ(parse_trusted_comment("size=1234  file=升级.sh ver=3.0 soft=KT"), release);
    EXPECT_EQ(parse_trusted_comment("soft=KT ver=3.0 file=升级.sh size=1234 timestamp=17"), release);
    EXPECT_EQ(parse_trusted_comment(format_trusted_comment(release)), release);
    // A field given twice is refused, so there is no question which one counts, and so is a loose
    // word after four good fields. The 19-digit size would still fit a signed 64-bit number, so
    // the limit on sizes is tighter than the type.
    for (const char* bad : { "soft=KT ver=3.0 file=f", "soft=KT ver=3.0 file=f size=1 size=1",
             "soft= ver=3.0 file=f size=1", "soft=KT ver=3.0 file=f size=-1",
             "soft=KT ver=3.0 file=f size=1e3", "soft=KT ver=3.0 file=f size=1234567890123456789",
             "soft=KT ver=3.0 file=f size=1 hashed", "timestamp:1\tfile:f\thashed", "" })
        EXPECT_FALSE(parse_trusted_comment(bad)) << bad;
}

TEST(VersionOrder, ComparesDigitRunsAsNumbersAndOtherRunsAsTextInAnyCase)
{
    // Runs are compared from the left: 2.10 against 2.9 is equal at 2, then 10 beats 9. Missing
    // numbers count as 0, so 2 equals 2.0 and an empty version equals 0, while an extra text run
    // ranks higher, which puts 1.0rc1 above 1.0. The 20-digit rows do not fit 64 bits, so digit
    // runs cannot simply be converted to integers.
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        { "3.0", "2.0", 1 },
        { "2.10", "2.9", 1 },
        { "2.0", "2.0", 0 },
        { "2", "2.0", 0 },
        { "2.0.1", "2", 1 },
        { "010", "9", 1 },
        { "99999999999999999999", "99999999999999999998", 1 },
        { "2.a", "2.b", -1 },
        { "2.a", "2.1", 1 },
        { " 3.0 ", "3.0", 0 },
        { "1.9", "1.10", -1 },
        { "2.9", "2.9a", -1 },
        { "2.9a", "2.10", -1 },
        { "2.10", "10.0", -1 },
        { "V2.0", "V10.0", -1 },
        { "v10.0", "V10.0", 0 },
        { "2.9A", "2.9a", 0 },
        { "2.9a", "2.9b", -1 },
        { "2.9a1", "2.9a01", 0 },
        { "2.9a2", "2.9a10", -1 },
        { "2.09", "2.9", 0 },
        { "1.0rc1", "1.0", 1 },
        { "", "0", 0 },
        { "", "0.1", -1 },
        { "一.2", "一.10", -1 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_versions(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.order)
            << c.a << " " << c.b;
        // Swapping the arguments must give exactly the opposite result, otherwise "newer" would
        // depend on which side a version stands.
        EXPECT_EQ(compare_versions(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), -c.order)
            << c.a << " " << c.b;
    }
}

TEST(SignedRelease, MustNameThisProgramTheOfferedNewerVersionAndTheFile)
{
    // The offer is 3.0 over an installed 2.0. A signed 2.5 would be newer too, but it is not the
    // version offered. The program name matches in any case, the file name only letter for letter.
    const OfferedRelease offered { " vxHost ", "3.0", "2.0", "setup.exe" };
    const struct {
        SignedRelease release;
        std::optional<FailedCheck> refused;
    } cases[] = {
        { { "VXHOST", "3.0", "setup.exe", 1 }, std::nullopt },
        { { "OTHER", "3.0", "setup.exe", 1 }, FailedCheck::Program },
        { { "VXHOST", "2.5", "setup.exe", 1 }, FailedCheck::Version },
        { { "VXHOST", "3.0", "Setup.exe", 1 }, FailedCheck::FileName },
    };
    for (const auto& c : cases) {
        const auto refusal = check_signed_release(c.release, offered);
        EXPECT_EQ(refusal ? std::optional(refusal->check) : std::nullopt, c.refused)
            << c.release.soft.toStdString();
    }
    // Signed and offered version agree here, so only the installed one can cause the refusal: 3
    // equals 3.0 and 3.0a ranks above it. An empty or blank version would order as 0, below 3.0,
    // so it needs a refusal of its own, as nothing then shows that the update is newer.
    for (const char* installed : { "3.0", "3", "4.0", "3.0.1", "3.0a", "", "  " }) {
        const auto refusal = check_signed_release(
            { "VXHOST", "3.0", "setup.exe", 1 }, { "VXHOST", "3.0", installed, "setup.exe" });
        ASSERT_TRUE(refusal) << installed;
        EXPECT_EQ(refusal->check, FailedCheck::Version);
    }
}

} // namespace
