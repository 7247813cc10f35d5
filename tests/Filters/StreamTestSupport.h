#pragma once
// Small fixtures for the tests of the stream framework: a scripted input
// source and output sink that count their refills, and a private temporary
// folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/Types.h"
#include "Filters/BufFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/detail/FileSystemOps.h"

namespace kyv {
namespace Filters {
namespace streamtest {

using Bytes = std::vector<UChar>;

inline Bytes Pattern(size_t n, UInt32 seed = 7) {
  Bytes b(n);
  UInt32 x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<UChar>(x >> 16);
  }
  return b;
}

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string ToString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// An input filter handing out its bytes in windows of at most `window` bytes;
// it counts its refills.
class CountingSource : public BufFilter {
public:
  CountingSource(Bytes data, UInt32 window)
      : BufFilter(nullptr, window, true), m_data(std::move(data)) {}
  const char* GetName() const override { return "CountingSource"; }
  void Flush() override {}
  UInt32 Process() override {
    ++m_refills;
    UInt32 k = static_cast<UInt32>(std::min<size_t>(m_data.size() - m_pos, m_buf_size));
    if (k) std::memcpy(mp_buf_begin, m_data.data() + m_pos, k);
    m_pos += k;
    return k;
  }
  int Refills() const { return m_refills; }

private:
  Bytes m_data;
  size_t m_pos = 0;
  int m_refills = 0;
};

// An output filter that collects what passes through its window, `window`
// bytes at a time; with `room_after` refills it reports no room any more.
class CollectingSink : public BufFilter {
public:
  explicit CollectingSink(UInt32 window, int room_after = -1)
      : BufFilter(nullptr, window, false), m_room_after(room_after) {}
  const char* GetName() const override { return "CollectingSink"; }
  void Flush() override {
    Take();
    ++m_flushes;
  }
  UInt32 Process() override {
    Take();
    ++m_refills;
    if (m_room_after >= 0 && m_refills > m_room_after) return 0;
    return m_buf_size;
  }
  const Bytes& Data() const { return m_out; }
  int Flushes() const { return m_flushes; }

private:
  void Take() {
    m_out.insert(m_out.end(), mp_buf_begin, mp_window);
    mp_window = mp_buf_begin;
    m_window_len = m_buf_size;
  }
  Bytes m_out;
  int m_room_after;
  int m_refills = 0;
  int m_flushes = 0;
};

inline Bytes ReadRest(Filter& f) {
  FilterReader r(f);
  std::vector<UInt8> out;
  r.ReadAll(out);
  return Bytes(out.begin(), out.end());
}

inline std::string MessageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "<no exception>";
}

// A private temporary folder, removed with its content at the end of a test.
class TempDirTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = PathOps::TempFolder() + "/kyv-filters-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    m_dir = buf.data();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  std::string PathOf(const std::string& name) const { return m_dir + "/" + name; }
  std::string WriteFile(const std::string& name, const Bytes& data) const {
    std::string path = PathOf(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return path;
  }
  Bytes ReadFile(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // A sparse file of `size` zero bytes ending in `tail`; empty when the file
  // system cannot make one.
  std::string SparseFile(const std::string& name, UInt64 size, const std::string& tail) const {
    std::string path = PathOf(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::string();
    bool ok = fseeko(f, static_cast<off_t>(size - tail.size()), SEEK_SET) == 0 &&
              std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
    ok = std::fclose(f) == 0 && ok;
    return ok ? path : std::string();
  }

  std::string m_dir;
};

// Reads a filter to its end without keeping the bytes; returns how many there
// were and the last `tail_len` of them.
inline UInt64 Drain(Filter& f, std::string* tail, size_t tail_len) {
  UInt64 total = 0;
  std::string last;
  while (UInt32 n = f.Size()) {
    const UChar* p = f.Begin();
    size_t keep = std::min<size_t>(n, tail_len);
    last.append(reinterpret_cast<const char*>(p + n - keep), keep);
    if (last.size() > tail_len) last.erase(0, last.size() - tail_len);
    f.Consume(n);
    total += n;
  }
  if (tail) *tail = last;
  return total;
}

}  // namespace streamtest
}  // namespace Filters
}  // namespace kyv
