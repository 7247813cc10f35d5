// Editing commands on the objects of the page under edit: transforms,
// deletion, visibility, selection lists, colours and swatches, line widths,
// annotations from XML, and the font commands.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FontSupport/SystemFontProvider.h"
#include "PDF/PDFDoc.h"
#include "Qestra/global/CString.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/pelmorserver/CommandParams.h"
#include "Qestra/pelmorserver/CommandTable.h"
#include "Qestra/pelmorserver/DictXml.h"
#include "Qestra/pelmorserver/ObjectDump.h"
#include "Qestra/pelmorserver/ObjectLookup.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/pelmorserver/TextCommands.h"
#include "Qestra/pelmorserver/TextOnPictures.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqclipfill.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgeometry.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqpageclips.h"
#include "Qestra/xqd/xqsharedclip.h"
#include "Qestra/xqd/xqpathlines.h"
#include "Qestra/xqd/xqpicturecolours.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlbold.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtldrawnover.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlpushed.h"
#include "Qestra/xqd/xqtllinkwords.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlshadow.h"
#include "Qestra/xqd/xqtlwidgets.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqvisualtransform.h"

namespace kyv::Qestra {
namespace {

struct SelectionHolder {
  XQSelect* sel = nullptr;
  ~SelectionHolder() { xqSelectFree(sel); }
};

YzvRect ToYzv(const XQRect& r) { return {r.top, r.left, r.bottom, r.right}; }

// A selection read from the command; null with the pending code (0 after
// the "No objects specified" warning).
XQSelect* ReadSelection(ServerState* state, ezxml_t command, XQPage** page, bool* group_wide = nullptr) {
  int32_t index = 0;
  return getSelectionFromXML(state, command, page, &index, group_wide);
}

// The OIDs the command lists that name no object of the page.
std::string UnknownOids(const ServerState* state, XQPage* page, ezxml_t command);

XQMatrix Combine(const XQMatrix& m, const XQMatrix& n) {
  // m first, then n.
  return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d, m.c * n.a + m.d * n.c,
          m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

// Boxes a transform set anew in their frames (their text not scaled) that
// meet an object they should run around, on a page converted without the
// run-around asked for: the warning, in place of "OK".
bool WarnRunaround(ServerState* state, XQPage* page, const XQSelect* sel, bool scaled) {
  if (scaled) return false;
  bool warned = false;
  for (XQVisual* v : sel->objects) {
    if (XQGalley* g = v ? xqTLGalleyOf(v) : nullptr) warned = serverWarnRunaround(state, page, g) || warned;
  }
  return warned;
}

// The overset lines of each text box of the selection before a transform.
std::vector<std::pair<XQGalley*, int>> OversetLines(const XQSelect* sel) {
  std::vector<std::pair<XQGalley*, int>> out;
  for (XQVisual* v : sel->objects) {
    XQGalley* g = v ? xqTLGalleyOf(v) : nullptr;
    int set = 0, overset = 0;
    if (!g) continue;
    if (xqTBLineCounts(g, &set, &overset) != 0) yzvErrorClear();
    out.emplace_back(g, overset);
  }
  return out;
}

// A box whose frame a transform made too small for its text (the text not
// scaled with it) shows less of it: the lines cut away are said, in place
// of "OK". A box overset before is said only when it lost more.
bool WarnOverset(ServerState* state, XQPage* page, const std::vector<std::pair<XQGalley*, int>>& before) {
  for (const auto& [g, was] : before) {
    int set = 0, overset = 0;
    if (xqTBLineCounts(g, &set, &overset) != 0) {
      yzvErrorClear();
      continue;
    }
    if (overset > was && serverWarnOverset(state, page, g)) return true;
  }
  return false;
}

std::vector<ShownOverhang> Overhangs(XQPage* page, const XQSelect* sel) {
  std::vector<ShownOverhang> out;
  for (XQVisual* v : sel->objects) out.push_back(serverOverhang(page, v));
  return out;
}

// An object a transform took past the edge of its page is not shown
// there: the result says which, in place of "OK". One that reached past
// the edge before is said only when it reaches further.
bool WarnOffPage(ServerState* state, XQPage* page, const XQSelect* sel, const std::vector<ShownOverhang>& before) {
  for (size_t i = 0; i < sel->objects.size() && i < before.size(); ++i) {
    if (serverWarnOverhang(state, page, sel->objects[i], before[i])) return true;
  }
  return false;
}

// An OID of the list that names no object of the page moved nothing: the
// answer names it, where it said OK.
bool WarnUnknownOids(ServerState* state, const std::string& missing) {
  if (missing.empty()) return false;
  yzvErrorClear();
  serverAddWarning(state, 3, ("No object of the page has OID " + missing + "; nothing was moved for it").c_str());
  return true;
}

// The form whose content numbers the object (null for the page's own).
const SDF::Obj* NumberingForm(const XQVisual* v) {
  int depth = 0;
  for (const XQVisual* g = v ? v->group : nullptr; g && depth < 100000; g = g->group, ++depth) {
    const auto* group = reinterpret_cast<const XQGroupVisual*>(g);
    if (g->type == XQ_VIS_GROUP && group->kind == kXQGroupForm) return xqObjDirect(group->form);
  }
  return nullptr;
}

// The clip groups of the selection (and of the groups it holds, forms
// aside: a form moves whole) that clip a shading of the page's content or
// of a form it draws. The page holds no object for a shading, so it stays
// where it was while its clip moves, and shows unclipped when the clip
// goes: the OIDs of those groups, to be said in place of "OK". A clipping
// path that heads its group is the group's clip. For a move (`moving`),
// only the shadings that stay are said: the page's own go with the clip
// group they are painted in.
std::string ClipsOverShadings(XQPage* page, const std::vector<XQVisual*>& objects, bool moving = false) {
  std::vector<std::pair<int32_t, XQVisual*>> clips;
  std::vector<XQVisual*> roots;
  for (XQVisual* v : objects) {
    if (!v) continue;
    XQVisual* g = v->group;
    if (v->type == XQ_VIS_PATH && g && g->type == XQ_VIS_GROUP &&
        reinterpret_cast<XQGroupVisual*>(g)->kind == kXQGroupClip && reinterpret_cast<XQGroupVisual*>(g)->firstChild == v) {
      roots.push_back(g);
    } else {
      roots.push_back(v);
    }
  }
  xqPageForEachClipGroup(std::move(roots), [&](XQVisual* group, XQVisual*) { clips.emplace_back(group->contentIndex, group); });
  if (clips.empty()) return {};
  const auto over = xqPageClipsOverShadings(page, moving);
  std::string out;
  std::set<XQVisual*> said;
  for (const auto& [index, v] : clips) {
    if (!over.count({NumberingForm(v), index}) || !said.insert(v).second) continue;
    if (!out.empty()) out += ' ';
    out += oidText(page, v);
  }
  return out;
}

// The objects of the selection painted through a soft mask, or holding
// one that is (a form's own content aside: it moves whole, its masks with
// it). The mask lies in the page, not in the object: a move leaves it
// where it was, and the object shows only where the mask still lets it.
// A picture or a form of the page's level that alone paints through its
// mask takes it along (the page's writing sets it again under the object)
// and is not said, nor is a text box's text (written again, it is set
// under its mask moved with its box): the page's own, or a form's whose
// copy the box is written into, where the form sets the mask itself (one
// the form is drawn through lies outside it, and stays). Their OIDs, to be
// said in place of "OK".
class MaskGoesWithBox {
public:
  bool operator()(const XQVisual* v) {
    if (v->type != XQ_VIS_TEXT) return false;
    XQGalley* box = nullptr;
    const XQVisual* form = nullptr;
    int depth = 0;
    for (XQVisual* g = v->group; g && depth < 100000; g = g->group, ++depth) {
      if (!box) box = xqTLGalleyOf(g);
      if (!form && g->type == XQ_VIS_GROUP && reinterpret_cast<XQGroupVisual*>(g)->kind == kXQGroupForm) form = g;
    }
    if (!box) return false;
    if (!form) return true;
    if (form->softMasked) return false;
    auto [it, fresh] = m_homes.try_emplace(box, nullptr);
    if (fresh) it->second = xqPageGalleyHomeForm(box);
    return it->second == form;
  }

private:
  std::map<XQGalley*, const XQVisual*> m_homes;  // asked once a box
};

std::string SoftMasked(XQPage* page, const std::vector<XQVisual*>& objects) {
  constexpr size_t kMaxWalk = 100000;
  std::string out;
  MaskGoesWithBox with_box;
  for (XQVisual* top : objects) {
    if (!top) continue;
    bool masked = false;
    std::vector<XQVisual*> stack{top};
    for (size_t walked = 0; !stack.empty() && !masked && walked < kMaxWalk; ++walked) {
      XQVisual* v = stack.back();
      stack.pop_back();
      masked = v->softMasked && !((xqVisIsImage(v) || xqGroupIsForm(v)) && xqPageOwnSoftMask(page, v)) &&
               !with_box(v);
      if (v->type != XQ_VIS_GROUP || reinterpret_cast<XQGroupVisual*>(v)->kind == kXQGroupForm) continue;
      for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(v)->firstChild; c; c = c->next) stack.push_back(c);
    }
    if (!masked) continue;
    if (!out.empty()) out += ", ";
    out += "the ";
    out += xqTLGalleyOf(top) ? "text box" : xqGroupIsForm(top) ? "form" : xqVisTypeName(top);
    out += ' ';
    out += oidText(page, top);
  }
  return out;
}

// The text boxes of the selection fitted at another size with their text
// unscaled whose text is painted through a soft mask of the box's own that
// covers only part of the box: the box takes it along by its text's first
// corner at the size it had (one over all of the box is resized with it).
// Their OIDs, to be said in place of "OK".
std::string MasksNotResized(XQPage* page, const std::vector<XQVisual*>& objects) {
  std::string out;
  for (XQVisual* top : objects) {
    XQGalley* g = top ? xqTLGalleyOf(top) : nullptr;
    if (!g || xqPageBoxMaskFit(page, g) != kXQBoxMaskPart) continue;
    if (!out.empty()) out += ", ";
    out += "the text box " + oidText(page, top);
  }
  return out;
}

// The drawings of the page that go with a text box's words but are
// objects of their own: a rule under or through a line's words that the
// reading did not take into the words' decorations (a second underline,
// one drawn apart from them), and a frame drawn around the box's text
// alone (a table cell's). A move of the box takes its words and leaves
// them: each with its OID and its box before the move.
struct DrawingNear {
  XQVisual* path;
  std::string what;  // "underline", "line through", "frame", "panel" (a fill behind the box alone)
  XQRect was;
  XQGalley* box;
};

XQRect Joined(const XQRect& a, const XQRect& b) {
  return {std::max(a.top, b.top), std::min(a.left, b.left), std::min(a.bottom, b.bottom), std::max(a.right, b.right)};
}

// The boxes of a text box's lines, page space, with each line's size, and
// the box of all its words; false for a box without a shown word.
bool WordBoxes(XQGalley* g, std::vector<std::pair<XQRect, float>>* lines, XQRect* all) {
  constexpr int kMaxLines = 100000;
  int walked = 0;
  bool any = false;
  for (const XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines;
       l = l->next, ++walked) {
    bool seen = false;
    XQRect box{};
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c) || c->header.hidden) continue;
      const XQRect b = xqRectNormalised(c->header.bbox);
      if (b.right <= b.left || b.top <= b.bottom) continue;
      box = seen ? Joined(box, b) : b;
      seen = true;
    }
    if (!seen) continue;
    if (lines) lines->emplace_back(box, l->fontSize > 0 ? l->fontSize : box.top - box.bottom);
    *all = any ? Joined(*all, box) : box;
    any = true;
  }
  return any;
}

bool Selected(const XQVisual* v, const std::set<const XQVisual*>& moved) {
  int depth = 0;
  for (const XQVisual* g = v; g && depth < 100000; g = g->group, ++depth) {
    if (moved.count(g)) return true;
  }
  return false;
}

// A path that goes once around its own box with level and upright sides
// (a rectangle drawn from the middle of a side, with points on its sides
// between the corners), as a frame or panel is drawn.
bool BoxOutline(const XQVisual* v) {
  if (xqPathIsRectangle(v)) return true;
  if (!v || v->type != XQ_VIS_PATH) return false;
  const auto* p = reinterpret_cast<const XQPathVisual*>(v);
  if (!p->ops || !p->points || p->opCount < 4 || p->opCount > 12 || p->pointCount > 12) return false;
  const XQRect r = xqRectNormalised(v->bbox);
  constexpr float kBy = 0.5f;
  // A stroked path's box takes in half its line's width about its points.
  const float side = kBy + (std::isfinite(p->lineWidth) ? std::clamp(p->lineWidth, 0.0f, 100.0f) / 2 : 0.0f);
  auto on_side = [&](const XQPoint& q) {
    return std::fabs(q.x - r.left) < side || std::fabs(q.x - r.right) < side || std::fabs(q.y - r.top) < side ||
           std::fabs(q.y - r.bottom) < side;
  };
  int k = 0;
  for (int32_t i = 0; i < p->opCount; ++i) {
    const uint8_t op = p->ops[i];
    if (op == kXQPathClose) continue;
    if ((op == kXQPathMove) != (i == 0) || (op != kXQPathMove && op != kXQPathLine)) return false;
    if (k >= p->pointCount) return false;
    const XQPoint& q = p->points[k];
    if (!on_side(q)) return false;
    if (k > 0) {
      const XQPoint& was = p->points[k - 1];
      if (std::fabs(q.x - was.x) >= kBy && std::fabs(q.y - was.y) >= kBy) return false;  // not level nor upright
    }
    ++k;
  }
  return k >= 4;
}

std::vector<DrawingNear> DrawingsNearText(XQPage* page, const XQSelect* sel, bool panels = false) {
  constexpr size_t kMaxPaths = 20000;
  std::vector<DrawingNear> out;
  std::vector<XQGalley*> boxes;
  std::set<const XQVisual*> moved;
  for (XQVisual* v : sel->objects) {
    if (!v) continue;
    moved.insert(v);
    if (XQGalley* g = xqTLGalleyOf(v)) boxes.push_back(g);
  }
  if (boxes.empty() || !page) return out;
  // The page's paths outside the selection, forms' own aside (they move
  // with their form).
  std::vector<XQVisual*> paths;
  std::vector<XQVisual*> stack;
  for (XQVisual* v = xqPageHead(page)->next; v; v = v->next) stack.push_back(v);
  for (size_t walked = 0; !stack.empty() && walked < 10 * kMaxPaths && paths.size() < kMaxPaths; ++walked) {
    XQVisual* v = stack.back();
    stack.pop_back();
    if (v->hidden || moved.count(v)) continue;
    if (v->type == XQ_VIS_PATH && !xqPathIsClip(v)) paths.push_back(v);
    if (v->type != XQ_VIS_GROUP || xqGroupIsForm(v) || xqTLGalleyOf(v)) continue;
    for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(v)->firstChild; c; c = c->next) stack.push_back(c);
  }
  if (paths.empty()) return out;
  std::vector<std::pair<XQRect, float>> others;  // the lines of the page's other boxes, with their sizes
  bool others_read = false;
  for (XQGalley* g : boxes) {
    std::vector<std::pair<XQRect, float>> lines;
    XQRect all{};
    if (!WordBoxes(g, &lines, &all)) continue;
    // A frame drawn close about the text may cut the font's box of its
    // first or last line (above the capitals, below the descenders) or of
    // a glyph at a line's end.
    float slack = 0.5f;
    for (const auto& line : lines) slack = std::max(slack, 0.25f * line.second);
    for (XQVisual* p : paths) {
      if (Selected(p, moved)) continue;
      const XQRect r = xqRectNormalised(p->bbox);
      const float w = r.right - r.left, h = r.top - r.bottom;
      if (w <= 0) continue;
      std::string what;
      if (xqPathIsStraight(p) || xqPathIsRectangle(p)) {
        for (const auto& [line, size] : lines) {
          const float overlap = std::min(r.right, line.right) - std::max(r.left, line.left);
          // Thin, level, and mostly over the line's words.
          if (h > std::max(2.0f, 0.25f * size) || overlap < 0.5f * w || overlap < std::min(2.0f, line.right - line.left)) {
            continue;
          }
          const float mid = (r.top + r.bottom) / 2;
          if (mid < line.bottom - 0.4f * size || mid > line.top) continue;
          const float base = line.bottom + 0.2f * (line.top - line.bottom);
          what = mid < base ? "underline" : "line through";
          break;
        }
      }
      const bool framed = xqPathIsStroked(p, 0), filled = panels && xqPathIsFilled(p);
      if (what.empty() && (framed || filled) && BoxOutline(p) && r.left <= all.left + slack &&
          r.right >= all.right - slack && r.bottom <= all.bottom + slack && r.top >= all.top - slack &&
          w * h <= 25 * std::max(1.0f, (all.right - all.left) * (all.top - all.bottom))) {
        // Around this box's words, and no other box's.
        if (!others_read) {
          others_read = true;
          if (auto* list = xqPageGalleyList(page)) {
            for (XQVisual* v : *list) {
              XQGalley* other = xqTLGalleyOf(v);
              // By its lines: text that runs around the frame holds it
              // within the box of all its words.
              std::vector<std::pair<XQRect, float>> other_lines;
              XQRect words{};
              if (other && std::find(boxes.begin(), boxes.end(), other) == boxes.end() && !v->hidden &&
                  WordBoxes(other, &other_lines, &words)) {
                others.insert(others.end(), other_lines.begin(), other_lines.end());
              }
            }
          }
        }
        // A line that but reaches its edge (its font's box, past the ink
        // of its descenders or capitals) is not inside it.
        constexpr float kIn = 1.0f;
        const bool alone = std::none_of(others.begin(), others.end(), [&](const std::pair<XQRect, float>& other) {
          const XQRect& o = other.first;
          const float in = std::max(kIn, 0.25f * other.second);
          return o.left < r.right - in && o.right > r.left + in && o.bottom < r.top - in && o.top > r.bottom + in;
        });
        if (alone) what = framed ? "frame" : "panel";
      }
      if (!what.empty()) out.push_back({p, what, r, g});
    }
  }
  return out;
}

// The page's objects in the order they are drawn, forms and text boxes
// whole (their insides go with them).
std::vector<XQVisual*> DrawnInOrder(XQPage* page) {
  constexpr size_t kMaxWalked = 200000;
  std::vector<XQVisual*> out;
  std::vector<XQVisual*> stack;
  std::vector<XQVisual*> level;
  for (XQVisual* v = xqPageHead(page)->next; v && level.size() < kMaxWalked; v = v->next) level.push_back(v);
  stack.assign(level.rbegin(), level.rend());
  while (!stack.empty() && out.size() < kMaxWalked) {
    XQVisual* v = stack.back();
    stack.pop_back();
    out.push_back(v);
    if (v->type != XQ_VIS_GROUP || xqGroupIsForm(v) || xqTLGalleyOf(v)) continue;
    level.clear();
    for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(v)->firstChild; c && level.size() < kMaxWalked; c = c->next) {
      level.push_back(c);
    }
    stack.insert(stack.end(), level.rbegin(), level.rend());
  }
  return out;
}

// Text boxes printed on a picture of the selection, their words wholly
// inside it and drawn after it, that the selection leaves out: a caption
// or a label. Left, it stayed on the page's ground where the picture went
// (white letters on white paper); it goes with the picture. A picture
// over half the page or more is a background, not what its words are
// about: the page's text stays when it moves.
std::vector<XQVisual*> CaptionsOnPictures(XQPage* page, const XQSelect* sel) {
  std::vector<XQVisual*> out;
  if (!page || !sel) return out;
  const XQRect sheet = xqRectNormalised(xqPageGetCropBox(page));
  const float sheet_area = (sheet.right - sheet.left) * (sheet.top - sheet.bottom);
  std::set<const XQVisual*> moved;
  for (XQVisual* v : sel->objects) {
    if (v) moved.insert(v);
  }
  std::vector<XQRect> pictures;  // those of the selection drawn so far
  for (XQVisual* v : DrawnInOrder(page)) {
    if (v->hidden) continue;
    if (v->type == XQ_VIS_IMAGE && Selected(v, moved)) {
      const XQRect r = xqRectNormalised(v->bbox);
      if ((r.right - r.left) * (r.top - r.bottom) < 0.5f * sheet_area) pictures.push_back(r);
      continue;
    }
    XQGalley* g = xqTLGalleyOf(v);
    if (!g || g->removed || pictures.empty() || Selected(v, moved)) continue;
    XQRect words{};
    if (!WordBoxes(g, nullptr, &words)) continue;
    constexpr float kEdge = 0.5f;
    const bool on = std::any_of(pictures.begin(), pictures.end(), [&](const XQRect& p) {
      return words.left >= p.left - kEdge && words.right <= p.right + kEdge && words.bottom >= p.bottom - kEdge &&
             words.top <= p.top + kEdge;
    });
    if (on) out.push_back(v);
  }
  return out;
}

// Whether the glyph opens a list item as its mark: a bullet, a dash, or a
// number or letter closed by a point or bracket.
bool ListMark(const std::vector<uint32_t>& codes) {
  if (codes.empty() || codes.size() > 4) return false;
  if (codes.size() == 1) {
    switch (codes[0]) {
      case 0x2022: case 0x25CF: case 0x25AA: case 0x25A0: case 0x25E6: case 0x25CB: case 0x2013: case 0x2014:
      case 0x2043: case 0x2219: case 0x00B7: case 0x27A2: case 0x25B6: case 0x25BA: case 0x2023: case 0x2212:
      case 0xF0B7: case 0xF0A7: case 0xF0D8: case 0xF0FC: case '-': case '*': case 'o':
        return true;
      default:
        return false;
    }
  }
  const uint32_t last = codes.back();
  if (last != '.' && last != ')') return false;
  return std::all_of(codes.begin(), codes.end() - 1, [](uint32_t u) { return u < 0x80 && std::isalnum(int(u)); });
}

// A list item's mark that is a text box of its own: the bullet set on the
// first line of a selected box, just before its words, in a box the
// selection leaves out. Moved or deleted, the item left it alone on the
// page. Each with the item's box and what it reads.
struct MarkNear {
  XQVisual* mark;
  std::string item;  // its OID, read while it stands
  std::string text;
};

std::vector<MarkNear> ListMarksOf(XQPage* page, const XQSelect* sel) {
  std::vector<MarkNear> out;
  const std::vector<XQVisual*>* list = page ? xqPageGalleyList(page) : nullptr;
  if (!list || !sel) return out;
  std::set<const XQVisual*> moved;
  for (XQVisual* v : sel->objects) {
    if (v) moved.insert(v);
  }
  // The first shown line of each selected box.
  std::vector<std::pair<XQVisual*, std::pair<XQRect, float>>> firsts;
  for (XQVisual* v : sel->objects) {
    XQGalley* g = v ? xqTLGalleyOf(v) : nullptr;
    std::vector<std::pair<XQRect, float>> lines;
    XQRect all{};
    if (g && !g->removed && WordBoxes(g, &lines, &all)) firsts.push_back({v, lines.front()});
  }
  if (firsts.empty()) return out;
  constexpr size_t kMaxBoxes = 20000;
  for (size_t k = 0; k < list->size() && k < kMaxBoxes; ++k) {
    XQVisual* v = (*list)[k];
    XQGalley* g = v ? xqTLGalleyOf(v) : nullptr;
    if (!g || g->removed || v->hidden || Selected(v, moved)) continue;
    // A box of one short line of shown glyphs.
    const XQTextLine* line = nullptr;
    int lines = 0;
    for (const XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && lines < 3; l = l->next) {
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (c && !c->header.hidden && !xqTLIsControlChar(c) && !xqTLIsSpaceChar(c)) {
          if (line != l) ++lines;
          line = l;
          break;
        }
      }
    }
    if (lines != 1) continue;
    std::vector<uint32_t> codes;
    XQRect box{};
    for (int i = 0; i < line->count && codes.size() <= 4; ++i) {
      const XQTextVisual* c = line->chars[i];
      if (!c || c->header.hidden || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
      const XQRect b = xqRectNormalised(c->header.bbox);
      box = codes.empty() ? b : Joined(box, b);
      codes.push_back(xqTLCharCode(c));
    }
    if (!ListMark(codes)) continue;
    for (const auto& [item, first] : firsts) {
      const auto& [words, size] = first;
      // Before the item's words on their line, a few ems from them at most.
      const float gap = words.left - box.right;
      const float mid = (box.top + box.bottom) / 2;
      if (gap < -0.5f || gap > 4 * size || mid < words.bottom || mid > words.top) continue;
      std::string text;
      for (uint32_t u : codes) {
        char utf8[5] = {};
        const int n = yzvUtf8EncodeCodePoint(u, utf8);
        if (n > 0) text.append(utf8, size_t(n));
      }
      out.push_back({v, oidText(page, item), text});
      break;
    }
  }
  return out;
}

// "Left behind: <said> stays where it was; <what> without it", in the
// plural for more than one, said in place of "OK".
void SayLeftBehind(ServerState* state, const std::string& said, size_t count, const std::string& without) {
  serverAddWarning(state, 1,
                   ("Left behind: " + said + (count > 1 ? " stay where they were" : " stays where it was") + "; " +
                    without + " without " + (count > 1 ? "them" : "it"))
                       .c_str());
}

// Those of the marks still standing where they were after the item went
// (moved or deleted): "Left behind" names each, in place of "OK".
bool WarnMarksLeft(ServerState* state, XQPage* page, const std::vector<MarkNear>& marks, bool deleted) {
  std::string said;
  size_t count = 0;
  for (const MarkNear& m : marks) {
    XQGalley* g = xqTLGalleyOf(m.mark);
    if (!g || g->removed || m.mark->hidden) continue;
    if (!said.empty()) said += ", ";
    said += "the list mark \"" + m.text + "\" (text box " + oidText(page, m.mark) + ") of the text box " + m.item;
    ++count;
  }
  if (said.empty()) return false;
  SayLeftBehind(state, said, count, deleted ? "the item was deleted" : "the item moved");
  return true;
}

// Those of the drawings that stayed where they were (a move of their own
// box's drawings with the selection aside): "Left behind" names each, in
// place of "OK".
bool WarnDrawingsLeft(ServerState* state, XQPage* page, const std::vector<DrawingNear>& near) {
  std::string said;
  std::set<const XQVisual*> named;
  size_t count = 0;
  for (const DrawingNear& d : near) {
    const XQRect now = xqRectNormalised(d.path->bbox);
    const bool stayed = std::fabs(now.left - d.was.left) < 0.01f && std::fabs(now.right - d.was.right) < 0.01f &&
                        std::fabs(now.top - d.was.top) < 0.01f && std::fabs(now.bottom - d.was.bottom) < 0.01f;
    if (!stayed || !named.insert(d.path).second) continue;
    if (!said.empty()) said += ", ";
    said += "the " + d.what + " Path " + oidText(page, d.path) + " drawn with the text box " +
            oidText(page, &d.box->group.header);
    ++count;
  }
  if (said.empty()) return false;
  SayLeftBehind(state, said, count, "the text moved");
  return true;
}

// A form field standing in the row of a moved box's words: beside one of
// its lines (after a label, or before it, as a check box stands), level
// with it, with no other box's words between. A field's place is the
// form's: the move leaves it, and says so.
struct FieldNear {
  XQShownWidget widget;
  XQGalley* box;
};

// Whether the field stands beside one of the lines, nothing of `others`
// between them.
bool FieldBesideLines(const XQRect& w, const std::vector<std::pair<XQRect, float>>& lines,
                      const std::vector<std::pair<XQRect, float>>& others) {
  for (const auto& [line, size] : lines) {
    const float h = std::min(line.top - line.bottom, w.top - w.bottom);
    const float level = std::min(line.top, w.top) - std::max(line.bottom, w.bottom);
    if (!(h > 0) || level < 0.5f * h) continue;
    // A few ems after the line's end, or a little before its start.
    const float after = w.left - line.right, before = line.left - w.right;
    float from = 0, to = 0;
    if (after >= -0.5f && after <= 6 * size) {
      from = line.right;
      to = w.left;
    } else if (before >= -0.5f && before <= 2 * size) {
      from = w.right;
      to = line.left;
    } else {
      continue;
    }
    const bool between = std::any_of(others.begin(), others.end(), [&](const std::pair<XQRect, float>& other) {
      const XQRect& o = other.first;
      const float rows = std::min(o.top, w.top) - std::max(o.bottom, w.bottom);
      return rows > 0.5f * std::min(o.top - o.bottom, w.top - w.bottom) && o.left < to - 0.5f && o.right > from + 0.5f;
    });
    if (!between) return true;
  }
  return false;
}

// The lines of the page's text boxes other than `boxes`.
std::vector<std::pair<XQRect, float>> OtherBoxLines(XQPage* page, const std::vector<XQGalley*>& boxes) {
  std::vector<std::pair<XQRect, float>> out;
  if (auto* list = xqPageGalleyList(page)) {
    for (XQVisual* v : *list) {
      XQGalley* other = xqTLGalleyOf(v);
      std::vector<std::pair<XQRect, float>> lines;
      XQRect words{};
      if (other && !other->removed && !v->hidden && std::find(boxes.begin(), boxes.end(), other) == boxes.end() &&
          WordBoxes(other, &lines, &words)) {
        out.insert(out.end(), lines.begin(), lines.end());
      }
    }
  }
  return out;
}

std::vector<FieldNear> FieldsBesideText(XQPage* page, const XQSelect* sel) {
  std::vector<FieldNear> out;
  if (!page || !sel) return out;
  std::vector<XQGalley*> boxes;
  for (XQVisual* v : sel->objects) {
    if (XQGalley* g = v ? xqTLGalleyOf(v) : nullptr) boxes.push_back(g);
  }
  if (boxes.empty()) return out;
  const std::vector<XQShownWidget> widgets = xqPageShownWidgets(page);
  if (widgets.empty()) return out;
  const std::vector<std::pair<XQRect, float>> others = OtherBoxLines(page, boxes);
  constexpr size_t kMaxFields = 2000;
  // Fields against lines: a page of forms compares a few thousand.
  constexpr size_t kMaxPairs = 4000000;
  size_t pairs = 0;
  for (XQGalley* g : boxes) {
    std::vector<std::pair<XQRect, float>> lines;
    XQRect all{};
    if (!WordBoxes(g, &lines, &all)) continue;
    for (size_t k = 0; k < widgets.size() && k < kMaxFields; ++k) {
      const XQRect& w = widgets[k].rect;
      // Far from all the box's words, beside none of them.
      if (w.bottom > all.top || w.top < all.bottom) continue;
      pairs += lines.size() + others.size();
      if (pairs > kMaxPairs) return out;
      if (FieldBesideLines(w, lines, others)) out.push_back({widgets[k], g});
    }
  }
  return out;
}

// Those of the fields no longer beside their box's words once it moved:
// "Left behind" names each, in place of "OK".
bool WarnFieldsLeft(ServerState* state, XQPage* page, const std::vector<FieldNear>& fields) {
  if (fields.empty()) return false;
  std::vector<XQGalley*> boxes;
  for (const FieldNear& f : fields) boxes.push_back(f.box);
  const std::vector<std::pair<XQRect, float>> others = OtherBoxLines(page, boxes);
  std::string said;
  size_t count = 0;
  std::set<std::string> named;
  for (const FieldNear& f : fields) {
    XQGalley* g = f.box;
    if (!g || g->removed || g->group.header.hidden) continue;
    std::vector<std::pair<XQRect, float>> lines;
    XQRect all{};
    if (!WordBoxes(g, &lines, &all) || FieldBesideLines(f.widget.rect, lines, others)) continue;
    const std::string text = "the form field " + xqWidgetLabel(f.widget) + " beside the text box " +
                             oidText(page, &g->group.header);
    if (!named.insert(text).second) continue;
    if (!said.empty()) said += ", ";
    said += text;
    ++count;
  }
  if (said.empty()) return false;
  SayLeftBehind(state, said, count, "the text moved");
  return true;
}

// The drawings of a deleted box's words (DrawingsNearText, named before the
// deletion) that are still on the page: an empty frame, a rule under
// nothing. "Left behind" names each, in place of "OK".
struct DrawingNamed {
  XQVisual* path;
  std::string said;
};
std::vector<DrawingNamed> NameDrawings(XQPage* page, const std::vector<DrawingNear>& near) {
  std::vector<DrawingNamed> out;
  std::set<const XQVisual*> named;
  for (const DrawingNear& d : near) {
    if (!named.insert(d.path).second) continue;
    out.push_back({d.path, "the " + d.what + " Path " + oidText(page, d.path) + " drawn with the text box " +
                               oidText(page, &d.box->group.header)});
  }
  return out;
}

bool WarnDrawingsLeftByDeletion(ServerState* state, const std::vector<DrawingNamed>& drawings) {
  std::string said;
  size_t count = 0;
  for (const DrawingNamed& d : drawings) {
    // Still drawn: on the page, neither it nor a group round it taken off.
    bool attached = !d.path->hidden;
    int depth = 0;
    for (const XQVisual* up = d.path; up && attached && depth < 1024; up = up->group, ++depth) {
      attached = up->prev != nullptr && !up->hidden;
    }
    if (!attached) continue;
    if (!said.empty()) said += ", ";
    said += d.said;
    ++count;
  }
  if (said.empty()) return false;
  SayLeftBehind(state, said, count, "the text box was deleted");
  return true;
}

bool WarnMasksLeft(ServerState* state, const std::string& objects) {
  if (objects.empty()) return false;
  const bool several = objects.find(", ") != std::string::npos;
  serverAddWarning(state, 1,
                   ("Left behind: the soft mask that " + objects + (several ? " are" : " is") +
                    " painted through stays where it was; moved, " + (several ? "each" : "it") +
                    " shows only where the mask lets it")
                       .c_str());
  return true;
}

bool WarnMasksNotResized(ServerState* state, const std::string& boxes) {
  if (boxes.empty()) return false;
  const bool several = boxes.find(", ") != std::string::npos;
  serverAddWarning(state, 1,
                   ("Not resized: the soft mask that " + boxes + (several ? " are" : " is") +
                    " painted through covers only part of " + (several ? "each" : "it") +
                    " and keeps its size; fitted anew, the text shows only where the mask lets it")
                       .c_str());
  return true;
}

// The text boxes a move takes along: those of the selection, and those a
// selected group holds (a form's or a clip group's).
std::vector<XQGalley*> MovedBoxes(const XQSelect* sel) {
  constexpr size_t kMaxWalk = 100000;
  std::vector<XQGalley*> out;
  std::vector<XQVisual*> stack;
  for (XQVisual* v : sel->objects) {
    if (v) stack.push_back(v);
  }
  for (size_t walked = 0; !stack.empty() && walked < kMaxWalk; ++walked) {
    XQVisual* v = stack.back();
    stack.pop_back();
    if (XQGalley* g = xqTLGalleyOf(v)) {
      if (!v->hidden && std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
      continue;
    }
    if (v->type != XQ_VIS_GROUP) continue;
    for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(v)->firstChild; c; c = c->next) stack.push_back(c);
  }
  return out;
}

// What the text of each box a move takes along is drawn over of the
// page's other text, before the move, for the check after it: a box moved
// onto another's lines prints over them, both texts unreadable, and the
// move answered OK. Only text it was not drawn over before counts (a box
// over a watermark all along moves over it still); a move into empty
// room says nothing. The boxes' lines that a frame keeps past its foot
// are not drawn, and are not compared. A form field's widget is no page
// text: text moved over one prints over the field, said as well.
class MovedOverText {
 public:
  MovedOverText(XQPage* page, const XQSelect* sel, const XQMatrix& m) : m_page(page) {
    if (!page) return;
    const std::vector<XQGalley*> moved = MovedBoxes(sel);
    if (!moved.empty()) m_widgets = xqPageShownWidgets(page);
    for (XQGalley* g : moved) {
      Box box{g, {}, {}};
      box.before.shownOnly = true;
      xqTLReadShownGalleyInk(g, &m_ink);
      box.fields = LineFields(m_ink, m_widgets);
      xqTLNoteDrawnOver(&m_loose, g, &box.before, &m_lines, &m_ink);
      // Text the move takes along with the box (its line's copy drawn
      // again over a panel, another box or a form selected with it)
      // stands over it as before: where it was drawn over, moved so.
      const size_t drawn = box.before.over.size();
      for (size_t k = 0; k < drawn; ++k) {
        XQRect to{};
        xqMatrixTransformRectCorners(&to, m, box.before.over[k]);
        box.before.over.push_back(xqRectNormalised(to));
      }
      m_boxes.push_back(std::move(box));
    }
  }

  // Once the move stands: "Printed over" for each box whose text now
  // prints over text it did not, naming what it prints over. True when
  // something was said.
  bool Warn(ServerState* state) {
    if (m_boxes.empty()) return false;
    // The boxes' lines are read as they stand now. The text no box holds
    // is as it was read before the move: a copy of a line the move took
    // along stood over it there, and is passed over as it was.
    m_lines.Moved();
    const int page_number = xqPageGetIndex(m_page) + 1;
    bool warned = false;
    for (Box& box : m_boxes) {
      XQGalley* g = box.g;
      if (g->removed || g->group.header.hidden) continue;
      xqTLReadShownGalleyInk(g, &m_ink);
      // Every glyph that meets other text counts, wherever the box's text
      // reached before: the whole box stands somewhere else.
      const XQDrawnOver now = xqTLGalleyDrawnOver(&m_loose, g, &box.before.over, nullptr, nullptr, nullptr, &m_lines,
                                                  &m_ink, box.before.shownOnly);
      const std::string oid = oidText(m_page, &g->group.header);
      const std::vector<XQWidgetOver> fields = FieldsNewlyOver(box.fields, LineFields(m_ink, m_widgets));
      if (now.run > 0 || !fields.empty()) {
        std::string text = "Printed over: the text box " + oid + " moved on page " + std::to_string(page_number) +
                           " prints over " + (now.run > 0 ? "other text" : "") +
                           (now.run > 0 && !fields.empty() ? " and " : "") +
                           (fields.empty() ? "" : fields.size() == 1 ? "a form field" : "form fields");
        const std::string said =
            now.run > 0 ? xqTLTextNewlyOverText(&m_loose, g, box.before, &m_lines, m_ink, ": ") : std::string();
        std::string over_fields = fields.empty() ? std::string() : xqTLWidgetsOverText(fields, m_widgets);
        if (!said.empty() && over_fields.rfind(": ", 0) == 0) over_fields.replace(0, 2, "; ");
        serverAddWarning(state, 1, (text + said + over_fields).c_str());
        warned = true;
      } else if (!now.known) {
        const XQRect frame = xqRectNormalised(g->group.header.bbox);
        serverAddWarning(state, 1, xqTLDrawnOverNotCheckedMessage(page_number, frame.left, frame.top).c_str());
        warned = true;
      }
    }
    return warned;
  }

 private:
  // Which widget of the page's each of the box's lines prints over, as
  // xqTLGalleyWidgetsOver tells a glyph over one (more than 30 % of its
  // box inside the widget's rectangle), and how far along the line.
  struct LineOver {
    const XQTextLine* line;
    size_t widget;
    float reach;
  };
  struct Fields {
    std::vector<LineOver> over;        // in the lines' order
    std::vector<const void*> lines;    // the lines read, sorted
  };
  static Fields LineFields(const XQGalleyInk& ink, const std::vector<XQShownWidget>& widgets) {
    Fields out;
    for (const XQGalleyInk::Line& l : ink.lines) out.lines.push_back(l.line);
    std::sort(out.lines.begin(), out.lines.end());
    if (widgets.empty()) return out;
    int64_t work = 0;
    for (const XQGalleyInk::Line& l : ink.lines) {
      for (size_t w = 0; w < widgets.size() && work < kXQMaxInkPairs; ++w, ++work) {
        const XQRect& r = widgets[w].rect;
        if (!(r.left < l.span.right && l.span.left < r.right && r.bottom < l.span.top && l.span.bottom < r.top)) {
          continue;
        }
        float reach = 0;
        for (size_t k = l.begin; k < l.end && work < kXQMaxInkPairs; ++k, ++work) {
          const XQRect& a = ink.glyphs[k];
          const float iw = std::min(a.right, r.right) - std::max(a.left, r.left);
          const float ih = std::min(a.top, r.top) - std::max(a.bottom, r.bottom);
          if (iw > 0 && ih > 0 && iw * ih > 0.3f * (a.right - a.left) * (a.top - a.bottom)) reach += iw;
        }
        if (reach > 0) out.over.push_back({l.line, w, reach});
      }
    }
    return out;
  }
  // The fields the box's lines print over now that they did not before:
  // each line by the fields it was over itself, as the whole box moved and
  // another line's text may stand where this one's stood (a heading moved
  // into the field its answer was printed in); a line not read before by
  // those any line was over. Each field once, with the first such line.
  static std::vector<XQWidgetOver> FieldsNewlyOver(const Fields& was, const Fields& now) {
    std::vector<XQWidgetOver> out;
    for (const LineOver& o : now.over) {
      const bool read = std::binary_search(was.lines.begin(), was.lines.end(), static_cast<const void*>(o.line));
      const bool before = std::any_of(was.over.begin(), was.over.end(), [&](const LineOver& b) {
        return b.widget == o.widget && (!read || b.line == o.line);
      });
      if (before) continue;
      auto at = std::find_if(out.begin(), out.end(), [&](const XQWidgetOver& f) { return f.widget == o.widget; });
      if (at == out.end()) {
        out.push_back({o.widget, const_cast<XQTextLine*>(o.line), o.reach});
      } else {
        at->reach = std::max(at->reach, o.reach);
      }
    }
    return out;
  }

  struct Box {
    XQGalley* g;
    XQDrawnOverBefore before;
    Fields fields;  // the widgets its lines were over
  };
  XQPage* m_page;
  std::vector<XQShownWidget> m_widgets;
  XQLooseTextByPage m_loose;
  XQLineIndex m_lines;
  XQGalleyInk m_ink;
  std::vector<Box> m_boxes;
};

// What the page's text met of its fills, pictures and rules before a move,
// for the check after it. A moved box's lines set under a fill or picture
// painted after them, or across a rule, say so as an edit's do; so do the
// other boxes a moved fill, picture or rule now covers or crosses (or a
// dark fill moved from under their light text leaves unseen), naming what
// moved; text set on a picture, or on a filled rectangle, too little
// unlike it to be read is named too. Only what a box's text did not meet
// before counts. The boxes
// looked at are those about the moved objects, where they were and where
// the move takes them, up to a bound past which the move is not said to
// leave them clear.
class MovedOverMarks {
 public:
  MovedOverMarks(XQPage* page, const XQSelect* sel, const XQMatrix& m)
      : m_page(page), m_matrix(m), m_pictures(page), m_still(page) {
    if (!page) return;
    const std::vector<XQGalley*> moved = MovedBoxes(sel);
    if (!moved.empty()) ReadStillPictures(sel, moved);
    for (XQGalley* g : moved) Note(g, true);
    for (XQVisual* v : sel->objects) {
      if (!v || v->hidden || xqTLGalleyOf(v)) continue;
      Mover mover{v, xqRectNormalised(v->bbox), {}};
      xqMatrixTransformRectCorners(&mover.to, m, mover.from);
      mover.to = xqRectNormalised(mover.to);
      m_movers.push_back(mover);
    }
    // The moved pictures and filled rectangles, those a moved form or
    // group draws too, each named by the object moved.
    constexpr size_t kMaxWalk = 100000;
    for (const Mover& o : m_movers) {
      std::vector<XQVisual*> stack{o.v};
      for (size_t walked = 0; !stack.empty() && walked < kMaxWalk && !m_pictures.Full(); ++walked) {
        XQVisual* v = stack.back();
        stack.pop_back();
        if (v->hidden || xqTLGalleyOf(v)) continue;
        if (v->type == XQ_VIS_GROUP) {
          for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(v)->firstChild; c; c = c->next) stack.push_back(c);
        } else {
          m_pictures.Offer(v, o.v);
        }
      }
    }
    m_pictures.ReadPaintingOrder();
    auto* list = m_movers.empty() ? nullptr : xqPageGalleyList(page);
    if (!list) return;
    for (XQVisual* v : *list) {
      XQGalley* g = xqTLGalleyOf(v);
      if (!g || g->removed || v->hidden || std::find(moved.begin(), moved.end(), g) != moved.end()) continue;
      const XQRect frame = xqRectNormalised(v->bbox);
      if (std::none_of(m_movers.begin(), m_movers.end(), [&](const Mover& o) {
            return Meets(frame, o.from) || Meets(frame, o.to);
          })) {
        continue;
      }
      if (m_boxes.size() >= kMaxBoxes) {
        m_unchecked = true;
        break;
      }
      Note(g, false);
    }
  }

  // Once the move stands: the warnings, true when one was said.
  bool Warn(ServerState* state) {
    if (m_boxes.empty()) return false;
    m_index.Moved();
    const int page_number = xqPageGetIndex(m_page) + 1;
    bool warned = false;
    for (Box& box : m_boxes) {
      XQGalley* g = box.g;
      if (g->removed || g->group.header.hidden) continue;
      // Light text stands on its dark grounds where the move took those
      // of them it moved: one moved away leaves the text on the white page,
      // one moved with it holds it still.
      for (XQRect& r : box.before.grounds.grounds) {
        if (!MovedFill(r)) continue;
        XQRect to{};
        xqMatrixTransformRectCorners(&to, m_matrix, r);
        r = xqRectNormalised(to);
      }
      xqTLReadGalleyInk(g, &m_ink);
      const XQMarksMet met = xqTLGalleyNewlyMeetsMarksKept(g, m_ink, box.before, &m_index);
      const std::string oid = oidText(m_page, &g->group.header);
      if (box.moved) {
        for (const std::string& text : xqTLMarksMetMessages(met, oid.c_str(), page_number)) {
          serverAddWarning(state, 15, text.c_str());
          warned = true;
        }
        // Set on a picture painted before it, of about its own colour, it
        // is lost as on such a fill; on one too little unlike it, it is
        // hard to read.
        if (met.hiddenLines <= 0) {
          const XQTextOnPictures::Fresh fresh = m_still.FreshLines(g, box.lostBefore);
          const std::string where = " of the text box " + oid + " moved on page " + std::to_string(page_number);
          warned |= m_still.Warn(state, fresh, where, "");
        }
        continue;
      }
      // A line cut by a clip is the box's own matter: its text did not move.
      const int under = met.hiddenLines - std::clamp(met.clippedLines, 0, std::max(met.hiddenLines, 0));
      const std::string onto = MoversMeeting(m_ink.all, false), off = MoversMeeting(m_ink.all, true);
      // Of those, the lines lost on a fill of about their own colour moved
      // under them: they are on it, not under it.
      const int own = std::clamp(met.ownColourLines, 0, std::max(under, 0)), covered = under - own;
      if (covered > 0 && !onto.empty()) {
        serverAddWarning(state, 15, ("Hidden: " + Lines(covered) + " of the text box " + oid + " on page " +
                                     std::to_string(page_number) + (covered == 1 ? " is" : " are") + " now under " +
                                     onto + ", moved over " + (covered == 1 ? "it" : "them"))
                                        .c_str());
        warned = true;
      }
      if (own > 0 && !onto.empty()) {
        const bool one = own == 1;
        serverAddWarning(state, 15, ("Hidden: " + Lines(own) + " of the text box " + oid + " on page " +
                                     std::to_string(page_number) + (one ? " is" : " are") + " now set on " + onto +
                                     ", moved under " + (one ? "it" : "them") + ", in about " + (one ? "its" : "their") +
                                     " own colour, and " + (one ? "is" : "are") + " not shown")
                                        .c_str());
        warned = true;
      }
      if (met.crossedLines > 0 && !onto.empty()) {
        serverAddWarning(state, 15, ("Printed over: " + Lines(met.crossedLines) + " of the text box " + oid +
                                     " on page " + std::to_string(page_number) +
                                     (met.crossedLines == 1 ? " is" : " are") + " now crossed by " + onto +
                                     ", moved onto " + (met.crossedLines == 1 ? "it" : "them"))
                                        .c_str());
        warned = true;
      }
      // Text a moved picture now lies under, painted before it, stands on it
      // as on a fill: lost where the picture shows about its own colour,
      // hard to read where too little unlike it (a moved filled rectangle
      // alike).
      if (!(under > 0 && !onto.empty())) {
        // A picture some of the box's text was lost on before is passed
        // over, as a mark its text met before is.
        const XQTextOnPictures::Fresh fresh = m_pictures.FreshLines(g, box.lostBefore);
        const std::string where = " of the text box " + oid + " on page " + std::to_string(page_number);
        warned |= m_pictures.Warn(state, fresh, where, ", moved under ");
      }
      if (met.offGroundLines > 0 && !off.empty()) {
        const bool one = met.offGroundLines == 1;
        std::string said = "Hidden: \"" + met.offGroundText + "\"";
        if (!one) said += " and " + Lines(met.offGroundLines - 1, " more ");
        said += " of the text box " + oid + " on page " + std::to_string(page_number) + ", set in a light colour, " +
                (one ? "no longer shows" : "no longer show") + ": " + off + " it stood on moved away";
        serverAddWarning(state, 15, said.c_str());
        warned = true;
      }
    }
    if (m_unchecked) {
      serverAddWarning(state, 1,
                       ("Not checked: the objects moved on page " + std::to_string(page_number) +
                        " lie about too many text boxes to tell whether they cover their text")
                           .c_str());
      warned = true;
    }
    return warned;
  }

 private:
  static constexpr size_t kMaxBoxes = 256;
  struct Box {
    XQGalley* g;
    bool moved;
    XQMarksBefore before;
    std::vector<size_t> lostBefore;  // the pictures some of its text was lost on, sorted
  };
  struct Mover {
    XQVisual* v;
    XQRect from, to;  // page space, normalised
  };

  static bool Meets(const XQRect& a, const XQRect& b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
  }
  static std::string Lines(int n, const char* between = " ") {
    return std::to_string(n) + between + (n == 1 ? "line" : "lines");
  }

  // Whether a fill the page's light text stood on is one the move took:
  // a moved path's own box holds it.
  bool MovedFill(const XQRect& ground) const {
    constexpr float kBy = 0.5f;
    return std::any_of(m_movers.begin(), m_movers.end(), [&](const Mover& o) {
      return o.v->type == XQ_VIS_PATH && ground.left >= o.from.left - kBy && ground.right <= o.from.right + kBy &&
             ground.bottom >= o.from.bottom - kBy && ground.top <= o.from.top + kBy;
    });
  }

  // The pictures that stay, about the moved boxes where they stand and
  // where the move takes them: what a moved box's text may be set on.
  void ReadStillPictures(const XQSelect* sel, const std::vector<XQGalley*>& moved) {
    std::vector<XQRect> areas;
    for (XQGalley* g : moved) {
      const XQRect from = xqRectNormalised(g->group.header.bbox);
      XQRect to{};
      xqMatrixTransformRectCorners(&to, m_matrix, from);
      areas.push_back(from);
      areas.push_back(xqRectNormalised(to));
    }
    std::set<const XQVisual*> selected;
    for (XQVisual* v : sel->objects) {
      if (v) selected.insert(v);
    }
    constexpr size_t kMaxWalk = 100000;
    std::vector<XQVisual*> stack;
    for (XQVisual* v = xqPageHead(m_page)->next; v; v = v->next) stack.push_back(v);
    for (size_t walked = 0; !stack.empty() && walked < kMaxWalk && !m_still.Full(); ++walked) {
      XQVisual* v = stack.back();
      stack.pop_back();
      if (v->hidden || selected.count(v) || xqTLGalleyOf(v)) continue;
      if (v->type == XQ_VIS_GROUP) {
        for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(v)->firstChild; c; c = c->next) stack.push_back(c);
        continue;
      }
      // Pictures, and filled rectangles (a coloured panel) alike.
      const XQRect box = xqRectNormalised(v->bbox);
      if (std::none_of(areas.begin(), areas.end(), [&](const XQRect& a) { return Meets(a, box); })) continue;
      m_still.Offer(v, v);
    }
    m_still.ReadPaintingOrder();
  }

  void Note(XQGalley* g, bool moved) {
    Box box{g, moved, {}, {}};
    box.lostBefore = (moved ? m_still : m_pictures).Met(g, true);
    // A moved box's lines go together: each is held to the marks it met
    // itself, where another of its lines may have stood on them (a heading
    // moved onto the rule its answer's line stood inside).
    box.before.byLine = moved;
    xqTLReadGalleyInk(g, &m_ink);
    xqTLNoteMarksKept(g, m_ink, &m_index, &box.before);
    m_boxes.push_back(std::move(box));
  }

  // The moved objects that meet `ink` where they stand now (`was`: where
  // they stood), named: "the Path A-x", up to three.
  std::string MoversMeeting(const XQRect& ink, bool was) const {
    std::string out;
    int named = 0;
    for (const Mover& o : m_movers) {
      if (!Meets(ink, was ? o.from : xqRectNormalised(o.v->bbox))) continue;
      if (++named > 3) {
        out += " and more";
        break;
      }
      if (!out.empty()) out += ", ";
      out += std::string("the ") + (xqGroupIsForm(o.v) ? "form" : xqVisTypeName(o.v)) + " " + oidText(m_page, o.v);
    }
    return out;
  }

  XQPage* m_page;
  XQMatrix m_matrix;
  XQLineIndex m_index;
  XQGalleyInk m_ink;
  std::vector<Box> m_boxes;
  std::vector<Mover> m_movers;
  XQTextOnPictures m_pictures;  // the moved pictures and filled rectangles
  XQTextOnPictures m_still;     // those about the moved boxes that stay
  bool m_unchecked = false;
};

// The page's rules a moved box's lines now lie across below their
// baselines: a table's cell rule through the descenders of a line moved
// onto it, which the check of marks passes over (it reads a glyph by the
// middle of its box, the font's box reaching past the ink above and
// below). A rule is a straight path or rectangle no thicker than a
// quarter of the line's size (2 points at least), longer than it is thick;
// it counts where it lies more than half a point within the box of a
// glyph that descends (a line standing on a rule but touches it; one
// under "Other words" but underlines them), and not where it crosses the
// glyph's middle (the check of marks names that). Above the middle the
// font's box may reach well past the tallest letters, and nothing is
// said. Only a rule a line did not lie across before counts; rules moved
// with the box go with it. A walk a bound cut short before the move
// leaves the box not checked.
class MovedOntoRules {
 public:
  MovedOntoRules(XQPage* page, const XQSelect* sel) : m_page(page) {
    if (!page) return;
    std::set<const XQVisual*> selected;
    for (XQVisual* v : sel->objects) {
      if (v) selected.insert(v);
    }
    Read(MovedBoxes(sel), selected);
  }
  // Lines of one box that an edit moves within it (the rows a table row's
  // growth pushed down): every rule their glyphs newly meet counts, the
  // middle of a glyph too, and the warning says how they moved.
  MovedOntoRules(XQPage* page, XQGalley* g, std::vector<const void*> lines, const char* how)
      : m_page(page), m_edgesOnly(false), m_how(how), m_only(std::move(lines)) {
    std::sort(m_only.begin(), m_only.end());
    if (page && g && !m_only.empty()) Read({g}, {});
  }

 private:
  void Read(const std::vector<XQGalley*>& moved, const std::set<const XQVisual*>& selected) {
    if (moved.empty()) return;
    // The page's paths outside the selection, those of forms too; text
    // boxes hold none.
    constexpr size_t kMaxRules = 20000;
    std::vector<XQVisual*> stack;
    for (XQVisual* v = xqPageHead(m_page)->next; v; v = v->next) stack.push_back(v);
    for (size_t walked = 0; !stack.empty() && walked < 10 * kMaxRules; ++walked) {
      XQVisual* v = stack.back();
      stack.pop_back();
      if (v->hidden || selected.count(v) || xqTLGalleyOf(v)) continue;
      if (v->type == XQ_VIS_PATH) {
        Rule rule{v, {}};
        if (IsRule(v, &rule.box)) {
          if (m_rules.size() >= kMaxRules) {
            m_known = false;
            break;
          }
          m_rules.push_back(rule);
        }
        continue;
      }
      if (v->type != XQ_VIS_GROUP) continue;
      for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(v)->firstChild; c; c = c->next) stack.push_back(c);
    }
    if (!stack.empty()) m_known = false;
    if (m_rules.empty() && m_known) return;
    for (XQGalley* g : moved) {
      Box box{g, {}, {}};
      xqTLReadShownGalleyInk(g, &m_ink);
      for (const XQGalleyInk::Line& l : m_ink.lines) box.lines.push_back(l.line);
      std::sort(box.lines.begin(), box.lines.end());
      Meet(m_ink, false,
           [&](const XQTextLine* line, const XQVisual* rule, float) { box.crossed.emplace_back(line, rule); });
      std::sort(box.crossed.begin(), box.crossed.end());
      m_boxes.push_back(std::move(box));
    }
    m_knownBefore = m_known;
  }

 public:
  // Once the move stands: a warning for each box with a line newly across
  // a rule, naming the lines and rules; true when one was said.
  bool Warn(ServerState* state) {
    const int page_number = m_page ? xqPageGetIndex(m_page) + 1 : 0;
    bool warned = false;
    for (const Box& box : m_boxes) {
      XQGalley* g = box.g;
      if (!m_knownBefore) break;  // what stood before is not known: said below
      if (g->removed || g->group.header.hidden) continue;
      xqTLReadShownGalleyInk(g, &m_ink);
      // Each line once, with the rule it lies along furthest.
      std::vector<std::pair<const XQTextLine*, const XQVisual*>> fresh;
      std::vector<float> along;
      Meet(m_ink, m_edgesOnly, [&](const XQTextLine* line, const XQVisual* rule, float length) {
        const void* asked = line;
        if (!m_only.empty() && !std::binary_search(m_only.begin(), m_only.end(), asked)) return;
        const bool read = std::binary_search(box.lines.begin(), box.lines.end(), static_cast<const void*>(line));
        const bool before = read ? std::binary_search(box.crossed.begin(), box.crossed.end(),
                                                      std::make_pair(static_cast<const void*>(line),
                                                                     static_cast<const void*>(rule)))
                                 : std::any_of(box.crossed.begin(), box.crossed.end(),
                                               [&](const auto& c) { return c.second == rule; });
        if (before) return;
        auto at = std::find_if(fresh.begin(), fresh.end(), [&](const auto& f) { return f.first == line; });
        if (at == fresh.end()) {
          fresh.emplace_back(line, rule);
          along.push_back(length);
        } else if (length > along[size_t(at - fresh.begin())]) {
          at->second = rule;
          along[size_t(at - fresh.begin())] = length;
        }
      });
      if (fresh.empty()) continue;
      const size_t n = fresh.size();
      std::string text = "Printed over: " + std::to_string(n) + (n == 1 ? " line" : " lines") + " of the text box " +
                         oidText(m_page, &g->group.header) + " " + m_how + " on page " + std::to_string(page_number) +
                         (n == 1 ? " is" : " are") + " set across " + (n == 1 ? "a rule it" : "rules they") +
                         " did not cross before";
      constexpr size_t kNamed = 3;
      for (size_t k = 0; k < n && k < kNamed; ++k) {
        text += k == 0 ? ": " : "; ";
        text += "“" + xqTLLineWords(fresh[k].first) + "” " + (k == 0 ? "is crossed by" : "by") + " the Path " +
                oidText(m_page, const_cast<XQVisual*>(fresh[k].second));
      }
      if (n > kNamed) text += "; and " + std::to_string(n - kNamed) + " more";
      serverAddWarning(state, 15, text.c_str());
      warned = true;
    }
    if (!m_known && !m_boxes.empty()) {
      serverAddWarning(state, 1,
                       ("Not checked: page " + std::to_string(page_number) +
                        " holds too many paths to tell whether the moved text lies across its rules")
                           .c_str());
      warned = true;
    }
    return warned;
  }

 private:
  struct Rule {
    const XQVisual* v;
    XQRect box;  // page space, normalised, as thick as it paints
  };
  struct Box {
    XQGalley* g;
    std::vector<const void*> lines;  // read before, sorted
    std::vector<std::pair<const void*, const void*>> crossed;  // (line, rule) before, sorted
  };

  // A rule, and its box as thick as it paints: a stroked line's box holds
  // its points alone.
  static bool IsRule(const XQVisual* v, XQRect* out) {
    if (xqPathIsClip(v) || v->seeThrough || (v->opacitySet && v->opacity < 0.9f)) return false;
    const auto* p = reinterpret_cast<const XQPathVisual*>(v);
    if (p->linkFlags || !(xqPathIsStraight(v) || xqPathIsRectangle(v))) return false;
    XQRect r = xqRectNormalised(v->bbox);
    if (xqPathIsStroked(v, 0)) {
      float width = std::fabs(p->lineWidth);
      if (p->lineStyleKept) {
        const float* u = p->userMatrix;
        width *= std::sqrt(std::fabs(u[0] * u[3] - u[1] * u[2]));
      }
      const float half = std::isfinite(width) ? std::min(width, 10.0f) / 2 : 0;
      r = XQRect{r.top + half, r.left - half, r.bottom - half, r.right + half};
    }
    const float w = r.right - r.left, h = r.top - r.bottom;
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return false;
    // Thin one way, at most as a heavy rule is (the line's size is asked
    // for at each line), and long the other.
    if (std::min(w, h) > 8 || std::max(w, h) < 3 * std::min(w, h)) return false;
    *out = r;
    return true;
  }

  // Whether a glyph of the character reaches well below the baseline: the
  // letters and signs of the Latin, Greek and Cyrillic scripts that do,
  // and any character of another script (its shape is not known here).
  static bool Descends(uint32_t code) {
    static constexpr std::u32string_view kDescending =
        U"gjpqyQ,;()[]{}|@$/\\_çÇşŞţŢąĄęĘįĮųŲģķļņŗșȘțȚµƒβγζημξρςφχψрудфцщ";
    if (code >= 0x0400 && code < 0x0530) return kDescending.find(char32_t(code)) != std::u32string_view::npos;
    if (code >= 0x0370 && code < 0x0400) return kDescending.find(char32_t(code)) != std::u32string_view::npos;
    if (code >= 0x2000 || code == kXQCharSyntheticSpace) return code >= 0x2E80;  // CJK and beyond: their own shapes
    if (code >= 0x0250) return true;
    return kDescending.find(char32_t(code)) != std::u32string_view::npos;
  }

  // Each (line, rule, how far along the line the rule runs) of the ink's
  // lines and the rules where a glyph meets the rule within its box;
  // `edges_only`: only where it does not cross the glyph's middle.
  template <typename Each>
  void Meet(const XQGalleyInk& ink, bool edges_only, Each&& each) {
    if (!ink.known) m_known = false;
    int64_t work = 0;
    for (const XQGalleyInk::Line& l : ink.lines) {
      const float size = l.line && l.line->fontSize > 0 ? l.line->fontSize : l.span.top - l.span.bottom;
      const float thin = std::max(2.0f, 0.25f * size);
      for (const Rule& rule : m_rules) {
        if (++work > kXQMaxInkPairs) {
          m_known = false;
          return;
        }
        const XQRect& r = rule.box;
        if (!(r.left < l.span.right && l.span.left < r.right && r.bottom < l.span.top && l.span.bottom < r.top)) {
          continue;
        }
        if (std::min(r.right - r.left, r.top - r.bottom) > thin) continue;
        for (size_t k = l.begin; k < l.end; ++k) {
          if (++work > kXQMaxInkPairs) {
            m_known = false;
            return;
          }
          const XQRect& a = ink.glyphs[k];
          // Within the glyph's box by more than half a point each way.
          constexpr float kTouch = 0.5f;
          const float left = a.left + kTouch, right = a.right - kTouch;
          const float bottom = a.bottom + kTouch, top = a.top - kTouch;
          if (!(std::min(right, r.right) > std::max(left, r.left) &&
                std::min(top, r.top) > std::max(bottom, r.bottom))) {
            continue;
          }
          if (edges_only) {
            // Across the middle band the check of marks reads.
            const float band = 0.2f * (a.top - a.bottom);
            const float across = std::min(a.top - band, r.top) - std::max(a.bottom + band, r.bottom);
            const float along = std::min(a.right, r.right) - std::max(a.left, r.left);
            if (across > std::min(0.5f, 0.5f * (r.top - r.bottom)) &&
                along > std::min(0.5f, 0.5f * (r.right - r.left))) {
              continue;
            }
            // Below the middle, where only a letter with a descender has ink.
            if (r.top + r.bottom >= a.top + a.bottom || !Descends(ink.codes[k])) continue;
          }
          each(l.line, rule.v, std::min(l.span.right, r.right) - std::max(l.span.left, r.left));
          break;
        }
      }
    }
  }

  XQPage* m_page;
  std::vector<Rule> m_rules;
  std::vector<Box> m_boxes;
  XQGalleyInk m_ink;
  bool m_known = true, m_knownBefore = true;
  // Only where a glyph's middle stays clear (the check of marks reads
  // that): a moved box is checked for marks as well.
  bool m_edgesOnly = true;
  const char* m_how = "moved";
  std::vector<const void*> m_only;  // the lines asked of, sorted; empty: all
};

// The text a moved form (or group) draws that no box holds: glyphs the
// page's reading leaves out of its words (letters too small to read, text
// past its bound on a page). It goes with its form and prints over what
// it lands on as a box's text does, and the move answered OK: checked as
// a box's text is, glyph against glyph of the other text (another box's,
// or the page's that no box holds), each meeting named once it did not
// stand before. What moves with it (the selection's boxes and text) is
// not other text.
class MovedLooseText {
 public:
  MovedLooseText(XQPage* page, const XQSelect* sel) : m_page(page) {
    if (!page) return;
    constexpr size_t kMaxWalk = 1000000;
    std::vector<std::pair<XQVisual*, XQVisual*>> stack;  // (visual, the selected object holding it)
    for (XQVisual* v : sel->objects) {
      if (v && v->type == XQ_VIS_GROUP && !xqTLGalleyOf(v)) stack.emplace_back(v, v);
    }
    for (size_t walked = 0; !stack.empty() && walked < kMaxWalk; ++walked) {
      auto [v, top] = stack.back();
      stack.pop_back();
      if (v->hidden || xqTLGalleyOf(v)) continue;
      if (v->type == XQ_VIS_TEXT) {
        const auto* c = reinterpret_cast<const XQTextVisual*>(v);
        const uint32_t code = xqTLCharCode(c);
        // Text drawn invisibly (a scan's text layer) prints over nothing.
        if (!xqTLIsControlChar(c) && Inks(c, code) && !Held(v) && !xqTLIsInvisibleGlyph(c)) {
          m_moved.push_back({c, code, top});
        }
        m_movedSet.insert(v);
        continue;
      }
      if (v->type != XQ_VIS_GROUP) continue;
      for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(v)->firstChild; c; c = c->next) stack.emplace_back(c, top);
    }
    if (m_moved.empty()) return;
    if (!stack.empty()) m_known = false;
    ReadOthers(MovedBoxes(sel));
    m_was = Meetings(nullptr);
  }

  bool Warn(ServerState* state) {
    if (m_moved.empty()) return false;
    const int page_number = xqPageGetIndex(m_page) + 1;
    // Compared only where what it stood over before is known whole; a
    // bound reached either time is said.
    const std::vector<Meeting> fresh = m_known ? Meetings(&m_was) : std::vector<Meeting>{};
    if (!m_known) {
      serverAddWarning(state, 1,
                       ("Not checked: the text no box holds of the objects moved on page " +
                        std::to_string(page_number) +
                        " lies among too much other text to tell whether it prints over it")
                           .c_str());
    }
    if (fresh.empty()) return !m_known;
    // By mover, then by the other text's line (or the page's text no box
    // holds), in the order met.
    struct Told {
      const XQVisual* top;
      const XQTextLine* line;
      const XQGalley* box;
      std::vector<size_t> own, other;  // glyphs
    };
    std::vector<Told> told;
    for (const Meeting& m : fresh) {
      const Other& o = m_others[m.other];
      const XQVisual* top = m_moved[m.own].top;
      auto it = std::find_if(told.begin(), told.end(), [&](const Told& t) { return t.top == top && t.line == o.line; });
      if (it == told.end()) it = told.insert(told.end(), Told{top, o.line, o.box, {}, {}});
      // Enough of each to quote (32 glyphs), each once.
      constexpr size_t kKept = 64;
      if (it->own.size() < kKept && std::find(it->own.begin(), it->own.end(), m.own) == it->own.end()) {
        it->own.push_back(m.own);
      }
      if (it->other.size() < kKept && std::find(it->other.begin(), it->other.end(), m.other) == it->other.end()) {
        it->other.push_back(m.other);
      }
    }
    std::vector<const XQVisual*> tops;
    for (const Told& t : told) {
      if (std::find(tops.begin(), tops.end(), t.top) == tops.end()) tops.push_back(t.top);
    }
    for (const XQVisual* top : tops) {
      XQVisual* v = const_cast<XQVisual*>(top);
      std::string text = std::string("Printed over: the ") + (xqGroupIsForm(v) ? "form" : xqVisTypeName(v)) + " " +
                         oidText(m_page, v) + " moved on page " + std::to_string(page_number) +
                         " prints over other text";
      constexpr size_t kNamed = 3;
      size_t named = 0, more = 0;
      for (const Told& t : told) {
        if (t.top != top) continue;
        if (named == kNamed) {
          ++more;
          continue;
        }
        std::vector<std::pair<XQRect, uint32_t>> own;
        for (size_t k : t.own) own.emplace_back(xqRectNormalised(m_moved[k].c->header.bbox), m_moved[k].code);
        text += named == 0 ? ": " : "; ";
        text += "its text no box holds “" + xqTLLooseGlyphWords(own) + "” prints over ";
        if (t.line) {
          text += "the text “" + xqTLLineWords(t.line) + "” of the text box at " + xqTLBoxAt(t.box);
        } else {
          std::vector<std::pair<XQRect, uint32_t>> other;
          for (size_t k : t.other) other.emplace_back(m_others[k].rect, m_others[k].code);
          text += "the page's text “" + xqTLLooseGlyphWords(other) + "”";
        }
        ++named;
      }
      if (more > 0) text += "; and " + std::to_string(more) + " more lines of other text";
      serverAddWarning(state, 1, text.c_str());
    }
    return true;
  }

 private:
  struct Glyph {
    const XQTextVisual* c;
    uint32_t code;
    const XQVisual* top;  // the selected object that holds it
  };
  struct Other {
    XQRect rect;  // page space, normalised
    uint32_t code;
    const XQTextLine* line;  // null: text no box holds
    const XQGalley* box;
  };
  struct Meeting {
    size_t own, other;
    bool operator<(const Meeting& o) const { return own != o.own ? own < o.own : other < o.other; }
    bool operator==(const Meeting& o) const { return own == o.own && other == o.other; }
  };

  // Ink other text may print over: no space, but a glyph read as no
  // character that still draws.
  static bool Inks(const XQTextVisual* c, uint32_t code) {
    return code != 32 && (code != kXQCharSyntheticSpace || xqTLValuelessGlyphDrawsInk(c));
  }
  // Whether a box holds the visual.
  static bool Held(const XQVisual* v) {
    int depth = 0;
    for (const XQVisual* up = v->group; up && depth < 64; up = up->group, ++depth) {
      if (xqGroupIsText(up)) return true;
    }
    return false;
  }
  // One glyph is drawn over another: their boxes share more than 30 % of
  // the smaller one, and they are not one letter drawn twice at one place.
  static bool DrawnOver(const XQRect& a, uint32_t a_code, const XQRect& b, uint32_t b_code) {
    const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const float h = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
    if (!(w > 0) || !(h > 0)) return false;
    const float small = std::min((a.right - a.left) * (a.top - a.bottom), (b.right - b.left) * (b.top - b.bottom));
    if (w * h <= 0.3f * small) return false;
    return !(a_code == b_code && std::fabs(a.left - b.left) < 1 && std::fabs(a.bottom - b.bottom) < 1);
  }

  // The other text: the shown glyphs of the boxes the move leaves, and the
  // page's text no box holds but the moved; sorted by left edge. Neither
  // moves.
  void ReadOthers(const std::vector<XQGalley*>& moved) {
    if (auto* list = xqPageGalleyList(m_page)) {
      XQGalleyInk ink;
      for (XQVisual* v : *list) {
        XQGalley* g = xqTLGalleyOf(v);
        if (!g || g->removed || v->hidden || std::find(moved.begin(), moved.end(), g) != moved.end()) continue;
        xqTLReadShownGalleyInk(g, &ink);
        if (!ink.known) m_known = false;
        for (const XQGalleyInk::Line& l : ink.lines) {
          for (size_t k = l.begin; k < l.end; ++k) m_others.push_back({ink.glyphs[k], ink.codes[k], l.line, g});
        }
      }
    }
    int64_t visited = 0;
    XQVisual* v = xqPageFirstVisual(m_page);
    for (; v && visited < kXQMaxInkPairs; v = xqVisNextInOrder(v), ++visited) {
      if (v->type != XQ_VIS_TEXT || v->hidden || m_movedSet.count(v) || Held(v)) continue;
      const auto* c = reinterpret_cast<const XQTextVisual*>(v);
      const uint32_t code = xqTLCharCode(c);
      if (xqTLIsControlChar(c) || !Inks(c, code)) continue;
      m_others.push_back({xqRectNormalised(c->header.bbox), code, nullptr, nullptr});
    }
    if (v) m_known = false;
    std::sort(m_others.begin(), m_others.end(),
              [](const Other& a, const Other& b) { return a.rect.left < b.rect.left; });
    for (const Other& o : m_others) m_widest = std::max(m_widest, o.rect.right - o.rect.left);
  }

  // The moved glyphs drawn over other glyphs as they stand now, less those
  // of `was` (sorted), in the moved glyphs' order.
  std::vector<Meeting> Meetings(const std::vector<Meeting>* was) {
    std::vector<Meeting> out;
    int64_t work = 0;
    for (size_t k = 0; k < m_moved.size(); ++k) {
      const XQRect a = xqRectNormalised(m_moved[k].c->header.bbox);
      auto at = std::lower_bound(m_others.begin(), m_others.end(), a.left - m_widest,
                                 [](const Other& o, float left) { return o.rect.left < left; });
      for (; at != m_others.end() && at->rect.left < a.right; ++at) {
        if (++work > kXQMaxInkPairs) {
          m_known = false;
          return out;
        }
        if (!DrawnOver(a, m_moved[k].code, at->rect, at->code)) continue;
        const Meeting m{k, size_t(at - m_others.begin())};
        if (was && std::binary_search(was->begin(), was->end(), m)) continue;
        out.push_back(m);
      }
    }
    if (!was) std::sort(out.begin(), out.end());
    return out;
  }

  XQPage* m_page;
  std::vector<Glyph> m_moved;
  std::set<const XQVisual*> m_movedSet;
  std::vector<Other> m_others;
  float m_widest = 0;
  std::vector<Meeting> m_was;
  bool m_known = true;
};

// The copies the file drew of a moved box's text with a painting between
// (a line drawn again over a panel) lie outside the box, and stayed: the
// old text printed on at the old place, with "Left behind" said. Those
// whose glyphs the box took along as the matrix moved them go with it now;
// the others (lines broken elsewhere in a box set anew) stay, and are said.
class CopiesAlong {
 public:
  CopiesAlong(XQPage* page, const XQSelect* sel) : m_page(page) {
    if (!page || !xqPageHasUntiedCopies(page)) return;
    for (XQGalley* g : MovedBoxes(sel)) {
      std::vector<XQTextVisual*> copies = xqPageUntiedCopiesOf(page, g);
      if (!copies.empty()) m_boxes.emplace_back(g, std::move(copies));
    }
  }
  // Once the boxes moved by `m`, kept for undo as the move was; a failure
  // leaves the copies where they were.
  void Follow(const XQMatrix& m, const char* undo_name) {
    std::vector<XQTextVisual*> along;
    std::set<const XQTextVisual*> taken;
    for (const auto& [g, copies] : m_boxes) {
      for (XQTextVisual* t : xqPageUntiedCopiesToFollow(m_page, g, copies, m)) {
        if (taken.insert(t).second) along.push_back(t);
      }
    }
    if (along.empty()) return;
    XQSelect* sel = xqSelectCreate(xqPageGetDoc(m_page));
    if (!sel) return;
    sel->allowDuplicates = 1;  // each once already: no search of the list for each
    bool added = true;
    for (XQTextVisual* t : along) added = added && xqSelectAddObject(sel, m_page, &t->header) == 0;
    if (added && xqSelectTransform(sel, &m, m_page, undo_name) == 0) xqPageUntiedCopiesMoved(m_page, along, m);
    xqSelectFree(sel);
    yzvErrorClear();
  }

 private:
  XQPage* m_page;
  std::vector<std::pair<XQGalley*, std::vector<XQTextVisual*>>> m_boxes;
};

// What a move or a deletion of objects draws anew: where the objects
// stood and where they stand, each by its box and a text box by its lines
// as well (a line may reach past its frame), for the answer's "Redraw" as
// the text commands give it, in the space the answer gives positions in
// (answerRect). Hidden objects draw nothing. Kept in content space: a
// line's box, as the page is shown, is taken back to it.
class RedrawArea {
 public:
  explicit RedrawArea(const XQPage* page) : m_page(page) {}
  void Take(const std::vector<XQVisual*>& objects) {
    for (XQVisual* v : objects) {
      if (!v || v->hidden) continue;
      Add(v->bbox);
      XQGalley* g = xqTLGalleyOf(v);
      if (!g) continue;
      const int lines = xqTLGalleyLineCount(g);
      const XQTextLine* l = g->firstLine;
      for (int n = 0; l && n < lines; ++n, l = l->next) {
        if (l->count <= 0) continue;
        const XQRect& b = l->bbox;
        Add(m_page ? xqPageRectFromDisplay(m_page, XQDisplayRect{b.top, b.left, b.bottom, b.right}) : b);
      }
    }
  }
  void Write(ServerState* state, ezxml_t result) const {
    if (m_have && result) xmlAddRedraw(state, result, m_page, m_area, false);
  }
  // A box in content space, as an object's is.
  void Add(const XQRect& box) {
    const XQRect b = xqRectNormalised(box);
    if ((b.top == b.bottom && b.left == b.right) || !std::isfinite(b.top) || !std::isfinite(b.left) ||
        !std::isfinite(b.bottom) || !std::isfinite(b.right)) {
      return;
    }
    m_area = m_have ? XQRect{std::max(m_area.top, b.top), std::min(m_area.left, b.left),
                             std::min(m_area.bottom, b.bottom), std::max(m_area.right, b.right)}
                    : b;
    m_have = true;
  }

 private:
  const XQPage* m_page;
  XQRect m_area{};
  bool m_have = false;
};

bool WarnShadingsLeft(ServerState* state, const std::string& groups) {
  if (groups.empty()) return false;
  serverAddWarning(state, 1,
                   ("Left behind: the shading painted in the clip group " + groups +
                    " does not move with it; only its clip moved")
                       .c_str());
  return true;
}

int32_t CmdTransform(ServerState* state, ezxml_t command, ezxml_t result) {
  XQPage* page = nullptr;
  bool group_wide = false;
  SelectionHolder h{ReadSelection(state, command, &page, &group_wide)};
  if (!h.sel) return yzvErrorGet();
  if (h.sel->count == 0) {
    YZV_REPORT(15, "No objects in selection");
    return 15;
  }
  bool ok = true;
  const std::vector<XmlMatrix> matrices = getMatrices(state, command, &ok);
  if (!ok) return yzvErrorGet();
  if (matrices.empty()) {
    YZV_REPORT(34, "No matrices specified");
    return 34;
  }
  XQMatrix total;
  for (const XmlMatrix& m : matrices) total = Combine(total, XQMatrix{m.a, m.b, m.c, m.d, m.e, m.f});
  if (xqMatrixIsSingular(total)) {
    YZV_REPORT(24, "Singular matrix");
    return 24;
  }
  const bool scaled = xmlGetBoolChild(command, "ScaleText", true);
  for (XQVisual* caption : CaptionsOnPictures(page, h.sel)) {
    if (int32_t rc = xqSelectAdd(h.sel, page, caption)) return rc;
  }
  const std::vector<MarkNear> marks = ListMarksOf(page, h.sel);
  const auto overset = OversetLines(h.sel);
  const auto overhang = Overhangs(page, h.sel);
  const std::string missing = page ? UnknownOids(state, page, command) : std::string();
  const std::string shadings = page ? ClipsOverShadings(page, h.sel->objects, true) : std::string();
  const std::string masks = page ? SoftMasked(page, h.sel->objects) : std::string();
  const bool resized = !scaled && (std::fabs(total.a - 1) > 1e-6f || std::fabs(total.d - 1) > 1e-6f ||
                                   total.b != 0 || total.c != 0);
  const std::string unresized = page && resized ? MasksNotResized(page, h.sel->objects) : std::string();
  const std::vector<DrawingNear> drawings = DrawingsNearText(page, h.sel);
  const std::vector<FieldNear> fields = FieldsBesideText(page, h.sel);
  MovedOverText over_text(page, h.sel, total);
  MovedOverMarks over_marks(page, h.sel, total);
  MovedOntoRules onto_rules(page, h.sel);
  MovedLooseText loose_text(page, h.sel);
  CopiesAlong copies(page, h.sel);
  RedrawArea redraw(page);
  redraw.Take(h.sel->objects);
  const uint8_t scale_text = xqSetScaleText(scaled ? 1 : 0);
  // Through the selection, not object by object: a picture takes its own
  // clip along and a pattern-filled path its pattern, and a failure part
  // way puts back what had moved.
  const int32_t rc = xqSelectTransform(h.sel, &total, page, "transform");
  xqSetScaleText(scale_text);
  if (rc) return yzvErrorGet() ? yzvErrorGet() : rc;
  copies.Follow(total, "transform");
  // A picture drawn as a rendering of a moved box's text goes along.
  if (page) xqPageTextShadowsFollow(page, MovedBoxes(h.sel), total, "transform");
  // Drawings that mark the moved words (a highlight, a second underline)
  // go with them before what stayed behind is told.
  if (page) xqPageFollowColumnMarks(page);
  xqPageNextSerial(page);
  dumpSelection(state, result, page, h.sel);
  redraw.Take(h.sel->objects);
  redraw.Write(state, result);
  const bool cut = WarnOverset(state, page, overset) || WarnOffPage(state, page, h.sel, overhang);
  const bool unknown = WarnUnknownOids(state, missing);
  const bool left = WarnShadingsLeft(state, shadings) | WarnMasksLeft(state, masks) |
                    WarnMasksNotResized(state, unresized) | WarnDrawingsLeft(state, page, drawings) |
                    WarnFieldsLeft(state, page, fields) | WarnMarksLeft(state, page, marks, false) |
                    serverWarnCopiesLeft(state, page);
  const bool over =
      over_text.Warn(state) | over_marks.Warn(state) | onto_rules.Warn(state) | loose_text.Warn(state);
  if (!WarnRunaround(state, page, h.sel, scaled) && !cut && !unknown && !left && !over) serverSetStatusOK(state);
  return 0;
}

int32_t CmdTransformToRect(ServerState* state, ezxml_t command, ezxml_t result) {
  XQPage* page = nullptr;
  SelectionHolder h{ReadSelection(state, command, &page)};
  if (!h.sel || h.sel->count == 0) return yzvErrorGet();
  const XQRect source = xqSelectGetBBox(h.sel);
  ezxml_t rect_element = ezxml_child(command, "Rect");
  if (!rect_element) {
    YZV_REPORT(34, "No rect specified for %s", "TransformToRect");
    return 34;
  }
  YzvRect target{};
  if (xmlGetRect(state, rect_element, &target, "TransformToRect", false)) {
    YZV_REPORT(10, "unable to read XML Rect for %s", "TransformToRect");
    return 10;
  }
  // The target as Copy BBox reports boxes: turned with its page unless
  // rotation is ignored. Read unturned, the box Copy BBox gave moved the
  // object elsewhere on a turned page, its sides swapped.
  if (!xmlGetBoolChild(command, "IgnoreRotation", !state->rotation) && page && xqPageGetRotate(page) % 360 != 0) {
    const XQRect r = xqPageRectFromDisplay(page, XQDisplayRect{target.top, target.left, target.bottom, target.right});
    target.top = std::max(r.top, r.bottom);
    target.bottom = std::min(r.top, r.bottom);
    target.left = std::min(r.left, r.right);
    target.right = std::max(r.left, r.right);
  }
  const float sw = source.right - source.left, sh = source.top - source.bottom;
  if (sw <= 0 || sh <= 0) {
    YZV_REPORT(24, "Selection has no extent");
    return 24;
  }
  float sx = (target.right - target.left) / sw, sy = (target.top - target.bottom) / sh;
  if (xmlGetBoolChild(command, "Isometric", false)) sx = sy = std::min(sx, sy);
  const bool scaled = xmlGetBoolChild(command, "ScaleText", false);
  for (XQVisual* caption : CaptionsOnPictures(page, h.sel)) {
    if (int32_t rc = xqSelectAdd(h.sel, page, caption)) return rc;
  }
  const std::vector<MarkNear> marks = ListMarksOf(page, h.sel);
  const auto overset = OversetLines(h.sel);
  const auto overhang = Overhangs(page, h.sel);
  const std::string missing = page ? UnknownOids(state, page, command) : std::string();
  const std::string shadings = page ? ClipsOverShadings(page, h.sel->objects, true) : std::string();
  const std::string masks = page ? SoftMasked(page, h.sel->objects) : std::string();
  const bool resized = !scaled && (std::fabs(sx - 1) > 1e-6f || std::fabs(sy - 1) > 1e-6f);
  const std::string unresized = page && resized ? MasksNotResized(page, h.sel->objects) : std::string();
  const std::vector<DrawingNear> drawings = DrawingsNearText(page, h.sel);
  const std::vector<FieldNear> fields = FieldsBesideText(page, h.sel);
  // Lower-left corner onto the target's lower-left corner.
  const XQMatrix m{sx, 0, 0, sy, target.left - source.left * sx, target.bottom - source.bottom * sy};
  MovedOverText over_text(page, h.sel, m);
  MovedOverMarks over_marks(page, h.sel, m);
  MovedOntoRules onto_rules(page, h.sel);
  MovedLooseText loose_text(page, h.sel);
  CopiesAlong copies(page, h.sel);
  RedrawArea redraw(page);
  redraw.Take(h.sel->objects);
  const uint8_t scale_text = xqSetScaleText(scaled ? 1 : 0);
  const int rc = xqSelectTransform(h.sel, &m, page, "");
  xqSetScaleText(scale_text);
  if (rc) return yzvErrorGet() ? yzvErrorGet() : rc;
  copies.Follow(m, "");
  if (page) xqPageTextShadowsFollow(page, MovedBoxes(h.sel), m, "");
  // Drawings that mark the moved words (a highlight, a second underline)
  // go with them before what stayed behind is told.
  if (page) xqPageFollowColumnMarks(page);
  redraw.Take(h.sel->objects);
  redraw.Write(state, result);
  const bool cut = WarnOverset(state, page, overset) || WarnOffPage(state, page, h.sel, overhang);
  const bool unknown = WarnUnknownOids(state, missing);
  const bool left = WarnShadingsLeft(state, shadings) | WarnMasksLeft(state, masks) |
                    WarnMasksNotResized(state, unresized) | WarnDrawingsLeft(state, page, drawings) |
                    WarnFieldsLeft(state, page, fields) | WarnMarksLeft(state, page, marks, false) |
                    serverWarnCopiesLeft(state, page);
  const bool over =
      over_text.Warn(state) | over_marks.Warn(state) | onto_rules.Warn(state) | loose_text.Warn(state);
  if (!WarnRunaround(state, page, h.sel, scaled) && !cut && !unknown && !left && !over) serverSetStatusOK(state);
  return 0;
}

int32_t CmdCopyBBox(ServerState* state, ezxml_t command, ezxml_t result) {
  XQPage* page = nullptr;
  XQVisual* v = findVisByOID(state, command, nullptr, &page);
  if (!v) {
    if (!yzvErrorGet()) YZV_REPORT(15, "Unable to load vis from OID");
    return yzvErrorGet();
  }
  XQRect box = xqVisGetBBox(v);
  if (box.top < box.bottom) std::swap(box.top, box.bottom);
  if (box.right < box.left) std::swap(box.right, box.left);
  const bool ignore = xmlGetBoolChild(command, "IgnoreRotation", !state->rotation);
  if (!ignore) {
    rotatePagePoint(page, &box.left, &box.bottom);
    rotatePagePoint(page, &box.right, &box.top);
    if (box.top < box.bottom) std::swap(box.top, box.bottom);
    if (box.right < box.left) std::swap(box.right, box.left);
  }
  if (int32_t rc = xmlAddRectChildren(ToYzv(box), result, state)) return rc;
  xmlSetStringAttr(state, result, "OID", ezxml_attr(command, "OID"));
  return 0;
}

// The first words of a text box as it reads, for a warning: up to `most`
// characters, an ellipsis after them where it reads on.
std::string FirstWords(XQGalley* g, size_t most = 40) {
  std::string text;
  size_t taken = 0;
  bool more = false, space = false;
  int walked = 0;
  for (const XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == &g->group.header && walked < 1000 && !more;
       l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || c->header.hidden) continue;
      if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) {
        space = taken > 0;
        continue;
      }
      if (taken >= most) {
        more = true;
        break;
      }
      if (space) text += ' ';
      space = false;
      char utf8[5] = {};
      const int n = yzvUtf8EncodeCodePoint(xqTLCharCode(c), utf8);
      if (n > 0) text.append(utf8, size_t(n));
      ++taken;
    }
    space = taken > 0;
  }
  return "\u201C" + text + (more ? "\u2026\u201D" : "\u201D");
}

// Text boxes a deletion leaves on a panel or picture under them, or on the
// page, that they can no longer be read on (HiddenOverPictures): warned as
// hiding them warns. True when it warned.
bool WarnUnreadableOnceGone(ServerState* state, XQPage* page, const std::vector<XQVisual*>& objects);

// The captions printed on pictures a deletion takes (CaptionsOnPictures):
// each stays, named with the picture it was printed on. Deleting words the
// command did not name could not be undone here, and the words inside a
// picture may be a panel's own text; the caller may delete them by name.
struct CaptionLeft {
  std::string box, words, picture;
  bool on_paper_unread = false;  // left on the bare page, in too light a colour to be read there
};

// Whether the box, once the selection is gone, stands on the bare page (no
// picture nor filled shape drawn before it under its middle) in a colour
// with too little contrast against white paper to be read (a luminance
// ratio under 4.5, as the pictures' test has it).
bool UnreadOnPaper(XQPage* page, XQVisual* box, const std::set<const XQVisual*>& gone) {
  XQGalley* g = xqTLGalleyOf(box);
  if (!g) return false;
  const XQRect r = xqRectNormalised(box->bbox);
  const float x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  for (XQVisual* v : DrawnInOrder(page)) {
    if (v == box) break;
    if (v->hidden || Selected(v, gone)) continue;
    const uint16_t op = v->type == XQ_VIS_PATH ? reinterpret_cast<const XQPathVisual*>(v)->paintOp : 0;
    const bool ground = v->type == XQ_VIS_IMAGE || op == 1 || op == 5 || op == 6;  // a picture, a filled path
    const XQRect b = xqRectNormalised(v->bbox);
    if (ground && x >= b.left && x <= b.right && y >= b.bottom && y <= b.top) return false;
  }
  int walked = 0;
  for (const XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 1000; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || c->header.hidden || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
      const XQColour* colour = c->fill.own ? c->fill.own : c->fill.shared;
      float rgb[3];
      if (!colour || xqColourToRGBFloats(page, rgb, colour) != 0) return false;
      auto linear = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
      const float lum = 0.2126f * linear(rgb[0]) + 0.7152f * linear(rgb[1]) + 0.0722f * linear(rgb[2]);
      return (1.0f + 0.05f) < 4.5f * (lum + 0.05f);
    }
  }
  return false;
}

std::vector<CaptionLeft> CaptionsLeftBy(XQPage* page, const XQSelect* sel) {
  std::vector<CaptionLeft> out;
  if (!page || !sel) return out;
  std::set<const XQVisual*> gone;
  for (XQVisual* v : sel->objects) {
    if (v) gone.insert(v);
  }
  for (XQVisual* v : CaptionsOnPictures(page, sel)) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g) continue;
    const XQRect words = xqRectNormalised(v->bbox);
    const float x = (words.left + words.right) / 2, y = (words.top + words.bottom) / 2;
    std::string picture;
    for (XQVisual* o : sel->objects) {
      if (!o || o->type != XQ_VIS_IMAGE) continue;
      const XQRect r = xqRectNormalised(o->bbox);
      if (x >= r.left && x <= r.right && y >= r.bottom && y <= r.top) {
        picture = oidText(page, o);
        break;
      }
    }
    out.push_back({oidText(page, v), FirstWords(g), picture, UnreadOnPaper(page, v, gone)});
  }
  return out;
}

// What a selected group (not a text box) holds that a client may not know
// it picked with it: "the group A-C on page 1: 13 text boxes and 1
// picture", for each group that holds a text box or more than one
// picture; empty when none does. A clip group round the whole page lists
// its members after it as the page's own objects, and deleting or hiding
// it took the whole page's text with a plain OK.
std::string GroupsHolding(XQPage* page, const std::vector<XQVisual*>& objects) {
  constexpr size_t kMaxWalk = 1000000;
  std::string out;
  size_t walked = 0;
  for (XQVisual* top : objects) {
    if (!top || top->type != XQ_VIS_GROUP || xqTLGalleyOf(top) || top->hidden) continue;
    size_t boxes = 0, pictures = 0, drawings = 0;
    std::vector<XQVisual*> stack;
    for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(top)->firstChild; c; c = c->next) stack.push_back(c);
    while (!stack.empty() && walked < kMaxWalk) {
      XQVisual* v = stack.back();
      stack.pop_back();
      ++walked;
      if (v->hidden) continue;
      if (xqTLGalleyOf(v)) {
        ++boxes;
      } else if (v->type == XQ_VIS_GROUP) {
        for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(v)->firstChild; c; c = c->next) stack.push_back(c);
      } else if (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE) {
        ++pictures;
      } else if (v->type == XQ_VIS_PATH && !xqPathIsClip(v)) {
        ++drawings;
      }
    }
    if (boxes == 0 && pictures < 2) continue;
    std::vector<std::string> parts;
    auto count = [&](size_t n, const char* one, const char* many) {
      if (n) parts.push_back(std::to_string(n) + " " + (n == 1 ? one : many));
    };
    count(boxes, "text box", "text boxes");
    count(pictures, "picture", "pictures");
    count(drawings, "drawing", "drawings");
    std::string said;
    for (size_t i = 0; i < parts.size(); ++i) {
      said += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    if (!out.empty()) out += "; ";
    out += "the group " + oidText(page, top) + " on page " + std::to_string(xqPageGetIndex(page) + 1) + ": " + said;
  }
  return out;
}

int32_t CmdDeleteObject(ServerState* state, ezxml_t command, ezxml_t result) {
  XQPage* page = nullptr;
  SelectionHolder h{ReadSelection(state, command, &page)};
  if (!h.sel) return yzvErrorGet();
  // Looked for before the deletion, which takes the others off the page.
  const std::string missing = page ? UnknownOids(state, page, command) : std::string();
  const std::vector<MarkNear> list_marks = ListMarksOf(page, h.sel);
  const std::vector<CaptionLeft> captions = CaptionsLeftBy(page, h.sel);
  const std::vector<DrawingNamed> drawings = page ? NameDrawings(page, DrawingsNearText(page, h.sel, true))
                                                  : std::vector<DrawingNamed>{};
  std::string kept;
  std::string with_groups;
  for (XQVisual*& v : h.sel->objects) {
    // A clip over a shading stays with what it holds: gone, it let the
    // shading, which the page holds no object for, paint the whole page
    // (or all its form) over what lay around it.
    const std::string shading = v && page ? ClipsOverShadings(page, {v}) : std::string();
    if (shading.empty()) continue;
    if (!kept.empty()) kept += ' ';
    kept += oidText(page, v);
    v = nullptr;
  }
  if (page) with_groups = GroupsHolding(page, h.sel->objects);
  // The deletion keeps no undo: an undo says the objects stay deleted,
  // where it undid an earlier edit of the page in their place.
  const bool deletes = std::any_of(h.sel->objects.begin(), h.sel->objects.end(), [](XQVisual* v) { return v; });
  if (page && deletes) xqDocUndoNoteUnkept(xqPageGetDoc(page), page, "the deleted objects");
  // Text the deletion leaves unreadable, read while what it stood on stands.
  const bool unreadable = page && deletes && WarnUnreadableOnceGone(state, page, h.sel->objects);
  // Where the objects stood, read while they do.
  RedrawArea redraw(page);
  if (page) redraw.Take(h.sel->objects);
  std::vector<XQDeletedObject> others;  // the objects deleted that are no text box
  std::vector<XQVisual*> boxes;
  XQUndoEdit none(nullptr, "delete");  // the server keeps no undo
  for (XQVisual* v : h.sel->objects) {
    if (!v) continue;
    // A text box goes with all it holds and the marks over its words, once
    // the rest went: deleted by itself the page drops its first
    // character's element alone, and the rest of its text stayed in the
    // saved page though the answer said it was deleted.
    if (xqTLGalleyOf(v)) {
      boxes.push_back(v);
      continue;
    }
    // Gone already with a group named before it.
    bool attached = true;
    int depth = 0;
    for (const XQVisual* up = v; up && attached && depth < 1024; up = up->group, ++depth) attached = up->prev != nullptr;
    if (!attached) continue;
    if (const char* what = xqDeletedKindName(v)) others.push_back({v->bbox, what});
    // The copies of a clip it took along on a move, not yet written, go
    // with it: left, they stood on the page as objects the file never had.
    if (xqPathDeleteClip(page, xqOwnClipsOf(v), none) != 0) return yzvErrorGet() ? yzvErrorGet() : 14;
  }
  if (page && xqPageDeleteTextBoxes(page, boxes, none, false) != 0) return yzvErrorGet() ? yzvErrorGet() : 14;
  // Their words are no longer the page's: no search finds them, and no
  // edit writes the boxes back.
  for (XQVisual* v : boxes) yzvPageForgetTextBox(state->editGalley, v);
  // The links and shapes over what went go with it, named.
  std::string marks;
  if (page) xqTLMarksOverDeleted(page, others, false, &marks);
  if (!marks.empty()) xqDocNoteLeftBehind(xqPageGetDoc(page), marks);
  xqPageNextSerial(page);
  redraw.Write(state, result);
  // An OID that names no object of the page deleted nothing: the answer
  // names it, where it said OK.
  if (!kept.empty()) {
    serverAddWarning(state, 1,
                     ("Not deleted: " + kept +
                      " clips a shading the page holds no object for; without its clip the shading would cover "
                      "what lies around it")
                         .c_str());
  }
  if (!missing.empty()) {
    yzvErrorClear();
    serverAddWarning(state, 3, ("No object of the page has OID " + missing + "; nothing was deleted for it").c_str());
  }
  const bool left = WarnMarksLeft(state, page, list_marks, true) | serverWarnCopiesLeft(state, page) |
                    WarnDrawingsLeftByDeletion(state, drawings);
  for (const CaptionLeft& c : captions) {
    serverAddWarning(state, 1,
                     ("Left behind: the text box " + c.box + " " + c.words + " printed on the picture" +
                      (c.picture.empty() ? std::string() : " " + c.picture) +
                      " stays where it was; the picture was deleted without it" +
                      (c.on_paper_unread ? "; on the white page it has too little contrast to be read" : ""))
                         .c_str());
  }
  if (!with_groups.empty()) serverAddWarning(state, 1, ("Deleted with " + with_groups).c_str());
  if (missing.empty() && kept.empty() && !left && captions.empty() && !unreadable && with_groups.empty()) {
    serverSetStatusOK(state);
  }
  return 0;
}

// A hidden object is left out of the content written from the page; shown
// again after such a write, it has no element left, and is written anew.
int32_t SetHidden(XQPage* page, XQVisual* v, uint8_t value) {
  const bool group = v->type == XQ_VIS_GROUP || v->type == XQ_VIS_TEXT_GALLEY;
  if (!group && v->hidden && !value && v->contentIndex < 0 && xqPageMarkModified(page, v) != 0) {
    return yzvErrorGet() ? yzvErrorGet() : 14;
  }
  v->hidden = value;
  if (!group) return 0;
  for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(v)->firstChild; c; c = xqVisNext(c)) {
    if (int32_t rc = SetHidden(page, c, value)) return rc;
  }
  return 0;
}

// The items of the command's OID list (TOID first, as the selection reads
// it) that name no object of the page, blank-separated; empty for a range.
std::string UnknownOids(const ServerState* state, XQPage* page, ezxml_t command) {
  // All elements of the name, as the selection reads them.
  auto joined = [&](const char* name) {
    std::string all;
    for (ezxml_t c = ezxml_child(command, name); c; c = c->next) {
      if (!c->txt || !*c->txt) continue;
      if (!all.empty()) all += ' ';
      all += c->txt;
    }
    return all;
  };
  std::string text = joined("TOID");
  if (text.empty()) text = joined("OID");
  if (text.empty() || xmlGetBoolChild(command, "UseRange", false)) return {};
  std::string missing;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    int index = 0;
    uint32_t oid = 0;
    const bool parsed = xqVisParseOIDString(item.c_str(), &index, &oid) == 0;
    if (parsed && index == xqPageGetIndex(page) && xqPageFindVisualByOID(page, serverCurrentOID(state, index, oid))) {
      continue;
    }
    missing += (missing.empty() ? "" : " ") + item;
    if (parsed && serverOIDLostBySave(state, index, oid)) missing += " (from before a save)";
  }
  return missing;
}

// Set on a link or mark that hiding its words hid: showing them again
// shows it again, where one the file itself hid stays hidden.
constexpr const char* kHiddenWithWords = "HiddenWithWords";
constexpr int32_t kAnnotHiddenFlag = 2;  // of /F: a reader neither shows nor hits it

// The page's links and marks over words follow those words' hiding: one
// whose words are all hidden is hidden too (left, it stayed to be clicked
// or seen over a blank place of the saved page), and one that hiding hid
// is shown again once any of its words is. A drawn mark (a note, a
// shape) is the file's own drawing and stays as it is.
void AnnotsFollowHiddenWords(XQPage* page) {
  const std::vector<XQVisual*>* boxes = xqPageGalleyList(page);
  if (!boxes || xqPageAnnotCount(page) == 0) return;
  std::map<SDF::Obj*, bool> all_hidden;
  for (XQVisual* box : *boxes) {
    XQGalley* g = box ? xqTLGalleyOf(box) : nullptr;
    if (!g || g->removed) continue;
    std::vector<XQLinkWords> noted;
    xqTLNoteLinkWords(page, g, &noted);
    // A box hidden whole hides all its words, and its marks with them.
    const bool box_hidden = g->group.header.hidden;
    for (const XQLinkWords& a : noted) {
      if (a.drawn) continue;
      bool any = false, hidden = true;
      for (const XQLinkWords::Quad& q : a.quads) {
        for (const XQTextVisual* c : q.chars) {
          any = true;
          hidden = hidden && (box_hidden || c->header.hidden);
        }
      }
      if (!any) continue;
      // Words in two boxes: hidden only when those of both are.
      const auto [at, fresh] = all_hidden.emplace(a.annot, hidden);
      if (!fresh) at->second = at->second && hidden;
    }
  }
  bool changed = false;
  for (const auto& [annot, hidden] : all_hidden) {
    const int32_t flags = xqDictGetInt(annot, "F", 0);
    if (hidden && !(flags & kAnnotHiddenFlag)) {
      xqDictPutNumber(annot, "F", flags | kAnnotHiddenFlag);
      xqDictPutBool(annot, kHiddenWithWords, true);
      changed = true;
    } else if (!hidden && xqDictGetBool(annot, kHiddenWithWords, false)) {
      xqDictPutNumber(annot, "F", flags & ~kAnnotHiddenFlag);
      xqDictRemove(annot, kHiddenWithWords);
      changed = true;
    }
  }
  yzvErrorClear();
  if (changed) xqPageDropAnnotItems(page);
}

struct HideChars {
  XQPage* page;
  uint8_t value;
  RedrawArea* redraw;  // takes in each character hidden or shown
};

int HideChar(XQTextVisual* c, XQTextLine*, int, void* data) {
  auto* job = static_cast<HideChars*>(data);
  job->redraw->Add(c->header.bbox);
  return SetHidden(job->page, &c->header, job->value);
}

// The text boxes about objects hidden or shown, and what they stood on:
// text a hidden panel left on the picture under it, or a picture shown
// under it, that it is too little unlike to be read (or of about its own
// colour) is named, as a move names text set so. Only a picture none of a
// box's text stood on so before counts.
class HiddenOverPictures {
 public:
  HiddenOverPictures(XQPage* page, const std::vector<XQVisual*>& objects) : m_page(page), m_grounds(page) {
    if (!page) return;
    std::vector<XQRect> areas;
    std::set<const XQVisual*> selected;
    for (XQVisual* v : objects) {
      if (!v) continue;
      selected.insert(v);
      areas.push_back(xqRectNormalised(v->bbox));
    }
    auto* list = areas.empty() ? nullptr : xqPageGalleyList(page);
    if (!list) return;
    constexpr size_t kMaxBoxes = 256;
    for (XQVisual* v : *list) {
      XQGalley* g = xqTLGalleyOf(v);
      if (!g || g->removed || v->hidden || selected.count(v) || m_boxes.size() >= kMaxBoxes) continue;
      const XQRect frame = xqRectNormalised(v->bbox);
      if (std::none_of(areas.begin(), areas.end(), [&](const XQRect& a) { return Meets(a, frame); })) continue;
      m_boxes.push_back({g, {}});
    }
    if (m_boxes.empty()) return;
    // The pictures and filled rectangles about them, hidden ones too (one
    // may be shown).
    constexpr size_t kMaxWalk = 100000;
    std::vector<XQVisual*> stack;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = v->next) stack.push_back(v);
    for (size_t walked = 0; !stack.empty() && walked < kMaxWalk && !m_grounds.Full(); ++walked) {
      XQVisual* v = stack.back();
      stack.pop_back();
      if (xqTLGalleyOf(v)) continue;
      if (v->type == XQ_VIS_GROUP) {
        for (XQVisual* c = xqGroupFirstChild(v); c; c = c->next) stack.push_back(c);
        continue;
      }
      const XQRect box = xqRectNormalised(v->bbox);
      if (std::any_of(m_boxes.begin(), m_boxes.end(), [&](const Box& b) {
            return Meets(box, xqRectNormalised(b.g->group.header.bbox));
          })) {
        m_grounds.Offer(v, v);
      }
    }
    if (m_grounds.Empty()) {
      m_boxes.clear();
      return;
    }
    m_grounds.ReadPaintingOrder();
    for (Box& b : m_boxes) b.was = m_grounds.Met(b.g, true);
  }
  // Once hidden or shown: true when it warned.
  bool Warn(ServerState* state) {
    bool warned = false;
    const std::string page = std::to_string(xqPageGetIndex(m_page) + 1);
    for (const Box& b : m_boxes) {
      if (b.g->removed || b.g->group.header.hidden) continue;
      const std::string where = " of the text box " + oidText(m_page, &b.g->group.header) + " on page " + page;
      warned |= m_grounds.Warn(state, m_grounds.FreshLines(b.g, b.was), where, "");
    }
    return warned;
  }

 private:
  static bool Meets(const XQRect& a, const XQRect& b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
  }
  struct Box {
    XQGalley* g;
    std::vector<size_t> was;  // the pictures its text could not be read on before
  };
  XQPage* m_page;
  XQTextOnPictures m_grounds;
  std::vector<Box> m_boxes;
};

bool WarnUnreadableOnceGone(ServerState* state, XQPage* page, const std::vector<XQVisual*>& objects) {
  HiddenOverPictures grounds(page, objects);
  // Read as the page will stand: the objects hidden for the reading, then
  // shown again for the deletion.
  std::vector<XQVisual*> toggled;
  for (XQVisual* v : objects) {
    if (!v || v->hidden || xqTLGalleyOf(v)) continue;
    if (SetHidden(page, v, 1) != 0) break;
    toggled.push_back(v);
  }
  const bool warned = grounds.Warn(state);
  for (XQVisual* v : toggled) {
    if (SetHidden(page, v, 0) != 0) break;
  }
  yzvErrorClear();
  return warned;
}

int32_t CmdHideOID(ServerState* state, ezxml_t command, ezxml_t result) {
  const uint8_t value = xmlGetBoolChild(command, "Value", true) ? 1 : 0;
  // Characters of a text box, named as the text commands name them (the
  // box's OID with Pos and GlyphCount), are hidden one by one; the rest of
  // the box stays as it is.
  if (ezxml_attr(command, "OID") && ezxml_attr(command, "Pos") && !ezxml_child(command, "OID") &&
      !ezxml_child(command, "TOID")) {
    XQTextSelection* text = nullptr;
    XQPage* page = nullptr;
    if (int32_t rc = getTextRangeByOID(state, command, result, &text, nullptr, &page)) return rc;
    xqPageSettle(page);
    if (!xqPageIsEditable(page)) {
      xqTLSelectFree(text);
      YZV_REPORT(14, "The page's content could not be read in full");
      return 14;
    }
    if (value) xqVisNoteHidden();
    RedrawArea redraw(page);
    HideChars job{page, value, &redraw};
    const int rc = xqTLSelectEnumChars(text, HideChar, &job);
    xqTLSelectFree(text);
    if (rc) return yzvErrorGet() ? yzvErrorGet() : rc;
    AnnotsFollowHiddenWords(page);
    xqPageNextSerial(page);
    // What was hidden or shown is drawn again, as a move's places are.
    redraw.Write(state, result);
    // Hidden characters whose text the file drew again after a painting
    // still print there.
    if (!serverWarnCopiesLeft(state, page)) serverSetStatusOK(state);
    return 0;
  }
  XQPage* page = nullptr;
  SelectionHolder h{ReadSelection(state, command, &page)};
  if (!h.sel) return yzvErrorGet();
  // A page not read in full is never written again: hiding on it could not
  // be saved, and is refused as its other edits are.
  if (page) xqPageSettle(page);
  if (page && !xqPageIsEditable(page)) {
    YZV_REPORT(14, "The page's content could not be read in full");
    return 14;
  }
  if (value) xqVisNoteHidden();
  // A clip over a shading stays shown, as it stays undeleted: hidden, its
  // clip left the content and the shading, which the page holds no object
  // for, painted the whole page (or all its form) with OK said.
  std::string kept;
  for (XQVisual*& v : h.sel->objects) {
    if (!v || !value || !page || ClipsOverShadings(page, {v}).empty()) continue;
    if (!kept.empty()) kept += ' ';
    kept += oidText(page, v);
    v = nullptr;
  }
  // What is hidden, where it stood, or shown, where it stands, is drawn
  // again: taken before and after, the objects hidden draw nothing after
  // and those shown nothing before.
  RedrawArea redraw(page);
  redraw.Take(h.sel->objects);
  HiddenOverPictures grounds(page, h.sel->objects);
  const std::string with_groups = page && value ? GroupsHolding(page, h.sel->objects) : std::string();
  for (XQVisual* v : h.sel->objects) {
    if (!v) continue;
    // A box's text the file drew again after a painting is hidden and
    // shown with it: left, the hidden text still printed.
    XQGalley* g = page ? xqTLGalleyOf(v) : nullptr;
    const std::vector<XQTextVisual*> copies = g ? xqPageUntiedCopiesOf(page, g, !value) : std::vector<XQTextVisual*>{};
    if (int32_t rc = SetHidden(page, v, value)) return rc;
    for (XQTextVisual* copy : copies) {
      redraw.Add(copy->header.bbox);
      if (int32_t rc = SetHidden(page, &copy->header, value)) return rc;
    }
  }
  redraw.Take(h.sel->objects);
  if (page) AnnotsFollowHiddenWords(page);
  xqPageNextSerial(page);
  redraw.Write(state, result);
  const bool unreadable = grounds.Warn(state);
  if (!kept.empty()) {
    serverAddWarning(state, 1,
                     ("Not hidden: " + kept +
                      " clips a shading the page holds no object for; without its clip the shading would cover "
                      "what lies around it")
                         .c_str());
  }
  // An OID that names no object of the page (a character inside a text
  // box has none to give; it is named by the box's OID and its Pos) hid
  // nothing: the answer names it, where it said OK.
  const std::string missing = UnknownOids(state, page, command);
  const bool left = page && serverWarnCopiesLeft(state, page);
  if (!with_groups.empty()) serverAddWarning(state, 1, ("Hidden with " + with_groups).c_str());
  if (missing.empty()) {
    if (kept.empty() && !left && !unreadable && with_groups.empty()) serverSetStatusOK(state);
  } else {
    yzvErrorClear();
    const std::string text = "No object of the page has OID " + missing + "; nothing was " +
                             (value ? "hidden" : "shown") + " for it";
    serverAddWarning(state, 3, text.c_str());
  }
  return 0;
}

// Identifier texts, eleven to an "OID" child, each with its blank.
void ListSelection(ServerState* state, ezxml_t result, XQPage* page, XQSelect* sel) {
  std::string buffer;
  int in_buffer = 0;
  for (XQVisual* v : sel->objects) {
    if (!v) continue;
    buffer += oidText(page, v) + " ";
    if (++in_buffer == 11) {
      xmlAddTextChild(state, result, "OID", buffer);
      buffer.clear();
      in_buffer = 0;
    }
  }
  if (!buffer.empty()) xmlAddTextChild(state, result, "OID", buffer);
}

int32_t CmdGetSelected(ServerState* state, ezxml_t command, ezxml_t result) {
  XQPage* page = nullptr;
  SelectionHolder h{ReadSelection(state, command, &page)};
  if (!h.sel) return yzvErrorGet();
  ListSelection(state, result, page, h.sel);
  return 0;
}

int32_t CmdIgnoreOID(ServerState* state, ezxml_t command, ezxml_t result) {
  XQPage* page = nullptr;
  SelectionHolder h{ReadSelection(state, command, &page)};
  if (!h.sel) return yzvErrorGet();
  const char* attr = ezxml_attr(command, "Ignore");
  const uint8_t value = !attr || !std::strcmp(attr, "true") ? 1 : 0;
  const XQRect box = xqSelectGetBBox(h.sel);
  for (XQVisual* v : h.sel->objects) {
    if (v) v->ignored = value;
  }
  ListSelection(state, result, page, h.sel);
  xmlAddBBox(state, result, ToYzv(box));
  xqPageNextSerial(page);
  return 0;
}

// ---- Colours, swatches and line widths ----

XQColour* ObjectFill(XQVisual* v) {
  if (v->type == XQ_VIS_PATH) return &reinterpret_cast<XQPathVisual*>(v)->fillColour;
  if (v->type == XQ_VIS_TEXT) {
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    return t->fill.own ? t->fill.own : t->fill.shared;
  }
  return nullptr;
}

XQColour* ObjectStroke(XQVisual* v) {
  if (v->type == XQ_VIS_PATH) return &reinterpret_cast<XQPathVisual*>(v)->strokeColour;
  if (v->type == XQ_VIS_TEXT) {
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    return t->stroke.own ? t->stroke.own : t->stroke.shared;
  }
  return nullptr;
}

void WalkSelection(XQSelect* sel, const std::function<void(XQVisual*)>& visit) {
  std::function<void(XQVisual*)> walk = [&](XQVisual* v) {
    if (v->hidden) return;
    if (v->type == XQ_VIS_PATH || v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE ||
        v->type == XQ_VIS_TEXT_GALLEY) {
      visit(v);
    }
    if (v->type == XQ_VIS_GROUP) {
      visit(v);
      for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(v)->firstChild; c; c = xqVisNext(c)) walk(c);
    }
  };
  for (XQVisual* v : sel->objects) {
    if (v) walk(v);
  }
}

void AddSwatches(ServerState* state, ezxml_t result, XQDoc* doc, XQSelect* sel) {
  std::string f, s, op;
  xqSwatchCatalogueQuiet(doc, nullptr);
  WalkSelection(sel, [&](XQVisual* v) {
    const bool image = v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE;
    XQColour* fill = image ? nullptr : ObjectFill(v);
    XQColour* stroke = image ? nullptr : ObjectStroke(v);
    const int paint = v->type == XQ_VIS_PATH ? reinterpret_cast<XQPathVisual*>(v)->paintOp : 0;
    f += std::to_string(fill ? xqSwatchIndexOf(doc, fill, true) : -1) + " ";
    s += std::to_string(stroke ? xqSwatchIndexOf(doc, stroke, true) : -1) + " ";
    op += std::to_string(paint) + " ";
  });
  ezxml_t sw = nullptr;
  if (xmlAddTextChild(state, result, "Swatches", "", &sw)) return;
  xmlAddTextChild(state, sw, "F", f);
  xmlAddTextChild(state, sw, "S", s);
  xmlAddTextChild(state, sw, "Op", op);
}

int32_t CmdGetSwatches(ServerState* state, ezxml_t command, ezxml_t result) {
  XQPage* page = nullptr;
  SelectionHolder h{ReadSelection(state, command, &page)};
  if (!h.sel) return yzvErrorGet();
  AddSwatches(state, result, xqPageGetDoc(page), h.sel);
  serverSetStatusOK(state);
  return 0;
}

int32_t CmdSetSwatches(ServerState* state, ezxml_t command, ezxml_t result) {
  int32_t page_index = 0;
  const std::vector<uint32_t> oids = readOIDs(state, command, &page_index);
  if (oids.empty()) {
    serverAddWarning(state, 3, "No objects specified");
    return 0;
  }
  XQPage* page = serverEditEnginePage(state, page_index);
  if (!page) return yzvErrorGet();
  const bool group_wide = xmlGetBoolChild(command, "GroupWide", false);
  const char* f = xmlGetChildText(command, "F");
  if (!f) {
    YZV_REPORT(34, "Missing <F> fill-swatches");
    return 34;
  }
  const char* s = xmlGetChildText(command, "S");
  if (!s) {
    YZV_REPORT(34, "Missing <S> stroke-swatches");
    return 34;
  }
  const char* op = xmlGetChildText(command, "Op");
  if (!op) {
    YZV_REPORT(34, "Missing <P> paint operators");
    return 34;
  }
  const std::vector<int32_t> fills = getXMLIntArray(f), strokes = getXMLIntArray(s), ops = getXMLIntArray(op);
  if (fills.size() != strokes.size() || strokes.size() != ops.size()) {
    YZV_REPORT(29, "Mismatched fill/stroke count");
    return 29;
  }
  XQDoc* doc = xqPageGetDoc(page);
  int count = 0;
  xqSwatchCatalogueQuiet(doc, &count);
  // Every object and every swatch is checked before anything changes, so
  // that a bad entry leaves the page as it was.
  bool valid = fills.size() >= oids.size();
  std::vector<XQVisual*> objects;
  for (size_t i = 0; valid && i < oids.size(); ++i) {
    XQVisual* v = xqPageFindVisualByOID(page, oids[i]);
    if (!v || fills[i] < 0 || fills[i] >= count || strokes[i] < 0 || strokes[i] >= count) valid = false;
    objects.push_back(v);
  }
  if (!valid) {
    YZV_REPORT(3, "Please check OIDs specified are valid");
    return 3;
  }
  YzvRect running{};
  bool first = true;
  for (size_t i = 0; i < objects.size(); ++i) {
    SelectionHolder one{xqSelectOids(page, &oids[i], 1, group_wide ? 1 : 0)};
    if (!one.sel) continue;
    XQColour fill{}, stroke{};
    xqSwatchGet(&fill, doc, fills[i]);
    xqSwatchGet(&stroke, doc, strokes[i]);
    for (XQVisual* v : one.sel->objects) {
      if (!v) continue;
      xqVisSetFillColour(page, v, &fill, 3, 0);
      xqVisSetStrokeColour(page, v, &stroke, 0);
      if (v->type == XQ_VIS_PATH) reinterpret_cast<XQPathVisual*>(v)->paintOp = uint16_t(ops[i]);
    }
    const XQRect b = xqSelectGetBBox(one.sel);
    if (first) {
      running = ToYzv(b);
      first = false;
    } else {
      running = {std::max(running.top, b.top), std::min(running.left, b.left), std::min(running.bottom, b.bottom),
                 std::max(running.right, b.right)};
    }
  }
  xqPageNextSerial(page);
  xmlAddBBox(state, result, running);
  serverSetStatusOK(state);
  return 0;
}

int32_t CmdGetSwatchColour(ServerState* state, ezxml_t command, ezxml_t result) {
  const int32_t id = int32_t(std::strtol(command->txt, nullptr, 10));
  XQDoc* doc = serverEngineDocument(state);
  XQColour colour{};
  if (id != -1 && doc && xqHasSwatches(doc)) xqSwatchGet(&colour, doc, id);
  XQColour rgb{};
  xqColourToRGB(&rgb, &colour);
  const std::string text = realText(rgb.c[0]) + " " + realText(rgb.c[1]) + " " + realText(rgb.c[2]);
  return xmlAddTextChild(state, result, "RGB", text);
}

// The colour definition: 1 fill, 2 stroke, 0 after a report.
int ReadColourDefinition(ServerState* state, ezxml_t command, XQDoc* doc, XQColour* out, bool* keep_family) {
  ezxml_t which = ezxml_child(command, "S");
  const int kind = which ? 2 : 1;
  if (!which) which = ezxml_child(command, "F");
  if (!which) {
    YZV_REPORT(12, "Missing S/F for colour");
    return 0;
  }
  *out = XQColour{};
  *keep_family = false;
  if (ezxml_child(which, "None")) {
    out->type = 0;
    return kind;
  }
  if (const char* sid = xmlGetChildText(which, "SID")) {
    if (!doc || !xqSwatchGet(out, doc, int(std::strtol(sid, nullptr, 10)))) {
      YZV_REPORT(3, "No swatch %s", sid);
      return 0;
    }
    return kind;
  }
  const char* rgb = xmlGetChildText(which, "RGB");
  const char* cmyk = xmlGetChildText(which, "CMYK");
  if (!rgb && !cmyk) {
    YZV_REPORT(9, "Unrecognised colour type (not CMYK/RGB/None)");
    return 0;
  }
  const std::vector<float> values = getXMLFloatArray(rgb ? rgb : cmyk);
  const size_t channels = rgb ? 3 : 4;
  if (values.size() != channels + 1) {
    YZV_REPORT(29, "Wrong number of colour channels: %s", rgb ? rgb : cmyk);
    return 0;
  }
  out->type = rgb ? 2 : 3;
  out->count = uint8_t(channels);
  for (size_t i = 0; i < channels; ++i) out->c[i] = values[i];
  *keep_family = values[channels] != 0;
  (void)state;
  return kind;
}

// The pictures the selection names: drawn from their own samples, they
// take no colour or pen width. Their OIDs, blank-separated, and whether
// the selection holds anything else.
std::string PicturesSelected(XQPage* page, const XQSelect* sel, bool* others) {
  std::string out;
  *others = false;
  for (XQVisual* v : sel->objects) {
    if (!v) continue;
    if (v->type != XQ_VIS_IMAGE && v->type != XQ_VIS_INLINE_IMAGE) {
      *others = true;
      continue;
    }
    if (!out.empty()) out += ' ';
    out += oidText(page, v);
  }
  return out;
}

// Pictures asked for a colour or pen width: nothing of them changed. Named
// alone they are refused; among other objects they are named beside the
// others' change. False when none was asked.
bool RefusePictures(ServerState* state, XQPage* page, const XQSelect* sel, const char* what, int32_t* error) {
  bool others = false;
  const std::string pictures = PicturesSelected(page, sel, &others);
  *error = 0;
  if (pictures.empty()) return false;
  const bool several = pictures.find(' ') != std::string::npos;
  const std::string text = std::string(several ? "The pictures " : "The picture ") + pictures + " take" +
                           (several ? "" : "s") + " no " + what + ": drawn from " + (several ? "their" : "its") +
                           " own samples, " + (several ? "they were" : "it was") + " left as " +
                           (several ? "they were" : "it was");
  if (!others) {
    YZV_REPORT(26, "%s", text.c_str());
    *error = 26;
  } else {
    serverAddWarning(state, 26, text.c_str());
  }
  return true;
}

int32_t CmdSetColour(ServerState* state, ezxml_t command, ezxml_t result) {
  XQPage* page = nullptr;
  SelectionHolder h{ReadSelection(state, command, &page)};
  if (!h.sel) return yzvErrorGet();
  XQDoc* doc = xqPageGetDoc(page);
  XQColour colour{};
  bool keep = false;
  const int kind = ReadColourDefinition(state, command, doc, &colour, &keep);
  if (!kind) return yzvErrorGet();
  xqSwatchCatalogueQuiet(doc, nullptr);
  int32_t refused = 0;
  const bool pictures = RefusePictures(state, page, h.sel, "colour", &refused);
  if (refused) return refused;
  const int rc = xqSelectSetColour(h.sel, &colour, page, kind == 1 ? 1 : 0);
  if (rc) return yzvErrorGet() ? yzvErrorGet() : rc;
  xmlAddBBox(state, result, ToYzv(xqSelectGetBBox(h.sel)));
  AddSwatches(state, result, doc, h.sel);
  if (!pictures) serverSetStatusOK(state);
  return 0;
}

int32_t CmdGetStrokeWidths(ServerState* state, ezxml_t command, ezxml_t result) {
  XQPage* page = nullptr;
  SelectionHolder h{ReadSelection(state, command, &page)};
  if (!h.sel) return yzvErrorGet();
  std::string text;
  WalkSelection(h.sel, [&](XQVisual* v) {
    float width = 0;
    // In points of the page, as Set Stroke Width takes it.
    if (v->type == XQ_VIS_PATH) width = reinterpret_cast<XQPathVisual*>(v)->lineWidth * xqPathUserLineScale(v);
    text += realText(width) + " ";
  });
  xmlAddTextChild(state, result, "StrokeWidth", text);
  serverSetStatusOK(state);
  return 0;
}

int32_t CmdSetStrokeWidth(ServerState* state, ezxml_t command, ezxml_t result) {
  XQPage* page = nullptr;
  SelectionHolder h{ReadSelection(state, command, &page)};
  if (!h.sel) return yzvErrorGet();
  const float width = float(xmlGetRealChild(command, "Width", 0));
  int32_t refused = 0;
  const bool pictures = RefusePictures(state, page, h.sel, "stroke width", &refused);
  if (refused) return refused;
  if (int rc = xqSelectSetLineWidth(h.sel, width, page)) return yzvErrorGet() ? yzvErrorGet() : rc;
  xmlAddBBox(state, result, ToYzv(xqSelectGetBBox(h.sel)));
  dumpSelection(state, result, page, h.sel);
  if (!pictures) serverSetStatusOK(state);
  return 0;
}

// ---- Annotations ----

int32_t CmdAddAnnotDicts(ServerState* state, ezxml_t command, ezxml_t result) {
  XQDoc* doc = serverEngineDocument(state);
  if (!doc) return reportNoDocument();
  for (ezxml_t annot = ezxml_child(command, "Annot"); annot; annot = annot->next) {
    const int32_t page_index = xmlGetIntAttr(annot, "PageNum", 1) - 1;
    XQPage* page = xqDocGetPage(doc, page_index);
    if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
    int32_t rc = 0;
    try {
      SDF::Obj* dict = xqObjCreateIndirectDict(xqDocGetKyvDoc(doc)->GetSDFDoc());
      rc = xmlToDict(state, dict, annot->child, 0);
      if (rc == 0) {
        SDF::Obj* type = xqDictFind(dict, "Type");
        if (!type || !xqObjIsKind(type, 2)) xqDictPutName(dict, "Type", "");
        SDF::Obj* rect = xqDictFind(dict, "Rect");
        // Four numbers: an entry that is none was read as 0, and the
        // annotation put at a corner of the page, said OK.
        bool numbers = rect && xqObjIsKind(rect, 7) && xqObjSize(rect) == 4;
        for (int i = 0; numbers && i < 4; ++i) {
          SDF::Obj* v = xqArrayGet(rect, i);
          numbers = v && xqObjIsKind(v, 5) && std::isfinite(xqObjGetDouble(v));
        }
        if (!numbers) {
          YZV_REPORT(14, "Cannot convert array to rectangle");
          rc = 14;
        } else {
          SDF::Obj* page_dict = xqPageGetDict(page);
          SDF::Obj* annots = xqDictFind(page_dict, "Annots");
          if (!annots || !xqObjIsKind(annots, 7)) annots = xqDictPutArray(page_dict, "Annots");
          xqArrayPush(annots, dict);
          xqPageNextSerial(page);
          double v[4];
          for (int i = 0; i < 4; ++i) v[i] = xqObjGetDouble(xqArrayGet(rect, i));
          xmlAddRedraw(state, result, page,
                       XQRect{float(std::max(v[1], v[3])), float(std::min(v[0], v[2])), float(std::min(v[1], v[3])),
                              float(std::max(v[0], v[2]))},
                       false);
        }
      }
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      YZV_REPORT(14, "%s", e.what());
      rc = 14;
    }
    xqPageRelease(page);
    if (rc) return yzvErrorGet() ? yzvErrorGet() : rc;
  }
  serverSetStatusOK(state);
  return 0;
}

// ---- Fonts ----

int32_t CmdSetSubstituteFont(ServerState*, ezxml_t command, ezxml_t) {
  for (ezxml_t s = ezxml_child(command, "Substitute"); s; s = s->next) {
    if (const char* base = ezxml_attr(s, "baseFont")) {
      if (int rc = xqSubstitutionAdd(base, s->txt)) return yzvErrorGet() ? yzvErrorGet() : rc;
    } else {
      xqSubstitutionSetGlobal(s->txt);
    }
  }
  xqSubstitutionSetEnabled(xmlGetBoolChild(command, "AlwaysSubstitute", false) ? 1 : 0);
  return yzvErrorClear();
}

int32_t CmdGetDiscFonts(ServerState* state, ezxml_t, ezxml_t result) {
  ezxml_t list = nullptr;
  if (int32_t rc = xmlAddTextChild(state, result, "SystemFonts", "", &list)) return rc;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FULLNAME, FC_FILE, nullptr);
  FcFontSet* set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  std::set<std::string> seen;
  int count = 0;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8* family = nullptr;
    FcChar8* style = nullptr;
    FcChar8* file = nullptr;
    FcChar8* full = nullptr;
    FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family);
    FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style);
    FcPatternGetString(set->fonts[i], FC_FILE, 0, &file);
    FcPatternGetString(set->fonts[i], FC_FULLNAME, 0, &full);
    if (!family) continue;
    const std::string name = full ? reinterpret_cast<char*>(full) : reinterpret_cast<char*>(family);
    if (!seen.insert(name).second) continue;
    ezxml_t font = nullptr;
    if (xmlAddTextChild(state, list, "Font", "", &font)) break;
    xmlSetStringAttr(state, font, "Name", name);
    xmlSetStringAttr(state, font, "Family", reinterpret_cast<char*>(family));
    if (style) xmlSetStringAttr(state, font, "Style", reinterpret_cast<char*>(style));
    if (file) xmlSetStringAttr(state, font, "Path", reinterpret_cast<char*>(file));
    ++count;
  }
  if (set) FcFontSetDestroy(set);
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  xmlSetIntAttr(state, result, "numFonts", count);
  return 0;
}

// A font name without its subset prefix, its encoding suffix and the
// separators of its style: "ABCDEF+Liberation Serif,Bold" reads
// "Liberation Serif Bold".
std::string CleanFontName(const std::string& name) {
  const char* bare = yzvStripSubsetPrefix(name.c_str());
  std::string out = bare ? bare : name;
  for (const char* suffix : {"-Identity-H", "-Identity-V", "-WinAnsi", "-MacRoman"}) {
    const size_t at = out.rfind(suffix);
    if (at != std::string::npos && at + std::strlen(suffix) == out.size()) out.resize(at);
  }
  for (char& c : out) {
    if (c == ',' || c == '_') c = ' ';
  }
  std::string squeezed;
  for (char c : out) {
    if (c == ' ' && (squeezed.empty() || squeezed.back() == ' ')) continue;
    squeezed += c;
  }
  while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
  return squeezed;
}

// The installed font families, each with its faces: "Font" with "Family",
// one "Variation" per face with its family name without blanks as
// "StrippedName". No status is written.
int32_t CmdDumpCoreFonts(ServerState* state, ezxml_t command, ezxml_t result) {
  if (const char* url = xmlGetChildText(command, "WebFontURL")) xqSetWebFontURL(url);
  std::map<std::string, std::set<std::string>> families;
  for (const FontSupport::SystemFont& f : FontSupport::SystemFontProvider().ListFonts()) {
    if (f.family.empty()) continue;
    // A regular face goes by its family's name, as its full name does.
    const bool plain = f.style.empty() || f.style == "Regular" || f.style == "Book" || f.style == "Normal" ||
                       f.style == "Roman";
    families[f.family].insert(CleanFontName(plain ? f.family : f.family + ' ' + f.style));
  }
  for (const auto& [family, faces] : families) {
    ezxml_t font = nullptr;
    if (int32_t rc = xmlAddTextChild(state, result, "Font", "", &font)) return rc;
    xmlSetStringAttr(state, font, "Family", family);
    std::string stripped;
    for (char c : family) {
      if (c != ' ') stripped += c;
    }
    for (const std::string& face : faces) {
      ezxml_t variation = nullptr;
      if (int32_t rc = xmlAddTextChild(state, font, "Variation", face, &variation)) return rc;
      xmlSetStringAttr(state, variation, "StrippedName", stripped);
    }
  }
  return 0;
}

}  // namespace

struct RowRulesWatch::Impl {
  Impl(XQPage* page, XQGalley* g, std::vector<const void*> lines)
      : rules(page, g, std::move(lines), "pushed down by its table row") {}
  MovedOntoRules rules;
};

RowRulesWatch::RowRulesWatch(XQPage* page, XQGalley* g, std::vector<const void*> lines)
    : m_impl(std::make_unique<Impl>(page, g, std::move(lines))) {}
RowRulesWatch::~RowRulesWatch() = default;
bool RowRulesWatch::Warn(ServerState* state) { return m_impl->rules.Warn(state); }

void RegisterEditCommands(CommandTable& table) {
  table.Bind("Dump Core Fonts", CmdDumpCoreFonts);
  table.Bind("Transform", CmdTransform);
  table.Bind("TransformOID", CmdTransform);
  table.Bind("TransformToRect", CmdTransformToRect);
  table.Bind("Copy BBox", CmdCopyBBox);
  table.Bind("DeleteObject", CmdDeleteObject);
  table.Bind("HideOID", CmdHideOID);
  table.Bind("Get Selected", CmdGetSelected);
  table.Bind("IgnoreOID", CmdIgnoreOID);
  table.Bind("Get Swatches", CmdGetSwatches);
  table.Bind("Set Swatches", CmdSetSwatches);
  table.Bind("Get Swatch Colour", CmdGetSwatchColour);
  table.Bind("Set Colour", CmdSetColour);
  table.Bind("Get Stroke Widths", CmdGetStrokeWidths);
  table.Bind("Set Stroke Width", CmdSetStrokeWidth);
  table.Bind("Add Annot Dicts", CmdAddAnnotDicts);
  table.Bind("Set Substitute Font", CmdSetSubstituteFont);
  table.Bind("Get Disc Fonts", CmdGetDiscFonts);
  RegisterTextCommands(table);
}

}  // namespace kyv::Qestra
