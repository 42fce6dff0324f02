#!/usr/bin/python3
"""A launcher's ear for startup notification on the X display of $DISPLAY: prints "listening", then
every complete message that programs send to the root window (_NET_STARTUP_INFO_BEGIN, then
_NET_STARTUP_INFO pieces of 20 bytes, up to a NUL), one a line."""
from Xlib import X, display

x = display.Display()
root = x.screen().root
root.change_attributes(event_mask=X.PropertyChangeMask)
begin = x.intern_atom("_NET_STARTUP_INFO_BEGIN")
more = x.intern_atom("_NET_STARTUP_INFO")
print("listening", flush=True)
pending = {}
while True:
    event = x.next_event()
    if event.type != X.ClientMessage or event.client_type not in (begin, more):
        continue
    _, data = event.data
    text = pending.pop(event.window.id, b"") if event.client_type == more else b""
    text += bytes(data)
    if b"\0" in text:
        print(text.split(b"\0", 1)[0].decode("utf-8", "replace"), flush=True)
    else:
        pending[event.window.id] = text
