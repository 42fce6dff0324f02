#!/usr/bin/python3
"""KT_Update in a package-managed installation, run by an ordinary account with no authentication
agent, installs an update only as this program's signed, newer Debian package, through the
package's own update service: the test runs its own system bus (which starts the service on
demand, as root), polkitd and packagekitd under the distribution's PackageKit policy, with no rule
for PackageKit. It installs a small package of its own that owns the program folder (the program's
package, as far as dpkg knows), offers a higher version of it, presses "开始升级" and reads dpkg's
database and the run log. As no session is active here, a rule grants the account the service's
own action and nothing else; the action's own defaults are read separately. The service is also
called directly, as any program of the user could, with what it must refuse. The test packages,
the rule and the action are removed afterwards."""
import os
import shutil
import subprocess
import sys

from installed import PACKAGE, USER, InstalledForAUser

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kt_update_user"))
import test_kt_update_user as updater  # noqa: E402
from e2e_desktop import PYTHON, SOURCE_DIR, main, wait_until  # noqa: E402

sys.path.insert(0, os.path.join(SOURCE_DIR, "services", "update_service"))
import release_signing  # noqa: E402

PROBE = "qinghe-e2e-probe"
FOREIGN = "qinghe-e2e-foreign"
RULE = "/etc/polkit-1/rules.d/49-qinghe-e2e-%d.rules" % os.getpid()
SERVICE = "com.qinghe.KtUpdate"
ACTION = "com.qinghe.ktupdate.install-update"
ACTIONS = "/usr/share/polkit-1/actions"
POLICY = "com.qinghe.ktupdate.policy"
WORK_FOLDER = "/var/cache/qinghe-kt-update"
CALL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "update_service_call.py")
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%(socket)s</listen>
  <servicedir>%(services)s</servicedir>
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
  <includedir>%(policies)s</includedir>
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

    def packaging_file(self, installed, source):
        """A file of the package: unpacked from it when testing the .deb, else from the tree."""
        unpacked = os.path.join(self.root, installed.lstrip("/"))
        return unpacked if PACKAGE and os.path.exists(unpacked) else os.path.join(SOURCE_DIR, "packaging", source)

    def start_system_services(self):
        socket = os.path.join(self.root, "system_bus_socket")
        services = os.path.join(self.root, "bus-services")
        policies = os.path.join(self.root, "bus-policies")
        os.makedirs(services)
        os.makedirs(policies)
        # Started by the bus as the bus's own account, root, as the system bus's helper does.
        with open(os.path.join(services, SERVICE + ".service"), "w") as f:
            f.write("[D-BUS Service]\nName=%s\nExec=%s\nUser=root\n" % (SERVICE, os.path.join(self.folder, "KT_UpdateService")))
        shutil.copy(self.packaging_file("/usr/share/dbus-1/system.d/%s.conf" % SERVICE, "dbus/%s.conf" % SERVICE), policies)
        self.install_action()
        config = os.path.join(self.root, "system-bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG % {"socket": socket, "services": services, "policies": policies})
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
        self.addCleanup(self.remove_work_folder, os.path.exists(WORK_FOLDER))

    def install_action(self):
        """The service's polkit action where polkitd reads actions, unless the package put it there."""
        target = os.path.join(ACTIONS, POLICY)
        if not os.path.exists(target):
            shutil.copy(self.packaging_file(target, "polkit/" + POLICY), target)
            self.addCleanup(os.remove, target)

    def remove_work_folder(self, existed):
        if not existed:
            shutil.rmtree(WORK_FOLDER, ignore_errors=True)

    def allow_update_service(self):
        """Stands in for the active local session, which this machine never has: the account gets
        the service's action and nothing else."""
        with open(RULE, "w") as f:
            f.write('polkit.addRule(function(action, subject) {\n'
                    '    if (action.id == "%s" && subject.user == "%s")\n'
                    '        return polkit.Result.YES;\n});\n' % (ACTION, USER))
        self.addCleanup(os.remove, RULE)

    def remove_probe(self):
        subprocess.run(["dpkg", "--purge", PROBE, FOREIGN], capture_output=True, timeout=120)

    def offer_probe_update(self, version="3.0", name=PROBE):
        subprocess.run(["dpkg", "-i", self.build_probe("1.0")], check=True, capture_output=True, timeout=120)
        # Saved under the address's name; PackageKit still gets a file named *.deb.
        self.start_service(offered=("setup.exe", self.build_probe(version, name)), version=version)

    def test_a_signed_newer_package_installs_without_a_password(self):
        self.allow_update_service()
        self.offer_probe_update()
        updater_process, window = self.start_updater()
        self.click(window, *updater.START_BUTTON)
        self.wait_logged("执行升级安装成功...", timeout=300)
        self.assertEqual(installed_version(), "3.0")
        self.assertFalse(os.path.exists(self.written_path(os.path.join("tmp_up", "setup.exe"))), "the download stays")
        log = self.run_log()
        self.assertLess(log.index("开始执行升级安装..."), log.index("安装成功->0..."))
        self.click(window, *updater.CLOSE_BUTTON)
        self.assertEqual(updater_process.wait_exit(), 0)

    def test_another_package_is_refused(self):
        self.allow_update_service()
        self.offer_probe_update("3.0", FOREIGN)
        _, window = self.start_updater()
        self.click(window, *updater.START_BUTTON)
        self.wait_logged("执行升级安装失败...", timeout=300)
        log = self.run_log()
        self.assertIn("升级软件包 %s 不是本程序的软件包 %s" % (FOREIGN, PROBE), log)
        self.assertIn("本机程序由软件包管理器安装，升级文件必须是软件包，未执行安装...", log)
        self.assertEqual(installed_version(), "1.0")
        self.assertIsNone(installed_version(FOREIGN))

    def test_without_an_active_session_the_run_fails_with_the_reason(self):
        self.offer_probe_update()
        _, window = self.start_updater()
        self.click(window, *updater.START_BUTTON)
        self.wait_logged("执行升级安装失败...", timeout=300)
        self.assertIn("软件包安装失败：没有安装升级的授权：polkit 不允许此操作", self.run_log())
        self.assertEqual(installed_version(), "1.0")


class ServiceCalls(PackageUpdate):
    """The service called directly by the account, not through KT_Update."""

    def setUp(self):
        super().setUp()
        subprocess.run(["dpkg", "-i", self.build_probe("1.0")], check=True, capture_output=True, timeout=120)
        self.key = release_signing.make_key(os.path.join(self.root, "publisher.pem"))
        with open(os.path.join(self.folder, "update_keys.pub"), "w") as f:
            f.write(release_signing.public_key_text(self.key))
        os.chmod(self.root, 0o755)

    def signed(self, deb, key=None, ver=None, name="setup.deb", size=None):
        """A copy of deb the account can read, and its signature."""
        path = os.path.join(self.root, "offer-%d.deb" % len(os.listdir(self.root)))
        shutil.copyfile(deb, path)
        os.chmod(path, 0o644)
        version = ver or os.path.basename(deb).split("_")[1]
        comment = "soft=* ver=%s file=%s size=%d" % (version, name, size or os.path.getsize(path))
        signature = path + ".minisig"
        with open(signature, "w") as f:
            f.write(release_signing.signature_text(key or self.key, path, comment))
        os.chmod(signature, 0o644)
        return path, signature

    def call(self, package, signature, name="setup.deb", *option):
        out = self.run_tool([PYTHON, CALL, package, signature, name] + list(option), user=USER).strip()
        return out.splitlines()[-1] if out else out

    def test_the_action_defaults_allow_only_an_active_local_session(self):
        out = self.run_tool(["pkaction", "--verbose", "--action-id", ACTION])
        self.assertIn("implicit any:      no", out)
        self.assertIn("implicit inactive: no", out)
        self.assertIn("implicit active:   yes", out)
        # With no session active here and no rule, the account is refused.
        package, signature = self.signed(self.build_probe("3.0"))
        self.assertEqual(self.call(package, signature),
                         "REFUSED com.qinghe.KtUpdate.Error.Refused 没有安装升级的授权：polkit 不允许此操作")
        self.assertEqual(installed_version(), "1.0")

    def test_only_the_signed_newer_own_package_installs(self):
        self.allow_update_service()
        newer = self.build_probe("3.0")
        package, signature = self.signed(newer)
        tampered, tampered_signature = self.signed(newer)
        with open(tampered, "r+b") as f:
            f.seek(-1, os.SEEK_END)
            last = f.read(1)
            f.seek(-1, os.SEEK_END)
            f.write(bytes([last[0] ^ 1]))
        link = os.path.join(self.root, "link.deb")
        os.symlink(package, link)
        foreign_key = release_signing.make_key(os.path.join(self.root, "foreign.pem"))
        refused = "REFUSED com.qinghe.KtUpdate.Error.Refused "
        cases = [
            ("another package", self.signed(self.build_probe("3.0", FOREIGN)), [],
             "升级软件包 %s 不是本程序的软件包 %s" % (FOREIGN, PROBE)),
            ("the installed version", self.signed(self.build_probe("1.0")), [],
             "未通过的校验：版本，版本 1.0 不比已安装的版本 1.0 新"),
            ("an older version", self.signed(self.build_probe("0.9")), [],
             "未通过的校验：版本，版本 0.9 不比已安装的版本 1.0 新"),
            ("a version other than signed", self.signed(newer, ver="4.0"), [],
             "未通过的校验：版本，签名的版本 ver=4.0 不是软件包的版本 3.0"),
            ("a foreign key", self.signed(newer, key=foreign_key), [], "未通过的校验：公钥，签名所用的公钥 "),
            ("no signature", (package, "-"), [], "未通过的校验：签名，签名文件格式无效"),
            ("a tampered file", (tampered, tampered_signature), [], "未通过的校验：签名，文件内容与签名不符"),
            ("the symlink itself", (link, signature), ["--link-itself"], "升级文件不是普通文件"),
            ("another file name", (package, signature), [], "未通过的校验：文件名，签名的文件名 file=setup.deb 不是下载的文件名 other.deb"),
        ]
        for what, (path, sig), option, reason in cases:
            with self.subTest(what):
                name = "other.deb" if what == "another file name" else "setup.deb"
                self.assertTrue(self.call(path, sig, name, *option).startswith(refused + reason),
                                self.call(path, sig, name, *option))
                self.assertEqual(installed_version(), "1.0")
                self.assertIsNone(installed_version(FOREIGN))
        self.assertEqual(os.listdir(WORK_FOLDER), [], "copies stay in the private folder")
        self.assertEqual(self.call(package, signature), "INSTALLED")
        self.assertEqual(installed_version(), "3.0")
        info = os.stat(WORK_FOLDER)
        self.assertEqual((info.st_uid, info.st_mode & 0o777), (0, 0o700))

    def test_a_file_swapped_after_the_call_is_never_installed(self):
        """The service works on the file the call handed over: what the path names later is not it."""
        self.allow_update_service()
        package, signature = self.signed(self.build_probe("3.0"))
        foreign, _ = self.signed(self.build_probe("3.0", FOREIGN))
        # In a folder of the account's, which it may rename in.
        folder = os.path.join(self.env["HOME"], "offers")
        os.mkdir(folder)
        for path in (folder, package, foreign):
            os.chown(path, *self.user_ids())
        package, foreign = shutil.move(package, folder), shutil.move(foreign, folder)
        self.assertEqual(self.call(package, signature, "setup.deb", "--swap-with", foreign), "INSTALLED")
        self.assertEqual(installed_version(), "3.0")
        self.assertIsNone(installed_version(FOREIGN))


# Only the runs through PackageKit here; the driver's own runs are tested elsewhere.
for inherited in [name for name in dir(updater.UpdaterUser) if name.startswith("test_")]:
    setattr(PackageUpdate, inherited, None)
for inherited in [name for name in dir(PackageUpdate) if name.startswith("test_")]:
    setattr(ServiceCalls, inherited, None)

if __name__ == "__main__":
    main()
