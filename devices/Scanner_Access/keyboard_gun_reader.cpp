/*
 * Turns the input nodes of one gun into scans that a host takes one by one. open() takes the nodes
 * on the caller's thread and then starts run(), which from there on is the sole user of m_nodes:
 * it polls, drains, ends idle scans, queues the results and handles plug events. readScan() works
 * on the queue, where the two threads meet under the queue's own lock. close() joins the thread
 * before it clears the shared state, and open() begins with it, so a reader can be opened
 * repeatedly.
 */
#include "devices/Scanner_Access/keyboard_gun_reader.h"

#include "devices/Scanner_Access/daily_log_hook.h"
#include "devices/Scanner_Access/input_gun_locator.h"
#include "devices/Scanner_Access/scan_line_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Scans that wait for the host; a host that reads one a second has a minute's worth.
constexpr size_t kQueuedScans = 64;
// Reads of one node before the others get their turn: a stuck key cannot starve them.
constexpr int kReadsPerTurn = 64;

QString node_text(const std::string& node)
{
    return QString::fromStdString(node);
}

} // namespace

KeyboardGunReader::KeyboardGunReader()
    : m_queue(kQueuedScans)
{
}

KeyboardGunReader::~KeyboardGunReader()
{
    // A std::thread destroyed while still joinable ends the program, so the thread is joined here
    // first.
    close();
}

int KeyboardGunReader::open(const KeyboardGunSettings& settings)
{
    close();
    m_settings = settings;
    // The layout is tried alone first, so that the log line can tell a bad layout from a bad
    // separator key.
    if (!KeyTextDecoder(settings.layout).valid()) {
        noteRefusal(QStringLiteral(u"扫描枪键盘布局无效：") + QString::fromStdString(settings.layout));
        return EINVAL;
    }
    if (!KeyTextDecoder(settings.layout, settings.gsKey).valid()) {
        noteRefusal(QStringLiteral(u"扫描枪分组分隔键无效：") + QString::fromStdString(settings.gsKey));
        return EINVAL;
    }
    const int error = takeNodes();
    if (error != 0)
        return error;
    // Copied out before the thread starts: path() can then answer the host without looking into
    // m_nodes.
    m_openedNode = m_nodes.front()->node();
    m_udev = udev_new();
    m_monitor = m_udev ? udev_monitor_new_from_netlink(m_udev, "udev") : nullptr;
    // Without a monitor the nodes already held are still read; run() then polls descriptor -1,
    // which poll skips.
    if (m_monitor) {
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "input", nullptr);
        udev_monitor_enable_receiving(m_monitor);
    }
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread(&KeyboardGunReader::run, this);
    return 0;
}

// Takes each node of the gun not held yet, logging it; 0 when one is held.
int KeyboardGunReader::takeNodes()
{
    const std::vector<std::string> found = locate_gun_keyboards(m_settings.name);
    int error = found.empty() ? ENOENT : 0;
    for (const std::string& node : found) {
        const bool held = std::any_of(m_nodes.begin(), m_nodes.end(), [&](const auto& n) { return n->node() == node; });
        if (held)
            continue;
        auto taken = std::make_unique<KeyboardGunNode>(node, m_settings);
        QString refusal;
        if (const int refused = taken->take(refusal); refused != 0) {
            if (!refusal.isEmpty())
                noteRefusal(refusal);
            // With several refusals the last one's error is reported, and only if no node at all
            // is held.
            error = refused;
            continue;
        }
        // A node taken again after one went away is the gun plugged back.
        write_daily_log((m_gone > 0 ? QStringLiteral(u"扫描枪已插回：") : QStringLiteral(u"扫描枪已接管：")) + node_text(node));
        // Counts returns against losses: after two nodes went away m_gone is 2, so the next two
        // taken are logged as plugged back and a third as newly taken over.
        m_gone = std::max(m_gone - 1, 0);
        m_nodes.push_back(std::move(taken));
    }
    // With a node held the trouble is over, so the same refusal is logged anew if it comes back
    // later.
    if (!m_nodes.empty())
        m_refusal.clear();
    return m_nodes.empty() ? error : 0;
}

void KeyboardGunReader::close()
{
    if (m_thread.joinable()) {
        const uint64_t stop = 1;
        while (::write(m_wake, &stop, sizeof stop) < 0 && errno == EINTR) {
        }
        // The thread uses m_wake, m_monitor and m_nodes until it returns, so nothing below may
        // move above this join.
        m_thread.join();
    }
    if (m_wake >= 0)
        ::close(m_wake);
    m_wake = -1;
    m_nodes.clear();
    m_queue.clear();
    m_openedNode.clear();
    m_gone = 0;
    m_refused = 0;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
    m_monitor = nullptr;
    m_udev = nullptr;
}

int KeyboardGunReader::readScan(char* buffer, int size, int waitMs)
{
    if (!buffer || size <= 0)
        return 0;
    // A negative wait counts as zero. The scan leaves the queue whole, so what does not fit the
    // buffer is lost.
    const std::optional<std::string> scan = m_queue.pop(std::chrono::milliseconds(std::max(waitMs, 0)));
    return scan ? write_scan(scan->data(), scan->size(), buffer, size) : 0;
}

void KeyboardGunReader::run()
{
    std::vector<std::string> scans;
    for (;;) {
        // Built anew each round, since drain() and takeHotplugEvent() change m_nodes. Index 0 is
        // the stop signal, 1 the monitor, and the nodes follow.
        std::vector<pollfd> fds = {{m_wake, POLLIN, 0}, {m_monitor ? udev_monitor_get_fd(m_monitor) : -1, POLLIN, 0}};
        for (const auto& node : m_nodes)
            fds.push_back({node->fd(), POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), pollTimeoutMs());
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[0].revents != 0)
            return;
        // Drained before the idle check: keys already waiting in the kernel join their scan by
        // their own time stamps instead of being cut off by the clock.
        drain(scans);
        for (const auto& node : m_nodes)
            node->endIdleScan(scans);
        queue(scans);
        if (fds[1].revents & POLLIN)
            takeHotplugEvent();
    }
}

// Reads every node until it holds nothing more; a node that went away is released.
void KeyboardGunReader::drain(std::vector<std::string>& scans)
{
    // Names are copied and released after the loop, because release() erases from m_nodes, which
    // would upset the iteration, and still needs the name once the node is destroyed.
    std::vector<std::string> gone;
    for (const auto& node : m_nodes) {
        for (int turn = 0; turn < kReadsPerTurn; ++turn) {
            const KeyboardGunNode::Read result = node->read(scans);
            if (result == KeyboardGunNode::Read::Gone)
                gone.push_back(node->node());
            if (result != KeyboardGunNode::Read::More)
                break;
        }
    }
    for (const std::string& node : gone)
        release(node);
}

void KeyboardGunReader::queue(std::vector<std::string>& scans)
{
    for (std::string& scan : scans) {
        if (!m_queue.push(std::move(scan)))
            write_daily_log(QStringLiteral(u"扫描枪扫码队列已满，扫码已丢弃：") + QString::number(++m_refused));
    }
    scans.clear();
}

int KeyboardGunReader::pollTimeoutMs() const
{
    std::optional<KeyboardGunNode::Clock::time_point> first;
    for (const auto& node : m_nodes)
        if (const auto end = node->gapEnd(); end && (!first || *end < *first))
            first = end;
    if (!first)
        return -1;
    // With 49.6 ms left the cast gives 49 and the poll waits 50; a gap already over gives 0, so
    // poll returns at once.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*first - KeyboardGunNode::Clock::now()).count();
    // One millisecond more, so that a rounded-down wait does not spin before the gap ends.
    return left < 0 ? 0 : static_cast<int>(left) + 1;
}

void KeyboardGunReader::takeHotplugEvent()
{
    udev_device* device = udev_monitor_receive_device(m_monitor);
    if (!device)
        return;
    const char* action = udev_device_get_action(device);
    const char* node = udev_device_get_devnode(device);
    if (action && std::strcmp(action, "remove") == 0) {
        if (node)
            release(node);
    } else {
        // Any action but a removal leads to a fresh search; nodes already held are skipped there,
        // so unrelated input devices change nothing.
        takeNodes();
    }
    // The action and node strings belong to the device, so it is let go only after their last use.
    udev_device_unref(device);
}

void KeyboardGunReader::release(const std::string& node)
{
    // One unplug can arrive twice, as a failed read and as a udev removal; the second finds no
    // node and is neither counted nor logged.
    const auto held = std::find_if(m_nodes.begin(), m_nodes.end(), [&](const auto& n) { return n->node() == node; });
    if (held == m_nodes.end())
        return;
    m_nodes.erase(held);
    ++m_gone;
    write_daily_log(QStringLiteral(u"扫描枪已拔出：") + node_text(node));
}

void KeyboardGunReader::noteRefusal(const QString& line)
{
    if (line == m_refusal)
        return;
    write_daily_log(line);
    // Kept across close(), which open() calls first, so repeated opens with the same refusal stay
    // at one log line.
    m_refusal = line;
}
