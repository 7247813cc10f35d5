// Transparency groups on the surface: a group drawn into a buffer of its
// own is composited back as one object, with the paint state (constant
// alpha, blend mode, soft mask) of what painted it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "PDF/Render/Blend.h"
#include "PDF/Render/ClipStack.h"
#include "PDF/Render/Rasterizer.h"
#include "PDF/Render/SpotPlanes.h"

namespace kyv {
namespace PDF {
namespace Render {

void Surface::CompositeGroup(const UChar* group, UInt32 width, UInt32 height, Int64 stride,
                             Int64 x0, Int64 y0, const PaintState& paint, bool over_backdrop,
                             const UChar* group_alpha, const SpotPlanes* group_spots) {
  if (!group) return;
  const bool cmyk = m_kind == SurfaceKind::kCMYK;
  // Only the part inside this surface and its clip rectangle.
  const Int64 cx1 = std::max<Int64>(x0, static_cast<Int64>(std::ceil(m_clip[0] - 0.5)));
  const Int64 cy1 = std::max<Int64>(y0, static_cast<Int64>(std::ceil(m_clip[1] - 0.5)));
  const Int64 cx2 = std::min<Int64>(x0 + width, static_cast<Int64>(std::ceil(m_clip[2] - 0.5)));
  const Int64 cy2 = std::min<Int64>(y0 + height, static_cast<Int64>(std::ceil(m_clip[3] - 0.5)));
  const Int64 xs = std::max<Int64>(cx1, 0), xe = std::min<Int64>(cx2, m_width);
  // The clip's coverage of each row, where the clip is more than its box.
  const bool masked = m_region && !m_region->IsBox();
  std::vector<UChar> clip_row(masked && xe > xs ? static_cast<size_t>(xe - xs) : 0);
  // The group's content reaches the spot planes only as a knockout where a
  // Normal group changed the page; its own spot inks went to its alternate.
  SpotPlanes* spots = cmyk && (paint.blend == kBlendNormal || paint.blend == 0) ? m_spots : nullptr;
  if (spots) spots->SetNextPaintOther(false);
  // A group with planes of its own carries its inks and knockouts there.
  std::vector<int> ink_map;
  if (spots && group_spots) {
    ink_map = spots->MapInks(*group_spots);
  } else if (group_spots) {
    group_spots = nullptr;
  }
  Touch(xs, cy1, xe, cy2);
  // A group drawn over a copy of the page holds the page's own pixels
  // wherever it painted nothing; such a pixel composites back as it is (on
  // ink, and on RGB where it is not transparent), and a row of them is
  // passed over whole. A group with an alpha or planes of its own blends
  // even there.
  const bool skip_same = cmyk ? !group_alpha && !group_spots : over_backdrop;
  // An isolated group on RGB composited plainly (Normal, opaque, no mask,
  // no clip mask): each pixel by its own alpha, the common cases in place.
  const bool plain = !cmyk && !over_backdrop && paint.alpha == 255 && !paint.mask && clip_row.empty() &&
                     (paint.blend <= kBlendNormal || paint.blend > kBlendLastMode);
  for (Int64 y = std::max<Int64>(cy1, 0); y < std::min<Int64>(cy2, m_height); ++y) {
    const UChar* src = group + (y - y0) * stride;
    UChar* row = m_buffer + y * m_stride;
    if (plain) {
      for (Int64 x = xs; x < xe; ++x) {
        const UChar* g = src + (x - x0) * 4;
        UChar* d = row + x * 4;
        const unsigned a = g[3];
        if (a == 0) continue;
        if (d[3] == 0) {
          std::memcpy(d, g, 4);
        } else if (d[3] == 255 && a == 255) {
          std::memcpy(d, g, 3);
        } else if (d[3] == 255) {
          for (int i = 0; i < 3; ++i) d[i] = static_cast<UChar>(Mix255(d[i], g[i], a));
        } else {
          CompositeBGRA(d, g, a, paint.blend);
        }
      }
      continue;
    }
    if (skip_same && cmyk && xe > xs &&
        std::memcmp(src + (xs - x0) * 4, row + xs * 4, static_cast<size_t>(xe - xs) * 4) == 0)
      continue;
    if (!clip_row.empty()) {
      std::fill(clip_row.begin(), clip_row.end(), UChar(255));
      m_region->Apply(static_cast<Int32>(y), static_cast<Int32>(xs), static_cast<Int32>(xe - xs), clip_row.data());
    }
    // On ink, the pixels where the group's own alpha is 0 leave the page as
    // it is: a run of them is passed over eight at a time.
    const UChar* ga = cmyk && group_alpha ? group_alpha + size_t(y - y0) * width : nullptr;
    // The row's pixels composite on ink through one look-up of what the
    // paint and the row decide.
    PaintState::InkRun run =
        cmyk && xe > xs ? paint.InkRunAt(row + xs * 4, size_t(xe - xs)) : PaintState::InkRun();
    for (Int64 x = xs; x < xe; ++x) {
      if (ga && ga[x - x0] == 0) {
        UInt64 eight;
        while (x + 8 <= xe && (std::memcpy(&eight, ga + (x - x0), 8), eight == 0)) x += 8;
        while (x < xe && ga[x - x0] == 0) ++x;
        if (x == xe) break;
      }
      const UChar* g = src + (x - x0) * 4;
      UChar* d = row + x * 4;
      if (skip_same && std::memcmp(d, g, 4) == 0 && (cmyk || d[3] != 0)) continue;
      unsigned k = paint.alpha;
      if (!clip_row.empty()) k = Mul255(k, clip_row[static_cast<size_t>(x - xs)]);
      if (paint.mask && k) k = Mul255(k, paint.mask->Value(x, y));
      if (k == 0) continue;
      if (cmyk && group_alpha) {
        k = Mul255(k, group_alpha[size_t(y - y0) * width + size_t(x - x0)]);
        if (k) paint.CompositeInkIn(run, size_t(x - xs), d, g, k);
        continue;
      }
      if (cmyk) {
        // Opaque ink over opaque ink: where the group painted, its pixel is
        // blended in by k.
        if (group_spots) spots->BlendFrom(*group_spots, ink_map, x0, y0, x, y, k);
        if (std::memcmp(d, g, 4) == 0) continue;
        if (spots && !group_spots)
          spots->PaintSpan(static_cast<Int32>(x), static_cast<Int32>(y), 1, nullptr, static_cast<UChar>(k));
        paint.CompositeInkIn(run, size_t(x - xs), d, g, k);
        continue;
      }
      if (!over_backdrop) {
        const unsigned a = Mul255(g[3], k);
        if (a == 0) continue;
        if (d[3] == 0) {
          // Over nothing every mode gives the group's own colour.
          std::memcpy(d, g, 3);
          d[3] = static_cast<UChar>(a);
          continue;
        }
        CompositeBGRA(d, g, a, paint.blend);
        continue;
      }
      // The group holds the backdrop with the group's paint on it; the
      // result moves from the backdrop towards it by k, premultiplied.
      if (d[3] == 255 && g[3] == 255) {
        for (int i = 0; i < 3; ++i) d[i] = static_cast<UChar>(Mix255(d[i], g[i], k));
        continue;
      }
      const int ba = d[3], ga = g[3];
      const int out_a = static_cast<int>(Mix255(unsigned(ba), unsigned(ga), k));
      if (out_a <= 0) {
        std::memset(d, 0, 4);
        continue;
      }
      for (int i = 0; i < 3; ++i) {
        const int bp = d[i] * ba, gp = g[i] * ga;
        const int op = static_cast<int>(Mix255(unsigned(bp), unsigned(gp), k));
        d[i] = static_cast<UChar>(std::clamp((op + out_a / 2) / out_a, 0, 255));
      }
      d[3] = static_cast<UChar>(out_a);
    }
  }
  if (spots) spots->EndPaint();
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
