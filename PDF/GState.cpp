/*
 * Holds the setters that do more than store one field, and the source of the change stamps. A
 * setter records its attribute in the change list, stores the value and renews the stamp; one that
 * refuses its input returns before recording, so list and stamp stay as they were. The change list
 * is a linked list inside m_changes: each listed attribute's byte names the next one, and the
 * e_null byte is the head. MergeFrom and ClearChangeList rewrite that list as a whole.
 */
#include "PDF/GState.h"

#include <atomic>
#include <cstring>

#include "SDF/Name.h"
#include "SDF/NameId.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {

// The stamps [next, end) this thread gives.
struct StampBlock {
  // Equal ends mean an empty block, so a thread's first stamp goes through TakeStampBlock.
  UInt64 next = 0;
  UInt64 end = 0;
};
thread_local StampBlock t_stamps;
// Stamp 0 is never given: a writer's "none yet".
std::atomic<UInt64> g_stamp_blocks{1};

[[gnu::noinline]] UInt64 TakeStampBlock(StampBlock& block) noexcept {
  constexpr UInt64 kBlock = UInt64(1) << 32;
  // Relaxed order is enough: the atomic add alone gives every caller a separate range, and no
  // other data is published through the count. The first block is 1 to 2^32, the next starts at
  // 2^32 + 1.
  block.next = g_stamp_blocks.fetch_add(kBlock, std::memory_order_relaxed);
  block.end = block.next + kBlock;
  return block.next;
}

}  // namespace

UInt64 GState::NewStamp() noexcept {
  UInt64 stamp = t_stamps.next;
  if (stamp == t_stamps.end) [[unlikely]] stamp = TakeStampBlock(t_stamps);
  t_stamps.next = stamp + 1;
  return stamp;
}

GState::GState() {
  Touch();
  std::memset(m_changes, kNotListed, sizeof(m_changes));
  // A head that names e_null itself is the empty list.
  m_changes[e_null] = e_null;
  m_stroke.m_space = ColorSpace::CreateDeviceGray();
  m_fill.m_space = m_stroke.m_space;
}

void GState::ClearLocalTransform() noexcept {
  m_local = Common::Matrix2D();
  m_local_set = false;
  Touch();
}

// ClearChangeList leaves m_local as it was, so a transform from before the clearing is reset here
// before it is returned.
const Common::Matrix2D& GState::GetTransform() {
  if (!IsChanged(e_transform)) ResetTransform();
  return m_local;
}

void GState::SetTransform(const Common::Matrix2D& m) {
  Record(e_transform);
  // Takes the old local transform out of the CTM before putting the new one in, so it must run
  // before m_local is replaced. With scales, a CTM of 10 that includes a local 2 becomes 10 / 2 *
  // 3 = 15 for a new local 3.
  m_ctm = m_ctm * m_local.Inverse() * m;
  m_local = m;
  m_local_set = true;
  Touch();
}

void GState::Concat(const Common::Matrix2D& m) {
  Record(e_transform);
  // The new matrix applies first: CTM' = M x CTM in the PDF sense, which is
  // CTM * M in the column sense of Matrix2D.
  m_ctm = m_ctm * m;
  m_local = m_local * m;
  m_local_set = true;
  Touch();
}

void GState::SetColorSpace(ColorSide& side, const ColorSide& space, bool reset_color, Int32 cs_id,
                           Int32 color_id) {
  if (m_color_lock) return;
  Record(cs_id);
  Touch();
  // A state's own side may be passed in to reset just the colour; there is then nothing to copy.
  if (&side != &space) {
    if (side.m_space.GetImpl() != space.m_space.GetImpl()) side.m_space = space.m_space;
    side.mp_space_obj = space.mp_space_obj;
    side.m_space_holder = space.m_space_holder;
    side.m_family = space.m_family;
    side.m_comps = space.m_comps;
  }
  if (!reset_color) return;
  Record(color_id);
  side.m_pattern = PatternRef();
  const Int32 n = side.m_comps > 0 ? side.m_comps : 1;
  // SetNumComps zeroes only the values past the old count, so going through 0 clears them all.
  // Straight from 3 to 4 components, the first three would keep the old colour.
  side.m_color.SetNumComps(0);
  side.m_color.SetNumComps(n);
  if (side.m_family == ColorSpace::kDeviceCMYK) {
    side.m_color[3] = 1.0;
  } else if (side.m_family == ColorSpace::kSeparation || side.m_family == ColorSpace::kDeviceN) {
    for (Int32 i = 0; i < n; ++i) side.m_color[i] = 1.0;
  }
}

void GState::SetStrokeColorSpace(const ColorSide& space, bool reset_color) {
  SetColorSpace(m_stroke, space, reset_color, e_stroke_cs, e_stroke_color);
}

void GState::SetFillColorSpace(const ColorSide& space, bool reset_color) {
  SetColorSpace(m_fill, space, reset_color, e_fill_cs, e_fill_color);
}

// Leaves m_pattern alone; setting a colour space with reset_color is what drops a selected
// pattern.
void GState::SetStrokeColor(const ContentColor& color) {
  if (m_color_lock) return;
  Record(e_stroke_color);
  m_stroke.m_color = color;
  Touch();
}

void GState::SetFillColor(const ContentColor& color) {
  if (m_color_lock) return;
  Record(e_fill_color);
  m_fill.m_color = color;
  Touch();
}

void GState::SetStrokeColor(const PatternRef& pattern, const ContentColor& color) {
  if (m_color_lock) return;
  Record(e_stroke_color);
  m_stroke.m_pattern = pattern;
  m_stroke.m_color = color;
  Touch();
}

void GState::SetFillColor(const PatternRef& pattern, const ContentColor& color) {
  if (m_color_lock) return;
  Record(e_fill_color);
  m_fill.m_pattern = pattern;
  m_fill.m_color = color;
  Touch();
}

const std::vector<double>& GState::GetDashes() const {
  static const std::vector<double> kSolid;
  return m_dashes ? *m_dashes : kSolid;
}

void GState::SetDashPattern(const std::vector<double>& dashes, double phase) {
  for (double v : dashes) {
    // Written as a negation so that NaN is refused too.
    if (!(v >= 0)) return;
  }
  Record(e_dash_pattern);
  // Copies of this state may share the old array, so a new one is made for this state alone.
  m_dashes = std::make_shared<const std::vector<double>>(dashes);
  m_dash_phase = phase;
  Touch();
}

void GState::SetRenderingIntent(Int32 intent) {
  if (m_color_lock) return;
  Record(e_rendering_intent);
  Put(m_rendering_intent, intent);
}

void GState::SetFont(const Font& font, SDF::Obj* font_dict, double size) {
  Record(e_font);
  // Text written run by run sets the font it has for every run.
  const bool same = m_font.GetImpl() == font.GetImpl() && mp_font_dict == font_dict &&
                    std::memcmp(&m_font_size, &size, sizeof(size)) == 0;
  // The attribute is already recorded by now: setting the same font again after the list was
  // cleared still lists it.
  if (same) return;
  if (m_font.GetImpl() != font.GetImpl()) m_font = font;
  mp_font_dict = font_dict;
  m_font_size = size;
  Touch();
}

void GState::SetGlyphMetrics(const std::vector<double>& metrics) {
  Record(e_glyph_metrics);
  m_glyph_metrics.clear();
  if (metrics.size() == 2 || metrics.size() == 6) m_glyph_metrics = metrics;
  Touch();
}

void GState::SetSoftMask(SDF::Obj* mask) {
  Record(e_soft_mask);
  // An invalid mask ends as null but stays recorded, so the change list shows that the mask was
  // set.
  mp_soft_mask = nullptr;
  if (SDF::Obj::IsDict(mask) && SDF::Obj::IsStream(mask->FindObj(SDF::Name(SDF::NameId::G)))) {
    mp_soft_mask = mask;
  }
  // Wipes any transform stored earlier, so SetSoftMaskTransform has to come after this call.
  m_soft_mask_ctm = Common::Matrix2D::ZeroMatrix();
  Touch();
}

void GState::MergeFrom(const GState& other) {
  if (this == &other) return;
  // Worked out first, because the assignment below overwrites both m_local and the change list it
  // depends on.
  const Common::Matrix2D local = GetLocalTransform() * other.GetLocalTransform();
  UInt8 changes[sizeof(m_changes)];
  std::memcpy(changes, m_changes, sizeof(m_changes));
  *this = other;
  std::memcpy(m_changes, changes, sizeof(m_changes));
  m_local = local;
  m_local_set = true;
  for (Int32 i = 0; i < e_null; ++i) {
    // Record puts new entries at the head and skips listed ones. If this state lists line width
    // (6) and other lists font (17), the head becomes 17, followed by 6 and then e_null.
    if (other.IsChanged(i)) Record(i);
  }
  // Other's values under this change list and transform: a state of its own.
  Touch();
}

void GState::ClearChangeList() noexcept {
  std::memset(m_changes, kNotListed, sizeof(m_changes));
  m_changes[e_null] = e_null;
  Touch();
}

Int32 GState::BlendModeFromName(const char* name) {
  // The index found is returned as the BlendMode value, so the order must match that enum:
  // "Screen" is at 3, which is e_bl_screen.
  static const char* const kNames[] = {
      "Compatible", "Normal",     "Multiply",  "Screen",    "Difference", "Darken",
      "Lighten",    "ColorDodge", "ColorBurn", "Exclusion", "HardLight",  "Overlay",
      "SoftLight",  "Luminosity", "Hue",       "Saturation", "Color"};
  for (Int32 i = 0; i < static_cast<Int32>(sizeof(kNames) / sizeof(kNames[0])); ++i) {
    if (std::strcmp(name, kNames[i]) == 0) return i;
  }
  return -1;
}

Int32 GState::RenderingIntentFromName(const char* name) {
  if (std::strcmp(name, "AbsoluteColorimetric") == 0) return e_absolute_colorimetric;
  if (std::strcmp(name, "RelativeColorimetric") == 0) return e_relative_colorimetric;
  if (std::strcmp(name, "Saturation") == 0) return e_saturation;
  if (std::strcmp(name, "Perceptual") == 0) return e_perceptual;
  return e_unknown_intent;
}

}  // namespace PDF
}  // namespace kyv
