#include "Qestra/xqd/xqtlstretch.h"

#include <algorithm>
#include <cmath>

#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtljustify.h"
#include "Qestra/xqd/xqtlspacing.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxLines = 100000;
// A gap between two glyphs past the first's own spacing that readers take
// for a word break, in ems (as the justifier's copy reads one).
constexpr float kReadWordGap = 0.1f;

// Within this of one another (page units, for glyphs of `size`), two gaps
// read as one: the file's rounding of its positions.
float Slack(float size) { return std::max(0.02f, 0.002f * size); }

// The least gap read as a line's stretch: less is a file's rounding of its
// glyphs' places (a layout that kerns by whole units), or a line spread so
// little that its words read whole wherever they go, and kept as placed.
float Least(float size) { return std::max(Slack(size), 0.03f * size); }

// Scratch for the gaps of one line, kept for the thread.
std::vector<float>& GapRoom() {
  thread_local std::vector<float> room;
  room.clear();
  return room;
}

// A line's letters' common gap, and how many letters side by side it was
// read from.
struct LineGap {
  float gap;
  size_t pairs;
  float size;
};

// The paragraph's own letter spacing, of its lines' gaps in order: the last
// line is not spread, and a gap it shares is the paragraph's own. One too
// short to tell leaves it to the others: a justification that spreads
// letters by what each line lacks spreads two lines alike only by chance,
// and a gap all of them share is the paragraph's own.
template <typename Line>
float OwnGap(const std::vector<Line>& lines) {
  if (lines.empty()) return 0;
  if (lines.back().pairs >= 4 || lines.size() < 3) return lines.back().gap;
  for (size_t j = 1; j + 1 < lines.size(); ++j) {
    if (lines[j].gap == 0 || std::fabs(lines[j].gap - lines[0].gap) > Slack(lines[0].size)) return lines.back().gap;
  }
  return lines[0].gap;
}

// Whether the layout spread the lines' letters by what each lacked: two
// lines but the last at least stand further apart than the paragraph's
// own spacing (`own`), and not all by one gap. A run spaced out on its own
// (small capitals) spreads one line, or every line it is on alike.
template <typename Line>
bool SpreadByLine(const std::vector<Line>& lines, float own) {
  size_t spread = 0;
  float low = 0, high = 0;
  for (size_t j = 0; j + 1 < lines.size(); ++j) {
    const float stretch = lines[j].gap - own;
    if (lines[j].gap == 0 || stretch < Least(lines[j].size)) continue;
    low = spread ? std::min(low, stretch) : stretch;
    high = spread ? std::max(high, stretch) : stretch;
    ++spread;
  }
  return spread >= 2 && high - low > Slack(lines.front().size);
}

// The line's letters' gap and the letters side by side it was read from.
LineGap ReadLine(const XQTextLine* l) {
  LineGap out{0, 0, 0};
  if (!l || l->count < 2) return out;
  std::vector<float>& gaps = GapRoom();
  for (int i = 0; i + 1 < l->count; ++i) {
    const XQTextVisual *c = l->chars[i], *n = l->chars[i + 1];
    if (!c || !n || xqTLIsControlChar(c) || xqTLIsControlChar(n) || xqTLIsSpaceChar(c) || xqTLIsSpaceChar(n)) continue;
    if (c->size != n->size) continue;
    float wanted = 0, held = 0;
    xqTLSpacingOf(c, false, &wanted, &held);
    const XQPoint a = xqTLCharStart(c), b = xqTLCharEnd(c), s = xqTLCharStart(n);
    const float g = std::hypot(s.x - a.x, s.y - a.y) - std::hypot(b.x - a.x, b.y - a.y) - held;
    if (!std::isfinite(g)) continue;
    gaps.push_back(g);
    if (out.size == 0) out.size = c->size > 0 ? c->size : std::fabs(c->fontSize);
  }
  out.pairs = gaps.size();
  out.gap = xqTLCommonLetterGap(gaps, out.size, l->edited != 0);
  return out;
}

}  // namespace

float xqTLCommonLetterGap(std::vector<float>& gaps, float size, bool edited) {
  const size_t n = gaps.size();
  if (n < 4 || !(size > 0)) return 0;
  const float slack = Slack(size);
  const float least = Least(size);
  size_t open = 0;
  for (const float g : gaps) open += std::fabs(g) >= least ? 1 : 0;
  const size_t need = std::max<size_t>(4, edited ? (n + 2) / 3 : (2 * n + 2) / 3);
  if (open < need) return 0;
  std::sort(gaps.begin(), gaps.end());
  size_t best = 0, at = 0;
  for (size_t i = 0, j = 0; j < n; ++j) {
    while (gaps[j] - gaps[i] > slack) ++i;
    if (j - i + 1 > best) {
      best = j - i + 1;
      at = i;
    }
  }
  if (best < need || (edited && 3 * best < 2 * open)) return 0;
  const float common = gaps[at + best / 2];
  return std::fabs(common) >= least ? common : 0;
}

float xqTLLineLetterStretch(XQTextLine* line) {
  XQTextLine* first = line ? xqTLParaFirstLine(line) : nullptr;
  XQTextLine* last = line ? xqTLParaLastLine(line) : nullptr;
  if (!first || !last || first == last) return 0;
  std::vector<LineGap> lines;
  float gap = 0;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    lines.push_back(ReadLine(l));
    if (l == line) gap = lines.back().gap;
    if (l == last) break;
  }
  if (lines.size() < 2 || line == last || gap == 0) return 0;
  const float own = OwnGap(lines);
  if (!SpreadByLine(lines, own)) return 0;
  const float stretch = gap - own;
  const float size = lines.back().size > 0 ? lines.back().size : lines.front().size;
  return stretch >= Least(size) ? stretch : 0;
}

void xqTLTakeOutLetterStretch(XQTextLine* first, XQTextLine* last, std::vector<XQJC>& chars) {
  if (!first || !last || first == last || chars.empty()) return;
  // A line reads as spread with four letters at least standing apart by
  // the least stretch, and the layout spread two lines: a paragraph with
  // fewer such letters in all (most justified text, spread at its word
  // gaps) has none, told by one walk of the copy without its lines.
  // A line's least stretch is of its first letter's size: the smallest
  // letter's is the least any line can ask.
  {
    float smallest = 0;
    bool any = false;
    for (const XQJC& b : chars) {
      if (!b.chr || b.control || xqJIsSpace(b)) continue;
      smallest = any ? std::min(smallest, b.size) : b.size;
      any = true;
    }
    const float least = Least(std::max(smallest, 0.0f));
    int apart = 0;
    for (const XQJC& b : chars) {
      if (!b.chr || b.control || xqJIsSpace(b)) continue;
      if (std::fabs(b.advance - b.width - b.ownSpacing) >= least && ++apart >= 8) break;
    }
    if (apart < 8) return;
  }
  struct LineStretch {
    size_t from, to;  // the line's entries
    float gap;        // its letters' common gap, 0 for none
    size_t pairs;     // the letters side by side it was read from
    float size;
  };
  thread_local std::vector<LineStretch> lines;
  lines.clear();
  std::vector<float>& gaps = GapRoom();
  const size_t n = chars.size();
  size_t k = 0;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    const size_t from = k;
    gaps.clear();
    float size = 0;
    size_t before = n;  // the entry of the character before, on this line
    for (int i = 0; i < l->count && k < n; ++i) {
      if (chars[k].chr != l->chars[i]) {
        before = n;  // a hyphen the copy left out
        continue;
      }
      const XQJC& c = chars[k];
      if (before < n) {
        const XQJC& b = chars[before];
        if (!b.control && !c.control && !xqJIsSpace(b) && !xqJIsSpace(c) && !c.joined && b.size == c.size) {
          gaps.push_back(b.advance - b.width - b.ownSpacing);
          if (size == 0) size = b.size;
        }
      }
      before = k++;
      // Entries the copy made between words and at the line's end.
      while (k < n && !chars[k].chr) {
        ++k;
        before = n;
      }
    }
    const size_t pairs = gaps.size();
    lines.push_back({from, k, xqTLCommonLetterGap(gaps, size, l->edited != 0), pairs, size});
    if (l == last) break;
  }
  if (lines.size() < 2) return;
  const float own = OwnGap(lines);
  if (!SpreadByLine(lines, own)) return;
  for (size_t j = 0; j + 1 < lines.size(); ++j) {
    const LineStretch& line = lines[j];
    const float stretch = line.gap - own;
    const float slack = Slack(line.size);
    if (line.gap == 0 || stretch < Least(line.size) || stretch > 0.5f * line.size) continue;
    // Every entry the next one of the line stood on from, spaces too, but
    // its last, which nothing after it placed.
    size_t placed_end = line.to;
    while (placed_end > line.from && !chars[placed_end - 1].chr) --placed_end;
    for (size_t e = line.from; e + 1 < placed_end; ++e) {
      XQJC& c = chars[e];
      const XQJC& next = chars[e + 1];
      if (!c.chr || next.joined || xqJIsBreak(c) || (c.control && c.code != kXQCharSyntheticSpace)) continue;
      const float gap = c.advance - c.width - c.ownSpacing;
      if (gap < stretch - slack) continue;
      c.advance -= stretch;
      // Read without the stretch, letters no further apart than a word gap
      // are one word's: the fit spreads them with the line's.
      if (c.partedAfter && next.chr && !next.control && !xqJIsSpace(next) && gap - stretch <= kReadWordGap * c.size) {
        c.partedAfter = false;
      }
    }
  }
}

}  // namespace kyv::Qestra
