/*
 * Reads, makes, counts and writes list labels for a chain of text lines. Detection reads a line's
 * opening characters and finds or makes a style in the document's UL or OL array, which paragraphs
 * then point at; styles are told apart by object identity, and a style's depth is its place in
 * that array. Before a reflow the items are counted first and the labels rebuilt after, because a
 * label's text comes from the ItemCount the counting stored. The last part deals with marks that
 * are not part of the item's own text, drawn objects or lines of other boxes: they are noted
 * before an edit, moved after it to where their items went, and named in a message where they
 * could not follow.
 */
#include "Qestra/xqd/xqtllist.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Common/UString.h"
#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Log.h"
#include "Qestra/global/TextAnalysis.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqtag.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtlqueries.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtlundo.h"
#include "Qestra/xqd/xqtlwidgets.h"
#include "Qestra/xqd/xqtltab.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// One template per depth, three characters and the closing zero each. Callers pass level - 1, so a
// first level gets "(i)" and a second "9.".
const ichar kTemplates[4][4] = {u"(i)", u"9.", u"a.", u"i."};
const ichar kBullets[3] = {0x2022, 0x25E6, 0x25A0};

bool IsNumberElement(ichar c) { return c == u'9' || c == u'i' || c == u'I' || c == u'a' || c == u'A'; }
bool IsLetter(ichar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsBlank(ichar c) { return c == u' ' || c == u'\t' || c == 0xA0 || c == 0xE501; }

// Spells the number one decimal digit at a time, from the millions down. 1994 gives m, then cm, xc
// and iv; 4000 gives "mV", as V stands for five thousand here.
std::string Roman(int32_t value) {
  // Digit letters for 1, 5, 10, 50 ... 1,000,000: the upper-case ones
  // stand for the thousands.
  static const char kDigits[] = "ivxlcdmVXLCDM";
  // The highest place has neither a five nor a ten letter, so its digit may go no further than 3.
  // Zero, negative and larger values give an empty string, and a label formatted from one has no
  // number in it.
  if (value <= 0 || value > 3999999) return "";
  std::string out;
  int power = 6;  // 10^6 is kDigits[12]
  // The scale and the power go down together: the letter for one stands at twice the power, with
  // the five and ten letters of that place just behind it.
  for (int32_t scale = 1000000; scale >= 1; scale /= 10, --power) {
    const int d = int(value / scale % 10);
    const char one = kDigits[2 * power];
    const char five = power < 6 ? kDigits[2 * power + 1] : 0;
    const char ten = power < 6 ? kDigits[2 * power + 2] : 0;
    if (d == 9 && ten) {
      out += one;
      out += ten;
    } else if (d >= 5 && five) {
      out += five;
      out.append(size_t(d - 5), one);
    } else if (d == 4 && five) {
      out += one;
      out += five;
    } else {
      out.append(size_t(d), one);
    }
  }
  return out;
}

// The roman numeral from 1 to 50 spelt at the text, its value and length.
bool RomanAt(const ichar* at, int32_t* value, int* length) {
  // Tries the numerals one by one and compares without regard to case. The outputs are written
  // only on success.
  int best = 0;
  int32_t best_value = 0;
  for (int32_t v = 1; v <= 50; ++v) {
    const std::string r = Roman(v);
    int n = 0;
    while (n < int(r.size()) && at[n] && std::tolower(int(at[n])) == r[size_t(n)]) ++n;
    // The numeral has to end where the letters end, so "iv)" is read as 4 and not as 1. "c)" finds
    // no match, since 100 lies past the range tried, and is left to be read as a letter.
    if (n == int(r.size()) && !IsLetter(at[n]) && n > best) {
      best = n;
      best_value = v;
    }
  }
  if (!best) return false;
  *value = best_value;
  *length = best;
  return true;
}

// The copy comes from malloc, so whoever receives a template or label from the methods below
// releases it with std::free. Null means that memory ran out.
ichar* Copy(const std::u16string& s) {
  auto* out = static_cast<ichar*>(std::malloc(sizeof(ichar) * (s.size() + 1)));
  if (!out) {
    YZV_REPORT(4, "Out of memory (%s)", "xqTLList");
    return nullptr;
  }
  std::memcpy(out, s.data(), sizeof(ichar) * s.size());
  out[s.size()] = 0;
  return out;
}

// A missing entry, one of another kind, or a dict that is no dictionary gives the fallback. Kind 1
// is checked before dictionary reads and kind 5 before number reads, here and further down.
int32_t Int(SDF::Obj* dict, const char* key, int32_t fallback) {
  SDF::Obj* v = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, key) : nullptr;
  return v && xqObjIsKind(v, 5) ? int32_t(xqObjGetDouble(v)) : fallback;
}

}  // namespace

// The double remainder keeps negative indexes in range: -1 becomes 3 and gives "i.", and 4 wraps
// round to 0. The result points into a constant table and must not be freed.
const ichar* xqTLListDefaultTemplate(int levelIndex) { return kTemplates[((levelIndex % 4) + 4) % 4]; }

// Wraps as the templates do, with three bullets: index 3 gives the first one again.
ichar xqTLListDefaultBullet(int levelIndex) { return kBullets[((levelIndex % 3) + 3) % 3]; }

// Counts the parts divided by full stops, zero for a null or empty template. The count is what
// relates an item to the one enclosing it when numbers are gathered.
int xqTLListCountLevels(const ichar* t) {
  if (!t || !t[0]) return 0;
  int levels = 1;
  for (const ichar* at = t; *at; ++at) {
    if (*at != u'.') continue;
    while (at[1] == u' ') ++at;
    // Spaces behind a full stop are skipped first, so "9. " still has one level. What follows need
    // not be a number element to open another.
    if (at[1]) ++levels;
  }
  // A trailing part counts: "9." is one level, "9.9" two.
  return levels;
}

// Values are used up in template order: "9.9." with 2 and 3 gives "2.3.". Once they run out, or
// when there are none, the remaining elements are copied as plain characters.
ichar* xqTLListFormatNumber(const ichar* t, const int32_t* values, int count) {
  std::u16string out;
  int used = 0;
  for (const ichar* at = t; at && *at && int(out.size()) < kXQMaxTemplate; ++at) {
    const ichar c = *at;
    if (!IsNumberElement(c) || used >= count || !values) {
      out += c;
      continue;
    }
    const int32_t v = values[used++];
    if (c == u'9') {
      const std::string d = std::to_string(v);
      out.append(d.begin(), d.end());
    } else if (c == u'i' || c == u'I') {
      std::string r = Roman(v);
      if (c == u'I') {
        for (char& ch : r) ch = char(std::toupper(ch));
      }
      out.append(r.begin(), r.end());
    } else {
      // A letter's value is its character code, not its place in the alphabet: 98 gives "b". Under
      // "A" a lower-case code is raised to upper case; under "a" the code is kept as it is.
      ichar letter = ichar(v & 0xFF);
      if (c == u'A' && letter >= u'a' && letter <= u'z') letter = ichar(letter - 32);
      out += letter;
    }
  }
  // The loop checks the length before each template character, and one value can add several, so
  // the result may run past the limit and is cut here.
  if (int(out.size()) > kXQMaxTemplate) out.resize(kXQMaxTemplate);
  return Copy(out);
}

// Turns a label's text into a template and its values: "2.3." gives "9.9." with 2 and 3, "(iv)"
// gives "(i)" with 4, "b)" gives "a)" with 98. On entry count holds the room in values, on return
// how many were stored. Null means the first word is no label, and count is then 0; otherwise the
// caller frees the template.
ichar* xqTLListParseLabelText(const ichar* text, int32_t* values, int* count) {
  const int capacity = count ? *count : 0;
  if (count) *count = 0;
  if (!text) return nullptr;
  const ichar* at = text;
  while (IsBlank(*at)) ++at;
  const ichar* end = at;
  while (*end && !IsBlank(*end)) ++end;
  // A label ends with ")" or "." and holds letters or digits, not both.
  if (end == at || (end[-1] != u')' && end[-1] != u'.')) return nullptr;
  bool digits = false, letters = false;
  for (const ichar* p = at; p < end; ++p) {
    digits = digits || (*p >= u'0' && *p <= u'9');
    letters = letters || IsLetter(*p);
  }
  // Equal flags mean either neither kind or both: a word without letters or digits and a mixed one
  // such as "2a." are both refused.
  if (digits == letters) return nullptr;
  std::u16string t;
  int n = 0;
  int32_t running = 0;
  bool in_number = false;
  // Values past the caller's room are counted but not written, and the count handed back is cut to
  // that room.
  auto store = [&](int32_t v) {
    if (n < capacity && values) values[n] = v;
    if (n < kXQMaxListValues) ++n;
  };
  // A repeat of the last element is swallowed, so both digits of "12" yield a single "9". Two
  // different elements side by side are refused: in "ax." the a reads as a letter and the x as
  // roman 10, and the label fails.
  auto put = [&](ichar c) {
    if (!t.empty() && t.back() == c && IsNumberElement(c)) return true;
    if (!t.empty() && IsNumberElement(c) && IsNumberElement(t.back())) return false;
    t += c;
    return true;
  };
  for (const ichar* p = at; p < end;) {
    if (*p >= u'0' && *p <= u'9') {
      running = running * 10 + int32_t(*p - u'0');
      in_number = true;
      if (!put(u'9')) return nullptr;
      ++p;
      continue;
    }
    // A run of digits is closed by the first character that is no digit, which stores its value
    // before that character is looked at.
    if (in_number) {
      store(running);
      running = 0;
      in_number = false;
    }
    int32_t roman = 0;
    int length = 0;
    // Roman is tried before plain letters, so "i)" is 1 and "v)" is 5, not letters. Labels that
    // mean the letters i, l, v or x cannot be told from numerals here.
    if (IsLetter(*p) && RomanAt(p, &roman, &length) && p + length <= end) {
      if (!put(*p >= u'a' ? u'i' : u'I')) return nullptr;
      store(roman);
      p += length;
      continue;
    }
    if (IsLetter(*p)) {
      // The template has a small "a" for capitals too. The case survives in the stored code: "B)"
      // keeps 66, which the formatting turns back into "B".
      if (!put(u'a')) return nullptr;
      store(int32_t(*p));
      ++p;
      continue;
    }
    t += *p++;
  }
  if (in_number) store(running);
  if (n == 0) return nullptr;
  if (count) *count = std::min(n, capacity);
  return Copy(t);
}

// Numbers the paragraphs from 0. A ListCountReset sets the count for its paragraph and those after
// it: with a reset of 5 on the third of four, they get 0, 1, 5 and 6. Entries that are no
// dictionaries take no number.
void xqTLListAssignItemCountsIn(SDF::Obj* const* paras, int n) {
  int32_t item = 0;
  for (int i = 0; i < n; ++i) {
    SDF::Obj* p = paras[i];
    if (!p || !xqObjIsKind(p, 1)) continue;
    item = Int(p, "ListCountReset", item);
    xqDictPutNumber(p, "ItemCount", item);
    ++item;
  }
}

// Compares the last value of each label with the one before it. For labels "1.", "2.", "5." and
// offset 1, the third paragraph gets ListCountReset 4, and counting then shows 4 + 1 = 5 again.
void xqTLListDetectCountResetsIn(SDF::Obj* const* paras, const ichar* const* labels, int n, int32_t offset) {
  bool have = false;
  int32_t previous = 0;
  for (int i = 0; i < n; ++i) {
    int32_t values[kXQMaxListValues] = {};
    int count = kXQMaxListValues;
    ichar* t = xqTLListParseLabelText(labels[i], values, &count);
    std::free(t);
    // A label that cannot be read is passed over and leaves the previous value standing, so the
    // next readable one is compared across the gap.
    if (!t || count == 0) continue;
    const int32_t value = values[count - 1];
    // The first readable label has nothing to be compared with and is merely remembered, whatever
    // number it starts at.
    if (have && value != previous + 1 && paras[i] && xqObjIsKind(paras[i], 1)) {
      // Stored as the count the item has, which counting reads back.
      xqDictPutNumber(paras[i], "ListCountReset", value - offset);
    }
    previous = value;
    have = true;
  }
}

}  // namespace kyv::Qestra

// ---- List styles of a document ----

namespace kyv::Qestra {
namespace {

// Walks along the prev and next links give up after this many steps, so that a chain running in a
// circle cannot hold them for ever.
constexpr int kMaxLines = 100000;
// A level asked for beyond this is a damaged or hostile number: no style
// has more levels than a list can show.
constexpr int kMaxLevels = 100;

// With bullets switched off, detection, renumbering and the rebuilding of labels return at once
// and leave the text as it is.
bool On() { return xqGetDoBullets() != 0; }
bool IsDict(SDF::Obj* o) { return o && xqObjIsKind(o, 1); }
// Styles are indirect objects: copies and comparisons go to their values.
SDF::Obj* Direct(SDF::Obj* o) { return o ? xqObjDirect(o) : nullptr; }

bool Has(SDF::Obj* d, const char* key) { return IsDict(d) && xqDictFind(d, key) != nullptr; }

// Values that are not finite give the fallback as well, so the indents worked out from the result
// stay finite.
double Num(SDF::Obj* d, const char* key, double fallback) {
  SDF::Obj* v = IsDict(d) ? xqDictFind(d, key) : nullptr;
  return v && xqObjIsKind(v, 5) && std::isfinite(xqObjGetDouble(v)) ? xqObjGetDouble(v) : fallback;
}

std::string NameOf(SDF::Obj* d, const char* key) {
  SDF::Obj* v = IsDict(d) ? xqDictFind(d, key) : nullptr;
  return v && xqObjIsKind(v, 2) ? std::string(xqObjGetName(v)) : std::string();
}

// "ListType", read with "None" as its default, which is then stored.
std::string ListTypeOf(SDF::Obj* style) {
  std::string t = NameOf(style, "ListType");
  if (t.empty() && IsDict(style)) {
    xqDictPutName(style, "ListType", "None");
    t = "None";
  }
  return t;
}

std::u16string TextOf(SDF::Obj* d, const char* key) {
  SDF::Obj* v = IsDict(d) ? xqDictFind(d, key) : nullptr;
  if (!v || !xqObjIsKind(v, 3)) return {};
  UString u;
  xqObjGetText(v, u);
  return u.GetRep();
}

// The styles live in the document's scratch dictionary. A Styles entry that is missing or no
// dictionary is replaced by a new empty one.
SDF::Obj* Styles(XQDoc* doc) {
  SDF::Obj* scratch = doc ? xqDocGetScratch(doc) : nullptr;
  if (!IsDict(scratch)) return nullptr;
  SDF::Obj* styles = xqDictFind(scratch, "Styles");
  return IsDict(styles) ? styles : xqDictPutDict(scratch, "Styles");
}

// Types other than UL and OL give null, so a caller that passes a style's own type stops here for
// "None". A missing array, or an entry of another kind, is replaced by an empty array.
SDF::Obj* Array(XQDoc* doc, const std::string& type) {
  if (type != "UL" && type != "OL") return nullptr;
  SDF::Obj* styles = Styles(doc);
  if (!styles) return nullptr;
  SDF::Obj* a = xqDictFind(styles, type.c_str());
  if (!a || !xqObjIsKind(a, 7)) return xqDictPutArray(styles, type.c_str());
  // A file may hold its styles directly in the array; each becomes its own
  // object so paragraphs can point at it and sorting cannot free it.
  PDF::PDFDoc* library = xqDocGetKyvDoc(doc);
  for (int i = 0; library && i < int(xqObjSize(a)); ++i) {
    SDF::Obj* e = xqArrayGet(a, i);
    if (e && xqObjIsKind(e, 1) && !xqObjIsIndirect(e)) {
      xqArrayReplace(a, i, xqObjCreateIndirect(library->GetSDFDoc(), xqObjClone(e)));
    }
  }
  return a;
}

// The document's list counter: every use takes the next number.
int32_t NextListId(XQDoc* doc) {
  SDF::Obj* styles = Styles(doc);
  // Without a styles dictionary the id is 0 and nothing is counted.
  if (!styles) return 0;
  const int32_t id = int32_t(Num(styles, "ListCount", 0));
  xqDictPutNumber(styles, "ListCount", double(id) + 1);
  return id;
}

// The dictionary is made as an indirect object of the document but stands in no style array until
// the caller pushes it there.
SDF::Obj* NewStyle(XQDoc* doc) {
  PDF::PDFDoc* library = doc ? xqDocGetKyvDoc(doc) : nullptr;
  return library ? xqObjCreateIndirectDict(library->GetSDFDoc()) : nullptr;
}

// A style made from scratch is named by its type and a serial: UL3 for
// the third bulleted one.
void NameStyle(XQDoc* doc, SDF::Obj* style, const std::string& type) {
  SDF::Obj* styles = Styles(doc);
  if (!styles) return;
  // The serial is kept beside the arrays, under ULNames or OLNames. It grows with each name given
  // out, so a style dropped from its array does not free its name for another.
  const std::string key = type + "Names";
  const int n = int(Num(styles, key.c_str(), 0)) + 1;
  xqDictPutNumber(styles, key.c_str(), n);
  xqDictPutName(style, "Name", (type + std::to_string(n)).c_str());
  xqDictPutName(style, "Type", type.c_str());
}

// The level-th entry (1-based) among those of the galley, or of all.
SDF::Obj* Entry(SDF::Obj* array, int level, int gid) {
  if (!array || level < 1) return nullptr;
  // Entries of the wanted galley are counted first. If it has too few, the level is taken as a
  // place in the whole array: with GIDs 7, 7, 9, level 2 of galley 9 gives the second entry, one
  // of galley 7.
  if (gid != 0) {
    int seen = 0;
    for (int i = 0; i < int(xqObjSize(array)); ++i) {
      SDF::Obj* e = xqArrayGet(array, i);
      if (IsDict(e) && Num(e, "GID", 0) == gid && ++seen == level) return e;
    }
  }
  return level <= int(xqObjSize(array)) && IsDict(xqArrayGet(array, level - 1)) ? xqArrayGet(array, level - 1) : nullptr;
}

void PutNumbers(SDF::Obj* d, const char* key, const std::vector<double>& values) {
  SDF::Obj* a = xqDictPutArray(d, key);
  for (double v : values) xqArrayAppendNumber(a, v);
}

// A NumberOffset may be a single number or an array, and both come back as a list. Array entries
// that are no finite numbers are left out, so later ones move up.
std::vector<double> Numbers(SDF::Obj* d, const char* key) {
  std::vector<double> out;
  SDF::Obj* v = IsDict(d) ? xqDictFind(d, key) : nullptr;
  if (v && xqObjIsKind(v, 5)) out.push_back(xqObjGetDouble(v));
  if (v && xqObjIsKind(v, 7)) {
    for (int i = 0; i < int(xqObjSize(v)) && i < kXQMaxListValues; ++i) {
      SDF::Obj* e = xqArrayGet(v, i);
      if (e && xqObjIsKind(e, 5) && std::isfinite(xqObjGetDouble(e))) out.push_back(xqObjGetDouble(e));
    }
  }
  return out;
}

// 0 stands for no galley. The look-up by level then counts all the entries of the array.
int GidOf(XQTextLine* line) {
  XQGalley* g = line ? xqTLGalleyOfLine(line) : nullptr;
  return g ? g->id : 0;
}

XQDoc* DocOf(XQTextLine* line) { return line && line->page ? xqPageGetDoc(line->page) : nullptr; }

// Paragraph first lines of the chain from the line's paragraph on.
template <typename Fn>
void ForEachPara(XQTextLine* from, Fn fn) {
  // Stops when fn returns false.
  int walked = 0;
  for (XQTextLine* l = from ? xqTLParaFirstLine(from) : nullptr; l && walked < kMaxLines; ++walked) {
    // The last line is looked up before fn runs and its next link read after, so fn may edit the
    // paragraph as long as that line itself stays.
    XQTextLine* last = xqTLParaLastLine(l);
    if (!fn(l)) return;
    l = last ? last->next : nullptr;
  }
}

}  // namespace

// A null style takes the paragraph out of its list. The result is 3 where there is no paragraph
// dictionary to write to, else 0.
int xqStyleSetListStyle(SDF::Obj* paraDict, SDF::Obj* style) {
  if (!IsDict(paraDict)) return 3;
  if (!style) {
    if (xqDictFind(paraDict, "ListStyle")) xqDictRemove(paraDict, "ListStyle");
    return 0;
  }
  xqDictPut(paraDict, "ListStyle", style);
  // List paragraphs are set from the left, as their labels and tab stops are measured from there.
  // Right-aligned and centred ones are changed, and leaving the list does not bring the old
  // alignment back.
  const int align = xqAlignAttributeCode(NameOf(paraDict, "TextAlign").c_str());
  if (align == 'R' || align == 'C') {
    xqDictPutName(paraDict, "TextAlign", xqAlignAttributeName('L'));
  }
  return 0;
}

// Gives the style of a 1-based level and makes the missing ones on the way, one per round, until
// the look-up succeeds. Asking for level 3 where one entry exists adds two.
SDF::Obj* xqTLListGetLevelStyle(XQDoc* doc, const char* listType, int level, int gid) {
  if (!doc || !listType || level < 1 || level > kMaxLevels) return nullptr;
  const std::string type = listType;
  SDF::Obj* array = Array(doc, type);
  if (!array) return nullptr;
  // At most 100 entries can be missing, so the rounds allow for that many additions and one more
  // look-up that finds the last of them.
  for (int guard = 0; guard <= kMaxLevels; ++guard) {
    if (SDF::Obj* found = Entry(array, level, gid)) return found;
    SDF::Obj* style = NewStyle(doc);
    if (!style) return nullptr;
    SDF::Obj* last = xqObjSize(array) > 0 ? xqArrayGet(array, int(xqObjSize(array)) - 1) : nullptr;
    std::u16string copied_template;
    if (IsDict(last)) {
      // A deeper level begins as a copy of the last entry, so font, colour and size carry over.
      // The type, id, indents and label are then written over the copied ones.
      xqDictCopyAll(Direct(style), Direct(last));
      xqDictPutName(style, "Type", type.c_str());
      xqDictPutNumber(style, "ID", NextListId(doc));
      if (ListTypeOf(last) == type) {
        // TextIndent is negative for a hanging label, so taking it away moves the new level to the
        // right. From StartIndent 18 and TextIndent -18 the next level starts at 36, and its tab
        // positions move by the same 18.
        const double step = Num(last, "TextIndent", 0);
        xqDictPutNumber(style, "StartIndent", Num(last, "StartIndent", 0) - step);
        xqDictPutNumber(style, "TabPos", Num(last, "TabPos", 0) - step);
        if (Num(last, "RTabPos", 0) != 0) xqDictPutNumber(style, "RTabPos", Num(last, "RTabPos", 0) - step);
      } else {
        yzvTrace(__FILE__, __LINE__, __func__, "Making new /%s list based on existing /%s list", type.c_str(),
                 ListTypeOf(last).c_str());
        xqDictPutName(style, "ListType", type.c_str());
      }
      copied_template = TextOf(last, "NumberFormat");
    } else {
      NameStyle(doc, style, type);
      xqDictPutName(style, "ListType", type.c_str());
      // The defaults hang the label by the whole indent, so the first line starts at the frame's
      // left edge and the body at 18 or 36. A numbered style also gets a right tab at 18, where
      // its numbers end.
      const double indent = type == "UL" ? 18 : 36;
      if (type == "UL") {
        xqDictPutNumber(style, "FontSizeRatio", 1.0);
      } else {
        xqDictPutNumber(style, "NumberOffset", 1);
        xqDictPutNumber(style, "RTabPos", 18);
      }
      xqDictPutNumber(style, "StartIndent", indent);
      xqDictPutNumber(style, "TextIndent", -indent);
      xqDictPutNumber(style, "TabPos", indent);
    }
    if (type == "UL") {
      xqDictPutNumber(style, "Char", xqTLListDefaultBullet(level - 1));
      // Raw holds the code of the character a bullet was read from. Copied from another level it
      // would no longer belong to the new Char.
      if (xqDictFind(style, "Raw")) xqDictRemove(style, "Raw");
    } else {
      std::vector<double> offsets = Numbers(style, "NumberOffset");
      // With fewer than two offsets the style counts one level and takes the default template.
      // Otherwise a level is added at the end: "9.9." with offsets 1 and 3 becomes "9.9.9." with
      // 1, 3 and 1.
      if (offsets.size() < 2) {
        xqDictPutText(style, "NumberFormat", UString(xqTLListDefaultTemplate(level - 1)));
      } else {
        xqDictPutText(style, "NumberFormat", UString(copied_template + u"9."));
        // At the largest number of values no offset is added, although the template still gets its
        // further "9.".
        if (offsets.size() < size_t(kXQMaxListValues)) offsets.push_back(1);
        PutNumbers(style, "NumberOffset", offsets);
      }
      xqDictPutNumber(style, "TextRise", 0);
    }
    if (xqDictFind(style, "AP")) xqDictRemove(style, "AP");
    xqArrayPush(array, style);
  }
  return nullptr;
}

// Gives the 1-based place of the style in its type's array, which stands for its depth. With a
// line, entries of other galleys are not counted. No style counts as level 1; a style of type None
// or one not in the array gives 0.
int xqTLListLevelOf(XQDoc* doc, SDF::Obj* style, XQTextLine* line) {
  if (!doc) return 0;
  if (!style) return 1;
  SDF::Obj* array = Array(doc, ListTypeOf(style));
  if (!array) return 0;
  const int gid = line ? GidOf(line) : 0;
  int level = 0;
  for (int i = 0; i < int(xqObjSize(array)); ++i) {
    SDF::Obj* e = xqArrayGet(array, i);
    if (!IsDict(e) || (line && Num(e, "GID", 0) != gid)) continue;
    ++level;
    if (e == style) return level;
  }
  return 0;
}

// On entry count is the room in values, on return the number written. The values are filled in
// even when the style has no NumberFormat and the result is null. The caller frees the template.
ichar* xqTLListGetNumbering(SDF::Obj* style, int32_t* values, int* count) {
  if (values && count) {
    std::vector<double> offsets = Numbers(style, "NumberOffset");
    // A style without offsets counts from 1.
    if (offsets.empty()) offsets.push_back(1);
    const int n = std::min(int(offsets.size()), *count);
    for (int i = 0; i < n; ++i) values[i] = int32_t(offsets[size_t(i)]);
    *count = n;
  }
  if (!Has(style, "NumberFormat")) return nullptr;
  return Copy(TextOf(style, "NumberFormat"));
}

ichar* xqTLListParseLabel(XQTextLine* line, int32_t* values, int* count) {
  if (count && !line) *count = 0;
  ichar* text = line ? xqTLGetStr(line) : nullptr;
  if (!text) return nullptr;
  // The general label test comes first: the parser by itself would take any word of letters that
  // ends with a full stop.
  ichar* result = yzvIsListLabel(text) ? xqTLListParseLabelText(text, values, count) : nullptr;
  if (!result && count) *count = 0;
  std::free(text);
  return result;
}

// Gives null while bullets are off, so the type then reads "None" and callers take the line for
// plain text.
SDF::Obj* xqTLListStyleOf(XQTextLine* line) {
  return On() && line ? xqStyleGetListStyle(xqTLParaDict(line)) : nullptr;
}

const char* xqTLListTypeOf(XQTextLine* line) {
  SDF::Obj* style = xqTLListStyleOf(line);
  const std::string t = style ? ListTypeOf(style) : std::string();
  // The answer is one of three constant strings, so it stays valid after the style changes and
  // needs no freeing. Unknown types read as "None".
  return t == "UL" ? "UL" : t == "OL" ? "OL" : "None";
}

// Counts within the style's own type and galley, from 1; 0 means no list. In an array with GIDs 4,
// 5, 4 the third style has ordinal 2, while its place in the whole array is 3.
int xqTLListItemOrdinal(XQTextLine* line) {
  SDF::Obj* style = xqTLListStyleOf(line);
  const std::string type = style ? ListTypeOf(style) : std::string("None");
  if (type == "None") return 0;
  SDF::Obj* array = Array(DocOf(line), type);
  if (!array) return 0;
  const double gid = Num(style, "GID", 0);
  int n = 0;
  for (int i = 0; i < int(xqObjSize(array)); ++i) {
    SDF::Obj* e = xqArrayGet(array, i);
    if (!IsDict(e) || ListTypeOf(e) != type || Num(e, "GID", 0) != gid) continue;
    ++n;
    if (e == style) return n;
  }
  return 0;
}

XQTextLine* xqTLListNextListPara(XQTextLine* line) {
  if (!On() || !line) return nullptr;
  XQTextLine* last = xqTLParaLastLine(line);
  XQTextLine* found = nullptr;
  // The search starts behind the line's own paragraph, so an item does not find itself.
  ForEachPara(last ? last->next : nullptr, [&](XQTextLine* p) {
    if (xqTLListStyleOf(p)) found = p;
    return found == nullptr;
  });
  return found;
}

// Gathers an item's numbers from the innermost level outwards and returns them outermost first.
// The third item, with template "9.9.", below the second outer item gives 2 and 3. The counts have
// to be assigned before: an item without ItemCount ends the gathering.
int xqTLListItemValues(XQTextLine* line, int32_t* values) {
  if (!On() || !line || !values) return 0;
  int32_t collected[kXQMaxListValues];
  int n = 0;
  XQTextLine* p = xqTLParaFirstLine(line);
  int walked = 0;
  while (p && n < kXQMaxListValues && walked < kMaxLines) {
    SDF::Obj* para = xqTLParaDict(p);
    SDF::Obj* style = xqStyleGetListStyle(para);
    if (!style || !Has(para, "ItemCount")) break;
    std::vector<double> offsets = Numbers(style, "NumberOffset");
    // ItemCount starts at 0 and the style's last offset is the number its first item shows: count
    // 2 with offset 1 is item 3.
    collected[n++] = int32_t(Num(para, "ItemCount", 0) + (offsets.empty() ? 1 : offsets.back()));
    const std::u16string t = TextOf(style, "NumberFormat");
    const int levels = xqTLListCountLevels(t.c_str());
    if (levels < 2) break;
    // Back to the enclosing item: passing items of the same depth.
    XQTextLine* found = nullptr;
    // Walks back over items of equal depth to the nearest one with exactly one level less. A plain
    // paragraph, a bullet without a template or any other depth ends the search, and the number
    // then has no outer part.
    for (XQTextLine* q = p->prev ? xqTLParaFirstLine(p->prev) : nullptr; q && walked < kMaxLines;
         q = q->prev ? xqTLParaFirstLine(q->prev) : nullptr, ++walked) {
      SDF::Obj* s = xqStyleGetListStyle(xqTLParaDict(q));
      const std::u16string qt = TextOf(s, "NumberFormat");
      if (!s || qt.empty()) break;
      const int ql = xqTLListCountLevels(qt.c_str());
      if (ql == levels) continue;
      if (ql == levels - 1) found = q;
      break;
    }
    p = found;
  }
  // The values were collected from the inside out, so they are turned round to fit the order of
  // the template.
  for (int i = 0; i < n; ++i) values[i] = collected[n - 1 - i];
  return n;
}

namespace {

// A key missing from both agrees; one present on a single side does not, whatever its value. The
// difference has to be less than the tolerance.
bool NumbersAgree(SDF::Obj* a, SDF::Obj* b, const char* key, double tolerance) {
  const bool ha = Has(a, key), hb = Has(b, key);
  if (ha != hb) return false;
  return !ha || std::fabs(Num(a, key, 0) - Num(b, key, 0)) < tolerance;
}

bool ValuesEqual(SDF::Obj* a, SDF::Obj* b, const char* key) {
  SDF::Obj* va = IsDict(a) ? xqDictFind(a, key) : nullptr;
  SDF::Obj* vb = IsDict(b) ? xqDictFind(b, key) : nullptr;
  if (!va || !vb) return !va && !vb;
  // Comparing the direct objects makes two references to different objects with equal contents
  // count as equal.
  return xqObjDeepEqual(Direct(va), Direct(vb));
}

}  // namespace

// Tells whether a style just read from a line is one the document has. It may write to the
// existing style, so it is more than a test; those changes come last, when every other property
// has already matched.
bool xqTLListStylesMatch(SDF::Obj* existing, SDF::Obj* created) {
  if (!IsDict(existing) || !IsDict(created)) return false;
  for (const char* key : {"GID", "FontName", "Col"}) {
    if (!ValuesEqual(existing, created, key)) return false;
  }
  // Sizes and positions measured from a page vary a little from item to item, so each property has
  // a tolerance of its own. Fonts, colours and label contents have to be equal.
  if (!NumbersAgree(existing, created, "FontSizeRatio", 0.25) || !NumbersAgree(existing, created, "TabAbs", 1.5) ||
      !NumbersAgree(existing, created, "FSze", 0.1) || !NumbersAgree(existing, created, "TextRise", 0.05)) {
    return false;
  }
  for (const char* key : {"Char", "Raw", "NumberFormat"}) {
    if (!ValuesEqual(existing, created, key)) return false;
  }
  if (!NumbersAgree(existing, created, "StartIndent", 1.0)) return false;
  const bool right = NumbersAgree(existing, created, "RTabPos", 1.5);
  const bool label = NumbersAgree(existing, created, "TextIndent", 1.5);
  if (right && label) return true;
  // Bulleted labels have to agree at both ends. Numbers vary in width, so for them agreement at
  // one end is enough.
  if (NameOf(created, "ListType") != "OL") return false;
  // Labels that begin together but end apart, as "9." above "10." do, are set from the left. The
  // right tab the first item suggested is taken out of the shared style.
  if (label) {
    yzvTrace(__FILE__, __LINE__, __func__, "Revising list to be left-justified\n");
    if (xqDictFind(existing, "RTabPos")) xqDictRemove(existing, "RTabPos");
    return true;
  }
  // Labels that end together but begin apart are set to the right. The first line then begins at
  // the frame's left edge, and the right tab places the number.
  if (right) {
    yzvTrace(__FILE__, __LINE__, __func__, "Revising list to be right-justified\n");
    xqDictPutNumber(existing, "TextIndent", -Num(existing, "StartIndent", 0));
    return true;
  }
  return false;
}

// The first match in array order wins, and the comparison may have revised it. The style itself is
// passed over, so an entry of the array can be checked against the others.
SDF::Obj* xqTLListFindMatch(XQDoc* doc, const char* listType, SDF::Obj* style) {
  SDF::Obj* array = doc && listType ? Array(doc, listType) : nullptr;
  if (!array) return nullptr;
  for (int i = 0; i < int(xqObjSize(array)); ++i) {
    SDF::Obj* e = xqArrayGet(array, i);
    if (e != style && xqTLListStylesMatch(e, style)) return e;
  }
  return nullptr;
}

namespace {

// Two dictionaries of the same keys with equal values.
bool SameEntries(SDF::Obj* a, SDF::Obj* b) {
  SDF::Obj* da = Direct(a);
  SDF::Obj* db = Direct(b);
  // With equal sizes, finding each key of the first with an equal value in the second is enough;
  // the second can have no key left over.
  if (!IsDict(da) || !IsDict(db) || xqObjSize(da) != xqObjSize(db)) return false;
  for (const auto& entry : xqDictEntries(da)) {
    const std::string& key = entry.first;
    if (!ValuesEqual(da, db, key.c_str())) return false;
  }
  return true;
}

}  // namespace

// Compares neighbours alone, and over all their keys, ID and Name among them. Equal styles with
// another between them both stay.
int xqTLListDropDuplicates(XQDoc* doc, const char* listType) {
  SDF::Obj* array = doc && listType ? Array(doc, listType) : nullptr;
  if (!array) return 0;
  int dropped = 0;
  // Going from the end, a removal shifts only entries already looked at.
  for (int i = int(xqObjSize(array)) - 1; i > 0; --i) {
    SDF::Obj* a = xqArrayGet(array, i);
    SDF::Obj* b = xqArrayGet(array, i - 1);
    if (SameEntries(a, b)) {
      xqArrayRemoveAt(array, i);
      ++dropped;
    }
  }
  return dropped;
}

// Writes a style's indents and tab stops into a paragraph. The old stops go first, or those of an
// earlier style would stand among the new ones.
int xqTLListApplyIndents(XQTextLine* line, SDF::Obj* style, SDF::Obj* paraDict) {
  if (!On() || !IsDict(style) || !IsDict(paraDict)) return 0;
  xqTLTabRemoveAll(paraDict);
  xqDictPutNumber(paraDict, "StartIndent", Num(style, "StartIndent", 0));
  xqDictPutNumber(paraDict, "TextIndent", std::round(Num(style, "TextIndent", 0) * 1000) / 1000);
  // A style that is in neither array still gives its indents, but no tab stops.
  if (xqTLListLevelOf(DocOf(line), style, nullptr) <= 0) return 0;
  const double tab_pos = Num(style, "TabPos", 0);
  // The stop where the body begins falls back to the start indent when the style has no TabPos.
  // Each stop carries its style, which is how a stop moved later finds the style to update.
  SDF::Obj* tab = xqTLTabEnsureNamed(paraDict, 'L', float(tab_pos != 0 ? tab_pos : Num(style, "StartIndent", 0)), "TabPos");
  if (tab) xqDictPut(tab, "ListStyle", style);
  if (ListTypeOf(style) == "OL" && Num(style, "RTabPos", 0) != 0) {
    SDF::Obj* right = xqTLTabEnsureNamed(paraDict, 'R', float(Num(style, "RTabPos", 0)), "RTabPos");
    if (right) xqDictPut(right, "ListStyle", style);
  }
  return 0;
}

// The opposite of applying indents: what was set on one paragraph becomes its style's, and so
// holds for the other items of that style.
int xqTLListTakeIndents(XQTextLine* line) {
  SDF::Obj* style = xqTLListStyleOf(line);
  SDF::Obj* para = xqTLParaDict(line);
  if (!style || !para) return 0;
  xqDictPutNumber(style, "TextIndent", Num(para, "TextIndent", 0));
  xqDictPutNumber(style, "StartIndent", Num(para, "StartIndent", 0));
  if (Has(style, "TabPos")) xqDictPutNumber(style, "TabPos", Num(para, "StartIndent", 0));
  XQGalley* g = xqTLGalleyOfLine(line);
  int walked = 0;
  // Other items of the galley may share the style, so all of the galley's lines are marked as
  // changed. Without a galley only the given line is.
  for (XQTextLine* l = g ? g->firstLine : line; l && walked < kMaxLines && (!g || l->galley == &g->group.header);
       l = l->next, ++walked) {
    l->changed = 1;
    if (!g) break;
  }
  return 0;
}

// Takes a moved right tab back into the style, through the link set when the indents were applied.
// Stops of other names are left alone.
void xqTLListSyncRTabPos(SDF::Obj* tab) {
  if (!IsDict(tab) || NameOf(tab, "Name") != "RTabPos") return;
  SDF::Obj* style = xqDictFind(tab, "ListStyle");
  if (IsDict(style)) xqDictPutNumber(style, "RTabPos", xqTLTabGetPos(tab));
}

// Numbers one list with the lists nested in it and returns the paragraph where a list outside it
// begins, or null at the end of the chain. For styles A, A, B, B, A with B deeper, the counts are
// 0, 1, 0, 1, 2. Paragraphs without a list style are passed over and do not end the list.
XQTextLine* xqTLListAssignItemCounts(int start, XQTextLine* line, SDF::Obj* style) {
  if (!On() || !line || !IsDict(style)) return nullptr;
  XQDoc* doc = DocOf(line);
  // A nested list is counted in a frame of its own; the frames are kept
  // here, not on the call stack, because a file decides how deep they go.
  struct Frame {
    SDF::Obj* style;
    int32_t count;
    int walked;
  };
  std::vector<Frame> frames{{style, int32_t(start), 0}};
  XQTextLine* p = xqTLParaFirstLine(line);
  while (p) {
    // The reference holds until the frames grow or shrink. Both cases go straight back to the top
    // of the loop, where it is taken anew.
    Frame& f = frames.back();
    if (f.walked++ >= kMaxLines) return nullptr;
    SDF::Obj* para = xqTLParaDict(p);
    SDF::Obj* other = xqStyleGetListStyle(para);
    XQTextLine* last = xqTLParaLastLine(p);
    if (other == f.style) {
      // A stored reset replaces the running count, and the items after it go on from there.
      f.count = int32_t(Num(para, "ListCountReset", f.count));
      xqDictPutNumber(para, "ItemCount", f.count);
      ++f.count;
    } else if (other) {
      // Styles with equal SE entries count as nested. Otherwise depth decides: by place in the
      // array for two of one type, by start indent for a bulleted and a numbered one, which stand
      // in different arrays.
      const bool same_se = Has(other, "SE") && ValuesEqual(other, f.style, "SE");
      const std::string ta = ListTypeOf(other), tb = ListTypeOf(f.style);
      const bool nested = same_se ||
                          (ta == tb && xqTLListLevelOf(doc, other, nullptr) > xqTLListLevelOf(doc, f.style, nullptr)) ||
                          (ta != tb && Num(other, "StartIndent", 0) > Num(f.style, "StartIndent", 0));
      if (!nested) {
        if (frames.size() == 1) return p;
        // The inner list ends here; the list around it looks at p again.
        frames.pop_back();
        continue;
      }
      // The paragraph is not passed yet: the next round meets it again with its own style on top,
      // counting from 0.
      frames.push_back({other, 0, 0});
      continue;
    }
    p = last ? last->next : nullptr;
  }
  return nullptr;
}

// Starts at the head of the chain whichever line is given, as a count depends on all the items
// before it. Each call numbers one list and hands back the paragraph where the next begins.
int xqTLListRenumber(XQTextLine* line) {
  if (!On() || !line) return 0;
  XQTextLine* p = xqTLFirstOfChain(line);
  int walked = 0;
  while (p && walked++ < kMaxLines) {
    SDF::Obj* style = xqStyleGetListStyle(xqTLParaDict(p));
    if (style) {
      p = xqTLListAssignItemCounts(0, p, style);
      continue;
    }
    XQTextLine* last = xqTLParaLastLine(p);
    p = last ? last->next : nullptr;
  }
  return 0;
}

// Finds where the labels read from a file jump, so that later renumbering shows the same numbers.
// It needs the label text still in the lines.
int xqTLListDetectCountResets(XQTextLine* line) {
  if (!On() || !line) return 0;
  std::vector<XQTextLine*> paras;
  ForEachPara(xqTLFirstOfChain(line), [&](XQTextLine* p) {
    paras.push_back(p);
    return true;
  });
  // One list per style, its paragraphs in order; the lists in the order
  // they start.
  std::vector<std::pair<SDF::Obj*, std::vector<XQTextLine*>>> lists;
  std::unordered_map<SDF::Obj*, size_t> list_of;
  for (XQTextLine* p : paras) {
    SDF::Obj* style = xqStyleGetListStyle(xqTLParaDict(p));
    if (!style) continue;
    // A style met before keeps its first index, so its paragraphs gather in one list even when
    // other lists stand between them.
    auto [it, added] = list_of.emplace(style, lists.size());
    if (added) lists.push_back({style, {}});
    lists[it->second].second.push_back(p);
  }
  for (auto& [style, members] : lists) {
    // Bullets have no numbers to compare, and a style carrying AuthorNumbering is passed over as
    // well.
    if (ListTypeOf(style) != "OL" || Has(style, "AuthorNumbering")) continue;
    std::vector<SDF::Obj*> dicts;
    std::vector<ichar*> labels;
    for (XQTextLine* p : members) {
      // The whole line is handed over as the label; the parser reads no further than its first
      // word. The strings belong to this method and are freed after the call.
      dicts.push_back(xqTLParaDict(p));
      labels.push_back(xqTLGetStr(p));
    }
    std::vector<double> offsets = Numbers(style, "NumberOffset");
    xqTLListDetectCountResetsIn(dicts.data(), labels.data(), int(dicts.size()),
                                int32_t(offsets.empty() ? 1 : offsets.back()));
    for (ichar* t : labels) std::free(t);
  }
  // The mark is taken off in a pass of its own, after all the lists were looked at, so it holds
  // for one run of this detection.
  for (XQTextLine* p : paras) {
    SDF::Obj* style = xqStyleGetListStyle(xqTLParaDict(p));
    if (style && xqDictFind(style, "AuthorNumbering")) xqDictRemove(style, "AuthorNumbering");
  }
  return 0;
}

int xqTLListRelinkStyles(XQTextLine* line) {
  if (!On() || !line) return 0;
  // Setting the style a paragraph already has looks idle, but it also turns an alignment changed
  // since to right or centre back to left.
  ForEachPara(xqTLFirstOfChain(line), [&](XQTextLine* p) {
    SDF::Obj* para = xqTLParaDict(p);
    if (SDF::Obj* style = xqStyleGetListStyle(para)) xqStyleSetListStyle(para, style);
    return true;
  });
  return 0;
}

}  // namespace kyv::Qestra

// ---- List items found in text read from a file ----

namespace kyv::Qestra {
namespace {

// A character counts as inked when it is no control character, blank or tab and has a code. Null
// does not ink.
bool Inks(const XQTextVisual* c) {
  if (!c || xqTLIsControlChar(c)) return false;
  const uint32_t u = xqTLCharCode(c);
  return u != 0 && u != ' ' && u != 0xA0 && u != kXQCharSyntheticSpace && u != '\t';
}

// Control characters count as blank here, a paragraph's end included. Code that deletes blanks has
// to test for them separately.
bool IsBlank(const XQTextVisual* c) { return c && !Inks(c); }

// Besides a real tab, a character with a leader in its properties counts, and so does one flagged
// as a tab that has a width.
bool IsTabChar(const XQTextVisual* c) {
  return c && (xqTextIsTab(c) || (IsDict(c->props) && xqDictFind(c->props, "TabLeader")) ||
               ((c->flags & kXQTextTab) && c->tabWidth > 0));
}

bool IsSymbolFont(PDF::YzvFont* font) {
  if (!font) return false;
  char name[256] = {};
  xqFontGetName(font, name, sizeof(name));
  std::string n = name;
  for (char& ch : n) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  // Looks for the family anywhere in the lower-cased name, so a subset prefix or a style suffix
  // does not hide it.
  for (const char* k : {"wingdings", "webdings", "symbol", "dingbats"}) {
    if (n.find(k) != std::string::npos) return true;
  }
  return false;
}

float X(XQTextLine* l, const XQTextVisual* c) { return xqPageToDisplay(l->page, xqTLCharStart(c)).x; }
float EndXOf(XQTextLine* l, const XQTextVisual* c) { return xqPageToDisplay(l->page, xqTLCharEnd(c)).x; }

float GalleyLeftOf(XQTextLine* l) {
  XQGalley* g = xqTLGalleyOfLine(l);
  return g ? xqPageRectToDisplay(l->page, g->group.header.bbox).left : 0;
}

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, so indents to the left
// and right round alike.
double RoundAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

const XQColour* FillOf(const XQTextVisual* c) { return c->fill.own ? c->fill.own : c->fill.shared; }

// Gives the index of the first inked character. A character already marked as label at or before
// it gives -1, as does a line without ink, so a label is not detected twice.
int LabelCandidate(XQTextLine* l) {
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (c->flags & kXQTextListLabel) return -1;
    if (Inks(c)) return i;
  }
  return -1;
}

// The place in the array stands for a style's depth, so a style added at the end has to move
// before deeper ones. The sort is stable: styles with equal indents keep their order.
void SortByStartIndent(SDF::Obj* array) {
  if (!array) return;
  std::vector<SDF::Obj*> entries;
  for (int i = 0; i < int(xqObjSize(array)); ++i) entries.push_back(xqArrayGet(array, i));
  std::vector<SDF::Obj*> sorted = entries;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](SDF::Obj* a, SDF::Obj* b) { return Num(a, "StartIndent", 0) < Num(b, "StartIndent", 0); });
  if (sorted == entries) return;
  // Erasing releases direct entries, so what goes back is a copy of each
  // (an indirect one copies as itself), taken before anything is erased.
  std::vector<SDF::Obj*> kept;
  kept.reserve(sorted.size());
  for (SDF::Obj* e : sorted) kept.push_back(e ? xqObjClone(e) : nullptr);
  // A copy that failed leaves the array as it was, since nothing has been erased yet.
  for (SDF::Obj* e : kept) if (!e) return;
  while (xqObjSize(array) > 0) xqArrayRemoveAt(array, int(xqObjSize(array)) - 1);
  for (SDF::Obj* e : kept) xqArrayPush(array, e);
}

}  // namespace

bool xqTLCharIsListLabel(const XQTextVisual* c) { return c && (c->flags & kXQTextListLabel); }

bool xqTLListLineHasLabel(XQTextLine* line) {
  ichar* text = line ? xqTLGetStr(line) : nullptr;
  const bool label = text && yzvIsListLabel(text);
  std::free(text);
  return label;
}

XQTextLine* xqTLListParaStart(XQTextLine* line) {
  if (!line) return nullptr;
  int walked = 0;
  XQTextLine* l = line;
  while (l->prev && !xqTLEndsPara(l->prev) && walked++ < kMaxLines) l = l->prev;
  return l;
}

bool xqTLListIsNumberedStart(XQTextLine* line) {
  if (!line || xqTLListParaStart(line) != line) return false;
  SDF::Obj* force = IsDict(xqTLParaDict(line)) ? xqDictFind(xqTLParaDict(line), "ForceBullet") : nullptr;
  // ForceBullet is set while an item is read anew as a bullet. It keeps the same label from being
  // taken for a number again.
  if (force && xqObjIsKind(force, 4) && xqObjGetBool(force)) return false;
  return xqTLListLineHasLabel(line);
}

// A stop for which xqTLTabInheritsFID gives 0 counts as the paragraph's own. Changing the list
// type and rebuilding labels both leave such a paragraph alone.
bool xqTLListHasOwnTabs(XQTextLine* line) {
  SDF::Obj* tabs = line ? xqTLTabGetStops(xqTLParaDict(line)) : nullptr;
  for (int i = 0; tabs && i < int(xqObjSize(tabs)); ++i) {
    if (IsDict(xqArrayGet(tabs, i)) && xqTLTabInheritsFID(xqArrayGet(tabs, i)) == 0) return true;
  }
  return false;
}

// Decides whether a line opens a list item and gives the style for it, but does not attach it to
// the paragraph; the caller does that.
SDF::Obj* xqTLListDetectLine(XQTextLine* line) {
  if (!On() || !line) return nullptr;
  const int at = LabelCandidate(line);
  if (at < 0) return nullptr;
  const XQTextVisual* c = line->chars[at];
  // Three signs are enough by themselves: a bullet character, a tab as the second character with
  // something behind it, or a number label on a paragraph's first line.
  bool item = xqTLCharCode(c) == 0x2022 || (line->count > 2 && IsTabChar(line->chars[1])) ||
              xqTLListIsNumberedStart(line);
  if (!item) {
    // The text after the label: its next inked character (blanks between
    // are in the engine's own font).
    int next = at + 1;
    while (next < line->count && !Inks(line->chars[next])) ++next;
    // A character of a symbol font counts as a bullet when the next inked one is in another font.
    // A whole line in the symbol font is no item.
    item = IsSymbolFont(c->font) && next < line->count && line->chars[next]->font != c->font;
  }
  return item ? xqTLListCreateFromLine(at, line) : nullptr;
}

// Measures the label and the body of a line and gives a matching style of the document, or adds a
// new one. It may also end the paragraph before the line, so callers read the paragraph's
// dictionary again afterwards.
SDF::Obj* xqTLListCreateFromLine(int labelIndex, XQTextLine* line) {
  if (!On() || !line || labelIndex < 0 || labelIndex >= line->count) return nullptr;
  XQDoc* doc = DocOf(line);
  SDF::Obj* para = xqTLParaDict(line);
  SDF::Obj* force = IsDict(para) ? xqDictFind(para, "ForceBullet") : nullptr;
  const bool forced = force && xqObjIsKind(force, 4) && xqObjGetBool(force);
  const bool first_line = xqTLListParaStart(line) == line;
  // A number is accepted on the first line of a paragraph alone. Further down, or when forced, the
  // label is read as a bullet.
  const std::string type = !first_line || forced || !xqTLListLineHasLabel(line) ? "UL" : "OL";
  if (type == "UL") {
    int tabs = 0;
    for (int i = 0; i < line->count; ++i) tabs += IsTabChar(line->chars[i]) ? 1 : 0;
    // More than one tab in a line without a number label means it is not taken as an item.
    if (tabs > 1) return nullptr;
  }
  // The label, then the body after the blanks behind it.
  int end = labelIndex;
  while (end + 1 < line->count && Inks(line->chars[end + 1])) ++end;
  int body = end + 1;
  while (body < line->count && IsBlank(line->chars[body])) ++body;
  // A label with nothing behind it gives no position for a body, so no style is made from it.
  if (body >= line->count) return nullptr;
  if (line->prev && !xqTLEndsPara(line->prev)) {
    // An item has to begin a paragraph. The line before gets a paragraph end and its settings
    // worked out anew, and the dictionary of this line is read again because the split may have
    // changed it.
    if (xqTLAppendControl(line->prev, kXQCharParaEnd) != 0) return nullptr;
    xqTLSetParaDict(line->prev, nullptr);
    xqTLComputeTextAlign(line->prev);
    xqTLComputeIndents(line->prev);
    para = xqTLParaDict(line);
  }
  // Made aside: only a style that matches no existing one joins the
  // document.
  XQFreeDict made_aside = xqDictCreateFree();
  SDF::Obj* made = made_aside.get();
  xqDictPutName(made, "ListType", type.c_str());
  xqDictPutName(made, "Type", type.c_str());
  const XQTextVisual* label = line->chars[labelIndex];
  const XQTextVisual* b = line->chars[body];
  uint32_t rgb = 0;
  if (const XQColour* fill = FillOf(label); fill && xqColourToRGB24(line->page, &rgb, fill) == 0) {
    xqDictPutNumber(made, "Col", rgb);
  }
  // The display positions of the label, the line's first character, the frame's left edge and the
  // body, from which all the indents below are worked out.
  const double l = X(line, label), f = X(line, line->chars[0]), g = GalleyLeftOf(line), bx = X(line, b);
  const double t = Num(para, "TextIndent", 0), s = Num(para, "StartIndent", 0);
  // A paragraph that has a first-line indent keeps it, moved by the blanks before the label.
  // Otherwise the positions decide: a frame at 54, a label at 72 and a body at 90 give StartIndent
  // 36 and TextIndent -18.
  if (RoundAway(t) != 0) {
    xqDictPutNumber(made, "StartIndent", s);
    xqDictPutNumber(made, "TextIndent", l - f + t);
  } else {
    xqDictPutNumber(made, "StartIndent", RoundAway(bx) - g);
    xqDictPutNumber(made, "TextIndent", RoundAway(l) - RoundAway(bx));
  }
  // TabPos is measured from the frame, TabAbs from the page. Comparing the latter keeps lists
  // apart that stand at different places on the page.
  xqDictPutNumber(made, "TabPos", std::trunc(bx - g + 0.5));
  xqDictPutNumber(made, "TabAbs", std::trunc(bx + 0.5));
  char font_name[256] = {};
  if (label->font && xqFontGetName(label->font, font_name, sizeof(font_name)) > 0) xqDictPutName(made, "FontName", font_name);
  const float label_size = xqTextSize(label), body_size = xqTextSize(b);
  // A rebuilt bullet gets the text's size times this ratio. Without a body size the entry is left
  // out, and 1 is used then.
  if (body_size > 0) xqDictPutNumber(made, "FontSizeRatio", label_size / body_size);
  xqDictPutNumber(made, "FSze", body_size);
  xqDictPutNumber(made, "TextRise", label->rise);
  if (type == "OL") {
    int32_t values[kXQMaxListValues] = {};
    int count = kXQMaxListValues;
    ichar* tmpl = xqTLListParseLabel(line, values, &count);
    if (tmpl) {
      xqDictPutText(made, "NumberFormat", UString(tmpl));
      // The values of this label become the offsets. The first item counts as 0, so a list whose
      // first label is "3." shows 0 + 3 again.
      std::vector<double> offsets(values, values + count);
      PutNumbers(made, "NumberOffset", offsets);
      std::free(tmpl);
    }
    // The right edge of the label, from the frame. Numbers of different widths that share it are
    // later recognised as set to the right.
    xqDictPutNumber(made, "RTabPos", RoundAway(EndXOf(line, line->chars[end]) - g));
  } else {
    xqDictPutNumber(made, "Char", xqTLCharCode(label));
    xqDictPutNumber(made, "Raw", label->string && label->string->length ? label->string->chars[0].code : 0);
  }
  xqDictPutNumber(made, "GID", GidOf(line));
  xqDictPutNumber(made, "ID", NextListId(doc));
  // The dictionary made aside is dropped here and the document's own style returned. The
  // comparison looks at neither ID nor Name, which differ between equal styles.
  if (SDF::Obj* existing = xqTLListFindMatch(doc, type.c_str(), made)) return existing;
  SDF::Obj* style = NewStyle(doc);
  SDF::Obj* array = Array(doc, type);
  if (!style || !array) return nullptr;
  // The name is given first and stays, because the copied dictionary has no Name of its own.
  NameStyle(doc, style, type);
  xqDictCopyAll(Direct(style), made);
  xqArrayPush(array, style);
  // Depth is read from the order of the arrays, so they are put in order again after each new
  // style.
  SortByStartIndent(Array(doc, "UL"));
  SortByStartIndent(Array(doc, "OL"));
  return style;
}

// Flags the characters at the start of a line that make up its label and clears decoration and
// saved spacing from them. With a model, they take its properties too.
void xqTLListMarkLabel(XQTextLine* line, const XQTextVisual* model) {
  if (!line || line->count == 0) return;
  // A label behind a leading tab has two runs of blanks, that tab and the one after the number;
  // otherwise the first run of blanks ends it.
  const int runs = IsTabChar(line->chars[0]) ? 2 : 1;
  int ended = 0;
  int i = 0;
  for (; i < line->count && ended < runs; ++i) {
    XQTextVisual* c = line->chars[i];
    if (xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharParaEnd) break;
    c->flags = (c->flags | kXQTextListLabel) & ~kXQTextLabelEnd;
    c->decoration = nullptr;
    c->savedCharSpacing = 0;
    if (model) c->props = model->props;
    if (IsBlank(c)) {
      const bool last = i + 1 >= line->count;
      // A run of blanks ends where the next character has another code, so several equal blanks in
      // a row count once.
      if (last || xqTLCharCode(line->chars[i + 1]) != xqTLCharCode(c)) ++ended;
    }
  }
  // The first character of the body carries the end mark. If the label flags are lost, removal
  // finds the label again by it.
  if (i < line->count) line->chars[i]->flags |= kXQTextLabelEnd;
  for (int j = i + 1; j < line->count; ++j) line->chars[j]->flags &= ~kXQTextLabelEnd;
}

// Parts paragraphs in which a later line opens with a label. Gives the number of splits, or a
// failed status with its sign turned.
int xqTLListSplitAtLabels(XQGalley* galley) {
  if (!galley) return 0;
  int split = 0;
  int walked = 0;
  for (XQTextLine* l = galley->firstLine; l && l->galley == &galley->group.header && walked < kMaxLines;
       l = l->next, ++walked) {
    if (!l->prev || xqTLEndsPara(l->prev) || !xqTLListLineHasLabel(l)) continue;
    if (const int status = xqTLAppendControl(l->prev, kXQCharParaEnd)) return -status;
    xqTLSetParaDict(l->prev, nullptr);
    xqTLGalleyBumpChange(galley, 0);
    ++split;
  }
  if (split) xqTLComputeIndents(galley->firstLine);
  return split;
}

}  // namespace kyv::Qestra

// ---- List labels ----

namespace kyv::Qestra {
namespace {

bool EndsRun(const XQTextVisual* c) {
  const uint32_t code = xqTLCharCode(c);
  return xqTLIsControlChar(c) && (code == kXQCharParaEnd || code == kXQCharLineBreak);
}

}  // namespace

// Deletes flagged label characters from the paragraph. Mode 1 also takes its list style and tab
// stops, mode 2 spares the label at the front and removes flagged characters left further on, and
// other modes delete the characters alone.
int xqTLListRemoveLabel(XQTextLine* line, SDF::Obj* paraDict, int mode) {
  if (!line) return 0;
  XQTextLine* r = xqTLParaFirstLine(line);
  if (!r) return 0;
  int start = 0;
  if (mode == 2) {
    while (start < r->count && xqTLCharIsListLabel(r->chars[start])) ++start;
    // With nothing but label in the first line there is no body to look through, so mode 2 ends
    // here.
    if (start >= r->count) return 0;
  }
  // A label whose marks were lost: the characters before its end mark.
  if (xqStyleGetListStyle(paraDict) && r->count && !xqTLCharIsListLabel(r->chars[0])) {
    int end = -1;
    for (int i = 1; i < r->count && end < 0; ++i) {
      if (r->chars[i]->flags & kXQTextLabelEnd) end = i;
    }
    for (int i = 0; i < end; ++i) r->chars[i]->flags |= kXQTextListLabel;
  }
  // Lists are switched off while characters go. Errors are kept in status instead of returned from
  // the loops, so the former setting is put back on failure too.
  const uint8_t lists = xqEnableBullets(0);
  int status = 0;
  XQTextLine* last = xqTLParaLastLine(r);
  int walked = 0;
  for (XQTextLine* l = r; l && walked++ < kMaxLines && !status; l = l->next) {
    for (int i = l == r ? start : 0; i < l->count && !status;) {
      XQTextVisual* c = l->chars[i];
      // The paragraph's end stays even when it is flagged, since without it the paragraph would
      // run into the next.
      if (!xqTLCharIsListLabel(c) || (xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharParaEnd)) {
        ++i;
        continue;
      }
      const int before = l->count;
      status = xqTLDeleteChar(l, i);
      // Normally the next character has moved to this index. If the line did not get shorter, the
      // index moves on, or the loop would not end.
      if (l->count >= before) ++i;
    }
    if (l == last) break;
  }
  xqEnableBullets(lists);
  if (status) return status;
  if (mode == 1 && IsDict(paraDict)) {
    xqTLTabRemoveAll(paraDict);
    xqStyleSetListStyle(paraDict, nullptr);
  }
  return 0;
}

// Replaces whatever label the paragraph has by one made from its style. The item counts have to be
// up to date, as the number comes from them.
int xqTLListApplyLabel(XQTextLine* line, SDF::Obj* paraDict, const char* listType) {
  if (!line || line->count == 0 || !listType || !std::strcmp(listType, "None")) return 0;
  SDF::Obj* style = xqStyleGetListStyle(paraDict);
  if (!On() || !style) return yzvErrorGet();
  const double ratio = Num(style, "FontSizeRatio", 1);
  const int32_t bullet = int32_t(Num(style, "Char", 0x2022));
  XQTextLine* r = xqTLParaFirstLine(line);
  if (!r) return 0;
  if ((r->count && xqTLCharIsListLabel(r->chars[0])) || std::strcmp(xqTLListTypeOf(r), "None") != 0) {
    if (const int status = xqTLListRemoveLabel(r, paraDict, 3)) return status;
    if (const int status = xqTLListApplyIndents(r, style, paraDict)) return status;
  } else {
    // The label is still text: its blanks, then its characters up to the
    // first blank after them.
    while (r->count && !xqTLIsControlChar(r->chars[0]) && IsBlank(r->chars[0])) {
      if (const int status = xqTLDeleteChar(r, 0)) return status;
    }
    // Deletes the label's characters and the first blank behind them, then stops. A line break or
    // the paragraph's end stops it earlier.
    for (int guard = 0; r->count && !EndsRun(r->chars[0]) && guard < kMaxLines; ++guard) {
      const bool blank = IsBlank(r->chars[0]);
      const int before = r->count;
      if (const int status = xqTLDeleteChar(r, 0)) return status;
      if (blank || r->count >= before) break;
    }
  }
  // The first character of the body gives the label its size and properties. An empty item has
  // none, and the size stored in the style is used.
  XQTextVisual* m = r->count ? r->chars[0] : nullptr;
  float z = m ? xqTextSize(m) : 0;
  if (!m || xqTLIsControlChar(m)) {
    const float fsze = float(Num(style, "FSze", 0));
    if (fsze > 0) z = fsze;
  }
  // The parts go in at index 0 in reverse order: the tab before the body, then the number, then
  // the right tab. The line ends up as tab, "12.", tab, text.
  if (const int status = xqTLInsertChar(r, 0, kXQCharTab, nullptr, z, nullptr, nullptr)) return status;
  if (ListTypeOf(style) == "OL") {
    int32_t values[kXQMaxListValues] = {};
    const int n = xqTLListItemValues(r, values);
    const std::u16string tmpl = TextOf(style, "NumberFormat");
    ichar* text = tmpl.empty() ? nullptr : xqTLListFormatNumber(tmpl.c_str(), values, n);
    if (text && text[0]) {
      int inserted = 0;
      const int len = int(std::u16string(text).size());
      const int status = xqTLInsertString(r, 0, text, len, nullptr, z, nullptr, nullptr, &inserted);
      std::free(text);
      if (status) return status;
    } else {
      std::free(text);
    }
    // The leading tab is needed only where the style sets its numbers to the right.
    if (Num(style, "RTabPos", 0) != 0) {
      if (const int status = xqTLInsertChar(r, 0, kXQCharTab, nullptr, z, nullptr, nullptr)) return status;
    }
  } else if (const int status = xqTLInsertChar(r, 0, uint32_t(bullet), nullptr, float(z * ratio), nullptr, nullptr)) {
    return status;
  }
  // Marking follows the inserting, because it finds the label by the blanks now around it.
  xqTLListMarkLabel(r, m && !xqTLIsControlChar(m) ? m : nullptr);
  // The rise is given to the bullet alone; numbers stay on the baseline of their text.
  if (!std::strcmp(listType, "UL") && r->count && !xqTLIsControlChar(r->chars[0])) {
    r->chars[0]->rise = float(Num(style, "TextRise", 0));
  }
  // Flagged characters further on, from an earlier label the text has moved past, are cleared
  // last.
  return xqTLListRemoveLabel(r, paraDict, 2);
}

// A paragraph that is in no list any more loses its label, tab stops and style instead.
int xqTLListRefreshPara(XQTextLine* line, SDF::Obj* paraDict) {
  if (!On() || !line) return 0;
  const char* type = xqTLListTypeOf(line);
  if (std::strcmp(type, "None") != 0) return xqTLListApplyLabel(line, paraDict, type);
  return xqTLListRemoveLabel(line, paraDict, 1);
}

int xqTLListRefreshChain(XQTextLine* line) {
  if (!On() || !line) return 0;
  XQTextLine* first = xqTLFirstOfChain(line);
  // Own tab stops on the first paragraph leave the labels of the whole chain as they are.
  if (xqTLListHasOwnTabs(first)) return 0;
  int status = 0;
  ForEachPara(first, [&](XQTextLine* p) {
    if (xqTLListStyleOf(p)) status = xqTLListRefreshPara(p, xqTLParaDict(p));
    return status == 0;
  });
  return status;
}

// Level 0 or type None takes the paragraph out of its list, -1 finds a level from the line itself,
// and a positive number asks for that level. Gives 1 when the list was changed. The label
// characters of a new list are not written here; they come with the rebuilding before a reflow.
int xqTLSetListType(XQTextLine* line, const char* listType, int level) {
  if (!On()) {
    YZV_REPORT(26, "Enable 'Do Bullets' to use bullets");
    return 0;
  }
  if (!line || !listType) return 0;
  XQTextLine* first = xqTLParaFirstLine(line);
  SDF::Obj* para = xqTLParaDict(first);
  if (!para) return 1;
  const std::string type = listType;
  const std::string current = xqTLListTypeOf(first);
  // Nothing to do: no list and none asked for, the same type at the same level, or a paragraph
  // with tab stops of its own.
  if ((current == "None" && level == 0) || (level == xqTLListItemOrdinal(first) && type == current) ||
      xqTLListHasOwnTabs(first)) {
    return 0;
  }
  XQDoc* doc = DocOf(first);
  XQUndoEdit edit(doc, "list type");
  edit.MarkTextEdit();
  // The old state is saved before anything is touched. If that fails, the type stays as it was.
  if (xqTLUndoSaveListType(first, current.c_str(), xqTLListItemOrdinal(first)) != 0) return 0;
  SDF::Obj* style = xqTLListStyleOf(first);
  if (type == "None") {
    level = 0;
  } else if (level == -1) {
    // The paragraph's present style comes first, then one read from the line, then the type's
    // first level.
    if (!style) style = xqTLListDetectLine(first);
    if (!style) style = xqTLListGetLevelStyle(doc, type.c_str(), 1, GidOf(first));
    level = style ? xqTLListLevelOf(doc, style, nullptr) : 0;
  } else if (level != 0) {
    style = xqTLListGetLevelStyle(doc, type.c_str(), level, GidOf(first));
  }
  if (style) xqStyleSetListStyle(para, style);
  if (style) xqTLListApplyIndents(first, style, para);
  if (level != 0) {
    xqTLComputeTextAlign(first);
    edit.Commit();
    return level > 0 ? 1 : 0;
  }
  // Reached for level 0, which also covers a search above that found no style.
  if (xqTLListRemoveLabel(first, para, 1) != 0) return 0;
  edit.Commit();
  return 1;
}

}  // namespace kyv::Qestra

// ---- Repairs after detection ----

namespace kyv::Qestra {
namespace {

float ParaLeft(XQTextLine* p) { return p->bbox.left; }

XQTextLine* NextPara(XQTextLine* p) {
  XQTextLine* last = xqTLParaLastLine(p);
  return last ? last->next : nullptr;
}

XQTextLine* PrevPara(XQTextLine* p) { return p && p->prev ? xqTLParaFirstLine(p->prev) : nullptr; }

std::u16string FirstWord(XQTextLine* l) {
  ichar* text = l ? xqTLGetStr(l) : nullptr;
  std::u16string w;
  if (text) {
    const ichar* at = text;
    while (*at && (*at == u' ' || *at == u'\t' || *at == 0xE501)) ++at;
    while (*at && *at != u' ' && *at != u'\t' && *at != 0xE501) w += *at++;
    std::free(text);
  }
  return w;
}

// Used for trace messages alone. Characters outside ASCII become question marks, so despite the
// name no multi-byte text comes out.
std::string Utf8Of(XQTextLine* l) {
  ichar* text = l ? xqTLGetStr(l) : nullptr;
  std::string out;
  for (const ichar* at = text; at && *at; ++at) out += *at < 0x80 ? char(*at) : '?';
  std::free(text);
  return out;
}

float Distance(XQTextLine* a, XQTextLine* b) { return std::fabs(a->baseline - b->baseline); }

// The paragraph end closing the line becomes a line break: the paragraph
// runs on into the next one, under that one's settings.
void JoinWithNext(XQTextLine* l) {
  if (!xqTLEndsPara(l)) return;
  XQTextVisual* end = l->chars[l->count - 1];
  // The control character is changed in place, so the line keeps its length. Its paragraph
  // dictionary goes, since a line break carries none.
  end->string->chars[0].ch = end->string->chars[0].code = kXQCharLineBreak;
  end->header.dict = nullptr;
}

}  // namespace

// Compares the gap between the lines with the next gap inside the second's paragraph, or with the
// one before the first: 12 and 12.3 match, 12 and 13 do not. Two single lines with nothing to
// compare do not match.
bool xqTLListSpacingMatches(XQTextLine* first, XQTextLine* second) {
  if (!first || !second) return false;
  const float d = Distance(first, second);
  if (second->next && !xqTLEndsPara(second)) return std::fabs(d - Distance(second, second->next)) < 0.5f;
  if (first->prev && !xqTLEndsPara(first->prev)) return std::fabs(d - Distance(first->prev, first)) < 0.5f;
  return false;
}

// An item is alone when no other stands between it and the nearest paragraphs further left above
// and below. Without such a paragraph above it does not count as alone; below, the end of the
// chain will do.
bool xqTLListIsLoneItem(XQTextLine* line) {
  XQTextLine* p = line ? xqTLParaFirstLine(line) : nullptr;
  if (!p || !xqTLListStyleOf(p)) return false;
  const float left = ParaLeft(p);
  bool reached = false;
  int walked = 0;
  for (XQTextLine* q = PrevPara(p); q && walked++ < kMaxLines; q = PrevPara(q)) {
    if (ParaLeft(q) < left - 1.5f) {
      reached = true;
      break;
    }
    if (xqTLListStyleOf(q)) return false;
  }
  if (!reached) return false;
  walked = 0;
  for (XQTextLine* q = NextPara(p); q && walked++ < kMaxLines; q = NextPara(q)) {
    if (ParaLeft(q) < left - 1.5f) break;
    if (xqTLListStyleOf(q)) return false;
  }
  return true;
}

// Reads a numbered item again as a bullet and gives it the style found. Gives 1 if there was one.
int xqTLListReclassifyAsBullets(XQTextLine* line) {
  XQTextLine* p = line ? xqTLParaFirstLine(line) : nullptr;
  SDF::Obj* para = p ? xqTLParaDict(p) : nullptr;
  if (!On() || !para) return 0;
  // The mark has to stand while the style is made, and is taken off again below so that it does
  // not stay in the paragraph.
  xqDictPutBool(para, "ForceBullet", true);
  // The label's own marks would hide it from the new style's reading.
  int at = 0;
  while (at < p->count && !Inks(p->chars[at])) ++at;
  SDF::Obj* style = at < p->count ? xqTLListCreateFromLine(at, p) : nullptr;
  // Making the style may have split the paragraph from the one before, so its dictionary is
  // fetched again.
  para = xqTLParaDict(p);
  if (style) xqStyleSetListStyle(para, style);
  if (para && xqDictFind(para, "ForceBullet")) xqDictRemove(para, "ForceBullet");
  yzvTrace(__FILE__, __LINE__, __func__, "Reclassified ordered-list as bullet list: %s\n", Utf8Of(p).c_str());
  return style ? 1 : 0;
}

int xqTLListFixMisclassified(XQTextLine* line) {
  if (!On() || !line) return 0;
  int fixed = 0;
  int walked = 0;
  for (XQTextLine* p = xqTLFirstOfChain(line); p && walked++ < kMaxLines; p = NextPara(p)) {
    XQTextLine* n = NextPara(p);
    if (!n || std::strcmp(xqTLListTypeOf(p), "OL") != 0 || std::strcmp(xqTLListTypeOf(n), "OL") != 0) continue;
    const std::u16string w = FirstWord(p);
    // Two numbered items in a row whose lines open with the same word do not count upwards, so the
    // word is taken for a bullet on both.
    if (w.empty() || !p->next || w != FirstWord(p->next)) continue;
    yzvTrace(__FILE__, __LINE__, __func__, "Misclassified list items: %s\n", Utf8Of(p).c_str());
    fixed += xqTLListReclassifyAsBullets(p);
    fixed += xqTLListReclassifyAsBullets(n);
  }
  return fixed;
}

// Joins plain paragraphs that stand between two items to the text before them, when indent and
// line spacing show they go on the item's body. What follows the last item is left alone. Gives
// the number joined.
int xqTLListMergeParas(XQTextLine* line) {
  if (!On() || !line) return 0;
  int joined = 0;
  int walked = 0;
  XQTextLine* a = xqTLFirstOfChain(line);
  while (a && !xqTLListStyleOf(a) && walked++ < kMaxLines) a = NextPara(a);
  while (a && walked++ < kMaxLines) {
    XQTextLine* b = NextPara(a);
    while (b && !xqTLListStyleOf(b) && walked++ < kMaxLines) b = NextPara(b);
    if (!b) break;
    const double start = Num(xqTLParaDict(a), "StartIndent", 0);
    for (XQTextLine* c = NextPara(a); c && c != b && walked++ < kMaxLines;) {
      // The next paragraph is found first: once its end before it is deleted, this one is no
      // longer a paragraph of its own.
      XQTextLine* next = NextPara(c);
      SDF::Obj* cd = xqTLParaDict(c);
      if (std::fabs(Num(cd, "TextIndent", 0)) < 1.5 && std::fabs(Num(cd, "StartIndent", 0) - start) < 1.5 && c->prev &&
          xqTLListSpacingMatches(c->prev, c)) {
        yzvTrace(__FILE__, __LINE__, __func__, "Got para that should be part of list: [%s]\n", Utf8Of(c).c_str());
        XQTextLine* before = c->prev;
        if (xqTLEndsPara(before) && xqTLDeleteChar(before, before->count - 1) == 0) ++joined;
      }
      c = next;
    }
    a = b;
  }
  return joined;
}

// Finds the list items from the given line's paragraph onwards and repairs the findings: repeated
// labels become bullets, lone items become text, and continued paragraphs are joined. Gives the
// number of items found, less the lone ones undone. Paragraphs that have a list style already are
// passed over.
int xqTLDetectLists(XQTextLine* line) {
  if (!On() || !line) return 0;
  XQDoc* doc = DocOf(line);
  xqTLListDropDuplicates(doc, "OL");
  xqTLListDropDuplicates(doc, "UL");
  int items = 0;
  int walked = 0;
  for (XQTextLine* p = xqTLListParaStart(line); p && walked < kMaxLines; ++walked) {
    if (!xqStyleGetListStyle(xqTLParaDict(p))) {
      if (SDF::Obj* style = xqTLListDetectLine(p)) {
        // A paragraph that goes on the item's text joins it.
        XQTextLine* n = p->next;
        // The next paragraph has to line up with the item's body, carry no label and keep the line
        // spacing. Then its break came from reading the file, not from the text.
        if (xqTLEndsPara(p) && n && n->count) {
          SDF::Obj* nd = xqTLParaDict(n);
          // Two list bodies the file tags apart stay two paragraphs.
          if (xqTagCompareNamed(p->chars[0]->structItem, n->chars[0]->structItem, "LBody") != 0 &&
              std::fabs(Num(nd, "TextIndent", 0)) < 1.5 &&
              std::fabs(Num(nd, "StartIndent", 0) - Num(style, "StartIndent", 0)) < 1.5 &&
              !xqTLCharIsListLabel(n->chars[0]) && !xqTLListLineHasLabel(n) && xqTLListSpacingMatches(p, n)) {
            SDF::Obj* item = xqTLParaDict(p);
            XQTextLine* n_last = xqTLParaLastLine(n);
            if (item && nd && n_last && xqTLEndsPara(n_last)) {
              // The joined paragraph takes the smaller of the two end indents, so that neither
              // part's lines get less room than they had.
              xqDictPutNumber(item, "EndIndent", std::min(Num(item, "EndIndent", 0), Num(nd, "EndIndent", 0)));
              JoinWithNext(p);
              // A paragraph's dictionary hangs on its end character. After joining, that is the
              // continuation's last one, so it has to carry the item's settings.
              n_last->chars[n_last->count - 1]->header.dict = item;
            }
          }
        }
        // An item that begins inside a paragraph gets the line before it closed, and that line's
        // spacing is worked out for its new end.
        if (p->prev && p->prev->count && !xqTLEndsPara(p->prev)) {
          if (xqTLAppendControl(p->prev, kXQCharParaEnd) == 0) {
            xqTLSetParaDict(p->prev, nullptr);
            xqTLComputeSpaceAfter(p->prev);
          }
        }
        SDF::Obj* para = xqTLSetParaDict(p, nullptr);
        if (para) {
          xqStyleSetListStyle(para, style);
          xqTLListApplyIndents(p, style, para);
          xqTLListMarkLabel(p, nullptr);
          xqDictPutNumber(para, "EndIndent", Num(para, "EndIndent", 0) - 1);
          ++items;
        }
      }
    }
    p = NextPara(p);
  }
  // The repairs look at newly found items, so without any the text is left as it is.
  if (!items) return 0;
  xqTLListFixMisclassified(line);
  walked = 0;
  for (XQTextLine* p = xqTLFirstOfChain(line); p && walked++ < kMaxLines;) {
    XQTextLine* next = NextPara(p);
    if (xqTLListIsLoneItem(p)) {
      yzvTrace(__FILE__, __LINE__, __func__, "Detecting misclassified list: [%s]\n", Utf8Of(p).c_str());
      SDF::Obj* para = xqTLParaDict(p);
      xqStyleSetListStyle(para, nullptr);
      // The characters stay and lose their marks only, so the label turns back into ordinary text.
      for (int i = 0; i < p->count; ++i) p->chars[i]->flags &= ~(kXQTextListLabel | kXQTextLabelEnd);
      --items;
      XQTextLine* prev = PrevPara(p);
      // With the same leading and left edge as the line above, the paragraph was split off for the
      // list alone, and it is joined again.
      if (prev && p->prev && std::fabs(xqTLParaGetNumber(p, "Leading") - xqTLParaGetNumber(prev, "Leading")) < 0.0005f &&
          std::fabs(ParaLeft(p) - xqTLParaLastLine(prev)->bbox.left) < 0.0005f) {
        xqTLDeleteChar(p->prev, p->prev->count - 1);
      }
    }
    p = next;
  }
  // Joining waits until the false items are gone, since it looks between items. Jumps in numbering
  // are read last, from the final styles.
  xqTLListMergeParas(line);
  xqTLListDetectCountResets(line);
  return items;
}

}  // namespace kyv::Qestra

namespace kyv::Qestra {

// The order matters: counts first, then the link to the styles, which may change alignment, then
// the labels, whose text needs the counts. Gives the status of the rebuilding.
int xqTLListBeforeReflow(XQTextLine* line) {
  // Rebuilding a label edits the text; a reflow it might start must not
  // rebuild the labels again.
  static thread_local bool busy = false;
  if (!On() || !line || busy) return 0;
  busy = true;
  XQTextLine* first = xqTLFirstOfChain(line);
  xqTLListRenumber(first);
  xqTLListRelinkStyles(first);
  const int status = xqTLListRefreshChain(first);
  if (!status) {
    ForEachPara(first, [](XQTextLine* p) {
      // Items are flagged for the reflow only after their labels were rebuilt without an error.
      if (xqTLListStyleOf(p)) p->reflowLast = 1;
      return true;
    });
  }
  busy = false;
  return status;
}

std::vector<XQTextLine*> xqTLGalleyParaFirstLines(XQGalley* g) {
  constexpr int kMaxLines = 100000;
  std::vector<XQTextLine*> out;
  int walked = 0;
  for (XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == &g->group.header && walked < kMaxLines;
       l = l->next, ++walked) {
    // A paragraph that began in an earlier galley of the chain is not listed for this one.
    if (xqTLParaFirstLine(l) == l) out.push_back(l);
  }
  return out;
}

namespace {

constexpr int kMaxBoxLines = 100000;


// Display y grows upwards, so the lower of the two edges is the foot whichever way the page is
// turned.
float FootOf(XQPage* page, const XQVisual* v) {
  const XQDisplayRect box = xqPageRectToDisplay(page, xqRectNormalised(v->bbox));
  return std::min(box.top, box.bottom);
}

}  // namespace

// Notes, before an edit, which drawn marks belong to which paragraph and how far their feet stand
// above its baseline. A box of fewer than two paragraphs notes none.
void xqTLListNoteDrawnLabels(XQGalley* g, XQDrawnListLabels* out) {
  if (!out) return;
  out->labels.clear();
  out->paras = 0;
  XQPage* page = g && g->firstLine ? g->firstLine->page : nullptr;
  if (!page) return;
  const std::vector<XQTextLine*> firsts = xqTLGalleyParaFirstLines(g);
  out->paras = int(firsts.size());
  if (firsts.size() < 2) return;
  std::vector<XQVisual*> objects;
  xqTLCollectLabelObjects(page, &objects);
  for (size_t k = 0; k < firsts.size(); ++k) {
    for (XQVisual*& v : objects) {
      if (!v || !xqTLIsLabelObjectOf(page, v, firsts[k])) continue;
      out->labels.push_back({v, int(k), FootOf(page, v) - firsts[k]->baseline, xqTLParaOpening(firsts[k])});
      v = nullptr;  // one item's
    }
  }
}

// Moves the noted marks to their items after the edit and returns a sentence naming those left
// behind, or an empty string.
std::string xqTLListKeepDrawnLabels(XQGalley* g, const XQDrawnListLabels& noted) {
  XQPage* page = g && g->firstLine ? g->firstLine->page : nullptr;
  if (!page || noted.labels.empty()) return {};
  // Only objects the page still holds are looked at.
  std::vector<XQVisual*> objects;
  xqTLCollectLabelObjects(page, &objects);
  // Sorted by address for the search. A noted object may have been deleted since, so its pointer
  // is only compared until it is found here.
  std::sort(objects.begin(), objects.end());
  const std::vector<XQTextLine*> firsts = xqTLGalleyParaFirstLines(g);
  // Paragraphs are known by their index, which means nothing once their number has changed.
  const bool same_items = int(firsts.size()) == noted.paras;
  std::string said;
  int left = 0;
  for (const XQDrawnListLabel& label : noted.labels) {
    if (!std::binary_search(objects.begin(), objects.end(), label.object)) continue;
    XQTextLine* item = same_items && size_t(label.para) < firsts.size() ? firsts[size_t(label.para)] : nullptr;
    if (item && xqTLIsLabelObjectOf(page, label.object, item)) continue;
    bool kept = false;
    if (item && item->count > 0) {
      // Along display y, up the page as shown for a positive move.
      const float by = item->baseline + label.above - FootOf(page, label.object);
      const std::vector<XQVisual*> one{label.object};
      kept = std::isfinite(by) && xqTLMoveLabelObjects(page, one, by) == 0;
      // A failed move is told in the returned sentence, so no error is left for the caller to
      // find.
      yzvErrorClear();
    }
    if (kept) continue;
    // Its item is no longer told apart, or the mark would not move: said
    // unless it stands beside some item all the same.
    bool beside = false;
    for (XQTextLine* l : firsts) beside = beside || xqTLIsLabelObjectOf(page, label.object, l);
    if (beside) continue;
    if (!said.empty()) said += ", ";
    const std::string opening = item ? xqTLParaOpening(item) : label.opening;
    said += "the list mark " + (opening.empty() ? std::string("of a paragraph") : "of paragraph “" + opening + "”");
    ++left;
  }
  if (said.empty()) return {};
  return "Left behind: " + said + " on page " + std::to_string(xqPageGetIndex(page) + 1) +
         (left > 1 ? " stay where they were" : " stays where it was");
}

namespace {

// A mark set as text is short: a bullet or a label such as "(iv)" or "12.".
constexpr int kMaxTextMarkGlyphs = 4;

// The line's printing characters, up to `most` + 1 of them.
std::u32string PrintedOf(XQTextLine* l, int most) {
  std::u32string out;
  // Goes one character past the limit, so a caller can tell a text that fits from a longer one.
  // With a limit of 0 it gives the first printing character.
  for (int i = 0; i < l->count && int(out.size()) <= most; ++i) {
    if (xqTLIsControlChar(l->chars[i]) || xqTLIsSpaceChar(l->chars[i])) continue;
    out += char32_t(xqTLUnicodeAt(l, i));
  }
  return out;
}

bool IsBulletChar(char32_t c) {
  switch (c) {
    case U'-': case U'*': case U'o': case 0x00B7: case 0x2012: case 0x2013: case 0x2014: case 0x2022:
    case 0x2023: case 0x2043: case 0x2192: case 0x2219: case 0x25A0: case 0x25A1: case 0x25AA: case 0x25AB:
    case 0x25BA: case 0x25C6: case 0x25C7: case 0x25CB: case 0x25CF: case 0x25E6: case 0x2666: case 0x2713:
    case 0x2714: case 0x27A2: case 0x27A4:
      return true;
    default:
      // A symbol font's own codes for its bullets, arrows and checks.
      return c >= 0xF020 && c <= 0xF0FF;
  }
}

bool IsRomanLetter(char32_t c) {
  return c == U'i' || c == U'v' || c == U'x' || c == U'l' || c == U'c' || c == U'I' || c == U'V' ||
         c == U'X' || c == U'L' || c == U'C';
}

// The line holds a list mark alone: one bullet, or a number, letter or
// roman numeral closed by "." or ")", or within "(" and ")".
bool ReadsAsListMark(XQTextLine* l) {
  if (!l || l->count <= 0 || xqTLLineIsVertical(l)) return false;
  const std::u32string t = PrintedOf(l, kMaxTextMarkGlyphs);
  // "(iv)" just fits; "viii." has five characters and is not taken for a mark.
  if (t.empty() || int(t.size()) > kMaxTextMarkGlyphs) return false;
  if (t.size() == 1) return IsBulletChar(t[0]);
  const bool opened = t.front() == U'(';
  const char32_t close = t.back();
  // An opening bracket needs a closing one: "(1)" is a mark, "(1." is not. Without it a full stop
  // or a bracket closes the mark.
  if (opened ? close != U')' : close != U'.' && close != U')') return false;
  const std::u32string body = t.substr(opened ? 1 : 0, t.size() - (opened ? 2 : 1));
  if (body.empty()) return false;
  const bool digits = std::all_of(body.begin(), body.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
  const bool letter = body.size() == 1 && ((body[0] >= U'a' && body[0] <= U'z') || (body[0] >= U'A' && body[0] <= U'Z'));
  // Roman letters pass in any order, since their value is not needed here.
  const bool roman = std::all_of(body.begin(), body.end(), IsRomanLetter);
  return digits || letter || roman;
}

// The mark stands on the line's baseline just before the line's start, as
// the reflow takes such a mark along with its item.
bool StandsAsMarkOf(const XQTextLine* mark, const XQTextLine* item) {
  // The distances grow with the type size. At size 12 the baselines may differ by 3, and the
  // mark's right edge may lie from 30 before the item's start to 1.2 past it.
  const float size = std::max(1.0f, item->fontSize > 0 ? item->fontSize : mark->fontSize);
  if (std::fabs(mark->baseline - item->baseline) > 0.25f * size) return false;
  const float start = item->bbox.left;
  return mark->bbox.right <= start + 0.1f * size && mark->bbox.right >= start - 2.5f * size;
}

XQTextLine* LineAt(XQGalley* g, int index) {
  int k = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && k < kMaxBoxLines; l = l->next, ++k) {
    if (k == index) return l;
  }
  return nullptr;
}

// The box's frame is a rectangle as its quad has it (a box not turned).
bool FrameIsRect(const XQGalley* g) {
  // Each corner has to lie on a left or right edge and on a top or bottom one. Setting a new
  // upright frame on a turned box would straighten it, so such boxes are left out.
  const XQRect r = xqRectNormalised(g->group.header.bbox);
  for (const XQPoint& p : g->group.header.quad) {
    const bool x = std::fabs(p.x - r.left) < 0.01f || std::fabs(p.x - r.right) < 0.01f;
    const bool y = std::fabs(p.y - r.top) < 0.01f || std::fabs(p.y - r.bottom) < 0.01f;
    if (!x || !y) return false;
  }
  return true;
}

}  // namespace

// Pairs list marks that stand in one text box with the paragraphs of another, before an edit moves
// either. The boxes are read twice: first for lines that are marks, then for first lines that can
// be items.
void xqTLListNoteTextLabels(XQPage* page, XQTextListLabels* out) {
  if (!out) return;
  out->page = page;
  out->pageIndex = page ? xqPageGetIndex(page) : -1;
  out->labels.clear();
  const std::vector<XQVisual*>* galleys = page ? xqPageGalleyList(page) : nullptr;
  if (!galleys) return;
  struct Mark {
    XQTextLine* line;
    XQVisual* box;
    int index;     // its line in the box
    int para;      // its paragraph in a box of text, or -1
    int paras;
    int lines = 0;  // the box's
  };
  std::vector<Mark> marks;
  int walked = 0;
  for (XQVisual* box : *galleys) {
    XQGalley* g = xqTLGalleyOf(box);
    if (!g || g->removed) continue;
    const size_t from = marks.size();
    int index = 0, para = -1;
    bool text = false;
    for (XQTextLine* l = g->firstLine; l && l->galley == box && walked < kMaxBoxLines; l = l->next, ++walked, ++index) {
      const bool first = xqTLParaFirstLine(l) == l;
      para += first;
      if (ReadsAsListMark(l)) {
        // In a box of text, a mark that starts a paragraph of its own is
        // found again by that paragraph: the edit may set the box's other
        // lines anew.
        marks.push_back({l, box, index, first ? para : -2, 0});
      } else {
        text = text || (l->count > 0 && !xqTLLineIsBlank(l));
      }
    }
    // Known only after the whole box was read: its numbers of paragraphs and lines, and whether it
    // holds text besides marks. In a box of marks alone a mark is found again by its line number,
    // shown by -1.
    for (size_t k = from; k < marks.size(); ++k) {
      marks[k].paras = para + 1;
      marks[k].lines = index;
      if (!text) marks[k].para = -1;
    }
    // A mark among a box's text that starts no paragraph is not looked for.
    marks.erase(std::remove_if(marks.begin() + std::ptrdiff_t(from), marks.end(), [](const Mark& m) { return m.para == -2; }),
                marks.end());
  }
  if (marks.empty()) return;
  // The paragraphs' first lines of the page, by baseline.
  struct First {
    XQTextLine* line;
    XQGalley* box;
    int para;
    int paras;
  };
  std::vector<First> firsts;
  float largest = 1;
  for (XQVisual* box : *galleys) {
    XQGalley* g = xqTLGalleyOf(box);
    if (!g || g->removed) continue;
    const std::vector<XQTextLine*> paras = xqTLGalleyParaFirstLines(g);
    for (size_t k = 0; k < paras.size(); ++k) {
      XQTextLine* l = paras[k];
      if (l->count <= 0 || xqTLLineIsBlank(l) || xqTLLineIsVertical(l) || ReadsAsListMark(l)) continue;
      // An item opens with words: a figure beside a dash or "(X)" is a
      // table's cell.
      const std::u32string opens = PrintedOf(l, 0);
      // ASCII characters other than letters rule a line out; characters beyond ASCII are let
      // through, as letters of many scripts stand there.
      if (opens.empty() || (opens[0] < 0x80 && !std::isalpha(int(opens[0])))) continue;
      firsts.push_back({l, g, int(k), int(paras.size())});
      largest = std::max(largest, l->fontSize);
    }
  }
  std::sort(firsts.begin(), firsts.end(), [](const First& a, const First& b) { return a.line->baseline < b.line->baseline; });
  // Each mark takes the item nearest after it on its row; an item takes
  // one mark, the nearest.
  std::unordered_map<const XQTextLine*, size_t> taken;
  // Runs in step with the noted labels, so that a rival mark can be compared with the line of the
  // one noted before.
  std::vector<const XQTextLine*> lines;  // the noted marks' lines
  for (const Mark& m : marks) {
    // The largest type on the page gives the widest reach, so the search misses no item. The
    // closer test then uses each item's own size.
    const float reach = 0.25f * largest;
    auto at = std::lower_bound(firsts.begin(), firsts.end(), m.line->baseline - reach,
                               [](const First& f, float y) { return f.line->baseline < y; });
    const First* best = nullptr;
    for (; at != firsts.end() && at->line->baseline <= m.line->baseline + reach; ++at) {
      // A mark in the item's own box moves with its text there and needs no note.
      if (&at->box->group.header == m.box || !StandsAsMarkOf(m.line, at->line)) continue;
      if (!best || std::fabs(at->line->bbox.left - m.line->bbox.right) <
                       std::fabs(best->line->bbox.left - m.line->bbox.right)) {
        best = &*at;
      }
    }
    if (!best) continue;
    XQTextListLabel label;
    label.labelBox = m.box;
    label.line = m.index;
    label.labelPara = m.para;
    label.labelParas = m.paras;
    label.itemBox = best->box;
    label.para = best->para;
    label.paras = best->paras;
    // The difference in baselines is kept with its sign, so a mark set slightly higher or lower
    // than its text gets the same offset back.
    label.above = m.line->baseline - best->line->baseline;
    label.baseline = m.line->baseline;
    // The frame as it stands before the edit, in the order top, left, bottom, right. It is
    // compared later to see whether the edit changed it.
    const XQRect f = xqRectNormalised(m.box->bbox);
    label.frame[0] = f.top;
    label.frame[1] = f.left;
    label.frame[2] = f.bottom;
    label.frame[3] = f.right;
    label.opening = xqTLParaOpening(best->line);
    label.printed = PrintedOf(m.line, kMaxTextMarkGlyphs);
    label.boxLines = m.lines;
    if (const auto was = taken.find(best->line); was != taken.end()) {
      XQTextListLabel& other = out->labels[was->second];
      // The nearer mark is the item's.
      if (std::fabs(best->line->bbox.left - lines[was->second]->bbox.right) <=
          std::fabs(best->line->bbox.left - m.line->bbox.right)) {
        continue;
      }
      other = std::move(label);
      lines[was->second] = m.line;
      continue;
    }
    lines.push_back(m.line);
    taken[best->line] = out->labels.size();
    out->labels.push_back(std::move(label));
  }
}

// Moves the noted marks after the edit in stages: find each mark and its item, drop moves that
// would collide, shift the lines, then fit the frames of boxes that hold marks alone. Returns a
// sentence about marks left behind, or an empty string.
std::string xqTLListKeepTextLabels(const XQTextListLabels& noted) {
  XQPage* page = noted.page;
  const std::vector<XQVisual*>* galleys = page ? xqPageGalleyList(page) : nullptr;
  if (!galleys || noted.labels.empty()) return {};
  // Only boxes the page still holds are looked at.
  std::vector<const XQVisual*> live(galleys->begin(), galleys->end());
  std::sort(live.begin(), live.end());
  // The address is looked up before the box is read, as a noted box may be gone from the page.
  const auto holds = [&](const XQVisual* box) {
    if (!box || !std::binary_search(live.begin(), live.end(), box)) return false;
    const XQGalley* g = xqTLGalleyOf(const_cast<XQVisual*>(box));
    return g && !g->removed;
  };
  struct Placed {
    const XQTextListLabel* label;
    XQTextLine* line;
    XQTextLine* item = nullptr;
    float to = 0;  // the baseline it moves to
    bool move = false;
  };
  std::vector<Placed> placed;
  std::unordered_map<const XQGalley*, std::vector<XQTextLine*>> items;
  for (const XQTextListLabel& label : noted.labels) {
    if (!holds(label.labelBox)) continue;
    XQTextLine* line = nullptr;
    if (label.labelPara < 0) {
      line = LineAt(xqTLGalleyOf(label.labelBox), label.line);
    } else if (const std::vector<XQTextLine*> paras = xqTLGalleyParaFirstLines(xqTLGalleyOf(label.labelBox));
               int(paras.size()) == label.labelParas && size_t(label.labelPara) < paras.size()) {
      line = paras[size_t(label.labelPara)];
    }
    // A line that no longer reads as it did is not the noted mark any more and is passed over
    // without a message.
    if (!line || line->count <= 0 || PrintedOf(line, kMaxTextMarkGlyphs) != label.printed) continue;
    if (label.labelPara < 0) {
      // A box of marks the edit set anew holds other lines now.
      int lines = 0;
      XQGalley* box = xqTLGalleyOf(label.labelBox);
      for (XQTextLine* l = box->firstLine; l && l->galley == label.labelBox && lines <= label.boxLines; l = l->next) {
        ++lines;
      }
      if (lines != label.boxLines) continue;
    }
    Placed p{&label, line};
    if (holds(&label.itemBox->group.header)) {
      auto it = items.find(label.itemBox);
      if (it == items.end()) it = items.emplace(label.itemBox, xqTLGalleyParaFirstLines(label.itemBox)).first;
      // An unchanged number of paragraphs lets the noted index stand. Otherwise the opening words
      // decide, and two paragraphs with the same opening leave the item unknown.
      if (int(it->second.size()) == label.paras && size_t(label.para) < it->second.size()) {
        p.item = it->second[size_t(label.para)];
      } else if (!label.opening.empty()) {
        // Paragraphs run together or parted: the item is the one that
        // still opens as it did, if only one does.
        int found = 0;
        for (XQTextLine* l : it->second) {
          if (xqTLParaOpening(l) == label.opening && found++ == 0) p.item = l;
        }
        if (found != 1) p.item = nullptr;
      }
    }
    if (p.item && (p.item->count <= 0 || xqTLLineIsBlank(p.item))) p.item = nullptr;
    // A mark that still stands beside its item, perhaps moved by the reflow already, is not moved
    // a second time.
    if (p.item && !StandsAsMarkOf(line, p.item)) {
      p.to = p.item->baseline + label.above;
      p.move = std::isfinite(p.to) && std::fabs(p.to - line->baseline) > 0.01f;
    }
    placed.push_back(p);
  }
  // Where each line of a mark's box ends up: a mark that would pass
  // another line of its box, or land on one, stays (a column of numbers
  // set beside rows that keep their places).
  const auto final_baseline = [&](const XQTextLine* l) {
    for (const Placed& p : placed) {
      if (p.line == l && p.move) return p.to;
    }
    return l->baseline;
  };
  for (Placed& p : placed) {
    if (!p.move) continue;
    XQGalley* box = xqTLGalleyOf(p.label->labelBox);
    const float size = std::max(1.0f, p.line->fontSize);
    int walked = 0;
    for (XQTextLine* l = box->firstLine; l && l->galley == p.label->labelBox && walked < kMaxBoxLines && p.move;
         l = l->next, ++walked) {
      if (l == p.line || l->count <= 0 || xqTLLineIsBlank(l)) continue;
      // Lines that share no width with the mark cannot be covered by it and do not hold it back.
      const bool beside = std::min(l->bbox.right, p.line->bbox.right) < std::max(l->bbox.left, p.line->bbox.left);
      if (beside) continue;
      const float then = l->baseline, now = final_baseline(l);
      // The product turns negative when the order of two lines changes. A mark at 100 with a line
      // at 80 that would go to 70 gives 20 times -10, so it stays.
      const bool passed = (p.line->baseline - then) * (p.to - now) < 0;
      if (passed || std::fabs(p.to - now) < 0.5f * size) p.move = false;
    }
  }
  // A box holds marks alone: each line that prints reads as one.
  const auto marks_only = [&](XQGalley* box) {
    int walked = 0;
    for (XQTextLine* l = box->firstLine; l && l->galley == &box->group.header && walked < kMaxBoxLines;
         l = l->next, ++walked) {
      if (l->count > 0 && !xqTLLineIsBlank(l) && !ReadsAsListMark(l)) return false;
    }
    return true;
  };
  std::unordered_map<const XQVisual*, std::vector<const Placed*>> by_box;
  for (const Placed& p : placed) by_box[p.label->labelBox].push_back(&p);
  std::string said;
  int left = 0;
  for (Placed& p : placed) {
    XQGalley* box = xqTLGalleyOf(p.label->labelBox);
    if (p.move) {
      const float by = p.to - p.line->baseline;
      // From here on the flag tells whether the line did move, which the message below relies on.
      p.move = xqTLShiftLine(p.line, 0, by) == 0;
      yzvErrorClear();
      // A mark among a box's text keeps within its frame: past its foot it
      // would not be shown.
      if (p.move && !marks_only(box)) {
        const XQTBAxes axes = xqTBBoxAxes(box);
        // The line is shifted first and measured in its new place, then shifted back if it falls
        // past the foot.
        if (xqTBLineOversetIn(p.line, axes, xqTBBoxFoot(box, axes))) {
          xqTLShiftLine(p.line, 0, -by);
          yzvErrorClear();
          p.move = false;
        }
      }
    }
    // Moved, it stands as it stood (beside an item set smaller, maybe
    // further off its baseline than a mark found beside it may be).
    if (p.item && (p.move || StandsAsMarkOf(p.line, p.item))) continue;
    // Its item no longer told apart (run into the one before): said
    // unless the mark stands on another first line of that box all the
    // same.
    if (!p.item && holds(&p.label->itemBox->group.header)) {
      const std::vector<XQTextLine*>& firsts =
          items.try_emplace(p.label->itemBox, xqTLGalleyParaFirstLines(p.label->itemBox)).first->second;
      if (std::any_of(firsts.begin(), firsts.end(), [&](const XQTextLine* l) { return StandsAsMarkOf(p.line, l); })) {
        continue;
      }
    }
    if (!said.empty()) said += ", ";
    const std::string opening = p.item ? xqTLParaOpening(p.item) : p.label->opening;
    said += "the list mark " + (opening.empty() ? std::string("of a paragraph") : "of paragraph “" + opening + "”");
    ++left;
  }
  // A box of marks alone holds its marks where they now stand: its frame
  // moves with them (over the least to the most moved), else a mark moved
  // past its foot, by this or by the reflow, would not be shown.
  for (const auto& [visual, marks] : by_box) {
    XQGalley* box = xqTLGalleyOf(const_cast<XQVisual*>(visual));
    if (!box || !FrameIsRect(box) || !marks_only(box)) continue;
    float low = 0, high = 0;
    for (size_t k = 0; k < marks.size(); ++k) {
      // Measured from the noted baseline, so a move made by the reflow before this method counts
      // as well.
      const float moved = marks[k]->line->baseline - marks[k]->label->baseline;
      low = k ? std::min(low, moved) : moved;
      high = k ? std::max(high, moved) : moved;
    }
    const float* was = marks.front()->label->frame;
    const XQPoint a = xqPageDeltaFromDisplay(page, 0, low), b = xqPageDeltaFromDisplay(page, 0, high);
    // Top and bottom go by different amounts when the marks do: moves of -12 and -24 lower the top
    // by 12 and the foot by 24, so the frame still takes in both.
    XQRect r{was[0] + std::max(a.y, b.y), was[1] + std::min(a.x, b.x), was[2] + std::min(a.y, b.y),
             was[3] + std::max(a.x, b.x)};
    const XQRect now = xqRectNormalised(box->group.header.bbox);
    // A frame the edit itself set anew (grown for a mark it typed longer)
    // keeps what it took.
    if (std::fabs(now.top - was[0]) > 0.01f || std::fabs(now.left - was[1]) > 0.01f ||
        std::fabs(now.bottom - was[2]) > 0.01f || std::fabs(now.right - was[3]) > 0.01f) {
      r = XQRect{std::max(r.top, now.top), std::min(r.left, now.left), std::min(r.bottom, now.bottom),
                 std::max(r.right, now.right)};
    }
    // A frame that comes out as it stands is left alone, and its lines are not marked as changed.
    if (std::fabs(r.top - now.top) < 0.01f && std::fabs(r.bottom - now.bottom) < 0.01f &&
        std::fabs(r.left - now.left) < 0.01f && std::fabs(r.right - now.right) < 0.01f) {
      continue;
    }
    const XQPoint quad[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
    xqTLGalleySetQuad(box, quad);
    for (const Placed* p : marks) xqTLMarkChanged(p->line);
  }
  if (said.empty()) return {};
  return "Left behind: " + said + " on page " + std::to_string(xqPageGetIndex(page) + 1) +
         (left > 1 ? " stay where they were" : " stays where it was");
}

namespace {

// The boxes whose lines the reflow moved as labels, and those lines, on
// this thread, until they are written; a bound keeps boxes never written
// from piling up.
struct MovedMark {
  const XQVisual* box;
  const XQTextLine* line;
};
thread_local std::vector<MovedMark> t_moved_marks;
constexpr size_t kMaxMovedMarks = 4096;

}  // namespace

void xqTLListNoteMarkLineMoved(const XQTextLine* line) {
  if (!line || !line->galley) return;
  std::vector<MovedMark>& moved = t_moved_marks;
  for (const MovedMark& m : moved) {
    // A line moved twice before it is written is noted once.
    if (m.line == line && m.box == line->galley) return;
  }
  // Forgetting the notes costs little: the boxes concerned merely keep the frames they have. The
  // same holds when memory runs out below.
  if (moved.size() >= kMaxMovedMarks) moved.clear();
  try {
    moved.push_back({line->galley, line});
  } catch (const std::bad_alloc&) {
    moved.clear();
  }
}

// Slides the frame of a box of marks down over lines the reflow moved past its foot, so that they
// are shown. Gives true when the frame was changed.
bool xqTLListHoldMovedMarks(XQGalley* g) {
  std::vector<MovedMark>& moved = t_moved_marks;
  if (moved.empty() || !g) return false;
  std::vector<const XQTextLine*> lines;
  // The box's notes are taken out even if it is refused below, so each note is used once. Going
  // backwards, an erased note shifts none still to be looked at.
  for (size_t k = moved.size(); k-- > 0;) {
    if (moved[k].box != &g->group.header) continue;
    lines.push_back(moved[k].line);
    moved.erase(moved.begin() + std::ptrdiff_t(k));
  }
  if (lines.empty()) return false;
  // One of the box's own lines the edit moved, still marked so (not a box
  // of another page that took the place of one let go).
  bool own = false;
  int looked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && looked < kMaxBoxLines && !own;
       l = l->next, ++looked) {
    own = l->changed && std::find(lines.begin(), lines.end(), l) != lines.end();
  }
  if (!own) return false;
  XQPage* page = g->firstLine ? g->firstLine->page : nullptr;
  // Nothing needs doing while all lines are shown, and a turned frame cannot be replaced by an
  // upright one.
  if (!page || g->removed || !FrameIsRect(g) || !xqTLGalleyHasOversetLine(g)) return false;
  // Marks alone, and where their lines reach (display space).
  float low = 0, high = 0;
  bool any = false;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxBoxLines;
       l = l->next, ++walked) {
    if (l->count <= 0 || xqTLLineIsBlank(l)) continue;
    // A single line of ordinary text rules the box out, since its foot then decides which text is
    // shown.
    if (!ReadsAsListMark(l)) return false;
    low = any ? std::min(low, l->bbox.bottom) : l->bbox.bottom;
    high = any ? std::max(high, l->bbox.top) : l->bbox.top;
    any = true;
  }
  if (!any || !std::isfinite(low) || !std::isfinite(high)) return false;
  XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  // How far the lowest line reaches below the foot. The frame goes down by that much, but its top
  // no lower than the highest line: a frame from 100 to 60 with lines from 95 to 40 becomes 95 to
  // 40.
  const float down = frame.bottom - low;
  if (!(down > 0)) return false;
  frame.bottom -= down;
  frame.top = std::max(frame.top - down, high);
  const XQRect r = xqRectNormalised(xqPageRectFromDisplay(page, frame));
  const XQPoint quad[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
  xqTLGalleySetQuad(g, quad);
  return true;
}

}  // namespace kyv::Qestra
