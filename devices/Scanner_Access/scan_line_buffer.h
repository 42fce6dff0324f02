#pragma once
// Bytes from a gun, handed out one CR- or LF-terminated scan at a time; blank lines are skipped and
// a scan longer than the caller's buffer is cut to the buffer (no NUL) with its rest dropped.
#include <string>

// Writes one scan into the host's buffer: NUL-terminated when it fits, else cut to the buffer
// without NUL. Returns the bytes written.
int write_scan(const char* scan, size_t length, char* buffer, int size);
// A scan of nothing but blanks is no scan.
bool is_blank_scan(const char* scan, size_t length);

class ScanLineBuffer {
public:
    void append(const char* bytes, size_t count);
    // The next complete scan written into buffer (0: none yet).
    int take(char* buffer, int size);
    // A scan cut off before its end (the gun went away) is not a scan.
    void clear();

private:
    bool m_discarding = false; // the rest of a scan that was cut
    std::string m_pending;
};
