#include "Filters/DeflateJoin.h"

#include <bit>
#include <cstring>

namespace kyv {
namespace Filters {

namespace {

// Reads a deflate stream's bits, least significant first, through a 64-bit
// buffer. Reading past the end yields zeros and marks the reader failed.
class BitReader {
public:
  BitReader(const UChar* data, size_t size) : m_data(data), m_size(size), m_bits(UInt64(size) * 8) {}

  UInt64 Position() const { return UInt64(m_next) * 8 - m_count; }
  bool Failed() const { return m_failed; }

  // The next `n` bits (at most 32) without taking them; zeros past the end.
  UInt32 Peek(unsigned n) {
    if (m_count < n) Refill();
    return static_cast<UInt32>(m_buffer & ((UInt64(1) << n) - 1));
  }

  UInt32 Get(unsigned n) {
    const UInt32 value = Peek(n);
    Drop(n);
    return value;
  }

  // Takes `n` bits (at most 32) that were peeked.
  void Drop(unsigned n) {
    m_buffer >>= n;
    m_count -= n;
    if (Position() > m_bits) m_failed = true;
  }

  void Skip(UInt64 n) {
    if (n <= 32) {
      Get(static_cast<unsigned>(n));
      return;
    }
    const UInt64 to = Position() + n;
    if (to > m_bits) {
      m_failed = true;
      return;
    }
    m_next = static_cast<size_t>(to >> 3);
    m_buffer = 0;
    m_count = 0;
    Get(static_cast<unsigned>(to & 7));
  }

  void AlignToByte() { Get(m_count & 7); }

private:
  // Fills the buffer to at least 56 bits; bytes past the end read as zeros.
  // Bits above the count may already hold the bytes that follow, which a
  // later fill puts in the same places again.
  void Refill() {
    static_assert(std::endian::native == std::endian::little, "the word load takes bytes in stream order");
    if (m_next + 8 <= m_size) {
      UInt64 word;
      std::memcpy(&word, m_data + m_next, 8);
      m_buffer |= word << m_count;
      m_next += (63 - m_count) >> 3;
      m_count |= 56;
      return;
    }
    while (m_count <= 56) {
      const UInt64 byte = m_next < m_size ? m_data[m_next] : 0;
      m_buffer |= byte << m_count;
      m_count += 8;
      ++m_next;
    }
  }

  const UChar* m_data;
  size_t m_size;
  UInt64 m_bits;
  size_t m_next = 0;  // the next byte to go into the buffer
  UInt64 m_buffer = 0;
  unsigned m_count = 0;  // bits in the buffer
  bool m_failed = false;
};

constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kMaxFastBits = 10;

// A canonical Huffman code: the symbols in code order with the number of
// codes of each length, and a table that decodes codes of up to `fast_bits`
// bits with one look-up.
class Huffman {
public:
  // False for lengths that over-subscribe the code; an incomplete code is
  // accepted (its unused codes fail when met).
  // `fast_bits` (at most kMaxFastBits) sizes the one-look-up table: small
  // codes (the distances, the code lengths) fill a smaller one faster.
  bool Build(const UChar* lengths, unsigned n, unsigned fast_bits) {
    m_fast_bits = fast_bits;
    std::memset(m_count, 0, sizeof m_count);
    for (unsigned s = 0; s < n; ++s) ++m_count[lengths[s]];
    m_count[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
      left = left * 2 - m_count[len];
      if (left < 0) return false;
    }
    UInt16 offset[kMaxCodeLength + 2];
    offset[1] = 0;
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) offset[len + 1] = offset[len] + m_count[len];
    for (unsigned s = 0; s < n; ++s)
      if (lengths[s]) m_symbol[offset[lengths[s]]++] = static_cast<UInt16>(s);

    // Codes are handed out in symbol order within each length; the stream
    // holds them from their first bit, so the table is indexed reversed.
    std::memset(m_fast, 0, sizeof(m_fast[0]) << fast_bits);
    UInt32 code = 0;
    unsigned index = 0;
    for (unsigned len = 1; len <= fast_bits; ++len) {
      for (unsigned k = 0; k < m_count[len]; ++k, ++code, ++index) {
        UInt32 reversed = 0;
        for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
        const UInt16 entry = static_cast<UInt16>(m_symbol[index] | (len << 9));
        for (UInt32 slot = reversed; slot < (1u << fast_bits); slot += 1u << len) m_fast[slot] = entry;
      }
      code <<= 1;
    }
    return true;
  }

  // The next symbol, or -1 for a code the table does not hold or the end of
  // the data.
  int Decode(BitReader& in) const {
    const UInt16 entry = m_fast[in.Peek(m_fast_bits)];
    const unsigned len = entry >> 9;
    if (len != 0) {
      in.Drop(len);
      return in.Failed() ? -1 : entry & 0x1FF;
    }
    // Longer codes, one bit at a time in canonical order.
    int code = 0, first = 0, index = 0;
    for (unsigned l = 1; l <= kMaxCodeLength; ++l) {
      code |= static_cast<int>(in.Get(1));
      if (in.Failed()) return -1;
      const int count = m_count[l];
      if (code - first < count) return m_symbol[index + (code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }

private:
  UInt16 m_count[kMaxCodeLength + 1];
  UInt16 m_symbol[288];
  unsigned m_fast_bits = 0;
  UInt16 m_fast[1u << kMaxFastBits];
};

constexpr unsigned kLiteralFastBits = 10;
constexpr unsigned kDistanceFastBits = 8;

const UChar kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const UChar kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                  6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Skips the codes of one Huffman block up to and with its end-of-block code.
bool SkipCodes(BitReader& in, const Huffman& literals, const Huffman& distances) {
  for (;;) {
    const int symbol = literals.Decode(in);
    if (symbol < 0) return false;
    if (symbol < 256) continue;
    if (symbol == 256) return true;
    if (symbol - 257 >= 29) return false;
    in.Skip(kLengthExtra[symbol - 257]);
    const int distance = distances.Decode(in);
    if (distance < 0 || distance >= 30) return false;
    in.Skip(kDistanceExtra[distance]);
    if (in.Failed()) return false;
  }
}

bool ReadDynamicCodes(BitReader& in, Huffman& literals, Huffman& distances) {
  static const UChar kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  const unsigned nlit = in.Get(5) + 257;
  const unsigned ndist = in.Get(5) + 1;
  const unsigned ncode = in.Get(4) + 4;
  if (nlit > 286 || ndist > 30) return false;
  UChar code_lengths[19] = {};
  for (unsigned i = 0; i < ncode; ++i) code_lengths[kOrder[i]] = static_cast<UChar>(in.Get(3));
  Huffman lengths_code;
  if (in.Failed() || !lengths_code.Build(code_lengths, 19, 7)) return false;
  UChar lengths[286 + 30];
  unsigned n = 0;
  while (n < nlit + ndist) {
    const int symbol = lengths_code.Decode(in);
    if (symbol < 0) return false;
    if (symbol < 16) {
      lengths[n++] = static_cast<UChar>(symbol);
      continue;
    }
    UChar value = 0;
    unsigned repeat;
    if (symbol == 16) {
      if (n == 0) return false;
      value = lengths[n - 1];
      repeat = 3 + in.Get(2);
    } else if (symbol == 17) {
      repeat = 3 + in.Get(3);
    } else {
      repeat = 11 + in.Get(7);
    }
    if (in.Failed() || n + repeat > nlit + ndist) return false;
    while (repeat--) lengths[n++] = value;
  }
  if (lengths[256] == 0) return false;
  return literals.Build(lengths, nlit, kLiteralFastBits) && distances.Build(lengths + nlit, ndist, kDistanceFastBits);
}

void FixedCodes(Huffman& literals, Huffman& distances) {
  UChar lengths[288];
  std::memset(lengths, 8, 144);
  std::memset(lengths + 144, 9, 112);
  std::memset(lengths + 256, 7, 24);
  std::memset(lengths + 280, 8, 8);
  literals.Build(lengths, 288, kLiteralFastBits);
  std::memset(lengths, 5, 30);
  distances.Build(lengths, 30, kDistanceFastBits);
}

}  // namespace

bool FindDeflateTail(const UChar* data, size_t size, DeflateTail& tail) {
  BitReader in(data, size);
  Huffman literals, distances;
  // Every block takes at least three bits, so the walk ends with the data.
  for (;;) {
    const UInt64 header = in.Position();
    const UInt32 last = in.Get(1);
    const UInt32 type = in.Get(2);
    if (in.Failed()) return false;
    if (type == 0) {
      in.AlignToByte();
      const UInt32 length = in.Get(16);
      const UInt32 complement = in.Get(16);
      if (in.Failed() || length != (~complement & 0xFFFFu)) return false;
      in.Skip(UInt64(length) * 8);
    } else if (type == 1) {
      FixedCodes(literals, distances);
      if (!SkipCodes(in, literals, distances)) return false;
    } else if (type == 2) {
      if (!ReadDynamicCodes(in, literals, distances) || !SkipCodes(in, literals, distances)) return false;
    } else {
      return false;
    }
    if (in.Failed()) return false;
    if (last) {
      tail.final_header_bit = header;
      tail.end_bit = in.Position();
      return true;
    }
  }
}

size_t ContinueDeflateStream(UChar* data, size_t size) {
  DeflateTail tail;
  if (!FindDeflateTail(data, size, tail)) return 0;
  data[tail.final_header_bit >> 3] &= static_cast<UChar>(~(1u << (tail.final_header_bit & 7)));
  // An empty stored block: three zero header bits after the last code, zeros
  // up to the byte boundary, then the length 0 and its complement.
  const size_t end_byte = static_cast<size_t>(tail.end_bit >> 3);
  if (tail.end_bit & 7) data[end_byte] &= static_cast<UChar>((1u << (tail.end_bit & 7)) - 1);
  const size_t aligned = static_cast<size_t>((tail.end_bit + 3 + 7) / 8);
  for (size_t i = (tail.end_bit & 7) ? end_byte + 1 : end_byte; i < aligned; ++i) data[i] = 0;
  data[aligned] = 0;
  data[aligned + 1] = 0;
  data[aligned + 2] = 0xFF;
  data[aligned + 3] = 0xFF;
  return aligned + 4;
}

}  // namespace Filters
}  // namespace kyv
