#pragma once
// The related-process monitor: counts the related programs that run, pass after pass, and
// has the UI thread enable or disable the start button when the count changes.
#include "kt_update/engine/related_processes.h"

#include <QColor>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

// What a pass checks: the eight names while an update is pending, nothing otherwise.
struct MonitorInput {
    bool pending = false;
    RelatedNames names;
};

class TMonitor_Thread : public QThread {
    Q_OBJECT
public:
    // Everything runs on the UI thread; the monitor thread never touches the settings or
    // the window itself, so either may go away while it runs.
    struct Wiring {
        std::function<MonitorInput()> input; // settings as they stand
        std::function<void(const QString& message, const QColor& colour)> report; // show_status
        std::function<void(bool enabled)> enableStart; // Btn_Update
    };

    // Starts at once; owner is the window, whose destruction stops and waits for it.
    TMonitor_Thread(Wiring wiring, QObject* owner);
    ~TMonitor_Thread() override;

    int M_Count() const { return mCount_.load(); }
    bool IsRun() const { return mRun_.load(); }
    // False ends the loop before its next pass; never waits.
    void setIsRun(bool run) { mRun_ = run; }

protected:
    void run() override; // Execute

private:
    void report_count();
    void pause(int ms);

    Wiring wiring_;
    std::atomic<int> mCount_ { 0 };
    int mOldCount_ = 100; // so that the first pass is always shown
    std::atomic<bool> mRun_ { true };
    MonitorInput input_; // handed over by report_count while the monitor waits for it

    std::mutex lock_;
    std::condition_variable wake_;
    bool reported_ = false;
    bool shutdown_ = false;
};
