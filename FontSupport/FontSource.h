#pragma once
#include <memory>
#include <string>

#include "Common/StackBackedString.h"
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "FontSupport/FontDataCache.h"

namespace kyv {
namespace Filters {
class iDataProvider;
}
namespace FT {

// Where the bytes of a font come from: a data provider (held weakly), the data
// name passed to it (a file path for the file provider) and which face inside
// the data ("2", "0 Bold" for a named instance; empty means face 0). Sources
// order by name, then face id; the provider takes no part.
class FontSource {
public:
  // Empty name, empty face id, the process-wide file data provider.
  FontSource();
  FontSource(StringRef name, std::shared_ptr<Filters::iDataProvider> provider);
  FontSource(const FontSource&) = default;
  FontSource& operator=(const FontSource&) = default;

  bool operator<(const FontSource& o) const;
  bool operator==(const FontSource& o) const { return !(*this < o) && !(o < *this); }

  StringRef GetName() const { return m_name.ToStringRef(); }
  void SetFaceId(StringRef id) { m_face_id = id.ToStdString(); }
  StringRef GetFaceId() const { return StringRef(m_face_id); }
  // The face id's leading decimal number; 0 when empty or unreadable.
  UInt32 GetFaceIndex() const;
  bool ProviderExpired() const { return m_provider.expired(); }
  // The whole data from the provider, or null (no provider, no data, empty,
  // or larger than kMaxFontFileSize).
  std::shared_ptr<FontSupport::FontData> ReadData() const;

  // Font files larger than this are refused rather than read into memory.
  static constexpr UInt64 kMaxFontFileSize = UInt64(512) << 20;

private:
  std::weak_ptr<Filters::iDataProvider> m_provider;
  StackBackedString<64, char> m_name;
  std::string m_face_id;
};

// Opens a non-empty path as a file filter for reading; null for an empty path.
std::shared_ptr<Filters::iDataProvider> GetFileDataProvider();

}  // namespace FT
}  // namespace kyv
