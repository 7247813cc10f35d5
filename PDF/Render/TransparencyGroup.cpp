// Transparency groups: a form XObject with a /Group of subtype Transparency
// is drawn by a nested renderer into a buffer of its own over the group's
// box and composited back as one object, with the constant alpha, blend
// mode and soft mask of the graphics state that painted it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/Exception.h"
#include "PDF/Element.h"
#include "PDF/ElementBBox.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/GState.h"
#include "PDF/Render/Offscreen.h"
#include "PDF/Render/PageRenderer.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Render {

namespace {

Common::Matrix2D FormMatrix(SDF::Obj* obj) {
  if (!SDF::Obj::IsArray(obj) || obj->Size() != 6) return Common::Matrix2D();
  double v[6];
  for (int i = 0; i < 6; ++i) {
    SDF::Obj* n = obj->GetAt(i);
    if (!SDF::Obj::IsNumber(n)) return Common::Matrix2D();
    v[i] = n->GetNumber();
  }
  return Common::Matrix2D(v[0], v[1], v[2], v[3], v[4], v[5]);
}

bool FlagOf(SDF::Obj* dict, const char* key) {
  SDF::Obj* v = dict->FindObj(key);
  return SDF::Obj::IsBool(v) && v->GetBool();
}

bool IsNormalMode(SDF::Obj* bm) {
  if (!bm) return true;
  if (SDF::Obj::IsName(bm))
    return std::strcmp(bm->GetName(), "Normal") == 0 || std::strcmp(bm->GetName(), "Compatible") == 0;
  if (SDF::Obj::IsArray(bm) && bm->Size() > 0) return IsNormalMode(bm->GetAt(0));
  return false;
}

// Whether content under `resources` may paint in a blend mode other than
// Normal, through its graphics states or those of the forms, patterns and
// Type 3 fonts it uses. Unknown or too deep counts as yes.
bool MayBlend(SDF::Obj* resources, int depth, std::vector<SDF::Obj*>& seen) {
  if (!SDF::Obj::IsDict(resources) || depth <= 0) return true;
  if (std::find(seen.begin(), seen.end(), resources) != seen.end()) return false;
  seen.push_back(resources);
  if (seen.size() > 256) return true;
  SDF::Obj* states = resources->FindObj("ExtGState");
  if (SDF::Obj::IsDict(states)) {
    for (auto it = states->DictBegin(); it != states->DictEnd(); ++it) {
      SDF::Obj* gs = states->FindObj(it->first->GetName());
      if (SDF::Obj::IsDict(gs) && !IsNormalMode(gs->FindObj("BM"))) return true;
    }
  }
  for (const char* category : {"XObject", "Pattern", "Font"}) {
    SDF::Obj* dict = resources->FindObj(category);
    if (!SDF::Obj::IsDict(dict)) continue;
    for (auto it = dict->DictBegin(); it != dict->DictEnd(); ++it) {
      SDF::Obj* item = dict->FindObj(it->first->GetName());
      if (!SDF::Obj::IsDict(item) && !SDF::Obj::IsStream(item)) continue;
      if (std::strcmp(category, "XObject") == 0) {
        SDF::Obj* subtype = item->FindObj("Subtype");
        if (!SDF::Obj::IsName(subtype) || std::strcmp(subtype->GetName(), "Form") != 0) continue;
      } else if (std::strcmp(category, "Font") == 0) {
        SDF::Obj* subtype = item->FindObj("Subtype");
        if (!SDF::Obj::IsName(subtype) || std::strcmp(subtype->GetName(), "Type3") != 0) continue;
      } else {
        SDF::Obj* gs = item->FindObj("ExtGState");
        if (SDF::Obj::IsDict(gs) && !IsNormalMode(gs->FindObj("BM"))) return true;
        if (!item->FindObj("Resources")) continue;  // a shading pattern
      }
      if (MayBlend(item->FindObj("Resources"), depth - 1, seen)) return true;
    }
  }
  return false;
}

}  // namespace

void Surface::CompositeGroup(const UChar* group, UInt32 width, UInt32 height, Int64 stride,
                             Int64 x0, Int64 y0, const PaintState& paint, bool over_backdrop) {
  if (!group) return;
  const bool cmyk = m_kind == SurfaceKind::kCMYK;
  // Only the part inside this surface and its clip rectangle.
  const Int64 cx1 = std::max<Int64>(x0, static_cast<Int64>(std::ceil(m_clip[0] - 0.5)));
  const Int64 cy1 = std::max<Int64>(y0, static_cast<Int64>(std::ceil(m_clip[1] - 0.5)));
  const Int64 cx2 = std::min<Int64>(x0 + width, static_cast<Int64>(std::ceil(m_clip[2] - 0.5)));
  const Int64 cy2 = std::min<Int64>(y0 + height, static_cast<Int64>(std::ceil(m_clip[3] - 0.5)));
  for (Int64 y = std::max<Int64>(cy1, 0); y < std::min<Int64>(cy2, m_height); ++y) {
    const UChar* src = group + (y - y0) * stride;
    UChar* row = m_buffer + y * m_stride;
    for (Int64 x = std::max<Int64>(cx1, 0); x < std::min<Int64>(cx2, m_width); ++x) {
      const UChar* g = src + (x - x0) * 4;
      UChar* d = row + x * 4;
      unsigned k = paint.alpha;
      if (paint.mask && k) k = Mul255(k, paint.mask->Value(x, y));
      if (k == 0) continue;
      if (cmyk) {
        // Opaque ink over opaque ink: where the group painted, its pixel is
        // blended in by k.
        if (std::memcmp(d, g, 4) == 0) continue;
        CompositeCMYK(d, g, k, paint.blend);
        continue;
      }
      if (!over_backdrop) {
        CompositeBGRA(d, g, Mul255(g[3], k), paint.blend);
        continue;
      }
      // The group holds the backdrop with the group's paint on it; the
      // result moves from the backdrop towards it by k, premultiplied.
      if (d[3] == 255 && g[3] == 255) {
        for (int i = 0; i < 3; ++i) d[i] = static_cast<UChar>(d[i] + ((g[i] - d[i]) * static_cast<int>(k) + 127) / 255);
        continue;
      }
      const int ba = d[3], ga = g[3];
      const int out_a = ba + ((ga - ba) * static_cast<int>(k) + 127) / 255;
      if (out_a <= 0) {
        std::memset(d, 0, 4);
        continue;
      }
      for (int i = 0; i < 3; ++i) {
        const int bp = d[i] * ba, gp = g[i] * ga;
        const int op = bp + (gp - bp) * static_cast<int>(k) / 255;
        d[i] = static_cast<UChar>(std::clamp((op + out_a / 2) / out_a, 0, 255));
      }
      d[3] = static_cast<UChar>(out_a);
    }
  }
}

std::unique_ptr<PageRenderer> PageRenderer::Nested(Surface& surface, Int64 x0, Int64 y0) {
  auto nested = std::make_unique<PageRenderer>(
      surface, Common::Matrix2D(1, 0, 0, 1, -static_cast<double>(x0), -static_cast<double>(y0)) * m_device_mtx,
      m_report, m_report_data);
  nested->m_smooth = m_smooth;
  nested->m_offscreen_bytes = m_offscreen_bytes;
  surface.SetAntiAliasing(m_surface.GetAntiAliasing());
  surface.SetGamma(m_surface.GetGamma());
  surface.SetPaint(&nested->m_paint);
  return nested;
}

void PageRenderer::TakeSkipped(const PageRenderer& nested) {
  size_t start = 0;
  const std::string& s = nested.m_skipped;
  while (start < s.size()) {
    size_t end = s.find(", ", start);
    if (end == std::string::npos) end = s.size();
    const std::string what = s.substr(start, end - start);
    if (m_skipped.find(what) == std::string::npos) {
      if (!m_skipped.empty()) m_skipped += ", ";
      m_skipped += what;
    }
    start = end + 2;
  }
}

bool PageRenderer::DrawGroup(ElementReaderImpl& reader, const Element& element) {
  SDF::Obj* form = element.GetXObject();
  SDF::Obj* group = SDF::Obj::IsStream(form) ? form->FindObj("Group") : nullptr;
  SDF::Obj* subtype = SDF::Obj::IsDict(group) ? group->FindObj("S") : nullptr;
  if (!SDF::Obj::IsName(subtype) || std::strcmp(subtype->GetName(), "Transparency") != 0) return false;
  const bool isolated = FlagOf(group, "I");
  const bool knockout = FlagOf(group, "K");
  const GState* gs = element.GetGState();
  PaintState composite = m_paint;
  composite.alpha = gs ? AlphaByte(gs->GetFillOpacity()) : 255;
  const bool normal = composite.blend == 0 || composite.blend == kBlendNormal;

  auto draw_direct = [&]() {
    reader.GroupFormBegin();
    try {
      DrawLevel(reader);
    } catch (...) {
      reader.End();
      throw;
    }
    reader.End();
  };
  // A non-knockout group painted plainly looks the same as its content
  // painted straight onto the page; an isolated one only while nothing in
  // it blends with what lies under it.
  bool plain = !knockout && composite.alpha == 255 && normal && !composite.mask;
  if (plain && isolated) {
    std::vector<SDF::Obj*> seen;
    plain = !MayBlend(form->FindObj("Resources"), 8, seen);
  }
  if (plain) {
    draw_direct();
    return true;
  }

  Rect bbox;
  SDF::Obj* bbox_obj = form->FindObj("BBox");
  Rect area(0, 0, m_surface.Width(), m_surface.Height());
  if (SDF::Obj::IsArray(bbox_obj) && bbox_obj->Size() == 4) {
    double v[4];
    for (int i = 0; i < 4; ++i) v[i] = bbox_obj->GetAt(i)->GetNumber();
    bbox = Rect(v[0], v[1], v[2], v[3]);
    bbox.Normalize();
    area = TransformRect(m_device_mtx * element.GetCTM() * FormMatrix(form->FindObj("Matrix")), bbox);
  }
  Int64 box[4];
  // A group that covers no pixel draws nothing.
  if (!DeviceBounds(area, m_surface, box)) return true;
  const UInt32 w = static_cast<UInt32>(box[2] - box[0]), h = static_cast<UInt32>(box[3] - box[1]);
  const UInt64 bytes = UInt64(w) * h * 4 * (knockout ? 3 : 1);
  if (!ReserveOffscreen(*m_offscreen_bytes, bytes)) {
    Skipped("transparency groups too large to hold");
    draw_direct();
    return true;
  }
  OffscreenHold hold{*m_offscreen_bytes, bytes};
  // A non-isolated group starts from what lies under it; in another blend
  // mode than Normal it is drawn as an isolated one.
  // A CMYK page has no alpha to draw an isolated group over: the group is
  // drawn over the page, which gives the same result for content painted
  // in Normal mode.
  const bool cmyk = m_surface.Kind() == SurfaceKind::kCMYK;
  const bool over_backdrop = (!isolated && normal) || cmyk;
  const Int64 stride = Int64(w) * 4;
  std::vector<UChar> pixels(size_t(stride) * h, 0);
  if (over_backdrop) {
    for (UInt32 y = 0; y < h; ++y)
      std::memcpy(&pixels[size_t(y) * stride], m_surface.GetBuffer() + (box[1] + y) * m_surface.GetStride() + box[0] * 4,
                  size_t(stride));
  }
  Surface surface(pixels.data(), w, h, stride, m_surface.Kind());
  std::unique_ptr<PageRenderer> nested = Nested(surface, box[0], box[1]);
  if (knockout) {
    nested->m_knockout = true;
    nested->m_knockout_initial = pixels;
  }
  reader.GroupFormBegin();
  try {
    nested->DrawLevel(reader);
  } catch (...) {
    reader.End();
    throw;
  }
  reader.End();
  TakeSkipped(*nested);
  nested.reset();
  m_surface.CompositeGroup(pixels.data(), w, h, stride, box[0], box[1], composite, over_backdrop);
  return true;
}

void PageRenderer::KnockoutBegin(const Element& element) {
  // An element whose box is unknown, or off the group, paints as in a plain
  // group: knocking out the whole group for each would cost without bound.
  Rect r;
  try {
    if (!GetElementBBox(element, r)) return;
  } catch (const Common::Exception&) {
    return;
  }
  Rect area = TransformRect(m_device_mtx, r);
  // Room for anti-aliased edges.
  area = Rect(area.x1 - 2, area.y1 - 2, area.x2 + 2, area.y2 + 2);
  Int64 box[4];
  if (!DeviceBounds(area, m_surface, box)) return;
  const Int64 stride = m_surface.GetStride();
  const size_t row_bytes = size_t(box[2] - box[0]) * 4;
  m_knockout_saved.resize(row_bytes * size_t(box[3] - box[1]));
  UChar* buffer = m_surface.GetBuffer();
  for (Int64 y = box[1]; y < box[3]; ++y) {
    UChar* p = buffer + y * stride + box[0] * 4;
    std::memcpy(&m_knockout_saved[size_t(y - box[1]) * row_bytes], p, row_bytes);
    std::memcpy(p, &m_knockout_initial[size_t(y) * m_surface.Width() * 4 + box[0] * 4], row_bytes);
  }
  std::copy(box, box + 4, m_knockout_box);
}

void PageRenderer::KnockoutEnd() {
  const Int64* box = m_knockout_box;
  const Int64 stride = m_surface.GetStride();
  const size_t row_bytes = size_t(box[2] - box[0]) * 4;
  UChar* buffer = m_surface.GetBuffer();
  // Where the element painted, it replaced what earlier elements left over
  // the initial backdrop; elsewhere they stay.
  for (Int64 y = box[1]; y < box[3]; ++y) {
    UChar* p = buffer + y * stride + box[0] * 4;
    const UChar* initial = &m_knockout_initial[size_t(y) * m_surface.Width() * 4 + box[0] * 4];
    const UChar* saved = &m_knockout_saved[size_t(y - box[1]) * row_bytes];
    for (size_t i = 0; i < row_bytes; i += 4)
      if (std::memcmp(p + i, initial + i, 4) == 0) std::memcpy(p + i, saved + i, 4);
  }
  m_knockout_box[0] = m_knockout_box[1] = m_knockout_box[2] = m_knockout_box[3] = 0;
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
