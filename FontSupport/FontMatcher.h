#pragma once
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/StackBackedString.h"
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "FontSupport/FontDescription.h"

namespace kyv {
class JsonReader;
namespace FontSupport {

// Requested code points first..first+count-1 are found in the font at
// target, target+1, ...
struct RemappedRange {
  UInt32 target = 0;
  UInt32 first = 0;
  UInt32 count = 0;
};

// A font of a JSON font collection ("fonts.json"): identifier, family,
// coverage, weight/slant variants with their files and extensions, or a
// parent to inherit them from.
class SubstituteFont {
public:
  SubstituteFont() = default;
  // Throws kyv::Common::Exception for a malformed entry.
  explicit SubstituteFont(const JsonReader& json);

  StringRef GetFamily() const { return m_description.GetName(); }
  std::pair<const RemappedRange*, UInt32> GetRemappedRanges() const {
    return {m_remapped_ranges.data(), static_cast<UInt32>(m_remapped_ranges.size())};
  }
  std::vector<std::string> GetFileNames() const;
  void InheritFrom(const SubstituteFont& parent);
  // The URL of the variant file that suits the request, or empty.
  std::string ResolveUrl(const FontDescription& request, StringRef base,
                         const std::vector<std::string>& formats, bool strict) const;

  std::string m_id;
  FontDescription m_description;
  std::string m_root_url;
  std::string m_parent;
  std::vector<std::string> m_variant_keys;
  std::vector<std::string> m_variant_files;
  std::vector<std::string> m_extensions;
  std::vector<RemappedRange> m_remapped_ranges;
};

// Decides whether a pattern applies to a requested family name.
class iPatternMatcher {
public:
  virtual ~iPatternMatcher() = default;
  virtual bool Matches(StringRef name) const = 0;
  virtual bool MatchesStrict(StringRef name) const { return false; }
  virtual StringRef GetType() const = 0;
  // Throws kyv::Common::Exception for an unknown "type".
  static std::unique_ptr<iPatternMatcher> CreateFromJson(const JsonReader& json);
};

struct PatternAndTarget {
  std::unique_ptr<iPatternMatcher> matcher;
  std::string target;
};

// Maps a font request to the URL of a font file in a collection described by
// JSON ("fontList" and ordered "matchPatterns"): the first pattern whose font
// has a variant for the request's weight and slant and covers its code points
// wins; a restyled retry ("Arial Black" as Arial at Black) and, with fallback
// allowed, a pass in which every pattern applies follow.
class FontMatcher {
public:
  // Throws kyv::Common::Exception on malformed input.
  explicit FontMatcher(const JsonReader& json);
  ~FontMatcher();

  StackBackedString<128, char> FindFont(const FontDescription& request, StringRef root_url,
                                        const SubstituteFont** font = nullptr) const;
  void PreferFormat(StringRef ext);
  bool RemoveFormat(StringRef ext);
  std::vector<const SubstituteFont*> GetFonts() const;
  const std::vector<std::string>& GetFormats() const { return m_formats; }

private:
  int PatternPass(const FontDescription& request, StringRef base, bool force, std::string& url,
                  const SubstituteFont** font) const;
  int StyleRetry(const FontDescription& request, StringRef base, std::string& url,
                 const SubstituteFont** font) const;

  std::map<std::string, SubstituteFont> m_fonts;
  std::vector<PatternAndTarget> m_patterns;
  std::vector<std::string> m_formats;
};

// Joins a relative URL part to a base as the matcher does ("//" keeps the
// scheme, "/" the scheme and host, anything else replaces the base).
std::string JoinUrl(StringRef base, StringRef relative);

}  // namespace FontSupport
}  // namespace kyv
