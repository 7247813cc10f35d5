#include "PDF/Font/SystemSubstitute.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <mutex>

#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontSupport/SystemFontProvider.h"

namespace kyv {
namespace PDF {

namespace {

struct Range {
  UInt32 first, last;
};

// The code points the standard Latin fonts carry.
constexpr Range kStandardRepertoire[] = {
    {0x20, 0x7F},     {0xA0, 0x100},    {0x131, 0x131},   {0x141, 0x143},   {0x152, 0x154},
    {0x160, 0x162},   {0x178, 0x178},   {0x17D, 0x17F},   {0x192, 0x192},   {0x2C6, 0x2C9},
    {0x2D8, 0x2DE},   {0x3BC, 0x3BC},   {0x2013, 0x2015}, {0x2018, 0x201F}, {0x2020, 0x2023},
    {0x2026, 0x2026}, {0x2030, 0x2030}, {0x2039, 0x203B}, {0x2044, 0x2044}, {0x20AC, 0x20AC},
    {0x2122, 0x2122}, {0x2212, 0x2212}, {0x2215, 0x2215}, {0x2219, 0x2219}, {0xFB01, 0xFB03},
    {0xFEFF, 0xFEFF},
};

bool InRepertoire(UInt32 cp) {
  for (const Range& r : kStandardRepertoire)
    if (cp >= r.first && cp <= r.last) return true;
  return false;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool Has(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

std::string WithoutSubsetTag(const std::string& name) {
  const size_t plus = name.find('+');
  return plus != std::string::npos && plus < 7 ? name.substr(plus + 1) : name;
}

// The description fontconfig is asked with: the name's family and style
// words, then bold, italic, fixed pitch and serif from the descriptor and
// from the words of the name, and the script of a CID collection.
FontSupport::FontDescription MakeDescription(const SubstituteRequest& request) {
  FontSupport::FontDescription d;
  const std::string name = WithoutSubsetTag(request.name);
  if (!name.empty()) d.ParseName(StringRef(name));
  const std::string lower = Lower(std::string(d.GetName().ToStdString()));
  const std::string whole = Lower(name);
  const bool bold = (request.flags & (1u << 18)) != 0 || request.weight > 600 ||
                    (whole.size() >= 4 && whole.compare(whole.size() - 4, 4, "bold") == 0);
  if (bold) d.SetStyleFlags(FontSupport::kWeightBold);
  if (request.flags & 64) d.SetStyleFlags(FontSupport::kStyleItalic);
  if ((request.flags & 1) != 0 || Has(lower, "consolas") || Has(lower, "mono") || Has(lower, "courier") ||
      Has(lower, "typewriter") || (Has(lower, "source") && Has(lower, "code")))
    d.SetStyleFlags(FontSupport::kStyleMonospace);
  if ((request.flags & 2) != 0 || Has(lower, "times") || Has(lower, "roman") || Has(lower, "palatino") ||
      Has(lower, "georgia") || Has(lower, "cambria") || (Has(lower, "serif") && !Has(lower, "sans")))
    d.SetStyleFlags(FontSupport::kStyleSerif);
  const std::string& o = request.ordering;
  if (o.compare(0, 5, "Japan") == 0) d.SetLanguage(FontSupport::kLangJapanese);
  else if (o.compare(0, 5, "Korea") == 0) d.SetLanguage(FontSupport::kLangKorean);
  else if (o.compare(0, 4, "CNS1") == 0) d.SetLanguage(FontSupport::kLangTraditionalChinese);
  else if (o.compare(0, 3, "GB1") == 0) d.SetLanguage(FontSupport::kLangSimplifiedChinese);
  return d;
}

}  // namespace

bool InStandardRepertoire(const std::vector<UInt32>& code_points) {
  for (UInt32 cp : code_points)
    if (cp >= 0x20 && !InRepertoire(cp)) return false;
  return true;
}

namespace {

std::vector<UInt32> WantedCodePoints(const std::vector<UInt32>& code_points) {
  std::vector<UInt32> wanted;
  for (UInt32 cp : code_points)
    if (cp >= 0x20 && cp != 0xFEFF && cp != 0x200B && cp != 0xF8FF) wanted.push_back(cp);
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  return wanted;
}

// Documents repeat their fonts page after page: a ranking is made once per
// key.
std::optional<SubstituteFace> RankOnce(const std::string& key, const FontSupport::FontDescription& desc,
                                       const std::vector<UInt32>& wanted) {
  static std::mutex mutex;
  static std::map<std::string, std::optional<SubstituteFace>> cache;
  {
    std::lock_guard<std::mutex> hold(mutex);
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
  }
  std::optional<SubstituteFace> result;
  try {
    FontSupport::SystemFontProvider provider;
    auto match = provider.Rank(desc, wanted);
    if (match && !match->font.path.empty()) {
      SubstituteFace face;
      face.path = match->font.path;
      face.index = match->font.index;
      face.family = match->font.family + (match->font.style.empty() ? "" : " " + match->font.style);
      face.covers_all = match->covers_all;
      result = face;
    }
  } catch (const std::exception&) {
    result.reset();
  }
  std::lock_guard<std::mutex> hold(mutex);
  if (cache.size() > 4096) cache.clear();
  cache.emplace(key, result);
  return result;
}

}  // namespace

std::optional<SubstituteFace> ChooseSystemFace(const SubstituteRequest& request,
                                               const std::vector<UInt32>& code_points) {
  const std::vector<UInt32> wanted = WantedCodePoints(code_points);
  std::string key = request.name + '\n' + std::to_string(request.flags) + '\n' +
                    std::to_string(request.weight) + '\n' + request.ordering + '\n';
  for (UInt32 cp : wanted) key += std::to_string(cp) + ',';
  return RankOnce(key, MakeDescription(request), wanted);
}

std::optional<SubstituteFace> ChooseDescribedFace(const FontSupport::FontDescription& desc,
                                                  const std::vector<UInt32>& code_points) {
  const std::vector<UInt32> wanted = WantedCodePoints(code_points);
  std::string key = "desc\n" + std::string(desc.ToHexString().ToStringRef().ToStdString()) + '\n';
  for (UInt32 cp : wanted) key += std::to_string(cp) + ',';
  return RankOnce(key, desc, wanted);
}

std::shared_ptr<FT::FreeTypeFace> OpenSubstituteFace(const std::shared_ptr<FT::FreeTypeLibrary>& library,
                                                     const std::string& path, UInt32 index) {
  if (!library || path.empty()) return nullptr;
  auto face = library->OpenFaceFromFile(path, std::to_string(index));
  if (!face || face->GetFTFace() == nullptr || face->GetFTFace()->num_glyphs <= 0) return nullptr;
  return face;
}

}  // namespace PDF
}  // namespace kyv
