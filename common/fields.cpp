/*
 * Cuts delimited text into numbered pieces, finds the folder above by string work alone, and
 * passes single ini writes to a short-lived IniFile.
 */
#include "common/fields.h"

#include "common/ini_file.h"

QString nth_field(int n, const QString& text, QChar delimiter)
{
    if (n < 1)
        return {};
    int piece = 1;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = text.indexOf(delimiter, start);
        // Tested before the missing delimiter ends the search, so the last piece is found too: in
        // "a,b" piece 2 is "b" and piece 3 is empty.
        if (piece == n)
            return at < 0 ? text.mid(start) : text.mid(start, at - start);
        if (at < 0)
            return {};
        start = at + 1;
        ++piece;
    }
}

int piece_count(const QString& text, QChar character)
{
    return 1 + static_cast<int>(text.count(character));
}

namespace {
bool is_separator(QChar c)
{
    return c == u'/' || c == u'\\';
}
} // namespace

QString parent_folder(const QString& folder)
{
    // The folder part of "<folder without its trailing separator>1.dat" is the folder above.
    QString path = folder;
    if (!path.isEmpty() && is_separator(path.back()))
        path.chop(1);
    // For example "/opt/app/" becomes "/opt/app1.dat", and cutting after the last separator leaves
    // "/opt/".
    path += QStringLiteral("1.dat");
    qsizetype cut = -1;
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (is_separator(path[i]) || path[i] == u':') {
            cut = i;
            break;
        }
    }
    QString result = path.left(cut + 1);
    if (result.size() < 2)
        return QStringLiteral("/");
    // A bare drive gets its separator back: "C:\" is cut to "C:" and returned as "C:\".
    if (result.size() == 2 && result[1] == u':')
        result += u'\\';
    return result;
}

void ini_write_string(const QString& file, const QString& section, const QString& key, const QString& value)
{
    IniFile(file).writeString(section, key, value);
}

void ini_write_integer(const QString& file, const QString& section, const QString& key, int value)
{
    IniFile(file).writeInteger(section, key, value);
}
