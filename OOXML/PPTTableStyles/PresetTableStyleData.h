#pragma once
// Row types of the generated presentation table-style families.
#include "Common/Types.h"

namespace kyv {
namespace OOXML {
namespace PPT {
namespace detail {

enum class PptColorKind : UInt8 { kNone, kScheme, kSrgb, kPreset };

struct PptColorRow {
  PptColorKind kind = PptColorKind::kNone;
  bool through_function = false;  // a C colour: the colour function picks it
  UInt32 value = 0;               // scheme colour, ARGB, or index into kPptPresetColorWords
  UInt32 modifier_kind = 0;       // 0: none
  UInt32 modifier_value = 0;
};

enum class PptEdgeKind : UInt8 { kEmptyLine, kLine, kReference };

struct PptEdgeRow {
  UInt8 edge = 0;  // DrawingML order: left, right, top, bottom, insideH, insideV
  PptEdgeKind kind = PptEdgeKind::kEmptyLine;
  double width = 0;   // points, for kLine
  UInt8 compound = 0;  // 0 none, else 1 + index into kPptCompoundWords
  UInt32 reference = 0;
  PptColorRow color;
};

enum class PptFillKind : UInt8 { kNone, kEmpty, kSolid };

struct PptPartRow {
  UInt8 part = 0;  // body member: wholeTbl .. swCell, 13 tblBg
  bool has_text = false;
  bool has_font_reference = false;
  UInt8 font_index = 0;  // index into kPptFontCollectionWords
  PptColorRow font_color;
  PptColorRow text_color;  // kNone: no text colour
  bool bold = false;       // bold set to true
  bool has_borders = false;
  UInt16 first_edge = 0;
  UInt16 edge_count = 0;
  PptFillKind fill = PptFillKind::kNone;
  PptColorRow fill_color;
  bool has_fill_reference = false;
  UInt32 fill_reference_index = 0;
  PptColorRow fill_reference_color;
};

struct PptFamilyRow {
  UInt16 first_part = 0;
  UInt16 part_count = 0;
  UInt16 color_calls = 0;  // C colours, as the family's text counts them
};

struct PptStyleRow {
  const char* identifier;
  UInt16 family;
  UInt8 rule_count;  // 0 identity, 1 one rule, 2 the row-part pair with keepTop
  UInt32 first_from, first_to;
  UInt32 second_from, second_to;
};

extern const char* const kPptPresetColorWords[];
extern const char* const kPptCompoundWords[];
extern const char* const kPptFontCollectionWords[];
extern const PptEdgeRow kPptEdges[];
extern const PptPartRow kPptParts[];
extern const PptFamilyRow kPptFamilies[];
extern const UInt32 kPptFamilyCount;
extern const PptStyleRow kPptStyles[];  // sorted by identifier
extern const UInt32 kPptStyleCount;

}  // namespace detail
}  // namespace PPT
}  // namespace OOXML
}  // namespace kyv
