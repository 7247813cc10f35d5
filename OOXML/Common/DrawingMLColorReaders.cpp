/*
 * Converts parsed DrawingML colour, rectangle and tile elements into the plain values that the
 * converters keep. The readers that fill a caller's record cast the element to its schema class
 * first and leave the record untouched when that fails. Percentages pass through Percent and stay
 * in units where 100000 is 100 %, until a caller scales them. ReadScRgbColor feeds its child
 * elements to ReadColorModifier and appends the outcome to the fill, the same list that
 * ApplySeriesColorVariation extends.
 */
#include "OOXML/Common/DrawingMLColorReaders.h"

#include <algorithm>
#include <cstring>

#include "OOXML/Base/OfficeMeasures.h"
#include "OOXML/schema/Schema_a.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace {

// Says how a transform's value is stored, and so which schema class ReadColorModifier must cast
// to: no value, a percentage held as text, an angle, or a percentage that may be an integer or
// text.
enum class ValueKind { kNone, kText, kAngle, kPercentage };

// One transform per row. The row's position plus one is the kind number, so inserting, removing or
// moving a row renumbers the kinds after it.
struct ModifierRow {
  const char* name;
  ValueKind value;
};

// In the alphabetical order that numbers the kinds from 1.
constexpr ModifierRow kModifiers[] = {
    {"alpha", ValueKind::kText},       {"alphaMod", ValueKind::kText},    {"alphaOff", ValueKind::kText},
    {"blue", ValueKind::kPercentage},  {"blueMod", ValueKind::kPercentage}, {"blueOff", ValueKind::kPercentage},
    {"comp", ValueKind::kNone},        {"gamma", ValueKind::kNone},       {"gray", ValueKind::kNone},
    {"green", ValueKind::kPercentage}, {"greenMod", ValueKind::kPercentage}, {"greenOff", ValueKind::kPercentage},
    {"hue", ValueKind::kAngle},        {"hueMod", ValueKind::kText},      {"hueOff", ValueKind::kAngle},
    {"inv", ValueKind::kNone},         {"invGamma", ValueKind::kNone},    {"lum", ValueKind::kPercentage},
    {"lumMod", ValueKind::kPercentage}, {"lumOff", ValueKind::kPercentage}, {"red", ValueKind::kPercentage},
    {"redMod", ValueKind::kPercentage}, {"redOff", ValueKind::kPercentage}, {"sat", ValueKind::kPercentage},
    {"satMod", ValueKind::kPercentage}, {"satOff", ValueKind::kPercentage}, {"shade", ValueKind::kText},
    {"tint", ValueKind::kText},
};

// Hands over both forms of the value, the integer when it was read as one and the text as well.
// Empty means that the attribute is absent or could not be read, which callers treat differently
// from 0.
std::optional<Int32> Percent(const ST::Percentage& v) {
  if (!v.IsSet()) return std::nullopt;
  return GetDrawingPercentage(v.m_int.IsSet() ? std::optional<Int32>(v.m_int.Get()) : std::nullopt, v.m_text.Get());
}

// The text of a string-valued percentage class.
const XML::ST::StringBase* TextValue(const XML::ParserBranchBase* e) {
  if (const auto* p = dynamic_cast<const a::CT::PositiveFixedPercentage*>(e)) return &p->m_val;
  if (const auto* p = dynamic_cast<const a::CT::PositivePercentage*>(e)) return &p->m_val;
  if (const auto* p = dynamic_cast<const a::CT::FixedPercentage*>(e)) return &p->m_val;
  return nullptr;
}

// Two unrelated schema classes hold angles, so both are tried. Null means that the element is
// neither.
const XML::ST::NumberBase<Int32>* AngleValue(const XML::ParserBranchBase* e) {
  if (const auto* p = dynamic_cast<const a::CT::PositiveFixedAngle*>(e)) return &p->m_val;
  if (const auto* p = dynamic_cast<const a::CT::Angle*>(e)) return &p->m_val;
  return nullptr;
}

}  // namespace

// The kind is written together with the value, after the value has been read. A known transform
// with a missing or unreadable value therefore comes back with kind 0, like an unknown element,
// and callers skip both with one test.
ColorModifier ReadColorModifier(const XML::ParserBranchBase* e) {
  ColorModifier m;
  if (e == nullptr) return m;
  const StringRef name = e->GetLocalName();
  Int32 kind = 0;
  for (Int32 i = 0; i < static_cast<Int32>(std::size(kModifiers)); ++i)
    if (name == StringRef(kModifiers[i].name)) kind = i + 1;
  if (kind == 0) return m;
  // Kinds start at 1 and the table at 0, hence the subtraction. Kind 0 has already returned, so
  // the index cannot fall below the table.
  switch (kModifiers[kind - 1].value) {
    case ValueKind::kNone:
      m.kind = kind;
      return m;
    case ValueKind::kText: {
      const XML::ST::StringBase* text = TextValue(e);
      Int32 v = 0;
      if (text != nullptr && text->IsSet() && text->Get().ToInt32(&v)) m = {kind, v};
      return m;
    }
    case ValueKind::kAngle: {
      const XML::ST::NumberBase<Int32>* angle = AngleValue(e);
      if (angle != nullptr && angle->IsSet()) m = {kind, angle->Get()};
      return m;
    }
    case ValueKind::kPercentage: {
      const auto* p = dynamic_cast<const a::CT::Percentage*>(e);
      if (p == nullptr) return m;
      if (auto v = Percent(p->m_val)) m = {kind, *v};
      return m;
    }
  }
  return m;
}

void ReadScRgbColor(FlowSolidFill& fill, const XML::ParserBranchBase* e) {
  const auto* c = dynamic_cast<const a::CT::ScRgbColor*>(e);
  if (c == nullptr) return;
  // A component outside 0 % to 100 % is held at the end of the range rather
  // than wrapped into its low 8 bits.
  const auto component = [](const ST::Percentage& v) -> UInt32 {
    if (!v.IsSet()) return 0;
    // The product is formed in 64 bits because a large percentage times 255 does not fit in 32.
    // The division truncates: 50000 gives 127, while 150000 gives 382 and is then held at 255.
    const Int64 scaled = static_cast<Int64>(Percent(v).value_or(0)) * 255 / 100000;
    return static_cast<UInt32>(std::clamp<Int64>(scaled, 0, 255));
  };
  const UInt32 rgb = component(c->m_r) << 16 | component(c->m_g) << 8 | component(c->m_b);
  // The other two colour sources are cleared so that the RGB value is the one colour left in the
  // fill.
  fill.m_scheme_color.reset();
  fill.m_preset_color.reset();
  // The top byte makes the base colour opaque. Transparency arrives separately, as an alpha
  // modifier from the children below.
  fill.m_srgb_color = 0xFF000000u | rgb;
  for (const XML::ParserBranchBase* child : c->GetChildren()) {
    const ColorModifier m = ReadColorModifier(child);
    // Modifiers are appended in document order after those the fill already holds. A negative
    // value, such as a lowering offset, is carried as its unsigned bit pattern.
    if (m.kind != 0) fill.AddColorModifier(static_cast<UInt32>(m.kind), static_cast<UInt32>(m.value));
  }
}

// Six base colours share one variation, and after nine variations the cycle restarts. Index 13
// gives 13 / 6 = 2, so luminance is multiplied by 80 % and then raised by 20 %. Indexes 0 to 5,
// and again 54 to 59, add nothing because a table entry of 0 means no modifier.
void ApplySeriesColorVariation(FlowSolidFill& fill, UInt32 index) {
  static const Int32 kLumMod[9] = {0, 60000, 80000, 80000, 60000, 50000, 70000, 70000, 50000};
  static const Int32 kLumOff[9] = {0, 0, 20000, 0, 40000, 0, 30000, 0, 50000};
  const UInt32 variation = (index / 6) % 9;
  if (kLumMod[variation] != 0) fill.AddColorModifier(kModifierLumMod, static_cast<UInt32>(kLumMod[variation]));
  if (kLumOff[variation] != 0) fill.AddColorModifier(kModifierLumOff, static_cast<UInt32>(kLumOff[variation]));
}

// An absent side keeps the value the caller put there, while a side that is present but unreadable
// becomes 0. Values stay in units where 100000 is 100 %.
void ReadRelativeRect(RelativeRect& rect, const XML::ParserBranchBase* e) {
  const auto* r = dynamic_cast<const a::CT::RelativeRect*>(e);
  if (r == nullptr) return;
  if (r->m_l.IsSet()) rect.left = Percent(r->m_l).value_or(0);
  if (r->m_t.IsSet()) rect.top = Percent(r->m_t).value_or(0);
  if (r->m_r.IsSet()) rect.right = Percent(r->m_r).value_or(0);
  if (r->m_b.IsSet()) rect.bottom = Percent(r->m_b).value_or(0);
}

// Unlike the rectangle reader, this overwrites all six settings. A missing or unreadable scale
// becomes 1.0, the natural size, and 50000 becomes 0.5.
void ReadTileInfo(TileInfo& tile, const XML::ParserBranchBase* e) {
  const auto* t = dynamic_cast<const a::CT::TileInfoProperties*>(e);
  if (t == nullptr) return;
  tile.alignment = t->m_algn.Get();
  tile.flip = t->m_flip.Get();
  tile.horizontal_scale = Percent(t->m_sx).has_value() ? *Percent(t->m_sx) / 100000.0 : 1.0;
  tile.vertical_scale = Percent(t->m_sy).has_value() ? *Percent(t->m_sy) / 100000.0 : 1.0;
  // The coordinate is taken as its low 32 bits, a signed number of EMU.
  const auto inches = [](const ST::Coordinate& c) {
    // There are 914400 EMU to the inch, so 457200 gives 0.5. Masking to 32 bits and casting back
    // to signed turns 4294967295 into -1 EMU. A coordinate that was not read as an integer counts
    // as 0.
    return c.m_long.IsSet() ? static_cast<Int32>(static_cast<UInt32>(c.m_long.Get() & 0xFFFFFFFF)) / 914400.0 : 0.0;
  };
  tile.horizontal_offset = inches(t->m_tx);
  tile.vertical_offset = inches(t->m_ty);
}

}  // namespace OOXML
}  // namespace kyv
