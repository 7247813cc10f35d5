#include "Qestra/xqd/xqtledit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/SurrogatePair.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqreplace.h"
#include "Common/BidiReordering.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtlchar-inl.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtlparafix.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtljustify.h"
#include "Qestra/xqd/xqvertical.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlshape.h"
#include "Qestra/xqd/xqtlspacing.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxWalk = 100000;

bool SameGalley(const XQTextLine* a, const XQTextLine* b) { return a && b && a->galley == b->galley; }

float LeftDiff(const XQTextLine* l) {
  if (!l || !l->next || l->next->count == 0 || l->count == 0) return 0;
  return l->next->bbox.left - l->bbox.left;
}

float RightDiff(const XQTextLine* l) {
  if (!l || !l->next || l->next->count == 0 || l->count == 0) return 0;
  return l->next->bbox.right - l->bbox.right;
}

float Height(const XQTextLine* l) { return l->bbox.top - l->bbox.bottom; }

// Character sizes counted by kind: a size within 0.1 of one counted
// before counts as the first such.
using SizeCounts = std::vector<std::pair<float, int>>;

void CountOtherSize(SizeCounts& sizes, float s) {
  auto it = std::find_if(sizes.begin(), sizes.end(), [&](const auto& p) { return std::fabs(p.first - s) < 0.1f; });
  if (it == sizes.end()) {
    sizes.emplace_back(s, 1);
  } else {
    ++it->second;
  }
}

// Asked of every printing character of a galley: the usual case, a size
// of the first kind, is kept small enough to stand in the caller's walk.
inline void CountSize(SizeCounts& sizes, float s) {
  // Text mostly holds one size: its kind is the first that matches.
  if (!sizes.empty() && std::fabs(sizes[0].first - s) < 0.1f) {
    ++sizes[0].second;
  } else {
    CountOtherSize(sizes, s);
  }
}

// The most common size, the first counted on ties; null when none was.
const std::pair<float, int>* MostCommonSize(const SizeCounts& sizes) {
  const std::pair<float, int>* best = nullptr;
  for (const auto& p : sizes) {
    if (!best || p.second > best->second) best = &p;
  }
  return best;
}

}  // namespace

std::vector<XQTextLine*> xqTLParaLinesFrom(XQTextLine* line) {
  // Counted first, so that the list is one block and not grown line by line:
  // the paragraph's styles each ask for it again.
  int count = 0;
  for (XQTextLine* l = line; l && SameGalley(line, l) && count < kMaxWalk; l = l->next) {
    ++count;
    if (xqTLEndsPara(l)) break;
  }
  std::vector<XQTextLine*> out;
  out.reserve(size_t(count));
  XQTextLine* l = line;
  for (int i = 0; i < count; ++i, l = l->next) out.push_back(l);
  return out;
}

namespace {

XQDisplayRect GalleyBox(XQTextLine* l) {
  XQGalley* g = xqTLGalleyOfLine(l);
  if (!g) return {l->bbox.top, l->bbox.left, l->bbox.bottom, l->bbox.right};
  return xqPageRectToDisplay(l->page, g->group.header.bbox);
}

bool ChainHasBreak(XQTextLine* q) {
  int walked = 0;
  for (XQTextLine* l = q; l && walked < kMaxWalk; l = l->next, ++walked) {
    if (xqTLEndsBreak(l)) return true;
  }
  return false;
}

// Word gaps of the line from character `from` on are even: each within 5
// units of the first. A space before the line's end mark stands between no
// two words.
bool EvenFrom(const XQTextLine* l, int from) {
  bool have = false;
  float first = 0;
  const int start = std::max(1, from);
  if (start + 1 >= l->count) return true;
  // Whether the characters before, at and after i are spaces, each asked
  // once as the walk moves on.
  bool before = tlchar::IsSpace(l->chars[start - 1]);
  bool here = tlchar::IsSpace(l->chars[start]);
  for (int i = start; i + 1 < l->count; ++i) {
    const bool after = tlchar::IsSpace(l->chars[i + 1]);
    const bool lone = here && !before && !after;
    before = here;
    here = after;
    if (!lone) continue;
    if (tlchar::IsControl(l->chars[i - 1]) || tlchar::IsControl(l->chars[i + 1])) continue;
    const float span = l->chars[i + 1]->header.quad[0].x - l->chars[i - 1]->header.quad[3].x;
    if (!have) {
      first = span;
      have = true;
    } else if (std::fabs(span - first) > 5) {
      return false;
    }
  }
  return true;
}

// Word gaps of every line are even: each within 5 units of the line's first.
// The gap after a list item's label is its tab to the text, no word gap:
// measured, it made every justified item read as set from the left. The
// label is looked for only where the first line's gaps are uneven. In a
// paragraph of five lines or more one line may be uneven (a word the file
// placed by itself, a wider gap after a sentence): read as set from the
// left for it, the whole paragraph lost its justification once its text
// was set anew. Text placed in columns has every line uneven.
bool EvenWordSpaces(const std::vector<XQTextLine*>& lines) {
  constexpr size_t kLinesForOneUneven = 5;
  int uneven = 0;
  for (XQTextLine* l : lines) {
    if (EvenFrom(l, 1)) continue;
    const int body = l == lines.front() ? xqTLLineLabelBody(l) : -1;
    if (body > 1 && EvenFrom(l, body)) continue;
    if (++uneven > (lines.size() >= kLinesForOneUneven ? 1 : 0)) return false;
  }
  return true;
}

float Median(std::vector<float>& v) {
  if (v.empty()) return 0;
  const size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(mid), v.end());
  return v[mid];
}

// How a line spaces its words: the middle of its word gaps (from the end
// of the glyph before a space to the start of the glyph after it), and the
// gap the font itself gives, its space and twice the spacing between
// letters (a tracked line spaces its words wider by as much). A wide gap
// after a label at the line's start is the label's tab, no word gap.
struct WordGaps {
  int count = 0;
  float middle = 0;
  float natural = 0;
  float least = 0, most = 0;
  float letters = 0;  // the middle gap between letters of a word
  float size = 0;
  bool glyphs = false;  // most gaps hold a space glyph of the font
};

WordGaps WordGapsOf(const XQTextLine* l) {
  WordGaps out;
  if (!l || l->count < 3) return out;
  // Measured along the line, the way its glyphs advance: a line at a
  // slant, or on a turned page, runs across the page's x.
  const XQTextVisual* lead = l->chars[0];
  const float row = std::hypot(lead->matrix[0], lead->matrix[1]);
  const float ux = row > 0 ? lead->matrix[0] / row : 1, uy = row > 0 ? lead->matrix[1] / row : 0;
  const auto along = [ux, uy](XQPoint p) { return p.x * ux + p.y * uy; };
  const auto start = [&](int i) { return along(xqTLCharStart(l->chars[i])); };
  const auto end = [&](int i) { return along(xqTLCharEnd(l->chars[i])); };
  std::vector<float> gaps, letters, naturals;
  std::vector<int> at;
  const size_t count = size_t(l->count);
  gaps.reserve(count);
  letters.reserve(count);
  naturals.reserve(count);
  at.reserve(count);
  // Each character's code and kind, read once: every pair of neighbours
  // asks them of both.
  struct Kind {
    uint32_t code;
    bool space, printing, control;
  };
  thread_local std::vector<Kind> kinds;
  kinds.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const XQTextVisual* c = l->chars[i];
    const uint32_t code = tlchar::CharCode(c);
    const bool control = tlchar::IsControl(c);
    kinds[i] = {code, code == 32 || code == kXQCharSyntheticSpace,
                c && !control && code > 32 && code != kXQCharSyntheticSpace, control};
  }
  int glyph_spaces = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    const XQTextVisual* a = l->chars[i];
    const Kind& ka = kinds[i];
    const Kind& kb = kinds[i + 1];
    if (ka.printing && kb.printing) letters.push_back(start(int(i) + 1) - end(int(i)));
    if (i == 0 || !ka.space || kinds[i - 1].space || kb.space) continue;
    if (kinds[i - 1].control || kb.control) continue;
    if (ka.control && ka.code != kXQCharSyntheticSpace) continue;
    gaps.push_back(start(int(i) + 1) - end(int(i) - 1));
    at.push_back(int(i));
    if (ka.code == 32) ++glyph_spaces;
    float n = xqTLSpaceWidth(a);
    if (!(n > 0)) n = xqTLSpaceWidth(l->chars[i - 1]);
    if (n > 0) naturals.push_back(n);
  }
  out.letters = letters.empty() ? 0.0f : Median(letters);
  out.size = l->fontSize > 0 ? l->fontSize : 0;
  if (gaps.empty() || naturals.empty()) return out;
  if (gaps.size() >= 3 && at[0] <= 6) {
    std::vector<float> rest(gaps.begin() + 1, gaps.end());
    const float m = Median(rest);
    if (gaps[0] > 2 * m + 1) gaps.erase(gaps.begin());
  }
  out.glyphs = 2 * glyph_spaces > int(gaps.size());
  out.count = int(gaps.size());
  out.least = *std::min_element(gaps.begin(), gaps.end());
  out.most = *std::max_element(gaps.begin(), gaps.end());
  out.middle = Median(gaps);
  // Letters set a few hundredths apart are kerned or rounded, not tracked.
  out.natural = Median(naturals) + (std::fabs(out.letters) >= 0.1f ? 2 * out.letters : 0.0f);
  return out;
}

// The line's words stand wider apart, or closer, than its font spaces
// them: text set at the font's spaces keeps them to a hundredth of a point
// or so. A gap the page made by placing its words, with no space glyph,
// has no width of the font to be measured against.
bool GapsSpread(const WordGaps& g) {
  if (g.count == 0 || !g.glyphs) return false;
  return g.middle > g.natural + std::max(0.08f, 0.025f * g.natural) ||
         g.middle < g.natural - std::max(0.15f, 0.05f * g.natural);
}

// The line's letters stand apart: a line spread to its measure by its
// letters as well as, or rather than, its word gaps.
bool LettersSpread(const WordGaps& g) { return g.letters > std::max(0.2f, 0.02f * g.size); }

// A line spread to its measure with its word gaps alike (a label's tab
// apart): two gaps at least, within 5 units of their middle.
bool SpreadEvenly(const XQTextLine* l) {
  const WordGaps g = WordGapsOf(l);
  return g.count >= 2 && GapsSpread(g) && g.middle - g.least <= 5 && g.most - g.middle <= 5;
}

// The lines of a paragraph but its last show they were spread to their
// measure: some line's words stand apart otherwise than the font spaces them,
// or two lines space their words differently. Lines set flush left keep
// the font's own spaces, alike on every line, however near two of them
// happen to end. Lines without space glyphs to measure (text set without
// spaces, or words the page placed apart) show nothing against their ends.
bool SpreadToMeasure(const std::vector<XQTextLine*>& para) {
  bool have = false, natural = false;
  // Justified lines that nearly filled their measure are spread by a few
  // hundredths only; ragged lines keep the font's spaces to a hundredth.
  // Every line a little wider than the font spaces it is spread.
  bool all_wider = true;
  float lo = 0, hi = 0, letters_lo = 0, letters_hi = 0;
  for (size_t i = 0; i + 1 < para.size(); ++i) {
    const WordGaps g = WordGapsOf(para[i]);
    if (LettersSpread(g)) return true;
    if (g.count == 0) continue;
    if (GapsSpread(g)) return true;
    if (g.glyphs && !(g.middle > g.natural + 0.025f)) all_wider = false;
    natural = natural || g.glyphs;
    lo = have ? std::min(lo, g.middle) : g.middle;
    hi = have ? std::max(hi, g.middle) : g.middle;
    letters_lo = have ? std::min(letters_lo, g.letters) : g.letters;
    letters_hi = have ? std::max(letters_hi, g.letters) : g.letters;
    have = true;
  }
  return !natural || (all_wider && have) || hi - lo > std::max(0.15f, 0.04f * hi) || letters_hi - letters_lo > 0.1f;
}

}  // namespace

XQTextVisual* xqTLClosingControl(const XQTextLine* line, std::initializer_list<uint32_t> codes) {
  XQTextVisual* tail = line->count ? line->chars[line->count - 1] : nullptr;
  if (!tail || !xqTLIsControlChar(tail) || !tail->string || tail->string->length <= 0) return nullptr;
  return std::find(codes.begin(), codes.end(), xqTLCharCode(tail)) != codes.end() ? tail : nullptr;
}

void xqTLSetControlCode(XQTextVisual* control, uint16_t code) {
  control->string->chars[0].ch = control->string->chars[0].code = code;
}

int xqTLEndLineWith(XQTextLine* line, uint16_t to, std::initializer_list<uint32_t> codes, XQTextVisual** turned) {
  XQTextVisual* tail = xqTLClosingControl(line, codes);
  if (turned) *turned = tail;
  if (!tail) return xqTLAppendControl(line, to);
  xqTLSetControlCode(tail, to);
  line->changed = 1;
  return 0;
}

namespace {

// The narrowest gap between two words of the line (one space between
// printing characters, as EvenWordSpaces measures them), or -1 for a line
// of fewer than two such gaps.
float NarrowestWordGap(const XQTextLine* l) {
  int gaps = 0;
  float narrowest = 0;
  for (int i = 1; i + 1 < l->count; ++i) {
    if (!tlchar::IsSpace(l->chars[i]) || tlchar::IsSpace(l->chars[i - 1]) || tlchar::IsSpace(l->chars[i + 1])) continue;
    if (tlchar::IsControl(l->chars[i - 1]) || tlchar::IsControl(l->chars[i + 1])) continue;
    const float span = l->chars[i + 1]->header.quad[0].x - l->chars[i - 1]->header.quad[3].x;
    narrowest = gaps++ ? std::min(narrowest, span) : span;
  }
  return gaps >= 2 ? narrowest : -1;
}

// Two lines set to one measure whose words stand apart by other amounts:
// each was spread to the measure, as justified text is. Text set flush to
// one side keeps the font's own word spaces, alike on every line.
bool SpreadApart(const XQTextLine* a, const XQTextLine* b) {
  const float ga = NarrowestWordGap(a), gb = NarrowestWordGap(b);
  if (ga < 0 || gb < 0) return false;
  return std::fabs(ga - gb) > std::max(0.25f, 0.05f * std::max(ga, gb));
}

// The line's last printing character is a hyphen: the text broke a word there.
bool EndsInBrokenWord(const XQTextLine* l) {
  for (int i = l ? l->count - 1 : -1; i >= 0; --i) {
    const XQTextVisual* c = l->chars[i];
    if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
    const uint32_t code = xqTLCharCode(c);
    return code == '-' || code == 0xAD || code == 0x2010;
  }
  return false;
}

// The line's first printing character is a lower-case letter: it goes on
// with the text of the line before.
bool OpensLower(const XQTextLine* l) {
  for (int i = 0; l && i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
    return yzvIsLowerLetter(int32_t(xqTLCharCode(c))) != 0;
  }
  return false;
}

// The line ends a sentence: its last printing character, past closing
// brackets and quotes, is a full stop, a question or an exclamation mark.
bool EndsSentenceLine(const XQTextLine* l) {
  for (int i = l ? l->count - 1 : -1; i >= 0; --i) {
    const XQTextVisual* c = l->chars[i];
    if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
    const uint32_t code = xqTLCharCode(c);
    if (code == ')' || code == '"' || code == 0x201D || code == 0x2019 || code == ']') continue;
    return code == '.' || code == '?' || code == '!';
  }
  return false;
}

// Line k of the paragraph was filled to its measure, not ended short: it
// ends within a quarter em of the paragraph's furthest end (justified), or
// the room left to that end would not have held the next line's first
// word (wrapped ragged).
bool FilledLine(const std::vector<XQTextLine*>& para, size_t k, float right, float quarter) {
  if (k + 1 >= para.size() || para[k]->count == 0) return false;
  const float room = right - para[k]->bbox.right;
  if (room <= quarter) return true;
  float word = 0, space = 0;
  return xqTLFirstWordWidth(para[k + 1], &word, &space) && room < word + space;
}

// Line n ends on a word (or after a comma, a semicolon, a closing bracket
// or a hyphen) and the next line opens with a letter: prose running on
// across the line end, not a line of a listing ending in a brace or a
// line opening with one.
bool RunsOnInto(const XQTextLine* n, const XQTextLine* r) {
  uint32_t last = 0;
  for (int i = n->count - 1; i >= 0; --i) {
    const XQTextVisual* c = n->chars[i];
    if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
    last = xqTLCharCode(c);
    break;
  }
  const bool goes_on = yzvIsAlpha(int32_t(last)) || last == ',' || last == ';' || last == ')' || last == ']' ||
                       last == '-' || last == 0xAD;
  if (!goes_on) return false;
  for (int i = 0; i < r->count; ++i) {
    const XQTextVisual* c = r->chars[i];
    if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
    return yzvIsAlpha(int32_t(xqTLCharCode(c))) != 0;
  }
  return false;
}

// Line i of the paragraph and the line before it were both filled to their
// measure, and the next line, set out from them to the margin, or in from
// it with its end at the measure, moved one edge alone: the text ran on
// across their ends. Lines set in at both ends (centred under them) are
// another paragraph's.
bool RunsFull(const std::vector<XQTextLine*>& para, size_t i, float quarter) {
  if (i == 0 || i + 1 >= para.size() || !RunsOnInto(para[i], para[i + 1])) return false;
  float right = -1e30f;
  for (const XQTextLine* l : para) {
    if (l->count > 0) right = std::max(right, l->bbox.right);
  }
  if (!FilledLine(para, i, right, quarter) || !FilledLine(para, i - 1, right, quarter)) return false;
  const XQTextLine* r = para[i + 1];
  const bool last = i + 2 >= para.size();
  const bool r_full = right - r->bbox.right <= quarter || (!last && FilledLine(para, i + 1, right, quarter));
  return r_full || (last && r->bbox.left < para[i]->bbox.left);
}

int EndParagraphAt(XQTextLine* l) {
  if (xqTLEndsPara(l)) return 0;
  // A line the next was forced from ends in a break: the break becomes the
  // paragraph's end. Left before it, the break ended the line and the
  // paragraph's end went onto a line of its own at the next reflow, an
  // empty line pushing the text below down.
  XQTextVisual* turned = nullptr;
  if (const int status = xqTLEndLineWith(l, kXQCharParaEnd, {kXQCharLineBreak}, &turned)) return status;
  if (turned) turned->header.dict = nullptr;  // the paragraph's settings are set below
  return xqTLSetParaDict(l, nullptr) ? 0 : (yzvErrorGet() ? yzvErrorGet() : 4);
}

// What the leading pass reads of a line's printing characters, gathered in
// one walk: each of its questions walked the line anew, several times for
// every pair of lines.
struct LineSizes {
  int count = -1;       // the line's count when measured
  bool sized = false;   // a printing character was found
  float common = 0;     // the most common size when sized
  bool uniform = true;  // every printing character has one size (within 0.1)
  bool printing = false;  // the line holds a printing character
  float largest = 0;    // the largest size of a printing character with a font
};

LineSizes MeasureEachChar(const XQTextLine* l) {
  LineSizes out;
  out.count = l->count;
  // Every line of a galley is measured: the sizes' room is kept.
  thread_local SizeCounts sizes;
  sizes.clear();
  float first = -1;
  // The characters' values read in one walk of the line (xqTLIsSpaceChar
  // of each, one call a line), most lines in room on the stack.
  constexpr int kOnStack = 256;
  uint32_t on_stack[kOnStack];
  std::vector<uint32_t> on_heap;
  uint32_t* codes = on_stack;
  if (l->count > kOnStack) {
    on_heap.resize(size_t(l->count));
    codes = on_heap.data();
  }
  xqJLineCodes(l, codes);
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    // As xqTLIsControlChar, inline: asked of every character of a galley.
    if ((c && c->font && c->font->isEditControl) || codes[i] == 32 || codes[i] == kXQCharSyntheticSpace) continue;
    out.printing = true;
    const float s = c->size > 0 ? c->size : c->fontSize;
    if (first < 0) first = s;
    if (std::fabs(s - first) >= 0.1f) out.uniform = false;
    CountSize(sizes, s);
    if (c->font) out.largest = std::max(out.largest, c->size > 0 ? c->size : std::fabs(c->fontSize));
  }
  if (const auto* best = MostCommonSize(sizes)) {
    out.common = best->first;
    out.sized = true;
  }
  return out;
}

// The measures a caller took of a galley's lines as it made them (see
// XQLineMeasureLoan), sorted by line for the leading pass to look up.
struct LentMeasures {
  std::vector<std::pair<const XQTextLine*, LineSizes>> lines;
  bool sorted = true;
  static thread_local LentMeasures* current;
  static thread_local XQLineMeasureCheck* check;
};
thread_local LentMeasures* LentMeasures::current = nullptr;
thread_local XQLineMeasureCheck* LentMeasures::check = nullptr;

bool SameMeasure(const LineSizes& a, const LineSizes& b) {
  auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
  };
  return a.count == b.count && a.sized == b.sized && bits(a.common) == bits(b.common) && a.uniform == b.uniform &&
         a.printing == b.printing && bits(a.largest) == bits(b.largest);
}

// The measure of a line whose characters, controls aside, all have a font
// and one size, to the bit: which of them are spaces changes nothing but
// whether one prints, so only the codes up to its first printing character
// are read. The walk of every character's code was most of a measure, and
// most lines are of one size. False, with nothing taken, for any other line
// (a size not finite among them, or no printing character).
bool MeasureOneSizeLine(const XQTextLine* l, LineSizes* out) {
  XQTextVisual* const* const chars = l->chars;
  const int n = l->count;
  float size = 0;
  int first = -1;
  for (int i = 0; i < n; ++i) {
    const XQTextVisual* c = chars[i];
    if (!c || !c->font) return false;
    if (c->font->isEditControl) continue;
    const float s = c->size > 0 ? c->size : c->fontSize;
    if (first < 0) {
      if (!std::isfinite(s)) return false;
      size = s;
      first = i;
    } else if (std::memcmp(&s, &size, sizeof s) != 0) {
      return false;
    }
  }
  if (first < 0) return false;
  for (int i = first; i < n; ++i) {
    const XQTextVisual* c = chars[i];
    if (c->font->isEditControl) continue;
    const uint32_t code = xqTLCharCode(c);
    if (code == 32 || code == kXQCharSyntheticSpace) continue;
    // One size counted, so it is the most common; each printing
    // character's largest is the size's magnitude, whether it is the
    // character's own or its font size.
    out->count = n;
    out->sized = true;
    out->common = size;
    out->uniform = true;
    out->printing = true;
    out->largest = std::max(0.0f, std::fabs(size));
    return true;
  }
  return false;
}

LineSizes MeasureLine(const XQTextLine* l) {
  LineSizes out;
  if (!MeasureOneSizeLine(l, &out)) return MeasureEachChar(l);
  if (XQLineMeasureCheck* check = LentMeasures::check) {
    ++check->oneSize;
    if (!SameMeasure(out, MeasureEachChar(l))) ++check->differed;
  }
  return out;
}

// The leading pass's measure of a line: the one lent while the line was
// made when its count is still the same (nothing the passes between do to
// a line changes a character's size or font without adding or taking a
// character), else taken now.
LineSizes MeasureForLeading(const XQTextLine* l) {
  LentMeasures* lent = LentMeasures::current;
  if (lent && !lent->lines.empty()) {
    auto& lines = lent->lines;
    if (!lent->sorted) {
      std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
      lent->sorted = true;
    }
    const auto at = std::lower_bound(lines.begin(), lines.end(), l,
                                     [](const auto& e, const XQTextLine* x) { return std::less<>()(e.first, x); });
    if (at != lines.end() && at->first == l && at->second.count == l->count) {
      if (XQLineMeasureCheck* check = LentMeasures::check) {
        ++check->read;
        if (!SameMeasure(at->second, MeasureLine(l))) ++check->differed;
      }
      return at->second;
    }
  }
  return MeasureLine(l);
}

// The line's most common character size (of printing characters) from a
// measure: a line without printing characters answers its font size as it
// stands now.
float CommonOf(const XQTextLine* l, const LineSizes& m) { return m.sized ? m.common : l->fontSize; }

// xqTLGetFontSize from a measure.
float FontSizeOf(XQTextLine* line, const LineSizes& m) {
  if (line->count == 0) return line->fontSize;
  float size = m.largest;
  for (XQTextLine* p = line->prev; p && size == 0; p = p->prev) size = p->fontSize;
  if (size == 0) {
    const XQTextVisual* c = line->chars[0];
    size = c->size > 0 ? c->size : std::fabs(c->fontSize);
  }
  return size;
}

// xqTLComputeLeading with both lines measured.
float Leading(XQTextLine* a, XQTextLine* b, char mode[8], const LineSizes& ma, const LineSizes& mb) {
  if (mode) std::strcpy(mode, "Auto");
  if (!a || !b || xqTLEndsPara(a)) return 0;
  if (xqTLGalleyAutoFitOn(xqTLGalleyOfLine(a))) return 1.2f;
  // Between the lines' text: a line opening with a raised note number
  // stands no higher for it.
  const float d = xqTLBodyBaseline(a) - xqTLBodyBaseline(b);
  a->fontSize = FontSizeOf(a, ma);
  b->fontSize = FontSizeOf(b, mb);
  const float h = b->fontSize;
  if (ma.uniform && mb.uniform && std::fabs(CommonOf(a, ma) - CommonOf(b, mb)) < 0.1f && h > 0) {
    return d < 2 ? 1.2f : d / h;
  }
  if (mode) std::strcpy(mode, "Exactly");
  return d;
}

// The measures a galley's leading pass took of its lines, in chain order,
// kept for the quarter size that follows, which asks the same of each line.
struct MeasureKeep {
  std::vector<std::pair<const XQTextLine*, LineSizes>> lines;
  MeasureKeep* outer = nullptr;
  static thread_local MeasureKeep* current;
  MeasureKeep() : outer(current) { current = this; }
  ~MeasureKeep() { current = outer; }
  MeasureKeep(const MeasureKeep&) = delete;
  MeasureKeep& operator=(const MeasureKeep&) = delete;
  static void Note(const XQTextLine* l, const LineSizes& m) {
    if (!current) return;
    auto& lines = current->lines;
    if (!lines.empty() && lines.back().first == l) lines.back().second = m;
    else lines.emplace_back(l, m);
  }
};
thread_local MeasureKeep* MeasureKeep::current = nullptr;

// One chain's quarter size held over a pass of a galley's paragraphs that
// sets their alignment and changes no character's size: each paragraph
// asking for it anew walked the whole chain, which made the pass
// quadratic in the galley's text.
struct QuarterSizeHold {
  XQTextLine* head = nullptr;
  float size = 0;
  bool known = false;
  // The leading pass's measures; a line measured with another count than
  // it has now is measured again.
  const std::vector<std::pair<const XQTextLine*, LineSizes>>* measures = nullptr;
  // The last line asked for that is of the held chain: a pass asks along
  // the chain, and a walk back stops there rather than at the head.
  XQTextLine* member = nullptr;
  QuarterSizeHold* outer = nullptr;
  static thread_local QuarterSizeHold* current;
  explicit QuarterSizeHold(XQTextLine* chain) : head(xqTLFirstOfChain(chain)), outer(current) { current = this; }
  ~QuarterSizeHold() { current = outer; }
  QuarterSizeHold(const QuarterSizeHold&) = delete;
  QuarterSizeHold& operator=(const QuarterSizeHold&) = delete;
};
thread_local QuarterSizeHold* QuarterSizeHold::current = nullptr;

// The line holds glyphs of the scripts Chinese and Japanese are set in:
// their faces reach higher above the baseline and lower below it than the
// Latin ones beside them, and the line stands lower under the line before
// it by the taller ascent, the line under it lower by the deeper descent,
// at one leading.
bool HoldsUnspacedScript(const XQTextLine* l) {
  for (int i = 0; l && i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c || (c->font && c->font->isEditControl)) continue;
    if (yzvSetsUnspaced(int32_t(xqTLCharCode(c)))) return true;
  }
  return false;
}

}  // namespace

struct XQLineMeasureLoan::Impl {
  LentMeasures measures;
  LentMeasures* outer = nullptr;
};

XQLineMeasureLoan::XQLineMeasureLoan() : impl_(std::make_unique<Impl>()) {
  impl_->outer = LentMeasures::current;
  LentMeasures::current = &impl_->measures;
}

XQLineMeasureLoan::~XQLineMeasureLoan() { LentMeasures::current = impl_->outer; }

void XQLineMeasureLoan::Take(const XQTextLine* line) {
  if (!line) return;
  LentMeasures& m = impl_->measures;
  if (!m.lines.empty() && !std::less<>()(m.lines.back().first, line)) m.sorted = false;
  m.lines.emplace_back(line, MeasureLine(line));
}

void xqTLCheckLentMeasures(XQLineMeasureCheck* counts) { LentMeasures::check = counts; }

namespace {
std::atomic<int64_t> g_pass_lines{0};
}  // namespace

int64_t xqTLAlignPassLines() { return g_pass_lines.load(std::memory_order_relaxed); }

float xqTLQuarterSize(XQTextLine* line) {
  QuarterSizeHold* hold = QuarterSizeHold::current;
  XQTextLine* head = nullptr;
  if (hold && hold->head) {
    int64_t steps = 0;
    XQTextLine* l = line;
    for (; l && l != hold->head && l != hold->member && l->prev; ++steps) l = l->prev;
    xqTLCountHeadLines(steps);
    if (l && (l == hold->head || l == hold->member)) {
      head = hold->head;
      hold->member = line;
    } else {
      head = l;
    }
  } else {
    head = xqTLFirstOfChain(line);
  }
  if (hold && hold->head == head && hold->known) return hold->size;
  SizeCounts sizes;
  const auto* measures = hold && hold->head == head ? hold->measures : nullptr;
  size_t next_measure = 0;
  int walked = 0;
  for (XQTextLine* l = head; l && walked < kMaxWalk; l = l->next, ++walked) {
    const LineSizes* m = nullptr;
    if (measures && next_measure < measures->size() && (*measures)[next_measure].first == l) {
      m = &(*measures)[next_measure++].second;
    }
    const float s = CommonOf(l, m && m->count == l->count ? *m : MeasureLine(l));
    if (s <= 0) continue;
    CountSize(sizes, s);
  }
  const auto* common = MostCommonSize(sizes);
  const float best = common ? common->first : 12;
  if (hold && hold->head == head) {
    hold->size = best / 4;
    hold->known = true;
  }
  return best / 4;
}

float xqTLComputeLeading(XQTextLine* a, XQTextLine* b, char mode[8]) {
  if (!a || !b) return Leading(a, b, mode, LineSizes{}, LineSizes{});
  return Leading(a, b, mode, MeasureLine(a), MeasureLine(b));
}

int xqTLComputeParaLeading(XQTextLine* line) {
  float lp = 0;
  // The line distance the previous leading stands for: an "Auto" leading is
  // a multiple of the size, an "Exactly" one a distance, and a line with a
  // superscript or a drop capital switches between them at the same pitch.
  float lp_pitch = 0;
  // The previous pitch over its lower line's largest size: an "Auto"
  // leading sets each line that far below the one above it.
  float lp_ratio = 0;
  char prev_mode[8] = "";
  // The next line's measure serves again when it is the upper line of the
  // next pair: nothing in between changes a printing character.
  const XQTextLine* measured = nullptr;
  LineSizes measure;
  // The line whose paragraph was last given kept_mode as its mode: the line
  // after it, which it does not end, is of the same paragraph, whose mode
  // needs no setting again.
  XQTextLine* kept_from = nullptr;
  char kept_mode[8] = "";
  // The pairs of lines of the paragraph in progress measured so far.
  int pairs = 0;
  // The previous pair's upper and lower lines, whether they hold Chinese
  // or Japanese glyphs read only when a change of pitch asks (null: no
  // pair before in this paragraph). Nothing the pass changes in a line is
  // a glyph the question reads.
  const XQTextLine* lp_upper = nullptr;
  const XQTextLine* lp_lower = nullptr;
  // Each line's answer, read once: the lower line of a pair is the upper
  // one of the next.
  struct TallRead {
    const XQTextLine* line = nullptr;
    int value = 0;
  };
  TallRead tall_reads[4];
  int tall_next = 0;
  auto tall = [&](const XQTextLine* l) {
    for (const TallRead& r : tall_reads) {
      if (r.line == l) return r.value;
    }
    TallRead& r = tall_reads[tall_next];
    tall_next = (tall_next + 1) % 4;
    r.line = l;
    r.value = HoldsUnspacedScript(l) ? 1 : 0;
    return r.value;
  };
  // How far the paragraph's lines reach so far, each way.
  float para_left = 1e30f, para_right = -1e30f;
  // The page's pictures and figures small enough to stand in a line,
  // read when a pitch first changes.
  std::optional<std::vector<XQDisplayRect>> pictures;
  // The line grew past its text's height: text of the size of `other`'s
  // with some set larger in it, or a small picture set between its words
  // reaching above or below its text. A line of larger text throughout (a
  // heading) did not grow.
  auto grown = [&](const XQTextLine* l, const XQTextLine* other) {
    if (std::fabs(CommonOf(l, MeasureForLeading(l)) - CommonOf(other, MeasureForLeading(other))) >= 0.1f) return false;
    if (Height(l) >= Height(other) + 0.6f) return true;
    if (!pictures) {
      pictures.emplace();
      // The page's images (not its drawn figures: a field's or a table's
      // shading is no picture in a line).
      *pictures = xqTLPageImageRects(l->page);
    }
    const float size = std::max(std::fabs(l->fontSize), 1.0f);
    const float top = std::max(l->bbox.top, l->bbox.bottom), bottom = std::min(l->bbox.top, l->bbox.bottom);
    for (const XQDisplayRect& r : *pictures) {
      const float r_top = std::max(r.top, r.bottom), r_bottom = std::min(r.top, r.bottom);
      const float left = std::min(r.left, r.right), right = std::max(r.left, r.right);
      if (r_top - r_bottom > 4 * size || right - left > 12 * size) continue;
      // Between the line's first and last glyphs, across its text, and
      // past it above or below.
      if (left < l->bbox.left + size || right > l->bbox.right - size) continue;
      if (!(r_bottom < top && r_top > bottom) || !(r_top > top + 0.1f * size || r_bottom < bottom - 0.1f * size)) continue;
      return true;
    }
    return false;
  };
  // The leading measured over the pairs of a paragraph in progress, set
  // once it is known: each pair setting it walked the paragraph to its
  // end, which made a paragraph of many lines cost their square.
  XQTextLine* leading_at = nullptr;
  int leading_index = 0;
  float leading = 0;
  int walked = 0;
  // The last line of the paragraph the pass is in, and the places (counted
  // from `line`) of the lines known to end there: the pass ends paragraphs
  // only behind it, and a long paragraph it parts into many was walked to
  // its end for each of them.
  XQTextLine* known_end = nullptr;
  int known_from = 0, known_end_index = -1;
  const auto para_last = [&](XQTextLine* x, int index) {
    if (known_end && index >= known_from && index <= known_end_index) return known_end;
    int i = index;
    XQTextLine* l = x;
    while (l && !xqTLEndsPara(l) && l->next) {
      l = l->next;
      ++i;
    }
    g_pass_lines.fetch_add(i - index, std::memory_order_relaxed);
    known_end = l;
    known_from = index;
    known_end_index = i;
    return l;
  };
  const auto end_para_at = [&](XQTextLine* x, int index) {
    const int status = EndParagraphAt(x);
    if (known_end && index >= known_from && index < known_end_index) known_from = index + 1;
    return status;
  };
  const auto set_leading = [&] {
    if (leading_at) xqTLParaSetNumberEnding(leading_at, para_last(leading_at, leading_index), "Leading", leading);
    leading_at = nullptr;
  };
  for (XQTextLine* p = line; p && p->next && walked < kMaxWalk; p = p->next, ++walked) {
    XQTextLine* n = p->next;
    if (xqTLEndsPara(p) || !SameGalley(p, n) || p->count == 0 || n->count == 0) {
      set_leading();
      prev_mode[0] = 0;
      lp_ratio = 0;
      lp_upper = lp_lower = nullptr;
      para_left = 1e30f;
      para_right = -1e30f;
      kept_from = nullptr;
      pairs = 0;
      continue;
    }
    if (pairs == 0) {
      para_left = p->bbox.left;
      para_right = p->bbox.right;
    }
    para_left = std::min(para_left, n->bbox.left);
    para_right = std::max(para_right, n->bbox.right);
    const LineSizes mp = measured == p && measure.count == p->count ? measure : MeasureForLeading(p);
    const LineSizes mn = MeasureForLeading(n);
    MeasureKeep::Note(p, mp);
    MeasureKeep::Note(n, mn);
    measured = n;
    measure = mn;
    char mode[8];
    float l = Leading(p, n, mode, mp, mn);
    const float pitch = std::strcmp(mode, "Exactly") == 0 ? l : l * n->fontSize;
    const bool same_pitch = std::fabs(lp_pitch - pitch) * 100 / ((pitch + lp_pitch) / 2) <= 6;
    // A line with text set larger stands lower by as much as the leading
    // asks of its largest size: the line distance changed, the spacing did
    // not. Read as a distance, the paragraph ended there, or took the
    // larger line's distance for all its lines.
    const float ratio = n->fontSize > 0 ? pitch / n->fontSize : 0;
    const bool same_ratio =
        !same_pitch && lp_ratio > 0 && ratio > 0 && std::fabs(lp_ratio - ratio) * 100 / ((ratio + lp_ratio) / 2) <= 2;
    if (same_ratio && std::strcmp(mode, "Exactly") == 0) {
      std::strcpy(mode, "Auto");
      l = ratio;
    }
    // Lines of one size whose pitch changed with the taller faces they hold
    // keep the leading: a pair whose lower line holds Chinese or Japanese
    // glyphs where the pair before did not stands further apart by their
    // ascent (less apart the other way), and the upper line's deeper
    // descent adds a little. Within a third of an em, the way the change
    // goes saying which.
    bool same_space = false;
    if (!same_pitch && lp_lower) {
      const int tall_p = tall(p), tall_n = tall(n);
      const int lp_tall_p = tall(lp_upper), lp_tall_n = tall(lp_lower);
      const float em = std::max(CommonOf(n, mn), 1.0f);
      const int faces_way = tall_n != lp_tall_n ? tall_n - lp_tall_n : tall_p - lp_tall_p;
      const float change = pitch - lp_pitch;
      same_space = faces_way != 0 && mp.uniform && mn.uniform && std::fabs(CommonOf(p, mp) - CommonOf(n, mn)) < 0.1f &&
                   std::fabs(change) <= em / 3 && (change > 0) == (faces_way > 0);
    }
    // A line of blanks after text parts two paragraphs, as an empty line
    // does: the text above ends there.
    const bool blank_follows = mp.printing && !mn.printing;
    bool keep = !blank_follows && (std::fabs(Height(p) - Height(n)) >= 0.6f || prev_mode[0] == 0 || same_pitch ||
                                   same_ratio || same_space || std::fabs(CommonOf(p, mp) - CommonOf(n, mn)) >= 0.16f);
    // A line grown by a word set larger in it or a small picture set
    // among its words stands further from its neighbours: where p, n or
    // the line before p is such a line, and p is a full line of the
    // paragraph's measure inside its sentence, the pitch changed with the
    // line, not the paragraph, and the text runs on across it.
    if (!keep && !blank_follows && pairs >= 1 && std::fabs(CommonOf(p, mp) - CommonOf(n, mn)) < 0.1f &&
        !EndsSentenceLine(p)) {
      const float quarter = 0.25f * std::max(CommonOf(p, mp), 1.0f);
      const float room = para_right - p->bbox.right;
      float word = 0, space = 0;
      // Across the measure from its start: a short line set flush right
      // reaches the paragraph's end too.
      auto spans = [&](const XQTextLine* l) {
        return l->bbox.left - para_left <= 4 * quarter && l->bbox.right - l->bbox.left >= 0.8f * (para_right - para_left);
      };
      const bool across = spans(p);
      // The text runs on at the paragraph's start on the next line (not in
      // a line of scripts set lower than p).
      const bool on = std::fabs(n->bbox.left - para_left) <= 4 * quarter;
      const bool full = across && on && (room <= quarter || (xqTLFirstWordWidth(n, &word, &space) && room < word + space));
      const XQTextLine* before = kept_from && kept_from->next == p ? kept_from : nullptr;
      // The grown line is itself a line of the measure inside its sentence,
      // not one its author broke short.
      auto grown_on = [&](const XQTextLine* l, const XQTextLine* other) {
        return spans(l) && !xqTLEndsBreak(l) && !EndsSentenceLine(l) && grown(l, other);
      };
      keep = full && (grown_on(n, p) || grown_on(p, n) || (before && grown_on(before, p)));
    }
    // The paragraph's first two lines stood clearly further apart than its
    // second and third: the wider gap parts them (a line set off above its
    // text, a heading or a title), and the second line opens the paragraph
    // of this pitch. Parted after the second, the first line's text ran on
    // into the next. (A first line a little wider apart, by a bullet or a
    // larger sign in it, is left to the test below, and so are lines that
    // do not start together, as a paragraph's do: a column of signs beside
    // a caption's lines.)
    const bool first_set_off = !keep && !blank_follows && pairs == 1 && kept_from && kept_from->next == p &&
                               prev_mode[0] && lp_pitch > 1.12f * pitch && !same_ratio && !same_space &&
                               std::fabs(p->bbox.left - n->bbox.left) <= 1.5f * std::max(n->fontSize, 1.0f);
    if (first_set_off) {
      set_leading();
      const int status = end_para_at(kept_from, walked - 1);
      if (status) return status;
      xqTLParaSetName(kept_from, "LeadingMode", "Auto");
      xqTLParaSetNumber(kept_from, "Leading", 1.2f);
      kept_from = nullptr;
      pairs = 0;
    }
    if (keep || first_set_off) {
      if (!(kept_from && kept_from->next == p && std::strcmp(kept_mode, mode) == 0)) {
        xqTLParaSetNameEnding(p, para_last(p, walked), "LeadingMode", mode);
      }
      // A new run of the pass's pairs: the last run's leading is set first.
      if (!(kept_from && kept_from->next == p)) set_leading();
      ++pairs;
      kept_from = p;
      std::strcpy(kept_mode, mode);
      leading_at = p;
      leading_index = walked;
      leading = l;
      lp = l;
      lp_pitch = pitch;
      lp_ratio = ratio;
      lp_upper = p;
      lp_lower = n;
      std::strcpy(prev_mode, mode);
      continue;
    }
    // The line distance changed: a paragraph ends after p, and keeps the
    // leading measured over its lines.
    kept_from = nullptr;
    set_leading();
    const int status = end_para_at(p, walked);
    if (status) return status;
    xqTLParaSetName(p, "LeadingMode", prev_mode[0] ? prev_mode : mode);
    xqTLParaSetNumber(p, "Leading", prev_mode[0] ? lp : l);
    XQTextLine* n_last = para_last(n, walked + 1);
    xqTLParaSetNameEnding(n, n_last, "LeadingMode", "Auto");
    xqTLParaSetNumberEnding(n, n_last, "Leading", 1.2f);
    prev_mode[0] = 0;
    lp_ratio = 0;
    lp_upper = lp_lower = nullptr;
    pairs = 0;
  }
  set_leading();
  return 0;
}

int xqTLComputeIndentParaBreaks(XQTextLine* line) {
  // List items first: items whose labels line up at one place show no
  // indent for the walk below to split at.
  if (const int status = xqTLSplitAtListItems(line)) return status;
  if (const int status = xqTLKeepAuthorLineEnds(line)) return status;
  int walked = 0;
  for (XQTextLine* q = line; q && walked < kMaxWalk; ++walked) {
    std::vector<XQTextLine*> para = xqTLParaLinesFrom(q);
    XQTextLine* next_para = para.back()->next;
    if (xqTLParaGetAlign(q) == 'L' && xqTLParaGetNumber(q, "DropCapRatio") <= 1) {
      for (size_t i = 1; i + 1 < para.size(); ++i) {
        XQTextLine* n = para[i];
        XQTextLine* r = para[i + 1];
        if (r->count == 0 || n->count == 0) continue;
        // Lines that start less than a quarter em apart and end together
        // are one block (a letter's overhang moved the start), no indent.
        const float quarter = xqTLQuarterSize(q);
        const float step = std::fabs(n->bbox.left - r->bbox.left);
        if (step < quarter && std::fabs(n->bbox.right - r->bbox.right) < quarter) continue;
        if (step > 1) {
          // A line set in further than the next, whose last word breaks
          // onto it in lower case, set in as far as the line before it,
          // which ends a sentence, is the first line of a paragraph after a
          // sentence set alone with its indent: the paragraph ends before
          // it. Ended after it, the word's halves went into two paragraphs.
          // (Lines set in or out round a picture or a label end where they
          // did.)
          XQTextLine* end = n;
          if (EndsInBrokenWord(n) && OpensLower(r) && n->bbox.left > r->bbox.left + 1) {
            XQTextLine* before = para[i - 1];
            if (before->count > 0 && std::fabs(before->bbox.left - n->bbox.left) <= 1 && EndsSentenceLine(before)) {
              end = before;
            }
          }
          // A full line that ends inside a sentence, where the next starts
          // further out or in, goes on: the text's edge moved (the foot of
          // a large initial, the end of a picture or a box the lines ran
          // round), not its paragraph.
          if (end == n && !EndsSentenceLine(n) && RunsFull(para, i, quarter)) continue;
          const int status = EndParagraphAt(end);
          if (status) return status;
          next_para = end->next;
          break;
        }
      }
    }
    if (!next_para || !SameGalley(q, next_para)) break;
    q = next_para;
  }
  return 0;
}

int xqTLComputeSpaceAfter(XQTextLine* line) {
  float s = 0;
  int walked = 0;
  for (XQTextLine* p = line; p && walked < kMaxWalk; p = p->next, ++walked) {
    if (!xqTLEndsPara(p)) continue;
    XQTextLine* n = p->next;
    if (!n || n->count == 0) {
      if (!(xqTLParaGetNumber(p, "SpaceAfter") != 0 && s == 0)) xqTLParaSetNumber(p, "SpaceAfter", s);
      return 0;
    }
    if (!SameGalley(p, n)) {
      xqTLParaSetNumber(p, "SpaceAfter", s);
      continue;
    }
    const float g = xqTLLineGap(p, n);
    const float t = std::trunc(g * 100);
    const float c = xqTLParaGetNumber(p, "SpaceAfter");
    if (std::fabs(t) < 10) {
      s = c;
      continue;
    }
    s = t / 100 + c;
    xqTLParaSetNumber(p, "SpaceAfter", s);
  }
  return 0;
}

int xqTLComputeIndents(XQTextLine* line) {
  if (!line) return 0;
  xqTLStraightenBegin(line);
  int walked = 0;
  for (XQTextLine* q = line; q && walked < kMaxWalk; ++walked) {
    std::vector<XQTextLine*> para = xqTLParaLinesFrom(q);
    const XQDisplayRect gbox = GalleyBox(q);
    float left = q->bbox.left;
    for (XQTextLine* l : para) {
      if (l->count) left = std::min(left, l->bbox.left);
    }
    const char ch = xqTLParaGetAlign(q);
    float start = left - gbox.left;
    if (xqTLParaGetNumber(q, "DropCapRatio") > 1) start = 0;
    float text_indent = 0;
    // A list item of one line hangs its label: a line its text wraps onto
    // starts under the text, not under the label.
    const int body = para.size() == 1 && (ch == 'L' || xqAlignIsJustified(ch)) ? xqTLLineLabelBody(q) : -1;
    if (body > 0) {
      const float body_x = xqPageToDisplay(q->page, xqTLCharStart(q->chars[body])).x;
      // One shown upside down runs from the right: its text hangs in from
      // its right end, where it starts. Measured from its left (its far
      // end), the hang took the label's line for its text and its wrapped
      // lines started short of where its text did. So does one drawn
      // mirrored, its glyphs advancing leftwards as shown: its label stands
      // at its right.
      const bool leftwards = xqPageToDisplay(q->page, xqTLCharEnd(q->chars[body])).x < body_x;
      if (xqTLShownDirection(q).x < -0.99f || leftwards) {
        if (body_x < q->bbox.right - 0.0005f && body_x > gbox.left) {
          text_indent = body_x - q->bbox.right;
          start = gbox.right - body_x;
        }
      } else if (body_x > q->bbox.left + 0.0005f && body_x < gbox.right) {
        text_indent = q->bbox.left - body_x;
        start = body_x - gbox.left;
      }
    }
    // Centred lines start where their width puts them, not at an indent:
    // read as one, a first line wider than the next hung left of an indent
    // as wide as the difference, and the paragraph's lines moved right by
    // half of it once any indent was set.
    if (para.size() >= 2 && (ch == 'L' || xqAlignIsJustified(ch)) && para[1]->count) {
      if (para[1]->bbox.left > q->bbox.left + 0.0005f) {
        text_indent = q->bbox.left - para[1]->bbox.left;
        start = para[1]->bbox.left - gbox.left;
      } else {
        float m = para[1]->bbox.left;
        for (size_t i = 1; i < para.size(); ++i) {
          if (para[i]->count) m = std::min(m, para[i]->bbox.left);
        }
        if (std::fabs(q->bbox.left - m) > 0.0005f && std::fabs(para[1]->bbox.left - q->bbox.left) > 0.0005f) {
          text_indent = q->bbox.left - m;
        }
      }
    }
    xqTLParaSetNumber(q, "TextIndent", text_indent);
    xqTLParaSetNumber(q, "StartIndent", start);
    if (xqTLParaGetNumber(q, "EndIndent") != 0) xqTLParaSetNumber(q, "EndIndent", 0);
    XQTextLine* next = para.back()->next;
    if (!next || !SameGalley(q, next)) break;
    q = next;
  }
  xqTLStraightenEnd(line);
  return 0;
}

namespace {

// The alignment tests below, given the paragraph's lines from q: the
// alignment pass asks all four of each paragraph, and each made the list
// anew.
using ParaLines = std::vector<XQTextLine*>;

// The walk LeftAligned makes from a line, held over a pass of a galley's
// paragraphs that changes no line's place nor where a paragraph ends: a
// walk from each paragraph reads on past its end over the lines that start
// alike, to the box's end where all do, which made the pass quadratic in
// the box's lines. From a line after the last one asked and before where
// that walk stopped, the walk stops there too, and counts the lines it
// counted less those passed over.
struct LeftRunHold {
  XQTextLine* from = nullptr;  // the line last asked
  XQTextLine* stop = nullptr;  // where the walk from it stopped
  int span = 0;                // lines from `from` to `stop`
  int count = 0;               // lines starting alike among them
  float x = 0;
  LeftRunHold* outer = nullptr;
  static thread_local LeftRunHold* current;
  LeftRunHold() : outer(current) { current = this; }
  ~LeftRunHold() { current = outer; }
  LeftRunHold(const LeftRunHold&) = delete;
  LeftRunHold& operator=(const LeftRunHold&) = delete;
};
thread_local LeftRunHold* LeftRunHold::current = nullptr;

// The lines from q that start at the galley's left, read on until one that
// does not is followed by a paragraph's end (or the galley ends).
int LeftRunCount(XQTextLine* q, float x) {
  LeftRunHold* hold = LeftRunHold::current;
  if (hold && hold->from && hold->x == x) {
    int passed = 0, count = hold->count;
    XQTextLine* l = hold->from;
    for (; l && l != q && l != hold->stop && passed < hold->span; l = l->next, ++passed) {
      if (std::fabs(LeftDiff(l)) < x) --count;
    }
    g_pass_lines.fetch_add(passed, std::memory_order_relaxed);
    if (l == q) {
      hold->from = q;
      hold->span -= passed;
      hold->count = count;
      return count;
    }
  }
  int count = 0, walked = 0;
  XQTextLine* l = q;
  for (; l && l->next && walked < kMaxWalk; l = l->next, ++walked) {
    if (!SameGalley(l, l->next)) break;
    if (std::fabs(LeftDiff(l)) < x) {
      ++count;
    } else if (xqTLEndsPara(l->next)) {
      break;
    }
  }
  g_pass_lines.fetch_add(walked, std::memory_order_relaxed);
  if (hold) {
    // A walk cut short by its bound ends elsewhere from a later line.
    const bool bounded = walked >= kMaxWalk;
    hold->from = bounded ? nullptr : q;
    hold->stop = l;
    hold->span = walked;
    hold->count = count;
    hold->x = x;
  }
  return count;
}

bool LeftAligned(XQTextLine* q, const ParaLines& para, float x) {
  if (xqTLParaGetNumber(q, "DropCapRatio") > 1) return true;
  const int n = int(para.size()) - 1;
  if (n <= 0) return false;
  const int count = LeftRunCount(q, x);
  return 100.0f / float(n) * float(count) > 60;
}

bool RightAligned(XQTextLine* q, const ParaLines& para, int* moved, float x) {
  if (moved) *moved = 0;
  if (para.size() < 2) return false;
  const uint32_t first = q->count ? tlchar::CharCode(q->chars[0]) : 0;
  if (first == 0x2022 || first == 0x25CF || first == 0x25AA || first == 0x2013) return false;
  int count = 0;
  for (size_t i = 0; i + 1 < para.size(); ++i) {
    const float r = RightDiff(para[i]), l = LeftDiff(para[i]);
    if (std::fabs(r) < x || std::fabs(l) > 10 * std::fabs(r)) {
      ++count;
    } else {
      if (moved) ++*moved;
      if (std::fabs(r) > 4 * x) return false;
    }
  }
  return 100.0f / float(para.size() - 1) * float(count) > 60;
}

// Lines but the last flush both sides, the last no wider than the one
// before and flush at the side the lines start from: the left, or the
// right for text that reads right to left (whose short last line is
// ragged at its left).
bool Justified(XQTextLine* q, const ParaLines& para, float x) {
  const size_t k = para.size() - 1;
  if (k < 2) return false;
  XQTextLine* end = para.back();
  XQTextLine* before = para[k - 1];
  if ((end->bbox.right - end->bbox.left) > (before->bbox.right - before->bbox.left) + x) return false;
  for (size_t i = 1; i + 1 < k; ++i) {
    if (std::fabs(LeftDiff(para[i])) > x || std::fabs(RightDiff(para[i])) > x) return false;
  }
  if (std::fabs(RightDiff(q)) <= x && std::fabs(LeftDiff(before)) <= x) return true;
  return std::fabs(LeftDiff(q)) <= x && std::fabs(RightDiff(before)) <= x && xqTLReadsRightToLeft(q);
}

// Whether a line and the next stand about one middle, within x on what
// their two sides differ, counting the first's closing blanks or not, and
// the next's.
bool MiddlesAgree(const XQTextLine* l, float x) {
  const XQTextLine* n = l->next;
  const std::pair<float, float> a[2] = {{l->bbox.left, l->bbox.right},
                                        xqTLReachWithClosingBlanks(l, l->bbox.left, l->bbox.right)};
  const std::pair<float, float> b[2] = {{n->bbox.left, n->bbox.right},
                                        xqTLReachWithClosingBlanks(n, n->bbox.left, n->bbox.right)};
  for (const auto& [al, ar] : a) {
    for (const auto& [bl, br] : b) {
      const float dl = bl - al, dr = br - ar;
      if (dl * dr < 0 && std::fabs(std::fabs(dl) - std::fabs(dr)) <= x) return true;
    }
  }
  return false;
}

bool Centred(XQTextLine* q, const ParaLines& para, float x) {
  if (para.size() == 1) {
    const XQDisplayRect g = GalleyBox(q);
    return std::fabs((q->bbox.left - g.left) + (q->bbox.right - g.right)) < x;
  }
  float s = 0, w = 0;
  for (size_t i = 0; i + 1 < para.size(); ++i) {
    const float l = LeftDiff(para[i]), r = RightDiff(para[i]);
    if (std::fabs(l) > 0.6f || std::fabs(r) > 0.6f) {
      // Only lines whose ends lie apart either way ask for their blanks.
      if (!(l * r < 0 && (std::fabs(std::fabs(l) - std::fabs(r)) <= x || MiddlesAgree(para[i], x)))) return false;
    }
    s += std::fabs(l) + std::fabs(r);
    w += para[i]->bbox.right - para[i]->bbox.left;
  }
  if (w <= 0) return false;
  return 100.0f / w * s > (para.size() == 2 ? 0.5f : 1.0f);
}

// A line alone in its paragraph, among others in its box, shows its
// alignment only by its place in the box. Its middle on the box's says
// little when it is the line that made the box as wide as it is: set from
// the box's left, it is a left-set line (a longer one wrapped centred under
// it). It is centred when it stands clear of both sides by more than an em,
// or closer to them when a paragraph beside it is centred too.
bool CentredAmongParas(XQTextLine* q, const ParaLines& para, float x, bool ask_neighbours) {
  if (para.size() != 1 || q->count == 0 || !Centred(q, para, x)) return false;
  const XQDisplayRect g = GalleyBox(q);
  const float before = q->bbox.left - g.left, after = g.right - q->bbox.right;
  if (before <= x) return false;
  const float em = q->fontSize > 0 ? q->fontSize : xqTLGetFontSize(q);
  if (before > em && after > em) return true;
  if (!ask_neighbours) return false;
  XQTextLine* prev = q->prev && SameGalley(q, q->prev) ? xqTLParaFirstLine(q->prev) : nullptr;
  if (prev && xqTLParaGetAlign(prev) == 'C') return true;
  XQTextLine* next = para.back()->next;
  if (!next || !SameGalley(q, next) || next->count == 0) return false;
  const ParaLines after_para = xqTLParaLinesFrom(next);
  return after_para.size() == 1 ? CentredAmongParas(next, after_para, x, false)
                                 : Centred(next, after_para, x) && !LeftAligned(next, after_para, x);
}

// A paragraph of one line has no second line to tell its alignment by.
// A line that reads right to left starts at the right: ending at its
// box's right edge, it is set flush right there, and a shorter or longer
// text keeps that edge (set from the left, the shorter text's line started
// in from the margin, the longer one's run-on line stood at the left).
// Left to right, a line alone is read by its place on the page as the
// page's boxes are made, and a centred one by xqTLCentredByPlace.
char OneLineAlign(XQTextLine* q, float x) {
  XQGalley* g = xqTLGalleyOfLine(q);
  // A cell's line is told by its cell (xqTLAlignInCell).
  if (!g || q->count == 0 || g->cellRight > g->cellLeft || xqTLLineIsVertical(q)) return 'L';
  const XQDisplayRect box = GalleyBox(q);
  return std::fabs(box.right - q->bbox.right) < x && xqTLReadsRightToLeft(q) ? 'R' : 'L';
}

}  // namespace

bool xqTLIsLeftAligned(XQTextLine* q, float x) { return LeftAligned(q, xqTLParaLinesFrom(q), x); }

bool xqTLIsRightAligned(XQTextLine* q, int* moved, float x) { return RightAligned(q, xqTLParaLinesFrom(q), moved, x); }

bool xqTLIsJustified(XQTextLine* q, float x) { return Justified(q, xqTLParaLinesFrom(q), x); }

bool xqTLIsCentred(XQTextLine* q, float x) { return Centred(q, xqTLParaLinesFrom(q), x); }

char xqTLAlignInCell(XQTextLine* q, float start, float end) {
  const XQGalley* g = q ? xqTLGalleyOfLine(q) : nullptr;
  if (!g || !(g->cellRight > g->cellLeft) || !(end > start)) return 'L';
  const float em = q->fontSize > 0 ? q->fontSize : xqTLGetFontSize(q);
  const float before = start - g->cellLeft, after = g->cellRight - end;
  // A cell's padding is the same on both sides: a line that nearly fills
  // the cell has about equal room either side whichever way it was set,
  // and reads as set from the left.
  if (std::fabs(before - after) < 0.25f * em && std::min(before, after) > em) return 'C';
  if (after >= -0.5f && after <= em && before > after + 2 * em) return 'R';
  return 'L';
}

int xqTLComputeTextAlign(XQTextLine* q) {
  if (!q) return 0;
  char code = 'L';
  const std::vector<XQTextLine*> para = xqTLParaLinesFrom(q);
  if (q->next && SameGalley(q, q->next)) {
    const float x = xqTLQuarterSize(q);
    int moved = 0;
    const bool lt = LeftAligned(q, para, x), rt = RightAligned(q, para, &moved, x);
    const bool j = Justified(q, para, x);
    const bool ct = para.size() == 1 ? CentredAmongParas(q, para, x, true) : Centred(q, para, x);
    // Lines that end together read as justified only when their spacing
    // shows it: ragged lines whose ends happen to meet keep the font's
    // spaces, and read so, every edit spread them to the measure.
    const bool spread = (j || (lt && rt && !ct)) && SpreadToMeasure(para);
    // Text that reads right to left starts at the right: lines that meet
    // at both sides unspread were set flush right there, ragged at the
    // left where a shorter word left more room.
    const char ragged = rt && xqTLReadsRightToLeft(q) ? 'R' : 'L';
    if (j) {
      code = spread && EvenWordSpaces(para) ? 'F' : ragged;
    } else if (lt) {
      if (rt && !ct) {
        code = spread ? 'F' : ragged;
      } else if ((rt || moved > 0) && !ChainHasBreak(q)) {
        XQTextLine* n = q->next;
        code = (!n->next && n->count && ct) ? 'C' : 'L';
      } else {
        code = (ct && xqTLEndsPara(q->next) && !ChainHasBreak(q)) ? 'C' : 'L';
      }
    } else if (rt && para.size() == 2 && std::fabs(para[1]->bbox.left - GalleyBox(q).left) < x &&
               (EndsInBrokenWord(q) || (q->bbox.left > para[1]->bbox.left + x && SpreadApart(q, para[1])))) {
      // Two lines to the measure, the first indented and ending in a broken
      // word, or spread otherwise than the second: justified text with its
      // first line indented (its paragraph goes on past the box), for
      // right-aligned text is not hyphenated and keeps its word spaces.
      code = 'F';
    } else if (rt != ct) {
      code = rt ? 'R' : 'C';
    }
    // A paragraph of two lines whose first is spread to its measure (its
    // word spaces evenly wider than the space, the last line shorter) is
    // justified text: a list item's lines start apart and its label is
    // never flush right, and read as set from the left, its first line
    // lost its spread at the next edit.
    if (code == 'L' && para.size() == 2 && para[1]->count && !ChainHasBreak(q) &&
        para[1]->bbox.right < q->bbox.right - x && SpreadEvenly(q)) {
      code = 'F';
    }
    if (code == 'L' && para.size() == 1) code = OneLineAlign(q, x);
  } else if (para.size() == 1 && Centred(q, para, xqTLQuarterSize(q)) &&
             std::fabs(q->bbox.left - GalleyBox(q).left) > xqTLQuarterSize(q)) {
    code = 'C';
  } else if (para.size() == 1) {
    code = OneLineAlign(q, xqTLQuarterSize(q));
  }
  // A list item is set from its label on: a line of one that spans the
  // galley's indent to its far side reads as centred or flush right. A
  // short line led by a number may be a centred heading ("2. Results").
  if (code == 'C' || code == 'R') {
    const XQTLLabelKind label = xqTLLineListLabel(q);
    const XQDisplayRect g = GalleyBox(q);
    if (label == kXQLabelBullet || label == kXQLabelDash ||
        (label != kXQLabelNone && 2 * (q->bbox.right - q->bbox.left) > g.right - g.left)) {
      code = 'L';
    }
  }
  return xqTLSetTextAlign(q, code);
}

namespace {

// Where a galley's characters and lines stood before a turn made to read
// them: the turn and its way back agree only to rounding, and a line whose
// glyphs came back a hair off no longer stood as read, so that an edit
// anywhere in its box set the line anew (its breaks and hyphens lost).
class PlacesBeforeReadingTurn {
 public:
  explicit PlacesBeforeReadingTurn(XQGalley* galley) : galley_(galley) {
    int walked = 0;
    for (XQTextLine* l = galley->firstLine; l && l->galley == &galley->group.header && walked < kXQMaxGalleyLines;
         l = l->next, ++walked) {
      lines_.push_back({l, l->bbox, l->startX, l->endX, l->origin, l->baseline});
      for (int i = 0; i < l->count; ++i) {
        XQTextVisual* c = l->chars[i];
        if (!c) continue;
        Char& k = chars_.emplace_back();
        k.c = c;
        std::memcpy(k.matrix, c->matrix, sizeof k.matrix);
        k.bbox = c->header.bbox;
      }
    }
  }

  // Puts back each place the way back left within rounding of where it
  // was; a place the reading moved further stays as it is now.
  void Restore() const {
    std::unordered_map<const XQTextVisual*, const Char*> saved;
    saved.reserve(chars_.size());
    for (const Char& k : chars_) saved.emplace(k.c, &k);
    std::unordered_map<const XQTextLine*, bool> present;
    int walked = 0;
    for (XQTextLine* l = galley_->firstLine; l && l->galley == &galley_->group.header && walked < kXQMaxGalleyLines;
         l = l->next, ++walked) {
      present.emplace(l, true);
      for (int i = 0; i < l->count; ++i) {
        XQTextVisual* c = l->chars[i];
        const auto it = c ? saved.find(c) : saved.end();
        if (it == saved.end()) continue;
        const Char& k = *it->second;
        bool near = Near(k.bbox, c->header.bbox);
        for (int m = 0; m < 6 && near; ++m) near = Near(k.matrix[m], c->matrix[m]);
        if (!near) continue;
        std::memcpy(c->matrix, k.matrix, sizeof k.matrix);
        c->header.bbox = k.bbox;
      }
    }
    for (const Line& w : lines_) {
      XQTextLine* l = w.line;
      if (!present.count(l)) continue;
      if (Near(w.bbox, l->bbox) && Near(w.startX, l->startX) && Near(w.endX, l->endX) && Near(w.origin.x, l->origin.x) &&
          Near(w.origin.y, l->origin.y) && Near(w.baseline, l->baseline)) {
        l->bbox = w.bbox;
        l->startX = w.startX;
        l->endX = w.endX;
        l->origin = w.origin;
        l->baseline = w.baseline;
      }
    }
  }

 private:
  struct Char {
    XQTextVisual* c;
    float matrix[6];
    XQRect bbox;
  };
  struct Line {
    XQTextLine* line;
    XQRect bbox;
    float startX, endX;
    XQPoint origin;
    float baseline;
  };
  // Rounding of a turn and its way back: a few units in the last place of
  // a page coordinate, far below anything a reading moves.
  static bool Near(float a, float b) {
    if (a == b) return true;
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    return std::fabs(a - b) <= 1e-5f * std::max(1.0f, std::max(std::fabs(a), std::fabs(b)));
  }
  static bool Near(const XQRect& a, const XQRect& b) {
    return Near(a.left, b.left) && Near(a.right, b.right) && Near(a.top, b.top) && Near(a.bottom, b.bottom);
  }

  XQGalley* galley_;
  std::vector<Char> chars_;
  std::vector<Line> lines_;
};

}  // namespace

namespace {

int AnalyseAsSet(XQGalley* galley) {
  XQTextLine* first = galley->firstLine;
  XQTextLine* last = xqTLGalleyLastLine(galley);
  while (last && last->count == 0 && last != first) last = last->prev;
  if (last && !xqTLEndsPara(last) && !(last->next && SameGalley(last, last->next))) {
    const int status = EndParagraphAt(last);
    if (status) return status;
  }
  MeasureKeep measures;
  int status = xqTLComputeParaLeading(first);
  if (status) return status;
  // Both alignment passes, and the paragraph breaks between them (which add
  // paragraph marks only), change no character's size: one quarter size
  // serves them all.
  QuarterSizeHold hold(first);
  hold.measures = &measures.lines;
  auto each_para = [&](auto fn) {
    int walked = 0;
    for (XQTextLine* q = first; q && walked < kMaxWalk; ++walked) {
      const int s = fn(q);
      if (s) return s;
      XQTextLine* end = xqTLParaLastLine(q);
      if (!end || !end->next || !SameGalley(q, end->next)) break;
      q = end->next;
    }
    return 0;
  };
  // The lines of the galley that end a paragraph: the indent pass only
  // ever adds paragraph ends.
  auto para_ends = [&] {
    size_t n = 0;
    int walked = 0;
    for (XQTextLine* l = first; l && SameGalley(first, l) && walked < kMaxWalk; l = l->next, ++walked) {
      if (xqTLEndsPara(l)) ++n;
    }
    return n;
  };
  {
    LeftRunHold left_runs;
    if ((status = each_para(xqTLComputeTextAlign))) return status;
  }
  const size_t ends_before = para_ends();
  if ((status = xqTLComputeIndentParaBreaks(first))) return status;
  // The alignment pass reads the paragraphs' lines, marks and measures,
  // none of which it changes: when the indent pass added no paragraph end,
  // a second pass would only give every paragraph its alignment again.
  if (para_ends() != ends_before) {
    LeftRunHold left_runs;
    if ((status = each_para(xqTLComputeTextAlign))) return status;
  }
  xqTLJustifyFullTwoLineParas(first);
  if ((status = xqTLComputeSpaceAfter(first))) return status;
  return xqTLComputeIndents(first);
}

}  // namespace

namespace {

// Lines at a slant step along the page's level from one to the next, by
// as much as their pitch and slant make: read as the page stands, their
// ends can line up where the text is ragged, or sit about one middle, and
// the paragraph read as set flush right or centred was set so in the
// lines' own frame, moving each line along itself at every edit. Read
// level, as the reflow sets them, such a paragraph whose lines are not so
// set is set from its start.
int CheckSlantedAlignment(XQGalley* galley, XQPage* page, size_t marked_before) {
  bool level = false;
  XQMatrix back{};
  if (const int status = xqTLGalleyTurnLevel(galley, &back, &level)) return status;
  if (!level) return 0;
  int status = 0;
  {
    QuarterSizeHold hold(galley->firstLine);
    int walked = 0;
    for (XQTextLine* q = galley->firstLine; q && !status && walked < kMaxWalk; ++walked) {
      const char align = xqTLParaGetAlign(q);
      if (align == 'R' || align == 'C') {
        const std::vector<XQTextLine*> para = xqTLParaLinesFrom(q);
        const float x = xqTLQuarterSize(q);
        const bool holds = align == 'R' ? RightAligned(q, para, nullptr, x) : Centred(q, para, x);
        if (!holds) status = xqTLSetTextAlign(q, 'L');
      }
      XQTextLine* end = xqTLParaLastLine(q);
      if (!end || !end->next || !SameGalley(q, end->next)) break;
      q = end->next;
    }
  }
  const size_t marked_after = page ? xqPageModified(page).size() : 0;
  std::vector<XQVisual*> turn_marked;
  if (page && marked_after > marked_before) {
    const std::vector<XQVisual*>& now = xqPageModified(page);
    turn_marked.assign(now.begin() + std::ptrdiff_t(marked_before), now.end());
  }
  if (const int undone = xqTLGalleyTurnBack(galley, back)) return status ? status : undone;
  for (XQVisual* v : turn_marked) xqPageUnmarkModified(page, v);
  return status;
}

}  // namespace

int xqTLGalleyAnalyse(XQGalley* galley) {
  if (!galley || !galley->firstLine) return 0;
  // Lines turned upside down or mirrored are read in their own frame, where
  // they start at the left and follow downwards as upright lines do. The
  // turn is a way of reading, not an edit: what it marked for writing is
  // let go again once the lines stand where they stood.
  XQPage* page = xqTLGalleyPage(galley);
  const size_t marked_before = page ? xqPageModified(page).size() : 0;
  bool turned = false;
  XQMatrix back{};
  const bool leftwards = xqTLGalleyGrowsLeftwards(galley);
  std::optional<PlacesBeforeReadingTurn> places;
  if (leftwards) places.emplace(galley);
  // So are lines upright on the page's own space, which the page's /Rotate
  // shows turned a quarter, each a paragraph of its own: as shown they run
  // up or down, and their places along them tell no alignment (a label
  // alone read as centred moved off its field at an edit).
  const bool alone_quarter = page && xqPageGetQuadrant(page) % 2 != 0 && xqTLGalleyReadingQuadrant(galley) == 0;
  if (const int status = xqTLGalleyTurnUpright(galley, &back, &turned, alone_quarter)) return status;
  std::vector<XQVisual*> turn_marked;
  if (turned && page) {
    const std::vector<XQVisual*>& now = xqPageModified(page);
    if (now.size() > marked_before) turn_marked.assign(now.begin() + std::ptrdiff_t(marked_before), now.end());
  }
  // Turned upright, the galley is straight: its frame, reflected with its
  // lines, reads as turned a half turn, and the straighten bracket of the
  // passes below turned it so, setting the lines mirrored again (their
  // ragged starts read as a hanging first line).
  // Lines at a slant are read level too, as the reflow sets them: read as
  // the page stands, each line starts further along the page's level than
  // the one over it by as much as the pitch and slant make, and the
  // paragraph was cut there and given indents it does not have.
  bool level = false;
  if (!turned) {
    if (const int status = xqTLGalleyTurnLevel(galley, &back, &level)) return status;
    if (level && page) {
      const std::vector<XQVisual*>& now = xqPageModified(page);
      if (now.size() > marked_before) turn_marked.assign(now.begin() + std::ptrdiff_t(marked_before), now.end());
    }
  }
  if (turned || level) ++galley->straightenDepth;
  const int status = AnalyseAsSet(galley);
  if (turned || level) --galley->straightenDepth;
  if (turned || level) {
    if (const int undone = xqTLGalleyTurnBack(galley, back)) return status ? status : undone;
    if (places && turned) places->Restore();
    if (page) {
      const std::vector<XQVisual*>& now = xqPageModified(page);
      if (now.size() > marked_before) turn_marked.assign(now.begin() + std::ptrdiff_t(marked_before), now.end());
    }
    for (XQVisual* v : turn_marked) xqPageUnmarkModified(page, v);
    return status;
  }
  return status ? status : CheckSlantedAlignment(galley, page, marked_before);
}

}  // namespace kyv::Qestra

// ---- Character insertion and deletion ----

namespace kyv::Qestra {

SDF::Obj* xqTLCopyParaDict(SDF::Obj* dict) {
  if (!dict || !xqObjIsKind(dict, 1) || !xqObjGetKyvDoc(dict)) return nullptr;
  SDF::Obj* copy = xqObjCreateIndirectDict(xqObjGetKyvDoc(dict));
  xqDictCopyInto(copy, dict);
  return copy;
}

namespace {

// Lines outside galleys are written from their characters' records: every
// character of a changed line must be, or its text object goes with the
// one that changed.
int MarkLooseLine(XQTextLine* line) {
  if (!line) return 0;
  // A column is written from its glyphs' records too.
  if (line->galley) return xqTLMarkColumnsWritten(line);
  for (int i = 0; i < line->count; ++i) {
    if (xqTLIsControlChar(line->chars[i])) continue;
    const int status = xqPageMarkModified(line->page, &line->chars[i]->header);
    if (status) return status;
  }
  return 0;
}

// After a deletion moved the rest of the line: its marks and its box, once
// for all the characters taken; the first failure stands.
int MarkAndMeasure(XQTextLine* line, int status) {
  const int marked = MarkLooseLine(line);
  xqTLComputeBBox(line);
  return status ? status : marked;
}

// A deletion that went well is one step to undo; one that failed puts the
// line back as the edit found it.
int KeepDeletion(XQUndoEdit& edit, int status) {
  if (status) return status;
  edit.Commit();
  yzvErrorClear();
  return 0;
}

// The line as a character edit leaves it: changed and moved, and its
// paragraph waiting for the reflow.
void MarkEdited(XQTextLine* line) {
  line->changed = line->moved = 1;
  line->edited = 1;
  line->reflowLast = 1;
}

// The dictionary for a paragraph end put into the line's paragraph: a copy
// of the paragraph's own, or the paragraph's own where it cannot be copied.
SDF::Obj* CopyParaDict(XQTextLine* line) {
  SDF::Obj* dict = xqTLParaDict(line);
  SDF::Obj* copy = xqTLCopyParaDict(dict);
  return copy ? copy : dict;
}

// The direction a character runs in on the page (its matrix's x axis)
// when the page shows it sideways or at a slant; false for text level as
// shown, which runs along display x (leftwards as well, upside down or
// mirrored). Display x gives the letters of a line shown sideways on a
// page turned by /Rotate no width, and those of one slanting leftwards
// part of theirs: new letters measured so pile up off the line.
// The direction down a column (against the matrix's y axis) for a
// character of vertical writing whose quad stands as a column's does.
bool ColumnDown(const XQTextVisual* c, double* dx, double* dy) {
  const XQPoint* q = c->header.quad;
  const double bx = double(q[3].x) - q[0].x, by = double(q[3].y) - q[0].y;
  const double yx = c->matrix[2], yy = c->matrix[3];
  const double base = std::hypot(bx, by), up = std::hypot(yx, yy);
  if (!(base > 0) || !(up > 0) || !std::isfinite(base) || !std::isfinite(up)) return false;
  if (bx * yx + by * yy >= 0 || std::fabs(bx * yy - by * yx) > 1e-3 * base * up) return false;
  if (!xqTLCharIsVertical(c)) return false;
  *dx = -yx / up;
  *dy = -yy / up;
  return true;
}

// TurnedDirection of a character that runs down no column.
bool TurnedAcross(const XQTextLine* line, const XQTextVisual* c, double* dx, double* dy) {
  const double a = c->matrix[0], b = c->matrix[1];
  const double len = std::hypot(a, b);
  if (!(len > 0) || !std::isfinite(len)) return false;
  // How far the axis climbs as the page is shown.
  double rise = b;
  if (xqPageGetQuadrant(line->page) != 0) {
    rise = double(xqPageToDisplay(line->page, XQPoint{float(a), float(b)}).y) -
           xqPageToDisplay(line->page, XQPoint{0, 0}).y;
  }
  if (std::fabs(rise) < 1e-4 * len) return false;
  // Vertical writing runs down its glyphs' other axis: it is measured
  // along display x as before (down its column on a page turned a quarter).
  if ((xqPageGetQuadrant(line->page) != 0 || a < 0) && xqTLCharIsVertical(c)) return false;
  *dx = a / len;
  *dy = b / len;
  return true;
}

// ColumnDown, or for a glyph its vertical font sets across in a column (a
// Latin letter a page holds so, in a cell of its own), the way down the
// column: moved across, it left the column and the glyphs after it.
bool CellDown(const XQTextLine* line, const XQTextVisual* c, double* dx, double* dy) {
  if (ColumnDown(c, dx, dy)) return true;
  if (xqTLIsControlChar(c) || !xqTLCharIsVertical(c) || xqTextIsColumn(c) || !xqTLLineIsVertical(line)) return false;
  const double yx = c->matrix[2], yy = c->matrix[3];
  const double up = std::hypot(yx, yy);
  if (!(up > 0) || !std::isfinite(up)) return false;
  *dx = -yx / up;
  *dy = -yy / up;
  return true;
}

bool TurnedDirection(const XQTextLine* line, const XQTextVisual* c, double* dx, double* dy) {
  if (!c) return false;
  // A column on an upright page runs down it: display x gives its glyphs
  // no advance.
  if (xqPageGetQuadrant(line->page) == 0 && CellDown(line, c, dx, dy)) return true;
  return TurnedAcross(line, c, dx, dy);
}

void ShiftRange(XQTextLine* line, int from, int to, float dx);

void ShiftRest(XQTextLine* line, int from, float dx) { ShiftRange(line, from, line->count, dx); }

// The character whose direction moves the line's characters from `from`
// on: the first of them, or for a control there (a column's paragraph end,
// which has no glyph to tell a way down), the glyph before it when that
// runs down a column. Moved across instead, the end stood beside the
// column, and each glyph typed at the column's end, placed where the end
// starts, went into the cell of the one before.
const XQTextVisual* ShiftGuide(const XQTextLine* line, int from) {
  if (from < 0 || from >= line->count) return nullptr;
  const XQTextVisual* c = line->chars[from];
  if (!c || from == 0 || !xqTLIsControlChar(c)) return c;
  const XQTextVisual* before = line->chars[from - 1];
  double cx = 0, cy = 0;
  return before && !xqTLIsControlChar(before) && CellDown(line, before, &cx, &cy) ? before : c;
}

// Moves the characters from..to (not including to) along the line.
void ShiftRange(XQTextLine* line, int from, int to, float dx) {
  if (std::fabs(dx) < 1e-6f) return;
  to = std::min(to, line->count);
  XQPoint d = xqPageDeltaFromDisplay(line->page, dx, 0);
  double ux = 0, uy = 0;
  const XQTextVisual* guide = ShiftGuide(line, from);
  // A turned line moves along itself.
  if (guide && TurnedDirection(line, guide, &ux, &uy)) d = XQPoint{float(dx * ux), float(dx * uy)};
  // A column is written glyph by glyph, never as a galley's lines: the
  // glyphs it moves are written again where they now stand.
  double cx = 0, cy = 0;
  const bool column = guide && CellDown(line, guide, &cx, &cy);
  for (int i = from; i < to; ++i) {
    xqTLMoveChar(line->chars[i], d);
    if (column && line->chars[i] && !xqTLIsControlChar(line->chars[i])) {
      xqPageMarkModified(line->page, &line->chars[i]->header);
    }
  }
}

// How far from a to b along the direction (ux, uy) in the page's space.
float Along(XQPoint a, XQPoint b, double ux, double uy) {
  return float((b.x - a.x) * ux + (b.y - a.y) * uy);
}

float Advance(XQTextLine* line, const XQTextVisual* c) {
  double ux = 0, uy = 0;
  if (TurnedDirection(line, c, &ux, &uy)) {
    // A letter its vertical font sets across in a column takes its cell,
    // an em down the column: along it, its start and end are level.
    double cx = 0, cy = 0;
    if (xqPageGetQuadrant(line->page) == 0 && !xqTLIsControlChar(c) && !ColumnDown(c, &cx, &cy) &&
        xqTLCharIsVertical(c) && !xqTextIsColumn(c) && xqTLLineIsVertical(line)) {
      return float(std::hypot(double(c->matrix[2]), double(c->matrix[3])));
    }
    return Along(xqTLCharStart(c), xqTLCharEnd(c), ux, uy);
  }
  const XQDisplayPoint a = xqPageToDisplay(line->page, xqTLCharStart(c));
  const XQDisplayPoint b = xqPageToDisplay(line->page, xqTLCharEnd(c));
  return b.x - a.x;
}

// The gap a space of `font` at `size` (or the model's size) opens along
// the model's line: the font's own space, else a quarter em.
float SpaceGap(XQTextLine* line, const XQTextVisual* model, PDF::YzvFont* font, float size) {
  const int32_t code = font ? xqFontCodeForUnicode(font, 32) : -1;
  int flag = 0;
  float w = code >= 0 ? xqFontAdvance(font, code, &flag) : 0;
  if (!(w > 0) || flag || !std::isfinite(w)) w = 250;
  const float unit = font && std::isfinite(font->fontMatrix[0]) && font->fontMatrix[0] > 0 ? font->fontMatrix[0] : 0.001f;
  // The model's matrix holds its size and horizontal scale.
  float scale = std::hypot(model->matrix[0], model->matrix[1]);
  if (size > 0.0005f && model->fontSize != 0) scale *= size / std::fabs(model->fontSize);
  const float gap = unit * w * scale;
  if (!std::isfinite(gap) || gap <= 0) return 0;
  // A line set right to left as shown moves on leftwards.
  return Advance(line, model) < 0 ? -gap : gap;
}

// The room the character at index takes up as set: from its start to the
// next character's on the line, its spacing included, when that one follows
// it closely; else its glyph's advance. A line set with its letters closed
// up gave back the full glyph for each deleted one, and a word replaced
// there ran into the word before it.
float PlacedAdvance(XQTextLine* line, int index) {
  const XQTextVisual* c = line->chars[index];
  const float glyph = Advance(line, c);
  if (index + 1 >= line->count) return glyph;
  const XQTextVisual* n = line->chars[index + 1];
  if (xqTLIsControlChar(n) && xqTLCharCode(n) != kXQCharSyntheticSpace) return glyph;
  double ux = 0, uy = 0;
  float d = 0;
  if (TurnedDirection(line, c, &ux, &uy)) {
    d = Along(xqTLCharStart(c), xqTLCharStart(n), ux, uy);
  } else {
    d = xqPageToDisplay(line->page, xqTLCharStart(n)).x - xqPageToDisplay(line->page, xqTLCharStart(c)).x;
  }
  const float size = c->size > 0 ? c->size : std::fabs(c->fontSize);
  // Only the character's own spacing: a wider distance is a gap of the
  // line. A line running leftwards as shown measures both the other way.
  if ((d >= 0) == (glyph >= 0) && std::fabs(d - glyph) <= 0.2f * size) return d;
  // A space drawn from inside the glyph before it (the stand-in a ligature's
  // typesetter left for its last letter): the glyph's room ends where the
  // space starts, the space's own reaching on to the glyph's end. Counted
  // at full advance, deleting a word with such a ligature on a line that
  // is not set again (one drawn mirrored, alone) moved its new text back
  // into the word before by half the ligature.
  if ((d >= 0) == (glyph >= 0) && std::fabs(d) < std::fabs(glyph) && !xqTLIsControlChar(n) &&
      xqTLCharCode(n) == 32) {
    return d;
  }
  // A letter and the accents drawn over it (in any order) take the room of
  // one: counted at full advance each, deleting them closed the text after
  // them up into the word before.
  if (d >= 0 && glyph > 0 && d < glyph && xqMarksOneLetter(line, index)) return d;
  return glyph;
}

// The glyph at index, whose follower is deleted, notes its advance to it
// without the text's own spacing (with a kerning or an offset the file set
// after it), as a line's copy reads it, where that or its spacing opens a
// gap past its width: left ending its line, it keeps both once text
// follows it on its line again. A gap of words noted to its follower stays.
void NoteOwnAdvance(XQTextLine* line, int index) {
  XQTextVisual* c = line->chars[index];
  if (!c || index + 1 >= line->count || xqTLIsControlChar(c) || xqTLCharCode(c) == 32) return;
  if (c->gapNext && c->gapNext != c) return;
  const XQTextVisual* n = line->chars[index + 1];
  if (!n || xqTLIsControlChar(n)) return;
  const float space = xqTLSpaceWidth(c);
  if (!(space > 0)) return;
  float wanted = 0, held = 0;
  xqTLSpacingOf(c, false, &wanted, &held);
  const float natural = PlacedAdvance(line, index) - held;
  const float width = xqPageToDisplay(line->page, xqTLCharEnd(c)).x - xqPageToDisplay(line->page, xqTLCharStart(c)).x;
  const float size = c->size > 0 ? c->size : std::fabs(c->fontSize);
  if (natural > 0 && (std::fabs(natural - width) > 1e-3f * size || std::fabs(held) > 1e-3f * size)) {
    c->gapNext = c;
    c->gapSpaces = natural / space;
  } else if (c->gapNext == c) {
    c->gapNext = nullptr;
    c->gapSpaces = 0;
  }
}

// Whether c is one of the line's characters; looked for outwards from
// index, where the model of an insertion stands.
bool HoldsChar(const XQTextLine* line, const XQTextVisual* c, int index) {
  for (int i = std::min(index, line->count) - 1; i >= 0; --i) {
    if (line->chars[i] == c) return true;
  }
  for (int i = std::max(index, 0); i < line->count; ++i) {
    if (line->chars[i] == c) return true;
  }
  return false;
}

// The character of the line whose start gives the baseline at index: the
// nearest printing one, those after index first (the insertion goes before
// them), else any character of the line.
const XQTextVisual* BaselineChar(const XQTextLine* line, int index) {
  if (line->count <= 0) return nullptr;
  index = std::clamp(index, 0, line->count);
  for (int i = index; i < line->count; ++i) {
    if (!xqTLIsControlChar(line->chars[i])) return line->chars[i];
  }
  for (int i = index - 1; i >= 0; --i) {
    if (!xqTLIsControlChar(line->chars[i])) return line->chars[i];
  }
  return line->chars[std::min(index, line->count - 1)];
}

// The colour a new character is asked to take (without alternate, as its
// own copy would hold it) is the document's shared record it already
// refers to, field for field: a private copy would be the same colour
// again, some ninety bytes for every character of a long insertion.
bool SharesColour(const XQTextColourRef& ref, const XQColour& asked) {
  const XQColour* shared = ref.own ? nullptr : ref.shared;
  return shared && !shared->alternate && !asked.alternate && shared->type == asked.type &&
         shared->count == asked.count && std::memcmp(shared->c, asked.c, sizeof asked.c) == 0 &&
         shared->tag == asked.tag && std::memcmp(shared->colorant, asked.colorant, sizeof asked.colorant) == 0 &&
         shared->table == asked.table && shared->tableSize == asked.tableSize && shared->entries == asked.entries;
}

// How far from `from` to `to` along the line of `c`, as ShiftRest moves.
float ShiftOf(XQTextLine* line, const XQTextVisual* c, XQPoint from, XQPoint to) {
  double tx = 0, ty = 0;
  if (TurnedDirection(line, c, &tx, &ty)) return Along(from, to, tx, ty);
  return xqPageToDisplay(line->page, to).x - xqPageToDisplay(line->page, from).x;
}

// Moves the line's glyph at index to the offsets from the character before
// it, alone: how far its end went along the line, as ShiftRest moves what
// follows.
float ToOffsets(XQTextLine* line, int index, const XQGlyphOffsets& by) {
  XQGlyphOffsets now;
  if (!xqTLGlyphOffsets(line, index, &now)) return 0;
  XQTextVisual* c = line->chars[index];
  const double len = std::hypot(double(c->matrix[0]), double(c->matrix[1]));
  const double ux = c->matrix[0] / len, uy = c->matrix[1] / len;
  // Only a glyph that stood over its letter is moved along: one that stood
  // apart from it takes the gap the new text gives it.
  const double back = by.overlap > 0.01f ? double(by.overlap) - now.overlap : 0.0;
  const double up = double(by.rise) - now.rise;
  // An offset past any a page's glyph stands at is none to keep.
  if (!std::isfinite(back) || !std::isfinite(up) || std::fabs(back) > 1e4 || std::fabs(up) > 1e4) return 0;
  if (std::fabs(back) < 1e-4 && std::fabs(up) < 1e-4) return 0;
  const XQPoint from = xqTLCharStart(c);
  xqTLMoveChar(c, XQPoint{float(-back * ux - up * uy), float(-back * uy + up * ux)});
  return ShiftOf(line, c, from, xqTLCharStart(c));
}

// How far what follows the line's glyph at index moves back over it for
// its own offset `follow` where it stood at `now`'s: ShiftRest's measure.
float FollowShift(XQTextLine* line, int index, const XQGlyphOffsets& by, float now) {
  if (!(by.follow > 0.01f) || !std::isfinite(by.follow) || by.follow > 1e4f) return 0;
  const XQTextVisual* c = line->chars[index];
  const double len = std::hypot(double(c->matrix[0]), double(c->matrix[1]));
  if (!(len > 0) || !std::isfinite(len)) return 0;
  const double back = double(by.follow) - now;
  const XQPoint from = xqTLCharEnd(c);
  const XQPoint to{float(from.x - back * c->matrix[0] / len), float(from.y - back * c->matrix[1] / len)};
  return ShiftOf(line, c, from, to);
}

// Where a character stands on its line's baseline: a vertical font's
// glyph set across by its foot (it hangs from its pen), any other by its
// start.
XQPoint BaselinePoint(const XQTextVisual* c) {
  XQPoint foot{};
  return xqTextAcrossFoot(c, &foot) ? foot : xqTLCharStart(c);
}

// Moves `c`, placed along its line from where `base` starts, across the
// line onto `base`'s baseline when one of the two is a vertical font's
// glyph set across: the pens of two such glyphs of two sizes, or of one
// and a glyph of a font across, are not at one height on a baseline.
void StandOnBaseline(XQTextVisual* c, const XQTextVisual* base) {
  if (!c || !base || c == base || xqTLIsControlChar(base)) return;
  if (!xqTLCharIsVertical(c) && !xqTLCharIsVertical(base)) return;
  XQPoint foot{};
  if (!xqTextAcrossFoot(c, &foot) && !xqTextAcrossFoot(base, &foot)) return;
  const XQPoint want = BaselinePoint(base), have = BaselinePoint(c);
  // Across the line only: along it the character stands where it goes.
  const double len = std::hypot(double(c->matrix[0]), double(c->matrix[1]));
  if (!(len > 0) || !std::isfinite(len)) return;
  const double nx = -c->matrix[1] / len, ny = c->matrix[0] / len;
  const double by = (double(want.x) - have.x) * nx + (double(want.y) - have.y) * ny;
  if (!std::isfinite(by) || std::fabs(by) <= 1e-5) return;
  xqTLMoveChar(c, XQPoint{float(by * nx), float(by * ny)});
}

XQTextVisual* NewPrintingChar(XQTextLine* line, int index, XQTextVisual* model, PDF::YzvFont* font, int32_t code,
                              float size, XQColour* fill, XQColour* stroke, bool shown_size,
                              const XQChar* glyph = nullptr) {
  XQPage* page = line->page;
  XQDoc* doc = xqPageGetDoc(page);
  XQTextVisual* c = xqTextCopy(model, page);
  if (c == model) return nullptr;
  if (!c->string || c->string->capacity < 1) {
    c->string = xqStringCreate(xqPageGetObjectChain(page), 1, __FILE__, __LINE__);
    if (!c->string) return nullptr;
  }
  c->string->length = 1;
  c->string->chars[0] = XQChar{};
  c->string->chars[0].ch = c->string->chars[0].code = uint16_t(code);
  if (glyph) c->string->chars[0].ch = glyph->ch;
  if (font != model->font) c->fontDict = nullptr;
  c->font = font;
  c->flags &= ~(kXQTextUnicode | kXQTextTab | kXQTextTabLeader | kXQTextSelected | kXQTextBreakAfter |
                kXQTextSoftHyphenAfter | kXQTextUnjoinedBefore | kXQTextJoinedBefore);
  xqTLSetCharVariation(c, 0);
  c->header.dict = nullptr;
  c->header.oid = 0;
  c->header.ignored = 0;
  c->nextRange = nullptr;
  c->rangeStart = 0;
  c->tabWidth = 0;
  // The room a fit spread after the model is no room of the copy's.
  c->spreadNext = nullptr;
  // Nor does the text the model's glyphs read by (an ActualText) say
  // anything of the new one.
  c->actualText = nullptr;
  // The copy's colours are its own: a later change must not reach the model.
  c->colourDoc = doc;
  xqTextColourInit(&c->fill, doc, xqTextColourGet(&model->fill));
  xqTextColourInit(&c->stroke, doc, xqTextColourGet(&model->stroke));
  auto colour_without_alternate = [](const XQColour& colour) {
    XQColour out = colour;
    out.alternate = nullptr;
    return out;
  };
  if (fill && !SharesColour(c->fill, colour_without_alternate(*fill))) {
    if (XQColour* own = xqTextColourModify(&c->fill, c->colourDoc)) {
      *own = *fill;
      own->alternate = nullptr;
    }
  }
  if (stroke && !SharesColour(c->stroke, colour_without_alternate(*stroke))) {
    if (XQColour* own = xqTextColourModify(&c->stroke, c->colourDoc)) {
      *own = *stroke;
      own->alternate = nullptr;
    }
  }
  if (shown_size) {
    // Text copied from elsewhere is as large as it was shown there, under
    // whatever matrix the model's font size is set in here.
    if (size > 0.0005f && std::fabs(xqTLCharShownSize(c) - size) > 0.0005f) xqTLCharScaleToSize(c, size);
  } else if (size > 0.0005f && c->fontSize != 0 && std::fabs(std::fabs(c->fontSize) - size) > 0.0005f) {
    const float ratio = size / std::fabs(c->fontSize);
    for (int i = 0; i < 4; ++i) c->matrix[i] *= ratio;
    c->size *= ratio;
    c->fontSize = c->fontSize < 0 ? -size : size;
  }
  // Placed where the character it goes before starts (after the last one
  // at the line's end), on the model's baseline: along the model's own
  // direction, so that a turned line stays turned.
  XQPoint at = xqTLCharStart(model);
  XQPoint target = at;
  bool moved = false;
  float gap = 0;
  if (index < line->count) {
    target = xqTLCharStart(line->chars[index]);
    moved = true;
  } else if (line->count > 0) {
    const XQTextVisual* last = line->chars[line->count - 1];
    target = xqTLCharEnd(last);
    moved = true;
    // After a space the font cannot show (a control, with no width of its
    // own) at the line's end, no character followed to take its gap: the
    // new one stands a space further on, or the words met.
    if (xqTLIsControlChar(last) && xqTLCharCode(last) == kXQCharSyntheticSpace) gap = SpaceGap(line, model, font, size);
  }
  // A model from another line (at a line's start the style is the last
  // letter of the line before) lends its style, not its baseline: the new
  // letters stood on the line above, and a reflow kept them there as risen.
  const XQTextVisual* on = model;  // the character whose start `at` is
  if (moved && !HoldsChar(line, model, index)) {
    if (const XQTextVisual* ref = BaselineChar(line, index)) {
      at = xqTLCharStart(ref);
      on = ref;
    }
  }
  if (moved) {
    double dx = model->matrix[0], dy = model->matrix[1];
    // In a column the new glyph goes down it, not across.
    const bool down = ColumnDown(model, &dx, &dy);
    const double len = std::hypot(dx, dy);
    if (len > 0 && std::isfinite(len)) {
      dx /= len;
      dy /= len;
    } else {
      dx = 1;
      dy = 0;
    }
    const double along = (double(target.x) - at.x) * dx + (double(target.y) - at.y) * dy + gap;
    at = XQPoint{float(at.x + along * dx), float(at.y + along * dy)};
    // Down a column, a glyph typed after the model at the column's end
    // starts no higher than the model ends, and the end moves down to it:
    // an end read after a letter set across stood at the top of the
    // letter's cell, and the letters deleted, a cell into the column's last
    // glyph. (Glyphs within a column may stand closer than their boxes.)
    if (down && index > 0 && index < line->count && line->chars[index - 1] == model &&
        xqTLIsControlChar(line->chars[index])) {
      const XQPoint end = xqTLCharEnd(model);
      const float behind = Along(at, end, dx, dy);
      if (behind > 0.01f && std::isfinite(behind)) {
        at = end;
        for (int i = index; i < line->count; ++i) {
          if (line->chars[i]) xqTLMoveChar(line->chars[i], XQPoint{float(behind * dx), float(behind * dy)});
        }
      }
    }
  }
  // A glyph of a vertical font set across starts at the top of its box,
  // its pen the position vector away from its origin; a horizontal glyph
  // stands on its pen. A glyph of the other kind than the one it is placed
  // by takes its pen from that vector: a fallback letter in a vertical
  // line stood most of an em high, over the line above, and a vertical
  // glyph after it as far down.
  // (A new glyph's own font tells its kind: its dictionary is found when
  // it is written.)
  const bool other_font = font != on->font;
  const bool on_vertical = other_font && xqFontWritesVertically(on->font) && !xqTextIsColumn(on);
  const bool goes_vertical = other_font && xqFontWritesVertically(font);
  bool pen_set = false;
  double vx = 0, vy = 0;
  if (on_vertical && !goes_vertical && on->string && on->string->length > 0 &&
      xqFontPositionVector(on->font, on->string->chars[0].code, vx, vy)) {
    // Down from the top of the box to the baseline its glyph stands on.
    const double down_x = -0.001 * vy * on->matrix[2], down_y = -0.001 * vy * on->matrix[3];
    if (std::isfinite(down_x) && std::isfinite(down_y)) at = XQPoint{float(at.x + down_x), float(at.y + down_y)};
  } else if (goes_vertical && !xqFontWritesVertically(on->font) && xqFontPositionVector(font, uint32_t(code), vx, vy)) {
    // From the baseline's start to the pen of a glyph hanging from it.
    const double px = 0.001 * (vx * c->matrix[0] + vy * c->matrix[2]);
    const double py = 0.001 * (vx * c->matrix[1] + vy * c->matrix[3]);
    if (std::isfinite(px) && std::isfinite(py)) {
      at = XQPoint{float(at.x + px), float(at.y + py)};
      pen_set = true;
    }
  }
  // In a column, after a glyph its vertical font sets across (a Latin
  // letter a page holds so, each in a cell of the column), a new glyph of a
  // vertical font goes into the cell under it as a column's glyph: made
  // from the letter, it was laid out across, after it and off the column.
  bool in_cell = false;  // set down the column: on no baseline across
  if (!pen_set && xqFontWritesVertically(font) && xqTLCharIsVertical(model) && !xqTextIsColumn(model) &&
      xqTLLineIsVertical(line)) {
    XQPoint pen{};
    const double up = std::hypot(double(c->matrix[2]), double(c->matrix[3]));
    if (up > 0 && std::isfinite(up) && xqTLColumnPenAt(line, index, &pen)) {
      // A quad whose baseline runs down the matrix's y axis lays it out so.
      const XQPoint down{float(-c->matrix[2] / up), float(-c->matrix[3] / up)};
      const XQPoint side{float(c->matrix[0] / up), float(c->matrix[1] / up)};
      c->header.quad[0] = pen;
      c->header.quad[1] = XQPoint{pen.x + side.x, pen.y + side.y};
      c->header.quad[3] = XQPoint{pen.x + down.x, pen.y + down.y};
      c->header.quad[2] = XQPoint{pen.x + side.x + down.x, pen.y + side.y + down.y};
      at = pen;
      pen_set = in_cell = true;
      // What follows (the column's paragraph end, which stood where the
      // letter across ends, at the top of its cell) starts where the new
      // glyph does, that it moves on under the new glyph with the rest.
      if (index < line->count && line->chars[index]) {
        const float behind = Along(xqTLCharStart(line->chars[index]), pen, down.x, down.y);
        if (behind > 0.01f && std::isfinite(behind)) {
          for (int i = index; i < line->count; ++i) {
            if (line->chars[i]) xqTLMoveChar(line->chars[i], XQPoint{behind * down.x, behind * down.y});
          }
        }
      }
    }
  }
  c->matrix[4] = at.x;
  c->matrix[5] = at.y;
  c->rise = 0;
  c->header.bbox = XQRect{};
  XQMatrix m = xqMatrixFromArray(c->matrix);
  xqTextLayout(c, m);
  // A vertical font's glyph set across starts left of its pen: it moves
  // to start where it goes, its pen with it.
  if (!pen_set && xqTLCharIsVertical(c) && !xqTextIsColumn(c)) {
    const XQPoint start = xqTLCharStart(c);
    const XQPoint d{at.x - start.x, at.y - start.y};
    if (std::isfinite(d.x) && std::isfinite(d.y) && (std::fabs(d.x) > 1e-5f || std::fabs(d.y) > 1e-5f)) {
      xqTLMoveChar(c, d);
    }
  }
  if (!in_cell) StandOnBaseline(c, on);
  return c;
}

void LinkIntoTree(XQTextLine* line, int index, XQTextVisual* c, XQTextVisual* model) {
  if (c->header.prev) return;  // placed already
  XQPage* page = line->page;
  XQTextVisual* before = index > 0 ? line->chars[index - 1] : nullptr;
  if (before && before->header.prev) {
    xqVisInsertAfter(page, &before->header, &c->header);
  } else if (model && model->header.prev) {
    xqVisInsertAfter(page, &model->header, &c->header);
  } else if (line->galley && line->galley->type == XQ_VIS_GROUP) {
    xqVisAppendChild(reinterpret_cast<XQGroupVisual*>(line->galley), &c->header);
  } else {
    xqVisInsertAfter(page, xqPageGetTail(page), &c->header);
  }
}

}  // namespace

namespace {

int32_t HyphenCode(PDF::YzvFont* font) {
  if (!font || xqFontIsEditControl(font)) return -1;
  return xqFontCodeForUnicode(font, '-');
}

}  // namespace

float xqTLJustifyHyphenAdvance(const XQTextVisual* model) {
  if (!model || xqTLIsControlChar(model)) return -1;
  const int32_t code = HyphenCode(model->font);
  if (code < 0) return -1;
  const float w = xqFontAdvance(model->font, code, nullptr) * model->font->fontMatrix[0];
  return w * std::hypot(model->matrix[0], model->matrix[1]);
}

XQTextVisual* xqTLNewJustifyHyphen(XQTextLine* line, XQTextVisual* model) {
  if (!line || !model || xqTLIsControlChar(model)) return nullptr;
  const int32_t code = HyphenCode(model->font);
  if (code < 0) return nullptr;
  XQTextVisual* c = NewPrintingChar(line, line->count, model, model->font, code, 0, nullptr, nullptr, false);
  if (!c) return nullptr;
  c->flags |= kXQTextLineHyphen;
  if (model->header.prev) xqVisInsertAfter(line->page, &model->header, &c->header);
  return c;
}

XQTextVisual* xqTLStyleCharAt(XQTextLine* line, int index, XQTextVisual** space) {
  if (space) *space = nullptr;
  if (!line) return nullptr;
  XQTextVisual* blank = nullptr;
  // Back through the paragraph.
  XQTextLine* l = line;
  int i = std::min(index, l->count) - 1;
  for (int walked = 0; l && walked < kMaxWalk; ++walked) {
    if (i < 0) {
      l = l->prev;
      if (!l || xqTLEndsPara(l)) break;
      i = l->count - 1;
      continue;
    }
    XQTextVisual* c = l->chars[i--];
    if (tlchar::IsControl(c)) {
      if (tlchar::CharCode(c) == kXQCharParaEnd) break;
      continue;
    }
    if (tlchar::IsPrinting(c) || xqTextIsTab(c)) return c;
    if (!blank) blank = c;
  }
  // Then forward, to the paragraph's end.
  l = line;
  i = std::max(index, 0);
  for (int walked = 0; l && walked < kMaxWalk; ++walked) {
    if (i >= l->count) {
      l = l->next;
      i = 0;
      continue;
    }
    XQTextVisual* c = l->chars[i++];
    if (tlchar::IsControl(c)) {
      if (tlchar::CharCode(c) == kXQCharParaEnd) break;
      continue;
    }
    if (tlchar::IsPrinting(c)) return c;
    if (!blank) blank = c;
  }
  if (space) *space = blank;
  return blank;
}

namespace {

// The character an insertion put in at index comes out again, and what
// follows moves back by what it moved: the insertion taken back step by
// step, where no capture of the line would put it back.
void TakeBack(XQTextLine* line, int index, XQTextVisual* c, float shift) {
  if (index < 0 || index >= line->count || line->chars[index] != c) return;
  xqTLRemoveCharAt(line, index);
  if (c->header.prev) xqVisUnlink(line->page, &c->header);
  xqPageUnmarkModified(line->page, &c->header);
  ShiftRest(line, index, -shift);
}

// The moves a text of several characters owes what follows it as it goes
// in. Each new character moves the rest of the line on by its advance, and
// of those only the first (the lead, where the next new one is placed) is
// read before the text is in: the lead moves at once, and the others take
// the same moves in the same order once the text is in, in one walk of the
// line's tail rather than one walk for each new character.
struct TailMoves {
  XQTextVisual* lead = nullptr;
  std::vector<XQPoint> moves;  // room for a move per character, made beforehand
  // The lead's direction as TurnedAcross told it, for the matrix it had:
  // the lead takes a move for each character typed before it, and its
  // turn, which the moves leave as it is, is asked again for each.
  const XQTextVisual* turnOf = nullptr;
  float turnA = 0, turnB = 0;
  bool turned = false;
  double turnX = 0, turnY = 0;
  bool TurnedLead(const XQTextLine* line, double* dx, double* dy) {
    const XQTextVisual* c = lead;
    if (c != turnOf || std::memcmp(&turnA, &c->matrix[0], sizeof turnA) != 0 ||
        std::memcmp(&turnB, &c->matrix[1], sizeof turnB) != 0) {
      turned = TurnedAcross(line, c, &turnX, &turnY);
      turnOf = c;
      std::memcpy(&turnA, &c->matrix[0], sizeof turnA);
      std::memcpy(&turnB, &c->matrix[1], sizeof turnB);
    }
    if (turned) {
      *dx = turnX;
      *dy = turnY;
    }
    return turned;
  }
  // The owed moves made: what follows the lead (at `hint`, or found)
  // takes them.
  void Settle(XQTextLine* line, int hint) {
    if (moves.empty()) return;
    int at = hint >= 0 && hint < line->count && line->chars[hint] == lead ? hint : -1;
    for (int i = 0; at < 0 && i < line->count; ++i) {
      if (line->chars[i] == lead) at = i;
    }
    const int from = at < 0 ? line->count : at + 1;
    xqTLMoveCharsBy(line->chars + from, line->count - from, moves.data(), moves.size());
    moves.clear();
  }
};

// ShiftRest(line, from, dx) with the moves of all but the lead owed to
// `tail`. A lead going down a column moves the rest at once, as ShiftRest
// does (the column's glyphs are marked as they move).
void ShiftRestOwing(XQTextLine* line, int from, float dx, TailMoves* tail) {
  if (std::fabs(dx) < 1e-6f || from >= line->count) return;
  XQTextVisual* lead = line->chars[from];
  if (lead != tail->lead) {
    tail->Settle(line, -1);
    tail->lead = lead;
  }
  double cx = 0, cy = 0;
  const XQTextVisual* guide = ShiftGuide(line, from);
  if (!lead || CellDown(line, guide, &cx, &cy) || tail->moves.size() == tail->moves.capacity()) {
    tail->Settle(line, from);
    ShiftRest(line, from, dx);
    return;
  }
  XQPoint d = xqPageDeltaFromDisplay(line->page, dx, 0);
  double ux = 0, uy = 0;
  // A turned line moves along itself (the lead runs down no column: that
  // was asked above).
  if (tail->TurnedLead(line, &ux, &uy)) d = XQPoint{float(dx * ux), float(dx * uy)};
  tail->moves.push_back(d);
  xqTLMoveChar(lead, d);
}

// One character in; with whole_line false the line's box and a loose
// line's marks are left to the caller, who inserts more. *shift: how far
// what follows moved. With `tail`, what follows the character after the
// new one owes its move there.
int InsertOne(XQTextLine* line, int index, uint32_t ch, PDF::YzvFont* font, float size, XQColour* fill,
              XQColour* stroke, bool whole_line, float* shift = nullptr, bool shown_size = false,
              TailMoves* tail = nullptr, XQTextVisual* glyph = nullptr, const XQGlyphOffsets* by = nullptr) {
  if (!line || index < 0) return 0;
  if (!std::isfinite(size) || size < 0 || size > 4000) {
    YZV_REPORT(24, "The font size %g is not a number from 0 to 4000", double(size));
    return 24;
  }
  index = std::min(index, line->count);
  XQPage* page = line->page;
  XQTextVisual* space = nullptr;
  // A glyph given is its own model: its font, size, colours and code.
  XQTextVisual* model = glyph ? glyph : xqTLStyleCharAt(line, index, &space);
  if (!model) {
    // An empty paragraph: its end is the only model.
    for (int i = 0; i < line->count && !model; ++i) model = line->chars[i];
  }
  if (!model) {
    YZV_REPORT(15, "No character to take the style of");
    return 15;
  }
  PDF::YzvFont* use = font ? font : model->font;
  uint32_t code = ch;
  bool control = !glyph && (ch == kXQCharPlaceholder || ch == kXQCharTab || ch == kXQCharParaEnd ||
                            ch == kXQCharLineBreak || ch == kXQCharSyntheticSpace);
  int32_t encoded = -1;
  bool space_for_font = false;
  if (glyph) {
    if (!use || xqFontIsEditControl(use) || !glyph->string || glyph->string->length < 1) {
      YZV_REPORT(19, "Char not available in font");
      return 19;
    }
    encoded = glyph->string->chars[0].code;
  } else if (!control) {
    if (!use || xqFontIsEditControl(use)) {
      YZV_REPORT(19, "Char not available in font");
      return 19;
    }
    encoded = xqFontCodeForUnicode(use, ch);
    if (encoded < 0 && ch == 32) {
      control = true;
      space_for_font = true;
      code = kXQCharSyntheticSpace;
    } else if (encoded < 0) {
      YZV_REPORT(19, "Char not available in font");
      return 19;
    }
  }
  XQUndoEdit edit(xqPageGetDoc(page), "insert");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return 4;
  XQTextVisual* c = nullptr;
  if (control) {
    XQTextVisual* anchor = index > 0 ? line->chars[index - 1] : model;
    c = xqTLNewControlChar(page, anchor, uint16_t(code));
    if (!c) return yzvErrorGet() ? yzvErrorGet() : 4;
    // At a line's start it stands where the line's first character does,
    // not at the end of a model on another line.
    if (index == 0 && line->count > 0) {
      const XQPoint to = xqTLCharStart(line->chars[0]), from = xqTLCharStart(c);
      xqTLMoveChar(c, XQPoint{to.x - from.x, to.y - from.y});
    }
    if (code == kXQCharParaEnd) c->header.dict = CopyParaDict(line);
  } else {
    c = NewPrintingChar(line, index, model, use, encoded, size, fill, stroke, shown_size,
                        glyph ? &glyph->string->chars[0] : nullptr);
    if (!c) return yzvErrorGet() ? yzvErrorGet() : 4;
    LinkIntoTree(line, index, c, model);
  }
  int status = xqTLInsertCharAt(line, index, c);
  if (status) return status;
  // A space the font cannot show stands in as a gap of the font's space:
  // a control has no width of its own, and the words would meet.
  float moved = space_for_font ? SpaceGap(line, model, use, size) : Advance(line, c);
  // A mark raised off its letter or drawn back over it stands so again;
  // what follows starts at its end.
  if (by) {
    moved += ToOffsets(line, index, *by);
    moved += FollowShift(line, index, *by, 0);
  }
  if (tail) {
    ShiftRestOwing(line, index + 1, moved, tail);
  } else {
    ShiftRest(line, index + 1, moved);
  }
  if (!control) status = xqPageMarkModified(page, &c->header);
  if (!status && whole_line) status = MarkLooseLine(line);
  if (status) {
    if (tail) tail->Settle(line, index + 1);
    // Inside another edit this one puts nothing back as it ends: the
    // character comes out here, or it would stay in uncounted.
    if (edit.Nested()) TakeBack(line, index, c, moved);
    return status;
  }
  if (shift) *shift = moved;
  if (whole_line) xqTLComputeBBox(line);
  MarkEdited(line);
  if (code == kXQCharParaEnd && line->next) line->next->changed = line->next->edited = 1;
  xqPageNextSerial(page);
  edit.Commit();
  yzvErrorClear();
  return 0;
}

}  // namespace

int xqTLInsertChar(XQTextLine* line, int index, uint32_t ch, PDF::YzvFont* font, float size, XQColour* fill,
                   XQColour* stroke) {
  return InsertOne(line, index, ch, font, size, fill, stroke, true);
}

bool xqTLGlyphOffsets(const XQTextLine* line, int index, XQGlyphOffsets* out) {
  if (!line || index < 0 || index >= line->count) return false;
  const XQTextVisual* c = line->chars[index];
  if (xqTLIsControlChar(c) || xqTLCharIsVertical(c)) return false;
  const XQTextVisual *prev = nullptr, *next = nullptr;
  for (int k = index - 1; k >= 0 && !prev; --k) {
    if (!xqTLIsControlChar(line->chars[k])) prev = line->chars[k];
  }
  for (int k = index + 1; k < line->count && !next; ++k) {
    if (!xqTLIsControlChar(line->chars[k])) next = line->chars[k];
  }
  // A glyph opening its line stands by the character after it.
  const XQTextVisual* by = prev ? prev : next;
  if (!by || xqTLCharIsVertical(by)) return false;
  const double len = std::hypot(double(c->matrix[0]), double(c->matrix[1]));
  if (!(len > 0) || !std::isfinite(len)) return false;
  const double ux = c->matrix[0] / len, uy = c->matrix[1] / len;
  const XQPoint s = xqTLCharStart(c), bs = xqTLCharStart(by);
  const double rise = (double(s.x) - bs.x) * -uy + (double(s.y) - bs.y) * ux;
  double overlap = 0;
  if (prev) {
    const XQPoint pe = xqTLCharEnd(prev);
    overlap = (double(pe.x) - s.x) * ux + (double(pe.y) - s.y) * uy;
  }
  if (!std::isfinite(rise) || !std::isfinite(overlap)) return false;
  double follow = 0;
  if (next) {
    const XQPoint e = xqTLCharEnd(c), ns = xqTLCharStart(next);
    follow = (double(e.x) - ns.x) * ux + (double(e.y) - ns.y) * uy;
  }
  out->rise = float(rise);
  out->overlap = float(overlap);
  out->follow = std::isfinite(follow) ? float(follow) : 0.0f;
  out->size = c->size;
  return true;
}

int xqTLPlaceGlyph(XQTextLine* line, int index, const XQGlyphOffsets& by) {
  XQGlyphOffsets now;
  if (!line || !xqTLGlyphOffsets(line, index, &now)) return 0;
  if (std::fabs(now.rise - by.rise) < 1e-3f && std::fabs(now.overlap - by.overlap) < 1e-3f &&
      (!(by.follow > 0.01f) || std::fabs(now.follow - by.follow) < 1e-3f)) {
    return 0;
  }
  XQUndoEdit edit(xqPageGetDoc(line->page), "move");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return 4;
  const float shift = ToOffsets(line, index, by);
  ShiftRest(line, index + 1, shift + FollowShift(line, index, by, now.follow));
  if (int status = xqPageMarkModified(line->page, &line->chars[index]->header)) return status;
  xqTLComputeBBox(line);
  MarkEdited(line);
  xqPageNextSerial(line->page);
  edit.Commit();
  return 0;
}

int xqTLInsertGlyph(XQTextLine* line, int index, XQTextVisual* glyph, const XQGlyphOffsets* by) {
  if (!glyph || xqTLIsControlChar(glyph)) return 0;
  return InsertOne(line, index, 0, nullptr, 0, nullptr, nullptr, true, nullptr, false, nullptr, glyph, by);
}

int xqTLInsertCharShownSize(XQTextLine* line, int index, uint32_t ch, PDF::YzvFont* font, float shown, XQColour* fill,
                            XQColour* stroke) {
  return InsertOne(line, index, ch, font, shown, fill, stroke, true, nullptr, true);
}

namespace {

thread_local bool soft_hyphens_drawn = false;

// A character that takes no glyph of its own as it goes in.
bool TakesNoGlyph(uint32_t ch) { return xqIsInvisibleFormat(ch) && !(ch == 0xAD && soft_hyphens_drawn); }

bool IsControlValue(uint32_t ch) {
  return ch == kXQCharPlaceholder || ch == kXQCharTab || ch == kXQCharParaEnd || ch == kXQCharLineBreak ||
         ch == kXQCharSyntheticSpace;
}

// The text goes in whole, as InsertOne puts in one character after another
// at index: the model the first takes its style from is a printing
// character of the paragraph, which stays the model of every one after it
// (each new character takes its font, or the font given), and that font
// has all the text's characters. Only a want of memory could stop it then.
bool GoesInWhole(XQTextLine* line, int index, const ichar* text, int count, PDF::YzvFont* font) {
  if (!xqPageIsEditable(line->page)) return false;
  XQTextVisual* blank = nullptr;
  const XQTextVisual* model = xqTLStyleCharAt(line, index, &blank);
  if (!model || blank) return false;
  PDF::YzvFont* use = font ? font : model->font;
  if (!use || xqFontIsEditControl(use)) return false;
  for (int used = 0; used < count;) {
    int width = 1;
    const uint32_t ch = yzvCodePointAt(text, size_t(count), size_t(used), &width);
    if (IsControlValue(ch) || (ch != 32 && !TakesNoGlyph(ch) && xqFontCodeForUnicode(use, ch) < 0)) {
      return false;
    }
    used += width;
  }
  return true;
}

}  // namespace

bool xqTLKeepFormatChar(XQTextLine* line, int index, uint32_t ch) {
  if (!TakesNoGlyph(ch)) return false;
  XQTextVisual* before = line && index > 0 && index <= line->count ? line->chars[index - 1] : nullptr;
  if (!before || xqTLIsControlChar(before)) return true;
  if (xqIsBreakHint(ch)) {
    before->flags |= ch == 0x200B ? kXQTextBreakAfter : kXQTextSoftHyphenAfter;
    xqJNoteBreakHint();
  } else if (xqIsVariationSelector(ch)) {
    xqTLSetCharVariation(before, ch);
  }
  return true;
}

XQTLSoftHyphensDrawn::XQTLSoftHyphensDrawn(bool on) : was_(soft_hyphens_drawn) { soft_hyphens_drawn = on; }
XQTLSoftHyphensDrawn::~XQTLSoftHyphensDrawn() { soft_hyphens_drawn = was_; }

std::u16string xqTLTextAsShown(const XQTextLine* line, const std::u16string& text) {
  // Right-to-left words typed into a left-to-right line are shown in their
  // own order there too; the line's direction says which way the rest runs.
  if (!line || !xqTextHasStrongRightToLeft(text)) return text;
  return xqTextAsShown(text, xqTLReadsRightToLeft(line));
}

std::u16string xqTLTextAsShownAt(const XQTextLine* line, const std::vector<int>& order, int reading,
                                 const std::u16string& text) {
  // Letters running left to right, not figures (which the direction test
  // counts with them).
  const auto letter = [](char16_t u) {
    return ICU::GetStrongDirection(u) == 0 && !(u >= u'0' && u <= u'9') && !(u >= 0x06F0 && u <= 0x06F9);
  };
  const bool latin = std::any_of(text.begin(), text.end(), letter);
  if (!line || order.size() != size_t(line->count) || xqTextHasStrongRightToLeft(text) ||
      !xqTLReadsRightToLeft(line)) {
    return xqTLTextAsShown(line, text);
  }
  // Figures and signs alone take the line's direction between them: phone
  // numbers typed in one after another read from its right.
  if (!latin) return xqTextAsShown(text, true);
  // Latin text in a right-to-left line keeps its words' order; a blank at
  // its start or end runs with the Latin letter read next to it on that
  // side, and otherwise with the line, on the far side of the text.
  size_t lead = 0, trail = 0;
  while (lead < text.size() && text[lead] == u' ') ++lead;
  if (lead == text.size()) return text;
  while (trail < text.size() - lead && text[text.size() - 1 - trail] == u' ') ++trail;
  if (lead == 0 && trail == 0) return text;
  const auto latin_read = [&](int k, int step) {
    for (; k >= 0 && k < int(order.size()); k += step) {
      const XQTextVisual* c = line->chars[order[size_t(k)]];
      if (!c || xqTLIsControlChar(c)) continue;
      const char16_t u = xqTLBidiUnit(c);
      if (u == u' ') continue;
      return ICU::GetStrongDirection(u) == 0;
    }
    return false;
  };
  const bool lead_latin = latin_read(reading - 1, -1);
  const bool trail_latin = latin_read(reading, 1);
  const std::u16string core = text.substr(lead, text.size() - lead - trail);
  const std::u16string front(lead, u' '), back(trail, u' ');
  return (trail_latin ? u"" : back) + (lead_latin ? front : u"") + core + (trail_latin ? back : u"") +
         (lead_latin ? u"" : front);
}

namespace {

// Whether text in `font` (null: the style's font where it goes in) put in
// at `index` goes into a column in a font that does not write vertically,
// or after a glyph of such a font set upright there.
// Lines across are told by their glyphs' fonts alone, asked once each.
bool UprightInColumn(const XQTextLine* line, int index, PDF::YzvFont* font) {
  const XQTextVisual* before = index > 0 && index - 1 < line->count ? line->chars[index - 1] : nullptr;
  const XQTextVisual* after = index < line->count ? line->chars[index] : nullptr;
  const XQTextVisual* head = line->count > 0 ? line->chars[0] : nullptr;
  if (!(before && xqTLCharIsVertical(before)) && !(after && xqTLCharIsVertical(after)) &&
      !(head && xqTLCharIsVertical(head))) {
    return false;
  }
  // After a glyph set upright, a vertical font's glyph is placed by it as
  // along a line, across the column: it is set down it too.
  const bool after_upright = before && !xqTLIsControlChar(before) && !xqTLCharIsVertical(before);
  if (!font) {
    const XQTextVisual* model = before && !xqTLIsControlChar(before) ? before : after;
    font = model && !xqTLIsControlChar(model) ? model->font : nullptr;
  }
  if (!font || xqFontIsEditControl(font) || (xqFontWritesVertically(font) && !after_upright)) return false;
  return xqTLLineIsVertical(line);
}

}  // namespace

int xqTLInsertString(XQTextLine* line, int index, const ichar* text, int count, PDF::YzvFont* font, float size,
                     XQColour* fill, XQColour* stroke, int* inserted, int* units, bool measure) {
  if (inserted) *inserted = 0;
  if (units) *units = 0;
  if (!line || index < 0 || !text || count <= 0) return 0;
  index = std::min(index, line->count);
  XQUndoEdit edit(xqPageGetDoc(line->page), "insert");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return 4;
  // Arabic letters take the forms the page shows the font's codes in: the
  // font learns them once, from the page as it stands before new letters.
  if (xqTextHasArabicJoining(reinterpret_cast<const char16_t*>(text), size_t(count))) {
    XQTextVisual* blank = nullptr;
    const XQTextVisual* model = xqTLStyleCharAt(line, index, &blank);
    PDF::YzvFont* use = font ? font : model ? model->font : nullptr;
    if (use && !xqFontIsEditControl(use)) xqTLLearnJoinForms(line, use);
  }
  // Inside a larger edit (an import), which captured the chain once for
  // all its work, a failure still takes back what went in: the insertion
  // changes this line alone, so the line is what is kept for that. Text
  // sure to go in whole needs no copy of the line (a replace writes one
  // match after another, and each copy read the whole line).
  std::optional<XQChainSnapshot> before;
  const bool nested = edit.Nested();
  // Text sure to go in whole is taken back, should memory run out part-way,
  // step by step: each character out again and what follows moved back by
  // what it moved, the line's marks and box as they were.
  std::vector<std::pair<XQTextVisual*, float>> went;
  TailMoves tail;
  bool stepwise = nested && GoesInWhole(line, index, text, count, font);
  if (stepwise) {
    try {
      went.reserve(size_t(count));
      tail.moves.reserve(size_t(count));
    } catch (const std::bad_alloc&) {
      stepwise = false;
    }
  }
  if (nested && !stepwise) {
    before.emplace(line, true);
    if (!before->Valid()) return 4;
  }
  const uint8_t was_changed = line->changed, was_moved = line->moved, was_edited = line->edited;
  const int32_t was_waiting = line->reflowLast;
  const XQRect was_box = line->bbox;
  // Glyphs of a font that writes across, going into a column (a fallback
  // for letters the column's font lacks), are set upright down it from
  // where the text goes in: placed by their widths, as along a line, they
  // piled over one another and pushed the rest of the column aside.
  // With no place down the column to start from, the text is refused,
  // never set across it.
  XQPoint column_pen{};
  const bool upright_in_column = UprightInColumn(line, index, font);
  if (upright_in_column && !xqTLColumnPenAt(line, index, &column_pen)) {
    YZV_REPORT(26, "The text cannot be set down the column of vertical writing it goes into");
    return 26;
  }
  int done = 0;
  int status = 0;
  // What characters that print nothing opening the text leave on the glyph
  // before it.
  XQTextVisual* lead = index > 0 && !xqTLIsControlChar(line->chars[index - 1]) ? line->chars[index - 1] : nullptr;
  int32_t lead_flags = 0;
  uint32_t lead_variation = 0;
  // The box and the loose line's marks once at the end: each walks the
  // whole line, which made a long insertion quadratic.
  // A surrogate pair is one character: the face is asked for the whole
  // value, and the line gets one glyph for it.
  int used = 0;
  while (used < count) {
    int width = 1;
    const uint32_t ch = yzvCodePointAt(text, size_t(count), size_t(used), &width);
    // A character that prints nothing (a direction mark, a zero-width
    // space) has said what it says before the text came here: it takes no
    // glyph, and no font need have one. A zero-width space or soft hyphen
    // after a glyph of the text stays as a place a line may end; a
    // non-joiner or joiner between two letters of right-to-left text, set
    // as shown, stays with the letter before it here, which reads after it.
    // Opening the text, such a character belongs to the glyph the text goes
    // in after (a zero-width space typed after a word), once all is in.
    if (TakesNoGlyph(ch)) {
      XQTextVisual* before = done > 0 ? line->chars[index + done - 1] : nullptr;
      if (xqIsVariationSelector(ch)) {
        // A selector asks for a form of the glyph it follows (text set as
        // shown keeps it after its own, xqTextInOrderKeepingSelectors).
        if (before && !xqTLIsControlChar(before)) {
          xqTLSetCharVariation(before, ch);
        } else if (done == 0) {
          lead_variation = ch;
        }
      } else if (done == 0 && xqIsBreakHint(ch)) {
        lead_flags |= ch == 0x200B ? kXQTextBreakAfter : kXQTextSoftHyphenAfter;
      } else if (before && !xqTLIsControlChar(before) && xqIsBreakHint(ch)) {
        before->flags |= ch == 0x200B ? kXQTextBreakAfter : kXQTextSoftHyphenAfter;
        xqJNoteBreakHint();
      } else if (before && !xqTLIsControlChar(before) && (ch == 0x200C || ch == 0x200D)) {
        before->flags |= ch == 0x200C ? kXQTextUnjoinedBefore : kXQTextJoinedBefore;
      }
      used += width;
      continue;
    }
    float shift = 0;
    status = InsertOne(line, index + done, ch, font, size, fill, stroke, false, &shift, false,
                       stepwise ? &tail : nullptr);
    if (status) break;
    if (stepwise) went.emplace_back(line->chars[index + done], shift);
    ++done;
    used += width;
  }
  tail.Settle(line, index + done);
  if (!status && done > 0 && upright_in_column) {
    // Up to a break the text is the column's; after one it is a line of
    // its own, set across. A place down the column not to be had takes
    // the text back out.
    int upright = 0;
    while (upright < done && index + upright < line->count && !xqTLIsControlChar(line->chars[index + upright])) {
      ++upright;
    }
    if (upright > 0 && !xqTLSetColumnFrom(line, index, index + upright, column_pen)) {
      YZV_REPORT(26, "The text cannot be set down the column of vertical writing it goes into");
      status = 26;
    }
  }
  if (inserted) *inserted = done;
  if (units) *units = used;
  if (!status && done > 0) status = MarkLooseLine(line);
  // Reported by the failing step; the edit puts back what went in.
  if (status) {
    if (before && done > 0) before->Restore();
    if (stepwise) {
      for (int k = int(went.size()) - 1; k >= 0; --k) {
        TakeBack(line, index + k, went[size_t(k)].first, went[size_t(k)].second);
      }
      line->changed = was_changed;
      line->moved = was_moved;
      line->edited = was_edited;
      line->reflowLast = was_waiting;
      line->bbox = was_box;
    }
    return status;
  }
  if (done > 0 && measure) xqTLComputeBBox(line);
  if (lead && (lead_flags || lead_variation)) {
    lead->flags |= lead_flags;
    if (lead_flags) xqJNoteBreakHint();
    if (lead_variation) xqTLSetCharVariation(lead, lead_variation);
  }
  edit.Commit();
  yzvErrorClear();
  return 0;
}

namespace {

// One character out; with whole_line false the line's box, a loose line's
// marks and the move of what follows (added to *pending) are left to the
// caller, who deletes more at the same place.
int DeleteOne(XQTextLine* line, int index, bool whole_line, float* pending = nullptr) {
  if (!line || index < 0 || index == line->count) return 0;
  if (index > line->count) {
    YZV_REPORT(19, "xqTLDeleteChar");
    return 19;
  }
  XQTextVisual* c = line->chars[index];
  SDF::Obj* joined = nullptr;
  bool merge = false;
  if (index == line->count - 1 && xqTLEndsPara(line)) {
    XQTextLine* later = line->next;
    while (later && later->count == 0) later = later->next;
    if (!later) return 0;  // the chain's last paragraph end stays
    merge = xqTLCharCode(c) == kXQCharParaEnd;
    joined = c->header.dict;
  }
  XQPage* page = line->page;
  XQUndoEdit edit(xqPageGetDoc(page), "delete");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return 4;
  const float width = PlacedAdvance(line, index);
  // A range's deletion notes once, before any of it goes.
  if (index > 0 && !pending) NoteOwnAdvance(line, index - 1);
  xqTLRemoveCharAt(line, index);
  int status = xqPageDeleteObject(page, &c->header);
  if (status) return status;
  if (merge && joined) {
    // The joined paragraph keeps the first one's settings.
    for (XQTextLine* l = line; l; l = l->next) {
      if (xqTLEndsPara(l)) {
        l->chars[l->count - 1]->header.dict = joined;
        break;
      }
    }
  }
  if (!xqTLIsControlChar(c)) {
    if (pending) {
      *pending -= width;
    } else {
      ShiftRest(line, index, -width);
    }
  }
  if (whole_line) {
    status = MarkLooseLine(line);
    if (status) return status;
    xqTLComputeBBox(line);
  }
  MarkEdited(line);
  xqPageNextSerial(page);
  edit.Commit();
  yzvErrorClear();
  return 0;
}

}  // namespace

int xqTLDeleteChar(XQTextLine* line, int index) { return DeleteOne(line, index, true); }

int xqTLDeleteChars(XQTextLine* line, int from, int to, int* deleted) {
  if (deleted) *deleted = 0;
  if (!line || from < 0 || to < from) return 0;
  XQUndoEdit edit(xqPageGetDoc(line->page), "delete");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return 4;
  int status = 0;
  int done = 0;
  int at = from;
  float pending = 0;
  if (from > 0 && from < line->count) NoteOwnAdvance(line, from - 1);
  // Counted wide: a range to the largest index overflowed an int.
  for (int64_t n = int64_t(to) - from + 1; n > 0 && at < line->count; --n) {
    const int before = line->count;
    status = DeleteOne(line, at, false, &pending);
    if (status) break;
    if (line->count == before) {
      ++at;  // kept (the chain's last paragraph end)
    } else {
      ++done;
    }
  }
  if (deleted) *deleted = done;
  // What follows moves back once, and the box and the loose line's marks
  // are done once: each walks the rest of the line, which made deleting a
  // long range quadratic. A range whose characters all stayed leaves the
  // line as it was, as deleting them one by one does.
  if (done > 0) {
    ShiftRest(line, from, pending);
    status = MarkAndMeasure(line, status);
  }
  return KeepDeletion(edit, status);
}

int xqTLDeleteCharsAt(XQTextLine* line, std::vector<int> indexes, int* deleted) {
  if (deleted) *deleted = 0;
  if (!line || indexes.empty()) return 0;
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  if (indexes.front() < 0 || indexes.back() >= line->count) {
    YZV_REPORT(19, "xqTLDeleteCharsAt");
    return 19;
  }
  XQUndoEdit edit(xqPageGetDoc(line->page), "delete");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return 4;
  // What follows each deleted character, and how far it moves back.
  const size_t n = indexes.size();
  std::vector<XQTextVisual*> after(n, nullptr);
  std::vector<float> moved(n, 0);
  for (size_t k = n; k-- > 0;) {
    const int next = indexes[k] + 1;
    after[k] = k + 1 < n && indexes[k + 1] == next ? after[k + 1] : next < line->count ? line->chars[next] : nullptr;
  }
  int status = 0;
  int done = 0;
  // From the last, so that the indexes before each still hold.
  for (size_t k = n; k-- > 0;) {
    const int at = indexes[k];
    if (at > 0) NoteOwnAdvance(line, at - 1);
    const int before = line->count;
    status = DeleteOne(line, at, false, &moved[k]);
    if (status) break;
    if (line->count != before) ++done;
  }
  if (deleted) *deleted = done;
  // Each stretch between two deleted characters moves once, by all that
  // went before it, and the box and marks are done once: moving the rest
  // of the line for each made many deletions on a long line quadratic.
  if (done > 0) {
    float shift = 0;
    size_t k = 0;
    for (int i = 0; i < line->count; ++i) {
      while (k < n && line->chars[i] == after[k]) shift += moved[k++];
      if (shift == 0) continue;
      int end = i + 1;
      while (end < line->count && !(k < n && line->chars[end] == after[k])) ++end;
      ShiftRange(line, i, end, shift);
      i = end - 1;
    }
    status = MarkAndMeasure(line, status);
  }
  return KeepDeletion(edit, status);
}

int xqTLInsertCharHeld(XQTextLine* line, int index, uint32_t ch, PDF::YzvFont* font, float shown, XQColour* fill,
                       XQColour* stroke) {
  return InsertOne(line, index, ch, font, shown, fill, stroke, false, nullptr, true);
}

int xqTLInsertFinish(XQTextLine* line) {
  if (!line) return 0;
  const int status = MarkLooseLine(line);
  xqTLComputeBBox(line);
  return status;
}

bool xqTLUniformSize(const XQTextLine* line) { return line && MeasureLine(line).uniform; }

float xqTLParaLeadingValue(XQTextLine* line) {
  std::vector<float> leadings;
  int walked = 0;
  for (XQTextLine* p = line; p && p->next && walked < kMaxWalk; p = p->next, ++walked) {
    if (xqTLEndsPara(p)) break;
    leadings.push_back(xqTLComputeLeading(p, p->next, nullptr));
    if (xqTLEndsPara(p->next)) break;
  }
  return xqTLMostFrequent(leadings, 0.1f);
}

int xqTLBreakBeforeBlankLines(XQTextLine* line) {
  int walked = 0;
  for (XQTextLine* l = line; l && l->next && walked < kMaxWalk; l = l->next, ++walked) {
    if (xqTLEndsPara(l) || xqTLEndsBreak(l)) continue;
    bool prints = false;
    for (int i = 0; i < l->next->count && !prints; ++i) prints = xqTLIsPrintingChar(l->next->chars[i]);
    if (prints) continue;
    const int status = xqTLAppendControl(l, kXQCharLineBreak);
    if (status) return status;
  }
  return 0;
}

bool xqTLIsInvisibleGlyph(const XQTextVisual* c) {
  if (!c || xqTLIsControlChar(c)) return false;
  const int mode = xqTextRenderMode(c) & 7;
  return mode == 3 || mode == 7;
}

int xqTLInvisibleGlyphCount(const XQGalley* g) {
  int count = 0, walked = 0;
  for (const XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == &g->group.header && walked < kMaxWalk;
       l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) count += xqTLIsInvisibleGlyph(l->chars[i]);
  }
  return count;
}

namespace {

std::string InvisibleWhy(bool one) {
  return std::string(one ? "its text render mode draws it" : "their text render mode draws them") +
         " neither filled nor stroked, as a scan's text layer over its image";
}

}  // namespace

std::string xqTLInvisibleEditsMessage(int count, const char* what, const std::vector<int32_t>& pages) {
  const bool one = count == 1;
  std::string text = "Hidden: " + std::to_string(count) + " " + what + (one ? "" : "s");
  // A long document's pages are told by their first and last.
  constexpr size_t kNamed = 8;
  if (pages.size() == 1) {
    text += " on page " + std::to_string(pages[0]);
  } else if (pages.size() > kNamed) {
    text += " on " + std::to_string(pages.size()) + " pages from " + std::to_string(pages.front()) + " to " +
            std::to_string(pages.back());
  } else if (!pages.empty()) {
    text += " on pages ";
    for (size_t k = 0; k < pages.size(); ++k) {
      if (k) text += k + 1 == pages.size() ? " and " : ", ";
      text += std::to_string(pages[k]);
    }
  }
  text += one ? " is" : " are";
  text += " invisible text and ";
  text += one ? "is" : "are";
  text += " not shown: ";
  text += InvisibleWhy(one);
  text += "; ";
  text += one ? "it changes" : "they change";
  text += " the text the page is searched and copied by";
  return text;
}

std::string xqTLInvisibleNewTextMessage(int count, const char* name, int page) {
  const bool one = count == 1;
  std::string text = "Hidden: " + std::to_string(count) + (one ? " new character" : " new characters") +
                     " of the text box " + (name ? name : "");
  if (!name || !std::strstr(name, "page")) text += " on page " + std::to_string(page);
  text += one ? " is invisible text and is not shown: " : " are invisible text and are not shown: ";
  text += InvisibleWhy(one);
  text += one ? "; it is searched and copied as the page's text" : "; they are searched and copied as the page's text";
  return text;
}

namespace {

// The line is still one of the galley's (a replace that took a line's text
// away may have let the line go).
bool LineInGalley(const XQGalley* g, const XQTextLine* line) {
  int walked = 0;
  for (const XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == &g->group.header && walked < kMaxWalk;
       l = l->next, ++walked) {
    if (l == line) return true;
  }
  return false;
}

// The glyph drawn `ratio` times as wide along its line at the height it
// had: a scan's text layer is fitted to its words by horizontal scaling.
void ScaleAcross(XQTextVisual* c, float ratio) {
  c->matrix[0] *= ratio;
  c->matrix[1] *= ratio;
  c->hScale = (c->hScale > 0 ? c->hScale : 100) * ratio;
  c->header.bbox = XQRect{};
  XQMatrix m = xqMatrixFromArray(c->matrix);
  xqTextLayout(c, m);
}

}  // namespace

bool xqTLReadInPlace(XQTextSelection* range, XQTLInPlace* out) {
  // Asked of every match: its first character first, before the range's
  // ends are looked for along its line.
  if (!range || !out || !range->first || !xqTLIsInvisibleGlyph(static_cast<const XQTextVisual*>(range->first))) {
    return false;
  }
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!xqSelectionCharEnds(range, &l0, &i0, &l1, &i1) || l0 != l1 || i0 > i1) return false;
  if (!xqTLIsInvisibleGlyph(l0->chars[i0])) return false;
  const XQTextVisual *first = nullptr, *last = nullptr;
  for (int i = 0; i < l0->count; ++i) {
    const XQTextVisual* c = l0->chars[i];
    if (!xqTLIsPrintingChar(c)) continue;
    if (!xqTLIsInvisibleGlyph(c) || xqTextIsColumn(c)) return false;
    if (i >= i0 && i <= i1) {
      if (!first) first = c;
      last = c;
    }
  }
  if (!first) return false;
  // Letters set apart by positioning or by their own spacing, past a
  // twentieth of their size, are set as the line's reflow sets them: the
  // replace keeps that spacing. A word closed up or opened that little by
  // its own spacing (OCR fitting it to the scan) is set in place.
  const float ux = first->matrix[0], uy = first->matrix[1], len = std::hypot(ux, uy);
  if (!(len > 0)) return false;
  const XQTextVisual* before = nullptr;
  for (int i = i0; i <= i1; ++i) {
    const XQTextVisual* c = l0->chars[i];
    if (!xqTLIsPrintingChar(c) || xqTLIsSpaceChar(c)) {
      before = nullptr;
      continue;
    }
    if (before) {
      const XQPoint a = xqTLCharEnd(before), b = xqTLCharStart(c);
      const float gap = ((b.x - a.x) * ux + (b.y - a.y) * uy) / len;
      if (std::fabs(gap) > 0.05f * xqTLCharShownSize(c)) return false;
    }
    before = c;
  }
  const XQPoint s = xqTLCharStart(first), e = xqTLCharEnd(last);
  out->line = l0;
  out->galley = xqTLGalleyOfLine(l0);
  out->start[0] = s.x;
  out->start[1] = s.y;
  out->end[0] = e.x;
  out->end[1] = e.y;
  out->after.clear();
  for (int i = i1 + 1; i < l0->count; ++i) {
    const XQPoint p = xqTLCharStart(l0->chars[i]);
    out->after.emplace_back(l0->chars[i], std::make_pair(p.x, p.y));
  }
  return true;
}

void xqTLSetInPlace(XQTextSelection* range, const XQTLInPlace& was) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  XQTextLine* line = was.line;
  int next = 0;  // the first character after the new text
  if (range && range->count > 0 && xqSelectionCharEnds(range, &l0, &i0, &l1, &i1) && l0 == line && l1 == line) {
    // Measured along the text's own baseline, whatever the page's turn.
    const XQTextVisual *first = nullptr, *last = nullptr;
    for (int i = i0; i <= i1; ++i) {
      if (!xqTLIsPrintingChar(line->chars[i])) continue;
      if (!first) first = line->chars[i];
      last = line->chars[i];
    }
    const float ux = first ? first->matrix[0] : 0, uy = first ? first->matrix[1] : 0;
    const float len = std::hypot(ux, uy);
    if (first && len > 0) {
      const XQPoint s = xqTLCharStart(first), e = xqTLCharEnd(last);
      const float old_w = ((was.end[0] - was.start[0]) * ux + (was.end[1] - was.start[1]) * uy) / len;
      const float new_w = ((e.x - s.x) * ux + (e.y - s.y) * uy) / len;
      // A scale outside what a text state can say leaves the width as set.
      float ratio = old_w > 0 && new_w > 0 ? old_w / new_w : 1;
      for (int i = i0; i <= i1; ++i) {
        XQTextVisual* c = line->chars[i];
        if (!c || xqTLIsControlChar(c)) continue;
        const float h = c->hScale > 0 ? c->hScale : 100;
        if (h * ratio < 1 || h * ratio > 1000) ratio = 1;
      }
      for (int i = i0; i <= i1; ++i) {
        XQTextVisual* c = line->chars[i];
        if (!c || xqTLIsControlChar(c)) continue;
        const XQPoint p = xqTLCharStart(c);
        if (ratio != 1) ScaleAcross(c, ratio);
        const XQPoint now = xqTLCharStart(c);
        xqTLMoveChar(c, XQPoint{was.start[0] + (p.x - s.x) * ratio - now.x, was.start[1] + (p.y - s.y) * ratio - now.y});
      }
    }
    next = i1 + 1;
  } else if (!range || range->count != 0 || range->line != line || !LineInGalley(was.galley, line)) {
    return;
  }
  // What followed keeps its place: it stands over its own word of the
  // image. A character the replace made (a space) is passed over.
  size_t k = 0;
  for (int i = next; i < line->count && k < was.after.size(); ++i) {
    XQTextVisual* c = line->chars[i];
    size_t j = k;
    while (j < was.after.size() && was.after[j].first != c) ++j;
    if (j == was.after.size()) continue;
    k = j + 1;
    const XQPoint now = xqTLCharStart(c);
    const float dx = was.after[j].second.first - now.x, dy = was.after[j].second.second - now.y;
    if (dx != 0 || dy != 0) xqTLMoveChar(c, XQPoint{dx, dy});
  }
  xqTLComputeBBox(line);
}

bool xqTLReadGalleyPlaces(XQGalley* g, XQTLGalleyPlaces* out) {
  if (!g || !out) return false;
  out->galley = g;
  out->chars.clear();
  bool any = false;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxWalk; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      if (!c) continue;
      if (xqTLIsPrintingChar(c)) {
        if (!xqTLIsInvisibleGlyph(c) || xqTextIsColumn(c)) return false;
        any = true;
      }
      const XQPoint s = xqTLCharStart(c), e = xqTLCharEnd(c);
      out->chars.push_back({c, {s.x, s.y}, {e.x, e.y}});
    }
  }
  return any;
}

void xqTLPutBackPlaces(const XQTLGalleyPlaces& was) {
  XQGalley* g = was.galley;
  if (!g) return;
  std::unordered_map<const XQTextVisual*, size_t> at;
  at.reserve(was.chars.size());
  for (size_t k = 0; k < was.chars.size(); ++k) at.emplace(was.chars[k].c, k);
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxWalk; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      const auto found = c ? at.find(c) : at.end();
      if (found == at.end()) continue;
      const XQTLGalleyPlaces::Place& p = was.chars[found->second];
      const float ux = c->matrix[0], uy = c->matrix[1], len = std::hypot(ux, uy);
      if (!xqTLIsControlChar(c) && len > 0) {
        const XQPoint s = xqTLCharStart(c), e = xqTLCharEnd(c);
        const float old_w = ((p.end[0] - p.start[0]) * ux + (p.end[1] - p.start[1]) * uy) / len;
        const float new_w = ((e.x - s.x) * ux + (e.y - s.y) * uy) / len;
        const float h = c->hScale > 0 ? c->hScale : 100;
        const float ratio = old_w > 0 && new_w > 0 ? old_w / new_w : 1;
        if (std::fabs(ratio - 1) > 1e-4f && h * ratio >= 1 && h * ratio <= 1000) ScaleAcross(c, ratio);
      }
      const XQPoint now = xqTLCharStart(c);
      const float dx = p.start[0] - now.x, dy = p.start[1] - now.y;
      if (dx != 0 || dy != 0) xqTLMoveChar(c, XQPoint{dx, dy});
    }
    xqTLComputeBBox(l);
  }
}

namespace {

// How far b lies from a along the unit direction.
float Along(XQPoint a, XQPoint b, float ux, float uy) { return (b.x - a.x) * ux + (b.y - a.y) * uy; }

// A character's advance along its own baseline.
float Advance(const XQTextVisual* c) {
  const float len = std::hypot(c->matrix[0], c->matrix[1]);
  if (!(len > 0) || !std::isfinite(len)) return 0;
  return std::max(0.0f, Along(xqTLCharStart(c), xqTLCharEnd(c), c->matrix[0] / len, c->matrix[1] / len));
}

bool UnitDirection(const XQTextVisual* c, float* dir) {
  const float len = c ? std::hypot(c->matrix[0], c->matrix[1]) : 0;
  if (!(len > 0) || !std::isfinite(len)) return false;
  dir[0] = c->matrix[0] / len;
  dir[1] = c->matrix[1] / len;
  return true;
}

// Letters of a scan's layer noted as standing one after the other in a
// word, each with the letter after it and the room between them.
using KeptGaps = std::unordered_map<const XQTextVisual*, std::pair<const XQTextVisual*, float>>;

// The room kept after the line's character i: its noted room where the
// letter after it is still the one noted, else none.
float KeptGap(const KeptGaps* kept, const XQTextLine* line, int i, int to) {
  if (!kept || i + 1 >= to) return 0;
  const auto found = kept->find(line->chars[i]);
  return found != kept->end() && found->second.first == line->chars[i + 1] ? found->second.second : 0;
}

// The advances of the characters from..to of the line, one after another:
// a blank takes the gap to the character after it where that is wider (a
// scan's words stand apart by their places, not by their blanks' widths),
// up to a bound a stray place cannot pass; a letter takes the room kept
// after it. The width to the end of the last printing one goes to *width.
std::vector<float> Advances(const XQTextLine* line, int from, int to, float* width, const KeptGaps* kept = nullptr) {
  std::vector<float> out(size_t(std::max(0, to - from)), 0.0f);
  float pen = 0;
  *width = 0;
  const XQTextVisual* letter = nullptr;  // the last printing one
  for (int i = from; i < to; ++i) {
    const XQTextVisual* c = line->chars[i];
    if (!c) continue;
    float advance = Advance(c);
    // A forced break the line goes on after parts its words as a blank.
    if (letter && xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharLineBreak && i + 1 < to && line->chars[i + 1] &&
        xqTLIsPrintingChar(line->chars[i + 1])) {
      advance = std::max(advance, xqTLSpaceWidth(letter));
    }
    if (xqTLIsPrintingChar(c)) letter = c;
    if (xqTLIsSpaceChar(c) && i + 1 < to && line->chars[i + 1]) {
      const float len = std::hypot(c->matrix[0], c->matrix[1]);
      const float gap = len > 0 ? Along(xqTLCharStart(c), xqTLCharStart(line->chars[i + 1]), c->matrix[0] / len,
                                        c->matrix[1] / len)
                                : 0;
      if (gap > advance && gap < 50 * xqTLCharShownSize(c)) advance = gap;
    }
    if (xqTLIsPrintingChar(c) && !xqTLIsSpaceChar(c)) {
      *width = pen + advance;
      advance += KeptGap(kept, line, i, to);
    }
    out[size_t(i - from)] = advance;
    pen += advance;
  }
  return out;
}

float RunWidth(const XQTextLine* line, int from, int to, const KeptGaps* kept = nullptr) {
  float width = 0;
  Advances(line, from, to, &width, kept);
  return width;
}

// The characters from..to of the line set one after another from `start`,
// each word starting on the line's way (ux, uy) and its letters along
// their own baseline, as a scan's words stand on its skew, a letter with
// room kept after it that far before the next; scaled across so that the
// last printing one ends `width` from it (a width not above 0 keeps their
// scale), each marked for the save.
void SetAlong(XQTextLine* line, int from, int to, XQPoint start, float ux, float uy, float width,
              const KeptGaps* kept = nullptr) {
  float natural = 0;
  const std::vector<float> advances = Advances(line, from, to, &natural, kept);
  // A glyph set narrower than an eighth of its size starts where a reader
  // takes it for the one before drawn again (pdftotext cuts the word
  // there): text that long is set smaller as well, no narrower than that.
  // Letters a reader took apart (pdftotext parts a word where the room
  // between passes a tenth of the size) keep room to be read apart, the
  // rest of the run set narrower for it: `gaps` holds the room kept after
  // each letter, `floors` the least it may take, `held` those set so.
  const size_t n = size_t(std::max(0, to - from));
  std::vector<float> gaps(n, 0.0f), floors(n, 0.0f);
  std::vector<char> held(n, 0);
  float narrowest = 0;
  for (int i = from; i < to; ++i) {
    const XQTextVisual* c = line->chars[i];
    const size_t k = size_t(i - from);
    gaps[k] = KeptGap(kept, line, i, to);
    const float advance = advances[k] - gaps[k];
    if (!c || !xqTLIsPrintingChar(c) || xqTLIsSpaceChar(c) || !(advance > 0)) continue;
    const float size = xqTLCharShownSize(c);
    narrowest = std::max(narrowest, 0.125f * size / advance);
    if (gaps[k] > 0.1f * size) floors[k] = std::min(gaps[k], 0.12f * size);
  }
  const float least = std::min(narrowest, 1.0f);
  float ratio = 1, shrink = 1;
  for (int round = 0;; ++round) {
    float fixed = 0, scaled = natural;  // the room held, and the width scaled
    for (size_t k = 0; k < n; ++k) {
      if (held[k]) fixed += floors[k], scaled -= gaps[k];
    }
    ratio = width > 0 && scaled > 0 ? (width - fixed) / scaled : 1;
    shrink = 1;
    if (ratio < least) {
      shrink = width / (least * scaled + fixed);
      ratio = least;
    }
    // Each round holds more rooms; a bound keeps a line of many short.
    bool more = false;
    for (size_t k = 0; k < n && round < 32; ++k) {
      if (!held[k] && floors[k] > 0 && gaps[k] * ratio < floors[k]) held[k] = 1, more = true;
    }
    if (!more) break;
  }
  // A scale outside what a text state can say leaves the width as set.
  for (int i = from; i < to && ratio != 1; ++i) {
    const XQTextVisual* c = line->chars[i];
    if (!c || xqTLIsControlChar(c)) continue;
    const float h = c->hScale > 0 ? c->hScale : 100;
    if (h * ratio < 1 || h * ratio > 1000 || !std::isfinite(ratio)) ratio = 1;
  }
  if (std::fabs(ratio - 1) < 1e-5f) ratio = 1;
  if (ratio == 1) held.assign(n, 0);
  if (!(shrink > 0.001f) || !std::isfinite(shrink) || std::fabs(shrink - 1) < 1e-5f) shrink = 1;
  float pen = 0;
  XQPoint at = start;  // where the character goes
  bool in_word = false;
  for (int i = from; i < to; ++i) {
    XQTextVisual* c = line->chars[i];
    if (!c) continue;
    if (shrink != 1 && !xqTLIsControlChar(c)) xqTLCharScaleToSize(c, xqTLCharShownSize(c) * shrink);
    if (ratio != 1 && !xqTLIsControlChar(c)) ScaleAcross(c, ratio);
    const bool letter = xqTLIsPrintingChar(c) && !xqTLIsSpaceChar(c);
    if (!letter || !in_word) at = XQPoint{start.x + ux * pen, start.y + uy * pen};
    in_word = letter;
    const XQPoint s = xqTLCharStart(c), e = xqTLCharEnd(c);
    const XQPoint d{at.x - s.x, at.y - s.y};
    if (d.x != 0 || d.y != 0) xqTLMoveChar(c, d);
    if (!xqTLIsControlChar(c)) xqPageMarkModified(line->page, &c->header);
    at = XQPoint{e.x + d.x, e.y + d.y};
    const size_t k = size_t(i - from);
    const float room = (held[k] ? floors[k] : gaps[k] * ratio) * shrink;
    float dir[2];
    if (room != 0 && UnitDirection(c, dir)) at = XQPoint{at.x + dir[0] * room, at.y + dir[1] * room};
    pen += (advances[k] - gaps[k]) * ratio * shrink + room;
  }
}

void LineSetAnew(XQTextLine* l) {
  if (l->count > 0) {
    l->origin = xqTLTextStart(l);
    l->baseline = xqPageToDisplay(l->page, l->origin).y;
  }
  xqTLComputeBBox(l);
  l->changed = 1;
  xqPageNextSerial(l->page);
}

// A line of a scan's text layer: every printing character invisible, set
// across, and no placeholder of an object among them.
bool LayerLine(const XQTextLine* l, bool* printing) {
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c) return false;
    if (xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharPlaceholder) return false;
    if (!xqTLIsPrintingChar(c)) continue;
    if (!xqTLIsInvisibleGlyph(c) || xqTextIsColumn(c)) return false;
    *printing = true;
  }
  return true;
}

bool EndsParaChar(const XQTextVisual* c) { return xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharParaEnd; }

// A scan's words stand on its skew, each glyph upright: the line runs from
// its first word's start to its last word's end, not along the glyphs.
void ChordDirection(const float* start, const float* end, float* dir) {
  const float dx = end[0] - start[0], dy = end[1] - start[1], len = std::hypot(dx, dy);
  // Along the glyphs' own way, within a quarter turn.
  if (len > 1 && std::isfinite(len) && (dx * dir[0] + dy * dir[1]) > 0.7f * len) {
    dir[0] = dx / len;
    dir[1] = dy / len;
  }
}

}  // namespace

bool xqTLReadParaInPlace(const std::vector<std::pair<XQTextLine*, int>>& chars, size_t from, XQTLParaInPlace* out) {
  if (!out || from >= chars.size()) return false;
  // Asked of every unit: its first printing character first.
  for (size_t k = from; k < chars.size(); ++k) {
    const XQTextVisual* c = chars[k].first->chars[chars[k].second];
    if (!xqTLIsPrintingChar(c)) continue;
    if (!xqTLIsInvisibleGlyph(c)) return false;
    break;
  }
  out->lines.clear();
  out->galley = xqTLGalleyOfLine(chars[from].first);
  bool any = false;
  for (size_t k = from; k < chars.size(); ++k) {
    XQTextLine* l = chars[k].first;
    const int i = chars[k].second;
    if (out->lines.empty() || out->lines.back().line != l) {
      // Each line after the first holds the paragraph's text from its start.
      if (!out->lines.empty() && (out->lines.back().line->next != l || i != 0)) return false;
      bool printing = false;
      if (!LayerLine(l, &printing) || xqTLGalleyOfLine(l) != out->galley) return false;
      XQTLParaInPlace::Line line{l, i, {0, 0}, {0, 0}, {1, 0}, 0, false};
      const XQPoint s = xqTLCharStart(l->chars[i]);
      line.start[0] = line.end[0] = s.x;
      line.start[1] = line.end[1] = s.y;
      out->lines.push_back(line);
    }
    XQTLParaInPlace::Line& line = out->lines.back();
    const XQTextVisual* c = l->chars[i];
    line.forced = xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharLineBreak;
    if (!xqTLIsPrintingChar(c) || xqTLIsSpaceChar(c)) continue;
    if (line.weight == 0) {
      if (!UnitDirection(c, line.dir)) return false;
      const XQPoint s = xqTLCharStart(c);
      line.start[0] = s.x;
      line.start[1] = s.y;
    }
    const XQPoint e = xqTLCharEnd(c);
    line.end[0] = e.x;
    line.end[1] = e.y;
    ++line.weight;
    any = true;
  }
  for (XQTLParaInPlace::Line& line : out->lines) ChordDirection(line.start, line.end, line.dir);
  return any;
}

bool xqTLSetParaInPlace(const XQTLParaInPlace& was) {
  if (was.lines.empty() || !was.galley) return false;
  // The lines still one after another in their box, found by address alone.
  {
    const XQTextLine* l = was.galley->firstLine;
    for (int walked = 0; l && l != was.lines.front().line && walked < kMaxWalk; ++walked) l = l->next;
    if (l != was.lines.front().line) return false;
    for (size_t j = 0; j < was.lines.size(); ++j, l = l ? l->next : nullptr) {
      if (l != was.lines[j].line || l->galley != &was.galley->group.header || l->count < was.lines[j].keep) return false;
    }
  }
  // The text, in order, and what ends each line after it (its paragraph's end).
  std::vector<XQTextVisual*> text;
  std::vector<std::vector<XQTextVisual*>> ends(was.lines.size());
  for (size_t j = 0; j < was.lines.size(); ++j) {
    const XQTextLine* l = was.lines[j].line;
    int stop = l->count;
    while (stop > was.lines[j].keep && EndsParaChar(l->chars[stop - 1])) --stop;
    text.insert(text.end(), l->chars + was.lines[j].keep, l->chars + stop);
    ends[j].assign(l->chars + stop, l->chars + l->count);
  }
  // Runs of the old lines each ended by a forced break, and the new text's
  // pieces so ended: paired where they are as many, else all one.
  const auto forced = [](const XQTextVisual* c) { return xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharLineBreak; };
  std::vector<size_t> blocks{0}, pieces{0};  // where each begins
  for (size_t j = 0; j + 1 < was.lines.size(); ++j) {
    if (was.lines[j].forced) blocks.push_back(j + 1);
  }
  for (size_t k = 0; k + 1 < text.size(); ++k) {
    if (forced(text[k])) pieces.push_back(k + 1);
  }
  if (blocks.size() != pieces.size()) blocks.assign(1, 0), pieces.assign(1, 0);
  blocks.push_back(was.lines.size());
  pieces.push_back(text.size());
  std::vector<size_t> cut(was.lines.size() + 1, 0);  // line j takes text[cut[j], cut[j + 1])
  for (size_t b = 0; b + 1 < blocks.size(); ++b) {
    const size_t j0 = blocks[b], j1 = blocks[b + 1], k0 = pieces[b], k1 = pieces[b + 1];
    // The printing characters before each place of the piece.
    std::vector<int> printed(k1 - k0 + 1, 0);
    for (size_t k = k0; k < k1; ++k) {
      printed[k - k0 + 1] = printed[k - k0] + (xqTLIsPrintingChar(text[k]) && !xqTLIsSpaceChar(text[k]) ? 1 : 0);
    }
    int weight = 0;
    for (size_t j = j0; j < j1; ++j) weight += was.lines[j].weight;
    size_t at = k0;
    int share = 0;
    for (size_t j = j0; j < j1; ++j) {
      cut[j] = at;
      if (j + 1 == j1) break;
      share += was.lines[j].weight;
      const double want = weight > 0 ? double(printed.back()) * share / weight : 0;
      // The line ends after a word's blanks, as near its share as there is
      // one: where the piece ends, or where the line before ended.
      size_t best = at;
      double off = std::fabs(printed[at - k0] - want);
      for (size_t k = at + 1; k <= k1; ++k) {
        const bool end = k == k1 || forced(text[k - 1]) || (xqTLIsSpaceChar(text[k - 1]) && !xqTLIsSpaceChar(text[k]));
        if (!end) continue;
        const double d = std::fabs(printed[k - k0] - want);
        if (d < off) best = k, off = d;
        if (printed[k - k0] > want) break;
      }
      at = best;
    }
  }
  cut[was.lines.size()] = text.size();
  for (size_t j = 0; j < was.lines.size(); ++j) {
    const XQTLParaInPlace::Line& w = was.lines[j];
    XQTextLine* l = w.line;
    const int n = w.keep + int(cut[j + 1] - cut[j]) + int(ends[j].size());
    if (xqTLReserveChars(l, n)) return false;
  }
  for (size_t j = 0; j < was.lines.size(); ++j) {
    const XQTLParaInPlace::Line& w = was.lines[j];
    XQTextLine* l = w.line;
    int n = w.keep;
    for (size_t k = cut[j]; k < cut[j + 1]; ++k) l->chars[n++] = text[k];
    for (XQTextVisual* c : ends[j]) l->chars[n++] = c;
    l->count = n;
    const float width = Along(XQPoint{w.start[0], w.start[1]}, XQPoint{w.end[0], w.end[1]}, w.dir[0], w.dir[1]);
    SetAlong(l, w.keep, l->count, XQPoint{w.start[0], w.start[1]}, w.dir[0], w.dir[1], w.weight > 0 ? width : 0);
    LineSetAnew(l);
  }
  return true;
}

bool xqTLReadInsertInPlace(XQTextLine* line, int index, XQTLInsertInPlace* out) {
  if (!line || !out || index < 0 || index > line->count || line->count == 0) return false;
  bool printing = false;
  if (!LayerLine(line, &printing) || !printing) return false;
  const XQTextVisual* last = nullptr;
  for (int i = 0; i < line->count; ++i) {
    const XQTextVisual* c = line->chars[i];
    if (!xqTLIsPrintingChar(c) || xqTLIsSpaceChar(c)) continue;
    if (!last && !UnitDirection(c, out->dir)) return false;
    last = c;
  }
  out->line = line;
  out->galley = xqTLGalleyOfLine(line);
  const XQPoint s = xqTLCharStart(line->chars[0]), e = xqTLCharEnd(last);
  const XQPoint at = index < line->count ? xqTLCharStart(line->chars[index]) : xqTLCharEnd(line->chars[index - 1]);
  out->lineStart[0] = s.x;
  out->lineStart[1] = s.y;
  out->end[0] = e.x;
  out->end[1] = e.y;
  out->at[0] = at.x;
  out->at[1] = at.y;
  ChordDirection(out->lineStart, out->end, out->dir);
  // A scan's letters a reader takes apart ("J A N" of a stamp, set apart
  // by their spacing) read so again once the line is fitted: set end to
  // start, they read as one word. A reader parts letters where the room
  // passes a tenth of their size, except on a line of nothing but single
  // letters so parted, which it reads as spaced-out words ("# 1 4 - 0 1"
  // as "#14-01"): there they are set end to start, to read as they did.
  // A room past a few ems is no letter's.
  out->gaps.clear();
  const auto letter = [](const XQTextVisual* v) { return xqTLIsPrintingChar(v) && !xqTLIsSpaceChar(v); };
  bool words = false;  // a run of letters read together
  for (int i = 0; i + 1 < line->count; ++i) {
    const XQTextVisual *c = line->chars[i], *n = line->chars[i + 1];
    float dir[2];
    if (!letter(c) || !letter(n) || !UnitDirection(c, dir)) continue;
    const float gap = Along(xqTLCharEnd(c), xqTLCharStart(n), dir[0], dir[1]);
    if (!std::isfinite(gap) || std::fabs(gap) > 3 * xqTLCharShownSize(c)) continue;
    words = words || gap <= 0.1f * xqTLCharShownSize(c);
    if (gap != 0) out->gaps.push_back({c, n, gap});
  }
  if (!words) {
    std::erase_if(out->gaps, [](const XQTLInsertInPlace::LetterGap& g) { return g.gap > 0.1f * xqTLCharShownSize(g.c); });
  }
  return true;
}

void xqTLSetInsertInPlace(const XQTLInsertInPlace& was, int index) {
  XQTextLine* line = was.line;
  if (!line || !LineInGalley(was.galley, line) || index < 0 || index > line->count) return;
  const float ux = was.dir[0], uy = was.dir[1];
  const XQPoint s{was.lineStart[0], was.lineStart[1]}, at{was.at[0], was.at[1]}, e{was.end[0], was.end[1]};
  KeptGaps kept;
  kept.reserve(was.gaps.size());
  for (const XQTLInsertInPlace::LetterGap& g : was.gaps) kept.emplace(g.c, std::make_pair(g.next, g.gap));
  const float room = Along(at, e, ux, uy), whole = Along(s, e, ux, uy);
  const float rest = RunWidth(line, index, line->count, &kept);
  if (room > 0.5f && room >= 0.25f * rest) {
    SetAlong(line, index, line->count, at, ux, uy, room, &kept);
  } else {
    SetAlong(line, 0, line->count, s, ux, uy, whole, &kept);
  }
  LineSetAnew(line);
}

namespace {
thread_local const XQTLHoldLinesScope* g_hold = nullptr;
thread_local const XQGalley* g_held = nullptr;
}  // namespace

XQTLHoldLinesScope::XQTLHoldLinesScope(const XQGalley* galley) : m_galley(galley), m_outer(g_hold) {
  g_hold = this;
  g_held = galley;
}
XQTLHoldLinesScope::~XQTLHoldLinesScope() {
  g_hold = m_outer;
  g_held = m_outer ? m_outer->m_galley : nullptr;
}
bool XQTLHoldLinesScope::Holds(const XQTextLine* line) {
  return g_held && line && line->galley == &g_held->group.header;
}

namespace {
thread_local bool g_typing = false;
}  // namespace

XQTLTypingScope::XQTLTypingScope() : m_outer(g_typing) { g_typing = true; }
XQTLTypingScope::~XQTLTypingScope() { g_typing = m_outer; }
bool XQTLTypingScope::Active() { return g_typing; }

}  // namespace kyv::Qestra
