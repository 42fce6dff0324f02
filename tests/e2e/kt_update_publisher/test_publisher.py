#!/usr/bin/env python3
"""publish.py signs an installer with its rollout share and the statement of the current release;
the update-service stand-in serves both as they were written, keeps the reports KT_Update posts
and shows them on the fleet page."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

SERVICE = os.path.join(os.environ.get("SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../../..")),
                       "services", "update_service")
sys.path.insert(0, SERVICE)
import release_signing  # noqa: E402


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, timeout=60, **kw)


def trusted_comment(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()[2][len("trusted comment: "):]


class Publisher(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        self.files = os.path.join(self.dir, "files")
        os.mkdir(self.files)
        self.key = os.path.join(self.dir, "key.pem")
        release_signing.make_key(self.key)
        self.pub = os.path.join(self.dir, "update_keys.pub")
        with open(self.pub, "w") as f:
            f.write(release_signing.public_key_text(release_signing.load_key(self.key)))
        with open(os.path.join(self.files, "setup.bin"), "wb") as f:
            f.write(b"installer " * 100)
        self.db = os.path.join(self.dir, "fleet.sqlite")

    def publish(self, *extra):
        return run(sys.executable, os.path.join(SERVICE, "publish.py"), "--key", self.key, "--out", self.files,
                   "--file", "setup.bin", "--soft", "KTCLIENT", "--ver", "2.1", "--db", self.db, *extra)

    def verify(self, message, signature):
        """minisign, the publisher's own tool, accepts it: its output names the trusted comment."""
        return run("minisign", "-V", "-p", self.pub, "-m", message, "-x", signature).stdout

    def test_signs_the_installer_with_its_share_and_the_statement_with_an_expiry(self):
        before = int(time.time())
        self.publish("--rollout", "10", "--days", "2")
        installer = os.path.join(self.files, "setup.bin")
        self.assertIn("Trusted comment: soft=KTCLIENT ver=2.1 file=setup.bin size=1000 rollout=10",
                      self.verify(installer, installer + ".minisig"))
        empty = os.path.join(self.dir, "empty")
        open(empty, "wb").close()
        statement = os.path.join(self.files, "check.minisig")
        self.assertIn("Trusted comment: soft=KTCLIENT ver=2.1 expires=", self.verify(empty, statement))
        expires = int(trusted_comment(statement).split("expires=")[1])
        self.assertTrue(before + 2 * 86400 <= expires <= int(time.time()) + 2 * 86400)
        self.assertFalse([name for name in os.listdir(self.files) if name.endswith(".part")])

    def test_a_new_share_or_a_daily_re_signing_changes_only_its_own_file(self):
        self.publish("--rollout", "10")
        installer_sig = os.path.join(self.files, "setup.bin.minisig")
        statement = os.path.join(self.files, "check.minisig")
        with open(installer_sig) as f:
            first = f.read()
        self.publish("--statement-only", "--days", "3")
        with open(installer_sig) as f:
            self.assertEqual(f.read(), first)
        self.publish("--rollout", "0")
        self.assertTrue(trusted_comment(installer_sig).endswith(" rollout=0"))
        self.assertIn("soft=KTCLIENT ver=2.1 expires=", trusted_comment(statement))
        with self.assertRaises(subprocess.CalledProcessError):
            self.publish("--rollout", "101")


class Service(unittest.TestCase):
    def setUp(self):
        self.publisher = Publisher()
        self.publisher.setUp()
        self.addCleanup(shutil.rmtree, self.publisher.dir)
        p = self.publisher
        catalogue = os.path.join(p.dir, "catalogue.json")
        with open(catalogue, "w") as f:
            f.write('{"versions":[{"RJDM":"KTCLIENT","ZXBB":"2.1","DZ":"{base}/files/setup.bin","file":"setup.bin"}]}')
        self.service = subprocess.Popen(
            [sys.executable, "-u", os.path.join(SERVICE, "update_service.py"), "--catalogue", catalogue,
             "--files", p.files, "--signing-key", p.key, "--db", p.db],
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.stop)
        line = self.service.stdout.readline()
        self.assertTrue(line.startswith("PORT "), line)
        self.base = "http://127.0.0.1:%d" % int(line.split()[1])

    def stop(self):
        self.service.terminate()
        self.service.wait(10)
        self.service.stdout.close()

    def get(self, path):
        with urllib.request.urlopen(self.base + path, timeout=10) as answer:
            return answer.status, answer.read()

    def report(self, **fields):
        body = urllib.parse.urlencode(fields).encode()
        try:
            with urllib.request.urlopen(self.base + "/update/check/report", body, timeout=10) as answer:
                return answer.status
        except urllib.error.HTTPError as error:
            return error.code

    def test_clients_get_the_published_files_as_written(self):
        self.publisher.publish("--rollout", "25")
        for served, written in (("/update/check.minisig", "check.minisig"),
                                ("/files/setup.bin.minisig", "setup.bin.minisig")):
            with open(os.path.join(self.publisher.files, written), "rb") as f:
                self.assertEqual(self.get(served), (200, f.read()))

    def test_reports_are_kept_and_the_fleet_page_shows_them(self):
        self.publisher.publish("--rollout", "10")
        time.sleep(1.1)  # a later point on the chart
        self.publisher.publish("--rollout", "50")
        for result, reason, count in (("deferred", "rollout", 3), ("installed", "", 2), ("failed", "digest", 1),
                                      ("refused", "replay", 1)):
            for n in range(count):
                self.assertEqual(self.report(soft="KTCLIENT", **{"from": "2.0"}, to="2.1", result=result,
                                             reason=reason, bucket=str(n)), 204)
        # Not a report: an unknown result, a bucket out of range, a field past its bound.
        self.assertEqual(self.report(soft="KTCLIENT", to="2.1", result="exploded"), 400)
        self.assertEqual(self.report(soft="KTCLIENT", to="2.1", result="failed", bucket="100"), 400)
        self.assertEqual(self.report(soft="K" * 65, to="2.1", result="failed"), 400)
        self.assertEqual(self.report(soft="KTCLIENT", to="2.1", result="failed", reason="x" * 5000), 400)

        status, page = self.get("/fleet")
        self.assertEqual(status, 200)
        html = page.decode("utf-8")
        # per release: offered, deferred, installed, failed, refused, and the classes
        self.assertIn("<td>KTCLIENT</td><td>2.1</td><td>7</td><td>3</td><td>2</td><td>1</td><td>1</td>"
                      "<td>deferred rollout: 3, failed digest: 1, refused replay: 1</td>", html)
        # versions in use: the two installed run 2.1, the rest stay on 2.0
        self.assertIn("<td>KTCLIENT</td><td>2.0</td><td>5</td>", html)
        self.assertIn("<td>KTCLIENT</td><td>2.1</td><td>2</td>", html)
        # the share over time: a step from 10 % up to 50 %
        self.assertIn('data-release="KTCLIENT 2.1"', html)
        self.assertIn("KTCLIENT 2.1：50%", html)
        self.render(html)

    def render(self, html):
        """In a browser where one is installed: the chart is drawn and the tables are laid out."""
        browser = shutil.which("chromium")
        if not browser:
            print("chromium not installed: the fleet page was checked as HTML only", file=sys.stderr)
            return
        profile = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, profile, True)
        shot = os.path.join(profile, "fleet.png")
        common = [browser, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile]
        dom = run(*common, "--dump-dom", self.base + "/fleet").stdout
        self.assertIn('<polyline class="rollout"', dom)
        self.assertIn("升级推送概况", dom)
        run(*common, "--window-size=900,820", "--screenshot=" + shot, self.base + "/fleet")
        self.assertGreater(os.path.getsize(shot), 10000)


if __name__ == "__main__":
    unittest.main(verbosity=2)
