#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace kyv::Qestra {

// The page x of one edge of each unit of a fragment's text. A page holds
// thousands of fragments of a few units each: their edges stand in the
// fragment itself, and only a longer fragment's go to the heap.
class GlyphEdges {
 public:
  using value_type = float;
  using iterator = float*;
  using const_iterator = const float*;
  using size_type = size_t;

  GlyphEdges() = default;
  GlyphEdges(const GlyphEdges& o) { assign(o.begin(), o.end()); }
  GlyphEdges(GlyphEdges&& o) noexcept { take(o); }
  GlyphEdges(const std::vector<float>& v) { assign(v.data(), v.data() + v.size()); }  // NOLINT: as a vector converts
  ~GlyphEdges() { release(); }
  GlyphEdges& operator=(const GlyphEdges& o) {
    if (this != &o) assign(o.begin(), o.end());
    return *this;
  }
  GlyphEdges& operator=(GlyphEdges&& o) noexcept {
    if (this != &o) {
      release();
      take(o);
    }
    return *this;
  }
  GlyphEdges& operator=(const std::vector<float>& v) {
    assign(v.data(), v.data() + v.size());
    return *this;
  }
  operator std::vector<float>() const { return std::vector<float>(begin(), end()); }  // NOLINT

  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  size_t capacity() const { return m_capacity; }
  float* data() { return m_data; }
  const float* data() const { return m_data; }
  float& operator[](size_t i) { return m_data[i]; }
  const float& operator[](size_t i) const { return m_data[i]; }
  float& back() { return m_data[m_size - 1]; }
  const float& back() const { return m_data[m_size - 1]; }
  float* begin() { return m_data; }
  float* end() { return m_data + m_size; }
  const float* begin() const { return m_data; }
  const float* end() const { return m_data + m_size; }

  void clear() { m_size = 0; }
  void reserve(size_t n) {
    if (n > m_capacity) grow(n);
  }
  // The size set to n, the edges past the old size left unwritten: the
  // caller writes them in place.
  void resizeUnwritten(size_t n) {
    reserve(n);
    m_size = uint32_t(n);
  }
  void push_back(float v) {
    if (m_size == m_capacity) grow(std::max<size_t>(size_t(m_capacity) * 2, kInline));
    m_data[m_size++] = v;
  }

  friend bool operator==(const GlyphEdges& a, const GlyphEdges& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const std::vector<float>& a, const GlyphEdges& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const GlyphEdges& a, const std::vector<float>& b) { return b == a; }

 private:
  static constexpr size_t kInline = 8;

  bool onHeap() const { return m_data != m_inline; }
  void release() {
    if (onHeap()) delete[] m_data;
    m_data = m_inline;
    m_size = 0;
    m_capacity = kInline;
  }
  void grow(size_t n) {
    // A fragment's text is far shorter; more is a fault, not a size to keep.
    if (n > UINT32_MAX) throw std::bad_alloc();
    auto block = std::make_unique<float[]>(n);
    if (m_size) std::memcpy(block.get(), m_data, m_size * sizeof(float));
    if (onHeap()) delete[] m_data;
    m_data = block.release();
    m_capacity = uint32_t(n);
  }
  void assign(const float* from, const float* to) {
    const size_t n = size_t(to - from);
    m_size = 0;
    reserve(n);
    if (n) std::memmove(m_data, from, n * sizeof(float));
    m_size = uint32_t(n);
  }
  void take(GlyphEdges& o) {
    if (o.onHeap()) {
      m_data = o.m_data;
      m_capacity = o.m_capacity;
    } else {
      m_data = m_inline;
      m_capacity = kInline;
      if (o.m_size) std::memcpy(m_inline, o.m_inline, o.m_size * sizeof(float));
    }
    m_size = o.m_size;
    o.m_data = o.m_inline;
    o.m_size = 0;
    o.m_capacity = kInline;
  }

  // The pointer first: freeing a fragment reads only it, and both edge
  // lists' pointers then share a cache line with the fragment's strings.
  float* m_data = m_inline;
  uint32_t m_size = 0;
  uint32_t m_capacity = kInline;
  float m_inline[kInline];
};

}  // namespace kyv::Qestra
