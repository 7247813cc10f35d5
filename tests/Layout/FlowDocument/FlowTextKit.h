#pragma once
// Fonts for the flow text tests: the Liberation and DejaVu faces of the
// Debian font packages, and a small font pack made from them in the test
// (a chunked container with stored chunks and a "fonts_metadata.json").
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Filters/ChunkedFileContainer.h"

namespace kyv {
namespace Layout {
namespace testing {

inline const char* kLiberationDir = "/usr/share/fonts/truetype/liberation2/";
inline const char* kDejaVuDir = "/usr/share/fonts/truetype/dejavu/";

inline std::vector<UInt8> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<UInt8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds container bytes from (name, bytes) entries, one stored chunk each.
class PackBuilder {
public:
  void Add(const std::string& name, std::vector<UInt8> bytes) { m_entries.emplace_back(name, std::move(bytes)); }
  void AddText(const std::string& name, const std::string& text) { Add(name, std::vector<UInt8>(text.begin(), text.end())); }

  std::vector<UInt8> Build() const {
    std::vector<UInt8> table, pool, area;
    for (const auto& [name, bytes] : m_entries) {
      const UInt32 name_at = static_cast<UInt32>(pool.size());
      pool.insert(pool.end(), name.begin(), name.end());
      pool.push_back(0);
      const UInt32 chunk_at = static_cast<UInt32>(area.size());
      area.push_back(0);  // stored
      area.insert(area.end(), bytes.begin(), bytes.end());
      for (UInt32 v : {name_at, chunk_at, 0u, static_cast<UInt32>(bytes.size())}) PutLE32(table, v);
    }
    const auto pattern = Filters::ChunkedFileContainer::GetScramblePattern();
    for (size_t i = 0; i < pool.size() / 4 * 4; ++i) pool[i] ^= pattern[i % 4];
    std::vector<UInt8> out;
    PutRecord(out, table);
    PutRecord(out, pool);
    PutRecord(out, area);
    return out;
  }

private:
  static void PutLE32(std::vector<UInt8>& out, UInt32 v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<UInt8>(v >> (8 * i)));
  }
  static void PutRecord(std::vector<UInt8>& out, const std::vector<UInt8>& payload) {
    PutLE32(out, static_cast<UInt32>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    while (out.size() % 4) out.push_back(0);
    PutLE32(out, static_cast<UInt32>(crc32(0L, payload.data(), static_cast<uInt>(payload.size()))));
  }
  std::vector<std::pair<std::string, std::vector<UInt8>>> m_entries;
};

inline const char* kPackMetadata = R"({
  "fontList": [
    {"id": "lsans", "family": "Liberation Sans", "coverage": "U+20-250", "ext": ["ttf"],
     "variants": {"500": "LiberationSans-Regular", "700": "LiberationSans-Bold"}},
    {"id": "dsans", "family": "DejaVu Sans", "coverage": "U+20-250", "ext": ["ttf"],
     "variants": {"500": "DejaVuSans"}}
  ],
  "matchPatterns": [
    {"type": "String", "match": "Liberation Sans", "target": "lsans"},
    {"type": "String", "match": "DejaVu Sans", "target": "dsans"}
  ]
})";

// Liberation Sans (regular, bold) and DejaVu Sans under their file names,
// with or without the metadata; empty when the font packages are missing.
inline std::vector<UInt8> MakeTestPack(bool with_metadata, bool full_names = false) {
  PackBuilder pack;
  auto sans = ReadFile(std::string(kLiberationDir) + "LiberationSans-Regular.ttf");
  auto bold = ReadFile(std::string(kLiberationDir) + "LiberationSans-Bold.ttf");
  auto dejavu = ReadFile(std::string(kDejaVuDir) + "DejaVuSans.ttf");
  if (sans.empty() || bold.empty() || dejavu.empty()) return {};
  if (full_names) {
    pack.Add("Liberation Sans", sans);
    pack.Add("DejaVu Sans", dejavu);
  } else {
    pack.Add("LiberationSans-Regular.ttf", sans);
    pack.Add("LiberationSans-Bold.ttf", bold);
    pack.Add("DejaVuSans.ttf", dejavu);
  }
  if (with_metadata) pack.AddText("fonts_metadata.json", kPackMetadata);
  return pack.Build();
}

}  // namespace testing
}  // namespace Layout
}  // namespace kyv
