#!/usr/bin/python3
"""Calls KT_Update's update service on the system bus the way any program of the user could.

  update_service_call.py PACKAGE SIGNATURE FILE_NAME [--link-itself | --swap-with OTHER]

Hands PACKAGE over as an open file with the bytes of SIGNATURE ("-": none) and prints INSTALLED, or
REFUSED and the error's name and message. --link-itself hands over the symlink PACKAGE itself
(opened without following it); --swap-with renames OTHER over PACKAGE right after the call went out.
"""
import os
import sys

import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def main():
    package, signature_path, name = sys.argv[1:4]
    option = sys.argv[4:]
    DBusGMainLoop(set_as_default=True)
    if option[:1] == ["--link-itself"]:
        fd = os.open(package, os.O_PATH | os.O_NOFOLLOW)
    else:
        fd = os.open(package, os.O_RDONLY)
    signature = b""
    if signature_path != "-":
        with open(signature_path, "rb") as f:
            signature = f.read()
    service = dbus.SystemBus().get_object("com.qinghe.KtUpdate", "/com/qinghe/KtUpdate", introspect=False)
    loop = GLib.MainLoop()
    outcome = []

    def installed(*_):
        outcome.append("INSTALLED")
        loop.quit()

    def refused(error):
        outcome.append("REFUSED %s %s" % (error.get_dbus_name(), error.get_dbus_message()))
        loop.quit()

    service.InstallUpdate(dbus.types.UnixFd(fd), dbus.ByteArray(signature), name,
                          dbus_interface="com.qinghe.KtUpdate", signature="hays",
                          reply_handler=installed, error_handler=refused, timeout=600)
    os.close(fd)
    if option[:1] == ["--swap-with"]:
        os.rename(option[1], package)
    loop.run()
    print(outcome[0])


if __name__ == "__main__":
    main()
