#include "Qestra/pelmorserver/TextOnPictures.h"

#include <algorithm>
#include <cmath>

#include "Qestra/pelmorserver/ObjectLookup.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqpicturecolours.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtldrawnover.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlpushed.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

namespace {

constexpr size_t kMaxPictures = 64;
// Each picture is read once, and a few of them at most: an edit among
// many large pictures is not checked against the rest.
constexpr int kMaxRead = 8;
constexpr size_t kMaxGlyphs = 20000;

bool Meets(const XQRect& a, const XQRect& b) {
  return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

// Text of `text`'s colour is lost on a ground of `ground`'s: the ground
// dark, the two of about one lightness, their hues near.
bool LostIn(const float text[3], const float ground[3]) {
  auto lightness = [](const float c[3]) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; };
  const float t = lightness(text), l = lightness(ground);
  if (!(l <= 0.5f && std::fabs(t - l) < 0.15f)) return false;
  return std::hypot(text[0] - ground[0], text[1] - ground[1], text[2] - ground[2]) < 0.75f;
}

// Text cannot be read on a flat ground where the
// ratio of their luminances (each the light it gives off, from its colour
// made linear, plus 0.05 for the glare about it) under 1.5. The warning
// says the text is hidden, so it is held to where letters all but vanish,
// not to the 4.5 or 3 asked of body or large text for comfortable reading:
// red on white (4.0), red on pure blue (2.1) and black on pure blue (2.4)
// are plainly read, while 1.5 is light grey (212 of 255) on white, the
// tint of a watermark, and red on a mid blue (114, 159, 207 of 255) is 1.44.
float Luminance(const float c[3]) {
  auto linear = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
  return 0.2126f * linear(c[0]) + 0.7152f * linear(c[1]) + 0.0722f * linear(c[2]);
}

float Ratio(const float text[3], const float ground[3]) {
  const float a = Luminance(text) + 0.05f, b = Luminance(ground) + 0.05f;
  return std::max(a, b) / std::min(a, b);
}

constexpr float kLeastRatio = 1.5f;
// A picture whose light changes much under the text (its lightest point
// there three times its darkest, as stripes or rays of white on a colour)
// breaks each letter's outline at its edges: text on it is held to 3.5,
// the 3 asked of large text and a little more for those edges. Black on a
// mid blue (40, 90, 150 of 255: 3.0) between white rays is hard to read.
constexpr float kBusyGround = 3.0f;
constexpr float kLeastRatioOnBusy = 3.5f;

// Whether a filled path paints its whole box in one colour: a rectangle,
// or one outline of straight edges along the box's sides (a frame drawn
// from the middle of an edge, its corners and that point again). Such a
// frame went unasked, and text set on it was held to the page under it.
bool FillsItsBox(const XQVisual* v) {
  if (xqPathIsRectangle(v)) return true;
  const auto* p = reinterpret_cast<const XQPathVisual*>(v);
  if (!p->ops || !p->points || p->opCount <= 0) return false;
  constexpr int kMaxCorners = 16;
  XQPoint q[kMaxCorners];
  int n = 0, k = 0;
  for (int32_t i = 0; i < p->opCount; ++i) {
    const uint8_t op = p->ops[i];
    const int need = xqPathOpPointCount(op);
    if (k + need > p->pointCount) return false;
    const XQPoint* at = p->points + k;
    k += need;
    if (op == kXQPathClose) continue;
    if (op == kXQPathMove) {
      if (i + 1 >= p->opCount) continue;  // a last move draws nothing
      if (n > 0) return false;            // a second outline
    } else if (op != kXQPathLine) {
      return false;
    }
    if (n >= kMaxCorners) return false;
    q[n++] = at[0];
  }
  if (n < 4) return false;
  float left = q[0].x, right = q[0].x, bottom = q[0].y, top = q[0].y;
  for (int i = 1; i < n; ++i) {
    left = std::min(left, q[i].x);
    right = std::max(right, q[i].x);
    bottom = std::min(bottom, q[i].y);
    top = std::max(top, q[i].y);
  }
  if (!(right - left > 0 && top - bottom > 0)) return false;
  const float eps = 0.05f;
  auto near = [&](float a, float b) { return std::fabs(a - b) <= eps; };
  double area = 0;
  for (int i = 0; i < n; ++i) {
    const XQPoint a = q[i], b = q[(i + 1) % n];
    if (!near(a.x, b.x) && !near(a.y, b.y)) return false;  // a slanted edge
    if (!near(a.x, left) && !near(a.x, right) && !near(a.y, bottom) && !near(a.y, top)) return false;
    area += double(a.x) * b.y - double(b.x) * a.y;
  }
  const double box = double(right - left) * (top - bottom);
  return std::fabs(std::fabs(area) / 2 - box) <= 0.01 * box;
}

std::string Lines(int n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

// Whether the object or a group about it is hidden.
bool HiddenUp(const XQVisual* v) {
  int depth = 0;
  for (; v && depth < 64; v = v->group, ++depth) {
    if (v->hidden) return true;
  }
  return false;
}

}  // namespace

struct XQTextOnPictures::Picture {
  const XQVisual* v;
  const XQVisual* top;                        // the object that holds it (or it)
  std::unique_ptr<XQPictureColours> colours;  // read at the first glyph asked
  float from[6] = {};                         // an image's matrix when offered
  XQRect fromBox{};                           // a rectangle's box when offered
  size_t order = 0;                           // its place in the painting order
  bool ordered = false;
};

XQTextOnPictures::XQTextOnPictures(XQPage* page) : m_page(page) {}
XQTextOnPictures::~XQTextOnPictures() = default;

bool XQTextOnPictures::Full() const { return m_pictures.size() >= kMaxPictures; }

bool XQTextOnPictures::Offer(const XQVisual* v, const XQVisual* top) {
  if (!v || Full() || (v->opacitySet && v->opacity < 0.9f)) return false;
  if (v->type == XQ_VIS_IMAGE && !v->seeThrough) {
    auto picture = std::make_unique<Picture>();
    picture->v = v;
    picture->top = top ? top : v;
    std::copy_n(reinterpret_cast<const XQImageVisual*>(v)->matrix, 6, picture->from);
    m_pictures.push_back(std::move(picture));
    return true;
  }
  // A filled rectangle shows its one colour over its box.
  if (v->type == XQ_VIS_PATH && !v->seeThrough && xqPathIsFilled(v) && FillsItsBox(v) &&
      !reinterpret_cast<const XQPathVisual*>(v)->linkFlags) {
    auto picture = std::make_unique<Picture>();
    picture->v = v;
    picture->top = top ? top : v;
    picture->fromBox = xqRectNormalised(v->bbox);
    m_pictures.push_back(std::move(picture));
    return true;
  }
  return false;
}

void XQTextOnPictures::ReadPaintingOrder() {
  m_paints.clear();
  m_ordered = false;
  if (!m_page || m_pictures.empty()) return;
  constexpr size_t kMaxWalk = 100000, kMaxPaints = 20000;
  // Depth first, each object before the next: the order they paint in.
  std::vector<XQVisual*> stack;
  auto push_run = [&](XQVisual* first) {
    const size_t at = stack.size();
    for (XQVisual* v = first; v; v = v->next) stack.push_back(v);
    std::reverse(stack.begin() + long(at), stack.end());
  };
  push_run(xqPageFirstVisual(m_page));
  size_t order = 0, walked = 0;
  for (; !stack.empty() && walked < kMaxWalk; ++walked) {
    XQVisual* v = stack.back();
    stack.pop_back();
    if (xqTLGalleyOf(v)) continue;
    if (v->type == XQ_VIS_GROUP) {
      push_run(xqGroupFirstChild(v));
      continue;
    }
    if (v->type != XQ_VIS_IMAGE && v->type != XQ_VIS_INLINE_IMAGE &&
        !(v->type == XQ_VIS_PATH && xqPathIsFilled(v))) {
      continue;
    }
    ++order;
    for (auto& picture : m_pictures) {
      if (picture->v == v) {
        picture->order = order;
        picture->ordered = true;
      }
    }
    if (m_paints.size() >= kMaxPaints) return;  // not all read: asked without it
    m_paints.emplace_back(v, order);
  }
  m_ordered = stack.empty();
}

std::vector<XQTextOnPictures::OnPicture> XQTextOnPictures::On(XQGalley* g, bool before) {
  std::vector<OnPicture> out;
  if (m_pictures.empty() || !g) return out;
  XQGalleyInk ink;
  xqTLReadShownGalleyInk(g, &ink);
  size_t asked = 0;
  for (size_t k = 0; k < m_pictures.size(); ++k) {
    Picture& picture = *m_pictures[k];
    if (HiddenUp(picture.v)) continue;
    const bool fill = picture.v->type == XQ_VIS_PATH;
    const float* at = fill ? nullptr : before ? picture.from : reinterpret_cast<const XQImageVisual*>(picture.v)->matrix;
    XQRect placed{};
    float fill_rgb[3] = {};
    if (fill) {
      const XQColour& colour = reinterpret_cast<const XQPathVisual*>(picture.v)->fillColour;
      if (colour.type == kXQColourNone || colour.type >= kXQColourPattern ||
          xqColourToRGBFloats(m_page, fill_rgb, &colour) != 0) {
        continue;
      }
      placed = before ? picture.fromBox : xqRectNormalised(picture.v->bbox);
    } else {
      const XQMatrix m = xqMatrixFromArray(at);
      const XQRect unit{1, 0, 0, 1};
      xqMatrixTransformRectCorners(&placed, m, unit);
      placed = xqRectNormalised(placed);
    }
    XQRect shown = placed;
    int depth = 0;
    for (const XQVisual* up = picture.v->group; up && depth < 64; up = up->group, ++depth) {
      XQRect area{};
      if (xqTLGroupShownArea(up, nullptr, &area)) {
        shown = XQRect{std::min(shown.top, area.top), std::max(shown.left, area.left), std::max(shown.bottom, area.bottom),
                       std::min(shown.right, area.right)};
      }
    }
    if (!(shown.right > shown.left && shown.top > shown.bottom) || !Meets(ink.all, shown)) continue;
    // What is painted after it over it, shown now: by their boxes, a
    // point under one of them is not asked.
    // Past a bound (a table's cells painted over a backdrop) the picture
    // is not asked: each point would be held to them all.
    constexpr size_t kMaxOver = 256;
    std::vector<XQRect> over;
    if (m_ordered && picture.ordered) {
      for (const auto& [v, order] : m_paints) {
        if (order <= picture.order || v == picture.v || HiddenUp(v)) continue;
        const XQRect box = xqRectNormalised(v->bbox);
        if (Meets(box, shown)) over.push_back(box);
        if (over.size() > kMaxOver) break;
      }
    }
    if (over.size() > kMaxOver) continue;
    // Each glyph's samples, judged once the ground's range under all of
    // them is known.
    struct Sampled {
      const XQTextVisual* c;
      int lost = 0, n = 0;
      float ratio[9] = {};
    };
    std::vector<Sampled> sampled;
    float darkest = 2, lightest = -1;
    for (const XQGalleyInk::Line& l : ink.lines) {
      if (!l.line || !Meets(l.span, shown)) continue;
      for (int i = 0; i < l.line->count && asked < kMaxGlyphs; ++i) {
        const XQTextVisual* c = l.line->chars[i];
        if (!c || c->header.hidden || !xqTextIsFillMode(c) || xqTLIsInvisibleGlyph(c)) continue;
        const uint32_t code = xqTLCharCode(c);
        if (code <= 32 || code == kXQCharSyntheticSpace || xqTLIsControlChar(c)) continue;
        const XQRect glyph = xqRectNormalised(c->header.bbox);
        if (!Meets(glyph, shown)) continue;
        ++asked;
        float text[3];
        const XQColour* colour = c->fill.own ? c->fill.own : c->fill.shared;
        if (!colour || colour->type == kXQColourNone || colour->type >= kXQColourPattern ||
            xqColourToRGBFloats(m_page, text, colour) != 0) {
          continue;
        }
        if (!fill && !picture.colours && m_read >= kMaxRead) break;
        if (!fill && !picture.colours) {
          picture.colours = std::make_unique<XQPictureColours>(picture.v);
          ++m_read;
        }
        if (!fill && !picture.colours->usable()) break;
        const float band = 0.2f * (glyph.top - glyph.bottom);
        Sampled got{c};
        for (int row = 0; row < 3; ++row) {
          for (int col = 0; col < 3; ++col) {
            const float x = glyph.left + (glyph.right - glyph.left) * (0.2f + 0.3f * col);
            const float y = glyph.bottom + band + (glyph.top - glyph.bottom - 2 * band) * (0.5f * row);
            float ground[3];
            if (!(x > shown.left && x < shown.right && y > shown.bottom && y < shown.top)) continue;
            if (std::any_of(over.begin(), over.end(), [&](const XQRect& r) {
                  return x >= r.left && x <= r.right && y >= r.bottom && y <= r.top;
                })) {
              continue;
            }
            if (fill) {
              std::copy_n(fill_rgb, 3, ground);
            } else if (!picture.colours->At(at, x, y, ground)) {
              continue;
            }
            const float light = Luminance(ground);
            darkest = std::min(darkest, light);
            lightest = std::max(lightest, light);
            if (LostIn(text, ground)) {
              ++got.lost;
            } else {
              got.ratio[got.n++] = Ratio(text, ground);
            }
          }
        }
        sampled.push_back(got);
      }
    }
    const bool busy = !fill && lightest + 0.05f >= kBusyGround * (darkest + 0.05f);
    const float least = busy ? kLeastRatioOnBusy : kLeastRatio;
    for (const Sampled& got : sampled) {
      const int faint = int(std::count_if(got.ratio, got.ratio + got.n, [&](float r) { return r < least; }));
      if (fill && got.lost >= 7) continue;
      if (got.lost >= 7 || got.lost + faint >= 7) out.push_back({got.c, k, got.lost >= 7});
    }
  }
  return out;
}

std::vector<size_t> XQTextOnPictures::Met(XQGalley* g, bool before) {
  std::vector<size_t> out;
  for (const OnPicture& o : On(g, before)) out.push_back(o.picture);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

XQTextOnPictures::Fresh XQTextOnPictures::FreshLines(XQGalley* g, const std::vector<size_t>& before) {
  Fresh out;
  std::vector<const XQTextVisual*> lost, faint;
  for (const OnPicture& o : On(g, false)) {
    if (std::binary_search(before.begin(), before.end(), o.picture)) continue;
    (o.lost ? lost : faint).push_back(o.c);
    std::vector<size_t>& on = (o.lost ? out.lost : out.faint).pictures;
    if (std::find(on.begin(), on.end(), o.picture) == on.end()) on.push_back(o.picture);
  }
  if (lost.empty() && faint.empty()) return out;
  std::sort(lost.begin(), lost.end());
  std::sort(faint.begin(), faint.end());
  auto holds = [](const XQTextLine* l, const std::vector<const XQTextVisual*>& glyphs) {
    return !glyphs.empty() && std::any_of(l->chars, l->chars + l->count, [&](const XQTextVisual* c) {
      return std::binary_search(glyphs.begin(), glyphs.end(), c);
    });
  };
  XQGalleyInk ink;
  xqTLReadShownGalleyInk(g, &ink);
  for (const XQGalleyInk::Line& l : ink.lines) {
    if (!l.line) continue;
    Fresh::Kind* kind = holds(l.line, lost) ? &out.lost : holds(l.line, faint) ? &out.faint : nullptr;
    if (!kind) continue;
    if (!kind->first) kind->first = l.line;
    ++kind->lines;
  }
  return out;
}

// The objects that hold the pictures (by their places in the list), named:
// "the Image A-x", up to three.
std::string XQTextOnPictures::Named(const std::vector<size_t>& pictures) const {
  std::string out;
  int named = 0;
  std::vector<const XQVisual*> tops;
  for (size_t k : pictures) {
    const Picture& picture = *m_pictures[k];
    if (std::find(tops.begin(), tops.end(), picture.top) != tops.end()) continue;
    tops.push_back(picture.top);
    if (++named > 3) {
      out += " and more";
      break;
    }
    if (!out.empty()) out += ", ";
    XQVisual* top = const_cast<XQVisual*>(picture.top);
    out += std::string("the ") + (xqGroupIsForm(top) ? "form" : xqVisTypeName(top)) + " " + oidText(m_page, top);
  }
  return out;
}

bool XQTextOnPictures::Warn(ServerState* state, const Fresh& fresh, const std::string& where,
                            const char* moved_under) const {
  bool warned = false;
  for (const bool lost : {true, false}) {
    const Fresh::Kind& kind = lost ? fresh.lost : fresh.faint;
    const std::string on = kind.first ? Named(kind.pictures) : std::string();
    if (kind.lines <= 0 || on.empty()) continue;
    const bool one = kind.lines == 1;
    std::string text = "Hidden: " + Lines(kind.lines) + where + (one ? " is" : " are") + " now set on " + on;
    if (moved_under && *moved_under) text += moved_under + std::string(one ? "it" : "them");
    text += lost ? std::string(", in about ") + (one ? "its" : "their") + " own colour, and " + (one ? "is" : "are") +
                       " not shown"
                 : std::string(", with too little contrast against ") + (kind.pictures.size() == 1 ? "it" : "them") +
                       " to be read";
    serverAddWarning(state, 15, (text + ": “" + xqTLLineWords(kind.first) + "”").c_str());
    warned = true;
  }
  return warned;
}

}  // namespace kyv::Qestra
