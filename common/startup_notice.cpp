/*
 * Tells an X11 desktop that a launch is over by broadcasting a short text to the root window. The
 * id is quoted and escaped, the text cut into client messages, and these sent in order from a
 * throwaway window that lives only for the call. The connection is Qt's own, so it is neither
 * opened nor closed here, and a Qt without xcb gets an empty body.
 */
#include "common/startup_notice.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstring>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>

namespace {
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    // Waits for the server's answer; the 0 asks it to create the atom if the name is new. The
    // reply is malloc'd by xcb, hence free().
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// A value in double quotes, with its quotes and backslashes escaped.
QByteArray quoted(const QByteArray& value)
{
    QByteArray out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}
} // namespace
#endif

void complete_startup(const QByteArray& startupId)
{
#if QT_CONFIG(xcb)
    // Null on any platform other than X11, Wayland included.
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (startupId.isEmpty() || !x11)
        return;
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t first = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t next = atom(connection, "_NET_STARTUP_INFO");
    // The message travels in pieces of 20 bytes, from a window of the sender, ending with a NUL.
    const xcb_window_t sender = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, sender, screen->root, -100, -100, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    QByteArray message = "remove: ID=" + quoted(startupId);
    // The NUL must count in size() to be sent: id ab gives 15 characters plus the NUL, 16 bytes,
    // one event.
    message += '\0';
    for (qsizetype at = 0; at < message.size(); at += 20) {
        // Zeroed for each piece, so a short last one is padded with NULs.
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = sender;
        // Only the first piece has the BEGIN type, which marks where a message starts.
        event.type = at == 0 ? first : next;
        std::memcpy(event.data.data8, message.constData() + at, size_t(std::min<qsizetype>(20, message.size() - at)));
        xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
    xcb_destroy_window(connection, sender);
    xcb_flush(connection);
#else
    Q_UNUSED(startupId);
#endif
}
