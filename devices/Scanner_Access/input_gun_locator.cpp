/*
 * Turns a configured gun name into the event nodes present at the moment of the call. Every lookup
 * goes through one udev scan of the input event devices, which hands each device and its input
 * parent to a matching function. USB names are matched by vendor and product id, paths by device
 * number, and a link is widened to the other keyboard interfaces of the same USB device. Nothing
 * is cached, so a caller asks again after a gun is plugged in or out.
 */
#include "devices/Scanner_Access/input_gun_locator.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <libudev.h>
#include <linux/input-event-codes.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Udev = std::unique_ptr<udev, decltype(&udev_unref)>;
using UdevDevice = std::unique_ptr<udev_device, decltype(&udev_device_unref)>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)>;

constexpr int kMaxLinks = 8;

// The next path of a link ("" when the path is no link); by-id links are relative ("../event5").
std::string link_target(const std::string& path)
{
    char target[512];
    // readlink() adds no NUL, so one byte is kept back for it.
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    target[n] = '\0';
    if (target[0] == '/')
        return target;
    // A relative target counts from the link's own folder: "/dev/input/by-id/gun" with "../event5"
    // gives "/dev/input/event5".
    const QString joined = QString::fromStdString(path.substr(0, path.rfind('/') + 1)) + QString::fromUtf8(target);
    return QDir::cleanPath(joined).toStdString();
}

bool has_hex_id(udev_device* input, const char* attribute, unsigned wanted)
{
    const char* value = udev_device_get_sysattr_value(input, attribute);
    unsigned id = 0;
    return value && std::sscanf(value, "%x", &id) == 1 && id == wanted;
}

// Letter keys and Enter, in the lowest word of the input device's key capabilities.
bool is_keyboard_interface(udev_device* input)
{
    const char* words = input ? udev_device_get_sysattr_value(input, "capabilities/key") : nullptr;
    if (!words)
        return false;
    // The kernel prints the highest word first, so the lowest key codes are in the last one.
    const char* last = std::strrchr(words, ' ');
    const unsigned long long lowest = std::strtoull(last ? last + 1 : words, nullptr, 16);
    // The codes tested all lie below 64 (KEY_M is the highest, 50), so one 64-bit mask holds them.
    unsigned long long wanted = 1ULL << KEY_ENTER;
    for (const int key : {KEY_Q, KEY_P, KEY_A, KEY_L, KEY_Z, KEY_M})
        wanted |= 1ULL << key;
    return (lowest & wanted) == wanted;
}

// The USB device an input device belongs to ("" when it is none).
std::string usb_device_path(udev_device* device)
{
    udev_device* usb = device ? udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device") : nullptr;
    const char* path = usb ? udev_device_get_syspath(usb) : nullptr;
    // The closing slash keeps a prefix comparison exact: ".../1-2/" does not match a device below
    // ".../1-20/".
    return path ? std::string(path) + "/" : std::string();
}

// Calls match(event device, its input parent) for each event node; the nodes it accepted, in
// udev's order, or the first only.
template <typename Match>
std::vector<std::string> event_nodes(Match match, bool firstOnly)
{
    std::vector<std::string> nodes;
    Udev context(udev_new(), &udev_unref);
    if (!context)
        return nodes;
    UdevEnumerate list(udev_enumerate_new(context.get()), &udev_enumerate_unref);
    if (!list)
        return nodes;
    udev_enumerate_add_match_subsystem(list.get(), "input");
    udev_enumerate_add_match_sysname(list.get(), "event*");
    udev_enumerate_scan_devices(list.get());
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(list.get()))
    {
        UdevDevice device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)),
                          &udev_device_unref);
        const char* node = device ? udev_device_get_devnode(device.get()) : nullptr;
        if (!node)
            continue;
        // The parent belongs to the child device and is not released here; it is valid only until
        // the end of this round, so match must copy what it keeps. It may be null.
        udev_device* input = udev_device_get_parent_with_subsystem_devtype(device.get(), "input", nullptr);
        if (!match(device.get(), input))
            continue;
        nodes.push_back(node);
        if (firstOnly)
            break;
    }
    return nodes;
}

template <typename Match>
std::string first_event_node(Match match)
{
    const std::vector<std::string> nodes = event_nodes(match, true);
    return nodes.empty() ? std::string() : nodes.front();
}

// The USB device of the event node given ("" when it has none).
std::string usb_device_of(const std::string& node)
{
    struct stat info{};
    if (::stat(node.c_str(), &info) != 0)
        return {};
    std::string usb;
    // Run for its side effect: the match stores the USB path and ends the scan, and the returned
    // node is not needed.
    first_event_node([&](udev_device* device, udev_device*) {
        if (udev_device_get_devnum(device) != info.st_rdev)
            return false;
        usb = usb_device_path(device);
        return true;
    });
    return usb;
}

} // namespace

std::optional<UsbIds> parse_usb_gun_name(const std::string& name)
{
    UsbIds ids;
    char end = 0;
    if (name.size() != 13 || name.compare(0, 4, "usb:") != 0 || name[8] != ':')
        return std::nullopt;
    // The %c catches a leftover character, so exactly two conversions mean both ids were read to
    // the end: "usb:1234:567g" converts three and is refused.
    if (std::sscanf(name.c_str(), "usb:%4x:%4x%c", &ids.vendor, &ids.product, &end) != 2)
        return std::nullopt;
    return ids;
}

bool names_input_device(const std::string& name)
{
    // A well-formed usb: name counts even while no gun is plugged in; a path counts only while its
    // device is there.
    return parse_usb_gun_name(name) || !locate_input_gun(name).empty();
}

std::vector<std::string> locate_gun_keyboards(const std::string& name)
{
    if (const auto ids = parse_usb_gun_name(name)) {
        // Ids do not tell two guns of one model apart, so the nodes of both are returned.
        return event_nodes(
            [&](udev_device*, udev_device* input) {
                return input && has_hex_id(input, "id/vendor", ids->vendor)
                    && has_hex_id(input, "id/product", ids->product) && is_keyboard_interface(input);
            },
            false);
    }
    const std::string node = locate_input_gun(name);
    struct stat info{};
    // lstat() looks at the name itself, not its target: only a link is widened to the whole gun,
    // while an event node given directly stays alone.
    if (node.empty() || ::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return node.empty() ? std::vector<std::string>() : std::vector<std::string>{node};
    const std::string gun = usb_device_of(node);
    // Without a USB device above it there are no sibling interfaces to look for, so the node found
    // is the answer.
    if (gun.empty())
        return {node};
    return event_nodes(
        [&](udev_device* device, udev_device* input) {
            const char* path = udev_device_get_syspath(device);
            // Syspaths of all interfaces of the gun start with its USB device's path; the key test
            // then leaves out those that are no keyboard.
            return path && std::string(path).rfind(gun, 0) == 0 && is_keyboard_interface(input);
        },
        false);
}

std::string locate_input_gun(const std::string& name)
{
    // stat follows the links itself; a link is followed by hand only where its target's device
    // number is not what stat reports for the link (as under umockdev).
    std::string path = name;
    // The limit on hops ends a circle of links; a path that is no link makes link_target() return
    // "" and ends the loop too.
    for (int hop = 0; hop < kMaxLinks && !path.empty(); ++hop) {
        struct stat info{};
        if (::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
            std::string node = first_event_node(
                [&](udev_device* device, udev_device*) { return udev_device_get_devnum(device) == info.st_rdev; });
            if (!node.empty())
                return node;
        }
        path = link_target(path);
    }
    return {};
}
