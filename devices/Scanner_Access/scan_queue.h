#pragma once
// Whole scans waiting for the host, in the order they ended. Bounded: when it is full the newest
// scan is refused, so a host that stops reading cannot grow it without end.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

class ScanQueue {
public:
    explicit ScanQueue(size_t capacity) : m_capacity(capacity) {}

    // False when the queue is full and the scan was refused.
    bool push(std::string scan);
    // The oldest scan, waiting up to `wait` for one.
    std::optional<std::string> pop(std::chrono::milliseconds wait);
    void clear();

private:
    const size_t m_capacity;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<std::string> m_scans;
};
