#pragma once
// Fixtures for the stream tests: small reference encoders for the PDF
// filters, streams built in memory, and a security handler that XORs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "Filters/BufFilter.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/FileStream.h"
#include "SDF/SecurityHandler.h"

namespace kyv {
namespace SDF {
namespace streamkit {

using Bytes = std::vector<UInt8>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string ToString(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline Bytes Sample(size_t n, UInt32 seed = 99) {
  Bytes b(n);
  UInt32 x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Runs and repeats as well as noise, so that every codec has work.
    b[i] = (i / 7) % 3 == 0 ? static_cast<UInt8>('A' + (i % 5)) : static_cast<UInt8>(x >> 16);
  }
  return b;
}

inline Bytes ReadAll(Filters::Filter& f) {
  Bytes out;
  Filters::FilterReader reader(f);
  UChar chunk[1024];
  while (UInt32 n = reader.Read(chunk, sizeof(chunk))) out.insert(out.end(), chunk, chunk + n);
  return out;
}

// ---- Reference encoders ----

inline Bytes HexEncode(const Bytes& in) {
  static const char kHex[] = "0123456789abcdef";
  Bytes out;
  for (size_t i = 0; i < in.size(); ++i) {
    out.push_back(kHex[in[i] >> 4]);
    out.push_back(kHex[in[i] & 15]);
    if (i % 32 == 31) out.push_back('\n');
  }
  out.push_back('>');
  return out;
}

inline Bytes A85Encode(const Bytes& in) {
  Bytes out;
  size_t i = 0;
  for (; i + 4 <= in.size(); i += 4) {
    UInt32 v = (UInt32(in[i]) << 24) | (UInt32(in[i + 1]) << 16) | (UInt32(in[i + 2]) << 8) | in[i + 3];
    if (v == 0) {
      out.push_back('z');
      continue;
    }
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    out.insert(out.end(), group, group + 5);
  }
  const size_t rest = in.size() - i;
  if (rest) {
    UInt32 v = 0;
    for (size_t k = 0; k < 4; ++k) v = (v << 8) | (k < rest ? in[i + k] : 0);
    char group[5] = {};
    for (int k = 4; k >= 0; --k) {
      group[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    for (size_t k = 0; k <= rest; ++k) out.push_back(static_cast<UInt8>(group[k]));
  }
  out.push_back('~');
  out.push_back('>');
  return out;
}

// Repeat runs for runs of three or more equal bytes, literal runs otherwise.
inline Bytes RunLengthEncode(const Bytes& in) {
  Bytes out;
  size_t i = 0;
  while (i < in.size()) {
    size_t run = 1;
    while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<UInt8>(257 - run));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    size_t start = i;
    size_t len = 0;
    while (i < in.size() && len < 128) {
      if (i + 2 < in.size() && in[i] == in[i + 1] && in[i] == in[i + 2]) break;
      ++i;
      ++len;
    }
    out.push_back(static_cast<UInt8>(len - 1));
    out.insert(out.end(), in.begin() + start, in.begin() + start + len);
  }
  out.push_back(128);
  return out;
}

// A valid LZW stream of 9-bit codes: every byte as its literal code, with a
// clear code before the table could outgrow 9 bits.
inline Bytes LZWEncode(const Bytes& in) {
  Bytes out;
  UInt32 acc = 0;
  int bits = 0;
  auto put = [&](UInt32 code) {
    acc = (acc << 9) | code;
    bits += 9;
    while (bits >= 8) {
      out.push_back(static_cast<UInt8>(acc >> (bits - 8)));
      bits -= 8;
    }
  };
  put(256);
  for (size_t i = 0; i < in.size(); ++i) {
    if (i != 0 && i % 200 == 0) put(256);
    put(in[i]);
  }
  put(257);
  if (bits) out.push_back(static_cast<UInt8>(acc << (8 - bits)));
  return out;
}

inline Bytes FlateEncode(const Bytes& in) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), 6), Z_OK);
  out.resize(size);
  return out;
}

// PNG predictor rows of `columns` bytes, alternating the Sub and Up types.
inline Bytes PNGPredict(const Bytes& in, size_t columns) {
  Bytes out;
  Bytes prev(columns, 0);
  for (size_t row = 0; row * columns < in.size(); ++row) {
    Bytes cur(columns, 0);
    for (size_t k = 0; k < columns && row * columns + k < in.size(); ++k) cur[k] = in[row * columns + k];
    const UInt8 type = row % 2 == 0 ? 1 : 2;
    out.push_back(type);
    for (size_t k = 0; k < columns; ++k) {
      const UInt8 left = k ? cur[k - 1] : 0;
      out.push_back(static_cast<UInt8>(cur[k] - (type == 1 ? left : prev[k])));
    }
    prev = cur;
  }
  return out;
}

// ---- Filters ----

// An input filter that XORs its source with one key byte.
class XorFilter : public Filters::BufFilter {
public:
  XorFilter(std::unique_ptr<Filters::Filter> source, UInt8 key)
      : BufFilter(std::move(source), 256, true), m_key(key) {}
  const char* GetName() const override { return "Xor"; }
  void Flush() override {}
  UInt32 Process() override {
    Filters::FilterReader reader(m_attached);
    const UInt32 n = reader.Read(mp_buf_begin, m_buf_size);
    for (UInt32 i = 0; i < n; ++i) mp_buf_begin[i] ^= m_key;
    return n;
  }

private:
  UInt8 m_key;
};

// An output filter writing the ASCIIHex form of what it is given into its
// sink; its Flush ends the data with ">" once.
class HexEncodeFilter : public Filters::BufFilter {
public:
  explicit HexEncodeFilter(std::unique_ptr<Filters::Filter> sink = nullptr)
      : BufFilter(std::move(sink), 64, false) {}
  const char* GetName() const override { return "ASCIIHexEncode"; }
  const char* GetDecodeName() const override { return "ASCIIHexDecode"; }
  UInt32 Process() override {
    Pass();
    return m_buf_size;
  }
  void Flush() override {
    Pass();
    if (!m_finished) {
      Filters::FilterWriter out(m_attached);
      out.WriteUChar('>');
      m_finished = true;
    }
    m_attached->Flush();
  }

private:
  void Pass() {
    static const char kHex[] = "0123456789ABCDEF";
    Filters::FilterWriter out(m_attached);
    for (const UChar* p = mp_buf_begin; p < mp_window; ++p) {
      out.WriteUChar(kHex[*p >> 4]);
      out.WriteUChar(kHex[*p & 15]);
    }
    mp_window = mp_buf_begin;
    m_window_len = m_buf_size;
  }
  bool m_finished = false;
};

// Encrypts and decrypts by XOR with a key made from the object number, so
// that a test sees which object's key was used.
class XorSecurityHandler : public SecurityHandler {
public:
  explicit XorSecurityHandler(Int32 version = 2) { m_version = version; }
  static UInt8 Key(Int32 obj_num) { return static_cast<UInt8>(0x5A ^ obj_num); }

  std::unique_ptr<Filters::Filter> CreateEncryptFilter(std::unique_ptr<Filters::Filter> input,
                                                       Int32 obj_num, UInt16) override {
    return std::make_unique<XorFilter>(std::move(input), Key(obj_num));
  }
  std::unique_ptr<Filters::Filter> CreateDecryptFilter(std::unique_ptr<Filters::Filter> input,
                                                       Int32 obj_num, UInt16) override {
    return std::make_unique<XorFilter>(std::move(input), Key(obj_num));
  }
  void EncryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16) override {
    for (UInt8& b : bytes) b ^= Key(obj_num);
  }
  void DecryptString(std::vector<UInt8>& bytes, Int32 obj_num, UInt16) override {
    for (UInt8& b : bytes) b ^= Key(obj_num);
  }
};

inline Bytes Xor(Bytes data, UInt8 key) {
  for (UInt8& b : data) b ^= key;
  return data;
}

// Makes `stored` the data of a stream in the document's input file, as the
// object parser would find it, and adds the stream as a new object. The
// document's input is replaced: use one such stream per document.
inline Indirect* AddFileStream(DocImpl& doc, const Bytes& stored, Dict* dict,
                               const std::string& tail = "\nendstream\nendobj\n") {
  Bytes file = ToBytes("1 0 obj <<>> stream\n");
  const UInt64 offset = file.size();
  file.insert(file.end(), stored.begin(), stored.end());
  file.insert(file.end(), tail.begin(), tail.end());
  auto input = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(file.size()), false);
  {
    Filters::FilterWriter w(input.get());
    w.WriteBuffer(file.data(), static_cast<UInt32>(file.size()));
    w.Flush();
  }
  input->SetAsInputFilter();
  doc.SetInputFilter(std::move(input));
  const UInt32 num = doc.m_xref.Size();
  Indirect* ind = doc.AddObj(new FileStream(dict, offset, num, 0));
  EXPECT_EQ(ind->GetObjNum(), num);
  return ind;
}

}  // namespace streamkit
}  // namespace SDF
}  // namespace kyv
