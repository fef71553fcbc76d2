#!/usr/bin/env python3
"""Writes sample.pdf: a small one-page PDF of our own for the demo and tests."""
import os

lines = [
    "Velto PDF browser plug-in",
    "Sample document streamed by the stand-in browser.",
]
text_ops = ["BT", "/F1 24 Tf", "72 720 Td", "(%s) Tj" % lines[0],
            "/F1 14 Tf", "0 -36 Td", "(%s) Tj" % lines[1], "ET"]
# Some filler so the stream arrives in several blocks.
for i in range(40):
    text_ops += ["BT", "/F1 10 Tf", "72 %d Td" % (640 - 14 * i),
                 "(Line %02d of the sample body text, for a stream of several blocks.) Tj" % (i + 1),
                 "ET"]
content = "\n".join(text_ops).encode("latin-1")

objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
    b"/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
    b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
]

out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
offsets = []
for number, body in enumerate(objects, start=1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
for offset in offsets:
    out += b"%010d 00000 n \n" % offset
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
    len(objects) + 1, xref)

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.pdf")
with open(path, "wb") as f:
    f.write(out)
print("wrote", path, len(out), "bytes")
