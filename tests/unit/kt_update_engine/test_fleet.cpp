/*
 * Checks how a release is offered to a share of the machines and how a run is reported back. The
 * rollout cases turn machine id, soft name and version into a bucket from 0 to 99 and hold it
 * against a percentage, using a fixed set of simulated ids so that the counts repeat from run to
 * run. The report cases check the posted form, the address it goes to, and that a silent service
 * cannot hold the sender up for long.
 */
#include "kt_update/engine/fleet_report.h"
#include "kt_update/engine/staged_rollout.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// 1,000 machine ids as /etc/machine-id holds them.
QStringList simulated_machines()
{
    QStringList ids;
    for (int n = 0; n < 1000; ++n)
        ids << QString::fromLatin1(
            QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Md5).toHex());
    return ids;
}

// Counts the machines let in at this percentage, each by its own bucket for the version.
int admitted_count(const QStringList& machines, const QString& version, int percent)
{
    int admitted = 0;
    for (const QString& id : machines)
        admitted += admitted_by_rollout(rollout_bucket(id, QStringLiteral("KT"), version), percent) ? 1 : 0;
    return admitted;
}

} // namespace

TEST(StagedRollout, TheBucketIsTheDigestsFirstFourBytesBigEndianModulo100)
{
    // SHA-256 of the text begins 7a a3 1f c3: 0x7aa31fc3 % 100 = 51 (read little-endian it would be 86).
    EXPECT_EQ(rollout_bucket(QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("KT"),
                  QStringLiteral("3.0")),
        51);
    // The id is hashed as text, so one with a prefix gets a bucket like any other.
    EXPECT_EQ(rollout_bucket(QStringLiteral("user-00112233445566778899aabbccddeeff"), QStringLiteral("KT"),
                  QStringLiteral("3.1")),
        36);
}

TEST(StagedRollout, AShareAdmitsAboutThatShareOfAThousandMachines)
{
    const QStringList machines = simulated_machines();
    const int tenth = admitted_count(machines, QStringLiteral("3.0"), 10);
    // About 100 are expected. The spread is sqrt(1000 * 0.1 * 0.9), about 9.5, so 60 to 140 allows
    // some four times that on either side.
    EXPECT_GE(tenth, 60);
    EXPECT_LE(tenth, 140);
    EXPECT_EQ(admitted_count(machines, QStringLiteral("3.0"), 0), 0); // halted everywhere
    // A full share must take in bucket 99 as well.
    EXPECT_EQ(admitted_count(machines, QStringLiteral("3.0"), 100), 1000);
}

TEST(StagedRollout, AMachineKeepsItsAnswerForOneReleaseAndNotAcrossReleases)
{
    const QStringList machines = simulated_machines();
    int sameBucket = 0;
    int firstInBoth = 0;
    for (const QString& id : machines) {
        const int bucket = rollout_bucket(id, QStringLiteral("KT"), QStringLiteral("3.0"));
        EXPECT_EQ(rollout_bucket(id, QStringLiteral("KT"), QStringLiteral("3.0")), bucket);
        const int next = rollout_bucket(id, QStringLiteral("KT"), QStringLiteral("3.1"));
        sameBucket += bucket == next ? 1 : 0;
        firstInBoth += bucket < 10 && next < 10 ? 1 : 0;
    }
    // Independent buckets: about 1 % keep theirs, about 1 % of machines are first both times.
    EXPECT_LT(sameBucket, 40);
    // Were the version left out of the hash, all 1000 machines would keep their bucket and about
    // 100 would be first both times, so both limits would fail.
    EXPECT_LT(firstInBoth, 40);
}

// No rollout field means everyone, 100. A field that is present but malformed gives no value at
// all, which differs from a valid 0. Refused are a number above 100, a sign, the letter O in "1O",
// an empty value, a repeated field even with equal values, and "0010" with its leading zeros.
TEST(StagedRollout, TheSignedShareIsAPlainNumberUpTo100)
{
    const struct {
        const char* comment;
        std::optional<int> percent;
    } cases[] = {
        { "soft=KT ver=3.0 file=s size=1", 100 },
        { "soft=KT ver=3.0 file=s size=1 rollout=10", 10 },
        { "rollout=0 soft=KT", 0 },
        { "rollout=100", 100 },
        { "rollout=101", std::nullopt },
        { "rollout=-1", std::nullopt },
        { "rollout=1O", std::nullopt },
        { "rollout=", std::nullopt },
        { "rollout=5 rollout=5", std::nullopt },
        { "rollout=0010", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(signed_rollout(c.comment), c.percent) << c.comment;
}

TEST(RunReport, CarriesTheSixFieldsAndNothingElse)
{
    const RunReport report { QStringLiteral("KT"), QStringLiteral("2.0"), QStringLiteral("3.0"),
        QStringLiteral("failed"), QStringLiteral("digest"), 7 };
    // Parsed back as a form, so the test sees the fields as a receiver would.
    const QUrlQuery form(QString::fromLatin1(report_form(report)));
    EXPECT_EQ(form.queryItems().size(), 6);
    EXPECT_EQ(form.queryItemValue(QStringLiteral("soft")), QStringLiteral("KT"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("from")), QStringLiteral("2.0"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("to")), QStringLiteral("3.0"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("result")), QStringLiteral("failed"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("reason")), QStringLiteral("digest"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("bucket")), QStringLiteral("7"));
    // A bucket not reckoned is empty; a value is cut to its bound.
    const RunReport unbounded { QString(300, u'x'), {}, QStringLiteral("3.0&x=1"), QStringLiteral("deferred"), {}, -1 };
    const QUrlQuery other(QString::fromLatin1(report_form(unbounded)));
    // The '&' inside the version must be escaped; otherwise "x=1" would become a seventh field.
    EXPECT_EQ(other.queryItems().size(), 6);
    EXPECT_EQ(other.queryItemValue(QStringLiteral("soft")).size(), 64);
    // Fully decoded, because the default form leaves an escaped '&' as %26.
    EXPECT_EQ(other.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded), QStringLiteral("3.0&x=1"));
    EXPECT_TRUE(other.queryItemValue(QStringLiteral("bucket")).isEmpty());
}

// Spaces around the address, a trailing slash, the query and the fragment are all dropped before
// "/report" is added, so no double slash appears. An address without a path gets /report directly
// after the host.
TEST(RunReport, GoesBesideTheCheckAddress)
{
    EXPECT_EQ(report_address(QStringLiteral(" http://u.example.com/update/check ")),
        QByteArray("http://u.example.com/update/check/report"));
    EXPECT_EQ(report_address(QStringLiteral("https://u.example.com/check/?a=1#f")),
        QByteArray("https://u.example.com/check/report"));
    EXPECT_EQ(report_address(QStringLiteral("http://u.example.com")), QByteArray("http://u.example.com/report"));
}

// A service that takes the connection and never answers: the post is given up at its deadline
// (kReportDeadlineMs) and never tried again; the sender's end waits for nothing longer.
TEST(RunReport, ToAServiceThatNeverAnswersIsGivenUpAtItsDeadline)
{
    // Listens without a given port, so the system picks a free one; nothing in this test ever
    // reads or answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    {
        ReportSender sender;
        sender.send(QStringLiteral("http://127.0.0.1:%1/check").arg(silent.serverPort()),
            { QStringLiteral("KT"), QStringLiteral("2.0"), QStringLiteral("3.0"), QStringLiteral("installed"), {}, 5 });
        ASSERT_TRUE(silent.waitForNewConnection(kReportDeadlineMs));
    } // the sender's end waits for the post, which ends at its deadline
    // The sender is gone by now, so a second connection could only come from a retry.
    EXPECT_FALSE(silent.waitForNewConnection(1000)); // nothing retried
}
