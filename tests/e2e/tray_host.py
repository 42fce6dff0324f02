#!/usr/bin/python3
"""A minimal system tray (XEmbed) for an X display that has none, such as a bare Xvfb.

Owns _NET_SYSTEM_TRAY_S<screen>, docks every icon that asks into one row of 32-pixel cells of
its own window at the top-left corner of the screen, and prints one line per event:
  "tray <window id>" once it owns the selection,
  "docked <icon window id> <x> <y> <size>" for each docked icon (x, y: the cell's root position),
  "undocked <icon window id>" when an icon window goes away.
"""
import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event

CELL = 32
REQUEST_DOCK = 0
XEMBED_EMBEDDED_NOTIFY = 0


def say(line):
    print(line, flush=True)


def main():
    d = display.Display()
    screen = d.screen()
    root = screen.root
    selection = d.intern_atom("_NET_SYSTEM_TRAY_S%d" % d.get_default_screen())
    opcode = d.intern_atom("_NET_SYSTEM_TRAY_OPCODE")
    xembed = d.intern_atom("_XEMBED")
    tray = root.create_window(0, 0, CELL * 8, CELL, 0, screen.root_depth,
                              background_pixel=screen.white_pixel,
                              event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
    tray.change_property(d.intern_atom("_NET_SYSTEM_TRAY_ORIENTATION"), Xatom.CARDINAL, 32, [0])
    tray.change_property(d.intern_atom("_NET_SYSTEM_TRAY_VISUAL"), Xatom.VISUALID, 32, [screen.root_visual])
    tray.map()
    tray.set_selection_owner(selection, X.CurrentTime)
    d.flush()
    if d.get_selection_owner(selection) != tray:
        sys.exit("tray_host: another tray owns the selection")
    root.send_event(event.ClientMessage(window=root, client_type=d.intern_atom("MANAGER"),
                                        data=(32, [X.CurrentTime, selection, tray.id, 0, 0])),
                    event_mask=X.StructureNotifyMask)
    d.flush()
    say("tray %d" % tray.id)

    icons = []
    while True:
        e = d.next_event()
        if e.type == X.ClientMessage and e.client_type == opcode and e.data[1][1] == REQUEST_DOCK:
            icon = d.create_resource_object("window", e.data[1][2])
            x = CELL * len(icons)
            icon.reparent(tray, x, 0)
            icon.configure(width=CELL, height=CELL)
            icon.map()
            icon.send_event(event.ClientMessage(window=icon, client_type=xembed,
                                                data=(32, [X.CurrentTime, XEMBED_EMBEDDED_NOTIFY, 0, tray.id, 0])))
            d.flush()
            icons.append(icon.id)
            say("docked %d %d %d %d" % (icon.id, x, 0, CELL))
        elif e.type == X.DestroyNotify and e.window.id in icons:
            icons.remove(e.window.id)
            say("undocked %d" % e.window.id)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
