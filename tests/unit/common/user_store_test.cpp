// A protected (installed) program folder used by an ordinary user: what the program writes beside
// itself goes to the user's store, and a shipped settings file is copied before its first write.
#include "common/ini_file.h"
#include "common/program_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kShipped = "[sys]\r\nURL=http://10.1.2.3:8080\r\nUdpSvr=10.1.2.4\r\nUdpPrt=6000\r\n"
                            "[logfile]\r\nIS=1\r\nxh=2\r\n[Proxy]\r\nUseProxy=0\r\n";

QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Root (CI) writes everywhere: the checks run in a child that has become `nobody`.
void become_ordinary_user()
{
    if (::geteuid() != 0)
        return;
    const passwd* user = ::getpwnam("nobody");
    if (!user || ::setgid(user->pw_gid) != 0 || ::setuid(user->pw_uid) != 0)
        _exit(3);
}

int failed(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    return 1;
}

class UserStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                              | QFile::ExeOther);
        installed = dir.filePath(QStringLiteral("opt/qinghe"));
        folder = installed + QStringLiteral("/quillon/");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile shipped(folder + QStringLiteral("iniSys.ini"));
        ASSERT_TRUE(shipped.open(QIODevice::WriteOnly));
        shipped.write(kShipped);
        shipped.close();
        for (const QString& f : {folder, installed})
            QFile::setPermissions(f, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        data = dir.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(data));
        if (::geteuid() == 0) {
            const passwd* user = ::getpwnam("nobody");
            ASSERT_NE(user, nullptr);
            ASSERT_EQ(::chown(QFile::encodeName(data).constData(), user->pw_uid, user->pw_gid), 0);
        }
        qputenv("XDG_DATA_HOME", data.toUtf8());
        set_program_folder_override(folder);
    }
    void TearDown() override { set_program_folder_override({}); }

    QTemporaryDir dir;
    QString installed;
    QString folder;
    QString data;
};

TEST_F(UserStore, FirstWriteToAShippedSettingsFileKeepsEveryShippedKey)
{
    auto run = [this] {
        become_ordinary_user();
        IniFile ini(folder + QStringLiteral("iniSys.ini"));
        ini.writeString(QStringLiteral("Proxy"), QStringLiteral("ProxyIP"), QStringLiteral("10.9.9.9"));
        const struct {
            const char* section;
            const char* key;
            const char* value;
        } expected[] = {
            { "sys", "URL", "http://10.1.2.3:8080" }, { "sys", "UdpSvr", "10.1.2.4" }, { "sys", "UdpPrt", "6000" },
            { "logfile", "IS", "1" }, { "logfile", "xh", "2" }, { "Proxy", "UseProxy", "0" },
            { "Proxy", "ProxyIP", "10.9.9.9" },
        };
        for (const auto& e : expected)
            if (ini.readString(QString::fromLatin1(e.section), QString::fromLatin1(e.key)) != QString::fromLatin1(e.value))
                _exit(failed(e.key));
        const QString own = data + QStringLiteral("/qinghe/quillon/");
        if (file_bytes(folder + QStringLiteral("iniSys.ini")) != kShipped)
            _exit(failed("the shipped file changed"));
        if (!file_bytes(own + QStringLiteral("iniSys.ini")).startsWith(kShipped))
            _exit(failed("the user's copy does not start from the shipped bytes"));
        struct stat info {};
        if (::stat(QFile::encodeName(own).constData(), &info) != 0 || (info.st_mode & 0777) != 0700)
            _exit(failed("the user's folder is not private"));
        _exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST_F(UserStore, WhereFilesGo)
{
    auto run = [this] {
        become_ordinary_user();
        const QString own = data + QStringLiteral("/qinghe/quillon/");
        const struct {
            QString path;
            QString readable; // before anything was written
            QString writable;
        } cases[] = {
            { folder + QStringLiteral("iniSys.ini"), folder + QStringLiteral("iniSys.ini"), own + QStringLiteral("iniSys.ini") },
            { folder + QStringLiteral("log/"), folder + QStringLiteral("log/"), own + QStringLiteral("log/") },
            { folder + QStringLiteral("tmp_up/a.sh"), folder + QStringLiteral("tmp_up/a.sh"), own + QStringLiteral("tmp_up/a.sh") },
            // The folder above: the host program's set.ini.
            { installed + QStringLiteral("/set.ini"), installed + QStringLiteral("/set.ini"), data + QStringLiteral("/qinghe/set.ini") },
            // Beside the folder above, or anywhere else: unchanged.
            { installed + QStringLiteral("/other/set.ini"), installed + QStringLiteral("/other/set.ini"), installed + QStringLiteral("/other/set.ini") },
            { QStringLiteral("/etc/hostname"), QStringLiteral("/etc/hostname"), QStringLiteral("/etc/hostname") },
        };
        for (const auto& c : cases) {
            if (readable_location(c.path) != c.readable)
                _exit(failed(qPrintable(QStringLiteral("read ") + c.path + QStringLiteral(" -> ") + readable_location(c.path))));
            if (writable_location(c.path) != c.writable)
                _exit(failed(qPrintable(QStringLiteral("write ") + c.path + QStringLiteral(" -> ") + writable_location(c.path))));
        }
        // Once the user wrote a file, reads find the user's copy first.
        if (readable_location(folder + QStringLiteral("iniSys.ini")) != own + QStringLiteral("iniSys.ini"))
            _exit(failed("the user's copy is not read first"));
        _exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

} // namespace
