#!/usr/bin/env python3
"""Writes loading.gif, the container's download animation (resource "GIF" 151).

The picture is drawn here from geometry, not taken from anywhere: a ring of
six dots around the centre of a 73 x 61 canvas, one dot in the bar colour of
the progress control and the others fading to grey behind it, turning one
dot per frame.

File layout, which the container's picture control relies on:
  - GIF89a, logical screen 73 x 61, a 128-entry global colour table,
    background colour index 65 (white);
  - a NETSCAPE2.0 application extension (loop for ever);
  - six full-size frames at (0, 0), each with a graphic control extension:
    delay 20 (200 ms), transparent index 65, disposal 2 (restore to
    background) for the first five frames and 1 (leave in place) for the last.

Usage:
  make_loading_gif.py            write loading.gif next to this script
  make_loading_gif.py --check    exit 1 unless the committed loading.gif is
                                 byte for byte what this script makes and
                                 every frame decodes back to its pixels
  make_loading_gif.py --out P    write to P instead
"""
import math
import os
import struct
import sys

WIDTH, HEIGHT = 73, 61
FRAMES = 6
DELAY = 20                      # hundredths of a second
BACKGROUND = 65                 # palette index of white, also transparent
PALETTE_SIZE = 128

WHITE = (0xFF, 0xFF, 0xFF)
BAR_GREEN = (0x7C, 0xCD, 0x45)  # the progress bar's fill colour
GREY = (0xC4, 0xC4, 0xC4)
GREEN_LEVELS = 64               # indices 0..63: white -> green
GREY_BASE = 66                  # indices 66..127: white -> grey
GREY_LEVELS = PALETTE_SIZE - GREY_BASE

RING_RADIUS = 19.0
DOT_RADIUS = 6.0
CENTRE = (36.0, 30.0)
SUPERSAMPLE = 4


def blend(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def palette():
    colours = []
    for i in range(GREEN_LEVELS):
        colours.append(blend(WHITE, BAR_GREEN, i / (GREEN_LEVELS - 1)))
    colours.append((0x60, 0x60, 0x60))   # 64: a dark grey, unused by the drawing
    colours.append(WHITE)                # 65: background
    for i in range(GREY_LEVELS):
        colours.append(blend(WHITE, GREY, (i + 1) / GREY_LEVELS))
    assert len(colours) == PALETTE_SIZE
    return colours


def dot_coverage(x, y, cx, cy):
    """Share of pixel (x, y) that a dot centred at (cx, cy) covers."""
    inside = 0
    for sy in range(SUPERSAMPLE):
        for sx in range(SUPERSAMPLE):
            px = x + (sx + 0.5) / SUPERSAMPLE
            py = y + (sy + 0.5) / SUPERSAMPLE
            if (px - cx) ** 2 + (py - cy) ** 2 <= DOT_RADIUS ** 2:
                inside += 1
    return inside / (SUPERSAMPLE * SUPERSAMPLE)


def frame_pixels(frame):
    """Palette indices of one frame, row by row."""
    centres = []
    for dot in range(FRAMES):
        angle = 2 * math.pi * dot / FRAMES - math.pi / 2   # dot 0 at the top
        centres.append((CENTRE[0] + 0.5 + RING_RADIUS * math.cos(angle),
                        CENTRE[1] + 0.5 + RING_RADIUS * math.sin(angle)))
    pixels = []
    for y in range(HEIGHT):
        for x in range(WIDTH):
            index = BACKGROUND
            for dot, (cx, cy) in enumerate(centres):
                if abs(x + 0.5 - cx) > DOT_RADIUS + 1 or abs(y + 0.5 - cy) > DOT_RADIUS + 1:
                    continue
                cover = dot_coverage(x, y, cx, cy)
                if cover <= 0:
                    continue
                age = (frame - dot) % FRAMES          # 0: the leading dot
                if age == 0:
                    index = int(round(cover * (GREEN_LEVELS - 1)))
                else:
                    strength = cover * (1.0 - 0.15 * (age - 1))
                    level = int(round(strength * GREY_LEVELS))
                    index = GREY_BASE + level - 1 if level > 0 else BACKGROUND
                break
            pixels.append(index)
    return pixels


# ------------------------------------------------------------------ LZW

def lzw_encode(pixels, min_code_size):
    """GIF LZW: variable code width from min_code_size + 1 up to 12 bits,
    least significant bit first, a clear code at the start and whenever the
    table is full."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bit_buffer = 0
    bit_count = 0

    def emit(code, width):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += width
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    def reset():
        return {(i,): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, width = reset()
    emit(clear, width)
    current = ()
    for pixel in pixels:
        candidate = current + (pixel,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current], width)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table, next_code, width = reset()
        current = (pixel,)
    if current:
        emit(table[current], width)
    emit(end, width)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def lzw_decode(data, min_code_size, count):
    """The reverse of lzw_encode, to prove the written frames."""
    clear = 1 << min_code_size
    end = clear + 1
    pos = 0
    bit_buffer = 0
    bit_count = 0

    def read(width):
        nonlocal pos, bit_buffer, bit_count
        while bit_count < width:
            if pos >= len(data):
                raise ValueError("LZW data ends early")
            bit_buffer |= data[pos] << bit_count
            pos += 1
            bit_count += 8
        code = bit_buffer & ((1 << width) - 1)
        bit_buffer >>= width
        bit_count -= width
        return code

    out = []
    width = min_code_size + 1
    table = None
    previous = None
    while True:
        code = read(width)
        if code == clear:
            table = [(i,) for i in range(clear)] + [None, None]
            width = min_code_size + 1
            previous = None
            continue
        if code == end:
            break
        if previous is None:
            entry = table[code]
        elif code < len(table):
            entry = table[code]
            table.append(previous + entry[:1])
        elif code == len(table):
            entry = previous + previous[:1]
            table.append(entry)
        else:
            raise ValueError("LZW code out of range")
        out.extend(entry)
        previous = entry
        if len(table) == (1 << width) and width < 12:
            width += 1
    if len(out) != count:
        raise ValueError("LZW data gives %d pixels, not %d" % (len(out), count))
    return out


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


# ------------------------------------------------------------------ file

MIN_CODE_SIZE = 7                 # 128 colours


def build():
    colours = palette()
    size_bits = 6                 # 2 ** (6 + 1) == 128 entries
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", WIDTH, HEIGHT, 0x80 | (size_bits << 4) | size_bits,
                       BACKGROUND, 0)
    for rgb in colours:
        out += bytes(rgb)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + struct.pack("<H", 0) + b"\x00"
    for frame in range(FRAMES):
        disposal = 2 if frame < FRAMES - 1 else 1
        out += b"\x21\xF9\x04" + struct.pack("<BHB", (disposal << 2) | 0x01, DELAY,
                                             BACKGROUND) + b"\x00"
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, WIDTH, HEIGHT, 0)
        out.append(MIN_CODE_SIZE)
        out += sub_blocks(lzw_encode(frame_pixels(frame), MIN_CODE_SIZE))
    out.append(0x3B)
    return bytes(out)


def decoded_frames(data):
    """Pixels of every image of a file that build() wrote."""
    packed = data[10]
    pos = 13 + (3 << ((packed & 7) + 1) if packed & 0x80 else 0)
    frames = []
    while data[pos] != 0x3B:
        if data[pos] == 0x21:
            pos += 2
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
        elif data[pos] == 0x2C:
            w, h = struct.unpack_from("<HH", data, pos + 5)
            pos += 10
            code_size = data[pos]
            pos += 1
            chunks = bytearray()
            while data[pos]:
                chunks += data[pos + 1:pos + 1 + data[pos]]
                pos += data[pos] + 1
            pos += 1
            frames.append(lzw_decode(bytes(chunks), code_size, w * h))
        else:
            raise ValueError("unexpected block 0x%02X at %d" % (data[pos], pos))
    return frames


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "loading.gif")
    data = build()
    if "--check" in argv:
        with open(path, "rb") as f:
            committed = f.read()
        if committed != data:
            print("loading.gif differs from what make_loading_gif.py makes; run the script")
            return 1
        expected = [frame_pixels(frame) for frame in range(FRAMES)]
        if decoded_frames(committed) != expected:
            print("loading.gif frames do not decode to their pixels")
            return 1
        print("loading.gif: %d bytes, %d frames, matches its script" % (len(data), FRAMES))
        return 0
    if "--out" in argv:
        path = argv[argv.index("--out") + 1]
    with open(path, "wb") as f:
        f.write(data)
    print("wrote %s (%d bytes)" % (path, len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
