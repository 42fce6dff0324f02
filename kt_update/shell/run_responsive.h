#pragma once
// Runs a blocking call on a worker thread while the UI thread keeps handling window events in a
// local event loop; elsewhere it simply runs the call.
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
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
    std::thread worker([&] {
        try {
            result.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}
