/*
 * Packs plain byte blocks into a compressed font and wraps it in an EOT header. LzcompEncode
 * optionally run-length codes a block, then writes literals and copies through three HuffmanModel
 * trees into one BitWriter. The trees change after each symbol, so the order of Encode calls is
 * part of the format. MtxContainer joins three such blocks, and MakeEot puts the header in front
 * of the result.
 */
#pragma once
// A test-side LZCOMP encoder and MicroType Express container writer, written
// from the format description independently of the decoder, so that whole
// fonts can be packed and decoded back.
#include <cstdint>
#include <string>
#include <vector>

namespace kyv {
namespace mtxtest {

using Bytes = std::vector<uint8_t>;

// Packs bits into bytes with the first bit in the highest place: Value(5, 4) writes 0, 1, 0, 1.
class BitWriter {
public:
  void Bit(int b) {
    m_cur = static_cast<uint8_t>((m_cur << 1) | (b & 1));
    if (++m_n == 8) Flush();
  }
  void Value(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) Bit((v >> i) & 1);
  }
  // Pads with zero bits to a whole byte, so the bits 101 end as 0xA0; a stream that already ends
  // on a byte gets no padding.
  Bytes Finish() {
    while (m_n != 0) Bit(0);
    return m_out;
  }

private:
  void Flush() {
    m_out.push_back(m_cur);
    m_cur = 0;
    m_n = 0;
  }
  Bytes m_out;
  uint8_t m_cur = 0;
  int m_n = 0;
};

// The adaptive Huffman tree both sides keep in step.
class HuffmanModel {
public:
  // Nodes are numbered from the root at 1 to 2n - 1, with the n leaves last; slot 0 is unused and
  // m_sym is -1 for inner nodes.
  explicit HuffmanModel(int n) : m_parent(2 * n), m_left(2 * n), m_right(2 * n), m_sym(2 * n, -1),
                                 m_weight(2 * n), m_leaf(n) {
    for (int i = 1; i < n; ++i) m_left[i] = 2 * i, m_right[i] = 2 * i + 1;
    for (int i = 2; i < 2 * n; ++i) m_parent[i] = i / 2;
    for (int i = n; i < 2 * n; ++i) m_sym[i] = i - n, m_weight[i] = 1, m_leaf[i - n] = i;
    for (int i = n - 1; i >= 1; --i) m_weight[i] = m_weight[2 * i] + m_weight[2 * i + 1];
    // Sizes in this range are the main tree's. Its warm-up, like the one for small trees below,
    // must match the decoder's update for update, or the codes differ from the first symbol on.
    // LzcompEncode never emits n - 3 or n - 2.
    if (n >= 257 && n <= 511) {
      Update(256);
      Update(257);
      for (int i = 0; i < 12; ++i) Update(n - 3);
      for (int i = 0; i < 6; ++i) Update(n - 2);
    } else {
      for (int k = 0; k < 2; ++k)
        for (int s = 0; s < n; ++s) Update(s);
    }
  }
  void Encode(BitWriter& w, int symbol) {
    // The walk runs from leaf to root, but the decoder reads from the root, so the path is written
    // in reverse. The update comes last because the decoder knows the symbol only after reading
    // it.
    std::vector<int> path;
    for (int a = m_leaf[symbol]; a != 1; a = m_parent[a]) path.push_back(m_right[m_parent[a]] == a);
    for (auto it = path.rbegin(); it != path.rend(); ++it) w.Bit(*it);
    Update(symbol);
  }

private:
  void Update(int symbol) {
    int a = m_leaf[symbol];
    while (a != 1) {
      uint32_t w = m_weight[a];
      int c = a;
      while (c - 1 >= 1 && m_weight[c - 1] == w) --c;
      if (c != a && c > 1) {
        // Weights never rise with the node number. Before a is raised it trades places with the
        // first node of equal weight: for 3 2 2 2, raising the last gives 3 3 2 2. Contents move
        // while positions keep their parents, so just the leaf index or the children's parent
        // links need mending.
        std::swap(m_left[a], m_left[c]);
        std::swap(m_right[a], m_right[c]);
        std::swap(m_sym[a], m_sym[c]);
        for (int x : {a, c}) {
          if (m_sym[x] >= 0) {
            m_leaf[m_sym[x]] = x;
          } else {
            m_parent[m_left[x]] = x;
            m_parent[m_right[x]] = x;
          }
        }
        a = c;
      }
      m_weight[a] = w + 1;
      a = m_parent[a];
    }
    // The loop stops before the root, which is counted here.
    ++m_weight[1];
  }
  std::vector<int> m_parent, m_left, m_right, m_sym;
  std::vector<uint32_t> m_weight;
  std::vector<int> m_leaf;
};

// Run-length stage: escape byte first, runs of 4 or more as escape, count, byte.
inline Bytes RunLengthEncode(const Bytes& in, uint8_t escape) {
  Bytes out{escape};
  for (size_t i = 0; i < in.size();) {
    size_t run = 1;
    while (i + run < in.size() && in[i + run] == in[i] && run < 255) ++run;
    // A count is 4 to 255, so a 0 after the escape is free to mean the escape byte itself. With
    // escape 0xA5, five 0x41 become A5 05 41.
    if (run >= 4 && in[i] != escape) {
      out.insert(out.end(), {escape, static_cast<uint8_t>(run), in[i]});
      i += run;
    } else if (in[i] == escape) {
      out.insert(out.end(), {escape, 0});
      ++i;
    } else {
      out.push_back(in[i++]);
    }
  }
  return out;
}

// LZCOMP with literals and greedy copies found in the recent history.
inline Bytes LzcompEncode(const Bytes& raw, bool rle, bool copies = true) {
  Bytes data = rle ? RunLengthEncode(raw, 0xA5) : raw;
  uint32_t length = static_cast<uint32_t>(data.size());
  int f = 1;
  // f is how many octal digits a distance may have: 1 up to 8 bytes, 2 up to 64, 3 up to 512. It
  // also sets the size of the main tree.
  if (length >= 9) {
    f = 2;
    uint64_t p = 64;
    while (p < length) p *= 8, ++f;
  }
  BitWriter w;
  w.Bit(rle ? 1 : 0);
  HuffmanModel dist(8), len(8), main(259 + 8 * f);
  // This is the length after the run-length stage. It has 24 bits, so the data must stay below 16
  // MiB.
  w.Value(length, 24);
  uint64_t max_dist = 1;
  for (int i = 0; i < f; ++i) max_dist *= 8;
  for (size_t p = 0; p < data.size();) {
    size_t best_len = 0, best_back = 0;
    if (copies) {
      size_t window = std::min<size_t>(p, 4096);
      for (size_t back = 1; back <= window; ++back) {
        size_t l = 0;
        while (p + l < data.size() && data[p + l] == data[p - back + l] && l < 300) ++l;
        if (l > best_len) best_len = l, best_back = back;
      }
    }
    // The stored distance counts back from the end of the copied bytes.
    if (best_len >= 3 && best_back >= best_len && best_back - best_len < 511 &&
        best_back - best_len < max_dist) {
      // The check above that best_back is not below best_len keeps this from wrapping. In abcabc
      // the second abc has back 3 and length 3, so d is 0.
      uint32_t d = static_cast<uint32_t>(best_back - best_len);
      uint32_t code_len = static_cast<uint32_t>(best_len) - 2;
      std::vector<int> chunks;
      do {
        chunks.insert(chunks.begin(), code_len & 3);
        code_len >>= 2;
      } while (code_len);
      std::vector<int> digits;
      do {
        digits.insert(digits.begin(), d & 7);
        d >>= 3;
      } while (d);
      if (static_cast<int>(digits.size()) <= f) {
        int first = chunks[0] | (chunks.size() > 1 ? 4 : 0);
        // Length 9 gives code_len 7, in base 4 the chunks 1 and 3; bit 4 marks that more follow,
        // so first is 5. With d = 10, octal 12, the symbol is 256 + 8 + 5 = 269, then 3 goes to
        // len and 1, 2 to dist.
        main.Encode(w, 256 + 8 * (static_cast<int>(digits.size()) - 1) + first);
        for (size_t k = 1; k < chunks.size(); ++k)
          len.Encode(w, chunks[k] | (k + 1 < chunks.size() ? 4 : 0));
        for (int digit : digits) dist.Encode(w, digit);
        p += best_len;
        continue;
      }
    }
    main.Encode(w, data[p]);
    ++p;
  }
  return w.Finish();
}

// The three-block container of a compressed font.
inline Bytes MtxContainer(const Bytes& b1, const Bytes& b2, const Bytes& b3) {
  Bytes out{3, 0, 0, 0};
  auto u24 = [&](size_t v) {
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  };
  Bytes c1 = LzcompEncode(b1, false), c2 = LzcompEncode(b2, true), c3 = LzcompEncode(b3, false);
  // Offsets count from the start of the container; the first block needs none, as it follows the
  // 10 header bytes.
  u24(10 + c1.size());
  u24(10 + c1.size() + c2.size());
  out.insert(out.end(), c1.begin(), c1.end());
  out.insert(out.end(), c2.begin(), c2.end());
  out.insert(out.end(), c3.begin(), c3.end());
  return out;
}

// An EOT of the given version around font data.
inline Bytes MakeEot(const Bytes& font_data, uint32_t version, uint32_t flags, int size_delta = 0) {
  Bytes h;
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Holds the place of the total size, filled in once the whole length is known.
  le(0, 4);
  le(static_cast<uint32_t>(font_data.size()), 4);
  le(version, 4);
  le(flags, 4);
  h.resize(h.size() + 64, 0);
  h[h.size() - 64 + 18] = 0x4C, h[h.size() - 64 + 19] = 0x50;  // magic number 0x504C
  for (const char* s : {"Fam", "Regular", "1.0", "Fam Regular"}) {
    le(0, 2);
    // Names are UTF-16LE.
    le(static_cast<uint32_t>(2 * std::string(s).size()), 2);
    for (const char* c = s; *c; ++c) h.insert(h.end(), {static_cast<uint8_t>(*c), 0});
  }
  // Version 0x00010000 ends after the four names; later ones add padding and an empty string, and
  // 0x00020002 another 20 zero bytes.
  if (version != 0x00010000) le(0, 2), le(0, 2);
  if (version == 0x00020002) le(0, 4), le(0, 4), le(0, 2), le(0, 2), le(0, 4), le(0, 4);
  h.insert(h.end(), font_data.begin(), font_data.end());
  // A nonzero size_delta makes the header state a size other than the real one; the signed sum
  // allows negative values.
  uint32_t total = static_cast<uint32_t>(static_cast<int>(h.size()) + size_delta);
  for (int i = 0; i < 4; ++i) h[i] = static_cast<uint8_t>(total >> (8 * i));
  return h;
}

}  // namespace mtxtest
}  // namespace kyv
