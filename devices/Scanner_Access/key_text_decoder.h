#pragma once
// Key events of a keyboard-mode scanner gun turned into scan text through an xkbcommon keymap:
// Shift and Caps Lock as the layout gives them, repeats ignored, Enter, keypad Enter and Tab end
// a scan. Keypad digits and operators are text whatever NumLock says; while Alt is held keypad
// digits form a decimal code that becomes one GBK character when Alt is released. Text comes out
// in GBK with LF after each scan; a key that gives no character is dropped and counted.
#include <cstdint>
#include <string>
#include <vector>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

class KeyTextDecoder {
public:
    // layout: an XKB layout name such as "us" or "de"; gsKey: the name of a key (such as "F8")
    // that types GS, or "" for none. valid() tells whether the layout compiled and the key exists.
    explicit KeyTextDecoder(const std::string& layout, const std::string& gsKey = {});
    ~KeyTextDecoder();
    KeyTextDecoder(const KeyTextDecoder&) = delete;
    KeyTextDecoder& operator=(const KeyTextDecoder&) = delete;

    bool valid() const { return m_state != nullptr; }
    // One key event: evdev key code, value 0 released, 1 pressed, 2 repeated.
    void key(uint16_t code, int32_t value, std::string& out);
    // Forgets held modifiers, locks and an Alt code in progress (a gun plugged in again starts afresh).
    void reset();
    // Starts again from the device's own state: the keys held now and its lock lights.
    void resync(const std::vector<uint16_t>& heldKeys, bool capsLock, bool numLock);
    // Keys dropped since the last call.
    int takeDropped();

private:
    bool altHeld() const;
    void endAltCode(std::string& out);

    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_state = nullptr;
    uint32_t m_gsKey = 0;    // keysym of the key that types GS; 0 for none
    std::string m_altDigits; // keypad digits typed while Alt is held
    int m_dropped = 0;
};
