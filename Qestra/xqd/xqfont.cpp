// Font names, styles and program kinds.
#include "Qestra/xqd/xqfont.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqobj-tovalis.h"

namespace kyv::Qestra {
namespace {

// Turns PDF font names into full and family names, reads bold, italic and light from names and
// descriptors, and sorts font dictionaries by program kind. A name comes from the caller or,
// through OwnName, from the font's dictionary, and most name work starts by skipping the subset
// tag. Four answers are stored on the font object: normalName, boldState, italicState and
// programKind. The first call that fills one decides it, so a later call with another name for the
// same font gets the stored answer. With a null font the name functions store nothing and work
// from the name alone.
struct NameWord {
  const char* word;
  uint32_t flag;
};

// Words are matched as lowercase substrings and their flags or'ed, so "ultrablack" also sets the
// flag of "black". Words sharing a flag are synonyms. The style functions below read 0x200 as bold
// and 0x40 as italic, so those two must stay in step with them.
constexpr NameWord kNameWords[] = {
    {"ultrablack", 0x200000}, {"heavy", 0x400000}, {"semi", 0x100000}, {"mono", 0x1},       {"serif", 0x2},
    {"condensed", 0x10},      {"narrow", 0x10},    {"italic", 0x40},   {"obliq", 0x40},     {"wide", 0x100},
    {"extended", 0x100},      {"extra", 0x80000},  {"bold", 0x200},    {"thin", 0x400},     {"light", 0x800},
    {"medium", 0x1000},       {"black", 0x4000},
};

// The order matters, as each suffix is tried once: longer words stand before the shorter ones they
// contain. With "Bold" ahead of "SemiBold", "FooSemiBold" would be left as "FooSemi". "Italic"
// before "Bold" lets "FooBoldItalic" lose both, one after the other.
constexpr const char* kFamilySuffixes[] = {"SemiBold", "Regular", "Oblique", "Italic", "BoldIt",
                                           "Bold",     "Book",    "-It",     "It"};
constexpr const char* kSymbolWords[] = {"wingdings", "webdings", "symbol", "dingbats"};

std::string Lower(std::string text) {
  // The cast is needed because std::tolower is undefined for negative values, which bytes from
  // 0x80 up are where char is signed.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Lowering works byte by byte and keeps the length, so the position found is also valid in the
// original text.
size_t FindNoCase(const std::string& text, const char* word) { return Lower(text).find(Lower(word)); }

bool ContainsNoCase(const std::string& text, const char* word) { return FindNoCase(text, word) != std::string::npos; }

void EraseFirstNoCase(std::string& text, const char* word) {
  const size_t at = FindNoCase(text, word);
  if (at != std::string::npos) text.erase(at, std::strlen(word));
}

// Letters and decimal digits; bytes of multi-byte characters are kept as
// letters.
std::string LettersAndDigits(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || u >= 0x80) out += c;
  }
  return out;
}

bool EndsWith(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// Step 1 of a split: the subset tag skipped (a "+FPEF" tag is part of the name).
std::string AfterTag(const char* name) {
  // Only the "+" at index 6 marks a tag; the six characters before it are not checked.
  // "ABCDEF+Foo" gives "Foo", while "ABCDEF+FPEF" comes back whole.
  const size_t n = std::strlen(name);
  if (n > 6 && name[6] == '+' && std::strcmp(name + 6, "+FPEF") != 0) return std::string(name + 7);
  return std::string(name);
}

// A trailing "*2", then a cut at a "+" fifth from the end.
void CutTail(std::string& text) {
  // The "*2" has to go first, since the "+" is counted from the end: "FooBar+FPEF*2" becomes
  // "FooBar+FPEF", then "FooBar".
  if (EndsWith(text, "*2")) text.resize(text.size() - 2);
  if (text.size() > 6 && text[text.size() - 5] == '+') text.resize(text.size() - 5);
}

std::string DropAll(std::string text, const char* word) {
  const size_t n = std::strlen(word);
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) text.erase(at, n);
  return text;
}

// The limit is a buffer size that includes the terminator, so 99 gives at most 98 bytes and 127 at
// most 126. A null font or one without a usable name gives an empty string.
std::string OwnName(PDF::YzvFont* font, size_t limit) {
  char buffer[128] = {};
  xqFontGetName(font, buffer, std::min(limit, sizeof(buffer) - 1));
  return buffer;
}

// boldState is 0 for not yet asked, 1 for not bold and 2 for bold, and it records only whether
// "bold" was in the first name tested. The wide test adds the descriptor flag, "demi", "black" and
// the weight axis, and never stores what those find, so narrow answers stay independent of it.
bool BoldTest(PDF::YzvFont* font, const PDF::YzvDescriptorRecord* descriptor, const char* name, bool wide) {
  if (wide && descriptor && (descriptor->flags & 0x40000)) return true;
  // The font's answer once known: every fragment of a page asks it.
  if (font && font->boldState == 2) return true;
  // A stored "not bold" settles the narrow test only; the wide one still has its further words to
  // try.
  if (font && font->boldState != 0 && !wide) return false;
  std::string lower = Lower(std::string(name ? name : "").substr(0, 512));
  if (!font || font->boldState == 0) {
    const bool bold = lower.find("bold") != std::string::npos;
    if (font) font->boldState = bold ? 2 : 1;
    if (bold) return true;
  }
  if (!wide) return false;
  if (lower.find("demi") != std::string::npos || lower.find("black") != std::string::npos) return true;
  const std::string text = name ? name : "";
  if (text.find("MM") != std::string::npos) {
    // A multiple-master instance: its first number is the weight axis.
    const size_t digit = text.find_first_of("0123456789");
    // The first digit anywhere in the name starts the number: "FooMM_600_300" reads 600, which is
    // above 475 and so bold.
    if (digit != std::string::npos && std::strtol(text.c_str() + digit, nullptr, 10) > 475) return true;
  }
  return false;
}

}  // namespace

// The result points into the given name and lives only as long as it does. A bare "ABCDEF+" is
// returned unchanged, because the length must exceed 7; AfterTag would make it empty.
const char* xqFontSkipSubsetTag(const char* name) {
  if (!name) return "";
  const size_t n = std::strlen(name);
  return n > 7 && name[6] == '+' ? name + 7 : name;
}

// Copies "BaseFont", or "Name" where the former is missing or of another kind, and returns the
// length copied. The output is emptied before any check, so it is terminated on each failure as
// long as size is not 0.
size_t xqFontGetDictName(SDF::Obj* font_dict, char* out, size_t size) {
  if (!out) return 0;
  if (size) out[0] = 0;
  if (!font_dict || !xqObjIsKind(font_dict, 1)) return 0;
  SDF::Obj* name = xqDictFind(font_dict, "BaseFont");
  if (!name || !xqObjIsKind(name, 2)) name = xqDictFind(font_dict, "Name");
  if (!name || !xqObjIsKind(name, 2) || size == 0) return 0;
  const char* text = xqObjGetName(name);
  // A long name is cut to leave room for the nul: with size 8, a name of ten letters gives seven
  // and returns 7.
  const size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
  return n;
}

size_t xqFontGetName(PDF::YzvFont* font, char* out, size_t size) {
  if (!font) {
    if (out && size) out[0] = 0;
    return 0;
  }
  return xqFontGetDictName(font->GetFontDict(), out, size);
}

namespace {

// The style words go from the style part alone: searched through the whole
// name they ate letters of the family ("Carlito-Bold" lost its "it"). The
// part after the first "-" or "," is the style; a name without one loses
// only words that end it, spelt as style words are (capitalised).
void StripStyleWords(std::string& text) {
  const size_t cut = text.find_first_of("-,");
  if (cut != std::string::npos) {
    std::string style = text.substr(cut + 1);
    for (const char* suffix : kFamilySuffixes) EraseFirstNoCase(style, suffix);
    // The separator goes too, and what is no style word is joined to the family: "Foo-BoldCond"
    // becomes "FooCond".
    text = text.substr(0, cut) + style;
    return;
  }
  for (const char* suffix : kFamilySuffixes) {
    const size_t n = std::strlen(suffix);
    // The name must be longer than the suffix, so a font called just "Bold" keeps its name. "-It"
    // is passed over, as this branch is reached only without a hyphen.
    if (suffix[0] != '-' && text.size() > n && EndsWith(text, suffix)) text.resize(text.size() - n);
  }
}

}  // namespace

// The first family worked out for a font is kept in normalName and returned from then on, whatever
// name is passed. For example "TimesNewRomanPS-BoldMT" loses "-Bold" to become
// "TimesNewRomanPSMT", then "PSMT" to become "TimesNewRoman".
std::string xqFontFamilyName(PDF::YzvFont* font, const char* name) {
  if (font && font->normalName[0]) return font->normalName;
  // A subset tag is never part of the family.
  std::string text = AfterTag(name ? name : "").substr(0, 511);
  // Style words and tail must be cut before LettersAndDigits runs, since that removes the "-",
  // ",", "*" and "+" they are found by.
  StripStyleWords(text);
  CutTail(text);
  text = LettersAndDigits(text);
  if (text.size() >= 5 && EndsWith(text, "PSMT")) {
    text.resize(text.size() - 4);
  } else if (text.size() > 2 && EndsWith(text, "MT")) {
    text.resize(text.size() - 2);
  }
  if (font) font->SetNormalName(text.c_str());
  return text;
}

// The full name keeps its style words but loses punctuation; the family is the override or
// xqFontFamilyName's answer. With strip, "ABCDEF+TimesNewRomanPS-BoldMT" gives the full name
// "TimesNewRomanBold" and the family "TimesNewRoman". Either output may be null.
void xqFontSplitName(PDF::YzvFont* font, std::string* out_full, const char* name, std::string* out_family,
                     bool strip, const char* family_override) {
  const std::string tagless = AfterTag(name ? name : "");
  std::string text = tagless.substr(0, 511);
  CutTail(text);
  text = LettersAndDigits(text);
  // The hyphens are already gone here, so an "Identity-H" in the name reads "IdentityH".
  EraseFirstNoCase(text, "identityh");
  // A name made only of punctuation would end up empty, so the tagless name stands in for it.
  std::string full = text.empty() ? tagless : text;
  std::string family;
  if (family_override && *family_override) {
    family = family_override;
  } else {
    // This runs even when out_family is null, and so fills the font's normalName as a side effect.
    family = xqFontFamilyName(font, tagless.c_str());
    if (family.empty()) family = tagless;
  }
  if (strip) {
    const size_t at = full.find(family);
    if (at == std::string::npos) {
      // Without the family as an anchor, only the end is trimmed: "FooPSMT" loses "MT", then "PS",
      // and gives "Foo".
      if (full.size() > 3 && EndsWith(full, "MT")) {
        full.resize(full.size() - 2);
        if (EndsWith(full, "PS")) full.resize(full.size() - 2);
      }
    } else {
      // Only the part after the family is searched, so a "PS" or "MT" inside the family name
      // itself survives.
      std::string rest = full.substr(at + family.size());
      rest = DropAll(DropAll(rest, "PS"), "MT");
      full = full.substr(0, family.size()) + rest;
    }
  }
  if (out_full) *out_full = full;
  if (out_family) *out_family = family;
}

void xqFontSplitNameSimple(PDF::YzvFont* font, std::string* out_full, const char* name,
                           std::string* out_family, bool strip) {
  xqFontSplitName(font, out_full, name, out_family, strip, nullptr);
}

void xqFontSplitOwnName(PDF::YzvFont* font, std::string* out_full, std::string* out_family, bool strip) {
  if (out_family) out_family->clear();
  const std::string own = OwnName(font, 99);
  xqFontSplitName(font, out_full, own.c_str(), out_family, strip, nullptr);
}

// Or's the flags of the words found; null gives 0. "SemiBoldItalic" gives 0x100000, 0x200 and
// 0x40, together 0x100240.
uint32_t xqFontNameFlags(const char* name) {
  if (!name) return 0;
  const std::string lower = Lower(name);
  uint32_t flags = 0;
  for (const NameWord& row : kNameWords) {
    if (lower.find(row.word) != std::string::npos) flags |= row.flag;
  }
  return flags;
}

// The descriptor has no effect here, as BoldTest reads it only for the wide test.
bool xqFontIsBold(PDF::YzvFont* font, const PDF::YzvDescriptorRecord* descriptor, const char* name) {
  return BoldTest(font, descriptor, name, false);
}

bool xqFontIsBoldWide(PDF::YzvFont* font, const PDF::YzvDescriptorRecord* descriptor, const char* name) {
  return BoldTest(font, descriptor, name, true);
}

// italicState is 0 for not yet asked, 1 for upright and 3 for italic. The descriptor and name of
// the first call settle it for that font; later arguments are not looked at.
bool xqFontIsItalic(PDF::YzvFont* font, const PDF::YzvDescriptorRecord* descriptor, const char* name) {
  if (!font || font->italicState == 0) {
    const std::string lower = Lower(name ? name : "");
    const bool italic = (descriptor && descriptor->italicHint != 0) || lower.find("italic") != std::string::npos ||
                        lower.find("oblique") != std::string::npos;
    if (font) font->italicState = italic ? 3 : 1;
    return italic;
  }
  return font->italicState == 3;
}

namespace {

// The font's descriptor (a Type 0 font's descendant's), or null.
SDF::Obj* DescriptorOf(PDF::YzvFont* font) {
  SDF::Obj* dict = font ? font->GetFontDict() : nullptr;
  if (!dict || !xqObjIsKind(dict, 1)) return nullptr;
  SDF::Obj* kids = xqDictFind(dict, "DescendantFonts");
  // A composite font keeps its descriptor on the descendant, so the first one replaces the
  // dictionary searched. Without a usable descendant the font's own dictionary is used.
  if (kids && xqObjIsKind(kids, 7) && xqObjSize(kids) > 0) {
    SDF::Obj* first = xqArrayGet(kids, 0);
    if (first && xqObjIsKind(first, 1)) dict = first;
  }
  SDF::Obj* descriptor = xqDictFind(dict, "FontDescriptor");
  return descriptor && xqObjIsKind(descriptor, 1) ? descriptor : nullptr;
}

// A missing or non-numeric entry reads as 0, which callers take as no flag set, no slant or no
// weight given.
double NumberIn(SDF::Obj* dict, const char* key) {
  SDF::Obj* value = dict ? xqDictFind(dict, key) : nullptr;
  return value && (xqObjIsKind(value, 5) || xqObjIsKind(value, 6)) ? xqObjGetDouble(value) : 0;
}

// The style words of a font's name: the part after its last hyphen or
// comma, cut where its capitals start ("BdCn" gives Bd and Cn,
// "BoldItalicMT" Bold, Italic and MT). A name without such a part has
// none: its style is read from whole words in it.
std::vector<std::string> StyleWords(const std::string& name) {
  std::vector<std::string> words;
  const size_t cut = name.find_last_of("-,");
  if (cut == std::string::npos) return words;
  std::string word;
  for (size_t i = cut + 1; i < name.size(); ++i) {
    const char c = name[i];
    // A word starts only where a capital follows a letter that is not one, so a run of capitals
    // stays with what comes after it: "XLt" is one word, as ReadsLight's list expects. Digits and
    // signs are dropped without starting a word.
    if (std::isupper(static_cast<unsigned char>(c)) && !word.empty() &&
        !std::isupper(static_cast<unsigned char>(word.back()))) {
      words.push_back(word);
      word.clear();
    }
    if (std::isalpha(static_cast<unsigned char>(c))) word.push_back(c);
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// The comparison is exact, case included, so "It" matches neither "Italic" nor "IT".
bool HasWord(const std::vector<std::string>& words, std::initializer_list<const char*> any) {
  for (const std::string& w : words) {
    for (const char* a : any) {
      if (w == a) return true;
    }
  }
  return false;
}

}  // namespace

// Only a stored "italic" is taken over. A stored "upright" does not end the search, since it may
// rest on a name alone, and nothing found here is written back to the font.
bool xqFontReadsItalic(PDF::YzvFont* font) {
  if (!font) return false;
  if (font->italicState == 3) return true;
  if (SDF::Obj* descriptor = DescriptorOf(font)) {
    // The italic flag, or a slant: an upright face has an angle of 0.
    if (int64_t(NumberIn(descriptor, "Flags")) & 0x40) return true;
    // ItalicAngle is negative for a face leaning right, hence the absolute value: -12 counts as
    // italic.
    if (std::fabs(NumberIn(descriptor, "ItalicAngle")) >= 1) return true;
  }
  // The skipped-tag pointer lies inside OwnName's temporary string, which lasts until the end of
  // this statement; copying it into a string here is what keeps it valid.
  const std::string name = xqFontSkipSubsetTag(OwnName(font, 127).c_str());
  if (ContainsNoCase(name, "italic") || ContainsNoCase(name, "oblique")) return true;
  return HasWord(StyleWords(name), {"It", "Ita", "Obl", "Slanted"});
}

bool xqFontReadsBold(PDF::YzvFont* font) {
  if (!font) return false;
  const std::string name = xqFontSkipSubsetTag(OwnName(font, 127).c_str());
  // On a font not asked before, this stores boldState from the name alone. A font found bold
  // further down, by weight or by "Heavy", still keeps its stored "not bold", so xqFontIsBold can
  // disagree with this function.
  if (xqFontIsBold(font, nullptr, name.c_str())) return true;
  if (SDF::Obj* descriptor = DescriptorOf(font)) {
    // The force-bold flag, or a weight of semibold or more.
    if (int64_t(NumberIn(descriptor, "Flags")) & 0x40000) return true;
    if (NumberIn(descriptor, "FontWeight") >= 600) return true;
  }
  if (ContainsNoCase(name, "bold") || ContainsNoCase(name, "black") || ContainsNoCase(name, "heavy")) return true;
  return HasWord(StyleWords(name), {"Bd", "Blk", "Hv", "Demi", "Semibd", "Xbd"});
}

namespace {

// A face lighter than regular: a descriptor weight below 400, or a light
// style word ("-Lt", "Light", "Thin"); "LT" in a family ("LTStd") is a
// foundry's tag, not a weight.
bool ReadsLight(PDF::YzvFont* font) {
  if (SDF::Obj* descriptor = DescriptorOf(font)) {
    const double weight = NumberIn(descriptor, "FontWeight");
    // A weight given by the descriptor decides alone, so a weight of 400 is not light even if the
    // name says "Light". Only 0, no weight, leads on to the name.
    if (weight > 0) return weight < 400;
  }
  const std::string name = xqFontSkipSubsetTag(OwnName(font, 127).c_str());
  if (ContainsNoCase(name, "light") || ContainsNoCase(name, "thin") || ContainsNoCase(name, "hairline")) return true;
  return HasWord(StyleWords(name), {"Lt", "Th", "XLt", "ULt"});
}

}  // namespace

int xqFontOwnStyle(PDF::YzvFont* font) {
  if (!font || font->isEditControl) return 0;
  const bool bold = xqFontReadsBold(font);
  // Light is reported only without bold, so bits 1 and 4 never come together: bold italic gives 3,
  // light italic 6.
  return (bold ? 1 : 0) | (xqFontReadsItalic(font) ? 2 : 0) | (!bold && ReadsLight(font) ? 4 : 0);
}

// Bold and italic must both agree with the style, so a bold italic font does not match style 1.
// Any style other than 1 to 3 asks for a plain face. Answers stored on the font outrank the name.
bool xqFontMatchesStyle(const char* name, PDF::YzvFont* font, int style) {
  const bool bold = xqFontIsBold(font, nullptr, name);
  const bool italic = xqFontIsItalic(font, nullptr, name);
  switch (style) {
    case 1: return bold && !italic;
    case 2: return italic && !bold;
    case 3: return bold && italic;
    default: return !bold && !italic;
  }
}

int xqFontStyleOf(const char* name, PDF::YzvFont* font) {
  std::string own;
  const bool by_own_name = !name;
  if (!name) {
    // The string is declared outside this block because name points into it for the rest of the
    // function.
    own = OwnName(font, 99);
    name = own.c_str();
  }
  const uint32_t flags = xqFontNameFlags(name);
  const bool bold_test = xqFontIsBold(font, nullptr, name);
  const bool italic_test = xqFontIsItalic(font, nullptr, name);
  // Words in the name count at once, but a test's answer, possibly stored from an earlier name,
  // counts only when the other test disagrees. A font stored as both bold and italic, asked with
  // the name "Foo", thus gets past both lines.
  const bool bold = (flags & 0x200) || (bold_test && !italic_test);
  const bool italic = (flags & 0x40) || ContainsNoCase(name, "italic") || (!bold_test && italic_test);
  if (bold && italic) return 3;
  if (bold) return 1;
  if (italic) return 2;
  // For the font's own name, two positive tests do count, and give 3. For a name the caller
  // passed, the same font gives 0.
  if (by_own_name) {
    if (bold_test && italic_test) return 3;
    if (bold_test) return 1;
    if (italic_test) return 2;
  }
  return 0;
}

int xqFontStyleOfFont(const char* name, PDF::YzvFont* font) {
  if (name) return xqFontStyleOf(name, font);
  std::string full;
  // The name handed on is never null, so xqFontStyleOf treats it as a caller's name and does not
  // apply its rule for own names.
  xqFontSplitOwnName(font, &full, nullptr, true);
  return xqFontStyleOf(full.c_str(), font);
}

bool xqFontNameIsBoldStyle(const char* name, PDF::YzvFont* font) {
  const bool b = xqFontIsBold(font, nullptr, name), i = xqFontIsItalic(font, nullptr, name);
  return (xqFontNameFlags(name) & 0x200) || (b && !i);
}

bool xqFontNameIsItalicStyle(const char* name, PDF::YzvFont* font) {
  const bool b = xqFontIsBold(font, nullptr, name), i = xqFontIsItalic(font, nullptr, name);
  return (xqFontNameFlags(name) & 0x40) || ContainsNoCase(name ? name : "", "italic") || (i && !b);
}

bool xqFontNameIsBoldItalicStyle(const char* name, PDF::YzvFont* font) {
  const bool b = xqFontIsBold(font, nullptr, name), i = xqFontIsItalic(font, nullptr, name);
  // Where both tests hold but the name has no style word, the bold and italic functions above each
  // answer false; the second condition still makes such a font bold italic.
  return (xqFontNameIsBoldStyle(name, font) && xqFontNameIsItalicStyle(name, font)) || (b && i);
}

bool xqStyleIsBold(int style) { return style == 1 || style == 3; }
bool xqStyleIsItalic(int style) { return style == 2 || style == 3; }

const char* xqStyleName(int style) {
  switch (style) {
    case 0: return "Normal";
    case 1: return "Bold";
    case 2: return "Italic";
    case 3: return "Bold Italic";
    default: return "Unknown";
  }
}

// Removes one weight word, in any case, if it ends the name, and tells whether it did. A separator
// stays: "Foo-Light" becomes "Foo-".
bool xqFontStripWeightWord(std::string& name) {
  for (const char* word : {"light", "thin", "black"}) {
    const size_t at = FindNoCase(name, word);
    if (at != std::string::npos && at + std::strlen(word) == name.size()) {
      name.resize(at);
      return true;
    }
  }
  return false;
}

bool xqFontNameIsSymbolic(const char* name) {
  if (!name) return false;
  for (const char* word : kSymbolWords) {
    if (ContainsNoCase(name, word)) return true;
  }
  return false;
}

bool xqFontIsSymbolic(PDF::YzvFont* font) { return xqFontNameIsSymbolic(OwnName(font, 127).c_str()); }

// Returns 0 for equal names and 1 otherwise. The tag is ignored but case and punctuation count. A
// font without a name differs from each font, itself included.
int xqFontNamesDiffer(PDF::YzvFont* a, PDF::YzvFont* b) {
  const std::string na = OwnName(a, 127), nb = OwnName(b, 127);
  if (na.empty() || nb.empty()) return 1;
  return std::strcmp(xqFontSkipSubsetTag(na.c_str()), xqFontSkipSubsetTag(nb.c_str())) == 0 ? 0 : 1;
}

// The null font keeps both splits from storing or reusing a family. Tags and punctuation do not
// count, so "ABCDEF+Foo-Bold" matches "FooBold".
bool xqFontNamesMatch(const char* a, const char* b) {
  std::string fa, fb;
  xqFontSplitName(nullptr, &fa, a ? a : "", nullptr, false, nullptr);
  xqFontSplitName(nullptr, &fb, b ? b : "", nullptr, false, nullptr);
  return fa == fb;
}

// Compares full names with their style words, so "Foo" and "Foo-Bold" differ. As a side effect it
// fills normalName on fonts where it was empty.
bool xqFontSameFamily(PDF::YzvFont* a, PDF::YzvFont* b) {
  std::string fa, fb;
  xqFontSplitOwnName(a, &fa, nullptr, false);
  xqFontSplitOwnName(b, &fb, nullptr, false);
  return fa == fb;
}

namespace {

// Null or a value of another kind gives null, here and in DictOf, so lookups can be chained
// without a check between them.
const char* NameOf(SDF::Obj* dict, const char* key) {
  SDF::Obj* value = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, key) : nullptr;
  return value && xqObjIsKind(value, 2) ? xqObjGetName(value) : nullptr;
}

SDF::Obj* DictOf(SDF::Obj* dict, const char* key) {
  SDF::Obj* value = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, key) : nullptr;
  return value && xqObjIsKind(value, 1) ? value : nullptr;
}

}  // namespace

// The answers are 2 for Type1, MMType1 or no dictionary, 3 for Type1C, 4 for a font with
// "CharProcs" and no "BaseFont", 5 for TrueType, 8 and 16 for CIDFontType0 and CIDFontType2, and 0
// for the rest.
int xqFontDictProgramKind(SDF::Obj* dict) {
  if (!dict || !xqObjIsKind(dict, 1)) return 2;
  SDF::Obj* descriptor = DictOf(dict, "FontDescriptor");
  const char* own_subtype = NameOf(dict, "Subtype");
  const char* kind = nullptr;
  bool has_file = false;
  if (descriptor) {
    SDF::Obj* file3 = xqDictFind(descriptor, "FontFile3");
    if (file3 && xqObjIsKind(file3, 136)) {
      const char* sub = NameOf(file3, "Subtype");
      // The embedded program's subtype replaces the font's own, except for a TrueType font: Type1
      // with a Type1C program gives 3, TrueType with the same program stays 5.
      if (sub && !(own_subtype && std::strcmp(own_subtype, "TrueType") == 0)) kind = sub;
    } else {
      has_file = xqDictFind(descriptor, "FontFile2") || xqDictFind(descriptor, "FontFile");
    }
  }
  if (!kind) kind = own_subtype;
  if (!kind) return 0;
  if (xqDictFind(dict, "BaseFont")) {
    if (!std::strcmp(kind, "CIDFontType2")) return 16;
    if (!std::strcmp(kind, "Type1") || !std::strcmp(kind, "MMType1")) return 2;
    if (!std::strcmp(kind, "Type1C")) return 3;
    if (!std::strcmp(kind, "Type0")) {
      SDF::Obj* kids = xqDictFind(dict, "DescendantFonts");
      SDF::Obj* first = kids && xqObjIsKind(kids, 7) && xqObjSize(kids) > 0 ? xqArrayGet(kids, 0) : nullptr;
      const char* sub = NameOf(first, "Subtype");
      if (sub && !std::strcmp(sub, "CIDFontType0")) return 8;
      if (sub && !std::strcmp(sub, "CIDFontType2")) return 16;
      return 0;
    }
    // An embedded "FontFile" or "FontFile2" makes 5 of a kind that matched none of the names
    // above.
    if (!std::strcmp(kind, "TrueType") || has_file) return 5;
    return 0;
  }
  return DictOf(dict, "CharProcs") ? 4 : 0;
}

int xqFontProgramKind(PDF::YzvFont* font) {
  if (!font) return 2;
  // A negative programKind means not yet worked out. The largest answer, 16, fits the int8_t.
  if (font->programKind < 0) font->programKind = int8_t(xqFontDictProgramKind(font->GetFontDict()));
  return font->programKind;
}

// Follows the steps of xqFontDictProgramKind but gives text, always a literal the caller must not
// free. It differs in that a Type3 font with a "BaseFont" is still named as such, and only
// "FontFile2", not "FontFile", stands for TrueType.
const char* xqFontListTypeName(XQFontListEntry* list, int count, int index) {
  if (!list || index < 0 || index >= count || !list[index].fontDict) return "Error occured";
  SDF::Obj* dict = list[index].fontDict;
  const char* own_subtype = NameOf(dict, "Subtype");
  if (!own_subtype) return "Error occured";
  SDF::Obj* descriptor = DictOf(dict, "FontDescriptor");
  const char* kind = nullptr;
  bool has_file2 = false;
  if (descriptor) {
    SDF::Obj* file3 = xqDictFind(descriptor, "FontFile3");
    if (file3 && xqObjIsKind(file3, 136)) {
      const char* sub = NameOf(file3, "Subtype");
      if (sub && std::strcmp(own_subtype, "TrueType") != 0) kind = sub;
    } else {
      has_file2 = xqDictFind(descriptor, "FontFile2") != nullptr;
    }
  }
  if (!kind) kind = own_subtype;
  if (!xqDictFind(dict, "BaseFont")) return DictOf(dict, "CharProcs") ? "Type 3" : "Unknown font type";
  if (!std::strcmp(kind, "Type3")) return "Type 3";
  if (!std::strcmp(kind, "CIDFontType2")) return "Truetype (CID)";
  if (!std::strcmp(kind, "Type1") || !std::strcmp(kind, "MMType1")) return "Type 1";
  if (!std::strcmp(kind, "Type1C")) return "Type 1 compact";
  if (!std::strcmp(kind, "Type0")) {
    SDF::Obj* kids = xqDictFind(dict, "DescendantFonts");
    if (!kids || !xqObjIsKind(kids, 7) || xqObjSize(kids) < 1) return "Error occured";
    SDF::Obj* first = xqArrayGet(kids, 0);
    if (!first || !xqObjGetKyvDoc(first)) return "Error occured";
    const char* sub = NameOf(first, "Subtype");
    if (!sub) return "Error occured";
    if (!std::strcmp(sub, "CIDFontType0")) return "Type 1 (CID)";
    if (!std::strcmp(sub, "CIDFontType2")) return "Truetype (CID)";
    return "Unknown font type";
  }
  if (!std::strcmp(kind, "TrueType") || has_file2) return "Truetype";
  return "Unknown font type";
}

// The style part is what follows the family in the entry's cleaned name: "ABCDEF+Foo-BoldItalic"
// with the family "Foo" gives "BoldItalic". The first result is kept in the entry, which owns the
// text, and later calls return it whatever family they pass. The index must lie within the list,
// as no count is passed.
const char* xqFontComputeFamilyName(XQFontListEntry* list, int index, const char* family) {
  if (!list || index < 0) return nullptr;
  XQFontListEntry& entry = list[index];
  if (entry.subFamily) return entry.subFamily;
  if (!family || !*family) family = entry.family;
  if (!family || !*family) return nullptr;
  const std::string name = LettersAndDigits(AfterTag(std::string(entry.name).substr(0, 127).c_str()));
  std::string sub = "Regular";
  // The name has lost its punctuation, so a family spelt with a space or hyphen is not found in it
  // and the result stays "Regular".
  const size_t at = name.find(family);
  if (at != std::string::npos) {
    const std::string rest = name.substr(at + std::strlen(family));
    if (!rest.empty()) sub = rest.substr(0, 127);
  }
  entry.subFamily = static_cast<char*>(std::malloc(sub.size() + 1));
  // After a failed allocation subFamily is still null, so the next call tries again.
  if (!entry.subFamily) return nullptr;
  std::memcpy(entry.subFamily, sub.c_str(), sub.size() + 1);
  return entry.subFamily;
}

}  // namespace kyv::Qestra
