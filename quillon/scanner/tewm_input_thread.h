#pragma once
// The thread that reads the scanner gun and publishes each scan to the relay tick.
#include "platform/dynamic_library.h"
#include "quillon/scanner/scan_queue.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <atomic>

class QTimer;

class TEwm_Input_Thread : public QThread {
    Q_OBJECT
public:
    // The scan and its ready flag, published and copied as one unit.
    struct Scan {
        bool FReady = false;
        QByteArray FScanText;
        QList<QByteArray> FScanFields;
    };

    static constexpr int kRelayInterval = 800;

    // Not started yet; sets the relay timer's interval and switches it on and off with the loop.
    // Frees itself when its loop ends.
    explicit TEwm_Input_Thread(QTimer* relayTimer);
    ~TEwm_Input_Thread() override;

    std::atomic<bool> FStop{false};
    std::atomic<bool> FDriverFound{false};
    std::atomic<bool> FLoaded{false};
    std::atomic<bool> FOpened{false};

    Scan scan() const;
    // Every scan read, until the relay has handed it to the peer.
    ScanQueue FPending;
    // Sets FStop and cuts the pause in progress short.
    void Stop();
    // For a thread that did not stop in time at exit: from now on it writes no log line and
    // signals nothing, and it is never freed, so whatever it still runs touches only itself.
    void Abandon();

    void LoadDriver();
    void UnloadDriver();

signals:
    void relayTimerOn();
    void relayTimerOff();

protected:
    void run() override;

private:
    using OpenFn = int (*)(char* info);
    using ReadFn = int (*)(char* buffer, int size, int waitMs);
    using CloseFn = int (*)();

    void runCycle();
    bool openScanner();
    void readScan();
    int readScanner(char* buffer, int size, int waitMs);
    void closeScanner();
    void publish(Scan scan);
    void pause(int ms);
    void log(const QString& line);

    DynamicLibrary FLibrary;
    OpenFn FScanner_Open = nullptr;
    ReadFn FScanner_Read = nullptr;
    CloseFn FScanner_Close = nullptr;

    mutable QMutex FScanLock;
    Scan FScan;

    QMutex FPauseLock;
    QWaitCondition FPauseWake;

    // Held while a log line is written, so that Abandon() returns only between lines.
    QMutex FLogGate;
    bool FAbandoned = false;
};
