"""The programs installed by `cmake --install` (or unpacked from the package) into a root-owned prefix and run by an ordinary
account (`nobody`) with a home of its own, as on a machine where the package manager installed them.
Mixed in before a driver class, the driver's own tests run unchanged against the installation, with
what the program writes looked up in the user's folders; after each test nothing under the prefix
or the administrator's folder may have changed."""
import hashlib
import os
import pwd
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import e2e_desktop  # noqa: E402

BUILD_DIR = os.environ.get("BUILD_DIR", "")
# INSTALLED_PACKAGE names a .deb (from scripts/package) to test instead of `cmake --install`.
PACKAGE = os.environ.get("INSTALLED_PACKAGE", "")
USER = "nobody"
# What only the package installs: the mark of a package-managed installation.
MANAGED_MARKER = ".managed"


def folder_key(path):
    """The user's folder name for a program folder: its absolute path, separators as '-'."""
    key = ""
    for byte in os.fsencode(os.path.normpath(path))[1:]:
        c = chr(byte)
        if c == "/":
            key += "-"
        elif c.isascii() and (c.isalnum() or c in "._"):
            key += c
        else:
            key += "%%%02X" % byte
    return key or "-"


def machine_key(state_home):
    """The machine's folder name: its machine id, else the random one kept in the user's state folder."""
    for path in ("/etc/machine-id", "/var/lib/dbus/machine-id", os.path.join(state_home, "qinghe", "machine-id")):
        try:
            with open(path) as f:
                text = f.read().strip()
        except OSError:
            continue
        if re.fullmatch(r"[0-9a-f]{32}", text) and text != "0" * 32:
            return text if not path.startswith(state_home) else "user-" + text
    return "unknown"


def tree_state(top):
    """Every file and folder below top with its owner, mode and content digest."""
    state = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            digest = None
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            state[os.path.relpath(path, top)] = (info.st_uid, info.st_mode, digest)
    return state


class InstalledForAUser:
    program_user = USER

    def program_folder(self, name):
        if os.geteuid() != 0:
            self.skipTest("installing for another account needs root (as in CI)")
        account = pwd.getpwnam(USER)
        # The user reaches the prefix and owns its home and XDG folders, nothing else.
        os.chmod(self.root, 0o755)
        for variable in ("HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
            os.chown(self.env[variable], account.pw_uid, account.pw_gid)
        self.prefix = os.path.join(self.root, "opt", "qinghe")
        # The administrator's settings of a package installed below root.
        self.admin = os.path.join(self.root, "etc", "opt", "qinghe")
        if PACKAGE:
            # The package's files as dpkg would place them, below a root-owned folder.
            subprocess.run(["dpkg-deb", "-x", PACKAGE, self.root], check=True, timeout=120)
        else:
            subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", self.prefix], check=True,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=120)
        # The marker names where the package put the program folders: here, below root.
        with open(os.path.join(self.prefix, MANAGED_MARKER), "w") as f:
            f.write("# Installed by the package manager into:\n" + self.prefix + "\n")
        self.installed_state = None
        self.addCleanup(self._prefix_unchanged)
        return os.path.join(self.prefix, name)

    def user_store(self, variable, owner):
        return os.path.join(self.env[variable], "qinghe", folder_key(owner))

    def written_path(self, name, per_machine=False):
        owner = self.folder
        if os.path.dirname(name) == "..":
            owner, name = self.prefix, os.path.basename(name)
        if name.split(os.sep)[0] == "tmp_up":
            variable = "XDG_CACHE_HOME"
        elif name.lower().endswith(".ini") and name != "devqry_state.ini":
            variable = "XDG_CONFIG_HOME"
        else:
            variable = "XDG_STATE_HOME"
        store = self.user_store(variable, owner)
        if per_machine or name == "devqry_state.ini":
            store = os.path.join(store, machine_key(self.env["XDG_STATE_HOME"]))
        return os.path.join(store, name)

    def admin_path(self, program, name):
        os.makedirs(os.path.join(self.admin, program), exist_ok=True)
        return os.path.join(self.admin, program, name)

    def settings_path(self, name):
        """The administrator's file in /etc/opt, started from the shipped one as an administrator would."""
        path = self.admin_path(os.path.basename(os.path.normpath(self.folder)), name)
        shipped = os.path.join(self.folder, name)
        if not os.path.exists(path) and os.path.exists(shipped):
            shutil.copyfile(shipped, path)
        return path

    def user_ids(self):
        account = pwd.getpwnam(USER)
        return account.pw_uid, account.pw_gid

    def write_as_user(self, path, sections):
        """A settings file the user already has, in a folder of the user's own."""
        folder = os.path.dirname(path)
        os.makedirs(folder, mode=0o700, exist_ok=True)
        e2e_desktop.write_ini(path, sections)
        tops = [self.env[variable] for variable in ("XDG_CONFIG_HOME", "XDG_DATA_HOME")]
        while True:
            os.chown(folder, *self.user_ids())
            if folder in tops or folder == "/":
                break
            folder = os.path.dirname(folder)
        os.chown(path, *self.user_ids())

    def start_program(self, name, argv):
        # What the test placed there before, as an installer would, belongs to the installation.
        if self.installed_state is None:
            self.installed_state = (tree_state(self.prefix), tree_state(self.admin))
        return super().start_program(name, argv)

    def _prefix_unchanged(self):
        for process in self.processes:
            process.stop()
        if self.installed_state is not None:
            self.assertEqual((tree_state(self.prefix), tree_state(self.admin)), self.installed_state,
                             "the installation or the administrator's settings changed")
            for variable in ("XDG_CONFIG_HOME", "XDG_STATE_HOME"):
                store = self.user_store(variable, self.folder)
                if os.path.exists(store):
                    self.assertEqual(os.stat(store).st_mode & 0o777, 0o700, "the user's folder is not private")
