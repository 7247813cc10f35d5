#pragma once
// Small operations several Office converters share: a strict text-to-integer
// conversion, a trim of spaces and tabs, the readers of Word section columns
// and page margins, paddings against thick cell borders, a text offset as
// padding, and the reduction of a table look to the regions its style
// formats.
#include <optional>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "OOXML/FlowStructsWord/WordTableRecords.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace Layout {
class SimpleTable;
class SimpleBox;
}  // namespace Layout
namespace OOXML {

struct SectionColumnEntry {
  std::optional<Int32> space_after;
  std::optional<Int32> width;
};
struct SectionColumnsRecord {
  std::optional<Int32> space;
  std::optional<Int32> number;
  std::vector<SectionColumnEntry> columns;
};
struct PageMarginsRecord {
  std::optional<Int32> left, top, right, bottom, header, footer;
};
// A text offset in inches.
struct OffsetRecord {
  bool present = false;
  double horizontal = 0;
  double vertical = 0;
  bool suppress = false;
};

// The whole text as an integer with automatic base ("0x" hexadecimal, a
// leading 0 octal), saturating; an empty text is 0. Anything else throws
// "Cannot convert from <text> to int".
Int32 StringToInt(StringRef text);
// The text without leading and trailing spaces and tabs; `text` is trimmed
// in place as well.
std::string TrimSpacesAndTabs(std::string& text);

// w:cols and w:pgMar; a null element changes nothing.
void ReadColumns(SectionColumnsRecord& record, const XML::ParserBranchBase* cols);
void ReadPageMargins(PageMarginsRecord& record, const XML::ParserBranchBase* pg_mar);

// Left and right paddings of the cells from `first_row` on are at least half
// their side border.
void EnsureCellPaddingForBorders(Layout::SimpleTable& table, UInt32 first_row);
// The offset plus (x, y), in inches, as the box's left and top padding.
void ApplyOffsetAsPadding(const OffsetRecord& record, Layout::SimpleBox& box, double x, double y);
// Sets the corner switches from the look, then keeps each look switch on
// only when the table style formats its region.
void UpdateTableLook(TableProperties& props);

}  // namespace OOXML
}  // namespace kyv
