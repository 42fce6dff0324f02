// Settings files written by other tools: no value read is longer than the cut, every key found
// reads back the same after one key is written, and the written value reads back as written.
#include "common/gbk.h"
#include "common/ini_file.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/scratch_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <cstdint>

namespace {

struct Name {
    QByteArray bytes;
    QString text;
};

struct Entry {
    Name section;
    Name key;
    QString value;
};

QString g_path;

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimmed(QByteArray s)
{
    while (!s.isEmpty() && blank(s.front()))
        s.remove(0, 1);
    while (!s.isEmpty() && blank(s.back()))
        s.chop(1);
    return s;
}

// Only names that survive decoding and encoding can be asked for by name.
bool named(const QByteArray& bytes, bool utf8, Name* name)
{
    const QString text = utf8 ? QString::fromUtf8(bytes) : from_gbk(bytes);
    if ((utf8 ? text.toUtf8() : to_gbk(text)) != bytes)
        return false;
    *name = { bytes, text };
    return true;
}

// The section and key names of the file, found line by line as a reader of the format would.
QList<Entry> names_in(const QByteArray& file)
{
    const bool utf8 = file.startsWith("\xEF\xBB\xBF");
    QList<Entry> entries;
    Name section;
    bool inSection = false;
    for (QByteArray line : file.mid(utf8 ? 3 : 0).split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        line = trimmed(line);
        if (line.isEmpty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const qsizetype close = line.indexOf(']');
            inSection = named(trimmed(line.mid(1, close < 0 ? -1 : close - 1)), utf8, &section);
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        Name key;
        if (inSection && eq > 0 && named(trimmed(line.left(eq)), utf8, &key))
            entries.append({ section, key, {} });
    }
    return entries;
}

bool same(const Name& a, const Name& b)
{
    return a.bytes.compare(b.bytes, Qt::CaseInsensitive) == 0;
}

// A value a program writes: printable, without blanks at its ends or quotes around it.
QString value_from(const uint8_t* data, size_t size)
{
    QString value = QStringLiteral("v");
    for (size_t i = size > 24 ? size - 24 : 0; i < size; ++i)
        if (data[i] > 0x20 && data[i] < 0x7F)
            value += QLatin1Char(char(data[i]));
    return value;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_path = scratch_path(QStringLiteral("ini_file_fuzz"), QStringLiteral("iniSys.ini"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    write_scratch(g_path, bytes);
    IniFile ini(g_path);
    QList<Entry> entries = names_in(bytes);
    const bool utf8 = bytes.startsWith("\xEF\xBB\xBF");
    for (Entry& e : entries) {
        e.value = ini.readString(e.section.text, e.key.text, QStringLiteral("\x01missing"));
        // A value is cut to 2047 bytes of the file's encoding (bytes that do not decode read as
        // U+FFFD, which UTF-8 writes longer).
        if (!e.value.contains(QChar(0xFFFD)))
            FUZZ_CHECK((utf8 ? e.value.toUtf8() : to_gbk(e.value)).size() <= 2047);
    }

    // Rewrite a key found, add one to a section found, or add a new section.
    Name section { "FuzzSection", QStringLiteral("FuzzSection") };
    Name key { "FuzzKey", QStringLiteral("FuzzKey") };
    const size_t choice = size % (2 * size_t(entries.size()) + 1);
    if (choice < size_t(entries.size())) {
        section = entries[choice].section;
        key = entries[choice].key;
    } else if (choice < 2 * size_t(entries.size())) {
        section = entries[choice - entries.size()].section;
    }
    const QString value = value_from(data, size);
    // A name holding a line break would split a line: the write is refused and the file kept.
    if (section.text.contains(u'\r') || section.text.contains(u'\n') || key.text.contains(u'\r')
        || key.text.contains(u'\n')) {
        bool refused = false;
        try {
            ini.writeString(section.text, key.text, value);
        } catch (const IniWriteError&) {
            refused = true;
        }
        QFile file(g_path);
        FUZZ_CHECK(refused && file.open(QIODevice::ReadOnly) && file.readAll() == bytes);
        return 0;
    }
    ini.writeString(section.text, key.text, value);

    FUZZ_CHECK(ini.readString(section.text, key.text) == value);
    for (const Entry& e : entries) {
        if (same(e.section, section) && same(e.key, key))
            continue;
        FUZZ_CHECK(ini.readString(e.section.text, e.key.text, QStringLiteral("\x01missing")) == e.value);
    }
    return 0;
}
