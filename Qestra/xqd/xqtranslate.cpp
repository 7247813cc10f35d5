#include "Qestra/xqd/xqtranslate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <ostream>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Common/BidiReordering.h"
#include "Qestra/global/CString.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Ezxml.h"
#include "Qestra/global/MacroExpander.h"
#include "Qestra/global/OutputMap.h"
#include "Qestra/global/SurrogatePair.h"
#include "Qestra/global/WideString.h"
#include "FontSupport/SystemFontProvider.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqcharstyle.h"
#include "Qestra/xqd/xqhyphenwords.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvertical.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtlbold.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqreplaceruns.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlfield.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtlsidebox.h"
#include "Qestra/xqd/xqtlcentred.h"
#include "Qestra/xqd/xqtldrawnover.h"
#include "Qestra/xqd/xqtljustify.h"
#include "Qestra/xqd/xqtag.h"
#include "Qestra/xqd/xqtlspacing.h"
#include "Qestra/xqd/xqtllinesover.h"
#include "Qestra/xqd/xqtlpushed.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtlparafix.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlstretch.h"
#include "Qestra/xqd/xqtlwidgets.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtranslaterows.h"
#include "Qestra/xqd/xqtranstemplate.h"
#include "Qestra/xqd/xqtlannotref.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtltab.h"
#include "Qestra/xqd/xqtlstandin.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlshape.h"
#include "Qestra/xqd/xqtlshadow.h"
#include "Qestra/xqd/xqvisual.h"
#include "Common/UString.h"

namespace kyv::Qestra {
namespace {

// The engine's page, released on every way out of a section that holds it.
struct PageRelease {
  XQPage* page;
  ~PageRelease() { xqPageRelease(page); }
};

constexpr size_t kMaxExpansionUnits = 0x7FFFFF;
constexpr const char* kFidKey = "FIDArray";
constexpr int64_t kMaxParaId = INT32_MAX;
constexpr std::streamoff kMaxTranslationBytes = std::streamoff(256) << 20;

std::string Utf8(const std::u16string& text) { return yzvUtf16ToUtf8(text.data(), text.size()); }

std::u16string Wide(const std::string& utf8) {
  std::unique_ptr<ichar, decltype(&std::free)> w(utf8toistrAlloc(utf8.c_str()), &std::free);
  return w ? std::u16string(w.get()) : std::u16string();
}

// One paragraph of a text box: its characters without the closing mark.
struct ParaRef {
  XQTextLine* first = nullptr;
  std::vector<std::pair<XQTextLine*, int>> chars;
};

// Whether a glyph of the paragraph reads as its span's text where its own
// tells another character (a fallback glyph standing for letters its font
// lacks).
bool readByItsSpans(const ParaRef& p) {
  for (const auto& [l, i] : p.chars) {
    if (l && i >= 0 && i < l->count && xqTLCharSpanGiven(l->chars[i])) return true;
  }
  return false;
}

// Characters read into paragraphs, for tests bounding an import's work.
int64_t g_scannedChars = 0;

// The page's paragraphs in order, the characters of each read only where
// want(index) asks: an import after one paragraph reads its characters
// alone, not the whole page's (which made a long box cost its length
// squared). visit(index, paragraph) gets each paragraph walked; returning
// false ends the walk.
template <typename Want, typename Visit>
void walkParagraphs(const std::vector<XQVisual*>& boxes, Want want, Visit visit) {
  size_t index = 0;
  for (XQVisual* box : boxes) {
    XQGalley* g = xqTLGalleyOf(box);
    if (!g || !g->firstLine) continue;
    size_t guard = 0;
    // The line's place from the galley's first: a line belongs to the box
    // while every line up to it does, counted as the walk goes (a walk
    // from the first line for each paragraph costs a long box its length
    // squared).
    constexpr int kMaxBoxWalk = 1000000;  // as far as the galley's own walk goes
    int place = 0;
    const bool head_held = g->firstLine->galley == &g->group.header;
    for (XQTextLine* line = g->firstLine; line && guard++ < size_t(kXQMaxGalleyLines);) {
      XQTextLine* last = xqTLParaLastLine(line);
      if (!last) last = line;
      ParaRef p;
      p.first = line;
      if (want(index)) {
        for (XQTextLine* l = line;; l = l->next) {
          g_scannedChars += l->count;
          for (int i = 0; i < l->count; ++i) {
            const XQTextVisual* c = l->chars[i];
            if (xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharParaEnd) continue;
            p.chars.emplace_back(l, i);
          }
          if (l == last || !l->next) break;
        }
      }
      if (!visit(index++, std::move(p))) return;
      XQTextLine* next = last->next;
      bool held = next != nullptr && head_held;
      for (XQTextLine* l = line->next; held && l; l = l->next) {
        held = l->galley == &g->group.header && ++place < kMaxBoxWalk;
        if (l == next) break;
      }
      line = held ? next : nullptr;
    }
  }
}

}  // namespace

static bool holdsRightToLeft(const std::u16string& units) {
  return std::any_of(units.begin(), units.end(), [](char16_t u) { return ICU::GetStrongDirection(u) == 1; });
}

bool xqTLRunsOnFromRightToLeft(const XQTextLine* line) {
  const XQTextLine* prev = line ? line->prev : nullptr;
  if (!prev || !prev->chars || xqTLEndsPara(prev)) return false;
  for (int i = 0; i < prev->count; ++i) {
    const XQTextVisual* c = prev->chars[i];
    if (c && !xqTLIsControlChar(c) && xqIsStrongRightToLeft(xqTLCharCode(c))) return true;
  }
  return false;
}

// A line's characters stand in the order they are shown, left to right;
// text that runs right to left (Arabic, Hebrew) reads the other way. Each
// line holding such text is read in the order the bidirectional algorithm
// gives it: for a line of runs of one direction each, showing is its own
// inverse, so the order that would show the characters as read, applied to
// the characters as shown, reads them. A line with more right-to-left
// letters than left-to-right ones is taken as a right-to-left paragraph's.
std::vector<size_t> xqReadingOrderOfUnits(const std::u16string& shown, int level) {
  std::vector<size_t> order(shown.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  int rtl = 0, ltr = 0;
  for (char16_t unit : shown) {
    const Int32 direction = ICU::GetStrongDirection(unit);
    rtl += direction == 1;
    ltr += direction == 0;
  }
  if (rtl == 0 && level != 1) return order;
  try {
    const std::vector<UInt8> levels = ICU::ResolveLevels(shown.data(), UInt32(shown.size()), level == 1 || (level < 0 && rtl > ltr) ? 1 : 0);
    const std::vector<Int32> visual = ICU::VisualOrder(levels);
    for (size_t k = 0; k < order.size() && k < visual.size(); ++k) {
      order[k] = size_t(std::clamp<Int32>(visual[k], 0, Int32(order.size()) - 1));
    }
  } catch (const Common::Exception&) {
    // Without the bidirectional algorithm the line stays as shown.
  }
  return order;
}

std::u16string xqReadingOrderText(const std::u16string& shown, int level) {
  return xqTextInOrderKeepingSelectors(shown, xqReadingOrderOfUnits(shown, level));
}

std::vector<size_t> xqReadingOrder(const std::vector<std::pair<XQTextLine*, int>>& shown) {
  std::vector<size_t> order;
  order.reserve(shown.size());
  // A line holding right-to-left letters reads in its paragraph's
  // direction, read once for each paragraph: Latin words at a Hebrew
  // paragraph's end may outnumber the Hebrew letters on its last line, and
  // a Hebrew phrase wrapped at an English paragraph's end still ends in
  // that paragraph's period.
  XQTextLine* para_last = nullptr;
  int para_level = -1;
  for (size_t start = 0; start < shown.size();) {
    size_t end = start;
    while (end < shown.size() && shown[end].first == shown[start].first) ++end;
    // The controls that end the line (its end's space, a break, the
    // paragraph's mark) end it read either way: they stay last, where a
    // right-to-left line would have read its end's space first.
    size_t text_end = end;
    while (text_end > start && xqTLIsControlChar(shown[text_end - 1].first->chars[shown[text_end - 1].second])) {
      --text_end;
    }
    std::u16string units;
    for (size_t k = start; k < text_end; ++k) units += xqTLBidiUnit(shown[k].first->chars[shown[k].second]);
    XQTextLine* line = shown[start].first;
    int level = -1;
    if (holdsRightToLeft(units) || xqTLRunsOnFromRightToLeft(line)) {
      if (!para_last) {
        para_last = xqTLParaLastLine(line);
        const int handed = XQTLParaDirectionScope::Of(para_last);
        para_level = handed >= 0 ? handed : xqTLParaDirection(line);
      }
      level = para_level == 1 ? 1 : para_level == 0 ? 0 : -1;
    }
    for (size_t k : xqReadingOrderOfUnits(units, level)) order.push_back(start + k);
    for (size_t k = text_end; k < end; ++k) order.push_back(k);
    if (line == para_last || (para_last && xqTLEndsPara(line))) para_last = nullptr;
    start = end;
  }
  return order;
}

bool xqHasRightToLeft(const std::vector<std::pair<XQTextLine*, int>>& chars) {
  for (const auto& [l, i] : chars) {
    if (xqIsStrongRightToLeft(xqTLCharCode(l->chars[i]))) return true;
  }
  return false;
}

namespace {

// The lines of a box that end inside a word too wide for them, between
// two of its letters, and the first of them.
int linesBrokenInWord(const XQGalley* g, const XQTextLine** first) {
  int n = 0;
  size_t guard = 0;
  for (const XQTextLine* l = g ? g->firstLine : nullptr;
       l && l->galley == &g->group.header && guard++ < size_t(kXQMaxGalleyLines); l = l->next) {
    if (!xqTLEndsBetweenLetters(l)) continue;
    if (first && !*first) *first = l;
    ++n;
  }
  return n;
}

void readingOrder(ParaRef& p) {
  const std::vector<size_t> order = xqReadingOrder(p.chars);
  const std::vector<std::pair<XQTextLine*, int>> shown = p.chars;
  for (size_t k = 0; k < order.size(); ++k) p.chars[k] = shown[order[k]];
}

bool hasRightToLeft(const ParaRef& p) { return xqHasRightToLeft(p.chars); }

// `shown` as its unit reads: a paragraph with right-to-left letters is
// copied into `ordered` and reordered there; any other reads as shown.
const ParaRef& unitOrder(const ParaRef& shown, ParaRef& ordered) {
  if (!hasRightToLeft(shown)) return shown;
  ordered = shown;
  readingOrder(ordered);
  return ordered;
}

// More of the paragraph's letters run right to left than left to right.
bool runsRightToLeft(const ParaRef& p) {
  int rtl = 0, ltr = 0;
  for (const auto& [l, i] : p.chars) {
    const uint32_t code = xqTLCharCode(l->chars[i]);
    if (code <= 32 || code > 0xFFFF || xqTLIsControlChar(l->chars[i])) continue;
    const Int32 direction = ICU::GetStrongDirection(code);
    rtl += direction == 1;
    ltr += direction == 0;
  }
  return rtl > ltr;
}

// A figure, which reads in the direction of the text around it and tells
// none of its own.
bool isEuropeanDigit(uint32_t u) {
  return (u >= '0' && u <= '9') || u == 0xB2 || u == 0xB3 || u == 0xB9 || (u >= 0x2070 && u <= 0x2079) ||
         (u >= 0x2080 && u <= 0x2089) || (u >= 0x06F0 && u <= 0x06F9) || (u >= 0xFF10 && u <= 0xFF19);
}

// The direction new text in reading order is set in (1 right to left, 0
// left to right), -1 for text without a right-to-left letter. Where the
// paragraph it replaces ran right to left it keeps to that while the text
// opens with a right-to-left letter, as a paragraph tells its own, or more
// of its letters run so than the other way (a Hebrew sentence opening with
// a Latin name); else it runs right to left where most of its letters do.
// Figures count for neither.
int readingDirectionOf(const std::u16string& text, bool was_right_to_left) {
  int first = -1, rtl = 0, ltr = 0;
  for (size_t k = 0, units = 1; k < text.size(); k += units) {
    const uint32_t u = xqTextCharAt(text, k, &units);
    if (u <= 32 || isEuropeanDigit(u) || xqIsInvisibleFormat(u)) continue;
    int direction = xqIsStrongRightToLeft(u) ? 1 : -1;
    if (direction < 0 && u <= 0xFFFF && ICU::GetStrongDirection(u) == 0) direction = 0;
    if (direction < 0) continue;
    if (first < 0) first = direction;
    (direction == 1 ? rtl : ltr) += 1;
  }
  if (rtl == 0) return -1;
  if (was_right_to_left) return first == 1 || rtl > ltr ? 1 : 0;
  return rtl > ltr ? 1 : 0;
}

std::vector<ParaRef> pageParagraphs(const std::vector<XQVisual*>& boxes) {
  std::vector<ParaRef> out;
  walkParagraphs(
      boxes, [](size_t) { return true; },
      [&](size_t, ParaRef&& p) {
        out.push_back(std::move(p));
        return true;
      });
  return out;
}

// The page's paragraph at index alone, read as pageParagraphs reads it;
// false when the page has fewer.
bool pageParagraphAt(const std::vector<XQVisual*>& boxes, size_t index, ParaRef* out) {
  bool found = false;
  walkParagraphs(
      boxes, [&](size_t i) { return i == index; },
      [&](size_t i, ParaRef&& p) {
        if (i != index) return true;
        *out = std::move(p);
        found = true;
        return false;
      });
  return found;
}

// A paragraph that is its text box's one line, alone: that line, or null.
XQTextLine* loneLine(const ParaRef& p) {
  XQTextLine* l = p.first;
  XQGalley* g = l ? xqTLGalleyOfLine(l) : nullptr;
  if (!g || g->firstLine != l || xqTLParaLastLine(l) != l) return nullptr;
  if (l->next && l->next->galley == l->galley) return nullptr;
  for (const auto& [cl, i] : p.chars) {
    if (cl != l) return nullptr;
  }
  return l;
}

// Whether a line's glyphs are drawn mirrored (advancing leftwards with
// their tops up), read from its first glyph's corners: the sign of its
// advance across its rise.
bool lineMirrored(const XQTextLine* l) {
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (xqTLIsControlChar(c)) continue;
    const XQPoint* q = c->header.quad;
    const float ax = q[3].x - q[0].x, ay = q[3].y - q[0].y;
    const float ux = q[1].x - q[0].x, uy = q[1].y - q[0].y;
    return ax * uy - ay * ux < 0;
  }
  return false;
}

// The paragraph `head`, one box's one line, and the boxes' paragraphs
// after it while they are such lines too (read alone, never a long box's
// characters): the page's paragraphs from head's on, as far as a line
// parted by mirrored runs can go.
std::vector<ParaRef> loneLinesFrom(const std::vector<XQVisual*>& boxes, const ParaRef& head) {
  constexpr size_t kMaxJoined = 64;
  std::vector<ParaRef> out{head};
  const XQGalley* own = xqTLGalleyOfLine(head.first);
  auto at = std::find_if(boxes.begin(), boxes.end(), [&](XQVisual* b) { return xqTLGalleyOf(b) == own; });
  if (at == boxes.end()) return out;
  for (++at; at != boxes.end() && out.size() < kMaxJoined; ++at) {
    XQGalley* g = xqTLGalleyOf(*at);
    if (!g || !g->firstLine) continue;
    XQTextLine* l = g->firstLine;
    if (xqTLParaLastLine(l) != l || (l->next && l->next->galley == l->galley)) break;
    ParaRef p;
    p.first = l;
    g_scannedChars += l->count;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharParaEnd) continue;
      p.chars.emplace_back(l, i);
    }
    out.push_back(std::move(p));
  }
  return out;
}

// A run of glyphs drawn mirrored within an ordinary line is a text box of
// its own, between the boxes of the line's text before and after it: the
// paragraphs from `from` that are such one-line boxes, side by side on one
// line and mirrored in turn, read as one. The boxes need not come in the
// line's order (on a page turned a quarter the run's box comes before the
// text it stands after): *order (when given) takes their indexes as the
// line reads, across the page as shown. The index past the last of them;
// from + 1 when the paragraph stands alone.
size_t joinedLineEnd(const std::vector<ParaRef>& paras, size_t from, std::vector<size_t>* order = nullptr) {
  if (order) order->assign(1, from);
  if (from >= paras.size()) return from;
  const XQTextLine* head = loneLine(paras[from]);
  if (!head) return from + 1;
  // Side by side along one line: the same height and place across, each
  // beginning where the one before ends, a word's space at most; only a
  // change of mirroring parts a line so (boxes of one kind are the page's
  // own).
  auto side_by_side = [](const XQTextLine* prev, const XQTextLine* l) {
    const XQRect& a = prev->bbox;
    const XQRect& b = l->bbox;
    const float ha = std::fabs(a.top - a.bottom), hb = std::fabs(b.top - b.bottom);
    const float h = std::max(ha, hb), em = std::max({h, prev->fontSize, l->fontSize});
    if (!(h > 0) || std::fabs(ha - hb) > 0.25f * h) return false;
    if (std::fabs(a.top - b.top) > 0.25f * h || std::fabs(a.bottom - b.bottom) > 0.25f * h) return false;
    const float gap = std::min(b.left, b.right) - std::max(a.left, a.right);
    if (gap < -0.1f * em || gap > 0.75f * em) return false;
    return lineMirrored(l) != lineMirrored(prev);
  };
  auto left_of = [](const XQTextLine* l) { return std::min(l->bbox.left, l->bbox.right); };
  // The lines taken so far, as the line reads.
  std::vector<std::pair<const XQTextLine*, size_t>> along{{head, from}};
  size_t end = from + 1;
  for (size_t k = from + 1; k < paras.size(); ++k) {
    const XQTextLine* l = loneLine(paras[k]);
    if (!l || l->page != head->page || paras[k].chars.empty()) break;
    auto at = std::upper_bound(along.begin(), along.end(), left_of(l),
                               [&](float x, const auto& e) { return x < left_of(e.first); });
    // Between the lines beside it, it must stand beside each.
    const bool fits = (at == along.begin() || side_by_side((at - 1)->first, l)) &&
                      (at == along.end() || side_by_side(l, at->first));
    if (!fits || (at != along.begin() && at != along.end())) break;
    along.insert(at, {l, k});
    end = k + 1;
  }
  if (end == from + 1) return end;
  if (order) {
    order->clear();
    for (const auto& e : along) order->push_back(e.second);
  }
  return end;
}

std::u16string charText(const XQTextVisual* c, bool keep_ligatures);

// The lines of a box, in order, as far as the galley's own walk goes.
std::vector<const XQTextLine*> boxLines(const XQGalley* g) {
  std::vector<const XQTextLine*> out;
  for (const XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == &g->group.header; l = l->next) {
    if (out.size() >= size_t(kXQMaxGalleyLines)) return {};
    out.push_back(l);
  }
  return out;
}

// The line's first and last characters that print.
const XQTextVisual* firstPrinting(const XQTextLine* l) {
  for (int i = 0; i < l->count; ++i) {
    if (xqTLIsPrintingChar(l->chars[i])) return l->chars[i];
  }
  return nullptr;
}
const XQTextVisual* lastPrinting(const XQTextLine* l) {
  for (int i = l->count - 1; i >= 0; --i) {
    if (xqTLIsPrintingChar(l->chars[i])) return l->chars[i];
  }
  return nullptr;
}

// Where the line's paragraph mark stands in it, or -1.
int paraEndIndex(const XQTextLine* l) {
  for (int i = l->count - 1; i >= 0; --i) {
    if (xqTLIsControlChar(l->chars[i]) && xqTLCharCode(l->chars[i]) == kXQCharParaEnd) return i;
  }
  return -1;
}

// The extent of lines (page space, upright: top above bottom).
XQRect linesExtent(const std::vector<const XQTextLine*>& lines) {
  XQRect r = lines.front()->bbox;
  for (const XQTextLine* l : lines) {
    r.top = std::max(r.top, l->bbox.top);
    r.bottom = std::min(r.bottom, l->bbox.bottom);
    r.left = std::min(r.left, l->bbox.left);
    r.right = std::max(r.right, l->bbox.right);
  }
  return r;
}

// Whether the paragraph's text stops in mid-sentence: its last word ends
// in a letter or a comma, with no stop, quote, bracket, hyphen, figure or
// mark after it (a code listing's brace, a table's figure, a footnote's
// star), and its last line holds more than one word.
bool cutMidSentence(const ParaRef& a) {
  const XQTextLine* line = nullptr;
  char16_t last = 0;
  bool blank_before = false;
  for (auto it = a.chars.rbegin(); it != a.chars.rend(); ++it) {
    const XQTextVisual* c = it->first->chars[it->second];
    if (line && it->first != line) break;
    if (!xqTLIsPrintingChar(c)) {
      if (last) blank_before = true;
      continue;
    }
    if (!last) {
      const std::u16string u = charText(c, true);
      if (u.empty()) return false;
      last = u.back();
      line = it->first;
    } else if (blank_before) {
      return yzvIsAlpha(int32_t(last)) || last == u',';
    }
  }
  return false;
}

// Whether the line opens with a word in lower case and holds another
// after it: text going on in mid-sentence.
bool opensLowerCase(const XQTextLine* l) {
  bool first = true, blank = false;
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!xqTLIsPrintingChar(c)) {
      if (!first) blank = true;
      continue;
    }
    if (first) {
      const std::u16string u = charText(c, true);
      if (u.empty() || !yzvIsLowerLetter(int32_t(u[0]))) return false;
      first = false;
    } else if (blank) {
      return true;
    }
  }
  return false;
}

// Whether the structure tree makes the text on both sides of the cut of
// paragraph `a`, the last of its box, and `b`, the first of another box,
// one element (its marked content on each side is that element's): a
// tagged file says they are one paragraph, whatever ends the cut.
bool oneTaggedElement(const ParaRef& a, const ParaRef& b) {
  if (!a.first || !b.first) return false;
  const XQTextLine* last = xqTLParaLastLine(a.first);
  const XQTextVisual* stop = last ? lastPrinting(last) : nullptr;
  const XQTextVisual* go = firstPrinting(b.first);
  if (!stop || !go || !stop->structItem || stop->structItem != go->structItem) return false;
  // A word broken at the cut by a hyphen would read as two words, the
  // hyphen kept: such a cut stays as the page's reading takes it.
  const std::u16string end = charText(stop, true);
  if (!end.empty() && (end.back() == u'-' || end.back() == 0x00AD || end.back() == 0x2010 || end.back() == 0x2011)) {
    return false;
  }
  // The element that holds the marked content itself: a paragraph (of a
  // style's own name, as office exports write them), not one that groups
  // blocks, nor a table's cell.
  const std::string tag = xqTagGetName(stop->structItem);
  yzvErrorClear();
  static const char* const kGrouping[] = {"Document", "Part", "Art", "Sect", "Div", "NonStruct", "Private",
                                          "Table", "THead", "TBody", "TFoot", "TR", "TH", "TD", "L", "LI",
                                          "TOC", "TOCI", "Figure", "Form", "Formula", "Index"};
  if (tag.empty()) return false;
  for (const char* g : kGrouping) {
    if (tag == g) return false;
  }
  return true;
}

// A cut paragraph `a`, the last of its box, and `b`, the first of
// another box, as a run-on reads them: no sentence end at the cut (no
// stop, nor a closing quote or bracket after one; a hyphen ends no word
// either side; in a tagged file, the two sides one element instead), the
// same font and size on both sides, no first-line
// indent after it, boxes of one width. Only plain boxes of body text on
// upright pages: cells, frames of one line, chained or mirrored boxes
// and right-to-left text stay as they are. *la, *lb: the boxes' lines.
bool runOnLooks(const ParaRef& a, const ParaRef& b, std::vector<const XQTextLine*>* la,
                std::vector<const XQTextLine*>* lb) {
  if (!a.first || !b.first || a.chars.empty() || b.chars.empty()) return false;
  XQGalley* ga = xqTLGalleyOfLine(a.first);
  XQGalley* gb = xqTLGalleyOfLine(b.first);
  if (!ga || !gb || ga == gb || gb->firstLine != b.first) return false;
  if (xqPageGetQuadrant(a.first->page) != 0 || xqPageGetQuadrant(b.first->page) != 0) return false;
  for (const XQGalley* g : {ga, gb}) {
    if (g->removed || g->nextId || g->prevId || g->holdsAtFoot || g->cellRight > g->cellLeft) return false;
  }
  const XQTextLine* last = xqTLParaLastLine(a.first);
  if (!last || (last->next && last->next->galley == last->galley)) return false;
  if (hasRightToLeft(a) || hasRightToLeft(b)) return false;
  *la = boxLines(ga);
  *lb = boxLines(gb);
  if (la->size() < 2 || lb->empty() || la->back() != last) return false;
  const XQTextLine* head = lb->front();
  for (const XQTextLine* l : {last, head}) {
    if (lineMirrored(l) || !(l->fontSize > 0) || !(l->bbox.top > l->bbox.bottom)) return false;
    // Set along the page: its baseline level across the line.
    if (std::fabs(l->quad[0].y - l->quad[3].y) > 0.05f * l->fontSize) return false;
  }
  if (!oneTaggedElement(a, b) && (!cutMidSentence(a) || !opensLowerCase(head))) return false;
  const XQTextVisual* stop = lastPrinting(last);
  const XQTextVisual* go = firstPrinting(head);
  if (!stop || !go || !stop->font || stop->font != go->font) return false;
  if (std::fabs(stop->fontSize - go->fontSize) > 0.02f * std::max(stop->fontSize, go->fontSize)) return false;
  if (std::fabs(last->fontSize - head->fontSize) > 0.02f * std::max(last->fontSize, head->fontSize)) return false;
  const XQRect ea = linesExtent(*la), eb = linesExtent(*lb);
  const float wa = ea.right - ea.left, wb = eb.right - eb.left;
  if (!(wa > 0) || !(wb > 0) || std::fabs(wa - wb) > 0.15f * std::max(wa, wb)) return false;
  // The head line starts where the box's other lines do (a box of one
  // line is read by its font alone).
  if (lb->size() > 1) {
    float others = (*lb)[1]->bbox.left;
    for (size_t k = 2; k < lb->size(); ++k) others = std::min(others, (*lb)[k]->bbox.left);
    if (std::fabs(head->bbox.left - others) > 0.25f * head->fontSize) return false;
  }
  return true;
}

// Whether the box of paragraph `a` (its lines' extent `ea`) ends its
// column, and the box of `b` (`eb`) opens the next: no box of body text
// (more lines than a header, a footer or a headline across the columns
// holds) lies below the one within its column's width, nor above the
// other within its.
bool atColumnEnds(const ParaRef& a, const ParaRef& b, const XQRect& ea, const XQRect& eb) {
  XQPage* page = a.first ? a.first->page : nullptr;
  std::vector<XQVisual*>* boxes = page ? xqPageGalleyList(page) : nullptr;
  if (!boxes) return false;
  const XQGalley* ga = xqTLGalleyOfLine(a.first);
  const XQGalley* gb = xqTLGalleyOfLine(b.first);
  size_t walked = 0;
  for (XQVisual* v : *boxes) {
    if (++walked > 4096) return false;
    const XQGalley* g = xqTLGalleyOf(v);
    if (!g || g == ga || g == gb || g->removed) continue;
    const std::vector<const XQTextLine*> lines = boxLines(g);
    if (lines.size() <= 2) continue;
    const XQRect r = linesExtent(lines);
    const auto across = [&](const XQRect& column) { return r.left < column.right && r.right > column.left; };
    if (across(ea) && r.top <= ea.bottom) return false;
    if (across(eb) && r.bottom >= eb.top) return false;
  }
  return true;
}

// The most paragraphs one unit reads on through, column after column and
// page after page: each page it reaches is held until the unit is written.
constexpr size_t kMaxRunOnParts = 16;

// Whether paragraph `a`, the last of its box, plainly runs on into `b`,
// the first of the next box in reading order on the same page: the page's
// reading threads the two boxes, or the structure tree makes them one
// element (never cells of a table), the text was
// cut by the column's foot, not ended (runOnLooks), and `b`'s box opens
// the next column, to the right, at a top above the cut.
bool runsOnIntoNextBox(const ParaRef& a, const ParaRef& b) {
  const XQGalley* gb = xqTLGalleyOfLine(b.first);
  if (!gb) return false;
  // Threaded by neither, the cut must stand at its column's foot and the
  // head at the top of the next (atColumnEnds).
  const bool threaded = gb->readOnFromBefore || oneTaggedElement(a, b);
  std::vector<const XQTextLine*> la, lb;
  if (!runOnLooks(a, b, &la, &lb) || a.first->page != b.first->page) return false;
  const XQRect ea = linesExtent(la), eb = linesExtent(lb);
  if (eb.left < ea.right - 0.05f * (ea.right - ea.left)) return false;
  if (!(lb.front()->bbox.top > la.back()->bbox.top)) return false;
  return threaded || atColumnEnds(a, b, ea, eb);
}

// Whether paragraph `a` is a box set as the large initial of `b`, the
// first paragraph of its own box on the same page.
bool initialOf(const ParaRef& a, const ParaRef& b) {
  XQGalley* ga = xqTLGalleyOfLine(a.first);
  XQGalley* gb = xqTLGalleyOfLine(b.first);
  if (!ga || !gb || ga == gb || gb->firstLine != b.first || a.chars.empty() || b.chars.empty()) return false;
  if (a.first->page != b.first->page || ga->nextId || ga->prevId || ga->removed) return false;
  return xqTLStandsAsInitial(ga, gb) || xqTLStandsAsDropWord(ga, gb);
}

// A box of at most two lines wholly above (`above`) or below the line:
// a running header or footer, a page number.
bool marginBox(const XQVisual* box, const XQTextLine* line, bool above) {
  const std::vector<const XQTextLine*> lines = boxLines(xqTLGalleyOf(const_cast<XQVisual*>(box)));
  if (lines.empty()) return true;
  if (lines.size() > 2) return false;
  const XQRect r = linesExtent(lines);
  return above ? r.bottom > line->bbox.top : r.top < line->bbox.bottom;
}

// Whether a box of more than two lines other than `own` stands beside
// the lines' extent (a column or a table's cell beside them).
bool boxBeside(const std::vector<XQVisual*>& boxes, const XQVisual* own, const XQRect& extent) {
  for (const XQVisual* box : boxes) {
    if (box == own) continue;
    const std::vector<const XQTextLine*> lines = boxLines(xqTLGalleyOf(const_cast<XQVisual*>(box)));
    if (lines.size() <= 2) continue;
    const XQRect r = linesExtent(lines);
    if (r.top > extent.bottom && r.bottom < extent.top) return true;
  }
  return false;
}

// Whether paragraph `a`, the last of its box on its page (`boxes_a`),
// plainly runs on into `b`, the first of its box on the next page
// (`boxes_b`): the text was cut by the page's foot (runOnLooks), with
// nothing after `a`'s box but margin boxes below its cut, and nothing
// before `b`'s but margin boxes above its head. Pages of one column only:
// no box of more lines stands beside either (a table's cells, columns
// whose order across the page break the page's reading alone cannot tell).
bool runsOnIntoNextPage(const ParaRef& a, const std::vector<XQVisual*>& boxes_a, const ParaRef& b,
                        const std::vector<XQVisual*>& boxes_b) {
  std::vector<const XQTextLine*> la, lb;
  if (!runOnLooks(a, b, &la, &lb) || a.first->page == b.first->page) return false;
  auto at_a = std::find(boxes_a.begin(), boxes_a.end(), a.first->galley);
  auto at_b = std::find(boxes_b.begin(), boxes_b.end(), b.first->galley);
  if (at_a == boxes_a.end() || at_b == boxes_b.end()) return false;
  for (auto it = at_a + 1; it != boxes_a.end(); ++it) {
    if (!marginBox(*it, la.back(), false)) return false;
  }
  for (auto it = boxes_b.begin(); it != at_b; ++it) {
    if (!marginBox(*it, lb.front(), true)) return false;
  }
  // The structure tree tells which column goes on into which.
  if (oneTaggedElement(a, b)) return true;
  return !boxBeside(boxes_a, *at_a, linesExtent(la)) && !boxBeside(boxes_b, *at_b, linesExtent(lb));
}

std::u16string charText(const XQTextVisual* c, bool keep_ligatures) {
  if (xqTLIsControlChar(c)) {
    const uint32_t code = xqTLCharCode(c);
    if (code == kXQCharLineBreak) return u"\r";
    if (code == kXQCharTab) return u"\t";
    // A gap the page set up to default tab stops: a tab for each.
    if (code == kXQCharSyntheticSpace && (c->flags & kXQTextDefaultStop)) [[unlikely]] {
      if (const int stops = xqTLDefaultStopGap(c)) return std::u16string(size_t(stops), u'\t');
    }
    return u" ";
  }
  ichar* u = xqTextUnicodeWide(&c->header);
  std::u16string out = u ? std::u16string(u) : std::u16string();
  std::free(u);
  if (!keep_ligatures && out.size() == 1) {
    static const char16_t* kLig[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl", u"ft", u"st"};
    if (out[0] >= 0xFB00 && out[0] <= 0xFB06) out = kLig[out[0] - 0xFB00];
  }
  // Lam and alef drawn as one glyph read as the two letters, as the map a
  // saved font's text is read by gives them: a font the engine made reads
  // its code as the ligature's presentation form until then.
  if (out.size() == 1 && out[0] >= 0xFEF5 && out[0] <= 0xFEFC) {
    static constexpr char16_t kAlefs[] = {0x0622, 0x0623, 0x0625, 0x0627};
    out = {char16_t(0x0644), kAlefs[(out[0] - 0xFEF5) / 2]};
  }
  // The variation selector typed after the character is its text too.
  if (const uint32_t selector = xqTLCharVariation(c)) yzvAppendCodePoint(out, selector);
  return out;
}

// The character a vertical presentation form of a bracket, dash or
// ellipsis stands for across a line (0: none; the moved comma, stops and
// marks are left).
char16_t acrossFormOf(char16_t u) {
  static constexpr char16_t kFE17[] = {0x3016, 0x3017, 0x2026};
  static constexpr char16_t kFE30[] = {0x2025, 0x2014, 0x2013, u'_',   u'_',   u'(',    u')',    u'{',    u'}',
                                       0x3014, 0x3015, 0x3010, 0x3011, 0x300A, 0x300B, 0x3008, 0x3009, 0x300C,
                                       0x300D, 0x300E, 0x300F, 0,      0,      u'[',    u']'};
  if (u >= 0xFE17 && u <= 0xFE19) return kFE17[u - 0xFE17];
  if (u >= 0xFE30 && u <= 0xFE48) return kFE30[u - 0xFE30];
  return 0;
}

// The character's text on its line. A vertical form a page draws in a line
// across, its glyph turned a quarter turn left of the glyphs set across
// beside it, stands on its side there: the reader sees the bracket or dash
// it is the vertical form of, and that is its text.
std::u16string charText(const XQTextLine* l, int i, bool keep_ligatures) {
  const XQTextVisual* c = l->chars[i];
  std::u16string out = charText(c, keep_ligatures);
  const char16_t across = out.size() == 1 ? acrossFormOf(out[0]) : 0;
  if (!across || !xqTLCharIsVertical(c)) return out;
  const float down_x = -c->matrix[2], down_y = -c->matrix[3];
  const float down = std::hypot(down_x, down_y);
  if (!(down > 0) || !std::isfinite(down)) return out;
  // The nearest glyph either way that is no such form tells the line's way.
  constexpr int kLook = 8;
  for (int d = 1; d <= kLook; ++d) {
    for (const int j : {i - d, i + d}) {
      if (j < 0 || j >= l->count || !l->chars[j] || xqTLIsControlChar(l->chars[j])) continue;
      const XQTextVisual* n = l->chars[j];
      const std::u16string t = charText(n, true);
      if (t.empty() || t == u" " || (t.size() == 1 && acrossFormOf(t[0]))) continue;
      if (xqTextIsColumn(n)) return out;
      const float x = std::hypot(n->matrix[0], n->matrix[1]);
      if (!(x > 0) || !std::isfinite(x)) return out;
      const float cos = (n->matrix[0] * down_x + n->matrix[1] * down_y) / (x * down);
      return cos > 0.95f ? std::u16string(1, across) : out;
    }
  }
  return out;
}

// A space drawn over the end of a ligature for the letter it stands for
// ("fi" then a space for the "i"): no word space, and no text of its own.
bool ligatureStandIn(const XQTextLine* l, int i) { return xqTLCharCode(l->chars[i]) == 32 && xqJIsLigatureStandIn(l, i); }
// A glyph a unit leaves out: a ligature's stand-in, or a mark stretching
// an Arabic word, which no translator should meet inside the word.
bool leftOutOfUnit(const XQTextLine* l, int i) { return ligatureStandIn(l, i) || xqTLIsStretchMark(l, i); }

// ---- Line ends ----

bool isBreakChar(const XQTextVisual* c) { return xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharLineBreak; }

float lineEndX(const XQTextLine* l) { return l->endX > 0 ? l->endX : l->bbox.right; }

// The line ends where at least three other lines of its box end, within a
// point: the measure a column of justified text shares. Only the lines
// near it are asked, so that a box of many breaks costs its length.
bool endsAtMeasure(const XQTextLine* line) {
  constexpr int kNear = 64;
  const float end = lineEndX(line);
  int at = 0;
  auto count = [&](const XQTextLine* l) {
    if (l != line && l->galley == line->galley && l->count > 0 && std::fabs(lineEndX(l) - end) < 1) ++at;
  };
  const XQTextLine* l = line->prev;
  for (int k = 0; l && l->galley == line->galley && k < kNear && at < 3; l = l->prev, ++k) count(l);
  l = line->next;
  for (int k = 0; l && l->galley == line->galley && k < kNear && at < 3; l = l->next, ++k) count(l);
  return at >= 3;
}

// The character's Unicode value; 0 for a control.
uint32_t shownCode(const XQTextVisual* c) { return xqTLIsControlChar(c) ? 0 : xqTLCharCode(c); }

// Whether `line` holds one word alone and the first word of `next` (the
// line after it in its box) would have fitted after it, within the
// furthest end of the lines near it. Lines of one word each (a column of
// them) end alike without being set to a measure, which spreads a line of
// words: each of their breaks is the author's. Lines of several words
// sharing an end (set short beside a picture) are read as set to it.
bool nextWordFitted(const XQTextLine* line, const XQTextLine* next) {
  constexpr int kNear = 64;
  if (!line || !next || !line->page || xqTLLineIsVertical(line) || xqTLLineIsVertical(next)) return false;
  bool in_word = false, gap = false;
  for (int i = 0; i < line->count; ++i) {
    const XQTextVisual* c = line->chars[i];
    const bool blank = xqTLIsControlChar(c) || xqTLIsSpaceChar(c);
    if (!blank && gap && in_word) return false;
    if (blank) gap = in_word;
    else in_word = true;
  }
  float widest = lineEndX(line);
  const XQTextLine* l = line->prev;
  for (int k = 0; l && l->galley == line->galley && k < kNear; l = l->prev, ++k) {
    if (l->count > 0) widest = std::max(widest, lineEndX(l));
  }
  l = line->next;
  for (int k = 0; l && l->galley == line->galley && k < kNear; l = l->next, ++k) {
    if (l->count > 0) widest = std::max(widest, lineEndX(l));
  }
  int i = 0;
  while (i < next->count && (xqTLIsControlChar(next->chars[i]) || xqTLIsSpaceChar(next->chars[i]))) ++i;
  if (i >= next->count) return false;
  const float left = xqPageToDisplay(next->page, xqTLCharStart(next->chars[i])).x;
  float right = left;
  for (; i < next->count && !xqTLIsControlChar(next->chars[i]) && !xqTLIsSpaceChar(next->chars[i]); ++i) {
    right = std::max(right, xqPageToDisplay(next->page, xqTLCharEnd(next->chars[i])).x);
  }
  const float word = right - left;
  if (!(word > 0) || !std::isfinite(word) || !std::isfinite(widest)) return false;
  // A word and its space, as the paragraph reading weighs a short line.
  return widest - lineEndX(line) > 1.2f * word;
}

bool isLetter(uint32_t c) { return c < 0x10000 && yzvIsAlpha(int32_t(c)) && !yzvIsDigit(int32_t(c)); }

// The letters of a character, a ligature's spelt out; empty for a control.
std::u16string lettersOf(const XQTextVisual* c) {
  if (xqTLIsControlChar(c)) return {};
  const uint32_t code = xqTLCharCode(c);
  if (code >= 0xFB00 && code <= 0xFB06) return charText(c, false);
  return code <= 0xFFFF && code != kXQCharSyntheticSpace ? std::u16string(1, char16_t(code)) : std::u16string();
}

std::u32string wide(const std::u16string& s) { return std::u32string(s.begin(), s.end()); }

// The label tests are the paragraph model's: the export reads a list as
// the paragraphs are split.
bool isLabelBlank(const XQTextVisual* c) { return xqTLIsLabelBlank(c); }
bool isRawGlyph(const XQTextVisual* c) { return xqTLIsRawGlyph(c); }
bool isRawBullet(const XQTextVisual* c) { return xqTLIsRawBullet(c); }

// The characters of the paragraph's leading list label that the unit leaves
// out: a raw glyph (a bullet of a symbol font) in a font other than the
// item's text, with the blanks around it. Written as text it came back a
// blank or a letter ("x" upper-cased to a visible "X"), so the import keeps
// it as drawn and puts the target after it. 0 without such a label.
// The blanks of a line that holds nothing else and leads the paragraph (a
// blank line the file set between two paragraphs, its spaces wherever the
// last line above ended): they are no text of the unit, and the new text
// goes in where the first printing character stood. Put in after them, it
// started on the blank line, as far in as they stood. 0 without such a line.
bool isValuelessMark(const XQTextVisual* c);

size_t leadingBlankLineLength(const ParaRef& p) {
  if (p.chars.empty()) return 0;
  const XQTextLine* first = p.chars.front().first;
  // Blanks as their text reads: a glyph the engine counts as space (a
  // mark of its font, a symbol drawn from a blank's code) is no blank.
  const auto blank = [](const XQTextVisual* c) {
    if (!c || xqTLIsControlChar(c) || !xqTLIsSpaceChar(c) || isRawGlyph(c) || isValuelessMark(c)) return false;
    const std::u16string text = charText(c, false);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t u) { return u == u' ' || u == 0xA0; });
  };
  for (int i = 0; i < first->count; ++i) {
    const XQTextVisual* c = first->chars[i];
    if (c && !xqTLIsControlChar(c) && !blank(c)) return 0;
  }
  // A line the file ended with a forced break keeps its text's place past
  // its blanks already (forcedLineStarts): such a line is left to that.
  size_t k = 0;
  for (; k < p.chars.size() && p.chars[k].first == first; ++k) {
    if (xqTLIsControlChar(first->chars[p.chars[k].second])) return 0;
  }
  if (k == 0) return 0;
  for (; k < p.chars.size(); ++k) {
    const XQTextVisual* c = p.chars[k].first->chars[p.chars[k].second];
    if (!xqTLIsControlChar(c) && !xqTLIsSpaceChar(c)) return k;
  }
  return 0;
}

size_t rawLabelLength(const ParaRef& p) {
  const auto at = [&](size_t k) { return p.chars[k].first->chars[p.chars[k].second]; };
  size_t k = 0;
  while (k < p.chars.size() && isLabelBlank(at(k))) ++k;
  if (k >= p.chars.size()) return 0;
  if (!isRawBullet(at(k))) return leadingBlankLineLength(p);
  const XQTextVisual* label = at(k);
  for (int n = 0; k < p.chars.size() && n < 3 && isRawGlyph(at(k)) && at(k)->font == label->font; ++n) ++k;
  while (k < p.chars.size() && isLabelBlank(at(k))) ++k;
  if (k >= p.chars.size() || xqTLIsControlChar(at(k)) || at(k)->font == label->font) return 0;
  return k;
}

// The paragraph without its leading raw label: the text its unit holds.
ParaRef withoutRawLabel(const ParaRef& p, size_t label) {
  ParaRef out;
  out.first = label < p.chars.size() ? p.chars[label].first : p.first;
  out.chars.assign(p.chars.begin() + std::ptrdiff_t(std::min(label, p.chars.size())), p.chars.end());
  return out;
}

// Whether a line's text starts with a list item's label: a bullet, or a
// number, letter or roman numeral closed by "." or ")" ("2.", "1.1.",
// "b)", "iv."), then a blank.
bool startsWithListLabel(const XQTextLine* l) { return xqTLLineListLabel(l) != kXQLabelNone; }

// How the paragraph's line ends read where they differ from their
// characters: a soft hyphen, and a hyphen the layout put in to break a
// word, are no text (""); a forced break ending a line full to its
// column's measure, where the next line starts no further in than the
// paragraph's other lines, is a line the text wrapped (" "), or nothing
// after a hyphen. A break the author typed (a short line, a line of code)
// and a hyphen of the word stay. A hyphen ending a line inside a word is
// `optional`: whether it is the word's depends on the text around.
struct EndReading {
  std::u16string text;
  bool optional = false;
};
using EndReadings = std::unordered_map<const XQTextVisual*, EndReading>;

// The number a line opens with, followed by a blank or ending the line
// (a listing's line number), or -1 for a line that opens otherwise.
int64_t leadingLineNumber(const XQTextLine* l) {
  int64_t value = 0;
  int i = 0;
  for (; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    const uint32_t code = xqTLIsControlChar(c) ? 0 : xqTLCharCode(c);
    if (code < '0' || code > '9') break;
    if (i >= 9) return -1;
    value = value * 10 + int64_t(code - '0');
  }
  if (i == 0) return -1;
  return i == l->count || xqTLIsControlChar(l->chars[i]) || xqTLIsSpaceChar(l->chars[i]) ? value : -1;
}

// Where the number a line opens with starts and ends across the page as
// shown; false for a line that opens otherwise, or that runs down.
bool leadingNumberSpan(const XQTextLine* l, float* from, float* to) {
  if (!l || leadingLineNumber(l) < 0 || xqTLLineIsVertical(l)) return false;
  int i = 0;
  while (i < l->count && shownCode(l->chars[i]) >= '0' && shownCode(l->chars[i]) <= '9') ++i;
  *from = xqPageToDisplay(l->page, xqTLCharStart(l->chars[0])).x;
  *to = xqPageToDisplay(l->page, xqTLCharEnd(l->chars[i - 1])).x;
  return std::isfinite(*from) && std::isfinite(*to);
}

// Whether two lines open with numbers set one under the other: starting
// at one place, or ending at one (set flush right), within a point.
bool numbersAligned(const XQTextLine* a, const XQTextLine* b) {
  float a_from = 0, a_to = 0, b_from = 0, b_to = 0;
  if (!leadingNumberSpan(a, &a_from, &a_to) || !leadingNumberSpan(b, &b_from, &b_to)) return false;
  return std::fabs(a_from - b_from) < 1 || std::fabs(a_to - b_to) < 1;
}

// Whether a line starts further in than `x` (a display x), as the lines
// after the first of a row set with a hanging indent do.
bool hangsPast(const XQTextLine* l, float x) {
  return l->count > 0 && xqPageToDisplay(l->page, xqTLCharStart(l->chars[0])).x > x + 1;
}

// Whether the line next to `line` in its box, going back or on, past up to
// three lines hanging in from its number (a row's wrapped text), opens with
// a number set under `line`'s.
bool numberedNeighbour(const XQTextLine* line, bool back) {
  float from = 0, to = 0;
  if (!leadingNumberSpan(line, &from, &to)) return false;
  const XQTextLine* l = back ? line->prev : line->next;
  for (int skipped = 0; l && l->galley == line->galley; l = back ? l->prev : l->next) {
    if (numbersAligned(line, l)) return true;
    if (leadingLineNumber(l) >= 0 || !hangsPast(l, from) || ++skipped > 3) return false;
  }
  return false;
}

// Whether the break between the paragraph's lines k and k + 1 parts lines
// of a numbered listing: with the line before them or the one after, three
// lines in a row each opening with its number, the numbers increasing (as
// the page's analysis keeps such lines), or, in any order or repeated (a
// table's column of figures, a list sorted by its names, a listing's
// numbers split into paragraphs at its blank lines), set one under the
// other, asked in the box beyond the paragraph and past a row's wrapped
// lines hanging in from its number. A row's last wrapped line before the
// next row's number parts likewise, with such rows before and after. Their
// numbers set flush right end lines of one length at one measure, which
// alone reads as wrapped text.
bool breaksNumberedListing(const std::vector<const XQTextLine*>& lines, size_t k) {
  if (k + 1 >= lines.size()) return false;
  const int64_t b = leadingLineNumber(lines[k + 1]), a = b < 0 ? -1 : leadingLineNumber(lines[k]);
  if (b < 0) return false;
  if (a < 0) {
    float from = 0, to = 0;
    if (!leadingNumberSpan(lines[k + 1], &from, &to) || !hangsPast(lines[k], from)) return false;
    // The row the wrapped line belongs to: back past its other such lines.
    const XQVisual* box = lines[k]->galley;
    const XQTextLine* row = lines[k]->prev;
    for (int n = 0; row && row->galley == box && n < 3 && leadingLineNumber(row) < 0 && hangsPast(row, from); ++n) {
      row = row->prev;
    }
    return row && row->galley == box && numbersAligned(row, lines[k + 1]) &&
           numberedNeighbour(lines[k + 1], false);
  }
  if (b > a) {
    if (k > 0) {
      const int64_t before = leadingLineNumber(lines[k - 1]);
      if (before >= 0 && before < a) return true;
    }
    if (k + 2 < lines.size() && leadingLineNumber(lines[k + 2]) > b) return true;
  }
  if (!numbersAligned(lines[k], lines[k + 1])) return false;
  return numberedNeighbour(lines[k], true) || numberedNeighbour(lines[k + 1], false);
}

EndReadings lineEndReadings(const ParaRef& p) {
  EndReadings out;
  const XQHyphenWords* words = nullptr;  // read only once a hyphen asks for them
  // Where the paragraph's lines after its first start: a line after a
  // break that starts further in (code, a quotation) was set apart.
  float inner_start = 0;
  bool have_inner = false;
  // The paragraph's lines in order.
  std::vector<const XQTextLine*> lines;
  for (size_t k = 0; k < p.chars.size(); ++k) {
    const XQTextLine* l = p.chars[k].first;
    if (k > 0 && l == p.chars[k - 1].first) continue;
    lines.push_back(l);
    if (k == 0) continue;
    inner_start = have_inner ? std::min(inner_start, l->startX) : l->startX;
    have_inner = true;
  }
  size_t line_index = 0;
  auto charAt = [&](size_t k) { return p.chars[k].first->chars[p.chars[k].second]; };
  // A line of the paragraph so far started with a list label.
  bool in_list = false;
  for (size_t k = 0; k < p.chars.size(); ++k) {
    auto [l, i] = p.chars[k];
    const XQTextVisual* c = l->chars[i];
    if (k > 0 && p.chars[k - 1].first != l) ++line_index;
    if ((k == 0 || p.chars[k - 1].first != l) && startsWithListLabel(l)) in_list = true;
    if (!xqTLIsControlChar(c) && xqTextIsSoftHyphen(c)) out[c] = {};
    // The line's last character, with a next line in the paragraph.
    if (i != l->count - 1 || k + 1 >= p.chars.size()) continue;
    XQTextLine* next = p.chars[k + 1].first;
    if (next == l) continue;
    const bool has_break = isBreakChar(c);
    // The line's own end before the next item of a list the paragraph
    // holds: a line of it started with a label, the item ends short of the
    // measure and the next line starts with a label (of its level, one
    // below or one above). Read as a space, the items ran into one line
    // once translated.
    if (!has_break && (xqTLIsControlChar(c) || shownCode(c) == 32) && in_list && startsWithListLabel(next) &&
        !endsAtMeasure(l)) {
      out[c] = {u"\r"};
      continue;
    }
    // A numbered row's own end before the next row (a column of figures
    // read as one paragraph): read as a space, the rows ran into one line.
    if (!has_break && (xqTLIsControlChar(c) || shownCode(c) == 32) && breaksNumberedListing(lines, line_index)) {
      out[c] = {u"\r"};
      continue;
    }
    const bool soft_break = has_break && next->startX <= inner_start + 1 && endsAtMeasure(l) &&
                            !breaksNumberedListing(lines, line_index) && !nextWordFitted(l, next);
    if (has_break && !soft_break) continue;
    // The last character the line shows, before its wrapped break.
    if (has_break && (k == 0 || p.chars[k - 1].first != l)) {
      out[c] = {u" "};
      continue;
    }
    const size_t h = has_break ? k - 1 : k;
    const XQTextVisual* hc = charAt(h);
    const uint32_t code = shownCode(hc);
    const bool soft = code == 0xAD || (!xqTLIsControlChar(hc) && xqTextIsSoftHyphen(hc));
    if (code != '-' && code != 0x2010 && !soft) {
      if (has_break) out[c] = {u" "};
      continue;
    }
    if (has_break) out[c] = {};
    if (soft) {
      out[hc] = {};
      continue;
    }
    // The word's letters on both sides, and the characters past them: the
    // shared rule weighs a part that goes on in a hyphen or a digit, after
    // the page's own words ("self-em-" over "ployment" breaks a word).
    std::u16string before, after;
    size_t b = h;
    while (b > 0 && p.chars[b - 1].first == l && isLetter(shownCode(charAt(b - 1)))) before.insert(0, lettersOf(charAt(--b)));
    const uint32_t ahead = b > 0 && p.chars[b - 1].first == l ? shownCode(charAt(b - 1)) : 0;
    size_t a = k + 1;
    while (a < p.chars.size() && p.chars[a].first == next && isLetter(shownCode(charAt(a)))) after += lettersOf(charAt(a++));
    const uint32_t behind = a < p.chars.size() && p.chars[a].first == next ? shownCode(charAt(a)) : 0;
    if (before.empty() || after.empty()) continue;
    // The page's words tell first, then the language's words, word endings
    // and the dictionary the reflow hyphenates with.
    if (!words) words = &xqPageHyphenWordsRead(l->page, true);
    if (xqHyphenBreaksWord(*words, wide(before), wide(after), ahead, behind, XQHyphenReach::kFull)) {
      out[hc] = {u"", true};
    } else {
      out[hc] = {charText(hc, true), true};
    }
  }
  // Blanks that only pushed a wrapped line in under the text above are no
  // text: the unit reads one word space where the lines meet.
  for (size_t k = 1; k < p.chars.size(); ++k) {
    auto [l, i] = p.chars[k];
    if (i != 0 || p.chars[k - 1].first == l) continue;
    const int n = xqTLPushedInBlanks(l);
    if (n == 0) continue;
    const XQTextVisual* before = charAt(k - 1);
    const auto it = out.find(before);
    const std::u16string read = it != out.end() ? it->second.text : charText(before, true);
    // A line ending in a hyphen or a space needs none; one ending in a word
    // reads one blank of them as the space between the lines' words.
    const bool spaced = read.empty() || read.back() == u' ' || read.back() == u'\r' || read.back() == u'-';
    for (int b = 0; b < n && k + size_t(b) < p.chars.size() && p.chars[k + size_t(b)].first == l; ++b) {
      const XQTextVisual* c = charAt(k + size_t(b));
      out[c] = {b + 1 == n && !spaced ? u" " : u""};
    }
  }
  // A right-to-left line that draws the space after its last word at its
  // left reads that space last, right before its end's control, which
  // reads as a space too: the space drawn is no text, so that the lines
  // meet at one space, as left-to-right lines do.
  if (hasRightToLeft(p)) {
    const std::vector<size_t> order = xqReadingOrder(p.chars);
    auto reads = [&](const XQTextVisual* c) {
      const auto it = out.find(c);
      return it != out.end() ? it->second.text : charText(c, true);
    };
    for (size_t start = 0; start < order.size();) {
      size_t end = start;
      while (end < order.size() && p.chars[order[end]].first == p.chars[order[start]].first) ++end;
      size_t text_end = end;
      while (text_end > start && xqTLIsControlChar(charAt(order[text_end - 1]))) --text_end;
      if (text_end > start && text_end < end) {
        const XQTextVisual* last = charAt(order[text_end - 1]);
        if (xqTLCharCode(last) == 32 && reads(last) == u" " && reads(charAt(order[text_end])) == u" ") out[last] = {};
      }
      start = end;
    }
  }
  return out;
}

// Each wrapped line of a paragraph whose wrapped lines blanks pushed in
// starts where the first of those has its text: the new text wraps onto
// that column.
void keepPushedInStarts(const ParaRef& p) {
  std::vector<XQTextLine*> wrapped;
  float hang = 0;
  for (size_t k = 1; k < p.chars.size(); ++k) {
    XQTextLine* l = p.chars[k].first;
    if (l == p.chars[k - 1].first || l == p.chars.front().first) continue;
    wrapped.push_back(l);
    float x = 0;
    if (!(hang > 0) && xqTLPushedInBlanks(l, &x) > 0) hang = x;
  }
  if (!(hang > 0)) return;
  for (XQTextLine* l : wrapped) l->startX = std::max(l->startX, hang);
}

// The character's text as the export writes it, its line end read.
std::u16string exportedText(const XQTextLine* l, int i, bool keep_ligatures, const EndReadings& ends) {
  if (!ends.empty()) {
    if (auto it = ends.find(l->chars[i]); it != ends.end()) return it->second.text;
  }
  return charText(l, i, keep_ligatures);
}

// The paragraph's characters in reading order, with their line ends read.
template <typename Visit>
void readParagraph(const ParaRef& shown, Visit visit) {
  ParaRef ordered;
  const bool mixed = hasRightToLeft(shown);
  if (mixed) {
    ordered = shown;
    readingOrder(ordered);
  }
  const EndReadings ends = lineEndReadings(shown);
  for (auto [l, i] : (mixed ? ordered : shown).chars) {
    if (leftOutOfUnit(l, i)) continue;
    auto it = ends.empty() ? ends.end() : ends.find(l->chars[i]);
    visit(l, i, it != ends.end() ? &it->second : nullptr);
  }
}

// Whether the text is the paragraph's as an export writes it, a hyphen
// ending a line inside a word taken either way: the text around it,
// which decides, may have changed since. A ligature reads as itself or
// spelt out, as an export may write it either way, and blanks a tool
// left at the end of the text change nothing.
bool isValuelessMark(const XQTextVisual* c);
// What a mark's placeholder reads as in the text of its unit.
constexpr char16_t kMarkStandIn = kXQCharSyntheticSpace;

bool sameAsExported(const std::u16string& text, const ParaRef& shown, bool stand_ins = false) {
  size_t at = 0;
  bool same = true;
  ParaRef body;
  if (const size_t label = hasRightToLeft(shown) ? 0 : rawLabelLength(shown)) {
    // The unit holds the text after the label; one written before the
    // label was left out held a blank for it.
    body = withoutRawLabel(shown, label);
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
  }
  readParagraph(body.chars.empty() ? shown : body, [&](const XQTextLine* l, int i, const EndReading* end) {
    if (!same) return;
    // A mark's placeholder where the mark stands, with what its line's end
    // reads as after it.
    if (stand_ins && at < text.size() && text[at] == kMarkStandIn && isValuelessMark(l->chars[i])) {
      ++at;
      if (end && !end->optional && !end->text.empty()) {
        same = text.compare(at, end->text.size(), end->text) == 0;
        at += end->text.size();
      }
      return;
    }
    if (end && end->optional) {
      if (text.compare(at, 1, u"-") == 0) ++at;
      return;
    }
    const std::u16string u = end ? end->text : charText(l, i, true);
    if (text.compare(at, u.size(), u) == 0) {
      at += u.size();
      return;
    }
    // A glyph the page draws for a character that prints nothing is no
    // text the unit's cleaned target holds (a soft hyphen's glyph shows).
    if (!end && !u.empty() && u[0] != 0xAD && xqIsInvisibleFormat(u[0]) && xqTextWithoutInvisibleFormat(u).empty()) {
      return;
    }
    const std::u16string spelt = end ? u : charText(l, i, false);
    same = spelt != u && text.compare(at, spelt.size(), spelt) == 0;
    at += spelt.size();
  });
  while (same && at < text.size() && text[at] == u' ') ++at;
  return same && at == text.size();
}

// The paragraph's text in reading order, as the export writes it.
std::u16string paraText(const ParaRef& shown, bool keep_ligatures) {
  std::u16string out;
  readParagraph(shown, [&](const XQTextLine* l, int i, const EndReading* end) {
    out += end ? end->text : charText(l, i, keep_ligatures);
  });
  return out;
}

bool allSpace(const std::u16string& text) {
  for (ichar c : text) {
    if (!(c == u' ' || c == u'\t' || c == u'\r' || c == 0xA0 || c == 0xE501 || yzvIsSpaceChar(int32_t(c)))) {
      return false;
    }
  }
  return true;
}

// ---- Ids ----

// An empty list (another editor's leftover) gives no paragraph an id: the
// page is numbered as one without any, as its export numbered it.
bool hasIds(XQPage* page) {
  SDF::Obj* dict = xqPageGetDict(page);
  SDF::Obj* a = dict ? xqDictFind(dict, kFidKey) : nullptr;
  return a && xqObjIsKind(a, 7) && xqObjSize(a) > 0;
}

std::vector<int32_t> readIds(XQPage* page) {
  std::vector<int32_t> ids;
  SDF::Obj* dict = xqPageGetDict(page);
  SDF::Obj* a = dict ? xqDictFind(dict, kFidKey) : nullptr;
  if (!a || !xqObjIsKind(a, 7)) return ids;
  const int n = std::min(xqObjSize(a), 1000000);
  for (int i = 0; i < n; ++i) {
    SDF::Obj* v = xqArrayGet(a, i);
    const double d = v && xqObjIsKind(v, 5) ? xqObjGetDouble(v) : 0;
    // A stored value no id can hold reads as none: the cast would be
    // undefined, and the lowest int has no magnitude.
    ids.push_back(std::isfinite(d) && std::fabs(d) <= double(kMaxParaId) ? int32_t(d) : 0);
  }
  return ids;
}

void writeIds(XQPage* page, const std::vector<int32_t>& ids) {
  SDF::Obj* dict = xqPageGetDict(page);
  if (!dict) return;
  SDF::Obj* a = xqDictPutArray(dict, kFidKey);
  for (int32_t id : ids) xqArrayAppendNumber(a, id);
}

int64_t highestId(XQDoc* doc) {
  int64_t best = 0;
  const int n = xqDocGetPageCount(doc);
  for (int p = 0; p < n; ++p) {
    XQPage* page = xqDocGetPage(doc, p);
    if (!page) continue;
    for (int32_t id : readIds(page)) best = std::max(best, std::abs(int64_t(id)));
    xqPageRelease(page);
  }
  yzvErrorClear();
  return best;
}

int reportIdsRunOut() {
  YZV_REPORT(15, "No paragraph ids left: the document already holds the highest");
  return 15;
}

// The first new paragraph id: after every id the document holds and
// after the context's offset.
int64_t firstNewId(const xqTranslateContext* ctx) {
  return std::max(highestId(ctx->doc), int64_t(std::max(ctx->fieldIdOffset, 0))) + 1;
}

// The next new paragraph id, after every id the document holds; fails
// when none is left rather than wrapping round to a negative one.
int takeId(const xqTranslateContext* ctx, int64_t* next_id, int32_t* out) {
  if (*next_id <= 0) *next_id = firstNewId(ctx);
  if (*next_id > kMaxParaId) return reportIdsRunOut();
  *out = int32_t((*next_id)++);
  return 0;
}

// The page's paragraph ids, one per paragraph: those stored when they
// still fit the paragraphs, new ones for any beyond.
int idsForPage(const xqTranslateContext* ctx, XQPage* page, size_t paragraphs, int64_t* next_id,
               std::vector<int32_t>* out) {
  std::vector<int32_t> ids = readIds(page);
  if (ids.size() > paragraphs) ids.resize(paragraphs);
  // Two paragraphs of a page never share an id (a paragraph copied with
  // its mark, a list edited by hand): the later one takes a new one, kept
  // with the page, so that each goes out and comes back as its own.
  bool changed = false;
  std::unordered_set<int64_t> seen;
  for (int32_t& id : ids) {
    if (id == 0 || seen.insert(std::abs(int64_t(id))).second) continue;
    if (int status = takeId(ctx, next_id, &id)) return status;
    seen.insert(id);
    changed = true;
  }
  if (changed || ids.size() < paragraphs || !hasIds(page)) {
    while (ids.size() < paragraphs) {
      int32_t id = 0;
      if (int status = takeId(ctx, next_id, &id)) return status;
      ids.push_back(id);
    }
    writeIds(page, ids);
  }
  *out = std::move(ids);
  return 0;
}

// ---- Translation fields on the characters ----

constexpr const char* kSegmentCallout = "TRANSEG";

bool isSegmentField(SDF::Obj* field) {
  SDF::Obj* name = field && xqObjIsKind(field, 1) ? xqDictFind(field, "CalloutName") : nullptr;
  if (!name) return false;
  if (xqObjIsKind(name, 3)) return xqObjGetText(name) == kSegmentCallout;
  return xqObjIsKind(name, 2) && !std::strcmp(xqObjGetName(name), kSegmentCallout);
}

// The document's fields by id, read once for a whole export or import: a
// field looked up by a walk over them all for each of a long box's
// paragraphs costs its length squared. Each id gives its first field (as a
// walk over the document's fields finds a character's) and its first
// translation segment field (which paragraphs are marked with). Fields
// are appended as paragraphs are marked and pages read: those made since
// the last lookup are read then, so that one index serves the whole run.
// A list that is not the one read, or whose entries moved (a page read
// drops earlier copies of a stored style), is read again from its start.
struct FieldIndex {
  struct Fields {
    SDF::Obj* first = nullptr;
    SDF::Obj* segment = nullptr;
  };
  XQDoc* doc = nullptr;
  SDF::Obj* list = nullptr;
  int read = 0;               // the entries of the list read so far
  SDF::Obj* last = nullptr;  // the last of them
  std::unordered_map<int32_t, Fields> byId;

  // Reads the entries of the document's list not read yet.
  void readNew(XQDoc* d) {
    SDF::Obj* all = xqStyleCategory(d, "Field");
    const int n = all && xqObjIsKind(all, 7) ? std::min(xqObjSize(all), 1000000) : 0;
    if (d != doc || all != list || read > n || (read > 0 && xqArrayGet(all, read - 1) != last)) {
      doc = d;
      list = all;
      read = 0;
      last = nullptr;
      byId.clear();
    }
    for (; read < n; ++read) {
      SDF::Obj* f = xqArrayGet(all, read);
      last = f;
      if (!f || !xqObjIsKind(f, 1)) continue;
      Fields& known = byId[xqTLFieldId(f)];
      if (!known.first) known.first = f;
      // A segment field counts only by an id it holds as a number.
      SDF::Obj* v = known.segment ? nullptr : xqDictFind(f, "ID");
      if (v && xqObjIsKind(v, 5) && std::fabs(xqObjGetDouble(v)) < 2147483647.0 && isSegmentField(f)) {
        known.segment = f;
      }
    }
  }

  // The fields of the id among those read, or null.
  const Fields* known(int32_t id) const {
    auto it = byId.find(id);
    return it != byId.end() ? &it->second : nullptr;
  }

  // The first field of the id.
  SDF::Obj* field(XQDoc* d, int32_t id) {
    readNew(d);
    const Fields* f = known(id);
    return f ? f->first : nullptr;
  }

  // The first translation segment field of the id.
  SDF::Obj* segment(XQDoc* d, int32_t id) {
    readNew(d);
    const Fields* f = known(id);
    return f ? f->segment : nullptr;
  }

  SDF::Obj* fieldOfChar(XQPage* page, const XQTextVisual* c) {
    SDF::Obj* fid = c && c->props && xqObjIsKind(c->props, 1) ? xqDictFind(c->props, "FID") : nullptr;
    if (!page || !fid || !xqObjIsKind(fid, 5) || xqObjGetDouble(fid) != std::floor(xqObjGetDouble(fid)) ||
        std::fabs(xqObjGetDouble(fid)) >= 2147483647.0) {
      return xqTLFieldOfChar(page, c);
    }
    return field(xqPageGetDoc(page), int32_t(xqObjGetDouble(fid)));
  }
};

// The paragraph's translation segment id from its characters, or -1; other
// is set when some character belongs to a field of another kind.
int32_t segmentIdOf(const ParaRef& p, bool* other, FieldIndex* index = nullptr) {
  *other = false;
  int32_t found = -1;
  // A paragraph's characters mostly share one id: its field is looked up once.
  int32_t last_fid = -1;
  bool last_segment = false;
  for (auto [l, i] : p.chars) {
    const XQTextVisual* c = l->chars[i];
    const int32_t fid = xqTLCharFieldId(c);
    if (fid < 0) continue;
    if (fid != last_fid) {
      last_fid = fid;
      last_segment = isSegmentField(index ? index->fieldOfChar(l->page, c) : xqTLFieldOfChar(l->page, c));
    }
    if (last_segment) {
      if (found < 0) found = fid;
    } else {
      *other = true;
    }
  }
  return found;
}

// The segment field of the id, made when there is none; the first such
// field of the document's list when several have it.
SDF::Obj* segmentField(XQDoc* doc, int32_t id, FieldIndex* known = nullptr) {
  FieldIndex own;
  SDF::Obj* field = (known ? *known : own).segment(doc, id);
  return field ? field : xqTLFieldCreate(doc, kSegmentCallout, id);
}

// Marks the paragraph's characters with the segment id, so that the id
// goes with the text wherever it moves; a paragraph holding another kind
// of field keeps its characters as they are. The marks alone rewrite no
// page: an export followed by a save with no edit leaves the content as
// the file had it (the page keeps its ids), and a galley an edit rewrites
// writes its marks with it. Without on_chars the paragraph's field is
// made and described alone: for an export after which nothing reads the
// characters' marks, where each mark (a dictionary of its own in the
// document) would only be memory held to the end.
// The characters from `replaced_from` on are about to be replaced: their
// marks share a dictionary for each of their styles.
void markSegment(XQDoc* doc, const ParaRef& p, int32_t id, const std::u16string& text, XQFieldIdIndex* ids,
                 FieldIndex* known = nullptr, bool on_chars = true, size_t replaced_from = SIZE_MAX) {
  if (p.chars.empty()) return;
  SDF::Obj* field = segmentField(doc, id, known);
  if (!field) {
    yzvErrorClear();
    return;
  }
  std::u16string description = text;
  for (ichar& c : description) {
    if (c < 32 && c != u'\r' && c != u'\n') c = u' ';
  }
  xqDictPutText(field, "Description", UString(Utf8(description), TextEncoding::kUTF8));
  if (!on_chars) {
    xqDocMarkModified(doc);
    yzvErrorClear();
    return;
  }
  auto mark = [&](size_t from, size_t to, bool share) {
    XQTextSelection* s = xqTLSelectionFromPositions(p.chars[from].first, p.chars[from].second, p.chars[to].first,
                                                    p.chars[to].second);
    if (s) xqTLFieldAttach(field, s, ids, false, share);
    xqTLSelectFree(s);
  };
  const size_t last = p.chars.size() - 1;
  if (replaced_from > last) {
    mark(0, last, false);
  } else {
    if (replaced_from > 0) mark(0, replaced_from - 1, false);
    mark(replaced_from, last, true);
  }
  yzvErrorClear();
}

// ---- Export ----

// Whether a save's commit of the galley's page writes the galley anew, and
// with it its characters' marks: a line of it changed or moved, or the page
// has edits of its objects, or of what is hidden, that the commit may take
// into the galley. Any other galley stays in the content as the file had
// it, with no mark.
bool galleyWrittenBySave(XQGalley* g) {
  XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
  if (!page || !xqPageModified(page).empty() || xqPageHidingPending(page)) return true;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header; l = l->next) {
    if (l->changed || l->moved || ++walked >= 100000) return true;
  }
  return false;
}

int32_t listLevelOf(XQTextLine* line) {
  if (!line) return 0;
  const float level = xqTLParaGetNumber(line, "ListLevel");
  yzvErrorClear();
  return level > 0 && level < 64 ? int32_t(level) : 0;
}

int32_t alignOf(XQTextLine* line) {
  const char* name = line ? xqTLParaGetName(line, "TextAlign") : nullptr;
  yzvErrorClear();
  if (!name) return 0;
  static const struct {
    const char* name;
    int32_t code;
  } kNames[] = {{"Start", 'L'}, {"Center", 'C'}, {"End", 'R'}, {"Justify", 'F'}, {"JustifyAll", 'A'}, {"JustifyRight", 'f'}};
  for (const auto& n : kNames) {
    if (!std::strcmp(name, n.name)) return n.code;
  }
  return 0;
}

int appendSection(xqTranslateContext* ctx, int section, bool start) {
  std::u16string text;
  if (int status = xqTransExpandSection(ctx->markup.get(), section, start, &text)) return status;
  ctx->output += Utf8(text);
  return 0;
}

// Lists open and close between paragraphs to the level of the next one.
int closeListsTo(xqTranslateContext* ctx, int32_t level) {
  while (ctx->openListLevel > level) {
    if (int status = appendSection(ctx, kTransBulletList, false)) return status;
    --ctx->openListLevel;
  }
  return 0;
}

// The character styles of the boxes of a line parted by mirrored runs
// (`boxes`, as the line reads), as one paragraph's: each box's styles in
// turn, styles alike one entry, every character of a box given its
// entry's index, so that a box set in another font or under a link is
// marked within the line's unit as a run of its own paragraph would be.
// *own (when given): each box's one style, -1 for a box whose text has
// several or none. Null for no style; free with xqCharStylesFree.
XQCharStyle** joinedStyles(const std::vector<const ParaRef*>& boxes, XQPageLinkCache* links, int* count,
                           std::vector<int>* own = nullptr, XQBaseStyle base = XQBaseStyle::kBody) {
  *count = 0;
  if (own) own->assign(boxes.size(), -1);
  std::vector<XQCharStyle*> merged;
  bool failed = false;
  for (size_t b = 0; b < boxes.size() && !failed; ++b) {
    const ParaRef& p = *boxes[b];
    if (p.chars.empty()) continue;
    int n = 0;
    XQCharStyle** table = xqTLComputeCharStylesCached(p.first, nullptr, &n, links, base);
    if (!table) continue;
    std::vector<int> to(size_t(n), 0);
    for (int k = 0; k < n && !failed; ++k) {
      auto alike = std::find_if(merged.begin(), merged.end(),
                                [&](const XQCharStyle* m) { return xqCharStyleEqual(m, table[k], false); });
      if (alike != merged.end()) {
        to[size_t(k)] = int(alike - merged.begin());
        continue;
      }
      auto* copy = static_cast<XQCharStyle*>(std::malloc(sizeof(XQCharStyle)));
      if (!copy) {
        failed = true;
        break;
      }
      *copy = *table[k];
      to[size_t(k)] = int(merged.size());
      merged.push_back(copy);
    }
    xqCharStylesFree(table, n);
    int one = -2;  // none yet
    for (auto [l, i] : p.chars) {
      XQTextVisual* c = l->chars[i];
      if (failed || xqTLIsControlChar(c)) continue;
      const int local = std::min(xqTLCharStyleIndex(c), n - 1);
      const int index = local >= 0 ? to[size_t(local)] : 0;
      c->auxByteA = uint8_t(index);
      if (!xqTLIsPrintingChar(c)) continue;
      one = one == -2 || one == index ? index : -1;
    }
    if (own) (*own)[b] = one >= 0 ? one : -1;
  }
  if (failed || merged.empty()) {
    for (XQCharStyle* m : merged) std::free(m);
    return nullptr;
  }
  auto* out = static_cast<XQCharStyle**>(std::calloc(merged.size(), sizeof(XQCharStyle*)));
  if (!out) {
    for (XQCharStyle* m : merged) std::free(m);
    return nullptr;
  }
  std::copy(merged.begin(), merged.end(), out);
  *count = int(merged.size());
  return out;
}

// Paragraphs whose text is all of one style, under no link: a unit
// written of them goes back in shares of plain text.
bool plainRunOn(const std::vector<const ParaRef*>& paras, XQPageLinkCache* links) {
  int count = 0;
  XQCharStyle** styles = joinedStyles(paras, links, &count);
  const bool plain = count == 1 && styles[0] && styles[0]->link[0] == 0;
  xqCharStylesFree(styles, count);
  return plain;
}

// One paragraph through the template: its start markup (a list item's
// inside lists), its characters with their style runs, its end markup.
// `parts`: the boxes of a line parted by mirrored runs that `shown` joins,
// as the line reads; their styles are the unit's.
int writePara(xqTranslateContext* ctx, int32_t page, int32_t fid, const ParaRef& shown, int32_t next_level,
              XQPageLinkCache* links, const std::vector<const ParaRef*>* parts = nullptr) {
  ParaRef ordered;
  const ParaRef& p = unitOrder(shown, ordered);
  const bool mixed = &p != &shown;
  xqTransTemplate* t = ctx->markup.get();
  xqTransMacroState& now = t->now;
  int count = 0;
  XQCharStyle** styles = p.chars.empty()                    ? nullptr
                         : parts && parts->size() > 1 ? joinedStyles(*parts, links, &count)
                                                      : xqTLComputeCharStylesCached(p.chars.front().first, nullptr, &count, links);
  struct Free {
    XQCharStyle** styles;
    int count;
    ~Free() { xqCharStylesFree(styles, count); }
  } free_styles{styles, count};
  now.doc = ctx->doc;
  now.docName = ctx->docName;
  now.sourceLang = ctx->sourceLang;
  now.page = page;
  now.pageCount = xqDocGetPageCount(ctx->doc);
  now.fid = fid;
  now.line = p.first;
  now.galley = xqTLGalleyOfLine(p.first);
  now.paragraph = &p.chars;
  now.styles = styles;
  now.styleCount = count;
  now.styleNumber = 0;
  now.styleRun = 0;
  now.styleRuns.clear();
  now.style = nullptr;
  now.character = p.chars.empty() ? nullptr : p.chars.front().first->chars[p.chars.front().second];
  now.align = alignOf(p.first);
  now.listLevel = listLevelOf(p.first);
  XQRect box{};
  bool have_box = false;
  for (auto [l, i] : p.chars) {
    for (const XQPoint& q : l->chars[i]->header.quad) {
      if (!have_box) {
        box = XQRect{q.y, q.x, q.y, q.x};
        have_box = true;
      }
      box.top = std::max(box.top, q.y);
      box.bottom = std::min(box.bottom, q.y);
      box.left = std::min(box.left, q.x);
      box.right = std::max(box.right, q.x);
    }
  }
  now.box[0] = box.top;
  now.box[1] = box.left;
  now.box[2] = box.bottom;
  now.box[3] = box.right;
  while (ctx->openListLevel < now.listLevel) {
    if (int status = appendSection(ctx, kTransBulletList, true)) return status;
    ++ctx->openListLevel;
  }
  const int body = ctx->openListLevel > 0 ? kTransListItem : kTransPara;
  if (int status = appendSection(ctx, body, true)) return status;
  std::u16string text;
  const EndReadings ends = lineEndReadings(shown);
  const size_t label = mixed ? 0 : rawLabelLength(p);
  int xml_marks = -1;  // whether the markup is XML, read at the first mark
  int32_t marks = 0;
  for (size_t k = label; k < p.chars.size(); ++k) {
    auto [l, i] = p.chars[k];
    const XQTextVisual* c = l->chars[i];
    if (leftOutOfUnit(l, i)) continue;
    const int number = count > 0 && !xqTLIsControlChar(c) ? std::min(xqTLCharStyleIndex(c), count - 1) : 0;
    const std::u16string u = exportedText(l, i, ctx->keepLigatures != 0, ends);
    // A glyph with no character value (a mark of its font) goes as a
    // placeholder the translator can move, in markup that is XML: written
    // as the blank it reads as, the import could not put it back.
    bool mark = isValuelessMark(c);
    if (mark && xml_marks < 0) xml_marks = xqTransMapText(t, u"<") == u"&lt;" ? 1 : 0;
    mark = mark && xml_marks == 1;
    if (u.empty() && !mark) continue;
    const bool space = mark || yzvIsSpaceChar(u[0]) || u[0] == u' ' || u[0] == u'\t';
    if (int status = xqTransStyleChar(t, c, count > 0 ? styles[number] : nullptr, number, space, &text)) return status;
    if (mark) {
      text += u"<x id='" + Wide(std::to_string(fid)) + u"-v" + Wide(std::to_string(++marks)) + u"' ctype='x-glyph'/>";
      // What the line's end reads as after it stays.
      if (auto it = ends.find(c); it != ends.end() && !it->second.text.empty()) {
        text += it->second.text == u"\r" ? std::u16string(u"&#13;") : xqTransMapText(t, it->second.text);
      }
      continue;
    }
    // A forced line break stands as its character reference.
    text += u == u"\r" ? std::u16string(u"&#13;") : xqTransMapText(t, u);
  }
  if (int status = xqTransStyleCloseAll(t, &text)) return status;
  ctx->output += Utf8(text);
  now.character = nullptr;
  now.style = nullptr;
  if (int status = appendSection(ctx, body, false)) return status;
  if (int status = closeListsTo(ctx, next_level)) return status;
  now.paragraph = nullptr;
  now.styles = nullptr;
  now.styleCount = 0;
  ++ctx->exported;
  return 0;
}

bool markedForExport(XQGalley* g) {
  SDF::Obj* dict = g ? xqTLGalleyGetDict(g) : nullptr;
  SDF::Obj* mark = dict ? xqDictFind(dict, "MarkForExport") : nullptr;
  yzvErrorClear();
  return mark && xqObjIsKind(mark, 5) && xqObjGetDouble(mark) != 0;
}

int loadMarkup(xqTranslateContext* ctx) {
  if (ctx->markup) return 0;
  std::unique_ptr<xqTransTemplate> t;
  if (int status = xqTransTemplateLoad(ctx->templatePath, &t)) return status;
  ctx->markup = std::move(t);
  return 0;
}

// A glyph without a Unicode value: the text reads it as a blank, as its
// own record holds the undefined value, or a blank for a code the font
// maps to nothing.
bool hasNoValue(const XQTextVisual* c) {
  if (xqTLIsControlChar(c)) return false;
  XQString* u = xqTextUnicode(c);
  bool unnamed = false;
  for (int32_t k = 0; u && k < u->length && !unnamed; ++k) {
    const XQChar& g = u->chars[k];
    unnamed = !xqTextIsGapChar(g) && (g.ch == kXQUndefinedChar ||
                                      (g.ch == 0x20 && c->font && xqFontCodeToUnicode(c->font, g.code) == 0));
  }
  xqStringFree(u);
  return unnamed;
}

// A glyph of no advance (drawn over the glyph beside it) whose character
// its font cannot set back (TeX's negation slash, which a font without a
// Unicode map reads as the "6" of its code): set from its text, it came
// back as that letter in another font, or not at all. It is a mark, as a
// glyph with no value is.
bool isOverstrikeWithoutValue(const XQTextVisual* c, const XQChar& g) {
  if (g.ch <= 0x20 || g.ch == kXQUndefinedChar || g.attributes != 0 || xqFontGlyphWidth(c->font, g.code) != 0) return false;
  for (int32_t k = 0; k < c->string->length; ++k) {
    if (&c->string->chars[k] != &g && !xqTextIsGapChar(c->string->chars[k])) return false;
  }
  return xqFontCodeState(c->font, g.code) != 0 && !xqFontUnicodeToCode(c->font, g.ch, nullptr);
}

// Such a glyph that its font draws (a mark, an ornament, a symbol, a big
// bracket of a math font at the code of a blank): it goes out as a
// placeholder in its place and comes back where the translation puts
// that. The cheap tests first: most characters are letters or blanks.
// A symbol font's sign at a low code whose text is a private-use value (a
// µ or ° of its own): it reads as that control code, which an export
// wrote as a blank, and imported, the sign was gone.
bool isPrivateUseSign(const XQTextVisual* c) {
  if (!c->font || (c->flags & kXQTextUnicode) || !c->string || c->string->length == 0 ||
      c->string->chars[0].ch >= 0x20 || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) {
    return false;
  }
  const XQChar* g = nullptr;
  for (int32_t k = 0; k < c->string->length && !g; ++k) {
    if (!xqTextIsGapChar(c->string->chars[k])) g = &c->string->chars[k];
  }
  return g && g->ch < 0x20 && xqFontCodeReadsPrivateUse(c->font, g->code);
}

bool isValuelessMark(const XQTextVisual* c) {
  if (xqTLIsControlChar(c) || !c->font || (c->flags & kXQTextUnicode) || !c->string) return false;
  if (!xqTLIsSpaceChar(c)) return isPrivateUseSign(c);
  const XQChar* g = nullptr;
  for (int32_t k = 0; k < c->string->length && !g; ++k) {
    if (!xqTextIsGapChar(c->string->chars[k])) g = &c->string->chars[k];
  }
  if (!g || (g->ch == 0x20 && xqFontCodeToUnicode(c->font, g->code) == 0x20)) return false;
  if (isOverstrikeWithoutValue(c, *g)) return true;
  return xqFontCodeState(c->font, g->code) != 0 && hasNoValue(c);
}

// The paragraph's glyphs that have no Unicode value, with their fonts.
struct UnnamedGlyphs {
  std::vector<std::pair<const XQTextVisual*, PDF::YzvFont*>> glyphs;
  size_t count() const { return glyphs.size(); }
};

// A glyph with no value that draws nothing: a byte's code the font program
// has no outline for (a subset's word space). Nothing of it is lost.
bool drawsNothing(const XQTextVisual* c) {
  if (!c->font || !c->string || !xqTLIsSpaceChar(c)) return false;
  for (int32_t k = 0; k < c->string->length; ++k) {
    const XQChar& g = c->string->chars[k];
    if (xqTextIsGapChar(g)) continue;
    return g.code < 256 && xqFontCodeState(c->font, g.code) == 0;
  }
  return false;
}

UnnamedGlyphs unnamedGlyphs(const ParaRef& p) {
  UnnamedGlyphs out;
  for (auto [l, i] : p.chars) {
    const XQTextVisual* c = l->chars[i];
    if ((hasNoValue(c) && !drawsNothing(c)) || isPrivateUseSign(c)) out.glyphs.emplace_back(c, c->font);
  }
  return out;
}

// The warning for those of them a changed paragraph lost: how many, and
// the font of the first; empty when it lost none.
std::string unnamedLost(const UnnamedGlyphs& unnamed, const std::vector<const XQTextVisual*>& kept) {
  size_t lost = 0;
  PDF::YzvFont* first = nullptr;
  for (const auto& [c, font] : unnamed.glyphs) {
    if (std::find(kept.begin(), kept.end(), c) != kept.end()) continue;
    if (lost++ == 0) first = font;
  }
  if (!lost) return {};
  const std::string name = xqFontShownName(first);
  return std::to_string(lost) + " glyph(s) with no character value not kept" +
         (!name.empty() ? " (font " + name + ")" : std::string());
}

// Where a paragraph's marks stand as its unit is written: in reading
// order from after a raw label on, as the export numbers them.
template <typename Visit>
void forEachUnitChar(const ParaRef& shown, Visit visit) {
  ParaRef ordered;
  const ParaRef& p = unitOrder(shown, ordered);
  const size_t label = &p != &shown ? 0 : rawLabelLength(p);
  for (size_t k = label; k < p.chars.size(); ++k) {
    auto [l, i] = p.chars[k];
    if (leftOutOfUnit(l, i)) continue;
    visit(l, i);
  }
}

// The paragraph's marks, numbered from 1 in the unit as the export writes them.
std::vector<XQTextVisual*> paragraphMarks(const ParaRef& shown) {
  std::vector<XQTextVisual*> out;
  forEachUnitChar(shown, [&](XQTextLine* l, int i) {
    if (isValuelessMark(l->chars[i])) out.push_back(l->chars[i]);
  });
  return out;
}

// Where a mark of a paragraph stands: the letters of its unit before it on
// its line (all before it, `whole`, where it opens the line), its
// placeholders read as themselves, and its offsets from the character
// before it on the line (`placed`: it has one).
struct MarkStand {
  std::u16string before;
  char16_t next = 0;  // the unit's letter after it
  size_t self = 0;    // its number among the paragraph's marks, from 0
  bool whole = false;
  bool placed = false;
  // Its line shows it right to left: the letter read before it stands to
  // its right, the one read after it to its left.
  bool reversed = false;
  // The new text keeps its line's text before it (see importUnit).
  bool keptText = false;
  XQGlyphOffsets by;
  // How far it stood above the nearest character of its line that is no
  // mark, to its left and to its right (none: NaN).
  float riseLeft = NAN, riseRight = NAN;
  // Whether the line shows it with no blank between it and the character
  // to its left, and to its right: the characters its offsets are taken by.
  bool leftClose = false, rightClose = false;
  // It has no advance of its own: drawn over the character after it (a
  // negation slash over its sign), or a piece of a figure.
  bool noAdvance = false;
  char16_t readBefore() const { return before.empty() ? char16_t(0) : before.back(); }
  // The letters the line shows to its left (which it may be drawn over)
  // and to its right (which may be drawn back over it); 0 for none. Where
  // one is a mark, `*mark` says which.
  char16_t left(size_t* mark) const { return beside(!reversed, mark); }
  char16_t right(size_t* mark) const { return beside(reversed, mark); }
  char16_t beside(bool read_before, size_t* mark) const {
    const char16_t u = read_before ? readBefore() : next;
    *mark = u != kMarkStandIn ? SIZE_MAX : read_before ? self - 1 : self + 1;
    return u;
  }
};

// How far the line's glyph at index stands above the nearest character of
// the line that is no mark, to its left (`step` -1) or right (+1): NaN for
// none.
float riseOverLetter(const XQTextLine* l, int index, int step) {
  const XQTextVisual* c = l->chars[index];
  const XQTextVisual* base = nullptr;
  for (int k = index + step; k >= 0 && k < l->count && !base; k += step) {
    if (!xqTLIsControlChar(l->chars[k]) && !isValuelessMark(l->chars[k])) base = l->chars[k];
  }
  const double len = std::hypot(double(c->matrix[0]), double(c->matrix[1]));
  if (!base || !(len > 0) || !std::isfinite(len)) return NAN;
  const XQPoint s = xqTLCharStart(c), bs = xqTLCharStart(base);
  const double rise = ((double(s.x) - bs.x) * -c->matrix[1] + (double(s.y) - bs.y) * c->matrix[0]) / len;
  return std::isfinite(rise) && std::fabs(rise) < 1e4 ? float(rise) : NAN;
}

// Where a mark tied only to the letter read after it stands: `rise` above
// the nearest character that is no mark on that side of it on its line
// (`side` -1 left, 1 right; 0: by the character before it, as placed).
struct MarkAnchor {
  int side = 0;
  float rise = 0;
};

// The paragraph's marks' stands, in the order paragraphMarks numbers them.
std::vector<MarkStand> markStands(const ParaRef& shown, bool keep_ligatures) {
  std::vector<MarkStand> out;
  const EndReadings ends = lineEndReadings(shown);
  std::u16string letters;
  size_t line_from = 0;
  const XQTextLine* line = nullptr;
  int read = -1;  // the index on the line of the unit's character read last
  std::vector<size_t> at;  // where each mark stands in `letters`
  size_t opening = SIZE_MAX;  // a mark that opens its line, until the next character read
  forEachUnitChar(shown, [&](XQTextLine* l, int i) {
    if (l != line) {
      line = l;
      line_from = letters.size();
      read = -1;
      opening = SIZE_MAX;
    }
    // Which way the line shows it: the character read before it stands
    // after it on the line; else (it opens its line) the one read after
    // it stands before it.
    if (opening < out.size()) {
      out[opening].reversed = i < read;
      opening = SIZE_MAX;
    }
    const int was = read;
    read = i;
    if (isValuelessMark(l->chars[i])) {
      at.push_back(letters.size());
      MarkStand m;
      m.self = out.size();
      m.before = letters.substr(line_from);
      m.whole = m.before.empty();
      if (m.whole) m.before = letters;
      m.placed = xqTLGlyphOffsets(l, i, &m.by);
      if (m.placed) {
        m.riseLeft = riseOverLetter(l, i, -1);
        m.riseRight = riseOverLetter(l, i, 1);
        // A blank, or a blank's gap, between it and its neighbour.
        auto close = [&](int k) {
          const XQTextVisual* c = k >= 0 && k < l->count ? l->chars[k] : nullptr;
          return c && !xqTLIsControlChar(c) && (!xqTLIsSpaceChar(c) || isValuelessMark(c));
        };
        m.leftClose = close(i - 1);
        m.rightClose = close(i + 1);
        const XQTextVisual* c = l->chars[i];
        const float size = c->size > 0 ? c->size : std::fabs(c->fontSize);
        const XQPoint s = xqTLCharStart(c), e = xqTLCharEnd(c);
        m.noAdvance = size > 0 && std::hypot(double(e.x) - s.x, double(e.y) - s.y) < 0.01 * size;
      }
      if (was >= 0) {
        m.reversed = was > i;
      } else {
        opening = out.size();
      }
      out.push_back(std::move(m));
      letters += kMarkStandIn;
      return;
    }
    for (const char16_t u : exportedText(l, i, keep_ligatures, ends)) {
      if (u > 32) letters += u;
    }
  });
  for (size_t k = 0; k < out.size(); ++k) {
    if (at[k] + 1 < letters.size()) out[k].next = letters[at[k] + 1];
  }
  return out;
}

// Where `shown` shows the letter next to its character at `at` on that
// line, to its left (`step` -1) or its right (+1), past blanks; npos for
// none.
size_t shownBeside(const std::u16string& shown, size_t at, int step) {
  for (size_t k = at; step < 0 ? k > 0 : k + 1 < shown.size();) {
    k = step < 0 ? k - 1 : k + 1;
    const char16_t u = shown[k];
    if (u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029) return std::u16string::npos;
    if (u > 32) return k;
  }
  return std::u16string::npos;
}

// The offsets each mark is set at again, from where it stood (`stands`,
// whose placed ones give `by` their old offsets) and the new text as its
// line shows it (`shown`, whose stand-ins from the left answer the stands
// in turn). A mark keeps what ties it to the letter read before it (its
// overlap with it, or that letter drawn back over it, and its rise) where
// the new text keeps its line's text up to it, or where that letter is
// the mark that was (the pieces of one figure drawn with several glyphs).
// It keeps what ties it to the letter read after it where that letter is
// the one that was (in either case), whatever precedes it: a letter drawn
// back over a mark (a struck letter) stays drawn over it, the mark at its
// height off the line. Either way only beside the letter the line shows
// there, in whichever direction it runs. Any other mark goes on the
// baseline.
void markOffsetsAsShown(const std::u16string& shown, const std::vector<MarkStand>& stands,
                        std::vector<std::optional<XQGlyphOffsets>>* by, std::vector<MarkAnchor>* anchors) {
  anchors->assign(by->size(), MarkAnchor());
  std::vector<size_t> at;  // where each stand-in stands in `shown`
  for (size_t k = 0; k < shown.size(); ++k) {
    if (shown[k] == kMarkStandIn) at.push_back(k);
  }
  // Stand-ins that do not answer the marks one for one keep no offsets.
  if (at.size() != stands.size() || by->size() != stands.size()) {
    for (std::optional<XQGlyphOffsets>& b : *by) b.reset();
    return;
  }
  // Drops what ties the k-th mark to the letter read before it: its rise
  // then goes with the letter after it, which it stood so far above or
  // below, where that one is still drawn over it or back over it.
  auto untie_before = [&](size_t k) {
    std::optional<XQGlyphOffsets>& b = (*by)[k];
    const MarkStand& m = stands[k];
    (m.reversed ? b->follow : b->overlap) = 0;
    if (!((m.reversed ? b->overlap : b->follow) > 0.01f)) {
      b.reset();
      return;
    }
    const float by_after = m.reversed ? m.riseLeft : m.riseRight;
    const float by_before = m.reversed ? m.riseRight : m.riseLeft;
    b->rise = std::isfinite(by_before) ? by_before : 0.0f;
    if (std::isfinite(by_after)) (*anchors)[k] = MarkAnchor{m.reversed ? -1 : 1, by_after};
  };
  // The marks tied to the one read before them alone (pieces of one
  // figure), with that one's place among them.
  std::vector<std::pair<size_t, size_t>> by_mark;
  for (size_t k = 0; k < stands.size(); ++k) {
    std::optional<XQGlyphOffsets>& b = (*by)[k];
    const MarkStand& m = stands[k];
    if (!b || !m.placed) {
      b.reset();
      continue;
    }
    // Whether the new text shows beside it, to the left (-1) or right, the
    // letter the line showed there, in either case (the same mark, where
    // that was one).
    auto same = [&](int step) {
      size_t mark = SIZE_MAX;
      const char16_t was = step < 0 ? m.left(&mark) : m.right(&mark);
      const size_t p = shownBeside(shown, at[k], step);
      const char16_t now = p == std::u16string::npos ? char16_t(0) : shown[p];
      if (now != was && yzvToLower(now) != yzvToLower(was)) return false;
      if (mark == SIZE_MAX) return true;
      const size_t n = step < 0 ? k - 1 : k + 1;  // that stand-in's place among them
      return n < stands.size() && at[n] == p && stands[n].self == mark;
    };
    // Whether it stands with no blank between it and that letter, in the
    // new text as on the line: a mark's offsets are taken by the character
    // next to it, which a blank's gap would be on the line.
    auto close = [&](int step) {
      const size_t p = at[k] + size_t(step);
      return (step < 0 ? m.leftClose : m.rightClose) && p < shown.size() && shown[p] > 32;
    };
    const int before = m.reversed ? 1 : -1;  // the side of the letter read before it
    float& over_before = m.reversed ? b->follow : b->overlap;
    float& over_after = m.reversed ? b->overlap : b->follow;
    // A mark drawn over the mark before it is a piece of one figure with it.
    const bool piece = !m.keptText && m.readBefore() == kMarkStandIn && over_before > 0.01f && close(before);
    const bool tied_before = same(before) && (m.keptText || piece);
    const bool tied_after = same(-before) && (m.keptText || close(-before));
    if (!tied_after) over_after = 0;
    // A glyph of no advance drawn over the letter after it goes with that
    // letter's height: the letter before it, raised or lowered, may be set
    // at another height in the new text, or a blank put between them.
    const float rise_after = m.reversed ? m.riseLeft : m.riseRight;
    const float rise_before = m.reversed ? m.riseRight : m.riseLeft;
    if (tied_after && m.noAdvance && !piece && std::isfinite(rise_after)) {
      over_before = 0;
      b->rise = std::isfinite(rise_before) ? rise_before : 0.0f;
      (*anchors)[k] = MarkAnchor{m.reversed ? -1 : 1, rise_after};
    } else if (!tied_before) {
      untie_before(k);
    } else if (piece) {
      by_mark.emplace_back(k, m.reversed ? k + 1 : k - 1);
    }
  }
  // A piece whose figure's piece before it lost its place loses its tie
  // to it too.
  for (bool untied = true; untied;) {
    untied = false;
    for (auto& [k, n] : by_mark) {
      if (n == SIZE_MAX || !(*by)[k] || (n < by->size() && (*by)[n])) continue;
      untie_before(k);
      n = SIZE_MAX;
      untied = true;
    }
  }
}

// The document's fonts for a template with a font table: each one's index
// in four hexadecimal digits, its name, "9F" and a blank.
void writeFontTable(xqTranslateContext* ctx) {
  if (!ctx->markup || !ctx->markup->fontTable) return;
  ctx->output += "1FONTS2\n";
  int count = 0;
  XQFontListEntry* list = xqFontListGet(ctx->doc, &count);
  for (int i = 0; list && i < count && i < 0x10000; ++i) {
    const char* bare = xqFontSkipSubsetTag(list[i].name);
    char head[8];
    std::snprintf(head, sizeof head, "%04x", unsigned(i));
    ctx->output += std::string(head) + (bare ? bare : list[i].name) + "9F ";
  }
  yzvErrorClear();
}

int32_t lastPageOf(const xqTranslateContext* ctx) {
  const int32_t count = xqDocGetPageCount(ctx->doc);
  return ctx->lastPage < 0 || ctx->lastPage >= count ? count - 1 : ctx->lastPage;
}

// The galley of the page's boxes that g goes on into on page `page`
// ("NextID" without "NextPg", or with the page's own): the first of the
// boxes, in their order, whose id has the same magnitude, as the engine
// links a page's galleys. A galley naming itself goes on into none.
XQGalley* nextOnSamePage(const std::vector<XQVisual*>& boxes, const XQGalley* g, int32_t page) {
  if (!g || !g->nextId) return nullptr;
  SDF::Obj* dict = xqTLGalleyGetDict(const_cast<XQGalley*>(g));
  SDF::Obj* np = dict ? xqDictFind(dict, "NextPg") : nullptr;
  yzvErrorClear();
  if (np && !(xqObjIsKind(np, 5) && xqObjGetDouble(np) == double(page))) return nullptr;
  for (XQVisual* box : boxes) {
    XQGalley* h = xqTLGalleyOf(box);
    if (h && h->id && std::abs(int64_t(h->id)) == std::abs(int64_t(g->nextId))) return h != g ? h : nullptr;
  }
  return nullptr;
}

// The galleys of the page that a galley of the same page goes on into
// ("NextID" without "NextPg", or with the page's own), reached from a
// galley no other one names; a ring without such a head gives none. With
// marked_heads, only the chains whose head is marked for export: the
// rest of a chain whose head is not written stands on its own.
std::vector<const XQGalley*> sameChainContinuations(const std::vector<XQVisual*>& boxes, int32_t page,
                                                    bool marked_heads) {
  std::vector<XQGalley*> galleys;
  for (XQVisual* box : boxes) {
    if (XQGalley* g = xqTLGalleyOf(box)) galleys.push_back(g);
  }
  auto nextOnPage = [&](const XQGalley* g) { return nextOnSamePage(boxes, g, page); };
  std::vector<const XQGalley*> named, out;
  for (const XQGalley* g : galleys) {
    if (const XQGalley* n = nextOnPage(g)) named.push_back(n);
  }
  yzvErrorClear();
  if (named.empty()) return out;
  for (const XQGalley* g : galleys) {
    if (std::find(named.begin(), named.end(), g) != named.end()) continue;
    if (marked_heads && !markedForExport(const_cast<XQGalley*>(g))) continue;
    const XQGalley* at = g;
    for (size_t steps = 0; steps < galleys.size(); ++steps) {
      const XQGalley* n = nextOnPage(at);
      if (!n || std::find(out.begin(), out.end(), n) != out.end()) break;
      out.push_back(n);
      at = n;
    }
  }
  yzvErrorClear();
  return out;
}

// ---- Import ----

// An element's text with its children's text in place, and the "a"
// elements met on the way as links over that text.
struct LinkRecord {
  int32_t paragraph;
  // End exclusive: UTF-16 units of the flattened text as read, the line's
  // characters once the unit's text is cleaned.
  size_t start, end;
  std::string target;
};

// A "g" element of the exported text: the units it spans take the
// paragraph's character style of that index.
struct StyleRange {
  size_t start, end;  // end exclusive
  int style;
};

// Empty elements a translation tool may leave inline, standing for no text.
bool isInlinePlaceholder(const char* name) {
  static constexpr const char* kKnown[] = {"g", "a", "x", "bx", "ex", "ph", "bpt", "ept", "it", "mrk", "sub"};
  for (const char* k : kKnown) {
    if (std::strcmp(name, k) == 0) return true;
  }
  return false;
}

// Inline elements whose content is native code, not text.
bool isNativeCode(const char* name) {
  static constexpr const char* kCode[] = {"ph", "bpt", "ept", "it"};
  for (const char* k : kCode) {
    if (name && std::strcmp(name, k) == 0) return true;
  }
  return false;
}

// The placeholders of a paragraph's marks ("<x id='FID-vN'/>") in a
// target: each one that names a mark of the paragraph, once, stands in the
// text as a stand-in character, and its mark goes there once the text is in.
struct MarkPlaces {
  size_t count = 0;            // the paragraph's marks
  std::vector<size_t> at;      // each stand-in's unit in the text
  std::vector<size_t> which;   // the mark each stands for, from 0
  std::vector<std::string> bad;  // ids naming no mark of it, or one placed already
  std::vector<bool> placed;      // by mark, once one is asked for
};

// A placeholder of a mark: its paragraph id and number, false for any
// other "x" element (a tool's own, which stands for no text).
bool markPlaceholderId(ezxml_t e, int32_t* fid, int32_t* number) {
  const char* id = e && e->name && std::strcmp(e->name, "x") == 0 ? ezxml_attr(e, "id") : nullptr;
  if (!id) return false;
  char tail = 0;
  return std::sscanf(id, "%d-v%d%c", fid, number, &tail) == 2;
}

// Inline tags of a target the import cannot carry out, named in its
// warnings: a style run whose id the export did not write for the paragraph
// (its text goes in plain), a placeholder standing for nothing the
// paragraph holds (it goes).
struct InlineMisfits {
  std::vector<std::string> styleIds;
  std::vector<std::string> placeholders;
  // Native code a tool put in the target ("<ph id='1'>" and what it held):
  // code of another format, left out of the page's text.
  std::vector<std::string> nativeCodes;
};

// All the text an element holds, its children's included, as written.
void elementText(ezxml_t e, std::string* out, int depth = 0) {
  if (!e || depth > 64 || out->size() > 256) return;
  const std::string txt = e->txt ? e->txt : "";
  size_t pos = 0;
  for (ezxml_t c = e->child; c; c = c->ordered) {
    const size_t off = std::min(c->off, txt.size());
    if (off > pos) out->append(txt, pos, off - pos);
    pos = std::max(pos, off);
    elementText(c, out, depth + 1);
  }
  if (pos < txt.size()) out->append(txt, pos, std::string::npos);
}

// An element's name and id as written, for a warning, without its
// closing bracket: "<ph id='1'", each cut short.
std::string tagOpening(ezxml_t e) {
  std::string tag = "<";
  tag.append(e->name, std::min<size_t>(std::strlen(e->name), 16));
  if (const char* id = ezxml_attr(e, "id")) {
    tag += " id='";
    tag.append(id, std::min<size_t>(std::strlen(id), 64));
    tag += "'";
  }
  return tag;
}

// How an element of native code was written, for a warning, with the code
// it held: "<ph id='1'> “<b>”". Empty for one that holds nothing.
std::string nativeCodeTag(ezxml_t e) {
  std::string code;
  elementText(e, &code);
  if (code.find_first_not_of(" \t\r\n") == std::string::npos) return {};
  const std::string tag = tagOpening(e) + ">";
  // Cut at a character's start, not inside one.
  if (code.size() > 40) {
    size_t cut = 40;
    while (cut > 0 && (static_cast<unsigned char>(code[cut]) & 0xC0) == 0x80) --cut;
    code = code.substr(0, cut) + "…";
  }
  return tag + " “" + code + "”";
}

// How a placeholder element was written, for a warning: "<x id='77'/>".
std::string placeholderTag(ezxml_t e) { return tagOpening(e) + "/>"; }

void flatten(ezxml_t e, std::u16string* out, std::vector<LinkRecord>* links, int32_t paragraph, int depth,
             std::vector<StyleRange>* styles = nullptr, std::vector<std::string>* unknown = nullptr,
             MarkPlaces* marks = nullptr, InlineMisfits* misfits = nullptr) {
  if (!e || depth > 256) return;
  const std::string txt = e->txt ? e->txt : "";
  size_t pos = 0;
  for (ezxml_t c = e->child; c; c = c->ordered) {
    const size_t off = std::min(c->off, txt.size());
    if (off > pos) *out += Wide(txt.substr(pos, off - pos));
    pos = std::max(pos, off);
    const size_t start = out->size();
    // A line break element, however deep inside inline markup and however
    // written ("<br/>", "<br />", "<BR/>", or the placeholder of a line
    // break, "<x ctype='lb'/>"), is a forced line break.
    const char* ctype =
        c->name && (std::strcmp(c->name, "x") == 0 || std::strcmp(c->name, "ph") == 0) ? ezxml_attr(c, "ctype") : nullptr;
    const bool line_break = c->name && (yzvStrICmp(c->name, "br") == 0 || (ctype && std::strcmp(ctype, "lb") == 0));
    if (line_break) *out += u'\r';
    // Any other empty placeholder stands for nothing the engine can place:
    // it goes, named.
    if (misfits && !line_break && c->name && !c->child &&
        (std::strcmp(c->name, "x") == 0 || std::strcmp(c->name, "bx") == 0 || std::strcmp(c->name, "ex") == 0)) {
      int32_t fid = 0, number = 0;
      if (!(marks && markPlaceholderId(c, &fid, &number))) misfits->placeholders.push_back(placeholderTag(c));
    }
    if (int32_t fid = 0, number = 0; marks && markPlaceholderId(c, &fid, &number)) {
      const size_t mark = size_t(number - 1);
      if (marks->placed.size() != marks->count) marks->placed.assign(marks->count, false);
      if (fid == paragraph && number >= 1 && mark < marks->count && !marks->placed[mark]) {
        marks->placed[mark] = true;
        marks->at.push_back(out->size());
        marks->which.push_back(mark);
        *out += kMarkStandIn;
      } else {
        marks->bad.push_back(ezxml_attr(c, "id"));
      }
    }
    // Markup no map of the template reads back as a character gives no
    // text: the import names it.
    if (unknown && c->name && !line_break && !c->child && (!c->txt || !c->txt[0]) && !isInlinePlaceholder(c->name)) {
      unknown->push_back(c->name);
    }
    // A placeholder's content is the native code of the format a tool
    // took the text from (a "<b>" it kept out of the words), no text of
    // the page: written in, it printed as the words' own.
    if (!isNativeCode(c->name)) {
      flatten(c, out, links, paragraph, depth + 1, styles, unknown, marks, misfits);
    } else if (misfits && !line_break) {
      // Left out, it is named: the words it held (a tool that kept a
      // code's alternative text there) are not on the page.
      std::string tag = nativeCodeTag(c);
      if (!tag.empty()) misfits->nativeCodes.push_back(std::move(tag));
    }
    if (c->name && std::strcmp(c->name, "a") == 0) {
      const char* href = ezxml_attr(c, "href");
      if (href && links) links->push_back({paragraph, start, out->size(), href});
    }
    if (c->name && std::strcmp(c->name, "g") == 0 && styles) {
      int fid = 0, index = 0;
      const char* id = ezxml_attr(c, "id");
      const bool own = id && std::sscanf(id, "%d-%d", &fid, &index) == 2 && index >= 0;
      if (misfits && !(own && fid == paragraph)) {
        // Another paragraph's style, or none the export writes: the text
        // goes in plain.
        misfits->styleIds.push_back(id ? std::string(id).substr(0, 64) : std::string());
      } else if (own && index > 0 && out->size() > start) {
        styles->push_back({start, out->size(), index});
      }
    }
  }
  if (pos < txt.size()) *out += Wide(txt.substr(pos));
}

// What a character style gives the text it is put back on.
struct KeptStyle {
  PDF::YzvFont* font;
  float size, rise;  // rise: points above the line's baseline
  bool haveColour;
  XQColour colour;
  uint8_t underline, strike;
  // How far new text set after one of its characters stands off the
  // baseline: all of the rise, whether a matrix of its own (a footnote
  // mark or a subscript set by a Td of its own) or the text rise gave it,
  // as new text goes in where that character's glyph starts, without the
  // rise. Taken as the matrix's share alone, a translation after a number
  // raised by the text rise stood the whole note that much high.
  float lift;
  // Drawn more than once to look bold (the file's own copy at its offset,
  // or the engine's three copies), as the style reads it.
  uint8_t bold;
  int8_t boldOffset;
  // The render mode and, for text that strokes, its line width and stroke
  // colour: a run the file filled and stroked to look bold.
  uint8_t render;
  float lineWidth;
  bool haveStroke;
  XQColour stroke;
  // The shadow drawn under the text, or null.
  const XQTextShadow* shadow;
};

std::vector<KeptStyle> keepStyles(XQTextLine* line, XQBaseStyle base, XQPageLinkCache* links = nullptr) {
  std::vector<KeptStyle> out;
  int count = 0;
  XQCharStyle** table = xqTLComputeCharStylesCached(line, nullptr, &count, links, base);
  for (int i = 0; i < count; ++i) {
    const XQCharStyle& s = *table[i];
    KeptStyle k{s.font,      s.size,        s.rise,       s.colour != nullptr, XQColour{}, s.underline,
                s.strike,    s.rise,        s.bold,       s.boldOffset,        s.render,   s.lineWidth,
                s.stroke != nullptr,        XQColour{},   s.shadow};
    if (s.colour) {
      k.colour = *s.colour;
      k.colour.alternate = nullptr;
      k.colour.table = nullptr;
    }
    if (s.stroke) {
      k.stroke = *s.stroke;
      k.stroke.alternate = nullptr;
      k.stroke.table = nullptr;
    }
    out.push_back(k);
  }
  xqCharStylesFree(table, count);
  return out;
}

// Puts a kept colour back where the character style read it from: the
// stroke of stroke-only text, the fill of any other. The render mode is the
// character's own and stays: setting the colour as a user does would fill
// a scan's invisible text layer over its image, and stroked text too.
int restoreColour(XQTextVisual* c, XQTextLine* l, void* data) {
  const auto* colour = static_cast<const XQColour*>(data);
  // A style of text without a fill keeps no colour to put back.
  if (colour->type == 0) return 0;
  const bool stroke_only = (c->render & 0x07) == 1;
  const XQColour* now = xqTextColourGet(stroke_only ? &c->stroke : &c->fill);
  if (now && !xqColourDiffers(now, colour)) return 0;
  const int mode = c->render & 0x07;
  XQColour copy = *colour;
  const int rc = stroke_only ? xqVisSetStrokeColour(l->page, &c->header, &copy, 0)
                             : xqVisSetFillColour(l->page, &c->header, &copy, 0, 0);
  c->render = uint8_t((c->render & ~0x07) | mode);
  return rc;
}

// Puts a kept bold drawing back on a character: a glyph the file drew
// twice has its copy at the same offset again, text the engine drew bold
// its three copies. New text takes the look of the character it went in
// after, which may be bold where its style is not, so the plain style is
// put back as well. A blank's copy draws nothing: blanks go plain.
int restoreBold(XQTextVisual* c, XQTextLine*, void* data) {
  const auto* k = static_cast<const KeptStyle*>(data);
  const bool blank = xqTLIsSpaceChar(c);
  const uint8_t bold = blank ? uint8_t(0) : k->bold;
  const uint8_t offset = bold == kXQBoldTwin ? uint8_t(k->boldOffset) : uint8_t(0);
  c->syntheticBold = bold;
  c->auxByteB = offset;
  // A shadow goes with the text's look as bold does; a blank's draws
  // nothing.
  c->shadow = blank ? nullptr : k->shadow;
  return 0;
}

// `lift` is how far the matrix the new text took stands off the line's
// baseline: the rise is set from the baseline, not from that matrix.
// `bold`: whether any style of the paragraph is drawn bold (else no
// character of it can be, and its drawing is left alone).
// The box's text from one of its characters to another, as a selection
// (xqTLSelectFree); null where either is no longer in the box.
XQTextSelection* selectionOf(XQGalley* g, XQTextVisual* first, XQTextVisual* last) {
  XQTextLine *la = nullptr, *lb = nullptr;
  int ia = 0, ib = 0;
  if (!xqTLFindObject(g->firstLine, first, &la, &ia) || !xqTLFindObject(g->firstLine, last, &lb, &ib)) return nullptr;
  return xqTLSelectionFromPositions(la, ia, lb, ib);
}

void setStyle(XQTextSelection* s, KeptStyle& k, float lift, bool bold) {
  if (k.font) xqTLSelectSetFont(s, k.font);
  // The style gives every character its size: text after a small run
  // that came in in the run's look is no mark of its own to keep small.
  if (k.size > 0) xqTLSelectSetFontSize(s, k.size, true, false);
  if (k.haveColour) xqTLSelectChangeChars(s, "fill colour", restoreColour, &k.colour, 0, 0);
  xqTLSelectSetRise(s, k.rise - lift);
  xqTLSelectSetDecoration(s, 0, k.underline);
  xqTLSelectSetDecoration(s, 1, k.strike);
  if (bold) xqTLSelectChangeChars(s, "bold", restoreBold, &k, 0, 1);
}

// A paragraph whose first line opens with a mark set off its text (a
// note's number, raised by the text rise or a matrix of its own): that
// line's text starts elsewhere than its first glyph. (Only a mark that
// stands above its text is taken down from: new text set after one below
// it, a figure's lowered label, keeps its rise from the mark's matrix.)
bool opensWithRaisedMark(const ParaRef& p, size_t label) {
  if (label != 0 || p.chars.empty() || p.chars.front().second != 0) return false;
  const XQTextLine* l = p.chars.front().first;
  if (!l || l->count <= 0) return false;
  const XQPoint text = xqTLTextStart(l), glyph = xqTLCharStart(l->chars[0]);
  return text.x != glyph.x || text.y != glyph.y;
}

// How far the new text of a paragraph opened by a raised mark stands off
// the baseline its text stood on (`body`, its start before the import), up
// the text's own upright: new text goes in where the glyph of the
// character it follows starts, on that glyph's rise, and a reflow may set
// a line again on its baseline (a turned line is): the height is read
// where the text now stands, not taken from the mark's rise.
float standsOffBaseline(const ParaRef& p, size_t from, XQPoint body) {
  for (size_t k = from; k < p.chars.size(); ++k) {
    const XQTextVisual* c = p.chars[k].first->chars[p.chars[k].second];
    if (xqTLIsControlChar(c)) continue;
    const float ux = c->matrix[2], uy = c->matrix[3];
    const float up = std::hypot(ux, uy);
    if (!(up > 1e-6f) || !std::isfinite(up)) return 0;
    // The new characters take no rise: their matrix stands where they do.
    const float off = ((c->matrix[4] - body.x) * ux + (c->matrix[5] - body.y) * uy) / up;
    return std::isfinite(off) ? off : 0;
  }
  return 0;
}

// After a raised note number the whole unit stood as high as the number,
// its lines' matrices with it, and a rise set from the baseline less that
// height (its words lowered by as much, its blanks not) kept its text in
// place. For such a paragraph the text from `from` on is taken down by
// `lift` (points above the baseline, up the glyphs' upright) onto its
// lines' text baseline before its styles go back on, so that only the
// number keeps a rise, as typing and Replace Text leave it.
int lowerOntoBaseline(const ParaRef& p, size_t from, float lift) {
  if (!(std::fabs(lift) > 0.0005f) || !std::isfinite(lift) || from >= p.chars.size()) return 0;
  std::vector<XQTextLine*> lines;
  for (size_t k = from; k < p.chars.size(); ++k) {
    XQTextLine* l = p.chars[k].first;
    if (lines.empty() || lines.back() != l) lines.push_back(l);
  }
  // A column's rise stands across it: left as it is.
  if (std::any_of(lines.begin(), lines.end(), [](const XQTextLine* l) { return xqTLLineIsVertical(l); })) return 0;
  for (size_t k = from; k < p.chars.size(); ++k) {
    XQTextLine* l = p.chars[k].first;
    XQTextVisual* c = l->chars[p.chars[k].second];
    // Down the glyph's own upright, as a rise raises it.
    const float ux = c->matrix[2], uy = c->matrix[3];
    const float up = std::hypot(ux, uy);
    if (!(up > 1e-6f) || !std::isfinite(up)) continue;
    xqTLMoveChar(c, {-lift * ux / up, -lift * uy / up});
    if (!xqTLIsControlChar(c)) {
      if (const int status = xqPageMarkModified(l->page, &c->header)) return status;
    }
  }
  for (XQTextLine* l : lines) {
    l->origin = xqTLTextStart(l);
    l->baseline = xqPageToDisplay(l->page, l->origin).y;
    xqTLComputeBBox(l);
    l->changed = 1;
    xqPageNextSerial(l->page);
  }
  return 0;
}

// Puts the styles of the "g" ranges back on the translated paragraph. The
// characters are taken first: each change may lay the paragraph out anew.
void applyStyles(const ParaRef& p, const std::vector<StyleRange>& ranges, std::vector<KeptStyle>& kept, float lift) {
  XQGalley* g = p.chars.empty() ? nullptr : xqTLGalleyOfLine(p.chars.front().first);
  if (!g) return;
  struct Span {
    XQTextVisual* first;
    XQTextVisual* last;
    int style;
  };
  std::vector<Span> spans;
  const bool bold =
      std::any_of(kept.begin(), kept.end(), [](const KeptStyle& k) { return k.bold != 0 || k.shadow != nullptr; });
  // The ranges count the text as it reads. A paragraph with right-to-left
  // letters stands on its lines as shown: each range is set as the
  // stretches of its characters that stand side by side on a line (a
  // Latin name in a Hebrew line is one, a Hebrew run the other way round,
  // a run across a line's end one on each line). Taken as shown, the
  // ranges fell on other words, and a Latin name lost its face.
  ParaRef ordered;
  const ParaRef& read = unitOrder(p, ordered);
  const bool shown_apart = &read != &p;
  std::unordered_map<const XQTextLine*, size_t> line_at;
  if (shown_apart) {
    for (const auto& [l, i] : p.chars) line_at.emplace(l, line_at.size());
  }
  for (const StyleRange& r : ranges) {
    if (r.style < 0 || size_t(r.style) >= kept.size() || r.start >= read.chars.size() || r.end <= r.start) continue;
    const size_t last = std::min(r.end, read.chars.size()) - 1;
    if (!shown_apart) {
      spans.push_back({p.chars[r.start].first->chars[p.chars[r.start].second],
                       p.chars[last].first->chars[p.chars[last].second], r.style});
      continue;
    }
    std::vector<std::pair<XQTextLine*, int>> places(read.chars.begin() + std::ptrdiff_t(r.start),
                                                    read.chars.begin() + std::ptrdiff_t(last) + 1);
    std::stable_sort(places.begin(), places.end(), [&](const auto& a, const auto& b) {
      if (a.first != b.first) return line_at[a.first] < line_at[b.first];
      return a.second < b.second;
    });
    for (size_t k = 0; k < places.size();) {
      size_t e = k;
      while (e + 1 < places.size() && places[e + 1].first == places[k].first &&
             places[e + 1].second == places[e].second + 1) {
        ++e;
      }
      spans.push_back({places[k].first->chars[places[k].second], places[e].first->chars[places[e].second], r.style});
      k = e + 1;
    }
  }
  for (const Span& span : spans) {
    XQTextSelection* s = selectionOf(g, span.first, span.last);
    if (!s) continue;
    setStyle(s, kept[size_t(span.style)], lift, bold);
    xqTLSelectFree(s);
    yzvErrorClear();
  }
}

// Whether the new text may have come in without some look of its styles
// that the replace does not carry: an underline, a strike-through, or a
// render mode other than its neighbours' (new text takes the look of the
// character it goes in after).
void warn(xqTranslateContext* ctx, int code, const std::string& text);

bool looksToRestore(const std::vector<KeptStyle>& kept) {
  for (const KeptStyle& k : kept) {
    if (k.underline || k.strike || k.render != kept.front().render) return true;
  }
  return false;
}

bool rendersAlike(const XQTextVisual* c, const KeptStyle& k) {
  const int mode = c->render & 0x07;
  if (mode != k.render) return false;
  const bool strokes = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  return !strokes || std::fabs(c->lineWidth - k.lineWidth) <= 0.05f;
}

// Puts a kept render mode back on a character, between the modes that
// only paint (fill, stroke, both): stroking takes the style's line and
// colour. Modes that clip or hide are the file's own and are left.
int restoreRender(XQTextVisual* c, XQTextLine* l, void* data) {
  const auto* k = static_cast<const KeptStyle*>(data);
  // A blank draws nothing in any mode: it is left in the one it came in.
  if (xqTLIsSpaceChar(c) || rendersAlike(c, *k) || (c->render & 0x07) > 2 || k->render > 2) return 0;
  if (k->render != 0 && k->haveStroke) {
    XQColour copy = k->stroke;
    if (const int rc = xqVisSetStrokeColour(l->page, &c->header, &copy, 0)) return rc;
  }
  c->render = uint8_t((c->render & ~0x07) | k->render);
  if (k->render != 0) c->lineWidth = k->lineWidth;
  return 0;
}

// After the styles of the "g" ranges went back on, the looks a replace
// does not carry are put back on every character of the unit's new text
// (from `from`) where they differ from its style's: the underline and
// strike-through and the render mode of the page's runs. Text outside the
// ranges is in `first_style`. A look that cannot go back is named.
// The paragraph's characters, read before the styles go back on: each
// change may lay the paragraph out anew, and its places with it.
std::vector<XQTextVisual*> paraChars(const ParaRef& p) {
  std::vector<XQTextVisual*> out;
  out.reserve(p.chars.size());
  for (auto [l, i] : p.chars) out.push_back(l->chars[i]);
  return out;
}

void restoreLooks(xqTranslateContext* ctx, int32_t unit_id, XQGalley* g, const std::vector<XQTextVisual*>& chars,
                  size_t from, const std::vector<StyleRange>& ranges, int first_style, std::vector<KeptStyle>& kept) {
  if (!g || from >= chars.size() || first_style < 0 || size_t(first_style) >= kept.size()) return;
  std::vector<int> style(chars.size(), first_style);
  for (const StyleRange& r : ranges) {
    if (r.style < 0 || size_t(r.style) >= kept.size()) continue;
    for (size_t k = std::max(r.start, from); k < std::min(r.end, chars.size()); ++k) style[k] = r.style;
  }
  const auto at = [&](size_t k) { return chars[k]; };
  struct Span {
    XQTextVisual* first;
    XQTextVisual* last;
    int style;
    bool render, decoration;
  };
  std::vector<Span> spans;
  for (size_t k = from; k < chars.size();) {
    const int s = style[k];
    size_t end = k;
    bool render = false, decoration = false;
    XQTextVisual *first = nullptr, *last = nullptr;
    for (; end < chars.size() && style[end] == s; ++end) {
      XQTextVisual* c = at(end);
      if (xqTLIsControlChar(c)) continue;
      if (!first) first = c;
      last = c;
      if (xqTLIsSpaceChar(c)) continue;
      render = render || !rendersAlike(c, kept[size_t(s)]);
      decoration = decoration || (xqTLCharDecorationOn(c, 0) != 0) != (kept[size_t(s)].underline != 0) ||
                   (xqTLCharDecorationOn(c, 1) != 0) != (kept[size_t(s)].strike != 0);
    }
    if (first && (render || decoration)) spans.push_back({first, last, s, render, decoration});
    k = end;
  }
  std::set<std::string> lost;
  for (const Span& span : spans) {
    XQTextSelection* s = selectionOf(g, span.first, span.last);
    if (!s) continue;
    KeptStyle& k = kept[size_t(span.style)];
    if (span.decoration) {
      xqTLSelectSetDecoration(s, 0, k.underline);
      xqTLSelectSetDecoration(s, 1, k.strike);
    }
    if (span.render) xqTLSelectChangeChars(s, "render", restoreRender, &k, 0, 1);
    xqTLSelectFree(s);
    yzvErrorClear();
  }
  if (spans.empty()) return;
  // What did not go back, read from the characters as they now stand.
  for (size_t k = from; k < chars.size(); ++k) {
    XQTextLine* l = nullptr;
    int i = 0;
    const XQTextVisual* c = at(k);
    if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c) || !xqTLFindObject(g->firstLine, c, &l, &i)) continue;
    const KeptStyle& want = kept[size_t(style[k])];
    if (!rendersAlike(c, want)) {
      lost.insert(want.render == 2 ? "stroked bold" : "render mode " + std::to_string(want.render));
    }
    if ((xqTLCharDecorationOn(c, 0) != 0) != (want.underline != 0)) lost.insert(want.underline ? "underline" : "no underline");
    if ((xqTLCharDecorationOn(c, 1) != 0) != (want.strike != 0)) {
      lost.insert(want.strike ? "strike-through" : "no strike-through");
    }
  }
  if (lost.empty()) return;
  std::string what;
  for (const std::string& w : lost) what += (what.empty() ? "" : ", ") + w;
  warn(ctx, 50, "Paragraph " + std::to_string(unit_id) + ": part of its new text is not set in its old style: " + what);
}

// ---- Tagged content through an import ----

// A piece of a unit's text shown in one marked-content sequence: the
// sequence, the structure element that owns it, how many characters it
// held and (for naming) how its text began.
struct TaggedPiece {
  SDF::Obj* element;
  int32_t markedContent;
  uint32_t mcProps;
  // Where its text object stood in the content: new text is written
  // after the end of the object its character came from, in the
  // sequences open there.
  int32_t endId, contentIndex, orderIndex;
  size_t count;
  std::u16string text;
};

// A run of the unit's text in one character style, as the export wrote it
// (a "g" range, or the text between): its pieces in order.
struct TaggedRun {
  int style;
  std::vector<TaggedPiece> pieces;
};

// Where a tagged unit's text stood before the import: new text goes in in
// the look, and so in the marked content, of the character it follows, and
// would all stand in one sequence (a note mark's Link left empty, its
// number read as the paragraph's text). Empty where the paragraph is not
// tagged or stood in one sequence only.
struct TaggedPlan {
  std::vector<TaggedRun> runs;
};

bool inPiece(const TaggedPiece& p, const XQTextVisual* c) {
  return p.element == c->structItem && p.markedContent == c->markedContent && p.mcProps == c->header.mcProps;
}

// The runs of style, and their pieces, of the paragraph's characters from
// `from` (after its label); `styles`: the number of its character styles.
// A blank goes with the run before it, as it does with the export's runs.
TaggedPlan taggedPlanOf(const ParaRef& p, size_t from, int styles) {
  TaggedPlan plan;
  if (styles <= 0 || hasRightToLeft(p)) return plan;
  bool tagged = false;
  for (size_t k = from; k < p.chars.size() && !tagged; ++k) tagged = p.chars[k].first->chars[p.chars[k].second]->structItem;
  if (!tagged) return plan;
  size_t pieces = 0;
  for (size_t k = from; k < p.chars.size(); ++k) {
    const XQTextVisual* c = p.chars[k].first->chars[p.chars[k].second];
    if (xqTLIsControlChar(c)) continue;
    const bool blank = xqTLIsSpaceChar(c);
    const int style = std::clamp(xqTLCharStyleIndex(c), 0, styles - 1);
    if (plan.runs.empty()) {
      plan.runs.push_back({blank ? -1 : style, {}});
    } else if (!blank && plan.runs.back().style < 0) {
      plan.runs.back().style = style;
    } else if (!blank && plan.runs.back().style != style) {
      plan.runs.push_back({style, {}});
    }
    std::vector<TaggedPiece>& in = plan.runs.back().pieces;
    if (in.empty() || !inPiece(in.back(), c)) {
      in.push_back({c->structItem, c->markedContent, c->header.mcProps, c->endId, c->header.contentIndex,
                    c->header.orderIndex, 0, {}});
      ++pieces;
    }
    ++in.back().count;
    if (in.back().text.size() < 24) in.back().text += charText(c, true);
  }
  if (pieces < 2) plan.runs.clear();
  return plan;
}

// The element that holds most of a run's characters (an artifact is none).
SDF::Obj* mostOf(const std::vector<TaggedPiece>& pieces) {
  std::vector<std::pair<SDF::Obj*, size_t>> tally;
  for (const TaggedPiece& q : pieces) {
    if (!q.element) continue;
    auto it = std::find_if(tally.begin(), tally.end(), [&](const auto& t) { return t.first == q.element; });
    if (it == tally.end()) {
      tally.push_back({q.element, q.count});
    } else {
      it->second += q.count;
    }
  }
  SDF::Obj* best = nullptr;
  size_t most = 0;
  for (const auto& [e, n] : tally) {
    if (n > most) best = e, most = n;
  }
  return best;
}

// A share of a run's new text: characters [start, end) go to the run's
// `piece`th own sequence.
struct TaggedShare {
  size_t piece, start, end;
};

// Whether a sequence's old text is a number in itself (a page number, a
// note mark): it takes back that number where the new text holds it.
bool numberMark(const std::u16string& t) {
  if (t.empty() || t.size() > 6) return false;
  const bool digits = std::all_of(t.begin(), t.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
  const bool roman = t.size() <= 5 && std::all_of(t.begin(), t.end(), [](char16_t c) {
                       return std::u16string_view(u"ivxlcdm").find(c) != std::u16string_view::npos;
                     });
  return digits || roman;
}

bool letterOrDigit(const std::u16string& t) {
  if (t.empty()) return false;
  const char16_t c = t.front();
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0xC0;
}

std::u16string trimmed(const std::u16string& t) {
  size_t a = 0, b = t.size();
  while (a < b && (t[a] == u' ' || t[a] == u'\t' || t[a] == 0xA0)) ++a;
  while (b > a && (t[b - 1] == u' ' || t[b - 1] == u'\t' || t[b - 1] == 0xA0)) --b;
  return t.substr(a, b - a);
}

// Shares a run's new text (`text`, one entry a character; `blank`: its
// word spaces) out among the run's own sequences (`own`, in order), so
// that they read, one after the other, as the text reads: a sequence
// that held a number alone takes that number back, found as a word
// nearest where it stood; the text between such numbers goes to the
// sequences between them by their old lengths, each share ending at a
// word's end. Text with no sequence of its own between numbers goes with
// the number before it (the first number where none stands before).
// Empty where that cannot be done right: a number the new text lacks, or
// text between numbers to be shared by sequences of more than one
// element (which words are whose cannot be told).
std::vector<TaggedShare> shareTaggedRun(const std::vector<std::u16string>& text, const std::vector<bool>& blank,
                                        const std::vector<const TaggedPiece*>& own) {
  const size_t n = text.size(), m = own.size();
  if (m == 0 || n == 0) return {};
  size_t total = 0;
  for (const TaggedPiece* q : own) total += q->count;
  total = std::max<size_t>(total, 1);
  struct Anchor {
    size_t piece, start, end;
  };
  std::vector<Anchor> anchors;
  size_t cursor = 0, before = 0;
  for (size_t j = 0; j < m; ++j) {
    const std::u16string want = trimmed(own[j]->text);
    const bool alone = own[j]->text.size() >= own[j]->count && numberMark(want);
    if (alone) {
      const size_t expect = n * before / total;
      size_t best = n, best_gap = SIZE_MAX;
      for (size_t s = cursor; s < n; ++s) {
        if (s > 0 && letterOrDigit(text[s - 1])) continue;
        std::u16string got;
        size_t e = s;
        while (e < n && got.size() < want.size()) got += text[e++];
        if (got != want || (e < n && letterOrDigit(text[e]))) continue;
        const size_t gap = s > expect ? s - expect : expect - s;
        if (gap < best_gap) best = s, best_gap = gap;
      }
      if (best == n) return {};
      size_t e = best, len = 0;
      while (len < want.size()) len += text[e++].size();
      anchors.push_back({j, best, e});
      cursor = e;
    }
    before += own[j]->count;
  }
  std::vector<TaggedShare> shares;
  // The gaps: before each number and after the last.
  size_t prev_piece = 0, prev_end = 0;
  for (size_t a = 0; a <= anchors.size(); ++a) {
    const size_t gap_start = prev_end, gap_end = a < anchors.size() ? anchors[a].start : n;
    const size_t first = prev_piece, last = a < anchors.size() ? anchors[a].piece : m;
    if (a < anchors.size()) prev_piece = anchors[a].piece + 1, prev_end = anchors[a].end;
    if (gap_end <= gap_start) {
      if (a < anchors.size()) shares.push_back({anchors[a].piece, anchors[a].start, anchors[a].end});
      continue;
    }
    if (first >= last) {
      // No sequence of its own: with the number before, else the next.
      if (!shares.empty()) {
        shares.back().end = gap_end;
      } else if (a < anchors.size()) {
        anchors[a].start = gap_start;
      }
      if (a < anchors.size()) shares.push_back({anchors[a].piece, anchors[a].start, anchors[a].end});
      continue;
    }
    size_t sum = 0, count = 0;
    for (size_t j = first; j < last; ++j) {
      if (own[j]->element != own[first]->element) return {};
      count += own[j]->count;
    }
    count = std::max<size_t>(count, 1);
    const size_t span = gap_end - gap_start;
    size_t start = gap_start;
    for (size_t j = first; j < last; ++j) {
      sum += own[j]->count;
      size_t end = gap_end;
      if (j + 1 < last) {
        // The word space nearest its share opens the next.
        const size_t target = gap_start + (span * sum + count / 2) / count;
        size_t best = gap_end, best_gap = SIZE_MAX;
        for (size_t k = start; k < gap_end; ++k) {
          if (!blank[k] || (k > gap_start && blank[k - 1])) continue;
          const size_t d = k > target ? k - target : target - k;
          if (d < best_gap) best = k, best_gap = d;
        }
        end = best;
      }
      if (end > start) shares.push_back({j, start, end});
      start = end;
    }
    if (a < anchors.size()) shares.push_back({anchors[a].piece, anchors[a].start, anchors[a].end});
  }
  return shares;
}

int putTaggedPiece(XQTextVisual* c, XQTextLine*, void* data) {
  const auto* to = static_cast<const std::unordered_map<const XQTextVisual*, const TaggedPiece*>*>(data);
  const auto it = to->find(c);
  if (it == to->end()) return 0;
  c->structItem = it->second->element;
  c->markedContent = it->second->markedContent;
  c->header.mcProps = it->second->mcProps;
  c->endId = it->second->endId;
  c->header.contentIndex = it->second->contentIndex;
  c->header.orderIndex = it->second->orderIndex;
  return 0;
}

// Puts the translated paragraph's text back into the marked content its
// unit's text stood in (`plan`, read before the import): each run of the
// translation's styles (`ranges`, the text outside them in `first_style`)
// into the pieces of the old run it stands for (shareTaggedRun), read in
// the same order as the page. Runs are paired in order where the
// translation keeps the old runs' styles in order, else each by its place
// among the runs of its style. A run that cannot be shared out right
// goes whole into its own first sequence; an artifact's sequence takes
// no new text. An element left without text is named: its words stand
// in the paragraph's own.
void putBackTagged(xqTranslateContext* ctx, int32_t unit_id, const ParaRef& p, size_t from,
                   const std::vector<StyleRange>& ranges, int first_style, int styles, const TaggedPlan& plan) {
  if (plan.runs.empty() || from >= p.chars.size() || styles <= 0) return;
  XQGalley* g = xqTLGalleyOfLine(p.chars.front().first);
  if (!g) return;
  const std::vector<XQTextVisual*> chars = paraChars(p);
  std::vector<int> style(chars.size(), std::clamp(first_style, 0, styles - 1));
  for (const StyleRange& r : ranges) {
    if (r.style < 0 || r.style >= styles) continue;
    for (size_t k = std::max(r.start, from); k < std::min(r.end, chars.size()); ++k) style[k] = r.style;
  }
  struct Run {
    int style;
    std::vector<size_t> at;
  };
  std::vector<Run> runs;
  for (size_t k = from; k < chars.size(); ++k) {
    const XQTextVisual* c = chars[k];
    const bool blank = xqTLIsSpaceChar(c) || xqTLIsControlChar(c);
    if (runs.empty()) {
      runs.push_back({blank ? -1 : style[k], {}});
    } else if (!blank && runs.back().style < 0) {
      runs.back().style = style[k];
    } else if (!blank && runs.back().style != style[k]) {
      runs.push_back({style[k], {}});
    }
    runs.back().at.push_back(k);
  }
  bool in_order = runs.size() == plan.runs.size();
  for (size_t i = 0; in_order && i < runs.size(); ++i) in_order = runs[i].style == plan.runs[i].style;
  std::unordered_map<const XQTextVisual*, const TaggedPiece*> to;
  std::unordered_map<int, size_t> seen;
  std::vector<const TaggedPiece*> placed;
  const auto text_of = [&](const Run& r) {
    std::u16string t;
    for (size_t k : r.at) t += charText(chars[k], true);
    return t;
  };
  // The paragraph's own first sequence: where text goes that cannot be
  // shared out right. An artifact's sequence (a leader, a page number set
  // as one) is none of the paragraph's tags and never takes new text.
  const TaggedPiece* first_own = nullptr;
  for (const TaggedRun& o : plan.runs) {
    for (const TaggedPiece& q : o.pieces) {
      if (!first_own && q.element) first_own = &q;
    }
  }
  if (!first_own) return;
  // The sequences in their order: the text, read on, never goes back to
  // an earlier one.
  std::unordered_map<const TaggedPiece*, size_t> order;
  for (const TaggedRun& o : plan.runs) {
    for (const TaggedPiece& q : o.pieces) order.emplace(&q, order.size());
  }
  const TaggedPiece* last_given = nullptr;
  for (size_t i = 0; i < runs.size(); ++i) {
    const Run& r = runs[i];
    const TaggedRun* old = nullptr;
    if (in_order) {
      old = &plan.runs[i];
    } else {
      size_t nth = seen[r.style]++;
      for (const TaggedRun& o : plan.runs) {
        if (o.style != r.style) continue;
        old = &o;
        if (nth-- == 0) break;
      }
    }
    const size_t n = r.at.size();
    if (n == 0) continue;
    const auto give = [&](size_t a, size_t b, const TaggedPiece* q) {
      for (size_t k = a; k < b; ++k) to[chars[r.at[k]]] = q;
      if (b > a) placed.push_back(q), last_given = q;
    };
    // A run paired with text before what the last run went into (a run
    // of the heading's style after the text that followed the heading)
    // goes on in that sequence, so the tags read as the page does.
    if (last_given && old && !old->pieces.empty() && order[&old->pieces.front()] <= order[last_given]) {
      give(0, n, last_given);
      continue;
    }
    // A run of a style the old text did not hold goes on in the sequence
    // before it, else into the paragraph's own first sequence.
    if (!old || old->pieces.empty()) {
      give(0, n, last_given ? last_given : first_own);
      continue;
    }
    // Text the translation leaves as it stood keeps its sequences, each
    // its own characters (an artifact's too: nothing moves into it).
    std::u16string old_text;
    bool whole = true;
    for (const TaggedPiece& q : old->pieces) {
      whole = whole && q.text.size() >= q.count;
      old_text += q.text;
    }
    if (whole && old_text == text_of(r)) {
      size_t start = 0;
      for (const TaggedPiece& q : old->pieces) {
        const size_t end = std::min(n, start + q.count);
        give(start, end, &q);
        start = end;
      }
      continue;
    }
    // A sequence that held only a blank (between a title and its page
    // number) takes no share of the new words: they stay with the words
    // they go with, their blanks between them.
    std::vector<const TaggedPiece*> own, blanks;
    for (const TaggedPiece& q : old->pieces) {
      if (!q.element) continue;
      const bool blank_only = q.text.size() >= q.count && trimmed(q.text).empty();
      (blank_only ? blanks : own).push_back(&q);
    }
    if (own.empty()) own = blanks;
    std::vector<std::u16string> text(n);
    std::vector<bool> blank(n);
    for (size_t k = 0; k < n; ++k) {
      text[k] = charText(chars[r.at[k]], true);
      blank[k] = xqTLIsSpaceChar(chars[r.at[k]]);
    }
    const std::vector<TaggedShare> shares = shareTaggedRun(text, blank, own);
    if (shares.empty()) {
      // Not to be shared out right: all of it, in order, in the run's own
      // first sequence.
      SDF::Obj* const most = mostOf(old->pieces);
      const TaggedPiece* home = own.empty() ? first_own : own.front();
      for (const TaggedPiece* q : own) {
        if (q->element == most) {
          home = q;
          break;
        }
      }
      give(0, n, home);
      continue;
    }
    for (const TaggedShare& s : shares) give(s.start, s.end, own[s.piece]);
  }
  XQTextSelection* s = selectionOf(g, chars[from], chars.back());
  if (!s) return;
  xqTLSelectChangeChars(s, "tagged content", putTaggedPiece, &to, 0, 1);
  xqTLSelectFree(s);
  yzvErrorClear();
  // The elements whose text the new text no longer holds.
  std::vector<SDF::Obj*> held;
  for (const TaggedPiece* q : placed) held.push_back(q->element);
  std::string lost;
  std::vector<SDF::Obj*> named;
  for (const TaggedRun& o : plan.runs) {
    for (const TaggedPiece& q : o.pieces) {
      if (!q.element || std::find(held.begin(), held.end(), q.element) != held.end() ||
          std::find(named.begin(), named.end(), q.element) != named.end()) {
        continue;
      }
      named.push_back(q.element);
      std::string tag = xqTagGetName(q.element);
      yzvErrorClear();
      if (tag.empty()) tag = "element";
      lost += (lost.empty() ? "" : ", ") + tag + " \"" + Utf8(q.text) + "\"";
    }
  }
  if (!lost.empty()) {
    warn(ctx, 50, "Paragraph " + std::to_string(unit_id) + ": tagged elements left empty: " + lost +
                      " (the new text stands in the paragraph's own tags)");
  }
}

// The letters of a unit that went in whole in a fallback font go back to
// the font they were to be set in (their "g" range's style, else `base`)
// where that font shows them: only the letters it lacks stay in the
// fallback. A word space goes with them where a letter beside it goes
// (left in the fallback, its gap is the fallback's width and the line
// mixes faces); between letters that stay, it stays too. `start` and
// `count` give the unit's characters in the paragraph; the ranges count
// the paragraph's characters. True when a letter changed its font.
// A letter whose own font lacks it too, in a run of another weight or
// slant than the font the fallback was found for (`runs->searchedFor`),
// takes a fallback found for its own run's font: a bold word keeps its
// letters bold. Those fonts are added to `runs->found`.
struct RunFallbacks {
  XQDoc* doc = nullptr;
  int32_t language = 0;
  PDF::YzvFont* searchedFor = nullptr;
  std::vector<PDF::YzvFont*> found;
  size_t searches = 0;
  std::unordered_map<PDF::YzvFont*, std::vector<PDF::YzvFont*>> byRun;

  PDF::YzvFont* For(PDF::YzvFont* run, PDF::YzvFont* fallback, const std::vector<uint32_t>& values) {
    if (!doc || !run || !searchedFor || run == searchedFor || xqFontIsEditControl(run)) return nullptr;
    if (xqFontOwnStyle(run) == xqFontOwnStyle(searchedFor) || values.empty()) return nullptr;
    std::u16string text;
    for (uint32_t v : values) yzvAppendCodePoint(text, v);
    auto& fonts = byRun[run];
    for (PDF::YzvFont* f : fonts) {
      if (xqFontShowsText(f, text)) return f;
    }
    // Bounded: a unit of endless new letters asks the fonts a few times.
    constexpr size_t kSearches = 32;
    if (searches >= kSearches) return nullptr;
    ++searches;
    char name[256] = {};
    xqFontGetName(run, name, sizeof name);
    const char* bare = xqFontSkipSubsetTag(name);
    PDF::YzvFont* other = xqFontForCharacters(doc, bare ? bare : "", text.c_str(), run, 0, language);
    yzvErrorClear();
    if (!other || other == run || other == fallback || xqFontIsEditControl(other) || !xqFontShowsText(other, text))
      return nullptr;
    fonts.push_back(other);
    if (std::find(found.begin(), found.end(), other) == found.end()) found.push_back(other);
    return other;
  }
};

bool refontFromFallback(const ParaRef& p, size_t start, size_t count, PDF::YzvFont* fallback, PDF::YzvFont* base,
                        const std::vector<StyleRange>& ranges, const std::vector<KeptStyle>& kept,
                        RunFallbacks* runs) {
  if (!fallback || p.chars.empty() || start >= p.chars.size() || count == 0) return false;
  // The ranges and the neighbours count the text as it reads: a paragraph
  // with right-to-left letters is read in that order for them.
  ParaRef ordered;
  const ParaRef& read = unitOrder(p, ordered);
  const bool shown_apart = &read != &p;
  const size_t end = std::min(read.chars.size(), start + count);
  std::unordered_map<const XQTextVisual*, PDF::YzvFont*> own;
  std::vector<size_t> spaces;
  const auto at = [&](size_t k) { return read.chars[k].first->chars[read.chars[k].second]; };
  const auto wanted = [&](size_t k) {
    PDF::YzvFont* want = base;
    for (const StyleRange& r : ranges) {
      if (k >= r.start && k < r.end && r.style >= 0 && size_t(r.style) < kept.size() && kept[size_t(r.style)].font) {
        want = kept[size_t(r.style)].font;
      }
    }
    return want && want != fallback && !xqFontIsEditControl(want) ? want : nullptr;
  };
  for (size_t k = start; k < end; ++k) {
    const XQTextVisual* c = at(k);
    if (!c || c->font != fallback) continue;
    if (!xqTLIsPrintingChar(c)) {
      if (xqTLIsSpaceChar(c)) spaces.push_back(k);
      continue;
    }
    PDF::YzvFont* want = wanted(k);
    if (!want) continue;
    bool shows = true;
    for (uint32_t v : xqTLCharValues(c)) shows = shows && xqFontCodeForUnicode(want, v) >= 0;
    // A letter joined in the stand-in goes back only where its joined form
    // is drawn too, when the page joins its letters in that font: the
    // plain letter would stand unjoined among joined words there.
    const std::vector<uint32_t> drawn = xqTLCharValues(c, true);
    const std::vector<uint32_t> letter = xqTLCharValues(c);
    if (shows && drawn.size() == 1 && letter.size() == 1 && drawn[0] != letter[0]) {
      const int form = xqArabicPresentationFormIndex(drawn[0], letter[0]);
      if (form > kXQJoinIsolated && xqFontCodeForUnicode(want, drawn[0]) < 0) {
        xqTLLearnJoinForms(p.first, want);
        shows = !xqFontDrawsFormsApart(want) || xqFontJoinFormCode(want, letter[0], XQJoinForm(form)) >= 0;
      }
    }
    if (shows) {
      own.emplace(c, want);
    } else if (PDF::YzvFont* run_fallback = runs ? runs->For(want, fallback, letter) : nullptr) {
      own.emplace(c, run_fallback);
    }
  }
  if (own.empty()) return false;
  // The letters next to a space on either side, by the unit's reading
  // order (the nearest printing character each way, one pass each): the
  // space goes where either of them goes.
  const auto goes = [&](size_t j) -> PDF::YzvFont* {
    const auto it = own.find(at(j));
    return it == own.end() ? nullptr : it->second;
  };
  std::vector<PDF::YzvFont*> before(end - start, nullptr), after(end - start, nullptr);
  PDF::YzvFont* last = nullptr;
  for (size_t k = start; k < end; ++k) {
    before[k - start] = last;
    if (xqTLIsPrintingChar(at(k))) last = goes(k);
  }
  last = nullptr;
  for (size_t k = end; k-- > start;) {
    after[k - start] = last;
    if (xqTLIsPrintingChar(at(k))) last = goes(k);
  }
  for (size_t k : spaces) {
    PDF::YzvFont* want = wanted(k);
    if (want && (before[k - start] == want || after[k - start] == want)) own.emplace(at(k), want);
  }
  // The selection takes in every character the fonts go to: as shown,
  // those read from `start` on stand anywhere on the paragraph's lines.
  const auto [fl, fi] = shown_apart ? p.chars.front() : p.chars[start];
  const auto [ll, li] = shown_apart ? p.chars.back() : p.chars[end - 1];
  XQTextSelection* s = xqTLSelectionFromPositions(fl, fi, ll, li);
  if (!s) {
    yzvErrorClear();
    return false;
  }
  const int status = xqTLSelectSetFontEach(
      s,
      [](const XQTextVisual* c, void* data) -> PDF::YzvFont* {
        const auto& fonts = *static_cast<const std::unordered_map<const XQTextVisual*, PDF::YzvFont*>*>(data);
        const auto it = fonts.find(c);
        return it == fonts.end() ? nullptr : it->second;
      },
      &own, false, true);
  xqTLSelectFree(s);
  yzvErrorClear();
  return status == 0;
}

// The spans of the text's `length` units no range covers, as ranges of
// the first style (0, which the export writes outside any "g" element; a
// labelled item's text takes its own first style).
void addFirstStyleGaps(std::vector<StyleRange>* ranges, size_t length, int first_style) {
  std::vector<StyleRange> sorted = *ranges;
  std::sort(sorted.begin(), sorted.end(), [](const StyleRange& a, const StyleRange& b) { return a.start < b.start; });
  size_t at = 0;
  for (const StyleRange& r : sorted) {
    if (r.start > at) ranges->push_back({at, std::min(r.start, length), first_style});
    at = std::max(at, r.end);
    if (at >= length) break;
  }
  if (at < length) ranges->push_back({at, length, first_style});
}

size_t charCount(const std::u16string& text);

// The characters of a box that its links covered before its first edit,
// each with its link, read once for all the box's units, and the box's
// noted links. touched: the box's place in the context's list.
struct NotedLinkChars {
  size_t touched = SIZE_MAX;
  const XQLinkWords* from = nullptr;  // the noted list read, to tell it was noted anew
  std::unordered_map<const XQTextVisual*, SDF::Obj*> of;
  std::vector<SDF::Obj*> annots;
};

NotedLinkChars noteLinkChars(const xqTranslateContext::TouchedBox& t, size_t touched) {
  NotedLinkChars out;
  out.touched = touched;
  out.from = t.links.data();
  std::unordered_set<const SDF::Obj*> seen;
  auto add = [&](SDF::Obj* annot) {
    if (seen.insert(annot).second) out.annots.push_back(annot);
  };
  for (const XQLinkWords& l : t.links) {
    if (!l.markup && !l.drawn && l.annot) add(l.annot);
  }
  for (const auto& [c, annot] : t.linkedChars) {
    out.of.emplace(c, annot);
    add(annot);
  }
  return out;
}

// A run of one style of a paragraph's old text, with the link over it
// (null for none).
struct StyleRun {
  int style;
  SDF::Obj* annot;
};

// The paragraph's runs by style, before its text goes, each with the link
// over it (`linked`: each linked character's link).
std::vector<StyleRun> styleRunsOf(const ParaRef& p,
                                  const std::unordered_map<const XQTextVisual*, SDF::Obj*>& linked) {
  std::vector<StyleRun> out;
  for (auto [l, i] : p.chars) {
    const XQTextVisual* c = l->chars[i];
    if (xqTLIsControlChar(c)) continue;
    const int style = xqTLCharStyleIndex(c);
    const auto it = linked.find(c);
    SDF::Obj* annot = it == linked.end() ? nullptr : it->second;
    if (out.empty() || out.back().style != style) {
      out.push_back({style, annot});
    } else if (!out.back().annot) {
      out.back().annot = annot;
    }
  }
  return out;
}

// Each link over one run of the old text takes the characters of the
// range the import set in that run's style, where the paragraph has as
// many ranges of the style as it had runs (the k-th run's is the k-th
// range): the translation may have moved the run among its words.
void noteLinkRunsNow(const ParaRef& p, const std::u16string& text, const std::vector<StyleRange>& ranges,
                     const std::vector<StyleRun>& was,
                     std::unordered_map<const SDF::Obj*, std::vector<const XQTextVisual*>>* out) {
  ParaRef ordered;
  if (&unitOrder(p, ordered) != &p) return;
  // The text's characters, as the ranges count them.
  std::vector<uint32_t> codes;
  for (size_t k = 0, units = 1; k < text.size(); k += units) codes.push_back(xqTextCharAt(text, k, &units));
  std::unordered_map<const SDF::Obj*, int> runs_of;
  for (const StyleRun& r : was) {
    if (r.annot) ++runs_of[r.annot];
  }
  std::vector<StyleRange> sorted = ranges;
  std::sort(sorted.begin(), sorted.end(), [](const StyleRange& a, const StyleRange& b) { return a.start < b.start; });
  std::unordered_set<int> done;
  for (const StyleRun& r : was) {
    if (!r.annot || !done.insert(r.style).second) continue;
    std::vector<const StyleRun*> old_runs;
    for (const StyleRun& o : was) {
      if (o.style == r.style) old_runs.push_back(&o);
    }
    std::vector<const StyleRange*> new_runs;
    for (const StyleRange& n : sorted) {
      if (n.style == r.style && n.end > n.start) new_runs.push_back(&n);
    }
    if (old_runs.size() != new_runs.size()) continue;
    for (size_t k = 0; k < old_runs.size(); ++k) {
      SDF::Obj* annot = old_runs[k]->annot;
      // A link over more runs than one has no one range of its own.
      if (!annot || runs_of[annot] != 1) continue;
      std::vector<const XQTextVisual*> chars;
      // Only a range whose characters read as its text is taken: one that
      // reads otherwise (a line's characters counted apart from the
      // text's) leaves the link to find its words by their letters.
      bool reads = true;
      for (size_t at = new_runs[k]->start; at < new_runs[k]->end && at < p.chars.size() && reads; ++at) {
        const XQTextVisual* c = p.chars[at].first->chars[p.chars[at].second];
        reads = at < codes.size() && (xqTLIsControlChar(c) || xqTLCharCode(c) == codes[at]);
        if (!xqTLIsControlChar(c) && !xqTLIsSpaceChar(c)) chars.push_back(c);
      }
      if (reads && !chars.empty()) (*out)[xqObjDirect(annot)] = std::move(chars);
    }
  }
}

// The box's links as its characters stood under them before its first
// edit: each character the export read as linked keeps its link wherever
// it stands now, and no other character of the box takes one of them
// where it now lies under its old rectangle (the words an earlier unit
// pushed down onto it took its link, every style after them numbered a
// place later than the export had). Null for a box without noted links.
XQPageLinkCache* pinLinkedRuns(const ParaRef& p, const NotedLinkChars& noted) {
  if (noted.annots.empty()) return nullptr;
  XQPageLinkCache* out = xqPageLinkCacheNew();
  if (!out) return nullptr;
  for (SDF::Obj* annot : noted.annots) xqPageLinkCachePinnedOnly(out, annot);
  for (auto [l, i] : p.chars) {
    const auto it = noted.of.find(l->chars[i]);
    if (it != noted.of.end()) xqPageLinkCachePin(out, l->chars[i], it->second);
  }
  return out;
}

// Whether a printing character after the paragraph's label is set in its
// body style (the first of its table, by the body rule).
bool bodyAfterLabel(const ParaRef& p, size_t label) {
  for (size_t k = label; k < p.chars.size(); ++k) {
    const XQTextVisual* c = p.chars[k].first->chars[p.chars[k].second];
    if (!xqTLIsControlChar(c) && !xqTLIsSpaceChar(c) && xqTLCharStyleIndex(c) == 0) return true;
  }
  return false;
}

// A paragraph led by a note mark: a footnote's number, smaller than the
// text after it and raised above it. The export writes the text outside
// any "g" element in the paragraph's first style, here the mark's; text a
// translation adds there belongs to the note's text, not to its mark.
struct NoteMark {
  std::u16string text;  // empty: no mark leads the paragraph
  int body = 0;         // the style of the text after it
};

NoteMark leadingNoteMark(const ParaRef& p, size_t label, int first_style, const std::vector<KeptStyle>& kept) {
  constexpr size_t kMaxMark = 4;
  const auto at = [&](size_t k) { return p.chars[k].first->chars[p.chars[k].second]; };
  NoteMark out;
  size_t k = label;
  std::u16string text;
  for (; k < p.chars.size() && k - label <= kMaxMark; ++k) {
    if (xqTLIsControlChar(at(k)) || xqTLCharStyleIndex(at(k)) != first_style) break;
    text += lettersOf(at(k));
  }
  if (k == label || k - label > kMaxMark || text.empty()) return out;
  size_t b = k;
  while (b < p.chars.size() && (xqTLIsControlChar(at(b)) || xqTLIsSpaceChar(at(b)))) ++b;
  if (b >= p.chars.size()) return out;
  const int body = xqTLCharStyleIndex(at(b));
  if (body == first_style || first_style < 0 || body < 0 || size_t(first_style) >= kept.size() ||
      size_t(body) >= kept.size()) {
    return out;
  }
  const KeptStyle& mark = kept[size_t(first_style)];
  const KeptStyle& note = kept[size_t(body)];
  if (!(note.size > 0 && mark.size > 0 && mark.size < 0.9f * note.size && mark.rise > note.rise + 0.1f * note.size)) {
    return out;
  }
  out.text = std::move(text);
  out.body = body;
  return out;
}

// The spans of the text's `length` characters no range covers, for a
// paragraph led by a note mark: where the text begins with the mark, the
// mark takes its own style, and every other span the note's text style.
// A text that begins otherwise keeps its lead in the mark's style where
// "g" ranges follow it (the mark, translated), and in the note's where
// none does.
void addNoteMarkGaps(std::vector<StyleRange>* ranges, const std::u16string& text, size_t length, const NoteMark& mark,
                     int first_style) {
  std::vector<StyleRange> sorted = *ranges;
  std::sort(sorted.begin(), sorted.end(), [](const StyleRange& a, const StyleRange& b) { return a.start < b.start; });
  // The mark's characters at the text's start, where it stands there as a
  // word of its own (a "1" does not lead "12").
  size_t lead = 0;
  if (text.compare(0, mark.text.size(), mark.text) == 0) {
    const size_t mark_chars = charCount(mark.text);
    const bool parted = text.size() == mark.text.size() || !yzvIsAlnum(int32_t(text[mark.text.size()])) ||
                        std::any_of(sorted.begin(), sorted.end(), [&](const StyleRange& r) { return r.start == mark_chars; });
    if (parted) lead = mark_chars;
  } else if (!sorted.empty()) {
    lead = sorted.front().start;
  }
  std::vector<StyleRange> gaps;
  size_t at = 0;
  for (const StyleRange& r : sorted) {
    if (r.start > at) gaps.push_back({at, std::min(r.start, length), mark.body});
    at = std::max(at, r.end);
    if (at >= length) break;
  }
  if (at < length) gaps.push_back({at, length, mark.body});
  for (StyleRange& g : gaps) {
    if (g.start == 0 && lead > 0) {
      sorted.push_back({0, std::min(lead, g.end), first_style});
      g.start = std::min(lead, g.end);
    }
    if (g.end > g.start) sorted.push_back(g);
  }
  // Runs of one style that meet are set as one, in one layout of the
  // paragraph: set a piece at a time, a line that only the last piece
  // filled kept the gap the pieces before had left it.
  std::sort(sorted.begin(), sorted.end(), [](const StyleRange& a, const StyleRange& b) { return a.start < b.start; });
  ranges->clear();
  for (const StyleRange& r : sorted) {
    if (!ranges->empty() && ranges->back().style == r.style && ranges->back().end >= r.start) {
      ranges->back().end = std::max(ranges->back().end, r.end);
    } else {
      ranges->push_back(r);
    }
  }
}

// The marks with no character value a line's boxes held, and those the
// boxes' shares of its unit put back: the unit names the rest once.
struct MarkTally {
  std::vector<std::pair<const XQTextVisual*, PDF::YzvFont*>> unnamed;
  std::vector<const XQTextVisual*> kept;
};

struct Unit {
  int32_t page = 0;  // from 1; 0 unknown
  int32_t id = 0;
  ezxml_t element = nullptr;
  std::u16string text;  // the translation when there is no element
  bool ownsLinks = false;  // a story's paragraph: its links replace those over it
  bool piece = false;  // one box's share of a line's unit, set in that box alone
  std::u16string source;  // the unit's source text, where the file gives it
  // The style runs of the source, in its units: the text each "g" id was
  // exported for.
  std::vector<StyleRange> sourceStyles;
  // The translation's language where the XLIFF gives it (its file's
  // target-language, the target's xml:lang), as xqFontLanguageOfTag reads
  // it: the face new CJK letters take.
  int32_t language = 0;
  // A piece's marks: a copy of the glyph each stand-in of its text stands
  // for, in the text's order, taken before any box of the line changed,
  // with the glyph it is of; and where the line's unit counts what its
  // boxes lose of them.
  std::vector<XQTextVisual*> pieceMarks;
  std::vector<const XQTextVisual*> pieceMarksFrom;
  MarkTally* tally = nullptr;
  // Its target is its source: it changes nothing where the page still
  // holds that source, and is only looked at to say where it does not.
  bool unchanged = false;
};

// A line's unit read as one over several boxes goes back in shares: a
// box whose text the translation keeps at its start or its end keeps it,
// and the rest is shared among the others in the measure of their text,
// cut at spaces; a box left nothing holds a space, not its old text.
std::vector<std::u16string> splitAcross(const std::vector<std::u16string>& sources, const std::u16string& target) {
  const size_t n = sources.size();
  std::vector<std::u16string> out(n);
  size_t lo = 0, hi = n, from = 0, to = target.size();
  while (lo + 1 < hi && !sources[lo].empty() && target.compare(from, sources[lo].size(), sources[lo]) == 0 &&
         from + sources[lo].size() <= to) {
    out[lo] = sources[lo];
    from += sources[lo++].size();
  }
  while (hi > lo + 1 && !sources[hi - 1].empty() && to >= from + sources[hi - 1].size() &&
         target.compare(to - sources[hi - 1].size(), sources[hi - 1].size(), sources[hi - 1]) == 0) {
    out[hi - 1] = sources[hi - 1];
    to -= sources[--hi].size();
  }
  size_t total = 0;
  for (size_t k = lo; k < hi; ++k) total += sources[k].size();
  size_t at = from, seen = 0;
  for (size_t k = lo; k < hi; ++k) {
    seen += sources[k].size();
    size_t end = to;
    if (k + 1 < hi) {
      end = total ? from + (to - from) * seen / total : at;
      end = std::clamp(end, at, to);
      // The cut goes to the nearest space from there (the space with the
      // text after it), or keeps the word whole.
      size_t back = end, fwd = end;
      while (back > at && target[back] != u' ') --back;
      while (fwd < to && target[fwd] != u' ') ++fwd;
      end = (back > at && target[back] == u' ' && (end - back <= fwd - end || fwd >= to)) ? back : fwd;
    }
    out[k] = target.substr(at, end - at);
    at = end;
  }
  for (std::u16string& piece : out) {
    if (piece.empty()) piece = u" ";
  }
  return out;
}

// The shares of `clean`, the text of `marked` without its characters that
// print nothing, take those characters back: each goes with the share that
// holds the character before it (the first share where none is before).
// Shares that are not `clean` cut in order (a box left nothing holds a
// space of its own) stay as they are.
void giveSharesMarks(const std::u16string& marked, const std::u16string& clean, std::vector<std::u16string>* shares) {
  std::vector<size_t> ends;  // where in `clean` each share ends
  size_t at = 0;
  for (const std::u16string& share : *shares) {
    if (clean.compare(at, share.size(), share) == 0) {
      at += share.size();
    } else if (share != u" ") {
      return;
    }
    ends.push_back(at);
  }
  if (at != clean.size() || ends.empty()) return;
  const std::u16string with = xqTextWithoutInvisibleFormat(marked) == clean ? marked : xqTextWithMarksOf(marked, clean);
  std::vector<std::u16string> out(shares->size());
  size_t share = 0, read = 0;  // the share being filled, and the units of `clean` read
  for (size_t k = 0, units = 1; k < with.size(); k += units) {
    int width = 1;
    const uint32_t c = yzvCodePointAt(with.data(), with.size(), k, &width);
    units = size_t(width);
    if (!xqIsInvisibleFormat(c)) {
      while (share + 1 < ends.size() && read >= ends[share]) ++share;
      read += units;
    }
    out[share].append(with, k, units);
  }
  // A share that held nothing keeps the space it stood with.
  for (size_t k = 0; k < out.size(); ++k) {
    if (xqTextWithoutInvisibleFormat(out[k]).empty()) out[k] = (*shares)[k] + out[k];
  }
  shares->swap(out);
}

// A line's unit whose boxes differ in style (a run in another font, or
// under a link, marked with its style in the unit) goes back by its style
// runs: the text of each run goes to the box of that style standing there
// in the line, shared as splitAcross shares among boxes of one style side
// by side. `own`: each box's one style; `style_at`: the style of each unit
// of the target. False, nothing shared, where the translation does not
// keep the line's runs in their order, or a box holds more than one style:
// the measure of the boxes' text shares it then.
bool splitByStyles(const std::vector<std::u16string>& sources, const std::vector<int>& own,
                   const std::u16string& target, const std::vector<int>& style_at, std::vector<std::u16string>* out) {
  const size_t n = sources.size();
  if (own.size() != n || style_at.size() != target.size()) return false;
  struct Span {
    int style;
    size_t from, to;  // end exclusive
  };
  // The boxes in groups of one style, and the target in runs of one.
  std::vector<Span> groups, runs;
  auto take = [](std::vector<Span>& spans, int style, size_t at) {
    if (!spans.empty() && spans.back().style == style) {
      spans.back().to = at + 1;
    } else {
      spans.push_back({style, at, at + 1});
    }
  };
  for (size_t k = 0; k < n; ++k) {
    if (own[k] < 0) return false;
    take(groups, own[k], k);
  }
  for (size_t u = 0; u < target.size(); ++u) take(runs, style_at[u], u);
  if (groups.size() < 2 || runs.size() != groups.size()) return false;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (runs[g].style != groups[g].style) return false;
  }
  out->assign(n, std::u16string());
  for (size_t g = 0; g < groups.size(); ++g) {
    const std::u16string text = target.substr(runs[g].from, runs[g].to - runs[g].from);
    const std::vector<std::u16string> part(sources.begin() + std::ptrdiff_t(groups[g].from),
                                           sources.begin() + std::ptrdiff_t(groups[g].to));
    const std::vector<std::u16string> shares = part.size() == 1 ? std::vector<std::u16string>{text} : splitAcross(part, text);
    for (size_t j = 0; j < shares.size(); ++j) (*out)[groups[g].from + j] = shares[j];
  }
  return true;
}

// The export's own namespace in an XLIFF, and the mark it writes on the
// "file" element: its style runs are numbered from each paragraph's body
// style. An XLIFF without it came from an earlier export, whose runs are
// numbered from the first style; read by the body rule, their runs came
// back in each other's styles.
constexpr const char* kPelmorNamespace = "urn:brenvik:pelmorxliff";
constexpr const char* kBaseStyleMark = "base-style";

// Whether the element or its parent binds the prefix to our namespace.
bool boundToPelmor(ezxml_t e, const std::string& prefix) {
  const std::string name = "xmlns:" + prefix;
  for (; e; e = e->parent) {
    if (const char* uri = ezxml_attr(e, name.c_str())) return std::strcmp(uri, kPelmorNamespace) == 0;
  }
  return false;
}

// The value of the mark on the file or its header (any prefix bound to our
// namespace, as a tool may write it), or null.
const char* baseStyleMark(ezxml_t file) {
  for (ezxml_t e : {file, ezxml_child(file, "header")}) {
    for (char** a = e ? e->attr : nullptr; a && a[0]; a += 2) {
      const char* colon = std::strchr(a[0], ':');
      if (!colon || std::strcmp(colon + 1, kBaseStyleMark) != 0) continue;
      if (boundToPelmor(e, std::string(a[0], size_t(colon - a[0])))) return a[1];
    }
  }
  return nullptr;
}

XQBaseStyle baseStyleOf(const xqTranslateContext* ctx) {
  return ctx->stylesFromFirst ? XQBaseStyle::kFirst : XQBaseStyle::kBody;
}

bool readUnitId(const char* text, int32_t* page, int32_t* id) {
  if (!text || !text[0]) return false;
  const char* dash = std::strchr(text, '-');
  if (!dash) {
    *page = 0;
    *id = std::atoi(text + 1);
    return true;
  }
  *page = std::atoi(std::string(text + 1, dash).c_str());
  *id = std::atoi(dash + 1);
  return true;
}

std::string elementContent(ezxml_t e) {
  std::unique_ptr<char, decltype(&std::free)> xml(ezxml_toxml(e), &std::free);
  if (!xml) return {};
  std::string s = xml.get();
  const size_t open = s.find('>');
  if (open == std::string::npos || (open > 0 && s[open - 1] == '/')) return {};
  const std::string close = std::string("</") + e->name + ">";
  const size_t end = s.rfind(close);
  return end == std::string::npos || end < open ? std::string() : s.substr(open + 1, end - open - 1);
}

int xliffUnits(xqTranslateContext* ctx, ezxml_t root, std::vector<Unit>* units) {
  ezxml_t file = ezxml_child(root, "file");
  if (!file) {
    YZV_REPORT(34, "<file> in XLIFF");
    return 34;
  }
  ezxml_t body = ezxml_child(file, "body");
  if (!body) {
    YZV_REPORT(34, "<body> in XLIFF");
    return 34;
  }
  const char* mark = baseStyleMark(file);
  ctx->stylesFromFirst = !mark || std::strcmp(mark, "body") != 0;
  const int32_t last = lastPageOf(ctx);
  const int32_t count = xqDocGetPageCount(ctx->doc);
  size_t past_pages = 0;
  std::string first_past;
  int32_t first_past_page = 0;
  const int32_t file_language = xqFontLanguageOfTag(ezxml_attr(file, "target-language"));
  // Said once the units are read, whatever ends the reading.
  struct PastPagesNote {
    xqTranslateContext* ctx;
    const size_t& past;
    const std::string& first;
    const int32_t& page;
    const int32_t count;
    ~PastPagesNote() {
      if (past == 0) return;
      std::string said = "Unit '" + first.substr(0, 64) + "'";
      if (past > 1) said += " and " + std::to_string(past - 1) + " more";
      said += past > 1 ? " name pages" : " names page " + std::to_string(page);
      said += " the document does not have (it has " + std::to_string(count) + (count == 1 ? " page" : " pages") +
              "): not imported";
      warn(ctx, 34, said);
    }
  } past_note{ctx, past_pages, first_past, first_past_page, count};
  for (ezxml_t u = ezxml_child(body, "trans-unit"); u; u = u->next) {
    Unit unit;
    if (!readUnitId(ezxml_attr(u, "id"), &unit.page, &unit.id)) continue;
    if (!std::strchr(ezxml_attr(u, "id"), '-') && ctx->firstPage != 0) {
      YZV_REPORT(58, "It is not possible to batch process because the XLIFF is an older style that does not contain "
                     "page numbers. ApplyXLIFF has completed successfully.");
      return 58;
    }
    // A unit of a page the document does not have is none of its
    // paragraphs: said, as a unit whose paragraph is not found is, where it
    // went without a word and the answer said OK of nothing imported.
    if (unit.page > 0 && unit.page > count && past_pages++ == 0) {
      first_past = ezxml_attr(u, "id");
      first_past_page = unit.page;
    }
    if (unit.page > 0 && (unit.page - 1 < ctx->firstPage || unit.page - 1 > last)) continue;
    ezxml_t target = ezxml_child(u, "target");
    if (!target) continue;
    const std::string t = elementContent(target);
    if (t.empty()) continue;
    ezxml_t source = ezxml_child(u, "source");
    unit.unchanged = source && elementContent(source) == t;
    if (source) {
      std::vector<LinkRecord> no_links;
      flatten(source, &unit.source, &no_links, unit.id, 0, &unit.sourceStyles);
    }
    unit.element = target;
    const char* own_language = ezxml_attr(target, "xml:lang");
    unit.language = own_language && *own_language ? xqFontLanguageOfTag(own_language) : file_language;
    units->push_back(unit);
  }
  return 0;
}

// A list that names a text box of its own ("galley_ids" or "galley_oids")
// is a story of its own; one that names none is part of its story.
bool isOwnStory(ezxml_t list) {
  return list && list->name && yzvStrICmp(list->name, "UL") == 0 &&
         (ezxml_attr(list, "galley_ids") || ezxml_attr(list, "galley_oids"));
}

// The story's paragraphs in their order: its "P" and "LI" children and
// those of its lists, however deep, but for lists that are stories of
// their own (given in `own`, when asked for). Import, auto delete and a
// new box all take the story's paragraphs from here, so they agree on
// what it holds.
void storyParagraphs(ezxml_t story, std::vector<ezxml_t>* out, int depth = 0, std::vector<ezxml_t>* own = nullptr) {
  if (depth > 64) return;
  for (ezxml_t c = story->child; c; c = c->ordered) {
    if (!c->name) continue;
    if (isOwnStory(c)) {
      if (own) own->push_back(c);
    } else if (yzvStrICmp(c->name, "UL") == 0) {
      storyParagraphs(c, out, depth + 1, own);
    } else if (yzvStrICmp(c->name, "P") == 0 || yzvStrICmp(c->name, "LI") == 0) {
      out->push_back(c);
    }
  }
}

void storyUnits(ezxml_t story, std::vector<Unit>* units) {
  std::vector<ezxml_t> paras;
  storyParagraphs(story, &paras);
  for (ezxml_t c : paras) {
    if (const char* id = ezxml_attr_nocase(c, "id")) {
      Unit unit;
      unit.id = std::atoi(id);
      unit.element = c;
      units->push_back(std::move(unit));
    }
  }
}

struct ImportPages;
const std::vector<int32_t>* idsOfPageLetGo(xqTranslateContext* ctx, const ImportPages* pages, int32_t p);

// Finds the page and paragraph index holding the id: pages with ids are
// searched from the unit's page on, wrapping round once. The ids of pages
// the import let go are those it read as each went.
bool findParagraph(xqTranslateContext* ctx, int32_t id, int32_t start_page, int32_t* page_out, size_t* index,
                   const ImportPages* pages = nullptr) {
  const int32_t count = xqDocGetPageCount(ctx->doc);
  std::vector<int32_t> read;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t p = (std::max(start_page, 0) + k) % count;
    const std::vector<int32_t>* kept = idsOfPageLetGo(ctx, pages, p);
    if (!kept) {
      XQPage* page = xqDocGetPage(ctx->doc, p);
      if (!page) continue;
      read = readIds(page);
      xqPageRelease(page);
    }
    const std::vector<int32_t>& ids = kept ? *kept : read;
    for (size_t i = 0; i < ids.size(); ++i) {
      if (ids[i] == id || ids[i] == -id) {
        *page_out = p;
        *index = i;
        return true;
      }
    }
  }
  yzvErrorClear();
  return false;
}

// The links of a page met by an import, by target and box, so that a
// file imported again does not bring the same link a second time. Read
// once per page and unit: a paragraph of many links stays linear.
struct LinkKeys {
  std::vector<std::pair<XQPage*, std::unordered_set<std::string>>> pages;
};

std::string linkKey(const std::string& target, float left, float bottom, float right, float top) {
  char box[96];
  std::snprintf(box, sizeof box, "%ld %ld %ld %ld ", std::lround(double(left) * 2), std::lround(double(bottom) * 2),
                std::lround(double(right) * 2), std::lround(double(top) * 2));
  return box + target;
}

std::unordered_set<std::string>& pageLinkKeys(LinkKeys* cache, XQPage* page, SDF::Obj* annots) {
  for (auto& [p, keys] : cache->pages) {
    if (p == page) return keys;
  }
  std::unordered_set<std::string> keys;
  const int n = std::min(xqObjSize(annots), 1000000);
  for (int k = 0; k < n; ++k) {
    SDF::Obj* a = xqArrayGet(annots, k);
    if (!a || !xqObjIsKind(a, 1)) continue;
    SDF::Obj* subtype = xqDictFind(a, "Subtype");
    if (!subtype || !xqObjIsKind(subtype, 2) || std::strcmp(xqObjGetName(subtype), "Link") != 0) continue;
    SDF::Obj* action = xqDictFind(a, "A");
    SDF::Obj* uri = action && xqObjIsKind(action, 1) ? xqDictFind(action, "URI") : nullptr;
    SDF::Obj* rect = xqDictFind(a, "Rect");
    if (!uri || !xqObjIsKind(uri, 3) || !rect || !xqObjIsKind(rect, 7) || xqObjSize(rect) != 4) continue;
    float v[4];
    bool numbers = true;
    for (int i = 0; i < 4; ++i) {
      SDF::Obj* x = xqArrayGet(rect, i);
      numbers = numbers && x && xqObjIsKind(x, 5) && std::isfinite(xqObjGetDouble(x));
      v[i] = numbers ? float(xqObjGetDouble(x)) : 0;
    }
    if (numbers) keys.insert(linkKey(xqObjGetText(uri), v[0], v[1], v[2], v[3]));
  }
  cache->pages.emplace_back(page, std::move(keys));
  return cache->pages.back().second;
}

// A link over characters from..to of the line: covered as the line runs,
// its quadrilateral (where readers hit it) and the rectangle bounding it;
// where the line gives none, over the characters' box.
void addLinkAnnotation(XQTextLine* line, int from, int to, XQRect box, const std::string& target, LinkKeys* cache) {
  float quad[8];
  const bool quadded = xqTLLineRunQuad(line, from, to, quad);
  if (quadded) box = xqQuadBounds(quad);
  SDF::Obj* dict = xqPageGetDict(line->page);
  if (!dict) return;
  SDF::Obj* annots = xqDictFind(dict, "Annots");
  if (!annots || !xqObjIsKind(annots, 7)) annots = xqDictPutArray(dict, "Annots");
  if (!pageLinkKeys(cache, line->page, annots)
           .insert(linkKey(target, box.left, box.bottom, box.right, box.top))
           .second) {
    return;
  }
  SDF::Obj* a = xqArrayAppendDict(annots);
  xqDictPutName(a, "Type", "Annot");
  xqDictPutName(a, "Subtype", "Link");
  xqDictPutRect(a, "Rect", box.left, box.bottom, box.right, box.top);
  SDF::Obj* border = xqDictPutArray(a, "Border");
  for (int i = 0; i < 3; ++i) xqArrayAppendNumber(border, 0);
  SDF::Obj* action = xqDictPutDict(a, "A");
  xqDictPutName(action, "S", "URI");
  xqDictPutString(action, "URI", target.c_str());
  if (quadded) xqLinkPutQuad(a, quad);
}

// A thin strip through the middle of each of the paragraph's lines, from
// its characters as applyLink places links: a link of a neighbouring line
// that merely touches this one is not met.
std::vector<std::pair<XQPage*, XQRect>> lineStrips(const ParaRef& p) {
  std::vector<std::pair<XQPage*, XQRect>> out;
  XQTextLine* current = nullptr;
  XQRect box{};
  auto flush = [&] {
    if (current) {
      const float mid = (box.top + box.bottom) / 2;
      out.emplace_back(current->page, XQRect{mid, box.left, mid, box.right});
    }
    current = nullptr;
  };
  for (auto [l, i] : p.chars) {
    const XQTextVisual* c = l->chars[i];
    if (l != current) {
      flush();
      current = l;
      box = XQRect{c->header.quad[0].y, c->header.quad[0].x, c->header.quad[0].y, c->header.quad[0].x};
    }
    for (const XQPoint& q : c->header.quad) {
      box.top = std::max(box.top, q.y);
      box.bottom = std::min(box.bottom, q.y);
      box.left = std::min(box.left, q.x);
      box.right = std::max(box.right, q.x);
    }
  }
  flush();
  return out;
}

void removeLinksOver(const std::vector<std::pair<XQPage*, XQRect>>& strips) {
  for (const auto& [page, rect] : strips) {
    if (page) xqPageDeleteAnnotsInRect(page, rect, 0);
  }
}

// One link annotation per line the linked characters cover.
void applyLink(const ParaRef& p, const LinkRecord& link, LinkKeys* cache) {
  XQTextLine* current = nullptr;
  XQRect box{};
  int from = 0, to = 0;
  auto flush = [&] {
    if (current) addLinkAnnotation(current, from, to, box, link.target, cache);
    current = nullptr;
  };
  for (size_t k = link.start; k < link.end && k < p.chars.size(); ++k) {
    auto [l, i] = p.chars[k];
    const XQTextVisual* c = l->chars[i];
    if (l != current) {
      flush();
      current = l;
      from = to = i;
      box = XQRect{c->header.quad[0].y, c->header.quad[0].x, c->header.quad[0].y, c->header.quad[0].x};
    }
    from = std::min(from, i);
    to = std::max(to, i);
    for (const XQPoint& q : c->header.quad) {
      box.top = std::max(box.top, q.y);
      box.bottom = std::min(box.bottom, q.y);
      box.left = std::min(box.left, q.x);
      box.right = std::max(box.right, q.x);
    }
  }
  flush();
}

void warn(xqTranslateContext* ctx, int code, const std::string& text) {
  ctx->warnings.push_back(std::to_string(code) + " " + text);
}

// A letter of the paragraph that went in `fallback` as `face` lacks it:
// kept by the pair, once a letter, for the import's warning.
void noteFellBack(xqTranslateContext* ctx, int32_t paragraph, PDF::YzvFont* face, PDF::YzvFont* fallback, uint32_t ch) {
  if (!face || !fallback || face == fallback) return;
  const auto names = xqFontPairNames(face, fallback);
  const std::string &a = names.first, &b = names.second;
  auto f = std::find_if(ctx->fellBack.begin(), ctx->fellBack.end(),
                        [&](const xqTranslateContext::FellBack& x) { return x.face == a && x.fallback == b; });
  if (f == ctx->fellBack.end()) f = ctx->fellBack.insert(ctx->fellBack.end(), xqTranslateContext::FellBack{a, b, {}, {}, {}});
  if (f->paragraphs.empty() || f->paragraphs.back() != paragraph) f->paragraphs.push_back(paragraph);
  if (f->named.insert(ch).second) f->chars.push_back(ch);
}

// The pages of an import's units, planned before the first goes in, so
// that each page can be held to its room and let go once its last unit is
// in: held to the end, every page's model stayed in memory at once.
struct ImportPages {
  static constexpr size_t kNone = SIZE_MAX;
  // Pages the import loads go once it is done with them (the host asked
  // for it, and nothing undoes the import), their edits written into their
  // content when `write`.
  bool letGo = false;
  bool write = false;
  // By page: held by the host or the engine when the import began; such a
  // page is the host's and stays.
  std::vector<uint8_t> heldBefore;
  // By page: the last unit planned there, or kNone.
  std::vector<size_t> lastUnit;
  // By unit: the page its paragraph is on, as far as the ids tell before
  // any goes in (else the page its id names), or -1.
  std::vector<int32_t> planned;
  size_t unit = 0;  // the unit going in

  bool WantedLater(int32_t p) const {
    return p >= 0 && size_t(p) < lastUnit.size() && lastUnit[size_t(p)] != kNone && lastUnit[size_t(p)] >= unit;
  }
  // The ids of each page let go, read as it went: a paragraph looked for
  // from an earlier page passes over them, and reading a page let go made
  // its page record anew each time. They stand while the page is not held
  // again (its ids change only while held).
  mutable std::unordered_map<int32_t, std::vector<int32_t>> idsLetGo;
};

const std::vector<int32_t>* idsOfPageLetGo(xqTranslateContext* ctx, const ImportPages* pages, int32_t p) {
  if (!pages || pages->idsLetGo.empty()) return nullptr;
  const auto it = pages->idsLetGo.find(p);
  if (it == pages->idsLetGo.end()) return nullptr;
  if (ctx->callbacks.pageHeld && ctx->callbacks.pageHeld(ctx->callbacks.user, p)) {
    pages->idsLetGo.erase(it);
    return nullptr;
  }
  return &it->second;
}

// Lets the page go when the import loaded it and the host asked for it:
// its model and the boxes the import changed in it go (their edits into
// its content first, as the save would write them).
void letImportPageGo(xqTranslateContext* ctx, const ImportPages* pages, int32_t p) {
  if (!pages || !pages->letGo || p < 0 || size_t(p) >= pages->heldBefore.size() || pages->heldBefore[size_t(p)]) return;
  if (!ctx->callbacks.pageHeld || !ctx->callbacks.pageHeld(ctx->callbacks.user, p)) return;
  if (ctx->pageLetGo) ctx->pageLetGo(ctx->pageLetGoUser, p);
  // A page that cannot go stays as it would have: its edits wait for the save.
  ctx->callbacks.dropPage(ctx->callbacks.user, p, pages->write);
  yzvErrorClear();
  if (!ctx->callbacks.pageHeld(ctx->callbacks.user, p)) {
    if (XQPage* page = xqDocGetPage(ctx->doc, p)) {
      pages->idsLetGo[p] = readIds(page);
      xqPageRelease(page);
    }
    yzvErrorClear();
  }
}

// How far pages without ids were given theirs, and the next id to give.
struct IdsGiven {
  int32_t through = -1;
  int64_t nextId = 0;
};

// Pages that never had ids get them as an export would give them, in page
// order, so that a file exported but not saved still takes its import: as
// far as page `upto` (the pages before it first, where they have not had
// theirs yet). A page loaded for its ids alone, which no unit is planned
// on, goes again at once.
int giveIdsThrough(xqTranslateContext* ctx, IdsGiven* given, int32_t upto, const ImportPages* pages) {
  if (!ctx->callbacks.editPage) return 0;
  const int32_t count = xqDocGetPageCount(ctx->doc);
  for (int32_t p = given->through + 1; p < count && p <= upto; ++p) {
    given->through = p;
    XQPage* page = xqDocGetPage(ctx->doc, p);
    if (!page) continue;
    const bool known = hasIds(page);
    xqPageRelease(page);
    if (known) continue;
    std::vector<XQVisual*> boxes;
    if (int status = ctx->callbacks.editPage(ctx->callbacks.user, p, &boxes)) return status;
    if ((page = xqDocGetPage(ctx->doc, p))) {
      std::vector<int32_t> ids;
      const int status = idsForPage(ctx, page, pageParagraphs(boxes).size(), &given->nextId, &ids);
      xqPageRelease(page);
      if (status) return status;
    }
    if (pages && !pages->WantedLater(p)) letImportPageGo(ctx, pages, p);
  }
  return yzvErrorClear();
}

// The copies of box glyphs a clip group draws (glyphCopyGroups): what goes
// with them, and the characters they copy.
struct GlyphCopies {
  XQVisual* group = nullptr;
  std::vector<XQVisual*> leaves;
  std::vector<const XQTextVisual*> of;
  // For each of `of`: the glyph's index in its character's string and its
  // origin when found, which tell how far the copied glyphs moved since.
  std::vector<int32_t> glyph;
  std::vector<XQPoint> origin;
  // The fills the group also paints that are drawing of their own (a
  // line's backdrop in its hole in a panel), each with its box as found:
  // they stay while they stand where the file drew them.
  std::vector<std::pair<XQVisual*, XQRect>> kept;
  bool gone = false;
};

// A mark a unit set back over its letter: its glyph and font, its box and
// that box's page, and its offsets as it stood.
struct MarkOver {
  int32_t page = 0;
  XQGalley* galley = nullptr;
  const XQTextVisual* glyph = nullptr;
  const PDF::YzvFont* font = nullptr;
  XQGlyphOffsets by;
  MarkAnchor anchor;
};
void setMarkBackOver(XQGalley* g, const XQTextVisual* glyph, const PDF::YzvFont* font, const XQGlyphOffsets& by,
                     const MarkAnchor& anchor);

// A page's paragraphs' texts as a unit's source is matched against them,
// and the places of each text, read once for the units looked for there.
struct PageTexts {
  std::vector<std::u16string> texts;
  std::unordered_map<std::u16string, std::vector<size_t>> places;
};

// What one import looks up for each of its units, kept for the whole run:
// looked up anew by a walk, each unit cost the length of the document's
// field list or of the boxes touched so far, and an import of a long file
// grew with the square of its units.
struct ImportCaches {
  FieldIndex fields;
  // Each page's copies of its boxes' glyphs, found on the page's first unit.
  std::unordered_map<const XQPage*, std::vector<GlyphCopies>> copies;
  // Where each touched box stands in the context's list; an entry is good
  // while that place still holds the box (a refused unit shortens the list).
  std::unordered_map<const XQGalley*, size_t> touchedAt;
  // The alignment of the columns of the boxes that hold table rows, and
  // those boxes by page, forgotten with their page.
  XQRowColumns rowColumns;
  // The boxes read for paragraphs of rows set anew whole (apart from
  // rowColumns, whose page the rows read cell by cell keep unasked).
  XQRowColumns paraRows;
  std::unordered_map<int32_t, std::vector<const XQGalley*>> rowBoxes;
  // Pages without ids given theirs so far.
  IdsGiven ids;
  // The boxes noted so far.
  uint64_t noted = 0;
  // The warnings of boxes held to their room, page by page: they follow
  // every unit's, in the order the boxes were first noted, as when all
  // were held after the last unit.
  std::vector<std::pair<uint64_t, std::vector<std::string>>> heldWarnings;
  // The marks the units set back over their letters, by box: the box's
  // hold to its room lays its text out again, and they go back over them.
  std::vector<MarkOver> marksOver;
  // The characters of each touched box's noted links.
  std::unordered_map<const XQGalley*, NotedLinkChars> linkChars;
  // The pages planned for the units (null: none let go).
  ImportPages* pages = nullptr;
  // The pages holding each id, as the import began (null: not read).
  const std::unordered_map<int32_t, std::vector<int32_t>>* pagesOf = nullptr;
  // By page: the places (among the page's paragraphs) of the paragraphs
  // this import put a unit's text in. Another unit's source read there is
  // that unit's translation, never its own text.
  std::unordered_map<int32_t, std::unordered_set<size_t>> filled;
  // By page: how far the page's paragraphs stand from the places their
  // ids give, as the last unit found by its source elsewhere on the page
  // told. A paragraph read as two (or two as one) since the export moves
  // every one after it by as much, so the next unit looks there first.
  std::unordered_map<int32_t, std::ptrdiff_t> drift;
  // Pages read otherwise than the export read them, as a unit found
  // elsewhere or refused as a part of a paragraph (or as two) showed: an
  // id's place there says nothing of a source of a few letters.
  std::unordered_set<int32_t> readApart;
  // By page: its paragraphs' texts, as they read when a unit first looked
  // for its source there. They hold while the page has as many paragraphs:
  // the units' text goes only into those filled, which the search passes
  // over, and a paragraph found is read again before it is taken.
  std::unordered_map<int32_t, PageTexts> pageTexts;
  // The units of the import, in order, while it runs (the one going in is
  // the plan's), so that a paragraph made of two of them is known as such.
  const std::vector<Unit>* units = nullptr;
  // A story-form import's steps, which the plan's unit numbers count.
  struct StorySteps* storySteps = nullptr;
  // The touched boxes over which their page draws clipped text, each with
  // its page and its glyphs' starts before the import changed it: copies
  // the page drew there go with the text once the page is done.
  struct CopiedBox {
    int32_t page = 0;
    XQGalley* galley = nullptr;
    std::vector<XQBoxGlyphStart> was;
  };
  std::vector<CopiedBox> copiedBoxes;
  XQClippedTextBoxes clippedText;
};

// The page's shown form field widgets, read once per page for the import:
// it never moves them.
const std::vector<XQShownWidget>& pageWidgets(xqTranslateContext* ctx, XQPage* page) {
  const int32_t index = xqPageGetIndex(page);
  auto found = ctx->widgets.find(index);
  if (found == ctx->widgets.end()) found = ctx->widgets.emplace(index, xqPageShownWidgets(page)).first;
  return found->second;
}

// The page's pictures and drawn figures, read once per page for the
// import, which moves none but the backdrops it carries with their lines
// (read again then).
const std::vector<XQDisplayRect>& pagePictures(xqTranslateContext* ctx, XQPage* page) {
  const int32_t index = xqPageGetIndex(page);
  auto found = ctx->pictures.find(index);
  if (found == ctx->pictures.end()) found = ctx->pictures.emplace(index, xqTLPagePictures(page)).first;
  return found->second;
}

// The id of the unit the line's paragraph was imported from, or -1.
int32_t paraUnitId(XQTextLine* line) {
  constexpr int kMaxRead = 4000;
  XQTextLine* first = line ? xqTLParaFirstLine(line) : nullptr;
  int read = 0;
  for (XQTextLine* l = first; l && read < kMaxRead; l = l->next) {
    for (int i = 0; i < l->count && read < kMaxRead; ++i, ++read) {
      const XQTextVisual* c = l->chars[i];
      const int32_t fid = c ? xqTLCharFieldId(c) : -1;
      if (fid >= 0 && isSegmentField(xqTLFieldOfChar(l->page, c))) return fid;
    }
    if (xqTLEndsPara(l)) break;
  }
  yzvErrorClear();
  return -1;
}

// The line's glyphs run leftwards as shown (turned half round).
bool RunsLeftwardsAsShown(const XQTextLine* l) {
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!xqTLIsPrintingChar(c)) continue;
    return xqPageToDisplay(l->page, xqTLCharEnd(c)).x < xqPageToDisplay(l->page, xqTLCharStart(c)).x;
  }
  return false;
}

// The lone short lines (a line number, a letter or two) of a paragraph
// that forced breaks end (a code listing), or of one of a few lines, end
// as placed where its widest line does. Such a line ended where its text
// did, not at a measure: the new text, put in whole on it, was set by the
// reflows after to that width, a letter or two a line (the longer line
// below, emptied, no longer told the measure). Longer lines keep their
// ends: an address's lines each stand where the file placed them, and a
// run set short beside a picture tells the reflow to keep its text short.
void widenLoneShortLineEnds(const ParaRef& p) {
  constexpr int kFewLines = 3;
  constexpr float kShortEms = 3;
  if (p.chars.empty()) return;
  // Centred or flush-right lines tell their axis by where each ended.
  const char align = xqTLParaGetAlign(p.chars.front().first);
  if (align != 'L' && !xqAlignIsJustified(align)) return;
  // Lines shown upside down run leftwards: their length is their start
  // less their end, and the widest reaches furthest left. Taken as the
  // page's own lines, every one read as short and took the end of the
  // shortest, and the paragraph wrapped at that width.
  const auto leftwards = [](const XQTextLine* l) {
    return l->endX > 0 && l->endX < l->startX - 0.01f && RunsLeftwardsAsShown(l);
  };
  bool forced = false;
  float widest = 0, widest_left = std::numeric_limits<float>::max();
  int lines = 0;
  XQTextLine* last = nullptr;
  for (const auto& [l, i] : p.chars) {
    if (l != last) {
      last = l;
      ++lines;
      if (leftwards(l)) {
        widest_left = std::min(widest_left, l->endX);
      } else {
        widest = std::max(widest, l->endX > 0 ? l->endX : l->bbox.right);
      }
    }
    forced = forced || isBreakChar(l->chars[i]);
  }
  if (!forced && lines > kFewLines) return;
  last = nullptr;
  for (const auto& [l, i] : p.chars) {
    if (l == last) continue;
    last = l;
    const float em = l->fontSize > 0 ? l->fontSize : xqTLGetFontSize(l);
    if (l->ownLimits || !(l->endX > 0)) continue;
    if (leftwards(l)) {
      if (l->startX - l->endX < kShortEms * em) l->endX = std::min(l->endX, widest_left);
      continue;
    }
    if (l->endX - l->startX >= kShortEms * em) continue;
    l->endX = std::max(l->endX, widest);
  }
}

// A line whose new text was set past the end its old line was placed at
// (a translation wrapped at its box's frame) ends, as placed, where its
// text reaches now. A later reflow keeps a wrapped paragraph at where its
// lines ended: left at the old ends, the fit that set the text smaller
// wrapped it at the old, narrower width. A line set short (beside a
// sidebar) keeps its end. A line shown up, down or leftwards on a page its
// /Rotate turns keeps its end as its length along its own way, and takes
// its new reach there, as a line upright does.
void takePlacedEnds(XQGalley* g) {
  constexpr int kMaxLines = 100000;
  int walked = 0;
  const XQPage* page = xqTLGalleyPage(g);
  const bool turned = page && xqPageGetQuadrant(page) != 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    if (turned && l->sideLength > 0 && l->count > 0 && !l->ownLimits && !xqTLLineIsVertical(l)) {
      const float reach = xqTLLineSideReach(l);
      if (reach > l->sideLength + 0.5f) l->sideLength = reach;
      // One running leftwards holds its far end, left of its start, as
      // shown: the turn that stands it upright takes that end across, and
      // left at the old one the fit wrapped it at the old width.
      if (l->endX > 0 && l->endX < l->startX - 0.01f && reach > 0 && RunsLeftwardsAsShown(l)) {
        l->endX = std::min(l->endX, l->startX - reach);
      }
      continue;
    }
    // One running leftwards on the page's own space (its content turned
    // half round) holds its far end so too, as its ink's left as shown.
    if (!turned && l->count > 0 && !l->ownLimits && l->endX > 0 && l->endX < l->startX - 0.01f &&
        RunsLeftwardsAsShown(l)) {
      const float far = xqPageRectToDisplay(l->page, xqRectNormalised(l->bbox)).left;
      if (far < l->endX - 0.5f) l->endX = far;
      continue;
    }
    // Lines running left, or down the page, measure their ends otherwise.
    if (l->count == 0 || xqTLLineIsVertical(l) || !(l->endX > l->startX) || l->ownLimits) continue;
    if (l->bbox.right > l->endX + 0.5f) l->endX = l->bbox.right;
  }
}

// Where a note names a box the import changed: where its text now begins
// (`g`, the box as the page holds it; null for one gone), else its frame's
// top left corner as it stood before the import.
// A box of one line grown to more, whose added line stands in the row of
// another box's line (a heading's word set down among the row under it,
// beside or between its words, printing over none of them): ", and sets
// “...” beside “...” in the row below it", or nothing. The nearest line on
// the band, within two line heights across, of a box of one line.
// On a page its /Rotate turns, the box's lines stand in rows as the page
// reads unturned where they are upright on its own space: read as shown,
// their rows run across the page's turn, and a box set as on the page
// upright was said to have set its line into the row below.
std::string lineSetIntoRowBelow(XQGalley* g, const std::vector<XQVisual*>& boxes) {
  const std::vector<const XQTextLine*> own = boxLines(g);
  if (own.size() < 2 || own.size() > 8) return std::string();
  XQPage* page = xqTLGalleyPage(g);
  const int shown_turn = page ? xqPageGetQuadrant(page) : 0;
  const bool unturned = shown_turn != 0 && xqTLGalleyReadingQuadrant(g) == 0;
  std::vector<std::pair<const XQTextLine*, XQRect>> read;  // boxes of lines read unturned
  const auto box_of = [&](const XQTextLine* l) {
    if (!unturned) return l->bbox;
    for (const auto& [line, r] : read) {
      if (line == l) return r;
    }
    const XQRect p = xqPageRectFromDisplay(page, XQDisplayRect{l->bbox.top, l->bbox.left, l->bbox.bottom, l->bbox.right});
    xqPageShowTurnedFor(page, 0);
    const XQDisplayRect d = xqPageRectToDisplay(page, p);
    xqPageShowTurnedFor(page, shown_turn);
    const XQRect r{std::max(d.top, d.bottom), std::min(d.left, d.right), std::min(d.top, d.bottom),
                   std::max(d.left, d.right)};
    read.emplace_back(l, r);
    return r;
  };
  size_t walked = 0;
  for (size_t k = 1; k < own.size(); ++k) {
    const XQTextLine* l = own[k];
    const XQRect lb = box_of(l);
    const float h = lb.top - lb.bottom;
    if (l->count <= 0 || !(h > 0) || lineMirrored(l) || !firstPrinting(l)) continue;
    const XQTextLine* nearest = nullptr;
    float gap_least = 2 * h;
    for (XQVisual* v : boxes) {
      const XQGalley* o = xqTLGalleyOf(v);
      if (!o || o == g || o->removed) continue;
      // A cell of the row below: a box of one line under the box's first.
      const std::vector<const XQTextLine*> cell = boxLines(o);
      if (cell.size() != 1 || !(box_of(cell.front()).top <= box_of(own.front()).bottom + 0.25f * h)) continue;
      for (const XQTextLine* m : cell) {
        if (++walked > 100000) return std::string();
        const XQRect mb = box_of(m);
        const float mh = mb.top - mb.bottom;
        if (m->count <= 0 || !(mh > 0) || !firstPrinting(m)) continue;
        const float across = std::min(lb.top, mb.top) - std::max(lb.bottom, mb.bottom);
        if (!(across > 0.5f * std::max(h, mh))) continue;
        const float gap = std::max({mb.left - lb.right, lb.left - mb.right, 0.0f});
        if (gap < gap_least) {
          gap_least = gap;
          nearest = m;
        }
      }
    }
    if (nearest) {
      return ", and sets \u201C" + xqTLLineWords(l) + "\u201D beside \u201C" + xqTLLineWords(nearest) +
             "\u201D in the row below it";
    }
  }
  return std::string();
}

float namedLeft(const xqTranslateContext::TouchedBox& t, XQGalley* g) {
  float left = 0, top = 0;
  return g && !g->removed && xqTLGalleyTextStart(g, &left, &top) ? left : t.frame[1];
}
float namedTop(const xqTranslateContext::TouchedBox& t, XQGalley* g) {
  float left = 0, top = 0;
  return g && !g->removed && xqTLGalleyTextStart(g, &left, &top) ? top : t.frame[0];
}

// " in the text box at X, Y on page P" for a row's box, as the overset
// warnings name theirs: its frame before the import changed it (its top
// left corner stays), else where it stands now. Empty for no box.
std::string rowBoxName(const xqTranslateContext* ctx, const ImportCaches* caches, XQGalley* g) {
  if (!g) return {};
  float left = g->group.header.bbox.left, top = g->group.header.bbox.top;
  XQPage* page = xqTLGalleyPage(g);
  int32_t index = page ? xqPageGetIndex(page) : -1;
  if (auto it = caches->touchedAt.find(g);
      it != caches->touchedAt.end() && it->second < ctx->touched.size() && ctx->touched[it->second].galley == g) {
    const xqTranslateContext::TouchedBox& t = ctx->touched[it->second];
    left = namedLeft(t, g);
    top = namedTop(t, g);
    index = t.page;
  }
  if (index < 0) return {};
  char name[96];
  std::snprintf(name, sizeof name, " in the text box at %.0f, %.0f on page %d", double(left), double(top),
                int(index + 1));
  return name;
}

// The box's characters that a link covers, as a style reads its link off
// the page's rectangles (an export read them so), when some link was
// noted over its words.
void noteLinkedChars(XQGalley* g, const std::vector<XQLinkWords>& links,
                     std::vector<std::pair<const XQTextVisual*, SDF::Obj*>>* out) {
  if (std::none_of(links.begin(), links.end(),
                   [](const XQLinkWords& l) { return !l.markup && !l.drawn && l.annot; })) {
    return;
  }
  std::unique_ptr<XQPageLinkCache, void (*)(XQPageLinkCache*)> cache(xqPageLinkCacheNew(), xqPageLinkCacheFree);
  if (!cache) return;
  for (const XQTextLine* l : boxLines(g)) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c)) continue;
      if (SDF::Obj* annot = xqPageLinkCacheOver(cache.get(), l->page, c)) out->emplace_back(c, annot);
    }
  }
}

// The box's frame as it stood before the import first changed its text.
void noteTouched(xqTranslateContext* ctx, ImportCaches* caches, int32_t page, XQGalley* g) {
  if (!g) return;
  if (auto it = caches->touchedAt.find(g);
      it != caches->touchedAt.end() && it->second < ctx->touched.size() && ctx->touched[it->second].galley == g) {
    return;
  }
  // The page's list marks set as text, noted before its first box changes.
  if (XQPage* on = xqTLGalleyPage(g);
      on && std::none_of(ctx->textListLabels.begin(), ctx->textListLabels.end(),
                         [&](const XQTextListLabels& n) { return n.page == on; })) {
    ctx->textListLabels.emplace_back();
    xqTLListNoteTextLabels(on, &ctx->textListLabels.back());
  }
  const XQRect& r = g->group.header.bbox;
  xqTranslateContext::TouchedBox t{page, g, {r.top, r.left, r.bottom, r.right}};
  t.scaleWas = g->textScale > 0 ? g->textScale : 1.0;
  g->changedParagraphsScale = 0;
  // Where the lines the page shows ended: lines held past the foot were
  // not shown, and do not entitle the box to the room they would need.
  float bottom = 0, left = 0, right = 0;
  if (xqTLGalleyTextExtent(g, &bottom, &left, &right) && g->firstLine) {
    XQDisplayRect was{};
    if (xqTLGalleyTextShown(g, &was)) {
      t.textBottom = was.bottom;
    } else {
      t.textBottom = xqPageRectToDisplay(g->firstLine->page, r).bottom;
    }
    t.textWas[0] = was.top;
    t.textWas[1] = was.left;
    t.textWas[2] = was.bottom;
    t.textWas[3] = was.right;
    t.hadText = true;
    t.onPageWas = xqTLGalleyGlyphsOnPageIfPast(g);
    t.onPageWas.byText = true;
  }
  xqTLNoteTextBefore(g, &t.textBefore);
  t.centred = xqTLCentredByPlace(g, &t.centredMiddle);
  xqTLGalleyDrawnOver(&ctx->looseText, g, nullptr, nullptr, &t.drawnOver, &t.inkWas, nullptr, nullptr, false, nullptr,
                      &t.inkLinesWas, nullptr, &t.inkOwnLinesWas);
  t.linesOverWas = xqTLGalleyLinesOver(g);
  t.wordsBrokenWas = linesBrokenInWord(g, nullptr);
  if (XQPage* page = xqTLGalleyPage(g)) {
    const std::vector<XQShownWidget>& widgets = pageWidgets(ctx, page);
    for (const XQWidgetOver& o : xqTLGalleyWidgetsOver(g, widgets)) t.widgetsWas.push_back(widgets[o.widget].rect);
    t.picturesWas = xqTLGalleyOverPictures(g, pagePictures(ctx, page));
    XQGalleyInk ink;
    xqTLReadGalleyInk(g, &ink);
    xqTLNoteInkCover(g, ink, &t.inkCover);
  }
  xqTLNoteLineClips(g, &t.lineClips);
  xqTLNoteLinkWords(xqTLGalleyPage(g), g, &t.links, true);
  noteLinkedChars(g, t.links, &t.linkedChars);
  xqTLListNoteDrawnLabels(g, &t.listLabels);
  xqTLNoteMarkPictures(g, &t.markPictures);
  t.noted = caches->noted++;
  caches->touchedAt[g] = ctx->touched.size();
  ctx->touched.push_back(std::move(t));
  // Noted again after a refused unit, it stands as it did.
  if (std::none_of(caches->copiedBoxes.begin(), caches->copiedBoxes.end(),
                   [&](const ImportCaches::CopiedBox& b) { return b.galley == g && b.page == page; })) {
    std::vector<XQBoxGlyphStart> was = xqTLGlyphStartsCopiesMayLieAt(g, page, caches->clippedText);
    if (!was.empty()) caches->copiedBoxes.push_back({page, g, std::move(was)});
  }
}

// The clips and backdrops about runs of the box's lines go where its
// lines now stand. A backdrop carried stands under its line as it stood
// under it before, and the page's pictures read for the import stand
// where the carry left them.
void carryLineClips(xqTranslateContext* ctx, xqTranslateContext::TouchedBox* t) {
  XQPage* page = xqTLGalleyPage(t->galley);
  if (!page || t->lineClips.clips.empty()) return;
  const size_t had = t->carried.fills.size();
  if (xqTLCarryLineClips(t->galley, t->lineClips, &t->carried)) {
    // A move that failed is undone whole: the clips stay, and the checks
    // name what they cut.
    yzvErrorClear();
    return;
  }
  if (t->carried.fills.size() == had) return;
  for (size_t k = had; k < t->carried.fills.size(); ++k) {
    const XQDisplayRect& f = t->carried.fills[k];
    t->picturesWas.push_back(XQPictureOver{f.top, f.left, f.bottom, f.right, 0});
  }
  ctx->pictures[xqPageGetIndex(page)] = xqTLPagePictures(page);
}

// A longer translation may grow its box, but not over the text below it
// (a footer, the next box of the column) nor off the page: a box whose
// text now reaches past that room has its text set smaller to fit it,
// as far as the fitting allows, and what still does not fit is reported
// as overset. Boxes whose fitting the import was given keep to it and are
// only reported.
void dropCarriedFills(XQPage* page, std::vector<GlyphCopies>& groups);

// `copies`: the pages' copy groups, whose fills carried off their place go
// before a box is checked against what covers it.
int holdTouchedToRoom(xqTranslateContext* ctx, const std::vector<MarkOver>& marks_over,
                      std::unordered_map<const XQPage*, std::vector<GlyphCopies>>* copies) {
  // A box's overset warning names the hidden text its units showed again;
  // a box with none names it alone.
  auto with_shown = [](const xqTranslateContext::TouchedBox& t, std::string text) {
    for (const std::string& shown : t.shownAgain) text += "; " + shown;
    return text;
  };
  auto shown_alone = [&](const xqTranslateContext::TouchedBox& t) {
    for (const std::string& shown : t.shownAgain) warn(ctx, kXQShownAgainCode, shown);
  };
  // The boxes of one page that fit and were given no warning, checked once
  // all of that page's are held: a box held later may still move its text
  // off another's.
  std::vector<size_t> fitting;
  // Boxes of that page whose text still runs past their room, by how far:
  // checked with them, as their text may also print over a line of
  // another box that stands within their frame (an interleaved line),
  // further than it runs past the foot. Said at the deeper of the two.
  std::unordered_map<size_t, float> past_room;
  // Of those, the ones whose text runs past the page's edge, by how far:
  // lost from view there, not held below the box.
  std::unordered_map<size_t, float> off_page;
  const auto with_off_page = [&](size_t k, std::string text) {
    if (const auto it = off_page.find(k); it != off_page.end()) {
      char off[160];
      std::snprintf(off, sizeof off,
                    "; off page: its text reaches %.0f points past the edge of page %d and is not shown there",
                    double(it->second), int(ctx->touched[k].page + 1));
      text += off;
      text += xqTLGalleyOffPageWords(ctx->touched[k].galley);
    }
    return text;
  };
  // Boxes whose fit set their text smaller: said, as Replace says it, once
  // the box is found to fit. One still overset says it does not fit, and
  // its warning names the size its text was set at: the page shows it
  // smaller all the same.
  std::unordered_map<size_t, std::string> reduced;
  std::unordered_map<size_t, double> reduced_to;
  const auto say_reduced = [&](size_t k) {
    const auto it = reduced.find(k);
    if (it != reduced.end()) warn(ctx, 50, it->second);
  };
  const auto with_reduced = [&](size_t k, std::string text) {
    if (const auto it = reduced_to.find(k); it != reduced_to.end()) {
      char size[64];
      std::snprintf(size, sizeof size, "; font size reduced to %.0f %%", 100 * it->second);
      text += size;
    }
    return text;
  };
  // The box is named by its lines only while the page still holds it.
  const auto say_past_room = [&](const xqTranslateContext::TouchedBox& t, float run, XQGalley* live_box) {
    char text[320];
    xqTBOversetByMessage(live_box, run, int(t.page + 1), namedLeft(t, live_box), namedTop(t, live_box), text,
                         sizeof text);
    return text + std::string();
  };
  // The page's marks, read once for the page's boxes whose text moved.
  XQLineIndex marks;
  XQGalleyInk ink;
  // Lines shown across a rule or under a fill they did not meet before,
  // whether the box kept to its room or not.
  const auto say_marks_met = [&](const xqTranslateContext::TouchedBox& t) {
    if (!t.inkCover.read) return;
    xqTLReadGalleyInk(t.galley, &ink);
    const XQMarksMet met = xqTLGalleyNewlyMeetsMarksPast(t.galley, ink, t.inkCover, &marks, &t.carried);
    char name[64];
    std::snprintf(name, sizeof name, "at %.0f, %.0f on page %d", double(namedLeft(t, t.galley)),
                  double(namedTop(t, t.galley)), int(t.page + 1));
    for (const std::string& said : xqTLMarksMetMessages(met, name, int(t.page + 1))) warn(ctx, 15, said);
  };
  // A word wider than all the room its line has, set across lines between
  // its letters (a legend's narrow entry), reads as two words: told, as
  // Replace tells it, not answered OK.
  const auto say_word_broken = [&](const xqTranslateContext::TouchedBox& t) {
    const XQTextLine* broken = nullptr;
    if (linesBrokenInWord(t.galley, &broken) <= t.wordsBrokenWas || !broken) return;
    char at[96];
    std::snprintf(at, sizeof at, " on page %d in the text box at %.0f, %.0f", int(t.page + 1), double(t.frame[1]),
                  double(t.frame[0]));
    warn(ctx, 1,
         "Word broken: a word wider than its line's room" + std::string(at) +
             " is set across lines between its letters, from “" + xqTLLineWords(broken) + "”");
  };
  auto check_drawn_over = [&]() {
    if (fitting.empty()) return;
    const int32_t page_index = ctx->touched[fitting.front()].page;
    std::vector<XQVisual*> boxes;
    // A box past its room is said so whatever else is known of it.
    const auto past_only = [&](size_t k) {
      const auto it = past_room.find(k);
      if (it == past_room.end()) return false;
      warn(ctx, 1,
           with_shown(ctx->touched[k],
                      with_off_page(k, with_reduced(k, say_past_room(ctx->touched[k], it->second, nullptr)))));
      return true;
    };
    if (ctx->callbacks.editPage(ctx->callbacks.user, page_index, &boxes) != 0) {
      yzvErrorClear();
      for (size_t k : fitting) {
        if (past_only(k)) continue;
        say_reduced(k);
        shown_alone(ctx->touched[k]);
      }
      fitting.clear();
      past_room.clear();
      off_page.clear();
      reduced.clear();
      reduced_to.clear();
      return;
    }
    std::unordered_set<const XQGalley*> live;
    for (XQVisual* v : boxes) live.insert(xqTLGalleyOf(v));
    // The page's boxes the import set anew: a glyph of theirs within a
    // box's old lines was not standing there.
    std::vector<XQMovedBox> moved;
    for (const xqTranslateContext::TouchedBox& o : ctx->touched) {
      if (o.page == page_index) moved.push_back({o.galley, &o.inkLinesWas});
    }
    std::sort(moved.begin(), moved.end());
    for (size_t k : fitting) {
      const xqTranslateContext::TouchedBox& t = ctx->touched[k];
      if (!live.count(t.galley)) {
        if (!past_only(k)) {
          say_reduced(k);
          shown_alone(t);
        }
        continue;
      }
      const XQDrawnOver drawn = xqTLGalleyDrawnOver(&ctx->looseText, t.galley, &t.drawnOver, &t.inkWas, nullptr,
                                                    nullptr, nullptr, nullptr, false, &t.inkOwnLinesWas, nullptr, &moved,
                                                    nullptr, &t.inkLinesWas);
      float run = drawn.run;
      // Its own lines run into each other (a paragraph grown over the next
      // one's first line): read on, the lines print over each other as
      // over another box's.
      const XQLinesOver lines = xqTLGalleyLinesOver(t.galley);
      const float own_run = xqTLLinesNewlyOver(lines, t.linesOverWas);
      run = std::max(run, own_run);
      // Form fields its text did not print over before: a widget is an
      // annotation, no text of the page, and stays where it stood whatever
      // the import moved, so any of its glyphs newly over one ran over it.
      XQPage* page = xqTLGalleyPage(t.galley);
      const std::vector<XQShownWidget>* widgets = page ? &pageWidgets(ctx, page) : nullptr;
      const std::vector<XQWidgetOver> fields =
          widgets ? xqTLNewlyOverWidgets(xqTLGalleyWidgetsOver(t.galley, *widgets), *widgets, t.widgetsWas)
                  : std::vector<XQWidgetOver>{};
      for (const XQWidgetOver& o : fields) run = std::max(run, o.reach);
      // A picture or drawn figure (an icon beside a note) its glyphs did
      // not print over before: grown lines that ran over it.
      const std::vector<XQPictureOver> pictures_now =
          page ? xqTLGalleyOverPictures(t.galley, pagePictures(ctx, page)) : std::vector<XQPictureOver>{};
      const float picture_run = xqTLNewlyOverPictures(pictures_now, t.picturesWas);
      run = std::max(run, picture_run);
      // After the fields, the text it now prints over and its own lines
      // over each other, by their words, as Replace names them: the count
      // of points alone reads as lines held past the foot.
      const auto over_named = [&]() {
        std::string named = fields.empty() ? std::string() : xqTLWidgetsOverText(fields, *widgets, paraUnitId);
        if (drawn.run <= 0 && own_run <= 0) return named;
        // Lines held past its foot are not drawn, and print over nothing:
        // only the shown ones are named as printing over text.
        if (xqTLGalleyHasOversetLine(t.galley)) {
          xqTLReadShownGalleyInk(t.galley, &ink);
        } else {
          xqTLReadGalleyInk(t.galley, &ink);
        }
        XQDrawnOverBefore before;
        before.over = t.drawnOver;
        return named + xqTLOversetOverNamed(&ctx->looseText, t.galley, before, nullptr, ink, drawn.run > 0, lines,
                                            t.linesOverWas, !fields.empty());
      };
      // And the lines run into a picture or filled figure (the next cell's
      // shading beside a turned heading), by their words: the points alone
      // read as lines held past the foot, where these are shown.
      const auto pictures_named = [&](const std::string& before) {
        if (picture_run <= 0) return std::string();
        return xqTLPicturesOverText(xqTLLinesNewlyOverPictures(t.galley, pictures_now, t.picturesWas), before.empty());
      };
      if (const auto past = past_room.find(k); past != past_room.end()) {
        const std::string named = over_named();
        const std::string said = say_past_room(t, std::max(run, past->second), t.galley);
        warn(ctx, 1, with_shown(t, with_off_page(k, with_reduced(k, said + named + pictures_named(named)))));
        say_marks_met(t);
        continue;
      }
      char text[320];
      if (run > 0) {
        xqTBOversetByMessage(t.galley, run, int(t.page + 1), namedLeft(t, t.galley), namedTop(t, t.galley), text,
                             sizeof text);
        const std::string named = over_named();
        warn(ctx, 1, with_shown(t, with_reduced(k, text + named + pictures_named(named))));
      } else {
        say_reduced(k);
        shown_alone(t);
        if (t.inkLinesWas.size() == 1) {
          const std::string set_into = lineSetIntoRowBelow(t.galley, boxes);
          if (!set_into.empty()) {
            std::snprintf(text, sizeof text, "Set into the next row: the text box at %.0f, %.0f on page %d grew from 1 line",
                          double(namedLeft(t, t.galley)), double(namedTop(t, t.galley)), int(t.page + 1));
            warn(ctx, 1, text + set_into);
          }
        }
        // Too many glyphs to compare: the box is not said to fit.
        if (!lines.known) {
          warn(ctx, 1,
               xqTLLinesOverNotCheckedMessage(int(t.page + 1), namedLeft(t, t.galley), namedTop(t, t.galley)));
        }
      }
      if (run <= 0 && !drawn.known) {
        // The page holds too much text to compare it all: the box is not
        // said to stay clear of it.
        warn(ctx, 1, xqTLDrawnOverNotCheckedMessage(int(t.page + 1), namedLeft(t, t.galley), namedTop(t, t.galley)));
      }
      // Lines that fit the box and print over no text may still stand
      // under a fill painted after them, lost from view.
      if (copies && page) {
        if (auto own = copies->find(page); own != copies->end()) dropCarriedFills(page, own->second);
      }
      say_marks_met(t);
    }
    // The next page's marks are its own.
    marks.Forget(nullptr);
    fitting.clear();
    past_room.clear();
    off_page.clear();
    reduced.clear();
    reduced_to.clear();
  };
  // Once all of a page's boxes are set, its list marks set as text stand
  // at their items' first lines again, before the page is checked.
  const auto settle_text_marks = [&](int32_t page_index) {
    for (auto it = ctx->textListLabels.begin(); it != ctx->textListLabels.end();) {
      if (it->pageIndex != page_index) {
        ++it;
        continue;
      }
      std::vector<XQVisual*> boxes;
      if (ctx->callbacks.editPage && ctx->callbacks.editPage(ctx->callbacks.user, it->pageIndex, &boxes) == 0 &&
          !boxes.empty() && xqTLGalleyOf(boxes.front()) && xqTLGalleyPage(xqTLGalleyOf(boxes.front())) == it->page) {
        if (const std::string said = xqTLListKeepTextLabels(*it); !said.empty()) warn(ctx, 1, said);
      }
      yzvErrorClear();
      it = ctx->textListLabels.erase(it);
    }
  };
  for (size_t at = 0; at < ctx->touched.size(); ++at) {
    const xqTranslateContext::TouchedBox& t = ctx->touched[at];
    if (at > 0 && ctx->touched[at - 1].page != t.page) settle_text_marks(ctx->touched[at - 1].page);
    if (!fitting.empty() && ctx->touched[fitting.front()].page != t.page) check_drawn_over();
    std::vector<XQVisual*> boxes;
    if (!ctx->callbacks.editPage || ctx->callbacks.editPage(ctx->callbacks.user, t.page, &boxes) != 0) {
      yzvErrorClear();
      shown_alone(t);
      continue;
    }
    XQGalley* g = nullptr;
    for (XQVisual* v : boxes) {
      if (xqTLGalleyOf(v) == t.galley) g = t.galley;
    }
    if (!g) {
      shown_alone(t);
      continue;
    }
    const XQRect frame{t.frame[0], t.frame[1], t.frame[2], t.frame[3]};
    // The annotations over the box's words follow them: first those over
    // words no unit changed, to where the import's reflow took them; then,
    // read again with those the units put on their new words, through the
    // hold to room, which may set the text smaller.
    XQPage* page = xqTLGalleyPage(g);
    std::string not_followed;
    std::vector<XQLinkWordsLeft> left;
    // Links whose runs the units wrote anew go with those.
    std::vector<XQLinkWords> with_runs;
    if (!t.linkRunsNow.empty()) {
      with_runs = t.links;
      for (XQLinkWords& l : with_runs) {
        const auto it = l.annot ? t.linkRunsNow.find(xqObjDirect(l.annot)) : t.linkRunsNow.end();
        if (it != t.linkRunsNow.end() && !l.markup && !l.drawn) l.runNow = it->second;
      }
    }
    xqTLFollowLinkWords(page, g, t.linkRunsNow.empty() ? t.links : with_runs, false, &not_followed, false, &left);
    // A mark left where it stood, whole or in part, is named once and
    // stays so: over the new words the first pass left under it, it is
    // not theirs, and the hold would take it along with them, so that the
    // warning that it stayed would not be true.
    std::vector<XQLinkWords> links;
    xqTLNoteLinkWords(page, g, &links, true, &t.links, &left);
    takePlacedEnds(g);
    // A box whose text a fit of this session set smaller is fitted again
    // from the size it had before: text that fits at a larger size (the
    // old text imported back) takes it again, as far as that size.
    const bool own_fit = ctx->fitting != nullptr || t.keepSize || (t.setInPlace && !t.flowed);
    XQDoc* doc = page ? xqPageGetDoc(page) : nullptr;
    double scale_was = t.scaleWas, reduced_from = 1;
    const bool refit = !own_fit && doc &&
                       xqDocSizeReducedFrom(doc, g->id, g->textScale > 0 ? g->textScale : 1.0, &reduced_from) &&
                       reduced_from > scale_was;
    if (refit) {
      if (xqTLGalleyScaleBack(g, reduced_from) == 0) {
        scale_was = g->textScale > 0 ? g->textScale : 1.0;
      } else {
        yzvErrorClear();
      }
    }
    // A scan's text layer set over its old lines stands where its words do.
    const float overset = t.setInPlace && !t.flowed
                              ? 0
                              : xqTLHoldGalleyToRoom(g, frame, boxes, ctx->fitting != nullptr || t.keepSize,
                                                     t.hadText ? &t.textBottom : nullptr, true, &t.textBefore);
    // Set smaller or wrapped anew from its start, a heading centred by its
    // place stands about its middle again.
    if (t.centred && !(t.setInPlace && !t.flowed)) xqTLSetAboutMiddle(g, t.centredMiddle);
    // Set smaller or wrapped anew, its marks go back over their letters.
    for (const MarkOver& m : marks_over) {
      if (m.galley == g) setMarkBackOver(g, m.glyph, m.font, m.by, m.anchor);
    }
    yzvErrorClear();
    // However many of its items the units changed, the list's drawn marks
    // stand at their items' first lines; one that cannot is named.
    if (const std::string marks = xqTLListKeepDrawnLabels(g, t.listLabels); !marks.empty()) warn(ctx, 1, marks);
    xqTranslateContext::TouchedBox& touched = ctx->touched[at];
    const size_t shaded = touched.carried.fills.size();
    if (const std::string left = xqTLKeepMarkPictures(g, t.markPictures, &touched.carried); !left.empty()) {
      warn(ctx, 1, left);
    }
    // A shading gone with its lines stands under them as it stood, where
    // the check of the pictures its text meets reads it.
    if (touched.carried.fills.size() > shaded) {
      for (size_t k = shaded; k < touched.carried.fills.size(); ++k) {
        const XQDisplayRect& f = touched.carried.fills[k];
        touched.picturesWas.push_back(XQPictureOver{f.top, f.left, f.bottom, f.right, 0});
      }
      ctx->pictures[xqPageGetIndex(page)] = xqTLPagePictures(page);
    }
    // Its lines set where they now stand, the clips about their runs go
    // with them; the backdrops they carry stand where the check of the
    // pictures its text meets reads them.
    carryLineClips(ctx, &ctx->touched[at]);
    // Held to its room, what it still cannot show stays unshown: a mark
    // that followed its words there is hidden with them.
    std::string more;
    xqTLFollowLinkWords(page, g, links, false, &more, false, nullptr, true);
    // Each pass names what it could not move; the second may name others.
    if (not_followed.empty()) {
      not_followed = std::move(more);
    } else if (!more.empty() && more != not_followed) {
      not_followed += "; " + more;
    }
    if (!not_followed.empty()) warn(ctx, 50, "Page " + std::to_string(t.page + 1) + ": " + not_followed);
    // Held to its room downwards, a box can still run off the page along
    // its line: a word too long to wrap pushed past the page's right edge,
    // a mirrored or turned line past another edge.
    const XQDisplayRect text_was{t.textWas[0], t.textWas[1], t.textWas[2], t.textWas[3]};
    const float off_side = overset > 0 ? 0 : xqTLGalleyOffPage(g, frame, t.hadText ? &text_was : nullptr);
    const float over = std::max(overset, off_side);
    // The warning names the box, so that a page of many small boxes (a
    // table's cells) says which of them did not take their text.
    char name[64], text[200];
    std::snprintf(name, sizeof name, "at %.0f, %.0f on page %d", double(namedLeft(t, g)), double(namedTop(t, g)),
                  int(t.page + 1));
    double scale = 1;
    if (doc) {
      // A hold's scale is noted, to be given back should the text fit
      // larger again; the import's own fitting's is the box's own.
      const double box = g->textScale > 0 ? g->textScale : 1.0;
      if (own_fit) {
        xqDocForgetSizeReduced(doc, g->id);
      } else if (box < scale_was - 1e-4) {
        xqDocNoteSizeReduced(doc, g->id, scale_was, box);
      } else if (refit) {
        xqDocForgetSizeReduced(doc, g->id);
      }
    }
    if (xqReplaceFitSetSmaller(g, scale_was, &scale)) {
      reduced[at] = xqReplaceSizeReducedMessage(scale, int(t.page + 1), namedLeft(t, g), namedTop(t, g));
      reduced_to[at] = scale;
    }
    say_word_broken(t);
    if (over > 0) {
      past_room[at] = over;
      if (off_side > 0) off_page[at] = off_side;
      fitting.push_back(at);
      continue;
    }
    // Past the edge before, it is not told as newly off the page; but the
    // translation may set more of its words past it than stood there.
    if (!t.onPageWas.empty()) {
      const std::string lost = xqTLGalleyOffPageWords(g, nullptr, &t.onPageWas);
      if (!lost.empty()) {
        warn(ctx, 1,
             "Off page: the text of the text box " + std::string(name) +
                 " already reached past the edge of the page, and the edit took words past it that are not shown "
                 "there" + lost);
      }
    }
    // Within the room, a box kept to the import's fitting may still hold
    // lines past its foot: they are not shown either.
    if (xqTBOversetMessage(g, name, text, sizeof text)) {
      warn(ctx, 1, with_shown(t, with_reduced(at, text)));
      reduced.erase(at);
      reduced_to.erase(at);
    } else {
      fitting.push_back(at);
    }
  }
  if (!ctx->touched.empty()) settle_text_marks(ctx->touched.back().page);
  check_drawn_over();
  ctx->touched.clear();
  return 0;
}

// A surrogate pair is one character: a line holds one glyph for it and a
// font shows it by its whole value, never by its halves.
bool isHighHalf(ichar c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowHalf(ichar c) { return c >= 0xDC00 && c <= 0xDFFF; }


// How many characters (glyphs of a line) the text's units make.
size_t charCount(const std::u16string& text) {
  size_t n = 0;
  for (size_t k = 0, units = 1; k < text.size(); k += units, ++n) xqTextCharAt(text, k, &units);
  return n;
}

// A font of the paragraph's font's name (subset tag aside) that shows all
// of the text, or null: the installed face where the document's subset
// lacks letters of a translation.
// The text's characters but spaces and controls, which the line has of its own.
std::u16string lettersIn(const std::u16string& text) {
  std::u16string out;
  for (ichar ch : text) {
    // An inferred space (a mark's stand-in) is the line's own too.
    if (ch > 32 && ch != kMarkStandIn) out += ch;
  }
  return out;
}

// The font new text for the paragraph goes in: its last character's, but
// for a trailing space or break of the engine's own.
PDF::YzvFont* insertionFont(const ParaRef& p) {
  for (size_t k = p.chars.size(); k-- > 0;) {
    const XQTextVisual* at = p.chars[k].first->chars[p.chars[k].second];
    if (!xqTLIsControlChar(at) && at->font && !xqFontIsEditControl(at->font)) return at->font;
  }
  return nullptr;
}

// The vertical font of the paragraph's first glyph down a column of
// vertical writing, or null for a paragraph of lines across.
PDF::YzvFont* columnFont(const ParaRef& p) {
  if (p.chars.empty() || !xqTLLineIsVertical(p.chars.front().first)) return nullptr;
  for (const auto& [line, at] : p.chars) {
    const XQTextVisual* c = line->chars[at];
    if (!xqTLIsControlChar(c) && xqTextIsColumn(c)) return c->font;
  }
  return nullptr;
}

PDF::YzvFont* fallbackFont(XQDoc* doc, const ParaRef& p, const std::u16string& translated, int32_t language) {
  // The letters to show: spaces and the controls are the line's own.
  const std::u16string text = lettersIn(translated);
  if (text.empty()) return nullptr;
  PDF::YzvFont* font = insertionFont(p);
  if (!font) return nullptr;
  char name[256] = {};
  xqFontGetName(font, name, sizeof name);
  // A font without a name (a Type 3 font may have none) still takes the
  // installed fonts' nearest face, as a replacement in it does.
  const char* bare = xqFontSkipSubsetTag(name);
  PDF::YzvFont* other = xqFontForCharacters(doc, bare ? bare : "", text.c_str(), font, 0, language);
  yzvErrorClear();
  if (!other || other == font) return nullptr;
  // The best on offer may still lack a letter no installed font has.
  return xqFontShowsText(other, text) ? other : nullptr;
}

// Each character of the boxes' lines, box by box, in reading order.
template <class F>
void forEachBoxChar(const std::vector<XQVisual*>& boxes, F&& each) {
  for (XQVisual* box : boxes) {
    XQGalley* g = xqTLGalleyOf(box);
    if (!g) continue;
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
         l = l->next, ++walked) {
      for (int i = 0; i < l->count; ++i) each(l->chars[i]);
    }
  }
}

// Whether the visual is painted through a text clip opened within `group`.
bool throughTextClip(const XQVisual* v, const XQVisual* group) {
  for (const XQVisual* g = v->group; g && g != group; g = g->group) {
    if (g->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(g)->kind == kXQGroupSelect) return true;
  }
  return false;
}

// Clip groups that draw, besides the boxes they may hold, nothing but
// copies of glyphs of the page's boxes (each at its glyph's origin, in its
// size) and fills their clip keeps within the copies: a file may draw a
// raised run's glyphs again, cut to the sliver where they meet the next
// run, and the next run's glyphs as the clip of a fill there. When the
// paragraph's text is set again elsewhere these copies would stay at the
// old place and read as the old text over the new. Found once a page,
// before any unit of it moves its text.
std::vector<GlyphCopies> glyphCopyGroups(XQPage* page, const std::vector<XQVisual*>& boxes) {
  std::vector<GlyphCopies> out;
  if (!page) return out;
  constexpr float kSame = 0.05f, kSlack = 0.5f;
  // Each glyph of the boxes by its code: its origin, size and character.
  struct Glyph {
    float x, y, size;
    const XQTextVisual* of;
    int32_t index;
  };
  std::unordered_map<uint32_t, std::vector<Glyph>> glyphs;
  XQRect all{};
  bool any = false;
  auto grow = [](XQRect& r, const XQRect& b, bool first) {
    r = first ? b
              : XQRect{std::max(r.top, b.top), std::min(r.left, b.left), std::min(r.bottom, b.bottom),
                       std::max(r.right, b.right)};
  };
  forEachBoxChar(boxes, [&](const XQTextVisual* c) {
    if (xqTLIsControlChar(c) || !c->string) return;
    for (int32_t k = 0; k < c->string->length; ++k) {
      const XQChar& q = c->string->chars[k];
      if (!xqTextIsGapChar(q)) glyphs[q.code].push_back({q.x0, q.y0, c->fontSize, c, k});
    }
    grow(all, xqRectNormalised(c->header.bbox), !any);
    any = true;
  });
  if (!any) return out;
  auto meets = [&](const XQRect& r) {
    const XQRect b = xqRectNormalised(r);
    return b.left <= all.right + kSlack && b.right >= all.left - kSlack && b.bottom <= all.top + kSlack &&
           b.top >= all.bottom - kSlack;
  };
  // Every leaf a copy of glyphs of the boxes, each at its glyph's origin in
  // its size, a clip, or a fill within the copies; at least one copy.
  auto copies_of = [&](XQVisual* group, GlyphCopies* found) {
    std::vector<XQVisual*> stack{group};
    std::vector<XQRect> fills;
    XQRect copied{};
    bool copies = false;
    size_t seen = 0;
    constexpr size_t kMaxLeaves = 4096;
    while (!stack.empty()) {
      XQVisual* v = stack.back();
      stack.pop_back();
      if (++seen > kMaxLeaves) return false;
      if (v->type == XQ_VIS_GROUP) {
        auto* g = reinterpret_cast<XQGroupVisual*>(v);
        if (g->kind == kXQGroupForm) return false;
        // A box drawn in the clip stays, and the clip with it.
        if (xqTLGalleyOf(v)) continue;
        for (XQVisual* c = g->firstChild; c; c = c->next) stack.push_back(c);
      } else if (v->type == XQ_VIS_TEXT) {
        const auto* t = reinterpret_cast<const XQTextVisual*>(v);
        if (!t->string) return false;
        found->leaves.push_back(v);
        for (int32_t k = 0; k < t->string->length; ++k) {
          const XQChar& q = t->string->chars[k];
          if (xqTextIsGapChar(q)) continue;
          auto it = glyphs.find(q.code);
          const Glyph* of = nullptr;
          if (it != glyphs.end()) {
            for (const Glyph& gl : it->second) {
              if (std::fabs(gl.x - q.x0) <= kSame && std::fabs(gl.y - q.y0) <= kSame &&
                  std::fabs(gl.size - t->fontSize) <= kSame) {
                of = &gl;
                break;
              }
            }
          }
          if (!of) return false;
          found->of.push_back(of->of);
          found->glyph.push_back(of->index);
          found->origin.push_back({of->x, of->y});
        }
        grow(copied, xqRectNormalised(v->bbox), !copies);
        copies = true;
      } else if (v->type == XQ_VIS_PATH) {
        const bool clip = v->group && xqGroupIsClip(v->group) && xqGroupFirstChild(v->group) == v;
        if (!clip) {
          fills.push_back(xqRectNormalised(v->bbox));
          // Only a fill painted through the copies' own outlines (a text
          // clip) draws glyphs and goes with them; one a path alone clips
          // is drawing (a line's backdrop filling its hole in a panel),
          // which an edit of the text keeps.
          if (throughTextClip(v, group)) {
            found->leaves.push_back(v);
          } else {
            found->kept.emplace_back(v, v->bbox);
          }
        }
      } else {
        return false;
      }
    }
    if (found->of.empty()) return false;
    // A fill goes only where the group's clip keeps all it draws within the
    // copies (a sliver of them): a clip around more may hold fills that
    // are the page's own.
    auto inside = [&](const XQRect& f) {
      return f.left >= copied.left - kSlack && f.right <= copied.right + kSlack && f.bottom >= copied.bottom - kSlack &&
             f.top <= copied.top + kSlack;
    };
    if (!fills.empty()) {
      const XQVisual* clip = xqGroupFirstChild(group);
      if (!clip || clip->type != XQ_VIS_PATH || !inside(xqRectNormalised(clip->bbox))) return false;
    }
    return std::all_of(fills.begin(), fills.end(), inside);
  };
  std::vector<XQVisual*> stack;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = v->next) stack.push_back(v);
  size_t visited = 0;
  constexpr size_t kMaxVisits = 1000000;
  while (!stack.empty() && ++visited < kMaxVisits) {
    XQVisual* v = stack.back();
    stack.pop_back();
    if (v->type != XQ_VIS_GROUP || !meets(v->bbox) || xqTLGalleyOf(v)) continue;
    auto* g = reinterpret_cast<XQGroupVisual*>(v);
    if (g->kind == kXQGroupForm) continue;
    if (g->kind == kXQGroupClip) {
      GlyphCopies found;
      found.group = v;
      if (copies_of(v, &found)) {
        out.push_back(std::move(found));
        continue;
      }
    }
    for (XQVisual* c = g->firstChild; c; c = c->next) stack.push_back(c);
  }
  return out;
}

// The copy groups of the paragraph's characters, not yet gone.
std::vector<GlyphCopies*> paraGlyphCopies(std::vector<GlyphCopies>& page_copies, const ParaRef& p) {
  std::vector<GlyphCopies*> out;
  if (page_copies.empty()) return out;
  std::unordered_set<const XQTextVisual*> mine;
  for (const auto& [l, i] : p.chars) mine.insert(l->chars[i]);
  for (GlyphCopies& c : page_copies) {
    if (c.gone) continue;
    if (std::any_of(c.of.begin(), c.of.end(), [&](const XQTextVisual* t) { return mine.count(t) != 0; })) {
      out.push_back(&c);
    }
  }
  return out;
}

// The leaves go, as one undo step; a leaf that cannot go leaves them all
// (false).
bool deleteLeaves(XQDoc* doc, XQPage* page, const std::vector<XQVisual*>& leaves) {
  if (leaves.empty() || !page) return false;
  XQUndoEdit edit(doc, "delete");
  // Captured last first: undoing goes the other way.
  for (auto it = leaves.rbegin(); it != leaves.rend(); ++it) {
    if (!edit.CaptureVisual(page, *it)) {
      yzvErrorClear();
      return false;
    }
  }
  for (XQVisual* v : leaves) {
    if (xqPageDeleteObject(page, v) != 0) {
      yzvErrorClear();
      return false;  // the edit puts back what went
    }
  }
  edit.Commit();
  yzvErrorClear();
  return true;
}

// The fills of its own an edit carried off their place with the copy group
// (a label moved with its line), taken from those it keeps: they no longer
// fill what the file drew them for, and would cover the text moved there.
void takeCarriedFills(GlyphCopies& group, std::vector<XQVisual*>& out) {
  constexpr float kSame = 0.05f;
  std::erase_if(group.kept, [&](const std::pair<XQVisual*, XQRect>& fill) {
    // One no longer linked into the page went by another edit.
    if (!fill.first->prev) return true;
    const XQRect& now = fill.first->bbox;
    const XQRect& was = fill.second;
    if (std::fabs(now.left - was.left) <= kSame && std::fabs(now.bottom - was.bottom) <= kSame &&
        std::fabs(now.right - was.right) <= kSame && std::fabs(now.top - was.top) <= kSame) {
      return false;
    }
    out.push_back(fill.first);
    return true;
  });
}

// The copy groups' leaves go together.
void deleteGlyphCopies(XQDoc* doc, XQPage* page, const std::vector<GlyphCopies*>& groups) {
  if (groups.empty() || !page) return;
  std::vector<XQVisual*> leaves;
  for (GlyphCopies* group : groups) {
    leaves.insert(leaves.end(), group->leaves.begin(), group->leaves.end());
    takeCarriedFills(*group, leaves);
  }
  if (!deleteLeaves(doc, page, leaves)) return;
  for (GlyphCopies* group : groups) group->gone = true;
}

// The fills of its copy groups that the page's edits carried off their
// place go, before a box is checked against what covers it.
void dropCarriedFills(XQPage* page, std::vector<GlyphCopies>& groups) {
  std::vector<XQVisual*> carried;
  for (GlyphCopies& c : groups) takeCarriedFills(c, carried);
  if (!carried.empty()) deleteLeaves(xqPageGetDoc(page), page, carried);
}

// Copy groups whose glyphs a later unit moved without changing them (a
// paragraph pushed down by the one above it) move with them, where all of
// its glyphs moved alike: left behind, the copies read as a second copy of
// the words at the old place. `boxes` are the page's as they stand now; a
// copied character no longer among them leaves its group where it is.
void moveGlyphCopies(XQPage* page, const std::vector<XQVisual*>& boxes, std::vector<GlyphCopies>& groups) {
  if (!page || groups.empty()) return;
  std::unordered_set<const XQTextVisual*> live;
  forEachBoxChar(boxes, [&](const XQTextVisual* c) { live.insert(c); });
  constexpr float kSame = 0.05f;
  for (GlyphCopies& c : groups) {
    if (c.gone || !c.group || c.of.empty()) continue;
    bool alike = true;
    XQPoint delta{};
    for (size_t k = 0; k < c.of.size() && alike; ++k) {
      const XQTextVisual* t = c.of[k];
      if (!live.count(t) || !t->string || c.glyph[k] >= t->string->length) {
        alike = false;
        break;
      }
      const XQChar& q = t->string->chars[c.glyph[k]];
      const XQPoint d{q.x0 - c.origin[k].x, q.y0 - c.origin[k].y};
      if (k == 0) {
        delta = d;
      } else if (std::fabs(d.x - delta.x) > kSame || std::fabs(d.y - delta.y) > kSame) {
        alike = false;
      }
    }
    if (!alike || (std::fabs(delta.x) <= kSame && std::fabs(delta.y) <= kSame)) continue;
    if (!c.kept.empty()) {
      // Its backdrop stays where the file drew it, and the copies with it
      // would print the glyphs at the old place: they go, the moved text
      // drawing itself.
      std::vector<XQVisual*> leaves = c.leaves;
      takeCarriedFills(c, leaves);
      if (deleteLeaves(xqPageGetDoc(page), page, leaves)) c.gone = true;
      continue;
    }
    XQSelect* sel = xqSelectCreate(xqPageGetDoc(page));
    if (!sel) continue;
    const XQRect from{0, 0, 0, 0};
    const XQRect to{delta.y, delta.x, delta.y, delta.x};
    if (xqSelectAddObject(sel, page, c.group) == 0 && xqSelectMove(sel, &from, &to, page) == 0) {
      for (size_t k = 0; k < c.of.size(); ++k) {
        c.origin[k].x += delta.x;
        c.origin[k].y += delta.y;
      }
    }
    xqSelectFree(sel);
    yzvErrorClear();
  }
}

// Where the first glyph of each line of a paragraph that forced breaks end
// stands as shown, while `text` holds as many breaks: none otherwise (the
// lines' texts would not match). A paragraph without any, its text too,
// hands its first line's: the reflow keeps an indent drawn past the blanks
// the line starts with.
std::vector<std::pair<const XQTextLine*, float>> forcedLineStarts(const ParaRef& p, const std::u16string& text) {
  std::vector<std::pair<const XQTextLine*, float>> starts;
  size_t breaks = 0;
  for (const auto& [l, i] : p.chars) breaks += isBreakChar(l->chars[i]) ? 1 : 0;
  const size_t text_breaks = size_t(std::count(text.begin(), text.end(), u'\r'));
  if (breaks == 0 && text_breaks == 0 && !p.chars.empty()) {
    const XQTextLine* first = p.chars.front().first;
    for (const auto& [l, i] : p.chars) {
      const XQTextVisual* c = l->chars[i];
      if (l != first) break;
      if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
      starts.emplace_back(l, xqPageToDisplay(l->page, xqTLCharStart(c)).x);
      break;
    }
    return starts;
  }
  if (breaks == 0 || text_breaks != breaks) return starts;
  const XQTextLine* line = nullptr;
  bool inked = false;
  for (const auto& [l, i] : p.chars) {
    if (l != line) {
      line = l;
      inked = false;
    }
    const XQTextVisual* c = l->chars[i];
    if (inked || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
    inked = true;
    starts.emplace_back(l, xqPageToDisplay(l->page, xqTLCharStart(c)).x);
  }
  return starts;
}

// A run of four or more of one leader character (xqTLTabIsLeaderChar),
// single blanks allowed between them: a leader (". . . .", "....",
// "····").
struct LeaderRun {
  size_t first = 0, last = 0;  // indexes of its first and last dot
  int dots = 0;
  bool spaced = false;  // blanks stand between its dots
  uint32_t ch = '.';    // the character it is drawn with
};

// leader_at(k): the leader character k shows, 0 for none.
template <class LeaderAt, class IsBlank>
LeaderRun longestLeader(size_t count, LeaderAt leader_at, IsBlank is_blank) {
  constexpr int kLeaderDots = 4;
  LeaderRun best;
  for (size_t i = 0; i < count;) {
    const uint32_t ch = leader_at(i);
    if (!ch) {
      ++i;
      continue;
    }
    LeaderRun run{i, i, 1, false, ch};
    size_t j = i + 1;
    while (j < count) {
      if (leader_at(j) == ch) {
        run.last = j++;
        ++run.dots;
      } else if (is_blank(j) && j + 1 < count && leader_at(j + 1) == ch) {
        run.spaced = true;
        ++j;
      } else {
        break;
      }
    }
    if (run.dots >= kLeaderDots && run.dots > best.dots) best = run;
    i = j;
  }
  return best;
}

}  // namespace

// Left as written, the dots a longer title kept pushed the number off its
// column onto a line of its own, over the next entry.

bool xqFitContentsLeader(const std::vector<std::pair<XQTextLine*, int>>& chars, size_t label, const std::u16string& t,
                         size_t* leader_at, size_t* leader_units, std::u16string* leader, const XQLeaderEdit* edit,
                         bool typed) {
  constexpr int kLeastDots = 3, kMostDots = 1000;
  if (chars.size() <= label) return false;
  XQTextLine* line = chars.front().first;
  for (const auto& [l, i] : chars) {
    if (l != line) return false;  // one line only
  }
  auto charOf = [&](size_t k) { return chars[k].first->chars[chars[k].second]; };
  auto isInk = [&](const XQTextVisual* c) { return !xqTLIsControlChar(c) && !xqTLIsSpaceChar(c); };
  const size_t n = chars.size();
  const LeaderRun was = longestLeader(
      n,
      [&](size_t k) {
        const uint32_t u = k >= label && isInk(charOf(k)) ? xqTLCharCode(charOf(k)) : 0;
        return xqTLTabIsLeaderChar(u) ? u : 0;
      },
      [&](size_t k) { return xqTLIsSpaceChar(charOf(k)) || xqTLCharCode(charOf(k)) == kXQCharSyntheticSpace; });
  if (!was.dots) return false;
  // After the leader: blanks, then the page number, the line's last ink.
  size_t after = was.last + 1;
  while (after < n && !isInk(charOf(after))) ++after;
  if (after >= n) return false;
  for (size_t k = after; k < n; ++k) {
    if (!isInk(charOf(k)) && !xqTLIsControlChar(charOf(k))) {
      for (size_t m = k; m < n; ++m) {
        if (isInk(charOf(m))) return false;  // more than one word after the leader
      }
      break;
    }
  }
  auto startX = [&](size_t k) { return xqPageToDisplay(line->page, xqTLCharStart(charOf(k))).x; };
  auto endX = [&](size_t k) { return xqPageToDisplay(line->page, xqTLCharEnd(charOf(k))).x; };
  // A rule or a form's blank ("Name: ______") leads a figure only set at
  // an edge its box's other lines keep.
  if (xqTLTabLeaderIsRule(was.ch)) {
    size_t end = n;
    while (end > after && !isInk(charOf(end - 1))) --end;
    if (end <= after || !xqTLTabEndsAtSharedEdge(line, endX(end - 1))) return false;
  }
  const float lead_right = endX(was.last), lead_left = startX(was.first);
  const float step = (lead_right - lead_left) / float(was.dots);
  if (!(step > 0.01f) || !(lead_right > lead_left)) return false;
  // The new text's leader, followed by one word alone.
  const LeaderRun now = longestLeader(
      t.size(), [&](size_t k) { return t[k] == was.ch ? was.ch : 0; }, [&](size_t k) { return t[k] == u' '; });
  if (!now.dots) return false;
  size_t word = now.last + 1;
  while (word < t.size() && t[word] == u' ') ++word;
  // The figure follows its leader after a blank, or right after the last
  // of dots closed up where the line sets it so (a leader filled up to a
  // right tab).
  const bool joined = after == was.last + 1 && !was.spaced;
  if ((word == now.last + 1 && !joined) || word >= t.size()) return false;
  for (size_t k = word; k < t.size(); ++k) {
    if (t[k] == u' ' || t[k] == u'\t' || t[k] == u'\r') {
      for (size_t m = k; m < t.size(); ++m) {
        if (t[m] != u' ') return false;
      }
      break;
    }
  }
  // The advances the line shows for its characters, and what else stands
  // for a character it does not hold.
  std::unordered_map<uint32_t, float> shown;
  float ink_sum = 0;
  int ink_count = 0;
  const XQTextVisual* model = nullptr;
  for (size_t k = label; k < n; ++k) {
    const XQTextVisual* c = charOf(k);
    if (xqTLIsControlChar(c)) continue;
    const float w = endX(k) - startX(k);
    if (!(w >= 0) || !std::isfinite(w)) continue;
    shown.emplace(xqTLCharCode(c), w);
    if (isInk(c) && xqTLCharCode(c) != was.ch) {
      ink_sum += w;
      ++ink_count;
      if (!model) model = c;
    }
  }
  if (!model || !ink_count) return false;
  const float average = ink_sum / float(ink_count);
  auto advance = [&](uint32_t u) {
    if (auto it = shown.find(u); it != shown.end()) return it->second;
    if (PDF::YzvFont* f = model->font; f && !xqFontIsEditControl(f)) {
      const int32_t code = xqFontCodeForUnicode(f, u);
      int flag = 0;
      const float w = code >= 0 ? xqFontAdvance(f, code, &flag) : 0;
      yzvErrorClear();
      if (w > 0) {
        const float x = f->fontMatrix[0] * w;
        const float a = std::hypot(model->matrix[0] * x, model->matrix[1] * x);
        if (a > 0 && std::isfinite(a)) return a;
      }
    }
    return average;
  };
  float title = 0;
  // A leader set on from its title (a word space after it) follows the new
  // title; one set at a column of its own starts there, or after the title
  // where that now reaches past it.
  size_t title_end = was.first;
  while (title_end > label && !isInk(charOf(title_end - 1))) --title_end;
  if (edit && edit->oldFrom <= edit->oldTo && edit->oldTo + 1 < title_end && edit->oldFrom >= label &&
      edit->newFrom <= edit->newTo && edit->newTo <= now.first) {
    // The title as the line shows it, but for the characters the edit
    // changes: its own gaps (words set apart by moves of the pen) kept.
    title = endX(title_end - 1) - startX(label) - (endX(edit->oldTo) - startX(edit->oldFrom));
    for (size_t k = edit->newFrom, units = 1; k < edit->newTo; k += units) title += advance(xqTextCharAt(t, k, &units));
  } else {
    for (size_t k = 0, units = 1; k < now.first; k += units) title += advance(xqTextCharAt(t, k, &units));
  }
  const float space = shown.count(u' ') ? shown[u' '] : average;
  const bool follows = title_end > label && lead_left - endX(title_end - 1) < 1.5f * space;
  const float title_right = startX(label) + title;
  const float room = lead_right - (follows ? title_right : std::max(lead_left, title_right));
  // Dots a TeX contents line sets apart by offsets inside one string
  // (". . . ." read as "....") stand a word space or more apart with no
  // blank between them, and their own letter spacing does not part them:
  // typed as read, the new dots stood closed up, short of the number.
  float own = 0, held = 0;
  xqTLSpacingOf(charOf(was.first), false, &own, &held);
  const float dot = advance(was.ch);
  const bool apart = typed && !now.spaced && !was.spaced && step - dot - std::max(0.0f, own) > 0.5f * space;
  const bool spaced = now.spaced || apart;
  const float pitch = apart ? dot + advance(u' ') + 2 * std::max(0.0f, own) : step;
  const int fit = std::isfinite(room) && pitch > 0.01f ? int(std::floor(room / pitch + 0.01f)) : 0;
  // A leader up to its figure is fitted only with its dots closed up: set
  // apart by moves of the pen (a worksheet's), they ran into its figure's
  // column, and with no room for its least dots it is left whole, the
  // entry wrapping with its figure still at its column on the line below.
  if (joined && (step > dot + 0.25f || fit < kLeastDots)) return false;
  const int dots = std::clamp(fit, kLeastDots, kMostDots);
  if (dots == now.dots && spaced == now.spaced) return false;
  leader->clear();
  for (int d = 0; d < dots; ++d) {
    if (spaced && d) *leader += u' ';
    *leader += char16_t(was.ch);
  }
  *leader_at = now.first;
  *leader_units = now.last + 1 - now.first;
  return true;
}

namespace {

// A paragraph's text one unit a character, up to its end mark, its line
// ends as blanks, so that offsets in it are offsets in its characters;
// false for a character past the basic plane, or (with `line`) for one
// on another line.
bool paragraphUnits(const ParaRef& p, const XQTextLine* line, std::u16string* out) {
  for (const auto& [l, i] : p.chars) {
    if (!l || (line && l != line) || i < 0 || i >= l->count) return false;
    const XQTextVisual* c = l->chars[i];
    const uint32_t u = xqTLCharCode(c);
    if (xqTLIsControlChar(c)) {
      if (u != kXQCharSyntheticSpace) break;  // the paragraph's end
      *out += u' ';
    } else if (u == 0 || u > 0xFFFF || (u >= 0xD800 && u <= 0xDFFF)) {
      return false;
    } else {
      *out += char16_t(u);
    }
  }
  return true;
}

// A row or contents line whose new text differs from its old before its
// leader alone ("No disability ...... 142,208" made "No no disability
// ...... 142,208"): the words it changes go in over their old characters,
// as an edit of those words does, and the leader gives way to them, its
// figure kept where it stood. Set anew whole, the line's pen moves between
// its dots stayed with the places they held and spread the new label's
// letters and parted the figure. The old characters `from`..`to` - 1 of
// the paragraph take the new text's `from`..`new_to` - 1.
bool labelEditBeforeLeader(const ParaRef& p, const std::u16string& t, size_t* from, size_t* to, size_t* new_to) {
  if (p.chars.empty() || t.empty()) return false;
  const XQTextLine* line = p.chars.front().first;
  // Mirrored text is set anew whole, as its own reading asks.
  if (lineMirrored(line)) return false;
  std::u16string old;
  if (!paragraphUnits(p, line, &old)) return false;
  const size_t n = old.size();
  if (n < 2 || (n == t.size() && old == t)) return false;
  const LeaderRun was = longestLeader(
      n, [&](size_t k) { return xqTLTabIsLeaderChar(old[k]) ? uint32_t(old[k]) : 0u; },
      [&](size_t k) { return old[k] == u' '; });
  if (!was.dots || was.first == 0) return false;
  // A figure after the leader: the line's last ink.
  size_t fig = was.last + 1;
  while (fig < n && old[fig] == u' ') ++fig;
  if (fig >= n) return false;
  size_t head = 0;
  while (head < n && head < t.size() && old[head] == t[head]) ++head;
  size_t tail = 0;
  while (tail < n - head && tail < t.size() - head && old[n - 1 - tail] == t[t.size() - 1 - tail]) ++tail;
  size_t old_end = n - tail, new_end = t.size() - tail;
  if (old_end > was.first) return false;  // the leader or what follows it changes
  // Whole words, as an edit of words reads them; a change at a word's edge
  // takes the blank after it.
  while (head > 0 && old[head - 1] != u' ') --head;
  while (old_end < was.first && old[old_end] != u' ') {
    ++old_end;
    ++new_end;
  }
  // Words put in between two (or before the leader) go in with the word
  // before them.
  if (old_end == head) {
    while (head > 0 && old[head - 1] == u' ') --head;
    while (head > 0 && old[head - 1] != u' ') --head;
  }
  // The blank before the leader stays its own: it may be the leader's,
  // set at its spacing.
  while (old_end > head + 1 && new_end > head + 1 && old[old_end - 1] == u' ' && t[new_end - 1] == u' ') {
    --old_end;
    --new_end;
  }
  if (old_end <= head || new_end <= head || new_end > t.size()) return false;
  // The title goes on before the leader still: a space or the text's own
  // ink ends the new words, not a dot.
  if (xqTLTabIsLeaderChar(t[new_end - 1])) return false;
  *from = head;
  *to = old_end;
  *new_to = new_end;
  return true;
}

// The words a translation of a mirrored paragraph changes, as
// labelEditBeforeLeader reads them: [from, to) of the paragraph's
// characters go, [from, new_to) of `t` come in. A box the reflow sets
// reflected upright is set anew as an upright one is, and takes the
// translation whole (false). Elsewhere a mirrored paragraph set anew whole
// from one line piled its glyphs up where the reflow broke it; changed
// word by word, as a Replace changes it, its lines stand.
bool mirroredWordsEdit(const ParaRef& p, const std::u16string& t, size_t* from, size_t* to, size_t* new_to,
                       bool* whole) {
  if (p.chars.empty() || t.empty() || !lineMirrored(p.chars.front().first)) return false;
  if (xqTLGalleySetMirroredUpright(xqTLGalleyOfLine(p.chars.front().first))) return false;
  std::u16string old;
  if (!paragraphUnits(p, nullptr, &old)) return false;
  // A forced break of the translation reads as the blank a line's end is.
  std::u16string t_read = t;
  std::replace(t_read.begin(), t_read.end(), u'\r', u' ');
  std::replace(t_read.begin(), t_read.end(), u'\n', u' ');
  const size_t n = old.size();
  if (n < 2 || (n == t.size() && old == t_read)) return false;
  size_t head = 0;
  while (head < n && head < t.size() && old[head] == t_read[head]) ++head;
  size_t tail = 0;
  while (tail < n - head && tail < t.size() - head && old[n - 1 - tail] == t_read[t.size() - 1 - tail]) ++tail;
  size_t old_end = n - tail, new_end = t.size() - tail;
  // Whole words, a change at a word's edge taking the word.
  while (head > 0 && old[head - 1] != u' ') --head;
  while (old_end < n && old[old_end] != u' ') {
    ++old_end;
    ++new_end;
  }
  // Words put in between two go in with the word before them.
  if (old_end == head) {
    while (head > 0 && old[head - 1] == u' ') --head;
    while (head > 0 && old[head - 1] != u' ') --head;
  }
  if (old_end <= head || new_end <= head || new_end > t.size()) return false;
  // All of its words changed: nothing of its lines would stand.
  if (head == 0 && old_end >= n) {
    *whole = true;
    return false;
  }
  *from = head;
  *to = old_end;
  *new_to = new_end;
  return true;
}

// A contents line's leader in a translation, fitted to its new title
// (xqFitContentsLeader); the text's offsets after the leader (styles,
// links, in characters) move with it.
void fitLeader(const ParaRef& p, size_t label, std::u16string* clean, std::vector<StyleRange>* styles,
               std::vector<LinkRecord>* links) {
  size_t first = 0, old_units = 0;
  std::u16string leader;
  if (!xqFitContentsLeader(p.chars, label, *clean, &first, &old_units, &leader, nullptr, true)) return;
  const std::u16string& t = *clean;
  const long delta = long(leader.size()) - long(old_units);
  // Offsets count characters: the text before the leader may hold pairs.
  const size_t at = charCount(t.substr(0, first));
  const size_t old_end = at + old_units;
  auto move = [&](size_t& o) {
    if (o >= old_end) {
      o = size_t(long(o) + delta);
    } else if (o > at + leader.size()) {
      o = at + leader.size();
    }
  };
  for (StyleRange& r : *styles) {
    move(r.start);
    move(r.end);
  }
  std::erase_if(*styles, [](const StyleRange& r) { return r.end <= r.start; });
  for (LinkRecord& l : *links) {
    move(l.start);
    move(l.end);
  }
  clean->replace(first, old_units, leader);
}

// Where a line's text starts after a bare note number that opens it (a
// footnote's "1", no stop after it, its text set on at a tab past it by
// position, half an em at least); -1 where the line opens otherwise. Such a
// number is taken for a label only where its text hangs (hangsAtText).
int bareNumberTextStart(const XQTextLine* l) {
  if (!l || l->count < 2) return -1;
  constexpr int kMaxDigits = 3;
  int k = 0;
  while (k < l->count && k < 4 && (xqTLIsControlChar(l->chars[k]) ? xqTLCharCode(l->chars[k]) == kXQCharSyntheticSpace
                                                                    : isLabelBlank(l->chars[k]))) {
    ++k;
  }
  const int from = k;
  while (k < l->count && k - from < kMaxDigits + 1 && !xqTLIsControlChar(l->chars[k]) &&
         xqTLCharCode(l->chars[k]) >= '0' && xqTLCharCode(l->chars[k]) <= '9') {
    ++k;
  }
  if (k == from || k - from > kMaxDigits || k >= l->count) return -1;
  const XQTextVisual* last = l->chars[k - 1];
  int t = k;
  while (t < l->count && (xqTLIsControlChar(l->chars[t]) ? xqTLCharCode(l->chars[t]) == kXQCharSyntheticSpace
                                                          : xqTLIsSpaceChar(l->chars[t]))) {
    ++t;
  }
  if (t >= l->count || xqTLIsControlChar(l->chars[t])) return -1;
  const uint32_t u = xqTLCharCode(l->chars[t]);
  if (u >= '0' && u <= '9') return -1;
  const float size = std::max(1.0f, last->size > 0 ? last->size : std::fabs(last->fontSize));
  const float gap = xqTLShownAlong(l, xqTLCharStart(l->chars[t])) - xqTLShownAlong(l, xqTLCharEnd(last));
  return gap > 0.5f * size ? t : -1;
}

// A bullet, unlike a word opening a line, holds its text at a tab by
// itself: a space glyph between them stands for the tab without another
// item near it to show the same.
bool opensWithBullet(const XQTextLine* l) { return xqTLLineListLabel(l) == kXQLabelBullet; }

// Whether an item's text, at x on line l after its label at label_x, hangs
// there as a list's does: the item's next line starts under it, or another
// item near it in its box has its label and its text where this one has.
// A word and a space that merely open a line, the text set on past them by
// a justified line's spread, show neither. `boxes`: the page's boxes, where
// each item may be a box of one line (as a word processor writes a list):
// an item of a box near its own shows the tab as well.
bool hangsAtText(XQTextLine* l, const ParaRef& p, float label_x, float x,
                 const std::vector<XQVisual*>* boxes = nullptr,
                 int (*textStart)(const XQTextLine*) = xqJListItemTextStart) {
  const float tolerance = 0.5f;
  auto inkStart = [](const XQTextLine* line, int from) {
    for (int k = from; k < line->count; ++k) {
      const XQTextVisual* c = line->chars[k];
      if (!xqTLIsControlChar(c) && !isLabelBlank(c)) return xqTLShownAlong(line, xqTLCharStart(c));
    }
    return std::nanf("");
  };
  for (const auto& [line, i] : p.chars) {
    if (line == l) continue;
    if (std::fabs(inkStart(line, 0) - x) <= tolerance) return true;
    break;
  }
  // Items a few lines apart in the same box; a box's lines are walked so
  // far each way, no further.
  constexpr int kNear = 40;
  XQTextLine* ways[2] = {l->prev, l->next};
  for (int w = 0; w < 2; ++w) {
    XQTextLine* o = ways[w];
    for (int walked = 0; o && walked < kNear; ++walked, o = w ? o->next : o->prev) {
      if (o->page != l->page || xqTLGalleyOfLine(o) != xqTLGalleyOfLine(l) || o->count < 2) continue;
      const int t = textStart(o);
      if (t <= 0) continue;
      if (std::fabs(inkStart(o, 0) - label_x) <= tolerance && std::fabs(inkStart(o, t) - x) <= tolerance) return true;
    }
  }
  if (!boxes) return false;
  // The boxes near the line's own, so far each way: the first line of each,
  // a label at the same place with its text at the same tab.
  const XQGalley* own = xqTLGalleyOfLine(l);
  const auto it = std::find_if(boxes->begin(), boxes->end(), [&](XQVisual* v) { return xqTLGalleyOf(v) == own; });
  if (it == boxes->end()) return false;
  const std::ptrdiff_t at = it - boxes->begin(), count = std::ptrdiff_t(boxes->size());
  for (std::ptrdiff_t k = std::max<std::ptrdiff_t>(0, at - kNear); k < std::min(count, at + kNear + 1); ++k) {
    const XQGalley* g = k == at ? nullptr : xqTLGalleyOf((*boxes)[size_t(k)]);
    const XQTextLine* o = g ? g->firstLine : nullptr;
    if (!o || o->page != l->page || o->count < 2) continue;
    const int t = textStart(o);
    if (t <= 0) continue;
    if (std::fabs(inkStart(o, 0) - label_x) <= tolerance && std::fabs(inkStart(o, t) - x) <= tolerance) return true;
  }
  return false;
}

// The space glyph before an item's text (its character `text`), where the
// page set the text past it by position at a tab: it notes that advance as
// its own, as a reflow notes a space's. An import's new text stands on the
// next line until the copy is set, the space left ending the label's line,
// and read there at its plain width the gap closed and the text ran up to
// the space ever after.
void holdLabelSpace(const ParaRef& p, size_t text, const std::vector<XQVisual*>* boxes,
                    int (*textStart)(const XQTextLine*) = xqJListItemTextStart) {
  if (text == 0 || text >= p.chars.size()) return;
  const auto [l, t] = p.chars[text];
  const auto [sl, s] = p.chars[text - 1];
  if (sl != l || s + 1 != t) return;
  XQTextVisual* space = l->chars[s];
  if (xqTLIsControlChar(space) || xqTLCharCode(space) != 32 || (space->gapNext && space->gapNext != space)) return;
  const float width = xqTLSpaceWidth(space);
  float wanted = 0, held = 0;
  xqTLSpacingOf(space, true, &wanted, &held);
  const float natural = xqTLShownAlong(l, xqTLCharStart(l->chars[t])) -
                        xqTLShownAlong(l, xqTLCharStart(space)) - held;
  if (!(width > 0) || !(natural > 1.2f * width) || !std::isfinite(natural)) return;
  size_t first = 0;
  while (first < text && isLabelBlank(p.chars[first].first->chars[p.chars[first].second])) ++first;
  const auto [fl, fi] = p.chars[first];
  if (fl != l || (!opensWithBullet(l) && !hangsAtText(l, p, xqTLShownAlong(l, xqTLCharStart(l->chars[fi])),
                                                     xqTLShownAlong(l, xqTLCharStart(l->chars[t])), boxes,
                                                     textStart))) {
    return;
  }
  const float noted = space->gapNext == space ? space->gapSpaces : 0.0f;
  space->gapNext = space;
  space->gapSpaces = std::max(noted, natural / width);
}

// A target that opens with the label its paragraph opens with, typed as
// text ("• ", "1. "), where the page set the item's text at a tab after it,
// wider than a word space: the label and its gap stay as drawn, and the
// rest of the target goes in after them, as after a raw label. Typed in
// again, the gap closed to a word space and the text left its tab. The
// blanks and the label are taken off the target (with the styles and
// links over it); returns the paragraph's first character after the
// label's gap, 0 where the target opens otherwise. A space glyph in the
// gap holds the tab too where the item's text hangs at it.
size_t keepTypedLabel(const ParaRef& p, const std::vector<XQVisual*>* boxes, std::u16string* clean,
                      std::vector<StyleRange>* styles, std::vector<LinkRecord>* links, int* first_style,
                      bool* leader_after, bool* bare_number) {
  *leader_after = false;
  *bare_number = false;
  if (p.chars.empty() || p.chars.front().second != 0) return 0;
  XQTextLine* l = p.chars.front().first;
  int t = xqJListItemTextStart(l);
  // A note's bare number holds its text at a tab as a list's label does,
  // where the text hangs there: typed as a blank, the text left its tab.
  const bool bare = t <= 0 && (t = bareNumberTextStart(l)) > 0;
  if (t <= 0 || size_t(t) >= p.chars.size() || p.chars[size_t(t)].first != l || p.chars[size_t(t)].second != t) {
    return 0;
  }
  // The label's glyphs, and the gap after them held by position.
  std::u16string label;
  int end = -1;
  for (int k = 0; k < t; ++k) {
    const XQTextVisual* c = l->chars[k];
    if (xqTLIsControlChar(c) || isLabelBlank(c)) continue;
    label += charText(c, true);
    end = k;
  }
  if (end < 0 || label.empty()) return 0;
  // A space glyph in the gap (the text set on past it by position) holds
  // the tab as well where the item's text hangs at it; the gap is read
  // from the space's start.
  int spaced = -1;
  for (int k = end + 1; k < t; ++k) {
    const XQTextVisual* c = l->chars[k];
    if (xqTLIsControlChar(c) ? xqTLCharCode(c) != kXQCharSyntheticSpace : xqTLCharCode(c) != 32 || spaced >= 0) {
      return 0;
    }
    if (!xqTLIsControlChar(c)) spaced = k;
  }
  const XQTextVisual* last = l->chars[spaced >= 0 ? spaced : end];
  const float text_x = xqTLShownAlong(l, xqTLCharStart(l->chars[t]));
  const float gap = text_x - (spaced >= 0 ? xqTLShownAlong(l, xqTLCharStart(last))
                                          : xqTLShownAlong(l, xqTLCharEnd(last)));
  if (!(gap > 1.2f * xqTLSpaceWidth(l->chars[t]))) return 0;
  if ((spaced >= 0 && !opensWithBullet(l)) || bare) {
    int first = 0;
    while (first < end && (xqTLIsControlChar(l->chars[first]) || isLabelBlank(l->chars[first]))) ++first;
    if (!hangsAtText(l, p, xqTLShownAlong(l, xqTLCharStart(l->chars[first])), text_x, boxes,
                     bare ? bareNumberTextStart : xqJListItemTextStart)) {
      return 0;
    }
  }
  const std::u16string& text = *clean;
  auto blank = [&](size_t k) { return text[k] == u' ' || text[k] == u'\t' || text[k] == 0xA0; };
  size_t at = 0;
  while (at < text.size() && blank(at)) ++at;
  if (text.compare(at, label.size(), label) != 0) return 0;
  at += label.size();
  const size_t after = at;
  while (at < text.size() && blank(at)) ++at;
  if (at == after || at == text.size()) return 0;
  // A line that runs on to a leader ("3.2 Results ..... 14") still goes in
  // as a contents line or a row after its label (*leader_after): the
  // leader fitted to the new text, its dots set apart as drawn. Taken as
  // an item's text alone, the leader went in as typed text, closed up as
  // the unit reads dots set apart by spacing or position alone.
  const LeaderRun leader = longestLeader(
      p.chars.size(),
      [&](size_t k) {
        const XQTextVisual* c = p.chars[k].first->chars[p.chars[k].second];
        const uint32_t u = k >= size_t(t) && !xqTLIsControlChar(c) ? xqTLCharCode(c) : 0;
        return xqTLTabIsLeaderChar(u) && !xqTLTabLeaderIsRule(u) ? u : 0;
      },
      [&](size_t k) {
        const XQTextVisual* c = p.chars[k].first->chars[p.chars[k].second];
        return xqTLIsSpaceChar(c) || xqTLCharCode(c) == kXQCharSyntheticSpace;
      });
  *leader_after = leader.dots > 0;
  // The styles and links count characters, a pair of halves one.
  size_t lead = 0;
  for (size_t k = 0; k < at; ++k) lead += isLowHalf(text[k]) && k > 0 && isHighHalf(text[k - 1]) ? 0 : 1;
  clean->erase(0, at);
  for (StyleRange& r : *styles) {
    r.start = r.start > lead ? r.start - lead : 0;
    r.end = r.end > lead ? r.end - lead : 0;
  }
  std::erase_if(*styles, [](const StyleRange& r) { return r.end <= r.start; });
  for (LinkRecord& k : *links) {
    k.start = (k.start > lead ? k.start - lead : 0) + size_t(t);
    k.end = (k.end > lead ? k.end - lead : 0) + size_t(t);
  }
  *first_style = xqTLCharStyleIndex(l->chars[t]);
  *bare_number = bare;
  return size_t(t);
}

// `text` as its line shows it, as xqTextAsShown sets it, with the marks'
// stand-ins ordered as the blanks the line reads them as (a character of
// private use would be a letter of its own, read left to right).
// *stand_ins: for each stand-in as shown, from the left, its number among
// the text's stand-ins.
std::u16string asShownWithStandIns(const std::u16string& text, bool right_to_left, std::vector<size_t>* stand_ins) {
  std::u16string out;
  out.reserve(text.size());
  stand_ins->clear();
  std::vector<size_t> number(text.size(), 0);
  for (size_t k = 0, n = 0; k < text.size(); ++k) {
    if (text[k] == kMarkStandIn) number[k] = n++;
  }
  auto take = [&](size_t k) {
    out += text[k];
    if (text[k] == kMarkStandIn) stand_ins->push_back(number[k]);
  };
  for (size_t from = 0; from <= text.size();) {
    size_t to = from;
    while (to < text.size() && text[to] != u'\n' && text[to] != u'\r' && text[to] != 0x2028 && text[to] != 0x2029) ++to;
    std::u16string piece = text.substr(from, to - from);
    bool pair = false;
    for (char16_t& u : piece) {
      pair = pair || (u >= 0xD800 && u <= 0xDFFF);
      if (u == kMarkStandIn) u = u' ';
    }
    std::vector<Int32> order;
    if (!piece.empty() && !pair) {
      try {
        order = ICU::VisualOrder(ICU::ResolveLevels(piece.data(), UInt32(piece.size()), right_to_left ? 1 : 0));
      } catch (const Common::Exception&) {
        order.clear();
      }
    }
    // An order naming a unit outside the piece leaves the piece as read.
    bool whole = order.size() == piece.size();
    for (size_t k = 0; k < order.size() && whole; ++k) whole = order[k] >= 0 && size_t(order[k]) < piece.size();
    for (size_t k = 0; k < piece.size(); ++k) take(from + (whole ? size_t(order[k]) : k));
    if (to < text.size()) take(to);
    from = to + 1;
  }
  return out;
}

// Whether the element holds a mark's placeholder, however deep in its
// inline markup.
bool holdsMarkPlaceholder(ezxml_t e, int depth = 0) {
  if (!e || depth > 256) return false;
  for (ezxml_t c = e->child; c; c = c->ordered) {
    int32_t fid = 0, number = 0;
    if (markPlaceholderId(c, &fid, &number) || holdsMarkPlaceholder(c, depth + 1)) return true;
  }
  return false;
}

// The stand-ins of the new text, which starts the selection as the replace
// left it: the characters go in one for each of the text's, and each
// stand-in is a control of its value. Read once the text is in, before a
// later step moves the characters: they are found again by themselves.
// Empty when the characters do not answer the text one for one (none is
// taken for another's).
std::vector<XQTextVisual*> standInsOf(XQTextSelection* s, const std::u16string& text) {
  std::vector<XQTextVisual*> out;
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!s || !xqSelectionCharEnds(s, &l0, &i0, &l1, &i1)) return out;
  size_t u = 0;  // the text's unit the next character answers
  bool one_for_one = true;
  // Each character of the selection in turn; false once it answers none.
  auto answer = [&](XQTextVisual* c) {
    // A hyphen the layout set at a line's end is none of the text's.
    if (c->flags & kXQTextLineHyphen) return true;
    if (u >= text.size()) return false;
    const bool control = xqTLIsControlChar(c);
    const bool stand_in = control && xqTLCharCode(c) == kXQCharSyntheticSpace;
    if (text[u] == kMarkStandIn) {
      if (!stand_in) return false;
      out.push_back(c);
    } else if (!control && xqTLCharCode(c) == kXQCharSyntheticSpace) {
      return false;  // a glyph read as the stand-in's value
    }
    u += u + 1 < text.size() && isHighHalf(text[u]) && isLowHalf(text[u + 1]) ? 2 : 1;
    return true;
  };
  bool ended = false;
  for (XQTextLine* l = l0; l && one_for_one && !ended && u < text.size(); l = l->next) {
    for (int i = l == l0 ? i0 : 0; i < l->count && one_for_one && !ended && u < text.size(); ++i) {
      one_for_one = answer(l->chars[i]);
      ended = l == l1 && i == i1;
    }
  }
  one_for_one = one_for_one && u == text.size();
  if (!one_for_one) out.clear();
  // A right-to-left paragraph the replace set on more lines than one shows
  // its text line by line, not as one line: its one stand-in is the one
  // blank of that kind its lines hold (a bullet read first, at its first
  // line's right). Two or more could not be told apart.
  if (!one_for_one && std::count(text.begin(), text.end(), kMarkStandIn) == 1 && xqTextHasStrongRightToLeft(text)) {
    XQTextVisual* found = nullptr;
    int blanks = 0;
    XQTextLine* const last = xqTLParaLastLine(l1);
    int walked = 0;
    for (XQTextLine* l = xqTLParaFirstLine(l0); l && blanks < 2 && walked < kXQMaxGalleyLines; l = l->next, ++walked) {
      for (int i = 0; i < l->count && blanks < 2; ++i) {
        XQTextVisual* c = l->chars[i];
        if (xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharSyntheticSpace && ++blanks == 1) found = c;
      }
      if (l == last) break;
    }
    if (blanks == 1) out.assign(1, found);
  }
  yzvErrorClear();
  return out;
}

// The gap the page set between the paragraph's opening mark (a bullet of
// a symbol font) and the glyph its text reads on with, past the blank made
// for that gap, as shown; 0 where the paragraph opens otherwise.
float openingMarkGap(const ParaRef& p, const XQTextVisual* mark) {
  if (!mark || p.chars.size() < 3) return 0;
  // As read, or as a right-to-left line shows it (the bullet rightmost,
  // its text on to its left).
  const size_t n = p.chars.size();
  constexpr size_t kNear = 4096;  // a paragraph's first line and more
  size_t m = 0;
  while (m < n && m < kNear && p.chars[m].first->chars[p.chars[m].second] != mark) ++m;
  if (m >= n || m >= kNear) return 0;
  const auto blank_at = [&](size_t k) {
    const XQTextVisual* c = p.chars[k].first->chars[p.chars[k].second];
    return xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharSyntheticSpace;
  };
  size_t b = 0, t = 0;
  if (m + 2 < n && blank_at(m + 1)) {
    b = m + 1;
    t = m + 2;
  } else if (m >= 2 && blank_at(m - 1)) {
    b = m - 1;
    t = m - 2;
  } else {
    return 0;
  }
  const auto [ml, mi] = p.chars[m];
  const auto [bl, bi] = p.chars[b];
  const auto [tl, ti] = p.chars[t];
  if (ml->chars[mi] != mark || bl != ml || tl != ml) return 0;
  const XQTextVisual* blank = bl->chars[bi];
  const XQTextVisual* text = tl->chars[ti];
  if (!xqTLIsControlChar(blank) || xqTLCharCode(blank) != kXQCharSyntheticSpace || xqTLIsControlChar(text)) return 0;
  XQPage* page = ml->page;
  const float m0 = xqPageToDisplay(page, xqTLCharStart(mark)).x, m1 = xqPageToDisplay(page, xqTLCharEnd(mark)).x;
  const float t0 = xqPageToDisplay(page, xqTLCharStart(text)).x, t1 = xqPageToDisplay(page, xqTLCharEnd(text)).x;
  const float gap = std::max(std::min(m0, m1) - std::max(t0, t1), std::min(t0, t1) - std::max(m0, m1));
  const float size = mark->size > 0 ? mark->size : std::fabs(mark->fontSize);
  return gap > 0 && std::isfinite(gap) && (!(size > 0) || gap <= 4 * size) ? gap : 0.0f;
}

// The marks carried through a changed paragraph go where the stand-ins of
// their placeholders went in: each stand-in gives its place, in the line
// and in the content, to a copy of its mark, in the mark's font, size and
// code, and the paragraph is laid out again. *kept: the marks put back.
void placeMarks(XQGalley* g, const std::vector<XQTextVisual*>& stand_ins, const std::vector<XQTextVisual*>& copies,
                const std::vector<const XQTextVisual*>& marks, const std::vector<std::optional<XQGlyphOffsets>>& by,
                std::vector<const XQTextVisual*>* kept, std::vector<const XQTextVisual*>* inserted,
                float bullet_gap = 0) {
  if (!g || !g->firstLine || stand_ins.size() != copies.size() || by.size() != copies.size()) return;
  XQTextLine* placed = nullptr;
  inserted->assign(copies.size(), nullptr);
  // The stand-ins stand in the text's order: each is looked for from the
  // line of the one before.
  XQTextLine* from = g->firstLine;
  for (size_t k = 0; k < stand_ins.size(); ++k) {
    XQTextLine* l = nullptr;
    int i = 0;
    if (!copies[k] || !(xqTLFindObject(from, stand_ins[k], &l, &i) ||
                        (from != g->firstLine && xqTLFindObject(g->firstLine, stand_ins[k], &l, &i)))) {
      continue;
    }
    from = l;
    const XQTextVisual* c = l->chars[i];
    if (!xqTLIsControlChar(c) || xqTLCharCode(c) != kXQCharSyntheticSpace) continue;
    // The copy is written with the text about it, not where the mark stood
    // in the content: there it would come before its paragraph's start,
    // and read again as text of no paragraph, a box of its own.
    const int32_t content_index = c->header.contentIndex, order_index = c->header.orderIndex, end_id = c->endId;
    if (xqTLDeleteChar(l, i) || xqTLInsertGlyph(l, i, copies[k], by[k] ? &*by[k] : nullptr)) {
      yzvErrorClear();
      continue;
    }
    l->chars[i]->header.contentIndex = content_index;
    l->chars[i]->header.orderIndex = order_index;
    l->chars[i]->endId = end_id;
    kept->push_back(marks[k]);
    (*inserted)[k] = l->chars[i];
    if (!placed) placed = l;
    // The first mark, a right-to-left item's bullet, stands at its line's
    // right, the space the text reads on with left of it: the space keeps
    // the tab's gap as its own advance, as a reflow notes a space's.
    if (k == 0 && bullet_gap > 0 && i > 0) {
      XQTextVisual* space = l->chars[i - 1];
      const float width = xqTLSpaceWidth(space);
      if (!xqTLIsControlChar(space) && xqTLCharCode(space) == 32 && (!space->gapNext || space->gapNext == space) &&
          width > 0 && bullet_gap > 1.2f * width) {
        const float noted = space->gapNext == space ? space->gapSpaces : 0.0f;
        space->gapNext = space;
        space->gapSpaces = std::max(noted, bullet_gap / width);
      }
    }
  }
  if (placed && xqTLReflow(placed)) yzvErrorClear();
  yzvErrorClear();
}

// The mark `glyph` of the box, in `font`, set back over its letter (and
// what follows back over it) by its offsets `by`, at the size it stands at
// now: a mark the box's fit set smaller overlaps, and is overlapped, as
// much less. Its rise the reflow kept (and a fit scaled with it): it stays,
// but for a mark anchored to a letter after it, which stands as far above
// that letter as it did (scaled as much).
void setMarkBackOver(XQGalley* g, const XQTextVisual* glyph, const PDF::YzvFont* font, const XQGlyphOffsets& by,
                     const MarkAnchor& anchor) {
  XQTextLine* l = nullptr;
  int i = 0;
  if (!g || !g->firstLine || !glyph || !xqTLFindObject(g->firstLine, glyph, &l, &i)) return;
  const XQTextVisual* c = l->chars[i];
  // A glyph the box holds at that place now that is another's (the box's
  // text put back as it was) is left alone.
  if (c->font != font || !isValuelessMark(c)) return;
  XQGlyphOffsets want = by, now;
  if (!xqTLGlyphOffsets(l, i, &now)) return;
  want.rise = now.rise;
  const float scale = c->size > 0 && by.size > 0 ? c->size / by.size : 1.0f;
  want.overlap *= scale;
  want.follow *= scale;
  if (anchor.side) {
    const float stands = riseOverLetter(l, i, anchor.side);
    if (std::isfinite(stands)) want.rise = now.rise + anchor.rise * scale - stands;
  }
  if (xqTLPlaceGlyph(l, i, want)) yzvErrorClear();
}

// Whether a mark's offsets draw it back over its letter, or what follows
// back over it: a reflow sets it beside them.
bool drawnOver(const XQGlyphOffsets& by) { return by.overlap > 0.01f || by.follow > 0.01f; }

// A reflow sets a glyph drawn back over its letter at the letter's end:
// once the paragraph is laid out, each mark placed so goes back over it,
// what follows on its line with it. `inserted`: the marks' glyphs as
// placeMarks put them in, with their offsets.
void setMarksBackOver(XQGalley* g, const std::vector<const XQTextVisual*>& inserted,
                      const std::vector<std::optional<XQGlyphOffsets>>& by, const std::vector<MarkAnchor>& anchors) {
  for (size_t k = 0; g && g->firstLine && k < inserted.size() && k < by.size() && k < anchors.size(); ++k) {
    if (by[k] && (drawnOver(*by[k]) || anchors[k].side) && inserted[k]) {
      setMarkBackOver(g, inserted[k], inserted[k]->font, *by[k], anchors[k]);
    }
  }
  yzvErrorClear();
}

// Whether the page's paragraph is still the text the unit was exported
// from. Ids go by the paragraphs' order, so a file edited or read apart
// since its export can give an id to another paragraph; its translation
// put there would print next to the text it replaces. Blanks and the
// order of letters are left out (ligatures, soft hyphens, list marks and
// joined lines read a little differently); only a paragraph whose letters
// are mostly not the source's is taken for another. A source of a few
// letters says too little to judge by.
// A source of fewer letters says too little to tell its paragraph by.
constexpr int64_t kFewSourceLetters = 8;

// Two texts quoted where they part: from a few words before their first
// difference, so that the reader sees it rather than a start the two
// share. Blanks of any kind and number are one there, as the page reads
// them.
void QuotedApart(const std::u16string& a, const std::u16string& b, std::string* qa, std::string* qb) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  // Where each word the two share begins, in each.
  std::vector<std::pair<size_t, size_t>> words;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (blank(a[i]) && blank(b[j])) {
      while (i < a.size() && blank(a[i])) ++i;
      while (j < b.size() && blank(b[j])) ++j;
      continue;
    }
    if (a[i] != b[j]) break;
    if (i == 0 || j == 0 || blank(a[i - 1])) words.emplace_back(i, j);
    ++i;
    ++j;
  }
  // Quoted from their start where that shows the difference and a few
  // letters past it (a quote holds 40); else from three words back of it,
  // counting the one it falls in.
  constexpr size_t kQuoted = 40, kShown = 6;
  auto fromStart = [&](const std::u16string& t, size_t at) { return t.size() <= kQuoted || at + kShown <= kQuoted; };
  size_t ka = 0, kb = 0;
  if (!(fromStart(a, i) && fromStart(b, j)) && words.size() >= 3) std::tie(ka, kb) = words[words.size() - 3];
  auto quote = [](const std::u16string& t, size_t k) {
    if (k == 0) return xqReplaceQuoted(t);
    return "\"..." + xqReplaceQuoted(t.substr(k)).substr(1);
  };
  *qa = quote(a, ka);
  *qb = quote(b, kb);
}

bool SourceStillOnPage(const std::u16string& source, const std::u16string& shown) {
  constexpr int64_t kFewLetters = kFewSourceLetters;
  constexpr double kMostlyOther = 0.3;
  std::unordered_map<char16_t, int64_t> tally;
  int64_t letters = 0;
  const auto blank = [](char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0 || c == 0xAD || yzvIsSpaceChar(int32_t(c));
  };
  auto count = [&](const std::u16string& text, int32_t sign) {
    for (char16_t c : text) {
      if (blank(c)) continue;
      tally[c] += sign;
      ++letters;
    }
  };
  count(source, 1);
  if (letters < kFewLetters) return true;
  // A source that is only a part of the page's paragraph (an XLIFF cut
  // where the page now reads one paragraph) would put its translation in
  // place of the whole and drop the rest, though few letters differ.
  const auto letters_of = [&](const std::u16string& text) {
    std::u16string out;
    for (char16_t c : text) {
      if (!blank(c)) out += c;
    }
    return out;
  };
  const std::u16string own = letters_of(source), page_text = letters_of(shown);
  if (page_text.size() >= own.size() + size_t(kFewLetters) && page_text.find(own) != std::u16string::npos) {
    return false;
  }
  count(shown, -1);
  int64_t apart = 0;
  for (const auto& [c, k] : tally) apart += k < 0 ? -k : k;
  return apart < kFewLetters || apart <= kMostlyOther * letters;
}

bool sourceBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0 || c == 0xAD || yzvIsSpaceChar(int32_t(c));
}

// A source or a paragraph's text as the two are matched: blanks and a
// list's leading marks left out, ligatures spelt out (the export writes
// them either way).
constexpr const char16_t* kSpeltLigatures[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl", u"ft", u"st"};

// A list's mark, which the page may read into its paragraph where the
// export left it out: a bullet or dash, or a symbol font's private sign.
bool listMarkChar(char16_t c) {
  if (c >= 0xE000 && c <= 0xF8FF) return true;
  return std::u16string_view(u"\u2022\u2023\u2043\u2219\u00B7\u2013\u2014-*\u25A0\u25A1\u25AA\u25AB\u25B6\u25BA"
                             u"\u25C6\u25C7\u25CB\u25CF\u25E6\u2666\u2713\u2714\u27A2")
             .find(c) != std::u16string_view::npos;
}

std::u16string matchedText(const std::u16string& t) {
  std::u16string out, marks;
  bool lead = true;
  for (const char16_t c : t) {
    if (sourceBlank(c)) continue;
    if (lead && listMarkChar(c)) {
      marks += c;
      continue;
    }
    lead = false;
    if (c >= 0xFB00 && c <= 0xFB06) {
      out += kSpeltLigatures[c - 0xFB00];
    } else {
      out += c;
    }
  }
  // A text of marks alone (a rule of dashes) is its marks.
  return out.empty() ? marks : out;
}

// Whether two texts (as matched) read mostly alike in order: what they
// share at their start and end makes half the source or more. A letter
// count alone takes another paragraph of about as many words for it.
bool mostlyInOrder(const std::u16string& text, const std::u16string& source) {
  const size_t n = std::min(text.size(), source.size());
  size_t head = 0, tail = 0;
  while (head < n && text[head] == source[head]) ++head;
  while (tail < n - head && text[text.size() - 1 - tail] == source[source.size() - 1 - tail]) ++tail;
  return 2 * (head + tail) >= source.size();
}

bool fewSourceLetters(const std::u16string& source) {
  int64_t letters = 0;
  for (const char16_t c : source) letters += sourceBlank(c) ? 0 : 1;
  return letters < kFewSourceLetters;
}

// Whether the source breaks its line where its first `letters` matched
// letters end. A source read on there into the page's next paragraph was
// then one paragraph of two lines, which the page now reads as two: not a
// paragraph a column's or page's foot cut in mid-line.
bool SourceBreaksAfter(const std::u16string& source, size_t letters) {
  size_t counted = 0, k = 0;
  for (; k < source.size() && counted < letters; ++k) {
    const char16_t c = source[k];
    if (sourceBlank(c)) continue;
    counted += c >= 0xFB00 && c <= 0xFB06 ? std::char_traits<char16_t>::length(kSpeltLigatures[c - 0xFB00]) : 1;
  }
  for (; k < source.size(); ++k) {
    const char16_t c = source[k];
    if (c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029) return true;
    if (!sourceBlank(c)) return false;
  }
  return false;
}

// The paragraphs of a page that a unit's source may be in, apart from the
// ones this import filled: the one whose text is the source (`same`), and
// the one whose text holds the source and more (`holding`); each SIZE_MAX
// where no paragraph or more than one is.
struct SourcePlaces {
  size_t same = SIZE_MAX;
  size_t holding = SIZE_MAX;
};

// The paragraphs looked through for a source held in a longer one: those
// about the unit's place, where a paragraph read as one with it stands.
constexpr size_t kHoldingNear = 64;

SourcePlaces FindSourcePlaces(const PageTexts& page, const std::u16string& want,
                              const std::unordered_set<size_t>& filled, size_t near) {
  SourcePlaces out;
  if (want.empty()) return out;
  if (const auto it = page.places.find(want); it != page.places.end()) {
    size_t same = 0;
    for (const size_t k : it->second) {
      if (filled.count(k)) continue;
      out.same = same++ ? SIZE_MAX : k;
    }
  }
  const size_t n = page.texts.size();
  const size_t from = near == SIZE_MAX || near < kHoldingNear ? 0 : near - kHoldingNear;
  const size_t to = near == SIZE_MAX ? std::min(n, 2 * kHoldingNear) : std::min(n, near + kHoldingNear + 1);
  size_t holding = 0;
  for (size_t k = from; k < to; ++k) {
    const std::u16string& text = page.texts[k];
    if (filled.count(k) || text.size() <= want.size() || text.find(want) == std::u16string::npos) continue;
    out.holding = holding++ ? SIZE_MAX : k;
  }
  return out;
}

// The page's paragraphs' texts, read again when the page no longer holds
// as many paragraphs as when they were read.
const PageTexts& pageTextsOf(ImportCaches* caches, int32_t page, const std::vector<XQVisual*>& boxes) {
  size_t count = 0;
  walkParagraphs(
      boxes, [](size_t) { return false; },
      [&](size_t, ParaRef&&) {
        ++count;
        return true;
      });
  PageTexts& texts = caches->pageTexts[page];
  if (texts.texts.size() != count || count == 0) {
    texts = PageTexts();
    walkParagraphs(
        boxes, [](size_t) { return true; },
        [&](size_t k, ParaRef&& p) {
          texts.texts.push_back(matchedText(paraText(p, true)));
          texts.places[texts.texts.back()].push_back(k);
          return true;
        });
  }
  return texts;
}

// Where a unit goes whose paragraph an id names by its place among its
// page's paragraphs (a file not saved since its export), and what to tell
// when it cannot go in.
struct SourcePlacement {
  // The paragraph at the id's place is not the unit's (another unit's
  // text went in there, or the page's paragraphs stand elsewhere now and
  // its few letters say nothing), and no paragraph of the page is.
  bool refused = false;
  // The page's one paragraph that holds the source and more: the source
  // was a paragraph of its own when exported, and is part of this now.
  std::u16string partOf;
  // The unit goes elsewhere than the place its id names.
  bool moved = false;
  // On a page read otherwise, the paragraph there is only the start of
  // the source: the unit goes in only where its text reads on into the
  // paragraphs after it.
  bool onlyItsStart = false;
};

// Whether the paragraph's text `own` (as matched) is the unit's source
// `want` followed by the next unit's, or the unit's before followed by it.
bool joinsNeighbour(const ImportCaches* caches, const Unit& unit, const std::u16string& own,
                    const std::u16string& want) {
  if (!caches->units || !caches->pages) return false;
  const std::vector<Unit>& units = *caches->units;
  const size_t i = caches->pages->unit;
  if (i >= units.size() || &units[i] != &unit || own.size() <= want.size()) return false;
  auto neighbour = [&](size_t k) {
    return k < units.size() && units[k].page == unit.page && !units[k].source.empty() ? matchedText(units[k].source)
                                                                                       : std::u16string();
  };
  const std::u16string next = neighbour(i + 1), before = i > 0 ? neighbour(i - 1) : std::u16string();
  return (!next.empty() && own == want + next) || (!before.empty() && own == before + want);
}

// A paragraph read as two since the export (or two as one) moves the
// places of every paragraph after it, so an id names the wrong one from
// there on: the unit then goes to the paragraph of its page whose text is
// its source, the one such that this import has not filled. The place the
// units before found the paragraphs moved to is looked at first, which
// also tells apart paragraphs of the same text (dotted fill-in lines).
// `page_index`, `boxes`, `paras` (the one paragraph) and `at` (its place)
// move there. A paragraph whose text differs from the source is never
// taken for it.
int placeBySource(xqTranslateContext* ctx, ImportCaches* caches, const Unit& unit, int32_t* page_index,
                  std::vector<XQVisual*>* boxes, std::vector<ParaRef>* paras, size_t* at, SourcePlacement* out) {
  const std::u16string want = matchedText(unit.source);
  if (want.empty()) return 0;
  const int32_t count = xqDocGetPageCount(ctx->doc);
  const int32_t home = unit.page > 0 && unit.page <= count ? unit.page - 1 : *page_index;
  const bool here = home == *page_index;
  const std::unordered_set<size_t>& filled_there = caches->filled[*page_index];
  const bool own = !paras->empty() && !(*paras)[0].chars.empty() && !filled_there.count(*at);
  const auto drift = here ? caches->drift.find(home) : caches->drift.end();
  const bool drifted = drift != caches->drift.end() && drift->second != 0;
  const bool apart = drifted || caches->readApart.count(home);
  // An id of another page's unit landing here shows this page's ids moved.
  if (!here) caches->readApart.insert(*page_index);
  // The paragraph where the units before found theirs moved to: taken
  // when it reads as the source, else kept in mind should none read so.
  ParaRef moved;
  size_t moved_at = SIZE_MAX;
  auto take_moved = [&] {
    if (paras->empty()) paras->resize(1);
    (*paras)[0] = std::move(moved);
    *at = moved_at;
    out->moved = true;
    out->onlyItsStart = false;
    return 0;
  };
  if (drifted && *at != SIZE_MAX) {
    const std::ptrdiff_t k = std::ptrdiff_t(*at) + drift->second;
    if (k >= 0 && !filled_there.count(size_t(k)) && pageParagraphAt(*boxes, size_t(k), &moved)) {
      moved_at = size_t(k);
      if (matchedText(paraText(moved, true)) == want) return take_moved();
    }
  }
  const std::u16string shown = own ? paraText((*paras)[0], true) : std::u16string();
  const std::u16string own_text = matchedText(shown);
  if (own && own_text == want) {
    if (drifted) caches->drift.erase(drift);
    return 0;
  }
  // The paragraph there may still be the unit's, read a little otherwise
  // (the check after reading on tells), or the first part of the source
  // read on into the next paragraphs.
  // Few letters pass the check for saying nothing: where the page's
  // paragraphs are known to stand elsewhere now, or the id names one on
  // another page than the unit's, only the same text will do.
  const bool few = (apart || !here) && fewSourceLetters(unit.source);
  // The paragraph there is this unit's source and the next unit's (or the
  // one's before and this one's): two paragraphs the page now reads as
  // one. Its translation would take the place of both.
  if (own && here && joinsNeighbour(caches, unit, own_text, want)) {
    out->refused = true;
    out->partOf = shown;
    caches->readApart.insert(home);
    return 0;
  }
  // Where the page is read otherwise, that a paragraph's letters are
  // about the source's says too little: they must read in order too.
  const bool holds = own && !own_text.empty() && !few &&
                     ((SourceStillOnPage(unit.source, shown) && (!apart || mostlyInOrder(own_text, want))) ||
                      want.compare(0, own_text.size(), own_text) == 0);
  // On a page known to be read otherwise, the paragraph of the very text
  // goes first, where a unique one not yet filled is.
  if (holds && !apart) return 0;
  out->onlyItsStart = own && own_text.size() < want.size() && want.compare(0, own_text.size(), own_text) == 0;
  std::vector<XQVisual*> home_boxes;
  if (!here) {
    if (int status = ctx->callbacks.editPage(ctx->callbacks.user, home, &home_boxes)) return status;
  }
  const std::vector<XQVisual*>& where = here ? *boxes : home_boxes;
  const SourcePlaces places =
      FindSourcePlaces(pageTextsOf(caches, home, where), want, caches->filled[home], here ? *at : SIZE_MAX);
  ParaRef found;
  if (places.same != SIZE_MAX && pageParagraphAt(where, places.same, &found) &&
      matchedText(paraText(found, true)) == want) {
    if (here && *at != SIZE_MAX) caches->drift[home] = std::ptrdiff_t(places.same) - std::ptrdiff_t(*at);
    caches->readApart.insert(home);
    *page_index = home;
    if (!here) *boxes = std::move(home_boxes);
    if (paras->empty()) paras->resize(1);
    (*paras)[0] = std::move(found);
    *at = places.same;
    out->moved = true;
    out->onlyItsStart = false;
    return 0;
  }
  // Read a little otherwise (as own was let pass), the moved place goes
  // before the id's.
  if (moved_at != SIZE_MAX) {
    const std::u16string moved_shown = paraText(moved, true), moved_text = matchedText(moved_shown);
    if (!moved_text.empty() && !fewSourceLetters(unit.source) && SourceStillOnPage(unit.source, moved_shown) &&
        mostlyInOrder(moved_text, want)) {
      take_moved();
      out->onlyItsStart = moved_text.size() < want.size() && want.compare(0, moved_text.size(), moved_text) == 0;
      return 0;
    }
  }
  if (holds) return 0;
  ParaRef holding;
  if (places.holding != SIZE_MAX && pageParagraphAt(where, places.holding, &holding)) {
    out->partOf = paraText(holding, true);
  }
  // What the id names is not the unit's: another unit's text went in
  // there, or its letters pass the check only for being few, or on a page
  // read otherwise they are about the source's but not in its order.
  out->refused = !paras->empty() && (!own || few || apart);
  return 0;
}

int importUnit(xqTranslateContext* ctx, ImportCaches* caches, const Unit& unit, std::vector<LinkRecord>* links);

// One part of a paragraph read on past its column's or its page's foot:
// its page (from 0), its place among the page's paragraphs, the paragraph
// and its id.
struct RunOnPart {
  int32_t page = 0;
  size_t index = 0;
  ParaRef para;
  int32_t id = 0;
};

// The unit of a paragraph cut by its column's or its page's foot (`cut`,
// the page's paragraph `head`) and of the parts that open the next columns
// or pages (`on`, in order): its text flows as the page set it. Each box
// but the last keeps the words of the lines that stand within its column;
// the rest goes on into the next box, and the last reports what does not
// fit there. A text the unit kept as it was stays in them as they are.
int importRunOn(xqTranslateContext* ctx, ImportCaches* caches, const Unit& unit, int32_t page_index, size_t head,
                int32_t head_id, const ParaRef& cut, const std::vector<RunOnPart>& on, const std::u16string& clean,
                std::vector<LinkRecord>* links) {
  std::vector<RunOnPart> parts;
  parts.reserve(on.size() + 1);
  parts.push_back({page_index, head, cut, head_id});
  parts.insert(parts.end(), on.begin(), on.end());
  const size_t n = parts.size();
  std::vector<std::u16string> own(n);
  for (size_t k = 0; k < n; ++k) own[k] = paraText(parts[k].para, true);
  const size_t imported_before = size_t(ctx->imported);
  // Its shares go in as plain text (the unit was written of paragraphs of
  // one style): a link the translation adds is named, not set.
  if (!links->empty()) {
    warn(ctx, 20,
         "Paragraph " + std::to_string(unit.id) + ": link " + links->front().target.substr(0, 64) +
             " not set: the paragraph runs on into the next box" +
             (links->size() > 1 ? " (and " + std::to_string(links->size() - 1) + " more)" : std::string()));
  }
  auto put = [&](int32_t page, int32_t id, std::u16string text, bool piece = true) {
    Unit part;
    part.page = page + 1;
    part.id = id;
    part.text = text.empty() ? std::u16string(u" ") : std::move(text);
    part.ownsLinks = unit.ownsLinks;
    part.language = unit.language;
    part.piece = piece;
    return importUnit(ctx, caches, part, links);
  };
  auto trimmed = [](std::u16string t) {
    while (!t.empty() && t.back() == u' ') t.pop_back();
    size_t lead = 0;
    while (lead < t.size() && t[lead] == u' ') ++lead;
    return t.substr(lead);
  };
  // One unit, whatever its boxes took.
  auto once = [&] {
    if (size_t(ctx->imported) > imported_before + 1) ctx->imported = decltype(ctx->imported)(imported_before + 1);
  };
  if (n == 2 && initialOf(cut, on[0].para)) {
    XQGalley* box = xqTLGalleyOfLine(cut.first);
    // A large initial takes the text the target sets in its style, ahead
    // of the paragraph's first run, as the export wrote it; a target
    // without runs gives it as many letters as it had. The paragraph takes
    // the rest as it reads on (a one-letter first word keeps its space).
    size_t head = 0;
    std::u16string kept = clean;
    while (!kept.empty() && kept.front() == u' ') kept.erase(0, 1);
    if (unit.element && unit.element->child && unit.element->txt) {
      const size_t off = std::min(size_t(unit.element->child->off), std::strlen(unit.element->txt));
      std::u16string lead = Wide(std::string(unit.element->txt, off));
      while (!lead.empty() && (lead.front() == u' ' || lead.front() == u'\n' || lead.front() == u'\t')) lead.erase(0, 1);
      if (!lead.empty() && lead.size() < kept.size() && kept.compare(0, lead.size(), lead) == 0) head = lead.size();
    }
    if (head == 0) {
      for (size_t k = 0; k < xqTLInitialLetters(box).size() && head < kept.size(); ++k) {
        head += head + 1 < kept.size() && (kept[head] & 0xFC00) == 0xD800 ? 2 : 1;
      }
    }
    // A large first word takes the translation's first word.
    if (head == 0 && xqTLInitialLetters(box).empty()) {
      const size_t blank = kept.find(u' ');
      if (blank != std::u16string::npos && blank > 0) head = blank;
    }
    if (head > 0) {
      // The initial's box is a unit of its own and is set as one.
      if (int status = put(page_index, unit.id, kept.substr(0, head), false)) return status;
      std::u16string tail = kept.substr(head);
      while (!tail.empty() && tail.back() == u' ') tail.pop_back();
      // A paragraph the translation leaves as it was stays as it is set.
      if (trimmed(tail) == trimmed(own[1])) tail = own[1];
      if (int status = put(on[0].page, on[0].id, tail)) return status;
      once();
      return 0;
    }
  }
  // The text as the unit read the parts on: a part ending in its space
  // reads on with no other.
  std::u16string as_read = own[0], spaced = own[0];
  for (size_t k = 1; k < n; ++k) {
    as_read += (!own[k - 1].empty() && own[k - 1].back() == u' ' ? u"" : u" ") + own[k];
    spaced += u" " + own[k];
  }
  if (clean == as_read || clean == spaced) {
    for (size_t k = 0; k < n; ++k) {
      if (int status = put(parts[k].page, parts[k].id, trimmed(own[k]))) return status;
    }
    once();
    return 0;
  }
  // Where each part's column ends, and whether units ahead of it in its
  // box changed its text already, read before any part takes its share.
  std::vector<float> feet(n, 0);
  std::vector<char> shared_room(n, 0);
  std::vector<float> base_size(n, 0);
  for (size_t k = 0; k < n; ++k) {
    XQGalley* box = xqTLGalleyOfLine(parts[k].para.first);
    const auto touched = caches->touchedAt.find(box);
    const XQTextLine* last = xqTLParaLastLine(parts[k].para.first);
    shared_room[k] = !last || (touched != caches->touchedAt.end() && touched->second < ctx->touched.size() &&
                               ctx->touched[touched->second].galley == box);
    // The cut line's foot, with a third of a line to spare.
    if (last) feet[k] = last->bbox.bottom - 0.3f * last->fontSize;
    for (const auto& [l, i] : parts[k].para.chars) {
      const XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
      base_size[k] = xqTLCharShownSize(c);
      break;
    }
  }
  // The part as the page holds it now.
  auto part_now = [&](size_t k, ParaRef* now, std::vector<XQVisual*>* boxes) {
    if (int status = ctx->callbacks.editPage(ctx->callbacks.user, parts[k].page, boxes)) return status;
    if (!pageParagraphAt(*boxes, parts[k].index, now)) now->chars.clear();
    return 0;
  };
  // Each part's text at `scale` times the size it had: the unit is set
  // smaller alike in all its parts.
  auto set_scale = [&](size_t k, double scale) {
    if (scale >= 1 - 1e-6 || !(base_size[k] > 0)) return 0;
    std::vector<XQVisual*> boxes;
    ParaRef now;
    if (int status = part_now(k, &now, &boxes)) return status;
    if (now.chars.empty()) return 0;
    float size_now = 0;
    for (const auto& [l, i] : now.chars) {
      const XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
      size_now = xqTLCharShownSize(c);
      break;
    }
    if (size_now > 0 && xqTLScaleParagraphText(now.first, float(base_size[k] * scale / size_now))) yzvErrorClear();
    return 0;
  };
  // The new text takes the size the part's text stands at, and is laid
  // out at it in the part's own measure.
  auto put_at = [&](size_t k, const std::u16string& text, double scale) {
    if (int status = set_scale(k, scale)) return status;
    return put(parts[k].page, parts[k].id, text);
  };
  // The text flows through the parts as a story does: each but the last
  // keeps the words of the lines that stand above its column's foot, the
  // rest goes on into the next. *over: how far the last part's text runs
  // past the room below it.
  auto flow = [&](double scale, float* over) {
    std::u16string text = clean;
    for (size_t k = 0; k + 1 < n; ++k) {
      std::u16string first = text, rest;
      bool placed = false;  // the whole text set in this box
      if (shared_room[k]) {
        // Where the column ends for this paragraph is known only once the
        // box is fitted to its room. The boxes share the text in the
        // measure of their own, as units of their own would, each fitted
        // to its room: cut at the space nearest that measure.
        size_t total = 0;
        for (size_t r = k; r < n; ++r) total += own[r].size();
        const size_t mid = total ? size_t(uint64_t(text.size()) * own[k].size() / total) : 0;
        size_t back = std::min(mid, text.size()), ahead = back;
        while (back > 0 && back < text.size() && text[back] != u' ') --back;
        while (ahead < text.size() && text[ahead] != u' ') ++ahead;
        const size_t at = back > 0 && (mid - back <= ahead - mid || ahead >= text.size()) ? back : ahead;
        first = text.substr(0, at);
        rest = text.substr(at);
      } else {
        // The box takes the whole text, and keeps the words of the lines
        // that stand above the column's foot; the rest goes on, cut before
        // a word.
        if (int status = put_at(k, text, scale)) return status;
        placed = true;
        std::vector<XQVisual*> boxes;
        ParaRef now;
        if (int status = part_now(k, &now, &boxes)) return status;
        size_t fits = text.size();
        if (!now.chars.empty()) {
          std::u16string within;
          bool past = false;
          readParagraph(now, [&](const XQTextLine* l, int i, const EndReading* end) {
            if (past || l->bbox.bottom < feet[k]) {
              past = true;
              return;
            }
            within += end ? end->text : charText(l, i, true);
          });
          if (past) fits = std::min(within.size(), text.size());
        }
        size_t at = fits;
        while (at > 0 && at < text.size() && text[at] != u' ') --at;
        if (at < text.size()) {
          first = text.substr(0, at);
          rest = text.substr(at);
        }
      }
      first = trimmed(first);
      if (!placed || first != trimmed(text)) {
        if (int status = put_at(k, first, scale)) return status;
      }
      text = trimmed(rest);
    }
    if (int status = put_at(n - 1, text, scale)) return status;
    *over = 0;
    std::vector<XQVisual*> boxes;
    ParaRef now;
    if (int status = part_now(n - 1, &now, &boxes)) return status;
    if (XQGalley* g = now.chars.empty() ? nullptr : xqTLGalleyOfLine(now.first)) {
      // Measured as the hold will measure it; the box's frame is the
      // hold's to set.
      const XQRect frame = g->group.header.bbox;
      *over = xqTLGalleyFitsItsOwnText(g) ? 0.0f : xqTLGrowGalleyToRoom(g, boxes);
      if (std::memcmp(&frame, &g->group.header.bbox, sizeof frame) != 0) {
        const XQPoint quad[4] = {{frame.left, frame.bottom}, {frame.left, frame.top}, {frame.right, frame.top},
                                 {frame.right, frame.bottom}};
        xqTLGalleySetQuad(g, quad);
      }
      yzvErrorClear();
    }
    return 0;
  };
  // Only where the last part runs past its room is the whole unit set
  // smaller, a step at a time as a fit sets a box, down to one step below
  // the least; what still does not fit the hold names as not shown.
  constexpr double kStep = 0.95, kLeast = 0.7;
  constexpr int kMaxSteps = 8;
  double scale = 1;
  float over = 0;
  if (int status = flow(scale, &over)) return status;
  for (int step = 0; step < kMaxSteps && over > 0.01f && scale > kLeast; ++step) {
    scale *= kStep;
    if (int status = flow(scale, &over)) return status;
  }
  if (over > 0.01f) {
    // At the least size the last part is not set smaller alone: what it
    // cannot show is named once it is held to its room.
    std::vector<XQVisual*> boxes;
    ParaRef now;
    if (int status = part_now(n - 1, &now, &boxes)) return status;
    if (XQGalley* g = now.chars.empty() ? nullptr : xqTLGalleyOfLine(now.first)) {
      if (const auto at = caches->touchedAt.find(g);
          at != caches->touchedAt.end() && at->second < ctx->touched.size() && ctx->touched[at->second].galley == g) {
        ctx->touched[at->second].keepSize = true;
      }
    }
  }
  if (scale < 1 - 1e-6) {
    // Said as a fit says it, once each box is held to its room.
    for (size_t k = 0; k < n; ++k) {
      std::vector<XQVisual*> boxes;
      ParaRef now;
      if (int status = part_now(k, &now, &boxes)) return status;
      if (XQGalley* g = now.chars.empty() ? nullptr : xqTLGalleyOfLine(now.first)) {
        const float was = g->changedParagraphsScale;
        g->changedParagraphsScale = was > 0 ? std::min(was, float(scale)) : float(scale);
      }
    }
  }
  once();
  return 0;
}

// "Paragraph 6 (unit p1-6)": the paragraph and, where the file gives it,
// the id of its translation unit.
std::string unitNamed(const Unit& unit) {
  std::string name = "Paragraph " + std::to_string(unit.id);
  ezxml_t holder = unit.element ? unit.element->parent : nullptr;
  const char* id = holder && holder->name && std::strcmp(holder->name, "trans-unit") == 0 ? ezxml_attr(holder, "id") : nullptr;
  if (id) name += " (unit " + std::string(id).substr(0, 64) + ")";
  return name;
}

// The letters of a text as a run of the source and the page's paragraph
// are matched by: blanks and hyphens aside (line ends read either way),
// ligatures spelt out.
bool isMatchedLetter(char16_t c) {
  return !(c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0 || c == 0xAD || c == u'-' || c == 0x2010 ||
           c == 0x2011 || c == kMarkStandIn || yzvIsSpaceChar(int32_t(c)));
}

// `at` (when given) gets each letter's offset in the text.
void appendMatchedLetters(const std::u16string& text, std::u16string* letters, std::vector<size_t>* at) {
  static constexpr const char16_t* kLigatures[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl", u"ft", u"st"};
  for (size_t k = 0; k < text.size(); ++k) {
    const char16_t c = text[k];
    if (!isMatchedLetter(c)) continue;
    const std::u16string_view spelt = c >= 0xFB00 && c <= 0xFB06 ? std::u16string_view(kLigatures[c - 0xFB00])
                                                                 : std::u16string_view(&text[k], 1);
    for (const char16_t l : spelt) {
      *letters += l;
      if (at) at->push_back(k);
    }
  }
}

// The style numbers the target's runs name, as the paragraph numbers its
// styles now. A "g" id numbers the style its run had when exported; an
// edit since (a size set over the whole box, which folds a run into the
// body) numbers them anew, and the number then names another run's style:
// a text run came in at a note mark's size. The source says which text
// each number was written for; the style that text is set in now is the
// one the number stands for. Where the numbering has moved, a run whose
// text is no longer found on the page (or that the source never held)
// names nothing sure: it goes in without it, named in `stale`. The
// paragraph's styles are numbered already (keepStyles).
void renumberRunsBySource(const Unit& unit, const ParaRef& para, std::vector<StyleRange>* ranges, InlineMisfits* stale) {
  if (ranges->empty() || unit.source.empty() || unit.sourceStyles.empty()) return;
  std::u16string source, page;
  std::vector<size_t> source_at;
  appendMatchedLetters(unit.source, &source, &source_at);
  std::vector<const XQTextVisual*> page_chars;
  readParagraph(para, [&](const XQTextLine* l, int i, const EndReading* end) {
    const XQTextVisual* c = l->chars[i];
    appendMatchedLetters(end ? end->text : charText(c, false), &page, nullptr);
    page_chars.resize(page.size(), c);
  });
  // The letters the two share at their start and at their end stand for
  // one another; those between, where the text changed, for nothing.
  const size_t most = std::min(source.size(), page.size());
  size_t head = 0;
  while (head < most && source[head] == page[head]) ++head;
  size_t tail = 0;
  while (tail < most - head && source[source.size() - 1 - tail] == page[page.size() - 1 - tail]) ++tail;
  auto pageCharOf = [&](size_t letter) -> const XQTextVisual* {
    if (letter < head) return page_chars[letter];
    if (letter >= source.size() - tail) return page_chars[letter + page.size() - source.size()];
    return nullptr;
  };
  // Each number's runs in the source, and the styles their letters have now.
  // (style now -> letters set in it, for each number).
  std::map<int, std::map<int, size_t>> read;
  for (const StyleRange& r : *ranges) read[r.style];
  for (const StyleRange& s : unit.sourceStyles) {
    const auto it = read.find(s.style);
    if (it == read.end()) continue;
    const size_t from = size_t(std::lower_bound(source_at.begin(), source_at.end(), s.start) - source_at.begin());
    for (size_t k = from; k < source_at.size() && source_at[k] < s.end; ++k) {
      if (const XQTextVisual* c = pageCharOf(k)) ++it->second[xqTLCharStyleIndex(c)];
    }
  }
  std::map<int, int> renumbered;  // numbers whose text was found: the style it has now
  bool moved = false;
  for (const auto& [style, now] : read) {
    if (now.empty()) continue;
    const auto most_set = std::max_element(now.begin(), now.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
    renumbered[style] = most_set->first;
    moved = moved || most_set->first != style;
  }
  // Numbers that still name the runs they were written for change nothing.
  if (!moved) return;
  std::set<int> named;
  std::vector<StyleRange> kept;
  for (StyleRange r : *ranges) {
    if (const auto it = renumbered.find(r.style); it != renumbered.end()) {
      r.style = it->second;
      kept.push_back(r);
    } else if (named.insert(r.style).second) {
      stale->styleIds.push_back(std::to_string(unit.id) + "-" + std::to_string(r.style));
    }
  }
  *ranges = std::move(kept);
}

void warnInlineMisfits(xqTranslateContext* ctx, const Unit& unit, const InlineMisfits& misfits) {
  auto more = [](size_t n) { return n > 1 ? " (and " + std::to_string(n - 1) + " more)" : std::string(); };
  if (!misfits.styleIds.empty()) {
    warn(ctx, 20,
         unitNamed(unit) + ": style run <g id='" + misfits.styleIds.front() +
             "'> names no style of the paragraph: its text went in without it" + more(misfits.styleIds.size()));
  }
  if (!misfits.placeholders.empty()) {
    warn(ctx, 20,
         unitNamed(unit) + ": placeholder " + misfits.placeholders.front() +
             " stands for nothing the paragraph holds: left out" + more(misfits.placeholders.size()));
  }
  if (!misfits.nativeCodes.empty()) {
    warn(ctx, 20,
         unitNamed(unit) + ": inline code " + misfits.nativeCodes.front() +
             " is another format's code, not text: left out of the page" + more(misfits.nativeCodes.size()));
  }
}

// U+2028 LINE SEPARATOR and U+2029 PARAGRAPH SEPARATOR.
bool isBreakUnit(char16_t c) { return c == 0x2028 || c == 0x2029; }

// Whether the clean text of a unit holds a character that prints: blanks,
// breaks and tabs do not; a mark's stand-in does (`with_marks`), its mark
// going there.
bool holdsPrintingChar(const std::u16string& clean, bool with_marks) {
  for (size_t k = 0; k < clean.size(); ++k) {
    const char16_t c = clean[k];
    if ((with_marks && c == kMarkStandIn) || isHighHalf(c) || isLowHalf(c)) return true;
    if (!yzvIsSpaceChar(int32_t(c))) return true;
  }
  return false;
}

// Whether the paragraph gives a tab a place to reach: a tab stop of its
// own, a hanging indent (a list item's text), or a tab the page set in
// its text (a row's cells, a label's gap).
bool placesTabs(const ParaRef& p) {
  if (!p.first) return false;
  XQTextLine* line = p.first;
  if (SDF::Obj* stops = xqTLTabGetStops(xqTLParaDict(line)); stops && xqArraySize(stops) > 0) return true;
  if (xqTLParaGetNumber(line, "TextIndent") < 0) return true;
  for (const auto& [l, i] : p.chars) {
    const XQTextVisual* c = l->chars[i];
    if ((xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharTab) || (c->flags & kXQTextTab)) return true;
  }
  return false;
}

// A text cut at its blanks: its words, and the blanks between each word and
// the next (gaps[k] after words[k], gapAt[k] its first unit).
struct BlankParts {
  std::vector<std::u16string> words, gaps;
  std::vector<size_t> gapAt;
};

BlankParts blankParts(const std::u16string& text) {
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; };
  BlankParts out;
  size_t k = 0;
  while (k < text.size() && blank(text[k])) ++k;
  while (k < text.size()) {
    const size_t from = k;
    while (k < text.size() && !blank(text[k])) ++k;
    out.words.push_back(text.substr(from, k - from));
    const size_t gap = k;
    while (k < text.size() && blank(text[k])) ++k;
    if (k < text.size()) {
      out.gaps.push_back(text.substr(gap, k - gap));
      out.gapAt.push_back(gap);
    }
  }
  return out;
}

// A unit exported before gaps set up to tab stops were read as tabs has a
// space in its source where the page now reads a tab: its translation's
// matching blank (between the same two words, after the same leading words
// such as a heading's number, before the same closing words, or beside the
// same number the translation holds once) is taken as
// that tab, as the target of a newer export holds it. The ranges (counting
// characters) after it move on by the tabs added. Returns the words before
// each tab whose place in the translation cannot be told.
std::vector<std::u16string> tabsFromSource(const std::u16string& source, const std::u16string& shown,
                                           std::u16string* clean, std::vector<StyleRange>* styles,
                                           std::vector<LinkRecord>* links) {
  std::vector<std::u16string> untold;
  if (source.find(u'\t') != std::u16string::npos || shown.find(u'\t') == std::u16string::npos) return untold;
  const BlankParts was = blankParts(source), page = blankParts(shown);
  if (was.words != page.words) return untold;
  for (size_t i = 0; i < page.gaps.size(); ++i) {
    const size_t tabs = size_t(std::count(page.gaps[i].begin(), page.gaps[i].end(), u'\t'));
    if (tabs == 0 || was.gaps[i].find_first_of(u"\t\r") != std::u16string::npos ||
        page.gaps[i].find(u'\r') != std::u16string::npos) {
      continue;
    }
    const std::u16string& before = was.words[i];
    const std::u16string& after = was.words[i + 1];
    const BlankParts now = blankParts(*clean);
    // The translation's gap between the same two words, or after the same
    // leading word (a heading's number), told once only.
    size_t at = SIZE_MAX;
    int found = 0;
    for (size_t j = 0; j < now.gaps.size(); ++j) {
      if (now.words[j] == before && now.words[j + 1] == after) {
        at = j;
        ++found;
      }
    }
    if (found != 1) {
      at = SIZE_MAX;
      // The same words lead up to it ("2.1", "Annex 1"), or follow it to
      // the end (a contents line's page number).
      const size_t tail = was.words.size() - i - 1;
      if (i < now.gaps.size() && std::equal(was.words.begin(), was.words.begin() + std::ptrdiff_t(i + 1),
                                             now.words.begin())) {
        at = i;
      } else if (tail < now.words.size() &&
                 std::equal(was.words.end() - std::ptrdiff_t(tail), was.words.end(),
                            now.words.end() - std::ptrdiff_t(tail))) {
        at = now.words.size() - tail - 1;
      } else {
        // A number a translation keeps as it stands ("Annex 1", "Anhang 1"),
        // once in it, before or after the tab.
        const auto numbered = [](const std::u16string& w) {
          return std::any_of(w.begin(), w.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
        };
        const auto once = [&](const std::u16string& w, size_t shift) {
          size_t place = SIZE_MAX;
          int n = 0;
          for (size_t j = shift; j < now.words.size(); ++j) {
            if (now.words[j] != w) continue;
            ++n;
            place = j - shift;
          }
          const bool number_once = numbered(w) && std::count(was.words.begin(), was.words.end(), w) == 1;
          return n == 1 && number_once && place < now.gaps.size() ? place : SIZE_MAX;
        };
        at = once(before, 0);
        if (at == SIZE_MAX) at = once(after, 1);
      }
    }
    if (at == SIZE_MAX || now.gaps[at].find_first_of(u"\t\r") != std::u16string::npos) {
      if (at == SIZE_MAX) untold.push_back(before);
      continue;
    }
    const size_t unit = now.gapAt[at], units = now.gaps[at].size();
    const size_t from = charCount(clean->substr(0, unit));
    clean->replace(unit, units, tabs, u'\t');
    // The blanks were one unit each, as the tabs are.
    const auto move = [&](size_t* k) {
      if (*k >= from + units) {
        *k = *k + tabs - units;
      } else if (*k > from) {
        *k = std::min(*k, from + tabs);
      }
    };
    for (StyleRange& r : *styles) {
      move(&r.start);
      move(&r.end);
    }
    for (LinkRecord& l : *links) {
      move(&l.start);
      move(&l.end);
    }
  }
  return untold;
}

int importUnit(xqTranslateContext* ctx, ImportCaches* caches, const Unit& unit, std::vector<LinkRecord>* links) {
  int32_t page_index = 0;
  size_t index = 0;
  const int32_t start = unit.page > 0 ? unit.page - 1 : ctx->firstPage;
  bool found = findParagraph(ctx, unit.id, start, &page_index, &index, caches->pages);
  // Pages without ids get theirs at the first unit not found, as far as
  // the unit's page first: its paragraph is mostly there, and a long
  // document's pages are not all loaded at once for their ids. While the
  // pages after that have none, a paragraph found is the one all pages'
  // ids would give only when no page without them lies between the
  // unit's page and its; else the rest get theirs and it is looked for
  // again.
  if (!ctx->idsGiven && (!found || caches->ids.through >= 0)) {
    auto settled = [&] { return found && page_index >= start && page_index <= caches->ids.through; };
    if (!settled() && start > caches->ids.through) {
      if (int status = giveIdsThrough(ctx, &caches->ids, start, caches->pages)) return status;
      found = findParagraph(ctx, unit.id, start, &page_index, &index, caches->pages);
    }
    if (!settled()) {
      ctx->idsGiven = 1;
      if (int status = giveIdsThrough(ctx, &caches->ids, INT32_MAX, caches->pages)) return status;
      found = findParagraph(ctx, unit.id, start, &page_index, &index, caches->pages);
    }
  }
  // An id past the paragraphs of every page (the last page's were read as
  // fewer since the export) still leaves the unit its page, where its
  // source is looked for.
  if (!found && !unit.piece && !unit.source.empty() && unit.page > 0 && unit.page <= xqDocGetPageCount(ctx->doc) &&
      !isSegmentField(caches->fields.field(ctx->doc, unit.id))) {
    found = true;
    page_index = unit.page - 1;
    index = SIZE_MAX;
  }
  if (!found) {
    warn(ctx, 34, "Paragraph " + std::to_string(unit.id) + " not found");
    return 0;
  }
  std::vector<XQVisual*> boxes;
  // Without the host's pages the unit cannot go in: not a success.
  if (!ctx->callbacks.editPage) {
    YZV_REPORT(27, "Toolkit not ready");
    return 27;
  }
  int status = ctx->callbacks.editPage(ctx->callbacks.user, page_index, &boxes);
  if (status) return status;
  // The paragraph whose characters carry the id, where one does, over the
  // one at the id's place; mostly that is the one there, and only it is
  // read. paras holds that one paragraph, at its page index.
  std::vector<ParaRef> paras(1);
  bool other = false;
  // Characters carry the id only where the document has its segment field
  // (the first field of the id, as a character's field is found): without
  // one, as for every paragraph of a file not saved since its export, no
  // paragraph of the page need be read to find none carries it.
  const bool id_carried = isSegmentField(caches->fields.field(ctx->doc, unit.id));
  const bool at_place = pageParagraphAt(boxes, index, &paras[0]);
  if (!id_carried) {
    if (!at_place) paras.clear();
  } else if (!at_place || segmentIdOf(paras[0], &other, &caches->fields) != unit.id) {
    std::vector<ParaRef> all = pageParagraphs(boxes);
    for (size_t i = 0; i < all.size(); ++i) {
      if (segmentIdOf(all[i], &other, &caches->fields) == unit.id) {
        index = i;
        break;
      }
    }
    if (index >= all.size()) {
      paras.clear();
    } else {
      paras[0] = std::move(all[index]);
    }
  }
  size_t page_index_of_para = index;
  index = 0;
  // An id this import gave a paragraph itself (a part another unit's
  // text ran on into, which took the id of its place) is no more than
  // that place: the unit's own paragraph is looked for as by place.
  const auto filled_here = caches->filled.find(page_index);
  const bool by_place = !id_carried || (!paras.empty() && filled_here != caches->filled.end() &&
                                        filled_here->second.count(page_index_of_para));
  SourcePlacement placement;
  if (by_place && !unit.piece && !unit.source.empty()) {
    if (int s = placeBySource(ctx, caches, unit, &page_index, &boxes, &paras, &page_index_of_para, &placement)) {
      return s;
    }
  }
  if (index >= paras.size() || paras[index].chars.empty()) {
    warn(ctx, 34, "Paragraph " + std::to_string(unit.id) + " not found");
    return 0;
  }
  // Parts of the text that go in by id (a line's boxes, a paragraph read
  // on) go by the id of the place the unit went to.
  int32_t head_id = unit.id;
  if (placement.moved) {
    XQPage* page = xqDocGetPage(ctx->doc, page_index);
    const std::vector<int32_t> place_ids = page ? readIds(page) : std::vector<int32_t>();
    if (page) xqPageRelease(page);
    head_id = page_index_of_para < place_ids.size() ? std::abs(place_ids[page_index_of_para]) : 0;
  }
  std::u16string text = unit.text;
  links->clear();
  std::vector<StyleRange> style_ranges;
  InlineMisfits misfits;
  std::vector<std::string> unknown;
  // A line a mirrored run parts went out as one unit: each of its boxes
  // takes its share of the translation.
  std::vector<ParaRef> line_boxes;
  std::vector<size_t> along;  // the boxes as the line reads
  std::vector<int32_t> ids;
  size_t n = 0;
  if (!unit.piece) {
    if (loneLine(paras[index])) line_boxes = loneLinesFrom(boxes, paras[index]);
    n = line_boxes.size() > 1 ? joinedLineEnd(line_boxes, 0, &along) : 0;
    XQPage* page = n > 1 ? xqDocGetPage(ctx->doc, page_index) : nullptr;
    ids = page ? readIds(page) : std::vector<int32_t>();
    if (page) xqPageRelease(page);
    if (n > 1 && page_index_of_para + n <= ids.size()) {
      // A unit written of its first box alone (an export of a story,
      // through a template, or of marked boxes where the line's others are
      // not) goes there alone, as it was written.
      auto bare = [](std::u16string t) {
        std::erase_if(t, [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; });
        return t;
      };
      if (unit.source.empty() || bare(unit.source) == bare(paraText(line_boxes[0], true))) n = 1;
    }
  }
  const bool shared = n > 1 && page_index_of_para + n <= ids.size() && along.size() == n && head_id > 0;
  // A paragraph cut by its column's or page's foot went out with the part
  // that opens the next column or page, as one unit: its source is the two
  // read on. That part is the page's next paragraph, or the first body
  // paragraph of the next page (read only for a source that goes on past
  // the paragraph's own text). The translation flows from the one into the
  // other (importRunOn).
  // A paragraph read on through several columns and pages went out as one
  // unit of all its parts, each found so in turn.
  std::vector<RunOnPart> run_on;
  // The page's paragraphs the source now stands in, where those are
  // paragraphs apart (read on, they would run into each other).
  std::vector<std::u16string> split_into;
  if (!unit.piece && !shared && !unit.source.empty() && head_id > 0) {
    // Blanks aside, and ligatures spelt out (the export writes them either
    // way).
    auto bare = [](const std::u16string& t) {
      static constexpr const char16_t* kLigatures[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl", u"ft", u"st"};
      std::u16string out;
      for (const char16_t c : t) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') continue;
        if (c >= 0xFB00 && c <= 0xFB06) {
          out += kLigatures[c - 0xFB00];
        } else {
          out += c;
        }
      }
      return out;
    };
    const std::u16string source = bare(unit.source);
    const std::u16string own = bare(paraText(paras[index], true));
    auto idAt = [&](int32_t p, size_t k) {
      XQPage* page = xqDocGetPage(ctx->doc, p);
      const std::vector<int32_t> page_ids = page ? readIds(page) : std::vector<int32_t>();
      if (page) xqPageRelease(page);
      return k < page_ids.size() ? std::abs(page_ids[k]) : 0;
    };
    if (source.size() > own.size() && source.compare(0, own.size(), own) == 0) {
      std::u16string_view rest = std::u16string_view(source).substr(own.size());
      // Where the part found last stands: its page, its boxes, its place.
      int32_t at_page = page_index;
      size_t at = page_index_of_para;
      std::vector<XQVisual*> at_boxes = boxes;
      auto opens = [&](const ParaRef& p, std::u16string* text) {
        *text = bare(paraText(p, true));
        return !text->empty() && rest.substr(0, text->size()) == *text;
      };
      // A line break of the source where a part ends: the parts were one
      // paragraph's lines, which the page now reads as paragraphs apart.
      bool broken = false;
      std::vector<std::u16string> parts_shown{paraText(paras[index], true)};
      while (!rest.empty() && run_on.size() + 1 < kMaxRunOnParts) {
        RunOnPart part;
        std::u16string text;
        if (pageParagraphAt(at_boxes, at + 1, &part.para) && opens(part.para, &text)) {
          part.page = at_page;
          part.index = at + 1;
        } else if (at_page + 1 < xqDocGetPageCount(ctx->doc)) {
          // That page's ids first, in page order as the export gave them.
          if (!ctx->idsGiven && caches->ids.through < at_page + 1) {
            if (int status = giveIdsThrough(ctx, &caches->ids, at_page + 1, caches->pages)) return status;
          }
          std::vector<XQVisual*> next_boxes;
          if (int status = ctx->callbacks.editPage(ctx->callbacks.user, at_page + 1, &next_boxes)) return status;
          // As the export found it: the first paragraph of the page's first
          // box of more than two lines.
          const std::vector<ParaRef> next_paras = pageParagraphs(next_boxes);
          size_t k = 0;
          while (k < next_paras.size() && boxLines(xqTLGalleyOfLine(next_paras[k].first)).size() <= 2) ++k;
          if (k >= next_paras.size() || !opens(next_paras[k], &text)) break;
          part.para = next_paras[k];
          part.page = at_page + 1;
          part.index = k;
          at_boxes = std::move(next_boxes);
        } else {
          break;
        }
        part.id = idAt(part.page, part.index);
        if (part.id <= 0) break;
        // So does a part that opens with a bullet: an item of a list the
        // source ran into its item before, which the page now reads as
        // items apart. Read on, the items' text ran into one line.
        if (part.page == page_index && (SourceBreaksAfter(unit.source, source.size() - rest.size()) ||
                                        (!part.para.chars.empty() && opensWithBullet(part.para.chars.front().first)))) {
          broken = true;
        }
        parts_shown.push_back(paraText(part.para, true));
        rest.remove_prefix(text.size());
        at_page = part.page;
        at = part.index;
        run_on.push_back(std::move(part));
      }
      // The parts read on make the whole source, or the unit is none of theirs.
      if (rest.empty() && broken) split_into = std::move(parts_shown);
      if (!rest.empty() || broken) run_on.clear();
    }
  }
  if (!unit.piece && !unit.source.empty()) {
    std::u16string shown;
    if (shared) {
      for (const size_t k : along) shown += paraText(line_boxes[k], true);
    } else if (!run_on.empty()) {
      shown = paraText(paras[index], true);
      for (const RunOnPart& part : run_on) shown += u" " + paraText(part.para, true);
    } else {
      shown = paraText(paras[index], true);
    }
    if (!split_into.empty()) {
      std::string named;
      for (size_t k = 0; k < split_into.size(); ++k) {
        named += (k == 0 ? "" : k + 1 == split_into.size() ? " and " : ", ") + xqReplaceQuoted(split_into[k]);
      }
      caches->readApart.insert(page_index);
      warn(ctx, 34,
           "Paragraph " + std::to_string(unit.id) + " not imported: its source " + xqReplaceQuoted(unit.source) +
               " now stands in " + std::to_string(split_into.size()) + " paragraphs of the page, " + named);
      return 0;
    }
    if (placement.refused || (placement.onlyItsStart && run_on.empty() && !shared) ||
        !SourceStillOnPage(unit.source, shown)) {
      const std::u16string want = matchedText(unit.source), own = matchedText(shown);
      const std::u16string& part_of =
          own.size() > want.size() && own.find(want) != std::u16string::npos ? shown : placement.partOf;
      if (!part_of.empty()) {
        caches->readApart.insert(page_index);
        std::string source_quote, part_quote;
        QuotedApart(unit.source, part_of, &source_quote, &part_quote);
        warn(ctx, 34,
             "Paragraph " + std::to_string(unit.id) + " not imported: its source " + source_quote +
                 " is now only a part of the page's paragraph " + part_quote);
      } else {
        // The ids of this page may no longer name the paragraphs they did.
        if (by_place) caches->readApart.insert(page_index);
        std::string page_quote, source_quote;
        QuotedApart(shown, unit.source, &page_quote, &source_quote);
        warn(ctx, 34,
             "Paragraph " + std::to_string(unit.id) + " not imported: the page's paragraph " + page_quote +
                 " is not its source " + source_quote);
      }
      return 0;
    }
  }
  // A target that repeats its source changes nothing where the page holds
  // that source as exported (blanks and ligatures aside), and the same for
  // a line or a paragraph read on. Where the page's paragraph differs a
  // little (as near as another unit's source may be to be set there), the
  // target goes in and puts the source's text back.
  if (unit.unchanged) {
    if (shared || !run_on.empty() || unit.piece) return 0;
    auto letters = [](const std::u16string& t) {
      static constexpr const char16_t* kLigatures[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl", u"ft", u"st"};
      std::u16string out;
      for (const char16_t c : t) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0 || c == 0xAD) continue;
        // A page's wide blanks (an em space, a thin space) the export
        // wrote as spaces.
        if ((c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F || c == 0x3000) continue;
        if (c >= 0xFB00 && c <= 0xFB06) {
          out += kLigatures[c - 0xFB00];
        } else {
          out += c;
        }
      }
      return out;
    };
    const std::u16string own = letters(unit.source), page_letters = letters(paraText(paras[index], true));
    if (unit.source.empty() || own == page_letters ||
        sameAsExported(unit.source, paras[index], unit.source.find(kMarkStandIn) != std::u16string::npos)) {
      return 0;
    }
    // A source of a few letters is near any paragraph by the measure
    // above: its target goes back only into one that opens with it (an
    // earlier import's words added after it), and another is named.
    if (int64_t(own.size()) < kFewSourceLetters && page_letters.compare(0, own.size(), own) != 0) {
      std::string page_quote, source_quote;
      QuotedApart(paraText(paras[index], true), unit.source, &page_quote, &source_quote);
      warn(ctx, 34,
           "Paragraph " + std::to_string(unit.id) + " not imported: the page's paragraph " + page_quote +
               " is not its source " + source_quote);
      return 0;
    }
  }
  // The marks the paragraph's unit went out with, where its target holds
  // placeholders of them: a line's unit numbers those of all its boxes.
  MarkPlaces marks;
  std::vector<XQTextVisual*> mark_glyphs;
  if (unit.element && holdsMarkPlaceholder(unit.element)) {
    if (shared) {
      ParaRef joined;
      joined.first = paras[index].first;
      for (const size_t k : along) joined.chars.insert(joined.chars.end(), line_boxes[k].chars.begin(), line_boxes[k].chars.end());
      mark_glyphs = paragraphMarks(joined);
    } else {
      mark_glyphs = paragraphMarks(paras[index]);
    }
    marks.count = mark_glyphs.size();
  }
  if (unit.element) flatten(unit.element, &text, links, unit.id, 0, &style_ranges, &unknown, &marks, &misfits);
  if (!unit.pieceMarks.empty()) {
    // A piece's stand-ins are its marks', one for each in turn.
    if (size_t(std::count(text.begin(), text.end(), kMarkStandIn)) == unit.pieceMarks.size() &&
        unit.pieceMarksFrom.size() == unit.pieceMarks.size()) {
      mark_glyphs = unit.pieceMarks;
      marks.count = mark_glyphs.size();
      for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] != kMarkStandIn) continue;
        marks.which.push_back(marks.at.size());
        marks.at.push_back(k);
      }
    } else {
      std::replace(text.begin(), text.end(), kMarkStandIn, u' ');
    }
  } else if (unit.piece) {
    std::replace(text.begin(), text.end(), kMarkStandIn, u' ');
  }
  if (!unknown.empty()) {
    warn(ctx, 20,
         "Paragraph " + std::to_string(unit.id) + ": markup <" + unknown.front().substr(0, 64) + "/> read as no text" +
             (unknown.size() > 1 ? " (and " + std::to_string(unknown.size() - 1) + " more)" : std::string()));
  }
  warnInlineMisfits(ctx, unit, misfits);
  if (!marks.at.empty()) {
    // The text's own characters of the stand-in's value are blanks, as an
    // inferred space reads: only the stand-ins are marks' places.
    for (size_t k = 0, m = 0; k < text.size(); ++k) {
      if (m < marks.at.size() && marks.at[m] == k) {
        ++m;
      } else if (text[k] == kMarkStandIn) {
        text[k] = u' ';
      }
    }
  }
  // Controls other than tab and forced line break go; a non-breaking hyphen
  // arrives as a hyphen.
  std::u16string clean;
  // The styles and links count the units of the text; the line counts
  // characters: the unit offsets become offsets in the line's characters
  // of the clean text (a pair is one, a dropped control none).
  // Characters that print nothing go too, as a dropped control does: kept
  // in `steered` alone, for the order they give the text as shown. A soft
  // hyphen of a paragraph that draws its hyphens by that character (a
  // producer that reads its hyphen glyph so) is the hyphen it shows: it
  // stays in the text, and goes in as a glyph.
  bool drawn_soft_hyphens = false;
  // A line or paragraph separator the unit's source holds too (the export
  // wrote it where the page's text reads so) stays as it was; one only the
  // translation has is a break.
  const bool source_separators = unit.source.find_first_of(u"\u2028\u2029") != std::u16string::npos;
  if (text.find(u'\u00AD') != std::u16string::npos) {
    for (const auto& [l, i] : paras[index].chars) {
      const XQTextVisual* c = l->chars[i];
      if (!xqTLIsControlChar(c) && xqTLCharCode(c) == 0xAD) {
        drawn_soft_hyphens = true;
        break;
      }
    }
  }
  const XQTLSoftHyphensDrawn soft_hyphens(drawn_soft_hyphens);
  std::vector<size_t> char_at(text.size() + 1, 0);
  size_t chars = 0;
  std::u16string steered;
  bool steers = false;
  for (size_t k = 0; k < text.size(); ++k) {
    char_at[k] = chars;
    const ichar c = text[k];
    const bool pair = isHighHalf(c) && k + 1 < text.size() && isLowHalf(text[k + 1]);
    const uint32_t code = pair ? 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[k + 1]) - 0xDC00) : c;
    if (xqIsInvisibleFormat(code) && !(code == 0xAD && drawn_soft_hyphens)) {
      if (!steers) steered = clean;
      steers = true;
      steered.append(text, k, pair ? 2 : 1);
      if (pair) char_at[++k] = chars;
      continue;
    }
    if (steers && (c == 0x2011 || c >= 32 || c == u'\t' || c == u'\r')) {
      steered += c == 0x2011 ? u'-' : isBreakUnit(c) && !source_separators ? u'\r' : c;
    }
    if (c == 0x2011) {
      clean += u'-';
      ++chars;
    } else if (isBreakUnit(c) && !source_separators) {
      // A line or paragraph separator is a break, not a glyph a font must
      // have: the unit is one paragraph, so either breaks its line.
      clean += u'\r';
      ++chars;
    } else if (c >= 32 || c == u'\t' || c == u'\r') {
      clean += c;
      if (!(isLowHalf(c) && k > 0 && isHighHalf(text[k - 1]))) ++chars;
    }
  }
  char_at[text.size()] = chars;
  for (StyleRange& r : style_ranges) {
    r.start = char_at[std::min(r.start, text.size())];
    r.end = char_at[std::min(r.end, text.size())];
  }
  std::erase_if(style_ranges, [](const StyleRange& r) { return r.end <= r.start; });
  for (LinkRecord& l : *links) {
    l.start = char_at[std::min(l.start, text.size())];
    l.end = char_at[std::min(l.end, text.size())];
  }
  if (clean.empty()) return 0;
  // A target of blanks alone (spaces, a no-break space, a lone break) is
  // as good as an empty one: nothing translated, the paragraph kept. Set,
  // it cleared the paragraph's words from the page and counted as
  // imported. Only an import asked to delete paragraphs takes it so, and
  // names the paragraph it empties. A piece of a line's unit may be blank:
  // its box's share of the text is nothing.
  const bool blank_target = !unit.piece && !holdsPrintingChar(clean, !marks.at.empty());
  if (blank_target && !ctx->autoDelete) return 0;
  if (blank_target) {
    warn(ctx, 34,
         "Paragraph " + std::to_string(unit.id) + " deleted: its translation holds no text (it read " +
             xqReplaceQuoted(paraText(paras[index], true)) + ")");
  }
  if (!marks.bad.empty()) {
    warn(ctx, 20,
         "Paragraph " + std::to_string(unit.id) + ": placeholder " + marks.bad.front().substr(0, 64) +
             " names no glyph of the paragraph, or one placed already: read as no text" +
             (marks.bad.size() > 1 ? " (and " + std::to_string(marks.bad.size() - 1) + " more)" : std::string()));
  }
  if (!run_on.empty()) {
    return importRunOn(ctx, caches, unit, page_index, page_index_of_para, head_id, paras[index], run_on, clean, links);
  }
  // Most paragraphs read no tab: they are passed without reading their text.
  const auto reads_tab = [](const ParaRef& p) {
    for (const auto& [l, i] : p.chars) {
      const XQTextVisual* c = l->chars[i];
      if (!xqTLIsControlChar(c)) continue;
      const uint32_t code = xqTLCharCode(c);
      if (code == kXQCharTab || (code == kXQCharSyntheticSpace && (c->flags & kXQTextDefaultStop))) return true;
    }
    return false;
  };
  if (!unit.piece && !shared && !unit.source.empty() && unit.source.find(u'\t') == std::u16string::npos &&
      reads_tab(paras[index])) {
    const std::vector<std::u16string> untold =
        tabsFromSource(unit.source, paraText(paras[index], true), &clean, &style_ranges, links);
    if (!untold.empty()) {
      warn(ctx, 20,
           "Paragraph " + std::to_string(unit.id) + ": the page sets its text at a tab after " +
               xqReplaceQuoted(untold.front()) +
               (untold.size() > 1 ? " (and " + std::to_string(untold.size() - 1) + " more)" : std::string()) +
               ", which its source reads as a space; the translation's place for it is not known: set as a space");
    }
  }
  {
    const size_t head = page_index_of_para;
    if (shared) {
      std::vector<std::u16string> sources;
      for (const size_t k : along) sources.push_back(paraText(line_boxes[k], true));
      std::vector<std::u16string> shares;
      if (!style_ranges.empty()) {
        // The boxes' styles as the export numbered them, and the style of
        // each unit of the target (the ranges count characters).
        std::vector<const ParaRef*> parts;
        for (const size_t k : along) parts.push_back(&line_boxes[k]);
        int count = 0;
        std::vector<int> own;
        xqCharStylesFree(joinedStyles(parts, nullptr, &count, &own, baseStyleOf(ctx)), count);
        std::vector<int> style_at(clean.size(), 0);
        std::vector<size_t> unit_of;  // each character's first unit, and the end
        for (size_t u = 0; u < clean.size(); ++u) {
          if (!(u > 0 && isLowHalf(clean[u]) && isHighHalf(clean[u - 1]))) unit_of.push_back(u);
        }
        unit_of.push_back(clean.size());
        for (const StyleRange& r : style_ranges) {
          const size_t from = unit_of[std::min(r.start, unit_of.size() - 1)];
          const size_t to = unit_of[std::min(r.end, unit_of.size() - 1)];
          std::fill(style_at.begin() + std::ptrdiff_t(from), style_at.begin() + std::ptrdiff_t(std::max(from, to)), r.style);
        }
        splitByStyles(sources, own, clean, style_at, &shares);
      }
      if (shares.empty()) shares = splitAcross(sources, clean);
      // Each part, steered by the marks among its own text.
      if (steers) giveSharesMarks(steered, clean, &shares);
      // Each share's stand-ins take the marks in turn, in whichever box
      // the share goes; shares that do not hold them all, one each, hold
      // none.
      size_t in_shares = 0;
      for (const std::u16string& share : shares) in_shares += size_t(std::count(share.begin(), share.end(), kMarkStandIn));
      const bool with_marks = in_shares == marks.which.size();
      // What the boxes lose of their marks is named once, for the line.
      MarkTally tally;
      // Copies of the marks, taken while every box's old text stands.
      std::vector<XQTextVisual*> copies;
      for (size_t k = 0; with_marks && k < marks.which.size(); ++k) {
        XQTextVisual* g = mark_glyphs[marks.which[k]];
        XQTextVisual* copy = xqTextCopy(g, paras[index].chars.front().first->page);
        copies.push_back(copy != g ? copy : nullptr);
      }
      for (size_t j = 0, next = 0; j < n; ++j) {
        const size_t k = along[j];
        Unit part;
        part.page = page_index + 1;
        part.id = k == 0 ? head_id : std::abs(ids[head + k]);
        part.text = shares[j];
        part.ownsLinks = unit.ownsLinks;
        part.language = unit.language;
        part.piece = true;
        part.tally = &tally;
        for (const char16_t u : part.text) {
          if (u == kMarkStandIn && with_marks && next < marks.which.size()) {
            part.pieceMarks.push_back(copies[next]);
            part.pieceMarksFrom.push_back(mark_glyphs[marks.which[next++]]);
          }
        }
        if (int status = importUnit(ctx, caches, part, links)) return status;
      }
      if (!tally.unnamed.empty()) {
        UnnamedGlyphs all;
        all.glyphs = tally.unnamed;
        const std::string lost = unnamedLost(all, tally.kept);
        if (!lost.empty()) warn(ctx, 50, "Paragraph " + std::to_string(unit.id) + ": " + lost);
      }
      return 0;
    }
  }
  // A paragraph led by a raw label (a symbol font's bullet) keeps it as
  // drawn: the unit holds the text after it, the target goes in after it,
  // and a target's blanks before its text, where a unit written with the
  // label held a blank for it, go.
  size_t label = hasRightToLeft(paras[index]) ? 0 : rawLabelLength(paras[index]);
  int first_style = 0;
  if (label) {
    size_t lead = 0;
    while (lead < clean.size() && (clean[lead] == u' ' || clean[lead] == u'\t')) ++lead;
    if (lead == clean.size()) return 0;
    clean.erase(0, lead);
    for (StyleRange& r : style_ranges) {
      r.start = r.start > lead ? r.start - lead : 0;
      r.end = r.end > lead ? r.end - lead : 0;
    }
    std::erase_if(style_ranges, [](const StyleRange& r) { return r.end <= r.start; });
    // Links lie over the paragraph's characters, the label's first.
    for (LinkRecord& l : *links) {
      l.start = (l.start > lead ? l.start - lead : 0) + label;
      l.end = (l.end > lead ? l.end - lead : 0) + label;
    }
  }
  // The translated file is outside data: only web and mail links come in.
  // One warning for the unit names the first link refused and counts the
  // rest, however many a hostile file holds.
  size_t refused = 0;
  std::string first_refused;
  std::erase_if(*links, [&](const LinkRecord& l) {
    if (xqLinkTargetAllowed(l.target)) return false;
    if (refused++ == 0) first_refused = l.target.substr(0, 64);
    return true;
  });
  if (refused) {
    warn(ctx, 20,
         "Ignored link " + first_refused + ": not a web or mail address" +
             (refused > 1 ? " (and " + std::to_string(refused - 1) + " more)" : std::string()));
  }
  // A target equal to the text changes nothing, but its links still apply.
  if (sameAsExported(clean, paras[index], !marks.at.empty())) {
    // The paragraph's links come again with it; those over it go first.
    if (unit.ownsLinks) removeLinksOver(lineStrips(paras[index]));
    LinkKeys link_keys;
    for (const LinkRecord& l : *links) applyLink(paras[index], l, &link_keys);
    return 0;
  }
  // A label the target types again, where the page set the text at a tab
  // after it, stays as drawn. A line of it running on to a leader is read
  // as a row or a contents line from its text on, and its text outside the
  // "g" ranges takes the label's style, as the whole line's did: the dots
  // the new text ends with as the old did stay as drawn, set apart by
  // their spacing, with the number after them.
  bool label_leader = false, bare_label = false;
  if (!label && !hasRightToLeft(paras[index])) {
    label = keepTypedLabel(paras[index], &boxes, &clean, &style_ranges, links, &first_style, &label_leader,
                           &bare_label);
  }
  if (label) holdLabelSpace(paras[index], label, &boxes, bare_label ? bareNumberTextStart : xqJListItemTextStart);
  // A paragraph of a scan's invisible text layer: its words stand over the
  // image's words they were read from, so its new text is set over its old
  // lines, each keeping its place, and no line of the box is set again.
  XQTLParaInPlace in_place;
  const bool keep_place = !hasRightToLeft(paras[index]) && !xqTextHasStrongRightToLeft(clean) && marks.at.empty() &&
                          xqTLReadParaInPlace(paras[index].chars, label, &in_place);
  // A table row read as one line (its cells parted by wide gaps) takes its
  // new text cell by cell: a tab at each boundary, widened once the text is
  // in, keeps each cell's text at its column. Set from the row's start as
  // one line, figures right of their columns ran into the cells before.
  // A leader (a contents line's dots) and the page number after it are
  // two cells, as Replace Text reads them.
  std::vector<XQRowCell> row_cells;
  std::vector<XQRowPart> row_parts;
  // A paragraph of several lines that are table rows takes its new text
  // as running text: where its rows then no longer stand as rows, each
  // cell at its column, that is named.
  XQParaRows whole_rows;
  if (!keep_place && paras[index].chars.front().first != paras[index].chars.back().first) {
    whole_rows = xqParaRowsReadWhole(paras[index].chars.front().first, &caches->paraRows);
    if (whole_rows.lines.size() < 2) whole_rows = XQParaRows{};
  }
  if ((!label || label_leader) && !hasRightToLeft(paras[index]) && !keep_place) {
    if (label_leader) {
      const std::vector<std::pair<XQTextLine*, int>> after(paras[index].chars.begin() + std::ptrdiff_t(label),
                                                           paras[index].chars.end());
      row_cells = xqTranslateRowCells(after, &caches->rowColumns, false, true);
    } else {
      row_cells = xqTranslateRowCells(paras[index].chars, &caches->rowColumns, false, true);
    }
    std::vector<const XQGalley*>& read = caches->rowBoxes[page_index];
    const XQTextLine* last = nullptr;
    for (const auto& [l, i] : paras[index].chars) {
      if (l == last) continue;
      last = l;
      const XQGalley* g = xqTLGalleyOfLine(l);
      if (g && std::find(read.begin(), read.end(), g) == read.end()) read.push_back(g);
    }
  }
  // A label changed before its leader goes in over the words it changes.
  size_t words_from = 0, words_to = 0, words_new_to = 0;
  bool mirrored_whole = false;
  const bool label_words =
      !keep_place && !label && marks.at.empty() && links->empty() && !steers && !hasRightToLeft(paras[index]) &&
      !xqTextHasStrongRightToLeft(clean) &&
      (labelEditBeforeLeader(paras[index], clean, &words_from, &words_to, &words_new_to) ||
       mirroredWordsEdit(paras[index], clean, &words_from, &words_to, &words_new_to, &mirrored_whole));
  // A mirrored paragraph of several lines set anew whole, from one line,
  // in a box the reflow does not set reflected, comes out with its glyphs
  // piled up in one spot: refused, and named, rather than that. A one-line
  // one is set as before.
  if (mirrored_whole && paras[index].chars.back().first != paras[index].chars.front().first) {
    warn(ctx, 34,
         "Paragraph " + std::to_string(unit.id) +
             " not imported: its text is drawn mirrored, and a translation changing all of its words cannot be set "
             "in its lines; it stands as it was");
    return 0;
  }
  if (label_words) {
    row_cells.clear();
  } else if (!keep_place && (row_cells.size() >= 2 ||
                             (row_cells.empty() && (!label || label_leader) && !hasRightToLeft(paras[index])))) {
    // A contents line read as one run (its page number in words, or set
    // close to the dots) fits its leader too: its number ends where it did.
    fitLeader(paras[index], label, &clean, &style_ranges, links);
  }
  if (row_cells.size() >= 2) {
    // A mark's stand-in parts the words as the blank it reads as. A tab
    // taking its place takes the blank before it, the mark going with the
    // word it leads; with none, the tab goes in after it, the mark staying
    // with the word it ends.
    std::u16string words = clean;
    std::replace(words.begin(), words.end(), kMarkStandIn, u' ');
    if (xqTranslateRowParts(row_cells, words, &row_parts)) {
      size_t added = 0;
      for (XQRowPart& part : row_parts) {
        part.at += added;
        if (clean[part.at] == kMarkStandIn && part.at > 0 && clean[part.at - 1] == u' ') {
          --part.at;
        } else if (clean[part.at] == kMarkStandIn) {
          clean.insert(clean.begin() + std::ptrdiff_t(++part.at), u'\t');
          ++added;
          // The ranges count characters: those after the tab move on by it.
          const size_t tab = charCount(clean.substr(0, part.at));
          for (StyleRange& r : style_ranges) {
            if (r.start >= tab) ++r.start;
            if (r.end > tab) ++r.end;
          }
          for (LinkRecord& l : *links) {
            if (l.start >= tab) ++l.start;
            if (l.end > tab) ++l.end;
          }
        }
        clean[part.at] = u'\t';
      }
    } else {
      warn(ctx, 50,
           "Paragraph " + std::to_string(unit.id) + ": the translation's words could not be told apart into the " +
               std::to_string(row_cells.size()) + " cells of its table row: set as one line, the cells' columns lost");
    }
  }
  // The tabs set between the row's cells, or before a contents line's
  // number, take their room from the columns once the text is in.
  std::optional<XQTLHoldTabsScope> hold_tabs;
  if (!row_parts.empty() || label_leader) hold_tabs.emplace();
  // A tab the paragraph has no stop for (not a boundary of its row's
  // cells, and no tab stop, hanging indent or tab of its own the page set)
  // reaches the next default stop as its lines are set. Set over its old
  // lines in place, or read right to left, it takes no room there: the
  // words it parted ran together. It reads as the blank it stands for.
  if (row_parts.empty() && clean.find(u'\t') != std::u16string::npos && !placesTabs(paras[index]) &&
      (keep_place || hasRightToLeft(paras[index]) || xqTextHasStrongRightToLeft(clean))) {
    const size_t tabs = size_t(std::count(clean.begin(), clean.end(), u'\t'));
    std::replace(clean.begin(), clean.end(), u'\t', u' ');
    warn(ctx, 20,
         "Paragraph " + std::to_string(unit.id) + ": " + std::to_string(tabs) +
             (tabs == 1 ? " tab set as a space" : " tabs set as spaces") + ": the paragraph has no tab stop");
  }
  // The paragraph's styles, read before its text goes, numbered as the
  // export numbered them: in a box an earlier unit set anew, its lines may
  // have moved off their links' rectangles, and its linked runs took the
  // look of the text beside them, every style after them a place earlier
  // (a link's words came back black, the note marks beside them blue);
  // or other words onto them, which took the link, every style after them
  // a place later (a bold red run came back plain, a strike-through went
  // onto the next run).
  std::unique_ptr<XQPageLinkCache, void (*)(XQPageLinkCache*)> pinned(nullptr, xqPageLinkCacheFree);
  if (const auto at = caches->touchedAt.find(xqTLGalleyOfLine(paras[index].chars.front().first));
      at != caches->touchedAt.end() && at->second < ctx->touched.size() &&
      ctx->touched[at->second].galley == at->first && !ctx->touched[at->second].links.empty()) {
    NotedLinkChars& noted = caches->linkChars[at->first];
    const xqTranslateContext::TouchedBox& box = ctx->touched[at->second];
    if (noted.touched != at->second || noted.from != box.links.data()) noted = noteLinkChars(box, at->second);
    pinned.reset(pinLinkedRuns(paras[index], noted));
  }
  std::vector<KeptStyle> kept = keepStyles(paras[index].chars.front().first, baseStyleOf(ctx), pinned.get());
  // The old text's runs with their links (read once the box's links are
  // noted, below), numbered as the styles now are, for each link to go
  // with its run written anew.
  XQGalley* const runs_galley = xqTLGalleyOfLine(paras[index].chars.front().first);
  std::vector<StyleRun> style_runs;
  InlineMisfits past_styles;
  renumberRunsBySource(unit, paras[index], &style_ranges, &past_styles);
  // A run naming a style number past the paragraph's own is one the export
  // did not write: its text stays plain, named.
  for (const StyleRange& r : style_ranges) {
    if (r.style >= 0 && size_t(r.style) < kept.size()) continue;
    past_styles.styleIds.push_back(std::to_string(unit.id) + "-" + std::to_string(r.style));
  }
  if (!past_styles.styleIds.empty()) {
    std::erase_if(style_ranges, [&](const StyleRange& r) { return r.style < 0 || size_t(r.style) >= kept.size(); });
    warnInlineMisfits(ctx, unit, past_styles);
  }
  // A labelled item's first style is its text's after the label, read
  // once the styles are numbered: read before, it was the label's (or a
  // style left from an earlier read), and the translation's words outside
  // the "g" ranges were set in the bullet's size and font.
  if (label) {
    size_t from = label;
    if (label_leader) {
      from = 0;
      while (from < label && isLabelBlank(paras[index].chars[from].first->chars[paras[index].chars[from].second])) ++from;
    }
    const auto [fl, fi] = paras[index].chars[from];
    first_style = xqTLCharStyleIndex(fl->chars[fi]);
    // Numbered by the body rule, the text the export left untagged is the
    // body's, first in the table: the text after the label opening with a
    // lead-in ("Always" in blue italics before ": faster solutions"), the
    // words outside the runs took the lead-in's look. The body is the
    // item's text where any of it is set in it, not the label's alone.
    if (!ctx->stylesFromFirst && first_style != 0 && bodyAfterLabel(paras[index], label)) first_style = 0;
  }
  // The marked content the old text stood in, read while it stands.
  const TaggedPlan tagged = taggedPlanOf(paras[index], label, int(kept.size()));
  // Glyphs without a Unicode value cannot be written back from the text:
  // the changed paragraph loses them, which the import names.
  const UnnamedGlyphs unnamed = unnamedGlyphs(label ? withoutRawLabel(paras[index], label) : paras[index]);
  // Copies of the marks whose placeholders the text holds, in the text's
  // order, taken while the old text stands.
  std::vector<XQTextVisual*> carried;
  std::vector<const XQTextVisual*> carried_from;
  // Where each stood by the character before it, as much of it as the
  // mark keeps by the new text (markOffsetsAsShown): else it goes on the
  // baseline.
  std::vector<std::optional<XQGlyphOffsets>> carried_by;
  // And where each stood, which says how much of that it keeps.
  std::vector<MarkStand> carried_stand;
  // (A piece's marks may be other boxes': it keeps none of their places.)
  const std::vector<MarkStand> stands = marks.which.empty() || !unit.pieceMarks.empty()
                                            ? std::vector<MarkStand>()
                                            : markStands(paras[index], ctx->keepLigatures != 0);
  // A right-to-left item's bullet, carried as a mark, and the tab's gap
  // the page set after it, read while the old text stands.
  const size_t clean_opens = clean.find_first_not_of(u" \t");
  const float bullet_gap = !marks.which.empty() && marks.which[0] == 0 && unit.pieceMarks.empty() &&
                                   clean_opens != std::u16string::npos && clean[clean_opens] == kMarkStandIn &&
                                   hasRightToLeft(paras[index])
                               ? openingMarkGap(paras[index], mark_glyphs.empty() ? nullptr : mark_glyphs[0])
                               : 0.0f;
  std::u16string new_before;  // the letters of the new text before the stand-in
  for (size_t k = 0, at = 0, read = 0; k < marks.which.size(); ++k) {
    const size_t w = marks.which[k];
    XQTextVisual* g = mark_glyphs[w];
    if (!g) {
      carried.push_back(nullptr);
    } else {
      XQTextVisual* copy = xqTextCopy(g, paras[index].chars.front().first->page);
      carried.push_back(copy != g ? copy : nullptr);
    }
    carried_from.push_back(unit.pieceMarks.empty() ? g : unit.pieceMarksFrom[w]);
    // The letters of the new text before its k-th stand-in.
    at = clean.find(kMarkStandIn, at);
    if (at == std::u16string::npos) at = clean.size();
    for (; read < at; ++read) {
      if (clean[read] > 32) new_before += clean[read];
    }
    carried_by.emplace_back();
    carried_stand.emplace_back();
    carried_stand.back().self = w;
    if (w < stands.size() && stands[w].placed) {
      carried_stand.back() = stands[w];
      const std::u16string& old_before = stands[w].before;
      carried_stand.back().keptText = stands[w].whole ? new_before == old_before
                                                      : new_before.size() >= old_before.size() &&
                                                            new_before.compare(new_before.size() - old_before.size(),
                                                                               old_before.size(), old_before) == 0;
      carried_by.back() = stands[w].by;
    }
    if (at < clean.size()) {
      new_before += kMarkStandIn;
      read = ++at;
    }
  }
  const NoteMark mark = leadingNoteMark(paras[index], label, first_style, kept);
  const bool raised_lead = opensWithRaisedMark(paras[index], label);
  // Where the text after such a mark starts: its baseline, which the new
  // text is set on again.
  const XQPoint body_start = raised_lead ? xqTLTextStart(paras[index].chars.front().first) : XQPoint{};
  // The new text goes in after the range, in the style and on the baseline
  // of its last character. Where that is not the paragraph's first style
  // (a footnote mark, raised and small), the range ends at the last
  // character of the first style, as the text outside the "g" ranges is
  // written in it, and what follows goes once the new text is in: set
  // after the mark, the whole paragraph took the mark's size and stood
  // as high as it. Without such a character, or where the last run only
  // looks otherwise (a bold number at the end of a line, of the text's
  // size on its baseline), the text outside the "g" ranges takes the
  // first style back after it went in: the old text's end stays as drawn
  // where the new text ends as it did (a leader's dots set apart).
  bool first_style_back = false;
  size_t range_end = paras[index].chars.size() - 1;
  std::vector<XQTextVisual*> tail;
  const auto onlyLooksOtherwise = [&](int style) {
    if (first_style < 0 || size_t(first_style) >= kept.size() || style < 0 || size_t(style) >= kept.size()) return false;
    const KeptStyle &a = kept[size_t(first_style)], &b = kept[size_t(style)];
    return std::fabs(a.size - b.size) <= 0.5f && std::fabs(a.lift - b.lift) <= 0.1f && std::fabs(a.rise - b.rise) <= 0.1f;
  };
  if (auto [ll, li] = paras[index].chars.back();
      kept.size() > 1 && !xqTLIsControlChar(ll->chars[li]) && xqTLCharStyleIndex(ll->chars[li]) != first_style &&
      onlyLooksOtherwise(xqTLCharStyleIndex(ll->chars[li]))) {
    first_style_back = true;
  } else if (auto [ll, li] = paras[index].chars.back();
      kept.size() > 1 && !xqTLIsControlChar(ll->chars[li]) && xqTLCharStyleIndex(ll->chars[li]) != first_style) {
    const ParaRef& q = paras[index];
    size_t k = q.chars.size() - 1;
    while (k > label && (xqTLIsControlChar(q.chars[k].first->chars[q.chars[k].second]) ||
                         xqTLCharStyleIndex(q.chars[k].first->chars[q.chars[k].second]) != first_style)) {
      --k;
    }
    const XQTextVisual* at = q.chars[k].first->chars[q.chars[k].second];
    if (!xqTLIsControlChar(at) && xqTLCharStyleIndex(at) == first_style) {
      range_end = k;
      for (size_t t = k + 1; t < q.chars.size(); ++t) tail.push_back(q.chars[t].first->chars[q.chars[t].second]);
    } else {
      first_style_back = true;
    }
  }
  const ParaRef& p = paras[index];
  // A paragraph found by its place carries no id in its characters when
  // its page was saved with no edit since the export: it takes the id
  // before its text changes, so that the new text carries it.
  if (bool other_field = false; segmentIdOf(p, &other_field, &caches->fields) < 0 && !other_field) {
    markSegment(ctx->doc, p, unit.id, paraText(p, true), nullptr, &caches->fields, true, label);
  }
  // Copies of its glyphs the file drew outside the box, found while the
  // old characters stand.
  XQPage* const para_page = p.chars.front().first->page;
  auto page_copies = caches->copies.find(para_page);
  if (page_copies == caches->copies.end()) {
    page_copies = caches->copies.emplace(para_page, glyphCopyGroups(para_page, boxes)).first;
  }
  const std::vector<GlyphCopies*> copies = paraGlyphCopies(page_copies->second, p);
  // Where the paragraph stood: its old links go only once its text did.
  std::vector<std::pair<XQPage*, XQRect>> old_strips;
  if (unit.ownsLinks) old_strips = lineStrips(p);
  auto rangeTo = [&](size_t end) {
    XQTextSelection* r = xqTLSelectionFromPositions(p.chars[label].first, p.chars[label].second,
                                                    p.chars[end].first, p.chars[end].second);
    if (r) {
      r->first = p.chars[label].first->chars[p.chars[label].second];
      r->last = p.chars[end].first->chars[p.chars[end].second];
      r->count = xqTLSelectCount(r);
    }
    return r;
  };
  // The lift of the style of the character the new text goes in after.
  auto liftAfter = [&](size_t end) {
    const XQTextVisual* c = p.chars[end].first->chars[p.chars[end].second];
    const size_t style = xqTLIsControlChar(c) ? kept.size() : size_t(xqTLCharStyleIndex(c));
    return style < kept.size() ? kept[style].lift : 0.0f;
  };
  // Only the words changed go in, where the line's end stays as it stands.
  const bool by_words = label_words && tail.empty() && mark.text.empty() && carried.empty() &&
                        words_to <= p.chars.size() && words_from < words_to;
  if (by_words) range_end = words_to - 1;
  float lift = liftAfter(range_end);
  XQTextSelection* s = nullptr;
  if (by_words) {
    s = xqTLSelectionFromPositions(p.chars[words_from].first, p.chars[words_from].second, p.chars[range_end].first,
                                   p.chars[range_end].second);
    if (s) {
      s->first = p.chars[words_from].first->chars[p.chars[words_from].second];
      s->last = p.chars[range_end].first->chars[p.chars[range_end].second];
      s->count = xqTLSelectCount(s);
    }
  } else {
    s = rangeTo(range_end);
  }
  if (!s) return yzvErrorGet() ? yzvErrorGet() : 19;
  xqReplaceInfo* info = xqReplaceInfoCreate();
  if (!info) {
    xqTLSelectFree(s);
    return yzvErrorGet();
  }
  // Mirrored glyphs growing leftwards are set as a Replace sets them: the
  // text goes in without its reflow and the box is set once it is in, as
  // its lines read. Set line by line while going in, its glyphs piled up.
  XQGalley* const mirrored_box = !keep_place && lineMirrored(p.chars.front().first)
                                     ? xqTLGalleyOfLine(p.chars.front().first)
                                     : nullptr;
  const bool set_mirrored_later = mirrored_box && xqTLGalleyGrowsLeftwards(mirrored_box);
  if (set_mirrored_later) {
    info->reflowMode = 0;
    info->setLater = true;
  }
  // The way the new text reads, which its lines are set in: the reflow
  // is told it, as more Latin names and figures than the old text held
  // could make the paragraph's letters count it left to right.
  const int new_direction = readingDirectionOf(clean, runsRightToLeft(p));
  const bool new_right_to_left = new_direction == 1;
  std::optional<XQTLParaDirectionScope> direction_scope;
  if (new_direction >= 0) {
    const XQTextLine* end_line = p.chars.back().first;
    const XQTextVisual* end = end_line && end_line->count > 0 ? end_line->chars[end_line->count - 1] : nullptr;
    if (end && xqTLIsControlChar(end)) direction_scope.emplace(end, new_direction);
  }
  // A line holds its characters as shown: text with right-to-left letters
  // goes in so, and a right-to-left paragraph's reflow reads it back.
  info->replacement = by_words ? clean.substr(words_from, words_new_to - words_from) : clean;
  info->spacesTakeLineGap = false;
  // The row's other cells keep their columns, as an edit of its words keeps them.
  if (by_words) info->rowColumns = &caches->rowColumns;
  // Direction marks steer the order (with no mark carried into the text);
  // a zero-width space or soft hyphen goes in then as a place its line may
  // end, a joiner as what it joins or parts, a variation selector on its
  // letter, with no glyph. Text changed since the unit gave it (a label's
  // blanks taken off, a tab set between cells, a leader fitted) takes its
  // marks back where they stood among its characters.
  std::u16string steered_now;
  if (steers && carried.empty()) {
    steered_now = xqTextWithoutInvisibleFormat(steered) == clean ? steered : xqTextWithMarksOf(steered, clean);
  }
  const bool steered_as_given = !steered_now.empty() && xqTextWithoutInvisibleFormat(steered_now) == clean;
  if (steered_as_given) info->replacement = xqTextWithoutInvisibleFormat(steered_now, true);
  if (xqTextHasStrongRightToLeft(steered_as_given ? steered_now : clean)) {
    if (carried.empty()) {
      info->replacement = steered_as_given
                              ? xqTextWithoutInvisibleFormat(xqTextAsShown(steered_now, new_right_to_left), true)
                              : xqTextAsShown(clean, new_right_to_left);
    } else {
      // The marks' stand-ins take their places in the order shown, and
      // the marks the order they are shown in.
      std::vector<size_t> stand_in_order;
      info->replacement = asShownWithStandIns(clean, new_right_to_left, &stand_in_order);
      if (stand_in_order.size() == carried.size()) {
        std::vector<XQTextVisual*> shown_carried;
        std::vector<const XQTextVisual*> shown_from;
        std::vector<std::optional<XQGlyphOffsets>> shown_by;
        std::vector<MarkStand> shown_stand;
        for (const size_t k : stand_in_order) {
          shown_carried.push_back(carried[k]);
          shown_from.push_back(carried_from[k]);
          shown_by.push_back(carried_by[k]);
          shown_stand.push_back(carried_stand[k]);
        }
        carried.swap(shown_carried);
        carried_from.swap(shown_from);
        carried_by.swap(shown_by);
        carried_stand.swap(shown_stand);
      }
    }
  }
  // How much of where it stood each mark keeps, as the line shows the new text.
  std::vector<MarkAnchor> carried_anchor;
  if (!carried.empty()) markOffsetsAsShown(info->replacement, carried_stand, &carried_by, &carried_anchor);
  info->hasReplacement = true;
  // The text as it goes in, which the replace may take apart.
  const std::u16string shown_text = carried.empty() ? std::u16string() : info->replacement;
  // After a note mark the new text is laid out in the note's text size from
  // the start: set in the mark's and made larger after, a line it added was
  // made room for in the mark's small size only, and ran over the next.
  if (!mark.text.empty()) {
    info->format.font = kept[size_t(mark.body)].font;
    // The size goes in as the font size of the character the text follows,
    // which a file may show scaled by its matrix ("1 Tf" and a 7-point
    // matrix): as a ratio of the size shown.
    const XQTextVisual* c = p.chars[range_end].first->chars[p.chars[range_end].second];
    const float shown = xqTLCharShownSize(c), font_size = std::fabs(c->fontSize);
    if (shown > 0.0005f && font_size > 0.0005f) info->format.size = kept[size_t(mark.body)].size * font_size / shown;
  }
  // A unit set in runs of several fonts goes in by several replacements,
  // and is put back whole when a later one fails: a paragraph left with
  // part of its new text would be saved so. Its chain is kept as it stood
  // for that (a copy of the box: only such units take one, as a long box's
  // many units each copying it would cost the box's length squared).
  std::optional<XQChainSnapshot> as_was;
  // A unit refused below leaves its box as it stood: only a box an earlier
  // unit changed is set again to its room.
  const size_t touched_before = ctx->touched.size();
  // Read while the paragraph's lines stand: the replace may take them.
  XQGalley* const para_box = xqTLGalleyOfLine(p.chars.front().first);
  noteTouched(ctx, caches, page_index, para_box);
  if (const auto at = caches->touchedAt.find(para_box); at != caches->touchedAt.end() && at->second < ctx->touched.size()) {
    ctx->touched[at->second].setInPlace = ctx->touched[at->second].setInPlace || keep_place;
    ctx->touched[at->second].flowed = ctx->touched[at->second].flowed || !keep_place;
    // The box's links by their words, as noted before its first change.
    std::unordered_map<const XQTextVisual*, SDF::Obj*> linked;
    for (const XQLinkWords& l : ctx->touched[at->second].links) {
      if (l.markup || l.drawn || l.byQuads || !l.annot) continue;
      for (const XQLinkWords::Quad& q : l.quads) {
        for (const XQTextVisual* c : q.chars) linked.emplace(c, l.annot);
      }
    }
    if (!linked.empty() && para_box == runs_galley) style_runs = styleRunsOf(p, linked);
    if (std::none_of(style_runs.begin(), style_runs.end(), [](const StyleRun& r) { return r.annot != nullptr; })) {
      style_runs.clear();
    }
  }
  std::optional<XQTLHoldLinesScope> hold;
  if (keep_place) {
    hold.emplace(para_box);
    info->inPlace = true;
  }
  // The new text goes in whole and empties the paragraph's lines: where it
  // keeps their forced breaks, each line's text stays where the file placed
  // it past its blanks (an address), read before its glyphs go.
  const XQTLHandedStartsScope handed_starts(label ? std::vector<std::pair<const XQTextLine*, float>>()
                                                  : forcedLineStarts(p, clean));
  // The letter gap of its own that positioning sets in a paragraph whose
  // layout spread its letters line by line, which new text going in whole
  // takes as its spacing: set at its advances, it lost the tracking.
  // A paragraph not justified whose letters positioning spread apart (a
  // letter-spaced heading) gives new text the same gap.
  float tracked = keep_place || by_words ? 0 : xqTLPositionedParagraphGap(p.chars.front().first);
  bool spread = false;
  if (tracked == 0 && !label && !by_words) {
    tracked = xqTLSpreadLettersGap(p.chars.front().first);
    spread = tracked != 0;
  }
  if (!keep_place) widenLoneShortLineEnds(p);
  info->leaderFitted = nullptr;
  // A glyph read as the character its span gives (one glyph the file drew
  // for letters its font lacks) would be set again from that character,
  // looking other than it did, or refused where no font has it: what the
  // old text and the new share at their ends stays as drawn, the span's
  // text with it, and only the words between go in.
  const bool spans_read = !keep_place && !by_words && carried.empty() && readByItsSpans(p);
  const bool ends_kept = spans_read && tail.empty();
  info->keepSharedEnds = ends_kept;
  // Wrapped lines pushed in by blanks are emptied with the rest: each
  // starts where its text did, for the new text to wrap onto there.
  if (!keep_place) keepPushedInStarts(p);
  status = xqReplaceAlterRange(s, info);
  info->keepSharedEnds = false;
  // The character the new text is set after, whose style it takes.
  size_t set_after = range_end;
  if (status == 50 && !tail.empty()) {
    // The first style's font lacks a character the new text holds (one of
    // a "g" run): the text goes in after the last character as a whole,
    // and the text outside the runs takes the first style back. The
    // failed insertion took back what went in: the paragraph stands.
    if (XQTextSelection* whole = rangeTo(p.chars.size() - 1)) {
      xqTLSelectFree(s);
      s = whole;
      tail.clear();
      first_style_back = true;
      set_after = p.chars.size() - 1;
      lift = liftAfter(p.chars.size() - 1);
      yzvErrorClear();
      status = xqReplaceAlterRange(s, info);
    }
  }
  if (status == 50 && spans_read && !ends_kept) {
    // Set whole, the text after the runs was refused: their ends are kept.
    yzvErrorClear();
    info->keepSharedEnds = true;
    status = xqReplaceAlterRange(s, info);
    info->keepSharedEnds = false;
  }
  PDF::YzvFont* fallback = nullptr;
  // The letters none of the paragraph's fonts show and the font they went
  // in instead; which of them it took is read once the unit is in.
  PDF::YzvFont *fell_face = nullptr, *fell_into = nullptr;
  // Every face the letters went in (fell_into the first of them).
  std::vector<PDF::YzvFont*> fell_intos;
  std::unordered_set<uint32_t> fell_chars;
  // The font the unit's text outside its "g" ranges was to be set in, when
  // the whole unit went in a fallback: its letters go back to it after.
  PDF::YzvFont* set_back_to = nullptr;
  // A Type 3 font's glyphs are its own drawings no installed face has: its
  // letters stay in it and only those it lacks go in the fallback, by runs.
  PDF::YzvFont* own_font = insertionFont(p);
  // So do a column's: set whole in a fallback, which writes across, and
  // back, its glyphs ran across the page; those a fallback takes stand
  // upright in the column.
  PDF::YzvFont* column_font = status == 50 && own_font ? columnFont(p) : nullptr;
  const bool drawn_glyphs = own_font && (own_font->GetKind() == PDF::kYzvKindType3 || column_font);
  if (status == 50 && !drawn_glyphs) {
    // The paragraph's font lacks a character (a subset made for the old
    // text): a font of the same name that has them all takes the unit,
    // which lays the text out as one, and the letters the unit's fonts
    // show go back to them once it is in (refontFromFallback).
    fallback = fallbackFont(ctx->doc, p, clean, unit.language);
    const XQTextVisual* after = p.chars[set_after].first->chars[p.chars[set_after].second];
    PDF::YzvFont* set_in = after && !xqTLIsControlChar(after) && after->font && !xqFontIsEditControl(after->font)
                               ? after->font
                               : own_font;
    if (fallback) {
      yzvErrorClear();
      info->format.font = fallback;
      status = xqReplaceAlterRange(s, info);
      first_style_back = first_style_back || kept.size() > 1;
      if (status == 0) {
        // The whole unit took the fallback; those named are the letters
        // none of the paragraph's fonts show. (Its characters are the new
        // text's now: its font is the one read before.)
        std::vector<PDF::YzvFont*> faces;
        if (own_font) faces.push_back(own_font);
        for (const KeptStyle& k : kept) {
          if (k.font && !xqFontIsEditControl(k.font) && std::find(faces.begin(), faces.end(), k.font) == faces.end()) {
            faces.push_back(k.font);
          }
        }
        for (size_t k = 0, units = 1; !faces.empty() && k < clean.size(); k += units) {
          const uint32_t ch = xqTextCharAt(clean, k, &units);
          if (ch > 32 && !xqFirstFontShowing(faces, clean.substr(k, units))) fell_chars.insert(ch);
        }
        if (!faces.empty() && faces.front() != fallback) {
          fell_face = faces.front();
          fell_into = fallback;
          fell_intos.assign(1, fallback);
          set_back_to = mark.text.empty() ? set_in : kept[size_t(mark.body)].font;
        }
        yzvErrorClear();
      }
    }
  }
  if (status == 50) {
    // No one font shows it all: the subset's own characters beyond the
    // basic plane (which a face loaded by name cannot take) beside letters
    // the subsets lack. Each character goes in the paragraph's font where
    // that shows it, else in the font of one of the paragraph's styles
    // that does, the rest in a font of the paragraph's font's name.
    std::vector<PDF::YzvFont*> fonts;
    if (PDF::YzvFont* own = column_font ? column_font : insertionFont(p)) fonts.push_back(own);
    for (const KeptStyle& k : kept) {
      if (k.font && !xqFontIsEditControl(k.font) && std::find(fonts.begin(), fonts.end(), k.font) == fonts.end()) {
        fonts.push_back(k.font);
      }
    }
    std::u16string lacking;
    for (size_t k = 0, units = 1; !fonts.empty() && k < clean.size(); k += units) {
      if (xqTextCharAt(clean, k, &units) > 32 && !xqFirstFontShowing(fonts, clean.substr(k, units))) {
        lacking.append(clean, k, units);
      }
    }
    // The faces the lacking letters go in: one that shows them all, else
    // for each letter the first that shows it (a subset's own characters
    // and the translation's may be had only from different faces, as
    // Replace Text sets them). The search is bounded as the warning's
    // below; a letter no face shows leaves the unit refused, and named.
    std::vector<PDF::YzvFont*> rests;
    bool all_found = true;
    if (!lacking.empty()) {
      if (PDF::YzvFont* whole = fallbackFont(ctx->doc, p, lacking, unit.language)) {
        rests.push_back(whole);
      } else {
        constexpr size_t kSearches = 32;
        size_t searches = 0;
        for (size_t k = 0, units = 1; all_found && k < lacking.size(); k += units) {
          xqTextCharAt(lacking, k, &units);
          const std::u16string one = lacking.substr(k, units);
          if (xqFirstFontShowing(rests, one)) continue;
          PDF::YzvFont* face = searches++ < kSearches ? fallbackFont(ctx->doc, p, one, unit.language) : nullptr;
          if (face) {
            rests.push_back(face);
          } else {
            all_found = false;
          }
        }
      }
    }
    for (PDF::YzvFont* r : rests) {
      if (std::find(fonts.begin(), fonts.end(), r) == fonts.end()) fonts.push_back(r);
    }
    if (!fonts.empty() && all_found) {
      yzvErrorClear();
      // The runs split the text as the line shows it, as one font's text
      // goes in (right-to-left letters in the order they are shown).
      const std::u16string shown = info->replacement;
      status = xqReplaceAlterRangeInRuns(s, info, shown, fonts, &as_was);
      if (status == 0) {
        fallback = rests.empty() ? nullptr : rests.front();
        first_style_back = first_style_back || kept.size() > 1;
        // The letters none of the paragraph's fonts show went in the
        // faces found for them; the first of the fonts is the paragraph's own.
        if (!rests.empty()) {
          fell_face = fonts.front();
          fell_into = rests.front();
          fell_intos = rests;
          for (size_t k = 0, units = 1; k < lacking.size(); k += units) fell_chars.insert(xqTextCharAt(lacking, k, &units));
        }
      }
    }
  }
  XQTextLine* line = s->line;
  if (spread && status == 0) {
    // The replace may have given the new letters the gap already (a run
    // of small capitals keeps its spacing so): not given twice.
    struct Held {
      float gap;
      bool has = false;
    } held{tracked};
    xqTLSelectEnumChars(
        s,
        [](XQTextVisual* c, XQTextLine*, int, void* data) -> int {
          auto* h = static_cast<Held*>(data);
          if (c && !xqTLIsControlChar(c) && !xqTLIsSpaceChar(c) &&
              xqTLOwnCharSpacing(c) * xqTLSpacingScale(c) >= 0.5f * h->gap) {
            h->has = true;
          }
          return 0;
        },
        &held);
    if (held.has) tracked = 0;
  }
  if (XQTextLine* spaced = status == 0 && tracked != 0 ? xqTLSpaceSelectionBy(s, tracked) : nullptr) {
    status = xqTLReflow(spaced);
  }
  // The stand-ins of the marks, found while the new text is the selection.
  const std::vector<XQTextVisual*> stand_ins =
      status == 0 && !carried.empty() ? standInsOf(s, shown_text) : std::vector<XQTextVisual*>();
  // What the new text showed again in place of hidden text is named, with
  // its box's overset warning where the box gets one; a unit put back as
  // it stood showed nothing.
  if (status == 0) {
    const auto at = caches->touchedAt.find(para_box);
    const bool noted = at != caches->touchedAt.end() && at->second < ctx->touched.size() &&
                       ctx->touched[at->second].galley == para_box;
    if (info->invisible > 0) {
      ++ctx->invisibleUnits;
      ctx->invisiblePages.push_back(page_index + 1);
    }
    for (const auto& [code, text] : info->warnings) {
      ctx->shownAgain = ctx->shownAgain || code == kXQShownAgainCode;
      if (code == kXQShownAgainCode && noted) {
        ctx->touched[at->second].shownAgain.push_back(text);
      } else {
        warn(ctx, code, text);
      }
    }
  }
  xqReplaceInfoFree(info);
  xqTLSelectFree(s);
  // The paragraph stands as it did before its first step; what follows
  // reads its characters again.
  if (status && as_was) as_was->Restore();
  if (status == 50) {
    // The paragraph keeps its text; the font's missing characters go to
    // the reporter.
    // The characters named are those the font the text was set in lacks
    // (the run's own, not a bullet's symbol font), and that no fallback
    // of it had.
    xqFontProblem problem;
    PDF::YzvFont* font = insertionFont(p);
    problem.fontName = xqFontShownName(font, ctx->doc);
    // A character its own run's font shows (a bullet in its symbol font)
    // is not missing either.
    std::vector<int> style_at(clean.size(), 0);
    for (const StyleRange& r : style_ranges) {
      for (size_t k = r.start; k < r.end && k < style_at.size(); ++k) style_at[k] = r.style;
    }
    // Nor is one a font of the name has: the search for a font for the whole
    // text fails on the first it lacks, so each character the text's fonts
    // lack is looked for alone, up to a bound a hostile unit cannot push
    // the work past; after it a lacking character is named unsearched.
    constexpr size_t kSearches = 32;
    size_t searches = 0;
    // A character beyond the basic plane is looked for and named whole.
    std::unordered_set<uint32_t> named, elsewhere;
    std::string codes;
    size_t index = 0;  // the character's place, as the style ranges count
    for (size_t k = 0, units = 1; k < clean.size(); k += units, ++index) {
      const uint32_t ch = xqTextCharAt(clean, k, &units);
      if (ch <= 32 || !font || named.count(ch) || elsewhere.count(ch)) continue;
      const std::u16string one = clean.substr(k, units);
      const size_t style = index < style_at.size() ? size_t(style_at[index]) : 0;
      PDF::YzvFont* own = style < kept.size() ? kept[style].font : nullptr;
      if (xqFontShowsText(font, one) || (fallback && xqFontShowsText(fallback, one)) ||
          (own && xqFontShowsText(own, one))) {
        continue;
      }
      if (searches < kSearches) {
        ++searches;
        if (fallbackFont(ctx->doc, p, one, unit.language)) {
          elsewhere.insert(ch);
          continue;
        }
      }
      named.insert(ch);
      problem.missing += one;
      if (named.size() <= 8) {
        char code[16];
        std::snprintf(code, sizeof code, "%sU+%04X", codes.empty() ? "" : " ", unsigned(ch));
        codes += code;
      }
    }
    if (named.size() > 8) codes += " ...";
    problem.paragraphs.push_back(unit.id);
    ctx->touched.resize(std::min(ctx->touched.size(), touched_before));
    if (ctx->fontProblem) ctx->fontProblem(ctx->fontProblemUser, problem);
    warn(ctx, 50,
         "Some of the characters are unavailable in the target font: paragraph " + std::to_string(unit.id) +
             " not imported" + (codes.empty() ? std::string() : " (" + codes + ")"));
    yzvErrorClear();
    return ctx->ignoreFontProblems || ctx->fontProblem ? 0 : 50;
  }
  if (status) {
    // Refused for any other reason: not a box to set to its room either.
    ctx->touched.resize(std::min(ctx->touched.size(), touched_before));
    return status;
  }
  if (set_mirrored_later && mirrored_box->firstLine) {
    info->reflowMode = 2;
    // Only the paragraph this unit edited is set: the box's paragraphs
    // earlier units changed were set then, and set again from the ends
    // their old lines had as placed, they broke at that measure.
    XQTextLine* edited = nullptr;
    size_t walked = 0;
    for (XQTextLine* l = xqTLFirstOfChain(mirrored_box->firstLine); l && walked < size_t(kXQMaxGalleyLines);
         l = l->next, ++walked) {
      const bool this_unit = l->edited && l->count > 0;
      l->reflowLast = this_unit ? 1 : 0;
      if (this_unit && !edited) edited = l;
    }
    if (const int code = edited ? xqTLReflow(edited) : xqTLReflowGalleyChain(mirrored_box->firstLine)) return code;
  }
  if (!tail.empty() && line) {
    // The characters after the range go now that the new text is in.
    XQGalley* g = xqTLGalleyOfLine(line);
    XQTextLine *la = nullptr, *lb = nullptr;
    int ia = 0, ib = 0;
    bool removed = false;
    if (g && g->firstLine && xqTLFindObject(g->firstLine, tail.front(), &la, &ia) &&
        xqTLFindObject(la, tail.back(), &lb, &ib)) {
      if (XQTextSelection* rest = xqTLSelectionFromPositions(la, ia, lb, ib)) {
        status = xqTLSelectDelete(rest);
        xqTLSelectFree(rest);
        if (!status && !keep_place) status = xqTLReflow(la);
        if (status) {
          // A unit set in runs is refused whole.
          if (as_was) as_was->Restore();
          ctx->touched.resize(std::min(ctx->touched.size(), touched_before));
          return status;
        }
        removed = true;
      }
    }
    yzvErrorClear();
    // The new text holds them again: left in place they would read twice.
    if (!removed) {
      warn(ctx, 50, "Paragraph " + std::to_string(unit.id) + ": the old text after the new could not be removed");
    }
  }
  // Set over its old lines: where they no longer stand so, set as running
  // text after all.
  const auto set_in_place = [&]() {
    if (!keep_place || !line) return 0;
    XQUndoEdit edit(xqPageGetDoc(line->page), "Translate", true);
    edit.MarkTextEdit();
    if (!edit.CaptureChain(line)) return 4;
    if (!xqTLSetParaInPlace(in_place)) {
      hold.reset();
      if (const int code = xqTLReflow(line)) return code;
    }
    edit.Commit();
    return 0;
  };
  if ((status = set_in_place())) {
    if (as_was) as_was->Restore();
    ctx->touched.resize(std::min(ctx->touched.size(), touched_before));
    return status;
  }
  // The marks go where their stand-ins went in, before the box is fitted
  // to its room and a row's cells to their columns: their glyphs take room
  // too.
  std::vector<const XQTextVisual*> marks_kept, marks_in;
  XQGalley* const marks_box = line ? xqTLGalleyOfLine(line) : nullptr;
  if (!stand_ins.empty() && marks_box) {
    placeMarks(marks_box, stand_ins, carried, carried_from, carried_by, &marks_kept, &marks_in, bullet_gap);
  }
  if (!row_parts.empty() && line) {
    bool placed = false;
    status = xqTranslateRowPlace(line, row_cells, row_parts, caches->rowColumns, &placed);
    if (status) {
      if (as_was) as_was->Restore();
      ctx->touched.resize(std::min(ctx->touched.size(), touched_before));
      return status;
    }
    if (!placed) {
      warn(ctx, 50,
           "Paragraph " + std::to_string(unit.id) + ": the row's new text does not fit its cells" +
               rowBoxName(ctx, caches, xqTLGalleyOfLine(line)) + ": some of its cells stand off their columns");
    }
  }
  deleteGlyphCopies(ctx->doc, para_page, copies);
  if (!mark.text.empty()) {
    addNoteMarkGaps(&style_ranges, clean, charCount(clean), mark, first_style);
  } else if (first_style_back || (raised_lead && lift > 0.0005f)) {
    // Text taken down onto the baseline after a raised mark takes the
    // mark's rise back where it is in the mark's style.
    addFirstStyleGaps(&style_ranges, charCount(clean), first_style);
  }
  // The ranges count the unit's text; the paragraph's label stands before it.
  for (StyleRange& r : style_ranges) {
    r.start += label;
    r.end += label;
  }
  ++ctx->imported;
  caches->filled[page_index].insert(page_index_of_para);
  if (unit.tally) {
    unit.tally->unnamed.insert(unit.tally->unnamed.end(), unnamed.glyphs.begin(), unnamed.glyphs.end());
    unit.tally->kept.insert(unit.tally->kept.end(), marks_kept.begin(), marks_kept.end());
  } else if (unnamed.count()) {
    const std::string lost = unnamedLost(unnamed, marks_kept);
    if (!lost.empty()) warn(ctx, 50, "Paragraph " + std::to_string(unit.id) + ": " + lost);
  }
  if (ctx->fitting && line && !keep_place) xqReplaceApplyFitting(line, *ctx->fitting);
  if (!whole_rows.lines.empty() && line && !xqParaRowsStandAgain(line, whole_rows)) {
    warn(ctx, 50,
         "Paragraph " + std::to_string(unit.id) + ": its " + std::to_string(whole_rows.lines.size()) +
             " table rows" + rowBoxName(ctx, caches, xqTLGalleyOfLine(line)) +
             " are set as running text with the new text: the rows run together, their cells' columns lost");
  }
  removeLinksOver(old_strips);
  const bool looks = looksToRestore(kept);
  if (!links->empty() || !style_ranges.empty() || unit.ownsLinks || set_back_to || looks || !tagged.runs.empty()) {
    // Offsets count the translated text; the paragraph is read again.
    boxes.clear();
    status = ctx->callbacks.editPage(ctx->callbacks.user, page_index, &boxes);
    if (status) return status;
    paras.assign(1, ParaRef());
    if (!pageParagraphAt(boxes, page_index_of_para, &paras[0])) paras.clear();
    RunFallbacks run_fallbacks;
    run_fallbacks.doc = ctx->doc;
    run_fallbacks.language = unit.language;
    run_fallbacks.searchedFor = own_font;
    const bool refonted =
        index < paras.size() && set_back_to &&
        refontFromFallback(paras[index], label, charCount(clean), fell_into, set_back_to, style_ranges, kept,
                           &run_fallbacks);
    // The letters a run's own fallback took are named with it.
    fell_intos.insert(fell_intos.end(), run_fallbacks.found.begin(), run_fallbacks.found.end());
    if (refonted) {
      // The letters set back are as wide as their own font draws them: the
      // paragraph, laid out anew, is read again.
      boxes.clear();
      status = ctx->callbacks.editPage(ctx->callbacks.user, page_index, &boxes);
      if (status) return status;
      paras.assign(1, ParaRef());
      if (!pageParagraphAt(boxes, page_index_of_para, &paras[0])) paras.clear();
    }
    if (index < paras.size()) {
      const std::vector<XQTextVisual*> unit_chars = looks ? paraChars(paras[index]) : std::vector<XQTextVisual*>();
      XQGalley* const unit_box = paras[index].chars.empty() ? nullptr : xqTLGalleyOfLine(paras[index].chars.front().first);
      if (!style_ranges.empty() && raised_lead && lift > 0.0005f) {
        status = lowerOntoBaseline(paras[index], label, standsOffBaseline(paras[index], label, body_start));
        if (status) return status;
        applyStyles(paras[index], style_ranges, kept, 0);
      } else if (!style_ranges.empty()) {
        applyStyles(paras[index], style_ranges, kept, lift);
      }
      // The ranges read as the styles were set by them.
      if (const auto at = caches->touchedAt.find(runs_galley);
          !style_runs.empty() && !style_ranges.empty() && at != caches->touchedAt.end() &&
          at->second < ctx->touched.size() && ctx->touched[at->second].galley == runs_galley) {
        noteLinkRunsNow(paras[index], clean, style_ranges, style_runs, &ctx->touched[at->second].linkRunsNow);
      }
      if (looks) restoreLooks(ctx, unit.id, unit_box, unit_chars, label, style_ranges, first_style, kept);
      // Their look set again, the layer's lines are fitted to their old
      // extents again: nothing reflowed them.
      if (hold && (status = set_in_place())) return status;
      if (!tagged.runs.empty() && (!style_ranges.empty() || looks || hold)) {
        // Set in its styles and fitted again, the paragraph may break its
        // lines elsewhere: its characters are read again where they stand,
        // else the sequences go to the characters of the old places.
        boxes.clear();
        status = ctx->callbacks.editPage(ctx->callbacks.user, page_index, &boxes);
        if (status) return status;
        paras.assign(1, ParaRef());
        if (!pageParagraphAt(boxes, page_index_of_para, &paras[0])) paras.clear();
      }
      if (index < paras.size()) {
        putBackTagged(ctx, unit.id, paras[index], label, style_ranges, first_style, int(kept.size()), tagged);
      }
      if ((!style_ranges.empty() || looks) && !links->empty()) {
        // Styles may have moved the characters: read once more for links.
        boxes.clear();
        status = ctx->callbacks.editPage(ctx->callbacks.user, page_index, &boxes);
        if (status) return status;
        paras.assign(1, ParaRef());
        if (!pageParagraphAt(boxes, page_index_of_para, &paras[0])) paras.clear();
      }
      if (index < paras.size()) {
        if (unit.ownsLinks) removeLinksOver(lineStrips(paras[index]));
        LinkKeys link_keys;
        for (const LinkRecord& l : *links) applyLink(paras[index], l, &link_keys);
      }
    }
  }
  if (fell_into && !fell_chars.empty()) {
    // Only a letter that stands in the fallback now is named: the styles
    // set again may have given a letter another font.
    boxes.clear();
    ParaRef now;
    if (ctx->callbacks.editPage(ctx->callbacks.user, page_index, &boxes) == 0 &&
        pageParagraphAt(boxes, page_index_of_para, &now)) {
      // A letter is named with the font of the text before it where that
      // lacks it too (the run it stands in), else the paragraph's.
      PDF::YzvFont* before = nullptr;
      for (const auto& [l, i] : now.chars) {
        const XQTextVisual* c = l->chars[i];
        if (xqTLIsControlChar(c) || !c->font) continue;
        if (std::find(fell_intos.begin(), fell_intos.end(), c->font) == fell_intos.end()) {
          if (!xqFontIsEditControl(c->font)) before = c->font;
          continue;
        }
        const std::u16string text = charText(c, true);
        for (size_t k = 0, units = 1; k < text.size(); k += units) {
          const uint32_t ch = xqTextCharAt(text, k, &units);
          if (!fell_chars.count(ch)) continue;
          const bool own_run = before && !xqFontShowsText(before, text.substr(k, units));
          noteFellBack(ctx, unit.id, own_run ? before : fell_face, c->font, ch);
        }
      }
    }
    yzvErrorClear();
  }
  setMarksBackOver(marks_box, marks_in, carried_by, carried_anchor);
  for (size_t k = 0; marks_box && k < marks_in.size() && k < carried_by.size() && k < carried_anchor.size(); ++k) {
    if (marks_in[k] && carried_by[k] && (drawnOver(*carried_by[k]) || carried_anchor[k].side)) {
      caches->marksOver.push_back(
          {page_index, marks_box, marks_in[k], marks_in[k]->font, *carried_by[k], carried_anchor[k]});
    }
  }
  return 0;
}

// The output so far to the caller's stream, flushed; 22 when it fails.
int flushToStream(xqTranslateContext* ctx) {
  if (!ctx->stream) return 0;
  if (!ctx->output.empty()) ctx->stream->write(ctx->output.data(), std::streamsize(ctx->output.size()));
  ctx->output.clear();
  ctx->stream->flush();
  if (!*ctx->stream) {
    YZV_REPORT(22, "Write failed: %s", "output stream");
    return 22;
  }
  return 0;
}

// The page's paragraphs through the host, with the id of each: the one its
// characters carry, else the one stored at its place.
struct PageParas {
  std::vector<XQVisual*> boxes;
  std::vector<ParaRef> paras;
  std::vector<int32_t> ids;
};

int readPageParas(xqTranslateContext* ctx, int32_t page_index, FieldIndex* fields, PageParas* out) {
  out->boxes.clear();
  if (int status = ctx->callbacks.editPage(ctx->callbacks.user, page_index, &out->boxes)) return status;
  out->paras = pageParagraphs(out->boxes);
  XQPage* page = xqDocGetPage(ctx->doc, page_index);
  if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
  out->ids = readIds(page);
  xqPageRelease(page);
  out->ids.resize(out->paras.size(), 0);
  for (size_t i = 0; i < out->paras.size(); ++i) {
    bool other = false;
    const int32_t carried = segmentIdOf(out->paras[i], &other, fields);
    if (carried > 0) out->ids[i] = carried;
  }
  return 0;
}

// The galley a story names: by id on the page, or by object number.
int storyGalley(xqTranslateContext* ctx, const char* ids, long object, int32_t page_index, XQGalley** out) {
  *out = nullptr;
  if (ids && (ids[0] == 'h' || ids[0] == 'H')) return 0;
  std::vector<XQVisual*> boxes;
  if (int status = ctx->callbacks.editPage(ctx->callbacks.user, page_index, &boxes)) return status;
  if (object > 0) {
    XQPage* page = xqDocGetPage(ctx->doc, page_index);
    XQVisual* v = page ? xqPageFindVisualByOID(page, uint32_t(object)) : nullptr;
    if (page) xqPageRelease(page);
    XQGalley* g = v ? xqTLGalleyOf(v) : nullptr;
    if (!g) {
      YZV_REPORT(15, "object returned from OID is not galley for autoDeleteParasFromStory");
      return 15;
    }
    *out = g;
    return 0;
  }
  const int32_t id = ids ? std::atoi(ids) : 0;
  for (XQVisual* box : boxes) {
    XQGalley* g = xqTLGalleyOf(box);
    if (g && id != 0 && g->id == id) *out = g;
  }
  return 0;
}

// The paragraphs of the story's text box that the story does not list
// go: every paragraph the story imports, its list items too, keeps its
// own. The box is that of the first listed paragraph found, else the one
// the story names. The page's stored ids lose those of the paragraphs
// that went.
int deleteUnlisted(xqTranslateContext* ctx, FieldIndex* fields, ezxml_t story, const char* ids_attr, long object,
                   int32_t page_index, const ImportPages* pages) {
  if (!ctx->autoDelete || !ctx->callbacks.editPage) return 0;
  std::vector<Unit> units;
  storyUnits(story, &units);
  std::vector<int32_t> listed;
  for (const Unit& u : units) listed.push_back(u.id);
  const std::unordered_set<int32_t> listed_set(listed.begin(), listed.end());
  XQGalley* galley = nullptr;
  int32_t at = page_index;
  PageParas pp;
  for (int32_t id : listed) {
    int32_t p = 0;
    size_t index = 0;
    if (!findParagraph(ctx, id, page_index, &p, &index, pages)) continue;
    if (int status = readPageParas(ctx, p, fields, &pp)) return status;
    for (size_t i = 0; i < pp.paras.size(); ++i) {
      if (pp.ids[i] == id && !pp.paras[i].chars.empty()) index = i;
    }
    if (index < pp.paras.size() && (galley = xqTLGalleyOfLine(pp.paras[index].first))) {
      at = p;
      break;
    }
  }
  if (!galley) {
    if (int status = storyGalley(ctx, ids_attr, object, page_index, &galley)) return status;
    if (!galley) return 0;
  }
  if (int status = readPageParas(ctx, at, fields, &pp)) return status;
  // The story's galleys on the page: the galley and those it goes on into
  // there, as the export writes them as one story.
  std::vector<XQGalley*> chain{galley};
  for (size_t steps = 0; steps < pp.boxes.size(); ++steps) {
    XQGalley* next = nextOnSamePage(pp.boxes, chain.back(), at);
    if (!next || std::find(chain.begin(), chain.end(), next) != chain.end()) break;
    chain.push_back(next);
  }
  yzvErrorClear();
  auto inChain = [&](const XQGalley* g) { return std::find(chain.begin(), chain.end(), g) != chain.end(); };
  // The paragraphs to go, by their first character: each deletion lays the
  // box out anew. A galley's last paragraph keeps its mark, and its place.
  struct Gone {
    XQGalley* galley;
    const XQTextVisual* first;
    size_t index;
    bool keepsPlace;
  };
  std::vector<Gone> gone;
  for (size_t i = 0; i < pp.paras.size(); ++i) {
    const ParaRef& p = pp.paras[i];
    XQGalley* own = xqTLGalleyOfLine(p.first);
    if (p.chars.empty() || !inChain(own)) continue;
    if (listed_set.count(pp.ids[i])) continue;
    const bool last = i + 1 >= pp.paras.size() || xqTLGalleyOfLine(pp.paras[i + 1].first) != own;
    gone.push_back({own, p.chars.front().first->chars[p.chars.front().second], i,
                    last && xqTLGalleyIsChainEnd(own)});
  }
  if (gone.empty()) return 0;
  std::vector<size_t> dropped;
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
    XQTextLine* line = nullptr;
    int index = 0;
    if (!it->galley->firstLine || !xqTLFindObject(it->galley->firstLine, it->first, &line, &index)) {
      YZV_REPORT(19, "Unable to select paragraph for autoDeleteParasFromStory");
      return 19;
    }
    XQTextSelection* s = xqTLParaSelection(line);
    if (!s) {
      YZV_REPORT(19, "Unable to select paragraph for autoDeleteParasFromStory");
      return 19;
    }
    const int status = xqTLSelectDelete(s);
    xqTLSelectFree(s);
    if (status) return status;
    if (!it->keepsPlace) dropped.push_back(it->index);
  }
  for (XQGalley* g : chain) {
    if (g->firstLine) xqTLReflow(g->firstLine);
  }
  yzvErrorClear();
  if (XQPage* page = xqDocGetPage(ctx->doc, at)) {
    std::vector<int32_t> stored = readIds(page);
    for (size_t index : dropped) {  // from the last on
      if (index < stored.size()) stored.erase(stored.begin() + std::ptrdiff_t(index));
    }
    writeIds(page, stored);
    xqPageRelease(page);
  }
  return yzvErrorClear();
}

// A new text box for a first story that names none, in the context's
// rectangle on the story's page: its paragraphs go in, one per child, each
// with a new id after the document's highest, and come back as units so
// that their links apply like any paragraph's.
int addNewBox(xqTranslateContext* ctx, ImportCaches* caches, ezxml_t story, int32_t page_index) {
  FieldIndex* const fields = &caches->fields;
  const float* r = ctx->newBoxRect;
  if (!(std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3])) ||
      r[0] == r[2] || r[1] == r[3]) {
    YZV_REPORT(10, "BBox not defined for Insert New Text Box Command");
    return 10;
  }
  if (ctx->newBoxFont.empty()) {
    YZV_REPORT(10, "Default font not defined for Insert New Text Box Command");
    return 10;
  }
  if (!ctx->callbacks.editPage || !ctx->callbacks.addBox) {
    YZV_REPORT(27, "Toolkit not ready");
    return 27;
  }
  // Pages without ids get theirs first: the new ones come after them all.
  // A page loaded for its ids alone, which no later step reads, goes again.
  if (!ctx->idsGiven) {
    ctx->idsGiven = 1;
    if (int status = giveIdsThrough(ctx, &caches->ids, INT32_MAX, caches->pages)) return status;
  }
  std::vector<ezxml_t> elements;
  storyParagraphs(story, &elements);
  // No box when its paragraphs could not all have ids.
  if (firstNewId(ctx) - 1 + int64_t(std::max<size_t>(elements.size(), 1)) > kMaxParaId) return reportIdsRunOut();
  std::vector<XQVisual*> boxes;
  if (int status = ctx->callbacks.editPage(ctx->callbacks.user, page_index, &boxes)) return status;
  XQPage* page = xqDocGetPage(ctx->doc, page_index);
  if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
  const PageRelease page_release{page};
  PDF::YzvFont* font = xqFontListFindFont(ctx->doc, ctx->newBoxFont.c_str());
  if (!font) font = xqDocFontNamed(ctx->doc, ctx->newBoxFont.c_str());
  bool loaded = false;
  if (!font) {
    font = xqFontLoad(ctx->doc, ctx->newBoxFont.c_str(), -1);
    loaded = true;
  }
  if (!font) {
    YZV_REPORT(34, "Unable to load font for Insert Text Box");
    return 34;
  }
  yzvErrorClear();
  if (loaded) {
    // The installed fonts answer with their nearest face: one of another
    // family is said, not taken for the font asked for.
    auto key = [](const std::string& name) {
      std::string out;
      for (char c : name) {
        if (c != ' ' && c != '-') out += char(std::tolower(static_cast<unsigned char>(c)));
      }
      return out;
    };
    char got[256] = {};
    xqFontGetName(font, got, sizeof got - 1);
    const std::string asked_family = xqFontFamilyName(nullptr, ctx->newBoxFont.c_str());
    const std::string family = asked_family.empty() ? ctx->newBoxFont : asked_family;
    if (key(xqFontFamilyName(font, got)) != key(family) && !FontSupport::SystemFontProvider::HasFamily(family) &&
        !FontSupport::SystemFontProvider::HasFamily(FontSupport::SubstitutionFamily(family))) {
      // A default the caller never asked for is not named as if it had.
      warn(ctx, 26,
           (ctx->newBoxFontNamed ? "Font " + ctx->newBoxFont + " is not available"
                                 : std::string("No font was named and the default font ") + ctx->newBoxFont +
                                       " is not available") +
               ": the new text box is set in font " + xqFontSkipSubsetTag(got));
    }
  }
  const float size = std::isfinite(ctx->newBoxSize) && ctx->newBoxSize > 0 && ctx->newBoxSize <= 1000 ? ctx->newBoxSize : 12;
  const XQDisplayRect display = xqPageRectToDisplay(page, XQRect{r[0], r[1], r[2], r[3]});
  XQTextLine* line = xqTLGalleyCreateInRect(page, display, font, size, nullptr);
  if (!line) return yzvErrorGet() ? yzvErrorGet() : 15;
  XQGalley* g = xqTLGalleyOfLine(line);
  if (!g) {
    YZV_REPORT(15, "Unable to get new text galley for Insert New Text Box");
    return 15;
  }
  ctx->newGalleyId = g->id;
  // The paragraphs' text, each ended by a paragraph mark but the last,
  // which the box's own mark closes. A character the font lacks is left
  // out here, before the links' offsets are counted.
  bool missing = false;
  std::u16string text;
  // A character the font lacks goes in a font that shows it; the runs of
  // the text by font (from where in the text), and the characters each
  // paragraph set so, for the warning; those no font shows are left out.
  XQStandIns stand_ins(ctx->doc);
  std::vector<std::pair<size_t, PDF::YzvFont*>> runs{{0, font}};
  std::vector<std::vector<std::pair<PDF::YzvFont*, uint32_t>>> stood_in(elements.size());
  std::vector<uint32_t> left_out;
  // Each paragraph's links, their offsets counted in its own text.
  std::vector<std::vector<LinkRecord>> para_links(elements.size());
  size_t refused = 0;
  std::string first_refused;
  for (size_t k = 0; k < elements.size(); ++k) {
    std::u16string flat;
    std::vector<LinkRecord> links;
    flatten(elements[k], &flat, &links, 0, 0);
    // Offsets move with the characters that go before them.
    std::vector<size_t> kept_before(flat.size() + 1, 0);
    size_t kept = 0;
    for (size_t i = 0; i < flat.size(); ++i) {
      kept_before[i] = kept;
      const ichar c = flat[i];
      if (c == 0x2011) {
        text += u'-';
        ++kept;
      } else if (c == u'\t' || c == u'\r' || c == u' ' || c == kXQCharSyntheticSpace) {
        text += c;
        ++kept;
      } else if (c > 32) {
        const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < flat.size() && flat[i + 1] >= 0xDC00 &&
                          flat[i + 1] <= 0xDFFF;
        const uint32_t value = pair ? 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(flat[i + 1]) - 0xDC00) : c;
        PDF::YzvFont* in = stand_ins.For(font, value);
        const bool shown = in != nullptr;
        if (!shown) {
          missing = true;
          if (std::find(left_out.begin(), left_out.end(), value) == left_out.end()) left_out.push_back(value);
        } else {
          if (in != font) stood_in[k].emplace_back(in, value);
          if (runs.back().second != in) {
            if (runs.back().first == text.size()) {
              runs.back().second = in;
            } else {
              runs.emplace_back(text.size(), in);
            }
          }
        }
        if (pair) {
          kept_before[++i] = kept;
          if (shown) text += flat[i - 1];
        }
        // The links lie over the line's characters: a pair is one, and a
        // character that prints nothing, which takes no glyph, none.
        if (shown) {
          text += flat[i];
          if (!xqIsInvisibleFormat(value)) ++kept;
        }
      }
    }
    yzvErrorClear();
    kept_before[flat.size()] = kept;
    for (LinkRecord& l : links) {
      if (!xqLinkTargetAllowed(l.target)) {
        if (refused++ == 0) first_refused = l.target.substr(0, 64);
        continue;
      }
      l.start = kept_before[std::min(l.start, flat.size())];
      l.end = kept_before[std::min(l.end, flat.size())];
      para_links[k].push_back(std::move(l));
    }
    if (k + 1 < elements.size()) text += u'\n';
  }
  XQColour black{};
  black.type = 1;
  black.count = 1;
  int at = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    // Each run in its font; a blank or break between runs goes in with the
    // run before (any font sets it).
    PDF::YzvFont* run_font = runs[r].second;
    size_t done = runs[r].first;
    const size_t end = r + 1 < runs.size() ? runs[r + 1].first : text.size();
    while (done < end) {
      int inserted = 0, used = 0;
      const int status = xqTLInsertString(line, at, text.c_str() + done, int(end - done), run_font, size, &black,
                                          nullptr, &inserted, &used);
      if (status == 19 && done + size_t(used) < end) {
        // A character refused all the same: the failed call took back all it
        // put in, so what went before it goes in again, and it is left out.
        missing = true;
        yzvErrorClear();
        if (used > 0) {
          int again = 0, again_used = 0;
          if (int s = xqTLInsertString(line, at, text.c_str() + done, used, run_font, size, &black, nullptr, &again,
                                       &again_used)) {
            return s;
          }
          at += again;
        }
        done += size_t(used);
        done += text[done] >= 0xD800 && text[done] <= 0xDBFF && done + 1 < end ? 2 : 1;
        continue;
      }
      if (status) return status;
      at += inserted;
      done += size_t(used);
      break;
    }
  }
  if (missing) {
    // Said with the characters left out, so that the loss is named.
    const std::string codes = xqStandInCodes(left_out);
    warn(ctx, 50,
         "Some of the characters are unavailable in the target font" +
             (codes.empty() ? std::string() : " (" + codes + "): left out of the new text box"));
  }
  if (refused) {
    warn(ctx, 20,
         "Ignored link " + first_refused + ": not a web or mail address" +
             (refused > 1 ? " (and " + std::to_string(refused - 1) + " more)" : std::string()));
  }
  xqTLReflow(line);
  yzvErrorClear();
  if (int status = ctx->callbacks.addBox(ctx->callbacks.user, page_index, line->galley)) return status;
  // The new paragraphs' ids, after every id the document holds, carried by
  // their characters and stored at their places in the page's list.
  PageParas pp;
  if (int status = readPageParas(ctx, page_index, fields, &pp)) return status;
  // The box's paragraphs take theirs first, as they must have them (there
  // is room, as checked before the box was made); any other paragraph the
  // page's list lacks takes one after them, or none when they have run out.
  int64_t next_id = 0;
  std::vector<int32_t> fresh;
  for (const ParaRef& p : pp.paras) {
    if (xqTLGalleyOfLine(p.first) != g || fresh.size() >= elements.size()) continue;
    int32_t id = 0;
    if (int status = takeId(ctx, &next_id, &id)) return status;
    fresh.push_back(id);
  }
  std::vector<int32_t> stored = readIds(page);
  std::vector<int32_t> ids;
  size_t old = 0, k = 0;
  // The document's fields as they stand, read once: the new paragraphs' ids
  // are new, so that the fields made for them are not looked up again.
  fields->readNew(ctx->doc);
  yzvErrorClear();
  LinkKeys link_keys;
  // The page's listed field ids, read once for all the new paragraphs.
  std::unique_ptr<XQFieldIdIndex, void (*)(XQFieldIdIndex*)> page_ids(xqFieldIdIndexNew(), &xqFieldIdIndexFree);
  for (size_t i = 0; i < pp.paras.size(); ++i) {
    const ParaRef& p = pp.paras[i];
    if (xqTLGalleyOfLine(p.first) != g || k >= elements.size()) {
      int32_t id = old < stored.size() ? stored[old] : 0;
      if (old++ >= stored.size()) {
        if (next_id <= 0) next_id = firstNewId(ctx);
        id = next_id <= kMaxParaId ? int32_t(next_id++) : 0;
      }
      ids.push_back(id);
      continue;
    }
    const int32_t id = fresh[k];
    ids.push_back(id);
    if (ctx->newParas.size() < 256) ctx->newParas.push_back(id);
    for (const auto& [in, ch] : stood_in[k]) noteFellBack(ctx, id, font, in, ch);
    if (!p.chars.empty()) {
      const FieldIndex::Fields* known = fields->known(id);
      SDF::Obj* field =
          known && isSegmentField(known->first) ? known->first : xqTLFieldCreate(ctx->doc, kSegmentCallout, id);
      if (field) {
        xqDictPutText(field, "Description", UString(Utf8(paraText(p, true)), TextEncoding::kUTF8));
        XQTextSelection* s = xqTLSelectionFromPositions(p.chars.front().first, p.chars.front().second,
                                                        p.chars.back().first, p.chars.back().second);
        if (s) xqTLFieldAttach(field, s, page_ids.get());
        xqTLSelectFree(s);
      }
      yzvErrorClear();
      for (const LinkRecord& l : para_links[k]) applyLink(p, l, &link_keys);
    }
    ++k;
  }
  writeIds(page, ids);
  return yzvErrorClear();
}

// Lists nest as stories of their own this deep at most.
constexpr int kMaxStoryDepth = 16;

// A story-form import's steps in the order it takes them (each story's
// deletion of unlisted paragraphs or its new box, then each of its
// paragraphs, then its lists that are stories of their own), numbered so
// that each page can be done with after the last step that reads it.
struct StorySteps {
  std::unordered_map<const void*, size_t> step;  // by story or paragraph element
  // (last step, page), in step order; pages before `finished` are done.
  std::vector<std::pair<size_t, int32_t>> lastStepOf;
  size_t finished = 0;
  size_t count = 0;
};

int32_t plannedPageOf(const std::unordered_map<int32_t, std::vector<int32_t>>& pages_of, int32_t id, int32_t start,
                      int32_t fallback, int32_t count);
int finishImportPage(xqTranslateContext* ctx, ImportCaches* caches, int32_t page);

// The pages each step of the story reads, as importStory takes them: the
// page a story's "galley_oids" names becomes the current one, a
// paragraph's is the first holding its id from the current page on. A
// story the import would fail at ends the plan (false); a list that would
// fail ends only its own.
bool planStory(xqTranslateContext* ctx, const std::unordered_map<int32_t, std::vector<int32_t>>& pages_of,
               ImportPages* pages, StorySteps* steps, ezxml_t story, bool first, int depth, int32_t* current) {
  const int32_t count = int32_t(pages->lastUnit.size());
  const char* ids = ezxml_attr(story, "galley_ids");
  const char* oids = ids ? nullptr : ezxml_attr(story, "galley_oids");
  if (oids) {
    const char* dash = std::strchr(oids, '-');
    const int32_t page = std::atoi(oids) - 1;
    const long object = dash ? std::atol(dash + 1) : 0;
    if (!dash || page < 0 || page >= count || object <= 0 || object > 0x7FFFFFFF) return false;
    *current = page;
  } else if (!ids && !first) {
    return false;
  }
  auto reads = [&](int32_t p, size_t step) {
    if (p >= 0 && p < count) pages->lastUnit[size_t(p)] = step;
  };
  const size_t own = steps->count++;
  steps->step[story] = own;
  if (first && !ids && !oids) {
    // The new box stays with its page: the command exports it after the
    // import.
    reads(*current, own);
    if (*current >= 0 && *current < count) pages->heldBefore[size_t(*current)] = 1;
  } else {
    std::vector<Unit> units;
    storyUnits(story, &units);
    if (ctx->autoDelete) {
      reads(*current, own);
      for (const Unit& u : units) reads(plannedPageOf(pages_of, u.id, *current, *current, count), own);
    }
    const bool names_box = ids && ids[0] != 'h' && ids[0] != 'H';
    for (const Unit& u : units) {
      const size_t step = steps->count++;
      steps->step[u.element] = step;
      reads(plannedPageOf(pages_of, u.id, *current, *current, count), step);
      // An id on several pages is looked for in the story's box on each.
      const auto on = names_box ? pages_of.find(u.id < 0 ? -u.id : u.id) : pages_of.end();
      if (on != pages_of.end() && on->second.size() > 1) {
        for (int32_t p : on->second) reads(p, step);
      }
    }
  }
  std::vector<ezxml_t> paras, lists;
  storyParagraphs(story, &paras, 0, &lists);
  for (ezxml_t list : lists) {
    if (depth + 1 > kMaxStoryDepth) break;
    planStory(ctx, pages_of, pages, steps, list, false, depth + 1, current);
  }
  return true;
}

// Before a step: the pages read after it are still wanted.
void storyStepBegins(ImportCaches* caches, const void* element) {
  if (!caches->pages || !caches->storySteps) return;
  const auto it = caches->storySteps->step.find(element);
  if (it != caches->storySteps->step.end()) caches->pages->unit = it->second;
}

// After a step: every page no later step reads is done with. A step left
// out (a list that failed) does not hold its pages past the next one.
int storyStepDone(xqTranslateContext* ctx, ImportCaches* caches, const void* element) {
  StorySteps* steps = caches->storySteps;
  if (!caches->pages || !steps) return 0;
  const auto it = steps->step.find(element);
  if (it == steps->step.end()) return 0;
  const size_t done = it->second;
  caches->pages->unit = done + 1;
  while (steps->finished < steps->lastStepOf.size() && steps->lastStepOf[steps->finished].first <= done) {
    const int32_t page = steps->lastStepOf[steps->finished++].second;
    if (int status = finishImportPage(ctx, caches, page)) return status;
  }
  return 0;
}

// Whether the paragraph lies in the galley with the id, or in a galley
// that galley's text runs on into.
bool inGalleyNamed(const ParaRef& p, int32_t galley_id) {
  XQGalley* g = xqTLGalleyOfLine(p.first);
  for (int steps = 0; g && steps < 4096; ++steps) {
    if (g->id != 0 && std::abs(int64_t(g->id)) == std::abs(int64_t(galley_id))) return true;
    XQTextLine* before = g->firstLine ? g->firstLine->prev : nullptr;
    XQGalley* prev = before ? xqTLGalleyOfLine(before) : nullptr;
    if (prev == g) break;
    g = prev;
  }
  return false;
}

// The page a story's paragraph is looked for from. An id that several
// pages hold (a page copied with its text) is the one in the story's own
// box, on the one page whose copy lies there: where none does, or more
// than one, the paragraph cannot be told apart and *refused is set (the
// warning names it). An id on one page is found by id alone, wherever it
// moved since the export.
int storyUnitStart(xqTranslateContext* ctx, ImportCaches* caches, const char* ids_attr, const Unit& unit,
                   int32_t current, int32_t* start, bool* refused) {
  *start = current;
  *refused = false;
  if (!ids_attr || ids_attr[0] == 'h' || ids_attr[0] == 'H' || !caches->pagesOf || !ctx->callbacks.editPage) return 0;
  const int32_t galley_id = std::atoi(ids_attr);
  const auto on = caches->pagesOf->find(unit.id < 0 ? -unit.id : unit.id);
  if (on == caches->pagesOf->end() || on->second.size() < 2) return 0;
  std::vector<int32_t> in_box;
  for (int32_t p : on->second) {
    PageParas pp;
    if (int status = readPageParas(ctx, p, &caches->fields, &pp)) return status;
    for (size_t i = 0; i < pp.paras.size(); ++i) {
      if (std::abs(int64_t(pp.ids[i])) == std::abs(int64_t(unit.id)) && !pp.paras[i].chars.empty() &&
          galley_id != 0 && inGalleyNamed(pp.paras[i], galley_id)) {
        in_box.push_back(p);
        break;
      }
    }
  }
  yzvErrorClear();
  if (in_box.size() == 1) {
    *start = in_box.front();
    return 0;
  }
  *refused = true;
  std::string pages;
  for (size_t k = 0; k < on->second.size() && k < 8; ++k) {
    pages += (k ? ", " : "") + std::to_string(on->second[k] + 1);
  }
  if (on->second.size() > 8) pages += ", ...";
  warn(ctx, 34,
       "Paragraph " + std::to_string(unit.id) + " not imported: pages " + pages +
           " hold its id, and " + (in_box.empty() ? "none" : "more than one") +
           " of them holds it in the story's text box (galley_ids '" + std::string(ids_attr).substr(0, 16) + "')");
  return 0;
}

// One story: its box named by "galley_ids" or "galley_oids" (the page of
// the latter becomes the current one), or, for the first story naming
// none, a new box. Its paragraphs (and those of its lists) are found by
// id from the current page on; then its lists that name a box of their
// own go in as stories of their own. Such a list that fails leaves a
// warning with its code and message, and the import goes on.
int importStory(xqTranslateContext* ctx, ImportCaches* caches, ezxml_t story, bool first, int depth,
                int32_t* current, std::vector<LinkRecord>* links) {
  const int32_t count = xqDocGetPageCount(ctx->doc);
  const char* ids = ezxml_attr(story, "galley_ids");
  const char* oids = ids ? nullptr : ezxml_attr(story, "galley_oids");
  const char* element = depth > 0 ? "UL" : "STORY";
  // A box named by id needs no reading: its paragraphs are found by theirs.
  if (oids) {
    // "page-object", the page from 1.
    const char* dash = std::strchr(oids, '-');
    const int32_t page = std::atoi(oids) - 1;
    const long object = dash ? std::atol(dash + 1) : 0;
    if (!dash || page < 0 || page >= count || object <= 0 || object > 0x7FFFFFFF) {
      YZV_REPORT(11, "Unable to read xml file, invalid value for \"%s>\" in <%s>", "galley_oids", element);
      return 11;
    }
    *current = page;
  } else if (!ids && !first) {
    YZV_REPORT(15, "unable to find galley id/oid in autoDeleteParasFromStory");
    return 15;
  }
  // Each paragraph replaces the links over its own lines when it is
  // imported, wherever its box is: a paragraph refused keeps them.
  std::vector<Unit> units;
  if (first && !ids && !oids) {
    storyStepBegins(caches, story);
    if (int status = addNewBox(ctx, caches, story, *current)) return status;
  } else {
    const long object = oids ? std::atol(std::strchr(oids, '-') + 1) : 0;
    storyStepBegins(caches, story);
    storyUnits(story, &units);
    // The story's box decides the page of a paragraph whose id another
    // page holds too: its unlisted paragraphs are those of that box.
    int32_t delete_from = *current;
    // The refusals are said once, at the paragraph's own step.
    const size_t said = ctx->warnings.size();
    for (const Unit& u : units) {
      int32_t at = *current;
      bool refused = false;
      if (int status = storyUnitStart(ctx, caches, ids, u, *current, &at, &refused)) return status;
      if (at != *current) {
        delete_from = at;
        break;
      }
    }
    ctx->warnings.resize(said);
    if (int status = deleteUnlisted(ctx, &caches->fields, story, ids, object, delete_from, caches->pages)) return status;
  }
  if (int status = storyStepDone(ctx, caches, story)) return status;
  for (Unit& u : units) {
    u.page = *current + 1;
    u.ownsLinks = true;
    storyStepBegins(caches, u.element);
    int32_t at = *current;
    bool refused = false;
    if (int status = storyUnitStart(ctx, caches, ids, u, *current, &at, &refused)) return status;
    if (!refused) {
      u.page = at + 1;
      if (int status = importUnit(ctx, caches, u, links)) return status;
    }
    if (int status = storyStepDone(ctx, caches, u.element)) return status;
  }
  std::vector<ezxml_t> paras, lists;
  storyParagraphs(story, &paras, 0, &lists);
  for (ezxml_t list : lists) {
    if (depth + 1 > kMaxStoryDepth) {
      warn(ctx, 20, "Lists nested deeper than " + std::to_string(kMaxStoryDepth) + " stories were left out");
      break;
    }
    if (int status = importStory(ctx, caches, list, false, depth + 1, current, links)) {
      const char* message = yzvErrorMessage();
      warn(ctx, status, std::string("List not imported: ") + (message ? message : ""));
      yzvErrorClear();
    }
  }
  return 0;
}

void readPagesOfIds(xqTranslateContext* ctx, ImportPages* out,
                    std::unordered_map<int32_t, std::vector<int32_t>>* pages_of);
void flushHeldWarnings(xqTranslateContext* ctx, ImportCaches* caches);

// After a failure: which pages were done with and which hold paragraphs
// that went in but whose boxes were not held, for the result to name.
void noteImportFailure(xqTranslateContext* ctx, const ImportCaches& caches) {
  for (const xqTranslateContext::TouchedBox& t : ctx->touched) {
    if (std::find(ctx->unfinishedPages.begin(), ctx->unfinishedPages.end(), t.page) == ctx->unfinishedPages.end()) {
      ctx->unfinishedPages.push_back(t.page);
    }
  }
  std::sort(ctx->finishedPages.begin(), ctx->finishedPages.end());
  std::sort(ctx->unfinishedPages.begin(), ctx->unfinishedPages.end());
  ctx->finishedWritten = caches.pages && caches.pages->letGo && caches.pages->write;
}

// How an import ends, from its status so far: the pages its plan did not
// foresee are finished all at once; a failure says what went in before it;
// the warnings held back go out in their order.
int closeImport(xqTranslateContext* ctx, ImportCaches* caches, int status) {
  if (!status) status = finishImportPage(ctx, caches, -1);
  if (status) {
    noteImportFailure(ctx, *caches);
  } else {
    ctx->finishedPages.clear();
  }
  flushHeldWarnings(ctx, caches);
  ctx->touched.clear();
  ctx->textListLabels.clear();
  return status;
}

// The story form: each "STORY" names its text box. Each page is done with
// (its boxes held to their room, and let go when the import may) once the
// last step reading it is over, as for XLIFF units.
int importStories(xqTranslateContext* ctx, ezxml_t tree) {
  std::vector<LinkRecord> links;
  ImportCaches caches;
  const int32_t start = ctx->page >= 0 ? ctx->page : std::max(ctx->firstPage, 0);
  ImportPages pages;
  std::unordered_map<int32_t, std::vector<int32_t>> pages_of;
  readPagesOfIds(ctx, &pages, &pages_of);
  StorySteps steps;
  {
    int32_t current = start;
    bool first = true;
    for (ezxml_t story = ezxml_child(tree, "STORY"); story; story = story->next, first = false) {
      if (!planStory(ctx, pages_of, &pages, &steps, story, first, 0, &current)) break;
    }
  }
  for (size_t p = 0; p < pages.lastUnit.size(); ++p) {
    if (pages.lastUnit[p] != ImportPages::kNone) steps.lastStepOf.emplace_back(pages.lastUnit[p], int32_t(p));
  }
  std::stable_sort(steps.lastStepOf.begin(), steps.lastStepOf.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  caches.pages = &pages;
  caches.pagesOf = &pages_of;
  caches.storySteps = &steps;
  int32_t current = start;
  bool first = true;
  int status = 0;
  for (ezxml_t story = ezxml_child(tree, "STORY"); story && !status; story = story->next, first = false) {
    status = importStory(ctx, &caches, story, first, 0, &current, &links);
  }
  // The pages the plan did not foresee, all at once.
  pages.unit = steps.count;
  return closeImport(ctx, &caches, status);
}

// The first page holding the id at or after `start`, else the first of
// all, else `fallback` (when a page).
int32_t plannedPageOf(const std::unordered_map<int32_t, std::vector<int32_t>>& pages_of, int32_t id, int32_t start,
                      int32_t fallback, int32_t count) {
  int32_t p = fallback >= 0 && fallback < count ? fallback : -1;
  if (auto it = pages_of.find(id < 0 ? -id : id); it != pages_of.end() && start >= 0 && start < count) {
    const auto at = std::lower_bound(it->second.begin(), it->second.end(), start);
    p = at != it->second.end() ? *at : it->second.front();
  }
  return p;
}

// The held-to-room warnings kept page by page, after every unit's, in the
// order their boxes were first noted.
void flushHeldWarnings(xqTranslateContext* ctx, ImportCaches* caches) {
  std::stable_sort(caches->heldWarnings.begin(), caches->heldWarnings.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [noted, said] : caches->heldWarnings) {
    for (std::string& w : said) ctx->warnings.push_back(std::move(w));
  }
  caches->heldWarnings.clear();
}

// Which pages the import may let go, those held before it, and the pages
// holding each id.
void readPagesOfIds(xqTranslateContext* ctx, ImportPages* out,
                    std::unordered_map<int32_t, std::vector<int32_t>>* pages_of_out) {
  const int32_t count = std::max(xqDocGetPageCount(ctx->doc), 0);
  out->letGo = ctx->writtenPages != xqWrittenPages::kKeep && ctx->neverUndone && ctx->callbacks.dropPage &&
               ctx->callbacks.pageHeld;
  out->write = ctx->writtenPages == xqWrittenPages::kWriteAndLetGo;
  out->heldBefore.assign(size_t(count), 0);
  out->lastUnit.assign(size_t(count), ImportPages::kNone);
  std::unordered_map<int32_t, std::vector<int32_t>>& pages_of = *pages_of_out;
  for (int32_t p = 0; p < count; ++p) {
    if (out->letGo) {
      out->heldBefore[size_t(p)] =
          ctx->callbacks.pageHeld(ctx->callbacks.user, p) || xqDocPageSlot(ctx->doc, p) != nullptr ? 1 : 0;
    }
    XQPage* page = xqDocGetPage(ctx->doc, p);
    if (!page) continue;
    for (int32_t id : readIds(page)) {
      std::vector<int32_t>& on = pages_of[id < 0 ? -id : id];
      if (on.empty() || on.back() != p) on.push_back(p);
    }
    xqPageRelease(page);
  }
  yzvErrorClear();
}

// Plans the pages of the units: each unit's page by the ids the pages
// hold, looked for as the unit will be (from its page on, wrapping round),
// else the page its id names; and which pages the import may let go.
void planImportPages(xqTranslateContext* ctx, const std::vector<Unit>& units, ImportPages* out) {
  std::unordered_map<int32_t, std::vector<int32_t>> pages_of;
  readPagesOfIds(ctx, out, &pages_of);
  const int32_t count = int32_t(out->lastUnit.size());
  out->planned.assign(units.size(), -1);
  if (count == 0) return;
  for (size_t i = 0; i < units.size(); ++i) {
    const Unit& u = units[i];
    const int32_t start = u.page > 0 ? u.page - 1 : ctx->firstPage;
    const int32_t p = plannedPageOf(pages_of, u.id, start, u.page > 0 && u.page <= count ? u.page - 1 : -1, count);
    out->planned[i] = p;
    if (p >= 0) out->lastUnit[size_t(p)] = i;
  }
}

// Done with page `page` (-1: with every page): its boxes held to their
// room, the glyph copies that stayed moved with their glyphs, what the
// caches keep of it forgotten, and the page let go when the import loaded
// it. The warnings of the hold wait, so that all follow the units'.
int finishImportPage(xqTranslateContext* ctx, ImportCaches* caches, int32_t page) {
  const bool all = page < 0;
  std::vector<xqTranslateContext::TouchedBox> rest;
  if (!all) {
    std::vector<xqTranslateContext::TouchedBox> mine;
    for (xqTranslateContext::TouchedBox& t : ctx->touched) (t.page == page ? mine : rest).push_back(std::move(t));
    ctx->touched = std::move(mine);
  }
  // Said should a later step fail: what went in before it is done with.
  for (const xqTranslateContext::TouchedBox& t : ctx->touched) {
    if (std::find(ctx->finishedPages.begin(), ctx->finishedPages.end(), t.page) == ctx->finishedPages.end()) {
      ctx->finishedPages.push_back(t.page);
    }
  }
  // The pages whose text the file drew twice with a painting between:
  // the second drawing stays where it was, and is told of once the page's
  // boxes are done.
  std::vector<XQPage*> drawn_twice;
  uint64_t first_noted = UINT64_MAX;
  for (const xqTranslateContext::TouchedBox& t : ctx->touched) {
    XQPage* on = xqTLGalleyPage(t.galley);
    if ((!xqPageHasUntiedCopies(on) && !xqPageHasTextShadows(on)) ||
        std::find(drawn_twice.begin(), drawn_twice.end(), on) != drawn_twice.end()) {
      continue;
    }
    drawn_twice.push_back(on);
    first_noted = std::min(first_noted, t.noted);
  }
  // The boxes held, still the page's once the hold is done.
  std::vector<XQGalley*> held;
  for (const xqTranslateContext::TouchedBox& t : ctx->touched) held.push_back(t.galley);
  if (!ctx->touched.empty()) {
    uint64_t first = UINT64_MAX;
    for (const xqTranslateContext::TouchedBox& t : ctx->touched) first = std::min(first, t.noted);
    const size_t before = ctx->warnings.size();
    const int status = holdTouchedToRoom(ctx, caches->marksOver, &caches->copies);
    std::vector<std::string> said(std::make_move_iterator(ctx->warnings.begin() + std::ptrdiff_t(before)),
                                  std::make_move_iterator(ctx->warnings.end()));
    ctx->warnings.resize(before);
    // The boxes the touched boxes' lines run around, moved with them or
    // left where they stood, named as a replace names them.
    for (XQGalley* g : held) {
      XQPage* on = xqTLGalleyPage(g);
      float left = 0, top = 0;
      if (!on || !xqTLGalleyTextStart(g, &left, &top)) continue;
      char name[64];
      std::snprintf(name, sizeof name, "at %.0f, %.0f on page %d", double(left), double(top), xqPageGetIndex(on) + 1);
      for (std::string& w : xqTLTakeSideBoxMoves(g, name, nullptr)) said.push_back("15 " + w);
    }
    if (!said.empty()) caches->heldWarnings.emplace_back(first, std::move(said));
    if (status) return status;
  }
  ctx->touched = std::move(rest);
  // A page's list marks noted with a unit it then refused go with it.
  ctx->textListLabels.erase(std::remove_if(ctx->textListLabels.begin(), ctx->textListLabels.end(),
                                           [&](const XQTextListLabels& n) { return all || n.pageIndex == page; }),
                            ctx->textListLabels.end());
  // The page's marks are done with; a page let go takes its boxes with it.
  caches->marksOver.erase(std::remove_if(caches->marksOver.begin(), caches->marksOver.end(),
                                         [&](const MarkOver& m) { return all || m.page == page; }),
                          caches->marksOver.end());
  caches->touchedAt.clear();
  for (size_t k = 0; k < ctx->touched.size(); ++k) caches->touchedAt[ctx->touched[k].galley] = k;
  // Copies of glyphs a later unit moved without changing them follow.
  for (auto it = caches->copies.begin(); it != caches->copies.end();) {
    XQPage* const at = const_cast<XQPage*>(it->first);
    const int32_t index = xqPageGetIndex(at);
    if (!all && index != page) {
      ++it;
      continue;
    }
    std::vector<GlyphCopies>& groups = it->second;
    if (std::any_of(groups.begin(), groups.end(), [](const GlyphCopies& c) { return !c.gone; })) {
      std::vector<XQVisual*> boxes;
      if (ctx->callbacks.editPage(ctx->callbacks.user, index, &boxes) == 0) moveGlyphCopies(at, boxes, groups);
      yzvErrorClear();
    }
    it = caches->copies.erase(it);
  }
  // The clipped copies the file drew of a box's lines at their glyphs'
  // places leave with the lines, as a replace takes them: left, they
  // print the old text where it stood.
  std::vector<ImportCaches::CopiedBox>& copied = caches->copiedBoxes;
  for (auto it = copied.begin(); it != copied.end();) {
    if (!all && it->page != page) {
      ++it;
      continue;
    }
    if (std::find(held.begin(), held.end(), it->galley) != held.end()) {
      deleteLeaves(ctx->doc, xqTLGalleyPage(it->galley), xqTLCopiesLeftBehind(it->galley, it->was));
    }
    it = copied.erase(it);
  }
  caches->clippedText = {};
  for (XQPage* on : drawn_twice) {
    const std::string left = xqPageUntiedCopiesLeft(on);
    if (!left.empty()) caches->heldWarnings.emplace_back(first_noted, std::vector<std::string>{"1 " + left});
    // So does a picture drawn as a rendering of a box's text.
    const std::string shadows = xqPageTextShadowsLeft(on, false);
    if (!shadows.empty()) caches->heldWarnings.emplace_back(first_noted, std::vector<std::string>{"1 " + shadows});
  }
  // What the caches keep of a page is read again should it come back: a
  // model let go may give its addresses to the next.
  caches->paraRows.boxes.clear();
  caches->paraRows.rowless.clear();
  caches->paraRows.page = nullptr;
  if (all) {
    ctx->looseText.Clear();
    ctx->widgets.clear();
    ctx->pictures.clear();
    caches->rowColumns.boxes.clear();
    caches->rowColumns.otherGap.clear();
    caches->rowColumns.rowless.clear();
    caches->rowBoxes.clear();
  } else {
    ctx->looseText.Forget(page);
    ctx->widgets.erase(page);
    ctx->pictures.erase(page);
    if (auto it = caches->rowBoxes.find(page); it != caches->rowBoxes.end()) {
      for (const XQGalley* g : it->second) {
        caches->rowColumns.boxes.erase(g);
        caches->rowColumns.otherGap.erase(g);
        caches->rowColumns.rowless.erase(g);
      }
      caches->rowBoxes.erase(it);
    }
  }
  const ImportPages* pages = caches->pages;
  if (pages && pages->letGo) {
    if (!all) {
      letImportPageGo(ctx, pages, page);
    } else {
      for (int32_t p = 0; size_t(p) < pages->heldBefore.size(); ++p) letImportPageGo(ctx, pages, p);
    }
  }
  return 0;
}

// ---- Files written through a markup template ----

// A piece of a template's markup: text that stands as it is, or a macro
// whose value differs from paragraph to paragraph.
struct MarkupToken {
  bool macro = false;
  std::u16string text;  // the literal, or the macro's name
};

// The markup as the file holds it: its line breaks gone as the file's
// are, "[[" a "[", each macro call one token.
std::vector<MarkupToken> markupTokens(const ichar* markup) {
  std::vector<MarkupToken> out;
  auto literal = [&](ichar c) {
    if (c < 32 && c != u'\t') return;
    if (out.empty() || out.back().macro) out.push_back({false, {}});
    out.back().text += c;
  };
  for (const ichar* p = markup; p && *p;) {
    if (*p != u'[') {
      literal(*p++);
      continue;
    }
    if (p[1] == u'[') {
      literal(u'[');
      p += 2;
      continue;
    }
    // The call runs to its "]", past the calls and quotes in its arguments.
    int depth = 0;
    ichar quote = 0;
    const ichar* q = p;
    for (; *q; ++q) {
      if (quote) {
        if (*q == u'\\' && q[1]) ++q;
        else if (*q == quote) quote = 0;
      } else if (*q == u'\'' || *q == u'"') {
        quote = *q;
      } else if (*q == u'[') {
        ++depth;
      } else if (*q == u']' && --depth == 0) {
        break;
      }
    }
    MarkupToken t{true, {}};
    for (const ichar* n = p + 1; n < q && *n > 32 && *n != u']'; ++n) t.text += *n;
    out.push_back(std::move(t));
    p = *q ? q + 1 : q;
  }
  return out;
}

// The longest a macro's value in a file may be: a value is a number, a
// name or a few of them, and the bound keeps a file that never closes a
// piece of markup from costing a pass over the rest of it per position.
constexpr size_t kMaxMacroValue = 4096;

// Whether the markup stands in the text at `at`; its end then in *end and
// the values of its FID, PAGE and STYLENUM macros (-1 where it has none).
struct MarkupMatch {
  size_t end = 0;
  int32_t fid = -1, page = -1, style = -1;
};

// Where `what` first stands wholly in text[from, limit), or npos.
size_t findBefore(const std::u16string& text, const std::u16string& what, size_t from, size_t limit) {
  limit = std::min(limit, text.size());
  if (from >= limit) return std::u16string::npos;
  const size_t at = std::u16string_view(text).substr(from, limit - from).find(what);
  return at == std::u16string_view::npos ? std::u16string::npos : from + at;
}

bool matchMarkup(const std::vector<MarkupToken>& tokens, const std::u16string& text, size_t at, MarkupMatch* m) {
  *m = MarkupMatch{};
  for (size_t k = 0; k < tokens.size(); ++k) {
    const MarkupToken& t = tokens[k];
    if (!t.macro) {
      if (text.compare(at, t.text.size(), t.text) != 0) return false;
      at += t.text.size();
      continue;
    }
    if (t.text == u"FID" || t.text == u"PAGE" || t.text == u"STYLENUM") {
      // Ten digits at the most, and a value an id or a page can hold: a
      // longer number is no markup the export wrote.
      size_t e = at;
      int64_t v = 0;
      while (e < text.size() && e - at < 10 && text[e] >= u'0' && text[e] <= u'9') v = v * 10 + (text[e++] - u'0');
      if (e == at || v > INT32_MAX) return false;
      (t.text == u"FID" ? m->fid : t.text == u"PAGE" ? m->page : m->style) = int32_t(v);
      at = e;
      continue;
    }
    // Any other value runs to the next piece of literal markup.
    if (k + 1 >= tokens.size()) continue;
    const std::u16string& next = tokens[k + 1].macro ? std::u16string() : tokens[k + 1].text;
    if (next.empty()) continue;
    const size_t found = findBefore(text, next, at, at + kMaxMacroValue + next.size());
    if (found == std::u16string::npos) return false;
    at = found;
  }
  m->end = at;
  return true;
}

// The first literal of the markup: where a match can begin.
const std::u16string* markupAnchor(const std::vector<MarkupToken>& tokens) {
  for (const MarkupToken& t : tokens) {
    if (!t.macro) return &t.text;
  }
  return nullptr;
}

bool hasMacro(const std::vector<MarkupToken>& tokens, const char16_t* name) {
  for (const MarkupToken& t : tokens) {
    if (t.macro && t.text == name) return true;
  }
  return false;
}

// The run is escaped whole and converted once, so that the two halves of
// a character beyond the basic plane meet in the conversion.
void appendXmlEscaped(std::string* out, const std::u16string& text) {
  std::u16string escaped;
  escaped.reserve(text.size());
  for (ichar c : text) {
    if (c == u'&') escaped += u"&amp;";
    else if (c == u'<') escaped += u"&lt;";
    else if (c == u'>') escaped += u"&gt;";
    else if (c == u'\r') escaped += u"&#13;";
    else if (c == u'\t') escaped += u"&#9;";
    else escaped += c;
  }
  *out += Utf8(escaped);
}

// The value of a digit of a character reference, or -1. The units run to
// 0xFFFF, past what the C library's character classes may be asked.
int referenceDigit(ichar c, bool hex) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (hex && c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (hex && c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The whole of `text` as a number an int32_t holds.
bool readInt32(const char* text, int32_t* value) {
  if (!text) return false;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, *value);
  return error == std::errc() && stop == end && stop != text;
}

// The units of a file the export wrote through the context's template: each
// paragraph (or list item) between its Start and End markup, its "id" from
// the FID macro and its page from PAGE; inside, the CHARSTYLE_USE runs
// become "g" runs of their STYLENUM, the markup of the other sections goes,
// and the text reads back through the character map. The units are written
// as "target" elements into *xml, parsed into *tree; *read says whether
// the file holds the template's paragraphs at all. 0 or the error code.
int templateUnits(xqTranslateContext* ctx, const std::string& file, std::string* xml, ezxml_t* tree,
                  std::vector<Unit>* units, bool* read) {
  *tree = nullptr;
  *read = false;
  if (int status = loadMarkup(ctx)) return status;
  const xqTransTemplate* t = ctx->markup.get();
  if (!t || !t->markup) return 0;
  struct Body {
    std::vector<MarkupToken> start, end;
    size_t hit = 0;  // its start's first place from the last asked on
    bool asked = false;
  };
  std::vector<Body> bodies;
  for (int section : {int(kTransPara), int(kTransListItem)}) {
    Body b{markupTokens(t->markup[section].start), markupTokens(t->markup[section].end)};
    if (markupAnchor(b.start)) bodies.push_back(std::move(b));
  }
  if (bodies.empty()) return 0;
  bool ids = false;
  for (const Body& b : bodies) ids = ids || hasMacro(b.start, u"FID");
  if (!ids) return 0;
  // The markup that may stand inside a paragraph, the style runs first.
  struct Inline {
    std::vector<MarkupToken> tokens;
    int role;  // 1 a style run opens, 2 it closes, 0 other markup
  };
  std::vector<Inline> inline_markup;
  auto addInline = [&](const ichar* markup, int role) {
    std::vector<MarkupToken> tokens = markupTokens(markup);
    // Markup of blanks alone cannot be told from the text's own.
    if (tokens.empty() || tokens.front().macro) return;
    bool blank = true;
    for (const MarkupToken& tok : tokens) blank = blank && !tok.macro && tok.text.find_first_not_of(u" \t") == std::u16string::npos;
    if (!blank) inline_markup.push_back({std::move(tokens), role});
  };
  addInline(t->markup[kTransCharStyleUse].start, 1);
  addInline(t->markup[kTransCharStyleUse].end, 2);
  // The sections the export writes around runs of a paragraph's characters.
  for (int s : {int(kTransFont), int(kTransBold), int(kTransItalic), int(kTransFontSize), int(kTransHref),
                int(kTransColourId), int(kTransColour), int(kTransTextRise), int(kTransTextScale), int(kTransRawChar),
                int(kTransUnderline), int(kTransDecoration)}) {
    addInline(t->markup[s].start, 0);
    addInline(t->markup[s].end, 0);
  }
  // The character map backwards: each escape of two or more units reads as
  // its character (the lowest code where several share one).
  std::unordered_map<ichar, std::vector<std::pair<std::u16string, ichar>>> escapes;
  for (uint32_t code = 0; t->map && code <= 0xFFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    const ichar* mapped = t->map->replacements[code];
    if (!mapped || !mapped[0] || !mapped[1]) continue;
    std::vector<std::pair<std::u16string, ichar>>& list = escapes[mapped[0]];
    bool known = false;
    for (const auto& e : list) known = known || e.first == mapped;
    if (!known) list.emplace_back(mapped, ichar(code));
  }
  for (auto& [first, list] : escapes) {
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  }
  const std::u16string text = Wide(file);
  const int32_t last = lastPageOf(ctx);
  std::string out = "<units>";
  size_t found = 0;
  // The earliest paragraph start from `from` on, asked from ever later
  // places: each body's place is looked for again only once passed, so
  // the file is read once however it is made.
  auto nextStart = [&](size_t from, const Body** which) {
    size_t best = std::u16string::npos;
    for (Body& b : bodies) {
      if (!b.asked || (b.hit != std::u16string::npos && b.hit < from)) b.hit = text.find(*markupAnchor(b.start), from);
      b.asked = true;
      if (b.hit < best) {
        best = b.hit;
        if (which) *which = &b;
      }
    }
    return best;
  };
  for (size_t at = 0; at < text.size();) {
    const Body* body = nullptr;
    const size_t best = nextStart(at, &body);
    if (!body || best == std::u16string::npos) break;
    // Macros before the anchor stand for nothing the reading needs.
    size_t lead = 0;
    for (const MarkupToken& tok : body->start) {
      if (!tok.macro) break;
      ++lead;
    }
    const std::vector<MarkupToken> start(body->start.begin() + long(lead), body->start.end());
    MarkupMatch head;
    if (!matchMarkup(start, text, best, &head) || head.fid < 0) {
      at = best + 1;
      continue;
    }
    // The paragraph's text runs to its End markup, and at the most to the
    // next paragraph's start.
    const size_t bound = std::min(nextStart(head.end, nullptr), text.size());
    size_t stop = bound, next = bound;
    if (const std::u16string* anchor = markupAnchor(body->end)) {
      for (size_t e = findBefore(text, *anchor, head.end, bound + anchor->size()); e != std::u16string::npos;
           e = findBefore(text, *anchor, e + 1, bound + anchor->size())) {
        MarkupMatch tail;
        if (matchMarkup(body->end, text, e, &tail)) {
          stop = e;
          next = tail.end;
          break;
        }
      }
    }
    at = std::max(next, head.end + 1);
    ++found;
    if (head.page > 0 && (head.page - 1 < ctx->firstPage || head.page - 1 > last)) continue;
    std::string target = "<target id='" + std::to_string(head.fid) + "' page='" +
                         std::to_string(std::max(head.page, int32_t(0))) + "'>";
    bool open = false;
    std::u16string run;
    for (size_t k = head.end; k < stop;) {
      bool markup = false;
      for (const Inline& in : inline_markup) {
        if (text[k] != in.tokens.front().text[0]) continue;
        MarkupMatch m;
        if (!matchMarkup(in.tokens, text, k, &m) || m.end <= k || m.end > stop) continue;
        appendXmlEscaped(&target, run);
        run.clear();
        if (in.role == 2 && open) {
          target += "</g>";
          open = false;
        } else if (in.role == 1 && m.style > 0) {
          if (open) target += "</g>";
          target += "<g id='" + std::to_string(head.fid) + "-" + std::to_string(m.style) + "'>";
          open = true;
        }
        k = m.end;
        markup = true;
        break;
      }
      if (markup) continue;
      // A character reference (a forced line break is written as one).
      if (text[k] == u'&' && k + 2 < stop && text[k + 1] == u'#') {
        const bool hex = text[k + 2] == u'x' || text[k + 2] == u'X';
        size_t e = k + (hex ? 3 : 2);
        // The value stops growing once past the last character, so that
        // a long reference stays out of range rather than wrapping into it.
        uint32_t v = 0;
        for (int d; e < stop && e - k < 12 && (d = referenceDigit(text[e], hex)) >= 0; ++e) {
          if (v <= 0x10FFFF) v = v * (hex ? 16 : 10) + uint32_t(d);
        }
        if (e < stop && text[e] == u';' && e > k + (hex ? 3 : 2) && v > 0 && v <= 0x10FFFF &&
            !(v >= 0xD800 && v <= 0xDFFF)) {
          if (v > 0xFFFF) {
            run += ichar(0xD800 + ((v - 0x10000) >> 10));
            run += ichar(0xDC00 + ((v - 0x10000) & 0x3FF));
          } else {
            run += ichar(v);
          }
          k = e + 1;
          continue;
        }
      }
      bool escaped = false;
      if (const auto it = escapes.find(text[k]); it != escapes.end()) {
        for (const auto& [from, to] : it->second) {
          if (k + from.size() <= stop && text.compare(k, from.size(), from) == 0) {
            run += to;
            k += from.size();
            escaped = true;
            break;
          }
        }
      }
      if (!escaped) run += text[k++];
    }
    appendXmlEscaped(&target, run);
    if (open) target += "</g>";
    out += target + "</target>";
  }
  out += "</units>";
  *read = found > 0;
  if (found == 0) return 0;
  *xml = std::move(out);
  *tree = ezxml_parse_str(xml->data(), xml->size());
  const char* error = *tree ? ezxml_error(*tree) : "no document";
  if (!*tree || (error && error[0])) {
    YZV_REPORT(12, "XML Parse Error: %s", error ? error : "");
    ezxml_free(*tree);
    *tree = nullptr;
    return 12;
  }
  for (ezxml_t u = ezxml_child(*tree, "target"); u; u = u->next) {
    Unit unit;
    if (!readInt32(ezxml_attr(u, "id"), &unit.id) || !readInt32(ezxml_attr(u, "page"), &unit.page)) continue;
    unit.element = u;
    units->push_back(unit);
  }
  return 0;
}

// Plain-text form, read with the built-in template's choice of markers:
// "1D00D1" then paragraphs, each "1P" + id + "2" followed by its text.
int plainTextUnits(const std::string& text, std::vector<Unit>* units) {
  const size_t fonts = text.find("1FONTS2");
  if (fonts == std::string::npos) {
    YZV_REPORT(15, "Missing font table in translation file");
    return 15;
  }
  const std::string body = text.substr(0, fonts);
  const size_t marker = body.find("1D00D1");
  if (marker == std::string::npos) {
    YZV_REPORT(42, "Invalid Translation file");
    return 42;
  }
  size_t at = body.find("1P", marker + 6);
  while (at != std::string::npos) {
    size_t digits = at + 2;
    while (digits < body.size() && std::isdigit(static_cast<unsigned char>(body[digits]))) ++digits;
    if (digits == at + 2 || digits >= body.size() || body[digits] != '2' || digits - at > 12) {
      at = body.find("1P", at + 2);
      continue;
    }
    Unit u;
    u.id = std::atoi(body.substr(at + 2, digits - at - 2).c_str());
    const size_t next = body.find("1P", digits + 1);
    u.text = Wide(body.substr(digits + 1, next == std::string::npos ? std::string::npos : next - digits - 1));
    units->push_back(std::move(u));
    at = next;
  }
  return 0;
}

}  // namespace

std::string xqTransCommentSafe(const std::string& text) {
  std::string out = text;
  for (size_t at = out.find("--"); at != std::string::npos; at = out.find("--", at)) out.replace(at, 2, "- -");
  if (!out.empty() && out.back() == '-') out += ' ';
  return out;
}

int xqTransExpandMacros(const std::u16string& markup, const std::vector<std::pair<std::string, std::u16string>>& values,
                        std::u16string* out, size_t initial_units) {
  out->clear();
  size_t capacity = std::max<size_t>(initial_units, 16);
  for (;;) {
    std::u16string buf;
    bool fits = true;
    for (size_t i = 0; i < markup.size() && fits; ++i) {
      std::u16string piece(1, markup[i]);
      if (markup[i] == u'[') {
        const size_t close = markup.find(u']', i);
        if (close != std::u16string::npos) {
          const std::string name = Utf8(markup.substr(i + 1, close - i - 1));
          for (const auto& [key, value] : values) {
            if (key == name) {
              piece = value;
              i = close;
              break;
            }
          }
        }
      }
      if (buf.size() + piece.size() >= capacity) fits = false;
      buf += piece;
    }
    if (fits) {
      *out = std::move(buf);
      return yzvErrorClear();
    }
    // Grow and try again, but not without end.
    if (capacity >= kMaxExpansionUnits) {
      YZV_REPORT(1, "%d bytes required", int(capacity * 2 * sizeof(ichar)));
      return 1;
    }
    capacity = std::min(capacity * 2, kMaxExpansionUnits);
  }
}

int xqTranslateExport(xqTranslateContext* ctx, bool no_header, bool write_footer) {
  if (!ctx || !ctx->doc) return 0;
  ++ctx->exportPass;
  ctx->exported = 0;
  // A stream had its mark when the context was opened.
  if (ctx->output.empty() && !ctx->stream) ctx->output = "\xEF\xBB\xBF";
  if (int status = loadMarkup(ctx)) return status;
  ctx->markup->expansions = 0;
  ctx->markup->now.doc = ctx->doc;
  ctx->markup->now.docName = ctx->docName;
  ctx->markup->now.sourceLang = ctx->sourceLang;
  ctx->markup->now.pageCount = xqDocGetPageCount(ctx->doc);
  ctx->markup->now.colourOffset = ctx->colourOffset;
  if (!no_header) {
    if (int status = appendSection(ctx, kTransDoc, true)) return status;
  }
  int64_t next_id = 0;
  const int32_t last = lastPageOf(ctx);
  const int32_t page_count = xqDocGetPageCount(ctx->doc);
  // Pages the export loads go once written when the host asks for it
  // (never for an import's new box, whose page the import goes on with).
  const bool dropping = ctx->writtenPages != xqWrittenPages::kKeep && ctx->callbacks.dropPage && !ctx->story;
  if (dropping && ctx->loadedByExport.size() != size_t(std::max(page_count, 0))) {
    ctx->loadedByExport.assign(size_t(std::max(page_count, 0)), 0);
  }
  // Before the host loads page p: whether anything of it is held already.
  auto heldBefore = [&](int32_t p, bool host_holds) {
    return host_holds || (dropping && xqDocPageSlot(ctx->doc, p) != nullptr);
  };
  auto noteLoaded = [&](int32_t p, bool held) {
    if (dropping && !held && p >= 0 && p < page_count) ctx->loadedByExport[size_t(p)] = 1;
  };
  auto loadedHere = [&](int32_t p) {
    return dropping && p >= 0 && p < page_count && ctx->loadedByExport[size_t(p)] != 0;
  };
  auto drop = [&](int32_t p) {
    ctx->loadedByExport[size_t(p)] = 0;
    ctx->callbacks.dropPage(ctx->callbacks.user, p, ctx->writtenPages == xqWrittenPages::kWriteAndLetGo);
    // A page that cannot go stays as it would have: its edits wait for the save.
    yzvErrorClear();
  };
  // Ids are given in page order, so that a page gets the same ones whichever
  // range is exported first: the pages before a page being written get
  // theirs first.
  int32_t given = -1;
  auto giveIdsThrough = [&](int32_t upto) -> int {
    for (int32_t p = given + 1; p <= upto && p < page_count; ++p) {
      given = p;
      XQPage* page = xqDocGetPage(ctx->doc, p);
      if (!page) continue;
      const bool known = hasIds(page);
      xqPageRelease(page);
      if (known || !ctx->callbacks.editPage) continue;
      const bool held = heldBefore(p, ctx->callbacks.pageHeld && ctx->callbacks.pageHeld(ctx->callbacks.user, p));
      std::vector<XQVisual*> boxes;
      const int status = ctx->callbacks.editPage(ctx->callbacks.user, p, &boxes);
      if (status) return status;
      noteLoaded(p, held);
      if ((page = xqDocGetPage(ctx->doc, p))) {
        std::vector<int32_t> ids;
        const int status = idsForPage(ctx, page, pageParagraphs(boxes).size(), &next_id, &ids);
        xqPageRelease(page);
        if (status) return status;
      }
      // Only its ids were wanted: nothing of it is written.
      if (loadedHere(p)) drop(p);
    }
    return 0;
  };
  if (int status = giveIdsThrough(std::min(ctx->firstPage, last + 1) - 1)) return status;
  // A page this export made the host load goes back once it is written.
  struct GiveBack {
    const xqPageCallbacks& callbacks;
    int32_t page;
    bool give;
    ~GiveBack() {
      if (give && callbacks.releasePage) callbacks.releasePage(callbacks.user, page);
    }
  };
  // Galleys written as the continuation of a story begun on an earlier
  // page; their own page passes over them.
  // A galley is known by its page, its id and its place: two galleys may
  // carry one id (a box copied with its text), and each is a story of its
  // own; a page loaded again gives its galleys new records.
  struct WrittenKey {
    int32_t page, id, top, left;
    bool operator==(const WrittenKey&) const = default;
  };
  auto keyOf = [](const XQGalley* g) {
    XQPage* page = xqTLGalleyPage(const_cast<XQGalley*>(g));
    const XQRect& r = g->group.header.bbox;
    return WrittenKey{page ? xqPageGetIndex(page) : -1, std::abs(g->id), int32_t(std::lround(r.top * 10)),
                      int32_t(std::lround(r.left * 10))};
  };
  std::vector<WrittenKey> written;
  auto wasWritten = [&](const XQGalley* g) {
    return g && g->id && std::find(written.begin(), written.end(), keyOf(g)) != written.end();
  };
  // Galleys another galley of their page goes on into: their head writes
  // them with its story, wherever they stand in reading order. A ring of
  // galleys without a head has none: its first galley met writes the rest.
  std::vector<const XQGalley*> continuations;
  auto isContinuation = [&](const XQGalley* g) {
    return std::find(continuations.begin(), continuations.end(), g) != continuations.end();
  };
  // Nothing reads the characters' marks after this export, nor saves them;
  // or only the save reads them, of the galleys it writes anew.
  const bool unsaved_marks = dropping && ctx->writtenPages == xqWrittenPages::kLetGo;
  const bool saved_marks_only = dropping && ctx->writtenPages == xqWrittenPages::kWriteAndLetGo;
  XQGalley* story = nullptr;
  std::function<int(int32_t)> endStory;
  // The paragraphs of a page, or with only set those of that galley alone,
  // within the story already open.
  FieldIndex fields;
  // Paragraphs that open a page and were written with the paragraph cut
  // by the page before's foot: their page, place and id.
  struct RanOn {
    int32_t page;
    size_t index;
    int32_t id;
    bool operator==(const RanOn&) const = default;
  };
  std::vector<RanOn> ran_on_pages;
  // The unit of paragraph `a` cut at `cut` (its mark at `mark`) and the
  // paragraph `b` it runs on into, read on as one: `b` keeps its id on its
  // characters, as a paragraph of a line's unit does.
  auto takeRunOn = [&](const ParaRef& a, XQTextLine* cut, int mark, const ParaRef& b, int32_t* b_id, bool* moved,
                       XQFieldIdIndex* page_ids, ParaRef* run) {
    run->first = a.first;
    run->chars = a.chars;
    // A line that ends in its space reads as one already.
    // An initial (no cut) reads on with no space.
    const auto [tail_line, tail_at] = run->chars.back();
    if (cut && charText(tail_line->chars[tail_at], true) != u" ") run->chars.emplace_back(cut, mark);
    run->chars.insert(run->chars.end(), b.chars.begin(), b.chars.end());
    bool other = false;
    const int32_t piece = segmentIdOf(b, &other, &fields);
    if (piece > 0 && piece != *b_id) {
      *b_id = piece;
      *moved = true;
    } else if (piece < 0 && !other) {
      XQGalley* g = xqTLGalleyOfLine(b.first);
      const bool on_chars = !unsaved_marks && (!saved_marks_only || galleyWrittenBySave(g));
      markSegment(ctx->doc, b, *b_id, paraText(b, true), page_ids, &fields, on_chars);
    }
  };
  // The page being written: its boxes (set while its paragraphs are).
  const std::vector<XQVisual*>* here_boxes = nullptr;
  int32_t here = -1;
  // The paragraph read so far (`run`, its id `run_id`, from page
  // `run_page`), whose last part `a`, on page p (its boxes `boxes_p`), is
  // cut by the page's foot: written with the paragraph of page p + 1 it
  // runs on into, when there is one, and on through the columns of that
  // page and past its foot while the text goes on so: *wrote. `parts`: the
  // paragraphs the run holds so far, in order.
  auto writeRunOffPage = [&](auto& self, int32_t run_page, const ParaRef& run_so_far, int32_t run_id, int32_t p,
                             const std::vector<XQVisual*>& boxes_p, const ParaRef& a, int32_t next_level,
                             XQPageLinkCache* links, std::vector<const ParaRef*> parts, bool* wrote) -> int {
    *wrote = false;
    if (parts.size() >= kMaxRunOnParts) return 0;
    // The last paragraph of a box of body text (more lines than a header
    // or a footer holds), with nothing after it on the page but those.
    XQTextLine* cut = xqTLParaLastLine(a.first);
    if (!cut || (cut->next && cut->next->galley == cut->galley)) return 0;
    if (boxLines(xqTLGalleyOfLine(cut)).size() <= 2) return 0;
    const int mark = paraEndIndex(cut);
    if (mark < 0) return 0;
    auto at = std::find(boxes_p.begin(), boxes_p.end(), cut->galley);
    if (at == boxes_p.end()) return 0;
    for (++at; at != boxes_p.end(); ++at) {
      if (!marginBox(*at, cut, false)) return 0;
    }
    const int32_t q = p + 1;
    if (int status = giveIdsThrough(q)) return status;
    const bool held = ctx->callbacks.pageHeld && ctx->callbacks.pageHeld(ctx->callbacks.user, q);
    const bool loaded_before = heldBefore(q, held);
    std::vector<XQVisual*> boxes;
    if (int status = ctx->callbacks.editPage(ctx->callbacks.user, q, &boxes)) return status;
    noteLoaded(q, loaded_before);
    GiveBack give_back{ctx->callbacks, q, !held};
    XQPage* page = xqDocGetPage(ctx->doc, q);
    if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
    const PageRelease page_release{page};
    const std::vector<ParaRef> paras = pageParagraphs(boxes);
    std::vector<int32_t> ids;
    if (int status = idsForPage(ctx, page, paras.size(), &next_id, &ids)) return status;
    // The first paragraph of the page's first box of more than two lines.
    size_t k = 0;
    while (k < paras.size() && boxLines(xqTLGalleyOfLine(paras[k].first)).size() <= 2) ++k;
    if (k >= paras.size() || !runsOnIntoNextPage(a, boxes_p, paras[k], boxes)) return 0;
    XQGalley* next = xqTLGalleyOfLine(paras[k].first);
    if (wasWritten(next)) return 0;
    parts.push_back(&paras[k]);
    if (!plainRunOn(parts, links)) return 0;
    ParaRef run;
    bool moved = false;
    std::unique_ptr<XQFieldIdIndex, void (*)(XQFieldIdIndex*)> page_ids(xqFieldIdIndexNew(), &xqFieldIdIndexFree);
    takeRunOn(run_so_far, cut, mark, paras[k], &ids[k], &moved, page_ids.get(), &run);
    ran_on_pages.push_back({q, k, ids[k]});
    // The part that opens the page may be cut by its column's foot in turn,
    // and go on in the next column, and so on.
    size_t j = k;
    while (j + 1 < paras.size() && parts.size() < kMaxRunOnParts && runsOnIntoNextBox(paras[j], paras[j + 1])) {
      XQGalley* on = xqTLGalleyOfLine(paras[j + 1].first);
      XQTextLine* column_cut = xqTLParaLastLine(paras[j].first);
      const int column_mark = column_cut ? paraEndIndex(column_cut) : -1;
      if (column_mark < 0 || wasWritten(on) || isContinuation(on)) break;
      parts.push_back(&paras[j + 1]);
      if (!plainRunOn(parts, links)) {
        parts.pop_back();
        break;
      }
      ParaRef longer;
      takeRunOn(run, column_cut, column_mark, paras[j + 1], &ids[j + 1], &moved, page_ids.get(), &longer);
      run = std::move(longer);
      ran_on_pages.push_back({q, j + 1, ids[j + 1]});
      ++j;
    }
    if (moved) writeIds(page, ids);
    // And past this page's foot too.
    if (q + 1 <= last && cutMidSentence(paras[j])) {
      bool deeper = false;
      if (int status = self(self, run_page, run, run_id, q, boxes, paras[j], next_level, links, parts, &deeper)) {
        return status;
      }
      if (deeper) {
        *wrote = true;
        return 0;
      }
    }
    if (int status = writePara(ctx, run_page, run_id, run, next_level, links, &parts)) return status;
    *wrote = true;
    return 0;
  };
  auto writeParas = [&](int32_t p, const std::vector<ParaRef>& paras, std::vector<int32_t>& ids, bool* moved,
                        XQGalley* only) -> int {
    // The pages' links read once for all the paragraphs' styles: writing
    // changes no link.
    std::unique_ptr<XQPageLinkCache, void (*)(XQPageLinkCache*)> links(xqPageLinkCacheNew(), &xqPageLinkCacheFree);
    std::unique_ptr<XQFieldIdIndex, void (*)(XQFieldIdIndex*)> page_ids(xqFieldIdIndexNew(), &xqFieldIdIndexFree);
    // Paragraphs written with the one they run on from: ran_on through
    // ran_through.
    size_t ran_on = SIZE_MAX, ran_through = SIZE_MAX;
    for (size_t i = 0; i < paras.size(); ++i) {
      if (ran_on != SIZE_MAX && i >= ran_on && i <= ran_through) continue;
      if (!only && std::find(ran_on_pages.begin(), ran_on_pages.end(), RanOn{p, i, ids[i]}) != ran_on_pages.end()) {
        continue;
      }
      const std::u16string text = paraText(paras[i], true);
      if (allSpace(text)) continue;
      // A text box's paragraphs are one story.
      XQGalley* own = xqTLGalleyOfLine(paras[i].first);
      if (only) {
        if (own != only) continue;
      } else {
        if (wasWritten(own) || (isContinuation(own) && own != ctx->story)) continue;
        if (ctx->markedOnly && !markedForExport(own)) continue;
        if (ctx->story && own != ctx->story) continue;
        if (own != story) {
          if (int status = endStory(p)) return status;
          // The story just ended may have gone on into this galley.
          if (wasWritten(own)) continue;
          story = own;
          ctx->markup->now.galley = own;
          ctx->markup->now.line = paras[i].first;
          if (int status = appendSection(ctx, kTransStory, true)) return status;
        }
      }
      // The id the characters carry wins over the paragraph's place, but
      // for one an earlier paragraph of the page goes out with (a copy of
      // it carries its marks): that keeps its place's and is marked so.
      bool other = false;
      const int32_t carried = segmentIdOf(paras[i], &other, &fields);
      const bool taken = carried > 0 && carried != ids[i] && std::find_if(ids.begin(), ids.begin() + std::ptrdiff_t(i), [&](int32_t e) {
                                                               return std::abs(int64_t(e)) == int64_t(carried);
                                                             }) != ids.begin() + std::ptrdiff_t(i);
      if (carried > 0 && carried != ids[i] && !taken) {
        ids[i] = carried;
        *moved = true;
      } else if (taken || (carried < 0 && !other)) {
        const bool on_chars = !unsaved_marks && (!saved_marks_only || galleyWrittenBySave(own));
        markSegment(ctx->doc, paras[i], ids[i], text, page_ids.get(), &fields, on_chars);
      }
      // A line parted by a mirrored run goes out as one unit, the run read
      // as written; through the built-in markup only, whose units give the
      // source the import shares the translation back by (a story's form
      // gives none). Of marked boxes, only a line whose boxes are all
      // marked.
      std::vector<size_t> along;
      size_t join_end =
          only || ctx->story || !ctx->templatePath.empty() ? i + 1 : joinedLineEnd(paras, i, &along);
      for (size_t k = i; k < join_end && join_end > i + 1; ++k) {
        XQGalley* g = xqTLGalleyOfLine(paras[k].first);
        if (g->nextId || (k > i && (wasWritten(g) || isContinuation(g) || (ctx->markedOnly && !markedForExport(g))))) {
          join_end = i + 1;
        }
      }
      // A paragraph cut by its column's foot goes out whole with the part
      // that opens the next column: one unit, the mark between read as
      // the space it stands for. Only through the built-in markup, of
      // paragraphs in one style each (the unit's shares go back as plain
      // text), and of boxes no chain or mark already writes.
      ParaRef run;
      bool by_initial = false;
      // A large initial in a box of its own goes out with the paragraph it
      // begins, in one unit and with no space between: its word reads
      // whole. The import gives the initial back the translation's first
      // letters.
      if (join_end == i + 1 && !only && !ctx->story && ctx->templatePath.empty() && !ctx->markedOnly &&
          i + 1 < paras.size() && initialOf(paras[i], paras[i + 1])) {
        XQGalley* next = xqTLGalleyOfLine(paras[i + 1].first);
        if (!wasWritten(next) && !isContinuation(next)) {
          // A large first word reads on with the space after it, which
          // its box's end stands for where the paragraph has none.
          XQTextLine* word_line = nullptr;
          int word_end = -1;
          if (xqTLInitialLetters(xqTLGalleyOfLine(paras[i].first)).empty() && !paras[i + 1].chars.empty()) {
            const auto [l, at] = paras[i + 1].chars.front();
            XQTextLine* last = paras[i].chars.back().first;
            if (charText(l->chars[at], true) != u" " && paraEndIndex(last) >= 0) {
              word_line = last;
              word_end = paraEndIndex(last);
            }
          }
          takeRunOn(paras[i], word_line, word_end, paras[i + 1], &ids[i + 1], moved, page_ids.get(), &run);
          ran_on = ran_through = i + 1;
          by_initial = true;
        }
      }
      if (join_end == i + 1 && run.chars.empty() && !only && !ctx->story && ctx->templatePath.empty() &&
          !ctx->markedOnly && i + 1 < paras.size() && runsOnIntoNextBox(paras[i], paras[i + 1])) {
        XQGalley* next = xqTLGalleyOfLine(paras[i + 1].first);
        XQTextLine* cut = xqTLParaLastLine(paras[i].first);
        const int mark = cut ? paraEndIndex(cut) : -1;
        if (mark >= 0 && !wasWritten(next) && !isContinuation(next) &&
            plainRunOn({&paras[i], &paras[i + 1]}, links.get())) {
          takeRunOn(paras[i], cut, mark, paras[i + 1], &ids[i + 1], moved, page_ids.get(), &run);
          ran_on = ran_through = i + 1;
          // The part in the next column may be cut by its foot in turn.
          std::vector<const ParaRef*> chain{&paras[i], &paras[i + 1]};
          for (size_t j = i + 1; j + 1 < paras.size() && chain.size() < kMaxRunOnParts &&
                                 runsOnIntoNextBox(paras[j], paras[j + 1]);
               ++j) {
            XQGalley* on = xqTLGalleyOfLine(paras[j + 1].first);
            XQTextLine* column_cut = xqTLParaLastLine(paras[j].first);
            const int column_mark = column_cut ? paraEndIndex(column_cut) : -1;
            if (column_mark < 0 || wasWritten(on) || isContinuation(on)) break;
            chain.push_back(&paras[j + 1]);
            if (!plainRunOn(chain, links.get())) break;
            ParaRef longer;
            takeRunOn(run, column_cut, column_mark, paras[j + 1], &ids[j + 1], moved, page_ids.get(), &longer);
            run = std::move(longer);
            ran_through = j + 1;
          }
        }
      }
      ParaRef joined;
      if (join_end > i + 1) {
        joined.first = paras[i].first;
        // The unit reads as the line does; its id is the first box's.
        for (const size_t k : along) joined.chars.insert(joined.chars.end(), paras[k].chars.begin(), paras[k].chars.end());
        for (size_t k = i; k < join_end; ++k) {
          if (k == i) continue;
          XQGalley* g = xqTLGalleyOfLine(paras[k].first);
          if (g->id) written.push_back(keyOf(g));
          other = false;
          const int32_t piece = segmentIdOf(paras[k], &other, &fields);
          if (piece > 0 && piece != ids[k]) {
            ids[k] = piece;
            *moved = true;
          } else if (piece < 0 && !other) {
            const bool on_chars = !unsaved_marks && (!saved_marks_only || galleyWrittenBySave(g));
            markSegment(ctx->doc, paras[k], ids[k], paraText(paras[k], true), page_ids.get(), &fields, on_chars);
          }
        }
      }
      // The next paragraph of the same text box sets how many lists stay open.
      int32_t next_level = 0;
      for (size_t k = join_end; k < paras.size(); ++k) {
        if (allSpace(paraText(paras[k], true))) continue;
        if (xqTLGalleyOfLine(paras[k].first) == own) next_level = listLevelOf(paras[k].first);
        break;
      }
      // Or cut by its page's foot, with nothing after its box but the
      // page's footer: the first body box of the next page, past its
      // running header, may go on with it. That page is read now, and
      // passes over the paragraph written here when its turn comes.
      // A paragraph read on through the columns does so too from the last.
      const bool through_columns = ran_on == i + 1 && !run.chars.empty() && !by_initial;
      const size_t tail = through_columns ? ran_through : i;
      if (join_end == i + 1 && (run.chars.empty() || through_columns) && !only && !ctx->story &&
          ctx->templatePath.empty() && !ctx->markedOnly && p == here && here_boxes && p + 1 <= last &&
          cutMidSentence(paras[tail])) {
        std::vector<const ParaRef*> so_far;
        for (size_t k = i; k <= tail; ++k) so_far.push_back(&paras[k]);
        bool wrote = false;
        if (int status = writeRunOffPage(writeRunOffPage, p, run.chars.empty() ? paras[i] : run, ids[i], p,
                                         *here_boxes, paras[tail], next_level, links.get(), so_far, &wrote)) {
          return status;
        }
        if (wrote) continue;
      }
      std::vector<const ParaRef*> parts;
      if (join_end > i + 1) {
        for (const size_t k : along) parts.push_back(&paras[k]);
      } else if (ran_on == i + 1) {
        for (size_t k = i; k <= ran_through; ++k) parts.push_back(&paras[k]);
      }
      const ParaRef& unit = join_end > i + 1 ? joined : ran_on == i + 1 ? run : paras[i];
      if (int status = writePara(ctx, p, ids[i], unit, next_level, links.get(), &parts)) {
        return status;
      }
      i = join_end - 1;
    }
    return 0;
  };
  // The page being written: its paragraphs and ids, which a galley going
  // on in another galley of the same page writes through.
  const std::vector<ParaRef>* here_paras = nullptr;
  std::vector<int32_t>* here_ids = nullptr;
  bool* here_moved = nullptr;
  // The galleys a galley goes on into on its own page q ("NextID" without
  // "NextPg", or with q), among that page's boxes: each written once.
  // *last: the last galley of the run.
  auto followOnPage = [&](XQGalley* g, int32_t q, const std::vector<XQVisual*>& boxes,
                          const std::vector<ParaRef>& paras, std::vector<int32_t>& ids, bool* moved,
                          XQGalley** last) -> int {
    *last = g;
    for (size_t steps = 0; g && g->nextId && steps < size_t(kXQMaxGalleyLines); ++steps) {
      XQGalley* next = nextOnSamePage(boxes, g, q);
      if (!next || wasWritten(next)) break;
      written.push_back(keyOf(next));
      if (int status = writeParas(q, paras, ids, moved, next)) return status;
      g = next;
      *last = g;
    }
    yzvErrorClear();
    return 0;
  };
  // A story whose galley goes on into another galley ("NextID", with
  // "NextPg" for one on a later page, the same page without it) is written
  // whole: the galleys of the chain follow, each at most once, however the
  // stored links run.
  auto followChain = [&](XQGalley* g, int32_t p) -> int {
    if (g && g->id && !wasWritten(g)) written.push_back(keyOf(g));
    if (p == here && here_paras) {
      if (int status = followOnPage(g, p, *here_boxes, *here_paras, *here_ids, here_moved, &g)) return status;
    }
    for (int32_t steps = 0; g && g->nextId && steps < page_count; ++steps) {
      SDF::Obj* dict = xqTLGalleyGetDict(g);
      SDF::Obj* np = dict ? xqDictFind(dict, "NextPg") : nullptr;
      if (!np || !xqObjIsKind(np, 5)) return 0;
      const double qd = xqObjGetDouble(np);
      if (!(qd > p && qd < page_count)) return 0;
      const int32_t q = int32_t(qd);
      if (int status = giveIdsThrough(q)) return status;
      const bool held = ctx->callbacks.pageHeld && ctx->callbacks.pageHeld(ctx->callbacks.user, q);
      const bool loaded_before = heldBefore(q, held);
      std::vector<XQVisual*> boxes;
      if (int status = ctx->callbacks.editPage(ctx->callbacks.user, q, &boxes)) return status;
      noteLoaded(q, loaded_before);
      GiveBack give_back{ctx->callbacks, q, !held};
      XQGalley* next = nullptr;
      for (XQVisual* box : boxes) {
        XQGalley* h = xqTLGalleyOf(box);
        if (h && h->id && std::abs(int64_t(h->id)) == std::abs(int64_t(g->nextId))) next = h;
      }
      if (!next || wasWritten(next)) return 0;
      written.push_back(keyOf(next));
      XQPage* page = xqDocGetPage(ctx->doc, q);
      if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
      const std::vector<ParaRef> paras = pageParagraphs(boxes);
      std::vector<int32_t> ids;
      if (int status = idsForPage(ctx, page, paras.size(), &next_id, &ids)) {
        xqPageRelease(page);
        return status;
      }
      bool moved = false;
      int status = writeParas(q, paras, ids, &moved, next);
      if (!status) status = followOnPage(next, q, boxes, paras, ids, &moved, &next);
      if (moved) writeIds(page, ids);
      xqPageRelease(page);
      if (status) return status;
      g = next;
      p = q;
    }
    return 0;
  };
  endStory = [&](int32_t p) -> int {
    if (!story) return 0;
    if (int status = followChain(story, p)) return status;
    if (int status = closeListsTo(ctx, 0)) return status;
    story = nullptr;
    return appendSection(ctx, kTransStory, false);
  };
  // The written pages the export loaded go, but for the one whose galley
  // and line the markup still names (a later section may expand them).
  auto dropWritten = [&]() {
    const xqTransMacroState& now = ctx->markup->now;
    const int32_t named_line = now.line ? xqPageGetIndex(now.line->page) : -1;
    const int32_t named_galley = now.galley ? xqPageGetIndex(xqTLGalleyPage(now.galley)) : -1;
    std::vector<int32_t> kept;
    for (int32_t p : ctx->writtenToDrop) {
      if (p == named_line || p == named_galley) {
        kept.push_back(p);
      } else if (loadedHere(p)) {
        drop(p);
      }
    }
    ctx->writtenToDrop = std::move(kept);
  };
  for (int32_t p = std::max(ctx->firstPage, 0); p <= last; ++p) {
    if (!ctx->callbacks.editPage) {
      YZV_REPORT(27, "Toolkit not ready");
      return 27;
    }
    // The pages before this one are given back by now.
    dropWritten();
    if (int status = giveIdsThrough(p - 1)) return status;
    std::vector<XQVisual*> boxes;
    const bool held = ctx->callbacks.pageHeld && ctx->callbacks.pageHeld(ctx->callbacks.user, p);
    const bool loaded_before = heldBefore(p, held);
    const int status = ctx->callbacks.editPage(ctx->callbacks.user, p, &boxes);
    if (status) return status;
    noteLoaded(p, loaded_before);
    GiveBack give_back{ctx->callbacks, p, !held};
    given = std::max(given, p);
    XQPage* page = xqDocGetPage(ctx->doc, p);
    if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
    // The export only reads the page: its clips stay, and a save after it
    // writes nothing of the page. A longer translation is lifted out of
    // the clips around its old text by the commit that writes it.
    {
      // The engine's page is released on every way out, a failed section too.
      const PageRelease page_release{page};
      const std::vector<ParaRef> paras = pageParagraphs(boxes);
      std::vector<int32_t> ids;
      if (int status = idsForPage(ctx, page, paras.size(), &next_id, &ids)) return status;
      bool moved = false;
      here = p;
      here_boxes = &boxes;
      here_paras = &paras;
      here_ids = &ids;
      here_moved = &moved;
      continuations = sameChainContinuations(boxes, p, ctx->markedOnly != 0);
      int status2 = writeParas(p, paras, ids, &moved, nullptr);
      if (!status2) status2 = endStory(p);
      here = -1;
      here_boxes = nullptr;
      here_paras = nullptr;
      here_ids = nullptr;
      here_moved = nullptr;
      if (status2) return status2;
      if (moved) writeIds(page, ids);
      // Marks for export are used up by the export of their page.
      xqDocClearExportFlags(page, nullptr, nullptr);
    }
    if (int status = flushToStream(ctx)) return status;
    if (loadedHere(p)) ctx->writtenToDrop.push_back(p);
  }
  dropWritten();
  if (write_footer) {
    if (int status = appendSection(ctx, kTransDoc, false)) return status;
  }
  // A template with a font table ends every run with it, footer or not.
  writeFontTable(ctx);
  if (int status = flushToStream(ctx)) return status;
  return yzvErrorClear();
}

namespace {

int importRun(xqTranslateContext* ctx, const std::string& translation, const std::string& path);

}  // namespace

int64_t xqTranslateScannedChars() { return g_scannedChars; }

void xqTranslateTestSetLinePairBound(int64_t pairs) { xqTLTestSetLinePairBound(pairs); }

int xqTranslateImportRun(xqTranslateContext* ctx, const std::string& translation, const std::string& path) {
  if (!ctx || !ctx->doc) return 0;
  // Stories and a template's own paragraphs are numbered by the body rule;
  // an XLIFF says which rule it was written by (xliffUnits).
  ctx->stylesFromFirst = false;
  // The import is one user action, so one undo step: each box is captured
  // once for all its paragraphs, not once for each paragraph's edit (which
  // made an import into a long box quadratic). What went in before a
  // failure stays, as it did.
  XQUndoEdit edit(ctx->doc, "translation import");
  edit.MarkTextEdit();
  if (ctx->neverUndone) edit.KeepNothing();
  // A table's figure placed past its line's blanks stays while it fits.
  const XQTLKeepStartsScope keep_starts(true);
  const XQTLRewriteTurnedScope rewrite_turned;
  const int status = importRun(ctx, translation, path);
  edit.Commit();
  return status;
}

namespace {

// An inline element's tag (a style run, a placeholder of a tag, a marked
// term) from its '<' to its '>': the words on either side of it are one
// text, the tag no white space between them.
bool InlineTag(std::string_view tag) {
  size_t at = 1;
  if (at < tag.size() && tag[at] == '/') ++at;
  size_t end = at;
  while (end < tag.size() && tag[end] != ' ' && tag[end] != '/' && tag[end] != '>' && tag[end] != '\t') ++end;
  const std::string_view name = tag.substr(at, end - at);
  return name == "g" || name == "x" || name == "bx" || name == "ex" || name == "mrk";
}

// Where each byte of a rewritten text came from: anchors (offset in the
// rewritten text, offset in the source) at each place the copy stops being
// one to one, so an error the parser finds in the rewritten text is told at
// the line of the file the user has.
struct XliffSourceMap {
  std::vector<std::pair<size_t, size_t>> anchors;
  void note(size_t out, size_t in) {
    if (!anchors.empty() && anchors.back().first <= out && out - anchors.back().first == in - anchors.back().second &&
        in >= anchors.back().second) {
      return;
    }
    anchors.emplace_back(out, in);
  }
  size_t source(size_t out) const {
    auto after = std::upper_bound(anchors.begin(), anchors.end(), std::make_pair(out, size_t(-1)));
    if (after == anchors.begin()) return out;
    --after;
    return after->second + (out - after->first);
  }
};

// "[error near line N]" of the parser made "[error near line L, column C]"
// at a byte of the file as read; the message is left as it is otherwise.
std::string XliffErrorAt(const char* error, const std::string& file, size_t offset) {
  std::string message = error ? error : "";
  const std::string lead = "[error near line ";
  if (message.rfind(lead, 0) != 0) return message;
  const size_t close = message.find(']');
  if (close == std::string::npos) return message;
  offset = std::min(offset, file.size());
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < offset; ++i) {
    const unsigned char c = static_cast<unsigned char>(file[i]);
    if (c == '\n' || (c == '\r' && !(i + 1 < file.size() && file[i + 1] == '\n'))) {
      ++line;
      column = 1;
    } else if (c != '\r' && (c & 0xC0) != 0x80) {
      ++column;  // a character, not a UTF-8 continuation byte
    }
  }
  std::string out = lead;
  out += std::to_string(line);
  out += ", column ";
  out += std::to_string(column);
  out.append(message, close, std::string::npos);
  return out;
}

int importRun(xqTranslateContext* ctx, const std::string& translation, const std::string& path) {
  ctx->imported = 0;
  ctx->finishedPages.clear();
  ctx->unfinishedPages.clear();
  ctx->finishedWritten = false;
  ctx->shownAgain = false;
  ctx->invisibleUnits = 0;
  ctx->invisiblePages.clear();
  ctx->fellBack.clear();
  // Bytes below 32 other than the tab go: the file's own line breaks join.
  // A line break written between two words of a text (a tool that wraps
  // its lines, or writes a paragraph's breaks so) is white space there, as
  // XML reads it: one space keeps the words apart. Breaks beside other
  // markup or white space go as before. An inline tag beside the break is
  // looked through: a heading's break before the style run of the words
  // after it ran the two lines into one word.
  std::string text;
  text.reserve(translation.size());
  XliffSourceMap joined;
  for (size_t i = 0; i < translation.size(); ++i) {
    const char c = translation[i];
    if (static_cast<unsigned char>(c) >= 32 || c == '\t') {
      joined.note(text.size(), i);
      text += c;
      continue;
    }
    if (c != '\n' && c != '\r') continue;
    size_t next = i;
    while (next < translation.size() && (translation[next] == '\n' || translation[next] == '\r')) ++next;
    size_t back = text.size();
    while (back > 0 && text[back - 1] == '>') {
      const size_t lt = text.rfind('<', back - 1);
      if (lt == std::string::npos || !InlineTag(std::string_view(text).substr(lt, back - lt))) break;
      back = lt;
    }
    size_t ahead = next;
    while (ahead < translation.size() && translation[ahead] == '<') {
      const size_t gt = translation.find('>', ahead);
      if (gt == std::string::npos || !InlineTag(std::string_view(translation).substr(ahead, gt + 1 - ahead))) break;
      ahead = gt + 1;
    }
    const char before = back == 0 ? ' ' : text[back - 1];
    const char after = ahead < translation.size() ? translation[ahead] : ' ';
    auto apart = [](char b) { return b == ' ' || b == '\t' || b == '<' || b == '>' || static_cast<unsigned char>(b) < 32; };
    if (!apart(before) && !apart(after)) {
      joined.note(text.size(), i);
      text += ' ';
    }
    i = next - 1;
  }
  ezxml_t tree = nullptr;
  // The units read through a template, as the text the tree is parsed in.
  std::string template_xml;
  std::vector<Unit> units;
  int status = 0;
  if (text.find("1D00D1") != std::string::npos) {
    status = plainTextUnits(text, &units);
    if (status) return status;
  } else {
    // A file written through a template of the caller's own is read with it
    // once it is neither XLIFF nor the story form: the parse below changes
    // the text, so this copy is kept for that.
    const std::string as_read = ctx->templatePath.empty() ? std::string() : text;
    const size_t lt = text.find('<');
    const size_t skipped = lt == std::string::npos ? 0 : lt;
    text = lt == std::string::npos ? std::string() : text.substr(lt);
    // Line breaks and tabs as character references: the parser turns a
    // bare carriage return into a line feed, which the text then loses.
    std::vector<std::pair<std::string, std::string>> breaks = {
        {"<BR/>", "&#13;"}, {"<TAB/>", "&#9;"}, {"<br>", "&#13;"}};
    // The markup template the translation was written with maps line
    // breaks and tabs to markup of its own: that markup reads back as them.
    if (!ctx->templatePath.empty()) {
      if (int status = loadMarkup(ctx)) return status;
      // Every character the map writes as an element (an em dash as
      // "<emdash/>") reads back as that character.
      for (uint32_t code = 0; ctx->markup->map && code <= 0xFFFF; ++code) {
        if ((code < 32 && code != u'\t' && code != u'\r') || (code >= 0xD800 && code <= 0xDFFF)) continue;
        const ichar* mapped = ctx->markup->map->replacements[code];
        if (!mapped) continue;
        const std::string from = Utf8(std::u16string(mapped));
        if (from.size() > 2 && from.front() == '<' && from.back() == '>' && from.find('<', 1) == std::string::npos) {
          breaks.emplace_back(from, "&#" + std::to_string(code) + ";");
        }
      }
    }
    // One pass over the text, each element looked up: a template may map
    // thousands of characters, and a pass per mapping over a long file
    // cost their product.
    std::unordered_map<std::string_view, std::string_view> markup;
    for (const auto& [from, to] : breaks) markup.emplace(from, to);
    std::string read;
    read.reserve(text.size());
    XliffSourceMap marked;
    for (size_t at = 0; at < text.size();) {
      const size_t lt = text.find('<', at);
      marked.note(read.size(), at);
      if (lt == std::string::npos) {
        read.append(text, at, std::string::npos);
        break;
      }
      read.append(text, at, lt - at);
      const size_t gt = text.find_first_of("<>", lt + 1);
      if (gt != std::string::npos && text[gt] == '>') {
        const auto found = markup.find(std::string_view(text).substr(lt, gt + 1 - lt));
        if (found != markup.end()) {
          marked.note(read.size(), lt);
          read += found->second;
          at = gt + 1;
          continue;
        }
      }
      marked.note(read.size(), lt);
      read += '<';
      at = lt + 1;
    }
    text = std::move(read);
    tree = ezxml_parse_str(text.data(), text.size());
    const char* raw_error = tree ? ezxml_error(tree) : "no document";
    // The parser counted lines of the joined text: the error names the
    // line and column of the file instead.
    std::string located;
    if (tree && raw_error && raw_error[0] && ezxml_error_offset(tree) >= 0) {
      const size_t at = static_cast<size_t>(ezxml_error_offset(tree));
      located = XliffErrorAt(raw_error, translation, joined.source(marked.source(at) + skipped));
    }
    const char* error = located.empty() ? raw_error : located.c_str();
    const bool parsed = tree && !(error && error[0]);
    const bool xliff = parsed && tree->name && std::strcmp(tree->name, "xliff") == 0;
    if (!ctx->templatePath.empty() && !xliff && !(parsed && ezxml_child(tree, "STORY"))) {
      ezxml_t units_tree = nullptr;
      bool read = false;
      if (int status = templateUnits(ctx, as_read, &template_xml, &units_tree, &units, &read)) {
        ezxml_free(tree);
        return status;
      }
      if (!read) {
        // Neither XLIFF, nor stories, nor the paragraphs of the template:
        // nothing of it can be imported, which is not a success.
        if (parsed) {
          YZV_REPORT(42, "Invalid Translation file: %s holds no paragraph of the translation template %s",
                     path.c_str(), ctx->templatePath.c_str());
        } else {
          YZV_REPORT(12, "XML Parse Error: %s\rin file %s (nor is it written with the translation template %s)",
                     error ? error : "", path.c_str(), ctx->templatePath.c_str());
        }
        ezxml_free(tree);
        return parsed ? 42 : 12;
      }
      ezxml_free(tree);
      tree = units_tree;
    } else if (!parsed) {
      YZV_REPORT(12, "XML Parse Error: %s\rin file %s", error ? error : "", path.c_str());
      ezxml_free(tree);
      return 12;
    } else if (xliff) {
      status = xliffUnits(ctx, tree, &units);
    } else {
      if (!ezxml_child(tree, "STORY")) {
        warn(ctx, 42, std::string("Nothing imported: the file holds neither XLIFF units nor stories") +
                          (tree->name ? std::string(" (its root is <") + std::string(tree->name).substr(0, 64) + ">)"
                                      : std::string()));
      }
      ctx->touched.clear();
      ctx->widgets.clear();
      status = importStories(ctx, tree);
      ctx->touched.clear();
      ctx->textListLabels.clear();
      ctx->looseText.Clear();
      ctx->widgets.clear();
      ctx->pictures.clear();
      ezxml_free(tree);
      return status ? status : yzvErrorClear();
    }
  }
  std::vector<LinkRecord> links;
  ctx->touched.clear();
  ctx->textListLabels.clear();
  ctx->widgets.clear();
  ctx->pictures.clear();
  ctx->looseText.Clear();
  ImportCaches caches;
  ImportPages pages;
  planImportPages(ctx, units, &pages);
  caches.pages = &pages;
  caches.units = &units;
  for (size_t i = 0; i < units.size() && !status; ++i) {
    pages.unit = i;
    status = importUnit(ctx, &caches, units[i], &links);
    // The unit's page is done with once its last unit is in.
    const int32_t p = pages.planned[i];
    if (!status && p >= 0 && pages.lastUnit[size_t(p)] == i) status = finishImportPage(ctx, &caches, p);
  }
  // Once pages without ids began to get theirs, those past the last unit's
  // get them too, as all did at once: a save keeps them.
  pages.unit = units.size();
  if (!status && caches.ids.through >= 0 && !ctx->idsGiven) {
    ctx->idsGiven = 1;
    status = giveIdsThrough(ctx, &caches.ids, INT32_MAX, &pages);
  }
  // The pages the plan did not foresee (a paragraph moved since its
  // export), all at once.
  status = closeImport(ctx, &caches, status);
  ezxml_free(tree);
  return status ? status : yzvErrorClear();
}

}  // namespace

int xqTranslateImportFile(xqTranslateContext* ctx, const std::string& path) {
  if (ctx && ctx->input) {
    // The caller's stream, whole from its start, within the bound a file has.
    std::istream& in = *ctx->input;
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || size > kMaxTranslationBytes || !in) {
      YZV_REPORT(11, "Read failed: %s", "input stream");
      return 11;
    }
    std::string text(size_t(size), '\0');
    in.read(text.data(), std::streamsize(text.size()));
    if (in.gcount() != std::streamsize(text.size())) {
      YZV_REPORT(11, "Read failed: %s", "input stream");
      return 11;
    }
    return xqTranslateImportRun(ctx, text, path);
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    YZV_REPORT(5, "%s", path.c_str());
    return 5;
  }
  // A translation is text of a document's paragraphs: a file far beyond
  // that, or a device or pipe (which would never end), is refused before
  // it is read.
  if (!S_ISREG(info.st_mode) || info.st_size > kMaxTranslationBytes) {
    YZV_REPORT(11, "Read failed: %s", path.c_str());
    return 11;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    YZV_REPORT(5, "%s", path.c_str());
    return 5;
  }
  std::string text(size_t(info.st_size), '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(size_t(in.gcount()));
  return xqTranslateImportRun(ctx, text, path);
}


xqTranslateContext* xqTranslateOpen(XQDoc* doc, const std::string& output_path, const std::string& template_path,
                                    bool require_field, std::ostream* stream) {
  auto ctx = std::make_unique<xqTranslateContext>();
  ctx->doc = doc;
  ctx->outputPath = stream ? std::string() : output_path;
  ctx->templatePath = template_path;
  ctx->requireField = require_field ? 1 : 0;
  if (loadMarkup(ctx.get()) != 0) return nullptr;
  ctx->output = "\xEF\xBB\xBF";
  ctx->stream = stream;
  if (flushToStream(ctx.get()) != 0) return nullptr;
  return ctx.release();
}

xqTranslateContext* xqTranslateBegin(XQDoc* doc, const std::string& output_path, const std::string& template_path,
                                     int, bool require_field, std::ostream* stream) {
  return xqTranslateOpen(doc, output_path, template_path, require_field, stream);
}

int xqTranslateClose(xqTranslateContext* ctx) {
  if (!ctx) return 0;
  std::unique_ptr<xqTranslateContext> owned(ctx);
  if (ctx->stream) return flushToStream(ctx);
  if (ctx->outputPath.empty()) return 0;
  // Written whole through a temporary file beside it: a reader never
  // meets half a file.
  const std::string temp = ctx->outputPath + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    YZV_REPORT(5, "Open failed: %s", ctx->outputPath.c_str());
    return 5;
  }
  const std::string& bytes = ctx->output;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::fchmod(fd, 0644);
  const bool closed = ::close(fd) == 0;
  if (done != bytes.size() || !closed || std::rename(name.data(), ctx->outputPath.c_str()) != 0) {
    std::remove(name.data());
    YZV_REPORT(22, "Write failed: %s", ctx->outputPath.c_str());
    return 22;
  }
  return 0;
}

void xqTranslateSetPageCallbacks(xqTranslateContext* ctx, const xqPageCallbacks& callbacks) {
  if (ctx) ctx->callbacks = callbacks;
}
void xqTranslateSetKeepLigatures(xqTranslateContext* ctx, int flag) {
  if (ctx) ctx->keepLigatures = flag;
}
void xqTranslateSetMarkedOnly(xqTranslateContext* ctx, int flag) {
  if (ctx) ctx->markedOnly = flag;
}
void xqTranslateSetAllChars(xqTranslateContext* ctx, int flag) {
  if (ctx) ctx->allChars = flag;
}
void xqTranslateSetPageRange(xqTranslateContext* ctx, int32_t first, int32_t last) {
  if (!ctx) return;
  ctx->firstPage = first;
  ctx->lastPage = last;
}

void xqTranslateSetPage(xqTranslateContext* ctx, int32_t page) {
  if (ctx) ctx->page = page;
}

void xqTranslateSetStory(xqTranslateContext* ctx, const XQTextSelection* selection) {
  if (ctx) ctx->story = selection && selection->line ? xqTLGalleyOfLine(selection->line) : nullptr;
}

void xqTranslateSetInput(xqTranslateContext* ctx, std::istream* input) {
  if (ctx) ctx->input = input;
}

const std::string* xqTranslateGetText(const xqTranslateContext* ctx) { return ctx ? &ctx->output : nullptr; }

void xqTranslateClearText(xqTranslateContext* ctx) {
  if (ctx) ctx->output.clear();
}

int xqTranslateExportPages(xqTranslateContext* ctx, int32_t first, int32_t last) {
  if (!ctx) return 0;
  ctx->firstPage = first;
  ctx->lastPage = last;
  return xqTranslateExport(ctx, true, false);
}

int xqTranslateWriteFontTable(xqTranslateContext* ctx) {
  if (ctx && loadMarkup(ctx) == 0) writeFontTable(ctx);
  return yzvErrorClear();
}

int xqTransExpandUTF8(xqTranslateContext* ctx, const std::u16string& markup, std::string* out) {
  out->clear();
  if (!ctx) return 0;
  if (int status = loadMarkup(ctx)) return status;
  ctx->markup->expansions = 0;
  std::u16string text;
  if (int status = xqTransExpand(ctx->markup.get(), markup.c_str(), &text)) return status;
  *out = Utf8(text);
  return 0;
}

}  // namespace kyv::Qestra

