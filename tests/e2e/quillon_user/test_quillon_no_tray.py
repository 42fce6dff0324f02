#!/usr/bin/python3
"""Quillon on a desktop without a tray (stock GNOME without its tray extension): a window manager,
no tray host. Its window is there from the start, closing or minimising it leaves it on the task
bar, a later start brings it back, and "退出" is reachable from the window by keyboard."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quillon_desktop  # noqa: E402
from quillon_desktop import MAIN_TITLE, MENU_EXIT, wait_until  # noqa: E402


class QuillonWithoutTray(quillon_desktop.QuillonTest):
    tray_host = False
    window_manager = True

    def wait_state(self, window, state):
        wait_until(lambda: self.window_state(window) == state, "the window to be %s" % state)

    def stays_minimised(self, window):
        """Minimised, and still so once Quillon has handled the change (a hide would follow at once)."""
        self.wait_state(window, "Iconic")
        time.sleep(1)
        self.assertEqual(self.window_state(window), "Iconic", "the window left the task bar")
        self.assertTrue(self.quillon.running())

    def test_window_stays_reachable_and_exit_is_inside_it(self):
        self.write_settings()
        self.quillon = self.start_program("Quillon", [self.path("Quillon")])
        window = self.wait_window(MAIN_TITLE)  # shown at start
        self.assertEqual(self.window_state(window), "Normal")

        # The close box minimises to the task bar; a later start brings the window back.
        self.close_window(window)
        self.stays_minimised(window)
        self.assertEqual(self.show_main_window(), window)
        self.wait_state(window, "Normal")

        # So does the minimise box.
        self.xdotool("windowminimize", window)
        self.stays_minimised(window)
        self.show_main_window()
        self.wait_state(window, "Normal")

        # The tray menu is in the window: the menu key opens it, "退出" ends Quillon.
        before = self.visible_windows()
        self.key(window, "Menu")
        wait_until(lambda: self.visible_windows() - before, "the window's menu")
        self.xdotool("key", *(["Down"] * (MENU_EXIT + 1) + ["Return"]))
        self.assertEqual(self.quillon.wait_exit(), 0)


if __name__ == "__main__":
    quillon_desktop.main()
