#include "kt_update/shell/delay_ms.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <thread>

void delay_ms(int ms)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(qMax(ms, 0)));
        return;
    }
    QElapsedTimer clock; // monotonic, so a wrapping tick counter cannot shorten the wait
    clock.start();
    QCoreApplication::processEvents();
    for (qint64 remaining = ms - clock.elapsed(); remaining > 0; remaining = ms - clock.elapsed()) {
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(remaining), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        // once the application is asked to end, exec returns at once: wait for the timer instead
        if (ms - clock.elapsed() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
