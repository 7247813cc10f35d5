#!/usr/bin/python3
"""Writes the workbook the chart benchmark hands LibreOffice: the charts the
benchmark draws itself (one 12-series line chart of 1,000 points, and a
sample of 20 charts of mixed types over 5 categories), on one sheet, made
with openpyxl. Usage: make_chart_xlsx.py OUT.xlsx"""
import math
import sys

from openpyxl import Workbook
from openpyxl.chart import (AreaChart, BarChart, BubbleChart, DoughnutChart, LineChart, PieChart, RadarChart,
                            Reference, ScatterChart, Series)


def main(out):
    wb = Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["x"] + ["S%d" % (s + 1) for s in range(12)])
    for i in range(1000):
        ws.append([i] + [round(math.sin(i / 50.0 + s) * 100 + s * 10, 3) for s in range(12)])
    line = LineChart()
    line.title = "Twelve series"
    line.add_data(Reference(ws, min_col=2, min_row=1, max_col=13, max_row=1001), titles_from_data=True)
    line.set_categories(Reference(ws, min_col=1, min_row=2, max_row=1001))
    ws.add_chart(line, "O2")

    small = wb.create_sheet("Small")
    small.append(["Cat", "A", "B", "C"])
    for i, name in enumerate(["Mon", "Tue", "Wed", "Thu", "Fri"]):
        small.append([name, 10 + i * 3, 20 - i * 2, 5 + (i * 7) % 11])
    data = Reference(small, min_col=2, min_row=1, max_col=4, max_row=6)
    cats = Reference(small, min_col=1, min_row=2, max_row=6)
    kinds = [BarChart, LineChart, PieChart, AreaChart, DoughnutChart, RadarChart, ScatterChart, BubbleChart]
    for n in range(20):
        kind = kinds[n % len(kinds)]
        chart = kind()
        chart.title = "Chart %d" % (n + 1)
        if kind is ScatterChart:
            for col in range(2, 5):
                chart.series.append(Series(Reference(small, min_col=col, min_row=2, max_row=6),
                                           Reference(small, min_col=1 + 1, min_row=2, max_row=6), title="S%d" % col))
        elif kind is BubbleChart:
            chart.series.append(Series(values=Reference(small, min_col=3, min_row=2, max_row=6),
                                       xvalues=Reference(small, min_col=2, min_row=2, max_row=6),
                                       zvalues=Reference(small, min_col=4, min_row=2, max_row=6), title="Bubbles"))
        else:
            chart.add_data(data, titles_from_data=True)
            chart.set_categories(cats)
        small.add_chart(chart, "F%d" % (2 + n * 16))
    wb.save(out)


if __name__ == "__main__":
    main(sys.argv[1])
