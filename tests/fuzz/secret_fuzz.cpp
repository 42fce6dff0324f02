// Protected secrets (the device password, the proxy password) as a settings file holds them:
// base64 of a nonce, the AES-GCM cipher text and its tag after a prefix. A secret comes back from
// its protected form; a protected form with any byte changed, cut short or made up opens to
// nothing; a value without the prefix is plain text; reading never touches the key.
#include "platform/secret_protection.h"
#include "tests/fuzz/fuzz_check.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

namespace {

const QString kPrefix = QStringLiteral("enc1:");
QString g_keyPath;

QByteArray key_file()
{
    QFile file(g_keyPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

QString protected_form(const QByteArray& sealed)
{
    return kPrefix + QString::fromLatin1(sealed.toBase64());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    g_keyPath = config.filePath(QStringLiteral("quillon/secret.key"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 4096)
        return 0;
    // Two bytes choose the change made to the sealed bytes; the rest is the secret, or a made-up
    // protected form.
    const size_t where = data[0];
    const uint8_t mask = data[1];
    const QByteArray rest(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const QString made_up = kPrefix + QString::fromLatin1(rest);
    const QString plain = QString::fromUtf8(rest);

    const QByteArray keyBefore = key_file();
    FUZZ_CHECK(unprotect_secret(made_up).isEmpty());
    if (!plain.startsWith(kPrefix))
        FUZZ_CHECK(unprotect_secret(plain) == plain);
    FUZZ_CHECK(key_file() == keyBefore);

    const QString stored = protect_secret(plain);
    FUZZ_CHECK(plain.isEmpty() ? stored.isEmpty() : stored.startsWith(kPrefix));
    FUZZ_CHECK(plain.size() < 16 || !stored.contains(plain)); // never in the clear
    FUZZ_CHECK(unprotect_secret(stored) == plain);
    if (plain.isEmpty())
        return 0;
    const QByteArray keyAfter = key_file();

    const auto decoding = QByteArray::fromBase64Encoding(stored.mid(kPrefix.size()).toLatin1());
    FUZZ_CHECK(decoding && protected_form(*decoding) == stored);
    const QByteArray sealed = *decoding;
    QByteArray changed = sealed;
    changed[qsizetype(where % size_t(changed.size()))] ^= char(mask == 0 ? 1 : mask);
    FUZZ_CHECK(unprotect_secret(protected_form(changed)).isEmpty());
    FUZZ_CHECK(
        unprotect_secret(protected_form(sealed.left(qsizetype(where % size_t(sealed.size()))))).isEmpty());
    FUZZ_CHECK(unprotect_secret(protected_form(sealed + char(mask))).isEmpty());
    FUZZ_CHECK(key_file() == keyAfter);
    return 0;
}
