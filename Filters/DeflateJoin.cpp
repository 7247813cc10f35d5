#include "Filters/DeflateJoin.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

  // For walks that check the end themselves, once a symbol: Fill leaves 56
  // bits at least in the buffer, which Bits and Take then read unchecked.
  void Fill() {
    if (m_count < 56) Refill();
  }
  UInt32 Bits(unsigned n) const { return static_cast<UInt32>(m_buffer & ((UInt64(1) << n) - 1)); }
  UInt32 BitsAfter(unsigned skip, unsigned n) const {
    return static_cast<UInt32>((m_buffer >> skip) & ((UInt64(1) << n) - 1));
  }
  void Take(unsigned n) {
    m_buffer >>= n;
    m_count -= n;
  }
  bool Past() const { return Position() > m_bits; }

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

    std::memset(m_fast, 0, sizeof(m_fast[0]) << fast_bits);
    ForEachCode(fast_bits, [this, fast_bits](UInt32 reversed, unsigned len, unsigned symbol) {
      const UInt16 entry = static_cast<UInt16>(symbol | (len << 9));
      for (UInt32 slot = reversed; slot < (1u << fast_bits); slot += 1u << len) m_fast[slot] = entry;
    });
    return true;
  }

  // Hands each code of up to `max_len` bits to `take(reversed code, length,
  // symbol)`. Codes are handed out in symbol order within each length; the
  // stream holds them from their first bit, so they come reversed, as a
  // table of the next bits is indexed.
  template <typename Take>
  void ForEachCode(unsigned max_len, Take&& take) const {
    UInt32 code = 0;
    unsigned index = 0;
    for (unsigned len = 1; len <= max_len; ++len) {
      for (unsigned k = 0; k < m_count[len]; ++k, ++code, ++index) {
        UInt32 reversed = 0;
        for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
        take(reversed, len, m_symbol[index]);
      }
      code <<= 1;
    }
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

// Walks the codes of one Huffman block up to and with its end-of-block code,
// handing each literal or match to `sink(litlen symbol, length extra bits,
// distance symbol, distance extra bits)`.
template <typename Sink>
bool WalkCodes(BitReader& in, const Huffman& literals, const Huffman& distances, Sink&& sink) {
  for (;;) {
    const int symbol = literals.Decode(in);
    if (symbol < 0) return false;
    if (symbol < 256) {
      sink(symbol, 0u, 0, 0u);
      continue;
    }
    if (symbol == 256) return true;
    if (symbol - 257 >= 29) return false;
    const UInt32 length_extra = in.Get(kLengthExtra[symbol - 257]);
    const int distance = distances.Decode(in);
    if (distance < 0 || distance >= 30) return false;
    const UInt32 distance_extra = in.Get(kDistanceExtra[distance]);
    if (in.Failed()) return false;
    sink(symbol, length_extra, distance, distance_extra);
  }
}

// A block's codes as a walk that only counts them needs them, looked up by
// the next bits as a code's one-look-up table is: the bits a literal or a
// match's length takes with its extra bits, or a distance with its own, and
// what the code is. Codes longer than the tables, the end of the block and
// symbols that no stream holds are marked to be decoded one at a time. Built
// from the codes alone: the walk's codes need no one-look-up tables of their
// own.
struct CountTables {
  static constexpr UInt16 kBits = 31, kMatch = 32, kShort = 64, kSlow = 128;
  UInt16 literals[1u << kLiteralFastBits];
  UInt16 distances[1u << kDistanceFastBits];

  void Build(const Huffman& literal_code, const Huffman& distance_code) {
    std::fill_n(literals, 1u << kLiteralFastBits, kSlow);
    std::fill_n(distances, 1u << kDistanceFastBits, kSlow);
    literal_code.ForEachCode(kLiteralFastBits, [this](UInt32 reversed, unsigned len, unsigned symbol) {
      UInt16 entry = kSlow;
      if (symbol < 256) {
        entry = static_cast<UInt16>(len);
      } else if (symbol > 256 && symbol < 286) {
        // Length symbols 257 and 258 are the matches of 3 and 4 bytes.
        entry = static_cast<UInt16>((len + kLengthExtra[symbol - 257]) | kMatch | (symbol <= 258 ? kShort : 0));
      }
      for (UInt32 slot = reversed; slot < (1u << kLiteralFastBits); slot += 1u << len) literals[slot] = entry;
    });
    distance_code.ForEachCode(kDistanceFastBits, [this](UInt32 reversed, unsigned len, unsigned symbol) {
      const UInt16 entry = symbol >= 30 ? kSlow : static_cast<UInt16>(len + kDistanceExtra[symbol]);
      for (UInt32 slot = reversed; slot < (1u << kDistanceFastBits); slot += 1u << len) distances[slot] = entry;
    });
  }
};

// Walks the codes of one Huffman block up to and with its end-of-block code,
// counting them in `tail`: WalkCodes for the counts alone. A literal or a
// match takes one look-up in each table and one shift, without a branch on
// which it is (they alternate at random on most pages); the rare codes the
// tables do not hold go one at a time.
bool CountCodes(BitReader& reader, const Huffman& literals, const Huffman& distances, const CountTables& t,
                DeflateTail& tail) {
  // The reader and the counts in locals, so that they stay in registers
  // rather than go through memory from one code to the next.
  BitReader in = reader;
  UInt64 code_count = 0, match_count = 0, short_count = 0;
  const auto done = [&](bool ok) {
    reader = in;
    tail.literals += code_count - match_count;
    tail.matches += match_count;
    tail.short_matches += short_count;
    return ok;
  };
  for (;;) {
    // 56 bits hold a short length code with its 5 extra bits and a short
    // distance code with its 13.
    in.Fill();
    const UInt16 e = t.literals[in.Bits(kLiteralFastBits)];
    const UInt16 d = t.distances[in.BitsAfter(e & CountTables::kBits, kDistanceFastBits)];
    const UInt64 match = (e >> 5) & 1;
    if (((e | (d & -static_cast<UInt16>(match))) & CountTables::kSlow) == 0) {
      in.Take((e & CountTables::kBits) + ((d & CountTables::kBits) & -static_cast<unsigned>(match)));
      ++code_count;
      match_count += match;
      short_count += (e >> 6) & 1;
      if (in.Past()) return done(false);
      continue;
    }
    // One code at a time.
    const int symbol = literals.Decode(in);
    if (symbol < 0) return done(false);
    in.Fill();
    if (symbol < 256) {
      ++code_count;
      continue;
    }
    if (symbol == 256) return done(!in.Past());
    if (symbol - 257 >= 29) return done(false);
    in.Take(kLengthExtra[symbol - 257]);
    ++code_count;
    ++match_count;
    short_count += symbol <= 258;
    const int distance = distances.Decode(in);
    if (distance < 0 || distance >= 30) return done(false);
    in.Fill();
    in.Take(kDistanceExtra[distance]);
    if (in.Past()) return done(false);
  }
}

// `fast` false leaves the codes without their one-look-up tables (a walk
// that counts the codes looks them up in tables of its own).
bool ReadDynamicCodes(BitReader& in, Huffman& literals, Huffman& distances, bool fast = true) {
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
  return literals.Build(lengths, nlit, fast ? kLiteralFastBits : 0) &&
         distances.Build(lengths + nlit, ndist, fast ? kDistanceFastBits : 0);
}

void FixedCodes(Huffman& literals, Huffman& distances, bool fast = true) {
  UChar lengths[288];
  std::memset(lengths, 8, 144);
  std::memset(lengths + 144, 9, 112);
  std::memset(lengths + 256, 7, 24);
  std::memset(lengths + 280, 8, 8);
  literals.Build(lengths, 288, fast ? kLiteralFastBits : 0);
  std::memset(lengths, 5, 30);
  distances.Build(lengths, 30, fast ? kDistanceFastBits : 0);
}


// ---- Recoding ----

// Writes bits least significant first, as deflate packs them.
class BitWriter {
public:
  void Put(UInt32 value, unsigned n) {
    m_buffer |= UInt64(value) << m_count;
    m_count += n;
    while (m_count >= 8) {
      m_out.push_back(static_cast<UChar>(m_buffer));
      m_buffer >>= 8;
      m_count -= 8;
    }
  }
  std::vector<UChar> Finish() {
    if (m_count > 0) m_out.push_back(static_cast<UChar>(m_buffer));
    m_buffer = 0;
    m_count = 0;
    return std::move(m_out);
  }

private:
  std::vector<UChar> m_out;
  UInt64 m_buffer = 0;
  unsigned m_count = 0;
};

constexpr unsigned kLiteralSymbols = 286;
constexpr unsigned kFixedLiteralSymbols = 288;
constexpr unsigned kDistanceSymbols = 30;

// One literal or match: the literal/length symbol (9 bits), the distance
// symbol (5), and their extra bits (5 and 13).
struct Token {
  UInt32 packed;
  static Token Make(int litlen, UInt32 length_extra, int distance, UInt32 distance_extra) {
    return {UInt32(litlen) | UInt32(distance) << 9 | length_extra << 14 | distance_extra << 19};
  }
  unsigned LitLen() const { return packed & 0x1FF; }
  unsigned Distance() const { return (packed >> 9) & 0x1F; }
  UInt32 LengthExtra() const { return (packed >> 14) & 0x1F; }
  UInt32 DistanceExtra() const { return packed >> 19; }
};

struct Frequencies {
  UInt32 literals[kLiteralSymbols] = {};
  UInt32 distances[kDistanceSymbols] = {};
  UInt64 extra_bits = 0;

  void Add(const Frequencies& o) {
    for (unsigned i = 0; i < kLiteralSymbols; ++i) literals[i] += o.literals[i];
    for (unsigned i = 0; i < kDistanceSymbols; ++i) distances[i] += o.distances[i];
    extra_bits += o.extra_bits;
  }
};

// Huffman code lengths of at most `limit` bits for the counts (n at most
// kLiteralSymbols); every code has at least two symbols (a lone one gets a
// partner), so that it is complete.
void BuildLengths(const UInt32* counts, unsigned n, unsigned limit, UChar* lengths) {
  UInt32 weight[kLiteralSymbols];
  std::memcpy(weight, counts, n * sizeof(UInt32));
  for (;;) {
    std::memset(lengths, 0, n);
    UInt16 used[kLiteralSymbols];
    unsigned leaves = 0;
    for (unsigned i = 0; i < n; ++i)
      if (weight[i]) used[leaves++] = static_cast<UInt16>(i);
    if (leaves < 2) {
      const unsigned a = leaves == 0 ? 0 : used[0];
      lengths[a] = 1;
      lengths[a == 0 ? 1 : 0] = 1;
      return;
    }
    std::sort(used, used + leaves,
              [&](unsigned a, unsigned b) { return weight[a] != weight[b] ? weight[a] < weight[b] : a < b; });
    // Two queues: the leaves in order, and the inner nodes as they are made
    // (their weights never decrease).
    UInt64 node_weight[2 * kLiteralSymbols];
    UInt16 parent[2 * kLiteralSymbols];
    for (unsigned i = 0; i < leaves; ++i) node_weight[i] = weight[used[i]];
    unsigned next_leaf = 0, next_inner = leaves, made = leaves;
    auto take = [&]() {
      if (next_leaf < leaves && (next_inner >= made || node_weight[next_leaf] <= node_weight[next_inner]))
        return next_leaf++;
      return next_inner++;
    };
    while (made < 2 * leaves - 1) {
      const unsigned x = take(), y = take();
      node_weight[made] = node_weight[x] + node_weight[y];
      parent[x] = parent[y] = static_cast<UInt16>(made);
      ++made;
    }
    // Depths from the root (the last node made) down.
    UChar depth[2 * kLiteralSymbols];
    depth[made - 1] = 0;
    unsigned deepest = 0;
    for (unsigned i = made - 1; i-- > 0;) {
      depth[i] = static_cast<UChar>(depth[parent[i]] + 1);
      if (i < leaves) deepest = std::max<unsigned>(deepest, depth[i]);
    }
    if (deepest <= limit) {
      for (unsigned i = 0; i < leaves; ++i) lengths[used[i]] = depth[i];
      return;
    }
    // Too deep: flatten the counts and build again.
    for (unsigned i = 0; i < n; ++i)
      if (weight[i]) weight[i] = (weight[i] >> 1) | 1;
  }
}

// Canonical codes for the lengths, bit-reversed for writing.
void BuildCodes(const UChar* lengths, unsigned n, UInt16* codes) {
  UInt16 count[kMaxCodeLength + 1] = {};
  for (unsigned i = 0; i < n; ++i) ++count[lengths[i]];
  count[0] = 0;
  UInt16 next[kMaxCodeLength + 2] = {};
  UInt32 code = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = static_cast<UInt16>(code);
  }
  for (unsigned i = 0; i < n; ++i) {
    const unsigned len = lengths[i];
    if (!len) continue;
    const UInt32 c = next[len]++;
    UInt32 reversed = 0;
    for (unsigned b = 0; b < len; ++b) reversed |= ((c >> b) & 1u) << (len - 1 - b);
    codes[i] = static_cast<UInt16>(reversed);
  }
}

const UChar kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A block's code: lengths, codes, and the header that sends them.
struct BlockCode {
  bool fixed = false;
  // The fixed code has 288 literal/length codes (two never used), which
  // place the longer codes.
  UChar literal_lengths[kFixedLiteralSymbols] = {};
  UChar distance_lengths[kDistanceSymbols] = {};
  UInt16 literal_codes[kFixedLiteralSymbols] = {};
  UInt16 distance_codes[kDistanceSymbols] = {};
  unsigned nlit = 257, ndist = 1, ncode = 4;
  // Run-length coded lengths: symbol, extra bits and their count.
  struct LengthToken {
    UChar symbol, extra, extra_bits;
  };
  LengthToken tokens[kLiteralSymbols + kDistanceSymbols];
  unsigned ntokens = 0;
  UChar code_lengths[19] = {};
  UInt16 code_codes[19] = {};
  UInt64 header_bits = 0;
  UInt64 data_bits = 0;

  UInt64 Bits() const { return header_bits + data_bits; }

  void MakeFixed(const Frequencies& f) {
    fixed = true;
    std::memset(literal_lengths, 8, 144);
    std::memset(literal_lengths + 144, 9, 112);
    std::memset(literal_lengths + 256, 7, 24);
    std::memset(literal_lengths + 280, 8, kFixedLiteralSymbols - 280);
    std::memset(distance_lengths, 5, kDistanceSymbols);
    header_bits = 3;
    Finish(f);
  }

  void MakeDynamic(const Frequencies& f) {
    fixed = false;
    BuildLengths(f.literals, kLiteralSymbols, kMaxCodeLength, literal_lengths);
    literal_lengths[286] = literal_lengths[287] = 0;
    BuildLengths(f.distances, kDistanceSymbols, kMaxCodeLength, distance_lengths);
    nlit = kLiteralSymbols;
    while (nlit > 257 && literal_lengths[nlit - 1] == 0) --nlit;
    ndist = kDistanceSymbols;
    while (ndist > 1 && distance_lengths[ndist - 1] == 0) --ndist;
    UChar all[kLiteralSymbols + kDistanceSymbols];
    std::memcpy(all, literal_lengths, nlit);
    std::memcpy(all + nlit, distance_lengths, ndist);
    const unsigned total = nlit + ndist;
    ntokens = 0;
    for (unsigned i = 0; i < total;) {
      const UChar len = all[i];
      unsigned run = 1;
      while (i + run < total && all[i + run] == len) ++run;
      i += run;
      if (len == 0) {
        while (run >= 11) {
          const unsigned r = std::min(run, 138u);
          Push({18, static_cast<UChar>(r - 11), 7});
          run -= r;
        }
        if (run >= 3) {
          Push({17, static_cast<UChar>(run - 3), 3});
          run = 0;
        }
      } else {
        Push({len, 0, 0});
        --run;
        while (run >= 3) {
          const unsigned r = std::min(run, 6u);
          Push({16, static_cast<UChar>(r - 3), 2});
          run -= r;
        }
      }
      while (run-- > 0) Push({len, 0, 0});
    }
    UInt32 counts[19] = {};
    for (unsigned i = 0; i < ntokens; ++i) ++counts[tokens[i].symbol];
    BuildLengths(counts, 19, 7, code_lengths);
    ncode = 19;
    while (ncode > 4 && code_lengths[kCodeLengthOrder[ncode - 1]] == 0) --ncode;
    header_bits = 3 + 5 + 5 + 4 + 3 * UInt64(ncode);
    for (unsigned i = 0; i < ntokens; ++i) header_bits += code_lengths[tokens[i].symbol] + tokens[i].extra_bits;
    Finish(f);
  }

  void Push(LengthToken t) { tokens[ntokens++] = t; }

  void Finish(const Frequencies& f) {
    data_bits = f.extra_bits;
    for (unsigned i = 0; i < kLiteralSymbols; ++i) data_bits += UInt64(f.literals[i]) * literal_lengths[i];
    for (unsigned i = 0; i < kDistanceSymbols; ++i) data_bits += UInt64(f.distances[i]) * distance_lengths[i];
  }

  // The bits of the fixed code for the counts.
  static UInt64 FixedBits(const Frequencies& f) {
    UInt64 bits = 3 + f.extra_bits + UInt64(5) * std::accumulate(f.distances, f.distances + kDistanceSymbols, UInt64(0));
    for (unsigned i = 0; i < kLiteralSymbols; ++i)
      bits += UInt64(f.literals[i]) * (i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8);
    return bits;
  }

  // Makes the cheaper of the fixed and a dynamic code; its bits.
  UInt64 Best(const Frequencies& f) {
    const UInt64 fixed_bits = FixedBits(f);
    MakeDynamic(f);
    if (fixed_bits < Bits()) MakeFixed(f);
    return Bits();
  }

  // Codes for writing.
  void MakeCodes() {
    BuildCodes(literal_lengths, kFixedLiteralSymbols, literal_codes);
    BuildCodes(distance_lengths, kDistanceSymbols, distance_codes);
    if (!fixed) BuildCodes(code_lengths, 19, code_codes);
  }

  void WriteHeader(BitWriter& out, bool last) const {
    out.Put(last ? 1 : 0, 1);
    out.Put(fixed ? 1 : 2, 2);
    if (fixed) return;
    out.Put(nlit - 257, 5);
    out.Put(ndist - 1, 5);
    out.Put(ncode - 4, 4);
    for (unsigned i = 0; i < ncode; ++i) out.Put(code_lengths[kCodeLengthOrder[i]], 3);
    for (unsigned i = 0; i < ntokens; ++i) {
      const LengthToken& t = tokens[i];
      out.Put(code_codes[t.symbol], code_lengths[t.symbol]);
      if (t.extra_bits) out.Put(t.extra, t.extra_bits);
    }
  }

  void WriteToken(BitWriter& out, Token t) const {
    const unsigned s = t.LitLen();
    out.Put(literal_codes[s], literal_lengths[s]);
    if (s < 257) return;
    if (kLengthExtra[s - 257]) out.Put(t.LengthExtra(), kLengthExtra[s - 257]);
    const unsigned d = t.Distance();
    out.Put(distance_codes[d], distance_lengths[d]);
    if (kDistanceExtra[d]) out.Put(t.DistanceExtra(), kDistanceExtra[d]);
  }
};

// The length symbol of a match of `length` bytes (3 to 258) and its extra
// bits.
Token RunToken(unsigned length) {
  static const UInt16 kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  unsigned s = 28;
  while (kLengthBase[s] > length) --s;
  return Token::Make(static_cast<int>(257 + s), length - kLengthBase[s], 0, 0);  // distance 1: symbol 0
}

// Counts the bytes from `at` (up to `end`, at most 258) equal to `value`.
unsigned RunLength(const UChar* at, const UChar* end, UChar value) {
  const size_t most = std::min<size_t>(258, static_cast<size_t>(end - at));
  size_t n = 0;
#if defined(__SSE2__)
  const __m128i all = _mm_set1_epi8(static_cast<char>(value));
  for (; n + 16 <= most; n += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + n));
    const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, all)));
    if (equal != 0xFFFF) return static_cast<unsigned>(n + std::countr_one(equal));
  }
#endif
  const UInt64 word = 0x0101010101010101ull * value;
  for (; n + 8 <= most; n += 8) {
    UInt64 chunk;
    std::memcpy(&chunk, at + n, 8);
    if (chunk != word) return static_cast<unsigned>(n + std::countr_zero(chunk ^ word) / 8);
  }
  while (n < most && at[n] == value) ++n;
  return static_cast<unsigned>(n);
}

}  // namespace

std::vector<UChar> RecodeDeflateBlocks(const UChar* data, size_t size) {
  // The blocks' tokens and counts (end-of-block codes counted, not stored).
  std::vector<Token> tokens;
  std::vector<size_t> block_start;
  std::vector<Frequencies> blocks;
  {
    BitReader in(data, size);
    Huffman literals, distances;
    for (;;) {
      const UInt32 last = in.Get(1);
      const UInt32 type = in.Get(2);
      if (in.Failed()) return {};
      if (type == 0) {
        in.AlignToByte();
        const UInt32 length = in.Get(16);
        const UInt32 complement = in.Get(16);
        if (in.Failed() || length != (~complement & 0xFFFFu) || length != 0) return {};
      } else if (type == 1 || type == 2) {
        if (type == 1) {
          FixedCodes(literals, distances);
        } else if (!ReadDynamicCodes(in, literals, distances)) {
          return {};
        }
        block_start.push_back(tokens.size());
        blocks.emplace_back();
        Frequencies& f = blocks.back();
        const bool ok = WalkCodes(in, literals, distances, [&](int litlen, UInt32 le, int dist, UInt32 de) {
          tokens.push_back(Token::Make(litlen, le, dist, de));
          ++f.literals[litlen];
          if (litlen >= 257) {
            ++f.distances[dist];
            f.extra_bits += kLengthExtra[litlen - 257] + kDistanceExtra[dist];
          }
        });
        if (!ok) return {};
        ++f.literals[256];
      } else {
        return {};
      }
      if (in.Failed()) return {};
      if (last) break;
    }
  }
  block_start.push_back(tokens.size());
  if (blocks.empty()) return {};

  // Neighbouring blocks are merged while one code for them is shorter than
  // separate codes.
  struct Group {
    size_t first_block, end_block;
    Frequencies counts;
    UInt64 bits;
  };
  std::vector<Group> groups;
  BlockCode code;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const UInt64 alone = code.Best(blocks[b]);
    if (!groups.empty()) {
      Group& g = groups.back();
      Frequencies merged = g.counts;
      merged.Add(blocks[b]);
      merged.literals[256] -= 1;  // one end-of-block code instead of two
      const UInt64 together = code.Best(merged);
      if (together <= g.bits + alone) {
        g.counts = merged;
        g.bits = together;
        g.end_block = b + 1;
        continue;
      }
    }
    groups.push_back({b, b + 1, blocks[b], alone});
  }
  UInt64 total = 0;
  for (const Group& g : groups) total += g.bits;
  if ((total + 7) / 8 >= size) return {};

  BitWriter out;
  for (size_t i = 0; i < groups.size(); ++i) {
    const Group& g = groups[i];
    code.Best(g.counts);
    code.MakeCodes();
    code.WriteHeader(out, i + 1 == groups.size());
    for (size_t t = block_start[g.first_block]; t < block_start[g.end_block]; ++t) code.WriteToken(out, tokens[t]);
    code.WriteToken(out, Token::Make(256, 0, 0, 0));
  }
  std::vector<UChar> result = out.Finish();
  if (result.size() >= size) return {};
  return result;
}

bool FindDeflateTail(const UChar* data, size_t size, DeflateTail& tail) {
  tail = DeflateTail();
  BitReader in(data, size);
  Huffman literals, distances;
  CountTables tables;
  // Every block takes at least three bits, so the walk ends with the data.
  for (;;) {
    const UInt64 header = in.Position();
    ++tail.blocks;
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
      FixedCodes(literals, distances, false);
      tables.Build(literals, distances);
      if (!CountCodes(in, literals, distances, tables, tail)) return false;
    } else if (type == 2) {
      if (!ReadDynamicCodes(in, literals, distances, false)) return false;
      tables.Build(literals, distances);
      if (!CountCodes(in, literals, distances, tables, tail)) return false;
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

size_t ContinueDeflateStream(UChar* data, size_t size, DeflateTail* walked) {
  DeflateTail tail;
  if (!FindDeflateTail(data, size, tail)) return 0;
  if (walked) *walked = tail;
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

std::vector<UChar> DeflateRuns(const UChar* data, size_t size, bool last, size_t limit) {
  if (size == 0) return {};
  std::vector<Token> tokens;
  Frequencies f;
  // Every code takes at least a bit: past this many tokens the stream cannot
  // come under the limit.
  const UInt64 most_tokens = UInt64(limit) * 8;
  const UChar* const end = data + size;
  const UChar* at = data;
  while (at < end) {
    if (tokens.size() >= most_tokens) return {};
    const unsigned run = at > data ? RunLength(at, end, at[-1]) : 0;
    if (run >= 3) {
      const Token t = RunToken(run);
      tokens.push_back(t);
      ++f.literals[t.LitLen()];
      ++f.distances[0];
      f.extra_bits += kLengthExtra[t.LitLen() - 257];
      at += run;
    } else {
      tokens.push_back(Token::Make(*at, 0, 0, 0));
      ++f.literals[*at];
      ++at;
    }
  }
  ++f.literals[256];
  BlockCode code;
  if ((code.Best(f) + 7) / 8 >= limit) return {};
  code.MakeCodes();
  BitWriter out;
  code.WriteHeader(out, last);
  for (const Token& t : tokens) code.WriteToken(out, t);
  code.WriteToken(out, Token::Make(256, 0, 0, 0));
  if (!last) out.Put(0, 3);  // an empty stored block, as a sync flush ends
  std::vector<UChar> result = out.Finish();
  if (!last) result.insert(result.end(), {0, 0, 0xFF, 0xFF});
  if (result.size() >= limit) return {};
  return result;
}

}  // namespace Filters
}  // namespace kyv
