#include "devices/Scanner_Access/keyboard_gun_node.h"

#include "devices/Scanner_Access/daily_log_hook.h"
#include "devices/Scanner_Access/scan_line_buffer.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// A scan in progress holds at most this much: a stuck gun cannot grow it without end, and the
// host's buffer is far smaller.
constexpr size_t kLongestScan = 64 * 1024;

template <size_t N>
bool bit_set(const unsigned char (&bits)[N], unsigned index)
{
    return index / 8 < N && (bits[index / 8] >> (index % 8)) & 1;
}

long long microseconds(const input_event& event)
{
    return event.input_event_sec * 1000000LL + event.input_event_usec;
}

} // namespace

KeyboardGunNode::KeyboardGunNode(std::string node, const KeyboardGunSettings& settings)
    : m_node(std::move(node))
    , m_endGapMs(settings.endGapMs)
    , m_decoder(settings.layout, settings.gsKey)
{
}

KeyboardGunNode::~KeyboardGunNode()
{
    if (m_fd >= 0) {
        ::ioctl(m_fd, EVIOCGRAB, 0);
        ::close(m_fd);
    }
}

int KeyboardGunNode::take(QString& refusal)
{
    refusal.clear();
    const QString node = QString::fromStdString(m_node);
    const int fd = ::open(m_node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno != 0 ? errno : EIO;
        if (error == EACCES || error == EPERM)
            refusal = QStringLiteral(u"扫描枪无访问权限：") + node;
        return error;
    }
    // Held alone: its keys must not type into the focused window as well.
    if (::ioctl(fd, EVIOCGRAB, 1) != 0) {
        const int error = errno != 0 ? errno : EIO;
        refusal = QStringLiteral(u"扫描枪独占失败：") + node + QStringLiteral(u"，")
            + QString::fromLocal8Bit(std::strerror(error));
        ::close(fd);
        return error;
    }
    m_fd = fd;
    resync();
    return 0;
}

KeyboardGunNode::Read KeyboardGunNode::read(std::vector<std::string>& scans)
{
    char chunk[64 * sizeof(input_event)];
    const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return Read::Drained;
    if (got <= 0)
        return Read::Gone; // ENODEV: pulled out before udev said so
    m_partialRecord.append(chunk, static_cast<size_t>(got));
    const size_t whole = m_partialRecord.size() / sizeof(input_event);
    for (size_t i = 0; i < whole; ++i) {
        input_event event{};
        std::memcpy(&event, m_partialRecord.data() + i * sizeof event, sizeof event);
        record(event, scans);
    }
    m_partialRecord.erase(0, whole * sizeof(input_event));
    return Read::More;
}

void KeyboardGunNode::record(const input_event& event, std::vector<std::string>& scans)
{
    if (event.type == EV_SYN && event.code == SYN_DROPPED) {
        overflowed(event);
        return;
    }
    if (m_skipToReport) {
        // The device's state after the lost records is read back once their packet is over.
        if (event.type == EV_SYN && event.code == SYN_REPORT) {
            m_skipToReport = false;
            resync();
        }
        return;
    }
    if (event.type != EV_KEY || (event.value != 0 && event.value != 1))
        return;
    // The gun's own time stamps judge gaps in keys that queued before they were read.
    const long long at = microseconds(event);
    if (m_scanOpen && at - m_lastKeyUs >= m_endGapMs * 1000LL)
        endScan(scans);
    // Every key is activity, also those without text: a scan never ends inside an Alt code.
    m_scanOpen = true;
    m_lastKeyUs = at;
    m_lastKey = Clock::now();
    std::string text;
    m_decoder.key(event.code, event.value, text);
    for (const char c : text) {
        if (c == '\n')
            endScan(scans);
        else if (m_scan.size() < kLongestScan)
            m_scan.push_back(c);
    }
}

void KeyboardGunNode::endScan(std::vector<std::string>& scans)
{
    if (!m_droppingScan && !is_blank_scan(m_scan.data(), m_scan.size()))
        scans.push_back(m_scan);
    if (const int dropped = m_decoder.takeDropped(); dropped > 0 && !m_droppingScan)
        write_daily_log(QStringLiteral(u"扫描枪无字符按键已丢弃：") + QString::number(dropped));
    m_scan.clear();
    m_scanOpen = false;
    m_droppingScan = false;
}

void KeyboardGunNode::endIdleScan(std::vector<std::string>& scans)
{
    if (const auto end = gapEnd(); end && Clock::now() >= *end)
        endScan(scans);
}

std::optional<KeyboardGunNode::Clock::time_point> KeyboardGunNode::gapEnd() const
{
    if (!m_scanOpen)
        return std::nullopt;
    return m_lastKey + std::chrono::milliseconds(m_endGapMs);
}

void KeyboardGunNode::overflowed(const input_event& event)
{
    write_daily_log(QStringLiteral(u"扫描枪输入溢出，正在读的扫码已丢弃：") + QString::fromStdString(m_node));
    m_scan.clear();
    m_scanOpen = true;
    m_droppingScan = true;
    m_skipToReport = true;
    m_lastKeyUs = microseconds(event);
    m_lastKey = Clock::now();
}

// Keys held and lock lights as the device has them now, so that no modifier stays pressed when
// its release was lost.
void KeyboardGunNode::resync()
{
    unsigned char keys[KEY_MAX / 8 + 1] = {};
    unsigned char leds[LED_MAX / 8 + 1] = {};
    if (::ioctl(m_fd, EVIOCGKEY(sizeof keys), keys) < 0) {
        m_decoder.reset();
        return;
    }
    if (::ioctl(m_fd, EVIOCGLED(sizeof leds), leds) < 0)
        std::memset(leds, 0, sizeof leds);
    std::vector<uint16_t> held;
    for (unsigned code = 0; code <= KEY_MAX; ++code)
        if (bit_set(keys, code))
            held.push_back(static_cast<uint16_t>(code));
    m_decoder.resync(held, bit_set(leds, LED_CAPSL), bit_set(leds, LED_NUML));
}
