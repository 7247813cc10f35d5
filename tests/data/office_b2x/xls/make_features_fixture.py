#!/usr/bin/env python3
"""Writes features.xls: sheet settings written by openpyxl (conditional
formats, hyperlinks, frozen panes, page setup, print area and titles, an
autofilter, hidden rows and columns, rich text) and saved as .xls by
LibreOffice. features.json holds what LibreOffice's own .xlsx conversion of
that .xls shows of them, read with openpyxl.

Development time only (needs soffice): python3 make_features_fixture.py
"""
import json, os, shutil, subprocess, tempfile
import openpyxl
from openpyxl.formatting.rule import CellIsRule, FormulaRule
from openpyxl.styles import Font, PatternFill


def main():
    tmp = tempfile.mkdtemp()
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Report'
    for r in range(1, 21):
        ws.cell(r, 1, 'item %d' % r)
        ws.cell(r, 2, r * 10)
        ws.cell(r, 3, '=B%d*2' % r)
    ws.conditional_formatting.add('B1:B20', CellIsRule(operator='greaterThan', formula=['100'],
                                                       font=Font(bold=True, color='FF0000'),
                                                       fill=PatternFill('solid', fgColor='FFFF00')))
    ws.conditional_formatting.add('C1:C20', FormulaRule(formula=['MOD(C1,4)=0'], font=Font(italic=True)))
    ws['D1'] = 'site'
    ws['D1'].hyperlink = 'http://example.com/a%20b'
    ws['D2'] = 'inside'
    ws['D2'].hyperlink = '#Other!A1'
    ws.freeze_panes = 'B2'
    ws.page_setup.orientation = 'landscape'
    ws.page_setup.paperSize = 9
    ws.page_margins.left = 0.5
    ws.page_margins.top = 0.9
    ws.print_area = 'A1:C20'
    ws.print_title_rows = '1:1'
    ws.auto_filter.ref = 'A1:C20'
    ws.row_dimensions[5].hidden = True
    ws.column_dimensions['E'].hidden = True
    ws.column_dimensions['A'].width = 25
    ws.oddHeader.center.text = 'Head'
    ws.sheet_view.zoomScale = 150
    other = wb.create_sheet('Other')
    other['A1'] = 'target'
    other.sheet_state = 'hidden'
    src = os.path.join(tmp, 'features.xlsx')
    wb.save(src)
    subprocess.run(['soffice', '--headless', '--convert-to', 'xls', '--outdir', tmp, src], check=True,
                   stdout=subprocess.DEVNULL)
    shutil.copy(os.path.join(tmp, 'features.xls'), 'features.xls')
    back = os.path.join(tmp, 'back')
    os.mkdir(back)
    subprocess.run(['soffice', '--headless', '--convert-to', 'xlsx', '--outdir', back, 'features.xls'], check=True,
                   stdout=subprocess.DEVNULL)
    lo = openpyxl.load_workbook(os.path.join(back, 'features.xlsx'))
    r = lo['Report']
    out = {
        'sheets': lo.sheetnames,
        'states': [s.sheet_state for s in lo.worksheets],
        'merged': [str(m) for m in r.merged_cells.ranges],
        'freeze': r.freeze_panes,
        'autofilter': r.auto_filter.ref,
        'conditional': sorted(str(cf.sqref) for cf in r.conditional_formatting),
        'hyperlinks': sorted((c.coordinate, c.hyperlink.target or '', c.hyperlink.location or '')
                             for row in r.iter_rows() for c in row if c.hyperlink),
        'orientation': r.page_setup.orientation,
        'paperSize': r.page_setup.paperSize,
        'leftMargin': r.page_margins.left,
        'hiddenRow5': bool(r.row_dimensions[5].hidden),
        'hiddenColE': bool(r.column_dimensions['E'].hidden),
        'printArea': r.print_area,
        'zoom': r.sheet_view.zoomScale,
    }
    json.dump(out, open('features.json', 'w'), indent=1, sort_keys=True)
    shutil.rmtree(tmp)


if __name__ == '__main__':
    main()
