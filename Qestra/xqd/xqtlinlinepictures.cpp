#include "Qestra/xqd/xqtlinlinepictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlwidgets.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

// Its own names: a unity build puts files of this folder, with helpers of
// the same names, into one unit.
namespace {
namespace inlinepics {

constexpr int kMaxWalk = 200000;
constexpr int kMaxChainLines = 100000;
// A picture set in a line is no taller than a few of its lines.
constexpr float kMostLinesTall = 6;

XQPage* PageOf(XQGalley* g) { return g && g->firstLine ? g->firstLine->page : nullptr; }

XQDisplayRect Shown(XQPage* page, const XQRect& r) { return xqPageRectToDisplay(page, xqRectNormalised(r)); }

// A picture of the page: an object (`v`), or one of the content's inline
// images, which are no objects and stay where the content draws them
// (`v` null, `box` its place).
struct Candidate {
  XQVisual* v;
  bool movable;
  XQRect box;
  bool shape = false;
  SDF::Obj* widget = nullptr;
};

// A drawn shape set in a line (a check box's square, its cross) is small:
// no larger than this each way (points), nor than a few of its line.
constexpr float kMostShape = 48;

bool SetInLineShape(const XQVisual* v) {
  if (xqPathIsClip(v) || !(xqPathIsFilled(v) || xqPathIsStroked(v, 0))) return false;
  const XQRect r = xqRectNormalised(v->bbox);
  return std::fabs(r.right - r.left) <= kMostShape && std::fabs(r.top - r.bottom) <= kMostShape;
}

bool Holds(const XQRect& outer, const XQRect& inner) {
  const XQRect o = xqRectNormalised(outer), i = xqRectNormalised(inner);
  return o.left <= i.left + 0.5f && o.right >= i.right - 0.5f &&
         std::min(o.top, o.bottom) <= std::min(i.top, i.bottom) + 0.5f &&
         std::max(o.top, o.bottom) >= std::max(i.top, i.bottom) - 0.5f;
}

// The page's pictures that are objects: images (each alone or with the
// clip that holds just it) and forms drawn as one object. A form's own
// objects go with it. With `frame` (the box's, page space), the small
// drawn shapes too, but none within a clip that does not take in the
// whole frame: a clip about a bullet or a line's run is the drawing of
// that run (the line clips carry it), and a shape moved out of it would
// not show.
void CollectPictures(XQVisual* first, std::vector<Candidate>& out, int depth, int& walked,
                     const XQRect* frame = nullptr, bool clipped = false) {
  if (depth > 64) return;
  for (XQVisual* v = first; v && walked < kMaxWalk; v = v->next, ++walked) {
    if (v->hidden || v->locked || xqTLGalleyOf(v)) continue;
    if (v->type == XQ_VIS_IMAGE) {
      out.push_back({v, true, v->bbox});
    } else if (v->type == XQ_VIS_INLINE_IMAGE) {
      out.push_back({v, false, v->bbox});
    } else if (v->type == XQ_VIS_PATH) {
      if (!clipped && SetInLineShape(v)) out.push_back({v, true, v->bbox, true});
    } else if (xqGroupIsForm(v)) {
      out.push_back({v, true, v->bbox});
    } else if (v->type == XQ_VIS_GROUP) {
      if (xqGroupIsClip(v) && xqTLHoldsJustAnImage(v)) {
        out.push_back({v, true, v->bbox});
      } else {
        const bool in_clip = clipped || (frame && xqGroupIsClip(v) && !Holds(v->bbox, *frame));
        CollectPictures(xqGroupFirstChild(v), out, depth + 1, walked, frame, in_clip);
      }
    }
  }
}

bool Prints(const XQTextLine* l) {
  return l && l->count > 0 && !xqTLLineIsVertical(l) && !xqTLLineIsBlank(const_cast<XQTextLine*>(l));
}

XQDisplayRect LineBox(const XQTextLine* l) {
  return XQDisplayRect{std::max(l->bbox.top, l->bbox.bottom), std::min(l->bbox.left, l->bbox.right),
                       std::min(l->bbox.top, l->bbox.bottom), std::max(l->bbox.left, l->bbox.right)};
}

// The picture stands in the line: on its baseline (its foot at most a
// descent below it, its top above the baseline), no taller than a few of
// its lines, with the line's printing characters beside it and none under
// it; between two of them it fills most of their gap, and at the line's
// start or end it stands close to its neighbour. Its neighbours go to
// `hit`.
bool StandsInLine(XQPage* page, const XQTextLine* l, const XQDisplayRect& r, XQInlinePicture* hit) {
  const float size = std::max(1.0f, std::fabs(l->fontSize));
  const float w = r.right - r.left, h = r.top - r.bottom;
  if (!(w > 0.5f) || !(h > 0.5f) || h > kMostLinesTall * size) return false;
  if (r.bottom < l->baseline - 0.8f * size || r.bottom > l->baseline + 0.4f * size) return false;
  if (r.top < l->baseline + 0.4f * size) return false;
  const XQDisplayRect box = LineBox(l);
  if (r.right < box.left - 2 * size || r.left > box.right + 2 * size) return false;
  const XQTextVisual* before = nullptr;
  const XQTextVisual* after = nullptr;
  float before_right = 0, after_left = 0;
  const float slack = 0.25f * size;
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!xqTLIsPrintingChar(c)) continue;
    const XQDisplayRect cr = Shown(page, c->header.bbox);
    if (cr.right <= r.left + slack) {
      if (!before || cr.right > before_right) {
        before = c;
        before_right = cr.right;
      }
    } else if (cr.left >= r.right - slack) {
      if (!after || cr.left < after_left) {
        after = c;
        after_left = cr.left;
      }
    } else if (cr.bottom + slack < r.top && r.bottom + slack < cr.top) {
      return false;  // text runs under it: a picture over the line
    }
  }
  if (!before && !after) return false;
  if (before && after) {
    if (w < 0.5f * (after_left - before_right)) return false;
  } else if (before) {
    if (r.left - before_right > 2 * size) return false;
  } else if (after_left - r.right > 2 * size) {
    return false;
  }
  hit->before = before;
  hit->after = after;
  hit->beforeRight = before_right;
  hit->afterLeft = after_left;
  hit->baseline = l->baseline;
  return true;
}

// A picture set in a line makes room for itself in that line alone: the
// lines above and below stand clear of it, and no text of the box, nor of
// a box just beside it, stands beside it on another line (text run round
// a picture in the margin, an icon beside a paragraph, is no line it is
// set in). At the line's start or end it stands within the measure the
// box's other lines keep: one just past a line's end, or before its
// start, stands beside the line, not in it.
bool RaisesItsLine(XQPage* page, XQGalley* g, const std::vector<XQTextLine*>& lines, const XQTextLine* own,
                   const XQDisplayRect& r, const XQInlinePicture& hit) {
  const float size = std::max(1.0f, std::fabs(own->fontSize));
  float starts = 0, ends = 0;
  bool others = false;
  auto beside = [&](const XQTextLine* l, float reach) {
    const XQDisplayRect b = LineBox(l);
    const float lsize = std::max(1.0f, std::fabs(l->fontSize));
    const float across = std::min(b.top, r.top) - std::max(b.bottom, r.bottom);
    if (!(across > 0.3f * lsize)) return false;
    return b.left < r.right + reach * lsize && r.left < b.right + reach * lsize;
  };
  for (const XQTextLine* l : lines) {
    if (l == own) continue;
    // Any of the box's lines beside it, however far along.
    if (beside(l, 1e6f)) return false;
    const XQDisplayRect b = LineBox(l);
    starts = others ? std::min(starts, b.left) : b.left;
    ends = others ? std::max(ends, b.right) : b.right;
    others = true;
  }
  if (!hit.after && (!others || r.right > ends + 0.5f * size || r.left - hit.beforeRight > size)) return false;
  if (!hit.before && (!others || r.left < starts - 0.5f * size || hit.afterLeft - r.right > size)) return false;
  if (const std::vector<XQVisual*>* boxes = xqPageGalleyList(page)) {
    int seen = 0;
    for (XQVisual* box : *boxes) {
      XQGalley* o = xqTLGalleyOf(box);
      if (!o || o == g || o->removed) continue;
      const XQDisplayRect f = Shown(page, box->bbox);
      if (f.top < r.bottom || f.bottom > r.top || f.left > r.right + 3 * size || f.right < r.left - 3 * size) continue;
      for (XQTextLine* l = o->firstLine; l && l->galley == box && seen < kMaxWalk; l = l->next, ++seen) {
        if (Prints(l) && beside(l, 2)) return false;
      }
    }
  }
  return true;
}

// Where the picture would go is on the page and clear of the text of
// every line but its own (beyond a sliver either way): moved onto other
// words, it would hide them.
bool ClearAt(XQPage* page, const XQDisplayRect& to, const XQTextLine* own) {
  const XQDisplayRect sheet = Shown(page, xqPageGetCropBox(page));
  if (to.left < sheet.left - 0.5f || to.right > sheet.right + 0.5f || to.bottom < sheet.bottom - 0.5f ||
      to.top > sheet.top + 0.5f) {
    return false;
  }
  const std::vector<XQVisual*>* boxes = xqPageGalleyList(page);
  if (!boxes) return true;
  int seen = 0;
  for (XQVisual* box : *boxes) {
    XQGalley* o = xqTLGalleyOf(box);
    if (!o || o->removed) continue;
    const XQDisplayRect f = Shown(page, box->bbox);
    if (f.top < to.bottom || f.bottom > to.top || f.left > to.right || f.right < to.left) continue;
    for (XQTextLine* l = o->firstLine; l && l->galley == box && seen < kMaxWalk; l = l->next, ++seen) {
      if (l == own || !Prints(l)) continue;
      const XQDisplayRect b = LineBox(l);
      const float slack = 0.3f * std::max(1.0f, std::fabs(l->fontSize));
      if (b.left + slack >= to.right || to.left + slack >= b.right || b.bottom + slack >= to.top ||
          to.bottom + slack >= b.top) {
        continue;
      }
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (!xqTLIsPrintingChar(c)) continue;
        const XQDisplayRect cr = Shown(page, c->header.bbox);
        if (cr.left + slack < to.right && to.left + slack < cr.right && cr.bottom + slack < to.top &&
            to.bottom + slack < cr.top) {
          return false;
        }
      }
    }
  }
  return true;
}

// A field's widget moved with its line: undoing the edit puts it back.
struct MovedField : XQUndoAction {
  MovedField(XQPage* p, SDF::Obj* a, const XQRect& was, const XQRect& now)
      : page(p), annot(a), before(was), after(now) {}
  void Undo() override { Put(before); }
  void Redo() override { Put(after); }
  void Put(const XQRect& r) {
    if (xqAnnotSetRect(annot, r)) yzvErrorClear();
    xqPageDropAnnotItems(page);
  }
  XQPage* page;
  SDF::Obj* annot;
  XQRect before, after;
};

bool MoveField(XQPage* page, SDF::Obj* widget, const XQPoint& by, XQUndoEdit& edit) {
  XQRect was{};
  if (!xqAnnotGetRect(widget, &was)) return false;
  const XQRect to{was.top + by.y, was.left + by.x, was.bottom + by.y, was.right + by.x};
  if (xqAnnotSetRect(widget, to)) return false;
  xqPageDropAnnotItems(page);
  if (edit.RecordAction(page, std::make_unique<MovedField>(page, widget, was, to))) return true;
  if (xqAnnotSetRect(widget, was)) yzvErrorClear();
  xqPageDropAnnotItems(page);
  return false;
}

}  // namespace inlinepics
}  // namespace

bool xqTLHoldsJustAnImage(const XQVisual* v) {
  int images = 0, walked = 0;
  for (const XQVisual* k = xqGroupFirstChild(v); k && walked < 8; k = k->next, ++walked) {
    if (k->type == XQ_VIS_IMAGE) {
      ++images;
    } else if (!(k->type == XQ_VIS_PATH && xqPathIsClip(k)) && k->type != XQ_VIS_GSAVE && k->type != XQ_VIS_GRESTORE) {
      return false;
    }
  }
  return images == 1 && walked < 8;
}

void xqTLNoteInlinePictures(XQGalley* g, std::vector<XQInlinePicture>* out) {
  if (!out) return;
  out->clear();
  XQPage* page = inlinepics::PageOf(g);
  if (!page || g->removed) return;
  std::vector<inlinepics::Candidate> pictures;
  int walked = 0;
  inlinepics::CollectPictures(xqPageFirstVisual(page), pictures, 0, walked, &g->group.header.bbox);
  if (const std::vector<XQInlineImageMark>* marks = xqPageInlineImages(page)) {
    for (const XQInlineImageMark& m : *marks) pictures.push_back({nullptr, false, m.box});
  }
  // The form's fields as they show: a check box after its label.
  for (const XQShownWidget& w : xqPageShownWidgets(page)) {
    if (w.annot) pictures.push_back({nullptr, true, w.rect, false, w.annot});
  }
  if (pictures.empty()) return;
  const XQDisplayRect frame = inlinepics::Shown(page, g->group.header.bbox);
  std::vector<XQTextLine*> lines;
  int seen = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && seen < inlinepics::kMaxChainLines;
       l = l->next, ++seen) {
    if (inlinepics::Prints(l)) lines.push_back(l);
  }
  if (lines.empty()) return;
  for (const inlinepics::Candidate& p : pictures) {
    const XQDisplayRect r = inlinepics::Shown(page, p.box);
    // Beside the box's lines only.
    if (r.top < frame.bottom || r.bottom > frame.top || r.right < frame.left || r.left > frame.right) continue;
    XQInlinePicture best;
    const XQTextLine* best_line = nullptr;
    for (const XQTextLine* l : lines) {
      const float size = std::max(1.0f, std::fabs(l->fontSize));
      if (r.bottom < l->baseline - 0.8f * size || r.bottom > l->baseline + 0.4f * size) continue;
      // A shape as tall as the line's small letters at least: a dot among
      // the words is a mark on the page, not one set in the line.
      if (p.shape && (r.right - r.left > inlinepics::kMostLinesTall * size || r.top - r.bottom < 0.5f * size)) {
        continue;
      }
      XQInlinePicture hit;
      if (!inlinepics::StandsInLine(page, l, r, &hit)) continue;
      if (!best_line || std::fabs(r.bottom - l->baseline) < std::fabs(r.bottom - best_line->baseline)) {
        best = hit;
        best_line = l;
      }
    }
    if (!best_line) continue;
    if (!inlinepics::RaisesItsLine(page, g, lines, best_line, r, best)) continue;
    best.picture = p.v;
    best.movable = p.movable;
    best.shape = p.shape;
    best.widget = p.widget;
    best.left = r.left;
    best.right = r.right;
    best.bottom = r.bottom;
    best.top = r.top;
    try {
      out->push_back(best);
    } catch (const std::bad_alloc&) {
      return;  // the rest stay where they are, as before
    }
  }
}

std::string xqTLKeepInlinePictures(XQGalley* g, const std::vector<XQInlinePicture>& noted, bool* moved) {
  if (moved) *moved = false;
  XQPage* page = inlinepics::PageOf(g);
  if (!page || noted.empty() || g->removed) return {};
  std::vector<inlinepics::Candidate> live;
  int walked = 0;
  inlinepics::CollectPictures(xqPageFirstVisual(page), live, 0, walked);
  std::vector<const XQVisual*> sorted;
  sorted.reserve(live.size());
  for (const inlinepics::Candidate& c : live) sorted.push_back(c.v);
  std::sort(sorted.begin(), sorted.end());
  // The widgets as they now stand, by dictionary.
  std::unordered_map<const SDF::Obj*, XQRect> widgets;
  for (const XQInlinePicture& n : noted) {
    if (!n.widget) continue;
    for (const XQShownWidget& w : xqPageShownWidgets(page)) {
      if (w.annot) widgets.emplace(w.annot, w.rect);
    }
    break;
  }
  auto widget_at = [&](const XQInlinePicture& n) -> const XQRect* {
    const auto it = n.widget ? widgets.find(n.widget) : widgets.end();
    return it == widgets.end() ? nullptr : &it->second;
  };
  // The box's characters and the next box's, by the line each now stands
  // on: the words may have gone on into the next box of the chain.
  std::unordered_map<const XQTextVisual*, XQTextLine*> line_of;
  int seen = 0, boxes = 1;
  for (XQTextLine* l = g->firstLine; l && seen < inlinepics::kMaxChainLines; l = l->next, ++seen) {
    if (l->prev && l->galley != l->prev->galley && ++boxes > 2) break;
    for (int i = 0; i < l->count; ++i) line_of.emplace(l->chars[i], l);
  }
  auto find_line = [&](const XQTextVisual* c) -> XQTextLine* {
    if (!c) return nullptr;
    auto it = line_of.find(c);
    return it == line_of.end() ? nullptr : it->second;
  };
  XQUndoEdit edit(xqPageGetDoc(page), "reflow", true);
  std::string said;
  int left_behind = 0;
  bool changed = false;
  for (const XQInlinePicture& n : noted) {
    if (n.picture && !std::binary_search(sorted.begin(), sorted.end(), static_cast<const XQVisual*>(n.picture))) {
      continue;
    }
    if (n.widget && !widget_at(n)) continue;
    XQTextLine* on_before = find_line(n.before);
    XQTextLine* on_after = find_line(n.after);
    // The word after it carries it while both share a line; a line now
    // ending between them, it stays at the end of the line before.
    const bool by_after = on_after && (!on_before || on_before == on_after);
    XQTextLine* line = by_after ? on_after : on_before;
    bool follows = line != nullptr;
    float dx = 0, dy = 0;
    if (line) {
      const XQTextVisual* anchor = by_after ? n.after : n.before;
      const XQDisplayRect now = inlinepics::Shown(page, anchor->header.bbox);
      const float to_left = by_after ? now.left - (n.afterLeft - n.left) : now.right + (n.left - n.beforeRight);
      // From where it stands now: the edit may have moved it some way
      // already (a small one with the lines it labels).
      const XQDisplayRect stands = n.picture  ? inlinepics::Shown(page, n.picture->bbox)
                                   : n.widget ? inlinepics::Shown(page, *widget_at(n))
                                              : XQDisplayRect{n.top, n.left, n.bottom, n.right};
      dx = to_left - stands.left;
      dy = line->baseline + (n.bottom - n.baseline) - stands.bottom;
      follows = std::isfinite(dx) && std::isfinite(dy);
      // A drawn shape or a field takes no room in the line as a picture
      // does: a line set anew closes the gap it stood in. Between two
      // words it follows only while they keep that gap.
      if (follows && (n.shape || n.widget) && n.before && n.after) {
        const XQDisplayRect b = inlinepics::Shown(page, n.before->header.bbox);
        const XQDisplayRect a = inlinepics::Shown(page, n.after->header.bbox);
        follows = on_before == on_after && a.left - b.right >= n.afterLeft - n.beforeRight - 0.5f;
      }
      // A line held past its box's foot is not shown: the picture would
      // stand over what lies below the box.
      if (follows) {
        XQGalley* own = xqTLGalleyOfLine(line);
        if (own) {
          const XQTBAxes axes = xqTBBoxAxes(own);
          follows = !xqTBLineOversetIn(line, axes, xqTBBoxFoot(own, axes));
        }
      }
    }
    if (follows && std::fabs(dx) < 0.01f && std::fabs(dy) < 0.01f) continue;  // where it belongs
    if (follows && n.movable && (n.picture || n.widget)) {
      const XQDisplayRect stands = inlinepics::Shown(page, n.picture ? n.picture->bbox : *widget_at(n));
      const XQDisplayRect to{stands.top + dy, stands.left + dx, stands.bottom + dy, stands.right + dx};
      follows = inlinepics::ClearAt(page, to, line);
    }
    if (follows && n.movable && n.widget) {
      // A field is an annotation: its rectangle moves, its look drawn into
      // it, as a step of the edit.
      if (inlinepics::MoveField(page, n.widget, xqPageDeltaFromDisplay(page, dx, dy), edit)) {
        changed = true;
        continue;
      }
      yzvErrorClear();
    }
    if (follows && n.movable && n.picture) {
      XQSelect* sel = xqSelectCreate(xqPageGetDoc(page));
      int status = sel ? xqSelectAddObject(sel, page, n.picture) : 4;
      if (!status) {
        const XQPoint delta = xqPageDeltaFromDisplay(page, dx, dy);
        const XQRect from{0, 0, 0, 0};
        const XQRect to{delta.y, delta.x, delta.y, delta.x};
        status = xqSelectMove(sel, &from, &to, page);
      }
      if (sel) xqSelectFree(sel);
      if (!status) {
        changed = true;
        continue;
      }
      yzvErrorClear();
    }
    // Its words moved, and it could not go with them.
    if (follows || n.before || n.after) {
      char at[64];
      std::snprintf(at, sizeof at, "the %s at %.0f, %.0f",
                    n.widget  ? "form field"
                    : n.shape ? "drawn shape"
                              : "picture",
                    double(n.left), double(n.top));
      if (!said.empty()) said += ", ";
      said += at;
      ++left_behind;
    }
  }
  edit.Commit();
  if (changed) {
    xqPageNextSerial(page);
    if (moved) *moved = true;
  }
  if (said.empty()) return {};
  return "Left behind: " + said + " set in a line of the text box on page " + std::to_string(xqPageGetIndex(page) + 1) +
         (left_behind > 1 ? " stay where they were" : " stays where it was") + ", while the words about " +
         (left_behind > 1 ? "them" : "it") + " moved or were set anew";
}

}  // namespace kyv::Qestra
