#include "devices/Scanner_Access/key_text_decoder.h"

#include "common/gbk.h"

#include <xkbcommon/xkbcommon.h>

namespace {

// evdev codes sit 8 below XKB keycodes.
constexpr xkb_keycode_t kEvdevOffset = 8;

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

bool has_control_byte(const std::string& utf8)
{
    for (const unsigned char c : utf8)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

} // namespace

KeyTextDecoder::KeyTextDecoder(const std::string& layout)
{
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
    if (!m_state)
        return;
    xkb_state_unref(m_state);
    m_state = xkb_state_new(m_keymap);
}

void KeyTextDecoder::key(uint16_t code, int32_t value, std::string& out)
{
    if (!m_state || (value != 0 && value != 1))
        return;
    const xkb_keycode_t keycode = code + kEvdevOffset;
    if (value == 0) {
        xkb_state_update_key(m_state, keycode, XKB_KEY_UP);
        return;
    }
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(m_state, keycode);
    char utf8[64] = {};
    xkb_state_key_get_utf8(m_state, keycode, utf8, sizeof utf8);
    xkb_state_update_key(m_state, keycode, XKB_KEY_DOWN);
    if (ends_scan(sym)) {
        out.push_back('\n');
        return;
    }
    const std::string text(utf8);
    if (is_modifier(sym))
        return;
    const QByteArray gbk = to_gbk(QString::fromStdString(text));
    // Control keys and characters that GBK cannot carry would reach the peer as garbage.
    if (text.empty() || has_control_byte(text) || from_gbk(gbk) != QString::fromStdString(text)) {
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
