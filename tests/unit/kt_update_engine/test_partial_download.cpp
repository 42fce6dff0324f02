/*
 * Checks how an interrupted download is continued: a text record names the address, digest,
 * validator and sizes that a partial file belongs to, and a later run asks the server only for the
 * rest. The first tests take the record's text form, the Content-Range check and the choice of
 * validator as plain functions. The fixture then plants a file and a record on disk and looks at
 * the range a PartialDownload would ask for. The order is open(), then the bytes, then finish(),
 * which decides from the transfer's outcome whether a record stays. The last test runs the whole
 * path with HttpDownload against a scripted server.
 */
#include "core_application.h"
#include "kt_update/engine/partial_download.h"
#include "kt_update/engine/range_answer.h"
#include "scripted_http_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// 180000 of 300000 bytes are there, so 0 < size < total holds and 120000 are still to come. The
// address has non-ASCII characters, so the round trip covers its encoding as well.
const PartialRecord kRecord { QStringLiteral("http://files.example/dl/升级.exe"),
    "0123456789ABCDEF0123456789ABCDEF", "\"v1\"", 300000, 180000 };

TEST(PartialRecordText, RoundTripsAndRefusesAnythingElse)
{
    const QByteArray good = format_partial_record(kRecord);
    const auto back = parse_partial_record(good);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->address, kRecord.address);
    EXPECT_EQ(back->digest, kRecord.digest);
    EXPECT_EQ(back->validator, kRecord.validator);
    EXPECT_EQ(back->total, kRecord.total);
    EXPECT_EQ(back->size, kRecord.size);

    // One missing byte at the end must already spoil the record, because a number cut short could
    // still read as a valid smaller one.
    QByteArray cut = good;
    cut.chop(1);
    // Size has to lie strictly between 0 and total, numbers are plain digits that fit their type,
    // and names and line ends are exact. A replace() that finds nothing would return the good text
    // and fail the test, so these literals have to follow any change of the format.
    const QByteArray bad[] = {
        "",
        cut, // the write never finished
        good + "extra=1\n",
        QByteArray(good).replace("size=180000", "size=300000"), // nothing left to continue
        QByteArray(good).replace("size=180000", "size=0"),
        QByteArray(good).replace("size=180000", "size=-5"),
        QByteArray(good).replace("size=180000", "size=18e4"),
        QByteArray(good).replace("total=300000", "total=99999999999999999999"),
        QByteArray(good).replace("validator=\"v1\"", "validator="),
        QByteArray(good).replace("validator=\"v1\"", "validator=\"v1\"\rX: 1"),
        QByteArray(good).replace("address=http", "address=\xff\xfehttp"),
        QByteArray(good).replace("address=", "where="),
        QByteArray(good).replace('\n', "\r\n"),
    };
    for (const QByteArray& text : bad)
        EXPECT_FALSE(parse_partial_record(text)) << text.toStdString();
}

TEST(RangeAnswer, ContentRangeMustNameTheRestOfTheSameFile)
{
    // The call below asks whether an answer goes on at offset 100 of a 1000-byte file. The end of
    // a range is inclusive, so the last byte must be 999; 998 would leave one byte missing.
    const struct {
        QByteArray value;
        bool continues;
    } cases[] = {
        { "bytes 100-999/1000", true },
        { "bytes 0100-0999/01000", true }, // the same values
        { "bytes 101-999/1000", false },
        { "bytes 100-998/1000", false }, // not the whole rest
        { "bytes 100-999/1001", false }, // another size
        { "bytes 100-999/*", false },
        { "bytes */1000", false },
        { "bytes 100-999", false },
        { "items 100-999/1000", false },
        { "bytes +100-999/1000", false },
        { "bytes 100 - 999/1000", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(continues_file(c.value, 100, 1000), c.continues) << c.value.toStdString();
}

TEST(RangeAnswer, TheValidatorIsAStrongETagElseLastModified)
{
    // A weak ETag, marked W/, promises only equivalent content and not equal bytes, so it cannot
    // vouch for joining two parts and the date takes its place.
    const QByteArray date = "Tue, 15 Dec 2026 08:00:00 GMT";
    EXPECT_EQ(resume_validator("\"abc\"", date), "\"abc\"");
    EXPECT_EQ(resume_validator("W/\"abc\"", date), date);
    EXPECT_EQ(resume_validator({}, date), date);
    EXPECT_EQ(resume_validator({}, {}), QByteArray());
    // Neither 300 bytes without quotes nor a control character inside quotes is taken, and with no
    // date to fall back on the result is empty, which means the file cannot be continued later.
    EXPECT_EQ(resume_validator(QByteArray(300, 'e'), {}), QByteArray());
    EXPECT_EQ(resume_validator("\"a\x01\"", {}), QByteArray());
}

// A download folder with a file of the update at some stage and, maybe, its record.
class PartialDownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensure_core_application(); }

    QString path() const { return dir.filePath("setup.exe"); }
    QString recordPath() const { return partial_record_path(path()); }
    // The size on disk and the size in the record are set separately, so a test can make the two
    // disagree.
    void leave(qint64 size, const PartialRecord& record)
    {
        writeFile(path(), QByteArray(int(size), 'p'));
        writeFile(recordPath(), format_partial_record(record));
    }
    // A failed ASSERT leaves only this helper, not the test that called it, which then goes on
    // without the file.
    static void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A missing file reads as empty bytes, which parse_partial_record() refuses, so a test may
    // take a null result as "no record kept".
    static QByteArray readFile(const QString& name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The request is for kRecord's update every time, so a mismatch can only come from what the
    // test left on disk. The flag tells whether the joined file will be checked by digest or
    // signature afterwards.
    PartialDownload download(bool checked = true) const
    {
        return PartialDownload(path(), kRecord.address, kRecord.digest, checked);
    }

    QTemporaryDir dir;
};

TEST_F(PartialDownloadTest, ContinuesOnlyTheSameUpdateWithTheFileAsRecorded)
{
    // The first row is the recorded state and each later one departs from it in a single point,
    // which is enough to bring the offset down to 0.
    const struct {
        const char* name;
        qint64 onDisk;
        QString address;
        QByteArray digest;
        qint64 expectedOffset;
    } cases[] = {
        { "same update", 180000, kRecord.address, kRecord.digest, 180000 },
        { "another address", 180000, "http://files.example/dl/other.exe", kRecord.digest, 0 },
        { "another digest", 180000, kRecord.address, "FEDCBA9876543210FEDCBA9876543210", 0 },
        { "file grew since", 190000, kRecord.address, kRecord.digest, 0 },
        { "file shrank since", 100, kRecord.address, kRecord.digest, 0 },
    };
    for (const auto& c : cases) {
        PartialRecord record = kRecord;
        record.address = c.address;
        record.digest = c.digest;
        // Both files are rewritten for each row, so the emptied file of one row does not reach the
        // next.
        leave(c.onDisk, record);
        PartialDownload d = download();
        ASSERT_TRUE(d.open()) << c.name;
        EXPECT_EQ(d.range().offset, c.expectedOffset) << c.name;
        // Position and size must both equal the offset: new bytes then land directly behind the
        // kept ones, and after a fresh start no old tail can remain behind a shorter file.
        EXPECT_EQ(d.file().pos(), c.expectedOffset) << c.name;
        EXPECT_EQ(d.file().size(), c.expectedOffset) << c.name; // starting over empties the file
        if (c.expectedOffset) {
            EXPECT_EQ(d.range().total, kRecord.total);
            EXPECT_EQ(d.range().validator, kRecord.validator);
        }
    }
}

TEST_F(PartialDownloadTest, AnUnreadableOrOversizedRecordMeansStartingOver)
{
    // The second text is a valid record with 9000 bytes behind it, so a reader that stopped after
    // the last known line would wrongly accept it.
    for (const QByteArray& text :
        { QByteArray("garbage"), format_partial_record(kRecord) + QByteArray(9000, '#') }) {
        writeFile(path(), QByteArray(180000, 'p'));
        writeFile(recordPath(), text);
        PartialDownload d = download();
        ASSERT_TRUE(d.open());
        EXPECT_EQ(d.range().offset, 0);
    }
}

TEST_F(PartialDownloadTest, TheRecordFollowsHowTheTransferEnded)
{
    // This is a transfer that reached the body and then broke off; most other outcomes are made
    // from it by changing one field. Its validator is "v2" while kRecord has "v1", so the checks
    // below can tell a new record from the old one.
    BodyFacts early;
    early.begun = true;
    early.total = 300000;
    early.validator = "\"v2\"";
    early.failure = DownloadFailure::Dropped;
    BodyFacts noValidator = early;
    noValidator.validator.clear();
    // The 180000 old bytes are still on disk here, but the record has to go, or the next run would
    // repeat the range the server has just refused.
    BodyFacts refused;
    refused.rangeRefused = true;
    refused.failure = DownloadFailure::RangeRefused;
    const auto endedBy = [&](DownloadFailure failure) {
        BodyFacts facts = early;
        facts.failure = failure;
        return facts;
    };
    // A new record needs a body that began, a validator, 0 < written < 300000, and an end by drop,
    // time-out or stop. The written count is the whole file: 250000 after continuing at 180000
    // means 70000 new bytes. A transfer that never reached the body leaves things as they were,
    // with the old record kept and none created.
    const struct {
        const char* name;
        bool continuing; // a record of this update was there before
        bool complete;
        BodyFacts body;
        qint64 written; // bytes on disk after the transfer
        bool recordKept;
    } cases[] = {
        { "ended early", false, false, early, 120000, true },
        { "read time-out", false, false, endedBy(DownloadFailure::TimedOut), 120000, true },
        { "stopped", false, false, endedBy(DownloadFailure::Stopped), 120000, true },
        { "answer ended cleanly but short", true, false, endedBy(DownloadFailure::EndedShort), 250000,
            false },
        { "more than announced", false, false, endedBy(DownloadFailure::TooLarge), 120000, false },
        { "disk full", true, false, endedBy(DownloadFailure::DiskFull), 250000, false },
        { "ended early, continued", true, false, early, 250000, true },
        { "no validator", false, false, noValidator, 120000, false },
        { "complete", true, true, early, 300000, false },
        { "stopped after the whole body", false, false, early, 300000, false },
        { "nothing written", false, false, early, 0, false },
        { "range refused", true, false, refused, 180000, false },
        { "never reached the body, continuing", true, false, {}, 180000, true },
        { "never reached the body, fresh", false, false, {}, 0, false },
    };
    for (const auto& c : cases) {
        // Rows without an earlier record must not inherit one from the row before.
        QFile::remove(path());
        QFile::remove(recordPath());
        if (c.continuing)
            leave(180000, kRecord);
        PartialDownload d = download();
        ASSERT_TRUE(d.open()) << c.name;
        // Resizing the open file stands for the bytes received, and the record's size has to match
        // it below.
        d.file().resize(c.written);
        d.finish(c.complete, c.body);
        const auto record = parse_partial_record(readFile(recordPath()));
        EXPECT_EQ(bool(record), c.recordKept) << c.name;
        // A full disk gets its space back.
        EXPECT_EQ(QFile::exists(path()), c.body.failure != DownloadFailure::DiskFull) << c.name;
        // If the body never began, the record is still kRecord's own, with size 180000 and
        // validator "v1", while the row's facts are empty, so there is nothing to compare.
        if (record && c.body.begun) {
            EXPECT_EQ(record->size, c.written) << c.name;
            EXPECT_EQ(record->validator, c.body.validator) << c.name;
            EXPECT_EQ(record->address, kRecord.address) << c.name;
        }
    }
}

// Without a digest or a signature to check the joined file, only a strong ETag may join two parts.
TEST_F(PartialDownloadTest, AnUncheckedFileIsContinuedOnlyOnAStrongValidator)
{
    // A Last-Modified date is exact only to the second, so two different files can share one; it
    // is enough only if the joined file is checked afterwards.
    const struct {
        QByteArray validator;
        bool checked;
        bool continued;
    } cases[] = {
        { "\"v1\"", false, true },
        { "Wed, 21 Oct 2026 07:28:00 GMT", false, false },
        { "Wed, 21 Oct 2026 07:28:00 GMT", true, true },
    };
    BodyFacts early;
    early.begun = true;
    early.total = 300000;
    early.failure = DownloadFailure::Dropped;
    for (const auto& c : cases) {
        PartialRecord record = kRecord;
        record.validator = c.validator;
        leave(180000, record);
        // The rule is tested at both ends: here when an existing record is opened, and further
        // down when finish() decides whether to write one.
        PartialDownload resumed = download(c.checked);
        ASSERT_TRUE(resumed.open());
        EXPECT_EQ(resumed.range().offset, c.continued ? 180000 : 0) << c.validator.constData();
        // This object lives until the end of the loop body, so its file is closed by hand before
        // the next one opens the same path.
        resumed.file().close();

        // With the old record gone, one found at the end can only have been written by finish().
        QFile::remove(recordPath());
        PartialDownload fresh = download(c.checked);
        ASSERT_TRUE(fresh.open());
        fresh.file().resize(120000);
        early.validator = c.validator;
        fresh.finish(false, early);
        EXPECT_EQ(QFile::exists(recordPath()), c.continued) << c.validator.constData();
    }
}

TEST_F(PartialDownloadTest, DiscardRemovesTheFileAndItsRecord)
{
    leave(180000, kRecord);
    PartialDownload::discard(path());
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_FALSE(QFile::exists(recordPath()));
}

// The pieces together against a server, as the update run uses them.
TEST_F(PartialDownloadTest, ADroppedTransferIsFinishedByTheNextOneWithOnlyTheRest)
{
    // The pattern repeats every 253 bytes and 240000 is 948 * 253 + 156, so a second part that
    // began again at byte 0 would show in the final comparison.
    QByteArray body(400000, Qt::Uninitialized);
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(i % 253);
    ScriptedHttpServer server;
    server.serveFile({ body, "\"v1\"", 240000 });
    const QByteArray url = server.url("/dl/setup.exe");
    {
        // The inner block ends both objects before the next pair is made, so the second transfer
        // knows only what is on disk, like a new run.
        PartialDownload d = download();
        HttpDownload client;
        ASSERT_TRUE(d.open());
        EXPECT_FALSE(client.get(url, d.file(), d.range()));
        d.finish(false, client.body());
    }
    ASSERT_TRUE(parse_partial_record(readFile(recordPath())));
    PartialDownload d = download();
    HttpDownload client;
    ASSERT_TRUE(d.open());
    EXPECT_EQ(d.range().offset, 240000);
    ASSERT_TRUE(client.get(url, d.file(), d.range())) << client.errorText().toStdString();
    d.finish(true, client.body());
    // This is 400000 - 240000; a second answer with the whole file would also give the right bytes
    // in the end, but would show 400000 here.
    EXPECT_EQ(server.lastBodyBytesSent(), 160000);
    EXPECT_EQ(readFile(path()), body);
    EXPECT_FALSE(QFile::exists(recordPath()));
}

} // namespace
