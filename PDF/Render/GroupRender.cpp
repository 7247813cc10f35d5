// Transparency groups: a form XObject with a /Group of subtype Transparency
// is drawn by a nested renderer into a buffer of its own over the group's
// box and composited back as one object, with the constant alpha, blend
// mode and soft mask of the graphics state that painted it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "CMS/CMSBase.h"
#include "Common/Exception.h"
#include "PDF/ColorSpace.h"
#include "PDF/DispCache/DispCache.h"
#include "PDF/Element.h"
#include "PDF/ElementBBox.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/IElementReader.h"
#include "PDF/GState.h"
#include "PDF/ObjGeometry.h"
#include "PDF/Page.h"
#include "PDF/Render/ClipStack.h"
#include "PDF/Render/Offscreen.h"
#include "PDF/Render/PageRenderer.h"
#include "PDF/Render/ShadingRenderer.h"
#include "PDF/Render/SpotPlanes.h"
#include "PDF/Render/TilingPattern.h"
#include "PDF/Shading.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Render {

namespace {

// Spare group buffers a page keeps, and the most memory one may hold: they
// are outside the offscreen accounting.
constexpr size_t kMaxSpares = 2, kMaxSpareBytes = size_t(32) << 20;

// The largest spare the calling thread has kept, for tests.
thread_local size_t t_largest_spare = 0;
// Isolated groups on ink drawn, and composited again from a kept result.
thread_local UInt64 t_ink_groups_drawn = 0, t_ink_groups_kept = 0;
thread_local size_t t_kept_group_bytes = 0;
// Shadings painted again from kept spans.
thread_local UInt64 t_shadings_kept = 0;
// Bytes of shading spans copied to keep them.
thread_local UInt64 t_span_bytes_copied = 0;

// What content drawn twice keeps of its first drawing, for the page.
constexpr size_t kMaxKeptBytes = size_t(64) << 20;
size_t KeptLimit() { return t_kept_group_bytes ? t_kept_group_bytes : kMaxKeptBytes; }

void NoteSpare(size_t bytes) { t_largest_spare = std::max(t_largest_spare, bytes); }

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

// Whether a graphics state mixes a paint with what lies under it: a soft
// mask or a constant alpha below 1.
bool Mixes(SDF::Obj* gs) {
  SDF::Obj* mask = gs->FindObj("SMask");
  if (SDF::Obj::IsDict(mask)) return true;
  for (const char* key : {"ca", "CA"}) {
    SDF::Obj* a = gs->FindObj(key);
    if (SDF::Obj::IsNumber(a) && !(a->GetNumber() >= 1)) return true;
  }
  return false;
}

// Visits the graphics states of `resources` and of the forms, patterns and
// Type 3 fonts it uses, until `visit(gs, in_pattern)` answers true. True
// when a visit did, or when the walk cannot see everything: too deep, too
// many dictionaries, resources that are not a dictionary (or missing ones,
// when `missing_is_unknown`). A dictionary already walked adds nothing.
template <typename Visit>
bool AnyNestedState(SDF::Obj* resources, int depth, std::vector<SDF::Obj*>& seen, bool missing_is_unknown,
                    const Visit& visit) {
  if (!resources && !missing_is_unknown) return false;
  if (!SDF::Obj::IsDict(resources) || depth <= 0) return true;
  if (std::find(seen.begin(), seen.end(), resources) != seen.end()) return false;
  seen.push_back(resources);
  if (seen.size() > 256) return true;
  SDF::Obj* states = resources->FindObj("ExtGState");
  if (SDF::Obj::IsDict(states)) {
    for (auto it = states->DictBegin(); it != states->DictEnd(); ++it) {
      SDF::Obj* gs = states->FindObj(it->first->GetName());
      if (SDF::Obj::IsDict(gs) && visit(gs, false)) return true;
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
        if (SDF::Obj::IsDict(gs) && visit(gs, true)) return true;
        if (!item->FindObj("Resources")) continue;  // a shading pattern
      }
      if (AnyNestedState(item->FindObj("Resources"), depth - 1, seen, missing_is_unknown, visit)) return true;
    }
  }
  return false;
}

// Whether content under `resources` may paint in a blend mode other than
// Normal (with `mixes`, also through a soft mask or a constant alpha),
// through its graphics states or those of the forms, patterns and Type 3
// fonts it uses. Unknown or too deep counts as yes.
bool MayBlend(SDF::Obj* resources, int depth, std::vector<SDF::Obj*>& seen, bool mixes = false) {
  return AnyNestedState(resources, depth, seen, true, [mixes](SDF::Obj* gs, bool in_pattern) {
    return !IsNormalMode(gs->FindObj("BM")) || (mixes && !in_pattern && Mixes(gs));
  });
}

}  // namespace

std::unique_ptr<PageRenderer> PageRenderer::Nested(Surface& surface, Int64 x0, Int64 y0) {
  auto nested = std::make_unique<PageRenderer>(
      surface, Common::Matrix2D(1, 0, 0, 1, -static_cast<double>(x0), -static_cast<double>(y0)) * m_device_mtx,
      m_report, m_report_data);
  nested->m_smooth = m_smooth;
  nested->m_offscreen_bytes = m_offscreen_bytes;
  nested->m_ink_spares = m_ink_spares;
  nested->m_backdrop_spares = m_backdrop_spares;
  nested->m_kept_group_bytes = m_kept_group_bytes;
  if (!m_held_shadings) m_held_shadings = std::make_shared<HeldShadings>();
  nested->m_held_shadings = m_held_shadings;
  nested->m_mask_shelf = m_mask_shelf;
  nested->m_clips.SetMaskShelf(m_clips.MaskShelf());
  // Type 3 text inside the group opens its glyphs in the same reader, under
  // the same nesting bound.
  nested->mp_reader = mp_reader;
  nested->m_type3_depth = m_type3_depth;
  nested->m_overprint = m_overprint;
  nested->m_cancel = m_cancel;
  nested->m_disp_cache = m_disp_cache;
  if (m_disp_cache) nested->m_image_cache = m_image_cache;
  surface.SetAntiAliasing(m_surface.GetAntiAliasing());
  surface.SetGamma(m_surface.GetGamma());
  surface.SetThinLines(m_surface.GetThinLines());
  surface.SetPaint(&nested->m_paint);
  return nested;
}

void PageRenderer::TakeSkipped(const std::string& s) {
  size_t start = 0;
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

bool CellsMayBlend(SDF::Obj* pattern) {
  if (!SDF::Obj::IsDict(pattern) && !SDF::Obj::IsStream(pattern)) return false;
  std::vector<SDF::Obj*> seen;
  return MayBlend(pattern->FindObj("Resources"), 8, seen);
}

bool PageRenderer::DrawGroup(IElementReader& reader, const Element& element) {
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
  // A group that blends in CMYK on an RGB page is drawn in ink and
  // converted once, as the group's colour space asks; one that blends in RGB
  // on a CMYK page is drawn in RGB, when its content mixes colours at all.
  ColorSpace ink_space;
  bool rgb_group = false;
  if (SDF::Obj* cs_obj = group->FindObj("CS")) {
    try {
      ColorSpace cs(cs_obj);
      if (m_surface.Kind() == SurfaceKind::kBGRA && cs.GetComponentNum() == 4) ink_space = cs;
      if (m_surface.Kind() == SurfaceKind::kCMYK && cs.GetComponentNum() == 3 && (isolated || normal) &&
          !m_surface.GetSpotPlanes()) {
        std::vector<SDF::Obj*> seen;
        rgb_group = MayBlend(form->FindObj("Resources"), 8, seen, true);
      }
    } catch (const Common::Exception&) {
    }
  }

  auto draw_direct = [&]() { DrawGroupForm(reader, *this); };
  // The group drawn into an offscreen renderer.
  auto content = [&](PageRenderer& nested) { DrawGroupForm(reader, nested); };
  // A non-knockout group painted plainly looks the same as its content
  // painted straight onto the page; an isolated one only while nothing in
  // it blends with what lies under it.
  bool plain = !knockout && composite.alpha == 255 && normal && !composite.mask && ink_space.IsNull() && !rgb_group;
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
    area = TransformRect(m_device_mtx * element.GetCTM() * MatrixFromArray(form->FindObj("Matrix")), bbox);
  }
  Int64 box[4];
  // A group that covers no pixel draws nothing.
  if (!DeviceBounds(area, m_surface, box)) return true;
  const UInt32 w = static_cast<UInt32>(box[2] - box[0]), h = static_cast<UInt32>(box[3] - box[1]);
  const bool two_passes = !ink_space.IsNull() || (m_surface.Kind() == SurfaceKind::kCMYK && !normal);
  // Drawn in RGB: the pixels, the page under them, the ink and the alpha;
  // an isolated group on ink may be drawn twice.
  const bool cmyk_isolated = isolated && m_surface.Kind() == SurfaceKind::kCMYK;
  const UInt64 passes = rgb_group ? 4 : cmyk_isolated ? 3 : two_passes ? 2 : 1;
  const UInt64 bytes = UInt64(w) * h * 4 * (knockout ? 3 : 1) * passes;
  if (!ReserveOffscreen(*m_offscreen_bytes, bytes)) {
    Skipped("transparency groups too large to hold");
    draw_direct();
    return true;
  }
  OffscreenHold hold{*m_offscreen_bytes, bytes};
  // A non-isolated group starts from what lies under it; in another blend
  // mode than Normal it is drawn as an isolated one.
  if (!ink_space.IsNull()) {
    // A non-isolated group blends with the page under it, taken into ink,
    // as long as that page is opaque.
    bool over_page = !isolated && normal;
    for (Int64 y = box[1]; over_page && y < box[3]; ++y) {
      const UChar* row = m_surface.GetBuffer() + y * m_surface.GetStride();
      for (Int64 x = box[0]; x < box[2]; ++x)
        if (row[x * 4 + 3] != 255) {
          over_page = false;
          break;
        }
    }
    std::vector<UChar> pixels;
    DrawInkGroup(content, ink_space, knockout, over_page, box, pixels);
    m_surface.CompositeGroup(pixels.data(), w, h, Int64(w) * 4, box[0], box[1], composite, over_page);
    return true;
  }
  if (rgb_group) {
    DrawRgbGroup(content, isolated, knockout, composite, box);
    return true;
  }
  const bool cmyk = m_surface.Kind() == SurfaceKind::kCMYK;
  // An isolated group on ink keeps an alpha of its own, so that what it
  // paints blends with what it painted before and with nothing else. Groups
  // inside such a group keep theirs too, whatever their /I says: the
  // enclosing group's alpha must see what they paint.
  if (cmyk && !knockout && !m_surface.GetSpotPlanes() && (isolated || m_paint.ink_alpha)) {
    DrawInkAlphaGroup(reader, element, composite, box);
    return true;
  }
  if (cmyk && !normal) {
    // Blended in another mode than Normal, the group's own colour and alpha
    // are needed, not the group mixed with the page.
    std::vector<UChar> ink, alpha;
    DrawInkLayers(content, knockout, box, ink, alpha);
    if (isolated) {
      // Drawn over no ink, what the group left at alpha 0 holds none.
      UnpremultiplyInk(ink.data(), alpha.data(), alpha.size());
    } else {
      // A non-isolated group's content blends with the page under it: it is
      // drawn once more over a copy of the page, and the page's share is
      // taken out again by the group's own alpha, C = Cn + (Cn - C0) (1/a - 1),
      // before the result is composited in the group's mode.
      const Int64 stride = Int64(w) * 4;
      // Made of the page's rows, never zeroed first.
      std::vector<UChar> over;
      over.reserve(size_t(stride) * h);
      for (UInt32 y = 0; y < h; ++y) {
        const UChar* from = m_surface.GetBuffer() + (box[1] + y) * m_surface.GetStride() + box[0] * 4;
        over.insert(over.end(), from, from + stride);
      }
      const std::vector<UChar> page = over;
      {
        Surface surface(over.data(), w, h, stride, SurfaceKind::kCMYK);
        std::unique_ptr<PageRenderer> nested = Nested(surface, box[0], box[1]);
        if (knockout) {
          nested->m_knockout = true;
          nested->m_knockout_initial = over;
        }
        content(*nested);
        TakeSkipped(*nested);
      }
      // Where the group left nothing its ink is none, and where it is
      // opaque the page's share is nothing: eight untouched pixels at a
      // time, an opaque one as drawn.
      for (size_t i = 0, n = alpha.size(); i < n;) {
        if (i + 8 <= n) {
          UInt64 eight;
          std::memcpy(&eight, &alpha[i], 8);
          if (eight == 0) {
            std::memset(&ink[i * 4], 0, 32);
            i += 8;
            continue;
          }
        }
        for (const size_t end = std::min(n, i + 8); i < end; ++i) {
          const int a = alpha[i];
          if (a == 0) {
            std::memset(&ink[i * 4], 0, 4);
            continue;
          }
          if (a == 255) {
            std::memcpy(&ink[i * 4], &over[i * 4], 4);
            continue;
          }
          for (int c = 0; c < 4; ++c) {
            const double cn = over[i * 4 + c], c0 = page[i * 4 + c];
            const double v = cn + (cn - c0) * (255.0 / a - 1);
            ink[i * 4 + c] = static_cast<UChar>(std::clamp(std::lround(v), 0L, 255L));
          }
        }
      }
    }
    m_surface.CompositeGroup(ink.data(), w, h, Int64(w) * 4, box[0], box[1], composite, false, alpha.data());
    return true;
  }
  // A CMYK page has no alpha to draw an isolated group over: the group is
  // drawn over the page, which gives the same result for content painted
  // in Normal mode.
  const bool over_backdrop = (!isolated && normal) || cmyk;
  const Int64 stride = Int64(w) * 4;
  // A copy of the page overwrites every byte: its buffer may be one a group
  // before gave back, as it was left.
  if (!m_backdrop_spares) m_backdrop_spares = std::make_shared<std::vector<std::vector<UChar>>>();
  std::vector<UChar> pixels;
  if (over_backdrop && !m_backdrop_spares->empty()) {
    pixels = std::move(m_backdrop_spares->back());
    m_backdrop_spares->pop_back();
    // Too small, it is dropped, not grown: growing would leave it holding
    // up to twice its size.
    if (pixels.capacity() < size_t(stride) * h) std::vector<UChar>().swap(pixels);
    pixels.resize(size_t(stride) * h);
  } else {
    pixels.assign(size_t(stride) * h, 0);
  }
  if (over_backdrop) {
    for (UInt32 y = 0; y < h; ++y)
      std::memcpy(&pixels[size_t(y) * stride], m_surface.GetBuffer() + (box[1] + y) * m_surface.GetStride() + box[0] * 4,
                  size_t(stride));
  }
  Surface surface(pixels.data(), w, h, stride, m_surface.Kind());
  // In separations the group paints its spot inks into planes of its own
  // over the page's, blended in with it.
  std::unique_ptr<SpotPlanes> group_spots;
  if (cmyk && m_surface.GetSpotPlanes() && normal)
    group_spots = m_surface.GetSpotPlanes()->Window(box[0], box[1], w, h);
  surface.SetSpotPlanes(group_spots.get());
  std::unique_ptr<PageRenderer> nested = Nested(surface, box[0], box[1]);
  if (knockout) {
    nested->m_knockout = true;
    nested->m_knockout_initial = pixels;
  }
  DrawGroupForm(reader, *nested);
  TakeSkipped(*nested);
  nested.reset();
  if (!cmyk && !isolated && !normal) {
    // A non-isolated group in another mode than Normal: its content blends
    // with the page under it. Drawn once more over a copy of the page, the
    // page's share is taken out by the group's own alpha (from the draw
    // over nothing), C = Cn + (Cn - C0) (1/a - 1), wherever the page is
    // opaque.
    std::vector<UChar> over(pixels.size());
    for (UInt32 y = 0; y < h; ++y)
      std::memcpy(&over[size_t(y) * stride], m_surface.GetBuffer() + (box[1] + y) * m_surface.GetStride() + box[0] * 4,
                  size_t(stride));
    const std::vector<UChar> page = over;
    Surface again(over.data(), w, h, stride, m_surface.Kind());
    nested = Nested(again, box[0], box[1]);
    if (knockout) {
      nested->m_knockout = true;
      nested->m_knockout_initial = over;
    }
    DrawGroupForm(reader, *nested);
    nested.reset();
    for (size_t i = 0, n = size_t(w) * h; i < n; ++i) {
      UChar* g = &pixels[i * 4];
      const int a = g[3];
      if (a == 0 || page[i * 4 + 3] != 255) continue;
      for (int c = 0; c < 3; ++c) {
        const double cn = over[i * 4 + c], c0 = page[i * 4 + c];
        g[c] = static_cast<UChar>(std::clamp(std::lround(cn + (cn - c0) * (255.0 / a - 1)), 0L, 255L));
      }
    }
  }
  m_surface.CompositeGroup(pixels.data(), w, h, stride, box[0], box[1], composite, over_backdrop, nullptr,
                           group_spots.get());
  if (over_backdrop && m_backdrop_spares->size() < kMaxSpares && pixels.capacity() <= kMaxSpareBytes) {
    NoteSpare(pixels.capacity());
    m_backdrop_spares->push_back(std::move(pixels));
  }
  return true;
}

void PageRenderer::DrawRgbGroup(const std::function<void(PageRenderer&)>& content, bool isolated, bool knockout,
                                const PaintState& composite, const Int64 box[4]) {
  const UInt32 w = static_cast<UInt32>(box[2] - box[0]), h = static_cast<UInt32>(box[3] - box[1]);
  const Int64 stride = Int64(w) * 4;
  // A non-isolated group starts from the page under it, in RGB.
  std::vector<UChar> pixels(size_t(stride) * h, 0);
  std::vector<UChar> initial;
  if (!isolated) {
    for (UInt32 y = 0; y < h; ++y) {
      const UChar* ink = m_surface.GetBuffer() + (box[1] + y) * m_surface.GetStride() + box[0] * 4;
      UChar* out = &pixels[size_t(y) * size_t(stride)];
      for (UInt32 x = 0; x < w; ++x, ink += 4, out += 4) {
        double rgb[3];
        ToRGB(DeviceColor::CMYK(ink[0] / 255.0, ink[1] / 255.0, ink[2] / 255.0, ink[3] / 255.0), rgb);
        out[0] = AlphaByte(rgb[2]);
        out[1] = AlphaByte(rgb[1]);
        out[2] = AlphaByte(rgb[0]);
        out[3] = 255;
      }
    }
    initial = pixels;
  }
  {
    Surface surface(pixels.data(), w, h, stride, SurfaceKind::kBGRA);
    std::unique_ptr<PageRenderer> nested = Nested(surface, box[0], box[1]);
    if (knockout) {
      nested->m_knockout = true;
      nested->m_knockout_initial = pixels;
    }
    content(*nested);
    TakeSkipped(*nested);
  }
  // Back to ink, once, with the group's alpha; what the group left as it
  // found it keeps the page's own ink.
  std::vector<UChar> ink(pixels.size()), alpha(size_t(w) * h);
  UChar last[4] = {0, 0, 0, 0}, last_ink[4] = {0, 0, 0, 0};
  bool have_last = false;
  for (size_t i = 0, n = alpha.size(); i < n; ++i) {
    const UChar* p = &pixels[i * 4];
    if (!initial.empty() && std::memcmp(p, &initial[i * 4], 4) == 0) {
      alpha[i] = 0;
      continue;
    }
    alpha[i] = p[3];
    if (!have_last || std::memcmp(p, last, 3) != 0) {
      double cmyk[4];
      ToCMYK(DeviceColor::RGB(p[2] / 255.0, p[1] / 255.0, p[0] / 255.0), cmyk);
      for (int c = 0; c < 4; ++c) last_ink[c] = AlphaByte(cmyk[c]);
      std::memcpy(last, p, 3);
      have_last = true;
    }
    std::memcpy(&ink[i * 4], last_ink, 4);
  }
  m_surface.CompositeGroup(ink.data(), w, h, stride, box[0], box[1], composite, false, alpha.data());
}

size_t PageRenderer::LargestSpareForTesting() { return t_largest_spare; }
UInt64 PageRenderer::InkGroupsDrawnForTesting() { return t_ink_groups_drawn; }
UInt64 PageRenderer::InkGroupsKeptForTesting() { return t_ink_groups_kept; }
void PageRenderer::SetKeptInkGroupBytesForTesting(size_t bytes) { t_kept_group_bytes = bytes; }
UInt64 PageRenderer::ShadingsKeptForTesting() { return t_shadings_kept; }
UInt64 PageRenderer::SpanBytesCopiedForTesting() { return t_span_bytes_copied; }

size_t PageRenderer::KeptInkGroups::Left() const {
  const size_t limit = KeptLimit();
  return *used < limit ? limit - *used : 0;
}

bool PageRenderer::KeptInkGroups::Take(size_t add) {
  if (add > Left()) return false;
  bytes += add;
  *used += add;
  return true;
}

void PageRenderer::KeptInkGroups::Drop(Spans& spans) {
  *used -= spans.bytes;
  bytes -= spans.bytes;
  spans.bytes = 0;
  spans.kept = false;
  std::vector<Int32>().swap(spans.where);
  std::vector<UChar>().swap(spans.colour);
  std::vector<UChar>().swap(spans.alpha);
}

// A shading's paint that records the spans it gives (the first pass), or
// gives the spans recorded, as long as they are asked in the same order
// (the second); past the first span asked otherwise, the paint made serves,
// made then in the second pass: a shading whose spans all come from the
// first is never made again.
class PageRenderer::KeptSpansPaint : public PaintSource {
public:
  // The first pass: records what `made` gives.
  KeptSpansPaint(std::unique_ptr<PaintSource> made, KeptInkGroups& kept, KeptInkGroups::Spans& spans)
      : m_made(std::move(made)), m_kept(kept), m_spans(spans), m_replay(false) {}
  // The second: replays, making the paint by `make` only when it must.
  KeptSpansPaint(const std::function<std::unique_ptr<PaintSource>()>& make, KeptInkGroups& kept,
                 KeptInkGroups::Spans& spans)
      : m_make(&make), m_kept(kept), m_spans(spans), m_replay(true) {}
  ~KeptSpansPaint() override {
    if (!m_replay) {
      m_spans.kept = m_recording;
    } else if (m_ok && m_span * 3 == m_spans.where.size()) {
      ++t_shadings_kept;
    }
  }

  void Span(Int32 x, Int32 y, Int32 len, UChar* colour, UChar* alpha) override {
    if (m_replay) {
      if (!Matches(x, y, len)) {
        if (PaintSource* made = Made()) return made->Span(x, y, len, colour, alpha);
        // A shading that paints nothing now leaves the span as it is.
        if (len > 0) std::memset(alpha, 0, size_t(len));
        return;
      }
      std::memcpy(colour, m_spans.colour.data() + m_at * 4, size_t(len) * 4);
      std::memcpy(alpha, m_spans.alpha.data() + m_at, size_t(len));
      Advance(len);
      return;
    }
    m_made->Span(x, y, len, colour, alpha);
    Record(x, y, len, colour, alpha);
  }
  bool SpanInPlace(Int32 x, Int32 y, Int32 len, const UChar*& colour, const UChar*& alpha) override {
    if (m_replay) {
      if (!Matches(x, y, len)) {
        PaintSource* made = Made();
        return made && made->SpanInPlace(x, y, len, colour, alpha);
      }
      colour = m_spans.colour.data() + m_at * 4;
      alpha = m_spans.alpha.data() + m_at;
      Advance(len);
      return true;
    }
    if (!m_made->SpanInPlace(x, y, len, colour, alpha)) return false;
    Record(x, y, len, colour, alpha);
    return true;
  }
  // Kept spans serve only pages without spot planes, whose shading paints
  // have none either.
  const SpotPlanes* Spots() const override { return m_made ? m_made->Spots() : nullptr; }
  bool SpotPixel(Int32 x, Int32 y, UInt32& sx, UInt32& sy) const override {
    return m_made && m_made->SpotPixel(x, y, sx, sy);
  }

private:
  PaintSource* Made() {
    if (!m_made && m_make) {
      const auto* make = m_make;
      m_make = nullptr;
      m_made = (*make)();
    }
    return m_made.get();
  }
  bool Matches(Int32 x, Int32 y, Int32 len) {
    const std::vector<Int32>& w = m_spans.where;
    if (m_ok && len >= 0 && m_span * 3 + 2 < w.size() && w[m_span * 3] == x && w[m_span * 3 + 1] == y &&
        w[m_span * 3 + 2] == len)
      return true;
    m_ok = false;
    return false;
  }
  void Advance(Int32 len) {
    ++m_span;
    m_at += size_t(len);
  }
  void Record(Int32 x, Int32 y, Int32 len, const UChar* colour, const UChar* alpha) {
    if (!m_recording || len < 0) return;
    // What the lists hold is counted, room to grow included: they grow by
    // doubling, each when it is full.
    std::vector<Int32>& where = m_spans.where;
    std::vector<UChar>& col = m_spans.colour;
    std::vector<UChar>& alp = m_spans.alpha;
    const size_t n = size_t(len);
    auto grown = [](size_t cap, size_t need) { return need <= cap ? cap : std::max(need, 2 * cap); };
    const size_t where_cap = grown(where.capacity(), where.size() + 3);
    const size_t pixels_cap = grown(alp.capacity(), alp.size() + n);
    const size_t now = where.capacity() * sizeof(Int32) + col.capacity() + alp.capacity();
    const size_t then = where_cap * sizeof(Int32) + pixels_cap * 5;
    if (then > now) {
      const size_t add = then - now;
      const size_t limit = KeptLimit();
      if (*m_kept.used > limit || add > limit - *m_kept.used) {
        m_recording = false;
        m_kept.Drop(m_spans);
        return;
      }
      where.reserve(where_cap);
      col.reserve(pixels_cap * 4);
      alp.reserve(pixels_cap);
      m_spans.bytes += add;
      m_kept.bytes += add;
      *m_kept.used += add;
    }
    where.insert(where.end(), {x, y, len});
    col.insert(col.end(), colour, colour + n * 4);
    alp.insert(alp.end(), alpha, alpha + n);
    t_span_bytes_copied += n * 5;
  }

  std::unique_ptr<PaintSource> m_made;
  const std::function<std::unique_ptr<PaintSource>()>* m_make = nullptr;
  KeptInkGroups& m_kept;
  KeptInkGroups::Spans& m_spans;
  const bool m_replay;
  bool m_recording = true;
  bool m_ok = true;
  size_t m_span = 0, m_at = 0;
};

void PageRenderer::DrawKeptShading(const Shading& shading, const Common::Matrix2D& mtx, std::string& errors) {
  KeptInkGroups& kept = *m_kept_groups;
  SDF::Obj* obj = shading.GetSDFObj();
  KeptInkGroups::Spans* spans = nullptr;
  if (kept.replay) {
    const size_t i = kept.next_shading++;
    if (i < kept.shadings.size() && kept.shadings[i].kept && kept.shadings[i].shading == obj &&
        kept.shadings[i].mtx == mtx)
      spans = &kept.shadings[i];
  } else if (!kept.shadings_full && kept.shadings.size() < KeptInkGroups::kMaxGroups &&
             kept.Take(2 * sizeof(KeptInkGroups::Spans))) {
    kept.shadings.emplace_back();
    kept.shadings.back().shading = obj;
    kept.shadings.back().mtx = mtx;
    // A shading whose area would not fit what is left is not kept: its spans
    // would be copied only to be dropped.
    const kyv::PDF::Rect area = m_surface.GetClip();
    const double pixels = std::max(0.0, area.x2 - area.x1) * std::max(0.0, area.y2 - area.y1);
    if (pixels * 5 <= double(kept.Left())) spans = &kept.shadings.back();
  } else {
    // Later shadings are not kept either, so that the kept ones stay at
    // their places in the order.
    kept.shadings_full = true;
  }
  if (!spans) {
    DrawShading(m_surface, shading, mtx, errors);
    return;
  }
  struct KeepSpans : ShadingPaintFilter {
    KeptInkGroups* kept;
    KeptInkGroups::Spans* spans;
    // Reached only through the base FilterMade, in the first pass.
    std::unique_ptr<PaintSource> Filter(std::unique_ptr<PaintSource> made) override {
      return std::make_unique<KeptSpansPaint>(std::move(made), *kept, *spans);
    }
    std::unique_ptr<PaintSource> FilterMade(const std::function<std::unique_ptr<PaintSource>()>& make) override {
      if (!kept->replay) return ShadingPaintFilter::FilterMade(make);
      return std::make_unique<KeptSpansPaint>(make, *kept, *spans);
    }
  } filter;
  filter.kept = &kept;
  filter.spans = spans;
  const size_t reported = errors.size();
  DrawShading(m_surface, shading, mtx, errors, nullptr, Common::Matrix2D(), FillRule::kNonZero, &filter);
  // A shading that reported is drawn again, so that its reports come as
  // often as before.
  if (!kept.replay && errors.size() != reported) kept.Drop(*spans);
}

void PageRenderer::DrawGroupForm(IElementReader& reader, PageRenderer& target) {
  reader.GroupFormBegin();
  try {
    target.DrawLevel(reader);
  } catch (...) {
    reader.End();
    throw;
  }
  reader.End();
}

void PageRenderer::DrawInkAlphaGroup(IElementReader& reader, const Element& element, const PaintState& composite,
                                     const Int64 box[4]) {
  const UInt32 w = static_cast<UInt32>(box[2] - box[0]), h = static_cast<UInt32>(box[3] - box[1]);
  const Int64 stride = Int64(w) * 4;
  // The second pass of content drawn twice takes what the first one kept of
  // the same group in the same place.
  KeptInkGroups* kept = m_kept_groups.get();
  SDF::Obj* form = element.GetXObject();
  const Common::Matrix2D mtx = m_device_mtx * element.GetCTM();
  auto same_place = [&](const KeptInkGroups::Group& g) {
    return g.form == form && g.mtx == mtx && std::equal(box, box + 4, g.box);
  };
  if (kept && kept->replay) {
    const size_t i = kept->next++;
    if (i < kept->groups.size() && kept->groups[i].kept && same_place(kept->groups[i])) {
      const KeptInkGroups::Group& g = kept->groups[i];
      ++t_ink_groups_kept;
      if (g.width > 0)
        m_surface.CompositeGroup(g.ink.data(), g.width, g.height, Int64(g.width) * 4, box[0] + g.left, box[1] + g.top,
                                 composite, false, g.alpha.data());
      TakeSkipped(g.skipped);
      return;
    }
    kept = nullptr;
  }
  // The first pass keeps the group when its drawing reported nothing.
  bool keep = false;
  if (kept && !kept->groups_full) {
    keep = kept->groups.size() < KeptInkGroups::kMaxGroups && kept->Take(2 * sizeof(KeptInkGroups::Group));
    // Later groups are not kept either, so that the kept ones stay at their
    // places in the order.
    kept->groups_full = !keep;
  }
  if (keep) kept->groups.emplace_back();
  const UInt64 reports = ReportsMade();
  const Int64 errors = reader.GetErrorCount();
  std::string nested_skipped;
  ++t_ink_groups_drawn;
  // A spare pair is all zero: resized, it is a fresh one.
  if (!m_ink_spares) m_ink_spares = std::make_shared<std::vector<InkGroupBuffers>>();
  InkGroupBuffers buffers;
  if (!m_ink_spares->empty()) {
    buffers = std::move(m_ink_spares->back());
    m_ink_spares->pop_back();
  }
  // Too small, a spare is dropped, not grown: growing would leave it
  // holding up to twice its size.
  if (buffers.ink.capacity() < size_t(stride) * h) std::vector<UChar>().swap(buffers.ink);
  if (buffers.alpha.capacity() < size_t(w) * h) std::vector<UChar>().swap(buffers.alpha);
  std::vector<UChar>& ink = buffers.ink;
  ink.resize(size_t(stride) * h);
  InkAlpha plane;
  plane.buffer = ink.data();
  plane.stride = stride;
  plane.width = w;
  plane.height = h;
  plane.alpha = std::move(buffers.alpha);
  plane.alpha.resize(size_t(w) * h);
  TouchedRows touched;
  touched.Reset(w, h);
  {
    Surface surface(ink.data(), w, h, stride, SurfaceKind::kCMYK);
    surface.SetTouchedRows(&touched);
    std::unique_ptr<PageRenderer> nested = Nested(surface, box[0], box[1]);
    nested->m_paint.ink_alpha = &plane;
    DrawGroupForm(reader, *nested);
    TakeSkipped(*nested);
    if (keep) nested_skipped = nested->m_skipped;
  }
  // Where the group's alpha is 0 it leaves the page as it is: only the box
  // of what it painted is composited (a group's box is often the page's).
  UInt32 top = h, bottom = 0, left = w, right = 0;
  for (UInt32 y = 0; y < h; ++y) {
    const UChar* row = &plane.alpha[size_t(y) * w];
    // Eight bytes at a time from either end.
    UInt64 eight;
    UInt32 x = 0;
    while (x + 8 <= w && (std::memcpy(&eight, row + x, 8), eight == 0)) x += 8;
    while (x < w && row[x] == 0) ++x;
    if (x == w) continue;
    UInt32 end = w;
    while (end >= x + 9 && (std::memcpy(&eight, row + end - 8, 8), eight == 0)) end -= 8;
    while (row[end - 1] == 0) --end;
    top = std::min(top, y);
    bottom = y + 1;
    left = std::min(left, x);
    right = std::max(right, end);
  }
  if (keep) {
    const bool whole = !(m_cancel && m_cancel->load(std::memory_order_relaxed)) && ReportsMade() == reports &&
                       reader.GetErrorCount() == errors;
    const size_t sw = bottom > 0 ? right - left : 0, sh = bottom > 0 ? bottom - top : 0;
    const size_t bytes = sw * sh * 5;
    const size_t limit = KeptLimit();
    if (whole && *kept->used <= limit && bytes <= limit - *kept->used) {
      KeptInkGroups::Group* g = &kept->groups.back();
      kept->bytes += bytes;
      *kept->used += bytes;
      g->form = form;
      g->mtx = mtx;
      std::copy(box, box + 4, g->box);
      g->kept = true;
      g->left = left;
      g->top = top;
      g->width = static_cast<UInt32>(sw);
      g->height = static_cast<UInt32>(sh);
      g->ink.resize(bytes / 5 * 4);
      g->alpha.resize(bytes / 5);
      for (size_t y = 0; y < sh; ++y) {
        std::memcpy(&g->ink[y * sw * 4], &ink[(top + y) * size_t(stride) + size_t(left) * 4], sw * 4);
        std::memcpy(&g->alpha[y * sw], &plane.alpha[(top + y) * size_t(w) + left], sw);
      }
      g->skipped = std::move(nested_skipped);
    }
  }
  if (bottom > 0 && top == 0 && left == 0 && bottom == h && right == w) {
    m_surface.CompositeGroup(ink.data(), w, h, stride, box[0], box[1], composite, false, plane.alpha.data());
  } else if (bottom > 0) {
    const UInt32 sw = right - left, sh = bottom - top;
    std::vector<UChar> alpha(size_t(sw) * sh);
    for (UInt32 y = 0; y < sh; ++y)
      std::memcpy(&alpha[size_t(y) * sw], &plane.alpha[size_t(top + y) * w + left], sw);
    m_surface.CompositeGroup(&ink[size_t(top) * size_t(stride) + size_t(left) * 4], sw, sh, stride, box[0] + left,
                             box[1] + top, composite, false, alpha.data());
  }
  // Given back zeroed where the group wrote: its ink where the surface says
  // it painted, its alpha in the box found above.
  if (m_ink_spares->size() >= kMaxSpares || ink.capacity() > kMaxSpareBytes ||
      plane.alpha.capacity() > kMaxSpareBytes)
    return;
  for (UInt32 y = 0; y < h; ++y) {
    UInt32 x0, x1;
    touched.Row(y, x0, x1);
    if (x1 > x0) std::memset(&ink[size_t(y) * size_t(stride) + size_t(x0) * 4], 0, size_t(x1 - x0) * 4);
  }
  for (UInt32 y = top; y < bottom; ++y) std::memset(&plane.alpha[size_t(y) * w + left], 0, right - left);
  buffers.alpha = std::move(plane.alpha);
  NoteSpare(std::max(ink.capacity(), buffers.alpha.capacity()));
  m_ink_spares->push_back(std::move(buffers));
}

void InkAlphaFromLayers(const UChar* light, const UChar* dark, UChar* alpha, size_t pixels) {
  // Byte arithmetic the compiler takes many pixels at a time: the ink that
  // shows through is the least of the four differences, none below 0.
  for (size_t i = 0; i < pixels; ++i) {
    const UChar* l = light + i * 4;
    const UChar* d = dark + i * 4;
    UChar through = 255;
    for (int c = 0; c < 4; ++c) {
      const UChar diff = d[c] > l[c] ? static_cast<UChar>(d[c] - l[c]) : UChar(0);
      through = diff < through ? diff : through;
    }
    alpha[i] = static_cast<UChar>(255 - through);
  }
}

void UnpremultiplyInk(UChar* ink, const UChar* alpha, size_t pixels) {
  size_t i = 0;
  while (i < pixels) {
    // Eight pixels at a time while each is opaque (its ink as it is) or
    // untouched (drawn over no ink, it holds none).
    if (i + 8 <= pixels) {
      UInt64 v;
      std::memcpy(&v, alpha + i, 8);
      if (((v ^ (v >> 1)) & 0x7F7F7F7F7F7F7F7FULL) == 0) {
        i += 8;
        continue;
      }
    }
    for (const size_t end = std::min(pixels, i + 8); i < end; ++i) {
      const unsigned a = alpha[i];
      if (a == 0 || a == 255) continue;
      UChar* p = ink + i * 4;
      for (int c = 0; c < 4; ++c) p[c] = static_cast<UChar>(std::min(255u, (p[c] * 255u + a / 2) / a));
    }
  }
}

void PageRenderer::DrawInkLayers(const std::function<void(PageRenderer&)>& content, bool knockout,
                                 const Int64 box[4], std::vector<UChar>& light, std::vector<UChar>& alpha) {
  // CMYK buffers have no alpha: the content is drawn twice, over no ink and
  // over full ink, and the difference gives each pixel's alpha.
  const UInt32 w = static_cast<UInt32>(box[2] - box[0]), h = static_cast<UInt32>(box[3] - box[1]);
  const size_t size = size_t(w) * h * 4;
  light.assign(size, 0);
  std::vector<UChar> dark(size, 255);
  // Groups inside share the shelf of the outermost one drawn twice.
  const std::shared_ptr<MaskShelf> shelf = m_mask_shelf ? m_mask_shelf : std::make_shared<MaskShelf>();
  // So do their clips' masks.
  const std::shared_ptr<ClipMaskShelf> clips = m_clips.MaskShelf() ? m_clips.MaskShelf() : ClipStack::NewMaskShelf();
  // The isolated groups the first pass draws, composited again by the second.
  const auto kept = std::make_shared<KeptInkGroups>(m_kept_group_bytes);
  const std::shared_ptr<KeptClips> kept_clips = ClipStack::NewKeptClips(m_kept_group_bytes, KeptLimit());
  for (std::vector<UChar>* pixels : {&light, &dark}) {
    Surface surface(pixels->data(), w, h, Int64(w) * 4, SurfaceKind::kCMYK);
    std::unique_ptr<PageRenderer> nested = Nested(surface, box[0], box[1]);
    nested->m_mask_shelf = shelf;
    nested->m_clips.SetMaskShelf(clips);
    kept->replay = pixels == &dark;
    nested->m_kept_groups = kept;
    nested->m_clips.KeepClips(kept_clips, kept->replay);
    if (knockout) {
      nested->m_knockout = true;
      nested->m_knockout_initial = *pixels;
    }
    // The second pass replays what the first one read and decoded.
    std::optional<DrawnAgainScope> again;
    if (pixels == &light) again.emplace();
    content(*nested);
    TakeSkipped(*nested);
  }
  // Over no ink a pixel is alpha × ink; over full ink it is that plus
  // (1 − alpha) × full ink.
  alpha.resize(size_t(w) * h);
  InkAlphaFromLayers(light.data(), dark.data(), alpha.data(), alpha.size());
}

namespace {

// Whether converting pixels one at a time through `space` gives each the
// bytes it gets converted with all the others: the managed transforms and
// the formula are per pixel; tint transforms may sample by run.
bool ConvertsByPixel(const ColorSpace& space) {
  switch (space.GetType()) {
    case ColorSpace::kDeviceCMYK:
      return true;
    case ColorSpace::kICCBased:
      return space.GetAlternateColorSpace().GetType() == ColorSpace::kDeviceCMYK;
    default:
      return false;
  }
}

// Converts the inks of `ink` (CMYK pixels) to RGB into `rgb`, leaving out
// the pixels whose `skip` byte is 0. A group's pixels repeat their
// neighbours' inks (flat fills, and all it left unpainted): each run of one
// ink is converted once, into `runs` (its first pixel's ink), through the
// transform the whole group would take. False when the group went through
// whole instead, one RGB pixel per pixel: a small one, which takes its own
// transform, one in a space that converts by runs, or one whose inks change
// too often for runs to pay (a photo), which would make `runs` a second
// copy of the group.
bool ConvertInkRuns(const ColorSpace& space, const std::vector<UChar>& ink, const UChar* skip,
                    std::vector<UChar>& runs, std::vector<UChar>& rgb) {
  const size_t pixels = ink.size() / 4;
  // The whole group at once takes the transform its runs would.
  auto all_at_once = [&] {
    std::vector<UChar>().swap(runs);
    rgb.resize(pixels * 3);
    space.Convert2RGB(ink.data(), ink.size(), rgb.data());
    return false;
  };
  if (pixels < CMS::kOptimiseRunPixels || !ConvertsByPixel(space)) return all_at_once();
  runs.clear();
  const size_t max_runs = pixels / 2 + 1;
  size_t count = 0;
  UInt32 last = 0;
  for (size_t i = 0; i < pixels; ++i) {
    if (skip && skip[i] == 0) continue;
    if (!skip && !runs.empty()) {
      // Two pixels at a time while they are the run's ink.
      const UInt64 both = UInt64(last) | (UInt64(last) << 32);
      UInt64 two;
      while (i + 2 <= pixels && (std::memcpy(&two, &ink[i * 4], 8), two == both)) i += 2;
      if (i == pixels) break;
    }
    UInt32 v;
    std::memcpy(&v, &ink[i * 4], 4);
    if (runs.empty() || v != last) {
      if (++count > max_runs) return all_at_once();
      runs.insert(runs.end(), &ink[i * 4], &ink[i * 4] + 4);
      last = v;
    }
  }
  // Nothing to convert: one run keeps the lookups in range.
  if (runs.empty()) runs.assign(4, 0);
  rgb.resize(runs.size() / 4 * 3);
  const CMS::BulkRunScope whole(pixels);
  space.Convert2RGB(runs.data(), runs.size(), rgb.data());
  return true;
}

}  // namespace

void PageRenderer::DrawInkGroup(const std::function<void(PageRenderer&)>& content, const ColorSpace& space,
                                bool knockout, bool over_page, const Int64 box[4], std::vector<UChar>& out) {
  const UInt32 w = static_cast<UInt32>(box[2] - box[0]), h = static_cast<UInt32>(box[3] - box[1]);
  const size_t size = size_t(w) * h * 4;
  std::vector<UChar> light, alpha;
  DrawInkLayers(content, knockout, box, light, alpha);
  std::vector<UChar> runs, rgb;
  out.resize(size);
  if (!over_page) {
    UnpremultiplyInk(light.data(), alpha.data(), alpha.size());
    // One conversion of the whole group to RGB, then B, G, R and the alpha.
    if (!ConvertInkRuns(space, light, nullptr, runs, rgb)) {
      // Each pixel its own conversion: B, G, R and the alpha, straight.
      const UChar* c = rgb.data();
      UChar* o = out.data();
      for (size_t i = 0, n = alpha.size(); i < n; ++i, c += 3, o += 4) {
        o[0] = c[2];
        o[1] = c[1];
        o[2] = c[0];
        o[3] = alpha[i];
      }
      return;
    }
    // By runs: each run's B, G, R as one word, the pixel's alpha after it.
    // The pixels are met in the order the runs were taken: a pixel whose
    // ink differs from its run's starts the next.
    const size_t count = runs.size() / 4;
    std::vector<UInt32> colours(count), inks(count);
    for (size_t r = 0; r < count; ++r) {
      const UChar bgr[4] = {rgb[r * 3 + 2], rgb[r * 3 + 1], rgb[r * 3], 0};
      std::memcpy(&colours[r], bgr, 4);
      std::memcpy(&inks[r], &runs[r * 4], 4);
    }
    const UChar* ink = light.data();
    UChar* o = out.data();
    size_t run = 0;
    for (size_t i = 0, n = alpha.size(); i < n; ++i, ink += 4, o += 4) {
      UInt32 v;
      std::memcpy(&v, ink, 4);
      if (v != inks[run] && i > 0) ++run;
      std::memcpy(o, &colours[run], 4);
      o[3] = alpha[i];
    }
    return;
  }
  // Over the page: the page's colour in ink under the group's (alpha × ink
  // is already there, the page shows through the rest), converted once, and
  // the result opaque.
  const UChar* const page_buffer = m_surface.GetBuffer();
  const Int64 page_stride = m_surface.GetStride();
  auto page_pixel = [&](size_t i) { return page_buffer + (box[1] + Int64(i / w)) * page_stride + (box[0] + Int64(i % w)) * 4; };
  for (size_t i = 0, n = alpha.size(); i < n; ++i) {
    const int a = alpha[i];
    UChar* ink = &light[i * 4];
    const UChar* page = page_pixel(i);
    const double under[3] = {page[2] / 255.0, page[1] / 255.0, page[0] / 255.0};
    double inks[4];
    ToCMYK(DeviceColor::RGB(under[0], under[1], under[2]), inks);
    for (int c = 0; c < 4; ++c) ink[c] = static_cast<UChar>(std::min(255u, ink[c] + Mul255(static_cast<unsigned>(255 - a), AlphaByte(inks[c]))));
  }
  const bool by_runs = ConvertInkRuns(space, light, alpha.data(), runs, rgb);
  size_t run = 0;
  bool first = true;
  for (size_t i = 0, n = alpha.size(); i < n; ++i) {
    UChar* o = &out[i * 4];
    if (alpha[i] == 0) {
      // Untouched: the page exactly, not its round trip through ink.
      std::memcpy(o, page_pixel(i), 4);
      continue;
    }
    if (!by_runs) {
      run = i;
    } else {
      // The pixels are met in the order the runs were taken, past the same
      // skipped ones: a pixel whose ink differs from its run's starts the next.
      if (!first && std::memcmp(&runs[run * 4], &light[i * 4], 4) != 0) ++run;
      first = false;
    }
    o[0] = rgb[run * 3 + 2];
    o[1] = rgb[run * 3 + 1];
    o[2] = rgb[run * 3];
    o[3] = 255;
  }
}

bool PageRenderer::DrawInkPage(SDF::Obj* page, OCG::VisibilityContext* oc) {
  if (!SDF::Obj::IsDict(page)) return false;
  SDF::Obj* group = page->FindObj("Group");
  SDF::Obj* subtype = SDF::Obj::IsDict(group) ? group->FindObj("S") : nullptr;
  if (!SDF::Obj::IsName(subtype) || std::strcmp(subtype->GetName(), "Transparency") != 0) return false;
  SDF::Obj* cs_obj = group->FindObj("CS");
  if (!cs_obj) return false;
  // A page of RGB paints on ink: drawn in RGB over the paper and converted
  // once, unless overprint or separations need the ink itself.
  const bool rgb_page = m_surface.Kind() == SurfaceKind::kCMYK && !m_overprint && !m_surface.GetSpotPlanes();
  if (m_surface.Kind() != SurfaceKind::kBGRA && !rgb_page) return false;
  // The flattening record and band mode follow the page's own elements.
  if (m_flattener || !m_bands.empty()) return false;
  ColorSpace ink_space;
  try {
    ColorSpace cs(cs_obj);
    if (cs.GetComponentNum() != (rgb_page ? 3 : 4)) return false;
    ink_space = cs;
  } catch (const Common::Exception&) {
    return false;
  }
  // Opaque paints look the same blended in either family: only content that
  // mixes colours pays for drawing in ink.
  SDF::Obj* resources = nullptr;
  try {
    resources = IMPL_KYV_PageGetResourceDict(page);
  } catch (const Common::Exception&) {
    return false;
  }
  std::vector<SDF::Obj*> seen;
  // On ink pages only blend modes take the page into RGB: content that
  // merely mixes keeps its inks (pure black stays black ink, images keep
  // their managed conversion) at a small cost in how colours mix.
  if (!MayBlend(resources, 8, seen, !rgb_page)) return false;

  const Int64 box[4] = {0, 0, m_surface.Width(), m_surface.Height()};
  const UInt64 w = UInt64(box[2]), h = UInt64(box[3]);
  if (w == 0 || h == 0) return false;
  // Two ink buffers, the converted pixels and the result.
  const UInt64 bytes = w * h * 16;
  if (!ReserveOffscreen(*m_offscreen_bytes, bytes)) {
    Skipped("page groups too large to blend in their colour space");
    return false;
  }
  OffscreenHold hold{*m_offscreen_bytes, bytes};
  // The page's content blends over nothing, as an isolated group; the
  // paper comes under it once the result is converted, as for any page.
  auto content = [&](PageRenderer& nested) {
    std::unique_ptr<IPDFElementReader> reader = MakeReader();
    reader->Begin(page, oc);
    nested.DrawTop(*reader);
    reader->End();
  };
  PaintState plain;
  if (rgb_page) {
    DrawRgbGroup(content, false, false, plain, box);
    return true;
  }
  std::vector<UChar> pixels;
  DrawInkGroup(content, ink_space, false, false, box, pixels);
  m_surface.CompositeGroup(pixels.data(), UInt32(w), UInt32(h), Int64(w) * 4, 0, 0, plain, false);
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
  // With alpha-is-shape the constant alpha is the element's shape: it knocks
  // out what earlier elements left only by that much.
  m_knockout_shape = 255;
  if (const GState* gs = element.GetGState(); gs && gs->GetAISFlag()) {
    const bool stroke_only = element.GetType() == Element::e_path && element.IsStroked() && !element.IsFilled();
    m_knockout_shape = AlphaByte(stroke_only ? gs->GetStrokeOpacity() : gs->GetFillOpacity());
  }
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
  // the initial backdrop (in proportion to its shape); elsewhere they stay.
  const int keep = 255 - m_knockout_shape;
  for (Int64 y = box[1]; y < box[3]; ++y) {
    UChar* p = buffer + y * stride + box[0] * 4;
    const UChar* initial = &m_knockout_initial[size_t(y) * m_surface.Width() * 4 + box[0] * 4];
    const UChar* saved = &m_knockout_saved[size_t(y - box[1]) * row_bytes];
    for (size_t i = 0; i < row_bytes; i += 4) {
      if (std::memcmp(p + i, initial + i, 4) == 0) {
        std::memcpy(p + i, saved + i, 4);
      } else if (keep > 0 && m_surface.Kind() == SurfaceKind::kCMYK) {
        // Painted over the initial backdrop by alpha a, it takes the earlier
        // elements' share back by 1 - a: P + (S - I) (1 - a).
        for (size_t c = i; c < i + 4; ++c) {
          const int v = p[c] + ((saved[c] - initial[c]) * keep) / 255;
          p[c] = static_cast<UChar>(std::clamp(v, 0, 255));
        }
      } else if (keep > 0) {
        // The same on colours premultiplied by their alpha.
        const int pa = p[i + 3], sa = saved[i + 3], ia = initial[i + 3];
        const int a = std::clamp(pa + (sa - ia) * keep / 255, 0, 255);
        for (size_t c = i; c < i + 3; ++c) {
          const int v = p[c] * pa + (saved[c] * sa - initial[c] * ia) * keep / 255;
          p[c] = a ? static_cast<UChar>(std::clamp((v + a / 2) / a, 0, 255)) : 0;
        }
        p[i + 3] = static_cast<UChar>(a);
      }
    }
  }
  m_knockout_shape = 255;
  m_knockout_box[0] = m_knockout_box[1] = m_knockout_box[2] = m_knockout_box[3] = 0;
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
