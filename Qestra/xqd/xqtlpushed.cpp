#include "Qestra/xqd/xqtlpushed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

#include "Qestra/global/WideString.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlshape.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtllinesover.h"
#include "Qestra/xqd/xqvisqueries.h"

namespace kyv::Qestra {

void XQPushedBoxes::Heard(size_t by, XQGalley* grower,
                          const std::shared_ptr<const std::vector<XQShownWidget>>& widgets, XQGalley* g, bool moved,
                          float amount) noexcept {
  if (!g) return;
  try {
    if (const auto it = m_at.find(g); it != m_at.end()) {
      if (moved) m_pushed[it->second].down += amount;
      return;
    }
    if (moved) return;
    // The growing box's lines changed since the index last read them.
    if (grower) m_lines->Changed(grower);
    XQPushedBox p{g, by, xqRectNormalised(g->group.header.bbox)};
    xqTLReadGalleyInk(g, &m_ink);
    if (m_shownOnly) {
      xqTLNoteMarksKept(g, m_ink, m_lines, &p.marks);
      p.drawnOver.shownOnly = true;
      xqTLReadShownGalleyInk(g, &m_ink);
      xqTLNoteDrawnOver(m_loose, g, &p.drawnOver, m_lines, &m_ink);
    } else {
      xqTLNoteDrawnOver(m_loose, g, &p.drawnOver, m_lines, &m_ink);
      xqTLNoteMarksKept(g, m_ink, m_lines, &p.marks);
    }
    // The form fields of the page of the box that pushed it.
    p.widgets = widgets;
    p.widgetsWas = xqTLFieldsOver(g, p.widgets.get());
    p.areaKnown = xqTLGalleyShownArea(g, &p.area);
    if (p.areaKnown) p.outside = xqTLLinesOutside(g, p.area);
    m_at.emplace(g, m_pushed.size());
    m_pushed.push_back(std::move(p));
  } catch (const std::bad_alloc&) {
    // Out of memory: the box is not known as it stood, and not checked.
  }
}

XQPushWatch XQPushedBoxes::For(size_t by, XQGalley* grower,
                               std::shared_ptr<const std::vector<XQShownWidget>> widgets) {
  return [this, by, grower, widgets = std::move(widgets)](XQGalley* g, bool moved, float amount) {
    Heard(by, grower, widgets, g, moved, amount);
  };
}

XQPushedFound xqTLCheckPushedBox(const XQPushedBox& p, XQLooseTextByPage* loose, XQLineIndex* lines,
                                 XQGalleyInk* ink) {
  XQPushedFound found;
  XQPage* page = p.galley ? xqTLGalleyPage(p.galley) : nullptr;
  if (!page || p.galley->removed || !(p.down > 0)) return found;
  found.checked = true;
  const bool shown_only = p.drawnOver.shownOnly;
  if (shown_only) {
    xqTLReadShownGalleyInk(p.galley, ink);
  } else {
    xqTLReadGalleyInk(p.galley, ink);
  }
  XQDrawnOverBefore before = p.drawnOver;
  const XQPoint by = xqPageDeltaFromDisplay(page, 0, -p.down);
  const size_t was = before.over.size();
  for (size_t k = 0; k < was; ++k) {
    const XQRect& r = before.over[k];
    before.over.push_back(XQRect{r.top + by.y, r.left + by.x, r.bottom + by.y, r.right + by.x});
  }
  before.overMovedWithBox = true;
  xqTLExcuseBackdrops(p.galley, &before);
  const XQDrawnOver drawn = xqTLGalleyNewlyDrawnOver(loose, p.galley, before, lines, ink);
  found.run = drawn.run;
  found.known = drawn.known;
  found.fields = xqTLFieldsNewlyOver(p.galley, p.widgets.get(), p.widgetsWas, &found.run);
  if (drawn.run > 0) {
    found.over = xqTLTextNewlyOverText(loose, p.galley, before, lines, *ink, found.fields.empty() ? ": " : "; ");
  }
  // The marks are compared on the ink they were noted on.
  if (shown_only) xqTLReadGalleyInk(p.galley, ink);
  found.marks = xqTLGalleyNewlyMeetsMarksKept(p.galley, *ink, p.marks, lines);
  // Read against the area as it stands now: a form moved with the box
  // takes its box along, and hides nothing more.
  if (XQRect area{}; p.areaKnown && xqTLGalleyShownArea(p.galley, &area)) {
    found.hidden = std::max(0, xqTLLinesOutside(p.galley, area) - p.outside);
  }
  return found;
}

std::string xqTLPushedOverMessage(const XQPushedBox& p, const XQPushedFound& found, int32_t page_index) {
  if (!found.checked) return std::string();
  if (found.run > 0) {
    return xqTLOversetOverMessage(found.run, page_index, p.frame, found.fields, p.widgets.get(), p.galley) + found.over;
  }
  // Too much text about it to compare it all: not said to stay clear.
  if (!found.known) return xqTLDrawnOverNotCheckedMessage(int(page_index + 1), p.frame.left, p.frame.top);
  return std::string();
}

namespace {

// Within what the check of text drawn over takes for the same glyph.
bool SameGlyph(const XQRect& a, const XQRect& b) {
  return std::fabs(a.left - b.left) < 0.25f && std::fabs(a.right - b.right) < 0.25f &&
         std::fabs(a.top - b.top) < 0.25f && std::fabs(a.bottom - b.bottom) < 0.25f;
}

bool Meets(const XQRect& a, const XQRect& b) {
  return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

XQRect United(const XQRect& a, const XQRect& b) {
  return XQRect{std::max(a.top, b.top), std::min(a.left, b.left), std::min(a.bottom, b.bottom),
                std::max(a.right, b.right)};
}

// A glyph read as no character (a symbol with no Unicode value, which
// still draws) is named as a control code is.
void AppendUtf8(uint32_t code, std::string* out) {
  char bytes[5];
  const int n = yzvUtf8EncodeCodePoint(code < 32 || code == kXQCharSyntheticSpace ? uint32_t('?') : code, bytes);
  out->append(bytes, size_t(n));
}

// The first letters of a line's text, spaces between its words, cut at a
// word's end with "…" when there is more. A glyph read as no character
// reads as a space, as text does (a font's space may have no value); a
// line of nothing else (a proof's closing square alone) has those that
// still draw shown as "?". The space the page's reading puts where a gap
// parts two words drawn with none between is a space here too: passed
// over with the other controls, words so parted ran together.
std::string LineWords(const XQTextLine* l, int letters = 32, bool valueless_shown = false) {
  std::string out;
  int taken = 0;
  bool more = false;
  // Quoted as the line reads: a right-to-left line holds its characters
  // as shown, left to right, and quoted so its words read backwards. A
  // mark stretching an Arabic word is no letter of it.
  const std::vector<int> order = xqTLLineReadingOrder(l);
  const bool reordered = order.size() == size_t(l->count);
  for (int k = 0; k < l->count; ++k) {
    const int i = reordered ? order[size_t(k)] : k;
    const XQTextVisual* c = i >= 0 && i < l->count ? l->chars[i] : nullptr;
    if (!c || (xqTLIsControlChar(c) && !xqTLIsSpaceChar(c))) continue;
    if (reordered && xqTLIsStretchMark(l, i)) continue;
    if (taken == letters) {
      more = true;
      break;
    }
    if (!xqTLIsSpaceChar(c)) {
      // A ligature reads as all its letters, as a copy of the text does:
      // its first code alone would quote "Staton" for "Station".
      std::vector<uint32_t> values = xqTLCharValues(c);
      if (values.empty()) values.push_back(xqTLCharCode(c));
      for (const uint32_t v : values) {
        if (v) AppendUtf8(v, &out);
      }
      ++taken;
      continue;
    }
    const uint32_t code = valueless_shown && xqTLValuelessGlyphDrawsInk(c) ? uint32_t('?') : uint32_t(' ');
    if (code == ' ' && (out.empty() || out.back() == ' ')) continue;
    AppendUtf8(code, &out);
    ++taken;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.empty() && !valueless_shown) return LineWords(l, letters, true);
  if (more && !out.empty()) {
    const size_t space = out.rfind(' ');
    if (space != std::string::npos && space > out.size() / 2) out.erase(space);
    out += "…";
  }
  return out;
}

// The numbers of an array of `n` numbers, or false.
bool Numbers(SDF::Obj* array, size_t n, double* out) {
  if (!array || !xqObjIsKind(array, 7) || xqObjSize(array) != int(n)) return false;
  for (size_t i = 0; i < n; ++i) {
    SDF::Obj* v = xqArrayGet(array, int(i));
    if (!v || !xqObjIsKind(v, 5)) return false;
    out[i] = xqObjGetDouble(v);
  }
  return true;
}

// The page rectangle a form's box covers where the group draws it: the
// box through the form's own matrix, then the one it is placed with.
bool FormBox(const XQGroupVisual* group, XQRect* out) {
  double box[4], own[6] = {1, 0, 0, 1, 0, 0};
  if (!group->form || !Numbers(xqDictFind(group->form, "BBox"), 4, box)) return false;
  if (SDF::Obj* m = xqDictFind(group->form, "Matrix"); m && !Numbers(m, 6, own)) return false;
  const float* p = group->matrix;
  bool any = false;
  XQRect r{};
  for (const auto& [x0, y0] : {std::pair{box[0], box[1]}, {box[0], box[3]}, {box[2], box[1]}, {box[2], box[3]}}) {
    const double x1 = own[0] * x0 + own[2] * y0 + own[4], y1 = own[1] * x0 + own[3] * y0 + own[5];
    const float x = float(p[0] * x1 + p[2] * y1 + p[4]), y = float(p[1] * x1 + p[3] * y1 + p[5]);
    r = any ? XQRect{std::max(r.top, y), std::min(r.left, x), std::min(r.bottom, y), std::max(r.right, x)}
            : XQRect{y, x, y, x};
    any = true;
  }
  *out = r;
  return true;
}

}  // namespace

std::string xqTLLineWords(const XQTextLine* l, int letters) { return l ? LineWords(l, letters) : std::string(); }

std::string xqTLBoxAt(const XQGalley* box) {
  const XQRect frame = xqRectNormalised(box->group.header.bbox);
  char at[64];
  std::snprintf(at, sizeof at, "%.0f, %.0f", double(frame.left), double(frame.top));
  return at;
}

std::string xqTLLooseGlyphWords(std::vector<std::pair<XQRect, uint32_t>> glyphs) {
  std::sort(glyphs.begin(), glyphs.end(), [](const auto& a, const auto& b) {
    const float tall = std::max(a.first.top - a.first.bottom, b.first.top - b.first.bottom);
    const float da = a.first.top + a.first.bottom, db = b.first.top + b.first.bottom;
    if (std::fabs(da - db) > tall) return da > db;
    return a.first.left < b.first.left;
  });
  std::string out;
  const XQRect* last = nullptr;
  int taken = 0;
  for (const auto& [r, code] : glyphs) {
    if (++taken > 32) {
      out += "…";
      break;
    }
    if (last) {
      const float tall = std::max(r.top - r.bottom, last->top - last->bottom);
      const bool other_line = std::fabs((r.top + r.bottom) - (last->top + last->bottom)) > tall;
      if (other_line || r.left - last->right > 0.3f * tall) out += ' ';
    }
    AppendUtf8(code, &out);
    last = &r;
  }
  return out;
}

std::string xqTLTextNewlyOverText(XQLooseTextByPage* loose, XQGalley* g, const XQDrawnOverBefore& before,
                                  XQLineIndex* lines, const XQGalleyInk& ink, const char* lead) {
  XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
  auto* list = page ? xqPageGalleyList(page) : nullptr;
  if (!list || !loose || ink.glyphs.empty()) return std::string();
  try {
    // The other text's glyphs it prints over now, less those it was over.
    std::vector<XQRect> now;
    xqTLGalleyDrawnOver(loose, g, nullptr, nullptr, &now, nullptr, lines, &ink, before.shownOnly);
    std::vector<XQRect> was = before.over;
    std::sort(was.begin(), was.end(), [](const XQRect& a, const XQRect& b) { return a.left < b.left; });
    std::vector<XQRect> fresh;
    XQRect reach{};
    for (const XQRect& b : now) {
      auto at = std::lower_bound(was.begin(), was.end(), b.left - 0.25f,
                                 [](const XQRect& w, float left) { return w.left < left; });
      bool old = false;
      for (; at != was.end() && at->left <= b.left + 0.25f && !old; ++at) old = SameGlyph(*at, b);
      if (old) continue;
      reach = fresh.empty() ? b : United(reach, b);
      fresh.push_back(b);
    }
    if (fresh.empty()) return std::string();
    // Whose each one is: a line of another box, or the page's text no box
    // holds; and the line of this box whose glyph prints over it.
    struct Owner {
      XQTextLine* own = nullptr;
      const XQTextLine* line = nullptr;
      XQGalley* box = nullptr;
      uint32_t code = 0;
      bool loose = false;
    };
    std::vector<Owner> owners(fresh.size());
    // The glyphs by their left edge, each other glyph looked up among the
    // few that begin where it does.
    std::vector<uint32_t> by_left(fresh.size());
    for (size_t k = 0; k < fresh.size(); ++k) by_left[k] = uint32_t(k);
    std::sort(by_left.begin(), by_left.end(), [&](uint32_t a, uint32_t b) { return fresh[a].left < fresh[b].left; });
    auto same_as = [&](const XQRect& r, auto&& take) {
      auto at = std::lower_bound(by_left.begin(), by_left.end(), r.left - 0.25f,
                                 [&](uint32_t k, float left) { return fresh[k].left < left; });
      for (; at != by_left.end() && fresh[*at].left <= r.left + 0.25f; ++at) {
        if (SameGlyph(r, fresh[*at])) take(*at);
      }
    };
    // Which of the box's lines prints over each, within a bound on the
    // comparisons on a page of many glyphs (past it the paragraph is not
    // named, the line it prints over still is).
    constexpr int64_t kMaxWork = 4000000;
    int64_t work = 0;
    for (size_t k = 0; k < fresh.size() && work < kMaxWork; ++k) {
      for (const XQGalleyInk::Line& l : ink.lines) {
        if (++work >= kMaxWork) break;
        if (!Meets(l.span, fresh[k])) continue;
        for (size_t i = l.begin; i < l.end && !owners[k].own; ++i, ++work) {
          if (Meets(ink.glyphs[i], fresh[k])) owners[k].own = const_cast<XQTextLine*>(l.line);
        }
        if (owners[k].own) break;
      }
    }
    int walked = 0;
    for (XQVisual* v : *list) {
      XQGalley* o = xqTLGalleyOf(v);
      if (!o || o == g || o->removed) continue;
      // A line the box holds past its foot is written under a clip that
      // shows none of it: nothing prints over it.
      const XQTBAxes axes = xqTBBoxAxes(o);
      const float foot = xqTBBoxFoot(o, axes);
      for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kXQMaxInkLines;
           l = l->next, ++walked) {
        if (l->count <= 0) continue;
        if (xqTBLineOversetIn(l, axes, foot) && !(o->holdsAtFoot && xqTBLineInkInCell(o, l, axes))) continue;
        const XQRect box = xqRectNormalised(
            xqPageRectFromDisplay(page, XQDisplayRect{l->bbox.top, l->bbox.left, l->bbox.bottom, l->bbox.right}));
        if (!Meets(box, reach)) continue;
        for (int i = 0; i < l->count; ++i) {
          const XQTextVisual* c = l->chars[i];
          if (!c || xqTLIsControlChar(c) || (xqTLIsSpaceChar(c) && !xqTLValuelessGlyphDrawsInk(c))) continue;
          const XQRect r = xqRectNormalised(c->header.bbox);
          if (!Meets(r, reach)) continue;
          same_as(r, [&](uint32_t k) {
            if (owners[k].line) return;
            owners[k].line = l;
            owners[k].box = o;
          });
        }
      }
    }
    const XQLooseText& text = loose->Of(page);
    for (size_t j = 0; j < text.glyphs.size(); ++j) {
      if (!Meets(text.glyphs[j], reach)) continue;
      same_as(text.glyphs[j], [&](uint32_t k) {
        if (owners[k].line || owners[k].loose) return;
        owners[k].loose = true;
        owners[k].code = text.codes[j];
      });
    }
    // Each paragraph of the box and the line (or text no box holds) it
    // prints over, once, in the order met.
    struct Told {
      XQTextLine* para;
      const XQTextLine* line;
      XQGalley* box;
      std::vector<std::pair<XQRect, uint32_t>> glyphs;  // of text no box holds
    };
    std::vector<Told> told;
    for (size_t k = 0; k < owners.size(); ++k) {
      const Owner& w = owners[k];
      if (!w.line && !w.loose) continue;
      XQTextLine* para = w.own ? xqTLParaFirstLine(w.own) : nullptr;
      auto it = std::find_if(told.begin(), told.end(),
                             [&](const Told& t) { return t.para == para && t.line == w.line; });
      if (it == told.end()) it = told.insert(told.end(), Told{para, w.line, w.box, {}});
      if (w.loose) it->glyphs.emplace_back(fresh[k], w.code);
    }
    constexpr size_t kNamed = 3;
    std::string out;
    for (size_t k = 0; k < told.size() && k < kNamed; ++k) {
      const Told& t = told[k];
      out += out.empty() ? (lead ? lead : "") : "; ";
      const std::string opening = t.para ? xqTLParaOpening(t.para) : std::string();
      out += opening.empty() ? "its text" : "paragraph “" + opening + "”";
      if (t.line) {
        out += " prints over the text “" + LineWords(t.line) + "” of the text box at " + xqTLBoxAt(t.box);
      } else {
        out += " prints over the page's text “" + xqTLLooseGlyphWords(t.glyphs) + "”";
      }
    }
    if (told.size() > kNamed) out += "; and " + std::to_string(told.size() - kNamed) + " more lines of other text";
    return out;
  } catch (const std::bad_alloc&) {
    // Out of memory: the warning stands without the words.
    return std::string();
  }
}

std::string xqTLOversetOverNamed(XQLooseTextByPage* loose, XQGalley* g, const XQDrawnOverBefore& before,
                                 XQLineIndex* lines, const XQGalleyInk& ink, bool drawn, const XQLinesOver& own,
                                 const XQLinesOver& own_was, bool named) {
  std::string text;
  if (drawn) {
    text = xqTLTextNewlyOverText(loose, g, before, lines, ink, named ? "; " : ": ");
    named = named || !text.empty();
  }
  const XQTextLine* which[2] = {nullptr, nullptr};
  if (xqTLLinesNewlyOver(own, own_was, which) > 0 && which[0] && which[1]) {
    text += std::string(named ? "; " : ": ") + "lines “" + xqTLLineWords(which[1]) + "” and “" +
            xqTLLineWords(which[0]) + "” of the box print over each other";
  }
  return text;
}

void xqTLExcuseBackdrops(XQGalley* g, XQDrawnOverBefore* before) {
  XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
  const std::vector<XQVisual*>* boxes = page ? xqPageGalleyList(page) : nullptr;
  if (!boxes || !before) return;
  try {
    for (XQVisual* b : *boxes) {
      XQGalley* o = b ? xqTLGalleyOf(b) : nullptr;
      if (!o || o == g || o->removed || !xqTLGalleyIsBackdropOf(g, b)) continue;
      int walked = 0;
      for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < 64; l = l->next, ++walked) {
        for (int i = 0; i < l->count; ++i) {
          const XQTextVisual* c = l->chars[i];
          if (c && !xqTLIsControlChar(c)) before->over.push_back(xqRectNormalised(c->header.bbox));
        }
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: the watermark is compared as other text is.
  }
}

bool xqTLGalleyShownArea(XQGalley* g, XQRect* out) {
  if (!g || !g->firstLine || !out) return false;
  XQRect area = g->firstLine->page ? xqRectNormalised(xqPageGetCropBox(g->firstLine->page)) : XQRect{};
  auto cut = [&](const XQRect& box) {
    area = XQRect{std::min(area.top, box.top), std::max(area.left, box.left), std::max(area.bottom, box.bottom),
                  std::min(area.right, box.right)};
  };
  int depth = 0;
  for (XQVisual* v = g->group.header.group; v && depth < 100000; v = v->group, ++depth) {
    const auto* group = reinterpret_cast<const XQGroupVisual*>(v);
    // Only a form's box is known to cut what the box shows: the clipping
    // paths the page read about a box's text are written again with it, and
    // may be as small as the text's first line.
    XQRect box{};
    if (v->type == XQ_VIS_GROUP && group->kind == kXQGroupForm && FormBox(group, &box)) cut(box);
  }
  *out = area;
  return area.top > area.bottom && area.right > area.left;
}

int xqTLLinesOutside(XQGalley* g, const XQRect& area) {
  if (!g) return 0;
  int outside = 0;
  const XQRect frame = xqRectNormalised(g->group.header.bbox);
  const int lines = xqTLGalleyLineCount(g);
  XQTextLine* l = g->firstLine;
  for (int n = 0; l && n < lines; ++n, l = l->next) {
    // The line's box stands as the page is shown; the frame and the area
    // are the content's. On a turned page read as it stood, a line past
    // the page's width seemed past its height.
    const XQRect b = xqRectNormalised(
        xqPageRectFromDisplay(l->page, XQDisplayRect{l->bbox.top, l->bbox.left, l->bbox.bottom, l->bbox.right}));
    const double height = double(b.top) - b.bottom;
    if (l->count <= 0 || !(height > 0) || !(b.right > b.left)) continue;
    // A line kept past the frame's foot is not drawn (and is told as overset).
    const double middle = 0.5 * (double(b.top) + b.bottom);
    if (middle < frame.bottom || middle > frame.top) continue;
    // Mostly outside, across or along: less than half of its height, or of its width, is seen.
    const double seen_y = double(std::min(b.top, area.top)) - std::max(b.bottom, area.bottom);
    const double seen_x = double(std::min(b.right, area.right)) - std::max(b.left, area.left);
    if (seen_y < 0.5 * height || seen_x < 0.5 * (double(b.right) - b.left)) ++outside;
  }
  return outside;
}

std::string xqTLHiddenPastClipMessage(int more, const char* name, int page_number) {
  if (more <= 0) return std::string();
  const bool one = more == 1;
  char text[320];
  std::snprintf(text, sizeof text,
                "Hidden: %d %s of the text box %s on page %d %s past the clipping that holds %s and %s not shown",
                more, one ? "line" : "lines", name ? name : "", page_number, one ? "lies" : "lie",
                one ? "it" : "them", one ? "is" : "are");
  return text;
}

namespace {

constexpr int kMaxClipWalk = 100000;

bool IsLineClipFill(const XQVisual* v) {
  if (!v || v->type != XQ_VIS_PATH || v->hidden || v->locked || xqPathIsClip(v)) return false;
  const uint16_t op = reinterpret_cast<const XQPathVisual*>(v)->paintOp;
  // Filled and not stroked: a stroke would be a frame, not a backdrop.
  return op == 5 || op == 6 || op == 22 || op == 23;
}

bool SameBox(const XQRect& a, const XQRect& b) {
  constexpr float kSlack = 0.5f;
  return std::fabs(a.left - b.left) <= kSlack && std::fabs(a.right - b.right) <= kSlack &&
         std::fabs(a.top - b.top) <= kSlack && std::fabs(a.bottom - b.bottom) <= kSlack;
}

// A clip group whose text the page's reading took into a box: its clip
// path alone is left in it, or with the boxes (*holds_box) that took it.
// The path, or null.
XQVisual* EmptiedClip(const XQVisual* v, bool* holds_box = nullptr) {
  if (holds_box) *holds_box = false;
  if (!v || !xqGroupIsClip(v) || v->hidden || v->locked) return nullptr;
  XQVisual* head = xqGroupFirstChild(v);
  if (!head || !xqVisIsClipPath(head) || head->contentIndex < 0) return nullptr;
  int walked = 0;
  for (XQVisual* c = head->next; c; c = c->next) {
    if (++walked > 64 || !xqTLGalleyOf(c)) return nullptr;
    if (holds_box) *holds_box = true;
  }
  return head;
}

// A fill of the band `box`'s height painted right before its backdrop
// `fill` and ending where the band begins: the band's lead.
bool LeadsInto(const XQVisual* lead, const XQVisual* fill, const XQRect& box) {
  if (!lead || lead->group != fill->group || lead->next != fill || !IsLineClipFill(lead)) return false;
  constexpr float kSlack = 0.5f;
  const XQRect r = xqRectNormalised(lead->bbox);
  return std::fabs(r.top - box.top) <= kSlack && std::fabs(r.bottom - box.bottom) <= kSlack &&
         std::fabs(r.right - box.left) <= kSlack && r.left < r.right;
}

bool InForm(const XQVisual* v) {
  int depth = 0;
  for (const XQVisual* up = v ? v->group : nullptr; up && depth < 64; up = up->group, ++depth) {
    if (up->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(up)->kind == kXQGroupForm) return true;
  }
  return false;
}

// A clip of the page's content: the content elements it holds lie after
// its own and before the next object's of its level.
struct ClipSpan {
  const XQVisual* group;
  XQVisual* head;
  int32_t from, to;
  XQRect box;
  bool holdsBox = false;  // a box the reading made of its text stands in it
};

// The emptied clips, as tall as a line or two, that meet `reach`.
void EmptiedClipsNear(const XQVisual* first, const XQRect& reach, float tallest, std::vector<ClipSpan>* out,
                      int depth, int* walked) {
  if (depth > 64) return;
  for (const XQVisual* v = first; v && *walked < kMaxClipWalk; v = v->next, ++*walked) {
    if (v->type != XQ_VIS_GROUP || xqTLGalleyOf(const_cast<XQVisual*>(v))) continue;
    bool holds_box = false;
    if (XQVisual* head = EmptiedClip(v, &holds_box)) {
      const XQRect box = xqRectNormalised(head->bbox);
      if (box.top - box.bottom <= tallest && box.right > box.left && box.left < reach.right &&
          reach.left < box.right && box.bottom < reach.top && reach.bottom < box.top) {
        out->push_back({v, head, head->contentIndex,
                        v->next && v->next->contentIndex >= 0 ? v->next->contentIndex : INT32_MAX, box, holds_box});
      }
      continue;
    }
    EmptiedClipsNear(xqGroupFirstChild(v), reach, tallest, out, depth + 1, walked);
  }
}

// Where a run's glyphs stand on the line of its first: their baseline (the
// same for all, or not `level`) and their advances' right end.
struct RunAt {
  float baseline = 0, right = 0;
  bool level = true;
  int count = 0;
  const XQTextLine* line = nullptr;
  const XQTextLine* last = nullptr;  // the line of its last glyph
  size_t lineAt = 0;  // where the caller keeps the line of its first, if it does
  const XQTextVisual* first = nullptr;
  bool parted = false;  // some glyph of it on a later line
};

void Take(RunAt* at, const XQTextLine* l, const XQTextVisual* c) {
  if (at->count > 0 && at->line != l) {
    at->parted = true;
    at->last = l;
    return;
  }
  at->last = l;
  const XQPoint a = xqTLCharStart(c), b = xqTLCharEnd(c);
  if (!std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(a.x) || std::fabs(a.y - b.y) > 0.25f) {
    at->level = false;
  }
  if (at->count == 0) {
    at->baseline = a.y;
    at->right = std::max(a.x, b.x);
    at->line = l;
    at->first = c;
  } else {
    at->level = at->level && std::fabs(a.y - at->baseline) <= 0.25f;
    at->right = std::max(at->right, std::max(a.x, b.x));
  }
  ++at->count;
}

// Each glyph of the box drawn within one of `spans` (sorted by `from`):
// `each(span index, line, glyph)`. A glyph typed anew, of no place in the
// content, goes with the glyph before it on its line, as it is written.
template <typename Each>
void EachInSpans(XQGalley* g, const std::vector<ClipSpan>& spans, Each&& each) {
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxClipWalk;
       l = l->next, ++walked) {
    long in = -1;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c)) continue;
      const int32_t at = c->header.contentIndex;
      if (at >= 0) {
        auto it = std::upper_bound(spans.begin(), spans.end(), at,
                                   [](int32_t a, const ClipSpan& s) { return a < s.from; });
        in = -1;
        if (it != spans.begin() && at < (it - 1)->to) in = long(it - spans.begin()) - 1;
      }
      if (in >= 0) each(size_t(in), l, c);
    }
  }
}

}  // namespace

void xqTLNoteLineClips(XQGalley* g, XQLineClipsBefore* out) {
  out->clips.clear();
  XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
  if (!page || !g->firstLine) return;
  try {
    // The box's reach and its tallest line.
    XQRect reach{};
    float tallest = 0;
    bool any = false;
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxClipWalk;
         l = l->next, ++walked) {
      if (l->count <= 0) continue;
      const XQRect b = xqRectNormalised(l->bbox);
      reach = any ? United(reach, b) : b;
      tallest = std::max(tallest, b.top - b.bottom);
      any = true;
    }
    if (!any || !(tallest > 0)) return;
    std::vector<ClipSpan> spans;
    walked = 0;
    EmptiedClipsNear(xqPageFirstVisual(page), reach, 2.5f * tallest, &spans, 0, &walked);
    if (spans.empty()) return;
    {
      // A span ends at its clip's restore: text an earlier writing let out
      // of the clip stands after it, before the page's next object, and is
      // drawn under no clip of it.
      std::vector<int32_t> heads;
      std::vector<size_t> of;
      for (size_t k = 0; k < spans.size(); ++k) {
        if (InForm(spans[k].group)) continue;
        heads.push_back(spans[k].from);
        of.push_back(k);
      }
      const std::vector<int32_t> ends = xqPageClipEnds(page, heads);
      for (size_t k = 0; k < of.size() && k < ends.size(); ++k) {
        if (ends[k] > spans[of[k]].from) spans[of[k]].to = std::min(spans[of[k]].to, ends[k]);
      }
    }
    std::sort(spans.begin(), spans.end(), [](const ClipSpan& a, const ClipSpan& b) { return a.from < b.from; });
    // Each text element drawn within a clip's span, and whether all its
    // glyphs stood within the clip's box: one drawn past it was drawn after
    // the clip's restore, and is no run of it.
    struct Element {
      int32_t text;
      size_t span;
      bool inside;
    };
    std::vector<Element> elements;
    EachInSpans(g, spans, [&](size_t k, const XQTextLine*, const XQTextVisual* c) {
      const XQRect b = xqRectNormalised(c->header.bbox);
      const float x = 0.5f * (b.left + b.right), y = 0.5f * (b.top + b.bottom);
      const XQRect& clip = spans[k].box;
      // As the check of held text reads it: the middle of its advance and
      // the middle half of its height within the clip (a clip that cut a
      // glyph's ink as the file drew it does not hold it).
      const float quarter = 0.25f * std::max(b.top - b.bottom, 0.0f);
      const bool inside = x >= clip.left - 0.5f && x <= clip.right + 0.5f && y - quarter >= clip.bottom - 0.5f &&
                          y + quarter <= clip.top + 0.5f;
      const int32_t text = c->header.contentIndex;
      if (text < 0) return;
      if (elements.empty() || elements.back().text != text) {
        auto it = std::find_if(elements.rbegin(), elements.rend(), [&](const Element& e) { return e.text == text; });
        if (it == elements.rend()) {
          elements.push_back({text, k, inside});
          return;
        }
        it->inside = it->inside && inside;
        return;
      }
      elements.back().inside = elements.back().inside && inside;
    });
    std::vector<XQLineClipsBefore::Clip> noted(spans.size());
    for (const Element& e : elements) {
      if (e.inside) noted[e.span].texts.push_back(e.text);
    }
    std::vector<RunAt> runs(spans.size());
    std::vector<const XQTextVisual*> anchors(spans.size(), nullptr);
    for (auto& n : noted) std::sort(n.texts.begin(), n.texts.end());
    EachInSpans(g, spans, [&](size_t k, const XQTextLine* l, const XQTextVisual* c) {
      if (!std::binary_search(noted[k].texts.begin(), noted[k].texts.end(), c->header.contentIndex)) return;
      if (!anchors[k]) anchors[k] = c;
      Take(&runs[k], l, c);
    });
    for (size_t k = 0; k < spans.size(); ++k) {
      const RunAt& at = runs[k];
      const ClipSpan& sp = spans[k];
      // Held by it on one line, at one baseline: that line's alone.
      if (!anchors[k] || at.parted || !at.level) continue;
      if (at.baseline < sp.box.bottom || at.baseline > sp.box.top) continue;
      const float start = xqTLCharStart(anchors[k]).x;
      XQLineClipsBefore::Clip& c = noted[k];
      c.group = sp.group;
      c.anchor = &anchors[k]->header;
      c.rise = at.baseline - sp.box.bottom;
      c.left = start - sp.box.left;
      c.right = sp.box.right - at.right;
      const XQVisual* fill = sp.group->prev;
      if (fill && fill->group == sp.group->group && fill->next == sp.group && IsLineClipFill(fill) &&
          SameBox(xqRectNormalised(fill->bbox), sp.box)) {
        c.fill = fill;
        if (LeadsInto(fill->prev, fill, sp.box)) c.lead = fill->prev;
      }
      out->clips.push_back(std::move(c));
    }
    // A clip with its backdrop that holds none of the box's glyphs (blanks
    // the file drew as a move, highlighted with the line), right before a
    // noted clip of its line, of its height: noted with no run, it goes as
    // that one does (xqTLCarryLineClips).
    for (size_t k = spans.size(); k-- > 1;) {
      const ClipSpan& sp = spans[k - 1];
      const ClipSpan& next = spans[k];
      if (anchors[k - 1] || next.group->group != sp.group->group || sp.to > next.from ||
          std::fabs(next.box.top - sp.box.top) > 0.5f || std::fabs(next.box.bottom - sp.box.bottom) > 0.5f) {
        continue;
      }
      const XQVisual* fill = sp.group->prev;
      if (!fill || fill->group != sp.group->group || fill->next != sp.group || !IsLineClipFill(fill) ||
          !SameBox(xqRectNormalised(fill->bbox), sp.box)) {
        continue;
      }
      const auto mate = std::find_if(out->clips.begin(), out->clips.end(),
                                     [&](const XQLineClipsBefore::Clip& c) { return c.group == next.group; });
      if (mate == out->clips.end()) continue;
      XQLineClipsBefore::Clip blank;
      blank.group = sp.group;
      blank.fill = fill;
      blank.rise = mate->rise;
      out->clips.push_back(std::move(blank));
    }
  } catch (const std::bad_alloc&) {
    out->clips.clear();  // out of memory: nothing is carried
  }
}

int xqTLCarryLineClips(XQGalley* g, const XQLineClipsBefore& before, XQLineClipsCarried* carried) {
  XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
  if (!page || before.clips.empty()) return 0;
  struct Move {
    XQVisual* head;
    XQVisual* fill;
    const XQTextLine* line;
    float dx, dy, wider;
    float taller = 0;  // down past its foot, to hold the lines after its first
    std::vector<const XQTextLine*> more{};  // those lines
  };
  std::vector<Move> moves;
  try {
    // The glyphs the box holds now: a noted one is looked at only when
    // found among them (one the edit took out is gone).
    std::vector<const XQVisual*> live;
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxClipWalk;
         l = l->next, ++walked) {
      for (int i = 0; i < l->count; ++i) {
        if (l->chars[i]) live.push_back(&l->chars[i]->header);
      }
    }
    std::sort(live.begin(), live.end());
    // The noted clips still standing as the reading left them, with their
    // spans in the content.
    std::vector<ClipSpan> spans;
    std::vector<const XQLineClipsBefore::Clip*> noted;
    // The emptied clips of the page as they stand: a noted group is read
    // only once found among them.
    std::vector<ClipSpan> standing;
    walked = 0;
    constexpr float kAll = std::numeric_limits<float>::max();
    EmptiedClipsNear(xqPageFirstVisual(page), XQRect{kAll, -kAll, -kAll, kAll}, kAll, &standing, 0, &walked);
    // The page's own text is written back within such clips but where
    // the writer lets it out of them.
    const bool let_out = xqPageLetsTextOutOfPartClips(g);
    std::vector<const XQVisual*> groups;
    for (const ClipSpan& sp : standing) groups.push_back(sp.group);
    std::sort(groups.begin(), groups.end());
    for (const XQLineClipsBefore::Clip& c : before.clips) {
      if (!std::binary_search(groups.begin(), groups.end(), c.group)) continue;
      bool holds_box = false;
      XQVisual* head = EmptiedClip(c.group, &holds_box);
      if (!head) continue;
      // Text a form draws is written back within the form's clips,
      // wherever it went, as is the page's own text the writer does not
      // let out of them; what it lets out, the check of the clips about a
      // box tells what still is cut of.
      if (carried && !c.texts.empty() && (InForm(c.group) || !let_out)) carried->held.emplace_back(head, c.texts);
      // One a box stands in clips that box's frame too: it stays.
      if (holds_box) continue;
      const XQVisual* after = c.group->next;
      spans.push_back({c.group, head, head->contentIndex,
                       after && after->contentIndex >= 0 ? after->contentIndex : INT32_MAX,
                       xqRectNormalised(head->bbox)});
      noted.push_back(&c);
    }
    if (spans.empty()) return 0;
    std::vector<size_t> order(spans.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return spans[a].from < spans[b].from; });
    std::vector<ClipSpan> sorted;
    for (size_t k : order) sorted.push_back(spans[k]);
    for (size_t k = 1; k < sorted.size(); ++k) {
      if (sorted[k].from < sorted[k - 1].to) return 0;  // spans that nest: not a line's runs
    }
    // The run of each: its elements' glyphs, and those typed anew after
    // them on their line, which are written with them. And each line: the
    // one run all its glyphs are of (-1: none, or more than one), their
    // baseline (the same for all, or not `level`) and reach along it.
    std::vector<RunAt> runs(sorted.size());
    struct LineAt {
      const XQTextLine* line;
      long run = -2;
      RunAt at{};
    };
    std::vector<LineAt> lines;
    walked = 0;
    // A glyph typed anew goes with the glyph before it, on its line or the
    // one before, as the writer puts it.
    long in = -1;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxClipWalk;
         l = l->next, ++walked) {
      LineAt& whole = lines.emplace_back(LineAt{l});
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (!c || xqTLIsControlChar(c)) continue;
        Take(&whole.at, l, c);
        const int32_t at = c->header.contentIndex;
        if (at >= 0) {
          in = -1;
          auto it = std::upper_bound(sorted.begin(), sorted.end(), at,
                                     [](int32_t a, const ClipSpan& s) { return a < s.from; });
          if (it != sorted.begin() && at < (it - 1)->to) {
            const size_t k = size_t(it - sorted.begin()) - 1;
            const std::vector<int32_t>& texts = noted[order[k]]->texts;
            if (std::binary_search(texts.begin(), texts.end(), at)) in = long(k);
          }
        }
        if (in >= 0) {
          RunAt& run = runs[size_t(in)];
          Take(&run, l, c);
          if (run.count == 1) run.lineAt = lines.size() - 1;
        }
        whole.run = whole.run == -2 || whole.run == in ? in : -1;
      }
    }
    // A run wrapped onto lines all of whose glyphs are its own (a
    // paragraph set anew in its first run's place): how far below its
    // first line its last stands, those lines, and how far they reach
    // along; false where some line of them holds other text, or is not
    // level, or does not stand below the one before.
    const auto wrapped_alone = [&](size_t j, float* down, float* right, std::vector<const XQTextLine*>* more) {
      const RunAt& at = runs[j];
      if (at.lineAt >= lines.size() || lines[at.lineAt].line != at.line) return false;
      auto it = lines.begin() + std::ptrdiff_t(at.lineAt);
      if (it->run != long(j)) return false;
      float baseline = at.baseline, reach = at.right;
      more->clear();
      for (++it; it != lines.end(); ++it) {
        if (it->at.count == 0) continue;
        if (it->run != long(j) || !it->at.level || !(it->at.baseline < baseline - 0.25f)) return false;
        baseline = it->at.baseline;
        reach = std::max(reach, it->at.right);
        more->push_back(it->line);
        if (it->line == at.last) break;
      }
      if (more->empty() || more->back() != at.last) return false;
      *down = at.baseline - baseline;
      *right = reach;
      return true;
    };
    // Whether each noted clip has its backdrop right before it still.
    const auto fill_of = [&](size_t j) -> XQVisual* {
      const XQLineClipsBefore::Clip& c = *noted[order[j]];
      if (c.fill && c.group->prev == c.fill && c.fill->next == c.group && IsLineClipFill(c.fill) &&
          SameBox(xqRectNormalised(c.fill->bbox), sorted[j].box)) {
        return c.group->prev;
      }
      return nullptr;
    };
    std::vector<long> moved(sorted.size(), -1);  // each clip's move, by index
    for (size_t j = 0; j < sorted.size(); ++j) {
      const ClipSpan& sp = sorted[j];
      const XQLineClipsBefore::Clip& c = *noted[order[j]];
      const RunAt& at = runs[j];
      // Set at more than one baseline: left where it is (the check of
      // hidden text tells what it cuts). Wrapped onto later lines, it goes
      // with the part on its first, and the check tells what the clip
      // cuts of the rest.
      if (at.count == 0 || !at.level) continue;
      XQVisual* fill = fill_of(j);
      // The page's own text let out of a clip that would cut it anew
      // leaves it: only one with its backdrop, which would stay behind,
      // goes. Text written back within its clips takes them all along.
      if (!fill && !InForm(c.group) && let_out) continue;
      const XQRect& clip = sp.box;
      // Wrapped onto lines of its own, it holds them all below its first.
      float taller = 0, all_right = at.right;
      std::vector<const XQTextLine*> more;
      if (at.parted && !wrapped_alone(j, &taller, &all_right, &more)) {
        taller = 0;
        all_right = at.right;
        more.clear();
      }
      const float dy = (at.baseline - c.rise) - clip.bottom;
      // Along the line as far as the glyph it began with went (a run
      // before it grew), and wider as far as its glyphs now reach past it.
      // Where that glyph is gone (its text set anew: a translation sets a
      // paragraph's text in the place of its first run's), the run's
      // first glyph now stands where it began.
      const bool anchored = std::binary_search(live.begin(), live.end(), c.anchor);
      const XQTextVisual* start = anchored ? reinterpret_cast<const XQTextVisual*>(c.anchor) : at.first;
      float dx = (xqTLCharStart(start).x - c.left) - clip.left;
      // A clip that reached past its text keeps no more than that reach:
      // a band across the listing ends where it ended. One whose text was
      // set anew from the line's start keeps its right edge.
      const float reach = all_right + std::clamp(c.right, 0.0f, 1.0f);
      const float wider = (anchored ? reach : std::max(reach, clip.right)) - (clip.right + dx);
      if (!std::isfinite(dy) || !std::isfinite(dx) || !std::isfinite(wider) || !std::isfinite(taller) ||
          std::fabs(dy) > 10000 || std::fabs(dx) > 10000 || wider > 10000 || taller > 10000) {
        continue;
      }
      if (std::fabs(dx) < 0.25f) dx = 0;
      const bool down = std::fabs(dy) >= 0.25f;
      if (!down && dx == 0 && wider < 0.5f && taller <= 0) continue;
      moved[j] = long(moves.size());
      moves.push_back({sp.head, fill, at.line, dx, down ? dy : 0, wider < 0.5f ? 0 : wider, taller, std::move(more)});
      // The band's lead goes up or down with it.
      if (down && fill && c.lead && LeadsInto(fill->prev, fill, clip) && fill->prev == c.lead) {
        moves.push_back({const_cast<XQVisual*>(c.lead), nullptr, at.line, 0, dy, 0});
      }
    }
    // A clip whose run holds no glyph now (a translation set the line's
    // text in the place of another run's) goes up or down with the clip
    // of its line painted after it, its backdrop then under that text as
    // it was under its own; one painted after that text would cover it,
    // and stays (the check of hidden text tells what it hides).
    const size_t runs_moved = moves.size();
    for (size_t j = 0; j < sorted.size(); ++j) {
      if (runs[j].count > 0) continue;
      const ClipSpan& sp = sorted[j];
      const XQLineClipsBefore::Clip& c = *noted[order[j]];
      XQVisual* fill = fill_of(j);
      if (!fill && !InForm(c.group) && let_out) continue;
      const float baseline = sp.box.bottom + c.rise;
      for (size_t k = j + 1; k < sorted.size(); ++k) {
        const XQLineClipsBefore::Clip& o = *noted[order[k]];
        if (moved[k] < 0 || size_t(moved[k]) >= runs_moved || sorted[k].from < sp.to ||
            o.group->group != c.group->group || std::fabs(sorted[k].box.bottom + o.rise - baseline) > 0.5f) {
          continue;
        }
        const Move with = moves[size_t(moved[k])];
        if (with.dy == 0) break;
        moves.push_back({sp.head, fill, with.line, 0, with.dy, 0});
        if (fill && c.lead && fill->prev == c.lead && LeadsInto(c.lead, fill, sp.box)) {
          moves.push_back({const_cast<XQVisual*>(c.lead), nullptr, with.line, 0, with.dy, 0});
        }
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    return 0;  // out of memory: nothing is carried
  }
  if (moves.empty()) return 0;
  XQUndoEdit edit(xqPageGetDoc(page), "carry", true);
  int status = 0;
  for (const Move& m : moves) {
    XQSelect* sel = xqSelectCreate(xqPageGetDoc(page));
    if (!sel) {
      status = 4;
      break;
    }
    status = xqSelectAddObject(sel, page, m.head);
    if (!status && m.fill) status = xqSelectAddObject(sel, page, m.fill);
    if (!status && (m.dy != 0 || m.dx != 0)) {
      const XQRect from{0, 0, 0, 0};
      const XQRect to{m.dy, m.dx, m.dy, m.dx};
      status = xqSelectMove(sel, &from, &to, page);
    }
    if (!status && m.wider != 0) {
      const XQRect box = xqRectNormalised(m.head->bbox);
      const float wide = box.right - box.left;
      if (wide > 0) status = xqSelectScale(sel, box.left, box.bottom, (wide + m.wider) / wide, 1, page, 1);
    }
    if (!status && m.taller > 0) {
      // Down from its top, which stands at its first line.
      const XQRect box = xqRectNormalised(m.head->bbox);
      const float high = box.top - box.bottom;
      if (high > 0) status = xqSelectScale(sel, box.left, box.top, 1, (high + m.taller) / high, page, 1);
    }
    xqSelectFree(sel);
    if (status) break;
    if (carried) {
      try {
        carried->marks.emplace_back(m.head, m.line);
        if (m.fill) {
          carried->marks.emplace_back(m.fill, m.line);
          carried->fills.push_back(xqPageRectToDisplay(page, xqRectNormalised(m.fill->bbox)));
        } else if (!xqVisIsClipPath(m.head)) {
          // A band's lead: a backdrop of its own.
          carried->fills.push_back(xqPageRectToDisplay(page, xqRectNormalised(m.head->bbox)));
        }
        for (const XQTextLine* l : m.more) {
          carried->marks.emplace_back(m.head, l);
          if (m.fill) carried->marks.emplace_back(m.fill, l);
        }
      } catch (const std::bad_alloc&) {
        // Out of memory: the carried marks may be told as met anew.
      }
    }
  }
  if (status) {
    edit.Cancel();
    return status;
  }
  edit.Commit();
  return 0;
}

}  // namespace kyv::Qestra
