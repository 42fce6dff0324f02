#include "devices/Scanner_Access/keyboard_gun_reader.h"

#include "devices/Scanner_Access/daily_log_hook.h"
#include "devices/Scanner_Access/input_gun_locator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <libudev.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// At most 64 records a read and 64 reads before the buffered scans are handed out: a stuck key
// cannot grow the buffer without bound.
constexpr int kReadsPerTurn = 64;

QString node_text(const std::string& node)
{
    return QString::fromStdString(node);
}

} // namespace

KeyboardGunReader::~KeyboardGunReader()
{
    close();
}

int KeyboardGunReader::open(const KeyboardGunSettings& settings)
{
    close();
    if (!m_decoder || settings.layout != m_settings.layout)
        m_decoder = std::make_unique<KeyTextDecoder>(settings.layout);
    m_settings = settings;
    if (!m_decoder->valid()) {
        noteRefusal(QStringLiteral(u"扫描枪键盘布局无效：") + QString::fromStdString(settings.layout));
        return EINVAL;
    }
    m_udev = udev_new();
    m_monitor = m_udev ? udev_monitor_new_from_netlink(m_udev, "udev") : nullptr;
    if (m_monitor) {
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "input", nullptr);
        udev_monitor_enable_receiving(m_monitor);
    }
    const int error = attach();
    m_wanted = error == 0;
    return error;
}

int KeyboardGunReader::attach()
{
    const std::string node = locate_input_gun(m_settings.name);
    if (node.empty())
        return ENOENT;
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno != 0 ? errno : EIO;
        if (error == EACCES || error == EPERM)
            noteRefusal(QStringLiteral(u"扫描枪无访问权限：") + node_text(node));
        return error;
    }
    // Held alone: its keys must not type into the focused window as well.
    if (::ioctl(fd, EVIOCGRAB, 1) != 0) {
        const int error = errno != 0 ? errno : EIO;
        noteRefusal(QStringLiteral(u"扫描枪独占失败：") + node_text(node) + QStringLiteral(u"，")
                    + QString::fromLocal8Bit(std::strerror(error)));
        ::close(fd);
        return error;
    }
    m_fd = fd;
    m_node = node;
    m_refusal.clear();
    m_decoder->reset();
    if (m_gone)
        write_daily_log(QStringLiteral(u"扫描枪已插回：") + node_text(node));
    m_gone = false;
    return 0;
}

void KeyboardGunReader::detach()
{
    if (m_fd >= 0) {
        ::ioctl(m_fd, EVIOCGRAB, 0);
        ::close(m_fd);
    }
    m_fd = -1;
    m_node.clear();
    m_lines.clear();
    m_scanOpen = false;
    m_partialEvent.clear();
}

void KeyboardGunReader::close()
{
    detach();
    m_wanted = false;
    m_gone = false;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
    m_monitor = nullptr;
    m_udev = nullptr;
}

void KeyboardGunReader::takeHotplugEvent()
{
    udev_device* device = udev_monitor_receive_device(m_monitor);
    if (!device)
        return;
    const char* action = udev_device_get_action(device);
    const char* node = udev_device_get_devnode(device);
    const bool removed = action && std::strcmp(action, "remove") == 0;
    if (removed && m_fd >= 0 && node && m_node == node) {
        const std::string gone = m_node;
        detach();
        m_gone = true;
        write_daily_log(QStringLiteral(u"扫描枪已拔出：") + node_text(gone));
    }
    udev_device_unref(device);
}

bool KeyboardGunReader::readKeys()
{
    char chunk[64 * sizeof(input_event)];
    const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return false;
    if (got <= 0) {
        // ENODEV: pulled out before udev said so.
        const std::string gone = m_node;
        detach();
        m_gone = true;
        write_daily_log(QStringLiteral(u"扫描枪已拔出：") + node_text(gone));
        return false;
    }
    m_partialEvent.append(chunk, static_cast<size_t>(got));
    const size_t whole = m_partialEvent.size() / sizeof(input_event);
    const long long gapUs = m_settings.endGapMs * 1000LL;
    std::string text;
    for (size_t i = 0; i < whole; ++i) {
        input_event event{};
        std::memcpy(&event, m_partialEvent.data() + i * sizeof event, sizeof event);
        if (event.type != EV_KEY)
            continue;
        // The gun's own time stamps judge gaps in keys that queued while nobody read them.
        const long long at = event.input_event_sec * 1000000LL + event.input_event_usec;
        if (m_scanOpen && at - m_lastKeyUs >= gapUs) {
            text.push_back('\n');
            m_scanOpen = false;
        }
        const size_t before = text.size();
        m_decoder->key(event.code, event.value, text);
        if (text.size() > before) {
            m_scanOpen = text.back() != '\n';
            m_lastKeyUs = at;
            m_lastKey = Clock::now();
        }
    }
    m_partialEvent.erase(0, whole * sizeof(input_event));
    m_lines.append(text.data(), text.size());
    if (!text.empty() && !m_scanOpen)
        reportDropped();
    return true;
}

void KeyboardGunReader::endIdleScan()
{
    if (!m_scanOpen || Clock::now() - m_lastKey < std::chrono::milliseconds(m_settings.endGapMs))
        return;
    m_lines.append("\n", 1);
    m_scanOpen = false;
    reportDropped();
}

void KeyboardGunReader::reportDropped()
{
    if (const int dropped = m_decoder->takeDropped(); dropped > 0)
        write_daily_log(QStringLiteral(u"扫描枪无字符按键已丢弃：") + QString::number(dropped));
}

void KeyboardGunReader::noteRefusal(const QString& line)
{
    if (line == m_refusal)
        return;
    write_daily_log(line);
    m_refusal = line;
}

int KeyboardGunReader::readScan(char* buffer, int size, int waitMs)
{
    if (!buffer || size <= 0)
        return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    if (m_fd < 0 && m_wanted)
        attach();
    for (;;) {
        // What queued since the last call comes first: only then can silence mean an idle gap.
        for (int turn = 0; turn < kReadsPerTurn && m_fd >= 0 && readKeys(); ++turn) {
        }
        endIdleScan();
        if (const int n = m_lines.take(buffer, size); n > 0)
            return n;
        auto until = deadline;
        if (m_scanOpen)
            until = std::min(until, m_lastKey + std::chrono::milliseconds(m_settings.endGapMs));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (Clock::now() >= deadline)
            return 0;
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_monitor ? udev_monitor_get_fd(m_monitor) : -1, POLLIN, 0}};
        if (fds[0].fd < 0 && fds[1].fd < 0) {
            std::this_thread::sleep_until(deadline);
            return 0;
        }
        // One millisecond more, so that a rounded-down wait does not spin before the gap ends.
        const int ready = ::poll(fds, 2, left < 0 ? 0 : static_cast<int>(left) + 1);
        if (ready < 0 && errno != EINTR)
            return 0;
        if (ready <= 0)
            continue;
        if (fds[1].revents & POLLIN) {
            takeHotplugEvent();
            if (m_fd < 0 && m_wanted)
                attach();
        }
    }
}
