#!/usr/bin/python3
"""The Debian package (INSTALLED_PACKAGE, from scripts/package) installed with dpkg, the
administrator's one-key edit of /etc/opt/qinghe/kt_update/set.ini made, and the package upgraded to a
repacked higher version: the edit stays, every other key follows the new version, the unedited
administrator's files come from it. Its recommendations pull in no desktop, and its version grows
with every commit. The package is purged afterwards."""
import os
import re
import subprocess
import tempfile
import unittest

PACKAGE = os.environ.get("INSTALLED_PACKAGE", "")
NAME = "qinghe-invoice-assistant"
ADMIN = "/etc/opt/qinghe"
SOURCE = os.path.dirname(os.path.abspath(__file__))
# What belongs to one desktop: its shell, display manager, session or tray extension.
DESKTOP = re.compile(r"gnome|gdm|kde|plasma|sddm|lightdm|xfce|mate-|cinnamon|ukui|dde-|appindicator")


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

    def field(self, name):
        return run("dpkg-deb", "-f", PACKAGE, name).strip()

    def test_recommends_pull_in_no_desktop(self):
        self.assertNotRegex(self.field("Recommends"), DESKTOP)
        self.assertIn("gnome-shell-extension-appindicator", self.field("Suggests"))
        simulated = subprocess.run(["apt-get", "-s", "-o", "APT::Install-Recommends=true", "install", PACKAGE],
                                   capture_output=True, timeout=300, text=True)
        installs = [line.split()[1] for line in simulated.stdout.splitlines() if line.startswith("Inst ")]
        self.assertEqual([name for name in installs if DESKTOP.search(name)], [], simulated.stdout)

    def test_the_version_grows_with_every_commit(self):
        version = self.field("Version")
        self.assertEqual(subprocess.run(["dpkg", "--compare-versions", version, "gt", "1.0-1"]).returncode, 0)
        counts = []
        for revision in ("HEAD", "HEAD~1"):
            counted = subprocess.run(["git", "-C", SOURCE, "rev-list", "--count", revision],
                                     capture_output=True, text=True, timeout=60)
            if counted.returncode != 0:
                self.skipTest("no git history to compare with")
            counts.append(int(counted.stdout))
        self.assertEqual(version, "1.0.%d-1" % counts[0])
        previous = "1.0.%d-1" % counts[1]
        self.assertEqual(subprocess.run(["dpkg", "--compare-versions", version, "gt", previous]).returncode, 0)

    def repacked(self, suffix, marker):
        """The package with a higher version, a changed line in two of its conffiles and a key the
        new release changes in KT_Update's shipped set.ini."""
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
        shipped = os.path.join(tree, "opt/qinghe/kt_update/set.ini")
        with open(shipped, "rb") as f:
            text = f.read()
        with open(shipped, "wb") as f:
            f.write(text.replace(b"Softup=8", b"Softup=7"))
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
        # Every key is there, commented out: nothing in the file overrides the release yet.
        self.assertIsNone(re.search(rb"^\s*[A-Za-z_0-9]+\s*=", original, re.M), original)
        for key in (b"ServerIp", b"SoftId", b"Softup", b"UseProxy", b"Process_1"):
            self.assertIn(b";" + key + b"=", original)
        mine = original.replace(b";ServerIp=http://127.0.0.1:8808/update/check", b"ServerIp=https://updates.example.org/check")
        self.assertNotEqual(mine, original)
        with open(edited, "wb") as f:
            f.write(mine)

        # The edited file changed in the new version too: dpkg keeps the administrator's one.
        run("dpkg", "-i", "--force-confold", self.repacked("+1", b"; new in this version\r\n"))
        self.assertIn("+1", run("dpkg-query", "-W", "-f", "${Version}", NAME))
        with open(edited, "rb") as f:
            self.assertEqual(f.read(), mine)
        # The key the new release changed is not frozen by the kept file: it comes from the release.
        with open("/opt/qinghe/kt_update/set.ini", "rb") as f:
            self.assertIn(b"Softup=7", f.read())
        self.assertIsNone(re.search(rb"^\s*Softup\s*=", mine, re.M))
        with open(os.path.join(ADMIN, "quillon/iniSys.ini"), "rb") as f:
            self.assertTrue(f.read().endswith(b"; new in this version\r\n"), "an unedited conffile is updated")


if __name__ == "__main__":
    unittest.main(verbosity=2)
