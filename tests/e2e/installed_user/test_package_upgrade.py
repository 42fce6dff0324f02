#!/usr/bin/python3
"""The Debian package (INSTALLED_PACKAGE, from scripts/package) installed with dpkg, the
administrator's edit of /etc/opt/qinghe/kt_update/set.ini made, and the package upgraded to a
repacked higher version: the edit stays, the unedited administrator's files and the program files
come from the new version. The package is purged afterwards."""
import os
import subprocess
import tempfile
import unittest

PACKAGE = os.environ.get("INSTALLED_PACKAGE", "")
NAME = "qinghe-invoice-assistant"
ADMIN = "/etc/opt/qinghe"


def run(*argv):
    return subprocess.run(argv, check=True, capture_output=True, timeout=300, text=True).stdout


class PackageUpgrade(unittest.TestCase):
    def setUp(self):
        if not PACKAGE or os.geteuid() != 0:
            self.skipTest("needs root and INSTALLED_PACKAGE")
        if subprocess.run(["dpkg-query", "-W", NAME], capture_output=True).returncode == 0:
            self.skipTest("the package is installed on this machine already")
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)
        self.addCleanup(subprocess.run, ["dpkg", "--purge", NAME], capture_output=True, timeout=300)

    def repacked(self, suffix, marker):
        """The package with a higher version, and a changed line in two of its conffiles."""
        tree = os.path.join(self.work.name, "tree")
        run("dpkg-deb", "-R", PACKAGE, tree)
        control = os.path.join(tree, "DEBIAN", "control")
        with open(control) as f:
            lines = [line + suffix if line.startswith("Version: ") else line for line in f.read().splitlines()]
        with open(control, "w") as f:
            f.write("\n".join(lines) + "\n")
        for name in ("kt_update/set.ini", "quillon/iniSys.ini"):
            with open(os.path.join(tree, ADMIN.lstrip("/"), name), "ab") as f:
                f.write(marker)
        deb = os.path.join(self.work.name, "upgrade.deb")
        run("dpkg-deb", "--root-owner-group", "-b", tree, deb)
        return deb

    def test_an_upgrade_keeps_the_administrators_edit(self):
        run("dpkg", "-i", PACKAGE)
        conffiles = run("dpkg-query", "-W", "-f", "${Conffiles}", NAME)
        for name in ("quillon/iniSys.ini", "quillon/devqry.ini", "quillon/Scanner_Access.ini", "kt_update/set.ini"):
            self.assertIn(os.path.join(ADMIN, name), conffiles)
        self.assertTrue(os.path.isfile("/opt/qinghe/.managed"))
        edited = os.path.join(ADMIN, "kt_update/set.ini")
        with open(edited, "rb") as f:
            original = f.read()
        mine = original.replace(b"ServerIp=http://127.0.0.1:8808/update/check", b"ServerIp=https://updates.example.org/check")
        self.assertNotEqual(mine, original)
        with open(edited, "wb") as f:
            f.write(mine)

        # The edited file changed in the new version too: dpkg keeps the administrator's one.
        run("dpkg", "-i", "--force-confold", self.repacked("+1", b"; new in this version\r\n"))
        self.assertIn("+1", run("dpkg-query", "-W", "-f", "${Version}", NAME))
        with open(edited, "rb") as f:
            self.assertEqual(f.read(), mine)
        with open(os.path.join(ADMIN, "quillon/iniSys.ini"), "rb") as f:
            self.assertTrue(f.read().endswith(b"; new in this version\r\n"), "an unedited conffile is updated")


if __name__ == "__main__":
    unittest.main(verbosity=2)
