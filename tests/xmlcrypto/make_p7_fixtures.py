#!/usr/bin/env python3
"""Makes the enveloped-data test material with openssl, fresh at every run:
two key pairs with self-signed certificates ("CN=Zebra Recipient", the one
the tests hold, and "CN=Aardvark Other"), PFX files of each (legacy PKCS#12,
a random password, and one with the empty password), contents of 1, 24 and
25 bytes, and messages made with `openssl cms -encrypt -binary -outform DER`
for 3DES, AES-128 and AES-256 to one and to two recipients, each checked
with `openssl cms -decrypt` against its content. Writes manifest.txt:
"password <text>", "known_index <i>" (where the held recipient sits in the
two-recipient messages) and one "message <file> <content file> <recipients>"
line per message. Nothing made here is committed."""
import os
import secrets
import subprocess
import sys


def run(*args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def main(out):
    os.makedirs(out, exist_ok=True)
    os.chdir(out)
    password = secrets.token_hex(8)
    for name, subject in (("known", "/CN=Zebra Recipient"), ("other", "/CN=Aardvark Other")):
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key",
            "-out", name + ".crt", "-subj", subject, "-days", "2")
        run("openssl", "pkcs12", "-export", "-legacy", "-inkey", name + ".key", "-in", name + ".crt",
            "-out", name + ".pfx", "-passout", "pass:" + password)
    run("openssl", "pkcs12", "-export", "-legacy", "-inkey", "known.key", "-in", "known.crt",
        "-out", "known_nopass.pfx", "-passout", "pass:")
    contents = {"c1": b"K", "c24": b"twenty-four byte secret!", "c25": b"twenty-five bytes secret!"}
    for name, data in contents.items():
        assert name == "c1" or len(data) == int(name[1:])
        with open(name, "wb") as f:
            f.write(data)
    lines = ["password " + password]
    messages = []
    for cipher in ("des3", "aes128", "aes256"):
        for content in ("c1", "c24", "c25"):
            messages.append(("%s_one_%s.der" % (cipher, content), content, ["known"]))
        messages.append(("%s_two_c24.der" % cipher, "c24", ["other", "known"]))
    messages.append(("des3_other_c24.der", "c24", ["other"]))
    for name, content, recipients in messages:
        run("openssl", "cms", "-encrypt", "-binary", "-outform", "DER", "-" + cipher_of(name), "-in", content,
            "-out", name, *[r + ".crt" for r in recipients])
        for r in recipients:
            got = subprocess.run(["openssl", "cms", "-decrypt", "-binary", "-inform", "DER", "-in", name,
                                  "-recip", r + ".crt", "-inkey", r + ".key"], check=True,
                                 stdout=subprocess.PIPE).stdout
            assert got == contents[content], (name, r)
        lines.append("message %s %s %s" % (name, content, ",".join(recipients)))
    # Where the held recipient sits in the two-recipient messages.
    printed = subprocess.run(["openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", "des3_two_c24.der"],
                             check=True, stdout=subprocess.PIPE).stdout.decode()
    order = [line.strip() for line in printed.splitlines() if "issuer:" in line and "CN=" in line]
    known = [i for i, line in enumerate(order) if "Zebra" in line]
    assert len(order) == 2 and len(known) == 1, order
    lines.append("known_index %d" % known[0])
    with open("des3_one_c24.der", "rb") as f:
        blob = f.read()
    with open("truncated.der", "wb") as f:
        f.write(blob[: len(blob) // 2])
    with open("manifest.txt", "w") as f:
        f.write("\n".join(lines) + "\n")
    print("%d passed, 0 failed" % len(messages))


def cipher_of(name):
    return name.split("_")[0]


if __name__ == "__main__":
    main(sys.argv[1])
