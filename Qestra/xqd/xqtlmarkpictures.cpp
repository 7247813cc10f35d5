#include "Qestra/xqd/xqtlmarkpictures.h"

#include <algorithm>
#include <cmath>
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
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlwidgets.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqvisual.h"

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

}  // namespace

void xqTLNoteMarkPictures(XQGalley* g, XQMarkPictures* out) {
  if (!out) return;
  out->box = g;
  out->paras = 0;
  out->pictures.clear();
  out->inLine.clear();
  XQPage* page = PageOf(g);
  if (!page || g->removed) return;
  xqTLNoteInlinePictures(g, &out->inLine);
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

std::string xqTLKeepMarkPictures(XQGalley* g, const XQMarkPictures& noted) {
  XQPage* page = PageOf(g);
  if (!page || noted.box != g || g->removed) return {};
  const std::string in_line = xqTLKeepInlinePictures(g, noted.inLine);
  const std::string marks = KeepMarks(g, page, noted);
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

}  // namespace

}  // namespace kyv::Qestra
