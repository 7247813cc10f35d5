#pragma once
// Sources, sinks and reference data shared by the tests of the stream codecs
// (ASCII85 to LZMA, predictors, ciphers, image rows).
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "Filters/BufFilter.h"
#include "Filters/FilterReader.h"

namespace kyv {
namespace Filters {
namespace kit {

using Bytes = std::vector<UChar>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string ToString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// An input filter over a copy of some bytes that hands them out in windows of
// at most `window` bytes, to exercise decoders across window boundaries.
class WindowedSource : public BufFilter {
public:
  WindowedSource(Bytes data, UInt32 window)
      : BufFilter(nullptr, std::max<UInt32>(window, 1), true), m_data(std::move(data)) {}
  const char* GetName() const override { return "WindowedSource"; }
  void Flush() override { ++m_flushes; }
  UInt32 Process() override {
    size_t left = m_data.size() - m_pos;
    UInt32 k = static_cast<UInt32>(std::min<size_t>(left, m_buf_size));
    if (k) std::memcpy(mp_buf_begin, m_data.data() + m_pos, k);
    m_pos += k;
    return k;
  }
  // Bytes of the data that were never consumed.
  UInt64 Unconsumed() const { return m_data.size() - m_count; }
  int Flushes() const { return m_flushes; }

private:
  Bytes m_data;
  size_t m_pos = 0;
  int m_flushes = 0;
};

inline std::unique_ptr<Filter> Source(const Bytes& data, UInt32 window = 1 << 20) {
  return std::make_unique<WindowedSource>(data, window);
}
inline std::unique_ptr<Filter> Source(const std::string& data, UInt32 window = 1 << 20) {
  return Source(ToBytes(data), window);
}

// An output filter that collects everything passed to it, in windows of at
// most `window` bytes; a window of 0 makes a sink without room.
class CollectingSink : public BufFilter {
public:
  explicit CollectingSink(UInt32 window = 4096)
      : BufFilter(nullptr, std::max<UInt32>(window, 1), false), m_window(window) {
    if (window == 0) m_window_len = 0;
  }
  const char* GetName() const override { return "CollectingSink"; }
  void Flush() override {
    Take();
    ++m_flushes;
  }
  UInt32 Process() override {
    Take();
    return m_window;
  }
  const Bytes& Data() const { return m_data; }
  int Flushes() const { return m_flushes; }

private:
  void Take() {
    m_data.insert(m_data.end(), mp_buf_begin, mp_window);
    mp_window = mp_buf_begin;
    m_window_len = m_window;
  }
  Bytes m_data;
  UInt32 m_window;
  int m_flushes = 0;
};

// Reads every window of a filter to its end.
inline Bytes Drain(Filter& f) {
  Bytes out;
  while (UInt32 n = f.Size()) {
    const UChar* p = f.Begin();
    out.insert(out.end(), p, p + n);
    f.Consume(n);
  }
  return out;
}

inline Bytes ZlibCompress(const Bytes& data, int level = 6, bool raw = false) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, raw ? -15 : 15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<UChar*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline Bytes ZlibUncompress(const Bytes& data, bool raw = false) {
  z_stream z{};
  inflateInit2(&z, raw ? -15 : 15);
  Bytes out;
  UChar buf[16384];
  z.next_in = const_cast<UChar*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  int r;
  do {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
  } while (r == Z_OK);
  inflateEnd(&z);
  return out;
}

// Deterministic text, about 55 bytes a line. The reference files lines.txt.br
// and lines.txt.lzma hold LinesText(2000) compressed.
inline std::string LinesText(int lines = 2000) {
  std::string s;
  char line[128];
  for (int i = 0; i < lines; ++i) {
    std::snprintf(line, sizeof line, "line %d: the quick brown fox jumps over the lazy dog\n", i);
    s += line;
  }
  return s;
}

// Pseudo-random bytes (xorshift), the same on every run.
inline Bytes RandomBytes(size_t n, UInt32 seed = 12345) {
  Bytes out(n);
  UInt32 x = seed ? seed : 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<UChar>(x >> 24);
  }
  return out;
}

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string TestDataPath(const char* name) {
  return std::string(KYV_TEST_DATA_DIR) + "/Filters/" + name;
}

}  // namespace kit
}  // namespace Filters
}  // namespace kyv
