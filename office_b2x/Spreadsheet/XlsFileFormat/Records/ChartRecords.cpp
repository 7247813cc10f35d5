/*
 * Decodes the bodies of chart records into fields, one constructor per record type. The reads
 * follow the stored layout, so values that are not kept must still be read or skipped to hold the
 * later ones in place. Flag words are split bit by bit, and the same flag can sit at a different
 * bit in another record. Nothing is linked here: indexes and ids are stored as read. A final Seek
 * to Length, where present, passes over whatever the constructor left unread.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/ChartRecords.h"

#include <algorithm>

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

// The fraction is stored first and is unsigned, so it adds upward even to a negative whole part:
// whole 2 with fraction 0x8000 gives 2.5, whole -2 with the same fraction gives -1.5. The two
// reads are separate statements because their order within one expression would not be fixed.
double ReadFixedPoint(BiffRecord& r) {
  const UInt16 fraction = r.ReadUInt16();
  const Int16 integral = r.ReadInt16();
  return integral + fraction / 65536.0;
}

// Position and size are fixed-point numbers here, unlike the plain 32-bit integers of Legend and
// Text.
Chart::Chart(const BiffRecord& body) : BiffRecord(body) {
  x = ReadFixedPoint(*this);
  y = ReadFixedPoint(*this);
  dx = ReadFixedPoint(*this);
  dy = ReadFixedPoint(*this);
}

Series::Series(const BiffRecord& body) : BiffRecord(body) {
  sdtX = ReadUInt16();
  sdtY = ReadUInt16();
  cValx = ReadUInt16();
  cValy = ReadUInt16();
  sdtBSize = ReadUInt16();
  cValBSize = ReadUInt16();
}

// A formula that cannot be read does not fail the record: the other fields stay usable and
// formulaParsed turns false. An empty formula also leaves the list empty, so test the flag to tell
// the two apart.
BRAI::BRAI(const BiffRecord& body) : BiffRecord(body) {
  id = ReadByte();
  rt = ReadByte();
  fUnlinkedIfmt = ReadUInt16() & 0x0001;
  ifmt = ReadUInt16();
  cce = ReadUInt16();
  // The token count is capped by the body: a count past it is no formula.
  if (cce > Remaining()) {
    formulaParsed = false;
    // The cursor still goes to the end, as on the normal way out.
    Seek(Length);
    return;
  }
  try {
    formula = Ptg::ParseFormulaTokens(*this, cce);
  } catch (const b2x_exception&) {
    formula.clear();
    formulaParsed = false;
  }
  Seek(Length);
}

SeriesText::SeriesText(const BiffRecord& body) : BiffRecord(body) {
  // These two bytes are not kept, but must be passed to reach the text.
  ReadUInt16();
  stText = ReadShortXLUnicodeString(*this);
}

ChartFormat::ChartFormat(const BiffRecord& body) : BiffRecord(body) {
  // Passes over 16 bytes to reach the flags.
  Skip(16);
  fVaried = ReadUInt16() & 0x0001;
  icrt = ReadUInt16();
}

Bar::Bar(const BiffRecord& body) : BiffRecord(body) {
  // The overlap is signed and the gap is not: 0xFFCE reads as -50 here but would be 65486 as a
  // gap.
  pcOverlap = ReadInt16();
  pcGap = ReadUInt16();
  const UInt16 f = ReadUInt16();
  fTranspose = f & 0x1;
  // Bit 0 is the transposition in this record, so the stacking flags sit one bit higher than in
  // Line and Area.
  fStacked = f & 0x2;
  f100 = f & 0x4;
  fHasShadow = f & 0x8;
}

Line::Line(const BiffRecord& body) : BiffRecord(body) {
  const UInt16 f = ReadUInt16();
  fStacked = f & 0x1;
  f100 = f & 0x2;
  fHasShadow = f & 0x4;
}

Pie::Pie(const BiffRecord& body) : BiffRecord(body) {
  anStart = ReadUInt16();
  pcDonut = ReadUInt16();
  const UInt16 f = ReadUInt16();
  fHasShadow = f & 0x1;
  fShowLdrLines = f & 0x2;
}

Area::Area(const BiffRecord& body) : BiffRecord(body) {
  const UInt16 f = ReadUInt16();
  fStacked = f & 0x1;
  f100 = f & 0x2;
  fHasShadow = f & 0x4;
}

// One record serves both scatter and bubble charts; fBubbles tells them apart.
Scatter::Scatter(const BiffRecord& body) : BiffRecord(body) {
  pcBubbleSizeRatio = ReadUInt16();
  wBubbleSize = ReadUInt16();
  const UInt16 f = ReadUInt16();
  fBubbles = f & 0x1;
  fShowNegBubbles = f & 0x2;
  fHasShadow = f & 0x4;
}

Radar::Radar(const BiffRecord& body) : BiffRecord(body) {
  const UInt16 f = ReadUInt16();
  fRdrAxLab = f & 0x1;
  fHasShadow = f & 0x2;
  Seek(Length);
}

RadarArea::RadarArea(const BiffRecord& body) : BiffRecord(body) {
  const UInt16 f = ReadUInt16();
  fRdrAxLab = f & 0x1;
  fHasShadow = f & 0x2;
  Seek(Length);
}

Surf::Surf(const BiffRecord& body) : BiffRecord(body) {
  const UInt16 f = ReadUInt16();
  fFillSurface = f & 0x1;
  f3DPhongShade = f & 0x2;
}

BopPop::BopPop(const BiffRecord& body) : BiffRecord(body) {
  pst = ReadByte();
  // This flag has a byte of its own, and any value but 0 counts as set.
  fAutoSplit = ReadByte() != 0;
  split = ReadUInt16();
  iSplitPos = ReadInt16();
  pcSplitPercent = ReadInt16();
  pcPie2Size = ReadInt16();
  pcGap = ReadInt16();
  numSplitValue = ReadDouble();
  fHasShadow = ReadUInt16() & 0x1;
}

Chart3d::Chart3d(const BiffRecord& body) : BiffRecord(body) {
  anRot = ReadInt16();
  anElev = ReadInt16();
  pcDist = ReadInt16();
  pcHeight = ReadUInt16();
  pcDepth = ReadInt16();
  pcGap = ReadInt16();
  const UInt16 f = ReadUInt16();
  fPerspective = f & 0x01;
  fCluster = f & 0x02;
  f3DScaling = f & 0x04;
  // Bit 0x08 is passed over, so this flag does not directly follow the one before.
  fNotPieChart = f & 0x10;
  fWalls2D = f & 0x20;
}

SerToCrt::SerToCrt(const BiffRecord& body) : BiffRecord(body) { id = ReadUInt16(); }

SerParent::SerParent(const BiffRecord& body) : BiffRecord(body) { series = ReadUInt16(); }

SerAuxTrend::SerAuxTrend(const BiffRecord& body) : BiffRecord(body) {
  regt = ReadByte();
  ordUser = ReadByte();
  // A nillable number: its last two bytes 0xFFFF mark "none".
  const std::vector<UInt8> raw = ReadBytes(8);
  // The last two bytes hold the sign and exponent of a little-endian double. With both 0xFF the
  // value would be a NaN, so no ordinary number is mistaken for "none". Without an intercept
  // numIntercept keeps its initial value; check hasIntercept before using it.
  hasIntercept = !(raw[6] == 0xFF && raw[7] == 0xFF);
  if (hasIntercept) std::memcpy(&numIntercept, raw.data(), 8);
  fEquation = ReadByte() != 0;
  fRSquared = ReadByte() != 0;
  numForecast = ReadDouble();
  numBackcast = ReadDouble();
}

AxisParent::AxisParent(const BiffRecord& body) : BiffRecord(body) {
  iax = ReadUInt16();
  Seek(Length);
}

Axis::Axis(const BiffRecord& body) : BiffRecord(body) {
  wType = ReadUInt16();
  Seek(Length);
}

CatSerRange::CatSerRange(const BiffRecord& body) : BiffRecord(body) {
  catCross = ReadUInt16();
  catLabel = ReadUInt16();
  catMark = ReadUInt16();
  const UInt16 f = ReadUInt16();
  fBetween = f & 0x1;
  fMaxCross = f & 0x2;
  fReverse = f & 0x4;
}

ValueRange::ValueRange(const BiffRecord& body) : BiffRecord(body) {
  numMin = ReadDouble();
  numMax = ReadDouble();
  numMajor = ReadDouble();
  numMinor = ReadDouble();
  numCross = ReadDouble();
  // The flags come after the numbers, which are stored whatever the flags say. Look at fAutoMin
  // before trusting numMin, and likewise for the others: 0x21 means an automatic minimum on a
  // logarithmic scale.
  const UInt16 f = ReadUInt16();
  fAutoMin = f & 0x01;
  fAutoMax = f & 0x02;
  fAutoMajor = f & 0x04;
  fAutoMinor = f & 0x08;
  fAutoCross = f & 0x10;
  fLog = f & 0x20;
  fReversed = f & 0x40;
  fMaxCross = f & 0x80;
}

Tick::Tick(const BiffRecord& body) : BiffRecord(body) {
  tktMajor = ReadByte();
  tktMinor = ReadByte();
  tlt = ReadByte();
  ReadByte();      // background mode
  Skip(4 + 16);    // colour and reserved
  fAutoRot = ReadUInt16() & 0x0020;
  ReadUInt16();    // icv
  // The rotation is the last word; the reads and skips above add up to the 28 bytes before it.
  trot = ReadUInt16();
}

AxisLine::AxisLine(const BiffRecord& body) : BiffRecord(body) { id = ReadUInt16(); }

LineFormat::LineFormat(const BiffRecord& body) : BiffRecord(body) {
  r = ReadByte();
  g = ReadByte();
  b = ReadByte();
  // The colour takes four bytes, of which three are used; the fourth is read only to move on.
  ReadByte();
  lns = ReadUInt16();
  we = ReadInt16();
  const UInt16 f = ReadUInt16();
  fAuto = f & 0x1;
  fAxisOn = f & 0x4;
  fAutoCo = f & 0x8;
  icv = ReadUInt16();
}

// Two colours of four bytes each, foreground then background, with the fourth byte of each
// dropped.
AreaFormat::AreaFormat(const BiffRecord& body) : BiffRecord(body) {
  foreR = ReadByte();
  foreG = ReadByte();
  foreB = ReadByte();
  ReadByte();
  backR = ReadByte();
  backG = ReadByte();
  backB = ReadByte();
  ReadByte();
  fls = ReadUInt16();
  const UInt16 f = ReadUInt16();
  fAuto = f & 0x1;
  fInvertNeg = f & 0x2;
  icvFore = ReadUInt16();
  icvBack = ReadUInt16();
}

PieFormat::PieFormat(const BiffRecord& body) : BiffRecord(body) { pcExplode = ReadUInt16(); }

MarkerFormat::MarkerFormat(const BiffRecord& body) : BiffRecord(body) {
  foreR = ReadByte();
  foreG = ReadByte();
  foreB = ReadByte();
  ReadByte();
  backR = ReadByte();
  backG = ReadByte();
  backB = ReadByte();
  ReadByte();
  imk = ReadUInt16();
  const UInt16 f = ReadUInt16();
  fAuto = f & 0x01;
  fNoBack = f & 0x10;
  fNoFore = f & 0x20;
  // Needed to reach miSize, which lies behind the two colour indexes.
  Skip(4);  // icvFore, icvBack
  miSize = ReadUInt32();
}

AttachedLabel::AttachedLabel(const BiffRecord& body) : BiffRecord(body) {
  const UInt16 f = ReadUInt16();
  fShowValue = f & 0x01;
  fShowPercent = f & 0x02;
  fShowLabelAndPerc = f & 0x04;
  // Bit 0x08 is passed over, so the flags from here on start at 0x10.
  fShowLabel = f & 0x10;
  fShowBubbleSizes = f & 0x20;
  fShowSeriesName = f & 0x40;
}

SerFmt::SerFmt(const BiffRecord& body) : BiffRecord(body) {
  const UInt16 f = ReadUInt16();
  fSmoothedLine = f & 0x1;
  f3DBubbles = f & 0x2;
  fArShadow = f & 0x4;
}

Chart3DBarShape::Chart3DBarShape(const BiffRecord& body) : BiffRecord(body) {
  riser = ReadByte();
  taper = ReadByte();
}

// Takes the stream as well as the body, because the data can run on into the records that follow;
// AppendContinued collects it into rgb.
GelFrame::GelFrame(const BiffRecord& body, BiffStream& stream) : BiffRecord(body) {
  AppendContinued(stream, body, rgb);
  Seek(Length);
}

DataFormat::DataFormat(const BiffRecord& body) : BiffRecord(body) {
  xi = ReadUInt16();
  yi = ReadUInt16();
  iss = ReadUInt16();
  Seek(Length);
}

// Unlike the Chart rectangle, these four are whole signed 32-bit numbers.
Legend::Legend(const BiffRecord& body) : BiffRecord(body) {
  x = ReadInt32();
  y = ReadInt32();
  dx = ReadInt32();
  dy = ReadInt32();
  wType = ReadByte();
  ReadByte();  // spacing
  const UInt16 f = ReadUInt16();
  fAutoPosition = f & 0x01;
  fVert = f & 0x10;
}

Text::Text(const BiffRecord& body) : BiffRecord(body) {
  at = ReadByte();
  vat = ReadByte();
  ReadUInt16();  // background mode
  r = ReadByte();
  g = ReadByte();
  b = ReadByte();
  ReadByte();
  x = ReadInt32();
  y = ReadInt32();
  dx = ReadInt32();
  dy = ReadInt32();
  const UInt16 f = ReadUInt16();
  fAutoColor = f & 0x0001;
  fShowKey = f & 0x0002;
  fShowValue = f & 0x0004;
  fAutoText = f & 0x0010;
  fGenerated = f & 0x0020;
  fDeleted = f & 0x0040;
  fAutoMode = f & 0x0080;
  // The label flags are split over the word: value and key are low bits, while these four start at
  // 0x0800. The bits between are not read.
  fShowLabelAndPerc = f & 0x0800;
  fShowPercent = f & 0x1000;
  fShowBubbleSizes = f & 0x2000;
  fShowLabel = f & 0x4000;
  icvText = ReadUInt16();
  // Only the low four bits hold the label position: 0x4023 gives 3.
  dlp = static_cast<UInt8>(ReadUInt16() & 0x000F);
  trot = ReadUInt16();
}

FontX::FontX(const BiffRecord& body) : BiffRecord(body) { iFont = ReadUInt16(); }

AlRuns::AlRuns(const BiffRecord& body) : BiffRecord(body) {
  const UInt32 count = std::min<UInt32>(ReadUInt16(), Remaining() / 4);
  runs.reserve(count);
  for (UInt32 i = 0; i < count; ++i) {
    // Read in a statement of its own so that it is taken before the second half of the four-byte
    // run.
    const UInt16 ich = ReadUInt16();
    runs.emplace_back(ich, ReadUInt16());
  }
  Seek(Length);
}

ObjectLink::ObjectLink(const BiffRecord& body) : BiffRecord(body) {
  wLinkObj = ReadUInt16();
  wLinkVar1 = ReadUInt16();
  wLinkVar2 = ReadUInt16();
}

// A coordinate takes four bytes, but only the low half is kept, as a signed number: F6 FF FF FF
// gives -10. The upper half must still be read, or the next coordinate would start two bytes
// early.
Pos::Pos(const BiffRecord& body) : BiffRecord(body) {
  mdTopLt = ReadUInt16();
  mdBotRt = ReadUInt16();
  x1 = ReadInt16();
  ReadUInt16();
  y1 = ReadInt16();
  ReadUInt16();
  x2 = ReadInt16();
  ReadUInt16();
  y2 = ReadInt16();
  ReadUInt16();
}

ShtProps::ShtProps(const BiffRecord& body) : BiffRecord(body) {
  const UInt16 f = ReadUInt16();
  fManSerAlloc = f & 0x01;
  fPlotVisOnly = f & 0x02;
  fNotSizeWith = f & 0x04;
  fManPlotArea = f & 0x08;
  fAlwaysAutoPlotArea = f & 0x10;
  // One byte, not a word like the flags before it.
  mdBlank = ReadByte();
  Seek(Length);
}

AxesUsed::AxesUsed(const BiffRecord& body) : BiffRecord(body) { cAxes = ReadUInt16(); }

SIIndex::SIIndex(const BiffRecord& body) : BiffRecord(body) { numIndex = ReadUInt16(); }

Frame::Frame(const BiffRecord& body) : BiffRecord(body) {
  frt = ReadUInt16();
  const UInt16 f = ReadUInt16();
  fAutoSize = f & 0x1;
  fAutoPosition = f & 0x2;
}

DefaultText::DefaultText(const BiffRecord& body) : BiffRecord(body) { id = ReadUInt16(); }

CrtLayout12::CrtLayout12(const BiffRecord& body) : BiffRecord(body) {
  Skip(12 + 4);  // future-record header and check sum
  const UInt16 f = ReadUInt16();
  // Two record types share this class. The one with id 0x08A7 has 8 more bytes before the modes,
  // which then start at byte 26 instead of 18. In the other type the flag word is read but inner
  // keeps its initial value.
  if (Id == 0x08A7) {
    inner = f & 0x1;
    Skip(8);  // the rectangle in chart units
  }
  wXMode = ReadUInt16();
  wYMode = ReadUInt16();
  wWidthMode = ReadUInt16();
  wHeightMode = ReadUInt16();
  x = ReadDouble();
  y = ReadDouble();
  dx = ReadDouble();
  dy = ReadDouble();
  // Automatic only when all four modes are 0; a single other mode, such as wXMode 1, makes it
  // false. The four numbers are stored either way.
  autoLayout = wXMode == 0 && wYMode == 0 && wWidthMode == 0 && wHeightMode == 0;
  Seek(Length);
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
