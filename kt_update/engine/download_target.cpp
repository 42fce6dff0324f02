/*
 * Takes the last piece of the address as the file name and falls back to a fixed name when it is
 * unsuitable.
 */
#include "kt_update/engine/download_target.h"

#include "common/fields.h"

namespace {

bool plain_file_name(const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (const QChar c : name) {
        if (c == u'\\' || c == u'/' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

QString download_file_path(const QString& downFolder, const QString& address)
{
    // An address ending in a slash has an empty last field and so gets the fallback.
    const QString field = nth_field(piece_count(address, u'/'), address, u'/');
    return downFolder + u'/' + (plain_file_name(field) ? field : QStringLiteral("up_temp.exe"));
}
