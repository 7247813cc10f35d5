#pragma once
// The filled flow document back into its Word package: the main document
// part is written anew, section by section, with each section's properties,
// headers and footers. Everything is written into memory first and put into
// the package at the end, so that a failure leaves the package as it was.
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace OPC {
class Package;
class Part;
}  // namespace OPC
namespace Layout {
class SimpleFlowDocument;
class iParagraphStyle;
class PaginationDescription;
class SimpleTable;
class SimpleTableCell;
}  // namespace Layout
namespace XML {
class ParserBranchBase;
}  // namespace XML
namespace OOXML {
class ParserRoot;
struct WriteBackSettings;
class iLinkBackRecord;

// Section descriptions come from `pagination` (the converter's) when given,
// else from the flow document's default description. With `link_back`,
// top-level body paragraphs left as they were read are copied from their
// source elements.
void WriteFlowDocumentToDocx(Layout::SimpleFlowDocument& doc, const Layout::PaginationDescription* pagination,
                             OPC::Package& package, OPC::Part& main_part, const WriteBackSettings* settings,
                             const iLinkBackRecord* link_back = nullptr);

// The w:style elements that writing `style` as the paragraph style `name`
// adds to the styles part of `main`: its base chain, bases first, up to a
// style the part holds already; empty when it holds `name`.
std::string ParagraphStyleDefinitions(Layout::SimpleFlowDocument& doc, OPC::Package& package, OPC::Part& main,
                                      const Layout::iParagraphStyle& style, const std::string& name);

// ---- Tables ----

// The margin of one side of a cell (0 left, 1 top, 2 right, 3 bottom) as a
// Word reader is to take it, in points: the padding the layout gives the
// cell (a null cell: the table's default), the top less the room the table
// builder made there for the row's borders; never below 0.
double GetCellMargin(const Layout::SimpleTable& table, const Layout::SimpleTableCell* cell, Int32 side);

// The children of the w:tcMar or w:tblCellMar of `cell`, in schema order
// (top, left, bottom, right): each side whose margin differs from that of
// `reference`, or without one each side that is not 0. Widths in twips,
// ties to even; the type is left to the readers' default, twips.
std::string WriteCellMargins(const Layout::SimpleTable& table, const Layout::SimpleTableCell* cell,
                             const Layout::SimpleTableCell* reference);

// The shared column grid of tables written as one Word table (a chain of
// tables that follow one another): every column edge of every table is an
// edge of the grid. Widths are twips; negative ones count as 0.
struct TableChainGrid {
  // Each table's column widths, as given.
  std::vector<std::vector<Int64>> column_widths;
  // The merged columns, left to right. A zero-width column stays a column
  // of 0, shared by every table with one at that place.
  std::vector<Int64> grid;

  // The column widths of each table in points (its width specs), times 20.
  explicit TableChainGrid(const std::vector<const Layout::SimpleTable*>& chain);
  explicit TableChainGrid(std::vector<std::vector<Int64>> widths);
  // The grid column at each column edge of table `index`, from its left
  // edge (0) to its right one.
  std::vector<UInt32> Edges(size_t index) const;

private:
  void Merge();
};

// The big-endian 16- and 32-bit words at `p` (font and picture data).
inline UInt32 BigEndian16(const UInt8* p) { return (UInt32(p[0]) << 8) | p[1]; }
inline UInt32 BigEndian32(const UInt8* p) { return (BigEndian16(p) << 16) | BigEndian16(p + 2); }

// The whole content of a part as text; empty when it has none.
std::string ReadPartText(OPC::Part& part);
// A parsed part written out again as text.
std::string WriteRootText(ParserRoot& root);
// Adds the Word child `name` to `parent` where the parent's content model
// places it: before the first child that comes later in its sequence.
// Readers that validate the order refuse a child put at the end.
XML::ParserBranchBase* InsertInSchemaOrder(XML::ParserBranchBase& parent, UInt16 name);

// Microseconds on the formatter's day scale as "yyyy-mm-ddThh:mm:ssZ".
std::string FormatUtcTimestamp(Int64 microseconds);

// A point length as twips: points x 20, ties to even.
Int64 PointsToTwips(double points);
// The number-format token of a flow list format, empty when it has none.
std::string ToWordNumberFormat(Int32 format);

}  // namespace OOXML
}  // namespace kyv
