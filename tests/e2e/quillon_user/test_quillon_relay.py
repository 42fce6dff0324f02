#!/usr/bin/python3
"""Quillon in the tray for a session: it starts its updater, relays a scan from the scanner gun
(a pseudo-terminal) to the local peer, logs both, and ends when the peer says "SessionEnding";
a relay that cannot be sent shows an error box titled as the program."""
import os
import pty
import re
import stat

from quillon_desktop import ERROR_BOX, MENU_EXIT, UDP_PEER, PYTHON, QuillonTest, main, read_ini, wait_until

SCAN = "91330106MA2CFX8Q4K\u2192661822017635\u21920042\u2192128.00\u2192demo"


class ScannerRelay(QuillonTest):
    def plug_in_scanner(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        with open(self.path("Scanner_Access.ini"), "wb") as f:
            f.write(b"[Scanner]\r\nDevice=" + os.ttyname(slave).encode() + b"\r\n")
        return master

    def install_updater(self):
        """A stand-in for MX_Update that notes its start."""
        marker = os.path.join(self.root, "mx_update_started")
        with open(self.path("MX_Update"), "w") as f:
            f.write("#!/bin/sh\necho \"$#\" > '%s'\n" % marker)
        os.chmod(self.path("MX_Update"), stat.S_IRWXU)
        return marker

    def start_peer(self):
        # The user's own peer: on loopback Quillon hands scans only to sockets of its own account.
        peer = self.start("udp-peer", [PYTHON, UDP_PEER, "--lib", self.path("libCryptlet.so"), "listen",
                                       "--port", "0"], user=self.program_user)
        self.settings["sys"]["UdpPrt"] = peer.wait_line(r"^listening (\d+)$").group(1)
        return peer

    def test_scan_is_relayed_and_the_peer_ends_the_session(self):
        gun = self.plug_in_scanner()
        updater_marker = self.install_updater()
        peer = self.start_peer()
        self.start_quillon()

        # Two seconds after start the updater is started once, without arguments.
        wait_until(lambda: os.path.exists(updater_marker), "MX_Update to start")
        with open(updater_marker) as f:
            self.assertEqual(f.read().strip(), "0", "MX_Update gets no arguments")
        self.assertEqual(read_ini(self.path("MX_Update_Temp.ini"))["SetInfo"]["IsSelfOpen"], "1")

        wait_until(lambda: "Open(结束_成功)" in self.log_text(), "the scanner to open")
        os.write(gun, SCAN.encode("gbk") + b"\r")

        peer.wait_line("^" + re.escape("EWM@@@" + SCAN) + "$")
        wait_until(lambda: "通讯结束：" + SCAN in self.log_text(), "the relay in the daily log")
        # The summary: the first four fields, the first without two bytes, the others without one.
        self.assertRegex(self.log_text(), r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d 扫描到企业：330106MA2CFX8Q4K\.\.61822017635\.\.042\.\.28\.00\r\n")

        # Quillon may have moved to another port; it then says so in iniSys.ini.
        own_port = read_ini(self.path("iniSys.ini"))["sys"]["UdpPrtSvr"]
        self.run_tool([PYTHON, UDP_PEER, "--lib", self.path("libCryptlet.so"), "send-ending", "--port", own_port],
                      user=self.program_user)
        self.assertEqual(self.quillon.wait_exit(), 0)
        wait_until(lambda: not self.tray_icons(), "the tray icon to go")

    def test_failed_relay_shows_an_error_box(self):
        gun = self.plug_in_scanner()
        self.settings["sys"]["UdpPrt"] = "0"  # no port to send to
        self.start_quillon()
        wait_until(lambda: "Open(结束_成功)" in self.log_text(), "the scanner to open")
        os.write(gun, b"LOST\r")
        self.answer_box(ERROR_BOX)
        self.assertIn("扫描到企业：LOST", self.log_text())
        self.assertNotIn("通讯结束：LOST", self.log_text())
        self.tray_menu(self.icon, MENU_EXIT)
        self.assertEqual(self.quillon.wait_exit(), 0)


if __name__ == "__main__":
    main()
