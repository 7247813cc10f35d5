#include "Layout/FlowDocument/impl/PaginationDescription.h"

#include <cmath>

#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/PropertyKeys.h"

namespace kyv {
namespace Layout {

namespace {

// A number truncated to an integer, saturated; 0 for what is not a number.
Int32 TruncatedInteger(const PropertyValue& value) {
  if (value.kind != PropertyValue::eNumber || std::isnan(value.number)) return 0;
  const double t = std::trunc(value.number);
  if (t >= 2147483647.0) return 2147483647;
  if (t <= -2147483648.0) return static_cast<Int32>(0x80000000u);
  return static_cast<Int32>(t);
}

}  // namespace

bool SimpleSectionDescription::SetProperty(UInt16 id, const PropertyValue& value) {
  const Int32 v = TruncatedInteger(value);
  switch (id) {
    case 187: header_margin = v; return true;
    case 188: footer_margin = v; return true;
    case 189: page_width = v; return true;
    case 190: page_height = v; return true;
    case 191: first_page_number = v; return true;
    case 192: SetChapterStyle(v); return true;
    case 193: grid_char_space = v; return true;
    default: return false;
  }
}

bool SimpleSectionDescription::SetProperty(StringRef name, const PropertyValue& value) {
  // The separator has no property id of its own.
  if (name == StringRef(kChapterSeparatorKey)) {
    const Int32 v = TruncatedInteger(value);
    chapter_separator = v >= 0 && v <= 4 ? static_cast<UInt8>(v) : 0;
    return true;
  }
  for (UInt16 id = 187; id <= 193; ++id)
    if (name == GetPropertyName(id)) return SetProperty(id, value);
  return false;
}

void SimpleSectionDescription::WriteProperties(KeyValueSerializerBase& w, bool all) const {
  const bool any_margin = margins[0] != 0 || margins[1] != 0 || margins[2] != 0 || margins[3] != 0;
  if (all || any_margin) {
    w.StartObject(GetPropertyName(186));
    for (UInt16 side = 0; side < 4; ++side) w.Put(GetPropertyName(static_cast<UInt16>(11 + side)), margins[side]);
    w.EndObject();
  }
  auto put = [&w, all](UInt16 id, Int32 value, Int32 default_value) {
    if (all || value != default_value) w.Put(GetPropertyName(id), value);
  };
  put(187, header_margin, 0);
  put(188, footer_margin, 0);
  put(189, page_width, 24480);
  put(190, page_height, 31680);
  put(191, first_page_number, static_cast<Int32>(0x80000000u));
  put(192, chapter_style, -1);
  if (all || chapter_separator != 0) w.Put(StringRef(kChapterSeparatorKey), static_cast<Int32>(chapter_separator));
  put(193, grid_char_space, 0);
}

const SimpleSectionDescription* PaginationDescription::FindSectionDescription(const iContentElement* node) const {
  // Parent links are bounded by the model's nesting limit; the count guards
  // against a broken tree all the same.
  Int32 steps = 0;
  for (const iContentElement* n = node; n != nullptr && steps <= kMaxNestingDepth; ++steps) {
    auto it = m_sections.find(n);
    if (it != m_sections.end()) return &it->second;
    if (!IsA(n, ElementKind::kSectionTest)) return nullptr;
    // A header or footer section falls back to the section that owns it;
    // a body section to the section around it.
    const iContentElement* parent = n->GetParent();
    while (parent != nullptr && !IsA(parent, ElementKind::kSectionTest)) parent = parent->GetParent();
    n = parent;
  }
  return nullptr;
}

}  // namespace Layout
}  // namespace kyv
