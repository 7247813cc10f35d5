/*
 * Holds the shared behaviour of text styles and the plain style that stores its values directly.
 * iTextStyle builds keyed assignment, copying, comparison, hashing and writing on top of getters
 * and setters, so these work through whatever storage a style has. SimpleTextStyle supplies such
 * storage: a flag word for the on/off properties and flow direction, plain fields for the rest,
 * and a border of its own. A keyed value enters through SetProperty, is converted and lands in a
 * setter; GetHash and Serialize read it back through the getters. A new property therefore has to
 * be added to the key mapping, the copy, the comparison, the hash and the writer together.
 */
#include "Layout/FlowDocument/SimpleTextStyle.h"

#include "Common/HashingSerializer.h"
#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/InheritableStyle.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"

namespace kyv {
namespace Layout {

namespace {

// A plain style always holds a border; one still at its all-zero default is
// treated as absent when writing and hashing.
const SimpleBorder* BorderToWrite(const iTextStyle& style) {
  const SimpleBorder* b = style.GetTextBorder();
  if (b == nullptr) return nullptr;
  // One field off its default is enough to keep the border: thickness 0 with a non-zero color is
  // still returned.
  if (b->GetThickness() == 0 && b->GetOffset() == 0 && b->GetColor() == 0 && b->GetStyle() == 0 &&
      b->GetGradientColor() == nullptr)
    return nullptr;
  return b;
}

}  // namespace

// ---- iTextStyle ----

Int32 iTextStyle::TextPropertyId(UInt16 key) {
  // The mapping is many-to-one, since keys that describe one aspect of the text share an id: all
  // caps and small caps both give kCaps, and the four ligature keys give kLigatures. A key that is
  // not a text property gives -1, which SetProperty uses as its test for refusing a key.
  switch (key) {
    case PropertyKey::kFontSize: return TextProp::kFontSize;
    case PropertyKey::kTextBorder: return TextProp::kTextBorder;
    case PropertyKey::kFontFamily: return TextProp::kFontFace;
    case PropertyKey::kBold: return TextProp::kBold;
    case PropertyKey::kTextClass: return TextProp::kTextClass;
    case PropertyKey::kItalic: return TextProp::kItalic;
    case PropertyKey::kAllCaps:
    case PropertyKey::kSmallCaps: return TextProp::kCaps;
    case PropertyKey::kSuperscript:
    case PropertyKey::kSubscript: return TextProp::kScript;
    case PropertyKey::kSpacingAdjustment: return TextProp::kSpacingAdjust;
    case PropertyKey::kUnderlineStyle: return TextProp::kUnderlineStyle;
    case PropertyKey::kUnderlineColor: return TextProp::kUnderlineColor;
    case PropertyKey::kStrikethrough:
    case PropertyKey::kDoubleStrikethrough: return TextProp::kStrike;
    case PropertyKey::kColor: return TextProp::kColor;
    case PropertyKey::kStrokeColor: return TextProp::kStrokeColor;
    case PropertyKey::kStrokeWidth: return TextProp::kStrokeWidth;
    case PropertyKey::kFlowDirection: return TextProp::kFlowDirection;
    case PropertyKey::kKerning: return TextProp::kKerning;
    case PropertyKey::kStandardLigatures:
    case PropertyKey::kContextualLigatures:
    case PropertyKey::kHistoricalLigatures:
    case PropertyKey::kDiscretionaryLigatures: return TextProp::kLigatures;
    case PropertyKey::kContextualAlternatives: return TextProp::kContextualAlternates;
    case PropertyKey::kRightToLeft: return TextProp::kRightToLeft;
    case PropertyKey::kTextBackgroundColor: return TextProp::kBackgroundColor;
    case PropertyKey::kXScaling: return TextProp::kXScaling;
    case PropertyKey::kVerticalPositionAdjustment: return TextProp::kVerticalPositionAdjustment;
    case PropertyKey::kLocale: return TextProp::kLocale;
    default: return -1;
  }
}

// The result tells whether the key belongs to text styles, not whether anything changed. A known
// key returns true even when its value is ignored, as with a border key that carries no object.
bool iTextStyle::SetProperty(UInt16 id, const PropertyValue& value) {
  using namespace PropertyKey;
  // The two precise-metrics keys have no id in TextPropertyId, so without this exemption they
  // would be refused as unknown.
  const bool preciseFlag = id == kUsePreciseAscender || id == kUsePreciseDescender;
  if (!preciseFlag && TextPropertyId(id) < 0) return false;
  if (value.IsNull()) {
    // Clearing works on the shared id, not on the key: a null for kSubscript clears kScript, the
    // id that superscript also maps to. A null for a precise-metrics key is accepted and changes
    // nothing, as there is no id to clear.
    if (!preciseFlag) ClearProperty(static_cast<UInt32>(TextPropertyId(id)));
    return true;
  }
  const bool flag = PropertyToBool(value);
  switch (id) {
    case kBold: SetBold(flag); break;
    case kItalic: SetItalic(flag); break;
    case kAllCaps: SetAllCaps(flag); break;
    case kSmallCaps: SetSmallCaps(flag); break;
    case kSuperscript: SetSuperscript(flag); break;
    case kSubscript: SetSubscript(flag); break;
    case kStrikethrough: SetStrikeout(flag); break;
    case kDoubleStrikethrough: SetDoubleStrikeout(flag); break;
    case kKerning: SetKerning(flag); break;
    case kStandardLigatures: SetStandardLigatures(flag); break;
    case kContextualLigatures: SetContextualLigatures(flag); break;
    case kContextualAlternatives: SetContextualAlternates(flag); break;
    case kHistoricalLigatures: SetHistoricalLigatures(flag); break;
    case kDiscretionaryLigatures: SetDiscretionaryLigatures(flag); break;
    case kRightToLeft: SetRightToLeft(flag); break;
    case kUsePreciseAscender: SetUsePreciseAscender(flag); break;
    case kUsePreciseDescender: SetUsePreciseDescender(flag); break;
    case kColor:
      // The text "auto" is stored as opaque black with the automatic mark set, which keeps it
      // distinct from an explicit 0xFF000000. Any other value is read as a number.
      if (value.AsText() == StringRef("auto"))
        SetColor(ColorValue{0xFF000000u, true});
      else
        SetColor(ColorValue{PropertyToUInt32(value), false});
      break;
    case kStrokeColor: SetStrokeColor(PropertyToUInt32(value)); break;
    case kTextBackgroundColor: SetBackgroundColor(PropertyToUInt32(value)); break;
    case kUnderlineColor: SetDecorationColor(PropertyToUInt32(value)); break;
    case kFontFamily: SetFontFace(value.AsText()); break;
    case kLocale: SetLocale(value.AsText()); break;
    case kFontSize: SetFontSize(value.AsNumber()); break;
    case kXScaling: SetXScaling(value.AsNumber()); break;
    case kVerticalPositionAdjustment: SetVerticalPositionAdjustment(value.AsNumber()); break;
    case kSpacingAdjustment: SetSpacingAdjust(PropertyToInt32(value)); break;
    case kStrokeWidth: SetStrokeWidth(PropertyToInt32(value)); break;
    // Only the low byte counts, so 0x0103 sets direction 3.
    case kFlowDirection: SetFlowDirection(PropertyToUInt32(value) & 0xFF); break;
    case kUnderlineStyle: SetUnderline(static_cast<Int32>(PropertyToUInt32(value))); break;
    case kTextClass: SetTextClass(static_cast<Int32>(PropertyToUInt32(value))); break;
    case kTextBorder:
      // Only a border object is taken; any other value leaves the border as it is.
      if (value.kind == PropertyValue::eObject && value.object != nullptr)
        SetTextBorder(*static_cast<const iBorder*>(value.object));
      break;
    default: break;
  }
  return true;
}

iSettableProperties* iTextStyle::GetPropertyObject(UInt16 id, Int32 index) {
  (void)index;
  // The border is the one property that can be edited in place as an object; any other id gives
  // null, so callers must check the result.
  if (id == PropertyKey::kTextBorder) return GetTextBorderForEdit();
  return nullptr;
}

// Passes true for requireFace, so an empty face in the source reaches SetFontFace, which
// SimpleTextStyle answers with an exception. A source that may lack a face has to go through
// CopyFormatting with false.
iTextStyle& iTextStyle::CopyFrom(const iTextStyle& other) { return CopyFormatting(other, true); }

// Copies value by value through the virtual-style getters and setters, so source and target may
// store their data differently. The name is not copied. Properties are assigned one at a time, so
// an exception from a setter leaves those before it already changed.
iTextStyle& iTextStyle::CopyFormatting(const iTextStyle& other, bool requireFace) {
  if (&other == this) return *this;
  SetFontSize(other.GetFontSize());
  // A source without a border leaves the target's present border in place instead of removing it.
  if (const SimpleBorder* border = other.GetTextBorder()) SetTextBorder(*border);
  // With requireFace false, an empty face in the source means "keep the current one".
  if (requireFace || other.GetFontFace().Size() != 0) SetFontFace(other.GetFontFace());
  SetBold(other.GetBold());
  SetTextClass(other.GetTextClass());
  SetItalic(other.GetItalic());
  SetAllCaps(other.GetAllCaps());
  SetSmallCaps(other.GetSmallCaps());
  SetSuperscript(other.GetSuperscript());
  SetSpacingAdjust(other.GetSpacingAdjust());
  SetSubscript(other.GetSubscript());
  SetUnderline(other.GetUnderline());
  SetDecorationColor(other.GetDecorationColor());
  // Strike-through and double strike-through exclude each other when set;
  // clearing first keeps whichever the source has.
  SetStrikeout(false);
  SetDoubleStrikeout(false);
  if (other.GetStrikeout()) SetStrikeout(true);
  if (other.GetDoubleStrikeout()) SetDoubleStrikeout(true);
  SetColor(other.GetColor());
  SetStrokeColor(other.GetStrokeColor());
  SetStrokeWidth(other.GetStrokeWidth());
  SetFlowDirection(other.GetFlowDirection());
  SetKerning(other.GetKerning());
  SetStandardLigatures(other.GetStandardLigatures());
  SetContextualLigatures(other.GetContextualLigatures());
  SetContextualAlternates(other.GetContextualAlternates());
  SetHistoricalLigatures(other.GetHistoricalLigatures());
  SetDiscretionaryLigatures(other.GetDiscretionaryLigatures());
  SetRightToLeft(other.GetRightToLeft());
  SetBackgroundColor(other.GetBackgroundColor());
  SetUsePreciseAscender(other.GetUsePreciseAscender());
  SetUsePreciseDescender(other.GetUsePreciseDescender());
  SetXScaling(other.GetXScaling());
  SetLocale(other.GetLocale());
  SetVerticalPositionAdjustment(other.GetVerticalPositionAdjustment());
  SetTextEffects(other.GetTextEffects());
  return *this;
}

const TextEffects& iTextStyle::GetTextEffects() const {
  // One shared empty object backs the returned reference, so callers can read the effects without
  // a null check and the reference stays valid after the call.
  static const TextEffects kNone;
  return kNone;
}

// Compares formatting alone. Name, locale and property mask are left to IsIdentical, so two styles
// that differ just in locale are equal here. Bold, italic and the other on/off properties have no
// test of their own and count through GetFlags.
bool iTextStyle::IsEqual(const iTextStyle& other) const {
  if (&other == this) return true;
  if (GetFontSize() != other.GetFontSize()) return false;
  const SimpleBorder* a = GetTextBorder();
  const SimpleBorder* b = other.GetTextBorder();
  // The same pointer, including null on both sides, passes at once. One null against a real border
  // is a difference, and two separate borders are compared by content.
  if (a != b && (a == nullptr || b == nullptr || !a->IsEqual(*b))) return false;
  return GetFontFace() == other.GetFontFace() && GetSpacingAdjust() == other.GetSpacingAdjust() &&
         GetColor() == other.GetColor() && GetStrokeColor() == other.GetStrokeColor() &&
         GetStrokeWidth() == other.GetStrokeWidth() && GetBackgroundColor() == other.GetBackgroundColor() &&
         GetXScaling() == other.GetXScaling() && GetUnderline() == other.GetUnderline() &&
         GetDecorationColor() == other.GetDecorationColor() && GetFlags() == other.GetFlags() &&
         GetTextClass() == other.GetTextClass() &&
         GetVerticalPositionAdjustment() == other.GetVerticalPositionAdjustment() &&
         GetTextEffects() == other.GetTextEffects();
}

// Stricter than IsEqual: it also asks for the same name, locale, property mask and inheritance.
bool iTextStyle::IsIdentical(const iTextStyle& other) const {
  if (!IsEqual(other)) return false;
  if (GetLocale() != other.GetLocale() || GetName() != other.GetName()) return false;
  if (GetPropertyMask() != other.GetPropertyMask()) return false;
  const InheritableStyleBase* a = GetInheritable();
  const InheritableStyleBase* b = other.GetInheritable();
  // When either style has no inheritable part, they match only if both have none.
  if (a == nullptr || b == nullptr) return a == b;
  if (a->GetSetMask(false) != b->GetSetMask(false)) return false;
  UInt32 na = 0, nb = 0;
  const InheritableStyleBase* const* pa = a->GetParents(&na);
  const InheritableStyleBase* const* pb = b->GetParents(&nb);
  if (na != nb) return false;
  // Parents are compared by address and in order. Two parents with equal content but separate
  // objects make the styles differ, and so do the same parents listed in another order.
  for (UInt32 i = 0; i < na; ++i)
    if (pa[i] != pb[i]) return false;
  return true;
}

// Paints just the background color over the rectangle. The box is a fresh local one and the
// style's text border is not handed to it.
void iTextStyle::Draw(const PaddingX4& rect, iContentHandler& handler, iContentHandler& backgroundHandler) const {
  SimpleBoxBorder box;
  box.SetBackground(GetBackgroundColor());
  box.Draw(rect, handler, backgroundHandler);
}

UInt32 iTextStyle::GetHash() const {
  HashingSerializer h(true);
  // The values put directly below share this one key, so it is their order that tells them apart.
  // Moving, adding or removing a call can change the hash of existing styles.
  const StringRef k;
  h.Put(k, GetFontSize());
  // A missing border and one at its defaults add nothing here, so they hash alike even though
  // IsEqual tells null from a real border.
  if (const SimpleBorder* border = BorderToWrite(*this)) border->SerializeProperties(h, false);
  h.Put(k, GetFontFace());
  h.Put(k, GetFlags());
  h.Put(k, GetUnderline());
  h.Put(k, GetDecorationColor());
  h.Put(k, GetSpacingAdjust());
  h.Put(k, GetColor().argb);
  // Hashed beside argb because automatic black and explicit black have the same argb value.
  h.Put(k, GetColor().isAuto);
  h.Put(k, GetStrokeColor());
  h.Put(k, GetStrokeWidth());
  h.Put(k, GetBackgroundColor());
  h.Put(k, GetXScaling());
  // Locale and the property mask are hashed although IsEqual skips them, so styles that IsEqual
  // accepts can still have different hashes. Name and text class are not hashed, so a matching
  // hash does not prove that two styles are identical.
  h.Put(k, GetLocale());
  h.Put(k, GetVerticalPositionAdjustment());
  h.Put(k, static_cast<UInt64>(GetPropertyMask()));
  // Only styles with effects hash them, so every other hash stays as it was.
  if (const TextEffects& e = GetTextEffects(); e.Any()) {
    h.Put(k, e.shadow_color);
    h.Put(k, e.shadow_dx);
    h.Put(k, e.shadow_dy);
    h.Put(k, e.glow_color);
    h.Put(k, e.glow_radius);
    // Packs both alphas into one value, start above end: 0x80 and 0x20 give 0x8020.
    h.Put(k, static_cast<UInt32>(e.reflection_start_alpha) << 8 | e.reflection_end_alpha);
    h.Put(k, e.reflection_gap);
    h.Put(k, e.reflection_extent);
  }
  // Tested apart from Any(), so a style whose sole effect is a gradient still gets it into the
  // hash.
  if (const TextEffects& e = GetTextEffects(); e.HasFillGradient()) {
    h.Put(k, e.fill_angle);
    h.Put(k, static_cast<UInt32>(e.fill_radial));
    // Stops are hashed in stored order, so the same stops in another order count as a different
    // gradient.
    for (const auto& [position, argb] : e.fill_stops) {
      h.Put(k, position);
      h.Put(k, argb);
    }
  }
  return h.GetHash();
}

void iTextStyle::Serialize(KeyValueSerializerBase& w, UInt32 flags) const {
  // Bit 0 of flags asks for values at their defaults too. Without it most defaults are left out,
  // while font size, family, spacing and locale are written either way. A default border and
  // absent effects stay out even when the bit is set.
  const bool all = (flags & 1) != 0;
  auto flag = [&](const char* key, bool on) {
    if (on || all) w.Put(StringRef(key), on);
  };
  w.Put(StringRef("FontSize"), GetFontSize());
  if (const SimpleBorder* border = BorderToWrite(*this)) {
    w.StartObject(StringRef("TextBorder"));
    border->SerializeProperties(w, all);
    w.EndObject();
  }
  w.Put(StringRef("Family"), GetFontFace());
  // 2 is the default direction, the one SimpleTextStyle reports when no direction flag is set.
  if (all || GetFlowDirection() != 2) w.Put(StringRef("FlowDirection"), GetFlowDirection());
  flag("Bold", GetBold());
  if (all || GetTextClass() != 0) w.Put(StringRef("TextClass"), GetTextClass());
  flag("Italic", GetItalic());
  flag("AllCaps", GetAllCaps());
  flag("SmallCaps", GetSmallCaps());
  flag("SuperScript", GetSuperscript());
  w.Put(StringRef("SpacingAdjust"), GetSpacingAdjust());
  flag("SubScript", GetSubscript());
  if (all || GetUnderline() != 0) w.Put(StringRef("UnderlineStyle"), GetUnderline());
  if (all || GetDecorationColor() != 0) w.Put(StringRef("UnderlineColor"), GetDecorationColor());
  flag("StrikeThrough", GetStrikeout());
  flag("DoubleStrikeThrough", GetDoubleStrikeout());
  const ColorValue color = GetColor();
  // The test looks at argb alone, so automatic black is left out along with explicit black unless
  // everything is asked for. When the color is written, the automatic mark wins over the number.
  if (all || color.argb != 0xFF000000u) {
    if (color.isAuto)
      w.Put(StringRef("Color"), StringRef("auto"));
    else
      w.Put(StringRef("Color"), color.argb);
  }
  // The top byte is alpha, so a fully transparent stroke is skipped whatever its other bytes hold:
  // 0x00FF0000 is left out and 0x01000000 is written. The background color below follows the same
  // rule.
  if (all || (GetStrokeColor() >> 24) != 0) w.Put(StringRef("StrokeColor"), GetStrokeColor());
  if (all || GetStrokeWidth() > 0) w.Put(StringRef("StrokeWidth"), GetStrokeWidth());
  flag("Kerning", GetKerning());
  flag("StandardLigatures", GetStandardLigatures());
  flag("ContextualLigatures", GetContextualLigatures());
  flag("ContextualAlternates", GetContextualAlternates());
  flag("HistoricalLigatures", GetHistoricalLigatures());
  flag("DiscretionaryLigatures", GetDiscretionaryLigatures());
  flag("RightToLeft", GetRightToLeft());
  if (all || (GetBackgroundColor() >> 24) != 0) w.Put(StringRef("TextBackgroundColor"), GetBackgroundColor());
  flag("UsePreciseAscender", GetUsePreciseAscender());
  flag("UsePreciseDescender", GetUsePreciseDescender());
  if (all || GetXScaling() != 1.0) w.Put(StringRef("XScaling"), GetXScaling());
  w.Put(StringRef("Locale"), GetLocale());
  if (all || GetVerticalPositionAdjustment() != 0)
    w.Put(StringRef("VerticalPositionAdjustment"), GetVerticalPositionAdjustment());
  // Only styles with effects or a fill gradient write them, so every other
  // record stays as it was.
  if (const TextEffects& e = GetTextEffects(); e.Any() || e.HasFillGradient()) SerializeTextEffects(w, e);
}

// Writes the effect fields without testing for defaults; the caller decides whether the object is
// needed at all.
void SerializeTextEffects(KeyValueSerializerBase& w, const TextEffects& e) {
  w.StartObject(StringRef("TextEffects"));
  w.Put(StringRef("ShadowColor"), e.shadow_color);
  w.Put(StringRef("ShadowDx"), e.shadow_dx);
  w.Put(StringRef("ShadowDy"), e.shadow_dy);
  w.Put(StringRef("GlowColor"), e.glow_color);
  w.Put(StringRef("GlowRadius"), e.glow_radius);
  w.Put(StringRef("ReflectionStartAlpha"), static_cast<UInt32>(e.reflection_start_alpha));
  w.Put(StringRef("ReflectionEndAlpha"), static_cast<UInt32>(e.reflection_end_alpha));
  w.Put(StringRef("ReflectionGap"), e.reflection_gap);
  w.Put(StringRef("ReflectionExtent"), e.reflection_extent);
  // Without a gradient the record of an effect stays as it was.
  if (e.HasFillGradient()) {
    w.Put(StringRef("FillAngle"), e.fill_angle);
    w.Put(StringRef("FillRadial"), e.fill_radial);
    w.StartArray(StringRef("FillStops"));
    // Each stop becomes an unnamed object in the array, in stored order, which keeps its position
    // and color paired.
    for (const auto& [position, argb] : e.fill_stops) {
      w.StartObject(StringRef());
      w.Put(StringRef("Position"), position);
      w.Put(StringRef("Color"), argb);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
}

// ---- SimpleTextStyle ----

SimpleTextStyle::SimpleTextStyle(const iTextStyle& source, UInt32 size) {
  // Goes through the setters, so a source with an empty face makes construction throw. The name is
  // not part of the copy and must be set separately.
  CopyFrom(source);
  // The size is in stored units, not points, and 0 keeps the source's size. Values above the
  // signed range are clamped before the cast: 3000000000 becomes 2147483647 instead of turning
  // negative.
  if (size != 0) m_fontSize = size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<Int32>(size);
}

SimpleTextStyle& SimpleTextStyle::SetName(StringRef name) {
  m_name = name;
  return *this;
}
double SimpleTextStyle::GetFontSize() const { return UnitsToPoints(m_fontSize); }
SimpleTextStyle& SimpleTextStyle::SetFontSize(double points) {
  // Callers work in points while the field holds units, so each access converts. Spacing and
  // stroke width, by contrast, are taken in units and stored unchanged.
  m_fontSize = PointsToUnits(points);
  return *this;
}
SimpleTextStyle& SimpleTextStyle::SetTextBorder(const iBorder& border) {
  // The check covers a caller that passes this style's own border back in, which would otherwise
  // be copied onto itself.
  if (&border != &m_textBorder) m_textBorder.CopyFrom(border);
  return *this;
}
SimpleTextStyle& SimpleTextStyle::SetFontFace(StringRef face) {
  // An empty face is refused before the field is touched, so the old face survives the exception.
  if (face.Size() == 0)
    throw LayoutAssertException("(face.size()!=0)", __LINE__, "Layout/FlowDocument/SimpleTextStyle",
                                "kyv::Layout::SimpleTextStyle::SetFontFace", "face.size()!=0", 0);
  m_fontFace = face;
  return *this;
}
SimpleTextStyle& SimpleTextStyle::SetTextClass(Int32 textClass) {
  m_textClass = textClass;
  return *this;
}
SimpleTextStyle& SimpleTextStyle::SetSpacingAdjust(Int32 units) {
  m_spacingAdjust = units;
  return *this;
}
SimpleTextStyle& SimpleTextStyle::SetUnderline(Int32 style) {
  m_underlineStyle = style;
  return *this;
}
SimpleTextStyle& SimpleTextStyle::SetDecorationColor(UInt32 argb) {
  m_underlineColor = argb;
  return *this;
}
SimpleTextStyle& SimpleTextStyle::SetStrikeout(bool on) {
  // Turning one strike kind on removes the other, while turning it off leaves the other alone.
  // With double strike set, SetStrikeout(true) ends with single strike only, but
  // SetStrikeout(false) keeps the double one.
  if (on) m_flags &= ~TextFlag::kDoubleStrike;
  return SetFlag(TextFlag::kStrike, on);
}
SimpleTextStyle& SimpleTextStyle::SetDoubleStrikeout(bool on) {
  if (on) m_flags &= ~TextFlag::kStrike;
  return SetFlag(TextFlag::kDoubleStrike, on);
}
SimpleTextStyle& SimpleTextStyle::SetColor(ColorValue color) {
  m_color = color;
  return *this;
}
SimpleTextStyle& SimpleTextStyle::SetStrokeColor(UInt32 argb) {
  m_strokeColor = argb;
  return *this;
}
SimpleTextStyle& SimpleTextStyle::SetStrokeWidth(Int32 units) {
  m_strokeWidth = units;
  return *this;
}
// Direction is kept in three flags, with 2 represented by none of them, so a zero flag word reads
// as 2. If SetFlags has stored several at once, 1 wins over 3, and 3 over 0.
UInt32 SimpleTextStyle::GetFlowDirection() const {
  if (Flag(TextFlag::kDirection1)) return 1;
  if (Flag(TextFlag::kDirection3)) return 3;
  if (Flag(TextFlag::kDirection0)) return 0;
  return 2;
}
SimpleTextStyle& SimpleTextStyle::SetFlowDirection(UInt32 direction) {
  // The old direction has to be cleared first, or going from 1 to 3 would leave both flags set and
  // still read as 1. A value other than 0, 1 or 3 sets no flag, so 7 reads back as 2.
  m_flags &= ~(TextFlag::kDirection0 | TextFlag::kDirection1 | TextFlag::kDirection3);
  if (direction == 1) m_flags |= TextFlag::kDirection1;
  if (direction == 3) m_flags |= TextFlag::kDirection3;
  if (direction == 0) m_flags |= TextFlag::kDirection0;
  return *this;
}
SimpleTextStyle& SimpleTextStyle::SetBackgroundColor(UInt32 argb) {
  m_backgroundColor = argb;
  return *this;
}
SimpleTextStyle& SimpleTextStyle::SetXScaling(double scale) {
  m_xScaling = scale;
  return *this;
}
double SimpleTextStyle::GetVerticalPositionAdjustment() const { return UnitsToPoints(m_verticalPositionAdjustment); }
SimpleTextStyle& SimpleTextStyle::SetVerticalPositionAdjustment(double points) {
  m_verticalPositionAdjustment = PointsToUnits(points);
  return *this;
}
SimpleTextStyle& SimpleTextStyle::SetLocale(StringRef locale) {
  m_locale = locale;
  return *this;
}
SimpleTextStyle& SimpleTextStyle::SetFlags(UInt32 flags) {
  // Replaces the whole word, flow direction included, and bypasses the rule that the strike kinds
  // exclude each other. The caller must pass a consistent combination.
  m_flags = flags;
  return *this;
}

void SimpleTextStyle::Reset() {
  // Assigned directly because SetFontFace throws on an empty face. A face must be set again before
  // this style can serve as a source for CopyFrom into a SimpleTextStyle.
  m_fontFace = StringRef();
  m_fontSize = 480;
  // Clears the on/off properties and also returns the flow direction to 2.
  m_flags = 0;
  m_color = ColorValue();
  m_verticalPositionAdjustment = 0;
  m_spacingAdjust = 0;
  m_strokeWidth = 0;
  m_strokeColor = 0;
  m_underlineColor = 0;
  m_backgroundColor = 0;
  m_underlineStyle = 0;
  m_textClass = 0;
  m_locale = StringRef();
  m_xScaling = 1.0;
  // Drops the effects along with any fill gradient. The name and the text border are not assigned
  // in this method and keep their values.
  m_effects = TextEffects();
}

}  // namespace Layout
}  // namespace kyv
