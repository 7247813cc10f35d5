/*
 * Manages where a colour's components live. m_comps points either at m_inline or at an owned heap
 * array, and that comparison alone tells the two modes apart. On the heap the first two inline
 * slots hold bookkeeping instead of components, so pointer and slots must change together, which
 * AllocHeap does for each new array.
 */
#include "Common/ColorPoint.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Common/Exception.h"

namespace kyv {
namespace PDF {

namespace {

constexpr double kTolerance = 0.005;

bool Close(const double* a, const double* b, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    // Written as a negated test so that a NaN component counts as different.
    if (!(std::fabs(a[i] - b[i]) < kTolerance)) return false;
  }
  return true;
}

}  // namespace

ColorPoint::ColorPoint(const ColorPoint& other) : m_comps(m_inline) {
  if (other.IsInline()) {
    std::memcpy(m_inline, other.m_inline, sizeof m_inline);
    return;
  }
  const int n = other.GetNumComps();
  AllocHeap(n);
  std::memcpy(m_comps, other.m_comps, sizeof(double) * static_cast<size_t>(n));
}

ColorPoint& ColorPoint::operator=(const ColorPoint& other) {
  if (this == &other) return *this;
  if (other.IsInline()) {
    if (IsInline()) {
      std::memcpy(m_inline, other.m_inline, sizeof m_inline);
      return *this;
    }
    // Copying a heap point whose count was lowered to 2 yields a capacity of 2, too small for the
    // four inline values.
    if (GetCapacity() < 4) {
      delete[] m_comps;
      // Pointing back inline first keeps the destructor from freeing the old array again if
      // AllocHeap throws.
      m_comps = m_inline;
      AllocHeap(4);
    } else {
      m_inline[0] = 4;
    }
    std::memcpy(m_comps, other.m_inline, sizeof m_inline);
    return *this;
  }
  const int n = other.GetNumComps();
  SetNumComps(n);
  std::memcpy(m_comps, other.m_comps, sizeof(double) * static_cast<size_t>(n));
  return *this;
}

ColorPoint::~ColorPoint() {
  if (!IsInline()) delete[] m_comps;
}

// Overwrites m_comps without freeing it, so the caller must already have released or saved an
// earlier array.
void ColorPoint::AllocHeap(int n) {
  // n doubles must stay addressable with a 32-bit byte count.
  if (n < 0 || UInt64(n) * sizeof(double) > 0xFFFFFFFFull) {
    KYV_THROW_EX(Common::BadAllocException, "n * sizeof(double) <= 0xFFFFFFFF", "Bad Allocation");
  }
  double* heap = new (std::nothrow) double[n > 0 ? n : 1];
  if (!heap) KYV_THROW_EX(Common::BadAllocException, "heap", "Bad Allocation");
  std::memset(heap, 0, sizeof(double) * static_cast<size_t>(n > 0 ? n : 1));
  m_comps = heap;
  m_inline[0] = n;
  m_inline[1] = n;
}

void ColorPoint::SetNumComps(int n) {
  if (IsInline()) {
    if (n <= 4) return;
    AllocHeap(n);
    return;
  }
  if (n <= GetCapacity()) {
    m_inline[0] = n < 0 ? 0 : n;
    return;
  }
  double* old = m_comps;
  m_comps = m_inline;
  try {
    AllocHeap(n);
  } catch (...) {
    // Stay a valid inline point, safe to destroy and assign to.
    delete[] old;
    std::memset(m_inline, 0, sizeof m_inline);
    throw;
  }
  delete[] old;
}

bool ColorPoint::operator==(const ColorPoint& other) const noexcept {
  if (other.IsInline()) return IsInline() && Close(m_inline, other.m_inline, 4);
  if (IsInline()) return false;
  const int n = GetNumComps();
  if (n != other.GetNumComps()) return false;
  return Close(m_comps, other.m_comps, n);
}

}  // namespace PDF
}  // namespace kyv
