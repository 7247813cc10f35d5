/*
 * Supplies the XML namespaces, prefixes and names for charts, drawings and chart sheets as
 * compile-time character arrays. Elements and attributes sit in separate inner namespaces because
 * one text can serve as both, as "idx" does in charts. The values are matched by consumers of the
 * XML exactly, case included, so changing one changes the output format. Being inline, each
 * constant is a single object across the program however many sources include it.
 */
#pragma once

// The namespaces and local names the translator's mappings write, one
// namespace per schema run. Local names carry no prefix: the writer pairs a
// name with the namespace it writes in, so equal texts in two runs are
// interchangeable. The text run (DrawingMLText) is written in the DrawingML
// namespace and has none of its own.

namespace kyv {
namespace b2xtranslator {
namespace OpenXmlLib {
namespace SchemaNameConstants {

namespace DrawingML {
inline constexpr const char kNamespace[] = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr const char kPrefix[] = "a";
namespace Elements {
// An extent, sized by the cx and cy attributes. SpreadsheetDrawing has an element of the same text
// in its own namespace, and the two are distinct to an XML reader.
inline constexpr const char kExt[] = "ext";
inline constexpr const char kOff[] = "off";
// Takes six hex digits in its val attribute, while schemeClr takes a theme colour name there.
inline constexpr const char kSrgbClr[] = "srgbClr";
inline constexpr const char kSchemeClr[] = "schemeClr";
}  // namespace Elements
namespace Attributes {
inline constexpr const char kVal[] = "val";
inline constexpr const char kX[] = "x";
inline constexpr const char kY[] = "y";
inline constexpr const char kCx[] = "cx";
inline constexpr const char kCy[] = "cy";
}  // namespace Attributes
}  // namespace DrawingML

namespace Chart {
inline constexpr const char kNamespace[] = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr const char kPrefix[] = "c";
namespace Elements {
inline constexpr const char kV[] = "v";
// Gives the number of points in a cache or literal. It can exceed the number of pt elements,
// because blank points are left out: a count of 5 with points 0, 1 and 4 leaves two blanks.
inline constexpr const char kPtCount[] = "ptCount";
inline constexpr const char kPt[] = "pt";
inline constexpr const char kF[] = "f";
// Holds the last known values beside the formula in numRef, so a chart can be drawn without
// opening the source cells. numLit carries values that have no formula behind them.
inline constexpr const char kNumCache[] = "numCache";
inline constexpr const char kNumRef[] = "numRef";
inline constexpr const char kNumLit[] = "numLit";
inline constexpr const char kStrCache[] = "strCache";
inline constexpr const char kStrRef[] = "strRef";
// Formatted text typed into the chart itself, the alternative to a strRef inside tx.
inline constexpr const char kRich[] = "rich";
inline constexpr const char kStrLit[] = "strLit";
// Tells whether a manual layout measures the plot area with or without its tick labels and axis
// titles.
inline constexpr const char kLayoutTarget[] = "layoutTarget";
// The mode elements decide how the matching x, y, w and h are read. In edge mode an x of 0.25 puts
// the left side a quarter of the chart's width from the chart's edge.
inline constexpr const char kXMode[] = "xMode";
inline constexpr const char kYMode[] = "yMode";
inline constexpr const char kWMode[] = "wMode";
inline constexpr const char kHMode[] = "hMode";
inline constexpr const char kX[] = "x";
inline constexpr const char kY[] = "y";
inline constexpr const char kW[] = "w";
inline constexpr const char kH[] = "h";
inline constexpr const char kManualLayout[] = "manualLayout";
inline constexpr const char kTx[] = "tx";
inline constexpr const char kLayout[] = "layout";
inline constexpr const char kSpPr[] = "spPr";
inline constexpr const char kTxPr[] = "txPr";
// As an element this is the index of a series or of a single formatted point. The attribute of the
// same text numbers a pt inside a cache.
inline constexpr const char kIdx[] = "idx";
inline constexpr const char kSymbol[] = "symbol";
inline constexpr const char kSize[] = "size";
// In a series this is a container for symbol and size; directly under lineChart it is a plain on
// or off value.
inline constexpr const char kMarker[] = "marker";
inline constexpr const char kName[] = "name";
inline constexpr const char kTrendlineType[] = "trendlineType";
// Used in two places: in a series it gives the plotting order, in a trendline the degree of the
// polynomial.
inline constexpr const char kOrder[] = "order";
// Applies to moving average trendlines, as the number of points averaged.
inline constexpr const char kPeriod[] = "period";
inline constexpr const char kForward[] = "forward";
inline constexpr const char kBackward[] = "backward";
inline constexpr const char kIntercept[] = "intercept";
inline constexpr const char kDispRSqr[] = "dispRSqr";
inline constexpr const char kDispEq[] = "dispEq";
inline constexpr const char kTrendlineLbl[] = "trendlineLbl";
// The element that holds the values of a series, not to be confused with the val attribute that
// carries a simple element's setting.
inline constexpr const char kVal[] = "val";
// A percentage of the bar width, so 150 leaves a gap one and a half bars wide between clusters.
inline constexpr const char kGapWidth[] = "gapWidth";
inline constexpr const char kDLbls[] = "dLbls";
inline constexpr const char kTrendline[] = "trendline";
inline constexpr const char kCat[] = "cat";
inline constexpr const char kSmooth[] = "smooth";
// Scatter and bubble series use xVal and yVal where the other chart types use cat and val.
inline constexpr const char kXVal[] = "xVal";
inline constexpr const char kYVal[] = "yVal";
inline constexpr const char kShape[] = "shape";
inline constexpr const char kGrouping[] = "grouping";
inline constexpr const char kVaryColors[] = "varyColors";
inline constexpr const char kSer[] = "ser";
// Links a chart group to its axes: the number written in the group must be the one written in the
// axis element, or the group has no axis to plot against.
inline constexpr const char kAxId[] = "axId";
inline constexpr const char kGapDepth[] = "gapDepth";
inline constexpr const char kScatterStyle[] = "scatterStyle";
inline constexpr const char kRadarStyle[] = "radarStyle";
inline constexpr const char kBarDir[] = "barDir";
// A signed percentage: 100 puts the bars of a cluster on top of each other, and a negative value
// separates them.
inline constexpr const char kOverlap[] = "overlap";
// Sets the direction of an axis inside scaling. The SpreadsheetML attribute of the same text sets
// the page direction instead.
inline constexpr const char kOrientation[] = "orientation";
inline constexpr const char kMax[] = "max";
inline constexpr const char kMin[] = "min";
inline constexpr const char kScaling[] = "scaling";
inline constexpr const char kAxPos[] = "axPos";
inline constexpr const char kMajorGridlines[] = "majorGridlines";
inline constexpr const char kMinorGridlines[] = "minorGridlines";
inline constexpr const char kTitle[] = "title";
inline constexpr const char kMajorTickMark[] = "majorTickMark";
inline constexpr const char kTickLblPos[] = "tickLblPos";
// Names the axId of the axis that this one crosses, so a pair of axes refers to each other.
inline constexpr const char kCrossAx[] = "crossAx";
// A number on the crossing axis, for a crossing point at a chosen value.
inline constexpr const char kCrossesAt[] = "crossesAt";
inline constexpr const char kLblAlgn[] = "lblAlgn";
inline constexpr const char kLblOffset[] = "lblOffset";
inline constexpr const char kTickLblSkip[] = "tickLblSkip";
inline constexpr const char kTickMarkSkip[] = "tickMarkSkip";
inline constexpr const char kNoMultiLvlLbl[] = "noMultiLvlLbl";
inline constexpr const char kMajorUnit[] = "majorUnit";
inline constexpr const char kMinorUnit[] = "minorUnit";
inline constexpr const char kCrossBetween[] = "crossBetween";
// The chart type elements go inside plotArea ahead of the axis elements. A 3-D variant is an
// element of its own, not a setting on the flat one.
inline constexpr const char kAreaChart[] = "areaChart";
inline constexpr const char kArea3DChart[] = "area3DChart";
inline constexpr const char kLineChart[] = "lineChart";
inline constexpr const char kRadarChart[] = "radarChart";
inline constexpr const char kScatterChart[] = "scatterChart";
inline constexpr const char kPieChart[] = "pieChart";
inline constexpr const char kPie3DChart[] = "pie3DChart";
inline constexpr const char kDoughnutChart[] = "doughnutChart";
inline constexpr const char kBarChart[] = "barChart";
inline constexpr const char kBar3DChart[] = "bar3DChart";
inline constexpr const char kOfPieChart[] = "ofPieChart";
inline constexpr const char kSurfaceChart[] = "surfaceChart";
inline constexpr const char kSurface3DChart[] = "surface3DChart";
inline constexpr const char kBubbleChart[] = "bubbleChart";
// Serves for both axes of a scatter chart, since neither of them has categories.
inline constexpr const char kValAx[] = "valAx";
inline constexpr const char kCatAx[] = "catAx";
inline constexpr const char kSerAx[] = "serAx";
inline constexpr const char kPlotArea[] = "plotArea";
inline constexpr const char kPlotVisOnly[] = "plotVisOnly";
// Chooses whether blank points leave a gap, count as zero or are bridged by a line.
inline constexpr const char kDispBlanksAs[] = "dispBlanksAs";
inline constexpr const char kChart[] = "chart";
// The root element of a chart part; chart is its child. A drawing also uses a chart element,
// inside graphicData, to point to that part.
inline constexpr const char kChartSpace[] = "chartSpace";
}  // namespace Elements
namespace Attributes {
inline constexpr const char kIdx[] = "idx";
}  // namespace Attributes
}  // namespace Chart

namespace DrawingMLText {
namespace Elements {
// Its uri attribute tells the reader what kind of content follows. For a chart, that is the text
// of Chart::kNamespace.
inline constexpr const char kGraphicData[] = "graphicData";
inline constexpr const char kGraphic[] = "graphic";
inline constexpr const char kFgClr[] = "fgClr";
inline constexpr const char kBgClr[] = "bgClr";
inline constexpr const char kNoFill[] = "noFill";
inline constexpr const char kSolidFill[] = "solidFill";
// Takes its two colours from fgClr and bgClr, and the pattern name from the prst attribute.
inline constexpr const char kPattFill[] = "pattFill";
inline constexpr const char kPPr[] = "pPr";
inline constexpr const char kBodyPr[] = "bodyPr";
inline constexpr const char kLstStyle[] = "lstStyle";
inline constexpr const char kP[] = "p";
inline constexpr const char kPrstDash[] = "prstDash";
inline constexpr const char kLatin[] = "latin";
inline constexpr const char kEa[] = "ea";
inline constexpr const char kCs[] = "cs";
inline constexpr const char kRPr[] = "rPr";
// Default run properties, placed inside pPr, whereas rPr belongs to a single run.
inline constexpr const char kDefRPr[] = "defRPr";
inline constexpr const char kT[] = "t";
inline constexpr const char kR[] = "r";
inline constexpr const char kLn[] = "ln";
}  // namespace Elements
namespace Attributes {
inline constexpr const char kUri[] = "uri";
inline constexpr const char kPrst[] = "prst";
// Counted in 60000ths of a degree, so a quarter turn is 5400000.
inline constexpr const char kRot[] = "rot";
inline constexpr const char kVert[] = "vert";
inline constexpr const char kW[] = "w";
inline constexpr const char kTypeface[] = "typeface";
// Counted in hundredths of a point: 12 point text is written as 1200.
inline constexpr const char kSz[] = "sz";
inline constexpr const char kB[] = "b";
inline constexpr const char kI[] = "i";
inline constexpr const char kU[] = "u";
inline constexpr const char kStrike[] = "strike";
// A shift in thousandths of a percent. Positive values raise the text as superscript and negative
// values lower it as subscript.
inline constexpr const char kBaseline[] = "baseline";
}  // namespace Attributes
}  // namespace DrawingMLText

namespace SpreadsheetDrawing {
inline constexpr const char kNamespace[] = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
inline constexpr const char kPrefix[] = "xdr";
namespace Elements {
inline constexpr const char kCNvPr[] = "cNvPr";
inline constexpr const char kCNvGraphicFramePr[] = "cNvGraphicFramePr";
inline constexpr const char kNvGraphicFramePr[] = "nvGraphicFramePr";
// The frame's transform is in this namespace, but its off and ext children are in the DrawingML
// one.
inline constexpr const char kXfrm[] = "xfrm";
inline constexpr const char kGrpSpPr[] = "grpSpPr";
inline constexpr const char kGrpSp[] = "grpSp";
inline constexpr const char kGraphicFrame[] = "graphicFrame";
// Columns and rows count from zero and the offsets are in EMU, so an anchor at the corner of cell
// C5 has col 2, row 4 and both offsets 0.
inline constexpr const char kCol[] = "col";
inline constexpr const char kColOff[] = "colOff";
inline constexpr const char kRow[] = "row";
inline constexpr const char kRowOff[] = "rowOff";
inline constexpr const char kFrom[] = "from";
inline constexpr const char kTo[] = "to";
// Required at the end of an anchor, even when it has no content.
inline constexpr const char kClientData[] = "clientData";
inline constexpr const char kExt[] = "ext";
inline constexpr const char kPos[] = "pos";
inline constexpr const char kTwoCellAnchor[] = "twoCellAnchor";
// Placed by pos and ext in EMU rather than by cells, which suits a chart sheet, where there are no
// cells to anchor to.
inline constexpr const char kAbsoluteAnchor[] = "absoluteAnchor";
inline constexpr const char kWsDr[] = "wsDr";
}  // namespace Elements
namespace Attributes {
// Belongs on twoCellAnchor and tells whether the object moves and sizes with its cells.
inline constexpr const char kEditAs[] = "editAs";
}  // namespace Attributes
}  // namespace SpreadsheetDrawing

namespace SpreadsheetML {
inline constexpr const char kNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
namespace Elements {
// The root of a chart sheet part. The schema fixes the order of its children: sheetPr, sheetViews,
// pageMargins, pageSetup, then drawing.
inline constexpr const char kChartsheet[] = "chartsheet";
inline constexpr const char kSheetPr[] = "sheetPr";
inline constexpr const char kSheetViews[] = "sheetViews";
inline constexpr const char kPageMargins[] = "pageMargins";
inline constexpr const char kPageSetup[] = "pageSetup";
inline constexpr const char kDrawing[] = "drawing";
inline constexpr const char kSheetView[] = "sheetView";
inline constexpr const char kFileVersion[] = "fileVersion";
inline constexpr const char kWorkbookPr[] = "workbookPr";
}  // namespace Elements
namespace Attributes {
inline constexpr const char kCodeName[] = "codeName";
inline constexpr const char kRightToLeft[] = "rightToLeft";
inline constexpr const char kTabSelected[] = "tabSelected";
// A percentage, so 100 is normal size.
inline constexpr const char kZoomScale[] = "zoomScale";
inline constexpr const char kWorkbookViewId[] = "workbookViewId";
// The four margins and the header and footer distances are in inches.
inline constexpr const char kBottom[] = "bottom";
inline constexpr const char kLeft[] = "left";
inline constexpr const char kRight[] = "right";
inline constexpr const char kTop[] = "top";
inline constexpr const char kHeader[] = "header";
inline constexpr const char kFooter[] = "footer";
inline constexpr const char kPaperSize[] = "paperSize";
// Takes effect when useFirstPageNumber is on; otherwise numbering is automatic.
inline constexpr const char kFirstPageNumber[] = "firstPageNumber";
inline constexpr const char kOrientation[] = "orientation";
inline constexpr const char kUseFirstPageNumber[] = "useFirstPageNumber";
inline constexpr const char kHorizontalDpi[] = "horizontalDpi";
inline constexpr const char kVerticalDpi[] = "verticalDpi";
inline constexpr const char kAppName[] = "appName";
}  // namespace Attributes
}  // namespace SpreadsheetML

}  // namespace SchemaNameConstants
}  // namespace OpenXmlLib
}  // namespace b2xtranslator
}  // namespace kyv
