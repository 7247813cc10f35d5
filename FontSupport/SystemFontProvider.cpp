#include "FontSupport/SystemFontProvider.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>

#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeLibrary.h"

namespace kyv {
namespace FontSupport {

namespace {

// fontconfig's configuration is process-wide; it is loaded once.
FcConfig* Config() {
  static FcConfig* config = [] {
    FcInit();
    return FcConfigGetCurrent();
  }();
  return config;
}

std::string GetString(FcPattern* p, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(p, object, 0, &value) != FcResultMatch || value == nullptr) return std::string();
  return reinterpret_cast<const char*>(value);
}

int GetInt(FcPattern* p, const char* object, int fallback) {
  int value = 0;
  return FcPatternGetInteger(p, object, 0, &value) == FcResultMatch ? value : fallback;
}

SystemFont FontOf(FcPattern* p) {
  SystemFont f;
  f.path = GetString(p, FC_FILE);
  f.index = static_cast<UInt32>(std::max(0, GetInt(p, FC_INDEX, 0)));
  f.family = GetString(p, FC_FAMILY);
  f.style = GetString(p, FC_STYLE);
  double fc_weight = FC_WEIGHT_REGULAR;
  FcPatternGetDouble(p, FC_WEIGHT, 0, &fc_weight);
  int weight_int = 0;
  if (FcPatternGetInteger(p, FC_WEIGHT, 0, &weight_int) == FcResultMatch) fc_weight = weight_int;
  f.weight = WeightFromOpenType(static_cast<UInt32>(FcWeightToOpenTypeDouble(fc_weight) + 0.5));
  f.italic = GetInt(p, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN;
  f.monospace = GetInt(p, FC_SPACING, FC_PROPORTIONAL) == FC_MONO;
  return f;
}

CharacterSet CoverageOf(FcCharSet* cs) {
  CharacterSet set;
  if (cs == nullptr) return set;
  std::vector<UInt32> cps;
  cps.reserve(FcCharSetCount(cs));
  FcChar32 map[FC_CHARSET_MAP_SIZE];
  FcChar32 next = 0;
  for (FcChar32 base = FcCharSetFirstPage(cs, map, &next); base != FC_CHARSET_DONE;
       base = FcCharSetNextPage(cs, map, &next)) {
    for (int w = 0; w < FC_CHARSET_MAP_SIZE; ++w) {
      for (int b = 0; b < 32; ++b) {
        if (map[w] & (1u << b)) cps.push_back(base + static_cast<FcChar32>(w * 32 + b));
      }
    }
  }
  set.FromSortedCodePoints(cps.data(), static_cast<UInt32>(cps.size()));
  return set;
}

}  // namespace

UInt32 WeightToOpenType(UInt32 weight) {
  switch (FontDescription::WeightCodeFromNumber(static_cast<Int32>(weight))) {
    case kWeightThin: return 100;
    case kWeightExtraLight: return 200;
    case kWeightLight: return weight <= 300 ? 300 : 400;
    case kWeightMedium: return 500;
    case kWeightSemiBold: return 600;
    case kWeightBold: return 700;
    case kWeightExtraBold: return 800;
    case kWeightBlack: return 900;
    case kWeightUltraBlack: return 1000;
    default: return 400;
  }
}

UInt32 WeightFromOpenType(UInt32 ot) {
  if (ot <= 150) return 100;
  if (ot <= 250) return 200;
  if (ot <= 350) return 300;
  if (ot <= 450) return 500;
  if (ot <= 550) return 550;
  if (ot <= 650) return 600;
  if (ot <= 750) return 700;
  if (ot <= 850) return 800;
  if (ot <= 950) return 900;
  return 1000;
}

SystemFontProvider::SystemFontProvider(std::shared_ptr<FT::FreeTypeLibrary> library)
    : m_library(std::move(library)) {}

SystemFontProvider::~SystemFontProvider() = default;

std::vector<std::string> SystemFontProvider::GetFontFolders() {
  std::vector<std::string> folders;
  FcStrList* list = FcConfigGetFontDirs(Config());
  if (list == nullptr) return folders;
  while (FcChar8* dir = FcStrListNext(list)) folders.emplace_back(reinterpret_cast<const char*>(dir));
  FcStrListDone(list);
  return folders;
}

std::vector<SystemFont> SystemFontProvider::ListFonts() const {
  std::lock_guard<std::mutex> hold(m_lock);
  std::vector<SystemFont> fonts;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT,
                                          FC_SPACING, nullptr);
  FcFontSet* set = FcFontList(Config(), pattern, objects);
  if (set != nullptr) {
    for (int i = 0; i < set->nfont; ++i) fonts.push_back(FontOf(set->fonts[i]));
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return fonts;
}

std::optional<SystemFontMatch> SystemFontProvider::Match(const FontDescription& request,
                                                         const std::vector<UInt32>& code_points) const {
  std::lock_guard<std::mutex> hold(m_lock);
  std::vector<UInt32> wanted = request.GetCoverage().ToCodePoints();
  for (UInt32 cp : code_points) {
    if (!CharacterSet::IsIgnorable(cp)) wanted.push_back(cp);
  }

  FcPattern* pattern = FcPatternCreate();
  const std::string family = request.GetName().ToStdString();
  if (!family.empty()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  }
  FcPatternAddDouble(pattern, FC_WEIGHT, FcWeightFromOpenTypeDouble(WeightToOpenType(request.GetWeight())));
  FcPatternAddInteger(pattern, FC_SLANT,
                      request.IsItalic() ? (request.IsOblique() ? FC_SLANT_OBLIQUE : FC_SLANT_ITALIC)
                                         : FC_SLANT_ROMAN);
  if (request.HasStyleFlags(kStyleMonospace)) {
    FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    // A named family that is not installed falls to a fixed-pitch face,
    // not to the default sans.
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
  } else if (request.HasStyleFlags(kStyleSerif)) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("serif"));
  }
  if (const char* lang = request.GetLanguageTag(); lang != nullptr && *lang != '\0') {
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  }
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(Config(), pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);

  FcResult result = FcResultNoMatch;
  FcFontSet* sorted = FcFontSort(Config(), pattern, FcFalse, nullptr, &result);
  std::optional<SystemFontMatch> best;
  size_t best_hits = 0;
  if (sorted != nullptr) {
    for (int rank = 0; rank < sorted->nfont; ++rank) {
      FcPattern* candidate = sorted->fonts[rank];
      FcBool scalable = FcTrue;
      FcPatternGetBool(candidate, FC_SCALABLE, 0, &scalable);
      if (!scalable || GetString(candidate, FC_FILE).empty()) continue;
      FcCharSet* cs = nullptr;
      FcPatternGetCharSet(candidate, FC_CHARSET, 0, &cs);
      size_t hits = 0;
      for (UInt32 cp : wanted) hits += (cs != nullptr && FcCharSetHasChar(cs, cp)) ? 1 : 0;
      const bool all = hits == wanted.size();
      if (!best || hits > best_hits) {
        SystemFontMatch match;
        match.font = FontOf(candidate);
        match.covers_all = all;
        // Rank first; a missing code point costs more than any rank.
        match.score = rank + static_cast<Int32>(wanted.size() - hits) * 100000;
        if (match.font.italic != request.IsItalic()) match.score += 1;
        match.font.coverage = CoverageOf(cs);
        best = std::move(match);
        best_hits = hits;
      }
      if (all) break;
    }
    FcFontSetDestroy(sorted);
  }
  FcPatternDestroy(pattern);
  return best;
}

std::shared_ptr<FT::FreeTypeFace> SystemFontProvider::GetFace(const FontDescription& request,
                                                              UInt32 size, UInt32 resolution) {
  std::optional<SystemFontMatch> match = Match(request);
  if (!match || !match->covers_all) return nullptr;
  std::shared_ptr<FT::FreeTypeLibrary> library = m_library ? m_library : FT::GetGlobalLibrary();
  FT::FontSource source(StringRef(match->font.path), FT::GetFileDataProvider());
  source.SetFaceId(StringRef(std::to_string(match->font.index)));
  return library->GetFace(source, request, size, resolution, nullptr, nullptr);
}

std::shared_ptr<FT::FreeTypeFace> SystemFontProvider::GetFaceByName(StringRef family_name, UInt32 size,
                                                                    UInt32 resolution) {
  FontDescription request;
  request.ParseName(family_name);
  return GetFace(request, size, resolution);
}

}  // namespace FontSupport
}  // namespace kyv
