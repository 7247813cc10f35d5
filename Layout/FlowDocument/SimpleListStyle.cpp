/*
 * Keeps the levels of a list style, sets and serialises their properties by key, and builds the
 * label shown before a list item. Property 128 of the list leads to a level, created on demand,
 * and property 139 of that level leads to its legacy spacing. A level's format pattern is split
 * into parts when it is set; ComposeLabel walks those parts with the caller's counters, and
 * GetFormat joins them back into a pattern for Serialize.
 */
#include "Layout/FlowDocument/SimpleListStyle.h"

#include <algorithm>
#include <string>

#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"

namespace kyv {
namespace Layout {

// ---- Legacy spacing ----

bool iListStyle::iLevel::LegacySpacingInfo::SetProperty(UInt16 id, const PropertyValue& value) {
  // Both lengths arrive as integers in stored units and are kept in points; the level's Serialize
  // converts them back.
  if (id == 140) {  // Space
    space = UnitsToPoints(PropertyToInt32(value));
    return true;
  }
  if (id == 141) {  // Indent
    indent = UnitsToPoints(PropertyToInt32(value));
    return true;
  }
  return false;
}

// ---- Level ----

bool SimpleListStyleLevel::SetProperty(UInt16 id, const PropertyValue& value) {
  switch (id) {
    case PropertyKey::kJustification: m_justification = static_cast<UInt8>(PropertyToUInt32(value)); return true;
    case 129: m_ordered = PropertyToBool(value); return true;                                  // Ordered
    case 130: m_numberFormat = static_cast<UInt8>(PropertyToUInt32(value)); return true;        // NumberFormat
    case 131: m_numberingStart = static_cast<Int32>(PropertyToUInt32(value)); return true;      // NumberingStart
    case 132: m_restartLevel = PropertyToInt32(value); return true;                            // RestartLevel
    case 134: SetFormat(value.AsText()); return true;                                          // Format
    case 137: m_legal = PropertyToBool(value); return true;                                    // LegalNumFormat
    case 138: m_separator = value.AsText(); return true;                                       // Separator
    case 136: m_paragraphStyle.Reset(); return true;                                           // ParagraphStyle
    // A plain value, whatever it is, turns the spacing off; its two lengths are set through the
    // object that GetPropertyObject returns for the same id.
    case 139: m_legacy.on = false; return true;                                                // LegacySpacing
    default: return false;
  }
}

iSettableProperties* SimpleListStyleLevel::GetPropertyObject(UInt16 id, Int32 index) {
  (void)index;
  return id == 139 ? &m_legacy : nullptr;
}

void SimpleListStyleLevel::AddFormatPart(Int32 level, StringRef text) {
  FormatPart& part = m_parts.EmplaceBack();
  part.level = level;
  part.text = text;
}

// With no parts the result is null and the count 0, so callers must go by the count before they
// read.
const iListStyle::iLevel::FormatPart* SimpleListStyleLevel::GetFormatParts(UInt32* count) const {
  *count = m_parts.Size();
  return m_parts.IsEmpty() ? nullptr : m_parts.Data();
}

void SimpleListStyleLevel::SetParagraphStyle(const StyleRef<iParagraphStyle>& style) {
  if (style == m_paragraphStyle) return;
  m_paragraphStyle.Assign(style);
}

// Splits a pattern into parts, each a level number with the literal text that follows it.
// "({0}.{1})" gives (-1, "("), (0, ".") and (1, ")"), where -1 marks leading text that belongs to
// no level.
void SimpleListStyleLevel::SetFormat(StringRef pattern) {
  const char* p = pattern.Data();
  const char* end = p + pattern.Size();
  const char* brace = p;
  while (brace != end && *brace != '{') ++brace;
  if (brace != p) AddFormatPart(-1, StringRef(p, static_cast<UInt32>(brace - p)));
  while (brace != end) {
    const char* piece = brace + 1;
    const char* next = piece;
    while (next != end && *next != '{') ++next;
    // The closing brace is looked for only up to the next opening one, so a placeholder can't
    // swallow its neighbour: "{0{1}" ends the parsing at its first brace.
    const char* close = piece;
    while (close != next && *close != '}') ++close;
    Int32 level = 0;
    // A placeholder that isn't closed or isn't a number ends the parsing; the parts added before
    // it stay.
    if (close == next || !StringRef(piece, static_cast<UInt32>(close - piece)).ToInt32(&level)) return;
    AddFormatPart(level, StringRef(close + 1, static_cast<UInt32>(next - close - 1)));
    brace = next;
  }
}

void SimpleListStyleLevel::GetFormat(std::string* out) const {
  out->clear();
  for (const FormatPart& part : m_parts) {
    // Leading text has level -1 and is written without braces, which makes this the reverse of
    // SetFormat.
    if (part.level >= 0) {
      out->push_back('{');
      out->append(std::to_string(part.level));
      out->push_back('}');
    }
    out->append(part.text.Data(), part.text.Size());
  }
}

void SimpleListStyleLevel::Serialize(KeyValueSerializerBase& w, UInt32 flags) const {
  // Bit 0 asks for every setting. Without it a value equal to the one tested below is left out, so
  // a reader must take a missing key as that value. Format is written either way.
  const bool all = (flags & 1) != 0;
  if (all || m_ordered) w.Put(StringRef("Ordered"), m_ordered);
  std::string format;
  GetFormat(&format);
  w.Put(StringRef("Format"), StringRef(format));
  if (all || m_numberFormat != 1) w.Put(StringRef("NumberFormat"), static_cast<Int32>(m_numberFormat));
  if (all || m_numberingStart != 1) w.Put(StringRef("NumberingStart"), m_numberingStart);
  if (all || m_justification != 1) w.Put(StringRef("Justification"), static_cast<Int32>(m_justification));
  if (all || m_restartLevel != -1) w.Put(StringRef("RestartLevel"), m_restartLevel);
  if (all || m_legal) w.Put(StringRef("LegalNumFormat"), m_legal);
  if (all || GetSeparator() != StringRef("\t")) w.Put(StringRef("Separator"), GetSeparator());
  if (m_legacy.on) {
    w.StartObject(StringRef("LegacySpacing"));
    w.Put(StringRef("Space"), PointsToUnits(m_legacy.space));
    w.Put(StringRef("Indent"), PointsToUnits(m_legacy.indent));
    w.EndObject();
  } else if (all) {
    w.PutNull(StringRef("LegacySpacing"));
  }
  // The referenced style is written out in full under the same flags, not as a name or an
  // identifier.
  if (const iParagraphStyle* style = m_paragraphStyle.Resolve()) {
    w.StartObject(StringRef("ParagraphStyle"));
    w.StartObject(StringRef("PStyle"));
    style->Serialize(w, flags);
    w.EndObject();
    w.EndObject();
  } else if (all) {
    w.PutNull(StringRef("ParagraphStyle"));
  }
  // Picture bullets belong to the document's image registry; without one
  // only their absence is recorded.
  if (all && m_image == nullptr) w.PutNull(StringRef("Image"));
}

// ---- List style ----

iSettableProperties* SimpleListStyle::GetPropertyObject(UInt16 id, Int32 index) {
  // Asking for a level's object also creates it, together with any missing levels before it.
  return id == 128 ? &GetOrCreateLevel(index) : nullptr;  // Levels
}

SimpleListStyleLevel& SimpleListStyle::GetLevel(Int32 index) {
  KYV_LAYOUT_ASSERT(index >= 0 && static_cast<UInt32>(index) < m_levels.Size());
  return m_levels[index];
}

const SimpleListStyleLevel& SimpleListStyle::GetLevel(Int32 index) const {
  KYV_LAYOUT_ASSERT(index >= 0 && static_cast<UInt32>(index) < m_levels.Size());
  return m_levels[index];
}

SimpleListStyleLevel& SimpleListStyle::GetOrCreateLevel(Int32 index) {
  // The upper limit also bounds the growth below. Levels stay contiguous: asking for index 3 of an
  // empty list appends levels 0 to 3, each built with its own index.
  KYV_LAYOUT_ASSERT(index >= 0 && index < kMaxLevels);
  while (m_levels.Size() <= static_cast<UInt32>(index)) m_levels.EmplaceBack(static_cast<Int32>(m_levels.Size()));
  return m_levels[index];
}

void SimpleListStyle::CopyFrom(const iListStyle& other) {
  // Clearing comes first below, so copying a style onto itself would lose its levels without this
  // test.
  if (&other == this) return;
  m_levels.Clear();
  const auto* simple = dynamic_cast<const SimpleListStyle*>(&other);
  // A source of another class leaves this style with no levels.
  if (simple == nullptr) return;
  for (const SimpleListStyleLevel& level : simple->m_levels) m_levels.PushBack(level);
}

void SimpleListStyle::Serialize(KeyValueSerializerBase& w, UInt32 flags) const {
  // No index is written with a level; its place in the array is its index.
  w.StartArray(StringRef("Levels"));
  for (const SimpleListStyleLevel& level : m_levels) {
    w.StartObject(StringRef());
    level.Serialize(w, flags);
    w.EndObject();
  }
  w.EndArray();
}

std::string iListStyle::ComposeLabel(Int32 level, const Int32* counters, UInt32 count, StringRef locale,
                                     bool ordered_only) const {
  std::string label;
  if (level < 0 || static_cast<UInt32>(level) >= GetLevelCount()) return label;
  const iLevel& def = GetLevel(level);
  // A level may show its own number and those of the levels above it, but only where the caller
  // gave a counter.
  const Int64 used = std::min<Int64>(count, static_cast<Int64>(level) + 1);
  UInt32 parts_count = 0;
  const iLevel::FormatPart* parts = def.GetFormatParts(&parts_count);
  for (UInt32 k = 0; k < parts_count; ++k) {
    const Int32 pl = parts[k].level;
    // A number that can't be shown is dropped while its text stays. For level 1 with "{0}.{1})",
    // decimal formats and counters 2 and 3, the label is "2.3)"; with only the first counter it is
    // "2.)".
    if (pl >= 0 && pl < used && pl <= level && static_cast<UInt32>(pl) < GetLevelCount() &&
        (!ordered_only || GetLevel(pl).IsOrdered())) {
      // The number takes the format of the level it refers to, but the legal setting comes from
      // the level being labelled: a Roman first level then shows as decimal inside that label,
      // while DecimalZero is kept.
      UInt8 format = GetLevel(pl).GetNumberFormat();
      if (def.IsLegalNumFormat() && format != Decimal && format != DecimalZero) format = Decimal;
      label += FormatListNumber(counters[pl], format, locale);
    }
    label.append(parts[k].text.Data(), parts[k].text.Size());
  }
  return label;
}

}  // namespace Layout
}  // namespace kyv
