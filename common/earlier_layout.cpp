#include "common/earlier_layout.h"

#include "common/ini_file.h"
#include "common/program_folder.h"
#include "platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

const QString kMovedSuffix = QStringLiteral(".moved");

// The keys only a user's choice put into the earlier copy; every other key there was copied from
// the shipped file and would freeze the release's value for this user.
bool users_own(const QString& section, const QString& key)
{
    if (section.compare(QLatin1String("Proxy"), Qt::CaseInsensitive) == 0)
        return true;
    return section.compare(QLatin1String("sys"), Qt::CaseInsensitive) == 0
        && (key.compare(QLatin1String("PSW"), Qt::CaseInsensitive) == 0
            || key.compare(QLatin1String("UdpPrtSvr"), Qt::CaseInsensitive) == 0);
}

void move_settings(const QString& earlier, const QString& current)
{
    const IniFile from(earlier);
    IniFile to(current);
    for (const auto& [section, key] : from.keys()) {
        const QString value = from.readString(section, key);
        if (users_own(section, key) && value != to.readString(section, key))
            to.writeString(section, key, value);
    }
}

// A file the user's folders do not have yet is moved there whole.
void move_file(const QString& earlier, const QString& current)
{
    const QString target = writable_location(current);
    if (!QFileInfo::exists(target))
        std::rename(QFile::encodeName(earlier).constData(), QFile::encodeName(target).constData());
}

void move_folder(const QString& earlier, const QString& owner)
{
    const QDir dir(earlier);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString name = entry.fileName();
        if (entry.isDir()) {
            // Logs are kept; a download in progress is not worth moving.
            if (name == QLatin1String("log"))
                for (const QFileInfo& log : QDir(entry.filePath()).entryInfoList(QDir::Files))
                    move_file(log.filePath(), owner + QStringLiteral("/log/") + log.fileName());
        } else if (name.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive)
            && name.compare(QLatin1String("devqry_state.ini"), Qt::CaseInsensitive) != 0) {
            move_settings(entry.filePath(), owner + u'/' + name);
        } else {
            move_file(entry.filePath(), owner + u'/' + name);
        }
    }
}

// Renamed aside before anything is read: of two processes only one gets it.
bool claim(const QString& path)
{
    return std::rename(QFile::encodeName(path).constData(), QFile::encodeName(path + kMovedSuffix).constData())
        == 0;
}

QString line_for(const QString& earlier)
{
    return QStringLiteral("已将旧版的个人设置迁入新的位置, 原文件改名为 %1").arg(earlier + kMovedSuffix);
}

} // namespace

QStringList move_earlier_layout()
{
    if (!uses_user_folders())
        return {};
    const QString store = user_folder(UserFolder::Data) + QStringLiteral("/qinghe/");
    const QString folder = QDir::cleanPath(program_folder());
    const QString above = QFileInfo(folder).path();
    QStringList lines;
    try {
        const QString own = store + QFileInfo(folder).fileName();
        if (QFileInfo(own).isDir() && claim(own)) {
            move_folder(own + kMovedSuffix, folder);
            lines.append(line_for(own));
        }
        // The folder above's files (its set.ini) lie directly in the store.
        for (const QFileInfo& entry : QDir(store).entryInfoList({ QStringLiteral("*.ini") }, QDir::Files)) {
            if (claim(entry.filePath())) {
                move_settings(entry.filePath() + kMovedSuffix, above + u'/' + entry.fileName());
                lines.append(line_for(entry.filePath()));
            }
        }
    } catch (const std::exception& error) {
        lines.append(QString::fromLocal8Bit(error.what()));
    }
    return lines;
}
