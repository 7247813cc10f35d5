#pragma once
// What a flattening back end needs of a page draw: every element at the top
// level of the content gets a sequential z-id, a z-buffer records per pixel
// the element that last changed it, and each z-id carries a z-code byte
// that the back end classifies elements with. Only the page renderer's
// caller switches it on; a page drawn without it counts nothing.
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace PDF {
namespace Render {

class Surface;

class Flattener {
public:
  // The z-ids handed out on one page at most unless told otherwise.
  static constexpr Int32 kDefaultMaxElements = 10485760;

  explicit Flattener(Int32 max_elements = kDefaultMaxElements)
      : m_max(max_elements > 0 ? max_elements : kDefaultMaxElements) {}

  // Forgets the last page and sizes the z-buffer (-1: nothing drawn yet).
  void BeginPage(UInt32 width, UInt32 height);
  // The next element's z-id; throws "Document has too many elements for
  // flattener" past the limit.
  Int32 NextZId();
  // The z-id last handed out (-1 before the first).
  Int32 ZId() const { return m_z_id; }
  Int32 MaxElements() const { return m_max; }

  // Around the drawing of element `z`: the pixels of the surface within
  // `box` (x0, y0, x1, y1) are kept before, and those it changed are
  // recorded after as the element's own.
  void Before(const Surface& surface, const Int64 box[4]);
  void After(const Surface& surface, Int32 z);

  // The element that last changed pixel (x, y), or -1.
  Int32 Owner(UInt32 x, UInt32 y) const;
  const std::vector<Int32>& ZBuffer() const { return m_z_buffer; }
  // The pixels element z changed, and how many of those later elements
  // changed again.
  UInt32 PixelCount(Int32 z) const { return Get(m_pixel_counts, z); }
  UInt32 OverlapCount(Int32 z) const { return Get(m_overlap_counts, z); }
  // The elements whose pixels element z drew over (null for none).
  const std::set<Int32>* Children(Int32 z) const;

  // The back end's classification of element z (0 until set).
  Int8 ZCode(Int32 z) const { return z >= 0 && size_t(z) < m_z_codes.size() ? m_z_codes[size_t(z)] : 0; }
  // A negative code stays; otherwise the elements z drew over get -7 first
  // (theirs first, in ascending order), then z gets `code`.
  void SetZCode(Int32 z, Int8 code);

private:
  static UInt32 Get(const std::vector<UInt32>& counts, Int32 z) {
    return z >= 0 && size_t(z) < counts.size() ? counts[size_t(z)] : 0;
  }

  Int32 m_max;
  Int32 m_z_id = -1;
  UInt32 m_width = 0, m_height = 0;
  std::vector<Int32> m_z_buffer;
  // Per z-id, grown as z-ids are handed out.
  std::vector<Int8> m_z_codes;
  std::vector<UInt32> m_pixel_counts;
  std::vector<UInt32> m_overlap_counts;
  std::map<Int32, std::set<Int32>> m_children;
  // The pixels under the element being drawn, as they were.
  std::vector<UChar> m_saved;
  Int64 m_box[4] = {0, 0, 0, 0};
};

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
