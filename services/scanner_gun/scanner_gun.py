#!/usr/bin/env python3
"""A scanner gun in serial mode, simulated on a pseudo-terminal.

Creates a pseudo-terminal, links its device path to --link (the path that Scanner_Access.ini
names), then writes one scan line, ended by CR, every --every seconds. Each scan is --scan with
"{n}" replaced by the scan's number, in GBK. Runs until it is stopped.
"""
import argparse
import os
import pty
import signal
import sys
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--link", required=True, help="symbolic link to the terminal's device path")
    parser.add_argument("--every", type=float, default=5.0, help="seconds between scans")
    parser.add_argument("--scan", default="91330106MA2CFX8Q4K\u2192661822017635\u2192{n}\u21920.00\u2192demo",
                        help="scan text; {n} is the scan number")
    args = parser.parse_args()

    master, slave = pty.openpty()
    path = os.ttyname(slave)
    if os.path.lexists(args.link):
        os.unlink(args.link)
    os.symlink(path, args.link)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print(f"scanner {path}", flush=True)
    try:
        n = 0
        while True:
            time.sleep(args.every)
            n += 1
            line = args.scan.replace("{n}", str(n)).encode("gbk") + b"\r"
            os.write(master, line)
            print(f"scanned {n}", flush=True)
    finally:
        if os.path.islink(args.link):
            os.unlink(args.link)


if __name__ == "__main__":
    main()
