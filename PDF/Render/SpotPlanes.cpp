/*
 * Keeps one tint byte per pixel for each spot ink of a page, in planes that share an index with
 * their names and are only ever appended. Painting takes two steps: PrepareColor or its simpler
 * setters leave pending state in m_next and m_leave_all, then PaintSpan applies that state to
 * every plane, span by span, until EndPaint or the next setter replaces it. A group paints into a
 * Window copy, and its result comes back through MapInks once and BlendFrom per pixel.
 */
#include "PDF/Render/SpotPlanes.h"

#include <algorithm>
#include <cmath>

#include "Common/Exception.h"
#include "PDF/Render/Blend.h"

namespace kyv {
namespace PDF {
namespace Render {

SpotPlanes::SpotPlanes(UInt32 width, UInt32 height) : m_width(width), m_height(height) {}

int SpotPlanes::GetOrAdd(const std::string& name) {
  for (size_t i = 0; i < m_names.size(); ++i)
    if (m_names[i] == name) return static_cast<int>(i);
  const UInt64 size = UInt64(m_width) * m_height;
  // The sum counts the plane about to be added: at 32768 by 32768 pixels a plane takes 2^30 bytes,
  // so two fit exactly and a third gives -1.
  if (m_names.size() >= kMaxInks || size * (m_names.size() + 1) > kMaxBytes) return -1;
  m_names.push_back(name);
  m_planes.emplace_back(static_cast<size_t>(size), UChar(0));
  return static_cast<int>(m_names.size() - 1);
}

std::unique_ptr<SpotPlanes> SpotPlanes::Window(Int64 x0, Int64 y0, UInt32 width, UInt32 height) const {
  // Counting at least one plane bounds the size even when no ink exists yet, since inks may be
  // added to the window later.
  if (width == 0 || height == 0 || UInt64(width) * height * std::max<size_t>(m_names.size(), 1) > kMaxBytes)
    return nullptr;
  auto window = std::make_unique<SpotPlanes>(width, height);
  for (size_t p = 0; p < m_names.size(); ++p) {
    // Names go in by the same order, so index p means the same ink in both objects. Pixels outside
    // the page keep the zero they start with.
    if (window->GetOrAdd(m_names[p]) < 0) return nullptr;
    std::vector<UChar>& plane = window->m_planes[p];
    for (UInt32 y = 0; y < height; ++y) {
      const Int64 py = y0 + y;
      if (py < 0 || py >= Int64(m_height)) continue;
      for (UInt32 x = 0; x < width; ++x) {
        const Int64 px = x0 + x;
        if (px >= 0 && px < Int64(m_width)) plane[size_t(y) * width + x] = m_planes[p][size_t(py) * m_width + size_t(px)];
      }
    }
  }
  return window;
}

std::unique_ptr<SpotPlanes> SpotPlanes::Blank(UInt32 width, UInt32 height) const {
  if (width == 0 || height == 0 || UInt64(width) * height * std::max<size_t>(m_names.size(), 1) > kMaxBytes)
    return nullptr;
  auto blank = std::make_unique<SpotPlanes>(width, height);
  for (const std::string& name : m_names)
    if (blank->GetOrAdd(name) < 0) return nullptr;
  return blank;
}

std::vector<int> SpotPlanes::MapInks(const SpotPlanes& window) {
  std::vector<int> map(window.Count(), -1);
  // An ink refused by the caps stays -1 here, and BlendFrom skips it.
  for (size_t i = 0; i < window.Count(); ++i) map[i] = GetOrAdd(window.Name(i));
  return map;
}

void SpotPlanes::BlendFrom(const SpotPlanes& window, const std::vector<int>& map, Int64 x0, Int64 y0, Int64 x,
                           Int64 y, unsigned k) {
  if (k == 0 || x < 0 || y < 0 || x >= Int64(m_width) || y >= Int64(m_height)) return;
  const Int64 wx = x - x0, wy = y - y0;
  if (wx < 0 || wy < 0 || wx >= Int64(window.m_width) || wy >= Int64(window.m_height)) return;
  for (size_t i = 0; i < map.size(); ++i) {
    if (map[i] < 0) continue;
    const int g = window.m_planes[i][size_t(wy) * window.m_width + size_t(wx)];
    UChar& d = m_planes[size_t(map[i])][size_t(y) * m_width + size_t(x)];
    if (g == d) continue;
    // Division truncates toward zero, so the 127 takes the sign of the difference to round both
    // ways alike: d 200, g 100, k 128 gives -12927 / 255 = -50, hence 150.
    d = k >= 255 ? static_cast<UChar>(g)
                 : static_cast<UChar>(d + ((g - d) * static_cast<int>(k) + (g >= d ? 127 : -127)) / 255);
  }
}

void SpotPlanes::SetNextPaintOther(bool overprint) {
  m_next.clear();
  m_leave_all = overprint;
}

void SpotPlanes::PaintSpan(Int32 x, Int32 y, Int32 len, const UChar* covers, UChar cover, UChar alpha,
                           Int32 blend) {
  if (alpha == 0 || m_leave_all || m_planes.empty() || len <= 0 || y < 0 || UInt32(y) >= m_height || x < 0) return;
  // A start at or past the right edge leaves len zero or negative, and the pixel loop does not
  // run.
  len = std::min<Int32>(len, static_cast<Int32>(m_width) - x);
  const bool blended = blend > kBlendNormal && blend < 13;
  for (size_t p = 0; p < m_planes.size(); ++p) {
    // A plane the paint does not name is knocked out.
    const int tint = p < m_next.size() ? m_next[p] : 0;
    if (tint < 0) continue;
    UChar* d = m_planes[p].data() + size_t(y) * m_width + x;
    for (Int32 i = 0; i < len; ++i) {
      int c = covers ? covers[i] : cover;
      if (alpha < 255) c = (c * alpha + 127) / 255;
      if (c == 0) continue;
      int target = tint;
      if (blended) {
        // Blended as the other inks are: on the complement, where no ink
        // is white.
        const double back[3] = {1 - d[i] / 255.0, 0, 0}, source[3] = {1 - tint / 255.0, 0, 0};
        double out[3];
        BlendColors(blend, back, source, out);
        // Tint 0 is a source of 1, so under Multiply an unnamed plane keeps its backdrop instead
        // of being knocked out.
        target = std::clamp(static_cast<int>(std::lround((1 - out[0]) * 255)), 0, 255);
      }
      d[i] = c >= 255 ? static_cast<UChar>(target)
                      : static_cast<UChar>(d[i] + ((target - d[i]) * c + (target >= d[i] ? 127 : -127)) / 255);
    }
  }
}

SpotPlanes::PrepareResult SpotPlanes::PrepareColor(const std::vector<std::string>& names, const double* comps,
                                                   int count, bool overprint, double cmyk[4]) {
  // Set first, so that the early returns below leave a defined pending paint.
  SetNextPaintOther(overprint);
  if (names.empty()) return kNotSpot;
  const int n = std::min(count, static_cast<int>(names.size()));
  bool all_none = true;
  for (int i = 0; i < n; ++i)
    if (names[size_t(i)] != "None") all_none = false;
  // Also taken when count is 0; cmyk is left unwritten.
  if (all_none) return kNothing;
  static const char* const kProcess[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int i = 0; i < 4; ++i) cmyk[i] = 0;
  // Planes first, so that a page past the caps falls back whole to the
  // converted colour instead of losing one ink.
  std::vector<int> index(size_t(n), -1);
  for (int i = 0; i < n; ++i) {
    const std::string& name = names[size_t(i)];
    if (IsProcessOrSpecialInk(name)) continue;
    index[size_t(i)] = GetOrAdd(name);
    if (index[size_t(i)] < 0) return kNotSpot;
  }
  // Sized only after the loop above has added its planes. With overprint, -1 makes PaintSpan skip
  // the inks not named.
  std::vector<int> tints(Count(), overprint ? -1 : 0);
  for (int i = 0; i < n; ++i) {
    const double v = comps[i];
    const double t = v > 0 ? (v < 1 ? v : 1) : 0;  // NaN reads as no ink
    const int tint = static_cast<int>(t * 255 + 0.5);
    const std::string& name = names[size_t(i)];
    if (index[size_t(i)] >= 0) {
      tints[size_t(index[size_t(i)])] = tint;
    } else if (name == "All") {
      for (int k = 0; k < 4; ++k) cmyk[k] = t;
      // Colorants apply in order, so one named after All overrides its tint.
      std::fill(tints.begin(), tints.end(), tint);
    } else {
      for (int k = 0; k < 4; ++k)
        if (name == kProcess[k]) cmyk[k] = t;
    }
  }
  // Overprint now lives in the -1 entries; with m_leave_all still set, PaintSpan would return
  // before painting the named inks.
  SetNextPaint(std::move(tints));
  m_leave_all = false;
  return kSpot;
}

bool IsProcessOrSpecialInk(const std::string& name) {
  return name == "Cyan" || name == "Magenta" || name == "Yellow" || name == "Black" || name == "All" ||
         name == "None";
}
}  // namespace Render
}  // namespace PDF
}  // namespace kyv
