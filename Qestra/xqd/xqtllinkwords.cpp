#include "Qestra/xqd/xqtllinkwords.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlannotref.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxAnnots = 10000;
constexpr int kMaxLines = 100000;
// A mark of more quadrilaterals than this, or whose words would take more
// steps to find, is left as it is: far more than a page's highlight has.
constexpr int kMaxQuads = 2000;
constexpr int64_t kMaxMarkSteps = 20000000;

const char* SubtypeOf(SDF::Obj* annot) {
  SDF::Obj* subtype = annot && xqObjIsKind(annot, 1) ? xqDictFind(annot, "Subtype") : nullptr;
  return subtype && xqObjIsKind(subtype, 2) ? xqObjGetName(subtype) : "";
}

bool IsLink(SDF::Obj* annot) { return std::strcmp(SubtypeOf(annot), "Link") == 0; }

// The markup annotations drawn over words by quadrilaterals (a Caret marks
// a point between them and has none).
bool IsTextMarkup(SDF::Obj* annot) {
  const char* s = SubtypeOf(annot);
  return xqAnnotIsMarkupName(s) && std::strcmp(s, "Caret") != 0;
}

bool ReadRect(SDF::Obj* annot, XQRect* out) {
  SDF::Obj* a = xqDictFind(annot, "Rect");
  if (!a || !xqObjIsKind(a, 7) || xqObjSize(a) < 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    SDF::Obj* n = xqArrayGet(a, i);
    if (!n || !xqObjIsKind(n, 5) || !std::isfinite(xqObjGetDouble(n))) return false;
    v[i] = xqObjGetDouble(n);
  }
  *out = XQRect{float(std::max(v[1], v[3])), float(std::min(v[0], v[2])), float(std::min(v[1], v[3])),
                float(std::max(v[0], v[2]))};
  return out->right > out->left && out->top > out->bottom;
}

// The four numbers of an annotation's rectangle as the file writes them.
struct RectNumbers {
  double v[4] = {};
  bool read = false;
};

RectNumbers NumbersOf(SDF::Obj* annot) {
  RectNumbers out;
  SDF::Obj* a = xqDictFind(annot, "Rect");
  if (!a || !xqObjIsKind(a, 7) || xqObjSize(a) < 4) return out;
  for (int i = 0; i < 4; ++i) {
    SDF::Obj* n = xqArrayGet(a, i);
    if (!n || !xqObjIsKind(n, 5)) return out;
    out.v[i] = xqObjGetDouble(n);
  }
  out.read = true;
  return out;
}

void PutNumbers(XQPage* page, SDF::Obj* annot, const RectNumbers& r) {
  SDF::Obj* a = xqDictPutArray(annot, "Rect");
  for (double v : r.v) xqArrayAppendNumber(a, v);
  xqPageDropAnnotItems(page);
}

// A link moved onto its words: undoing the edit that moved them puts it
// back where it stood.
struct MovedLink : XQUndoAction {
  MovedLink(XQPage* p, SDF::Obj* a, const RectNumbers& was, const RectNumbers& now)
      : page(p), annot(a), before(was), after(now) {}
  void Undo() override { PutNumbers(page, annot, before); }
  void Redo() override { PutNumbers(page, annot, after); }
  XQPage* page;
  SDF::Obj* annot;
  RectNumbers before, after;
};

// The entries a markup annotation's move changes, kept aside as they were.
constexpr const char* kQuadKeys[] = {"QuadPoints", "Rect", "AP"};

XQFreeDict QuadEntries(SDF::Obj* annot) {
  XQFreeDict kept = xqDictCreateFree();
  if (kept) {
    for (const char* key : kQuadKeys) xqDictCopyEntry(annot, kept.get(), key);
  }
  return kept;
}

void PutQuadEntries(XQPage* page, SDF::Obj* annot, const XQFreeDict& kept) {
  if (!kept) return;
  for (const char* key : kQuadKeys) {
    if (xqDictFind(kept.get(), key)) {
      xqDictCopyEntry(kept.get(), annot, key);
    } else {
      xqDictRemove(annot, key);
    }
  }
  xqPageDropAnnotItems(page);
}

// A markup annotation fitted to its words again: undo puts back its
// quadrilaterals, rectangle and appearance.
struct MovedQuads : XQUndoAction {
  MovedQuads(XQPage* p, SDF::Obj* a, XQFreeDict was, XQFreeDict now)
      : page(p), annot(a), before(std::move(was)), after(std::move(now)) {}
  void Undo() override { PutQuadEntries(page, annot, before); }
  void Redo() override { PutQuadEntries(page, annot, after); }
  XQPage* page;
  SDF::Obj* annot;
  XQFreeDict before, after;
};

XQRect Union(const XQRect& a, const XQRect& b) {
  return XQRect{std::max(a.top, b.top), std::min(a.left, b.left), std::min(a.bottom, b.bottom),
                std::max(a.right, b.right)};
}

bool Meets(const XQRect& a, const XQRect& b) {
  return a.left <= b.right && a.right >= b.left && a.bottom <= b.top && a.top >= b.bottom;
}

bool Holds(const XQRect& r, const XQRect& b) {
  const float x = (b.left + b.right) / 2, y = (b.top + b.bottom) / 2;
  return x >= r.left && x <= r.right && y >= r.bottom && y <= r.top;
}

bool Same(const XQRect& a, const XQRect& b) {
  return std::fabs(a.top - b.top) < 0.01f && std::fabs(a.left - b.left) < 0.01f &&
         std::fabs(a.bottom - b.bottom) < 0.01f && std::fabs(a.right - b.right) < 0.01f;
}

// Each printing character of the galley's lines with its box (content
// space) and its line.
template <typename Fn>
void EachPrinting(XQGalley* g, Fn fn) {
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
      const XQRect b = xqRectNormalised(c->header.bbox);
      if (b.right > b.left && b.top > b.bottom) fn(c, b, l);
    }
  }
}

using Placed = std::unordered_map<const XQTextVisual*, std::pair<XQRect, const XQTextLine*>>;

// A run of a mark's characters after an edit: from `from` (the galley's
// start when null; the character after it with fromAfter) to `to` (the
// galley's end when null; the character before it with toBefore).
struct Run {
  const XQTextVisual* from = nullptr;
  bool fromAfter = false;
  const XQTextVisual* to = nullptr;
  bool toBefore = false;
};

// The words' box on each line of the run; empty when the walk does not
// reach its end.
std::vector<std::pair<const XQTextLine*, XQRect>> LinePieces(XQGalley* g, const Placed& now, const Run& run) {
  std::vector<std::pair<const XQTextLine*, XQRect>> pieces;
  bool reached = false, in_run = run.from == nullptr;
  int walked = 0;
  const XQTextLine* start = run.from ? now.at(run.from).second : g->firstLine;
  for (const XQTextLine* l = start; l && l->galley == &g->group.header && walked < kMaxLines && !reached;
       l = l->next, ++walked) {
    bool any = false;
    XQRect box{};
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!in_run) {
        if (c != run.from) continue;
        in_run = true;
        if (run.fromAfter) continue;
      }
      if (c == run.to && run.toBefore) {
        reached = true;
        break;
      }
      if (const auto at = now.find(c); at != now.end()) {
        box = any ? Union(box, at->second.first) : at->second.first;
        any = true;
      }
      if (c == run.to) {
        reached = true;
        break;
      }
    }
    if (any) pieces.emplace_back(l, box);
  }
  if (!reached && !(in_run && !run.to)) pieces.clear();
  return pieces;
}

// The first and last of the characters still standing; false for none.
bool Standing(const Placed& now, const std::vector<const XQTextVisual*>& chars, const XQTextVisual** first,
              const XQTextVisual** last) {
  const auto in = [&](const XQTextVisual* c) { return now.count(c) != 0; };
  const auto f = std::find_if(chars.begin(), chars.end(), in);
  if (f == chars.end()) return false;
  *first = *f;
  *last = *std::find_if(chars.rbegin(), chars.rend(), in);
  return true;
}

// Where a mark's words run after the edit: from end to end. An end that
// went was replaced: with `beside` the run reaches the character beside
// it then, over the letters put in its place; where that went too, or
// without `beside`, the run ends at the last character still standing
// when `standing` allows. After a deletion, where nothing came in, the
// run is that of the characters still standing. False when none is known
// (after a deletion: none stands).
bool RunOf(const Placed& now, const std::vector<const XQTextVisual*>& chars, const XQTextVisual* before,
           const XQTextVisual* after, bool deleted, bool beside, bool standing, Run* out) {
  const XQTextVisual *first = nullptr, *last = nullptr;
  const bool any = Standing(now, chars, &first, &last);
  if (deleted) {
    if (!any) return false;
    *out = Run{first, false, last, false};
    return true;
  }
  Run r{chars.front(), false, chars.back(), false};
  if (!now.count(r.from)) {
    if (beside && (!before || now.count(before))) {
      r.from = before;
      r.fromAfter = before != nullptr;
    } else if (standing && any) {
      r.from = first;
    } else {
      return false;
    }
  }
  if (!now.count(r.to)) {
    if (beside && (!after || now.count(after))) {
      r.to = after;
      r.toBefore = after != nullptr;
    } else if (standing && any) {
      r.to = last;
    } else {
      return false;
    }
  }
  *out = r;
  return true;
}

// The words' box with the margins a rectangle had round the words it
// covered then (in proportion to their height).
XQRect WithMargins(const XQRect& words, const XQRect& was_rect, const XQRect& was_words) {
  const float was_height = was_words.top - was_words.bottom, height = words.top - words.bottom;
  const float scale = was_height > 0 && height > 0 ? height / was_height : 1.0f;
  return XQRect{words.top + (was_rect.top - was_words.top) * scale,
                words.left - (was_words.left - was_rect.left) * scale,
                words.bottom - (was_words.bottom - was_rect.bottom) * scale,
                words.right + (was_rect.right - was_words.right) * scale};
}

// An annotation taken off the page: the record is kept by the edit before
// the annotation goes, so that one the edit could not keep never goes.
struct TakenOff : XQUndoAction {
  void Undo() override {
    if (place) place->Undo();
  }
  void Redo() override {
    if (place) place->Redo();
  }
  std::unique_ptr<XQUndoAction> place;  // from xqPageTakeAnnot
};

bool TakeOne(XQPage* page, SDF::Obj* annot, XQUndoEdit& edit) {
  auto record = std::make_unique<TakenOff>();
  TakenOff* taken = record.get();  // owned by the edit from here on
  if (!edit.RecordAction(page, std::move(record))) {
    yzvErrorClear();
    return false;
  }
  std::unique_ptr<XQUndoAction> place;
  if (xqPageTakeAnnot(page, annot, &place)) {
    yzvErrorClear();
    return false;
  }
  taken->place = std::move(place);
  return true;
}

// Takes the annotation, and its pop-up when that is on the page, off the
// page for the edit; false when the annotation stays.
bool TakeOff(XQPage* page, SDF::Obj* annot, XQUndoEdit& edit) {
  SDF::Obj* popup = xqDictFind(annot, "Popup");
  if (!TakeOne(page, annot, edit)) return false;
  for (int i = 0; popup && xqObjIsKind(popup, 1) && i < xqPageAnnotCount(page) && i < kMaxAnnots; ++i) {
    if (xqPageGetAnnot(page, i) != popup) continue;
    TakeOne(page, popup, edit);
    break;
  }
  return true;
}

}  // namespace

void xqTLNoteLinkWords(XQPage* page, XQGalley* g, std::vector<XQLinkWords>* out) {
  out->clear();
  if (!page || !g || !g->firstLine) return;
  const XQRect frame = xqRectNormalised(g->group.header.bbox);
  for (int i = 0; i < xqPageAnnotCount(page) && i < kMaxAnnots; ++i) {
    SDF::Obj* annot = xqPageGetAnnot(page, i);
    XQRect rect{};
    if (IsLink(annot)) {
      // Links away from the galley's frame hold none of its words.
      if (!ReadRect(annot, &rect) || !Meets(rect, frame)) continue;
      XQLinkWords link{annot, rect, {}, {}};
      const XQTextLine* first_line = nullptr;
      const XQTextVisual* prev = nullptr;
      bool waiting = false;  // for the character after its last
      EachPrinting(g, [&](const XQTextVisual* c, const XQRect& b, const XQTextLine* l) {
        const XQTextVisual* was = std::exchange(prev, c);
        if (!Holds(rect, b)) {
          if (std::exchange(waiting, false)) link.after = c;
          return;
        }
        if (link.chars.empty()) link.before = was;
        link.words = link.chars.empty() ? b : Union(link.words, b);
        link.chars.push_back(c);
        link.after = nullptr;
        waiting = true;
        if (!first_line) first_line = l;
        link.oneLine = link.oneLine && l == first_line;
      });
      if (!link.chars.empty()) out->push_back(std::move(link));
      continue;
    }
    if (!IsTextMarkup(annot)) continue;
    const int count = xqAnnotQuadCount(annot);
    if (count > kMaxQuads) continue;
    XQLinkWords mark{annot, {}, {}, {}};
    mark.markup = true;
    bool near = false;
    for (int k = 0; k < count; ++k) {
      const XQRect box = xqRectNormalised(xqAnnotQuadBox(annot, k));
      if (!std::isfinite(box.top) || !std::isfinite(box.left) || !std::isfinite(box.bottom) ||
          !std::isfinite(box.right)) {
        near = false;
        break;
      }
      mark.rect = k == 0 ? box : Union(mark.rect, box);
      near = near || Meets(box, frame);
      mark.quads.push_back({box, {}, {}});
    }
    if (!near) continue;
    // One walk over the characters for all the quadrilaterals; a character
    // under two counts for the first.
    const XQTextVisual* prev = nullptr;
    XQLinkWords::Quad* waiting = nullptr;  // for the character after its last
    int64_t steps = 0;
    EachPrinting(g, [&](const XQTextVisual* c, const XQRect& b, const XQTextLine*) {
      const XQTextVisual* was = std::exchange(prev, c);
      XQLinkWords::Quad* in = nullptr;
      for (size_t k = 0; k < mark.quads.size() && Holds(mark.rect, b) && !in && steps < kMaxMarkSteps; ++k, ++steps) {
        if (Holds(mark.quads[k].box, b)) in = &mark.quads[k];
      }
      if (waiting && waiting != in) waiting->after = c;
      waiting = in;
      if (!in) return;
      if (in->chars.empty()) in->before = was;
      in->words = in->chars.empty() ? b : Union(in->words, b);
      in->chars.push_back(c);
      in->after = nullptr;
      mark.words = mark.chars.empty() ? b : Union(mark.words, b);
      mark.chars.push_back(c);
    });
    if (!mark.chars.empty() && steps < kMaxMarkSteps) out->push_back(std::move(mark));
  }
}

int xqTLFollowLinkWords(XQPage* page, XQGalley* g, const std::vector<XQLinkWords>& links, bool deleted,
                        std::string* warning) {
  if (!page || !g || !g->firstLine || links.empty()) return 0;
  Placed now;
  EachPrinting(g, [&](const XQTextVisual* c, const XQRect& b, const XQTextLine* l) { now[c] = {b, l}; });
  XQUndoEdit edit(xqPageGetDoc(page), "links", true);
  int moved = 0, kept_back = 0, unlinked = 0;
  for (const XQLinkWords& link : links) {
    // The annotation is looked for among the page's: one an edit took
    // away is not touched.
    bool present = false;
    for (int i = 0; i < xqPageAnnotCount(page) && i < kMaxAnnots && !present; ++i) {
      present = xqPageGetAnnot(page, i) == link.annot;
    }
    if (!present) continue;
    if (link.markup) {
      // The quadrilaterals as they stand now: those over another box's
      // words may have followed them since these were noted, and stay so.
      const int count = xqAnnotQuadCount(link.annot);
      if (count > kMaxQuads) continue;
      std::vector<XQRect> current;
      for (int k = 0; k < count; ++k) current.push_back(xqRectNormalised(xqAnnotQuadBox(link.annot, k)));
      // What takes the place of each over this box's words: one
      // quadrilateral a line of its words still marked.
      std::vector<std::vector<std::pair<const XQTextLine*, XQRect>>> in_place(current.size());
      std::vector<bool> mine(current.size(), false);
      for (const XQLinkWords::Quad& q : link.quads) {
        if (q.chars.empty()) continue;
        size_t k = 0;
        while (k < current.size() && (mine[k] || !Same(current[k], q.box))) ++k;
        // Changed since it was noted: left as it stands.
        if (k == current.size()) continue;
        mine[k] = true;
        Run run;
        const bool known = RunOf(now, q.chars, q.before, q.after, deleted, true, true, &run);
        const std::vector<std::pair<const XQTextLine*, XQRect>> pieces =
            known ? LinePieces(g, now, run) : std::vector<std::pair<const XQTextLine*, XQRect>>{};
        if (pieces.empty()) {
          // Words deleted whole take their quadrilateral with them; those
          // replaced, or not found again, leave it as it was.
          if (!(deleted && !known)) in_place[k].emplace_back(nullptr, q.box);
          continue;
        }
        for (const auto& [line, words] : pieces) in_place[k].emplace_back(line, WithMargins(words, q.box, q.words));
      }
      std::vector<std::pair<const XQTextLine*, XQRect>> quads;
      for (size_t k = 0; k < current.size(); ++k) {
        if (!mine[k]) {
          quads.emplace_back(nullptr, current[k]);
          continue;
        }
        quads.insert(quads.end(), in_place[k].begin(), in_place[k].end());
      }
      if (quads.empty()) {
        if (TakeOff(page, link.annot, edit)) {
          ++moved;
        } else {
          ++kept_back;
        }
        continue;
      }
      // A mark that did not move is left as it is, with its appearance
      // (two quadrilaterals the file drew on one line, over words of two
      // styles, stay two).
      bool same = quads.size() == current.size();
      for (size_t k = 0; same && k < quads.size(); ++k) same = Same(quads[k].second, current[k]);
      if (same) continue;
      // Moved, it takes one quadrilateral a line: pieces of one line that
      // follow one another make one.
      std::vector<XQRect> rects;
      const XQTextLine* last_line = nullptr;
      for (const auto& [line, r] : quads) {
        if (line && line == last_line && !rects.empty()) {
          rects.back() = Union(rects.back(), r);
        } else {
          rects.push_back(r);
        }
        last_line = line;
      }
      XQFreeDict was = QuadEntries(link.annot);
      if (!was || xqAnnotSetQuads(link.annot, rects)) {
        yzvErrorClear();
        ++kept_back;
        continue;
      }
      // The move joins the edit that moved the words, so that undoing it
      // takes the marks back with them.
      XQFreeDict after = QuadEntries(link.annot);
      if (!after || !edit.RecordAction(page, std::make_unique<MovedQuads>(page, link.annot, was, after))) {
        PutQuadEntries(page, link.annot, was);
        yzvErrorClear();
        ++kept_back;
        continue;
      }
      ++moved;
      continue;
    }
    // Letters replaced inside the link leave its ends standing: the new
    // ones lie between them, so the link still runs from end to end. An end
    // word replaced hands the link to the text put in its place, as a
    // replaced link text keeps its target in a word processor; after a
    // deletion nothing came in, and the link runs over what stands.
    Run run;
    if (!RunOf(now, link.chars, link.before, link.after, deleted, true, true, &run)) {
      if (!deleted) continue;
      // Its words went: left, it would lie over the words moved up into
      // their place.
      if (TakeOff(page, link.annot, edit)) {
        ++moved;
      } else {
        ++kept_back;
      }
      continue;
    }
    // The words' box on each line of the run.
    const std::vector<std::pair<const XQTextLine*, XQRect>> pieces = LinePieces(g, now, run);
    // A link drawn over several lines is the file's own shape: it is not
    // cut up into lines of its own.
    if (pieces.empty() || (pieces.size() > 1 && !link.oneLine)) continue;
    // Each piece keeps the margins the link had round its words.
    const XQRect rect = WithMargins(pieces.front().second, link.rect, link.words);
    if (pieces.size() == 1 && Same(rect, link.rect)) continue;
    const RectNumbers was = NumbersOf(link.annot);
    SDF::Obj* a = xqDictPutArray(link.annot, "Rect");
    for (float v : {rect.left, rect.bottom, rect.right, rect.top}) xqArrayAppendNumber(a, v);
    // The move joins the edit that moved the words, so that undoing it
    // takes the link back with them.
    if (was.read && !edit.RecordAction(page, std::make_unique<MovedLink>(page, link.annot, was, NumbersOf(link.annot)))) {
      PutNumbers(page, link.annot, was);
      yzvErrorClear();
      ++kept_back;
      continue;
    }
    // Words that now wrap take one link a line, all of one group.
    if (pieces.size() > 1) {
      const int32_t group = xqAnnotLineGroupId(page, link.annot);
      for (size_t k = 1; k < pieces.size(); ++k) {
        SDF::Obj* copy = xqAnnotCopyToRect(page, link.annot, WithMargins(pieces[k].second, link.rect, link.words), group);
        std::unique_ptr<XQUndoAction> added = copy ? xqUndoAnnotAdded(page, copy) : nullptr;
        if (!added || !edit.RecordAction(page, std::move(added))) {
          // A copy undo could not take away again does not stay.
          if (copy) xqPageTakeAnnot(page, copy, nullptr);
          yzvErrorClear();
          ++unlinked;
          break;
        }
      }
    }
    ++moved;
  }
  if (moved || kept_back || unlinked) xqPageDropAnnotItems(page);
  edit.Commit();
  if (warning && (kept_back || unlinked)) {
    std::string text;
    if (kept_back) {
      text = std::to_string(kept_back) + " annotation(s) could not follow their words and were left where they stood";
    }
    if (unlinked) {
      text += (text.empty() ? "" : "; ") + std::to_string(unlinked) +
              " link(s) whose words now wrap cover only some of their lines";
    }
    *warning = text;
  }
  return moved;
}

}  // namespace kyv::Qestra
