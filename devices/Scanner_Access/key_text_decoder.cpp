#include "devices/Scanner_Access/key_text_decoder.h"

#include "common/gbk.h"

#include <algorithm>

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// evdev codes sit 8 below XKB keycodes.
constexpr xkb_keycode_t kEvdevOffset = 8;
constexpr char kGroupSeparator = 0x1d;
// The longest decimal code Windows' Alt input takes (65535).
constexpr size_t kLongestAltCode = 5;

bool ends_scan(xkb_keysym_t sym)
{
    return sym == XKB_KEY_Return || sym == XKB_KEY_KP_Enter || sym == XKB_KEY_Tab
        || sym == XKB_KEY_ISO_Left_Tab;
}

// Shift, Caps Lock and their kin change the next key; they are not dropped keys.
bool is_modifier(xkb_keysym_t sym)
{
    return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) || sym == XKB_KEY_Num_Lock
        || sym == XKB_KEY_Mode_switch || (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Level5_Lock);
}

// What a keypad key types with NumLock on; a gun never means the cursor keys. 0: not such a key.
char keypad_character(uint16_t code)
{
    switch (code) {
    case KEY_KP0: return '0';
    case KEY_KP1: return '1';
    case KEY_KP2: return '2';
    case KEY_KP3: return '3';
    case KEY_KP4: return '4';
    case KEY_KP5: return '5';
    case KEY_KP6: return '6';
    case KEY_KP7: return '7';
    case KEY_KP8: return '8';
    case KEY_KP9: return '9';
    case KEY_KPDOT: return '.';
    case KEY_KPPLUS: return '+';
    case KEY_KPMINUS: return '-';
    case KEY_KPASTERISK: return '*';
    case KEY_KPSLASH: return '/';
    default: return 0;
    }
}

// Separators of GS1 and ISO/IEC 15434 data (EOT, FS, GS, RS, US): the data itself, as a serial
// gun sends them.
bool is_data_control(unsigned char c)
{
    return c == 0x04 || (c >= 0x1c && c <= 0x1f);
}

bool is_text_byte(unsigned char c)
{
    return (c >= 0x20 && c != 0x7f) || is_data_control(c);
}

// The bytes of one GBK character, or "" when the bytes are none.
std::string gbk_character(const std::string& bytes)
{
    if (bytes.empty())
        return {};
    if (const auto first = static_cast<unsigned char>(bytes[0]); bytes.size() == 1 && first < 0x80)
        return is_text_byte(first) ? bytes : std::string();
    const QString text = from_gbk(QByteArray::fromStdString(bytes));
    if (text.size() != 1 || text.at(0) == QChar::ReplacementCharacter || to_gbk(text).toStdString() != bytes)
        return {};
    return bytes;
}

} // namespace

KeyTextDecoder::KeyTextDecoder(const std::string& layout, const std::string& gsKey)
{
    if (!gsKey.empty()) {
        m_gsKey = xkb_keysym_from_name(gsKey.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
        if (m_gsKey == XKB_KEY_NoSymbol)
            return;
    }
    m_context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!m_context)
        return;
    xkb_context_set_log_level(m_context, XKB_LOG_LEVEL_CRITICAL);
    const xkb_rule_names names{"evdev", "pc105", layout.c_str(), "", ""};
    m_keymap = xkb_keymap_new_from_names(m_context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (m_keymap)
        m_state = xkb_state_new(m_keymap);
}

KeyTextDecoder::~KeyTextDecoder()
{
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

void KeyTextDecoder::reset()
{
    m_altDigits.clear();
    if (!m_state)
        return;
    xkb_state_unref(m_state);
    m_state = xkb_state_new(m_keymap);
}

void KeyTextDecoder::resync(const std::vector<uint16_t>& heldKeys, bool capsLock, bool numLock)
{
    reset();
    if (!m_state)
        return;
    for (const uint16_t code : heldKeys)
        xkb_state_update_key(m_state, code + kEvdevOffset, XKB_KEY_DOWN);
    xkb_mod_mask_t locked = 0;
    const auto lock = [&](const char* name, bool on) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(m_keymap, name);
        if (on && index != XKB_MOD_INVALID)
            locked |= 1u << index;
    };
    lock(XKB_MOD_NAME_CAPS, capsLock);
    lock(XKB_MOD_NAME_NUM, numLock);
    xkb_state_update_mask(m_state, xkb_state_serialize_mods(m_state, XKB_STATE_MODS_DEPRESSED), 0, locked, 0, 0, 0);
}

bool KeyTextDecoder::altHeld() const
{
    return xkb_state_mod_name_is_active(m_state, XKB_MOD_NAME_ALT, XKB_STATE_MODS_DEPRESSED) > 0;
}

// The code as Windows' Chinese code page types it: above 255 the two GBK bytes high then low,
// below 128 ASCII; a leading 0 means the same code page.
void KeyTextDecoder::endAltCode(std::string& out)
{
    if (m_altDigits.empty())
        return;
    const unsigned long code = m_altDigits.size() <= kLongestAltCode ? std::stoul(m_altDigits) : 0;
    m_altDigits.clear();
    std::string bytes;
    if (code > 0 && code <= 0xff)
        bytes.push_back(static_cast<char>(code));
    else if (code > 0xff && code <= 0xffff)
        bytes = {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
    const std::string character = gbk_character(bytes);
    if (character.empty())
        ++m_dropped;
    out += character;
}

void KeyTextDecoder::key(uint16_t code, int32_t value, std::string& out)
{
    if (!m_state || (value != 0 && value != 1))
        return;
    const xkb_keycode_t keycode = code + kEvdevOffset;
    if (value == 0) {
        xkb_state_update_key(m_state, keycode, XKB_KEY_UP);
        if (!altHeld())
            endAltCode(out);
        return;
    }
    const bool alt = altHeld();
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(m_state, keycode);
    char utf8[64] = {};
    xkb_state_key_get_utf8(m_state, keycode, utf8, sizeof utf8);
    xkb_state_update_key(m_state, keycode, XKB_KEY_DOWN);
    const char keypad = keypad_character(code);
    if (alt && keypad >= '0' && keypad <= '9') {
        m_altDigits.push_back(keypad);
        return;
    }
    if (ends_scan(sym)) {
        out.push_back('\n');
        return;
    }
    if (m_gsKey != 0 && sym == m_gsKey) {
        out.push_back(kGroupSeparator);
        return;
    }
    if (is_modifier(sym))
        return;
    if (keypad) {
        out.push_back(keypad);
        return;
    }
    const std::string text(utf8);
    const QByteArray gbk = to_gbk(QString::fromStdString(text));
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) { return is_text_byte(static_cast<unsigned char>(c)); });
    // Control keys and characters that GBK cannot carry would reach the peer as garbage.
    if (text.empty() || !printable || from_gbk(gbk) != QString::fromStdString(text)) {
        ++m_dropped;
        return;
    }
    out.append(gbk.constData(), static_cast<size_t>(gbk.size()));
}

int KeyTextDecoder::takeDropped()
{
    const int dropped = m_dropped;
    m_dropped = 0;
    return dropped;
}
