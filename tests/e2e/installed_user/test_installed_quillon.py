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


class InstalledPrintedCards(InstalledForAUser, cards.PrintedCards):
    pass


if __name__ == "__main__":
    quillon_desktop.main()
