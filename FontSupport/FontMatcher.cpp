/*
 * Picks the font file that stands in for a requested family, from a collection read out of JSON.
 * The FontMatcher constructor builds the fonts, lets children take over their parents' files, and
 * keeps the patterns in input order. FindFont then runs up to three searches through PatternPass,
 * which tests the family name with a pattern's matcher and asks the target font's ResolveUrl for a
 * URL. A pattern's index is its rank, so results of different searches are compared by index.
 */
#include "FontSupport/FontMatcher.h"

#include <algorithm>
#include <cstdlib>
#include <regex>

#include "Common/Exception.h"
#include "Common/JsonReader.h"
#include "FontSupport/SingleByteCodePage.h"

namespace kyv {
namespace FontSupport {

namespace {

const char kVariantKeys[] = "500I100I200I300I550I600I700I800I900I1000I";

// Codes above 9 have no entry and fall back to "500", the key of code 0.
std::string KeyOf(UInt16 code, bool italic) {
  const UInt32 c = code & 0xF;
  std::string key = c > 9 ? std::string("500") : std::string(kVariantKeys + 4 * c, c == 9 ? 4 : 3);
  if (italic) key += "I";
  return key;
}

// A missing member and one that is not a string both come back empty.
std::string MemberString(const JsonReader& json, const char* name) {
  JsonTypedValue v;
  return json.GetMember(name, v) == kJsonString ? v.String().ToStdString() : std::string();
}

std::string Lower(StringRef s) {
  std::string out = s.ToStdString();
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// "first-last:target" items, hexadecimal with optional U, u or + prefixes.
bool ParseRemapped(StringRef text, std::vector<RemappedRange>& out) {
  // The ranges survive only when the entire list parses; one bad item discards those before it.
  // "U+41-5A:F041" gives first 0x41, count 0x5A - 0x41 + 1 = 26 and target 0xF041.
  out.clear();
  for (StringRef item : text.Split(',')) {
    item = item.Trim(" ");
    if (item.IsEmpty()) continue;
    const UInt32 dash = item.Find('-');
    if (dash == StringRef::npos) return false;
    const UInt32 colon = item.Find(':', dash);
    if (colon == StringRef::npos) return false;
    UInt32 first = 0, last = 0, target = 0;
    if (!item.SubStr(0, dash).TrimLeft("Uu+").HexToUInt32(&first) ||
        !item.SubStr(static_cast<Int32>(dash + 1), colon - dash - 1).TrimLeft("Uu+").HexToUInt32(&last) ||
        !item.SubStr(static_cast<Int32>(colon + 1)).TrimLeft(" :Uu+").HexToUInt32(&target) || last < first) {
      out.clear();
      return false;
    }
    out.push_back(RemappedRange{target, first, last - first + 1});
  }
  return !out.empty();
}

// The two forms differ in what a wildcard may stand for: any characters, or just spaces. "Arial*"
// becomes "Arial.*" and takes "Arial Narrow", while the strict "Arial *" takes "Arial" with
// trailing spaces at most.
std::string WildcardToRegex(StringRef pattern, bool strict) {
  std::string re;
  for (char c : pattern) {
    switch (c) {
      case '?': re += strict ? " " : "."; break;
      case '*': re += strict ? " *" : ".*"; break;
      case '.': case '$': case '^': case '{': case '[': case '(': case '|': case ')': case '\\': case '+':
        re += '\\';
        re += c;
        break;
      default: re += c;
    }
  }
  return re;
}

// Inherits the strict test that returns false, so its target is held to the exact variant key and
// the monospace check of ResolveUrl.
class AllPatternMatcher : public iPatternMatcher {
public:
  bool Matches(StringRef) const override { return true; }
  StringRef GetType() const override { return "All"; }
};

class NonePatternMatcher : public iPatternMatcher {
public:
  bool Matches(StringRef) const override { return false; }
  StringRef GetType() const override { return "None"; }
};

class StringPatternMatcher : public iPatternMatcher {
public:
  explicit StringPatternMatcher(std::string text) : m_text(std::move(text)) {}
  bool Matches(StringRef name) const override { return name == StringRef(m_text); }
  bool MatchesStrict(StringRef name) const override { return Matches(name); }
  StringRef GetType() const override { return "String"; }

private:
  std::string m_text;
};

class WildcardPatternMatcher : public iPatternMatcher {
public:
  explicit WildcardPatternMatcher(StringRef pattern)
      : m_loose(WildcardToRegex(pattern, false)), m_strict(WildcardToRegex(pattern, true)) {}
  bool Matches(StringRef name) const override {
    return std::regex_match(name.begin(), name.end(), m_loose);
  }
  bool MatchesStrict(StringRef name) const override {
    return std::regex_match(name.begin(), name.end(), m_strict);
  }
  StringRef GetType() const override { return "Wildcard"; }

private:
  std::regex m_loose;
  std::regex m_strict;
};

}  // namespace

std::string JoinUrl(StringRef base, StringRef rel) {
  if (rel.IsEmpty()) return base.ToStdString();
  const UInt32 scheme_end = base.Find(StringRef("://"));
  if (rel.StartsWith(StringRef("//"))) {
    if (scheme_end == StringRef::npos) return rel.ToStdString();
    return base.SubStr(0, scheme_end).ToStdString() + ":" + rel.ToStdString();
  }
  if (rel.StartsWith('/')) {
    StringRef trimmed = base.Trim("/");
    const Int32 colon = trimmed.ReverseFind(':');
    UInt32 from = colon < 0 ? 0 : static_cast<UInt32>(colon) + 3;
    const UInt32 slash = from <= trimmed.Size() ? trimmed.Find('/', from) : StringRef::npos;
    std::string host = slash == StringRef::npos ? trimmed.ToStdString() : trimmed.SubStr(0, slash).ToStdString();
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host + "/" + rel.TrimLeft("/").ToStdString();
  }
  return rel.ToStdString();
}

// A child entry gets its files, extensions and root URL later, through InheritFrom. An entry
// without a parent must have an "ext" array and a "variants" object, or construction throws.
SubstituteFont::SubstituteFont(const JsonReader& json) {
  const char* const where = "kyv::FontSupport::SubstituteFont::SubstituteFont";
  if (!json.IsRootObject()) {
    throw Common::Exception("input.is_dictionary()", __LINE__, __FILE__, where,
                            "SubstituteFont json source must be an object", 0);
  }
  m_id = MemberString(json, "id");
  m_description.m_coverage = CharacterSet::FromText(MemberString(json, "coverage"));
  // The no-break space counts as covered in every font, so it alone cannot make a request fail the
  // coverage test in ResolveUrl.
  const UInt32 nbsp = 0xA0;
  m_description.m_coverage.AddCodePoints(&nbsp, 1);
  if (json.HasMember("family")) m_description.SetName(MemberString(json, "family"));
  bool mono = false;
  if (json.GetBool("mono", mono) && mono) m_description.m_style |= kStyleMonospace;
  if (json.HasMember("parent")) {
    m_parent = MemberString(json, "parent");
    const std::string remapped = MemberString(json, "remappedRanges");
    if (ParseRemapped(remapped, m_remapped_ranges)) {
      const UInt32 base = GetSymbolBase(GetFamily());
      std::vector<UInt32> cps;
      for (const RemappedRange& r : m_remapped_ranges) {
        // Remapped code points must count as covered, or ResolveUrl would refuse the font. The
        // 64-bit counter cannot wrap at the top of the range, and the size test bounds the memory
        // a huge range can take.
        for (UInt64 cp = r.first; cp < UInt64(r.first) + r.count && cps.size() < (1u << 20); ++cp) {
          cps.push_back(static_cast<UInt32>(cp));
          if (cp < 256) {
            // Codes below 256 are added in their 0xF000 form as well, so 0x41 also adds 0xF041; a
            // different symbol base of the family adds a third form.
            cps.push_back(static_cast<UInt32>(cp) | 0xF000);
            if (base != 0 && base != 0xF000) cps.push_back(static_cast<UInt32>(cp) | base);
          }
        }
      }
      m_description.m_coverage.AddCodePoints(cps.data(), static_cast<UInt32>(cps.size()));
    }
    return;
  }
  JsonTypedValue ext;
  if (json.GetMember("ext", ext) != kJsonArray) {
    throw Common::Exception("ext_array.is_array()", __LINE__, __FILE__, where,
                            "SubstituteFont extension array missing or malformed", 0);
  }
  JsonReader ext_array(ext.Node());
  for (UInt32 i = 0; i < ext_array.GetRootSize(); ++i) {
    JsonTypedValue e;
    ext_array.GetAt(i, e);
    m_extensions.push_back(e.String().ToStdString());
  }
  JsonTypedValue variants;
  if (json.GetMember("variants", variants) != kJsonObject) {
    throw Common::Exception("variant_dict.is_dictionary()", __LINE__, __FILE__, where,
                            "Variant dictionary missing or malformed", 0);
  }
  JsonReader dict(variants.Node());
  std::vector<std::pair<std::string, std::string>> pairs;
  for (UInt32 i = 0; i < dict.GetRootSize(); ++i) {
    StringRef name;
    JsonTypedValue v;
    dict.GetMemberAt(i, name, v);
    pairs.emplace_back(name.ToStdString(), v.String().ToStdString());
  }
  // Sorting makes the scan order independent of the JSON order, and stability keeps the first of
  // two equal keys in front, where ResolveUrl takes it. Keys and files are parallel vectors and
  // must change together.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& p : pairs) {
    m_variant_keys.push_back(std::move(p.first));
    m_variant_files.push_back(std::move(p.second));
  }
  m_root_url = MemberString(json, "rootURL");
}

std::vector<std::string> SubstituteFont::GetFileNames() const {
  std::vector<std::string> names;
  for (const std::string& file : m_variant_files) {
    for (const std::string& ext : m_extensions) names.push_back(file + "." + ext);
  }
  return names;
}

void SubstituteFont::InheritFrom(const SubstituteFont& parent) {
  // Saved first because the next line overwrites it. Coverage and a nonempty family remain the
  // child's own, while the style bits, the monospace one included, come from the parent.
  FontDescription own = m_description;
  m_description = parent.m_description;
  m_description.m_coverage = own.m_coverage;
  if (!own.GetName().IsEmpty()) m_description.SetName(own.GetName());
  m_root_url = parent.m_root_url;
  m_variant_keys = parent.m_variant_keys;
  m_variant_files = parent.m_variant_files;
  m_extensions = parent.m_extensions;
}

std::string SubstituteFont::ResolveUrl(const FontDescription& request, StringRef base,
                                       const std::vector<std::string>& formats, bool strict) const {
  std::string file;
  // A strict match is not enough for another weight: the request must also accept the nearest
  // variant. Otherwise the exact weight and slant key has to exist.
  if (strict && request.WantsNearestVariant()) {
    const UInt32 wanted = request.GetWeight();
    Int64 best_distance = -1;
    UInt32 best_weight = 0;
    for (size_t i = 0; i < m_variant_keys.size(); ++i) {
      const std::string& key = m_variant_keys[i];
      const bool italic = !key.empty() && key.back() == 'I';
      if (italic != request.IsItalic()) continue;
      const size_t at = std::string(kVariantKeys).find(key);
      // Turns a key back into its weight code: "300I" is found at 12, and 12 / 4 is 3. A key
      // outside the table gets code 15.
      const UInt16 code = at == std::string::npos ? 15 : static_cast<UInt16>((at / 4) % 16);
      const UInt32 weight = FontDescription::WeightFromCode(code);
      const Int64 d = std::llabs(Int64(weight) - Int64(wanted));
      // Ties go to the weight closer to 500. With 200 wanted, 100 and 300 are both 100 away, and
      // 300 wins because it is 200 from 500 while 100 is 400 away.
      const bool better = best_distance < 0 || d < best_distance ||
                          (d == best_distance && std::llabs(Int64(weight) - 500) < std::llabs(Int64(best_weight) - 500));
      if (better) {
        best_distance = d;
        best_weight = weight;
        file = m_variant_files[i];
        if (d == 0) break;
      }
    }
  } else {
    const std::string key = KeyOf(request.GetWeightCode(), request.IsItalic());
    for (size_t i = 0; i < m_variant_keys.size(); ++i) {
      if (m_variant_keys[i] == key) {
        file = m_variant_files[i];
        break;
      }
    }
  }
  if (file.empty() || m_extensions.empty()) return std::string();
  if (!m_description.GetCoverage().Covers(request.GetCoverage())) return std::string();
  // A monospace font does not answer a loose match, such as a catch-all, unless the request is
  // monospace or its name says so.
  if (!strict && m_description.HasStyleFlags(kStyleMonospace) && !request.HasStyleFlags(kStyleMonospace) &&
      !request.GetName().Contains(StringRef(" Mono")) && !request.GetName().Contains(StringRef(" mono"))) {
    return std::string();
  }
  std::string ext;
  // The format order decides before the font's own extension order. Extensions are lowered for the
  // comparison only, so the URL keeps the JSON spelling, and format entries must be lower case to
  // be found.
  for (const std::string& format : formats) {
    for (const std::string& e : m_extensions) {
      if (Lower(e).find(format) != std::string::npos) {
        ext = e;
        break;
      }
    }
    if (!ext.empty()) break;
  }
  if (ext.empty()) return std::string();
  std::string url = base.ToStdString();
  if (!m_root_url.empty()) url = JoinUrl(url, m_root_url);
  if (StringRef(file).StartsWith('/')) {
    url = JoinUrl(url, file);
  } else {
    std::string left = url;
    while (!left.empty() && (left.back() == '/' || left.back() == '\\')) left.pop_back();
    StringRef right = StringRef(file).TrimLeft("/\\");
    url = left.empty() ? right.ToStdString() : left + "/" + right.ToStdString();
  }
  return url + "." + ext;
}

std::unique_ptr<iPatternMatcher> iPatternMatcher::CreateFromJson(const JsonReader& json) {
  const std::string type = MemberString(json, "type");
  const std::string match = MemberString(json, "match");
  const StringRef t(type);
  if (t.EqualsNoCase(StringRef("Wildcard"))) {
    // Yields the catch-all type instead of a regex, so PatternPass can recognise it and honour
    // IsCatchAllExcluded.
    if (match == "*") return std::make_unique<AllPatternMatcher>();
    return std::make_unique<WildcardPatternMatcher>(StringRef(match));
  }
  if (t.EqualsNoCase(StringRef("String"))) return std::make_unique<StringPatternMatcher>(match);
  if (t.EqualsNoCase(StringRef("All"))) return std::make_unique<AllPatternMatcher>();
  if (t.EqualsNoCase(StringRef("None"))) return std::make_unique<NonePatternMatcher>();
  throw Common::Exception("false", __LINE__, __FILE__, "kyv::FontSupport::iPatternMatcher::CreateFromJson",
                          Common::FormatMessage("Unrecognized matcher type: %s", type.c_str()).c_str(), 0);
}

FontMatcher::FontMatcher(const JsonReader& json) {
  const char* const where = "kyv::FontSupport::FontMatcher::FontMatcher";
  if (!json.IsRootObject()) {
    throw Common::Exception("json_src.is_dictionary()", __LINE__, __FILE__, where,
                            "Expecting a json dictionary", 0);
  }
  JsonTypedValue list, patterns;
  if (json.GetMember("fontList", list) != kJsonArray) {
    throw Common::Exception("input_dict.HasKey(\"fontList\") && input_dict.Get(\"fontList\").is_array()",
                            __LINE__, __FILE__, where, "Input json missing required array \"fonts\"", 0);
  }
  if (json.GetMember("matchPatterns", patterns) != kJsonArray) {
    throw Common::Exception(
        "input_dict.HasKey(\"matchPatterns\") && input_dict.Get(\"matchPatterns\").is_array()", __LINE__,
        __FILE__, where, "Input json missing required array \"matchPatterns\"", 0);
  }
  JsonReader fonts(list.Node());
  std::vector<std::string> children;
  for (UInt32 i = 0; i < fonts.GetRootSize(); ++i) {
    JsonTypedValue element;
    fonts.GetAt(i, element);
    JsonReader entry(element.Node());
    SubstituteFont font(entry);
    if (!font.m_parent.empty()) children.push_back(font.m_id);
    m_fonts[font.m_id] = std::move(font);
  }
  // Inheritance waits until all fonts are loaded, since a parent may follow its child in the list.
  // It runs in list order, so a child that is itself a parent must come before the fonts that
  // inherit from it.
  for (const std::string& id : children) {
    SubstituteFont& child = m_fonts[id];
    auto parent = m_fonts.find(child.m_parent);
    if (parent == m_fonts.end()) {
      throw Common::Exception("parent", __LINE__, __FILE__, where,
                              Common::FormatMessage("Cannot find parent %s for for font id %s",
                                                    child.m_parent.c_str(), id.c_str()).c_str(), 0);
    }
    child.InheritFrom(parent->second);
  }
  JsonReader pattern_list(patterns.Node());
  for (UInt32 i = 0; i < pattern_list.GetRootSize(); ++i) {
    JsonTypedValue element;
    pattern_list.GetAt(i, element);
    JsonReader entry(element.Node());
    PatternAndTarget p;
    p.matcher = iPatternMatcher::CreateFromJson(entry);
    p.target = MemberString(entry, "target");
    m_patterns.push_back(std::move(p));
  }
  if (m_formats.empty()) m_formats = {"brotli", "lzma", "flate", "ttf", "otf"};
}

FontMatcher::~FontMatcher() = default;

// Returns the index of the first pattern that yields a URL, or -1 with url and font unchanged.
// With force the name test is ignored but not the catch-all exclusion, and strictness is still
// judged by the name.
int FontMatcher::PatternPass(const FontDescription& request, StringRef base, bool force,
                             std::string& url, const SubstituteFont** font) const {
  const StringRef family = request.GetName();
  for (size_t i = 0; i < m_patterns.size(); ++i) {
    const PatternAndTarget& p = m_patterns[i];
    if (!force && !p.matcher->Matches(family)) continue;
    if (p.matcher->GetType() == StringRef("All") && request.IsCatchAllExcluded()) continue;
    auto target = m_fonts.find(p.target);
    if (target == m_fonts.end()) continue;
    const bool strict = p.matcher->MatchesStrict(family);
    std::string found = target->second.ResolveUrl(request, base, m_formats, strict);
    if (!found.empty()) {
      url = std::move(found);
      if (font != nullptr) *font = &target->second;
      return static_cast<int>(i);
    }
  }
  return -1;
}

int FontMatcher::StyleRetry(const FontDescription& request, StringRef base, std::string& url,
                            const SubstituteFont** font) const {
  FontDescription parsed;
  parsed.ParseName(request.GetName());
  if (parsed.GetWeight() == request.GetWeight() && parsed.GetName() == request.GetName()) return -1;
  FontDescription retry = request;
  retry.SetName(parsed.GetName());
  // A bold request first tries the parsed weight plus 200: a name parsed at 500 is tried at 700,
  // then at 500. The request's own slant and coverage are kept.
  const UInt32 boost = request.GetWeightCode() == kWeightBold ? 200 : 0;
  retry.m_style = static_cast<UInt16>((retry.m_style & ~kStyleWeightMask) |
                                      FontDescription::WeightCodeFromNumber(static_cast<Int32>(parsed.GetWeight() + boost)));
  int found = PatternPass(retry, base, false, url, font);
  if (found < 0 && boost != 0) {
    retry.m_style = static_cast<UInt16>((retry.m_style & ~kStyleWeightMask) |
                                        FontDescription::WeightCodeFromNumber(static_cast<Int32>(parsed.GetWeight())));
    found = PatternPass(retry, base, false, url, font);
  }
  return found;
}

StackBackedString<128, char> FontMatcher::FindFont(const FontDescription& request, StringRef root_url,
                                                   const SubstituteFont** font) const {
  std::string result;
  const SubstituteFont* chosen = nullptr;
  // The rank to beat; the pattern count stands for no result yet.
  int c = static_cast<int>(m_patterns.size());
  std::string url;
  const SubstituteFont* candidate = nullptr;
  int f = PatternPass(request, root_url, false, url, &candidate);
  if (f >= 0) {
    result = url;
    chosen = candidate;
    c = f;
  }
  url.clear();
  int l = StyleRetry(request, root_url, url, &candidate);
  // An equal index counts too, so the retry replaces a direct hit of the same pattern. For "Arial
  // Light", a direct hit on pattern 1 loses to a retry as "Arial" that hits pattern 0.
  if (l >= 0 && l <= c) {
    result = url;
    chosen = candidate;
    c = l;
  }
  if (result.empty() && request.AllowsFallback()) {
    url.clear();
    int r = PatternPass(request, root_url, true, url, &candidate);
    if (r >= 0 && r < c) {
      result = url;
      chosen = candidate;
    }
  }
  if (font != nullptr) *font = result.empty() ? nullptr : chosen;
  return StackBackedString<128, char>(result);
}

// Erasing before inserting keeps the entry unique: ".ttf" turns the default list into ttf, brotli,
// lzma, flate, otf.
void FontMatcher::PreferFormat(StringRef ext) {
  const std::string e = ext.Trim(".").ToStdString();
  m_formats.erase(std::remove(m_formats.begin(), m_formats.end(), e), m_formats.end());
  m_formats.insert(m_formats.begin(), e);
}

// With the last format removed, later lookups come back empty, as no extension can be chosen.
bool FontMatcher::RemoveFormat(StringRef ext) {
  const std::string e = ext.Trim(".").ToStdString();
  auto it = std::find(m_formats.begin(), m_formats.end(), e);
  if (it == m_formats.end()) return false;
  m_formats.erase(it);
  return true;
}

// The pointers refer into the matcher's own map, in identifier order, and are valid only while the
// matcher lives.
std::vector<const SubstituteFont*> FontMatcher::GetFonts() const {
  std::vector<const SubstituteFont*> out;
  for (const auto& [id, font] : m_fonts) out.push_back(&font);
  return out;
}

}  // namespace FontSupport
}  // namespace kyv
