#pragma once
// Helpers shared by the codec tests: feeding bytes to a decoder, draining it,
// and pulling raw image streams out of the corpus PDFs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "Common/Types.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "tests/support/Corpus.h"

namespace kyv {
namespace imgtest {

using Bytes = std::vector<UInt8>;

namespace detail {
struct ByteHolder {
  Bytes bytes;
};
// A seekable input filter over its own copy of some bytes.
class OwnedBytesSource : private ByteHolder, public Filters::ExtBufInputFilter {
public:
  explicit OwnedBytesSource(Bytes data)
      : ByteHolder{std::move(data)},
        ExtBufInputFilter(bytes.data(), static_cast<UInt32>(bytes.size())) {}
};
}  // namespace detail

inline std::unique_ptr<Filters::Filter> SourceOf(const Bytes& bytes) {
  return std::make_unique<detail::OwnedBytesSource>(bytes);
}

// Everything a filter delivers, read through its windows.
inline Bytes Drain(Filters::Filter& f, size_t limit = size_t(1) << 30) {
  Bytes out;
  while (out.size() < limit) {
    const UInt32 n = f.Size();
    if (n == 0) break;
    const UChar* p = f.Begin();
    out.insert(out.end(), p, p + n);
    f.Consume(n);
  }
  return out;
}

// The sizes of the windows a filter delivers, in order.
inline std::vector<UInt32> WindowSizes(Filters::Filter& f) {
  std::vector<UInt32> sizes;
  while (UInt32 n = f.Size()) {
    sizes.push_back(n);
    f.Consume(n);
  }
  return sizes;
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string CorpusPath(const char* name) { return kyv::testing::CorpusPath(name); }

namespace detail {

inline size_t FindText(const Bytes& file, const std::string& text, size_t from = 0) {
  if (file.size() < text.size()) return std::string::npos;
  for (size_t i = from; i + text.size() <= file.size(); ++i) {
    if (std::memcmp(file.data() + i, text.data(), text.size()) == 0) return i;
  }
  return std::string::npos;
}

// The start of "num gen obj" as a whole object header.
inline size_t FindObject(const Bytes& file, int num, int gen = 0) {
  const std::string header = std::to_string(num) + " " + std::to_string(gen) + " obj";
  for (size_t at = FindText(file, header); at != std::string::npos;
       at = FindText(file, header, at + 1)) {
    if (at == 0 || file[at - 1] == '\n' || file[at - 1] == '\r' || file[at - 1] == ' ') return at;
  }
  return std::string::npos;
}

inline long ReadInteger(const Bytes& file, size_t at) {
  while (at < file.size() && (file[at] == ' ' || file[at] == '\r' || file[at] == '\n')) ++at;
  long v = 0;
  while (at < file.size() && file[at] >= '0' && file[at] <= '9') v = v * 10 + (file[at++] - '0');
  return v;
}

}  // namespace detail

// The raw (still encoded) data of stream object `num` of an unencrypted PDF
// whose stream objects sit outside object streams. The length comes from the
// stream's /Length, following one indirect reference.
inline Bytes RawStream(const Bytes& file, int num) {
  using namespace detail;
  const size_t obj = FindObject(file, num);
  if (obj == std::string::npos) return {};
  const size_t kw = FindText(file, "stream", obj);
  const size_t len_key = FindText(file, "/Length", obj);
  if (kw == std::string::npos || len_key == std::string::npos || len_key > kw) return {};
  size_t p = len_key + 7;
  long length = ReadInteger(file, p);
  // "/Length 10 0 R": look the number up in object 10.
  while (p < file.size() && (file[p] == ' ')) ++p;
  while (p < file.size() && file[p] >= '0' && file[p] <= '9') ++p;
  size_t q = p;
  while (q < file.size() && file[q] == ' ') ++q;
  if (q < file.size() && file[q] >= '0' && file[q] <= '9') {
    while (q < file.size() && file[q] >= '0' && file[q] <= '9') ++q;
    while (q < file.size() && file[q] == ' ') ++q;
    if (q < file.size() && file[q] == 'R') {
      const size_t ref = FindObject(file, static_cast<int>(length));
      if (ref == std::string::npos) return {};
      length = ReadInteger(file, FindText(file, "obj", ref) + 3);
    }
  }
  size_t data = kw + 6;
  if (data < file.size() && file[data] == '\r') ++data;
  if (data < file.size() && file[data] == '\n') ++data;
  if (length < 0 || data + static_cast<size_t>(length) > file.size()) return {};
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(data),
               file.begin() + static_cast<std::ptrdiff_t>(data + static_cast<size_t>(length)));
}

inline Bytes CorpusStream(const char* file_name, int num) {
  return RawStream(ReadFile(CorpusPath(file_name)), num);
}

// zlib's inflation of a Flate-coded stream (for streams stored compressed).
inline Bytes Inflate(const Bytes& data) {
  z_stream z{};
  inflateInit(&z);
  Bytes out;
  UInt8 chunk[16384];
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  for (int rc = Z_OK; rc == Z_OK;) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
  }
  inflateEnd(&z);
  return out;
}

// Flips, drops and inserts bytes at random: a damaged copy of `data`.
inline Bytes Damage(const Bytes& data, std::mt19937& rng, int edits) {
  Bytes out = data;
  for (int i = 0; i < edits && !out.empty(); ++i) {
    const size_t at = rng() % out.size();
    switch (rng() % 4) {
      case 0: out[at] = static_cast<UInt8>(rng()); break;
      case 1: out[at] ^= static_cast<UInt8>(1u << (rng() % 8)); break;
      case 2: out.erase(out.begin() + static_cast<std::ptrdiff_t>(at)); break;
      default: out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), static_cast<UInt8>(rng())); break;
    }
  }
  return out;
}

}  // namespace imgtest
}  // namespace kyv
