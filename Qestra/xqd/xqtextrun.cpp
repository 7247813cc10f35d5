/*
 * Joins neighbouring text objects into runs, turns characters into export text, writes one
 * formatted integer, and puts links over selections. The run functions share Walk, which follows
 * document order and lets Continues decide whether each text object still belongs.
 * xqTextCombineRun then concatenates the members' glyphs into a new string, while xqTextRunLength
 * only counts them. Export works on one character at a time and appends to the caller's output,
 * whose settings steer each replacement.
 */
#include "Qestra/xqd/xqtextrun.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "Filters/FilterWriter.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtlannotref.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr float kSame = 0.0005f;
constexpr uint16_t kSpaceCode = 0xE501;

bool Near(float a, float b, float tolerance = kSame) { return std::fabs(a - b) <= tolerance; }

XQTextVisual* AsText(XQVisual* v) {
  return v && v->type == XQ_VIS_TEXT ? reinterpret_cast<XQTextVisual*>(v) : nullptr;
}

// xqTextUnicodeWide hands over a buffer that is freed here; a null one becomes an empty string.
std::u16string UnicodeOf(const XQTextVisual* t) {
  ichar* u = xqTextUnicodeWide(&t->header);
  std::u16string out = u ? std::u16string(u) : std::u16string();
  std::free(u);
  return out;
}

// Tells a split surrogate pair from a whole one: D83D DE00 is stepped over as a pair, while D83D
// at the end, or DE00 with no high half before it, gives true.
bool HasLoneHalf(const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u < 0xD800 || u > 0xDFFF) continue;
    if (u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    return true;
  }
  return false;
}

// The filler glyph the engine writes where a glyph has no place: its box
// values are 99, 98, 97 and 96.
bool IsFiller(const XQTextVisual* t) {
  if (!t->string || t->string->length == 0) return false;
  const XQChar& g = t->string->chars[0];
  return g.x0 == 99 && g.y0 == 98 && g.x1 == 97 && g.y1 == 96;
}

float Angle(const XQTextVisual* t) { return std::atan2(t->matrix[1], t->matrix[0]); }

// Whether next continues the run that ends with last.
bool Continues(const XQTextVisual* first, const XQTextVisual* last, const XQTextVisual* next, PDF::YzvFont* font,
               const XQCombineOptions& options) {
  // The tests below read chars[0] of both strings, so an object without glyphs has to end the run
  // first.
  if (!next->string || next->string->length == 0 || !last->string || last->string->length == 0) return false;
  if (font && next->font != font) return false;
  if (!options.noSpaceSplit && next->string->length == 1) {
    // A lone no-break space stands apart, as does a space after a run
    // that starts with one.
    const std::u16string u = UnicodeOf(next);
    const std::u16string f = UnicodeOf(first);
    const bool nbsp = !u.empty() && u[0] == 0xA0;
    const bool space_after_nbsp = !u.empty() && u[0] == u' ' && !f.empty() && f[0] == 0xA0;
    if (u.size() != 1 && (nbsp || space_after_nbsp)) return false;
  }
  // Selection is left out of the comparison, so selecting part of a run does not split it.
  const int32_t flag_mask = ~int32_t(kXQTextSelected);
  if ((last->flags & flag_mask) != (next->flags & flag_mask) || last->font != next->font) return false;
  if (last->header.extGStates != next->header.extGStates || !Near(last->hScale, next->hScale)) return false;
  if (next->string->chars[0].code == kSpaceCode || next->header.contentIndex < 0) return false;
  // These are compared as pointers, not by content. A character given its own dictionary by
  // xqTextSetAttrNumber therefore leaves the run, even if its neighbour holds equal values.
  if (last->header.mcProps != next->header.mcProps || last->props != next->props) return false;
  if (xqTLCharIsVertical(last) != xqTLCharIsVertical(next)) return false;
  if (!Near(last->fontSize, next->fontSize) || !Near(last->rise, next->rise)) return false;
  for (int i = 0; i < 4; ++i) {
    if (!Near(last->matrix[i], next->matrix[i])) return false;
  }
  const float angle = Angle(last);
  // Not implied by the matrix test above, whose tolerance is absolute: at a tiny scale, (0.001, 0)
  // and (0.001, 0.0004) pass as near but lie about 0.38 radians apart.
  if (std::fabs(angle - Angle(next)) > 0.025f) return false;
  // Both origins turned back by the angle: the baselines must agree.
  const XQChar& a = last->string->chars[0];
  const XQChar& b = next->string->chars[0];
  const float c = std::cos(-angle), s = std::sin(-angle);
  // For text turned by 90 degrees, c is 0 and s is -1: origins (100, 50) and (100, 62) both give y
  // -100, so they share a baseline, while x gives 50 and 62. Vertical text compares the x values
  // instead. The distance along the baseline is not tested, so a run may span wide gaps.
  const float ay = a.x0 * s + a.y0 * c, by = b.x0 * s + b.y0 * c;
  const float ax = a.x0 * c - a.y0 * s, bx = b.x0 * c - b.y0 * s;
  if (xqTLCharIsVertical(last) ? std::fabs(ax - bx) > 0.41f : std::fabs(ay - by) > 0.41f) return false;
  const int mode = last->render & 0x07;
  if (mode != (next->render & 0x07)) return false;
  // Two missing colours are equal and one missing colour differs; xqColourDiffers is called only
  // with both present.
  auto differ = [](const XQColour* x, const XQColour* y) { return (x && y) ? xqColourDiffers(x, y) : x != y; };
  // The PDF text rendering mode decides which colours count: in mode 1, which strokes only, a
  // different fill does not split the run.
  if ((mode == 0 || mode == 2 || mode == 6) && differ(xqTextColourGet(&last->fill), xqTextColourGet(&next->fill))) {
    return false;
  }
  if ((mode == 1 || mode == 2 || mode == 6) &&
      differ(xqTextColourGet(&last->stroke), xqTextColourGet(&next->stroke))) {
    return false;
  }
  // The kind is tested as a bit mask, so all bits of kYzvKindType3 must be set. An object without
  // a font does not count as Type 3.
  auto type3 = [](const XQTextVisual* t) { return t->font && (t->font->GetKind() & PDF::kYzvKindType3) == PDF::kYzvKindType3; };
  return !type3(last) && !type3(next);
}

// The next object in document order past text groups: each text object
// of the content stands in a group of its own.
XQVisual* NextObject(XQVisual* v) {
  // The guard bounds the loop if the links never leave text groups. Should a group still be
  // returned, AsText gives null for it and Walk stops there.
  XQVisual* n = xqVisNextInOrder(v);
  for (int guard = 0; n && guard < 1000000; ++guard) {
    const bool text_group = n->type == XQ_VIS_GROUP && reinterpret_cast<XQGroupVisual*>(n)->kind == kXQGroupText;
    if (!text_group) break;
    n = xqVisNextInOrder(n);
  }
  return n;
}

// Walks the run: the object after it, and the objects it holds.
XQVisual* Walk(XQTextVisual* t, PDF::YzvFont* font, const XQCombineOptions& options,
               std::vector<XQTextVisual*>* members) {
  // The first object joins untested, so a run has at least one member, even one that Continues
  // would refuse.
  members->push_back(t);
  XQTextVisual* last = t;
  if (options.unicodeMode && (t->flags & kXQTextUnicode)) return NextObject(&t->header);
  for (XQVisual* v = NextObject(&t->header); v;) {
    XQTextVisual* next = AsText(v);
    if (options.noCombine || !next) return v;
    if (IsFiller(next)) {
      // `last` stays where it was, so in A, filler, B the object B is compared with A and can
      // still join its run.
      v = NextObject(v);  // stepped over, not combined
      continue;
    }
    if (!Continues(t, last, next, font, options)) return v;
    members->push_back(next);
    last = next;
    v = NextObject(v);
  }
  // Null means that the run reached the end of the document order.
  return nullptr;
}

}  // namespace

// The result is a new string that the caller frees with xqStringFree, also when only one side has
// glyphs; the inputs are left alone. `glyphs`, when given, stands in for the object's own string.
// With neither side present the answer is null.
XQString* xqGlyphsConcat(XQPage*, XQTextVisual* object, XQTextVisual* next, const XQString* glyphs) {
  const XQString* head = glyphs ? glyphs : (object ? object->string : nullptr);
  const XQString* tail = next ? next->string : nullptr;
  if (head && tail) return xqStringConcat(head, tail);
  const XQString* one = head ? head : tail;
  return one ? xqStringFromChars(nullptr, one->chars, one->length) : nullptr;
}

XQVisual* xqTextCombineRun(XQPage* page, XQTextVisual* t, XQString** glyphs, PDF::YzvFont* font,
                           const XQCombineOptions& options) {
  if (glyphs) *glyphs = nullptr;
  if (!t) return nullptr;
  std::vector<XQTextVisual*> members;
  XQVisual* after = Walk(t, font, options, &members);
  if (!glyphs) return after;
  XQString* run = nullptr;
  for (XQTextVisual* m : members) {
    // The first member has nothing before it and is simply copied; later ones are appended to what
    // is joined so far. The old string is an input of the join, so it can be freed only
    // afterwards.
    XQString* joined = run ? xqGlyphsConcat(page, nullptr, m, run) : xqGlyphsConcat(page, m, nullptr, nullptr);
    if (run) xqStringFree(run);
    run = joined;
    // *glyphs is still null here, yet the object after the run is returned as usual. Callers must
    // not take null glyphs for the end of the text.
    if (!run) return after;
  }
  if (run) {
    // The engine's space codes are positions, not text.
    int32_t kept = 0;
    // Compacts in place: `kept` never passes `i`, so no unread glyph is overwritten. Codes A,
    // E501, B become A, B with length 2.
    for (int32_t i = 0; i < run->length; ++i) {
      if (run->chars[i].code != kSpaceCode) run->chars[kept++] = run->chars[i];
    }
    run->length = kept;
  }
  *glyphs = run;
  return after;
}

int xqTextRunLength(XQPage*, XQTextVisual* t, PDF::YzvFont* font, const XQCombineOptions& options) {
  if (!t) return 0;
  std::vector<XQTextVisual*> members;
  // Fillers that Walk steps over are not in the count.
  Walk(t, font, options, &members);
  return int(members.size());
}

int xqExportAddCharacter(XQExportOutput* out, const XQTextVisual* c) {
  if (!out || !c) {
    YZV_REPORT(12, "No export output");
    return 12;
  }
  const bool control = xqTLIsControlChar(c);
  const uint32_t code = xqTLCharCode(c);
  // A tab is either a control character or an object flagged as one with a positive width; a
  // flagged object without width goes on as ordinary text.
  if ((control && code == kXQCharTab) || ((c->flags & kXQTextTab) && c->tabWidth > 0)) {
    out->buffer += u'\t';
    return 0;
  }
  if (control && code == kXQCharLineBreak) {
    // Appended straight to the buffer, so charMap cannot replace the ampersand or any other part
    // of the reference.
    out->buffer += u"&#13;";
    return 0;
  }
  if (control && code == kXQCharParaEnd) return 0;
  std::u16string text = UnicodeOf(c);
  if (HasLoneHalf(text) && c->string) {
    // The glyphs' own values rather than half a pair; a whole pair is the
    // character beyond the basic plane and stays.
    text.clear();
    for (int32_t i = 0; i < c->string->length; ++i) text += char16_t(c->string->chars[i].ch);
  }
  if (text.empty()) return 0;
  if (text[0] < 32 && text[0] != u'\r') text[0] = u' ';
  // Only a ligature standing alone is spelled out: U+FB03 gives index 3, "ffi". This comes before
  // the case mapping, so with caseMap 1 it ends up as "FFI".
  if (!out->rawChars && text.size() == 1 && text[0] >= 0xFB00 && text[0] <= 0xFB06) {
    static const char16_t* kLetters[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl", u"ft", u"st"};
    text = kLetters[text[0] - 0xFB00];
  } else if (!out->rawChars && text.size() == 1 && (text[0] == 0x0132 || text[0] == 0x0133)) {
    text = text[0] == 0x0132 ? u"IJ" : u"ij";
  }
  if (text == u"\u00AD" && !out->includeSoftHyphens) return 0;
  if (out->caseMap) {
    for (char16_t& u : text) {
      // Limited to ASCII, so accented letters keep their case and std::toupper gets only values it
      // is defined for. Any caseMap other than 0 and 1 lowers.
      if (u < 128) u = char16_t(out->caseMap == 1 ? std::toupper(u) : std::tolower(u));
    }
  }
  for (char16_t u : text) {
    if (u == 0xE502 && !out->privateSlot.empty()) {
      out->buffer += out->privateSlot;
      continue;
    }
    // The lookup takes single UTF-16 units after the case mapping, so keys must match the mapped
    // case. Replacement text is not looked up again.
    auto it = out->charMap.find(u);
    if (it != out->charMap.end()) {
      out->buffer += it->second;
    } else {
      out->buffer += u;
    }
  }
  return 0;
}

// "%05d" and "%%%d" pass; "%d-%d" has two conversions and "100" none, so both fail. "%ld", "%*d"
// and "%s" fail too, as length modifiers, a star and other types are not accepted.
bool xqIsOneIntFormat(const char* format) {
  int conversions = 0;
  for (const char* p = format; p && *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
      continue;
    }
    ++p;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (*p && std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p == '.') {
      ++p;
      while (*p && std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    // The test for the end is needed, because std::strchr also finds the terminating zero and
    // would accept a format ending in "%". A count of 2 makes the answer false whatever came
    // before.
    if (!*p || !std::strchr("diouxX", *p)) {
      conversions = 2;
      break;
    }
    ++conversions;
  }
  return format && conversions == 1;
}

int xqWriteFormattedInt(Filters::FilterWriter& writer, const char* format, int value) {
  // One integer conversion only: the format may come from a file.
  if (!xqIsOneIntFormat(format)) {
    YZV_REPORT(24, "Format '%s' must hold one integer conversion", format ? format : "");
    return 24;
  }
  char text[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::snprintf(text, sizeof text, format, value);
#pragma GCC diagnostic pop
  if (n < 0) {
    YZV_REPORT(24, "Format '%s' must hold one integer conversion", format);
    return 24;
  }
  // snprintf returns the length it wanted, not what it stored: "%300d" gives 300 with only 255
  // characters in `text`. Without the limit the writer would read past the buffer.
  writer.WriteBuffer(text, UInt32(std::min<int>(n, int(sizeof text) - 1)));
  writer.Flush();
  return 0;
}

int xqTLRangeSetLink(XQPage* page, XQTextSelection* selection, const char* url, bool bordered) {
  if (!page || !selection || !url) {
    YZV_REPORT(12, "No text for the link");
    return 12;
  }
  XQRect display{};
  if (int rc = xqTLSelectGetBounds(selection, &display, xqPageGetIndex(page))) return yzvErrorGet() ? yzvErrorGet() : rc;
  XQRect rect = xqPageRectFromDisplay(page, XQDisplayRect{display.top, display.left, display.bottom, display.right});
  // Conversion from display space can leave the edges either way round; page space here has top as
  // the larger y.
  if (rect.top < rect.bottom) std::swap(rect.top, rect.bottom);
  if (rect.right < rect.left) std::swap(rect.right, rect.left);
  // A run on one line is covered as the line runs: its quadrilateral,
  // where readers hit the link, and the rectangle bounding it.
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  float quad[8];
  // The order matters: the lines are read only once the selection has given its ends, and `quad`
  // is filled only if the last call succeeds. Both later uses of `quad` therefore depend on
  // one_line.
  const bool one_line = xqSelectionCharEnds(selection, &l0, &i0, &l1, &i1) && l0 == l1 && l0->page == page &&
                        xqTLLineRunQuad(l0, i0, i1, quad);
  if (one_line) rect = xqQuadBounds(quad);
  const int before = xqPageAnnotCount(page);
  if (int rc = xqPageAddLink(page, &rect, url, bordered)) return rc;
  // The old count is the index of an annotation added at the end: with 3 before, the link is
  // number 3. If the count did not grow by exactly one, no annotation gets the quadrilateral.
  if (one_line && xqPageAnnotCount(page) == before + 1) xqLinkPutQuad(xqPageGetAnnot(page, before), quad);
  return 0;
}

}  // namespace kyv::Qestra
