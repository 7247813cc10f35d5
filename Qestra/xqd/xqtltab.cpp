/*
 * Keeps tab stops in a paragraph dictionary's "Tabs" array, draws the leaders that run to them,
 * and finds tabs in text that came with spaces and dots in their place. A tab character names no
 * stop: it belongs to the next stop right of its start, measured from its galley's left edge.
 * Filling a leader puts the glyphs into the tab character's own string, and collapsing brings it
 * back to one glyph of code 9. Detection turns dot runs into leaders first, then looks for gaps
 * that line up over several lines, passing the lines already touched. A separate pass marks gaps
 * set to default stops.
 */
#include "Qestra/xqd/xqtltab.h"

#include <cmath>
#include <cstring>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/global/TextAnalysis.h"
#include "Qestra/global/Log.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtlchar-inl.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtextattrs.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtllist.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtlundo.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// The kind codes tested in this file go with the reader used after them: 1 is a dictionary, 2 a
// name, 5 a number and 7 an array.
bool IsDict(SDF::Obj* o) { return o && xqObjIsKind(o, 1); }

// Gives the fallback for a null or wrong-kind dictionary, a missing key, a value that is no
// number, and NaN or infinity. So a getter may be handed the null of a failed search:
// xqTLTabGetLeader(xqTLTabNextAfter(...)) is 0 when no stop follows.
double Number(SDF::Obj* dict, const char* key, double fallback) {
  SDF::Obj* v = IsDict(dict) ? xqDictFind(dict, key) : nullptr;
  return v && xqObjIsKind(v, 5) && std::isfinite(xqObjGetDouble(v)) ? xqObjGetDouble(v) : fallback;
}

// A code without a name of its own is written as "Left", which xqTLTabGetType reads back as 'L'.
const char* TypeName(char type) {
  switch (type) {
    case 'R': return "Right";
    case 'C': return "Center";
    case 'D': return "Decimal";
    case 'S': return "Special";
    default: return "Left";
  }
}

// Visits the stops in the order the array holds them, which need not be their order on the line,
// and passes entries that are no dictionaries. A callback that always answers false sees every
// stop, which is how xqTLTabNextAfter uses it.
template <typename Fn>
SDF::Obj* FirstStop(SDF::Obj* paraDict, Fn fn) {
  SDF::Obj* tabs = xqTLTabGetStops(paraDict);
  if (!tabs) return nullptr;
  for (int i = 0; i < int(xqObjSize(tabs)); ++i) {
    SDF::Obj* tab = xqArrayGet(tabs, i);
    if (IsDict(tab) && fn(tab)) return tab;
  }
  return nullptr;
}

}  // namespace

float xqTLTabGetPos(SDF::Obj* tab) { return float(Number(tab, "Pos", 0)); }

void xqTLTabSetPos(SDF::Obj* tab, float pos) {
  // A position that is not finite is refused here; once stored it would read back as 0 and the
  // stop would seem to stand at the left edge.
  if (!IsDict(tab) || !std::isfinite(pos)) return;
  xqDictPutNumber(tab, "Pos", pos);
  // A list's right stop carries its style's "RTabPos" with it.
  xqTLListSyncRTabPos(tab);
}

char xqTLTabGetType(SDF::Obj* tab) {
  SDF::Obj* v = IsDict(tab) ? xqDictFind(tab, "Type") : nullptr;
  // A stop without a type, or with one that is no name, counts as a left stop.
  if (!v || !xqObjIsKind(v, 2)) return 'L';
  const char* n = xqObjGetName(v);
  if (!std::strcmp(n, "Right")) return 'R';
  if (!std::strcmp(n, "Center")) return 'C';
  if (!std::strcmp(n, "Decimal")) return 'D';
  if (!std::strcmp(n, "Special")) return 'S';
  return 'L';
}

void xqTLTabSetType(SDF::Obj* tab, char type) {
  if (IsDict(tab)) xqDictPutName(tab, "Type", TypeName(type));
}

int xqTLTabGetLeader(SDF::Obj* tab) { return int(Number(tab, "TabLeader", 0)); }

// Absent means 1: a stop must hold an explicit 0 to turn this off.
int xqTLTabInheritsFID(SDF::Obj* tab) { return Number(tab, "TabInheritsFID", 1) != 0 ? 1 : 0; }

SDF::Obj* xqTLTabGetStops(SDF::Obj* paraDict) {
  SDF::Obj* tabs = IsDict(paraDict) ? xqDictFind(paraDict, "Tabs") : nullptr;
  // A "Tabs" entry of another kind is treated as no stops at all, and xqTLTabSet then puts a new
  // array under the key.
  return tabs && xqObjIsKind(tabs, 7) ? tabs : nullptr;
}

void xqTLTabRemoveAll(SDF::Obj* paraDict) {
  // Removes the entry whatever its kind, and leaves a dictionary without one untouched.
  if (IsDict(paraDict) && xqDictFind(paraDict, "Tabs")) xqDictRemove(paraDict, "Tabs");
}

SDF::Obj* xqTLTabFindByName(SDF::Obj* paraDict, const char* name) {
  if (!name) return nullptr;
  return FirstStop(paraDict, [&](SDF::Obj* tab) {
    SDF::Obj* n = xqDictFind(tab, "Name");
    return n && xqObjIsKind(n, 2) && !std::strcmp(xqObjGetName(n), name);
  });
}

SDF::Obj* xqTLTabFindAt(SDF::Obj* paraDict, float pos, float tolerance) {
  // A stop without a "Pos" also reads as 0, so a search for 0 would match stops that have no
  // position.
  if (pos == 0) return nullptr;
  // The first match in array order wins, not the nearest: with stops stored at 100 and 102, a
  // search for 102 within 3 gives the one at 100. The tolerance itself is outside the match.
  return FirstStop(paraDict, [&](SDF::Obj* tab) { return std::fabs(xqTLTabGetPos(tab) - pos) < tolerance; });
}

SDF::Obj* xqTLTabNextAfter(SDF::Obj* paraDict, float x) {
  SDF::Obj* best = nullptr;
  FirstStop(paraDict, [&](SDF::Obj* tab) {
    const float p = xqTLTabGetPos(tab);
    // The 0.05 margin makes text that already stands on a stop go on to the next. With stops at 72
    // and 144, x = 71.97 gives 144, as 72 is not beyond 72.02. It also makes the walk in LastStop
    // advance each time.
    if (p > x + 0.05f && (!best || p < xqTLTabGetPos(best))) best = tab;
    return false;
  });
  return best;
}

SDF::Obj* xqTLTabSet(SDF::Obj* paraDict, char type, float pos) {
  if (!IsDict(paraDict) || !std::isfinite(pos)) return nullptr;
  // A stop within 0.01 is reused, and just its type changes: its exact position, leader and name
  // stay. Asking for 72.005 with a stop at 72 gives back the stop at 72.
  if (SDF::Obj* tab = FirstStop(paraDict, [&](SDF::Obj* t) { return std::fabs(xqTLTabGetPos(t) - pos) <= 0.01f; })) {
    xqTLTabSetType(tab, type);
    return tab;
  }
  SDF::Obj* tabs = xqTLTabGetStops(paraDict);
  if (!tabs) tabs = xqDictPutArray(paraDict, "Tabs");
  // New stops go to the end of the array, so it is in order of creation and readers have to
  // compare positions.
  SDF::Obj* tab = xqArrayAppendDict(tabs);
  xqDictPutName(tab, "Type", TypeName(type));
  xqDictPutNumber(tab, "Pos", pos);
  return tab;
}

SDF::Obj* xqTLTabEnsureNamed(SDF::Obj* paraDict, char type, float pos, const char* name) {
  // A stop that has the name already is returned with its own type and position; the ones passed
  // in count just when none is found. In that case a stop already standing at pos takes the name
  // and the new type.
  SDF::Obj* tab = xqTLTabFindByName(paraDict, name);
  if (!tab) tab = xqTLTabSet(paraDict, type, pos);
  if (tab && name) xqDictPutName(tab, "Name", name);
  return tab;
}

namespace {

// The presence of the key counts, not its value.
bool HasLeaderKey(const XQTextVisual* t) {
  SDF::Obj* v = t && t->props && xqObjIsKind(t->props, 1) ? xqDictFind(t->props, "TabLeader") : nullptr;
  return v != nullptr;
}

}  // namespace

bool xqTLLineHasListOrLeader(XQTextLine* line) {
  if (!line) return false;
  // A list style answers for the whole paragraph, without a look at the characters.
  if (xqStyleGetListStyle(xqTLParaDict(line))) return true;
  const int n = xqTLCharCount(line);
  for (int i = 0; i < n; ++i) {
    auto* t = reinterpret_cast<XQTextVisual*>(xqTLGetChar(line, i));
    // A filled leader is one character with many glyphs: xqTLTabFillLeader stores a synthetic
    // space and then the leaders in a single string. The key alone is not enough, as a mark can
    // stand on a character that still has one glyph.
    if (t && t->string && t->string->length > 1 && HasLeaderKey(t)) return true;
  }
  return false;
}

bool xqTLLineHasTabChar(XQTextLine* line) {
  const int n = line ? xqTLCharCount(line) : 0;
  for (int i = 0; i < n; ++i) {
    if (xqTextIsTab(reinterpret_cast<XQTextVisual*>(xqTLGetChar(line, i)))) return true;
  }
  return false;
}

namespace {

// Bounds the walks along the next links, so that even a chain that loops ends.
constexpr int kMaxLines = 100000;
constexpr int kMaxLeaders = 500;

// The advance of one glyph of the font along the character's matrix, in
// page units; 0 without a width.
float GlyphAdvance(PDF::YzvFont* font, int32_t code, const XQTextVisual* t) {
  int flag = 0;
  const float w = xqFontAdvance(font, code, &flag);
  // Written as a negated comparison so that a NaN width is refused along with zero and negative
  // ones.
  if (!(w > 0)) return 0;
  // The font matrix takes the glyph width to text space and the character's matrix takes that to
  // the page. A width of 250 with a font matrix of 0.001 is 0.25, and at a matrix scale of 12 that
  // is 3. The hypot gives the same length for rotated text.
  const float x = font->fontMatrix[0] * w;
  return std::hypot(t->matrix[0] * x, t->matrix[1] * x);
}

// A font of the line that has the leader, the style character's first.
PDF::YzvFont* LeaderFont(XQTextLine* line, XQTextVisual* style, int leader, int32_t* code) {
  // Writes the code at each font it asks, so after a null result the code is whatever the last
  // font gave and must not be used. The edit control font is passed over because its characters
  // stand for controls, not printed leaders.
  auto has = [&](PDF::YzvFont* f) {
    if (!f || xqFontIsEditControl(f)) return false;
    *code = xqFontCodeForUnicode(f, uint32_t(leader));
    return *code >= 0;
  };
  if (style && has(style->font)) return style->font;
  for (int i = 0; i < line->count; ++i) {
    if (has(line->chars[i]->font)) return line->chars[i]->font;
  }
  return nullptr;
}

bool IsTabChar(const XQTextVisual* c) { return xqTextIsTab(c); }

// Relays the character out from its glyphs (its quad and box).
void Relayout(XQTextVisual* c) {
  c->header.bbox = XQRect{};
  XQMatrix m = xqMatrixFromArray(c->matrix);
  xqTextLayout(c, m);
}

// Turns any tab character back into a single glyph of code 9 in the edit control font. It takes no
// undo capture of its own; callers do that first.
int ResetChar(XQPage* page, XQTextVisual* c) {
  if (!c->string || c->string->capacity < 1) return 0;
  // The first glyph is changed in place, so it keeps its stored position. Setting the length to 1
  // drops the leader glyphs behind it from the text, though the string keeps its capacity.
  XQChar first = c->string->chars[0];
  first.ch = first.code = 9;
  c->string->chars[0] = first;
  c->string->length = 1;
  c->font = xqDocGetEditControlFont(xqPageGetDoc(page));
  // The font dictionary belongs to the font just replaced and must not outlive it.
  c->fontDict = nullptr;
  c->flags &= ~kXQTextUnicode;
  // Written just when there is something to clear, so a plain blank that becomes a tab is not
  // given a "Len" entry.
  if (xqTextAttrNumber(c, "Len", 0) != 0) {
    if (const int status = xqTextSetAttrNumber(page, c, "Len", 0)) return status;
  }
  Relayout(c);
  return xqPageMarkModified(page, &c->header);
}

}  // namespace

// Gives 0 both when the leader was filled and when there was nothing to fill, such as no gap, no
// font or no following character; another value is an error status.
int xqTLTabFillLeader(XQTextLine* line, int index, int leader) {
  // The gap runs to the start of the next character, so the last one of a line cannot be filled.
  // The upper limit keeps the leader within the 16 bits of a glyph's character.
  if (!line || index < 0 || index + 1 >= line->count || leader <= 0 || leader > 0xFFFF) return 0;
  XQTextVisual* c = line->chars[index];
  XQTextVisual* next = line->chars[index + 1];
  XQPage* page = line->page;
  const XQPoint start = xqTLCharStart(c);
  const float gap = xqPageToDisplay(page, xqTLCharStart(next)).x - xqPageToDisplay(page, start).x;
  if (!(gap > 0)) return 0;
  XQTextVisual* style = xqTLStyleCharAt(line, index, nullptr);
  // When the style character is the tab itself there is no neighbour to copy from, and the tab's
  // own matrix, size and colours stay in use.
  if (style == c) style = nullptr;
  int32_t code = -1;
  PDF::YzvFont* font = LeaderFont(line, style, leader, &code);
  if (!font) return 0;  // no font shows the leader
  // The leader is measured in the text's own size: the tab's matrix, scaled
  // to the style character's when the tab has a size of its own.
  const XQTextVisual* model = style ? style : c;
  const float w = GlyphAdvance(font, code, model);
  if (!(w > 0)) return 0;
  // Just whole leaders are set. A gap of 50 with an advance of 3 gives 16, and the 2 left over go
  // into tabWidth below.
  const int n = int(gap / w);
  if (n <= 0 || n > kMaxLeaders) return 0;
  XQUndoEdit edit(xqPageGetDoc(page), "tab leader");
  edit.MarkTextEdit();
  // Stands behind the checks that can still decline, so a leader that does not fit opens no edit,
  // and ahead of the first change to the character.
  if (!edit.CaptureChain(line)) return 4;
  // One more than the leaders: glyph 0 is a synthetic space. It shares its place with the first
  // leader, so for an advance of 3 the glyphs stand at 0, 0, 3, 6 and so on.
  XQString* glyphs = xqStringCreate(xqPageGetObjectChain(page), n + 1, __FILE__, __LINE__);
  if (!glyphs) return yzvErrorGet() ? yzvErrorGet() : 4;
  // The leaders run along the text's direction from the tab's start.
  const float len = std::hypot(model->matrix[0], model->matrix[1]);
  const float ux = len > 0 ? model->matrix[0] / len : 1, uy = len > 0 ? model->matrix[1] / len : 0;
  glyphs->length = n + 1;
  for (int k = 0; k <= n; ++k) {
    XQChar& g = glyphs->chars[k];
    g = XQChar{};
    g.ch = k == 0 ? kXQCharSyntheticSpace : uint16_t(leader);
    g.code = k == 0 ? kXQCharSyntheticSpace : uint16_t(code);
    const float at = k == 0 ? 0 : float(k - 1) * w;
    g.x0 = g.x1 = start.x + ux * at;
    g.y0 = g.y1 = start.y + uy * at;
  }
  // Scale and direction come from the model, the origin from the tab's own start, which was read
  // before the matrix is overwritten.
  for (int i = 0; i < 4; ++i) c->matrix[i] = model->matrix[i];
  c->matrix[4] = start.x;
  c->matrix[5] = start.y;
  c->size = model->size;
  c->fontSize = model->fontSize;
  c->hScale = model->hScale;
  c->string = glyphs;
  c->font = font;
  // The dictionary is taken from the style character just when its font is the one chosen; a font
  // found elsewhere on the line would not match it.
  c->fontDict = style && style->font == font ? style->fontDict : nullptr;
  c->flags &= ~kXQTextUnicode;
  // The rest of the gap, in the tab's text space, keeps what follows where
  // it stands.
  c->tabWidth = len > 0 ? (gap - float(n) * w) / len : 0;
  if (style) {
    c->render = uint8_t((c->render & ~7) | (style->render & 7));
    for (auto [to, from] : {std::pair{&c->fill, &style->fill}, std::pair{&c->stroke, &style->stroke}}) {
      *to = *from;
      // The assignment above copied just the pointer to a colour of its own. The tab needs its own
      // record, or a later change to one character's colour would show in both.
      if (from->own) {
        to->own = static_cast<XQColour*>(xqChainCopy(xqPageGetObjectChain(page), from->own, sizeof(XQColour)));
        if (!to->own) return yzvErrorGet() ? yzvErrorGet() : 4;
      }
    }
  } else {
    c->render = uint8_t(c->render & ~7);
  }
  if (const int status = xqTextSetAttrNumber(page, c, "TabLeader", 1)) return status;
  // "Len" is the number of leaders without the leading synthetic space, so it is one less than the
  // string's length here.
  if (const int status = xqTextSetAttrNumber(page, c, "Len", n)) return status;
  Relayout(c);
  if (const int status = xqPageMarkModified(page, &c->header)) return status;
  // The line's box is taken after the new layout of the character, as it is built from the
  // characters' boxes.
  xqTLComputeBBox(line);
  line->changed = 1;
  edit.Commit();
  return 0;
}

// Runs from the given line to the end of its paragraph, so it should be given the first line when
// the whole paragraph is meant. The stops are read once, from the dictionary that serves all of
// these lines.
int xqTLTabApplyLeaders(XQTextLine* line) {
  if (!line) return 0;
  XQGalley* g = xqTLGalleyOfLine(line);
  const float left = g ? xqPageRectToDisplay(line->page, g->group.header.bbox).left : 0;
  SDF::Obj* para = xqTLParaDict(line);
  XQUndoEdit edit(xqPageGetDoc(line->page), "tab leaders");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return 4;
  int walked = 0;
  for (XQTextLine* l = line; l && walked < kMaxLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      if (!IsTabChar(c)) continue;
      const float x = xqPageToDisplay(l->page, xqTLCharStart(c)).x - left;
      // The tab's start, measured from the galley's left edge, chooses the stop. With stops at 100
      // and 300, a tab starting at 40 takes the leader of the first and one starting at 120 that
      // of the second.
      const int leader = xqTLTabGetLeader(xqTLTabNextAfter(para, x));
      if (leader > 0) {
        if (const int status = xqTLTabFillLeader(l, i, leader)) return status;
      } else if (xqTextAttrCount(c) > 1 && xqDictFind(c->props, "TabLeader")) {
        // The stop has no leader now, so both marks go: a "Len" left behind would make a later
        // collapse delete ordinary characters after the tab.
        if (const int status = xqTextRemoveAttr(l->page, c, "TabLeader")) return status;
        if (const int status = xqTextRemoveAttr(l->page, c, "Len")) return status;
        l->changed = 1;
      }
    }
    // Checked after the line's work, so the line holding the paragraph end is covered too.
    if (xqTLEndsPara(l)) break;
  }
  edit.Commit();
  return 0;
}

// The single-character form of the reset: it captures just this character, not the chain, and does
// nothing for a null page or character.
int xqTLTabResetChar(XQPage* page, XQTextVisual* c) {
  if (!page || !c) return 0;
  XQUndoEdit edit(xqPageGetDoc(page), "reset tab");
  if (!edit.CaptureVisual(page, &c->header)) return 4;
  if (const int status = ResetChar(page, c)) return status;
  edit.Commit();
  return 0;
}

// Brings both forms of a leader back to a plain tab: dots standing as characters of their own
// after a marked tab are deleted, and dots within the tab's string go with the reset. The result
// counts the deleted runs, or is a negative status.
int xqTLTabCollapseLeaders(XQTextLine* line) {
  if (!line) return 0;
  XQUndoEdit edit(xqPageGetDoc(line->page), "collapse leaders");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return -4;
  int runs = 0;
  int walked = 0;
  // Found before any character is deleted, so that where the loop ends does not depend on the
  // edits.
  XQTextLine* end = xqTLParaLastLine(line);
  for (XQTextLine* l = line; l && walked < kMaxLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      // A tab with more than one glyph carries its leaders itself. The characters after it are the
      // paragraph's text and must not be deleted.
      if (!IsTabChar(c) || !c->string || c->string->length != 1) continue;
      const double len = xqTextAttrNumber(c, "Len", 0);
      // A length of 1 deletes nothing, and NaN, negative or very large values are refused, since
      // "Len" decides how much text goes.
      if (len == 0 || len == 1 || !(len > 0) || len > kMaxLeaders) continue;
      const int n = int(len);
      if (i + n >= l->count) yzvTrace(__FILE__, __LINE__, __func__, "Gt a tab leader with %d chars!\n", n);
      int deleted = 0;
      // The range takes in both ends and is cut off at the line's last character. A tab at 3 with
      // a "Len" of 12 deletes 4 to 15, or 4 to 9 in a line of ten characters.
      if (const int status = xqTLDeleteChars(l, i + 1, std::min(i + n, l->count - 1), &deleted)) return -status;
      ++runs;
    }
    // A loop of its own after the deletes, because the reset sets "Len" to 0 and the run's length
    // would be lost.
    for (int i = 0; i < l->count; ++i) {
      if (!IsTabChar(l->chars[i])) continue;
      if (const int status = ResetChar(l->page, l->chars[i])) return -status;
      l->changed = 1;
    }
    xqTLComputeBBox(l);
    if (l == end) break;
  }
  edit.Commit();
  return runs;
}

int xqTLTabDeleteLeaderChars(XQTextLine* line) {
  if (!line) return 0;
  XQUndoEdit edit(xqPageGetDoc(line->page), "delete tabs");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return -4;
  int count = 0;
  int walked = 0;
  XQTextLine* end = xqTLParaLastLine(line);
  for (XQTextLine* l = line; l && walked < kMaxLines; l = l->next, ++walked) {
    // Goes backwards so that a delete does not move the characters still to be looked at.
    for (int i = l->count - 1; i >= 0; --i) {
      if (!IsTabChar(l->chars[i])) continue;
      const int before = l->count;
      if (const int status = xqTLDeleteChar(l, i)) return -status;
      // A delete can succeed without taking a character from the line, so the count goes by the
      // line's length.
      if (l->count < before) ++count;
    }
    if (l == end) break;
  }
  edit.Commit();
  return count;
}

namespace {

// Calls fn for the lines of the page's galleys, leaving out removed ones, and stops at the first
// status that is not 0. The test on l->galley ends the walk where the chain leaves this galley.
// The next link is read after the call, so fn must leave the line in its chain.
template <typename Fn>
int ForEachGalleyLine(XQPage* page, Fn fn) {
  auto* list = page ? xqPageGalleyList(page) : nullptr;
  if (!list) return 0;
  const std::vector<XQVisual*> galleys = *list;  // a callback may change the list
  for (XQVisual* v : galleys) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g || g->removed) continue;
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines;
         l = l->next, ++walked) {
      if (const int status = fn(g, l)) return status;
    }
  }
  return 0;
}

// The paragraph's last stop: from 0, each next stop after the one before.
SDF::Obj* LastStop(SDF::Obj* para) {
  // Finds the stop farthest to the right whatever the order in the array: stops stored as 144,
  // 300, 72 are walked as 72, 144, 300. Stops at 0.05 or less are not reached.
  SDF::Obj* last = nullptr;
  float at = 0;
  for (int guard = 0; guard < 10000; ++guard) {
    SDF::Obj* next = xqTLTabNextAfter(para, at);
    if (!next) break;
    last = next;
    at = xqTLTabGetPos(next);
  }
  return last;
}

// Passes over control characters alone, so an ordinary space at the line's end counts here;
// LastPrintingOf further down skips blanks as well.
XQTextVisual* LastPrinting(XQTextLine* line) {
  for (int i = line->count - 1; i >= 0; --i) {
    if (!xqTLIsControlChar(line->chars[i])) return line->chars[i];
  }
  return nullptr;
}

}  // namespace

// Sets leaders from the end of the text to the frame's right side. They form one character that
// stands on the page but not among line->chars; line->trailerChar is the line's hold on it, and a
// line that has one is not filled again.
int xqTLTabFillTrailer(XQTextLine* line, int leader) {
  if (!line || leader <= 0 || leader > 0xFFFF || line->trailerChar) return 0;
  XQGalley* g = xqTLGalleyOfLine(line);
  XQTextVisual* last = LastPrinting(line);
  if (!g || !last || !last->string || last->string->length == 0) return 0;
  XQPage* page = line->page;
  // Measured upright in the galley's frame: its lower-left corner to its
  // lower-right gives the angle.
  const XQPoint* q = g->group.header.quad;
  const double angle = std::atan2(q[3].y - q[0].y, q[3].x - q[0].x);
  // Turns a point about the galley's first corner by the negative angle and keeps x. In a frame
  // turned by 90 degrees, the point 50 straight up from the corner gives 50, its distance along
  // the text.
  auto upright_x = [&](XQPoint p) {
    return float((p.x - q[0].x) * std::cos(-angle) - (p.y - q[0].y) * std::sin(-angle));
  };
  const XQPoint end = xqTLCharEnd(last);
  // The room left behind the text. A frame 400 wide, text ending at 310 and an end indent of 10
  // leave 80, which at an advance of 3 holds 26 leaders.
  const float width = upright_x(q[2]) - upright_x(end) - xqTLParaGetNumber(line, "EndIndent");
  if (!(width > 0)) return 0;
  int32_t code = -1;
  PDF::YzvFont* font = LeaderFont(line, last, leader, &code);
  if (!font) return 0;
  const float w = GlyphAdvance(font, code, last);
  if (!(w > 0)) return 0;
  const int n = int(width / w);
  if (n <= 0) return 0;
  if (n > kMaxLeaders * 4) return 0;  // a frame no text could fill
  yzvChain* pool = xqPageGetObjectChain(page);
  // A flat copy, so size, colours and matrix match the last character without being set one by
  // one. What ties the copy to that character's place, identity and attributes has to be cleared
  // before it enters the page.
  auto* t = static_cast<XQTextVisual*>(xqChainCopy(pool, last, sizeof(XQTextVisual)));
  XQString* glyphs = t ? xqStringCreate(pool, n, __FILE__, __LINE__) : nullptr;
  if (!t || !glyphs) return yzvErrorGet() ? yzvErrorGet() : 4;
  t->header.next = t->header.prev = t->header.group = nullptr;
  t->header.contentIndex = t->header.orderIndex = -1;
  t->header.oid = 0;
  t->header.dict = nullptr;
  t->endId = -1;
  t->props = nullptr;
  t->decoration = nullptr;
  t->glyphList = nullptr;
  t->glyphCount = 0;
  t->nextRange = nullptr;
  // Nor does a selector typed after the last character ask anything of the dots.
  t->flags = int32_t(uint32_t(t->flags) & ~kXQTextVariationMask) & ~kXQTextUnicode;
  t->font = font;
  t->fontDict = font == last->font ? last->fontDict : nullptr;
  const float len = std::hypot(last->matrix[0], last->matrix[1]);
  const float ux = len > 0 ? last->matrix[0] / len : 1, uy = len > 0 ? last->matrix[1] / len : 0;
  glyphs->length = n;
  for (int k = 0; k < n; ++k) {
    XQChar& c = glyphs->chars[k];
    c = XQChar{};
    c.ch = uint16_t(leader);
    c.code = uint16_t(code);
    c.x0 = c.x1 = end.x + ux * w * float(k);
    c.y0 = c.y1 = end.y + uy * w * float(k);
  }
  t->string = glyphs;
  t->matrix[4] = end.x;
  t->matrix[5] = end.y;
  Relayout(t);
  // Placed directly behind the last character, whose own links are still intact because the copy's
  // were cleared above.
  xqVisInsertAfter(page, &last->header, &t->header);
  line->trailerChar = t;
  return xqPageMarkModified(page, &t->header);
}

int xqTLTabAddTrailers(XQPage* page) {
  return ForEachGalleyLine(page, [](XQGalley*, XQTextLine* l) {
    // Lines without a next one are passed, as are lines that already have their trailer, so a
    // second call adds nothing.
    if (!l->hasTrailer || !l->next || l->trailerChar) return 0;
    SDF::Obj* stop = LastStop(xqTLParaDict(l));
    const int leader = xqTLTabGetLeader(stop);
    SDF::Obj* trailers = stop && xqObjIsKind(stop, 1) ? xqDictFind(stop, "TabTrailers") : nullptr;
    // "TabTrailers" must be present and not 0 on the paragraph's last stop, and a space as leader
    // has nothing to draw.
    if (!trailers || !xqObjIsKind(trailers, 5) || xqObjGetDouble(trailers) == 0 || leader == 0 || leader == ' ') return 0;
    return xqTLTabFillTrailer(l, leader);
  });
}

int xqTLTabDropTrailers(XQPage* page) {
  return ForEachGalleyLine(page, [page](XQGalley*, XQTextLine* l) {
    XQTextVisual* t = l->trailerChar;
    if (!t) return 0;
    // The line lets go of the character before it is deleted, so even a failed delete leaves no
    // pointer to it here.
    l->trailerChar = nullptr;
    return xqPageDeleteObject(page, &t->header);
  });
}

// The counterpart for trailers that stand as ordinary characters at the line's end. They are cut
// off just when they match the leader of the stop and the stop asks for trailers; a line holding a
// trailerChar is left alone.
int xqTLTabTrimTrailers(XQPage* page) {
  return ForEachGalleyLine(page, [](XQGalley* g, XQTextLine* l) {
    if (!l->hasTrailer || l->trailerChar || l->count == 0) return 0;
    const float left = l->bbox.left - xqPageRectToDisplay(l->page, g->group.header.bbox).left;
    SDF::Obj* stop = xqTLTabNextAfter(xqTLParaDict(l), left);
    SDF::Obj* trailers = stop && xqObjIsKind(stop, 1) ? xqDictFind(stop, "TabTrailers") : nullptr;
    if (!trailers || !xqObjIsKind(trailers, 5) || xqObjGetDouble(trailers) == 0) return 0;
    const int leader = xqTLTabGetLeader(stop);
    int end = l->count - 1;
    uint32_t u = xqTLCharCode(l->chars[end]);
    if (u == 0) return 0;
    if (u == ' ' || u == kXQCharSyntheticSpace) {
      // One space behind the leaders is stepped over, and is deleted with them later; with a
      // second space the test for the leader fails and the line stays as it is.
      if (--end < 0) return 0;
      u = xqTLCharCode(l->chars[end]);
    }
    if (leader <= 0 || u != uint32_t(leader)) return 0;
    PDF::YzvFont* font = l->chars[end]->font;
    int from = end;
    while (from > 0 && xqTLCharCode(l->chars[from - 1]) == uint32_t(leader) && l->chars[from - 1]->font == font) --from;
    int deleted = 0;
    // With text at 0 to 7, dots at 8 to 11 and a space at 12, end is 11, from goes back to 8, and
    // 8 to 12 are deleted. Dots in another font than the last one end the run.
    if (const int status = xqTLDeleteChars(l, from, l->count - 1, &deleted)) return status;
    l->hasTrailer = 0;
    return 0;
  });
}

}  // namespace kyv::Qestra

// ---- Tabs found in text read from a file ----

namespace kyv::Qestra {
namespace {

constexpr int kMinDotRun = 4;
constexpr float kAlignTolerance = 0.4f;

float GalleyLeft(XQTextLine* l) {
  XQGalley* g = xqTLGalleyOfLine(l);
  return g ? xqPageRectToDisplay(l->page, g->group.header.bbox).left : 0;
}

float StartX(XQTextLine* l, const XQTextVisual* c) { return xqPageToDisplay(l->page, xqTLCharStart(c)).x; }
float EndX(XQTextLine* l, const XQTextVisual* c) { return xqPageToDisplay(l->page, xqTLCharEnd(c)).x; }

// Control characters count as blank too. Callers that want real spaces have to rule them out
// themselves.
bool IsBlankChar(const XQTextVisual* c) {
  if (!c) return false;
  if (xqTLIsControlChar(c)) return true;
  const uint32_t u = xqTLCharCode(c);
  return u == kXQCharSyntheticSpace || u == ' ' || u == 0xA0;
}

// The first line of a chain starts a paragraph, as does any line behind one that holds a paragraph
// end.
bool IsParaStart(XQTextLine* l) { return !l->prev || xqTLEndsPara(l->prev); }

struct DotRun {
  int first = -1;
  int last = -1;
  int dots = 0;
};

// The line's longest run of full stops; single blanks may stand between
// them (". . . ."). Fewer than four dots make no run.
DotRun LongestDotRun(XQTextLine* l) {
  DotRun best;
  int i = 0;
  while (i < l->count) {
    if (xqTLIsControlChar(l->chars[i]) || xqTLCharCode(l->chars[i]) != '.') {
      ++i;
      continue;
    }
    DotRun run{i, i, 1};
    // A blank moves j on but not run.last, so one that no dot follows stays outside the run. The
    // seven characters ". . . ." give first 0, last 6 and 4 dots.
    int j = i + 1;
    while (j < l->count) {
      const XQTextVisual* c = l->chars[j];
      if (!xqTLIsControlChar(c) && xqTLCharCode(c) == '.') {
        run.last = j++;
        ++run.dots;
      } else if (xqTLIsSpaceChar(c) && !xqTLIsControlChar(c) && j + 1 < l->count &&
                 !xqTLIsControlChar(l->chars[j + 1]) && xqTLCharCode(l->chars[j + 1]) == '.') {
        ++j;
      } else if (xqTLCharCode(c) == kXQCharSyntheticSpace && j + 1 < l->count &&
                 !xqTLIsControlChar(l->chars[j + 1]) && xqTLCharCode(l->chars[j + 1]) == '.') {
        ++j;
      } else {
        break;
      }
    }
    // On a tie the earlier run stays.
    if (run.dots >= kMinDotRun && run.dots > best.dots) best = run;
    i = j;
  }
  return best;
}

XQTextVisual* LastPrintingOf(XQTextLine* l) {
  for (int i = l->count - 1; i >= 0; --i) {
    if (!IsBlankChar(l->chars[i])) return l->chars[i];
  }
  return nullptr;
}

// The paragraph end that closes the line now stands after it: its line
// break becomes a paragraph end with a copy of the paragraph's settings.
int EndParaAtBreak(XQTextLine* l) {
  // Read first: once the break is a paragraph end, a search from this line stops there and no
  // longer reaches the settings of the old paragraph.
  SDF::Obj* old = xqTLParaDict(l);
  // The line must end in a line break with a string, which the caller has checked with
  // xqTLEndsBreak.
  XQTextVisual* brk = l->chars[l->count - 1];
  brk->string->chars[0].ch = brk->string->chars[0].code = kXQCharParaEnd;
  // With no dictionary on the new end, xqTLSetParaDict makes a fresh one. The copy below then
  // fills it, and the two paragraphs can change apart from each other.
  brk->header.dict = nullptr;
  SDF::Obj* dict = xqTLSetParaDict(l, nullptr);
  if (!dict) return yzvErrorGet() ? yzvErrorGet() : 4;
  if (old && xqObjIsKind(old, 1)) xqDictCopyAll(dict, old);
  // A synthetic space before the end (behind any forced breaks) has nothing
  // left to separate.
  int i = l->count - 2;
  while (i >= 0 && xqTLIsControlChar(l->chars[i]) && xqTLCharCode(l->chars[i]) == kXQCharLineBreak) --i;
  if (i >= 0 && xqTLCharCode(l->chars[i]) == kXQCharSyntheticSpace) {
    if (const int status = xqTLDeleteChar(l, i)) return status;
  }
  // The line is now the last of its own paragraph, so indents and the space after it no longer
  // follow from the old one.
  xqTLComputeIndents(l);
  xqTLComputeSpaceAfter(l);
  return 0;
}

using LineSet = std::unordered_set<XQTextLine*>;

// The paragraph's settings, once per detection, kept for undo before they
// change: captures of the characters do not hold them.
struct Kept {
  LineSet touched;
  std::unordered_set<SDF::Obj*> dicts;
};

int KeepParaDict(XQTextLine* l, Kept* kept) {
  XQTextVisual* holder = nullptr;
  SDF::Obj* d = xqTLParaGetDict(l, &holder);
  // The insert fails for a dictionary already in the set, so each is saved once, in its state
  // before the first change. A second save would record settings already altered.
  if (!d || !holder || !kept->dicts.insert(d).second) return 0;
  return xqTLUndoSave(xqPageGetDoc(l->page), &holder->header, nullptr, 0, kXQUndoKindDictionary,
                      xqTLGetPageIndex(l));
}

int DetectDotLeaders(XQTextLine* chain, int* found, Kept* kept) {
  *found = 0;
  std::vector<XQTextLine*> lines;
  for (XQTextLine* l = xqTLFirstOfChain(chain); l && int(lines.size()) < kMaxLines; l = l->next) lines.push_back(l);
  std::vector<DotRun> runs(lines.size());
  // The runs of all lines are found before the loop that changes them, since each line's stop type
  // depends on the others.
  for (size_t i = 0; i < lines.size(); ++i) runs[i] = LongestDotRun(lines[i]);
  for (size_t i = 0; i < lines.size(); ++i) {
    XQTextLine* l = lines[i];
    DotRun run = runs[i];
    if (run.dots == 0) continue;
    XQTextVisual* last_dot = l->chars[run.last];
    // Lines of the same leaders: runs ending together but lines that do
    // not are left-aligned stops; otherwise the numbers align at the right.
    double sum_a = 0, sum_b = 0;
    int n = 0;
    for (size_t j = 0; j < lines.size(); ++j) {
      if (j == i || runs[j].dots == 0) continue;
      const XQTextVisual* other = lines[j]->chars[runs[j].last];
      // Just runs in the same font and size are compared, so a heading's dots do not sway the
      // lines below it.
      if (other->font != last_dot->font || std::fabs(xqTextSize(other) - xqTextSize(last_dot)) > 0.0005f) continue;
      sum_a += std::fabs(EndX(lines[j], other) - EndX(l, last_dot));
      sum_b += std::fabs(lines[j]->bbox.right - l->bbox.right);
      ++n;
    }
    // Dots all ending at 300 with lines ending at 306 and 312 differ by 0 and by 6, which gives a
    // left stop at 300. Where the numbers share their right edge, or no other line can be
    // compared, it is a right stop.
    const char type = n > 0 && sum_a / n < 1 && sum_b / n > 1 ? 'L' : 'R';
    XQTextVisual* right = type == 'R' ? LastPrintingOf(l) : last_dot;
    if (!right) continue;
    // Measured from the galley's left edge, as the leaders are filled.
    const float pos = EndX(l, right) - GalleyLeft(l);
    if (!std::isfinite(pos) || !(pos > 0)) continue;
    SDF::Obj* para = xqTLParaDict(l);
    SDF::Obj* stop = xqTLTabFindAt(para, pos, 3.0f);
    // A stop within 3 points that differs in leader or type has a use already; the line is left as
    // it is rather than given a second stop beside it.
    if (stop && !(xqTLTabGetLeader(stop) == '.' && xqTLTabGetType(stop) == type)) continue;
    // The dots open a line in the middle of a paragraph. A forced break on the line before keeps
    // them at a line's start when the text is set again.
    if (run.first == 0 && l->prev && !xqTLEndsPara(l->prev) && !xqTLEndsBreak(l->prev)) {
      if (const int status = xqTLAppendControl(l->prev, kXQCharLineBreak)) return status;
    }
    if (const int status = KeepParaDict(l, kept)) return status;
    if (!stop) {
      para = xqTLSetParaDict(l, nullptr);
      stop = xqTLTabSet(para, type, pos);
      if (!stop) return yzvErrorGet() ? yzvErrorGet() : 4;
      xqDictPutNumber(stop, "TabLeader", '.');
    }
    XQTextVisual* first = l->chars[run.first];
    if (const int status = xqTextSetAttrNumber(l->page, first, "TabLeader", 1)) return status;
    // Counts the characters behind the first, blanks between the dots included. A run from 5 to 16
    // gets 11, and the collapse then deletes 6 to 16.
    if (const int status = xqTextSetAttrNumber(l->page, first, "Len", run.last - run.first)) return status;
    first->charSpacing = first->wordSpacing = 0;
    first->savedCharSpacing = first->savedWordSpacing = 0;
    if (const int status = xqTLSetTextAlign(l, 'L')) return status;
    // A line closed by a break becomes a paragraph of its own, so its stop need not serve the
    // lines after it.
    if (xqTLEndsBreak(l)) {
      if (const int status = EndParaAtBreak(l)) return status;
    }
    l->changed = 1;
    kept->touched.insert(l);
    ++*found;
  }
  // Collapsing waits until each line is marked, because it deletes characters and the runs hold
  // indexes into the lines. It works by paragraph, hence the calls at paragraph starts.
  if (*found) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!IsParaStart(lines[i])) continue;
      const int collapsed = xqTLTabCollapseLeaders(lines[i]);
      if (collapsed < 0) return -collapsed;
    }
  }
  return 0;
}

// x of the line's character that starts within the tolerance of m, with
// its index; -1 when none does.
int CharAt(XQTextLine* l, float m, float left) {
  for (int i = 0; i < l->count; ++i) {
    if (xqTLIsControlChar(l->chars[i])) continue;
    // Positions are compared from the galley's left edge, as stops are. The lowest index wins when
    // overprinted characters start at the same place.
    if (std::fabs(StartX(l, l->chars[i]) - left - m) <= kAlignTolerance) return i;
  }
  return -1;
}

// The blank's text space x of a move in display space; false when its
// matrix cannot be inverted.
bool TextSpaceDx(const XQTextVisual* c, XQPoint d, float* out) {
  const double a = c->matrix[0], b = c->matrix[1], cc = c->matrix[2], dd = c->matrix[3];
  // The inverse of the matrix's two by two part, applied to the move. At a plain scale of 12 the
  // determinant is 144, and a move of 3 gives 12 * 3 / 144 = 0.25.
  const double det = a * dd - b * cc;
  if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return false;
  *out = float((dd * d.x - cc * d.y) / det);
  return std::isfinite(*out);
}

// Wider than xqTextIsTab: a character marked as leader counts even while it still prints a dot.
bool CharIsTab(const XQTextVisual* c) { return xqTextIsTab(c) || HasLeaderKey(c); }

// Two passes: the first turns the blank before column m into a tab on up to count lines, the
// second gives the stop to each paragraph those lines reach.
int ConvertAligned(XQTextLine* line, float m, int count, Kept* kept) {
  XQTextLine* first = line;
  XQTextLine* last = line;
  int converted = 0;
  int walked = 0;
  for (XQTextLine* l = line; l && converted < count && walked < kMaxLines; l = l->next, ++walked) {
    const int at = CharAt(l, m, GalleyLeft(l));
    // A character at index 0 has no blank before it. Such lines, and those with nothing at m, are
    // passed without counting towards count.
    if (at <= 0) continue;
    XQTextVisual* blank = l->chars[at - 1];
    if (!xqTLIsSpaceChar(blank)) continue;
    if (const int status = ResetChar(l->page, blank)) return status;
    xqTextSetRenderMode(blank, 3);
    blank->charSpacing = blank->wordSpacing = 0;
    blank->savedCharSpacing = blank->savedWordSpacing = 0;
    blank->heldCharSpacing = blank->heldWordSpacing = 0;
    blank->spacingHeld = 0;
    // A second blank before the tab goes, so the column is reached by the tab alone. It is deleted
    // after the reset because at - 1 would no longer be the blank.
    if (at >= 2 && xqTLIsSpaceChar(l->chars[at - 2])) {
      if (const int status = xqTLDeleteChar(l, at - 2)) return status;
    }
    xqTLComputeBBox(l);
    last = l;
    ++converted;
  }
  XQTextLine* stop_at = xqTLParaLastLine(last);
  walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    // One stop for each paragraph, plus the first line, which may stand in the middle of one. The
    // dictionary is kept for undo before xqTLTabSet writes to it.
    if (IsParaStart(l) || l == first) {
      if (const int status = KeepParaDict(l, kept)) return status;
      if (SDF::Obj* para = xqTLSetParaDict(l, nullptr)) xqTLTabSet(para, 'L', m);
    }
    l->changed = 1;
    // Takes in the lines between the converted ones too, so xqTLDetectTabs does not begin a search
    // at a paragraph that has its stop already.
    kept->touched.insert(l);
    if (l == stop_at) break;
  }
  return 0;
}

}  // namespace

namespace {

// Lines one detection may walk counting columns: a page of many short
// paragraphs would otherwise be walked once per blank.
constexpr int64_t kAlignBudget = 2000000;

int CountAligned(XQTextLine* line, float m, int64_t* budget) {
  int k = 0;
  int walked = 0;
  for (XQTextLine* l = line; l && walked < kMaxLines; l = l->next, ++walked) {
    // An exhausted budget reads as no aligned line at all, so the caller sees no evidence for a
    // tab.
    if (--*budget < 0) return 0;
    const float left = GalleyLeft(l);
    int first = -1;
    for (int i = 0; i < l->count && first < 0; ++i) {
      if (!xqTLIsControlChar(l->chars[i])) first = i;
    }
    if (first < 0) {
      // A line without printing characters ends the count at a paragraph's start and is passed
      // over inside a paragraph.
      if (IsParaStart(l)) return k;
      continue;
    }
    const float first_x = StartX(l, l->chars[first]) - left;
    const int at = CharAt(l, m, left);
    const bool after_blank = at > 0 && xqTLIsSpaceChar(l->chars[at - 1]) && !(at > 1 && xqTLIsSpaceChar(l->chars[at - 2]));
    // A line agrees with the column when its text begins right of m or at m, or when the character
    // at m follows exactly one blank.
    if (m < first_x - kAlignTolerance || at == first || after_blank) {
      ++k;
      continue;
    }
    // A continuation line with nothing at m says neither yes nor no. One with a character at m in
    // the middle of a word or behind two blanks speaks against the column and voids the count; at
    // a paragraph's start the count just ends.
    if (at < 0 && !IsParaStart(l)) continue;
    return IsParaStart(l) ? k : 0;
  }
  return k;
}

}  // namespace

// Counts from the given line itself and with a fresh budget for each call, while xqTLDetectTabs
// starts at the next line and shares one budget.
int xqTLTabCountAlignedLines(XQTextLine* line, float m) {
  int64_t budget = kAlignBudget;
  return CountAligned(line, m, &budget);
}

// The column m is a distance from the galley's left edge. The result is 0 or an error status, not
// the number of lines changed.
int xqTLTabConvertAligned(XQTextLine* line, float m, int count) {
  if (!line || !std::isfinite(m) || count <= 0) return 0;
  XQUndoEdit edit(xqPageGetDoc(line->page), "tabs");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return 4;
  Kept kept;
  if (const int status = ConvertAligned(line, m, count, &kept)) return status;
  edit.Commit();
  return 0;
}

// Works on the whole chain, whichever of its lines is given. The result is the number of leaders
// found, or a negative status.
int xqTLTabDetectDotLeaders(XQTextLine* line) {
  if (!line) return 0;
  XQUndoEdit edit(xqPageGetDoc(line->page), "detect leaders");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return -4;
  int found = 0;
  Kept kept;
  if (const int status = DetectDotLeaders(line, &found, &kept)) return -status;
  edit.Commit();
  return found;
}

int xqTLDetectTabs(XQTextLine* line) {
  if (!line || !xqGetDoTabs()) return 0;
  XQUndoEdit edit(xqPageGetDoc(line->page), "detect tabs");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return -4;
  int dots = 0;
  Kept kept;
  if (const int status = DetectDotLeaders(line, &dots, &kept)) return -status;
  int converted = 0;
  int walked = 0;
  int64_t budget = kAlignBudget;
  for (XQTextLine* l = xqTLFirstOfChain(line); l && walked < kMaxLines && budget > 0; l = l->next, ++walked) {
    // Columns are looked for from paragraph starts. Lines the dot leaders or an earlier column
    // touched are done, and in list paragraphs the gap behind the label is no tab.
    if (!IsParaStart(l) || kept.touched.count(l) || xqStyleGetListStyle(xqTLParaDict(l))) continue;
    const float left = GalleyLeft(l);
    const bool justified = xqAlignIsJustified(xqTLParaGetAlign(l));
    XQTextVisual* last_printing = LastPrintingOf(l);
    bool in_leader = false;
    // Ends at the last printing character, since a blank with nothing behind it leads to no
    // column.
    for (int i = 0; i < l->count && l->chars[i] != last_printing; ++i) {
      XQTextVisual* c = l->chars[i];
      if (CharIsTab(c)) {
        in_leader = true;
        continue;
      }
      const bool blank = IsBlankChar(c) && !xqTLIsControlChar(c);
      // Synthetic spaces can be control characters, which the test above leaves out, so they need
      // one of their own.
      const bool synthetic = xqTLCharCode(c) == kXQCharSyntheticSpace;
      if (in_leader) {
        // Blanks directly behind a tab belong to it and are no new gap.
        if (blank || synthetic) continue;
        in_leader = false;
      }
      if (!blank && !synthetic) continue;
      // The run: the blank, then synthetic spaces or the same blank in the
      // same font.
      int end = i + 1;
      while (end < l->count && !CharIsTab(l->chars[end]) &&
             (xqTLCharCode(l->chars[end]) == kXQCharSyntheticSpace ||
              (xqTLCharCode(l->chars[end]) == xqTLCharCode(c) && l->chars[end]->font == c->font))) {
        ++end;
      }
      if (end >= l->count) break;
      XQTextVisual* after = l->chars[end];
      const float m = StartX(l, after) - left;
      float width = 0, extra = 0;
      // Several blanks are measured in widths of the first one: from 100 to 130 with a space of 3
      // gives 10. If the next text starts within one space of the run's start, the run is no gap.
      if (end - i >= 2) {
        const float t = StartX(l, c) - left;
        const float advance = xqTLSpaceWidth(c);
        if (!(advance > 0) || m - t <= advance) {
          i = end - 1;
          continue;
        }
        width = (m - t) / advance;
      } else {
        const XQPoint from = xqTLCharEnd(c), to = xqTLCharStart(after);
        float gap = 0;
        if (!TextSpaceDx(c, XQPoint{to.x - from.x, to.y - from.y}, &gap)) continue;
        const float scale = c->font && c->font->fontMatrix[0] != 0 ? c->font->fontMatrix[0] : 0.001f;
        // A gap that rounds to zero glyph units is no more than the blank's normal advance.
        if (std::lround(gap / scale) == 0) {
          width = extra = 0;
        } else if (xqTLIsSpaceChar(c)) {
          width = gap;
          extra = 0;
        } else {
          width = 0;
          extra = xqTextIsTab(after) && xqTLIsControlChar(after) ? 0 : gap;
        }
      }
      if (width + extra <= 0.2f) {
        // Behind a bullet even a narrow gap may be a tab, so it is raised to the threshold rather
        // than dropped.
        if (!(i > 0 && yzvIsBullet(int32_t(xqTLCharCode(l->chars[i - 1]))))) {
          i = end - 1;
          continue;
        }
        width = 0.2f;
      }
      width += extra;
      const int k = CountAligned(l->next, m, &budget);
      // A gap needs at least one more line to agree, and a narrow one at least two. One further
      // line at width 2.5 passes with 2 * 2.5 = 5 > 4, two at 0.2 pass with 3 * 0.2 = 0.6 > 0.4,
      // but one at width 1 gives 2 and fails.
      const bool tab = (k != 0 || !justified) &&
                       ((float(k + 1) * width > 4 && k > 0) || (float(k + 1) * width > 0.4f && k + 1 > 2));
      if (!tab) {
        i = end - 1;
        continue;
      }
      // The count covers this line as well as the k lines after it.
      if (const int status = ConvertAligned(l, m, k + 1, &kept)) return -status;
      ++converted;
      // Go on behind the new tab, never back (overprinted text may start
      // at the column earlier in the line).
      const int at = CharAt(l, m, left);
      i = std::max(i, at > 0 ? at - 1 : l->count);
      last_printing = LastPrintingOf(l);
    }
  }
  if (dots && converted <= 3) {
    if (const int status = xqTLReflow(xqTLFirstOfChain(line))) return -status;
  }
  edit.Commit();
  return dots + converted;
}

bool xqTLTabIsLeaderChar(uint32_t u) {
  // Beside the full stop these are the middle dot, the ellipsis, the one dot leader and the
  // hyphenation point.
  return u == '.' || u == 0xB7 || u == 0x2026 || u == 0x2024 || u == 0x2027 || xqTLTabLeaderIsRule(u);
}

bool xqTLTabLeaderIsRule(uint32_t u) { return u == '-' || u == '_'; }

// Tells whether another line of the same galley, up to 400 each way, ends its text within 0.5 of
// x. The line itself is not asked. x is a display coordinate of the page, not a distance from the
// galley's left edge as stops are.
bool xqTLTabEndsAtSharedEdge(XQTextLine* line, float x) {
  constexpr int kLinesEachWay = 400;
  constexpr float kSameEdge = 0.5f;
  if (!line || !std::isfinite(x)) return false;
  const auto endsAt = [x](const XQTextLine* l) {
    for (int i = l->count - 1; i >= 0; --i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
      return std::fabs(xqPageToDisplay(l->page, xqTLCharEnd(c)).x - x) <= kSameEdge;
    }
    return false;
  };
  int n = 0;
  for (XQTextLine* l = line->prev; l && l->galley == line->galley && n < kLinesEachWay; l = l->prev, ++n) {
    if (endsAt(l)) return true;
  }
  n = 0;
  for (XQTextLine* l = line->next; l && l->galley == line->galley && n < kLinesEachWay; l = l->next, ++n) {
    if (endsAt(l)) return true;
  }
  return false;
}

}  // namespace kyv::Qestra

// ---- Gaps set up to default tab stops ----

namespace kyv::Qestra {
namespace {

// The steps default tab stops are set at: 1.25 cm and half an inch.
constexpr float kStopSteps[] = {35.433071f, 36.0f};
// How near a multiple of the step the text after a gap must start (the
// places a page gives are rounded to a tenth of a point).
constexpr float kStopTolerance = 0.2f;
// A gap passing more stops than these is no run of tabs a page would set.
constexpr int kMostStopsPassed = 4;
// Gaps looked at on one page, at most.
constexpr size_t kMostStopGaps = 20000;

struct StopGap {
  // Points at the character in its line; the struct does not own it, and the final loop writes the
  // mark through it.
  XQTextVisual* space;
  float from, to;  // the gap's ends, from its box's left edge
  bool onStop;
};

bool PrintingGlyph(const XQTextVisual* c) {
  if (!c || xqTLIsControlChar(c)) return false;
  const uint32_t u = xqTLCharCode(c);
  return u != ' ' && u != 0xA0 && u != kXQCharSyntheticSpace && u != 0 && !xqIsRightToLeftCode(u);
}

// The stops a gap from `from` to `to` passes with stops `every` apart, the
// last at `to`; 0 when `to` is on no stop.
int StopsPassed(float from, float to, float every) {
  const float k = std::round(to / every);
  if (!(k >= 1) || !(std::fabs(to - k * every) <= kStopTolerance)) return 0;
  // With stops every 36, a gap from 50 to 108.1 ends on the third stop and starts behind the
  // first, so it passes 2. The added 0.05 counts a stop just touched by the text as passed: 35.97
  // is taken to be at 36.
  const float before = std::floor((from + 0.05f) / every);
  const float n = k - std::max(0.0f, before);
  return n >= 1 && n <= kMostStopsPassed ? int(n) : 0;
}

// Whether all the line holds before the gap at i is a list item's label
// ("2.", "a)", a bullet): its gap is the item's indent, not a tab.
bool AfterLabel(const XQTextLine* l, int i) {
  constexpr int kLongestLabel = 6;
  if (i > kLongestLabel) return false;
  std::vector<ichar> text;
  for (int k = 0; k < i; ++k) {
    const XQTextVisual* c = l->chars[k];
    if (xqTLIsControlChar(c)) continue;
    const uint32_t u = xqTLCharCode(c);
    if (u == ' ' || u > 0xFFFF) return false;
    text.push_back(ichar(u));
  }
  if (text.size() == 1 && yzvIsBullet(int32_t(text[0]))) return true;
  // The test is given a whole item, the label with a space and a letter behind it, as in "2. x",
  // closed by a zero.
  text.push_back(u' ');
  text.push_back(u'x');
  text.push_back(0);
  return yzvIsListLabel(text.data()) != 0;
}

}  // namespace

int xqTLDefaultStopGap(const XQTextVisual* c) {
  // The flag has to be checked before tabWidth is read, since in other characters that field is a
  // distance and not a number of stops.
  if (!c || !(c->flags & kXQTextDefaultStop) || !xqTLIsControlChar(c) || xqTLCharCode(c) != kXQCharSyntheticSpace) {
    return 0;
  }
  const float n = c->tabWidth;
  return n >= 1 && n <= kMostStopsPassed ? int(n) : 0;
}

bool xqTLOnDefaultStop(const XQPage* page, float distance) {
  if (!std::isfinite(distance) || !(distance > kStopSteps[0] - kStopTolerance)) return false;
  const float read = xqPageReadDefaultTabEvery(page);
  for (const float step : kStopSteps) {
    // Once the page has a step of its own just that one counts. The comparison is exact, which
    // suits a value taken from kStopSteps, as xqTLMarkDefaultStopGaps sets it.
    if (read > 0 && step != read) continue;
    const float k = std::round(distance / step);
    if (k >= 1 && k <= 64 && std::fabs(distance - k * step) <= kStopTolerance) return true;
  }
  return false;
}

// Works in three stages: it collects the page's wide gaps, drops those that are just wide word
// spaces of their line, and lets the rest vote on one step. Nothing is marked until a step has
// won; the result is the number of gaps marked.
int xqTLMarkDefaultStopGaps(XQPage* page) {
  std::vector<XQVisual*>* galleys = page ? xqPageGalleyList(page) : nullptr;
  if (!galleys) return 0;
  // The page's gaps wider than two spaces between words, those on a stop
  // of either step as tabs may be.
  std::vector<StopGap> wide;
  size_t looked = 0;
  int walked = 0;
  std::vector<float> others, sorted;
  for (XQVisual* box : *galleys) {
    XQGalley* g = xqTLGalleyOf(box);
    if (!g || g->removed || !g->firstLine) continue;
    const float left = xqPageRectToDisplay(page, g->group.header.bbox).left;
    if (!std::isfinite(left)) continue;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines && looked < kMostStopGaps;
         l = l->next, ++walked) {
      // Where this line's gaps begin in the page's list, so the filter below can drop some of them
      // without touching earlier lines.
      const size_t line_from = wide.size();
      // The gap at i between two printing glyphs, from the end of the one
      // before to the start of the one after, read along an upright line
      // set left to right.
      const auto gap_at = [&](int i, float* from, float* to) {
        const XQTextVisual* before = l->chars[i - 1];
        const XQTextVisual* after = l->chars[i + 1];
        if (!PrintingGlyph(before) || !PrintingGlyph(after) || xqTLCharIsVertical(before)) return false;
        ++looked;
        const XQDisplayPoint b0 = xqPageToDisplay(page, xqTLCharStart(before));
        const XQDisplayPoint b1 = xqPageToDisplay(page, xqTLCharEnd(before));
        const XQDisplayPoint a0 = xqPageToDisplay(page, xqTLCharStart(after));
        // The glyph before must run to the right and stay level, within 1 percent of its width
        // plus 0.01, or x alone would not measure the gap.
        if (!(b1.x > b0.x) || std::fabs(b1.y - b0.y) > 0.01f * (b1.x - b0.x) + 0.01f) return false;
        *from = b1.x - left;
        *to = a0.x - left;
        return std::isfinite(*from) && std::isfinite(*to);
      };
      const auto on_stop = [](float from, float to) {
        bool on = false;
        for (const float step : kStopSteps) on = on || StopsPassed(from, to, step) > 0;
        return on;
      };
      // Asked of every character of the page: the control font first, read
      // from the font at hand.
      const auto made_space = [](const XQTextVisual* c) {
        return tlchar::IsControl(c) && tlchar::CharCode(c) == kXQCharSyntheticSpace;
      };
      // The spaces made for gaps wider than two spaces: most lines hold none,
      // and are passed at that.
      for (int i = 1; i + 1 < l->count && looked < kMostStopGaps; ++i) {
        XQTextVisual* c = l->chars[i];
        if (!made_space(c)) continue;
        const XQTextVisual* before = l->chars[i - 1];
        // A leader's dots end at a stop of its own, set for them.
        if (xqTLCharCode(before) == '.' && i >= 2 && xqTLCharCode(l->chars[i - 2]) == '.') continue;
        float from = 0, to = 0;
        if (!gap_at(i, &from, &to)) continue;
        const float space = xqTLSpaceWidth(before);
        if (!(space > 0) || !(to - from > 2 * space)) continue;
        const bool stop = on_stop(from, to);
        // A gap on a stop behind a list label is left out altogether. One off the stops is kept,
        // because it counts against the steps in the vote.
        if (!stop || !AfterLabel(l, i)) wide.push_back(StopGap{c, from, to, stop});
      }
      // Spares lines without wide gaps the second and fuller scan.
      if (wide.size() == line_from) continue;
      // The line's word spaces: its gaps on no stop.
      others.clear();
      for (int i = 1; i + 1 < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (!made_space(c) && (xqTLIsControlChar(c) || xqTLCharCode(c) != ' ')) continue;
        float from = 0, to = 0;
        if (gap_at(i, &from, &to) && !on_stop(from, to)) others.push_back(to - from);
      }
      if (wide.size() == line_from) continue;
      // A line justified by its spacing spreads every gap: a wide one no
      // wider than twice the line's other gaps on no stop is its word
      // space, and one on a stop lies there by chance.
      sorted = others;
      std::sort(sorted.begin(), sorted.end());
      const auto typical_without = [&](float gap, bool on_stop) {
        size_t n = sorted.size();
        size_t skip = n;  // the gap's own place among them, if it is one
        if (!on_stop) {
          // A gap on no stop was measured into others as well, so its own place has to be left out
          // of the median. In 3, 3, 4, 20 the gap 20 is at index 3; of the three left the middle
          // one is 3, and 20 stays as it is not below 6.
          skip = size_t(std::lower_bound(sorted.begin(), sorted.end(), gap) - sorted.begin());
          if (skip >= n) return 0.0f;
          --n;
        }
        // Without other gaps the typical width is 0, so no gap falls below twice of it and the gap
        // stays.
        if (n == 0) return 0.0f;
        size_t k = n / 2;
        // Steps over the gap's own place: for the gap 5 in 5, 9, 9 the middle of the two left is
        // index 2, not 1.
        if (k >= skip) ++k;
        return sorted[k];
      };
      wide.erase(std::remove_if(wide.begin() + long(line_from), wide.end(),
                                [&](const StopGap& w) {
                                  const float gap = w.to - w.from;
                                  return gap < 2 * typical_without(gap, w.onStop);
                                }),
                 wide.end());
    }
  }
  if (wide.size() < 2) return 0;
  float every = 0;
  size_t best = 0;
  for (const float step : kStopSteps) {
    size_t hits = 0;
    // Where the text before them ends, told apart: a row of labels a page
    // repeats (a chart's, under each chart) agrees with itself alone.
    float first_from = 0;
    bool apart = false;
    for (const StopGap& w : wide) {
      if (StopsPassed(w.from, w.to, step) <= 0) continue;
      if (hits++ == 0) first_from = w.from;
      apart = apart || std::fabs(w.from - first_from) > 1;
    }
    // The hits must include text ending more than 1 point away from the first hit's, and a tie
    // keeps the step listed first.
    if (apart && hits > best) {
      best = hits;
      every = step;
    }
  }
  // Most of the page's wide gaps agree on the step, not one or two of
  // many by chance.
  if (best < 2 || best * 2 <= wide.size()) return 0;
  int marked = 0;
  for (const StopGap& w : wide) {
    const int n = StopsPassed(w.from, w.to, every);
    if (n <= 0) continue;
    w.space->flags |= kXQTextDefaultStop;
    // Holds how many stops the gap passes, which xqTLDefaultStopGap reads back under the flag.
    w.space->tabWidth = float(n);
    ++marked;
  }
  // Stored just after a step has won, so xqTLOnDefaultStop can hold the page to it.
  xqPageSetDefaultTabEvery(page, every);
  return marked;
}

}  // namespace kyv::Qestra
