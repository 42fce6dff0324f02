#!/usr/bin/env python3
"""Runs a copy of Quillon's program folder with an in-process peer and a scanner gun: a serial gun
on a pseudo-terminal, then a keyboard-mode gun on umockdev's testbed typing one report a
millisecond; prints the relay latency of each over SCANS scans of SCAN_LENGTH characters (an
invoice QR text's length) and the idle CPU time with the serial gun."""
import os
import random
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "services", "udp_peer"))
from udp_peer import Cryptlet, DEFAULT_KEY, DEFAULT_HEADER  # noqa: E402

SCANS = int(os.environ.get("RELAY_BENCH_SCANS", "50"))
IDLE_SECONDS = float(os.environ.get("RELAY_BENCH_IDLE_SECONDS", "30"))
SCAN_LENGTH = 120
LOST_AFTER = 5.0


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_for(peer, cipher, wanted, timeout):
    """Seconds until the datagram with the wanted plain text arrives, or None."""
    start = time.monotonic()
    while True:
        left = timeout - (time.monotonic() - start)
        if left <= 0:
            return None
        peer.settimeout(left)
        try:
            data, _ = peer.recvfrom(65535)
        except socket.timeout:
            return None
        if cipher.decrypt(data) == wanted:
            return time.monotonic()


class SerialGun:
    """A gun in serial mode: each scan is a line on a pseudo-terminal."""
    name = "serial"

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.device = os.ttyname(self.slave)
        self.env = {}

    def scan(self, text):
        os.write(self.master, text + b"\r\n")


# evdev key codes of the characters the benchmark types (US layout), and whether Shift is held.
KEYS = {**{c: (k, False) for c, k in zip(b"1234567890", range(2, 12))},
        **{c: (k, True) for c, k in zip(b"BENCHWARMUP", (48, 18, 49, 46, 35, 17, 30, 19, 50, 22, 25))},
        ord("-"): (12, False)}
SHIFT, ENTER, EV_SYN, EV_KEY = 42, 28, 0, 1


class KeyboardGun:
    """A gun in keyboard mode on umockdev's testbed: each scan is typed key by key, then Enter."""
    name = "keyboard"

    def __init__(self):
        import gi
        gi.require_version("UMockdev", "1.0")
        from gi.repository import UMockdev
        self.testbed = UMockdev.Testbed.new()
        self.testbed.add_from_file(os.path.join(HERE, "..", "..", "tests", "unit", "scanner", "guns",
                                                "honeywell_kbd.umockdev"))
        self.fd = self.testbed.get_dev_fd("/dev/input/event9")
        self.device = "usb:0c2e:0b61"
        self.env = {"LD_PRELOAD": "libumockdev-preload.so.0", "UMOCKDEV_DIR": self.testbed.get_root_dir()}

    def scan(self, text):
        events = []
        for c in text:
            code, shifted = KEYS[c]
            keys = [(SHIFT, 1), (code, 1), (code, 0), (SHIFT, 0)] if shifted else [(code, 1), (code, 0)]
            events += keys
        events += [(ENTER, 1), (ENTER, 0)]
        # One report a millisecond, as a gun types.
        for code, value in events:
            now = time.time()
            sec, usec = int(now), int((now % 1) * 1e6)
            os.write(self.fd, struct.pack("llHHi", sec, usec, EV_KEY, code, value)
                     + struct.pack("llHHi", sec, usec, EV_SYN, 0, 0))
            time.sleep(0.001)


def measure(stage, gun, idle_seconds):
    work = tempfile.mkdtemp(prefix="relay_bench_")
    quillon = None
    try:
        folder = os.path.join(work, "quillon")
        shutil.copytree(stage, folder)
        with open(os.path.join(folder, "Scanner_Access.ini"), "w") as f:
            f.write(f"[Scanner]\r\nDevice={gun.device}\r\n")
        peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        peer.bind(("127.0.0.1", 0))
        listen_port = free_udp_port()
        with open(os.path.join(folder, "iniSys.ini"), "w") as f:
            f.write(f"[sys]\r\nUdpPrt={peer.getsockname()[1]}\r\nUdpPrtSvr={listen_port}\r\n")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", **gun.env)
        for name in ("HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.makedirs(os.path.join(work, name), mode=0o700)
            env[name] = os.path.join(work, name)
        cipher = Cryptlet(os.path.join(folder, "libCryptlet.so"), DEFAULT_KEY)
        quillon = subprocess.Popen([os.path.join(folder, "Quillon")], cwd=folder, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        # Ready once a first scan comes through.
        gun.scan(b"WARMUP")
        if wait_for(peer, cipher, b"EWM@@@WARMUP", 30) is None:
            print("   Quillon relayed nothing within 30 s")
            return 1

        rng = random.Random(5120)
        latencies, typing, lost = [], [], 0
        for i in range(SCANS):
            # Each scan ends the same random time after the last arrived, however long the gun
            # types: otherwise the typing shifts every scan's phase against Quillon's read cycle.
            time.sleep(max(0.0, rng.uniform(0.2, 1.2) - (typing[-1] if typing else 0.0)))
            head = b"BENCH-%03d-" % i
            scan = head + (b"1234567890" * SCAN_LENGTH)[:SCAN_LENGTH - len(head)]
            started = time.monotonic()
            gun.scan(scan)
            # From the scan's last byte or key: the gun's own typing time is not the relay's.
            written = time.monotonic()
            typing.append(written - started)
            arrived = wait_for(peer, cipher, b"EWM@@@" + scan, LOST_AFTER)
            if arrived is None:
                lost += 1
            else:
                latencies.append(arrived - written)

        median = statistics.median(latencies) if latencies else float("nan")
        worst = max(latencies) if latencies else float("nan")
        print(f"   {gun.name} gun, {SCAN_LENGTH}-character scans: relayed {len(latencies)} of {SCANS}, lost {lost} (target: none lost)")
        print(f"   {gun.name} gun: typing a scan took {statistics.median(typing):.3f} s (median)")
        print(f"   {gun.name} gun: latency median: {median:.3f} s (target <= 1.0 s)")
        print(f"   {gun.name} gun: latency maximum: {worst:.3f} s (target <= 1.9 s)")
        if idle_seconds:
            time.sleep(2)  # the last scan's cycle and ticks are over
            before = cpu_seconds(quillon.pid)
            time.sleep(idle_seconds)
            idle = (cpu_seconds(quillon.pid) - before) / idle_seconds * 100
            print(f"   Quillon CPU while idle: {idle:.3f} % of a core over {idle_seconds:.0f} s (target < 0.1 %)")

        # The socket stays open until Quillon has ended: it asks the kernel whose socket sent it.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.sendto(cipher.encrypt(DEFAULT_HEADER.encode() + b"SessionEnding"), ("127.0.0.1", listen_port))
            quillon.wait(timeout=10)
        return 0
    finally:
        if quillon and quillon.poll() is None:
            quillon.kill()
            quillon.wait()
        shutil.rmtree(work, ignore_errors=True)


def main(stage):
    status = measure(stage, SerialGun(), IDLE_SECONDS)
    return status or measure(stage, KeyboardGun(), 0)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
