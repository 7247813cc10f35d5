/*
 * Reads text, characters and extents out of laid-out lines, and steps a line-and-index position
 * from one text character to the next. Character tests go through the glyph's code, while
 * whole-line text comes from xqTLGetStr and is then turned to UTF-8 or cut to its first word.
 * Strings handed back as raw pointers are malloc memory that the caller releases with free.
 * xqTLGetExtent and xqTLMarkParaChanged also write to line state, so they are not plain lookups. A
 * few helpers at the end read annotation and stored galley dictionaries instead.
 */
#include "Qestra/xqd/xqtlqueries.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqgeometry.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// Bounds the walks along linked lines, so a chain that loops back on itself still ends.
constexpr int kMaxSteps = 10000000;

// An index out of range is clamped, not refused: on a line of 5 glyphs, 9 gives glyph 4 and -1
// gives glyph 0. Null means there is no line or it is empty.
const XQTextVisual* At(XQTextLine* line, int index) {
  if (!line || line->count <= 0) return nullptr;
  return line->chars[std::clamp(index, 0, line->count - 1)];
}

bool IsControl(const XQTextVisual* c, uint32_t code) { return c && xqTLIsControlChar(c) && xqTLCharCode(c) == code; }

// Passed over by the text walks: line ends and soft hyphens.
bool Passed(XQTextLine* line, int index) {
  // A position outside the line's glyphs does not count as passed over, so StepText stops there
  // and reports it.
  if (!line || index < 0 || index >= line->count) return false;
  const XQTextVisual* c = line->chars[index];
  return IsControl(c, kXQCharParaEnd) || IsControl(c, kXQCharLineBreak) || xqTextIsSoftHyphen(c);
}

void AppendUtf8(std::string& out, uint32_t v) {
  if (v < 0x80) {
    out += char(v);
  } else if (v < 0x800) {
    // U+00E9 takes this branch: 0xE9 >> 6 is 3, giving C3, and its low six bits are 0x29, giving
    // A9.
    out += char(0xC0 | (v >> 6));
    out += char(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    out += char(0xE0 | (v >> 12));
    out += char(0x80 | ((v >> 6) & 0x3F));
    out += char(0x80 | (v & 0x3F));
  } else {
    out += char(0xF0 | (v >> 18));
    out += char(0x80 | ((v >> 12) & 0x3F));
    out += char(0x80 | ((v >> 6) & 0x3F));
    out += char(0x80 | (v & 0x3F));
  }
}

char* Copy(const std::string& s) {
  auto* out = static_cast<char*>(std::malloc(s.size() + 1));
  if (out) std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

}  // namespace

uint32_t xqTLUnicodeAt(XQTextLine* line, int index) {
  if (!line || index < 0 || index >= line->count) return 0;
  return xqTLCharCode(line->chars[index]);
}

// Tries the font's mapping of the glyph's first code, unless the glyph is a control or its codes
// are Unicode already. When the mapping is null or empty, the bare code is returned as a
// one-character string.
ichar* xqTLGetUnicharStr(XQTextLine* line, int index) {
  if (!line || index < 0 || index >= line->count) return nullptr;
  const XQTextVisual* c = line->chars[index];
  if (!xqTLIsControlChar(c) && !(c->flags & kXQTextUnicode) && c->font && c->string && c->string->length > 0) {
    ichar* text = xqFontCodeToUnicodeString(c->font, c->string->chars[0].ch, 0);
    if (text && text[0]) return text;
    std::free(text);
  }
  auto* out = static_cast<ichar*>(std::malloc(2 * sizeof(ichar)));
  if (!out) return nullptr;
  const uint32_t code = c->string && c->string->length > 0 ? c->string->chars[0].ch : 0;
  // A code of 0 would end the string at its start, so the synthetic space takes its place.
  out[0] = ichar(code == 0 ? kXQCharSyntheticSpace : code);
  out[1] = 0;
  return out;
}

// A null line gives the text "(NULL)"; a null result means the line's text or the copy could not
// be had.
char* xqTLGetText(XQTextLine* line) {
  if (!line) return Copy("(NULL)");
  ichar* text = xqTLGetStr(line);
  if (!text) return nullptr;
  std::string out;
  for (const ichar* at = text; *at; ++at) {
    uint32_t v = *at;
    // A pair of halves is one value.
    if (v >= 0xD800 && v <= 0xDBFF && at[1] >= 0xDC00 && at[1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      v = 0x10000 + ((v - 0xD800) << 10) + (uint32_t(at[1]) - 0xDC00);
      ++at;
    }
    AppendUtf8(out, v);
  }
  std::free(text);
  return Copy(out);
}

std::string xqTLCharUtf8(const XQTextVisual* c) {
  std::string out;
  if (c) {
    for (const uint32_t v : xqTLCharValues(c)) AppendUtf8(out, v);
  }
  return out;
}

ichar* xqTLGetFirstWord(XQTextLine* line) {
  if (!line) return nullptr;
  ichar* text = xqTLGetStr(line);
  if (!text) return nullptr;
  auto space = [](ichar c) { return c == 32 || c == 9 || c == 10 || c == 13 || c == 0xA0; };
  ichar* start = text;
  while (*start && space(*start)) ++start;
  ichar* end = start;
  while (*end && !space(*end)) ++end;
  const size_t n = size_t(end - start);
  // The word moves to the front of the buffer because the caller must free the pointer that was
  // allocated. The ranges may overlap, hence memmove. A line of blanks gives an empty string, not
  // null.
  std::memmove(text, start, n * sizeof(ichar));
  text[n] = 0;
  return text;
}

bool xqTLIsLineFeedAt(XQTextLine* line, int index) { return IsControl(At(line, index), kXQCharParaEnd); }

bool xqTLIsSoftHyphenAt(XQTextLine* line, int index) {
  const XQTextVisual* c = At(line, index);
  return c && xqTextIsSoftHyphen(c);
}

bool xqTLEndsSoftHyphen(XQTextLine* line) { return line && xqTLIsSoftHyphenAt(line, line->count - 1); }

bool xqTLEndsHyphen(XQTextLine* line) {
  if (!line || line->count < 2) return false;
  // Trailing blanks are skipped down to index 1, so a hyphen that is the line's first glyph never
  // counts.
  int i = line->count - 1;
  while (i > 1 && xqTLIsSpaceChar(line->chars[i])) --i;
  const uint32_t code = xqTLCharCode(line->chars[i]);
  return code == '-' || code == 0xAD;
}

bool xqTLChainHasBreak(XQTextLine* line) {
  int walked = 0;
  // The last line of the chain is not tested: a break counts when another line follows it.
  for (XQTextLine* l = line; l && l->next && walked < kMaxSteps; l = l->next, ++walked) {
    if (xqTLEndsBreak(l)) return true;
  }
  return false;
}

namespace {

// Steps while the position reached is one the text walks pass; the
// position is written only when one is found.
bool StepText(XQTextLine** line, int* index, bool (*step)(XQTextLine**, int*)) {
  if (!line || !index || !*line) return false;
  XQTextLine* l = *line;
  int i = *index;
  for (int steps = 0; steps < kMaxSteps; ++steps) {
    // The step comes before the test, so the starting position is never the answer.
    if (!step(&l, &i)) return false;
    if (!Passed(l, i)) {
      *line = l;
      *index = i;
      return true;
    }
  }
  return false;
}

}  // namespace

bool xqTLNextTextPos(XQTextLine** line, int* index) { return StepText(line, index, xqTLNextPos); }
bool xqTLPrevTextPos(XQTextLine** line, int* index) { return StepText(line, index, xqTLPrevPos); }

bool xqTLIsTextAnnot(SDF::Obj* annot) {
  SDF::Obj* subtype = annot && xqObjIsKind(annot, 1) ? xqDictFind(annot, "Subtype") : nullptr;
  return subtype && xqObjIsKind(subtype, 2) && std::string_view(xqObjGetName(subtype)) == "Text";
}

bool xqTLIsTextNoteAnnot(SDF::Obj* annot) {
  if (!xqTLIsTextAnnot(annot)) return false;
  SDF::Obj* name = xqDictFind(annot, "Name");
  // An annotation without a Name passes, as PDF gives it the Note icon by default.
  if (!name) return true;
  if (!xqObjIsKind(name, 2)) return false;
  const std::string_view n = xqObjGetName(name);
  for (const char* note : {"Comment", "Help", "Insert", "Key", "NewParagraph", "Note", "Paragraph"}) {
    if (n == note) return true;
  }
  return false;
}

int xqTLGetExtent(XQTextLine* line, XQRect* out) {
  if (!line || !out) return 0;
  bool any = false;
  XQRect r{};
  auto add = [&](const XQRect& b) {
    if (b.top == b.bottom && b.left == b.right) return;  // no box
    const XQRect n = xqRectNormalised(b);
    // Page space runs upwards, so the union takes the larger top and the smaller bottom: 700 to
    // 690 joined with 650 to 640 gives 700 to 640.
    r = any ? XQRect{std::max(r.top, n.top), std::min(r.left, n.left), std::min(r.bottom, n.bottom), std::max(r.right, n.right)} : n;
    any = true;
  };
  if (line->galley) add(line->galley->bbox);
  const XQRect& b = line->bbox;
  // The line's own box is in display space and is converted before it joins the others.
  add(xqPageRectFromDisplay(line->page, XQDisplayRect{b.top, b.left, b.bottom, b.right}));
  add(line->damageBox);
  for (int i = 0; i < line->count; ++i) add(line->chars[i]->header.bbox);
  // The old damage box is already in the result; resetting it here means a second call may give a
  // smaller extent.
  line->damageBox = line->lastBox;
  *out = r;
  return 1;
}

void xqTLMarkParaChanged(XQTextLine* line) {
  if (XQTextLine* first = line ? xqTLParaFirstLine(line) : nullptr) first->changed = 1;
}

int xqTLGalleyIsTextPlus(XQPage* page, int id) {
  if (!page || id == 0) return 0;
  SDF::Obj* dict = xqTLGalleyStoredDict(xqPageGetDoc(page), id);
  SDF::Obj* v = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, "TextPlus") : nullptr;
  return v && xqObjIsKind(v, 4) && xqObjGetBool(v) ? 1 : 0;
}

}  // namespace kyv::Qestra
