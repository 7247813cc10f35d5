// Boxes inside a text box's frame that its lines run around, moved with
// those lines when a paragraph above them grows or shrinks.
#include "Qestra/xqd/xqtlsidebox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlchar-inl.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlrunaround.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// Walks stop here: a galley holds far fewer lines, a page far fewer objects.
constexpr int kMaxWalk = 1000000;
// Boxes beside one galley's lines taken at most: a page of many is a table
// or a form, not text set round a note.
constexpr size_t kMaxSideBoxes = 16;

bool InBox(const XQTextLine* l, const XQGalley* g) { return l && l->galley == &g->group.header; }

float Height(const XQRect& r) { return r.top - r.bottom; }
float SharedHeight(const XQRect& a, const XQRect& b) { return std::min(a.top, b.top) - std::max(a.bottom, b.bottom); }
float SharedWidth(const XQRect& a, const XQRect& b) { return std::min(a.right, b.right) - std::max(a.left, b.left); }
bool Meet(const XQRect& a, const XQRect& b, float by = 0.5f) {
  return SharedHeight(a, b) > by && SharedWidth(a, b) > by;
}
XQRect Union(const XQRect& a, const XQRect& b) {
  return XQRect{std::max(a.top, b.top), std::min(a.left, b.left), std::min(a.bottom, b.bottom),
                std::max(a.right, b.right)};
}
XQRect Shifted(XQRect r, float dy) {
  r.top += dy;
  r.bottom += dy;
  return r;
}

// Where the line prints: from its first printing character's left to its
// last one's right, over the line's height.
bool InkOf(const XQTextLine* l, XQRect* out) {
  if (!l || l->count <= 0) return false;
  const XQRect box = xqRectNormalised(l->bbox);
  bool any = false;
  float left = 0, right = 0;
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c || !tlchar::IsPrinting(c)) continue;
    const XQRect b = xqRectNormalised(c->header.bbox);
    left = any ? std::min(left, b.left) : b.left;
    right = any ? std::max(right, b.right) : b.right;
    any = true;
  }
  if (!any || !(Height(box) > 0)) return false;
  *out = XQRect{box.top, left, box.bottom, right};
  return true;
}

// The area the box's text prints over, and its most common size.
bool TextArea(XQGalley* g, XQRect* out, float* size) {
  bool any = false;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; InBox(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
    XQRect ink{};
    if (!InkOf(l, &ink)) continue;
    *out = any ? Union(*out, ink) : ink;
    if (!any) *size = l->fontSize > 0 ? l->fontSize : Height(ink);
    any = true;
  }
  return any;
}

// Whether the visual may be moved by itself: it stands in no group that
// acts as one object, or that group holds nothing outside `within`.
XQVisual* Movable(XQVisual* v, const XQRect& within) {
  XQVisual* outer = xqGroupOutermostClosed(v);
  if (!outer) return v;
  const XQRect b = xqRectNormalised(outer->bbox);
  if (b.left >= within.left - 0.5f && b.right <= within.right + 0.5f && b.bottom >= within.bottom - 0.5f &&
      b.top <= within.top + 0.5f) {
    return outer;
  }
  return nullptr;
}

// What the page draws about the box's text: a filled panel or a border
// that holds most of it and, like the text, keeps beside the lines that
// move (`clear` says whether a rectangle does), inside the frame `within`.
template <class Clear>
bool DrawnAbout(XQPage* page, const XQRect& text, float margin, const XQRect& within, const Clear& clear,
                std::vector<XQVisual*>* out, XQRect* area) {
  const float text_area = Height(text) * (text.right - text.left);
  int walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v && walked < kMaxWalk; v = xqVisNextInOrder(v), ++walked) {
    if (v->type != XQ_VIS_PATH || v->hidden) continue;
    const XQRect b = xqRectNormalised(v->bbox);
    if (b.left < within.left - 1 || b.right > within.right + 1 || b.top > within.top + 1 ||
        b.bottom < within.bottom - 1) {
      continue;
    }
    const float shared_h = SharedHeight(b, text), shared_w = SharedWidth(b, text);
    if (!(shared_h > 0 && shared_w > 0) || shared_h * shared_w < 0.5f * text_area) continue;
    // Standing out past the text by a margin at most, and beside the
    // lines that move.
    if (b.top > text.top + margin || b.bottom < text.bottom - margin || b.left < text.left - 4 * margin ||
        b.right > text.right + 4 * margin || !clear(b)) {
      continue;
    }
    XQVisual* m = Movable(v, b);
    if (!m) return false;  // drawn as part of something bigger: the box stays as it stands
    if (std::find(out->begin(), out->end(), m) == out->end()) out->push_back(m);
    *area = Union(*area, xqRectNormalised(m->bbox));
  }
  return true;
}

// A record of one box beside a grower's lines: where it stood when first
// moved, and why it stayed when it could not follow.
struct SideMove {
  XQPage* page = nullptr;
  XQGalley* grower = nullptr;
  XQGalley* box = nullptr;
  size_t drawn = 0;
  float top = 0;    // the top of the box's text as it stood before the first move
  float left = 0;   // and its left: where the box is named
  float moved = 0;  // the amount the lines beside it moved while it stayed
  bool stayed = false;
  bool offPage = false;
  XQVisual* into = nullptr;
};
thread_local std::vector<SideMove> g_moves;

SideMove* MoveOf(XQGalley* grower, XQGalley* box) {
  for (SideMove& m : g_moves) {
    if (m.grower == grower && m.box == box) return &m;
  }
  return nullptr;
}

// What the area, moved, runs into that it did not meet where it stood:
// another box's text or a picture. Null when nothing.
XQVisual* RunsInto(XQPage* page, XQGalley* grower, const std::vector<XQSideBox>& moving, const XQRect& was,
                   const XQRect& now) {
  auto moves = [&](const XQVisual* v) {
    for (const XQSideBox& s : moving) {
      if (v == &s.box->group.header || std::find(s.drawn.begin(), s.drawn.end(), v) != s.drawn.end()) return true;
    }
    return false;
  };
  if (auto* list = xqPageGalleyList(page)) {
    for (XQVisual* gv : *list) {
      XQGalley* o = xqTLGalleyOf(gv);
      if (!o || o == grower || o->removed || moves(gv)) continue;
      int walked = 0;
      for (XQTextLine* l = o->firstLine; InBox(l, o) && walked < kMaxWalk; l = l->next, ++walked) {
        XQRect ink{};
        if (InkOf(l, &ink) && Meet(ink, now, 1.0f) && !Meet(ink, was, 1.0f)) return gv;
      }
    }
  }
  int walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v && walked < kMaxWalk; v = xqVisNextInOrder(v), ++walked) {
    if ((v->type != XQ_VIS_IMAGE && v->type != XQ_VIS_INLINE_IMAGE) || v->hidden || moves(v)) continue;
    const XQRect b = xqRectNormalised(v->bbox);
    if (Meet(b, now, 1.0f) && !Meet(b, was, 1.0f)) return v;
  }
  return nullptr;
}

// A line of running text: its measure a good part of the frame's width
// and its letters filling most of it.
bool BodyLine(const XQTextLine* l, const XQRect& ink, const XQRect& frame) {
  const float measure = l->endX - l->startX, width = frame.right - frame.left;
  return width > 0 && measure >= 0.3f * width && ink.right - ink.left >= 0.5f * measure;
}

// Whether some line of `g` that does not stand beside `text` runs across
// where it stands with nothing drawn between them but what is drawn for
// the box itself (`own`): inside every panel or frame that holds the box's
// text, no rule across the box between the line and it. Then the lines
// beside the box were shortened to make room for it. A label inside a
// panel, the text beside it set in the panel's column and the lines across
// it outside the panel, is no box they were set round.
bool ShortenedFor(XQPage* page, XQGalley* g, const XQRect& text, const std::vector<XQVisual*>& own) {
  const float across = text.right - text.left, middle = (text.top + text.bottom) / 2;
  std::vector<XQRect> holders, rules;
  int walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v && walked < kMaxWalk; v = xqVisNextInOrder(v), ++walked) {
    if (v->type != XQ_VIS_PATH || v->hidden || std::find(own.begin(), own.end(), v) != own.end()) continue;
    const XQRect b = xqRectNormalised(v->bbox);
    if (b.left <= text.left + 1 && b.right >= text.right - 1 && b.bottom <= text.bottom + 1 && b.top >= text.top - 1) {
      holders.push_back(b);
    } else if (SharedWidth(b, text) >= 0.9f * across && (b.bottom >= middle || b.top <= middle)) {
      rules.push_back(b);
    }
  }
  walked = 0;
  for (XQTextLine* l = g->firstLine; InBox(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
    XQRect ink{};
    if (!InkOf(l, &ink) || SharedHeight(ink, text) > 0 || !(SharedWidth(ink, text) > 0.5f * across)) continue;
    const float ink_area = Height(ink) * (ink.right - ink.left);
    bool open = true;
    for (const XQRect& h : holders) {
      const float shared_h = SharedHeight(ink, h), shared_w = SharedWidth(ink, h);
      open = open && shared_h > 0 && shared_w > 0 && shared_h * shared_w >= 0.5f * ink_area;
    }
    // The band from the line to the middle of the box's text.
    const float low = ink.bottom >= middle ? middle : ink.top, high = ink.bottom >= middle ? ink.bottom : middle;
    for (const XQRect& r : rules) open = open && !(r.bottom >= low - 0.5f && r.top <= high + 0.5f);
    if (open) return true;
  }
  return false;
}

bool OnPage(XQPage* page, const XQVisual* v) {
  int walked = 0;
  for (XQVisual* o = xqPageFirstVisual(page); o && walked < kMaxWalk; o = xqVisNextInOrder(o), ++walked) {
    if (o == v) return true;
  }
  return false;
}

}  // namespace

std::vector<XQSideBox> xqTLSideBoxesBeside(XQTextLine* from) {
  std::vector<XQSideBox> found;
  XQGalley* g = xqTLGalleyOfLine(from);
  XQPage* page = from ? from->page : nullptr;
  if (!g || !page || xqPageGetQuadrant(page) != 0 || xqGalleyIsTurned(g)) return found;
  auto* list = xqPageGalleyList(page);
  if (!list || list->size() < 2) return found;
  // The lines that move, as they stand, with where they print.
  struct Moving {
    const XQTextLine* line;
    XQRect ink;
  };
  // The first line that prints tells which boxes can stand beside the
  // lines; the rest are read only once a box does (most shifts have none,
  // and reading every line below each shift made a page's edits square).
  XQRect first{};
  XQTextLine* first_line = nullptr;
  {
    int walked = 0;
    for (XQTextLine* l = from; InBox(l, g) && walked < kMaxWalk && !first_line; l = l->next, ++walked) {
      if (InkOf(l, &first)) first_line = l;
    }
  }
  if (!first_line) return found;
  std::vector<Moving> lines;
  bool lines_read = false;
  const auto read_lines = [&] {
    if (lines_read) return;
    lines_read = true;
    int walked = 0;
    for (XQTextLine* l = from; InBox(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
      XQRect ink{};
      if (InkOf(l, &ink)) lines.push_back({l, ink});
    }
  };
  const XQRect frame = xqRectNormalised(g->group.header.bbox);
  for (XQVisual* bv : *list) {
    XQGalley* b = xqTLGalleyOf(bv);
    if (!b || b == g || b->removed || bv->hidden || !b->firstLine || xqGalleyIsTurned(b)) continue;
    if (!Meet(xqRectNormalised(bv->bbox), frame, 0.0f)) continue;
    XQRect text{};
    float size = 0;
    if (!TextArea(b, &text, &size)) continue;
    // Inside the frame across, starting no higher than the first line that
    // moves: a box beside lines that stay is theirs.
    if (text.left < frame.left - 1 || text.right > frame.right + 1) continue;
    if (text.top > first.top + 0.3f * Height(first)) continue;
    if (text.bottom > first.top) {
      // Above the lines that move altogether.
      continue;
    }
    try {
      read_lines();
    } catch (const std::bad_alloc&) {
      yzvErrorClear();
      return {};
    }
    // Beside one of the moving lines at least, each of them that shares its
    // height keeping to one side of it, its measure ending short of it.
    int beside = 0;
    const auto clear = [&](const XQRect& r) {
      for (const Moving& m : lines) {
        const float shared = SharedHeight(m.ink, r);
        if (!(shared > 0.25f * Height(m.ink))) continue;
        const bool right_of = m.ink.left >= r.right - 0.5f && m.line->startX >= r.right - 1;
        const bool left_of = m.ink.right <= r.left + 0.5f && m.line->endX > 0 && m.line->endX <= r.left + 1;
        if (!right_of && !left_of) return false;
        // Shortened for it: its text runs on to the next line. A short last
        // line beside a box (a page number, a heading's title on the row of
        // its number) was never set round it, nor was a piece of a formula
        // set in a narrow measure of its own beside another piece.
        if (shared > 0.5f * Height(m.ink) && !xqTLEndsPara(m.line) && !xqTLEndsBreak(m.line) &&
            BodyLine(m.line, m.ink, frame)) {
          ++beside;
        }
      }
      return true;
    };
    // Lines of running text are set round it, and lines of the box
    // elsewhere run across where it stands (looked at below, with what is
    // drawn about it).
    if (!clear(text) || beside == 0) continue;
    XQSideBox side;
    side.box = b;
    side.area = text;
    side.textTop = text.top;
    side.textLeft = text.left;
    XQVisual* self = Movable(bv, frame);
    if (self != bv) continue;  // moved only with a group of more
    try {
      // A panel may stand out a little past the frame's edge, as it does
      // past its own text.
      const float out = std::max(6.0f, 1.5f * size);
      const XQRect reach{frame.top + out, frame.left - out, frame.bottom - out, frame.right + out};
      if (!DrawnAbout(page, text, out, reach, clear, &side.drawn, &side.area)) continue;
      if (!ShortenedFor(page, g, text, side.drawn)) continue;
      found.push_back(std::move(side));
    } catch (const std::bad_alloc&) {
      yzvErrorClear();
      return {};
    }
    if (found.size() > kMaxSideBoxes) return {};
  }
  return found;
}

int xqTLMoveSideBoxes(XQPage* page, XQGalley* grower, const std::vector<XQSideBox>& boxes, float dy) {
  if (!page || !grower || boxes.empty() || !std::isfinite(dy) || std::fabs(dy) <= 0.01f) return 0;
  const XQRect crop = xqRectNormalised(xqPageGetCropBox(page));
  std::vector<XQVisual*> moving;
  // Only the page being edited keeps moves to tell.
  std::erase_if(g_moves, [&](const SideMove& m) { return m.page != page; });
  try {
    for (const XQSideBox& s : boxes) {
      SideMove* m = MoveOf(grower, s.box);
      if (!m) {
        g_moves.push_back(SideMove{page, grower, s.box, s.drawn.size(), s.textTop, s.textLeft});
        m = &g_moves.back();
      }
      const XQRect now = Shifted(s.area, dy);
      const bool off = now.bottom < crop.bottom - 0.5f || now.top > crop.top + 0.5f;
      XQVisual* into = off ? nullptr : RunsInto(page, grower, boxes, s.area, now);
      if (off || into) {
        m->stayed = true;
        m->offPage = off;
        m->into = into;
        m->moved += dy;
        continue;
      }
      moving.push_back(&s.box->group.header);
      moving.insert(moving.end(), s.drawn.begin(), s.drawn.end());
    }
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqTLMoveSideBoxes");
    return 4;
  }
  if (moving.empty()) return 0;
  if (const int status = xqPageMoveObjectsDown(page, moving.data(), moving.size(), dy)) return status;
  XQTLTrialMovesScope::NoteObjects(page, moving, dy);
  return 0;
}

void xqTLForgetSideBoxMoves() { g_moves.clear(); }

std::vector<std::string> xqTLTakeSideBoxMoves(XQGalley* grower, const char* grower_name,
                                              const std::function<std::string(XQVisual*)>& name) {
  std::vector<std::string> said;
  std::vector<SideMove> mine;
  for (auto m = g_moves.begin(); m != g_moves.end();) {
    if (m->grower == grower) {
      mine.push_back(*m);
      m = g_moves.erase(m);
    } else {
      ++m;
    }
  }
  if (!grower || mine.empty()) return said;
  XQPage* page = grower->firstLine ? grower->firstLine->page : nullptr;
  auto* list = page ? xqPageGalleyList(page) : nullptr;
  if (!list) return said;
  const int page_number = xqPageGetIndex(page) + 1;
  // A grower named with its page says the page once.
  char on_page[32] = "";
  if (!grower_name || !std::strstr(grower_name, "page")) std::snprintf(on_page, sizeof on_page, " on page %d", page_number);
  for (const SideMove& m : mine) {
    // Only a box the page still holds is told of.
    if (m.page != page || std::find(list->begin(), list->end(), &m.box->group.header) == list->end() ||
        m.box->removed) {
      continue;
    }
    std::string box_name;
    if (name) box_name = name(&m.box->group.header);
    XQRect text{};
    float size = 0;
    const bool has_text = TextArea(m.box, &text, &size);
    if (box_name.empty()) {
      // Named where it stood, as the boxes a push moved are.
      char at[64] = "";
      std::snprintf(at, sizeof at, "at %.0f, %.0f", double(m.left), double(m.top));
      box_name = at;
    }
    const std::string drawn =
        m.drawn == 0 ? "" : m.drawn == 1 ? " and the shape drawn about it" : " and the shapes drawn about it";
    char text_out[512];
    if (m.stayed) {
      if (!(std::fabs(m.moved) > 0.005f)) continue;
      std::string why = "it would run off the page";
      if (m.into) {
        const bool picture = m.into->type == XQ_VIS_IMAGE || m.into->type == XQ_VIS_INLINE_IMAGE;
        std::string other = name && OnPage(page, m.into) ? name(m.into) : std::string();
        why = std::string("it would run into the ") + (picture ? "picture" : "text box") +
              (other.empty() ? std::string() : " " + other);
      }
      std::snprintf(text_out, sizeof text_out,
                    "Left in place: the text box %s%s, which the lines of the text box %s%s run around, "
                    "stays where it was while those lines moved %s %.2f points: %s",
                    box_name.c_str(), drawn.c_str(), grower_name ? grower_name : "", on_page,
                    m.moved < 0 ? "down" : "up", double(std::fabs(m.moved)), why.c_str());
      said.emplace_back(text_out);
      continue;
    }
    if (!has_text) continue;
    // The net move since it was first taken along: a trial put back moved
    // it nowhere.
    const float by = text.top - m.top;
    if (!(std::fabs(by) > 0.005f)) continue;
    std::snprintf(text_out, sizeof text_out,
                  "Moved: the text box %s%s beside the text box %s%s moved %s by %.2f points with the "
                  "lines that run around it",
                  box_name.c_str(), drawn.c_str(), grower_name ? grower_name : "", on_page,
                  by < 0 ? "down" : "up", double(std::fabs(by)));
    said.emplace_back(text_out);
  }
  return said;
}

}  // namespace kyv::Qestra
