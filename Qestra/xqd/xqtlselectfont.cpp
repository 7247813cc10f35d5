#include "Qestra/xqd/xqtlselectfont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <map>
#include <new>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "PDF/PDFDoc.h"
#include "Qestra/global/CString.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlshape.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxWalk = 10000000;
constexpr float kSuperScale = 0.625f;

XQDoc* DocOf(XQTextSelection* s) { return s && s->line ? xqPageGetDoc(s->line->page) : nullptr; }

template <typename Fn>
void Walk(XQTextSelection* selection, Fn fn) {
  struct Holder {
    Fn* fn;
  } holder{&fn};
  xqTLSelectEnumChars(
      selection,
      [](XQTextVisual* c, XQTextLine* l, int i, void* data) -> int { return (*static_cast<Holder*>(data)->fn)(c, l, i); },
      &holder);
}

bool Shows(PDF::YzvFont* font, uint32_t v) {
  if (!font || xqFontIsEditControl(font)) return false;
  return v == kXQCharSyntheticSpace || xqFontCodeForUnicode(font, v) >= 0;
}

const struct {
  const char* letters;
  uint32_t value;
} kLigatures[] = {{"ff", 0xFB00}, {"fi", 0xFB01}, {"fl", 0xFB02}, {"ffi", 0xFB03},
                  {"ffl", 0xFB04}, {"ft", 0xFB05}, {"st", 0xFB06}, {"IJ", 0x0132}};

// The letters of a ligature, or none (out of line: GCC 12 misreads the
// inlined copy as a free of a pointer it did not allocate).
[[gnu::noinline]] std::vector<uint32_t> LettersOf(uint32_t value) {
  std::vector<uint32_t> out;
  for (const auto& l : kLigatures) {
    if (l.value != value) continue;
    for (const char* at = l.letters; *at; ++at) out.push_back(uint32_t(*at));
    break;
  }
  return out;
}

// The presentation form of a run of letters, or 0.
uint32_t LigatureOf(const std::vector<uint32_t>& letters) {
  for (const auto& l : kLigatures) {
    const size_t n = std::strlen(l.letters);
    if (n != letters.size()) continue;
    bool same = true;
    for (size_t i = 0; i < n && same; ++i) same = letters[i] == uint32_t(l.letters[i]);
    if (same) return l.value;
  }
  return 0;
}

std::string NameOf(PDF::YzvFont* font) {
  char name[101] = {};
  if (font) xqFontGetName(font, name, 100);
  return name;
}

// The family a font belongs to: the name's family without the words that
// name the regular face ("Times-Roman" is of "Times").
std::string FamilyOf(PDF::YzvFont* font) {
  if (!font) return {};
  if (xqFontIsEditControl(font)) return "EditControl";
  const std::string name = NameOf(font);
  std::string family = xqFontFamilyName(font, name.c_str());
  for (const char* word : {"Roman", "Regular", "Book", "Normal", "Plain"}) {
    const size_t n = std::strlen(word);
    if (family.size() > n && strcasecmp(family.c_str() + family.size() - n, word) == 0) {
      family.resize(family.size() - n);
      break;
    }
  }
  return family;
}

// The glyphs placed from the matrix, on the baseline, raised by the rise
// as a line's characters hold it (the page writer writes that rise).
void Relayout(XQTextVisual* c) {
  c->header.bbox = XQRect{};
  XQMatrix m = xqMatrixFromArray(c->matrix);
  xqTextLayout(c, m);
}

// One code of the font for the value; the character is laid out again.
void SetOneCode(XQTextVisual* c, PDF::YzvFont* font, uint32_t value) {
  if (!c->string || c->string->capacity < 1) return;
  const int32_t code = value == kXQCharSyntheticSpace ? int32_t(value) : xqFontCodeForUnicode(font, value);
  c->string->length = 1;
  c->string->chars[0].ch = c->string->chars[0].code = uint16_t(code);
  c->string->chars[0].attributes = 0;  // the new code maps to the value itself
  c->flags &= ~kXQTextUnicode;
  c->font = font;
  c->fontDict = nullptr;
  Relayout(c);
}

void ScaleToSize(XQTextVisual* c, float size) { xqTLCharScaleToSize(c, size); }

// The rise is a share of the size of the character's text space unit,
// beside a matrix on the baseline.
float RiseUnit(const XQTextVisual* c) {
  return c->size > 0.0005f ? c->size : std::fabs(c->fontSize) > 0.0005f ? std::fabs(c->fontSize) : 1;
}

float AbsoluteRise(const XQTextVisual* c) { return c->rise * RiseUnit(c); }

// The character raised (lowered) to the rise, in points: the glyph moves,
// the matrix stays on the baseline.
void SetAbsoluteRise(XQTextVisual* c, float rise) {
  c->rise = rise / RiseUnit(c);
  Relayout(c);
}

int SuperScriptOf(const XQTextVisual* c) {
  SDF::Obj* v = xqTLCharGetAttribute(c, "SuperScript");
  return v && xqObjIsKind(v, 5) ? int(xqObjGetDouble(v)) : 0;
}

// ---- Font change of one character ----

struct FontChange {
  XQDoc* doc = nullptr;
  bool direct = false;
  bool rawOnly = false;
  int changed = 0;
  // The font each character goes to, by its style class (-1: one for all).
  std::map<int, PDF::YzvFont*> byClass;
  PDF::YzvFont* all = nullptr;
  // Ligatures cut into their letters: the character keeps the first, the
  // rest go in after it; with the line the walk found it on.
  struct Split {
    XQTextVisual* c;
    XQTextLine* line;
    std::vector<uint32_t> rest;
  };
  std::vector<Split> splits;
  XQTextLine* line = nullptr;  // the walk's line
  PDF::YzvFont* last = nullptr;
};

// The character's line and index: the line the walk handed over first (a
// search of the galley for each character was the square of its length),
// then the chain from the given line.
bool FindFrom(XQTextLine* near, XQTextLine* from, const XQTextVisual* c, XQTextLine** line, int* index) {
  for (int k = 0; near && k < near->count; ++k) {
    if (near->chars[k] == c) {
      *line = near;
      *index = k;
      return true;
    }
  }
  return xqTLFindObject(from, c, line, index);
}

// Another font of the target's family that shows the value, its own style
// first.
PDF::YzvFont* FamilyFontFor(XQDoc* doc, PDF::YzvFont* target, uint32_t value) {
  int count = 0;
  XQFontListEntry* list = xqFontListGet(doc, &count);
  PDF::YzvFont* other = nullptr;
  const int cls = xqFontStyleClassOf(target);
  for (int i = 0; list && i < count; ++i) {
    PDF::YzvFont* f = list[i].font;
    if (!f || f == target || !xqFontSameFamily(f, target) || !Shows(f, value)) continue;
    if (xqFontStyleClassOf(f) == cls) return f;
    if (!other) other = f;
  }
  return other;
}

// values: the character's own (xqTLCharValues), when the caller has them.
int ChangeFontOf(FontChange& fc, XQTextVisual* c, PDF::YzvFont* target,
                 const std::vector<uint32_t>* values = nullptr) {
  if (!c->font || !target || xqTLIsControlChar(c)) return 0;
  if (fc.rawOnly && !(c->flags & kXQTextUnicode)) return 0;
  if (fc.direct) {
    if (c->font == target) return 0;
    c->font = target;
    c->fontDict = nullptr;
    fc.changed = 1;
    fc.last = target;
    return 0;
  }
  std::vector<uint32_t> u = values ? *values : xqTLCharValues(c);
  if (u.empty()) return 0;
  if (u.size() == 1 && u[0] == kXQCharSyntheticSpace) {
    // The engine's own space needs no code: it takes the font as it is.
    if (c->font == target) return 0;
    c->font = target;
    c->fontDict = nullptr;
    Relayout(c);
    fc.changed = 1;
    fc.last = target;
    return 0;
  }
  if (target == c->font && u.size() == 1 && !(c->flags & kXQTextUnicode)) return 0;
  // The forms of an Arabic letter's own font are read from the page while
  // its letters still stand in it (a word set in another face and back
  // takes its forms from there), and the target's before it takes any.
  if (fc.line && u.size() == 1 && u[0] >= 0x0600 &&
      (xqArabicJoiningType(u[0]) == 'D' || xqArabicJoiningType(u[0]) == 'R')) {
    xqTLLearnJoinForms(fc.line, c->font);
    xqTLLearnJoinForms(fc.line, target);
  }
  if (u.size() == 1 && !Shows(target, u[0])) {
    // A ligature the font lacks goes as its letters when it has them.
    const std::vector<uint32_t> letters = LettersOf(u[0]);
    bool all = !letters.empty();
    for (uint32_t v : letters) all = all && Shows(target, v);
    if (all) u = letters;
  }
  if (u.size() == 1) {
    if (!Shows(target, u[0])) {
      // A character no font of the family shows keeps its own: its text is
      // never traded for a glyph that reads as something else.
      target = FamilyFontFor(fc.doc, target, u[0]);
      if (!target || target == c->font) return 0;
    }
    SetOneCode(c, target, u[0]);
  } else {
    const uint32_t lig = LigatureOf(u);
    if (lig && Shows(target, lig)) {
      SetOneCode(c, target, lig);
    } else {
      for (uint32_t v : u) {
        if (!Shows(target, v)) return 0;
      }
      SetOneCode(c, target, u[0]);
      fc.splits.push_back({c, fc.line, std::vector<uint32_t>(u.begin() + 1, u.end())});
    }
  }
  fc.changed = 1;
  fc.last = target;
  return 0;
}

int FontChangeFn(XQTextVisual* c, XQTextLine* line, void* data) {
  auto& fc = *static_cast<FontChange*>(data);
  fc.line = line;
  PDF::YzvFont* target = fc.all;
  if (!target && c->font) {
    auto it = fc.byClass.find(xqFontStyleClassOf(c->font));
    target = it == fc.byClass.end() ? nullptr : it->second;
  }
  return ChangeFontOf(fc, c, target);
}

// The letters of cut ligatures into their lines after their characters.
int InsertSplits(XQTextSelection* selection, FontChange& fc) {
  for (auto& [c, near, rest] : fc.splits) {
    XQTextLine* line = nullptr;
    int index = 0;
    if (!FindFrom(near, selection->line, c, &line, &index)) continue;
    for (size_t k = 0; k < rest.size(); ++k) {
      const int r = xqTLInsertChar(line, index + 1 + int(k), rest[k], c->font, std::fabs(c->fontSize), nullptr, nullptr);
      if (r) return r;
    }
  }
  return 0;
}

// Runs the change over the selection as one undo step: the font change,
// the letters of cut ligatures, one reflow.
int RunFontChange(XQTextSelection* selection, FontChange& fc, const char* name, int* changed) {
  if (changed) *changed = 0;
  if (!xqTLSelectIsValid(selection)) return 0;
  XQUndoEdit edit(DocOf(selection), name);
  edit.MarkTextEdit();
  if (!edit.CaptureChain(selection->line)) return 4;
  int r = xqTLSelectChangeChars(selection, name, FontChangeFn, &fc, fc.direct ? 0 : 1, 1);
  if (!r && !fc.splits.empty()) {
    r = InsertSplits(selection, fc);
    if (!r) {
      selection->line->edited = selection->line->reflowLast = 1;
      r = xqTLReflow(selection->line);
    }
  }
  if (r) return r;
  edit.Commit();
  if (changed) *changed = fc.changed;
  yzvErrorClear();
  return 0;
}

// The member of the family with the class: a font of the document's list
// in that family, else the font's own sibling or the family's font by name.
PDF::YzvFont* FamilyMember(XQDoc* doc, PDF::YzvFont* font, const char* family, int cls) {
  if (font && xqFontStyleClassOf(font) == cls) return font;
  const std::string wanted = family && *family ? std::string(family) : FamilyOf(font);
  int count = 0;
  XQFontListEntry* list = xqFontListGet(doc, &count);
  for (int i = 0; list && i < count; ++i) {
    PDF::YzvFont* f = list[i].font;
    if (f && !xqFontIsEditControl(f) && xqFontStyleClassOf(f) == cls && strcasecmp(FamilyOf(f).c_str(), wanted.c_str()) == 0) {
      return f;
    }
  }
  int found = 0;
  PDF::YzvFont* member = font ? xqFontFindStyleSibling(doc, font, cls, &found, nullptr) : nullptr;
  if (member && xqFontStyleClassOf(member) != cls) member = nullptr;
  if (!member && family && *family) {
    member = xqFontListFindStyled(doc, family, cls, false);
    if (!member) member = xqChooseDocFontByNameAndWeight(doc, family, cls);
    if (member && xqFontStyleClassOf(member) != cls) member = nullptr;
  }
  return member;
}

// Every class the selection's characters hold, resolved before anything
// changes: 15 with the family named when one has no member.
int ResolveClasses(XQTextSelection* selection, FontChange& fc, PDF::YzvFont* font, const std::string& family) {
  Walk(selection, [&](XQTextVisual* c, XQTextLine*, int) {
    if (c->font && !xqTLIsControlChar(c)) fc.byClass.emplace(xqFontStyleClassOf(c->font), nullptr);
    return 0;
  });
  for (auto& [cls, member] : fc.byClass) {
    member = FamilyMember(fc.doc, font, family.c_str(), cls);
    if (!member) {
      YZV_REPORT(15, "Font Family '%s' not available", family.c_str());
      return 15;
    }
  }
  return 0;
}

}  // namespace

int xqFontStyleClassOf(PDF::YzvFont* font) {
  if (!font) return 0;
  const int style = xqFontStyleOfFont(nullptr, font);
  return style >= 0 && style <= 3 ? style : 0;
}

// ---- Fonts and styles ----

int xqTLSelectSetFontEx(XQTextSelection* selection, PDF::YzvFont* font, int direct, int rawOnly, int* changed,
                        int keepOld, int familyAllowed) {
  (void)keepOld;  // a character the font cannot show always keeps its own
  if (changed) *changed = 0;
  if (!font || xqFontIsEditControl(font) || !xqTLSelectIsValid(selection)) return 0;
  FontChange fc;
  fc.doc = DocOf(selection);
  fc.direct = direct != 0;
  fc.rawOnly = rawOnly != 0;
  if (familyAllowed && xqFontStyleClassOf(font) == 0) {
    const int r = ResolveClasses(selection, fc, font, FamilyOf(font));
    if (r) return r;
  } else {
    fc.all = font;
  }
  return RunFontChange(selection, fc, "font", changed);
}

int xqTLSelectSetFont(XQTextSelection* selection, PDF::YzvFont* font, int direct, int rawOnly, int* changed) {
  return xqTLSelectSetFontEx(selection, font, direct, rawOnly, changed, 0, 1);
}

int xqTLSelectSetFontFamily(XQTextSelection* selection, const char* family, int rawOnly, int* changed,
                            PDF::YzvFont** lastFont) {
  if (changed) *changed = 0;
  if (!family || !*family || !xqTLSelectIsValid(selection)) return 0;
  FontChange fc;
  fc.doc = DocOf(selection);
  fc.rawOnly = rawOnly != 0;
  const int r = ResolveClasses(selection, fc, nullptr, family);
  if (r) return r;
  const int status = RunFontChange(selection, fc, "font family", changed);
  if (!status && lastFont && fc.last) *lastFont = fc.last;
  return status;
}

namespace {

struct StyleChange {
  FontChange fc;
  int mask = 0, desired = 0, result = 1;
  const char* family = nullptr;
  // The font the characters of a font and class go to (null: none), and
  // the one found for a character that font does not show.
  std::map<std::pair<PDF::YzvFont*, int>, PDF::YzvFont*> chosen;
  std::map<std::tuple<PDF::YzvFont*, int, uint32_t>, PDF::YzvFont*> alone;
};

// The member of the family with the class that shows the text's first
// character: the document's, else a face from the system asked for with
// the text (a face asked for without a character beyond the basic plane
// is made unable to show one).
PDF::YzvFont* FindStyled(StyleChange& sc, PDF::YzvFont* font, int cls, const std::vector<uint32_t>& u) {
  const uint32_t first = u.empty() ? 32 : u[0];
  const std::string family = sc.family ? std::string(sc.family) : FamilyOf(font);
  PDF::YzvFont* member = sc.family ? FamilyMember(sc.fc.doc, nullptr, sc.family, cls)
                                   : FamilyMember(sc.fc.doc, font, family.c_str(), cls);
  // Fonts of one name (a subset of each): the one that shows the text.
  for (int hops = 0; member && !Shows(member, first) && hops < 64; ++hops) {
    member = xqFontListNextSameName(sc.fc.doc, member);
  }
  if (member) return member;
  std::string text;
  for (uint32_t v : u) {
    char utf8[5] = {};
    yzvUtf8EncodeCodePoint(v, utf8);
    text += utf8;
  }
  member = xqFontRequestFind(sc.fc.doc, family.c_str(), (cls & 1) != 0, (cls & 2) != 0, text.c_str(), nullptr);
  return member && Shows(member, first) && xqFontStyleClassOf(member) == cls ? member : nullptr;
}

PDF::YzvFont* StyledFontFor(StyleChange& sc, XQTextVisual* c, int cls, const std::vector<uint32_t>& u) {
  const uint32_t first = u.empty() ? 32 : u[0];
  const auto key = std::make_pair(c->font, cls);
  auto it = sc.chosen.find(key);
  if (it == sc.chosen.end()) it = sc.chosen.emplace(key, FindStyled(sc, c->font, cls, u)).first;
  PDF::YzvFont* member = it->second;
  if (member && !Shows(member, first)) {
    // Chosen for another character, the face lacks this one (a subset, or
    // a face loaded for the basic plane): one is sought for it alone.
    const auto one = std::make_tuple(c->font, cls, first);
    auto at = sc.alone.find(one);
    if (at == sc.alone.end()) at = sc.alone.emplace(one, FindStyled(sc, c->font, cls, u)).first;
    if (at->second) member = at->second;
  }
  return member;
}

int StyleFn(XQTextVisual* c, XQTextLine* line, void* data) {
  auto& sc = *static_cast<StyleChange*>(data);
  sc.fc.line = line;
  if (!c->font || xqTLIsControlChar(c)) return 0;
  if ((sc.mask & 1) && !(sc.desired & 1) && c->syntheticBold) {
    c->syntheticBold = 0;
    sc.fc.changed = 1;
    return 0;
  }
  const int cls = xqFontStyleClassOf(c->font);
  const int wanted = sc.mask ? ((cls & ~sc.mask) | (sc.desired & sc.mask)) & 3 : 0;
  if (wanted == cls) return 0;
  // A space needs no face of its own: it goes with one when there is one.
  const std::vector<uint32_t> u = xqTLCharValues(c);
  const bool blank = u.empty() || (u.size() == 1 && (u[0] <= 32 || u[0] == kXQCharSyntheticSpace));
  PDF::YzvFont* target = StyledFontFor(sc, c, wanted, u);
  PDF::YzvFont* before = c->font;
  const int r = target ? ChangeFontOf(sc.fc, c, target, &u) : 0;
  // A character that kept its face did not take the style.
  if (!blank && c->font == before) sc.result = 0;
  return r;
}

}  // namespace

int xqTLSelectSetStyleInFamily(XQPage* page, XQTextSelection* selection, int mask, int desired, int* result,
                               const char* familyName) {
  if (result) *result = 1;
  if (!xqTLSelectIsValid(selection)) return 0;
  StyleChange sc;
  sc.fc.doc = page ? xqPageGetDoc(page) : DocOf(selection);
  sc.mask = mask & 3;
  sc.desired = desired & 3;
  sc.family = familyName && *familyName ? familyName : nullptr;
  XQUndoEdit edit(DocOf(selection), "style");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(selection->line)) return 4;
  int r = xqTLSelectChangeChars(selection, "style", StyleFn, &sc, 1, 1);
  if (!r && !sc.fc.splits.empty()) {
    r = InsertSplits(selection, sc.fc);
    if (!r) {
      selection->line->edited = selection->line->reflowLast = 1;
      r = xqTLReflow(selection->line);
    }
  }
  if (r) return r;
  edit.Commit();
  if (result) *result = sc.result;
  yzvErrorClear();
  return 0;
}

int xqTLSelectSetStyle(XQPage* page, XQTextSelection* selection, int mask, int desired, int* result) {
  return xqTLSelectSetStyleInFamily(page, selection, mask, desired, result, nullptr);
}

int xqTLSelectSetHorizScale(XQTextSelection* selection, float percent) { return xqTLSelectSetHScale(selection, percent); }

// ---- Attributes ----

SDF::Obj* xqTLCharGetAttribute(const XQTextVisual* c, const char* key) {
  if (!c || !key || xqTLIsControlChar(c)) return nullptr;
  SDF::Obj* dict = c->header.dict;
  return dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, key) : nullptr;
}

namespace {

// Characters share attribute dictionaries (a copy and its original), so a
// changed one is never changed in place: the characters that shared one
// share its changed copy.
struct AttributeSet {
  PDF::PDFDoc* library = nullptr;
  const char* key = nullptr;
  SDF::Obj* value = nullptr;
  std::map<SDF::Obj*, SDF::Obj*> fresh;
};

int SetAttributeOf(AttributeSet& as, XQTextVisual* c) {
  if (xqTLIsControlChar(c)) return 0;
  SDF::Obj* dict = c->header.dict && xqObjIsKind(c->header.dict, 1) ? c->header.dict : nullptr;
  if (dict) {
    if (SDF::Obj* old = xqDictFind(dict, as.key); old && xqObjEqual(old, as.value)) return 0;
  }
  auto at = as.fresh.find(dict);
  SDF::Obj* copy = at == as.fresh.end() ? nullptr : at->second;
  if (!copy) {
    copy = as.library ? xqObjCreateIndirectDict(as.library->GetSDFDoc()) : nullptr;
    if (!copy) {
      YZV_REPORT(4, "Out of memory (%s)", "xqTLSelectSetAttribute");
      return 4;
    }
    if (dict) xqDictCopyAll(copy, dict);
    xqDictPutCopy(copy, as.key, as.value);
    as.fresh.emplace(dict, copy);
  }
  c->header.dict = copy;
  return 0;
}

}  // namespace

int xqTLSelectSetAttribute(XQTextSelection* selection, const char* key, SDF::Obj* value) {
  if (!key || !value || !xqTLSelectIsValid(selection)) return 0;
  AttributeSet as;
  as.library = xqDocGetKyvDoc(DocOf(selection));
  as.key = key;
  as.value = value;
  return xqTLSelectChangeChars(
      selection, "attribute",
      [](XQTextVisual* c, XQTextLine*, void* data) { return SetAttributeOf(*static_cast<AttributeSet*>(data), c); },
      &as, 0, 1);
}

float xqTLNominalSizeOf(const XQTextVisual* c) {
  if (!c) return 0;
  const float size = xqTLCharShownSize(c);
  return SuperScriptOf(c) != 0 ? size / kSuperScale : size;
}

int xqTLSetCharFontSize(XQTextVisual* c, XQTextLine* line, int index, const float* size) {
  (void)index;
  if (!c || !size || !(*size > 0) || !std::isfinite(*size) || *size > 4000) return 0;
  XQUndoEdit edit(line ? xqPageGetDoc(line->page) : nullptr, "font size");
  edit.MarkTextEdit();
  if (line && !edit.CaptureChain(line)) return 4;
  ScaleToSize(c, *size);
  if (line) {
    xqPageMarkModified(line->page, &c->header);
    xqTLComputeBBox(line);
    line->changed = line->edited = line->reflowLast = 1;
    xqPageNextSerial(line->page);
  }
  edit.Commit();
  return 0;
}

int xqTLSelectRelayout(XQTextSelection* selection) {
  if (!xqTLSelectIsValid(selection)) return 0;
  XQTextLine* end = nullptr;
  int end_index = 0;
  XQTextLine* start = nullptr;
  int start_index = 0;
  if (!xqTLSelectGetStart(selection, &start, &start_index) || !xqTLSelectGetEnd(selection, &end, &end_index)) return 0;
  int walked = 0;
  for (XQTextLine* l = start; l && walked < kMaxWalk; l = l->next, ++walked) {
    for (int i = l == start ? start_index : 0; i < l->count; ++i) Relayout(l->chars[i]);
    xqTLComputeBBox(l);
    l->changed = l->edited = l->reflowLast = 1;
    if (l == end) break;
  }
  return xqTLReflow(start);
}

// ---- Superscript ----

namespace {

struct SuperChange {
  AttributeSet as;
  SDF::Obj* value = nullptr;
  int mode = 0;
  XQTextVisual* first = nullptr;
};

// Raised (lowered) text beside the position whose size is nearest t, within
// 1.4 points: the character just before when it is raised the same way,
// else the nearest in size on the line.
const XQTextVisual* Model(XQTextLine* line, int index, int mode, float t) {
  auto raised = [&](const XQTextVisual* c) {
    if (!c || xqTLIsControlChar(c)) return false;
    const float r = AbsoluteRise(c);
    return std::fabs(r) >= 0.0005f && (r > 0) == (mode > 0);
  };
  XQTextLine* l = line;
  int i = index;
  if (xqTLPrevPos(&l, &i) && raised(l->chars[i])) return l->chars[i];
  const XQTextVisual* best = nullptr;
  float distance = 0;
  for (int k = 0; k < line->count; ++k) {
    const XQTextVisual* c = line->chars[k];
    if (k == index || !raised(c)) continue;
    const float d = std::fabs(xqTLCharShownSize(c) - t);
    if (!best || d < distance) {
      best = c;
      distance = d;
      if (d < 0.0005f) break;
    }
  }
  return best && distance < 1.4f ? best : nullptr;
}

int SuperFn(XQTextVisual* c, XQTextLine* line, void* data) {
  auto& sc = *static_cast<SuperChange*>(data);
  int index = 0;
  XQTextLine* at = nullptr;
  if (!FindFrom(line, line, c, &at, &index)) return 0;
  if (SuperScriptOf(c) != 0) {
    // Back to the size and rise of the nearest plain text before it.
    XQTextLine* l = at;
    int i = index;
    const XQTextVisual* plain = nullptr;
    for (int hops = 0; !plain && hops < 100000 && xqTLPrevPos(&l, &i); ++hops) {
      const XQTextVisual* p = l->chars[i];
      if (!xqTLIsControlChar(p) && SuperScriptOf(p) == 0) plain = p;
    }
    if (plain) {
      const float rise = AbsoluteRise(plain);
      ScaleToSize(c, xqTLCharShownSize(plain));
      SetAbsoluteRise(c, rise);
    } else {
      SetAbsoluteRise(c, 0);
      ScaleToSize(c, xqTLCharShownSize(c) / kSuperScale);
    }
  }
  if (sc.mode != 0) {
    const float t = xqTLCharShownSize(c) * kSuperScale;
    if (const XQTextVisual* m = Model(at, index, sc.mode, t)) {
      const float rise = AbsoluteRise(m);
      ScaleToSize(c, xqTLCharShownSize(m));
      SetAbsoluteRise(c, rise);
    } else {
      ScaleToSize(c, t);
      const float first = sc.first ? xqTLCharShownSize(sc.first) : t;
      SetAbsoluteRise(c, first * (sc.mode > 0 ? 0.5f : -0.5f));
    }
  }
  return SetAttributeOf(sc.as, c);
}

}  // namespace

int xqTLSelectSetSuperScript(XQTextSelection* selection, int mode) {
  if (!xqTLSelectIsValid(selection)) return 0;
  if (mode < -1 || mode > 1) {
    YZV_REPORT(24, "The superscript mode %d is not -1, 0 or 1", mode);
    return 24;
  }
  XQDoc* doc = DocOf(selection);
  SDF::Obj* scratch = xqDocGetScratch(doc);
  if (!scratch) return 0;
  SuperChange sc;
  sc.mode = mode;
  sc.first = selection->first;
  sc.as.library = xqDocGetKyvDoc(doc);
  sc.as.key = "SuperScript";
  sc.as.value = xqDictPutNumber(scratch, "Annon Int", double(mode));
  XQUndoEdit edit(doc, "superscript");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(selection->line)) return 4;
  int r = xqTLSelectChangeChars(selection, "superscript", SuperFn, &sc, 1, 0);
  if (!r) r = xqTLSelectStampParas(selection, 0);
  if (r) return r;
  edit.Commit();
  yzvErrorClear();
  return 0;
}

// ---- What the selection has in common ----

namespace {

PDF::YzvFont* ParagraphFont(XQTextSelection* selection) {
  SDF::Obj* dict = xqTLParaGetDict(selection->line, nullptr);
  return dict ? xqStyleGetFont(DocOf(selection), dict) : nullptr;
}

char* Dup(const std::string& s) {
  char* out = static_cast<char*>(std::malloc(s.size() + 1));
  if (!out) {
    YZV_REPORT(4, "Out of memory (%s)", "xqTLSelectGetCommonFontName");
    return nullptr;
  }
  std::memcpy(out, s.data(), s.size());
  out[s.size()] = 0;
  return out;
}

}  // namespace

char* xqTLSelectGetCommonFontName(XQTextSelection* selection, int* fromParagraph, char** family) {
  if (fromParagraph) *fromParagraph = 0;
  if (family) *family = nullptr;
  if (!xqTLSelectIsValid(selection) || !selection->first) return nullptr;
  XQTextVisual* first = selection->first;
  std::string common = FamilyOf(first->font);
  bool differ = false;
  Walk(selection, [&](XQTextVisual* c, XQTextLine*, int) {
    if (!c || xqTLIsControlChar(c) || !c->font) return 0;
    const std::string f = FamilyOf(c->font);
    if (common == "EditControl" || common.empty()) {
      common = f;
    } else if (f != common) {
      YZV_REPORT(29, "Mismatch");
      differ = true;
      return 29;
    }
    return 0;
  });
  if (differ) return nullptr;
  PDF::YzvFont* source = first->font;
  if (xqTLIsControlChar(first)) {
    if (fromParagraph) *fromParagraph = 1;
    if (PDF::YzvFont* f = ParagraphFont(selection)) source = f;
  }
  std::string name = NameOf(source);
  // A tag with nothing after it is all the name there is.
  if (const char* bare = yzvStripSubsetPrefix(name.c_str()); *bare) name.erase(0, size_t(bare - name.c_str()));
  if (name.size() > 100) name.resize(100);
  if (family) *family = Dup(common);
  return Dup(name);
}

char* xqTLSelectGetFontName(XQTextSelection* selection, int* fromParagraph) {
  return xqTLSelectGetCommonFontName(selection, fromParagraph, nullptr);
}

PDF::YzvFont* xqTLSelectGetCommonFontAndSize(XQTextSelection* selection, float* size) {
  if (size) *size = -1;
  if (!xqTLSelectIsValid(selection) || !selection->first) return nullptr;
  XQTextVisual* first = selection->first;
  // The first ordinary character sets the size: a paragraph end has none.
  float s = -1;
  bool mixed = false;
  Walk(selection, [&](XQTextVisual* c, XQTextLine*, int) {
    if (xqTLIsControlChar(c)) return 0;
    const float n = xqTLNominalSizeOf(c);
    if (s < 0) {
      s = n;
    } else if (std::fabs(n - s) >= 0.05f) {
      mixed = true;
      return 29;
    }
    return 0;
  });
  if (size) *size = mixed ? -1.0f : s;
  PDF::YzvFont* font = nullptr;
  bool differ = false;
  Walk(selection, [&](XQTextVisual* c, XQTextLine*, int) {
    if (xqTLIsControlChar(c) || !c->font) return 0;
    if (!font) {
      font = c->font;
    } else if (c->font != font) {
      differ = true;
      return 29;
    }
    return 0;
  });
  if (differ) {
    YZV_REPORT(29, "Mismatch");
    return nullptr;
  }
  if (xqTLIsControlChar(first)) {
    if (PDF::YzvFont* f = ParagraphFont(selection)) return f;
  }
  return font;
}

SDF::Obj* xqTLSelectGetCommonParaEntry(XQTextSelection* selection, const char* key, const char* format) {
  if (!key) return nullptr;
  XQTextSelection* whole = xqTLSelectExtendToParas(selection);
  if (!whole) return nullptr;
  XQTextLine* end = nullptr;
  int end_index = 0;
  if (!xqTLSelectGetEnd(whole, &end, &end_index)) {
    xqTLSelectFree(whole);
    return nullptr;
  }
  auto same = [&](SDF::Obj* a, SDF::Obj* b) {
    if (!a || !b) return a == b;
    if (!format) return xqObjEqual(a, b);
    if (xqObjIsKind(a, 5) != xqObjIsKind(b, 5)) return false;
    if (!xqObjIsKind(a, 5)) return xqObjEqual(a, b);
    char ta[64], tb[64];
    std::snprintf(ta, sizeof(ta), format, xqObjGetDouble(a));
    std::snprintf(tb, sizeof(tb), format, xqObjGetDouble(b));
    return std::strcmp(ta, tb) == 0;
  };
  SDF::Obj* first = nullptr;
  bool started = false, differ = false;
  int walked = 0;
  for (XQTextLine* l = whole->line; l && walked < kMaxWalk && !differ; l = l->next, ++walked) {
    if (xqTLEndsPara(l) || l == end) {
      SDF::Obj* dict = xqTLParaGetDict(l, nullptr);
      SDF::Obj* v = dict ? xqStyleGetAttrValue(dict, key) : nullptr;
      if (!started) {
        first = v;
        started = true;
      } else if (!same(first, v)) {
        differ = true;
      }
    }
    if (l == end) break;
  }
  xqTLSelectFree(whole);
  return differ ? nullptr : first;
}

int xqTLSelectAddSwatches(XQTextSelection* selection) {
  XQDoc* doc = DocOf(selection);
  if (!doc) return 0;
  const XQColour* previous = nullptr;
  auto add = [&](const XQColour* colour) {
    if (!colour || (previous && !xqColourDiffers(previous, colour))) return;
    previous = colour;
    if (xqSwatchIndexOf(doc, colour, false) < 0) xqSwatchAdd(doc, colour, true);
  };
  Walk(selection, [&](XQTextVisual* c, XQTextLine*, int) {
    if (xqTLIsControlChar(c)) return 0;
    if (xqTextIsFillMode(c)) add(xqTextColourGet(&c->fill));
    if (xqTextIsStrokeMode(c)) add(xqTextColourGet(&c->stroke));
    return 0;
  });
  return 0;
}

XQTextVisual* xqTLSelectFindFontFamily(XQTextSelection* selection, const char* familyName) {
  if (!familyName) return nullptr;
  XQTextVisual* found = nullptr;
  Walk(selection, [&](XQTextVisual* c, XQTextLine*, int) {
    if (!c->font || FamilyOf(c->font) != familyName) return 0;
    found = c;
    return 1;
  });
  return found;
}

int xqTLSelectFontCovers(XQTextSelection* selection, PDF::YzvFont* font) {
  if (!font) return 0;
  bool missing = false;
  Walk(selection, [&](XQTextVisual* c, XQTextLine*, int) {
    if (!c->font || xqTLIsControlChar(c)) return 0;
    const std::vector<uint32_t> u = xqTLCharValues(c);
    // A ligature is covered by its own form or by all of its letters.
    if (u.size() > 1 && Shows(font, LigatureOf(u))) return 0;
    auto lacking = std::find_if(u.begin(), u.end(), [&](uint32_t v) { return !Shows(font, v); });
    if (lacking == u.end()) return 0;
    YZV_REPORT(26, "Character U+%04X is not available in font %s", unsigned(*lacking), xqFontShownName(font).c_str());
    missing = true;
    return 26;
  });
  return missing ? 0 : 1;
}

int xqTLCharIsBold(XQTextVisual* c, XQTextLine*, int, void*) {
  if (!c || xqTLIsControlChar(c) || !c->font) return 0;
  if (c->syntheticBold) return 1;
  return (xqFontStyleClassOf(c->font) & 1) != 0;
}

int xqTLCharIsItalic(XQTextVisual* c, XQTextLine*, int, void*) {
  if (!c || xqTLIsControlChar(c) || !c->font) return 0;
  return (xqFontStyleClassOf(c->font) & 2) != 0;
}

}  // namespace kyv::Qestra

namespace kyv::Qestra {

int xqTLSetCharSize(XQTextVisual* c, float size) {
  if (!c || !(size > 0) || !std::isfinite(size) || size > 4000) return 0;
  // A raised character keeps its share of the size it is raised from.
  xqTLCharScaleToSize(c, SuperScriptOf(c) != 0 ? size * kSuperScale : size);
  return 0;
}

int xqTLSetCharSizeKeep(XQTextVisual* c, float size) {
  if (!c || !(size > 0)) return 0;
  const int status = xqTLSetCharSize(c, size);
  if (status == 0) c->originalSize = xqTLCharShownSize(c);
  return status;
}

int xqTLCheckGalleyKind(XQTextLine*, uint8_t*) { return 0; }

}  // namespace kyv::Qestra

namespace kyv::Qestra {

namespace {

// The most common (font, size) pair from the line on, to the end line
// (exclusive; null: the chain's end); the earliest on ties. The size is the
// one shown: text written with "1 Tf" and its size in the matrix counted
// every size as 1, and the line spacing and paragraph tests built on it
// saw a page of 12-point text as 1-point text.
PDF::YzvFont* MostCommonFont(XQTextLine* from, XQTextLine* end, float* outSize) {
  if (outSize) *outSize = 1;
  struct Pair {
    PDF::YzvFont* font;
    float size;
    int count;
  };
  // A page of thousands of faces counts its first ones: the answer is the
  // same for any real text.
  constexpr size_t kMaxPairs = 499;
  std::vector<Pair> pairs;
  int walked = 0;
  for (XQTextLine* l = from; l && l != end && walked < kMaxWalk; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c)) continue;
      const float size = xqTLCharShownSize(c);
      auto it = std::find_if(pairs.begin(), pairs.end(),
                             [&](const Pair& p) { return p.font == c->font && std::fabs(p.size - size) < 0.0005f; });
      if (it != pairs.end()) {
        ++it->count;
      } else if (pairs.size() < kMaxPairs) {
        pairs.push_back({c->font, size, 1});
      }
    }
  }
  const Pair* best = nullptr;
  for (const Pair& p : pairs) {
    if (!best || p.count > best->count) best = &p;
  }
  if (!best) return nullptr;
  if (outSize) *outSize = best->size;
  return best->font;
}

}  // namespace

PDF::YzvFont* xqTLGetMostCommonFont(XQTextLine* line, float* outSize) {
  return MostCommonFont(xqTLFirstOfChain(line), nullptr, outSize);
}

PDF::YzvFont* xqTLGetMostCommonFontOfLine(XQTextLine* line, float* outSize) {
  return MostCommonFont(line, line ? line->next : nullptr, outSize);
}

PDF::YzvFont* xqTLGalleyMostCommonFont(XQGalley* g, float* outSize) {
  if (outSize) *outSize = 1;
  if (!g || !g->firstLine) return nullptr;
  XQTextLine* last = nullptr;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxWalk; l = l->next, ++walked) {
    if (l->count > 0) last = l;
  }
  return last ? MostCommonFont(g->firstLine, last->next, outSize) : nullptr;
}

float xqTLLargestNominalSize(XQTextLine* line) {
  float largest = 0;
  for (int i = 0; line && i < line->count; ++i) {
    const XQTextVisual* c = line->chars[i];
    if (xqTLIsControlChar(c)) continue;
    const float size = c->originalSize > 0 ? c->originalSize : xqTLCharShownSize(c);
    largest = std::max(largest, SuperScriptOf(c) != 0 ? size / kSuperScale : size);
  }
  return largest;
}

}  // namespace kyv::Qestra
