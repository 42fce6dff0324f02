#!/usr/bin/python3
"""A laptop's 1366×768 screen with a 40-pixel panel at its bottom, at the desktop scales 100 %,
125 % and 150 %: each program's main window, title bar and frame included, lies inside the area
the panel leaves, so its bottom row (Quillon's status bar) is in sight."""
import json
import os
import re
import sys

from Xlib import X, Xatom, display

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import e2e_desktop  # noqa: E402
from e2e_desktop import PYTHON, SOURCE_DIR, wait_until, write_ini  # noqa: E402

PANEL_HEIGHT = 40
SCALES = ("1", "1.25", "1.5")
# (program folder, program, arguments, window title)
PROGRAMS = (
    ("quillon", "Quillon", [], "青禾发票助手"),
    ("kt_update", "KT_Update", ["KT~2.0~91330106MA2CFX8Q4K~13301060000~661822017635"], "自动升级程序"),
)


class WindowsFitTheScreen(e2e_desktop.DesktopTest):
    tray_host = False
    window_manager = True
    screen_size = "1366x768"

    def setUp(self):
        super().setUp()
        self.start_panel()

    def start_panel(self):
        """A dock along the bottom edge that reserves its height, as a desktop's panel does."""
        x = display.Display(self.env["DISPLAY"])
        self.addCleanup(x.close)
        screen = x.screen()
        width, height = screen.width_in_pixels, screen.height_in_pixels
        panel = screen.root.create_window(0, height - PANEL_HEIGHT, width, PANEL_HEIGHT, 0, screen.root_depth,
                                          X.InputOutput, X.CopyFromParent)
        panel.change_property(x.intern_atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM, 32,
                              [x.intern_atom("_NET_WM_WINDOW_TYPE_DOCK")])
        panel.change_property(x.intern_atom("_NET_WM_STRUT_PARTIAL"), Xatom.CARDINAL, 32,
                              [0, 0, 0, PANEL_HEIGHT, 0, 0, 0, 0, 0, 0, 0, width - 1])
        panel.map()
        x.sync()
        wait_until(lambda: self.work_area()[3] == height - PANEL_HEIGHT, "the panel's strut in the work area")

    def start_update_service(self):
        """The update service offering a newer version, which keeps KT_Update's window open."""
        files = os.path.join(self.root, "files")
        os.makedirs(files)
        with open(os.path.join(files, "setup.sh"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        catalogue = os.path.join(self.root, "catalogue.json")
        with open(catalogue, "w", encoding="utf-8") as f:
            json.dump({"versions": [{"RJDM": "*", "ZXBB": "3.0", "MS": "新版本", "DZ": "{base}/files/setup.sh",
                                     "file": "setup.sh", "QZZT": "N"}]}, f)
        service = self.start("update-service", [
            PYTHON, os.path.join(SOURCE_DIR, "services", "update_service", "update_service.py"),
            "--catalogue", catalogue, "--files", files, "--requests", os.path.join(self.root, "requests.jsonl"),
            "--keys-out", os.path.join(self.root, "kt_update", "update_keys.pub")])
        return "http://127.0.0.1:%s/update/check" % service.wait_line(r"^PORT (\d+)$").group(1)

    def work_area(self):
        out = self.run_tool(["xprop", "-root", "_NET_WORKAREA"], check=False)
        match = re.search(r"= (\d+), (\d+), (\d+), (\d+)", out)
        return tuple(int(v) for v in match.groups()) if match else None

    def frame(self, window):
        """The window with the frame the window manager put around it: left, top, right, bottom."""
        out = self.run_tool(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], check=False)
        match = re.search(r"= (\d+), (\d+), (\d+), (\d+)", out)
        if not match:
            return None
        left, right, top, bottom = (int(v) for v in match.groups())
        # xwininfo's absolute corner is the window's own, below the title bar.
        out = self.run_tool(["xwininfo", "-id", str(window)])
        x, y, width, height = (int(re.search(r"%s:\s+(-?\d+)" % key, out).group(1))
                               for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
        return x - left, y - top, x + width + right, y + height + bottom

    def settled_frame(self, window):
        """The frame once the window has stopped moving and resizing."""
        previous = [None]

        def settled():
            now = self.frame(window)
            stable = now is not None and now == previous[0]
            previous[0] = now
            return now if stable else None

        return wait_until(settled, "the window to settle", interval=0.5)

    def test_main_windows_fit_at_each_scale(self):
        write_ini(os.path.join(self.program_folder("quillon"), "iniSys.ini"),
                  {"sys": {"URL": "http://127.0.0.1:9", "UdpPrtSvr": str(e2e_desktop.free_port())}})
        write_ini(os.path.join(self.program_folder("kt_update"), "set.ini"),
                  {"SetInfo": {"ServerIp": self.start_update_service(), "SoftId": "*", "Softup": "8"},
                   "Proxy": {"UseProxy": "0"}, "Monitor": {"Process_1": "NoSuchClientRunning"}})
        area_left, area_top, area_width, area_height = self.work_area()
        for folder, program, arguments, title in PROGRAMS:
            for scale in SCALES:
                with self.subTest(program=program, scale=scale):
                    started = self.start(program, [os.path.join(self.root, folder, program)] + arguments,
                                         env={"QT_SCALE_FACTOR": scale}, user=self.program_user)
                    try:
                        left, top, right, bottom = self.settled_frame(self.wait_window(title))
                        self.assertGreaterEqual(left, area_left)
                        self.assertGreaterEqual(top, area_top, "title bar above the screen")
                        self.assertLessEqual(right, area_left + area_width)
                        self.assertLessEqual(bottom, area_top + area_height, "bottom row under the panel")
                    finally:
                        started.stop()
                        self.wait_no_window(title)


if __name__ == "__main__":
    e2e_desktop.main()
