#pragma once
// Key events of a keyboard-mode scanner gun turned into scan text through an xkbcommon keymap:
// Shift and Caps Lock as the layout gives them, repeats ignored, Enter, keypad Enter and Tab end
// a scan. Text comes out in GBK with LF after each scan; a key that gives no character is dropped
// and counted.
#include <cstdint>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

class KeyTextDecoder {
public:
    // layout: an XKB layout name such as "us" or "de"; valid() tells whether it compiled.
    explicit KeyTextDecoder(const std::string& layout);
    ~KeyTextDecoder();
    KeyTextDecoder(const KeyTextDecoder&) = delete;
    KeyTextDecoder& operator=(const KeyTextDecoder&) = delete;

    bool valid() const { return m_state != nullptr; }
    // One key event: evdev key code, value 0 released, 1 pressed, 2 repeated.
    void key(uint16_t code, int32_t value, std::string& out);
    // Forgets held modifiers and locks (a gun plugged in again starts afresh).
    void reset();
    // Keys dropped since the last call.
    int takeDropped();

private:
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_state = nullptr;
    int m_dropped = 0;
};
