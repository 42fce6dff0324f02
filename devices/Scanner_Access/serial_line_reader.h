#pragma once
// Reads CR- or LF-terminated lines from a serial device in raw mode and reopens the device after
// it went away (a scanner gun pulled out and plugged in again), logging both as a keyboard-mode
// gun's are.
#include "devices/Scanner_Access/scan_line_buffer.h"

#include <chrono>
#include <string>

class SerialLineReader {
public:
    ~SerialLineReader();

    // 0 when the device is open, else the system error number.
    int open(const std::string& path);
    // Waits up to waitMs for a line; returns the bytes written into buffer (0: none).
    int readLine(char* buffer, int size, int waitMs);
    void close();
    const std::string& path() const { return m_path; }

private:
    using Clock = std::chrono::steady_clock;

    int openDevice();
    void dropDevice();
    bool fillFromDevice(Clock::time_point deadline);

    int m_fd = -1;
    std::string m_path;
    bool m_wanted = false;     // opened by the caller: reopen after an unplug
    bool m_gone = false;       // went away while open: its return is logged
    ScanLineBuffer m_lines;
};
