#pragma once
// Finds the input event nodes of keyboard-mode guns through udev: a name is "usb:VVVV:PPPP"
// (vendor and product id, hex), or a path (event node or a link to one such as /dev/input/by-id).
#include <optional>
#include <string>
#include <vector>

struct UsbIds {
    unsigned vendor = 0;
    unsigned product = 0;
};

// The ids of a "usb:VVVV:PPPP" name; none for any other name.
std::optional<UsbIds> parse_usb_gun_name(const std::string& name);

// Whether the name means an input device: a usb: name, or a path whose device, as udev knows it,
// belongs to the input subsystem.
bool names_input_device(const std::string& name);

// The event node a path stands for now ("" while no such device is there).
std::string locate_input_gun(const std::string& name);

// The event nodes to read for the name now: for a usb: name every keyboard interface (letter
// keys and Enter; never a mouse or consumer-control interface) of every gun with those ids; for
// a link every keyboard interface of the gun it leads to; for an event node that node.
std::vector<std::string> locate_gun_keyboards(const std::string& name);
