/*
 * Measures and orders font data in independent functions that share no state. What lasts between
 * calls belongs to the caller: the mask map, the corner order and the outline statistics. Points
 * must reach the statistics in drawing order, since each is measured from the one before.
 */
#include "PDF/Font/FontMetricOps.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cmath>

#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

double AverageGlyphWidth(const SDF::Obj* widths) {
  // A, S and a stand twice and so weigh double; z, the highest code, needs 123 entries.
  static const char kSamples[] = "AEOURSMWXAGSaouierstlnLabczy";
  double sum = 0;
  UInt32 count = 0;
  for (const char* c = kSamples; *c; ++c) {
    const double w = widths->GetAt(static_cast<UChar>(*c))->GetNumber();
    if (w != 0) {
      sum += w;
      ++count;
    }
  }
  if (sum == 0) {
    for (int i = 0; i < widths->Size(); ++i) {
      const double w = widths->GetAt(i)->GetNumber();
      if (w != 0) {
        sum += w;
        ++count;
      }
    }
  }
  return sum / static_cast<double>(count);
}

namespace {

int Lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

const char* SkipToNextAlnum(const char* p) {
  if (*p) ++p;
  while (*p && !std::isalnum(static_cast<unsigned char>(*p))) ++p;
  return p;
}

int Sign(int d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

}  // namespace

Int32 CompareFontNames(const void* a, const void* b) {
  const char* pa = *static_cast<const char* const*>(a);
  const char* pb = *static_cast<const char* const*>(b);
  if (const int d = Lower(*pa) - Lower(*pb); d != 0) return Sign(d);
  for (;;) {
    // The characters are equal here, so one end means both; a name that ends first sorts first, as
    // NUL is lowest.
    if (*pb == 0) return 0;
    pa = SkipToNextAlnum(pa);
    pb = SkipToNextAlnum(pb);
    if (const int d = Lower(*pa) - Lower(*pb); d != 0) return Sign(d);
  }
}

void MergeGlyphNames(FT_Face face, std::unordered_map<std::string, UInt16>& masks, UInt16 bit) {
  if (!face) return;
  char name[64];
  for (FT_Long g = 0; g < face->num_glyphs; ++g) {
    name[0] = 0;
    if (FT_Get_Glyph_Name(face, static_cast<FT_UInt>(g), name, sizeof name) != 0) continue;
    name[sizeof name - 1] = 0;
    if (!name[0]) continue;
    // A name met first starts from mask 0, so faces merged in turn accumulate their bits.
    masks[name] |= bit;
  }
}

void OutlineStatistics::AddPoint(OutlinePoint p, double weight) {
  ++point_count;
  if (point_count == 1) {
    last = p;
    bbox = {p.x, p.y, p.x, p.y};
    return;
  }
  // A rejected point is counted but leaves `last` alone, so the next segment spans it.
  if (!(weight > 0)) return;
  bbox.x1 = std::min(bbox.x1, p.x);
  bbox.y1 = std::min(bbox.y1, p.y);
  bbox.x2 = std::max(bbox.x2, p.x);
  bbox.y2 = std::max(bbox.y2, p.y);
  const double dx = p.x - last.x;
  const double dy = p.y - last.y;
  const double e = std::fabs(dx) + std::fabs(dy);
  last = p;
  if (e < 0.0009765625) return;
  if (dx < 1e-6 || dy < 1e-6) longest_low_slope = std::max(longest_low_slope, e);
  // A length of 3 gives 0.8; from 15 up nothing changes, as the maximum starts at 0.
  short_segment = std::max(short_segment, 1 - e / 15);
  total_length += e;
  weighted_length += e * weight;
}

void ComposeCornerOrder(CornerOrder& order, const CornerOrder& step) {
  // Built apart so that `step` may be `order` itself: {1,2,3,0} applied twice gives {2,3,0,1}.
  CornerOrder result;
  for (int k = 0; k < 4; ++k) result[k] = step[order[k] & 3];
  order = result;
}

}  // namespace PDF
}  // namespace kyv
