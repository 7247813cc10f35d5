#pragma once
// Row types of the generated catalogue of built-in spreadsheet styles. A
// design lists its formats once with slots for the values its members vary;
// a member row fills the slots.
#include "Common/Types.h"

namespace kyv {
namespace OOXML {
namespace Excel {
namespace detail {

enum class Src : UInt8 { kAbsent, kLiteral, kSlot };

// A literal value, or the index of the member's slot that holds it.
struct PresetNum {
  Src src = Src::kAbsent;
  double value = 0;
};

struct PresetColorRow {
  PresetNum theme;
  PresetNum tint;
};

struct PresetEdgeRow {
  UInt8 edge = 0;   // left, top, right, bottom, vertical, horizontal, diagonal
  PresetNum style;  // index into kPresetBorderStyleWords
  PresetColorRow color;
};

// A whole border a member picks through one slot.
struct PresetEdgeSetRow {
  UInt16 first = 0;
  UInt16 count = 0;
};

enum class BorderKind : UInt8 { kNone, kEdges, kSlot };

struct PresetDxfRow {
  bool has_font = false;
  bool bold = false;
  bool has_font_color = false;
  PresetColorRow font_color;
  bool has_fill = false;
  PresetColorRow fill;
  BorderKind border = BorderKind::kNone;
  UInt16 first = 0;  // edges, or the slot for kSlot
  UInt16 count = 0;
};

struct PresetElementRow {
  UInt8 element = 0;  // index into kPresetElementWords
  UInt8 dxf = 0;
};

struct PresetDesignRow {
  UInt16 first_dxf = 0;
  UInt16 dxf_count = 0;
  UInt16 first_element = 0;
  UInt16 element_count = 0;
};

struct PresetSlotValue {
  bool present = false;  // false: the catalogue says none
  double value = 0;
};

constexpr UInt32 kPresetSlotCount = 8;

struct PresetMemberRow {
  const char* name;
  UInt16 design;
  PresetSlotValue slots[kPresetSlotCount];
};

extern const char* const kPresetElementWords[];
extern const UInt32 kPresetElementWordCount;
extern const char* const kPresetBorderStyleWords[];
extern const UInt32 kPresetBorderStyleWordCount;
extern const PresetEdgeRow kPresetEdges[];
extern const PresetEdgeSetRow kPresetEdgeSets[];
extern const PresetDxfRow kPresetDxfs[];
extern const PresetElementRow kPresetElements[];
extern const PresetDesignRow kPresetDesigns[];
extern const PresetMemberRow kPresetMembers[];  // sorted by name
extern const UInt32 kPresetMemberCount;

}  // namespace detail
}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
