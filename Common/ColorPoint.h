#pragma once
#include "Common/Types.h"

namespace kyv {
namespace PDF {

// One colour: its component values as doubles, in the units of its colour
// space. Gray, RGB and CMYK colours fit in the four inline slots and never
// allocate; DeviceN colours of more colorants move to a heap array. The
// component count is known from the colour space; the point itself records a
// count only while it uses the heap.
class ColorPoint {
public:
  explicit ColorPoint(double c0 = 0, double c1 = 0, double c2 = 0, double c3 = 0) noexcept
      : m_comps(m_inline), m_inline{c0, c1, c2, c3} {}
  ColorPoint(const ColorPoint& other);
  ColorPoint& operator=(const ColorPoint& other);
  ~ColorPoint();

  double Get(int i) const noexcept { return m_comps[i]; }
  void Set(int i, double value) noexcept { m_comps[i] = value; }
  double& operator[](int i) noexcept { return m_comps[i]; }
  double operator[](int i) const noexcept { return m_comps[i]; }
  // The first four components, inline or on the heap.
  void Set(double c0, double c1, double c2, double c3) noexcept {
    m_comps[0] = c0;
    m_comps[1] = c1;
    m_comps[2] = c2;
    m_comps[3] = c3;
  }

  // Room for n components. Up to four stay inline; a heap array, once
  // taken, is kept (and its values with it while n fits its capacity).
  // Values are not kept when storage changes.
  void SetNumComps(int n);

  bool IsInline() const noexcept { return m_comps == m_inline; }
  // 4 while inline, else the heap count.
  int GetNumComps() const noexcept { return IsInline() ? 4 : static_cast<int>(m_inline[0]); }
  int GetCapacity() const noexcept { return IsInline() ? 4 : static_cast<int>(m_inline[1]); }
  double* Data() noexcept { return m_comps; }
  const double* Data() const noexcept { return m_comps; }

  // Same storage kind and count, every component within 0.005.
  bool operator==(const ColorPoint& other) const noexcept;
  bool operator!=(const ColorPoint& other) const noexcept { return !(*this == other); }

private:
  void AllocHeap(int n);

  double* m_comps;
  // While on the heap: [0] the count, [1] the capacity.
  double m_inline[4];
};

}  // namespace PDF
}  // namespace kyv
