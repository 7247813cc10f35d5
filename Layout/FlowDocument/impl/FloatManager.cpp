#include "Layout/FlowDocument/impl/FloatManager.h"

#include <algorithm>
#include <cmath>

#include "Common/Saturate.h"
#include "Layout/FlowDocument/impl/ContentStream/FloatFilteringBuffer.h"
#include "Layout/FlowDocument/impl/MutableElement.h"

namespace kyv {
namespace Layout {

namespace {

constexpr auto Sat = Common::ClampToInt32Symmetric;

// The most raster cells on a side: a page of any size gets a bounded raster
// (a coarser one for a page larger than about 1,000 points).
constexpr Int32 kMaxRasterSide = 4096;

Int32 NextPowerOfTwo(Int64 v) {
  Int64 p = 1;
  while (p < v && p < kMaxRasterSide) p <<= 1;
  return static_cast<Int32>(p);
}

// The x ranges a polygon's area covers within [top, bottom], merged and in
// order: the parts of its edges inside the band, and the parts of the
// band's two boundary lines inside the polygon (even-odd). Together they
// are the area's shadow on the x axis, holes of a concave outline kept.
void PolygonCover(const std::vector<PolygonVertex>& poly, Int64 top, Int64 bottom,
                  std::vector<std::pair<Int64, Int64>>& out) {
  out.clear();
  const size_t n = poly.size();
  if (n < 3 || bottom < top) return;
  const auto span = [&out](double a, double b) {
    if (a > b) std::swap(a, b);
    out.emplace_back(static_cast<Int64>(std::floor(a)), static_cast<Int64>(std::ceil(b)));
  };
  for (size_t i = 0; i < n; ++i) {
    const PolygonVertex& a = poly[i];
    const PolygonVertex& b = poly[(i + 1) % n];
    const double ya = a.y, yb = b.y;
    if (std::max(ya, yb) < top || std::min(ya, yb) > bottom) continue;
    if (a.y == b.y) {
      span(a.x, b.x);
      continue;
    }
    // The edge clipped to the band.
    const auto x_at = [&](double y) { return a.x + (y - ya) / (yb - ya) * (static_cast<double>(b.x) - a.x); };
    const double y0 = std::clamp<double>(ya, static_cast<double>(top), static_cast<double>(bottom));
    const double y1 = std::clamp<double>(yb, static_cast<double>(top), static_cast<double>(bottom));
    span(x_at(y0), x_at(y1));
  }
  std::vector<double> xs;
  for (const Int64 line : {top, bottom}) {
    xs.clear();
    const double y = static_cast<double>(line) + 0.5;
    for (size_t i = 0; i < n; ++i) {
      const PolygonVertex& a = poly[i];
      const PolygonVertex& b = poly[(i + 1) % n];
      if ((a.y > y) == (b.y > y)) continue;
      xs.push_back(a.x + (y - a.y) / (static_cast<double>(b.y) - a.y) * (static_cast<double>(b.x) - a.x));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t k = 0; k + 1 < xs.size(); k += 2) span(xs[k], xs[k + 1]);
  }
  std::sort(out.begin(), out.end());
  size_t w = 0;
  for (size_t r = 0; r < out.size(); ++r) {
    if (w > 0 && out[r].first <= out[w - 1].second) out[w - 1].second = std::max(out[w - 1].second, out[r].second);
    else out[w++] = out[r];
  }
  out.resize(w);
}

// A digest of a set of floats that does not depend on their order.
UInt64 FloatSetDigest(const std::vector<FloatShape>& shapes) {
  UInt64 sum = shapes.size();
  for (const FloatShape& s : shapes) {
    UInt64 h = 0x9E3779B97F4A7C15ull;
    for (const Int64 v : {static_cast<Int64>(s.id), static_cast<Int64>(s.box.x), static_cast<Int64>(s.box.y),
                          static_cast<Int64>(s.box.width), static_cast<Int64>(s.box.height), static_cast<Int64>(s.mode),
                          static_cast<Int64>(s.side), static_cast<Int64>(s.outline.size())}) {
      h = (h ^ static_cast<UInt64>(v)) * 0x100000001B3ull;
      h ^= h >> 29;
    }
    sum += h;
  }
  return sum;
}

bool SameFloats(const std::vector<FloatShape>& a, const std::vector<FloatShape>& b) {
  if (a.size() != b.size()) return false;
  for (const FloatShape& c : a) {
    if (!std::any_of(b.begin(), b.end(), [&c](const FloatShape& k) { return k.SameAs(c); })) return false;
  }
  return true;
}

bool UsesOutline(const FloatShape& s) {
  return (s.mode == SpaceFillingThrough || s.mode == SpaceFillingTight) && s.outline.size() >= 3;
}

}  // namespace

FloatManager::FloatManager() = default;
FloatManager::~FloatManager() = default;

void FloatManager::BeginPage(Int32 width, Int32 height) {
  m_page[0] = std::max(0, width);
  m_page[1] = std::max(0, height);
  m_fixed.clear();
  m_known.clear();
  m_current.clear();
  m_history.assign(1, std::vector<FloatShape>());
  m_history_digest.assign(1, FloatSetDigest(m_known));
  m_drawings.clear();
  m_fixed_drawings = 0;
  m_attempt = 1;
  m_flags = 0;
  m_changes = 0;
  m_content_boxes.clear();
  m_placed_ids.clear();
  for (bool& h : m_has_area) h = false;
  m_raster.reset();
}

void FloatManager::FixRegistered() {
  for (FloatShape& s : m_current) m_fixed.push_back(std::move(s));
  m_current.clear();
  m_fixed_drawings = m_drawings.size();
}

void FloatManager::RegisterFloat(FloatShape shape) {
  if (shape.mode == SpaceFillingNone || shape.mode == eSpaceFillingInvalid) return;
  if (shape.outline.size() > kMaxOutlineVertices) shape.outline.clear();
  ++m_changes;
  m_flags |= kRastersStale;
  for (FloatShape& s : m_current) {
    if (s.id == shape.id && shape.id != SimpleFloatingBox::kNoIdentifier) {
      s = std::move(shape);
      return;
    }
  }
  m_current.push_back(std::move(shape));
}

void FloatManager::AddDrawing(FloatDrawing drawing) {
  for (size_t i = m_fixed_drawings; i < m_drawings.size(); ++i) {
    if (m_drawings[i].id == drawing.id && drawing.id != SimpleFloatingBox::kNoIdentifier) {
      m_drawings[i] = std::move(drawing);
      return;
    }
  }
  m_drawings.push_back(std::move(drawing));
}

std::vector<const FloatShape*> FloatManager::ActiveFloats() const {
  std::vector<const FloatShape*> out;
  out.reserve(m_fixed.size() + m_current.size() + m_known.size());
  for (const FloatShape& s : m_fixed) out.push_back(&s);
  for (const FloatShape& s : m_current) out.push_back(&s);
  // Floats of the attempt before stand where they stood until placed again.
  for (const FloatShape& s : m_known) {
    const bool again = std::any_of(m_current.begin(), m_current.end(), [&s](const FloatShape& c) {
      return c.id == s.id && s.id != SimpleFloatingBox::kNoIdentifier;
    });
    if (!again) out.push_back(&s);
  }
  return out;
}

RefRect FloatManager::ClippedExtent(const FloatShape& s) const {
  const PaddingX4& d = s.distance;
  const Int64 dl = std::max(0, d.left), du = std::max(0, d.up), dr = std::max(0, d.right), dd = std::max(0, d.down);
  Int64 x0 = static_cast<Int64>(s.box.x) - dl, y0 = static_cast<Int64>(s.box.y) - du;
  Int64 x1 = static_cast<Int64>(s.box.x) + std::max(0, s.box.width) + dr;
  Int64 y1 = static_cast<Int64>(s.box.y) + std::max(0, s.box.height) + dd;
  x0 = std::clamp<Int64>(x0, -dl, m_page[0] + dr);
  x1 = std::clamp<Int64>(x1, -dl, m_page[0] + dr);
  y0 = std::clamp<Int64>(y0, -du, m_page[1] + dd);
  y1 = std::clamp<Int64>(y1, -du, m_page[1] + dd);
  return RefRect{Sat(x0), Sat(y0), Sat(x1 - x0), Sat(y1 - y0)};
}

bool FloatManager::HasOutlines() const {
  // Without building the active list: a float of the attempt before that
  // was placed again counts twice, which a yes-or-no answer does not mind.
  for (const std::vector<FloatShape>* list : {&m_fixed, &m_current, &m_known})
    for (const FloatShape& s : *list)
      if (UsesOutline(s)) return true;
  return false;
}

bool FloatManager::BlockedSpans(const FloatShape& s, Int32 top, Int32 bottom,
                                std::vector<std::pair<Int64, Int64>>& spans) const {
  spans.clear();
  const RefRect e = ClippedExtent(s);
  if (e.height <= 0 || static_cast<Int64>(e.y) >= bottom || static_cast<Int64>(e.y) + e.height <= top) return false;
  if (s.mode == SpaceFillingNotBeside) {
    // Nothing beside it: the whole band is taken.
    spans.emplace_back(-0x7FFFFFFFLL, 0x7FFFFFFFLL);
    return true;
  }
  if (UsesOutline(s)) {
    // The outline's area within the wrap distance of the band.
    PolygonCover(s.outline, static_cast<Int64>(top) - std::max(0, s.distance.down),
                 static_cast<Int64>(bottom) + std::max(0, s.distance.up), spans);
    if (spans.empty()) return false;
    // Tight keeps text out of the outline's hollows; through lets it in.
    if (s.mode == SpaceFillingTight) spans = {{spans.front().first, spans.back().second}};
    for (auto& [x0, x1] : spans) x0 -= std::max(0, s.distance.left), x1 += std::max(0, s.distance.right);
    return true;
  }
  if (e.width <= 0) return false;
  spans.emplace_back(e.x, static_cast<Int64>(e.x) + e.width);
  return true;
}

namespace {
bool Ignored(const std::vector<UInt32>* ignore, const FloatShape& s) {
  return ignore != nullptr && std::binary_search(ignore->begin(), ignore->end(), s.id);
}
}  // namespace

std::vector<FreeInterval> FloatManager::FreeIntervals(Int32 top, Int32 bottom, Int32 left, Int32 right,
                                                      const std::vector<UInt32>* ignore) const {
  std::vector<FreeInterval> out;
  if (right <= left) return out;
  std::vector<std::pair<Int64, Int64>> blocked, spans;
  for (const FloatShape* s : ActiveFloats()) {
    if (Ignored(ignore, *s)) continue;
    if (!BlockedSpans(*s, top, std::max(bottom, top + 1), spans)) continue;
    UInt8 side = s->side;
    if (side == FloatWrapLargest) {
      // The wider free side of this line, the left one when they are equal.
      side = spans.front().first - left >= right - spans.back().second ? FloatWrapLeft : FloatWrapRight;
    }
    if (side == FloatWrapLeft) spans = {{spans.front().first, 0x7FFFFFFFLL}};
    else if (side == FloatWrapRight) spans = {{-0x7FFFFFFFLL, spans.back().second}};
    blocked.insert(blocked.end(), spans.begin(), spans.end());
  }
  std::sort(blocked.begin(), blocked.end());
  Int64 pos = left;
  auto emit = [&](Int64 a, Int64 b) {
    a = std::max<Int64>(a, left);
    b = std::min<Int64>(b, right);
    if (b - a >= kMinInterval) out.push_back(FreeInterval{Sat(a), Sat(b - a)});
  };
  for (const auto& [x0, x1] : blocked) {
    if (x0 > pos) emit(pos, x0);
    pos = std::max(pos, x1);
    if (pos >= right) break;
  }
  if (pos < right) emit(pos, right);
  return out;
}

Int32 FloatManager::NextFloatEdge(Int32 y, Int32 left, Int32 right, bool outline_steps,
                                  const std::vector<UInt32>* ignore) const {
  Int64 best = -1;
  for (const FloatShape* s : ActiveFloats()) {
    if (Ignored(ignore, *s)) continue;
    const RefRect e = ClippedExtent(*s);
    const Int64 bottom = static_cast<Int64>(e.y) + e.height;
    const bool beside = s->mode == SpaceFillingNotBeside ||
                        (static_cast<Int64>(e.x) < right && static_cast<Int64>(e.x) + e.width > left);
    if (!beside || bottom <= y) continue;
    // Beside an outline the free width changes within the box: try again
    // a little lower.
    const Int64 step = std::max<Int64>(kOutlineStep, e.height / kOutlineStepsPerFloat);
    const Int64 edge = outline_steps && UsesOutline(*s) ? std::min<Int64>(bottom, static_cast<Int64>(y) + step) : bottom;
    if (best < 0 || edge < best) best = edge;
  }
  return best < 0 ? -1 : Sat(best);
}

Int32 FloatManager::ClearBelow(Int32 top, Int32 bottom, Int32 left, Int32 right, Int32 side, Int32 at) const {
  Int64 y = top;
  // Clearing one float may bring the band next to another: repeat, bounded
  // by the number of floats.
  const std::vector<const FloatShape*> floats = ActiveFloats();
  for (size_t round = 0; round <= floats.size(); ++round) {
    Int64 next = y;
    const Int64 band_bottom = y + std::max<Int64>(1, static_cast<Int64>(bottom) - top);
    for (const FloatShape* s : floats) {
      const RefRect e = ClippedExtent(*s);
      const Int64 ey1 = static_cast<Int64>(e.y) + e.height;
      if (e.y >= band_bottom || ey1 <= y) continue;
      if (!(static_cast<Int64>(e.x) < right && static_cast<Int64>(e.x) + e.width > left)) continue;
      const Int64 centre = static_cast<Int64>(e.x) + e.width / 2;
      if (side == 1 && centre >= at) continue;
      if (side == 2 && centre < at) continue;
      next = std::max(next, ey1);
    }
    if (next == y) break;
    y = next;
  }
  return Sat(y);
}

bool FloatManager::IsPageFinal() const {
  if (m_attempt >= kMaxPageAttempts) return true;
  if (m_history.empty()) return SameFloats(m_current, m_known);
  // An attempt's layout follows from the floats it starts from. When this
  // attempt registered what an earlier one started from, the attempts go
  // round in a cycle of that length from then on and never settle (a float
  // that pushes its own line off the page, say): the page ends at the
  // attempt whose layout the last allowed attempt would repeat, rather than
  // after every attempt.
  const UInt64 digest = FloatSetDigest(m_current);
  for (size_t j = m_history.size(); j-- > 0;) {
    if (m_history_digest[j] != digest || !SameFloats(m_current, m_history[j])) continue;
    const Int32 period = static_cast<Int32>(m_history.size() - j);
    return (kMaxPageAttempts - m_attempt) % period == 0;
  }
  return false;
}

void FloatManager::RetryPage(Int32 width, Int32 height, bool same_rules) {
  m_page[0] = std::max(0, width);
  m_page[1] = std::max(0, height);
  if (!same_rules) {
    m_history.clear();
    m_history_digest.clear();
  }
  if (m_history.size() < static_cast<size_t>(kMaxPageAttempts) + 1) {
    m_history.push_back(m_current);
    m_history_digest.push_back(FloatSetDigest(m_current));
  }
  m_known = std::move(m_current);
  m_current.clear();
  m_drawings.resize(std::min(m_drawings.size(), m_fixed_drawings));
  ++m_attempt;
  m_flags = kRastersStale;
  m_changes = 0;
  m_content_boxes.clear();
  m_placed_ids.clear();
}

RefRect FloatManager::GetArea(UInt32 area) const {
  if (area < kNumAreas && m_has_area[area]) return m_areas[area];
  return RefRect{0, 0, m_page[0], m_page[1]};
}

Int32 FloatManager::RasterWidth() const { return NextPowerOfTwo(static_cast<Int64>(std::ceil(m_page[0] * kRasterScale))); }
Int32 FloatManager::RasterHeight() const { return NextPowerOfTwo(static_cast<Int64>(std::ceil(m_page[1] * kRasterScale))); }

void FloatManager::InitRaster() {
  const Int32 w = std::max(1, RasterWidth());
  const Int32 h = std::max(1, RasterHeight());
  // A page too large for the raster's side gets coarser cells.
  m_raster_scale = std::min({kRasterScale, m_page[0] > 0 ? static_cast<double>(w) / m_page[0] : kRasterScale,
                             m_page[1] > 0 ? static_cast<double>(h) / m_page[1] : kRasterScale});
  m_raster = std::make_unique<FloatRaster>(w, h);
  const double sc = m_raster_scale;
  std::vector<std::pair<Int64, Int64>> spans;
  for (const FloatShape* s : ActiveFloats()) {
    const RefRect e = ClippedExtent(*s);
    const Int32 r0 = static_cast<Int32>(std::floor(e.y * sc));
    const Int32 r1 = static_cast<Int32>(std::ceil((static_cast<double>(e.y) + e.height) * sc));
    for (Int32 r = std::max(0, r0); r < std::min(h, r1); ++r) {
      const Int32 band_top = static_cast<Int32>(r / sc);
      const Int32 band_bottom = static_cast<Int32>((r + 1) / sc);
      if (!BlockedSpans(*s, band_top, band_bottom, spans)) continue;
      for (auto [x0, x1] : spans) {
        x0 = std::max<Int64>(x0, e.x);
        x1 = std::min<Int64>(x1, static_cast<Int64>(e.x) + e.width);
        if (x1 > x0)
          m_raster->MarkSpan(r, static_cast<Int32>(std::floor(x0 * sc)), static_cast<Int32>(std::ceil(x1 * sc)));
      }
    }
  }
  m_flags &= ~static_cast<UInt32>(kRastersStale);
}

void FloatManager::RefreshRasters() { InitRaster(); }

bool FloatManager::HasFloatRasterIntersection(const RefRect& box) {
  if (!HasFloats()) return false;
  if (!m_raster || (m_flags & kRastersStale)) InitRaster();
  const double sc = m_raster_scale;
  const Int32 x0 = static_cast<Int32>(std::floor(std::max(0.0, box.x * sc)));
  const Int32 y0 = static_cast<Int32>(std::floor(std::max(0.0, box.y * sc)));
  const Int32 x1 = static_cast<Int32>(std::min<double>(m_raster->Width(), std::ceil((static_cast<double>(box.x) + box.width) * sc)));
  const Int32 y1 = static_cast<Int32>(std::min<double>(m_raster->Height(), std::ceil((static_cast<double>(box.y) + box.height) * sc)));
  if (!m_raster->Touched()) return false;
  for (Int32 y = std::max(y0, m_raster->MinY()); y < y1 && y <= m_raster->MaxY(); ++y)
    for (Int32 x = std::max(x0, m_raster->MinX()); x < x1 && x <= m_raster->MaxX(); ++x)
      if (m_raster->Occupied(x, y)) return true;
  return false;
}

FloatFilteringBuffer& FloatManager::MainBuffer() {
  if (!m_main_buffer) m_main_buffer = std::make_unique<FloatFilteringBuffer>(this, nullptr);
  return *m_main_buffer;
}

std::map<const void*, LinkedStream> FloatManager::SaveLinks(PaginationCtx& ctx) const {
  std::map<const void*, LinkedStream> saved = m_links;
  for (auto& [head, link] : saved) {
    if (auto* m = link.content != nullptr ? link.content->TryMutable() : nullptr) link.content = m->CloneMutablePart(ctx);
  }
  return saved;
}

void FloatManager::RestoreLinks(const std::map<const void*, LinkedStream>& saved, PaginationCtx& ctx) {
  m_links = saved;
  for (auto& [head, link] : m_links) {
    if (auto* m = link.content != nullptr ? link.content->TryMutable() : nullptr) link.content = m->CloneMutablePart(ctx);
  }
}

void FloatManager::KeepLinksAlive() const {
  for (const auto& [head, link] : m_links)
    if (link.content != nullptr) iMutableElement::KeepListAlive(link.content);
}

}  // namespace Layout
}  // namespace kyv
