/*
 * Holds scans for the relay under one mutex, which guards both the deque and the refusal counter.
 */
#include "quillon/scanner/scan_queue.h"

bool ScanQueue::push(ScanText scan)
{
    QMutexLocker locker(&m_lock);
    if (m_scans.size() >= kCapacity) {
        ++m_refused;
        return false;
    }
    m_scans.push_back(std::move(scan));
    return true;
}

// Returns a copy and leaves the scan queued, so one that could not be handed over is still first
// next time.
std::optional<ScanText> ScanQueue::front() const
{
    QMutexLocker locker(&m_lock);
    if (m_scans.empty())
        return std::nullopt;
    return m_scans.front();
}

void ScanQueue::pop()
{
    QMutexLocker locker(&m_lock);
    if (!m_scans.empty())
        m_scans.pop_front();
}

int ScanQueue::size() const
{
    QMutexLocker locker(&m_lock);
    return int(m_scans.size());
}

quint64 ScanQueue::refused() const
{
    QMutexLocker locker(&m_lock);
    return m_refused;
}
