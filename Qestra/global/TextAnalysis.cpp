/*
 * Classifies and cleans up text held as zero-terminated 16-bit strings, with a few helpers for
 * byte strings. Constant tables at the top drive the lookups for ligatures, Roman numerals and
 * HTML entities, and list detection builds on the numeral lookup. The clean-up functions rewrite
 * their argument in place with a read and a write position, which works because their output never
 * gets longer than their input. Functions that return a new string take its memory from yzvMalloc,
 * while the snippet functions share one buffer in the globals record.
 */
#include "Qestra/global/TextAnalysis.h"

#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/CString.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"

namespace kyv::Qestra {
namespace {

struct Ligature {
  uint16_t unit;
  const char* text;  // Latin-1
};

// The order is free, since yzvLigatureText scans from the front. No text may be longer than four
// characters, as "VIII" is, because expandLigatures reserves four units for each input unit.
constexpr Ligature kLigatures[] = {
    {0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"}, {0xFB03, "ffi"}, {0xFB04, "ffl"}, {0xFB05, "ft"},
    {0xFB06, "st"}, {0x0132, "IJ"}, {0x0133, "ij"}, {0x01C4, "DZ"}, {0x01C7, "LJ"}, {0x01C8, "Lj"},
    {0x01C9, "lj"}, {0x01CA, "NJ"}, {0x01CB, "Nj"}, {0x01CC, "nj"}, {0x01F1, "DZ"}, {0x01F2, "Dz"},
    {0x01F3, "dz"}, {0x2024, "."}, {0x2025, ".."}, {0x2026, "..."}, {0x203C, "!!"}, {0x203D, "?!"},
    {0x203E, "-"}, {0x2070, "0"}, {0x2071, "1"}, {0x2072, "2"}, {0x2073, "3"}, {0x2074, "4"},
    {0x2075, "5"}, {0x2076, "6"}, {0x2077, "7"}, {0x2078, "8"}, {0x2079, "9"}, {0x2080, "0"},
    {0x2081, "1"}, {0x2082, "2"}, {0x2083, "3"}, {0x2084, "4"}, {0x2085, "5"}, {0x2086, "6"},
    {0x2087, "7"}, {0x2088, "8"}, {0x2089, "9"}, {0x2100, "a/c"}, {0x2101, "a/s"}, {0x2102, "C"},
    {0x2103, "\xB0" "C"}, {0x2105, "c/o"}, {0x2106, "c/u"}, {0x2109, "\xB0" "F"}, {0x2114, "lb"},
    {0x2115, "'N'"}, {0x2116, "No"}, {0x2117, "(p)"}, {0x2120, "SM"}, {0x2121, "TEL"}, {0x2153, "1/3"},
    {0x2154, "2/3"}, {0x2155, "1/5"}, {0x2156, "2/5"}, {0x2157, "3/5"}, {0x2158, "4/5"}, {0x2159, "1/6"},
    {0x215A, "5/6"}, {0x215B, "1/8"}, {0x215C, "3/8"}, {0x215D, "5/8"}, {0x215E, "7/8"}, {0x215F, "1/"},
    {0x2160, "I"}, {0x2161, "II"}, {0x2162, "III"}, {0x2163, "IV"}, {0x2164, "V"}, {0x2165, "VI"},
    {0x2166, "VII"}, {0x2167, "VIII"}, {0x2168, "IX"}, {0x2169, "X"}, {0x216A, "XI"}, {0x216B, "XII"},
    {0x2171, "ii"}, {0x2172, "iii"}, {0x2173, "iv"}, {0x2174, "v"}, {0x2175, "vi"}, {0x2176, "vii"},
    {0x2177, "viii"}, {0x2178, "ix"}, {0x2179, "x"}, {0x217A, "xi"}, {0x217B, "xii"}, {0x2212, "-"},
    {0x02BB, "'"}, {0x02BC, "'"}, {0x02BD, "`"}, {0x02C4, "^"},
};

// Computed from the table at compile time, so it follows when entries are added. With the present
// ones it is 0x0132.
constexpr uint16_t kLowestLigatureUnit = [] {
  uint16_t lowest = UINT16_MAX;
  for (const Ligature& ligature : kLigatures) lowest = ligature.unit < lowest ? ligature.unit : lowest;
  return lowest;
}();

// Entry n - 1 spells n. The numerals are in lower case because yzvRomanValue lowers its input
// before comparing.
constexpr const char* kRoman[50] = {
    "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x",
    "xi", "xii", "xiii", "xiv", "xv", "xvi", "xvii", "xviii", "xix", "xx",
    "xxi", "xxii", "xxiii", "xxiv", "xxv", "xxvi", "xxvii", "xxviii", "xxix", "xxx",
    "xxxi", "xxxii", "xxxiii", "xxxiv", "xxxv", "xxxvi", "xxxvii", "xxxviii", "xxxix", "xl",
    "xli", "xlii", "xliii", "xliv", "xlv", "xlvi", "xlvii", "xlviii", "xlix", "l",
};

struct Entity {
  // Without the '&' and the ';'. Case counts: "Dagger" is 8225 and "dagger" is 8224.
  const char* name;
  int32_t code;
};

// HTML 4.01's character entities but the four markup ones, sorted by name.
constexpr Entity kEntities[] = {
    {"AElig", 198}, {"Aacute", 193}, {"Acirc", 194}, {"Agrave", 192}, {"Alpha", 913},
    {"Aring", 197}, {"Atilde", 195}, {"Auml", 196}, {"Beta", 914}, {"Ccedil", 199},
    {"Chi", 935}, {"Dagger", 8225}, {"Delta", 916}, {"ETH", 208}, {"Eacute", 201},
    {"Ecirc", 202}, {"Egrave", 200}, {"Epsilon", 917}, {"Eta", 919}, {"Euml", 203},
    {"Gamma", 915}, {"Iacute", 205}, {"Icirc", 206}, {"Igrave", 204}, {"Iota", 921},
    {"Iuml", 207}, {"Kappa", 922}, {"Lambda", 923}, {"Mu", 924}, {"Ntilde", 209},
    {"Nu", 925}, {"OElig", 338}, {"Oacute", 211}, {"Ocirc", 212}, {"Ograve", 210},
    {"Omega", 937}, {"Omicron", 927}, {"Oslash", 216}, {"Otilde", 213}, {"Ouml", 214},
    {"Phi", 934}, {"Pi", 928}, {"Prime", 8243}, {"Psi", 936}, {"Rho", 929},
    {"Scaron", 352}, {"Sigma", 931}, {"THORN", 222}, {"Tau", 932}, {"Theta", 920},
    {"Uacute", 218}, {"Ucirc", 219}, {"Ugrave", 217}, {"Upsilon", 933}, {"Uuml", 220},
    {"Xi", 926}, {"Yacute", 221}, {"Yuml", 376}, {"Zeta", 918}, {"aacute", 225},
    {"acirc", 226}, {"acute", 180}, {"aelig", 230}, {"agrave", 224}, {"alefsym", 8501},
    {"alpha", 945}, {"and", 8743}, {"ang", 8736}, {"aring", 229}, {"asymp", 8776},
    {"atilde", 227}, {"auml", 228}, {"bdquo", 8222}, {"beta", 946}, {"brvbar", 166},
    {"bull", 8226}, {"cap", 8745}, {"ccedil", 231}, {"cedil", 184}, {"cent", 162},
    {"chi", 967}, {"circ", 710}, {"clubs", 9827}, {"cong", 8773}, {"copy", 169},
    {"crarr", 8629}, {"cup", 8746}, {"curren", 164}, {"dArr", 8659}, {"dagger", 8224},
    {"darr", 8595}, {"deg", 176}, {"delta", 948}, {"diams", 9830}, {"divide", 247},
    {"eacute", 233}, {"ecirc", 234}, {"egrave", 232}, {"empty", 8709}, {"emsp", 8195},
    {"ensp", 8194}, {"epsilon", 949}, {"equiv", 8801}, {"eta", 951}, {"eth", 240},
    {"euml", 235}, {"euro", 8364}, {"exist", 8707}, {"fnof", 402}, {"forall", 8704},
    {"frac12", 189}, {"frac14", 188}, {"frac34", 190}, {"frasl", 8260}, {"gamma", 947},
    {"ge", 8805}, {"hArr", 8660}, {"harr", 8596}, {"hearts", 9829}, {"hellip", 8230},
    {"iacute", 237}, {"icirc", 238}, {"iexcl", 161}, {"igrave", 236}, {"image", 8465},
    {"infin", 8734}, {"int", 8747}, {"iota", 953}, {"iquest", 191}, {"isin", 8712},
    {"iuml", 239}, {"kappa", 954}, {"lArr", 8656}, {"lambda", 955}, {"lang", 9001},
    {"laquo", 171}, {"larr", 8592}, {"lceil", 8968}, {"ldquo", 8220}, {"le", 8804},
    {"lfloor", 8970}, {"lowast", 8727}, {"loz", 9674}, {"lrm", 8206}, {"lsaquo", 8249},
    {"lsquo", 8216}, {"macr", 175}, {"mdash", 8212}, {"micro", 181}, {"middot", 183},
    {"minus", 8722}, {"mu", 956}, {"nabla", 8711}, {"nbsp", 160}, {"ndash", 8211},
    {"ne", 8800}, {"ni", 8715}, {"not", 172}, {"notin", 8713}, {"nsub", 8836},
    {"ntilde", 241}, {"nu", 957}, {"oacute", 243}, {"ocirc", 244}, {"oelig", 339},
    {"ograve", 242}, {"oline", 8254}, {"omega", 969}, {"omicron", 959}, {"oplus", 8853},
    {"or", 8744}, {"ordf", 170}, {"ordm", 186}, {"oslash", 248}, {"otilde", 245},
    {"otimes", 8855}, {"ouml", 246}, {"para", 182}, {"part", 8706}, {"permil", 8240},
    {"perp", 8869}, {"phi", 966}, {"pi", 960}, {"piv", 982}, {"plusmn", 177},
    {"pound", 163}, {"prime", 8242}, {"prod", 8719}, {"prop", 8733}, {"psi", 968},
    {"rArr", 8658}, {"radic", 8730}, {"rang", 9002}, {"raquo", 187}, {"rarr", 8594},
    {"rceil", 8969}, {"rdquo", 8221}, {"real", 8476}, {"reg", 174}, {"rfloor", 8971},
    {"rho", 961}, {"rlm", 8207}, {"rsaquo", 8250}, {"rsquo", 8217}, {"sbquo", 8218},
    {"scaron", 353}, {"sdot", 8901}, {"sect", 167}, {"shy", 173}, {"sigma", 963},
    {"sigmaf", 962}, {"sim", 8764}, {"spades", 9824}, {"sub", 8834}, {"sube", 8838},
    {"sum", 8721}, {"sup", 8835}, {"sup1", 185}, {"sup2", 178}, {"sup3", 179},
    {"supe", 8839}, {"szlig", 223}, {"tau", 964}, {"there4", 8756}, {"theta", 952},
    {"thetasym", 977}, {"thinsp", 8201}, {"thorn", 254}, {"tilde", 732}, {"times", 215},
    {"trade", 8482}, {"uArr", 8657}, {"uacute", 250}, {"uarr", 8593}, {"ucirc", 251},
    {"ugrave", 249}, {"uml", 168}, {"upsih", 978}, {"upsilon", 965}, {"uuml", 252},
    {"weierp", 8472}, {"xi", 958}, {"yacute", 253}, {"yen", 165}, {"yuml", 255},
    {"zeta", 950}, {"zwj", 8205}, {"zwnj", 8204},
};

// Takes in fullwidth digits and letters as well as punctuation: 0xFF01 to 0xFF1F contains the
// digits, and the ranges from 0xFF21 and 0xFF41 contain the letters. yzvScriptClass treats them
// all as East Asian text.
bool InWidePunctuation(int32_t c) {
  return c == 0x00B7 || c == 0x2022 || c == 0x2027 || c == 0x203B || (c >= 0x3001 && c <= 0x3003) ||
         (c >= 0x300A && c <= 0x3011) || (c >= 0x3014 && c <= 0x301C) || c == 0x3030 ||
         (c >= 0xFF01 && c <= 0xFF1F) || (c >= 0xFF21 && c <= 0xFF3B) || c == 0xFF3D ||
         (c >= 0xFF41 && c <= 0xFF5B) || c == 0xFF5D || c == 0xFF5E || (c >= 0xFF61 && c <= 0xFF65);
}

// Binary search over kEntities, so the table must stay sorted by byte value, capitals before small
// letters; an entry out of place could be missed. The name is given by length and needs no
// terminator. Returns -1 when it is unknown.
int32_t EntityCode(const char* name, size_t length) {
  const std::string_view wanted(name, length);
  size_t low = 0, high = sizeof(kEntities) / sizeof(kEntities[0]);
  while (low < high) {
    const size_t mid = (low + high) / 2;
    const std::string_view candidate(kEntities[mid].name);
    if (candidate == wanted) return kEntities[mid].code;
    if (candidate < wanted) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return -1;
}

bool OpensBracket(ichar c) { return c == '(' || c == '[' || c == '{'; }
// Expects a unit that OpensBracket accepted; anything but '(' and '[' gives '}'.
ichar ClosingOf(ichar c) { return c == '(' ? ')' : c == '[' ? ']' : '}'; }

}  // namespace

const char* yzvLigatureText(ichar unit) {
  // Most text (letters, digits, spaces) stands below every unit the table
  // holds: a replace asks of each letter of each match.
  if (unit < kLowestLigatureUnit) return nullptr;
  for (const Ligature& ligature : kLigatures) {
    if (ligature.unit == unit) return ligature.text;
  }
  return nullptr;
}

// Returns a new string that the caller must free, or null for null input or when memory runs out.
// Units without a table entry are copied as they are.
ichar* expandLigatures(const ichar* s) {
  if (!s) return nullptr;
  const size_t length = istrlen(s);
  // Four units for each input unit is the worst case, reached when a text consists only of signs
  // such as 0x2167, "VIII".
  ichar* out = static_cast<ichar*>(yzvMalloc((length * 4 + 1) * sizeof(ichar), "expandLigatures"));
  if (!out) return nullptr;
  size_t n = 0;
  for (; *s; ++s) {
    const char* text = yzvLigatureText(*s);
    if (!text) {
      out[n++] = *s;
      continue;
    }
    // The cast keeps Latin-1 bytes above 127 positive, so 0xB0 becomes 0x00B0 and not 0xFFB0.
    for (; *text; ++text) out[n++] = static_cast<unsigned char>(*text);
  }
  out[n] = 0;
  return out;
}

// Gives the number of letters in the numeral, such as 3 for 14 ("xiv"), and 0 outside 1 to 50.
int yzvRomanLength(int n) { return n >= 1 && n <= 50 ? int(std::strlen(kRoman[n - 1])) : 0; }

// Reads a numeral from 1 to 50 at the start of s, in either case, and returns 0 if there is none.
// The numeral must end before a non-letter, so the text may go on: "iv)" gives 4, because "i"
// matches first but is followed by the letter 'v', and the search moves on to "iv".
int yzvRomanValue(const ichar* s) {
  if (!s) return 0;
  for (int value = 1; value <= 50; ++value) {
    const char* numeral = kRoman[value - 1];
    size_t i = 0;
    while (numeral[i] && s[i] && yzvToLower(s[i]) == ichar(numeral[i])) ++i;
    if (numeral[i]) continue;
    if (!yzvIsAlpha(s[i])) return value;
  }
  return 0;
}

// Tells whether the whole string looks like a list number, optionally within one pair of brackets.
// kind becomes 2 for a Roman numeral, 1 for text with a decimal digit and 0 otherwise. "(iv)"
// gives 2 and "[12]" gives 1.
int yzvIsListNumber(const ichar* s, int* kind) {
  if (kind) *kind = 0;
  if (!s) return 0;
  const size_t length = istrlen(s);
  // The copy below has room for 99 units and the terminator. Leading spaces count towards this
  // limit, since they are skipped only afterwards.
  if (length > 99) return 0;
  ichar inside[100];
  while (*s == ' ') ++s;
  istrcpy(inside, s);
  size_t end = istrlen(inside);
  const ichar* text = inside;
  if (end > 0 && OpensBracket(inside[0])) {
    // Trailing spaces are passed over to find the closing bracket. It must match the opening one;
    // otherwise the opening bracket stays in the text, and "(iv" is not read as a numeral.
    size_t last = end;
    while (last > 1 && inside[last - 1] == ' ') --last;
    if (last > 1 && inside[last - 1] == ClosingOf(inside[0])) {
      inside[last - 1] = 0;
      text = inside + 1;
    }
  }
  // Tried before the digits, so text that starts with a numeral, such as "v 2", is reported as
  // kind 2.
  if (yzvRomanValue(text) > 0) {
    if (kind) *kind = 2;
    return 1;
  }
  // One digit anywhere is enough.
  for (const ichar* c = text; *c; ++c) {
    if (*c >= '0' && *c <= '9') {
      if (kind) *kind = 1;
      return 1;
    }
  }
  return 0;
}

int yzvIsListNumberText(const ichar* s) { return yzvIsListNumber(s, nullptr); }

namespace {
// Matches one part of a label and calls itself for the next. A part is an optional '(', one to
// four letters or digits, then ')' or '.'. A space must follow the last part: "1.2. Text" reads
// "1.", finds '2' behind it, and succeeds on "2." with the space.
int ListLabelAt(const ichar* s, int depth) {
  // Bounds the recursion on long dotted text.
  if (depth > 16) return 0;
  if (*s == '(') ++s;
  size_t run = 0;
  bool letters = false, digits = false;
  while (s[run] && yzvIsAlnum(s[run])) {
    if (yzvIsDigit(s[run])) {
      digits = true;
    } else {
      letters = true;
    }
    ++run;
  }
  // Letters and digits may not mix within one part, so "2a." is refused while "2.a. " passes.
  if (run == 0 || run > 4 || (letters && digits)) return 0;
  // A single letter may be any letter, but two or more must form a Roman numeral: "iv) " passes
  // and "ab) " does not. This keeps short words before a full stop from counting as labels.
  if (letters && run >= 2 && yzvRomanValue(s) == 0) return 0;
  if (s[run] != ')' && s[run] != '.') return 0;
  const ichar behind = s[run + 1];
  if (behind && yzvIsSpaceChar(behind)) return 1;
  // A label with nothing behind it is not accepted.
  if (!behind) return 0;
  return ListLabelAt(s + run + 1, depth + 1);
}
}  // namespace

int yzvIsListLabel(const ichar* s) {
  if (!s) return 0;
  while (*s && yzvIsSpaceChar(*s)) ++s;
  return ListLabelAt(s, 0);
}

// Returns 1 when the last unit, after trailing spaces and 0xE500 units are skipped, is neither a
// letter or digit nor one of the signs in kOpen. Null and empty text give 0.
int istrEndsWithStop(const ichar* s) {
  if (!s || !*s) return 0;
  size_t i = istrlen(s) - 1;
  while (i > 0 && (yzvIsSpaceChar(s[i]) || s[i] == 0xE500)) --i;
  const ichar c = s[i];
  if (yzvIsAlnum(c)) return 0;
  // Signs after which the text counts as going on, among them the comma, the hyphen, opening
  // brackets and the soft hyphen (173).
  static constexpr uint16_t kOpen[] = {35, 36, 38, 39, 40, 42, 43, 44, 45, 60, 64, 91, 123, 126, 173, 180, 8217, 8242};
  for (uint16_t open : kOpen) {
    if (c == open) return 0;
  }
  // Three dots count as text that goes on. The index must be at least 4, so "ab..." gives 0.
  if (c == '.' && i >= 4 && s[i - 1] == '.' && s[i - 2] == '.') return 0;
  return 1;
}

// Returns 0 only if the first unit after the spaces is a small letter that has a different
// capital. Digits, signs and null therefore give 1.
int istrStartsUpper(const ichar* s) {
  if (!s) return 1;
  while (*s == ' ') ++s;
  if (yzvIsLowerLetter(*s) && yzvToUpper(*s) != *s) return 0;
  return 1;
}

// Returns 0 for Latin, Greek and Cyrillic, 1 for other scripts and wide punctuation, and 2 for
// characters that decide nothing: shared signs, combining marks, surrogates and values out of
// range.
int yzvScriptClass(int32_t c) {
  if (c > 0x10FFFF || c < 0 || (c >= 0xD800 && c <= 0xDFFF)) return 2;
  // Must come before the script lookup. ICU reports U+3001 as common and fullwidth letters as
  // Latin, which would give 2 and 0 instead of 1.
  if (InWidePunctuation(c)) return 1;
  UErrorCode error = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(c, &error);
  if (U_FAILURE(error)) return 2;
  switch (script) {
    case USCRIPT_LATIN:
    case USCRIPT_GREEK:
    case USCRIPT_CYRILLIC:
      return 0;
    case USCRIPT_COMMON:
    case USCRIPT_INHERITED:
      return 2;
    default:
      return 1;
  }
}

// One character of class 1 makes the answer 0. Text made up of neutral characters, and null or
// empty text, counts as western.
int yzvIsWesternText(const char* utf8) {
  if (!utf8 || !*utf8) return 1;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(utf8);
  const size_t full = std::strlen(utf8);
  const int32_t length = full > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(full);
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // U8_NEXT yields a negative value for malformed bytes; these are skipped and do not affect the
    // answer.
    if (c >= 0 && yzvScriptClass(c) == 1) return 0;
  }
  return 1;
}

void istrRemoveSpaces(ichar* s) {
  if (!s) return;
  ichar* out = s;
  for (; *s; ++s) {
    if (!yzvIsSpaceChar(*s)) *out++ = *s;
  }
  *out = 0;
}

// Keeps the last character of each run of spaces, so a space followed by a tab leaves the tab.
// Runs at either end shrink to one character and are not removed.
void istrCollapseSpaces(ichar* s) {
  if (!s) return;
  ichar* out = s;
  for (; *s; ++s) {
    if (yzvIsSpaceChar(*s) && yzvIsSpaceChar(s[1])) continue;
    *out++ = *s;
  }
  *out = 0;
}

// Works by count and writes no terminator: the caller must use the returned length. Line feeds and
// zero units are dropped, tabs and carriage returns are kept.
size_t istrStripControls(ichar* s, size_t count) {
  if (!s) return 0;
  size_t out = 0;
  for (size_t i = 0; i < count; ++i) {
    ichar c = s[i];
    // The non-breaking hyphen becomes a plain one.
    if (c == 0x2011) c = '-';
    if (c >= 32 || c == '\t' || c == '\r') s[out++] = c;
  }
  return out;
}

// The byte counterpart of istrStripControls, also without a terminator. Here carriage returns are
// dropped and line feeds stay unless drop_line_feeds is set.
size_t yzvStripControls(char* text, size_t length, int drop_line_feeds) {
  if (!text) return 0;
  size_t out = 0;
  for (size_t i = 0; i < length; ++i) {
    // Without the cast, bytes above 127 could be negative and UTF-8 sequences would be dropped as
    // controls.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 32 || c == '\t' || (c == '\n' && !drop_line_feeds)) text[out++] = char(c);
  }
  return out;
}

int istrReplaceChar(ichar* s, ichar from, ichar to) {
  if (!s) return 0;
  int count = 0;
  for (; *s; ++s) {
    if (*s == from) {
      *s = to;
      ++count;
    }
  }
  return count;
}

// Null and empty text both give the start value 12345. For "a" the shifts give 98760 and 6172,
// their OR is 104924, and the XOR with 97 gives 104893.
int32_t istrHash(const ichar* s) {
  int32_t hash = 12345;
  if (!s) return hash;
  for (; *s; ++s) {
    // Shifted as unsigned, because a signed left shift could overflow.
    const uint32_t left = uint32_t(hash) << 3;
    const uint32_t right = uint32_t(hash >> 1);  // arithmetic: the sign bit is kept
    hash = int32_t(uint32_t(*s) ^ (left | right));
  }
  return hash;
}

void istrLineEndsToCR(ichar* s) {
  if (!s) return;
  ichar* out = s;
  for (; *s; ++s) {
    // A CR LF pair yields one CR; skipping the LF here keeps it from becoming a second one.
    if (*s == '\r' && s[1] == '\n') {
      *out++ = '\r';
      ++s;
    } else if (*s == '\n') {
      *out++ = '\r';
    } else {
      *out++ = *s;
    }
  }
  *out = 0;
}

// Returns a new copy of the next word, which the caller must free. Blank text gives an empty word,
// not null, so a loop must watch for that to stop.
ichar* istrFetchWord(const ichar* s, const ichar** end) {
  if (!s) return nullptr;
  while (*s && yzvIsSpaceChar(*s)) ++s;
  size_t n = 0;
  while (s[n] && !yzvIsSpaceChar(s[n])) ++n;
  ichar* word = static_cast<ichar*>(yzvMalloc((n + 1) * sizeof(ichar), ""));
  if (word) {
    std::memcpy(word, s, n * sizeof(ichar));
    word[n] = 0;
  }
  // Set even when the allocation failed, so the caller can still move on. It stays untouched if s
  // is null.
  if (end) *end = s + n;
  return word;
}

// Only the plain space ends a word here, unlike in istrFetchWord. One '(' before the next word is
// skipped too: from "see (fig" the result points at "fig".
const ichar* istrSkipWord(const ichar* s) {
  if (!s) return nullptr;
  while (*s && *s != ' ') ++s;
  while (*s == ' ') ++s;
  if (*s == '(') ++s;
  return s;
}

char* yzvDecodeEntities(char* text) {
  if (!text) return nullptr;
  char* out = text;
  const char* in = text;
  while (*in) {
    if (*in == '&') {
      size_t n = 1;
      while ((in[n] >= 'a' && in[n] <= 'z') || (in[n] >= 'A' && in[n] <= 'Z') || (in[n] >= '0' && in[n] <= '9')) ++n;
      // Anything that is not letters or digits closed by ';' is copied unchanged, and so is an
      // unknown name. "&#233;" and "&amp;" therefore stay as they are.
      if (n > 1 && in[n] == ';') {
        const int32_t code = EntityCode(in + 1, n - 1);
        if (code >= 0) {
          char utf8[5];
          // Fills at most four bytes and a terminator. For "&eacute;" it returns 2, and eight
          // input bytes shrink to two.
          const int length = yzvUtf8EncodeCodePoint(uint32_t(code), utf8);
          // Every name is at least two letters, so the UTF-8 form never outgrows "&name;".
          std::memcpy(out, utf8, size_t(length));
          out += length;
          in += n + 1;
          continue;
        }
      }
    }
    *out++ = *in++;
  }
  *out = '\0';
  return text;
}

ichar* istrUnescape(ichar* s) {
  if (!s) return nullptr;
  ichar* out = s;
  const ichar* in = s;
  auto is_octal = [](ichar c) { return c >= '0' && c <= '7'; };
  while (*in) {
    if (*in != '\\') {
      *out++ = *in++;
      continue;
    }
    const ichar next = in[1];
    // A lone backslash at the end is dropped.
    if (next == 0) {
      ++in;
      break;
    }
    if (next == '\\') {
      *out++ = '\\';
      in += 2;
    } else if (next == 'n' || next == 'r' || next == 't') {
      *out++ = next == 'n' ? '\n' : next == 'r' ? '\r' : '\t';
      in += 2;
    } else if (next == 'x') {
      in += 2;
      uint32_t value = 0;
      int digits = 0;
      // Takes up to four hex digits and stops at the first other unit: "\x41g" gives 'A' and 'g',
      // but "\x41b" is read as the single value 0x41B.
      while (digits < 4 && yzvIsHexDigitW(*in)) {
        value = value * 16 + uint32_t(yzvHexValue(*in++));
        ++digits;
      }
      *out++ = ichar(value);
    } else if (is_octal(next) && is_octal(in[2]) && is_octal(in[3])) {
      *out++ = ichar(((next - '0') * 64 + (in[2] - '0') * 8 + (in[3] - '0')) & 0xFF);
      in += 4;
    } else if (next == '\r' || next == '\n') {
      in += 2;
      // A backslash before a line end joins the lines, and CR LF counts as one line end.
      if (next == '\r' && *in == '\n') ++in;
    } else {
      *out++ = next;
      in += 2;
    }
  }
  *out = 0;
  return s;
}

// Writes a printable ASCII form into the buffer of the globals record, so a result holds only
// until that buffer is written again. It reads count units without stopping at a zero, which shows
// as "<0000>".
const char* yzvSnippet(const ichar* s, size_t count) {
  char* text = yzvGetGlobals()->snippet;
  size_t used = 0;
  if (s) {
    for (size_t i = 0; i < count && used < 1999; ++i) {
      const ichar c = s[i];
      if (c >= 32 && c <= 126) {
        text[used++] = char(c);
      } else if (c == 0xE500) {
        continue;
      } else if (used < 1993) {
        // An escape takes six characters. Starting at 1992 at the latest, it ends at 1998, which
        // leaves room for the terminator in 2000.
        used += size_t(std::snprintf(text + used, 2000 - used, "<%04x>", unsigned(c)));
      } else {
        break;
      }
    }
  }
  text[used] = '\0';
  return text;
}

// Null is accepted: istrlen gives 0 and the snippet is empty.
const char* yzvSnippetIstr(const ichar* s) { return yzvSnippet(s, istrlen(s)); }

}  // namespace kyv::Qestra
