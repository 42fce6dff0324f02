#pragma once
// Runs a blocking call on a worker thread while the UI thread keeps handling window events in a
// local event loop; elsewhere it simply runs the call. A call that takes an abort flag is told
// when the application is asked to end, so that the end does not wait for it.
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

template <class Work> auto run_responsive(Work work)
{
    std::atomic<bool> abort { false };
    const auto call = [&] {
        if constexpr (std::is_invocable_v<Work, const std::atomic<bool>&>)
            return work(std::as_const(abort));
        else
            return work();
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return call();
    QEventLoop loop;
    std::optional<decltype(call())> result;
    std::exception_ptr error;
    std::atomic<bool> done { false };
    std::thread worker([&] {
        try {
            result.emplace(call());
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    while (!done) {
        loop.exec();
        // once the application is asked to end, exec returns at once: wait for events instead
        if (!done) {
            abort = true;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    worker.join();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}
