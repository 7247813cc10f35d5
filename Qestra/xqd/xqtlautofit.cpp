#include "Qestra/xqd/xqtlautofit.h"

#include <cfloat>
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <unordered_set>
#include <cmath>

#include "Common/Exception.h"
#include "Common/Rect.h"
#include "PDF/Element.h"
#include "PDF/ElementBBox.h"
#include "PDF/ElementReaderDynamicImpl.h"
#include "PDF/GState.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqgeometry.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlchar-inl.h"
#include "Qestra/xqd/xqtldrawnover.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtlgalleytransform.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtljustify.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlspacing.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtlundo.h"
#include "Qestra/xqd/xqtlwalk.h"
#include "Qestra/xqd/xqtlwidgets.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxLines = 100000;
// 5 % steps from 1 to 0.05 or 20 take fewer than 100.
constexpr int kMaxSteps = 100;

bool Has(SDF::Obj* dict, const char* key) { return dict && xqObjIsKind(dict, 1) && xqDictFind(dict, key); }

void ReadInt(SDF::Obj* dict, const char* key, int32_t* out) {
  SDF::Obj* v = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, key) : nullptr;
  if (v && xqObjIsKind(v, 5) && std::isfinite(xqObjGetDouble(v))) *out = int32_t(xqObjGetDouble(v));
}

void ReadFloat(SDF::Obj* dict, const char* key, float* out) {
  SDF::Obj* v = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, key) : nullptr;
  if (v && xqObjIsKind(v, 5) && std::isfinite(xqObjGetDouble(v))) *out = float(xqObjGetDouble(v));
}

// Lays a character out again as xqTextLayout does. A glyph not written
// down a column is laid out across whatever its matrix, and what that
// reads of the font and of the character's own keys is read once for the
// characters of a line in one font (neither raised nor with keys of their
// own): the fitting lays out every character at every step. Whether a
// character is written down a column is its font's answer: asked once for
// each font (and dictionary) of the line.
class LineLayout {
 public:
  // Whether Lay sets `c` (a character with a font) anew from its matrix
  // alone: its glyphs' places, quads and box are all written again.
  bool LaysAcross(const XQTextVisual* c) { return c->string && !Vertical(c); }

  void Lay(XQTextVisual* c, XQMatrix& m) {
    if (!LaysAcross(c)) {
      xqTextLayout(c, m);
      return;
    }
    if (std::fabs(c->rise) > 0.0005f || c->props) {
      xqTextLayoutWith(c, m, xqTextLayoutShared(c, m));
      return;
    }
    const bool unicode = xqTextIsUnicode(c);
    if (!known_ || font_ != c->font || unicode_ != unicode) {
      shared_ = xqTextLayoutShared(c, m);
      font_ = c->font;
      unicode_ = unicode;
      known_ = true;
    }
    xqTextLayoutWith(c, m, shared_);
  }

 private:
  bool Vertical(const XQTextVisual* c) {
    if (!asked_ || asked_font_ != c->font || asked_dict_ != c->fontDict) {
      vertical_ = xqTLCharIsVertical(c);
      asked_font_ = c->font;
      asked_dict_ = c->fontDict;
      asked_ = true;
    }
    return vertical_;
  }

  bool asked_ = false, vertical_ = false;
  const void* asked_font_ = nullptr;
  const SDF::Obj* asked_dict_ = nullptr;
  bool known_ = false;
  const void* font_ = nullptr;
  bool unicode_ = false;
  XQTextLayoutShared shared_;
};

// Scales every printing character of the galley's lines to scale times
// its size before any fitting.
void ScaleLine(XQTextLine* l, float ratio) {
  {
    LineLayout layout;
    // The layout keeps the distance from each character to the next as the
    // text's own spacing: the distances scale with the text, or smaller
    // text would stand letter-spaced and larger text overprinted.
    // A raised or lowered character is measured from where it stands on
    // the baseline (its matrix's origin): its rise scales with its size
    // when it is laid out again, and moved by the scaled rise as well, a
    // note's raised number sank by the scale once more at every step.
    const auto on_baseline = [](const XQTextVisual* c) {
      return std::fabs(c->rise) > 0.0005f && c->font ? XQPoint{c->matrix[4], c->matrix[5]} : xqTLCharStart(c);
    };
    const XQPoint origin = l->count > 0 ? on_baseline(l->chars[0]) : XQPoint{};
    // A list item's text stands at its tab after the label: the label
    // scales where it stands, and the text from where it starts, which
    // stays while the label at its new size leaves a quarter em of the
    // text before it; else the text moves as the label's end does.
    // Scaled from the label's place, the tab closed or opened with it.
    const int text_at = xqTLLineIsVertical(l) ? -1 : xqJListItemTextStart(l);
    XQPoint text_origin = origin, text_move{};
    if (text_at > 0) {
      text_origin = on_baseline(l->chars[text_at]);
      // A space glyph after the label whose note holds the item's tab (over
      // a word space wide, as an import notes it) is blank: the label ends
      // before it. Taken for the label's end, it moved a narrow tab.
      int label_last = text_at - 1;
      if (const XQTextVisual* s = l->chars[label_last]; label_last > 0 && !tlchar::IsControl(s) &&
                                                        tlchar::CharCode(s) == 32 && s->gapNext == s && s->gapSpaces > 1.2f) {
        --label_last;
      }
      const XQPoint label_end = xqTLCharEnd(l->chars[label_last]);
      const float run_x = text_origin.x - origin.x, run_y = text_origin.y - origin.y;
      const float run = std::hypot(run_x, run_y);
      // Along the line from the label's start: where the label ends at its
      // new size, and where the text starts.
      const float ends = run > 0 ? ((label_end.x - origin.x) * run_x + (label_end.y - origin.y) * run_y) / run : 0.0f;
      const float em = xqTLCharShownSize(l->chars[text_at]) * ratio;
      if (!(run > 0) || ends * ratio > run - 0.25f * em) {
        const float by = run > 0 ? ends * (ratio - 1) / run : 0.0f;
        text_move = {run_x * by, run_y * by};
      }
    }
    // One pass over the characters: each is moved and then scaled, and
    // reads no other character (the starts it moves from were taken above),
    // so it ends as a pass moving every character and then one scaling
    // every one left it.
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      const bool control = tlchar::IsControl(c);
      if (i > 0) {
        const XQPoint at = on_baseline(c);
        const XQPoint from = text_at > 0 && i >= text_at ? text_origin : origin;
        const XQPoint shift = text_at > 0 && i >= text_at ? text_move : XQPoint{};
        const XQPoint d = {(at.x - from.x) * (ratio - 1) + shift.x, (at.y - from.y) * (ratio - 1) + shift.y};
        if (std::fabs(d.x) > 1e-4f || std::fabs(d.y) > 1e-4f) {
          // A character laid out across below is set from its matrix: its
          // pen moves, and the rest of it is written anew there.
          if (c->font && !control && layout.LaysAcross(c)) {
            c->matrix[4] += d.x;
            c->matrix[5] += d.y;
          } else {
            xqTLMoveChar(c, d);
          }
        }
      }
      // The room a justified line's fit put after the character scales
      // with the distances: noted at the old size, the next copy took the
      // fit's squeeze for the letters' own and squeezed them again.
      c->spreadExtra *= ratio;
      c->spreadPlaced *= ratio;
      // A space made for a gap notes the size the gap now stands at: read
      // at its own size, the gap this moved with the text passed for one a
      // size change left as it stood, and was scaled a second time.
      if (control && tlchar::CharCode(c) == kXQCharSyntheticSpace) {
        c->originalSize = (c->originalSize > 0 ? c->originalSize : xqTLCharShownSize(c)) * ratio;
      }
      if (control || !c->font) continue;
      for (int k = 0; k < 4; ++k) c->matrix[k] *= ratio;
      c->size *= ratio;
      c->fontSize *= ratio;
      c->header.bbox = XQRect{};
      XQMatrix m = xqMatrixFromArray(c->matrix);
      layout.Lay(c, m);
    }
    // A space made for the tab notes the gap as it now stands, in spaces of
    // the label before it (at its new size): read from the note, the gap
    // scaled with the label all the same.
    for (int i = text_at - 1; i > 0; --i) {
      XQTextVisual* c = l->chars[i];
      if (!tlchar::IsControl(c) || tlchar::CharCode(c) != kXQCharSyntheticSpace) continue;
      if (!(c->gapSpaces > 0)) continue;
      int before = i - 1;
      while (before >= 0 && tlchar::IsControl(l->chars[before])) --before;
      const float space = before >= 0 ? xqTLSpaceWidth(l->chars[before]) : 0.0f;
      const float gap = xqPageToDisplay(l->page, xqTLCharStart(l->chars[text_at])).x -
                        xqPageToDisplay(l->page, xqTLCharStart(c)).x;
      if (space > 0 && gap > 0) c->gapSpaces = gap / space;
    }
    // A column of vertical writing is not set again by the reflow: its box
    // is taken here, or the fit measures the column at its old size.
    if (xqTLLineIsVertical(l)) xqTLComputeBBox(l);
    l->changed = l->edited = 1;
    l->reflowLast = 1;
  }
}

void ApplyScale(XQGalley* g, double from, double to) {
  const float ratio = float(to / from);
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    ScaleLine(l, ratio);
  }
}

// How far the galley's last line reaches below its frame (negative: room left).
float Overset(XQGalley* g) {
  const XQDisplayRect frame = xqPageRectToDisplay(g->firstLine->page, g->group.header.bbox);
  float lowest = frame.top;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    // Lines that only end the text (or fill the frame) take no room.
    if (xqTLHasInk(l)) lowest = std::min(lowest, l->bbox.bottom);
  }
  return frame.bottom - lowest;
}

// Whether some line of the galley prints: an empty box has no text to
// enlarge, and a scale it took would be applied to the text it gets next.
bool HasInk(XQGalley* g) {
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    if (xqTLHasInk(l)) return true;
  }
  return false;
}

// The fit test: 1 overset, 2 underset, 3 fits (the text ends at most a
// fifth of its last line's height above the frame's bottom), with the
// amount the text reaches below the frame (1,000,000 when a line
// overflows). Text that reaches below the frame at all is overset: a fit
// never leaves text outside its box.
struct FitResult {
  int kind;
  float amount;
};

FitResult FitTest(XQGalley* g) {
  float height = 0;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    if (l->overflowFlag) return {1, 1000000};
    if (l->count > 0) height = std::max(0.0f, l->bbox.top - l->baseline);
  }
  const float amount = Overset(g);
  if (amount > 0.01f) return {1, amount};
  if (amount < -0.2f * height - 0.01f) return {2, amount};
  return {3, amount};
}

// The galley's keys a fit writes, as they were and as the fit left them:
// undo and redo put them back with the text.
class FitKeysAction : public XQUndoAction {
public:
  explicit FitKeysAction(SDF::Obj* dict) : m_dict(dict) { Read(m_before); }
  void Finish() { Read(m_after); }
  bool Changed() const { return m_before != m_after; }
  void Undo() override { Write(m_before); }
  void Redo() override { Write(m_after); }

private:
  static constexpr const char* kKeys[5] = {"LeadingAdjust", "ParaAdjust", "TS", "FontAdjust", "AbsMinFontSize"};
  struct Value {
    bool present = false;
    double number = 0;
    bool operator==(const Value& o) const { return present == o.present && number == o.number; }
  };
  using Values = std::array<Value, 5>;
  void Read(Values& out) const {
    for (size_t i = 0; i < out.size(); ++i) {
      SDF::Obj* v = m_dict && xqObjIsKind(m_dict, 1) ? xqDictFind(m_dict, kKeys[i]) : nullptr;
      out[i] = Value{v && xqObjIsKind(v, 5), v && xqObjIsKind(v, 5) ? xqObjGetDouble(v) : 0};
    }
  }
  void Write(const Values& in) const {
    if (!m_dict || !xqObjIsKind(m_dict, 1)) return;
    for (size_t i = 0; i < in.size(); ++i) {
      if (in[i].present) {
        xqDictPutNumber(m_dict, kKeys[i], in[i].number);
      } else if (xqDictFind(m_dict, kKeys[i])) {
        xqDictRemove(m_dict, kKeys[i]);
      }
    }
  }
  SDF::Obj* m_dict;
  Values m_before, m_after;
};

void MarkAll(XQTextLine* first) {
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) l->reflowLast = 1;
}

void UnmarkAll(XQTextLine* first) {
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) l->reflowLast = 0;
}

float GalleyNumber(XQGalley* g, const char* key) {
  SDF::Obj* dict = g && g->galleyDict && xqObjIsKind(g->galleyDict, 1) ? g->galleyDict : nullptr;
  SDF::Obj* v = dict ? xqDictFind(dict, key) : nullptr;
  return v && xqObjIsKind(v, 5) && std::isfinite(xqObjGetDouble(v)) ? float(xqObjGetDouble(v)) : 0.0f;
}

// Sizes here are the shown ones (xqTLCharShownSize), as the size setter
// takes them: a galley of "1 Tf" text grown by a 2-point adjustment was
// made three times its size.
bool IsSized(const XQTextVisual* c) {
  return c && !xqTLIsControlChar(c) && c->font && std::fabs(c->fontSize) > 0.0005f && xqTLCharShownSize(c) > 0.0005f;
}

// Each sized character of the galley's chain to the size `want` gives it
// (0: leave it), as one change with one reflow.
template <typename Want>
int ResizeChain(XQGalley* g, const char* name, bool reflow, Want want) {
  const XQTLKeepTopScope keep_top;  // sizes of a fit
  XQTextSelection* all = xqTLChainSelection(g->firstLine);
  if (!all) return yzvErrorGet();
  struct Data {
    Want* want;
  } data{&want};
  const int status = xqTLSelectChangeChars(
      all, name,
      [](XQTextVisual* c, XQTextLine*, void* p) {
        if (!IsSized(c)) return 0;
        const float size = (*static_cast<Data*>(p)->want)(c);
        if (size > 0 && std::fabs(size - xqTLCharShownSize(c)) > 0.0005f) xqTLCharScaleToSize(c, size);
        return 0;
      },
      &data, reflow ? 1 : 0, 1);
  xqTLSelectFree(all);
  return status;
}

// Walks every sized character of the galley's chain.
template <typename Fn>
void EachSized(XQGalley* g, Fn fn) {
  int walked = 0;
  for (XQTextLine* l = xqTLFirstOfChain(g->firstLine); l && walked < kMaxLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      if (IsSized(l->chars[i])) fn(l->chars[i]);
    }
  }
}

// The spacing family: word spacing, then character spacing, each searched
// by halving between its bounds, then the leading factor and the space
// after paragraphs, each by a secant step and a walk. Every trial reflows
// the chain; spacing trials are taken off again afterwards (the layout
// keeps the last one until its paragraph is set anew).
class SpacingFit {
public:
  SpacingFit(XQGalley* g, const XQAutoFitSettings& s)
      : m_g(g), m_s(s), m_first(g->firstLine), m_fill(g->vAlign == 'F' || s.alignment == 'F') {}

  int Run() {
    xqTLSetLeadingAdjust(m_first, 0);
    xqTLSetParaAdjust(m_first, 0);
    if (const int status = xqTLClearFontAdjust(m_g, 1)) return status;
    if (m_s.onlyFitIfOverSet) {
      MarkAll(m_first);
      if (const int status = xqTLReflow(m_first)) return status;
      if (FitTest(m_g).kind != 1) return 0;
      // Only tightening.
      m_s.maxCharSpace = std::min(m_s.maxCharSpace, 0);
      m_s.maxWordSpace = std::min(m_s.maxWordSpace, 0);
      m_s.maxLeading = std::min(m_s.maxLeading, 1.0f);
    }
    MarkAll(m_first);
    if (const int status = xqTLReflow(m_first)) return status;
    FitResult fit = FitTest(m_g);
    if (Filled(fit)) return 0;
    // Text ending within a fifth of a line of the foot keeps its spacing;
    // a box that spreads its lines still takes up that room by its leading.
    if (fit.kind != 3 && m_s.doWordSpace) {
      if (const int status = Bisect(true, float(m_s.minWordSpace), float(m_s.maxWordSpace), &fit)) return status;
    }
    if (fit.kind != 3 && m_s.doCharSpace) {
      if (const int status = Bisect(false, float(m_s.minCharSpace), float(m_s.maxCharSpace), &fit)) return status;
    }
    if (Filled(fit) || (!m_s.doLeading && !m_s.doParaSpace && !m_s.doFontSize)) return 0;
    // The spacing found stays on while the leading, paragraph space and
    // font size are searched.
    xqTLAddSpacing(m_first, m_word, m_char);
    int status = 0;
    if (m_s.doLeading) status = Secant(xqTLSetLeadingAdjust, m_s.minLeading, m_s.maxLeading, &fit);
    if (!status && !Filled(fit) && m_s.doParaSpace) {
      status = Secant(xqTLSetParaAdjust, m_s.minParaSpace, m_s.maxParaSpace, &fit);
    }
    if (!status && fit.kind != 3 && m_s.doFontSize) status = FitFontSize(&fit);
    xqTLAddSpacing(m_first, -m_word, -m_char);
    UnmarkAll(m_first);
    return status;
  }

private:
  // Budgets: a halving search ends within about 12 trials; a walk from the
  // secant guess rarely takes more than a few dozen (each trial is a
  // reflow of the chain).
  static constexpr int kMaxBisect = 64;
  static constexpr int kMaxWalk = 400;
  // A box that spreads its lines to its height is full when its text ends
  // this near its foot: the room the box reports as underset beyond it.
  static constexpr float kFullSlack = 0.01f;

  // Room left that the search should still take up: underset, or for a
  // box that spreads its lines, any room beyond the slack.
  bool Room(const FitResult& fit) const {
    return fit.kind == 2 || (fit.kind == 3 && m_fill && fit.amount < -kFullSlack);
  }
  bool Filled(const FitResult& fit) const { return fit.kind == 3 && !Room(fit); }

  int Trial(float word, float chr, FitResult* out) {
    xqTLAddSpacing(m_first, word, chr);
    const int status = xqTLReflow(m_first);
    xqTLAddSpacing(m_first, -word, -chr);
    UnmarkAll(m_first);
    *out = FitTest(m_g);
    return status;
  }

  int Bisect(bool word, float lo, float hi, FitResult* fit) {
    float cur = 0;
    for (int i = 0; i < kMaxBisect; ++i) {
      if (const int status = word ? Trial(cur, 0, fit) : Trial(m_word, cur, fit)) return status;
      if (fit->kind == 3) break;
      if (fit->kind == 2) {
        lo = cur;
      } else {
        hi = cur;
      }
      const float mid = (lo + hi) / 2;
      if (std::fabs(cur - mid) < 0.1f) break;
      cur = mid;
    }
    (word ? m_word : m_char) = cur;
    return 0;
  }

  int At(int (*set)(XQTextLine*, float), float v, FitResult* out) {
    if (const int status = set(m_first, v)) return status;
    MarkAll(m_first);
    const int status = xqTLReflow(m_first);
    *out = FitTest(m_g);
    return status;
  }

  int Secant(int (*set)(XQTextLine*, float), float lo, float hi, FitResult* fit) {
    if (!(hi >= lo)) return 0;
    FitResult at_lo{}, at_hi{};
    if (const int status = At(set, lo, &at_lo)) return status;
    *fit = at_lo;
    if (!Room(at_lo)) return 0;
    if (const int status = At(set, hi, &at_hi)) return status;
    *fit = at_hi;
    if (at_hi.kind != 1) return 0;
    float v = lo;
    const float span = at_hi.amount - at_lo.amount;
    if (span > 1e-6f && at_hi.amount < 100000) v = hi - (hi - lo) / span * at_hi.amount;
    v = std::clamp(v, lo, hi);
    float step = 0.01f, best = lo, best_amount = at_lo.amount;
    // Filling the height the walk goes on finer: a thousandth of the
    // leading still leaves a tall box's text points short of its foot.
    const float least_step = m_fill ? 0.0001f : 0.001f;
    int dir = 0;
    for (int i = 0; i < kMaxWalk; ++i) {
      if (const int status = At(set, v, fit)) return status;
      if (Filled(*fit)) return 0;
      const bool room = Room(*fit);
      const int want = room ? 1 : -1;
      if (room && std::fabs(fit->amount) < std::fabs(best_amount)) {
        best = v;
        best_amount = fit->amount;
      }
      if (dir && want != dir) step /= 2;
      if (step < least_step) break;
      // At a bound the walk can go no further that way.
      if ((want > 0 && v >= hi) || (want < 0 && v <= lo)) break;
      dir = want;
      v = std::clamp(v + float(dir) * step, lo, hi);
    }
    if (std::fabs(best - v) > 1e-6f) return At(set, best, fit);
    return 0;
  }

  int FontAt(float adjust, FitResult* out) {
    if (const int status = xqTLSetFontAdjust(m_first, adjust, m_s.absMinFontSize)) return status;
    MarkAll(m_first);
    const int status = xqTLApplyFontAdjust(m_g);
    *out = FitTest(m_g);
    return status;
  }

  // Whole points added to the original sizes: the bounds first, then from
  // the secant guess one point at a time, keeping the best underset value.
  // The sizes keep the last adjustment tried; the key goes back to 0.
  int FitFontSize(FitResult* fit) {
    int status = xqTLRestoreOriginalSizes(m_g);
    const float lo = std::round(m_s.minFontSize), hi = std::round(m_s.maxFontSize);
    auto finish = [&](int s) {
      if (s) {
        xqTLClearFontAdjust(m_g, 1);
        return s;
      }
      return xqTLSetFontAdjust(m_first, 0, m_s.absMinFontSize);
    };
    if (status || !(hi >= lo)) return finish(status);
    FitResult at_lo{}, at_hi{};
    if ((status = FontAt(lo, &at_lo)) || at_lo.kind != 2) {
      *fit = at_lo;
      return finish(status);
    }
    if ((status = FontAt(hi, &at_hi)) || at_hi.kind != 1) {
      *fit = at_hi;
      return finish(status);
    }
    const float span = at_hi.amount - at_lo.amount;
    float v = span > 1e-6f && at_hi.amount < 100000 ? hi - (hi - lo) / span * at_hi.amount : lo;
    v = std::clamp(std::round(v), lo, hi);
    float best = lo, best_amount = at_lo.amount;
    int dir = 0;
    for (int i = 0; i < kMaxWalk; ++i) {
      if ((status = FontAt(v, fit))) return finish(status);
      if (fit->kind == 3) return finish(0);
      const int want = fit->kind == 2 ? 1 : -1;
      if (fit->kind == 2 && std::fabs(fit->amount) < std::fabs(best_amount)) {
        best = v;
        best_amount = fit->amount;
      }
      if ((dir && want != dir) || (want > 0 && v >= hi) || (want < 0 && v <= lo)) {
        if (std::fabs(best - v) > 0.0005f) status = FontAt(best, fit);
        return finish(status);
      }
      dir = want;
      v += float(dir);
    }
    return finish(0);
  }

  XQGalley* m_g;
  XQAutoFitSettings m_s;
  XQTextLine* m_first;
  // The box spreads its lines to its height: room left is not a fit.
  bool m_fill;
  float m_word = 0, m_char = 0;
};

}  // namespace

void xqAutoFitInit(XQAutoFitSettings* s) {
  if (!s) return;
  *s = XQAutoFitSettings{};
  s->onlyFitIfOverSet = 1;
  s->alignment = 'T';
  s->doLeading = s->doWordSpace = s->doCharSpace = 1;
  s->maxParaSpace = 10;
  s->minFontSize = 0.7f;
  s->maxFontSize = 5;
  s->minLeading = 0.8f;
  s->maxLeading = 1.5f;
  s->minWordSpace = 0;
  s->maxWordSpace = 200;
  s->minCharSpace = -35;
  s->maxCharSpace = 50;
}

void xqAutoFitRead(XQAutoFitSettings* s, SDF::Obj* dict) {
  if (!s) return;
  ReadInt(dict, "DoShrink", &s->doShrink);
  ReadInt(dict, "ShrinkFonts", &s->shrinkFonts);
  ReadInt(dict, "ShrinkLeading", &s->shrinkLeading);
  ReadInt(dict, "DoStretch", &s->doStretch);
  ReadInt(dict, "StretchFonts", &s->stretchFonts);
  ReadInt(dict, "StretchLeading", &s->stretchLeading);
  if (Has(dict, "fitting")) s->fitting = 1;
  ReadInt(dict, "OnlyFitIfOverSet", &s->onlyFitIfOverSet);
  ReadInt(dict, "Alignment", &s->alignment);
  ReadInt(dict, "DoLeading", &s->doLeading);
  ReadInt(dict, "DoFontSize", &s->doFontSize);
  ReadInt(dict, "DoWordSpace", &s->doWordSpace);
  ReadInt(dict, "DoCharSpace", &s->doCharSpace);
  ReadInt(dict, "DoParaSpace", &s->doParaSpace);
  ReadFloat(dict, "MinParaSpace", &s->minParaSpace);
  ReadFloat(dict, "MaxParaSpace", &s->maxParaSpace);
  // The spacing family has bounds of its own where the dictionary is silent.
  const bool scale_family = s->doShrink || s->doStretch;
  if (!scale_family) {
    if (!Has(dict, "MinCharSpace")) s->minCharSpace = -35;
    if (!Has(dict, "MaxCharSpace")) s->maxCharSpace = 85;
    if (!Has(dict, "MinWordSpace")) s->minWordSpace = -50;
    if (!Has(dict, "MaxWordSpace")) s->maxWordSpace = 200;
    if (!Has(dict, "MinLeading")) s->minLeading = 0.75f;
    if (!Has(dict, "MaxLeading")) s->maxLeading = 2;
    if (!Has(dict, "MinFontSize")) s->minFontSize = -3;
    if (!Has(dict, "MaxFontSize")) s->maxFontSize = 3;
  }
  ReadFloat(dict, "MinFontSize", &s->minFontSize);
  ReadFloat(dict, "MaxFontSize", &s->maxFontSize);
  ReadFloat(dict, "MinLeading", &s->minLeading);
  ReadFloat(dict, "MaxLeading", &s->maxLeading);
  ReadInt(dict, "MinWordSpace", &s->minWordSpace);
  ReadInt(dict, "MaxWordSpace", &s->maxWordSpace);
  ReadInt(dict, "MinCharSpace", &s->minCharSpace);
  ReadInt(dict, "MaxCharSpace", &s->maxCharSpace);
}

bool xqAutoFitHold(XQGalley* g) {
  if (!g || g->vAlign != 'F') return false;
  g->vAlign = 'T';
  xqTLGalleySetNumber(g, "postreplacefit", 1);
  return true;
}

void xqAutoFitLoad(XQAutoFitSettings* s, XQGalley* g) {
  xqAutoFitInit(s);
  if (g && g->galleyDict && xqObjIsKind(g->galleyDict, 1)) xqAutoFitRead(s, g->galleyDict);
}

int xqAutoFitStore(const XQAutoFitSettings* settings, XQTextLine* line) {
  XQGalley* g = line ? xqTLGalleyOfLine(xqTLFirstOfChain(line)) : nullptr;
  SDF::Obj* dict = g ? xqTLGalleyGetDict(g) : nullptr;
  if (!settings || !dict) return 0;
  XQUndoEdit edit(xqPageGetDoc(line->page), "fit settings");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(g->firstLine)) return 4;
  std::unique_ptr<XQUndoAction> keys = xqUndoDictEntries(dict);
  if (keys && !edit.RecordAction(line->page, std::move(keys))) return 4;
  // The text goes back to its own size and exact leading: the next fit
  // starts from the text as it is.
  if (g->textScale > 0 && std::fabs(g->textScale - 1) > 1e-6) ApplyScale(g, g->textScale, 1);
  g->textScale = 1;
  xqDictRemove(dict, "TS");
  xqDictPutNumber(dict, "LeadingAdjust", 0);
  int walked = 0;
  for (XQTextLine* p = g->firstLine; p && p->galley == &g->group.header && walked < kMaxLines;
       p = xqTLNextParaFirstLine(p), ++walked) {
    xqTLParaLeadingToExactly(p);
  }
  XQAutoFitSettings now;
  xqAutoFitLoad(&now, g);
  const XQAutoFitSettings& s = *settings;
  struct IntKey {
    const char* key;
    int32_t XQAutoFitSettings::*field;
  };
  static constexpr IntKey kInts[] = {
      {"DoShrink", &XQAutoFitSettings::doShrink},         {"ShrinkFonts", &XQAutoFitSettings::shrinkFonts},
      {"ShrinkLeading", &XQAutoFitSettings::shrinkLeading}, {"DoStretch", &XQAutoFitSettings::doStretch},
      {"StretchFonts", &XQAutoFitSettings::stretchFonts}, {"StretchLeading", &XQAutoFitSettings::stretchLeading},
      {"fitting", &XQAutoFitSettings::fitting},           {"OnlyFitIfOverSet", &XQAutoFitSettings::onlyFitIfOverSet},
      {"Alignment", &XQAutoFitSettings::alignment},       {"DoLeading", &XQAutoFitSettings::doLeading},
      {"DoFontSize", &XQAutoFitSettings::doFontSize},     {"DoWordSpace", &XQAutoFitSettings::doWordSpace},
      {"DoCharSpace", &XQAutoFitSettings::doCharSpace},   {"DoParaSpace", &XQAutoFitSettings::doParaSpace},
  };
  // Bounds: their defaults depend on the family the switches above choose.
  static constexpr IntKey kIntBounds[] = {
      {"MinWordSpace", &XQAutoFitSettings::minWordSpace}, {"MaxWordSpace", &XQAutoFitSettings::maxWordSpace},
      {"MinCharSpace", &XQAutoFitSettings::minCharSpace}, {"MaxCharSpace", &XQAutoFitSettings::maxCharSpace},
  };
  struct FloatKey {
    const char* key;
    float XQAutoFitSettings::*field;
  };
  static constexpr FloatKey kFloats[] = {
      {"MinParaSpace", &XQAutoFitSettings::minParaSpace},     {"MaxParaSpace", &XQAutoFitSettings::maxParaSpace},
      {"MinFontSize", &XQAutoFitSettings::minFontSize},       {"MaxFontSize", &XQAutoFitSettings::maxFontSize},
      {"MinLeading", &XQAutoFitSettings::minLeading},         {"MaxLeading", &XQAutoFitSettings::maxLeading},
      {"AbsMinFontSize", &XQAutoFitSettings::absMinFontSize},
  };
  for (const IntKey& k : kInts) {
    if (s.*k.field != now.*k.field) xqDictPutNumber(dict, k.key, double(s.*k.field));
  }
  xqAutoFitLoad(&now, g);
  for (const IntKey& k : kIntBounds) {
    if (s.*k.field != now.*k.field) xqDictPutNumber(dict, k.key, double(s.*k.field));
  }
  for (const FloatKey& k : kFloats) {
    if (std::isfinite(s.*k.field) && s.*k.field != now.*k.field) xqDictPutNumber(dict, k.key, double(s.*k.field));
  }
  walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    l->changed = 1;
  }
  edit.Commit();
  return 0;
}

int xqGalleyHasFontFit(XQGalley* g) {
  if (!g || g->id == 0) return 0;
  XQAutoFitSettings s;
  xqAutoFitLoad(&s, g);
  return s.doShrink || s.doStretch ? 3 : 0;
}

namespace {

// The sides a ruled cell holds its text between (display x): the inner
// edges of the rules at its left and right.
struct XQSides {
  float left, right;
};

// A box, picture or rule standing inside a box's frame under its text
// over part of its width (a list item's text set in a box of its own
// beside the last item's mark): the lines across left..right end at `y`
// (display space), as all its lines end at the room's foot. Only the
// paragraphs before `above` stood over it: the next stood beside it on
// its line (the mark; one grown along that line into it runs into the
// text beside its end, which the hold tells apart) or under it, and is
// not bounded here.
struct Floor {
  float left, right, y;
  int above = INT32_MAX;
  // The last paragraph with a line that stood over it: a later one (a
  // blank the note read no line of, text under it) was never above it.
  int last = -1;
};

// How many paragraphs the galley holds, as the note counts them.
size_t ParagraphCount(XQGalley* g) {
  size_t n = 0;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    if (xqTLEndsPara(l) || !l->next || l->next->galley != &g->group.header) ++n;
  }
  return n;
}

// How far a line of the galley that prints across a floor's width
// reaches below it (0 with none).
float FloorOver(XQGalley* g, const std::vector<Floor>* floors) {
  if (!floors || floors->empty()) return 0;
  float over = 0;
  int walked = 0, para = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines;
       para += xqTLEndsPara(l) ? 1 : 0, l = l->next, ++walked) {
    if (l->count == 0) continue;
    const XQRect b = xqRectNormalised(l->bbox);
    for (const Floor& f : *floors) {
      if (b.right <= f.left + 0.5f || b.left >= f.right - 0.5f || f.y - b.bottom <= over) continue;
      if (para < f.above && para <= f.last && xqTLHasInk(l)) over = f.y - b.bottom;
    }
  }
  return over;
}

// How far the galley's printing characters reach past `sides` (0 within,
// or with no sides): a word that cannot be broken is set across the rule.
float LineWideOver(const XQTextLine* l, const XQSides& sides) {
  float over = 0;
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
    const XQDisplayRect b = xqPageRectToDisplay(l->page, xqRectNormalised(c->header.bbox));
    if (b.right <= b.left) continue;
    over = std::max({over, b.right - sides.right, sides.left - b.left});
  }
  return over;
}

float WideOver(XQGalley* g, const XQSides* sides) {
  if (!sides) return 0;
  float over = 0;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    over = std::max(over, LineWideOver(l, *sides));
  }
  return over;
}

// A line's printing glyphs as shown: where they start and end along it,
// and the line's height. False for a line without any, or not set level
// as shown. `leftwards`: its glyphs run leftwards (mirrored), so that its
// end, and the text after it, are on its left.
struct LineSpan {
  float left = 0, right = 0, top = 0, bottom = 0;
  bool leftwards = false;
};

// The line is set level as shown, either way along it, so that it has a
// span; *leftwards (when given): its glyphs run leftwards.
bool SpansAcross(const XQTextLine* l, bool* leftwards = nullptr) {
  if (!l || l->count == 0 || xqTLLineIsVertical(l)) return false;
  XQShownAxes axes;
  if (!xqTLShownGlyphAxes(l, &axes) || !(std::fabs(axes.ax) > 0) || std::fabs(axes.bx) > 0.02f * std::fabs(axes.ax)) {
    return false;
  }
  if (leftwards) *leftwards = axes.ax < 0;
  return true;
}

// A span's walk, one printing glyph at a time: on an upright page display
// space is page space, and the character's box is taken as it stands.
class SpanWalk {
 public:
  explicit SpanWalk(const XQTextLine* l) : page_(l->page), upright_(xqPageGetQuadrant(l->page) == 0) {}
  // `c` is neither a control character nor a space.
  void Add(const XQTextVisual* c, LineSpan* out) {
    float lo, hi;
    if (!Across(c, &lo, &hi)) return;
    out->left = any_ ? std::min(out->left, lo) : lo;
    out->right = any_ ? std::max(out->right, hi) : hi;
    any_ = true;
  }
  // Whether `c` (as Add takes it) has some width along the line, which
  // gives the line a span; the span's ends are not taken.
  bool Shows(const XQTextVisual* c) {
    float lo, hi;
    if (Across(c, &lo, &hi)) any_ = true;
    return any_;
  }
  bool Finish(const XQTextLine* l, LineSpan* out) const {
    out->top = std::max(l->bbox.top, l->bbox.bottom);
    out->bottom = std::min(l->bbox.top, l->bbox.bottom);
    return any_ && out->top > out->bottom;
  }

 private:
  bool Across(const XQTextVisual* c, float* lo, float* hi) const {
    const XQRect r = xqRectNormalised(c->header.bbox);
    const XQDisplayRect b = upright_ ? XQDisplayRect{std::max(r.bottom, r.top), std::min(r.left, r.right),
                                                     std::min(r.bottom, r.top), std::max(r.left, r.right)}
                                     : xqPageRectToDisplay(page_, r);
    *lo = std::min(b.left, b.right);
    *hi = std::max(b.left, b.right);
    return !(*hi <= *lo);
  }

  const XQPage* page_;
  bool upright_;
  bool any_ = false;
};

bool SpanOf(const XQTextLine* l, LineSpan* out) {
  if (!SpansAcross(l, &out->leftwards)) return false;
  SpanWalk walk(l);
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
    walk.Add(c, out);
  }
  return walk.Finish(l, out);
}

// Two lines stand on one line of the page: their heights overlap by more
// than half the lower one's. Lines of a paragraph, set at least their
// size apart, never do.
bool OnOneLine(const LineSpan& a, float top, float bottom) {
  const float overlap = std::min(a.top, top) - std::max(a.bottom, bottom);
  return overlap > 0.5f * std::min(a.top - a.bottom, top - bottom);
}

constexpr float kNoSpace = 1e30f;

// The word gap a line keeps from the text beside it: the gap it had, or
// its font's space where that is less.
float GapToKeep(const XQTextLine* l, float had) {
  for (int i = l->count; i-- > 0;) {
    const XQTextVisual* c = l->chars[i];
    if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
    const float space = xqTLSpaceWidth(c);
    return space > 0 ? std::min(had, space) : had;
  }
  return had;
}

// The galley's lines with their spans, each with its paragraph's place.
// `ends`: the line ends where its text does (its paragraph's last, or one
// a break ends), not at the measure: only such a line's end comes back as
// its text is set smaller. A line filled to its measure is set smaller
// and filled again, and text beside it within the measure (a subscript
// another box holds, a formula's part) stays where it was.
struct OwnLine {
  const XQTextLine* line;
  LineSpan span;
  int para;
  bool ends;
};

std::vector<OwnLine> OwnLines(XQGalley* g) {
  std::vector<OwnLine> out;
  int para = 0, walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    LineSpan s;
    const bool last = !l->next || l->next->galley != &g->group.header;
    if (SpanOf(l, &s)) out.push_back({l, s, para, last || xqTLEndsPara(l) || xqTLEndsBreak(l)});
    if (xqTLEndsPara(l)) ++para;
  }
  return out;
}

// How far one of the galley's lines now runs past a word gap before the
// text that stood beside it: 0 when each keeps its gap.
std::vector<bool> ChangedParagraphs(XQGalley* g, const XQTextBefore& before);

// Text from left to right across the page stands after the line's end
// as the line runs (on its right, or on its left for a line running
// leftwards) and past its start: *room, the room from that end to it.
// False for text that is not.
bool AfterEnd(const LineSpan& a, float left, float right, float* room) {
  if (a.leftwards) {
    if (right >= a.right - 0.5f) return false;
    *room = a.left - right;
  } else {
    if (left <= a.left + 0.5f) return false;
    *room = left - a.right;
  }
  return true;
}

// Only the lines of paragraphs the edit changed count: the others were
// never set anew by it. *furthest (when given): the line that runs
// furthest so.
float BesideOver(XQGalley* g, const XQTextBefore* before, const XQTextLine** furthest = nullptr) {
  if (!before || (before->fences.empty() && before->paraFences.empty())) return 0;
  const std::vector<OwnLine> own = OwnLines(g);
  const std::vector<bool> changed = ChangedParagraphs(g, *before);
  float over = 0;
  auto take = [&](const OwnLine& a, float by) {
    if (by <= over) return;
    over = by;
    if (furthest) *furthest = a.line;
  };
  for (const OwnLine& a : own) {
    if (!a.ends || (size_t(a.para) < changed.size() && !changed[size_t(a.para)])) continue;
    float room = 0;
    for (const XQTextBefore::Fence& f : before->fences) {
      if (f.from != a.para || !AfterEnd(a.span, f.left, f.right, &room) || !OnOneLine(a.span, f.top, f.bottom)) continue;
      take(a, GapToKeep(a.line, f.gap) - room);
    }
    for (const XQTextBefore::ParaFence& f : before->paraFences) {
      if (f.from != a.para) continue;
      for (const OwnLine& b : own) {
        if (b.para != f.to || !AfterEnd(a.span, b.span.left, b.span.right, &room) ||
            !OnOneLine(a.span, b.span.top, b.span.bottom)) {
          continue;
        }
        take(a, GapToKeep(a.line, f.gap) - room);
      }
    }
  }
  return over;
}

// A paragraph's text as the hold compares it: its characters' values but
// controls and the spaces a break makes.
// The values are read line by line as the note of the text before reads
// them (TextsAndOwnLines), each line's room made once: asked at every
// step of a fit, a character at a time they cost more than the step's
// own walks.
void ParagraphTexts(XQGalley* g, std::vector<std::u16string>* out) {
  out->clear();
  std::u16string text;
  std::vector<uint32_t> codes;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    codes.resize(size_t(std::max(0, l->count)));
    xqJLineCodes(l, codes.data());
    const size_t at = text.size();
    text.resize(at + codes.size());
    char16_t* put = text.data() + at;
    for (int i = 0; i < l->count; ++i) {
      if (xqTLIsControlChar(l->chars[i])) continue;
      const uint32_t code = codes[size_t(i)];
      if (code != kXQCharSyntheticSpace) *put++ = char16_t(code);
    }
    text.resize(size_t(put - text.data()));
    if (xqTLEndsPara(l) || !l->next || l->next->galley != &g->group.header) {
      out->push_back(text);
      text.clear();
    }
  }
}

// xqTLIsControlChar, inlined in the note's walk of every character of
// every box a replace touches.
inline bool IsControl(const XQTextVisual* c) { return c && c->font && c->font->isEditControl; }

// One of the galley's lines as the note of its text before takes it: where
// its span starts and ends is read only once a check asks, for a line
// that stands on one line of the page with what it is checked against.
// Most lines never are, and their glyphs' boxes go unread.
struct NotedLine {
  OwnLine own;
  size_t codesAt;       // its characters' codes, in the note's list
  bool across = false;  // own.span.left and right are read
};

// ParagraphTexts and OwnLines in one walk of the galley, each character's
// value asked once for both: the note is taken of every galley a replace
// touches, before its first change. A line's span is known to exist here
// (it shows a printing glyph of some width); its ends are read later
// (SpanAcross), from the codes kept in *codes.
// With `ink`, the galley's ink comes from the same walk, up to the ink
// walk's own bound of lines.
std::vector<NotedLine> TextsAndOwnLines(XQGalley* g, std::vector<std::u16string>* texts, XQGalleyInk* ink,
                                        std::vector<uint32_t>* codes) {
  texts->clear();
  codes->clear();
  std::vector<NotedLine> own;
  std::u16string text;
  int para = 0, walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    // A line past the ink walk's bound: that walk would have stopped short.
    if (ink && walked >= kXQMaxInkLines) {
      ink->known = false;
      ink = nullptr;
    }
    LineSpan s;
    const bool spans = SpansAcross(l, &s.leftwards);
    SpanWalk walk(l);
    const size_t codes_at = codes->size();
    codes->resize(codes_at + size_t(std::max(0, l->count)));
    uint32_t* const line_codes = codes->data() + codes_at;
    xqJLineCodes(l, line_codes);
    // The line's text goes in place, the room for all its characters made once.
    const size_t at = text.size();
    text.resize(at + size_t(std::max(0, l->count)));
    char16_t* put = text.data() + at;
    bool shows = false;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (IsControl(c)) continue;
      const uint32_t code = line_codes[i];
      if (code != kXQCharSyntheticSpace) *put++ = char16_t(code);
      if (spans && !shows && code != 32 && code != kXQCharSyntheticSpace) shows = walk.Shows(c);
    }
    if (ink) ink->AddLine(l, line_codes);
    text.resize(size_t(put - text.data()));
    const bool last = !l->next || l->next->galley != &g->group.header;
    const bool ends_para = xqTLEndsPara(l);
    if (spans && walk.Finish(l, &s)) {
      own.push_back({{l, s, para, last || ends_para || xqTLEndsBreak(l)}, codes_at});
    }
    if (ends_para) ++para;
    if (ends_para || last) {
      texts->push_back(text);
      text.clear();
    }
  }
  return own;
}

// The noted line's span with its ends: its printing glyphs walked in
// order, as a walk of the whole line takes them, their codes as the note
// read them.
const LineSpan& SpanAcross(NotedLine& n, const std::vector<uint32_t>& codes) {
  if (n.across) return n.own.span;
  n.across = true;
  const XQTextLine* l = n.own.line;
  SpanWalk walk(l);
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (IsControl(c)) continue;
    const uint32_t code = codes[n.codesAt + size_t(i)];
    if (code != 32 && code != kXQCharSyntheticSpace) walk.Add(c, &n.own.span);
  }
  return n.own.span;
}

int AutoFit(XQTextLine* line, const XQSides* sides, const std::vector<Floor>* floors = nullptr);

}  // namespace

namespace {

void NoteTextBefore(XQGalley* g, XQTextBefore* out, XQLineIndex* index, XQGalleyInk* ink);

}  // namespace

void xqTLNoteTextBefore(XQGalley* g, XQTextBefore* out, XQLineIndex* index, XQGalleyInk* ink) {
  NoteTextBefore(g, out, index, ink);
  // Lines upright on the page's own space, which its /Rotate shows turned
  // a quarter, run down or up it as shown, where no text stands after
  // their ends across them: the text beside them is read in the frame
  // they read in, the page unturned, and kept as shown again. Without it,
  // a label made longer was held as if nothing stood beside it, and ran
  // on over the value beside it at its full size, where upright it is set
  // smaller to part from it.
  XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
  if (!page || !g->firstLine || xqPageGetQuadrant(page) % 2 == 0 || !out->fences.empty() ||
      !out->paraFences.empty() || xqTLGalleyReadingQuadrant(g) != 0) {
    return;
  }
  XQTextBefore read;
  std::vector<XQRect> at;
  {
    const XQUprightRowsFrame upright(g);
    if (!upright.Turned()) return;
    NoteTextBefore(g, &read, nullptr, nullptr);
    try {
      at.reserve(read.fences.size());
      for (const XQTextBefore::Fence& f : read.fences) {
        at.push_back(xqPageRectFromDisplay(page, XQDisplayRect{f.top, f.left, f.bottom, f.right}));
      }
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  for (size_t k = 0; k < at.size(); ++k) {
    const XQDisplayRect d = xqPageRectToDisplay(page, xqRectNormalised(at[k]));
    read.fences[k] = {read.fences[k].from,         std::min(d.left, d.right), std::max(d.left, d.right),
                      std::max(d.top, d.bottom), std::min(d.top, d.bottom),   read.fences[k].gap};
  }
  out->fences = std::move(read.fences);
  out->paraFences = std::move(read.paraFences);
}

namespace {

void NoteTextBefore(XQGalley* g, XQTextBefore* out, XQLineIndex* index, XQGalleyInk* ink) {
  *out = XQTextBefore{};
  XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
  if (!page || !g->firstLine) {
    if (ink) xqTLReadGalleyInk(g, ink);
    return;
  }
  if (ink) {
    ink->Clear();
    xqTLReserveGalleyInk(g, ink);
  }
  if (XQDisplayRect shown{}; xqTLGalleyTextShown(g, &shown)) {
    out->shownKnown = true;
    out->shownTop = shown.top;
    out->shownLeft = shown.left;
    out->shownBottom = shown.bottom;
    out->shownRight = shown.right;
  }
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (l->count > 0 && xqTLHasInk(l)) ++out->inkedLines;
  }
  std::vector<uint32_t> codes;
  std::vector<NotedLine> own = TextsAndOwnLines(g, &out->paragraphs, ink, &codes);
  if (own.empty()) return;
  out->lines = int(own.size());
  out->feet.reserve(own.size());
  for (const NotedLine& a : own) {
    const XQRect b = xqRectNormalised(a.own.line->bbox);
    out->feet.push_back({b.left, b.right, b.top, b.bottom, a.own.para});
  }
  if (own.size() == 1 && !own[0].own.span.leftwards) {
    const LineSpan& a = SpanAcross(own[0], codes);
    out->alone = a.right > a.left;
    out->aloneLeft = a.left;
    out->aloneRight = a.right;
  }
  float top = own[0].own.span.top, bottom = own[0].own.span.bottom;
  for (const NotedLine& a : own) {
    top = std::max(top, a.own.span.top);
    bottom = std::min(bottom, a.own.span.bottom);
  }
  // Text beside a line starts past its end, parted from it by at least
  // half a space: text a line already ran over or touches (a subscript
  // or a mark set in a box of its own) was never read apart from it. Only
  // lines that end where their text ends have text beside them; each
  // one's least gap is read once.
  std::vector<float> least(own.size(), -1.0f);
  for (size_t k = 0; k < own.size(); ++k) {
    if (!own[k].own.ends) continue;
    const float space = GapToKeep(own[k].own.line, kNoSpace);
    least[k] = space < kNoSpace ? std::max(0.5f, 0.5f * space) : 1.0f;
  }
  // The heights first: only a line on one line of the page with the other
  // has its ends read. `b` gives the other's span, its ends read once asked.
  auto gap_after = [&](size_t k, float b_top, float b_bottom, auto&& b) {
    float room = 0;
    if (least[k] < 0 || !OnOneLine(own[k].own.span, b_top, b_bottom)) return -1.0f;
    const LineSpan& a = SpanAcross(own[k], codes);
    const LineSpan& across = b();
    return AfterEnd(a, across.left, across.right, &room) && room >= least[k] ? room : -1.0f;
  };
  // Bounded in work and in what is kept, whatever a page holds: past the
  // bounds fewer neighbours are known, and a line is only set smaller for
  // those that are.
  constexpr int64_t kMaxPairs = 4000000;
  constexpr size_t kMaxFences = 1024;
  int64_t pairs = 0;
  for (size_t k = 0; k < own.size() && pairs < kMaxPairs; ++k) {
    const OwnLine& a = own[k].own;
    if (least[k] < 0) continue;
    for (NotedLine& noted : own) {
      const OwnLine& b = noted.own;
      if (++pairs > kMaxPairs) break;
      if (b.para == a.para) continue;
      const float gap =
          gap_after(k, b.span.top, b.span.bottom, [&]() -> const LineSpan& { return SpanAcross(noted, codes); });
      if (gap < 0) continue;
      bool known = false;
      for (XQTextBefore::ParaFence& f : out->paraFences) {
        if (f.from != a.para || f.to != b.para) continue;
        f.gap = std::min(f.gap, gap);
        known = true;
      }
      if (!known && out->paraFences.size() < kMaxFences) out->paraFences.push_back({a.para, b.para, gap});
    }
  }
  auto* list = xqPageGalleyList(page);
  if (!list) return;
  // A line of another box, beside the galley's lines when it shares their
  // height. One that box holds past its foot is not shown, and stands
  // there only until that box is held to its room in turn: the text of an
  // earlier change on the page not yet fitted is no text beside.
  XQGalley* foot_of = nullptr;
  XQTBAxes foot_axes{};
  float foot = 0;
  auto take_line = [&](XQGalley* o, XQTextLine* l) {
    if (l->count == 0 || std::min(l->bbox.top, l->bbox.bottom) >= top || std::max(l->bbox.top, l->bbox.bottom) <= bottom) {
      return;
    }
    if (o != foot_of) {
      foot_of = o;
      foot_axes = xqTBBoxAxes(o);
      foot = xqTBBoxFoot(o, foot_axes);
    }
    if (xqTBLineOversetIn(l, foot_axes, foot)) return;
    LineSpan s;
    if (!SpanOf(l, &s)) return;
    // Text that one of the galley's lines already stood across, standing
    // on none of them (a big letter painted under several lines, a
    // watermark), lies under the box's text, not beside it: no line of
    // the box runs into it by growing, though it stands past a shorter
    // line's end. A tall glyph on a line's own baseline (a symbol font's
    // arrow) stands beside that line still.
    bool crossed = false, on_a_line = false;
    for (size_t k = 0; k < own.size() && pairs < kMaxPairs; ++k, ++pairs) {
      if (!OnOneLine(own[k].own.span, s.top, s.bottom)) continue;
      const LineSpan& a = SpanAcross(own[k], codes);
      if (l->baseline >= a.bottom && l->baseline <= a.top) on_a_line = true;
      if (s.left < a.right - 0.5f && s.right > a.left + 0.5f) crossed = true;
    }
    if (crossed && !on_a_line) return;
    for (size_t k = 0; k < own.size() && pairs < kMaxPairs; ++k, ++pairs) {
      const OwnLine& a = own[k].own;
      const float gap = gap_after(k, s.top, s.bottom, [&]() -> const LineSpan& { return s; });
      if (gap < 0) continue;
      if (!out->fences.empty() && out->fences.back().from == a.para && out->fences.back().left == s.left) {
        out->fences.back().gap = std::min(out->fences.back().gap, gap);
      } else if (out->fences.size() < kMaxFences) {
        out->fences.push_back({a.para, s.left, s.right, s.top, s.bottom, gap});
      }
      // Each line of a column beside (values beside their labels) once.
      if ((out->rows.empty() || out->rows.back().from != a.para || out->rows.back().left != s.left ||
           out->rows.back().top != s.top) &&
          out->rows.size() < kMaxFences) {
        out->rows.push_back({a.para, s.left, s.right, s.top, s.bottom, gap});
      }
    }
  };
  // Every other box's lines, up to the bound: the way without an index.
  auto walk_all = [&] {
    int walked = 0;
    for (XQVisual* v : *list) {
      XQGalley* o = xqTLGalleyOf(v);
      if (!o || o == g || o->removed) continue;
      for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxLines;
           l = l->next, ++walked) {
        take_line(o, l);
      }
    }
  };
  // Only the lines across the page at the galley's height, where an index
  // of the page's lines tells them.
  std::vector<std::pair<XQGalley*, XQTextLine*>> near;
  // What a test's comparison starts again from.
  const int64_t pairs0 = pairs;
  const std::vector<XQTextBefore::Fence> fences0 =
      xqTLTestCheckingLineIndex() ? out->fences : std::vector<XQTextBefore::Fence>{};
  if (index && index->Near(page, XQDisplayRect{top, -FLT_MAX, bottom, FLT_MAX}, &near)) {
    for (const auto& [o, l] : near) {
      if (o && o != g && !o->removed && l->galley == &o->group.header) take_line(o, l);
    }
    // Tests only: the index's answer against the walk's.
    if (!xqTLTestCheckingLineIndex()) return;
    const std::vector<XQTextBefore::Fence> found = out->fences;
    std::vector<XQTextBefore::Fence> rows_found = std::move(out->rows);
    out->fences = fences0;
    out->rows.clear();
    pairs = pairs0;
    walk_all();
    out->rows = std::move(rows_found);
    bool same = found.size() == out->fences.size();
    for (size_t k = 0; same && k < found.size(); ++k) {
      same = found[k].from == out->fences[k].from && found[k].left == out->fences[k].left &&
             found[k].gap == out->fences[k].gap;
    }
    if (!same) xqTLTestLineIndexMissed();
    out->fences = found;
    return;
  }
  walk_all();
}

}  // namespace

float xqTLGalleyRunIntoBeside(XQGalley* g, const XQTextBefore& before, const XQTextLine** line) {
  if (line) *line = nullptr;
  return g && g->firstLine ? BesideOver(g, &before, line) : 0.0f;
}

int xqTLGalleyLeftRowsBeside(XQGalley* g, const XQTextBefore& before, const XQTextLine* told, float* down,
                             float* besideLeft, float* besideTop) {
  if (down) *down = 0;
  if (besideLeft) *besideLeft = 0;
  if (besideTop) *besideTop = 0;
  if (!g || !g->firstLine || before.fences.empty()) return 0;
  XQPage* page = xqTLGalleyPage(g);
  auto* list = page ? xqPageGalleyList(page) : nullptr;
  if (!list) return 0;
  try {
    const std::vector<OwnLine> own = OwnLines(g);
    int paragraphs = 0, told_para = -1;
    for (const OwnLine& a : own) {
      paragraphs = std::max(paragraphs, a.para + 1);
      if (told && a.line == told) told_para = a.para;
    }
    // Split or joined, the paragraphs are not the ones the note counted
    // (read once a line is found off its row: most never are).
    int same_count = -1;
    auto same_paragraphs = [&] {
      if (same_count < 0) {
        std::vector<std::u16string> texts;
        ParagraphTexts(g, &texts);
        same_count = texts.size() == before.paragraphs.size() ? 1 : 0;
      }
      return same_count == 1;
    };
    // Whether a line of another box still spans the fence's place: one
    // that moved with the text (pushed down by as much) left no row.
    int64_t work = 0;
    XQGalley* beside = nullptr;
    const XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
    auto still_there = [&](const XQTextBefore::Fence& f) {
      for (XQVisual* v : *list) {
        XQGalley* o = xqTLGalleyOf(v);
        if (!o || o == g || o->removed) continue;
        int walked = 0;
        for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxLines;
             l = l->next, ++walked) {
          if (++work > 200000) return false;  // past the bound: not said
          LineSpan s;
          if (l->count == 0 || !SpanOf(l, &s)) continue;
          if (std::fabs(s.left - f.left) < 0.5f && std::fabs(s.top - f.top) < 0.5f &&
              std::fabs(s.bottom - f.bottom) < 0.5f) {
            // A box of one line (a title, a cell): a column of prose beside
            // holds no row of this one's lines, which reflow past its own.
            int inked = 0, seen = 0;
            for (XQTextLine* m = o->firstLine; m && m->galley == &o->group.header && seen < kMaxLines && inked < 2;
                 m = m->next, ++seen) {
              if (m->count > 0 && xqTLHasInk(m)) ++inked;
            }
            // Within this box's frame across the page: a box of another
            // column meets a line of this one by the page's line grid.
            const XQDisplayRect q = xqPageRectToDisplay(page, xqRectNormalised(o->group.header.bbox));
            beside = o;
            return inked == 1 && q.left >= frame.left - 0.5f && q.right <= frame.right + 0.5f;
          }
        }
      }
      return false;
    };
    int left_rows = 0;
    std::vector<int> counted;  // a paragraph beside several lines counts once
    for (const XQTextBefore::Fence& f : before.fences) {
      if (f.from >= paragraphs || f.from == told_para ||
          std::find(counted.begin(), counted.end(), f.from) != counted.end()) {
        continue;
      }
      bool level = false;
      int lines = 0;
      float moved = 0;
      for (const OwnLine& a : own) {
        if (a.para != f.from) continue;
        if (lines++ == 0) moved = ((f.top + f.bottom) - (a.span.top + a.span.bottom)) / 2;
        // Mostly off it: a line set smaller that rose a little still reads
        // in its row (and what it runs into there is told as overset).
        const float overlap = std::min(a.span.top, f.top) - std::max(a.span.bottom, f.bottom);
        level = level || overlap > 0.25f * std::min(a.span.top - a.span.bottom, f.top - f.bottom);
      }
      // A line of its own (a heading's number, a row's label), still one.
      if (lines != 1 || level || !same_paragraphs() || !still_there(f)) continue;
      counted.push_back(f.from);
      if (left_rows++ == 0) {
        if (down) *down = moved;
        const XQDisplayRect at = xqPageRectToDisplay(page, xqRectNormalised(beside->group.header.bbox));
        if (besideLeft) *besideLeft = at.left;
        if (besideTop) *besideTop = at.top;
      }
    }
    return left_rows;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

namespace {

// A box of rows: each of its lines, two at least, stood beside a line of
// other text, and the box is a few words wide (labels beside their
// values). A column of running text beside the next one is none, though
// each of its lines may end where the file ended it: widened, it would
// run on into the gutter. `width`: the box's frame (display space).
bool RowsBeside(XQGalley* g, float width, const XQTextBefore& before) {
  if (before.lines < 2 || before.rows.size() < size_t(before.lines)) return false;
  XQTextLine* first = g->firstLine;
  const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
  if (!(em > 0) || !(width <= 12 * em)) return false;
  std::vector<std::pair<float, float>> rows;  // top, bottom
  rows.reserve(before.rows.size());
  for (const XQTextBefore::Fence& f : before.rows) rows.emplace_back(f.top, f.bottom);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  int count = 0;
  float low = FLT_MAX;
  for (const auto& [top, bottom] : rows) {
    if (count > 0 && (top + bottom) / 2 > low) continue;  // on the row above
    ++count;
    low = bottom;
  }
  return count >= before.lines;
}

}  // namespace

int xqTLGalleyRowsApart(XQGalley* g, const XQTextBefore& before, XQTextBefore::Fence* first, int* lines) {
  if (!g || !g->firstLine) return 0;
  const XQDisplayRect frame = xqPageRectToDisplay(xqTLGalleyPage(g), xqRectNormalised(g->group.header.bbox));
  if (!RowsBeside(g, std::fabs(frame.right - frame.left), before)) return 0;
  const std::vector<OwnLine> own = OwnLines(g);
  if (lines) *lines = int(own.size());
  const bool same_lines = int(own.size()) == before.lines;
  int apart = 0;
  for (const XQTextBefore::Fence& f : before.rows) {
    bool holds = same_lines;
    if (holds) {
      holds = false;
      for (const OwnLine& a : own) holds = holds || (a.para == f.from && OnOneLine(a.span, f.top, f.bottom));
    }
    if (holds) continue;
    if (first && (apart == 0 || f.top > first->top)) *first = f;
    ++apart;
  }
  return apart;
}

int xqTLAutoFitGalley(XQTextLine* line) { return AutoFit(line, nullptr); }

namespace {

// While a box of one line's height has its text set smaller, its words
// stay whole as the box was made to them: smaller, the text would read as
// a taller box's and a word wider than its line be broken mid-fit.
class OneLineWordsWhole {
 public:
  explicit OneLineWordsWhole(XQGalley* g) {
    if (g && !xqTLGalleyIsMultiLine(g)) m_scope.emplace(g, 0.0f, true);
  }

 private:
  std::optional<XQTLWideWordsScope> m_scope;
};

// Whether text `down` past its frame is still over its bounds, where
// `greatest` gives the most it reaches past any of them from `down`. A box
// still overset is over whatever the other bounds say (the greatest is at
// least `down`): their walks of every glyph, and of the text beside, wait
// for a box that fits down.
template <typename Greatest>
bool StillOver(float down, Greatest greatest) {
  return down > 0.01f || greatest(down) > 0.01f;
}

// The fit of the galley's text; with `sides`, text set past them counts
// as overset too, so that shrinking also narrows a word wider than its
// cell (within the same size limits).
int AutoFit(XQTextLine* line, const XQSides* sides, const std::vector<Floor>* floors) {
  XQGalley* g = xqTLGalleyOfLine(line);
  if (!g || !g->firstLine) return 0;
  const OneLineWordsWhole one_line(g);
  const XQTLKeepTopScope keep_top;
  XQAutoFitSettings s;
  xqAutoFitLoad(&s, g);
  if (!s.doShrink && !s.doStretch) {
    XQUndoEdit edit(xqPageGetDoc(line->page), "fit", true);
    edit.MarkTextEdit();
    if (!edit.CaptureChain(g->firstLine)) return 4;
    FitKeysAction keys(xqTLGalleyGetDict(g));
    const int status = SpacingFit(g, s).Run();
    keys.Finish();
    if (keys.Changed() && !edit.RecordAction(line->page, std::make_unique<FitKeysAction>(keys))) {
      keys.Undo();
      return 4;
    }
    if (status) return status;  // the edit puts the text and keys back
    edit.Commit();
    yzvErrorClear();
    return 0;
  }
  const float lo_bound = std::clamp(s.minFontSize, 0.05f, 1.0f);
  const float hi_bound = std::clamp(s.maxFontSize, 1.0f, 20.0f);
  XQUndoEdit edit(xqPageGetDoc(line->page), "fit", true);
  edit.MarkTextEdit();
  if (!edit.CaptureChain(g->firstLine)) return 4;
  double scale = g->textScale > 0 ? g->textScale : 1.0;
  auto set = [&](double to) {
    ApplyScale(g, scale, to);
    scale = to;
    return xqTLReflow(g->firstLine);
  };
  // The scale moves in steps of 5 %: down while the text is overset, to
  // one step below the smallest scale at most; up while it still fits.
  int status = 0;
  auto over = [&] {
    return StillOver(Overset(g),
                     [&](float down) { return std::max({down, WideOver(g, sides), FloorOver(g, floors)}); });
  };
  if (over() && s.doShrink) {
    for (int step = 0; step < kMaxSteps && over() && scale > lo_bound; ++step) {
      status = set(scale * 0.95);
      if (status) return status;
    }
  } else if (Overset(g) < -0.01f && !over() && s.doStretch && HasInk(g)) {
    for (int step = 0; step < kMaxSteps && scale * 1.05 <= hi_bound + 1e-6; ++step) {
      const double was = scale;
      const float kept_scale = float(g->textScale);
      XQChainSnapshot before(g->firstLine);
      if (!before.Valid()) return 4;
      XQTLTrialMovesScope moved;
      status = set(scale * 1.05);
      if (status) return status;
      if (over()) {
        // One step too far: back to the text as it fitted, and the labels
        // its lines took along back beside them.
        before.Restore();
        if ((status = moved.PutBack()) != 0) return status;
        g->textScale = kept_scale;
        scale = was;
        break;
      }
    }
  }
  g->textScale = scale;
  if (SDF::Obj* dict = xqTLGalleyGetDict(g)) {
    if (std::fabs(scale - 1) > 1e-6) {
      xqDictPutNumber(dict, "TS", scale);
    } else if (xqDictFind(dict, "TS")) {
      xqDictRemove(dict, "TS");
    }
  }
  edit.Commit();
  yzvErrorClear();
  return 0;
}

// The galley's text set smaller until it fits (letters spaced in too, when
// `space_letters`), kept as the box's fitting; failures leave it as it was.
void ShrinkToFit(XQGalley* g, bool space_letters, const XQSides* sides, const std::vector<Floor>* floors = nullptr) {
  XQAutoFitSettings fit;
  xqAutoFitInit(&fit);
  fit.doShrink = 1;
  if (!space_letters) fit.doCharSpace = 0;
  fit.fitting = 1;
  const XQTLKeepTopScope keep_top;
  if (xqAutoFitStore(&fit, g->firstLine) == 0) {
    xqTLReflow(g->firstLine);
    AutoFit(g->firstLine, sides, floors);
  }
  yzvErrorClear();
}

// Which of the galley's paragraphs the edit changed: those whose text is
// not among the texts its paragraphs had before (each text once for each
// paragraph that had it).
std::vector<bool> ChangedParagraphs(XQGalley* g, const XQTextBefore& before) {
  std::vector<std::u16string> now;
  ParagraphTexts(g, &now);
  // Pointers to the texts before are sorted, not copies of the texts.
  std::vector<const std::u16string*> had;
  had.reserve(before.paragraphs.size());
  for (const std::u16string& text : before.paragraphs) had.push_back(&text);
  const auto less = [](const std::u16string* a, const std::u16string* b) { return *a < *b; };
  std::sort(had.begin(), had.end(), less);
  std::vector<bool> changed(now.size(), true);
  std::vector<bool> used(had.size(), false);
  for (size_t i = 0; i < now.size(); ++i) {
    auto at = std::lower_bound(had.begin(), had.end(), &now[i], less);
    for (; at != had.end() && **at == now[i]; ++at) {
      if (used[size_t(at - had.begin())]) continue;
      used[size_t(at - had.begin())] = true;
      changed[i] = false;
      break;
    }
  }
  return changed;
}

// After the changed paragraphs were set smaller to fit, the unchanged
// paragraph after the last of them stands where it stood before the edit
// if the smaller text left it higher: a line of fields or an item beside
// its label keeps its row rather than rise by what the fit took off. The
// lines after it go back down with it; their box held them there before.
// The amount they went back (display y), or 0.
float KeepPlaceBelowChanged(XQGalley* g, const std::vector<bool>& changed, const XQTextBefore& before,
                            XQTextLine** moved) {
  *moved = nullptr;
  if (before.paragraphs.size() != changed.size()) return 0;
  size_t last = changed.size();
  for (size_t i = 0; i < changed.size(); ++i) {
    if (changed[i]) last = i;
  }
  if (last + 1 >= changed.size() || changed[last + 1]) return 0;
  const int want = int(last + 1);
  const XQTextBefore::Foot* stood = nullptr;
  for (const XQTextBefore::Foot& f : before.feet) {
    if (f.para == want) {
      stood = &f;
      break;
    }
  }
  if (!stood) return 0;
  XQTextLine* first = nullptr;
  int para = 0, walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    if (para == want && l->count > 0 && xqTLHasInk(l)) {
      first = l;
      break;
    }
    if (xqTLEndsPara(l)) ++para;
    if (para > want) break;
  }
  if (!first || xqTLLineIsVertical(first)) return 0;
  const float was = 0.5f * (stood->top + stood->bottom), now = 0.5f * (first->bbox.top + first->bbox.bottom);
  // Display y runs up the page: risen, it stands higher.
  const float back = was - now;
  if (!(back < -0.05f) || std::fabs(stood->bottom - stood->top - (first->bbox.bottom - first->bbox.top)) > 0.5f) {
    return 0;
  }
  if (xqTLGalleyShiftLines(first, back) != 0) {
    yzvErrorClear();
    return 0;
  }
  *moved = first;
  return back;
}

// Where the galley holds paragraphs the edit left as they were, only the
// changed ones are set smaller, in steps of 5 % down to about 0.7 of their size,
// until the text fits (and, with `beside`, until no line runs into the
// text beside it): the others keep their size and their breaks, and move
// only as the changed ones above them grow or shrink. The sizes are the
// text's own then, not a fitting of the box. With `all_too`, a galley
// whose every paragraph changed is set smaller so too. False, the text as
// it was, when that does not fit it, or there is nothing to set so.
// `tried` (when given) tells which: false where nothing was set smaller
// because no paragraph, or every one, was changed. `clear_alone` (when
// given) tells whether some size the steps reached fitted the text but
// for the text beside: false, the same steps without `beside` (which
// stop only where these would) fail too, and need not be taken again.
bool ShrinkChangedParagraphs(XQGalley* g, const XQSides* sides, const XQTextBefore* before,
                             const XQTextBefore* beside, bool all_too, bool* tried = nullptr,
                             const std::vector<Floor>* floors = nullptr, bool* clear_alone = nullptr) {
  if (tried) *tried = false;
  if (clear_alone) *clear_alone = false;
  if (!before || before->paragraphs.empty()) return false;
  const std::vector<bool> changed = ChangedParagraphs(g, *before);
  const size_t count = size_t(std::count(changed.begin(), changed.end(), true));
  if (count == 0 || (count == changed.size() && !all_too)) return false;
  if (tried) *tried = true;
  const OneLineWordsWhole one_line(g);
  const XQTLKeepTopScope keep_top;
  XQPage* page = xqTLGalleyPage(g);
  XQUndoEdit edit(xqPageGetDoc(page), "fit", true);
  edit.MarkTextEdit();
  if (!edit.CaptureChain(g->firstLine)) return false;
  XQChainSnapshot as_was(g->firstLine);
  if (!as_was.Valid()) return false;
  XQTLTrialMovesScope moved;
  auto over = [&] {
    return StillOver(Overset(g), [&](float down) {
      return std::max({down, WideOver(g, sides), BesideOver(g, beside), FloorOver(g, floors)});
    });
  };
  // Over, and (asked only while no size has been clear of the other
  // bounds) noting a size that is.
  const auto still_over = [&] {
    if (!over()) return false;
    if (clear_alone && !*clear_alone && beside &&
        !StillOver(Overset(g), [&](float down) { return std::max({down, WideOver(g, sides), FloorOver(g, floors)}); })) {
      *clear_alone = true;
    }
    return true;
  };
  constexpr double kStep = 0.95, kLeast = 0.7;
  double scale = 1;
  bool failed = false;
  // As the box's fitting does: down to one step below the least at most.
  for (int step = 0; step < kMaxSteps && still_over() && scale > kLeast; ++step) {
    scale *= kStep;
    XQTextLine* first_changed = nullptr;
    size_t para = 0;
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines;
         l = l->next, ++walked) {
      if (para < changed.size() && changed[para]) {
        ScaleLine(l, float(kStep));
        if (!first_changed) first_changed = l;
      }
      if (xqTLEndsPara(l)) ++para;
    }
    if (!first_changed || xqTLReflow(first_changed) != 0) {
      failed = true;
      break;
    }
  }
  yzvErrorClear();
  if (failed || over()) {
    as_was.Restore();
    moved.PutBack();
    yzvErrorClear();
    return false;
  }
  if (scale < 1 && before) {
    // Taken back up should the lines stand over the box's foot there.
    XQTextLine* kept = nullptr;
    const float back = KeepPlaceBelowChanged(g, changed, *before, &kept);
    if (kept && over() && xqTLGalleyShiftLines(kept, -back) != 0) yzvErrorClear();
  }
  edit.Commit();
  if (scale < 1) {
    const float least = g->changedParagraphsScale;
    g->changedParagraphsScale = least > 0 ? std::min(least, float(scale)) : float(scale);
  }
  return true;
}

}  // namespace

float xqTLAutoFitOverset(XQGalley* g) { return g && g->firstLine ? Overset(g) : 0.0f; }

int xqTLScaleParagraphText(XQTextLine* first, float ratio) {
  if (!first || !std::isfinite(ratio) || !(ratio > 0) || std::fabs(ratio - 1) < 1e-5f) return 0;
  const XQTLKeepTopScope keep_top;  // a fit's size
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    ScaleLine(l, ratio);
    if (xqTLEndsPara(l) || !l->next || l->next->galley != l->galley) break;
  }
  return xqTLReflow(first);
}

int xqTLGalleyScaleBack(XQGalley* g, double scale) {
  if (!g || !g->firstLine || !std::isfinite(scale)) return 0;
  scale = std::min(scale, 1.0);
  const double now = g->textScale > 0 ? g->textScale : 1.0;
  if (!(scale > now + 1e-6)) return 0;
  const XQTLKeepTopScope keep_top;  // as the fit set it
  XQUndoEdit edit(xqPageGetDoc(g->firstLine->page), "fit", true);
  edit.MarkTextEdit();
  if (!edit.CaptureChain(g->firstLine)) return 4;
  SDF::Obj* dict = g->galleyDict && xqObjIsKind(g->galleyDict, 1) ? g->galleyDict : nullptr;
  const double text_scale = g->textScale;
  auto keep = [&](double value) {
    if (!dict) return;
    if (value > 0 && std::fabs(value - 1) > 1e-6) {
      xqDictPutNumber(dict, "TS", value);
    } else if (xqDictFind(dict, "TS")) {
      xqDictRemove(dict, "TS");
    }
  };
  ApplyScale(g, now, scale);
  g->textScale = scale;
  keep(scale);
  if (const int status = xqTLReflow(g->firstLine)) {
    // The edit puts the text back; the scale goes back with it.
    g->textScale = text_scale;
    keep(text_scale);
    return status;
  }
  edit.Commit();
  return 0;
}

int xqTLSetFontAdjust(XQTextLine* line, float adjust, float absMin) {
  if (!std::isfinite(adjust) || !std::isfinite(absMin)) {
    YZV_REPORT(24, "The font size adjustment is not a finite number");
    return 24;
  }
  XQGalley* g = line ? xqTLGalleyOfLine(xqTLFirstOfChain(line)) : nullptr;
  SDF::Obj* dict = g ? xqTLGalleyGetDict(g) : nullptr;
  if (!dict) return 0;
  xqDictPutNumber(dict, "FontAdjust", adjust);
  xqDictPutNumber(dict, "AbsMinFontSize", absMin);
  return 0;
}

int xqTLResetOriginalSizes(XQGalley* g) {
  if (!g || !g->firstLine) return 0;
  EachSized(g, [](XQTextVisual* c) { c->originalSize = xqTLCharShownSize(c); });
  return 0;
}

int xqTLRestoreOriginalSizes(XQGalley* g) {
  if (!g || !g->firstLine) return 0;
  bool differs = false;
  EachSized(g, [&](XQTextVisual* c) {
    if (!(c->originalSize > 0)) {
      c->originalSize = xqTLCharShownSize(c);
    } else if (std::fabs(c->originalSize - xqTLCharShownSize(c)) > 0.0005f) {
      differs = true;
    }
  });
  if (!differs) return 0;
  return ResizeChain(g, "font size", true, [](const XQTextVisual* c) { return c->originalSize; });
}

int xqTLApplyFontAdjust(XQGalley* g) {
  if (!g || !g->firstLine) return 0;
  const float adjust = GalleyNumber(g, "FontAdjust"), floor = GalleyNumber(g, "AbsMinFontSize");
  // Sizes start from the original ones: applying again does not add up.
  EachSized(g, [](XQTextVisual* c) {
    if (!(c->originalSize > 0)) c->originalSize = xqTLCharShownSize(c);
  });
  return ResizeChain(g, "font adjust", true, [&](const XQTextVisual* c) {
    return std::min(4000.0f, std::max(floor, std::max(1.0f, adjust + c->originalSize)));
  });
}

int xqTLClearFontAdjust(XQGalley* g, int noReflow) {
  if (!g || !g->firstLine) return 0;
  bool differs = false;
  EachSized(g, [&](XQTextVisual* c) {
    differs = differs || (c->originalSize > 0 && std::fabs(c->originalSize - xqTLCharShownSize(c)) > 0.0005f);
  });
  if (const int status = xqTLSetFontAdjust(g->firstLine, 0, 0)) return status;
  if (!differs) return 0;
  return ResizeChain(g, "font size", !noReflow,
                     [](const XQTextVisual* c) { return c->originalSize > 0 ? c->originalSize : 0.0f; });
}

namespace {

// A shown line's box taken into the block: the lowest line gives the
// block's line height and whether it runs across the page.
template <typename Box>
void TakeIntoBlock(const Box& b, bool* any, XQTextBlock* out) {
  if (!*any || b.bottom < out->bottom) {
    out->bottom = b.bottom;
    out->line = b.top - b.bottom;
    out->upright = b.right - b.left > b.top - b.bottom;
  }
  out->top = *any ? std::max(out->top, b.top) : b.top;
  out->left = *any ? std::min(out->left, b.left) : b.left;
  out->right = *any ? std::max(out->right, b.right) : b.right;
  *any = true;
}

}  // namespace

bool xqTLGalleyTextBlock(XQGalley* g, XQTextBlock* out) {
  *out = XQTextBlock{};
  if (!g) return false;
  // A box of vertical writing holds glyphs past its foot, not lines: no
  // line height, so never read as a footer.
  XQTBColumns columns;
  if (xqTBBoxColumns(g, &columns)) {
    XQDisplayRect shown{};
    if (!xqTBColumnsShown(g, &shown)) return false;
    *out = XQTextBlock{std::max(shown.top, shown.bottom), std::min(shown.top, shown.bottom), 0};
    return true;
  }
  bool any = false;
  int walked = 0;
  const float foot = g->firstLine ? xqPageRectToDisplay(g->firstLine->page, g->group.header.bbox).bottom : 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    // Only a line reaching past the foot can be held past it.
    if (l->count == 0 || (l->bbox.bottom < foot - 0.01f && xqTBLineOverset(l, foot))) continue;
    const XQRect b = xqRectNormalised(l->bbox);
    TakeIntoBlock(b, &any, out);
  }
  return any;
}

bool xqTLGalleyTextBlockAsRead(XQGalley* g, const XQReadingFrameMap& frame, XQTextBlock* out) {
  if (!frame.Turned() || !g || !g->firstLine || g->firstLine->page != frame.page) return xqTLGalleyTextBlock(g, out);
  *out = XQTextBlock{};
  XQTBColumns columns;
  if (xqTBBoxColumns(g, &columns)) return xqTLGalleyTextBlock(g, out);
  bool any = false;
  int walked = 0;
  const float foot = frame.FromContent(g->group.header.bbox).bottom;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (l->count == 0) continue;
    const XQRect s = xqRectNormalised(l->bbox);
    const XQDisplayRect b = frame.FromShown(XQDisplayRect{s.top, s.left, s.bottom, s.right});
    // Only a line reaching past the foot can be held past it, as a line
    // upright as shown is.
    const float baseline = frame.FromShown(XQDisplayPoint{l->startX, l->baseline}).y;
    if (b.bottom < foot - 0.01f - 0.2f * std::max(0.0f, b.top - baseline) && xqTLHasInk(l)) continue;
    TakeIntoBlock(b, &any, out);
  }
  return any;
}

std::vector<char> xqTLPageFooters(const std::vector<XQTextBlock>& blocks, float crop_bottom, float height) {
  std::vector<char> footer(blocks.size(), 0);
  std::vector<size_t> order(blocks.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return blocks[a].bottom < blocks[b].bottom; });
  // From the foot up: a running footer, a page number beside or over it.
  constexpr size_t kMost = 3;
  for (size_t k = 0; k < order.size() && k < kMost; ++k) {
    const XQTextBlock& b = blocks[order[k]];
    if (!(b.line > 0) || !(b.top < crop_bottom + 0.25f * height) || b.top - b.bottom > 2.5f * b.line) break;
    // The text over it, of blocks not yet read as footers.
    float over = 0;
    bool any = false;
    for (size_t m = k + 1; m < order.size(); ++m) {
      const XQTextBlock& o = blocks[order[m]];
      if (o.bottom < b.top - 0.5f) continue;  // beside it
      over = any ? std::min(over, o.bottom) : o.bottom;
      any = true;
    }
    if (!any || over - b.top < b.line) break;
    footer[order[k]] = 1;
  }
  return footer;
}

float xqTLBlockIntoFooters(const XQTextBlock& now, const std::vector<XQTextBlock>& footers) {
  // Read without its reach across, a block is taken to stand over the
  // footer: the note says more rather than less.
  const bool across_known = now.right > now.left;
  float into = 0;
  for (const XQTextBlock& f : footers) {
    if (!(f.line > 0) || !(f.top > now.bottom) || now.bottom < f.bottom) continue;
    if (across_known && f.right > f.left && (f.right <= now.left + 0.5f || f.left >= now.right - 0.5f)) continue;
    into = std::max(into, f.top - now.bottom);
  }
  // A line's box is its face's full height: a tenth of a point is not yet
  // a meeting of lines.
  return into > 0.1f ? into : 0.0f;
}

bool xqDocReadPageBody(XQDoc* doc, int32_t number, XQMarginPages::Page* out) {
  PDF::PDFDoc* library = doc ? xqDocGetKyvDoc(doc) : nullptr;
  if (!library || number < 0 || !out) return false;
  // A page of more shown pieces than a long page of prose is not read.
  constexpr int64_t kMostElements = 50000;
  std::vector<std::pair<float, float>> runs;  // each shown piece's top and bottom
  PDF::Rect crop;
  try {
    if (number >= library->GetPageCount()) return false;
    PDF::Page page = library->GetPage(number + 1);
    if (!page.IsValid() || page.GetRotation() != 0) return false;
    crop = page.GetCropBox();
    crop.Normalize();
    if (!(crop.x2 - crop.x1 > 0) || !(crop.y2 - crop.y1 > 0)) return false;
    PDF::ElementReaderDynamicImpl reader;
    reader.Begin(page.GetSDFObj());
    int64_t read = 0;
    while (PDF::Element* e = reader.Next()) {
      if (++read > kMostElements) return false;
      if (e->GetType() != PDF::Element::e_text || e->GetCharCount() <= 0) continue;
      const PDF::GState* gs = e->GetGState();
      const int mode = gs ? gs->GetTextRenderMode() : 0;
      if (mode == 3 || mode == 7) continue;  // shows nothing
      PDF::Rect r;
      if (!PDF::GetElementBBox(*e, r)) continue;
      r.Normalize();
      // Only what shows on the page; a piece of no height is no line.
      if (!(r.y2 - r.y1 > 0.5) || r.y1 < crop.y1 - 1 || r.y2 > crop.y2 + 1 || r.x2 <= crop.x1 || r.x1 >= crop.x2) {
        continue;
      }
      runs.emplace_back(float(r.y2), float(r.y1));
    }
    reader.End();
  } catch (...) {
    // Damaged content, or more than it is worth: the page tells nothing.
    yzvErrorClear();
    return false;
  }
  if (runs.empty()) return false;
  // The pieces, top down, as bands of the page's height that text covers,
  // and the bands as blocks: a band set closer under the one over it than
  // half its height continues its block.
  std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::pair<float, float>> bands;
  for (const auto& r : runs) {
    if (!bands.empty() && r.first >= bands.back().second) {
      bands.back().second = std::min(bands.back().second, r.second);
    } else {
      bands.push_back(r);
    }
  }
  std::vector<XQTextBlock> blocks;
  for (const auto& [top, bottom] : bands) {
    const float line = top - bottom;
    if (!blocks.empty() && blocks.back().bottom - top < 0.5f * line) {
      blocks.back().bottom = bottom;
      blocks.back().line = line;
    } else {
      blocks.push_back(XQTextBlock{top, bottom, line, true});
    }
  }
  XQMarginPages::Page p;
  p.number = number;
  p.cropBottom = float(crop.y1);
  p.height = float(crop.y2 - crop.y1);
  p.width = float(crop.x2 - crop.x1);
  const std::vector<char> footers = xqTLPageFooters(blocks, p.cropBottom, p.height);
  bool body = false;
  for (size_t k = 0; k < blocks.size(); ++k) {
    p.lowestWas = k ? std::min(p.lowestWas, blocks[k].bottom) : blocks[k].bottom;
    if (footers[k]) {
      p.TakeFooter(blocks[k].top);
      continue;
    }
    p.footWas = body ? std::min(p.footWas, blocks[k].bottom) : blocks[k].bottom;
    body = true;
  }
  if (!body) return false;
  *out = p;
  return true;
}

// With no other page to tell where a one-page document's text area ends,
// the page's own lowest line bounded it, so a letter ending high over
// blank room was named whenever its last box moved at all. All in the
// frame the blocks are read in: a turned page answers as it does upright.
bool XQMarginPages::Page::StaysAboveMargin(float line, float footNow) const {
  if (!across || !(line > 0) || !(bodyRight > bodyLeft)) return false;
  constexpr float kInch = 72;
  const float margin = std::min({bodyLeft - cropLeft, cropRight - bodyRight, kInch});
  if (!(margin > 0)) return false;
  const float bottom = cropBottom + margin;
  return footWas - bottom >= line && footNow >= bottom;
}

const XQMarginPages::Page* XQMarginPages::Of(int32_t number) const {
  const auto at = pageAt_.find(number);
  return at == pageAt_.end() ? nullptr : &pages_[at->second];
}

void XQMarginPages::Join(const XQMarginPages& other) {
  if (&other == this) return;
  for (const Page& p : other.pages_) {
    const auto g = other.grown_.find(p.number);
    Noted(p, g == other.grown_.end() ? nullptr : &g->second);
  }
}

void XQMarginPages::Noted(const Page& page, const Grown* lowest) {
  auto [at, added] = pageAt_.emplace(page.number, pages_.size());
  if (added) pages_.push_back(page);
  const Page& was = pages_[at->second];
  grown_.erase(page.number);
  if (lowest && lowest->footNow < (lowest->footer ? was.lowestWas : was.footWas) - 1) {
    Grown& g = grown_[page.number];
    g = *lowest;
    g.number = page.number;
  }
}

namespace {

// The body feet of the pages nearest `at` (nearest first, either side) of
// its size and place that `batch` does not hold, as xqDocReadPageBody reads
// them: a few at most, and a few more tried.
std::vector<float> NeighbourFeet(XQDoc* doc, const XQMarginPages::Page& at, int32_t page_count,
                                 const XQMarginPages& batch) {
  constexpr size_t kMostFeet = 4;
  constexpr int kMostTried = 8;
  std::vector<float> feet;
  int tried = 0;
  for (int32_t step = 1; step < page_count && feet.size() < kMostFeet && tried < kMostTried; ++step) {
    for (const int32_t n : {at.number - step, at.number + step}) {
      if (n < 0 || n >= page_count || batch.Of(n) || feet.size() >= kMostFeet || tried >= kMostTried) continue;
      ++tried;
      XQMarginPages::Page p;
      if (!xqDocReadPageBody(doc, n, &p)) continue;
      if (std::fabs(p.width - at.width) > 1 || std::fabs(p.height - at.height) > 1 ||
          std::fabs(p.cropBottom - at.cropBottom) > 1) {
        continue;
      }
      // Read from the content, a body's lines end up to a point or so
      // higher than the page's own lines do, which take their fonts' full
      // descent: the foot is taken as far lower.
      constexpr float kReadAllowance = 1.5f;
      feet.push_back(p.footWas - kReadAllowance);
    }
  }
  return feet;
}

}  // namespace

void XQMarginPages::Say(int32_t page_count, std::vector<std::pair<int32_t, std::string>>* warnings,
                        XQDoc* doc) const {
  if (grown_.empty()) return;
  // The pages by size, each size's feet lowest first, read once.
  struct Size {
    float width, height;
    std::vector<std::pair<float, int32_t>> feet;  // the body's foot, the page
  };
  std::vector<Size> sizes;
  const auto size_of = [&](const Page& p) -> Size* {
    for (Size& z : sizes) {
      if (std::fabs(z.width - p.width) <= 1 && std::fabs(z.height - p.height) <= 1) return &z;
    }
    return nullptr;
  };
  for (const Page& p : pages_) {
    Size* z = size_of(p);
    if (!z) z = &sizes.emplace_back(Size{p.width, p.height, {}});
    z->feet.emplace_back(p.footWas, p.number);
  }
  for (Size& z : sizes) std::sort(z.feet.begin(), z.feet.end());
  for (const auto& [number, g] : grown_) {
    const Page* own = Of(number);
    if (!own) continue;
    const Page& at = *own;
    // A one-page document's body grown into blank room that stays above
    // the bottom margin its page would have grew into no margin.
    if (page_count == 1 && !g.footer && at.StaysAboveMargin(g.lineWas, g.footNow)) continue;
    // Where the bodies of the other pages of its size ended: the lowest of
    // them, unless it stands apart far below the next (a colophon set at
    // its page's foot), by a twentieth of the page, some lines. A tenth of
    // the pages at most are passed over so.
    const Size* z = size_of(at);
    std::vector<float> feet;
    const size_t others_count = z ? z->feet.size() - 1 : 0;
    const size_t most = std::max<size_t>(1, others_count / 10);
    for (size_t k = 0; z && k < z->feet.size() && feet.size() < most + 1; ++k) {
      if (z->feet[k].second != number) feet.push_back(z->feet[k].first);
    }
    // No other page of its size in the batch: a few of its neighbours of
    // that size the batch left alone tell, read and let go.
    if (feet.empty() && doc && page_count > 1 && at.quadrant == 0) {
      feet = NeighbourFeet(doc, at, page_count, *this);
      std::sort(feet.begin(), feet.end());
    }
    size_t lowest = 0;
    while (lowest + 1 < feet.size() && lowest < most && feet[lowest + 1] - feet[lowest] > 0.05f * at.height) {
      ++lowest;
    }
    bool others = !feet.empty();
    float bound = others ? feet[lowest] : 0;
    // The other pages' text ends with the line this page's push moved (a
    // slide's footer, standing higher than a footer band): that line went
    // down past their text area, the body did not. Said where it went on
    // into the page's lowest fifth, where a filled page ends.
    constexpr float kSameLine = 2.5f, kLowestFifth = 0.2f;
    if (g.runningLine && others && bound > at.footWas - kSameLine &&
        g.footNow > at.cropBottom + kLowestFifth * at.height) {
      continue;
    }
    // In the page's lowest third: pages whose text all ends higher (a
    // paragraph each) filled no text area either.
    constexpr float kLowestThird = 1.0f / 3;
    others = others && bound < at.cropBottom + kLowestThird * at.height;
    if (g.footer) {
      bound = at.lowestWas;
    } else if (!others) {
      // The page alone: its own lowest line, a page number under the body
      // too, where that lies in the page's lowest third (text ending
      // higher leaves a third of the page blank: room, no margin). On a
      // page of a longer document, only where the body filled its page,
      // ending in its lowest fifth; there the body ends above a footer or
      // page number set apart under it in the page's lowest tenth (the
      // pages' running line, in the margin), where one stands, and
      // otherwise above that tenth (a line there is itself the page's
      // footer). Bounded by such a footer, a column grown through the
      // margin down to it was told as fitting. Lines set apart standing
      // higher (a letter's date and copies under its text) are the text
      // area's own.
      const bool apart = page_count > 1 && at.footers && at.footersTop < at.cropBottom + 0.1f * at.height;
      bound = apart ? at.footWas : at.lowestWas;
      const bool filled =
          (apart || bound > at.cropBottom + 0.1f * at.height) && bound < at.cropBottom + 0.2f * at.height;
      if (page_count > 1 ? !filled : !(bound < at.cropBottom + kLowestThird * at.height)) bound = -FLT_MAX;
    }
    // Text that now reaches into the footer's own lines prints over it,
    // however far the other pages' text ran.
    const bool into_footer = !g.footer && g.intoFooter > 0;
    if (!(g.footNow < bound - 1) && !into_footer) continue;
    char text[400];
    const int n = std::snprintf(text, sizeof text,
                                "Grown into the margin: the text box at %.0f, %.0f on page %d now ends %.2f points "
                                "lower, below where the page's text ended",
                                double(g.left), double(g.top), int(number + 1),
                                double((g.footer ? at.lowestWas : at.footWas) - g.footNow));
    if (into_footer && n > 0 && size_t(n) < sizeof text) {
      std::snprintf(text + n, sizeof text - size_t(n),
                    ", and its last line prints over the page's footer under it (%.2f points into its lines)",
                    double(g.intoFooter));
    }
    warnings->emplace_back(15, text);
  }
}

void xqTLNotePageBody(XQPage* page, XQPageBodyBefore* out, XQGalley* edited) {
  *out = XQPageBodyBefore{};
  const std::vector<XQVisual*>* all = page ? xqPageGalleyList(page) : nullptr;
  if (!all) return;
  if (edited && xqTLGalleyPage(edited) == page) out->readQuadrant = xqTLGalleyReadingQuadrant(edited);
  const XQReadingFrameMap frame{page, out->readQuadrant};
  const XQDisplayRect c = frame.FromContent(xqPageGetCropBox(page));
  XQMarginPages::Page& p = out->page;
  p.number = xqPageGetIndex(page);
  p.cropBottom = std::min(c.top, c.bottom);
  p.height = std::max(c.top, c.bottom) - p.cropBottom;
  p.width = std::fabs(c.right - c.left);
  p.quadrant = xqPageGetQuadrant(page);
  if (!(p.height > 0) || !(p.width > 0) || p.number < 0) return;
  std::vector<XQTextBlock> was;
  std::vector<size_t> of;  // in out->boxes
  for (XQVisual* v : *all) {
    XQGalley* g = v ? xqTLGalleyOf(v) : nullptr;
    if (!g || g->removed) continue;
    const XQRect f = xqRectNormalised(g->group.header.bbox);
    XQPageBodyBefore::Box& b = out->boxes.emplace_back();
    b.galley = g;
    b.frameTop = f.top;
    b.frameLeft = f.left;
    b.frameBottom = f.bottom;
    b.frameRight = f.right;
    b.shown = xqTLGalleyTextBlockAsRead(g, frame, &b.was);
    if (!b.shown) continue;
    was.push_back(b.was);
    of.push_back(out->boxes.size() - 1);
  }
  if (was.empty()) return;
  const std::vector<char> footers = xqTLPageFooters(was, p.cropBottom, p.height);
  bool body = false;
  for (size_t k = 0; k < was.size(); ++k) {
    p.lowestWas = k ? std::min(p.lowestWas, was[k].bottom) : was[k].bottom;
    if (footers[k]) {
      out->boxes[of[k]].footer = true;
      p.TakeFooter(was[k].top);
      continue;
    }
    p.footWas = body ? std::min(p.footWas, was[k].bottom) : was[k].bottom;
    body = true;
  }
  if (!body) return;
  p.cropLeft = std::min(c.left, c.right);
  p.cropRight = std::max(c.left, c.right);
  for (const XQPageBodyBefore::Box& b : out->boxes) {
    if (!b.shown || b.footer || !(b.was.right > b.was.left)) continue;
    p.bodyLeft = p.across ? std::min(p.bodyLeft, b.was.left) : b.was.left;
    p.bodyRight = p.across ? std::max(p.bodyRight, b.was.right) : b.was.right;
    p.across = true;
  }
  // The pictures as they stood: one the edit pushed down still tells of
  // the text area it stood in.
  out->picturesFoot = std::max(c.top, c.bottom);
  for (const XQDisplayRect& q : xqTLPageRoomPictures(page, nullptr)) {
    out->picturesFoot = std::min(out->picturesFoot, frame.FromShown(q).bottom);
  }
  out->known = true;
}

namespace {

// Whether the box (`was`, read before the edit, `now` after) is a line or
// two the edit only moved, the lowest text its page had, set apart under
// the rest as a footer is: the text over it ends twice its line higher or
// more (what stands beside it aside).
bool MovedLineApart(const XQPageBodyBefore::Box& was, const XQTextBlock& now, const XQGalley* g,
                    const XQPageBodyBefore& before) {
  const XQTextBlock& b = was.was;
  if (!was.shown || !(b.line > 0) || b.top - b.bottom > 2.5f * b.line) return false;
  if (std::fabs(b.bottom - before.page.lowestWas) > 0.5f) return false;
  // Moved, not grown: its text and frame as tall as they were.
  const XQRect f = xqRectNormalised(g->group.header.bbox);
  constexpr float kSame = 0.5f;
  if (std::fabs((now.top - now.bottom) - (b.top - b.bottom)) > kSame ||
      std::fabs((f.top - f.bottom) - (was.frameTop - was.frameBottom)) > kSame) {
    return false;
  }
  for (const XQPageBodyBefore::Box& o : before.boxes) {
    if (&o == &was || !o.shown || o.was.bottom < b.top - 0.5f) continue;  // beside it
    if (o.was.bottom - b.top < 2 * b.line) return false;
  }
  return true;
}

}  // namespace

void xqTLSayPageBodyGrown(XQPage* page, const XQPageBodyBefore& before, const XQGalley* edited,
                          const std::vector<const XQGalley*>& said,
                          std::vector<std::pair<int32_t, std::string>>* warnings) {
  const std::vector<XQVisual*>* all = page && before.known ? xqPageGalleyList(page) : nullptr;
  if (!all || !warnings) return;
  const XQMarginPages::Page& p = before.page;
  const XQReadingFrameMap read{page, before.readQuadrant};
  // The boxes read before, by the galley.
  std::map<const XQGalley*, size_t> at;
  for (size_t k = 0; k < before.boxes.size(); ++k) at.emplace(before.boxes[k].galley, k);
  // The box of the body that now ends lowest; a footer only where a push
  // took it down. A box neither edited nor moved reads as it did.
  XQGalley* lowest = nullptr;
  const XQPageBodyBefore::Box* lowest_was = nullptr;
  XQTextBlock lowest_now;
  std::vector<XQTextBlock> footers_now;
  for (XQVisual* v : *all) {
    XQGalley* g = v ? xqTLGalleyOf(v) : nullptr;
    if (!g || g->removed) continue;
    const auto found = at.find(g);
    if (found == at.end()) continue;  // made by the edit: it stood nowhere
    const XQPageBodyBefore::Box& b = before.boxes[found->second];
    const XQRect f = xqRectNormalised(g->group.header.bbox);
    XQTextBlock now = b.was;
    bool shown = b.shown;
    if (g == edited || f.top != b.frameTop || f.left != b.frameLeft || f.bottom != b.frameBottom ||
        f.right != b.frameRight) {
      shown = xqTLGalleyTextBlockAsRead(g, read, &now);
    }
    if (shown && b.footer) footers_now.push_back(now);
    if (!shown || (b.footer && !(b.shown && now.bottom < b.was.bottom - 1))) continue;
    if (!lowest || now.bottom < lowest_now.bottom) {
      lowest = g;
      lowest_was = &b;
      lowest_now = now;
    }
  }
  // Lines turned a quarter grow along themselves, down the page.
  if (!lowest || !lowest_now.upright) return;
  const bool footer = lowest_was->footer;
  const float bound = footer ? p.lowestWas : p.footWas;
  if (!(lowest_now.bottom < bound - 1)) return;
  // The body, not a short block low on the page.
  const XQDisplayRect frame = read.FromContent(
      XQRect{lowest_was->frameTop, lowest_was->frameLeft, lowest_was->frameBottom, lowest_was->frameRight});
  if (!footer && !(std::max(frame.top, frame.bottom) > p.cropBottom + 0.2f * p.height)) return;
  // A picture reaching lower tells of a text area reaching lower too.
  if (before.picturesFoot < bound - 1) return;
  // A box that prints over other text has said so. One that still holds
  // text past its foot has said which lines are not shown, not that those
  // shown now stand in the margin: that is said too.
  if (std::find(said.begin(), said.end(), lowest) != said.end()) return;
  XQDoc* doc = xqPageGetDoc(page);
  XQMarginPages margins;
  XQMarginPages::Grown grown{p.number, lowest_now.bottom, lowest_was->frameLeft, lowest_was->frameTop, footer};
  grown.lineWas = lowest_was->was.line;
  grown.runningLine = !footer && lowest != edited && MovedLineApart(*lowest_was, lowest_now, lowest, before);
  if (!footer) grown.intoFooter = xqTLBlockIntoFooters(lowest_now, footers_now);
  margins.Noted(p, &grown);
  margins.Say(doc ? xqDocGetPageCount(doc) : 1, warnings, doc);
}

bool xqTLGalleyTextExtent(XQGalley* g, float* bottom, float* left, float* right) {
  bool any = false;
  int walked = 0;
  // Walked from the galley's first line, a line is the galley's while it
  // names the galley: asked from the first line again for each, the walk
  // grew with the square of a box's lines.
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (l->count == 0) continue;
    const XQRect& b = l->bbox;
    *bottom = any ? std::min(*bottom, b.bottom) : b.bottom;
    *left = any ? std::min(*left, b.left) : b.left;
    *right = any ? std::max(*right, b.right) : b.right;
    any = true;
  }
  return any;
}

namespace {

// The top left corner of a glyph turned off the upright (page space), as
// its own frame has it: where a turned line's text begins. False for an
// upright glyph, or one whose quad says nothing.
bool TurnedGlyphStart(const XQTextVisual* c, float* left, float* top) {
  const XQPoint* q = c->header.quad;
  for (int k = 0; k < 4; ++k) {
    if (!std::isfinite(q[k].x) || !std::isfinite(q[k].y)) return false;
  }
  const float up_x = q[1].x - q[0].x, up_y = q[1].y - q[0].y;
  const float run_x = q[3].x - q[0].x, run_y = q[3].y - q[0].y;
  const float up = std::hypot(up_x, up_y), run = std::hypot(run_x, run_y);
  if (!(up > 1e-3f) && !(run > 1e-3f)) return false;
  // Upright: its baseline level and its top above it (a slanted glyph of
  // an oblique face, or a mirrored one, stands upright too); for a glyph
  // of no width, its top straight above its foot.
  const bool upright = run > 1e-3f ? std::fabs(run_y) <= 0.02f * run && !(up > 1e-3f && up_y <= 0)
                                   : std::fabs(up_x) <= 0.02f * up && up_y > 0;
  if (upright) return false;
  *left = q[1].x;
  *top = q[1].y;
  return true;
}

}  // namespace

bool xqTLGalleyTextStart(XQGalley* g, float* left, float* top) {
  if (!g) return false;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    bool any = false;
    float lo = 0, hi = 0;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || !xqTLIsPrintingChar(c)) continue;
      // A turned line begins at its first glyph's corner: the left of its
      // glyphs and the top of them name a point off the text, and, for a
      // line run on past its frame, off the box too.
      if (!any && TurnedGlyphStart(c, left, top)) return true;
      const XQRect b = xqRectNormalised(c->header.bbox);
      if (!std::isfinite(b.left) || !std::isfinite(b.top)) continue;
      lo = any ? std::min(lo, b.left) : b.left;
      hi = any ? std::max(hi, b.top) : b.top;
      any = true;
    }
    if (any) {
      *left = lo;
      *top = hi;
      return true;
    }
  }
  return false;
}

XQDisplayRect xqTLGalleyReach(XQPage* page, XQGalley* g) {
  XQDisplayRect q = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  float bottom = 0, left = 0, right = 0;
  if (g->cellRight > g->cellLeft && xqTLGalleyTextExtent(g, &bottom, &left, &right)) {
    q.left = left;
    q.right = right;
  }
  return q;
}

bool xqTLGalleyTextShown(XQGalley* g, XQDisplayRect* out) {
  // A box of vertical writing holds glyphs past its foot, not lines.
  XQTBColumns columns;
  if (xqTBBoxColumns(g, &columns)) return xqTBColumnsShown(g, out);
  bool any = false;
  int walked = 0;
  // The foot in the box's own axes: the lines of a box turned or mirrored
  // as shown run past it along them, and are no more shown than upright.
  const XQTBAxes axes = xqTBBoxAxes(g);
  const float foot = xqTBBoxFoot(g, axes);
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (l->count == 0 || xqTBLineOversetIn(l, axes, foot)) continue;
    const XQRect b = xqRectNormalised(l->bbox);
    *out = any ? XQDisplayRect{std::max(out->top, b.top), std::min(out->left, b.left), std::min(out->bottom, b.bottom),
                               std::max(out->right, b.right)}
               : XQDisplayRect{b.top, b.left, b.bottom, b.right};
    any = true;
  }
  return any;
}

float xqTLGalleyOffPage(XQGalley* g, const XQRect& before, const XQDisplayRect* text_before) {
  XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
  XQDisplayRect now{};
  if (!page || !xqTLGalleyTextShown(g, &now)) return 0;
  const XQDisplayRect media = xqPageRectToDisplay(page, xqPageGetMediaBox(page));
  const XQDisplayRect frame = xqPageRectToDisplay(page, before);
  XQDisplayRect was{std::max(frame.top, frame.bottom), std::min(frame.left, frame.right),
                    std::min(frame.top, frame.bottom), std::max(frame.left, frame.right)};
  if (text_before) {
    was = XQDisplayRect{std::max(was.top, text_before->top), std::min(was.left, text_before->left),
                        std::min(was.bottom, text_before->bottom), std::max(was.right, text_before->right)};
  }
  const float page_top = std::max(media.top, media.bottom), page_bottom = std::min(media.top, media.bottom);
  const float page_left = std::min(media.left, media.right), page_right = std::max(media.left, media.right);
  constexpr float kSlack = 0.5f;
  // Past each edge: before, and now.
  const float past[4][2] = {{page_left - was.left, page_left - now.left},
                            {was.right - page_right, now.right - page_right},
                            {was.top - page_top, now.top - page_top},
                            {page_bottom - was.bottom, page_bottom - now.bottom}};
  float over = 0;
  for (const auto& edge : past) {
    if (edge[0] <= kSlack && edge[1] > kSlack) over = std::max(over, edge[1]);
  }
  return over;
}

namespace {

void OffPageAppendUtf8(uint32_t v, std::string* out) {
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) v = 0xFFFD;
  if (v < 0x80) {
    *out += char(v);
  } else if (v < 0x800) {
    *out += char(0xC0 | (v >> 6));
    *out += char(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    *out += char(0xE0 | (v >> 12));
    *out += char(0x80 | ((v >> 6) & 0x3F));
    *out += char(0x80 | (v & 0x3F));
  } else {
    *out += char(0xF0 | (v >> 18));
    *out += char(0x80 | ((v >> 12) & 0x3F));
    *out += char(0x80 | ((v >> 6) & 0x3F));
    *out += char(0x80 | (v & 0x3F));
  }
}

}  // namespace

namespace {

// Each word of the galley's shown lines a glyph of which stands past the
// edge of its page (its middle off the media box, or off `shown`, content
// space), in reading order, with `counts` asked of each such glyph
// whether it takes the word off; stops when `each` returns false.
template <class Counts, class Each>
void WalkOffPageWords(XQGalley* g, const XQRect* shown, Counts counts, Each each) {
  XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
  if (!page) return;
  const XQDisplayRect media = xqPageRectToDisplay(page, shown ? *shown : xqPageGetMediaBox(page));
  const float page_top = std::max(media.top, media.bottom), page_bottom = std::min(media.top, media.bottom);
  const float page_left = std::min(media.left, media.right), page_right = std::max(media.left, media.right);
  // The foot in the box's own axes, as the lines held past it are told.
  const XQTBAxes axes = xqTBBoxAxes(g);
  const float foot = xqTBBoxFoot(g, axes);
  // A word is named whole when a glyph of it stands past the edge: cut
  // there, it no longer reads as itself.
  std::string word;
  int word_letters = 0;
  bool off = false, going = true;
  auto end_word = [&]() {
    if (off && going) going = each(word, word_letters);
    word.clear();
    word_letters = 0;
    off = false;
  };
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines && going;
       l = l->next, ++walked) {
    // Lines held past the foot are not shown wherever they stand: the
    // overset warning names them.
    if (l->count == 0 || xqTBLineOversetIn(l, axes, foot)) continue;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || !xqTLIsPrintingChar(c) || xqTLIsSpaceChar(c)) {
        end_word();
        continue;
      }
      if (c->header.hidden) continue;
      const XQDisplayRect d = xqPageRectToDisplay(page, xqRectNormalised(c->header.bbox));
      const float x = (d.left + d.right) / 2, y = (d.top + d.bottom) / 2;
      if (!(x >= page_left && x <= page_right && y >= page_bottom && y <= page_top) && counts(c)) off = true;
      OffPageAppendUtf8(xqTLCharCode(c), &word);
      ++word_letters;
    }
    end_word();
  }
}

}  // namespace

XQGlyphsOnPage xqTLGalleyGlyphsOnPageIfPast(XQGalley* g) {
  XQGlyphsOnPage on;
  XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
  XQDisplayRect now{};
  if (!page || !xqTLGalleyTextShown(g, &now)) return on;
  const XQDisplayRect media = xqPageRectToDisplay(page, xqPageGetMediaBox(page));
  const float page_top = std::max(media.top, media.bottom), page_bottom = std::min(media.top, media.bottom);
  const float page_left = std::min(media.left, media.right), page_right = std::max(media.left, media.right);
  constexpr float kSlack = 0.5f;
  if (now.left >= page_left - kSlack && now.right <= page_right + kSlack && now.top <= page_top + kSlack &&
      now.bottom >= page_bottom - kSlack)
    return on;
  const XQTBAxes axes = xqTBBoxAxes(g);
  const float foot = xqTBBoxFoot(g, axes);
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (l->count == 0 || xqTBLineOversetIn(l, axes, foot)) continue;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c) continue;
      on.held.push_back(c);
      if (c->header.hidden || !xqTLIsPrintingChar(c) || xqTLIsSpaceChar(c)) continue;
      const XQDisplayRect d = xqPageRectToDisplay(page, xqRectNormalised(c->header.bbox));
      const float x = (d.left + d.right) / 2, y = (d.top + d.bottom) / 2;
      if (x >= page_left && x <= page_right && y >= page_bottom && y <= page_top) on.shown.push_back(c);
    }
  }
  std::sort(on.shown.begin(), on.shown.end());
  std::sort(on.held.begin(), on.held.end());
  WalkOffPageWords(g, nullptr, [](const XQTextVisual*) { return true; }, [&](const std::string& word, int) {
    on.offWords.push_back(word);
    return true;
  });
  return on;
}

std::string xqTLGalleyOffPageWords(XQGalley* g, const XQRect* shown, const XQGlyphsOnPage* before) {
  // Given what it showed before, only a word the edit took off counts: by
  // its glyphs, or where the edit set all its text anew, by the words
  // that stood past the edge then.
  std::map<std::string, int> were_off;
  if (before && before->byText) {
    for (const std::string& w : before->offWords) ++were_off[w];
  }
  const auto counts = [&](const XQTextVisual* c) {
    return !before || before->byText || std::binary_search(before->shown.begin(), before->shown.end(), c) ||
           !std::binary_search(before->held.begin(), before->held.end(), c);
  };
  constexpr int kLetters = 32;
  std::string words;
  int letters = 0;
  bool more = false;
  WalkOffPageWords(g, shown, counts, [&](const std::string& word, int word_letters) {
    if (before && before->byText) {
      const auto it = were_off.find(word);
      if (it != were_off.end() && it->second > 0) {
        --it->second;
        return true;
      }
    }
    if (letters + word_letters > kLetters && !words.empty()) {
      more = true;
      return false;
    }
    if (!words.empty()) words += ' ';
    words += word;
    letters += word_letters;
    return true;
  });
  if (more) words += "\u2026";
  return words.empty() ? words : ": \u201C" + words + "\u201D";
}

namespace {

// Pictures smaller than this each way (points) are marks, not obstacles.
constexpr float kMinPicture = 8;
constexpr int kMaxPictureWalk = 200000;

// How the map reflects the page as shown: 'y' top to bottom, leaving it
// as it is across (lines mirrored top to bottom stood upright), 'x' left
// to right, leaving it as it is down; 0 for any other map.
char LevelReflection(XQPage* page, const XQMatrix& m) {
  const auto shown = [&](float x, float y) {
    const XQPoint p = xqPageFromDisplay(page, XQDisplayPoint{x, y});
    return xqPageToDisplay(page, xqMatrixApply(m, p.x, p.y));
  };
  const XQDisplayPoint o = shown(0, 0), x = shown(1, 0), y = shown(0, 1);
  const auto near = [](float a, float b) { return std::fabs(a - b) < 1e-3f; };
  if (!near(x.y, o.y) || !near(y.x, o.x)) return 0;
  if (near(x.x - o.x, 1) && near(y.y - o.y, -1)) return 'y';
  if (near(x.x - o.x, -1) && near(y.y - o.y, 1)) return 'x';
  return 0;
}

// The map turns the page as shown half round (lines upside down stood
// upright, about their frame's middle).
bool HalfTurn(XQPage* page, const XQMatrix& m) {
  const auto shown = [&](float x, float y) {
    const XQPoint p = xqPageFromDisplay(page, XQDisplayPoint{x, y});
    return xqPageToDisplay(page, xqMatrixApply(m, p.x, p.y));
  };
  const XQDisplayPoint o = shown(0, 0), x = shown(1, 0), y = shown(0, 1);
  return std::fabs(x.x - o.x + 1) < 1e-3f && std::fabs(x.y - o.y) < 1e-3f && std::fabs(y.x - o.x) < 1e-3f &&
         std::fabs(y.y - o.y + 1) < 1e-3f;
}

// The rectangle as shown, seen in the upright frame the matrix takes a
// galley's turned or mirrored lines to (as it stands without one).
XQDisplayRect InFrame(XQPage* page, const XQMatrix* frame, const XQRect& r) {
  if (!frame) return xqPageRectToDisplay(page, r);
  const XQPoint corners[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
  XQRect b{};
  for (int i = 0; i < 4; ++i) {
    const XQPoint q = xqMatrixApply(*frame, corners[i].x, corners[i].y);
    b = i == 0 ? XQRect{q.y, q.x, q.y, q.x}
               : XQRect{std::max(b.top, q.y), std::min(b.left, q.x), std::min(b.bottom, q.y), std::max(b.right, q.x)};
  }
  const XQDisplayRect d = xqPageRectToDisplay(page, b);
  return XQDisplayRect{std::max(d.top, d.bottom), std::min(d.left, d.right), std::min(d.top, d.bottom),
                       std::max(d.left, d.right)};
}

// A drawn line across the text's way is a rule when it is at most this
// thick and at least this long (points).
constexpr float kMaxRuleThickness = 2.5f;
constexpr float kMinRuleLength = 6;

// Whether a filled path shows as a panel text may stand on: opaque, filled
// in a colour other than the paper's (a pattern shows too), and no link
// mark of the engine's.
bool ShowsAsPanel(XQPage* page, const XQVisual* v) {
  const auto* path = reinterpret_cast<const XQPathVisual*>(v);
  if (v->seeThrough || path->linkFlags || !xqPathIsFilled(v)) return false;
  const XQColour& fill = path->fillColour;
  return fill.type != kXQColourNone && (fill.type >= kXQColourPattern || !xqColourIsDefault(page, &fill));
}

// The display rectangles of the page's pictures, and of its level rules
// (a table's row lines, a rule closing a list or a column), in clips and
// groups too.
// Upright rules (a table's column lines) go to `side_rules`. With
// `panels`, the filled paths that show as panels go there, each as far as
// the clips about it (`clip`, page space) let it show.
void CollectPictures(XQPage* page, XQVisual* first, std::vector<XQDisplayRect>& out, std::vector<XQDisplayRect>& rules,
                     std::vector<XQDisplayRect>& side_rules, int depth, int& walked, const XQMatrix* frame = nullptr,
                     std::vector<XQDisplayRect>* panels = nullptr, const XQRect* clip = nullptr) {
  if (depth > 64) return;
  for (XQVisual* v = first; v && walked < kMaxPictureWalk; v = v->next, ++walked) {
    if (v->hidden) continue;
    if (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE || v->type == XQ_VIS_PATH) {
      const XQDisplayRect r = InFrame(page, frame, xqRectNormalised(v->bbox));
      const XQDisplayRect box{std::max(r.top, r.bottom), std::min(r.left, r.right), std::min(r.top, r.bottom),
                              std::max(r.left, r.right)};
      if (v->type == XQ_VIS_PATH) {
        if (box.top - box.bottom <= kMaxRuleThickness && box.right - box.left >= kMinRuleLength) {
          rules.push_back(box);
        } else if (box.right - box.left <= kMaxRuleThickness && box.top - box.bottom >= kMinRuleLength) {
          side_rules.push_back(box);
        } else if (panels && box.right - box.left >= kMinPicture && box.top - box.bottom >= kMinPicture &&
                   ShowsAsPanel(page, v)) {
          XQRect shown = xqRectNormalised(v->bbox);
          if (clip) {
            shown = XQRect{std::min(shown.top, clip->top), std::max(shown.left, clip->left),
                           std::max(shown.bottom, clip->bottom), std::min(shown.right, clip->right)};
          }
          if (shown.right > shown.left && shown.top > shown.bottom) panels->push_back(InFrame(page, frame, shown));
        }
      } else if (box.right - box.left >= kMinPicture && box.top - box.bottom >= kMinPicture) {
        out.push_back(box);
      }
    } else if (v->type == XQ_VIS_GROUP && !xqTLGalleyOf(v)) {
      // A form's inline images are no objects of it.
      for (const XQFormInlineImageMark& m : xqPageFormInlineImagesOf(page, v)) {
        const XQDisplayRect box = InFrame(page, frame, xqFormInlineImageBox(m, v));
        if (box.right - box.left >= kMinPicture && box.top - box.bottom >= kMinPicture) out.push_back(box);
      }
      XQRect inner{};
      const XQRect* within = panels && xqTLGroupShownArea(v, clip, &inner) ? &inner : clip;
      CollectPictures(page, xqGroupFirstChild(v), out, rules, side_rules, depth + 1, walked, frame, panels, within);
    }
  }
}

// The page's inline images, pictures as those of its objects are: they
// are no objects of the page (xqPageInlineImages).
void CollectInlineImages(XQPage* page, std::vector<XQDisplayRect>& out, const XQMatrix* frame) {
  const std::vector<XQInlineImageMark>* images = xqPageInlineImages(page);
  for (size_t k = 0; images && k < images->size(); ++k) {
    const XQDisplayRect box = InFrame(page, frame, (*images)[k].box);
    if (box.right - box.left >= kMinPicture && box.top - box.bottom >= kMinPicture) out.push_back(box);
  }
}

// How low a box's text may reach on its page (display space): its foot
// keeps the margin its top does, an inch at most (a short page's top
// margin is no foot's), as far as the page's content left one at all.
// Grown down to the page's very edge, text ran into the margin and printed
// where a printer cuts, and the edit said it fitted.
constexpr float kMaxFootMargin = 72;

// A galley read turned upright that stands upright on the page's own
// space (its page's /Rotate shows it turned) keeps that foot margin in
// its frame, as on the page unturned.
thread_local bool t_ownSpaceFoot = false;

float PageFoot(XQPage* page, const XQGalley* g, const std::vector<XQVisual*>& boxes,
               const std::vector<XQDisplayRect>& pictures, const std::vector<XQDisplayRect>& rules,
               const XQDisplayRect& was, const XQMatrix* frame = nullptr) {
  const XQDisplayRect media = InFrame(page, frame, xqRectNormalised(xqPageGetMediaBox(page)));
  const float media_top = std::max(media.top, media.bottom), media_bottom = std::min(media.top, media.bottom);
  float top = std::max(was.top, was.bottom), low = std::min(was.top, was.bottom);
  const auto take = [&](const XQDisplayRect& r) {
    top = std::max({top, r.top, r.bottom});
    low = std::min({low, r.top, r.bottom});
  };
  // The box itself as it stood before the edit, not as the edit may have
  // grown it.
  for (XQVisual* v : boxes) {
    const XQGalley* o = xqTLGalleyOf(v);
    if (o && o != g) take(InFrame(page, frame, xqRectNormalised(o->group.header.bbox)));
  }
  for (const XQDisplayRect& r : pictures) take(r);
  for (const XQDisplayRect& r : rules) take(r);
  const float margin = std::min({media_top - top, low - media_bottom, kMaxFootMargin});
  return !(margin > 0) || !std::isfinite(margin) ? media_bottom : media_bottom + margin;
}

// How low a box's text may reach beside the page's running footer: text
// low on the page that sits apart under the body, a clear band across the
// page over it. Such a footer bounds every column of the body, not only
// the one over it: the column beside it grew level with it and the edit
// said it fitted. The footer's top is the top of a box of a line or two in
// the lowest tenth of the page; every other box with text lies at or under
// it, each of a line or two, or ends a line of that box's height (20 points
// at most) over it, the box itself as it stood before the edit too. The
// text of the other boxes is read as shown: a frame an earlier hold of the
// edit ended at the footer stands against it. A short box close under the
// text over it is the last row of a block, no footer, and a form's many
// small boxes at its foot leave no clear band. `text_bottom`: where the
// box's text ends now; -infinity where no footer bounds it.
float FooterFoot(XQPage* page, const XQGalley* g, const std::vector<XQVisual*>& boxes, const XQDisplayRect& was,
                 float text_bottom, const XQMatrix* frame = nullptr) {
  constexpr float kNone = -std::numeric_limits<float>::infinity();
  const XQDisplayRect c = InFrame(page, frame, xqRectNormalised(xqPageGetCropBox(page)));
  const float crop_top = std::max(c.top, c.bottom), crop_bottom = std::min(c.top, c.bottom);
  if (!(crop_top - crop_bottom > 0)) return kNone;
  // As the foot furniture what makes room stops at, a footer begins in the
  // lowest tenth of the page: text ending above that meets none.
  const float zone = crop_bottom + 0.1f * (crop_top - crop_bottom);
  const XQDisplayRect own{std::max(was.top, was.bottom), std::min(was.left, was.right), std::min(was.top, was.bottom),
                          std::max(was.left, was.right)};
  // Only the body is bounded so: a box that stood within that tenth (the
  // footer's own lines, a page number) keeps the room it had.
  if (!(text_bottom < zone + 1) || !(own.bottom > crop_bottom) || !(own.top > zone)) return kNone;
  constexpr float kClear = 20;
  struct Low {
    XQDisplayRect box;
    int lines;  // with ink, counted to 3
    XQGalley* galley;  // null for the box itself
    float text = std::numeric_limits<float>::quiet_NaN();  // where its shown text ends, once read
  };
  constexpr size_t kMaxLow = 64;
  std::vector<Low> low{{own, 3, nullptr}};
  for (XQVisual* v : boxes) {
    XQGalley* o = xqTLGalleyOf(v);
    if (!o || o == g || o->removed) continue;
    const XQDisplayRect d = InFrame(page, frame, xqRectNormalised(o->group.header.bbox));
    const XQDisplayRect box{std::max(d.top, d.bottom), std::min(d.left, d.right), std::min(d.top, d.bottom),
                            std::max(d.left, d.right)};
    // A box ending higher is clear of any footer's top.
    if (!(box.bottom < zone + kClear)) continue;
    int lines = 0, walked = 0;
    for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxLines && lines <= 2;
         l = l->next, ++walked) {
      if (xqTLHasInk(l)) ++lines;
    }
    if (lines == 0) continue;
    // A page of many low boxes (a table or a form at its foot) has no
    // footer read from them.
    if (low.size() >= kMaxLow) return kNone;
    low.push_back({box, lines, o});
  }
  const auto text_end = [page, frame](Low& o) {
    if (!o.galley) return o.box.bottom;
    if (std::isnan(o.text)) {
      XQDisplayRect shown{};
      if (!xqTLGalleyTextShown(o.galley, &shown)) {
        o.text = o.box.bottom;
      } else {
        const XQDisplayRect f =
            frame ? InFrame(page, frame, xqRectNormalised(xqPageRectFromDisplay(page, shown))) : shown;
        o.text = std::min(f.top, f.bottom);
      }
    }
    return o.text;
  };
  float foot = kNone;
  for (const Low& f : low) {
    const float top = f.box.top;
    if (f.lines > 2 || top > zone || !(top + 1 > foot)) continue;
    const float clear = std::min(kClear, (top - f.box.bottom) / float(f.lines));
    bool apart = true;
    for (size_t k = 0; k < low.size() && apart; ++k) {
      Low& o = low[k];
      const bool under = o.box.top <= top + 0.5f && o.lines <= 2;
      apart = under || text_end(o) >= top + clear;
    }
    if (apart) foot = top + 1;
  }
  return foot;
}

// How low a box's text may reach where the box ran down to the lowest
// fifth of its page, the page's lowest text, with the page's number set
// apart under it, higher than the lowest tenth: the number stands in the
// foot margin (a book's chapter opening sets it there), and the text over
// it filled the page's text area. A longer text is set within it,
// smaller, or named as overset; grown into the margin, the last lines
// stood in the band between the text and its number, and the edit said
// it fitted. A text that ends higher (a chapter's last page, half empty)
// keeps the room the page gives it. Text of another box reaching lower
// than the end (but for the number) or a picture reaching lower shows
// the text area goes on down: then the page's own bounds hold alone. With
// no number under it the page alone does not tell where its text area
// ends (a book's pages end their text a line or two apart).
// `text_end`: where the box's text ended before the edit; -infinity where
// no such bound holds.
float TextAreaFoot(XQPage* page, const XQGalley* g, const std::vector<XQVisual*>& boxes,
                   const std::vector<XQDisplayRect>& pictures, const XQDisplayRect& was, float text_end,
                   const XQMatrix* frame = nullptr) {
  constexpr float kNone = -std::numeric_limits<float>::infinity();
  const XQDisplayRect c = InFrame(page, frame, xqRectNormalised(xqPageGetCropBox(page)));
  const float crop_top = std::max(c.top, c.bottom), crop_bottom = std::min(c.top, c.bottom);
  const float height = crop_top - crop_bottom;
  if (!(height > 0) || !std::isfinite(text_end)) return kNone;
  const float end = std::min(text_end, std::min(was.top, was.bottom));
  // Ending in the lowest tenth, the text is a footer's, whose own rules
  // hold; ending above the lowest fifth, it left room of the text area.
  if (!(end > crop_bottom + 0.1f * height) || !(end < crop_bottom + 0.2f * height)) return kNone;
  // The body: a box that runs down from above that fifth.
  if (!(std::max(was.top, was.bottom) > crop_bottom + 0.2f * height)) return kNone;
  bool numbered = false;  // a page number stands under the end
  for (XQVisual* v : boxes) {
    const XQGalley* o = xqTLGalleyOf(v);
    if (!o || o == g || o->removed) continue;
    const XQDisplayRect d = InFrame(page, frame, xqRectNormalised(o->group.header.bbox));
    const float top = std::max(d.top, d.bottom), bottom = std::min(d.top, d.bottom);
    if (!(bottom < end - 1)) continue;
    int lines = 0, walked = 0;
    XQTextLine* inked = nullptr;
    for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxLines && lines <= 1;
         l = l->next, ++walked) {
      if (xqTLHasInk(l)) {
        ++lines;
        inked = l;
      }
    }
    if (lines == 0) continue;
    // A page number standing in the margin, above its lowest tenth, is
    // the margin's furniture. Anything else under the end or beside it
    // reaching lower (another column, a footer in the lowest tenth, whose
    // own rules bound the body and leave it the blank room over it) shows
    // the page's text area goes on down.
    if (top > end || lines > 1 || !(top > crop_bottom + 0.1f * height) || !xqTLLineReadsAsPageNumber(inked)) {
      return kNone;
    }
    numbered = true;
  }
  for (const XQDisplayRect& q : pictures) {
    if (std::min(q.top, q.bottom) < end - 1) return kNone;
  }
  return numbered ? end : kNone;
}

// How a galley is taken to its room: Hold sets text past the room smaller
// (Replace, the translation import); Grow only grows the frame, the text
// left as it is (a style change, typed or pasted text); Reach grows it as
// Grow does, and where the text runs past the room the frame still takes
// the room, the lines within it shown and the rest held.
enum class ToRoom { Hold, Grow, Reach };

// Whether a box prints anything.
bool PrintsAny(XQGalley* g) {
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      if (xqTLIsPrintingChar(l->chars[i])) return true;
    }
  }
  return false;
}

// Whether a box is the page's blank line: spaces it draws, and nothing that
// prints. A box with no text of its own (a frame made for text to come)
// is not one.
bool BlankLine(XQGalley* g) {
  bool spaces = false;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      if (xqTLIsPrintingChar(l->chars[i])) return false;
      spaces = spaces || !xqTLIsControlChar(l->chars[i]);
    }
  }
  return spaces;
}

float HoldToRoom(XQGalley* g, const XQRect& before, const std::vector<XQVisual*>& boxes, bool keep_fitting,
                 const float* limit, bool space_letters, const XQMatrix* upright, ToRoom how,
                 const XQTextBefore* text_before, XQLineIndex* kept);

// Whether the galley's first line with text is shown turned a quarter: its
// glyphs' x axis along display y, their y axis along display x.
bool ShownSideways(XQGalley* g) {
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    XQShownAxes s;
    if (l->count == 0 || !xqTLShownGlyphAxes(l, &s)) continue;
    return std::fabs(s.ax) < 1e-3f * std::fabs(s.bx) && std::fabs(s.by) < 1e-3f * std::fabs(s.ay);
  }
  return false;
}

float TakeToRoom(XQGalley* g, const XQRect& before, const std::vector<XQVisual*>& boxes, bool keep_fitting,
                 const float* limit, bool space_letters, ToRoom how, const XQTextBefore* text_before = nullptr,
                 XQLineIndex* kept = nullptr, const XQTextBefore* shown_before = nullptr) {
  XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
  if (!page || !g->firstLine) return 0;
  // Lines a rewrite set turned a quarter on an upright page (shown so, as
  // its reflow found them) keep their words whole and in their frame as
  // its reflow did when the fit sets them again in the frame turned
  // upright, below. Asked as they stand, before the turn.
  const bool rewritten_quarter = how == ToRoom::Hold && XQTLRewriteTurnedScope::Active() &&
                                 xqPageGetQuadrant(page) == 0 && ShownSideways(g);
  // A galley of lines turned upside down or mirrored grows down its own
  // upright frame: the room is found and the text fitted there, with what
  // lies around it seen in that frame too (where the text grows up the
  // page as shown, what is below in the frame is above on the page). Where
  // the text ended before was taken on the page and is not used there.
  bool turned = false;
  XQMatrix back{};
  const bool level_before = xqTLGalleyQuadAngle(g) == 0;
  const bool own_space = xqPageGetQuadrant(page) != 0 && xqTLGalleyReadingQuadrant(g) == 0;
  if (xqTLGalleyTurnUpright(g, &back, &turned) != 0) return 0;
  // So do the columns of vertical writing on a page its /Rotate shows
  // turned, where they run up or leftwards as shown: held as the page
  // stands, the box grew down the page, across them, and the text that
  // ran on past its old end was hidden there, where upright it shows.
  if (!turned && (how == ToRoom::Hold || how == ToRoom::Grow) && xqTLGalleyTurnColumnsDown(g, &back, &turned) != 0)
    return 0;
  // So does a line alone turned a quarter as shown, set larger: read as
  // the page stands, its growth across its line was taken for one along
  // it, and the line stayed past its frame's foot, hidden. Its end as
  // placed, which the turns clear, is kept. A hold keeps such a line as it
  // runs (a replaced word goes on along it), unless it stands upright on
  // the page's own space: there it is held as the page unturned holds it,
  // in its upright frame. Held as shown, a line alone running down the
  // page took its growth along it for depth, was set smaller for it and
  // wrapped, where upright it stays one line.
  std::vector<std::pair<XQTextLine*, float>> ends;
  if (!turned && (how != ToRoom::Hold || own_space)) {
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines;
         l = l->next, ++walked) {
      ends.emplace_back(l, l->endX);
    }
    if (xqTLGalleyTurnUpright(g, &back, &turned, true) != 0) return 0;
    if (!turned) ends.clear();
  }
  if (!turned) return HoldToRoom(g, before, boxes, keep_fitting, limit, space_letters, nullptr, how, text_before, kept);
  // A half turn or a level reflection is its own way back; a quarter turn
  // (the one map of these that moves x into y) is not.
  XQMatrix upright = back;
  if (std::fabs(back.b) > 0.5f) calcInverseMatrix(&upright, back);
  // What stood beside its lines was taken as shown, and is not used there.
  XQTextBefore paragraphs_only;
  if (text_before) paragraphs_only.paragraphs = text_before->paragraphs;
  // A box of one line mirrored top to bottom, stood upright across its
  // frame's middle: along its line the reflection moves nothing, and the
  // line keeps the room beside it it had as shown. Taken without it, the
  // line wrapped (or was set smaller) where upright it widens.
  const char level = LevelReflection(page, back);
  if (text_before && text_before->alone && level == 'y') {
    paragraphs_only.alone = true;
    paragraphs_only.aloneLeft = text_before->aloneLeft;
    paragraphs_only.aloneRight = text_before->aloneRight;
  }
  // Others tell where their text stood along their line in the frame: a
  // box of one line upright on the page's own space, shown turned a
  // quarter; one turned half round (its text runs leftwards as shown, and
  // was not read as a line alone) or mirrored left to right (no span along
  // it was kept), where it runs the other way. Held without it, a header
  // set upside down wrapped and pushed the body down, and a mirrored line
  // a little longer wrapped, where upright they widen. A half-turned one
  // not on a page of form fields: a field in the line's own room, kept out
  // of the check for room, had it widen over the field where before it
  // shrank to fit.
  const bool quarter_alone = text_before && own_space && std::fabs(back.b) > 0.5f && text_before->inkedLines == 1;
  const bool half_alone =
      text_before && !text_before->alone && HalfTurn(page, back) && xqPageShownWidgets(page).empty();
  const bool other_alone = text_before && (level == 'x' || half_alone) && text_before->lines == 1 &&
                           text_before->inkedLines == 1;
  if ((quarter_alone || other_alone) && text_before->shownKnown) {
    const XQRect shown = xqPageRectFromDisplay(
        page, XQDisplayRect{text_before->shownTop, text_before->shownLeft, text_before->shownBottom, text_before->shownRight});
    const XQDisplayRect a = InFrame(page, &upright, xqRectNormalised(shown));
    paragraphs_only.alone = a.right > a.left && std::isfinite(a.left) && std::isfinite(a.right);
    paragraphs_only.aloneLeft = a.left;
    paragraphs_only.aloneRight = a.right;
  }
  // Where the text ended before, seen in that frame, for lines upright on
  // the page's own space: as on the page unturned, what stands inside the
  // frame under that end (the next box of a table's cell, its lines read
  // as the frame's) bounds the room. Without it, the frame's own foot did,
  // and a longer text was held over the box below and said not to need
  // setting smaller.
  // A hold told nothing else of the text before (a change of look) is
  // told where it ended all the same: held to the frames around it alone,
  // a column set larger took a frame over the page behind it (a stamp set
  // across the page) for the box below, and was hidden whole.
  const XQTextBefore* ended = text_before ? text_before : shown_before;
  float frame_limit = 0;
  const bool limit_in_frame = limit && (own_space || std::fabs(back.b) <= 0.5f) && ended && ended->shownKnown;
  if (limit_in_frame) {
    const XQRect shown = xqPageRectFromDisplay(
        page, XQDisplayRect{ended->shownTop, ended->shownLeft, ended->shownBottom, ended->shownRight});
    const XQDisplayRect a = InFrame(page, &upright, xqRectNormalised(shown));
    frame_limit = std::min(a.top, a.bottom);
    // Mirrored or turned half round, the lines set again in the frame may
    // stand a little lower in it than they stood: text that needs no more
    // depth than before keeps the room it had, from where it now begins.
    // Held at the old end instead, a shorter word was set smaller.
    float top = -FLT_MAX, bottom = FLT_MAX;
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines;
         l = l->next, ++walked) {
      if (l->count == 0) continue;
      const XQRect b = xqRectNormalised(l->bbox);
      top = std::max(top, b.top);
      bottom = std::min(bottom, b.bottom);
    }
    const float depth_was = std::fabs(a.top - a.bottom);
    if (!own_space && top > bottom && top - bottom <= depth_was + 0.5f && top < std::max(a.top, a.bottom))
      frame_limit = std::min(frame_limit, bottom);
  }
  // Mirrored or turned half round, the frame is level with the page: the
  // lines it showed before are seen in it too, as on the page upright (the
  // lowest on a page mirrored top to bottom is the highest there). Held
  // without them, the rule closing a table's last row under a mirrored
  // cell was taken for one its frame crosses, and the cell's text kept the
  // room a push made under it, the rows below moved down, where upright it
  // is set smaller to keep its depth; and a paragraph after the one set
  // smaller rose by what the fit took off, where upright it keeps its row.
  if (text_before && (level != 0 || HalfTurn(page, back))) {
    try {
      paragraphs_only.feet.reserve(text_before->feet.size());
      for (const XQTextBefore::Foot& f : text_before->feet) {
        const XQDisplayRect a = InFrame(page, &upright, XQRect{f.top, f.left, f.bottom, f.right});
        if (!(a.top > a.bottom) || !std::isfinite(a.top) || !std::isfinite(a.bottom)) continue;
        paragraphs_only.feet.push_back({a.left, a.right, a.top, a.bottom, f.para});
      }
    } catch (const std::bad_alloc&) {
      paragraphs_only.feet.clear();
    }
  }
  // Upright on the page's own space, which its /Rotate shows turned, the
  // text that stood after its lines' ends is seen in that frame too, as on
  // the page unturned: a line an edit ran on into it is set smaller to part
  // from it, as upright. Held without it, a label made longer by its
  // translation ran on over the value beside it at its full size.
  if (text_before && own_space) {
    try {
      paragraphs_only.paraFences = text_before->paraFences;
      paragraphs_only.fences.reserve(text_before->fences.size());
      for (const XQTextBefore::Fence& f : text_before->fences) {
        const XQRect shown = xqPageRectFromDisplay(page, XQDisplayRect{f.top, f.left, f.bottom, f.right});
        const XQDisplayRect a = InFrame(page, &upright, xqRectNormalised(shown));
        if (!(a.top > a.bottom) || !std::isfinite(a.left) || !std::isfinite(a.right)) continue;
        paragraphs_only.fences.push_back({f.from, a.left, a.right, a.top, a.bottom, f.gap});
      }
    } catch (const std::bad_alloc&) {
      paragraphs_only.fences.clear();
      paragraphs_only.paraFences.clear();
    }
  }
  const XQTLTurnedWordsWholeScope whole(rewritten_quarter && std::fabs(back.b) > 0.5f);
  const bool outer_foot = t_ownSpaceFoot;
  t_ownSpaceFoot = own_space;
  const float over = HoldToRoom(g, before, boxes, keep_fitting,
                                limit_in_frame && std::isfinite(frame_limit) ? &frame_limit : nullptr, space_letters,
                                &upright, how, text_before ? &paragraphs_only : nullptr, nullptr);
  t_ownSpaceFoot = outer_foot;
  // A line alone runs on along itself as the reflow set it, unbroken
  // (measured across the page's level): its frame reaches as far, as the
  // frame of one read as the page stands did.
  float bottom = 0, left = 0, right = 0;
  if (!ends.empty() && xqTLGalleyTextExtent(g, &bottom, &left, &right)) {
    XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
    if (left < frame.left - 0.5f || right > frame.right + 0.5f) {
      frame.left = std::min(frame.left, left);
      frame.right = std::max(frame.right, right);
      const XQRect r = xqPageRectFromDisplay(page, frame);
      const XQPoint quad[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
      xqTLGalleySetQuad(g, quad);
    }
  }
  xqTLGalleyTurnBack(g, back);
  // A level frame set anew in its frame stood upright (grown) comes back
  // reflected with its corners in reflected order, which reads as a frame
  // turned half round: its lines were then not stood upright again for
  // the next fit, and a mirrored line the hold would keep one line stayed
  // wrapped. It keeps its corners in their upright order.
  if (level_before && LevelReflection(page, back) != 0 && xqTLGalleyQuadAngle(g) != 0) {
    const XQRect r = xqRectNormalised(g->group.header.bbox);
    const XQPoint quad[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
    xqTLGalleySetQuad(g, quad);
  }
  for (const auto& [l, end] : ends) l->endX = end;
  return over;
}

}  // namespace

std::vector<XQDisplayRect> xqTLPageRoomPictures(XQPage* page, XQLineIndex* kept) {
  if (!page) return {};
  if (const XQLineIndex::Shapes* shapes = kept ? kept->KeptShapes(page) : nullptr) return shapes->pictures;
  XQLineIndex::Shapes read;
  int walked = 0;
  CollectPictures(page, xqPageFirstVisual(page), read.pictures, read.rules, read.sideRules, 0, walked, nullptr,
                  &read.panels);
  CollectInlineImages(page, read.pictures, nullptr);
  std::vector<XQDisplayRect> out = read.pictures;
  if (kept) kept->KeepShapes(page, std::move(read));
  return out;
}

float xqTLHoldGalleyToRoom(XQGalley* g, const XQRect& before, const std::vector<XQVisual*>& boxes, bool keep_fitting,
                           const float* limit, bool space_letters, const XQTextBefore* text_before,
                           XQLineIndex* kept, const XQTextBefore* shown_before) {
  return TakeToRoom(g, before, boxes, keep_fitting, limit, space_letters, ToRoom::Hold, text_before, kept,
                    shown_before);
}

bool xqTLGalleyFitsItsOwnText(XQGalley* g) {
  XQAutoFitSettings s;
  xqAutoFitLoad(&s, g);
  return g->vAlign == 'F' || s.fitting || s.doShrink || s.doStretch;
}

float xqTLGrowGalleyToRoom(XQGalley* g, const std::vector<XQVisual*>& boxes, const XQTextBefore* textBefore) {
  if (!g || !g->firstLine || g->holdsAtFoot || !xqTLGalleyHasOversetLine(g)) return 0;
  // A box that fits its text by its own settings is left to them.
  return TakeToRoom(g, xqRectNormalised(g->group.header.bbox), boxes, xqTLGalleyFitsItsOwnText(g), nullptr, false,
                    ToRoom::Grow, textBefore);
}

void xqTLReachGalleyToRoom(XQGalley* g, const std::vector<XQVisual*>& boxes) {
  if (!g || !g->firstLine || g->holdsAtFoot || !xqTLGalleyHasOversetLine(g) || xqTLGalleyFitsItsOwnText(g)) return;
  TakeToRoom(g, xqRectNormalised(g->group.header.bbox), boxes, false, nullptr, false, ToRoom::Reach);
}

namespace {

// The filled figures of the page outside its text boxes, in groups too:
// an icon or a shaded box drawn with paths, which text printed over as
// over a picture. See-through paint and the engine's own link marks show
// what lies under them, and are left out.
// Each filled path as far as it shows: within the clips and forms about it
// (`clip`, page space; null for none).
void CollectFigures(XQPage* page, XQVisual* first, std::vector<XQDisplayRect>& out, int depth, int& walked,
                    const XQRect* clip = nullptr) {
  if (depth > 64) return;
  for (XQVisual* v = first; v && walked < kMaxPictureWalk; v = v->next, ++walked) {
    if (v->hidden) continue;
    if (v->type == XQ_VIS_PATH) {
      const auto* path = reinterpret_cast<const XQPathVisual*>(v);
      if (v->seeThrough || path->linkFlags || !xqPathIsFilled(v)) continue;
      XQRect shown = xqRectNormalised(v->bbox);
      if (clip) {
        shown = XQRect{std::min(shown.top, clip->top), std::max(shown.left, clip->left),
                       std::max(shown.bottom, clip->bottom), std::min(shown.right, clip->right)};
        if (!(shown.right > shown.left && shown.top > shown.bottom)) continue;
      }
      const XQDisplayRect box = InFrame(page, nullptr, shown);
      if (box.right - box.left >= kMinPicture && box.top - box.bottom >= kMinPicture) out.push_back(box);
    } else if (v->type == XQ_VIS_GROUP && !xqTLGalleyOf(v)) {
      XQRect inner{};
      CollectFigures(page, xqGroupFirstChild(v), out, depth + 1, walked,
                     xqTLGroupShownArea(v, clip, &inner) ? &inner : clip);
    }
  }
}

}  // namespace

std::vector<XQDisplayRect> xqTLPagePictures(XQPage* page) {
  std::vector<XQDisplayRect> pictures, rules, side_rules;
  if (!page) return pictures;
  int walked = 0;
  CollectPictures(page, xqPageFirstVisual(page), pictures, rules, side_rules, 0, walked);
  CollectInlineImages(page, pictures, nullptr);
  walked = 0;
  CollectFigures(page, xqPageFirstVisual(page), pictures, 0, walked);
  return pictures;
}

namespace {

// How deep a glyph (display space) prints into a picture: 0 unless it
// reaches over it more than half a point across and, by `slack` more, a
// fifth of its height.
// On a line that runs up or down the page as shown (`down`), its glyphs'
// height lies across the page: the depth is taken that way. Taken down the
// page, it was the glyph's advance, and a line of a turned page whose
// descent touched a fill was said to run into it where upright it is not.
float GlyphReachIntoPicture(const XQDisplayRect& b, const XQDisplayRect& q, float slack, bool down = false) {
  if (down) {
    const auto across = [](const XQDisplayRect& r) {
      return XQDisplayRect{std::max(r.left, r.right), std::min(r.top, r.bottom), std::min(r.left, r.right),
                           std::max(r.top, r.bottom)};
    };
    return GlyphReachIntoPicture(across(b), across(q), slack);
  }
  const float top = std::max(b.top, b.bottom), bottom = std::min(b.top, b.bottom);
  const float width = std::min(q.right, std::max(b.left, b.right)) - std::max(q.left, std::min(b.left, b.right));
  const float depth = std::min(q.top, top) - std::max(q.bottom, bottom);
  return width > 0.5f && depth > 0.2f * (top - bottom) + slack ? depth : 0.0f;
}

// Whether a line's glyphs run up or down the page as shown: their
// centres part more down the page than across it.
bool GlyphsRunDown(const XQRect* glyphs, size_t count, XQPage* page) {
  if (count < 2) return false;
  float lo_x = FLT_MAX, hi_x = -FLT_MAX, lo_y = FLT_MAX, hi_y = -FLT_MAX;
  for (size_t k = 0; k < count; ++k) {
    const XQDisplayRect d = xqPageRectToDisplay(page, glyphs[k]);
    const float x = (d.left + d.right) / 2, y = (d.top + d.bottom) / 2;
    lo_x = std::min(lo_x, x);
    hi_x = std::max(hi_x, x);
    lo_y = std::min(lo_y, y);
    hi_y = std::max(hi_y, y);
  }
  return hi_y - lo_y > hi_x - lo_x;
}

// So do a line's glyphs whose own x axis runs up or down as shown.
bool LineRunsDown(const XQTextLine* l) {
  XQShownAxes s{};
  return xqTLShownGlyphAxes(l, &s) && std::fabs(s.bx) > std::fabs(s.ax);
}

}  // namespace

std::vector<XQPictureOver> xqTLCoverOverPictures(XQPage* page, const XQInkCover& cover,
                                                 const std::vector<XQDisplayRect>& pictures, float slack) {
  std::vector<XQPictureOver> over;
  if (!page || pictures.empty()) return over;
  std::vector<float> reach(pictures.size(), 0.0f);
  int glyphs = 0;
  for (const XQInkCover::Line& line : cover.lines) {
    const XQDisplayRect s = xqPageRectToDisplay(page, line.span);
    const float top = std::max(s.top, s.bottom), bottom = std::min(s.top, s.bottom);
    const float left = std::min(s.left, s.right), right = std::max(s.left, s.right);
    const size_t end = std::min(line.end, cover.glyphs.size());
    const bool down = line.begin < end && GlyphsRunDown(cover.glyphs.data() + line.begin, end - line.begin, page);
    for (size_t n = 0; n < pictures.size(); ++n) {
      const XQDisplayRect& q = pictures[n];
      if (!(q.left < right && q.right > left && q.bottom < top && q.top > bottom)) continue;
      for (size_t k = line.begin; k < line.end && k < cover.glyphs.size() && glyphs < kMaxLines * 64; ++k, ++glyphs) {
        reach[n] = std::max(reach[n], GlyphReachIntoPicture(xqPageRectToDisplay(page, cover.glyphs[k]), q, slack, down));
      }
    }
  }
  for (size_t n = 0; n < pictures.size(); ++n) {
    const XQDisplayRect& q = pictures[n];
    if (reach[n] > 0) over.push_back(XQPictureOver{q.top, q.left, q.bottom, q.right, reach[n]});
  }
  return over;
}

std::vector<XQPictureOver> xqTLGalleyOverPictures(XQGalley* g, const std::vector<XQDisplayRect>& pictures) {
  std::vector<XQPictureOver> over;
  if (!g || !g->firstLine || pictures.empty()) return over;
  XQDisplayRect shown{};
  if (!xqTLGalleyTextShown(g, &shown)) return over;
  // Only the pictures the shown text reaches at all are looked at closer.
  std::vector<size_t> near;
  for (size_t k = 0; k < pictures.size(); ++k) {
    const XQDisplayRect& q = pictures[k];
    if (q.left < shown.right && q.right > shown.left && q.bottom < shown.top && q.top > shown.bottom) near.push_back(k);
  }
  if (near.empty()) return over;
  // The foot in the box's own axes, as the lines held past it are told.
  const XQTBAxes axes = xqTBBoxAxes(g);
  const float foot = xqTBBoxFoot(g, axes);
  std::vector<float> reach(near.size(), 0.0f);
  bool down = false;
  auto glyph_over = [&](size_t n, const XQDisplayRect& b) {
    reach[n] = std::max(reach[n], GlyphReachIntoPicture(b, pictures[near[n]], 0, down));
  };
  int walked = 0, glyphs = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (l->count == 0 || xqTBLineOversetIn(l, axes, foot)) continue;
    const XQRect lb = xqRectNormalised(l->bbox);
    down = LineRunsDown(l);
    for (size_t n = 0; n < near.size(); ++n) {
      const XQDisplayRect& q = pictures[near[n]];
      if (!(q.left < lb.right && q.right > lb.left && q.bottom < lb.top && q.top > lb.bottom)) continue;
      // The line's glyphs, not its measure: a short line beside a
      // picture does not print over it.
      for (int i = 0; i < l->count && glyphs < kMaxLines * 64; ++i, ++glyphs) {
        const XQTextVisual* c = l->chars[i];
        if (!c || !xqTLIsPrintingChar(c)) continue;
        glyph_over(n, xqPageRectToDisplay(l->page, xqRectNormalised(c->header.bbox)));
      }
    }
  }
  for (size_t n = 0; n < near.size(); ++n) {
    const XQDisplayRect& q = pictures[near[n]];
    if (reach[n] > 0) over.push_back(XQPictureOver{q.top, q.left, q.bottom, q.right, reach[n]});
  }
  return over;
}

namespace {

bool SamePicture(const XQPictureOver& a, const XQPictureOver& b) {
  return std::fabs(a.top - b.top) < 0.5f && std::fabs(a.left - b.left) < 0.5f &&
         std::fabs(a.bottom - b.bottom) < 0.5f && std::fabs(a.right - b.right) < 0.5f;
}

}  // namespace

float xqTLNewlyOverPictures(const std::vector<XQPictureOver>& now, const std::vector<XQPictureOver>& was) {
  float reach = 0;
  for (const XQPictureOver& o : now) {
    const bool before = std::any_of(was.begin(), was.end(), [&](const XQPictureOver& w) { return SamePicture(w, o); });
    if (!before) reach = std::max(reach, o.reach);
  }
  return reach;
}

std::vector<XQLineOverPicture> xqTLLinesNewlyOverPictures(XQGalley* g, const std::vector<XQPictureOver>& now,
                                                           const std::vector<XQPictureOver>& was, float slack) {
  std::vector<XQLineOverPicture> out;
  std::vector<XQDisplayRect> fresh;
  for (const XQPictureOver& o : now) {
    if (std::none_of(was.begin(), was.end(), [&](const XQPictureOver& w) { return SamePicture(w, o); })) {
      fresh.push_back(XQDisplayRect{o.top, o.left, o.bottom, o.right});
    }
  }
  if (!g || !g->firstLine || fresh.empty()) return out;
  // The foot in the box's own axes, as the lines held past it are told.
  const XQTBAxes axes = xqTBBoxAxes(g);
  const float foot = xqTBBoxFoot(g, axes);
  int walked = 0, glyphs = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (l->count == 0 || xqTBLineOversetIn(l, axes, foot)) continue;
    XQLineOverPicture over{l, {}};
    const bool down = LineRunsDown(l);
    for (int i = 0; i < l->count && glyphs < kMaxLines * 64; ++i, ++glyphs) {
      const XQTextVisual* c = l->chars[i];
      if (!c || !xqTLIsPrintingChar(c)) continue;
      const XQDisplayRect b = xqPageRectToDisplay(l->page, xqRectNormalised(c->header.bbox));
      const auto reaches = [&](const XQDisplayRect& q) { return GlyphReachIntoPicture(b, q, slack, down) > 0; };
      if (std::any_of(fresh.begin(), fresh.end(), reaches)) over.glyphs.push_back(i);
    }
    if (!over.glyphs.empty()) out.push_back(std::move(over));
  }
  return out;
}

// Words, not lines: the lines of a box turned a quarter are read back as
// one.
std::string xqTLPicturesOverText(const std::vector<XQLineOverPicture>& over, bool first) {
  std::u16string words;
  size_t letters = 0;
  bool more = false;
  for (const XQLineOverPicture& o : over) {
    const XQTextLine* l = o.line;
    size_t next = 0;  // the next glyph over a picture, in o.glyphs
    for (int i = 0; i < l->count && !more;) {
      // One word: from i to the next space or control.
      int end = i;
      while (end < l->count && l->chars[end] && !xqTLIsSpaceChar(l->chars[end]) && !xqTLIsControlChar(l->chars[end])) {
        ++end;
      }
      bool in = false;
      for (; next < o.glyphs.size() && o.glyphs[next] < end; ++next) {
        if (o.glyphs[next] >= i) in = true;
      }
      if (in) {
        if (!words.empty()) words += u' ';
        for (int k = i; k < end; ++k) {
          if (letters == 32) {
            more = true;
            break;
          }
          const uint32_t code = xqTLCharCode(l->chars[k]);
          if (code > 0xFFFF) {
            words += char16_t(0xD800 + ((code - 0x10000) >> 10));
            words += char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
          } else {
            words += char16_t(code);
          }
          ++letters;
        }
      }
      i = end + 1;
    }
  }
  if (words.empty()) return std::string();
  std::string out = first ? ": " : "; ";
  return out + "its text “" + yzvUtf16ToUtf8(words.data(), words.size()) + (more ? "…" : "") +
         "” runs into a picture or filled figure it did not reach before";
}

namespace {

// Whether the frame as it stood (`was`) is a ruled cell: an upright rule
// stands at each side of it, reaching over its middle, neither crossing
// it. `sides` takes the inner edges of the nearest two.
bool RuledSides(const std::vector<XQDisplayRect>& side_rules, const XQDisplayRect& was, XQSides* sides) {
  const float top = std::max(was.top, was.bottom), foot = std::min(was.top, was.bottom);
  const float left = std::min(was.left, was.right), right = std::max(was.left, was.right);
  const float middle = (top + foot) / 2;
  bool has_left = false, has_right = false;
  for (const XQDisplayRect& q : side_rules) {
    if (q.bottom > middle || q.top < middle) continue;
    const float x = (q.left + q.right) / 2;
    if (x <= left + 0.5f) {
      if (!has_left || q.right > sides->left) sides->left = q.right;
      has_left = true;
    } else if (x >= right - 0.5f) {
      if (!has_right || q.left < sides->right) sides->right = q.left;
      has_right = true;
    }
  }
  return has_left && has_right && sides->right > sides->left;
}

}  // namespace

bool xqTLGalleyInRuledCell(XQGalley* g, const XQRect& before) {
  XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
  if (!page || !g->firstLine) return false;
  // Lines upright on the page's own space, which its /Rotate shows
  // turned, stand between the rules upright there: read as the page
  // unturned reads them. As shown, those rules lie across the lines, and
  // a column between them grew as a free box does, past them.
  const int reading = xqPageGetQuadrant(page) != 0 ? xqTLGalleyReadingQuadrant(g) : -1;
  const int shown = reading >= 0 ? xqPageShowTurnedFor(page, reading) : 0;
  std::vector<XQDisplayRect> pictures, rules, side_rules;
  int walked = 0;
  CollectPictures(page, xqPageFirstVisual(page), pictures, rules, side_rules, 0, walked);
  XQSides sides{};
  const bool ruled = RuledSides(side_rules, xqPageRectToDisplay(page, before), &sides);
  if (reading >= 0) xqPageShowTurnedFor(page, shown);
  return ruled;
}

namespace {

using TextBeforeFoot = XQTextBefore::Foot;

// The lowest of the lines the box showed before the edit; null for none.
const TextBeforeFoot* LowestFoot(const XQTextBefore* before) {
  if (!before) return nullptr;
  const TextBeforeFoot* low = nullptr;
  for (const TextBeforeFoot& f : before->feet) {
    if (!low || std::min(f.top, f.bottom) < std::min(low->top, low->bottom)) low = &f;
  }
  return low;
}

// Whether a level rule closes a ruled cell (`sides`) under the line
// `foot`: it runs from side to side, and under the line's lowest quarter
// (about its baseline), where only the descent reaches. A rule through the
// text (a strike-through) stands higher; an underline is no wider than
// its words.
bool ClosesCellUnder(const XQDisplayRect& rule, const XQSides& sides, const TextBeforeFoot& foot) {
  const float top = std::max(foot.top, foot.bottom), bottom = std::min(foot.top, foot.bottom);
  const float middle = (rule.top + rule.bottom) / 2;
  return rule.left <= sides.left + 1 && rule.right >= sides.right - 1 && middle < bottom + 0.25f * (top - bottom) &&
         middle > bottom - 0.5f;
}

// The top of the highest line of another box that stood wholly below
// where the text ended (`text_end`) and reaches across its width
// (`left`..`right`, display space); -1e30 without one. A box whose frame
// stands beside this one can still hold lines under it: the full-width
// lines of a paragraph set short beside a sidebar, whose frame reaches up
// beside the sidebar's whole height.
// With `blank_lines`, a box of spaces alone (which a grown frame may
// cover) has no lines that bound it. With `frame`, all of it is seen in
// the upright frame the matrix takes a galley's turned lines to.
float LinesBelow(XQGalley* g, const std::vector<XQVisual*>& boxes, float text_end, float left, float right,
                 bool blank_lines = false, const XQMatrix* frame = nullptr) {
  float top = -1e30f;
  int walked = 0;
  XQPage* page = xqTLGalleyPage(g);
  for (XQVisual* v : boxes) {
    XQGalley* o = xqTLGalleyOf(v);
    if (!o || o == g || o->removed || (blank_lines && BlankLine(o))) continue;
    // A box moved down to make room has its frame where it now stands, its
    // lines' boxes still where they stood: none stands above its frame.
    const float frame_top = frame ? InFrame(page, frame, xqRectNormalised(o->group.header.bbox)).top
                                  : xqPageRectToDisplay(xqTLGalleyPage(o), xqRectNormalised(o->group.header.bbox)).top;
    for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxLines;
         l = l->next, ++walked) {
      if (l->count == 0) continue;
      XQRect b = xqRectNormalised(l->bbox);
      if (frame) {
        const XQDisplayRect d = InFrame(page, frame, xqRectNormalised(xqPageRectFromDisplay(
                                                        page, XQDisplayRect{b.top, b.left, b.bottom, b.right})));
        b = XQRect{d.top, d.left, d.bottom, d.right};
      }
      b.top = std::min(b.top, frame_top);
      if (b.top > text_end + 0.5f || b.top <= top || b.right <= left + 0.5f || b.left >= right - 0.5f) continue;
      if (xqTLHasInk(l)) top = b.top;
    }
  }
  return top;
}

// The boxes, pictures and rules standing inside the frame as it stood
// (`was`) under the text of the lines across their width, as those lines
// ended before the edit (`feet`): a list item's text in a box of its own,
// beside the mark that ends this box, under the item above it. Its lines
// beside them go on down to the room's foot; those across them end where
// they begin, or where the text ended before, if higher. A box stands
// under the lines across it when it begins below the middle of each of
// them (its ascenders may reach a little over their descenders); a
// picture or rule only where it begins at or under their foot, so that
// one the text stood over (a panel behind the last lines, an underline)
// is none.
std::vector<Floor> FloorsInFrame(XQGalley* g, XQPage* page, const XQDisplayRect& was,
                                 const std::vector<XQVisual*>& boxes, const XQLineIndex::Shapes& shapes,
                                 const std::vector<XQTextBefore::Foot>& feet, XQLineIndex* kept) {
  std::vector<Floor> out;
  if (feet.empty()) return out;
  constexpr size_t kMaxFloors = 64;
  const float was_top = std::max(was.top, was.bottom), was_bottom = std::min(was.top, was.bottom);
  const float was_left = std::min(was.left, was.right), was_right = std::max(was.left, was.right);
  enum class Kind { Text, Picture, Rule };
  const auto in_frame = [&](const XQDisplayRect& q) {
    const float x = (q.left + q.right) / 2, middle = (q.top + q.bottom) / 2;
    return x > was_left && x < was_right && q.top <= was_top + 0.5f && middle >= was_bottom - 0.5f;
  };
  const auto consider = [&](const XQDisplayRect& q, Kind kind) {
    if (out.size() >= kMaxFloors || !in_frame(q)) return;
    bool any = false;
    float foot = 0, mid = 0;
    Floor floor{q.left, q.right, 0};
    for (const XQTextBefore::Foot& f : feet) {
      if (f.right <= q.left + 0.5f || f.left >= q.right - 0.5f) {
        // Beside it on its line: the line shares a quarter of the height
        // of the lower of the two at least (a box of smaller letters set
        // low, as a subscript, beside a line's end); or under its top.
        const float shared = std::min(f.top, q.top) - std::max(f.bottom, q.bottom);
        if (shared > 0.25f * std::min(f.top - f.bottom, q.top - q.bottom) || (f.top + f.bottom) / 2 <= q.top) {
          floor.above = std::min(floor.above, f.para);
        }
        continue;
      }
      if ((f.top + f.bottom) / 2 > q.top) floor.last = std::max(floor.last, f.para);
      foot = any ? std::min(foot, f.bottom) : f.bottom;
      mid = any ? std::min(mid, (f.top + f.bottom) / 2) : (f.top + f.bottom) / 2;
      any = true;
    }
    if (!any) return;
    if (kind == Kind::Text ? q.top > mid : q.top > foot + (kind == Kind::Picture ? 1.0f : 0.0f)) return;
    floor.y = std::min(kind == Kind::Rule ? q.top : q.top + 1, foot);
    out.push_back(floor);
  };
  // A box bounds the room where its shown text stands, from its frame's
  // top: lines it holds past its foot print nothing there.
  const auto box = [&](XQGalley* o) {
    if (!o || o == g || o->removed || !o->firstLine || BlankLine(o)) return;
    const XQDisplayRect frame = InFrame(page, nullptr, o->group.header.bbox);
    XQDisplayRect shown{};
    if (!in_frame(frame) || !xqTLGalleyTextShown(o, &shown)) return;
    consider(XQDisplayRect{std::min(frame.top, shown.top), shown.left, shown.bottom, shown.right}, Kind::Text);
  };
  // Only the boxes whose lines stand in the frame, where an index of the
  // page's lines tells them.
  std::vector<std::pair<XQGalley*, XQTextLine*>> near;
  if (kept && kept->Near(page, was, &near)) {
    std::unordered_set<const XQGalley*> seen;
    for (const auto& [o, l] : near) {
      if (seen.insert(o).second) box(o);
    }
  } else {
    for (XQVisual* v : boxes) box(xqTLGalleyOf(v));
  }
  for (const XQDisplayRect& q : shapes.pictures) consider(q, Kind::Picture);
  for (const XQDisplayRect& q : shapes.rules) consider(q, Kind::Rule);
  return out;
}

// How far the fitting can still set text smaller that a fitting before
// set at `from` of its size: steps of 5 % down to one past its least at
// most, as a share of the size now.
double LeastFittedScale(double from) {
  XQAutoFitSettings fit;
  xqAutoFitInit(&fit);
  const float lo_bound = std::clamp(fit.minFontSize, 0.05f, 1.0f);
  if (!(from > 0)) from = 1;
  double scale = from;
  for (int step = 0; step < kMaxSteps && scale > lo_bound; ++step) scale *= 0.95;
  return scale / from;
}

// Whether every line of the galley, set at the smallest size the fitting
// can still give it, stands within the cell's rules: shrunk towards its start, it ends
// within the right one; towards its end (a line set flush right), it
// starts within the left one.
bool StandsWithinAtLeast(XQGalley* g, const XQSides& sides) {
  const float least = float(LeastFittedScale(g->textScale));
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    float start = 0, end = 0;
    bool any = false;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
      const XQDisplayRect b = xqPageRectToDisplay(l->page, xqRectNormalised(c->header.bbox));
      if (b.right <= b.left) continue;
      start = any ? std::min(start, b.left) : b.left;
      end = any ? std::max(end, b.right) : b.right;
      any = true;
    }
    const float shrunk = (end - start) * least;
    if (any && (start + shrunk > sides.right + 0.01f || end - shrunk < sides.left - 0.01f)) return false;
  }
  return true;
}

// A ruled cell's box follows the text it was built around, not its
// rules: a word too wide for the box's lines may still stand between the
// rules. It is kept whole (set smaller by the fitting as far as that
// needs) where it stands within them at the fitting's smallest size, and
// otherwise broken only where it cannot stand before the rules, less the
// box's own inset. A word the reflow already broke at the box's width is
// set again so.
void TakeWideWordsToRules(XQGalley* g, const XQDisplayRect& was, const XQSides& sides,
                          std::optional<XQTLWideWordsScope>& scope) {
  if (!xqTLGalleyIsMultiLine(g)) return;
  // The paragraphs of the lines that ask it are set again.
  const auto reflow = [&](auto asks) {
    bool any = false;
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines;
         l = l->next, ++walked) {
      if (asks(l)) {
        xqTLMarkParaForRelayout(l);
        any = true;
      }
    }
    if (any && xqTLReflow(g->firstLine) != 0) yzvErrorClear();
  };
  const float inset = std::max(0.0f, std::min(was.left, was.right) - sides.left);
  const float right = sides.right - inset;
  scope.emplace(g, right, true);
  reflow([](const XQTextLine* l) { return l->endsInText == kXQEndsInWord; });
  if (StandsWithinAtLeast(g, sides)) return;
  scope.reset();
  scope.emplace(g, right, false);
  reflow([&](const XQTextLine* l) { return LineWideOver(l, sides) > 0.5f; });
}

// Whether a stroked path outlines the panel `q` (display space): a frame
// drawn round a note, its border, not a bar or a page's band of colour.
bool OutlinedPanel(XQPage* page, const XQDisplayRect& q, const XQMatrix* frame) {
  constexpr float kWithin = 1.5f;
  int walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v && walked < kMaxPictureWalk; v = xqVisNextInOrder(v), ++walked) {
    if (v->hidden || v->type != XQ_VIS_PATH || !xqPathIsStroked(v, 0)) continue;
    const XQDisplayRect b = InFrame(page, frame, xqRectNormalised(v->bbox));
    if (std::fabs(std::max(b.top, b.bottom) - q.top) <= kWithin &&
        std::fabs(std::min(b.top, b.bottom) - q.bottom) <= kWithin &&
        std::fabs(std::min(b.left, b.right) - q.left) <= kWithin &&
        std::fabs(std::max(b.left, b.right) - q.right) <= kWithin) {
      return true;
    }
  }
  return false;
}

// How low the text of a box standing on a panel may reach (display
// space, or the upright frame `frame` takes a turned or mirrored galley's
// lines to, the panels seen through it too): the panel's foot, less the
// inset the frame keeps within it at its top and sides (an em at most);
// -1e30 for a box on no panel. A panel holds the frame as it stood
// (`was`) and the text's end (`text_end`); the innermost of those that do
// counts. A frame read wider than the panel
// it stands on (a side note's frame reaching across the column beside it)
// is held by the panel when its text (`text_left`..`text_right`) lies
// within it and a border outlines it (a framed note, not a bar its text
// may run off): judged by the frame alone, the note's text was fitted to the
// room under the panel and said to fit while its last line hung past the
// panel's foot. A fill the size of the page is its paper, no panel.
// With `outlined_only`, only a panel a border outlines holds the text.
float PanelFoot(XQPage* page, const std::vector<XQDisplayRect>& panels, const XQDisplayRect& was, float text_end,
                XQTextLine* last, float text_left, float text_right, const XQMatrix* frame, bool outlined_only) {
  constexpr float kSlack = 0.5f;
  float foot = -1e30f;
  if (panels.empty()) return foot;
  const XQDisplayRect media = InFrame(page, frame, xqRectNormalised(xqPageGetMediaBox(page)));
  const float page_wide = 0.9f * std::fabs(media.right - media.left), page_high = 0.9f * std::fabs(media.top - media.bottom);
  const float top = std::max(was.top, was.bottom), left = std::min(was.left, was.right);
  const float right = std::max(was.left, was.right);
  const float em = last ? (last->fontSize > 0 ? last->fontSize : xqTLGetFontSize(last)) : 0;
  // The descent of a line set down to the panel's foot may reach a little
  // past it (a label in an ellipse or a pill): the panel still holds it,
  // and its text no lower than it ends.
  const float descent = 0.3f * std::max(0.0f, em);
  for (const XQDisplayRect& q : panels) {
    if (q.right - q.left >= page_wide && q.top - q.bottom >= page_high) continue;
    if (q.top < top - kSlack) continue;
    float l = left, r = right;
    if (q.left > left + kSlack || q.right < right - kSlack) {
      const bool text_within = text_right > text_left && q.left <= left + kSlack && q.left <= text_left + kSlack &&
                               q.right >= text_right - kSlack && q.right < right - kSlack;
      if (!text_within || !OutlinedPanel(page, q, frame)) continue;
      r = text_right;
    }
    if (!(q.bottom < text_end + descent) || q.bottom <= foot) continue;
    if (outlined_only && !OutlinedPanel(page, q, frame)) continue;
    const float inset = std::min({l - q.left, q.right - r, q.top - top, std::max(0.0f, em)});
    foot = q.bottom + std::max(0.0f, inset);
    if (!(q.bottom < text_end - kSlack)) foot = std::min(foot, text_end);
  }
  return foot;
}

bool LineInk(XQTextLine* l, float* left, float* right) { return xqTLLineInk(l, left, right); }

}  // namespace

float xqTLStackedWrapEnd(XQGalley* g, XQPage* page, const std::vector<XQVisual*>& boxes, float left, float right,
                         float top, float bottom, float em, float space) {
  float end = std::numeric_limits<float>::infinity();
  float reach = -std::numeric_limits<float>::infinity();  // of the stacked boxes' lines
  if (!page || !(em > 0) || boxes.size() > 4000) return end;
  // An item of a list is led by its label: a box of one short line just
  // before the item's start, beside the top of its first line.
  const auto labelled = [&](const XQGalley* item, float item_top) {
    for (XQVisual* v : boxes) {
      XQGalley* o = xqTLGalleyOf(v);
      if (!o || o == item || o->removed || !o->firstLine) continue;
      const XQDisplayRect q = xqPageRectToDisplay(page, xqRectNormalised(o->group.header.bbox));
      const float q_left = std::min(q.left, q.right), q_right = std::max(q.left, q.right);
      if (q_right > left + 0.5f || left - q_right > 3 * em || q_right - q_left > 2 * em) continue;
      if (std::min(q.top, q.bottom) < item_top && std::max(q.top, q.bottom) > item_top - 1.5f * em) return true;
    }
    return false;
  };
  if (!labelled(g, top)) return end;
  for (XQVisual* v : boxes) {
    XQGalley* o = xqTLGalleyOf(v);
    if (!o || o == g || o->removed || !o->firstLine) continue;
    const XQDisplayRect q = xqPageRectToDisplay(page, xqRectNormalised(o->group.header.bbox));
    const float q_top = std::max(q.top, q.bottom), q_bottom = std::min(q.top, q.bottom);
    const float apart = std::max({q_bottom - top, bottom - q_top, 0.0f});
    if (std::fabs(std::min(q.left, q.right) - left) > 0.5f || !(apart < 2 * em) || !labelled(o, q_top)) continue;
    // One paragraph of two lines at least: a wrap, not a break.
    int lines = 0, walked = 0;
    bool wrap = true;
    XQTextLine* prev = nullptr;
    for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxLines && wrap;
         l = l->next, ++walked) {
      if (!xqTLHasInk(l)) continue;
      if (prev && xqTLEndsParaOrBreak(prev)) wrap = false;
      prev = l;
      ++lines;
    }
    if (!wrap || lines < 2) continue;
    prev = nullptr;
    walked = 0;
    for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxLines; l = l->next, ++walked) {
      if (!xqTLHasInk(l)) continue;
      // The first word of the line, as wide as its glyphs reach.
      float word_left = FLT_MAX, word_right = -FLT_MAX;
      for (int i = 0; i < l->count; ++i) {
        if (tlchar::IsSpace(l->chars[i])) {
          if (word_right > word_left) break;
          continue;
        }
        const XQDisplayRect c = xqPageRectToDisplay(page, xqRectNormalised(l->chars[i]->header.bbox));
        word_left = std::min(word_left, std::min(c.left, c.right));
        word_right = std::max(word_right, std::max(c.left, c.right));
      }
      if (prev && word_right > word_left) {
        const float ended = xqRectNormalised(prev->bbox).right + space + (word_right - word_left);
        if (ended > left) end = std::min(end, ended - 0.5f);
      }
      reach = std::max(reach, xqRectNormalised(l->bbox).right);
      prev = l;
    }
  }
  // A line of the list (this one's own as it stood among them) that runs
  // past that end shows a wrap made by hand, not by the frame.
  if (!(end > std::max(reach, right))) return std::numeric_limits<float>::infinity();
  return end;
}

namespace {

// The right end (display x) of the column under a line that stands alone
// at `left` over its foot `bottom` (a heading over its text): the frame of
// the nearest box below it that starts where it starts (within an em) and
// reaches past its right end `right`. Nothing (below `right`) for none.
float ColumnUnder(XQGalley* g, XQPage* page, const std::vector<XQVisual*>& boxes, float left, float right,
                  float bottom, float em, const XQMatrix* frame = nullptr) {
  float nearest = -std::numeric_limits<float>::infinity(), end = -std::numeric_limits<float>::infinity();
  for (XQVisual* v : boxes) {
    XQGalley* o = xqTLGalleyOf(v);
    if (!o || o == g || o->removed || BlankLine(o)) continue;
    const XQDisplayRect q = InFrame(page, frame, xqRectNormalised(o->group.header.bbox));
    const float q_top = std::max(q.top, q.bottom), q_left = std::min(q.left, q.right);
    const float q_right = std::max(q.left, q.right);
    if (q_top > bottom + 0.5f || std::fabs(q_left - left) > em || q_right <= right) continue;
    if (q_top > nearest) {
      nearest = q_top;
      end = q_right;
    }
  }
  return end;
}

// The free room along a line of the galley standing from `left` to
// `right`, from `top` down to `bottom` (display space), that it may grow
// into: within the text column, which is the reach of the page's boxes
// (`columnRight` its right end), short of what stands beside it. False
// where something stands within the line's own room.
struct RoomAlong {
  float low = 0, high = 0, columnRight = 0;
};
// `frame`, when given, is the upright frame the galley's lines stand
// turned or reflected into: the other boxes and the widgets, which
// stand as the page shows them, are seen through it, and the boxes of the
// text column are those that read as the galley's lines read before.
bool FreeRoomAlong(XQGalley* g, XQPage* page, const std::vector<XQVisual*>& boxes,
                   const XQLineIndex::Shapes& shapes, float top, float bottom, float left, float right, float em,
                   RoomAlong* out, const XQMatrix* frame = nullptr) {
  // The text column is the reach of the boxes that read as this line
  // reads: a title set sideways down the page's edge (a page turned by its
  // /Rotate whose stamp reads along the sheet) is none of it, and taken
  // for its edge the line grew across the rules and the clip of the form
  // it stands in. Reflected upright across its middle (mirrored top to
  // bottom), a line still reads along the page as the column's lines do:
  // only a quarter turn makes those that read across it the column's.
  float low = left, high = right;
  const bool sideways = ShownSideways(g);
  const bool quarter = frame && std::fabs(frame->b) > 0.5f;
  for (XQVisual* v : boxes) {
    XQGalley* o = xqTLGalleyOf(v);
    if (!o || o->removed) continue;
    if (o != g && (ShownSideways(o) != sideways) != quarter) continue;
    const XQDisplayRect q = frame && o != g ? InFrame(page, frame, xqPageRectFromDisplay(page, xqTLGalleyReach(page, o)))
                                            : xqTLGalleyReach(page, o);
    low = std::min({low, q.left, q.right});
    high = std::max({high, q.left, q.right});
  }
  out->columnRight = high;
  bool clear = true;
  const auto beside = [&](const XQDisplayRect& q) {
    const float q_left = std::min(q.left, q.right), q_right = std::max(q.left, q.right);
    if (!(std::min(q.top, q.bottom) < top - 0.5f && std::max(q.top, q.bottom) > bottom + 0.5f)) return;
    if (q_right <= left + 0.5f) {
      low = std::max(low, q_right + em);
    } else if (q_left >= right - 0.5f) {
      high = std::min(high, q_left - em);
    } else {
      clear = false;  // something stands within the line's own room
    }
  };
  for (XQVisual* v : boxes) {
    XQGalley* o = xqTLGalleyOf(v);
    if (!o || o == g || o->removed || BlankLine(o)) continue;
    beside(InFrame(page, frame, xqRectNormalised(o->group.header.bbox)));
  }
  for (const XQDisplayRect& q : shapes.pictures) beside(q);
  for (const XQDisplayRect& q : shapes.sideRules) beside(q);
  // So does a form field beside it (a radio button after its label): a
  // widget is an annotation, none of the page's boxes, and the label grown
  // into its room printed over the button. One within the line's own
  // room stood there before it grew: the checks after the fit name it.
  for (const XQShownWidget& w : xqPageShownWidgets(page)) {
    const XQDisplayRect q = InFrame(page, frame, xqRectNormalised(w.rect));
    if (std::max(q.left, q.right) <= left + 0.5f || std::min(q.left, q.right) >= right - 0.5f) beside(q);
  }
  for (const XQDisplayRect& q : shapes.panels) {
    if (q.left <= left + 0.5f && q.right >= right - 0.5f && q.top >= top - 0.5f && q.bottom <= bottom + 0.5f) {
      low = std::max(low, q.left + std::min(left - q.left, em));
      high = std::min(high, q.right - std::min(q.right - right, em));
    } else {
      beside(q);
    }
  }
  out->low = low;
  out->high = high;
  return clear;
}

// A box that stood as one line (a page number, a centred label: framed
// as wide as its text) whose new text wrapped onto more lines of its one
// paragraph is widened along its line as far as the text needs, where the
// room beside it is free, so that the text stays one line at its place: a
// centred line both ways, a line set flush right leftwards, others
// rightwards. Free room ends an em short of another box, a picture, a
// side rule, a form field's widget or a panel beside the line, at the
// edge of a panel it stands on, and within the reach of the page's boxes
// (its text column). Wrapped, the footer "1" translated "1 1" set its
// second word under the page in the margin. False, the text as it was,
// where that does not keep it one line.
// `upright_frame`: as `frame` for FreeRoomAlong.
bool KeepOneLine(XQGalley* g, XQPage* page, const XQDisplayRect& was, const std::vector<XQVisual*>& boxes,
                 const XQLineIndex::Shapes& shapes, const XQTextBefore& text_before, bool centred_only,
                 const XQMatrix* upright_frame = nullptr) {
  if (!text_before.alone) return false;
  XQTextLine* first = g->firstLine;
  const float ascent = first->bbox.top - first->baseline;
  const float top = std::max(was.top, was.bottom), bottom = std::min(was.top, was.bottom);
  const float left = std::min(was.left, was.right), right = std::max(was.left, was.right);
  if (!(ascent > 0) || top - bottom >= 2 * ascent) return false;
  // The lines the text takes now, all of one paragraph, and how wide they
  // would be set as one: their ink and a space at each wrap.
  int lines = 0, walked = 0;
  float need = 0, space = 0;
  XQTextLine* last = nullptr;
  for (XQTextLine* l = first; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    float from = 0, to = 0;
    if (!LineInk(l, &from, &to)) continue;
    if (last && xqTLEndsParaOrBreak(last)) return false;
    need += to - from;
    for (int i = 0; i < l->count; ++i) space = std::max(space, xqTLSpaceWidth(l->chars[i]));
    last = l;
    ++lines;
  }
  if (lines < 2 || lines > 4) return false;
  const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
  // A wrap's space is taken at half an em at least (a face with no space
  // glyph is spaced by the pen), and a point more than the line takes: the
  // breaker measures a line with half a point to spare.
  need += float(lines - 1) * std::max(space, 0.5f * em) + 1 - (right - left);
  if (!(need > 0) || !std::isfinite(need)) return false;
  // The free room beside the line.
  RoomAlong room;
  const bool clear = FreeRoomAlong(g, page, boxes, shapes, top, bottom, left, right, em, &room, upright_frame);
  float low = room.low, high = room.high;
  const float column_right = room.columnRight;
  if (!clear) return false;
  // A line the file set alone about the middle of the page's text column
  // (a page number) is centred there, whatever its paragraph says.
  const char align = xqTLParaGetAlign(first);
  const float middle = (text_before.aloneLeft + text_before.aloneRight) / 2;
  const bool centred = align == 'C' || (align != 'R' && !xqAlignIsJustified(align) && left > low + em &&
                                        std::fabs(middle - (low + high) / 2) <= 1);
  // So a line set alone at the end of the text column (within half an em:
  // the column's boxes reach a little past their lines), starting well
  // within it (a running header set flush right), is set from that end:
  // read as a left one, it wrapped under itself, pushing the page's body
  // down.
  const bool flush_right = !centred && align != 'R' && !xqAlignIsJustified(align) && left > low + em &&
                           column_right - text_before.aloneRight <= 0.5f * em &&
                           text_before.aloneRight <= column_right + 1;
  // Grown, a line set about its middle or from its end (a title, a
  // running header) stays one line. One set at its start takes the measure
  // of the column under it (a heading over its text), as far as the room
  // beside it is free; with no column under it, it wraps as before.
  float measure = high;
  if (centred_only && !centred && align != 'R' && !flush_right) {
    measure = std::min(high, ColumnUnder(g, page, boxes, left, right, bottom, em, upright_frame));
    if (!(measure > right)) return false;
  }
  // Nor past where the frame ends that a wrapped fellow item of its list
  // shows.
  // (The list's items stand as the page shows them: none is seen in an
  // upright frame.)
  if (!centred && align != 'R' && !flush_right && !upright_frame) {
    measure = std::min(measure, xqTLStackedWrapEnd(g, page, boxes, left, right, top, bottom, em,
                                                         std::max(space, 0.25f * em)));
  }
  XQDisplayRect frame{top, left, bottom, right};
  if (centred) {
    if (need / 2 > left - low || need / 2 > high - right) return false;
    frame.left -= need / 2;
    frame.right += need / 2;
  } else if (align == 'R' || flush_right) {
    if (need > left - low) return false;
    // Read from its place alone, the line keeps clear of a box standing
    // within a quarter em over or under the room it grows into (a running
    // footer under the column's last line): the box's text, set again,
    // reaches down into that room.
    if (flush_right) {
      const float near = 0.25f * em;
      for (XQVisual* v : boxes) {
        XQGalley* o = xqTLGalleyOf(v);
        if (!o || o == g || o->removed || BlankLine(o)) continue;
        const XQDisplayRect q = InFrame(page, upright_frame, xqRectNormalised(o->group.header.bbox));
        const float q_left = std::min(q.left, q.right), q_right = std::max(q.left, q.right);
        if (q_right <= left - need || q_left >= left) continue;
        if (std::min(q.top, q.bottom) < top + near && std::max(q.top, q.bottom) > bottom - near) return false;
      }
    }
    frame.left -= need;
  } else {
    if (need > measure - right) return false;
    frame.right += need;
  }
  XQChainSnapshot as_was(first);
  if (!as_was.Valid()) return false;
  XQTLTrialMovesScope moved;
  // The text set across the frame: the reflow takes a wrapped paragraph's
  // measure from where its lines stand as placed, so they are placed
  // across it. Where the line it makes reaches (`from`, `to`), where it
  // makes one.
  float from = 0, to = 0;
  const auto set_across = [&](const XQDisplayRect& across) {
    const XQRect r = xqPageRectFromDisplay(page, across);
    const XQPoint quad[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
    xqTLGalleySetQuad(g, quad);
    int n = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && n < kMaxLines; l = l->next, ++n) {
      l->startX = across.left;
      l->endX = across.right;
      xqTLMarkParaForRelayout(l);
    }
    int lines_now = 0;
    if (xqTLReflow(g->firstLine) == 0) {
      n = 0;
      for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && n < kMaxLines; l = l->next, ++n) {
        float a = 0, b = 0;
        if (!LineInk(l, &a, &b)) continue;
        from = a;
        to = b;
        ++lines_now;
      }
    }
    yzvErrorClear();
    return lines_now == 1;
  };
  bool one = set_across(frame);
  // Set from the frame's left, a line centred there by its paragraph's
  // place alone is moved to stand about its old middle again.
  if (one && centred && align != 'C' && std::fabs((from + to) / 2 - middle) > 0.25f) {
    const float by = middle - (from + to) / 2;
    frame.left += by;
    frame.right += by;
    one = frame.left >= low - 0.01f && frame.right <= high + 0.01f && set_across(frame);
  }
  // Set from the frame's left too, a line flush right by its place alone
  // is moved to end where it ended, its ink within the column.
  if (one && flush_right && std::fabs(text_before.aloneRight - to) > 0.25f) {
    const float by = text_before.aloneRight - to;
    frame.left += by;
    frame.right += by;
    one = from + by >= low - 0.01f && to + by <= column_right + 0.01f && set_across(frame);
  }
  if (one) return true;
  as_was.Restore();
  moved.PutBack();
  yzvErrorClear();
  return false;
}

// A paragraph of one line in a box of several, set flush right (by its
// paragraph, or by its place: it ends where another one-line paragraph
// of the box ends, which starts more than an em from where it starts,
// and no line of the box ends further right), that the edit made longer
// and wrapped, takes a measure reaching left into the free room beside
// its line (the box's frame, then the text column, an em short of what
// stands there, as a box of one line widens) and stays one line ending
// where it ended; the frame widens to it. A total under a column of
// figures ("Total due: 1,066.08") given a longer amount wrapped its
// amount onto a line of its own under the label, though the whole width
// to its left was blank, and pushed the text below down. False, the text
// as it was, where no such paragraph is kept on one line so. *frame_left:
// where the frame now begins (display space).
bool KeepFlushRightParagraphs(XQGalley* g, XQPage* page, const std::vector<XQVisual*>& boxes,
                              const XQLineIndex::Shapes& shapes, const XQTextBefore& before, float* frame_left) {
  if (before.alone || before.feet.size() < 2 || before.paragraphs.size() < 2) return false;
  // A wrap adds a line: where the box shows no more lines than it did,
  // nothing wrapped (this is asked on every hold, so asked cheaply first).
  int lines_now = 0, walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    lines_now += l->count > 0;
  }
  if (lines_now <= before.lines || walked >= kMaxLines) return false;
  const size_t paras = before.paragraphs.size();
  if (ParagraphCount(g) != paras) return false;
  // Each paragraph's lines before; the box's right end.
  std::vector<int> had(paras, 0);
  std::vector<const XQTextBefore::Foot*> foot(paras, nullptr);
  float box_right = -FLT_MAX;
  for (const XQTextBefore::Foot& f : before.feet) {
    if (f.para < 0 || size_t(f.para) >= paras) return false;
    ++had[size_t(f.para)];
    foot[size_t(f.para)] = &f;
    box_right = std::max(box_right, f.right);
  }
  // The paragraphs now: the first line of each and its lines with ink.
  struct Para {
    XQTextLine* first = nullptr;
    int lines = 0;
    float need = 0;  // as wide as its lines set as one
  };
  std::vector<Para> now(paras);
  // Which paragraphs could be kept, told from what stood before and each
  // paragraph's alignment alone: a dense replace asks this of every box
  // that gained a line, and measuring every line's ink and spaces there
  // cost more than the rest of the hold.
  std::vector<char> may(paras, 0);
  {
    size_t k = 0;
    int n = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && n < kMaxLines && k < paras;
         l = l->next, ++n) {
      if (!now[k].first) now[k].first = l;
      if (xqTLEndsPara(l)) ++k;
    }
  }
  bool any = false;
  for (size_t k = 0; k < paras; ++k) {
    if (had[k] != 1 || !now[k].first || !foot[k] || foot[k]->right < box_right - 0.5f) continue;
    const char align = xqTLParaGetAlign(now[k].first);
    if (align == 'C' || xqAlignIsJustified(align)) continue;
    const float em = now[k].first->fontSize > 0 ? now[k].first->fontSize : xqTLGetFontSize(now[k].first);
    bool flush_right = align == 'R';
    for (const XQTextBefore::Foot& o : before.feet) {
      if (flush_right) break;
      flush_right = o.para != foot[k]->para && had[size_t(o.para)] == 1 && std::fabs(o.right - foot[k]->right) <= 0.5f &&
                    std::fabs(o.left - foot[k]->left) > em;
    }
    may[k] = flush_right;
    any = any || flush_right;
  }
  if (!any) return false;
  for (Para& p : now) p.first = nullptr;
  std::vector<float> spaces(paras, 0);
  size_t at = 0;
  walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines && at < paras;
       l = l->next, ++walked) {
    Para& p = now[at];
    if (!p.first) p.first = l;
    float from = 0, to = 0;
    if (may[at] && LineInk(l, &from, &to)) {
      p.need += to - from;
      ++p.lines;
      for (int i = 0; i < l->count; ++i) spaces[at] = std::max(spaces[at], xqTLSpaceWidth(l->chars[i]));
    }
    if (xqTLEndsPara(l)) ++at;
  }
  const std::vector<bool> changed = ChangedParagraphs(g, before);
  struct Kept {
    size_t para;
    float start, end, right;  // the measure given, where it ended
    float low;                // how far left the room is free
  };
  std::vector<Kept> kept;
  for (size_t k = 0; k < paras; ++k) {
    const Para& p = now[k];
    if (!may[k] || had[k] != 1 || p.lines < 2 || p.lines > 4 || !p.first || k >= changed.size() || !changed[k]) continue;
    // A wrap that ends the line on purpose is the text's own.
    bool broken = false;
    int n = 0;
    for (XQTextLine* l = p.first; l && l->galley == &g->group.header && n < p.lines; l = l->next, ++n) {
      if (xqTLEndsBreak(l) && !xqTLEndsPara(l)) broken = true;
    }
    if (broken) continue;
    const XQTextBefore::Foot& f = *foot[k];
    const char align = xqTLParaGetAlign(p.first);
    if (align == 'C' || xqAlignIsJustified(align)) continue;
    const float em = p.first->fontSize > 0 ? p.first->fontSize : xqTLGetFontSize(p.first);
    if (!(em > 0) || f.right < box_right - 0.5f) continue;
    bool flush_right = align == 'R';
    for (const XQTextBefore::Foot& o : before.feet) {
      if (flush_right) break;
      flush_right = o.para != f.para && had[size_t(o.para)] == 1 && std::fabs(o.right - f.right) <= 0.5f &&
                    std::fabs(o.left - f.left) > em;
    }
    if (!flush_right) continue;
    // A wrap's space is taken at half an em at least, and a point more
    // than the line takes, as a box of one line widens.
    const float need = p.need + float(p.lines - 1) * std::max(spaces[k], 0.5f * em) + 1;
    if (!std::isfinite(need) || !(need > f.right - f.left)) continue;
    RoomAlong room;
    if (!FreeRoomAlong(g, page, boxes, shapes, f.top, f.bottom, f.left, f.right, em, &room)) continue;
    const float start = f.right - need;
    if (start < room.low) continue;
    kept.push_back({k, start, f.right, f.right, room.low});
  }
  if (kept.empty()) return false;
  XQChainSnapshot as_was(g->firstLine);
  if (!as_was.Valid()) return false;
  XQTLTrialMovesScope moved;
  const XQDisplayRect frame_was = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  // Each kept paragraph set across its measure; where each now reaches
  // (`from`, `to`), false unless each makes one line.
  std::vector<std::pair<float, float>> reach(kept.size());
  XQDisplayRect frame = frame_was;
  const auto set_across = [&] {
    frame = frame_was;
    for (const Kept& c : kept) frame.left = std::min(frame.left, c.start);
    // The lines as they stand now (a reflow makes them anew), by paragraph.
    size_t para = 0, next = 0;
    int n = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && n < kMaxLines && next < kept.size();
         l = l->next, ++n) {
      if (para == kept[next].para) {
        l->startX = kept[next].start;
        l->endX = kept[next].end;
        xqTLMarkParaForRelayout(l);
      }
      if (xqTLEndsPara(l)) {
        if (para == kept[next].para) ++next;
        ++para;
      }
    }
    const XQRect r = xqPageRectFromDisplay(page, frame);
    const XQPoint quad[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
    xqTLGalleySetQuad(g, quad);
    const bool reflowed = xqTLReflow(g->firstLine) == 0;
    yzvErrorClear();
    if (!reflowed) return false;
    // The paragraphs again, as the reflow left them.
    para = next = 0;
    n = 0;
    std::vector<int> lines(kept.size(), 0);
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && n < kMaxLines && next < kept.size();
         l = l->next, ++n) {
      float a = 0, b = 0;
      if (para == kept[next].para && LineInk(l, &a, &b)) {
        if (lines[next]++ == 0) reach[next] = {a, b};
      }
      if (xqTLEndsPara(l)) {
        if (para == kept[next].para) ++next;
        ++para;
      }
    }
    return std::all_of(lines.begin(), lines.end(), [](int count) { return count == 1; });
  };
  bool one = set_across();
  // Set from its start, a paragraph read flush right by its place is
  // moved to end where it ended, its start within the free room.
  bool shift = false;
  for (size_t k = 0; one && k < kept.size(); ++k) {
    const float by = kept[k].right - reach[k].second;
    if (std::fabs(by) <= 0.25f) continue;
    kept[k].start += by;
    kept[k].end += by;
    shift = true;
    one = reach[k].first + by >= kept[k].low - 0.01f;
  }
  if (one && shift) one = set_across();
  if (one) {
    *frame_left = frame.left;
    return true;
  }
  as_was.Restore();
  moved.PutBack();
  yzvErrorClear();
  return false;
}

// A box of rows whose lines stood beside another box's lines (labels set
// beside their values in a box of their own) keeps its rows when a
// changed paragraph now wraps: wrapped, each label below stood beside the
// value of the row above, and what lay under the box was pushed down. The
// frame first widens into the blank room towards the text beside (short
// of the nearest such text, or of a box, a picture, a side rule or a
// widget standing in that room); where the text still runs past
// the rows it had, the changed paragraphs are set smaller as far as a
// hold allows. False, the text and frame as they were, where neither
// keeps the text within its rows (`text_end`: where it ended before).
bool KeepRowsBeside(XQGalley* g, XQPage* page, const XQDisplayRect& was, float text_end,
                    const std::vector<XQVisual*>& boxes, const XQLineIndex::Shapes& shapes,
                    const XQTextBefore& text_before) {
  const float top = std::max(was.top, was.bottom), bottom = std::min(was.top, was.bottom);
  const float left = std::min(was.left, was.right), right = std::max(was.left, was.right);
  if (!RowsBeside(g, right - left, text_before)) return false;
  float column = FLT_MAX, gap = FLT_MAX;
  for (const XQTextBefore::Fence& f : text_before.rows) {
    column = std::min(column, f.left);
    gap = std::min(gap, f.gap);
  }
  if (!(column < FLT_MAX)) return false;
  XQTextLine* first = g->firstLine;
  int walked = 0;
  for (XQTextLine* l = first; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    LineSpan s;
    if (SpanOf(l, &s) && s.leftwards) return false;  // its rows end on their left
  }
  const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
  const float space_had = GapToKeep(first, kNoSpace);
  // It keeps half the least gap its rows had from the text beside, and a
  // space at least: grown to a space short of it, a heading beside the
  // next column all but touched that column's text.
  const float space = std::max(space_had < kNoSpace ? space_had : 0.25f * em, 0.5f * gap);
  if (!(space > 0) || !std::isfinite(space)) return false;
  float high = column - space;
  const auto beside = [&](const XQDisplayRect& q) {
    const float q_left = std::min(q.left, q.right);
    if (!(std::min(q.top, q.bottom) < top - 0.5f && std::max(q.top, q.bottom) > bottom + 0.5f)) return;
    if (q_left >= right - 0.5f) high = std::min(high, q_left - space);
  };
  for (XQVisual* v : boxes) {
    XQGalley* o = xqTLGalleyOf(v);
    if (!o || o == g || o->removed || BlankLine(o)) continue;
    beside(xqPageRectToDisplay(page, xqRectNormalised(o->group.header.bbox)));
  }
  for (const XQDisplayRect& q : shapes.pictures) beside(q);
  for (const XQDisplayRect& q : shapes.sideRules) beside(q);
  for (const XQShownWidget& w : xqPageShownWidgets(page)) beside(xqPageRectToDisplay(page, w.rect));
  high = std::max(high, right);
  const float foot = std::min(bottom, text_end);
  XQChainSnapshot as_was(first);
  if (!as_was.Valid()) return false;
  const XQRect frame_was = xqRectNormalised(g->group.header.bbox);
  XQTLTrialMovesScope moved;
  const auto set_frame = [&](const XQRect& r) {
    const XQPoint quad[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
    xqTLGalleySetQuad(g, quad);
  };
  set_frame(xqPageRectFromDisplay(page, XQDisplayRect{top, left, foot, high}));
  // Its lines take the wider measure (those its author ended keep their
  // ends); their starts, and an indent, stay.
  walked = 0;
  for (XQTextLine* l = first; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    l->endX = std::max(l->endX, high);
    xqTLMarkParaForRelayout(l);
  }
  const auto within = [&] {
    float b = 0, l = 0, r = 0;
    return xqTLGalleyTextExtent(g, &b, &l, &r) && b >= foot - 0.5f && r <= high + 0.5f &&
           BesideOver(g, &text_before) <= 0.5f && xqTLGalleyRowsApart(g, text_before) == 0;
  };
  // Its lines may have been set to a measure short of the frame.
  bool kept = xqTLReflow(first) == 0 && within();
  yzvErrorClear();
  if (!kept) kept = ShrinkChangedParagraphs(g, nullptr, &text_before, &text_before, true) && within();
  if (kept) return true;
  as_was.Restore();
  moved.PutBack();
  set_frame(frame_was);
  yzvErrorClear();
  return false;
}

// The thin rule just over a box's top that the box hangs under (a note
// area's rule at a page's foot): a path no thicker than a rule, across no
// more than the box's width from about its left, its foot at most an em
// and a half over the frame's top. Nullptr for none.
XQVisual* RuleOver(XQPage* page, XQVisual* first, const XQDisplayRect& frame, float em, int depth, int& walked,
                   XQDisplayRect* out) {
  if (depth > 16) return nullptr;
  for (XQVisual* v = first; v && walked < kMaxPictureWalk; v = v->next, ++walked) {
    if (v->hidden) continue;
    if (v->type == XQ_VIS_GROUP && !xqTLGalleyOf(v)) {
      if (XQVisual* r = RuleOver(page, xqGroupFirstChild(v), frame, em, depth + 1, walked, out)) return r;
      continue;
    }
    if (v->type != XQ_VIS_PATH) continue;
    const XQDisplayRect b = xqPageRectToDisplay(page, xqRectNormalised(v->bbox));
    if (b.top - b.bottom > kMaxRuleThickness || b.right - b.left < kMinRuleLength) continue;
    if (b.bottom < frame.top - 0.5f || b.bottom > frame.top + 1.5f * em) continue;
    if (b.left < frame.left - 2 || b.left > frame.left + 2 * em || b.right > frame.right + 2) continue;
    *out = b;
    return v;
  }
  return nullptr;
}

// A box of notes at its page's foot under their rule (nothing else below
// its top across its width) whose text runs `over` past its foot grows up
// into the free room over the rule, rule and all, before any of it is set
// smaller or hidden: notes hang from the page's foot, which they keep. It keeps
// a clear gap of an em and a half of its text, and two of what is over
// it; `was` moves up with it. How far it went up (display points).
float RaiseFootNotes(XQGalley* g, XQPage* page, XQDisplayRect& was, const std::vector<XQVisual*>& boxes,
                     const XQLineIndex::Shapes& shapes, float over) {
  if (!(over > 0.5f) || !std::isfinite(over) || xqPageGetQuadrant(page) != 0) return 0;
  XQTextLine* first = g->firstLine;
  const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
  if (!(em > 0)) return 0;
  const XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  int walked = 0;
  // Notes stand in the page's lower half, under a rule shorter than their
  // measure (a rule across it closes a table or heads a column).
  const XQDisplayRect crop = xqPageRectToDisplay(page, xqPageGetCropBox(page));
  if (!(frame.top < (crop.top + crop.bottom) / 2)) return 0;
  XQDisplayRect rule{};
  XQVisual* rule_v = RuleOver(page, xqPageFirstVisual(page), frame, em, 0, walked, &rule);
  if (!rule_v || rule.right - rule.left > 0.6f * (frame.right - frame.left)) return 0;
  XQVisual* own = nullptr;
  const float top = rule.top;
  float above = FLT_MAX;  // the lowest of what stands over the rule across the width
  const auto across = [&](const XQDisplayRect& q) { return q.right > frame.left + 0.5f && q.left < frame.right - 0.5f; };
  // A running footer under the notes' foot, in the page's lowest eighth,
  // stays where it is as the notes grow up away from it.
  const float foot_band = crop.bottom + 0.125f * (crop.top - crop.bottom);
  const auto under_foot = [&](const XQDisplayRect& q) { return q.top <= frame.bottom + 0.5f && q.top <= foot_band; };
  for (XQVisual* v : boxes) {
    XQGalley* o = xqTLGalleyOf(v);
    if (!o) continue;
    if (o == g) {
      own = v;
      continue;
    }
    if (o->removed) continue;
    int lines = 0;
    for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && lines < kMaxLines; l = l->next, ++lines) {
      if (l->count == 0 || !xqTLHasInk(l)) continue;
      const XQDisplayRect b{std::max(l->bbox.top, l->bbox.bottom), std::min(l->bbox.left, l->bbox.right),
                            std::min(l->bbox.top, l->bbox.bottom), std::max(l->bbox.left, l->bbox.right)};
      if (!across(b) || under_foot(b)) continue;
      // Text beside or below the notes' top: they stand at no page's foot.
      if (b.bottom < top) return 0;
      above = std::min(above, b.bottom);
    }
  }
  if (!own) return 0;
  for (const std::vector<XQDisplayRect>* list : {&shapes.pictures, &shapes.rules, &shapes.panels}) {
    for (const XQDisplayRect& q : *list) {
      if (!across(q) || (std::fabs(q.top - rule.top) < 0.01f && std::fabs(q.left - rule.left) < 0.01f)) continue;
      if (q.top <= frame.top + 0.5f && q.bottom >= frame.bottom - 0.5f) continue;  // inside the notes' own box
      if (under_foot(q)) continue;
      if (q.bottom < top) return 0;
      above = std::min(above, q.bottom);
    }
  }
  above = std::min(above, crop.top);
  const float room = above - std::max(1.5f * em, 2.0f * em) - top;
  const float amount = std::min(over, room);
  if (!(amount > 0.5f)) return 0;
  // The rule keeps the gap it stood over the frame's top over the first
  // line's ink too: a first line set larger reaches higher in its frame,
  // and raised by its growth alone it met the rule.
  float ink_top = -FLT_MAX;
  int lines = 0;
  for (XQTextLine* l = first; l && l->galley == &g->group.header && lines < kMaxLines; l = l->next, ++lines) {
    if (l->count == 0 || !xqTLHasInk(l)) continue;
    ink_top = std::max(l->bbox.top, l->bbox.bottom);
    break;
  }
  const float kept_gap = std::max(0.0f, rule.bottom - frame.top);
  const float further = ink_top > -FLT_MAX ? std::max(0.0f, ink_top + kept_gap - rule.bottom) : 0.0f;
  const float rule_amount = amount + std::max(0.0f, std::min(further, room - amount));
  XQVisual* moving[1] = {own};
  XQUndoEdit edit(xqPageGetDoc(page), "grow", true);
  if (!edit.CaptureChain(first) || !edit.CaptureVisual(page, rule_v) ||
      xqPageMoveObjectsDown(page, moving, 1, amount) != 0 ||
      xqPageMoveObjectsDown(page, &rule_v, 1, rule_amount) != 0) {
    yzvErrorClear();
    edit.Cancel();
    return 0;
  }
  edit.Commit();
  was.top += amount;
  was.bottom += amount;
  return amount;
}

float HoldToRoom(XQGalley* g, const XQRect& before, const std::vector<XQVisual*>& boxes, bool keep_fitting,
                 const float* limit, bool space_letters, const XQMatrix* upright, ToRoom how,
                 const XQTextBefore* text_before, XQLineIndex* kept) {
  XQPage* page = xqTLGalleyPage(g);
  // The frame as it stood, seen as the galley's lines now stand.
  XQDisplayRect was = InFrame(page, upright, before);
  const OneLineWordsWhole one_line(g);
  float bottom = 0, left = 0, right = 0;
  if (!xqTLGalleyTextExtent(g, &bottom, &left, &right)) return 0;
  // Seen as the page stands (no upright frame), they are the same for
  // every box of the page while nothing on it moves: read once then.
  const XQLineIndex::Shapes* shapes = kept && !upright ? kept->KeptShapes(page) : nullptr;
  XQLineIndex::Shapes read;
  if (!shapes) {
    int walked = 0;
    CollectPictures(page, xqPageFirstVisual(page), read.pictures, read.rules, read.sideRules, 0, walked, upright,
                    &read.panels);
    CollectInlineImages(page, read.pictures, upright);
    if (kept && !upright) {
      kept->KeepShapes(page, std::move(read));
      shapes = kept->KeptShapes(page);
    } else {
      shapes = &read;
    }
  }
  const std::vector<XQDisplayRect>& pictures = shapes->pictures;
  const std::vector<XQDisplayRect>& rules = shapes->rules;
  const std::vector<XQDisplayRect>& side_rules = shapes->sideRules;
  XQSides sides{};
  const bool ruled = how == ToRoom::Hold && RuledSides(side_rules, was, &sides);
  std::optional<XQTLWideWordsScope> wide_words;
  if (ruled && !keep_fitting) {
    TakeWideWordsToRules(g, was, sides, wide_words);
    if (!xqTLGalleyTextExtent(g, &bottom, &left, &right)) return 0;
  }
  // A grown box is given what stood beside it only for this, and only a
  // centred line is kept so (a title); one set at a side wraps as before.
  // So is a line alone upright on the page's own space, which the page's
  // /Rotate shows turned a quarter: in its upright frame, as upright.
  const bool quarter_frame = upright && t_ownSpaceFoot && std::fabs(upright->b) > 0.5f;
  // So is a line alone mirrored, or turned half round, in its frame stood
  // upright.
  const bool level_frame = upright && (LevelReflection(page, *upright) != 0 || HalfTurn(page, *upright));
  if ((how == ToRoom::Hold || how == ToRoom::Grow) && (!upright || quarter_frame || level_frame) && !ruled &&
      !keep_fitting && !g->holdsAtFoot && !(g->cellRight > g->cellLeft) && text_before &&
      KeepOneLine(g, page, was, boxes, *shapes, *text_before, how == ToRoom::Grow, upright)) {
    if (!xqTLGalleyTextExtent(g, &bottom, &left, &right)) return 0;
  }
  // Where it does, the frame keeps the width it took for it, whatever the
  // hold does after.
  float widened_left = FLT_MAX;
  if ((how == ToRoom::Hold || how == ToRoom::Grow) && !upright && !ruled && !keep_fitting && !g->holdsAtFoot &&
      !(g->cellRight > g->cellLeft) && text_before && !text_before->alone &&
      KeepFlushRightParagraphs(g, page, boxes, *shapes, *text_before, &widened_left)) {
    if (!xqTLGalleyTextExtent(g, &bottom, &left, &right)) return 0;
  }
  if (how == ToRoom::Hold && !upright && !ruled && !keep_fitting && !g->holdsAtFoot &&
      !(g->cellRight > g->cellLeft) && text_before &&
      bottom < std::min({was.top, was.bottom, limit ? *limit : FLT_MAX}) - 0.5f &&
      KeepRowsBeside(g, page, was, limit ? *limit : std::min(was.top, was.bottom), boxes, *shapes, *text_before)) {
    if (!xqTLGalleyTextExtent(g, &bottom, &left, &right)) return 0;
  }
  // The foot holds lines, not a glyph's descent: a letter of a face set
  // deeper (a fallback's) on a box that already stood at the foot may
  // reach a third of an em past it.
  float foot = InFrame(page, upright, xqPageGetMediaBox(page)).bottom;
  // Mirrored left to right, the frame is the page as shown but for its
  // sides: down the page it is held as upright is, above the foot margin,
  // the footer and the page's text area. Held to the page's edge alone, a
  // mirrored paragraph made longer ran down into the foot margin where
  // upright it is set smaller.
  if (!upright || (level_frame && LevelReflection(page, *upright) == 'x')) {
    XQTextLine* last = xqTLGalleyLastLine(g);
    for (int walked = 0; last && last->count == 0 && last != g->firstLine && walked < kMaxLines; ++walked) {
      last = last->prev;
    }
    const float size = last ? (last->fontSize > 0 ? last->fontSize : xqTLGetFontSize(last)) : 0;
    foot = std::max(foot, PageFoot(page, g, boxes, pictures, rules, was, upright) - std::max(0.0f, 0.35f * size));
    foot = std::max(foot, FooterFoot(page, g, boxes, was, bottom));
    if (how == ToRoom::Hold && limit) foot = std::max(foot, TextAreaFoot(page, g, boxes, pictures, was, *limit));
  } else if (t_ownSpaceFoot || level_frame) {
    XQTextLine* last = xqTLGalleyLastLine(g);
    for (int walked = 0; last && last->count == 0 && last != g->firstLine && walked < kMaxLines; ++walked) {
      last = last->prev;
    }
    const float size = last ? (last->fontSize > 0 ? last->fontSize : xqTLGetFontSize(last)) : 0;
    foot = std::max(foot, PageFoot(page, g, boxes, pictures, rules, was, upright) - std::max(0.0f, 0.35f * size));
    // Upright on the page's own space, the footer and the text area bound
    // it as on the page unturned, read in its frame. Held to the page's
    // foot alone, a paragraph made longer ran on down beside the footer,
    // where upright it is set smaller to end above it.
    if (t_ownSpaceFoot) {
      foot = std::max(foot, FooterFoot(page, g, boxes, was, bottom, upright));
      if (how == ToRoom::Hold && limit) {
        foot = std::max(foot, TextAreaFoot(page, g, boxes, pictures, was, *limit, upright));
      }
    }
  }
  float room = foot;
  // What bounds the room below is what stands across the text's width.
  // A line shown sideways (a page's /Rotate turned a quarter against its
  // text) is held as the page stands, its growth along it taken as depth:
  // across it, the lines before and after it on its page reach into its
  // box by their ascent or descent alone, and stand beside it, not beyond
  // its end. Taken for a box under it, a title's neighbour held the title
  // short of its frame's end, and the title was set about the middle of
  // what was left.
  float across_left = left, across_right = right;
  if (!upright && ShownSideways(g)) {
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines;
         l = l->next, ++walked) {
      if (!xqTLHasInk(l)) continue;
      const XQRect b = xqRectNormalised(l->bbox);  // display space, as lines are
      const float in = 0.25f * (b.right - b.left);
      if (across_right - across_left > 2 * in + 2) {
        across_left += in;
        across_right -= in;
      }
      break;
    }
  }
  // With the index of the page's boxes, only those below the text's end
  // across its width are looked at, from the nearest down: once the room
  // found stands above a row, nothing lower can raise it.
  bool indexed = false;
  if (kept && !upright) {
    const float text_end = limit ? *limit : was.bottom;
    const bool hold = how == ToRoom::Hold;
    float lines_top = -1e30f;
    // The frame's top as LinesBelow takes it, and a line's top there.
    auto line_top = [&](XQTextLine* l, float frame_top) {
      if (l->count == 0) return;
      XQRect b = xqRectNormalised(l->bbox);
      b.top = std::min(b.top, frame_top);
      if (b.top > text_end + 0.5f || b.top <= lines_top || b.right <= across_left + 0.5f ||
          b.left >= across_right - 0.5f)
        return;
      if (xqTLHasInk(l)) lines_top = b.top;
    };
    auto frame_top_of = [](XQGalley* o) {
      return xqPageRectToDisplay(xqTLGalleyPage(o), xqRectNormalised(o->group.header.bbox)).top;
    };
    auto visit = [&](XQGalley* o, XQTextLine* l, float lines_were_up_to) {
      if (!o || o == g) return;
      if (!l) {
        const XQDisplayRect q = InFrame(page, nullptr, o->group.header.bbox);
        if (!(q.top > text_end + 0.5f && (q.top + q.bottom) / 2 > text_end) &&
            !(q.right <= across_left || q.left >= across_right)) {
          room = std::max(room, q.top + 1);
        }
        // A box moved down to make room has its frame below its lines'
        // boxes: they count from its frame's top.
        if (hold && !o->removed) {
          const float frame_top = frame_top_of(o);
          if (frame_top < lines_were_up_to) {
            int walked = 0;
            for (XQTextLine* at = o->firstLine; at && at->galley == &o->group.header && walked < kMaxLines;
                 at = at->next, ++walked) {
              line_top(at, frame_top);
            }
          }
        }
        return;
      }
      if (hold && !o->removed && l->galley == &o->group.header) line_top(l, frame_top_of(o));
    };
    auto done = [&](float y) { return std::max(room, lines_top) >= y + 1; };
    indexed = kept->Down(page, boxes, across_left, across_right, text_end + 0.5f, visit, done);
    if (indexed) room = std::max(room, lines_top);
    // Tests only: the room the walk of every box finds.
    if (indexed && xqTLTestCheckingLineIndex()) {
      float walked_room = foot;
      for (XQVisual* v : boxes) {
        XQGalley* o = xqTLGalleyOf(v);
        if (!o || o == g) continue;
        const XQDisplayRect q = InFrame(page, upright, o->group.header.bbox);
        if (q.top > text_end + 0.5f && (q.top + q.bottom) / 2 > text_end) continue;
        if (q.right <= across_left || q.left >= across_right) continue;
        walked_room = std::max(walked_room, q.top + 1);
      }
      if (hold) walked_room = std::max(walked_room, LinesBelow(g, boxes, text_end, across_left, across_right));
      if (walked_room != room) xqTLTestLineIndexMissed();
    }
  }
  if (!indexed) {
    for (XQVisual* v : boxes) {
      XQGalley* o = xqTLGalleyOf(v);
      if (!o || o == g) continue;
      const XQDisplayRect q = InFrame(page, upright, o->group.header.bbox);
      // A box below may begin a little above this one's bottom (the next
      // galley's ascenders over this one's descenders), or stand inside its
      // frame under its text: it lies below when its middle lies below where
      // the text ended. Taken for a box beside, it was grown into and
      // overprinted.
      const float text_end = limit ? *limit : was.bottom;
      if (q.top > text_end + 0.5f && (q.top + q.bottom) / 2 > text_end) continue;
      // Seen upright, a box turned a quarter and rewritten has beside it,
      // beyond its lines' end, what stands across the page from its top on
      // (a title above a table's turned heading): it begins above the
      // frame, and is no room's foot. Taken for one, where a word set whole
      // ran past the measure, it held the frame above its own top.
      if (upright && q.top > std::max(was.top, was.bottom) + 0.5f && XQTLRewriteTurnedScope::Active()) continue;
      if (q.right <= across_left || q.left >= across_right) continue;
      // Once what lies below has moved as far as it would, a box of spaces
      // below holds no room (it prints nothing the frame could cover): a
      // heading set larger took the blank line under it for the next text
      // and was hidden whole.
      if (how == ToRoom::Reach && BlankLine(o)) continue;
      // Nor, then, does a box's frame where its lines stand clear of the
      // text (a question set at the left of a frame as wide as the page,
      // under a title centred over it): its lines bound the room as they
      // bound a hold's, below. Held at the frame, the title set larger was
      // hidden whole.
      if (how == ToRoom::Reach && !upright && PrintsAny(g) && PrintsAny(o)) continue;
      room = std::max(room, q.top + 1);
    }
  }
  // The lines of a box that begins beside this one and runs on under it
  // (a paragraph's full lines under a sidebar) bound a growth as a hold:
  // grown over them, the text printed over lines that stay. A box of
  // spaces alone prints over nothing, and grows as before.
  if (!upright && !indexed && (how == ToRoom::Hold || PrintsAny(g))) {
    room = std::max(room, LinesBelow(g, boxes, limit ? *limit : was.bottom, across_left, across_right,
                                     how == ToRoom::Reach));
  }
  // So in the upright frame of lines upright on the page's own space that
  // its /Rotate turns: held to the frames below alone, the text was set
  // over the full lines of a column running on under it, which the page
  // unturned held it above.
  if (upright && t_ownSpaceFoot && how == ToRoom::Hold) {
    room = std::max(room, LinesBelow(g, boxes, limit ? *limit : was.bottom, across_left, across_right, false, upright));
  }
  {
    // Nor does the text run under a picture below that its frame did not
    // overlap before (one beside a caption's column, a figure under it).
    const float text_end = limit ? *limit : was.bottom;
    const float was_top = std::max(was.top, was.bottom), was_bottom = std::min(was.top, was.bottom);
    const float was_left = std::min(was.left, was.right), was_right = std::max(was.left, was.right);
    for (const XQDisplayRect& q : pictures) {
      const bool overlapped = q.left < was_right && q.right > was_left && q.bottom < was_top && q.top > was_bottom;
      if (overlapped || q.top > text_end + 0.5f) continue;
      if (q.right <= across_left || q.left >= across_right) continue;
      room = std::max(room, q.top + 1);
    }
    // Nor across a rule below it: the line under a table's row, or closing
    // a list, bounds the box as the next row's text would. A ruled cell's
    // frame ends at its rule, so the rule's middle stands under the frame
    // as it was; a rule the frame already crossed (a line drawn through
    // the text) is not one that bounds it, unless only the descent of the
    // text's last line crossed it.
    const TextBeforeFoot* last_foot = ruled && (!upright || level_frame) ? LowestFoot(text_before) : nullptr;
    for (const XQDisplayRect& q : rules) {
      const float middle = (q.top + q.bottom) / 2;
      if (q.right <= across_left + 1 || q.left >= across_right - 1) continue;
      if (middle > was_bottom && middle < was_top && last_foot && ClosesCellUnder(q, sides, *last_foot)) {
        // A table's last row, whose cells have no text below them: the
        // text keeps to the depth it had. Passed over, a longer text ran
        // on under the table and was told as fitting.
        room = std::max(room, std::min(q.top, text_end));
        continue;
      }
      if (middle > text_end + 0.5f || (middle > was_bottom && middle < was_top)) continue;
      room = std::max(room, q.top);
    }
  }
  // Nor off the panel it stands on: a box held within a coloured fill (a
  // sidebar, a table's shaded row) keeps its text on it. Grown past the
  // panel's foot, the text was set on the white page under it (with the
  // room the text beside or below still left) and the edit said it fitted.
  // Grown or let reach on (a size set larger), text may run on past a bare
  // fill (a sidebar's) onto the page, but not out of a framed box: let down
  // to the text below, its lines were drawn under the frame, over the
  // table beneath, and only those past that were told as not shown.
  room = std::max(room, PanelFoot(page, shapes->panels, was, limit ? *limit : was.bottom, xqTLGalleyLastLine(g), left,
                                  right, upright, how != ToRoom::Hold));
  // A box held at its foot (a ruled cell, a button's label) has no room
  // past it.
  if (g->holdsAtFoot) room = std::max(room, std::min(was.top, was.bottom));
  if (limit) room = std::min(room, *limit);
  // Notes at the page's foot grow up under their rule into the room over
  // it, before any is set smaller or hidden.
  if (!upright && !keep_fitting && (how == ToRoom::Hold || how == ToRoom::Grow) && !g->holdsAtFoot &&
      !(g->cellRight > g->cellLeft) && bottom < room - 0.5f &&
      RaiseFootNotes(g, page, was, boxes, *shapes, std::max(room, std::min(was.top, was.bottom)) - bottom) > 0) {
    if (!xqTLGalleyTextExtent(g, &bottom, &left, &right)) return 0;
  }
  // Nor past what stands inside its frame under its text over part of its
  // width: the lines across it end there (a list's next item set in a box
  // of its own beside its mark, the last line of this box). Taken for a
  // box beside, the grown item above was set over it.
  // Its paragraphs are told by their order: split or joined, they are not
  // the ones the note read.
  std::vector<Floor> floors = how == ToRoom::Hold && !upright && text_before
                                  ? FloorsInFrame(g, page, was, boxes, *shapes, text_before->feet, kept)
                                  : std::vector<Floor>{};
  if (!floors.empty() && ParagraphCount(g) != text_before->paragraphs.size()) floors.clear();
  const std::vector<Floor>* held_floors = floors.empty() ? nullptr : &floors;
  // Lines turned a quarter and set upright for a rewrite keep a word wider
  // than their measure whole (see XQTLRewriteTurnedScope): the frame's
  // ends along them hold it as a ruled cell's rules do, so that it is set
  // smaller rather than run on past its end over what stands there.
  // Lines upright on the page's own space, which its /Rotate shows
  // turned, are held as on the page unturned, where a line alone grown
  // into the free room beside it keeps the frame that took it. So are
  // lines mirrored or turned half round, stood upright in a frame level
  // with the page: as upright, a line alone grown past its frame's ends
  // (a title) keeps the width it took. Held at them, a longer title was
  // set smaller as if it ran over a rule.
  bool turned_ends = false;
  if (!ruled && upright && !t_ownSpaceFoot && !level_frame && how == ToRoom::Hold &&
      XQTLRewriteTurnedScope::Active()) {
    sides = XQSides{std::min(was.left, was.right), std::max(was.left, was.right)};
    turned_ends = sides.right > sides.left;
  }
  const float wide = ruled || turned_ends ? WideOver(g, &sides) : 0;
  // Only the hold sets text smaller, and only where it knows what stood
  // beside the lines.
  const XQTextBefore* beside = how == ToRoom::Hold ? text_before : nullptr;
  const XQSides* held_sides = (ruled || turned_ends) && wide > 0.5f ? &sides : nullptr;
  const float ran_into = BesideOver(g, beside);
  const bool ran = ran_into > 0.5f;
  // The paragraphs the edit changed, where it left others as they were
  // (every one, where a line ran into the text beside it), until they fit
  // and part from that text; else until they fit; else the whole box, as
  // far as its fitting allows.
  const auto shrink = [&] {
    bool tried = false, clear_alone = false;
    if (ShrinkChangedParagraphs(g, held_sides, text_before, beside, ran, &tried, held_floors, &clear_alone)) return;
    // Where no paragraph, or every one, was changed, none is set smaller
    // without the text beside either: the box is fitted as a whole at once.
    // Steps that never fitted the text but for the text beside are not
    // taken again without it: they would fail as they did.
    if (beside && tried && clear_alone &&
        ShrinkChangedParagraphs(g, held_sides, text_before, nullptr, false, nullptr, held_floors)) {
      return;
    }
    ShrinkToFit(g, space_letters, held_sides, held_floors);
  };
  if ((wide > 0.5f || ran) && bottom >= room - 0.5f) {
    // A ruled cell whose text fits down its room but is set across a rule
    // at its side (a word that cannot be broken, wider than the cell), or
    // a line that grew into the text beside it on its line (read on, the
    // two words run together): the text is set smaller to stand within
    // the rules, or a word gap short of that text, as far as the fitting
    // allows. What still crosses a rule is reported; a line that no size
    // parts from its neighbour is left as it was.
    if (!keep_fitting) {
      if (wide > 0.5f) {
        shrink();
      } else {
        ShrinkChangedParagraphs(g, nullptr, text_before, beside, true);
      }
      if (!xqTLGalleyTextExtent(g, &bottom, &left, &right)) return 0;
    }
  }
  // What the hold could not mend: text still set across a ruled cell's
  // rule, or a changed line still run into the text beside it on its line
  // (no size down to the least parted them; read on, the words run
  // together). Either is reported as an overset box is.
  const auto across = [&] {
    float still = held_sides ? WideOver(g, held_sides) : 0.0f;
    if (ran) still = std::max(still, BesideOver(g, beside));
    still = std::max(still, FloorOver(g, held_floors));
    return still > 0.5f ? still : 0.0f;
  };
  if (bottom >= room - 0.5f && FloorOver(g, held_floors) <= 0.5f) {
    // The text fits the room: a frame it runs past grows down to it, so
    // that none of it is held past the foot unseen. A ruled cell holds its
    // text at its rule.
    if (!keep_fitting && !g->holdsAtFoot && xqTLGalleyHasOversetLine(g)) {
      XQDisplayRect frame = xqPageRectToDisplay(page, g->group.header.bbox);
      frame.bottom = std::min(frame.bottom, bottom);
      const XQRect r = xqPageRectFromDisplay(page, frame);
      const XQPoint quad[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
      xqTLGalleySetQuad(g, quad);
      // A galley with no dictionary gets none for this.
      if (g->galleyDict && xqObjIsKind(g->galleyDict, 1)) xqTLGalleySetOverset(g, xqTLGalleyHasOversetLine(g) ? 1 : 0);
    }
    return across();
  }
  if (!keep_fitting && how == ToRoom::Reach && !g->holdsAtFoot && std::isfinite(room)) {
    // The frame takes what room there is, its text as set: a line that
    // grew past the frame's foot shows where the room holds it, where left
    // at the old foot the whole line was hidden.
    XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
    if (room < frame.bottom - 0.5f && room < frame.top) {
      frame.bottom = room;
      const XQRect r = xqPageRectFromDisplay(page, frame);
      const XQPoint quad[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
      xqTLGalleySetQuad(g, quad);
      if (g->galleyDict && xqObjIsKind(g->galleyDict, 1)) xqTLGalleySetOverset(g, xqTLGalleyHasOversetLine(g) ? 1 : 0);
    }
  }
  if (!keep_fitting && how == ToRoom::Hold) {
    // The frame takes the room, its text set from its top as before; a
    // frame reaching past the room (over the box below) ends at it.
    XQDisplayRect frame = was;
    frame.bottom = room;
    frame.left = std::min(frame.left, widened_left);
    // Lines of a table's cell the reflow set about its middle or to its
    // right side reach past where the frame began: it keeps the cell's room
    // they took.
    if (!upright && g->cellRight > g->cellLeft) {
      const XQDisplayRect now = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
      frame.left = std::min(frame.left, std::max(now.left, g->cellLeft));
      frame.right = std::max(frame.right, std::min(now.right, g->cellRight));
    }
    const XQRect r = xqPageRectFromDisplay(page, frame);
    const XQPoint quad[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
    xqTLGalleySetQuad(g, quad);
    shrink();
    if (!xqTLGalleyTextExtent(g, &bottom, &left, &right)) return 0;
  }
  return std::max(bottom < room - 0.5f ? room - bottom : 0.0f, across());
}

}  // namespace

bool xqTLLineInk(XQTextLine* l, float* left, float* right) {
  bool any = false;
  for (int i = 0; l && i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c || !xqTLIsPrintingChar(c)) continue;
    const XQDisplayRect b = xqPageRectToDisplay(l->page, xqRectNormalised(c->header.bbox));
    const float lo = std::min(b.left, b.right), hi = std::max(b.left, b.right);
    *left = any ? std::min(*left, lo) : lo;
    *right = any ? std::max(*right, hi) : hi;
    any = true;
  }
  return any;
}

}  // namespace kyv::Qestra
