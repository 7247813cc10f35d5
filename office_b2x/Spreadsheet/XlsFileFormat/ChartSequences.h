#pragma once
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecordSequence.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/ChartRecords.h"

// The chart substream as a tree of grammar objects. Every chart record
// may open a Begin/End block; the reader first gathers records into that
// block tree, then each grammar class takes its places from its node. A
// place the grammar fixes must hold a record of its class: anything else
// rejects the chart (ChartGrammarException), never a cast.
namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

// Charts nested in a chart's own drawing objects, and Begin/End blocks
// nested in one another, are read to these depths; deeper ones are
// dropped with a report.
inline constexpr int kMaxChartNesting = 4;
inline constexpr int kMaxGroupNesting = 64;

// A chart whose records break the grammar: that chart is left out.
class ChartGrammarException : public b2x_exception {
public:
  explicit ChartGrammarException(const char* message) : b2x_exception(message) {}
};

// One chart record and the records of the block after it.
struct ChartNode {
  std::shared_ptr<BiffRecord> record;
  std::vector<ChartNode> children;
  UInt16 Type() const { return record ? static_cast<UInt16>(record->Id) : 0; }
  template <class T>
  std::shared_ptr<T> As() const {
    return std::dynamic_pointer_cast<T>(record);
  }
};

// A name, values, categories or bubble sizes reference, with the literal
// text that may follow it.
class AiSequence {
public:
  explicit AiSequence(const std::vector<ChartNode>& nodes, size_t& at);
  std::shared_ptr<Records::BRAI> BRAI;
  std::shared_ptr<Records::SeriesText> SeriesText;
};

class FrameSequence : public CommonTranslatorLib::IVisitable {
public:
  explicit FrameSequence(const ChartNode& node);
  std::shared_ptr<Records::Frame> Frame;
  std::shared_ptr<Records::LineFormat> LineFormat;
  std::shared_ptr<Records::AreaFormat> AreaFormat;
  std::shared_ptr<Records::GelFrame> GelFrame;
};

class AttachedLabelSequence : public CommonTranslatorLib::IVisitable {
public:
  explicit AttachedLabelSequence(const ChartNode& node);
  std::shared_ptr<Records::Text> Text;
  std::shared_ptr<Records::Pos> Pos;
  std::shared_ptr<Records::FontX> FontX;
  std::shared_ptr<Records::AlRuns> AlRuns;
  std::shared_ptr<XlsFileFormat::AiSequence> AiSequence;
  std::shared_ptr<XlsFileFormat::FrameSequence> FrameSequence;
  std::shared_ptr<Records::ObjectLink> ObjectLink;
  std::shared_ptr<Records::CrtLayout12> CrtLayout12;
};

class LdSequence : public CommonTranslatorLib::IVisitable {
public:
  explicit LdSequence(const ChartNode& node);
  std::shared_ptr<Records::Legend> Legend;
  std::shared_ptr<Records::Pos> Pos;
  std::shared_ptr<XlsFileFormat::AttachedLabelSequence> AttachedLabelSequence;
  std::shared_ptr<XlsFileFormat::FrameSequence> FrameSequence;
  std::shared_ptr<Records::CrtLayout12> CrtLayout12;
};

// The format of a series or of one of its points.
class SsSequence : public CommonTranslatorLib::IVisitable {
public:
  explicit SsSequence(const ChartNode& node);
  std::shared_ptr<Records::DataFormat> DataFormat;
  std::shared_ptr<Records::LineFormat> LineFormat;
  std::shared_ptr<Records::AreaFormat> AreaFormat;
  std::shared_ptr<Records::PieFormat> PieFormat;
  std::shared_ptr<Records::MarkerFormat> MarkerFormat;
  std::shared_ptr<Records::AttachedLabel> AttachedLabel;
  std::shared_ptr<Records::GelFrame> GelFrame;
  std::shared_ptr<Records::SerFmt> SerFmt;
  std::shared_ptr<Records::Chart3DBarShape> Chart3DBarShape;
};

class SeriesFormatSequence : public CommonTranslatorLib::IVisitable {
public:
  SeriesFormatSequence(const ChartNode& node, Int32 order);
  Int32 order = 0;  // position among the chart's series
  std::shared_ptr<Records::Series> Series;
  std::vector<std::shared_ptr<AiSequence>> AiSequences;
  std::vector<std::shared_ptr<SsSequence>> SsSequences;
  std::shared_ptr<Records::SerToCrt> SerToCrt;
  std::shared_ptr<Records::SerParent> SerParent;
  std::shared_ptr<Records::SerAuxTrend> SerAuxTrend;
  // The AiSequence of the reference id (0 name, 1 values, 2 categories, 3
  // bubble sizes), or null.
  const AiSequence* Ai(UInt8 id) const;
};

// One axis with its range, ticks and lines.
class AxisSequence {
public:
  explicit AxisSequence(const ChartNode& node);
  std::shared_ptr<Records::Axis> Axis;
  std::shared_ptr<Records::CatSerRange> CatSerRange;
  std::shared_ptr<Records::ValueRange> ValueRange;
  std::shared_ptr<Records::Tick> Tick;
  std::shared_ptr<Records::FontX> FontX;
  // AxisLine ids (0 axis, 1 major, 2 minor gridlines, 3 walls) with the
  // line format after each.
  std::vector<std::pair<UInt16, std::shared_ptr<Records::LineFormat>>> AxisLines;
  std::shared_ptr<Records::AreaFormat> AreaFormat;
};

class AxesSequence : public CommonTranslatorLib::IVisitable {
public:
  AxesSequence() = default;
  std::vector<std::shared_ptr<AxisSequence>> Axes;
  std::vector<std::shared_ptr<AttachedLabelSequence>> AttachedLabelSequences;
  bool PlotArea = false;
  std::shared_ptr<XlsFileFormat::FrameSequence> FrameSequence;
};

// One chart group: its type record and what it holds.
class CrtSequence : public CommonTranslatorLib::IVisitable {
public:
  explicit CrtSequence(const ChartNode& node);
  std::shared_ptr<Records::ChartFormat> ChartFormat;
  // Bar, Line, Pie, Area, Scatter, Radar, RadarArea, Surf or BopPop.
  std::shared_ptr<BiffRecord> ChartType;
  std::shared_ptr<Records::Chart3d> Chart3d;
  std::shared_ptr<XlsFileFormat::LdSequence> LdSequence;
  std::shared_ptr<XlsFileFormat::SsSequence> SsSequence;
  bool hasDropBars = false, hasHiLoLines = false, hasSeriesLines = false;
};

class AxisParentSequence : public CommonTranslatorLib::IVisitable {
public:
  explicit AxisParentSequence(const ChartNode& node);
  std::shared_ptr<Records::AxisParent> AxisParent;
  std::shared_ptr<Records::Pos> Pos;
  std::shared_ptr<XlsFileFormat::AxesSequence> AxesSequence;
  std::vector<std::shared_ptr<CrtSequence>> CrtSequences;
};

class ChartFormatsSequence : public CommonTranslatorLib::IVisitable {
public:
  explicit ChartFormatsSequence(const ChartNode& node);
  std::shared_ptr<Records::Chart> Chart;
  std::shared_ptr<XlsFileFormat::FrameSequence> FrameSequence;
  std::vector<std::shared_ptr<SeriesFormatSequence>> SeriesFormatSequences;
  std::shared_ptr<Records::ShtProps> ShtProps;
  std::shared_ptr<Records::AxesUsed> AxesUsed;
  std::vector<std::shared_ptr<AxisParentSequence>> AxisParentSequences;
  // The titles and data labels attached to the chart itself.
  std::vector<std::shared_ptr<AttachedLabelSequence>> AttachedLabelSequences;
  std::shared_ptr<Records::CrtLayout12> CrtLayout12A;
};

// A cached value of a chart's own series data.
struct SeriesDataValue {
  bool isNumber = false, isText = false;
  double number = 0;
  std::string text;
};

// The chart's own copy of its series data: per kind (1 values, 2
// categories, 3 bubble sizes), per series and point.
class SeriesDataSequence {
public:
  SeriesDataSequence() = default;
  std::map<UInt16, std::map<std::pair<UInt16, UInt16>, SeriesDataValue>> values;
  const SeriesDataValue* Find(UInt16 kind, UInt16 series, UInt16 point) const;
  // The number of points of a series, the last stored one counted.
  UInt32 PointCount(UInt16 kind, UInt16 series) const;
};

class ChartSheetSequence;

class ChartSheetContentSequence : public CommonTranslatorLib::IVisitable {
public:
  ChartSheetContentSequence(BiffStream* reader, int chartDepth);
  std::shared_ptr<XlsFileFormat::ChartFormatsSequence> ChartFormatsSequence;
  std::shared_ptr<XlsFileFormat::SeriesDataSequence> SeriesDataSequence;
  // Charts embedded in this chart's drawing objects, read but not drawn.
  std::vector<std::shared_ptr<ChartSheetSequence>> embeddedCharts;
  std::shared_ptr<BiffRecord> EOFRecord;
};

// A chart substream, BOF to EOF: the chart of a chart sheet or of an
// embedded chart object. The reader stands after the EOF afterwards. A
// substream that breaks the grammar or is cut fails with a b2x_exception;
// the caller leaves that chart out.
class ChartSheetSequence : public BiffRecordSequence, public CommonTranslatorLib::IVisitable {
public:
  explicit ChartSheetSequence(BiffStream* reader, int chartDepth = 0);
  std::shared_ptr<BiffRecord> BOF;
  std::shared_ptr<XlsFileFormat::ChartSheetContentSequence> ChartSheetContentSequence;
};

// Reads the block tree of the record at the stream's position: the record,
// and when a Begin follows, every record to its End. Blocks past the group
// cap are dropped with a report.
ChartNode ReadChartNode(BiffStream& stream, int depth = 0);

// Passes over a substream from its BOF to its EOF, nested ones included.
void SkipSubstream(BiffStream& stream);

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat
