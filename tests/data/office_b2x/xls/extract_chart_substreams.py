#!/usr/bin/env python3
"""Writes every chart substream (BOF of type 0x0020 to its EOF) of the
Workbook streams of the given .xls files into OUT_DIR, one file each: seeds
for the fuzz_xls_chart target.

python3 extract_chart_substreams.py OUT_DIR FILE.xls...
"""
import os, struct, sys


def workbook_stream(data):
    """The "Workbook" (or "Book") stream of a compound file, or None."""
    if data[:8] != b'\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1':
        return None
    sector = 1 << struct.unpack_from('<H', data, 30)[0]
    mini_sector = 1 << struct.unpack_from('<H', data, 32)[0]
    n_fat, dir_start, _, mini_cutoff, mini_fat_start, n_mini_fat, difat_start, n_difat = \
        struct.unpack_from('<IIIIIIII', data, 44)
    def at(s):
        return 512 + s * sector
    difat = list(struct.unpack_from('<109I', data, 76))
    s = difat_start
    for _ in range(n_difat):
        ints = struct.unpack_from('<%dI' % (sector // 4), data, at(s))
        difat += ints[:-1]
        s = ints[-1]
    fat = []
    for s in difat[:n_fat]:
        fat += struct.unpack_from('<%dI' % (sector // 4), data, at(s))
    def chain(start, table):
        out, s, seen = [], start, set()
        while s < 0xFFFFFFFA and s not in seen and s < len(table):
            seen.add(s)
            out.append(s)
            s = table[s]
        return out
    def read(start, size):
        return b''.join(data[at(s):at(s) + sector] for s in chain(start, fat))[:size]
    dirs = read(dir_start, 1 << 30)
    entries = [dirs[i:i + 128] for i in range(0, len(dirs), 128)]
    root = entries[0]
    mini_stream = read(struct.unpack_from('<I', root, 116)[0], struct.unpack_from('<Q', root, 120)[0])
    mini_fat = list(struct.unpack_from('<%dI' % (n_mini_fat * sector // 4), read(mini_fat_start, n_mini_fat * sector)))
    for e in entries:
        name = e[:struct.unpack_from('<H', e, 64)[0]].decode('utf-16-le', 'replace').rstrip('\0')
        if name in ('Workbook', 'Book') and e[66] == 2:
            start, size = struct.unpack_from('<I', e, 116)[0], struct.unpack_from('<Q', e, 120)[0]
            if size < mini_cutoff:
                return b''.join(mini_stream[s * mini_sector:(s + 1) * mini_sector]
                                for s in chain(start, mini_fat))[:size]
            return read(start, size)
    return None


def chart_substreams(stream):
    p, out = 0, []
    while p + 4 <= len(stream):
        t, n = struct.unpack_from('<HH', stream, p)
        if t == 0x0809 and n >= 4 and struct.unpack_from('<H', stream, p + 6)[0] == 0x0020:
            q, depth = p, 0
            while q + 4 <= len(stream):
                t2, n2 = struct.unpack_from('<HH', stream, q)
                q += 4 + n2
                if t2 == 0x0809:
                    depth += 1
                elif t2 == 0x000A:
                    depth -= 1
                    if depth == 0:
                        break
            out.append(stream[p:q])
            p = q
            continue
        p += 4 + n
    return out


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for path in sys.argv[2:]:
        stream = workbook_stream(open(path, 'rb').read())
        if not stream:
            continue
        for i, chart in enumerate(chart_substreams(stream)):
            name = '%s-%d' % (os.path.splitext(os.path.basename(path))[0], i)
            with open(os.path.join(out_dir, name), 'wb') as f:
                f.write(chart)


if __name__ == '__main__':
    main()
