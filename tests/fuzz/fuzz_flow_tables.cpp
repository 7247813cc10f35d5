// Input bytes build flow tables: columns, rows, plain, merged and default
// cells, merges and splits, widths of every kind, heights, row flags,
// nesting, styles, borders, template rows; the document is paginated into
// the null stream under a page cap, and one input in four is also written
// through the element records and read back.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/BinaryKeyValueSerializer.h"
#include "Common/Exception.h"
#include "Common/WorkerVar.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/ElementDeserializer.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

// The count n is what remains, and the main loop watches it directly. At zero, reads give 0 and
// the pointer stays put.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  // Gives 0 to most - 1, so most must not be zero; callers check for empty tables and lists first.
  // One byte is read, so in a table of 1000 rows only rows 0 to 255 can be picked.
  UInt32 Small(UInt32 most) { return Byte() % most; }
  // Most significant byte first; missing bytes count as zero, so a single remaining 0x12 gives
  // 0x12000000.
  UInt32 Big() {
    UInt32 v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return v;
  }
  // A signed 16-bit number in quarters, from -8192.0 to 8191.75, so widths and heights may be
  // negative but are always finite.
  double Value() { return static_cast<double>(static_cast<int16_t>((Byte() << 8) | Byte())) / 4.0; }
  WidthSpec Width() { return WidthSpec{static_cast<Int32>(Byte() % 4), Value()}; }
};

// Covers breakable text, a word too long for narrow columns, control characters and non-ASCII
// text.
const char* const kWords[] = {"cell ", "tabular data ", "Pneumonoultramicroscopicsilicovolcanoconiosis ", "\t", "\n",
                              "\f", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ", "\xE4\xB8\xAD\xE6\x96\x87 ", "a b c d e f "};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  SimpleFlowDocument doc;
  // Small caps keep each input cheap; the refusals themselves are exercised.
  SetMaxTableGridEntries(1u << 16);
  // Neither list owns what it points to; the document does. Any step that may delete cells has to
  // call forget() first.
  std::vector<SimpleTable*> tables;
  std::vector<SimpleTableCell*> cells;
  // The node that takes the next new table: the section, or a cell once case 13 has chosen one.
  iContentNode* where = doc.GetCurrentSection();
  // The empty test comes first because Small(0) would divide by zero; with no table, no byte is
  // consumed.
  auto table = [&]() -> SimpleTable* { return tables.empty() ? nullptr : tables[in.Small(tables.size())]; };
  // Merges, splits and removals may delete cells, and with them the tables
  // nested in them: only the top-level tables are kept after one.
  auto forget = [&]() {
    // Must run before the change, not after it: the filter below calls GetParent() on each stored
    // table, which needs them all still alive. Local copies such as t and c stay usable for the
    // change itself.
    cells.clear();
    where = doc.GetCurrentSection();
    // A nested table has a cell as its parent, so it is dropped here even if it survives the
    // change, and cannot be picked again.
    std::vector<SimpleTable*> top;
    for (SimpleTable* x : tables)
      if (x->GetParent() == doc.GetCurrentSection()) top.push_back(x);
    tables.swap(top);
  };
  auto cell = [&]() -> SimpleTableCell* { return cells.empty() ? nullptr : cells[in.Small(cells.size())]; };
  // Ends with the input or after 400 steps, whichever comes first.
  for (int step = 0; step < 400 && in.n > 0; ++step) {
    // Inside the loop, so a refused step costs that step alone and building goes on with the same
    // document.
    try {
      SimpleTable* t = nullptr;
      SimpleTableCell* c = nullptr;
      switch (in.Byte() % 26) {
        case 0:
          // A new table, at the top or inside a cell (nesting).
          if (SimpleTable* made = where->AddTable()) tables.push_back(made);
          break;
        case 1:
          // Positions run from -128 to 127, so they may be negative or far past the last row.
          if ((t = table())) t->AddRow(0, Where(static_cast<Int32>(in.Byte()) - 128));
          break;
        case 2:
          if ((t = table()) && t->NumRows() > 0) cells.push_back(t->Row(in.Small(t->NumRows()))->AddCell(in.Width()));
          break;
        case 3:
          if ((t = table()) && t->NumRows() > 0)
            cells.push_back(t->Row(in.Small(t->NumRows()))->AddHMergedCell(in.Small(6), in.Width()));
          break;
        case 4:
          if ((t = table()) && t->NumRows() > 0)
            cells.push_back(t->Row(in.Small(t->NumRows()))->AddVMergedCell(in.Small(4), in.Small(5), in.Width()));
          break;
        case 5:
          // Beginning and finalising a vertical merge are separate choices, so either may occur
          // without the other, and a merge may still be open when the document is laid out.
          if ((t = table()) && t->NumRows() > 0) cells.push_back(t->Row(t->NumRows() - 1)->BeginVMergedCell(1 + in.Small(3)));
          break;
        case 6:
          if ((t = table()) && t->NumRows() > 0) t->Row(t->NumRows() - 1)->FinalizeVMergedColumn(in.Small(8));
          break;
        case 7:
          // Half the choices take a full 32-bit count to reach the grid cap; the others stay at 0
          // to 11 so that usable tables also arise.
          if ((t = table())) t->SetNumColumns(in.Small(2) == 0 ? in.Big() : in.Small(12));
          break;
        case 8:
          // Up to 99999 rows, which exceeds the cap of 65536 entries even with one column, or else
          // 0 to 39.
          if ((t = table())) t->SetNumRows(in.Small(2) == 0 ? in.Big() % 100000 : in.Small(40));
          break;
        case 9:
          if ((t = table()) && t->NumColumns() > 0) t->SetColumnWidth(in.Small(t->NumColumns()), in.Width());
          break;
        case 10:
          if ((t = table())) {
            t->SetPreferredWidth(in.Width());
            t->SetAutoLayout(in.Byte() & 1);
            t->SetRightToLeft(in.Byte() & 1);
            t->TableStyle().SetHorizontalJustification(in.Small(6));
            t->TableStyle().SetCellSpacing(in.Value());
            t->TableStyle().SetIndent(in.Value());
            t->SetDefaultCellPadding(PaddingX4(in.Big() % 2000, in.Big() % 2000, in.Big() % 2000, in.Big() % 2000));
          }
          break;
        case 11:
          if ((t = table()) && t->NumRows() > 0) {
            SimpleTableRow* r = t->Row(in.Small(t->NumRows()));
            r->SetRowFlag(in.Small(8));
            r->SetHeight(in.Value());
          }
          break;
        case 12:
          if ((c = cell())) c->AddParagraph()->AppendText(StringRef(kWords[in.Small(sizeof kWords / sizeof *kWords)]));
          break;
        case 13:
          // The choice lasts until this case runs again or forget() resets it, so repeated use
          // nests tables several levels deep.
          if ((c = cell()) && c->GetTable() != nullptr) where = c;  // nest the next tables here
          else where = doc.GetCurrentSection();
          break;
        case 14:
          if ((t = table())) {
            const TableRange2D r(in.Small(8), in.Small(5), in.Small(8), in.Small(5));
            forget();
            // The merge call does no checks of its own, so this one has to pass first. Sizes are
            // then cut at the table's edge: with 4 columns, a start of 3 and a size of 4, min(4, 4
            // - 3) leaves 1.
            if (t->DoPreMergeChecks(r))
              t->MergeCellsSkipChecks(TableRange2D(r.X().index, std::min(r.X().size, t->NumColumns() - r.X().index),
                                                   r.Y().index, std::min(r.Y().size, t->NumRows() - r.Y().index)));
          }
          break;
        case 15:
          // The lookup at the cell's own column and row must give back this very cell; a cell that
          // the grid does not show there is skipped.
          if ((c = cell()) && c->GetTable() != nullptr && c->GetTable()->ConstCell(c->GetColumn(), c->GetRow()) == c) {
            forget();
            // Spans are 1 to 3 each way, so a request for a single cell also occurs.
            c->SplitOrMerge(TableRange2D(c->GetColumn(), 1 + in.Small(3), c->GetRow(), 1 + in.Small(3)));
          }
          break;
        case 16:
          if ((c = cell()) && c->GetTable() != nullptr && c->GetTable()->ConstCell(c->GetColumn(), c->GetRow()) == c) {
            forget();
            c->MergeWithNeighbour(in.Small(4));
          }
          break;
        case 17:
          if ((t = table()) && t->NumRows() > 0) {
            SimpleTableRow* r = t->Row(in.Small(t->NumRows()));
            cells.push_back(r->InsertCell(r->FirstChild()));
          }
          break;
        case 18:
          if ((t = table()) && t->NumRows() > 0) {
            forget();
            // Start and count are chosen independently: starting at the last row with a count of 3
            // asks for two rows that do not exist.
            t->DeleteRows(in.Small(t->NumRows()), 1 + in.Small(3), in.Byte() & 1);
          }
          break;
        case 19:
          if ((c = cell())) {
            auto& b = c->GetOrCreateBorders();
            b.GetBorder(in.Small(4)).SetThickness(in.Small(200)).SetStyle(in.Small(20)).SetColor(in.Big());
            b.SetBackground(in.Big());
          }
          break;
        case 20:
          if ((t = table())) {
            t->TableStyle().GetMutableBorder(in.Small(4)).SetThickness(in.Small(120)).SetStyle(in.Small(20));
            t->TableStyle().GetMutableInnerBorder(in.Small(2)).SetThickness(in.Small(120)).SetStyle(in.Small(20));
            t->CreateDefaultRangeStyle(TableRange2D(in.Small(6), in.Small(6), in.Small(6), in.Small(6)))
                ->GetMutableBoxBorder()
                .SetBackground(in.Big());
          }
          break;
        case 21:
          if ((t = table()) && t->NumRows() > 0) {
            // Fixed template data of awkward shapes: rows of unequal length, column and row spans,
            // no rows, a span given as text, and a row that is not a list. The Small(5) below has
            // to match the number of entries.
            const char* const kData[] = {R"([["a","b"],["c"]])", R"([[{"col_span":2}],[{"row_span":2}],["x"]])",
                                         R"([])", R"([[{"col_span":"0x7"}]])", R"([["q"],"flat"])"};
            forget();
            t->TemplateInsertRows(nullptr, in.Small(t->NumRows()), WorkerVar::FromJSON(StringRef(kData[in.Small(5)])), 0);
          }
          break;
        case 22:
          if ((t = table()) && t->NumColumns() > 0) t->DistributeColumns(in.Value(), in.Small(4), in.Small(6));
          break;
        case 23:
          // The row is needed to remove the cell, so a cell without one is left alone.
          if ((c = cell()) && c->GetRowNode() != nullptr) {
            forget();
            c->GetRowNode()->RemoveChild(c);
          }
          break;
        case 24:
          // Positional formatting: a prototype's borders and background,
          // enabled or not, applied to the grid.
          if ((t = table())) {
            SimplePositionalPrototypeCell* p = t->PositionalPrototype(static_cast<Int32>(in.Small(14)));
            if (p != nullptr) {
              p->SetEnabled(in.Byte() & 1);
              p->GetOrCreateBorders().GetBorder(in.Small(4)).SetThickness(in.Small(160)).SetStyle(in.Small(20));
              p->GetOrCreateBorders().SetBackground(in.Big());
            }
            // Applying is decided by a byte of its own, so several prototypes can be set up over
            // many steps before they reach the grid.
            if (in.Byte() & 1) t->ApplyPositionalPrototypes();
          }
          break;
        case 25:
          // Border copies between cells, also from the one being edited.
          if ((c = cell())) {
            // Cannot be null, because c came from the same list, but it may be c itself.
            SimpleTableCell* other = cell();
            if (in.Byte() & 1) c->CopyCellProperties(*other);
            else c->SetBorders(in.Byte() & 1 ? other->GetBorders() : nullptr);
          }
          break;
      }
    } catch (const Common::Exception&) {
    }
  }
  // The same first byte also chooses the first step, so round trips go with certain openings: 0x08
  // starts with case 8.
  const bool round_trip = size > 0 && (data[0] & 3) == 0;
  // Word documents of several compatibility versions follow rules of their own.
  if (size > 1 && (data[size - 1] & 4) != 0) {
    doc.BeginWordProcessingMode();
    // The top three bits of the last byte give versions 12 to 19: for 0xE4, bit 2 is set and 7 is
    // added to 12. This comes after building and before layout, so the rules affect pagination,
    // not the steps above.
    doc.SetCompatibilityVersion(12 + (data[size - 1] >> 5));
  }
  try {
    PaginationDescription description(doc.GetDefaultSectionDescription());
    ConversionRunInfo info;
    std::unique_ptr<SimplePagination> pagination = doc.CreatePagination(description, NullContentStream::Shared(), &info);
    // Without a cap, input with large heights or many rows could keep the loop below running for
    // very many pages.
    pagination->SetPageCap(64);
    while (pagination->PaginateNextPage()) {
    }
    pagination->Finish();
  } catch (const Common::Exception&) {
  }
  // Runs even if pagination was refused. The copy is not compared with the original; the test is
  // that writing and reading end normally or with a Common::Exception.
  if (round_trip) {
    try {
      BinaryKeyValueSerializer records;
      doc.Serialize(records, 0);
      SimpleFlowDocument back;
      ElementDeserializer reader(*back.GetBody(), ElementDeserializer::kReadDocumentStyles);
      records.Replay(reader);
    } catch (const Common::Exception&) {
    }
  }
  // The cap is set by a free function and not through doc, so the small value would otherwise
  // outlast this case in the process.
  SetMaxTableGridEntries(16u * 1024u * 1024u);
  return 0;
}
