/*
 * Turns the chart records of a stream into typed sequences in two steps. ReadChartNode first
 * gathers a record and its Begin/End block into a tree of nodes; the sequence constructors then
 * walk the children and pick them by type or class, passing over those they do not know.
 * ChartSheetSequence and ChartSheetContentSequence drive this from BOF to EOF and call each other
 * for embedded charts. A cut stream or a missing mandatory record throws ChartGrammarException,
 * while nesting past a cap is warned about and skipped.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/ChartSequences.h"

#include "Common/Warn.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/CellRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/SimpleRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsMessages.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

namespace {

constexpr UInt16 kBegin = 0x1033, kEnd = 0x1034, kEOF = 0x000A, kBOF = 0x0809;

// The record of a place the grammar fixes, as its class; another record
// there rejects the chart.
template <class T>
std::shared_ptr<T> Mandatory(const ChartNode& node) {
  auto r = node.As<T>();
  if (!r) throw ChartGrammarException(msg::kChartGrammar);
  return r;
}

// Leaves the target alone when the record is of another class, so one child can be offered to
// several members in turn. If several children match, the last one wins.
template <class T>
void Keep(const ChartNode& node, std::shared_ptr<T>& into) {
  if (auto r = node.As<T>()) into = r;
}

// Decides which records may lead a chart group; for any other leading type CrtSequence throws.
bool IsChartTypeRecord(UInt16 type) {
  switch (type) {
    case 0x1017: case 0x1018: case 0x1019: case 0x101A: case 0x101B: case 0x103E: case 0x103F: case 0x1040:
    case 0x1061:
      return true;
    default:
      return false;
  }
}

// The records of a block the group cap drops: up to its End.
void SkipBlock(BiffStream& stream) {
  // Starts at 1 because the caller has already consumed the block's Begin. Begin, End, End then
  // counts 2, 1, 0 and stops behind the outer End.
  Int64 depth = 1;
  BiffRecord r;
  while (depth > 0) {
    if (!ReadNextRecord(stream, r)) throw ChartGrammarException(msg::kChartCut);
    if (r.Id == kBegin) ++depth;
    else if (r.Id == kEnd) --depth;
  }
}

}  // namespace

// A record owns a block only if a Begin follows it directly; otherwise it is a leaf. The stream is
// left behind the record, or behind the End of its block.
ChartNode ReadChartNode(BiffStream& stream, int depth) {
  ChartNode node;
  std::shared_ptr<BiffRecord> record = ReadNextRecordObject(stream);
  if (!record) throw ChartGrammarException(msg::kChartCut);
  node.record = std::move(record);
  if (PeekRecordType(stream) != kBegin) return node;
  ReadNextRecordObject(stream);
  // Limits the recursion, and with it the stack a deeply nested stream can use. The node keeps its
  // own record and loses its children, and reading goes on with the next sibling.
  if (depth + 1 >= kMaxGroupNesting) {
    KYV_WARN("chart block nesting within its cap", msg::kChartGroupTooDeep);
    SkipBlock(stream);
    return node;
  }
  while (true) {
    const UInt16 type = PeekRecordType(stream);
    // A block still open at the substream's end is a cut chart.
    if (type == 0 || type == kEOF || type == kBOF) throw ChartGrammarException(msg::kChartCut);
    if (type == kEnd) {
      // The End is consumed here, so the parent's loop goes on with the record after the block.
      ReadNextRecordObject(stream);
      break;
    }
    node.children.push_back(ReadChartNode(stream, depth + 1));
  }
  return node;
}

void SkipSubstream(BiffStream& stream) {
  // Starts at 0 because the BOF is still unread, unlike the Begin in SkipBlock. BOF, BOF, EOF, EOF
  // counts 1, 2, 1, 0 and returns. If the stream ends first, this returns quietly and the content
  // loop then throws on type 0.
  Int64 depth = 0;
  BiffRecord r;
  while (ReadNextRecord(stream, r)) {
    if (r.Id == kBOF) ++depth;
    else if (r.Id == kEOF && --depth <= 0) return;
  }
}

// Moves the caller's index past the BRAI and, if present, the SeriesText behind it. The index must
// be within nodes on entry.
AiSequence::AiSequence(const std::vector<ChartNode>& nodes, size_t& at) {
  BRAI = Mandatory<Records::BRAI>(nodes[at]);
  ++at;
  if (at < nodes.size() && nodes[at].Type() == 0x100D) {
    SeriesText = Mandatory<Records::SeriesText>(nodes[at]);
    ++at;
  }
}

FrameSequence::FrameSequence(const ChartNode& node) {
  Frame = Mandatory<Records::Frame>(node);
  for (const auto& c : node.children) {
    Keep(c, LineFormat);
    Keep(c, AreaFormat);
    Keep(c, GelFrame);
  }
}

AttachedLabelSequence::AttachedLabelSequence(const ChartNode& node) {
  Text = Mandatory<Records::Text>(node);
  // The index is stepped in the body, because one child sequence may take two nodes.
  for (size_t i = 0; i < node.children.size();) {
    const ChartNode& c = node.children[i];
    switch (c.Type()) {
      // AiSequence has already moved i, so continue jumps over the step below. With 0x1051 at 3
      // and 0x100D at 4, i is 5 afterwards; another step would lose child 5.
      case 0x1051: AiSequence = std::make_shared<XlsFileFormat::AiSequence>(node.children, i); continue;
      case 0x104F: Keep(c, Pos); break;
      case 0x1026: Keep(c, FontX); break;
      case 0x1050: Keep(c, AlRuns); break;
      case 0x1032: FrameSequence = std::make_shared<XlsFileFormat::FrameSequence>(c); break;
      case 0x1027: Keep(c, ObjectLink); break;
      case 0x089D: Keep(c, CrtLayout12); break;
      default: break;
    }
    ++i;
  }
}

LdSequence::LdSequence(const ChartNode& node) {
  Legend = Mandatory<Records::Legend>(node);
  for (const auto& c : node.children) {
    switch (c.Type()) {
      case 0x104F: Keep(c, Pos); break;
      case 0x1025: AttachedLabelSequence = std::make_shared<XlsFileFormat::AttachedLabelSequence>(c); break;
      case 0x1032: FrameSequence = std::make_shared<XlsFileFormat::FrameSequence>(c); break;
      case 0x089D: Keep(c, CrtLayout12); break;
      default: break;
    }
  }
}

SsSequence::SsSequence(const ChartNode& node) {
  DataFormat = Mandatory<Records::DataFormat>(node);
  // There is no switch on the type here: the class of each record decides which member takes it.
  for (const auto& c : node.children) {
    Keep(c, LineFormat);
    Keep(c, AreaFormat);
    Keep(c, PieFormat);
    Keep(c, MarkerFormat);
    Keep(c, AttachedLabel);
    Keep(c, GelFrame);
    Keep(c, SerFmt);
    Keep(c, Chart3DBarShape);
  }
}

SeriesFormatSequence::SeriesFormatSequence(const ChartNode& node, Int32 position) : order(position) {
  Series = Mandatory<Records::Series>(node);
  for (size_t i = 0; i < node.children.size();) {
    const ChartNode& c = node.children[i];
    switch (c.Type()) {
      // As with attached labels, the constructor has advanced i itself.
      case 0x1051: AiSequences.push_back(std::make_shared<AiSequence>(node.children, i)); continue;
      case 0x1006: SsSequences.push_back(std::make_shared<SsSequence>(c)); break;
      case 0x1045: Keep(c, SerToCrt); break;
      case 0x104A: Keep(c, SerParent); break;
      case 0x104B: Keep(c, SerAuxTrend); break;
      default: break;
    }
    ++i;
  }
}

// Returns the first match, or null if no entry has the id. The sequence keeps ownership of the
// result. BRAI needs no null test, since AiSequence throws without one.
const AiSequence* SeriesFormatSequence::Ai(UInt8 id) const {
  for (const auto& ai : AiSequences)
    if (ai->BRAI->id == id) return ai.get();
  return nullptr;
}

AxisSequence::AxisSequence(const ChartNode& node) {
  Axis = Mandatory<Records::Axis>(node);
  for (size_t i = 0; i < node.children.size(); ++i) {
    const ChartNode& c = node.children[i];
    switch (c.Type()) {
      case 0x1020: Keep(c, CatSerRange); break;
      case 0x101F: Keep(c, ValueRange); break;
      case 0x101E: Keep(c, Tick); break;
      case 0x1026: Keep(c, FontX); break;
      case 0x100A: Keep(c, AreaFormat); break;
      case 0x1021: {
        const auto line = Mandatory<Records::AxisLine>(c);
        std::shared_ptr<Records::LineFormat> format;
        // Only a LineFormat directly behind the axis line belongs to it. Without one the line is
        // still listed, with a null format.
        if (i + 1 < node.children.size()) format = node.children[i + 1].As<Records::LineFormat>();
        // Steps over the format just taken; the loop's own increment then passes the record after
        // the axis line.
        if (format) ++i;
        AxisLines.emplace_back(line->id, format);
        break;
      }
      default: break;
    }
  }
}

CrtSequence::CrtSequence(const ChartNode& node) {
  ChartFormat = Mandatory<Records::ChartFormat>(node);
  // The group's type record leads its block.
  if (node.children.empty() || !IsChartTypeRecord(node.children[0].Type()))
    throw ChartGrammarException(msg::kInvalidChartType);
  ChartType = node.children[0].record;
  // Child 0 is the type record stored above.
  for (size_t i = 1; i < node.children.size(); ++i) {
    const ChartNode& c = node.children[i];
    switch (c.Type()) {
      case 0x103A: Keep(c, Chart3d); break;
      case 0x1015: LdSequence = std::make_shared<XlsFileFormat::LdSequence>(c); break;
      case 0x1006: SsSequence = std::make_shared<XlsFileFormat::SsSequence>(c); break;
      case 0x103D: hasDropBars = true; break;
      case 0x101C:
        // The id is read through the bare pointer, outside the record's checked reads, so the
        // length has to be tested first.
        if (c.record->Length >= 2) {
          const UInt16 id = static_cast<UInt16>(c.record->Data()[0] | (c.record->Data()[1] << 8));
          // Each record sets at most one flag, and the flags add up: one record with id 1 and one
          // with id 2 set both.
          if (id == 1) hasHiLoLines = true;
          if (id == 2) hasSeriesLines = true;
        }
        break;
      default: break;
    }
  }
}

AxisParentSequence::AxisParentSequence(const ChartNode& node) {
  AxisParent = Mandatory<Records::AxisParent>(node);
  // Created before the walk because several cases below fill it; it exists even if the block holds
  // no axes.
  AxesSequence = std::make_shared<XlsFileFormat::AxesSequence>();
  for (const auto& c : node.children) {
    switch (c.Type()) {
      case 0x104F: Keep(c, Pos); break;
      case 0x101D: AxesSequence->Axes.push_back(std::make_shared<AxisSequence>(c)); break;
      case 0x1025: AxesSequence->AttachedLabelSequences.push_back(std::make_shared<AttachedLabelSequence>(c)); break;
      case 0x1035: AxesSequence->PlotArea = true; break;
      case 0x1032:
        // A frame counts only after the 0x1035 record has set PlotArea. One that comes earlier is
        // passed over, so the order of the children matters.
        if (AxesSequence->PlotArea) AxesSequence->FrameSequence = std::make_shared<XlsFileFormat::FrameSequence>(c);
        break;
      case 0x1014: CrtSequences.push_back(std::make_shared<CrtSequence>(c)); break;
      default: break;
    }
  }
}

ChartFormatsSequence::ChartFormatsSequence(const ChartNode& node) {
  Chart = Mandatory<Records::Chart>(node);
  for (const auto& c : node.children) {
    switch (c.Type()) {
      case 0x1032: FrameSequence = std::make_shared<XlsFileFormat::FrameSequence>(c); break;
      case 0x1003:
        // The size before the insertion is the zero-based position of the series: the third one
        // gets order 2.
        SeriesFormatSequences.push_back(
            std::make_shared<SeriesFormatSequence>(c, static_cast<Int32>(SeriesFormatSequences.size())));
        break;
      case 0x1044: Keep(c, ShtProps); break;
      case 0x1046: Keep(c, AxesUsed); break;
      case 0x1041: AxisParentSequences.push_back(std::make_shared<AxisParentSequence>(c)); break;
      case 0x1025: AttachedLabelSequences.push_back(std::make_shared<AttachedLabelSequence>(c)); break;
      case 0x08A7: Keep(c, CrtLayout12A); break;
      default: break;
    }
  }
  // A chart without its sheet properties cannot say what it plots.
  if (!ShtProps) throw ChartGrammarException(msg::kChartWithoutProperties);
}

// The result points into the stored map, so it is valid only while its entry stays there. Null
// means that the kind, or the series and point within it, has no value.
const SeriesDataValue* SeriesDataSequence::Find(UInt16 kind, UInt16 series, UInt16 point) const {
  const auto k = values.find(kind);
  if (k == values.end()) return nullptr;
  const auto v = k->second.find({series, point});
  return v == k->second.end() ? nullptr : &v->second;
}

// Gives the highest stored point index plus one, so gaps count as points.
UInt32 SeriesDataSequence::PointCount(UInt16 kind, UInt16 series) const {
  const auto k = values.find(kind);
  if (k == values.end()) return 0;
  // Finds the first key behind the series; the entry before it is the last of the series. With
  // keys {2,0}, {2,5} and {3,1}, series 2 lands on {3,1}, steps back to {2,5} and gives 6.
  auto it = k->second.lower_bound({static_cast<UInt16>(series + 1), 0});
  if (it == k->second.begin()) return 0;
  --it;
  // The step back may land on a lower series, which means this one has no points. The unsigned 1
  // widens the sum, so point 65535 gives 65536.
  return it->first.first == series ? it->first.second + 1u : 0;
}

ChartSheetContentSequence::ChartSheetContentSequence(BiffStream* reader, int chartDepth) {
  BiffStream& s = *reader;
  // Each case must consume at least one record, since the type is only peeked and the loop would
  // otherwise see the same record forever.
  while (true) {
    const UInt16 type = PeekRecordType(s);
    if (type == 0) throw ChartGrammarException(msg::kChartCut);
    if (type == kEOF) {
      // Consuming the EOF leaves the stream behind this substream, where an enclosing chart goes
      // on reading.
      EOFRecord = ReadNextRecordObject(s);
      return;
    }
    switch (type) {
      case 0x1002: ChartFormatsSequence = std::make_shared<XlsFileFormat::ChartFormatsSequence>(ReadChartNode(s)); break;
      case 0x0200: {
        ReadNextRecordObject(s);
        auto data = std::make_shared<XlsFileFormat::SeriesDataSequence>();
        // Holds for all cells up to the next index record. Zero means the cells have no place, as
        // is the case before the first index.
        UInt16 kind = 0;
        while (true) {
          const UInt16 next = PeekRecordType(s);
          if (next == 0x1065) {
            auto index = std::dynamic_pointer_cast<Records::SIIndex>(std::shared_ptr<BiffRecord>(ReadNextRecordObject(s)));
            // Only values, categories and bubble sizes have a place.
            kind = index && index->numIndex >= 1 && index->numIndex <= 3 ? index->numIndex : 0;
          } else if (next == 0x0203 || next == 0x0204 || next == 0x0205 || next == 0x0201) {
            std::shared_ptr<BiffRecord> cell = ReadNextRecordObject(s);
            // The cell has already been read, so dropping it still moves the stream on.
            if (kind == 0) continue;
            SeriesDataValue v;
            // The row and column come from Blank; a cell that is not one has no key and is
            // dropped.
            const Records::Blank* at = dynamic_cast<const Records::Blank*>(cell.get());
            if (!at) continue;
            if (auto n = std::dynamic_pointer_cast<Records::Number>(cell)) {
              v.isNumber = true;
              v.number = n->num;
            } else if (auto l = std::dynamic_pointer_cast<Records::Label>(cell)) {
              v.isText = true;
              v.text = l->st;
            }
            // The column is the series and the row is the point. A cell that is neither Number nor
            // Label is stored too and counts in PointCount; a repeated key replaces the earlier
            // value.
            data->values[kind][{at->col, at->rw}] = std::move(v);
          } else {
            // Leaves the inner loop with the record unread, so the outer loop handles it.
            break;
          }
        }
        SeriesDataSequence = data;
        break;
      }
      case kBOF:
        // The BOF is still unread in both branches: SkipSubstream counts it as its first level,
        // and ChartSheetSequence reads it as its own first record.
        if (chartDepth + 1 >= kMaxChartNesting) {
          KYV_WARN("chart nesting within its cap", msg::kChartTooDeep);
          SkipSubstream(s);
        } else {
          embeddedCharts.push_back(std::make_shared<ChartSheetSequence>(reader, chartDepth + 1));
        }
        break;
      default: ReadNextRecordObject(s); break;
    }
  }
}

ChartSheetSequence::ChartSheetSequence(BiffStream* reader, int chartDepth) : BiffRecordSequence(reader) {
  BOF = ReadNextRecordObject(*reader);
  // Covers both an ended stream and a substream that starts with another record; the content is
  // read only behind a BOF.
  if (!BOF || BOF->Id != kBOF) throw ChartGrammarException(msg::kChartGrammar);
  ChartSheetContentSequence = std::make_shared<XlsFileFormat::ChartSheetContentSequence>(reader, chartDepth);
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat
