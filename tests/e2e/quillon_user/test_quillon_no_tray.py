#!/usr/bin/python3
"""Quillon on a desktop without a tray (stock GNOME without its tray extension): a window manager,
no tray host. Its window is there from the start, closing or minimising it leaves it on the task
bar, a later start brings it back, and "退出" is reachable from the window by keyboard. A tray that
the desktop starts or ends later, an X11 one or a StatusNotifier host, is followed."""
import os
import sys
import time

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quillon_desktop  # noqa: E402
from quillon_desktop import MAIN_TITLE, MENU_EXIT, wait_until  # noqa: E402

SNI_ITEM = "org.kde.StatusNotifierItem"


class QuillonWithoutTray(quillon_desktop.QuillonTest):
    tray_host = False
    window_manager = True

    def wait_state(self, window, state):
        wait_until(lambda: self.window_state(window) == state, "the window to be %s" % state)

    def close_until(self, condition, what):
        """Closes the window as Alt+F4 does until the condition holds: on a loaded machine a close
        that comes while Qt still sets the window up is lost, and a user presses again."""
        for attempt in range(3):
            for window in self.windows(MAIN_TITLE):
                self.close_window(window)
            try:
                return wait_until(condition, what, timeout=7)
            except AssertionError:
                if attempt == 2:
                    raise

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
        self.close_until(lambda: self.window_state(window) == "Iconic", "the window to be minimised")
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

    def listen_for_startups(self):
        ear = self.start("startup-listener", [quillon_desktop.PYTHON,
                                              os.path.join(os.path.dirname(__file__), "..", "startup_listener.py")])
        ear.wait_line(r"^listening$")
        return ear

    def start_tray(self):
        self.tray = self.start("tray", [quillon_desktop.PYTHON, os.path.join(os.path.dirname(__file__), "..",
                                                                            "tray_host.py")])
        self.tray.wait_line(r"^tray \d+")

    def test_a_start_into_the_tray_ends_the_launchers_feedback(self):
        """With a tray Quillon starts as an icon alone: no window shows whose mapping would end the
        launcher's busy cursor, so Quillon ends it itself."""
        self.start_tray()
        ear = self.listen_for_startups()
        self.write_settings()
        self.quillon = self.start("Quillon", [self.path("Quillon")], env={"DESKTOP_STARTUP_ID": "menu-3_TIME30"},
                                  user=self.program_user)
        ear.wait_line(r'^remove: ID="menu-3_TIME30"$')
        self.wait_tray_icon()
        self.assertEqual(self.windows(MAIN_TITLE), [])

    def test_launchers_see_every_start_end(self):
        """Launch feedback on X11: the launcher's busy cursor ends for the first start and for a
        later one that the running instance answers, through each start's own startup id."""
        ear = self.listen_for_startups()
        self.write_settings()
        self.quillon = self.start("Quillon", [self.path("Quillon")], env={"DESKTOP_STARTUP_ID": "menu-1_TIME10"},
                                  user=self.program_user)
        ear.wait_line(r'^remove: ID="?menu-1_TIME10"?$')
        window = self.wait_window(MAIN_TITLE)
        self.xdotool("windowminimize", window)
        self.wait_state(window, "Iconic")
        later = self.start("Quillon-later", [self.path("Quillon")], env={"DESKTOP_STARTUP_ID": "menu-2_TIME20"},
                           user=self.program_user)
        ear.wait_line(r'^remove: ID="menu-2_TIME20"$')
        self.assertEqual(later.wait_exit(), 0)
        self.wait_state(window, "Normal")

    def test_a_tray_that_comes_and_goes_is_followed(self):
        self.write_settings()
        self.quillon = self.start_program("Quillon", [self.path("Quillon")])
        self.wait_window(MAIN_TITLE)
        # The desktop's tray starts later (its panel came up): Quillon's icon goes into it, and the
        # close box hides the window into the tray again.
        self.start_tray()
        self.wait_tray_icon()
        self.close_until(lambda: not self.windows(MAIN_TITLE), "the window to hide into the tray")
        # The tray ends: nothing would stand for Quillon, so its window comes back.
        self.tray.stop()
        self.assertEqual(self.window_state(self.wait_window(MAIN_TITLE)), "Normal")
        self.assertTrue(self.quillon.running())

    def test_a_status_notifier_host_that_comes_and_goes_is_followed(self):
        """The tray of GNOME's AppIndicator extension, KDE and XFCE: a StatusNotifier host on the
        session bus. Quillon's icon registers with it and the window stays hidden; when the panel
        ends the window comes back, and when it returns the icon registers again."""
        bus = self.start("session-bus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                         "--print-address=1"])
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.wait_line(r"^(unix:\S+)").group(1)
        host_script = os.path.join(os.path.dirname(__file__), "..", "status_notifier_host.py")
        host = self.start("status-notifier-host", [quillon_desktop.PYTHON, host_script])
        host.wait_line(r"^watcher$")
        self.write_settings()
        self.quillon = self.start_program("Quillon", [self.path("Quillon")])
        item = host.wait_line(r"^item (\S+) (/\S+)$")
        time.sleep(1)
        self.assertEqual(self.windows(MAIN_TITLE), [], "a window while the tray shows the icon")

        # The panel lists the item under its title; one click on the icon is one Activate, which
        # opens the window.
        bus = dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])
        icon = bus.get_object(item.group(1), item.group(2))
        self.assertEqual(icon.Get(SNI_ITEM, "Title", dbus_interface=dbus.PROPERTIES_IFACE), MAIN_TITLE)
        icon.Activate(0, 0, dbus_interface=SNI_ITEM)
        self.assertEqual(self.window_state(self.wait_window(MAIN_TITLE)), "Normal")
        self.close_until(lambda: not self.windows(MAIN_TITLE), "the window to hide into the tray")
        bus.close()

        host.stop()
        self.assertEqual(self.window_state(self.wait_window(MAIN_TITLE)), "Normal")

        host = self.start("status-notifier-host", [quillon_desktop.PYTHON, host_script])
        host.wait_line(r"^item \S+ /\S+$")
        self.close_until(lambda: not self.windows(MAIN_TITLE), "the window to hide into the tray")
        self.assertTrue(self.quillon.running())


if __name__ == "__main__":
    quillon_desktop.main()
