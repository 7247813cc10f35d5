/*
 * Turns a drawing group that stands for a table into a graphic frame holding a DrawingML table.
 * Row heights come from a property of the group's first shape, columns from the distinct left
 * edges of the rectangles, and borders from line shapes lying on cell edges. These are gathered
 * into a TableGrid before any XML goes out, because spans and merge marks depend on neighbouring
 * slots. A filled slot makes its cell's options current before the shared text body writer runs,
 * since that writer reads them from the mapping's state.
 */
#include <algorithm>
#include <map>
#include <utility>

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_messages.h"
#include "office_b2x/Common/OfficeDrawing/BooleanProperties.h"
#include "office_b2x/Common/Tools/PresetNames.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/FillMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/LineMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/MappingXml.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/PresentationUnits.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeTreeMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

using namespace PptFileFormat;

namespace {

using namespace xml;

const std::string kTable = "http://schemas.openxmlformats.org/drawingml/2006/table";


using Container = std::shared_ptr<OfficeDrawing::ShapeContainer>;
using LineMap = std::map<Int32, std::map<Int32, Container>>;

// One slot of the grid; an empty container marks a slot in which no cell starts. The anchor is
// borrowed from the container's records, so the container is held beside it.
struct Cell {
  Container container;
  const OfficeDrawing::ChildAnchor* anchor = nullptr;
  // Widened before subtracting, so edges far apart in the Int32 range cannot overflow.
  Int64 Width() const { return Int64(anchor->m_right) - anchor->m_left; }
  Int64 Height() const { return Int64(anchor->m_bottom) - anchor->m_top; }
};

// Null when the shape has no child anchor. The result owns nothing and is good only while the
// container lives.
const OfficeDrawing::ChildAnchor* AnchorOf(const OfficeDrawing::ShapeContainer& c) {
  return FindChild<OfficeDrawing::ChildAnchor>(c).get();
}

std::string Emu(Int64 v) { return std::to_string(MasterUnitsToEmu(v)); }

// What one table needs while it is written: its grid and border lines.
class TableGrid {
public:
  // In the order the property lists them; the position here is also the row number in the grid.
  std::vector<Int32> rowHeights;
  std::map<Int32, Int32> columnWidths;  // left edge -> width
  // Left edge -> position within a grid row, counted from the left.
  std::map<Int32, size_t> columnIndex;
  // Both are keyed by the line's top edge, then by its left edge.
  LineMap horizontal, vertical;
  std::vector<std::vector<Cell>> grid;

  // Uses up the cell's height row by row. With heights 100, 100 and 50, a cell of 200 in row 0
  // leaves 100, then 0, and spans 2. A height that ends inside a row gives 0 instead: 150 leaves
  // 50, then -50. If the rows run out first, the count reached so far is returned.
  Int32 RowSpan(const Cell& cell, size_t row) const {
    Int64 h = cell.Height();
    if (h <= 0) return 0;
    Int32 count = 0;
    for (size_t i = 0; row + i < rowHeights.size(); ++i) {
      h -= rowHeights[row + i];
      if (h < 0) return 0;
      ++count;
      // Stopping on the exact fit leaves out rows of height 0 that follow the cell. Such rows met
      // earlier are counted, though they take nothing off the height.
      if (h <= 0) break;
    }
    return count;
  }

  // Bounded by the columns there are: a width that reaches no column edge,
  // or a column of no width, ends the span.
  Int32 ColumnSpan(const Cell& cell) const {
    // Unlike in RowSpan, a width that ends inside a column still counts that column. With columns
    // of 100 at 0 and at 100, a cell at 0 of width 150 leaves 50, then -50, and gives 2.
    Int64 rest = cell.Width();
    if (rest < 1) return 0;
    Int64 x = cell.anchor->m_left;
    Int32 count = 0;
    while (rest > 0) {
      const auto width = columnWidths.find(static_cast<Int32>(x));
      if (width == columnWidths.end() || width->second <= 0) break;
      rest -= width->second;
      x += width->second;
      ++count;
      if (count >= static_cast<Int32>(columnWidths.size())) break;
    }
    return count;
  }

  // Compares with the column the cell starts in, so true means that it reaches past that column's
  // right edge.
  bool Wider(const Cell& cell) const {
    const auto width = columnWidths.find(cell.anchor->m_left);
    return width != columnWidths.end() && cell.Width() > width->second;
  }
  bool Taller(const Cell& cell, size_t row) const { return row < rowHeights.size() && cell.Height() > rowHeights[row]; }
  // Null both outside the grid and for a slot without a cell, so a caller may ask for the row
  // after the last one.
  const Cell* At(size_t row, size_t column) const {
    if (row >= grid.size() || column >= grid[row].size() || !grid[row][column].container) return nullptr;
    return &grid[row][column];
  }
};

}  // namespace

// The group's first shape describes the table as a whole: its options hold the row heights, its
// client data the placeholder and its client anchor the place of the frame. Without row heights
// the frame and its columns are still written, but no rows.
void ShapeTreeMapping::WriteTable(const OfficeDrawing::GroupContainer& group, UInt32 tableProperties) {
  TableGrid t;
  auto first = FindChild<OfficeDrawing::ShapeContainer>(group);
  if (first) {
    for (const auto& options : CollectChildren<OfficeDrawing::ShapeOptions>(*first)) {
      const auto* rows = options->FindOption(0x03A0);
      // Less than six bytes cannot hold the array's header.
      if (!rows || rows->opComplex.size() < 6) continue;
      const auto& b = rows->opComplex;
      // Little-endian header: the element count is in bytes 0 and 1, the element size in bytes 4
      // and 5, and the elements start at byte 6. A count of 2 with a size of 4 reads heights at 6
      // and 10 and needs 14 bytes.
      const UInt16 n = static_cast<UInt16>(b[0] | (b[1] << 8));
      const UInt16 size = static_cast<UInt16>(b[4] | (b[5] << 8));
      for (UInt32 k = 0; k < n; ++k) {
        const size_t at = 6 + static_cast<size_t>(k) * size;
        // Four bytes are read whatever the element size says, so the check covers those four. It
        // comes before the table's first element is written.
        B2X_CHECK(at + 4 <= b.size(), "at + 4 <= size", b2x_msg::kIndexOutOfRange);
        const Int32 h = static_cast<Int32>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (UInt32(b[at + 3]) << 24));
        // Heights of 53 or less, negative ones included, become 0, but the row keeps its place so
        // that later rows are not renumbered.
        t.rowHeights.push_back(h <= 53 ? 0 : h);
      }
    }
  }
  // Top edge -> left edge -> cell. The ordered maps yield rows from top to bottom and cells from
  // left to right.
  std::map<Int32, std::map<Int32, Container>> cells;
  for (const auto& container : CollectChildren<OfficeDrawing::ShapeContainer>(group)) {
    const auto* anchor = AnchorOf(*container);
    if (!anchor) continue;
    for (const auto& shape : CollectChildren<OfficeDrawing::Shape>(*container)) {
      const std::string name = Tools::ShapeTypeToPresetGeometry(static_cast<Int32>(shape->m_instance));
      if (name == "rect") {
        // Of two rectangles with the same top left corner, emplace keeps the first.
        cells[anchor->m_top].emplace(anchor->m_left, container);
      } else if (name == "line") {
        (anchor->m_top == anchor->m_bottom ? t.horizontal : t.vertical)[anchor->m_top].emplace(anchor->m_left, container);
      }
    }
  }
  for (const auto& [top, row] : cells)
    for (const auto& [left, cell] : row) {
      const Int32 w = AnchorOf(*cell)->m_right - left;
      // A column is as wide as the narrowest cell starting at its left edge. Cells of 200 and 100
      // at one edge give 100, and the wider one then counts as merged across columns.
      auto [at, added] = t.columnWidths.emplace(left, w);
      if (!added) at->second = std::min(at->second, w);
    }
  // The size is taken before the insertion, so the leftmost edge gets 0.
  for (const auto& [left, width] : t.columnWidths) t.columnIndex.emplace(left, t.columnIndex.size());
  t.grid.assign(t.rowHeights.size(), std::vector<Cell>(t.columnWidths.size()));
  size_t rowNumber = 0;
  for (const auto& [top, row] : cells) {
    // Cells past the rows the table declares have no place in its grid.
    if (rowNumber >= t.grid.size()) break;
    // Rows are matched by order, not by position: the n-th distinct top edge goes to the n-th
    // declared height.
    for (const auto& [left, cell] : row) t.grid[rowNumber][t.columnIndex[left]] = {cell, AnchorOf(*cell)};
    ++rowNumber;
  }

  StartP(m_writer, "graphicFrame");
  StartP(m_writer, "nvGraphicFramePr");
  // The table is a new object made from a whole group, so it takes a pseudo id; these count down
  // from -11.
  WriteNonVisualProperties(NextPseudoShapeId(), "");
  StartP(m_writer, "cNvGraphicFramePr");
  StartA(m_writer, "graphicFrameLocks");
  m_writer.WriteAttribute("noGrp", "1");
  End(m_writer);
  End(m_writer);
  StartP(m_writer, "nvPr");
  if ((tableProperties & 2) && first) {
    std::shared_ptr<OEPlaceHolderAtom> placeholder;
    Int32 externalObject = -1;
    auto data = FindChild<OfficeDrawing::ClientData>(*first);
    // With reportOnly set this just looks up the atom; the element itself is left to
    // WritePlaceholder below.
    MapClientData(data.get(), *first, placeholder, externalObject, true);
    if (placeholder && data) WritePlaceholder(*placeholder, *data);
  }
  End(m_writer);
  End(m_writer);
  auto ca = first ? FindChild<OfficeDrawing::ClientAnchor>(*first) : nullptr;
  // An anchor with swapped edges is refused, as it would give a negative extent.
  if (ca && ca->Right() >= ca->Left() && ca->Bottom() >= ca->Top()) {
    StartP(m_writer, "xfrm");
    WriteOffsetAndExtent(ca->Left(), ca->Top(), ca->Right(), ca->Bottom(), 0, false, true);
    End(m_writer);
  } else {
    // The frame must be placed; without an anchor it sits at the origin.
    StartP(m_writer, "xfrm");
    WriteOffsetAndExtent(0, 0, 0, 0, 0, false, true);
    End(m_writer);
  }
  StartA(m_writer, "graphic");
  StartA(m_writer, "graphicData");
  m_writer.WriteAttribute("uri", kTable);
  StartA(m_writer, "tbl");
  StartA(m_writer, "tblPr");
  End(m_writer);
  StartA(m_writer, "tblGrid");
  for (const auto& [left, width] : t.columnWidths) {
    StartA(m_writer, "gridCol");
    // A cell whose right edge lies left of its left edge makes the width negative; it is written
    // as 0.
    m_writer.WriteAttribute("w", Emu(std::max(width, 0)));
    End(m_writer);
  }
  End(m_writer);
  for (size_t r = 0; r < t.grid.size(); ++r) {
    StartA(m_writer, "tr");
    m_writer.WriteAttribute("h", Emu(std::max(t.rowHeights[r], 0)));
    // A slot covered by a merged cell gets its "tc" too, since a row needs one for each grid
    // column.
    for (size_t c = 0; c < t.columnWidths.size(); ++c) {
      StartA(m_writer, "tc");
      if (const Cell* cell = t.At(r, c)) {
        const Int32 rows = t.RowSpan(*cell, r);
        // If another cell starts in the slot below, no row span is written, as the two would claim
        // the same slot.
        if (t.Taller(*cell, r) && rows >= 2 && !t.At(r + 1, c)) m_writer.WriteAttribute("rowSpan", std::to_string(rows));
        if (t.Wider(*cell)) {
          const Int32 columns = t.ColumnSpan(*cell);
          if (columns >= 2) m_writer.WriteAttribute("gridSpan", std::to_string(columns));
        }
        auto options = FindChild<OfficeDrawing::ShapeOptions>(*cell->container);
        // A cell takes its own properties, with or without text.
        m_currentOptions = options ? options.get() : &m_emptyOptions;
        bool text = false;
        for (const auto& child : cell->container->m_children)
          if (auto box = RecordCast<OfficeDrawing::ClientTextbox>(child)) {
            if (text) continue;  // one text body per cell
            WriteTextBody(*box, true);
            text = true;
          }
        if (!text) {
          // A text body must hold at least one paragraph, so a cell without text gets an empty
          // one.
          StartA(m_writer, "txBody");
          StartA(m_writer, "bodyPr");
          End(m_writer);
          StartA(m_writer, "lstStyle");
          End(m_writer);
          StartA(m_writer, "p");
          End(m_writer);
          End(m_writer);
        }
        const OfficeDrawing::ShapeOptions& o = *m_currentOptions;
        StartA(m_writer, "tcPr");
        // Margins are written as stored, without the master unit conversion that widths and
        // heights go through. One that is not set is left out.
        for (const auto& [pid, name] : {std::pair<Int32, const char*>{0x0081, "marL"}, {0x0082, "marT"},
                                        {0x0083, "marR"}, {0x0084, "marB"}})
          if (const auto v = OptionValue(o, pid)) m_writer.WriteAttribute(name, std::to_string(static_cast<Int32>(*v)));
        // Values 0 to 2 pick top, centre and bottom; 3 to 5 pick the same with horizontal
        // centring, so 4 gives "ctr" and "anchorCtr". These attributes must precede the border
        // elements below.
        if (const auto anchor = OptionValue(o, 0x0087); anchor && *anchor < 6) {
          static const char* const kAnchors[] = {"t", "ctr", "b"};
          m_writer.WriteAttribute("anchor", kAnchors[*anchor % 3]);
          if (*anchor >= 3) m_writer.WriteAttribute("anchorCtr", "1");
        }
        m_writer.WriteAttribute("horzOverflow", "overflow");
        // Borders: the lines lying on the cell's edges.
        const auto& a = *cell->anchor;
        const OfficeDrawing::ShapeContainer *left = nullptr, *right = nullptr, *top = nullptr, *bottom = nullptr;
        // Finds a line at exactly this height that runs along the whole width of the cell. For a
        // cell from 100 to 200, a line from 0 to 300 counts and one from 0 to 150 does not. Of
        // several, the one starting furthest right wins.
        auto horizontalAt = [&](Int32 y) -> const OfficeDrawing::ShapeContainer* {
          const OfficeDrawing::ShapeContainer* found = nullptr;
          const auto row = t.horizontal.find(y);
          if (row == t.horizontal.end()) return nullptr;
          for (const auto& [x, line] : row->second) {
            const auto* la = AnchorOf(*line);
            if (la && x <= a.m_left && Int64(x) + (Int64(la->m_right) - la->m_left) >= a.m_right) found = line.get();
          }
          return found;
        };
        top = horizontalAt(a.m_top);
        bottom = horizontalAt(a.m_bottom);
        // Vertical lines are keyed by their top edge, so all of them are tried: one must start at
        // or above the cell's top, reach its bottom, and lie exactly on its left or right edge.
        for (const auto& [y, row] : t.vertical)
          for (const auto& [x, line] : row) {
            const auto* la = AnchorOf(*line);
            if (!la || y > a.m_top || Int64(y) + (Int64(la->m_bottom) - la->m_top) < a.m_bottom) continue;
            if (x == a.m_left) left = line.get();
            if (x == a.m_right) right = line.get();
          }
        // The elements go in schema order, and an edge without a line is passed on as null rather
        // than skipped.
        for (const auto& [element, line] : {std::pair<const char*, const OfficeDrawing::ShapeContainer*>{"lnL", left},
                                            {"lnR", right}, {"lnT", top}, {"lnB", bottom}}) {
          StartA(m_writer, element);
          WriteCellBorderLine(m_writer, m_environment, line, options.get());
          End(m_writer);
        }
        for (const char* diagonal : {"lnTlToBr", "lnBlToTr"}) {
          StartA(m_writer, diagonal);
          StartA(m_writer, "noFill");
          End(m_writer);
          End(m_writer);
        }
        // The fill follows the borders, as the schema orders it. The fFilled bit counts only when
        // fUsefFilled marks it as set.
        if (const auto fill = OptionValue(o, OfficeDrawing::FillStyleBooleanProperties::kPropertyId)) {
          const OfficeDrawing::FillStyleBooleanProperties flags(*fill);
          if (flags.fFilled && flags.fUsefFilled) FillMapping(m_writer, m_environment).Apply(o);
        }
        End(m_writer);
      } else {
        // An empty slot takes its merge marks from its left, upper and upper left neighbours. For
        // a cell at (0,0) covering two rows and two columns, slot (0,1) gets rowSpan 2 and hMerge,
        // slot (1,0) gets gridSpan 2 and vMerge, and slot (1,1) gets hMerge and vMerge.
        const Cell* l = c > 0 ? t.At(r, c - 1) : nullptr;
        if (l) {
          const Int32 rows = t.RowSpan(*l, r);
          if (t.Taller(*l, r) && rows > 1) m_writer.WriteAttribute("rowSpan", std::to_string(rows));
          if (t.Wider(*l)) m_writer.WriteAttribute("hMerge", "1");
        } else if (r > 0 && c > 0) {
          // With nothing starting to the left, the upper left cell may still cover this slot, as
          // for (1,1) above.
          if (const Cell* d = t.At(r - 1, c - 1); d && t.Wider(*d)) m_writer.WriteAttribute("hMerge", "1");
        }
        if (r > 0) {
          if (const Cell* u = t.At(r - 1, c)) {
            if (t.Wider(*u)) m_writer.WriteAttribute("gridSpan", "2");
            // Taller needs the row the cell starts in, hence r - 1 and not r.
            if (t.Taller(*u, r - 1)) m_writer.WriteAttribute("vMerge", "1");
          } else if (c > 0) {
            if (const Cell* d = t.At(r - 1, c - 1); d && t.Taller(*d, r - 1)) m_writer.WriteAttribute("vMerge", "1");
          }
        }
        StartA(m_writer, "txBody");
        StartA(m_writer, "bodyPr");
        End(m_writer);
        StartA(m_writer, "lstStyle");
        End(m_writer);
        StartA(m_writer, "p");
        End(m_writer);
        End(m_writer);
        StartA(m_writer, "tcPr");
        End(m_writer);
      }
      End(m_writer);
    }
    End(m_writer);
  }
  End(m_writer);
  End(m_writer);
  End(m_writer);
  End(m_writer);
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
