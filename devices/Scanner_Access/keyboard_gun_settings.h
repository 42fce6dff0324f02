#pragma once
// How a keyboard-mode gun is named and what its keys mean ([Scanner] in Scanner_Access.ini).
#include <string>

struct KeyboardGunSettings {
    std::string name;  // event node, a link to one, or usb:VVVV:PPPP
    std::string layout = "us";
    std::string gsKey; // the key a gun types for GS instead of Ctrl+] (an XKB key name such as F8)
    int endGapMs = 50;
};
