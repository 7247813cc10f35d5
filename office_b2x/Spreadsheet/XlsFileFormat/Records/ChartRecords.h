#pragma once
#include <string>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Ptg/AbstractPtg.h"

// The records of chart substreams. Sizes and positions keep the units the
// file stores; the chart mapping converts them.
namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

// A 16.16 fixed-point number of points.
double ReadFixedPoint(BiffRecord& r);

class Chart : public BiffRecord {
public:
  explicit Chart(const BiffRecord& body);
  double x = 0, y = 0, dx = 0, dy = 0;  // points
};

class Series : public BiffRecord {
public:
  explicit Series(const BiffRecord& body);
  // 0 dates, 1 numbers, 2 sequences, 3 text.
  UInt16 sdtX = 0, sdtY = 0, cValx = 0, cValy = 0, sdtBSize = 0, cValBSize = 0;
};

// A reference or literal of a series or text: id 0 the name, 1 the values,
// 2 the categories, 3 the bubble sizes; rt 0 automatic, 1 literal, 2 a
// reference in `formula`.
class BRAI : public BiffRecord {
public:
  explicit BRAI(const BiffRecord& body);
  UInt8 id = 0, rt = 0;
  bool fUnlinkedIfmt = false;
  UInt16 ifmt = 0;
  UInt16 cce = 0;
  Ptg::PtgStack formula;
  bool formulaParsed = true;
};

class SeriesText : public BiffRecord {
public:
  explicit SeriesText(const BiffRecord& body);
  std::string stText;
};

class ChartFormat : public BiffRecord {
public:
  explicit ChartFormat(const BiffRecord& body);
  bool fVaried = false;
  UInt16 icrt = 0;  // the chart group's number, which SerToCrt names
};

class Bar : public BiffRecord {
public:
  explicit Bar(const BiffRecord& body);
  Int16 pcOverlap = 0;
  UInt16 pcGap = 150;
  bool fTranspose = false, fStacked = false, f100 = false, fHasShadow = false;
};

class Line : public BiffRecord {
public:
  explicit Line(const BiffRecord& body);
  bool fStacked = false, f100 = false, fHasShadow = false;
};

class Pie : public BiffRecord {
public:
  explicit Pie(const BiffRecord& body);
  UInt16 anStart = 0, pcDonut = 0;
  bool fHasShadow = false, fShowLdrLines = false;
};

class Area : public BiffRecord {
public:
  explicit Area(const BiffRecord& body);
  bool fStacked = false, f100 = false, fHasShadow = false;
};

class Scatter : public BiffRecord {
public:
  explicit Scatter(const BiffRecord& body);
  UInt16 pcBubbleSizeRatio = 100, wBubbleSize = 1;
  bool fBubbles = false, fShowNegBubbles = false, fHasShadow = false;
};

class Radar : public BiffRecord {
public:
  explicit Radar(const BiffRecord& body);
  bool fRdrAxLab = false, fHasShadow = false;
};

class RadarArea : public BiffRecord {
public:
  explicit RadarArea(const BiffRecord& body);
  bool fRdrAxLab = false, fHasShadow = false;
};

class Surf : public BiffRecord {
public:
  explicit Surf(const BiffRecord& body);
  bool fFillSurface = false, f3DPhongShade = false;
};

class BopPop : public BiffRecord {
public:
  explicit BopPop(const BiffRecord& body);
  UInt8 pst = 1;  // 1 pie of pie, 2 bar of pie
  bool fAutoSplit = false;
  UInt16 split = 0;  // 0 position, 1 value, 2 percent, 3 custom
  Int16 iSplitPos = 0;
  Int16 pcSplitPercent = 0, pcPie2Size = 75, pcGap = 150;
  double numSplitValue = 0;
  bool fHasShadow = false;
};

class Chart3d : public BiffRecord {
public:
  explicit Chart3d(const BiffRecord& body);
  Int16 anRot = 0, anElev = 0, pcDist = 0;
  UInt16 pcHeight = 100;
  Int16 pcDepth = 100, pcGap = 150;
  bool fPerspective = false, fCluster = false, f3DScaling = false, fNotPieChart = false, fWalls2D = false;
};

class SerToCrt : public BiffRecord {
public:
  explicit SerToCrt(const BiffRecord& body);
  UInt16 id = 0;
};

class SerParent : public BiffRecord {
public:
  explicit SerParent(const BiffRecord& body);
  UInt16 series = 0;  // 1-based
};

class SerAuxTrend : public BiffRecord {
public:
  explicit SerAuxTrend(const BiffRecord& body);
  UInt8 regt = 0;  // 0 polynomial, 1 exponential, 2 logarithmic, 3 power, 4 moving average
  UInt8 ordUser = 0;
  bool hasIntercept = false;
  double numIntercept = 0;
  bool fEquation = false, fRSquared = false;
  double numForecast = 0, numBackcast = 0;
};

class AxisParent : public BiffRecord {
public:
  explicit AxisParent(const BiffRecord& body);
  UInt16 iax = 0;  // 0 primary, 1 secondary
};

class Axis : public BiffRecord {
public:
  explicit Axis(const BiffRecord& body);
  UInt16 wType = 0;  // 0 category, 1 value, 2 series
};

class CatSerRange : public BiffRecord {
public:
  explicit CatSerRange(const BiffRecord& body);
  UInt16 catCross = 1, catLabel = 1, catMark = 1;
  bool fBetween = true, fMaxCross = false, fReverse = false;
};

class ValueRange : public BiffRecord {
public:
  explicit ValueRange(const BiffRecord& body);
  double numMin = 0, numMax = 0, numMajor = 0, numMinor = 0, numCross = 0;
  bool fAutoMin = true, fAutoMax = true, fAutoMajor = true, fAutoMinor = true, fAutoCross = true, fLog = false,
       fReversed = false, fMaxCross = false;
};

class Tick : public BiffRecord {
public:
  explicit Tick(const BiffRecord& body);
  UInt8 tktMajor = 2, tktMinor = 0, tlt = 3;
  bool fAutoRot = true;
  UInt16 trot = 0;
};

class AxisLine : public BiffRecord {
public:
  explicit AxisLine(const BiffRecord& body);
  UInt16 id = 0;  // 0 the axis, 1 major gridlines, 2 minor gridlines, 3 walls
};

class LineFormat : public BiffRecord {
public:
  explicit LineFormat(const BiffRecord& body);
  UInt8 r = 0, g = 0, b = 0;
  UInt16 lns = 0;  // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none
  Int16 we = 0;    // -1 hairline, 0 single, 1 double, 2 triple
  bool fAuto = true, fAxisOn = false, fAutoCo = false;
  UInt16 icv = 0;
};

class AreaFormat : public BiffRecord {
public:
  explicit AreaFormat(const BiffRecord& body);
  UInt8 foreR = 0, foreG = 0, foreB = 0, backR = 0, backG = 0, backB = 0;
  UInt16 fls = 1;  // 0 none, 1 solid, else a pattern
  bool fAuto = true, fInvertNeg = false;
  UInt16 icvFore = 0, icvBack = 0;
};

class PieFormat : public BiffRecord {
public:
  explicit PieFormat(const BiffRecord& body);
  UInt16 pcExplode = 0;
};

class MarkerFormat : public BiffRecord {
public:
  explicit MarkerFormat(const BiffRecord& body);
  UInt8 foreR = 0, foreG = 0, foreB = 0, backR = 0, backG = 0, backB = 0;
  UInt16 imk = 0;  // 0 none, 1 square, 2 diamond, 3 triangle, 4 x, 5 star, 6 dow, 7 std, 8 circle, 9 plus
  bool fAuto = true, fNoFore = false, fNoBack = false;
  UInt32 miSize = 100;  // twips
};

// Which values the labels of a series or point show.
class AttachedLabel : public BiffRecord {
public:
  explicit AttachedLabel(const BiffRecord& body);
  bool fShowValue = false, fShowPercent = false, fShowLabelAndPerc = false, fShowLabel = false,
       fShowBubbleSizes = false, fShowSeriesName = false;
};

class SerFmt : public BiffRecord {
public:
  explicit SerFmt(const BiffRecord& body);
  bool fSmoothedLine = false, f3DBubbles = false, fArShadow = false;
};

class Chart3DBarShape : public BiffRecord {
public:
  explicit Chart3DBarShape(const BiffRecord& body);
  UInt8 riser = 0, taper = 0;
};

// The OfficeArt fill properties of a chart element (gradients, textures,
// pictures): the record's bytes and those of the Continue records after
// it, joined; never more than the stream holds.
class GelFrame : public BiffRecord {
public:
  GelFrame(const BiffRecord& body, BiffStream& stream);
  std::vector<UInt8> rgb;
};

class DataFormat : public BiffRecord {
public:
  explicit DataFormat(const BiffRecord& body);
  UInt16 xi = 0xFFFF;  // the point, 0xFFFF for the whole series
  UInt16 yi = 0;       // the series
  UInt16 iss = 0;
};

class Legend : public BiffRecord {
public:
  explicit Legend(const BiffRecord& body);
  Int32 x = 0, y = 0, dx = 0, dy = 0;
  UInt8 wType = 3;  // 0 bottom, 1 corner, 2 top, 3 right, 4 left, 7 not docked
  bool fAutoPosition = true, fVert = true;
};

class Text : public BiffRecord {
public:
  explicit Text(const BiffRecord& body);
  UInt8 at = 2, vat = 2;
  UInt8 r = 0, g = 0, b = 0;
  Int32 x = 0, y = 0, dx = 0, dy = 0;
  bool fAutoColor = true, fShowKey = false, fShowValue = false, fAutoText = true, fGenerated = false,
       fDeleted = false, fAutoMode = true, fShowLabelAndPerc = false, fShowPercent = false, fShowBubbleSizes = false,
       fShowLabel = false;
  UInt16 icvText = 0;
  UInt8 dlp = 0;
  UInt16 trot = 0;
};

// The font of a chart text: a file font index (4 is never used).
class FontX : public BiffRecord {
public:
  explicit FontX(const BiffRecord& body);
  UInt16 iFont = 0;
};

// The rich-text runs of a chart text: where each starts (UTF-16 units)
// and its font index. The count is capped by the runs the body holds.
class AlRuns : public BiffRecord {
public:
  explicit AlRuns(const BiffRecord& body);
  std::vector<std::pair<UInt16, UInt16>> runs;  // ich, ifnt
};

class ObjectLink : public BiffRecord {
public:
  explicit ObjectLink(const BiffRecord& body);
  // 1 chart title, 2 value axis, 3 category axis, 4 series or point, 7
  // series axis, 12 display units.
  UInt16 wLinkObj = 0;
  UInt16 wLinkVar1 = 0, wLinkVar2 = 0;
};

class Pos : public BiffRecord {
public:
  explicit Pos(const BiffRecord& body);
  UInt16 mdTopLt = 0, mdBotRt = 0;
  Int16 x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

class ShtProps : public BiffRecord {
public:
  explicit ShtProps(const BiffRecord& body);
  bool fManSerAlloc = false, fPlotVisOnly = true, fNotSizeWith = false, fManPlotArea = false,
       fAlwaysAutoPlotArea = false;
  UInt8 mdBlank = 0;  // 0 gap, 1 zero, 2 interpolated
};

class AxesUsed : public BiffRecord {
public:
  explicit AxesUsed(const BiffRecord& body);
  UInt16 cAxes = 1;
};

class SIIndex : public BiffRecord {
public:
  explicit SIIndex(const BiffRecord& body);
  UInt16 numIndex = 0;  // 1 values, 2 categories, 3 bubble sizes
};

class Frame : public BiffRecord {
public:
  explicit Frame(const BiffRecord& body);
  UInt16 frt = 0;
  bool fAutoSize = true, fAutoPosition = true;
};

class DefaultText : public BiffRecord {
public:
  explicit DefaultText(const BiffRecord& body);
  UInt16 id = 0;
};

// A manual layout of the plot area (CrtLayout12A) or of a label or legend
// (CrtLayout12): positions as fractions of the chart area.
class CrtLayout12 : public BiffRecord {
public:
  CrtLayout12() = default;
  explicit CrtLayout12(const BiffRecord& body);
  bool inner = false;  // the plot area's inner rectangle
  UInt16 wXMode = 0, wYMode = 0, wWidthMode = 0, wHeightMode = 0;
  double x = 0, y = 0, dx = 0, dy = 0;
  bool autoLayout = true;
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
