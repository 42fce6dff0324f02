#include "common/ini_file.h"

#include "common/gbk.h"
#include "common/program_folder.h"
#include "platform/file_sync.h"
#include "platform/secret_protection.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <memory>

namespace {

constexpr qsizetype kMaxValueBytes = 2047;
const QByteArray kUtf8Bom("\xEF\xBB\xBF");

// Reads and writes of one file are serialised inside the process.
QMutex& lock_for(const QString& path)
{
    static QMutex registryLock;
    static QHash<QString, std::shared_ptr<QMutex>> locks;
    QMutexLocker locker(&registryLock);
    auto& entry = locks[QFileInfo(path).absoluteFilePath()];
    if (!entry)
        entry = std::make_shared<QMutex>();
    return *entry;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimmed_blanks(const QByteArray& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && is_blank(s[b]))
        ++b;
    while (e > b && is_blank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// One line of the file, as its byte range without the line break.
struct Line {
    qsizetype start = 0;
    qsizetype end = 0; // end of content, before CR LF / LF
    qsizetype next = 0; // start of the following line
};

enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    QByteArray name; // section or key name
    QByteArray value; // key value as stored (blanks trimmed)
};

Parsed parse_line(const QByteArray& content)
{
    Parsed p;
    const QByteArray text = trimmed_blanks(content);
    if (text.isEmpty() || text[0] == ';')
        return p;
    if (text[0] == '[') {
        const qsizetype close = text.indexOf(']');
        p.kind = Kind::Section;
        p.name = trimmed_blanks(text.mid(1, close < 0 ? -1 : close - 1));
        return p;
    }
    const qsizetype eq = text.indexOf('=');
    if (eq <= 0)
        return p;
    p.kind = Kind::Key;
    p.name = trimmed_blanks(text.left(eq));
    p.value = trimmed_blanks(text.mid(eq + 1));
    return p;
}

bool same_name(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool valid_utf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = decoder(bytes);
    return !decoder.hasError();
}

enum class Encoding { Gbk, Utf8IfValid };

// The file's bytes split into lines; a UTF-8 byte-order mark marks UTF-8 text. A file that may
// also be UTF-8 without the mark (what a Linux editor saves) is when its bytes are valid UTF-8;
// text in GBK with Chinese characters hardly ever is.
struct Document {
    QByteArray bytes;
    bool utf8 = false;
    QList<Line> lines;

    explicit Document(QByteArray data, Encoding encoding = Encoding::Gbk)
        : bytes(std::move(data))
    {
        qsizetype pos = 0;
        if (bytes.startsWith(kUtf8Bom)) {
            utf8 = true;
            pos = kUtf8Bom.size();
        } else if (encoding == Encoding::Utf8IfValid) {
            utf8 = valid_utf8(bytes);
        }
        while (pos < bytes.size()) {
            qsizetype lf = bytes.indexOf('\n', pos);
            Line line;
            line.start = pos;
            line.next = lf < 0 ? bytes.size() : lf + 1;
            line.end = lf < 0 ? bytes.size() : lf;
            if (line.end > line.start && bytes[line.end - 1] == '\r')
                --line.end;
            lines.append(line);
            pos = line.next;
        }
    }

    QByteArray content(const Line& line) const { return bytes.mid(line.start, line.end - line.start); }
    QByteArray encode(const QString& s) const { return utf8 ? s.toUtf8() : to_gbk(s); }
    QString decode(const QByteArray& b) const { return utf8 ? QString::fromUtf8(b) : from_gbk(b); }
};

struct Location {
    qsizetype sectionLine = -1; // header of the first section with the name
    qsizetype keyLine = -1; // first key with the name inside it
    qsizetype lastKeyLine = -1; // last key line of that section
};

Location locate(const Document& doc, const QByteArray& section, const QByteArray& key)
{
    Location loc;
    for (qsizetype i = 0; i < doc.lines.size(); ++i) {
        const Parsed p = parse_line(doc.content(doc.lines[i]));
        if (p.kind == Kind::Section) {
            if (loc.sectionLine >= 0)
                break; // only the first section of a name is looked at
            if (same_name(p.name, section))
                loc.sectionLine = i;
        } else if (p.kind == Kind::Key && loc.sectionLine >= 0) {
            loc.lastKeyLine = i;
            if (loc.keyLine < 0 && same_name(p.name, key))
                loc.keyLine = i;
        }
    }
    return loc;
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The user's own file, when it holds the key, takes the write of a value otherwise kept per machine:
// a value typed there by hand would hide every later write.
QString write_target(const QString& path, const QString& section, const QString& key)
{
    const QString target = setting_target(path, section, key);
    const QString own = setting_layers(path, section, key).constFirst();
    if (target == path || own == target)
        return target;
    const Document doc(read_file(own));
    return locate(doc, doc.encode(section), doc.encode(key)).keyLine >= 0 ? own : target;
}

constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// What a write starts from: a missing file is empty, one that cannot be read completely is
// never replaced by a file holding only the new key.
QByteArray read_for_rewrite(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw IniWriteError(path);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || !file.atEnd())
        throw IniWriteError(path);
    return bytes;
}

// For a folder that refuses the temporary file of an atomic write while the file itself is
// writable, as an editor does in a protected folder; synced before it returns all the same.
void rewrite_in_place(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        throw IniWriteError(path);
    // Tightened where we own the file; one we may only write keeps its owner's choice.
    file.setPermissions(kPrivateFile);
    if (file.write(bytes) != bytes.size() || !file.resize(bytes.size()) || !sync_to_disk(file))
        throw IniWriteError(path);
}

// A line break would add or split lines of the file.
void refuse_line_breaks(const QString& path, std::initializer_list<QString> texts)
{
    for (const QString& text : texts)
        if (text.contains(u'\r') || text.contains(u'\n'))
            throw IniWriteError(path);
}

QByteArray unquoted(const QByteArray& value)
{
    if (value.size() >= 2) {
        const char first = value.front();
        if ((first == '"' || first == '\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

// Cuts to the byte limit without splitting a double-byte GBK character.
QByteArray limited(const QByteArray& value, bool utf8)
{
    if (value.size() <= kMaxValueBytes)
        return value;
    qsizetype cut = kMaxValueBytes;
    if (utf8) {
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
            --cut;
    } else {
        qsizetype i = 0;
        while (i < kMaxValueBytes)
            i += (static_cast<unsigned char>(value[i]) >= 0x81 && i + 1 < value.size()) ? 2 : 1;
        if (i > kMaxValueBytes)
            cut = i - 2;
    }
    return value.left(cut);
}

std::optional<int> parse_integer(const QString& text)
{
    QString s = text.trimmed();
    bool negative = false;
    if (s.startsWith(u'-') || s.startsWith(u'+')) {
        negative = s.startsWith(u'-');
        s.remove(0, 1);
    }
    bool ok = false;
    qint64 value = 0;
    qsizetype hexPrefix = 0;
    if (s.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        hexPrefix = 2;
    else if (s.startsWith(u'$'))
        hexPrefix = 1;
    if (hexPrefix > 0) {
        // Digits only: Qt's conversion would also take a sign, blanks or a second "0x" here.
        const QString digits = s.mid(hexPrefix);
        static const QString hexDigits = QStringLiteral("0123456789abcdefABCDEF");
        for (QChar c : digits)
            if (!hexDigits.contains(c))
                return std::nullopt;
        const qint64 v = digits.toLongLong(&ok, 16);
        value = static_cast<qint32>(static_cast<quint32>(v)); // hexadecimal wraps like a 32-bit word
        ok = ok && v <= 0xFFFFFFFFLL;
    } else {
        for (QChar c : s)
            if (!c.isDigit() || c.unicode() > '9')
                return std::nullopt;
        value = s.toLongLong(&ok, 10);
        ok = ok && value <= (negative ? 2147483648LL : 2147483647LL);
    }
    if (!ok || s.isEmpty())
        return std::nullopt;
    return static_cast<int>(negative ? -value : value);
}

} // namespace

IniWriteError::IniWriteError(const QString& path)
    : std::runtime_error(QStringLiteral("Unable to write to %1").arg(path).toStdString())
    , m_path(path)
{
}

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    QMutexLocker locker(&lock_for(m_path));
    // Each key separately: the first layer that holds it gives its value; one that cannot be read
    // holds nothing.
    const QString administrator = administrator_layer(m_path);
    for (const QString& layer : setting_layers(m_path, section, key)) {
        const Document doc(read_file(layer), layer == administrator ? Encoding::Utf8IfValid : Encoding::Gbk);
        const Location loc = locate(doc, doc.encode(section), doc.encode(key));
        if (loc.keyLine < 0)
            continue;
        const QByteArray value = parse_line(doc.content(doc.lines[loc.keyLine])).value;
        return doc.decode(limited(unquoted(value), doc.utf8));
    }
    return def;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    return parse_integer(readString(section, key)).value_or(def);
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

QString IniFile::readSecret(const QString& section, const QString& key, const QString& def) const
{
    return unprotect_secret(readString(section, key, def));
}

QList<std::pair<QString, QString>> IniFile::keys() const
{
    QMutexLocker locker(&lock_for(m_path));
    const Document doc(read_file(m_path));
    QList<std::pair<QString, QString>> found;
    QList<QByteArray> sections;
    QList<QByteArray> sectionKeys;
    bool firstOfName = false;
    const auto named = [](const QList<QByteArray>& names, const QByteArray& name) {
        return std::any_of(names.begin(), names.end(), [&name](const QByteArray& n) { return same_name(n, name); });
    };
    for (const Line& line : doc.lines) {
        const Parsed p = parse_line(doc.content(line));
        if (p.kind == Kind::Section) {
            firstOfName = !named(sections, p.name);
            sections.append(p.name);
            sectionKeys.clear();
        } else if (p.kind == Kind::Key && firstOfName && !named(sectionKeys, p.name)) {
            sectionKeys.append(p.name);
            found.append({ doc.decode(sections.constLast()), doc.decode(p.name) });
        }
    }
    return found;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    QMutexLocker locker(&lock_for(m_path));
    // An installed program's folder is not the user's: the key goes to the user's own file alone.
    if (const QString target = write_target(m_path, section, key); target != m_path)
        return IniFile(target).writeString(section, key, value);
    refuse_line_breaks(m_path, { section, key, value });
    const QFileInfo info(m_path);
    if (info.exists() && !info.isWritable())
        throw IniWriteError(m_path);

    Document doc(read_for_rewrite(m_path));
    const QByteArray crlf("\r\n");
    const QByteArray keyBytes = doc.encode(key);
    const QByteArray valueBytes = doc.encode(value);
    const Location loc = locate(doc, doc.encode(section), keyBytes);
    QByteArray out = doc.bytes;

    if (loc.keyLine >= 0) {
        // Rewrite in place, keeping the key's own spelling.
        const Line& line = doc.lines[loc.keyLine];
        const QByteArray content = doc.content(line);
        const qsizetype eq = content.indexOf('=');
        const QByteArray newLine = trimmed_blanks(content.left(eq)) + '=' + valueBytes;
        if (newLine == content)
            return; // nothing changes on disk
        out.replace(line.start, line.end - line.start, newLine);
    } else if (loc.sectionLine >= 0) {
        const Line& after = doc.lines[loc.lastKeyLine >= 0 ? loc.lastKeyLine : loc.sectionLine];
        QByteArray insert = keyBytes + '=' + valueBytes + crlf;
        if (after.next == after.end) // last line without a line break
            insert.prepend(crlf);
        else if (doc.bytes[after.next - 1] == '\r') // last line ending in a lone CR
            insert.prepend('\n');
        out.insert(after.next, insert);
    } else {
        if (out.endsWith('\r'))
            out += '\n';
        else if (!out.isEmpty() && !out.endsWith('\n'))
            out += crlf;
        out += '[' + doc.encode(section) + ']' + crlf + keyBytes + '=' + valueBytes + crlf;
    }

    QSaveFile file(m_path);
    if (file.open(QIODevice::WriteOnly)) {
        // Settings hold passwords and addresses: only their owner reads them.
        if (!file.setPermissions(kPrivateFile) || file.write(out) != out.size() || !file.commit())
            throw IniWriteError(m_path);
        return;
    }
    rewrite_in_place(m_path, out);
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::writeSecret(const QString& section, const QString& key, const QString& value)
{
    // Refused before protecting it, as for every other value.
    refuse_line_breaks(m_path, { value });
    writeString(section, key, value.isEmpty() ? QString() : protect_secret(value));
}
