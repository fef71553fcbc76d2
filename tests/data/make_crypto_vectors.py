#!/usr/bin/env python3
"""Writes the hash and Base64 vectors that the crypto and Base64 tests read.

Each line: "<name> <length> <expected>", where the message of a given length
is byte i = (i * 167 + length * 13 + 5) & 0xFF, the same formula the tests
use. Names: md5, sha1, sha256, sha384, sha512 (hex digest from hashlib) and
b64 (the standard Base64 text from the base64 module, "-" for the empty one).
Lengths 0 to 300 cover every block boundary of the 64- and 128-byte block
hashes; a few longer ones cover runs of many blocks.
"""
import base64
import hashlib
import os
import sys

LENGTHS = list(range(0, 301)) + [511, 512, 513, 1000, 4095, 4096, 4097, 65535, 65536, 100003]


def message(length):
    return bytes((i * 167 + length * 13 + 5) & 0xFF for i in range(length))


def main():
    out = sys.argv[1]
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    lines = []
    for n in LENGTHS:
        data = message(n)
        for name in ("md5", "sha1", "sha256", "sha384", "sha512"):
            lines.append("%s %d %s" % (name, n, hashlib.new(name, data).hexdigest()))
        if n <= 300:
            lines.append("b64 %d %s" % (n, base64.b64encode(data).decode("ascii") or "-"))
    with open(out, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
