/*
 * Checks how the updater's settings object takes its folders from the program folder and its
 * values from set.ini, and how delimited text is cut into fields. The fixture builds a temporary
 * program folder and overrides the real one; a test then writes an ini text and reads it into a
 * fresh tpubinfo. The Softup value decides whether the [Update] section counts: the stored modes 0
 * and 1 take it, the online mode 8 leaves it out. The override must be in place before a tpubinfo
 * is created, because its folders are already filled in after construction.
 */
#include "common/fields.h"
#include "common/gbk.h"
#include "common/program_folder.h"
#include "kt_update/shell/tpubinfo.h"
#include "platform/secret_protection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {
// A program folder <tmp>/Host/Update with the given set.ini text (GBK, CR LF).
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pointing the home and configuration folders into a temporary folder keeps the tests off
        // the real user's files.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
        folder = root.path() + QStringLiteral("/Host/Update");
        QDir().mkpath(folder);
        // The override ends in a slash, while vcurr_path is expected without one.
        set_program_folder_override(folder + QStringLiteral("/"));
    }
    void write_ini(const QString& text)
    {
        QFile file(folder + QStringLiteral("/set.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Tests write plain line feeds; the file gets CR LF and GBK. Opening with WriteOnly
        // truncates, so a second call replaces the earlier settings entirely.
        file.write(to_gbk(QString(text).replace(QStringLiteral("\n"), QStringLiteral("\r\n"))));
    }
    std::unique_ptr<tpubinfo> read(bool* ok = nullptr)
    {
        auto info = std::make_unique<tpubinfo>();
        // A new tpubinfo has no ini name, so it must be set before readini() is called.
        info->INI_FileName = info->vcurr_path + QStringLiteral("/set.ini");
        const bool read = info->readini();
        // Tests that care about the outcome pass a pointer; the object is returned even when
        // reading failed.
        if (ok)
            *ok = read;
        return info;
    }
    QTemporaryDir home;
    QTemporaryDir root;
    QString folder;
};
} // namespace

TEST_F(Settings, FoldersFromTheProgramFolder)
{
    tpubinfo info;
    EXPECT_EQ(info.vcurr_path, folder);
    EXPECT_EQ(info.curr_path(), folder);
    EXPECT_EQ(info.vdown_path, folder + QStringLiteral("/tmp_up"));
    // Shell_Path is the parent of the program folder and keeps its trailing slash, unlike the two
    // folders checked above.
    EXPECT_EQ(info.Shell_Path, root.path() + QStringLiteral("/Host/"));
    EXPECT_EQ(info.Isinit, 0);
    EXPECT_TRUE(info.INI_FileName.isEmpty());
    EXPECT_FALSE(QDir(info.vdown_path).exists()); // created by the download, not here
}

TEST_F(Settings, EmptyFileGivesDefaults)
{
    write_ini(QString());
    bool ok = false;
    auto info = read(&ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(info->Softid, QStringLiteral("*"));
    EXPECT_EQ(info->Softup_type, 0);
    // Without a Softup key the type is 0, which counts as stored mode, so Isinit becomes 1 even
    // though no update is recorded.
    EXPECT_EQ(info->Isinit, 1); // stored mode, whatever DOWN_SJ_zt says
    EXPECT_EQ(info->DOWN_SJ_zt, 0);
    EXPECT_EQ(info->DOWN_SJ_FILEMD5, QByteArray("INIT"));
    EXPECT_EQ(info->UseProxy, 0);
    EXPECT_TRUE(info->ServerIp.isEmpty());
}

TEST_F(Settings, MissingFileFails)
{
    // Starts as true so that the false checked below can only come from readini().
    bool ok = true;
    read(&ok);
    EXPECT_FALSE(ok);
}

TEST_F(Settings, StoredModeReadsEveryUpdateKey)
{
    // The blanks around ServerIp must be trimmed, and the comma in DOWN_SJ_gxms must stay part of
    // one value instead of splitting it into a list.
    write_ini(QStringLiteral("[SetInfo]\nServerIp= http://up.example.com/check \nSoftId=VXHOST\nSoftup=1\n"
                             "[Update]\nUP_softno=n\nUP_softid=i\nUP_softver=2.1a\nUP_taxno=t\nUP_osver=o\n"
                             "UP_iever=e\nUP_memsize=m\nUP_hdsize=h\nDOWN_SJ_info=新版本说明\nDOWN_SJ_zt=1\n"
                             "DOWN_SJ_qzsj=1\nDOWN_SJ_gxbb=2.1A\nDOWN_SJ_gxms=一,二\nDOWN_SJ_xy=x\n"
                             "DOWN_SJ_xzdz=http://dl/a.exe\nDOWN_SJ_dk=80\n"));
    auto info = read();
    EXPECT_EQ(info->ServerIp, QStringLiteral("http://up.example.com/check"));
    EXPECT_EQ(info->Softid, QStringLiteral("VXHOST"));
    EXPECT_EQ(info->Softup_type, 1);
    // The two arrays are matched by position, so a key added to one needs its partner at the same
    // index in the other.
    const QString got[] = {info->UP_softno, info->UP_softid, info->UP_softver, info->UP_taxno, info->UP_osver,
                           info->UP_iever, info->UP_memsize, info->UP_hdsize, info->DOWN_SJ_Linfo, info->DOWN_SJ_gxbb,
                           info->DOWN_SJ_gxms, info->DOWN_SJ_xy, info->DOWN_SJ_xzdz, info->DOWN_SJ_dk};
    const char* want[] = {"n", "i", "2.1a", "t", "o", "e", "m", "h", "新版本说明", "2.1A", "一,二", "x",
                          "http://dl/a.exe", "80"};
    for (size_t i = 0; i < std::size(want); ++i)
        EXPECT_EQ(got[i], QString::fromUtf8(want[i])) << want[i];
    EXPECT_EQ(info->DOWN_SJ_zt, 1);
    EXPECT_EQ(info->DOWN_SJ_qzsj, 1);
    EXPECT_EQ(info->Isinit, 1);
}

TEST_F(Settings, OnlineModeIgnoresTheUpdateSection)
{
    // The [Update] keys are filled in on purpose: with Softup=8 they must have no effect, so the
    // version stays empty and DOWN_SJ_zt stays 0 although the file says 1.
    write_ini(QStringLiteral("[SetInfo]\nSoftup=8\n[Update]\nUP_softver=1.0\nDOWN_SJ_zt=1\nDOWN_SJ_gxbb=2.0\n"));
    auto info = read();
    EXPECT_EQ(info->Softup_type, 8);
    EXPECT_EQ(info->Isinit, 0);
    EXPECT_TRUE(info->UP_softver.isEmpty());
    EXPECT_EQ(info->DOWN_SJ_zt, 0);
}

TEST_F(Settings, MonitorSlots)
{
    // Process_N goes to slot N-1 as "name,executable". Blanks around either part are trimmed, a
    // third part is dropped, and a missing name or executable leaves just that half empty.
    // Process_2 is absent, so slot 1 stays empty.
    write_ini(QStringLiteral("[Monitor]\nProcess_1= 开票软件,fpkj.exe \nProcess_3=OnlyName\n"
                             "Process_5=A,b.exe,extra\nProcess_8=,last.exe\n"));
    auto info = read();
    EXPECT_EQ(info->Process_name[0], QStringLiteral("开票软件"));
    EXPECT_EQ(info->Process_exename[0], QStringLiteral("fpkj.exe"));
    EXPECT_EQ(info->Process_name[2], QStringLiteral("OnlyName"));
    EXPECT_TRUE(info->Process_exename[2].isEmpty());
    EXPECT_EQ(info->Process_name[4], QStringLiteral("A"));
    EXPECT_EQ(info->Process_exename[4], QStringLiteral("b.exe"));
    EXPECT_TRUE(info->Process_name[7].isEmpty());
    EXPECT_EQ(info->Process_exename[7], QStringLiteral("last.exe"));
    EXPECT_TRUE(info->Process_exename[1].isEmpty());
}

TEST_F(Settings, ProxyPasswordProtectedOrPlain)
{
    // A password that was never protected is taken as it stands, including the blank inside it.
    write_ini(QStringLiteral("[Proxy]\nUseProxy=1\nProxyIP=10.0.0.1\nProxyPort=8080\nProxyUser=u\nProxyPwd=plain pw\n"));
    auto plain = read();
    EXPECT_EQ(plain->UseProxy, 1);
    EXPECT_EQ(plain->ProxyIP, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(plain->ProxyPort, QStringLiteral("8080"));
    EXPECT_EQ(plain->ProxyUser, QStringLiteral("u"));
    EXPECT_EQ(plain->ProxyPwd, QStringLiteral("plain pw"));

    // This file replaces the first one. The protected form must come back as the original text,
    // non-ASCII characters included.
    write_ini(QStringLiteral("[Proxy]\nProxyPwd=") + protect_secret(QStringLiteral("秘密")) + QStringLiteral("\n"));
    EXPECT_EQ(read()->ProxyPwd, QStringLiteral("秘密"));
}

TEST(Fields, UpdateParameterAndSettingValues)
{
    const struct {
        int n;
        const char* text;
        char delimiter;
        const char* field;
    } cases[] = {
        {2, "a~2.0~tax", '~', "2.0"},  {1, "a~2.0", '~', "a"},         {3, "a~~c", '~', "c"},
        {2, "a~~c", '~', ""},          {4, "a~b~c", '~', ""},          {3, "a~b~", '~', ""},
        {1, "whole", ',', "whole"},    {2, "whole", ',', ""},          {1, "", '~', ""},
        {3, "a|b|c|d", '|', "c"},      {5, "http://h/d/f.exe", '/', "f.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nth_field(c.n, QString::fromUtf8(c.text), QLatin1Char(c.delimiter)), QString::fromUtf8(c.field))
            << c.n << " " << c.text;

    // The count is the number of separators plus one: empty text still has one piece, and "a|b||"
    // has three separators and so four.
    EXPECT_EQ(piece_count(QString(), QLatin1Char('|')), 1);
    EXPECT_EQ(piece_count(QStringLiteral("a"), QLatin1Char('|')), 1);
    EXPECT_EQ(piece_count(QStringLiteral("a|b||"), QLatin1Char('|')), 4);
}
