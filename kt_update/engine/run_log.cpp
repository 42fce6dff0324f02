/*
 * Stamps messages with the time and appends them to a text file per day, in the background through
 * post or at once through log_add. Both end in append_lines, which reloads the day's file into
 * Flog_Debug, adds the lines and rewrites the whole file under m_lock. The queue and its two flags
 * have their own m_queueLock, so a poster does not wait for that rewrite. While Flog_path is
 * empty, nothing is saved.
 */
#include "kt_update/engine/run_log.h"

#include "common/gbk.h"
#include "common/log_line.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

trun_loginfo::trun_loginfo()
    : m_clock([] { return QDateTime::currentDateTime(); })
{
    m_writer = std::thread([this] { writer_loop(); });
}

trun_loginfo::~trun_loginfo()
{
    {
        std::lock_guard queue(m_queueLock);
        // Set under the queue lock, so the writer cannot test its condition, miss the change and
        // then sleep through the notify.
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    m_writer.join();
    std::lock_guard lock(m_lock);
    if (m_loaded)
        save();
}

QString trun_loginfo::log_path() const
{
    std::lock_guard lock(m_lock);
    return Flog_path;
}

void trun_loginfo::set_log_path(const QString& folder)
{
    std::lock_guard lock(m_lock);
    Flog_path = folder;
}

int trun_loginfo::log_max() const
{
    std::lock_guard lock(m_lock);
    return Flog_max;
}

void trun_loginfo::set_clock(std::function<QDateTime()> clock)
{
    std::lock_guard lock(m_clockLock);
    m_clock = std::move(clock);
}

QDateTime trun_loginfo::now() const
{
    // Not under m_lock: the writer holds that one while it reloads and rewrites the day file.
    std::lock_guard lock(m_clockLock);
    // Runs under m_clockLock, which is not recursive, so the clock function must not call now or
    // set_clock.
    return m_clock();
}

void trun_loginfo::post(const QString& vlogmsg)
{
    Entry entry { now(), vlogmsg };
    {
        std::lock_guard queue(m_queueLock);
        m_queue.push_back(std::move(entry));
    }
    m_queueChanged.notify_all();
}

int trun_loginfo::log_add(const QString& vlogmsg)
{
    Entry entry { now(), vlogmsg };
    std::lock_guard lock(m_lock);
    append_lines({ std::move(entry) });
    return -1;
}

void trun_loginfo::flush()
{
    std::unique_lock queue(m_queueLock);
    // The queue empties as soon as the writer takes a batch; m_writing covers the lines still on
    // their way to disk.
    m_queueChanged.wait(queue, [this] { return m_queue.empty() && !m_writing; });
}

void trun_loginfo::writer_loop()
{
    std::unique_lock queue(m_queueLock);
    for (;;) {
        m_queueChanged.wait(queue, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return; // stopping, and every line is written
        std::deque<Entry> batch;
        batch.swap(m_queue);
        m_writing = true;
        // Released before m_lock is taken: the two are never held together, and new lines can
        // queue during the disk work.
        queue.unlock();
        {
            std::lock_guard lock(m_lock);
            append_lines(batch);
        }
        queue.lock();
        m_writing = false;
        m_queueChanged.notify_all();
    }
}

QString trun_loginfo::day_file(const QDate& day) const
{
    return Flog_path + QStringLiteral("/log/") + day.toString(QStringLiteral("yyyyMMdd"))
        + QStringLiteral(".log");
}

bool trun_loginfo::log_load(const QDate& day)
{
    // Before the start-up names the program folder there is nowhere to write.
    m_loaded = false;
    if (Flog_path.isEmpty())
        return false;
    Flog_filename = day_file(day);
    QDir().mkpath(Flog_path + QStringLiteral("/log"));
    Flog_Debug.clear();
    QFile file(Flog_filename);
    if (file.exists()) {
        // A day file that cannot be read is left alone rather than replaced by a shorter one.
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QString text = from_gbk(file.readAll());
        // Without the chop, the split would yield an empty last line and each rewrite would add a
        // blank one.
        if (text.endsWith(QStringLiteral("\r\n")))
            text.chop(2);
        if (!text.isEmpty())
            Flog_Debug = text.split(QStringLiteral("\r\n"));
    }
    m_loaded = true;
    return true;
}

void trun_loginfo::append_lines(const std::deque<Entry>& entries)
{
    // One load and one save per day file touched; a batch may cross midnight.
    size_t i = 0;
    while (i < entries.size()) {
        const QDate day = entries[i].when.date();
        const bool loaded = log_load(day);
        // Lines at 23:59:58, 23:59:59 and 00:00:01 make two rounds, the first with two lines.
        for (; i < entries.size() && entries[i].when.date() == day; ++i)
            Flog_Debug.append(
                entries[i].when.toString(QStringLiteral("hh:mm:ss")) + QLatin1Char(' ') + escaped_for_log(entries[i].message));
        if (loaded)
            save();
    }
}

void trun_loginfo::save()
{
    QByteArray bytes;
    for (const QString& line : std::as_const(Flog_Debug))
        bytes += to_gbk(line) + "\r\n";
    // The old file is replaced only on commit, so a failed write leaves it whole.
    QSaveFile file(Flog_filename);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
        file.commit();
    }
}

int trun_loginfo::log_del(int vlogmax)
{
    const QDate today = now().date();
    std::lock_guard lock(m_lock);
    if (!log_load(today))
        return 0;
    if (vlogmax != 0)
        Flog_max = vlogmax;
    // With 10, files from 10 to 100 days old go and the one from 9 days ago stays; above 100
    // nothing is deleted. The first file that cannot be removed ends the loop.
    for (int age = Flog_max; age <= 100; ++age) {
        QFile file(day_file(today.addDays(-age)));
        if (file.exists() && !file.remove())
            break;
    }
    return 0;
}

trun_loginfo& run_log()
{
    static trun_loginfo instance;
    return instance;
}

void Twlog_Thread(const QString& vlogmsg)
{
    run_log().post(vlogmsg);
}
