#!/usr/bin/env python3
"""Recomputes a time-based identifier that uniqueid_test made from synthetic
sources: the node's machine identity (SHA-1 of the volume serials as signed
decimal text and of the identify data, folded with bases 31 and 131), the
time fields from the clock's FILETIME, the clock sequence and the state
record with its SHA-1 digest. Exits non-zero on the first difference."""
import hashlib
import struct
import sys


def fold(digest):
    a = b = 0
    for byte in digest:
        a = (a * 31 + byte) & 0xFFFFFFFF
        b = (b * 131 + byte) & 0xFFFFFFFF
    return struct.pack("<II", a, b)


def identify_digest(out, returned, count_at, data_at):
    real = min(returned, len(out))
    if real <= data_at:
        return b""
    count = min(struct.unpack_from("<I", out, count_at)[0], real - data_at)
    return hashlib.sha1(out[data_at:data_at + count]).digest()


def main(path):
    fields = {"serial": [], "smart": [], "scsi": []}
    for line in open(path):
        key, _, value = line.strip().partition(" ")
        if key in ("serial",):
            fields[key].append(int(value))
        elif key in ("smart", "scsi"):
            returned, data = value.split()
            fields[key].append((int(returned), bytes.fromhex(data)))
        else:
            fields[key] = value
    text = fields["id"]
    problems = []
    checks = []

    def expect(what, got, want):
        checks.append(what)
        if got != want:
            problems.append("%s: got %s, want %s" % (what, got, want))

    expect("length", len(text), 90)
    expect("hyphens", (text[48], text[65]), ("-", "-"))
    material = bytes.fromhex(text[:48] + text[49:65] + text[66:86])
    expect("type", text[86:88], fields["type"])
    expect("code", text[88:90], fields["code"])

    # Machine identity: the serial texts, then the SMART digests, then SCSI.
    ident = b"".join(str(struct.unpack("<i", struct.pack("<I", s))[0]).encode() for s in fields["serial"])
    for returned, out in fields["smart"]:
        ident += identify_digest(out, returned, 0, 16)
    for returned, out in fields["scsi"]:
        ident += identify_digest(out, returned, 28, 44)
    expect("machine identity (node bytes 0-7)", material[10:18].hex(), fold(hashlib.sha1(ident).digest()).hex())

    # Time fields: 100-ns intervals since 1582-10-15.
    micros = int(fields["filetime"]) // 10 - 11644473600000000
    seconds, micro = divmod(micros, 1000000)
    stamp = (seconds + 12219292800) * 10000000 + micro * 10
    time_low, time_mid, time_hi, clock = struct.unpack(">IHHH", material[:10])
    expect("timestamp", (time_hi & 0x0FFF) << 48 | time_mid << 32 | time_low, stamp)
    expect("version", time_hi >> 12, 1)
    expect("variant", clock >> 14, 2)

    # State record: clock sequence, seconds (low 32 bits), micros, tick, digest.
    state = bytes.fromhex(fields["state"])
    expect("state size", len(state), 36)
    seq, sec32, usec, tick = struct.unpack("<IIII", state[:16])
    expect("state clock sequence", seq, clock & 0x3FFF)
    expect("state seconds", sec32, seconds & 0xFFFFFFFF)
    expect("state micros", usec, micro)
    expect("state tick", tick, 0)
    masked = struct.pack("<I", seq & 0x3FFF) + state[4:16]
    expect("state digest", state[16:].hex(), hashlib.sha1(masked).hexdigest())

    for p in problems:
        print(p)
    print("%d passed, %d failed" % (len(checks) - len(problems), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
