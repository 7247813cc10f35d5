/*
 * Finds a font face for a text style even when the family, weight or character set asked for is
 * absent. MakeFontRequest turns a style into a request, and SearchLibraries puts it to the context
 * in ever looser forms until one yields a face. FaceForStyle drives the widest search: after a try
 * for symbol fonts it runs FamilySearch over the FallbackList names, first with the style's
 * formatting, then with its size alone. The library lists passed along name providers to leave
 * out, not providers to ask.
 */
#include "Layout/FlowDocument/FontLookup.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/SystemFontProvider.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/impl/FontLibraries.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"

namespace kyv {
namespace Layout {
namespace FontLookup {

using FontSupport::FontRequest;

namespace {

std::string Lower(StringRef text) {
  std::string s = text.ToStdString();
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Empty pieces, such as doubled spaces leave, are dropped; otherwise two of them would compare
// equal and count as a shared word in FallbackList.
std::vector<std::string> Words(StringRef text) {
  std::vector<std::string> out;
  for (StringRef w : text.Split(' ')) {
    if (!w.IsEmpty()) out.push_back(w.ToStdString());
  }
  return out;
}

bool IsMathClass(Int32 text_class) { return text_class >= 3 && text_class <= 8; }

// "Times New Roman Cyr", "Arial CE" and their kin name a family's faces for
// one character set; documents of that age ask for them, and the family
// itself holds those characters. The family's own name without the suffix,
// or empty when the name has none.
std::string WithoutCharsetSuffix(StringRef family) {
  const std::string name = family.ToStdString();
  const std::string l = Lower(family);
  for (const char* suffix : {" cyr", " ce", " greek", " tur", " baltic"}) {
    const size_t n = std::strlen(suffix);
    // Lower changes bytes one for one, so a length measured on the lower-case copy cuts the
    // original at the same place: "Arial CE" has 8 bytes, loses 3 and gives "Arial". A name that
    // is nothing but a suffix is left alone, since an empty result means that no suffix was found.
    if (l.size() > n && EndsWith(l, suffix)) return name.substr(0, name.size() - n);
  }
  return {};
}

// Takes the list by value, so the caller's exclusions stay unchanged for the later search steps.
LibraryList Plus(LibraryList list, const char* name) {
  list.push_back(StringRef(name));
  return list;
}

}  // namespace

UInt32 SizeTo64(double points) {
  // FreeType refuses character sizes above 0xFFFF pixels per em; NaN and
  // negative sizes become the smallest size.
  constexpr double kMax = 16383.0;
  if (!(points > 0)) return 1;
  // 12 points give 768, and 16383 points or more give 1048512. The cap comes before the
  // multiplication, so even infinity ends in a value that UInt32 can hold.
  const double v = std::nearbyint(std::min(points, kMax) * 64.0);
  // A tiny positive size still needs this floor: 0.005 points is 0.32 units, which rounds to 0.
  return v < 1 ? 1u : static_cast<UInt32>(v);
}

Int32 ScriptPreference(StringRef locale) {
  const std::string l = Lower(locale);
  auto lang = [&](const char* code) {
    const size_t n = std::strlen(code);
    // The code must be the whole first part of the locale: "el" accepts "el", "el-GR" and "el_GR"
    // but not "elx". The size test comes first, so l[n] is read only when it exists.
    return l.compare(0, n, code) == 0 && (l.size() == n || l[n] == '-' || l[n] == '_');
  };
  if (lang("zh")) {
    return (EndsWith(l, "-hk") || EndsWith(l, "-tw") || EndsWith(l, "-mo")) ? FontSupport::kLangTraditionalChinese
                                                                            : FontSupport::kLangSimplifiedChinese;
  }
  if (lang("ja")) return FontSupport::kLangJapanese;
  if (lang("ko")) return FontSupport::kLangKorean;
  if (lang("ar") || lang("fa") || lang("ur")) return FontSupport::kLangArabic;
  if (lang("he") || lang("yi")) return FontSupport::kLangHebrew;
  if (lang("th")) return FontSupport::kLangThai;
  if (lang("el")) return FontSupport::kLangGreek;
  return FontSupport::kLangNone;
}

FontRequest MakeFontRequest(const iTextStyle& style, const PaginationContextCore* context, bool noPreference) {
  FontRequest request;
  request.SetName(style.GetFontFace());
  // A family the document replaces, having found it missing, is asked for
  // by the name the document gave in its place.
  if (context != nullptr && context->m_document != nullptr && context->m_document->HasFontSubstitutes()) {
    const StringRef substitute = context->m_document->ResolveFontSubstitute(
        style.GetFontFace(), style.GetBold(), style.GetItalic(), &FontSupport::SystemFontProvider::HasFamily);
    if (!substitute.IsEmpty()) request.SetName(substitute);
  }
  // Runs after the substitution, so that a replacement name loses its suffix too, and before
  // FamilyClassFlags, which has to judge the final name.
  if (const std::string base = WithoutCharsetSuffix(request.GetName()); !base.empty()) request.SetName(StringRef(base));
  // The class the family's name tells: a family the machine lacks falls to
  // a face of its class, not to the default sans.
  request.SetStyleFlags(FamilyClassFlags(request.GetName()));
  const bool math = IsMathClass(style.GetTextClass());
  if (style.GetBold() && !math) request.SetStyleFlags(FontSupport::kWeightBold);
  if (style.GetItalic() && !math) request.SetStyleFlags(FontSupport::kStyleItalic);
  if (!noPreference && context != nullptr && style.GetTextClass() != 1) {
    request.SetLanguage(FontSupport::kLangNone);
    request.SetLanguage(ScriptPreference(style.GetLocale()));
  }
  const std::string locale = Lower(style.GetLocale());
  // Stands outside the noPreference test, so a Chinese locale picks its variant even for the
  // requests of FamilySearch. The two matched characters guarantee that substr(2) is in range.
  if (locale.compare(0, 2, "zh") == 0) {
    const std::string rest = locale.substr(2);
    request.SetLanguage((rest == "-hk" || rest == "-tw" || rest == "-mo") ? FontSupport::kLangTraditionalChinese
                                                                         : FontSupport::kLangSimplifiedChinese);
  }
  return request;
}

UInt16 FamilyClassFlags(StringRef family) {
  const std::string l = Lower(family);
  auto has = [&](std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return l.find(w) != std::string::npos; });
  };
  if (l.empty() || IsSymbolFont(family)) return 0;
  // The first list that matches decides, so the order of these tests matters. The space in " code"
  // keeps the word from matching inside a longer one such as "Barcode".
  if (has({"mono", "courier", "consolas", "console", "menlo", "monaco", "fixedsys", " code"}))
    return FontSupport::kStyleMonospace;
  // "Lucida Sans Typewriter" is set as a sans by the office programs.
  if (has({"sans", "gothic", "grotesk", "grotesque"})) return 0;
  if (has({"typewriter"})) return FontSupport::kStyleMonospace;
  // Tested after the sans words because many sans names contain a serif word: "MS Sans Serif"
  // contains "serif" and "Century Gothic" contains "century", yet both have already returned 0.
  if (has({"serif", "roman", "times", "garamond", "caslon", "antiqua", "baskerville", "bodoni", "bookman",
           "schoolbook", "palatino", "georgia", "cambria", "constantia", "goudy", "perpetua", "sylfaen", "minion",
           "mincho", "batang", "myungjo", "didot", "charter", "utopia", "rockwell", "calisto", "centaur",
           "century", "book antiqua", "simsun", "mingliu", "songti"}))
    return FontSupport::kStyleSerif;
  return 0;
}

bool IsSymbolFont(StringRef family) {
  const std::string l = Lower(family);
  // "symbol" must be the whole name, so "Segoe UI Symbol" is treated as an ordinary family; the
  // names below match anywhere, which takes in "Wingdings 2".
  if (l == "symbol") return true;
  for (const char* part : {"wingdings", "webdings", "marlett", "mt extra", "dingbat"}) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

// Works from the end of the name: "Arial Bold Italic" has 17 bytes, loses 7 and then 5, and leaves
// "Arial" with both flags set. "Arial Italic Bold" loses only " Bold", because italic is looked
// for first and once.
bool StripStyleSuffixes(FontRequest& request) {
  const std::string original = request.GetName().ToStdString();
  std::string l = Lower(StringRef(original));
  size_t keep = l.size();
  bool changed = false;
  if (EndsWith(l, " italic")) {
    keep -= 7;
    // Shortening the copy brings " bold" to its end, where the next test looks for it.
    l.resize(keep);
    request.SetStyleFlags(FontSupport::kStyleItalic);
    changed = true;
  }
  if (EndsWith(l, " bold")) {
    keep -= 5;
    // A request that already counts as bold keeps the weight it has.
    if (!request.IsBold()) request.SetStyleFlags(FontSupport::kWeightBold);
    changed = true;
  }
  if (changed) request.SetName(StringRef(original.substr(0, keep)));
  return changed;
}

// Scores each name by the words it shares with the family, case included. "Times New Roman" scores
// 3 for itself and 1 for "Times"; the other names score 0.
std::vector<std::string> FallbackList(StringRef family) {
  static const char* const kNames[] = {"Courier", "Times", "serif", "Times New Roman", "Georgia",
                                       "monospace", "Verdana", "sans-serif", "Helvetica", "Arial"};
  const std::vector<std::string> wanted = Words(family);
  std::vector<std::pair<Int32, std::string>> scored;
  for (const char* name : kNames) {
    Int32 score = 0;
    for (const std::string& a : Words(StringRef(name))) {
      for (const std::string& b : wanted) score += a == b ? 1 : 0;
    }
    scored.emplace_back(score, name);
  }
  // The stable ascending sort is read backwards below, so equal scores come out in reverse table
  // order. A family that shares no word therefore gets Arial first, then Helvetica, and Courier
  // last.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (auto it = scored.rbegin(); it != scored.rend(); ++it) out.push_back(it->second);
  return out;
}

bool Contains(const LibraryList& list, StringRef name) {
  return std::any_of(list.begin(), list.end(), [&](StringRef n) { return n == name; });
}

// The request is a private copy, so a style suffix cut in the second step stays cut, with its
// flags set, in all later steps. At 72 dpi one point is one pixel, which makes the size in 1/64
// point also the size in 1/64 pixel.
std::shared_ptr<FT::FreeTypeFace> SearchLibraries(PaginationContextCore& context, FontRequest request, double points,
                                                  const LibraryList& libraries) {
  const UInt32 size = SizeTo64(points);
  constexpr UInt32 kResolution = 72;
  auto ask = [&](const FontRequest& r, const LibraryList& excluded) {
    return context.GetFontFace(r, size, kResolution, excluded);
  };
  std::shared_ptr<FT::FreeTypeFace> face = ask(request, Plus(libraries, "BoxFontLibrary"));
  if (!face) {
    LibraryList second = Plus(libraries, "WebFontProvider");
    // With no suffix cut the name is unchanged, so the providers already asked are excluded and
    // the box library is left. A cut name is a new question, and those providers are asked again.
    if (!StripStyleSuffixes(request)) {
      for (const auto& provider : context.m_font_providers) {
        if (provider && !(provider->GetName() == StringRef("BoxFontLibrary"))) second.push_back(provider->GetName());
      }
    }
    face = ask(request, second);
  }
  // Bold italic is loosened one property at a time: upright bold here, then italic without the
  // weight, then neither.
  if (!face && request.IsItalic()) {
    FontRequest copy(request);
    copy.ClearStyleFlags(FontSupport::kStyleItalic);
    face = ask(copy, libraries);
  }
  if (!face && request.IsBold()) {
    FontRequest copy(request);
    copy.ClearStyleFlags(FontSupport::kStyleWeightMask);
    face = ask(copy, libraries);
  }
  if (!face && request.IsBold() && request.IsItalic()) {
    FontRequest copy(request);
    copy.ClearStyle();
    face = ask(copy, libraries);
  }
  // Gives up the family but keeps the style bits and language, so they can still guide the choice
  // of a face.
  if (!face) {
    FontRequest copy(request);
    copy.SetName(StringRef());
    face = ask(copy, libraries);
  }
  // The last resort asks the box library directly, without style or language. It is skipped when
  // the caller excluded that library, and for symbol fonts, whose characters a text face would
  // show as unrelated letters.
  if (!face && context.m_box_library && !Contains(libraries, StringRef("BoxFontLibrary")) &&
      !IsSymbolFont(request.GetName())) {
    FontRequest copy(request);
    copy.ClearStyle();
    copy.SetLanguage(FontSupport::kLangNone);
    face = context.m_box_library->GetFace(copy, size, kResolution);
  }
  return face;
}

std::shared_ptr<FT::FreeTypeFace> FamilySearch(PaginationContextCore& context, const iTextStyle& style,
                                               const std::vector<std::string>& families, Int32 preference,
                                               const LibraryList& libraries) {
  SimpleTextStyle copy;
  copy.CopyFormatting(style, false);
  for (const std::string& family : families) {
    copy.SetFontFace(StringRef(family));
    FontRequest request = MakeFontRequest(copy, &context, true);
    // A preference of 0 means none was given and leaves the language as MakeFontRequest set it.
    if (preference != 0) request.SetLanguage(preference);
    if (auto face = SearchLibraries(context, request, copy.GetFontSize(), libraries)) return face;
  }
  return nullptr;
}

std::shared_ptr<FT::FreeTypeFace> FaceForStyle(PaginationContextCore& context, const iTextStyle& style) {
  // An exclusion list: the searches below leave this provider out.
  const LibraryList packed{StringRef("PackedFontLibrary")};
  if (IsSymbolFont(style.GetFontFace())) {
    // Only the family and size are carried over, so bold, italic or the locale of the text cannot
    // narrow the search for a symbol font. If it fails, the ordinary fallback families are tried.
    SimpleTextStyle symbol;
    symbol.SetFontFace(style.GetFontFace());
    symbol.SetFontSize(style.GetFontSize());
    if (auto face = SearchLibraries(context, MakeFontRequest(symbol, &context, true), symbol.GetFontSize(), packed)) {
      return face;
    }
  }
  // Taken from the original style, before the copy below loses its text class, because class 1
  // suppresses the script preference.
  const Int32 preference = MakeFontRequest(style, &context, false).GetLanguage();
  SimpleTextStyle plain;
  plain.CopyFormatting(style, false);
  plain.SetSmallCaps(false);
  // Class 0 is outside the mathematical range, so bold and italic reach the request.
  plain.SetTextClass(0);
  const std::vector<std::string> families = FallbackList(style.GetFontFace());
  if (auto face = FamilySearch(context, plain, families, preference, packed)) return face;
  SimpleTextStyle defaults;
  defaults.SetFontSize(style.GetFontSize());
  if (auto face = FamilySearch(context, defaults, families, preference, packed)) return face;
  // Last pass: the script preference is dropped as well, and null here means that no family gave a
  // face.
  return FamilySearch(context, defaults, families, 0, packed);
}

}  // namespace FontLookup
}  // namespace Layout
}  // namespace kyv
