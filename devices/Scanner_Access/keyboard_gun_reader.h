#pragma once
// A keyboard-mode (USB HID) scanner gun read from its input event node, grabbed exclusively so
// its keys no longer reach the focused window. A scan ends at Enter or Tab or after an idle gap.
// The gun may be pulled out and plugged in again: a udev monitor tells when it goes and comes.
#include "devices/Scanner_Access/key_text_decoder.h"
#include "devices/Scanner_Access/scan_line_buffer.h"

#include <QString>

#include <chrono>
#include <memory>
#include <string>

struct udev;
struct udev_monitor;

struct KeyboardGunSettings {
    std::string name;  // event node, a link to one, or usb:VVVV:PPPP
    std::string layout = "us";
    int endGapMs = 50;
};

class KeyboardGunReader {
public:
    KeyboardGunReader() = default;
    ~KeyboardGunReader();
    KeyboardGunReader(const KeyboardGunReader&) = delete;
    KeyboardGunReader& operator=(const KeyboardGunReader&) = delete;

    // 0 when the gun is held, else the system error number (ENOENT: not there).
    int open(const KeyboardGunSettings& settings);
    // Waits up to waitMs for a scan; returns the bytes written into buffer (0: none).
    int readScan(char* buffer, int size, int waitMs);
    // Releases the grab and the device.
    void close();
    // The event node in use, or the name while none is.
    std::string path() const { return m_node.empty() ? m_settings.name : m_node; }

private:
    using Clock = std::chrono::steady_clock;

    int attach();
    void detach();
    void takeHotplugEvent();
    bool readKeys(); // false once nothing more is there
    void endIdleScan();
    void reportDropped();
    void noteRefusal(const QString& line);

    KeyboardGunSettings m_settings;
    std::unique_ptr<KeyTextDecoder> m_decoder;
    ScanLineBuffer m_lines;
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    int m_fd = -1;
    std::string m_node;
    bool m_wanted = false;      // opened by the caller: take the gun again when it comes back
    bool m_gone = false;        // went away while held: its return is logged
    QString m_refusal;          // the last refusal logged, so a retry every second logs it once
    bool m_scanOpen = false;    // text came since the last scan end
    Clock::time_point m_lastKey; // when the last key that gave text was read
    long long m_lastKeyUs = 0;   // its own time stamp
    std::string m_partialEvent; // bytes of an input record that came in two reads
};
