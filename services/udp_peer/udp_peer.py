#!/usr/bin/env python3
"""Local UDP peer of Quillon's scanner relay.

listen:       receives relayed scans, decrypts them with libCryptlet.so and prints one line each
              (the GBK text, or its hex bytes with --hex); the first line is "listening <port>".
send-ending:  sends the encrypted command "SessionEnding" behind a six-byte header, and keeps the
              sending socket open a while: on loopback Quillon asks the kernel who owns the
              sender's port while it handles the command, and refuses it when that socket is gone.
"""
import argparse
import ctypes
import os
import socket
import sys
import time

DEFAULT_KEY = "qhfpz"
DEFAULT_HEADER = "QLPEER"


class Cryptlet:
    """The relay cipher: the same library that Quillon binds."""

    def __init__(self, path, key):
        self._lib = ctypes.CDLL(path)
        for name in ("encryptData", "DecryptData"):
            fn = getattr(self._lib, name)
            fn.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int), ctypes.c_char_p]
            fn.restype = ctypes.c_int
        self._key = key.encode("gbk")

    def _run(self, fn, data, capacity):
        source = ctypes.create_string_buffer(data, len(data) + 1)
        output = ctypes.create_string_buffer(max(capacity, 1))
        length = ctypes.c_int(len(data))
        fn(source, self._key, ctypes.byref(length), output)
        return output.raw[: max(0, min(length.value, capacity))]

    def encrypt(self, plain):
        return self._run(self._lib.encryptData, plain, 2 * len(plain) + 100)

    def decrypt(self, data):
        return self._run(self._lib.DecryptData, data, len(data))


def library_path(args):
    if args.lib:
        return args.lib
    folder = os.environ.get("QUILLON_DIR")
    if not folder:
        sys.exit("udp_peer: give --lib or set QUILLON_DIR to Quillon's program folder")
    return os.path.join(folder, "libCryptlet.so")


def listen(args, cipher):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((args.bind, args.port))
    out = sys.stdout.buffer
    out.write(b"listening %d\n" % sock.getsockname()[1])
    out.flush()
    while True:
        data, _ = sock.recvfrom(65535)
        plain = cipher.decrypt(data)
        if args.hex:
            line = plain.hex().encode()
        else:
            line = plain.decode("gbk", errors="replace").encode()
        if args.stamp:
            line = b"%.6f " % time.time() + line
        out.write(line + b"\n")
        out.flush()


def send_ending(args, cipher):
    plain = args.header.encode("gbk") + args.command.encode("gbk")
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        if args.source:
            sock.bind((args.source, 0))
        sock.sendto(cipher.encrypt(plain), (args.host, args.port))
        time.sleep(args.hold)


def with_sanitizer_runtime():
    """A Cryptlet built with AddressSanitizer needs its runtime loaded before anything else."""
    runtime = os.environ.get("SANITIZER_RUNTIME")
    if not runtime or runtime in os.environ.get("LD_PRELOAD", ""):
        return
    env = dict(os.environ, LD_PRELOAD=runtime)
    # The interpreter itself is not instrumented; its own allocations are not ours to report.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    os.execve(sys.executable, [sys.executable] + sys.argv, env)


def main():
    with_sanitizer_runtime()
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--lib", help="path of libCryptlet.so (default: $QUILLON_DIR/libCryptlet.so)")
    parser.add_argument("--key", default=DEFAULT_KEY, help="relay key, as sys/UdpKey in iniSys.ini")
    sub = parser.add_subparsers(dest="command_name", required=True)

    p = sub.add_parser("listen", help="print relayed scans")
    p.add_argument("--port", type=int, default=6666, help="0 takes a free port")
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--hex", action="store_true", help="print the plain bytes in hex")
    p.add_argument("--stamp", action="store_true", help="prefix each line with the arrival time")

    p = sub.add_parser("send-ending", help="tell Quillon to end")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=7111)
    p.add_argument("--header", default=DEFAULT_HEADER, help="header before the command (six bytes)")
    p.add_argument("--command", default="SessionEnding")
    p.add_argument("--source", help="local address to send from (default: the system's choice)")
    p.add_argument("--hold", type=float, default=2.0, help="seconds the sending socket stays open")

    args = parser.parse_args()
    cipher = Cryptlet(library_path(args), args.key)
    try:
        (listen if args.command_name == "listen" else send_ending)(args, cipher)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
