#!/usr/bin/env python3
"""Writes the chart-part fixtures of tests/OOXML/data/charts: small c: and cx:
chart spaces written out by hand, each showing one behaviour (known points,
labels, a combination, a histogram, a pixel-exact scatter line)."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "data", "charts")

NS = ('xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
      'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
CX_NS = ('xmlns:cx="http://schemas.microsoft.com/office/drawing/2014/chartex" '
         'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
         'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')


def rich(text, size=1400, bold=1):
    return ('<c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz="%d" b="%d"/></a:pPr>'
            '<a:r><a:rPr lang="en-US"/><a:t>%s</a:t></a:r></a:p></c:rich></c:tx>' % (size, bold, text))


def str_cache(ref, values):
    pts = "".join('<c:pt idx="%d"><c:v>%s</c:v></c:pt>' % (i, v) for i, v in enumerate(values))
    return ('<c:strRef><c:f>%s</c:f><c:strCache><c:ptCount val="%d"/>%s</c:strCache></c:strRef>'
            % (ref, len(values), pts))


def num_cache(ref, values, code="General"):
    pts = "".join('<c:pt idx="%d"><c:v>%s</c:v></c:pt>' % (i, v) for i, v in enumerate(values))
    return ('<c:numRef><c:f>%s</c:f><c:numCache><c:formatCode>%s</c:formatCode><c:ptCount val="%d"/>%s'
            '</c:numCache></c:numRef>' % (ref, code, len(values), pts))


def series(idx, name, cats, values, extra=""):
    return ('<c:ser><c:idx val="%d"/><c:order val="%d"/><c:tx>%s</c:tx>%s<c:cat>%s</c:cat><c:val>%s</c:val></c:ser>'
            % (idx, idx, str_cache("Sheet1!$%s$1" % "BCDEFG"[idx], [name]), extra,
               str_cache("Sheet1!$A$2:$A$%d" % (len(cats) + 1), cats),
               num_cache("Sheet1!$%s$2:$%s$%d" % ("BCDEFG"[idx], "BCDEFG"[idx], len(values) + 1), values)))


def axes(cat_id=10, val_id=20, extra_val=""):
    return ('<c:catAx><c:axId val="%d"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>'
            '<c:axPos val="b"/><c:numFmt formatCode="General" sourceLinked="1"/><c:majorTickMark val="out"/>'
            '<c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/><c:crossAx val="%d"/><c:crosses val="autoZero"/>'
            '</c:catAx><c:valAx><c:axId val="%d"/><c:scaling><c:orientation val="minMax"/>%s</c:scaling>'
            '<c:delete val="0"/><c:axPos val="l"/><c:majorGridlines/><c:numFmt formatCode="General" sourceLinked="1"/>'
            '<c:majorTickMark val="out"/><c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/>'
            '<c:crossAx val="%d"/><c:crosses val="autoZero"/><c:crossBetween val="between"/></c:valAx>'
            % (cat_id, val_id, val_id, extra_val, cat_id))


def space(body, style=2):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<c:chartSpace %s><c:roundedCorners val="0"/>'
            '<c:style val="%d"/><c:chart>%s</c:chart></c:chartSpace>\n' % (NS, style, body))


MONTHS = ["Jan", "Feb", "Mar", "Apr", "May"]


def line_chart():
    plot = ('<c:plotArea><c:layout/><c:lineChart><c:grouping val="standard"/><c:varyColors val="0"/>'
            + series(0, "Visitors", MONTHS, [10, 20, 30, 40, 50])
            + series(1, "Buyers", MONTHS, [5, 15, 10, 25, 20])
            + '<c:marker val="1"/><c:axId val="10"/><c:axId val="20"/></c:lineChart>' + axes() + '</c:plotArea>')
    return space('<c:title>%s<c:overlay val="0"/></c:title><c:autoTitleDeleted val="0"/>' % rich("Weekly Traffic")
                 + plot + '<c:legend><c:legendPos val="b"/><c:overlay val="0"/></c:legend><c:plotVisOnly val="1"/>'
                 '<c:dispBlanksAs val="gap"/>')


def pie_chart():
    labels = ('<c:dLbls><c:numFmt formatCode="0.0%" sourceLinked="0"/><c:showLegendKey val="0"/><c:showVal val="0"/>'
              '<c:showCatName val="1"/><c:showSerName val="0"/><c:showPercent val="1"/><c:showBubbleSize val="0"/>'
              '</c:dLbls>')
    plot = ('<c:plotArea><c:layout/><c:pieChart><c:varyColors val="1"/>'
            + series(0, "Budget", ["Rent", "Food", "Travel"], [50, 30, 20], labels)
            + '<c:firstSliceAng val="0"/></c:pieChart></c:plotArea>')
    # No c:title: untitled, and autoTitleDeleted off, so the single series
    # names the title.
    return space('<c:title><c:overlay val="0"/></c:title><c:autoTitleDeleted val="0"/>' + plot +
                 '<c:legend><c:legendPos val="r"/></c:legend>', style=10)


def combination_chart():
    bars = ('<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/><c:varyColors val="0"/>'
            + series(0, "Revenue", MONTHS, [100, 120, 90, 150, 130])
            + '<c:gapWidth val="150"/><c:axId val="10"/><c:axId val="20"/></c:barChart>')
    line = ('<c:lineChart><c:grouping val="standard"/><c:varyColors val="0"/>'
            + series(1, "Margin", MONTHS, [0.1, 0.15, 0.12, 0.2, 0.18],
                     '<c:spPr><a:ln w="28575"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:ln></c:spPr>')
            + '<c:marker val="0"/><c:axId val="30"/><c:axId val="40"/></c:lineChart>')
    second = ('<c:valAx><c:axId val="40"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>'
              '<c:axPos val="r"/><c:numFmt formatCode="0%" sourceLinked="0"/><c:majorTickMark val="out"/>'
              '<c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/><c:crossAx val="30"/><c:crosses val="max"/>'
              '<c:crossBetween val="between"/></c:valAx><c:catAx><c:axId val="30"/><c:scaling>'
              '<c:orientation val="minMax"/></c:scaling><c:delete val="1"/><c:axPos val="b"/><c:majorTickMark val="out"/>'
              '<c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/><c:crossAx val="40"/><c:crosses val="autoZero"/>'
              '</c:catAx>')
    plot = '<c:plotArea><c:layout/>' + bars + line + axes() + second + '</c:plotArea>'
    return space('<c:title>%s</c:title>' % rich("Revenue and Margin") + plot +
                 '<c:legend><c:legendPos val="b"/></c:legend>')


def histogram():
    values = [1, 2, 2, 3, 3, 3, 4, 4, 5, 9]
    pts = "".join('<cx:pt idx="%d">%s</cx:pt>' % (i, v) for i, v in enumerate(values))
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<cx:chartSpace %s><cx:chartData>'
            '<cx:data id="0"><cx:numDim type="val"><cx:f>Sheet1!$A$2:$A$11</cx:f><cx:lvl ptCount="%d" '
            'formatCode="General">%s</cx:lvl></cx:numDim></cx:data></cx:chartData><cx:chart><cx:title pos="t" '
            'align="ctr" overlay="0"><cx:tx><cx:txData><cx:v>Score Spread</cx:v></cx:txData></cx:tx><cx:txPr>'
            '<a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz="1400"/></a:pPr><a:r><a:rPr lang="en-US"/>'
            '<a:t>Score Spread</a:t></a:r></a:p></cx:txPr></cx:title><cx:plotArea><cx:plotAreaRegion>'
            '<cx:series layoutId="clusteredColumn" uniqueId="{1}"><cx:tx><cx:txData><cx:f>Sheet1!$A$1</cx:f>'
            '<cx:v>Scores</cx:v></cx:txData></cx:tx><cx:dataId val="0"/><cx:layoutPr><cx:binning '
            'intervalClosed="r"><cx:binCount>3</cx:binCount></cx:binning></cx:layoutPr></cx:series></cx:plotAreaRegion>'
            '<cx:axis id="0"><cx:catScaling gapWidth="0"/><cx:tickLabels/></cx:axis><cx:axis id="1"><cx:valScaling/>'
            '<cx:majorGridlines/><cx:tickLabels/></cx:axis></cx:plotArea><cx:legend pos="b" align="ctr" overlay="0"/>'
            '</cx:chart></cx:chartSpace>\n' % (CX_NS, len(values), pts))


def scatter_pixels():
    """Known points, fixed axis bounds, deleted axes and a manual inner plot
    area: the line's pixels follow from the numbers alone."""
    xs = [0, 10]
    ys = [0, 10]
    xpts = "".join('<c:pt idx="%d"><c:v>%s</c:v></c:pt>' % (i, v) for i, v in enumerate(xs))
    ypts = "".join('<c:pt idx="%d"><c:v>%s</c:v></c:pt>' % (i, v) for i, v in enumerate(ys))
    ser = ('<c:ser><c:idx val="0"/><c:order val="0"/><c:spPr><a:ln w="38100"><a:solidFill><a:srgbClr val="FF0000"/>'
           '</a:solidFill></a:ln></c:spPr><c:marker><c:symbol val="none"/></c:marker><c:xVal><c:numLit>'
           '<c:formatCode>General</c:formatCode><c:ptCount val="2"/>%s</c:numLit></c:xVal><c:yVal><c:numLit>'
           '<c:formatCode>General</c:formatCode><c:ptCount val="2"/>%s</c:numLit></c:yVal><c:smooth val="0"/>'
           '</c:ser>' % (xpts, ypts))
    ax = ('<c:valAx><c:axId val="1"/><c:scaling><c:orientation val="minMax"/><c:max val="10"/><c:min val="0"/>'
          '</c:scaling><c:delete val="1"/><c:axPos val="b"/><c:majorTickMark val="none"/><c:minorTickMark val="none"/>'
          '<c:tickLblPos val="none"/><c:crossAx val="2"/><c:crosses val="autoZero"/><c:crossBetween val="midCat"/>'
          '</c:valAx><c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/><c:max val="10"/>'
          '<c:min val="0"/></c:scaling><c:delete val="1"/><c:axPos val="l"/><c:majorTickMark val="none"/>'
          '<c:minorTickMark val="none"/><c:tickLblPos val="none"/><c:crossAx val="1"/><c:crosses val="autoZero"/>'
          '<c:crossBetween val="midCat"/></c:valAx>')
    layout = ('<c:layout><c:manualLayout><c:layoutTarget val="inner"/><c:xMode val="edge"/><c:yMode val="edge"/>'
              '<c:wMode val="edge"/><c:hMode val="edge"/><c:x val="0.25"/><c:y val="0.25"/><c:w val="0.75"/>'
              '<c:h val="0.75"/></c:manualLayout></c:layout>')
    plot = ('<c:plotArea>' + layout + '<c:scatterChart><c:scatterStyle val="lineMarker"/><c:varyColors val="0"/>'
            + ser + '<c:axId val="1"/><c:axId val="2"/></c:scatterChart>' + ax +
            '<c:spPr><a:noFill/><a:ln><a:noFill/></a:ln></c:spPr></c:plotArea>')
    return space('<c:autoTitleDeleted val="1"/>' + plot + '<c:plotVisOnly val="1"/>', style=2).replace(
        '</c:chart>', '</c:chart><c:spPr><a:noFill/><a:ln><a:noFill/></a:ln></c:spPr>')


FIXTURES = {
    "line_known_points.xml": line_chart,
    "pie_labels.xml": pie_chart,
    "combination.xml": combination_chart,
    "histogram_cx.xml": histogram,
    "scatter_pixels.xml": scatter_pixels,
}

def embedded_workbook(path):
    """The workbook a chart of a document or slide embeds: names, categories
    and values in Sheet1 (shared strings and numbers), a second sheet."""
    import openpyxl  # python3-openpyxl, at development time only
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Sheet1"
    for row in [["", "Sales"], ["Q1", 10], ["Q2", 20], ["Q3", 30]]:
        sheet.append(row)
    book.create_sheet("Other")["A1"] = 99
    book.save(path)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for name, make in FIXTURES.items():
        with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
            f.write(make())
    embedded_workbook(os.path.join(OUT, "embedded_workbook.xlsx"))
