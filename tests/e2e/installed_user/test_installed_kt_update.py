#!/usr/bin/python3
"""KT_Update installed by the package manager and started for an ordinary user who has settings of
their own: the administrator's update server reaches them, the proxy panel saves into the user's
set.ini and the folder above's set.ini (the keys written only), and an update runs from the version
check to the refused installation (a script is no package) with the download and the run log in the
user's folders."""
import os
import sys

from installed import InstalledForAUser

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kt_update_user"))
import test_kt_update_user as updater  # noqa: E402
from e2e_desktop import main, read_ini, wait_until, write_ini  # noqa: E402

# The proxy panel, relative to the window's top-left corner (one-pixel frame, panel at 2,30, its group
# box at 33,29).
SETTINGS_LINK = (1 + 367 + 20, 1 + 9 + 6)
GROUP = (1 + 2 + 33, 1 + 30 + 29)
USE_PROXY = (GROUP[0] + 38 + 6, GROUP[1] + 44 + 8)
PROXY_IP = (GROUP[0] + 108 + 30, GROUP[1] + 82 + 10)
PROXY_PORT = (GROUP[0] + 310 + 20, GROUP[1] + 82 + 10)
PROXY_USER = (GROUP[0] + 108 + 30, GROUP[1] + 123 + 10)
PROXY_PASSWORD = (GROUP[0] + 108 + 30, GROUP[1] + 163 + 10)
SAVE_BUTTON = (1 + 2 + 209 + 51, 1 + 30 + 270 + 15)


NOT_A_PACKAGE = "本机程序由软件包管理器安装，升级文件必须是软件包，未执行安装..."


class InstalledUpdater(InstalledForAUser, updater.UpdaterUser):
    def save_proxy_panel(self, window, use, fields=()):
        self.click(window, *SETTINGS_LINK)
        if use:
            self.click(window, *USE_PROXY)
        for place, text in fields:
            self.click(window, *place)
            self.type_text(window, text)
        self.click(window, *SAVE_BUTTON)

    def test_admin_settings_reach_the_user_the_panel_saves_for_the_user_then_the_update_runs(self):
        # The administrator set the update server in /etc/opt; the shipped address leads nowhere, and
        # the user already has settings of their own.
        self.start_service()
        write_ini(os.path.join(self.folder, "set.ini"), {"SetInfo": {"ServerIp": "http://127.0.0.1:9/update/check"}})
        own = self.written_path("set.ini")
        self.write_as_user(own, {"Proxy": {"UseProxy": "0"}})
        updater_process, window = self.start_updater()
        self.save_proxy_panel(window, True, ((PROXY_IP, "10.0.0.8"), (PROXY_PORT, "3128"),
                                             (PROXY_USER, "clerk"), (PROXY_PASSWORD, "s3cret")))
        above = self.written_path(os.path.join("..", "set.ini"))
        # The folder above's password is the panel's last write.
        wait_until(lambda: os.path.exists(above) and "ProxyPwd" in read_ini(above).get("Proxy", {}),
                   "the folder above's set.ini in the user's folder")
        proxy = read_ini(own)["Proxy"]
        self.assertEqual((proxy["UseProxy"], proxy["ProxyIP"], proxy["ProxyPort"], proxy["ProxyUser"]),
                         ("1", "10.0.0.8", "3128", "clerk"))
        self.assertNotIn("s3cret", proxy["ProxyPwd"], "kept protected")
        # Only the keys written: nothing copied from the installed or the administrator's set.ini.
        self.assertEqual(list(read_ini(own)), ["Proxy"])
        self.assertEqual(read_ini(above)["Proxy"]["ProxyPwd"], "s3cret")

        # Proxy off again (unticking clears the fields), then the update: downloaded into the
        # user's cache, but a script is no package and never runs in a managed installation.
        self.save_proxy_panel(window, True)
        wait_until(lambda: read_ini(own)["Proxy"]["UseProxy"] == "0", "the proxy switched off")
        self.click(window, *updater.START_BUTTON)
        self.wait_logged("执行升级安装失败...")
        self.assertTrue(os.path.exists(self.written_path(os.path.join("tmp_up", "setup.sh"))))
        self.assertFalse(os.path.exists(self.installer_trace), "the installer ran")
        log = self.run_log()
        start = log.index("开始执行升级安装...")
        self.assertEqual(log[start:start + 3], ["开始执行升级安装...", NOT_A_PACKAGE, "执行升级安装失败..."])

    # The successful run of a script installer belongs to a portable folder.
    test_online_update_from_start_to_finish = None

if __name__ == "__main__":
    main()
