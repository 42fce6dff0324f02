"""Quillon's program folder copied from the stage and run on a private desktop, with the places
of its controls as the main window lays them out (relative to the window's top-left corner)."""
import glob
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import e2e_desktop  # noqa: E402
from e2e_desktop import PYTHON, SOURCE_DIR, read_ini, wait_until  # noqa: E402,F401

# Window titles, exactly as the window manager shows them.
MAIN_TITLE = "青禾发票助手"
ERROR_BOX = "青禾发票助手"
INFO_BOX = "提示信息"
SYSTEM_BOX = "系统提示"
PASSWORD_PROMPT = "请输入税控设备口令"
PREVIEW = "打印预览"
BINDINGS = "绑定信息维护"
PROXY = "代理服务器设置"

# Main window: the three buttons of the enterprise panel and the account-card button.
QUERY_BUTTON = (61, 141)
CARD_BUTTON = (165, 141)
REGISTER_BUTTON = (269, 141)
ACCOUNT_CARD_BUTTON = (165, 407)
QR_IMAGE = (104, 174, 122, 122)

# Binding dialog: grid rows start below the 24-pixel heading, 24 pixels each; phone column.
GRID_TOP = 40 + 1 + 24
GRID_ROW = 24
PHONE_COLUMN_X = 8 + 1 + 10 + 133 + 117 + 60
UNBIND_BUTTON = (413, 356)
CLOSE_BUTTON = (501, 356)

# Proxy dialog: its two buttons below the page.
PROXY_SAVE_BUTTON = (424, 267)
PROXY_CLOSE_BUTTON = (516, 267)

# Tray menu items, separators not counted.
MENU_SHOW, MENU_HIDE, MENU_BINDINGS, MENU_PROXY, MENU_HELP, MENU_EXIT = range(6)

# The enterprise of the simulated device (devices/devqry/devqry.ini).
NSRSBH = "91330106MA2CFX8Q4K"
SKPBH = "661822017635"
NSRMC = "杭州青禾信息科技有限公司"

REGISTRATION = os.path.join(SOURCE_DIR, "services", "registration", "registration_service.py")
UDP_PEER = os.path.join(SOURCE_DIR, "services", "udp_peer", "udp_peer.py")


class QuillonTest(e2e_desktop.DesktopTest):
    def setUp(self):
        super().setUp()
        self.folder = self.program_folder("quillon")
        self.udp_port = e2e_desktop.free_port(e2e_desktop.socket.SOCK_DGRAM)
        self.settings = {"sys": {"URL": "http://127.0.0.1:9", "UdpPrtSvr": str(self.udp_port)},
                         "logfile": {"IS": "1"}}

    def path(self, name):
        return os.path.join(self.folder, name)

    def written_path(self, name, per_machine=False):
        """Where Quillon writes what it keeps beside itself (per_machine: a value bound to the PC)."""
        return os.path.join(self.folder, name)

    def file_bytes(self, name):
        with open(self.settings_path(name), "rb") as f:
            return f.read()

    def settings_path(self, name):
        """Where the test deploys a settings file for every user of the program."""
        return self.path(name)

    def write_settings(self):
        e2e_desktop.write_ini(self.settings_path("iniSys.ini"), self.settings)

    def set_device(self, **keys):
        """Changes keys of the [Device] section of the simulated device's profile."""
        profile = self.settings_path("devqry.ini")
        with open(profile, "rb") as f:
            lines = f.read().decode("gbk").splitlines()
        for i, line in enumerate(lines):
            # The package's administrator file has every key commented out.
            key = line.split("=", 1)[0].lstrip(";")
            if key in keys:
                lines[i] = "%s=%s" % (key, keys.pop(key))
        self.assertEqual(keys, {}, "keys missing from the device profile")
        with open(profile, "wb") as f:
            f.write("\r\n".join(lines).encode("gbk") + b"\r\n")

    def start_registration_service(self):
        self.db = os.path.join(self.root, "registrations.sqlite")
        service = self.start("registration", [PYTHON, REGISTRATION, "serve", "--db", self.db,
                                              "--port", "0", "--print-port"])
        port = int(service.wait_line(r"^(\d+)$").group(1))
        self.settings["sys"]["URL"] = "http://127.0.0.1:%d" % port
        return service

    def registrations(self):
        """Rows of the service's database: ("registered", ...) and ("binding", ...)."""
        out = self.run_tool([PYTHON, REGISTRATION, "list", "--db", self.db])
        return [tuple(line.split("\t")) for line in out.splitlines()]

    def start_quillon(self):
        """Starts Quillon as the session would: it comes up as a tray icon only."""
        self.write_settings()
        self.quillon = self.start_program("Quillon", [self.path("Quillon")])
        self.icon = self.wait_tray_icon()
        return self.quillon

    def show_main_window(self):
        """A second start brings the running Quillon's window forward and ends by itself."""
        second = self.start_program("Quillon-again", [self.path("Quillon")])
        self.assertEqual(second.wait_exit(), 0)
        self.window = self.wait_window(MAIN_TITLE)
        return self.window

    def answer_box(self, title):
        """Waits for a message box and presses its OK button (Enter)."""
        box = self.wait_window(title)
        self.key(box, "Return")
        wait_until(lambda: box not in self.windows(title), "the message box to close")
        return box

    def enterprise_qr(self):
        """What the QR image of the main window says, read from a screenshot."""
        x, y, w, h = QR_IMAGE
        shot = self.screenshot(self.window, os.path.join(self.root, "main.png"))
        crop = os.path.join(self.root, "qr.png")
        self.run_tool(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                       "-bordercolor", "white", "-border", "20", crop])
        return self.decode_qr(crop)

    def wait_enterprise_qr(self):
        expected = ["%s^%s^^" % (NSRSBH, SKPBH)]
        return wait_until(lambda: self.enterprise_qr() == expected, "the enterprise QR image")

    def log_text(self):
        """The daily logs, oldest first."""
        text = ""
        for name in sorted(glob.glob(self.written_path(os.path.join("log", "log-*.txt")))):
            with open(name, "rb") as f:
                text += f.read().decode("gbk", errors="replace")
        return text


def main():
    e2e_desktop.main()
