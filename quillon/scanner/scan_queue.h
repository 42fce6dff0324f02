#pragma once
// Read scans waiting for the relay, oldest first. Bounded: when it is full the waiting scans are
// kept and the newest is refused, so nothing already read is pushed out.
#include "quillon/scanner/scan_text.h"

#include <QMutex>
#include <deque>
#include <optional>

class ScanQueue {
public:
    static constexpr int kCapacity = 256;

    // False when the queue is full: the scan is refused and counted.
    bool push(ScanText scan);
    std::optional<ScanText> front() const;
    // Removes the oldest scan, once the relay has handed it over.
    void pop();
    int size() const;
    // Scans refused since the start.
    quint64 refused() const;

private:
    mutable QMutex m_lock;
    std::deque<ScanText> m_scans;
    quint64 m_refused = 0;
};
