/*
 * Keeps, for one page at a time, a record of which element last changed each pixel. BeginPage
 * sizes the buffers, NextZId hands out an id, and the element is then drawn between Before, which
 * copies the pixels in its box, and After, which compares them and gives the changed ones to the
 * new element. The overlaps After finds become the links SetZCode follows.
 */
#include "PDF/Render/Flattening.h"

#include <algorithm>
#include <cstring>

#include "Common/Exception.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace PDF {
namespace Render {

void Flattener::BeginPage(UInt32 width, UInt32 height) {
  m_z_id = -1;
  m_width = width;
  m_height = height;
  m_z_buffer.assign(size_t(width) * height, -1);
  m_z_codes.clear();
  m_pixel_counts.clear();
  m_overlap_counts.clear();
  m_children.clear();
  m_saved.clear();
}

Int32 Flattener::NextZId() {
  // Checked before the increment, so a throw leaves the last id unchanged. With a limit of 3 the
  // ids are 0, 1 and 2, and the fourth call throws.
  if (m_z_id + 1 >= m_max)
    KYV_THROW("m_z_id < signed32(m_max_z_elements)", "Document has too many elements for flattener");
  ++m_z_id;
  const size_t n = size_t(m_z_id) + 1;
  if (m_z_codes.size() < n) {
    // Grown in steps, never past the limit.
    const size_t grown = std::min<size_t>(std::max<size_t>(n, m_z_codes.size() * 2), size_t(m_max));
    // The three arrays share one size, so After's check against one covers the others.
    m_z_codes.resize(grown, 0);
    m_pixel_counts.resize(grown, 0);
    m_overlap_counts.resize(grown, 0);
  }
  return m_z_id;
}

void Flattener::Before(const Surface& surface, const Int64 box[4]) {
  std::copy(box, box + 4, m_box);
  m_box[0] = std::clamp<Int64>(m_box[0], 0, surface.Width());
  // Clamped against the left edge already clamped, so a box off the surface becomes empty, not
  // negative: 120..150 on a width of 100 gives 100..100.
  m_box[2] = std::clamp<Int64>(m_box[2], m_box[0], surface.Width());
  m_box[1] = std::clamp<Int64>(m_box[1], 0, surface.Height());
  m_box[3] = std::clamp<Int64>(m_box[3], m_box[1], surface.Height());
  const size_t row = size_t(m_box[2] - m_box[0]) * 4;
  m_saved.resize(row * size_t(m_box[3] - m_box[1]));
  for (Int64 y = m_box[1]; y < m_box[3]; ++y)
    std::memcpy(&m_saved[size_t(y - m_box[1]) * row], surface.GetBuffer() + y * surface.GetStride() + m_box[0] * 4,
                row);
}

void Flattener::After(const Surface& surface, Int32 z) {
  if (z < 0 || size_t(z) >= m_pixel_counts.size() || surface.Width() != m_width || surface.Height() != m_height) return;
  const size_t row = size_t(m_box[2] - m_box[0]) * 4;
  for (Int64 y = m_box[1]; y < m_box[3]; ++y) {
    const UChar* now = surface.GetBuffer() + y * surface.GetStride() + m_box[0] * 4;
    const UChar* was = &m_saved[size_t(y - m_box[1]) * row];
    for (Int64 x = m_box[0]; x < m_box[2]; ++x, now += 4, was += 4) {
      // A pixel repainted in its old colour keeps its previous owner.
      if (std::memcmp(now, was, 4) == 0) continue;
      Int32& owner = m_z_buffer[size_t(y) * m_width + size_t(x)];
      if (owner == z) continue;
      if (owner >= 0) {
        // The old owner's pixel count is not lowered: with 10 pixels gained and 4 lost, the counts
        // read 10 and 4, and it still owns 6.
        ++m_overlap_counts[size_t(owner)];
        m_children[z].insert(owner);
      }
      owner = z;
      ++m_pixel_counts[size_t(z)];
    }
  }
  m_saved.clear();
}

Int32 Flattener::Owner(UInt32 x, UInt32 y) const {
  if (x >= m_width || y >= m_height) return -1;
  return m_z_buffer[size_t(y) * m_width + x];
}

const std::set<Int32>* Flattener::Children(Int32 z) const {
  const auto it = m_children.find(z);
  return it == m_children.end() ? nullptr : &it->second;
}

void Flattener::SetZCode(Int32 z, Int8 code) {
  if (z < 0 || size_t(z) >= m_z_codes.size() || m_z_codes[size_t(z)] < 0) return;
  // Children first, each before its own parent, without recursion: a chain
  // of elements each drawn over the last may be as long as the page.
  // Children have lower z-ids, so the walk ends; one whose code is negative
  // already is left as it is.
  std::vector<std::pair<Int32, bool>> stack{{z, false}};
  while (!stack.empty()) {
    const auto [node, expanded] = stack.back();
    stack.pop_back();
    // A node reached through two parents can be stacked twice; the later pop stops here.
    if (m_z_codes[size_t(node)] < 0) continue;
    if (expanded) {
      m_z_codes[size_t(node)] = node == z ? code : Int8(-7);
      continue;
    }
    // Goes back under its children, to be coded after them. If 5 covers 2 and 3, and 3 covers 2,
    // the order is 2, 3, 5.
    stack.emplace_back(node, true);
    const auto it = m_children.find(node);
    if (it == m_children.end()) continue;
    for (auto child = it->second.rbegin(); child != it->second.rend(); ++child)
      if (*child >= 0 && size_t(*child) < m_z_codes.size() && m_z_codes[size_t(*child)] >= 0)
        stack.emplace_back(*child, false);
  }
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
