// Worst and median post() latency of the run log while its writer reloads and rewrites a day file
// of many lines for every batch, beside a plain in-memory append of the same entries.
#include "kt_update/engine/run_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

constexpr int kPosts = 2000;
constexpr int kDayFileLines = 50000;

struct Figures {
    double worstMs;
    double medianUs;
};

// Only the call to post is timed; the pause between calls and the storing of the sample stay
// outside the measured span. After the ascending sort the last sample is the worst, given in
// milliseconds, so 2500 us becomes 2.5. With 2000 samples the median is taken at index 1000, the
// upper of the two middle values.
template <class Post> Figures measure(Post post)
{
    std::vector<double> us;
    us.reserve(kPosts);
    for (int i = 0; i < kPosts; ++i) {
        const auto start = Clock::now();
        post(i);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::microseconds(500)); // a busy run's pace
    }
    std::sort(us.begin(), us.end());
    return { us.back() / 1000.0, us[us.size() / 2] };
}
} // namespace

int main()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/log"));
    QFile day(dir.path() + QStringLiteral("/log/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
        + QStringLiteral(".log"));
    day.open(QIODevice::WriteOnly);
    for (int i = 0; i < kDayFileLines; ++i)
        day.write("09:05:03 >>>an earlier run's status message, as long as the usual ones\r\n");
    day.close();

    const QString message = QStringLiteral(">>>开始下载>>http://127.0.0.1/files/setup.exe...");
    Figures posted {};
    {
        // The log lives only in this block, so it is destroyed before the plain append is timed.
        trun_loginfo log;
        log.set_log_path(dir.path());
        posted = measure([&](int) { log.post(message); });
        // Called after measure() has returned, so the time it takes is not in the figures.
        log.flush();
    }

    std::mutex lock;
    std::deque<std::pair<QDateTime, QString>> queue;
    // The timed part covers taking the time stamp, building the pair, the lock and the append.
    // Only this thread takes the lock, so it never waits for another holder.
    const Figures plain = measure([&](int) {
        auto entry = std::make_pair(QDateTime::currentDateTime(), message);
        std::lock_guard guard(lock);
        queue.push_back(std::move(entry));
    });

    std::printf(
        "   run log post() while the writer rewrites a %d-line day file: worst %.3f ms, median %.1f us"
        "   plain in-memory append: worst %.3f ms, median %.1f us (target: post never waits for the disk)\n",
        kDayFileLines, posted.worstMs, posted.medianUs, plain.worstMs, plain.medianUs);
    return 0;
}
