#include "Qestra/xqd/xqtllinkwords.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtlannotref.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxAnnots = 10000;
constexpr int kMaxLines = 100000;
// A drawn mark of more strokes than this is left as it is: far more than
// a page's marks have.
constexpr int kMaxQuads = 2000;
// A highlight or link of more quadrilaterals than this, or whose words
// would take more steps to find, is left as it is. A file may give one a
// glyph: a page of them runs to a few thousand.
constexpr int kMaxMarkQuads = 20000;
constexpr int64_t kMaxMarkSteps = 20000000;
// An annotation left behind is named by this much of its words at most,
// and a warning names this many of them.
constexpr size_t kMaxNamedBytes = 60;
constexpr size_t kMaxNamed = 20;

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

// A note's icon marks a place among the words, not a shape over them.
bool IsNote(SDF::Obj* annot) { return std::strcmp(SubtypeOf(annot), "Text") == 0; }

// The markup annotations drawn over words by their rectangle alone (a note
// by its icon there).
bool IsDrawnMarkup(SDF::Obj* annot) {
  const char* s = SubtypeOf(annot);
  for (const char* kind :
       {"Ink", "Circle", "Square", "Line", "Polygon", "PolyLine", "FreeText", "Caret", "Stamp", "Text"}) {
    if (std::strcmp(s, kind) == 0) return true;
  }
  return false;
}

// The drawn marks that mark words alone (a shape round them, a caret
// between them): a stamp, a text box or a note says something of its
// own, and stays where its words went.
bool MarksWordsAlone(SDF::Obj* annot) {
  const char* s = SubtypeOf(annot);
  for (const char* kind : {"Ink", "Circle", "Square", "Line", "Polygon", "PolyLine", "Caret"}) {
    if (std::strcmp(s, kind) == 0) return true;
  }
  return false;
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
// The entries a link's move changes: its rectangle, the quadrilaterals
// that go with it, and its appearance where it is drawn anew.
constexpr const char* kLinkLookKeys[] = {"Rect", "QuadPoints", "AP"};
// Set on a link hidden because all its words are held past its box's
// foot: once any of them shows again, so does it. One the file (or a
// hiding of its words) hid stays as it is.
constexpr const char* kHiddenWithHeld = "HiddenWithHeldWords";
constexpr const char* kHiddenKeys[] = {"F", kHiddenWithHeld};
constexpr int32_t kAnnotHidden = 2;  // of /F: a reader neither shows nor hits it
// The entries a drawn mark's move changes: its rectangle and the points
// it is drawn through (its appearance is drawn into its rectangle).
constexpr const char* kDrawnKeys[] = {"Rect", "InkList", "Path", "Vertices", "L", "CL"};

XQFreeDict KeptEntries(SDF::Obj* annot, std::span<const char* const> keys) {
  XQFreeDict kept = xqDictCreateFree();
  if (kept) {
    for (const char* key : keys) xqDictCopyEntry(annot, kept.get(), key);
  }
  return kept;
}

void PutKeptEntries(XQPage* page, SDF::Obj* annot, const XQFreeDict& kept, std::span<const char* const> keys) {
  if (!kept) return;
  for (const char* key : keys) {
    if (xqDictFind(kept.get(), key)) {
      xqDictCopyEntry(kept.get(), annot, key);
    } else {
      xqDictRemove(annot, key);
    }
  }
  xqPageDropAnnotItems(page);
}

XQFreeDict QuadEntries(SDF::Obj* annot) { return KeptEntries(annot, kQuadKeys); }
XQFreeDict DrawnEntries(SDF::Obj* annot) { return KeptEntries(annot, kDrawnKeys); }

// An annotation moved along with its words (a drawn mark's points, or a
// markup annotation fitted to its words again): undo puts back the entries
// the move changed.
struct MovedEntries : XQUndoAction {
  MovedEntries(XQPage* p, SDF::Obj* a, XQFreeDict was, XQFreeDict now, std::span<const char* const> k)
      : page(p), annot(a), before(std::move(was)), after(std::move(now)), keys(k) {}
  void Undo() override { PutKeptEntries(page, annot, before, keys); }
  void Redo() override { PutKeptEntries(page, annot, after, keys); }
  XQPage* page;
  SDF::Obj* annot;
  XQFreeDict before, after;
  std::span<const char* const> keys;
};

// The move joins the edit that moved the words, so that undoing it takes
// the annotation back with them; where the step cannot be kept, the
// entries are put back at once and the annotation stays where it was.
bool KeepMovedEntries(XQUndoEdit& edit, XQPage* page, SDF::Obj* annot, const XQFreeDict& was,
                      std::span<const char* const> keys) {
  XQFreeDict after = KeptEntries(annot, keys);
  if (!after || !edit.RecordAction(page, std::make_unique<MovedEntries>(page, annot, was, after, keys))) {
    PutKeptEntries(page, annot, was, keys);
    yzvErrorClear();
    return false;
  }
  return true;
}

// The numbers of an array, or false when one is not a number.
bool ReadNumbers(SDF::Obj* array, std::vector<double>* out) {
  out->clear();
  if (!array || !xqObjIsKind(array, 7)) return false;
  const int n = xqObjSize(array);
  if (n > kMaxQuads * 8) return false;
  for (int i = 0; i < n; ++i) {
    SDF::Obj* v = xqArrayGet(array, i);
    if (!v || !xqObjIsKind(v, 5)) return false;
    out->push_back(xqObjGetDouble(v));
  }
  return true;
}

// `array` as x, y pairs moved by (dx, dy).
void PutMoved(SDF::Obj* array, const std::vector<double>& was, double dx, double dy) {
  for (size_t i = 0; i < was.size(); ++i) xqArrayAppendNumber(array, was[i] + (i % 2 ? dy : dx));
}

// An annotation's pop-up goes along by as much as it moved, as a step of
// the edit: left behind, it opened away from the mark, over other words.
// One whose move cannot be kept stays where it stood.
constexpr const char* kPopupKeys[] = {"Rect"};

void MovePopup(XQPage* page, SDF::Obj* annot, double dx, double dy, XQUndoEdit& edit) {
  SDF::Obj* popup = xqDictFind(annot, "Popup");
  std::vector<double> rect;
  if (!popup || !xqObjIsKind(popup, 1) || (std::fabs(dx) < 0.01 && std::fabs(dy) < 0.01) ||
      !ReadNumbers(xqDictFind(popup, "Rect"), &rect) || rect.size() != 4) {
    return;
  }
  XQFreeDict was = KeptEntries(popup, kPopupKeys);
  if (!was) {
    yzvErrorClear();
    return;
  }
  PutMoved(xqDictPutArray(popup, "Rect"), rect, dx, dy);
  KeepMovedEntries(edit, page, popup, was, kPopupKeys);
}

// The drawn mark moved by (dx, dy) with the points it is drawn through, a
// new array each (a shared one is not changed under another's feet). An
// entry it cannot read leaves the mark as it stood; false then.
bool MoveDrawn(XQPage* page, SDF::Obj* annot, double dx, double dy, XQUndoEdit& edit) {
  std::vector<double> rect;
  std::vector<std::pair<const char*, std::vector<double>>> flat;
  std::vector<std::pair<const char*, std::vector<std::vector<double>>>> paths;
  if (!ReadNumbers(xqDictFind(annot, "Rect"), &rect) || rect.size() != 4) return false;
  for (const char* key : {"Vertices", "L", "CL"}) {
    if (SDF::Obj* v = xqDictFind(annot, key)) {
      flat.emplace_back(key, std::vector<double>{});
      if (!ReadNumbers(v, &flat.back().second)) return false;
    }
  }
  // An Ink's strokes, a shape's path: arrays of points each.
  for (const char* key : {"InkList", "Path"}) {
    SDF::Obj* list = xqDictFind(annot, key);
    if (!list) continue;
    if (!xqObjIsKind(list, 7) || xqObjSize(list) > kMaxQuads) return false;
    paths.emplace_back(key, std::vector<std::vector<double>>{});
    for (int i = 0; i < xqObjSize(list); ++i) {
      paths.back().second.emplace_back();
      if (!ReadNumbers(xqArrayGet(list, i), &paths.back().second.back())) return false;
    }
  }
  XQFreeDict was = DrawnEntries(annot);
  if (!was) {
    yzvErrorClear();
    return false;
  }
  PutMoved(xqDictPutArray(annot, "Rect"), rect, dx, dy);
  for (const auto& [key, numbers] : flat) PutMoved(xqDictPutArray(annot, key), numbers, dx, dy);
  for (const auto& [key, list] : paths) {
    SDF::Obj* to = xqDictPutArray(annot, key);
    for (const std::vector<double>& path : list) PutMoved(xqArrayAppendArray(to), path, dx, dy);
  }
  if (!KeepMovedEntries(edit, page, annot, was, kDrawnKeys)) return false;
  MovePopup(page, annot, dx, dy, edit);
  return true;
}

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
// space), its line and its place in the line.
template <typename Fn>
void EachPrinting(XQGalley* g, Fn fn) {
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
      const XQRect b = xqRectNormalised(c->header.bbox);
      if (b.right > b.left && b.top > b.bottom) fn(c, b, l, i);
    }
  }
}

// A note written as a spot in the text (a rectangle of no width, or too
// narrow to hold a glyph's middle, at the place it was made): its box
// as the file gives it, however thin.
bool ReadSpot(SDF::Obj* annot, XQRect* out) {
  const RectNumbers r = NumbersOf(annot);
  if (!r.read) return false;
  for (double v : r.v) {
    if (!std::isfinite(v)) return false;
  }
  *out = XQRect{float(std::max(r.v[1], r.v[3])), float(std::min(r.v[0], r.v[2])), float(std::min(r.v[1], r.v[3])),
                float(std::max(r.v[0], r.v[2]))};
  return out->top > out->bottom;
}

// A note whose box holds no glyph's middle marks the glyph at its left
// edge: the one there on a line its box crosses, else the nearest on such
// a line within its height (a spot written in the space between words
// marks the word after it before the one it follows). Its box becomes
// that glyph's, to read its word by; the note itself moves by what the
// glyph moves. False where none stands near.
bool NoteAtSpot(XQGalley* g, XQLinkWords* a) {
  if (a->quads.size() != 1) return false;
  const float x = a->rect.left, y = (a->rect.top + a->rect.bottom) / 2;
  // Rounding of the file's numbers puts a spot at a glyph's edge a hair
  // inside it.
  constexpr float kAtEdge = 0.05f;
  std::optional<XQRect> best;
  float best_off = 0;
  EachPrinting(g, [&](const XQTextVisual*, const XQRect& b, const XQTextLine*, int) {
    if (y < b.bottom || y > b.top) return;
    // Inside the glyph none; one ending before the spot (or at it: a spot
    // written at a word's end is the space's start) only where none
    // starts after it.
    const float height = b.top - b.bottom;
    const bool ended = x >= b.right - kAtEdge;
    const float off = x < b.left ? b.left - x : ended ? height + std::max(0.0f, x - b.right) : 0.0f;
    if (off > (ended ? 2 * height : height)) return;
    if (!best || off < best_off) {
      best = b;
      best_off = off;
    }
  });
  if (!best) return false;
  const XQRect b = *best;
  // Within the glyph, not on its edges, as NoteWordsUnder reads a box.
  const XQRect probe{b.top - 0.01f, b.left + 0.01f, b.bottom + 0.01f, b.right - 0.01f};
  a->rect = probe;
  a->quads.front().box = probe;
  return true;
}

// The whole word a note written as a spot marks, by the glyph it was read
// by: a note is named by its word, not by the one letter at its spot.
// Punctuation at the word's ends is none of it. Empty where the glyph is
// not found.
std::string SpotWord(XQGalley* g, const XQTextVisual* glyph) {
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      if (l->chars[i] != glyph) continue;
      auto inWord = [&](int k) {
        const XQTextVisual* c = l->chars[k];
        return c && !xqTLIsControlChar(c) && !xqTLIsSpaceChar(c);
      };
      int from = i, to = i + 1;
      while (from > 0 && inWord(from - 1) && to - from < int(kMaxNamedBytes)) --from;
      while (to < l->count && inWord(to) && to - from < int(kMaxNamedBytes)) ++to;
      auto edge = [&](int k) {
        const uint32_t u = xqTLCharCode(l->chars[k]);
        return u < 0x80 && std::ispunct(int(u)) != 0;
      };
      while (from < i && edge(from)) ++from;
      while (to > i + 1 && edge(to - 1)) --to;
      std::string word;
      for (int k = from; k < to; ++k) {
        char utf8[5] = {};
        const int n = yzvUtf8EncodeCodePoint(xqTLCharCode(l->chars[k]), utf8);
        if (n > 0) word.append(utf8, size_t(n));
      }
      return word;
    }
  }
  return {};
}

// One walk over the galley's characters for all the annotation's boxes:
// each character under one (its middle in it) goes to the first that
// holds it. False when it found none, or when the boxes would take more
// steps than a page's marks.
// The boxes of an annotation sorted into bands across the page, so that a
// character is compared only with the boxes of its own band (one a glyph
// makes thousands over a page): each band lists its boxes in their order.
// Boxes taller than many bands are looked at for every character.
class QuadBands {
 public:
  QuadBands(const XQRect& all, const std::vector<XQLinkWords::Quad>& quads, const std::vector<bool>& skip) {
    constexpr size_t kFewQuads = 8;
    if (quads.size() <= kFewQuads) return;
    std::vector<float> heights;
    for (const XQLinkWords::Quad& q : quads) heights.push_back(q.box.top - q.box.bottom);
    std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
    const float span = all.top - all.bottom;
    constexpr float kMaxBands = 4096;
    step_ = std::max(span / kMaxBands, heights[heights.size() / 2] / 2);
    if (!(step_ > 0) || !std::isfinite(step_) || !std::isfinite(all.bottom)) return;
    bottom_ = all.bottom;
    bands_.resize(size_t(std::min(kMaxBands, std::ceil(span / step_))) + 1);
    constexpr int kTall = 256;  // bands: more is a box looked at always
    for (size_t k = 0; k < quads.size(); ++k) {
      if (skip[k]) continue;
      const int from = Band(quads[k].box.bottom), to = Band(quads[k].box.top);
      if (to - from > kTall) {
        tall_.push_back(uint32_t(k));
        continue;
      }
      for (int b = from; b <= to; ++b) bands_[size_t(b)].push_back(uint32_t(k));
    }
    used_ = true;
  }
  bool Used() const { return used_; }
  // The first box that holds the middle of `b`, or none; each comparison
  // counts a step.
  const XQLinkWords::Quad* Holding(const std::vector<XQLinkWords::Quad>& quads, const XQRect& b,
                                   int64_t* steps) const {
    size_t best = quads.size();
    for (uint32_t k : bands_[size_t(Band((b.top + b.bottom) / 2))]) {
      ++*steps;
      if (Holds(quads[k].box, b)) {
        best = k;
        break;
      }
    }
    for (uint32_t k : tall_) {
      if (k >= best) break;
      ++*steps;
      if (Holds(quads[k].box, b)) {
        best = k;
        break;
      }
    }
    return best < quads.size() ? &quads[best] : nullptr;
  }

 private:
  int Band(float y) const {
    const float at = std::floor((y - bottom_) / step_);
    return int(std::clamp(at, 0.0f, float(bands_.size() - 1)));
  }
  float bottom_ = 0, step_ = 1;
  std::vector<std::vector<uint32_t>> bands_;
  std::vector<uint32_t> tall_;
  bool used_ = false;
};

bool NoteWordsUnder(XQGalley* g, XQLinkWords* a, const std::vector<bool>& skip) {
  const QuadBands bands(a->rect, a->quads, skip);
  const XQTextVisual* prev = nullptr;
  XQLinkWords::Quad* waiting = nullptr;  // for the character after its last
  const XQTextLine* first_line = nullptr;
  const XQTextLine* last_line = nullptr;  // of the last character taken
  int last_index = 0;
  // Each box's last character taken, to read its own words apart.
  std::vector<std::pair<const XQTextLine*, int>> quad_last(a->quads.size(), {nullptr, 0});
  int64_t steps = 0;
  EachPrinting(g, [&](const XQTextVisual* c, const XQRect& b, const XQTextLine* l, int i) {
    const XQTextVisual* was = std::exchange(prev, c);
    XQLinkWords::Quad* in = nullptr;
    if (bands.Used()) {
      if (Holds(a->rect, b) && steps < kMaxMarkSteps) {
        in = const_cast<XQLinkWords::Quad*>(bands.Holding(a->quads, b, &steps));
      }
    } else {
      for (size_t k = 0; k < a->quads.size() && Holds(a->rect, b) && !in && steps < kMaxMarkSteps; ++k, ++steps) {
        if (!skip[k] && Holds(a->quads[k].box, b)) in = &a->quads[k];
      }
    }
    if (waiting && waiting != in) waiting->after = c;
    waiting = in;
    if (!in) return;
    if (in->chars.empty()) in->before = was;
    in->words = in->chars.empty() ? b : Union(in->words, b);
    if (!in->chars.empty() && l != last_line) in->breaks.push_back(uint32_t(in->chars.size()));
    in->chars.push_back(c);
    if (a->drawn) in->boxes.push_back(b);
    const XQPoint pen = xqTLCharStart(c);
    in->starts.push_back({pen.x, pen.y});
    in->after = nullptr;
    char utf8[5] = {};
    const int n = a->words.size() < kMaxNamedBytes || in->text.size() < kMaxNamedBytes
                      ? yzvUtf8EncodeCodePoint(xqTLCharCode(c), utf8)
                      : 0;
    if (a->words.size() < kMaxNamedBytes) {
      // Words apart (a space, a new line) read apart.
      if (last_line && (l != last_line || i != last_index + 1)) a->words += ' ';
      if (n > 0) a->words.append(utf8, size_t(n));
    }
    auto& [quad_line, quad_index] = quad_last[size_t(in - a->quads.data())];
    if (in->text.size() < kMaxNamedBytes) {
      if (!in->text.empty() && (l != quad_line || i != quad_index + 1)) in->text += ' ';
      if (n > 0) in->text.append(utf8, size_t(n));
    }
    quad_line = l;
    quad_index = i;
    last_line = l;
    last_index = i;
    if (!first_line) first_line = l;
    a->oneLine = a->oneLine && l == first_line;
  });
  return first_line && steps < kMaxMarkSteps;
}

}  // namespace

// A word is a run of printing characters side by side on a line; a mark
// of punctuation is a word of its own, so that "fox," still holds "fox".
struct XQLinkWordsText {
  struct Word {
    uint32_t start = 0, size = 0;
    uint64_t hash = 0;
    uint64_t foldedHash = 0;  // of its letters with case folded
    // Of its letters spelled out, folded: "ß" reads "ss", a ligature its
    // letters; the number of letters so read.
    uint64_t spelledHash = 0;
    uint32_t spelledSize = 0;
    uint32_t paragraph = 0;  // the galley's paragraph it stands in, from 0
  };
  std::vector<const XQTextVisual*> chars;
  std::vector<uint32_t> codes;
  std::vector<uint32_t> folded;  // the codes with case folded
  std::vector<Word> words;
};

namespace {

constexpr uint64_t kHashStart = 14695981039346656037ull, kHashStep = 1099511628211ull;
// The words between two that stood still are matched, where no shorter
// way does it, by tables of this many cells at the most, all of one
// galley's together: a galley of many long stretches rewritten costs no
// more than one.
constexpr size_t kMaxCells = size_t(1) << 22;

bool IsPunctuation(uint32_t u) {
  return (u < 128 && !std::isalnum(int(u))) || (u >= 0x2000 && u <= 0x206F) || (u >= 0x3000 && u <= 0x303F) ||
         (u >= 0xFF01 && u <= 0xFF0F);
}

// A letter with its case folded, so that a word that came back in
// capitals (a translation upper-cased, a heading set in capitals) is
// still known as the same word.
uint32_t Folded(uint32_t code) { return code <= 0xFFFF ? uint32_t(yzvToLower(ichar(code))) : code; }

// A folded letter as the letters capitals spell it with: "ß" comes back
// as "SS", a ligature as its letters. Its count; `out` holds them.
int Spelled(uint32_t folded, uint32_t out[3]) {
  static constexpr struct {
    uint32_t code;
    const char* letters;
  } kSpelled[] = {{0xDF, "ss"},   {0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"},
                  {0xFB03, "ffi"}, {0xFB04, "ffl"}, {0xFB05, "st"}, {0xFB06, "st"}};
  for (const auto& s : kSpelled) {
    if (folded != 0xDF && (folded < 0xFB00 || folded > 0xFB06)) break;
    if (s.code != folded) continue;
    int n = 0;
    for (const char* l = s.letters; *l; ++l) out[n++] = uint32_t(*l);
    return n;
  }
  out[0] = folded;
  return 1;
}

// The paragraph ends among the line's characters [from, to).
uint32_t ParagraphEnds(const XQTextLine* l, int from, int to) {
  uint32_t n = 0;
  for (int i = std::max(from, 0); i < to && i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    n += xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharParaEnd ? 1 : 0;
  }
  return n;
}

std::shared_ptr<XQLinkWordsText> WordsOf(XQGalley* g) {
  auto out = std::make_shared<XQLinkWordsText>();
  const XQTextLine* last_line = nullptr;
  int last_index = -2;
  bool last_punctuation = false;
  // The paragraph ends passed so far: those after the last printing
  // character up to this one, on its line and on the lines between.
  uint32_t paragraph = 0;
  EachPrinting(g, [&](const XQTextVisual* c, const XQRect&, const XQTextLine* l, int i) {
    if (l == last_line) {
      paragraph += ParagraphEnds(l, last_index + 1, i);
    } else {
      if (last_line) paragraph += ParagraphEnds(last_line, last_index + 1, last_line->count);
      int walked = 0;
      for (const XQTextLine* m = last_line ? last_line->next : g->firstLine; m && m != l && walked < kMaxLines;
           m = m->next, ++walked) {
        paragraph += ParagraphEnds(m, 0, m->count);
      }
      paragraph += ParagraphEnds(l, 0, i);
    }
    const uint32_t code = xqTLCharCode(c);
    const bool punctuation = IsPunctuation(code);
    if (out->words.empty() || l != last_line || i != last_index + 1 || punctuation || last_punctuation) {
      out->words.push_back({uint32_t(out->chars.size()), 0, kHashStart, kHashStart, kHashStart, 0, paragraph});
    }
    XQLinkWordsText::Word& w = out->words.back();
    const uint32_t folded = Folded(code);
    ++w.size;
    w.hash = (w.hash ^ code) * kHashStep;
    w.foldedHash = (w.foldedHash ^ folded) * kHashStep;
    uint32_t letters[3];
    for (int k = 0, n = Spelled(folded, letters); k < n; ++k) {
      w.spelledHash = (w.spelledHash ^ letters[k]) * kHashStep;
      ++w.spelledSize;
    }
    out->chars.push_back(c);
    out->codes.push_back(code);
    out->folded.push_back(folded);
    last_line = l;
    last_index = i;
    last_punctuation = punctuation;
  });
  return out;
}

// The characters an edit wrote anew, each with the one of the same word
// now in its place.
using Moved = std::unordered_map<const XQTextVisual*, const XQTextVisual*>;

bool SameWord(const XQLinkWordsText& a, size_t i, const XQLinkWordsText& b, size_t j) {
  const XQLinkWordsText::Word &x = a.words[i], &y = b.words[j];
  return x.hash == y.hash && x.size == y.size &&
         std::equal(a.codes.begin() + x.start, a.codes.begin() + x.start + x.size, b.codes.begin() + y.start);
}

// The letters of a word spelled out, folded, each with the place in the
// word of the character it belongs to.
void SpellOut(const XQLinkWordsText& a, const XQLinkWordsText::Word& w, std::vector<std::pair<uint32_t, uint32_t>>* out) {
  out->clear();
  for (uint32_t k = 0; k < w.size; ++k) {
    uint32_t letters[3];
    for (int n = Spelled(a.folded[w.start + k], letters), l = 0; l < n; ++l) out->emplace_back(letters[l], k);
  }
}

bool SameSpelled(const XQLinkWordsText& a, const XQLinkWordsText::Word& x, const XQLinkWordsText& b,
                 const XQLinkWordsText::Word& y) {
  if (x.spelledHash != y.spelledHash || x.spelledSize != y.spelledSize) return false;
  std::vector<std::pair<uint32_t, uint32_t>> p, q;
  SpellOut(a, x, &p);
  SpellOut(b, y, &q);
  return std::equal(p.begin(), p.end(), q.begin(), q.end(), [](const auto& m, const auto& n) { return m.first == n.first; });
}

// The same letters, whatever their case: one letter for one, so that
// each character still has its own in the word now; or the same letters
// once spelled out ("Straße" back as "STRASSE").
bool SameFolded(const XQLinkWordsText& a, size_t i, const XQLinkWordsText& b, size_t j) {
  const XQLinkWordsText::Word &x = a.words[i], &y = b.words[j];
  if (x.foldedHash == y.foldedHash && x.size == y.size &&
      std::equal(a.folded.begin() + x.start, a.folded.begin() + x.start + x.size, b.folded.begin() + y.start)) {
    return true;
  }
  return x.size != y.size && SameSpelled(a, x, b, y);
}

// Each character of the word then with its own in the word now; where the
// two spell their letters with different counts of characters, each with
// the one its first letter is now, its last character with the word's last.
void Match(const XQLinkWordsText& was, size_t i, const XQLinkWordsText& now, size_t j, Moved* out) {
  const XQLinkWordsText::Word &x = was.words[i], &y = now.words[j];
  if (x.size == y.size) {
    for (uint32_t k = 0; k < x.size; ++k) (*out)[was.chars[x.start + k]] = now.chars[y.start + k];
    return;
  }
  std::vector<std::pair<uint32_t, uint32_t>> p, q;
  SpellOut(was, x, &p);
  SpellOut(now, y, &q);
  for (size_t l = 0; l < p.size() && l < q.size(); ++l) {
    if (l == 0 || p[l].second != p[l - 1].second) (*out)[was.chars[x.start + p[l].second]] = now.chars[y.start + q[l].second];
  }
  if (x.size && y.size) (*out)[was.chars[x.start + x.size - 1]] = now.chars[y.start + y.size - 1];
}

// The words of was [i0, i1) matched with those of now [j0, j1): the same
// at both ends, then the longest run of them in order, where its table
// fits in what is left of `cells` (which it then takes). Words are the
// same whatever their letters' case: a paragraph that came back in
// capitals is still its own words, where its punctuation alone would
// pair marks of one paragraph with another's.
void MatchStretch(const XQLinkWordsText& was, size_t i0, size_t i1, const XQLinkWordsText& now, size_t j0, size_t j1,
                  size_t* cells, Moved* out) {
  while (i0 < i1 && j0 < j1 && SameFolded(was, i0, now, j0)) Match(was, i0++, now, j0++, out);
  while (i0 < i1 && j0 < j1 && SameFolded(was, i1 - 1, now, j1 - 1)) Match(was, --i1, now, --j1, out);
  const size_t rows = i1 - i0, cols = j1 - j0;
  if (rows == 0 || cols == 0 || rows > *cells / cols) return;
  *cells -= rows * cols;
  // The longest run from each pair of places on; it fits 16 bits, being
  // at most the smaller side, which the table's bound keeps small.
  std::vector<uint16_t> longest((rows + 1) * (cols + 1), 0);
  const auto at = [&](size_t r, size_t c) -> uint16_t& { return longest[r * (cols + 1) + c]; };
  for (size_t r = rows; r-- > 0;) {
    for (size_t c = cols; c-- > 0;) {
      at(r, c) = SameFolded(was, i0 + r, now, j0 + c) ? uint16_t(at(r + 1, c + 1) + 1)
                                                       : std::max(at(r + 1, c), at(r, c + 1));
    }
  }
  for (size_t r = 0, c = 0; r < rows && c < cols;) {
    if (SameFolded(was, i0 + r, now, j0 + c)) {
      Match(was, i0 + r++, now, j0 + c++, out);
    } else if (at(r + 1, c) >= at(r, c + 1)) {
      ++r;
    } else {
      ++c;
    }
  }
}

// The words of was [i_begin, i_end) matched with those of now [j_begin,
// j_end), as WordsMoved says.
void WordsMovedIn(const XQLinkWordsText& was, size_t i_begin, size_t i_end, const XQLinkWordsText& now,
                  size_t j_begin, size_t j_end,
                  const std::unordered_map<const XQTextVisual*, size_t>& word_of, size_t* cells, Moved* out) {
  size_t i0 = i_begin, j0 = j_begin;
  for (size_t i = i_begin; i < i_end; ++i) {
    const XQLinkWordsText::Word& w = was.words[i];
    const auto f = word_of.find(was.chars[w.start]);
    if (f == word_of.end() || f->second < j0 || f->second >= j_end || !SameWord(was, i, now, f->second)) continue;
    const size_t j = f->second;
    if (!std::equal(was.chars.begin() + w.start, was.chars.begin() + w.start + w.size,
                    now.chars.begin() + now.words[j].start)) {
      continue;
    }
    MatchStretch(was, i0, i, now, j0, j, cells, out);
    i0 = i + 1;
    j0 = j + 1;
  }
  MatchStretch(was, i0, i_end, now, j0, j_end, cells, out);
}

// The words then matched with those now: the words whose characters all
// still stand, letter for letter, stood still, and the stretches between
// them are matched by their letters. Where the galley holds as many
// paragraphs as it did, each paragraph's words are matched only with its
// own: an edit writes a paragraph's text anew in its place, and the same
// words in the paragraph before (a translation that repeats them) are
// not the ones a mark was over.
Moved WordsMoved(const XQLinkWordsText& was, const XQLinkWordsText& now) {
  std::unordered_map<const XQTextVisual*, size_t> word_of;  // by its first character
  for (size_t j = 0; j < now.words.size(); ++j) word_of.emplace(now.chars[now.words[j].start], j);
  Moved out;
  size_t cells = kMaxCells;
  const auto paragraphs = [](const XQLinkWordsText& t) { return t.words.empty() ? 0 : t.words.back().paragraph + 1; };
  if (paragraphs(was) < 2 || paragraphs(was) != paragraphs(now)) {
    WordsMovedIn(was, 0, was.words.size(), now, 0, now.words.size(), word_of, &cells, &out);
    return out;
  }
  for (size_t i = 0, j = 0; i < was.words.size() || j < now.words.size();) {
    // The words are in their paragraphs' order: the next paragraph either
    // side holds words is the lower of the two.
    const uint32_t p = std::min(i < was.words.size() ? was.words[i].paragraph : UINT32_MAX,
                                j < now.words.size() ? now.words[j].paragraph : UINT32_MAX);
    size_t i_end = i, j_end = j;
    while (i_end < was.words.size() && was.words[i_end].paragraph == p) ++i_end;
    while (j_end < now.words.size() && now.words[j_end].paragraph == p) ++j_end;
    WordsMovedIn(was, i, i_end, now, j, j_end, word_of, &cells, &out);
    i = i_end;
    j = j_end;
  }
  return out;
}

using Placed = std::unordered_map<const XQTextVisual*, std::pair<XQRect, const XQTextLine*>>;

// Where a noted character stands now: itself while the galley holds it,
// else (with `moved`) the one of the same word written in its place; null
// for one that went.
struct Where {
  const Placed& now;
  const Moved* moved = nullptr;
  const XQTextVisual* operator()(const XQTextVisual* c) const {
    if (!c) return nullptr;
    if (now.count(c)) return c;
    if (!moved) return nullptr;
    const auto at = moved->find(c);
    return at == moved->end() ? nullptr : at->second;
  }
};

// A run of a mark's characters after an edit: from `from` (the galley's
// start when null; the character after it with fromAfter) to `to` (the
// galley's end when null; the character before it with toBefore).
struct Run {
  const XQTextVisual* from = nullptr;
  bool fromAfter = false;
  const XQTextVisual* to = nullptr;
  bool toBefore = false;
};

using Pieces = std::vector<std::pair<const XQTextLine*, XQRect>>;

// Whether two boxes of characters on one line are of one size: as tall
// within a quarter, about one foot.
bool OneSize(const XQRect& a, const XQRect& b) {
  const float ha = a.top - a.bottom, hb = b.top - b.bottom;
  const float tall = std::max(ha, hb);
  return std::fabs(ha - hb) <= 0.25f * tall && std::fabs(a.bottom - b.bottom) <= 0.25f * tall;
}

// Whether the line's glyphs stand level on the page, upright or upside
// down: their boxes' heights then are their letters' own.
bool StandsLevel(const XQTextLine* l) {
  for (int i = 0; l && i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c) continue;
    const float dx = c->header.quad[3].x - c->header.quad[0].x, dy = c->header.quad[3].y - c->header.quad[0].y;
    if (std::fabs(dx) + std::fabs(dy) > 1e-3f) return std::fabs(dy) <= 1e-3f * std::fabs(dx);
  }
  return false;
}

// The words' box on each line of the run; empty when the walk does not
// reach its end. With `by_size`, a line's words set in sizes apart (a word
// set larger among the others) are pieces of their own, each as tall as
// its own letters: one box over them all stood over the line above or
// below too, and a mark drawn at its foot ran under the next line.
Pieces LinePieces(XQGalley* g, const Placed& now, const Run& run, bool by_size = false) {
  Pieces pieces;
  bool reached = false, in_run = run.from == nullptr;
  int walked = 0;
  const XQTextLine* start = run.from ? now.at(run.from).second : g->firstLine;
  for (const XQTextLine* l = start; l && l->galley == &g->group.header && walked < kMaxLines && !reached;
       l = l->next, ++walked) {
    bool any = false;
    XQRect box{}, first{};  // first: the piece's first character's
    const bool split = by_size && StandsLevel(l);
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
        const XQRect& own = at->second.first;
        if (any && split && !OneSize(first, own)) {
          // The blank between the two pieces stays marked, as it was.
          if (own.left > box.right && own.left - box.right < box.top - box.bottom) box.right = own.left;
          pieces.emplace_back(l, box);
          any = false;
        }
        if (!any) first = own;
        box = any ? Union(box, own) : own;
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

// Where a box's words run after the edit: from end to end. An end that
// went was replaced: the run reaches the character beside it then, over
// the letters put in its place; where that went too, the run ends at the
// last character still standing. After a deletion, where nothing came in,
// the run is that of the characters still standing. False when none is
// known (after a deletion: none stands).
bool RunOf(const Where& at, const XQLinkWords::Quad& q, bool deleted, Run* out,
           const XQTextVisual* before_them = nullptr, const XQTextVisual* after_them = nullptr) {
  const XQTextVisual* before = before_them ? before_them : q.before;
  const XQTextVisual* after = after_them ? after_them : q.after;
  const XQTextVisual *first = nullptr, *last = nullptr;
  for (const XQTextVisual* c : q.chars) {
    if (const XQTextVisual* n = at(c)) {
      if (!first) first = n;
      last = n;
    }
  }
  if (deleted) {
    if (!first) return false;
    *out = Run{first, false, last, false};
    return true;
  }
  Run r{at(q.chars.front()), false, at(q.chars.back()), false};
  if (!r.from) {
    if (!before || at(before)) {
      r.from = at(before);
      r.fromAfter = before != nullptr;
    } else if (first) {
      r.from = first;
    } else {
      return false;
    }
  }
  if (!r.to) {
    if (!after || at(after)) {
      r.to = at(after);
      r.toBefore = after != nullptr;
    } else if (first) {
      r.to = last;
    } else {
      return false;
    }
  }
  *out = r;
  return true;
}

// Whether the line's characters advance up or down the page (a turned
// page, text set turned) rather than across it.
bool RunsUpOrDown(const XQTextLine* l) {
  for (int i = 0; l && i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c) continue;
    const float dx = c->header.quad[3].x - c->header.quad[0].x, dy = c->header.quad[3].y - c->header.quad[0].y;
    if (std::fabs(dx) + std::fabs(dy) > 1e-3f) return std::fabs(dy) > std::fabs(dx);
  }
  return false;
}

// The words' box with the margins a rectangle had round the words it
// covered then, in proportion to the words' height across their line:
// for a line running up or down the page that is their width, their
// length along it being another count of letters.
XQRect WithMargins(const XQRect& words, const XQRect& was_rect, const XQRect& was_words, bool up_or_down) {
  const float was_height = up_or_down ? was_words.right - was_words.left : was_words.top - was_words.bottom;
  const float height = up_or_down ? words.right - words.left : words.top - words.bottom;
  const float scale = was_height > 0 && height > 0 ? height / was_height : 1.0f;
  return XQRect{words.top + (was_rect.top - was_words.top) * scale,
                words.left - (was_words.left - was_rect.left) * scale,
                words.bottom - (was_words.bottom - was_rect.bottom) * scale,
                words.right + (was_rect.right - was_words.right) * scale};
}

// The box's characters all stand, on lines broken among them where they
// were: the words as they were set, moved or not.
bool SetAsTheyWere(const XQLinkWords::Quad& q, const Placed& now) {
  const XQTextLine* line = nullptr;
  size_t next_break = 0;
  for (size_t k = 0; k < q.chars.size(); ++k) {
    const auto at = now.find(q.chars[k]);
    if (at == now.end()) return false;
    const bool breaks = next_break < q.breaks.size() && q.breaks[next_break] == k;
    if (k > 0 && (at->second.second != line) != breaks) return false;
    next_break += breaks ? 1 : 0;
    line = at->second.second;
  }
  return !q.chars.empty();
}

// Every box's characters stand where they stood, on the lines they stood
// on: their glyph boxes may be measured anew, the words did not move.
bool StandStill(const XQLinkWords& a, const Placed& now) {
  for (const XQLinkWords::Quad& q : a.quads) {
    if (q.chars.empty() || q.starts.size() != q.chars.size() || !SetAsTheyWere(q, now)) return false;
    for (size_t k = 0; k < q.chars.size(); ++k) {
      const XQPoint p = xqTLCharStart(q.chars[k]);
      if (std::fabs(p.x - q.starts[k].x) > 0.01f || std::fabs(p.y - q.starts[k].y) > 0.01f) return false;
    }
  }
  return !a.quads.empty();
}

// The box's characters all still have their middles in `rect`.
bool StillUnder(const XQRect& rect, const XQLinkWords::Quad& q, const Placed& now) {
  for (const XQTextVisual* c : q.chars) {
    const auto at = now.find(c);
    if (at != now.end() && !Holds(rect, at->second.first)) return false;
  }
  return true;
}

// Where a character stood among the galley's words then: its place and
// its word; false for one not among them.
bool PlaceOf(const XQLinkWordsText& text, const XQTextVisual* c, uint32_t* index, const XQLinkWordsText::Word** word) {
  const auto it = std::find(text.chars.begin(), text.chars.end(), c);
  if (it == text.chars.end()) return false;
  *index = uint32_t(it - text.chars.begin());
  const auto next = std::upper_bound(text.words.begin(), text.words.end(), *index,
                                     [](uint32_t k, const XQLinkWordsText::Word& w) { return k < w.start; });
  if (next == text.words.begin()) return false;
  *word = &*(next - 1);
  return true;
}

// A box that begins (`end` false) or ends among words written anew, its
// characters beside it gone too: the nearest printing character before
// (after) it then that was found again, past the rest of its word, the
// mark's other words and hyphens (a word broken over two lines, half
// under each of the mark's quadrilaterals); the words put in their place
// then lie between it and the box's other words. Null where a word not
// the mark's comes first.
const XQTextVisual* BesideWordOf(const XQLinkWordsText& text, const Where& at, const XQLinkWords& a,
                                 const XQTextVisual* c, bool end) {
  uint32_t i = 0;
  const XQLinkWordsText::Word* word = nullptr;
  if (!PlaceOf(text, c, &i, &word)) return nullptr;
  const XQLinkWordsText::Word& w = *word;
  std::unordered_set<const XQTextVisual*> mine;
  for (const XQLinkWords::Quad& q : a.quads) mine.insert(q.chars.begin(), q.chars.end());
  for (int64_t k = end ? int64_t(w.start) + w.size : int64_t(w.start) - 1; k >= 0 && k < int64_t(text.chars.size());
       k += end ? 1 : -1) {
    const XQTextVisual* b = text.chars[size_t(k)];
    if (at(b)) return b;
    // A hyphen that broke a word over two lines may lie outside the mark.
    const uint32_t code = text.codes[size_t(k)];
    if (!mine.count(b) && code != '-' && code != 0xAD && code != 0x2010 && code != 0x2011) return nullptr;
  }
  return nullptr;
}

// A box that begins (`end` false) or ends inside a word that came back in
// other letters (in capitals): the first (last) character of the word now,
// so that the box covers all its new letters; null where the box holds
// its word whole, or the word came back letter for letter.
const XQTextVisual* WordEdgeRecased(const XQLinkWordsText& text, const Where& at, const XQTextVisual* c,
                                    const XQTextVisual* beside, bool end) {
  uint32_t i = 0;
  const XQLinkWordsText::Word* word = nullptr;
  if (!beside || !PlaceOf(text, c, &i, &word)) return nullptr;
  const XQLinkWordsText::Word& w = *word;
  const auto first = text.chars.begin() + w.start, last = first + w.size;
  if (std::find(first, last, beside) == last) return nullptr;
  bool recased = false;
  for (uint32_t k = w.start; k < w.start + w.size; ++k) {
    const XQTextVisual* now = at(text.chars[k]);
    if (!now) return nullptr;
    recased = recased || xqTLCharCode(now) != text.codes[k];
  }
  return recased ? at(end ? text.chars[w.start + w.size - 1] : text.chars[w.start]) : nullptr;
}

// The text of some of a box's characters then, as the galley's words
// read then: a blank between words, none before or after a mark of
// punctuation; cut short when long.
std::string TextOf(const XQLinkWordsText& text, std::span<const XQTextVisual* const> chars) {
  std::string out;
  const XQLinkWordsText::Word* last_word = nullptr;
  uint32_t last_code = 0;
  for (const XQTextVisual* c : chars) {
    if (out.size() >= kMaxNamedBytes) break;
    uint32_t i = 0;
    const XQLinkWordsText::Word* word = nullptr;
    if (!PlaceOf(text, c, &i, &word)) continue;
    const uint32_t code = text.codes[i];
    if (!out.empty() && word != last_word && !IsPunctuation(code) && !IsPunctuation(last_code)) out += ' ';
    char utf8[5] = {};
    const int n = yzvUtf8EncodeCodePoint(code, utf8);
    if (n > 0) out.append(utf8, size_t(n));
    last_word = word;
    last_code = code;
  }
  return out;
}

// Where the noted boxes' words stand in the galley after the edit.
struct Follower {
  XQGalley* g;
  const Placed& now;
  bool deleted;
  std::shared_ptr<XQLinkWordsText> text{};  // the galley's words now, once asked for
  std::unordered_map<const XQLinkWordsText*, Moved> moved{};

  // The box's words, one piece a line, each with the margins the box had
  // round them; empty when they are not found. `known` tells a run found
  // (after a deletion: some of its characters stand). Words written anew
  // at its ends that were not found, nor those beside them, leave the run
  // to the box's words that were: `dropped` (when given) gets those not
  // covered.
  // With `by_size`, words of a line set in sizes apart are pieces of
  // their own (LinePieces).
  Pieces Words(const XQLinkWords& a, const XQLinkWords::Quad& q, bool* known, std::string* dropped = nullptr,
               bool by_size = false) {
    Pieces pieces;
    if (Retyped(a, q, by_size, &pieces)) {
      *known = true;
      for (auto& piece : pieces) piece.second = WithMargins(piece.second, q.box, q.words, RunsUpOrDown(piece.first));
      return pieces;
    }
    Run run;
    *known = RunOf(Where{now}, q, deleted, &run);
    pieces = *known ? LinePieces(g, now, run, by_size) : Pieces{};
    // Its words went: written anew, as an import writes a paragraph, the
    // words that came back are new characters, found by their letters.
    // So they are too where its ends were found only by the galley's ends
    // or words beside it (a box whose text is all marked): the words
    // found are its own.
    const bool own_ends = *known && run.from == q.chars.front() && run.to == q.chars.back();
    if (!own_ends && !deleted && a.text) {
      if (!text) text = WordsOf(g);
      auto [at, fresh] = moved.try_emplace(a.text.get());
      if (fresh) at->second = WordsMoved(*a.text, *text);
      Run found;
      const Where mapped{now, &at->second};
      // A box from or to the middle of a word written anew runs over the
      // whole word put in its place, and one beside another of the mark's
      // over the words put in place of those between.
      const XQTextVisual* before = !q.chars.empty() && !mapped(q.chars.front()) && q.before && !mapped(q.before)
                                       ? BesideWordOf(*a.text, mapped, a, q.chars.front(), false)
                                       : nullptr;
      const XQTextVisual* after = !q.chars.empty() && !mapped(q.chars.back()) && q.after && !mapped(q.after)
                                      ? BesideWordOf(*a.text, mapped, a, q.chars.back(), true)
                                      : nullptr;
      if (RunOf(mapped, q, false, &found, before, after)) {
        if (found.from && !found.fromAfter && found.from == mapped(q.chars.front())) {
          if (const XQTextVisual* edge = WordEdgeRecased(*a.text, mapped, q.chars.front(), q.before, false)) {
            found.from = edge;
          }
        }
        if (found.to && !found.toBefore && found.to == mapped(q.chars.back())) {
          if (const XQTextVisual* edge = WordEdgeRecased(*a.text, mapped, q.chars.back(), q.after, true)) {
            found.to = edge;
          }
        }
        Pieces again = LinePieces(g, now, found, by_size);
        if (!again.empty()) {
          *known = true;
          pieces = std::move(again);
          const bool front_lost = !mapped(q.chars.front()) && q.before && !before && !mapped(q.before);
          const bool back_lost = !mapped(q.chars.back()) && q.after && !after && !mapped(q.after);
          if (dropped && (front_lost || back_lost)) {
            size_t lead = 0, trail = 0;
            while (front_lost && lead < q.chars.size() && !mapped(q.chars[lead])) ++lead;
            while (back_lost && trail < q.chars.size() && !mapped(q.chars[q.chars.size() - 1 - trail])) ++trail;
            const std::span<const XQTextVisual* const> all(q.chars);
            const std::string head = TextOf(*a.text, all.first(lead)),
                              tail = lead < q.chars.size() ? TextOf(*a.text, all.last(trail)) : std::string();
            *dropped = head.empty() || tail.empty() ? head + tail : head + " ... " + tail;
          }
        }
      }
    }
    for (auto& piece : pieces) piece.second = WithMargins(piece.second, q.box, q.words, RunsUpOrDown(piece.first));
    return pieces;
  }

  // The words of a link or mark whose whole text an edit typed over: all that
  // stands between the characters beside them then, where both stand (or
  // were the galley's ends). Its own letters may stand among the new ones
  // (a replacement that keeps the match's start), which alone would hold
  // it to the old text's width. False where nothing stands between.
  bool Retyped(const XQLinkWords& a, const XQLinkWords::Quad& q, bool by_size, Pieces* out) {
    if (!a.retyped || deleted || q.chars.empty()) return false;
    if ((q.before && !now.count(q.before)) || (q.after && !now.count(q.after))) return false;
    *out = LinePieces(g, now, Run{q.before, q.before != nullptr, q.after, q.after != nullptr}, by_size);
    return !out->empty();
  }

  // Some of the box's words came back as the same words, written anew.
  bool AnyCameBack(const XQLinkWords& a, const XQLinkWords::Quad& q) {
    if (!a.text) return false;
    if (!text) text = WordsOf(g);
    auto [at, fresh] = moved.try_emplace(a.text.get());
    if (fresh) at->second = WordsMoved(*a.text, *text);
    const Where mapped{now, &at->second};
    return std::any_of(q.chars.begin(), q.chars.end(), [&](const XQTextVisual* c) { return mapped(c) != nullptr; });
  }

  // The box's words an import wrote anew did not come back: none of them
  // is found, and the nearest words before and after them that are (or
  // the galley's ends) now stand side by side, with nothing put in their
  // place. Where other words came in between, those may be their
  // translation, and the box is not taken for dropped.
  bool Dropped(const XQLinkWords& a, const XQLinkWords::Quad& q) {
    if (!a.text || q.chars.empty()) return false;
    const XQLinkWordsText& was = *a.text;
    uint32_t first = 0, last = 0;
    const XQLinkWordsText::Word* word = nullptr;
    if (!PlaceOf(was, q.chars.front(), &first, &word) || !PlaceOf(was, q.chars.back(), &last, &word) || last < first) {
      return false;
    }
    if (!text) text = WordsOf(g);
    auto [at, fresh] = moved.try_emplace(a.text.get());
    if (fresh) at->second = WordsMoved(was, *text);
    const Where mapped{now, &at->second};
    for (uint32_t i = first; i <= last; ++i) {
      if (mapped(was.chars[i])) return false;
    }
    const auto place_now = [&](const XQTextVisual* c) -> int64_t {
      const auto it = std::find(text->chars.begin(), text->chars.end(), c);
      return it == text->chars.end() ? -2 : int64_t(it - text->chars.begin());
    };
    int64_t before = -1, after = int64_t(text->chars.size());
    for (uint32_t i = first; i-- > 0;) {
      if (const XQTextVisual* c = mapped(was.chars[i])) {
        before = place_now(c);
        break;
      }
    }
    for (uint32_t i = last + 1; i < was.chars.size(); ++i) {
      if (const XQTextVisual* c = mapped(was.chars[i])) {
        after = place_now(c);
        break;
      }
    }
    return before >= -1 && after >= 0 && after == before + 1;
  }
};

// An annotation taken off the page: the record is kept by the edit before
// the annotation goes, so that one the edit could not keep never goes.
// The record's place is shared with the taking: an edit that keeps
// nothing (no undo) lets the record go at once, and the taking must not
// write into it then.
struct TakenOff : XQUndoAction {
  void Undo() override {
    if (place && *place) (*place)->Undo();
  }
  void Redo() override {
    if (place && *place) (*place)->Redo();
  }
  std::shared_ptr<std::unique_ptr<XQUndoAction>> place;  // from xqPageTakeAnnot
};

bool TakeOne(XQPage* page, SDF::Obj* annot, XQUndoEdit& edit) {
  auto record = std::make_unique<TakenOff>();
  auto place = std::make_shared<std::unique_ptr<XQUndoAction>>();
  record->place = place;
  if (!edit.RecordAction(page, std::move(record))) {
    yzvErrorClear();
    return false;
  }
  if (xqPageTakeAnnot(page, annot, place.get())) {
    yzvErrorClear();
    return false;
  }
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

// Gives the mark the quadrilaterals, one a line (pieces of one line that
// follow one another make one, those of words in sizes apart stay
// apart), as a step of the edit; false, the mark as it stood, when that
// could not be done or kept for undo.
bool MoveQuads(XQPage* page, SDF::Obj* annot, const Pieces& quads, XQUndoEdit& edit) {
  std::vector<XQRect> rects;
  std::vector<const XQTextLine*> lines;  // each one's, for its corners' order
  const XQTextLine* last_line = nullptr;
  for (const auto& [line, r] : quads) {
    if (line && line == last_line && !rects.empty() && (OneSize(rects.back(), r) || !StandsLevel(line))) {
      rects.back() = Union(rects.back(), r);
    } else {
      rects.push_back(r);
      lines.push_back(line);
    }
    last_line = line;
  }
  XQFreeDict was = QuadEntries(annot);
  const bool had_quad = xqAnnotQuadCount(annot) > 0;
  const XQRect was_first = xqRectNormalised(xqAnnotQuadBox(annot, 0));
  if (!was || xqAnnotSetQuads(annot, rects, &lines)) {
    yzvErrorClear();
    return false;
  }
  if (!KeepMovedEntries(edit, page, annot, was, kQuadKeys)) return false;
  // Its pop-up goes by as much as the mark's first line did.
  if (had_quad) {
    const XQRect now_first = xqRectNormalised(xqAnnotQuadBox(annot, 0));
    MovePopup(page, annot, double(now_first.left) - was_first.left, double(now_first.top) - was_first.top, edit);
  }
  return true;
}

std::string Quoted(const std::string& text) {
  std::string out(1, '"');
  out.append(text).push_back('"');
  return out;
}

// A destination as a reader names it: the page it shows, or its name.
std::string DestinationName(XQDoc* doc, SDF::Obj* dest) {
  if (xqObjIsKind(dest, 3)) return Quoted(xqObjGetText(dest));
  if (xqObjIsKind(dest, 2)) return Quoted(xqObjGetName(dest));
  if (xqObjIsKind(dest, 7) && xqObjSize(dest) > 0) {
    SDF::Obj* page = xqArrayGet(dest, 0);
    if (xqObjIsKind(page, 5)) return "page " + std::to_string(xqObjGetNumber(page) + 1);
    const int index = xqDocPageNumberOfDict(doc, page);
    if (index >= 0) return "page " + std::to_string(index + 1);
  }
  return "a place in the document";
}

// What a link leads to: its address, file, page or destination name.
std::string LinkTarget(XQDoc* doc, SDF::Obj* annot) {
  SDF::Obj* dest = xqDictFind(annot, "Dest");
  if (dest) return DestinationName(doc, dest);
  SDF::Obj* action = xqDictFind(annot, "A");
  if (!xqObjIsKind(action, 1)) return "nowhere";
  SDF::Obj* s = xqDictFind(action, "S");
  const std::string kind = xqObjIsKind(s, 2) ? xqObjGetName(s) : "";
  if (kind == "URI") return Quoted(xqObjGetText(xqDictFind(action, "URI")));
  if (kind == "GoTo") return DestinationName(doc, xqDictFind(action, "D"));
  SDF::Obj* file = xqDictFind(action, "F");
  if (xqObjIsKind(file, 1)) file = xqDictFind(file, "F");
  if ((kind == "GoToR" || kind == "Launch") && xqObjIsKind(file, 3)) return Quoted(xqObjGetText(file));
  SDF::Obj* named = xqDictFind(action, "N");
  if (kind == "Named" && xqObjIsKind(named, 2)) return std::string("the viewer's ") + xqObjGetName(named);
  return kind.empty() ? "nowhere" : "a " + kind + " action";
}

// Text of the page outside the box that still prints under the
// rectangle: a link or drawn mark over it as well as over the box's words
// that went still marks it, and stays. The walks of one edit share
// `budget`; past it, text is taken to be there (the mark stays, named).
bool OtherTextUnder(XQPage* page, XQGalley* g, const XQRect& rect, int64_t* budget) {
  const XQRect r = xqRectNormalised(rect);
  const XQVisual* own = g ? &g->group.header : nullptr;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (--*budget < 0) return true;
    if (v->type != XQ_VIS_TEXT || v->hidden) continue;
    const XQRect b = xqRectNormalised(v->bbox);
    if (!(b.right > b.left) || !(b.top > b.bottom)) continue;
    const float x = (b.left + b.right) / 2, y = (b.bottom + b.top) / 2;
    if (x < r.left || x > r.right || y < r.bottom || y > r.top) continue;
    bool mine = false;
    for (const XQVisual* up = own ? v->group : nullptr; up && !mine; up = up->group) {
      if (--*budget < 0) return true;
      mine = up == own;
    }
    if (!mine) return true;
  }
  return false;
}

float Area(const XQRect& r) { return std::max(0.0f, r.right - r.left) * std::max(0.0f, r.top - r.bottom); }

float Overlap(const XQRect& a, const XQRect& b) {
  return Area(XQRect{std::min(a.top, b.top), std::max(a.left, b.left), std::max(a.bottom, b.bottom),
                     std::min(a.right, b.right)});
}

// A picture or form the page still draws under the rectangle, over a
// quarter of it or over half of its own place (an icon beside a link's
// words): an annotation over it still marks that. Past `budget`, one is
// taken to be there.
bool PictureUnder(XQPage* page, const XQRect& rect, int64_t* budget) {
  const XQRect r = xqRectNormalised(rect);
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (--*budget < 0) return true;
    const bool picture = v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE ||
                         (v->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(v)->kind == kXQGroupForm);
    if (!picture || v->hidden) continue;
    const XQRect b = xqRectNormalised(v->bbox);
    const float over = Overlap(b, r);
    if (over > 0 && (over >= 0.25f * Area(r) || over >= 0.5f * Area(b))) return true;
  }
  return false;
}

// An annotation as the warning names it: a link by its target, a mark by
// its kind, each with its words.
std::string NameOf(XQPage* page, const XQLinkWords& link) {
  std::string name = link.markup ? SubtypeOf(link.annot) : "link to " + LinkTarget(xqPageGetDoc(page), link.annot);
  if (!link.words.empty()) {
    name += " over ";
    name += Quoted(link.words.size() >= kMaxNamedBytes ? link.words + "..." : link.words);
  }
  return name;
}

}  // namespace

void xqTLNoteLinkWords(XQPage* page, XQGalley* g, std::vector<XQLinkWords>* out, bool rewrite,
                       const std::vector<XQLinkWords>* followed, const std::vector<XQLinkWordsLeft>* stay,
                       const std::u16string* typed) {
  out->clear();
  if (!page || !g || !g->firstLine) return;
  const XQRect frame = xqRectNormalised(g->group.header.bbox);
  // One that followed the galley's words may lie past its frame with them
  // (a longer translation runs past the foot until the box is held to its
  // room); another galley's there is not this one's.
  const auto was_followed = [&](SDF::Obj* annot) {
    return followed && std::any_of(followed->begin(), followed->end(),
                                   [&](const XQLinkWords& f) { return f.annot == annot; });
  };
  for (int i = 0; i < xqPageAnnotCount(page) && i < kMaxAnnots; ++i) {
    SDF::Obj* annot = xqPageGetAnnot(page, i);
    XQLinkWords a;
    a.annot = annot;
    // Links and marks away from the galley's frame hold none of its words,
    // but for one hidden with words the galley held past its foot: it lies
    // with them under the frame.
    const auto held_under = [&] {
      return xqDictGetBool(annot, kHiddenWithHeld, false) && a.rect.top <= frame.bottom + 0.5f &&
             a.rect.left < frame.right && frame.left < a.rect.right;
    };
    if (IsLink(annot)) {
      if (!ReadRect(annot, &a.rect) || !(Meets(a.rect, frame) || was_followed(annot) || held_under())) continue;
      // Quadrilaterals within its rectangle say which words it marks; a
      // viewer ignores those outside, and so does the follow.
      const int count = xqAnnotQuadCount(annot);
      bool by_quads = count > 0 && count <= kMaxMarkQuads;
      for (int k = 0; k < count && by_quads; ++k) {
        const XQRect box = xqRectNormalised(xqAnnotQuadBox(annot, k));
        by_quads = std::isfinite(box.top) && std::isfinite(box.left) && std::isfinite(box.bottom) &&
                   std::isfinite(box.right) && box.right > box.left && box.top > box.bottom && Meets(box, a.rect);
        if (by_quads) a.quads.push_back({box, {}});
      }
      a.byQuads = by_quads;
      if (!by_quads) {
        a.quads.clear();
        a.quads.push_back({a.rect, {}});
      }
    } else if (IsDrawnMarkup(annot)) {
      const bool read = ReadRect(annot, &a.rect) || (IsNote(annot) && ReadSpot(annot, &a.rect));
      if (!read || !(Meets(a.rect, frame) || was_followed(annot))) continue;
      a.markup = true;
      a.drawn = true;
      a.quads.push_back({a.rect, {}});
    } else {
      if (!IsTextMarkup(annot)) continue;
      const int count = xqAnnotQuadCount(annot);
      if (count > kMaxMarkQuads) continue;
      a.markup = true;
      if (count == 0) {
        if (!ReadRect(annot, &a.rect) || !(Meets(a.rect, frame) || was_followed(annot) || held_under())) continue;
        a.byRect = true;
        a.quads.push_back({a.rect, {}});
      }
      bool near = a.byRect;
      for (int k = 0; k < count; ++k) {
        const XQRect box = xqRectNormalised(xqAnnotQuadBox(annot, k));
        if (!std::isfinite(box.top) || !std::isfinite(box.left) || !std::isfinite(box.bottom) ||
            !std::isfinite(box.right)) {
          near = false;
          break;
        }
        a.rect = k == 0 ? box : Union(a.rect, box);
        near = near || Meets(box, frame);
        a.quads.push_back({box, {}});
      }
      if (!near && !was_followed(annot) && !held_under()) continue;
    }
    // A mark left where it stood stays so, whole or in the quadrilaterals
    // left.
    std::vector<bool> skip(a.quads.size(), false);
    const XQLinkWordsLeft* left = nullptr;
    for (size_t k = 0; stay && k < stay->size() && !left; ++k) {
      if ((*stay)[k].annot == annot) left = &(*stay)[k];
    }
    if (left) {
      if (a.drawn) continue;
      for (size_t k = 0; k < a.quads.size(); ++k) {
        skip[k] = std::any_of(left->quads.begin(), left->quads.end(),
                              [&](const XQRect& r) { return Same(r, a.quads[k].box); });
      }
    }
    if (NoteWordsUnder(g, &a, skip)) {
      out->push_back(std::move(a));
    } else if (IsNote(annot) && !left && NoteAtSpot(g, &a) && NoteWordsUnder(g, &a, skip)) {
      if (a.quads.front().chars.size() == 1) {
        if (std::string word = SpotWord(g, a.quads.front().chars.front()); !word.empty()) a.words = std::move(word);
      }
      out->push_back(std::move(a));
    }
  }
  // Their words among the galley's, for words an edit writes anew.
  if (rewrite && !out->empty()) {
    std::shared_ptr<const XQLinkWordsText> text = WordsOf(g);
    for (XQLinkWords& a : *out) a.text = text;
    return;
  }
  // Words the new text holds again may be typed anew: the galley's words
  // are noted for the annotations over them alone.
  if (!typed || typed->empty() || out->empty()) return;
  std::u16string folded_typed;
  for (const char16_t u : *typed) folded_typed.push_back(char16_t(Folded(u)));
  std::shared_ptr<const XQLinkWordsText> text;
  for (XQLinkWords& a : *out) {
    if (a.drawn || a.words.empty()) continue;
    std::u16string words;
    const auto* at = reinterpret_cast<const unsigned char*>(a.words.c_str());
    while (*at) {
      const int32_t code = yzvUtf8DecodeNext(&at);
      if (code <= 0 || code > 0xFFFF) break;
      words.push_back(char16_t(Folded(uint32_t(code))));
    }
    if (words.empty() || folded_typed.find(words) == std::u16string::npos) continue;
    if (!text) text = WordsOf(g);
    a.text = text;
    a.typedAgain = true;
  }
}

namespace {

// Two links that lead to the same place: one run of words a file links
// line by line, one annotation a line.
bool SameTarget(SDF::Obj* a, SDF::Obj* b) {
  char* ua = xqAnnotGetURI(a);
  char* ub = xqAnnotGetURI(b);
  bool same = ua && ub && std::strcmp(ua, ub) == 0;
  std::free(ua);
  std::free(ub);
  if (same) return true;
  for (const char* key : {"Dest", "A"}) {
    SDF::Obj* x = xqDictFind(a, key);
    SDF::Obj* y = xqDictFind(b, key);
    if (x && y && xqObjDirect(x) == xqObjDirect(y)) return true;
  }
  return false;
}

// A link of one line whose words run from `first` and on through the
// links of the same target that follow it word after word, line after
// line, to `last`: the whole of a match typed over, one run of words
// linked a line at a time. It is noted retyped, running to the character
// after the last of them; those after it lose their words with the match.
void NoteRetypedRun(std::vector<XQLinkWords>* links, XQLinkWords& a, const XQTextVisual* last) {
  constexpr int kMaxPieces = 64;
  if (a.markup || a.drawn || a.byQuads || a.quads.size() != 1 || !a.oneLine) return;
  XQLinkWords* at = &a;
  std::vector<XQLinkWords*> run;
  for (int n = 0; n < kMaxPieces && at->quads.front().chars.back() != last; ++n) {
    const XQTextVisual* next = at->quads.front().after;
    XQLinkWords* found = nullptr;
    for (XQLinkWords& b : *links) {
      if (&b == at || &b == &a || b.markup || b.drawn || b.byQuads || b.quads.size() != 1 || !b.oneLine ||
          b.quads.front().chars.empty() || b.quads.front().chars.front() != next) {
        continue;
      }
      if (SameTarget(a.annot, b.annot)) found = &b;
      break;
    }
    if (!found) return;
    at = found;
    run.push_back(found);
  }
  if (at == &a || at->quads.front().chars.back() != last) return;
  a.retyped = true;
  a.quads.front().after = at->quads.front().after;
  for (XQLinkWords* b : run) b->partOfRetyped = true;
}

}  // namespace

void xqTLNoteRetyped(std::vector<XQLinkWords>* links, const XQTextVisual* first, const XQTextVisual* last) {
  if (!links || !first || !last) return;
  for (XQLinkWords& a : *links) {
    // A quadrilateral may hold no character (one over the same words as
    // another, which took them): read as holding none, not as its last.
    if (!a.drawn && !a.quads.empty() && !a.quads.front().chars.empty() && a.quads.front().chars.front() == first &&
        (a.quads.back().chars.empty() || a.quads.back().chars.back() != last)) {
      NoteRetypedRun(links, a, last);
      continue;
    }
    if (a.drawn || a.quads.empty() || a.quads.front().chars.empty() || a.quads.back().chars.empty()) continue;
    // A mark over several lines, one quadrilateral a line, whose words
    // were all typed over covers what went in for them, as one over one
    // line does: the words of its other lines were replaced, not lost.
    if (a.quads.size() > 1 && !(a.markup || a.byQuads)) continue;
    if (a.quads.size() == 1 && !a.oneLine) continue;
    if (a.quads.front().chars.front() == first && a.quads.back().chars.back() == last) a.retyped = true;
  }
}

namespace {

// The words of the box among `unshown` (held past the box's foot), as they
// read where they stand (`placed`): apart where a line ends or a space
// lies between. False for none.
bool UnshownWords(const XQLinkWords::Quad& q, const std::unordered_set<const XQTextVisual*>& unshown,
                  const Placed& placed, std::string* out) {
  out->clear();
  const XQTextVisual* last = nullptr;
  for (const XQTextVisual* c : q.chars) {
    if (!unshown.count(c)) continue;
    if (last && out->size() < kMaxNamedBytes) {
      const auto a = placed.find(last), b = placed.find(c);
      const bool apart = a == placed.end() || b == placed.end() || a->second.second != b->second.second ||
                         b->second.first.left - a->second.first.right >
                             0.2f * (b->second.first.top - b->second.first.bottom);
      if (apart) out->push_back(' ');
    }
    last = c;
    char utf8[5] = {};
    const int n = out->size() < kMaxNamedBytes ? yzvUtf8EncodeCodePoint(xqTLCharCode(c), utf8) : 0;
    if (n > 0) out->append(utf8, size_t(n));
  }
  return last != nullptr;
}

// xqTLFollowLinkWords; with `box_gone` none of the galley's words stands
// any more (the box left the page whole), and with `keep_undo` false the
// changes keep no undo.
int FollowLinkWords(XQPage* page, XQGalley* g, const std::vector<XQLinkWords>& links, bool deleted,
                    std::string* warning, bool heldStay, std::vector<XQLinkWordsLeft>* left_out, bool box_gone,
                    bool keep_undo, bool hide_unshown = false) {
  if (!page || !g || !g->firstLine || links.empty()) return 0;
  // Words held past the box's foot are not shown: a mark that followed
  // them there lay over the text below the box. It stays, and is named.
  XQTBColumns columns;
  const bool in_columns = heldStay && xqTBBoxColumns(g, &columns);
  const XQTBAxes axes = !in_columns ? xqTBBoxAxes(g) : XQTBAxes{};
  const float foot = !in_columns ? xqTBBoxFoot(g, axes) : 0.0f;
  const XQTextLine* asked = nullptr;
  bool line_held = false;
  // Past the foot as the box's overset counts a line: one whose ink the
  // box holds is drawn, its words shown.
  const auto held_past = [&](const XQTextLine* l) {
    return xqTBLineOversetIn(l, axes, foot) && !xqTBLineInkInCell(g, l, axes);
  };
  Placed now;
  // Those held past the foot still stand in the galley: their marks did
  // not lose their words.
  std::unordered_set<const XQTextVisual*> held;
  // Of the words followed wherever they stand, those on lines past the
  // foot now: not shown, they show no mark hidden with them again.
  std::unordered_set<const XQTextVisual*> unshown;
  // With `heldStay`, every word where it stands, held ones too: a link
  // hidden with its words held follows them there, so that the next edit
  // finds it over them, and shows it again with them.
  Placed everywhere;
  const auto place = [&](const XQTextVisual* c, const XQRect& b, const XQTextLine* l, int) {
    if (heldStay) everywhere[c] = {b, l};
    if (!heldStay) {
      // Followed wherever they stand.
      if (!in_columns) {
        if (l != asked) {
          asked = l;
          line_held = held_past(l);
        }
        if (line_held) unshown.insert(c);
      }
    } else if (in_columns) {
      if (xqTBColumnGlyphHeld(columns, c)) {
        held.insert(c);
        return;
      }
    } else {
      if (l != asked) {
        asked = l;
        line_held = held_past(l);
      }
      if (line_held) {
        held.insert(c);
        return;
      }
    }
    now[c] = {b, l};
  };
  // A box gone whole leaves none: its lines still list them, but none is
  // on the page.
  if (!box_gone) EachPrinting(g, place);
  // The box's words all went from the galley, and nothing put in their
  // place was found as theirs: left, the box would lie over the words that
  // moved up into their place. Words an import wrote anew may come back
  // under other letters (a translation), and stay looked for there.
  // Words an edit typed again (the same words in a longer replacement)
  // went only where they did not come back as the same words.
  Follower follow{g, now, deleted};
  Follower follow_held{g, everywhere, deleted};
  const auto all_went = [&](const XQLinkWords& a, const XQLinkWords::Quad& q) {
    if ((a.text && !a.typedAgain) || q.chars.empty()) return false;
    return std::none_of(q.chars.begin(), q.chars.end(),
                        [&](const XQTextVisual* c) { return now.count(c) || held.count(c); }) &&
           !(a.typedAgain && follow.AnyCameBack(a, q));
  };
  XQUndoEdit edit(keep_undo ? xqPageGetDoc(page) : nullptr, "links", true);
  int moved = 0, kept_back = 0, unlinked = 0;
  std::vector<const XQLinkWords*> left;  // those kept back, to be named
  // Those taken off with their words, named while they were on the page.
  std::vector<std::string> gone;
  // Marks some of whose quadrilaterals stay, with the words those covered.
  std::vector<std::pair<const XQLinkWords*, std::string>> partly;
  // Links and marks hidden with their words held past the foot, named.
  std::vector<std::string> hidden_held;
  bool marks_hidden = false;  // some of them marks
  const XQLinkWords* at = nullptr;  // the annotation in hand
  const auto keep_back = [&] {
    ++kept_back;
    left.push_back(at);
    if (left_out && (at->drawn || at->markup || at->byQuads)) left_out->push_back({at->annot, {}});
  };
  int64_t walk_budget = kMaxMarkSteps;  // the page walks of those taken off
  const auto take_off = [&](SDF::Obj* annot) {
    // Over other text or a picture too, a link or drawn mark still marks
    // that.
    const XQRect over = at->drawn ? at->quads.front().box : at->rect;
    if ((at->drawn || !at->markup) &&
        (OtherTextUnder(page, g, over, &walk_budget) || PictureUnder(page, over, &walk_budget))) {
      keep_back();
      return;
    }
    std::string name = gone.size() < kMaxNamed ? NameOf(page, *at) : std::string();
    if (TakeOff(page, annot, edit)) {
      ++moved;
      if (!at->partOfRetyped) gone.push_back(std::move(name));
    } else {
      keep_back();
    }
  };
  for (const XQLinkWords& link : links) {
    at = &link;
    // The annotation is looked for among the page's: one an edit took
    // away is not touched.
    bool present = false;
    for (int i = 0; i < xqPageAnnotCount(page) && i < kMaxAnnots && !present; ++i) {
      present = xqPageGetAnnot(page, i) == link.annot;
    }
    if (!present || link.quads.empty()) continue;
    // A link or mark hidden with its words, following them where they are
    // held.
    bool held_along = false;
    bool hidden_with_words = false;  // all its words held: it goes where they are, hidden
    if (!link.drawn) {
      // Every word of it held past the foot of a box grown to its room: it
      // lay over blank paper or the text below the box, to be clicked
      // there, or a mark drawn under nothing. It is hidden, kept (a later
      // edit may show its words again), and follows them where they are
      // held, where the next edit finds it over them.
      bool any = false, all_held = heldStay || hide_unshown, any_shown = false;
      for (const XQLinkWords::Quad& q : link.quads) {
        for (const XQTextVisual* c : q.chars) {
          any = true;
          all_held = all_held && (heldStay ? held.count(c) : unshown.count(c)) > 0;
          any_shown = any_shown || (now.count(c) && !unshown.count(c) && !c->header.hidden);
        }
      }
      const int32_t flags = xqDictGetInt(link.annot, "F", 0);
      if (any && all_held) {
        hidden_with_words = true;
        if (!(flags & kAnnotHidden)) {
          XQFreeDict was = KeptEntries(link.annot, kHiddenKeys);
          std::string name = hidden_held.size() < kMaxNamed ? NameOf(page, link) : std::string();
          xqDictPutNumber(link.annot, "F", flags | kAnnotHidden);
          xqDictPutBool(link.annot, kHiddenWithHeld, true);
          if (KeepMovedEntries(edit, page, link.annot, was, kHiddenKeys)) {
            ++moved;
            hidden_held.push_back(std::move(name));
            marks_hidden = marks_hidden || link.markup;
          } else {
            keep_back();
            continue;
          }
        }
        // Its words left where the box holds them, past its foot.
        held_along = heldStay;
      }
      // One hidden so whose words show again is shown again with them.
      if (any_shown && (flags & kAnnotHidden) && xqDictGetBool(link.annot, kHiddenWithHeld, false)) {
        XQFreeDict was = KeptEntries(link.annot, kHiddenKeys);
        xqDictPutNumber(link.annot, "F", flags & ~kAnnotHidden);
        xqDictRemove(link.annot, kHiddenWithHeld);
        if (KeepMovedEntries(edit, page, link.annot, was, kHiddenKeys)) ++moved;
      }
    }
    if (link.drawn) {
      // Drawn over its words as they stood: where all of them moved alike
      // (their box moved, or the words before them grew), it goes with
      // them; where they moved apart, were set anew or went, it stays and
      // is named.
      const XQLinkWords::Quad& q = link.quads.front();
      if (q.chars.empty() || q.boxes.size() != q.chars.size()) continue;
      // Its words all went, nothing found in their place: left, it would
      // mark the words moved up there.
      if (MarksWordsAlone(link.annot) && (all_went(link, q) || follow.Dropped(link, q))) {
        bool known = false;
        if (follow.Words(link, q, &known).empty()) {
          take_off(link.annot);
          continue;
        }
      }
      double dx = 0, dy = 0;
      bool alike = true;
      for (size_t k = 0; k < q.chars.size() && alike; ++k) {
        const auto it = now.find(q.chars[k]);
        alike = it != now.end();
        if (!alike) break;
        const XQRect& b = it->second.first;
        const XQRect& w = q.boxes[k];
        if (k == 0) {
          dx = double(b.left) - w.left;
          dy = double(b.bottom) - w.bottom;
        }
        alike = std::fabs(double(b.left) - w.left - dx) < 0.01 && std::fabs(double(b.right) - w.right - dx) < 0.01 &&
                std::fabs(double(b.bottom) - w.bottom - dy) < 0.01 && std::fabs(double(b.top) - w.top - dy) < 0.01;
      }
      // A note goes with the first of its words wherever the others went,
      // as long as that stands.
      if (!alike && IsNote(link.annot) && now.count(q.chars.front())) alike = true;
      if (alike && std::fabs(dx) < 0.01 && std::fabs(dy) < 0.01) continue;
      if (alike && MoveDrawn(page, link.annot, dx, dy, edit)) {
        ++moved;
      } else {
        keep_back();
      }
      continue;
    }
    // A link marked by quadrilaterals hidden with its words held past the
    // foot stays with them hidden.
    if (link.byQuads && held_along) continue;
    // Words that did not move leave it as the file drew it.
    if (link.byQuads && !link.retyped && StandStill(link, now)) continue;
    if ((link.markup && !link.byRect) || link.byQuads) {
      // A mark hidden with its words follows them where they are held.
      Follower& fq = held_along ? follow_held : follow;
      // The quadrilaterals as they stand now: those over another box's
      // words may have followed them since these were noted, and stay so.
      const int count = xqAnnotQuadCount(link.annot);
      if (count > kMaxMarkQuads) continue;
      std::vector<XQRect> current;
      for (int k = 0; k < count; ++k) current.push_back(xqRectNormalised(xqAnnotQuadBox(link.annot, k)));
      // What takes the place of each over this box's words: one
      // quadrilateral a line of its words still marked.
      std::vector<Pieces> in_place(current.size());
      std::vector<bool> mine(current.size(), false);
      bool lost = false;  // a quadrilateral whose words were not found stays
      bool found = false;  // one whose words were
      bool shrunk = false;  // one that runs now over only some of its words
      std::vector<XQRect> stayed;
      std::string lost_words;
      // Its words of all its lines typed over as one: its first
      // quadrilateral runs over all put in their place (one a line), the
      // others go into it.
      const bool retyped_whole =
          link.retyped && link.quads.size() > 1 &&
          std::any_of(current.begin(), current.end(), [&](const XQRect& r) { return Same(r, link.quads.front().box); });
      XQLinkWords::Quad joined;
      if (retyped_whole) {
        joined = link.quads.front();
        joined.after = link.quads.back().after;
      }
      for (const XQLinkWords::Quad& q : link.quads) {
        if (q.chars.empty()) continue;
        // Its own place among them first: they stand in the order noted
        // unless changed since, and a mark of one a glyph has thousands.
        size_t k = size_t(&q - link.quads.data());
        if (k >= current.size() || mine[k] || !Same(current[k], q.box)) {
          k = 0;
          while (k < current.size() && (mine[k] || !Same(current[k], q.box))) ++k;
        }
        // Changed since it was noted: left as it stands.
        if (k == current.size()) continue;
        mine[k] = true;
        if (retyped_whole && &q != &link.quads.front()) continue;
        bool known = false;
        std::string dropped;
        in_place[k] = fq.Words(link, retyped_whole ? joined : q, &known, &dropped, true);
        // Words of it the box holds past its foot, not shown: a piece over
        // them would be drawn under nothing, or over what lies below the
        // box. It covers those shown, and is named with those it no longer
        // covers.
        if (!hidden_with_words && (heldStay || hide_unshown)) {
          std::string not_shown;
          if (UnshownWords(q, heldStay ? held : unshown, heldStay ? everywhere : now, &not_shown)) {
            Pieces& pieces = in_place[k];
            if (hide_unshown) {
              pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                          [&](const auto& piece) { return piece.first && held_past(piece.first); }),
                           pieces.end());
            }
            if (lost_words.size() < kMaxNamedBytes) lost_words += (lost_words.empty() ? "" : " ") + not_shown;
            shrunk = true;
            if (pieces.empty()) {
              found = true;
              continue;
            }
          }
        }
        if (!in_place[k].empty()) {
          found = true;
          // Run to the words of it found, it no longer covers those at its
          // ends that were not.
          if (!dropped.empty() && lost_words.size() < kMaxNamedBytes) {
            lost_words += (lost_words.empty() ? "" : " ") + dropped;
          }
          shrunk = shrunk || !dropped.empty();
          continue;
        }
        // Words deleted whole take their quadrilateral with them; those
        // replaced, or not found again, leave it as it was.
        if ((deleted && !known) || all_went(link, q) || fq.Dropped(link, q)) continue;
        in_place[k].emplace_back(nullptr, q.box);
        lost = true;
        stayed.push_back(q.box);
        if (lost_words.size() < kMaxNamedBytes && !q.text.empty()) {
          lost_words += (lost_words.empty() ? "" : " ") + q.text;
        }
      }
      // A quadrilateral the file gives again (the box of one over these
      // words, whose characters all went to that first one) goes where the
      // first goes: left standing, it would mark the words that moved in
      // under it, and a mark whose words all went would stay over nothing.
      std::unordered_map<std::string, size_t> first_of;
      const auto key_of = [](const XQRect& r) {
        std::string key;
        for (const float v : {r.top, r.left, r.bottom, r.right}) key += std::to_string(std::lround(v * 100.0)) + ' ';
        return key;
      };
      for (size_t k = 0; k < current.size(); ++k) {
        if (mine[k]) first_of.emplace(key_of(current[k]), k);
      }
      Pieces quads;
      for (size_t k = 0; k < current.size(); ++k) {
        if (!mine[k]) {
          const bool noted_empty = k < link.quads.size() && link.quads[k].chars.empty() && Same(current[k], link.quads[k].box);
          const auto twin = noted_empty ? first_of.find(key_of(current[k])) : first_of.end();
          if (twin != first_of.end()) {
            const Pieces& first = in_place[twin->second];
            const bool stood = first.size() == 1 && Same(first.front().second, current[twin->second]);
            if (!stood) continue;
          }
          quads.emplace_back(nullptr, current[k]);
          continue;
        }
        quads.insert(quads.end(), in_place[k].begin(), in_place[k].end());
      }
      if (quads.empty()) {
        take_off(link.annot);
        continue;
      }
      // A mark that did not move is left as it is, with its appearance
      // (two quadrilaterals the file drew on one line, over words of two
      // styles, stay two).
      bool same = quads.size() == current.size();
      for (size_t k = 0; same && k < quads.size(); ++k) same = Same(quads[k].second, current[k]);
      const bool failed = !same && !MoveQuads(page, link.annot, quads, edit);
      if (!same && !failed) ++moved;
      // A mark is named once, whether a quadrilateral of it was lost or
      // its move could not be kept; one that followed some of its words
      // is named with the words it no longer covers.
      if (failed || (lost && !found)) {
        keep_back();
        if (left_out) left_out->back().quads = failed ? current : stayed;
      } else if (lost || shrunk) {
        partly.emplace_back(&link, lost_words);
        if (left_out) left_out->push_back({link.annot, stayed});
      }
      continue;
    }
    // Letters replaced inside the link leave its ends standing: the new
    // ones lie between them, so the link still runs from end to end. An end
    // word replaced hands the link to the text put in its place, as a
    // replaced link text keeps its target in a word processor; after a
    // deletion nothing came in, and the link runs over what stands.
    Follower& fw = held_along ? follow_held : follow;
    const Placed& placed = held_along ? everywhere : now;
    // Its run written anew where the translation put it: the link covers
    // that, one piece a line, whatever words stand round it.
    Pieces from_run;
    if (!link.runNow.empty() && !held_along && !link.quads.empty() &&
        std::all_of(link.runNow.begin(), link.runNow.end(), [&](const XQTextVisual* c) { return now.count(c) > 0; })) {
      from_run = LinePieces(g, now, Run{link.runNow.front(), false, link.runNow.back(), false});
      const XQLinkWords::Quad& q = link.quads.front();
      for (auto& piece : from_run) piece.second = WithMargins(piece.second, q.box, q.words, RunsUpOrDown(piece.first));
    }
    if (from_run.empty() && !link.retyped && StandStill(link, placed)) continue;
    bool known = !from_run.empty();
    const Pieces pieces = !from_run.empty() ? from_run : fw.Words(link, link.quads.front(), &known);
    if ((deleted && !known) ||
        (pieces.empty() && (all_went(link, link.quads.front()) || fw.Dropped(link, link.quads.front())))) {
      // Its words went: left, it would lie over the words moved up into
      // their place.
      take_off(link.annot);
      continue;
    }
    // Not found, it stays where it stood, and is named.
    if (pieces.empty()) {
      keep_back();
      continue;
    }
    // A link drawn over several lines is the file's own shape: it is not
    // cut up into lines of its own. Its words set as they were (their box
    // moved) take it along whole; set anew, they leave it as it was, and
    // where they no longer lie under it, it is named as left behind.
    const bool whole = pieces.size() > 1 && !link.oneLine && from_run.empty();
    // A mark without quadrilaterals has no way to cover words of two lines
    // but its one rectangle: it stays, and is named.
    if (link.byRect && pieces.size() > 1 && !whole) {
      keep_back();
      continue;
    }
    if (whole && !SetAsTheyWere(link.quads.front(), placed)) {
      if (!StillUnder(link.rect, link.quads.front(), placed)) keep_back();
      continue;
    }
    // Each piece keeps the margins the link had round its words.
    XQRect rect = pieces.front().second;
    for (size_t k = 1; whole && k < pieces.size(); ++k) rect = Union(rect, pieces[k].second);
    if ((pieces.size() == 1 || whole) && Same(rect, link.rect)) continue;
    const RectNumbers was = NumbersOf(link.annot);
    // A link drawn by an appearance of its own: the appearance is kept
    // with the rectangle, for undo, since a rectangle of another size has
    // it drawn anew; so are its quadrilaterals, which go with the
    // rectangle.
    const bool quads = xqDictFind(link.annot, "QuadPoints") != nullptr;
    XQFreeDict was_look =
        xqDictFind(link.annot, "AP") || quads ? KeptEntries(link.annot, kLinkLookKeys) : XQFreeDict{};
    XQRect was_rect{};
    const bool had_rect = ReadRect(link.annot, &was_rect);
    SDF::Obj* a = xqDictPutArray(link.annot, "Rect");
    for (float v : {rect.left, rect.bottom, rect.right, rect.top}) xqArrayAppendNumber(a, v);
    if (quads && had_rect) xqAnnotQuadsFollowRect(link.annot, was_rect, rect);
    // Its corners in the order its line's text now runs (a box turned by
    // a matrix turned its words).
    for (int k = 0; quads && !whole && pieces.front().first && k < xqAnnotQuadCount(link.annot); ++k) {
      xqAnnotQuadAlongLine(link.annot, k, pieces.front().first);
    }
    const bool look_changed = was_look && had_rect && xqLinkFitLook(link.annot, was_rect);
    if (was_look && (look_changed || quads)) {
      if (!KeepMovedEntries(edit, page, link.annot, was_look, kLinkLookKeys)) {
        keep_back();
        continue;
      }
    } else if (was.read &&
               !edit.RecordAction(page, std::make_unique<MovedLink>(page, link.annot, was, NumbersOf(link.annot)))) {
      // The move joins the edit that moved the words, so that undoing it
      // takes the link back with them.
      PutNumbers(page, link.annot, was);
      yzvErrorClear();
      keep_back();
      continue;
    }
    // Words that now wrap take one link a line, all of one group.
    if (pieces.size() > 1 && !whole) {
      const int32_t group = xqAnnotLineGroupId(page, link.annot);
      for (size_t k = 1; k < pieces.size(); ++k) {
        SDF::Obj* copy = xqAnnotCopyToRect(page, link.annot, pieces[k].second, group, pieces[k].first);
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
  if (moved || kept_back || unlinked || !partly.empty()) xqPageDropAnnotItems(page);
  edit.Commit();
  if (warning && (kept_back || unlinked || !partly.empty() || !gone.empty() || !hidden_held.empty())) {
    std::string text;
    if (!gone.empty()) {
      text = std::to_string(gone.size()) + " annotation(s) whose words are gone were taken off:";
      for (size_t k = 0; k < gone.size() && k < kMaxNamed; ++k) text += (k ? "; " : " ") + gone[k];
      if (gone.size() > kMaxNamed) text += "; and " + std::to_string(gone.size() - kMaxNamed) + " more";
    }
    if (!hidden_held.empty()) {
      text += (text.empty() ? "" : "; ") + std::to_string(hidden_held.size()) +
              (marks_hidden ? " annotation(s)" : " link(s)") +
              " whose words do not fit the box and are not shown were hidden, kept to show again with their "
              "words:";
      for (size_t k = 0; k < hidden_held.size() && k < kMaxNamed; ++k) text += (k ? "; " : " ") + hidden_held[k];
      if (hidden_held.size() > kMaxNamed) text += "; and " + std::to_string(hidden_held.size() - kMaxNamed) + " more";
    }
    if (kept_back) {
      text += (text.empty() ? "" : "; ") + std::to_string(kept_back) + " annotation(s) could not follow their words and were left where they stood:";
      for (size_t k = 0; k < left.size() && k < kMaxNamed; ++k) text += (k ? "; " : " ") + NameOf(page, *left[k]);
      if (left.size() > kMaxNamed) text += "; and " + std::to_string(left.size() - kMaxNamed) + " more";
    }
    if (!partly.empty()) {
      text += (text.empty() ? "" : "; ") + std::to_string(partly.size()) +
              " annotation(s) could follow only some of their words:";
      for (size_t k = 0; k < partly.size() && k < kMaxNamed; ++k) {
        const std::string& words = partly[k].second;
        text += (k ? "; " : " ") + NameOf(page, *partly[k].first) + " no longer covers " +
                Quoted(words.size() >= kMaxNamedBytes ? words + "..." : words);
      }
      if (partly.size() > kMaxNamed) text += "; and " + std::to_string(partly.size() - kMaxNamed) + " more";
    }
    if (unlinked) {
      text += (text.empty() ? "" : "; ") + std::to_string(unlinked) +
              " link(s) whose words now wrap cover only some of their lines";
    }
    *warning = text;
  }
  return moved;
}

}  // namespace

int xqTLFollowLinkWords(XQPage* page, XQGalley* g, const std::vector<XQLinkWords>& links, bool deleted,
                        std::string* warning, bool heldStay, std::vector<XQLinkWordsLeft>* left_out,
                        bool hideUnshown) {
  return FollowLinkWords(page, g, links, deleted, warning, heldStay, left_out, false, true, hideUnshown);
}

int xqTLMarksOverDeleted(XQPage* page, const std::vector<XQDeletedObject>& deleted, bool keepUndo,
                         std::string* warning) {
  if (!page || deleted.empty()) return 0;
  XQUndoEdit edit(keepUndo ? xqPageGetDoc(page) : nullptr, "links", true);
  struct Over {
    SDF::Obj* annot;
    const char* what;  // what it lay over
    bool known;  // nothing else under it: the walks were not cut short
  };
  std::vector<Over> over;
  int64_t budget = kMaxMarkSteps;  // the comparisons and page walks for them all
  for (int i = 0; i < xqPageAnnotCount(page) && i < kMaxAnnots && budget > 0; ++i) {
    SDF::Obj* annot = xqPageGetAnnot(page, i);
    XQRect r{};
    if (!annot || std::strcmp(SubtypeOf(annot), "Popup") == 0 || !ReadRect(annot, &r)) continue;
    r = xqRectNormalised(r);
    if (!(Area(r) > 0) || !std::isfinite(Area(r))) continue;
    const XQDeletedObject* under = nullptr;
    for (size_t k = 0; k < deleted.size() && !under && --budget > 0; ++k) {
      if (Overlap(xqRectNormalised(deleted[k].box), r) >= 0.5f * Area(r)) under = &deleted[k];
    }
    // What the page still draws under it is what it marks.
    if (under && !OtherTextUnder(page, nullptr, r, &budget) && !PictureUnder(page, r, &budget)) {
      over.push_back({annot, under->what, budget >= 0});
    } else if (under && budget < 0) {
      over.push_back({annot, under->what, false});
    }
  }
  int taken = 0;
  std::vector<std::string> gone, left;
  for (const auto& [annot, what, known] : over) {
    const bool link = IsLink(annot);
    // A form field by its name, where it has one.
    SDF::Obj* field = std::strcmp(SubtypeOf(annot), "Widget") == 0 ? xqDictFind(annot, "T") : nullptr;
    std::string field_name = xqObjIsKind(field, 3) ? xqObjGetText(field) : std::string();
    if (field_name.size() > kMaxNamedBytes) {
      // Cut at a character's start, not inside one.
      size_t cut = kMaxNamedBytes;
      while (cut > 0 && (static_cast<unsigned char>(field_name[cut]) & 0xC0) == 0x80) --cut;
      field_name = field_name.substr(0, cut) + "...";
    }
    const std::string name = (link                  ? "link to " + LinkTarget(xqPageGetDoc(page), annot)
                              : !field_name.empty() ? "form field " + Quoted(field_name)
                                                    : std::string(SubtypeOf(annot))) +
                             " over " + what;
    // A link, or a shape drawn round what went, lay over its place alone.
    if (known && (link || MarksWordsAlone(annot)) && TakeOff(page, annot, edit)) {
      ++taken;
      gone.push_back(name);
    } else {
      left.push_back(name);
    }
  }
  if (taken) xqPageDropAnnotItems(page);
  edit.Commit();
  if (warning && (!gone.empty() || !left.empty())) {
    const auto list = [](const std::vector<std::string>& names) {
      std::string text;
      for (size_t k = 0; k < names.size() && k < kMaxNamed; ++k) text += (k ? "; " : " ") + names[k];
      if (names.size() > kMaxNamed) text += "; and " + std::to_string(names.size() - kMaxNamed) + " more";
      return text;
    };
    std::string text;
    if (!gone.empty()) text = std::to_string(gone.size()) + " annotation(s) over what was deleted were taken off:" + list(gone);
    if (!left.empty()) {
      text += (text.empty() ? "" : "; ") + std::to_string(left.size()) +
              " annotation(s) over what was deleted were left where they stood:" + list(left);
    }
    *warning = text;
  }
  return taken;
}

int xqTLLinkWordsBoxGone(XQPage* page, XQGalley* g, const std::vector<XQLinkWords>& links, std::string* warning,
                         bool keepUndo) {
  return FollowLinkWords(page, g, links, true, warning, false, nullptr, true, keepUndo);
}

}  // namespace kyv::Qestra
