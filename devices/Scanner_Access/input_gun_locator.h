#pragma once
// Finds the input event node of a keyboard-mode gun through udev: a name is "usb:VVVV:PPPP"
// (vendor and product id, hex), or a path (event node or a link to one such as /dev/input/by-id).
#include <optional>
#include <string>

struct UsbIds {
    unsigned vendor = 0;
    unsigned product = 0;
};

// The ids of a "usb:VVVV:PPPP" name; none for any other name.
std::optional<UsbIds> parse_usb_gun_name(const std::string& name);

// Whether the name means an input device: a usb: name, or a path whose device, as udev knows it,
// belongs to the input subsystem.
bool names_input_device(const std::string& name);

// The event node the name stands for now ("" while no such device is there).
std::string locate_input_gun(const std::string& name);
