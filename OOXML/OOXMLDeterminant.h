#pragma once
// The one translation of Office enumeration values and position keywords
// into the values of the flow engine, shared by every converter.
//
// Enumeration values come as schema token ids. A value outside a mapping's
// table is not the end of a conversion: the mapping gives its default and,
// when a warning list is passed, adds a warning. The Strict forms throw
// OOXMLException with the mapping's message instead, for callers that must
// refuse such a value.
#include <optional>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace OOXML {

class OOXMLDeterminant {
public:
  using Warnings = std::vector<std::string>;

  // Position keywords of shape style text: 1 start, 2 centre, 3 end, 4 inside, 5 outside.
  static UInt8 DetermineAlignmentType(StringRef keyword, Warnings* warnings = nullptr);
  static UInt8 DetermineAlignmentTypeStrict(StringRef keyword);
  // Drawing anchor positions.
  static UInt8 DetermineHorizontalAnchorAlignment(UInt16 token, Warnings* warnings = nullptr);
  static UInt8 DetermineVerticalAnchorAlignment(UInt16 token, Warnings* warnings = nullptr);
  // Spreadsheet cell alignment.
  static UInt8 DetermineCellHorizontalAlignment(UInt16 token, Warnings* warnings = nullptr);
  static UInt8 DetermineCellVerticalAlignment(UInt16 token, Warnings* warnings = nullptr);
  // Reference areas: 1 page, 2 margin, 4 column, 5 line, 6 character,
  // 7 paragraph, 8 to 11 the margin areas.
  static Int32 DeterminePageArea(StringRef keyword, bool horizontal, Warnings* warnings = nullptr);
  static Int32 DeterminePageAreaStrict(StringRef keyword, bool horizontal);
  static Int32 DeterminePageArea(UInt16 token, Warnings* warnings = nullptr);
  static Int32 DetermineHorizontalAnchorForFrame(UInt16 token, Warnings* warnings = nullptr);
  static Int32 DetermineVerticalAnchorForFrame(UInt16 token, Warnings* warnings = nullptr);
  static UInt8 DetermineHorizontalAlignmentForFrame(UInt16 token, Warnings* warnings = nullptr);
  static UInt8 DetermineVerticalAlignmentForFrame(UInt16 token, Warnings* warnings = nullptr);
  // 1 none, 2 and 4 the contour wraps, 5 around, 6 not beside.
  static Int32 DetermineWrapModeForFrame(UInt16 token, Warnings* warnings = nullptr);
  // DrawingML text anchoring (1 top, 2 centre, 3 bottom) and paragraph
  // alignment (1 left, 2 right, 3 centre, 4 justified, 5 distributed).
  static UInt8 DetermineTextAnchorAlignmentType(UInt16 token, Warnings* warnings = nullptr);
  static UInt8 DetermineTextAlignmentType(UInt16 token, Warnings* warnings = nullptr);
  // Table-cell text direction: 0, 1 bottom-to-top, 2 horizontal, 3 top-to-bottom.
  static UInt8 DetermineTextDirection(UInt16 token);
  // The conditional region (0 to 12) of a table-style part.
  static Int32 DetermineCNFObjectType(UInt16 token, Warnings* warnings = nullptr);
  static Int32 DetermineCNFObjectTypeStrict(UInt16 token);
  // Drawing anchor "relativeFrom" values; never fail.
  static Int32 DetermineHorizontalRelativeFrom(UInt16 token);
  static Int32 DetermineVerticalRelativeFrom(UInt16 token);
  // A twips measure: the number, else the measure text, else the default;
  // with none of them "Unexpected twips measure type!".
  static Int32 GetTwipsValue(std::optional<Int32> number, StringRef text, std::optional<Int32> default_value);
};

}  // namespace OOXML
}  // namespace kyv
