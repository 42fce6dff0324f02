#pragma once
// The updater's run log: one file per day, log/yyyymmdd.log under the program folder, lines
// "hh:nn:ss message" in GBK with CR LF. Callers hand a message over and never wait for the disk;
// one writer thread drains the queue in submission order.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class trun_loginfo {
public:
    trun_loginfo();
    // Writes what is still queued, then the line list once more to the day file last used.
    ~trun_loginfo();
    trun_loginfo(const trun_loginfo&) = delete;
    trun_loginfo& operator=(const trun_loginfo&) = delete;

    QString log_path() const;
    void set_log_path(const QString& folder);
    int log_max() const;

    // Queues one line for the writer thread; the time is taken now.
    void post(const QString& vlogmsg);
    // Appends one line at once, on the calling thread.
    int log_add(const QString& vlogmsg);
    // Deletes day files aged log_max to 100 days; a non-zero argument replaces log_max first.
    int log_del(int vlogmax);
    // Waits until every queued line is on disk (tests, program end).
    void flush();

    // Local time source; tests set a clock to cross midnight or age day files.
    void set_clock(std::function<QDateTime()> clock);
    QDateTime now() const;

private:
    struct Entry {
        QDateTime when;
        QString message;
    };
    QString day_file(const QDate& day) const; // needs m_lock
    bool log_load(const QDate& day); // needs m_lock
    void append_lines(const std::deque<Entry>& entries); // needs m_lock
    void save(); // needs m_lock
    void writer_loop();

    mutable std::mutex m_lock; // the line list, the day file and the folder settings
    QString Flog_path;
    QString Flog_filename;
    int Flog_max = 10;
    QStringList Flog_Debug;
    bool m_loaded = false; // Flog_Debug holds the whole of Flog_filename
    mutable std::mutex m_clockLock;
    std::function<QDateTime()> m_clock;

    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<Entry> m_queue;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_writer;
};

// The program-wide run log.
trun_loginfo& run_log();

// Log only: hands the text to the run log's writer without touching the status line.
void Twlog_Thread(const QString& vlogmsg);
