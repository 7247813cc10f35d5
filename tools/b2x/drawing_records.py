#!/usr/bin/env python3
"""Cuts OfficeArt drawing records out of binary Office files and walks them.

  drawing_records.py cut FILE OUT     write the file's drawing records to OUT
  drawing_records.py walk BLOB        print the record tree of a cut blob

Cutting: a .doc gives its table stream's bytes at fcDggInfo, an .xls its
MSODRAWINGGROUP record joined with its CONTINUE records, a .ppt the first
0xF000 and 0xF002 containers of its "PowerPoint Document" stream. Walking
prints one line per record (in a Word blob each drawing after the group
is led by one byte, which is skipped): depth, type, instance, length, and for property
tables the entry count; containers (0xF000 to 0xF005) are entered, and a
blip store entry's embedded picture is printed as its child.
"""
import struct
import sys

import olefile

CONTAINERS = range(0xF000, 0xF006)
OPTIONS = (0xF00B, 0xF121, 0xF122)


def cut_doc(ole):
    word = ole.openstream('WordDocument').read()
    flags = struct.unpack_from('<H', word, 0x0A)[0]
    table = ole.openstream('1Table' if flags & 0x0200 else '0Table').read()
    fc, lcb = struct.unpack_from('<II', word, 0x22A)
    return table[fc:fc + lcb]


def cut_xls(ole):
    name = 'Workbook' if ole.exists('Workbook') else 'Book'
    data = ole.openstream(name).read()
    pos, out, inside = 0, bytearray(), False
    while pos + 4 <= len(data):
        rtype, size = struct.unpack_from('<HH', data, pos)
        body = data[pos + 4:pos + 4 + size]
        if rtype == 0x00EB:
            if out:
                break
            out += body
            inside = True
        elif rtype == 0x003C and inside:
            out += body
        elif inside:
            break
        pos += 4 + size
    return bytes(out)


def ppt_records(data, pos, end, found):
    while pos + 8 <= end:
        ver_inst, rtype, size = struct.unpack_from('<HHI', data, pos)
        if rtype in (0xF000, 0xF002):
            if rtype not in found:
                found[rtype] = data[pos:pos + 8 + size]
        elif ver_inst & 0xF == 0xF and size <= end - pos - 8:
            ppt_records(data, pos + 8, pos + 8 + size, found)
        pos += 8 + size


def cut_ppt(ole):
    data = ole.openstream('PowerPoint Document').read()
    found = {}
    ppt_records(data, 0, len(data), found)
    return found.get(0xF000, b'') + found.get(0xF002, b'')


def walk(data, pos, end, depth, out, word=False):
    first = True
    while pos + 8 <= end:
        # In a Word file each drawing after the group is led by one byte
        # telling the main document from the headers.
        if word and not first:
            pos += 1
            if pos + 8 > end:
                break
        first = False
        ver_inst, rtype, size = struct.unpack_from('<HHI', data, pos)
        body_end = min(pos + 8 + size, end)
        line = '%d %04X %d %d' % (depth, rtype, ver_inst >> 4, size)
        if rtype in OPTIONS:
            line += ' options=%d' % (ver_inst >> 4)
        out.append(line)
        if rtype in CONTAINERS:
            walk(data, pos + 8, body_end, depth + 1, out)
        elif rtype == 0xF007 and body_end - pos - 8 > 36:
            cb_name = data[pos + 8 + 33]
            walk(data, pos + 8 + 36 + cb_name, body_end, depth + 1, out)
        pos += 8 + size
    return out


def main():
    if sys.argv[1] == 'cut':
        ole = olefile.OleFileIO(sys.argv[2])
        kind = sys.argv[2].rsplit('.', 1)[-1].lower()
        blob = {'doc': cut_doc, 'xls': cut_xls, 'ppt': cut_ppt}[kind](ole)
        with open(sys.argv[3], 'wb') as f:
            f.write(blob)
    else:
        data = open(sys.argv[2], 'rb').read()
        word = sys.argv[2].endswith('.doc.bin')
        print('\n'.join(walk(data, 0, len(data), 0, [], word)))


if __name__ == '__main__':
    main()
