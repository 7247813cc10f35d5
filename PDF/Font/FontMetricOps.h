#pragma once
// Operations of the font machinery on font data rather than documents: the
// average advance width from a widths array, the font-name order of the font
// tables, the glyph-name mask of the standard 14 fonts, the statistics of an
// outline as it is built, the circular window of the path hinter and the
// composition of quarter-turn corner orders.
#include <array>
#include <string>
#include <unordered_map>

#include "Common/Types.h"

typedef struct FT_FaceRec_* FT_Face;

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

// The mean of the non-zero widths of the sample characters
// "AEOURSMWXAGSaouierstlnLabczy" (indexed by character code); when all are 0,
// of every non-zero entry. NaN when there is none. Throws for an array too
// short for the samples or an entry that is no number.
double AverageGlyphWidth(const SDF::Obj* widths);

// A qsort and bsearch comparator over records whose first field is a pointer
// to a NUL-terminated name: case-insensitive, and past the first character
// only letters and digits count ("Times New Roman" equals "times-new-roman").
Int32 CompareFontNames(const void* a, const void* b);

// ORs `bit` into the mask of every glyph name of `face`.
void MergeGlyphNames(FT_Face face, std::unordered_map<std::string, UInt16>& masks, UInt16 bit);

struct OutlinePoint {
  double x = 0;
  double y = 0;
};

struct OutlineRect {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Statistics gathered over the points of a glyph outline as it is built.
struct OutlineStatistics {
  OutlinePoint last;
  double weighted_length = 0;
  double short_segment = 0;
  double total_length = 0;
  double longest_low_slope = 0;
  Int32 point_count = 0;
  OutlineRect bbox;

  void AddPoint(OutlinePoint p, double weight);
};

// A circular window over `size` elements from `start`: offsets within one
// size of the start, either way, wrap once.
template <typename T>
struct RingWindow {
  T* elements = nullptr;
  Int32 size = 0;
  Int32 start = 0;

  T* At(Int32 k) const {
    Int64 i = Int64(start) + k;
    if (i >= size) {
      i -= size;
    } else if (i < 0) {
      i += size;
    }
    return elements + i;
  }
  Int32 ByteAt(Int32 k) const { return static_cast<Int32>(static_cast<Int8>(*At(k))); }
};

// Four positions; entry k tells where position k has moved.
using CornerOrder = std::array<UInt8, 4>;

// Applies `step` after `order`: order[k] becomes step[order[k]].
void ComposeCornerOrder(CornerOrder& order, const CornerOrder& step);

}  // namespace PDF
}  // namespace kyv
