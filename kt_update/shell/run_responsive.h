#pragma once
// Runs a blocking call on a worker thread while the UI thread keeps handling window events in a
// local event loop; elsewhere it simply runs the call.
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>

template <class Work>
auto run_responsive(Work work) -> decltype(work())
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return work();
    QEventLoop loop;
    std::optional<decltype(work())> result;
    std::exception_ptr error;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            result.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    while (!done) {
        loop.exec();
        // once the application is asked to end, exec returns at once: wait for events instead
        if (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    worker.join();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}
