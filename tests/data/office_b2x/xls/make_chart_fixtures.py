#!/usr/bin/env python3
"""Writes charts.xls: a workbook with embedded charts of the chart-group
kinds LibreOffice keeps in .xls (a chart sheet does not come back from its
.xls, so there is none), made by openpyxl and saved as .xls by LibreOffice,
and charts.expected: one line per chart part of LibreOffice's own .xlsx
conversion of that .xls, sorted: its chart groups as
kind:series-count:value-references (the references sorted, "$" and quotes
dropped), separated by spaces.

Development time only (needs soffice): python3 make_chart_fixtures.py
"""
import os, shutil, subprocess, tempfile, zipfile
import openpyxl
from openpyxl.chart import (AreaChart, BarChart, BarChart3D, BubbleChart, DoughnutChart, LineChart, PieChart,
                            ProjectedPieChart, RadarChart, Reference, ScatterChart, Series, SurfaceChart)
from openpyxl.chart.label import DataLabelList
from openpyxl.chart.trendline import Trendline
from lxml import etree

HERE = os.path.dirname(os.path.abspath(__file__))
C = '{http://schemas.openxmlformats.org/drawingml/2006/chart}'
KINDS = ['areaChart', 'area3DChart', 'lineChart', 'line3DChart', 'radarChart', 'scatterChart', 'pieChart',
         'pie3DChart', 'doughnutChart', 'barChart', 'bar3DChart', 'ofPieChart', 'surfaceChart', 'surface3DChart',
         'bubbleChart', 'stockChart']


def make_xlsx(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Data'
    ws.append(['Item', 'North', 'South', 'West'])
    for i, name in enumerate(['Apples', 'Pears', 'Plums', 'Figs', 'Limes', 'Dates']):
        ws.append([name, 10 + i * 3, 20 - i * 2, 5 + (i * 7) % 11])
    data = Reference(ws, min_col=2, min_row=1, max_col=4, max_row=7)
    cats = Reference(ws, min_col=1, min_row=2, max_row=7)
    anchors = iter(['F1', 'F16', 'F31', 'F46', 'F61', 'F76', 'F91', 'F106', 'F121', 'F136', 'F151'])

    def place(chart, title):
        chart.title = title
        ws.add_chart(chart, next(anchors))

    bar = BarChart()
    bar.add_data(data, titles_from_data=True)
    bar.set_categories(cats)
    bar.dataLabels = DataLabelList()
    bar.dataLabels.showVal = True
    place(bar, 'Bars')
    stacked = BarChart()
    stacked.type = 'bar'
    stacked.grouping = 'percentStacked'
    stacked.overlap = 100
    stacked.add_data(data, titles_from_data=True)
    stacked.set_categories(cats)
    place(stacked, 'Stacked bars')
    line = LineChart()
    line.add_data(data, titles_from_data=True)
    line.set_categories(cats)
    line.series[0].trendline = Trendline(trendlineType='linear')
    place(line, 'Lines')
    pie = PieChart()
    pie.add_data(Reference(ws, min_col=2, min_row=1, max_row=7), titles_from_data=True)
    pie.set_categories(cats)
    place(pie, 'Pie')
    doughnut = DoughnutChart()
    doughnut.add_data(Reference(ws, min_col=3, min_row=1, max_row=7), titles_from_data=True)
    doughnut.set_categories(cats)
    place(doughnut, 'Doughnut')
    area = AreaChart()
    area.grouping = 'stacked'
    area.add_data(data, titles_from_data=True)
    area.set_categories(cats)
    place(area, 'Areas')
    scatter = ScatterChart()
    for col in (3, 4):
        s = Series(Reference(ws, min_col=col, min_row=2, max_row=7), Reference(ws, min_col=2, min_row=2, max_row=7),
                   title_from_data=False, title='S%d' % col)
        scatter.series.append(s)
    place(scatter, 'Scatter')
    bubble = BubbleChart()
    bubble.series.append(Series(values=Reference(ws, min_col=3, min_row=2, max_row=7),
                                xvalues=Reference(ws, min_col=2, min_row=2, max_row=7),
                                zvalues=Reference(ws, min_col=4, min_row=2, max_row=7), title='Bubbles'))
    place(bubble, 'Bubbles')
    radar = RadarChart()
    radar.type = 'marker'
    radar.add_data(data, titles_from_data=True)
    radar.set_categories(cats)
    place(radar, 'Radar')
    surface = SurfaceChart()
    surface.add_data(data, titles_from_data=True)
    surface.set_categories(cats)
    place(surface, 'Surface')
    bar3d = BarChart3D()
    bar3d.add_data(data, titles_from_data=True)
    bar3d.set_categories(cats)
    place(bar3d, 'Bars 3-D')
    wb.save(path)


def summary(xlsx):
    z = zipfile.ZipFile(xlsx)
    charts = []
    for n in sorted(z.namelist()):
        if n.startswith('xl/charts/chart') and n.endswith('.xml'):
            plot = etree.fromstring(z.read(n)).find('.//' + C + 'plotArea')
            groups = []
            for k in KINDS:
                for g in plot.findall(C + k):
                    refs = [f.text.replace('$', '').replace("'", '')
                            for f in g.findall('./%sser/%sval//%sf' % (C, C, C)) +
                            g.findall('./%sser/%syVal//%sf' % (C, C, C))]
                    groups.append({'kind': k, 'series': len(g.findall(C + 'ser')), 'values': sorted(refs)})
            charts.append(groups)
    return charts


def main():
    tmp = tempfile.mkdtemp()
    try:
        make_xlsx(os.path.join(tmp, 'charts.xlsx'))
        profile = 'file://' + os.path.join(tmp, 'profile')
        subprocess.run(['soffice', '-env:UserInstallation=' + profile, '--headless', '--convert-to', 'xls',
                        '--outdir', tmp, os.path.join(tmp, 'charts.xlsx')], check=True, capture_output=True)
        shutil.copy(os.path.join(tmp, 'charts.xls'), os.path.join(HERE, 'charts.xls'))
        back = os.path.join(tmp, 'back')
        os.mkdir(back)
        subprocess.run(['soffice', '-env:UserInstallation=' + profile, '--headless', '--convert-to', 'xlsx',
                        '--outdir', back, os.path.join(tmp, 'charts.xls')], check=True, capture_output=True)
        lines = sorted(' '.join('%s:%d:%s' % (g['kind'], g['series'], ','.join(g['values'])) for g in c)
                       for c in summary(os.path.join(back, 'charts.xlsx')))
        with open(os.path.join(HERE, 'charts.expected'), 'w') as out:
            out.write('\n'.join(lines) + '\n')
    finally:
        shutil.rmtree(tmp)


if __name__ == '__main__':
    main()
