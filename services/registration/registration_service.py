#!/usr/bin/env python3
"""Stand-in for the registration service behind Quillon's WeChat official account.

Serves, over HTTP on loopback, the three form POSTs that Quillon sends through libPostlet.so
(form fields nsrsbh, skpbh, ext1, ext2, code; UTF-8, application/x-www-form-urlencoded):

  /swiftbill/apply/binding           registers a machine; code = its verification code
                                     reply "200" registered, "404" refused (wrong code)
  /swiftbill/apply/querybindinglist  the bindings of a registered machine, each record
                                     id→nsrsbh→skpbh→kpdm→phone→openid followed by "^^";
                                     "404" when the machine is not registered
  /swiftbill/apply/unbinding         removes binding number `code` of that machine
                                     reply "200" removed, "404" no such binding

The verification code is the one Quillon shows: MD5 over the GBK bytes of
tax number + VERIFY_INFIX + machine number, last six hex digits in upper case.
VERIFY_INFIX must equal kVerifyInfix in quillon/service/verify_code.h.

Registrations and bindings are kept in SQLite. A WeChat user binds a machine through the
official account by typing its verification code; the subcommand add-binding does the same:

  registration_service.py serve --db reg.sqlite [--port 18090] [--print-port]
  registration_service.py add-binding --db reg.sqlite --code 1A2B3C --phone 13800000000 [--kpdm 001]
  registration_service.py add-binding --db reg.sqlite --nsrsbh X --skpbh Y --phone P   (no code check)
  registration_service.py list --db reg.sqlite
"""

import argparse
import contextlib
import datetime
import hashlib
import sqlite3
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

VERIFY_INFIX = b"WXB"
DEFAULT_PORT = 18090
MAX_FORM_BYTES = 64 * 1024
RECORD_SEPARATOR = "^^"
FIELD_SEPARATOR = "\u2192"  # "→"

SCHEMA = """
CREATE TABLE IF NOT EXISTS registrations (
    nsrsbh TEXT NOT NULL,
    skpbh TEXT NOT NULL,
    registered_at TEXT NOT NULL,
    PRIMARY KEY (nsrsbh, skpbh)
);
CREATE TABLE IF NOT EXISTS bindings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    nsrsbh TEXT NOT NULL,
    skpbh TEXT NOT NULL,
    kpdm TEXT NOT NULL,
    phone TEXT NOT NULL,
    openid TEXT NOT NULL,
    bound_at TEXT NOT NULL
);
"""


def verify_code(nsrsbh, skpbh):
    data = nsrsbh.encode("gbk") + VERIFY_INFIX + skpbh.encode("gbk")
    return hashlib.md5(data).hexdigest()[-6:].upper()


def now():
    return datetime.datetime.now().isoformat(timespec="seconds")


@contextlib.contextmanager
def database(path):
    conn = sqlite3.connect(path, timeout=10)
    try:
        conn.executescript(SCHEMA)
        with conn:
            yield conn
    finally:
        conn.close()


def is_registered(conn, nsrsbh, skpbh):
    row = conn.execute("SELECT 1 FROM registrations WHERE nsrsbh = ? AND skpbh = ?", (nsrsbh, skpbh)).fetchone()
    return row is not None


def register(conn, form):
    nsrsbh, skpbh = form["nsrsbh"], form["skpbh"]
    if not nsrsbh or form["code"] != verify_code(nsrsbh, skpbh):
        return "404"
    conn.execute("INSERT OR IGNORE INTO registrations VALUES (?, ?, ?)", (nsrsbh, skpbh, now()))
    return "200"


def binding_list(conn, form):
    nsrsbh, skpbh = form["nsrsbh"], form["skpbh"]
    if not is_registered(conn, nsrsbh, skpbh):
        return "404"
    rows = conn.execute(
        "SELECT id, nsrsbh, skpbh, kpdm, phone, openid FROM bindings WHERE nsrsbh = ? AND skpbh = ? ORDER BY id",
        (nsrsbh, skpbh),
    )
    return "".join(FIELD_SEPARATOR.join(str(field) for field in row) + RECORD_SEPARATOR for row in rows)


def unbind(conn, form):
    deleted = conn.execute(
        "DELETE FROM bindings WHERE CAST(id AS TEXT) = ? AND nsrsbh = ? AND skpbh = ?",
        (form["code"], form["nsrsbh"], form["skpbh"]),
    ).rowcount
    return "200" if deleted else "404"


ROUTES = {
    "/swiftbill/apply/binding": register,
    "/swiftbill/apply/querybindinglist": binding_list,
    "/swiftbill/apply/unbinding": unbind,
}
FIELDS = ("nsrsbh", "skpbh", "ext1", "ext2", "code")


def parse_form(body):
    """The form fields as text; None when the body is not a UTF-8 url-encoded form."""
    try:
        pairs = urllib.parse.parse_qs(body.decode("ascii"), keep_blank_values=True, encoding="utf-8", errors="strict")
    except (UnicodeDecodeError, ValueError):
        return None
    return {name: pairs.get(name, [""])[0] for name in FIELDS}


class Handler(BaseHTTPRequestHandler):
    server_version = "RegistrationStandIn/1.0"

    def do_POST(self):
        route = ROUTES.get(urllib.parse.urlsplit(self.path).path)
        length = int(self.headers.get("Content-Length") or 0)
        if route is None or not 0 <= length <= MAX_FORM_BYTES:
            self.answer(404, "")
            return
        form = parse_form(self.rfile.read(length))
        if form is None:
            self.answer(200, "404")
            return
        with database(self.server.db_path) as conn:
            self.answer(200, route(conn, form))

    def do_GET(self):
        self.answer(404, "")

    def answer(self, status, text):
        body = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        if self.server.verbose:
            super().log_message(format, *args)


def serve(args):
    with database(args.db):
        pass
    server = ThreadingHTTPServer((args.host, args.port), Handler)
    server.db_path = args.db
    server.verbose = args.verbose
    if args.print_port:
        print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


def add_binding(args):
    with database(args.db) as conn:
        if args.code is not None:
            machines = conn.execute("SELECT nsrsbh, skpbh FROM registrations").fetchall()
            matches = [m for m in machines if verify_code(*m) == args.code.upper()]
            if not matches:
                print("no registered machine has this verification code", file=sys.stderr)
                return 1
            nsrsbh, skpbh = matches[0]
        elif args.nsrsbh is not None and args.skpbh is not None:
            nsrsbh, skpbh = args.nsrsbh, args.skpbh
        else:
            print("give --code, or --nsrsbh and --skpbh", file=sys.stderr)
            return 2
        cursor = conn.execute(
            "INSERT INTO bindings (nsrsbh, skpbh, kpdm, phone, openid, bound_at) VALUES (?, ?, ?, ?, ?, ?)",
            (nsrsbh, skpbh, args.kpdm, args.phone, args.openid, now()),
        )
        print(cursor.lastrowid)
    return 0


def list_all(args):
    with database(args.db) as conn:
        for nsrsbh, skpbh in conn.execute("SELECT nsrsbh, skpbh FROM registrations ORDER BY nsrsbh, skpbh"):
            print("\t".join(("registered", nsrsbh, skpbh, verify_code(nsrsbh, skpbh))))
        for row in conn.execute("SELECT id, nsrsbh, skpbh, kpdm, phone, openid FROM bindings ORDER BY id"):
            print("\t".join(["binding"] + [str(field) for field in row]))
    return 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)

    p = commands.add_parser("serve", help="answer Quillon's requests")
    p.add_argument("--db", required=True, help="SQLite database file (created when missing)")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=DEFAULT_PORT, help="0 picks a free port")
    p.add_argument("--print-port", action="store_true", help="print the port on one line once listening")
    p.add_argument("--verbose", action="store_true", help="log every request to stderr")
    p.set_defaults(run=serve)

    p = commands.add_parser("add-binding", help="bind a WeChat user to a machine")
    p.add_argument("--db", required=True)
    p.add_argument("--code", help="verification code of a registered machine")
    p.add_argument("--nsrsbh")
    p.add_argument("--skpbh")
    p.add_argument("--phone", default="")
    p.add_argument("--kpdm", default="")
    p.add_argument("--openid", default="")
    p.set_defaults(run=add_binding)

    p = commands.add_parser("list", help="print registrations and bindings, fields separated by tabs")
    p.add_argument("--db", required=True)
    p.set_defaults(run=list_all)

    args = parser.parse_args(argv)
    return args.run(args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
