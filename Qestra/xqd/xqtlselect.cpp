#include "Qestra/xqd/xqtlselect.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/SurrogatePair.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqcharstyle.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqhyphenwords.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtljustify.h"
#include "Qestra/xqd/xqtlspacing.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlshape.h"
#include "Qestra/xqd/xqvertical.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxWalk = 10000000;

std::atomic<int64_t> line_visits{0};

bool Fills(uint8_t mode);

XQTextVisual* AsText(XQVisual* v) { return v && v->type == XQ_VIS_TEXT ? reinterpret_cast<XQTextVisual*>(v) : nullptr; }

// Line order within a chain: -1 when a comes first, 1 after, 0 same line.
int LineOrder(XQTextLine* a, XQTextLine* b) {
  if (a == b) return 0;
  int walked = 0;
  for (XQTextLine* l = a; l && walked < kMaxWalk; l = l->next, ++walked) {
    if (l == b) return -1;
  }
  return 1;
}

XQTextSelection* NewSelection() {
  auto* s = static_cast<XQTextSelection*>(std::calloc(1, sizeof(XQTextSelection)));
  if (!s) YZV_REPORT(4, "Out of memory (%s)", "xqTLCreateSelection");
  return s;
}

// The selection's characters in text order (null when an end is lost).
bool Ends(XQTextSelection* s, XQTextLine** l0, int* i0, XQTextLine** l1, int* i1) {
  if (!s || !s->line || !s->first || !s->last) return false;
  if (!xqTLFindObject(s->line, s->first, l0, i0)) return false;
  return xqTLFindObject(*l0, s->last, l1, i1);
}

template <typename Fn>
int ForEach(XQTextSelection* s, Fn fn) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!Ends(s, &l0, &i0, &l1, &i1)) return 0;
  int walked = 0;
  for (XQTextLine* l = l0; l && walked < kMaxWalk; l = l->next, ++walked) {
    const int from = l == l0 ? i0 : 0;
    const int to = l == l1 ? i1 : l->count - 1;
    for (int i = from; i <= to && i < l->count; ++i) {
      const int r = fn(l->chars[i], l, i);
      if (r) return r;
    }
    if (l == l1) break;
  }
  return 0;
}


ichar* WideCopy(const std::vector<ichar>& text, const char* tag) {
  auto* out = static_cast<ichar*>(std::malloc(sizeof(ichar) * (text.size() + 1)));
  if (!out) {
    YZV_REPORT(4, "Out of memory (%s)", tag);
    return nullptr;
  }
  if (!text.empty()) std::memcpy(out, text.data(), sizeof(ichar) * text.size());
  out[text.size()] = 0;
  return out;
}

XQDoc* DocOf(XQTextSelection* s) { return s && s->line ? xqPageGetDoc(s->line->page) : nullptr; }

// An attribute change of the selection's printing characters as one undo
// step; the changed lines are marked, so that their galleys are written.
template <typename Fn>
// spaces: 0 printing characters only, 1 spaces as well, 2 synthetic
// spaces too (the gaps between words that the file shows apart).
// scale_gaps: the gap the file set between two changed characters of a
// line (a kern pulling a letter back or setting it on) shrinks with them. Kept whole
// in smaller text, it parted words ("81-" "0") and drew kerned letters over
// one another; grown text keeps it, as its reflow and a reopened file read
// the lines alike.
int ChangeChars(XQTextSelection* s, const char* name, Fn fn, bool reflow, int spaces = 0, bool scale_gaps = false) {
  if (!xqTLSelectIsValid(s)) return 0;
  XQUndoEdit edit(DocOf(s), name);
  edit.MarkTextEdit();
  if (!edit.CaptureChain(s->line)) return 4;
  std::vector<XQTextLine*> lines;
  // How much wider each changed character became: what follows it on its
  // line moves on by that, so that the gap after it stays the text's own
  // (the reflow reads a shrunken gap as kerning and set the next
  // character short by the growth).
  struct Growth {
    float by;
    bool along_y;
    // A line at a slant (neither level nor sideways as shown) grows along
    // its glyphs' baseline: what follows moves up or down the page with it
    // by as much as along. Moved along x alone, a label at 30 degrees set
    // smaller ran on steeper than its glyphs, spread to its old height.
    float slant_x = 0, slant_y = 0;
  };
  std::unordered_map<const XQTextVisual*, Growth> growth;
  // Measured along the line as shown: a line turned a quarter (its glyphs'
  // baseline runs up or down the page as shown) or a column of vertical
  // writing grows and moves along the height, where its width across was
  // nothing and what followed a grown character stayed over it.
  // A line set across glyph by glyph in a vertical font grows across, as
  // its glyphs stand: each line is asked once, as it stood before its
  // first change (asked after a glyph of a line set in a horizontal face
  // went back to its vertical one, the line read as a column by that lone
  // glyph, and each glyph after it stepped down the page by its width).
  const XQTextLine* asked = nullptr;
  bool column = false;
  // Whether the character after the one changed last read as its
  // ligature's stand-in before that one changed: a ligature set smaller
  // ends short of its stand-in, which then read as a word space of its own
  // and pulled the rest of the word back over the ligature ("Offcers").
  const XQTextVisual* changed_last = nullptr;
  bool next_stands_in = false;
  // Where the one changed last ended along its line before it changed,
  // and whether it was a stand-in, for the gap after it.
  float last_end = 0;
  bool last_stood_in = false;
  // Its own letter spacing is a setting of its own, kept as set: the gap
  // after a letter so spaced is not told from it.
  bool last_spaced = false;
  auto sideways = [&](XQTextLine* l, const XQTextVisual* c) {
    if (xqTLCharIsVertical(c)) {
      if (l != asked) {
        asked = l;
        column = xqTLLineIsVertical(l);
      }
      if (column) return true;
    }
    const XQDisplayPoint o = xqPageToDisplay(l->page, XQPoint{0, 0});
    const XQDisplayPoint x = xqPageToDisplay(l->page, XQPoint{c->matrix[0], c->matrix[1]});
    return std::fabs(x.y - o.y) > std::fabs(x.x - o.x);
  };
  auto width = [&](XQTextLine* l, const XQTextVisual* c) {
    const XQDisplayPoint a = xqPageToDisplay(l->page, xqTLCharStart(c));
    const XQDisplayPoint b = xqPageToDisplay(l->page, xqTLCharEnd(c));
    return sideways(l, c) ? b.y - a.y : b.x - a.x;
  };
  auto along = [&](XQTextLine* l, const XQTextVisual* c, XQPoint p) {
    const XQDisplayPoint d = xqPageToDisplay(l->page, p);
    return sideways(l, c) ? d.y : d.x;
  };
  auto slanted = [&](XQTextLine* l, const XQTextVisual* c) {
    if (xqTLCharIsVertical(c)) return false;
    const XQDisplayPoint o = xqPageToDisplay(l->page, XQPoint{0, 0});
    const XQDisplayPoint x = xqPageToDisplay(l->page, XQPoint{c->matrix[0], c->matrix[1]});
    const float ax = std::fabs(x.x - o.x), ay = std::fabs(x.y - o.y);
    return std::min(ax, ay) > 0.01f * std::max(ax, ay);
  };
  // The character's advance as shown, as a vector.
  auto advance = [&](XQTextLine* l, const XQTextVisual* c) {
    const XQDisplayPoint a = xqPageToDisplay(l->page, xqTLCharStart(c));
    const XQDisplayPoint b = xqPageToDisplay(l->page, xqTLCharEnd(c));
    return XQDisplayPoint{b.x - a.x, b.y - a.y};
  };
  XQDisplayPoint last_end_at{};
  const int status = ForEach(s, [&](XQTextVisual* c, XQTextLine* l, int i) {
    if (lines.empty() || lines.back() != l) {
      lines.push_back(l);
      if (l != asked && reflow) {
        asked = l;
        column = xqTLLineIsVertical(l);
      }
    }
    if (spaces == 2 && c && xqTLCharCode(c) == kXQCharSyntheticSpace) {
      // Taken as it is: its width is the gap.
    } else if (spaces ? !c || xqTLIsControlChar(c) : !xqTLIsPrintingChar(c)) {
      return 0;
    }
    // A space drawn back over a ligature's end for its last letter takes
    // no room of its own: it keeps its end at the ligature's, and what
    // follows moves by the ligature's growth alone (by its own too, a gap
    // opened inside the word: "fi rst").
    bool stand_in = false;
    if (reflow && spaces != 0) {
      stand_in = i > 0 && l->chars[i - 1] == changed_last ? next_stands_in : xqJIsLigatureStandIn(l, i);
      next_stands_in = i + 1 < l->count && xqJIsLigatureStandIn(l, i + 1);
    }
    const float before = reflow ? width(l, c) : 0;
    const bool slant = reflow && slanted(l, c);
    const XQDisplayPoint advance_before = slant ? advance(l, c) : XQDisplayPoint{};
    // The gap from the character changed before it on the line; one wider
    // than half the size (a tab's, a column's) keeps its width.
    float gap = 0;
    XQDisplayPoint gap_at{};
    const bool after_changed = i > 0 && l->chars[i - 1] == changed_last;
    const float size_before = scale_gaps ? xqTLCharShownSize(c) : 0;
    if (scale_gaps && reflow && after_changed && !stand_in && !last_stood_in && !last_spaced) {
      gap = along(l, c, xqTLCharStart(c)) - last_end;
      if (!std::isfinite(gap) || std::fabs(gap) > 0.5f * size_before) gap = 0;
      if (gap != 0 && slant) {
        const XQDisplayPoint at = xqPageToDisplay(l->page, xqTLCharStart(c));
        gap_at = XQDisplayPoint{at.x - last_end_at.x, at.y - last_end_at.y};
      }
    }
    if (scale_gaps && reflow) {
      last_end = along(l, c, xqTLCharEnd(c));
      last_end_at = xqPageToDisplay(l->page, xqTLCharEnd(c));
      last_spaced = c->charSpacing != 0;
    }
    // A gap the page set by position after the character is noted in
    // spaces of its font, which the reflow sets it by: in a new face (a
    // bold one's, a fallback's) it took that face's space and stood
    // narrower or wider than the line's other gaps. It keeps its width.
    XQTextVisual* gap_after = i >= 0 && i + 1 < l->count && l->chars[i] == c ? l->chars[i + 1] : nullptr;
    if (gap_after && !(gap_after->gapSpaces > 0 && xqTLCharCode(gap_after) == kXQCharSyntheticSpace)) {
      gap_after = nullptr;
    }
    const PDF::YzvFont* font_was = c->font;
    const float space_was = gap_after && c->font ? xqTLSpaceWidth(c) : 0;
    const int r = fn(c, l);
    if (r) return r;
    if (space_was > 0 && c->font != font_was) {
      const float space_now = xqTLSpaceWidth(c);
      const float spaces = gap_after->gapSpaces * space_was / space_now;
      if (space_now > 0 && std::isfinite(spaces)) gap_after->gapSpaces = spaces;
    }
    if (gap != 0 && size_before > 0 && xqTLCharShownSize(c) < size_before) {
      // Passed on by the one before, as its own growth is.
      const float ratio = xqTLCharShownSize(c) / size_before - 1;
      const float by = gap * ratio;
      if (slant && std::isfinite(ratio)) {
        Growth& g = growth.try_emplace(changed_last, Growth{0, false}).first->second;
        g.slant_x += gap_at.x * ratio;
        g.slant_y += gap_at.y * ratio;
      } else if (std::isfinite(by) && std::fabs(by) > 1e-4f) {
        growth.try_emplace(changed_last, Growth{0, sideways(l, c)}).first->second.by += by;
      }
    }
    changed_last = c;
    last_stood_in = stand_in;
    if (slant) {
      const XQDisplayPoint now = advance(l, c);
      const float gx = now.x - advance_before.x, gy = now.y - advance_before.y;
      if (!std::isfinite(gx) || !std::isfinite(gy) || std::fabs(gx) + std::fabs(gy) <= 1e-4f) {
        // No growth to pass on.
      } else if (stand_in) {
        xqTLMoveChar(c, xqPageDeltaFromDisplay(l->page, -gx, -gy));
      } else {
        Growth& g = growth.try_emplace(c, Growth{0, false}).first->second;
        g.slant_x += gx;
        g.slant_y += gy;
      }
    } else if (reflow) {
      const float grew = width(l, c) - before;
      if (!std::isfinite(grew) || std::fabs(grew) <= 1e-4f) {
        // No growth to pass on.
      } else if (stand_in) {
        xqTLMoveChar(c, sideways(l, c) ? xqPageDeltaFromDisplay(l->page, 0, -grew)
                                       : xqPageDeltaFromDisplay(l->page, -grew, 0));
      } else {
        growth[c].by += grew;
        growth[c].along_y = sideways(l, c);
      }
    }
    return xqPageMarkModified(l->page, &c->header);
  });
  if (status) return status;
  for (XQTextLine* l : lines) {
    if (growth.empty()) break;
    float shift = 0, shift_y = 0;
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      if (std::fabs(shift) > 1e-4f || std::fabs(shift_y) > 1e-4f) {
        xqTLMoveChar(c, xqPageDeltaFromDisplay(l->page, shift, shift_y));
      }
      if (auto it = growth.find(c); it != growth.end()) {
        (it->second.along_y ? shift_y : shift) += it->second.by;
        shift += it->second.slant_x;
        shift_y += it->second.slant_y;
      }
    }
  }
  const XQVisual* columns_marked = nullptr;
  for (XQTextLine* l : lines) {
    xqTLComputeBBox(l);
    l->changed = 1;
    if (reflow) l->reflowLast = l->edited = 1;
    if (!l->galley) {
      // Loose lines are written from their records, all of them.
      for (int i = 0; i < l->count; ++i) {
        if (!xqTLIsControlChar(l->chars[i])) xqPageMarkModified(l->page, &l->chars[i]->header);
      }
    } else if (l->galley != columns_marked && xqTLLineIsVertical(l)) {
      // So are columns: the glyphs left alone go with the runs the
      // changed ones are taken out of. Once for the box.
      columns_marked = l->galley;
      xqTLMarkColumnsWritten(l);
    }
  }
  if (reflow && !lines.empty()) {
    const int r = xqTLReflow(lines.front());
    if (r) return r;
  }
  if (!lines.empty()) xqPageNextSerial(lines.front()->page);
  edit.Commit();
  yzvErrorClear();
  return 0;
}

void Relayout(XQTextVisual* c) {
  c->header.bbox = XQRect{};
  XQMatrix m = xqMatrixFromArray(c->matrix);
  xqTextLayout(c, m);
}

}  // namespace

bool xqTLIsLabelTab(XQTextLine* line, int index) {
  if (!line || index < 1 || index + 1 >= line->count) return false;
  const XQTextVisual* c = line->chars[index];
  if (!xqTLIsControlChar(c) || xqTLCharCode(c) != kXQCharSyntheticSpace) return false;
  // Only the blank that meets the label: a space glyph the page drew after
  // it reads as drawn.
  const XQTextVisual* before = line->chars[index - 1];
  if (xqTLIsControlChar(before) || xqTLCharCode(before) == 32) return false;
  if (xqTLParaFirstLine(line) != line) return false;
  return xqJListItemTextStart(line) == index + 1;
}

namespace {
void AppendUnicode(std::vector<ichar>& out, const XQTextVisual* c, bool as_letters) {
  if (!c || !c->string) return;
  const bool raw = xqTLIsControlChar(c) || (c->flags & kXQTextUnicode) || !c->font;
  for (int32_t k = 0; k < c->string->length; ++k) {
    const XQChar& g = c->string->chars[k];
    if (xqTextIsGapChar(g)) continue;
    if (raw) {
      out.push_back(g.ch == kXQCharSyntheticSpace || g.ch == 0 ? ichar(32) : ichar(g.ch));
      continue;
    }
    ichar text[kXQMaxCodeUnits];
    const int n = xqFontCodeToUnicodeUnits(c->font, g.ch, 0, text);
    if (as_letters && n == 1 && g.attributes && g.attributes <= 0xFFFF &&
        xqIsArabicPresentationFormOf(text[0], g.attributes)) {
      // An Arabic letter the engine joined by its presentation form is the
      // letter: a font looked up for it (a face set bold and back) is asked
      // for the letter, whose form its neighbours give again.
      out.push_back(ichar(g.attributes));
    } else if (n > 0) {
      out.insert(out.end(), text, text + n);
    } else {
      out.push_back(ichar(g.ch));
    }
  }
}

}  // namespace

uint32_t xqTLCharSpanGiven(const XQTextVisual* c) {
  if (!c || !c->string || c->string->length != 1 || (c->flags & kXQTextUnicode) || !c->font || xqTLIsControlChar(c)) {
    return 0;
  }
  const XQChar& g = c->string->chars[0];
  if (!g.attributes) return 0;
  ichar drawn[kXQMaxCodeUnits];
  const int n = xqFontCodeToUnicodeUnits(c->font, g.ch, 0, drawn);
  if (n == 1 && g.attributes <= 0xFFFF &&
      (yzvToUpper(ichar(g.attributes)) == drawn[0] || xqIsArabicPresentationFormOf(drawn[0], g.attributes))) {
    return 0;
  }
  return g.attributes;
}

void xqTLAppendCharUnicode(std::vector<ichar>& out, const XQTextVisual* c) { AppendUnicode(out, c, true); }

namespace {
// A glyph read as the character its span gives (one glyph drawn for
// letters its font lacks) reads as that character when copied.
bool AppendSpanGiven(std::vector<ichar>& out, const XQTextVisual* c) {
  const uint32_t given = xqTLCharSpanGiven(c);
  if (!given) return false;
  if (given > 0xFFFF) {
    out.push_back(ichar(0xD800 + ((given - 0x10000) >> 10)));
    out.push_back(ichar(0xDC00 + ((given - 0x10000) & 0x3FF)));
  } else {
    out.push_back(ichar(given));
  }
  return true;
}
}  // namespace

std::vector<uint32_t> xqTLCharValues(const XQTextVisual* c, bool as_drawn) {
  std::vector<ichar> units;
  AppendUnicode(units, c, !as_drawn);
  std::vector<uint32_t> out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size();) {
    int took = 1;
    out.push_back(yzvCodePointAt(units.data(), units.size(), i, &took));
    i += size_t(took);
  }
  return out;
}

int xqTLCharTextLength(const XQTextVisual* c) {
  if (!c || !c->string || c->string->length <= 0 || xqTLIsControlChar(c)) return 1;
  const size_t n = xqTLCharValues(c).size();
  return n > 1 ? int(std::min<size_t>(n, 64)) : 1;
}

// ---- Positions ----

bool xqTLFindObject(XQTextLine* from, const XQTextVisual* c, XQTextLine** line, int* index) {
  if (!from || !c) return false;
  XQGalley* g = xqTLGalleyOfLine(from);
  int64_t visits = 0;
  auto walk = [&](XQTextLine* start) {
    int walked = 0;
    for (XQTextLine* l = start; l && walked < kMaxWalk; l = l->next, ++walked) {
      ++visits;
      for (int i = 0; i < l->count; ++i) {
        if (l->chars[i] == c) {
          if (line) *line = l;
          if (index) *index = i;
          return true;
        }
      }
    }
    return false;
  };
  // From the line given on first: callers mostly pass the character's own
  // line or one before it, and a walk from the galley's start for each of
  // a long galley's paragraphs costs its length squared.
  const bool found = walk(from) || walk(g && g->firstLine ? g->firstLine : from) || walk(xqTLFirstOfChain(from));
  line_visits.fetch_add(visits, std::memory_order_relaxed);
  return found;
}

int64_t xqTLFindObjectLineVisits() { return line_visits.load(std::memory_order_relaxed); }

bool xqTLNextPos(XQTextLine** line, int* index) {
  if (!line || !*line || !index) return false;
  if (*index + 1 < (*line)->count) {
    ++*index;
    return true;
  }
  int walked = 0;
  for (XQTextLine* l = (*line)->next; l && walked < kMaxWalk; l = l->next, ++walked) {
    if (l->count > 0) {
      *line = l;
      *index = 0;
      return true;
    }
  }
  return false;
}

bool xqTLPrevPos(XQTextLine** line, int* index) {
  if (!line || !*line || !index) return false;
  if (*index - 1 >= 0 && *index - 1 < (*line)->count) {
    --*index;
    return true;
  }
  if (*index > 0 && (*line)->count > 0) {
    *index = (*line)->count - 1;
    return true;
  }
  int walked = 0;
  for (XQTextLine* l = (*line)->prev; l && walked < kMaxWalk; l = l->prev, ++walked) {
    if (l->count > 0) {
      *line = l;
      *index = l->count - 1;
      return true;
    }
  }
  return false;
}

// ---- Creation ----

namespace {

// The characters from (l0, i0) to (l1, i1), as xqTLSelectCount counts them.
int CountBetween(XQTextLine* l0, int i0, XQTextLine* l1, int i1) {
  int n = 0, walked = 0;
  for (XQTextLine* l = l0; l && walked < kMaxWalk; l = l->next, ++walked) {
    const int from = l == l0 ? i0 : 0;
    if (l == l1) return n + (i1 - from + 1);
    if (l->count == 0) continue;
    n += l->count - from;
    if (xqTextIsSoftHyphen(l->chars[l->count - 1])) --n;
  }
  return 0;
}

// The selection of ta, found at (la, ia), to tb at (lb, ib).
XQTextSelection* CreateAt(XQTextLine* la, int ia, XQTextVisual* ta, XQTextLine* lb, int ib, XQTextVisual* tb) {
  const int order = LineOrder(la, lb);
  if (order > 0 || (order == 0 && ib < ia)) {
    std::swap(ta, tb);
    std::swap(la, lb);
    std::swap(ia, ib);
  }
  // A soft hyphen is part of the word around it.
  if (xqTextIsSoftHyphen(ta)) {
    XQTextLine* l = la;
    int i = ia;
    if (xqTLPrevPos(&l, &i)) {
      la = l;
      ia = i;
      ta = l->chars[i];
    }
  }
  if (xqTextIsSoftHyphen(tb)) {
    XQTextLine* l = lb;
    int i = ib;
    if (xqTLNextPos(&l, &i)) {
      lb = l;
      ib = i;
      tb = l->chars[i];
    }
  }
  XQTextSelection* s = NewSelection();
  if (!s) return nullptr;
  s->line = la;
  s->first = ta;
  s->last = tb;
  // Counted from the ends' places, which are known: a long line is not
  // walked again to find them.
  s->count = CountBetween(la, ia, lb, ib);
  return s;
}

}  // namespace

XQTextSelection* xqTLCreateSelection(XQTextLine* line, XQVisual* a, XQVisual* b) {
  XQTextVisual* ta = AsText(a);
  XQTextVisual* tb = AsText(b);
  if (!line || !ta || !tb) return nullptr;
  XQTextLine *la = nullptr, *lb = nullptr;
  int ia = 0, ib = 0;
  if (!xqTLFindObject(line, ta, &la, &ia) || !xqTLFindObject(line, tb, &lb, &ib)) {
    YZV_REPORT(19, "Cannot reach start/end of selection");
    return nullptr;
  }
  return CreateAt(la, ia, ta, lb, ib, tb);
}

XQTextSelection* xqTLSelectionFromPositions(XQTextLine* lineA, int indexA, XQTextLine* lineB, int indexB) {
  if (!lineA || !lineB) return nullptr;
  XQTextLine* la = lineA;
  int ia = indexA;
  if (ia < 0) {
    ia = 0;
    if (!xqTLPrevPos(&la, &ia)) ia = 0;
  } else if (ia >= la->count) {
    ia = la->count - 1;
    if (!xqTLNextPos(&la, &ia) && ia >= la->count) ia = la->count - 1;
  }
  if (ia < 0 || ia >= la->count) return nullptr;
  XQTextLine* lb = lineB;
  int ib = indexB;
  if (ib < 0) {
    // An end before the line's start: the characters before the first.
    XQTextLine* l = lb;
    int i = 0;
    if (!xqTLPrevPos(&l, &i) || l == lb) {
      if (lineA == lineB && std::max(indexA, 0) == 0) return nullptr;
      return xqTLSelectionFromPositions(lineB, 0, lineA, std::max(indexA, 0) - 1);
    }
    lb = l;
    ib = i;
  } else if (ib >= lb->count) {
    ib = lb->count - 1;
    if (!xqTLNextPos(&lb, &ib) && ib >= lb->count) ib = lb->count - 1;
  }
  if (ib < 0 || ib >= lb->count) return nullptr;
  // Ends on one line are where they are given: a long line is not walked to
  // find them again.
  if (la == lb) {
    XQTextVisual* ta = AsText(&la->chars[ia]->header);
    XQTextVisual* tb = AsText(&lb->chars[ib]->header);
    return ta && tb ? CreateAt(la, ia, ta, lb, ib, tb) : nullptr;
  }
  return xqTLCreateSelection(la, &la->chars[ia]->header, &lb->chars[ib]->header);
}

XQTextSelection* xqTLSelectionFromReading(XQTextLine* lineA, int readingA, XQTextLine* lineB, int readingB) {
  if (!lineA || !lineB || readingA < 0 || readingA >= lineA->count || readingB < 0 || readingB >= lineB->count) {
    YZV_REPORT(19, "No character at pos: %d", readingA);
    return nullptr;
  }
  // The characters as shown that the reading range takes on a line: they
  // must be one stretch, reaching the line's end (start) where the range
  // goes on to the next line (came from the one before).
  int first = readingA, last = readingB;
  auto stretch = [](XQTextLine* l, int from, int to, bool to_end, bool from_start, int* lo, int* hi) {
    const std::vector<int> order = xqTLLineReadingOrder(l);
    *lo = from;
    *hi = to;
    if (order.empty()) return true;
    *lo = l->count;
    *hi = -1;
    for (int k = from; k <= to; ++k) {
      *lo = std::min(*lo, order[size_t(k)]);
      *hi = std::max(*hi, order[size_t(k)]);
    }
    if (*hi - *lo != to - from) return false;
    return (!to_end || *hi == l->count - 1) && (!from_start || *lo == 0);
  };
  bool together = true;
  if (lineA == lineB) {
    together = stretch(lineA, readingA, readingB, false, false, &first, &last);
  } else {
    int unused = 0;
    together = stretch(lineA, readingA, lineA->count - 1, true, false, &first, &unused) &&
               stretch(lineB, 0, readingB, false, true, &unused, &last);
  }
  if (!together) {
    YZV_REPORT(19, "The characters asked for do not stand together on their lines as shown (text read right "
                   "to left): give the range a piece at a time");
    return nullptr;
  }
  return xqTLSelectionFromPositions(lineA, first, lineB, last);
}

XQTextSelection* xqTLParaSelection(XQTextLine* line) {
  if (!line) return nullptr;
  XQTextLine* first = xqTLParaFirstLine(line);
  XQTextLine* last = line;
  int walked = 0;
  while (last && !xqTLEndsPara(last) && last->next && last->next->count > 0 && walked++ < kMaxWalk) last = last->next;
  while (first && first->count == 0 && first != last) first = first->next;
  if (!first || !last || first->count == 0 || last->count == 0) return nullptr;
  return xqTLCreateSelection(first, &first->chars[0]->header, &last->chars[last->count - 1]->header);
}

XQTextSelection* xqTLChainSelection(XQTextLine* line) {
  if (!line) return nullptr;
  XQTextLine* first = xqTLFirstOfChain(line);
  XQTextLine* last = xqTLLastOfChain(line);
  while (first && first->count == 0) first = first->next;
  while (last && last->count == 0) last = last->prev;
  if (!first || !last) return nullptr;
  return xqTLCreateSelection(first, &first->chars[0]->header, &last->chars[last->count - 1]->header);
}

XQTextSelection* xqTLWordSelection(XQTextLine* line, int index) {
  if (!line || line->count == 0 || index < 0) return nullptr;
  if (index >= line->count) index = line->count - 1;
  auto unicode = [](XQTextLine* l, int i) -> uint32_t {
    std::vector<ichar> u;
    xqTLAppendCharUnicode(u, l->chars[i]);
    return u.empty() ? 0 : u[0];
  };
  auto in_word = [&](XQTextLine* l, int i) {
    const uint32_t u = unicode(l, i);
    return !xqTLIsControlChar(l->chars[i]) && (yzvIsAlnum(int32_t(u)) || xqTextIsSoftHyphen(l->chars[i]));
  };
  // A space between words selects itself.
  if (index + 1 < line->count && unicode(line, index) <= 32 && !xqTLIsControlChar(line->chars[index])) {
    return xqTLSelectionFromPositions(line, index, line, index);
  }
  if (index + 1 < line->count && xqTLCharCode(line->chars[index]) == kXQCharSyntheticSpace) {
    return xqTLSelectionFromPositions(line, index, line, index);
  }
  int b = index;
  while (b > 0 && unicode(line, b) <= 32) --b;
  if (!in_word(line, b) && !yzvIsApostrophe(int32_t(unicode(line, b)))) {
    return xqTLSelectionFromPositions(line, b, line, b);  // a space or a mark selects itself
  }
  int start = b;
  bool apostrophe_after = false;
  while (start > 0) {
    const int i = start - 1;
    const bool apostrophe = yzvIsApostrophe(int32_t(unicode(line, i))) != 0;
    if (in_word(line, i) || (apostrophe && !apostrophe_after)) {
      apostrophe_after = apostrophe;
      start = i;
      continue;
    }
    break;
  }
  if (start < line->count && yzvIsApostrophe(int32_t(unicode(line, start))) && start < b) ++start;
  int end = b;
  apostrophe_after = false;
  while (end + 1 < line->count) {
    const int i = end + 1;
    const bool apostrophe = yzvIsApostrophe(int32_t(unicode(line, i))) != 0;
    if (in_word(line, i) || (apostrophe && !apostrophe_after)) {
      apostrophe_after = apostrophe;
      end = i;
      continue;
    }
    break;
  }
  if (end > b && yzvIsApostrophe(int32_t(unicode(line, end)))) --end;
  return xqTLSelectionFromPositions(line, start, line, end);
}

XQTextSelection* xqTLSelectDup(const XQTextSelection* selection) {
  if (!selection) return nullptr;
  auto* s = static_cast<XQTextSelection*>(std::malloc(sizeof(XQTextSelection)));
  if (!s) {
    YZV_REPORT(4, "Out of memory (%s)", "xqTLSelectDup");
    return nullptr;
  }
  *s = *selection;
  return s;
}

void xqTLSelectFree(XQTextSelection* selection) { std::free(selection); }

// ---- Queries ----

int xqTLSelectCount(XQTextSelection* selection) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!Ends(selection, &l0, &i0, &l1, &i1)) return 0;
  return CountBetween(l0, i0, l1, i1);
}

bool xqTLSelectGetStart(XQTextSelection* selection, XQTextLine** line, int* index) {
  if (!selection || !selection->line || !selection->first) return false;
  return xqTLFindObject(selection->line, selection->first, line, index);
}

bool xqTLSelectGetEnd(XQTextSelection* selection, XQTextLine** line, int* index) {
  if (!selection || !selection->line || !selection->last) return false;
  XQTextLine* l = nullptr;
  int i = 0;
  if (!xqTLFindObject(selection->line, selection->last, &l, &i)) {
    // The last character went: counted again from the first.
    if (!xqTLFindObject(selection->line, selection->first, &l, &i)) {
      if (index) *index = 0;
      return false;
    }
    for (int k = 1; k < selection->count; ++k) {
      if (!xqTLNextPos(&l, &i)) break;
    }
    for (int guard = 0; guard < kMaxWalk; ++guard) {
      selection->last = l->chars[i];
      if (xqTLSelectCount(selection) <= selection->count || selection->count == 0) break;
      if (!xqTLPrevPos(&l, &i)) break;
    }
  }
  xqTLNextPos(&l, &i);
  if (line) *line = l;
  if (index) *index = i;
  return true;
}

int xqTLSelectIsValid(XQTextSelection* selection) {
  return selection && selection->line && selection->first &&
                 xqTLFindObject(selection->line, selection->first, nullptr, nullptr)
             ? 1
             : 0;
}

bool xqTLSelectIsSingleLine(XQTextSelection* selection) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!xqTLSelectGetStart(selection, &l0, &i0) || !xqTLSelectGetEnd(selection, &l1, &i1)) return false;
  return l0 == l1;
}

// ---- Enumerations ----

int xqTLSelectEnumChars(XQTextSelection* selection, XQTLCharFn fn, void* data) {
  if (!fn) return 0;
  const int r = ForEach(selection, [&](XQTextVisual* c, XQTextLine* l, int i) { return fn(c, l, i, data); });
  if (!r) return 0;
  // A callback that stops without an error has cancelled the walk.
  return yzvErrorGet() ? yzvErrorGet() : 31;
}

int xqTLSelectEnumLines(XQTextSelection* selection, XQTLLineFn fn, void* data) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!fn || !Ends(selection, &l0, &i0, &l1, &i1)) return 0;
  int walked = 0;
  for (XQTextLine* l = l0; l && walked < kMaxWalk; l = l->next, ++walked) {
    if (fn(l, data)) return yzvErrorGet() ? yzvErrorGet() : 31;
    if (l == l1) break;
  }
  return 0;
}

// ---- Content ----

XQTextCopy* xqTLCopy(XQTextSelection* selection) {
  std::vector<XQTextVisual*> chars;
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!Ends(selection, &l0, &i0, &l1, &i1)) return nullptr;
  ForEach(selection, [&](XQTextVisual* c, XQTextLine*, int) {
    if (!xqTextIsSoftHyphen(c)) chars.push_back(c);
    return 0;
  });
  const size_t size = offsetof(XQTextCopy, chars) + sizeof(XQTextVisual*) * std::max<size_t>(chars.size(), 1);
  auto* copy = static_cast<XQTextCopy*>(std::calloc(1, size));
  if (!copy) {
    YZV_REPORT(4, "Out of memory (%s)", "xqTLCopy");
    return nullptr;
  }
  copy->kind = 1;
  copy->duplicate = 1;
  copy->count = int32_t(chars.size());
  if (!chars.empty()) std::memcpy(copy->chars, chars.data(), sizeof(XQTextVisual*) * chars.size());
  return copy;
}

XQTextCopy* xqTLSelectCut(XQTextSelection* selection) {
  XQTextCopy* copy = xqTLCopy(selection);
  if (!copy) return nullptr;
  // The deletion is one edit: when it fails it puts the text back itself.
  if (xqTLSelectDelete(selection) != 0) {
    std::free(copy);
    return nullptr;
  }
  return copy;
}

void xqTLCopySetMoved(XQTextCopy* copy) {
  if (copy) copy->duplicate = 0;
}

ichar* xqTLCopyGetText(const XQTextCopy* copy) {
  if (!copy) return nullptr;
  std::vector<ichar> text;
  for (int i = 0; i < copy->count; ++i) xqTLAppendCharUnicode(text, copy->chars[i]);
  return WideCopy(text, "xqTLCopyGetText");
}

namespace {

bool Listed(const std::vector<const XQTextVisual*>* list, const XQTextVisual* c) {
  return list && std::find(list->begin(), list->end(), c) != list->end();
}

bool HyphenLetter(const XQTextVisual* c) {
  if (!c || xqTLIsControlChar(c)) return false;
  const uint32_t code = xqTLCharCode(c);
  return code < 0x10000 && code != kXQCharSyntheticSpace && yzvIsAlpha(int32_t(code)) && !yzvIsDigit(int32_t(code));
}

// A letter as the hyphen test reads it: a ligature's spelt out.
void AppendHyphenLetters(std::u32string& out, const XQTextVisual* c, bool front) {
  const uint32_t code = xqTLCharCode(c);
  const std::u32string letters = code >= 0xFB00 && code <= 0xFB06 ? xqHyphenLettersOf(code) : std::u32string(1, code);
  out.insert(front ? 0 : out.size(), letters);
}

}  // namespace

const XQTextVisual* xqTLLayoutHyphenAtEnd(XQTextLine* line) {
  if (!line || line->count < 2 || !line->page) return nullptr;
  const XQTextVisual* h = line->chars[line->count - 1];
  if (!h || xqTLIsControlChar(h) || xqTextIsSoftHyphen(h)) return nullptr;
  const uint32_t code = xqTLCharCode(h);
  if (code != '-' && code != 0x2010) return nullptr;
  XQTextLine* next = line->next;
  if (!next || next->count <= 0 || !next->chars) return nullptr;
  // The word's letters on both sides, and the characters past them.
  std::u32string before, after;
  int b = line->count - 1;
  while (b > 0 && HyphenLetter(line->chars[b - 1])) AppendHyphenLetters(before, line->chars[--b], true);
  const auto code_of = [](const XQTextVisual* c) { return c && !xqTLIsControlChar(c) ? xqTLCharCode(c) : 0; };
  const uint32_t ahead = b > 0 ? code_of(line->chars[b - 1]) : 0;
  int a = 0;
  while (a < next->count && HyphenLetter(next->chars[a])) AppendHyphenLetters(after, next->chars[a++], false);
  const uint32_t behind = a < next->count ? code_of(next->chars[a]) : 0;
  if (before.empty() || after.empty()) return nullptr;
  const XQHyphenWords& words = xqPageHyphenWordsRead(line->page, true);
  return xqHyphenBreaksWord(words, before, after, ahead, behind, XQHyphenReach::kFull) ? h : nullptr;
}

std::vector<const XQTextVisual*> xqTLSelectLayoutHyphens(XQTextSelection* selection) {
  std::vector<const XQTextVisual*> out;
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!Ends(selection, &l0, &i0, &l1, &i1)) return out;
  int walked = 0;
  for (XQTextLine* l = l0; l && walked < kMaxWalk; l = l->next, ++walked) {
    const int from = l == l0 ? i0 : 0;
    const int to = l == l1 ? i1 : l->count - 1;
    if (to == l->count - 1 && from <= to) {
      if (const XQTextVisual* h = xqTLLayoutHyphenAtEnd(l)) out.push_back(h);
    }
    if (l == l1) break;
  }
  return out;
}

ichar* xqTLSelectGetText(XQTextSelection* selection, const std::vector<const XQTextVisual*>* dropped) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!Ends(selection, &l0, &i0, &l1, &i1)) return nullptr;
  std::vector<ichar> text;
  ForEach(selection, [&](XQTextVisual* c, XQTextLine*, int) {
    if (!xqTextIsSoftHyphen(c) && !Listed(dropped, c)) xqTLAppendCharUnicode(text, c);
    return 0;
  });
  return WideCopy(text, "xqTLSelectGetText");
}

ichar* xqTLSelectGetReadingText(XQTextSelection* selection, const std::vector<const XQTextVisual*>* dropped) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!Ends(selection, &l0, &i0, &l1, &i1)) return nullptr;
  std::vector<ichar> text;
  int walked = 0;
  for (XQTextLine* l = l0; l && walked < kMaxWalk; l = l->next, ++walked) {
    const int from = l == l0 ? i0 : 0;
    const int to = l == l1 ? i1 : l->count - 1;
    const std::vector<int> order = xqTLLineReadingOrder(l);
    for (int k = 0; k < l->count; ++k) {
      const int i = order.empty() ? k : order[size_t(k)];
      if (i < from || i > to) continue;
      const XQTextVisual* c = l->chars[i];
      if (xqTextIsSoftHyphen(c) || Listed(dropped, c)) continue;
      // An Arabic letter the engine joined by its presentation form reads
      // as the letter, as the page's text gives it.
      const size_t at = text.size();
      // The gap the page set between a list item's label and its text is
      // the item's tab: it reads as one, as it does once an edit made it one.
      if (xqTLIsLabelTab(l, i)) {
        text.push_back(ichar('\t'));
        continue;
      }
      if (AppendSpanGiven(text, c)) continue;
      xqTLAppendCharUnicode(text, c);
      // A glyph whose font gives it no character reads as its code; a code
      // below space is then no text at all (a mark or a piece of a joined
      // letter), as the page's own text gives none for it.
      if (text.size() == at + 1 && text[at] < 0x20 && text[at] != '\t' && text[at] != '\n' && text[at] != '\r' &&
          !xqTLIsControlChar(c)) {
        text.pop_back();
        continue;
      }
      const uint32_t letter = c->string && c->string->length == 1 ? c->string->chars[0].attributes : 0;
      if (letter && letter <= 0xFFFF && text.size() == at + 1 && xqIsArabicPresentationFormOf(text[at], letter)) {
        text[at] = ichar(letter);
      }
    }
    if (l == l1) break;
  }
  return WideCopy(text, "xqTLSelectGetReadingText");
}

bool xqTLSelectGetReadingStart(XQTextSelection* selection, XQTextLine** line, int* reading) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!Ends(selection, &l0, &i0, &l1, &i1)) return false;
  const std::vector<int> order = xqTLLineReadingOrder(l0);
  const int to = l0 == l1 ? i1 : l0->count - 1;
  *line = l0;
  *reading = i0;
  for (size_t k = 0; k < order.size(); ++k) {
    if (order[k] >= i0 && order[k] <= to) {
      *reading = int(k);
      break;
    }
  }
  return true;
}

int xqTLSelectDelete(XQTextSelection* selection) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!Ends(selection, &l0, &i0, &l1, &i1)) return 0;
  XQUndoEdit edit(DocOf(selection), "Delete");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(l0)) return 4;
  // What the deletion takes at the start line's end: when the text left
  // there meets text again with no space or break between (the rest of
  // the end line, or what followed a space or break deleted last), the
  // line's end stands for none. Read as a word's end, the reflow set a
  // space there that no one typed ("bra" and "oxtrot" of "bravo ... foxtrot"
  // parted instead of joined).
  const int end_count = l1->count;
  const uint32_t last_code = i1 >= 0 && i1 < l1->count ? xqTLCharCode(l1->chars[i1]) : 0;
  const bool parting_went = last_code == 32 || last_code == kXQCharSyntheticSpace || last_code == kXQCharParaEnd ||
                            last_code == kXQCharLineBreak;
  const bool joins = i1 >= end_count - 1 ? parting_went : l1 != l0;
  int walked = 0;
  for (XQTextLine* l = l0; l && walked < kMaxWalk; l = l->next, ++walked) {
    const bool end_line = l == l1;
    const int from = l == l0 ? i0 : 0;
    const int to = end_line ? i1 : l->count - 1;
    // The line's part in one step: a box for each character deleted walked
    // the rest of the line each time, the square of a long selection.
    if (from <= to && from < l->count) {
      const int status = xqTLDeleteChars(l, from, to, nullptr);
      if (status) return status;  // the edit puts back what went
    }
    if (end_line) break;
  }
  if (joins && l0->count > 0 && l0->count == i0 && !l0->endsInText) l0->endsInText = 1;
  xqPageNextSerial(l0->page);
  selection->last = selection->first;
  selection->count = 0;
  edit.Commit();
  yzvErrorClear();
  return 0;
}

int xqTLSelectGetBounds(XQTextSelection* selection, XQRect* rect, int pageIndex) {
  if (!rect) return 0;
  *rect = XQRect{};
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!Ends(selection, &l0, &i0, &l1, &i1)) return 0;
  bool any = false;
  int walked = 0;
  for (XQTextLine* l = l0; l && walked < kMaxWalk; l = l->next, ++walked) {
    XQRect b = l->bbox;
    if (xqTLGetPageIndex(l) == pageIndex && !(b.top == b.bottom && b.left == b.right)) {
      // Across the line only as far as its selected characters reach: a
      // link over two words must not take the whole line.
      const int from = l == l0 ? i0 : 0;
      const int to = l == l1 ? i1 : l->count - 1;
      if (from > 0 || to < l->count - 1) {
        const XQDisplayPoint base0 = xqPageToDisplay(l->page, l->quad[0]);
        const XQDisplayPoint base3 = xqPageToDisplay(l->page, l->quad[3]);
        const bool level = std::fabs(base3.y - base0.y) <= 0.01f * std::fabs(base3.x - base0.x);
        bool seen = false;
        XQRect chars{};
        for (int i = std::max(from, 0); i <= to && i < l->count; ++i) {
          const XQTextVisual* c = l->chars[i];
          if (xqTLIsControlChar(c)) continue;
          float top = -1e30f, left = 1e30f, bottom = 1e30f, right = -1e30f;
          for (int k = 0; k < 4; ++k) {
            const XQDisplayPoint p = xqPageToDisplay(l->page, c->header.quad[k]);
            top = std::max(top, p.y);
            bottom = std::min(bottom, p.y);
            left = std::min(left, p.x);
            right = std::max(right, p.x);
          }
          if (!seen) {
            chars = XQRect{top, left, bottom, right};
          } else {
            chars = XQRect{std::max(chars.top, top), std::min(chars.left, left), std::min(chars.bottom, bottom),
                           std::max(chars.right, right)};
          }
          seen = true;
        }
        if (!seen) continue;
        if (level) {
          // The line's own height, so that links of one line line up.
          b.left = std::max(b.left, chars.left);
          b.right = std::min(b.right, chars.right);
          if (b.right < b.left) b.right = b.left;
        } else {
          b = chars;
        }
      }
      if (!any) {
        *rect = b;
      } else {
        rect->top = std::max(rect->top, b.top);
        rect->bottom = std::min(rect->bottom, b.bottom);
        rect->left = std::min(rect->left, b.left);
        rect->right = std::max(rect->right, b.right);
      }
      any = true;
    }
    if (l == l1) break;
  }
  return 0;
}

// ---- Attributes ----

int xqTLSelectChangeChars(XQTextSelection* selection, const char* undoName, XQTLCharChangeFn fn, void* data, int reflow,
                          int withSpaces) {
  if (!fn) return 0;
  return ChangeChars(
      selection, undoName ? undoName : "change", [&](XQTextVisual* c, XQTextLine* l) { return fn(c, l, data); },
      reflow != 0, withSpaces != 0 ? 1 : 0);
}

int xqTLSelectSetColour(XQTextSelection* selection, XQColour* colour, int convert) {
  if (!colour) return 0;
  // No colour takes the fill away.
  if (colour->type == 0) return xqTLSelectRemoveColour(selection);
  return ChangeChars(
      selection, "fill colour",
      [&](XQTextVisual* c, XQTextLine* l) {
        // A character already filled in the colour is left as it is.
        if (Fills(c->render) && !xqColourDiffers(xqTextColourGet(&c->fill), colour)) return 0;
        return xqVisSetFillColour(l->page, &c->header, colour, 2, convert);
      },
      false);
}

int xqTLSelectSetStrokeColour(XQTextSelection* selection, XQColour* colour, int convert) {
  if (!colour) return 0;
  if (colour->type == 0) return xqTLSelectRemoveStrokeColour(selection);
  return ChangeChars(
      selection, "stroke colour",
      [&](XQTextVisual* c, XQTextLine* l) { return xqVisSetStrokeColour(l->page, &c->header, colour, convert); },
      false);
}

namespace {

bool CapitalOnly(uint32_t code) {
  return code <= 0xFFFF && yzvToLower(ichar(code)) != ichar(code) && yzvToUpper(ichar(code)) == ichar(code);
}

bool HasCapital(uint32_t code) { return code <= 0xFFFF && yzvToUpper(ichar(code)) != ichar(code); }

// Small capitals among the selection's words, as a share of the size of
// their word's capital: words of capitals in one font, the first at a size
// larger than the rest (all of one size), and words of capitals alone at
// that smaller size standing with them ("GARDEN society" set in small
// capitals). Set to one size, they read as full capitals.
std::unordered_map<const XQTextVisual*, float> SmallCapitalShares(XQTextSelection* selection) {
  struct Word {
    std::vector<XQTextVisual*> letters;  // its capitals, in order
    PDF::YzvFont* font = nullptr;
    bool capitals = true;  // no letter with a capital of its own
    float small = 0;       // the smaller capitals' size, 0 for none
    float share = 0;       // of the first capital's size, 0 for none
  };
  std::vector<Word> words(1);
  const XQTextLine* at = nullptr;
  ForEach(selection, [&](XQTextVisual* c, XQTextLine* l, int) {
    if (l != at || !xqTLIsPrintingChar(c) || xqTLIsSpaceChar(c)) {
      at = l;
      if (!words.back().letters.empty() || !words.back().capitals) words.emplace_back();
      if (!xqTLIsPrintingChar(c) || xqTLIsSpaceChar(c)) return 0;
    }
    Word& w = words.back();
    const uint32_t code = xqTLCharCode(c);
    if (HasCapital(code)) w.capitals = false;
    if (!CapitalOnly(code)) return 0;  // a digit or a mark between
    // A face of its own name (one that took letters the file's subset
    // lacked) is the same font.
    if (w.font && c->font != w.font && xqFontNamesDiffer(c->font, w.font)) w.capitals = false;
    w.font = c->font;
    w.letters.push_back(c);
    return 0;
  });
  auto one_size = [](const std::vector<XQTextVisual*>& v, size_t from, float& size) {
    size = from < v.size() ? xqTLCharShownSize(v[from]) : 0;
    for (size_t k = from; k < v.size(); ++k) {
      if (std::fabs(xqTLCharShownSize(v[k]) - size) > 0.01f * size) return false;
    }
    return size > 0.0005f;
  };
  for (Word& w : words) {
    if (!w.capitals || w.letters.size() < 2) continue;
    float small = 0;
    const float capital = xqTLCharShownSize(w.letters[0]);
    // Not a drop capital over the rest of its word, twice their size or more.
    if (!one_size(w.letters, 1, small) || !(capital > 1.05f * small) || !(capital < 2 * small)) continue;
    w.small = small;
    w.share = small / capital;
  }
  // Words of small capitals alone take the share of a neighbour of their
  // font and size, either way along.
  auto spread = [&](const Word& from, Word& to) {
    float size = 0;
    if (from.share > 0 && to.share == 0 && to.capitals && !to.letters.empty() &&
        (to.font == from.font || !xqFontNamesDiffer(to.font, from.font)) &&
        one_size(to.letters, 0, size) && std::fabs(size - from.small) <= 0.01f * from.small) {
      to.small = from.small;
      to.share = from.share;
    }
  };
  std::vector<Word*> lettered;
  for (Word& w : words) {
    if (!w.letters.empty() || !w.capitals) lettered.push_back(&w);
  }
  for (size_t k = 1; k < lettered.size(); ++k) spread(*lettered[k - 1], *lettered[k]);
  for (size_t k = lettered.size(); k-- > 1;) spread(*lettered[k], *lettered[k - 1]);
  std::unordered_map<const XQTextVisual*, float> out;
  for (const Word& w : words) {
    if (!(w.share > 0)) continue;
    for (const XQTextVisual* c : w.letters) {
      if (std::fabs(xqTLCharShownSize(c) - w.small) <= 0.01f * w.small) out[c] = w.share;
    }
  }
  // A space at their size between two of them is theirs too.
  // One that ends a line stands before the next line's first.
  ForEach(selection, [&](XQTextVisual* c, XQTextLine* l, int i) {
    if (!xqTLIsSpaceChar(c) || out.empty()) return 0;
    XQTextLine *pl = l, *nl = l;
    int pi = i, ni = i;
    if (!xqTLPrevPos(&pl, &pi) || !xqTLNextPos(&nl, &ni)) return 0;
    const auto before = out.find(pl->chars[pi]), after = out.find(nl->chars[ni]);
    if (before == out.end() || after == out.end() || before->second != after->second) return 0;
    const float small = xqTLCharShownSize(pl->chars[pi]);
    if (std::fabs(xqTLCharShownSize(c) - small) <= 0.01f * small) out[c] = before->second;
    return 0;
  });
  return out;
}

}  // namespace

int xqTLSelectSetFontSize(XQTextSelection* selection, float size, bool reflow, bool keepMarks, bool asked) {
  if (!std::isfinite(size) || size < 0.5f || size > 4000.0f) {
    YZV_REPORT(24, "The font size %g is not a number from 0.5 to 4000", double(size));
    return 24;
  }
  // A size set as asked is the text's own: a box a fit set smaller is not
  // set back up past it later.
  if (asked) {
    xqTLSelectEnumLines(
        selection,
        [](XQTextLine* line, void*) -> int {
          if (const XQGalley* g = xqTLGalleyOfLine(line)) xqDocForgetSizeReduced(xqPageGetDoc(line->page), g->id);
          return 0;
        },
        nullptr);
  }
  // Raised and lowered marks (note numbers, superscripts, subscripts) set
  // with text of their line keep their share of its size and of its
  // height: set to the text's size, a note's number stood as large as the
  // words it marks. Read before any size changes, as the lines show them.
  struct Mark {
    float size;   // the mark's new size
    float shift;  // how much further its own matrix raises it, in points
  };
  std::unordered_map<const XQTextVisual*, Mark> marks;
  bool plain = false;
  {
    const XQTextLine* read = nullptr;
    std::vector<float> rises;
    float body = 0;
    ForEach(selection, [&](XQTextVisual* c, XQTextLine* l, int i) {
      if (!xqTLIsPrintingChar(c) || xqTLIsSpaceChar(c)) return 0;
      if (l != read) {
        read = l;
        rises.assign(size_t(l->count), 0.0f);
        body = xqTLLineRises(l, rises.data());
      }
      const float rise = rises[size_t(i)];
      const float shown = xqTLCharShownSize(c);
      if (rise == 0 || !(body > 0.0005f) || !(shown > 0.0005f)) {
        plain = true;
        return 0;
      }
      const float share = std::min(1.0f, shown / body);
      const float by_matrix = rise - (std::fabs(c->rise) > 0.0005f ? c->rise * shown : 0.0f);
      const float shift = by_matrix * (size / body - 1);
      marks[c] = Mark{size * share, std::isfinite(shift) ? shift : 0.0f};
      return 0;
    });
  }
  // Marks selected alone take the size asked for.
  if (!plain || !keepMarks) marks.clear();
  // Small capitals keep their share of their capitals' size.
  const std::unordered_map<const XQTextVisual*, float> small_caps =
      keepMarks ? SmallCapitalShares(selection) : std::unordered_map<const XQTextVisual*, float>{};
  // Spaces too: left at the old size, the words of 20-point text stood
  // 12-point spaces apart and the size read back as runs of both.
  return ChangeChars(
      selection, "font size",
      [&](XQTextVisual* c, XQTextLine* l) {
        // Its box's text as shown is its own from now on: a fit that set it
        // smaller and starts again from the text's own size would set the
        // size asked for larger.
        if (XQGalley* g = asked ? xqTLGalleyOfLine(l) : nullptr;
            g && g->textScale > 0 && std::fabs(g->textScale - 1) > 1e-6) {
          g->textScale = 1;
          if (g->galleyDict && xqObjIsKind(g->galleyDict, 1) && xqDictFind(g->galleyDict, "TS")) {
            xqDictRemove(g->galleyDict, "TS");
          }
        }
        const auto mark = marks.find(c);
        if (mark == marks.end()) {
          const auto small = small_caps.find(c);
          xqTLCharScaleToSize(c, small == small_caps.end() ? size : size * small->second);
          return 0;
        }
        // Its text rise, a share of its size, is kept: it rises as far
        // over the grown text as it stood over the old.
        const float rise = c->rise;
        xqTLCharScaleToSize(c, mark->second.size);
        c->rise = rise;
        Relayout(c);
        if (std::fabs(mark->second.shift) > 1e-4f) {
          // Up the page as the line is shown.
          const XQDisplayPoint o = xqPageToDisplay(l->page, XQPoint{c->matrix[4], c->matrix[5]});
          const XQPoint to = xqPageFromDisplay(l->page, XQDisplayPoint{o.x, o.y + mark->second.shift});
          const XQPoint d{to.x - c->matrix[4], to.y - c->matrix[5]};
          if (std::isfinite(d.x) && std::isfinite(d.y)) xqTLMoveChar(c, d);
        }
        return 0;
      },
      reflow, 1, true);
}

float xqTLCharShownSize(const XQTextVisual* c) {
  if (!c) return 0;
  return c->size > 0.0005f ? c->size : std::fabs(c->fontSize);
}

void xqTLCharScaleToSize(XQTextVisual* c, float size) {
  if (!c || !(size > 0) || !std::isfinite(size)) return;
  // The ratio is of the shown size: scaling by the font size alone made
  // text written with "1 Tf" and a 12-point matrix 240 points for a 20.
  const float old = xqTLCharShownSize(c);
  if (old <= 0.0005f) return;
  const float ratio = size / old;
  if (!std::isfinite(ratio)) return;
  // A glyph set across in a vertical font hangs from its pen: it grows
  // from its foot, on its line's baseline, not from the pen.
  XQPoint foot{};
  const bool across_vertical = xqTextAcrossFoot(c, &foot);
  for (int i = 0; i < 4; ++i) c->matrix[i] *= ratio;
  // Font size and matrix keep their proportion: the spacing the page
  // writer divides by the font size stays in the matrix's units.
  const float font_size = std::fabs(c->fontSize);
  if (font_size <= 0.0005f || std::fabs(font_size - old) <= 0.0005f) {
    c->fontSize = c->fontSize < 0 ? -size : size;
  } else {
    c->fontSize *= ratio;
  }
  if (c->size > 0.0005f) c->size = size;
  // The rise is a share of the size: a raised glyph stays as high.
  c->rise /= ratio;
  Relayout(c);
  if (XQPoint now{}; across_vertical && xqTextAcrossFoot(c, &now)) xqTLMoveChar(c, {foot.x - now.x, foot.y - now.y});
}

namespace {

bool FontShows(PDF::YzvFont* font, const XQTextVisual* c) {
  if (!xqTLIsPrintingChar(c)) return true;
  for (uint32_t v : xqTLCharValues(c)) {
    if (xqFontCodeForUnicode(font, v) < 0) return false;
  }
  return true;
}

void SetCharFont(XQTextVisual* c, PDF::YzvFont* font) {
  const std::vector<uint32_t> u = xqTLCharValues(c);
  if (u.empty() || !c->string || c->string->capacity < 1) return;
  // The new code maps to the value itself; a glyph that stood for another
  // value (a joined letter drawn by its presentation form, a small
  // capital) still does, and still says so in its ActualText.
  const uint32_t stands_for = c->string->chars[0].attributes;
  // A vertical font's glyph hangs from its pen by its position vector, a
  // horizontal one stands on its pen: a glyph taken from one kind to the
  // other keeps its place on the page, its pen moved by the vector (a
  // fallback letter set at the pen of a vertical line's glyph printed most
  // of an em high, over the line above).
  double vx = 0, vy = 0;
  const bool was_vertical = xqFontPositionVector(c->font, c->string->chars[0].code, vx, vy);
  const uint16_t code = uint16_t(xqFontCodeForUnicode(font, u[0]));
  double nx = 0, ny = 0;
  const bool goes_vertical = xqFontPositionVector(font, code, nx, ny);
  if (was_vertical != goes_vertical) {
    const double sign = was_vertical ? -0.001 : 0.001;
    if (goes_vertical) vx = nx, vy = ny;
    const double dx = sign * (vx * c->matrix[0] + vy * c->matrix[2]);
    const double dy = sign * (vx * c->matrix[1] + vy * c->matrix[3]);
    if (std::isfinite(dx) && std::isfinite(dy)) {
      c->matrix[4] = float(c->matrix[4] + dx);
      c->matrix[5] = float(c->matrix[5] + dy);
    }
  }
  c->string->length = 1;
  c->string->chars[0].ch = c->string->chars[0].code = code;
  c->string->chars[0].attributes = u.size() == 1 && stands_for != u[0] ? stands_for : 0;
  c->flags &= ~kXQTextUnicode;
  c->font = font;
  c->fontDict = nullptr;
  Relayout(c);
}

// The move of a character to the rise, in points.
// A line's character keeps its rise as a share of the size of its text
// space unit, beside a matrix on the baseline: the glyph alone moves. (The
// matrix moved with it, so that a written page added the rise twice over,
// and the share was taken of the font size, which a scaled text matrix
// makes other than the unit.)
void SetCharRise(XQTextVisual* c, float rise) {
  const float unit = c->size > 0.0005f ? c->size : std::fabs(c->fontSize) > 0.0005f ? std::fabs(c->fontSize) : 1;
  c->rise = rise / unit;
  Relayout(c);
}

// Before an Arabic letter is first set in a font, the font learns the
// forms its codes draw from the letters the page set in it: once one of
// ours stands there, drawn by its plain code, the page would teach that
// code as the form of the place it stands in, and the word stood unjoined
// with nothing said.
void LearnFormsBeforeSetting(XQTextLine* line, const XQTextVisual* c, PDF::YzvFont* font) {
  if (!line || !font || font->joinForms || xqFontIsEditControl(font)) return;
  const uint32_t code = xqTLCharCode(c);
  if (code < 0x0600) return;
  const char type = xqArabicJoiningType(code);
  if (type == 'D' || type == 'R') xqTLLearnJoinForms(line, font);
}

}  // namespace

int xqTLSelectSetFont(XQTextSelection* selection, PDF::YzvFont* font) {
  if (!font || xqFontIsEditControl(font)) return 0;
  // Every character must be shown by the font before any changes; the
  // first it lacks is named.
  uint32_t lacking = 0;
  const int missing = ForEach(selection, [&](XQTextVisual* c, XQTextLine*, int) {
    if (!xqTLIsPrintingChar(c)) return 0;
    bool lacks = false;
    for (uint32_t v : xqTLCharValues(c)) {
      if (xqFontCodeForUnicode(font, v) >= 0) continue;
      if (!lacking) lacking = v;
      lacks = true;
    }
    return lacks ? 1 : 0;
  });
  if (missing) {
    YZV_REPORT(19, "Character U+%04X is not available in font %s", unsigned(lacking), xqFontShownName(font).c_str());
    return 19;
  }
  return ChangeChars(
      selection, "font",
      [&](XQTextVisual* c, XQTextLine* line) {
        LearnFormsBeforeSetting(line, c, c->font);
        LearnFormsBeforeSetting(line, c, font);
        SetCharFont(c, font);
        return 0;
      },
      true);
}

int xqTLSelectFontShowsAll(XQTextSelection* selection, PDF::YzvFont* font) {
  if (!font) return 0;
  return ForEach(selection, [&](XQTextVisual* c, XQTextLine*, int) { return FontShows(font, c) ? 0 : 1; }) ? 0 : 1;
}

int xqTLSelectSetFontEach(XQTextSelection* selection, XQTLFontOfFn fontOf, void* data, bool evenSame,
                          bool withSpaces) {
  if (!fontOf) return 0;
  // A space is taken only as a real one the font has a code for: a
  // valueless glyph, or a gap the layout made up, keeps its font.
  const auto space_shown = [](PDF::YzvFont* font, const XQTextVisual* c) {
    if (!xqTLIsSpaceChar(c) || xqTLCharCode(c) != 32) return false;
    const std::vector<uint32_t> u = xqTLCharValues(c);
    return u.size() == 1 && u[0] == 32 && xqFontCodeForUnicode(font, 32) >= 0;
  };
  return ChangeChars(
      selection, "font",
      [&](XQTextVisual* c, XQTextLine* line) {
        if (withSpaces && !xqTLIsPrintingChar(c) && !xqTLIsSpaceChar(c)) return 0;
        PDF::YzvFont* font = fontOf(c, data);
        if (font && (evenSame || font != c->font) && !xqFontIsEditControl(font) &&
            (withSpaces && !xqTLIsPrintingChar(c) ? space_shown(font, c) : FontShows(font, c))) {
          // The forms of the letter's own font are read from the page
          // while its letters still stand in it: a word set in another face
          // and back takes its forms from there, and where it was the
          // page's only word of a form, that form was never read.
          LearnFormsBeforeSetting(line, c, c->font);
          LearnFormsBeforeSetting(line, c, font);
          SetCharFont(c, font);
        }
        return 0;
      },
      true, withSpaces ? 1 : 0);
}

int xqTLSelectSetRiseEach(XQTextSelection* selection, XQTLRiseOfFn riseOf, void* data) {
  if (!riseOf) return 0;
  return ChangeChars(
      selection, "rise",
      [&](XQTextVisual* c, XQTextLine*) {
        float rise = 0;
        if (riseOf(c, data, &rise) && std::isfinite(rise) && std::fabs(rise) <= 1000) SetCharRise(c, rise);
        return 0;
      },
      false);
}

int xqTLSelectSetCharSpacing(XQTextSelection* selection, float spacing) {
  if (!std::isfinite(spacing) || std::fabs(spacing) > 1000) {
    YZV_REPORT(24, "The character spacing %g is not a number from -1000 to 1000", double(spacing));
    return 24;
  }
  return ChangeChars(
      selection, "char spacing",
      [&](XQTextVisual* c, XQTextLine*) {
        xqTLHoldSpacing(c);
        // In points as shown: a run the page sets at size 1 and scales by
        // its matrix took the value in its own units, twelve points for one
        // at 12, beside a run set at its size that took one.
        c->charSpacing = spacing / xqTLSpacingScale(c);
        return 0;
      },
      true);
}

int xqTLSelectSetWordSpacing(XQTextSelection* selection, float spacing) {
  if (!std::isfinite(spacing) || std::fabs(spacing) > 1000) {
    YZV_REPORT(24, "The word spacing %g is not a number from -1000 to 1000", double(spacing));
    return 24;
  }
  // Word spacing widens the spaces, so they are changed too. The place a
  // character stands at holds the spacing it had: held first, the reflow
  // sets what follows by the change, where the new value alone read as
  // already placed and nothing moved.
  return ChangeChars(
      selection, "word spacing",
      [&](XQTextVisual* c, XQTextLine*) {
        xqTLHoldSpacing(c);
        c->wordSpacing = spacing / xqTLSpacingScale(c);
        return 0;
      },
      true, 1);
}

int xqTLSelectSetHScale(XQTextSelection* selection, float percent) {
  if (!std::isfinite(percent) || percent < 1 || percent > 1000) {
    YZV_REPORT(24, "The horizontal scale %g%% is not a number from 1 to 1000", double(percent));
    return 24;
  }
  return ChangeChars(
      selection, "horizontal scale",
      [&](XQTextVisual* c, XQTextLine*) {
        const float old = c->hScale > 0 ? c->hScale : 100;
        const float ratio = percent / old;
        c->matrix[0] *= ratio;
        c->matrix[1] *= ratio;
        c->hScale = percent;
        Relayout(c);
        return 0;
      },
      true);
}

int xqTLSelectSetRise(XQTextSelection* selection, float rise) {
  if (!std::isfinite(rise) || std::fabs(rise) > 1000) {
    YZV_REPORT(24, "The rise %g is not a number from -1000 to 1000", double(rise));
    return 24;
  }
  return ChangeChars(
      selection, "rise",
      [&](XQTextVisual* c, XQTextLine*) {
        SetCharRise(c, rise);
        return 0;
      },
      false);
}

namespace {

// Text rendering modes with the fill or the stroke taken out (the clip kept).
uint8_t WithoutFill(uint8_t mode) {
  static constexpr uint8_t kModes[8] = {3, 1, 1, 3, 7, 5, 5, 7};
  return kModes[mode & 7];
}
uint8_t WithoutStroke(uint8_t mode) {
  static constexpr uint8_t kModes[8] = {0, 3, 0, 3, 4, 7, 4, 7};
  return kModes[mode & 7];
}
bool Fills(uint8_t mode) { return (mode & 7) == 0 || (mode & 7) == 2 || (mode & 7) == 4 || (mode & 7) == 6; }
bool Strokes(uint8_t mode) { return (mode & 7) == 1 || (mode & 7) == 2 || (mode & 7) == 5 || (mode & 7) == 6; }

int ChangeMode(XQTextSelection* selection, const char* name, uint8_t (*change)(uint8_t), bool (*has)(uint8_t)) {
  return ChangeChars(
      selection, name,
      [&](XQTextVisual* c, XQTextLine*) {
        if (has(c->render)) c->render = uint8_t((c->render & ~7) | change(c->render));
        return 0;
      },
      false);
}

bool ValidThousandths(float v) { return std::isfinite(v) && std::fabs(v) <= 100000; }

}  // namespace

int xqTLSelectRemoveColour(XQTextSelection* selection) {
  return ChangeMode(selection, "remove fill", WithoutFill, Fills);
}

int xqTLSelectRemoveStrokeColour(XQTextSelection* selection) {
  return ChangeMode(selection, "remove stroke", WithoutStroke, Strokes);
}

int xqTLSelectSetCharSpace(XQTextSelection* selection, float value, float type3Value) {
  if (!ValidThousandths(value) || !ValidThousandths(type3Value)) {
    YZV_REPORT(24, "The character space is not a number within range");
    return 24;
  }
  return ChangeChars(
      selection, "char spacing",
      [&](XQTextVisual* c, XQTextLine*) {
        const bool type3 = c->font && c->font->GetKind() == PDF::kYzvKindType3;
        xqTLHoldSpacing(c);
        c->charSpacing = c->size * (type3 ? type3Value : value) / 1000;
        return 0;
      },
      true);
}

int xqTLSelectSetWordSpace(XQTextSelection* selection, float value) {
  if (!ValidThousandths(value)) {
    YZV_REPORT(24, "The word space %g is not a number within range", double(value));
    return 24;
  }
  return ChangeChars(
      selection, "word spacing",
      [&](XQTextVisual* c, XQTextLine*) {
        xqTLHoldSpacing(c);
        c->wordSpacing = c->size * value / 1000;
        return 0;
      },
      // Word spacing widens the spaces: they take the value too.
      true, 2);
}

int xqTLSelectSetStrokeWidth(XQTextSelection* selection, float width) {
  if (!std::isfinite(width) || width < 0 || width > 1000) {
    YZV_REPORT(24, "The stroke width %g is not a number from 0 to 1000", double(width));
    return 24;
  }
  return ChangeChars(
      selection, "stroke width",
      [&](XQTextVisual* c, XQTextLine*) {
        c->lineWidth = width;
        c->render = uint8_t((c->render & ~7) | (Fills(c->render) ? 2 : 1));
        return 0;
      },
      false);
}

int xqTLSelectSetParaEntry(XQTextSelection* selection, const char* key, SDF::Obj* value, int relayout) {
  if (!key || !value) return 0;
  XQTextSelection* whole = xqTLSelectExtendToParas(selection);
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!Ends(whole, &l0, &i0, &l1, &i1)) {
    xqTLSelectFree(whole);
    return 0;
  }
  bool any = false;
  SDF::Obj* handled = nullptr;
  int walked = 0;
  for (XQTextLine* l = whole->line; l && walked < kMaxWalk; l = l->next, ++walked) {
    if (xqTLEndsPara(l)) {
      XQTextVisual* holder = nullptr;
      SDF::Obj* dict = xqTLParaGetDict(l, &holder);
      SDF::Obj* inherited = dict ? xqStyleGetAttrValue(dict, key) : nullptr;
      if (dict && holder && dict != handled && !(inherited && xqObjEqual(inherited, value))) {
        // A shared style is not changed for one paragraph: it derives one.
        if (!xqStyleHasParent(dict)) {
          if (SDF::Obj* derived = xqStyleDerive(dict)) {
            holder->header.dict = derived;
            dict = derived;
          }
        }
        xqDictPutCopy(dict, key, value);
        l->changed = 1;
        any = true;
      }
      handled = dict;
    }
    if (l == l1) break;
  }
  int status = 0;
  if (any && relayout == 1) {
    whole->line->edited = whole->line->reflowLast = 1;
    status = xqTLReflow(whole->line);
  }
  if (any) xqPageNextSerial(whole->line->page);
  xqTLSelectFree(whole);
  return status;
}

int xqTLSelectStampParas(XQTextSelection* selection, int relayout) {
  if (!xqTLSelectIsValid(selection)) return 0;
  XQPage* page = selection->line->page;
  SDF::Obj* scratch = xqDocGetScratch(xqPageGetDoc(page));
  if (!scratch) return 0;
  // The page's change index, 16 bits of it, as the stamp's value.
  SDF::Obj* stamp = xqDictPutNumber(scratch, "Anon Int", double(xqPageGetChanges(page) & 0xFFFF));
  const int status = xqTLSelectSetParaEntry(selection, "CI", stamp, relayout);
  ForEach(selection, [&](XQTextVisual* c, XQTextLine* l, int) {
    xqPageMarkModified(l->page, &c->header);
    l->changed = 1;
    return 0;
  });
  XQGalley* bumped = nullptr;
  int walked = 0;
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (Ends(selection, &l0, &i0, &l1, &i1)) {
    for (XQTextLine* l = l0; l && walked < kMaxWalk; l = l->next, ++walked) {
      XQGalley* g = xqTLGalleyOfLine(l);
      if (g && g != bumped) xqTLGalleyBumpChange(g, 1);
      bumped = g;
      if (l == l1) break;
    }
  }
  xqPageNextSerial(page);
  return status;
}

namespace {

// A spacing in thousandths of the character's size, rounded half away from 0.
double Thousandths(float spacing, float size) {
  return size > 0 && std::isfinite(spacing) ? std::round(double(spacing) * 1000 / size) : 0;
}

int CommonSpacing(XQTextSelection* selection, float* value, bool word) {
  bool any = false;
  double first = 0;
  const int r = ForEach(selection, [&](XQTextVisual* c, XQTextLine*, int) {
    const double v = Thousandths(word ? c->wordSpacing : c->charSpacing, c->size);
    if (!any) {
      first = v;
      any = true;
      return 0;
    }
    return v == first ? 0 : 31;
  });
  if (!any || r) return 0;
  if (value) *value = float(first);
  return 1;
}

}  // namespace

int xqTLSelectGetCommonCharSpace(XQTextSelection* selection, float* value) { return CommonSpacing(selection, value, false); }
int xqTLSelectGetCommonWordSpace(XQTextSelection* selection, float* value) { return CommonSpacing(selection, value, true); }

int xqTLSelectGetAverageSpacing(XQTextSelection* selection, float* charAverage, float* wordAverage, float* charDeviation,
                                float* wordDeviation) {
  std::vector<std::pair<double, double>> values;
  ForEach(selection, [&](XQTextVisual* c, XQTextLine*, int) {
    values.emplace_back(Thousandths(c->charSpacing, c->size), Thousandths(c->wordSpacing, c->size));
    return 0;
  });
  double cm = 0, wm = 0;
  for (const auto& [cv, wv] : values) {
    cm += cv;
    wm += wv;
  }
  if (!values.empty()) {
    cm /= double(values.size());
    wm /= double(values.size());
  }
  if (charAverage) *charAverage = float(cm);
  if (wordAverage) *wordAverage = float(wm);
  if (charDeviation && wordDeviation) {
    double cd = 0, wd = 0;
    for (const auto& [cv, wv] : values) {
      cd += std::fabs(cv - cm);
      wd += std::fabs(wv - wm);
    }
    *charDeviation = values.empty() ? 0.0f : float(cd / double(values.size()));
    *wordDeviation = values.empty() ? 0.0f : float(wd / double(values.size()));
  }
  return 0;
}

float xqTLGetCommonStrokeWidth(XQTextVisual* character) {
  XQTextLine* line = nullptr;
  int index = 0;
  XQTextSelection* chain = nullptr;
  if (character && character->header.group) {
    // The character's chain: from a line of its galley, else nothing.
    for (XQVisual* g = character->header.group; g && !chain; g = g->group) {
      if (g->type != XQ_VIS_GROUP || reinterpret_cast<XQGroupVisual*>(g)->kind != kXQGroupText) continue;
      XQGalley* galley = xqTLGalleyOf(g);
      if (galley && galley->firstLine && xqTLFindObject(galley->firstLine, character, &line, &index)) {
        chain = xqTLChainSelection(line);
      }
    }
  }
  if (!chain) {
    YZV_REPORT(35, "%s", "No Text Selection");
    return 0;
  }
  bool any = false, differ = false;
  float width = 0;
  ForEach(chain, [&](XQTextVisual* c, XQTextLine*, int) {
    // Spaces and control characters are never stroked: they do not count.
    if (!xqTLIsPrintingChar(c)) return 0;
    if (!any) {
      width = c->lineWidth;
      any = true;
    } else if (std::fabs(c->lineWidth - width) > 0.0005f) {
      differ = true;
      return 1;
    }
    return 0;
  });
  xqTLSelectFree(chain);
  return differ ? -1.0f : width;
}

SDF::Obj* xqTLSelectGetCommonExtraAttribute(XQTextSelection* selection, const char* key) {
  if (!key || !xqTLSelectIsValid(selection)) return nullptr;
  SDF::Obj* first = nullptr;
  bool started = false;
  const int r = ForEach(selection, [&](XQTextVisual* c, XQTextLine*, int) {
    const bool para_end = xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharParaEnd;
    if (started && para_end) return 0;
    SDF::Obj* value = c->props && xqObjIsKind(c->props, 1) ? xqDictFind(c->props, key) : nullptr;
    if (!value) return 1;
    if (!started) {
      first = value;
      started = true;
      return 0;
    }
    return xqObjEqual(first, value) ? 0 : 1;
  });
  return r ? nullptr : first;
}

int xqTLSelectContainsChar(XQTextSelection* selection, const XQTextVisual* character) {
  if (!character) return 0;
  return ForEach(selection, [&](XQTextVisual* c, XQTextLine*, int) { return c == character ? 1 : 0; }) ? 1 : 0;
}

XQTextVisual* xqTLSelectSameFontRunEnd(XQTextSelection* selection, XQTextVisual* character) {
  if (!character) return nullptr;
  XQTextVisual* end = nullptr;
  XQTextLine* run_line = nullptr;
  bool met = false;
  ForEach(selection, [&](XQTextVisual* c, XQTextLine* l, int) {
    if (!met) {
      if (c != character) return 0;
      met = true;
      run_line = l;
      end = c;
      return 0;
    }
    if (l != run_line || c->font != character->font) return 1;
    end = c;
    return 0;
  });
  return met ? end : nullptr;
}

float xqTLSelectGetFontSize(XQTextSelection* selection) {
  float size = 0;
  bool mixed = false;
  ForEach(selection, [&](XQTextVisual* c, XQTextLine*, int) {
    if (!xqTLIsPrintingChar(c)) return 0;
    // The size shown: text written with "1 Tf" and a scaling matrix has a
    // font size of 1 whatever size it shows.
    const float s = xqTLCharShownSize(c);
    if (size == 0) {
      size = s;
    } else if (std::fabs(size - s) > 0.0005f) {
      mixed = true;
      return 1;
    }
    return 0;
  });
  return mixed ? 0 : size;
}

bool xqTLSelectGetColour(XQTextSelection* selection, XQColour* out) {
  const XQColour* found = nullptr;
  bool mixed = false;
  ForEach(selection, [&](XQTextVisual* c, XQTextLine*, int) {
    if (!xqTLIsPrintingChar(c)) return 0;
    const XQColour* col = xqTextColourGet(&c->fill);
    if (!found) {
      found = col;
    } else if (xqColourDiffers(found, col)) {
      mixed = true;
      return 1;
    }
    return 0;
  });
  if (!found || mixed) return false;
  if (out) *out = *found;
  return true;
}

}  // namespace kyv::Qestra

// ---- HTML export ----

namespace kyv::Qestra {
namespace {

// Text from the file goes into the markup escaped: a font or a character
// must not open an element.
void Escaped(std::u16string& out, const std::u16string& text) {
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      default: out += c;
    }
  }
}

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string ObjText(SDF::Obj* v) {
  char buf[64];
  if (xqObjIsKind(v, 2)) return xqObjGetName(v);
  if (xqObjIsKind(v, 4)) return xqObjGetBool(v) ? "true" : "false";
  if (xqObjIsKind(v, 5)) {
    const double d = xqObjGetDouble(v);
    if (d == std::floor(d) && std::fabs(d) < 2e9) {
      std::snprintf(buf, sizeof(buf), "%d", int(d));
    } else {
      std::snprintf(buf, sizeof(buf), "%.2f", d);
    }
    return buf;
  }
  if (xqObjIsKind(v, 3)) {
    std::string out;
    const std::string raw(reinterpret_cast<const char*>(xqObjGetStringBytes(v, nullptr)), xqObjSize(v));
    for (unsigned char c : raw) {
      if (c >= 32 && c <= 126) {
        out += char(c);
      } else {
        std::snprintf(buf, sizeof(buf), "/%03o", c);
        out += buf;
      }
    }
    return out;
  }
  return "";
}

SDF::Obj* Inherited(SDF::Obj* dict, const char* key) {
  for (int depth = 0; dict && xqObjIsKind(dict, 1) && depth < 32; ++depth) {
    if (SDF::Obj* v = xqDictFind(dict, key)) return v;
    dict = xqDictFind(dict, "Parent");
  }
  return nullptr;
}

int SuperScript(const XQTextVisual* c) {
  SDF::Obj* dict = c->header.dict;
  SDF::Obj* v = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, "SuperScript") : nullptr;
  return v && xqObjIsKind(v, 5) ? int(xqObjGetDouble(v)) : 0;
}

}  // namespace

ichar* xqTLCopyGetHTML(const XQTextCopy* copy, XQPage* page, int led,
                       const std::vector<const XQTextVisual*>* softHyphens) {
  std::u16string out;
  try {
    bool para_start = true, span_open = false, in_sup = false, in_sub = false, in_u = false;
    auto close_u = [&]() {
      if (in_u) out += u"</U>";
      in_u = false;
    };
    std::string prev_family, prev_weight, prev_style, prev_colour;
    float prev_size = 0;
    SDF::Obj* para = nullptr;
    XQTextLine* group_line = nullptr;  // where the last character looked for stands
    auto close_span = [&]() {
      close_u();
      if (span_open) out += u"</span>";
      span_open = false;
      prev_size = 0;
      prev_family.clear();
      prev_weight.clear();
      prev_style.clear();
      prev_colour.clear();
    };
    for (int i = 0; copy && i < copy->count; ++i) {
      const XQTextVisual* c = copy->chars[i];
      if (!c) {
        out += u" ";
        continue;
      }
      if (para_start) {
        out += u"<p>";
        para_start = false;
        para = nullptr;
        XQTextLine* line = nullptr;
        const XQTextVisual* led_char = i == 0 && led > 0 && led < copy->count ? copy->chars[led] : nullptr;
        const XQTextVisual* first = led_char ? led_char : c;
        XQVisual* group = first->header.group;
        if (XQGalley* g = group ? xqTLGalleyOf(group) : nullptr) {
          if (xqTLFindObject(g->firstLine, first, &line, nullptr)) para = xqTLParaDict(line);
        }
        if (line) group_line = line;
      }
      const bool control = xqTLIsControlChar(c);
      const uint32_t code = xqTLCharCode(c);
      if (control && code == kXQCharParaEnd) {
        if (in_sup) {
          out += u"</sup>";
          in_sup = false;
        } else if (in_sub) {
          out += u"</sub>";
          in_sub = false;
        }
        close_span();
        out += u"</p>\n";
        para_start = true;
        continue;
      }
      if (control && code == kXQCharLineBreak) {
        out += u"<br/>";
        continue;
      }
      // A tab is written as the tag a paste reads as one: dropped, the text
      // after it came back against what stood before it. So is a list
      // label's gap, the item's tab.
      bool tab = control && code == kXQCharTab;
      if (control && code == kXQCharSyntheticSpace && group_line) {
        XQTextLine* at_line = nullptr;
        int at = 0;
        tab = xqTLFindObject(group_line, c, &at_line, &at) && xqTLIsLabelTab(at_line, at);
        if (at_line) group_line = at_line;
      }
      if (control && code != kXQCharSyntheticSpace && !tab) continue;
      // The span of the character's attributes.
      std::string family, weight, style, colour = "#000000";
      if (c->font && !control) {
        char name[101] = {};
        xqFontGetName(c->font, name, sizeof(name));
        family = xqFontFamilyName(c->font, name);
        const std::string rest = std::string(name).size() > family.size() ? std::string(name).substr(family.size()) : "";
        const char* s = rest.empty() ? name : rest.c_str();
        const bool bold_italic = xqFontNameIsBoldItalicStyle(s, c->font);
        if (bold_italic || xqFontNameIsBoldStyle(s, c->font)) weight = "bold";
        if (bold_italic || xqFontNameIsItalicStyle(s, c->font)) style = "italic";
      } else {
        family = prev_family;
        weight = prev_weight;
        style = prev_style;
      }
      if (const XQColour* fill = xqTextColourGet(&c->fill)) {
        uint32_t rgb = 0;
        if (xqColourToRGB24(page, &rgb, fill) == 0) {
          char buf[16];
          std::snprintf(buf, sizeof(buf), "#%.2X%.2X%.2X", (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
          colour = buf;
        }
      }
      // The size the text is shown at: "1 Tf" under a scaling matrix is
      // not one pixel.
      const float size = control ? prev_size : xqTLCharShownSize(c);
      bool changed = family != prev_family || style != prev_style || weight != prev_weight || size != prev_size ||
                     colour != prev_colour;
      bool forced = false;
      const int s = control ? 0 : SuperScript(c);
      if (s == 1) {
        if (in_sub) {
          out += u"</sub>";
          in_sub = false;
        } else if (!in_sup) {
          in_sup = forced = true;
        }
      } else if (s == -1) {
        if (in_sup) {
          out += u"</sup>";
          in_sup = false;
        }
        if (!in_sub) in_sub = forced = true;
      } else {
        if (in_sup) {
          out += u"</sup>";
          in_sup = false;
          changed = true;
        }
        if (in_sub) {
          out += u"</sub>";
          in_sub = false;
          forced = true;
        }
      }
      if (forced || changed) {
        close_u();
        if (span_open) out += u"</span>";
        out += u"<span style = \"font-family: ";
        Escaped(out, Widen(family));
        if (!weight.empty()) out += Widen(";font-weight: " + weight);
        if (!style.empty()) out += Widen(";font-style: " + style);
        char buf[64];
        std::snprintf(buf, sizeof(buf), ";font-size: %dpx;color: ", int(std::lround(size)));
        out += Widen(buf);
        out += Widen(colour);
        out += u";";
        static const char* const kKeys[][2] = {{"TextAlign", "align:"},     {"LeadingMode", "leading-mode:"},
                                               {"Leading", "leading:"},     {"TextIndent", "text-indent:"},
                                               {"StartIndent", "start-indent:"}, {"EndIndent", "end-indent:"}};
        for (const auto& [key, label] : kKeys) {
          if (SDF::Obj* v = para ? Inherited(para, key) : nullptr) {
            out += Widen(std::string(" ") + label + " ");
            Escaped(out, Widen(ObjText(v)));
            out += u";";
          }
        }
        // How far a raised or lowered character stands off its line's
        // baseline: set back in by its tag alone, a note's number stood
        // lower than it did.
        XQTextLine* at_line = nullptr;
        int at = 0;
        if ((in_sup || in_sub) && group_line && xqTLFindObject(group_line, c, &at_line, &at) && at_line &&
            at < at_line->count) {
          std::vector<float> rises(size_t(at_line->count), 0.0f);
          xqTLLineRises(at_line, rises.data());
          const float rise = rises[size_t(at)];
          if (std::isfinite(rise) && std::fabs(rise) >= 0.005f && std::fabs(rise) <= 1000 && (rise > 0) == in_sup) {
            std::snprintf(buf, sizeof(buf), " text-rise: %.2f;", double(rise));
            out += Widen(buf);
          }
        }
        out += u"\">";
        if (in_sup) {
          out += u"<sup>";
        } else if (in_sub) {
          out += u"<sub>";
        }
        prev_family = family;
        prev_size = size;
        prev_colour = colour;
        prev_weight = weight;
        prev_style = style;
        span_open = true;
      }
      const bool underline = xqTLCharDecorationOn(c, 0) != 0;
      if (underline && !in_u) {
        out += u"<U>";
        in_u = true;
      } else if (!underline) {
        close_u();
      }
      if (tab) {
        out += u"<tab/>";
        continue;
      }
      if (Listed(softHyphens, c)) {
        out += char16_t(0xAD);
        continue;
      }
      std::vector<ichar> text;
      if (!AppendSpanGiven(text, c)) xqTLAppendCharUnicode(text, c);
      Escaped(out, std::u16string(text.begin(), text.end()));
    }
    if (in_sup) {
      out += u"</sup>";
    } else if (in_sub) {
      out += u"</sub>";
    }
    close_u();
    if (span_open) out += u"</span>";
    if (!para_start) out += u"</p>";
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqTLCopyGetHTML");
    return nullptr;
  }
  return WideCopy(std::vector<ichar>(out.begin(), out.end()), "xqTLCopyGetHTML");
}

}  // namespace kyv::Qestra
