#pragma once
// A textbook LZW encoder, to make the streams the decoder is tested and
// measured on.
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

namespace kyv {
namespace testing {

// Packs codes most significant bit first with the given widths.
class LzwCodeWriter {
 public:
  void Put(unsigned code, int width) {
    for (int i = width - 1; i >= 0; --i) {
      m_acc = (m_acc << 1) | ((code >> i) & 1);
      if (++m_bits == 8) {
        m_out.push_back(static_cast<unsigned char>(m_acc));
        m_acc = 0;
        m_bits = 0;
      }
    }
  }
  std::vector<unsigned char> Finish() {
    if (m_bits) m_out.push_back(static_cast<unsigned char>(m_acc << (8 - m_bits)));
    m_bits = 0;
    return m_out;
  }

 private:
  std::vector<unsigned char> m_out;
  unsigned m_acc = 0;
  int m_bits = 0;
};

// It adds each table entry one code before the decoder does, so it widens
// its codes when its next code is one past the decoder's switch point; it
// clears the table well before codes would need 13 bits.
inline std::vector<unsigned char> LzwEncode(const std::vector<unsigned char>& in, int early_change) {
  LzwCodeWriter w;
  int width = 9;
  int next = 258;
  std::map<std::pair<int, int>, int> table;
  w.Put(256, width);
  int cur = -1;
  for (unsigned char b : in) {
    if (cur < 0) {
      cur = b;
      continue;
    }
    auto it = table.find({cur, b});
    if (it != table.end()) {
      cur = it->second;
      continue;
    }
    w.Put(static_cast<unsigned>(cur), width);
    table[{cur, b}] = next++;
    if (next + early_change == 513) width = 10;
    if (next + early_change == 1025) width = 11;
    if (next + early_change == 2049) width = 12;
    cur = b;
    if (next >= 4000) {
      w.Put(256, width);
      table.clear();
      next = 258;
      width = 9;
    }
  }
  if (cur >= 0) w.Put(static_cast<unsigned>(cur), width);
  w.Put(257, width);
  return w.Finish();
}

}  // namespace testing
}  // namespace kyv
