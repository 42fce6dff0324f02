/*
 * Splits a byte stream into scans and copies them into a caller's buffer. append() collects bytes
 * as they arrive, and take() removes one scan per call, carrying the state of a cut line over to
 * the next call. Sizes must be positive, as they are cast to unsigned unchecked.
 */
#include "devices/Scanner_Access/scan_line_buffer.h"

#include <algorithm>
#include <cstring>

namespace {

bool is_line_end(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

bool is_blank_scan(const char* scan, size_t length)
{
    // An empty scan is blank too, so the LF of a CR LF pair yields no scan of its own.
    return std::all_of(scan, scan + length, [](char c) { return c == ' ' || c == '\t'; });
}

int write_scan(const char* scan, size_t length, char* buffer, int size)
{
    const size_t capacity = static_cast<size_t>(size);
    // A scan of exactly `size` bytes counts as cut, having no room for the NUL: with size 8, 7
    // bytes return 7 and 8 bytes return 8.
    if (length >= capacity) {
        std::memcpy(buffer, scan, capacity);
        return size;
    }
    std::memcpy(buffer, scan, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

void ScanLineBuffer::append(const char* bytes, size_t count)
{
    m_pending.append(bytes, count);
}

void ScanLineBuffer::clear()
{
    m_pending.clear();
    m_discarding = false;
}

int ScanLineBuffer::take(char* buffer, int size)
{
    const size_t capacity = static_cast<size_t>(size);
    for (;;) {
        const auto end = std::find_if(m_pending.begin(), m_pending.end(), is_line_end);
        const bool complete = end != m_pending.end();
        const size_t length = static_cast<size_t>(end - m_pending.begin());
        if (m_discarding) {
            if (!complete) {
                m_pending.clear();
                return 0;
            }
            m_pending.erase(0, length + 1);
            m_discarding = false;
            continue;
        }
        // Tested before completeness, so an overlong line is handed over without waiting for its
        // end. With size 4, "ABCDEFG\r" gives "ABCD", and the next call drops "EFG\r".
        if (length >= capacity) {
            // Longer than the buffer: hand over what fits, without NUL, and drop the rest of it.
            write_scan(m_pending.data(), capacity, buffer, size);
            m_pending.erase(0, capacity);
            m_discarding = true;
            return size;
        }
        if (!complete)
            return 0;
        if (is_blank_scan(m_pending.data(), length)) {
            m_pending.erase(0, length + 1);
            continue;
        }
        const int written = write_scan(m_pending.data(), length, buffer, size);
        m_pending.erase(0, length + 1);
        return written;
    }
}
