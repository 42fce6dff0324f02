#!/usr/bin/env python3
"""The publisher's command: signs an installer with its rollout share and writes the signed
statement of the current release, both as static files beside the installer.

  publish.py --key KEY.pem --out FOLDER --file setup.bin --soft KTCLIENT --ver 2.1 \\
             [--rollout 10] [--days 7] [--check-name check] [--db fleet.sqlite] [--statement-only]

FOLDER/<file>.minisig: "soft=<soft> ver=<ver> file=<file> size=<bytes> rollout=<P>" (P 0..100;
  0 halts the release everywhere). Change the share by running publish again: only this file changes.
FOLDER/<check-name>.minisig: the statement "soft=<soft> ver=<ver> expires=<now + days>", served at
  the version check's address followed by ".minisig". Re-sign it before it expires (daily, from cron)
  with --statement-only.
--db records the share with its time for the fleet page's chart.
"""
import argparse
import os
import sys
import time

import fleet_store
import release_signing


def publish(args, now=None):
    now = int(now or time.time())
    key = release_signing.load_key(args.key)
    written = []
    if not args.statement_only:
        installer = os.path.join(args.out, args.file)
        comment = "soft=%s ver=%s file=%s size=%d rollout=%d" % (
            args.soft, args.ver, os.path.basename(args.file), os.path.getsize(installer), args.rollout)
        written.append(write(installer + ".minisig", release_signing.signature_text(key, installer, comment)))
        if args.db:
            fleet_store.add_rollout(args.db, args.soft, args.ver, args.rollout, now)
    statement = release_signing.statement_text(key, args.statement_soft or args.soft, args.ver,
                                               now + int(args.days * 86400))
    written.append(write(os.path.join(args.out, args.check_name + ".minisig"), statement))
    return written


def write(path, text):
    """Whole or not at all: a client never reads half a signature."""
    draft = path + ".part"
    with open(draft, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(draft, path)
    return path


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--key", required=True, help="the publisher's key (PKCS#8 PEM)")
    parser.add_argument("--out", required=True, help="the folder the installer is served from")
    parser.add_argument("--file", required=True, help="the installer's name inside --out")
    parser.add_argument("--soft", required=True, help="SoftId of the program")
    parser.add_argument("--statement-soft", help="the statement's soft field (default --soft; * for every program)")
    parser.add_argument("--ver", required=True)
    parser.add_argument("--rollout", type=int, default=100, choices=range(0, 101), metavar="0..100")
    parser.add_argument("--days", type=float, default=7, help="the statement's lifetime")
    parser.add_argument("--check-name", default="check", help="last part of the version check's address")
    parser.add_argument("--db", help="the fleet database that keeps the rollout over time")
    parser.add_argument("--statement-only", action="store_true", help="re-sign only the statement")
    args = parser.parse_args(argv)
    for path in publish(args):
        print(path)


if __name__ == "__main__":
    sys.exit(main())
