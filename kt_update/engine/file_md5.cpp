/*
 * Upper-cases the shared helper's digest and turns its failure into an empty string.
 */
#include "kt_update/engine/file_md5.h"

#include "common/md5.h"

QString file_md5(const QString& path)
{
    const auto digest = md5_file_hex(path);
    return digest ? QString::fromLatin1(*digest).toUpper() : QString();
}
