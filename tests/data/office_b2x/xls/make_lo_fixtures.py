#!/usr/bin/env python3
"""Writes formulas.xls: formulas written by openpyxl, saved as .xls by
LibreOffice (which stores their cached results), and formulas.json: the
formula texts of LibreOffice's own .xlsx conversion of that .xls and the
values python3-xlrd reads from it.

Development time only (needs soffice): python3 make_lo_fixtures.py
"""
import json, os, shutil, subprocess, tempfile
import openpyxl, xlrd

FUNCS = [
    'ABS(-2)', 'ACOS(0.5)', 'ACOSH(2)', 'AND(TRUE,FALSE)', 'ASIN(0.5)', 'ASINH(1)', 'ATAN(1)', 'ATAN2(1,2)',
    'ATANH(0.5)', 'AVEDEV(1,2,4)', 'AVERAGE(1,2,3)', 'AVERAGEA(1,2)', 'BINOMDIST(2,5,0.5,FALSE)',
    'CEILING(2.3,1)', 'CHAR(65)', 'CHIDIST(3,2)', 'CHOOSE(2,"a","b","c")', 'CLEAN("ab")', 'CODE("A")',
    'COLUMN(C3)', 'COLUMNS(A1:C1)', 'COMBIN(5,2)', 'CONCATENATE("a","b")', 'CONFIDENCE(0.05,1,10)',
    'CORREL(A1:A3,B1:B3)', 'COS(0)', 'COSH(0)', 'COUNT(1,2,"x")', 'COUNTA(1,"x")', 'COUNTBLANK(Z1:Z3)',
    'COUNTIF(A1:A3,">1")', 'COVAR(A1:A3,B1:B3)', 'DATE(2020,1,2)', 'DATEVALUE("2020-01-02")', 'DAY(40000)',
    'DAYS360(40000,40100)', 'DB(1000,100,5,1)', 'DDB(1000,100,5,1)', 'DEGREES(PI())', 'DEVSQ(1,2,4)',
    'DOLLAR(1.5,2)', 'EVEN(3)', 'EXACT("a","a")', 'EXP(1)', 'EXPONDIST(1,2,TRUE)', 'FACT(5)', 'FALSE()',
    'FDIST(1,2,3)', 'FIND("b","abc")', 'FISHER(0.5)', 'FISHERINV(0.5)', 'FIXED(1.234,1)', 'FLOOR(2.7,1)',
    'FORECAST(4,A1:A3,B1:B3)', 'FV(0.1,2,-100)', 'GAMMALN(3)', 'GEOMEAN(1,2,4)', 'HARMEAN(1,2,4)',
    'HLOOKUP(1,A1:B3,2,FALSE)', 'HOUR(0.5)', 'IF(1>2,"y","n")', 'INDEX(A1:B3,2,2)', 'INT(2.7)',
    'INTERCEPT(A1:A3,B1:B3)', 'IPMT(0.1,1,3,100)', 'IRR(C1:C3)', 'ISBLANK(Z1)', 'ISERR(1/0)', 'ISERROR(1/0)',
    'ISLOGICAL(TRUE)', 'ISNA(NA())', 'ISNONTEXT(1)', 'ISNUMBER(1)', 'ISREF(A1)', 'ISTEXT("a")', 'KURT(1,2,3,5)',
    'LARGE(A1:A3,1)', 'LEFT("abc",2)', 'LEN("abc")', 'LN(10)', 'LOG(100,10)', 'LOG10(1000)', 'LOOKUP(2,A1:A3,B1:B3)',
    'LOWER("ABC")', 'MATCH(2,A1:A3,0)', 'MAX(1,5,3)', 'MAXA(1,2)', 'MEDIAN(1,2,3)', 'MID("abcdef",2,3)',
    'MIN(4,2,8)', 'MINA(1,2)', 'MINUTE(0.5)', 'MIRR(C1:C3,0.1,0.1)', 'MOD(7,3)', 'MODE(1,2,2)', 'MONTH(40000)',
    'N(5)', 'NORMDIST(1,0,1,TRUE)', 'NORMINV(0.5,0,1)', 'NORMSDIST(1)', 'NORMSINV(0.5)', 'NOT(TRUE)',
    'NPER(0.1,-100,500)', 'NPV(0.1,100,200)', 'ODD(2)', 'OR(TRUE,FALSE)', 'PEARSON(A1:A3,B1:B3)',
    'PERCENTILE(A1:A3,0.5)', 'PERCENTRANK(A1:A3,2)', 'PERMUT(5,2)', 'PI()', 'PMT(0.1,3,100)', 'POISSON(2,3,FALSE)',
    'POWER(2,3)', 'PPMT(0.1,1,3,100)', 'PRODUCT(2,3)', 'PROPER("ab cd")', 'PV(0.1,3,-100)', 'QUARTILE(A1:A3,1)',
    'RADIANS(180)', 'RANK(2,A1:A3)', 'RATE(3,-100,250)', 'REPLACE("abc",2,1,"x")', 'REPT("a",3)',
    'RIGHT("abc",2)', 'ROMAN(12)', 'ROUND(2.567,2)', 'ROUNDDOWN(2.567,1)', 'ROUNDUP(2.561,1)', 'ROW(C3)',
    'ROWS(A1:A3)', 'RSQ(A1:A3,B1:B3)', 'SEARCH("b","abc")', 'SECOND(0.5)', 'SIGN(-3)', 'SIN(0)', 'SINH(0)',
    'SKEW(1,2,5)', 'SLN(1000,100,5)', 'SLOPE(A1:A3,B1:B3)', 'SMALL(A1:A3,1)', 'SQRT(16)', 'STANDARDIZE(1,0,1)',
    'STDEV(1,2,3)', 'STDEVP(1,2,3)', 'STEYX(A1:A3,B1:B3)', 'SUBSTITUTE("aba","a","c")', 'SUBTOTAL(9,A1:A3)',
    'SUM(1,2,3)', 'SUMIF(A1:A3,">1")', 'SUMPRODUCT(A1:A3,B1:B3)', 'SUMSQ(1,2)', 'SYD(1000,100,5,1)', 'T("a")',
    'TAN(0)', 'TANH(0)', 'TEXT(1.5,"0.00")', 'TIME(1,2,3)', 'TIMEVALUE("12:00")', 'TRIM("  a  ")', 'TRUE()',
    'TRUNC(2.7)', 'TYPE(1)', 'UPPER("abc")', 'VALUE("12")', 'VAR(1,2,3)', 'VARP(1,2,3)', 'VLOOKUP(2,A1:B3,2,FALSE)',
    'WEEKDAY(40000)', 'WEIBULL(1,2,3,TRUE)', 'YEAR(40000)', 'ERROR.TYPE(1/0)', 'ADDRESS(1,2)', 'HYPERLINK("http://x.org","x")',
]

OTHER = [
    '1+2*3', '(1+2)*3', '2^10', '-A1', 'A1%', '"a"&"b"', 'A1<B1', 'A1<=B1', 'A1=B1', 'A1>=B1', 'A1>B1', 'A1<>B1',
    '$A$1+A$2+$A3', 'SUM(A:A)', 'SUM(1:1)', "Other!A1+1", "SUM(Other!A1:B2)", "'Sheet Two'!B2*2",
    'SUM(Other:\'Sheet Two\'!A1)', 'MyName*2', 'SUM(MyRange)', 'IF(A1>1,"big",IF(A1>0,"small"))', '1/0', 'NA()',
    'SUM(A1:A3 A2:B3)', 'SUM((A1,B1))', 'A1&"x"&B1',
]


def main():
    tmp = tempfile.mkdtemp()
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Calc'
    for i, v in enumerate([1, 2, 3]):
        ws.cell(i + 1, 1, v)
        ws.cell(i + 1, 2, v * 2 + 1)
    ws['C1'], ws['C2'], ws['C3'] = -100, 60, 70
    row = 5
    for f in OTHER + FUNCS:
        ws.cell(row, 4, '=' + f)
        row += 1
    # A filled run (shared formula) and an array formula.
    for r in range(5, 15):
        ws.cell(r, 6, '=E%d*2+$A$1' % r)
        ws.cell(r, 5, r)
    ws['G5'] = '=SUM(A1:A3*B1:B3)'
    ws.formula_attributes['G5'] = {'t': 'array', 'ref': 'G5'}
    other = wb.create_sheet('Other')
    other['A1'], other['B2'] = 10, 20
    two = wb.create_sheet('Sheet Two')
    two['A1'], two['B2'] = 5, 6
    wb.defined_names.append(openpyxl.workbook.defined_name.DefinedName('MyName', attr_text='Calc!$A$2'))
    wb.defined_names.append(openpyxl.workbook.defined_name.DefinedName('MyRange', attr_text='Calc!$A$1:$A$3'))
    ws.merge_cells('H1:I2')
    ws['H1'] = 'merged'
    src = os.path.join(tmp, 'formulas.xlsx')
    wb.save(src)
    subprocess.run(['soffice', '--headless', '--convert-to', 'xls', '--outdir', tmp, src], check=True,
                   stdout=subprocess.DEVNULL)
    shutil.copy(os.path.join(tmp, 'formulas.xls'), 'formulas.xls')
    back = os.path.join(tmp, 'back')
    os.mkdir(back)
    subprocess.run(['soffice', '--headless', '--convert-to', 'xlsx', '--outdir', back, 'formulas.xls'], check=True,
                   stdout=subprocess.DEVNULL)
    lo = openpyxl.load_workbook(os.path.join(back, 'formulas.xlsx'))
    formulas = {}
    for sh in lo.worksheets:
        for row in sh.iter_rows():
            for c in row:
                if isinstance(c.value, str) and c.value.startswith('='):
                    formulas[sh.title + '!' + c.coordinate] = c.value
                elif hasattr(c.value, 'text'):
                    formulas[sh.title + '!' + c.coordinate] = '=' + str(c.value.text)
    book = xlrd.open_workbook('formulas.xls', formatting_info=True)
    values = {}
    for sh in book.sheets():
        for r in range(sh.nrows):
            for c in range(sh.ncols):
                cell = sh.cell(r, c)
                ref = sh.name + '!' + xlrd.cellname(r, c)
                if cell.ctype == xlrd.XL_CELL_NUMBER:
                    values[ref] = ['n', cell.value]
                elif cell.ctype == xlrd.XL_CELL_TEXT:
                    values[ref] = ['s', cell.value]
                elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                    values[ref] = ['b', bool(cell.value)]
                elif cell.ctype == xlrd.XL_CELL_ERROR:
                    values[ref] = ['e', xlrd.error_text_from_code[cell.value]]
    names = {n.name: 1 for n in book.name_obj_list}
    json.dump({'formulas': formulas, 'values': values, 'sheets': [s.name for s in book.sheets()],
               'merged': [list(m) for m in book.sheet_by_index(0).merged_cells],
               'names': sorted(names)}, open('formulas.json', 'w'), indent=0, sort_keys=True)
    shutil.rmtree(tmp)


if __name__ == '__main__':
    main()
