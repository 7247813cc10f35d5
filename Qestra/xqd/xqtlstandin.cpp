/*
 * Picks a font for each character a given font cannot show, and gathers the outcomes for warnings.
 * XQStandIns::For tries the font itself, then its remembered answers, then a search through
 * xqFontForCharacters whose result is checked before it is accepted. The free functions keep no
 * state of their own: xqStandInNote groups characters in the caller's list, and xqStandInCodes
 * turns such characters into short text.
 */
#include "Qestra/xqd/xqtlstandin.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/SurrogatePair.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtline.h"

namespace kyv::Qestra {

namespace {

// Each search may scan the installed fonts: text of many scripts asks for
// at most this many, and its other characters are taken as shown nowhere.
constexpr int kMaxSearches = 64;

}  // namespace

PDF::YzvFont* XQStandIns::For(PDF::YzvFont* font, uint32_t ch) {
  // A character that prints nothing needs no glyph in any font.
  if (!font || ch <= 32 || ch == kXQCharSyntheticSpace || xqIsInvisibleFormat(ch)) return font;
  if (xqFontIsEditControl(font) || xqFontCodeForUnicode(font, ch) >= 0) return font;
  auto& known = chosen_[font];
  // A remembered null is an answer too, so a character that no font showed is not searched for
  // again.
  if (auto it = known.find(ch); it != known.end()) return it->second;
  PDF::YzvFont* found = nullptr;
  // The count runs over all fonts asked about, not per font. After 64 searches a new character
  // gets null, remembered just like a failed search.
  if (searches_ < kMaxSearches) {
    ++searches_;
    char name[256] = {};
    xqFontGetName(font, name, sizeof name - 1);
    const char* bare = xqFontSkipSubsetTag(name);
    std::u16string one;
    yzvAppendCodePoint(one, ch);
    PDF::YzvFont* other = xqFontForCharacters(doc_, bare ? bare : "", one.c_str(), font, 0);
    // The best on offer may still lack it: no installed font has it.
    if (other && other != font && !xqFontIsEditControl(other) && xqFontShowsText(other, one)) found = other;
    yzvErrorClear();
  }
  known[ch] = found;
  return found;
}

void xqStandInNote(std::vector<XQStandInNote>* notes, PDF::YzvFont* face, PDF::YzvFont* fallback, uint32_t ch) {
  if (!notes || !face) return;
  std::string a, b;
  if (fallback) {
    const auto names = xqFontPairNames(face, fallback);
    a = names.first;
    b = names.second;
  } else {
    a = xqFontShownName(face);
  }
  auto it = std::find_if(notes->begin(), notes->end(),
                         [&](const XQStandInNote& n) { return n.face == a && n.fallback == b; });
  // Inserting may move the vector's storage, so the iterator is taken anew from the return value.
  if (it == notes->end()) it = notes->insert(notes->end(), XQStandInNote{a, b, {}});
  if (std::find(it->chars.begin(), it->chars.end(), ch) == it->chars.end()) it->chars.push_back(ch);
}

PDF::YzvFont* xqDocFontNamed(XQDoc* doc, const char* name) {
  if (!doc || !name || !*name) return nullptr;
  const char* wanted = xqFontSkipSubsetTag(name);
  int count = 0;
  XQFontListEntry* list = xqFontListGet(doc, &count);
  for (int i = 0; list && i < count; ++i) {
    const XQFontListEntry& e = list[i];
    if (!e.font || xqFontIsEditControl(e.font)) continue;
    const char* own = xqFontSkipSubsetTag(e.name);
    // Equal lengths are checked first because std::equal reads as many characters of own as wanted
    // has.
    if (own && std::strlen(own) == std::strlen(wanted) &&
        std::equal(wanted, wanted + std::strlen(wanted), own, [](char a, char b) {
          // tolower is undefined for negative values, which a plain char above 127 can be.
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return e.font;
    }
  }
  return nullptr;
}

std::string xqStandInCodes(const std::vector<uint32_t>& chars) {
  constexpr size_t kNamed = 8;
  std::string out;
  for (size_t k = 0; k < chars.size() && k < kNamed; ++k) {
    char code[24];
    std::snprintf(code, sizeof code, "%sU+%04X", k ? " " : "", unsigned(chars[k]));
    out += code;
  }
  // Ten characters give eight codes, then " and 2 more".
  if (chars.size() > kNamed) out += " and " + std::to_string(chars.size() - kNamed) + " more";
  return out;
}

}  // namespace kyv::Qestra
