/*
 * Counts running related programs in a loop on its own thread, then hands over to the thread that
 * created the object, which updates the window and fetches the next input. The two take turns: the
 * loop waits for reported_ before its next pass, so input_ needs no lock.
 */
#include "kt_update/engine/tmonitor_thread.h"

#include <chrono>

namespace {
constexpr int kSlotPauseMs = 50;
// With nothing pending a pass checks nothing; it is paced like a full pass, not spun.
constexpr int kIdlePassMs = 8 * kSlotPauseMs;
} // namespace

TMonitor_Thread::TMonitor_Thread(Wiring wiring, QObject* owner)
    : QThread(owner)
    , wiring_(std::move(wiring))
{
    input_ = wiring_.input();
    start();
}

TMonitor_Thread::~TMonitor_Thread()
{
    mRun_ = false;
    {
        std::lock_guard guard(lock_);
        shutdown_ = true;
    }
    wake_.notify_all();
    wait();
}

void TMonitor_Thread::pause(int ms)
{
    std::unique_lock guard(lock_);
    // A timed wait rather than a sleep, so the destructor can cut it short.
    wake_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return shutdown_; });
}

void TMonitor_Thread::run()
{
    while (mRun_.load()) {
        try {
            int count = 0;
            if (input_.pending)
                count = count_running(input_.names, [this] { pause(kSlotPauseMs); });
            else
                pause(kIdlePassMs);
            mCount_ = count;

            {
                std::lock_guard guard(lock_);
                if (shutdown_)
                    return;
                // Cleared before the call is queued; clearing it later could wipe out an answer
                // already given and leave the loop waiting.
                reported_ = false;
            }
            QMetaObject::invokeMethod(
                this,
                [this] {
                    report_count();
                    {
                        std::lock_guard guard(lock_);
                        reported_ = true;
                    }
                    wake_.notify_all();
                },
                Qt::QueuedConnection);
            std::unique_lock guard(lock_);
            // shutdown_ counts too: while the destructor blocks in wait, its thread cannot run the
            // queued report.
            wake_.wait(guard, [this] { return reported_ || shutdown_; });
        } catch (...) {
            // A failed pass is simply repeated.
        }
    }
}

void TMonitor_Thread::report_count()
{
    const int count = mCount_.load();
    // The window is touched only when the count changed, while input_ is refreshed either way.
    if (count != mOldCount_) {
        if (count <= 0) {
            wiring_.report(QStringLiteral("开始检测升级..."), QColor(0x00, 0x00, 0x00));
            wiring_.enableStart(true);
        } else {
            wiring_.report(
                QStringLiteral("相关程序正在运行，必须关闭才能正常升级..."), QColor(0xFF, 0x00, 0x00));
            wiring_.enableStart(false);
        }
    }
    mOldCount_ = count;
    input_ = wiring_.input();
}
