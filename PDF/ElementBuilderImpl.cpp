/*
 * Turns content operators, called one by one, into a current element backed by a stack of graphics
 * states. In general an operator returns false once it has made an element ready and true when it
 * only changed state or added to a path. Begin must come first, because the operators use the
 * current state without testing for it. NullifyCurrentElement ends an element and may at once make
 * the next one, since a text array or a quote operator yields several elements from one call. Pen
 * position, pending adjustments and marked content are shared by the operators, so the order of
 * steps inside each matters. Below the operators stand the image getters and the lookups in the
 * structure tree.
 */
#include "PDF/ElementBuilderImpl.h"

#include <algorithm>
#include <cstring>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "PDF/ContentColorSpace.h"
#include "PDF/TextMetrics.h"
#include "SDF/Name.h"
#include "SDF/NameId.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

namespace kyv {
namespace PDF {
namespace {

// An inline image's data vector never grows past this, whatever size the
// image declares.
constexpr UInt64 kMaxInlineImageBytes = 64ull << 20;

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// The index shared by m_defaults and m_default_from_resources. A result of -1 means the family has
// no slot, so no default can stand in for it.
Int32 DefaultSlot(Int32 family) {
  switch (family) {
    case ColorSpace::kDeviceGray:
      return 0;
    case ColorSpace::kDeviceRGB:
      return 1;
    case ColorSpace::kDeviceCMYK:
      return 2;
    default:
      return -1;
  }
}

// A family other than RGB or CMYK gets the gray space with one component, while m_family keeps the
// value passed in.
GState::ColorSide DeviceSide(Int32 family) {
  GState::ColorSide side;
  side.m_family = family;
  switch (family) {
    case ColorSpace::kDeviceRGB:
      side.m_space = ColorSpace::CreateDeviceRGB();
      side.m_comps = 3;
      break;
    case ColorSpace::kDeviceCMYK:
      side.m_space = ColorSpace::CreateDeviceCMYK();
      side.m_comps = 4;
      break;
    default:
      side.m_space = ColorSpace::CreateDeviceGray();
      side.m_comps = 1;
      break;
  }
  return side;
}

// The MCID of a property list; -1 without one.
Int32 McidOf(SDF::Obj* props) {
  if (!SDF::Obj::IsDict(props)) return -1;
  SDF::Obj* mcid = props->FindObj("MCID");
  if (!SDF::Obj::IsNumber(mcid)) return -1;
  const double v = mcid->GetNumber();
  // The range is tested before the cast because converting a double outside the Int32 range is
  // undefined in C++. A NaN fails both comparisons and gives -1 too; a fraction is cut, so 3.7
  // reads as 3.
  return v >= -2147483648.0 && v <= 2147483647.0 ? static_cast<Int32>(v) : -1;
}

}  // namespace

// Looks at this element's own property dictionary alone. ElementBuilderImpl has its own version,
// which also searches the open marked-content sequences.
Int32 Element::GetStructMCID() const { return McidOf(GetMCPropertyDict()); }

FormXObj Element::GetFormXObj() const {
  if (GetType() != e_form) KYV_THROW("m_element_type == e_form", "Not an e_form");
  return FormXObj(GetXObject());
}

Shading Element::GetShading() const {
  if (GetType() != e_shading) KYV_THROW("m_element_type == e_shading", "Not an e_shading");
  return Shading(GetXObject());
}

// Decodes the run code by code with the font and joins the Unicode of each. The result is empty
// when the element is not text, has no state, or neither a font nor a font dictionary is set.
UString Element::GetTextString() const {
  UString text;
  if (GetType() != e_text || !GetGState()) return text;
  // The reader keeps the font's dictionary; the document shares its font.
  Font font = GetGState()->GetFont();
  if (!font.GetImpl() && GetGState()->GetFontDict()) font = Font(GetGState()->GetFontDict());
  if (!font.GetImpl()) return text;
  const UChar* data = GetTextData();
  size_t left = data ? static_cast<size_t>(std::max<Int32>(GetTextDataSize(), 0)) : 0;
  while (left > 0) {
    UInt32 code = 0;
    const UInt32 taken = font.NextCode(data, left, code);
    if (taken == 0) break;  // nothing more reads as a code
    UInt32 units[8];
    const UInt32 n = font.MapToUnicode(code, units, 8);
    // A code without a Unicode mapping still leaves a mark, U+FFFD, so the text shows that a
    // character stood there.
    if (n == 0) text.PushBackCodePoint(0xFFFD);
    for (UInt32 i = 0; i < n; ++i) text.PushBackCodePoint(units[i]);
    // The font may report a code longer than the bytes left. With 1 byte left and 2 taken, step is
    // 1, so left reaches 0 instead of wrapping around to a huge unsigned value.
    const size_t step = std::min<size_t>(taken, left);
    data += step;
    left -= step;
  }
  return text;
}

// Metrics passed in are borrowed and must outlive the builder; without them the builder makes and
// owns its own. mp_metrics is set either way, so the measuring code needs no test.
ElementBuilderImpl::ElementBuilderImpl(TextMetrics* metrics) : mp_metrics(metrics) {
  if (!mp_metrics) {
    m_own_metrics = std::make_unique<TextMetrics>();
    mp_metrics = m_own_metrics.get();
  }
  m_ops.reserve(256);
  m_pts.reserve(1024);
  m_image_data.reserve(1024);
  // The loop index serves both as slot and as family here, which relies on the device families
  // being numbered in the order DefaultSlot gives them: gray, RGB, CMYK.
  for (Int32 i = 0; i < 3; ++i) m_defaults[i] = DeviceSide(i);
}

ElementBuilderImpl::~ElementBuilderImpl() = default;

// The current-state pointer must be fetched again after each change of the stack. The source may
// be the stack's own top, which is what q passes.
void ElementBuilderImpl::PushState(const GState& source) {
  m_stack.Push(source);
  mp_gs = m_stack.Current();
}

// Brings the builder back to a fresh start with a single state on the stack. The given state is
// read after the stack has been cleared, so it must not be one that this builder's own stack
// holds.
void ElementBuilderImpl::Begin(const GState* state, const Common::Matrix2D* ctm) {
  m_stack.Clear();
  mp_gs = nullptr;
  if (state) {
    PushState(*state);
  } else {
    PushState(GState());
  }
  // Applied after the push, so it replaces the matrix that came with the copied state and leaves
  // the caller's state alone.
  if (ctm) mp_gs->SetCTM(*ctm);
  m_type = e_null;
  m_ready = false;
  m_visible = true;
  m_sequence = 0;
  m_compat_depth = 0;
  m_is_text_obj = false;
  m_pending_string = false;
  m_pos_adjust = m_carried_adjust = m_next_adjust = 0;
  mp_run = nullptr;
  m_text_source.reset();
  mp_text_source = nullptr;
  m_from_pieces = m_piece_run = false;
  m_text_data.clear();
  m_array_count = m_array_index = 0;
  m_has_text_matrix = false;
  m_replacement_runs = false;
  m_run_length = 0;
  m_offset_flag = false;
  mp_replacement_text = nullptr;
  m_clip = m_stroke = m_fill = false;
  m_image_data.clear();
  m_ops.clear();
  m_pts.clear();
  m_char_pos.clear();
  m_code_lengths.clear();
  mp_xobject = nullptr;
  m_cur_x = m_cur_y = m_start_x = m_start_y = -999;
  ClearMarkedContent();
  m_defaults_in_force = false;
  for (Int32 i = 0; i < 3; ++i) {
    // Only a default from resources ever replaces a device space.
    if (m_default_from_resources[i]) m_defaults[i] = DeviceSide(i);
    m_default_from_resources[i] = false;
  }
  SetStructContent(nullptr);
  m_base_matrix = Common::Matrix2D();
  m_level_kind = 3;
  m_parent_level = -1;
}

void ElementBuilderImpl::ClearMarkedContent() {
  // Sequences a content stream leaves open end with it.
  while (m_marked_depth > 0) m_marked[--m_marked_depth].Clear();
  m_marked_past = 0;
  m_mark.Clear();
  m_mark_is_element = false;
}

// Ends the current element and drops what belonged to it alone. On the two early returns below a
// further element is already in place with m_ready set; otherwise the type ends as e_null and the
// next operator has to supply one.
void ElementBuilderImpl::NullifyCurrentElement() {
  if (!mp_gs) return;
  mp_gs->ResetTransform();
  // Types from e_marked_content_begin onwards leave the carried adjustment alone, so a
  // marked-content operator between two text-showing operators does not lose the numbers that
  // ended the first one's array.
  if (m_type < e_marked_content_begin) m_carried_adjust = 0;
  switch (m_type) {
    case e_path:
      // A path still being built keeps its segments, and a later LineTo goes on from them, since
      // CleanPathError adds a moveto only when the path is empty.
      if (m_ready) {
        m_ops.clear();
        m_pts.clear();
        m_clip = false;
        // Paths and text share one pen. Inside a text object the path has moved it, so it goes
        // back to the start of the text line.
        if (m_is_text_obj) {
          m_cur_x = m_line_x;
          m_cur_y = m_line_y;
        }
      }
      break;
    case e_text:
      m_has_text_matrix = false;
      m_char_pos.clear();
      m_code_lengths.clear();
      m_pos_adjust = 0;
      m_ready = false;
      // The rest of a text array comes out here, one run per call. The adjustment and m_ready are
      // reset first because GetTJRun adds to the one and sets the other.
      if (m_array_index < m_array_count && GetTJRun()) return;
      // What is left after the array's last string belongs to the next text-showing operation, so
      // it moves to the carried adjustment, which was zeroed above.
      if (m_pos_adjust != 0) {
        m_carried_adjust = m_pos_adjust;
        m_pos_adjust = 0;
      }
      break;
    case e_text_new_line:
      m_has_text_matrix = false;
      // The second half of Quote: its line move was the element just ended, and the string it
      // stored now becomes the text element, starting at the new line's pen position.
      if (m_pending_string) {
        m_pending_string = false;
        m_type = e_text;
        m_ready = true;
        m_start_x = m_cur_x;
        m_start_y = m_cur_y;
        UpdateTextMetrics();
        return;
      }
      break;
    case e_inline_image:
      m_image_data.clear();
      m_image.m_cs.reset();
      m_image.mp_cs_resource = nullptr;
      m_image.m_decode.reset();
      break;
    case e_marked_content_begin:
    case e_marked_content_point:
      // A point's properties, and a begin's past the bound, were its own.
      m_mark.Clear();
      m_mark_is_element = false;
      break;
    default:
      break;
  }
  m_type = e_null;
  m_ready = false;
}

// ---- Graphics-state stack ----

bool ElementBuilderImpl::q() {
  // At the depth bound no state is pushed and no element is made.
  if (m_stack.Depth() >= kMaxGStateDepth) return true;
  PushState(*mp_gs);
  m_type = e_group_begin;
  m_ready = true;
  return false;
}

bool ElementBuilderImpl::Q() {
  // With nothing left to pop, the state and the current element stay as they are and no element is
  // made.
  if (!m_stack.Pop()) return true;
  mp_gs = m_stack.Current();
  m_type = e_group_end;
  m_ready = true;
  return false;
}

bool ElementBuilderImpl::cm(double a, double b, double c, double d, double h, double v) {
  // Adjustments waiting for the next run were meant for the old matrix, so a change of the matrix
  // drops them.
  m_carried_adjust = 0;
  m_next_adjust = 0;
  mp_gs->Concat(a, b, c, d, h, v);
  return true;
}

// ---- Paths ----

void ElementBuilderImpl::CleanPathError() {
  if (m_ops.empty() || m_pts.empty()) {
    m_ops.push_back(e_moveto);
    m_pts.push_back(m_cur_x);
    m_pts.push_back(m_cur_y);
    m_type = e_path;
  }
}

bool ElementBuilderImpl::MoveTo(double x, double y) {
  m_type = e_path;
  m_ops.push_back(e_moveto);
  m_pts.push_back(x);
  m_pts.push_back(y);
  // The start is remembered apart from the pen because ClosePath returns to it.
  m_cur_x = m_start_x = x;
  m_cur_y = m_start_y = y;
  return true;
}

// Replaces the whole path with copies of the caller's arrays. MoveTo is called for the element
// type and the pen position; the segment it adds is overwritten by the assigns, so it must come
// before them. A null pointer or a count of zero or less gives an empty array. Here point_count is
// the number of doubles copied.
void ElementBuilderImpl::SetPathData(const double* points, Int32 point_count, const UInt8* ops, Int32 op_count) {
  MoveTo(0, 0);
  m_pts.assign(points, points + (points != nullptr && point_count > 0 ? point_count : 0));
  m_ops.assign(ops, ops + (ops != nullptr && op_count > 0 ? op_count : 0));
  m_ready = true;
}

bool ElementBuilderImpl::LineTo(double x, double y) {
  // The pen moves before the check, so on an empty path the supplied moveto lands on the line's
  // own end: LineTo(5, 7) stores a moveto and a lineto, both at (5, 7). CurveTo moves the pen
  // afterwards, so there the moveto lands at the earlier pen position.
  m_cur_x = x;
  m_cur_y = y;
  if (m_type != e_path) CleanPathError();
  m_type = e_path;
  m_ops.push_back(e_lineto);
  m_pts.push_back(x);
  m_pts.push_back(y);
  return true;
}

bool ElementBuilderImpl::CurveTo(double x1, double y1, double x2, double y2, double x3,
                                 double y3) {
  if (m_type != e_path) CleanPathError();
  m_type = e_path;
  m_ops.push_back(e_cubicto);
  const double p[6] = {x1, y1, x2, y2, x3, y3};
  m_pts.insert(m_pts.end(), p, p + 6);
  m_cur_x = x3;
  m_cur_y = y3;
  return true;
}

// The first control point is the pen itself, so the curve leaves along the line towards (x2, y2).
bool ElementBuilderImpl::CurveToV(double x2, double y2, double x3, double y3) {
  return CurveTo(m_cur_x, m_cur_y, x2, y2, x3, y3);
}

// The end point doubles as the second control point: CurveToY(1, 2, 5, 6) stores 1 2 5 6 5 6.
bool ElementBuilderImpl::CurveToY(double x1, double y1, double x3, double y3) {
  return CurveTo(x1, y1, x3, y3, x3, y3);
}

// Stored as one operator with four numbers, x, y, w and h, not as corner points, so code that
// walks the path must take four values for it. A rectangle is a subpath of its own, hence no
// CleanPathError; the pen and the subpath start go to (x, y).
bool ElementBuilderImpl::Rect(double x, double y, double w, double h) {
  m_type = e_path;
  m_ops.push_back(e_rect);
  const double p[4] = {x, y, w, h};
  m_pts.insert(m_pts.end(), p, p + 4);
  m_cur_x = m_start_x = x;
  m_cur_y = m_start_y = y;
  return true;
}

bool ElementBuilderImpl::ClosePath() {
  m_cur_x = m_start_x;
  m_cur_y = m_start_y;
  // An empty path gets no close, and a second close in a row is dropped, though the pen returns to
  // the start in both cases.
  if (!m_ops.empty() && m_ops.back() != e_closepath) m_ops.push_back(e_closepath);
  return true;
}

bool ElementBuilderImpl::PaintPath(bool stroke, bool fill, bool winding) {
  m_stroke = stroke;
  m_fill = fill;
  // The winding rule means something only for a fill, so a path that is just stroked leaves the
  // previous value in place.
  if (fill) m_winding = winding;
  m_type = e_path;
  m_ready = true;
  return false;
}

// Ends a path without painting it, which is how a path used only for clipping becomes an element:
// the mark set by Clip stays until the finished path is nullified. Inside a text object the type
// is left as it was.
bool ElementBuilderImpl::EndPath() {
  m_stroke = m_fill = false;
  if (!m_is_text_obj) m_type = e_path;
  m_ready = true;
  return false;
}

// Only marks the path. The clip comes out with the element that the following PaintPath or EndPath
// makes ready, hence the true returned.
bool ElementBuilderImpl::Clip(bool winding) {
  m_clip = true;
  m_clip_winding = winding;
  return true;
}

bool ElementBuilderImpl::IsClippingPath() const {
  if (m_type == e_path) return m_clip;
  // Text rendering modes 4 to 7 add the glyphs to the clip. Mode 6, for example, fills, strokes
  // and clips, while mode 7 does nothing but clip, and mode 3 answers no to all three questions.
  if (m_type == e_text) return mp_gs->GetTextRenderMode() >= 4 && mp_gs->GetTextRenderMode() <= 7;
  return false;
}

bool ElementBuilderImpl::IsStroked() const {
  if (m_type == e_path) return m_stroke;
  if (m_type == e_text) {
    const Int32 mode = mp_gs->GetTextRenderMode();
    return mode == 1 || mode == 2 || mode == 5 || mode == 6;
  }
  return false;
}

bool ElementBuilderImpl::IsFilled() const {
  if (m_type == e_path) return m_fill;
  if (m_type == e_text) {
    const Int32 mode = mp_gs->GetTextRenderMode();
    return mode == 0 || mode == 2 || mode == 4 || mode == 6;
  }
  return false;
}

// ---- Colour ----

void ElementBuilderImpl::SubstituteDefault(GState::ColorSide& space) const {
  if (!m_defaults_in_force) return;
  const Int32 slot = DefaultSlot(space.m_family);
  if (slot >= 0 && m_default_from_resources[slot]) space = m_defaults[slot];
}

// An empty ColorSpace means that no resource default applies and the device space itself is to be
// used.
ColorSpace ElementBuilderImpl::GetDefaultSpace(Int32 family) const {
  const Int32 slot = DefaultSlot(family);
  if (!m_defaults_in_force || slot < 0 || !m_default_from_resources[slot]) return ColorSpace();
  return m_defaults[slot].m_space;
}

// Registers a default for one device family until Begin puts the device spaces back. Families
// without a slot are ignored.
void ElementBuilderImpl::SetDefaultColorSpace(Int32 family, const GState::ColorSide& space) {
  const Int32 slot = DefaultSlot(family);
  if (slot < 0) return;
  m_defaults[slot] = space;
  m_default_from_resources[slot] = true;
  m_defaults_in_force = true;
  // The level's first state already holds device spaces: they take the
  // default too.
  if (mp_gs->GetStroke().m_family == family && !mp_gs->GetStroke().mp_space_obj) {
    mp_gs->SetStrokeColorSpace(space, false);
  }
  if (mp_gs->GetFill().m_family == family && !mp_gs->GetFill().mp_space_obj) {
    mp_gs->SetFillColorSpace(space, false);
  }
}

bool ElementBuilderImpl::SetColorSpace(bool stroke, GState::ColorSide space) {
  // The space is passed by value, so the substitution changes this copy and not the caller's
  // object.
  SubstituteDefault(space);
  if (stroke) {
    mp_gs->SetStrokeColorSpace(space, true);
  } else {
    mp_gs->SetFillColorSpace(space, true);
  }
  return true;
}

// Sets space and colour in one step, as the device colour operators do. The family must be one of
// the three that have a slot, because the slot is used as an index directly. A locked colour makes
// the call do nothing.
bool ElementBuilderImpl::SetDeviceColor(bool stroke, Int32 family, const double* comps, Int32 n) {
  if (mp_gs->IsColorLocked()) return true;
  const Int32 slot = DefaultSlot(family);
  const GState::ColorSide& space = m_defaults[slot];
  ContentColor color;
  color.SetNumComps(0);
  color.SetNumComps(n);
  // Device components are kept within 0 to 1: 1.2 is stored as 1 and -0.5 as 0.
  for (Int32 i = 0; i < n; ++i) color[i] = Clamp01(comps[i]);
  // Text written run by run sets the same colour for every run: a side
  // that holds exactly this already, both changes recorded, stays as it is.
  const GState::ColorSide& side = stroke ? mp_gs->GetStroke() : mp_gs->GetFill();
  // Both change flags must be set already, or skipping the call would lose a change that has not
  // been recorded. The colours are compared as raw bytes over all kMaxComps slots, not just the
  // first n; a mismatch costs no more than setting the same colour again.
  if (mp_gs->IsChanged(stroke ? GState::e_stroke_cs : GState::e_fill_cs) &&
      mp_gs->IsChanged(stroke ? GState::e_stroke_color : GState::e_fill_color) &&
      side.m_space.GetImpl() == space.m_space.GetImpl() && side.mp_space_obj == space.mp_space_obj &&
      side.m_space_holder == space.m_space_holder && side.m_family == space.m_family &&
      side.m_comps == space.m_comps && side.m_pattern.mp_pattern == nullptr && side.m_pattern.m_tag == -1 &&
      side.m_color.GetNumComps() == color.GetNumComps() &&
      std::memcmp(side.m_color.Data(), color.Data(), sizeof(double) * ContentColor::kMaxComps) == 0) {
    return true;
  }
  if (stroke) {
    mp_gs->SetStrokeColorSpace(space, false);
    mp_gs->SetStrokeColor(PatternRef(), color);
  } else {
    mp_gs->SetFillColorSpace(space, false);
    mp_gs->SetFillColor(PatternRef(), color);
  }
  return true;
}

// Unlike SetDeviceColor this does not clamp, since the valid range depends on the current space:
// an Indexed colour, for instance, runs well past 1. The loop goes by the count the colour
// reports, not by n.
bool ElementBuilderImpl::SetColor(bool stroke, const double* comps, Int32 n) {
  ContentColor color;
  color.SetNumComps(0);
  color.SetNumComps(n);
  for (Int32 i = 0; i < color.GetNumComps(); ++i) color[i] = comps[i];
  if (stroke) {
    mp_gs->SetStrokeColor(color);
  } else {
    mp_gs->SetFillColor(color);
  }
  return true;
}

// The components are the underlying colour that an uncoloured tiling pattern is painted with. The
// level travels with the pattern as its tag, and a plain device colour later replaces both with an
// empty PatternRef.
bool ElementBuilderImpl::SetPatternColor(bool stroke, SDF::Obj* pattern, const double* comps,
                                         Int32 n, Int32 level) {
  ContentColor color;
  color.SetNumComps(0);
  color.SetNumComps(n);
  for (Int32 i = 0; i < color.GetNumComps(); ++i) color[i] = comps[i];
  PatternRef ref;
  ref.mp_pattern = pattern;
  ref.m_tag = level;
  if (stroke) {
    mp_gs->SetStrokeColor(ref, color);
  } else {
    mp_gs->SetFillColor(ref, color);
  }
  return true;
}

// Applies the entries in the dictionary's own order, so keys that depend on one another must give
// the same result whichever comes first. Keys not listed are passed over.
bool ElementBuilderImpl::ApplyExtGState(SDF::Obj* dict) {
  GState& gs = *mp_gs;
  // Looked up ahead of the loop because OP also sets the fill overprint when op is absent, and op
  // may come later than OP.
  const bool has_op = dict->FindObj("op") != nullptr;
  bool seen_bg2 = false, seen_tr2 = false, seen_ucr2 = false;
  for (auto it = dict->DictBegin(); it != dict->DictEnd(); ++it) {
    const char* key = it->first->GetName();
    SDF::Obj* value = it->second;
    if (std::strcmp(key, "AIS") == 0) {
      gs.SetAISFlag(value->GetBool());
    } else if (std::strcmp(key, "TK") == 0) {
      gs.SetTextKnockout(value->GetBool());
    } else if (std::strcmp(key, "SA") == 0) {
      gs.SetAutoStrokeAdjust(value->GetBool());
    } else if (std::strcmp(key, "op") == 0) {
      gs.SetFillOverprint(value->GetBool());
    } else if (std::strcmp(key, "OP") == 0) {
      gs.SetStrokeOverprint(value->GetBool());
      if (!has_op) gs.SetFillOverprint(value->GetBool());
    } else if (std::strcmp(key, "CA") == 0) {
      gs.SetStrokeOpacity(value->GetNumber());
    } else if (std::strcmp(key, "ca") == 0) {
      gs.SetFillOpacity(value->GetNumber());
    } else if (std::strcmp(key, "FL") == 0) {
      gs.SetFlatness(value->GetNumber());
    } else if (std::strcmp(key, "LW") == 0) {
      gs.SetLineWidth(value->GetNumber());
    } else if (std::strcmp(key, "ML") == 0) {
      gs.SetMiterLimit(value->GetNumber());
    } else if (std::strcmp(key, "SM") == 0) {
      gs.SetSmoothnessTolerance(value->GetNumber());
    } else if (std::strcmp(key, "LC") == 0) {
      gs.SetLineCap(static_cast<Int32>(value->GetNumber()));
    } else if (std::strcmp(key, "LJ") == 0) {
      gs.SetLineJoin(static_cast<Int32>(value->GetNumber()));
    } else if (std::strcmp(key, "OPM") == 0) {
      gs.SetOverprintMode(static_cast<Int32>(value->GetNumber()));
    } else if (std::strcmp(key, "D") == 0) {
      // The value is an array of dash lengths followed by a phase: [[3 2] 1] gives the dashes 3
      // and 2 with phase 1. Any other shape leaves the dash pattern unchanged.
      if (SDF::Obj::IsArray(value) && value->Size() >= 2 && SDF::Obj::IsArray(value->GetAt(0))) {
        SDF::Obj* arr = value->GetAt(0);
        std::vector<double> dashes;
        for (int i = 0; i < arr->Size(); ++i) dashes.push_back(arr->GetAt(i)->GetNumber());
        gs.SetDashPattern(dashes, value->GetAt(1)->GetNumber());
      }
    } else if (std::strcmp(key, "RI") == 0) {
      if (SDF::Obj::IsName(value)) {
        gs.SetRenderingIntent(GState::RenderingIntentFromName(value->GetName()));
      }
    } else if (std::strcmp(key, "Font") == 0) {
      if (SDF::Obj::IsArray(value) && value->Size() >= 2) {
        // Goes through Tf and not straight to the state, so that a carried adjustment is rescaled
        // to the new size.
        Tf(value->GetAt(0), value->GetAt(1)->GetNumber());
      }
    } else if (std::strcmp(key, "BG2") == 0) {
      // BG2 wins over BG in either order: if it comes first the flag keeps BG out, and if it comes
      // second it overwrites what BG set. UCR2 and TR2 work the same way.
      seen_bg2 = true;
      gs.SetBlackGenFunct(value);
    } else if (std::strcmp(key, "BG") == 0) {
      if (!seen_bg2) gs.SetBlackGenFunct(value);
    } else if (std::strcmp(key, "UCR2") == 0) {
      seen_ucr2 = true;
      gs.SetUCRFunct(value);
    } else if (std::strcmp(key, "UCR") == 0) {
      if (!seen_ucr2) gs.SetUCRFunct(value);
    } else if (std::strcmp(key, "HT") == 0) {
      gs.SetHalftone(value);
    } else if (std::strcmp(key, "TR2") == 0) {
      seen_tr2 = true;
      gs.SetTransferFunct(value);
    } else if (std::strcmp(key, "TR") == 0) {
      if (!seen_tr2) gs.SetTransferFunct(value);
    } else if (std::strcmp(key, "SMask") == 0) {
      if (SDF::Obj::IsDict(value)) {
        gs.SetSoftMask(value);
        // The mask's coordinates are those in force when the mask is set, so the matrix is stored
        // now; later changes of the matrix must not move the mask. A name, such as None, removes
        // the mask and its matrix.
        gs.SetSoftMaskTransform(gs.GetCTM());
      } else if (SDF::Obj::IsName(value)) {
        gs.SetSoftMask(nullptr);
        gs.SetSoftMaskTransform(Common::Matrix2D());
      }
    } else if (std::strcmp(key, "BM") == 0) {
      if (SDF::Obj::IsName(value)) {
        const Int32 mode = GState::BlendModeFromName(value->GetName());
        gs.SetBlendMode(mode < 0 ? GState::e_bl_compatible : mode);
      } else if (SDF::Obj::IsArray(value)) {
        // The first name that is recognised wins: [/Foo /Multiply] gives Multiply. If none is
        // known, the mode is e_bl_compatible, as for a single unknown name.
        Int32 mode = GState::e_bl_compatible;
        for (int i = 0; i < value->Size(); ++i) {
          SDF::Obj* name = value->GetAt(i);
          if (!SDF::Obj::IsName(name)) continue;
          const Int32 m = GState::BlendModeFromName(name->GetName());
          if (m >= 0) {
            mode = m;
            break;
          }
        }
        gs.SetBlendMode(mode);
      }
    }
  }
  return true;
}

// ---- Text ----

bool ElementBuilderImpl::BT() {
  m_is_text_obj = true;
  m_text_matrix = Common::Matrix2D();
  m_cur_x = m_cur_y = m_line_x = m_line_y = 0;
  m_advance = 0;
  m_array_count = m_array_index = 0;
  m_replacement_runs = false;
  m_new_line_dx = m_new_line_dy = 0;
  m_type = e_text_begin;
  m_ready = true;
  return false;
}

bool ElementBuilderImpl::ET() {
  m_is_text_obj = false;
  m_array_count = m_array_index = 0;
  m_type = e_text_end;
  m_ready = true;
  return false;
}

bool ElementBuilderImpl::Td(double tx, double ty) {
  m_new_line_dx = tx;
  m_new_line_dy = ty;
  // A line start still at -999 on both axes counts as not set and becomes the origin before the
  // offset is added.
  if (m_line_x == -999 && m_line_y == -999) m_line_x = m_line_y = 0;
  // Offsets add up from the line start, not from where the last glyph ended, and the text matrix
  // is left alone. Td(10, 0) followed by Td(0, -12) puts the line start and the pen at (10, -12),
  // however far the text between them reached.
  m_line_x += tx;
  m_line_y += ty;
  m_cur_x = m_line_x;
  m_cur_y = m_line_y;
  m_next_adjust = 0;
  m_type = e_text_new_line;
  m_ready = true;
  return false;
}

bool ElementBuilderImpl::TD(double tx, double ty) {
  // The leading is the move with its sign turned: TD(0, -14) stores 14, and a following TT then
  // moves by -14 again. It has to be set before Td, whose return value ends the method.
  mp_gs->SetLeading(-ty);
  return Td(tx, ty);
}

bool ElementBuilderImpl::TT() { return Td(0, -mp_gs->GetLeading()); }

// The new matrix carries the position, so the pen and the line start go back to 0 and waiting
// adjustments are dropped. No element is made; m_has_text_matrix stays set until the next text or
// new-line element ends.
bool ElementBuilderImpl::Tm(double a, double b, double c, double d, double h, double v) {
  m_text_matrix.Set(a, b, c, d, h, v);
  m_has_text_matrix = true;
  m_cur_x = m_cur_y = m_line_x = m_line_y = 0;
  m_carried_adjust = m_next_adjust = 0;
  return true;
}

bool ElementBuilderImpl::Tf(SDF::Obj* font_dict, double size) {
  // Adjustments are in thousandths of the font size, so a carried one is rescaled to keep its
  // distance: 100 at size 12 becomes 200 at size 6, both 1.2 units. This must happen before
  // SetFont replaces the old size. Size 0 is left out, as it would divide by zero.
  if (m_carried_adjust != 0 && size != 0) m_carried_adjust *= mp_gs->GetFontSize() / size;
  mp_gs->SetFont(Font(), font_dict, size);
  return true;
}

// As above, but the state receives the caller's font along with its dictionary, so GetTextString
// need not build a font from the dictionary.
bool ElementBuilderImpl::Tf(const Font& font, double size) {
  if (m_carried_adjust != 0 && size != 0) m_carried_adjust *= mp_gs->GetFontSize() / size;
  mp_gs->SetFont(font, font.GetSDFObj(), size);
  return true;
}

void ElementBuilderImpl::UpdateTextMetrics() {
  // The show whose serial equals m_unmeasured_show is left without glyph positions and does not
  // advance the pen. Serials rise before use, and 0 stands for no such show.
  if (m_unmeasured_show != 0 && m_show_serial == m_unmeasured_show) {
    m_char_pos.clear();
    m_code_lengths.clear();
    m_advance = 0;
    return;
  }
  const UInt8* data = GetTextData();
  const Int32 size = GetTextDataSize();
  double x = m_start_x, y = m_start_y;
  Int32 consumed = 0;
  // Walk starts at the run's origin and hands back, through x and y, the pen after the last glyph,
  // which is where the next run begins. The number of bytes it consumed can exceed the size when
  // the last code is cut short.
  m_advance = mp_metrics->Walk(*mp_gs, data, size, m_pos_adjust, m_char_pos, m_code_lengths, x, y,
                               consumed);
  m_cur_x = x;
  m_cur_y = y;
  if ((mp_run || m_piece_run || !m_text_data.empty()) && consumed > size) {
    // A cut last code reads as if padded with zero bytes.
    std::vector<UInt8> padded(data, data + size);
    padded.resize(static_cast<size_t>(consumed), 0);
    m_text_data.swap(padded);
  }
}

// Replaces the object that runs are read from and frees the previous one if it was owned. Callers
// set mp_run to null beforehand, because it can point into the object freed here. Both piece flags
// are cleared, so users of the lexed pieces must set theirs afterwards.
void ElementBuilderImpl::SetTextSource(SDF::Obj* source, bool owned) {
  m_text_source.reset(owned ? source : nullptr);
  mp_text_source = source;
  m_from_pieces = m_piece_run = false;
}

// A string shown by Tj, from its object or from the lexed pieces: one run,
// measured at once.
bool ElementBuilderImpl::ShowWholeString() {
  // Zero bounds tell NullifyCurrentElement that no further run follows this one.
  m_array_count = m_array_index = 0;
  m_replacement_runs = false;
  m_offset_flag = false;
  mp_replacement_text = nullptr;
  m_type = e_text;
  m_ready = true;
  // The run's origin has to be recorded before measuring, since UpdateTextMetrics starts from it
  // and then moves the pen.
  m_start_x = m_cur_x;
  m_start_y = m_cur_y;
  UpdateTextMetrics();
  // Both amounts are already part of m_pos_adjust, so they are cleared here to keep the next run
  // from applying them again.
  m_carried_adjust = m_next_adjust = 0;
  return false;
}

bool ElementBuilderImpl::Tj(SDF::Obj* str, bool owned) {
  ++m_show_serial;
  mp_run = nullptr;
  SetTextSource(str, owned);
  // With no font selected the serial and the source have been updated, but no text element is
  // made.
  if (!mp_gs->GetFontDict()) return false;
  m_text_data.clear();
  m_pos_adjust = m_carried_adjust + m_next_adjust;
  mp_run = str;
  return ShowWholeString();
}

// Starts an array and stops at its first string; NullifyCurrentElement fetches the rest. Returns
// true when the array has no string to show, in which case its numbers are carried to the next
// text-showing operation.
bool ElementBuilderImpl::TJ(SDF::Obj* array, bool owned) {
  ++m_show_serial;
  mp_run = nullptr;
  SetTextSource(array, owned);
  m_array_index = 0;
  m_array_count = array->Size();
  m_pos_adjust = m_carried_adjust;
  mp_replacement_text = nullptr;
  m_replacement_runs = false;
  return !GetTJRun();
}

bool ElementBuilderImpl::TjPieces() {
  ++m_show_serial;
  mp_run = nullptr;
  SetTextSource(nullptr, false);
  if (!mp_gs->GetFontDict()) return false;
  m_text_data.clear();
  m_pos_adjust = m_carried_adjust + m_next_adjust;
  // With no pieces there is no string to point at, so the flag stays false and the run has no
  // piece behind it.
  m_piece_run = !m_pieces.pieces.empty();
  m_piece = 0;
  return ShowWholeString();
}

bool ElementBuilderImpl::TJPieces() {
  ++m_show_serial;
  mp_run = nullptr;
  SetTextSource(nullptr, false);
  // Must follow SetTextSource, which clears this flag. From here on GetTJRun reads m_pieces, so
  // the pieces must stay unchanged until the last run has been taken.
  m_from_pieces = true;
  m_array_index = 0;
  m_array_count = static_cast<Int32>(m_pieces.pieces.size());
  m_pos_adjust = m_carried_adjust;
  mp_replacement_text = nullptr;
  m_replacement_runs = false;
  return !GetTJRun();
}

void ElementBuilderImpl::ShowCodes(const UInt8* codes, Int32 size, double adjust) {
  ++m_show_serial;
  mp_run = nullptr;
  SetTextSource(nullptr, false);
  m_array_count = m_array_index = 0;
  m_pos_adjust = m_carried_adjust;
  mp_replacement_text = nullptr;
  m_replacement_runs = false;
  // The old source is let go and the array bounds are reset even when no font is selected, so
  // nothing of an earlier show can be resumed.
  if (!mp_gs->GetFontDict()) return;
  // The steps of GetTJRun over [adjust (codes)], in its order.
  m_pos_adjust += m_next_adjust;
  m_next_adjust = 0;
  m_offset_flag = false;
  if (adjust != 0) {
    m_pos_adjust += adjust;
    mp_gs->Record(GState::e_text_pos_offset);
  }
  m_type = e_text;
  m_ready = true;
  // The codes are copied, so the caller's buffer is not needed after the call. A negative size
  // gives an empty run.
  m_text_data.assign(codes, codes + std::max<Int32>(size, 0));
  m_start_x = m_cur_x;
  m_start_y = m_cur_y;
  UpdateTextMetrics();
}

// A string of a text array starts the next run, measured at once.
bool ElementBuilderImpl::BeginArrayRun() {
  m_type = e_text;
  m_ready = true;
  // Drops a zero-padded copy that the previous run may have left, so the bytes come from the
  // string just chosen. The caller sets mp_run or m_piece before this, because the run is measured
  // here.
  m_text_data.clear();
  m_start_x = m_cur_x;
  m_start_y = m_cur_y;
  UpdateTextMetrics();
  return true;
}

// Takes items up to the next string, adding the numbers on the way, and leaves the index just past
// it so that the next call resumes there. For [(A) 120 (B) -50] the first call gives A with 0, the
// second B with 120, and the third finds no string, returns false and carries -50 on.
bool ElementBuilderImpl::GetTJRun() {
  if (!mp_gs->GetFontDict() || (!mp_text_source && !m_from_pieces)) return false;
  SDF::Obj* array = mp_text_source;
  m_pos_adjust += m_next_adjust;
  m_next_adjust = 0;
  mp_replacement_text = nullptr;
  m_offset_flag = false;
  bool seen = m_pos_adjust != 0;
  // The same steps over the pieces read without objects.
  if (m_from_pieces && m_array_count > static_cast<Int32>(m_pieces.pieces.size())) {
    // The count was taken when the show began; it is cut down in case the pieces have become
    // fewer, which keeps the index inside the vector.
    m_array_count = static_cast<Int32>(m_pieces.pieces.size());
  }
  while (m_from_pieces && m_array_index < m_array_count) {
    const SDF::TextPieces::Piece& item = m_pieces.pieces[static_cast<size_t>(m_array_index++)];
    if (item.is_string) {
      m_piece_run = true;
      m_piece = static_cast<UInt32>(m_array_index - 1);
      return BeginArrayRun();
    }
    m_pos_adjust += item.number;
    mp_gs->Record(GState::e_text_pos_offset);
    seen = true;
  }
  while (array && m_array_index < m_array_count) {
    SDF::Obj* item = array->GetAt(m_array_index++);
    if (SDF::Obj::IsString(item)) {
      mp_run = item;
      return BeginArrayRun();
    }
    if (SDF::Obj::IsNumber(item)) {
      m_pos_adjust += item->GetNumber();
      mp_gs->Record(GState::e_text_pos_offset);
      seen = true;
    } else if (SDF::Obj::IsArray(item) && (item->Size() == 2 || item->Size() == 3) &&
               SDF::Obj::IsNumber(item->GetAt(0)) && SDF::Obj::IsNumber(item->GetAt(1))) {
      // A positioning item: the next run starts at its own offset instead.
      m_pos_adjust = 0;
      // Numbers that came before the item are discarded, while numbers after it add up again from
      // 0. The optional third entry is the replacement text: [5 0 (abc)] gives the offset 5, 0 and
      // the text abc, and [5 0] only the offset.
      m_run_offset[0] = item->GetAt(0)->GetNumber();
      m_run_offset[1] = item->GetAt(1)->GetNumber();
      m_offset_flag = true;
      SDF::Obj* text = item->Size() == 3 ? item->GetAt(2) : nullptr;
      mp_replacement_text = SDF::Obj::IsString(text) ? text : nullptr;
      seen = true;
    }
  }
  // Marks the array as used up, so ending the next element does not come back here.
  m_array_count = m_array_index = 0;
  m_replacement_runs = false;
  // Trailing numbers move the pen of the next text-showing operation.
  if (seen) m_carried_adjust = m_pos_adjust;
  mp_run = nullptr;
  m_piece_run = false;
  m_text_data.clear();
  return false;
}

// The text state a run of a kerned array starts from: NullifyCurrentElement's
// steps for a text element, then the run's adjustment.
void ElementBuilderImpl::BeginPieceRunState(double adjust) {
  mp_gs->ResetTransform();
  m_carried_adjust = 0;
  m_has_text_matrix = false;
  m_pos_adjust = adjust;
  m_next_adjust = 0;
  mp_replacement_text = nullptr;
  m_offset_flag = false;
}

// A shortcut from one run of the lexed pieces to the next, in place of NullifyCurrentElement and
// GetTJRun. It changes nothing before it returns false, so the caller can still take the general
// way. With 40 and -10 ahead of the string and no one-shot adjustment, the run gets 30.
bool ElementBuilderImpl::NextPieceRun() {
  if (m_type != e_text || !m_ready || !m_from_pieces || !mp_gs || !mp_gs->GetFontDict()) return false;
  const Int32 count = m_array_count;
  if (m_array_index >= count || count > static_cast<Int32>(m_pieces.pieces.size())) return false;
  const SDF::TextPieces::Piece* const pieces = m_pieces.pieces.data();
  // The adjustment GetTJRun sums, in its order: from nothing, the one-shot
  // adjustment, then each number before the string.
  double adjust = 0;
  adjust += m_next_adjust;
  Int32 at = m_array_index;
  for (; at < count && !pieces[at].is_string; ++at) adjust += pieces[at].number;
  // Numbers that end the array carry on to the next operation: the
  // general way.
  if (at == count) return false;
  // NullifyCurrentElement's steps for a text element, then GetTJRun's and
  // BeginArrayRun's. The glyph places are left to the measuring, which
  // sets them whole.
  BeginPieceRunState(adjust);
  // Compares with the old index to see whether any number was passed, so it must come before the
  // index moves on.
  if (at > m_array_index) mp_gs->Record(GState::e_text_pos_offset);
  m_array_index = at + 1;
  m_piece_run = true;
  m_piece = static_cast<UInt32>(at);
  m_text_data.clear();
  m_start_x = m_cur_x;
  m_start_y = m_cur_y;
  if (m_unmeasured_show != 0 && m_show_serial == m_unmeasured_show) {
    // Left unmeasured, as UpdateTextMetrics leaves it, with no call.
    m_char_pos.clear();
    m_code_lengths.clear();
    m_advance = 0;
    return true;
  }
  UpdateTextMetrics();
  return true;
}

// Moves over up to `most` strings in one go, makes the last one the current run and returns how
// many were passed. This holds only for an unmeasured show, where the runs in between do not move
// the pen.
Int32 ElementBuilderImpl::PassUnmeasuredPieceRuns(Int32 most) {
  if (most <= 0 || !ShowIsUnmeasured()) return 0;
  if (m_type != e_text || !m_ready || !m_from_pieces || !mp_gs || !mp_gs->GetFontDict()) return 0;
  const Int32 count = m_array_count;
  if (m_array_index >= count || count > static_cast<Int32>(m_pieces.pieces.size())) return 0;
  const SDF::TextPieces::Piece* const pieces = m_pieces.pieces.data();
  // NextPieceRun's steps for each string but the state's, which only the
  // last one's leaves as it is: its adjustment, and the offset recorded
  // once by any.
  Int32 passed = 0, at = m_array_index, last = -1;
  double adjust = 0;
  bool offset = false;
  while (passed < most) {
    double sum = 0;
    // The one-shot adjustment belongs to the first string passed; the later ones start from 0, as
    // they would run by run.
    sum += passed == 0 ? m_next_adjust : 0;
    Int32 k = at;
    for (; k < count && !pieces[k].is_string; ++k) sum += pieces[k].number;
    // Numbers that end the array: NextPieceRun goes no further.
    if (k == count) break;
    offset = offset || k > at;
    adjust = sum;
    last = k;
    at = k + 1;
    ++passed;
  }
  if (passed == 0) return 0;
  BeginPieceRunState(adjust);
  if (offset) mp_gs->Record(GState::e_text_pos_offset);
  m_array_index = at;
  m_piece_run = true;
  m_piece = static_cast<UInt32>(last);
  m_text_data.clear();
  m_start_x = m_cur_x;
  m_start_y = m_cur_y;
  m_char_pos.clear();
  m_code_lengths.clear();
  m_advance = 0;
  return passed;
}

// Ending the current run brings up the next one of the same array, if there is one. True means
// that this run carries replacement text as well; on false the current element may already be a
// different one.
bool ElementBuilderImpl::NextReplacementTextRun() {
  if (!IsReplacementTextRun()) return false;
  NullifyCurrentElement();
  return IsReplacementTextRun();
}

// One operator, two elements: TT makes the new-line element now, and the string waits in mp_run
// until NullifyCurrentElement turns it into text. The source must therefore stay held between the
// two. Without a font nothing is left pending and just the line move happens.
bool ElementBuilderImpl::Quote(SDF::Obj* str, bool owned) {
  ++m_show_serial;
  mp_run = nullptr;
  SetTextSource(str, owned);
  mp_run = str;
  m_array_count = m_array_index = 0;
  m_text_data.clear();
  m_pending_string = mp_gs->GetFontDict() != nullptr;
  m_pos_adjust = 0;
  return TT();
}

const UInt8* ElementBuilderImpl::RunObjectData() const { return mp_run ? mp_run->GetBuffer() : nullptr; }

Int32 ElementBuilderImpl::RunObjectSize() const { return mp_run ? mp_run->Size() : 0; }

// ---- XObjects, shadings, inline images, marked content ----

SDF::Obj* ElementBuilderImpl::GetXObject() const {
  // The pointer is not cleared when its element ends, so the type decides whether it still belongs
  // to the current one.
  return m_type == e_image || m_type == e_form || m_type == e_shading ? mp_xobject : nullptr;
}

bool ElementBuilderImpl::Do(SDF::Obj* xobject) {
  mp_xobject = xobject;
  SDF::Obj* subtype = xobject->FindObj(SDF::Name(SDF::NameId::Subtype));
  const char* kind = SDF::Obj::IsName(subtype) ? subtype->GetName() : nullptr;
  if (!kind) {
    // A missing Subtype is guessed from the keys an image must have.
    kind = xobject->FindObj("BitsPerComponent") ? "Image" : "Form";
  }
  if (std::strcmp(kind, "Image") == 0) {
    m_type = e_image;
    m_ready = true;
    return false;
  }
  if (std::strcmp(kind, "Form") != 0) {
    // Nothing is drawn for an unknown subtype or, below, for a PostScript form. The pointer is
    // cleared and true is returned, as no element was made.
    mp_xobject = nullptr;
    return true;
  }
  SDF::Obj* subtype2 = xobject->FindObj("Subtype2");
  if (SDF::Obj::IsName(subtype2) && std::strcmp(subtype2->GetName(), "PS") == 0) {
    mp_xobject = nullptr;
    return true;
  }
  m_type = e_form;
  m_ready = true;
  return false;
}

bool ElementBuilderImpl::Shading(SDF::Obj* shading) {
  // Shares the pointer used for images and forms, which is why GetXObject and GetShading check the
  // type first.
  mp_xobject = shading;
  m_type = e_shading;
  m_ready = true;
  return false;
}

// Takes the colour space and decode objects out of `params`, while the colour space from the
// resources is only referred to. The data vector ends with exactly `size` bytes, however many the
// source delivers.
bool ElementBuilderImpl::SetInlineImage(InlineImageParams& params, Filters::FilterReader& source,
                                        UInt64 size, std::string* read_error) {
  m_image.m_width = params.m_width;
  m_image.m_height = params.m_height;
  m_image.m_bpc = params.m_bpc;
  m_image.m_comps = params.m_comps;
  m_image.m_cs = std::move(params.m_cs);
  m_image.mp_cs_resource = params.mp_cs_resource;
  m_image.m_decode = std::move(params.m_decode);
  m_image.m_image_mask = params.m_image_mask;
  m_image.m_interpolate = params.m_interpolate;
  m_image.m_intent = params.m_intent;
  m_type = e_inline_image;
  if (size > kMaxInlineImageBytes) {
    KYV_THROW("size <= kMaxInlineImageBytes", "Inline image data is too large");
  }
  // Read in steps, so that a size the data does not back costs only what
  // the stream holds.
  m_image_data.clear();
  UInt64 got = 0;
  while (got < size) {
    // Steps of at most 65536 bytes: a size of 100000 is read as 65536 and then 34464. A read that
    // returns less than its step ends the loop.
    const UInt64 step = std::min<UInt64>(size - got, 1u << 16);
    m_image_data.resize(static_cast<size_t>(got + step));
    UInt32 n = 0;
    try {
      n = source.Read(m_image_data.data() + got, static_cast<UInt32>(step));
    } catch (const Common::Exception& e) {
      // A filter that fails midway does not lose the image: the bytes of the earlier steps are
      // kept and the message goes to the caller if it asked for one.
      if (read_error) *read_error = e.GetMessage();
      break;
    }
    got += n;
    if (n < step) break;
  }
  // Two resizes on purpose. The first cuts off whatever a short or failed read left beyond the
  // counted bytes, and the second fills that space up to `size` with zeros.
  m_image_data.resize(static_cast<size_t>(got));
  m_image_data.resize(static_cast<size_t>(size), 0);
  m_ready = true;
  return false;
}

namespace {

SDF::Obj* ImageEntry(SDF::Obj* image, const char* key, const char* abbreviation = nullptr) {
  if (!image) return nullptr;
  SDF::Obj* v = image->FindObj(key);
  if (!v && abbreviation) v = image->FindObj(abbreviation);
  return v;
}

// The fallback stands in for a missing entry, a value that is no number and one outside the Int32
// range, which could not be cast.
Int32 ImageInt(SDF::Obj* image, const char* key, Int32 fallback) {
  SDF::Obj* v = ImageEntry(image, key);
  if (!SDF::Obj::IsNumber(v)) return fallback;
  const double d = v->GetNumber();
  return d >= -2147483648.0 && d <= 2147483647.0 ? static_cast<Int32>(d) : fallback;
}

bool ImageBool(SDF::Obj* image, const char* key) {
  SDF::Obj* v = ImageEntry(image, key);
  return SDF::Obj::IsBool(v) && v->GetBool();
}

}  // namespace

SDF::Obj* ElementBuilderImpl::GetImageColorSpaceObj() const {
  if (m_type == e_image) return ImageEntry(mp_xobject, "ColorSpace");
  // For an inline image, a space found in the resources comes before the one the image carries
  // itself.
  return m_image.mp_cs_resource ? m_image.mp_cs_resource : m_image.m_cs.get();
}

SDF::Obj* ElementBuilderImpl::GetDecodeArray() const {
  if (m_type == e_image) return ImageEntry(mp_xobject, "Decode");
  return m_image.m_decode.get();
}

bool ElementBuilderImpl::IsImageMask() const {
  if (m_type == e_image) return ImageBool(mp_xobject, "ImageMask");
  return m_image.m_image_mask;
}

bool ElementBuilderImpl::IsImageInterpolate() const {
  if (m_type == e_image) return ImageBool(mp_xobject, "Interpolate");
  return m_image.m_interpolate;
}

Int32 ElementBuilderImpl::GetImageWidth() const {
  if (m_type == e_image) return ImageInt(mp_xobject, "Width", 0);
  return m_image.m_width;
}

Int32 ElementBuilderImpl::GetImageHeight() const {
  if (m_type == e_image) return ImageInt(mp_xobject, "Height", 0);
  return m_image.m_height;
}

Int32 ElementBuilderImpl::GetBitsPerComponent() const {
  // Tested first because a mask has one bit per sample whatever its dictionary says.
  // GetImageColorSpace relies on this to accept a mask that has no colour space.
  if (IsImageMask()) return 1;
  if (m_type == e_image) return ImageInt(mp_xobject, "BitsPerComponent", 8);
  return m_image.m_bpc;
}

Int32 ElementBuilderImpl::GetComponentNum() const {
  if (m_type == e_image) {
    if (IsImageMask()) return 1;
    const Int32 n = GetColorSpaceComponentCount(GetImageColorSpaceObj());
    // A missing or unknown colour space counts as one component, so the size computed from it does
    // not become 0.
    return n > 0 ? n : 1;
  }
  return m_image.m_comps;
}

Int32 ElementBuilderImpl::GetImageDataSize() const {
  if (m_type == e_inline_image) return static_cast<Int32>(m_image_data.size());
  if (m_type != e_image) return 0;
  // The size of the decoded samples, worked out from the dictionary and not from the stream. Each
  // row is rounded up to whole bytes: 10 one-bit pixels take (10 + 7) / 8 = 2 bytes, so 5 rows
  // take 10. Negative values count as 0.
  const UInt64 row = (static_cast<UInt64>(std::max(0, GetComponentNum())) *
                          static_cast<UInt64>(std::max(0, GetBitsPerComponent())) *
                          static_cast<UInt64>(std::max(0, GetImageWidth())) +
                      7) /
                     8;
  const UInt64 size = row * static_cast<UInt64>(std::max(0, GetImageHeight()));
  // Sizes past the 32-bit range read as the largest value; callers cap.
  return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<Int32>(size);
}

Int32 ElementBuilderImpl::GetImageRenderingIntent() const {
  if (m_type == e_image) {
    SDF::Obj* intent = ImageEntry(mp_xobject, "Intent");
    if (SDF::Obj::IsName(intent)) return GState::RenderingIntentFromName(intent->GetName());
    return mp_gs->GetRenderingIntent();
  }
  return m_image.m_intent;
}

// Describes the image's space with the resource defaults applied. If the space object cannot be
// built, m_space stays empty, so callers must not count on it even though family and component
// count are filled in.
GState::ColorSide ElementBuilderImpl::GetImageColorSpace() const {
  SDF::Obj* cs = GetImageColorSpaceObj();
  if (SDF::Obj::IsName(cs) || SDF::Obj::IsArray(cs) || SDF::Obj::IsStream(cs)) {
    GState::ColorSide side;
    side.mp_space_obj = cs;
    side.m_family = ClassifyColorSpace(cs);
    side.m_comps = GetColorSpaceComponentCount(cs);
    if (side.m_family != ColorSpace::kUnknownSpace && side.m_comps > 0) {
      try {
        side.m_space = CreateContentColorSpace(cs);
      } catch (const std::exception&) {
        // The family and count still describe the image.
      }
      SubstituteDefault(side);
      return side;
    }
  }
  // Without a usable colour space, one-bit images and masks read as gray, taken from slot 0 and
  // thus from a default gray if the resources set one. For other depths there is no sensible
  // guess, so the call throws.
  if (GetBitsPerComponent() != 1) KYV_THROW("false", "Bad cs");
  return m_defaults[0];
}

SDF::Obj* ElementBuilderImpl::GetParentStructElement() const {
  return GetStructElementOf(GetStructMCID());
}

SDF::Obj* ElementBuilderImpl::GetStructElementOf(Int32 mcid) const {
  // The tree is searched on first use and the result is kept. The flag is separate from the
  // pointer so that content without a parent entry, a null result, is not searched for again.
  if (!m_struct_parent_found) {
    mp_struct_parent = FindStructParentTree(mp_struct_content);
    m_struct_parent_found = true;
  }
  if (!SDF::Obj::IsArray(mp_struct_parent)) return nullptr;
  // The MCID is the index into the parent array, so one that is negative or past the end has no
  // element.
  if (mcid < 0 || mcid >= mp_struct_parent->Size()) return nullptr;
  SDF::Obj* element = mp_struct_parent->GetAt(mcid);
  return SDF::Obj::IsDict(element) || SDF::Obj::IsStream(element) ? element : nullptr;
}

namespace {

// Number trees deeper than this, or that revisit a node, are broken.
constexpr int kMaxNumberTreeDepth = 32;

SDF::Obj* NumberTreeLookup(SDF::Obj* node, double key, int depth,
                           std::vector<SDF::Obj*>& visited) {
  if (!SDF::Obj::IsDict(node) || depth > kMaxNumberTreeDepth) return nullptr;
  // Each node is looked at once: a tree whose kids repeat must not cost
  // exponential time.
  if (std::find(visited.begin(), visited.end(), node) != visited.end()) return nullptr;
  // Bounds the total work as well as the depth, since each visit searches the list of nodes seen
  // so far.
  if (visited.size() > 4096) return nullptr;
  visited.push_back(node);
  SDF::Obj* nums = node->FindObj("Nums");
  if (SDF::Obj::IsArray(nums)) {
    // Keys and values alternate: in [0 a 1 b] the key 1 gives b. A last key without a value is not
    // looked at.
    for (int i = 0; i + 1 < nums->Size(); i += 2) {
      SDF::Obj* k = nums->GetAt(i);
      if (SDF::Obj::IsNumber(k) && k->GetNumber() == key) return nums->GetAt(i + 1);
    }
  }
  SDF::Obj* kids = node->FindObj("Kids");
  if (!SDF::Obj::IsArray(kids)) return nullptr;
  for (int i = 0; i < kids->Size(); ++i) {
    SDF::Obj* kid = kids->GetAt(i);
    if (!SDF::Obj::IsDict(kid)) continue;
    SDF::Obj* limits = kid->FindObj("Limits");
    // A kid whose limits exclude the key is skipped: [10 20] is not entered for key 5. A kid
    // without proper limits is searched, as nothing rules it out.
    if (SDF::Obj::IsArray(limits) && limits->Size() >= 2 &&
        SDF::Obj::IsNumber(limits->GetAt(0)) && SDF::Obj::IsNumber(limits->GetAt(1)) &&
        (key < limits->GetAt(0)->GetNumber() || key > limits->GetAt(1)->GetNumber())) {
      continue;
    }
    if (SDF::Obj* found = NumberTreeLookup(kid, key, depth + 1, visited)) return found;
  }
  return nullptr;
}

}  // namespace

// Goes from the document's catalog to the structure tree's ParentTree and looks up the content's
// key there. A page or form with marked content usually gives an array indexed by MCID; an object
// tagged as a whole gives its element directly, which GetStructElementOf does not accept.
SDF::Obj* FindStructParentTree(SDF::Obj* content) {
  try {
    if (!SDF::Obj::IsDict(content) && !SDF::Obj::IsStream(content)) return nullptr;
    SDF::SDFDoc* doc = content->GetDoc();
    SDF::Obj* trailer = doc ? doc->GetTrailer() : nullptr;
    SDF::Obj* root = trailer ? trailer->FindObj("Root") : nullptr;
    SDF::Obj* tree = SDF::Obj::IsDict(root) ? root->FindObj("StructTreeRoot") : nullptr;
    SDF::Obj* parents = SDF::Obj::IsDict(tree) ? tree->FindObj("ParentTree") : nullptr;
    if (!parents) return nullptr;
    SDF::Obj* key = content->FindObj("StructParents");
    // StructParents is tried first because it is the key for content that holds marked-content
    // sequences; StructParent is for an object that is a single item of the tree.
    if (!SDF::Obj::IsNumber(key)) key = content->FindObj("StructParent");
    if (!SDF::Obj::IsNumber(key)) return nullptr;
    std::vector<SDF::Obj*> visited;
    SDF::Obj* value = NumberTreeLookup(parents, key->GetNumber(), 0, visited);
    return SDF::Obj::IsArray(value) || SDF::Obj::IsDict(value) || SDF::Obj::IsStream(value)
               ? value
               : nullptr;
  } catch (const std::exception&) {
    // A broken structure tree leaves the content without parents.
    return nullptr;
  }
}

// Compares the element's own type first and then follows the RoleMap name by name. If Heading maps
// to H1, the element answers yes to both. The bound on steps also ends a map that runs in a
// circle, such as A to B and back to A.
bool IsStructElementOfType(SDF::Obj* element, const char* type) {
  // Real role maps take a custom type to a standard one in one step or two.
  constexpr int kMaxRoleSteps = 16;
  try {
    if (!type || (!SDF::Obj::IsDict(element) && !SDF::Obj::IsStream(element))) return false;
    SDF::Obj* own = element->FindObj("S");
    if (!SDF::Obj::IsName(own)) return false;
    const char* name = own->GetName();
    if (!std::strcmp(name, type)) return true;
    SDF::SDFDoc* doc = element->GetDoc();
    SDF::Obj* trailer = doc ? doc->GetTrailer() : nullptr;
    SDF::Obj* root = trailer ? trailer->FindObj("Root") : nullptr;
    SDF::Obj* tree = SDF::Obj::IsDict(root) ? root->FindObj("StructTreeRoot") : nullptr;
    SDF::Obj* map = SDF::Obj::IsDict(tree) ? tree->FindObj("RoleMap") : nullptr;
    if (!SDF::Obj::IsDict(map)) return false;
    for (int step = 0; step < kMaxRoleSteps; ++step) {
      SDF::Obj* next = map->FindObj(name);
      if (!SDF::Obj::IsName(next)) return false;
      name = next->GetName();
      if (!std::strcmp(name, type)) return true;
    }
    return false;
  } catch (const std::exception&) {
    // A broken structure tree gives its elements no type.
    return false;
  }
}

// Takes ownership of the tag and the inline properties but only refers to resource properties,
// which win when both are given. The comparisons with the held pointers keep an object that is set
// again from being deleted by its own reset.
void ElementBuilderImpl::MarkedSequence::Set(SDF::Obj* new_tag, SDF::Obj* inline_props,
                                              SDF::Obj* resource_props) {
  if (tag.get() != new_tag) tag.reset(new_tag);
  if (resource_props) {
    own_props.reset();
    if (inline_props != resource_props) delete inline_props;
    props = resource_props;
  } else {
    if (own_props.get() != inline_props) own_props.reset(inline_props);
    props = inline_props;
  }
}

void ElementBuilderImpl::MarkedSequence::Clear() noexcept {
  tag.reset();
  own_props.reset();
  props = nullptr;
}

bool ElementBuilderImpl::BeginMarkedContent(SDF::Obj* tag, SDF::Obj* inline_props,
                                            SDF::Obj* resource_props) {
  // Once one sequence is past the bound, further ones are counted there too, so that EMC can close
  // them in reverse order. After two begins past the bound, the first two EMC calls only lower
  // m_marked_past and the third clears a stored entry.
  if (m_marked_past == 0 && m_marked_depth < kMaxMarkedDepth) {
    if (m_marked.size() <= m_marked_depth) m_marked.emplace_back();
    m_marked[m_marked_depth++].Set(tag, inline_props, resource_props);
    m_mark_is_element = false;
  } else {
    // Past the bound the begin still carries its own tag and properties,
    // for a writer to write them again.
    ++m_marked_past;
    m_mark.Set(tag, inline_props, resource_props);
    m_mark_is_element = true;
  }
  m_type = e_marked_content_begin;
  m_ready = true;
  return false;
}

// Keeps the nesting right for a sequence whose tag and properties are not known: its EMC will find
// an entry to close. The entry has no properties, so it gives no MCID, and no element is made.
void ElementBuilderImpl::OpenUnreadSequence() {
  if (m_marked_past == 0 && m_marked_depth < kMaxMarkedDepth) {
    if (m_marked.size() <= m_marked_depth) m_marked.emplace_back();
    m_marked[m_marked_depth++].Clear();
  } else {
    ++m_marked_past;
  }
}

bool ElementBuilderImpl::MarkedContentPoint(SDF::Obj* tag, SDF::Obj* inline_props,
                                            SDF::Obj* resource_props) {
  // A point encloses nothing, so it goes into m_mark and leaves the stack of open sequences as it
  // is.
  m_mark.Set(tag, inline_props, resource_props);
  m_mark_is_element = false;
  m_type = e_marked_content_point;
  m_ready = true;
  return false;
}

bool ElementBuilderImpl::EMC() {
  // Sequences past the bound were opened last, so they close first. An EMC with nothing open
  // changes no count but still becomes an element.
  if (m_marked_past > 0) {
    --m_marked_past;
  } else if (m_marked_depth > 0) {
    m_marked[--m_marked_depth].Clear();
  }
  m_type = e_marked_content_end;
  m_ready = true;
  return false;
}

Int32 ElementBuilderImpl::GetStructMCID() const {
  if (m_type == e_marked_content_begin || m_type == e_marked_content_point ||
      m_type == e_marked_content_end) {
    return Element::GetStructMCID();
  }
  // Searches from the innermost sequence outwards and takes the first one with an MCID: text in a
  // Span without one, inside a P with MCID 3, belongs to 3. The marked-content elements above
  // answer from their own properties instead.
  for (size_t i = m_marked_depth; i-- > 0;) {
    const Int32 mcid = McidOf(m_marked[i].props);
    if (mcid >= 0) return mcid;
  }
  return -1;
}

}  // namespace PDF
}  // namespace kyv
