// Where the files a program keeps beside itself go, by install mode, and how a setting is read per
// key through the user's, the administrator's and the shipped file.
#include "common/earlier_layout.h"
#include "common/ini_file.h"
#include "common/program_folder.h"
#include "platform/secret_protection.h"
#include "platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The marker keeps a file that is not there apart from an empty one.
QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Makes the folders above the file first, so a test can name a path in a layer that does not exist
// yet. The content reaches the disk when the file object is destroyed on return.
void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // A null value removes the variable, which is different from setting it to an empty one. The
    // old state is taken in the initializer list, before the body changes it. The name is kept as
    // a pointer and used again in the destructor, so it has to outlive the object; the tests pass
    // string literals.
    ScopedEnv(const char* name, const QByteArray* value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        // m_had keeps the two cases apart: a variable that did not exist is removed again and not
        // left behind empty.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// <root>/opt/qinghe/quillon with the administrator's folder <root>/etc/opt/qinghe/quillon, and the
// user's XDG folders below <root>/home.
class Installed : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        above = root + QStringLiteral("/opt/qinghe");
        folder = above + QStringLiteral("/quillon/");
        admin = root + QStringLiteral("/etc/opt/qinghe/quillon/");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(admin));
        // The order matters: store() and use_homes() take 0 for config, 1 for state and 2 for
        // cache. The folders themselves are not made here, so a test can tell whether the code
        // under test created them.
        for (const char* name : { "config", "state", "cache" })
            homes.append(root + QStringLiteral("/home/") + QLatin1String(name));
        // Makes the code under test take the made-up folder for the one its program lives in.
        // TearDown clears it, because the setting is global and would reach the next test.
        set_program_folder_override(folder);
    }
    void TearDown() override { set_program_folder_override({}); }

    // The marker names the folder the package put the program folders in.
    void manage() { write_file(above + QStringLiteral("/.managed"), "# by the package\n" + above.toUtf8() + "\n"); }
    // The user's counterpart of a program folder: <home>/qinghe/<key of the folder>/. The key is
    // made from the full path, so the program's own folder and the folder above it get separate
    // places.
    QString store(int kind, const QString& owner) const
    {
        return homes[kind] + QStringLiteral("/qinghe/") + folder_key(owner) + u'/';
    }

    QTemporaryDir dir;
    QString root;
    QString above;
    QString folder;
    QString admin;
    QStringList homes;
    // These three remove the variables when the fixture is built and restore the caller's values
    // when it goes. They are declared after dir and so destroyed before it: the environment is
    // back before the temporary folder is deleted.
    ScopedEnv configHome { "XDG_CONFIG_HOME", nullptr };
    ScopedEnv stateHome { "XDG_STATE_HOME", nullptr };
    ScopedEnv cacheHome { "XDG_CACHE_HOME", nullptr };

    // Sets the variables directly, since the three members above already hold the old values and
    // will restore them. Called by the tests themselves, after SetUp has filled homes.
    void use_homes()
    {
        qputenv("XDG_CONFIG_HOME", homes[0].toUtf8());
        qputenv("XDG_STATE_HOME", homes[1].toUtf8());
        qputenv("XDG_CACHE_HOME", homes[2].toUtf8());
    }
};

TEST(UserFolders, FollowTheXdgVariablesAndTheHomeFolder)
{
    // The account database gives the home folder that must be used when HOME is missing or
    // relative, as in the last two rows.
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    const QString fromDatabase = QFile::decodeName(entry->pw_dir);
    const QByteArray absolute("/srv/x"), relative("x/y"), home("/home/h");
    const struct {
        const QByteArray* home;
        const QByteArray* xdg;
        QString config; // the other two follow the same rule
        QString state;
        QString cache;
    } cases[] = {
        { &home, &absolute, QStringLiteral("/srv/x"), QStringLiteral("/srv/x"), QStringLiteral("/srv/x") },
        { &home, nullptr, QStringLiteral("/home/h/.config"), QStringLiteral("/home/h/.local/state"),
            QStringLiteral("/home/h/.cache") },
        { &home, &relative, QStringLiteral("/home/h/.config"), QStringLiteral("/home/h/.local/state"),
            QStringLiteral("/home/h/.cache") },
        { nullptr, nullptr, QDir::cleanPath(fromDatabase + QStringLiteral("/.config")),
            QDir::cleanPath(fromDatabase + QStringLiteral("/.local/state")),
            QDir::cleanPath(fromDatabase + QStringLiteral("/.cache")) },
        { &relative, nullptr, QDir::cleanPath(fromDatabase + QStringLiteral("/.config")),
            QDir::cleanPath(fromDatabase + QStringLiteral("/.local/state")),
            QDir::cleanPath(fromDatabase + QStringLiteral("/.cache")) },
    };
    for (const auto& c : cases) {
        // All four last until the end of the loop body, so each row starts from the caller's
        // environment.
        const ScopedEnv h("HOME", c.home), a("XDG_CONFIG_HOME", c.xdg), b("XDG_STATE_HOME", c.xdg),
            d("XDG_CACHE_HOME", c.xdg);
        EXPECT_EQ(user_folder(UserFolder::Config), c.config);
        EXPECT_EQ(user_folder(UserFolder::State), c.state);
        EXPECT_EQ(user_folder(UserFolder::Cache), c.cache);
    }
}

TEST(UserFolders, EveryProgramFolderHasItsOwnName)
{
    // Separators become dashes, and a dash or other special character in a name is percent-encoded
    // so that it cannot pass for a separator: "%-x" becomes "%25%2Dx". That is also why /a-b/c and
    // /a/b-c stay apart below, as "a%2Db-c" and "a-b%2Dc". A separator at the end of the path is
    // ignored.
    EXPECT_EQ(folder_key(QStringLiteral("/opt/qinghe/quillon")), QStringLiteral("opt-qinghe-quillon"));
    EXPECT_EQ(folder_key(QStringLiteral("/opt/qinghe/quillon/")), QStringLiteral("opt-qinghe-quillon"));
    EXPECT_EQ(folder_key(QStringLiteral("/srv/a b/%-x")), QStringLiteral("srv-a%20b-%25%2Dx"));
    // The same last name, or a dash where another has a separator: never the same folder.
    EXPECT_NE(folder_key(QStringLiteral("/opt/qinghe/quillon")),
        folder_key(QStringLiteral("/home/u/qinghe/quillon")));
    EXPECT_NE(folder_key(QStringLiteral("/a-b/c")), folder_key(QStringLiteral("/a/b-c")));
    EXPECT_FALSE(machine_key().isEmpty());
    EXPECT_FALSE(machine_key().contains(u'/'));
}

TEST(UserFolders, AMachineWithoutAUsableIdGetsARandomOneKeptPerUser)
{
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    const QByteArray first = (state.path() + QStringLiteral("/a")).toUtf8();
    const QByteArray second = (state.path() + QStringLiteral("/b")).toUtf8();
    const ScopedEnv stateHome("XDG_STATE_HOME", &first);
    const QByteArray real("0123456789abcdef0123456789abcdef");
    // A proper id of 32 hexadecimal digits is used unchanged, with or without the line break that
    // ends it in a file.
    EXPECT_EQ(machine_key_for(real), QString::fromLatin1(real));
    EXPECT_EQ(machine_key_for(real + "\n"), QString::fromLatin1(real));
    const QString own = machine_key_for({});
    EXPECT_TRUE(own.startsWith(QStringLiteral("user-"))) << own.toStdString();
    // The prefix "user-" has 5 characters and is followed by 32 for the id. The prefix keeps a
    // made-up id from being taken for the machine's own.
    EXPECT_EQ(own.size(), 5 + 32);
    const QString idFile = QString::fromUtf8(first) + QStringLiteral("/qinghe/machine-id");
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(idFile).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // An unusable text gives the id stored by the call above, not a new one and not a key made
    // from the text. A row of zeros has the right length and digits but says nothing about the
    // machine, so it is refused too.
    for (const QByteArray& unusable : { QByteArray("uninitialized"), QByteArray(32, '0'), QByteArray("host") })
        EXPECT_EQ(machine_key_for(unusable), own) << unusable.constData();
    // Another user (another state folder) on the same machine, or a clone of it: another id.
    const ScopedEnv otherUser("XDG_STATE_HOME", &second);
    EXPECT_NE(machine_key_for({}), own);
}

// Two programs of a user's session that start at once, on a machine without a usable id: both keep
// their per-machine values in the same folder. A damaged id is replaced once.
TEST(UserFolders, ProgramsStartingTogetherAgreeOnTheMachinesOwnId)
{
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    constexpr int kRounds = 40;
    constexpr int kPrograms = 6;
    for (int round = 0; round < kRounds; ++round) {
        // A new state folder for each round: with an id file already there the programs would just
        // read it, and the moment of creation would not be tested.
        const QByteArray folder = (state.path() + u'/' + QString::number(round)).toUtf8();
        const ScopedEnv stateHome("XDG_STATE_HOME", &folder);
        // Holds the threads back until the last one has been started, so that their calls overlap
        // as closely as possible. Without it the first could be finished before the next exists.
        std::atomic<bool> go = false;
        // Sized in advance, so each thread writes its own element and the vector is not moved
        // meanwhile. The elements are read after the joins.
        std::vector<QString> keys(kPrograms);
        std::vector<std::thread> programs;
        for (int i = 0; i < kPrograms; ++i)
            programs.emplace_back([&go, &keys, i] {
                while (!go)
                    std::this_thread::yield();
                keys[i] = machine_key_for({});
            });
        go = true;
        for (std::thread& program : programs)
            program.join();
        // Checked first, as equal keys would prove little if they were not made-up ids.
        ASSERT_TRUE(keys[0].startsWith(QStringLiteral("user-"))) << keys[0].toStdString();
        for (const QString& key : keys)
            ASSERT_EQ(key.toStdString(), keys[0].toStdString()) << "round " << round;
    }

    const QByteArray folder = (state.path() + QStringLiteral("/damaged")).toUtf8();
    const ScopedEnv stateHome("XDG_STATE_HOME", &folder);
    const QString idFile = QString::fromUtf8(folder) + QStringLiteral("/qinghe/machine-id");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(idFile).path()));
    // Not an id, yet the file exists, so code that just creates the file when it is missing would
    // stay with the damaged text. The second call has to return what the first one stored.
    write_file(idFile, "not an id\n");
    const QString own = machine_key_for({});
    EXPECT_EQ(own.size(), 5 + 32) << own.toStdString();
    EXPECT_EQ(machine_key_for({}).toStdString(), own.toStdString());
    // The file holds the bare 32 characters: no prefix and no line break.
    EXPECT_EQ(file_bytes(idFile).toStdString(), own.mid(5).toStdString());
}

TEST_F(Installed, WhereFilesGoInAManagedInstall)
{
    // Root too: CI runs this as root, who could write into the folders.
    manage();
    use_homes();
    const QString own = store(0, folder);
    // Values that belong to one machine get a sub-folder named by its key, so a home folder shared
    // between machines keeps them apart.
    const QString machine = own + machine_key() + u'/';
    // The kind of file decides the place: settings go to config, the log and the picture to state,
    // downloads to cache. The two state files tied to a machine get the machine's sub-folder as
    // well. Paths outside the program folder and the folder directly above it come back unchanged,
    // and so does a file in a neighbouring folder.
    const struct {
        QString path;
        QString written;
    } cases[] = {
        { folder + QStringLiteral("iniSys.ini"), own + QStringLiteral("iniSys.ini") },
        { folder + QStringLiteral("log/"), store(1, folder) + QStringLiteral("log/") },
        { folder + QStringLiteral("SQKP_EWM.BMP"), store(1, folder) + QStringLiteral("SQKP_EWM.BMP") },
        { folder + QStringLiteral("tmp_up/a.deb"), store(2, folder) + QStringLiteral("tmp_up/a.deb") },
        { folder + QStringLiteral("devqry_state.ini"),
            store(1, folder) + machine_key() + QStringLiteral("/devqry_state.ini") },
        // The newest release statement the updater has seen here.
        { folder + QStringLiteral("release_statement.ini"),
            store(1, folder) + machine_key() + QStringLiteral("/release_statement.ini") },
        // The folder above (the host program's set.ini) by the same rule.
        { above + QStringLiteral("/set.ini"), store(0, above) + QStringLiteral("set.ini") },
        // Beside the folder above, or anywhere else: unchanged.
        { above + QStringLiteral("/other/set.ini"), above + QStringLiteral("/other/set.ini") },
        { QStringLiteral("/etc/hostname"), QStringLiteral("/etc/hostname") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(writable_location(c.path), c.written);
    struct stat info { };
    // The folder exists by now although the test did not make it: asking for a writable place
    // creates it, open to its owner alone.
    ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const QString ini = folder + QStringLiteral("iniSys.ini");
    // A value bound to the machine: the user's own file, then the user's file for this machine.
    EXPECT_EQ(setting_layers(ini, QStringLiteral("SYS"), QStringLiteral("psw")),
        QStringList({ own + QStringLiteral("iniSys.ini"), machine + QStringLiteral("iniSys.ini"),
            admin + QStringLiteral("iniSys.ini"), ini }));
    EXPECT_EQ(setting_layers(ini, QStringLiteral("sys"), QStringLiteral("UdpPrtSvr")).at(1),
        machine + QStringLiteral("iniSys.ini"));
    // URL is not bound to the machine, so it has three layers and the machine's file is left out.
    EXPECT_EQ(setting_layers(ini, QStringLiteral("sys"), QStringLiteral("URL")),
        QStringList({ own + QStringLiteral("iniSys.ini"), admin + QStringLiteral("iniSys.ini"), ini }));
    // Nothing was made inside the installation.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

TEST_F(Installed, APortableFolderKeepsEverythingBesideItself)
{
    // The user folders are set but manage() is not called. Without the marker, and with the
    // program folder writable, paths must stay as they are and a setting has one single layer.
    use_homes();
    for (const QString& path : { folder + QStringLiteral("iniSys.ini"), folder + QStringLiteral("log/"),
             above + QStringLiteral("/set.ini") }) {
        EXPECT_EQ(writable_location(path), path);
        EXPECT_EQ(setting_layers(path, QStringLiteral("sys"), QStringLiteral("PSW")), QStringList { path });
    }
    IniFile(folder + QStringLiteral("iniSys.ini"))
        .writeString(QStringLiteral("sys"), QStringLiteral("URL"), QStringLiteral("x"));
    EXPECT_EQ(file_bytes(folder + QStringLiteral("iniSys.ini")), QByteArray("[sys]\r\nURL=x\r\n"));
    // The write went beside the program, and no folder in the user's home was made on the way.
    EXPECT_FALSE(QFileInfo::exists(homes[0]));
}

TEST_F(Installed, AProtectedFolderWithoutTheMarkerHasNoAdministratorLayer)
{
    // Present on purpose: if this layer were taken in, the list checked in the child would have
    // three entries and the child would end with 4.
    write_file(admin + QStringLiteral("iniSys.ini"), "[sys]\r\nURL=admin\r\n");
    // The program folder and the one above lose their write permission, which is what sends the
    // user's settings to the home folder here, with no marker present.
    for (const QString& f : { folder, above })
        QFile::setPermissions(f, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    // QTemporaryDir makes its folder accessible to the owner alone; the other account could not
    // even enter it to reach the program folder.
    QFile::setPermissions(
        root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    use_homes();
    // Made by the parent so that the child can hand it over; the child then creates the config
    // folder below it as `nobody`.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/home")));
    // Reports through its exit code: 3 when the account could not be changed, 4 for wrong layers,
    // 5 when the written value is not read back, 0 for success. The group is changed before the
    // user, because after setuid the process no longer has the right to change its group. _exit
    // skips the destructors, so the child does not delete the temporary folder its parent still
    // uses.
    auto run = [this] {
        // Root writes everywhere: the checks run in a child that has become `nobody`.
        if (::geteuid() == 0) {
            const passwd* user = ::getpwnam("nobody");
            if (!user
                || ::chown(QFile::encodeName(root + QStringLiteral("/home")).constData(), user->pw_uid,
                       user->pw_gid)
                    != 0
                || ::setgid(user->pw_gid) != 0 || ::setuid(user->pw_uid) != 0)
                _exit(3);
        }
        const QString ini = folder + QStringLiteral("iniSys.ini");
        if (setting_layers(ini, QStringLiteral("sys"), QStringLiteral("URL"))
            != QStringList({ store(0, folder) + QStringLiteral("iniSys.ini"), ini }))
            _exit(4);
        IniFile(ini).writeString(QStringLiteral("sys"), QStringLiteral("URL"), QStringLiteral("mine"));
        _exit(IniFile(ini).readString(QStringLiteral("sys"), QStringLiteral("URL")) == QLatin1String("mine")
                ? 0
                : 5);
    };
    // Runs the steps in a process of their own. Giving up root cannot be undone, so in the test
    // process it would affect the tests that follow.
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Installed, EachKeyComesFromTheFirstLayerThatHoldsIt)
{
    manage();
    use_homes();
    const QString ini = folder + QStringLiteral("iniSys.ini");
    const QString own = store(0, folder) + QStringLiteral("iniSys.ini");
    write_file(
        ini, "[sys]\r\nURL=shipped\r\nGZH=shipped\r\nUdpSvr=shipped\r\nUdpPrt=1\r\n[logfile]\r\nIS=0\r\n");
    // Two equal keys in one file: the first counts; the value is cut at 2047 bytes in every layer.
    write_file(admin + QStringLiteral("iniSys.ini"),
        "[SYS]\r\nurl=admin\r\nURL=second\r\nGZH=admin\r\n[logfile]\r\nIS=1\r\n[long]\r\nv="
            + QByteArray(3000, 'a') + "\r\n");
    // The second [sys] is there to be ignored: UdpSvr is found neither in the user's first section
    // nor in the administrator's file, so the shipped value answers.
    write_file(own, "[sys]\r\nGZH=user\r\n[sys]\r\nUdpSvr=second section\r\n");
    const IniFile file(ini);
    const struct {
        const char* section;
        const char* key;
        QString value;
    } cases[] = {
        { "sys", "URL", QStringLiteral("admin") }, // administrator over shipped
        { "sys", "GZH", QStringLiteral("user") }, // user over both
        { "sys", "UdpSvr", QStringLiteral("shipped") }, // only the first section of a name is read
        { "logfile", "IS", QStringLiteral("1") },
        { "sys", "Missing", QStringLiteral("default") },
        { "long", "v", QString(2047, u'a') },
    };
    for (const auto& c : cases)
        EXPECT_EQ(file.readString(QLatin1String(c.section), QLatin1String(c.key), QStringLiteral("default")),
            c.value)
            << c.key;
    // The value is in the shipped file alone; 6666 would mean that the search ended before the
    // last layer.
    EXPECT_EQ(file.readInteger(QStringLiteral("sys"), QStringLiteral("UdpPrt"), 6666), 1);

    // A layer that cannot be read holds nothing: the next one answers.
    ASSERT_TRUE(QFile::remove(admin + QStringLiteral("iniSys.ini")));
    // A folder in the file's place exists but cannot be read as a file, not even by root. The
    // object made before the change is used again, so the layers must be looked at when a value is
    // read.
    ASSERT_TRUE(QDir().mkpath(admin + QStringLiteral("iniSys.ini")));
    EXPECT_EQ(file.readString(QStringLiteral("sys"), QStringLiteral("URL")), QStringLiteral("shipped"));
}

TEST_F(Installed, AWriteAddsOnlyItsKeyToTheUsersFile)
{
    manage();
    use_homes();
    const QString ini = folder + QStringLiteral("iniSys.ini");
    const QByteArray shipped = "[sys]\r\nURL=shipped\r\nPSW=13572460\r\n[Proxy]\r\nUseProxy=0\r\n";
    const QByteArray administrator = "[sys]\r\nURL=admin\r\n";
    write_file(ini, shipped);
    write_file(admin + QStringLiteral("iniSys.ini"), administrator);
    IniFile file(ini);
    // Three writes for two files: the proxy address goes to the user's general file, the password
    // and the port to the file for this machine. Neither file may receive keys copied from the
    // layers below, because a copy would hide later changes made there.
    file.writeString(QStringLiteral("Proxy"), QStringLiteral("ProxyIP"), QStringLiteral("10.9.9.9"));
    file.writeSecret(QStringLiteral("sys"), QStringLiteral("PSW"), QStringLiteral("80801234"));
    file.writeInteger(QStringLiteral("sys"), QStringLiteral("UdpPrtSvr"), 7112);

    const QString own = store(0, folder);
    EXPECT_EQ(file_bytes(own + QStringLiteral("iniSys.ini")), QByteArray("[Proxy]\r\nProxyIP=10.9.9.9\r\n"));
    const QByteArray machine = file_bytes(own + machine_key() + QStringLiteral("/iniSys.ini"));
    // The protected text is not compared itself, just what stands before and after it; the next
    // check makes sure that the password does not appear in plain.
    EXPECT_TRUE(machine.startsWith("[sys]\r\nPSW=")) << machine.constData();
    EXPECT_TRUE(machine.endsWith("\r\nUdpPrtSvr=7112\r\n")) << machine.constData();
    EXPECT_FALSE(machine.contains("80801234"));
    EXPECT_EQ(file_bytes(ini), shipped);
    EXPECT_EQ(file_bytes(admin + QStringLiteral("iniSys.ini")), administrator);

    EXPECT_EQ(file.readSecret(QStringLiteral("sys"), QStringLiteral("PSW")), QStringLiteral("80801234"));
    EXPECT_EQ(
        file.readString(QStringLiteral("Proxy"), QStringLiteral("ProxyIP")), QStringLiteral("10.9.9.9"));
    // The user's file now has a [Proxy] section but not this key. The search goes on key by key,
    // so the shipped value still answers.
    EXPECT_EQ(file.readString(QStringLiteral("Proxy"), QStringLiteral("UseProxy")), QStringLiteral("0"));
    // A later change by the administrator reaches the user who has own settings.
    write_file(admin + QStringLiteral("iniSys.ini"), "[sys]\r\nURL=moved\r\n");
    EXPECT_EQ(file.readString(QStringLiteral("sys"), QStringLiteral("URL")), QStringLiteral("moved"));
}

} // namespace

namespace {

TEST_F(Installed, TheMarkerFindsTheInstallWhereverItIsReachedFrom)
{
    manage();
    use_homes();
    write_file(admin + QStringLiteral("iniSys.ini"), "[sys]\r\nURL=admin\r\n");
    // /opt on a symlink: the program runs from the resolved path, the marker names /opt/qinghe.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/opt"), root + QStringLiteral("/data")));
    // The link is <root>/data and points to <root>/opt, so this path and the one in the marker
    // differ as text but lead to the same folder. Comparing the texts alone would take the install
    // for a portable one.
    const QString viaLink = root + QStringLiteral("/data/qinghe/quillon/");
    set_program_folder_override(viaLink);
    EXPECT_TRUE(managed_install());
    // The package database knows the folder by the name the package gave it.
    EXPECT_EQ(packaged_program_folder(), above + QStringLiteral("/quillon/"));
    EXPECT_EQ(IniFile(viaLink + QStringLiteral("iniSys.ini")).readString(QStringLiteral("sys"), QStringLiteral("URL")),
        QStringLiteral("admin"));

    // A copy of the installed tree elsewhere is a portable folder: its log stays beside it.
    const QString copy = root + QStringLiteral("/copy/quillon/");
    ASSERT_TRUE(QDir().mkpath(copy));
    // The marker is copied as well but still names the original folder. Its mere presence must not
    // make the copy managed, or the copy would share the settings of the install.
    ASSERT_TRUE(QFile::copy(above + QStringLiteral("/.managed"), root + QStringLiteral("/copy/.managed")));
    set_program_folder_override(copy);
    EXPECT_FALSE(managed_install());
    EXPECT_EQ(writable_location(copy + QStringLiteral("log/")), copy + QStringLiteral("log/"));
    EXPECT_EQ(setting_layers(copy + QStringLiteral("iniSys.ini"), QStringLiteral("sys"), QStringLiteral("URL")),
        QStringList { copy + QStringLiteral("iniSys.ini") });
}

TEST_F(Installed, TheAdministratorsFileMayBeUtf8OrGbk)
{
    manage();
    use_homes();
    const QString ini = folder + QStringLiteral("iniSys.ini");
    const QString name = QStringLiteral("青禾测试");
    const QByteArray utf8 = "; 说明\n[sys]\nGZH=" + name.toUtf8() + "\n";
    // The same name in three forms: UTF-8 without a byte-order mark, with one, and GBK. The first
    // has no mark to go by, so the encoding must be told from the bytes; the GBK bytes are not
    // valid UTF-8.
    const QByteArray cases[] = { utf8, "\xEF\xBB\xBF" + utf8, "[sys]\r\nGZH=\xC7\xE0\xBA\xCC\xB2\xE2\xCA\xD4\r\n" };
    for (const QByteArray& bytes : cases) {
        write_file(admin + QStringLiteral("iniSys.ini"), bytes);
        EXPECT_EQ(IniFile(ini).readString(QStringLiteral("sys"), QStringLiteral("GZH")), name) << bytes.constData();
    }
    // The user's file is the programs' own: GBK, as on Windows.
    write_file(store(0, folder) + QStringLiteral("iniSys.ini"), "[sys]\r\nGZH=\xC7\xE0\xBA\xCC\r\n");
    EXPECT_EQ(IniFile(ini).readString(QStringLiteral("sys"), QStringLiteral("GZH")), QStringLiteral("青禾"));
}

TEST_F(Installed, AUsersOwnDevicePasswordComesFirstAndTakesTheWrite)
{
    manage();
    use_homes();
    const QString ini = folder + QStringLiteral("iniSys.ini");
    const QString own = store(0, folder) + QStringLiteral("iniSys.ini");
    const QString machine = store(0, folder) + machine_key() + QStringLiteral("/iniSys.ini");
    // With just the machine's file in place its password is used; once the user's general file has
    // one too, that one comes first.
    write_file(machine, "[sys]\r\nPSW=machine\r\n");
    IniFile file(ini);
    EXPECT_EQ(file.readSecret(QStringLiteral("sys"), QStringLiteral("PSW")), QStringLiteral("machine"));
    write_file(own, "[sys]\r\nPSW=typed\r\n");
    EXPECT_EQ(file.readSecret(QStringLiteral("sys"), QStringLiteral("PSW")), QStringLiteral("typed"));
    // The write has to go where the next read looks first. Stored in the machine's file alone,
    // "right" would stay hidden behind "typed".
    file.writeSecret(QStringLiteral("sys"), QStringLiteral("PSW"), QStringLiteral("right"));
    EXPECT_EQ(file.readSecret(QStringLiteral("sys"), QStringLiteral("PSW")), QStringLiteral("right"));
    EXPECT_FALSE(file_bytes(own).contains("typed"));
}

TEST_F(Installed, TheEarlierLayoutIsMovedIntoTheLayersOnce)
{
    manage();
    use_homes();
    const QByteArray dataHome = (root + QStringLiteral("/home/data")).toUtf8();
    // The fixture does not handle this variable, so the test sets and restores it itself.
    const ScopedEnv data("XDG_DATA_HOME", &dataHome);
    const QString earlier = root + QStringLiteral("/home/data/qinghe/");
    // Kept in a variable, because the check below wants the very same text in the new file.
    const QString sealed = protect_secret(QStringLiteral("80801234"));
    // Whole copies of the shipped file, with the user's choices among the copied keys.
    write_file(folder + QStringLiteral("iniSys.ini"), "[sys]\r\nURL=shipped\r\n[Proxy]\r\nUseProxy=0\r\n");
    // The old file mixes keys copied from the shipped one with the user's own. URL must not be
    // carried over although its value differs from the shipped one; the password, the port and the
    // proxy keys must.
    write_file(earlier + QStringLiteral("quillon/iniSys.ini"),
        "[sys]\r\nURL=old release\r\nPSW=" + sealed.toLatin1()
            + "\r\nUdpPrtSvr=7111\r\n[Proxy]\r\nUseProxy=1\r\nProxyIP=10.1.2.3\r\nProxyDLFS=0\r\n");
    write_file(earlier + QStringLiteral("quillon/log/log-20261201_0.txt"), "old line\r\n");
    write_file(earlier + QStringLiteral("quillon/devqry_state.ini"), "[State]\r\nWrong=3\r\n");
    // Saved by an editor that marks UTF-8 text.
    write_file(earlier + QStringLiteral("set.ini"), "\xEF\xBB\xBF[Proxy]\r\nProxyIP=10.9.9.9\r\n");

    const QStringList lines = move_earlier_layout();
    // One line for the program's old folder and one for set.ini. ASSERT, because first() needs a
    // list that is not empty.
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().endsWith(earlier + QStringLiteral("quillon.moved")));
    const QString own = store(0, folder);
    // The copied URL would hide the administrator's; the port and password the user's program wrote
    // go to the machine's file, the password as protected as it was.
    EXPECT_EQ(file_bytes(own + QStringLiteral("iniSys.ini")),
        QByteArray("[Proxy]\r\nUseProxy=1\r\nProxyIP=10.1.2.3\r\nProxyDLFS=0\r\n"));
    const QByteArray machine = file_bytes(own + machine_key() + QStringLiteral("/iniSys.ini"));
    // Equal byte for byte: the protected text was moved as it was, not opened and sealed again.
    // The read below shows that it still opens from its new place.
    EXPECT_EQ(machine, "[sys]\r\nPSW=" + sealed.toLatin1() + "\r\nUdpPrtSvr=7111\r\n");
    EXPECT_EQ(IniFile(folder + QStringLiteral("iniSys.ini")).readSecret(QStringLiteral("sys"), QStringLiteral("PSW")),
        QStringLiteral("80801234"));
    // The byte-order mark is gone, so the file was written anew and not just renamed.
    EXPECT_EQ(file_bytes(store(0, above) + QStringLiteral("set.ini")), QByteArray("[Proxy]\r\nProxyIP=10.9.9.9\r\n"));
    EXPECT_EQ(file_bytes(store(1, folder) + QStringLiteral("log/log-20261201_0.txt")), QByteArray("old line\r\n"));
    EXPECT_EQ(file_bytes(store(1, folder) + machine_key() + QStringLiteral("/devqry_state.ini")),
        QByteArray("[State]\r\nWrong=3\r\n"));
    // The old folder is renamed and not deleted, so the earlier files can still be found by hand.
    EXPECT_FALSE(QFileInfo::exists(earlier + QStringLiteral("quillon")));
    EXPECT_TRUE(QFileInfo::exists(earlier + QStringLiteral("set.ini.moved")));

    // Never read again: a later start finds nothing to move.
    write_file(earlier + QStringLiteral("quillon.moved/iniSys.ini"), "[Proxy]\r\nProxyIP=10.7.7.7\r\n");
    EXPECT_EQ(move_earlier_layout(), QStringList());
    EXPECT_EQ(IniFile(folder + QStringLiteral("iniSys.ini")).readString(QStringLiteral("Proxy"), QStringLiteral("ProxyIP")),
        QStringLiteral("10.1.2.3"));
}

TEST_F(Installed, TheUsersFilesArePrivate)
{
    manage();
    use_homes();
    const QString own = store(0, folder) + QStringLiteral("iniSys.ini");
    // Made readable by others by an earlier version.
    write_file(own, "[Proxy]\r\nProxyPwd=x\r\n");
    // The file is made readable by others and its folder gets 0755, so the write below has to
    // tighten both and not just create new ones properly.
    ASSERT_TRUE(QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    ::chmod(QFile::encodeName(store(0, folder)).constData(), 0755);
    IniFile(folder + QStringLiteral("iniSys.ini"))
        .writeString(QStringLiteral("Proxy"), QStringLiteral("ProxyIP"), QStringLiteral("10.0.0.1"));
    // The log file is made by a plain QFile and no rights are set here, so its 0600 must come from
    // what the calls before it left in force for the process.
    const QString log = writable_location(folder + QStringLiteral("log/")) + QStringLiteral("20261217.log");
    write_file(log, "line\r\n");
    const QString machine = store(0, folder) + machine_key() + QStringLiteral("/iniSys.ini");
    // A port belongs to the machine, so this write makes the sub-folder and the file that the loop
    // checks as the third path.
    IniFile(folder + QStringLiteral("iniSys.ini")).writeInteger(QStringLiteral("sys"), QStringLiteral("UdpPrtSvr"), 7112);
    // For each file the folder around it is checked as well, since 0600 on a file does not stop
    // others from listing or entering an open folder.
    for (const QString& path : { own, log, machine }) {
        struct stat info { };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path.toStdString();
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << path.toStdString();
    }
}

} // namespace
