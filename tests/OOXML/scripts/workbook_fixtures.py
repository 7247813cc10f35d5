#!/usr/bin/python3
"""Makes the workbook fixtures of the workbook converter tests with openpyxl.

Run: tests/OOXML/scripts/workbook_fixtures.py tests/OOXML/data/workbooks
"""
import datetime
import sys
import zipfile
from pathlib import Path

import openpyxl
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.worksheet.pagebreak import Break
from openpyxl.worksheet.table import Table, TableStyleInfo


def save(wb, out, name):
    wb.save(out / name)


def grid(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Grid"
    for r in range(1, 4):
        for c in range(1, 5):
            ws.cell(row=r, column=c, value="r%dc%d" % (r, c))
    save(wb, out, "grid.xlsx")


def numbers(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Numbers"
    rows = [
        (1234.5678, "0.00"),
        (1234.5678, "#,##0"),
        (1234.5678, '"$"#,##0.00'),
        (1234.5678, "0.00E+00"),
        (0.256, "0%"),
        (datetime.date(2024, 3, 15), "yyyy-mm-dd"),
        (datetime.date(2024, 3, 15), "d-mmm-yy"),
        (-42, "#,##0_);[Red](#,##0)"),
        (True, "General"),
        ("plain text", "General"),
        (17.5, "General"),
    ]
    for i, (value, code) in enumerate(rows, start=1):
        c = ws.cell(row=i, column=1, value=value)
        c.number_format = code
    ws.column_dimensions["A"].width = 20
    save(wb, out, "numbers.xlsx")


def slash_date(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = datetime.date(2024, 3, 15)
    ws["A1"].number_format = "dd/mm/yyyy"
    ws.column_dimensions["A"].width = 20
    save(wb, out, "slash_date.xlsx")


def two_sheets(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "First"
    ws["A1"] = "alpha"
    ws2 = wb.create_sheet("Second")
    ws2["A1"] = "beta"
    hidden = wb.create_sheet("Hidden")
    hidden["A1"] = "secret"
    hidden.sheet_state = "hidden"
    save(wb, out, "two_sheets.xlsx")


def header_footer(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Report"
    for r in range(1, 81):
        ws.cell(row=r, column=1, value="line %d" % r)
    ws.oddHeader.center.text = "Title"
    ws.oddFooter.center.text = "Page &P of &N"
    save(wb, out, "header_footer.xlsx")


def sheet_page_numbers(out):
    wb = openpyxl.Workbook()
    for s, name in enumerate(("One", "Two")):
        ws = wb.active if s == 0 else wb.create_sheet(name)
        ws.title = name
        for r in range(1, 81):
            ws.cell(row=r, column=1, value="%s %d" % (name, r))
        ws.oddFooter.center.text = "Page &P of &N"
    save(wb, out, "sheet_page_numbers.xlsx")


def row_break(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    for r in range(1, 11):
        ws.cell(row=r, column=1, value="row %d" % r)
    ws.row_breaks.append(Break(id=5))
    save(wb, out, "row_break.xlsx")


def print_area(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Area"
    ws["A1"] = "inside1"
    ws["B2"] = "inside2"
    ws["D5"] = "outside"
    ws.print_area = "A1:B2"
    save(wb, out, "print_area.xlsx")


def fit_to_page(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    for r in range(1, 121):
        for c in range(1, 4):
            ws.cell(row=r, column=c, value=r * 10 + c)
    ws.sheet_properties.pageSetUpPr.fitToPage = True
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 1
    save(wb, out, "fit_to_page.xlsx")
    wb2 = openpyxl.Workbook()
    ws2 = wb2.active
    for r in range(1, 121):
        for c in range(1, 4):
            ws2.cell(row=r, column=c, value=r * 10 + c)
    save(wb2, out, "three_pages.xlsx")


def styled_blanks(out):
    """Plain-styled blank cells far right and far down, which print nothing,
    and a blank with a fill on a later page, which prints."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Blanks"
    ws["A1"] = "value"
    bold = Font(bold=True)
    for r in range(2, 200):
        ws.cell(row=r, column=2).font = bold
    for c in range(3, 120):
        ws.cell(row=3, column=c).font = bold
    save(wb, out, "styled_blanks.xlsx")
    ws.cell(row=150, column=1).fill = PatternFill("solid", fgColor="FFFF00")
    save(wb, out, "filled_blank.xlsx")


def white_blank(out):
    """A blank with a plain white fill on a later page, which prints
    nothing."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "value"
    ws.cell(row=150, column=1).fill = PatternFill("solid", fgColor="FFFFFF")
    save(wb, out, "white_blank.xlsx")


def merged_cut(out):
    """Merged ranges that a column break and a row break cut: a long line
    across A1:D1, and a bottom-aligned text in A3:B30 whose bottom is below
    the row break."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Cut"
    for c in "ABCD":
        ws.column_dimensions[c].width = 30
    ws["A1"] = ("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november "
                "oscar papa quebec romeo sierra tango")
    ws.merge_cells("A1:D1")
    ws["A3"] = "bottom text"
    ws.merge_cells("A3:B30")
    for c in range(1, 5):
        ws.cell(row=2, column=c, value="c%d" % c)
    ws.col_breaks.append(Break(id=2))
    ws.row_breaks.append(Break(id=10))
    wrap = wb.create_sheet("Wrap")
    for c in "ABCD":
        wrap.column_dimensions[c].width = 20
    wrap["A1"] = " ".join("w%d" % i for i in range(1, 41))
    wrap["A1"].alignment = Alignment(wrap_text=True, vertical="top")
    wrap.merge_cells("A1:D4")
    wrap.col_breaks.append(Break(id=2))
    save(wb, out, "merged_cut.xlsx")


def spill_cut(out):
    """A long text in A1 running on over empty cells past a column break."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november"
    ws["A2"] = "x"
    ws["D2"] = "d2"
    ws["F2"] = "f2"
    ws.col_breaks.append(Break(id=2))
    save(wb, out, "spill_cut.xlsx")
    # A text in the last used column that runs past the paper's width.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "start"
    ws["B1"] = " ".join("word%d" % i for i in range(1, 21)) + " last"
    save(wb, out, "spill_end.xlsx")
    # Right-aligned and centred texts just right of a column break run back
    # over the empty cells before it.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["C1"] = "alpha bravo charlie end"
    ws["C1"].alignment = Alignment(horizontal="right")
    ws["C3"] = "one two three four five six seven"
    ws["C3"].alignment = Alignment(horizontal="center")
    ws["A5"] = "a5"
    ws["F5"] = "f5"
    # A centred text in the page's last column runs on into the next page.
    ws["B7"] = "uno dos tres cuatro cinco seis"
    ws["B7"].alignment = Alignment(horizontal="center")
    ws.col_breaks.append(Break(id=2))
    save(wb, out, "spill_back.xlsx")


def font_faces(out):
    """Cells in their own faces over the Calibri default."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "sans"
    ws["A1"].font = Font(name="Arial", size=10)
    ws["A2"] = "serif"
    ws["A2"].font = Font(name="Times New Roman", size=10)
    ws["A3"] = "default"
    save(wb, out, "font_faces.xlsx")


def script_faces(out):
    """East Asian text in a theme font takes the theme's East Asian face and
    keeps the cell's size and weight."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "abc \u65e5\u672c\u8a9e"
    ws["A1"].font = Font(name="Calibri", size=24, bold=True, scheme="minor")
    ws["A2"] = "plain"
    tmp = out / "script_faces.tmp.xlsx"
    wb.save(tmp)
    with zipfile.ZipFile(tmp) as src, zipfile.ZipFile(out / "script_faces.xlsx", "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            body = src.read(item.filename)
            if item.filename == "xl/theme/theme1.xml":
                start = body.index(b"<a:minorFont>")
                at = body.index(b'<a:ea typeface=""/>', start)
                body = body[:at] + b'<a:ea typeface="Noto Serif CJK JP"/>' + body[at + len(b'<a:ea typeface=""/>'):]
            dst.writestr(item, body)
    tmp.unlink()


def headings(out):
    """120 rows printed with their row and column headings."""
    wb = openpyxl.Workbook()
    ws = wb.active
    for r in range(1, 121):
        ws.cell(row=r, column=1, value="v%d" % r)
    ws.print_options.headings = True
    save(wb, out, "headings.xlsx")


def landscape(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "wide"
    ws.page_setup.orientation = "landscape"
    ws.page_setup.paperSize = 9
    save(wb, out, "landscape_a4.xlsx")


def merged(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "Centred"
    ws.merge_cells("A1:C1")
    ws["A1"].alignment = Alignment(horizontal="center")
    for c in range(1, 4):
        ws.cell(row=2, column=c, value="c%d" % c)
    save(wb, out, "merged.xlsx")


def styled(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "Bold red"
    ws["A1"].font = Font(bold=True, color="FFFF0000", size=14, name="Arial")
    ws["B1"] = "Filled"
    ws["B1"].fill = PatternFill("solid", fgColor="FFFFFF00")
    thin = Side(style="thin", color="FF000000")
    ws["C1"] = "Boxed"
    ws["C1"].border = Border(left=thin, right=thin, top=thin, bottom=thin)
    ws["A3"] = "A rather long text that spills into the empty neighbours"
    ws.column_dimensions["B"].width = 30
    ws.row_dimensions[2].height = 40
    save(wb, out, "styled.xlsx")


def table(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["Name", "Qty"])
    ws.append(["apple", 3])
    ws.append(["pear", 5])
    t = Table(displayName="Fruit", ref="A1:B3")
    t.tableStyleInfo = TableStyleInfo(name="TableStyleMedium9", showRowStripes=True)
    ws.add_table(t)
    save(wb, out, "table.xlsx")


def eleven(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    for c in range(1, 12):
        ws.cell(row=1, column=c, value=c)
    save(wb, out, "eleven_cells.xlsx")


def formulas(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = 2
    ws["A2"] = 3
    ws["A3"] = "=A1*A2+1"
    save(wb, out, "formulas.xlsx")


def chained_formulas(out):
    # openpyxl stores no results: every value below is the engine's.
    from openpyxl.chart import BarChart, Reference
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Costs"
    ws.append(["Item", "Kind", "Price", "Qty", "Cost", "Revenue"])
    rows = [("Apples", "Fruit", 1.25, 40), ("Pears", "Fruit", 2.5, 12), ("Nails", "Tools", 0.05, 900),
            ("Saws", "Tools", 17.0, 3)]
    for i, (item, kind, price, qty) in enumerate(rows, start=2):
        ws.append([item, kind, price, qty, "=C%d*D%d" % (i, i), "=E%d*1.5" % i])
        ws["E%d" % i].number_format = "#,##0.00"
        ws["F%d" % i].number_format = "#,##0.00"
    ws["A7"] = "Total"
    ws["E7"] = "=SUM(E2:E5)"
    ws["F7"] = "=SUM(F2:F5)"
    ws["A8"] = "Fruit"
    ws["E8"] = '=SUMIF(B2:B5,"Fruit",E2:E5)'
    ws["A9"] = "Margin"
    ws["F9"] = "=(F7-E7)/F7"
    ws["F9"].number_format = "0.0%"
    for ref in ("E7", "F7", "E8"):
        ws[ref].number_format = "#,##0.00"
    chart = BarChart()
    chart.title = "Cost by item"
    chart.add_data(Reference(ws, min_col=5, min_row=1, max_row=5), titles_from_data=True)
    chart.set_categories(Reference(ws, min_col=1, min_row=2, max_row=5))
    ws.add_chart(chart, "H2")
    save(wb, out, "chained_formulas.xlsx")


def formula_lookups(out):
    """Formulas without stored results reading formulas: an average, IF and
    VLOOKUP over computed cells, a sheet's reference to another, a chain of
    three, and errors: a division by zero, a cell reading it, a lookup that
    finds nothing and an IFERROR over the first."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Costs"
    ws.append(["Item", "Price", "Qty", "Cost", "Band", "Rate"])
    for i, (item, price, qty) in enumerate((("Apples", 1.25, 40), ("Pears", 2.5, 12), ("Saws", 17.0, 3)), start=2):
        ws.append([item, price, qty, "=B%d*C%d" % (i, i), '=IF(D%d>=50,"big","small")' % i,
                   "=VLOOKUP(A%d,Rates!A1:B3,2,FALSE)" % i])
    labels = [("Avg", "=AVERAGE(D2:D4)"), ("Cross", "=Rates!B2*SUM(D2:D4)"), ("One", "=D9+D8"), ("Two", "=D10*2"),
              ("Three", "=D11-1"), ("Div", "=D2/0"), ("Reads", "=D13+1"), ("Miss", '=VLOOKUP("Kiwi",Rates!A1:B3,2,FALSE)'),
              ("Caught", '=IFERROR(D13,"none")')]
    for r, (label, formula) in enumerate(labels, start=8):
        ws["A%d" % r] = label
        ws["D%d" % r] = formula
    rates = wb.create_sheet("Rates")
    for i, (name, rate) in enumerate((("Apples", 0.1), ("Pears", 0.2), ("Saws", 0.4)), start=1):
        rates.cell(row=i, column=1, value=name)
        rates.cell(row=i, column=2, value=rate)
    save(wb, out, "formula_lookups.xlsx")


def recalculated(out):
    """A workbook asking to be computed on opening, with a stale stored
    result, a formula the engine does not know (its stored result kept) and
    two cells that read each other."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Recalc"
    ws["A1"] = 1
    ws["A2"] = "=A1+1"
    ws["B1"] = "=C1"
    ws["C1"] = "=B1"
    ws["D1"] = "=NOSUCHFUNCTION(1)"
    wb.calculation.fullCalcOnLoad = True
    tmp = out / "recalculated.tmp.xlsx"
    wb.save(tmp)
    stored = {"A2": "99", "D1": "5"}
    with zipfile.ZipFile(tmp) as src, zipfile.ZipFile(out / "recalculated.xlsx", "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            body = src.read(item.filename)
            if item.filename == "xl/worksheets/sheet1.xml":
                text = body.decode()
                for ref, value in stored.items():
                    start = text.index('<c r="%s"' % ref)
                    end = text.index("</f><v></v>", start) + 4
                    text = text[:end] + "<v>%s</v>" % value + text[end + 7:]
                body = text.encode()
            dst.writestr(item, body)
    tmp.unlink()


def unsupported_function(out):
    """Functions the engine does not compute: RTD, whose real-time data no
    converter can reach, on two sheets without a stored result and once
    with a stored 4 (kept on recalculation), WEBSERVICE under the prefix of
    newer functions, beside SQRT, which it computes."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet1"
    ws["A1"] = 12
    ws["B1"] = '=RTD("quotes.feed",,A1)'
    ws["C1"] = '=RTD("quotes.feed",,A1+1)'
    ws["D1"] = "=SQRT(A1+13)"
    ws["E1"] = '=_xlfn.WEBSERVICE("http://quotes.invalid/"&A1)'
    wb.create_sheet("Other")["A1"] = '=RTD("quotes.feed",,"x")'
    wb.calculation.fullCalcOnLoad = True
    tmp = out / "unsupported_function.tmp.xlsx"
    wb.save(tmp)
    with zipfile.ZipFile(tmp) as src, zipfile.ZipFile(out / "unsupported_function.xlsx", "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            body = src.read(item.filename)
            if item.filename == "xl/worksheets/sheet1.xml":
                body = body.replace(b"A1+1)</f><v></v>", b"A1+1)</f><v>4</v>")
            dst.writestr(item, body)
    tmp.unlink()


def number_formats(out):
    """One formatted value a row, after its label: built-in dates 14 and 22,
    thousands scaling and fractions, with negative and zero values."""
    from openpyxl.styles.numbers import BUILTIN_FORMATS
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Formats"
    ws.column_dimensions["A"].width = 8
    ws.column_dimensions["B"].width = 22
    dates = [41000.5, 0.5, 1500, 45291.75]
    numbers = [1021000, 1234567, -1.05, 0, 0.5, -2.3333, -999, 41000.5]
    table = [(BUILTIN_FORMATS[14], dates), (BUILTIN_FORMATS[22], dates)] + [
        (code, numbers) for code in ("#,##0,K", '0.0,,"M"', "#,##0,", "0.00,,", "# ?/2", "?/2", "# ??/??", "0 ?/8")]
    row = 1
    for i, (code, values) in enumerate(table):
        for j, value in enumerate(values):
            ws.cell(row=row, column=1, value="c%dv%d" % (i, j))
            ws.cell(row=row, column=2, value=value).number_format = code
            row += 1
    save(wb, out, "number_formats.xlsx")


def number_signs(out):
    """Negative, positive and zero values under codes with literals around
    or between their digits and optional decimals."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Signs"
    ws.column_dimensions["A"].width = 8
    ws.column_dimensions["B"].width = 22
    codes = ['"$"0', "000-00", '"x"0.00', "(000) 000-0000", "#.##", "0.0#", "#,##0.0#", "[Red]0.00", "0.00%",
             "0.00E+00", "\"pre \"@\" post\"", "@"]
    row = 1
    for i, code in enumerate(codes):
        for j, value in enumerate((-2.25, 12.3456, 0, -0.0123)):
            ws.cell(row=row, column=1, value="c%dv%d" % (i, j))
            ws.cell(row=row, column=2, value=value).number_format = code
            row += 1
    ws.cell(row=row, column=1, value="t0")
    ws.cell(row=row, column=2, value="abc").number_format = '"pre "@" post"'
    save(wb, out, "number_signs.xlsx")


def wrapped_rows(out):
    """A wrapped text needing three lines in a row without a height, a
    hidden row and column, and a row of a custom height its wrapped text
    overfills."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Rows"
    ws.column_dimensions["A"].width = 12
    ws["A1"] = "Citigroup Global Markets, Inc."
    ws["A1"].alignment = Alignment(wrap_text=True)
    ws["B1"] = "beside"
    ws["A2"] = "secret"
    ws.row_dimensions[2].hidden = True
    ws["C1"] = "unseen"
    ws.column_dimensions["C"].hidden = True
    ws["D1"] = "shown"
    ws["A3"] = "one two three four five six seven eight"
    ws["A3"].alignment = Alignment(wrap_text=True)
    ws.row_dimensions[3].height = 30
    ws["A4"] = "below"
    save(wb, out, "wrapped_rows.xlsx")


def pivot(out):
    """Two pivot tables: one over the cells the sheet stores (as a spreadsheet
    saves them) in a built-in pivot style, one storing no cells. openpyxl
    writes no pivot tables: their parts are added afterwards."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Pivot"
    for row in (["Row Labels", "Sum of Qty"], ["apple", 3], ["pear", 5], ["Grand Total", 8]):
        ws.append(row)
    tmp = out / "pivot.tmp.xlsx"
    wb.save(tmp)
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'

    def definition(name, ref):
        return ('<pivotTableDefinition %s name="%s" cacheId="1" dataCaption="Values">'
                '<location ref="%s" firstHeaderRow="1" firstDataRow="1" firstDataCol="1"/>'
                '<pivotTableStyleInfo name="PivotStyleMedium9" showRowHeaders="1" showColHeaders="1" '
                'showRowStripes="0" showColStripes="0" showLastColumn="1"/></pivotTableDefinition>' % (ns, name, ref))
    pivot_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/pivotTable"
    pivot_ct = "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml"
    rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships '
            'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rIdP1" Type="%s" Target="../pivotTables/pivotTable1.xml"/>'
            '<Relationship Id="rIdP2" Type="%s" Target="../pivotTables/pivotTable2.xml"/></Relationships>'
            % (pivot_type, pivot_type))
    with zipfile.ZipFile(tmp) as src, zipfile.ZipFile(out / "pivot.xlsx", "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            body = src.read(item.filename)
            if item.filename == "[Content_Types].xml":
                overrides = "".join('<Override PartName="/xl/pivotTables/pivotTable%d.xml" ContentType="%s"/>'
                                    % (i, pivot_ct) for i in (1, 2))
                body = body.decode().replace("</Types>", overrides + "</Types>").encode()
            dst.writestr(item, body)
        dst.writestr("xl/worksheets/_rels/sheet1.xml.rels", rels)
        dst.writestr("xl/pivotTables/pivotTable1.xml", definition("Sales", "A1:B4"))
        dst.writestr("xl/pivotTables/pivotTable2.xml", definition("Unsaved", "D1:E4"))
    tmp.unlink()


def pivot_subtotals(out):
    """A pivot table whose sheet stores its cells, fruit nested under
    region: its row items tell the region rows (subheadings showing their
    subtotals) from the fruit rows. openpyxl writes no pivot tables: the
    part is added afterwards."""
    wb = openpyxl.Workbook()
    ws = wb.active
    for row in (["Row Labels", "Sum of Qty"], ["North", 10], ["apple", 5], ["pear", 5], ["South", 5], ["plum", 5],
                ["Grand Total", 15]):
        ws.append(row)
    tmp = out / "pivot_subtotals.tmp.xlsx"
    wb.save(tmp)
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    definition = ('<pivotTableDefinition %s name="Nested" cacheId="1" dataCaption="Values" outline="1" outlineData="1">'
                  '<location ref="A1:B7" firstHeaderRow="1" firstDataRow="1" firstDataCol="1"/>'
                  '<pivotFields count="3"><pivotField axis="axisRow" showAll="0"/><pivotField axis="axisRow" '
                  'showAll="0"/><pivotField dataField="1" showAll="0"/></pivotFields>'
                  '<rowFields count="2"><field x="0"/><field x="1"/></rowFields>'
                  '<rowItems count="6"><i><x/></i><i r="1"><x/></i><i r="1"><x v="1"/></i><i><x v="1"/></i>'
                  '<i r="1"><x v="2"/></i><i t="grand"><x/></i></rowItems>'
                  '<dataFields count="1"><dataField name="Sum of Qty" fld="2" baseField="0" baseItem="0"/></dataFields>'
                  '<pivotTableStyleInfo name="PivotStyleLight16" showRowHeaders="1" showColHeaders="1" '
                  'showRowStripes="0" showColStripes="0" showLastColumn="1"/></pivotTableDefinition>' % ns)
    pivot_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/pivotTable"
    pivot_ct = "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml"
    rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships '
            'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rIdP1" Type="%s" Target="../pivotTables/pivotTable1.xml"/></Relationships>'
            % pivot_type)
    with zipfile.ZipFile(tmp) as src, zipfile.ZipFile(out / "pivot_subtotals.xlsx", "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            body = src.read(item.filename)
            if item.filename == "[Content_Types].xml":
                body = body.decode().replace("</Types>", '<Override PartName="/xl/pivotTables/pivotTable1.xml" '
                                             'ContentType="%s"/></Types>' % pivot_ct).encode()
            dst.writestr(item, body)
        dst.writestr("xl/worksheets/_rels/sheet1.xml.rels", rels)
        dst.writestr("xl/pivotTables/pivotTable1.xml", definition)
    tmp.unlink()


def pivot_cache(out):
    """Pivot tables laid out from their cached records: two whose sheet
    stores none of their cells (one nests fruit under region, one spreads
    the regions across columns) and one whose sheet keeps its labels only,
    its sums in a number format of their own; all sum the quantities."""
    wb = openpyxl.Workbook()
    data = wb.active
    data.title = "Data"
    records = [("North", "apple", 3), ("North", "pear", 5), ("North", "apple", 2), ("South", "apple", 4),
               ("South", "plum", 1)]
    data.append(["Region", "Fruit", "Qty"])
    for r in records:
        data.append(list(r))
    # The workbook's own format of the third table's sums (#,##0.00).
    data["E1"] = 0.5
    data["E1"].number_format = "#,##0.00"
    summary = wb.create_sheet("Summary")
    summary["A1"] = "Fruit sold"
    for column, width in (("A", 16), ("B", 12), ("D", 16), ("E", 10), ("F", 10), ("G", 12), ("I", 14), ("J", 12)):
        summary.column_dimensions[column].width = width
    # A third table whose sheet keeps its labels but not its sums.
    for row, text in ((3, "Row Labels"), (4, "North"), (5, "South"), (6, "Grand Total")):
        summary.cell(row=row, column=9, value=text)
    tmp = out / "pivot_cache.tmp.xlsx"
    wb.save(tmp)
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rns = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    regions, fruits = ["North", "South"], ["apple", "pear", "plum"]
    cache = ('<?xml version="1.0" encoding="UTF-8"?><pivotCacheDefinition %s %s r:id="rId1" refreshOnLoad="1" '
             'recordCount="%d"><cacheSource type="worksheet"><worksheetSource ref="A1:C%d" sheet="Data"/>'
             '</cacheSource><cacheFields count="3">'
             '<cacheField name="Region" numFmtId="0"><sharedItems count="2">%s</sharedItems></cacheField>'
             '<cacheField name="Fruit" numFmtId="0"><sharedItems count="3">%s</sharedItems></cacheField>'
             '<cacheField name="Qty" numFmtId="0"><sharedItems containsSemiMixedTypes="0" containsString="0" '
             'containsNumber="1" containsInteger="1" minValue="1" maxValue="5"/></cacheField>'
             '</cacheFields></pivotCacheDefinition>'
             % (ns, rns, len(records), len(records) + 1, "".join('<s v="%s"/>' % v for v in regions),
                "".join('<s v="%s"/>' % v for v in fruits)))
    recs = ('<?xml version="1.0" encoding="UTF-8"?><pivotCacheRecords %s count="%d">%s</pivotCacheRecords>'
            % (ns, len(records), "".join('<r><x v="%d"/><x v="%d"/><n v="%d"/></r>'
                                         % (regions.index(a), fruits.index(b), q) for a, b, q in records)))

    def items(values):
        return '<items count="%d">%s<item t="default"/></items>' % (
            len(values) + 1, "".join('<item x="%d"/>' % i for i in range(len(values))))

    def definition(name, ref, first_data_row, row_fields, col_fields, number_format=None):
        fields = []
        for k, values in enumerate((regions, fruits, None)):
            if values is None:
                fields.append('<pivotField dataField="1" showAll="0"/>')
            else:
                axis = "axisRow" if k in row_fields else "axisCol"
                fields.append('<pivotField axis="%s" showAll="0">%s</pivotField>' % (axis, items(values)))
        cols = ('<colFields count="%d">%s</colFields>' % (len(col_fields), "".join(
            '<field x="%d"/>' % f for f in col_fields))) if col_fields else ""
        return ('<?xml version="1.0" encoding="UTF-8"?><pivotTableDefinition %s name="%s" cacheId="1" '
                'applyNumberFormats="0" applyBorderFormats="0" applyFontFormats="0" applyPatternFormats="0" '
                'applyAlignmentFormats="0" applyWidthHeightFormats="1" dataCaption="Values" updatedVersion="6" '
                'minRefreshableVersion="3" useAutoFormatting="1" itemPrintTitles="1" createdVersion="6" '
                'indent="0" outline="1" outlineData="1" multipleFieldDataLabels="0">'
                '<location ref="%s" firstHeaderRow="1" firstDataRow="%d" firstDataCol="1"/>'
                '<pivotFields count="3">%s</pivotFields><rowFields count="%d">%s</rowFields>%s'
                '<dataFields count="1"><dataField name="Sum of Qty" fld="2" baseField="0" baseItem="0"%s/>'
                '</dataFields><pivotTableStyleInfo name="PivotStyleLight16" showRowHeaders="1" '
                'showColHeaders="1" showRowStripes="0" showColStripes="0" showLastColumn="1"/>'
                '</pivotTableDefinition>'
                % (ns, name, ref, first_data_row, "".join(fields), len(row_fields),
                   "".join('<field x="%d"/>' % f for f in row_fields), cols,
                   ' numFmtId="%d"' % number_format if number_format else ""))

    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    ct = "application/vnd.openxmlformats-officedocument.spreadsheetml."

    def rels(*targets):
        return ('<?xml version="1.0" encoding="UTF-8"?><Relationships '
                'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>'
                % "".join('<Relationship Id="rId%d" Type="%s%s" Target="%s"/>' % (i, rel, t, target)
                          for i, (t, target) in enumerate(targets, start=1)))

    with zipfile.ZipFile(tmp) as src, zipfile.ZipFile(out / "pivot_cache.xlsx", "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            body = src.read(item.filename)
            if item.filename == "[Content_Types].xml":
                overrides = "".join('<Override PartName="/xl/%s" ContentType="%s%s+xml"/>' % (part, ct, kind) for part, kind in (
                    ("pivotTables/pivotTable1.xml", "pivotTable"), ("pivotTables/pivotTable2.xml", "pivotTable"),
                    ("pivotTables/pivotTable3.xml", "pivotTable"),
                    ("pivotCache/pivotCacheDefinition1.xml", "pivotCacheDefinition"),
                    ("pivotCache/pivotCacheRecords1.xml", "pivotCacheRecords")))
                body = body.decode().replace("</Types>", overrides + "</Types>").encode()
            elif item.filename == "xl/workbook.xml":
                body = body.decode().replace(
                    "</workbook>", '<pivotCaches %s><pivotCache cacheId="1" r:id="rIdC1"/></pivotCaches></workbook>'
                    % rns).encode()
            elif item.filename == "xl/_rels/workbook.xml.rels":
                body = body.decode().replace("</Relationships>", '<Relationship Id="rIdC1" Type="%spivotCacheDefinition" '
                                             'Target="pivotCache/pivotCacheDefinition1.xml"/></Relationships>' % rel).encode()
            dst.writestr(item, body)
        dst.writestr("xl/worksheets/_rels/sheet2.xml.rels", rels(("pivotTable", "../pivotTables/pivotTable1.xml"),
                                                                 ("pivotTable", "../pivotTables/pivotTable2.xml"),
                                                                 ("pivotTable", "../pivotTables/pivotTable3.xml")))
        for k in (1, 2, 3):
            dst.writestr("xl/pivotTables/_rels/pivotTable%d.xml.rels" % k,
                         rels(("pivotCacheDefinition", "../pivotCache/pivotCacheDefinition1.xml")))
        dst.writestr("xl/pivotTables/pivotTable1.xml", definition("ByRegion", "A3:B10", 1, [0, 1], []))
        dst.writestr("xl/pivotTables/pivotTable2.xml", definition("ByFruit", "D3:G8", 2, [1], [0]))
        dst.writestr("xl/pivotTables/pivotTable3.xml", definition("Regions", "I3:J6", 1, [0], [], 4))
        dst.writestr("xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels",
                     rels(("pivotCacheRecords", "pivotCacheRecords1.xml")))
        dst.writestr("xl/pivotCache/pivotCacheDefinition1.xml", cache)
        dst.writestr("xl/pivotCache/pivotCacheRecords1.xml", recs)
    tmp.unlink()


def pivot_damaged(out):
    """The cached pivot tables damaged: the first names a row field its
    cache lacks, and a record names a region past the shared items."""
    with zipfile.ZipFile(out / "pivot_cache.xlsx") as src, \
            zipfile.ZipFile(out / "pivot_damaged.xlsx", "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            body = src.read(item.filename)
            if item.filename == "xl/pivotTables/pivotTable1.xml":
                body = body.replace(b'<rowFields count="2"><field x="0"/>', b'<rowFields count="2"><field x="9"/>')
            elif item.filename == "xl/pivotCache/pivotCacheRecords1.xml":
                body = body.replace(b'<r><x v="0"/>', b'<r><x v="999"/>', 1)
            dst.writestr(item, body)


def comments_at_end(out):
    """Comments the page setup prints after the sheet rather than in their
    boxes: one of two lines, listed by row and then column."""
    from openpyxl.comments import Comment
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Notes"
    ws["A1"] = "Item"
    ws["B1"] = "Total"
    ws["A2"] = "paper"
    ws["B2"] = 12
    ws["D5"] = "late"
    ws["D5"].comment = Comment("Ann:\nArrived after the count", "Ann")
    ws["B2"].comment = Comment("Check this total", "Ann")
    ws.page_setup.cellComments = "atEnd"
    save(wb, out, "comments_at_end.xlsx")


def top_axis(out):
    """A column chart whose category axis crosses at the top, its eight
    labels too long to stand level side by side."""
    from openpyxl.chart import BarChart, Reference
    wb = openpyxl.Workbook()
    ws = wb.active
    names = ["Northern region", "Southern region", "Eastern region", "Western region", "Central region",
             "Overseas region", "Online channel", "Wholesale trade"]
    for i, name in enumerate(names, start=1):
        ws.cell(row=i, column=1, value=name)
        ws.cell(row=i, column=2, value=i * 3)
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=8))
    chart.set_categories(Reference(ws, min_col=1, min_row=1, max_row=8))
    chart.x_axis.crosses = "max"
    chart.width, chart.height = 10, 8
    ws.add_chart(chart, "D2")
    save(wb, out, "top_axis.xlsx")


def titles(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "Heading"
    for r in range(2, 101):
        ws.cell(row=r, column=1, value="value %d" % r)
    ws.print_title_rows = "1:1"
    save(wb, out, "titles.xlsx")


def overflow(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Overflow"
    ws["A1"] = "Blocked text that runs on"
    ws["B1"] = "next"
    ws["B1"].alignment = Alignment(horizontal="right")
    ws["C1"] = "mark"
    ws["D1"] = "end"
    ws["C2"] = "spills to the left"
    ws["C2"].alignment = Alignment(horizontal="right")
    ws["D2"] = "d2"
    ws["B3"] = "centred over both sides"
    ws["B3"].alignment = Alignment(horizontal="center")
    ws["D4"] = "runs past the last column"
    save(wb, out, "overflow.xlsx")


def vertical(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Vertical"
    ws.row_dimensions[1].height = 60
    ws["A1"] = "low"
    ws["B1"] = "high"
    ws["B1"].alignment = Alignment(vertical="top")
    ws["C1"] = "middle"
    ws["C1"].alignment = Alignment(vertical="center")
    ws["D1"] = "wrapped text in two lines"
    ws["D1"].alignment = Alignment(wrap_text=True)
    ws.row_dimensions[2].height = 60
    ws["A2"] = "turned"
    ws["A2"].alignment = Alignment(text_rotation=45)
    ws["A3"] = "a row without a height grows for every line"
    ws["A3"].alignment = Alignment(wrap_text=True)
    ws["A4"] = "below"
    ws["A5"] = 123456789.125
    ws["A5"].number_format = "#,##0.00"
    ws["A6"] = 42.5
    ws["A6"].number_format = "0.00"
    save(wb, out, "vertical.xlsx")


def conditional(out):
    """Conditional formats: fills from cell-is, expression, top-N and
    above-average rules, a colour scale, a data bar, an icon set, and a
    stopIfTrue rule that keeps a lower rule's fill off its cells."""
    from openpyxl.formatting.rule import (CellIsRule, ColorScaleRule, DataBarRule, FormulaRule, IconSetRule, Rule)
    from openpyxl.styles.differential import DifferentialStyle
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Rules"
    red = PatternFill(start_color="FFFF0000", end_color="FFFF0000", fill_type="solid")
    blue = PatternFill(start_color="FF0000FF", end_color="FF0000FF", fill_type="solid")
    yellow = PatternFill(start_color="FFFFFF00", end_color="FFFFFF00", fill_type="solid")
    for i, v in enumerate([10, 60, 30, 80, 50, 51], start=1):
        ws.cell(row=i, column=1, value=v)
    ws.conditional_formatting.add("A1:A6", CellIsRule(operator="greaterThan", formula=["50"], fill=red))
    for i, v in enumerate([0, 50, 100], start=1):
        ws.cell(row=i, column=2, value=v)
    ws.conditional_formatting.add("B1:B3", ColorScaleRule(start_type="min", start_color="FF000000",
                                                          mid_type="percentile", mid_value=50, mid_color="FF808080",
                                                          end_type="max", end_color="FFFFFFFF"))
    for i, v in enumerate([10, 50, 100], start=1):
        ws.cell(row=i, column=3, value=v)
    ws.conditional_formatting.add("C1:C3", DataBarRule(start_type="min", end_type="max", color="FF00B050"))
    for i, v in enumerate([10, 50, 90], start=1):
        ws.cell(row=i, column=4, value=v)
    ws.conditional_formatting.add("D1:D3", IconSetRule("3TrafficLights1", "percent", [0, 33, 67]))
    for i, v in enumerate([10, 3], start=1):
        ws.cell(row=i, column=5, value=v)
    ws.conditional_formatting.add("E1:E2", CellIsRule(operator="greaterThan", formula=["5"], font=Font(bold=True),
                                                      stopIfTrue=True))
    ws.conditional_formatting.add("E1:E2", CellIsRule(operator="greaterThan", formula=["0"], fill=yellow))
    for i in range(1, 5):
        ws.cell(row=i, column=6, value="r%d" % i)
    ws.conditional_formatting.add("F1:F4", FormulaRule(formula=["MOD(ROW(),2)=0"], fill=blue))
    for i, v in enumerate([5, 9, 1, 9, 3], start=1):
        ws.cell(row=i, column=7, value=v)
    ws.conditional_formatting.add("G1:G5", Rule(type="top10", rank=1, dxf=DifferentialStyle(fill=red)))
    for i, v in enumerate([1, 1, 1, 9], start=1):
        ws.cell(row=i, column=8, value=v)
    ws.conditional_formatting.add("H1:H4", Rule(type="aboveAverage", aboveAverage=True, stdDev=1,
                                                dxf=DifferentialStyle(fill=blue)))
    for i, v in enumerate(["xabcx", "plain", "apple", "Apple"], start=1):
        ws.cell(row=i, column=9, value=v)
    ws.conditional_formatting.add("I1:I2", Rule(type="containsText", operator="containsText", text="ABC",
                                                formula=['NOT(ISERROR(SEARCH("ABC",I1)))'],
                                                dxf=DifferentialStyle(fill=yellow)))
    ws.conditional_formatting.add("I3:I4", Rule(type="duplicateValues", dxf=DifferentialStyle(fill=red)))
    for col in "ABCDEFGHI":
        ws.column_dimensions[col].width = 12
    for r in range(1, 7):
        ws.row_dimensions[r].height = 20
    save(wb, out, "conditional.xlsx")


def rotated(out):
    """Text turned up (90), down (180) and stacked (255) in a tall row."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Rotated"
    ws.row_dimensions[1].height = 80
    cells = [("upward", 90, None), ("downward", 180, None), ("STACK", 255, None), ("centred", 90, "center"),
             ("level", 0, None)]
    for col, (text, rotation, horizontal) in zip("ABCDE", cells):
        ws[col + "1"] = text
        ws[col + "1"].alignment = Alignment(text_rotation=rotation, horizontal=horizontal)
        ws.column_dimensions[col].width = 14
    ws["A2"] = "below"
    save(wb, out, "rotated.xlsx")


def sparklines(out):
    """A line, a column and a win/loss sparkline over rows of numbers.
    openpyxl does not write sparklines: the group is put into the sheet's
    extension list afterwards."""
    import zipfile
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Spark"
    data = [[1, 5, 2, 8, 3], [4, -2, 6, -1, 3], [1, -1, 1, 1, -1]]
    for r, row in enumerate(data, start=1):
        for c, v in enumerate(row, start=1):
            ws.cell(row=r, column=c, value=v)
        ws.row_dimensions[r].height = 30
    ws.column_dimensions["F"].width = 20
    ws["G1"] = "end"
    tmp = out / "sparklines.tmp.xlsx"
    wb.save(tmp)
    ext = ('<extLst><ext uri="{05C60535-1F16-4fd2-B633-F4F36F0B64E0}" '
           'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">'
           '<x14:sparklineGroups xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">')
    for kind, row, extra in (("", 1, ' markers="1"'), (' type="column"', 2, ' negative="1"'), (' type="stacked"', 3, ' negative="1"')):
        ext += ('<x14:sparklineGroup displayEmptyCellsAs="gap"%s%s><x14:colorSeries rgb="FF0000FF"/>'
                '<x14:colorNegative rgb="FFFF0000"/><x14:colorAxis rgb="FF000000"/><x14:colorMarkers rgb="FF00FF00"/>'
                '<x14:colorFirst rgb="FF0000FF"/><x14:colorLast rgb="FF0000FF"/><x14:colorHigh rgb="FF0000FF"/>'
                '<x14:colorLow rgb="FF0000FF"/><x14:sparklines><x14:sparkline><xm:f>Spark!A%d:E%d</xm:f>'
                '<xm:sqref>F%d</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup>') % (kind, extra, row, row, row)
    ext += '</x14:sparklineGroups></ext></extLst>'
    with zipfile.ZipFile(tmp) as src, zipfile.ZipFile(out / "sparklines.xlsx", "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            body = src.read(item.filename)
            if item.filename == "xl/worksheets/sheet1.xml":
                body = body.replace(b"</worksheet>", ext.encode() + b"</worksheet>")
            dst.writestr(item, body)
    tmp.unlink()


def uniform_formats(out):
    """Formatting that makes no page: a fill or borders carried 300 rows
    down past the data, a fill carried 60 columns along; a bordered box just
    below the data, which prints. Then a text that runs over empty cells onto a page
    whose only other cell is further down."""
    peach = PatternFill("solid", fgColor="FFCC99")
    thin = Side(style="thin")
    wb = openpyxl.Workbook()
    ws = wb.active
    for r in range(1, 21):
        ws.cell(row=r, column=1, value="row%d" % r)
    for r in range(1, 301):
        for c in range(2, 9):
            ws.cell(row=r, column=c).fill = peach
    save(wb, out, "fill_down.xlsx")
    wb = openpyxl.Workbook()
    ws = wb.active
    for r in range(1, 21):
        ws.cell(row=r, column=1, value="row%d" % r)
    for r in range(1, 21):
        for c in range(2, 62):
            ws.cell(row=r, column=c).fill = peach
    save(wb, out, "fill_across.xlsx")
    wb = openpyxl.Workbook()
    ws = wb.active
    for r in range(1, 21):
        ws.cell(row=r, column=1, value="row%d" % r)
    for r in range(1, 301):
        for c in range(2, 9):
            ws.cell(row=r, column=c).border = Border(left=thin, right=thin, top=thin, bottom=thin)
    save(wb, out, "border_down.xlsx")
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "value"
    for r in range(60, 71):
        for c in range(1, 4):
            ws.cell(row=r, column=c).border = Border(left=thin, right=thin, top=thin, bottom=thin)
    save(wb, out, "border_box.xlsx")
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = " ".join("word%d" % i for i in range(1, 31)) + " last"
    ws["M80"] = "far"
    save(wb, out, "spill_over_used.xlsx")


def two_band_png(width, height):
    """A PNG whose top half is red and bottom half blue."""
    import struct
    import zlib
    rows = b""
    for y in range(height):
        pixel = b"\xff\x00\x00" if y < height // 2 else b"\x00\x00\xff"
        rows += b"\x00" + pixel * width

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def chart_picture_fill(out):
    """A column chart at A1 whose chart area has a picture fill (red above
    blue), stretched, and tiled at 20 pixels; the plot area keeps to the
    right half, no title or legend."""
    from openpyxl.chart import BarChart, Reference
    for name, fill in (("chart_picture_stretch.xlsx", "<a:stretch><a:fillRect/></a:stretch>"),
                       ("chart_picture_tile.xlsx", '<a:tile tx="0" ty="0" sx="100000" sy="100000" algn="tl"/>')):
        wb = openpyxl.Workbook()
        ws = wb.active
        for i in range(1, 4):
            ws.cell(row=i, column=10, value=i)
        chart = BarChart()
        chart.add_data(Reference(ws, min_col=10, min_row=1, max_row=3))
        chart.legend = None
        chart.width, chart.height = 12, 8
        ws.add_chart(chart, "A1")
        tmp = out / ("tmp-" + name)
        wb.save(tmp)
        with zipfile.ZipFile(tmp) as src, zipfile.ZipFile(out / name, "w", zipfile.ZIP_DEFLATED) as dst:
            for item in src.infolist():
                data = src.read(item.filename)
                if item.filename == "xl/charts/chart1.xml":
                    text = data.decode("utf-8")
                    picture = ('<spPr><a:blipFill xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
                               'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
                               '<a:blip r:embed="rIdPicture"/>' + fill + '</a:blipFill></spPr>')
                    layout = ('<layout><manualLayout><layoutTarget val="inner"/><xMode val="edge"/><yMode val="edge"/>'
                              '<x val="0.55"/><y val="0.05"/><w val="0.4"/><h val="0.85"/></manualLayout></layout>')
                    assert "</chart>" in text and "<plotArea>" in text
                    text = text.replace("</chart>", "</chart>" + picture, 1).replace("<plotArea>", "<plotArea>" + layout, 1)
                    data = text.encode("utf-8")
                elif item.filename == "[Content_Types].xml":
                    data = data.replace(b"<Default ", b'<Default Extension="png" ContentType="image/png"/><Default ', 1)
                dst.writestr(item, data)
            dst.writestr("xl/charts/_rels/chart1.xml.rels",
                         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                         '<Relationship Id="rIdPicture" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                         'relationships/image" Target="../media/fill.png"/></Relationships>')
            dst.writestr("xl/media/fill.png", two_band_png(20, 20))
        tmp.unlink()


def centred_page(out):
    """A sheet whose print set-up centres it across the page, with left and
    right header sections."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "centred"
    ws["C3"] = "third"
    ws.print_options.horizontalCentered = True
    ws.oddHeader.left.text = "LeftHead"
    ws.oddHeader.right.text = "RightHead"
    save(wb, out, "centred_page.xlsx")


def printed_rows(out):
    # Rows of the default 15 pt on Letter with 0.75 in top and bottom
    # margins: 684 pt of paper, which 45 such rows (675 pt... plus three
    # taller ones, 686.25 pt in all) exceed at their nominal height.
    for count in (45, 48):
        wb = openpyxl.Workbook()
        ws = wb.active
        for r in range(1, count + 1):
            ws.cell(row=r, column=1, value="row%d" % r)
        for r in (1, 17, 28):
            ws.row_dimensions[r].height = 18.75
        ws.page_margins.left = ws.page_margins.right = 0.7
        ws.page_margins.top = ws.page_margins.bottom = 0.75
        ws.page_margins.header = ws.page_margins.footer = 0.3
        save(wb, out, "printed_rows_%d.xlsx" % count)


def header_footer_rows(out):
    # 40 rows of 20.1 pt (19.46 pt printed) on A4 with a header and a footer
    # in margins of 0.61 and 0.37 in: 771.3 pt between the margins hold 39
    # of them; the header and footer take none of that room.
    wb = openpyxl.Workbook()
    ws = wb.active
    for r in range(1, 41):
        ws.cell(row=r, column=1, value="row%d" % r)
        ws.row_dimensions[r].height = 20.1
    ws.page_setup.paperSize = ws.PAPERSIZE_A4
    ws.page_margins.left = ws.page_margins.right = 0.3
    ws.page_margins.top, ws.page_margins.bottom = 0.61, 0.37
    ws.page_margins.header = ws.page_margins.footer = 0.1
    ws.oddHeader.center.text = "&P"
    ws.oddFooter.center.text = "&F"
    save(wb, out, "header_footer_rows.xlsx")


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for f in (grid, numbers, slash_date, two_sheets, header_footer, sheet_page_numbers, row_break, print_area,
              fit_to_page, styled_blanks, headings, landscape, merged, styled, table, eleven, formulas, titles, overflow, vertical, conditional,
              rotated, sparklines, white_blank, merged_cut, font_faces, spill_cut, script_faces, chained_formulas, formula_lookups, recalculated, unsupported_function, number_formats, number_signs, wrapped_rows, pivot, pivot_cache,
              pivot_damaged, comments_at_end, top_axis, printed_rows, uniform_formats, chart_picture_fill, pivot_subtotals, centred_page,
              header_footer_rows):
        f(out)


if __name__ == "__main__":
    main()
