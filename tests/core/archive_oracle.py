#!/usr/bin/env python3
"""Writes the expected bytes of the archive record table, made with Python's
struct, for archive_test (one record a line: kind, value, hex bytes).

    archive_oracle.py OUT_FILE

Kinds and how their values are written in the table:
  u8 bool i32 u32 i64 u64   decimal integers
  f32                       a decimal number (rounded to a double, then to a float)
  text cstr span run        the bytes in hex ("-" for none); run is raw bytes
  wide wcstr                UTF-16 units, four hex digits each ("-" for none)
"""
import struct
import sys

RECORDS = [
    ("u8", "0"), ("u8", "127"), ("u8", "255"),
    ("bool", "0"), ("bool", "1"),
    ("i32", "0"), ("i32", "-5"), ("i32", "2147483647"), ("i32", "-2147483648"), ("i32", "16909060"),
    ("u32", "4294967295"), ("u32", "305419896"),
    ("i64", "-1"), ("i64", "9223372036854775807"), ("i64", "-9223372036854775808"),
    ("i64", "81985529216486895"),
    ("u64", "18446744073709551615"), ("u64", "4294967296"),
    ("f32", "0"), ("f32", "-0.0"), ("f32", "1.5"), ("f32", "0.1"), ("f32", "-123.25"),
    ("f32", "3.4028234663852886e38"), ("f32", "1e-30"),
    ("text", "-"), ("text", "616263"), ("text", "00ff0080"), ("text", "41" * 300),
    ("cstr", "-"), ("cstr", "68656c6c6f"),
    ("span", "-"), ("span", "7f00"),
    ("wide", "-"), ("wide", "00610062"), ("wide", "00fc20acd83dde00"), ("wide", "ffff0001"),
    ("wide", "006100000062"),
    ("wcstr", "-"), ("wcstr", "0041"),
    ("run", "-"), ("run", "0102030405"),
]


def units(value):
    if value == "-":
        return []
    return [int(value[i:i + 4], 16) for i in range(0, len(value), 4)]


def raw(value):
    return b"" if value == "-" else bytes.fromhex(value)


def encode(kind, value):
    if kind == "u8":
        return struct.pack("<B", int(value))
    if kind == "bool":
        return struct.pack("<?", bool(int(value)))
    if kind in ("i32", "u32", "i64", "u64"):
        code = {"i32": "<i", "u32": "<I", "i64": "<q", "u64": "<Q"}[kind]
        return struct.pack(code, int(value))
    if kind == "f32":
        return struct.pack("<f", float(value))
    if kind in ("text", "cstr", "span"):
        data = raw(value)
        return struct.pack("<i", len(data)) + data
    if kind == "run":
        return raw(value)
    if kind in ("wide", "wcstr"):
        u = units(value)
        return struct.pack("<i", 2 * (len(u) + 1)) + struct.pack("<%dH" % len(u), *u) + b"\0\0"
    raise ValueError(kind)


def main():
    with open(sys.argv[1], "w", encoding="ascii", newline="\n") as out:
        for kind, value in RECORDS:
            out.write("%s\t%s\t%s\n" % (kind, value, encode(kind, value).hex()))


if __name__ == "__main__":
    main()
