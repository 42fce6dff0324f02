#include "quillon/shell/log_file.h"

#include "common/gbk.h"
#include "common/ini_file.h"
#include "common/log_line.h"
#include "common/program_folder.h"
#include "quillon/shell/log_retention.h"
#include "quillon/shell/settings.h"

#include <QDir>
#include <QFileInfo>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

std::runtime_error file_error(const QString& what, const QString& path, const QString& reason)
{
    return std::runtime_error(
        QStringLiteral("%1 \"%2\": %3").arg(what, QDir::toNativeSeparators(path), reason).toStdString());
}

// One lock for the whole of WriteLog, process-wide: settings keys, choice of file and the line.
std::mutex& log_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<QDateTime()>& log_clock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

QDateTime now()
{
    return log_clock() ? log_clock()() : QDateTime::currentDateTime();
}

// The scans in the log are private: nobody but the user reads the folder or its files.
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kPrivateFolder = kPrivateFile | QFileDevice::ExeOwner;

// The last write's failure, empty once a line was written again.
struct LogHealth {
    std::mutex lock;
    QString failure;
};

LogHealth& log_health()
{
    static LogHealth health;
    return health;
}

void set_log_failure(const QString& text)
{
    LogHealth& health = log_health();
    const std::lock_guard lock(health.lock);
    health.failure = text;
}

// The day whose old files were last pruned; the first line of a day prunes again.
QString& pruned_day()
{
    static QString day;
    return day;
}

std::unique_ptr<TLogFile>& open_log()
{
    static std::unique_ptr<TLogFile> file;
    return file;
}

QString log_file_name(const QString& folder, const QString& day, int number)
{
    return folder + QStringLiteral("log-%1_%2.txt").arg(day).arg(number);
}

int first_number(const IniFile& ini, const QString& day)
{
    const QString xh = ini.readString(settings::kLogfile, settings::kXh, settings::kDefaultXh);
    const QString date = ini.readString(settings::kLogfile, settings::kDate);
    if (date != day)
        return 0;
    bool ok = false;
    const int number = xh.trimmed().toInt(&ok);
    return ok ? number : 0;
}

} // namespace

TLogFile::TLogFile(const QString& path)
    : m_path(path)
    , m_file(path)
{
    // Append mode: every write lands at the current end, also when another program appended.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered, kPrivateFile))
        throw file_error(QStringLiteral("Cannot open file"), path, m_file.errorString());
    // A file an earlier version left readable by others is tightened.
    m_file.setPermissions(kPrivateFile);
}

void TLogFile::Write(const QByteArray& bytes)
{
    if (m_file.write(bytes) != bytes.size())
        throw file_error(QStringLiteral("Cannot write to file"), m_path, m_file.errorString());
}

namespace {

void write_line(const QString& message)
{
    IniFile ini(settings::path());
    if (!ini.readBool(settings::kLogfile, settings::kIs, false))
        return;

    const QString folder = writable_location(program_folder() + QStringLiteral("log/"));
    if (!QDir().mkpath(folder))
        throw file_error(QStringLiteral("Cannot create folder"), folder, QStringLiteral("mkpath failed"));
    QFile::setPermissions(folder, kPrivateFolder);

    const QDate today = now().date();
    const QString day = today.toString(QStringLiteral("yyyyMMdd"));
    if (pruned_day() != day) {
        prune_daily_logs(folder, today, keep_days(ini));
        pruned_day() = day;
    }
    int number = first_number(ini, day);
    QFileInfo chosen(log_file_name(folder, day, number));
    while (chosen.exists() && chosen.size() > kLogFileLimit)
        chosen.setFile(log_file_name(folder, day, ++number));
    const QString path = chosen.filePath();

    ini.writeString(settings::kLogfile, settings::kXh, QString::number(number));
    ini.writeString(settings::kLogfile, settings::kDate, day);

    std::unique_ptr<TLogFile>& file = open_log();
    // A file deleted behind our back (POSIX allows it) is created again instead of swallowing lines.
    if (!file || file->path() != path || !chosen.exists()) {
        file.reset();
        file = std::make_unique<TLogFile>(path);
    }
    const QString stamp = now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "));
    // One write per line: a reader never sees half a line, even across processes.
    file->Write(to_gbk(stamp + escaped_for_log(message)) + QByteArrayLiteral("\r\n"));
}

} // namespace

void WriteLog(const QString& message)
{
    const std::lock_guard lock(log_mutex());
    try {
        write_line(message);
    } catch (const std::exception& error) {
        // A file that failed once is opened afresh at the next line, so logging comes back by itself.
        open_log().reset();
        set_log_failure(QString::fromUtf8(error.what()));
        throw;
    }
    set_log_failure({});
}

QString log_failure()
{
    LogHealth& health = log_health();
    const std::lock_guard lock(health.lock);
    return health.failure;
}

void PruneDailyLogs()
{
    const std::lock_guard lock(log_mutex());
    const QString folder = writable_location(program_folder() + QStringLiteral("log/"));
    if (QFileInfo(folder).isDir())
        prune_daily_logs(folder, now().date(), keep_days(IniFile(settings::path())));
}

QDateTime log_time()
{
    return now();
}

void set_log_clock(std::function<QDateTime()> clock)
{
    const std::lock_guard lock(log_mutex());
    log_clock() = std::move(clock);
}
