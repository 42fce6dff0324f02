"""A private desktop for end-to-end tests of the installed programs.

Each test gets its own temporary folder, X display (Xvfb with a system tray, or with a window
manager and no tray), home and runtime folders, and starts the stand-ins and programs through Desktop.start(), which stops every one
of them again when the test ends, whatever the outcome. Windows are driven with xdotool the
way a user would: found by title, clicked at their controls, typed into.
"""
import ctypes
import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = os.environ.get("SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
STAGE_DIR = os.environ.get("STAGE_DIR", "")
# The Debian interpreter: the stand-ins and the tray need its packages (sqlite3, Xlib).
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
# Instrumented builds start and draw several times slower; their runs stretch every default wait.
DEFAULT_TIMEOUT = 20.0 * float(os.environ.get("E2E_TIMEOUT_SCALE", "1"))


PR_SET_PDEATHSIG = 1


def _end_with_the_test():
    """Runs in each started child: it is killed when the test process dies, even by SIGKILL
    (a ctest time-out), although it lives in a session of its own."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def wait_until(condition, what, timeout=DEFAULT_TIMEOUT, interval=0.1):
    """Polls condition until it gives a true value, which is returned; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_ini(path, sections):
    """An INI file as the Windows tools write it: GBK text, CR LF lines."""
    lines = []
    for section, keys in sections.items():
        lines.append("[%s]" % section)
        lines.extend("%s=%s" % (k, v) for k, v in keys.items())
        lines.append("")
    with open(path, "wb") as f:
        f.write("\r\n".join(lines).encode("gbk"))


def read_ini(path):
    sections, current = {}, None
    with open(path, "rb") as f:
        for line in f.read().decode("gbk").splitlines():
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                current = sections.setdefault(line[1:-1], {})
            elif "=" in line and current is not None:
                key, value = line.split("=", 1)
                current.setdefault(key.strip(), value.strip())
    return sections


class Process:
    """A started program whose output goes to a file that the test can read at any time."""

    def __init__(self, name, popen, output_path):
        self.name = name
        self.popen = popen
        self.output_path = output_path

    def output(self):
        with open(self.output_path, "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    def lines(self):
        return self.output().splitlines()

    def wait_line(self, pattern, timeout=DEFAULT_TIMEOUT):
        """The first match of the regular expression in an output line."""
        regex = re.compile(pattern)

        def found():
            for line in self.lines():
                m = regex.search(line)
                if m:
                    return m
            if self.popen.poll() is not None:
                raise AssertionError("%s ended (%s) before printing %r:\n%s"
                                     % (self.name, self.popen.returncode, pattern, self.output()))
            return None

        return wait_until(found, "%s to print %r" % (self.name, pattern), timeout)

    def running(self):
        return self.popen.poll() is None

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: not self.running(), "%s to end" % self.name, timeout)
        return self.popen.returncode

    def stop(self):
        if self.popen.poll() is None:
            for sig, grace in ((signal.SIGTERM, 3), (signal.SIGKILL, 3)):
                try:
                    os.killpg(self.popen.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    self.popen.wait(grace)
                    break
                except subprocess.TimeoutExpired:
                    pass
        else:
            # Children that outlived their parent in the same group go too.
            try:
                os.killpg(self.popen.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass


class DesktopTest(unittest.TestCase):
    """Base of the end-to-end tests: a fresh desktop per test, torn down after it."""

    # The account the programs under test run as (None: this test's own).
    program_user = None
    # The desktop: a system tray (XEmbed) and no window manager, as most tests use; or a window
    # manager that minimises and restores windows, with or without a tray.
    tray_host = True
    window_manager = False
    # The X screen's size in physical pixels.
    screen_size = "1280x1024"

    def setUp(self):
        if not STAGE_DIR or not os.path.isdir(STAGE_DIR):
            self.fail("STAGE_DIR does not name the stage folder: %r" % STAGE_DIR)
        self.root = tempfile.mkdtemp(prefix="e2e-")
        self.addCleanup(self._remove_root)
        self.processes = []
        self.addCleanup(self._stop_all)
        self.env = self._private_environment()
        self.display = self._start_xvfb()
        self.env["DISPLAY"] = self.display
        if self.window_manager:
            self._start_window_manager()
        if self.tray_host:
            self.tray = self.start("tray", [PYTHON, os.path.join(os.path.dirname(__file__), "tray_host.py")])
            self.tray.wait_line(r"^tray \d+")

    def _start_window_manager(self):
        """Openbox, with its stock settings; ready once it names itself on the root window."""
        wm = self.start("openbox", ["openbox", "--sm-disable"])

        def ready():
            if not wm.running():
                raise AssertionError("openbox ended:\n" + wm.output())
            out = self.run_tool(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
            return "window id" in out

        wait_until(ready, "the window manager")

    # --- processes -------------------------------------------------------------------------

    def start(self, name, argv, cwd=None, env=None, user=None):
        out = os.path.join(self.root, "out", "%s-%d.txt" % (name, len(self.processes)))
        os.makedirs(os.path.dirname(out), exist_ok=True)
        account = {} if user is None else {"user": user, "group": pwd.getpwnam(user).pw_gid, "extra_groups": []}
        with open(out, "wb") as f:
            popen = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.STDOUT,
                                     cwd=cwd or self.root, env=dict(self.env, **(env or {})),
                                     start_new_session=True, preexec_fn=_end_with_the_test, **account)
        process = Process(name, popen, out)
        self.processes.append(process)
        return process

    def program_folder(self, name):
        """The program folder under test: a copy of the stage's."""
        return copy_program_folder(name, os.path.join(self.root, name))

    def start_program(self, name, argv):
        """Starts a program under test, as program_user."""
        return self.start(name, argv, user=self.program_user)

    def run_tool(self, argv, check=True, env=None, user=None):
        account = {} if user is None else {"user": user, "group": pwd.getpwnam(user).pw_gid, "extra_groups": []}
        return subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=60, check=check,
                              env=dict(self.env, **(env or {})), **account).stdout.decode("utf-8", errors="replace")

    def _stop_all(self):
        failures = []
        for process in reversed(self.processes):
            try:
                process.stop()
            except Exception as error:  # keep stopping the others
                failures.append("%s: %s" % (process.name, error))
        if failures:
            raise AssertionError("could not stop " + ", ".join(failures))

    def _remove_root(self):
        if os.environ.get("E2E_KEEP"):
            print("kept", self.root, file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def _private_environment(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "DBUS_", "QT_", "WAYLAND", "SESSION_MANAGER"))
               and k not in ("DISPLAY", "XAUTHORITY")}
        for name in ("home", "config", "cache", "data", "state", "runtime"):
            os.makedirs(os.path.join(self.root, name), mode=0o700)
        env.update(HOME=os.path.join(self.root, "home"),
                   XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                   XDG_CACHE_HOME=os.path.join(self.root, "cache"),
                   XDG_DATA_HOME=os.path.join(self.root, "data"),
                   XDG_STATE_HOME=os.path.join(self.root, "state"),
                   XDG_RUNTIME_DIR=os.path.join(self.root, "runtime"),
                   QT_QPA_PLATFORM="xcb", LANG="C.UTF-8")
        return env

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        out = os.path.join(self.root, "out", "xvfb.txt")
        os.makedirs(os.path.dirname(out), exist_ok=True)
        with open(out, "wb") as f:
            popen = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen_size + "x24",
                                      "-nolisten", "tcp", "-noreset"],
                                     stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.STDOUT,
                                     pass_fds=(write_end,), start_new_session=True, env=self.env,
                                     preexec_fn=_end_with_the_test)
        os.close(write_end)
        self.processes.append(Process("Xvfb", popen, out))
        number = b""
        with os.fdopen(read_end, "rb") as r:
            number = r.readline().strip()
        if not number:
            self.fail("Xvfb did not start:\n" + open(out, errors="replace").read())
        return ":" + number.decode()

    # --- windows ---------------------------------------------------------------------------

    def xdotool(self, *args, check=True):
        return self.run_tool(["xdotool"] + [str(a) for a in args], check=check)

    def window_title(self, window):
        """The title as the window manager shows it (_NET_WM_NAME), or None."""
        out = self.run_tool(["xprop", "-id", window, "-notype", "_NET_WM_NAME"], check=False).strip()
        match = re.match(r'_NET_WM_NAME = "(.*)"$', out)
        return match.group(1) if match else None

    def titles_starting(self, text):
        """Visible windows whose title starts with the text, with their titles."""
        out = self.xdotool("search", "--onlyvisible", "--name", "^" + re.escape(text), check=False)
        return [(int(w), self.window_title(w)) for w in out.split()]

    def windows(self, title):
        """Visible windows whose title is exactly the given text: nothing added behind it."""
        return [w for w, shown in self.titles_starting(title) if shown == title]

    def wait_window(self, title, timeout=DEFAULT_TIMEOUT):
        try:
            return wait_until(lambda: self.windows(title), "a window titled exactly %r" % title, timeout)[-1]
        except AssertionError as error:
            seen = [shown for _, shown in self.titles_starting(title)]
            raise AssertionError("%s; titles seen: %r" % (error, seen)) from None

    def wait_no_window(self, title, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: not self.windows(title), "no window titled %r" % title, timeout)

    def window_state(self, window):
        """The ICCCM state the window manager gave the window: "Normal", "Iconic" (minimised, still
        on the task bar), or "Withdrawn" (hidden: nothing on screen stands for it)."""
        out = self.run_tool(["xprop", "-id", str(window), "WM_STATE"], check=False)
        match = re.search(r"window state: (\w+)", out)
        return match.group(1) if match else "Withdrawn"

    def close_window(self, window):
        """What Alt+F4 or the task bar's "Close" sends: WM_DELETE_WINDOW in a WM_PROTOCOLS message."""
        from Xlib import X, display
        from Xlib.protocol import event
        x = display.Display(self.env["DISPLAY"])
        try:
            target = x.create_resource_object("window", window)
            protocols = x.intern_atom("WM_PROTOCOLS")
            message = event.ClientMessage(window=target, client_type=protocols,
                                          data=(32, [x.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
            target.send_event(message, event_mask=X.NoEventMask)
            x.flush()
        finally:
            x.close()

    def window_geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def click(self, window, x, y, button=1):
        """Clicks at a point given relative to the window's top-left corner."""
        # No --sync: it waits for a motion that never comes when the pointer is already there.
        self.xdotool("mousemove", "--window", window, x, y, "click", button)

    def click_screen(self, x, y, button=1):
        self.xdotool("mousemove", x, y, "click", button)

    def focus(self, window):
        self.xdotool("windowfocus", "--sync", window)

    def key(self, window, *keys):
        self.focus(window)
        self.xdotool("key", "--clearmodifiers", *keys)

    def type_text(self, window, text):
        self.focus(window)
        self.xdotool("type", "--delay", 20, text)

    def screenshot(self, window, path):
        self.run_tool(["import", "-window", str(window), path])
        return path

    def dark_desktop(self):
        """Environment of a program on a dark desktop: Qt's own KDE desktop theme with the colours of
        KDE's Breeze Dark (light text on dark faces), read from a kdeglobals file of its own."""
        config = os.path.join(self.root, "dark-config")
        os.makedirs(config, exist_ok=True)
        shutil.copy(os.path.join(os.path.dirname(__file__), "dark_desktop", "kdeglobals"), config)
        return {"XDG_CONFIG_HOME": config, "QT_QPA_PLATFORMTHEME": "kde", "KDE_SESSION_VERSION": "5"}

    def differing_pixels(self, first, second):
        """How many pixels of two screenshots differ (all of them when their sizes differ)."""
        result = subprocess.run(["compare", "-metric", "AE", first, second, "null:"], capture_output=True)
        try:
            return int(float(result.stderr.split()[0]))
        except (ValueError, IndexError):
            raise AssertionError("cannot compare %s and %s: %s" % (first, second, result.stderr)) from None

    def text_spans(self, window, top, bottom, darkness=80, gap=10):
        """Horizontal spans (left, right) of dark text in a band of rows of the window, left to
        right: each caption of a tool bar or each filled cell of a grid row is one span."""
        shot = self.screenshot(window, os.path.join(self.root, "band-%d.png" % window))
        _, _, width, _ = self.window_geometry(window)
        pgm = subprocess.run(["convert", shot, "-crop", "%dx%d+0+%d" % (width, bottom - top, top),
                              "+repage", "-colorspace", "gray", "-depth", "8", "pgm:-"],
                             capture_output=True, check=True).stdout
        header = pgm.split(b"\n", 3)
        cols, rows = (int(v) for v in header[1].split())
        pixels = header[3]
        dark = [any(pixels[r * cols + c] < darkness for r in range(rows)) for c in range(cols)]
        spans, start, last = [], None, None
        for c, is_dark in enumerate(dark):
            if not is_dark:
                continue
            if start is None or c - last > gap:
                if start is not None:
                    spans.append((start, last))
                start = c
            last = c
        if start is not None:
            spans.append((start, last))
        return spans

    def decode_qr(self, picture, scale=400):
        """Texts of the QR symbols in a picture, enlarged first so that small symbols read well."""
        big = picture + ".big.png"
        self.run_tool(["convert", picture, "-filter", "point", "-resize", "%d%%" % scale, big])
        out = self.run_tool(["zbarimg", "--quiet", "--raw", "-Sbinary", big], check=False)
        return out.splitlines()

    # --- the tray ----------------------------------------------------------------------------

    def tray_icons(self):
        icons = {}
        for line in self.tray.lines():
            parts = line.split()
            if parts[0] == "docked":
                icons[int(parts[1])] = tuple(int(p) for p in parts[2:5])
            elif parts[0] == "undocked":
                icons.pop(int(parts[1]), None)
        return icons

    def wait_tray_icon(self, timeout=DEFAULT_TIMEOUT):
        icons = wait_until(self.tray_icons, "an icon in the tray", timeout)
        return list(icons.items())[-1]

    def tray_menu(self, icon, item_index):
        """Right-clicks the tray icon and picks the menu's item with this index (separators skipped)."""
        _, (x, y, size) = icon
        before = self.visible_windows()

        def menu_open():
            # A click that comes while the freshly docked icon is still being set up gets lost: repeat it.
            self.click_screen(x + size // 2, y + size // 2, button=3)
            try:
                return wait_until(lambda: self.visible_windows() - before, "the tray menu", timeout=3)
            except AssertionError:
                return None

        wait_until(menu_open, "the tray menu", interval=0)
        # The open menu holds the keyboard.
        self.xdotool("key", *(["Down"] * (item_index + 1) + ["Return"]))

    def visible_windows(self):
        return {int(w) for w in self.xdotool("search", "--onlyvisible", "--classname", ".", check=False).split()}

    # --- the accessibility bus ---------------------------------------------------------------

    def start_accessibility_bus(self):
        """A private session bus with the accessibility bus that screen readers use; programs
        started afterwards expose their controls on it. Both buses, and the screen reader, belong
        to the account the programs run as: a session bus admits its owner only."""
        user = self.program_user
        bus = self.start("session-bus", ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                         user=user)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.wait_line(r"^(unix:\S+)").group(1)
        self.start("a11y-bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], user=user)
        ask = ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
               "org.a11y.Bus.GetAddress"]
        wait_until(lambda: "unix:" in self.run_tool(ask, check=False, user=user), "the accessibility bus")
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        # The screen reader, where that account can read it.
        self.screen_reader = shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "accessibility_tree.py"),
                                         self.root)

    def accessible_objects(self, application):
        """What a screen reader finds of the application on screen: dicts of role, name, states."""
        try:
            out = self.run_tool([PYTHON, self.screen_reader, application], user=self.program_user)
        except subprocess.CalledProcessError:
            return None
        return [json.loads(line) for line in out.splitlines()]

    def wait_accessible(self, application, condition, what):
        """The application's objects once the condition holds for them."""
        return wait_until(lambda: (lambda objects: objects if objects and condition(objects) else None)(
            self.accessible_objects(application)), what)

    def press_accessible(self, application, name):
        """A screen reader's "activate" on the named object."""
        self.run_tool([PYTHON, self.screen_reader, application, "press", name], user=self.program_user)


def stage_folder(name):
    return os.path.join(STAGE_DIR, name)


def copy_program_folder(name, target):
    shutil.copytree(stage_folder(name), target, symlinks=True)
    return target


def main():
    unittest.main(verbosity=2)
