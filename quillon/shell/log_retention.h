#pragma once
// How long daily logs are kept: logfile/KeepDays days (default 90), a value below 1 keeps all.
#include "common/ini_file.h"

#include <QDate>
#include <QString>

int keep_days(const IniFile& ini);
// Deletes the folder's "log-yyyymmdd_N.txt" whose day lies more than keepDays before today.
void prune_daily_logs(const QString& folder, const QDate& today, int keepDays);
