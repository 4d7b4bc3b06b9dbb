#!/usr/bin/env python3
"""Font table generator.

  fontgen.py scan OUT DIR...
      Writes the non-ASCII characters of the string and character literals of
      the C/C++ sources under the folders (one line, sorted). OUT is rewritten
      only when its content changes.

  fontgen.py tables --fontdir D --kanjidic K --pcf2bdf P --out O CHARS...
      Converts the Shinonome and M+ PCF fonts (through pcf2bdf) into C++ glyph
      tables in folder O: one source per family, the header zvn_font_gen.hpp
      and the converted BDF files (O/bdf). CHARS are text files whose
      characters the mini and std subsets must hold.
"""

import argparse
import gzip
import os
import re
import subprocess
import sys

SOURCE_EXT = ('.c', '.cc', '.cpp', '.cxx', '.h', '.hh', '.hpp', '.hxx', '.inc', '.ipp')


# ---------------------------------------------------------------- scan

_TOKEN = re.compile(r'''
    (?P<lc>//[^\n]*)
  | (?P<bc>/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^(\s\\]{0,16})\((?P<rbody>.*?)\)(?P=delim)")
  | (?P<str>(?P<pfx>u8|u|U|L)?(?P<q>["'])(?P<body>(?:\\.|[^\\\n])*?)(?P=q))
''', re.S | re.X)

_ESC = re.compile(r'\\(u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}|x[0-9A-Fa-f]+|[0-7]{1,3}|.)', re.S)


def literal_texts(src):
    """Yields the decoded text of every string and character literal."""
    for m in _TOKEN.finditer(src):
        if m.group('raw') is not None:
            yield m.group('rbody')
        elif m.group('str') is not None:
            wide = m.group('pfx') in ('L', 'u', 'U')

            def esc(e, wide=wide):
                s = e.group(1)
                if s[0] in 'uU':
                    return chr(int(s[1:], 16))
                if s[0] == 'x':
                    v = int(s[1:], 16)
                    return chr(v) if wide and v < 0x110000 else ''
                return ''
            yield _ESC.sub(esc, m.group('body'))


def scan_sources(dirs):
    chars = set()
    for d in dirs:
        for root, subdirs, files in os.walk(d):
            subdirs.sort()
            for f in sorted(files):
                if not f.endswith(SOURCE_EXT):
                    continue
                with open(os.path.join(root, f), encoding='utf-8', errors='replace') as fh:
                    src = fh.read()
                for text in literal_texts(src):
                    chars.update(c for c in text if ord(c) >= 0x80)
    return chars


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as fh:
            if fh.read() == text:
                return
    except OSError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as fh:
        fh.write(text)
    os.replace(tmp, path)


def read_chars(path):
    chars = set()
    with open(path, encoding='utf-8') as fh:
        for line in fh:
            if line.startswith('#'):
                continue
            chars.update(c for c in line if ord(c) >= 0x80)
    return chars


# ---------------------------------------------------------------- BDF

class Bdf:
    """Glyphs of one BDF font rendered into its font bounding box."""

    def __init__(self, path):
        self.glyphs = {}  # encoding -> list of row bit strings (MSB left), box rows
        with open(path, encoding='latin-1') as fh:
            lines = fh.read().split('\n')
        i = 0
        while i < len(lines):
            w = lines[i].split()
            if w and w[0] == 'FONTBOUNDINGBOX':
                self.bw, self.bh, self.bx, self.by = map(int, w[1:5])
            elif w and w[0] == 'STARTCHAR':
                enc, bbx, rows = None, None, []
                i += 1
                while not lines[i].startswith('ENDCHAR'):
                    w = lines[i].split()
                    if w[0] == 'ENCODING':
                        enc = int(w[1])
                    elif w[0] == 'BBX':
                        bbx = list(map(int, w[1:5]))
                    elif w[0] == 'BITMAP':
                        i += 1
                        while not lines[i].startswith('ENDCHAR'):
                            rows.append(lines[i].strip())
                            i += 1
                        break
                    i += 1
                if enc is not None and enc >= 0:
                    self.glyphs[enc] = self._place(bbx, rows)
            i += 1

    def _place(self, bbx, rows):
        w, h, xo, yo = bbx
        box = [0] * self.bh
        top = (self.by + self.bh) - (yo + h)  # box row of the glyph's first row
        for r, hexrow in enumerate(rows[:h]):
            y = top + r
            if not hexrow or y < 0 or y >= self.bh:
                continue
            bits = int(hexrow, 16)
            nbits = len(hexrow) * 4
            v = 0
            for c in range(w):
                if bits >> (nbits - 1 - c) & 1:
                    x = xo - self.bx + c
                    if 0 <= x < self.bw:
                        v |= 1 << (self.bw - 1 - x)
            box[y] = v
        return box


def pcf_to_bdf(pcf2bdf, fontdir, name, bdfdir):
    out = os.path.join(bdfdir, name + '.bdf')
    src = os.path.join(fontdir, name + '.pcf.gz')
    tmp = os.path.join(bdfdir, name + '.pcf')
    with gzip.open(src) as fh, open(tmp, 'wb') as oh:
        oh.write(fh.read())
    subprocess.run([pcf2bdf, '-o', out, tmp], check=True)
    os.remove(tmp)
    return Bdf(out)


# ---------------------------------------------------------------- subsets

def jis_to_unicode(code, codec):
    try:
        s = bytes([(code >> 8) | 0x80, (code & 0xFF) | 0x80]).decode(codec)
    except UnicodeDecodeError:
        return None
    return ord(s) if len(s) == 1 else None


def is_kanji(u):
    return 0x4E00 <= u <= 0x9FFF


def classify(code, u):
    """Subset of a JIS cell mapped to u: 'kanji' (chosen by use), 'mini',
    'std', or None (only when a text uses it)."""
    row = code >> 8
    if is_kanji(u):
        return 'kanji'
    if row in (0x21, 0x22):
        return None if u == 0xFFE3 else 'mini'  # all symbols but the full-width macron
    if row in (0x23, 0x24, 0x25, 0x28):
        return 'mini'
    if row in (0x26, 0x27):
        return 'std'
    return None


def load_kanjidic(path):
    """Commonly used kanji: kanjidic grades 1 to 8."""
    common = set()
    with open(path, 'rb') as fh:
        text = fh.read().decode('euc_jp', errors='replace')
    for line in text.splitlines():
        if line.startswith('#') or not line:
            continue
        m = re.search(r' G([0-9]+)\b', line)
        if m and 1 <= int(m.group(1)) <= 8:
            common.add(ord(line[0]))
    return common


def wide_sets(bdf, mplus, text_chars, common):
    """(mini, std, full) dicts of unicode -> JIS code of a full-width font."""
    mini, std, full = {}, {}, {}
    for code in sorted(bdf.glyphs):
        if code < 0x2121:
            continue
        row = code >> 8
        u = jis_to_unicode(code, 'euc_jp') if row != 0x2D else None
        if u is None:
            if not mplus:
                continue
            u = jis_to_unicode(code, 'euc_jis_2004')
            if u is None or u in full:
                continue
            if row == 0x2D and chr(u) not in text_chars:
                full[u] = code  # special symbols
                continue
        if u < 0x100 or u in full:
            continue
        cls = classify(code, u)
        if cls == 'kanji':
            if chr(u) in text_chars:
                mini[u] = code
            elif u in common:
                std[u] = code
        elif cls == 'mini':
            mini[u] = code
        elif cls == 'std':
            std[u] = code
        elif chr(u) in text_chars:
            mini[u] = code
        else:
            continue
        full[u] = code
    std.update(mini)
    full.update(std)
    return mini, std, full


# ---------------------------------------------------------------- output

def pick_rows(font, height, codes=None):
    """First box row of the height-row window that drops the least ink of the
    glyphs (all, or those of the codes)."""
    bh = font.bh
    ink = [0] * bh
    for c, g in font.glyphs.items():
        if codes is None or c in codes:
            for r, v in enumerate(g):
                ink[r] += bin(v).count('1')
    best = min(range(bh - height + 1), key=lambda s: (sum(ink) - sum(ink[s:s + height]), s))
    return best


def fit_start(glyph, start, height):
    """Window start for one glyph: moved by the fewest rows that keep all its
    ink, when its ink spans at most height rows."""
    used = [r for r, v in enumerate(glyph or ()) if v]
    if used and used[-1] - used[0] < height:
        if used[0] < start:
            return used[0]
        if used[-1] >= start + height:
            return used[-1] - height + 1
    return start


def glyph_bytes(glyph, first, height, width, bw, nbytes=1):
    """Rows first.. of a box glyph (bw wide) cut or padded to width pixels,
    nbytes a row, most significant bit = leftmost pixel."""
    out = bytearray()
    for r in range(first, first + height):
        v = glyph[r] if glyph else 0
        v = v >> (bw - width) if bw >= width else v << (width - bw)
        out += (v << (8 * nbytes - width)).to_bytes(nbytes, 'big')
    return bytes(out)


def c_bytes(name, data):
    lines = ['const uint8_t %s[%d] =' % (name, len(data) + 1)]
    for i in range(0, len(data), 48):
        lines.append('    "' + ''.join('\\x%02x' % b for b in data[i:i + 48]) + '"')
    if not data:
        lines.append('    ""')
    lines[-1] += ';'
    return '\n'.join(lines) + '\n'


def c_u16(name, values):
    lines = ['const uint16_t %s[%d] = {' % (name, max(len(values), 1))]
    for i in range(0, len(values), 12):
        lines.append('    ' + ', '.join('0x%04x' % v for v in values[i:i + 12]) + ',')
    if not values:
        lines.append('    0,')
    lines.append('};')
    return '\n'.join(lines) + '\n'


# Families: name, cell width, cell height, description, full-width font,
# font for ASCII and Latin-1, font for half-width kana, M+ or not.
FAMILIES = [
    ('Shinonome12', 6, 12, 'Shinonome font 12dot', 'shnmk12', 'shnm6x12a', 'shnm6x12r', False),
    ('Shinonome14', 7, 14, 'Shinonome font 14dot', 'shnmk14', 'shnm7x14a', 'shnm7x14r', False),
    ('Shinonome16', 8, 16, 'Shinonome font 16dot', 'shnmk16', 'shnm8x16a', 'shnm8x16r', False),
    ('MP10', 5, 10, 'M+ BITMAP FONTS 10dot', 'mplus_j10r', 'mplus_j10r-iso', 'mplus_j10r-jisx0201', True),
    ('MP12', 6, 12, 'M+ BITMAP FONTS 12dot', 'mplus_j12r', 'mplus_f12r', 'mplus_f12r-jisx0201', True),
]

UNSUPPORTED_JIS = 0x222E  # geta mark, the customary stand-in for a missing character
PRIVATE_CODE = 0xE000     # Shinonome 16 only: a frame filling the cell


def frame_glyph(width, height):
    rows = []
    full = ((1 << width) - 1) << (16 - width)
    side = (1 << 15) | (1 << (16 - width))
    for r in range(height):
        v = full if r in (0, height - 1) else side
        rows += [v >> 8, v & 0xFF]
    return bytes(rows)


def lcd8x6(src):
    """6 x 7 ASCII glyphs from a 5-wide source: seven rows from the cap line;
    a glyph whose ink leaves them (descenders) is moved to fit when it can."""
    cap = next(r for r, v in enumerate(src.glyphs[ord('A')]) if v)
    out = bytearray()
    for code in range(128):
        g = src.glyphs.get(code) if code else None
        rows = list(g) if g else [0] * src.bh
        start = cap
        used = [r for r, v in enumerate(rows) if v]
        if used:
            lo, hi = used[0], used[-1]
            if hi - lo >= 7 or lo < start:
                start = lo
            elif hi >= start + 7:
                start = hi - 6
        rows += [0] * 7
        out += glyph_bytes(rows, start, 7, 6, src.bw)
    return bytes(out)


def generate(args):
    text_chars = set()
    for p in args.chars:
        text_chars |= read_chars(p)
    common = load_kanjidic(args.kanjidic)
    bdfdir = os.path.join(args.out, 'bdf')
    os.makedirs(bdfdir, exist_ok=True)
    header = ['// Generated by tools/fontgen/fontgen.py; do not edit.',
              '#pragma once', '#include <cstdint>', '', 'namespace ZVNFONT::gen {', '']
    for fam, cw, ch, desc, kname, aname, kananame, mplus in FAMILIES:
        kfont = pcf_to_bdf(args.pcf2bdf, args.fontdir, kname, bdfdir)
        afont = pcf_to_bdf(args.pcf2bdf, args.fontdir, aname, bdfdir)
        kana = pcf_to_bdf(args.pcf2bdf, args.fontdir, kananame, bdfdir)
        # The M+ boxes are a row taller than the cell: narrow glyphs keep the
        # rows printable ASCII uses (descenders), full-width ones their own.
        first_n = pick_rows(afont, ch, range(0x20, 0x7F))
        first_k = pick_rows(kfont, ch)

        ascii_t = b''.join(glyph_bytes(afont.glyphs.get(c) if c else None, first_n, ch, cw, afont.bw)
                           for c in range(128))
        latin_t = b''.join(glyph_bytes(afont.glyphs.get(c), first_n, ch, cw, afont.bw)
                           for c in range(0xA0, 0x100))
        # Kana (the sound marks sit in the top row) and full-width glyphs have
        # no baseline to keep: each is moved to fit the cell when it can.
        kana_g = [kana.glyphs.get(0xA0 + i) if i else None for i in range(64)]
        kana_t = b''.join(glyph_bytes(g, fit_start(g, first_n, ch), ch, cw, kana.bw) for g in kana_g)

        def wide(code, kfont=kfont, first_k=first_k, cw=cw, ch=ch):
            g = kfont.glyphs[code]
            return glyph_bytes(g, fit_start(g, first_k, ch), ch, cw * 2, kfont.bw, 2)

        src = ['// Generated by tools/fontgen/fontgen.py from %s, %s and %s; do not edit.'
               % (kname, aname, kananame),
               '#include "core/lcd/fonts/zvn_fonts.hpp"', '', 'namespace ZVNFONT {', '']
        src.append(c_bytes('font_%sr' % fam, ascii_t))
        src.append(c_bytes('font_%sr_latin1ex' % fam, latin_t))
        src.append(c_bytes('font_%sr_jisx201' % fam, kana_t))
        src.append(c_bytes('font_%sk_unsupported' % fam, wide(UNSUPPORTED_JIS)))
        for sub, cps in zip(('mini', 'std', 'full'), wide_sets(kfont, mplus, text_chars, common)):
            glyphs = {u: wide(code) for u, code in cps.items()}
            if fam == 'Shinonome16':
                glyphs[PRIVATE_CODE] = frame_glyph(cw * 2, ch)
            codes = sorted(glyphs)
            src.append(c_bytes('font_%sk_%s_data' % (fam, sub), b''.join(glyphs[u] for u in codes)))
            src.append(c_u16('font_%sk_%s_idx' % (fam, sub), codes))
            header.append('inline constexpr uint16_t %s_%s_count = %d;' % (fam, sub, len(codes)))
            header.append('inline constexpr const char %s_%s_name[] = "%s (%s_%s, %d)";'
                          % (fam, sub, desc, fam, sub, len(codes)))
        if fam == 'MP10':
            src.append(c_bytes('font_8x6', lcd8x6(afont)))
        src.append('} // namespace ZVNFONT')
        write_if_changed(os.path.join(args.out, 'zvn_font_%s.cpp' % fam), '\n'.join(src) + '\n')
    header += ['', '} // namespace ZVNFONT::gen', '']
    write_if_changed(os.path.join(args.out, 'zvn_font_gen.hpp'), '\n'.join(header))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == 'scan':
        if len(sys.argv) < 4:
            sys.exit('usage: fontgen.py scan OUT DIR...')
        chars = scan_sources(sys.argv[3:])
        write_if_changed(sys.argv[2], ''.join(sorted(chars)) + '\n')
        return
    ap = argparse.ArgumentParser()
    ap.add_argument('cmd', choices=['tables'])
    ap.add_argument('--fontdir', required=True)
    ap.add_argument('--kanjidic', required=True)
    ap.add_argument('--pcf2bdf', default='pcf2bdf')
    ap.add_argument('--out', required=True)
    ap.add_argument('chars', nargs='*')
    generate(ap.parse_intermixed_args())


if __name__ == '__main__':
    main()
