// Only an installer that the publisher signed runs: every build ships update_keys.pub, and a folder
// without it takes no update unless its owner opted out.
#include "common/program_folder.h"
#include "kt_update/engine/minisign_format.h"
#include "kt_update/engine/partial_download.h"
#include "kt_update/shell/flat_button.h"
#include "kt_update/shell/tpubinfo.h"
#include "update_run_harness.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

enum class Keys { Service, OtherThenService, OtherOnly, Empty };

struct SignatureCase {
    const char* name;
    const char* signing; // the catalogue entry's "signing" object; SIZE+1 one more than the file
    Keys keys;
    bool altered; // the served file differs from the signed one in one byte, its MD5 given
    const char16_t* refusal; // start of the line naming the check; empty when the update installs
};

class SignedRunTest : public UpdateRunTest {
protected:
    bool signedUpdates() const override { return true; }
    QString installer() const { return programFolder + QStringLiteral("/tmp_up/setup.sh"); }

    // Another publisher's key, kept so that it can sign the statement of the current release.
    QString otherKey() const { return root.filePath(QStringLiteral("other.pem")); }
    QByteArray otherPublicKey() const
    {
        QProcess tool;
        const QString script = UpdateServiceProcess::script(QStringLiteral("release_signing.py"));
        tool.start(QStringLiteral("python3"), { script, QStringLiteral("keygen"), otherKey() });
        EXPECT_TRUE(tool.waitForFinished(20000));
        tool.start(QStringLiteral("python3"), { script, QStringLiteral("pubkey"), otherKey() });
        EXPECT_TRUE(tool.waitForFinished(20000));
        return tool.readAllStandardOutput();
    }

    // A file and a record left by an earlier run: a refusal takes them away too.
    void leaveEarlierDownload()
    {
        QDir().mkpath(programFolder + QStringLiteral("/tmp_up"));
        for (const QString& path : { installer(), partial_record_path(installer()) }) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("left by an earlier run\n");
        }
    }

    void runAndExpectInstalled()
    {
        openWindow();
        runUpdate();
        expectInOrder({ "下载校验成功...", "执行升级安装成功..." });
        EXPECT_EQ(installerRuns(), QStringList { QFileInfo(installer()).fileName() });
    }

    void expectRefused(const QString& check)
    {
        const QStringList log = runLog();
        const qsizetype at = log.indexOf(QStringLiteral("升级文件签名校验失败..."));
        ASSERT_GE(at, 0) << log.join(u'\n').toStdString();
        ASSERT_LT(at + 1, log.size());
        EXPECT_TRUE(log[at + 1].startsWith(check)) << log[at + 1].toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("下载校验成功...")));
        EXPECT_TRUE(installerRuns().isEmpty());
        EXPECT_FALSE(QFile::exists(installer()));
        EXPECT_FALSE(QFile::exists(partial_record_path(installer())));
        EXPECT_EQ(window->Label1->text(), QStringLiteral(">>>升级文件签名校验失败..."));
        EXPECT_EQ(window->Label1->palette().color(QPalette::WindowText), QColor(0xFF, 0x00, 0x00));
        EXPECT_EQ(window->Btn_Update->text(), QStringLiteral("开始升级"));
        EXPECT_TRUE(window->Btn_Update->isVisible());
        EXPECT_EQ(window->Btn_Update->Tag, 0);
    }
};

class Signature : public SignedRunTest, public ::testing::WithParamInterface<SignatureCase> { };

TEST_P(Signature, DecidesWhetherTheInstallerRuns)
{
    const SignatureCase& c = GetParam();
    const QString served = writeInstaller(QStringLiteral("setup.sh"), 0);
    const qint64 size = QFileInfo(served).size();
    QJsonObject entry { { QStringLiteral("DZ"), QStringLiteral("{base}/files/setup.sh") },
        { QStringLiteral("file"), QStringLiteral("setup.sh") } };
    entry.insert(QStringLiteral("signing"),
        QJsonDocument::fromJson(QByteArray(c.signing).replace("SIZE+1", QByteArray::number(size + 1)))
            .object());
    if (c.altered) {
        QFile::copy(served, filesFolder + QStringLiteral("/signed.sh"));
        QFile file(served);
        file.open(QIODevice::ReadWrite);
        file.seek(size - 2);
        file.write("7"); // "exit 0" becomes "exit 7": same size, another program
        file.close();
        entry.insert(QStringLiteral("FHASH"), md5Of(served));
        QJsonObject signing = entry.value(QStringLiteral("signing")).toObject();
        signing.insert(QStringLiteral("content_of"), QStringLiteral("signed.sh"));
        entry.insert(QStringLiteral("signing"), signing);
    }
    const QByteArray other = c.keys == Keys::Service ? QByteArray() : otherPublicKey();
    // With only the other key listed, the statement of the current release is signed with it.
    const QString requests = root.filePath(QStringLiteral("requests.jsonl"));
    startService(entry,
        QStringList { QStringLiteral("--keys-out"), keysFile(), QStringLiteral("--requests"), requests }
            + (c.keys == Keys::OtherOnly ? QStringList { QStringLiteral("--statement-key"), otherKey() }
                                         : QStringList {}));
    if (c.keys != Keys::Service) {
        QFile keys(keysFile());
        const QByteArray service = keys.open(QIODevice::ReadOnly) ? keys.readAll() : QByteArray();
        keys.close();
        keys.open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (c.keys == Keys::OtherThenService)
            keys.write(other + service);
        else if (c.keys == Keys::OtherOnly)
            keys.write(other);
    }
    writeSetIni(onlineSettings());
    leaveEarlierDownload();
    openWindow();
    runUpdate();

    const QString refusal = QString::fromUtf16(c.refusal);
    if (refusal.isEmpty()) {
        expectInOrder({ "下载成功>>" + installer() + "...", "下载校验成功...", "执行升级安装成功..." });
        EXPECT_EQ(installerRuns(), QStringList { QFileInfo(installer()).fileName() });
        EXPECT_FALSE(runLog().contains(QStringLiteral("升级文件签名校验失败...")));
    } else {
        expectRefused(refusal);
    }
    // The run's outcome reaches the publisher once.
    window.reset(); // waits for the report still under way
    QFile received(requests);
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    QList<QJsonObject> reports;
    for (const QByteArray& line : received.readAll().split('\n')) {
        const QJsonObject request = QJsonDocument::fromJson(line).object();
        if (request.value(QStringLiteral("path")).toString() == QStringLiteral("/update/report"))
            reports << request.value(QStringLiteral("form")).toObject();
    }
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].value(QStringLiteral("result")).toString(),
        refusal.isEmpty() ? QStringLiteral("installed") : QStringLiteral("refused"));
    EXPECT_EQ(reports[0].value(QStringLiteral("to")).toString(), QStringLiteral("3.0"));
    EXPECT_EQ(reports[0].value(QStringLiteral("from")).toString(), QStringLiteral("2.0"));
    EXPECT_FALSE(reports[0].contains(QStringLiteral("KHSH")));
}

INSTANTIATE_TEST_SUITE_P(Cases, Signature,
    ::testing::Values(SignatureCase { "Valid", "{}", Keys::Service, false, u"" },
        SignatureCase { "SecondKeyOfTwo", "{}", Keys::OtherThenService, false, u"" },
        SignatureCase {
            "FileAlteredAfterSigning", "{}", Keys::Service, true, u"未通过的校验：签名，文件内容与签名不符" },
        SignatureCase {
            "KeyNotListed", "{}", Keys::OtherOnly, false, u"未通过的校验：公钥，签名所用的公钥 " },
        SignatureCase { "OlderReleaseReplayed", R"({"ver":"2.5"})", Keys::Service, false,
            u"未通过的校验：版本，签名的版本 ver=2.5 不是提供的版本 3.0" },
        SignatureCase { "AnotherProgramsFile", R"({"soft":"VXHOST"})", Keys::Service, false,
            u"未通过的校验：程序，签名的程序 soft=VXHOST 不是本程序 *" },
        SignatureCase { "AnotherFileName", R"({"file":"other.sh"})", Keys::Service, false,
            u"未通过的校验：文件名，签名的文件名 file=other.sh 不是下载的文件名 setup.sh" },
        SignatureCase { "SizeLargerThanTheFile", R"({"size":"SIZE+1"})", Keys::Service, false,
            u"未通过的校验：大小，签名的大小 size=" },
        SignatureCase { "BodyLongerThanTheSize", R"({"size":"10"})", Keys::Service, false,
            u"未通过的校验：大小，下载超过了签名的大小 size=10" },
        SignatureCase { "LegacyNotPrehashed", R"({"form":"Ed"})", Keys::Service, false,
            u"未通过的校验：签名，签名不是预哈希的 Ed25519 签名（ED）" },
        SignatureCase { "KeysFileEmpty", "{}", Keys::Empty, false,
            u"未通过的校验：公钥，update_keys.pub 中没有有效的公钥" }),
    [](const auto& info) { return std::string(info.param.name); });

// Stored mode never has a digest; over plain HTTP the signature alone vouches for the file.
TEST_F(Signature, StoredModeOverPlainHttpInstallsWithAValidSignature)
{
    writeInstaller(QStringLiteral("setup.sh"), 0);
    startService({ { QStringLiteral("file"), QStringLiteral("setup.sh") } },
        { QStringLiteral("--keys-out"), keysFile() });
    writeSetIni(storedSettings(serviceUrl(QStringLiteral("/files/setup.sh")), {}));
    runAndExpectInstalled();
}

// The signed share decides before anything is downloaded, in stored mode as well: 0 halts the release.
TEST_F(Signature, AHaltedReleaseIsNeitherDownloadedNorInstalled)
{
    writeInstaller(QStringLiteral("setup.sh"), 0);
    startService({ { QStringLiteral("file"), QStringLiteral("setup.sh") },
                     { QStringLiteral("signing"), QJsonObject { { QStringLiteral("rollout"), 0 } } } },
        { QStringLiteral("--keys-out"), keysFile() });
    writeSetIni(storedSettings(serviceUrl(QStringLiteral("/files/setup.sh")), {}));
    openWindow();
    runUpdate();
    const QString log = runLog().join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("已暂停推送，暂不升级..."))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("分批推送：本机序号 "))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("开始下载>>")));
    EXPECT_FALSE(QFile::exists(installer()));
    EXPECT_TRUE(installerRuns().isEmpty());
    EXPECT_EQ(window->Btn_Update->Tag, 6);
    EXPECT_EQ(window->Btn_Update->text(), QStringLiteral("升级完成"));
}

// Another process of the same user swaps the downloaded file during the wait before the
// installation: the swapped-in program never runs ("INIT": only the signature vouches).
TEST_F(Signature, ADownloadReplacedDuringTheWaitNeverRuns)
{
    writeInstaller(QStringLiteral("setup.sh"), 0);
    startService({ { QStringLiteral("file"), QStringLiteral("setup.sh") } },
        { QStringLiteral("--keys-out"), keysFile() });
    writeSetIni(storedSettings(serviceUrl(QStringLiteral("/files/setup.sh")), {}));
    openWindow();
    const QString ranMark = root.filePath(QStringLiteral("replacement-ran"));
    bool swapped = false;
    QElapsedTimer sinceDownload;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (swapped)
            return;
        if (!sinceDownload.isValid() && runLog().join(u'\n').contains(QStringLiteral("下载成功>>")))
            sinceDownload.start();
        // Inside the 6-second wait, after the download's own 1-second pause.
        if (!sinceDownload.isValid() || sinceDownload.elapsed() < 2500)
            return;
        const QString next = installer() + QStringLiteral(".new");
        QFile swap(next);
        swap.open(QIODevice::WriteOnly);
        swap.write("#!/bin/sh\ntouch '" + ranMark.toUtf8() + "'\n");
        swap.close();
        swap.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        swapped = ::rename(QFile::encodeName(next).constData(), QFile::encodeName(installer()).constData()) == 0;
    });
    poll.start(100);
    runUpdate();
    EXPECT_TRUE(swapped);
    EXPECT_FALSE(QFile::exists(ranMark));
    expectRefused(QStringLiteral("未通过的校验："));
}

// A signature that cannot be fetched fails the run like a broken transfer: the next press continues.
TEST_F(Signature, UnfetchableSignatureKeepsThePartialFileForTheNextPress)
{
    const QString served = writeInstaller(QStringLiteral("setup.sh"), 0);
    QFile whole(served);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray content = whole.readAll();
    const QByteArray digest = md5Of(served).toLatin1();
    QJsonObject entry { { QStringLiteral("DZ"), QStringLiteral("{base}/files/setup.sh") },
        { QStringLiteral("file"), QStringLiteral("setup.sh") },
        { QStringLiteral("FHASH"), QString::fromLatin1(digest) } };
    entry.insert(QStringLiteral("signing"), QJsonObject { { QStringLiteral("form"), QStringLiteral("503") } });
    startService(entry, { QStringLiteral("--keys-out"), keysFile() });
    writeSetIni(onlineSettings());
    // What an earlier run that broke off half way left.
    const qint64 half = content.size() / 2;
    QDir().mkpath(programFolder + QStringLiteral("/tmp_up"));
    QFile part(installer());
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write(content.left(half));
    part.close();
    QFile record(partial_record_path(installer()));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write(format_partial_record({ serviceUrl(QStringLiteral("/files/setup.sh")), digest,
        '"' + QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex() + '"', content.size(), half }));
    record.close();

    openWindow();
    runUpdate();
    expectInOrder({ "下载失败，升级中止...", "下载升级文件失败...",
        "失败原因>>取不到升级文件的签名，服务器应答HTTP 503..." });
    EXPECT_FALSE(runLog().contains(QStringLiteral("升级文件签名校验失败...")));
    EXPECT_TRUE(installerRuns().isEmpty());
    EXPECT_EQ(QFileInfo(installer()).size(), half);
    EXPECT_TRUE(QFile::exists(partial_record_path(installer())));

    // The service signs again; it reads its catalogue at every request.
    QFile catalogue(root.filePath(QStringLiteral("catalogue.json")));
    ASSERT_TRUE(catalogue.open(QIODevice::ReadWrite));
    const QByteArray signing = R"("form": "503")";
    const QByteArray text = catalogue.readAll();
    ASSERT_TRUE(text.contains(signing)) << text.toStdString();
    catalogue.resize(0);
    catalogue.write(QByteArray(text).replace(signing, R"("form": "ED")"));
    catalogue.close();
    runUpdate();
    expectInOrder({ "继续下载>>" + QString::number(half) + "...", "下载校验成功...", "执行升级安装成功..." });
    EXPECT_EQ(installerRuns(), QStringList { QFileInfo(installer()).fileName() });
}

struct VersionCase {
    const char* name;
    const char* installed;
    const char* offered;
    const char16_t* refusal; // empty when the update installs
};

class SignedVersion : public SignedRunTest, public ::testing::WithParamInterface<VersionCase> { };

// Versions with letters: only a signed release that is truly newer installs.
TEST_P(SignedVersion, InstallsOnlyATrulyNewerRelease)
{
    const VersionCase& c = GetParam();
    writeInstaller(QStringLiteral("setup.sh"), 0);
    startService({ { QStringLiteral("DZ"), QStringLiteral("{base}/files/setup.sh") },
                     { QStringLiteral("file"), QStringLiteral("setup.sh") },
                     { QStringLiteral("ZXBB"), QString::fromLatin1(c.offered) } },
        { QStringLiteral("--keys-out"), keysFile() });
    writeSetIni(onlineSettings());
    openWindow(QString::fromLatin1(c.installed));
    runUpdate();
    const QString refusal = QString::fromUtf16(c.refusal);
    if (refusal.isEmpty()) {
        expectInOrder({ "下载校验成功...", "执行升级安装成功..." });
        EXPECT_EQ(installerRuns(), QStringList { QFileInfo(installer()).fileName() });
    } else {
        expectRefused(refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SignedVersion,
    ::testing::Values(VersionCase { "LetterReleaseToTwoDigits", "2.9a", "2.10", u"" },
        VersionCase { "PrefixedTwoDigits", "V2.0", "V10.0", u"" },
        VersionCase { "OlderWithLetters", "2.10", "2.9a",
            u"未通过的校验：版本，版本 2.9a 不比已安装的版本 2.10 新" },
        VersionCase { "OlderInOtherCase", "v10.0", "V2.0",
            u"未通过的校验：版本，版本 V2.0 不比已安装的版本 v10.0 新" },
        VersionCase { "NoInstalledVersion", "", "3.0",
            u"未通过的校验：版本，已安装的版本为空，无法判断版本 3.0 是否更新" }),
    [](const auto& info) { return std::string(info.param.name); });

// An installer of a realistic size: every chunk of the private copy counts toward its digests.
TEST_F(Signature, ASignedInstallerOf32MiBInstalls)
{
    const QString served = writeInstaller(QStringLiteral("setup.sh"), 0);
    QFile file(served);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // After "exit 0" the shell reads no further.
    ASSERT_TRUE(file.resize(file.size() + (qint64(32) << 20) + 12345));
    file.close();
    startService({ { QStringLiteral("DZ"), QStringLiteral("{base}/files/setup.sh") },
        { QStringLiteral("file"), QStringLiteral("setup.sh") } });
    writeSetIni(onlineSettings());
    runAndExpectInstalled();
}

// The office lets only its proxy out: the signature comes through it as the installer does.
TEST_F(Signature, SignatureAndInstallerBothGoThroughARequiredProxy)
{
    writeInstaller(QStringLiteral("setup.sh"), 0);
    startService({ { QStringLiteral("file"), QStringLiteral("setup.sh") } }, { QStringLiteral("--require-proxy") });
    IniSections settings = storedSettings(serviceUrl(QStringLiteral("/files/setup.sh")), {});
    settings.insert(startProxy());
    writeSetIni(settings);
    runAndExpectInstalled();
    const QByteArray log = proxyLog();
    const QByteArray address = serviceUrl(QStringLiteral("/files/setup.sh")).toUtf8();
    EXPECT_TRUE(log.contains("GET " + address + ".minisig ")) << log.toStdString();
    EXPECT_TRUE(log.contains("GET " + address + " ")) << log.toStdString();
}

// An offer that names a script of its own with that script's MD5, as anybody on the network can
// make one: the folder as the build staged it never runs it. Nobody but the publisher can sign the
// statement of the current release either, so the offer is not even made.
struct AsBuiltCase {
    const char* name;
    const char* form; // the service's signature: "none" (404), or "ED" with the service's own key
};

class AsBuilt : public SignedRunTest, public ::testing::WithParamInterface<AsBuiltCase> { };

TEST_P(AsBuilt, RefusesAnOfferThePublisherDidNotSign)
{
    const AsBuiltCase& c = GetParam();
    QFile staged(keysFile());
    ASSERT_TRUE(staged.open(QIODevice::ReadOnly));
    ASSERT_EQ(parse_public_keys(staged.readAll()).size(), 1);
    const QString served = writeInstaller(QStringLiteral("setup.sh"), 0);
    startService({ { QStringLiteral("DZ"), QStringLiteral("{base}/files/setup.sh") },
                     { QStringLiteral("file"), QStringLiteral("setup.sh") },
                     { QStringLiteral("FHASH"), md5Of(served) }, { QStringLiteral("QZZT"), QStringLiteral("Y") },
                     { QStringLiteral("signing"), QJsonObject { { QStringLiteral("form"), QLatin1String(c.form) } } } },
        // The service's key goes elsewhere: the folder keeps the key list it was built with.
        { QStringLiteral("--keys-out"), root.filePath(QStringLiteral("service_keys.pub")) });
    writeSetIni(onlineSettings());
    window = std::make_unique<TFMain>(QStringLiteral("KT~2.0~91350100TAX~13501~661234567890"));
    const auto doubted = [this] {
        const QStringList log = runLog();
        return std::any_of(log.begin(), log.end(), [](const QString& line) {
            return line.startsWith(QStringLiteral("无法确认是否有新版本：发布声明签名所用的公钥"));
        });
    };
    EXPECT_TRUE(waitUntil(doubted)) << runLog().join(u'\n').toStdString();
    EXPECT_NE(window->pubinfo->Isinit, 1);
    EXPECT_FALSE(window->Btn_Update->isEnabled() && window->Btn_Update->text() == QStringLiteral("开始升级"));
    EXPECT_FALSE(QFile::exists(programFolder + QStringLiteral("/tmp_up/setup.sh")));
    EXPECT_TRUE(installerRuns().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AsBuilt,
    ::testing::Values(AsBuiltCase { "Unsigned", "none" }, AsBuiltCase { "SignedWithAnotherKey", "ED" }),
    [](const auto& info) { return std::string(info.param.name); });

struct OptOutCase {
    const char* name;
    bool keys; // the key list the build staged stays
    bool managed; // the package's marker names the folder above
    bool optOut; // UnsignedUpdates=1 in the folder's own set.ini
    const char16_t* line; // what the run log says after the refusal or failure; empty: installs
};

class OptOut : public SignedRunTest, public ::testing::WithParamInterface<OptOutCase> { };

// An unsigned offer with its MD5: only a portable folder's owner, and only without a key list,
// can let the MD5 gate alone decide; every such run says so.
TEST_P(OptOut, OnlyAPortableFolderWithoutKeysTakesUnsignedUpdates)
{
    const OptOutCase& c = GetParam();
    const QString served = writeInstaller(QStringLiteral("setup.sh"), 0);
    startService({ { QStringLiteral("DZ"), QStringLiteral("{base}/files/setup.sh") },
                     { QStringLiteral("file"), QStringLiteral("setup.sh") }, { QStringLiteral("FHASH"), md5Of(served) },
                     { QStringLiteral("signing"), QJsonObject { { QStringLiteral("form"), QStringLiteral("none") } } } },
        { QStringLiteral("--keys-out"), root.filePath(QStringLiteral("service_keys.pub")) });
    ASSERT_TRUE(QFile::remove(keysFile()));
    // With a key list, the publisher's: its statement of the current release holds, and only the
    // installer's missing signature can refuse.
    if (c.keys) {
        ASSERT_TRUE(QFile::copy(root.filePath(QStringLiteral("service_keys.pub")), keysFile()));
    }
    IniSections settings = onlineSettings();
    if (c.optOut)
        settings[QStringLiteral("SetInfo")].insert(QStringLiteral("UnsignedUpdates"), QStringLiteral("1"));
    writeSetIni(settings);
    if (c.managed) {
        QFile marker(root.filePath(QStringLiteral(".managed")));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write(QFile::encodeName(root.path()) + '\n');
    }
    openWindow();
    runUpdate();
    const QStringList log = runLog();
    const QString unsignedLine = QStringLiteral(
        "程序目录的 set.ini 设置了 UnsignedUpdates=1 且没有公钥列表 update_keys.pub：升级文件不校验签名，只校验MD5");
    const QString line = QString::fromUtf16(c.line);
    if (line.isEmpty()) {
        expectInOrder({ unsignedLine, "开始下载>>" + serviceUrl(QStringLiteral("/files/setup.sh")) + "...",
            "下载校验成功...", "执行升级安装成功..." });
        EXPECT_EQ(installerRuns(), QStringList { QFileInfo(installer()).fileName() });
        return;
    }
    EXPECT_FALSE(log.contains(unsignedLine));
    EXPECT_TRUE(log.contains(line)) << log.join(u'\n').toStdString();
    EXPECT_TRUE(installerRuns().isEmpty());
    if (!c.keys) { // refused before anything is fetched
        EXPECT_EQ(log.indexOf(line), log.indexOf(QStringLiteral("升级文件签名校验失败...")) + 1);
        EXPECT_FALSE(log.join(u'\n').contains(QStringLiteral("开始下载>>")));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OptOut,
    ::testing::Values(OptOutCase { "PortableWithoutKeys", false, false, false,
                          u"未通过的校验：公钥，程序目录中没有公钥列表 update_keys.pub，不接受任何升级" },
        OptOutCase { "PortableOptedOut", false, false, true, u"" },
        OptOutCase { "PortableOptedOutWithKeys", true, false, true,
            u"失败原因>>取不到升级文件的签名，服务器应答HTTP 404..." },
        OptOutCase { "ManagedOptedOut", false, true, true,
            u"未通过的校验：公钥，软件包安装的程序缺少公钥列表 update_keys.pub，不接受任何升级" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
