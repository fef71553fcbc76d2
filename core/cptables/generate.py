#!/usr/bin/env python3
"""Generates the built-in code-page tables of qzcore (the *.inc files beside
this script) from Python's codecs, cross-checked against glibc's iconv.

    generate.py                 rewrite the tables in this folder
    generate.py --check DIR     regenerate in memory, compare with DIR; exit 1 on a difference
    generate.py --oracle DIR    write the expected mappings (flat arrays) for the tests

Which mapping a table holds:
- A code maps to a unit only where Python's codec and glibc's iconv give the
  same single unit for it. That drops the extras one of them adds to the
  published Windows tables (932: 0x80, 0xA0, 0xFD-0xFF; 950: 0x80 and the
  ETEN rows C6A1-C8FE).
- User-defined ranges stay unmapped: no code maps into the private use area
  U+E000-U+F8FF.
- 936: the byte 0x80 maps to U+20AC.
- The encode table is the exact inverse of the decode table: a unit maps to a
  code only when that code decodes to it; where several codes decode to one
  unit, the highest code wins. There are no best-fit mappings.
- Lead bytes are the code pages' own lead-byte ranges, also for lead bytes
  whose rows are entirely user-defined.
The header values each table must end with are pinned below; the script
fails when the data disagrees with them.

Standard library only; glibc is reached through ctypes.
"""
import ctypes
import ctypes.util
import os
import struct
import sys

NONE = 0xFEFF  # the tables' unmappable marker

SINGLE_BYTE = [874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258]
DOUBLE_BYTE = [932, 936, 949, 950]
ALL_PAGES = sorted(SINGLE_BYTE + DOUBLE_BYTE)

LEAD_BYTES = {
    932: list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)),
    936: list(range(0x81, 0xFF)),
    949: list(range(0x81, 0xFF)),
    950: list(range(0x81, 0xFF)),
}

# codePage: (minCharBytes, maxCharBytes, tableType, leadByteFlag, minCode, maxCode,
#            defaultCode, minUnicode, maxUnicode, defaultUnicode)
EXPECTED_HEADERS = {
    874: (1, 1, 1, 0, 0x0000, 0x00FB, 0x3F, 0x0000, 0x20AC, 0x3F),
    932: (1, 2, 2, 1, 0x0000, 0xFC4B, 0x3F, 0x0000, 0xFFE5, 0x3F),
    936: (1, 2, 2, 1, 0x0000, 0xFE4F, 0x3F, 0x0000, 0xFFE5, 0x3F),
    949: (1, 2, 2, 1, 0x0000, 0xFDFE, 0x3F, 0x0000, 0xFFE6, 0x3F),
    950: (1, 2, 2, 1, 0x0000, 0xF9FE, 0x3F, 0x0000, 0xFFE5, 0x3F),
}
for _cp in (1250, 1251, 1252, 1254, 1256, 1257, 1258):
    EXPECTED_HEADERS[_cp] = (1, 1, 1, 0, 0x0000, 0x00FF, 0x3F, 0x0000, 0x2122, 0x3F)
for _cp in (1253, 1255):
    EXPECTED_HEADERS[_cp] = (1, 1, 1, 0, 0x0000, 0x00FE, 0x3F, 0x0000, 0x2122, 0x3F)

EXTRA_MAPPINGS = {936: {0x80: 0x20AC}}


# --- the two sources ----------------------------------------------------------

class GlibcDecoder:
    """Decodes one code with glibc's iconv into a unit string, or None."""

    def __init__(self, charset):
        libc = ctypes.CDLL(ctypes.util.find_library('c'), use_errno=True)
        libc.iconv_open.restype = ctypes.c_void_p
        libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        libc.iconv.restype = ctypes.c_size_t
        pp = ctypes.POINTER(ctypes.c_char_p)
        ps = ctypes.POINTER(ctypes.c_size_t)
        libc.iconv.argtypes = [ctypes.c_void_p, pp, ps, pp, ps]
        libc.iconv_close.argtypes = [ctypes.c_void_p]
        self.libc = libc
        self.cd = libc.iconv_open(b'UTF-16LE', charset.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value):
            raise SystemExit('glibc iconv has no converter for ' + charset)
        self.out = ctypes.create_string_buffer(32)
        self.failed = ctypes.c_size_t(-1).value

    def __call__(self, data):
        libc = self.libc
        libc.iconv(self.cd, None, None, None, None)
        inp = ctypes.c_char_p(data)
        inleft = ctypes.c_size_t(len(data))
        outp = ctypes.cast(self.out, ctypes.c_char_p)
        outleft = ctypes.c_size_t(32)
        r = libc.iconv(self.cd, ctypes.byref(inp), ctypes.byref(inleft),
                       ctypes.byref(outp), ctypes.byref(outleft))
        if r == self.failed or inleft.value:
            return None
        libc.iconv(self.cd, None, None, ctypes.byref(outp), ctypes.byref(outleft))
        return self.out.raw[:32 - outleft.value].decode('utf-16le')


def python_decode(cp, data):
    try:
        return data.decode('cp%d' % cp)
    except UnicodeDecodeError:
        return None


def single_unit(text):
    return ord(text) if text is not None and len(text) == 1 else None


def is_private_use(unit):
    return 0xE000 <= unit <= 0xF8FF


def build_mapping(cp):
    """code -> unit for every mapped code, with the filters applied."""
    glibc = GlibcDecoder('CP%d' % cp)
    leads = set(LEAD_BYTES.get(cp, ()))
    codes = [b for b in range(256) if b not in leads]
    codes += [lead << 8 | trail for lead in sorted(leads) for trail in range(256)]
    mapping = {}
    for code in codes:
        data = bytes([code]) if code < 0x100 else bytes([code >> 8, code & 0xFF])
        a = single_unit(python_decode(cp, data))
        b = single_unit(glibc(data))
        if a is not None and a == b and not is_private_use(a):
            mapping[code] = a
    for code, unit in EXTRA_MAPPINGS.get(cp, {}).items():
        mapping[code] = unit
    for code in mapping:  # a lead byte never stands alone
        assert code > 0xFF or code not in leads, (cp, hex(code))
        assert code <= 0xFF or (code >> 8) in leads, (cp, hex(code))
    assert NONE not in mapping.values()
    return mapping


def decode_array(cp, mapping):
    """A flat decode array: 256 entries for a single-byte page, 65536 for a
    double-byte one (index = code; single bytes at their own value)."""
    size = 0x10000 if cp in LEAD_BYTES else 0x100
    arr = [NONE] * size
    for code, unit in mapping.items():
        arr[code] = unit
    return arr


def encode_array(mapping):
    arr = [NONE] * 0x10000
    for code in sorted(mapping):  # ascending: the highest code is written last
        arr[mapping[code]] = code
    return arr


def header_of(cp, mapping):
    double = cp in LEAD_BYTES
    return (1, 2 if double else 1, 2 if double else 1, 1 if double else 0,
            min(mapping), max(mapping), 0x3F,
            min(mapping.values()), max(mapping.values()), 0x3F)


# --- cutting the arrays into ranges ---------------------------------------------

KIND_TABLE, KIND_RUN, KIND_NONE, KIND_BYTES = 1, 2, 3, 4
MIN_RUN = 4        # a run of consecutive values this long gets a kind 2 range
MIN_NONE = 4       # so does a stretch of unmapped values (kind 3)
MIN_BYTES = 8      # a kind 4 range must cover at least this many values


class Data:
    """The data area of one table: uint16 little-endian values and bytes."""

    def __init__(self):
        self.bytes = bytearray()

    def add_u16s(self, values):
        off = len(self.bytes)
        for v in values:
            self.bytes += struct.pack('<H', v)
        return off

    def add_bytes_range(self, base, deltas):
        off = len(self.bytes)
        self.bytes += struct.pack('<H', base) + bytes(deltas)
        return off


def cut(values, data):
    """Ranges (first index, kind, data offset) covering values from index 0."""
    n = len(values)
    ranges = []

    def emit_gap(a, b):
        table = []  # pending kind 1 values, starting at table_start

        def flush(end):
            if table:
                ranges.append((end - len(table), KIND_TABLE, data.add_u16s(table)))
                table.clear()

        k = a
        while k < b:
            lo = hi = values[k]
            j = k
            while j < b and values[j] != NONE:
                lo2, hi2 = min(lo, values[j]), max(hi, values[j])
                if hi2 - lo2 > 255:
                    break
                lo, hi = lo2, hi2
                j += 1
            if j - k >= MIN_BYTES:
                flush(k)
                ranges.append((k, KIND_BYTES,
                               data.add_bytes_range(lo, [values[x] - lo for x in range(k, j)])))
                k = j
            else:
                table.append(values[k])
                k += 1
        flush(b)

    gap = 0
    i = 0
    while i < n:
        j = i
        if values[i] == NONE:
            while j < n and values[j] == NONE:
                j += 1
            if j - i >= MIN_NONE:
                emit_gap(gap, i)
                ranges.append((i, KIND_NONE, 0))
                gap = j
        else:
            while j < n and values[j] != NONE and values[j] == values[i] + (j - i):
                j += 1
            if j - i >= MIN_RUN:
                emit_gap(gap, i)
                ranges.append((i, KIND_RUN, data.add_u16s([values[i]])))
                gap = j
        i = j
    emit_gap(gap, n)
    return ranges


def cut_row(values, data):
    """The ranges of one lead byte's row: its mapped span as one table (kind
    1), unmapped stretches before and after it as kind 3. Decoding then finds
    its range in one or two steps; the rows cost more data than a tight cut."""
    mapped = [t for t, v in enumerate(values) if v != NONE]
    if not mapped:
        return [(0, KIND_NONE, 0)]
    first, last = mapped[0], mapped[-1]
    ranges = []
    if first > 0:
        ranges.append((0, KIND_NONE, 0))
    ranges.append((first, KIND_TABLE, data.add_u16s(values[first:last + 1])))
    if last < 255:
        ranges.append((last + 1, KIND_NONE, 0))
    return ranges


def lookup(ranges, data, index, end):
    """The value at index by the ranges' kinds (for the self-check)."""
    lo, hi = 0, len(ranges) - 1
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if ranges[mid][0] <= index:
            lo = mid
        else:
            hi = mid - 1
    first, kind, off = ranges[lo]
    d = index - first
    u16 = lambda o: data[o] | data[o + 1] << 8
    if kind == KIND_TABLE:
        return u16(off + 2 * d)
    if kind == KIND_RUN:
        return (u16(off) + d) & 0xFFFF
    if kind == KIND_BYTES:
        return (u16(off) + data[off + 2 + d]) & 0xFFFF
    return NONE


# --- output ---------------------------------------------------------------------

def c_array(ctype, name, values, per_line, fmt):
    lines = ['static const %s %s[%d] = {' % (ctype, name, len(values))]
    for i in range(0, len(values), per_line):
        lines.append('  ' + ', '.join(fmt % v for v in values[i:i + per_line]) + ',')
    lines.append('};')
    return '\n'.join(lines)


BANNER = ('// Generated by core/cptables/generate.py from Python\'s codecs, checked\n'
          '// against glibc iconv. Do not edit; rerun the script.\n')


def page_source(cp):
    mapping = build_mapping(cp)
    header = header_of(cp, mapping)
    if header != EXPECTED_HEADERS[cp]:
        raise SystemExit('code page %d: header %s, expected %s' %
                         (cp, [hex(x) for x in header], [hex(x) for x in EXPECTED_HEADERS[cp]]))
    dec = decode_array(cp, mapping)
    enc = encode_array(mapping)
    leads = LEAD_BYTES.get(cp, [])

    ddata = Data()
    first_level = []
    dranges = []
    for b in range(256):
        if b in leads:
            rs = cut_row(dec[b << 8:(b << 8) + 256], ddata)
            first_level.append(len(dranges) << 16 | len(rs))
            dranges += rs
        else:
            first_level.append(dec[b] << 16)
    edata = Data()
    eranges = cut(enc, edata)

    # Self-check: the ranges give back every value.
    for b in leads:
        entry = first_level[b]
        rs = dranges[entry >> 16:(entry >> 16) + (entry & 0xFFFF)]
        assert rs[0][0] == 0
        for t in range(256):
            assert lookup(rs, ddata.bytes, t, 256) == dec[b << 8 | t], (cp, b, t)
    for u in range(0x10000):
        assert lookup(eranges, edata.bytes, u, 0x10000) == enc[u], (cp, u)
    assert len(dranges) < 0x10000
    for _, _, off in dranges + eranges:
        assert off <= 0xFFFF, ('data offset beyond 16 bits', cp)

    out = [BANNER]
    out.append(c_array('uint32_t', 'kFirstLevel%d' % cp, first_level, 8, '0x%08X'))
    if dranges:
        out.append('static const QZ_CodePageDecodeRange kDecodeRanges%d[%d] = {' % (cp, len(dranges)))
        for i in range(0, len(dranges), 6):
            out.append('  ' + ' '.join('{0x%02X, %d, 0x%04X},' % r for r in dranges[i:i + 6]))
        out.append('};')
        out.append(c_array('uint8_t', 'kDecodeData%d' % cp, list(ddata.bytes), 16, '0x%02X'))
        out.append('static const QZ_CodePageDecodeTable kDecode%d = {kFirstLevel%d, kDecodeRanges%d,'
                   ' kDecodeData%d};' % (cp, cp, cp, cp))
    else:
        out.append('static const QZ_CodePageDecodeTable kDecode%d = {kFirstLevel%d, nullptr, nullptr};'
                   % (cp, cp))
    out.append('static const QZ_CodePageEncodeRange kEncodeRanges%d[%d] = {' % (cp, len(eranges)))
    full = [(f, eranges[i + 1][0] - 1 if i + 1 < len(eranges) else 0xFFFF, k, o)
            for i, (f, k, o) in enumerate(eranges)]
    for i in range(0, len(full), 4):
        out.append('  ' + ' '.join('{0x%04X, 0x%04X, %d, 0x%04X},' % r for r in full[i:i + 4]))
    out.append('};')
    out.append(c_array('uint8_t', 'kEncodeData%d' % cp, list(edata.bytes), 16, '0x%02X'))
    out.append('static const QZ_CodePageEncodeTable kEncode%d = {%d, kEncodeRanges%d, kEncodeData%d};'
               % (cp, len(full), cp, cp))
    h = header
    out.append('static const QZ_CodePageHeader kHeader%d = {%d, %d, %d, %d, %d, 0x%04X, 0x%04X, '
               '0x%04X, 0x%04X, 0x%04X, 0x%04X};' % ((cp, cp) + h))
    size = 1024 + 4 * len(dranges) + len(ddata.bytes) + 8 * len(full) + len(edata.bytes)
    return '\n'.join(out) + '\n', size


# The charset names and aliases behind the charset-name table, with their code
# pages. Names are compared without regard to ASCII case.
CHARSET_NAMES = [
    (37, 'ibm037 cp037 ebcdic-cp-us'),
    (437, 'ibm437 cp437 cspc8codepage437'),
    (500, 'ibm500 cp500 ebcdic-cp-be'),
    (708, 'asmo-708'),
    (720, 'dos-720'),
    (737, 'ibm737'),
    (775, 'ibm775'),
    (850, 'ibm850 cp850 cspc850multilingual'),
    (852, 'ibm852'),
    (855, 'ibm855'),
    (857, 'ibm857'),
    (858, 'ibm00858 pc-multilingual-850+euro'),
    (860, 'ibm860'),
    (861, 'ibm861'),
    (862, 'dos-862 ibm862'),
    (863, 'ibm863'),
    (864, 'ibm864'),
    (865, 'ibm865'),
    (866, 'cp866 ibm866'),
    (869, 'ibm869'),
    (870, 'ibm870'),
    (874, 'windows-874 dos-874 tis-620 iso-8859-11'),
    (875, 'cp875'),
    (932, 'shift_jis shift-jis sjis ms_kanji x-sjis csshiftjis cswindows31j windows-31j'),
    (936, 'gb2312 gbk cp936 chinese csgb2312 csiso58gb231280 gb_2312-80 iso-ir-58 x-gbk'),
    (949, 'ks_c_5601-1987 korean ks_c_5601 ksc5601 iso-ir-149 csksc56011987 cp949'),
    (950, 'big5 cn-big5 csbig5 cp950'),
    (1026, 'ibm1026 cp1026'),
    (1047, 'ibm01047'),
    (1140, 'ibm01140'),
    (1200, 'utf-16 unicode ucs-2 iso-10646-ucs-2 utf-16le'),
    (1201, 'unicodefffe utf-16be'),
    (1250, 'windows-1250 x-cp1250'),
    (1251, 'windows-1251 x-cp1251'),
    (1252, 'windows-1252 x-ansi us'),
    (1253, 'windows-1253'),
    (1254, 'windows-1254'),
    (1255, 'windows-1255'),
    (1256, 'windows-1256 cp1256'),
    (1257, 'windows-1257'),
    (1258, 'windows-1258'),
    (1361, 'johab'),
    (10000, 'macintosh'),
    (10001, 'x-mac-japanese'),
    (10002, 'x-mac-chinesetrad'),
    (10003, 'x-mac-korean'),
    (10004, 'x-mac-arabic'),
    (10005, 'x-mac-hebrew'),
    (10006, 'x-mac-greek'),
    (10007, 'x-mac-cyrillic'),
    (10008, 'x-mac-chinesesimp'),
    (10010, 'x-mac-romanian'),
    (10017, 'x-mac-ukrainian'),
    (10021, 'x-mac-thai'),
    (10029, 'x-mac-ce'),
    (10079, 'x-mac-icelandic'),
    (10081, 'x-mac-turkish'),
    (10082, 'x-mac-croatian'),
    (12000, 'utf-32'),
    (12001, 'utf-32be'),
    (20000, 'x-chinese-cns'),
    (20002, 'x-chinese-eten'),
    (20105, 'x-ia5'),
    (20106, 'x-ia5-german'),
    (20107, 'x-ia5-swedish'),
    (20108, 'x-ia5-norwegian'),
    (20127, 'us-ascii ascii ansi_x3.4-1968 ansi_x3.4-1986 cp367 csascii ibm367 iso-ir-6 iso646-us'),
    (20261, 'x-cp20261'),
    (20269, 'x-cp20269'),
    (20273, 'ibm273'),
    (20277, 'ibm277 ebcdic-cp-dk ebcdic-cp-no'),
    (20278, 'ibm278 ebcdic-cp-fi ebcdic-cp-se'),
    (20280, 'ibm280 ebcdic-cp-it'),
    (20284, 'ibm284 ebcdic-cp-es'),
    (20285, 'ibm285 ebcdic-cp-gb'),
    (20290, 'ibm290 ebcdic-jp-kana'),
    (20297, 'ibm297 ebcdic-cp-fr'),
    (20420, 'ibm420 ebcdic-cp-ar1'),
    (20423, 'ibm423 ebcdic-cp-gr'),
    (20424, 'ibm424 ebcdic-cp-he'),
    (20833, 'x-ebcdic-koreanextended'),
    (20838, 'ibm-thai'),
    (20866, 'koi8-r koi8 cskoi8r'),
    (20871, 'ibm871 ebcdic-cp-is'),
    (20880, 'ibm880 ebcdic-cyrillic'),
    (20905, 'ibm905 ebcdic-cp-tr'),
    (20924, 'ibm00924 ebcdic-latin9--euro'),
    (20936, 'x-cp20936'),
    (20949, 'x-cp20949'),
    (21025, 'cp1025'),
    (21866, 'koi8-u koi8-ru'),
    (28591, 'iso-8859-1 l1 latin1 iso_8859-1 iso-ir-100 ibm819 cp819 csisolatin1'),
    (28592, 'iso-8859-2 l2 latin2 iso_8859-2 iso-ir-101 csisolatin2'),
    (28593, 'iso-8859-3 l3 latin3 iso_8859-3 iso-ir-109 csisolatin3'),
    (28594, 'iso-8859-4 l4 latin4 iso_8859-4 iso-ir-110 csisolatin4'),
    (28595, 'iso-8859-5 cyrillic iso_8859-5 iso-ir-144 csisolatincyrillic'),
    (28596, 'iso-8859-6 arabic iso_8859-6 iso-ir-127 csisolatinarabic ecma-114'),
    (28597, 'iso-8859-7 greek iso_8859-7 iso-ir-126 csisolatingreek ecma-118 elot_928'),
    (28598, 'iso-8859-8 hebrew iso_8859-8 iso-ir-138 csisolatinhebrew visual'),
    (28599, 'iso-8859-9 l5 latin5 iso_8859-9 iso-ir-148 csisolatin5'),
    (28603, 'iso-8859-13'),
    (28605, 'iso-8859-15 l9 latin9 iso_8859-15 csisolatin9'),
    (29001, 'x-europa'),
    (38598, 'iso-8859-8-i logical'),
    (50220, 'iso-2022-jp'),
    (50221, 'csiso2022jp'),
    (50225, 'iso-2022-kr csiso2022kr'),
    (51932, 'euc-jp x-euc x-euc-jp'),
    (51936, 'euc-cn x-euc-cn'),
    (51949, 'euc-kr cseuckr'),
    (52936, 'hz-gb-2312'),
    (54936, 'gb18030'),
    (57002, 'x-iscii-de'),
    (57003, 'x-iscii-be'),
    (57004, 'x-iscii-ta'),
    (65000, 'utf-7 csunicode11utf7 unicode-1-1-utf-7 unicode-2-0-utf-7'),
    (65001, 'utf-8 unicode-1-1-utf-8 unicode-2-0-utf-8'),
]
NAME_COUNT = 255
NAME_PAGE_COUNT = 117


def name_hash(name):
    h = 0
    for c in name.encode('ascii'):
        if 0x41 <= c <= 0x5A:
            c += 32
        h = (h * 31 + c) & 0xFFFFFFFF
    return h


def names_source():
    entries = []
    for cp, names in CHARSET_NAMES:
        for name in names.split():
            entries.append((name_hash(name), cp, name))
    lowered = [n.lower() for _, _, n in entries]
    assert len(set(lowered)) == len(lowered), 'a charset name is listed twice'
    assert max(len(n) for n in lowered) < 64, 'the wide lookup copies names into 64 bytes'
    assert all(n.isascii() for n in lowered)
    pages = {cp for _, cp, _ in entries}
    if len(entries) != NAME_COUNT or len(pages) != NAME_PAGE_COUNT:
        raise SystemExit('charset names: %d names over %d code pages, expected %d over %d' %
                         (len(entries), len(pages), NAME_COUNT, NAME_PAGE_COUNT))
    entries.sort(key=lambda e: (e[0], e[2]))
    out = [BANNER, '// %d charset names and aliases over %d code pages, sorted by their hash.' %
           (len(entries), len(pages)),
           'static const QZ_CharsetNameEntry kCharsetNames[%d] = {' % len(entries)]
    for h, cp, name in entries:
        out.append('  {0x%08X, %d, "%s"},' % (h, cp, name))
    out.append('};')
    return '\n'.join(out) + '\n'


def index_source():
    out = [BANNER]
    for cp in ALL_PAGES:
        out.append('#include "cp%d.inc"' % cp)
    out.append('')
    out.append('// Sorted by code page.')
    out.append('static const QZ_CodePageTable kCodePageIndex[%d] = {' % len(ALL_PAGES))
    for cp in ALL_PAGES:
        out.append('  {&kHeader%d, &kDecode%d, &kEncode%d},' % (cp, cp, cp))
    out.append('};')
    return '\n'.join(out) + '\n'


def generate():
    files = {}
    total = 0
    for cp in ALL_PAGES:
        files['cp%d.inc' % cp], size = page_source(cp)
        total += size
    files['index.inc'] = index_source()
    files['charset_names.inc'] = names_source()
    return files, total


def write_oracle(outdir):
    """For each page: cp<N>.dec (uint16 LE per code: 256 or 65536 entries) and
    cp<N>.enc (uint16 LE per unit, 65536 entries), NONE where unmapped."""
    os.makedirs(outdir, exist_ok=True)
    for cp in ALL_PAGES:
        mapping = build_mapping(cp)
        for suffix, arr in (('dec', decode_array(cp, mapping)), ('enc', encode_array(mapping))):
            with open(os.path.join(outdir, 'cp%d.%s' % (cp, suffix)), 'wb') as f:
                f.write(struct.pack('<%dH' % len(arr), *arr))


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    if len(argv) == 3 and argv[1] == '--oracle':
        write_oracle(argv[2])
        return 0
    files, total = generate()
    if len(argv) == 3 and argv[1] == '--check':
        stale = []
        for name, text in sorted(files.items()):
            path = os.path.join(argv[2], name)
            try:
                with open(path, encoding='ascii') as f:
                    current = f.read()
            except OSError:
                current = None
            if current != text:
                stale.append(name)
        if stale:
            print('code-page tables out of date (rerun core/cptables/generate.py): ' + ' '.join(stale))
            return 1
        print('code-page tables are current (%d files)' % len(files))
        return 0
    if len(argv) != 1:
        print(__doc__)
        return 2
    for name, text in files.items():
        with open(os.path.join(here, name), 'w', encoding='ascii', newline='\n') as f:
            f.write(text)
    print('wrote %d files, about %d KB of table data' % (len(files), total // 1024))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
