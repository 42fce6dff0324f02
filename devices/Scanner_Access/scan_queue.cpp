/*
 * Passes scans between a producing and a consuming thread, with one mutex around the deque.
 */
#include "devices/Scanner_Access/scan_queue.h"

bool ScanQueue::push(std::string scan)
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_scans.size() >= m_capacity)
            return false;
        m_scans.push_back(std::move(scan));
    }
    // Notified after the lock is released, so the woken reader need not wait for it.
    m_arrived.notify_one();
    return true;
}

std::optional<std::string> ScanQueue::pop(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> locker(m_lock);
    // The predicate covers spurious wake-ups and returns at once when a scan is already there.
    if (!m_arrived.wait_for(locker, wait, [this] { return !m_scans.empty(); }))
        return std::nullopt;
    std::string scan = std::move(m_scans.front());
    m_scans.pop_front();
    return scan;
}

void ScanQueue::clear()
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_scans.clear();
}
