/*
 * Runs a blocking library call on a temporary thread while a local event loop serves the window,
 * and provides the matching wait cursor.
 */
#include "quillon/service/service_call.h"

#include "common/gbk.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>

#include <memory>

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

std::optional<QByteArray> call_service(DownInfoFn entry, const QByteArray& url, const QByteArray& nsrsbh,
                                       const QByteArray& skpbh, const QByteArray& value)
{
    if (!entry)
        return std::nullopt;
    // Stays nullopt if the entry returns null or throws.
    std::optional<QByteArray> reply;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            // The two empty arguments have no use in this deployment.
            if (const char* text = entry(url.constData(), nsrsbh.constData(), skpbh.constData(), "", "",
                                         value.constData()))
                reply = to_gbk(QString::fromUtf8(text));
        } catch (...) {
            reply.reset();
        }
    }));
    QEventLoop loop;
    // Connected before start(): a quick call could otherwise finish unnoticed and leave the loop
    // running forever.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // Timers still fire in this loop, so their handlers can run before the call returns.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    return reply;
}
