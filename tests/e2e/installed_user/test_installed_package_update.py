#!/usr/bin/python3
"""KT_Update in a package-managed installation, run by an ordinary account, installs an update only
as a Debian package through PackageKit: the test runs its own system bus, polkitd and packagekitd,
installs a small package of its own that owns the program folder (the program's package, as far as
dpkg knows), offers a higher version of it, presses "开始升级" and reads dpkg's database and the run
log. Another package, or the installed version again, is refused before PackageKit sees it. Without
polkit's permission the run fails with the reason. The test packages and the polkit rule are
removed afterwards."""
import os
import subprocess
import sys

from installed import USER, InstalledForAUser

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kt_update_user"))
import test_kt_update_user as updater  # noqa: E402
from e2e_desktop import main, wait_until  # noqa: E402

PROBE = "qinghe-e2e-probe"
FOREIGN = "qinghe-e2e-foreign"
RULE = "/etc/polkit-1/rules.d/49-qinghe-e2e-%d.rules" % os.getpid()
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
"""


def installed_version(name=PROBE):
    result = subprocess.run(["dpkg-query", "-W", "-f", "${Status} ${Version}", name], capture_output=True, text=True)
    return result.stdout.split()[-1] if "install ok installed" in result.stdout else None


class PackageUpdate(InstalledForAUser, updater.UpdaterUser):
    def setUp(self):
        super().setUp()
        self.addCleanup(self.remove_probe)
        self.start_system_services()

    def build_probe(self, version, name=PROBE):
        deb = os.path.join(self.root, "%s_%s_all.deb" % (name, version))
        if os.path.exists(deb):
            return deb
        top = os.path.join(self.root, "%s-%s" % (name, version))
        os.makedirs(os.path.join(top, "DEBIAN"))
        os.makedirs(os.path.join(top, "usr", "share", "doc", name))
        # The program folder belongs to the probe in dpkg's database, as to the program's package.
        os.makedirs(top + os.path.normpath(self.folder))
        with open(os.path.join(top, "DEBIAN", "control"), "w") as f:
            f.write("Package: %s\nVersion: %s\nArchitecture: all\nMaintainer: Qinghe Tests <t@example.com>\n"
                    "Description: test package of the update tests\n" % (name, version))
        with open(os.path.join(top, "usr", "share", "doc", name, "version"), "w") as f:
            f.write(version + "\n")
        subprocess.run(["dpkg-deb", "--root-owner-group", "-b", top, deb], check=True, capture_output=True, timeout=60)
        return deb

    def start_system_services(self):
        socket = os.path.join(self.root, "system_bus_socket")
        config = os.path.join(self.root, "system-bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG % socket)
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + socket
        self.start("dbus-daemon", ["dbus-daemon", "--config-file=" + config, "--nofork", "--nosyslog"])
        wait_until(lambda: os.path.exists(socket), "the system bus")
        self.start("polkitd", ["/usr/lib/polkit-1/polkitd", "--no-debug"])
        # packagekitd clears its environment unless told, and would lose the bus address.
        self.start("packagekitd", ["/usr/libexec/packagekitd", "--keep-environment"])
        names = lambda: self.run_tool(["dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
                                       "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"])
        wait_until(lambda: "org.freedesktop.PackageKit" in names() and "org.freedesktop.PolicyKit1" in names(),
                   "polkitd and packagekitd on the bus")

    def allow_install(self):
        with open(RULE, "w") as f:
            f.write('polkit.addRule(function(action, subject) {\n'
                    '    if (action.id.indexOf("org.freedesktop.packagekit.") == 0 && subject.user == "%s")\n'
                    '        return polkit.Result.YES;\n});\n' % USER)
        self.addCleanup(os.remove, RULE)

    def remove_probe(self):
        subprocess.run(["dpkg", "--purge", PROBE, FOREIGN], capture_output=True, timeout=120)

    def offer_probe_update(self, version="2.0", name=PROBE):
        subprocess.run(["dpkg", "-i", self.build_probe("1.0")], check=True, capture_output=True, timeout=120)
        # Saved under the address's name; PackageKit still gets a file named *.deb.
        self.start_service(offered=("setup.exe", self.build_probe(version, name)))

    def test_a_package_goes_through_packagekit(self):
        self.allow_install()
        self.offer_probe_update()
        updater_process, window = self.start_updater()
        self.click(window, *updater.START_BUTTON)
        self.wait_logged("执行升级安装成功...", timeout=300)
        self.assertEqual(installed_version(), "2.0")
        self.assertFalse(os.path.exists(self.written_path(os.path.join("tmp_up", "setup.exe"))), "the download stays")
        log = self.run_log()
        self.assertLess(log.index("开始执行升级安装..."), log.index("安装成功->0..."))
        self.click(window, *updater.CLOSE_BUTTON)
        self.assertEqual(updater_process.wait_exit(), 0)

    def assert_refused(self, name, version, reason):
        self.allow_install()
        self.offer_probe_update(version, name)
        _, window = self.start_updater()
        self.click(window, *updater.START_BUTTON)
        self.wait_logged("执行升级安装失败...", timeout=300)
        log = self.run_log()
        self.assertIn(reason, log)
        self.assertIn("本机程序由软件包管理器安装，升级文件必须是软件包，未执行安装...", log)
        self.assertFalse([line for line in log if line.startswith(("软件包安装失败：", "PackageKit："))], log)
        self.assertEqual(installed_version(), "1.0")
        self.assertIsNone(installed_version(FOREIGN))

    def test_another_package_is_refused(self):
        self.assert_refused(FOREIGN, "2.0", "升级软件包 %s 不是本程序的软件包 %s" % (FOREIGN, PROBE))

    def test_the_installed_version_again_is_refused(self):
        self.assert_refused(PROBE, "1.0", "升级软件包的版本 1.0 不比已安装的版本 1.0 新")

    def test_without_permission_the_run_fails_with_the_reason(self):
        self.offer_probe_update()
        updater_process, window = self.start_updater()
        self.click(window, *updater.START_BUTTON)
        self.wait_logged("执行升级安装失败...", timeout=300)
        reasons = [line for line in self.run_log() if line.startswith("软件包安装失败：")]
        self.assertEqual(len(reasons), 1, self.run_log())
        self.assertGreater(len(reasons[0]), len("软件包安装失败："))
        self.assertEqual(installed_version(), "1.0")


# Only the runs through PackageKit here; the driver's own runs are tested elsewhere.
for inherited in [name for name in dir(updater.UpdaterUser) if name.startswith("test_")]:
    setattr(PackageUpdate, inherited, None)

if __name__ == "__main__":
    main()
