#!/usr/bin/env python3
"""Stand-in for the update and download service of KT_Update.

POST (any path but /files/... and /_control): the version check. The form fields RJDM and KHD_BB
select an entry of the catalogue; the reply is the compact JSON the updater reads.
GET /files/<name>: an installer from the files folder, with its MD5 as ETag; "Range: bytes=N-"
  (with an If-Range naming that ETag, or none) is answered 206 with the rest of the file.
GET /files/<name>.minisig: the publisher's signature of that installer: the file of that name
  when the files folder holds one, else made now with the signing key for the catalogue entry
  whose "file" is <name> (trusted comment "soft=<RJDM> ver=<ZXBB> file=<name> size=<bytes>").
GET <check path>.minisig (any path outside /files/): the publisher's statement of the current
  release: the file of that last name in the files folder when it holds one (as publish.py writes
  it), else made now: "soft=* ver=<highest ZXBB> expires=<now + 1 day>". A catalogue's "statement"
  object bends it for tests: "soft", "ver", "expires_in" (seconds), "form" "none" (404), "foreign"
  (another key) or "tampered" (the comment changed after signing). --statement-key signs it with
  another key than the installers.
POST <check path>/report: an update run's outcome (soft, from, to, result, reason, bucket), kept in
  the fleet database (--db, SQLite; default fleet.sqlite beside the catalogue). Not subject to the
  test modes.
GET /fleet: the publisher's fleet page (versions in use, outcomes per release, rollout over time).
POST /_control?mode=..&latency_ms=..: changes the test mode while running.

Test modes (for every request but /_control):
  normal    answer
  redirect  302 to the same address with "?redirected=1"
  404       404 Not Found
  drop      headers with the full length, half of the body, then the connection is closed
  stall     read the request, never answer
  ignore_if_range  a Range is answered 206 with the rest of the file as it is now, whatever
            If-Range names (as some caching proxies do)
--latency-ms waits before each answer.

Catalogue (JSON):
  {"versions": [{"RJDM": "*", "ZXBB": "3.0", "MS": "item|item", "DZ": "{base}/files/setup.bin",
                 "FHASH": "...", "QZZT": "N", "file": "setup.bin"}],
   "raw_reply": "..."}
An entry whose RJDM is "*" serves every software code. "{base}" in DZ becomes this server's own
address. Without FHASH, the MD5 of "file" in the files folder is given. When ZXBB equals the
client's KHD_BB the reply says there is nothing new. "raw_reply", when present, is sent verbatim.
An entry's "signing" object changes its signature for tests: "form" "ED" (default), "Ed" (the
legacy form), "none" (404) or "503" (503 Service Unavailable); "soft", "ver", "file", "size" replace the comment's fields,
"rollout" adds "rollout=<P>";
"content_of" names another file whose content is signed instead.

Signing key: --signing-key (PKCS#8 PEM; made there at first start when missing, default
signing_key.pem beside the catalogue). --keys-out writes its public key in minisign's form, the
update_keys.pub of the KT_Update program folder that is to trust this service.

--require-proxy refuses every download (GET) that did not come through an HTTP proxy (no "Via"
header, which a proxy such as tinyproxy adds) with 403, as an office network that lets only its
proxy out would.

Prints "PORT <n>" on its own line once it listens. --requests FILE appends every received form
as one JSON line.
"""
import argparse
import hashlib
import json
import os
import re
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

import fleet_page
import fleet_store
import release_signing

MAX_REPORT_BYTES = 4096

MODES = ("normal", "redirect", "404", "drop", "stall", "ignore_if_range")


class State:
    def __init__(self, args):
        self.args = args
        self.mode = args.mode
        self.latency_ms = args.latency_ms
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.signing_key = None


def load_catalogue(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def file_md5(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(65536), b""):
            digest.update(block)
    return digest.hexdigest().upper()


def version_key(version):
    """Dotted versions field by field, runs of digits as numbers before other runs (as KT_Update)."""
    return [[(0, int(run), "") if run.isdigit() else (1, 0, run.lower()) for run in re.findall(r"\d+|\D+", field)]
            for field in version.split(".")]


def compact(obj):
    return json.dumps(obj, ensure_ascii=False, separators=(",", ":"))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = None  # set by main

    def log_message(self, fmt, *args):
        if self.state.args.verbose:
            sys.stderr.write("%s %s\n" % (self.address_string(), fmt % args))

    def base(self):
        scheme = "https" if self.state.args.tls_cert else "http"
        host = self.headers.get("Host") or "127.0.0.1:%d" % self.server.server_address[1]
        return "%s://%s" % (scheme, host)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_REPORT_BYTES and self.path.split("?")[0].endswith("/report"):
            self.close_connection = True
            return b""
        return self.rfile.read(length) if length else b""

    def take_report(self, body):
        form = {k: v[0] for k, v in urllib.parse.parse_qs(body.decode("utf-8", "replace"),
                                                          keep_blank_values=True).items()}
        report = fleet_store.parse_report(form)
        if report is None:
            self.answer(400, b"not a report", "text/plain")
            return
        fleet_store.add_report(self.state.db, report)
        self.answer(204, b"", "text/plain")

    def test_mode(self):
        """Applies the test mode; True when the request has been dealt with."""
        with self.state.lock:
            mode, latency = self.state.mode, self.state.latency_ms
        if latency:
            time.sleep(latency / 1000.0)
        if mode == "stall":
            while not self.state.stopping.wait(0.2):
                pass
            self.close_connection = True
            return True
        if mode == "404":
            self.answer(404, b"not found", "text/plain")
            return True
        if mode == "redirect":
            sep = "&" if "?" in self.path else "?"
            self.send_response(302)
            self.send_header("Location", self.base() + self.path + sep + "redirected=1")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return True
        return False

    def answer(self, code, body, content_type, headers=()):
        with self.state.lock:
            drop = self.state.mode == "drop"
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if drop:
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
            return
        self.wfile.write(body)

    def do_GET(self):
        path = urllib.parse.urlparse(self.path).path
        if path == "/fleet":
            self.answer(200, fleet_page.render(self.state.db).encode("utf-8"), "text/html; charset=utf-8")
            return
        if self.test_mode():
            return
        if path.endswith(".minisig") and not path.startswith("/files/"):
            code, body = self.statement(os.path.basename(path))
            self.answer(code, body, "text/plain; charset=utf-8")
            return
        if self.state.args.require_proxy and not self.headers.get("Via"):
            self.answer(403, b"only through the proxy", "text/plain")
            return
        if not path.startswith("/files/") or not self.state.args.files:
            self.answer(404, b"not found", "text/plain")
            return
        name = urllib.parse.unquote(path[len("/files/"):])
        full = self.served_file(name)
        if full is None and name.endswith(".minisig"):
            code, signature = self.signature(name[: -len(".minisig")])
            if signature is not None:
                self.answer(code, signature, "text/plain; charset=utf-8")
                return
        if full is None:
            self.answer(404, b"not found", "text/plain")
            return
        with open(full, "rb") as f:
            body = f.read()
        etag = '"%s"' % hashlib.md5(body).hexdigest()
        start = self.range_start(len(body), etag)
        if start:
            self.answer(206, body[start:], "application/octet-stream",
                        [("ETag", etag), ("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body)))])
        else:
            self.answer(200, body, "application/octet-stream", [("ETag", etag)])

    def served_file(self, name):
        """The path of a file inside the files folder, or None."""
        root = os.path.realpath(self.state.args.files)
        full = os.path.realpath(os.path.join(root, name))
        return full if full.startswith(root + os.sep) and os.path.isfile(full) else None

    def signature(self, name):
        """The status and signature made now for the catalogue entry that serves name, or no body."""
        full = self.served_file(name)
        entry = next((v for v in load_catalogue(self.state.args.catalogue).get("versions", [])
                      if v.get("file") == name), None)
        if full is None or entry is None:
            return 404, None
        signing = entry.get("signing", {})
        form = signing.get("form", "ED")
        if form == "none":
            return 404, None
        if form == "503":
            return 503, b"service unavailable"
        content = self.served_file(signing["content_of"]) if "content_of" in signing else full
        comment = "soft=%s ver=%s file=%s size=%s" % (
            signing.get("soft", entry.get("RJDM", "*")), signing.get("ver", entry.get("ZXBB", "")),
            signing.get("file", name), signing.get("size", os.path.getsize(full)))
        if "rollout" in signing:
            comment += " rollout=%s" % signing["rollout"]
        return 200, release_signing.signature_text(self.state.signing_key, content, comment,
                                                   legacy=form == "Ed").encode("utf-8")

    def statement(self, name):
        """The status and text of the publisher's statement served as name."""
        full = self.served_file(name) if self.state.args.files else None
        if full is not None:
            with open(full, "rb") as f:
                return 200, f.read()
        catalogue = load_catalogue(self.state.args.catalogue)
        bent = catalogue.get("statement", {})
        if bent.get("form") == "none":
            return 404, b"not found"
        offered = [v.get("ZXBB", "") for v in catalogue.get("versions", [])]
        ver = bent.get("ver", max(offered, key=version_key) if offered else "0")
        key = Ed25519PrivateKey.generate() if bent.get("form") == "foreign" else self.state.statement_key
        text = release_signing.statement_text(key, bent.get("soft", "*"), ver,
                                              int(time.time()) + int(bent.get("expires_in", 86400)))
        if bent.get("form") == "tampered":
            text = text.replace("ver=%s " % ver, "ver=%s9 " % ver)
        return 200, text.encode("utf-8")

    def range_start(self, size, etag):
        """The first byte a request for the rest of this version of the file asks for, else 0."""
        wanted = self.headers.get("Range", "")
        if_range = self.headers.get("If-Range")
        with self.state.lock:
            if self.state.mode == "ignore_if_range":
                if_range = None
        if not (wanted.startswith("bytes=") and wanted.endswith("-")) or if_range not in (None, etag):
            return 0
        first = wanted[len("bytes="):-1]
        return int(first) if first.isdigit() and 0 < int(first) < size else 0

    def do_POST(self):
        url = urllib.parse.urlparse(self.path)
        body = self.read_body()
        if url.path == "/_control":
            self.control(urllib.parse.parse_qs(url.query))
            return
        form = urllib.parse.parse_qs(body.decode("ascii", "replace"), keep_blank_values=True)
        self.record(body, form)
        if url.path.endswith("/report"):
            self.take_report(body)
            return
        if self.test_mode():
            return
        self.answer(200, self.version_reply(form).encode("utf-8"), "application/json; charset=utf-8")

    def control(self, query):
        with self.state.lock:
            if "mode" in query and query["mode"][0] in MODES:
                self.state.mode = query["mode"][0]
            if "latency_ms" in query:
                self.state.latency_ms = int(query["latency_ms"][0])
            reply = compact({"mode": self.state.mode, "latency_ms": self.state.latency_ms})
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply.encode())

    def record(self, body, form):
        if not self.state.args.requests:
            return
        line = compact({"path": self.path, "body": body.decode("ascii", "replace"),
                        "form": {k: v[0] for k, v in form.items()}})
        with self.state.lock, open(self.state.args.requests, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def version_reply(self, form):
        catalogue = load_catalogue(self.state.args.catalogue)
        if "raw_reply" in catalogue:
            return catalogue["raw_reply"]
        soft = form.get("RJDM", [""])[0]
        client = form.get("KHD_BB", [""])[0]
        entry = next((v for v in catalogue.get("versions", []) if v.get("RJDM") in (soft, "*")), None)
        if entry is None or entry.get("ZXBB") == client:
            return compact({"CODE": "1", "ERROR_CODE": "0", "MSG": "no update"})
        digest = entry.get("FHASH")
        if digest is None and entry.get("file") and self.state.args.files:
            digest = file_md5(os.path.join(self.state.args.files, entry["file"]))
        return compact({"CODE": "1", "ERROR_CODE": "1", "ZXBB": entry.get("ZXBB", ""), "KHD_BB": client,
                        "MS": entry.get("MS", ""), "DZ": entry.get("DZ", "").replace("{base}", self.base()),
                        "FHASH": digest or "", "QZZT": entry.get("QZZT", "N")})


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--catalogue", required=True, help="JSON catalogue of versions")
    parser.add_argument("--files", help="folder of installer files served under /files/")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--tls-cert", help="server certificate (PEM): serve HTTPS")
    parser.add_argument("--tls-key", help="key of the server certificate (PEM)")
    parser.add_argument("--mode", choices=MODES, default="normal")
    parser.add_argument("--latency-ms", type=int, default=0)
    parser.add_argument("--requests", help="append every received form to this file (JSON lines)")
    parser.add_argument("--signing-key", help="the publisher's key (PKCS#8 PEM), made at first start when missing")
    parser.add_argument("--keys-out", help="write the matching update_keys.pub here")
    parser.add_argument("--statement-key", help="the key that signs the statement made now (default --signing-key)")
    parser.add_argument("--db", help="the fleet database (SQLite): reports and rollouts; default fleet.sqlite"
                                     " beside the catalogue")
    parser.add_argument("--require-proxy", action="store_true", help="refuse downloads that bypass a proxy")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    Handler.state = State(args)
    Handler.state.db = args.db or os.path.join(os.path.dirname(os.path.abspath(args.catalogue)), "fleet.sqlite")
    fleet_store.connect(Handler.state.db).close()
    key_path = args.signing_key or os.path.join(os.path.dirname(os.path.abspath(args.catalogue)), "signing_key.pem")
    Handler.state.signing_key = release_signing.make_key(key_path)
    Handler.state.statement_key = (release_signing.make_key(args.statement_key) if args.statement_key
                                   else Handler.state.signing_key)
    if args.keys_out:
        with open(args.keys_out, "w", encoding="utf-8") as f:
            f.write(release_signing.public_key_text(Handler.state.signing_key))
    server = ThreadingHTTPServer((args.host, args.port), Handler)
    server.daemon_threads = True
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        Handler.state.stopping.set()
        server.server_close()


if __name__ == "__main__":
    main()
