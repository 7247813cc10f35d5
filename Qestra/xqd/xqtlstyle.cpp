/*
 * Keeps a paragraph's settings (alignment, leading, space after, squeeze limits, font) in a
 * dictionary that hangs on a closing control character of the paragraph's last line. Whichever
 * line is asked, the path is the same: to the last line, to the control that holds the dictionary,
 * then to the entry, with reads falling back on "Parent" dictionaries. A paragraph without such a
 * control reads as having no settings, and its setters return 3 until xqTLSetParaDict gives it
 * one. Setters that find the value already there write nothing and mark nothing changed. The
 * leading functions also consult the galley at the head of the line's chain, whose fit can alter
 * what the dictionary says.
 */
#include "Qestra/xqd/xqtlstyle.h"

#include <cmath>
#include <cstring>
#include <string>

#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqobj-tovalis.h"

namespace kyv::Qestra {
namespace {

// The dictionary an object stands for, references followed as the object
// layer follows them (a chain that loops or runs on stands for none), or
// null when it is no dictionary. Asked through the reference, every
// question of a paragraph's dictionary followed it again under the
// document's lock.
SDF::Obj* DirectDict(SDF::Obj* obj) {
  constexpr int kMostHops = 33;
  for (int hops = 0; obj && xqObjIsIndirect(obj); ++hops) {
    // Thirty-three references are followed; an object still indirect after them counts as none, so
    // a loop ends here.
    if (hops == kMostHops) return nullptr;
    obj = xqObjDirect(obj);
  }
  return obj && xqObjIsKind(obj, 1) ? obj : nullptr;
}

// The entry, looking through "Parent" (bounded: parents may loop).
SDF::Obj* Lookup(SDF::Obj* dict, const char* key) {
  dict = DirectDict(dict);
  // The nearest dictionary holding the key wins, even if its value is of a kind the caller can't
  // use: the caller then gets its default, not the parent's value. The dictionary itself and up to
  // 31 parents are looked at.
  for (int depth = 0; dict && depth < 32; ++depth) {
    if (SDF::Obj* v = xqDictFind(dict, key)) return v;
    dict = DirectDict(xqDictFind(dict, "Parent"));
  }
  return nullptr;
}

SDF::SDFDoc* LibraryDoc(XQTextLine* line) {
  PDF::PDFDoc* doc = line ? xqDocGetKyvDoc(xqPageGetDoc(line->page)) : nullptr;
  return doc ? doc->GetSDFDoc() : nullptr;
}

}  // namespace

bool xqAlignIsJustified(char code) { return code == 'F' || code == 'A' || code == 'f'; }

namespace {

// The object the paragraph's holder names for its settings, whatever it
// is; null when the paragraph has no holder.
SDF::Obj* ParaDictObjEnding(XQTextLine* last, XQTextVisual** holder) {
  if (holder) *holder = nullptr;
  if (!last || !xqTLEndsPara(last)) return nullptr;
  // The first of the run of closing controls holds it.
  int i = last->count - 1;
  // Steps back over the whole closing run, so that readers and setters settle on the same control
  // however many follow it. With five characters of which the last three are closing controls, i
  // goes from 4 to 2.
  while (i > 0 && xqTLIsControlChar(last->chars[i - 1]) &&
         (xqTLCharCode(last->chars[i - 1]) == kXQCharParaEnd || xqTLCharCode(last->chars[i - 1]) == kXQCharPlaceholder)) {
    --i;
  }
  XQTextVisual* c = last->chars[i];
  // Set even where the control names no dictionary yet; xqTLSetParaDict tells by it whether a
  // control must be appended or only filled.
  if (holder) *holder = c;
  return c->header.dict;
}

SDF::Obj* ParaDictObj(XQTextLine* line, XQTextVisual** holder) {
  return ParaDictObjEnding(xqTLParaLastLine(line), holder);
}

// The paragraph's dictionary itself, for reading and setting its entries.
SDF::Obj* ParaDirect(XQTextLine* line) { return DirectDict(ParaDictObj(line, nullptr)); }

}  // namespace

// Returns the object as the holder names it, which may still be a reference; ParaDirect is the one
// that resolves it.
SDF::Obj* xqTLParaGetDict(XQTextLine* line, XQTextVisual** holder) {
  SDF::Obj* dict = ParaDictObj(line, holder);
  return dict && xqObjIsKind(dict, 1) ? dict : nullptr;
}

// An entry that is absent and one that is no number both give 0, so a caller needing another
// default has to look the entry up itself.
float xqTLParaDictNumber(SDF::Obj* dict, const char* key) {
  SDF::Obj* v = Lookup(dict, key);
  return v && xqObjIsKind(v, 5) ? float(xqObjGetDouble(v)) : 0.0f;
}

float xqTLParaGetNumber(XQTextLine* line, const char* key) {
  SDF::Obj* v = Lookup(ParaDirect(line), key);
  return v && xqObjIsKind(v, 5) ? float(xqObjGetDouble(v)) : 0.0f;
}

const char* xqTLParaGetName(XQTextLine* line, const char* key) {
  SDF::Obj* v = Lookup(ParaDirect(line), key);
  return v && xqObjIsKind(v, 2) ? xqObjGetName(v) : nullptr;
}

char xqTLParaGetAlign(XQTextLine* line) { return xqTLAlignCodeOfName(xqTLParaGetName(line, "TextAlign")); }

// 0 stands for no alignment set, and xqTLSetTextAlign does nothing with that code, so a code read
// from one paragraph can be handed to another as it is.
char xqTLAlignCodeOfName(const char* name) {
  if (!name) return 0;
  // The names this engine writes, as they stand, answer without the
  // table's case-blind search (which gives each the same code).
  static constexpr struct {
    const char* name;
    char code;
  } kWritten[] = {{"Start", 'L'}, {"Justify", 'F'}, {"Center", 'C'}, {"End", 'R'}};
  for (const auto& w : kWritten) {
    if (std::strcmp(name, w.name) == 0) return w.code;
  }
  return char(xqAlignAttributeCode(name));
}

int xqTLParaSetNumber(XQTextLine* line, const char* key, float value) {
  return xqTLParaSetNumberEnding(line, xqTLParaLastLine(line), key, value);
}

// `last` has to be the line that ends the paragraph, or 3 is returned; `line` serves only to find
// the first line, which is marked changed. The old value is sought in the paragraph's own
// dictionary alone, so a value equal to an inherited one is still written.
int xqTLParaSetNumberEnding(XQTextLine* line, XQTextLine* last, const char* key, float value) {
  SDF::Obj* dict = DirectDict(ParaDictObjEnding(last, nullptr));
  if (!dict) return 3;
  // Rounds to thousandths, halves away from zero: 12.3456 gives 12346.1, cut to 12346, so 12.346;
  // -0.0126 gives -13.1, so -0.013.
  const double rounded = std::trunc(double(value) * 1000.0 + (value >= 0 ? 0.5 : -0.5)) / 1000.0;
  SDF::Obj* old = xqDictFind(dict, key);
  const bool number = old && xqObjIsKind(old, 5);
  if (number && std::fabs(xqObjGetDouble(old) - rounded) < 0.0005) return 0;
  // A number of the dictionary's own takes the value where it stands: put
  // anew, the entry's key and value were made again for each line.
  if (number && !xqObjIsIndirect(old)) {
    xqObjSetNumber(old, rounded);
  } else {
    xqDictPutNumber(dict, key, rounded);
  }
  xqTLMarkChanged(xqTLParaFirstLine(line));
  return 0;
}

int xqTLParaSetName(XQTextLine* line, const char* key, const char* name) {
  return xqTLParaSetNameEnding(line, xqTLParaLastLine(line), key, name);
}

int xqTLParaSetNameEnding(XQTextLine* line, XQTextLine* last, const char* key, const char* name) {
  SDF::Obj* dict = DirectDict(ParaDictObjEnding(last, nullptr));
  if (!dict || !name) return 3;
  SDF::Obj* old = xqDictFind(dict, key);
  const bool is_name = old && xqObjIsKind(old, 2);
  if (is_name && std::strcmp(xqObjGetName(old), name) == 0) return 0;
  if (is_name && !xqObjIsIndirect(old)) {
    xqObjSetName(old, name);
  } else {
    xqDictPutName(dict, key, name);
  }
  xqTLMarkChanged(xqTLParaFirstLine(line));
  return 0;
}

int xqTLSetTextAlign(XQTextLine* line, char code) {
  return code ? xqTLParaSetName(line, "TextAlign", xqAlignAttributeName(code)) : 0;
}

// At size 10, "Auto" with 1.2 gives 12, and with 0 or less the size itself; "AtLeast" with 14
// gives 14, with 8 gives 10. Another mode returns the leading unchanged, whatever the size.
float xqTLLeadingResolve(float size, const char* mode, float leading) {
  if (!mode || std::strcmp(mode, "Auto") == 0) return leading > 0 ? size * leading : size;
  if (std::strcmp(mode, "AtLeast") == 0) return size > leading ? size : leading;
  return leading;
}

// A `dict` given replaces the one present; null asks for the present one, or for a new one where
// there is none. In both cases a paragraph with no closing control gets one first, since the
// dictionary has nowhere else to hang.
SDF::Obj* xqTLSetParaDict(XQTextLine* line, SDF::Obj* dict) {
  if (!line) return nullptr;
  XQTextVisual* holder = nullptr;
  SDF::Obj* present = xqTLParaGetDict(line, &holder);
  if (!holder) {
    XQTextLine* last = xqTLParaLastLine(line);
    if (xqTLAppendControl(last, kXQCharParaEnd) != 0) return nullptr;
    holder = last->chars[last->count - 1];
    present = nullptr;
  }
  if (!dict) {
    if (present) return present;
    SDF::SDFDoc* doc = LibraryDoc(line);
    if (!doc) return nullptr;
    dict = xqObjCreateIndirectDict(doc);
    // xqTLParaSetEntry looks for this type when it decides whether a dictionary is a shared style.
    xqDictPutName(dict, "Type", "Para");
  }
  holder->header.dict = dict;
  return dict;
}

int xqTLParaCaptureFont(XQTextLine* line) {
  SDF::Obj* dict = xqTLParaGetDict(line, nullptr);
  if (!dict) return 3;
  XQTextLine* first = xqTLParaFirstLine(line);
  XQTextVisual* c = nullptr;
  // Only the first line is searched, and controls are passed over. Where no character there has a
  // font, the dictionary is left as it was and 0 is still returned.
  for (int i = 0; first && i < first->count && !c; ++i) {
    if (!xqTLIsControlChar(first->chars[i]) && first->chars[i]->font) c = first->chars[i];
  }
  if (!c) return 0;
  char name[128] = {};
  xqFontGetName(c->font, name, sizeof(name));
  if (name[0]) xqDictPutName(dict, "FontName", name);
  // A handle from the document's table stands for the font in this
  // session; an address never goes into the dictionary.
  const std::string token = xqDocPointerToken(xqPageGetDoc(line->page), c->font);
  xqDictPutString(dict, "Font", token.c_str());
  xqDictPutNumber(dict, "FontSize", std::trunc(double(c->size > 0 ? c->size : c->fontSize) * 1000 + 0.5) / 1000);
  return 0;
}

namespace {

XQGalley* ChainGalley(XQTextLine* line) { return xqTLGalleyOfLine(xqTLFirstOfChain(line)); }

// Unlike xqTLParaGetNumber, lets the caller choose what a missing entry means, and treats an
// infinite or undefined number as missing, so that it can't spread through the leading arithmetic.
float Number(SDF::Obj* v, float fallback) {
  return v && xqObjIsKind(v, 5) && std::isfinite(xqObjGetDouble(v)) ? float(xqObjGetDouble(v)) : fallback;
}

// The first line with characters of the paragraph after the line's.
XQTextLine* NextParaFirst(XQTextLine* line) {
  XQTextLine* last = xqTLParaLastLine(line);
  XQTextLine* l = last ? last->next : nullptr;
  for (int walked = 0; l && l->count == 0 && walked < 100000; ++walked) l = l->next;
  return l;
}

// The factor a vertically justified chain's fit gives the leading.
float JustifiedFactor(XQTextLine* line, XQGalley* g) {
  const float s = xqTLGetFontSize(line);
  const char* mode = xqTLParaGetName(line, "LeadingMode");
  float f = Number(Lookup(xqTLParaGetDict(line, nullptr), "Leading"), 1.2f);
  if (mode && std::strcmp(mode, "Exactly") == 0 && s != 0) f /= s;
  SDF::Obj* dict = g && g->galleyDict && xqObjIsKind(g->galleyDict, 1) ? g->galleyDict : nullptr;
  const float adjust = dict ? Number(xqDictFind(dict, "LeadingAdjust"), 0) : 0;
  const float doLeading = dict ? Number(xqDictFind(dict, "DoLeading"), 0) : 0;
  if (adjust != 0 && doLeading != 2) f *= adjust;
  return f;
}

// Names and strings by their text; other values as the object layer
// compares them.
bool SameValue(SDF::Obj* a, SDF::Obj* b) {
  if (xqObjIsKind(a, 2) && xqObjIsKind(b, 2)) return std::strcmp(xqObjGetName(a), xqObjGetName(b)) == 0;
  if (xqObjIsKind(a, 3) && xqObjIsKind(b, 3)) {
    // Compared by length and bytes, so a zero byte inside a string doesn't end the comparison
    // early.
    return xqObjSize(a) == xqObjSize(b) && (xqObjSize(a) == 0 || std::memcmp(xqObjGetStringBytes(a, nullptr), xqObjGetStringBytes(b, nullptr), xqObjSize(a)) == 0);
  }
  return xqObjGetKind(a) == xqObjGetKind(b) && xqObjEqual(a, b);
}

}  // namespace

SDF::Obj* xqTLParaGetEntry(XQTextLine* line, const char* key) {
  return key ? Lookup(xqTLParaGetDict(line, nullptr), key) : nullptr;
}

int xqTLParaSetEntry(XQTextLine* line, const char* key, SDF::Obj* value) {
  XQTextVisual* holder = nullptr;
  SDF::Obj* dict = xqTLParaGetDict(line, &holder);
  if (!dict || !key || !value) return 3;
  // Compares with the inherited value as well, so setting what a parent already says writes
  // nothing and the paragraph goes on following its parent.
  SDF::Obj* current = Lookup(dict, key);
  if (current && SameValue(current, value)) return 0;
  // A dictionary with a name, of type "Para" and without a parent is taken for a shared style. The
  // derived one must be on the holder before the entry is put, or the change would reach every
  // paragraph using the style.
  if (!xqStyleHasParent(dict) && xqObjNameIs(xqDictFind(dict, "Type"), "Para") && xqDictFind(dict, "Name")) {
    // A shared style stays as it is: the paragraph takes its own.
    SDF::Obj* own = xqStyleDerive(dict);
    if (!own) return 3;
    holder->header.dict = own;
    dict = own;
  }
  if (std::strcmp(key, "EditCount") != 0) {
    xqTLMarkChanged(xqTLParaFirstLine(line));
    // The next paragraph may take its leading from this one (xqTLParaGetLeading does so when its
    // own is 0), so it is marked too. "EditCount" marks neither.
    if (XQTextLine* next = NextParaFirst(line)) xqTLMarkChanged(next);
  }
  xqDictPutCopy(dict, key, value);
  return 0;
}

// In a galley with vAlign 'F' the stored mode is hidden: "Auto" is reported with the factor the
// fit gives. Otherwise a mode stored without a "Leading" gives 0, not 1.2, the value
// xqTLParaGetLeading takes as a sign to ask the text before. Either pointer may be null.
void xqTLParaGetLeadingSpec(XQTextLine* line, const char** mode, float* value) {
  const char* m = "Auto";
  float v = 1.2f;
  XQGalley* g = ChainGalley(line);
  if (g && g->vAlign == 'F') {
    v = JustifiedFactor(line, g);
  } else if (const char* stored = xqTLParaGetName(line, "LeadingMode")) {
    m = stored;
    v = Number(xqTLParaGetEntry(line, "Leading"), 0);
  }
  if (mode) *mode = m;
  if (value) *value = v;
}

float xqTLParaGetLeading(XQTextLine* line, int* exact) {
  if (exact) *exact = 0;
  if (!line) return 0;
  XQGalley* g = ChainGalley(line);
  if (g && g->vAlign == 'F') return JustifiedFactor(line, g) * xqTLGetFontSize(line);
  XQTextLine* consulted = line;
  const char* mode = xqTLParaGetName(line, "LeadingMode");
  // Without a mode, a "Leading" entry is not read at all: the paragraph is "Auto" at 1.2.
  float v = mode ? Number(xqTLParaGetEntry(line, "Leading"), 0) : 1.2f;
  if (!mode) mode = "Auto";
  if (v == 0) {
    // No value of its own: the paragraph before gives it.
    XQTextLine* before = line->prev;
    for (int walked = 0; before && before->count == 0 && walked < 100000; ++walked) before = before->prev;
    const char* before_mode = before ? xqTLParaGetName(before, "LeadingMode") : nullptr;
    const float before_v = before ? Number(xqTLParaGetEntry(before, "Leading"), 0) : 0;
    // The size comes from the line that gives the value, too: after a line of size 20 with "Auto"
    // 1.5 the result is 30, whatever this line's size. Only one step back is made; if the value
    // there is 0 as well, 1.2 times that size is used.
    if (before) consulted = before;
    if (!before || before_v == 0) return 1.2f * xqTLGetFontSize(consulted);
    mode = before_mode ? before_mode : "Auto";
    v = before_v;
  }
  if (std::strcmp(mode, "Auto") == 0) return v * xqTLGetFontSize(consulted);
  // "AtLeast" is returned as stored and flagged inexact; raising it to the font size is left to
  // xqTLLineHeight.
  if (exact) *exact = std::strcmp(mode, "AtLeast") == 0 ? 0 : 1;
  return v;
}

float xqTLLineHeight(XQTextLine* line) {
  int exact = 0;
  const float leading = xqTLParaGetLeading(line, &exact);
  const float size = line ? xqTLGetFontSize(line) : 0;
  // An inexact leading never falls below the font size: at size 12, "AtLeast" 10 gives 12, while
  // "Exactly" 10 stays 10 and may let lines overlap.
  return !exact && size > leading ? size : leading;
}

float xqTLParaGetSpaceAfter(XQTextLine* line) {
  float after = xqTLParaGetNumber(line, "SpaceAfter");
  XQGalley* g = ChainGalley(line);
  if (g && xqTLGalleyAutoFitOn(g) && g->galleyDict && xqObjIsKind(g->galleyDict, 1)) {
    // Space after shrinks or grows with the leading while the galley's auto fit is on: 10 with an
    // adjustment of 0.9 gives 9. An adjustment of 0 counts as unset.
    const float adjust = Number(xqDictFind(g->galleyDict, "LeadingAdjust"), 0);
    if (adjust != 0) after *= adjust;
  }
  return after;
}

// Limits only ever move outwards, so repeated calls gather the widest range asked for. A limit
// missing or 0 counts as 1: a maximum of 1.1 is then stored and 0.98 ignored; with a minimum of
// 0.9 in force, 0.95 is ignored and 0.8 stored. The limit in force may be inherited, but the new
// one goes into the paragraph's own dictionary.
int xqTLParaWidenSqueeze(XQTextLine* line, float minChar, float maxChar, float minWord, float maxWord) {
  SDF::Obj* dict = xqTLParaGetDict(line, nullptr);
  if (!dict) return 3;
  auto limit = [&](const char* key, float value, bool lower) {
    // An infinite limit would win the comparison below and be stored.
    if (!std::isfinite(value)) return;
    float now = Number(Lookup(dict, key), 1);
    if (now == 0) now = 1;
    if (lower ? value < now : value > now) xqTLParaSetNumber(line, key, value);
  };
  limit("MinCharSqueeze", minChar, true);
  limit("MaxCharSqueeze", maxChar, false);
  limit("MinWordSqueeze", minWord, true);
  limit("MaxWordSqueeze", maxWord, false);
  return 0;
}

namespace {

// Returns 1 when the leading was converted and 0 when nothing was done, unlike the setters, where
// 0 is success. A paragraph with no stored mode is left alone, though it reads as "Auto"
// elsewhere.
int ConvertLeading(XQTextLine* line, const char* from, const char* to, bool to_factor) {
  const char* mode = xqTLParaGetName(line, "LeadingMode");
  const float s = line ? xqTLGetFontSize(line) : 0;
  if (!mode || std::strcmp(mode, from) != 0 || s == 0) return 0;
  XQGalley* g = ChainGalley(line);
  const double t = g ? g->textScale : 0;
  // The leading's distance follows the text's own size, not its fitted one.
  const double unit = t != 0 ? s / t : s;
  const double leading = Number(xqTLParaGetEntry(line, "Leading"), 0);
  const double converted = to_factor ? leading / unit : leading * unit;
  if (!std::isfinite(converted)) return 0;
  // The mode goes first: if it can't be set, the old number stays with the old mode and is not
  // read in the wrong unit.
  if (xqTLParaSetName(line, "LeadingMode", to) != 0) return 0;
  xqTLParaSetNumber(line, "Leading", float(converted));
  return 1;
}

}  // namespace

int xqTLParaLeadingToAuto(XQTextLine* line) { return ConvertLeading(line, "Exactly", "Auto", true); }

int xqTLParaLeadingToExactly(XQTextLine* line) { return ConvertLeading(line, "Auto", "Exactly", false); }

}  // namespace kyv::Qestra
