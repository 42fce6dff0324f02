// The host software's registry file, written by another program's installer: the install-success
// flag of either registry view is the one an independent line-by-line reading of the layout
// finds, and the number KT_Update takes from it is that text, up to a NUL, read as a decimal int.
#include "kt_update/engine/installation.h"
#include "platform/desktop_services.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/scratch_file.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <cstdint>
#include <optional>

namespace {

QString g_path;

const QString kKey32 = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\vxhostprj\\vxhostprj");
const QString kKey64 = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\vxhostprj\\vxhostprj");

QString stripped(const QString& s)
{
    qsizetype first = 0;
    qsizetype last = s.size();
    while (first < last && s[first].isSpace())
        ++first;
    while (last > first && s[last - 1].isSpace())
        --last;
    return s.mid(first, last - first);
}

// Blanks around, then one pair of double quotes and the blanks inside them.
QString bare(const QString& s)
{
    const QString t = stripped(s);
    return t.size() >= 2 && t.front() == u'"' && t.back() == u'"' ? stripped(t.mid(1, t.size() - 2)) : t;
}

bool same_name(const QString& a, const QString& b)
{
    return a.toCaseFolded() == b.toCaseFolded();
}

// Lines end at line feeds, a carriage return before one belongs to the line end.
QString expected_flag(const QByteArray& file, const QString& key)
{
    bool inKey = false;
    for (QByteArray raw : file.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = stripped(QString::fromUtf8(raw));
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            inKey = same_name(stripped(line.mid(1, line.size() - 2)), key);
        } else if (const qsizetype eq = line.indexOf(u'=');
                   inKey && eq > 0 && same_name(bare(line.left(eq)), QStringLiteral("azcg"))) {
            return bare(line.mid(eq + 1));
        }
    }
    return {};
}

int expected_number(const QString& flag)
{
    static const QRegularExpression decimal(QStringLiteral("\\A[+-]?[0-9]{1,40}\\z"));
    const QString text = stripped(flag.section(QChar(0), 0, 0)); // the string ends at a NUL
    if (!decimal.match(text).hasMatch())
        return 0;
    qint64 value = 0;
    for (const QChar c : text.mid(text.front() == u'+' || text.front() == u'-' ? 1 : 0)) {
        value = value * 10 + (c.unicode() - '0');
        if (value > 2147483648LL)
            return 0;
    }
    value = text.front() == u'-' ? -value : value;
    return value > 2147483647LL ? 0 : int(value);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_path = scratch_path(QStringLiteral("host_registry_fuzz"), QStringLiteral("host-registry.ini"));
    qputenv("QUILLON_HOST_REGISTRY", QFile::encodeName(g_path));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // What a carriage return without a line feed does is the text-mode reading's business.
    if (QByteArray(bytes).replace("\r\n", "").contains('\r'))
        return 0;
    write_scratch(g_path, bytes);
    for (const bool view64 : { false, true }) {
        const QString flag = expected_flag(bytes, view64 ? kKey64 : kKey32);
        FUZZ_CHECK(read_host_install_flag(QStringLiteral("AZCG"), view64) == flag);
        FUZZ_CHECK(read_azcg(view64) == expected_number(flag));
    }
    return 0;
}
