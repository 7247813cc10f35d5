#include "Qestra/xqd/xqtldecorate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvertical.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

bool ValidKind(int kind) { return kind == 0 || kind == 1; }

// The size a line's automatic offset and thickness go by: the size the
// glyphs are shown at. Text written with "1 Tf" and the size in its text
// matrix (as the engine writes it) has a font size of 1: its underline
// read back from a saved page was drawn a sixth as far down and as thick
// under 6-point letters.
float SizeOf(const XQTextVisual* c) { return xqTLCharShownSize(c); }

// A column's glyph's size on the page, down its column: a glyph written
// again on its own is read back at a size of 1 in a matrix of its size.
float ColumnSizeOf(const XQTextVisual* c) {
  const float down = std::hypot(c->matrix[2], c->matrix[3]);
  return down > 0 && std::isfinite(down) ? down : SizeOf(c);
}

bool IsBlank(const XQTextVisual* c) {
  const uint32_t u = xqTLCharCode(c);
  return u <= 32 || u == kXQCharSyntheticSpace;
}

// Text no one sees (render mode 3 or 7: a scan's text layer, a clip): its
// decoration is not seen either. Control characters are invisible by
// their own design and take no part in this.
bool Unseen(const XQTextVisual* c) {
  const int mode = c->render & 7;
  return (mode == 3 || mode == 7) && !xqTLIsControlChar(c);
}

// Whether a glyph goes down from its start to its end, against its y axis,
// as a column's do.
bool GoesDown(const XQTextVisual* c) {
  const XQPoint a = xqTLCharStart(c), b = xqTLCharEnd(c);
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len = std::hypot(dx, dy), up = std::hypot(c->matrix[2], c->matrix[3]);
  return len > 0 && up > 0 && -(dx * c->matrix[2] + dy * c->matrix[3]) >= 0.9f * len * up;
}

// Whether the character carries a decoration line that is drawn: an unseen
// letter ends the line, an unseen blank between seen letters does not.
bool DrawnOn(const XQTextVisual* c, int kind) {
  return xqTLCharDecorationOn(c, kind) && (IsBlank(c) || !Unseen(c));
}

}  // namespace

float xqTLDecorationDefaultOffset(int kind, float size) {
  return kind == 1 ? 0.33333334f * size : -0.0757f * size;
}

float xqTLDecorationDefaultThickness(float size) { return 0.0493f * size; }

size_t xqTLDecorationSize() { return sizeof(XQDecoration); }

int xqTLDecorationOn(const XQDecoration* record, int kind) {
  return record && ValidKind(kind) ? record->slot[kind].on : 0;
}

int xqTLCharDecorationOn(const XQTextVisual* c, int kind) { return c ? xqTLDecorationOn(c->decoration, kind) : 0; }

void xqTLDecorationInit(XQDecoration* record) {
  if (!record) return;
  std::memset(static_cast<void*>(record), 0, sizeof(XQDecoration));
  for (XQDecorationSlot& s : record->slot) {
    s.autoOffset = s.autoThickness = s.textColour = 1;
    s.colour.type = 1;
    s.colour.count = 1;
  }
}

XQDecoration* xqTLDecorationCopy(XQPage* page, const XQDecoration* record) {
  if (!page || !record) return nullptr;
  return static_cast<XQDecoration*>(xqChainCopy(xqPageGetObjectChain(page), record, sizeof(XQDecoration)));
}

int xqTLCharSetDecoration(XQPage* page, XQTextVisual* c, int kind, int on) {
  if (!c || !page || !ValidKind(kind)) return 0;
  if (!c->decoration && !on) return 0;
  XQDecoration fresh;
  xqTLDecorationInit(&fresh);
  XQDecoration* own = xqTLDecorationCopy(page, c->decoration ? c->decoration : &fresh);
  if (!own) return yzvErrorGet() ? yzvErrorGet() : 4;
  own->slot[kind].on = on ? 1 : 0;
  c->decoration = own;
  return xqPageMarkModified(page, &c->header);
}

int xqTLSelectSetDecoration(XQTextSelection* selection, int kind, int on, std::vector<uint32_t>* left) {
  if (!ValidKind(kind) || !xqTLSelectIsValid(selection)) return 0;
  XQPage* page = selection->line->page;
  XQUndoEdit edit(xqPageGetDoc(page), kind ? "strike" : "underline");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(selection->line)) return 4;
  struct Data {
    XQPage* page;
    int kind, on, status;
    const XQVisual* box;  // the last text box whose columns were marked
    std::vector<uint32_t>* left;
    const void* asked;  // the last box (or line of no box) asked whether its rules are drawn
    bool drawn;
  } data{page, kind, on, 0, nullptr, left, nullptr, true};
  const int status = xqTLSelectEnumChars(
      selection,
      [](XQTextVisual* c, XQTextLine* line, int, void* p) {
        auto* d = static_cast<Data*>(p);
        if (c->font && xqTLIsControlChar(c) && xqTLCharCode(c) != kXQCharSyntheticSpace) return 0;
        if (xqTLCharDecorationOn(c, d->kind) == (d->on ? 1 : 0)) return 0;
        if (d->on) {
          const void* box = line->galley ? static_cast<const void*>(line->galley) : line;
          if (box != d->asked) {
            d->asked = box;
            d->drawn = xqTLDecorationsDrawn(line);
          }
          // Switched on, it would say the text is decorated while the
          // saved page shows no line beside it.
          if (!d->drawn) {
            for (uint32_t u : d->left && !IsBlank(c) ? xqTLCharValues(c) : std::vector<uint32_t>()) {
              if (std::find(d->left->begin(), d->left->end(), u) == d->left->end()) d->left->push_back(u);
            }
            return 0;
          }
        }
        line->changed = 1;
        d->status = xqTLCharSetDecoration(d->page, c, d->kind, d->on);
        // A column's glyphs are all written again, those left alone too.
        if (!d->status && line->galley && line->galley != d->box) {
          d->box = line->galley;
          d->status = xqTLMarkColumnsWritten(line);
        }
        return d->status;
      },
      &data);
  if (status) return data.status ? data.status : status;
  xqPageNextSerial(page);
  edit.Commit();
  yzvErrorClear();
  return 0;
}

int xqTLBoxDropUndrawnDecorations(XQGalley* g, std::vector<uint32_t> left[2]) {
  XQTextLine* first = g ? g->firstLine : nullptr;
  if (!first || first->galley != &g->group.header || xqTLDecorationsDrawn(first)) return 0;
  int walked = 0;
  for (XQTextLine* l = first; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      if (!c || !c->decoration) continue;
      for (int kind = 0; kind < 2; ++kind) {
        if (!xqTLCharDecorationOn(c, kind)) continue;
        if (left && !xqTLIsControlChar(c)) {
          for (uint32_t u : xqTLCharValues(c)) {
            if (u > 32 && std::find(left[kind].begin(), left[kind].end(), u) == left[kind].end()) left[kind].push_back(u);
          }
        }
        if (const int status = xqTLCharSetDecoration(l->page, c, kind, 0)) return status;
        l->changed = 1;
      }
    }
  }
  return 0;
}

void xqTLDecorationPathsForLine(XQTextLine* line, std::vector<XQDecorationPath>& out) {
  if (!line) return;
  bool decorated = false;
  // Most lines carry no decoration: their characters are looked at once,
  // without a call per character and kind.
  for (int i = 0; !decorated && i < line->count; ++i) {
    const XQTextVisual* c = line->chars[i];
    decorated = c && c->decoration && (c->decoration->slot[0].on || c->decoration->slot[1].on);
  }
  if (!decorated) return;
  // A column's rules run down beside (or through) its glyphs.
  const bool column = xqTLLineIsVertical(line);
  for (int kind = 0; kind < 2; ++kind) {
    int i = 0;
    while (i < line->count) {
      if (!DrawnOn(line->chars[i], kind)) {
        ++i;
        continue;
      }
      const XQDecorationSlot& slot = line->chars[i]->decoration->slot[kind];
      int end = i;
      float size_sum = 0;
      int sized = 0;
      int last_ink = -1;
      int down = -1;  // in a column: whether the run's glyphs go down it (1) or across (0)
      while (end < line->count && DrawnOn(line->chars[end], kind)) {
        const XQTextVisual* c = line->chars[end];
        // A column's run ends where its glyphs turn across, or back down.
        if (column && !IsBlank(c)) {
          const int d = GoesDown(c) ? 1 : 0;
          if (down >= 0 && d != down) break;
          down = d;
        }
        if (!IsBlank(c)) {
          last_ink = end;
          size_sum += column ? ColumnSizeOf(c) : SizeOf(c);
          ++sized;
        } else if (slot.spanSpace &&
                   (xqTLCharCode(c) == kXQCharSyntheticSpace || (!xqTLIsControlChar(c) && !Unseen(c)))) {
          // A decoration that spans spaces is drawn over a run of nothing
          // else too: a redaction bar covers text that is gone (its
          // characters are spaces of the control font).
          last_ink = end;
          size_sum += column ? ColumnSizeOf(c) : SizeOf(c);
          ++sized;
        }
        ++end;
      }
      if (last_ink >= i && sized > 0) {
        const float s = size_sum / float(sized);
        const float offset = slot.autoOffset ? xqTLDecorationDefaultOffset(kind, s) : slot.offset;
        const float thickness = slot.autoThickness ? xqTLDecorationDefaultThickness(s) : slot.thickness;
        const XQPoint a = xqTLCharStart(line->chars[i]);
        const XQPoint b = xqTLCharEnd(line->chars[last_ink]);
        XQDecorationPath p{};
        const XQMatrix m = xqMatrixFromArray(line->chars[i]->matrix);
        const float along = std::hypot(m.a, m.b);
        if (column && xqTLColumnRule(line->chars[i], line->chars[last_ink], kind, s, !slot.autoOffset, slot.offset,
                                     thickness, slot.startExtension, slot.endExtension, p.corner)) {
          p.turned = true;
          p.rect = XQRect{p.corner[0].y, p.corner[0].x, p.corner[0].y, p.corner[0].x};
          for (const XQPoint& q : p.corner) {
            p.rect = XQRect{std::max(p.rect.top, q.y), std::min(p.rect.left, q.x), std::min(p.rect.bottom, q.y),
                            std::max(p.rect.right, q.x)};
          }
        } else if (!(along > 0) || (m.a > 0 && std::fabs(m.b) <= 1e-4f * along && m.d > 0)) {
          const float y = a.y + offset;
          p.rect = XQRect{y + thickness / 2, a.x - slot.startExtension, y - thickness / 2, b.x + slot.endExtension};
        } else {
          // Across the line toward the glyphs' up, which a turned or
          // mirrored line does not have along the page's y: taken as the
          // page's, its line lay along the wrong side or had no length.
          const XQPoint u{m.a / along, m.b / along};
          XQPoint n{-u.y, u.x};
          if (n.x * m.c + n.y * m.d < 0) n = XQPoint{-n.x, -n.y};
          const XQPoint from{a.x - u.x * slot.startExtension, a.y - u.y * slot.startExtension};
          const XQPoint to{b.x + u.x * slot.endExtension, b.y + u.y * slot.endExtension};
          const float under = offset - thickness / 2, over = offset + thickness / 2;
          p.turned = true;
          p.corner[0] = XQPoint{from.x + n.x * under, from.y + n.y * under};
          p.corner[1] = XQPoint{to.x + n.x * under, to.y + n.y * under};
          p.corner[2] = XQPoint{to.x + n.x * over, to.y + n.y * over};
          p.corner[3] = XQPoint{from.x + n.x * over, from.y + n.y * over};
          p.rect = XQRect{p.corner[0].y, p.corner[0].x, p.corner[0].y, p.corner[0].x};
          for (const XQPoint& q : p.corner) {
            p.rect = XQRect{std::max(p.rect.top, q.y), std::min(p.rect.left, q.x), std::min(p.rect.bottom, q.y),
                            std::max(p.rect.right, q.x)};
          }
        }
        p.overGlyphs = false;
        for (int k = i; k <= last_ink && !p.overGlyphs; ++k) p.overGlyphs = !xqTLIsControlChar(line->chars[k]);
        const XQColour* text = xqTextColourGet(&line->chars[i]->fill);
        p.colour = slot.textColour && text ? *text : slot.colour;
        p.colour.alternate = nullptr;
        p.kind = kind;
        out.push_back(p);
      }
      i = end;
    }
  }
}

void xqTLDecorationPathsForGalley(XQGalley* galley, std::vector<XQDecorationPath>& out) {
  if (!galley) return;
  int walked = 0;
  for (XQTextLine* l = galley->firstLine; l && l->galley == &galley->group.header && walked < 100000;
       l = l->next, ++walked) {
    xqTLDecorationPathsForLine(l, out);
  }
}

void xqTLDecorationPathsForPage(XQPage* page, std::vector<XQDecorationPath>& out) {
  auto* list = page ? xqPageGalleyList(page) : nullptr;
  if (!list) return;
  for (XQVisual* v : *list) xqTLDecorationPathsForGalley(xqTLGalleyOf(v), out);
}

}  // namespace kyv::Qestra
