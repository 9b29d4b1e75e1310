#!/usr/bin/env python3
"""Writes src/crypto/SaslPrepTables.h: the data that preparing an AES-256
password needs, taken from the Unicode 3.2 character database and RFC 3454's
tables as Python's standard library carries them (unicodedata.ucd_3_2_0,
stringprep).  Run from the repository root (it formats its output with clang-format);
commit the result with it."""
import stringprep
import subprocess
import sys
import unicodedata

ucd = unicodedata.ucd_3_2_0
LIMIT = 0x110000


def ranges(test):
    out, start = [], None
    for cp in range(LIMIT):
        if 0xD800 <= cp <= 0xDFFF and test is not stringprep.in_table_c5:
            inside = False
        else:
            inside = test(chr(cp))
        if inside and start is None:
            start = cp
        elif not inside and start is not None:
            out.append((start, cp - 1))
            start = None
    if start is not None:
        out.append((start, LIMIT - 1))
    return out


def prohibited(ch):
    return (stringprep.in_table_c12(ch) or stringprep.in_table_c21_c22(ch) or stringprep.in_table_c3(ch)
            or stringprep.in_table_c4(ch) or stringprep.in_table_c5(ch) or stringprep.in_table_c6(ch)
            or stringprep.in_table_c7(ch) or stringprep.in_table_c8(ch) or stringprep.in_table_c9(ch))


def is_hangul_syllable(cp):
    return 0xAC00 <= cp <= 0xD7A3


def main():
    lines = ['#pragma once', '',
             '// Made by tools/make-saslprep-tables.py from the Unicode 3.2 character',
             '// database and the tables of RFC 3454; do not edit.',
             '#include <cstdint>', '', 'namespace pdffilter::saslprep {', '',
             'struct Range {', '  std::uint32_t first, last;', '};', '',
             'struct ClassRange {', '  std::uint32_t first, last;', '  std::uint8_t combiningClass;', '};', '',
             'struct Decomposition {', '  std::uint32_t codePoint;', '  std::uint16_t at, length;', '};', '',
             'struct Composition {', '  std::uint32_t first, second, composite;', '};', '']

    def emit_ranges(name, rs):
        lines.append('inline constexpr Range %s[] = {' % name)
        for a, b in rs:
            lines.append('    {0x%X, 0x%X},' % (a, b))
        lines.append('};')
        lines.append('')

    emit_ranges('kMappedToNothing', ranges(stringprep.in_table_b1))
    emit_ranges('kNonAsciiSpace', ranges(stringprep.in_table_c12))
    emit_ranges('kProhibited', ranges(prohibited))
    emit_ranges('kRandAL', ranges(stringprep.in_table_d1))
    emit_ranges('kLeftToRight', ranges(stringprep.in_table_d2))

    classes, start, current = [], None, 0
    for cp in range(LIMIT + 1):
        c = ucd.combining(chr(cp)) if cp < LIMIT else 0
        if c != current:
            if current != 0:
                classes.append((start, cp - 1, current))
            start, current = cp, c
    lines.append('inline constexpr ClassRange kCombiningClasses[] = {')
    for a, b, c in classes:
        lines.append('    {0x%X, 0x%X, %d},' % (a, b, c))
    lines.append('};')
    lines.append('')

    pool, entries = [], []
    for cp in range(LIMIT):
        if is_hangul_syllable(cp) or 0xD800 <= cp <= 0xDFFF:
            continue
        ch = chr(cp)
        if not ucd.decomposition(ch):
            continue
        full = ucd.normalize('NFKD', ch)
        if full == ch:
            continue
        entries.append((cp, len(pool), len(full)))
        pool.extend(ord(x) for x in full)
    assert len(pool) < 65536
    lines.append('inline constexpr std::uint32_t kDecompositionPool[] = {')
    for i in range(0, len(pool), 10):
        lines.append('    ' + ' '.join('0x%X,' % x for x in pool[i:i + 10]))
    lines.append('};')
    lines.append('')
    lines.append('inline constexpr Decomposition kDecompositions[] = {')
    for cp, at, n in entries:
        lines.append('    {0x%X, %d, %d},' % (cp, at, n))
    lines.append('};')
    lines.append('')

    pairs = []
    for cp in range(LIMIT):
        if is_hangul_syllable(cp) or 0xD800 <= cp <= 0xDFFF:
            continue
        d = ucd.decomposition(chr(cp))
        if not d or d.startswith('<'):
            continue
        parts = [int(x, 16) for x in d.split()]
        if len(parts) != 2:
            continue
        # A primary composite: what canonical composition gives back.
        if ucd.normalize('NFC', chr(parts[0]) + chr(parts[1])) == chr(cp):
            pairs.append((parts[0], parts[1], cp))
    pairs.sort()
    lines.append('inline constexpr Composition kCompositions[] = {')
    for a, b, c in pairs:
        lines.append('    {0x%X, 0x%X, 0x%X},' % (a, b, c))
    lines.append('};')
    lines.append('')
    lines.append('}  // namespace pdffilter::saslprep')
    with open('src/crypto/SaslPrepTables.h', 'w') as f:
        f.write('\n'.join(lines) + '\n')
    subprocess.run(['clang-format', '-i', 'src/crypto/SaslPrepTables.h'], check=True)


if __name__ == '__main__':
    sys.exit(main())
