"""The programs installed by `cmake --install` (or unpacked from the package) into a root-owned prefix and run by an ordinary
account (`nobody`) with a home of its own, as on a machine where the administrator installed them.
Mixed in before a driver class, the driver's own tests run unchanged against the installation, with
what the program writes looked up in the user's folder; after each test nothing under the prefix
may have changed."""
import hashlib
import os
import pwd
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import e2e_desktop  # noqa: E402

BUILD_DIR = os.environ.get("BUILD_DIR", "")
# INSTALLED_PACKAGE names a .deb (from scripts/package) to test instead of `cmake --install`.
PACKAGE = os.environ.get("INSTALLED_PACKAGE", "")
USER = "nobody"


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
        for variable in ("HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
            os.chown(self.env[variable], account.pw_uid, account.pw_gid)
        self.prefix = os.path.join(self.root, "opt", "qinghe")
        if PACKAGE:
            # The package's files as dpkg would place them, below a root-owned folder.
            subprocess.run(["dpkg-deb", "-x", PACKAGE, self.root], check=True, timeout=120)
        else:
            subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", self.prefix], check=True,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=120)
        self.installed_state = None
        self.addCleanup(self._prefix_unchanged)
        return os.path.join(self.prefix, name)

    def setUp(self):
        super().setUp()
        self.written = os.path.join(self.env["XDG_DATA_HOME"], "qinghe", os.path.basename(self.folder))

    def start_program(self, name, argv):
        # What the test placed there before, as an installer would, belongs to the installation.
        if self.installed_state is None:
            self.installed_state = tree_state(self.prefix)
        return super().start_program(name, argv)

    def _prefix_unchanged(self):
        for process in self.processes:
            process.stop()
        if self.installed_state is not None:
            self.assertEqual(tree_state(self.prefix), self.installed_state, "the installation changed")
            self.assertEqual(os.stat(self.written).st_mode & 0o777, 0o700, "the user's folder is not private")
