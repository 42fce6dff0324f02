#pragma once
// One input event node of a keyboard-mode gun, held exclusively, its records turned into whole
// scans. A scan ends at Enter or Tab or after an idle gap; a scan the kernel's queue overflowed in
// (SYN_DROPPED) is dropped whole and the key state read back from the device.
#include "devices/Scanner_Access/key_text_decoder.h"
#include "devices/Scanner_Access/keyboard_gun_settings.h"

#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct input_event;

class KeyboardGunNode {
public:
    using Clock = std::chrono::steady_clock;

    KeyboardGunNode(std::string node, const KeyboardGunSettings& settings);
    ~KeyboardGunNode();
    KeyboardGunNode(const KeyboardGunNode&) = delete;
    KeyboardGunNode& operator=(const KeyboardGunNode&) = delete;

    // Opens and grabs the node: 0, else the system error number, with the daily log's line for
    // a refusal the user can mend ("" for none).
    int take(QString& refusal);
    int fd() const { return m_fd; }
    const std::string& node() const { return m_node; }

    enum class Read { More, Drained, Gone };
    // One read of what the node holds; scans that ended are appended to `scans`.
    Read read(std::vector<std::string>& scans);
    // Ends a scan whose keys stopped an idle gap ago.
    void endIdleScan(std::vector<std::string>& scans);
    // When the scan in progress ends by the idle gap, if one is in progress.
    std::optional<Clock::time_point> gapEnd() const;

private:
    void record(const input_event& event, std::vector<std::string>& scans);
    void endScan(std::vector<std::string>& scans);
    void overflowed(const input_event& event);
    void resync();

    std::string m_node;
    int m_endGapMs;
    KeyTextDecoder m_decoder;
    int m_fd = -1;
    std::string m_scan;           // the scan in progress
    bool m_scanOpen = false;      // a key came since the last scan end
    bool m_droppingScan = false;  // the queue overflowed inside this scan: none of it is relayed
    bool m_skipToReport = false;  // records up to the next SYN_REPORT belong to the lost packet
    Clock::time_point m_lastKey;  // when the last key was read
    long long m_lastKeyUs = 0;    // its own time stamp
    std::string m_partialRecord;  // bytes of a record that came in two reads
};
