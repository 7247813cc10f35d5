#!/usr/bin/env python3
"""Compares each PNG's image data with what zlib level 6 makes of the same
filtered rows (the PNG's own filter bytes, so only the deflate differs).

usage: png_vs_zlib.py DIR [DIR2]
  DIR alone: lists the PNGs whose IDAT bytes exceed zlib-6's, and totals.
  DIR DIR2: also compares each PNG of DIR2 with DIR's file of the same name
  (pixels must match; lists size changes)."""
import os, struct, sys, zlib

def chunks(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG')
    pos, idat, ihdr = 8, [], None
    while pos + 8 <= len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR': ihdr = body
        elif kind == b'IDAT': idat.append(body)
        pos += 12 + n
    return ihdr, b''.join(idat), len(data)

def zlib6(raw):
    c = zlib.compressobj(6, zlib.DEFLATED, 15, 8, zlib.Z_DEFAULT_STRATEGY)
    return len(c.compress(raw) + c.flush())

def walk(d):
    for root, _, files in os.walk(d):
        for f in files:
            if f.lower().endswith('.png'):
                p = os.path.join(root, f)
                yield os.path.relpath(p, d), p

def why(raw, ihdr, idat):
    w, h = struct.unpack('>II', ihdr[:8])
    ratio = len(raw) / max(1, len(idat))
    return '%dx%d raw %d ratio %.0f:1' % (w, h, len(raw), ratio)

def main():
    a = sys.argv[1]
    b = sys.argv[2] if len(sys.argv) > 2 else None
    tot_idat = tot_z = tot_file = 0
    larger = []
    files = sorted(walk(a))
    for rel, p in files:
        ihdr, idat, fsize = chunks(p)
        raw = zlib.decompress(idat)
        z = zlib6(raw)
        tot_idat += len(idat); tot_z += z; tot_file += fsize
        if len(idat) > z:
            larger.append((rel, len(idat), z, why(raw, ihdr, idat)))
    print('%d PNGs; IDAT %d bytes, zlib-6 %d (%+.2f %%); files %d bytes' %
          (len(files), tot_idat, tot_z, 100.0 * (tot_idat - tot_z) / max(1, tot_z), tot_file))
    print('%d larger than zlib-6:' % len(larger))
    for rel, n, z, w in sorted(larger, key=lambda t: (t[1] - t[2]) / t[2], reverse=True):
        print('  %-70s %9d %9d %+6d B %+.2f %%  %s' % (rel, n, z, n - z, 100.0 * (n - z) / z, w))
    if b:
        grew = changed = bad = 0
        old_total = new_total = 0
        for rel, p in files:
            q = os.path.join(b, rel)
            if not os.path.exists(q):
                print('missing in', b, rel); bad += 1; continue
            ia, da, sa = chunks(p)
            ib, db, sb = chunks(q)
            old_total += sa; new_total += sb
            if ia != ib or zlib.decompress(da) != zlib.decompress(db):
                print('PIXELS DIFFER', rel); bad += 1
            if sa != sb:
                changed += 1
                if sb > sa:
                    grew += 1; print('GREW', rel, sa, sb)
        print('vs %s: %d files changed size, %d grew, %d bad; files %d -> %d bytes (%+.3f %%)' %
              (b, changed, grew, bad, old_total, new_total, 100.0 * (new_total - old_total) / max(1, old_total)))

main()
