#!/usr/bin/env python3
"""Writes the small .xls fixtures of the binary workbook tests with xlwt.

Run from this folder: python3 make_fixtures.py. The files it writes are
committed; expected.json holds what python3-xlrd reads from each of them.
"""
import json
import xlwt
import xlrd


def basic():
    wb = xlwt.Workbook()
    s = wb.add_sheet('Data')
    s2 = wb.add_sheet('My Sheet')
    bold = xlwt.easyxf('font: bold on, colour red; pattern: pattern solid, fore_colour yellow; '
                       'borders: left thin, bottom double')
    s.write(0, 0, 'Name', bold)
    s.write(0, 1, 'Value')
    s.write(1, 0, 'alpha')
    s.write(1, 1, 1.5)
    s.write(2, 0, 'beta')
    s.write(2, 1, 42)
    s.write(3, 0, 'gamma')
    s.write(3, 1, -7.25)
    s.write(4, 0, True)
    s.write(4, 1, xlwt.Formula('SUM(B2:B4)'))
    s.write(5, 0, 'ctrl\x01char')
    s.write(5, 1, xlwt.Formula('B2*2+B3'))
    s.write(6, 1, xlwt.Formula('IF(B2>1,"big","small")'))
    s.write(7, 1, xlwt.Formula("'My Sheet'!A1&\"x\""))
    s.write(8, 1, xlwt.Formula('ROUND(B4,1)'))
    s.write(9, 1, xlwt.Formula('AVERAGE(B2:B4)'))
    s.write(10, 1, xlwt.Formula('$B$2+B$3+$B4'))
    s.write(11, 1, 1e20)
    s.write(12, 1, 0.1)
    s.write_merge(14, 15, 0, 2, 'merged')
    s.col(0).width = 5000
    s.write(16, 0, xlwt.Formula('HYPERLINK("http://example.com/a b";"link")'))
    s2.write(0, 0, 'other')
    s2.write(0, 1, 3)
    s2.write(1, 0, xlwt.Formula('Data!B2+1'))
    s2.write(2, 0, xlwt.Formula('SUM(Data!B2:B4)'))
    s3 = wb.add_sheet('Empty')
    s3.write(2, 2, '')
    wb.save('basic.xls')


def cells4():
    wb = xlwt.Workbook()
    s = wb.add_sheet('Four')
    s.write(0, 0, 1)
    s.write(0, 1, 2)
    s.write(1, 0, 'three')
    s.write(1, 1, 4)
    wb.save('cells4.xls')


def big(path, rows):
    wb = xlwt.Workbook()
    s = wb.add_sheet('Big')
    for r in range(rows):
        s.write(r, 0, r)
        s.write(r, 1, 'text %d' % (r % 1000))
        s.write(r, 2, r * 0.5)
        s.write(r, 3, xlwt.Formula('A%d+C%d' % (r + 1, r + 1)))
    wb.save(path)


def expectations(names):
    out = {}
    for name in names:
        book = xlrd.open_workbook(name)
        sheets = []
        for sh in book.sheets():
            cells = {}
            for r in range(sh.nrows):
                for c in range(sh.ncols):
                    cell = sh.cell(r, c)
                    if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                        continue
                    ref = xlrd.cellname(r, c)
                    if cell.ctype == xlrd.XL_CELL_ERROR:
                        cells[ref] = ['e', xlrd.error_text_from_code[cell.value]]
                    elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                        cells[ref] = ['b', bool(cell.value)]
                    elif cell.ctype == xlrd.XL_CELL_NUMBER:
                        cells[ref] = ['n', cell.value]
                    else:
                        cells[ref] = ['s', cell.value]
            sheets.append({'name': sh.name, 'cells': cells})
        out[name] = sheets
    return out


if __name__ == '__main__':
    basic()
    cells4()
    names = ['basic.xls', 'cells4.xls']
    with open('expected.json', 'w') as f:
        json.dump(expectations(names), f, indent=1, sort_keys=True)
