#!/usr/bin/env python3
"""Runs a copy of Quillon's program folder with a pseudo-terminal as the scanner gun and an
in-process peer; prints the relay latency over SCANS scans and the idle CPU time."""
import os
import random
import shutil
import socket
import statistics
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


def main(stage):
    work = tempfile.mkdtemp(prefix="relay_bench_")
    quillon = None
    try:
        folder = os.path.join(work, "quillon")
        shutil.copytree(stage, folder)
        master, slave = os.openpty()
        tty.setraw(slave)
        with open(os.path.join(folder, "Scanner_Access.ini"), "w") as f:
            f.write(f"[Scanner]\r\nDevice={os.ttyname(slave)}\r\n")
        peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        peer.bind(("127.0.0.1", 0))
        listen_port = free_udp_port()
        with open(os.path.join(folder, "iniSys.ini"), "w") as f:
            f.write(f"[sys]\r\nUdpPrt={peer.getsockname()[1]}\r\nUdpPrtSvr={listen_port}\r\n")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        for name in ("HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.makedirs(os.path.join(work, name), mode=0o700)
            env[name] = os.path.join(work, name)
        cipher = Cryptlet(os.path.join(folder, "libCryptlet.so"), DEFAULT_KEY)
        quillon = subprocess.Popen([os.path.join(folder, "Quillon")], cwd=folder, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        # Ready once a first scan comes through.
        os.write(master, b"WARMUP\r\n")
        if wait_for(peer, cipher, b"EWM@@@WARMUP", 30) is None:
            print("   Quillon relayed nothing within 30 s")
            return 1

        rng = random.Random(5120)
        latencies, lost = [], 0
        for i in range(SCANS):
            time.sleep(rng.uniform(0.2, 1.2))
            scan = b"BENCH-%03d" % i
            written = time.monotonic()
            os.write(master, scan + b"\r\n")
            arrived = wait_for(peer, cipher, b"EWM@@@" + scan, LOST_AFTER)
            if arrived is None:
                lost += 1
            else:
                latencies.append(arrived - written)

        time.sleep(2)  # the last scan's cycle and ticks are over
        before = cpu_seconds(quillon.pid)
        time.sleep(IDLE_SECONDS)
        idle = (cpu_seconds(quillon.pid) - before) / IDLE_SECONDS * 100

        median = statistics.median(latencies) if latencies else float("nan")
        worst = max(latencies) if latencies else float("nan")
        print(f"   scans relayed: {len(latencies)} of {SCANS}, lost {lost} (target: none lost)")
        print(f"   latency median: {median:.3f} s (target <= 1.0 s)")
        print(f"   latency maximum: {worst:.3f} s (target <= 1.9 s)")
        print(f"   Quillon CPU while idle: {idle:.3f} % of a core over {IDLE_SECONDS:.0f} s (target < 0.1 %)")

        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.sendto(cipher.encrypt(DEFAULT_HEADER.encode() + b"SessionEnding"), ("127.0.0.1", listen_port))
        quillon.wait(timeout=10)
        return 0
    finally:
        if quillon and quillon.poll() is None:
            quillon.kill()
            quillon.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
