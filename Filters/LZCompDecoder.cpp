/*
 * Unpacks a block made of literals and back-references that are coded with adaptive Huffman trees,
 * optionally with run lengths on top. Bits pass through MTXBitReader to three trees; each decoded
 * byte enters the history, from which later copies are taken, and then reaches the output directly
 * or through the run-length decoder. The trees change with every symbol read, so reads must follow
 * the order of the stream exactly. The history belongs to the decoder, while the returned buffer
 * is left to the caller.
 */
#include "Filters/LZCompDecoder.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace kyv {
namespace Filters {

namespace {

// Size of the fixed text placed before the data: 32 * 96 pairs of 2 bytes plus 256 * 4 bytes is
// 7168.
constexpr size_t kPreload = 7168;
constexpr int kLengthBits = 24;
constexpr size_t kInitialRoom = 64u << 10;

// Takes bits from the high end of each byte. Past the end it returns 0 bits and sets overrun,
// which stays set, so callers can test it after several reads.
struct MTXBitReader {
  const UChar* data;
  size_t size;
  size_t pos = 0;
  UInt32 current = 0;
  int bits_left = 0;
  bool overrun = false;

  int ReadBit() {
    if (bits_left == 0) {
      if (pos >= size) {
        overrun = true;
        return 0;
      }
      current = data[pos++];
      bits_left = 8;
    }
    --bits_left;
    return (current >> bits_left) & 1;
  }
  UInt32 ReadValue(int n) {
    UInt32 v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | static_cast<UInt32>(ReadBit());
    return v;
  }
};

// The tree lies in an array with the root at 1 and slot 0 unused. Weights never increase with the
// index, and Update relies on this order. An inner node has symbol -1; m_leaf gives the slot of
// each symbol.
class MTXAdaptiveHuffman {
public:
  explicit MTXAdaptiveHuffman(int n) : m_nodes(2 * static_cast<size_t>(n)), m_leaf(n) {
    for (int i = 1; i < n; ++i) {
      m_nodes[i].left = 2 * i;
      m_nodes[i].right = 2 * i + 1;
    }
    for (int i = n; i < 2 * n; ++i) {
      m_nodes[i].symbol = i - n;
      m_nodes[i].weight = 1;
      m_leaf[i - n] = i;
    }
    for (int i = 2 * n - 1; i >= 2; --i) m_nodes[i].parent = i / 2;
    // Runs downwards so that both children have their sums before the parent adds them.
    for (int i = n - 1; i >= 1; --i)
      m_nodes[i].weight = m_nodes[2 * i].weight + m_nodes[2 * i + 1].weight;
    // Starting weights, which the packer must share or the codes would differ. The main tree takes
    // this branch, where n - 3 and n - 2 are the symbols dup2 and dup4; the 8-symbol trees take
    // the other.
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

  int Read(MTXBitReader& bits) {
    int a = 1;
    while (m_nodes[a].symbol < 0) {
      a = bits.ReadBit() ? m_nodes[a].right : m_nodes[a].left;
      if (bits.overrun) return -1;
    }
    int symbol = m_nodes[a].symbol;
    Update(symbol);
    return symbol;
  }

  void Update(int symbol) {
    int a = m_leaf[symbol];
    while (a != 1) {
      UInt32 w = m_nodes[a].weight;
      // Before its weight grows, the node moves to the first slot of equal weight, which keeps the
      // weights in order. In the initial 8-symbol tree, the leaf in slot 15 swaps with slot 8, the
      // first of weight 1.
      if (m_nodes[a - 1].weight == w) {
        int c = a - 1;
        while (c > 1 && m_nodes[c - 1].weight == w) --c;
        if (c > 1) {
          Swap(a, c);
          a = c;
        }
      }
      m_nodes[a].weight = w + 1;
      a = m_nodes[a].parent;
    }
    ++m_nodes[1].weight;
  }

private:
  struct Node {
    int parent = 0, left = 0, right = 0, symbol = -1;
    UInt32 weight = 0;
  };

  // Exchanges the contents of two slots with their subtrees. The parent links belong to the slots
  // and stay, so Update climbs on from the new place.
  void Swap(int a, int c) {
    std::swap(m_nodes[a].left, m_nodes[c].left);
    std::swap(m_nodes[a].right, m_nodes[c].right);
    std::swap(m_nodes[a].symbol, m_nodes[c].symbol);
    std::swap(m_nodes[a].weight, m_nodes[c].weight);
    Relink(a);
    Relink(c);
  }
  void Relink(int a) {
    if (m_nodes[a].symbol >= 0) {
      m_leaf[m_nodes[a].symbol] = a;
    } else {
      m_nodes[m_nodes[a].left].parent = a;
      m_nodes[m_nodes[a].right].parent = a;
    }
  }

  std::vector<Node> m_nodes;
  std::vector<int> m_leaf;
};

struct Output {
  MTXMemoryHandler* mem;
  UChar* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  bool failed = false;

  void Put(UChar b) {
    if (failed) return;
    if (size == capacity) {
      // Grows by half, or by 1 when half is 0, up to the block limit. At the limit, or when
      // reallocation fails, failed is set and data remains for the caller to free.
      size_t grown = capacity + (capacity / 2 > 0 ? capacity / 2 : 1);
      if (grown > kMTXMaxBlockOutput) grown = kMTXMaxBlockOutput;
      if (grown <= size) {
        failed = true;
        return;
      }
      auto* p = static_cast<UChar*>(mem->reallocate(data, grown));
      if (!p) {
        failed = true;
        return;
      }
      data = p;
      capacity = grown;
    }
    data[size++] = b;
  }
};

// The first byte names the escape and is not output. Escape then 0 stands for the escape itself;
// escape, count, value for a run. So 7 1 7 3 9 7 0 gives 1 9 9 9 7.
struct MTXRunLengthDecoder {
  enum State { e_first, e_normal, e_count, e_value } state = e_first;
  UChar escape = 0;
  UChar count = 0;

  void Put(Output& out, UChar b) {
    switch (state) {
      case e_first:
        escape = b;
        state = e_normal;
        break;
      case e_normal:
        if (b == escape)
          state = e_count;
        else
          out.Put(b);
        break;
      case e_count:
        if (b == 0) {
          out.Put(escape);
          state = e_normal;
        } else {
          count = b;
          state = e_value;
        }
        break;
      case e_value:
        for (int i = 0; i < count; ++i) out.Put(b);
        state = e_normal;
        break;
    }
  }
};

}  // namespace

struct MTXLZCompDecoder {
  MTXMemoryHandler* mem;
  UChar* history = nullptr;
  bool error = false;
};

MTXMemoryHandler* MTXMemoryHandler_Create(void* (*allocate)(size_t),
                                          void* (*reallocate)(void*, size_t), void (*free)(void*)) {
  auto* mem = static_cast<MTXMemoryHandler*>(allocate(sizeof(MTXMemoryHandler)));
  if (!mem) return nullptr;
  mem->allocate = allocate;
  mem->reallocate = reallocate;
  mem->free = free;
  return mem;
}

void MTXMemoryHandler_Destroy(MTXMemoryHandler* mem) {
  if (mem) mem->free(mem);
}

// The decoder keeps the handler pointer and frees through it, so the handler must be destroyed
// after the decoder.
MTXLZCompDecoder* MTXLZCompDecoder_Create(MTXMemoryHandler* mem) {
  auto* d = static_cast<MTXLZCompDecoder*>(mem->allocate(sizeof(MTXLZCompDecoder)));
  if (!d) return nullptr;
  new (d) MTXLZCompDecoder{mem};
  return d;
}

void MTXLZCompDecoder_Destroy(MTXLZCompDecoder* decoder) {
  if (!decoder) return;
  MTXMemoryHandler* mem = decoder->mem;
  if (decoder->history) mem->free(decoder->history);
  decoder->~MTXLZCompDecoder();
  mem->free(decoder);
}

// Once an unpack has failed this stays true, as a later unpack does not clear it.
bool MTXLZCompDecoder_HasError(const MTXLZCompDecoder* decoder) { return decoder->error; }

// Null means failure; a declared length of 0 still returns a buffer, with *out_size 0.
UChar* MTXLZCompDecoder_UnpackMemory(MTXLZCompDecoder* decoder, const UChar* data, size_t size,
                                     size_t* out_size, int version) {
  MTXMemoryHandler* mem = decoder->mem;
  *out_size = 0;
  if (decoder->history) {
    mem->free(decoder->history);
    decoder->history = nullptr;
  }
  MTXBitReader bits{data, size};
  MTXRunLengthDecoder rle;
  // Version 1 has no run-length bit, and the short circuit leaves it unread, so the length starts
  // at the first bit there.
  bool use_rle = version != 1 && bits.ReadBit() == 1;
  MTXAdaptiveHuffman dist_coder(8);
  MTXAdaptiveHuffman len_coder(8);
  size_t length = bits.ReadValue(kLengthBits);
  Output out{mem};
  auto fail = [&]() -> UChar* {
    decoder->error = true;
    if (out.data) mem->free(out.data);
    *out_size = 0;
    return nullptr;
  };
  if (bits.overrun) return fail();

  // The number of octal digits a distance may need: the smallest f with 8^f >= length. A length of
  // 100 gives f = 3 and, below, n = 283 symbols.
  int f = 1;
  if (length >= 9) {
    f = 2;
    UInt64 power = 64;
    while (power < length) {
      power *= 8;
      ++f;
    }
  }
  const int dup2 = 256 + 8 * f, dup4 = 257 + 8 * f, dup6 = 258 + 8 * f;
  const int n = 259 + 8 * f;

  // The declared length comes from three bytes of input: history and output
  // start small and grow as bytes are really produced.
  size_t initial = length < kInitialRoom ? length : kInitialRoom;
  size_t history_capacity = kPreload + initial + 1;
  decoder->history = static_cast<UChar*>(mem->allocate(history_capacity));
  if (!decoder->history) return fail();
  UChar* history = decoder->history;
  size_t k = 0;
  // Known text that copies can reach from the first byte on: the pairs (i, j), then each byte
  // value four times. It must match the packer's byte for byte.
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 96; ++j) {
      history[k++] = static_cast<UChar>(i);
      history[k++] = static_cast<UChar>(j);
    }
  for (int v = 0; v < 256; ++v)
    for (int r = 0; r < 4; ++r) history[k++] = static_cast<UChar>(v);

  MTXAdaptiveHuffman main_coder(n);
  out.capacity = initial > 0 ? initial : 1;
  out.data = static_cast<UChar*>(mem->allocate(out.capacity));
  if (!out.data) return fail();

  size_t p = 0;
  bool history_failed = false;
  // The history takes the byte before run lengths are expanded, so p and length count packed
  // bytes, not output. A reallocation may move the block, hence both pointers are renewed.
  auto produce = [&](UChar b) {
    if (kPreload + p >= history_capacity) {
      size_t grown = history_capacity + history_capacity / 2;
      if (grown > kPreload + length + 1) grown = kPreload + length + 1;
      auto* h = static_cast<UChar*>(mem->reallocate(history, grown));
      if (!h) {
        history_failed = true;
        return;
      }
      history = decoder->history = h;
      history_capacity = grown;
    }
    history[kPreload + p] = b;
    ++p;
    if (use_rle)
      rle.Put(out, b);
    else
      out.Put(b);
  };
  while (p < length) {
    int s = main_coder.Read(bits);
    if (s < 0) return fail();
    if (s < 256) {
      produce(static_cast<UChar>(s));
    } else if (s == dup2 || s == dup4 || s == dup6) {
      size_t back = s == dup2 ? 2 : (s == dup4 ? 4 : 6);
      produce(history[kPreload + p - back]);
    } else {
      // A copy symbol holds the digit count and the first length chunk, whose bit 4 means more
      // follow. Symbol 269 gives v = 13, 2 digits and chunk 5; a next chunk of 2 makes the length
      // 4 * 1 + 2, plus 2, so 8.
      int v = s - 256;
      int digits = v / 8 + 1;
      int chunk = v % 8;
      UInt64 copy_len = 0;
      while (true) {
        copy_len = 4 * copy_len + (chunk & 3);
        if (!(chunk & 4)) break;
        chunk = len_coder.Read(bits);
        // The limit also stops a long chain of chunks before copy_len can overflow.
        if (chunk < 0 || copy_len > (1u << kLengthBits)) return fail();
      }
      copy_len += 2;
      UInt64 distance = 0;
      for (int i = 0; i < digits; ++i) {
        int digit = dist_coder.Read(bits);
        if (digit < 0) return fail();
        distance = 8 * distance + static_cast<UInt64>(digit);
      }
      if (distance >= 511) ++copy_len;
      // The distance counts from the end of the source, so the source never overlaps the bytes
      // being made: distance 29 and length 8 start 37 bytes back.
      UInt64 back = distance + copy_len;
      if (back > kPreload + p || p + copy_len > length) return fail();
      size_t from = kPreload + p - static_cast<size_t>(back);
      for (UInt64 i = 0; i < copy_len && !history_failed; ++i) produce(history[from + i]);
    }
    if (out.failed || history_failed) return fail();
  }
  *out_size = out.size;
  // If shrinking fails, the larger block is still valid and is returned as it is.
  if (out.size < out.capacity && out.size > 0) {
    auto* shrunk = static_cast<UChar*>(mem->reallocate(out.data, out.size));
    if (shrunk) out.data = shrunk;
  }
  return out.data;
}

}  // namespace Filters
}  // namespace kyv
