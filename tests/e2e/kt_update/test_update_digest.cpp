// Which downloads may run: the digest check, "INIT" over HTTPS only, and the local file name.
#include "kt_update/shell/flat_button.h"
#include "tests/unit/kt_update_engine/scripted_http_server.h"
#include "update_run_harness.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Sets up an offered download with a chosen digest and states what a refusal looks like.
class DigestCheck : public UpdateRunTest {
protected:
    void onlineWith(const QString& digest, bool https = false)
    {
        writeInstaller(QStringLiteral("setup.sh"), 0);
        startService({ { QStringLiteral("DZ"), QStringLiteral("{base}/files/setup.sh") },
                         { QStringLiteral("FHASH"), digest } },
            {}, https);
        writeSetIni(onlineSettings());
    }
    void expectRefused()
    {
        // The log must show the download as finished, so the refusal comes from the check and not
        // from the transfer. Afterwards no installer has run and the button offers the start
        // again.
        expectInOrder({ "下载完成，...", "网络异常，下载升级文件失败..." });
        EXPECT_FALSE(runLog().contains("下载校验成功..."));
        EXPECT_TRUE(installerRuns().isEmpty());
        EXPECT_EQ(window->Btn_Update->text(), QStringLiteral("开始升级"));
        EXPECT_TRUE(window->Btn_Update->isVisible());
        EXPECT_EQ(window->Btn_Update->Tag, 0);
    }
    QByteArray installerBody()
    {
        QFile file(writeInstaller(QStringLiteral("body.sh"), 0));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
};

TEST_F(DigestCheck, AMismatchRefusesTheFile)
{
    // Well formed with 32 hex digits, so it is refused for its value and not for its shape.
    onlineWith(QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    openWindow();
    runUpdate();
    expectRefused();
}

TEST_F(DigestCheck, ALowerCaseDigestNeverMatches)
{
    // onlineWith writes setup.sh again with the same arguments, so the digest belongs to the
    // served file and only its letter case is wrong.
    onlineWith(md5Of(writeInstaller(QStringLiteral("setup.sh"), 0)).toLower());
    openWindow();
    runUpdate();
    expectRefused();
}

TEST_F(DigestCheck, InitIsAcceptedOverVerifiedHttps)
{
    onlineWith(QStringLiteral("INIT"), true);
    openWindow();
    runUpdate();
    expectInOrder({ "下载校验成功...", "执行升级安装成功..." });
    EXPECT_EQ(installerRuns().size(), 1);
}

TEST_F(DigestCheck, InitIsRefusedOverPlainHttp)
{
    // Differs from the test above only in the scheme, which alone must turn acceptance into
    // refusal.
    onlineWith(QStringLiteral("INIT"));
    openWindow();
    runUpdate();
    expectRefused();
}

struct NameCase {
    const char16_t* path; // asked of the download server
    const char16_t* local; // saved in tmp_up
    const char* requestLine; // as the server saw it
};

class LocalName : public DigestCheck, public ::testing::WithParamInterface<NameCase> { };

TEST_P(LocalName, IsTheLastFieldOrASafeNameAndThatFileRuns)
{
    ScriptedHttpServer files;
    const QByteArray body = installerBody();
    files.answer(ScriptedHttpServer::Mode::Body, body);
    const QString address = QString::fromLatin1(files.url({})) + QString::fromUtf16(GetParam().path);
    // installerBody() above has already written this file, so FHASH is the digest of the very
    // bytes the download server answers with.
    QFile probe(filesFolder + QStringLiteral("/body.sh"));
    startService({ { QStringLiteral("DZ"), address }, { QStringLiteral("FHASH"), md5Of(probe.fileName()) } });
    writeSetIni(onlineSettings());
    openWindow();
    runUpdate();

    const QString local = programFolder + QStringLiteral("/tmp_up/") + QString::fromUtf16(GetParam().local);
    // The log keeps the address as given, while the server sees the path normalised and
    // percent-encoded.
    EXPECT_EQ(files.lastRequestLine(), QByteArray(GetParam().requestLine));
    expectInOrder({ "开始下载>>" + address + "...", "下载成功>>" + local + "...", "执行升级安装成功..." });
    EXPECT_EQ(installerRuns(), QStringList { QFileInfo(local).fileName() });
}

// A path ending in a slash has an empty last field and falls back to up_temp.exe. A Chinese name
// is kept on disk but sent as UTF-8 escapes. ".." must not become a file name: it is resolved to
// "/" in the request and also saved as up_temp.exe.
INSTANTIATE_TEST_SUITE_P(Addresses, LocalName,
    ::testing::Values(NameCase { u"/dl/", u"up_temp.exe", "GET /dl/ HTTP/1.1" },
        NameCase { u"/dl/升级.sh", u"升级.sh", "GET /dl/%E5%8D%87%E7%BA%A7.sh HTTP/1.1" },
        NameCase { u"/dl/..", u"up_temp.exe", "GET / HTTP/1.1" }));

} // namespace
