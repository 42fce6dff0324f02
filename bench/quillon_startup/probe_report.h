#pragma once
// What both start-up probes print: the wall clock when the tray icon is set, resident memory,
// and the CPU time spent idle, one "name=value" line each.
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

inline void report_tray_set()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::printf("tray_ns=%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
}

inline void report_rss()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                std::printf("rss_kb=%s\n", line.mid(6).trimmed().split(' ').first().constData());
}

inline double cpu_seconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// "startup": settle half a second, print memory and end. "idle S": stay idle S seconds and print
// the CPU time of that stretch.
inline int run_probe_loop(const QStringList& args)
{
    const bool idle = args.value(1) == QStringLiteral("idle");
    const int settleMs = 500;
    const int idleMs = idle ? args.value(2).toInt() * 1000 : 0;
    double before = 0;
    QTimer::singleShot(settleMs, [&] {
        report_rss();
        before = cpu_seconds();
        QTimer::singleShot(idleMs, [&] {
            if (idle)
                std::printf("idle_cpu_s=%.4f\n", cpu_seconds() - before);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
    return QCoreApplication::exec();
}
