#pragma once
// Keyboard-mode (USB HID) scanner guns read from their input event nodes, grabbed exclusively so
// their keys no longer reach the focused window. A thread of the reader's own drains every node it
// holds as the keys come, so the kernel's small input queue never overflows while the host does
// something else; whole scans wait in a bounded queue, handed out one per readScan. Guns may be
// pulled out and plugged in again: a udev monitor tells when they go and come.
#include "devices/Scanner_Access/keyboard_gun_node.h"
#include "devices/Scanner_Access/keyboard_gun_settings.h"
#include "devices/Scanner_Access/scan_queue.h"

#include <QString>

#include <memory>
#include <string>
#include <thread>
#include <vector>

struct udev;
struct udev_monitor;

class KeyboardGunReader {
public:
    KeyboardGunReader();
    ~KeyboardGunReader();
    KeyboardGunReader(const KeyboardGunReader&) = delete;
    KeyboardGunReader& operator=(const KeyboardGunReader&) = delete;

    // 0 when at least one node of the gun is held, else the system error number (ENOENT: not there).
    int open(const KeyboardGunSettings& settings);
    // Waits up to waitMs for a scan; returns the bytes written into buffer (0: none).
    int readScan(char* buffer, int size, int waitMs);
    // Stops the reading thread and releases the grabs and the devices.
    void close();
    // The first event node held at open, or the name while none is.
    std::string path() const { return m_openedNode.empty() ? m_settings.name : m_openedNode; }

private:
    int takeNodes();
    void run();
    void drain(std::vector<std::string>& scans);
    void takeHotplugEvent();
    void release(const std::string& node);
    void queue(std::vector<std::string>& scans);
    int pollTimeoutMs() const;
    void noteRefusal(const QString& line);

    KeyboardGunSettings m_settings;
    ScanQueue m_queue;
    std::vector<std::unique_ptr<KeyboardGunNode>> m_nodes; // the thread's own while it runs
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    int m_wake = -1;            // eventfd that stops the thread
    std::thread m_thread;
    std::string m_openedNode;
    int m_gone = 0;             // nodes that went away while held: their return is logged
    long long m_refused = 0;    // scans refused by the full queue since the open
    QString m_refusal;          // the last refusal logged, so a retry every second logs it once
};
