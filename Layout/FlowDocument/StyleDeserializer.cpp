/*
 * Replays a stored style record, arriving as a stream of keyed calls, onto live style or border
 * objects. A stack of frames tells what the innermost open object or array stands for, and values
 * met at style level go straight to the paragraph style, or to the text style when there is none.
 * Inside nested objects, border and tab members are set on their target at once, while colours,
 * gradients, fill stops and text effects are gathered in frames and handed on when the object
 * ends. Start and end calls must therefore be paired, since an object that never ends loses what
 * it gathered.
 */
#include "Layout/FlowDocument/StyleDeserializer.h"

#include <algorithm>
#include <cmath>

#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/Tab.h"

namespace kyv {
namespace Layout {

namespace {

// Deeper than any style writes; a stream nested further is not a style.
constexpr size_t kMaxStyleDepth = 16;

// Copies by size, so embedded zero bytes survive; a null data pointer is swapped for an empty
// literal before it reaches the string constructor.
std::string ToStd(StringRef s) { return std::string(s.Data() != nullptr ? s.Data() : "", s.Size()); }

// Clamps to 0..255 and drops the fraction, so 127.9 gives 127 and 300 gives 255. The negated test
// also sends NaN to 0, which a plain `v <= 0` would let through to an undefined conversion.
UInt32 Channel(double v) {
  if (!(v > 0)) return 0;
  return v >= 255 ? 255u : static_cast<UInt32>(v);
}

// The position found is used directly as the index into a gradient's `m_geom`, so the key order
// must match that array; -1 means the key is no geometry member.
Int32 GeometryIndex(StringRef key) {
  static const char* const kKeys[4] = {"Start.x", "Start.y", "Direction.x", "Direction.y"};
  for (Int32 i = 0; i < 4; ++i)
    if (key == StringRef(kKeys[i])) return i;
  return -1;
}

// The members of a "TextEffects" object, as SerializeTextEffects writes them.
constexpr Int32 kEffectCount = 11;
// The order is fixed: a key's position is its slot in `Frame::effects` and its bit in
// `Frame::stated`, and CloseTextEffects reads the slots by literal number, as Put does for
// "FillRadial" (10).
const char* const kEffectKeys[kEffectCount] = {
    "ShadowColor",        "ShadowDx",      "ShadowDy",        "GlowColor", "GlowRadius", "ReflectionStartAlpha",
    "ReflectionEndAlpha", "ReflectionGap", "ReflectionExtent", "FillAngle", "FillRadial"};
// The first bit after those of the eleven scalar members (bits 0 to 10), so bit 11, or 2048; a new
// scalar member moves it along with `kEffectCount`.
constexpr UInt32 kStatedFillStops = 1u << kEffectCount;

// More fill stops than any gradient needs; a record listing more is damaged,
// and the rest are skipped.
constexpr size_t kMaxFillStops = 256;

Int32 EffectIndex(StringRef key) {
  for (Int32 i = 0; i < kEffectCount; ++i)
    if (key == StringRef(kEffectKeys[i])) return i;
  return -1;
}

double FiniteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// An effect length in 1/40 point: the nearest Int32, saturated (the drawer
// bounds what it draws), 0 for NaN.
Int32 EffectUnits(double v) { return RoundToInt32(v); }

// The result is added to `PropertyKey::kLeft` to get a side's property id, so this order must
// follow the order of those ids.
Int32 SideIndex(StringRef key) {
  static const char* const kKeys[6] = {"Left", "Up", "Right", "Down", "DiagonalUp", "DiagonalDown"};
  for (Int32 i = 0; i < 6; ++i)
    if (key == StringRef(kKeys[i])) return i;
  return -1;
}

}  // namespace

// A paragraph is optional. When given, it receives the plain style-level values, but text borders
// and text effects still go to `text`, so both objects are written through and must outlive the
// deserializer.
StyleDeserializer::StyleDeserializer(iTextStyle& text, iParagraphStyle* paragraph)
    : m_text(&text), m_paragraph(paragraph) {}

// Reads the members of a border record that has no enclosing style. The base frame makes the first
// call land in `borders`, and an `m_base` of 1 keeps a surplus end call from popping it.
StyleDeserializer::StyleDeserializer(iBoxBorder& borders) : m_text(nullptr), m_paragraph(nullptr), m_base(1) {
  Frame base;
  base.kind = Kind::kBoxBorder;
  base.target = &borders;
  m_frames.push_back(std::move(base));
}

StyleDeserializer::StyleDeserializer(iBorder& border) : m_text(nullptr), m_paragraph(nullptr), m_base(1) {
  Frame base;
  base.kind = Kind::kBorder;
  // Stored as the settable-properties base because readers of a border frame cast back to that
  // type first; a pointer to another base could carry a different address.
  base.target = static_cast<iSettableProperties*>(&border);
  m_frames.push_back(std::move(base));
}

StyleDeserializer::~StyleDeserializer() = default;

UInt16 StyleDeserializer::KeyToProperty(StringRef key) { return GetPropertyKey(key); }

void StyleDeserializer::SetStyleNumber(UInt16 id, double value) {
  if (m_paragraph != nullptr) {
    // Two paragraph entries have no property setter of their own.
    if (id == PropertyKey::kAdjustRightIndent) {
      m_paragraph->SetAdjustRightIndent(value != 0);
      return;
    }
    if (id == 183) {  // ExcelLineAngle
      m_paragraph->SetExcelLineAngle(static_cast<UInt8>(PropertyToUInt32(MakeNumberValue(value))));
      return;
    }
    m_paragraph->SetProperty(id, MakeNumberValue(value));
    return;
  }
  m_text->SetProperty(id, MakeNumberValue(value));
}

KeyValueSerializerBase& StyleDeserializer::Put(StringRef key, double value) {
  if (AtStyleLevel()) {
    const UInt16 id = KeyToProperty(key);
    // Id 0 marks a key that names no property, and its value is dropped.
    if (id != 0) SetStyleNumber(id, value);
    return *this;
  }
  Frame& f = m_frames.back();
  switch (f.kind) {
    case Kind::kColor:
    case Kind::kStop:
      // Channels are kept in the order red, green, blue, alpha, and CloseColor packs them by these
      // positions. "location" has meaning for gradient stops and is ignored when a plain colour
      // closes.
      if (key == StringRef("Red")) f.channels[0] = Channel(value);
      if (key == StringRef("Green")) f.channels[1] = Channel(value);
      if (key == StringRef("Blue")) f.channels[2] = Channel(value);
      if (key == StringRef("Alpha")) f.channels[3] = Channel(value);
      if (key == StringRef("location")) f.number = value;
      break;
    case Kind::kGradient: {
      const Int32 i = GeometryIndex(key);
      if (i >= 0) static_cast<Gradient*>(f.target)->m_geom[i] = RoundToInt32(value);
      break;
    }
    case Kind::kBorder:
    case Kind::kTab:
      static_cast<iSettableProperties*>(f.target)->SetProperty(KeyToProperty(key), MakeNumberValue(value));
      break;
    case Kind::kTextEffects:
      if (const Int32 i = EffectIndex(key); i >= 0) {
        f.effects[i] = value;
        // The bit tells a stated 0 from a member the record leaves out, which the value alone
        // could not.
        f.stated |= 1u << i;
      }
      break;
    case Kind::kFillStop:
      if (key == StringRef("Position")) f.number = FiniteOrZero(value);
      // A fill stop carries its colour as one packed number, unlike a gradient stop with its four
      // channel members.
      if (key == StringRef("Color")) f.argb = PropertyToUInt32(MakeNumberValue(value));
      break;
    case Kind::kBoxBorder:
      // A non-finite arc size is skipped, so the border keeps the one it has.
      if (key == StringRef("RelativeArcSize") && std::isfinite(value))
        static_cast<iBoxBorder*>(f.target)->SetRelativeArcSize(value);
      break;
    default: break;
  }
  return *this;
}

KeyValueSerializerBase& StyleDeserializer::Put(StringRef key, bool value) {
  if (AtStyleLevel()) {
    const UInt16 id = KeyToProperty(key);
    if (id == PropertyKey::kAdjustRightIndent && m_paragraph != nullptr) {
      m_paragraph->SetAdjustRightIndent(value);
    } else if (id != 0) {
      if (m_paragraph != nullptr)
        m_paragraph->SetProperty(id, PropertyValue::Bool(value));
      else
        m_text->SetProperty(id, PropertyValue::Bool(value));
    }
    return *this;
  }
  Frame& f = m_frames.back();
  if (f.kind == Kind::kTab)
    static_cast<iSettableProperties*>(f.target)->SetProperty(KeyToProperty(key), PropertyValue::Bool(value));
  if (f.kind == Kind::kBoxBorder && key == StringRef("IsFloatingObstruction"))
    static_cast<iBoxBorder*>(f.target)->SetFloatingObstruction(value);
  // The flag may arrive as a boolean or as a number; both end in slot 10 with the same bit.
  if (f.kind == Kind::kTextEffects && key == StringRef("FillRadial")) {
    f.effects[10] = value ? 1 : 0;
    f.stated |= 1u << 10;
  }
  return *this;
}

// A null changes nothing: the target keeps the value it had before the record was read.
KeyValueSerializerBase& StyleDeserializer::PutNull(StringRef) { return *this; }

KeyValueSerializerBase& StyleDeserializer::Put(StringRef key, StringRef value) {
  if (AtStyleLevel()) {
    const UInt16 id = KeyToProperty(key);
    // An empty face is the "unset" of a plain style, and paragraph styles
    // refuse it.
    if (id == 0 || (id == PropertyKey::kFontFamily && value.Size() == 0)) return *this;
    if (m_paragraph != nullptr)
      m_paragraph->SetProperty(id, PropertyValue::Text(value));
    else
      m_text->SetProperty(id, PropertyValue::Text(value));
    return *this;
  }
  Frame& f = m_frames.back();
  if (f.kind == Kind::kTab)
    static_cast<iSettableProperties*>(f.target)->SetProperty(KeyToProperty(key), PropertyValue::Text(value));
  // Any type text other than "Radial" reads as linear.
  if (f.kind == Kind::kGradient && key == StringRef("Type"))
    static_cast<Gradient*>(f.target)->m_type = value == StringRef("Radial") ? eGradientRadial : eGradientLinear;
  return *this;
}

KeyValueSerializerBase& StyleDeserializer::StartArray(StringRef key) {
  // Checked before the push, so at most 16 frames are ever open, the base frame of a border reader
  // included.
  if (m_frames.size() >= kMaxStyleDepth)
    throw BadDocumentException("depth <= 16", __LINE__, __FILE__, KYV_FUNCTION, "style record nested too deeply", 0);
  Frame next;
  if (AtStyleLevel() && m_paragraph != nullptr && KeyToProperty(key) == PropertyKey::kTabStops) {
    // Starts from an empty list, so the recorded tab stops replace the paragraph's own instead of
    // being added to them, even when the array holds none.
    m_paragraph->SetTabStops(nullptr, 0);
    next.kind = Kind::kTabs;
  } else if (!m_frames.empty() && m_frames.back().kind == Kind::kTextEffects && key == StringRef("FillStops")) {
    next.kind = Kind::kFillStops;
  }
  // An array with an unknown key gets a frame too, so that its end call pops this one and not its
  // parent.
  m_frames.push_back(std::move(next));
  return *this;
}

KeyValueSerializerBase& StyleDeserializer::EndArray() {
  // A surplus end call is ignored, and the base frame stays.
  if (m_frames.size() <= m_base) return *this;
  Frame done = std::move(m_frames.back());
  m_frames.pop_back();
  if (done.kind == Kind::kFillStops && !m_frames.empty() && m_frames.back().kind == Kind::kTextEffects) {
    // The bit is set even for an empty array, so a record can clear the style's fill stops;
    // leaving the array out keeps them.
    m_frames.back().stops = std::move(done.stops);
    m_frames.back().stated |= kStatedFillStops;
  }
  return *this;
}

KeyValueSerializerBase& StyleDeserializer::StartObject(StringRef key) {
  if (m_frames.size() >= kMaxStyleDepth)
    throw BadDocumentException("depth <= 16", __LINE__, __FILE__, KYV_FUNCTION, "style record nested too deeply", 0);
  Frame next;
  next.key = ToStd(key);
  if (AtStyleLevel()) {
    const UInt16 id = KeyToProperty(key);
    if (id == PropertyKey::kTextBorder) {
      next.kind = Kind::kBorder;
      // Edited in place on the text style, also when a paragraph is being read.
      next.target = static_cast<iSettableProperties*>(m_text->GetTextBorderForEdit());
    } else if (key == StringRef("TextEffects")) {
      next.kind = Kind::kTextEffects;
    } else if (id == PropertyKey::kBorders && m_paragraph != nullptr) {
      next.kind = Kind::kBoxBorder;
      next.target = static_cast<iBoxBorder*>(m_paragraph->GetBordersForEdit());
    }
  } else {
    Frame& f = m_frames.back();
    switch (f.kind) {
      case Kind::kTabs:
        next.kind = Kind::kTab;
        // The tab stop joins the paragraph as soon as its object opens, with default values that
        // the members then overwrite.
        next.target = static_cast<iSettableProperties*>(&m_paragraph->AddDefaultTabStop());
        break;
      case Kind::kBoxBorder: {
        auto* box = static_cast<iBoxBorder*>(f.target);
        const Int32 side = SideIndex(key);
        if (side >= 0) {
          next.kind = Kind::kBorder;
          // For example "Right" is side 2 and asks for the object of property `kLeft` + 2.
          next.target = box->GetPropertyObject(static_cast<UInt16>(PropertyKey::kLeft + side), 0);
        } else if (key == StringRef("Background")) {
          next.kind = Kind::kColor;
        } else if (key == StringRef("BackgroundGradient")) {
          next.kind = Kind::kGradient;
        }
        break;
      }
      case Kind::kBorder:
        if (key == StringRef("Color")) next.kind = Kind::kColor;
        if (key == StringRef("GradientColor")) next.kind = Kind::kGradient;
        break;
      case Kind::kGradient:
        if (key == StringRef("Stop")) next.kind = Kind::kStop;
        break;
      case Kind::kFillStops: next.kind = Kind::kFillStop; break;
      default: break;
    }
  }
  if (next.kind == Kind::kGradient) {
    // The deserializer owns the gradient and the frame merely points to it; holding it by
    // unique_ptr keeps its address fixed when the vector grows.
    m_gradients.push_back(std::make_unique<Gradient>());
    next.target = m_gradients.back().get();
  }
  // Without a target the members have nowhere to go. Turning the frame into an ignored one keeps
  // Put from writing through a null pointer while the nesting stays right.
  if ((next.kind == Kind::kBorder || next.kind == Kind::kBoxBorder || next.kind == Kind::kTab) &&
      next.target == nullptr)
    next.kind = Kind::kIgnore;
  m_frames.push_back(std::move(next));
  return *this;
}

// Expects the closed frame to be popped already and a parent to be on the stack, which EndObject
// checks. Alpha 255, red 16, green 32 and blue 48 pack to 0xFF102030. A colour under any other
// parent is dropped.
void StyleDeserializer::CloseColor(const Frame& done) {
  Frame& parent = m_frames.back();
  const UInt32 argb = (done.channels[3] << 24) | (done.channels[0] << 16) | (done.channels[1] << 8) | done.channels[2];
  if (done.kind == Kind::kStop && parent.kind == Kind::kGradient) {
    static_cast<Gradient*>(parent.target)->m_stops.push_back(GradientStop{done.number, argb});
  } else if (done.kind == Kind::kColor && parent.kind == Kind::kBorder) {
    static_cast<iBorder*>(static_cast<iSettableProperties*>(parent.target))->SetColor(argb);
  } else if (done.kind == Kind::kColor && parent.kind == Kind::kBoxBorder) {
    static_cast<iBoxBorder*>(parent.target)->SetBackground(argb);
  }
}

// Starts from the style's current effects, overlays the stated members and writes the whole set
// back. A record with just "GlowRadius" 80 has `stated` 16 (bit 4), so the radius alone changes.
void StyleDeserializer::CloseTextEffects(const Frame& done) {
  const double* v = done.effects;
  // A member the record leaves out keeps the style's value.
  TextEffects e = m_text->GetTextEffects();
  auto stated = [&](Int32 i) { return (done.stated & (1u << i)) != 0; };
  if (stated(0)) e.shadow_color = PropertyToUInt32(MakeNumberValue(v[0]));
  if (stated(1)) e.shadow_dx = EffectUnits(v[1]);
  if (stated(2)) e.shadow_dy = EffectUnits(v[2]);
  if (stated(3)) e.glow_color = PropertyToUInt32(MakeNumberValue(v[3]));
  if (stated(4)) e.glow_radius = EffectUnits(v[4]);
  // Channel has already limited the value to 255, so the narrowing cannot wrap.
  if (stated(5)) e.reflection_start_alpha = static_cast<UInt8>(Channel(v[5]));
  if (stated(6)) e.reflection_end_alpha = static_cast<UInt8>(Channel(v[6]));
  if (stated(7)) e.reflection_gap = EffectUnits(v[7]);
  if (stated(8)) e.reflection_extent = FiniteOrZero(v[8]);
  if (stated(9)) e.fill_angle = FiniteOrZero(v[9]);
  if (stated(10)) e.fill_radial = v[10] != 0;
  if ((done.stated & kStatedFillStops) != 0) e.fill_stops = done.stops;
  m_text->SetTextEffects(e);
}

KeyValueSerializerBase& StyleDeserializer::EndObject() {
  if (m_frames.size() <= m_base) return *this;
  Frame done = std::move(m_frames.back());
  m_frames.pop_back();
  // Handled before the empty-stack check, because effects sit directly at style level and may
  // leave no frame beneath them; the closings further down need a parent.
  if (done.kind == Kind::kTextEffects) {
    CloseTextEffects(done);
    return *this;
  }
  if (m_frames.empty()) return *this;
  if (done.kind == Kind::kFillStop) {
    Frame& parent = m_frames.back();
    if (parent.kind == Kind::kFillStops && parent.stops.size() < kMaxFillStops)
      parent.stops.emplace_back(done.number, done.argb);
  } else if (done.kind == Kind::kColor || done.kind == Kind::kStop) {
    CloseColor(done);
  } else if (done.kind == Kind::kGradient) {
    // The gradient is handed over at its end, not its start, so that the border receives it with
    // its stops and geometry filled in.
    const auto* g = static_cast<const Gradient*>(done.target);
    Frame& parent = m_frames.back();
    if (parent.kind == Kind::kBorder)
      static_cast<iBorder*>(static_cast<iSettableProperties*>(parent.target))->SetGradientColor(g);
    else if (parent.kind == Kind::kBoxBorder)
      static_cast<iBoxBorder*>(parent.target)->SetBackgroundGradient(g);
  }
  return *this;
}

}  // namespace Layout
}  // namespace kyv
