/*
 * Checks the settings file class against real files in a temporary folder: the bytes before a
 * call, the call, then the value read or the bytes left behind. Tables cover the rules for
 * reading, numbers and writing; single tests cover failures, file rights, secrets and two writers
 * at once. Comparing whole files byte by byte shows that a write changes its own line and leaves
 * the others as they were. Steps that depend on file rights run through run_unprivileged and hand
 * their result back as a number.
 */
#include "common/ini_file.h"
#include "tests/support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Gives each test its own folder and a path to test.ini in it. The file itself does not exist
// until a test calls put() or writes through IniFile.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Keeps the per-user settings folder inside the temporary one, so that settings of the
        // account running the tests cannot mix with the values under test.
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
        path = dir.filePath(QStringLiteral("test.ini"));
    }

    void put(const QByteArray& bytes)
    {
        // The file object is closed, and its buffer written out, when put() returns, so a read
        // that follows sees the full content. Truncating matters because table tests reuse the
        // same path with shorter content.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The marker text tells a file that cannot be opened from an empty one, which gives an empty
    // array.
    QByteArray bytes() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
    QString path;
};

TEST_F(IniFileTest, ReadingRules)
{
    struct Case {
        const char* name;
        QByteArray file;
        QString section;
        QString key;
        QString expected;
    };
    // A text that no row stores under the key, so "not found" can be told from an empty value:
    // "k=" must give "" and not the default.
    const QString def = QStringLiteral("<default>");
    // Duplicates are settled by position. Of two equal keys the first counts, and of two sections
    // with one name only the first is looked at, even when the key stands in the second alone.
    // Quotes are removed just when they come as a pair, and the blanks inside them are then kept.
    const Case cases[] = {
        { "plain", "[sys]\r\nURL=http://x\r\n", "sys", "URL", "http://x" },
        { "case-insensitive names", "[SYS]\r\nurl=v\r\n", "sys", "URL", "v" },
        { "blanks around", "[ sys ]\r\n  URL  =  v w  \r\n", "sys", "URL", "v w" },
        { "double quotes", "[s]\r\nk=\" v \"\r\n", "s", "k", " v " },
        { "single quotes", "[s]\r\nk='v'\r\n", "s", "k", "v" },
        { "unbalanced quote kept", "[s]\r\nk=\"v\r\n", "s", "k", "\"v" },
        { "semicolon inside a value", "[s]\r\nk=a;b\r\n", "s", "k", "a;b" },
        { "comment line", "[s]\r\n;k=a\r\nk=b\r\n", "s", "k", "b" },
        { "indented comment", "[s]\r\n  ;k=a\r\n", "s", "k", "<default>" },
        { "first of two keys wins", "[s]\r\nk=1\r\nk=2\r\n", "s", "k", "1" },
        { "only the first section of a name", "[s]\r\na=1\r\n[t]\r\n[s]\r\nk=2\r\n", "s", "k", "<default>" },
        { "key before any section", "k=1\r\n[s]\r\n", "s", "k", "<default>" },
        { "line without equals sign", "[s]\r\ngarbage\r\nk=1\r\n", "s", "k", "1" },
        { "LF only, no final break", "[s]\nk=1\n[t]\nk=2", "t", "k", "2" },
        { "UTF-8 byte-order mark", "\xEF\xBB\xBF[s]\r\nk=\xE9\x9D\x92\r\n", "s", "k", "青" },
        { "GBK text", "[sys]\r\nGZH=\xC7\xE0\xBA\xCC\r\n", "sys", "GZH", "青禾" },
        { "empty value", "[s]\r\nk=\r\n", "s", "k", "" },
        { "missing section", "[s]\r\nk=1\r\n", "x", "k", "<default>" },
        { "missing file", "", "s", "k", "<default>" },
    };
    for (const Case& c : cases) {
        // Empty content stands for "no file". The file left by the row before has to go, or that
        // row would be read again.
        if (c.file.isEmpty())
            QFile::remove(path);
        else
            put(c.file);
        EXPECT_EQ(IniFile(path).readString(c.section, c.key, def), c.expected) << c.name;
    }
}

// Every key listed is one a read finds, and every key a read finds is listed.
TEST_F(IniFileTest, KeysAreThoseThatReadsFind)
{
    // Of six key lines two remain: k stands before any section, b is commented out, a repeats A,
    // and c is in a second section s, as [S] is the same name.
    put("\xEF\xBB\xBF"
        "k=0\r\n[s]\r\nA=1\r\n;b=2\r\na=3\r\ngarbage\r\n[T]\r\n\xE9\x9D\x92=4\r\n[S]\r\nc=5\r\n");
    using Keys = QList<std::pair<QString, QString>>;
    const Keys keys = IniFile(path).keys();
    EXPECT_EQ(keys, (Keys { { QStringLiteral("s"), QStringLiteral("A") }, { QStringLiteral("T"), QStringLiteral("青") } }));
    for (const auto& [section, key] : keys)
        EXPECT_FALSE(IniFile(path).readString(section, key).isEmpty()) << key.toStdString();
    EXPECT_TRUE(IniFile(dir.filePath(QStringLiteral("missing.ini"))).keys().isEmpty());
}

TEST_F(IniFileTest, LongValueIsCutTo2047)
{
    // The second value is 2046 + 2 = 2048 bytes long. A cut at 2047 would leave half of the last
    // character, so 2046 bytes remain.
    put("[s]\r\nk=" + QByteArray(3000, 'x') + "\r\nw=" + QByteArray(2046, 'x') + "\xC7\xE0\r\n");
    const IniFile ini(path);
    EXPECT_EQ(ini.readString(QStringLiteral("s"), QStringLiteral("k")).size(), 2047);
    // A double-byte character across the limit is dropped whole.
    EXPECT_EQ(ini.readString(QStringLiteral("s"), QStringLiteral("w")), QString(2046, u'x'));
}

TEST_F(IniFileTest, IntegersAndBooleans)
{
    struct Case {
        QByteArray stored;
        int expected;
    };
    // A sign goes before the prefix and not after it: "-0x10" is -16 while "0x-10" gives the
    // default. Hexadecimal values fill 32 bits, so $FFFFFFFF wraps to -1, and 0x100000000, one bit
    // longer, is refused. The default 999 is not the proper value of any row, so it marks a
    // refusal.
    const Case cases[] = {
        { "6666", 6666 },
        { "0x1A0A", 6666 },
        { "0X1a0a", 6666 },
        { "$1A0A", 6666 },
        { "-12", -12 },
        { "+7", 7 },
        { " 42 ", 42 },
        { "abc", 999 },
        { "12abc", 999 },
        { "", 999 },
        { "0x", 999 },
        { "99999999999", 999 },
        { "0x-10", 999 },
        { "$+5", 999 },
        { "0x 10", 999 },
        { "0x0x10", 999 },
        { "-0x10", -16 },
        { "$FFFFFFFF", -1 },
        { "0x100000000", 999 },
    };
    for (const Case& c : cases) {
        put("[sys]\r\nUdpPrt=" + c.stored + "\r\n");
        EXPECT_EQ(IniFile(path).readInteger(QStringLiteral("sys"), QStringLiteral("UdpPrt"), 999), c.expected)
            << c.stored.toStdString();
    }

    // A is true because any number other than 0 counts as true. B must beat a default of true, and
    // C, which is no number, must fall back to it.
    put("[logfile]\r\nA=2\r\nB=0\r\nC=x\r\n");
    const IniFile ini(path);
    EXPECT_TRUE(ini.readBool(QStringLiteral("logfile"), QStringLiteral("A"), false));
    EXPECT_FALSE(ini.readBool(QStringLiteral("logfile"), QStringLiteral("B"), true));
    EXPECT_TRUE(ini.readBool(QStringLiteral("logfile"), QStringLiteral("C"), true));
    EXPECT_FALSE(ini.readBool(QStringLiteral("logfile"), QStringLiteral("missing"), false));
}

TEST_F(IniFileTest, WritingRules)
{
    struct Case {
        const char* name;
        QByteArray before;
        QString section;
        QString key;
        QString value;
        QByteArray after;
    };
    // A replaced line keeps the spelling of its name but loses the blanks around name and value: "
    // psw = old " becomes "psw=new". A new key goes directly after the last key of its section,
    // before blank lines and comments that follow. A last line without a full break is completed
    // first, so that the new line does not run on from it.
    const Case cases[] = {
        { "new file", "", "sys", "PSW", "1", "[sys]\r\nPSW=1\r\n" },
        { "replace in place keeping spelling", "; c\r\n[SYS]\r\n  psw = old \r\nX=1\r\n", "sys", "PSW", "new",
            "; c\r\n[SYS]\r\npsw=new\r\nX=1\r\n" },
        { "new key after the last key of its section", "[a]\r\nk=1\r\n\r\n; note\r\n[b]\r\nz=2\r\n", "a", "n",
            "v", "[a]\r\nk=1\r\nn=v\r\n\r\n; note\r\n[b]\r\nz=2\r\n" },
        { "new key in an empty section", "[a]\r\n[b]\r\n", "a", "n", "v", "[a]\r\nn=v\r\n[b]\r\n" },
        { "new section at the end, no final break", "[a]\r\nk=1", "b", "n", "v",
            "[a]\r\nk=1\r\n[b]\r\nn=v\r\n" },
        { "key in a last line without break", "[a]\r\nk=1", "a", "n", "v", "[a]\r\nk=1\r\nn=v\r\n" },
        { "key after a last line ending in a lone CR", "[a]\r\nk=1\r", "a", "n", "v",
            "[a]\r\nk=1\r\nn=v\r\n" },
        { "new section after a lone CR", "[a]\r\nk=1\r", "b", "n", "v", "[a]\r\nk=1\r\n[b]\r\nn=v\r\n" },
        { "first of duplicates rewritten", "[a]\r\nk=1\r\nk=2\r\n", "a", "k", "3", "[a]\r\nk=3\r\nk=2\r\n" },
        { "LF-only file keeps its other lines", "[a]\nk=1\nz=2\n", "a", "k", "9", "[a]\nk=9\nz=2\n" },
        { "GBK value", "", "sys", "GZH", "青禾", "[sys]\r\nGZH=\xC7\xE0\xBA\xCC\r\n" },
        { "UTF-8 file stays UTF-8", "\xEF\xBB\xBF[s]\r\nk=1\r\n", "s", "k", "青",
            "\xEF\xBB\xBF[s]\r\nk=\xE9\x9D\x92\r\n" },
    };
    for (const Case& c : cases) {
        // As in the reading table, empty content means that the file does not exist and the write
        // has to create it.
        if (c.before.isEmpty())
            QFile::remove(path);
        else
            put(c.before);
        IniFile(path).writeString(c.section, c.key, c.value);
        EXPECT_EQ(bytes(), c.after) << c.name;
    }
}

TEST_F(IniFileTest, RoundTripLeavesUnrelatedBytesUntouched)
{
    // Full of things that reading and printing anew would lose: a blank first line, a comment,
    // blanks around the equals sign, quotes and a junk line. The suffix adds a bare LF and a
    // missing final break.
    const QByteArray prefix
        = "\r\n; written by an installer\r\n[Other]\r\nA = \"quoted; value\"\r\n  junk line\r\n";
    const QByteArray suffix = "[Tail]\nB=2";
    put(prefix + "[sys]\r\nUdpPrtSvr=7111\r\n" + suffix);
    IniFile ini(path);
    ini.writeInteger(QStringLiteral("sys"), QStringLiteral("UdpPrtSvr"), 7211);
    EXPECT_EQ(bytes(), prefix + "[sys]\r\nUdpPrtSvr=7211\r\n" + suffix);
    // Read through the object that wrote, so a write must be visible to its own later reads.
    EXPECT_EQ(ini.readInteger(QStringLiteral("sys"), QStringLiteral("UdpPrtSvr"), 0), 7211);
    EXPECT_EQ(ini.readString(QStringLiteral("Other"), QStringLiteral("A")), QStringLiteral("quoted; value"));
}

TEST_F(IniFileTest, BooleansAndIntegersAreWrittenAsText)
{
    IniFile ini(path);
    ini.writeBool(QStringLiteral("Proxy"), QStringLiteral("UseProxy"), true);
    ini.writeInteger(QStringLiteral("Proxy"), QStringLiteral("ProxyDLFS"), 2);
    // The second write of UseProxy replaces the first where it stands, which is why it still comes
    // before ProxyDLFS in the file.
    ini.writeBool(QStringLiteral("Proxy"), QStringLiteral("UseProxy"), false);
    EXPECT_EQ(bytes(), QByteArray("[Proxy]\r\nUseProxy=0\r\nProxyDLFS=2\r\n"));
}

TEST_F(IniFileTest, WriteFailuresNameThePath)
{
    const QString inMissingFolder = dir.filePath(QStringLiteral("no/such/folder/x.ini"));
    try {
        IniFile(inMissingFolder).writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v"));
        // Reached when the write returns normally. An exception of another type passes the catch
        // below and fails the test as well.
        FAIL() << "no error";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(QString::fromStdString(e.what()), QStringLiteral("Unable to write to ") + inMissingFolder);
    }

    // A folder in the file's place cannot be replaced, whatever the rights of the user.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.ini")));
    // Unlike a test with file rights, this one also holds for root: a folder can be neither opened
    // for writing nor replaced by a file.
    EXPECT_THROW(IniFile(dir.filePath(QStringLiteral("taken.ini")))
                     .writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("2")),
        IniWriteError);
}

// 0: the write raised IniWriteError; 1: it went through.
int write_outcome(const std::function<void()>& write)
{
    // A number instead of the exception, because the step may run in a forked child, which can
    // hand back nothing but its exit status.
    try {
        write();
        return 1;
    } catch (const IniWriteError&) {
        return 0;
    }
}

const QByteArray kSettings = "[sys]\r\nURL=http://a\r\nPSW=x\r\n[Proxy]\r\nUseProxy=1\r\n";

TEST_F(IniFileTest, FileThatCannotBeReadIsNeverReplaced)
{
    put(kSettings);
    // Writable but not readable. A writer that took the failed read for an empty file would leave
    // just the new key and lose the other settings.
    QFile::setPermissions(path, QFile::WriteOwner);
    const int outcome = run_unprivileged(dir.path(), [this] {
        return write_outcome([this] {
            IniFile(path).writeString(QStringLiteral("sys"), QStringLiteral("B"), QStringLiteral("2"));
        });
    });
    // The rights come back before the comparison, because bytes() has to read the file and would
    // otherwise return its marker when not run as root.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(bytes(), kSettings);
}

TEST_F(IniFileTest, WritableFileInReadOnlyFolderIsRewrittenInPlace)
{
    put(kSettings);
    // Without write permission on the folder no temporary file can be created in it or renamed
    // over the old one, so rewriting the file itself is the way left.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    const int outcome = run_unprivileged(dir.path(), [this] {
        return write_outcome([this] {
            IniFile(path).writeString(QStringLiteral("sys"), QStringLiteral("B"), QStringLiteral("2"));
        });
    });
    // Restored so that the temporary folder can be emptied when the test ends.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(outcome, 1);
    EXPECT_EQ(bytes(), "[sys]\r\nURL=http://a\r\nPSW=x\r\nB=2\r\n[Proxy]\r\nUseProxy=1\r\n");
    // No half-made helper file may stay beside the settings.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("test.ini") });
}

TEST_F(IniFileTest, LineBreaksInAValueAreRefused)
{
    // Written as it is, the first value would end its own line and add a section header and a URL
    // key. A lone LF or CR is refused as well, since either may end a line.
    const QString values[] = { QStringLiteral("bob\r\n[sys]\r\nURL=http://evil"), QStringLiteral("a\nb"),
        QStringLiteral("a\rb") };
    for (const QString& value : values) {
        put(kSettings);
        IniFile ini(path);
        EXPECT_THROW(
            ini.writeString(QStringLiteral("Proxy"), QStringLiteral("ProxyUser"), value), IniWriteError);
        // Secrets are held to the same rule even though they are stored in a protected form.
        EXPECT_THROW(
            ini.writeSecret(QStringLiteral("Proxy"), QStringLiteral("ProxyPwd"), value), IniWriteError);
        EXPECT_EQ(bytes(), kSettings);
        EXPECT_EQ(ini.readString(QStringLiteral("sys"), QStringLiteral("URL")), QStringLiteral("http://a"));
    }
}

TEST_F(IniFileTest, SecretsAreStoredProtectedAndPlainValuesStillRead)
{
    IniFile ini(path);
    ini.writeSecret(QStringLiteral("sys"), QStringLiteral("PSW"), QStringLiteral("s3cret&<"));
    EXPECT_FALSE(bytes().contains("s3cret"));
    EXPECT_EQ(ini.readSecret(QStringLiteral("sys"), QStringLiteral("PSW")), QStringLiteral("s3cret&<"));

    // A value stored without protection is returned as it stands, and the default is used just for
    // a missing key.
    put("[sys]\r\nPSW=87654321\r\n");
    EXPECT_EQ(ini.readSecret(QStringLiteral("sys"), QStringLiteral("PSW"), QStringLiteral("13572460")),
        QStringLiteral("87654321"));
    EXPECT_EQ(ini.readSecret(QStringLiteral("sys"), QStringLiteral("Missing"), QStringLiteral("13572460")),
        QStringLiteral("13572460"));

    // An empty secret is stored as an empty value, with no protected text around it.
    ini.writeSecret(QStringLiteral("sys"), QStringLiteral("PSW"), QString());
    EXPECT_EQ(bytes(), QByteArray("[sys]\r\nPSW=\r\n"));
}

TEST_F(IniFileTest, TwoThreadsWritingDifferentKeysLoseNothing)
{
    constexpr int kWrites = 300;
    auto writer = [this](const QString& key) {
        // Each thread has an object of its own, so whatever keeps the writes apart must work per
        // file and not per object. A write reads the whole file and puts it back; if two
        // overlapped, one would restore the other's old number or drop its key. Both keys must end
        // at 300.
        IniFile ini(path);
        for (int i = 1; i <= kWrites; ++i)
            ini.writeInteger(QStringLiteral("sys"), key, i);
    };
    std::thread a(writer, QStringLiteral("A"));
    std::thread b(writer, QStringLiteral("B"));
    a.join();
    b.join();
    const IniFile ini(path);
    EXPECT_EQ(ini.readInteger(QStringLiteral("sys"), QStringLiteral("A"), 0), kWrites);
    EXPECT_EQ(ini.readInteger(QStringLiteral("sys"), QStringLiteral("B"), 0), kWrites);
}

} // namespace

// Settings files hold passwords (set.ini's proxy password as typed): whatever writes one leaves it
// readable by its owner alone, a new file as well as one an earlier version left open to others.
TEST_F(IniFileTest, WrittenFilesArePrivate)
{
    // With this mask a file made in the ordinary way gets 0666 & ~022 = 0644, the open state the
    // test starts from. The mask belongs to the whole process, so the old one is put back
    // afterwards.
    const mode_t previous = ::umask(022);
    const QString earlier = dir.filePath(QStringLiteral("set.ini"));
    // 07777 stands for a failed stat and equals none of the expected modes. The mask keeps the
    // set-id and sticky bits, so these must be clear as well.
    const auto mode = [](const QString& file) {
        struct stat info {};
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_mode & 07777 : 07777u;
    };
    IniFile(path).writeString(QStringLiteral("sys"), QStringLiteral("a"), QStringLiteral("1"));
    {
        // The inner block closes the file, so its content is on disk before IniFile reads it.
        QFile file(earlier);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[proxy]\r\nPwd=x\r\n");
    }
    ASSERT_EQ(mode(earlier), 0644u);
    IniFile(earlier).writeString(QStringLiteral("proxy"), QStringLiteral("Pwd"), QStringLiteral("secret"));
    ::umask(previous);
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(mode(earlier), 0600u);
}
