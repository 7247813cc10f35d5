// Clips around a page's galleys, taken away where that hides nothing.
#include "Qestra/xqd/xqpageclips.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Common/Exception.h"
#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "PDF/Element.h"
#include "PDF/ElementBBox.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementReaderDynamicImpl.h"
#include "PDF/GState.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxWalk = 100000;
constexpr int kMaxFormDepth = 32;
// Checks of marks against the clips in force at them; a page past this is
// left as it is rather than read at quadratic cost.
constexpr int64_t kMaxChecks = 20000000;

bool InForm(const XQVisual* v) {
  int depth = 0;
  for (const XQVisual* g = v ? v->group : nullptr; g && depth < kMaxWalk; g = g->group, ++depth) {
    if (g->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(g)->kind == kXQGroupForm) return true;
  }
  return false;
}

// The page-space rectangle a clipping path is, or false for a path of
// another shape (a rotated box, a curve, several parts): only a box is
// known to hold everything that lies within its bounds.
bool ClipRectangle(const PDF::Element& e, PDF::Rect& out) {
  const UInt8* types = e.GetPathTypes();
  const Int32 ntypes = e.GetPathTypesCount();
  const double* pts = e.GetPathPoints();
  const Int32 npts = e.GetPointCount();
  if (!types || !pts || ntypes < 1) return false;
  const Common::Matrix2D& m = e.GetCTM();
  std::vector<std::pair<double, double>> corners;
  auto add = [&](double x, double y) {
    m.TransformPoint(x, y);
    corners.emplace_back(x, y);
  };
  Int32 p = 0;
  int parts = 0;
  for (Int32 i = 0; i < ntypes; ++i) {
    switch (types[i]) {
      case PDF::Element::e_rect:
        if (p + 4 > npts) return false;
        ++parts;
        add(pts[p], pts[p + 1]);
        add(pts[p] + pts[p + 2], pts[p + 1]);
        add(pts[p] + pts[p + 2], pts[p + 1] + pts[p + 3]);
        add(pts[p], pts[p + 1] + pts[p + 3]);
        p += 4;
        break;
      case PDF::Element::e_moveto:
        if (p + 2 > npts) return false;
        ++parts;
        add(pts[p], pts[p + 1]);
        p += 2;
        break;
      case PDF::Element::e_lineto:
        if (p + 2 > npts) return false;
        add(pts[p], pts[p + 1]);
        p += 2;
        break;
      case PDF::Element::e_closepath: break;
      default: return false;
    }
  }
  if (parts != 1 || corners.size() < 4 || corners.size() > 5) return false;
  double x1 = corners[0].first, x2 = x1, y1 = corners[0].second, y2 = y1;
  for (const auto& [x, y] : corners) {
    x1 = std::min(x1, x);
    x2 = std::max(x2, x);
    y1 = std::min(y1, y);
    y2 = std::max(y2, y);
  }
  constexpr double kEps = 0.01;
  auto at = [&](double v, double a, double b) { return std::fabs(v - a) <= kEps || std::fabs(v - b) <= kEps; };
  for (const auto& [x, y] : corners) {
    if (!at(x, x1, x2) || !at(y, y1, y2)) return false;
  }
  // Corners in turn, closing back to the first: each side keeps x or y of
  // the corner before it.
  for (size_t i = 0; i < corners.size(); ++i) {
    const auto& a = corners[i];
    const auto& b = corners[(i + 1) % corners.size()];
    if (std::fabs(a.first - b.first) > kEps && std::fabs(a.second - b.second) > kEps) return false;
  }
  out.Set(x1, y1, x2, y2);
  return true;
}

// The extent of what the element marks, or false when it marks nothing
// (`marks` false) or has no extent to give. A text box comes from the
// font's ascent and descent, which a glyph may pass (accents, swashes, a
// slanted letter's overhang): it is widened by a fifth of the font's size
// on every side.
bool MarkBox(const PDF::Element& e, PDF::Rect& out, bool& marks) {
  marks = true;
  switch (e.GetType()) {
    case PDF::Element::e_path:
      // A path that is only a clip, or is ended unpainted, marks nothing.
      if (!e.IsFilled() && !e.IsStroked()) {
        marks = false;
        return false;
      }
      return PDF::GetElementBBox(e, out);
    case PDF::Element::e_text: {
      const PDF::GState* gs = e.GetGState();
      const int mode = gs ? gs->GetTextRenderMode() : 0;
      if (mode == 3 || mode == 7) {
        marks = false;
        return false;
      }
      if (!PDF::GetElementBBox(e, out)) {
        // Text with no advance and no characters marks nothing.
        marks = e.GetCharCount() > 0;
        return false;
      }
      out.Normalize();
      const Common::Matrix2D m = e.GetCTM() * e.GetTextMatrix();
      const double em = std::fabs(gs ? gs->GetFontSize() : 0) * std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
      const double grow = 0.2 * (std::isfinite(em) ? em : 0);
      out.x1 -= grow;
      out.x2 += grow;
      out.y1 -= grow;
      out.y2 += grow;
      return true;
    }
    case PDF::Element::e_image:
    case PDF::Element::e_inline_image:
    case PDF::Element::e_form:
    case PDF::Element::e_shading: return PDF::GetElementBBox(e, out);
    default: marks = false; return false;
  }
}

struct ClipState {
  PDF::Rect box;
  bool candidate = false;  // a plain rectangle that cut nothing so far
  bool galleys = false;    // in force at a galley's text
};

// Reads the page's content once: which of its clips are in force at the
// galleys' text, and which of those cut nothing they hold.
bool FindRemovable(XQPage* page, const std::unordered_set<int32_t>& galley_text, std::vector<int32_t>& removable) {
  std::unordered_map<int32_t, ClipState> clips;
  std::vector<std::vector<int32_t>> open;  // the clips set at each save level
  std::vector<int32_t> outside;            // set outside any save
  int64_t checks = 0;
  auto for_in_force = [&](auto&& f) {
    for (int32_t c : outside) f(clips[c]);
    for (const auto& level : open) {
      for (int32_t c : level) f(clips[c]);
    }
  };
  PDF::ElementReaderDynamicImpl reader;
  try {
    reader.Begin(xqPageGetDict(page));
    while (PDF::Element* e = reader.Next()) {
      const int32_t number = e->GetSequenceNumber();
      switch (e->GetType()) {
        case PDF::Element::e_group_begin: open.emplace_back(); continue;
        case PDF::Element::e_group_end:
          if (!open.empty()) open.pop_back();
          continue;
        default: break;
      }
      bool marks = false;
      PDF::Rect box;
      const bool boxed = MarkBox(*e, box, marks);
      if (marks) {
        for_in_force([&](ClipState& c) {
          ++checks;
          if (!c.candidate) return;
          const PDF::Rect& r = c.box;
          // Written so that a box of no number (NaN) counts as cut.
          const bool inside = boxed && box.x1 >= r.x1 && box.x2 <= r.x2 && box.y1 >= r.y1 && box.y2 <= r.y2;
          if (!inside) c.candidate = false;
        });
      }
      if (e->GetType() == PDF::Element::e_text && galley_text.count(number)) {
        for_in_force([&](ClipState& c) { c.galleys = true; });
      }
      if (e->GetType() == PDF::Element::e_path && e->IsClippingPath()) {
        ClipState& c = clips[number];
        c.candidate = !e->IsFilled() && !e->IsStroked() && ClipRectangle(*e, c.box);
        (open.empty() ? outside : open.back()).push_back(number);
      }
      if (checks > kMaxChecks) {
        reader.End();
        return false;
      }
    }
    reader.End();
  } catch (const Common::Exception&) {
    return false;
  }
  for (const auto& [number, c] : clips) {
    if (c.candidate && c.galleys) removable.push_back(number);
  }
  std::sort(removable.begin(), removable.end());
  return true;
}

}  // namespace

int xqPageDeleteClips(XQPage* page) {
  if (!page || !xqGetDeleteTextClips()) return 0;
  if (!xqPageFirstVisual(page) || !xqPageIsEditable(page)) return 0;
  std::unordered_set<int32_t> galley_text;
  if (auto* list = xqPageGalleyList(page)) {
    for (XQVisual* v : *list) {
      XQGalley* g = xqTLGalleyOf(v);
      // A form's text is numbered within the form, not the page.
      if (!g || g->removed || InForm(&g->group.header)) continue;
      int walked = 0;
      for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxWalk; l = l->next, ++walked) {
        for (int i = 0; i < l->count; ++i) {
          const XQTextVisual* c = l->chars[i];
          if (!xqTLIsControlChar(c) && c->header.contentIndex >= 0) galley_text.insert(c->header.contentIndex);
        }
      }
    }
  }
  // The clip groups of the page's own content, by the clipping path's element.
  std::unordered_map<int32_t, XQVisual*> paths;
  std::vector<XQVisual*> roots;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = v->next) roots.push_back(v);
  xqPageForEachClipGroup(std::move(roots), [&](XQVisual* group, XQVisual* path) { paths.emplace(group->contentIndex, path); });
  // A page without clips is not read again.
  if (paths.empty()) return 0;
  if (galley_text.empty()) return 0;
  std::vector<int32_t> removable;
  if (!FindRemovable(page, galley_text, removable) || removable.empty()) return 0;
  int removed = 0;
  for (int32_t number : removable) {
    auto it = paths.find(number);
    if (it == paths.end()) continue;
    if (const int status = xqGroupRemoveClip(page, it->second)) return status > 0 ? -1 : status;
    ++removed;
  }
  return removed;
}

int xqPageDeleteTextClips(XQPage* page) { return xqPageDeleteClips(page); }

std::set<std::pair<const SDF::Obj*, int32_t>> xqPageClipsOverShadings(XQPage* page, bool unmoved) {
  std::set<std::pair<const SDF::Obj*, int32_t>> found;
  if (!page || !xqPageGetDict(page)) return found;
  // The shadings noted with their clip groups, which go with them: by the
  // form whose content paints them (null for the page's) and element.
  std::set<std::pair<const SDF::Obj*, int32_t>> moving;
  if (const std::vector<XQShadingMark>* marks = unmoved ? xqPageShadings(page) : nullptr) {
    for (const XQShadingMark& m : *marks) {
      if (m.form && !m.form->form) continue;
      moving.insert({m.form ? xqObjDirect(m.form->form) : nullptr, m.element});
    }
  }
  using Clip = std::pair<const SDF::Obj*, int32_t>;
  std::vector<std::vector<Clip>> open(1);  // the clips set at each save level
  std::unordered_set<const SDF::Obj*> forms;
  int64_t read = 0;
  bool over = false;  // too long to read: nothing is said
  PDF::ElementReaderDynamicImpl reader;
  // One level of content: the page's, numbered by the reader, or a form's,
  // numbered from 0 in its own order, as the page's objects are.
  std::function<void(const SDF::Obj*, int)> level = [&](const SDF::Obj* form, int depth) {
    int32_t ordinal = -1;
    const size_t floor = open.size();
    while (PDF::ElementBuilderImpl* e = reader.NextBuilder()) {
      if (++read > kMaxChecks || over) {
        over = true;
        return;
      }
      const int32_t index = form ? ++ordinal : e->GetSequenceNumber();
      switch (e->GetType()) {
        case PDF::Element::e_group_begin: open.emplace_back(); break;
        case PDF::Element::e_group_end:
          if (open.size() > floor) open.pop_back();
          break;
        case PDF::Element::e_path:
          if (e->IsClippingPath()) open.back().emplace_back(form, index);
          break;
        case PDF::Element::e_shading: {
          if (!moving.empty() && moving.count({form, index})) break;
          // A clip around the form's drawing holds the form, which goes
          // with it when it moves, and the shading in it.
          const size_t from = unmoved && floor > 0 ? floor - 1 : 0;
          for (size_t k = from; k < open.size(); ++k) found.insert(open[k].begin(), open[k].end());
          break;
        }
        case PDF::Element::e_form: {
          SDF::Obj* x = e->GetXObject();
          const SDF::Obj* identity = xqObjDirect(x);
          if (depth >= kMaxFormDepth || !identity || forms.count(identity)) break;
          forms.insert(identity);
          open.emplace_back();
          try {
            reader.FormBegin();
          } catch (const Common::Exception&) {
            open.pop_back();
            forms.erase(identity);
            break;
          }
          level(identity, depth + 1);
          reader.End();
          open.pop_back();
          forms.erase(identity);
          break;
        }
        default: break;
      }
    }
    open.resize(floor);
  };
  try {
    reader.Begin(xqPageGetDict(page));
    level(nullptr, 0);
    reader.End();
  } catch (const Common::Exception&) {
    return {};
  }
  if (over) return {};
  return found;
}

void xqPageForEachClipGroup(std::vector<XQVisual*> roots, const std::function<void(XQVisual* group, XQVisual* path)>& found) {
  std::vector<XQVisual*> stack = std::move(roots);
  while (!stack.empty()) {
    XQVisual* v = stack.back();
    stack.pop_back();
    if (!v || v->type != XQ_VIS_GROUP) continue;
    auto* g = reinterpret_cast<XQGroupVisual*>(v);
    if (g->kind == kXQGroupForm) continue;
    if (g->kind == kXQGroupClip && g->firstChild && g->firstChild->type == XQ_VIS_PATH &&
        g->firstChild->contentIndex == v->contentIndex && v->contentIndex >= 0) {
      found(v, g->firstChild);
    }
    for (XQVisual* c = g->firstChild; c; c = c->next) stack.push_back(c);
  }
}

}  // namespace kyv::Qestra
