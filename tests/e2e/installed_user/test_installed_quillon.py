#!/usr/bin/python3
"""Quillon installed by the package manager and used by an ordinary user: the enterprise query, the
registration and its verification code, the typed device password, the printed enterprise card
and the daily log, everything written kept in the user's folders, each key in its own layer."""
import os
import sys

from installed import InstalledForAUser

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "quillon_user"))
import quillon_desktop  # noqa: E402
import test_quillon_cards as cards  # noqa: E402
import test_quillon_enterprise as enterprise  # noqa: E402


class InstalledEnterpriseRoad(InstalledForAUser, enterprise.EnterpriseRoad):
    def test_daily_log_and_settings_in_the_users_folder(self):
        # Shipped beside the program by the installer: logging on, the service's address.
        self.start_quillon()
        self.show_main_window()
        self.click(self.window, *quillon_desktop.QUERY_BUTTON)
        self.wait_enterprise_qr()
        quillon_desktop.wait_until(self.log_text, "the daily log in the user's folder")
        # The user's file holds the keys the log wrote and nothing copied from the installed file.
        settings = quillon_desktop.read_ini(self.written_path("iniSys.ini"))
        self.assertEqual(list(settings), ["logfile"])
        self.assertEqual(sorted(settings["logfile"]), ["date", "xh"])

    def test_settings_of_the_earlier_layout_are_moved_once(self):
        # Where the version before kept a whole copy of iniSys.ini for the user.
        earlier = os.path.join(self.env["XDG_DATA_HOME"], "qinghe", "quillon")
        self.write_as_user(os.path.join(earlier, "iniSys.ini"), {
            "sys": {"URL": "http://old.example", "PSW": "80801234"},
            "Proxy": {"UseProxy": "1", "ProxyIP": "10.1.2.3", "ProxyPort": "3128"}})
        self.start_quillon()
        quillon_desktop.wait_until(lambda: os.path.exists(earlier + ".moved"), "the earlier folder renamed")
        quillon_desktop.wait_until(lambda: "迁入" in self.log_text(), "the move in the daily log")
        self.assertFalse(os.path.exists(earlier))
        own = quillon_desktop.read_ini(self.written_path("iniSys.ini"))
        self.assertEqual(own["Proxy"], {"UseProxy": "1", "ProxyIP": "10.1.2.3", "ProxyPort": "3128"})
        # The copied service address would hide the administrator's; the password is the PC's.
        self.assertNotIn("sys", own)
        machine = quillon_desktop.read_ini(self.written_path("iniSys.ini", per_machine=True))
        self.assertEqual(machine["sys"]["PSW"], "80801234")
        for path in (self.written_path("iniSys.ini"), self.written_path("iniSys.ini", per_machine=True)):
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600, path)


class InstalledPrintedCards(InstalledForAUser, cards.PrintedCards):
    pass


if __name__ == "__main__":
    quillon_desktop.main()
