/*
 * Reads the retention period and deletes daily logs by the day in their names, not by file time.
 */
#include "quillon/shell/log_retention.h"

#include "quillon/shell/settings.h"

#include <QDir>
#include <QRegularExpression>

int keep_days(const IniFile& ini)
{
    return ini.readInteger(settings::kLogfile, settings::kKeepDays, settings::kDefaultKeepDays);
}

void prune_daily_logs(const QString& folder, const QDate& today, int keepDays)
{
    if (keepDays < 1)
        return;
    static const QRegularExpression name(QStringLiteral("^log-(\\d{8})_\\d+\\.txt$"));
    // With keepDays 1, yesterday's files stay and those of the day before go.
    const QDate oldestKept = today.addDays(-keepDays);
    const QDir dir(folder);
    for (const QString& file : dir.entryList({ QStringLiteral("log-*.txt") }, QDir::Files)) {
        const QRegularExpressionMatch match = name.match(file);
        if (!match.hasMatch())
            continue;
        const QDate day = QDate::fromString(match.captured(1), QStringLiteral("yyyyMMdd"));
        // Eight digits need not form a date, as with month 13; such files stay.
        if (day.isValid() && day < oldestKept)
            QFile::remove(dir.filePath(file));
    }
}
