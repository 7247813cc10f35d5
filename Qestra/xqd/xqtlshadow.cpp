// Pictures drawn as renderings of a text box's lines (a title's shadow).
#include "Qestra/xqd/xqtlshadow.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvislink.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// Objects walked for a page's pictures, and pictures taken as possible
// shadows: a page of thousands of pictures is a map, not a slide.
constexpr size_t kMaxWalk = 200000;
constexpr size_t kMaxPictures = 256;
// How far a glyph may stand from where the picture shows it and still be
// the text it shows: a rendering's misplacement shows from about a point.
constexpr float kSamePlace = 0.1f;

struct Start {
  float x, y;
  uint16_t code;
  bool operator<(const Start& o) const { return x < o.x || (x == o.x && y < o.y); }
};

struct TextShadow {
  XQVisual* picture;  // looked up again in the page before use: never read as noted
  XQGalley* box;      // the same
  XQRect was;         // the picture's box when noted, page space
  std::vector<Start> glyphs;  // the box's shown glyphs within `was` then, sorted
  bool under;         // drawn before the text (else after, over it)
};

struct TextShadows {
  std::vector<TextShadow> list;
};

TextShadows* Noted(XQPage* page) {
  std::shared_ptr<void>* slot = page ? xqPageTextShadows(page) : nullptr;
  return slot && *slot ? static_cast<TextShadows*>(slot->get()) : nullptr;
}

float Width(const XQRect& r) { return r.right - r.left; }
float Height(const XQRect& r) { return r.top - r.bottom; }

XQRect Joined(const XQRect& a, const XQRect& b) {
  return {std::max(a.top, b.top), std::min(a.left, b.left), std::min(a.bottom, b.bottom), std::max(a.right, b.right)};
}

float Overlap(float a0, float a1, float b0, float b1) { return std::max(0.0f, std::min(a1, b1) - std::max(a0, b0)); }

bool Inside(const XQRect& r, float x, float y) { return x >= r.left && x <= r.right && y >= r.bottom && y <= r.top; }

// A picture that can be a rendering of text: upright, with transparency of
// its own about the letters (a soft mask, a mask, or a stencil).
bool MayShowText(const XQVisual* v) {
  if (v->hidden || !xqVisIsImage(v) || v->type != XQ_VIS_IMAGE) return false;
  const auto* image = reinterpret_cast<const XQImageVisual*>(v);
  const float* m = image->matrix;
  if (std::fabs(m[1]) > 1e-3f * std::fabs(m[0]) || std::fabs(m[2]) > 1e-3f * std::fabs(m[3])) return false;
  const XQRect r = xqRectNormalised(v->bbox);
  if (Width(r) < 1 || Height(r) < 1) return false;
  if (xqVisImageHasMask(v)) return true;
  SDF::Obj* dict = image->xobjectDict ? image->xobjectDict : image->xobject;
  return dict && xqDictGetBool(dict, "ImageMask", false);
}

// Walks the page's objects outside text boxes, in drawing order, into
// shown groups but not into forms (a form paints as one and moves whole):
// `f` takes each, and stops the walk by answering false.
template <class F>
void WalkPage(XQPage* page, F&& f) {
  std::vector<XQVisual*> stack;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = v->next) stack.push_back(v);
  std::reverse(stack.begin(), stack.end());
  for (size_t walked = 0; !stack.empty() && walked < kMaxWalk; ++walked) {
    XQVisual* v = stack.back();
    stack.pop_back();
    if (xqTLGalleyOf(v)) continue;
    if (v->type == XQ_VIS_GROUP && !xqGroupIsForm(v)) {
      if (v->hidden) continue;  // nothing in it shows
      const size_t at = stack.size();
      for (XQVisual* c = xqGroupFirstChild(v); c && stack.size() - at < kMaxWalk; c = c->next) stack.push_back(c);
      std::reverse(stack.begin() + std::ptrdiff_t(at), stack.end());
      continue;
    }
    if (!f(v)) return;
  }
}

// What the page paints, in content order (a form as one painting), with
// the pictures that may show text marked.
struct Painting {
  int32_t order;
  XQVisual* v;
  bool picture;  // MayShowText
};

std::vector<Painting> PagePaintings(XQPage* page) {
  std::vector<Painting> out;
  WalkPage(page, [&](XQVisual* v) {
    if (v->hidden || (v->type == XQ_VIS_PATH && (xqVisIsClipPath(v) || xqVisIsNoPaintPath(v)))) return true;
    if (v->type == XQ_VIS_PATH || v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE ||
        v->type == XQ_VIS_TEXT || v->type == XQ_VIS_GROUP) {
      out.push_back({v->contentIndex, v, MayShowText(v)});
    }
    return true;
  });
  return out;
}

// A box's shown lines: each line's glyph boxes joined (page space), its
// size, and the content order its glyphs were drawn in.
struct BoxLine {
  XQRect ink;
  float size;
  int32_t first, last;
};

std::vector<BoxLine> ShownLines(XQGalley* g) {
  std::vector<BoxLine> out;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && xqTLGalleyHasLine(g, l) && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    BoxLine line{{}, 0, INT32_MAX, INT32_MIN};
    bool seen = false;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c) || c->header.hidden) continue;
      const XQRect b = xqRectNormalised(c->header.bbox);
      if (Width(b) <= 0 || Height(b) <= 0) continue;
      line.ink = seen ? Joined(line.ink, b) : b;
      seen = true;
      if (c->header.contentIndex >= 0) {
        line.first = std::min(line.first, c->header.contentIndex);
        line.last = std::max(line.last, c->header.contentIndex);
      }
    }
    if (!seen) continue;
    line.size = l->fontSize > 0 ? l->fontSize : Height(line.ink);
    out.push_back(line);
  }
  return out;
}

// The box's shown glyphs starting within `r`, sorted.
std::vector<Start> GlyphsWithin(XQGalley* g, const XQRect& r) {
  std::vector<Start> out;
  if (g->group.header.hidden) return out;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && xqTLGalleyHasLine(g, l) && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || !c->string || xqTLIsControlChar(c) || c->header.hidden) continue;
      for (int k = 0; k < c->string->length; ++k) {
        const XQChar& ch = c->string->chars[k];
        if (!xqTextIsGapChar(ch) && Inside(r, ch.x0, ch.y0)) out.push_back({ch.x0, ch.y0, ch.code});
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Whether `now` holds exactly the glyphs `want` (both sorted), each at its
// place.
bool SameGlyphs(const std::vector<Start>& want, const std::vector<Start>& now, float slack) {
  if (want.size() != now.size()) return false;
  std::vector<char> used(now.size(), 0);
  for (const Start& w : want) {
    auto it = std::lower_bound(now.begin(), now.end(), Start{w.x - slack, -1e30f, 0});
    bool found = false;
    for (; it != now.end() && it->x <= w.x + slack; ++it) {
      const size_t i = size_t(it - now.begin());
      if (!used[i] && it->code == w.code && std::fabs(it->y - w.y) <= slack) {
        used[i] = 1;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

// The map taking the rectangle `from` onto `to` (sides kept upright).
XQMatrix RectMap(const XQRect& from, const XQRect& to) {
  const float sx = Width(from) > 0 ? Width(to) / Width(from) : 1;
  const float sy = Height(from) > 0 ? Height(to) / Height(from) : 1;
  return XQMatrix{sx, 0, 0, sy, to.left - from.left * sx, to.bottom - from.bottom * sy};
}

std::vector<Start> Mapped(const std::vector<Start>& glyphs, const XQMatrix& m) {
  std::vector<Start> out;
  out.reserve(glyphs.size());
  for (const Start& g : glyphs) {
    const XQPoint p = xqMatrixApply(m, g.x, g.y);
    out.push_back({p.x, p.y, g.code});
  }
  std::sort(out.begin(), out.end());
  return out;
}

XQRect MappedRect(const XQRect& r, const XQMatrix& m) {
  const XQPoint a = xqMatrixApply(m, r.left, r.bottom), b = xqMatrixApply(m, r.right, r.top);
  return xqRectNormalised(XQRect{b.y, a.x, a.y, b.x});
}

// The noted pictures as the page holds them now, by their noted address
// (null for one no longer there): an address is only read once found.
std::unordered_map<const XQVisual*, XQVisual*> PicturesNow(XQPage* page, const TextShadows& noted) {
  std::unordered_map<const XQVisual*, XQVisual*> out;
  for (const TextShadow& s : noted.list) out.emplace(s.picture, nullptr);
  WalkPage(page, [&](XQVisual* v) {
    if (auto it = out.find(v); it != out.end() && v->type == XQ_VIS_IMAGE) it->second = v;
    return true;
  });
  return out;
}

std::unordered_map<const XQGalley*, XQGalley*> BoxesNow(XQPage* page) {
  std::unordered_map<const XQGalley*, XQGalley*> out;
  for (XQVisual* v : xqPageGetGalleys(page)) {
    if (XQGalley* g = xqTLGalleyOf(v)) out.emplace(g, g);
  }
  return out;
}

// Whether the picture lies along lines of the box as a rendering of them
// would: with the lines' extent (`along`) and the content order of their
// glyphs, and how far across them it reaches (`from`, `to`). Together
// with the box's other such pictures it must still cover the lines (a
// rendering cut into pieces, one a run of the text).
bool LiesAlong(const XQRect& r, const std::vector<BoxLine>& lines, int32_t* first, int32_t* last, XQRect* along,
               float* em) {
  bool seen = false;
  *em = 0;
  *first = INT32_MAX;
  *last = INT32_MIN;
  for (const BoxLine& l : lines) {
    // Over at least half of the line's height, and across some of it.
    if (Overlap(r.bottom, r.top, l.ink.bottom, l.ink.top) < 0.5f * Height(l.ink) ||
        Overlap(r.left, r.right, l.ink.left, l.ink.right) <= 0) {
      continue;
    }
    *along = seen ? Joined(*along, l.ink) : l.ink;
    seen = true;
    *em = std::max(*em, l.size);
    *first = std::min(*first, l.first);
    *last = std::max(*last, l.last);
  }
  if (!seen || *first > *last) return false;
  // No further from the lines than an em on any side (a shadow's offset
  // and blur; a photo beside the text reaches further), over nearly all
  // of their height, and across an em of them or more and at least half
  // its own width (a piece holding a space's shadow alone shows nothing).
  if (r.left < along->left - *em || r.right > along->right + *em || r.bottom < along->bottom - *em ||
      r.top > along->top + *em) {
    return false;
  }
  const float across = Overlap(r.left, r.right, along->left, along->right);
  return Overlap(r.bottom, r.top, along->bottom, along->top) >= 0.8f * Height(*along) &&
         across >= std::min(*em, 0.8f * Width(*along)) && across >= 0.5f * Width(r);
}

// Whether, between the picture and the box's lines in content order, the
// page paints nothing but other such pictures of the box: it is drawn
// with that text, not as a painting of its own under other things. (Text
// drawn between is not asked: a box's text read out of a form counts its
// order within the form.)
bool DrawnWithText(const std::vector<Painting>& paintings, const XQVisual* picture, int32_t from, int32_t to,
                   const XQRect& lines, float em) {
  const XQRect near{lines.top + em, lines.left - em, lines.bottom - em, lines.right + em};
  for (const Painting& p : paintings) {
    if (p.v == picture || p.order <= from || p.order >= to) continue;
    const XQRect r = xqRectNormalised(p.v->bbox);
    const bool beside = p.picture && r.left >= near.left && r.right <= near.right && r.bottom >= near.bottom &&
                        r.top <= near.top;
    if (!beside) return false;
  }
  return true;
}

}  // namespace

void xqPageNoteTextShadows(XQPage* page) {
  std::shared_ptr<void>* slot = page ? xqPageTextShadows(page) : nullptr;
  if (!slot) return;
  slot->reset();
  // Most pages hold no picture that can be one: asked first, alone.
  bool any_picture = false;
  WalkPage(page, [&](XQVisual* v) {
    any_picture = v->type == XQ_VIS_IMAGE && MayShowText(v);
    return !any_picture;
  });
  if (!any_picture) return;
  const std::vector<Painting> paintings = PagePaintings(page);
  std::vector<const Painting*> pictures;
  for (const Painting& p : paintings) {
    if (p.picture && pictures.size() < kMaxPictures) pictures.push_back(&p);
  }
  // The boxes a picture meets, with their lines.
  struct Box {
    XQGalley* g;
    std::vector<BoxLine> lines;
    XQRect all;
    float em;
  };
  std::vector<Box> boxes;
  for (XQVisual* v : xqPageGetGalleys(page)) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g || v->hidden) continue;
    const XQRect frame = xqRectNormalised(v->bbox);
    Box box{g, ShownLines(g), {}, 0};
    if (box.lines.empty()) continue;
    for (const BoxLine& l : box.lines) {
      box.all = box.em > 0 ? Joined(box.all, l.ink) : l.ink;
      box.em = std::max({box.em, l.size, 1e-3f});
    }
    const XQRect reach = Joined(frame, box.all);
    const bool met = std::any_of(pictures.begin(), pictures.end(), [&](const Painting* p) {
      const XQRect r = xqRectNormalised(p->v->bbox);
      return Overlap(r.left, r.right, reach.left, reach.right) > 0 && Overlap(r.bottom, r.top, reach.bottom, reach.top) > 0;
    });
    if (met) boxes.push_back(std::move(box));
  }
  if (boxes.empty()) return;
  // Each picture with the box and lines it lies along, drawn with them.
  struct Candidate {
    const Painting* p;
    size_t box;
    XQRect along;
    bool under;
  };
  std::vector<Candidate> candidates;
  for (const Painting* p : pictures) {
    const XQRect r = xqRectNormalised(p->v->bbox);
    for (size_t b = 0; b < boxes.size(); ++b) {
      int32_t first = 0, last = 0;
      XQRect along{};
      float em = 0;
      if (!LiesAlong(r, boxes[b].lines, &first, &last, &along, &em)) continue;
      if (p->order >= first && p->order <= last) continue;  // drawn among the lines' own glyphs
      const bool under = p->order < first;
      if (!DrawnWithText(paintings, p->v, under ? p->order : last, under ? first : p->order, boxes[b].all,
                         boxes[b].em)) {
        continue;
      }
      candidates.push_back({p, b, along, under});
      break;
    }
  }
  auto noted = std::make_shared<TextShadows>();
  for (const Candidate& c : candidates) {
    // The pictures along the same lines together cover nearly all of them.
    std::vector<std::pair<float, float>> spans;
    for (const Candidate& o : candidates) {
      if (o.box != c.box || std::fabs(o.along.left - c.along.left) > 0.01f ||
          std::fabs(o.along.right - c.along.right) > 0.01f || std::fabs(o.along.top - c.along.top) > 0.01f ||
          std::fabs(o.along.bottom - c.along.bottom) > 0.01f) {
        continue;
      }
      const XQRect r = xqRectNormalised(o.p->v->bbox);
      spans.emplace_back(std::max(r.left, c.along.left), std::min(r.right, c.along.right));
    }
    std::sort(spans.begin(), spans.end());
    float covered = 0, reached = c.along.left;
    for (const auto& [from, to] : spans) {
      covered += std::max(0.0f, to - std::max(from, reached));
      reached = std::max(reached, to);
    }
    if (covered < 0.8f * Width(c.along)) continue;
    const XQRect r = xqRectNormalised(c.p->v->bbox);
    std::vector<Start> glyphs = GlyphsWithin(boxes[c.box].g, r);
    if (glyphs.empty()) continue;
    noted->list.push_back({c.p->v, boxes[c.box].g, r, std::move(glyphs), c.under});
  }
  if (!noted->list.empty()) *slot = std::move(noted);
}

bool xqPageHasTextShadows(XQPage* page) {
  const TextShadows* noted = Noted(page);
  return noted && !noted->list.empty();
}

int xqPageTextShadowsFollow(XQPage* page, const std::vector<XQGalley*>& boxes, const XQMatrix& m,
                            const char* undo_name) {
  TextShadows* noted = Noted(page);
  if (!noted || noted->list.empty() || boxes.empty()) return 0;
  // Turned or sheared, an upright picture cannot show the text as moved.
  if (std::fabs(m.b) > 1e-6f || std::fabs(m.c) > 1e-6f || m.a <= 0 || m.d <= 0) return 0;
  const auto pictures = PicturesNow(page, *noted);
  const auto now = BoxesNow(page);
  std::vector<XQVisual*> along;
  for (const TextShadow& s : noted->list) {
    if (std::find(boxes.begin(), boxes.end(), s.box) == boxes.end()) continue;
    const auto p = pictures.find(s.picture);
    const auto g = now.find(s.box);
    if (p == pictures.end() || !p->second || p->second->hidden || g == now.end()) continue;
    const XQRect at = xqRectNormalised(p->second->bbox);
    // Where the picture shows the glyphs, and where the move put that.
    const XQMatrix shown = RectMap(s.was, at);
    const XQRect moved = MappedRect(at, m);
    const std::vector<Start> want = Mapped(Mapped(s.glyphs, shown), m);
    if (SameGlyphs(want, GlyphsWithin(g->second, moved), kSamePlace * std::max(1.0f, m.a))) {
      along.push_back(p->second);
    }
  }
  if (along.empty()) return 0;
  XQSelect* sel = xqSelectCreate(xqPageGetDoc(page));
  if (!sel) return 0;
  bool added = true;
  for (XQVisual* v : along) added = added && xqSelectAddObject(sel, page, v) == 0;
  const int moved = added && xqSelectTransform(sel, &m, page, undo_name) == 0 ? int(along.size()) : 0;
  xqSelectFree(sel);
  yzvErrorClear();
  return moved;
}

std::string xqPageTextShadowsLeft(XQPage* page, bool by_oid) {
  TextShadows* noted = Noted(page);
  if (!noted || noted->list.empty()) return {};
  const auto pictures = PicturesNow(page, *noted);
  const auto now = BoxesNow(page);
  auto oid = [&](XQVisual* v) {
    char buffer[32] = {};
    xqVisGetOID(page, v);
    xqVisOIDString(buffer, page, v);
    return std::string(buffer);
  };
  auto place = [](const XQRect& r) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "at %.0f, %.0f", double(r.left), double(r.top));
    return std::string(buffer);
  };
  // Those left, by box in the order noted: the pictures' names, and how
  // the box is named and whether they were drawn under it.
  struct Left {
    const XQGalley* box;
    std::string boxName;
    bool under;
    std::vector<std::string> pictures;
  };
  std::vector<Left> left;
  size_t count = 0;
  std::vector<TextShadow> kept;
  for (TextShadow& s : noted->list) {
    const auto p = pictures.find(s.picture);
    if (p == pictures.end() || !p->second) continue;  // gone with an edit: it shows nothing
    XQVisual* picture = p->second;
    if (picture->hidden) {
      kept.push_back(std::move(s));  // watched again once shown
      continue;
    }
    const XQRect at = xqRectNormalised(picture->bbox);
    const auto g = now.find(s.box);
    if (g != now.end()) {
      const std::vector<Start> want = Mapped(s.glyphs, RectMap(s.was, at));
      if (SameGlyphs(want, GlyphsWithin(g->second, at), kSamePlace * std::max(1.0f, Width(at) / std::max(1e-3f, Width(s.was))))) {
        kept.push_back(std::move(s));
        continue;
      }
    }
    std::string box_name;
    if (g == now.end()) {
      box_name = "a text box since deleted";
    } else if (by_oid) {
      box_name = "the text box " + oid(&g->second->group.header);
    } else {
      box_name = "the text box " + place(xqRectNormalised(g->second->group.header.bbox));
    }
    const std::string picture_name = by_oid ? "Image " + oid(picture) : place(at);
    auto it = std::find_if(left.begin(), left.end(),
                           [&](const Left& l) { return l.box == s.box && l.under == s.under; });
    if (it == left.end()) {
      left.push_back({s.box, box_name, s.under, {}});
      it = left.end() - 1;
    }
    it->pictures.push_back(picture_name);
    ++count;
  }
  noted->list = std::move(kept);
  if (left.empty()) return {};
  std::string said;
  for (const Left& l : left) {
    if (!said.empty()) said += ", ";
    said += l.pictures.size() > 1 ? "the pictures " : "the picture ";
    for (size_t i = 0; i < l.pictures.size(); ++i) {
      if (i) said += i + 1 == l.pictures.size() ? " and " : ", ";
      said += l.pictures[i];
    }
    said += (l.under ? " drawn under " : " drawn over ") + l.boxName;
    if (!by_oid) said += " on page " + std::to_string(xqPageGetIndex(page) + 1);
    said += l.pictures.size() > 1 ? " (its shadows)" : " (its shadow)";
  }
  const bool several = count > 1;
  return "Left behind: " + said + (several ? " stay where they were and show" : " stays where it was and shows") +
         " the old text";
}

}  // namespace kyv::Qestra
