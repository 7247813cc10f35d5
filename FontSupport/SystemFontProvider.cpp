#include "FontSupport/SystemFontProvider.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <map>
#include <mutex>

#include "Common/FuzzyMatcher.h"
#include "FontSupport/FontDescription.h"
#include "FontSupport/FontFileRegistration.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontSupport/SingleByteCodePage.h"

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

// fontconfig's pattern for a request: family, weight, slant, fixed pitch or
// serif, language, substituted and ready to match.
FcPattern* RequestPattern(const FontDescription& request) {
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
  return pattern;
}

// ---- The substitution ranking ----

// One installed face as the ranking sees it; the character set belongs to the
// process-wide font set below.
struct RankedFace {
  SystemFont font;
  std::vector<std::string> families;  // every family name fontconfig gives
  Int32 weight = 400;                 // 100 to 1000
  FcCharSet* charset = nullptr;
};

// Every installed scalable face, listed once for the process. The faces'
// character sets belong to fontconfig's font set, which lives as long as
// they do and is destroyed at exit.
struct InstalledFaceList {
  std::vector<RankedFace> faces;
  FcFontSet* set = nullptr;
  InstalledFaceList() = default;
  InstalledFaceList(const InstalledFaceList&) = delete;
  InstalledFaceList& operator=(const InstalledFaceList&) = delete;
  ~InstalledFaceList() {
    faces.clear();
    if (set != nullptr) FcFontSetDestroy(set);
  }
};

const std::vector<RankedFace>& InstalledFaces() {
  static InstalledFaceList list;
  static std::once_flag once;
  std::call_once(once, [] {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT,
                                            FC_SPACING, FC_CHARSET, nullptr);
    FcFontSet* set = FcFontList(Config(), pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (set == nullptr) return;
    list.set = set;
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* p = set->fonts[i];
      RankedFace face;
      face.font = FontOf(p);
      if (face.font.path.empty()) continue;
      FcChar8* family = nullptr;
      for (int n = 0; FcPatternGetString(p, FC_FAMILY, n, &family) == FcResultMatch; ++n)
        if (family != nullptr) face.families.emplace_back(reinterpret_cast<const char*>(family));
      double fc_weight = FC_WEIGHT_REGULAR;
      int weight_int = 0;
      if (FcPatternGetInteger(p, FC_WEIGHT, 0, &weight_int) == FcResultMatch) {
        fc_weight = weight_int;
      } else {
        FcPatternGetDouble(p, FC_WEIGHT, 0, &fc_weight);
      }
      face.weight = static_cast<Int32>(FcWeightToOpenTypeDouble(fc_weight) + 0.5);
      FcPatternGetCharSet(p, FC_CHARSET, 0, &face.charset);
      list.faces.push_back(std::move(face));
    }
  });
  return list.faces;
}

// The families fontconfig's configuration binds to `family` as metric
// aliases (Arial to Liberation Sans and the like): the strongly bound names
// its substitution adds, not the weak defaults that follow for any name.
std::vector<std::string> MetricAliases(const std::string& family) {
  // The configuration is loaded once, so a family's aliases never change; a
  // ranking asks for the same few families (the wanted one, Arial) again and
  // fontconfig's substitution runs all its rules each time.
  static std::mutex mutex;
  static std::map<std::string, std::vector<std::string>> known;
  {
    std::lock_guard<std::mutex> hold(mutex);
    auto it = known.find(family);
    if (it != known.end()) return it->second;
  }
  std::vector<std::string> aliases;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(Config(), pattern, FcMatchPattern);
  FcValue value;
  FcValueBinding binding;
  for (int n = 0; FcPatternGetWithBinding(pattern, FC_FAMILY, n, &value, &binding) == FcResultMatch; ++n) {
    if (n > 0 && binding != FcValueBindingWeak && value.type == FcTypeString)
      aliases.emplace_back(reinterpret_cast<const char*>(value.u.s));
  }
  FcPatternDestroy(pattern);
  std::lock_guard<std::mutex> hold(mutex);
  if (known.size() < 1024) known.emplace(family, aliases);
  return aliases;
}

// The family fontconfig's own matching picks for the request.
std::string FontconfigChoice(const FontDescription& request) {
  FcPattern* pattern = RequestPattern(request);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(Config(), pattern, &result);
  std::string chosen = match != nullptr ? GetString(match, FC_FAMILY) : std::string();
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return chosen;
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A name without spaces, "+" and "-", lower-cased.
std::string Compact(const std::string& name) {
  std::string out;
  for (char c : name)
    if (c != ' ' && c != '+' && c != '-') out.push_back(c);
  return LowerAscii(out);
}

bool SameFamily(std::string a, std::string b) {
  if (a.compare(0, 5, "Adobe") == 0 && b.compare(0, 5, "Adobe") == 0) {
    a.erase(0, 5);
    b.erase(0, 5);
  }
  return Compact(a) == Compact(b);
}

// Words longer than three characters, split at space, comma, "-" and "+".
std::vector<std::string> LongWords(const std::string& name) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i <= name.size(); ++i) {
    const char c = i < name.size() ? name[i] : ' ';
    if (c == ' ' || c == ',' || c == '-' || c == '+') {
      if (word.size() > 3) words.push_back(LowerAscii(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  return words;
}

// The state of one search: the request, the weights and the best face.
class Ranking {
public:
  Ranking(const FontDescription& request, const std::vector<UInt32>& code_points, const SubstitutionWeights& w)
      : m_weights(w), m_code_points(code_points) {
    m_wanted = SubstitutionFamily(request.GetName().ToStdString());
    m_italic = request.IsItalic();
    m_weight = SubstitutionWeight(request.GetWeightCode());
    // Black Arial and Cooper faces are named, not flagged.
    const std::string& n = m_wanted;
    if (n.size() >= 5 && n.compare(n.size() - 5, 5, "Black") == 0 &&
        (n.compare(0, 5, "Arial") == 0 || n.compare(0, 6, "Cooper") == 0))
      m_weight = 900;
    m_allow_others = (request.GetRequestFlags() & kAllowFallback) != 0;
  }

  const std::string& Wanted() const { return m_wanted; }
  bool AllowsOthers() const { return m_allow_others; }
  bool Perfect() const { return m_best != nullptr && m_best_mismatch == 0; }
  const RankedFace* Best() const { return m_best; }
  Int32 BestName() const { return m_best_name; }
  Int32 BestWeight() const { return m_best_weight; }
  bool BestCoversAll() const { return m_best != nullptr && m_best_coverage == m_weights.coverage; }
  Int32 WantedWeight() const { return m_weight; }
  Int32 BestMismatch() const { return m_best_mismatch; }

  // Scores the faces of one family and of its metric aliases. The wanted
  // family's own faces carry its name in full; a fallback family's faces
  // carry at least `floor` (see Rank).
  void ScoreFamily(const std::string& family, bool wanted, Int32 floor = 0) {
    std::vector<std::string> names{family};
    for (const std::string& alias : MetricAliases(family)) names.push_back(alias);
    for (const RankedFace& face : InstalledFaces()) {
      if (Perfect()) return;
      bool member = false;
      for (const std::string& f : face.families)
        for (const std::string& n : names) member = member || SameFamily(f, n);
      if (!member) continue;
      const Int32 name = wanted ? m_weights.Name() : NameOf(face);
      if (name >= 0) Score(face, std::max(name, floor));
    }
  }

  // Scores every installed face by its name's likeness to the wanted one.
  void ScoreAll() {
    for (const RankedFace& face : InstalledFaces()) {
      if (Perfect()) return;
      Score(face, NameOf(face));
    }
  }

private:
  Int32 NameOf(const RankedFace& face) const {
    Int32 name = -1;
    for (const std::string& f : face.families)
      name = std::max(name, SubstitutionNameScore(f, m_wanted, m_allow_others, m_weights));
    return name;
  }

  void Score(const RankedFace& face, Int32 name) {
    if (name < 0) return;  // a face that cannot stand in for the name
    const Int32 italic = face.font.italic == m_italic ? m_weights.italic : 0;
    const Int32 d = std::abs(m_weight - std::min<Int32>(face.weight, 900));
    const Int32 weight =
        d < 500 ? static_cast<Int32>(std::lround(m_weights.weight * (1.0 - d / 500.0))) : 0;
    const Int32 partial = name + italic + weight;
    // Coverage is asked only of a face that could still win.
    if (m_best != nullptr && m_weights.Max() - (partial + m_weights.coverage) >= m_best_mismatch) return;
    bool all = true;
    for (UInt32 cp : m_code_points) {
      if (face.charset == nullptr || !FcCharSetHasChar(face.charset, cp)) {
        all = false;
        break;
      }
    }
    const Int32 coverage = all ? m_weights.coverage : 0;
    const Int32 mismatch = m_weights.Max() - (partial + coverage);
    if (m_best != nullptr && mismatch >= m_best_mismatch) return;
    m_best = &face;
    m_best_mismatch = mismatch;
    m_best_name = name;
    m_best_weight = weight;
    m_best_coverage = coverage;
  }

  SubstitutionWeights m_weights;
  std::vector<UInt32> m_code_points;
  std::string m_wanted;
  bool m_italic = false;
  Int32 m_weight = 400;
  bool m_allow_others = true;
  const RankedFace* m_best = nullptr;
  Int32 m_best_mismatch = 0;
  Int32 m_best_name = 0, m_best_weight = 0, m_best_coverage = 0;
};

}  // namespace

std::string SubstitutionFamily(const std::string& name) {
  if (name.empty()) return "Arial";
  if (name == "Times" || name == "Times Roman" || name == "Times-Roman") return "Times New Roman";
  const std::string lower = LowerAscii(name);
  if (lower == "arialunicode") return "Arial Unicode MS";
  if (lower == "wingdings2") return "Wingdings 2";
  if (lower == "wingdings3") return "Wingdings 3";
  return name;
}

Int32 SubstitutionWeight(UInt16 weight_code) {
  switch (weight_code) {
    case kWeightThin: return 100;
    case kWeightExtraLight: return 200;
    case kWeightLight: return 300;
    case kWeightMedium: return 500;
    case kWeightSemiBold: return 600;
    case kWeightBold: return 700;
    case kWeightExtraBold: return 800;
    case kWeightBlack:
    case kWeightUltraBlack: return 900;
    default: return 400;
  }
}

Int32 SubstitutionNameScore(const std::string& candidate, const std::string& wanted, bool allow_others,
                            const SubstitutionWeights& w) {
  if (SameFamily(candidate, wanted)) return w.Name();
  if (!allow_others || IsSymbolFontName(StringRef(candidate)) != IsSymbolFontName(StringRef(wanted))) return -1;
  std::string bare;
  for (char c : candidate)
    if (c != ' ') bare.push_back(c);
  Common::FuzzyMatcher matcher;
  // A perfect likeness is the wanted name's own; a ranking asks it for every
  // installed face, so the last one is kept.
  thread_local std::string perfect_of;
  thread_local Int32 perfect_score = 0;
  thread_local bool perfect_known = false;
  if (!perfect_known || perfect_of != wanted) {
    Common::FuzzyMatcher own;
    perfect_score = 0;
    own.Match(StringRef(wanted), StringRef(wanted), &perfect_score);
    perfect_of = wanted;
    perfect_known = true;
  }
  const Int32 perfect = perfect_score;
  Int32 score = 0;
  matcher.Similarity(StringRef(bare), StringRef(wanted), &score);
  Int32 run = matcher.LongestRun();
  if (wanted == "Helvetica") {
    // Helvetica's stand-in is Arial.
    Int32 arial = 0;
    Common::FuzzyMatcher other;
    other.Similarity(StringRef(bare), StringRef("ArialHe"), &arial);
    if (arial > score) {
      score = arial;
      run = other.LongestRun();
    }
  }
  if (perfect <= 0 || score <= 0) return 0;
  Int32 name = static_cast<Int32>(w.name_similarity * std::min(1.0, static_cast<double>(score) / perfect));
  if (run > 3) {
    const std::vector<std::string> words = LongWords(candidate);
    const std::vector<std::string> wanted_words = LongWords(wanted);
    if (!words.empty()) {
      size_t shared = 0;
      for (const std::string& word : words)
        shared += std::find(wanted_words.begin(), wanted_words.end(), word) != wanted_words.end() ? 1 : 0;
      name += static_cast<Int32>(w.name_words * static_cast<double>(shared) / words.size());
    }
    size_t prefix = 0;
    while (prefix < bare.size() && prefix < wanted.size() &&
           std::tolower(static_cast<unsigned char>(bare[prefix])) ==
               std::tolower(static_cast<unsigned char>(wanted[prefix])))
      ++prefix;
    const double rest = static_cast<double>(std::max<size_t>(wanted.size() - prefix, 1));
    name += static_cast<Int32>(w.name_run * std::min(1.0, run / rest) * static_cast<double>(run) /
                               std::max<size_t>(bare.size(), 1) / 2);
  }
  return std::min(name, w.Name());
}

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

namespace {

// Takes the strings of a fontconfig list and frees the list.
std::vector<std::string> TakeStrings(FcStrList* list) {
  std::vector<std::string> strings;
  if (list == nullptr) return strings;
  while (FcChar8* s = FcStrListNext(list)) strings.emplace_back(reinterpret_cast<const char*>(s));
  FcStrListDone(list);
  return strings;
}

}  // namespace

std::vector<std::string> SystemFontProvider::GetFontFolders() { return TakeStrings(FcConfigGetFontDirs(Config())); }

std::vector<std::string> SystemFontProvider::GetConfigurationFiles() {
  return TakeStrings(FcConfigGetConfigFiles(Config()));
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

namespace {

// fontconfig's order of preference for one request, with the coverage of
// the candidates read so far. What the order depends on (family, weight,
// slant, pitch, serif, language) repeats across the conversions of a batch
// while their code points do not: substituting and sorting cost far more
// than testing the code points against the candidates.
struct SortedFonts {
  FcFontSet* set = nullptr;
  std::mutex lock;
  std::map<int, CharacterSet> coverage;

  SortedFonts() = default;
  SortedFonts(const SortedFonts&) = delete;
  SortedFonts& operator=(const SortedFonts&) = delete;
  ~SortedFonts() {
    if (set != nullptr) FcFontSetDestroy(set);
  }

  CharacterSet Coverage(int rank, FcCharSet* cs) {
    {
      std::lock_guard<std::mutex> hold(lock);
      auto it = coverage.find(rank);
      if (it != coverage.end()) return it->second;
    }
    CharacterSet made = CoverageOf(cs);
    std::lock_guard<std::mutex> hold(lock);
    coverage.emplace(rank, made);
    return made;
  }
};

std::shared_ptr<SortedFonts> SortFonts(const FontDescription& request) {
  auto fonts = std::make_shared<SortedFonts>();
  FcPattern* pattern = RequestPattern(request);
  FcResult result = FcResultNoMatch;
  fonts->set = FcFontSort(Config(), pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  return fonts;
}

// The orders kept for the process, 64 of them, the one kept longest ago
// giving way; none once font files are registered, which changes
// fontconfig's answers. Its mutex is innermost.
std::shared_ptr<SortedFonts> SortedFontsFor(const FontDescription& request) {
  if (AnyFontFilesRegistered()) return SortFonts(request);
  std::string key = request.GetName().ToStdString();
  key += '\n' + std::to_string(WeightToOpenType(request.GetWeight())) + (request.IsItalic() ? "i" : "-") +
         (request.IsOblique() ? "o" : "-") + (request.HasStyleFlags(kStyleMonospace) ? "m" : "-") +
         (request.HasStyleFlags(kStyleSerif) ? "s" : "-") + '\n';
  if (const char* lang = request.GetLanguageTag(); lang != nullptr) key += lang;
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<SortedFonts>>* kept =
      new std::map<std::string, std::shared_ptr<SortedFonts>>();  // never destroyed: asked until exit
  static std::deque<std::string>* order = new std::deque<std::string>();
  {
    std::lock_guard<std::mutex> hold(mutex);
    auto it = kept->find(key);
    if (it != kept->end()) return it->second;
  }
  std::shared_ptr<SortedFonts> fonts = SortFonts(request);
  std::lock_guard<std::mutex> hold(mutex);
  if (AnyFontFilesRegistered() || kept->count(key) != 0) return fonts;
  if (order->size() >= 64) {
    kept->erase(order->front());
    order->pop_front();
  }
  order->push_back(key);
  kept->emplace(std::move(key), fonts);
  return fonts;
}

}  // namespace

std::optional<SystemFontMatch> SystemFontProvider::Match(const FontDescription& request,
                                                         const std::vector<UInt32>& code_points) const {
  std::lock_guard<std::mutex> hold(m_lock);
  std::vector<UInt32> wanted = request.GetCoverage().ToCodePoints();
  for (UInt32 cp : code_points) {
    if (!CharacterSet::IsIgnorable(cp)) wanted.push_back(cp);
  }

  const std::shared_ptr<SortedFonts> fonts = SortedFontsFor(request);
  FcFontSet* sorted = fonts->set;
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
        match.font.coverage = fonts->Coverage(rank, cs);
        best = std::move(match);
        best_hits = hits;
      }
      if (all) break;
    }
  }
  return best;
}

std::optional<SystemFontMatch> SystemFontProvider::Rank(const FontDescription& request,
                                                        const std::vector<UInt32>& code_points,
                                                        bool layout) const {
  std::lock_guard<std::mutex> hold(m_lock);
  std::vector<UInt32> wanted = request.GetCoverage().ToCodePoints();
  const size_t from_coverage = wanted.size();
  for (UInt32 cp : code_points) {
    if (!CharacterSet::IsIgnorable(cp)) wanted.push_back(cp);
  }
  // Both parts come in order as a rule (a face's whole coverage, tens of
  // thousands of code points): merging them costs a pass, sorting them a
  // ranking's worth.
  const auto middle = wanted.begin() + static_cast<std::ptrdiff_t>(from_coverage);
  if (std::is_sorted(wanted.begin(), middle) && std::is_sorted(middle, wanted.end()))
    std::inplace_merge(wanted.begin(), middle, wanted.end());
  else
    std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  const SubstitutionWeights& weights =
      layout || request.IsFromGdiLogFont() ? kLayoutSubstitutionWeights : kPdfSubstitutionWeights;
  Ranking ranking(request, wanted, weights);
  // The wanted family, as installed or through its metric aliases.
  ranking.ScoreFamily(ranking.Wanted(), true);
  if (!ranking.Perfect() && !ranking.AllowsOthers()) return std::nullopt;
  // Every installed face, by the likeness of its name.
  if (!ranking.Perfect()) ranking.ScoreAll();
  // The family the system's own font matching would use for the request.
  // Here that is fontconfig's, asked for every name (the installed families
  // are seldom the ones documents name) with the serif, fixed-pitch and
  // script hints of the request. The scan above has met its faces already,
  // with the same likeness as every other face whose name says nothing: as
  // the fallback it is, it counts as just more alike than that, so that it
  // and not the first such face wins. Arial and its variants below likewise.
  const Int32 fallback = weights.name_similarity / 6 + 1;
  if (!ranking.Perfect() && ranking.BestName() < weights.name_run) {
    const std::string chosen = FontconfigChoice(request);
    if (!chosen.empty()) ranking.ScoreFamily(chosen, false, fallback);
  }
  // Arial, then Arial Black or Arial Unicode MS.
  if (!ranking.Perfect() && ranking.BestName() < fallback) ranking.ScoreFamily("Arial", false, fallback);
  if (!ranking.Perfect()) {
    bool arial = false;
    if (const RankedFace* best = ranking.Best()) {
      std::vector<std::string> names{"Arial"};
      for (const std::string& alias : MetricAliases("Arial")) names.push_back(alias);
      for (const std::string& f : best->families)
        for (const std::string& n : names) arial = arial || SameFamily(f, n);
    }
    if (!(arial && ranking.BestWeight() >= weights.weight / 2))
      ranking.ScoreFamily(ranking.WantedWeight() == 900 ? "Arial Black" : "Arial Unicode MS", false, fallback);
  }
  const RankedFace* best = ranking.Best();
  if (best == nullptr) return std::nullopt;
  SystemFontMatch match;
  match.font = best->font;
  match.covers_all = ranking.BestCoversAll();
  match.score = ranking.BestMismatch();
  match.font.coverage = CoverageOf(best->charset);
  return match;
}

bool SystemFontProvider::HasFamily(const std::string& family) {
  if (family.empty()) return false;
  std::vector<std::string> names{family};
  for (const std::string& alias : MetricAliases(family)) names.push_back(alias);
  for (const RankedFace& face : InstalledFaces())
    for (const std::string& f : face.families)
      for (const std::string& n : names)
        if (SameFamily(f, n)) return true;
  return false;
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
