#!/usr/bin/python3
"""KT_Update's program folder copied from the stage and run as the client program starts it:
with its update parameter, in online mode against the update service; the user presses
"开始升级" and closes the finished window, or gives up before. Read back: the window, the run log, the service's
record of the version check and the installer's own trace."""
import glob
import json
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import e2e_desktop  # noqa: E402
from e2e_desktop import PYTHON, SOURCE_DIR, wait_until, write_ini  # noqa: E402

UPDATE_SERVICE = os.path.join(SOURCE_DIR, "services", "update_service", "update_service.py")
# Titles exactly as the window manager shows them.
WINDOW_TITLE = "自动升级程序"
QUESTION_TITLE = "信息提示"
UPDATE_PARAMETER = "KT~2.0~91330106MA2CFX8Q4K~13301060000~661822017635"
# Controls of the borderless window, relative to its top-left corner (one-pixel frame).
START_BUTTON = (1 + 176 + 61, 1 + 275 + 15)
CLOSE_BUTTON = (1 + 435 + 17, 1 + 5 + 10)
# The question box and its "确定" button.
QUESTION_SIZE = (373, 165)
QUESTION_YES = (117 + 29, 127 + 10)


class UpdaterUser(e2e_desktop.DesktopTest):
    def setUp(self):
        super().setUp()
        self.folder = self.program_folder("kt_update")

    def written_path(self, name, per_machine=False):
        """Where KT_Update writes its downloads, run log and settings."""
        return os.path.join(self.folder, name)

    def settings_path(self, name):
        """Where the test deploys a settings file for every user of the program."""
        return os.path.join(self.folder, name)

    def start_service(self, compulsory="N", offered=None, version="3.0"):
        """The update service offering the version: offered is the installer's (name, path), by
        default a script that leaves a trace."""
        files = os.path.join(self.root, "files")
        os.makedirs(files)
        # Where the installer, run as the program's user, may write.
        self.installer_trace = os.path.join(self.env["HOME"], "installer-runs.txt")
        if offered:
            name = offered[0]
            shutil.copyfile(offered[1], os.path.join(files, name))
        else:
            name = "setup.sh"
            with open(os.path.join(files, name), "w") as f:
                f.write("#!/bin/sh\necho \"$0\" >> '%s'\nexit 0\n" % self.installer_trace)
        catalogue = os.path.join(self.root, "catalogue.json")
        with open(catalogue, "w", encoding="utf-8") as f:
            json.dump({"versions": [{"RJDM": "*", "ZXBB": version, "MS": "新的开票模板|更快的查询",
                                     "DZ": "{base}/files/" + name, "file": name, "QZZT": compulsory}]}, f)
        self.requests = os.path.join(self.root, "requests.jsonl")
        # The service signs what it serves and hands KT_Update the matching update_keys.pub.
        service = self.start("update-service", [PYTHON, UPDATE_SERVICE, "--catalogue", catalogue, "--files", files,
                                                "--requests", self.requests,
                                                "--keys-out", os.path.join(self.folder, "update_keys.pub")])
        port = service.wait_line(r"^PORT (\d+)$").group(1)
        write_ini(self.settings_path("set.ini"), {
            "SetInfo": {"ServerIp": "http://127.0.0.1:%s/update/check" % port, "SoftId": "*", "Softup": "8"},
            "Proxy": {"UseProxy": "0"},
            "Monitor": {"Process_1": "NoSuchClientRunning"},
        })

    def run_log(self):
        """The messages of today's run log file, time stamps and ">>>" removed."""
        messages = []
        for name in sorted(glob.glob(os.path.join(self.written_path("log"), "*.log"))):
            with open(name, "rb") as f:
                for line in f.read().decode("gbk").split("\r\n"):
                    m = re.match(r"^\d\d:\d\d:\d\d >>>(.*)$", line)
                    if m:
                        messages.append(m.group(1))
        return messages

    def wait_logged(self, message, timeout=60):
        wait_until(lambda: message in self.run_log(), "%r in the run log" % message, timeout)

    def start_updater(self):
        updater = self.start_program("KT_Update", [os.path.join(self.folder, "KT_Update"), UPDATE_PARAMETER])
        window = self.wait_window(WINDOW_TITLE)
        self.wait_logged("发现新版本请您及时升级...")
        self.wait_logged("开始检测升级...")  # the monitor found no related program: the button is usable
        return updater, window

    def question_box(self, timeout=e2e_desktop.DEFAULT_TIMEOUT):
        """The updater's only dialog, borderless, named by the title it shows."""
        box = self.wait_window(QUESTION_TITLE, timeout)
        self.assertEqual(self.window_geometry(box)[2:], QUESTION_SIZE)
        return box

    def ask_window_manager_close(self, window):
        """What Alt+F4 or the task bar's "Close" sends: WM_DELETE_WINDOW in a WM_PROTOCOLS message.
        Returns the question box it brings up."""
        # Under a heavily loaded machine a close can arrive while Qt still drops it; a user presses
        # again, and so does the test, a few times at most.
        for attempt in range(3):
            self.close_window(window)
            try:
                return self.question_box(timeout=7)
            except AssertionError:
                if attempt == 2:
                    raise

    def test_online_update_from_start_to_finish(self):
        self.start_service()
        updater, window = self.start_updater()
        with open(self.requests, encoding="utf-8") as f:
            form = json.loads(f.readline())["form"]
        self.assertEqual((form["KHD_BB"], form["KHSH"], form["SWJG"], form["SKPBH"]),
                         ("2.0", "91330106MA2CFX8Q4K", "13301060000", "661822017635"))

        self.click(window, *START_BUTTON)
        self.wait_logged("执行升级安装成功...")
        # What runs is the checked private copy beside the download, never the download itself.
        downloads = self.written_path("tmp_up")
        with open(self.installer_trace) as f:
            runs = f.read().split()
        self.assertEqual(len(runs), 1, runs)
        self.assertRegex(runs[0], "^" + re.escape(downloads) + r"/verified-[^/]+/setup\.sh$")
        log = self.run_log()
        order = ["启动自动升级...", "发现新版本请您及时升级...", "开始升级准备...", "开始下载...", "下载结束...",
                 "下载校验成功...", "开始执行升级安装...", "执行升级安装成功..."]
        positions = [log.index(message) for message in order]
        self.assertEqual(positions, sorted(positions), "run log out of order:\n" + "\n".join(log))

        # Finished ("升级完成"): the window's close button ends the program without a question.
        self.click(window, *CLOSE_BUTTON)
        self.assertEqual(updater.wait_exit(), 0)
        self.assertEqual(self.run_log()[-2:], ["执行升级安装成功...", "关闭自动升级..."])

    def test_closing_before_the_update_asks_and_gives_up(self):
        self.start_service()
        updater, window = self.start_updater()
        self.click(window, *CLOSE_BUTTON)
        box = self.question_box()
        self.click(box, *QUESTION_YES)
        self.assertEqual(updater.wait_exit(), 0)
        self.assertEqual(self.run_log()[-2:], ["用户升级中止退出...", "关闭自动升级..."])
        self.assertFalse(os.path.exists(self.installer_trace), "nothing was installed")

    def test_a_dark_desktop_draws_the_same_window_and_question(self):
        """The updater fixes its text colours with its backgrounds: under a dark desktop palette its
        window and its question box look exactly as under the default one."""
        self.start_service()
        shots = {}
        for run, env in enumerate(({}, self.dark_desktop())):
            self.xdotool("mousemove", 1, 1)  # no control is hovered
            updater = self.start("KT_Update", [os.path.join(self.folder, "KT_Update"), UPDATE_PARAMETER],
                                 env=env, user=self.program_user)
            window = self.wait_window(WINDOW_TITLE)
            wait_until(lambda: self.run_log().count("开始检测升级...") == run + 1, "the check of run %d" % run, 60)
            shots.setdefault("window", []).append(self.screenshot(window, os.path.join(self.root, "w%d.png" % run)))
            self.click(window, *CLOSE_BUTTON)
            box = self.question_box()
            self.xdotool("mousemove", 1, 1)
            shots.setdefault("question", []).append(self.screenshot(box, os.path.join(self.root, "q%d.png" % run)))
            self.click(box, *QUESTION_YES)
            self.assertEqual(updater.wait_exit(), 0)
            self.wait_no_window(WINDOW_TITLE)
        for name, (light, dark) in shots.items():
            self.assertEqual(self.differing_pixels(light, dark), 0, "the %s differs on a dark desktop" % name)

    def focus_chain(self, window, presses=14):
        """The names that Tab brings the focus to, as a screen reader announces them."""
        names = []
        for _ in range(presses):
            self.key(window, "Tab")
            focused = self.wait_accessible(WINDOW_TITLE, lambda o: any(x["focused"] for x in o), "a focused control")
            names += [x["name"] for x in focused if x["focused"]]
        return names

    def test_a_screen_reader_reaches_every_control_and_nothing_hidden(self):
        """Over the accessibility bus: the window is a frame, every control that takes the focus has
        a name, "系统设置" is a link the reader can press, values are labelled by their captions;
        with the settings panel open Tab stays in the panel and the title row, never on the covered
        "开始升级"; the question to give up opens on "取消", so a stray Enter keeps the update."""
        self.start_accessibility_bus()
        self.start_service()
        updater, window = self.start_updater()
        objects = self.wait_accessible(WINDOW_TITLE, lambda o: any(x["name"] == "开始升级" and x["enabled"] for x in o),
                                       "开始升级 on the accessibility bus")
        roles = {x["name"]: x["role"] for x in objects}
        self.assertEqual(roles.get(WINDOW_TITLE), "frame")
        self.assertEqual(roles.get("系统设置"), "link")
        self.assertEqual(roles.get("关闭"), "push button")
        unnamed = [x for x in objects if x["focusable"] and not x["name"].strip()]
        self.assertEqual(unnamed, [], "focusable controls without a name")
        self.assertIn(["最新版本："], [x["labelled_by"] for x in objects])

        self.assertIn("开始升级", self.focus_chain(window))
        self.press_accessible(WINDOW_TITLE, "系统设置")
        self.wait_accessible(WINDOW_TITLE, lambda o: any(x["name"] == "保存设置" for x in o), "the settings panel")
        panel = {"使用代理服务器", "服务器地址：", "服务器端口", "服务器用户：", "服务器密码：", "保存设置", "返回升级"}
        reached = self.focus_chain(window)
        self.assertNotIn("开始升级", reached)
        self.assertTrue(set(reached) <= panel | {"系统设置", "关闭"}, reached)
        self.assertIn("返回升级", reached)

        self.press_accessible(WINDOW_TITLE, "关闭")
        box = self.question_box()
        self.wait_accessible(WINDOW_TITLE, lambda o: [x["name"] for x in o if x["focused"]] == ["取消"],
                             "the question with 取消 focused")
        self.key(box, "Return")
        self.wait_no_window(QUESTION_TITLE)
        self.assertTrue(updater.running(), "a stray Enter gave the update up")

    def test_a_window_manager_close_asks_like_the_close_button(self):
        self.start_service()
        updater, window = self.start_updater()
        box = self.ask_window_manager_close(window)
        self.click(box, *QUESTION_YES)
        self.assertEqual(updater.wait_exit(), 0)
        self.assertEqual(self.run_log()[-2:], ["用户升级中止退出...", "关闭自动升级..."])

    def test_a_window_manager_close_of_a_compulsory_update_keeps_the_window(self):
        self.start_service(compulsory="Y")
        updater, window = self.start_updater()
        box = self.ask_window_manager_close(window)
        self.click(box, *QUESTION_YES)
        wait_until(lambda: box not in self.visible_windows(), "the question box to close")
        self.assertIn(window, self.windows(WINDOW_TITLE))
        self.assertTrue(updater.running())
        self.assertNotIn("关闭自动升级...", self.run_log())


if __name__ == "__main__":
    e2e_desktop.main()
