// Takes the given number of process snapshots and prints the milliseconds per snapshot and the
// number of processes seen, as JSON for bench/platform/run.
#include "platform/processes.h"

#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    qsizetype seen = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        seen = list_processes().size();
    std::printf("{\"ms_per_snapshot\": %.3f, \"processes\": %lld}\n", double(timer.nsecsElapsed()) / 1e6 / rounds,
                static_cast<long long>(seen));
    return 0;
}
