/*
 * Names a font's bytes and fetches them. A source holds its provider weakly, so ReadData first
 * locks it and returns null once it is gone. For the process-wide file provider it tries a mapped
 * view; other providers, and files that can't be mapped, are read in chunks through a filter and
 * copied into a FontData block.
 */
#include "FontSupport/FontSource.h"

#include <cstring>
#include <vector>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "Filters/StdFile.h"
#include "Filters/iDataProvider.h"

namespace kyv {
namespace FT {

namespace {

class FileDataProvider : public Filters::iDataProvider {
public:
  std::unique_ptr<Filters::Filter> GetDataForPath(const char* path) override {
    if (path == nullptr || *path == '\0') return nullptr;
    return std::make_unique<Filters::StdFile>(path, Filters::StdFile::e_read_mode, 65536);
  }
};

// Compares bytes, and a text that is a prefix of the other sorts first: "Arial" comes before
// "Arial Bold". Skipping memcmp for a zero length keeps null data pointers away from it.
int CompareText(StringRef a, StringRef b) {
  const UInt32 n = a.Size() < b.Size() ? a.Size() : b.Size();
  if (n != 0) {
    const int c = std::memcmp(a.Data(), b.Data(), n);
    if (c != 0) return c;
  }
  return a.Size() < b.Size() ? -1 : (a.Size() > b.Size() ? 1 : 0);
}

}  // namespace

std::shared_ptr<Filters::iDataProvider> GetFileDataProvider() {
  // This static reference keeps the provider alive for FontSource's weak pointer, and its fixed
  // address lets ReadData recognise it.
  static const std::shared_ptr<Filters::iDataProvider> provider = std::make_shared<FileDataProvider>();
  return provider;
}

FontSource::FontSource() : m_provider(GetFileDataProvider()) {}

FontSource::FontSource(StringRef name, std::shared_ptr<Filters::iDataProvider> provider)
    : m_provider(provider), m_name(name) {}

bool FontSource::operator<(const FontSource& o) const {
  const int c = CompareText(GetName(), o.GetName());
  if (c != 0) return c < 0;
  return CompareText(GetFaceId(), o.GetFaceId()) < 0;
}

UInt32 FontSource::GetFaceIndex() const {
  StringRef t(m_face_id);
  UInt32 i = 0;
  while (i < t.Size() && t[i] == ' ') ++i;
  while (i < t.Size() && t[i] == '0') ++i;
  UInt64 value = 0;
  UInt32 digits = 0;
  for (; i < t.Size() && t[i] != ' '; ++i) {
    // Leading zeros were skipped, so ten digits count from the first significant one and fit a
    // UInt64. "0 Bold" gives 0 and "12" gives 12, while "12a" and "4294967296" give 0.
    if (!IsDigit(t[i]) || ++digits > 10) return 0;
    value = value * 10 + static_cast<UInt32>(t[i] - '0');
  }
  return value > 0xFFFFFFFFu ? 0 : static_cast<UInt32>(value);
}

std::shared_ptr<FontSupport::FontData> FontSource::ReadData() const {
  std::shared_ptr<Filters::iDataProvider> provider = m_provider.lock();
  if (!provider) return nullptr;
  const std::string name = m_name.ToStdString();
  // A file is viewed rather than read: a fallback collection is large and a
  // page needs only the tables of the glyphs it draws.
  if (provider == GetFileDataProvider()) {
    std::shared_ptr<FontSupport::FontData> view =
        FontSupport::FontData::MapFile(name.c_str(), kMaxFontFileSize);
    if (view) return view;
  }
  std::unique_ptr<Filters::Filter> filter;
  try {
    filter = provider->GetDataForPath(name.c_str());
  } catch (const Common::Exception&) {
    return nullptr;  // a missing or unreadable file is "no data"
  }
  if (!filter) return nullptr;
  Filters::FilterReader reader(*filter);
  std::vector<UInt8> bytes;
  constexpr UInt32 kChunk = 0x20200;
  for (;;) {
    const size_t old = bytes.size();
    if (old + kChunk > kMaxFontFileSize) return nullptr;
    bytes.resize(old + kChunk);
    const UInt32 got = reader.Read(bytes.data() + old, kChunk);
    bytes.resize(old + got);
    // A short read marks the end: 200000 bytes arrive as 131584 and then 68416.
    if (got < kChunk) break;
  }
  if (bytes.empty()) return nullptr;
  auto data = std::make_shared<FontSupport::FontData>(static_cast<UInt32>(bytes.size()));
  std::memcpy(data->Data(), bytes.data(), bytes.size());
  return data;
}

}  // namespace FT
}  // namespace kyv
