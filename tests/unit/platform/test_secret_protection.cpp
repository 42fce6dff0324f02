/*
 * Checks that protected text opens again only under the key that sealed it, and that failures give
 * an empty string or an exception but not the plain text. Each test runs in its own TempHome, so
 * the key file starts out missing and the first protect_secret call has to create it. Reading and
 * writing fail differently: unprotect_secret answers a value it cannot open with an empty string,
 * while protect_secret throws SecretProtectionError when it has no usable key. The last test
 * drives both functions from several threads at once.
 */
#include "platform/secret_protection.h"
#include "tests/unit/platform/temp_home.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

class SecretProtectionTest : public ::testing::Test {
protected:
    QString keyFile() const { return m_home.configFolder() + QStringLiteral("/quillon/secret.key"); }

    TempHome m_home;
};

TEST_F(SecretProtectionTest, RoundTrip)
{
    // Each holds a character outside base64, so finding it in the stored form would be a leak.
    for (const QString& plain : {QStringLiteral("1357-2460"), QStringLiteral("代理 密码 with spaces"),
                                 QStringLiteral("x!"), QString(500, QLatin1Char('.'))}) {
        const QString stored = protect_secret(plain);
        EXPECT_TRUE(is_protected_secret(stored));
        EXPECT_FALSE(stored.contains(plain));
        EXPECT_EQ(unprotect_secret(stored), plain);
    }
}

TEST_F(SecretProtectionTest, EachProtectionDiffers)
{
    // Equal input must not give equal stored forms, or two stored values would show that their
    // secrets are the same.
    EXPECT_NE(protect_secret(QStringLiteral("13572460")), protect_secret(QStringLiteral("13572460")));
}

TEST_F(SecretProtectionTest, PlainValuesPassThrough)
{
    // "enc" is the start of the "enc1:" marker but not all of it, so it still counts as plain text
    // and comes back unchanged.
    for (const QString& plain : {QStringLiteral("13572460"), QStringLiteral("enc"), QString()}) {
        EXPECT_FALSE(is_protected_secret(plain));
        EXPECT_EQ(unprotect_secret(plain), plain);
    }
    EXPECT_FALSE(QFileInfo::exists(keyFile())); // reading alone creates no key
}

TEST_F(SecretProtectionTest, EmptyStaysEmpty)
{
    EXPECT_EQ(protect_secret(QString()), QString());
}

TEST_F(SecretProtectionTest, DamagedValuesOpenToNothing)
{
    const QString stored = protect_secret(QStringLiteral("13572460"));
    QString flipped = stored;
    // Lands past the marker, inside the encoded part. The replacement is B for an A and A for
    // anything else, so the character is sure to change.
    const qsizetype middle = stored.size() / 2 + 3;
    flipped[middle] = stored[middle] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    for (const QString& damaged : {flipped, stored.left(stored.size() - 4), QStringLiteral("enc1:"),
                                   QStringLiteral("enc1:not base64!"), QStringLiteral("enc1:AAAA")}) {
        EXPECT_TRUE(unprotect_secret(damaged).isEmpty()) << damaged.toStdString();
    }
}

TEST_F(SecretProtectionTest, AnotherUsersValueOpensToNothing)
{
    const QString stored = protect_secret(QStringLiteral("13572460"));
    // From here the key is looked up in a second, still empty home. The first check covers a
    // missing key, the one after the next protect_secret call a key that exists but is a different
    // one.
    TempHome otherUser;
    EXPECT_TRUE(unprotect_secret(stored).isEmpty());
    protect_secret(QStringLiteral("own key now"));
    EXPECT_TRUE(unprotect_secret(stored).isEmpty());
}

TEST_F(SecretProtectionTest, KeyFileIsPrivate)
{
    protect_secret(QStringLiteral("13572460"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
}

TEST_F(SecretProtectionTest, TheKeyFollowsTheUserFolderRules)
{
    // A relative XDG_CONFIG_HOME is invalid: the key goes below the home folder, never below the
    // working folder (a program folder, for a program started from there).
    qputenv("XDG_CONFIG_HOME", "relative-config");
    const QString expected = m_home.path() + QStringLiteral("/.config/quillon/secret.key");
    const QString sealed = protect_secret(QStringLiteral("13572460"));
    EXPECT_TRUE(QFileInfo::exists(expected));
    // A relative path is resolved against the working folder, so this looks where a key would land
    // if the variable were used as it stands.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("relative-config")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(expected).path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(unprotect_secret(sealed), QStringLiteral("13572460"));
}

TEST_F(SecretProtectionTest, NoKeyMeansNoProtectionRatherThanPlainText)
{
    // A file where the key's folder belongs: not even root can create the key.
    QFile blocker(m_home.configFolder() + QStringLiteral("/quillon"));
    // Opening for writing is what creates the blocking file; it stays empty.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(protect_secret(QStringLiteral("13572460")), SecretProtectionError);
}

TEST_F(SecretProtectionTest, DamagedKeyFileIsNotReplaced)
{
    // QFile does not create parent folders, so the key's folder has to exist before the five bytes
    // can be written.
    QDir().mkpath(QFileInfo(keyFile()).absolutePath());
    QFile key(keyFile());
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("short");
    key.close();
    EXPECT_THROW(protect_secret(QStringLiteral("13572460")), SecretProtectionError);
    // Still five bytes: a key of the wrong length is refused, not overwritten, because a new key
    // would make every value sealed with the old one unreadable.
    EXPECT_EQ(QFileInfo(keyFile()).size(), 5);
}

TEST_F(SecretProtectionTest, ThreadsShareOneKey)
{
    std::vector<std::thread> threads;
    // One slot per thread, so the counters need no lock; they are read only after the joins.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        // No key exists yet, so the threads also race to create it. If two keys were made, a value
        // sealed with the one that lost would not open again and would be counted here. The thread
        // number is captured by value because the loop goes on changing it.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 50; ++i) {
                const QString plain = QStringLiteral("secret %1 %2").arg(t).arg(i);
                if (unprotect_secret(protect_secret(plain)) != plain)
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

} // namespace
