#!/usr/bin/env python3
"""Writes the encrypted service-address files that the service tests read.

make_service_fixtures.py OUT_DIR [KEY]

Each fixture is a JSON text (or a deliberate non-object) encrypted for the
stand-in crypto module: upper-case hex of the plain bytes, byte i combined by
exclusive or with key[i % 32] and with (i * 7) & 0xFF. The key is the
product's crypto key padded with "a" to 32 characters.
"""
import os
import sys

FIXTURES = {
    # The active section's US and CN entries; members of other types are
    # skipped; a member name in capitals is kept as it is; comments allowed.
    "override": b"""// service addresses
{
  "activeSection": "Prod",
  "Prod": {
    "US": {
      "app crash": "https://crash.override.test",
      "App Crash": "https://capitals.override.test",
      "velto website": 42,
      "csh": {"nested": "https://nested.override.test"},
      "extra service": "https://extra.override.test",
      "cafe": "https://caf\xe9.override.test"
    },
    "CN": {
      "app crash": "https://cn-crash.override.test",
      "only in cn": "https://cn.override.test"
    }
  },
  "Other": {"US": {"app crash": "https://other-section.override.test"}}
}
""",
    # No activeSection: only a section named by the empty text is used.
    "no_active": b"""{
  "Prod": {"US": {"app crash": "https://unused.override.test"}}
}""",
    "empty_name_section": b"""{
  "": {"US": {"csh": "https://empty-name.override.test"}}
}""",
    "active_not_string": b"""{
  "activeSection": 7,
  "": {"US": {"csh": "https://empty-name.override.test"}},
  "7": {"US": {"csh": "https://seven.override.test"}}
}""",
    "null_section": b"""{"activeSection": "S", "S": null}""",
    "us_not_object": b"""{"activeSection": "S", "S": {"US": ["https://array.override.test"]}}""",
    "not_object": b"""["https://array.override.test"]""",
    "not_json": b"""{"activeSection": "S", "S": {"US": {"csh": """,
}


def encrypt(plain: bytes, key: bytes) -> bytes:
    out = bytes(b ^ key[i % 32] ^ ((i * 7) & 0xFF) for i, b in enumerate(plain))
    return out.hex().upper().encode("ascii")


def main() -> int:
    out_dir = sys.argv[1]
    key = (sys.argv[2] if len(sys.argv) > 2 else "Wendelrox2Tusqab").encode("ascii")
    key = (key + b"a" * 32)[:32]
    os.makedirs(out_dir, exist_ok=True)
    for name, plain in FIXTURES.items():
        with open(os.path.join(out_dir, name + ".enc"), "wb") as f:
            f.write(encrypt(plain, key))
    return 0


if __name__ == "__main__":
    sys.exit(main())
