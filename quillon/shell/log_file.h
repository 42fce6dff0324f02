#pragma once
// Quillon's daily log: folder "log" in the program folder, files "log-yyyymmdd_N.txt", switched on
// by logfile/IS in iniSys.ini, rolled over by day and beyond 3 MiB.
#include <QDateTime>
#include <QFile>
#include <QString>
#include <functional>

// The open log file: other programs may read (and write) it while Quillon runs.
class TLogFile {
public:
    // Creates the file empty when it does not exist, then opens it; throws on failure.
    explicit TLogFile(const QString& path);
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    const QString& path() const { return m_path; }
    // Appends the bytes at the end of the file; throws on failure.
    void Write(const QByteArray& bytes);

private:
    QString m_path;
    QFile m_file;
};

// A file is written to while it holds at most this many bytes.
inline constexpr qint64 kLogFileLimit = 3145728;

// Appends "yyyy-mm-dd hh:nn:ss " + message + CR LF (GBK) to today's log file when logging is on,
// control characters of the message escaped. The first line of a day deletes the files older than
// logfile/KeepDays. Callable from any thread; a file-system or settings error is thrown to the
// caller and kept as the log's failure until a line is written again.
void WriteLog(const QString& message);
// Why the last line could not be written; empty while the log works (or is off).
QString log_failure();
// Deletes the daily logs older than logfile/KeepDays (at start).
void PruneDailyLogs();
// The log's clock: the system's unless a test set one.
QDateTime log_time();

// Tests and benchmarks set the clock of the log; an empty function restores the system clock.
void set_log_clock(std::function<QDateTime()> clock);
