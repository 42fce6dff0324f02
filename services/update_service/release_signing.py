#!/usr/bin/env python3
"""Signs installers the way the publisher does with minisign: prehashed Ed25519 ("ED",
BLAKE2b-512 of the file) with a trusted comment, or the legacy form ("Ed") for tests.

  release_signing.py keygen KEY.pem            make a key (PKCS#8 PEM) unless it exists
  release_signing.py pubkey KEY.pem            print its minisign public key (update_keys.pub)
  release_signing.py pubkey --new              print the public key of a fresh, discarded key
  release_signing.py sign KEY.pem FILE --comment TEXT [--legacy] [-o FILE.minisig]

The key id is the first 8 bytes of BLAKE2b over the public key, so it needs no second file.
"""
import argparse
import base64
import hashlib
import os
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey


def make_key(path):
    """The key at path, made there first when missing."""
    if not os.path.exists(path):
        key = Ed25519PrivateKey.generate()
        pem = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption())
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(pem)
    return load_key(path)


def load_key(path):
    with open(path, "rb") as f:
        return serialization.load_pem_private_key(f.read(), password=None)


def raw_public(key):
    return key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def key_id(key):
    return hashlib.blake2b(raw_public(key), digest_size=8).digest()


def public_key_text(key):
    kid = key_id(key)
    return "untrusted comment: minisign public key %s\n%s\n" % (
        kid[::-1].hex().upper(), base64.b64encode(b"Ed" + kid + raw_public(key)).decode())


def file_blake2b(path):
    digest = hashlib.blake2b(digest_size=64)
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.digest()


def signature_text(key, path, comment, legacy=False):
    """The .minisig text for the file at path."""
    if legacy:
        with open(path, "rb") as f:
            return signed_text(key, f.read(), b"Ed", comment)
    return signed_text(key, file_blake2b(path), b"ED", comment)


def statement_text(key, soft, ver, expires):
    """The publisher's statement of the current release: a signature of an empty file whose
    trusted comment alone counts."""
    return signed_text(key, hashlib.blake2b(b"", digest_size=64).digest(), b"ED",
                       "soft=%s ver=%s expires=%d" % (soft, ver, expires))


def signed_text(key, message, algorithm, comment):
    signature = key.sign(message)
    comment_bytes = comment.encode("utf-8")
    global_signature = key.sign(signature + comment_bytes)
    return "untrusted comment: signature from minisign secret key\n%s\ntrusted comment: %s\n%s\n" % (
        base64.b64encode(algorithm + key_id(key) + signature).decode(), comment,
        base64.b64encode(global_signature).decode())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    keygen = sub.add_parser("keygen")
    keygen.add_argument("key")
    pubkey = sub.add_parser("pubkey")
    pubkey.add_argument("key", nargs="?")
    pubkey.add_argument("--new", action="store_true")
    sign = sub.add_parser("sign")
    sign.add_argument("key")
    sign.add_argument("file")
    sign.add_argument("--comment", required=True)
    sign.add_argument("--legacy", action="store_true")
    sign.add_argument("-o", "--output")
    args = parser.parse_args()

    if args.command == "keygen":
        make_key(args.key)
    elif args.command == "pubkey":
        key = Ed25519PrivateKey.generate() if args.new else load_key(args.key)
        sys.stdout.write(public_key_text(key))
    else:
        text = signature_text(load_key(args.key), args.file, args.comment, args.legacy)
        with open(args.output or args.file + ".minisig", "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
