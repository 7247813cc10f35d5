#pragma once
// A test-side compound-file builder, written apart from the library's writer
// so that the reader is checked against an independent layout, plus helpers
// to patch the bytes it builds into hostile files.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Reader/VirtualStream.h"

namespace kyv::b2x_testing {

using Bytes = std::vector<UInt8>;

inline constexpr UInt32 kFree = 0xFFFFFFFFu;
inline constexpr UInt32 kEnd = 0xFFFFFFFEu;
inline constexpr UInt32 kFatSect = 0xFFFFFFFDu;
inline constexpr UInt32 kDifSect = 0xFFFFFFFCu;

inline void Put16(Bytes& b, size_t at, UInt16 v) {
  b[at] = static_cast<UInt8>(v);
  b[at + 1] = static_cast<UInt8>(v >> 8);
}
inline void Put32(Bytes& b, size_t at, UInt32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<UInt8>(v >> (8 * i));
}
inline UInt32 Get32(const Bytes& b, size_t at) {
  UInt32 v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<UInt32>(b[at + i]) << (8 * i);
  return v;
}

// Deterministic bytes that differ per stream and per position.
inline Bytes Pattern(size_t n, UInt32 seed) {
  Bytes b(n);
  UInt32 x = seed * 2654435761u + 12345;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b[i] = static_cast<UInt8>(x);
  }
  return b;
}

class CfbBuilder {
public:
  struct Entry {
    std::u16string name;
    UInt8 type;  // 1 storage, 2 stream, 5 root
    Bytes data;
    int parent;
    std::array<UInt8, 16> clsid{};
    std::vector<int> children;
  };

  explicit CfbBuilder(UInt16 sector_shift = 9) : m_shift(sector_shift), m_size(1u << sector_shift) {
    m_entries.push_back({u"Root Entry", 5, {}, -1, {}, {}});
  }

  int AddStorage(int parent, std::u16string name) { return Add(parent, std::move(name), 1, {}); }
  int AddStream(int parent, std::u16string name, Bytes data) {
    return Add(parent, std::move(name), 2, std::move(data));
  }
  void SetClsid(int entry, const std::array<UInt8, 16>& id) { m_entries[entry].clsid = id; }

  Bytes Build() {
    const UInt32 S = m_size;
    std::vector<UInt32> fat;
    std::vector<Bytes> sectors;
    auto alloc_chain = [&](const Bytes& data, UInt32 unit, std::vector<UInt32>& table,
                           std::vector<Bytes>* out) -> UInt32 {
      const UInt32 n = static_cast<UInt32>((data.size() + unit - 1) / unit);
      if (n == 0) return kEnd;
      const UInt32 start = static_cast<UInt32>(table.size());
      for (UInt32 i = 0; i < n; ++i) {
        table.push_back(i + 1 < n ? start + i + 1 : kEnd);
        if (out) {
          Bytes s(S, 0);
          const size_t from = static_cast<size_t>(i) * unit;
          std::memcpy(s.data(), data.data() + from, std::min<size_t>(unit, data.size() - from));
          out->push_back(std::move(s));
        }
      }
      return start;
    };
    // Streams: large ones in sectors, small ones in the mini stream.
    std::vector<UInt32> minifat;
    Bytes ministream;
    m_start.assign(m_entries.size(), kEnd);
    for (size_t i = 1; i < m_entries.size(); ++i) {
      const Entry& e = m_entries[i];
      if (e.type != 2 || e.data.empty()) continue;
      if (e.data.size() >= 4096) {
        m_start[i] = alloc_chain(e.data, S, fat, &sectors);
      } else {
        const size_t n = (e.data.size() + 63) / 64;
        m_start[i] = static_cast<UInt32>(minifat.size());
        for (size_t k = 0; k < n; ++k)
          minifat.push_back(k + 1 < n ? static_cast<UInt32>(minifat.size() + 1) : kEnd);
        Bytes padded = e.data;
        padded.resize(n * 64, 0);
        ministream.insert(ministream.end(), padded.begin(), padded.end());
      }
    }
    m_start[0] = alloc_chain(ministream, S, fat, &sectors);
    // Directory: children of each storage chained through right siblings.
    Bytes dir(((m_entries.size() * 128 + S - 1) / S) * S, 0);
    for (size_t i = m_entries.size(); i < dir.size() / 128; ++i) {
      Put32(dir, i * 128 + 68, kFree);
      Put32(dir, i * 128 + 72, kFree);
      Put32(dir, i * 128 + 76, kFree);
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
      const Entry& e = m_entries[i];
      const size_t at = i * 128;
      for (size_t k = 0; k < e.name.size() && k < 31; ++k) Put16(dir, at + 2 * k, e.name[k]);
      Put16(dir, at + 64, static_cast<UInt16>(2 * (e.name.size() + 1)));
      dir[at + 66] = e.type;
      dir[at + 67] = 1;
      Put32(dir, at + 68, kFree);
      Put32(dir, at + 72, kFree);
      Put32(dir, at + 76, e.children.empty() ? kFree : static_cast<UInt32>(e.children[0]));
      std::memcpy(&dir[at + 80], e.clsid.data(), 16);
      const UInt64 size = i == 0 ? ministream.size() : e.data.size();
      Put32(dir, at + 116, e.type == 1 ? 0 : m_start[i]);
      Put32(dir, at + 120, static_cast<UInt32>(size));
      Put32(dir, at + 124, static_cast<UInt32>(size >> 32));
    }
    for (const Entry& e : m_entries)
      for (size_t c = 0; c + 1 < e.children.size(); ++c)
        Put32(dir, e.children[c] * 128 + 72, static_cast<UInt32>(e.children[c + 1]));
    m_dirStart = alloc_chain(dir, S, fat, &sectors);
    Bytes minifat_bytes(minifat.size() * 4);
    for (size_t i = 0; i < minifat.size(); ++i) Put32(minifat_bytes, i * 4, minifat[i]);
    m_miniFatSectors = static_cast<UInt32>((minifat_bytes.size() + S - 1) / S);
    if (!minifat_bytes.empty()) {
      minifat_bytes.resize(m_miniFatSectors * S, 0xFF);
      m_miniFatStart = alloc_chain(minifat_bytes, S, fat, &sectors);
    } else {
      m_miniFatStart = kEnd;
    }
    // FAT and DIFAT sizes, counting their own entries.
    const UInt32 per = S / 4;
    UInt32 F = 0, D = 0;
    for (;;) {
      const UInt32 f = static_cast<UInt32>((fat.size() + F + D + per - 1) / per);
      const UInt32 d = f > 109 ? (f - 109 + per - 2) / (per - 1) : 0;
      if (f == F && d == D) break;
      F = f;
      D = d;
    }
    const UInt32 difat_start = static_cast<UInt32>(fat.size());
    for (UInt32 i = 0; i < D; ++i) fat.push_back(kDifSect);
    m_fatSectors.clear();
    for (UInt32 i = 0; i < F; ++i) {
      m_fatSectors.push_back(static_cast<UInt32>(fat.size()));
      fat.push_back(kFatSect);
    }
    for (UInt32 i = 0; i < D; ++i) {
      Bytes s(S, 0xFF);
      for (UInt32 k = 0; k < per - 1; ++k) {
        const size_t idx = 109 + static_cast<size_t>(i) * (per - 1) + k;
        if (idx < m_fatSectors.size()) Put32(s, k * 4, m_fatSectors[idx]);
      }
      Put32(s, (per - 1) * 4, i + 1 < D ? difat_start + i + 1 : kEnd);
      sectors.push_back(std::move(s));
    }
    fat.resize(static_cast<size_t>(F) * per, kFree);
    for (UInt32 i = 0; i < F; ++i) {
      Bytes s(S);
      for (UInt32 k = 0; k < per; ++k) Put32(s, k * 4, fat[static_cast<size_t>(i) * per + k]);
      sectors.push_back(std::move(s));
    }
    // Header.
    Bytes out(S, 0);
    const UInt8 magic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(out.data(), magic, 8);
    Put16(out, 24, 0x3E);
    Put16(out, 26, m_shift == 12 ? 4 : 3);
    Put16(out, 28, 0xFFFE);
    Put16(out, 30, m_shift);
    Put16(out, 32, 6);
    Put32(out, 40, m_shift == 12 ? static_cast<UInt32>(dir.size() / S) : 0);
    Put32(out, 44, F);
    Put32(out, 48, m_dirStart);
    Put32(out, 56, 4096);
    Put32(out, 60, m_miniFatStart);
    Put32(out, 64, m_miniFatSectors);
    Put32(out, 68, D ? difat_start : kEnd);
    Put32(out, 72, D);
    for (UInt32 k = 0; k < 109; ++k) Put32(out, 76 + 4 * k, k < F ? m_fatSectors[k] : kFree);
    out.reserve(out.size() + sectors.size() * S);
    for (const Bytes& s : sectors) out.insert(out.end(), s.begin(), s.end());
    return out;
  }

  // Where things landed in the last Build.
  size_t SectorOffset(UInt32 sector) const { return (static_cast<size_t>(sector) + 1) * m_size; }
  size_t FatEntryOffset(UInt32 sector) const {
    return SectorOffset(m_fatSectors[sector / (m_size / 4)]) + (sector % (m_size / 4)) * 4;
  }
  size_t EntryOffset(UInt32 sid) const { return SectorOffset(m_dirStart) + sid * 128; }
  UInt32 StartSector(int entry) const { return m_start[entry]; }
  UInt32 MiniFatStart() const { return m_miniFatStart; }
  UInt32 DirStart() const { return m_dirStart; }
  const std::vector<Entry>& Entries() const { return m_entries; }

private:
  int Add(int parent, std::u16string name, UInt8 type, Bytes data) {
    m_entries.push_back({std::move(name), type, std::move(data), parent, {}, {}});
    const int id = static_cast<int>(m_entries.size() - 1);
    m_entries[parent].children.push_back(id);
    return id;
  }

  UInt16 m_shift;
  UInt32 m_size;
  std::vector<Entry> m_entries;
  std::vector<UInt32> m_start;
  std::vector<UInt32> m_fatSectors;
  UInt32 m_dirStart = 0;
  UInt32 m_miniFatStart = kEnd;
  UInt32 m_miniFatSectors = 0;
};

// The bytes a writer stream holds.
inline Bytes WrittenBytes(b2x_streamwriter& stream) {
  Filters::Filter* f = stream.GetFilterImpl();
  f->Seek(0, Filters::e_begin);
  Filters::FilterReader reader(f);
  Bytes out;
  reader.ReadAll(out);
  return out;
}

inline UString U(const char16_t* s) { return UString(s); }

// The streams of a compound file by full name ("\\VBA\\dir"), read back with
// our own reader.
inline std::map<std::string, Bytes> CompoundStreams(const Bytes& file) {
  b2x_streamreader source{Bytes(file)};
  b2xtranslator::StructuredStorage::Reader::StructuredStorageReader reader(source);
  std::map<std::string, Bytes> out;
  for (const auto& e : reader.GetAllStreamEntries()) {
    auto s = reader.GetStream(e->GetFullName());
    s->Seek(0, 0);
    out[e->GetFullName().ConvertToUtf8()] = s->ReadBytes(static_cast<Int32>(s->getLength64()));
  }
  return out;
}

}  // namespace kyv::b2x_testing
