// Text commands on the text boxes of the page under edit: the text-box
// report, copy, delete and insert, the undo echo, profiles, sizes, colours,
// spacing and alignment of text ranges.
#include <algorithm>
#include <limits>
#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "FontSupport/FontFileRegistration.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontSupport/SystemFontProvider.h"
#include "Qestra/pelmorserver/ServerPaths.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/global/CString.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/SurrogatePair.h"
#include "Qestra/global/WideString.h"
#include "Qestra/pelmorserver/CommandParams.h"
#include "Qestra/pelmorserver/CommandTable.h"
#include "Qestra/pelmorserver/DictXml.h"
#include "Qestra/pelmorserver/ObjectDump.h"
#include "Qestra/pelmorserver/ObjectLookup.h"
#include "Qestra/pelmorserver/PageLoop.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/pelmorserver/TextCommands.h"
#include "Qestra/pelmorserver/TextOnPictures.h"
#include "Qestra/global/NumberFormat.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/PageRender.h"
#include "Qestra/vadrel2/PlaceText.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtlcentred.h"
#include "Qestra/xqd/xqtlannotref.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtlqueries.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtldrawnover.h"
#include "Qestra/xqd/xqtlwidgets.h"
#include "Qestra/xqd/xqtllinesover.h"
#include "Qestra/xqd/xqtllinkwords.h"
#include "Qestra/xqd/xqtlmarkpictures.h"
#include "Qestra/xqd/xqpastehtml.h"
#include "Qestra/xqd/xqtlstandin.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlinsertchars.h"
#include "Qestra/xqd/xqtlinvisibles.h"
#include "Qestra/xqd/xqtlprofile.h"
#include "Qestra/xqd/xqtlpushed.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtljustify.h"
#include "Qestra/xqd/xqtlwalk.h"
#include "Qestra/xqd/xqtlwordgap.h"
#include "Qestra/xqd/xqtlparafix.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlshape.h"
#include "Qestra/xqd/xqtlspacing.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtlgalleytransform.h"
#include "Qestra/xqd/xqtranslaterows.h"
#include "Qestra/xqd/xqvertical.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int32_t kWholeText = 10000000;

std::string Utf8(const ichar* text) {
  if (!text) return {};
  char* utf8 = istrtoUTF8Alloc(text);
  std::string out = utf8 ? utf8 : "";
  std::free(utf8);
  return out;
}

// The characters a line holds as its text reads (xqTLCharTextLength):
// positions count them.
int32_t LineTextLength(const XQTextLine* l) {
  int32_t n = 0;
  for (int i = 0; i < l->count; ++i) n += xqTLCharTextLength(l->chars[i]);
  return n;
}

// The line and index (in reading order) of a galley position; false past
// the end. A position counts the characters of the text as it reads, a
// glyph that stands for several counting each: `inside` (when given) says
// how many of the glyph's characters come before the position.
bool LineAt(XQGalley* g, int32_t pos, XQTextLine** line, int* index, int* inside = nullptr) {
  if (pos < 0) return false;  // before the first glyph there is none
  const int lines = xqTLGalleyLineCount(g);
  XQTextLine* l = g->firstLine;
  for (int n = 0; l && n < lines; ++n, l = l->next) {
    const int32_t length = LineTextLength(l);
    if (pos < length && length == l->count) {
      // A line of one character a glyph, as most are: the index is the position.
      *line = l;
      *index = pos;
      if (inside) *inside = 0;
      return true;
    }
    if (pos < length) {
      const std::vector<int> order = xqTLLineReadingOrder(l);
      int32_t at = 0;
      for (int k = 0; k < l->count; ++k) {
        const int32_t w = xqTLCharTextLength(l->chars[order.empty() ? k : order[size_t(k)]]);
        if (pos < at + w) {
          *line = l;
          *index = k;
          if (inside) *inside = int(pos - at);
          return true;
        }
        at += w;
      }
      return false;
    }
    pos -= length;
  }
  return false;
}

// The position after a box's last character, where its text ends with no
// mark after it: text typed there follows the text as it reads (on a line
// read right to left, at its left end). False elsewhere.
bool AtTextEnd(XQGalley* g, int32_t pos, XQTextLine** line, int* index) {
  if (pos <= 0) return false;
  const int lines = xqTLGalleyLineCount(g);
  XQTextLine* last = nullptr;
  XQTextLine* l = g->firstLine;
  for (int n = 0; l && n < lines; ++n, l = l->next) {
    const int32_t length = LineTextLength(l);
    if (pos < length) return false;
    pos -= length;
    if (l->count > 0) last = l;
  }
  if (pos != 0 || !last || xqTLIsControlChar(last->chars[last->count - 1])) return false;
  *line = last;
  *index = last->count;
  return true;
}

// The links and markup annotations over the box's words follow them after
// the edit; one that could not is named in the result.
// With held_stay (the box grown to its room already), those whose words
// are held past its foot stay, named.
void FollowWords(ServerState* state, XQPage* page, XQGalley* g, const std::vector<XQLinkWords>& links, bool deleted,
                 bool held_stay = false) {
  std::string not_followed;
  xqTLFollowLinkWords(page, g, links, deleted, &not_followed, held_stay);
  if (!not_followed.empty()) serverAddWarning(state, 50, not_followed.c_str());
}

// The characters of a selection as positions count them (LineAt).
int32_t SelectionTextLength(XQTextSelection* sel) {
  int32_t n = 0;
  xqTLSelectEnumChars(
      sel,
      [](XQTextVisual* c, XQTextLine*, int, void* data) -> int {
        *static_cast<int32_t*>(data) += xqTLCharTextLength(c);
        return 0;
      },
      &n);
  return n;
}

// The box's length in positions (LineAt).
int32_t GalleyCharCount(XQGalley* g) {
  int32_t count = 0;
  const int lines = xqTLGalleyLineCount(g);
  XQTextLine* l = g->firstLine;
  for (int n = 0; l && n < lines; ++n, l = l->next) count += LineTextLength(l);
  return count;
}

// A character's codes as a dump entry opens: its code and a blank, or,
// for a glyph its font maps to several characters (a ligature read as its
// letters), each of them (five at most) in brackets, as a copy reads it.
std::string CharCodesText(const XQTextVisual* c) {
  const uint32_t code = xqTLCharCode(c);
  if (!c || !c->string || c->string->length <= 0 || xqTLIsControlChar(c) || xqTLCharSpanGiven(c)) {
    return std::to_string(code) + " ";
  }
  const std::vector<uint32_t> values = xqTLCharValues(c);
  if (values.size() < 2) return std::to_string(code) + " ";
  std::string out = "[";
  for (size_t i = 0; i < values.size() && i < 5; ++i) {
    if (i) out += ", ";
    out += std::to_string(values[i]);
  }
  return out + "] ";
}

std::string QuadDiff(const XQPoint* quad, const XQPoint* previous) {
  // Corners first, fourth, third, second; a value equal to the previous
  // character's is written as "*".
  static const int order[4] = {0, 3, 2, 1};
  std::string out;
  for (int k : order) {
    const float values[2] = {quad[k].x, quad[k].y};
    const float before[2] = {previous[k].x, previous[k].y};
    for (int i = 0; i < 2; ++i) out += values[i] == before[i] ? std::string("* ") : realText(values[i]) + " ";
  }
  if (out.size() > 98) out.resize(98);
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

float OwnQuad(const XQPoint* q, int i, bool y) { return y ? q[i].y : q[i].x; }

// Each line of each text box of the page.
template <typename Fn>
void ForEachPageLine(XQPage* page, Fn fn) {
  std::vector<XQVisual*>* boxes = page ? xqPageGalleyList(page) : nullptr;
  if (!boxes) return;
  for (XQVisual* v : *boxes) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g) continue;
    const int lines = xqTLGalleyLineCount(g);
    XQTextLine* l = g->firstLine;
    for (int n = 0; l && n < lines; ++n, l = l->next) fn(g, l);
  }
}

// The lines of the page's text boxes where a command finds them, the first
// time it looks a box up: where they stood is drawn again too when an edit
// moves them, the box's own or those it pushes.
void noteLinesBefore(ServerState* state, XQGalley* g, XQPage* page) {
  if (!state->currentResult || state->linesBeforeFor == state->currentResult) return;
  if (!page && g->firstLine) page = g->firstLine->page;
  state->linesBeforeBox = g;
  state->linesBeforeFor = state->currentResult;
  state->linesBefore.clear();
  ForEachPageLine(page, [&](XQGalley*, XQTextLine* l) {
    state->linesBefore.push_back({l, l->bbox.top, l->bbox.left, l->bbox.bottom, l->bbox.right});
  });
}

}  // namespace

XQGalley* findGalleyByOID(ServerState* state, ezxml_t element, XQPage** page) {
  uint32_t oid = 0;
  XQVisual* v = findVisByOID(state, element, &oid, page);
  if (!v) {
    if (!yzvErrorGet()) YZV_REPORT(26, "No such item for oid %d", int(oid));
    return nullptr;
  }
  XQGalley* g = xqTLGalleyOf(v);
  if (!g) {
    YZV_REPORT(26, "Expected Galley for [%s] - but got (%s)", ezxml_attr(element, "OID"), xqVisTypeName(v));
    return nullptr;
  }
  noteLinesBefore(state, g, page && *page ? *page : nullptr);
  return g;
}

int32_t getTextRangeByOID(ServerState* state, ezxml_t command, ezxml_t result, XQTextSelection** out,
                          XQGalley** galley_out, XQPage** page_out, XQRangeCut* cut) {
  *out = nullptr;
  if (cut) *cut = XQRangeCut{};
  int32_t pos = -1, asked = 0;
  if (int32_t rc = xmlReadWholeAttr(command, "Pos", -1, &pos)) return rc;
  if (int32_t rc = xmlReadWholeAttr(command, "GlyphCount", 0, &asked)) return rc;
  if (pos != -1 && asked < -1) {
    // Only -1 stands for "to the end"; any other negative count is a slip
    // that would otherwise take the rest of the box.
    YZV_REPORT(24, "GlyphCount='%d' in <%s> is not a count: -1 (to the end of the text box) is the only negative one",
               int(asked), command->name);
    return 24;
  }
  XQPage* page = nullptr;
  XQGalley* g = findGalleyByOID(state, command, &page);
  if (!g) return yzvErrorGet();
  const int32_t total = GalleyCharCount(g);
  int32_t count = 0;
  if (pos != -1) {
    count = asked;
    if (count == 0) count = 1;
    if (count < 0 || count > kWholeText) count = kWholeText;
    count = std::min(count, std::max(total - pos, 0));
    XQTextLine *a = nullptr, *b = nullptr;
    int ia = 0, ib = 0, head = 0, last = 0;
    if (pos < 0 || !LineAt(g, pos, &a, &ia, &head) || count <= 0 || !LineAt(g, pos + count - 1, &b, &ib, &last)) {
      YZV_REPORT(19, "No character at pos: %d", pos);
      return 19;
    }
    if (cut) {
      const std::vector<int> order = xqTLLineReadingOrder(b);
      const int stored = order.empty() || ib >= int(order.size()) ? ib : order[size_t(ib)];
      cut->head = head;
      cut->tail = stored < b->count ? xqTLCharTextLength(b->chars[stored]) - 1 - last : 0;
      cut->pos = pos;
      cut->count = count;
      if (cut->tail > 0) cut->tailGlyph = b->chars[stored];
      if (head > 0) {
        const std::vector<int> first_order = a == b ? order : xqTLLineReadingOrder(a);
        const int at = first_order.empty() || ia >= int(first_order.size()) ? ia : first_order[size_t(ia)];
        if (at < a->count) cut->headGlyph = a->chars[at];
      }
    }
    // Positions count the characters as they read: a line of text read
    // right to left holds them as shown, the other way.
    *out = xqTLSelectionFromReading(a, ia, b, ib);
  } else {
    pos = 0;
    *out = g->firstLine ? xqTLChainSelection(g->firstLine) : nullptr;
    count = *out ? SelectionTextLength(*out) - 1 : 0;
  }
  if (!*out) {
    if (!yzvErrorGet()) YZV_REPORT(3, "Unable to select text");
    return yzvErrorGet();
  }
  if (result) {
    xmlSetStringAttr(state, result, "OID", ezxml_attr(command, "OID"));
    xmlSetIntAttr(state, result, "Pos", pos);
    xmlSetIntAttr(state, result, "GlyphCount", count);
  }
  if (galley_out) *galley_out = g;
  if (page_out) *page_out = page;
  return 0;
}

namespace {

// Text an edit made run past its box's foot is shown where the page below
// is free, or made free by moving what lies below down towards the page's
// foot: the box grows down to it, its text as set. True when it grew.
// `pushed` (when given) hears of each box the growth moves, as
// xqTLGalleyMakeRoomBelow tells it. With `reach`, the caller grew the box
// so already (what lies below has moved as far as it will: moved again,
// it went down twice), and text that still runs past the foot takes what
// room there is (xqTLReachGalleyToRoom): a line set larger shows where it
// has room rather than hidden whole. `text_was` (when given): where the
// box's text ended before the edit; what lies below keeps its gap under it
// (xqTLGalleyMakeRoomBelow). `text_before` (when given): what stood beside
// its lines before; a line alone the edit wrapped widens into the room
// beside it first (xqTLGrowGalleyToRoom).
bool growToRoom(XQPage* page, XQGalley* g, const XQPushWatch* pushed = nullptr, bool reach = false,
                const float* text_was = nullptr, const XQTextBefore* text_before = nullptr) {
  if (!page || !g || g->holdsAtFoot) return false;
  // Made shorter, text an earlier edit grew gives back the room its push
  // made below it that it no longer needs.
  if (!xqTLGalleyHasOversetLine(g)) return !reach && xqTLGalleyTakeBackStandingPush(g, pushed) > 0;
  std::vector<XQVisual*> boxes;
  if (const std::vector<XQVisual*>* all = xqPageGalleyList(page)) {
    for (XQVisual* b : *all) {
      if (const XQGalley* o = b ? xqTLGalleyOf(b) : nullptr; o && !o->removed) boxes.push_back(b);
    }
  }
  bool grew = !reach && xqTLGalleyGrowMakingRoom(g, boxes, nullptr, pushed, text_was, text_before);
  if (reach && xqTLGalleyHasOversetLine(g)) {
    const XQVisual* v = &g->group.header;
    XQPoint before[4];
    std::copy(v->quad, v->quad + 4, before);
    xqTLReachGalleyToRoom(g, boxes);
    yzvErrorClear();
    for (int i = 0; i < 4; ++i) grew = grew || before[i].x != v->quad[i].x || before[i].y != v->quad[i].y;
  }
  return grew;
}

// textBoxReport, its growth heard by `pushed` (when given); with `reach`,
// a box its caller grew already takes the room growToRoom's reach gives.
// `text_was` (when given): where the box's text ended before the edit, so
// that what its growth pushes keeps its gap under it (growToRoom).
int32_t textBoxReportWatched(ServerState* state, ezxml_t result, XQPage* page, XQGalley* g, bool force_quad,
                             bool warn, const XQPushWatch* pushed, bool reach = false,
                             const float* text_was = nullptr);

}  // namespace

int32_t textBoxReport(ServerState* state, ezxml_t result, XQPage* page, XQGalley* g, bool force_quad, bool warn) {
  return textBoxReportWatched(state, result, page, g, force_quad, warn, nullptr);
}

namespace {

int32_t textBoxReportWatched(ServerState* state, ezxml_t result, XQPage* page, XQGalley* g, bool force_quad,
                             bool warn, const XQPushWatch* pushed, bool reach, const float* text_was) {
  XQVisual* v = reinterpret_cast<XQVisual*>(g);
  // Before the report: a box that grew reports its new quad.
  if (warn && growToRoom(page, g, pushed, reach, text_was)) force_quad = true;
  if (force_quad) {
    float quad[8];
    for (int i = 0; i < 4; ++i) {
      quad[i * 2] = v->quad[i].x;
      quad[i * 2 + 1] = v->quad[i].y;
      if (state->rotation) rotatePagePoint(page, &quad[i * 2], &quad[i * 2 + 1]);
    }
    xmlAddQuad(quad, result, state);
  }
  const int lines = xqTLGalleyLineCount(g);
  int first = -1, last = -1;
  XQRect redraw{};
  bool have = false;
  auto take_in = [&](const XQRect& b) {
    if (b.top == b.bottom && b.left == b.right) return;
    redraw = have ? XQRect{std::max(redraw.top, b.top), std::min(redraw.left, b.left),
                           std::min(redraw.bottom, b.bottom), std::max(redraw.right, b.right)}
                  : b;
    have = true;
  };
  // The lines as the command found them: a line changed, moved or gone is
  // drawn again where it stood as well.
  std::unordered_map<const void*, XQRect> stood;
  const bool noted = state->linesBeforeFor == state->currentResult && state->linesBeforeBox == g;
  if (noted) {
    stood.reserve(state->linesBefore.size());
    for (const ServerState::LineBox& b : state->linesBefore) {
      stood.emplace(b.line, XQRect{b.top, b.left, b.bottom, b.right});
    }
  }
  auto moved_from = [&](const XQTextLine* l, bool* known) -> const XQRect* {
    const auto was = stood.find(l);
    *known = was != stood.end();
    if (!*known) return nullptr;
    const XQRect& a = was->second;
    const XQRect& b = l->bbox;
    return a.top != b.top || a.left != b.left || a.bottom != b.bottom || a.right != b.right ? &a : nullptr;
  };
  XQTextLine* l = g->firstLine;
  for (int n = 0; l && n < lines; ++n, l = l->next) {
    bool known = false;
    const XQRect* from = moved_from(l, &known);
    const bool changed = xqTLTakeChanged(l);
    if (known && (changed || from)) take_in(stood[l]);
    stood.erase(l);
    if (!changed && !from) continue;
    if (changed) {
      if (first < 0) first = n;
      last = n;
    }
    take_in(l->bbox);
  }
  if (noted) {
    // Lines of the other boxes the edit pushed, made or took away.
    ForEachPageLine(page, [&](XQGalley* other, XQTextLine* m) {
      if (other == g) return;
      bool known = false;
      const XQRect* from = moved_from(m, &known);
      if (known && !from) {
        stood.erase(m);
        return;
      }
      if (from) take_in(*from);
      take_in(m->bbox);
      stood.erase(m);
    });
    // Lines no box holds any more.
    for (const auto& [line, b] : stood) take_in(b);
    state->linesBeforeBox = nullptr;
    state->linesBefore.clear();
  }
  // The lines' boxes are as the page is shown: the area is given where
  // the characters' places are.
  if (have) xmlAddRedraw(state, result, page ? page : g->firstLine ? g->firstLine->page : nullptr, redraw, true);
  if (first >= 0 && first < lines) {
    ezxml_t box = nullptr;
    if (int32_t rc = xmlAddTextChild(state, result, "TextBox", "", &box)) return rc;
    xmlSetIntAttr(state, box, "Lines", lines);
    l = g->firstLine;
    for (int n = 0; l && n < first; ++n) l = l->next;
    for (int n = first; l && n <= last; ++n, l = l->next) {
      ezxml_t line = nullptr;
      if (xmlAddTextChild(state, box, "Line", "", &line)) break;
      xmlSetIntAttr(state, line, "Num", n - first);
      XQPoint previous[4] = {};
      for (int i = 0; i < l->count; ++i) {
        XQTextVisual* c = l->chars[i];
        if (!c) continue;
        XQPoint quad[4];
        for (int k = 0; k < 4; ++k) {
          quad[k] = {OwnQuad(c->header.quad, k, false), OwnQuad(c->header.quad, k, true)};
          if (state->rotation) rotatePagePoint(page, &quad[k].x, &quad[k].y);
        }
        const std::string text = CharCodesText(c) + QuadDiff(quad, previous);
        xmlAddTextChild(state, line, "UC", text);
        std::copy(quad, quad + 4, previous);
      }
    }
  }
  xmlAddOverset(v, result, state, true);
  // Text the box cannot take is kept but not shown, and text set again on
  // a page whose boxes do not run around the objects they meet may lie
  // over them: the result says so.
  if (warn) {
    serverWarnOverset(state, page, g);
    serverWarnRunaround(state, page, g);
    serverWarnPushed(state, page, g);
  }
  return 0;
}

}  // namespace

int32_t xmlAddTextSelection(ServerState* state, ezxml_t parent, XQTextSelection* selection, bool with_text) {
  if (!selection || !selection->line) return 0;
  ezxml_t e = nullptr;
  if (int32_t rc = xmlAddTextChild(state, parent, "TextSelection", "", &e)) return rc;
  XQVisual* box = selection->line->galley;
  XQGalley* g = box ? xqTLGalleyOf(box) : nullptr;
  if (!g) {
    YZV_REPORT(19, "Selection outside a text box");
    return 19;
  }
  xmlSetOIDAttr(state, selection->line->page, box, e);
  XQTextLine* line = nullptr;
  int index = 0;
  // Given as the text commands take positions: in reading order.
  if (!xqTLSelectGetReadingStart(selection, &line, &index)) return yzvErrorGet();
  int32_t pos = 0;
  const int lines = xqTLGalleyLineCount(g);
  XQTextLine* l = g->firstLine;
  for (int n = 0; l && n < lines && l != line; ++n, l = l->next) pos += LineTextLength(l);
  if (l == line) {
    // The characters read before the start on its line.
    const std::vector<int> order = xqTLLineReadingOrder(line);
    for (int k = 0; k < index && k < line->count; ++k) {
      pos += xqTLCharTextLength(line->chars[order.empty() ? k : order[size_t(k)]]);
    }
  }
  xmlSetIntAttr(state, e, "Pos", pos);
  xmlSetIntAttr(state, e, "GlyphCount", SelectionTextLength(selection));
  if (with_text) {
    ichar* text = xqTLSelectGetReadingText(selection);
    const std::u16string t = text ? std::u16string(text) : std::u16string();
    std::free(text);
    if (t.size() > 1) xmlAddWideChild(state, e, "String", t);
    else if (t.size() == 1) xmlAddIntChild(state, e, "Char", t[0]);
  }
  return 0;
}

void queuePostReplaceFit(ServerState* state, XQTextSelection* selection) {
  XQVisual* box = selection && selection->line ? selection->line->galley : nullptr;
  XQGalley* g = box ? xqTLGalleyOf(box) : nullptr;
  if (xqAutoFitHold(g)) state->fitList.push_back(g);
}

namespace {

// What a box's text met before a change of its look, or text typed or
// pasted into it, for the checks after it: lines set larger, added or
// moved under a fill or picture, across a rule,
// over a box beside or over a form field (a widget is an annotation, no
// page text) say so, and only what they meet anew. So does each box the
// growth pushed down the page, as it stood before the push: however many
// stand below, only those that moved, each named. The page's marks are
// read once for the box and those pushed, and once again after the change.
// Only the lines a frame shows are compared with other text: those kept
// past its foot are not drawn.
// Takes back a plain "Overset by" warning of the box (`named`: "(" and its
// OID, as the warning names it) from the command's result, with one of
// its Warning statuses.
void DropPlainOverset(ServerState* state, const std::string& named) {
  ezxml_t result = state ? state->currentResult : nullptr;
  if (!result) return;
  for (ezxml_t d = ezxml_child(result, "Detail"); d; d = d->next) {
    const std::string text = d->txt ? d->txt : "";
    const char* code = ezxml_attr(d, "Code");
    if (!code || std::strcmp(code, "1") != 0 || text.rfind("Overset by ", 0) != 0) continue;
    if (text.find(named) == std::string::npos || text.find(" prints over ") != std::string::npos) continue;
    for (ezxml_t st = ezxml_child(result, "Status"); st; st = st->next) {
      if (st->txt && std::strcmp(st->txt, "Warning") == 0) {
        ezxml_free(ezxml_cut(st));
        break;
      }
    }
    ezxml_free(ezxml_cut(d));
    return;
  }
}

class LookChecks {
 public:
  LookChecks(XQPage* page, XQGalley* g)
      : m_page(page),
        m_g(g),
        m_widgets(std::make_shared<const std::vector<XQShownWidget>>(page ? xqPageShownWidgets(page)
                                                                          : std::vector<XQShownWidget>{})),
        m_pushed(&m_loose, &m_pageMarks, true),
        m_watch(m_pushed.For(0, g, m_widgets)) {
    xqTLReadGalleyInk(g, &m_ink);
    for (const XQGalleyInk::Line& l : m_ink.lines) m_linesBefore.push_back(l.span);
    m_linesWas = xqTLLinesOverOf(m_ink);
    xqTLNoteMarksKept(g, m_ink, &m_pageMarks, &m_marks);
    m_drawn.shownOnly = true;
    xqTLReadShownGalleyInk(g, &m_shown);
    xqTLNoteDrawnOver(&m_loose, g, &m_drawn, &m_pageMarks, &m_shown);
    xqTLExcuseBackdrops(g, &m_drawn);
    // Only this box's text changes here (the boxes below only move down):
    // other text its glyphs newly meet, it ran over, even within where its
    // text reached before, as a line moved down onto the page number
    // beside another line.
    m_drawn.ink = XQRect{};
    m_fields = xqTLFieldsOver(g, m_widgets.get());
    // What stood beside its lines' ends: typed text that runs into it
    // over a blank (a mirrored word grown leftwards over the space before
    // it) reads run together, with no ink over ink to tell it.
    xqTLNoteTextBefore(g, &m_before, &m_pageMarks);
    m_frame = xqRectNormalised(g->group.header.bbox);
    // Lines set past the box of the form that holds the box are not
    // seen: read against the area as it stands before the change.
    m_areaKnown = xqTLGalleyShownArea(g, &m_area);
    if (m_areaKnown) m_outside = xqTLLinesOutside(g, m_area);
    // Where its text ended, all of it shown: grown, it pushes what lies
    // below by its growth, their gap kept, whichever command grew it.
    float left = 0, right = 0;
    m_textWasKnown = g && !xqTLGalleyHasOversetLine(g) && xqTLGalleyTextExtent(g, &m_textWas, &left, &right);
    // The clips and backdrops about runs of its lines go where the lines
    // end up (a box pushed down takes the drawing below it along).
    xqTLNoteLineClips(g, &m_clips);
    // The pictures and filled figures its glyphs stood on: only one they
    // reach anew is said, as Replace says it.
    if (page) {
      m_pictures = xqTLPagePictures(page);
      if (!m_pictures.empty()) {
        XQInkCover cover;
        xqTLNoteInkCover(g, m_ink, &cover);
        m_picturesWas = xqTLCoverOverPictures(page, cover, m_pictures, kPictureSlack);
      }
    }
    // The pictures and filled rectangles that stay about it, and those its
    // text could not be read on: one it is set on anew is said.
    ReadGrounds();
    // How far its text reached past each edge of the page as shown.
    m_pastPageKnown = PastPage(&m_pastPage);
    // The small pictures that mark its paragraphs, to follow them.
    xqTLNoteMarkPictures(g, &m_markPictures);
    // Where the page's body ended: text grown or pushed past it into the
    // bottom margin is said, as Replace says it.
    xqTLNotePageBody(page, &m_body, g);
  }
  // The watch of the box's growth.
  const XQPushWatch* Watch() const { return &m_watch; }
  // What stood beside the box's lines before the change.
  const XQTextBefore* Before() const { return &m_before; }
  // Where the box's text ended before the change (display space), or null
  // where some of it was not shown.
  const float* TextWas() const { return m_textWasKnown ? &m_textWas : nullptr; }
  // The change is made, its growth next: it may have made or taken objects
  // of the page, and a box pushed is read against them as they stand.
  void Changed() { m_pageMarks.Moved(); }
  // Text set back where it stood before the edit (an initial a cut took
  // and the paste put back into its own box): the box's text drawn over
  // its glyphs counts as drawn over before, as it was before the cut.
  void StoodBefore(XQGalley* other) {
    if (!m_g || !other || other == m_g) return;
    std::vector<XQRect> over;
    XQRect ink{};
    xqTLGalleyDrawnOver(&m_loose, m_g, nullptr, nullptr, &over, &ink, &m_pageMarks, nullptr, true);
    XQGalleyInk theirs;
    xqTLReadGalleyInk(other, &theirs);
    for (const XQRect& r : over) {
      for (const XQGalleyInk::Line& l : theirs.lines) {
        if (r.left < l.span.right && l.span.left < r.right &&
            std::min(r.top, r.bottom) < std::max(l.span.top, l.span.bottom) &&
            std::min(l.span.top, l.span.bottom) < std::max(r.top, r.bottom)) {
          m_drawn.over.push_back(r);
          break;
        }
      }
    }
  }
  // Once the box grew and was reported: the warnings, told as Replace tells
  // them (a box named by where its frame stood), the marks met by the box's
  // OID. With `text_only`, only the text the box's lines now print over
  // (other text, or each other) is said: a deletion changes no colour,
  // clip or ground of the lines it leaves.
  void Warn(ServerState* state, bool text_only = false) {
    if (!m_page || !m_g) return;
    if (text_only) {
      WarnTextOver(state);
      return;
    }
    // Its lines stand where they end up: the clips about their runs go
    // with them (a move that fails is taken back, and the checks below
    // name what its clip cuts).
    if (xqTLCarryLineClips(m_g, m_clips, &m_carried)) yzvErrorClear();
    m_clips.clips.clear();
    // The pictures that mark its paragraphs follow them.
    if (const std::string left = xqTLKeepMarkPictures(m_g, m_markPictures, &m_carried); !left.empty()) serverAddWarning(state, 1, left.c_str());
    m_markPictures.pictures.clear();
    m_markPictures.inLine.clear();
    m_markPictures.shades.clear();
    // The growth may have moved objects of the page.
    m_pageMarks.Moved();
    const int32_t page_index = xqPageGetIndex(m_page);
    xqTLReadGalleyInk(m_g, &m_ink);
    const XQMarksMet met = xqTLGalleyNewlyMeetsMarksKept(m_g, m_ink, m_marks, &m_pageMarks, &m_carried);
    MarksWarnings(state, m_g, met, page_index);
    // Set anew on a picture or filled rectangle too little unlike it (light
    // text grown onto a light picture), or on a picture of about its own
    // colour: hard to read, or lost. Lines under what is painted over them,
    // or off the ground they read on, were named already.
    if (m_grounds && met.hiddenLines <= 0 && met.offGroundLines <= 0 && met.offLightLines <= 0) {
      const std::string where = " of the text box " + oidText(m_page, reinterpret_cast<XQVisual*>(m_g)) +
                                " on page " + std::to_string(page_index + 1);
      m_grounds->Warn(state, m_grounds->FreshLines(m_g, m_groundsWas), where, "");
    }
    xqTLReadShownGalleyInk(m_g, &m_shown);
    XQDrawnOver now = xqTLGalleyNewlyDrawnOver(&m_loose, m_g, m_drawn, &m_pageMarks, &m_shown);
    // A cell's line held at its foot is drawn there down to the clip: one
    // that runs but a little past it shows nearly whole, over what stands
    // below, and is compared as it shows.
    const XQGalleyInk* drawn_ink = &m_shown;
    if (now.run <= 0 && now.known && m_g->holdsAtFoot && HeldLinesAsShown(m_g, m_shown, &m_held)) {
      const XQDrawnOver held = xqTLGalleyNewlyDrawnOver(&m_loose, m_g, m_drawn, &m_pageMarks, &m_held);
      if (held.run > 0) {
        now = held;
        drawn_ink = &m_held;
      }
    }
    // Its own lines may print over each other too: a paragraph set anew
    // (centred, indented) onto a line of the box that keeps its place
    // beside it on the same baseline. Only lines its frame shows are drawn.
    const XQLinesOver own = xqTLLinesOverOf(m_shown);
    std::vector<const XQGalley*> said;  // the boxes said to print over other text
    const XQTextLine* ran_line = nullptr;
    const float ran = xqTLGalleyRunIntoBeside(m_g, m_before, &ran_line);
    float run = std::max({now.run, xqTLLinesNewlyOver(own, m_linesWas), ran > 0.5f ? ran : 0.0f});
    // The pictures and filled figures it now prints over that it did not
    // before (a label set larger into the picture beside it). The page's
    // pictures are read again: the growth may have pushed some down.
    std::vector<XQPictureOver> pictures_now, pictures_was;
    float picture_run = 0;
    if (!m_pictures.empty()) {
      const std::vector<XQDisplayRect> shown = xqTLPagePictures(m_page);
      XQInkCover cover;
      xqTLNoteInkCover(m_g, m_ink, &cover);
      pictures_now = OnlyRunInto(xqTLCoverOverPictures(m_page, cover, shown, kPictureSlack), cover);
      pictures_was = m_picturesWas;
      // A backdrop carried with its line stands under it as it stood.
      for (const XQDisplayRect& f : m_carried.fills) {
        pictures_was.push_back(XQPictureOver{f.top, f.left, f.bottom, f.right, 0});
      }
      picture_run = xqTLNewlyOverPictures(pictures_now, pictures_was);
      run = std::max(run, picture_run);
    }
    const std::vector<XQWidgetOver> over = xqTLFieldsNewlyOver(m_g, m_widgets.get(), m_fields, &run);
    if (run > 0) {
      // The text it now prints over named by its words: the box below that
      // stayed where it stood is no loss the count of points tells.
      // Named where its text begins, as the replace names the box it grew.
      XQRect at = m_frame;
      if (float left = 0, top = 0; xqTLGalleyTextStart(m_g, &left, &top)) {
        at.left = left;
        at.top = top;
      }
      std::string text = xqTLOversetOverMessage(run, page_index, at, over, m_widgets.get(), m_g);
      bool named = !over.empty();
      if (now.run > 0) {
        const std::string others =
            xqTLTextNewlyOverText(&m_loose, m_g, m_drawn, &m_pageMarks, *drawn_ink, named ? "; " : ": ");
        named = named || !others.empty();
        text += others;
      }
      // The box's own two lines that now print over each other, by their
      // words.
      const XQTextLine* which[2];
      if (xqTLLinesNewlyOver(own, m_linesWas, which) > 0 && which[0] && which[1]) {
        text += std::string(named ? "; " : ": ") + "lines “" + xqTLLineWords(which[1]) + "” and “" +
                xqTLLineWords(which[0]) + "” of the box print over each other";
        named = true;
      }
      if (ran > 0.5f && ran_line) {
        text += std::string(named ? "; " : ": ") + "line “" + xqTLLineWords(ran_line) +
                "” of the box runs into the text beside it, the space between them lost";
        named = true;
      }
      // And the words run into a picture or filled figure, as Replace
      // names them: the points alone read as lines held past the foot.
      if (picture_run > 0) {
        text += xqTLPicturesOverText(xqTLLinesNewlyOverPictures(m_g, pictures_now, pictures_was, kPictureSlack),
                                     !named);
      }
      // A box that still shows all its text within its frame is not
      // overset where what it prints over is a box inside that frame (a
      // side note its paragraphs run around): its lines moved, the box
      // they ran around stayed where it stood.
      const bool fits = drawn_ink != &m_held && !xqTLGalleyHasOversetLine(m_g) && !(xqTLGalleyHeldOverset(m_g) > 0);
      const std::string inside = fits && now.run > 0 ? BoxesLeftInFrame(*drawn_ink) : std::string();
      if (!inside.empty() && text.rfind("Overset by ", 0) == 0) {
        text.replace(0, std::strlen("Overset by "), "Printed over by ");
        const bool several = inside.find(", ") != std::string::npos;
        text += "; its text all fits its frame, and " + inside + (several ? ", which its lines run around, were" : ", which its lines run around, was") +
                " left in place";
      }
      // The held line's overset said before, by its points alone, is this
      // one: said once, with what it prints over.
      if (drawn_ink == &m_held) DropPlainOverset(state, "(" + oidText(m_page, reinterpret_cast<XQVisual*>(m_g)));
      serverAddWarning(state, 1, text.c_str());
      said.push_back(m_g);
    } else {
      if (!own.known || !now.known) said.push_back(m_g);
      if (!own.known) {
        // Too many glyphs to compare: the box is not said to fit.
        serverAddWarning(state, 1, xqTLLinesOverNotCheckedMessage(page_index + 1, m_frame.left, m_frame.top).c_str());
      }
      if (!now.known) {
        // Too much text about it to compare it all: not said to stay clear.
        serverAddWarning(state, 1,
                         xqTLDrawnOverNotCheckedMessage(page_index + 1, m_frame.left, m_frame.top).c_str());
      }
    }
    OffPageWarning(state, page_index);
    WarnRest(state, page_index, said);
  }

  // The text the box's lines now print over that they did not before:
  // other boxes' words and the box's own lines, named by their words.
  void WarnTextOver(ServerState* state) {
    const int32_t page_index = xqPageGetIndex(m_page);
    xqTLReadShownGalleyInk(m_g, &m_shown);
    const XQDrawnOver now = xqTLGalleyNewlyDrawnOver(&m_loose, m_g, m_drawn, &m_pageMarks, &m_shown);
    const XQLinesOver own = xqTLLinesOverOf(m_shown);
    const float run = std::max(now.run, xqTLLinesNewlyOver(own, m_linesWas));
    if (!(run > 0)) return;
    XQRect at = m_frame;
    if (float left = 0, top = 0; xqTLGalleyTextStart(m_g, &left, &top)) {
      at.left = left;
      at.top = top;
    }
    const std::vector<XQWidgetOver> none;
    std::string text = xqTLOversetOverMessage(run, page_index, at, none, m_widgets.get(), m_g);
    bool named = false;
    if (now.run > 0) {
      const std::string others = xqTLTextNewlyOverText(&m_loose, m_g, m_drawn, &m_pageMarks, m_shown, ": ");
      named = !others.empty();
      text += others;
    }
    const XQTextLine* which[2];
    if (xqTLLinesNewlyOver(own, m_linesWas, which) > 0 && which[0] && which[1]) {
      text += std::string(named ? "; " : ": ") + "lines “" + xqTLLineWords(which[1]) + "” and “" +
              xqTLLineWords(which[0]) + "” of the box print over each other";
    }
    serverAddWarning(state, 1, text.c_str());
  }

  // The rest of Warn: lines hidden past the area, the boxes pushed, the
  // page's body grown.
  void WarnRest(ServerState* state, int32_t page_index, std::vector<const XQGalley*>& said) {
    if (m_areaKnown) {
      if (const int outside = xqTLLinesOutside(m_g, m_area); outside > m_outside) {
        HiddenWarning(state, m_g, outside - m_outside, page_index);
      }
    }
    // Text that went down with a pushed box stands as far from it as
    // before.
    for (const XQPushedBox& p : m_pushed.Pushed()) {
      const XQPushedFound found = xqTLCheckPushedBox(p, &m_loose, &m_pageMarks, &m_ink);
      if (!found.checked) continue;
      MarksWarnings(state, p.galley, found.marks, page_index);
      const std::string text = xqTLPushedOverMessage(p, found, page_index);
      if (!text.empty()) {
        serverAddWarning(state, 1, text.c_str());
        said.push_back(p.galley);
      }
      HiddenWarning(state, p.galley, found.hidden, page_index);
    }
    std::vector<std::pair<int32_t, std::string>> margin;
    xqTLSayPageBodyGrown(m_page, m_body, m_g, said, &margin);
    for (const auto& [code, text] : margin) serverAddWarning(state, code, text.c_str());
  }

 private:
  // A glyph whose edge but touches a picture is not set over it.
  static constexpr float kPictureSlack = 0.5f;

  // The page's other text boxes that stand inside the box's frame, its
  // lines run around, and that its ink now meets: "the text box A-G", up
  // to three; empty for none.
  std::string BoxesLeftInFrame(const XQGalleyInk& ink) const {
    auto* list = m_page ? xqPageGalleyList(m_page) : nullptr;
    if (!list) return {};
    const XQRect frame = xqRectNormalised(m_g->group.header.bbox);
    constexpr float kBy = 1.0f;
    std::string out;
    int named = 0;
    for (XQVisual* v : *list) {
      XQGalley* o = xqTLGalleyOf(v);
      if (!o || o == m_g || o->removed || v->hidden) continue;
      const XQRect r = xqRectNormalised(v->bbox);
      const bool within = r.left >= frame.left - kBy && r.right <= frame.right + kBy && r.top <= frame.top + kBy &&
                          r.bottom >= frame.bottom - kBy;
      if (!within) continue;
      // By where its words stand: its frame may reach across the column.
      XQGalleyInk words;
      xqTLReadGalleyInk(o, &words);
      if (words.lines.empty()) continue;
      const XQRect w = words.all;
      const bool met = std::any_of(ink.glyphs.begin(), ink.glyphs.end(), [&](const XQRect& gl) {
        return gl.left < w.right && w.left < gl.right && gl.bottom < w.top && w.bottom < gl.top;
      });
      // Run around: two lines of the box or more stood beside it before,
      // clear of it (a page number beside a short last line is but text
      // beside it).
      int beside = 0;
      for (const XQRect& l : m_linesBefore) {
        const float h = l.top - l.bottom, across = std::min(l.top, w.top) - std::max(l.bottom, w.bottom);
        if (h > 0 && across > 0.5f * h && (l.right <= w.left + kBy || l.left >= w.right - kBy)) ++beside;
      }
      if (!met || beside < 2) continue;
      if (++named > 3) {
        out += " and more";
        break;
      }
      out += (out.empty() ? "the text box " : ", the text box ") + oidText(m_page, v);
    }
    return out;
  }

  // The box's shown ink with the lines it holds past its foot as they are
  // drawn, cut at the frame's clip (an upright page's box, page space);
  // false when it holds none that shows.
  static bool HeldLinesAsShown(XQGalley* g, const XQGalleyInk& shown, XQGalleyInk* out) {
    XQPage* page = g->firstLine ? g->firstLine->page : nullptr;
    if (!page || xqPageGetRotate(page) % 360 != 0) return false;
    XQGalleyInk all;
    xqTLReadGalleyInk(g, &all);
    if (!all.known || all.lines.size() <= shown.lines.size()) return false;
    std::vector<const XQTextLine*> seen;
    for (const XQGalleyInk::Line& l : shown.lines) seen.push_back(l.line);
    std::sort(seen.begin(), seen.end());
    const XQRect frame = xqRectNormalised(g->group.header.bbox);
    const float foot = frame.bottom;
    auto joined = [](const XQRect& a, const XQRect& b) {
      return XQRect{std::max(a.top, b.top), std::min(a.left, b.left), std::min(a.bottom, b.bottom),
                    std::max(a.right, b.right)};
    };
    out->Clear();
    bool any = false, first = true;
    for (const XQGalleyInk::Line& l : all.lines) {
      const bool held = !std::binary_search(seen.begin(), seen.end(), l.line);
      XQGalleyInk::Line line{l.line, out->glyphs.size(), out->glyphs.size(), XQRect{}, l.widest};
      bool spanned = false;
      for (size_t k = l.begin; k < l.end && k < all.glyphs.size(); ++k) {
        XQRect r = all.glyphs[k];
        if (held) {
          if (r.top <= foot + 0.5f) continue;  // wholly past the clip at the foot
          // Drawn only within the frame's clip, and read as shown only while
          // most of the glyph shows: one far larger than its cell (a size
          // set ten times over) shows a sliver, no line over what is below.
          const float height = r.top - r.bottom;
          r.bottom = std::max(r.bottom, foot);
          r.top = std::min(r.top, frame.top);
          r.left = std::max(r.left, frame.left);
          r.right = std::min(r.right, frame.right);
          if (r.right <= r.left || r.top <= r.bottom || r.top - r.bottom < 0.5f * height) continue;
        }
        out->glyphs.push_back(r);
        if (k < all.codes.size()) out->codes.push_back(all.codes[k]);
        line.span = spanned ? joined(line.span, r) : r;
        spanned = true;
      }
      line.end = out->glyphs.size();
      if (!spanned) continue;
      any = any || held;
      out->all = first ? line.span : joined(out->all, line.span);
      first = false;
      out->lines.push_back(line);
    }
    if (out->codes.size() != out->glyphs.size()) out->codes.clear();
    return any;
  }

  // The pictures of `over` that a line of the box runs into along its
  // way, one end of it off the picture. A line set with both ends within
  // a filled panel or picture stands on it as on its ground (a word
  // wrapped onto the band under a heading; its glyphs' boxes may stand a
  // little above the band, the font's box being taller than its letters):
  // whether it shows there is the marks check's to say, by its colour.
  std::vector<XQPictureOver> OnlyRunInto(std::vector<XQPictureOver> over, const XQInkCover& cover) const {
    constexpr float kSlack = 0.5f;
    const auto runs_into = [&](const XQPictureOver& q) {
      const float q_top = std::max(q.top, q.bottom), q_bottom = std::min(q.top, q.bottom);
      const float q_left = std::min(q.left, q.right), q_right = std::max(q.left, q.right);
      for (const XQInkCover::Line& line : cover.lines) {
        const XQDisplayRect s = xqPageRectToDisplay(m_page, line.span);
        const float top = std::max(s.top, s.bottom), bottom = std::min(s.top, s.bottom);
        const float left = std::min(s.left, s.right), right = std::max(s.left, s.right);
        if (!(q_left < right && q_right > left && q_bottom < top && q_top > bottom)) continue;
        // Along the line: across the page, or up or down it for a line
        // turned a quarter as shown.
        const bool across = right - left >= top - bottom;
        const bool within = across ? left >= q_left - kSlack && right <= q_right + kSlack
                                   : bottom >= q_bottom - kSlack && top <= q_top + kSlack;
        if (!within) return true;
      }
      return false;
    };
    over.erase(std::remove_if(over.begin(), over.end(), [&](const XQPictureOver& q) { return !runs_into(q); }),
               over.end());
    return over;
  }

  // How far the box's shown text reaches past the page's crop box, at its
  // left, right, top and foot as shown (0 where it stays within); false
  // where it shows no text.
  bool PastPage(std::array<float, 4>* out) const {
    XQDisplayRect shown{};
    if (!m_page || !m_g) return false;
    if (!SlantedInk(&shown) && !xqTLGalleyTextShown(m_g, &shown)) return false;
    const XQDisplayRect crop = xqPageRectToDisplay(m_page, xqPageGetCropBox(m_page));
    const float top = std::max(crop.top, crop.bottom), bottom = std::min(crop.top, crop.bottom);
    const float left = std::min(crop.left, crop.right), right = std::max(crop.left, crop.right);
    if (!(right > left) || !(top > bottom)) return false;
    *out = {std::max(0.0f, left - std::min(shown.left, shown.right)),
            std::max(0.0f, std::max(shown.left, shown.right) - right),
            std::max(0.0f, std::max(shown.top, shown.bottom) - top),
            std::max(0.0f, bottom - std::min(shown.top, shown.bottom))};
    return true;
  }

  // Where the glyphs of a box set at a slant put ink (display space):
  // each glyph's box cut to the heights its outline reaches; false for a
  // box with no glyph at a slant. The box of a line at a slant reaches far
  // past its letters at its corners (a watermark's across the page), as
  // the font's box does past a letter's top.
  bool SlantedInk(XQDisplayRect* out) const {
    bool slanted = false;
    int walked = 0;
    for (XQTextLine* l = m_g->firstLine; l && l->galley == &m_g->group.header && walked < kXQMaxGalleyLines && !slanted;
         l = l->next, ++walked) {
      for (int i = 0; i < l->count && !slanted; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (!c || xqTLIsControlChar(c)) continue;
        const XQPoint* q = c->header.quad;
        const float dx = std::fabs(q[1].x - q[0].x), dy = std::fabs(q[1].y - q[0].y);
        slanted = dx > 0.01f * dy && dy > 0.01f * dx;
      }
    }
    if (!slanted) return false;
    walked = 0;
    bool any = false;
    for (XQTextLine* l = m_g->firstLine; l && l->galley == &m_g->group.header && walked < kXQMaxGalleyLines;
         l = l->next, ++walked) {
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (!c || xqTLIsControlChar(c)) continue;
        XQRect r = xqRectNormalised(c->header.bbox);
        double lo = 1, hi = 0;
        if (c->font && xqTBGlyphsInk(c, lo, hi, true)) {
          if (lo > hi) continue;  // a space: no ink
          const PDF::YzvRect extent = c->font->GetGlyphExtent();
          if (extent.y2 > extent.y1) r = xqTBGlyphSpan(c, extent.y1, extent.y2, lo, hi);
        } else {
          yzvErrorClear();
          if (xqTLIsSpaceChar(c)) continue;
        }
        const XQDisplayRect d = xqPageRectToDisplay(m_page, r);
        const XQDisplayRect b{std::max(d.top, d.bottom), std::min(d.left, d.right), std::min(d.top, d.bottom),
                              std::max(d.left, d.right)};
        if (!(std::isfinite(b.top) && std::isfinite(b.bottom) && std::isfinite(b.left) && std::isfinite(b.right))) {
          continue;
        }
        *out = any ? XQDisplayRect{std::max(out->top, b.top), std::min(out->left, b.left),
                                   std::min(out->bottom, b.bottom), std::max(out->right, b.right)}
                   : b;
        any = true;
      }
    }
    return any;
  }

  // Text the change set past an edge of the page is not shown there: said
  // as for text placed so, only where it reaches further past an edge than
  // it did (text the file set off the page was so before).
  void OffPageWarning(ServerState* state, int32_t page_index) {
    std::array<float, 4> now{};
    if (!PastPage(&now)) return;
    constexpr float kSlack = 0.5f;
    float past = 0;
    for (size_t k = 0; k < now.size(); ++k) {
      const float was = m_pastPageKnown ? m_pastPage[k] : 0.0f;
      if (now[k] > was + kSlack) past = std::max(past, now[k]);
    }
    if (!(past > 0)) return;
    const std::string oid = oidText(m_page, reinterpret_cast<XQVisual*>(m_g));
    char text[240];
    std::snprintf(text, sizeof text,
                  "Off page: the text of the text box %s reaches %.0f points past the edge of page %d and is not "
                  "shown there",
                  oid.c_str(), double(past), page_index + 1);
    const XQRect crop = xqPageGetCropBox(m_page);
    serverAddWarning(state, 1, (text + xqTLGalleyOffPageWords(m_g, &crop)).c_str());
  }

  void HiddenWarning(ServerState* state, XQGalley* box, int more, int32_t page_index) {
    if (more <= 0) return;
    const std::string oid = oidText(m_page, reinterpret_cast<XQVisual*>(box));
    serverAddWarning(state, 15, xqTLHiddenPastClipMessage(more, oid.c_str(), page_index + 1).c_str());
  }

  // The page's pictures and filled rectangles outside its text boxes, the
  // nearest the box's frame first, as many as the list takes, and those
  // the box's text stood on too little unlike them.
  void ReadGrounds() {
    if (!m_page || !m_g) return;
    constexpr size_t kMaxWalk = 100000;
    std::vector<std::pair<float, const XQVisual*>> found;
    std::vector<XQVisual*> stack;
    for (XQVisual* v = xqPageFirstVisual(m_page); v; v = v->next) stack.push_back(v);
    for (size_t walked = 0; !stack.empty() && walked < kMaxWalk; ++walked) {
      XQVisual* v = stack.back();
      stack.pop_back();
      if (v->hidden || xqTLGalleyOf(v)) continue;
      if (v->type == XQ_VIS_GROUP) {
        for (XQVisual* c = xqGroupFirstChild(v); c; c = c->next) stack.push_back(c);
        continue;
      }
      if (v->type != XQ_VIS_IMAGE && v->type != XQ_VIS_PATH) continue;
      const XQRect b = xqRectNormalised(v->bbox);
      const float dx = std::max({0.0f, b.left - m_frame.right, m_frame.left - b.right});
      const float dy = std::max({0.0f, b.bottom - m_frame.top, m_frame.bottom - b.top});
      found.emplace_back(dx + dy, v);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto grounds = std::make_unique<XQTextOnPictures>(m_page);
    for (const auto& [distance, v] : found) {
      if (grounds->Full()) break;
      grounds->Offer(v, v);
    }
    if (grounds->Empty()) return;
    grounds->ReadPaintingOrder();
    m_groundsWas = grounds->Met(m_g, true);
    m_grounds = std::move(grounds);
  }

  void MarksWarnings(ServerState* state, XQGalley* box, const XQMarksMet& met, int32_t page_index) {
    if (met.hiddenLines <= 0 && met.crossedLines <= 0 && met.offGroundLines <= 0 && met.offLightLines <= 0 &&
        met.invisibleGlyphs <= 0 && met.clipTrimmedLines <= 0) {
      return;
    }
    const std::string oid = oidText(m_page, reinterpret_cast<XQVisual*>(box));
    for (const std::string& text : xqTLMarksMetMessages(met, oid.c_str(), page_index + 1)) {
      serverAddWarning(state, 15, text.c_str());
    }
  }

  XQPage* m_page;
  XQGalley* m_g;
  XQLineIndex m_pageMarks;
  XQLooseTextByPage m_loose;
  XQGalleyInk m_ink, m_shown;
  XQGalleyInk m_held;  // the shown ink with the lines held at the foot, as drawn
  std::vector<XQRect> m_linesBefore;  // where its lines' ink reached before the change
  XQLinesOver m_linesWas;  // how far the box's own lines printed over each other before
  XQMarksBefore m_marks;
  std::shared_ptr<const std::vector<XQShownWidget>> m_widgets;
  XQDrawnOverBefore m_drawn;
  XQTextBefore m_before;
  std::vector<XQRect> m_fields;
  XQRect m_frame{};
  XQRect m_area{};
  bool m_areaKnown = false;
  int m_outside = 0;
  float m_textWas = 0;
  bool m_textWasKnown = false;
  XQPushedBoxes m_pushed;
  XQPushWatch m_watch;
  XQLineClipsBefore m_clips;
  XQLineClipsCarried m_carried;
  std::vector<XQDisplayRect> m_pictures;     // the page's, before the change
  std::vector<XQPictureOver> m_picturesWas;  // those its glyphs printed over then
  std::array<float, 4> m_pastPage{};         // as PastPage gave it before the change
  bool m_pastPageKnown = false;
  XQMarkPictures m_markPictures;              // the pictures that mark its paragraphs
  XQPageBodyBefore m_body;                    // the page's text before the change
  std::unique_ptr<XQTextOnPictures> m_grounds;  // the pictures and filled rectangles about it
  std::vector<size_t> m_groundsWas;             // those its text could not be read on before
};

int32_t CmdDumpTextBox(ServerState* state, ezxml_t command, ezxml_t result) {
  XQPage* page = nullptr;
  XQGalley* g = findGalleyByOID(state, command, &page);
  if (!g) return yzvErrorGet();
  const int lines = xqTLGalleyLineCount(g);
  XQTextLine* l = g->firstLine;
  for (int n = 0; l && n < lines; ++n, l = l->next) xqTLMarkChanged(l);
  return textBoxReport(state, result, page, g, true, false);
}

// The result's "Redraw" grown to take in the rectangle (as the page is
// shown, as lines' boxes are) as well, or made of it when the report has
// none.
void WidenRedraw(ServerState* state, ezxml_t result, const XQPage* page, const XQRect& shown) {
  ezxml_t redraw = ezxml_child(result, "Redraw");
  if (!redraw) {
    xmlAddRedraw(state, result, page, shown, true);
    return;
  }
  const XQRect r = answerRect(state, page, shown, true);
  const struct {
    const char* name;
    float value;
    bool larger;
  } edges[] = {{"Top", r.top, true}, {"Left", r.left, false}, {"Bottom", r.bottom, false}, {"Right", r.right, true}};
  for (const auto& e : edges) {
    ezxml_t child = ezxml_child(redraw, e.name);
    if (!child) continue;
    const double was = std::strtod(child->txt, nullptr);
    const double now = e.larger ? std::max(was, double(e.value)) : std::min(was, double(e.value));
    if (now != was) ezxml_set_txt(child, serverPoolString(state, formatFourDecimals(now)));
  }
}

// Typing or deleting inside one cell of a table row read as one line keeps
// the row's other cells at their columns, as Replace does; where the cell
// can no longer hold its text, the result names the page and the text
// rather than OK. `what`: the text typed or deleted, `done`: " typed" or
// " deleted".
bool KeepRowCells(ServerState* state, XQPage* page, XQGalley* g, XQRowEdit row, const XQRowColumns& known,
                  bool emptied, const std::u16string& what, const char* done) {
  if (row.cells.empty() || !g || !g->firstLine) return false;
  std::string lost;
  const XQRowEdit read = row;
  if (xqRowEditKeep(g->firstLine, std::move(row), known, emptied, &lost)) {
    yzvErrorClear();
    lost = ": its row could not be set cell by cell, its cells may stand off their columns";
  } else if (lost.empty() && !xqRowEditCellsStand(g->firstLine, read)) {
    // The row was set cell by cell, but not every word of the other cells
    // stands where it stood: a first cell set past blanks, or a cell's own
    // wide gaps (columns nearer than cells are), closed up.
    lost = " moved text of the row's other cells off the columns it stood in";
  } else if (lost.empty() && !xqRowEditOwnGapsStand(g->firstLine, read)) {
    // The edited cell is set anew: its own columns closed up.
    lost = " closed up the columns within its cell";
  }
  if (lost.empty()) return false;
  size_t n = std::min<size_t>(what.size(), 40);
  if (n < what.size() && what[n - 1] >= 0xD800 && what[n - 1] <= 0xDBFF) --n;
  char* utf8 = istrtoUTF8Alloc(std::u16string(what, 0, n).c_str());
  const std::string text = "Page " + std::to_string(xqPageGetIndex(page) + 1) + ": \"" + (utf8 ? utf8 : "") +
                           (n < what.size() ? "...\"" : "\"") + done + " in a table row" + lost;
  std::free(utf8);
  // A layout warning: it stands in place of "OK".
  serverAddWarning(state, 15, text.c_str());
  return true;
}

// A look change (a font size, a font, a spacing) over a table row read as
// one line keeps each cell's text at its column, as typing does: the
// boundaries become tabs again and each cell grows in place, from its
// start, its end or its middle as its column aligns. Where a cell could
// not keep its place, or its grown text runs past the middle of the gap
// to a cell beside it (where the column's rule stands), the result names
// the page, the box and the cells rather than OK. Returns whether it
// warned.
// `texts`: each cell's text as it read before the change.
bool KeepRowCellsOfLook(ServerState* state, XQPage* page, XQGalley* g, XQRowEdit row, const XQRowColumns& known,
                        const std::vector<std::u16string>& texts) {
  if (row.cells.size() < 2 || !g || !g->firstLine) return false;
  // Measured in the frame the row was read in: on a page its /Rotate shows
  // turned, the page upright.
  const XQUprightRowsFrame upright(g, true);
  const XQRowEdit read = row;
  std::string lost;
  // The row may take the box's width: its text is the text it had, grown,
  // not new text to be kept to the widest line's measure.
  XQRowColumns measure = known;
  if (auto box = measure.boxes.find(g); box != measure.boxes.end()) {
    const XQDisplayRect frame = xqPageRectToDisplay(page, g->group.header.bbox);
    box->second.reach = std::max(box->second.reach, frame.right);
  }
  // Whether every cell, grown as it now stands, has room at its column's
  // place (within the box, a word space or more after the cell before):
  // only then are the row's boundaries set again. Where not, the row stays
  // as the change set it, and is told below by where its cells stand.
  const auto fits_at_places = [&] {
    const XQDisplayRect frame = xqPageRectToDisplay(page, g->group.header.bbox);
    float end_before = 0;
    for (size_t k = 0; k < read.cells.size() && k < read.inks.size(); ++k) {
      float left = 0, right = 0, size = 0;
      bool any = false;
      for (const auto& ink : read.inks[k]) {
        XQTextLine* at = nullptr;
        int i = 0;
        if (!xqTLFindObject(g->firstLine, ink.first, &at, &i)) return false;
        const float x0 = xqPageToDisplay(at->page, xqTLCharStart(at->chars[i])).x;
        const float x1 = xqPageToDisplay(at->page, xqTLCharEnd(at->chars[i])).x;
        left = any ? std::min({left, x0, x1}) : std::min(x0, x1);
        right = any ? std::max({right, x0, x1}) : std::max(x0, x1);
        size = std::max(size, xqTLCharShownSize(at->chars[i]));
        any = true;
      }
      if (!any) return false;
      const XQRowCell& cell = read.cells[k];
      const float w = right - left;
      const float want = k == 0             ? left
                         : cell.keep == 'R' ? cell.right - w
                         : cell.keep == 'C' ? (cell.left + cell.right - w) / 2
                                            : cell.left;
      if (k > 0 && want < end_before + 0.6f * size) return false;
      if (want + w > frame.right + 0.01f) return false;
      end_before = want + w;
    }
    return true;
  };
  if (fits_at_places()) {
    // Where the row could not be set cell by cell after all, it goes back
    // to what the change set (its gaps closed to word spaces it would keep
    // otherwise, a bullet run into its text).
    XQChainSnapshot before(g->firstLine);
    if (xqRowEditKeep(g->firstLine, std::move(row), measure, false, &lost)) {
      yzvErrorClear();
      lost = "x";
    }
    if (!lost.empty() && before.Valid()) {
      before.Restore();
      lost.clear();
    }
  }
  // Each cell's ink as it stands now, on the row's line: it stays between
  // the middles of the gaps the row had either side of it (where the
  // column's rule stands).
  std::vector<size_t> past, wrapped;
  const XQTextLine* row_line = nullptr;
  for (size_t k = 0; k < read.cells.size() && k < read.inks.size(); ++k) {
    float left = 0, right = 0;
    bool any = false, off = false;
    for (const auto& ink : read.inks[k]) {
      XQTextLine* at = nullptr;
      int i = 0;
      if (!xqTLFindObject(g->firstLine, ink.first, &at, &i)) continue;
      if (!row_line) row_line = at;
      off = off || at != row_line;
      const float x0 = xqPageToDisplay(at->page, xqTLCharStart(at->chars[i])).x;
      const float x1 = xqPageToDisplay(at->page, xqTLCharEnd(at->chars[i])).x;
      left = any ? std::min({left, x0, x1}) : std::min(x0, x1);
      right = any ? std::max({right, x0, x1}) : std::max(x0, x1);
      any = true;
    }
    if (!any) continue;
    if (off) {
      wrapped.push_back(k);
      continue;
    }
    const float room_left =
        k ? (read.cells[k - 1].right + read.cells[k].left) / 2 : -std::numeric_limits<float>::infinity();
    const float room_right = k + 1 < read.cells.size() ? (read.cells[k].right + read.cells[k + 1].left) / 2
                                                       : std::numeric_limits<float>::infinity();
    if (left < std::min(room_left, read.cells[k].left) - 0.5f ||
        right > std::max(room_right, read.cells[k].right) + 0.5f) {
      past.push_back(k);
    }
  }
  if (lost.empty() && past.empty() && wrapped.empty()) return false;
  // The cells named by their text, as the row read before the change.
  const auto named = [&](const std::vector<size_t>& which) {
    std::string out;
    for (size_t n = 0; n < which.size() && n < 8; ++n) {
      std::u16string text = which[n] < texts.size() ? texts[which[n]] : std::u16string();
      if (text.size() > 24) {
        size_t cut = 24;
        if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
        text.resize(cut);
        text.push_back(u'\u2026');
      }
      char* utf8 = istrtoUTF8Alloc(text.c_str());
      out += std::string(n ? ", " : "") + "“" + (utf8 ? utf8 : "") + "”";
      std::free(utf8);
    }
    if (which.size() > 8) out += ", …";
    return std::string(which.size() == 1 ? "cell " : "cells ") + out;
  };
  std::string what;
  if (!wrapped.empty()) {
    what = named(wrapped) + (wrapped.size() == 1 ? " wraps" : " wrap") + " below the row's line";
  }
  if (!past.empty()) {
    what += std::string(what.empty() ? "" : "; ") + named(past) +
            (past.size() == 1 ? " runs past its column" : " run past their columns");
  }
  if (what.empty()) what = "its cells may stand off their columns";
  const std::string oid = oidText(page, reinterpret_cast<XQVisual*>(g));
  const std::string text = "Page " + std::to_string(xqPageGetIndex(page) + 1) + ": the table row of the text box " +
                           oid + " does not fit its cells as set: " + what;
  // A layout warning: it stands in place of "OK".
  serverAddWarning(state, 15, text.c_str());
  return true;
}

// Typing or deleting in a running line of a paragraph that also holds
// table rows keeps the rows lines of their own, each cell at its column;
// where the edit moved a row's cells all the same, the result names the
// page and the text rather than OK. Returns whether it warned.
bool KeepParaRows(ServerState* state, XQPage* page, XQGalley* g, const XQParaRows& rows, const std::u16string& what,
                  const char* done) {
  if (rows.lines.empty() || !g || !g->firstLine || xqParaRowsKept(g->firstLine, rows)) return false;
  size_t n = std::min<size_t>(what.size(), 40);
  if (n < what.size() && what[n - 1] >= 0xD800 && what[n - 1] <= 0xDBFF) --n;
  char* utf8 = istrtoUTF8Alloc(std::u16string(what, 0, n).c_str());
  const std::string text = "Page " + std::to_string(xqPageGetIndex(page) + 1) + ": \"" + (utf8 ? utf8 : "") +
                           (n < what.size() ? "...\"" : "\"") + done +
                           " beside the table rows of its paragraph moved their cells: the rows are set as running "
                           "text, their cells' columns lost";
  std::free(utf8);
  // A layout warning: it stands in place of "OK".
  serverAddWarning(state, 15, text.c_str());
  return true;
}

// A deletion across a line end that took part of a table row joined the
// row's rest to the line beside it, set with it as running text: the
// result names the page, the text deleted and the row rather than OK.
// Returns whether it warned.
bool WarnCutRows(ServerState* state, XQPage* page, const std::vector<std::u16string>& rows, const std::u16string& what) {
  const auto quoted = [](const std::u16string& text) {
    size_t n = std::min<size_t>(text.size(), 40);
    if (n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    char* utf8 = istrtoUTF8Alloc(std::u16string(text, 0, n).c_str());
    std::string out = std::string("\"") + (utf8 ? utf8 : "") + (n < text.size() ? "...\"" : "\"");
    std::free(utf8);
    return out;
  };
  for (const std::u16string& row : rows) {
    // A layout warning: it stands in place of "OK".
    const std::string text = "Page " + std::to_string(xqPageGetIndex(page) + 1) + ": " + quoted(what) +
                             " deleted across the table row " + quoted(row) +
                             ": the row's rest is joined to the line beside it, its cells' columns lost";
    serverAddWarning(state, 15, text.c_str());
  }
  return !rows.empty();
}

// The number a line starts with ("1652"), read as the line's own number:
// digits, then a blank or the line's end; `at` gets the index of its first
// digit. Empty for any other start.
std::string LeadingNumber(const XQTextLine* l, int* at = nullptr) {
  std::string digits;
  int i = 0;
  while (i < l->count && l->chars[i] && xqTLIsSpaceChar(l->chars[i])) ++i;
  if (at) *at = i;
  for (; i < l->count && l->chars[i] && digits.size() < 7; ++i) {
    const uint32_t c = xqTLCharCode(l->chars[i]);
    if (c < '0' || c > '9') break;
    digits += char(c);
  }
  if (digits.empty() || digits.size() > 6) return {};
  if (i < l->count && !xqTLIsSpaceChar(l->chars[i]) && !xqTLIsControlChar(l->chars[i])) return {};
  return digits;
}

// A line of a box whose lines the file numbered in order (a listing, or a
// transcript with its line numbers read as part of each line), by the
// first character of its number.
struct NumberedStart {
  const XQTextVisual* first;
  std::string number;
};

// The box's lines that start with their own number: a line whose leading
// number is one more than the line's before it or one less than the
// line's after it.
std::vector<NumberedStart> NumberedStarts(XQGalley* g) {
  std::vector<NumberedStart> out;
  const int lines = xqTLGalleyLineCount(g);
  XQTextLine* l = g->firstLine;
  for (int n = 0; l && n < lines; ++n, l = l->next) {
    int at = 0;
    const std::string number = LeadingNumber(l, &at);
    if (number.empty()) continue;
    const long v = std::strtol(number.c_str(), nullptr, 10);
    auto holds = [&](const XQTextLine* other, long want) {
      if (!other || other->galley != l->galley) return false;
      const std::string m = LeadingNumber(other);
      return !m.empty() && std::strtol(m.c_str(), nullptr, 10) == want;
    };
    if (holds(l->prev, v - 1) || holds(l->next, v + 1)) out.push_back({l->chars[at], number});
  }
  return out;
}

// The numbers of `before` that still stand in the box but no longer start
// a line: an edit joined or set them into the running text.
std::vector<std::string> NumbersInText(XQGalley* g, const std::vector<NumberedStart>& before) {
  std::vector<std::string> out;
  if (before.empty()) return out;
  std::unordered_set<const XQTextVisual*> starts, all;
  const int lines = xqTLGalleyLineCount(g);
  XQTextLine* l = g->firstLine;
  for (int n = 0; l && n < lines; ++n, l = l->next) {
    int at = 0;
    while (at < l->count && l->chars[at] && xqTLIsSpaceChar(l->chars[at])) ++at;
    if (at < l->count) starts.insert(l->chars[at]);
    all.insert(l->chars, l->chars + l->count);
  }
  for (const NumberedStart& s : before) {
    if (all.count(s.first) && !starts.count(s.first)) out.push_back(s.number);
  }
  return out;
}

// A deletion closes its box up: the lines after it rise by the room the
// deleted text took. A paragraph of one line that stood on one line of the
// page beside a box of one line of its own (a signature row: "Signed for
// the Supplier:" in the body's box, "Signed for the Client:" beside it)
// rose out of that row, its mate and the rules under them left where they
// stood. Noted before the deletion; after it, that line and the lines
// after it in its box go back down to where they stood, the row whole and
// the gap left above it. Where they cannot (a label or a picture moved
// with them, a line that cannot be moved), the answer names the move.
class RowsBesideKept {
 public:
  // `step`: the name of the edit the lines' move joins when it stands alone.
  RowsBesideKept(XQPage* page, XQGalley* g, const char* step = "Delete") : m_page(page), m_g(g), m_step(step) {
    if (!page || !g || !g->firstLine) return;
    std::vector<XQVisual*>* boxes = xqPageGalleyList(page);
    if (!boxes || boxes->size() < 2) return;
    // Upright boxes only: their lines follow one another down display y.
    const XQTBAxes axes = xqTBBoxAxes(g);
    if (!axes.Upright()) return;
    const float foot = xqTBBoxFoot(g, axes);
    try {
      const XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
      // The boxes of one inked line within this one's width: a column of
      // prose beside holds no row of this box's lines.
      struct Mate {
        XQTextLine* line;
        float top, bottom, left, right;
      };
      std::vector<Mate> mates;
      int walked = 0;
      ForEachPageLine(page, [&](XQGalley* o, XQTextLine* l) {
        if (o == g || o->removed || ++walked > kMaxWalked) return;
        m_others.push_back({l, l->baseline});
        if (l->count <= 0 || !xqTLHasInk(l) || xqTLLineIsVertical(l)) return;
        int inked = 0, seen = 0;
        float widest = 0;  // of its inked lines, across
        for (XQTextLine* m = o->firstLine; m && m->galley == &o->group.header && seen < 64; m = m->next, ++seen) {
          if (m->count > 0 && xqTLHasInk(m)) {
            ++inked;
            widest = std::max(widest, std::fabs(m->bbox.right - m->bbox.left));
          }
        }
        const XQDisplayRect q = xqPageRectToDisplay(page, xqRectNormalised(o->group.header.bbox));
        if (q.left < frame.left - 0.5f || q.right > frame.right + 0.5f) return;
        // A narrow column of labels inside the box's frame (a form's "Line
        // 1.", "Line 2." beside each item's text) holds a row at each of
        // its lines, as a box of one line does.
        if (inked != 1 && (seen >= 64 || !(widest <= 0.25f * (frame.right - frame.left)))) return;
        mates.push_back({l, std::min(l->bbox.top, l->bbox.bottom), std::max(l->bbox.top, l->bbox.bottom),
                         std::min(l->bbox.left, l->bbox.right), std::max(l->bbox.left, l->bbox.right)});
      });
      if (walked > kMaxWalked) {
        m_others.clear();
        return;
      }
      m_moves = xqPageObjectMoves();
      if (mates.empty()) return;
      const int lines = xqTLGalleyLineCount(g);
      XQTextLine* l = g->firstLine;
      // The steps between the box's lines of one size so far: its pitch
      // (the least) and its widest, a paragraph's gap.
      XQTextLine* prev = nullptr;
      float step_before = 0;
      std::vector<std::pair<float, float>> steps;  // (size, step)
      for (int n = 0; l && n < lines; ++n, l = l->next) {
        m_own.push_back({l, l->baseline});
        const bool inked = l->count > 0 && xqTLHasInk(l) && !xqTLLineIsVertical(l);
        const float size = inked ? (l->fontSize > 0 ? l->fontSize : xqTLGetFontSize(l)) : 0;
        step_before = 0;
        if (inked && prev) {
          const float prev_size = prev->fontSize > 0 ? prev->fontSize : xqTLGetFontSize(prev);
          step_before = prev->baseline - l->baseline;
          if (size > 0 && std::fabs(prev_size - size) <= 0.05f * size && step_before > 0) {
            steps.emplace_back(size, step_before);
          }
        }
        if (inked) prev = l;
        // A paragraph of one line (its first line ends it), shown: a line
        // held past the foot stands in no row.
        if (l->count <= 0 || !xqTLHasInk(l) || xqTLLineIsVertical(l) || xqTLParaFirstLine(l) != l ||
            !xqTLEndsPara(l) || xqTBLineOversetIn(l, axes, foot)) {
          continue;
        }
        // A row no further under the line before it than the box's own
        // paragraphs stand apart, at their size, goes on with them.
        float pitch = 0, widest = 0;
        for (size_t k = 0; k + 1 < steps.size(); ++k) {
          if (std::fabs(steps[k].first - size) > 0.05f * size) continue;
          pitch = pitch > 0 ? std::min(pitch, steps[k].second) : steps[k].second;
          widest = std::max(widest, steps[k].second);
        }
        const bool goes_on = size > 0 && pitch >= size && pitch <= 2.5f * size && step_before >= pitch - 0.2f * size &&
                             step_before <= widest + 0.2f * size;
        const float top = std::min(l->bbox.top, l->bbox.bottom), bottom = std::max(l->bbox.top, l->bbox.bottom);
        const float left = std::min(l->bbox.left, l->bbox.right), right = std::max(l->bbox.left, l->bbox.right);
        for (const Mate& m : mates) {
          const float overlap = std::min(bottom, m.bottom) - std::max(top, m.top);
          const bool apart = m.left >= right - 0.5f || m.right <= left + 0.5f;
          if (apart && overlap > 0.5f * std::min(bottom - top, m.bottom - m.top)) {
            const XQTextVisual* first = nullptr;
            for (int i = 0; i < l->count && !first; ++i) {
              if (!xqTLIsControlChar(l->chars[i])) first = l->chars[i];
            }
            m_rows.push_back({l, l->baseline, m.line, m.line->baseline, first, goes_on ? pitch : 0, size});
            break;
          }
        }
      }
    } catch (const std::bad_alloc&) {
      m_rows.clear();
    }
  }

  // After the deletion's reflow: the first row line that rose off its row
  // goes back down with every line after it. False when nothing rose.
  bool Keep(ServerState* state) {
    if (m_rows.empty() || !m_g || m_g->removed) return false;
    try {
      return KeepRows(state);
    } catch (const std::bad_alloc&) {
      return false;  // out of memory: the lines stay as the reflow set them
    }
  }

 private:
  bool KeepRows(ServerState* state) {
    const int lines = xqTLGalleyLineCount(m_g);
    std::vector<XQTextLine*> chain;
    XQTextLine* l = m_g->firstLine;
    for (int n = 0; l && n < lines; ++n, l = l->next) chain.push_back(l);
    // The other boxes' lines as they stand: one the edit took away is
    // not read.
    std::vector<const XQTextLine*> live;
    ForEachPageLine(m_page, [&](XQGalley* o, XQTextLine* m) {
      if (o != m_g && !o->removed) live.push_back(m);
    });
    std::sort(live.begin(), live.end());
    auto is_live = [&](const XQTextLine* m) { return std::binary_search(live.begin(), live.end(), m); };
    const Row* risen = nullptr;
    size_t from = 0;
    XQTextLine* row_line = nullptr;  // the row's line as it stands now
    for (const Row& r : m_rows) {
      auto at = std::find(chain.begin(), chain.end(), r.line);
      // A whole paragraph deleted before it may have handed the row's
      // words to the line that held the deleted paragraph: found by its
      // first character, it is the row's line.
      if (at == chain.end() && r.first) {
        at = std::find_if(chain.begin(), chain.end(), [&](const XQTextLine* m) {
          for (int i = 0; i < m->count; ++i) {
            if (m->chars[i] == r.first) return true;
          }
          return false;
        });
        if (at != chain.end() && (xqTLParaFirstLine(*at) != *at || (*at)->chars[0] != r.first)) at = chain.end();
      }
      if (at == chain.end() || (*at)->count <= 0 || !xqTLEndsPara(*at) || !is_live(r.mate)) continue;
      // Its mate still stands where it stood; the line rose off it.
      if (std::fabs(r.mate->baseline - r.mateBaseline) > 0.05f) continue;
      // Display space runs up the page: risen, its baseline is higher.
      if (!((*at)->baseline > r.baseline + 0.5f)) continue;
      risen = &r;
      row_line = *at;
      from = size_t(at - chain.begin());
      break;
    }
    if (!risen) return false;
    const float back = risen->baseline - row_line->baseline;  // below 0: down
    // Each line from it on rose as far (set only by the reflow's shift),
    // and nothing else on the page moved with them.
    bool whole = xqPageObjectMoves() == m_moves;
    for (size_t k = from; k < chain.size() && whole; ++k) {
      const auto was = std::find_if(m_own.begin(), m_own.end(), [&](const Stood& s) { return s.line == chain[k]; });
      // The row's line stood where the row did.
      const float stood = chain[k] == row_line ? risen->baseline : was != m_own.end() ? was->baseline : 0;
      whole = (chain[k] == row_line || was != m_own.end()) && std::fabs((stood - chain[k]->baseline) - back) < 0.05f &&
              !xqTLLineIsVertical(chain[k]);
    }
    for (const Stood& s : m_others) {
      if (!whole) break;
      whole = !is_live(s.line) || std::fabs(s.line->baseline - s.baseline) < 0.05f;
    }
    if (whole && risen->pitch > 0 && FollowRows(state, *risen, row_line, -back)) return true;
    if (whole) {
      XQUndoEdit held(xqPageGetDoc(m_page), m_step, true);
      held.MarkTextEdit();
      if (held.CaptureChain(m_g->firstLine)) {
        bool done = true;
        for (size_t k = from; k < chain.size() && done; ++k) done = xqTLShiftLine(chain[k], 0, back) == 0;
        if (done) {
          held.Commit();
          return true;
        }
      }
      // Not kept (its step puts the lines back as the reflow left them):
      // named below.
      yzvErrorClear();
    }
    // Named by their frames' corners, as a replace names them.
    const XQRect frame = xqRectNormalised(m_g->group.header.bbox);
    const XQGalley* mate = xqTLGalleyOfLine(risen->mate);
    const XQRect at = mate ? xqRectNormalised(mate->group.header.bbox) : XQRect{};
    char text[320];
    std::snprintf(text, sizeof text,
                  "Moved: 1 paragraph of the text box at %.0f, %.0f on page %d moved up %.2f points, out of the row "
                  "it stood in beside the text box at %.0f, %.0f",
                  double(frame.left), double(frame.top), xqPageGetIndex(m_page) + 1, double(-back), double(at.left),
                  double(at.top));
    serverAddWarning(state, 15, text);
    return false;
  }

  static constexpr int kMaxWalked = 20000;
  struct Stood {
    XQTextLine* line;
    float baseline;
  };
  struct Row {
    XQTextLine* line;
    float baseline;
    XQTextLine* mate;
    float mateBaseline;
    const XQTextVisual* first;  // its first character, which finds it again
    float pitch;                // its box's, where the row goes on with the box's paragraphs; else 0
    float size;
  };

  // The row goes on with the paragraphs above it (no further under them
  // than they stand apart): rather than stay, leaving a gap, it follows
  // the line up, every box beside it in the row and the boxes going on
  // under them in their columns, one pitch apart, with it. False, with
  // nothing moved, where a box in the row holds lines over it, or a box
  // left standing would share a line with those that move.
  bool FollowRows(ServerState* state, const Row& risen, XQTextLine* row_line, float up) {
    const std::vector<XQVisual*>* all = xqPageGalleyList(m_page);
    if (!all || !(up > 0.05f)) return false;
    const float size = risen.size, pitch = risen.pitch;
    int walked = 0;
    // Each inked line of the box, in order, `fn` false to stop; false when
    // the walk ran too long.
    auto each_line = [&](XQGalley* o, auto fn) {
      for (XQTextLine* m = o->firstLine; m && m->galley == &o->group.header; m = m->next) {
        if (++walked > kMaxWalked) return false;
        if (m->count > 0 && xqTLHasInk(m) && !fn(m)) break;
      }
      return true;
    };
    auto other = [&](XQVisual* v) {
      XQGalley* o = v ? xqTLGalleyOf(v) : nullptr;
      return o && o != m_g && !o->removed && xqTBBoxAxes(o).Upright() ? o : nullptr;
    };
    // Where each column's text ends as it stood: its start and baseline.
    struct End {
      float start, base;
    };
    std::vector<End> ends;
    std::vector<XQVisual*> boxes;
    float own_end = 0;
    if (!each_line(m_g, [&](XQTextLine* m) { return own_end = m->baseline, true; })) return false;
    ends.push_back({std::min(row_line->bbox.left, row_line->bbox.right), own_end - up});
    // The row: every box with a line on its baseline, that line its first.
    for (XQVisual* v : *all) {
      XQGalley* o = other(v);
      if (!o) continue;
      bool first = true, in_row = false, over = false;
      float start = 0, end = 0;
      if (!each_line(o, [&](XQTextLine* m) {
            if (std::fabs(m->baseline - risen.baseline) <= 0.2f * size) {
              in_row = true;
              over = !first;
              start = std::min(m->bbox.left, m->bbox.right);
            }
            first = false;
            end = m->baseline;
            return true;
          })) {
        return false;
      }
      if (over) return false;
      if (!in_row) continue;
      boxes.push_back(v);
      ends.push_back({start, end});
    }
    if (boxes.empty()) return false;
    for (bool grew = true; grew && boxes.size() < 64;) {
      grew = false;
      for (XQVisual* v : *all) {
        XQGalley* o = other(v);
        if (!o || std::find(boxes.begin(), boxes.end(), v) != boxes.end()) continue;
        XQTextLine* f = nullptr;
        float end = 0;
        if (!each_line(o, [&](XQTextLine* m) { return f = f ? f : m, end = m->baseline, true; })) return false;
        if (!f || xqTLLineIsVertical(f)) continue;
        const float fs = f->fontSize > 0 ? f->fontSize : xqTLGetFontSize(f);
        if (std::fabs(fs - size) > 0.05f * size) continue;
        const float start = std::min(f->bbox.left, f->bbox.right);
        const bool goes_on = std::any_of(ends.begin(), ends.end(), [&](const End& e) {
          return std::fabs(e.base - f->baseline - pitch) <= 0.2f * size && std::fabs(e.start - start) <= 0.5f * size;
        });
        if (!goes_on) continue;
        boxes.push_back(v);
        ends.push_back({start, end});
        grew = true;
        if (boxes.size() >= 64) break;
      }
    }
    // No box left standing shares a line with those that move.
    std::vector<float> bases;
    for (XQVisual* v : boxes) {
      if (!each_line(xqTLGalleyOf(v), [&](XQTextLine* m) { return bases.push_back(m->baseline), true; })) return false;
    }
    for (XQVisual* v : *all) {
      XQGalley* o = other(v);
      if (!o || std::find(boxes.begin(), boxes.end(), v) != boxes.end()) continue;
      bool shares = false;
      if (!each_line(o, [&](XQTextLine* m) {
            shares = std::any_of(bases.begin(), bases.end(),
                                 [&](float b) { return std::fabs(b - m->baseline) <= 0.2f * size; });
            return !shares;
          }) ||
          shares) {
        return false;
      }
    }
    XQUndoEdit edit(xqPageGetDoc(m_page), m_step, true);
    if (xqPageMoveObjectsBy(m_page, boxes.data(), boxes.size(), 0, up) != 0) {
      yzvErrorClear();
      return false;
    }
    edit.Commit();
    std::string what = boxes.size() == 1 ? "the text box " : "the text boxes ";
    for (size_t k = 0; k < boxes.size() && k < 3; ++k) what += (k ? ", " : "") + oidText(m_page, boxes[k]);
    if (boxes.size() > 3) what += " and " + std::to_string(boxes.size() - 3) + " more";
    char text[512];
    std::snprintf(text, sizeof text,
                  "Moved: %s beside and below the text box %s on page %d moved up by %.2f points with the row "
                  "they share with its text",
                  what.c_str(), oidText(m_page, &m_g->group.header).c_str(), xqPageGetIndex(m_page) + 1, double(up));
    serverAddWarning(state, 15, text);
    return true;
  }

  XQPage* m_page = nullptr;
  XQGalley* m_g = nullptr;
  const char* m_step = nullptr;
  std::vector<Stood> m_own, m_others;
  std::vector<Row> m_rows;
  int64_t m_moves = 0;
};

// The large initial, in a box of its own, leading the paragraph a range
// starts at the very start of; null otherwise. A range from there holds
// the initial's letters: Copy Text reads them first, Delete Text takes
// them with it, a link over the range covers them. A range from any later
// place holds none of them.
XQVisual* InitialLeading(ServerState* state, XQPage* page, const XQTextSelection* sel, int head) {
  YZVPage* edit = state->editGalley;
  XQGalley* g = sel ? xqTLGalleyOfLine(sel->line) : nullptr;
  if (head != 0 || !edit || !page || edit->engine != page || !g || !g->firstLine) return nullptr;
  const XQTextLine* first_line = g->firstLine;
  const XQTextVisual* first = nullptr;
  for (int k = 0; k < first_line->count && !first; ++k) first = first_line->chars[k];
  if (!first || sel->first != first) return nullptr;
  return yzvDropCapBeside(edit, reinterpret_cast<XQVisual*>(g));
}

// The letters a paste leads with that were a large initial where they were
// copied (its copy begins with them): one or two letters at least twice
// the size of the text they run on with, whose size `*runs_on` gets.
// Empty for any other paste.
std::vector<XQTextVisual*> PastedInitial(const XQTextLine* line, int index, int count, float* runs_on) {
  std::vector<XQTextVisual*> letters;
  if (!line || index < 0 || count < 2) return letters;
  const int end = std::min(line->count, index + count);
  float cap = 0;
  for (int i = index; i < end; ++i) {
    XQTextVisual* c = line->chars[i];
    if (!c || xqTLIsControlChar(c)) return {};
    const float size = xqTLCharShownSize(c);
    if (!(size > 0)) return {};
    if (letters.empty()) {
      if (!yzvIsAlpha(int32_t(xqTLCharCode(c)))) return {};
      cap = size;
      letters.push_back(c);
      continue;
    }
    if (std::fabs(size - cap) <= 0.02f * cap) {
      if (!yzvIsAlpha(int32_t(xqTLCharCode(c))) || letters.size() >= 2) return {};
      letters.push_back(c);
      continue;
    }
    if (cap < 2 * size) return {};
    *runs_on = size;
    return letters;
  }
  return {};
}

// The selection of `letters`, standing side by side on one line of `g`.
XQTextSelection* LettersSelection(XQGalley* g, const std::vector<XQTextVisual*>& letters) {
  const int lines = xqTLGalleyLineCount(g);
  XQTextLine* l = g->firstLine;
  for (int n = 0; l && n < lines; ++n, l = l->next) {
    for (int i = 0; i < l->count; ++i) {
      if (l->chars[i] != letters.front()) continue;
      const int last = i + int(letters.size()) - 1;
      if (last >= l->count || l->chars[last] != letters.back()) return nullptr;
      return xqTLSelectionFromPositions(l, i, l, last);
    }
  }
  return nullptr;
}

// A pasted initial goes back into the box its cut left empty beside the
// paragraph it was pasted at the start of, at its own size, so that the
// paragraph reads and is set as before the cut. Where there is no such
// box it is set at the size of the text it runs on with, and said so: a
// letter at the initial's size inside a line takes up lines of room.
void SetPastedInitial(ServerState* state, XQPage* page, XQGalley* g, XQVisual* emptied,
                      const std::vector<XQTextVisual*>& letters, float runs_on, LookChecks* checks) {
  XQTextSelection* sel = letters.empty() ? nullptr : LettersSelection(g, letters);
  if (!sel) return;
  std::u16string text;
  for (XQTextVisual* c : letters) text += ichar(xqTLCharCode(c));
  XQGalley* cap_g = emptied ? xqTLGalleyOf(emptied) : nullptr;
  if (cap_g && cap_g->firstLine) {
    XQTextLine* cap_line = cap_g->firstLine;
    XQTextCopy* copy = xqTLCopy(sel);
    int rc = copy ? xqTLInsertChars(cap_line, 0, copy) : 4;
    std::free(copy);
    if (!rc) rc = xqTLSelectDelete(sel);
    xqTLSelectFree(sel);
    xqTLReflow(cap_line);
    xqTLReflow(g->firstLine);
    if (!rc && state->editGalley && yzvDropCapBeside(state->editGalley, reinterpret_cast<XQVisual*>(g)) == emptied) {
      checks->StoodBefore(cap_g);
      return;
    }
    yzvErrorClear();
    serverAddWarning(state, 1,
                     ("Drop cap not restored: the pasted initial “" + Utf8(text.c_str()) + "” could not be set in its box " +
                      oidText(page, emptied) + " again")
                         .c_str());
    return;
  }
  const int rc = xqTLSelectSetFontSize(sel, runs_on);
  xqTLSelectFree(sel);
  if (rc) {
    yzvErrorClear();
    return;
  }
  char size[32];
  std::snprintf(size, sizeof size, "%.2f", double(runs_on));
  serverAddWarning(state, 1,
                   ("Drop cap not restored: the pasted initial “" + Utf8(text.c_str()) + "” is set as a letter of its line in the text box " +
                    oidText(page, reinterpret_cast<XQVisual*>(g)) + " on page " + std::to_string(state->editPage + 1) +
                    ", at " + size + " points: no drop cap a cut left empty stands there to take it")
                       .c_str());
}

// A deletion from a box typed into before a save that leaves the box's
// text as it was before the typing: its lines go back where they stood
// then, as an undo puts them back; lines broken otherwise are said, the
// save having taken the record of how they stood. Returns the warning for
// lines left otherwise, to be said once the box's growth or shrinking is
// settled (SayLinesSetAnew), or an empty string.
// The states of the box's lines before the typing that the last save
// kept; `any` (when given) tells whether it kept one at all. None where
// more than typing changed the page since: a change of the box's style or
// layout sets its lines otherwise of itself.
std::vector<const XQLinesBefore*> StatesBeforeSave(ServerState* state, XQPage* page, XQGalley* g, bool* any) {
  const int32_t index = xqPageGetIndex(page);
  const uint32_t own = g->group.header.oid;
  std::vector<const XQLinesBefore*> states;
  for (const auto& [at, lines] : state->linesBeforeSave) {
    if (at == index && !serverOIDLostBySave(state, index, lines.galley) &&
        serverCurrentOID(state, index, lines.galley) == own) {
      states.push_back(&lines);
    }
  }
  if (any) *any = !states.empty();
  if (!states.empty() && !xqUndoOnlyTypingOnPage(xqPageGetDoc(page), page)) states.clear();
  return states;
}

// Whether a push a save could not find again stands on the page.
bool PushLeftOnPage(const ServerState* state, int32_t index) {
  return std::any_of(state->pushesLeft.begin(), state->pushesLeft.end(),
                     [&](const ServerState::PushLeft& p) { return p.page == index; });
}

// A box whose text no state holds letter for letter, in the same sizes,
// though the typing is out: every letter it holds one the state held, as
// often at most (the file read again giving a word another size, or its
// letters in another order). The lines whose letters do not all stand
// where one of the same stood are counted, `from` getting the first; 0
// where the box holds a letter no state held, or stands as before.
int LinesStandingElsewhere(XQGalley* g, const std::vector<const XQLinesBefore*>& states, XQTextLine** from) {
  struct Ink {
    uint16_t ch;
    float x, y;
    bool operator<(const Ink& o) const { return ch != o.ch ? ch < o.ch : x < o.x; }
  };
  std::vector<std::vector<Ink>> lines;
  std::vector<XQTextLine*> line_of;
  std::vector<uint16_t> held;
  const int count = xqTLGalleyLineCount(g);
  XQTextLine* l = g->firstLine;
  for (int n = 0; l && n < count; ++n, l = l->next) {
    std::vector<Ink> ink;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c) || (c->flags & kXQTextLineHyphen) || xqTLCharTextLength(c) < 1) continue;
      const uint32_t code = xqTLCharCode(c);
      if (code <= 0x20 || code == kXQCharSyntheticSpace || code == 0xA0 || code == 0xAD || code > 0xFFFF) continue;
      const XQPoint at = xqTLCharStart(c);
      ink.push_back({uint16_t(code), at.x, at.y});
      held.push_back(uint16_t(code));
    }
    lines.push_back(std::move(ink));
    line_of.push_back(l);
  }
  if (held.empty()) return 0;
  std::sort(held.begin(), held.end());
  for (const XQLinesBefore* s : states) {
    std::vector<Ink> stood;
    std::vector<uint16_t> had;
    for (const auto& line : s->lines) {
      for (const XQLinesBefore::Char& c : line) {
        stood.push_back({c.ch, c.x, c.y});
        had.push_back(c.ch);
      }
    }
    std::sort(had.begin(), had.end());
    if (!std::includes(had.begin(), had.end(), held.begin(), held.end())) continue;
    std::sort(stood.begin(), stood.end());
    int other = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
      bool stands = true;
      for (size_t j = 0; stands && j < lines[k].size(); ++j) {
        const Ink& c = lines[k][j];
        stands = false;
        for (auto it = std::lower_bound(stood.begin(), stood.end(), Ink{c.ch, c.x - 0.01f, 0});
             !stands && it != stood.end() && it->ch == c.ch && it->x <= c.x + 0.01f; ++it) {
          stands = std::fabs(it->y - c.y) <= 0.01f;
        }
      }
      if (!stands && other++ == 0 && from) *from = line_of[k];
    }
    return other;
  }
  return 0;
}

std::string LinesAsBeforeSave(ServerState* state, XQPage* page, XQGalley* g, XQTextLine* line) {
  const int32_t index = xqPageGetIndex(page);
  const uint32_t own = g->group.header.oid;
  bool any = false;
  const std::vector<const XQLinesBefore*> states = StatesBeforeSave(state, page, g, &any);
  if (!any) return {};
  int differ = 0;
  XQTextLine* from = nullptr;
  XQLinesAsBefore found =
      states.empty() ? XQLinesAsBefore::kStand : xqUndoSetLinesAsBefore(line, states, &differ, &from);
  if (found == XQLinesAsBefore::kOtherText) {
    differ = LinesStandingElsewhere(g, states, &from);
    if (differ <= 0) return {};
    found = XQLinesAsBefore::kSetAnew;
  }
  // Taken out: what the states were kept for is done.
  auto& kept = state->linesBeforeSave;
  kept.erase(std::remove_if(kept.begin(), kept.end(),
                            [&](const auto& t) {
                              return t.first == index && !serverOIDLostBySave(state, index, t.second.galley) &&
                                     serverCurrentOID(state, index, t.second.galley) == own;
                            }),
             kept.end());
  if (found != XQLinesAsBefore::kSetAnew || differ <= 0) return {};
  const std::string words = from ? xqTLLineWords(from) : std::string();
  return "Set anew: " + std::to_string(differ) + (differ == 1 ? " line" : " lines") + " of the text box " +
         oidText(page, reinterpret_cast<XQVisual*>(g)) + " on page " + std::to_string(index + 1) +
         (differ == 1 ? " stands" : " stand") + " otherwise than before the text typed there before the last save" +
         (words.empty() ? std::string() : ", from “" + words + "”") +
         ": the saved page keeps no record of where they stood";
}

// The warning of LinesAsBeforeSave, with what the box's growth pushed down
// that stays moved for the lines as they now stand.
void SayLinesSetAnew(ServerState* state, XQPage* page, XQGalley* g, const std::string& said) {
  if (said.empty()) return;
  std::string text = said;
  float down = 0;
  std::vector<XQDisplayPoint> places;
  if (xqTLGalleyStandingPush(g, &down, &places) && !places.empty()) {
    char place[48];
    const size_t named = std::min<size_t>(places.size(), 3);
    text += "; the objects at ";
    for (size_t k = 0; k < named; ++k) {
      std::snprintf(place, sizeof place, "%s%.0f, %.0f", k ? "; " : "", double(places[k].x), double(places[k].y));
      text += place;
    }
    if (places.size() > named) text += " and " + std::to_string(places.size() - named) + " more";
    std::snprintf(place, sizeof place, " stay moved down by %.2f points", double(down));
    text += place;
  }
  serverAddWarning(state, 15, text.c_str());
}

// The ink of a box's text as positions count it: each position's value
// where its glyph inks (a glyph of several characters at its first, 0 at
// the rest), 0 for a blank; `ends` marks the line and paragraph ends and
// `inside` the positions within a glyph.
void BoxInk(XQGalley* g, std::vector<uint32_t>* ink, std::vector<bool>* ends, std::vector<bool>* inside) {
  const int lines = xqTLGalleyLineCount(g);
  XQTextLine* l = g->firstLine;
  for (int n = 0; l && n < lines; ++n, l = l->next) {
    const std::vector<int> order = xqTLLineReadingOrder(l);
    for (int k = 0; k < l->count; ++k) {
      const XQTextVisual* c = l->chars[order.empty() || k >= int(order.size()) ? k : order[size_t(k)]];
      const int32_t w = xqTLCharTextLength(c);
      if (w <= 0) continue;
      const uint32_t code = xqTLCharCode(c);
      const bool control = xqTLIsControlChar(c);
      const bool inked = !control && !(c->flags & kXQTextLineHyphen) && code > 0x20 &&
                         code != kXQCharSyntheticSpace && code != 0xA0 && code != 0xAD;
      for (int32_t u = 0; u < w; ++u) {
        ink->push_back(inked && u == 0 ? code : 0);
        ends->push_back(control && (code == kXQCharParaEnd || code == kXQCharLineBreak));
        inside->push_back(u > 0);
      }
    }
  }
}

// Ink compared as text: blanks aside, and a run of leader dots as one,
// their number being the room its line left them.
std::vector<uint32_t> InkAsText(const std::vector<uint32_t>& ink) {
  std::vector<uint32_t> out;
  for (uint32_t ch : ink) {
    if (!ch) continue;
    const bool leader = ch == '.' || ch == 0x2026 || ch == 0xB7 || ch == '_';
    if (leader && !out.empty() && out.back() == ch) continue;
    out.push_back(ch);
  }
  return out;
}

// Typing taken out after a save, where the page read again broke the typed
// text with a paragraph or line end of its own (a grown line set apart at
// its end): the range asked, as many characters as were typed, ends that
// many short of the typed ones, and would leave typed letters behind. The
// count that takes the break with them, when the box left reads as it did
// before the typing; else `count` as asked.
int32_t CountPastReadBreaks(XQGalley* g, const std::vector<const XQLinesBefore*>& states, int32_t pos,
                            int32_t count) {
  if (states.empty() || pos < 0 || count <= 0) return count;
  std::vector<uint32_t> ink;
  std::vector<bool> ends, inside;
  BoxInk(g, &ink, &ends, &inside);
  const size_t from = size_t(pos), to = from + size_t(count);
  if (to > ink.size()) return count;
  const int32_t breaks = int32_t(std::count(ends.begin() + long(from), ends.begin() + long(to), true));
  if (breaks == 0) return count;
  std::vector<std::vector<uint32_t>> before;
  for (const XQLinesBefore* s : states) {
    std::vector<uint32_t> text;
    for (const auto& line : s->lines) {
      for (const XQLinesBefore::Char& c : line) text.push_back(c.ch);
    }
    before.push_back(InkAsText(text));
  }
  const auto left_as_before = [&](size_t end) {
    std::vector<uint32_t> left(ink.begin(), ink.begin() + long(from));
    left.insert(left.end(), ink.begin() + long(end), ink.end());
    const std::vector<uint32_t> text = InkAsText(left);
    return std::find(before.begin(), before.end(), text) != before.end();
  };
  if (left_as_before(to)) return count;
  for (int32_t extra = 1; extra <= breaks && to + size_t(extra) <= ink.size(); ++extra) {
    const size_t end = to + size_t(extra);
    if (end < ink.size() && inside[end]) continue;
    if (left_as_before(end)) return count + extra;
  }
  return count;
}

bool LeaderInk(uint32_t ch) { return ch == '.' || ch == 0x2026 || ch == 0xB7 || ch == '_'; }

// Typing taken out after a save from a contents entry whose leader the
// typing shortened: the page read again keeps the leader as short, and the
// entry would not read as before, nor its lines go back where they stood.
// Where the box's text differs from a state's only in how many dots its
// leaders hold, each is given back its dots (as many as it had, at its
// end), within a step joined to the deletion's; true when one changed.
bool LeaderDotsAsBefore(XQPage* page, XQTextLine* first, const std::vector<const XQLinesBefore*>& states) {
  struct Ink {
    XQTextLine* line;
    int at;
    uint32_t ch;
  };
  struct Run {
    uint32_t ch;
    size_t count;
    size_t last;  // the run's last character (an index into the ink)
  };
  std::vector<Ink> ink;
  constexpr int kMostLines = 1 << 16;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMostLines && l->galley == first->galley; l = l->next, ++walked) {
    const std::vector<int> order = xqTLLineReadingOrder(l);
    for (size_t k = 0; k < order.size(); ++k) {
      if (order[k] != int(k)) return false;  // a line read otherwise than shown: left as the reflow sets it
    }
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c) || (c->flags & kXQTextLineHyphen)) continue;
      const uint32_t code = xqTLCharCode(c);
      if (code > 0x20 && code != kXQCharSyntheticSpace && code != 0xA0 && code != 0xAD) ink.push_back({l, i, code});
    }
  }
  const auto runs_of = [](const std::vector<uint32_t>& text) {
    std::vector<Run> runs;
    for (size_t k = 0; k < text.size(); ++k) {
      if (LeaderInk(text[k]) && !runs.empty() && runs.back().ch == text[k] && runs.back().last + 1 == k) {
        ++runs.back().count;
      } else {
        runs.push_back({text[k], 1, k});
      }
      runs.back().last = k;
    }
    return runs;
  };
  std::vector<uint32_t> now_text;
  for (const Ink& i : ink) now_text.push_back(i.ch);
  const std::vector<Run> now = runs_of(now_text);
  for (const XQLinesBefore* s : states) {
    std::vector<uint32_t> text;
    for (const auto& line : s->lines) {
      for (const XQLinesBefore::Char& c : line) text.push_back(c.ch);
    }
    const std::vector<Run> was = runs_of(text);
    if (was.size() != now.size()) continue;
    bool same = true, differs = false;
    for (size_t k = 0; same && k < now.size(); ++k) {
      same = now[k].ch == was[k].ch && (now[k].count == was[k].count || LeaderInk(now[k].ch));
      differs = differs || now[k].count != was[k].count;
    }
    if (!same || !differs) continue;
    XQUndoEdit refill(xqPageGetDoc(page), "Delete", true);
    refill.MarkTextEdit();
    if (!refill.CaptureChain(first)) return false;
    // From the last, so that the places of the runs before stay as read.
    for (size_t k = now.size(); k-- > 0;) {
      if (now[k].count == was[k].count) continue;
      const Ink& end = ink[now[k].last];
      int status = 0;
      if (now[k].count < was[k].count) {
        const std::u16string dots(was[k].count - now[k].count, char16_t(now[k].ch));
        int inserted = 0;
        status = xqTLInsertString(end.line, end.at + 1, reinterpret_cast<const ichar*>(dots.data()), int(dots.size()),
                                  nullptr, 0, nullptr, nullptr, &inserted);
      } else {
        const Ink& from = ink[now[k].last + 1 - (now[k].count - was[k].count)];
        if (from.line != end.line) continue;  // a leader over two lines keeps its dots
        int deleted = 0;
        status = xqTLDeleteChars(end.line, from.at, end.at, &deleted);
      }
      if (status) {
        refill.Cancel();
        yzvErrorClear();
        return false;
      }
    }
    refill.Commit();
    return true;
  }
  return false;
}

int32_t CmdDeleteText(ServerState* state, ezxml_t command, ezxml_t result) {
  const XQTLTypingScope typing;
  const XQTLKeepRowsScope rows;
  XQTextSelection* sel = nullptr;
  XQGalley* g = nullptr;
  XQPage* page = nullptr;
  XQRangeCut cut;
  if (int32_t rc = getTextRangeByOID(state, command, result, &sel, &g, &page, &cut)) return rc;
  if (cut.head > 0 || cut.tail > 0) {
    // One glyph draws the letters on both sides of the range's end: taken
    // out whole, it took letters not asked for.
    xqTLSelectFree(sel);
    YZV_REPORT(19, "The range at pos %d ends inside a glyph that draws several characters; nothing deleted",
               xmlGetIntAttr(command, "Pos", -1));
    return 19;
  }
  if (!state->linesBeforeSave.empty() && cut.count > 0) {
    const int32_t count = CountPastReadBreaks(g, StatesBeforeSave(state, page, g, nullptr), cut.pos, cut.count);
    XQTextLine *a = nullptr, *b = nullptr;
    int ia = 0, ib = 0;
    if (count != cut.count && LineAt(g, cut.pos, &a, &ia) && LineAt(g, cut.pos + count - 1, &b, &ib)) {
      if (XQTextSelection* wider = xqTLSelectionFromReading(a, ia, b, ib)) {
        xqTLSelectFree(sel);
        sel = wider;
        cut.count = count;
        if (result) xmlSetIntAttr(state, result, "GlyphCount", count);
      }
    }
  }
  XQTextLine* start = sel->line;
  // A deletion that joins lines may set the paragraph's lines anew over
  // text or a box beside them (a word run on past where a picture's or a
  // side note's run-around ended): said as a longer text is.
  LookChecks checks(page, g);
  // Where the selected lines stand before they go: lines the reflow takes
  // out, or leaves empty, must be drawn again too.
  struct Area {
    XQRect r{};
    bool have = false;
  } area;
  xqTLSelectEnumLines(sel,
                      [](XQTextLine* line, void* data) -> int {
                        auto* a = static_cast<Area*>(data);
                        const XQRect& b = line->bbox;
                        if (b.top == b.bottom && b.left == b.right) return 0;
                        a->r = a->have ? XQRect{std::max(a->r.top, b.top), std::min(a->r.left, b.left),
                                                std::min(a->r.bottom, b.bottom), std::max(a->r.right, b.right)}
                                       : b;
                        a->have = true;
                        return 0;
                      },
                      &area);
  const int32_t selected = xqTLSelectCount(sel);
  // The links over the box's words, so that they stay on the words that
  // move up to fill the gap.
  std::vector<XQLinkWords> links;
  xqTLNoteLinkWords(page, g, &links);
  XQMarkPictures pictures;  // and the pictures that mark its paragraphs
  xqTLNoteMarkPictures(g, &pictures);
  XQRowColumns known;
  XQRowEdit row;
  XQParaRows para_rows;  // the rows of the running line's paragraph
  std::u16string deleted_text;
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  // The table rows among the lines a deletion across a line end takes
  // part of: their rest joins the line beside them.
  std::vector<std::u16string> cut_rows;
  // The first character after a deletion that took part of a row: the
  // joined text runs up to its line, the running lines after stay theirs.
  const XQTextVisual* joined_to = nullptr;
  const bool ends = xqSelectionCharEnds(sel, &l0, &i0, &l1, &i1);
  // A leader after the deletion is given the dots the shorter title leaves
  // room for, in one step with the deletion, so that its figure keeps its
  // column; the row is read as that leaves it, as a replacement's is.
  std::optional<XQUndoEdit> leader_edit;
  if (ends && l0 == l1 && l0->chars[i0] && !xqTextIsColumn(l0->chars[i0])) {
    XQLeaderFit fit;
    if (xqLeaderFitRead(l0, i0, i1, std::u16string(), &fit, true)) {
      leader_edit.emplace(xqPageGetDoc(page), "Delete");
      leader_edit->MarkTextEdit();
      const int status = leader_edit->CaptureChain(l0) ? xqLeaderFitApply(l0, fit) : 4;
      if (status) {
        xqTLSelectFree(sel);
        return yzvErrorGet() ? yzvErrorGet() : status;
      }
    }
  }
  if (ends && l0 == l1) {
    row = xqRowEditRead(l0, i0, i1, &known, true);
    if (row.cells.empty()) para_rows = xqParaRowsRead(l0, &known);
    for (int i = i0; (!row.cells.empty() || !para_rows.lines.empty()) && i <= i1; ++i) {
      // A blank the page's gap made reads as the space it stands for.
      if (xqTLCharCode(l0->chars[i]) == kXQCharSyntheticSpace) {
        if (deleted_text.empty() || deleted_text.back() != u' ') deleted_text += u' ';
      } else if (!xqTLIsControlChar(l0->chars[i])) {
        deleted_text += char16_t(xqTLCharCode(l0->chars[i]));
      }
    }
  } else if (ends && l0 && l1) {
    // Across a line end: the joined lines reflow among themselves, and the
    // paragraph's other rows stay lines of their own, as beside a running
    // line edited.
    para_rows = xqParaRowsReadAcross(l0, i0, l1, i1, &known, &cut_rows);
    if (!cut_rows.empty()) {
      if (i1 + 1 < l1->count) {
        joined_to = l1->chars[i1 + 1];
      } else if (l1->next && l1->next->galley == l1->galley && l1->next->count > 0) {
        joined_to = l1->next->chars[0];
      }
    }
    if (!para_rows.lines.empty() || !cut_rows.empty()) {
      if (ichar* text = xqTLSelectGetText(sel)) {
        for (const ichar* c = text; *c; ++c) {
          const bool blank = *c < 0x20 || *c == kXQCharSyntheticSpace;
          if (!blank) {
            deleted_text += *c;
          } else if (!deleted_text.empty() && deleted_text.back() != u' ') {
            deleted_text += u' ';
          }
        }
        std::free(text);
      }
    }
  }
  // Lines that start with their own numbers: a line end deleted before
  // one joins it, number and all, to the text before ("nil1652").
  const std::vector<NumberedStart> numbered = NumberedStarts(g);
  // The deletion pulls what follows back by its glyphs' advances; a gap the
  // page set by position between them took its room along only now: left,
  // the reflow read it as the glyph before's own spacing, and a word taken
  // out with the gap before it left a gap two gaps wide. Not in a table
  // row, whose cells keep their columns.
  const XQGapRoom gap_room = ends && l0 == l1 && row.cells.empty() && para_rows.lines.empty()
                                 ? xqTLPositionedGapRoom(l0, i0, i1)
                                 : XQGapRoom{};
  RowsBesideKept rows_beside(page, g);
  // The initial leading the range goes with it, as its copy holds it.
  XQVisual* initial = InitialLeading(state, page, sel, cut.head);
  const int rc = xqTLSelectDelete(sel);
  xqTLSelectFree(sel);
  if (rc) return yzvErrorGet() ? yzvErrorGet() : rc;
  if (initial) {
    if (XQTextSelection* cap = yzvDropCapSelection(initial)) {
      // Joined to the deletion's own step: one undo takes both back.
      XQTextLine* cap_line = cap->line;
      XQUndoEdit with_initial(xqPageGetDoc(page), "Delete", true);
      with_initial.MarkTextEdit();
      int cap_rc = with_initial.CaptureChain(cap_line) ? xqTLSelectDelete(cap) : 4;
      xqTLSelectFree(cap);
      if (!cap_rc) xqTLReflow(cap_line);
      if (cap_rc) return yzvErrorGet() ? yzvErrorGet() : cap_rc;
      with_initial.Commit();
    }
  }
  if (leader_edit) {
    // Closed here: the edits after join its step as their own, and the page
    // reads as typing alone changed it (the save's record of its lines).
    leader_edit->Commit();
    leader_edit.reset();
  }
  if (gap_room.room > 0 && i0 < l0->count) {
    // Joined to the deletion's own step: one undo takes both back.
    XQUndoEdit pulled(xqPageGetDoc(page), "Delete", true);
    pulled.MarkTextEdit();
    if (pulled.CaptureChain(l0)) {
      const XQPoint back{-gap_room.room * gap_room.ux, -gap_room.room * gap_room.uy};
      for (int k = i0; k < l0->count; ++k) xqTLMoveChar(l0->chars[k], back);
      pulled.Commit();
    }
  }
  // Typing taken out again gives back the lines as the page had them
  // (their breaks, hyphens and places, a table row's cells with them),
  // not lines broken anew.
  const bool put_back = start && xqUndoPutBackTypedOut(start);
  bool row_lost = false;
  std::string set_anew;  // lines the save's record found standing otherwise
  if (!put_back) {
    // A row of a paragraph of rows stays a line of its own, edited or
    // beside the running line edited.
    const XQTLRowLinesScope row_lines(row.keepsLines || row.cells.empty() ? l0 : nullptr,
                                      row.cells.empty() ? &para_rows.lines : nullptr, joined_to);
    // Typing taken out after a save: the lines end and reach as they did
    // before it, which the page read again could not tell.
    XQLinesPastRun past;
    if (start && !state->linesBeforeSave.empty()) {
      const std::vector<const XQLinesBefore*> states = StatesBeforeSave(state, page, g, nullptr);
      LeaderDotsAsBefore(page, g->firstLine ? g->firstLine : start, states);
      xqUndoSetLineEndsAsBefore(start, states, &past);
    }
    if (start) xqTLReflow(start);
    // The paragraphs the page read again joined to the typed box stay where
    // the typing left them, unless it pushed something the save lost track
    // of (which may be them).
    if (start && past.line && !PushLeftOnPage(state, xqPageGetIndex(page))) xqUndoKeepLinesPastRun(start, past);
    row_lost = KeepRowCells(state, page, g, std::move(row), known, true, deleted_text, " deleted");
    row_lost = KeepParaRows(state, page, g, para_rows, deleted_text, " deleted") || row_lost;
    row_lost = WarnCutRows(state, page, cut_rows, deleted_text) || row_lost;
    rows_beside.Keep(state);
    if (start && !state->linesBeforeSave.empty()) set_anew = LinesAsBeforeSave(state, page, g, start);
  }
  if (const std::vector<std::string> carried = NumbersInText(g, numbered); !carried.empty()) {
    std::string names;
    for (size_t k = 0; k < carried.size() && k < 3; ++k) names += (k ? ", \"" : "\"") + carried[k] + "\"";
    if (carried.size() > 3) names += " and " + std::to_string(carried.size() - 3) + " more";
    // A layout warning: it stands in place of "OK".
    const std::string text = "Page " + std::to_string(xqPageGetIndex(page) + 1) +
                             (carried.size() > 1 ? ": the line numbers " : ": the line number ") + names +
                             (carried.size() > 1 ? " no longer start their lines" : " no longer starts its line") +
                             ", set into the running text";
    serverAddWarning(state, 15, text.c_str());
  }
  FollowWords(state, page, g, links, true);
  if (const std::string left = xqTLKeepMarkPictures(g, pictures); !left.empty()) serverAddWarning(state, 1, left.c_str());
  xqPageNextSerial(page);
  checks.Changed();
  const int32_t report = textBoxReport(state, result, page, g, false);
  if (report) return report;
  SayLinesSetAnew(state, page, g, set_anew);
  checks.Warn(state, true);
  if (area.have) WidenRedraw(state, result, page, area.r);
  // A count past the box's end is cut at its end: the client is told, so
  // that text it meant to delete and still sees is not taken for gone.
  const int32_t asked = xmlGetIntAttr(command, "GlyphCount", 0);
  const int32_t deleted = ezxml_attr(result, "GlyphCount") ? int32_t(std::strtol(ezxml_attr(result, "GlyphCount"), nullptr, 10))
                                                            : selected;
  const bool copies_left = serverWarnCopiesLeft(state, page);
  if (xmlGetIntAttr(command, "Pos", -1) != -1 && asked > deleted && asked <= kWholeText) {
    char text[160];
    std::snprintf(text, sizeof text, "Deleted %d of the %d characters asked: the text box ends there", int(deleted),
                  int(asked));
    serverAddWarning(state, 28, text);
  } else if (!row_lost && !copies_left && !serverWarnedLayout(state)) {
    // Either warning stands in place of "OK".
    serverSetStatusOK(state);
  }
  return 0;
}

// A clipping handed out by "Copy Text": the copied characters, usable only
// while they still stand in the page they were copied from.
struct ServerClipping {
  std::string id;
  XQTextCopy* copy = nullptr;
  uint32_t generation = 0;
  int32_t page = -1;
};

// The clipping of the id when its characters are all still on the edit
// page; null otherwise (the page was analysed again, or the document
// changed). Only addresses are compared, nothing stale is read.
XQTextCopy* findClipping(ServerState* state, const char* id) {
  if (!id || !state->editGalley) return nullptr;
  for (void* p : state->namedObjects) {
    auto* clip = static_cast<ServerClipping*>(p);
    if (clip->id != id) continue;
    if (clip->generation != state->documentGeneration || clip->page != state->editPage) return nullptr;
    std::vector<const XQTextVisual*> live;
    for (XQVisual* box = xqPageFirstVisual(state->editGalley->engine); box; box = xqVisNextInOrder(box)) {
      XQGalley* g = xqTLGalleyOf(box);
      if (!g) continue;
      size_t guard = 0;
      for (XQTextLine* l = g ? g->firstLine : nullptr; l && guard++ < size_t(kXQMaxGalleyLines); l = l->next) {
        live.insert(live.end(), l->chars, l->chars + l->count);
        if (!l->next || l->next->galley != &g->group.header) break;
      }
    }
    std::sort(live.begin(), live.end());
    for (int i = 0; i < clip->copy->count; ++i) {
      const XQTextVisual* c = clip->copy->chars[i];
      if (c && !std::binary_search(live.begin(), live.end(), c)) return nullptr;
    }
    return clip->copy;
  }
  return nullptr;
}

std::string FontName(PDF::YzvFont* font) {
  char name[256] = {};
  if (font) xqFontGetName(font, name, sizeof name - 1);
  return name;
}

// A font as a warning or an answer names it: as the file does, where
// FontName (which finds fonts) may give the font list's made-up label.
std::string ShownName(PDF::YzvFont* font) { return xqFontShownName(font); }

// The character at text[i], a surrogate pair read as one value.
uint32_t CharAt(const std::u16string& text, size_t i) {
  int units = 1;
  return yzvCodePointAt(text.data(), text.size(), i, &units);
}

// The values as UTF-16, each beyond the basic plane as its pair.
std::u16string Utf16Of(const std::vector<uint32_t>& values) {
  std::u16string out;
  for (uint32_t v : values) {
    if (v > 0xFFFF && v <= 0x10FFFF) {
      out += char16_t(yzvHighSurrogate(v));
      out += char16_t(yzvLowSurrogate(v));
    } else {
      out += char16_t(v);
    }
  }
  return out;
}

// The first printing character of the text the font has no code for, or 0
// when it shows them all.
uint32_t FirstMissingChar(PDF::YzvFont* font, const std::u16string& text) {
  for (size_t i = 0; font && i < text.size(); ++i) {
    const uint32_t ch = CharAt(text, i);
    if (ch > 0xFFFF) ++i;
    if (ch > u' ' && ch != kXQCharSyntheticSpace && !xqIsInvisibleFormat(ch) && xqFontCodeForUnicode(font, ch) < 0) {
      return ch;
    }
  }
  return 0;
}

// The fallback a replace takes for a match whose font lacks a character,
// for the font at the insertion point; never the edit-control font. CJK
// letters take the face of the language of the text at `model`.
PDF::YzvFont* InsertFallbackFont(XQPage* page, PDF::YzvFont* font, const std::u16string& text,
                                 const XQTextVisual* model) {
  if (!font || xqFontIsEditControl(font)) return nullptr;
  PDF::YzvFont* other =
      fontOfNameShowingText(xqPageGetDoc(page), font, text, xqFontLanguageAt(page, &model, 1, text.c_str()));
  return other && !xqFontIsEditControl(other) ? other : nullptr;
}

// A family name as names of it are compared: lower case, without blanks
// or dashes ("Times New Roman" and "TimesNewRoman").
std::string FamilyKey(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c != ' ' && c != '-') out += char(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool OfFamily(const char* name, PDF::YzvFont* font, const std::string& family) {
  if (sameFontFamily(name, family.c_str())) return true;
  return FamilyKey(xqFontFamilyName(font, name)) == FamilyKey(family);
}

// The face of the family in the style (0 regular, 1 bold, 2 italic, 3 both)
// for the text: the document's own first, else one the font providers hold
// for the family or its metric stand-ins; never a face of another family.
// Null when there is none. The look-ups' errors are cleared.
PDF::YzvFont* FamilyFace(XQDoc* doc, const std::string& family, int style, const std::u16string& text) {
  int count = 0;
  XQFontListEntry* list = xqFontListGet(doc, &count);
  for (int i = 0; list && i < count; ++i) {
    XQFontListEntry& e = list[i];
    if (!e.font || xqFontIsEditControl(e.font)) continue;
    if (OfFamily(e.name, e.font, family) && xqFontStyleOf(e.name, e.font) == style) return e.font;
  }
  // The installed fonts answer every request with their nearest face: a
  // family none of them has (nor a stand-in for it) is not loaded from
  // them, only from a web font server that has it by name.
  const bool installed = FontSupport::SystemFontProvider::HasFamily(family) ||
                         FontSupport::SystemFontProvider::HasFamily(FontSupport::SubstitutionFamily(family));
  const char* web = xqGetWebFontURL();
  if (!installed && !(web && *web)) return nullptr;
  XQFontRequest request = xqFontRequestFromName(family.c_str());
  request.bold = (style & 1) != 0;
  request.italic = (style & 2) != 0;
  request.familyOnly = 1;
  char* utf8 = istrtoUTF8Alloc(text.c_str());
  PDF::YzvFont* loaded = xqGetYzvFontFromKyvFont(doc, request, utf8 ? utf8 : "", web);
  std::free(utf8);
  yzvErrorClear();
  if (loaded && !installed && !OfFamily(FontName(loaded).c_str(), loaded, family)) return nullptr;
  return loaded;
}

// Whether `font`, loaded for the name a command gave, is that font: a face
// of its family, or the family (or a stand-in for it) is installed. The
// installed fonts answer any name with their nearest face, which is not
// the font asked for.
bool LoadedFontIsNamed(const char* name, PDF::YzvFont* font) {
  if (!name || !*name || !font) return true;
  const std::string family = xqFontRequestFromName(name).family;
  if (family.empty()) return true;
  if (OfFamily(FontName(font).c_str(), font, family)) return true;
  return FontSupport::SystemFontProvider::HasFamily(family) ||
         FontSupport::SystemFontProvider::HasFamily(FontSupport::SubstitutionFamily(family));
}

// A font name as a message shows it: a long one cut (on a character's
// first byte) and marked.
std::string ShownRequestName(const std::string& name) {
  constexpr size_t kMax = 120;
  if (name.size() <= kMax) return name;
  size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut) + "...";
}

std::string FontNotAvailableNote(const std::string& asked, PDF::YzvFont* used) {
  return "Font " + ShownRequestName(asked) + " is not available: the text went in with font " +
         yzvStripSubsetPrefix(ShownName(used).c_str());
}

// The font plain text inserted with "FontFamily" or "FontWeight" (and no
// "FontName") takes: the family asked for (else the caret font's) in the
// weight asked for (else the caret font's). The caret font itself when it
// is that face. When the family has no face at all, or none in the
// weight, a warning says so and the text takes the nearest there is: the
// family's other face, else the caret font.
PDF::YzvFont* FaceForInsert(ServerState* state, XQDoc* doc, PDF::YzvFont* own, const TextStyleParams& style,
                            const std::u16string& text) {
  const std::string own_name = FontName(own);
  const bool named_family = style.family && *style.family;
  const std::string family = named_family ? style.family : own ? xqFontFamilyName(own, own_name.c_str()) : "";
  if (family.empty()) return own;
  const int wanted = style.weight >= 0 ? std::min(style.weight, 3) : own ? xqFontStyleOf(own_name.c_str(), own) : 0;
  if (own && OfFamily(own_name.c_str(), own, family) && xqFontStyleOf(own_name.c_str(), own) == wanted) return own;
  PDF::YzvFont* face = FamilyFace(doc, family, wanted, text);
  const int got = face ? xqFontStyleOf(nullptr, face) : -1;
  if (face && got == wanted) return face;
  PDF::YzvFont* used = face ? face : own;
  const std::string used_name = used ? yzvStripSubsetPrefix(ShownName(used).c_str()) : "(none)";
  // The family is there when a face of it is, in another weight.
  const bool have_family = face || (own && OfFamily(own_name.c_str(), own, family));
  char note[640];
  if (have_family) {
    std::snprintf(note, sizeof note, "Font family %s has no %s face: the text went in with font %s", family.c_str(),
                  xqStyleName(wanted), used_name.c_str());
  } else {
    std::snprintf(note, sizeof note, "Font family %s is not available: the text went in with font %s", family.c_str(),
                  used_name.c_str());
  }
  serverAddWarning(state, 26, note);
  return used;
}

void warnBoxNotDecorated(ServerState* state, XQGalley* g);

// What pasted HTML could not keep: each family asked for that no font has,
// with the font its text took; each character its font lacked, with the
// font it went in with, or left out where no font shows it.
void warnPastedFonts(ServerState* state, const xqPasteResult& pasted) {
  for (const std::string& note : pasted.notes) serverAddWarning(state, 24, note.c_str());
  for (const auto& [family, used] : pasted.families) {
    const std::string note = "Font family " + family + " is not available: the text went in with font " + used;
    serverAddWarning(state, 26, note.c_str());
  }
  for (const XQStandInNote& n : pasted.standIns) {
    std::string note;
    if (!n.fallback.empty()) {
      note = fallbackFontWarning(n.chars, n.face, n.fallback);
    } else {
      note = std::string(n.chars.size() == 1 ? "Character " : "Characters ") + xqStandInCodes(n.chars) +
             (n.chars.size() == 1 ? " is" : " are") + " not available in font " + n.face +
             " nor in any installed font: left out";
    }
    serverAddWarning(state, 50, note.c_str());
  }
}

int32_t CmdInsertText(ServerState* state, ezxml_t command, ezxml_t result) {
  const XQTLTypingScope typing;
  XQPage* page = nullptr;
  XQGalley* g = findGalleyByOID(state, command, &page);
  if (!g) return yzvErrorGet();
  if (!ezxml_attr(command, "Pos")) {
    YZV_REPORT(34, "Expected %s", "Pos");
    return 34;
  }
  int32_t pos = 0;
  if (int32_t rc = xmlReadWholeAttr(command, "Pos", 0, &pos)) return rc;
  XQTextLine* line = nullptr;
  int index = 0, inside = 0;
  if (!LineAt(g, pos, &line, &index, &inside) && !AtTextEnd(g, pos, &line, &index)) {
    YZV_REPORT(19, "No character at pos: %d", pos);
    return 19;
  }
  if (inside > 0) {
    // Between two characters one glyph draws: the glyph cannot part.
    YZV_REPORT(19, "Pos %d falls inside a glyph that draws several characters; nothing inserted", pos);
    return 19;
  }
  // The position counts the characters as they read; the text goes in
  // where it then reads from there on.
  std::u16string typed_shown;  // the text as it is to stand on the line
  bool typed_shown_set = false;
  {
    const std::vector<int> order = xqTLLineReadingOrder(line);
    if (!order.empty()) {
      typed_shown = xqTLTextAsShownAt(line, order, index, xmlGetChildTextW(command, "Text"));
      typed_shown_set = true;
    }
    // Plain text with no marks that steer its order is tried where it
    // would read; any other goes beside the character read before it.
    const std::u16string typed = order.empty() || ezxml_child(command, "RawTextID") || ezxml_child(command, "HTML")
                                     ? std::u16string()
                                     : xmlGetChildTextW(command, "Text");
    const bool plain = !typed.empty() && !xqTextHasInvisibleFormat(typed);
    index = xqTLInsertIndexShown(line, order, index, plain ? typed : std::u16string(),
                                 plain ? typed_shown : std::u16string());
  }
  TextStyleParams style;
  if (int32_t rc = readTextStyleParams(state, command, &style)) return rc;
  // The links over the box's words, so that they stay on them wherever the
  // inserted text takes them.
  std::vector<XQLinkWords> links;
  xqTLNoteLinkWords(page, g, &links);
  const char* clip_id = xmlGetChildText(command, "RawTextID");
  XQTextCopy* clipping = findClipping(state, clip_id);
  // Without a clipping, HTML or text there is nothing to insert: a failure,
  // not an insertion of nothing that answers "OK".
  const ezxml_t html_given = ezxml_child(command, "HTML");
  const bool other = (html_given && (html_given->child || (html_given->txt && *html_given->txt))) ||
                     !xmlGetChildTextW(command, "Text").empty();
  if (!clipping && !other) {
    if (clip_id) {
      YZV_REPORT(3, "No such text clipping: %s", clip_id);
      return 3;
    }
    YZV_REPORT(10, "Nothing to insert: no %s, %s or %s", "RawTextID", "HTML", "Text");
    return 10;
  }
  if (clip_id && !clipping) serverAddWarning(state, 10, "No such text clipping");
  // The typed or pasted text's growth is checked as a style change's is:
  // its own lines and each box it pushed down the page.
  LookChecks checks(page, g);
  // At the start of a paragraph whose initial a cut took, the box it
  // leaves empty, for a pasted initial to go back into.
  XQVisual* emptied_initial = line == g->firstLine && index == 0 && state->editGalley &&
                                      state->editGalley->engine == page
                                  ? yzvEmptiedDropCapBeside(state->editGalley, reinterpret_cast<XQVisual*>(g))
                                  : nullptr;
  if (clipping) {
    const int rc = xqTLInsertChars(line, index, clipping);
    float runs_on = 0;
    const std::vector<XQTextVisual*> initial = rc ? std::vector<XQTextVisual*>() : PastedInitial(line, index, clipping->count, &runs_on);
    xqTLReflow(g->firstLine);
    if (!initial.empty()) SetPastedInitial(state, page, g, emptied_initial, initial, runs_on, &checks);
    FollowWords(state, page, g, links, false);
    xqPageNextSerial(page);
    if (rc) return yzvErrorGet() ? yzvErrorGet() : rc;
    warnBoxNotDecorated(state, g);
    checks.Changed();
    textBoxReportWatched(state, result, page, g, false, true, checks.Watch(), false, checks.TextWas());
    checks.Warn(state);
    serverWarnCopiesLeft(state, page);
    int32_t length = 0;  // as positions count the pasted characters
    for (int k = 0; k < clipping->count; ++k) length += xqTLCharTextLength(clipping->chars[k]);
    return xmlAddIntChild(state, result, "GlyphCount", length);
  }
  if (ezxml_t html = ezxml_child(command, "HTML")) {
    // The HTML as text of the element (within one root, so that loose
    // text and several elements paste), or as its child elements.
    xqPasteResult pasted;
    const bool document_fonts = ezxml_child(command, "UseDocFont") != nullptr;
    int count = -2;  // nothing to paste
    if (html->child) {
      count = xqPasteHtmlTree(line, index, html, 0, &pasted, document_fonts);
    } else if (html->txt && *html->txt) {
      ichar* w = utf8toistrAlloc(html->txt);
      const std::u16string markup = u"<html>" + (w ? std::u16string(w) : std::u16string()) + u"</html>";
      std::free(w);
      count = xqPasteHtml(line, index, markup, 0, &pasted, document_fonts);
    }
    if (count != -2) {
      float runs_on = 0;
      const std::vector<XQTextVisual*> initial =
          count > 0 ? PastedInitial(line, index, count, &runs_on) : std::vector<XQTextVisual*>();
      xqTLReflow(g->firstLine);
      if (!initial.empty()) SetPastedInitial(state, page, g, emptied_initial, initial, runs_on, &checks);
      FollowWords(state, page, g, links, false);
      xqPageNextSerial(page);
      if (count < 0) {
        if (!yzvErrorGet()) YZV_REPORT(12, "Parsing clipboard html failed");
        return yzvErrorGet();
      }
      checks.Changed();
      textBoxReportWatched(state, result, page, g, false, true, checks.Watch(), false, checks.TextWas());
      warnBoxNotDecorated(state, g);
      // The pasted paragraphs take their own alignment, leading and indents.
      // The links are read again where the first reflow left them (with
      // the pieces it made), so that none is cut into lines twice.
      links.clear();
      xqTLNoteLinkWords(page, g, &links);
      if (!pasted.paras.empty() && xqParaAttribsApply(&pasted) == 0) {
        xqTLReflow(g->firstLine);
        FollowWords(state, page, g, links, false);
        xqPageNextSerial(page);
        // Their leading may take the text further down: grown to it again,
        // or said so where it cannot be.
        checks.Changed();
        growToRoom(page, g, checks.Watch());
        serverWarnOverset(state, page, g);
      }
      checks.Warn(state);
      serverWarnCopiesLeft(state, page);
      warnPastedFonts(state, pasted);
        if (!pasted.standIns.empty()) xmlAddBoolChild(state, result, "MissingGlyphs", true);
      yzvErrorClear();
      return xmlAddIntChild(state, result, "GlyphCount", count);
    }
  }
  // Characters that print nothing (direction marks, joiners) steer the
  // order the text is shown in, below, and take no glyph: no font is asked
  // for them, and the text goes in without them. A zero-width space or a
  // soft hyphen goes in as a place its line may end, a joiner as what it
  // joins or parts, no glyph either.
  const std::u16string typed_text = xmlGetChildTextW(command, "Text");
  const std::u16string text = xqTextWithoutInvisibleFormat(typed_text, true);
  XQColour fill{}, stroke{};
  if (style.haveFill && !style.noFill) {
    fill.type = uint8_t(style.fill.kind & 0xFF);
    fill.count = uint8_t(style.fill.kind >> 8);
    std::copy(style.fill.c, style.fill.c + 4, fill.c);
  }
  if (style.haveStroke && !style.noStroke) {
    stroke.type = uint8_t(style.stroke.kind & 0xFF);
    stroke.count = uint8_t(style.stroke.kind >> 8);
    std::copy(style.stroke.c, style.stroke.c + 4, stroke.c);
  }
  int32_t inserted = 0;
  std::vector<const XQTextVisual*> typed;  // the characters the text went in as
  bool fell_back = false;  // the font lacked characters a fallback showed
  // One edit for the text: the box is captured for undo once, not once for
  // each character; what went in before a failure stays.
  XQUndoEdit edit(xqPageGetDoc(page), "insert");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return 4;
  // The row typed in, when the line is a table row's: its cells kept apart.
  XQRowColumns known;
  XQRowEdit row;
  XQParaRows para_rows;  // the rows of the running line's paragraph
  // A line of a scan's invisible text layer: its words stand over the
  // image's words, so the text goes in where it is typed and the line's
  // words after it are fitted back into its old extent; no line is set again.
  // Text that breaks its line goes in as running text: its breaks end lines.
  XQTLInsertInPlace in_place;
  const bool keep_place = !text.empty() && text.find_first_of(u"\n\r\v\f\u2028\u2029") == std::u16string::npos &&
                          xqTLReadInsertInPlace(line, index, &in_place);
  // Located once: nothing reflows until the text is in, so each character
  // goes in after the one before on the same line, and the line's box is
  // computed once for the text.
  if (!text.empty()) {
    // The font text inserted here takes: that of the character it takes
    // its style from.
    XQTextVisual* blank = nullptr;
    XQTextVisual* model = xqTLStyleCharAt(line, index, &blank);
    for (int i = 0; !model && i < line->count; ++i) model = line->chars[i];
    PDF::YzvFont* own = model ? model->font : nullptr;
    if (style.fontName && *style.fontName) {
      // The font the command names, in the document or loaded, in its
      // weight when one is given.
      XQDoc* doc = xqPageGetDoc(page);
      PDF::YzvFont* named = style.weight < 0 ? xqFontListFindFontFor(doc, style.fontName, own) : nullptr;
      if (!named && style.weight < 0) named = xqDocFontNamed(doc, style.fontName);
      if (!named) named = xqFontLoad(doc, style.fontName, style.weight < 0 ? -1 : style.weight);
      if (!named) {
        YZV_REPORT(26, "Font %s not available for <%s>", style.fontName, "Insert Text");
        return 26;
      }
      yzvErrorClear();
      if (!LoadedFontIsNamed(style.fontName, named))
        serverAddWarning(state, 26, FontNotAvailableNote(style.fontName, named).c_str());
      own = named;
    } else if ((style.family && *style.family) || style.weight >= 0) {
      own = FaceForInsert(state, xqPageGetDoc(page), own, style, text);
    }
    PDF::YzvFont* font = own != (model ? model->font : nullptr) ? own : nullptr;
    const uint32_t missing = FirstMissingChar(own, text);
    bool whole_fallback = false;  // one font of the name shows it all
    PDF::YzvFont* fallback = missing ? InsertFallbackFont(page, own, text, model) : nullptr;
    if (fallback) {
      whole_fallback = true;
      // The same face loaded again for what lies beyond the basic plane
      // sets the text as the font would: all of it goes in that face.
      if (FontName(fallback) == FontName(own)) font = fallback;
    }
    int units = 0;
    // Text read right to left goes into its line as it is to be shown.
    const std::u16string shown =
        xqTextWithoutInvisibleFormat(typed_shown_set ? typed_shown : xqTLTextAsShown(line, typed_text), true);
    // Only the characters the font lacks go in another font, as a replace
    // sets them; the rest stay in the font, run by run. With no one font
    // showing all of it, each lacking character goes in a font that shows
    // it; only with a character no font shows is the text refused as before.
    std::vector<std::pair<size_t, PDF::YzvFont*>> runs;  // start in shown, font
    std::vector<XQStandInNote> stood_in;
    uint32_t unshown = 0;  // a character no font at hand shows
    if (whole_fallback && font != fallback) {
      for (size_t k = 0; k < shown.size();) {
        int n = 1;
        const uint32_t ch = yzvCodePointAt(shown.data(), shown.size(), k, &n);
        const bool lacks = ch > u' ' && ch != kXQCharSyntheticSpace && !xqIsInvisibleFormat(ch) &&
                           xqFontCodeForUnicode(own, ch) < 0;
        PDF::YzvFont* f = lacks ? fallback : own;
        if (lacks) xqStandInNote(&stood_in, own, fallback, ch);
        if (runs.empty() || runs.back().second != f) runs.emplace_back(k, f);
        k += size_t(std::max(n, 1));
      }
      if (stood_in.empty()) {
        runs.clear();
        font = fallback;
      }
    } else if (missing && !whole_fallback && own && !xqFontIsEditControl(own)) {
      XQStandIns stand_ins(xqPageGetDoc(page));
      bool all = true;
      for (size_t k = 0; k < shown.size() && all;) {
        int n = 1;
        const uint32_t ch = yzvCodePointAt(shown.data(), shown.size(), k, &n);
        PDF::YzvFont* f = xqIsInvisibleFormat(ch) ? own : stand_ins.For(own, ch);
        all = f != nullptr;
        if (!all) unshown = ch;
        if (f && f != own) xqStandInNote(&stood_in, own, f, ch);
        if (runs.empty() || runs.back().second != f) runs.emplace_back(k, f);
        k += size_t(std::max(n, 1));
      }
      if (!all || stood_in.empty()) runs.clear();
    }
    // A leader after the text gives up the dots the longer title takes, so
    // that its figure keeps its column and its dots stop short of the
    // column's rule; the row is read as that leaves it. Not for text the
    // font refuses, which leaves the line as it was.
    const bool refused = missing && !whole_fallback && runs.empty();
    if ((!model || !xqTextIsColumn(model)) && !refused && !keep_place) {
      XQLeaderFit fit;
      if (xqLeaderFitRead(line, index, index - 1, shown, &fit, true)) {
        if (const int status = xqLeaderFitApply(line, fit)) return yzvErrorGet() ? yzvErrorGet() : status;
      }
    }
    if (!keep_place) {
      row = xqRowEditRead(line, index, index - 1, &known, true);
      if (row.cells.empty()) para_rows = xqParaRowsRead(line, &known);
    }
    int rc = 0;
    // A failing insertion takes back what it put in: only the runs before
    // it stay.
    int kept = 0;
    if (runs.empty()) {
      rc = xqTLInsertString(line, index, shown.data(), int(shown.size()), font, style.size,
                            fill.type ? &fill : nullptr, stroke.type ? &stroke : nullptr, &inserted, &units);
    } else {
      // The line's box is measured once, after the last run: measured
      // after each, a text of many fallback runs walked the whole line at
      // every one of them.
      for (size_t r = 0; r < runs.size() && rc == 0; ++r) {
        const size_t from = runs[r].first, to = r + 1 < runs.size() ? runs[r + 1].first : shown.size();
        int in = 0, used_units = 0;
        kept = inserted;
        // The font's own runs name it: after a stand-in's, the character
        // before is no model for them.
        rc = xqTLInsertString(line, index + inserted, shown.data() + from, int(to - from), runs[r].second, style.size,
                              fill.type ? &fill : nullptr, stroke.type ? &stroke : nullptr, &in, &used_units,
                              r + 1 == runs.size());
        inserted += in;
        units = int(from) + used_units;
        if (rc && r > 0) xqTLComputeBBox(line);
      }
      if (rc == 0) {
        for (const XQStandInNote& n : stood_in) {
          serverAddWarning(state, 50, fallbackFontWarning(n.chars, n.face, n.fallback).c_str());
        }
        fell_back = true;
      }
    }
    if (rc) inserted = kept;
    if (inserted > 0 && index >= 0 && index + inserted <= line->count) {
      typed.assign(line->chars + index, line->chars + index + inserted);
      if (!keep_place && text.find(u' ') != std::u16string::npos) xqTLNewSpacesTakeLineGap(line, index, inserted);
    }
    PDF::YzvFont* used = font ? font : own;
    if (rc == 19 && units >= 0 && size_t(units) < shown.size() && used && !xqFontIsEditControl(used)) {
      // Say which character (the one refused) and which font, not only
      // that it failed. Text refused for a character no font shows names
      // that one, not the first the font lacks, which a fallback has.
      YZV_REPORT(19, "Character U+%04X is not available in font %s",
                 unsigned(unshown ? unshown : CharAt(shown, size_t(units))), ShownName(used).c_str());
    } else if (rc && !yzvErrorGet()) {
      YZV_REPORT(rc, "Insert failed at %d", pos + inserted);
    }
    // A face loaded for the basic plane lacks what lies beyond it, and the
    // same face (of the very name) loaded again holds it: no character
    // went in with another font.
    if (!rc && missing && font && font != own && FontName(font) != FontName(own)) {
      // Every character the font lacks is named, not the first alone.
      std::vector<uint32_t> lacking;
      for (size_t k = 0; k < text.size(); ++k) {
        const uint32_t ch = CharAt(text, k);
        if (ch > 0xFFFF) ++k;
        if (ch > u' ' && ch != kXQCharSyntheticSpace && !xqIsInvisibleFormat(ch) && xqFontCodeForUnicode(own, ch) < 0 &&
            std::find(lacking.begin(), lacking.end(), ch) == lacking.end()) {
          lacking.push_back(ch);
        }
      }
      if (lacking.empty()) lacking.push_back(missing);
      const std::string note = std::string(lacking.size() == 1 ? "Character " : "Characters ") +
                               xqStandInCodes(lacking) + (lacking.size() == 1 ? " is" : " are") +
                               " not available in font " + ShownName(own) + ": the text went in with font " +
                               ShownName(font);
      serverAddWarning(state, 50, note.c_str());
      fell_back = true;
    }
  }
  // The message is read before the reflow, which clears the error record.
  const int32_t pending = yzvErrorGet();
  const std::string message = pending ? yzvErrorMessage() : "";
  if (pending && inserted == 0) {
    // Nothing went in: the box is put back as it was, with no step to
    // undo and nothing for the save to write again.
    edit.Cancel();
    xqTLTakeUnjoinedFonts();
    yzvReportError(__FILE__, __LINE__, pending, "%s", message.c_str());
    return pending;
  }
  edit.Commit();
  xqTLTakeUnjoinedFonts();
  {
    // A row of a paragraph of rows stays a line of its own, edited or
    // beside the running line edited.
    const XQTLRowLinesScope row_lines(row.keepsLines || row.cells.empty() ? line : nullptr,
                                      row.cells.empty() ? &para_rows.lines : nullptr);
    if (keep_place) {
      // Joined to the typing's own step: one undo takes both back.
      XQUndoEdit placed(xqPageGetDoc(page), "insert", true);
      placed.MarkTextEdit();
      if (placed.CaptureChain(line)) {
        xqTLSetInsertInPlace(in_place, index);
        placed.Commit();
      }
    } else {
      if (!pending && inserted > 0 && row.keepsLines && xqRowEditNarrowTabs(line, row)) yzvErrorClear();
      xqTLReflow(g->firstLine);
    }
    if (!pending && inserted > 0 && !keep_place) {
      KeepRowCells(state, page, g, std::move(row), known, false, text, " typed");
      KeepParaRows(state, page, g, para_rows, text, " typed");
    }
  }
  FollowWords(state, page, g, links, false);
  xqPageNextSerial(page);
  for (const std::string& font : xqTLTakeUnjoinedFonts()) serverAddWarning(state, 50, xqTLUnjoinedWarning(font).c_str());
  if (!typed.empty()) {
    // Lam typed before alef went in with it as one character: the text
    // takes as many characters as are left of it, which its undo deletes.
    std::unordered_set<const XQTextVisual*> now;
    const int lines = xqTLGalleyLineCount(g);
    XQTextLine* l = g->firstLine;
    for (int n = 0; l && n < lines; ++n, l = l->next) now.insert(l->chars, l->chars + l->count);
    // Counted as positions count them: a glyph that stands for several
    // characters counts each.
    inserted = 0;
    for (const XQTextVisual* c : typed) inserted += now.count(c) ? xqTLCharTextLength(c) : 0;
  }
  if (pending) {
    yzvReportError(__FILE__, __LINE__, pending, "%s", message.c_str());
    return pending;
  }
  checks.Changed();
  textBoxReportWatched(state, result, page, g, false, true, checks.Watch(), false, checks.TextWas());
  checks.Warn(state);
  // Text drawn twice with a painting between keeps its second drawing
  // where the typing took its glyphs from.
  serverWarnCopiesLeft(state, page);
  if (fell_back) xmlAddBoolChild(state, result, "MissingGlyphs", true);
  return xmlAddIntChild(state, result, "GlyphCount", inserted);
}

int32_t CmdCopyText(ServerState* state, ezxml_t command, ezxml_t result) {
  XQTextSelection* sel = nullptr;
  XQPage* page = nullptr;
  XQRangeCut cut;
  if (int32_t rc = getTextRangeByOID(state, command, result, &sel, nullptr, &page, &cut)) return rc;
  // A hyphen the layout set where a line end broke a word is no text: the
  // word copies whole, and its HTML holds a soft hyphen there, so that a
  // paste shows it only where a line ends at it again.
  const std::vector<const XQTextVisual*> broken = xqTLSelectLayoutHyphens(sel);
  // The text as it reads, in the order its positions count: of a glyph
  // that stands for several characters, only those the range holds.
  ichar* text = xqTLSelectGetReadingText(sel, &broken);
  if (text && (cut.head > 0 || cut.tail > 0)) {
    std::u16string t(text);
    auto take_front = [&](int n) {
      for (; n > 0 && !t.empty(); --n) t.erase(0, t.size() > 1 && yzvIsHighSurrogate(t[0]) ? 2 : 1);
    };
    auto take_back = [&](int n) {
      for (; n > 0 && !t.empty(); --n) t.erase(t.size() - (t.size() > 1 && yzvIsLowSurrogate(t.back()) ? 2 : 1));
    };
    take_front(cut.head);
    take_back(cut.tail);
    std::copy(t.begin(), t.end(), text);
    text[t.size()] = 0;
  }
  // A paragraph led by a large initial in a box of its own reads with it:
  // a copy from its start begins with the initial's letters.
  XQVisual* cap_box = text ? InitialLeading(state, page, sel, cut.head) : nullptr;
  if (cap_box) {
    const std::u16string joined = yzvDropCapText(cap_box) + std::u16string(text);
    if (auto* grown = static_cast<ichar*>(std::malloc((joined.size() + 1) * sizeof(ichar)))) {
      std::copy(joined.begin(), joined.end(), grown);
      grown[joined.size()] = 0;
      std::free(text);
      text = grown;
    }
  }
  XQTextCopy* copy = xqTLCopy(sel);
  // So do its HTML and the clipping pasted: the initial's letters first, in
  // their own size, the paragraph's settings still its own.
  int led = 0;
  if (copy && cap_box) {
    XQTextSelection* cap_sel = yzvDropCapSelection(cap_box);
    XQTextCopy* cap_copy = cap_sel ? xqTLCopy(cap_sel) : nullptr;
    xqTLSelectFree(cap_sel);
    const size_t n = cap_copy ? size_t(cap_copy->count) + size_t(copy->count) : 0;
    auto* joined = n > 0 && cap_copy->count > 0
                       ? static_cast<XQTextCopy*>(std::calloc(1, offsetof(XQTextCopy, chars) + sizeof(XQTextVisual*) * n))
                       : nullptr;
    if (joined) {
      *joined = *copy;
      joined->count = int32_t(n);
      std::copy(cap_copy->chars, cap_copy->chars + cap_copy->count, joined->chars);
      std::copy(copy->chars, copy->chars + copy->count, joined->chars + cap_copy->count);
      led = cap_copy->count;
      std::free(copy);
      copy = joined;
    }
    std::free(cap_copy);
    yzvErrorClear();
  }
  ichar* html = copy ? xqTLCopyGetHTML(copy, page, led, &broken) : nullptr;
  xqTLSelectFree(sel);
  if (copy && !broken.empty()) {
    // The clipping pastes the word whole too.
    const auto kept = std::remove_if(copy->chars, copy->chars + copy->count, [&](const XQTextVisual* c) {
      return std::find(broken.begin(), broken.end(), c) != broken.end();
    });
    copy->count = int32_t(kept - copy->chars);
  }
  if (copy) {
    // Kept in the named-object list until the run ends.
    auto* clip = new ServerClipping;
    char id[21] = {};
    yzvRandomId(id, sizeof id);
    std::memcpy(copy->copyId, id, sizeof copy->copyId - 1);
    clip->id = id;
    clip->copy = copy;
    clip->generation = state->documentGeneration;
    clip->page = state->editPage;
    state->namedObjects.push_back(clip);
    if (!ezxml_child(command, "OutputRes")) xmlAddTextChild(state, result, "RawTextID", clip->id);
  }
  xmlAddTextChild(state, result, "Text", Utf8(text));
  xmlAddTextChild(state, result, "HTML", Utf8(html));
  std::free(text);
  std::free(html);
  return 0;
}

int32_t CmdInsertUndo(ServerState* state, ezxml_t command, ezxml_t result) {
  const char* oid = ezxml_attr(command, "OID");
  const char* pos = ezxml_attr(command, "Pos");
  const char* count = ezxml_attr(command, "GlyphCount");
  if (oid && pos && count) {
    ezxml_t undo = nullptr;
    if (int32_t rc = xmlAddTextChild(state, result, "OutputUndo", "", &undo)) return rc;
    xmlSetStringAttr(state, undo, "OID", oid);
    xmlSetStringAttr(state, undo, "Pos", pos);
    xmlSetStringAttr(state, undo, "GlyphCount", count);
  }
  return yzvErrorGet();
}

int32_t CmdGetProfile(ServerState* state, ezxml_t command, ezxml_t result) {
  XQGalley* g = findGalleyByOID(state, command, nullptr);
  if (!g) return yzvErrorGet();
  int32_t points = 0;
  xqTLGalleyProfilePoints(g, &points);
  return xmlAddBoolChild(state, result, "Enable", points > 0);
}

// After a change: the box laid out again from the line, its new quad when
// it moved, then the text-box report.
int32_t editReport(ServerState* state, ezxml_t result, XQPage* page, XQGalley* g, XQTextLine* line) {
  XQVisual* v = reinterpret_cast<XQVisual*>(g);
  XQPoint before[4];
  std::copy(v->quad, v->quad + 4, before);
  if (line && xqTLReflow(line) != 0) return yzvErrorGet() ? yzvErrorGet() : 19;
  bool moved = false;
  for (int i = 0; i < 4; ++i) moved = moved || before[i].x != v->quad[i].x || before[i].y != v->quad[i].y;
  return textBoxReport(state, result, page, g, moved);
}

int32_t CmdShowInvisibles(ServerState* state, ezxml_t command, ezxml_t) {
  XQGalley* g = findGalleyByOID(state, command, nullptr);
  if (!g) return yzvErrorGet();
  const bool show = command->txt && !yzvStrICmp(command->txt, "true");
  xqSetShowInvisibles(show);
  if (show) {
    xqTLShowInvisibleMarks(g);
    if (g->firstLine) xqTLReflow(g->firstLine);
  } else {
    xqTLHideInvisibleMarks(g);
  }
  // The marks need no report: the redraw marks from the box on are cleared.
  for (XQTextLine* l = g->firstLine; l; l = l->next) l->changed = 0;
  return yzvErrorClear();
}

int32_t CmdSetProfile(ServerState* state, ezxml_t command, ezxml_t result) {
  XQPage* page = nullptr;
  XQGalley* g = findGalleyByOID(state, command, &page);
  if (!g) return yzvErrorGet();
  if (xmlGetBoolChild(command, "Enable", false)) {
    if (int rc = xqTLGalleyBuildProfile(g, 10)) return rc;
  } else {
    xqTLGalleyFreeProfile(g);
  }
  if (g->firstLine) xqTLReflow(g->firstLine);
  dumpVisObject(state, page, reinterpret_cast<XQVisual*>(g), 0, result);
  return editReport(state, result, page, g, g->firstLine);
}

// Whether a character stands in a column of vertical writing; each line
// is asked once.
struct ColumnTest {
  const XQTextLine* asked = nullptr;
  bool column = false;
  bool operator()(const XQTextVisual* c, const XQTextLine* line) {
    if (!c || !line || !xqTLCharIsVertical(c)) return false;
    if (line != asked) {
      asked = line;
      column = xqTLLineIsVertical(line);
    }
    return column;
  }
};

// The warning for characters of a column that keep their font, as the
// face asked for writes only across: set in it, they ran off the column
// on a slant.
std::string columnKeptWarning(const std::vector<uint32_t>& chars, PDF::YzvFont* face) {
  const std::string name = ShownName(face);
  std::string text = chars.size() == 1 ? "Character" : "Characters";
  text += placeTextCodeList(chars);
  return text + " of vertical writing keep their font: font " + name + " does not write vertically";
}

// The lines after a table row whose text a look change set larger were
// pushed down with it, by the row's whole growth: the row's text grows
// within its cell, and the rows below need move only so far as keeps them
// clear of its new foot (by the gap they had, up to a fifth of the row's
// height). Left pushed, they fell off their cells, the last onto the
// table's rule. `below`: the lines after the row and their baselines
// before the change; `foot`, `next_top`: the row's foot and the next
// line's top then (display space). Returns whether the lines stay pushed
// down, all or part of the way.
bool TakeBackRowPush(XQGalley* g, XQTextLine* row_line, const std::vector<std::pair<XQTextLine*, float>>& below,
                     float foot, float next_top) {
  if (!g || !row_line || below.empty()) return false;
  // The row still a line of its box (the reflow may have let it go).
  bool in_box = false;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && !in_box && walked < 10000; l = l->next, ++walked) {
    if (xqTLGalleyOfLine(l) != g) break;
    in_box = l == row_line;
  }
  if (!in_box || row_line->next != below.front().first) return false;
  const float dy = below.front().second - below.front().first->baseline;
  if (!(dy > 0.01f)) return false;
  // Every line moved as one, still in the row's box.
  XQTextLine* n = row_line->next;
  for (const auto& [line, baseline] : below) {
    if (n != line || line->galley != row_line->galley || std::fabs(baseline - line->baseline - dy) > 0.01f) return true;
    n = n->next;
  }
  if (n && n->galley == row_line->galley) return true;
  const float foot_now = std::min(row_line->bbox.top, row_line->bbox.bottom);
  const float height = std::fabs(row_line->bbox.top - row_line->bbox.bottom);
  const float clearance = std::max(0.0f, std::min(foot - next_top, 0.2f * height));
  const float up = std::clamp(dy + foot_now - clearance - next_top, 0.0f, dy);
  if (up <= 0.01f) return true;
  for (const auto& entry : below) {
    if (xqTLShiftLine(entry.first, 0, up)) {
      yzvErrorClear();
      return true;
    }
  }
  return up < dy - 0.01f;
}

// A style change over a text range, then the report.
// A glyph's characters as text, for a note.
std::string GlyphText(const XQTextVisual* c) { return xqTLCharUtf8(c); }

// A glyph drawn for several characters (a ligature) takes a change of its
// look whole: a range that starts or ends inside one is widened to it, and
// the note names the glyph and the range changed. Empty when no glyph was
// cut.
std::string RangeWidenedNote(const XQRangeCut& cut, const char* command) {
  if (!cut.headGlyph && !cut.tailGlyph) return {};
  std::string where;
  const auto glyph = [](const XQTextVisual* c) { return "\u201C" + GlyphText(c) + "\u201D"; };
  if (cut.headGlyph) where = "starts inside the glyph " + glyph(cut.headGlyph);
  if (cut.tailGlyph && cut.tailGlyph != cut.headGlyph) {
    where += (where.empty() ? "ends inside the glyph " : " and ends inside the glyph ") + glyph(cut.tailGlyph);
  } else if (cut.tailGlyph) {
    where += " and ends inside it";
  }
  char range[96];
  std::snprintf(range, sizeof range, "pos %d, %d characters", int(cut.pos - cut.head),
                int(cut.count + cut.head + cut.tail));
  return std::string(command && *command ? command : "The change") + ": the range at pos " + std::to_string(cut.pos) +
         " " + where + ", one glyph drawn for several characters: a glyph cannot be changed in part, so the range was " +
         "widened to it (" + range + ")";
}

// The blanks of a form ("Phone:______", a run of low lines) a change of
// look covers, read before it. A blank is the room a field gives for
// writing in, not text: set larger, it would no longer fit its row, and a
// run wider than its line broke in two. Once the look is changed it keeps
// its width, less what the label it follows grew by, down to a few low
// lines, so that label and blank stay one row.
class FormBlanksKept {
 public:
  explicit FormBlanksKept(XQTextSelection* sel) {
    XQTextLine *l0 = nullptr, *l1 = nullptr;
    int i0 = 0, i1 = 0;
    if (!sel || !sel->line || !sel->first || !sel->last || !xqTLFindObject(sel->line, sel->first, &l0, &i0) ||
        !xqTLFindObject(l0, sel->last, &l1, &i1)) {
      return;
    }
    int walked = 0;
    for (XQTextLine* l = l0; l && walked < kMostLines; l = l->next, ++walked) {
      const int from = l == l0 ? i0 : 0, to = l == l1 ? i1 : l->count - 1;
      Read(l, from, to);
      if (l == l1) break;
    }
  }

  // Takes off each blank's low lines past its room; 0 or the code reported.
  int Keep(XQTextLine* from) {
    for (const Blank& b : m_blanks) {
      const float pitch = Width(b.lows) / float(b.lows.size());
      if (!(pitch > 0.01f) || !std::isfinite(pitch)) continue;
      const float room = b.width - std::max(0.0f, Width(b.label) - b.labelWidth);
      const int keep = std::max(kLeastLows, int(std::floor(room / pitch + 0.01f)));
      if (keep >= int(b.lows.size())) continue;
      XQTextLine *at0 = nullptr, *at1 = nullptr;
      int k0 = 0, k1 = 0;
      if (!xqTLFindObject(from, b.lows[size_t(keep)], &at0, &k0) || !xqTLFindObject(at0, b.lows.back(), &at1, &k1) ||
          at0 != at1 || k1 - k0 + 1 != int(b.lows.size()) - keep) {
        continue;  // no longer one run
      }
      int deleted = 0;
      if (const int rc = xqTLDeleteChars(at0, k0, k1, &deleted)) return rc;
    }
    return 0;
  }

 private:
  static constexpr int kMostLines = 10000;
  static constexpr int kLeastLows = 4;
  struct Blank {
    std::vector<const XQTextVisual*> lows;   // the blank's low lines, in order
    std::vector<const XQTextVisual*> label;  // the word it closes up to, if any
    float width = 0, labelWidth = 0;         // as they were set
  };

  static bool Low(const XQTextVisual* c) { return c && !xqTLIsControlChar(c) && xqTLCharCode(c) == '_'; }
  static bool Ink(const XQTextVisual* c) {
    return c && !xqTLIsControlChar(c) && !xqTLIsSpaceChar(c) && xqTLCharCode(c) != kXQCharSyntheticSpace;
  }
  // Each glyph's own advance, summed: read again after the change, before
  // the glyphs are set anew along the line.
  static float Width(const std::vector<const XQTextVisual*>& chars) {
    float sum = 0;
    for (const XQTextVisual* c : chars) {
      const XQPoint a = xqTLCharStart(c), b = xqTLCharEnd(c);
      const float w = std::hypot(b.x - a.x, b.y - a.y);
      if (std::isfinite(w)) sum += w;
    }
    return sum;
  }

  void Read(XQTextLine* l, int from, int to) {
    for (int i = std::max(0, from); i <= to && i < l->count;) {
      if (!Low(l->chars[i])) {
        ++i;
        continue;
      }
      int j = i;
      while (j + 1 <= to && j + 1 < l->count && Low(l->chars[j + 1])) ++j;
      if (j - i + 1 >= 2 * kLeastLows) {
        Blank b;
        b.lows.assign(l->chars + i, l->chars + j + 1);
        for (int k = i - 1; k >= std::max(0, from) && Ink(l->chars[k]); --k) b.label.insert(b.label.begin(), l->chars[k]);
        b.width = Width(b.lows);
        b.labelWidth = Width(b.label);
        try {
          m_blanks.push_back(std::move(b));
        } catch (const std::bad_alloc&) {
          return;
        }
      }
      i = j + 1;
    }
  }

  std::vector<Blank> m_blanks;
};

// A paragraph the file set about the middle of its page or of the page's
// text column, whose look a change sets again: read as flush left (a
// heading of one line has no second line to tell its alignment by), it
// would be set again from its start, off the middle it stood about.
class CentredKept {
 public:
  CentredKept(XQPage* page, XQGalley* g) { m_on = page && xqTLCentredByPlace(g, &m_middle); }
  void Keep(XQGalley* g) {
    if (m_on) xqTLSetAboutMiddle(g, m_middle);
  }

 private:
  bool m_on = false;
  float m_middle = 0;
};

// The ink of a line as the page shows it (display space): its printing
// characters' boxes, no blanks; false for a line with none.
bool LineInk(XQPage* page, const XQTextLine* l, XQDisplayRect* out) {
  bool any = false;
  for (int i = 0; l && i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    const uint32_t code = xqTLCharCode(c);
    if (!c || xqTLIsControlChar(c) || code == u' ' || code == 0xA0) continue;
    const XQDisplayRect b = xqPageRectToDisplay(page, xqRectNormalised(c->header.bbox));
    *out = any ? XQDisplayRect{std::max(out->top, b.top), std::min(out->left, b.left), std::min(out->bottom, b.bottom),
                               std::max(out->right, b.right)}
               : b;
    any = true;
  }
  return any;
}

// The way a box's lines read as the page shows them: along their glyphs'
// x axis and across it, up their y axis (display space). On a page its
// /Rotate turns a quarter, lines upright on the page's own space run up
// or down as shown, where the starts of a paragraph's lines share one
// display y; read as display x and y, each line stood on the baseline of
// the one before, a piece begun just past it, and was moved along after it
// when set at another size. Level and rightwards for lines at a slant or
// without a printing glyph, as display space reads.
struct ReadingWay {
  float ux = 1, uy = 0;  // along the lines
  float vx = 0, vy = 1;  // across them, up their glyphs
  float Along(float x, float y) const { return x * ux + y * uy; }
  float Across(float x, float y) const { return x * vx + y * vy; }
  bool Level() const { return ux == 1 && vy == 1; }
  // A display box read in this way: left and right along, bottom and top
  // across.
  XQDisplayRect Read(const XQDisplayRect& r) const {
    const float a0 = Along(r.left, r.top), a1 = Along(r.right, r.bottom);
    const float c0 = Across(r.left, r.top), c1 = Across(r.right, r.bottom);
    return XQDisplayRect{std::max(c0, c1), std::min(a0, a1), std::min(c0, c1), std::max(a0, a1)};
  }
};

// One of -1 and 1 for a component that alone makes up its axis (the other
// under a thousandth of it), 0 otherwise.
float AxisSign(float own, float other) {
  if (!(std::fabs(other) < 1e-3f * std::fabs(own))) return 0;
  return own > 0 ? 1.0f : -1.0f;
}

ReadingWay ReadingWayOf(const XQTextLine* l) {
  XQShownAxes axes{};
  if (!l || !xqTLShownGlyphAxes(l, &axes)) return {};
  ReadingWay way;
  if (const float sx = AxisSign(axes.ax, axes.bx); sx != 0) {
    const float sy = AxisSign(axes.by, axes.ay);
    if (sy == 0) return {};
    way = ReadingWay{sx, 0, 0, sy};
  } else if (const float sy = AxisSign(axes.bx, axes.ax); sy != 0) {
    const float sx = AxisSign(axes.ay, axes.by);
    if (sx == 0) return {};
    way = ReadingWay{0, sy, sx, 0};
  }
  return way;
}

// Two lines of a box that the page set on one baseline, the second begun
// a little past the first's end (a label and its value, placed apart on
// the page and read as lines of their own): the first's place among the
// box's lines and the gap between them. Set larger, the first runs into
// the second: the second goes on after it, the gap kept, on its baseline
// (PiecesKeptApart). Baselines, ends and gaps are those of the lines as
// they read (ReadingWay).
struct LinePieces {
  int first = 0;
  float gap = 0;
};

// The ink of a line read its way.
bool LineInkRead(XQPage* page, const XQTextLine* l, const ReadingWay& way, XQDisplayRect* out) {
  XQDisplayRect shown{};
  if (!LineInk(page, l, &shown)) return false;
  *out = way.Read(shown);
  return true;
}

std::vector<LinePieces> PiecesOnOneBaseline(XQPage* page, XQGalley* g) {
  std::vector<LinePieces> out;
  if (!page || !g) return out;
  int index = 0;
  for (XQTextLine* l = g->firstLine; l && l->next && l->next->galley == l->galley && index < 4096;
       l = l->next, ++index) {
    XQTextLine* n = l->next;
    const ReadingWay way = ReadingWayOf(l);
    if (std::fabs(way.Across(l->startX, l->baseline) - way.Across(n->startX, n->baseline)) > 0.5f) continue;
    XQDisplayRect a, b;
    if (!LineInkRead(page, l, way, &a) || !LineInkRead(page, n, way, &b)) continue;
    const float gap = b.left - a.right, size = std::max(1.0f, a.top - a.bottom);
    if (gap >= -0.25f && gap <= 2 * size) out.push_back(LinePieces{index, std::max(0.0f, gap)});
  }
  return out;
}

// The second line of each such pair that the first now runs into goes on
// after it on its baseline, as far as the frame's right side lets it.
void PiecesKeptApart(XQPage* page, XQGalley* g, const std::vector<LinePieces>& pieces) {
  if (!page || !g || pieces.empty()) return;
  const XQDisplayRect frame_shown = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  size_t next = 0;
  int index = 0;
  for (XQTextLine* l = g->firstLine; l && l->next && l->next->galley == l->galley && next < pieces.size() && index < 4096;
       l = l->next, ++index) {
    if (pieces[next].first != index) continue;
    const float gap = pieces[next++].gap;
    XQTextLine* n = l->next;
    const ReadingWay way = ReadingWayOf(l);
    const XQDisplayRect frame = way.Read(frame_shown);
    XQDisplayRect a, b;
    if (!LineInkRead(page, l, way, &a) || !LineInkRead(page, n, way, &b)) continue;
    const float along = a.right + gap - b.left;
    const bool meet = a.bottom < b.top && b.bottom < a.top;
    if (!(along > 0.25f) || !meet || b.right + along > std::max(frame.right, frame.left) + 0.5f) continue;
    const float across = way.Across(l->startX, l->baseline) - way.Across(n->startX, n->baseline);
    const float end = n->endX;
    if (xqTLShiftLine(n, along * way.ux + across * way.vx, along * way.uy + across * way.vy) != 0) {
      yzvErrorClear();
      continue;
    }
    // A level line keeps its limit where it still reaches past its text;
    // one read another way holds no limit along display x.
    if (!way.Level() || end >= b.right + along) n->endX = end;
  }
}

// The top of the highest text of another box standing inside this box's
// frame wholly under where its text ended (`text_end`, display space),
// about the frame's middle: a list's items or the next paragraph, read as
// boxes of their own, over which this box's frame reaches. Its text grown
// into them would be set over them, as nothing below its frame's foot is
// pushed. NaN where none stands there, or the box is not upright as shown.
float TextInFrameUnder(XQPage* page, XQGalley* g, float text_end) {
  constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
  if (!page || !g || g->angle != 0 || !std::isfinite(text_end)) return kNone;
  if (!xqTBBoxAxes(g).Upright()) return kNone;
  const XQRect own = xqRectNormalised(g->group.header.bbox);
  const XQDisplayRect f = xqPageRectToDisplay(page, own);
  // Only where display space keeps the content's sides (a page not turned).
  if (std::fabs(std::min(f.left, f.right) - own.left) > 0.01f || std::fabs(std::max(f.left, f.right) - own.right) > 0.01f) {
    return kNone;
  }
  const float top = std::max(f.top, f.bottom), bottom = std::min(f.top, f.bottom);
  const float left = std::min(f.left, f.right), right = std::max(f.left, f.right);
  if (!(text_end > bottom + 0.5f)) return kNone;
  const std::vector<XQVisual*>* all = xqPageGalleyList(page);
  if (!all) return kNone;
  // The next box's ascenders may reach over this one's descenders: a box
  // begun under the middle of the last line is under it.
  float under = text_end;
  if (XQTextLine* last = xqTLGalleyLastLine(g); last && last->count > 0) {
    const XQRect b = xqRectNormalised(last->bbox);
    const float middle = (b.top + b.bottom) / 2;
    if (std::isfinite(middle) && middle > text_end) under = middle;
  }
  float floor = kNone;
  constexpr size_t kMaxBoxes = 4096;
  size_t walked = 0;
  for (XQVisual* b : *all) {
    if (++walked > kMaxBoxes) return kNone;
    XQGalley* o = b ? xqTLGalleyOf(b) : nullptr;
    if (!o || o == g || o->removed || !o->firstLine || xqTLGalleyIsBackdropOf(g, b)) continue;
    XQDisplayRect shown{};
    if (!xqTLGalleyTextShown(o, &shown)) continue;
    const float st = std::max(shown.top, shown.bottom), sb = std::min(shown.top, shown.bottom);
    const float x = (shown.left + shown.right) / 2;
    if (!std::isfinite(st) || !std::isfinite(x) || x <= left || x >= right) continue;
    // Under the text as it ended, and begun inside the frame.
    if (st >= under || st >= top || (st + sb) / 2 < bottom) continue;
    if (!(floor >= st)) floor = st;
  }
  return floor;
}

// A box whose grown text now runs down past `floor` (TextInFrameUnder)
// ends its frame there: the lines past it are the box's overset, which
// the growth below pushes the boxes under it down for (or holds hidden
// where the page has no room), rather than setting them over that text.
// True when the frame was ended there.
bool EndFrameAtTextUnder(XQPage* page, XQGalley* g, float floor) {
  if (!page || !g || !std::isfinite(floor)) return false;
  float bottom = 0, left = 0, right = 0;
  if (!xqTLGalleyTextExtent(g, &bottom, &left, &right) || !(bottom < floor - 0.5f)) return false;
  const XQRect own = xqRectNormalised(g->group.header.bbox);
  XQDisplayRect d = xqPageRectToDisplay(page, own);
  if (d.top >= d.bottom) {
    if (!(floor < d.top)) return false;
    d.bottom = floor;
  } else {
    if (!(floor < d.bottom)) return false;
    d.top = floor;
  }
  const XQRect now = xqRectNormalised(xqPageRectFromDisplay(page, d));
  if (!std::isfinite(now.top) || !std::isfinite(now.bottom) || !(now.top > now.bottom)) return false;
  const XQPoint quad[4] = {{now.left, now.bottom}, {now.left, now.top}, {now.right, now.top}, {now.right, now.bottom}};
  xqTLGalleySetQuad(g, quad);
  return true;
}

// The lines of the box that end inside a word too wide for them between
// two of its letters, and the first of them.
int LinesBrokenBetweenLetters(XQGalley* g, const XQTextLine** first) {
  int n = 0;
  int walked = 0;
  for (const XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (!xqTLEndsBetweenLetters(l)) continue;
    if (first && !*first) *first = l;
    ++n;
  }
  return n;
}

// The last line of the box that holds text, null for none.
XQTextLine* LastTextLine(XQGalley* g) {
  XQTextLine* last = nullptr;
  int walked = 0;
  for (XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (l->count > 0 && !xqTLLineIsBlank(l)) last = l;
  }
  return last;
}

// A line as its box's own axes measure it (display space): its baseline
// up the box, and where it starts and ends along its run. Upright, its
// baseline and box as shown; on a page its /Rotate shows turned, or drawn
// mirrored, along the way its glyphs run and up from their feet.
struct AxisLine {
  float base = 0, start = 0, end = 0;
};

AxisLine MeasureAlong(const XQTextLine* l, const XQTBAxes& axes) {
  if (axes.Upright() || !l->page) {
    return {l->baseline, std::min(l->bbox.left, l->bbox.right), std::max(l->bbox.left, l->bbox.right)};
  }
  AxisLine m;
  for (int k = 0; k < 4; ++k) {
    const XQDisplayPoint p = xqPageToDisplay(l->page, l->quad[k]);
    const float v = p.x * axes.ax + p.y * axes.ay;
    m.start = k == 0 ? v : std::min(m.start, v);
    m.end = k == 0 ? v : std::max(m.end, v);
  }
  m.base = axes.Up(xqPageToDisplay(l->page, l->origin));
  return m;
}

// Whether the box's lines run square to the page's own space (turned by
// quarters, or not at all): a box at a slant is measured by no axes here.
bool TurnedByQuarters(const XQGalley* g) {
  const double r = std::fmod(std::fabs(g->angle), 90.0);
  return std::isfinite(r) && (r < 0.01 || r > 89.99);
}

// The box's last line of text, by its first character and its baseline:
// where its paragraph runs on past the box, the boxes that go on with it
// follow it up the page when a change of look closes its box's lines up.
struct RunOnLine {
  const XQTextVisual* first = nullptr;
  float baseline = 0;
};

RunOnLine NoteRunOn(XQGalley* g) {
  XQTextLine* last = LastTextLine(g);
  if (!last || !TurnedByQuarters(g)) return {};
  const XQTBAxes axes = xqTBBoxAxes(g);
  for (int i = 0; i < last->count; ++i) {
    if (xqTLIsPrintingChar(last->chars[i])) return {last->chars[i], MeasureAlong(last, axes).base};
  }
  return {};
}

// The boxes under `g` that go on with the paragraph its last line, a full
// one, runs on with (whether the box's own reading ends its paragraph
// there or not: a page set line by line into boxes of their own ends each
// box's): each one's first line stands one pitch of that paragraph under
// the line before, at its size and from its start, and each but the last
// holds a full line at its end. Empty where any step is in doubt (two
// boxes could go on, the pitch is not plain, the box's last line is short).
// Measured in the box's own axes, which the boxes going on with it share.
std::vector<XQVisual*> RunOnBoxes(XQPage* page, XQGalley* g, XQTextLine* last, float stood, const XQTBAxes& axes) {
  std::vector<XQVisual*> out;
  const std::vector<XQVisual*>* all = xqPageGalleyList(page);
  XQTextLine* prev = last->prev;
  while (prev && prev->galley == last->galley && (prev->count <= 0 || xqTLLineIsBlank(prev))) prev = prev->prev;
  const float size = last->fontSize > 0 ? last->fontSize : xqTLGetFontSize(last);
  if (!all || !prev || prev->galley != last->galley || !(size > 0)) return out;
  const AxisLine at_last = MeasureAlong(last, axes), at_prev = MeasureAlong(prev, axes);
  const float pitch = at_prev.base - at_last.base;
  if (!(pitch >= size && pitch <= 2.5f * size)) return out;
  const float start = at_last.start;
  float reach = at_prev.end;
  if (at_last.end < reach - 2 * size) return out;
  reach = std::max(reach, at_last.end);
  float base = stood;
  for (int step = 0; step < 64; ++step) {
    XQVisual* found = nullptr;
    XQTextLine* found_last = nullptr;
    int walked = 0;
    for (XQVisual* v : *all) {
      if (++walked > 4096) return {};
      XQGalley* o = v ? xqTLGalleyOf(v) : nullptr;
      if (!o || o == g || o->removed || !TurnedByQuarters(o) || std::find(out.begin(), out.end(), v) != out.end()) {
        continue;
      }
      XQTextLine* f = o->firstLine;
      while (f && f->galley == v && (f->count <= 0 || xqTLLineIsBlank(f))) f = f->next;
      if (!f || f->galley != v) continue;
      const float fs = f->fontSize > 0 ? f->fontSize : xqTLGetFontSize(f);
      if (std::fabs(fs - size) > 0.05f * size || !xqTBBoxAxes(o).Same(axes)) continue;
      const AxisLine at_f = MeasureAlong(f, axes);
      if (std::fabs(base - at_f.base - pitch) > 0.2f * size || std::fabs(at_f.start - start) > 0.5f * size) continue;
      if (found) return {};  // two boxes could go on with it
      found = v;
      found_last = LastTextLine(o);
    }
    if (!found || !found_last) break;
    out.push_back(found);
    // Its lines one pitch apart, the paragraph's, up to a wider step: the
    // paragraph ends there (an address block over the letter's greeting),
    // and nothing after the box goes on with it.
    bool ended = false;
    for (XQTextLine* l = xqTLGalleyOf(found)->firstLine; l && l != found_last && !ended; l = l->next) {
      if (l->count <= 0 || xqTLLineIsBlank(l)) continue;
      XQTextLine* n = l->next;
      while (n && n != found_last && (n->count <= 0 || xqTLLineIsBlank(n))) n = n->next;
      if (!n) return {};
      const float step = MeasureAlong(l, axes).base - MeasureAlong(n, axes).base;
      if (step > pitch + 0.2f * size) {
        ended = true;
      } else if (std::fabs(step - pitch) > 0.2f * size) {
        return {};
      }
    }
    if (ended) break;
    // A line short of the others' ends is the paragraph's last.
    const AxisLine at_end = MeasureAlong(found_last, axes);
    if (at_end.end < reach - 2 * size) break;
    reach = std::max(reach, at_end.end);
    base = at_end.base;
  }
  return out;
}

// A change of look that closed the box's lines up moved its last line,
// whose paragraph runs on in the boxes under it, up the page: those boxes
// follow it, so that the paragraph keeps its pitch across them (left, a
// gap stood inside it). Said, as a push down is. Up the box's own lines:
// on a page turned by its /Rotate or drawn mirrored, another way as shown.
void FollowRunOn(ServerState* state, XQPage* page, XQGalley* g, const RunOnLine& was) {
  if (!was.first || !g) return;
  XQTextLine* last = LastTextLine(g);
  if (!last) return;
  bool holds = false;
  for (int i = 0; i < last->count && !holds; ++i) holds = last->chars[i] == was.first;
  const XQTBAxes axes = xqTBBoxAxes(g);
  const float up = MeasureAlong(last, axes).base - was.baseline;
  if (!holds || !(up > 0.05f) || !std::isfinite(up)) return;
  const std::vector<XQVisual*> boxes = RunOnBoxes(page, g, last, was.baseline, axes);
  if (boxes.empty()) return;
  XQUndoEdit edit(xqPageGetDoc(page), "move", true);
  if (xqPageMoveObjectsBy(page, boxes.data(), boxes.size(), axes.ux * up, axes.uy * up) != 0) {
    yzvErrorClear();
    return;
  }
  edit.Commit();
  std::string what = boxes.size() == 1 ? "the text box " : "the text boxes ";
  for (size_t k = 0; k < boxes.size() && k < 3; ++k) what += (k ? ", " : "") + oidText(page, boxes[k]);
  if (boxes.size() > 3) what += " and " + std::to_string(boxes.size() - 3) + " more";
  char text[512];
  std::snprintf(text, sizeof text,
                "Moved: %s below the text box %s on page %d moved up by %.2f points with the paragraph %s on",
                what.c_str(), oidText(page, &g->group.header).c_str(), xqPageGetIndex(page) + 1, double(up),
                boxes.size() == 1 ? "it carries" : "they carry");
  serverAddWarning(state, 15, text);
}

template <typename Apply>
int32_t RangeChange(ServerState* state, ezxml_t command, ezxml_t result, Apply apply,
                    const std::function<int(XQTextSelection*)>& in_layer = nullptr) {
  XQTextSelection* sel = nullptr;
  XQGalley* g = nullptr;
  XQPage* page = nullptr;
  XQRangeCut cut;
  if (int32_t rc = getTextRangeByOID(state, command, result, &sel, &g, &page, &cut)) return rc;
  // A box of a scan's invisible text layer: its words stand over the
  // image's words, so a change of their look leaves each where it was.
  XQTLGalleyPlaces places;
  const bool in_place = in_layer && xqTLReadGalleyPlaces(g, &places);
  // The links and markup over the box's words, which follow them where a
  // change sets them elsewhere (left, they lay over the words moved into
  // their place).
  std::vector<XQLinkWords> links;
  xqTLNoteLinkWords(page, g, &links);
  LookChecks checks(page, g);
  const XQRect frame_before = xqRectNormalised(g->group.header.bbox);
  // A word set wider than its line's room is broken between its letters
  // only where it has no place its text may break at: said, as the
  // replace says it.
  const int broken_before = LinesBrokenBetweenLetters(g, nullptr);
  // A change within one table row read as one line: its cells keep their
  // columns, as they do where text is typed into the row.
  XQRowColumns known;
  XQRowEdit row;
  XQTextLine* row_line = nullptr;
  {
    XQTextLine *l0 = nullptr, *l1 = nullptr;
    int i0 = 0, i1 = 0;
    if (sel && sel->line && sel->first && sel->last && xqTLFindObject(sel->line, sel->first, &l0, &i0) &&
        xqTLFindObject(l0, sel->last, &l1, &i1) && l0 == l1) {
      // Read as for text going in at the change's start: no boundary of
      // the row is taken in, each cell keeps its text.
      row = xqRowEditRead(l0, i0, i0 - 1, &known, true);
      if (row.inPara && !row.keepsLines) row = XQRowEdit{};
      if (!row.cells.empty()) row_line = l0;
    }
  }
  // The contents entries the change covers, whose leaders give way to a
  // label set wider or fill the room one set narrower leaves. An entry
  // read as a row (its title and dots a cell, its number another) is set
  // as an entry: its number at its end, the dots up to it.
  std::optional<XQLeaderRestyle> leaders;
  if (!in_place) leaders.emplace(sel);
  if (row_line && leaders && leaders->Holds(row_line)) {
    row = XQRowEdit{};
    row_line = nullptr;
  }
  std::vector<XQLeaderRestyle::Told> refitted;
  // Each cell's text as it reads, its blanks one space each, for a warning.
  std::vector<std::u16string> cell_texts;
  for (const XQRowCell& cell : row.cells) {
    std::u16string& text = cell_texts.emplace_back();
    for (int i = std::max(0, cell.first); row_line && i <= cell.last && i < row_line->count && text.size() < 40; ++i) {
      const XQTextVisual* c = row_line->chars[i];
      const uint32_t code = xqTLCharCode(c);
      if (xqTLIsControlChar(c) || code == u' ' || code == 0xA0) {
        if (!text.empty() && text.back() != u' ') text += u' ';
      } else if (code <= 0xFFFF) {
        text += char16_t(code);
      }
    }
  }
  // The box's lines after the row, with their baselines: pushed down by a
  // row that grew, they go back up as far as the row's new foot leaves
  // them room.
  std::vector<std::pair<XQTextLine*, float>> below;
  float row_foot = 0, next_top = 0;
  if (row_line) {
    row_foot = std::min(row_line->bbox.top, row_line->bbox.bottom);
    int walked = 0;
    for (XQTextLine* n = row_line->next; n && n->galley == row_line->galley && walked < 10000; n = n->next, ++walked) {
      if (below.empty() && n->count <= 0) continue;
      if (below.empty()) next_top = std::max(n->bbox.top, n->bbox.bottom);
      below.emplace_back(n, n->baseline);
    }
    if (walked >= 10000) below.clear();
    // Only rows below go back up, on a row that stands upright as shown:
    // running text below keeps the room its spacing gave it.
    XQShownAxes axes{};
    const bool upright = xqTLShownGlyphAxes(row_line, &axes) && axes.by > 0 && std::fabs(axes.ay) < 1e-3f * axes.by;
    if (!upright || below.empty() || xqRowEditRead(below.front().first, 0, -1, &known, true).cells.empty()) {
      below.clear();
    }
  }
  // The rules the box's lines meet as they stand: rows pushed down and
  // taken back only part of the way may now stand across one.
  std::optional<RowRulesWatch> rules;
  if (!below.empty()) {
    std::vector<const void*> lines;
    for (const auto& entry : below) lines.push_back(entry.first);
    rules.emplace(page, g, std::move(lines));
  }
  std::optional<CentredKept> centred;
  if (!in_place && !row_line) centred.emplace(page, g);
  // The text of other boxes inside this one's frame under its own: grown
  // into, they move down as the boxes below its frame do.
  const float text_under = !in_place && !row_line && checks.TextWas() && !xqTLGalleyInRuledCell(g, frame_before)
                               ? TextInFrameUnder(page, g, *checks.TextWas())
                               : std::numeric_limits<float>::quiet_NaN();
  const RunOnLine run_on = in_place || row_line ? RunOnLine{} : NoteRunOn(g);
  int rc = 0;
  bool pushed = false;
  // Set smaller, the box closes up as a deletion does: a line in a row
  // beside another box keeps its row.
  std::optional<RowsBesideKept> rows_beside;
  if (!in_place) rows_beside.emplace(page, g, "style");
  {
    // The text stays as it is; only its look changes.
    const XQTLKeepStartsScope keep_starts;
    // A row of a paragraph of rows stays a line of its own.
    const XQTLRowLinesScope row_lines(!in_place && row.keepsLines ? row_line : nullptr);
    // Only this change's letters are told of, as the typed text's are.
    xqTLTakeUnjoinedFonts();
    std::optional<FormBlanksKept> blanks;
    if (!in_place) blanks.emplace(sel);
    const std::vector<LinePieces> pieces =
        in_place || row_line ? std::vector<LinePieces>{} : PiecesOnOneBaseline(page, g);
    rc = in_place ? in_layer(sel) : apply(sel);
    XQTextLine* start = sel->line;
    xqTLSelectFree(sel);
    if (!rc && start && blanks) rc = blanks->Keep(start);
    if (!rc && in_place) {
      xqTLPutBackPlaces(places);
    } else if (!rc && start) {
      xqTLReflow(start);
      if (EndFrameAtTextUnder(page, g, text_under) && g->firstLine) {
        // Held at a rule under that text (read as a cell between the
        // rules over and under it: a heading's underline each side), the
        // box is no cell: its foot is that text's top, and it grows down
        // as a free box does.
        g->holdsAtFoot = 0;
        xqTLReflow(g->firstLine);
      }
      if (leaders) refitted = leaders->Refit(g && g->firstLine ? g->firstLine : start);
      PiecesKeptApart(page, g, pieces);
    }
    if (!rc && !in_place && row_line) {
      KeepRowCellsOfLook(state, page, g, std::move(row), known, cell_texts);
      pushed = TakeBackRowPush(g, row_line, below, row_foot, next_top);
    }
    if (!rc && rows_beside) rows_beside->Keep(state);
  }
  if (!rc && pushed && rules) rules->Warn(state);
  if (!rc && !in_place && !row_line) FollowRunOn(state, page, g, run_on);
  // Arabic letters set again in a face (a bold one) with no joined forms
  // for them stand apart: said as Insert Text and Replace Text say it.
  const std::vector<std::string> unjoined = xqTLTakeUnjoinedFonts();
  if (rc) return yzvErrorGet() ? yzvErrorGet() : rc;
  for (const std::string& font : unjoined) serverAddWarning(state, 50, xqTLUnjoinedWarning(font).c_str());
  if (const std::string widened = RangeWidenedNote(cut, ezxml_attr(command, "Name")); !widened.empty()) {
    serverAddWarning(state, 50, widened.c_str());
  }
  for (const XQLeaderRestyle::Told& entry : refitted) {
    const std::string on_page = "Page " + std::to_string(xqPageGetIndex(page) + 1) + ": ";
    if (entry.wrapped) {
      const std::string text = on_page + xqReplaceQuoted(entry.label) +
                               " is too long for its line with the leader: the entry wraps, its leader and " +
                               xqReplaceQuoted(entry.figure) + " set on the line below";
      serverAddWarning(state, 50, text.c_str());
    }
    if (std::fabs(entry.off) > 0.5f) {
      char by[64];
      std::snprintf(by, sizeof by, "%.2f points %s", double(std::fabs(entry.off)),
                    entry.off > 0 ? "past where it ended" : "short of where it ended");
      // A layout warning: it stands in place of "OK".
      const std::string text = on_page + "the leader of the entry " + xqReplaceQuoted(entry.label) +
                               " could not be fitted to its new look: " + xqReplaceQuoted(entry.figure) + " ends " +
                               by;
      serverAddWarning(state, 15, text.c_str());
    }
  }
  checks.Changed();
  // Grown first, so that the marks follow their words as shown.
  bool grew =
      !in_place && growToRoom(page, g, checks.Watch(), false, row_line ? nullptr : checks.TextWas(),
                              row_line ? nullptr : checks.Before());
  // Text grown past a ruled cell is set smaller to fit it before any is
  // hidden, as a replacement in the cell is; the note says how far. Where
  // even the least size leaves some hidden, the text keeps the size asked
  // for (smaller, it would be hidden all the same), and the cell's row
  // grows for it where the page has room below the table; what still runs
  // past the room it was held to is not shown, and the overset warning
  // names it. The room ends over the text that stood under the box's
  // own inside its frame (the next rows of a form whose cell frame reaches
  // over them): let out to the frame's foot, the text set larger printed
  // over those rows.
  if (!in_place && !row_line && xqTLGalleyHasOversetLine(g) &&
      (g->holdsAtFoot || xqTLGalleyInRuledCell(g, frame_before))) {
    std::vector<XQVisual*> boxes;
    if (const std::vector<XQVisual*>* all = xqPageGalleyList(page)) {
      for (XQVisual* b : *all) {
        if (const XQGalley* o = b ? xqTLGalleyOf(b) : nullptr; o && !o->removed) boxes.push_back(b);
      }
    }
    XQChainSnapshot as_set(g->firstLine);
    XQVisual* v = &g->group.header;
    const double text_scale = g->textScale;
    // The scale the text stands at as asked: a size set anew is the box's
    // own (its scale 1 from then on), and set smaller from there.
    const double scale_asked = text_scale > 0 ? text_scale : 1.0;
    const float changed_scale = g->changedParagraphsScale;
    SDF::Obj* dict = g->galleyDict && xqObjIsKind(g->galleyDict, 1) ? g->galleyDict : nullptr;
    SDF::Obj* ts = dict ? xqDictGetNumberObj(dict, "TS") : nullptr;
    const bool had_ts = ts != nullptr;
    const double ts_value = ts ? xqObjGetDouble(ts) : 0;
    if (as_set.Valid()) {
      // Where its text ended before tells the hold the room it had on a
      // page its /Rotate shows turned too, as the end it had does upright.
      xqTLHoldGalleyToRoom(g, frame_before, boxes, false, checks.TextWas(), false, nullptr, nullptr, checks.Before());
      yzvErrorClear();
      const XQRect held_bbox = v->bbox;
      XQPoint held_quad[4];
      std::copy(v->quad, v->quad + 4, held_quad);
      double scale = 1;
      if (!xqTLGalleyHasOversetLine(g) && xqReplaceFitSetSmaller(g, scale_asked, &scale)) {
        // Given back should a later edit leave text that fits larger.
        if (g->textScale > 0 && g->textScale < scale_asked - 1e-4) {
          xqDocNoteSizeReduced(xqPageGetDoc(g->firstLine->page), g->id, scale_asked, g->textScale);
        }
        const XQRect frame = xqRectNormalised(v->bbox);
        serverAddWarning(state, 50,
                         xqReplaceSizeReducedMessage(scale, xqPageGetIndex(page) + 1, frame.left, frame.top).c_str());
      } else if (xqTLGalleyHasOversetLine(g)) {
        as_set.Restore();
        v->bbox = held_bbox;
        std::copy(held_quad, held_quad + 4, v->quad);
        g->textScale = text_scale;
        g->changedParagraphsScale = changed_scale;
        if (SDF::Obj* d = g->galleyDict && xqObjIsKind(g->galleyDict, 1) ? g->galleyDict : nullptr) {
          if (had_ts) {
            xqDictPutNumber(d, "TS", ts_value);
          } else if (xqDictFind(d, "TS")) {
            xqDictRemove(d, "TS");
          }
        }
        // Even the least size leaves lines hidden: the cell's row grows
        // for them where the page has room below the table, what lies
        // under it moving down; the lines still past the room are held.
        if (g->holdsAtFoot && xqTLGalleyGrowRow(g, boxes, checks.Watch(), checks.TextWas(), &frame_before, checks.Before())) {
          grew = true;
        }
      }
    }
  }
  if (centred) centred->Keep(g);
  xqPageNextSerial(page);
  // A line still past the foot then shows as far as the room below holds it.
  if (int32_t r = textBoxReportWatched(state, result, page, g, grew, true, checks.Watch(), true)) return r;
  // The links follow once the box holds all it shows: one on a line the
  // room below still shows stays shown.
  FollowWords(state, page, g, links, false, true);
  checks.Warn(state);
  // Told after the overset, which a warning of its kind before it keeps
  // from being told.
  {
    const XQTextLine* broken = nullptr;
    if (LinesBrokenBetweenLetters(g, &broken) > broken_before && broken) {
      char at[96];
      std::snprintf(at, sizeof at, " on page %d in the text box at %.0f, %.0f", xqPageGetIndex(page) + 1,
                    double(frame_before.left), double(frame_before.top));
      const std::string text = "Word broken: a word wider than its line's room" + std::string(at) +
                               " is set across lines between its letters, from “" + xqTLLineWords(broken) + "”";
      serverAddWarning(state, 1, text.c_str());
    }
  }
  const bool copies_left = serverWarnCopiesLeft(state, page);
  // Text grown past the box's foot is kept but not shown: the warning,
  // given with the report, takes the place of "OK" (as the run-around's).
  if (!copies_left && !serverWarnedLayout(state)) serverSetStatusOK(state);
  return 0;
}

int32_t CmdSetFontSize(ServerState* state, ezxml_t command, ezxml_t result) {
  const char* text = xmlGetChildText(command, "FontSize");
  if (!text) {
    YZV_REPORT(11, "Unable to read xml file, <%s> tag missing for <%s>", "FontSize", "Set Font Size");
    return 11;
  }
  const float size = std::strtof(text, nullptr);
  if (!(size > 0)) {
    YZV_REPORT(28, "Bad font size: %.2f for <%s>", double(size), "Set Font Size");
    return 28;
  }
  return RangeChange(
      state, command, result, [&](XQTextSelection* s) { return setSelectionFontSize(s, size, state->doc, true, true); },
      [&](XQTextSelection* s) { return setSelectionFontSize(s, size, state->doc, false, true); });
}

// The value of the spacing commands is the command's own text.
// What a spacing change can reach in a selection: spacing between words
// widens only real space codes (a gap the page makes by placing its words
// has none), and a column of vertical writing is saved glyph by glyph,
// each glyph at its own place, so no spacing moves it.
struct SpacingReach {
  bool realSpace = false;
  bool column = false;
};

SpacingReach spacingReach(XQTextSelection* s) {
  SpacingReach reach;
  xqTLSelectEnumChars(s,
                      [](XQTextVisual* ch, XQTextLine* line, int, void* data) -> int {
                        auto* r = static_cast<SpacingReach*>(data);
                        if (!ch || xqTLIsControlChar(ch)) return 0;
                        if (xqTLCharCode(ch) == 32) r->realSpace = true;
                        if (line && xqTLLineIsVertical(line)) r->column = true;
                        return 0;
                      },
                      &reach);
  yzvErrorClear();
  return reach;
}

int32_t CmdSetCharSpace(ServerState* state, ezxml_t command, ezxml_t result) {
  const float spacing = std::strtof(command->txt, nullptr);
  return RangeChange(state, command, result, [&](XQTextSelection* s) {
    const bool column = s->count > 0 && spacingReach(s).column;
    const int rc = xqTLSelectSetCharSpacing(s, spacing);
    if (!rc && column)
      serverAddWarning(state, 50,
                       "Set Char Space: the selected text is a column of vertical writing, saved glyph by "
                       "glyph; its glyphs keep their places");
    return rc;
  });
}

bool LoadedOfFamily(PDF::YzvFont* font, const std::string& bare, PDF::YzvFont* loaded, int style,
                    const std::vector<uint32_t>& text);

int32_t CmdSetFont(ServerState* state, ezxml_t command, ezxml_t result) {
  const char* name = xmlGetChildText(command, "FontName");
  if (!name) {
    YZV_REPORT(11, "Unable to read xml file, <%s> tag missing for <%s>", "FontName", "Set Font");
    return 11;
  }
  XQDoc* doc = serverEngineDocument(state);
  // Where the document holds two fonts of the name (one embedded, one
  // not), text already set in either keeps its own: the first would give
  // it other widths and glyphs though its font's name stays.
  std::vector<PDF::YzvFont*> same_named;
  if (doc) same_named = xqFontListFindFonts(doc, name);
  PDF::YzvFont* font = same_named.empty() ? nullptr : same_named.front();
  if (same_named.size() < 2) same_named.clear();
  // A font the document does not hold is searched for by its name, which
  // answers with the nearest face of any family.
  const bool searched = !font && doc;
  if (searched) font = xqFontLoad(doc, name, -1);
  if (!font) {
    YZV_REPORT(26, "Font %s not available for <%s>", name, "Set Font");
    return 26;
  }
  // A character the font lacks keeps its own font and is named, each once
  // and by the font that keeps it; the others take the font. The command
  // says so rather than refusing all of the text for one character.
  struct Kept {
    PDF::YzvFont* own;
    std::vector<uint32_t> chars;  // in the order met, for the warning
    std::unordered_set<uint32_t> named;
  };
  std::vector<Kept> kept;
  // A font that writes across leaves a column of vertical writing in its
  // own font, each such character named once.
  struct Column {
    ColumnTest test;
    std::unordered_set<const XQTextVisual*> chars;
    std::vector<uint32_t> named;
    std::unordered_set<uint32_t> seen;
  } column;
  const int32_t rc = RangeChange(state, command, result, [&](XQTextSelection* s) {
    if (!xqFontWritesVertically(font)) {
      xqTLSelectEnumChars(
          s,
          [](XQTextVisual* ch, XQTextLine* line, int, void* data) -> int {
            auto& c = *static_cast<Column*>(data);
            if (!ch || !ch->font || !xqTLIsPrintingChar(ch) || !c.test(ch, line)) return 0;
            c.chars.insert(ch);
            for (uint32_t v : xqTLCharValues(ch)) {
              if (c.seen.insert(v).second) c.named.push_back(v);
            }
            return 0;
          },
          &column);
    }
    struct Walk {
      PDF::YzvFont* font;
      const std::unordered_set<const XQTextVisual*>* column;
      const std::vector<PDF::YzvFont*>* keep;  // fonts whose text stays in them
      std::vector<std::pair<PDF::YzvFont*, uint32_t>> lacking;
      std::vector<uint32_t> taken;  // the characters the font sets, each once
      std::unordered_set<uint32_t> seen;
    } walk{font, &column.chars, &same_named, {}, {}, {}};
    auto gather = [](XQTextVisual* ch, XQTextLine*, int, void* data) -> int {
      auto& w = *static_cast<Walk*>(data);
      if (!ch || !ch->font || !xqTLIsPrintingChar(ch) || w.column->count(ch)) return 0;
      const bool own = std::find(w.keep->begin(), w.keep->end(), ch->font) != w.keep->end();
      for (uint32_t v : xqTLCharValues(ch)) {
        if (xqFontCodeForUnicode(own ? ch->font : w.font, v) < 0) {
          w.lacking.emplace_back(ch->font, v);
        } else if (!own && w.seen.insert(v).second) {
          w.taken.push_back(v);
        }
      }
      return 0;
    };
    xqTLSelectEnumChars(s, gather, &walk);
    if (!walk.lacking.empty() && !xqFontIsEditControl(font)) {
      // A face loaded for the basic plane holds no character beyond it: the
      // face of the same name, asked for with one such character it lacked
      // (at a time, as one the face has not would answer with another
      // face), shows all the face holds, and is taken when it shows more.
      std::vector<uint32_t> beyond;
      std::unordered_set<uint32_t> seen;  // a long run lacks the same characters many times
      for (const auto& lack : walk.lacking) {
        if (lack.second > 0xFFFF && seen.insert(lack.second).second) beyond.push_back(lack.second);
      }
      const std::string bare = fontNameWithoutSubset(font);
      constexpr size_t kMaxAsked = 8;
      for (size_t i = 0; i < beyond.size() && i < kMaxAsked; ++i) {
        const std::u16string one = Utf16Of({beyond[i]});
        PDF::YzvFont* other = xqFontForCharacters(doc, bare.c_str(), one.c_str(), font, 0);
        yzvErrorClear();
        if (!other || other == font || xqFontIsEditControl(other) || fontNameWithoutSubset(other) != bare ||
            xqFontCodeForUnicode(other, beyond[i]) < 0) {
          continue;
        }
        Walk again{other, &column.chars, &same_named, {}, {}, {}};
        xqTLSelectEnumChars(s, gather, &again);
        if (again.lacking.size() < walk.lacking.size()) {
          font = other;
          walk = std::move(again);
        }
        break;
      }
    }
    for (const auto& lack : walk.lacking) {
      auto k = std::find_if(kept.begin(), kept.end(), [&](const Kept& e) { return e.own == lack.first; });
      if (k == kept.end()) k = kept.insert(kept.end(), Kept{lack.first, {}, {}});
      if (k->named.insert(lack.second).second) k->chars.push_back(lack.second);
    }
    // A blank between the dots of a leader is the leader's own spacing,
    // fitted to its number with the dots: it keeps its face.
    std::unordered_set<const XQTextVisual*> leader_blanks;
    xqTLSelectEnumChars(
        s,
        [](XQTextVisual* ch, XQTextLine* line, int i, void* data) -> int {
          if (!ch || !line || xqTLCharCode(ch) != 32 || i <= 0 || i + 1 >= line->count) return 0;
          if (xqTLCharCode(line->chars[i - 1]) == '.' && xqTLCharCode(line->chars[i + 1]) == '.') {
            static_cast<std::unordered_set<const XQTextVisual*>*>(data)->insert(ch);
          }
          return 0;
        },
        &leader_blanks);
    yzvErrorClear();
    struct Setting {
      PDF::YzvFont* font;
      const std::unordered_set<const XQTextVisual*>* column;
      const std::vector<PDF::YzvFont*>* keep;
      const std::unordered_set<const XQTextVisual*>* blanks;
    } setting{font, &column.chars, &same_named, &leader_blanks};
    const int r = xqTLSelectSetFontEach(
        s,
        [](const XQTextVisual* c, void* data) -> PDF::YzvFont* {
          const auto& set = *static_cast<Setting*>(data);
          if (set.column->count(c) || set.blanks->count(c)) return nullptr;
          const bool own = c && std::find(set.keep->begin(), set.keep->end(), c->font) != set.keep->end();
          return own ? c->font : set.font;
        },
        // The word spaces take the font too: left in the old one, a
        // monospaced line kept the old narrow spaces between its words.
        &setting, true, true);
    if (r) return r;
    // Said before the command's status, as Set Bold says its fallback.
    for (const Kept& k : kept) serverAddWarning(state, 50, fallbackFontWarning(k.chars, font, k.own).c_str());
    if (!column.named.empty()) serverAddWarning(state, 50, columnKeptWarning(column.named, font).c_str());
    // A face of another family than the one named looks other than asked:
    // said as Set Bold says it, naming the font asked for.
    if (searched && !walk.taken.empty() && !xqFontIsEditControl(font) &&
        !LoadedOfFamily(nullptr, yzvStripSubsetPrefix(name), font, xqFontStyleOf(nullptr, font), walk.taken)) {
      serverAddWarning(state, 50, fallbackFontWarning(walk.taken, name, ShownName(font)).c_str());
    }
    return 0;
  });
  if (rc != 0) return rc;
  if (!kept.empty() || !column.named.empty()) xmlAddBoolChild(state, result, "MissingGlyphs", true);
  return 0;
}

// The names a face of family with the style bits (1 bold, 2 italic) goes
// by: the standard fonts' own, then the usual suffixes.
int StyleOfWords(const std::string& style, bool* weak);
std::vector<std::string> StyledFaceNames(std::string family, int style, bool tail_cut = true);

std::vector<std::string> StyledFaceNames(std::string family, int style, bool tail_cut) {
  bool cut = !tail_cut;
  for (const char* suffix : {"-BoldItalic", "-BoldOblique", "-Bold", "-Italic", "-Oblique", "-Roman", ",BoldItalic",
                             ",Bold", ",Italic", "-Regular", ",Regular"}) {
    const size_t n = std::strlen(suffix);
    if (family.size() > n && family.compare(family.size() - n, n, suffix) == 0) {
      family.resize(family.size() - n);
      cut = true;
      break;
    }
  }
  // A style part with a foundry's tail ("Arial-BoldItalicMT") is a style
  // all the same: kept in the family, every name asked for read as that
  // style again, and a subset lacking letters had no face of the asked
  // style to take them.
  const size_t dash = cut ? std::string::npos : family.find_first_of("-,");
  if (dash != std::string::npos && dash > 0) {
    std::string rest = family.substr(dash + 1);
    for (char& c : rest) c = char(std::tolower(static_cast<unsigned char>(c)));
    bool weak = false;
    bool plain = false;
    for (const char* word : {"regular", "roman", "book", "normal", "mt", "psmt"}) {
      if (rest == word) plain = true;
    }
    if (plain || StyleOfWords(rest, &weak) != 0) family.resize(dash);
  }
  std::vector<std::string> names;
  if (family == "Times" && style) {
    names.push_back(style == 3 ? "Times-BoldItalic" : style == 1 ? "Times-Bold" : "Times-Italic");
  } else if ((family == "Helvetica" || family == "Courier" || family == "Arial") && style) {
    names.push_back(family + (style == 3 ? "-BoldOblique" : style == 1 ? "-Bold" : "-Oblique"));
  }
  if (family == "Times") family = "Times-Roman";
  if (style == 0) {
    names.push_back(family);
    names.push_back(family + "-Regular");
    return names;
  }
  const char* const* suffixes = nullptr;
  static const char* const kBold[] = {"-Bold", ",Bold", "Bold", nullptr};
  static const char* const kItalic[] = {"-Italic", "-Oblique", ",Italic", "Italic", nullptr};
  static const char* const kBoth[] = {"-BoldItalic", "-BoldOblique", ",BoldItalic", "BoldItalic", nullptr};
  suffixes = style == 1 ? kBold : style == 2 ? kItalic : kBoth;
  for (const char* const* x = suffixes; *x; ++x) names.push_back(family + *x);
  return names;
}

// The style bits of a face, by its descriptor or its own name.
int FaceStyle(PDF::YzvFont* font) { return xqFontStyleOf(nullptr, font); }

// A face's name cut into its family and the words of its style, without the
// subset tag: "NimbusRomNo9L" and "MediItal" for "ABCDEF+NimbusRomNo9L-MediItal".
// A name without "-" or "," has no style part.
void SplitFaceName(PDF::YzvFont* font, std::string* family, std::string* style) {
  char name[100] = {};
  xqFontGetName(font, name, 99);
  const std::string text = yzvStripSubsetPrefix(name);
  const size_t cut = text.find_first_of("-,");
  *family = text.substr(0, cut);
  *style = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  for (char& c : *style) c = char(std::tolower(static_cast<unsigned char>(c)));
}

// The style bits the words of a face's style part give, with the short
// words of type foundries ("Medi", "Ital", "ReguItal") that the plain
// reading misses. "Medi" is the foundries' bold; "Medium" is a weight of
// its own and no bold. `weak` is set by a word that only stands in for a
// style: a slanted regular taken as italic.
int StyleOfWords(const std::string& style, bool* weak) {
  int bits = 0;
  *weak = false;
  // "Bd" and "Blk" are the foundries' short bold and black ("BdCn").
  for (const char* word : {"bold", "demi", "heavy", "black", "bd", "blk"}) {
    if (style.find(word) != std::string::npos) bits |= 1;
  }
  for (size_t at = style.find("medi"); at != std::string::npos; at = style.find("medi", at + 4)) {
    if (style.compare(at, 6, "medium") != 0) bits |= 1;
  }
  for (const char* word : {"ital", "obli", "kursiv"}) {
    if (style.find(word) != std::string::npos) bits |= 2;
  }
  // "BoldIt", "-It": the short italic at the end of the style part.
  if (style.size() >= 2 && style.compare(style.size() - 2, 2, "it") == 0) bits |= 2;
  if (!(bits & 2) && style.find("slant") != std::string::npos) {
    bits |= 2;
    *weak = true;
  }
  return bits;
}

// The width a face's style part gives: -1 condensed ("Cn", "Cond",
// "Narrow", "Compressed"), 1 extended ("Ext", "Wide", "Expanded"), else 0.
int WidthOfFace(PDF::YzvFont* font) {
  std::string family, style;
  SplitFaceName(font, &family, &style);
  if (style.empty()) {
    // A name without a style part may still end in its width.
    std::string whole = yzvStripSubsetPrefix(FontName(font).c_str());
    for (char& c : whole) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"condensed", "narrow", "compressed"}) {
      if (whole.find(word) != std::string::npos) return -1;
    }
    return 0;
  }
  for (const char* word : {"cn", "cond", "narrow", "compr"}) {
    if (style.find(word) != std::string::npos) return -1;
  }
  for (const char* word : {"ext", "wide", "expa"}) {
    if (style.find(word) != std::string::npos) return 1;
  }
  return 0;
}

// A face's style: its name's and descriptor's plain reading, joined with
// the foundries' short words.
int FaceStyleOfDocFace(PDF::YzvFont* font) {
  std::string family, style;
  SplitFaceName(font, &family, &style);
  bool weak = false;
  return FaceStyle(font) | StyleOfWords(style, &weak);
}

// Whether the face shows every character of the text.
bool ShowsAll(PDF::YzvFont* face, const std::vector<uint32_t>& text) {
  if (!face || xqFontIsEditControl(face)) return false;
  for (uint32_t u : text) {
    if (xqFontCodeForUnicode(face, u) < 0) return false;
  }
  return true;
}

// Whether the face shows at least one character of the text.
bool ShowsAny(PDF::YzvFont* face, const std::vector<uint32_t>& text) {
  if (!face || xqFontIsEditControl(face)) return false;
  for (uint32_t u : text) {
    if (xqFontCodeForUnicode(face, u) >= 0) return true;
  }
  return false;
}

// The document's faces of font's family in the style, the plain names
// first, then those of a stand-in word (a slanted regular for the italic).
std::vector<PDF::YzvFont*> DocStyledFaces(XQDoc* doc, PDF::YzvFont* font, int style) {
  std::vector<PDF::YzvFont*> strong, weak;
  std::string family, own;
  SplitFaceName(font, &family, &own);
  int count = 0;
  XQFontListEntry* list = doc ? xqFontListGet(doc, &count) : nullptr;
  if (!list || family.empty()) return strong;
  for (int i = 0; i < count; ++i) {
    PDF::YzvFont* face = list[i].font;
    if (!face || face == font || xqFontIsEditControl(face)) continue;
    std::string f, s;
    SplitFaceName(face, &f, &s);
    if (f.size() != family.size() ||
        !std::equal(f.begin(), f.end(), family.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      continue;
    }
    bool stand_in = false;
    if ((FaceStyle(face) | StyleOfWords(s, &stand_in)) != style) continue;
    std::vector<PDF::YzvFont*>& into = stand_in ? weak : strong;
    if (std::find(into.begin(), into.end(), face) == into.end()) into.push_back(face);
  }
  // A face of the text's own width first: a condensed heading set italic
  // stays condensed where the family has such a face.
  const int width = WidthOfFace(font);
  for (auto* list : {&strong, &weak}) {
    std::stable_partition(list->begin(), list->end(), [&](PDF::YzvFont* f) { return WidthOfFace(f) == width; });
  }
  strong.insert(strong.end(), weak.begin(), weak.end());
  return strong;
}

// A face loaded by the names of font's family in the style, first one
// that shows all of the text, else one that shows some (the characters it
// lacks keep their font); null when none is to be had. The face is asked
// for with the text: by its name alone the document's own subset of that
// name answers, which lacks the very characters a fallback is sought for.
// A face that shows none of the text is no fallback.
PDF::YzvFont* LoadedStyledFaceFor(XQDoc* doc, PDF::YzvFont* font, int style, const std::vector<uint32_t>& asked,
                                  const std::vector<uint32_t>& text) {
  char name[100] = {};
  xqFontGetName(font, name, 99);
  PDF::YzvFont* partial = nullptr;
  const std::u16string wanted = Utf16Of(asked);
  const std::string bare = yzvStripSubsetPrefix(name);
  // The names as the font gives them first; then those of its family with
  // a foundry's tail cut from its style ("Arial" of "Arial-BoldItalicMT"),
  // a face they answer with taken only when of the text's own family (a
  // script face's bold is no other family's).
  const std::vector<std::string> plain = StyledFaceNames(bare, style, false);
  std::vector<std::string> names = plain;
  for (const std::string& n : StyledFaceNames(bare, style, true)) {
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  }
  for (const std::string& candidate : names) {
    PDF::YzvFont* loaded = xqFontForCharacters(doc, candidate.c_str(), wanted.c_str(), nullptr, -1, 0, font);
    if (!loaded || loaded == font || FaceStyle(loaded) != style) continue;
    const bool widened = std::find(plain.begin(), plain.end(), candidate) == plain.end();
    if (widened && !LoadedOfFamily(font, bare, loaded, style, text)) continue;
    if (ShowsAll(loaded, text)) {
      yzvErrorClear();
      return loaded;
    }
    if (!partial && ShowsAny(loaded, text)) partial = loaded;
  }
  yzvErrorClear();
  return partial;
}

PDF::YzvFont* LoadedStyledFace(XQDoc* doc, PDF::YzvFont* font, int style, const std::vector<uint32_t>& text) {
  if (PDF::YzvFont* face = LoadedStyledFaceFor(doc, font, style, text, text)) return face;
  // Asked for a character the face lacks, the search answers with a face
  // that has it, of another style, and the face is not taken for the
  // characters it has either. Text beyond the basic plane is the usual
  // cause (a math italic letter the bold lacks): asked again with the
  // basic plane and one such character at a time (a face loaded with one
  // shows all the face holds), then with the basic plane alone.
  std::vector<uint32_t> plane, beyond;
  for (uint32_t v : text) (v > 0xFFFF ? beyond : plane).push_back(v);
  if (beyond.empty()) return nullptr;
  constexpr size_t kMaxAsked = 8;
  PDF::YzvFont* partial = nullptr;
  for (size_t i = 0; i < beyond.size() && i < kMaxAsked; ++i) {
    std::vector<uint32_t> asked = plane;
    asked.push_back(beyond[i]);
    PDF::YzvFont* face = LoadedStyledFaceFor(doc, font, style, asked, text);
    if (face && ShowsAll(face, text)) return face;
    if (face && !partial && xqFontCodeForUnicode(face, beyond[i]) >= 0) partial = face;
  }
  yzvErrorClear();
  if (partial) return partial;
  return plane.empty() ? nullptr : LoadedStyledFaceFor(doc, font, style, plane, text);
}

// The faces a font's characters take in a style: the document's own face,
// and a fallback for the characters it lacks (null when it lacks none).
// `otherFamily` says that the face, loaded, is of another family than the
// font's, none of its own in the style to be had.
struct StyledChoice {
  PDF::YzvFont* face = nullptr;
  PDF::YzvFont* fallback = nullptr;
  bool otherFamily = false;
};

// Whether a face loaded for text of a font named `bare` (no subset tag) in
// the style is of that font's family: by its name, or as the face the
// family's name alone is given (a metric stand-in, Carlito for Calibri). The
// family is read two ways, as the name reads without its style words and
// as the part before its style ("Times" of "Times-Roman"). The search by a
// face's name answers with the nearest face of any family ("CMR10-Bold"
// with DejaVuSerif-Bold), which is no bold of the text's face.
bool LoadedOfFamily(PDF::YzvFont* font, const std::string& bare, PDF::YzvFont* loaded, int style,
                    const std::vector<uint32_t>& text) {
  const std::string name = FontName(loaded);
  std::vector<std::string> families;
  for (std::string f : {xqFontFamilyName(font, bare.c_str()), bare.substr(0, bare.find_first_of("-,"))}) {
    if (!f.empty() && std::find(families.begin(), families.end(), f) == families.end()) families.push_back(f);
  }
  if (families.empty()) return true;
  for (const std::string& family : families) {
    if (OfFamily(name.c_str(), loaded, family)) return true;
  }
  for (const std::string& family : families) {
    // The installed fonts answer a family they do not hold with their
    // nearest face, asked by the family alone as well: only a family they
    // hold, or a stand-in of, has a face of its own there.
    if (!FontSupport::SystemFontProvider::HasFamily(family) &&
        !FontSupport::SystemFontProvider::HasFamily(FontSupport::SubstitutionFamily(family))) {
      continue;
    }
    XQFontRequest request = xqFontRequestFromName(family.c_str());
    request.bold = (style & 1) != 0;
    request.italic = (style & 2) != 0;
    request.familyOnly = 1;
    char* utf8 = istrtoUTF8Alloc(Utf16Of(text).c_str());
    const std::shared_ptr<FT::FreeTypeFace> face =
        xqGetKYVFontFileFaceByName(request, utf8 ? utf8 : "", xqGetWebFontURL());
    std::free(utf8);
    yzvErrorClear();
    if (face && OfFamily(name.c_str(), loaded, face->GetFamilyName())) return true;
  }
  return false;
}

// The faces of font's family with the style for the text. The document's
// own face (its sibling, then another face of the family it holds) that
// shows all of it; else the own face showing the most, kept for the
// characters it holds (a subset holds only the glyphs the file used), with
// a loaded face as the fallback for the others; else, with no own face
// showing any, a loaded face for all. Face null when none is to be had.
StyledChoice ChooseStyledFaces(XQDoc* doc, PDF::YzvFont* font, int style, const std::vector<uint32_t>& text) {
  int found = 0;
  std::vector<PDF::YzvFont*> own;
  PDF::YzvFont* sibling = xqFontFindStyleSibling(doc, font, style, &found, nullptr);
  if (sibling && found && sibling != font && !xqFontIsEditControl(sibling)) own.push_back(sibling);
  for (PDF::YzvFont* face : DocStyledFaces(doc, font, style)) {
    if (std::find(own.begin(), own.end(), face) == own.end()) own.push_back(face);
  }
  PDF::YzvFont* best = nullptr;
  size_t best_shown = 0;
  for (PDF::YzvFont* face : own) {
    size_t shown = 0;
    for (uint32_t u : text) shown += xqFontCodeForUnicode(face, u) >= 0 ? 1 : 0;
    if (shown == text.size()) return {face, nullptr};
    if (shown > best_shown) {
      best = face;
      best_shown = shown;
    }
  }
  yzvErrorClear();
  if (!best) {
    PDF::YzvFont* loaded = LoadedStyledFace(doc, font, style, text);
    const std::string own = FontName(font);
    return {loaded, nullptr, loaded && !LoadedOfFamily(font, yzvStripSubsetPrefix(own.c_str()), loaded, style, text)};
  }
  std::vector<uint32_t> lacking;
  for (uint32_t u : text) {
    if (xqFontCodeForUnicode(best, u) < 0) lacking.push_back(u);
  }
  yzvErrorClear();
  PDF::YzvFont* fallback = LoadedStyledFace(doc, font, style, lacking);
  return {best, fallback == best ? nullptr : fallback};
}

// The face whose family a change of style asks for a character set in
// `font`: where `font` is a face a style change took for characters the
// text's own face lacked, that own face, if the document still holds it
// (of the same name, else of the same name but its subset tag); else
// `font` itself. Asked in the stand-in's family, Set Bold off after Set
// Bold on left the word in the stand-in's regular face, where the text's
// own face showed it.
PDF::YzvFont* OwnFaceOf(const ServerState* state, XQDoc* doc, PDF::YzvFont* font) {
  if (!font || !doc || state->styleStandIns.empty()) return font;
  const std::string name = FontName(font);
  int count = 0;
  XQFontListEntry* list = nullptr;
  for (auto it = state->styleStandIns.rbegin(); it != state->styleStandIns.rend(); ++it) {
    if (it->first != name) continue;
    if (!list) list = xqFontListGet(doc, &count);
    if (!list) break;
    PDF::YzvFont* loose = nullptr;
    for (int i = 0; i < count; ++i) {
      PDF::YzvFont* f = list[i].font;
      if (!f || f == font || xqFontIsEditControl(f)) continue;
      const std::string own = FontName(f);
      if (own == it->second) return f;
      if (!loose && std::strcmp(yzvStripSubsetPrefix(own.c_str()), yzvStripSubsetPrefix(it->second.c_str())) == 0) {
        loose = f;
      }
    }
    if (loose) return loose;
  }
  yzvErrorClear();
  return font;
}

// Notes that `stand_in` set characters of text in `own` for a style change.
void NoteStandIn(ServerState* state, PDF::YzvFont* stand_in, PDF::YzvFont* own) {
  std::pair<std::string, std::string> entry{FontName(stand_in), FontName(own)};
  if (entry.first.empty() || entry.second.empty() || entry.first == entry.second) return;
  auto& list = state->styleStandIns;
  list.erase(std::remove(list.begin(), list.end(), entry), list.end());
  list.push_back(std::move(entry));
  constexpr size_t kMaxKept = 256;
  if (list.size() > kMaxKept) list.erase(list.begin());
}

// The faces for the text in `font`'s family with the style, as
// ChooseStyledFaces gives them; where `font` is itself of the style (the
// text's own face, asked again for characters a stand-in set), it keeps
// the characters it shows, a loaded face of its family taking the others.
StyledChoice ChooseFacesFor(XQDoc* doc, PDF::YzvFont* font, int style, const std::vector<uint32_t>& text) {
  if (FaceStyleOfDocFace(font) != style || xqFontIsEditControl(font)) {
    return ChooseStyledFaces(doc, font, style, text);
  }
  std::vector<uint32_t> lacking;
  for (uint32_t u : text) {
    if (xqFontCodeForUnicode(font, u) < 0) lacking.push_back(u);
  }
  yzvErrorClear();
  if (lacking.empty()) return {font, nullptr};
  if (lacking.size() == text.size()) return ChooseStyledFaces(doc, font, style, text);
  PDF::YzvFont* fallback = LoadedStyledFace(doc, font, style, lacking);
  return {font, fallback == font ? nullptr : fallback};
}

// Whether a character takes another form down a column than across: the
// small kana, the ideographic comma and full stop, the long vowel mark, the
// brackets, dashes and ellipses that are turned or moved in vertical
// writing. A face set across gives their forms for writing across.
bool TakesVerticalForm(uint32_t u) {
  static constexpr uint32_t kRanges[][2] = {
      {0x2025, 0x2026}, {0x3001, 0x3002}, {0x3008, 0x3011}, {0x3014, 0x301F}, {0x3030, 0x3030},
      {0x3041, 0x3041}, {0x3043, 0x3043}, {0x3045, 0x3045}, {0x3047, 0x3047}, {0x3049, 0x3049},
      {0x3063, 0x3063}, {0x3083, 0x3083}, {0x3085, 0x3085}, {0x3087, 0x3087}, {0x308E, 0x308E},
      {0x3095, 0x3096}, {0x30A0, 0x30A1}, {0x30A3, 0x30A3}, {0x30A5, 0x30A5}, {0x30A7, 0x30A7},
      {0x30A9, 0x30A9}, {0x30C3, 0x30C3}, {0x30E3, 0x30E3}, {0x30E5, 0x30E5}, {0x30E7, 0x30E7},
      {0x30EE, 0x30EE}, {0x30F5, 0x30F6}, {0x30FC, 0x30FC}, {0x31F0, 0x31FF}, {0xFE50, 0xFE52},
      {0xFF08, 0xFF09}, {0xFF0C, 0xFF0E}, {0xFF1A, 0xFF1B}, {0xFF1D, 0xFF1D}, {0xFF3B, 0xFF3B},
      {0xFF3D, 0xFF3D}, {0xFF3F, 0xFF3F}, {0xFF5B, 0xFF60}, {0xFFE3, 0xFFE3}};
  for (const auto& r : kRanges) {
    if (u >= r[0] && u <= r[1]) return true;
  }
  return false;
}

// The one printing character of a line, or null when it has none or more.
const XQTextVisual* LoneGlyph(const XQTextLine* l) {
  const XQTextVisual* one = nullptr;
  for (int i = 0; l && i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c || !xqTLIsPrintingChar(c) || xqTLCharCode(c) <= 32) continue;
    if (one) return nullptr;
    one = c;
  }
  return one;
}

// Whether a line is one glyph of a column the file sets glyph by glyph in
// a font that writes across (each glyph at its own place, the line after
// it the glyph below): a line of one glyph with such a line before or
// after it, about on its centre line and about a glyph's height away.
bool InGlyphColumn(const XQTextLine* line) {
  const XQTextVisual* c = LoneGlyph(line);
  if (!c) return false;
  const XQRect a = xqRectNormalised(c->header.bbox);
  const float w = a.right - a.left, h = a.top - a.bottom;
  if (!(w > 0 && h > 0)) return false;
  for (const XQTextLine* n : {line->prev, line->next}) {
    if (!n || xqTLGalleyOfLine(const_cast<XQTextLine*>(n)) != xqTLGalleyOfLine(const_cast<XQTextLine*>(line))) {
      continue;
    }
    const XQTextVisual* d = LoneGlyph(n);
    if (!d) continue;
    const XQRect b = xqRectNormalised(d->header.bbox);
    const float dx = std::fabs((a.left + a.right) / 2 - (b.left + b.right) / 2);
    const float dy = std::fabs((a.top + a.bottom) / 2 - (b.top + b.bottom) / 2);
    if (dx < 0.3f * w && dy > 0.5f * h && dy < 2.0f * h) return true;
  }
  return false;
}

// Bold (bit 1) or italic (bit 2) on or off: each character takes the face
// of its font's family with that style, from the document or loaded. Bold
// that no face gives is drawn as synthetic bold. All faces are set in one
// step, as Set Font sets one: the touched lines are laid out again with the
// new widths and the gaps between words kept (set one character at a time,
// each laid out against neighbours still in the old face, the words ran
// together). The result names each face taken ("Face"), says when bold was
// synthesised ("SyntheticBold") and when a face was missing or a fallback
// set characters the document's face lacks ("MissingGlyphs", with a
// warning naming those characters). A face of another family, the text's
// own having none in the style, is named in a warning with the face asked
// for.
int32_t SetFaceStyle(ServerState* state, ezxml_t command, ezxml_t result, int bit) {
  const bool on = yzvStrICmp(command->txt, "true") == 0;
  XQDoc* doc = serverEngineDocument(state);
  bool missing = false, synthetic = false;
  std::vector<std::string> faces;
  // The characters that took a fallback, by the own face that lacked them
  // and the fallback, each pair and character in text order.
  struct FellBack {
    PDF::YzvFont* face;
    PDF::YzvFont* fallback;
    std::vector<uint32_t> chars;
    std::unordered_set<uint32_t> named;
  };
  std::vector<FellBack> fell_back;
  // The characters of columns each face writing only across left alone.
  struct ColumnKept {
    PDF::YzvFont* face;
    std::vector<uint32_t> chars;
    std::unordered_set<uint32_t> named;
  };
  std::vector<ColumnKept> column_kept;
  // The drawn glyphs of no character value that keep their style, by
  // their font, named by their codes.
  std::vector<ColumnKept> valueless;
  // The characters of a column whose vertical forms the face would not
  // give, by the face they kept their font from.
  std::vector<ColumnKept> forms_kept;
  // The characters set in a face of another family, by the face asked for
  // (the text's family in the style) and the face that set them.
  struct OtherFamily {
    std::string asked;
    PDF::YzvFont* face;
    std::vector<uint32_t> chars;
    std::unordered_set<uint32_t> named;
  };
  std::vector<OtherFamily> other_family;
  // The faces that took text of another width (a condensed heading set in
  // the family's only italic, which is of normal width), each pair once.
  struct WidthLost {
    PDF::YzvFont* own;
    PDF::YzvFont* face;
    int wanted;
  };
  std::vector<WidthLost> width_lost;
  const int32_t rc = RangeChange(state, command, result, [&](XQTextSelection* s) {
    // One step to undo: the faces set and the synthetic bold marked, which
    // no face change captures.
    XQUndoEdit edit(doc, bit == 1 ? "bold" : "italic");
    edit.MarkTextEdit();
    if (!edit.CaptureChain(s->line)) return 4;
    struct Place {
      XQTextVisual* ch;
      XQTextLine* line;
      PDF::YzvFont* font;
      int wanted;
    };
    std::vector<Place> places;
    // The character itself is marked changed as well as its line: the
    // line's mark is taken by the command's report, and the weight alone
    // moves nothing, so the save would not write it.
    auto SetSynthetic = [](XQTextVisual* ch, XQTextLine* line, uint8_t value) {
      ch->syntheticBold = value;
      xqTLMarkChanged(line);
      if (line && line->page) xqPageMarkModified(line->page, &ch->header);
    };
    xqTLSelectEnumChars(s,
                        [](XQTextVisual* ch, XQTextLine* line, int, void* data) -> int {
                          if (ch && !xqTLIsControlChar(ch) && ch->font) {
                            static_cast<std::vector<Place>*>(data)->push_back({ch, line, ch->font, 0});
                          }
                          return 0;
                        },
                        &places);
    // The text each font and style is asked for, so that a face is chosen
    // once for all of it.
    using Key = std::pair<PDF::YzvFont*, int>;
    std::map<Key, std::vector<uint32_t>> asked;
    for (Place& p : places) {
      const int current = FaceStyleOfDocFace(p.font);
      if (bit == 1 && !on && p.ch->syntheticBold) SetSynthetic(p.ch, p.line, 0);
      p.wanted = on ? (current | bit) : (current & ~bit);
      // A space takes no face: the font change leaves it as it is, and it
      // was then taken for a character no face could show.
      const uint32_t code = xqTLCharCode(p.ch);
      // A drawn glyph of no character value (a Type 3 glyph its font maps
      // to nothing) reads as the synthetic space, yet is no space: no face
      // can be matched to it by its text, so bold is drawn for it and any
      // other style is named as not set.
      if (code == kXQCharSyntheticSpace && p.wanted != current && xqTLValuelessGlyphDrawsInk(p.ch)) {
        if (bit == 1 && on) {
          if (!p.ch->syntheticBold) SetSynthetic(p.ch, p.line, 1);
          synthetic = true;
        } else {
          auto k = std::find_if(valueless.begin(), valueless.end(),
                                [&](const ColumnKept& e) { return e.face == p.ch->font; });
          if (k == valueless.end()) k = valueless.insert(valueless.end(), ColumnKept{p.ch->font, {}, {}});
          const XQChar* g = p.ch->string && p.ch->string->length > 0 ? p.ch->string->chars : nullptr;
          if (g && k->named.insert(g->code).second) k->chars.push_back(g->code);
          missing = true;
        }
        p.wanted = current;
        continue;
      }
      if (code <= 32 || code == kXQCharSyntheticSpace) p.wanted = current;
      if (p.wanted == current) continue;
      // A stand-in's characters are asked in the text's own family.
      p.font = OwnFaceOf(state, doc, p.font);
      std::vector<uint32_t>& text = asked[{p.font, p.wanted}];
      for (uint32_t v : xqTLCharValues(p.ch)) {
        if (std::find(text.begin(), text.end(), v) == text.end()) text.push_back(v);
      }
    }
    std::map<Key, StyledChoice> chosen;
    for (const auto& [key, text] : asked) chosen[key] = ChooseFacesFor(doc, key.first, key.second, text);
    struct Wants {
      std::map<const XQTextVisual*, PDF::YzvFont*> face;
    } wants;
    // A word space takes the face its font's letters took, where that face
    // has a space: left in the old face, the spaces of an italic range
    // read as upright runs between its words.
    for (const Place& p : places) {
      if (xqTLCharCode(p.ch) != 32) continue;
      const int current = FaceStyleOfDocFace(p.font);
      const int wanted = on ? (current | bit) : (current & ~bit);
      if (wanted == current) continue;
      auto at = chosen.find({OwnFaceOf(state, doc, p.font), wanted});
      if (at == chosen.end() || !at->second.face || at->second.face == p.ch->font) continue;
      if (xqFontCodeForUnicode(at->second.face, 32) < 0) continue;
      wants.face[p.ch] = at->second.face;
    }
    yzvErrorClear();
    // The boxes with a glyph column whose characters of a turned form a
    // face set across would take: each character named by that face.
    std::unordered_set<const XQGalley*> form_columns;
    for (const Place& p : places) {
      auto at = chosen.find({p.font, p.wanted});
      if (at == chosen.end() || !at->second.face) continue;
      PDF::YzvFont* face = at->second.face;
      if (at->second.fallback && !ShowsAll(face, xqTLCharValues(p.ch))) face = at->second.fallback;
      yzvErrorClear();
      if (face == p.ch->font || xqFontWritesVertically(face)) continue;
      const std::vector<uint32_t> values = xqTLCharValues(p.ch);
      if (values.size() != 1 || !TakesVerticalForm(values[0]) || !InGlyphColumn(p.line)) continue;
      form_columns.insert(xqTLGalleyOfLine(p.line));
      auto c = std::find_if(forms_kept.begin(), forms_kept.end(), [&](const ColumnKept& k) { return k.face == face; });
      if (c == forms_kept.end()) c = forms_kept.insert(forms_kept.end(), ColumnKept{face, {}, {}});
      if (c->named.insert(values[0]).second) c->chars.push_back(values[0]);
    }
    ColumnTest in_column;
    for (const Place& p : places) {
      auto at = chosen.find({p.font, p.wanted});
      if (at == chosen.end()) continue;
      PDF::YzvFont* face = at->second.face;
      if (face && at->second.fallback) {
        // The own face keeps the characters it holds; the fallback takes
        // only those it lacks.
        if (!ShowsAll(face, xqTLCharValues(p.ch))) face = at->second.fallback;
        yzvErrorClear();
      }
      // A column set glyph by glyph in a font of its own vertical forms
      // (the comma at the cell's upper right, a small kana raised) keeps
      // that font where it holds a character whose form turns: a face set
      // across gave those their forms for writing across, a comma low at
      // the left. The whole column keeps it, bold drawn: its glyphs mixed
      // with the face's taller boxes read as lines printed over each other.
      if (face && face != p.ch->font && !xqFontWritesVertically(face) && form_columns.count(xqTLGalleyOfLine(p.line)) &&
          InGlyphColumn(p.line)) {
        face = nullptr;
      }
      // A face that writes only across is none for a column of vertical
      // writing: its glyphs ran off the column on a slant. Bold is drawn
      // synthetic; italic is named as not set.
      if (face && !xqFontWritesVertically(face) && in_column(p.ch, p.line)) {
        if (!(bit == 1 && on)) {
          auto c = std::find_if(column_kept.begin(), column_kept.end(),
                                [&](const ColumnKept& k) { return k.face == face; });
          if (c == column_kept.end()) c = column_kept.insert(column_kept.end(), ColumnKept{face, {}, {}});
          for (uint32_t v : xqTLCharValues(p.ch)) {
            if (c->named.insert(v).second) c->chars.push_back(v);
          }
        }
        face = nullptr;
      }
      if (face) {
        wants.face[p.ch] = face;
      } else if (bit == 1 && on) {
        if (!p.ch->syntheticBold) SetSynthetic(p.ch, p.line, 1);
        synthetic = true;
      } else {
        missing = true;
      }
    }
    if (!wants.face.empty()) {
      const int r = xqTLSelectSetFontEach(
          s,
          [](const XQTextVisual* c, void* data) -> PDF::YzvFont* {
            auto& face = static_cast<Wants*>(data)->face;
            auto it = face.find(c);
            return it == face.end() ? nullptr : it->second;
          },
          &wants, false, true);
      if (r) return r;
    }
    // A character the chosen face lacks is named with the face that set it:
    // the fallback, or its own font when none showed it.
    auto NoteFellBack = [&](const XQTextVisual* ch, PDF::YzvFont* face, PDF::YzvFont* set_with) {
      const std::vector<uint32_t> u = xqTLCharValues(ch);
      const uint32_t code = u.empty() ? 0 : u[0];
      auto f = std::find_if(fell_back.begin(), fell_back.end(),
                            [&](const FellBack& b) { return b.face == face && b.fallback == set_with; });
      if (f == fell_back.end()) f = fell_back.insert(fell_back.end(), FellBack{face, set_with, {}, {}});
      if (code && f->named.insert(code).second) f->chars.push_back(code);
    };
    // What the characters took: a face that could not show a character
    // leaves it in its font, bold then drawn synthetic.
    for (const Place& p : places) {
      auto it = wants.face.find(p.ch);
      if (it == wants.face.end()) continue;
      // A space that kept its face is no character lost.
      if (xqTLCharCode(p.ch) == 32) continue;
      const StyledChoice& choice = chosen[{p.font, p.wanted}];
      if (p.ch->font == it->second) {
        const std::string name = ShownName(it->second);
        if (std::find(faces.begin(), faces.end(), name) == faces.end()) faces.push_back(name);
        // A fallback for characters the face lacks is said as such.
        if (it->second == choice.face && WidthOfFace(p.font) != WidthOfFace(it->second) &&
            std::none_of(width_lost.begin(), width_lost.end(), [&](const WidthLost& w) {
              return w.own == p.font && w.face == it->second;
            })) {
          width_lost.push_back({p.font, it->second, p.wanted});
        }
        // Only a character the own face lacks fell back; those it holds
        // were set with it, whichever face the fallback is.
        if (choice.fallback && it->second == choice.fallback && it->second != choice.face) {
          NoteFellBack(p.ch, choice.face, choice.fallback);
          NoteStandIn(state, it->second, p.font);
        }
        // A face of another family looks other than the text's own: said
        // as a fallback is, naming the face asked for.
        if (choice.otherFamily && it->second == choice.face) {
          NoteStandIn(state, it->second, p.font);
          const std::vector<std::string> names =
              StyledFaceNames(yzvStripSubsetPrefix(FontName(p.font).c_str()), p.wanted);
          // A font the file names not has no face names to ask by: it is
          // said as the user finds it, with the style asked of it.
          static const char* const kStyles[] = {"regular", "bold", "italic", "bold italic"};
          const std::string shown = ShownName(p.font);
          const std::string asked = shown != FontName(p.font) ? shown + " in " + kStyles[p.wanted & 3]
                                    : names.empty()           ? shown
                                                              : names.front();
          auto o = std::find_if(other_family.begin(), other_family.end(), [&](const OtherFamily& f) {
            return f.face == it->second && f.asked == asked;
          });
          if (o == other_family.end()) o = other_family.insert(other_family.end(), OtherFamily{asked, it->second, {}, {}});
          for (uint32_t v : xqTLCharValues(p.ch)) {
            if (o->named.insert(v).second) o->chars.push_back(v);
          }
        }
        continue;
      }
      if (choice.face && p.ch->font) NoteFellBack(p.ch, choice.face, p.ch->font);
      if (bit == 1 && on) {
        if (!p.ch->syntheticBold) SetSynthetic(p.ch, p.line, 1);
        synthetic = true;
      } else {
        missing = true;
      }
    }
    yzvErrorClear();
    // Said before the command's status, as Insert Text says its fallback.
    for (const FellBack& f : fell_back) {
      serverAddWarning(state, 50, fallbackFontWarning(f.chars, f.face, f.fallback).c_str());
      missing = true;
    }
    for (const ColumnKept& k : column_kept) serverAddWarning(state, 50, columnKeptWarning(k.chars, k.face).c_str());
    for (const ColumnKept& k : forms_kept) {
      std::string text = "The column of vertical writing that holds";
      text += placeTextCodeList(k.chars) + " keeps its font" + (bit == 1 && on ? ", drawn bold" : "") + ": font " +
              ShownName(k.face) + " would set " + (k.chars.size() == 1 ? "it" : "them") +
              " in the form for writing across";
      serverAddWarning(state, 50, text.c_str());
    }
    for (const ColumnKept& k : valueless) {
      std::string text = k.chars.size() == 1 ? "The glyph of code" : "The glyphs of codes";
      for (size_t n = 0; n < k.chars.size() && n < 16; ++n) text += (n ? ", " : " ") + std::to_string(k.chars[n]);
      if (k.chars.size() > 16) text += ", ...";
      text += std::string(" in font ") + ShownName(k.face) + (k.chars.size() == 1 ? " keeps its" : " keep their") +
              " style: " + (k.chars.size() == 1 ? "it reads" : "they read") +
              " as no character, and no other face can be matched to " + (k.chars.size() == 1 ? "it" : "them");
      serverAddWarning(state, 50, text.c_str());
    }
    for (const OtherFamily& o : other_family) {
      serverAddWarning(state, 50, fallbackFontWarning(o.chars, o.asked, ShownName(o.face)).c_str());
    }
    for (const WidthLost& w : width_lost) {
      static const char* const kStyles[] = {"regular", "bold", "italic", "bold italic"};
      auto width_word = [](int width) { return width < 0 ? "condensed" : width > 0 ? "extended" : "normal"; };
      const std::string text = "Font " + ShownName(w.own) + " has no " + kStyles[w.wanted & 3] + " face of its " +
                               width_word(WidthOfFace(w.own)) + " width: the text is set in font " +
                               ShownName(w.face) + ", of " + width_word(WidthOfFace(w.face)) + " width";
      serverAddWarning(state, 50, text.c_str());
    }
    edit.Commit();
    return 0;
  });
  if (rc != 0) return rc;
  for (const std::string& face : faces) {
    ezxml_t e = nullptr;
    xmlAddTextChild(state, result, "Face", "", &e);
    xmlSetStringAttr(state, e, "Name", face);
  }
  if (synthetic) xmlAddBoolChild(state, result, "SyntheticBold", true);
  // A face that could not be had is said, so that the change does not pass
  // for done while the text stays as it was.
  if (missing) xmlAddBoolChild(state, result, "MissingGlyphs", true);
  return 0;
}

int32_t CmdSetBold(ServerState* state, ezxml_t command, ezxml_t result) { return SetFaceStyle(state, command, result, 1); }
int32_t CmdSetItalic(ServerState* state, ezxml_t command, ezxml_t result) {
  return SetFaceStyle(state, command, result, 2);
}

// A value for every selected character, then the line is laid out anew.
template <typename Set>
int SetEachChar(XQTextSelection* s, Set set) {
  struct Job {
    Set* set;
  } job{&set};
  return xqTLSelectEnumChars(s,
                             [](XQTextVisual* ch, XQTextLine* line, int, void* data) -> int {
                               if (!ch || xqTLIsControlChar(ch)) return 0;
                               (*static_cast<Job*>(data)->set)(ch);
                               xqTLMarkChanged(line);
                               return 0;
                             },
                             &job);
}

int32_t CmdSetWordSpace(ServerState* state, ezxml_t command, ezxml_t result) {
  const float spacing = std::strtof(command->txt, nullptr);
  return RangeChange(state, command, result, [&](XQTextSelection* s) {
    const SpacingReach reach = s->count > 0 ? spacingReach(s) : SpacingReach{true, false};
    const int rc = xqTLSelectSetWordSpacing(s, spacing);
    if (!rc && reach.column)
      serverAddWarning(state, 50,
                       "Set Word Space: the selected text is a column of vertical writing, saved glyph by "
                       "glyph; its words keep their places");
    else if (!rc && !reach.realSpace)
      serverAddWarning(state, 50,
                       "Set Word Space: the selected text has no word spaces of its own; its words keep "
                       "their places");
    return rc;
  });
}

int32_t CmdSetTextStrokeWidth(ServerState* state, ezxml_t command, ezxml_t result) {
  const float width = float(xmlGetRealChild(command, "Width", 0));
  return RangeChange(state, command, result, [&](XQTextSelection* s) {
    return SetEachChar(s, [&](XQTextVisual* ch) { ch->lineWidth = width; });
  });
}

// The warning for characters of a box of vertical writing that a
// decoration left without it: a box holding a column is saved glyph by
// glyph, and only one of columns on the page has its rules drawn.
void warnColumnNotDecorated(ServerState* state, const std::vector<uint32_t>& chars, int kind) {
  if (chars.empty()) return;
  const bool one = chars.size() == 1;
  std::string text = one ? "Character" : "Characters";
  text += placeTextCodeList(chars);
  text += " of vertical writing ";
  text += one ? "is" : "are";
  text += kind ? " not struck through: a strike-through is drawn only in a text box of columns on the page"
               : " not underlined: an underline is drawn only in a text box of columns on the page";
  serverAddWarning(state, 50, text.c_str());
}

// After a paste: its underlines and strike-throughs on text of a box whose
// rules a save does not draw are taken off and said, each character once.
void warnBoxNotDecorated(ServerState* state, XQGalley* g) {
  std::vector<uint32_t> left[2];
  if (xqTLBoxDropUndrawnDecorations(g, left)) yzvErrorClear();
  warnColumnNotDecorated(state, left[0], 0);
  warnColumnNotDecorated(state, left[1], 1);
}

// Underline (0) or strike-through (1) on when the command's text is "true".
int32_t SetDecoration(ServerState* state, ezxml_t command, ezxml_t result, int kind) {
  const int on = yzvStrICmp(command->txt, "true") == 0 ? 1 : 0;
  return RangeChange(state, command, result, [&](XQTextSelection* s) {
    if (s->count <= 0) return 0;
    std::vector<uint32_t> left;
    const int rc = xqTLSelectSetDecoration(s, kind, on, &left);
    if (!rc) warnColumnNotDecorated(state, left, kind);
    return rc;
  });
}

int32_t CmdSetUnderline(ServerState* state, ezxml_t command, ezxml_t result) {
  return SetDecoration(state, command, result, 0);
}

int32_t CmdSetStrike(ServerState* state, ezxml_t command, ezxml_t result) {
  return SetDecoration(state, command, result, 1);
}

int32_t CmdSetTextColour(ServerState* state, ezxml_t command, ezxml_t result) {
  ezxml_t which = ezxml_child(command, "S");
  const bool stroke = which != nullptr;
  if (!which) which = ezxml_child(command, "F");
  const char* rgb = which ? xmlGetChildText(which, "RGB") : nullptr;
  const char* cmyk = which ? xmlGetChildText(which, "CMYK") : nullptr;
  if (!rgb && !cmyk) {
    YZV_REPORT(34, "Missing 'S/F' from colour definition");
    return 34;
  }
  const std::vector<float> values = getXMLFloatArray(rgb ? rgb : cmyk);
  const size_t channels = rgb ? 3 : 4;
  if (values.size() != channels + 1) {
    YZV_REPORT(29, "Wrong number of colour channels: %s", rgb ? rgb : cmyk);
    return 29;
  }
  XQColour colour{};
  colour.type = rgb ? 2 : 3;
  colour.count = uint8_t(channels);
  for (size_t i = 0; i < channels; ++i) colour.c[i] = values[i];
  const int convert = values[channels] != 0;
  return RangeChange(state, command, result, [&](XQTextSelection* s) {
    return stroke ? xqTLSelectSetStrokeColour(s, &colour, convert) : xqTLSelectSetColour(s, &colour, convert);
  });
}

// The galley's vertical alignment and whether it shrinks or stretches to fit.
int32_t CmdGetTextAlign(ServerState* state, ezxml_t command, ezxml_t result) {
  XQGalley* g = findGalleyByOID(state, command, nullptr);
  if (!g) return yzvErrorGet();
  ezxml_t align = nullptr;
  if (int32_t rc = xmlAddTextChild(state, result, "TextAlign", "", &align)) return rc;
  xmlSetStringAttr(state, align, "Valign", std::string(1, g->vAlign ? g->vAlign : 'T'));
  XQAutoFitSettings fit{};
  xqAutoFitInit(&fit);
  xqAutoFitLoad(&fit, g);
  ezxml_t fitting = nullptr;
  if (int32_t rc = xmlAddTextChild(state, result, "Fitting", "", &fitting)) return rc;
  xmlAddBoolChild(state, fitting, "Shrink", fit.doShrink != 0);
  xmlAddBoolChild(state, fitting, "Stretch", fit.doStretch != 0);
  if (g->vAlign == 'F') {
    xmlAddIntChild(state, align, "OnlyFitIfOverSet", fit.onlyFitIfOverSet);
    xmlAddTextChild(state, align, "IfSpaceAlign", std::string(1, char(fit.alignment ? fit.alignment : 'T')));
  }
  return 0;
}

// Fitting settings come with the replace command's reader; without them
// nothing changes.
int32_t CmdSetTextAlign(ServerState* state, ezxml_t command, ezxml_t) {
  if (!findGalleyByOID(state, command, nullptr)) return yzvErrorGet();
  if (!ezxml_child(command, "Fitting")) return 0;
  YZV_REPORT(26, "Fitting settings are not available");
  return 26;
}

// Kind names of paragraph style values.
const char* KindName(SDF::Obj* v) {
  if (!v) return "null";
  if (xqObjIsKind(v, 2)) return "name";
  if (xqObjIsKind(v, 4)) return "bool";
  if (xqObjIsKind(v, 5)) return xqObjGetDouble(v) == double(int64_t(xqObjGetDouble(v))) ? "int" : "float";
  return "null";
}

std::string ValueText(SDF::Obj* v) {
  if (!v) return "[NULL]";
  if (xqObjIsKind(v, 2)) return xqObjGetName(v);
  if (xqObjIsKind(v, 4)) return xqObjGetBool(v) ? "true" : "false";
  if (xqObjIsKind(v, 5)) {
    char text[64];
    const double n = xqObjGetDouble(v);
    if (n == double(int64_t(n))) std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n));
    else std::snprintf(text, sizeof text, "%.2f", n);
    return text;
  }
  if (xqObjIsKind(v, 3)) {
    std::string out;
    const auto* b = xqObjGetStringBytes(v, nullptr);
    for (int i = 0; i < xqObjSize(v) && out.size() < 100; ++i) {
      if (b[i] < 32 || b[i] > 126) {
        char oct[8];
        std::snprintf(oct, sizeof oct, "/%03o", b[i]);
        out += oct;
      } else {
        out += char(b[i]);
      }
    }
    return out;
  }
  return "[NULL]";
}

// The first line of each paragraph the selection touches.
std::vector<XQTextLine*> SelectedParagraphs(XQTextSelection* sel) {
  std::vector<XQTextLine*> heads;
  xqTLSelectEnumLines(sel,
                      [](XQTextLine* line, void* data) -> int {
                        auto* list = static_cast<std::vector<XQTextLine*>*>(data);
                        XQTextLine* head = xqTLParaFirstLine(line);
                        if (head && (list->empty() || list->back() != head)) list->push_back(head);
                        return 0;
                      },
                      &heads);
  return heads;
}

// A line alone in a ruled cell, kept as set from the start, is set again
// where it stands in its cell at an edit: centred or flush right there, it
// is so, and its alignment is told as the edit will keep it.
std::string ReadAlignText(XQTextLine* para, const char* name, SDF::Obj* v) {
  std::string text = ValueText(v);
  if (std::strcmp(name, "TextAlign") != 0 || !para || para->count == 0 || !xqTLEndsPara(para) ||
      xqTLParaGetAlign(para) != 'L') {
    return text;
  }
  if (para->prev && para->prev->galley == para->galley && !xqTLEndsPara(para->prev)) return text;
  const char in_cell = xqTLAlignInCell(para, para->bbox.left, para->bbox.right);
  if (in_cell == 'C' || in_cell == 'R') return std::string(xqAlignAttributeName(in_cell));
  // A box of this one line about the middle of its page or of the page's
  // text column: an edit sets it there again (xqTLSetAboutMiddle).
  XQGalley* g = xqTLGalleyOfLine(para);
  const bool alone = g && g->firstLine == para && !(para->next && para->next->galley == para->galley);
  float middle = 0;
  return alone && xqTLCentredByPlace(g, &middle) ? std::string(xqAlignAttributeName('C')) : text;
}

int32_t CmdGetParaAttribs(ServerState* state, ezxml_t command, ezxml_t result) {
  XQTextSelection* sel = nullptr;
  // A box or position not found (an OID a save renumbered) is an error: an
  // empty answer would read as a paragraph without settings.
  if (int32_t rc = getTextRangeByOID(state, command, result, &sel, nullptr, nullptr)) return rc;
  const std::vector<XQTextLine*> paras = SelectedParagraphs(sel);
  xqTLSelectFree(sel);
  for (ezxml_t key = ezxml_child(command, "Key"); key; key = key->next) {
    const char* name = ezxml_attr(key, "Name");
    if (!name) continue;
    for (XQTextLine* para : paras) {
      SDF::Obj* dict = xqTLParaGetDict(para, nullptr);
      SDF::Obj* v = dict ? xqDictFind(dict, name) : nullptr;
      ezxml_t k = nullptr;
      if (!v) {
        if (xmlAddTextChild(state, result, "Key", "none", &k) == 0) {
          xmlSetStringAttr(state, k, "Name", name);
          xmlSetStringAttr(state, k, "Type", "none");
        }
        continue;
      }
      if (xqObjIsKind(v, 7)) {
        if (xmlAddTextChild(state, result, "Key", "", &k)) continue;
        xmlSetStringAttr(state, k, "Name", name);
        xmlSetStringAttr(state, k, "Type", "array");
        for (int i = 0; i < xqObjSize(v); ++i) {
          SDF::Obj* item = xqArrayGet(v, i);
          if (!item || !xqObjIsKind(item, 1)) continue;
          ezxml_t d = nullptr;
          if (xmlAddTextChild(state, k, "Dict", "", &d)) continue;
          for (const auto& pair : xqDictEntries(item)) {
            ezxml_t e = nullptr;
            if (xmlAddTextChild(state, d, pair.first.c_str(), ValueText(pair.second), &e) == 0) {
              xmlSetStringAttr(state, e, "Type", KindName(pair.second));
            }
          }
        }
        continue;
      }
      if (xmlAddTextChild(state, result, "Key", ReadAlignText(para, name, v), &k) == 0) {
        xmlSetStringAttr(state, k, "Name", name);
        xmlSetStringAttr(state, k, "Type", KindName(v));
      }
    }
  }
  serverSetStatusOK(state);
  return 0;
}

// A value of the given kind from its text; false for a kind not known.
bool PutTyped(SDF::Obj* dict, const char* key, const std::string& type, const std::string& text) {
  if (type == "real" || type == "float") xqDictPutNumber(dict, key, std::strtod(text.c_str(), nullptr));
  else if (type == "int") xqDictPutNumber(dict, key, double(std::strtol(text.c_str(), nullptr, 10)));
  else if (type == "bool") xqDictPutBool(dict, key, text == "true");
  else if (type == "name") xqDictPutName(dict, key, text.c_str());
  else return false;
  return true;
}

// Paragraph settings that hold a number: a value given for one without a
// "Type" is that number, never a name the layout would not read.
bool NumericParaKey(const char* name) {
  static constexpr const char* kKeys[] = {"SpaceAfter", "SpaceBefore", "StartIndent", "EndIndent",
                                          "TextIndent", "Leading", "FontSize", "StrokeWidth",
                                          "DropCapRatio", "ListLevel", "FSwatch", "SSwatch"};
  for (const char* k : kKeys) {
    if (std::strcmp(name, k) == 0) return true;
  }
  return false;
}

// The largest length a paragraph setting takes: the side of the largest
// page, in points.
constexpr double kMaxParaLength = 14400;

// The whole text as a finite number; false for anything else.
bool ReadNumber(const std::string& text, double* out) { return xmlParseReal(text.c_str(), out); }

// A paragraph setting as text, to tell whether a new value is another one;
// a kind not told apart here is taken for changed.
std::string ParaValueText(SDF::Obj* v) {
  if (!v) return "";
  const int kind = xqObjGetKind(v);
  char text[64];
  if (kind == 2) return std::string("/") + xqObjGetName(v);
  if (kind == 4) return xqObjGetBool(v) ? "true" : "false";
  if (kind == 5 || kind == 6) {
    std::snprintf(text, sizeof text, "%.4f", xqObjGetDouble(v));
    return text;
  }
  std::snprintf(text, sizeof text, "<%p>", static_cast<void*>(v));
  return text;
}

// The values of a "Key" (its text split at every blank), checked: enough of
// them for the paragraphs, and a number in range for a setting that holds
// one. 0 or the code reported.
int32_t ParaItems(const char* name, const char* given, const std::string& text, size_t paras,
                  std::vector<std::string>* items) {
  items->clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    items->push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (items->size() > 1 && items->size() < paras) {
    YZV_REPORT(28, "Too few values for styles: %d", int(items->size()));
    return 28;
  }
  const std::string type = given ? given : "name";
  const bool number_kind = type == "real" || type == "float" || type == "int";
  if (NumericParaKey(name) && (!given || number_kind)) {
    for (const std::string& item : *items) {
      double number = 0;
      if (!ReadNumber(item, &number)) {
        if (given) {
          // A typed value reads as its type reads it, by its number prefix:
          // one that reads as no finite length is refused all the same.
          number = std::strtod(item.c_str(), nullptr);
          if (std::isfinite(number) && std::fabs(number) <= kMaxParaLength) continue;
          YZV_REPORT(28, "%s out of range: %s", name, item.c_str());
          return 28;
        }
        YZV_REPORT(35, "%s takes a number, not '%s'", name, item.c_str());
        return 35;
      }
      // A length past the largest page (or a hostile one) would set the
      // text nowhere, or stop it moving at all once it grew beyond a
      // float: refused, nothing changed.
      if (std::fabs(number) > kMaxParaLength) {
        YZV_REPORT(28, "%s out of range: %s", name, item.c_str());
        return 28;
      }
      // Lines a negative leading sets climb back over the ones before.
      if (std::strcmp(name, "Leading") == 0 && number < 0) {
        YZV_REPORT(28, "%s out of range: %s", name, item.c_str());
        return 28;
      }
    }
  }
  // An alignment the layout does not know was set and then read as none:
  // the answer said OK of a change no paragraph took.
  if (std::strcmp(name, "TextAlign") == 0 && (!given || type == "name")) {
    for (const std::string& item : *items) {
      if (xqAlignAttributeCode(item.c_str()) == 0 && yzvStrICmp(item.c_str(), "Auto") != 0) {
        YZV_REPORT(35, "%s takes Start, Center, End, Justify, JustifyAll, JustifyRight or Auto, not '%s'", name,
                   item.c_str());
        return 35;
      }
    }
  }
  return 0;
}

// The box whose last text the line's paragraph is (no line with ink after
// it in its box, nor in a box its text runs on into), or null.
XQGalley* ParaEndsItsBox(XQTextLine* line) {
  XQTextLine* last = line ? xqTLParaLastLine(line) : nullptr;
  XQGalley* g = last ? xqTLGalleyOfLine(last) : nullptr;
  if (!g) return nullptr;
  int walked = 0;
  for (XQTextLine* l = last->next; l; l = l->next) {
    if (xqTLHasInk(l) || ++walked > kXQMaxGalleyLines) return nullptr;
  }
  return g;
}

// Whether the line's paragraph is the first text of its box (no line with
// ink before it in its box).
bool ParaOpensItsBox(XQTextLine* line) {
  XQTextLine* first = line ? xqTLParaFirstLine(line) : nullptr;
  if (!first || !xqTLGalleyOfLine(first)) return false;
  int walked = 0;
  for (XQTextLine* l = first->prev; l && l->galley == first->galley && walked < kXQMaxGalleyLines; l = l->prev, ++walked) {
    if (xqTLHasInk(l)) return false;
  }
  return true;
}

int32_t CmdSetParaAttribs(ServerState* state, ezxml_t command, ezxml_t result) {
  XQTextSelection* sel = nullptr;
  XQGalley* g = nullptr;
  XQPage* page = nullptr;
  if (int32_t rc = getTextRangeByOID(state, command, nullptr, &sel, &g, &page)) return rc;
  const std::vector<XQTextLine*> paras = SelectedParagraphs(sel);
  XQTextLine* first = sel->line;
  xqTLSelectFree(sel);
  // The links and markup over the box's words follow the lines the new
  // settings move.
  std::vector<XQLinkWords> links;
  xqTLNoteLinkWords(page, g, &links);
  // Nothing to set, or a setting without a value, changes nothing: said
  // before any paragraph changes, not answered "OK".
  if (!ezxml_child(command, "Key")) {
    YZV_REPORT(34, "Expected %s", "Key");
    return 34;
  }
  // Every value is checked before any paragraph changes, so that a refusal
  // leaves every paragraph as it was.
  for (ezxml_t key = ezxml_child(command, "Key"); key; key = key->next) {
    const char* name = ezxml_attr(key, "Name");
    const char* type = ezxml_attr(key, "Type");
    if (!name || (type && std::strcmp(type, "array") == 0)) continue;
    if (!*key->txt) {
      YZV_REPORT(10, "No value for %s", name);
      return 10;
    }
    std::vector<std::string> items;
    if (const int32_t rc = ParaItems(name, type, key->txt, paras.size(), &items)) return rc;
  }
  // New space or leading may set lines over what stands beside them or
  // push the boxes below down the page: checked after, as a style change.
  LookChecks checks(page, g);
  // One step to undo: the paragraphs' settings and the lines they set.
  // What was changed before a failure stays, and is undone with it.
  XQUndoEdit edit(xqPageGetDoc(page), "paragraph attributes");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(first)) return 4;
  struct Commit {
    XQUndoEdit& e;
    ~Commit() { e.Commit(); }
  } commit{edit};
  // The paragraphs whose settings now differ: only lines set anew show
  // them, the reflow keeps every other line where it stands.
  std::vector<XQTextLine*> changed;
  std::vector<XQTextLine*> indented;  // of those, the ones whose indents changed
  std::vector<std::pair<XQTextLine*, float>> spaced;  // and how much space after each gained
  std::vector<std::pair<XQTextLine*, float>> spaced_before;  // how much space before each gained
  std::vector<std::pair<XQTextLine*, float>> leaded;  // a new leading, and the first line's height before it
  // The alignment each paragraph had: one that leaves flush right or centred
  // takes its lines' limits from its indents again.
  std::vector<char> aligned_was;
  for (XQTextLine* para : paras) aligned_was.push_back(xqTLParaGetAlign(para));
  // And the end indent its lines were set for: a justified paragraph's
  // right edge is where its lines ended, that indent in from it.
  std::vector<float> end_was;
  for (XQTextLine* para : paras) end_was.push_back(xqTLParaGetNumber(para, "EndIndent"));
  auto note = [&changed](XQTextLine* para) {
    if (changed.empty() || changed.back() != para) changed.push_back(para);
  };
  for (ezxml_t key = ezxml_child(command, "Key"); key; key = key->next) {
    const char* name = ezxml_attr(key, "Name");
    if (!name) continue;
    const char* given = ezxml_attr(key, "Type");
    const std::string type = given ? given : "name";
    if (type == "array") {
      std::vector<ezxml_t> dicts;
      for (ezxml_t d = ezxml_child(key, "Dict"); d; d = d->next) dicts.push_back(d);
      if (dicts.empty()) {
        YZV_REPORT(15, "no items to add to array in loadArrayFromXML");
        return 15;
      }
      for (XQTextLine* para : paras) {
        SDF::Obj* dict = xqTLSetParaDict(para, nullptr);
        if (!dict) continue;
        SDF::Obj* array = xqDictPutArray(dict, name);
        note(para);
        for (ezxml_t d : dicts) {
          SDF::Obj* item = xqArrayAppendDict(array);
          for (ezxml_t e = d->child; e; e = e->ordered) {
            if (xqDictFind(item, e->name)) continue;
            const std::string t = ezxml_attr(e, "Type") ? ezxml_attr(e, "Type") : "name";
            if (!PutTyped(item, e->name, t, e->txt)) {
              YZV_REPORT(35, "Unknown style attrib type '%s'", t.c_str());
              return 35;
            }
          }
        }
      }
      continue;
    }
    std::vector<std::string> items;
    if (const int32_t rc = ParaItems(name, given, key->txt, paras.size(), &items)) return rc;
    for (size_t i = 0; i < paras.size(); ++i) {
      const std::string& item = items.size() == 1 ? items[0] : items[i];
      SDF::Obj* dict = xqTLSetParaDict(paras[i], nullptr);
      if (!dict) continue;
      SDF::Obj* before = xqDictFind(dict, name);
      // Without a "Type", a setting that holds a number takes the item as
      // one, and refuses an item that is none.
      std::string kind = type;
      if (!given && (NumericParaKey(name) || (before && (xqObjIsKind(before, 5) || xqObjIsKind(before, 6))))) {
        double number = 0;
        if (!ReadNumber(item, &number)) {
          YZV_REPORT(35, "%s takes a number, not '%s'", name, item.c_str());
          return 35;
        }
        kind = "real";
      }
      if (kind == "name") {
        // The value it had, so that the client can undo.
        xmlAddTextChild(state, result, name, before && xqObjIsKind(before, 2) ? xqObjGetName(before) : "Default");
      }
      const std::string was = ParaValueText(before);
      const bool spacing = std::strcmp(name, "SpaceAfter") == 0;
      const bool spacing_before = std::strcmp(name, "SpaceBefore") == 0;
      const bool leading = std::strcmp(name, "LeadingMode") == 0 || std::strcmp(name, "Leading") == 0;
      const float space_was = spacing || spacing_before ? xqTLParaGetNumber(paras[i], name) : 0;
      const float height_was = leading ? xqTLLineHeight(paras[i]) : 0;
      if (!PutTyped(dict, name, kind, item)) {
        YZV_REPORT(35, "Unknown style attrib type '%s'", kind.c_str());
        return 35;
      }
      if (spacing) spaced.push_back({paras[i], xqTLParaGetNumber(paras[i], name) - space_was});
      if (spacing_before) spaced_before.push_back({paras[i], xqTLParaGetNumber(paras[i], name) - space_was});
      if (!before || ParaValueText(xqDictFind(dict, name)) != was) {
        note(paras[i]);
        const std::string key = name;
        // Mode and value set together re-pitch the lines once, from where
        // they stood before either changed.
        if (leading && std::none_of(leaded.begin(), leaded.end(), [&](const auto& p) { return p.first == paras[i]; })) {
          leaded.push_back({paras[i], height_was});
        }
        if ((key == "StartIndent" || key == "EndIndent" || key == "TextIndent") &&
            (indented.empty() || indented.back() != paras[i])) {
          indented.push_back(paras[i]);
        }
      }
      xqTLMarkChanged(paras[i]);
    }
  }
  // A setting the lines cannot take is kept, and the result says so.
  std::vector<std::string> warned;  // once a key, however many paragraphs refused it
  auto refused = [state, &warned](const char* key, int status) {
    if (status != 26) return false;
    const std::string note = std::string(key) + " not applied: " + yzvErrorMessage();
    yzvErrorClear();
    if (std::find(warned.begin(), warned.end(), key) == warned.end()) {
      warned.push_back(key);
      serverAddWarning(state, 26, note.c_str());
    }
    return true;
  };
  for (size_t i = 0; i < paras.size(); ++i) {
    if (std::find(indented.begin(), indented.end(), paras[i]) != indented.end()) continue;
    if (const int status = xqTLParaLeaveAlign(paras[i], aligned_was[i])) return status;
  }
  // A line alone in a table's cell that its new indents make wrap: the
  // cell's row is as high as before, which the answer tells of.
  std::vector<XQTextLine*> cell_lines;
  for (XQTextLine* para : indented) {
    const XQGalley* box = xqTLGalleyOfLine(para);
    if (box && box->cellRight > box->cellLeft && para == xqTLParaLastLine(para)) cell_lines.push_back(para);
  }
  for (XQTextLine* para : indented) {
    const size_t at = size_t(std::find(paras.begin(), paras.end(), para) - paras.begin());
    const int status = xqTLParaApplyIndents(para, at < end_was.size() ? end_was[at] : NAN);
    if (status && !refused("Indents", status)) return status;
  }
  for (const auto& [para, delta] : spaced) {
    if (const int status = xqTLParaApplySpaceAfter(para, delta)) return status;
  }
  // The boxes whose first paragraph gains space before, and whether they
  // showed all their text before it did.
  std::vector<std::pair<XQTextLine*, float>> opening;
  std::vector<bool> opening_fit;
  for (const auto& [para, delta] : spaced_before) {
    if (delta > 0.5f && ParaOpensItsBox(para)) {
      opening.push_back({para, delta});
      opening_fit.push_back(!xqTLGalleyHasOversetLine(xqTLGalleyOfLine(para)));
    }
  }
  for (const auto& [para, delta] : spaced_before) {
    const int status = xqTLParaApplySpaceBefore(para, delta);
    if (status && !refused("SpaceBefore", status)) return status;
  }
  for (const auto& [para, height_was] : leaded) {
    const int status = xqTLParaApplyLeading(para, height_was);
    if (status && !refused("Leading", status)) return status;
  }
  for (XQTextLine* para : changed) xqTLMarkParaForRelayout(para);
  if (first) {
    if (const int status = xqTLReflow(first)) return status;
  }
  for (XQTextLine* para : cell_lines) {
    XQTextLine* last = xqTLParaLastLine(para);
    const XQGalley* box = xqTLGalleyOfLine(para);
    if (!last || last == para || !box) continue;
    const float start = para->startX, end = para->endX;
    std::string words;
    int walked = 0;
    for (XQTextLine* l = para; l && walked < kXQMaxGalleyLines; l = l->next, ++walked) {
      const std::string own = xqTLLineWords(l);
      if (!own.empty()) words += (words.empty() ? "" : " ") + own;
      if (l == last || words.size() > 64) break;
    }
    char note[320];
    std::snprintf(note, sizeof note,
                  "Indents leave %.2f of the cell's %.2f points on page %d: “%s” no longer fits on one line",
                  double(std::max(0.0f, end - start)), double(box->cellRight - box->cellLeft),
                  xqPageGetIndex(page) + 1, words.c_str());
    serverAddWarning(state, 26, note);
  }
  checks.Changed();
  bool grew = growToRoom(page, g, checks.Watch(), false, checks.TextWas());
  // Space before the paragraph that opens its box moves the box's text
  // down inside it: where the box could not grow to take it, its last
  // lines were pushed out of it and hidden (a list item's one line, its
  // label left alone). The text goes back up, and the answer says so.
  for (size_t k = 0; k < opening.size() && !grew; ++k) {
    auto [para, delta] = opening[k];
    XQGalley* box = xqTLGalleyOfLine(para);
    if (!opening_fit[k] || !box || !xqTLGalleyHasOversetLine(box)) continue;
    if (xqTLParaApplySpaceBefore(para, -delta) == 0) {
      xqTLMarkParaForRelayout(para);
      if (const int status = xqTLReflow(para)) return status;
      char note[256];
      std::snprintf(note, sizeof note,
                    "SpaceBefore not applied: the paragraph opens its text box on page %d, which has no room for "
                    "%.2f points more and could not grow; its text stays where it was",
                    xqPageGetIndex(page) + 1, double(delta));
      serverAddWarning(state, 26, note);
    }
    yzvErrorClear();
  }
  // Space after a paragraph that ends its box lies below the box's text,
  // where no line of the box moves: what follows on the page moves down
  // by as much, as a box's growth moves it. Where nothing can, the answer
  // says that the space shows nowhere.
  XQGalley* end_box = nullptr;
  float end_space = 0;
  for (const auto& [para, delta] : spaced) {
    XQGalley* box = delta > 0.5f ? ParaEndsItsBox(para) : nullptr;
    if (box && (!end_box || box == end_box)) {
      end_box = box;
      end_space = std::max(end_space, delta);
    }
  }
  if (end_box) {
    std::vector<XQVisual*> boxes;
    if (const std::vector<XQVisual*>* all = xqPageGalleyList(page)) {
      for (XQVisual* b : *all) {
        if (const XQGalley* o = b ? xqTLGalleyOf(b) : nullptr; o && !o->removed) boxes.push_back(b);
      }
    }
    const float moved = xqTLGalleyMakeRoomBelow(end_box, boxes, end_space, checks.Watch());
    yzvErrorClear();
    if (moved > 0) {
      grew = true;
    } else {
      char note[256];
      std::snprintf(note, sizeof note,
                    "SpaceAfter shows no space: the paragraph ends its text box on page %d, and what lies below "
                    "it did not move",
                    xqPageGetIndex(page) + 1);
      serverAddWarning(state, 26, note);
    }
  }
  FollowWords(state, page, g, links, false, true);
  xqPageNextSerial(page);
  if (const int32_t rc = textBoxReportWatched(state, result, page, g, grew, true, checks.Watch())) return rc;
  checks.Warn(state);
  // Lines the new indents or alignment moved leave the copies of text
  // drawn twice with a painting between at their old place.
  serverWarnCopiesLeft(state, page);
  return 0;
}

int32_t CmdGetTextSpacing(ServerState* state, ezxml_t command, ezxml_t result) {
  XQTextSelection* sel = nullptr;
  if (int32_t rc = getTextRangeByOID(state, command, nullptr, &sel, nullptr, nullptr)) return rc;
  // Letter spacing is read from the printing characters alone, as Set Char
  // Space sets it: a space of the range kept its own, so any range of words
  // read as mixed and answered 0 for the value just set.
  // The spacing is read as shown, in page units: a page that sets its text
  // at size 1 and scales it by the matrix scales its spacing with it, and
  // read unscaled it answered a twelfth. One spacing over text of two sizes
  // (a note's raised number before its text) is one spacing, not mixed.
  struct Spacing {
    bool first_letter = true, first_word = true, same_letter = true, same_word = true;
    float letter = 0, word = 0;            // as shown, of the first character
    float letter_size = 1, word_size = 1;  // the size that character is shown at
  } sp;
  xqTLSelectEnumChars(sel,
                      [](XQTextVisual* ch, XQTextLine*, int, void* data) -> int {
                        auto* s = static_cast<Spacing*>(data);
                        if (!ch || xqTLIsControlChar(ch)) return 0;
                        const float size = ch->size > 0 ? ch->size : 1;
                        constexpr float kSame = 0.0005f;
                        const float word = xqTLOwnWordSpacing(ch);
                        if (s->first_word) {
                          s->word = word;
                          s->word_size = size;
                          s->first_word = false;
                        } else {
                          s->same_word = s->same_word && std::fabs(word - s->word) <= kSame;
                        }
                        if (!xqTLIsPrintingChar(ch)) return 0;
                        const float letter = xqTLOwnCharSpacing(ch);
                        if (s->first_letter) {
                          s->letter = letter;
                          s->letter_size = size;
                          s->first_letter = false;
                        } else {
                          s->same_letter = s->same_letter && std::fabs(letter - s->letter) <= kSame;
                        }
                        return 0;
                      },
                      &sp);
  const std::vector<XQTextLine*> paras = SelectedParagraphs(sel);
  xqTLSelectFree(sel);
  std::string after;
  bool same_after = true;
  for (size_t i = 0; i < paras.size(); ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", xqTLParaGetNumber(paras[i], "SpaceAfter"));
    if (i == 0) after = text;
    else same_after = same_after && after == text;
  }
  char buf[3][32];
  // In thousandths of the first character's size.
  const float letter = sp.same_letter ? std::round(sp.letter / sp.letter_size * 1000) : 0.0f;
  const float word = sp.same_word ? std::round(sp.word / sp.word_size * 1000) : 0.0f;
  std::snprintf(buf[0], sizeof buf[0], "%.2f", letter + 0.0f);
  std::snprintf(buf[1], sizeof buf[1], "%.2f", word + 0.0f);
  std::snprintf(buf[2], sizeof buf[2], "%.2f", same_after && !after.empty() ? std::strtod(after.c_str(), nullptr) : 0.0);
  xmlAddTextChild(state, result, "LetterSpace", buf[0]);
  xmlAddTextChild(state, result, "WordSpace", buf[1]);
  return xmlAddTextChild(state, result, "SpaceAfter", buf[2]);
}

// The page's URI link whose rectangle overlaps the given one most, when
// the overlap is more than 30 percent of the given rectangle; its index in
// "Annots" or -1.
int FindLinkMatch(XQPage* page, const XQRect& r, SDF::Obj** link) {
  *link = nullptr;
  SDF::Obj* annots = xqPageGetDict(page) ? xqDictFind(xqPageGetDict(page), "Annots") : nullptr;
  if (!annots || !xqObjIsKind(annots, 7)) return -1;
  const double area = double(r.right - r.left) * (r.top - r.bottom);
  double best = 0.3 * area;
  int found = -1;
  for (int i = 0; i < xqObjSize(annots); ++i) {
    SDF::Obj* a = xqArrayGet(annots, i);
    if (!a || !xqObjIsKind(a, 1)) continue;
    SDF::Obj* subtype = xqDictFind(a, "Subtype");
    SDF::Obj* action = xqDictFind(a, "A");
    SDF::Obj* s = action && xqObjIsKind(action, 1) ? xqDictFind(action, "S") : nullptr;
    SDF::Obj* rect = xqDictFind(a, "Rect");
    if (!subtype || !xqObjIsKind(subtype, 2) || std::strcmp(xqObjGetName(subtype), "Link") || !s || !xqObjIsKind(s, 2) ||
        std::strcmp(xqObjGetName(s), "URI") || !rect || !xqObjIsKind(rect, 7) || xqObjSize(rect) != 4) {
      continue;
    }
    double v[4];
    for (int k = 0; k < 4; ++k) v[k] = xqArrayGet(rect, k) && xqObjIsKind(xqArrayGet(rect, k), 5) ? xqObjGetDouble(xqArrayGet(rect, k)) : 0;
    const double w = std::min<double>(r.right, std::max(v[0], v[2])) - std::max<double>(r.left, std::min(v[0], v[2]));
    const double h = std::min<double>(r.top, std::max(v[1], v[3])) - std::max<double>(r.bottom, std::min(v[1], v[3]));
    if (w > 0 && h > 0 && w * h > best) {
      best = w * h;
      found = i;
      *link = a;
    }
  }
  return found;
}

int32_t SelectionRect(XQTextSelection* sel, XQPage* page, XQRect* out) {
  XQRect display{};
  if (int rc = xqTLSelectGetBounds(sel, &display, xqPageGetIndex(page))) return yzvErrorGet() ? yzvErrorGet() : rc;
  *out = xqPageRectFromDisplay(page, XQDisplayRect{display.top, display.left, display.bottom, display.right});
  if (out->top < out->bottom) std::swap(out->top, out->bottom);
  if (out->right < out->left) std::swap(out->right, out->left);
  return 0;
}

// A line piece's quadrilateral as /QuadPoints holds it: upper-left,
// upper-right, lower-left and lower-right of the text's own direction.
using LinkQuad = std::array<float, 8>;

// The page rectangle of each selected line's characters, in text order,
// each as a selection of that line alone would give it: a link over
// several lines is hit only over the characters selected, never over the
// unselected ends of its first and last line. With quads, each line's
// quadrilateral too (xqTLLineRunQuad), its rectangle then the quadrilateral's
// bounds; where a line gives none, its rectangle's own, upright.
int32_t SelectionLineRects(XQTextSelection* sel, XQPage* page, std::vector<XQRect>* out,
                           std::vector<LinkQuad>* quads = nullptr) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!xqSelectionCharEnds(sel, &l0, &i0, &l1, &i1)) return 0;
  int walked = 0;
  for (XQTextLine* l = l0; l && walked < kXQMaxGalleyLines; l = l->next, ++walked) {
    const int from = l == l0 ? i0 : 0;
    const int to = l == l1 ? i1 : l->count - 1;
    if (l->count > 0 && from <= to && to < l->count && l->page == page) {
      XQTextSelection* one = xqTLSelectionFromPositions(l, from, l, to);
      XQRect r{};
      const int32_t rc = one ? SelectionRect(one, page, &r) : 0;
      xqTLSelectFree(one);
      if (rc) return rc;
      // A line of nothing but a break shows no text to link.
      if (r.right > r.left && r.top > r.bottom) {
        if (quads) {
          LinkQuad q{};
          if (xqTLLineRunQuad(l, from, to, q.data())) {
            r = xqQuadBounds(q.data());
          } else {
            q = {r.left, r.top, r.right, r.top, r.left, r.bottom, r.right, r.bottom};
          }
          quads->push_back(q);
        }
        out->push_back(r);
      }
    }
    if (l == l1) break;
  }
  return 0;
}

// A group id above every one on the page: the line pieces of one link
// share it, so that they are known as one link.
int32_t NewLinkGroupId(XQPage* page) {
  int32_t highest = 0;
  for (int i = 0; i < xqPageAnnotCount(page); ++i) highest = std::max(highest, xqAnnotGetGroupId(xqPageGetAnnot(page, i)));
  return highest < 2147483647 ? highest + 1 : highest;
}

// The link match for the selection rectangle; for a selection over
// several lines, else the first match for one line's piece: a link in
// pieces, one per line, may cover too little of the whole rectangle.
int SelectionLinkMatch(XQPage* page, const XQRect& rect, const std::vector<XQRect>& pieces, SDF::Obj** link) {
  int found = FindLinkMatch(page, rect, link);
  for (size_t i = 0; found < 0 && pieces.size() > 1 && i < pieces.size(); ++i) found = FindLinkMatch(page, pieces[i], link);
  return found;
}

// Whether a printing character of the selection's text box, outside the
// selection, stands with its middle inside the rectangle: a part of an old
// link with one is text the link still covers.
bool UnselectedTextIn(XQTextSelection* sel, const XQRect& r) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!xqSelectionCharEnds(sel, &l0, &i0, &l1, &i1)) return false;
  XQTextLine* first = l0;
  for (int walked = 0; first->prev && first->prev->galley == l0->galley && walked < kXQMaxGalleyLines; ++walked) {
    first = first->prev;
  }
  bool selected = false;  // between l0 and l1
  int walked = 0;
  for (XQTextLine* l = first; l && l->galley == l0->galley && walked < kXQMaxGalleyLines; l = l->next, ++walked) {
    if (l == l0) selected = true;
    const int from = !selected ? l->count : l == l0 ? i0 : 0;
    const int to = !selected ? -1 : l == l1 ? i1 : l->count - 1;
    for (int i = 0; i < l->count; ++i) {
      if ((i >= from && i <= to) || !xqTLIsPrintingChar(l->chars[i])) continue;
      float q[8];
      if (!xqTLLineRunQuad(l, i, i, q)) continue;
      const XQRect box = xqQuadBounds(q);
      const float x = 0.5f * (box.left + box.right), y = 0.5f * (box.top + box.bottom);
      if (x > r.left && x < r.right && y > r.bottom && y < r.top) return true;
    }
    if (l == l1) selected = false;
  }
  return false;
}

// What of an old link lies beside the selection: its regions (the bounds
// of its quadrilaterals, else its rectangle) less the selected line
// pieces, each part cut off kept only where it holds text of its own.
// `cut` tells whether any piece met the link.
std::vector<XQRect> LinkRestBeside(SDF::Obj* link, XQTextSelection* sel, const std::vector<XQRect>& pieces, bool* cut) {
  *cut = false;
  std::vector<XQRect> left;
  SDF::Obj* points = xqDictFind(link, "QuadPoints");
  const int count = points && xqObjIsKind(points, 7) ? int(xqObjSize(points)) / 8 : 0;
  for (int i = 0; i < count && i < kXQMaxGalleyLines; ++i) {
    XQRect r{};
    if (xqAnnotQuadBBox(points, 8 * i, &r)) left.push_back(r);
  }
  if (left.empty()) {
    XQRect r{};
    if (!xqAnnotGetRect(link, &r)) return {};
    left.push_back(r);
  }
  for (const XQRect& s : pieces) {
    std::vector<XQRect> next;
    for (const XQRect& r : left) {
      if (!(s.right > r.left && s.left < r.right && s.top > r.bottom && s.bottom < r.top)) {
        next.push_back(r);
        continue;
      }
      *cut = true;
      const float top = std::min(r.top, s.top), bottom = std::max(r.bottom, s.bottom);
      const XQRect parts[] = {{r.top, r.left, s.top, r.right},
                              {s.bottom, r.left, r.bottom, r.right},
                              {top, r.left, bottom, s.left},
                              {top, s.right, bottom, r.right}};
      for (const XQRect& part : parts) {
        if (part.right > part.left && part.top > part.bottom && UnselectedTextIn(sel, part)) next.push_back(part);
      }
    }
    left.swap(next);
  }
  return left;
}

// What Insert Hyperlink gave the text under its link, kept in each link
// piece it makes: Delete Hyperlink takes off that and no more, so text
// underlined or coloured before it was linked keeps its own look.
constexpr const char* kLinkLookKey = "LinkLook";

struct LinkLook {
  bool underline = false;  // switched on by the link: none was on before
  bool coloured = false;   // the text had one plain colour, `was`
  XQColour was{};
  XQColour set{};
};

// A colour of components alone, which a link's look can hold and put back.
bool PlainColour(const XQColour* c) { return c && !c->alternate && !c->colorant[0] && !c->table && c->count <= 4; }

// Calls fn(c) for each character from (l0, i0) to (l1, i1) in text order
// until it answers false; false then.
template <class Fn>
bool EachCharBetween(XQTextLine* l0, int i0, XQTextLine* l1, int i1, Fn fn) {
  int walked = 0;
  for (XQTextLine* l = l0; l && walked < kXQMaxGalleyLines; l = l->next, ++walked) {
    const int from = l == l0 ? i0 : 0;
    const int to = l == l1 ? std::min(i1, l->count - 1) : l->count - 1;
    for (int i = std::max(from, 0); i <= to; ++i) {
      if (!fn(l->chars[i])) return false;
    }
    if (l == l1) break;
  }
  return true;
}

// The look the link will add over the selection, read before it changes
// anything: the underline when no character had one, the colour when its
// printing characters shared one plain colour, which then comes back.
LinkLook LinkLookBefore(XQTextSelection* sel, bool underline, const XQColour* colour) {
  LinkLook look;
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!xqSelectionCharEnds(sel, &l0, &i0, &l1, &i1)) return look;
  look.underline = underline && EachCharBetween(l0, i0, l1, i1, [](XQTextVisual* c) { return xqTLCharDecorationOn(c, 0) != 1; });
  if (!colour) return look;
  const XQColour* shared = nullptr;
  bool one = EachCharBetween(l0, i0, l1, i1, [&](XQTextVisual* c) {
    if (!xqTLIsPrintingChar(c)) return true;
    const XQColour* fill = xqTextColourGet(&c->fill);
    if (!PlainColour(fill) || (shared && xqColourDiffers(shared, fill))) return false;
    shared = fill;
    return true;
  });
  if (one && shared) {
    look.coloured = true;
    look.was.type = shared->type;
    look.was.count = shared->count;
    std::copy(shared->c, shared->c + 4, look.was.c);
    look.set.type = colour->type;
    look.set.count = colour->count;
    std::copy(colour->c, colour->c + 4, look.set.c);
  }
  return look;
}

void PutLookColour(SDF::Obj* look, const char* key, const XQColour& c) {
  SDF::Obj* a = xqDictPutArray(look, key);
  xqArrayAppendNumber(a, c.type);
  for (int i = 0; i < c.count; ++i) xqArrayAppendNumber(a, c.c[i]);
}

bool GetLookColour(SDF::Obj* look, const char* key, XQColour* out) {
  SDF::Obj* a = xqDictGetArray(look, key);
  const int n = a ? xqObjSize(a) : 0;
  if (n < 1 || n > 5) return false;
  for (int i = 0; i < n; ++i) {
    SDF::Obj* v = xqArrayGet(a, i);
    if (!v || !xqObjIsKind(v, 5) || !std::isfinite(xqObjGetDouble(v))) return false;
  }
  // The file's own entry: only a grey, RGB or CMYK colour with its number
  // of components is one to put back.
  const double type = xqObjGetDouble(xqArrayGet(a, 0));
  const int count = n - 1;
  if (!((type == 1 && count == 1) || (type == 2 && count == 3) || (type == 3 && count == 4))) return false;
  *out = XQColour{};
  out->type = uint8_t(type);
  out->count = uint8_t(count);
  for (int i = 1; i < n; ++i) out->c[i - 1] = std::clamp(float(xqObjGetDouble(xqArrayGet(a, i))), 0.0f, 1.0f);
  return true;
}

void StoreLinkLook(SDF::Obj* link, const LinkLook& look) {
  if (!look.underline && !look.coloured) return;
  SDF::Obj* d = xqDictPutDict(link, kLinkLookKey);
  if (look.underline) xqDictPutBool(d, "Underline", true);
  if (look.coloured) {
    PutLookColour(d, "Colour", look.set);
    PutLookColour(d, "Was", look.was);
  }
}

LinkLook ReadLinkLook(SDF::Obj* link) {
  LinkLook look;
  SDF::Obj* d = link && xqObjIsKind(link, 1) ? xqDictGetDict(link, kLinkLookKey) : nullptr;
  if (!d) return look;
  look.underline = xqDictGetBool(d, "Underline", false);
  look.coloured = GetLookColour(d, "Colour", &look.set) && GetLookColour(d, "Was", &look.was);
  yzvErrorClear();
  return look;
}

// An undo record the command keeps a hold on, to put its change back
// itself should the edit fail to take it.
struct SharedAction : XQUndoAction {
  explicit SharedAction(std::shared_ptr<XQUndoAction> a) : action(std::move(a)) {}
  void Undo() override { action->Undo(); }
  void Redo() override { action->Redo(); }
  std::shared_ptr<XQUndoAction> action;
};

// Insert Hyperlink; refuse_after >= 0 makes the page take that many link
// pieces and refuse the next, as a page that cannot take a link would.
// A URL that names a scheme of its own (not a web or mail address) is
// written with "http://" in front, so that a link never runs a script or
// opens a local file; the answer says so, as the link is not the one asked.
void WarnLinkTargetRewritten(ServerState* state, const char* url) {
  const std::string asked = url;
  const std::string target = xqLinkURL(url);
  if (target == asked) return;
  size_t i = 0;
  while (i < asked.size() && (std::isalnum(static_cast<unsigned char>(asked[i])) || asked[i] == '+' || asked[i] == '-' ||
                              asked[i] == '.'))
    ++i;
  const bool scheme = i > 0 && i < asked.size() && asked[i] == ':' && std::isalpha(static_cast<unsigned char>(asked[0])) &&
                      (i + 1 == asked.size() || !std::isdigit(static_cast<unsigned char>(asked[i + 1])));
  if (!scheme) return;  // a bare host name: "http://" is what was meant
  const std::string text = "URL \"" + asked + "\" is not a web or mail address: the link goes to \"" + target + "\"";
  serverAddWarning(state, 10, text.c_str());
}

int32_t InsertHyperlink(ServerState* state, ezxml_t command, ezxml_t result, int refuse_after) {
  XQTextSelection* sel = nullptr;
  XQPage* page = nullptr;
  XQRangeCut range_cut;
  if (int32_t rc = getTextRangeByOID(state, command, nullptr, &sel, nullptr, &page, &range_cut)) return rc;
  struct Free {
    XQTextSelection* s;
    ~Free() { xqTLSelectFree(s); }
  } hold{sel}, hold_cap{nullptr};
  XQRect rect{};
  if (int32_t rc = SelectionRect(sel, page, &rect)) return rc;
  const char* url = xmlGetChildText(command, "URL");
  if (!url || !*url) {
    YZV_REPORT(11, "URL missing for <%s>", "Insert Hyperlink");
    return 11;
  }
  std::vector<XQRect> pieces;
  std::vector<LinkQuad> quads;
  if (int32_t rc = SelectionLineRects(sel, page, &pieces, &quads)) return rc;
  // The initial leading the range is linked with it, as its copy holds
  // it: a piece of its own, first, and the link's look on its letters.
  XQVisual* initial = InitialLeading(state, page, sel, range_cut.head);
  XQTextSelection* cap = initial ? yzvDropCapSelection(initial) : nullptr;
  hold_cap.s = cap;
  if (cap) {
    std::vector<XQRect> cap_pieces;
    std::vector<LinkQuad> cap_quads;
    if (int32_t rc = SelectionLineRects(cap, page, &cap_pieces, &cap_quads)) return rc;
    if (cap_pieces.size() == cap_quads.size()) {
      pieces.insert(pieces.begin(), cap_pieces.begin(), cap_pieces.end());
      quads.insert(quads.begin(), cap_quads.begin(), cap_quads.end());
    }
  }
  SDF::Obj* old = nullptr;
  const int old_index = SelectionLinkMatch(page, rect, pieces, &old);
  // The whole edit is one undo step: the link pieces, the old link's
  // removal, the underline and the colour. A step that fails takes back
  // those before it, so a failure never leaves the text without its old
  // link or with half a new one.
  XQUndoEdit edit(xqPageGetDoc(page), "hyperlink");
  if (!edit.CaptureChain(sel->line)) return 4;
  if (cap && !edit.CaptureChain(cap->line)) return 4;
  ezxml_t annot = nullptr;
  struct Described {
    ezxml_t* element;
    bool kept = false;
    // The result describes a replaced link only when one was replaced.
    ~Described() {
      if (!kept && *element) ezxml_free(ezxml_cut(*element));
    }
  } described{&annot};
  if (old) {
    if (xmlAddTextChild(state, result, "Annot", "", &annot) || dictToXml(state, old, annot, true, 0, 1)) {
      YZV_REPORT(11, "Unable to dump annot dict for <%s>", "Insert Hyperlink");
      return 11;
    }
  }
  // No line gave a piece: the selection's own rectangle, upright.
  if (pieces.empty()) {
    pieces.assign(1, rect);
    quads.assign(1, LinkQuad{rect.left, rect.top, rect.right, rect.top, rect.left, rect.bottom, rect.right, rect.bottom});
  }
  // What is drawn again holds every piece.
  for (const XQRect& piece : pieces) {
    rect = XQRect{std::max(rect.top, piece.top), std::min(rect.left, piece.left), std::min(rect.bottom, piece.bottom),
                  std::max(rect.right, piece.right)};
  }
  // The old link with the line pieces it was split into, which share its
  // group id: replaced as one link.
  std::vector<SDF::Obj*> replaced;
  if (old_index >= 0) {
    replaced.push_back(old);
    const int32_t group = xqAnnotGetGroupId(old);
    for (int i = 0; group != 0 && i < xqPageAnnotCount(page); ++i) {
      SDF::Obj* a = xqPageGetAnnot(page, i);
      if (a != old && xqAnnotGetGroupId(a) == group && xqAnnotIsLinkLike(a)) replaced.push_back(a);
    }
  }
  // The colour is read before anything changes, so that the look the
  // link adds can be told from the text's own; a colour that cannot be
  // read still fails the command where it is set.
  ezxml_t colour_element = ezxml_child(command, "Colour");
  XQColour colour{};
  bool colour_read = false;
  if (colour_element) {
    XmlColour c{};
    colour_read = xmlGetColour(colour_element, &c) == 0;
    if (!colour_read) yzvErrorClear();
    colour.type = uint8_t(c.kind & 0xFF);
    colour.count = uint8_t(c.kind >> 8);
    std::copy(c.c, c.c + 4, colour.c);
  }
  const bool underline = !ezxml_child(command, "NoUnderline");
  const LinkLook look = LinkLookBefore(sel, underline, colour_element && colour_read ? &colour : nullptr);
  const int32_t group = pieces.size() > 1 ? NewLinkGroupId(page) : 0;
  int made = 0;
  for (size_t p = 0; p < pieces.size(); ++p) {
    const XQRect& piece = pieces[p];
    if (made == refuse_after) {
      YZV_REPORT(14, "%s", "The page refused the link annotation");
      return 14;
    }
    const int before = xqPageAnnotCount(page);
    if (int rc = xqPageAddLink(page, &piece, url, false)) return yzvErrorGet() ? yzvErrorGet() : rc;
    // A page that took no link reports nothing: the command must not
    // answer OK without one.
    if (xqPageAnnotCount(page) != before + 1) {
      YZV_REPORT(14, "%s", "The page refused the link annotation");
      return 14;
    }
    SDF::Obj* link = xqPageGetAnnot(page, xqPageAnnotCount(page) - 1);
    std::unique_ptr<XQUndoAction> added = link ? xqUndoAnnotAdded(page, link) : nullptr;
    if (!added || !edit.RecordAction(page, std::move(added))) {
      // Not kept for undo: the piece must not outlast the edit.
      xqPageTakeAnnot(page, link, nullptr);
      return 4;
    }
    ++made;
    // Readers take the link to be hit over its quadrilateral: its line's
    // words as they run, inside the rectangle that bounds it.
    xqLinkPutQuad(link, quads[p].data());
    if (group != 0) xqAnnotSetGroupId(xqPageGetDoc(page), link, group);
    StoreLinkLook(link, look);
  }
  // Linking words inside a link takes that link off them alone: the rest
  // of its words keep it, in copies over them, for they look as before
  // and would have lost it unseen.
  std::vector<SDF::Obj*> kept_whole;
  for (SDF::Obj* gone : replaced) {
    bool cut = false;
    const std::vector<XQRect> rests = LinkRestBeside(gone, sel, pieces, &cut);
    if (!cut) {
      // The link the selection matched goes as before; another piece of it
      // stays.
      if (gone != old) kept_whole.push_back(gone);
      continue;
    }
    for (const XQRect& rest : rests) {
      SDF::Obj* copy = xqAnnotCopyToRect(page, gone, rest, xqAnnotLineGroupId(page, gone));
      if (!copy) return yzvErrorGet() ? yzvErrorGet() : 4;
      std::unique_ptr<XQUndoAction> added = xqUndoAnnotAdded(page, copy);
      if (!added || !edit.RecordAction(page, std::move(added))) {
        xqPageTakeAnnot(page, copy, nullptr);
        return 4;
      }
    }
  }
  for (SDF::Obj* gone : replaced) {
    if (std::find(kept_whole.begin(), kept_whole.end(), gone) != kept_whole.end()) continue;
    std::unique_ptr<XQUndoAction> back;
    // 15: no longer on the page; any other failure undoes the edit.
    if (const int rc = xqPageTakeAnnot(page, gone, &back)) {
      if (rc == 15) continue;
      return rc;
    }
    // An edit that cannot keep the record drops it: the old link comes
    // back here, the pieces made before by the edit.
    if (!back) continue;
    std::shared_ptr<XQUndoAction> kept(std::move(back));
    if (!edit.RecordAction(page, std::make_unique<SharedAction>(kept))) {
      kept->Undo();
      return 4;
    }
  }
  std::vector<uint32_t> not_underlined;
  if (underline) {
    if (int rc = xqTLSelectSetDecoration(sel, 0, 1, &not_underlined)) return yzvErrorGet() ? yzvErrorGet() : rc;
    std::vector<uint32_t> cap_not_underlined;
    if (cap) {
      if (int rc = xqTLSelectSetDecoration(cap, 0, 1, &cap_not_underlined)) return yzvErrorGet() ? yzvErrorGet() : rc;
    }
  }
  if (colour_element) {
    if (!colour_read) {
      YZV_REPORT(11, "Unable to load colour for <%s>", "Insert Hyperlink");
      return 11;
    }
    if (int rc = xqTLSelectSetColour(sel, &colour, 0)) return yzvErrorGet() ? yzvErrorGet() : rc;
    if (cap) {
      if (int rc = xqTLSelectSetColour(cap, &colour, 0)) return yzvErrorGet() ? yzvErrorGet() : rc;
    }
  }
  edit.Commit();
  described.kept = true;
  xqPageNextSerial(page);
  warnColumnNotDecorated(state, not_underlined, 0);
  WarnLinkTargetRewritten(state, url);
  return xmlAddRedraw(state, result, page, rect, false);
}

int32_t CmdInsertHyperlink(ServerState* state, ezxml_t command, ezxml_t result) {
  return InsertHyperlink(state, command, result, -1);
}

bool IsLinkAnnot(SDF::Obj* a) {
  const char* subtype = a && xqObjIsKind(a, 1) ? xqAnnotGetSubtype(a) : nullptr;
  return subtype && !std::strcmp(subtype, "Link");
}

// Takes off the look the link's pieces say their Insert Hyperlink added,
// over each run of text a piece covers: the underline where it is still
// on, the colour where every printing character of the run still shows
// the link's. Each line chain is captured in the edit first. 0 or the code.
int32_t TakeLinkLook(XQPage* page, const std::vector<SDF::Obj*>& pieces, XQUndoEdit& edit) {
  std::vector<std::pair<SDF::Obj*, LinkLook>> looks;
  for (SDF::Obj* p : pieces) {
    const LinkLook look = ReadLinkLook(p);
    if (look.underline || look.coloured) looks.emplace_back(p, look);
  }
  if (looks.empty()) return 0;
  // Only the boxes a piece meets hold text it covers: the references are
  // loaded for those alone, not for every box of the page (each load walks
  // the page's annotations and takes room of the page's own). A piece
  // whose rectangle cannot be read has every box looked at.
  std::vector<XQRect> rects;
  bool every = false;
  for (const auto& l : looks) {
    XQRect r{};
    if (xqAnnotGetRect(l.first, &r)) {
      rects.push_back(r);
    } else {
      every = true;
    }
  }
  auto meets = [&](const XQRect& frame) {
    if (every) return true;
    return std::any_of(rects.begin(), rects.end(), [&](const XQRect& r) {
      return std::min(r.right, frame.right) >= std::max(r.left, frame.left) &&
             std::min(r.top, frame.top) >= std::max(r.bottom, frame.bottom);
    });
  };
  const std::vector<XQVisual*>* boxes = xqPageGalleyList(page);
  for (size_t b = 0; boxes && b < boxes->size(); ++b) {
    XQGalley* g = (*boxes)[b] ? xqTLGalleyOf((*boxes)[b]) : nullptr;
    if (!g || g->removed || !meets(g->group.header.bbox)) continue;
    int error = 0, count = 0;
    XQTextAnnotRef* refs = xqGalleyloadTextAnnotArray(page, g, &error, &count);
    if (error) return error;
    for (int r = 0; refs && r < count; ++r) {
      const XQTextAnnotRef& ref = refs[r];
      auto it = std::find_if(looks.begin(), looks.end(), [&](const auto& l) { return l.first == ref.annot; });
      if (it == looks.end() || !ref.line || ref.firstIndex > ref.lastIndex) continue;
      const LinkLook& look = it->second;
      bool underlined = false, coloured = look.coloured;
      EachCharBetween(ref.line, ref.firstIndex, ref.line, ref.lastIndex, [&](XQTextVisual* c) {
        underlined = underlined || xqTLCharDecorationOn(c, 0) == 1;
        if (xqTLIsPrintingChar(c)) coloured = coloured && !xqColourDiffers(xqTextColourGet(&c->fill), &look.set);
        return true;
      });
      if (!(look.underline && underlined) && !coloured) continue;
      if (!edit.CaptureChain(ref.line)) return 4;
      XQTextSelection* run = xqTLSelectionFromPositions(ref.line, ref.firstIndex, ref.line, ref.lastIndex);
      if (!run) return yzvErrorGet() ? yzvErrorGet() : 4;
      int rc = look.underline && underlined ? xqTLSelectSetDecoration(run, 0, 0) : 0;
      XQColour was = look.was;
      if (!rc && coloured) rc = xqTLSelectSetColour(run, &was, 0);
      xqTLSelectFree(run);
      if (rc) return yzvErrorGet() ? yzvErrorGet() : rc;
    }
  }
  return 0;
}

// Delete Hyperlink takes off the link found in the rectangle, with the
// line pieces it was made in and the underline and colour its insertion
// added, as one undo step; a failure part-way puts everything back.
int32_t CmdDeleteHyperlink(ServerState* state, ezxml_t command, ezxml_t result) {
  XQDoc* doc = serverEngineDocument(state);
  if (!doc) return reportNoDocument();
  int32_t page_index = 0;
  if (const char* n = xmlGetChildText(command, "PageNum")) page_index = int32_t(std::strtol(n, nullptr, 10)) - 1;
  XQPage* page = xqDocGetPage(doc, page_index);
  if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
  struct Release {
    XQPage* p;
    ~Release() { xqPageRelease(p); }
  } hold{page};
  YzvRect r{};
  if (int32_t rc = xmlGetRect(state, command, &r, "Delete Hyperlink", true)) return rc;
  std::vector<SDF::Obj*> gone;
  for (int i = xqPageAnnotCount(page) - 1; i >= 0 && gone.empty(); --i) {
    SDF::Obj* a = xqPageGetAnnot(page, i);
    XQRect box{};
    if (!IsLinkAnnot(a) || !xqAnnotGetRect(a, &box)) continue;
    if (box.left <= r.right && box.right >= r.left && box.bottom <= r.top && box.top >= r.bottom) gone.push_back(a);
  }
  yzvErrorClear();
  if (gone.empty()) {
    serverAddWarning(state, 10, "Hyperlink not found");
  } else {
    // A link in line pieces (one over several lines) goes whole: its
    // pieces share its group id.
    if (const int32_t group = xqAnnotGetGroupId(gone.front()); group != 0) {
      for (int k = 0; k < xqPageAnnotCount(page); ++k) {
        SDF::Obj* piece = xqPageGetAnnot(page, k);
        if (piece != gone.front() && IsLinkAnnot(piece) && xqAnnotGetGroupId(piece) == group) gone.push_back(piece);
      }
    }
    XQUndoEdit edit(doc, "delete hyperlink");
    try {
      if (int32_t rc = TakeLinkLook(page, gone, edit)) return rc;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      // A damaged page: the edit puts back what it changed.
      YZV_REPORT(11, "Unable to delete annot dict for <%s>", "Delete Hyperlink");
      return 11;
    }
    for (SDF::Obj* a : gone) {
      std::unique_ptr<XQUndoAction> back;
      if (xqPageTakeAnnot(page, a, &back)) {
        YZV_REPORT(11, "Unable to delete annot dict for <%s>", "Delete Hyperlink");
        return 11;
      }
      // An edit that cannot keep the record drops it: the piece is put
      // back here, the pieces before it by the edit.
      std::shared_ptr<XQUndoAction> kept(std::move(back));
      if (!edit.RecordAction(page, std::make_unique<SharedAction>(kept))) {
        kept->Undo();
        return 4;
      }
    }
    edit.Commit();
    xqPageNextSerial(page);
  }
  if (int32_t rc = xmlAddRedraw(state, result, page, XQRect{r.top, r.left, r.bottom, r.right}, false)) return rc;
  // The link went: the result says so, as the warning says when none did.
  if (!gone.empty()) serverSetStatusOK(state);
  return 0;
}

// Whether the bytes are UTF-8 throughout.
bool IsUtf8(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > bytes.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// A link's target as XML can hold it: control bytes, and bytes of a target
// that is not UTF-8, written as %XX, as a browser sends them. Raw, they
// left the whole results file unreadable.
std::string UriText(const std::string& bytes) {
  const bool utf8 = IsUtf8(bytes);
  std::string out;
  for (const char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && !utf8)) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

int32_t CmdGetHyperlinkURL(ServerState* state, ezxml_t command, ezxml_t result) {
  XQTextSelection* sel = nullptr;
  XQPage* page = nullptr;
  if (int32_t rc = getTextRangeByOID(state, command, nullptr, &sel, nullptr, &page)) return rc;
  XQRect rect{};
  std::vector<XQRect> pieces;
  int32_t rc = SelectionRect(sel, page, &rect);
  if (!rc) rc = SelectionLineRects(sel, page, &pieces);
  xqTLSelectFree(sel);
  if (rc) return rc;
  SDF::Obj* link = nullptr;
  if (SelectionLinkMatch(page, rect, pieces, &link) < 0) return 0;
  SDF::Obj* uri = xqDictFind(link, "A") ? xqDictFind(xqDictFind(link, "A"), "URI") : nullptr;
  if (uri && xqObjIsKind(uri, 3)) {
    return xmlAddTextChild(state, result, "URL",
                           UriText(std::string(reinterpret_cast<const char*>(xqObjGetStringBytes(uri, nullptr)),
                                               size_t(xqObjSize(uri)))));
  }
  return 0;
}

// Character runs of one attribute over the selection: consecutive
// characters with equal values make one "Key".
int32_t CmdGetTextAttribs(ServerState* state, ezxml_t command, ezxml_t result) {
  XQTextSelection* sel = nullptr;
  XQPage* page = nullptr;
  // A range that is not there is the command's error, not an empty answer.
  if (int32_t rc = getTextRangeByOID(state, command, result, &sel, nullptr, &page)) return rc;
  // One entry per selected position, so that the runs' counts add up to
  // the range the client named: a character of no font of its own (a
  // break, the space set between positioned words) stands for the next
  // character of its paragraph that has one. Left out, the runs after it
  // started early and the client styled the wrong characters.
  // A space set between positioned words keeps its own underline and
  // strike-through, which Set Underline and Set Strike give it.
  // A run of characters of no font shares the one character after it:
  // found once (`ahead`) until the walk passes it, not once each.
  struct Chars {
    std::vector<XQTextVisual*> list;
    std::vector<XQTextVisual*> own;
    std::vector<std::pair<XQTextLine*, int>> at;  // each entry's line and index there as shown
    XQTextVisual* ahead = nullptr;
  } chars;
  xqTLSelectEnumChars(sel,
                      [](XQTextVisual* ch, XQTextLine* line, int index, void* data) -> int {
                        if (!ch) return 0;
                        auto* out = static_cast<Chars*>(data);
                        if (!xqTLIsControlChar(ch)) {
                          if (ch == out->ahead) out->ahead = nullptr;
                          out->list.push_back(ch);
                          out->at.emplace_back(line, index);
                          out->own.push_back(ch);
                          return 0;
                        }
                        if (XQTextVisual* next = out->ahead) {
                          out->list.push_back(next);
                          out->at.emplace_back(line, index);
                          out->own.push_back(xqTLCharCode(ch) == kXQCharSyntheticSpace ? ch : next);
                          return 0;
                        }
                        XQVisual* galley = line ? line->galley : nullptr;
                        int walked = 0;
                        for (XQTextLine* l = line; l && walked < 100000; l = l->next) {
                          if (l != line && l->galley != galley) break;
                          for (int i = l == line ? index + 1 : 0; i < l->count && walked < 100000; ++i, ++walked) {
                            XQTextVisual* next = l->chars[i];
                            if (next && !xqTLIsControlChar(next)) {
                              out->ahead = next;
                              out->list.push_back(next);
                              out->at.emplace_back(line, index);
                              out->own.push_back(xqTLCharCode(ch) == kXQCharSyntheticSpace ? ch : next);
                              return 0;
                            }
                          }
                          if (xqTLEndsPara(l)) break;
                        }
                        return 0;
                      },
                      &chars);
  // The runs count the characters as the positions do, in reading order:
  // a line read right to left gives its entries the other way round.
  for (size_t from = 0; from < chars.at.size() && chars.at.size() == chars.list.size();) {
    size_t to = from;
    while (to < chars.at.size() && chars.at[to].first == chars.at[from].first) ++to;
    const std::vector<int> order = xqTLLineReadingOrder(chars.at[from].first);
    if (!order.empty()) {
      std::vector<int> read_at(order.size());
      for (size_t k = 0; k < order.size(); ++k) read_at[size_t(order[k])] = int(k);
      std::vector<size_t> entries(to - from);
      for (size_t k = 0; k < entries.size(); ++k) entries[k] = from + k;
      std::stable_sort(entries.begin(), entries.end(), [&](size_t a, size_t b) {
        return read_at[size_t(chars.at[a].second)] < read_at[size_t(chars.at[b].second)];
      });
      std::vector<XQTextVisual*> list, own;
      for (size_t e : entries) {
        list.push_back(chars.list[e]);
        own.push_back(chars.own[e]);
      }
      std::copy(list.begin(), list.end(), chars.list.begin() + long(from));
      std::copy(own.begin(), own.end(), chars.own.begin() + long(from));
    }
    from = to;
  }
  xqTLSelectFree(sel);
  XQDoc* doc = xqPageGetDoc(page);
  for (ezxml_t key = ezxml_child(command, "Key"); key; key = key->next) {
    const char* name = ezxml_attr(key, "Name");
    if (!name) continue;
    const std::string n = name;
    std::function<std::string(XQTextVisual*)> value;
    bool own_value = false;
    bool rgb = false;  // runs of a colour's swatch index, written as its RGB
    if (n == "FontSize") {
      value = [](XQTextVisual* ch) { return realText(std::round(ch->size * 100) / 100); };
    } else if (n == "StrokeWidth") {
      value = [](XQTextVisual* ch) { return realText(std::round(ch->lineWidth * 100) / 100); };
    } else if (n == "Underline" || n == "Strike") {
      const int kind = n == "Underline" ? 0 : 1;
      own_value = true;
      value = [kind](XQTextVisual* ch) { return std::string(xqTLCharDecorationOn(ch, kind) == 1 ? "true" : "false"); };
    } else if (n == "Bold" || n == "Italic") {
      const bool bold = n == "Bold";
      // Bold drawn synthetic (its face has none) is bold: Set Bold answered
      // that it made it so, and a second Set Bold must find it done.
      value = [bold](XQTextVisual* ch) {
        const bool on = ch->font && (bold ? ch->syntheticBold || xqFontReadsBold(ch->font)
                                          : xqFontReadsItalic(ch->font));
        return std::string(on ? "true" : "false");
      };
    } else if (n == "FontName" || n == "FontDisplayName") {
      // The clean name as the document's font list gives it (Set Font finds
      // the font by it), or the name shown, as the file gives it, without
      // its subset tag.
      const bool clean = n == "FontName";
      value = [clean](XQTextVisual* ch) {
        if (!ch->font) return std::string();
        char name[256] = {};
        if (clean) {
          xqFontGetName(ch->font, name, sizeof name);
        } else {
          std::snprintf(name, sizeof name, "%s", ShownName(ch->font).c_str());
        }
        const char* bare = xqFontSkipSubsetTag(name);
        const std::string shown = bare && *bare && std::strcmp(bare, "FPEF") != 0 ? bare : name;
        if (!clean) return shown;
        std::string full, family;
        xqFontSplitOwnName(ch->font, &full, &family, true);
        return full.empty() ? shown : full;
      };
    } else if (n == "Fill Swatches" || n == "Stroke Swatches" || n == "Fill RGB" || n == "Stroke RGB") {
      const bool fill = n == "Fill Swatches" || n == "Fill RGB";
      rgb = n == "Fill RGB" || n == "Stroke RGB";
      xqSwatchCatalogueQuiet(doc, nullptr);
      value = [doc, fill](XQTextVisual* ch) {
        const XQTextColourRef& ref = fill ? ch->fill : ch->stroke;
        const XQColour* colour = ref.own ? ref.own : ref.shared;
        return std::to_string(colour ? xqSwatchIndexOf(doc, colour, true) : -2);
      };
    } else {
      continue;
    }
    std::string current;
    int32_t run = 0;
    auto flush = [&] {
      if (!run) return;
      std::string text = current;
      if (rgb) {
        // The catalogue's colour of the index, an empty colour's where it
        // has none.
        XQColour colour{};
        const int index = std::atoi(current.c_str());
        if (index >= 0 && doc && xqHasSwatches(doc)) xqSwatchGet(&colour, doc, index);
        XQColour out{};
        xqColourToRGB(&out, &colour);
        text = realText(out.c[0]) + " " + realText(out.c[1]) + " " + realText(out.c[2]);
      }
      ezxml_t k = nullptr;
      if (xmlAddTextChild(state, result, "Key", text, &k) == 0) {
        xmlSetStringAttr(state, k, "Name", n);
        xmlSetIntAttr(state, k, "GlyphCount", run);
        if (rgb) xmlSetStringAttr(state, k, "SwatchIndex", current);
      }
    };
    for (size_t i = 0; i < chars.list.size(); ++i) {
      const std::string v = value(own_value ? chars.own[i] : chars.list[i]);
      // Runs count characters as positions do, a ligature's each.
      const auto& [at_line, at_index] = chars.at[i];
      const int32_t width = at_line && at_index >= 0 && at_index < at_line->count
                                ? xqTLCharTextLength(at_line->chars[at_index])
                                : 1;
      if (run && v == current) {
        run += width;
        continue;
      }
      flush();
      current = v;
      run = width;
    }
    flush();
  }
  return 0;
}

// The text of a text box between two points of the page.
// The unit direction a line's text runs in as the page is shown: its
// first character with an advance, from its lower-left to its lower-right
// corner; across the page where none has one.
std::pair<float, float> LineDirectionShown(const XQPage* page, const XQTextLine* l) {
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* ch = l->chars[i];
    if (!ch) continue;
    const XQDisplayPoint p0 = xqPageToDisplay(page, ch->header.quad[0]);
    const XQDisplayPoint p1 = xqPageToDisplay(page, ch->header.quad[3]);
    const float dx = p1.x - p0.x, dy = p1.y - p0.y;
    const float n = std::sqrt(dx * dx + dy * dy);
    if (n > 1e-3f && std::isfinite(n)) return {dx / n, dy / n};
  }
  return {1.0f, 0.0f};
}

// Whether the line's rectangle holds the point (as the page is shown).
bool LineHolds(const XQTextLine* l, XQDisplayPoint p) {
  const XQRect& r = l->bbox;
  const float top = std::max(r.top, r.bottom), bottom = std::min(r.top, r.bottom);
  const float left = std::min(r.left, r.right), right = std::max(r.left, r.right);
  return p.x >= left && p.x <= right && p.y >= bottom && p.y <= top;
}

// The box's line whose rectangle holds the point, with its index among the
// box's lines; null when none does.
XQTextLine* GalleyLineAt(XQGalley* g, XQDisplayPoint p, int* index) {
  const int lines = xqTLGalleyLineCount(g);
  XQTextLine* l = g->firstLine;
  for (int n = 0; l && n < lines; ++n, l = l->next) {
    if (LineHolds(l, p)) {
      *index = n;
      return l;
    }
  }
  return nullptr;
}

XQDisplayPoint CharCentreShown(const XQPage* page, const XQTextVisual* ch) {
  const XQPoint centre{(ch->header.quad[0].x + ch->header.quad[2].x) / 2, (ch->header.quad[0].y + ch->header.quad[2].y) / 2};
  return xqPageToDisplay(page, centre);
}

// A point's place along the line, in the way its text runs.
float AlongLine(const XQPage* page, const XQTextLine* l, XQDisplayPoint p) {
  const auto [ux, uy] = LineDirectionShown(page, l);
  return p.x * ux + p.y * uy;
}

int32_t CmdTextSelFromPoints(ServerState* state, ezxml_t command, ezxml_t result) {
  int32_t page_index = 0;
  if (int32_t rc = xmlReadWholeAttr(command, "PageNum", 0, &page_index)) return rc;
  if (page_index == -1) {
    YZV_REPORT(34, "'%s'", "PageNum");
    return 34;
  }
  XQPage* page = serverEditEnginePage(state, page_index);
  if (!page) return yzvErrorGet();
  const std::vector<XmlPoint> points = getXMLPointsArray(command);
  if (points.empty()) {
    YZV_REPORT(3, "Start point not supplied");
    return 3;
  }
  // The points as the page is shown, where the lines run: given so while
  // the rotation switch is on, as the server reports places; on the
  // unturned page when it is off. Read unturned on a turned page, points
  // given as shown found no line or the wrong one, and the characters
  // between them were taken across the line, not along it.
  auto shown = [&](const XmlPoint& p) {
    return state->rotation ? XQDisplayPoint{p.x, p.y} : xqPageToDisplay(page, XQPoint{p.x, p.y});
  };
  const XQDisplayPoint a = shown(points[0]), b = shown(points.size() > 1 ? points[1] : points[0]);
  // The selection found, written to the result; none found is the error.
  auto answer = [&](XQTextSelection* sel) -> int32_t {
    if (!sel) {
      YZV_REPORT(3, "Unable to select text from points");
      return 3;
    }
    const int32_t rc = xmlAddTextSelection(state, result, sel, false);
    xqTLSelectFree(sel);
    if (rc) return rc;
    serverSetStatusOK(state);
    return 0;
  };
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g || reinterpret_cast<XQVisual*>(g) != v) continue;
    const int lines = xqTLGalleyLineCount(g);
    XQTextLine* l = g->firstLine;
    for (int n = 0; l && n < lines; ++n, l = l->next) {
      if (!LineHolds(l, a)) continue;
      if (a.x == b.x && a.y == b.y) {
        // One point, or two at one place, select from and to it: an empty
        // selection (a caret) before the first character whose middle lies
        // past it, or after the line's last one.
        int at = -1, last = -1;
        const float here = AlongLine(page, l, a);
        for (int i = 0; i < l->count; ++i) {
          if (!l->chars[i]) continue;
          last = i;
          if (at < 0 && AlongLine(page, l, CharCentreShown(page, l->chars[i])) >= here) at = i;
        }
        if (last < 0) continue;
        const int k = at < 0 ? last : at;
        XQTextSelection* sel = xqTLSelectionFromPositions(l, k, l, k);
        if (!sel) return answer(nullptr);
        const int32_t rc = xmlAddTextSelection(state, result, sel, false);
        xqTLSelectFree(sel);
        if (rc) return rc;
        if (ezxml_t e = ezxml_child(result, "TextSelection")) {
          const char* pos_text = ezxml_attr(e, "Pos");
          const int32_t pos = pos_text ? int32_t(std::strtol(pos_text, nullptr, 10)) : 0;
          xmlSetIntAttr(state, e, "Pos", pos + (at < 0 ? xqTLCharTextLength(l->chars[last]) : 0));
          xmlSetIntAttr(state, e, "GlyphCount", 0);
        }
        serverSetStatusOK(state);
        return 0;
      }
      // The end point on another line of the box: the text from the start
      // point to it, over the lines between. Taken along the start line
      // alone, the characters between the points' places across the page
      // were selected, from another part of the line.
      int m = 0;
      XQTextLine* e = LineHolds(l, b) ? nullptr : GalleyLineAt(g, b, &m);
      if (e) {
        XQTextLine *from = l, *to = e;
        XQDisplayPoint pa = a, pb = b;
        if (m < n) {
          std::swap(from, to);
          std::swap(pa, pb);
        }
        int first = -1, last = -1;
        for (int i = 0; i < from->count && first < 0; ++i) {
          if (from->chars[i] && AlongLine(page, from, CharCentreShown(page, from->chars[i])) >= AlongLine(page, from, pa) - 0.01f) {
            first = i;
          }
        }
        for (int i = to->count - 1; i >= 0 && last < 0; --i) {
          if (to->chars[i] && AlongLine(page, to, CharCentreShown(page, to->chars[i])) <= AlongLine(page, to, pb) + 0.01f) {
            last = i;
          }
        }
        // A start past its line's last character starts the next line; an
        // end before its line's first ends the line before.
        if (first < 0 && from != to && from->next) {
          from = from->next;
          first = 0;
        }
        if (last < 0 && to != from) {
          for (XQTextLine* before = from; before; before = before->next) {
            if (before->next == to) {
              to = before;
              last = before->count - 1;
              break;
            }
          }
        }
        return answer(first >= 0 && last >= 0 ? xqTLSelectionFromPositions(from, first, to, last) : nullptr);
      }
      // The characters of the line whose quads lie between the two points,
      // measured along the line: across the page for vertical or turned
      // text would take every character of its line.
      const auto [ux, uy] = LineDirectionShown(page, l);
      auto along = [&](XQDisplayPoint p) { return p.x * ux + p.y * uy; };
      int first = -1, last = -1;
      // A point on a character's middle takes it, whatever the rounding of
      // the turn.
      const float x0 = std::min(along(a), along(b)) - 0.01f, x1 = std::max(along(a), along(b)) + 0.01f;
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* ch = l->chars[i];
        if (!ch) continue;
        const XQPoint centre{(ch->header.quad[0].x + ch->header.quad[2].x) / 2,
                             (ch->header.quad[0].y + ch->header.quad[2].y) / 2};
        const float cx = along(xqPageToDisplay(page, centre));
        if (cx >= x0 && cx <= x1) {
          if (first < 0) first = i;
          last = i;
        }
      }
      return answer(first >= 0 ? xqTLSelectionFromPositions(l, first, l, last) : nullptr);
    }
  }
  YZV_REPORT(3, "No Galley contains start point");
  return 3;
}

struct PlaceTextJob {
  std::u16string text;
  std::string fontName;
  int weight = -1;  // "FontWeight": 0 regular, 1 bold, 2 italic, 3 bold italic; -1 not asked
  float size = 0;
  YzvRect rect{};
  XQColour fill{}, stroke{};
  char align = 'L';
  bool at_point = false;  // a "Rect" of a corner alone: the text runs from it
  bool warned = false;
  bool missingSaid = false;  // characters no font had, said once for all pages
  bool fontSaid = false;     // the font asked for is not there, said once
  bool printedOver = false;  // said of one box, once for all pages
  bool fellBack = false;     // letters a symbol font lacks said once, for all pages
  std::unordered_set<std::string> unjoined;  // fonts warned of, once for all pages
};

// Text placed past an edge of its page is not shown there: the result
// says so, as of an overset, where it said OK of a box placed wholly off
// the page. One such warning per result, as the overset's.
void warnPlacedOffPage(ServerState* state, XQPage* page, XQGalley* g) {
  XQDisplayRect shown{};
  if (!g || serverWarnedOverset(state) || !xqTLGalleyTextShown(g, &shown)) return;
  const XQDisplayRect media = xqPageRectToDisplay(page, xqPageGetMediaBox(page));
  const float top = std::max(media.top, media.bottom), bottom = std::min(media.top, media.bottom);
  const float left = std::min(media.left, media.right), right = std::max(media.left, media.right);
  const float past = std::max({left - shown.left, shown.right - right, shown.top - top, bottom - shown.bottom});
  constexpr float kSlack = 0.5f;
  if (!(past > kSlack)) return;
  const bool outside = shown.left >= right || shown.right <= left || shown.bottom >= top || shown.top <= bottom;
  const std::string oid = oidText(page, reinterpret_cast<XQVisual*>(g));
  char text[200];
  if (outside) {
    std::snprintf(text, sizeof text, "Off page: the text box %s lies outside page %d and is not shown", oid.c_str(),
                  xqPageGetIndex(page) + 1);
  } else {
    std::snprintf(text, sizeof text,
                  "Off page: the text of the text box %s reaches %.0f points past the edge of page %d and is not "
                  "shown there",
                  oid.c_str(), double(past), xqPageGetIndex(page) + 1);
  }
  serverAddWarning(state, 1, outside ? text : (text + xqTLGalleyOffPageWords(g)).c_str());
}

int32_t PlaceTextOnPage(ServerState* state, int32_t index, ezxml_t, ezxml_t result, void* user) {
  PlaceTextJob& job = *static_cast<PlaceTextJob*>(user);
  serverLog(state, "Placing Text on page %d", index);
  XQPage* page = index == state->editPage && state->editGalley ? state->editGalley->engine : serverSetEditPage(state, index);
  if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
  XQDoc* doc = xqPageGetDoc(page);
  // A weight asked for is the family's face of it: the document's font of
  // the name alone is whatever face it is.
  PDF::YzvFont* font = job.weight < 0 ? xqFontListFindFont(doc, job.fontName.c_str()) : nullptr;
  const bool listed = font != nullptr;
  if (!font) font = xqFontLoad(doc, job.fontName.c_str(), job.weight);
  // A rectangle of a corner alone is a point: the text runs from it, to
  // the right, both ways or to the left as it is aligned.
  const YzvRect r = job.rect;
  const bool at_point = job.at_point || (r.bottom == 0 && r.right == 0);
  // Text at a point takes the font asked for or none; a box takes the
  // nearest face there is, and says so.
  const bool named = listed || LoadedFontIsNamed(job.fontName.c_str(), font);
  if (!font || (at_point && !named)) {
    YZV_REPORT(26, "Font %s not available", ShownRequestName(job.fontName).c_str());
    return 26;
  }
  yzvErrorClear();
  if (!named && !job.fontSaid) {
    serverAddWarning(state, 26, FontNotAvailableNote(job.fontName, font).c_str());
    job.fontSaid = job.warned = true;
  }
  // The rectangle is read as the server reports the page's objects: as
  // the page is shown, turned by its rotation, while the rotation switch
  // is on; unturned when it is off. The text reads upright as shown.
  const bool shown = state->rotation != 0;
  XQDisplayRect display = shown ? XQDisplayRect{r.top, r.left, r.bottom, r.right}
                                : xqPageRectToDisplay(page, XQRect{r.top, r.left, r.bottom, r.right});
  if (at_point) {
    const XQDisplayPoint p = shown ? XQDisplayPoint{r.left, r.top} : xqPageToDisplay(page, XQPoint{r.left, r.top});
    const XQDisplayRect media = xqPageRectToDisplay(page, xqPageGetMediaBox(page));
    const float width = 4 * std::fabs(media.right - media.left);
    display = XQDisplayRect{p.y, p.x, p.y - 200, p.x + width};
    if (job.align == 'C') {
      display.left = p.x - width / 2;
      display.right = p.x + width / 2;
    } else if (job.align == 'R') {
      display.left = p.x - width;
      display.right = p.x;
    }
  }
  // The text goes in a paragraph at a time in one undo step, each broken
  // into lines once: a character at a time, each its own step copying the
  // box and the box reflowed at every word, a long text cost the square of
  // its length. Characters the font lacks go in in a fallback that has
  // them; those no font has are named in the warning.
  std::vector<uint32_t> missing;
  bool lacked = false;
  xqTLTakeUnjoinedFonts();
  XQTextLine* line = nullptr;
  {
    // The box, the insertion and the reflow after it are one step, which
    // holds the box as it was before the text: the reflow, an edit of its
    // own, held the whole placed text once more, some hundreds of bytes a
    // character. Undone, the box goes too, and the page is as it was.
    XQUndoEdit placing(doc, "insert");
    placing.MarkTextEdit();
    line = placeTextBox(placing, page, display, font, job.size);
    if (!line) return yzvErrorGet() ? yzvErrorGet() : 19;
    if (job.align && job.align != 'L') xqTLSetTextAlign(line, job.align);
    if (const int rc = placeTextInsert(line, job.text, font, job.size, job.fill.type ? &job.fill : nullptr,
                                       job.stroke.type ? &job.stroke : nullptr, &lacked, &missing)) {
      return yzvErrorGet() ? yzvErrorGet() : rc;
    }
    // A reflow that fails leaves the box as it was before the text, and
    // the page says so.
    if (const int rc = xqTLReflow(line)) return yzvErrorGet() ? yzvErrorGet() : rc;
    placing.Commit();
  }
  // Text placed at a point stands on it: the box goes up by the distance
  // from its top to its first line's baseline.
  if (at_point && line->galley) {
    // Up as the page is shown, which on a turned page is not the page's y.
    const float dy = display.top - xqPageToDisplay(page, line->origin).y;
    if (std::isfinite(dy) && std::fabs(dy) > 0.001f) {
      XQSelect* moved = xqSelectCreate(doc);
      const XQPoint from = xqPageFromDisplay(page, XQDisplayPoint{0, 0});
      const XQPoint to = xqPageFromDisplay(page, XQDisplayPoint{0, dy});
      XQMatrix up;
      up.e = to.x - from.x;
      up.f = to.y - from.y;
      const int rc = !moved ? 4 : xqSelectAdd(moved, page, line->galley) ? 4 : xqSelectTransform(moved, &up, page, nullptr);
      xqSelectFree(moved);
      if (rc) return yzvErrorGet() ? yzvErrorGet() : rc;
    }
  }
  xqPageNextSerial(page);
  XQVisual* box = line->galley;
  if (box) dumpVisObject(state, page, box, 0, result);
  // A symbol font asked for letters it has not: the letters went in in a
  // font that has them, said so, as Set Font says it.
  if (font->symbolFace && box && !job.fellBack) {
    std::vector<uint32_t> moved;
    std::unordered_set<uint32_t> seen;
    PDF::YzvFont* used = nullptr;
    XQGalley* galley = xqTLGalleyOf(box);
    for (XQTextLine* l = line; l && xqTLGalleyHasLine(galley, l); l = l->next) {
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* ch = l->chars[i];
        if (!ch || !ch->font || ch->font == font || !xqTLIsPrintingChar(ch)) continue;
        if (!used) used = ch->font;
        for (uint32_t v : xqTLCharValues(ch)) {
          if (v > 0x20 && seen.insert(v).second) moved.push_back(v);
        }
      }
    }
    if (!moved.empty()) {
      serverAddWarning(state, 50, fallbackFontWarning(moved, font, used).c_str());
      job.fellBack = true;
    }
  }
  if (!missing.empty() && !job.missingSaid) {
    serverAddWarning(state, 11, placeTextMissingWarning(job.fontName, missing).c_str());
    job.missingSaid = job.warned = true;
  }
  // Arabic letters set in a font without their joined forms are drawn
  // apart: said, as Insert Text says it.
  for (const std::string& unjoined : xqTLTakeUnjoinedFonts()) {
    if (!job.unjoined.insert(unjoined).second) continue;
    serverAddWarning(state, 50, xqTLUnjoinedWarning(unjoined).c_str());
    job.warned = true;
  }
  if (box) {
    serverWarnOverset(state, page, xqTLGalleyOf(box));
    warnPlacedOffPage(state, page, xqTLGalleyOf(box));
    serverWarnRunaround(state, page, xqTLGalleyOf(box));
    serverWarnPushed(state, page, xqTLGalleyOf(box));
    // Said of the first box over other text: a range of pages alike would
    // say it of every page.
    if (!job.printedOver) job.printedOver = serverWarnNewBoxPrintsOver(state, page, xqTLGalleyOf(box));
  }
  return 0;
}

// The name of the face a font file holds, the file made known to the
// font lookup of this process: 0, or the code reported.
int32_t placedFontFileFace(ServerState* state, const char* given, std::string* name) {
  std::string path;
  if (int32_t rc = resolveServerPath(state, given, PathUse::Read, &path)) return rc;
  try {
    if (std::shared_ptr<FT::FreeTypeLibrary> library = FT::GetGlobalLibrary()) {
      if (std::shared_ptr<FT::FreeTypeFace> face = library->OpenFaceFromFile(StringRef(path))) {
        if (face->GetFTFace() && face->GetGlyphCount() > 0) {
          *name = face->GetPostScriptName();
          if (name->empty()) *name = face->GetFamilyName();
        }
      }
    }
  } catch (const std::exception&) {
    name->clear();  // damaged data: no face
  }
  if (name->empty() || !FontSupport::RegisterFontFiles(StringRef(path))) {
    name->clear();
    YZV_REPORT(26, "Font file '%s' holds no font that can be read", given);
    return 26;
  }
  return 0;
}

// The sizes a placed text may be set at.
constexpr double kPlacedSizeMin = 0.5, kPlacedSizeMax = 1000;

int32_t CmdPlaceText(ServerState* state, ezxml_t command, ezxml_t result) {
  PlaceTextJob job;
  ezxml_t rect = ezxml_child(command, "Rect");
  if (!rect) {
    YZV_REPORT(34, "No rect specified for %s", "Insert Text Box");
    return 34;
  }
  if (int32_t rc = xmlGetRect(state, rect, &job.rect, "Rect", false)) return rc;
  // Read without its other corner, the rectangle had no extent: the text
  // was set in a box of none, held whole, and the answer said so of text
  // the page showed.
  job.at_point = !ezxml_child(rect, "BottomLeft") && !ezxml_child(rect, "Right") && !ezxml_child(rect, "Width") &&
                 !ezxml_child(rect, "Bottom") && !ezxml_child(rect, "Height");
  bool present = false;
  job.text = xmlGetChildTextW(command, "Contents", &present);
  if (!present) job.text = xmlGetChildTextW(command, "String", &present);
  if (!present) {
    YZV_REPORT(11, "Unable to read xml file, <%s> tag missing for <%s>", "String", "Text");
    return 11;
  }
  const char* font = xmlGetChildText(command, "FontName");
  const char* font_file = xmlGetChildText(command, "FontFile");
  if (font && *font) {
    job.fontName = font;
  } else if (font_file && *font_file) {
    // The text is set in the face the file holds: refused, with the file
    // named, when it holds none. Read as a font name missing, a font file
    // given was never looked at.
    if (int32_t rc = placedFontFileFace(state, font_file, &job.fontName)) return rc;
  } else {
    YZV_REPORT(11, "Unable to read xml file, <%s> and <%s> missing for <%s>", "FontName", "FontFile", "Text");
    return 11;
  }
  if (const char* w = xmlGetChildText(command, "FontWeight")) {
    job.weight = !yzvStrICmp(w, "bold") ? 1 : !yzvStrICmp(w, "italic") ? 2 : !yzvStrICmp(w, "bolditalic") ? 3 : 0;
  }
  const char* size = xmlGetChildText(command, "Size");
  if (!size) {
    YZV_REPORT(11, "Unable to read xml file, <%s> missing for <%s>", "Size", "Text");
    return 11;
  }
  // The whole text is the size: read up to its first letter, "2e1" set
  // the text at 2 points and "1e9" at 1, as sizes taken.
  double size_read = 0;
  if (int32_t rc = xmlReadRealChild(command, "Size", kPlacedSizeMin, kPlacedSizeMax, 0, &size_read)) return rc;
  job.size = float(size_read);
  job.fill.type = 1;
  job.fill.count = 1;
  if (ezxml_t f = ezxml_child(command, "FillColour")) {
    XmlColour colour{};
    if (int32_t rc = xmlGetColour(f, &colour)) return rc;
    job.fill.type = uint8_t(colour.kind & 0xFF);
    job.fill.count = uint8_t(colour.kind >> 8);
    std::copy(colour.c, colour.c + 4, job.fill.c);
  }
  if (ezxml_t s = ezxml_child(command, "StrokeColour")) {
    XmlColour colour{};
    if (int32_t rc = xmlGetColour(s, &colour)) return rc;
    job.stroke.type = uint8_t(colour.kind & 0xFF);
    job.stroke.count = uint8_t(colour.kind >> 8);
    std::copy(colour.c, colour.c + 4, job.stroke.c);
  }
  job.align = xmlGetAlign(command);
  const PageRange range = getPageRange(state, command);
  if ((ezxml_attr(command, "TOID") || ezxml_attr(command, "OID")) && range.last > range.first) {
    YZV_REPORT(24, "Cannot specify an OID for multiple pages");
    return 24;
  }
  if (!state->doc) return reportNoDocument();
  // The text placed on every page of the range is one step: undone once,
  // the command is undone, not its last page alone.
  XQDoc* doc = serverEngineDocument(state);
  xqUndoGroupBegin(doc, "place text");
  const int32_t placed = forEachPage(state, range, false, true, command, result, PlaceTextOnPage, &job);
  xqTLUndoClose(doc);
  if (placed) return placed;
  if (!job.warned && !serverWarnedLayout(state)) serverSetStatusOK(state);
  return 0;
}


// The alignment of the paragraphs of a galley, all of them or those from
// the line at the start rectangle to the line at the end rectangle. No
// status is written.
int32_t CmdAlignParaText(ServerState* state, ezxml_t command, ezxml_t) {
  const char* gid = xmlGetChildText(command, "GID");
  if (!gid) {
    YZV_REPORT(12, "XML Parse Error: ,%s> missing for <%s>", "GID", "AlignParaText");
    return 12;
  }
  YzvRect start{}, end{};
  if (ezxml_t r = ezxml_child(command, "StartRect")) {
    if (int32_t rc = xmlGetRect(state, r, &start, "AlignParaText", true)) return rc;
  }
  if (ezxml_t r = ezxml_child(command, "EndRect")) {
    if (int32_t rc = xmlGetRect(state, r, &end, "AlignParaText", true)) return rc;
  }
  const char* align = xmlGetChildText(command, "Align");
  if (!align) {
    YZV_REPORT(12, "XML Parse Error: ,%s> missing for <%s>", "Align", "AlignParaText");
    return 12;
  }
  const char* name = !yzvStrICmp(align, "left")           ? "Start"
                     : !yzvStrICmp(align, "center")       ? "Center"
                     : !yzvStrICmp(align, "right")        ? "End"
                     : !yzvStrICmp(align, "justify")      ? "Justify"
                     : !yzvStrICmp(align, "justifyAll")   ? "JustifyAll"
                     : !yzvStrICmp(align, "justifyRight") ? "JustifyRight"
                                                          : "Auto";
  int32_t page_index = 0;
  if (const char* n = xmlGetChildText(command, "PageNum")) page_index = std::max(0, std::atoi(n) - 1);
  XQDoc* doc = serverEngineDocument(state);
  XQPage* page = doc && page_index < xqDocGetPageCount(doc) ? xqDocGetPage(doc, page_index) : nullptr;
  if (!page) {
    yzvErrorClear();
    YZV_REPORT(15, "Unable to load page for <%s>", "AlignParaText");
    return 15;
  }
  const int id = std::atoi(gid);
  XQGalley* g = xqTLGalleyFindById(page, id);
  if (!g || !g->firstLine) {
    xqPageRelease(page);
    YZV_REPORT(15, "Unable to locate galley with id: %d for <%s>", id, "AlignParaText");
    return 15;
  }
  // The lines of the galley, and the first and last to align.
  std::vector<XQTextLine*> lines;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && lines.size() < size_t(kXQMaxGalleyLines);
       l = l->next) {
    lines.push_back(l);
  }
  if (lines.empty()) {
    xqPageRelease(page);
    YZV_REPORT(15, "Unable to locate galley with id: %d for <%s>", id, "AlignParaText");
    return 15;
  }
  size_t from = 0, to = lines.size() - 1;
  const bool whole = start.top == 0 && start.left == 0 && start.bottom == 0 && start.right == 0 && end.top == 0 &&
                     end.left == 0 && end.bottom == 0 && end.right == 0;
  if (!whole) {
    auto at = [&](const YzvRect& r, size_t fallback) {
      const float x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
      for (size_t k = 0; k < lines.size(); ++k) {
        const XQRect b = xqPageRectFromDisplay(page, XQDisplayRect{lines[k]->bbox.top, lines[k]->bbox.left,
                                                                   lines[k]->bbox.bottom, lines[k]->bbox.right});
        if (x >= b.left && x <= b.right && y >= b.bottom && y <= b.top) return k;
      }
      return fallback;
    };
    from = at(start, lines.size());
    to = at(end, lines.size());
    if (from >= lines.size() || to >= lines.size() || to < from) {
      xqPageRelease(page);
      YZV_REPORT(15, "Unable to generate selection from galley id: %d and BBoxes for <%s>", id, "AlignParaText");
      return 15;
    }
  }
  // Each paragraph met from the first line to the last, all named before
  // the one layout that follows (a layout may move the lines).
  std::vector<XQTextLine*> firsts;
  for (size_t k = from; k <= to; ++k) {
    XQTextLine* first = xqTLParaFirstLine(lines[k]);
    if (first && (firsts.empty() || firsts.back() != first)) firsts.push_back(first);
  }
  int32_t rc = 0;
  for (size_t k = 0; k < firsts.size() && rc == 0; ++k) {
    SDF::Obj* dict = xqTLSetParaDict(firsts[k], nullptr);
    if (!dict) {
      yzvErrorClear();
      YZV_REPORT(15, "Unable to find paragraph %d for <%s>", int(k), "AlignParaText");
      rc = 15;
      break;
    }
    const char was = xqTLParaGetAlign(firsts[k]);
    xqDictPutName(dict, "TextAlign", name);
    if (const int status = xqTLParaLeaveAlign(firsts[k], was)) {
      rc = status;
      break;
    }
    // Every line of the paragraph is laid out again under its new alignment.
    XQTextLine* last = xqTLParaLastLine(firsts[k]);
    for (XQTextLine* l = firsts[k]; l; l = l->next) {
      l->edited = 1;
      if (l == last) break;
    }
    xqTLMarkChanged(firsts[k]);
    xqTLMarkForReflow(firsts[k]);
  }
  if (rc == 0 && !firsts.empty()) rc = xqTLReflow(g->firstLine);
  if (rc == 0) serverWarnCopiesLeft(state, page);
  xqPageRelease(page);
  return rc;
}

// Commands whose answer alone cannot tell success from silence: they end
// with "Status" "OK" when they succeed.
template <CommandHandler handler>
int32_t WithStatusOK(ServerState* state, ezxml_t command, ezxml_t result) {
  const int32_t rc = handler(state, command, result);
  // A box left overset, or set again without its run-around, says so in
  // place of "OK".
  if (rc == 0 && !serverWarnedLayout(state)) serverSetStatusOK(state);
  return rc;
}

}  // namespace

bool serverWarnNewBoxPrintsOver(ServerState* state, XQPage* page, XQGalley* g) {
  if (!state || !state->currentResult || !page || !g || g->removed || g->group.header.hidden) return false;
  // Only the lines its frame shows are drawn; all of them are new, so any
  // glyph of theirs that meets the page's other text prints over it.
  XQLooseTextByPage loose;
  XQGalleyInk ink;
  xqTLReadShownGalleyInk(g, &ink);
  // Drawn over nothing before: every meeting counts (with no list of what
  // it stood over, the check tells only what it meets).
  const std::vector<XQRect> none;
  const XQDrawnOver now = xqTLGalleyDrawnOver(&loose, g, &none, nullptr, nullptr, nullptr, nullptr, &ink, true);
  const int page_number = xqPageGetIndex(page) + 1;
  if (now.run > 0) {
    XQDrawnOverBefore before;
    before.shownOnly = true;
    const std::string oid = oidText(page, &g->group.header);
    const std::string said = xqTLTextNewlyOverText(&loose, g, before, nullptr, ink, ": ");
    serverAddWarning(state, 1, ("Printed over: the text box " + oid + " placed on page " +
                                std::to_string(page_number) + " prints over other text" + said)
                                   .c_str());
    return true;
  }
  if (!now.known) {
    const XQRect frame = xqRectNormalised(g->group.header.bbox);
    serverAddWarning(state, 1, xqTLDrawnOverNotCheckedMessage(page_number, frame.left, frame.top).c_str());
    return true;
  }
  return false;
}

void serverFreeClippings(ServerState* state) {
  // Profiles and marks belong to the run's text boxes.
  xqTLProfilesClear();
  xqTLInvisibleMarksClear();
  for (void* p : state->namedObjects) {
    auto* clip = static_cast<ServerClipping*>(p);
    std::free(clip->copy);
    delete clip;
  }
  state->namedObjects.clear();
}

int32_t insertHyperlinkWithRefusal(ServerState* state, ezxml_t command, ezxml_t result, int refuseAfter) {
  return InsertHyperlink(state, command, result, refuseAfter);
}

void RegisterTextCommands(CommandTable& table) {
  table.Bind("Dump Text Box", CmdDumpTextBox);
  table.Bind("Delete Text", CmdDeleteText);  // gives its own status
  table.Bind("Insert Text", WithStatusOK<CmdInsertText>);
  table.Bind("Copy Text", WithStatusOK<CmdCopyText>);
  table.Bind("Insert Undo", CmdInsertUndo);
  table.Bind("Get Profile", CmdGetProfile);
  table.Bind("Set Profile", CmdSetProfile);
  table.Bind("ShowInvisibles", CmdShowInvisibles);
  table.Bind("Set Font Size", CmdSetFontSize);
  table.Bind("Set Char Space", CmdSetCharSpace);
  table.Bind("Set Text Colour", CmdSetTextColour);
  table.Bind("Set Underline", CmdSetUnderline);
  table.Bind("Set Font", CmdSetFont);
  table.Bind("Place Text", CmdPlaceText);
  table.Bind("Set Bold", CmdSetBold);
  table.Bind("Set Italic", CmdSetItalic);
  table.Bind("Set Word Space", CmdSetWordSpace);
  table.Bind("Set Text Stroke Width", CmdSetTextStrokeWidth);
  table.Bind("Set Strike", CmdSetStrike);
  table.Bind("Get Para Attribs", CmdGetParaAttribs);
  table.Bind("Set Para Attribs", WithStatusOK<CmdSetParaAttribs>);
  table.Bind("AlignParaText", CmdAlignParaText);
  table.Bind("Get Text Spacing", CmdGetTextSpacing);
  table.Bind("Get Text Align", CmdGetTextAlign);
  table.Bind("Set Text Align", CmdSetTextAlign);
  table.Bind("Get Text Attribs", WithStatusOK<CmdGetTextAttribs>);
  table.Bind("Get Text Attributes", WithStatusOK<CmdGetTextAttribs>);
  table.Bind("Text Sel From Points", CmdTextSelFromPoints);
  table.Bind("Insert Hyperlink", WithStatusOK<CmdInsertHyperlink>);
  table.Bind("Delete Hyperlink", CmdDeleteHyperlink);
  table.Bind("Get Hyperlink URL", CmdGetHyperlinkURL);
}

}  // namespace kyv::Qestra
