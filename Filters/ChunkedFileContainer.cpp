#include "Filters/ChunkedFileContainer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <boost/thread/mutex.hpp>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "Common/Exception.h"
#include "Filters/BrotliDecode.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FlateDecode.h"
#include "Filters/LZMADecode.h"

namespace kyv {
namespace Filters {

namespace {

std::atomic<UInt32> g_scramble_pattern{
    UInt32(ChunkedFileContainer::kDefaultScramblePattern[0]) |
    UInt32(ChunkedFileContainer::kDefaultScramblePattern[1]) << 8 |
    UInt32(ChunkedFileContainer::kDefaultScramblePattern[2]) << 16 |
    UInt32(ChunkedFileContainer::kDefaultScramblePattern[3]) << 24};

UInt32 ReadLE32(const UChar* p) {
  return UInt32(p[0]) | UInt32(p[1]) << 8 | UInt32(p[2]) << 16 | UInt32(p[3]) << 24;
}

}  // namespace

std::pair<StringRef, StringRef> ReadBufferPlusCRC(const UChar* data, UInt32 len) {
  if (data == nullptr || len < 4)
    KYV_THROW("len >= 4", "record runs past the end of the chunked data");
  const UInt32 n = ReadLE32(data);
  // In 64 bits: 4 + ceil(n/4)*4 wraps in 32 bits for lengths near 4 GiB.
  const UInt64 crc_at = 4 + ((UInt64(n) + 3) / 4) * 4;
  if (crc_at + 4 > len)
    KYV_THROW("crc_at + 4 <= len", "record runs past the end of the chunked data");
  const UChar* payload = data + 4;
  const UInt32 crc_check = static_cast<UInt32>(crc32(0L, payload, n));
  const UInt32 expected_crc = ReadLE32(data + crc_at);
  if (crc_check != expected_crc)
    KYV_THROW("crc_check == expected_crc", "CRC check failed, bad chunked data");
  const UInt32 next = static_cast<UInt32>(crc_at + 4);
  return {StringRef(reinterpret_cast<const char*>(payload), n),
          StringRef(reinterpret_cast<const char*>(data + next), len - next)};
}

void ChunkedFileContainer::SetScramblePattern(const std::array<UInt8, 4>& pattern) {
  g_scramble_pattern.store(UInt32(pattern[0]) | UInt32(pattern[1]) << 8 |
                           UInt32(pattern[2]) << 16 | UInt32(pattern[3]) << 24);
}

std::array<UInt8, 4> ChunkedFileContainer::GetScramblePattern() {
  const UInt32 v = g_scramble_pattern.load();
  return {UInt8(v), UInt8(v >> 8), UInt8(v >> 16), UInt8(v >> 24)};
}

ChunkedFileContainer::ChunkedFileContainer(const UChar* data, UInt32 len, boost::mutex* lock)
    : mp_lock(lock) {
  auto entries = ReadBufferPlusCRC(data, len);
  auto pool = ReadBufferPlusCRC(reinterpret_cast<const UChar*>(entries.second.Data()),
                                entries.second.Size());
  auto chunks = ReadBufferPlusCRC(reinterpret_cast<const UChar*>(pool.second.Data()),
                                  pool.second.Size());
  if (!chunks.second.empty())
    KYV_THROW("pair.second.empty()", "unexpected data: compressed chunks not in correct format");

  mp_entries = reinterpret_cast<const UChar*>(entries.first.Data());
  m_entry_count = entries.first.Size() / 16;
  mp_chunk_area = reinterpret_cast<const UChar*>(chunks.first.Data());
  m_chunk_area_size = chunks.first.Size();

  m_names.assign(pool.first.Data(), pool.first.Data() + pool.first.Size());
  const std::array<UInt8, 4> pattern = GetScramblePattern();
  const size_t whole = m_names.size() / 4 * 4;
  for (size_t i = 0; i < whole; ++i) m_names[i] = char(UInt8(m_names[i]) ^ pattern[i % 4]);

  // A later entry with the same name replaces an earlier one.
  std::map<StringRef, UInt32> by_name;
  std::set<UInt32> offsets;
  for (UInt32 i = 0; i < m_entry_count; ++i) {
    const Entry e = GetEntry(i);
    if (e.name_offset >= m_names.size())
      KYV_THROW("name_offset < pool size", "chunked data entry %u names outside the name pool", i);
    const char* name = m_names.data() + e.name_offset;
    const void* nul = std::memchr(name, 0, m_names.size() - e.name_offset);
    if (nul == nullptr)
      KYV_THROW("name ends in the pool", "chunked data entry %u has an unterminated name", i);
    if (e.chunk_offset >= m_chunk_area_size)
      KYV_THROW("chunk_offset < chunk area size",
                "chunked data entry %u points outside the chunk area", i);
    by_name[StringRef(name, static_cast<UInt32>(static_cast<const char*>(nul) - name))] = i;
    offsets.insert(e.chunk_offset);
  }
  m_index.reserve(by_name.size());
  for (const auto& [name, entry] : by_name) m_index.push_back({name, entry});
  m_chunks.assign(offsets.begin(), offsets.end());
  m_caches.resize(m_chunks.size());
}

ChunkedFileContainer::~ChunkedFileContainer() = default;

ChunkedFileContainer::Entry ChunkedFileContainer::GetEntry(UInt32 index) const {
  const UChar* p = mp_entries + UInt64(index) * 16;
  return {ReadLE32(p), ReadLE32(p + 4), ReadLE32(p + 8), ReadLE32(p + 12)};
}

const ChunkedFileContainer::NameSlot* ChunkedFileContainer::Find(StringRef name) const {
  auto it = std::lower_bound(m_index.begin(), m_index.end(), name,
                             [](const NameSlot& s, StringRef n) { return s.name < n; });
  if (it == m_index.end() || !(it->name == name)) return nullptr;
  return &*it;
}

bool ChunkedFileContainer::HasEntry(StringRef name) {
  std::unique_lock<boost::mutex> guard;
  if (mp_lock) guard = std::unique_lock<boost::mutex>(*mp_lock);
  return Find(name) != nullptr;
}

StringRef ChunkedFileContainer::GetData(StringRef name) {
  std::unique_lock<boost::mutex> guard;
  if (mp_lock) guard = std::unique_lock<boost::mutex>(*mp_lock);
  return GetDataLocked(name);
}

UInt32 ChunkedFileContainer::GetDecompressedChunkCount() {
  std::unique_lock<boost::mutex> guard;
  if (mp_lock) guard = std::unique_lock<boost::mutex>(*mp_lock);
  UInt32 n = 0;
  for (const auto& c : m_caches) n += c.empty() ? 0 : 1;
  return n;
}

StringRef ChunkedFileContainer::GetDataLocked(StringRef name) {
  const NameSlot* slot = Find(name);
  if (slot == nullptr) return StringRef();
  const Entry e = GetEntry(slot->entry);
  const size_t ci = static_cast<size_t>(
      std::lower_bound(m_chunks.begin(), m_chunks.end(), e.chunk_offset) - m_chunks.begin());
  const UInt32 end = ci + 1 < m_chunks.size() ? m_chunks[ci + 1] : m_chunk_area_size;
  const UChar* chunk = mp_chunk_area + e.chunk_offset;
  const UInt32 chunk_size = end - e.chunk_offset;

  const UChar* chunk_data;
  UInt64 chunk_data_size;
  if (chunk_size > 0 && chunk[0] == 0) {
    chunk_data = chunk + 1;
    chunk_data_size = chunk_size - 1;
  } else {
    std::vector<UInt8>& cache = m_caches[ci];
    if (cache.empty() && chunk_size > 1) {
      std::unique_ptr<Filter> f = std::make_unique<ExtBufInputFilter>(chunk + 1, chunk_size - 1);
      switch (chunk[0]) {
        case 1: f = std::make_unique<FlateDecode>(std::move(f), 4096, false); break;
        case 2: f = std::make_unique<LZMADecode>(std::move(f), 16384, nullptr); break;
        case 3: f = std::make_unique<BrotliDecode>(std::move(f), 65536); break;
        default: break;
      }
      FilterReader reader(f.get());
      std::vector<UInt8> out;
      UInt8 step[2048];
      for (;;) {
        const UInt32 got = reader.Read(step, sizeof step);
        if (got == 0) break;
        if (out.size() + got > kMaxChunkSize)
          KYV_THROW("chunk size <= kMaxChunkSize", "chunked data: a chunk decompresses too large");
        out.insert(out.end(), step, step + got);
      }
      f->Flush();
      cache.swap(out);
    }
    chunk_data = cache.data();
    chunk_data_size = cache.size();
  }
  if (e.inner_offset > chunk_data_size) return StringRef();
  const UInt64 n = std::min<UInt64>(e.length, chunk_data_size - e.inner_offset);
  if (n == 0) return StringRef();
  return StringRef(reinterpret_cast<const char*>(chunk_data + e.inner_offset),
                   static_cast<UInt32>(n));
}

}  // namespace Filters
}  // namespace kyv
