#include "Qestra/xqd/xqtlmarkpictures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtllist.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtldrawnover.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlwidgets.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqvisualtransform.h"

namespace kyv::Qestra {

namespace {

// A mark is small: an icon no larger than this each way (points), and
// no larger than a few letters of its line.
constexpr float kMaxMarkPicture = 28;
constexpr int kMaxWalk = 200000;
constexpr int kMaxBoxLines = 100000;

XQPage* PageOf(XQGalley* g) { return g && g->firstLine ? g->firstLine->page : nullptr; }

XQDisplayRect Shown(XQPage* page, const XQVisual* v) {
  const XQDisplayRect r = xqPageRectToDisplay(page, xqRectNormalised(v->bbox));
  return XQDisplayRect{std::max(r.top, r.bottom), std::min(r.left, r.right), std::min(r.top, r.bottom),
                       std::max(r.left, r.right)};
}

bool Small(const XQDisplayRect& r) {
  const float w = r.right - r.left, h = r.top - r.bottom;
  return w > 0.5f && h > 0.5f && w <= kMaxMarkPicture && h <= kMaxMarkPicture;
}

// The page's small pictures: images, each alone or in the clip that holds
// just it.
void CollectPictures(XQPage* page, XQVisual* first, std::vector<XQVisual*>& out, int depth, int& walked) {
  if (depth > 64) return;
  for (XQVisual* v = first; v && walked < kMaxWalk; v = v->next, ++walked) {
    if (v->hidden || v->locked) continue;
    if (v->type == XQ_VIS_IMAGE) {
      if (Small(Shown(page, v))) out.push_back(v);
    } else if (xqGroupIsClip(v) && !xqTLGalleyOf(v)) {
      if (xqTLHoldsJustAnImage(v) && Small(Shown(page, v))) {
        out.push_back(v);
      } else {
        CollectPictures(page, xqGroupFirstChild(v), out, depth + 1, walked);
      }
    }
  }
}

bool Prints(const XQTextLine* l) {
  return l && l->count > 0 && !xqTLLineIsBlank(const_cast<XQTextLine*>(l)) && !xqTLLineIsVertical(l);
}

// The picture stands beside the line as its mark: just before the line's
// start, its middle between the baseline's foot and the capitals, and no
// taller than two lines of it.
bool StandsBeside(const XQDisplayRect& r, const XQTextLine* line) {
  const float size = std::max(1.0f, line->fontSize);
  if (r.top - r.bottom > 2.2f * size || r.right - r.left > 2.5f * size) return false;
  const float mid = (r.top + r.bottom) / 2;
  if (mid < line->baseline - 0.4f * size || mid > line->baseline + 1.1f * size) return false;
  const float start = line->bbox.left;
  return r.right <= start + 0.1f * size && r.right >= start - 2.5f * size;
}

const XQTextVisual* FirstChar(const XQTextLine* l) { return l && l->count > 0 ? l->chars[0] : nullptr; }

bool Meets(const XQDisplayRect& a, const XQDisplayRect& b, float slack) {
  return a.left + slack < b.right && b.left + slack < a.right && a.bottom + slack < b.top && b.bottom + slack < a.top;
}

XQDisplayRect Moved(XQDisplayRect r, float by) {
  r.top += by;
  r.bottom += by;
  return r;
}

std::string KeepMarks(XQGalley* g, XQPage* page, const XQMarkPictures& noted);

// A shading is a filled rectangle drawn alone, not as a rule: as tall as
// a line at least, and not clipped to a box of its own (a line's backdrop
// in its clip goes with its clip, xqTLCarryLineClips).
bool IsShade(XQPage* page, const XQVisual* v, XQDisplayRect* shown) {
  if (v->type != XQ_VIS_PATH || v->hidden || v->locked || xqPathIsClip(v) || !xqPathIsFilled(v) ||
      !xqPathIsRectangle(v)) {
    return false;
  }
  *shown = Shown(page, v);
  return shown->top - shown->bottom > 4 && shown->right - shown->left > 4;
}

// The page's shadings over the box's reach, outside clips of their own:
// those at the top level and in clips that hold more than them.
void CollectShades(XQPage* page, XQVisual* first, const XQDisplayRect& reach, std::vector<XQVisual*>& out, int depth,
                   int& walked) {
  if (depth > 64) return;
  for (XQVisual* v = first; v && walked < kMaxWalk; v = v->next, ++walked) {
    XQDisplayRect r{};
    if (IsShade(page, v, &r)) {
      if (r.left < reach.right && reach.left < r.right && r.bottom < reach.top && reach.bottom < r.top) {
        out.push_back(v);
      }
    } else if (xqGroupIsClip(v) && !xqTLGalleyOf(v)) {
      const XQVisual* head = xqGroupFirstChild(v);
      // A clip about one fill and what it backs is that fill's own.
      if (head && head->next && head->next->next && head->next->next->next) {
        CollectShades(page, xqGroupFirstChild(v), reach, out, depth + 1, walked);
      }
    }
  }
}

// The line stands wholly on the shading, as shown (its box's middle half
// up and down within it, its ends within a point of its sides).
bool StandsOn(const XQDisplayRect& fill, const XQDisplayRect& line) {
  const float quarter = 0.25f * (line.top - line.bottom);
  return line.left >= fill.left - 1 && line.right <= fill.right + 1 && line.bottom + quarter >= fill.bottom &&
         line.top - quarter <= fill.top;
}

XQDisplayRect LineBox(const XQTextLine* l) {
  return XQDisplayRect{std::max(l->bbox.top, l->bbox.bottom), std::min(l->bbox.left, l->bbox.right),
                       std::min(l->bbox.top, l->bbox.bottom), std::max(l->bbox.left, l->bbox.right)};
}

// The first and last printing characters of a line.
const XQTextVisual* LastChar(const XQTextLine* l) { return l && l->count > 0 ? l->chars[l->count - 1] : nullptr; }

// The printing lines of the page's boxes other than `g`, as shown.
void OtherBoxesLines(XQPage* page, const XQGalley* g, std::vector<XQDisplayRect>* out) {
  const std::vector<XQVisual*>* boxes = xqPageGalleyList(page);
  if (!boxes) return;
  int lines_seen = 0;
  for (XQVisual* box : *boxes) {
    XQGalley* o = xqTLGalleyOf(box);
    if (!o || o == g || o->removed) continue;
    for (XQTextLine* l = o->firstLine; l && l->galley == box && lines_seen < kMaxBoxLines; l = l->next, ++lines_seen) {
      if (Prints(l)) out->push_back(LineBox(l));
    }
  }
}

void NoteShades(XQGalley* g, XQPage* page, XQMarkPictures* out);
std::string KeepShades(XQGalley* g, XQPage* page, const XQMarkPictures& noted, XQLineClipsCarried* carried);


}  // namespace

void xqTLNoteMarkPictures(XQGalley* g, XQMarkPictures* out) {
  if (!out) return;
  out->box = g;
  out->paras = 0;
  out->pictures.clear();
  out->inLine.clear();
  out->shades.clear();
  XQPage* page = PageOf(g);
  if (!page || g->removed) return;
  xqTLNoteInlinePictures(g, &out->inLine);
  try {
    NoteShades(g, page, out);
  } catch (const std::bad_alloc&) {
    out->shades.clear();  // out of memory: no shading is followed
  }
  std::vector<XQVisual*> pictures;
  int walked = 0;
  CollectPictures(page, xqPageFirstVisual(page), pictures, 0, walked);
  if (pictures.empty()) return;
  const std::vector<XQTextLine*> firsts = xqTLGalleyParaFirstLines(g);
  out->paras = int(firsts.size());
  std::vector<XQDisplayRect> shown;
  shown.reserve(pictures.size());
  for (XQVisual* v : pictures) shown.push_back(Shown(page, v));
  for (size_t k = 0; k < firsts.size(); ++k) {
    XQTextLine* l = firsts[k];
    if (!Prints(l)) continue;
    // The nearest picture before the line's start is its mark.
    size_t best = pictures.size();
    for (size_t n = 0; n < pictures.size(); ++n) {
      if (!pictures[n] || !StandsBeside(shown[n], l)) continue;
      if (best == pictures.size() || shown[n].right > shown[best].right) best = n;
    }
    if (best == pictures.size()) continue;
    out->pictures.push_back({pictures[best], int(k), FirstChar(l), shown[best].bottom - l->baseline, xqTLParaOpening(l)});
    pictures[best] = nullptr;  // one paragraph's
  }
  // A mark set just before its paragraph's text follows its paragraph as
  // a mark (gone with it when it is deleted), not as a picture in its line.
  std::erase_if(out->inLine, [&](const XQInlinePicture& p) {
    return std::any_of(out->pictures.begin(), out->pictures.end(),
                       [&](const XQMarkPicture& m) { return m.picture == p.picture; });
  });
}

std::string xqTLKeepMarkPictures(XQGalley* g, const XQMarkPictures& noted, XQLineClipsCarried* carried) {
  XQPage* page = PageOf(g);
  if (!page || noted.box != g || g->removed) return {};
  const std::string in_line = xqTLKeepInlinePictures(g, noted.inLine);
  std::string marks = KeepMarks(g, page, noted);
  std::string shades;
  try {
    shades = KeepShades(g, page, noted, carried);
  } catch (const std::bad_alloc&) {
    yzvErrorClear();  // out of memory: the shadings stay where they were
  }
  if (!shades.empty()) {
    marks = marks.empty() ? std::move(shades) : marks + "; " + shades;
  }
  if (in_line.empty() || marks.empty()) return in_line.empty() ? marks : in_line;
  return in_line + "; " + marks;
}

namespace {

std::string KeepMarks(XQGalley* g, XQPage* page, const XQMarkPictures& noted) {
  if (noted.pictures.empty()) return {};
  // Only pictures the page still holds are looked at.
  std::vector<XQVisual*> live;
  int walked = 0;
  CollectPictures(page, xqPageFirstVisual(page), live, 0, walked);
  std::vector<XQVisual*> sorted = live;
  std::sort(sorted.begin(), sorted.end());
  const std::vector<XQTextLine*> firsts = xqTLGalleyParaFirstLines(g);
  const bool same_items = int(firsts.size()) == noted.paras;
  std::unordered_set<const XQTextVisual*> chars;  // the box's characters, read once when asked
  bool chars_read = false;
  struct Follow {
    const XQMarkPicture* mark;
    XQTextLine* item = nullptr;
    XQDisplayRect was{}, to{};
    float by = 0;
    bool gone = false;  // its paragraph deleted
  };
  std::vector<Follow> follows;
  for (const XQMarkPicture& m : noted.pictures) {
    if (!std::binary_search(sorted.begin(), sorted.end(), m.picture)) continue;
    Follow f{&m};
    f.was = Shown(page, m.picture);
    if (same_items && size_t(m.para) < firsts.size()) {
      f.item = firsts[size_t(m.para)];
    } else {
      // Paragraphs went or came: the paragraph is the one that still
      // starts with its first character, or else opens as it did, if
      // only one does.
      for (XQTextLine* l : firsts) {
        if (m.first && FirstChar(l) == m.first) f.item = l;
      }
      if (!f.item && !m.opening.empty()) {
        int found = 0;
        for (XQTextLine* l : firsts) {
          if (xqTLParaOpening(l) == m.opening && found++ == 0) f.item = l;
        }
        if (found != 1) f.item = nullptr;
      }
    }
    // Its paragraph no longer prints (all its text deleted), or the box
    // has fewer: gone, when its first character is no longer the box's
    // (not run into the one before).
    const bool blank = f.item && !Prints(f.item);
    if (blank) f.item = nullptr;
    if (!f.item && m.first && (blank || int(firsts.size()) < noted.paras)) {
      if (!chars_read) {
        int seen = 0;
        for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && seen < kMaxBoxLines;
             l = l->next, ++seen) {
          for (int i = 0; i < l->count; ++i) chars.insert(l->chars[i]);
        }
        chars_read = true;
      }
      f.gone = !chars.count(m.first);
    }
    if (f.item && StandsBeside(f.was, f.item)) continue;  // where it belongs
    if (f.item) {
      f.by = f.item->baseline + m.above - f.was.bottom;
      if (!std::isfinite(f.by)) f.item = nullptr;
      f.to = Moved(f.was, f.by);
    }
    follows.push_back(f);
  }
  if (follows.empty()) return {};
  // Where each moves to must be on the page and clear of other text and of
  // the other pictures where they end up.
  const XQDisplayRect sheet = [&] {
    const XQDisplayRect r = xqPageRectToDisplay(page, xqRectNormalised(xqPageGetCropBox(page)));
    return XQDisplayRect{std::max(r.top, r.bottom), std::min(r.left, r.right), std::min(r.top, r.bottom),
                         std::max(r.left, r.right)};
  }();
  std::vector<std::pair<const XQTextLine*, XQDisplayRect>> lines;
  if (const std::vector<XQVisual*>* boxes = xqPageGalleyList(page)) {
    int seen = 0;
    for (XQVisual* box : *boxes) {
      XQGalley* o = xqTLGalleyOf(box);
      if (!o || o->removed) continue;
      for (XQTextLine* l = o->firstLine; l && l->galley == box && seen < kMaxBoxLines; l = l->next, ++seen) {
        if (Prints(l)) lines.emplace_back(l, XQDisplayRect{l->bbox.top, l->bbox.left, l->bbox.bottom, l->bbox.right});
      }
    }
  }
  // A line held past the box's foot is not shown: a picture set beside it
  // would stand by no text.
  const XQTBAxes axes = xqTBBoxAxes(g);
  const float foot = xqTBBoxFoot(g, axes);
  std::vector<std::pair<const XQVisual*, XQDisplayRect>> ends;  // the pictures where they end up
  for (XQVisual* v : live) {
    XQDisplayRect at = Shown(page, v);
    for (const Follow& f : follows) {
      if (f.mark->picture != v) continue;
      if (f.item) at = f.to;
      if (f.gone) at = XQDisplayRect{};
    }
    ends.emplace_back(v, at);
  }
  for (Follow& f : follows) {
    if (!f.item || f.gone) continue;
    const float slack = 0.25f;
    bool clear = f.to.bottom >= sheet.bottom - 0.01f && f.to.top <= sheet.top + 0.01f &&
                 !xqTBLineOversetIn(f.item, axes, foot);
    for (const auto& [l, r] : lines) {
      if (!clear) break;
      // Its own line it stands just before, maybe touching its first glyph.
      clear = l == f.item || !Meets(f.to, r, slack);
    }
    for (const auto& [v, r] : ends) {
      if (!clear) break;
      if (v != f.mark->picture && r.top > r.bottom) clear = !Meets(f.to, r, slack);
    }
    if (!clear) f.item = nullptr;
  }
  XQDoc* doc = xqPageGetDoc(page);
  XQUndoEdit edit(doc, "reflow", true);
  std::string said;
  int left = 0;
  bool changed = false;
  for (Follow& f : follows) {
    if (f.gone) {
      // Gone with the paragraph it marked.
      if (edit.CaptureVisual(page, f.mark->picture) && xqPageDeleteObject(page, f.mark->picture) == 0) {
        changed = true;
        continue;
      }
      yzvErrorClear();
    } else if (f.item) {
      if (std::fabs(f.by) < 0.01f) continue;
      XQVisual* one = f.mark->picture;
      if (xqPageMoveObjectsDown(page, &one, 1, f.by) == 0) {
        changed = true;
        continue;
      }
      yzvErrorClear();
    }
    if (!said.empty()) said += ", ";
    const std::string& opening = f.item ? xqTLParaOpening(f.item) : f.mark->opening;
    said += "the picture beside " +
            (opening.empty() ? std::string("a paragraph") : "paragraph “" + opening + "”");
    ++left;
  }
  edit.Commit();
  if (changed) xqPageNextSerial(page);
  if (said.empty()) return {};
  return "Left behind: " + said + " on page " + std::to_string(xqPageGetIndex(page) + 1) +
         (left > 1 ? " stay where they were" : " stays where it was");
}

void NoteShades(XQGalley* g, XQPage* page, XQMarkPictures* out) {
  // The box's printing lines, and their reach.
  std::vector<XQTextLine*> lines;
  XQDisplayRect reach{};
  int seen = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && seen < kMaxBoxLines; l = l->next, ++seen) {
    if (!Prints(l)) continue;
    const XQDisplayRect b = LineBox(l);
    reach = lines.empty() ? b
                          : XQDisplayRect{std::max(reach.top, b.top), std::min(reach.left, b.left),
                                          std::min(reach.bottom, b.bottom), std::max(reach.right, b.right)};
    lines.push_back(l);
  }
  // A box of one line has no lines of its own to part from its shading:
  // it moves whole with what backs it.
  if (lines.size() < 2) return;
  std::vector<XQVisual*> fills;
  int walked = 0;
  CollectShades(page, xqPageFirstVisual(page), reach, fills, 0, walked);
  bool page_read = false;
  std::vector<XQVisual*> page_fills;
  std::vector<XQDisplayRect> fill_boxes, other_lines;
  for (XQVisual* v : fills) {
    const XQDisplayRect f = Shown(page, v);
    // The lines it backs, a run of them with none of the box's others
    // over it; not all of them (the box's own panel goes with the box).
    size_t from = lines.size(), to = 0, on = 0;
    bool alone = true;
    for (size_t k = 0; k < lines.size() && alone; ++k) {
      const XQDisplayRect b = LineBox(lines[k]);
      if (StandsOn(f, b)) {
        from = std::min(from, k);
        to = k;
        ++on;
      } else if (b.left < f.right && f.left < b.right &&
                 std::min(b.top, f.top) - std::max(b.bottom, f.bottom) > 0.5f) {
        alone = false;
      }
    }
    // A paragraph's shading backs two lines or more: one line's band is a
    // highlight, which goes with the line's clip where it has one.
    if (!alone || on < 2 || on != to - from + 1 || on == lines.size()) continue;
    // And it is painted before the text it backs: one painted after it is
    // drawn over the text, not behind it.
    bool behind = v->contentIndex >= 0;
    for (size_t k = from; k <= to && behind; ++k) {
      for (int i = 0; i < lines[k]->count && behind; ++i) {
        const XQTextVisual* c = lines[k]->chars[i];
        behind = !c || c->header.contentIndex < 0 || c->header.contentIndex > v->contentIndex;
      }
    }
    if (!behind) continue;
    // Nor is it a part of a larger panel: another fill that meets it or
    // runs on from it edge to edge (a table's ground drawn in bands) makes
    // the panel the text stands on, which stays whole where it is.
    if (!page_read) {
      // Read once for all the box's shadings: the page's fills and the
      // other boxes' lines.
      page_read = true;
      constexpr float kAll = std::numeric_limits<float>::max();
      int all_walked = 0;
      CollectShades(page, xqPageFirstVisual(page), XQDisplayRect{kAll, -kAll, -kAll, kAll}, page_fills, 0, all_walked);
      for (const XQVisual* o : page_fills) fill_boxes.push_back(Shown(page, o));
      OtherBoxesLines(page, g, &other_lines);
    }
    const auto meets = [&](const XQDisplayRect& b, float slack) {
      return b.left < f.right + slack && f.left - slack < b.right &&
             std::min(b.top, f.top + slack) - std::max(b.bottom, f.bottom - slack) > (slack > 0 ? 0 : 0.5f);
    };
    bool part = false;
    for (size_t k = 0; k < page_fills.size() && !part; ++k) part = page_fills[k] != v && meets(fill_boxes[k], 1.5f);
    if (part) continue;
    // And it backs no text of another box (a panel behind a table's cells
    // and its notes).
    if (std::any_of(other_lines.begin(), other_lines.end(), [&](const XQDisplayRect& b) { return meets(b, 0); })) {
      continue;
    }
    XQParaShade shade;
    shade.fill = v;
    shade.first = FirstChar(lines[from]);
    shade.last = LastChar(lines[to]);
    shade.firstBase = lines[from]->baseline;
    shade.lastBase = lines[to]->baseline;
    shade.opening = xqTLParaOpening(lines[from]);
    if (shade.first && shade.last) out->shades.push_back(std::move(shade));
  }
}

std::string KeepShades(XQGalley* g, XQPage* page, const XQMarkPictures& noted, XQLineClipsCarried* carried) {
  if (noted.shades.empty()) return {};
  // Where the characters each stood behind are now.
  std::vector<std::pair<const XQTextVisual*, const XQTextLine*>> at;
  for (const XQParaShade& s : noted.shades) {
    at.emplace_back(s.first, nullptr);
    at.emplace_back(s.last, nullptr);
  }
  std::sort(at.begin(), at.end());
  const auto first_at = [&](const XQTextVisual* c) {
    return std::lower_bound(at.begin(), at.end(), std::make_pair(c, static_cast<const XQTextLine*>(nullptr)));
  };
  std::vector<XQTextLine*> own;  // the box's printing lines now
  int seen = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && seen < kMaxBoxLines; l = l->next, ++seen) {
    if (Prints(l)) own.push_back(l);
    for (int i = 0; i < l->count; ++i) {
      for (auto it = first_at(l->chars[i]); it != at.end() && it->first == l->chars[i]; ++it) it->second = l;
    }
  }
  const auto line_of = [&](const XQTextVisual* c) -> const XQTextLine* {
    const auto it = first_at(c);
    return it != at.end() && it->first == c ? it->second : nullptr;
  };
  const XQDisplayRect sheet = [&] {
    const XQDisplayRect r = xqPageRectToDisplay(page, xqRectNormalised(xqPageGetCropBox(page)));
    return XQDisplayRect{std::max(r.top, r.bottom), std::min(r.left, r.right), std::min(r.top, r.bottom),
                         std::max(r.left, r.right)};
  }();
  // The printing lines of the page's other boxes, read when a shading
  // moves: one it now reaches over it would hide.
  std::vector<XQDisplayRect> others;
  bool others_read = false;
  const XQTBAxes axes = xqTBBoxAxes(g);
  const float foot = xqTBBoxFoot(g, axes);
  XQUndoEdit edit(xqPageGetDoc(page), "reflow", true);
  std::string said;
  int left = 0;
  bool changed = false;
  for (const XQParaShade& s : noted.shades) {
    const XQTextLine *first = line_of(s.first), *last = line_of(s.last);
    // One end gone (the edit took it out): the other leads.
    if (!first) first = last;
    if (!last) last = first;
    const float top_by = first ? first->baseline - s.firstBase : 0;
    const float foot_by = last ? (last == first && s.first == s.last ? top_by : last->baseline - s.lastBase) : 0;
    if (first && std::fabs(top_by) < 0.01f && std::fabs(foot_by) < 0.01f) continue;  // stands behind them still
    const XQDisplayRect was = Shown(page, s.fill);
    bool clear = first && last && std::isfinite(top_by) && std::isfinite(foot_by) &&
                 !xqTBLineOversetIn(first, axes, foot) && !xqTBLineOversetIn(last, axes, foot);
    XQDisplayRect to = was;
    to.top += top_by;
    to.bottom += foot_by;
    clear = clear && to.top - to.bottom > 1 && to.bottom >= sheet.bottom - 0.01f && to.top <= sheet.top + 0.01f;
    if (clear) {
      // Its own lines are those from its first character's to its last's;
      // the box's others and the page's other text stay clear of it.
      const auto meets = [&](const XQDisplayRect& b, const XQDisplayRect& r) {
        return b.left < r.right - 0.25f && r.left < b.right - 0.25f &&
               std::min(b.top, r.top) - std::max(b.bottom, r.bottom) > 0.5f;
      };
      bool inside = false;
      for (const XQTextLine* l : own) {
        if (l == first) inside = true;
        const XQDisplayRect b = LineBox(l);
        if (!inside && meets(b, to) && !meets(b, was)) clear = false;
        if (l == last) inside = false;
      }
      if (clear && !others_read) {
        others_read = true;
        OtherBoxesLines(page, g, &others);
      }
      for (const XQDisplayRect& b : others) {
        if (!clear) break;
        if (meets(b, to) && !meets(b, was)) clear = false;
      }
    }
    if (clear) {
      // Its top goes with its first line, its foot with its last.
      const double h = double(was.top) - was.bottom;
      const double a = (double(to.top) - to.bottom) / h;
      const double b = double(to.top) - a * was.top;
      XQVisual* v = s.fill;
      if (edit.CaptureVisual(page, v) && xqPathTransform(page, v, xqTLDisplayYMap(page, a, b), 1.0f) == 0) {
        if (v->group && xqGroupIsClip(v->group)) xqGroupComputeQuad(reinterpret_cast<XQGroupVisual*>(v->group));
        changed = true;
        if (carried) {
          try {
            carried->fills.push_back(to);
            bool in = false;
            for (const XQTextLine* l : own) {
              if (l == first) in = true;
              if (in) carried->marks.emplace_back(v, l);
              if (l == last) break;
            }
          } catch (const std::bad_alloc&) {
            // Out of memory: its text may be told as set on it anew.
          }
        }
        continue;
      }
      yzvErrorClear();
    }
    if (!said.empty()) said += ", ";
    const std::string opening = first ? xqTLParaOpening(const_cast<XQTextLine*>(first)) : s.opening;
    said += "the shading behind " + (opening.empty() ? std::string("a paragraph") : "paragraph “" + opening + "”");
    ++left;
  }
  edit.Commit();
  if (changed) xqPageNextSerial(page);
  if (said.empty()) return {};
  return "Left behind: " + said + " on page " + std::to_string(xqPageGetIndex(page) + 1) +
         (left > 1 ? " stay where they were" : " stays where it was");
}

}  // namespace

}  // namespace kyv::Qestra
