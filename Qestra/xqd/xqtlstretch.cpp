#include "Qestra/xqd/xqtlstretch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtljustify.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtlspacing.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxLines = 100000;
// A gap between two glyphs past the first's own spacing that readers take
// for a word break, in ems (as the justifier's copy reads one).
constexpr float kReadWordGap = 0.1f;
// How far apart by their kerns (in ems) the pairs of a line a layout spread
// by its letters may stand: more is a line spaced letter by letter.
constexpr float kKernReach = 0.05f;
// The least pairs standing apart a line's gap is read from beyond their
// kerns: fewer, a few letters of another spacing fall within one reach.
constexpr size_t kKernPairs = 12;
// A paragraph's own spacing no line's spacing stands past.
constexpr float kNoLift = std::numeric_limits<float>::max();

// Within this of one another (page units, for glyphs of `size`), two gaps
// read as one: the file's rounding of its positions.
float Slack(float size) { return std::max(0.02f, 0.002f * size); }

// The least gap read as a line's stretch: less is a file's rounding of its
// glyphs' places (a layout that kerns by whole units), or a line spread so
// little that its words read whole wherever they go, and kept as placed.
float Least(float size) { return std::max(Slack(size), 0.03f * size); }

// The least gap read as a paragraph's own tracking where every one of a
// line's pairs shares it: less is the file's rounding.
float LeastTracking(float size) { return std::max(2 * Slack(size), 0.005f * size); }

// A gap too slight to read as a line's stretch (below the least) that every
// one of a line's `n` pairs of letters shares (`gaps`, four at least), for
// glyphs of `size`: a tracking, not a justification, which spreads by
// more, nor kerning, which differs by pair. 0 for none.
float SlightSharedGap(const float* gaps, size_t n, float size) {
  if (n < 4 || !(size > 0)) return 0;
  const auto [low, high] = std::minmax_element(gaps, gaps + n);
  if (*high - *low > Slack(size)) return 0;
  const float g = 0.5f * (*low + *high);
  return std::fabs(g) >= LeastTracking(size) && std::fabs(g) < Least(size) ? g : 0.0f;
}

// Scratch for the gaps of one line, kept for the thread.
std::vector<float>& GapRoom() {
  thread_local std::vector<float> room;
  room.clear();
  return room;
}

// What a line's own letter spacing holds past the paragraph's (`own`, its
// last line's), read from `first`, the line's first letter of a pair, for
// glyphs of `size`: a layout may write a line's stretch as that line's
// character spacing, which each letter's entry holds as its own. Read past
// the paragraph's instead, it is the line's, as positioning's is; less than
// the least stretch is the line's own and read as it stands.
float LiftOf(const XQJC& first, float own, float size) {
  const float lift = first.ownSpacing - own;
  return lift >= Least(size) ? lift : 0.0f;
}

// What the gap after entry `b` is read past, besides its spacing: the
// line's `lift`, and where `b` carries the paragraph's own spacing (`own`)
// that positioning takes back (`back`, as LastLineSpacing reads it), that
// too, within `slack`. A letter of no such spacing (a formula's, a space
// made for a gap) stands as its spacing says.
inline float ReadPast(const XQJC& b, float lift, float own, float back, float slack) {
  return back != 0 && std::fabs(b.ownSpacing - lift - own) <= slack ? lift + back : lift;
}

// Takes the line's stretch that an entry's own character spacing holds
// (`lift`, page units) out of its glyph's spacing, as a stretch positioned
// between glyphs is taken out of their places: the glyph keeps the
// paragraph's own spacing, and its place holds the rest as the line's
// room; what the place still lacks of the spacing wanted stays as it was.
// Kept as the old line's spacing, a glyph the reflow moved onto another
// line was drawn with it and placed back by its position: a later copy
// read it standing closer than its spacing says, and an edit of its new
// line set new text by that.
void KeepOwnSpacing(XQPage* page, XQJC& c, float lift) {
  XQTextVisual* v = c.chr;
  const float scale = xqTLSpacingScale(v);
  v->charSpacing -= lift / scale;
  if (v->spacingHeld) v->heldCharSpacing -= lift;
  c.ownSpacing -= lift;
  xqPageMarkModified(page, &v->header);
}

// The paragraph's own letter spacing as its last line's entries hold it:
// that of its last letter (0 where it has none). `back` receives that
// spacing where positioning sets the letters apart by gaps of its own
// instead, taking the spacing back (letters closed up under a spacing set
// for the gaps the paragraph is justified by) or some of it: the last
// letters side by side of the line, two pairs at least and three at most
// read, carry it and stand one gap past their advances, a least stretch
// or more off the spacing; else 0. A last word of one or two letters has
// too few pairs to tell: the words before it on the line are read on. An
// edited last line tells nothing: its new text stands at its advances,
// the spacing it took not yet placed. `short_line` is set where the line
// holds fewer than two pairs of letters side by side to read ("a", "it"),
// the line unedited and its letters carrying a spacing of a least stretch
// or more: the lines above are left to tell.
float LastLineSpacing(const XQTextLine* last, const std::vector<XQJC>& chars, float* back, bool* short_line) {
  constexpr int kBackPairs = 3;
  constexpr size_t kBackWalk = 64;  // entries walked back at most
  *back = 0;
  *short_line = false;
  const auto letter = [](const XQJC& c) { return c.chr && !c.control && !xqJIsSpace(c); };
  for (size_t e = chars.size(); e-- > 0;) {
    const XQJC& c = chars[e];
    if (!c.chr || c.control || xqJIsSpace(c)) continue;
    int i = last->count;
    while (i-- > 0 && last->chars[i] != c.chr) {
    }
    if (i < 0) return 0;
    const float spacing = c.ownSpacing;
    if (!(c.size > 0) || std::fabs(spacing) < Least(c.size)) return spacing;
    const float slack = Slack(c.size);
    int pairs = 0;
    float placed = 0;  // the first pair's gap past the advance
    // Entry n is character i of the line; the one before it, if a letter
    // on the line beside it, makes a pair. Where it is none (a word's
    // start), the walk goes on from the last letter of the word before.
    size_t n = e;
    while (n > 0 && i > 0 && pairs < kBackPairs && e - n < kBackWalk) {
      const XQJC& a = chars[n];
      const XQJC& b = chars[n - 1];
      if (letter(b) && b.chr == last->chars[i - 1]) {
        if (a.joined || b.size != a.size) break;
        const float gap = b.advance - b.width;
        if (pairs == 0) placed = gap;
        if (std::fabs(gap - placed) > slack || std::fabs(b.ownSpacing - spacing) > slack) return spacing;
        ++pairs;
        --n;
        --i;
        continue;
      }
      size_t m = n;
      while (m > 0 && e - m < kBackWalk && !letter(chars[m - 1])) --m;
      if (m == 0 || e - m >= kBackWalk) break;
      --m;
      int j = i - 1;
      while (j >= 0 && last->chars[j] != chars[m].chr) --j;
      if (j < 0) break;
      n = m;
      i = j;
    }
    if (pairs >= 2 && !last->edited && std::fabs(placed - spacing) >= Least(c.size)) *back = spacing;
    *short_line = pairs < 2 && !last->edited;
    return spacing;
  }
  return 0;
}

// A line's letters' common gap, and how many letters side by side it was
// read from.
struct LineGap {
  float gap;
  size_t pairs;
  float size;
  float slight;  // where it has no gap, one too slight to be one (SlightSharedGap)
  bool edited;   // it holds new text
};

// Where a paragraph's last line has no gap, but one too slight to be a
// stretch (`slight`) that all its pairs share, and every other line holds
// it (a gap of the line's as wide at least, or as slight and the same),
// it is the paragraph's own tracking: read as the last line's gap. A line
// that does not hold it (set at its advances, kerned) leaves it unread.
template <typename Line>
void ReadTracking(std::vector<Line>& lines, float slight) {
  if (lines.size() < 2 || lines.back().gap != 0 || slight == 0) return;
  for (size_t j = 0; j + 1 < lines.size(); ++j) {
    const Line& l = lines[j];
    const float slack = Slack(l.size > 0 ? l.size : lines.back().size);
    if (l.gap != 0 ? l.gap < slight - slack : std::fabs(l.slight - slight) > slack) return;
  }
  lines.back().gap = slight;
}

// Of a paragraph whose last line is too short to tell its own letter
// spacing, the gap the lines above that its layout did not spread stand
// at: the least of their gaps, where the lines at it agree, as many lines
// at least stand a least stretch or more past it, no line between, and
// the lines at it reach the measure by their word gaps, each standing
// further past its letters' gap (`words`, of a line's index; NaN for
// none) than on any line spread, by a least stretch. The last line's gap
// else. A line holding new text tells nothing.
template <typename Line, typename Words>
float UnspreadGap(const std::vector<Line>& lines, const Words& words) {
  const size_t above = lines.size() - 1;
  size_t at = above;
  for (size_t j = 0; j < above; ++j) {
    if (!lines[j].edited && lines[j].gap != 0 && (at == above || lines[j].gap < lines[at].gap)) at = j;
  }
  if (at == above) return lines.back().gap;
  const float low = lines[at].gap;
  const float least = Least(lines[at].size);
  size_t spread = 0, unspread = 0;
  float widest = -std::numeric_limits<float>::max();  // a spread line's word gaps
  float narrowest = std::numeric_limits<float>::max();  // an unspread one's
  for (size_t j = 0; j < above; ++j) {
    if (lines[j].edited || lines[j].gap == 0) continue;
    const float past = lines[j].gap - low;
    if (past > Slack(lines[j].size) && past < Least(lines[j].size)) return lines.back().gap;
    const float w = words(j);
    if (!std::isfinite(w)) return lines.back().gap;
    if (past <= Slack(lines[j].size)) {
      ++unspread;
      narrowest = std::min(narrowest, w);
    } else {
      ++spread;
      widest = std::max(widest, w);
    }
  }
  return spread >= unspread && narrowest - widest >= least ? low : lines.back().gap;
}

// The paragraph's own letter spacing, of its lines' gaps in order: the last
// line is not spread, and a gap it shares is the paragraph's own. One too
// short to tell leaves it to the others: a justification that spreads
// letters by what each line lacks spreads two lines alike only by chance,
// and a gap all of them share is the paragraph's own; so is one the lines
// it did not spread share (UnspreadGap, told by `words`).
template <typename Line, typename Words>
float OwnGap(const std::vector<Line>& lines, const Words& words) {
  if (lines.empty()) return 0;
  if (lines.back().pairs >= 4 || lines.size() < 3) return lines.back().gap;
  for (size_t j = 1; j + 1 < lines.size(); ++j) {
    if (lines[j].gap == 0 || std::fabs(lines[j].gap - lines[0].gap) > Slack(lines[0].size)) {
      return UnspreadGap(lines, words);
    }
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

// The gap from letter `c`'s advance and the spacing its place holds to
// the letter `n` after it; false for a pair no gap is read from (a control
// or a blank, letters of two sizes, a place not finite).
bool LetterPairGap(const XQTextVisual* c, const XQTextVisual* n, float* gap) {
  if (!c || !n || xqTLIsControlChar(c) || xqTLIsControlChar(n) || xqTLIsSpaceChar(c) || xqTLIsSpaceChar(n)) return false;
  if (c->size != n->size) return false;
  float wanted = 0, held = 0;
  xqTLSpacingOf(c, false, &wanted, &held);
  const XQPoint a = xqTLCharStart(c), b = xqTLCharEnd(c), s = xqTLCharStart(n);
  const float g = std::hypot(s.x - a.x, s.y - a.y) - std::hypot(b.x - a.x, b.y - a.y) - held;
  if (!std::isfinite(g)) return false;
  *gap = g;
  return true;
}

float LetterSize(const XQTextVisual* c) { return c->size > 0 ? c->size : std::fabs(c->fontSize); }

// How much further than its letters a line's spaces stand from what
// follows them past their glyphs, on average (page units); NaN for a line
// of no space or no pair of letters. A justified line its layout did not
// spread by letters holds its room in its word gaps.
float WordsPastLetters(double words, size_t spaces, double letters, size_t pairs) {
  return spaces && pairs ? float(words / double(spaces) - letters / double(pairs))
                         : std::numeric_limits<float>::quiet_NaN();
}

float WordsPastLetters(const XQTextLine* l) {
  double words = 0, letters = 0;
  size_t spaces = 0, pairs = 0;
  for (int i = 0; i + 1 < l->count; ++i) {
    const XQTextVisual *c = l->chars[i], *n = l->chars[i + 1];
    if (!c || !n || xqTLIsControlChar(c) || xqTLIsControlChar(n)) continue;
    const XQPoint a = xqTLCharStart(c), b = xqTLCharEnd(c), s = xqTLCharStart(n);
    const float g = std::hypot(s.x - a.x, s.y - a.y) - std::hypot(b.x - a.x, b.y - a.y);
    if (!std::isfinite(g)) continue;
    if (xqTLIsSpaceChar(c)) {
      words += g;
      ++spaces;
    } else if (!xqTLIsSpaceChar(n)) {
      letters += g;
      ++pairs;
    }
  }
  return WordsPastLetters(words, spaces, letters, pairs);
}

// The same of the justifier's copy's entries from..to, one line's.
float WordsPastLetters(const std::vector<XQJC>& chars, size_t from, size_t to) {
  double words = 0, letters = 0;
  size_t spaces = 0, pairs = 0;
  for (size_t e = from; e + 1 < to && e + 1 < chars.size(); ++e) {
    const XQJC &c = chars[e], &n = chars[e + 1];
    if (!c.chr || c.joined) continue;
    const float g = c.advance - c.width;
    if (xqJIsSpace(c)) {
      words += g;
      ++spaces;
    } else if (!c.control && n.chr && !n.control && !n.joined && !xqJIsSpace(n)) {
      letters += g;
      ++pairs;
    }
  }
  return WordsPastLetters(words, spaces, letters, pairs);
}

// The line's letters' gap and the letters side by side it was read from;
// on an edited line, its new text standing at `base` past its advances
// (xqTLCommonLetterGap).
LineGap ReadLine(const XQTextLine* l, float base = 0) {
  LineGap out{0, 0, 0, 0, l && l->edited};
  if (!l || l->count < 2) return out;
  std::vector<float>& gaps = GapRoom();
  for (int i = 0; i + 1 < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    float g = 0;
    if (!LetterPairGap(c, l->chars[i + 1], &g)) continue;
    gaps.push_back(g);
    if (out.size == 0) out.size = LetterSize(c);
  }
  out.pairs = gaps.size();
  out.gap = xqTLCommonLetterGap(gaps, out.size, l->edited != 0, base);
  if (out.gap == 0) out.slight = SlightSharedGap(gaps.data(), gaps.size(), out.size);
  return out;
}

// The gaps positioning set between the letters side by side of line `l`,
// whose entries in `chars` start at `k`, into `gaps`, and the size of the
// first pair's letters (0 for none); `k` is left past the line's entries.
// The gaps are read past the paragraph's own spacing (`own`) where the
// line's is further (LiftOf), into `lift`, and past none of the paragraph's
// own spacing (`spacing`) that positioning takes back (`back`: ReadPast).
void LineGaps(const XQTextLine* l, const std::vector<XQJC>& chars, size_t& k, std::vector<float>& gaps, float& size,
              float own, float spacing, float back, float& lift) {
  const size_t n = chars.size();
  gaps.clear();
  size = 0;
  lift = 0;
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
        if (size == 0 && b.size != 0) {
          size = b.size;
          lift = LiftOf(b, own, size);
        }
        gaps.push_back(b.advance - b.width - b.ownSpacing + ReadPast(b, lift, spacing, back, Slack(size)));
      }
    }
    before = k++;
    // Entries the copy made between words and at the line's end.
    while (k < n && !chars[k].chr) {
      ++k;
      before = n;
    }
  }
}

// The last letters side by side a paragraph ends with, a few pairs read
// back from its end: a paragraph whose letters stand apart by a gap of its
// own (its last line's) has two of them share one, a least stretch or more.
// Asked first, it spares reading the whole last line of most paragraphs.
constexpr int kEndPairs = 4;
constexpr int kEndWalk = 64;  // characters walked back at most

// Two of the `n` gaps share one `least` wide or more (a stretch's least,
// unless told).
bool TwoShareAnOpenGap(const float* gaps, int n, float size, float least = 0) {
  if (!(size > 0)) return false;
  if (least == 0) least = Least(size);
  for (int a = 0; a < n; ++a) {
    for (int b = a + 1; b < n; ++b) {
      if (std::fabs(gaps[a] - gaps[b]) <= Slack(size) && std::fabs(gaps[a]) >= least) return true;
    }
  }
  return false;
}

// Of the justifier's copy, its last entries, read as LineGaps reads the
// last line's (past the paragraph's `own` spacing positioning takes back,
// `back`).
bool EndLettersShareAnOpenGap(const std::vector<XQJC>& chars, float own, float back) {
  float gaps[kEndPairs];
  int n = 0;
  float size = 0;
  const size_t stop = chars.size() > size_t(kEndWalk) ? chars.size() - size_t(kEndWalk) : 0;
  for (size_t e = chars.size(); e-- > stop + 1 && n < kEndPairs;) {
    const XQJC& c = chars[e];
    const XQJC& b = chars[e - 1];
    if (!c.chr || !b.chr || b.control || c.control || xqJIsSpace(b) || xqJIsSpace(c) || c.joined) continue;
    if (b.size != c.size || !(b.size > 0)) continue;
    if (size == 0) size = b.size;
    gaps[n++] = b.advance - b.width - b.ownSpacing + ReadPast(b, 0, own, back, Slack(b.size));
  }
  return TwoShareAnOpenGap(gaps, n, size);
}

// Of a paragraph's last line, read as ReadLine reads it; a gap as slight
// as a tracking will do. A line of fewer than two pairs in all is too
// short to tell, and leaves it to the lines above (OwnGap).
bool EndLettersShareAnOpenGap(const XQTextLine* last) {
  float gaps[kEndPairs];
  int n = 0;
  float size = 0;
  const int stop = std::max(0, last->count - kEndWalk);
  for (int i = last->count - 1; i-- > stop && n < kEndPairs;) {
    const XQTextVisual* c = last->chars[i];
    float g = 0;
    if (!LetterPairGap(c, last->chars[i + 1], &g)) continue;
    if (size == 0) size = LetterSize(c);
    gaps[n++] = g;
  }
  if (n < 2 && stop == 0) return true;
  return TwoShareAnOpenGap(gaps, n, size, size > 0 ? LeastTracking(size) : 0);
}

// Where the entries of the paragraph's last line `last` start in `chars`,
// which they end: the entry of its first character the copy holds, walked
// back to from the end in step with the line (entries of the copy's own
// between, characters it left out aside). chars.size() for none.
size_t LastLineFrom(const XQTextLine* last, const std::vector<XQJC>& chars) {
  size_t from = chars.size();
  long i = long(last->count) - 1;
  for (size_t e = chars.size(); e-- > 0 && i >= 0;) {
    if (!chars[e].chr) continue;
    while (i >= 0 && last->chars[i] != chars[e].chr) --i;
    if (i < 0) break;
    from = e;
    --i;
  }
  return from;
}

// Where the walk over line `l`'s entries (as LineGaps walks them) comes to
// from `p`, the entry of its character `i`: the copy holds each line's
// characters in order, those it leaves out aside, with entries of its own
// between and after them (one at most after each), and nothing of another
// line, so that the next line's first character's entry, where it has one,
// is where the walk would end. Null where it has none there. `apart`
// receives how many of the entries from `p` on are letters standing apart
// by `least` or more, read past their spacing less `lift` (and `back`,
// ReadPast, for the paragraph's `own` spacing within `slack`).
const XQJC* NextLineEntry(const XQTextLine* l, long i, const XQJC* p, const XQJC* end, float least, float lift,
                          float own, float back, float slack, long* apart) {
  const XQTextLine* next = l->next;
  if (!next || next->count <= 0) return nullptr;
  const XQTextVisual* const next_first = next->chars[0];
  const long most = 2 * (long(l->count) - i) + 2;
  const XQJC* const bound = end - p > most ? p + most : end;
  long n = 0;
  const XQJC* q = p;
  for (; q < bound && q->chr != next_first; ++q) {
    const float past = ReadPast(*q, lift, own, back, slack);
    const bool apart_by_least = std::fabs(q->advance - q->width - q->ownSpacing + past) >= least;
    if (apart_by_least && q->chr && !q->control && !xqJIsSpace(*q)) ++n;
  }
  *apart = n;
  return q < bound ? q : nullptr;
}

// Whether line `l` (its entries from `k`, which is left past them) may
// have a common letter gap: false once its pairs of letters could not
// reach the share of open gaps xqTLCommonLetterGap asks, two thirds (a
// third on an edited line), even with every pair still to come open. Those
// are as many as the characters still to come (`ahead`) at most, and no
// more open ones than letters standing apart are left on the line
// (`apart`, counted once the line's size is known). Two thirds can no
// longer be open where 2 closed - open > ahead, a third where
// closed - 2 open > 2 ahead. Pairs read before the line's size (its first
// pair's, into `size`) count as open. Gaps are read as LineGaps reads them
// past the paragraph's own spacing (`own`) and the spacing taken back
// (`back`).
template <bool kEdited>
bool MayHaveCommonGap(const XQTextLine* l, const std::vector<XQJC>& chars, size_t& k, float& size, float own,
                      float back) {
  constexpr long kOpen = kEdited ? 2 : 1;    // what an open pair takes off the score
  constexpr long kClosed = kEdited ? 1 : 2;  // what a closed one adds
  constexpr long kAhead = kEdited ? 2 : 1;   // what each pair that may come allows
  const XQJC* const end = chars.data() + chars.size();
  const XQJC* p = chars.data() + k;
  XQTextVisual* const* const lc = l->chars;
  const long count = l->count;
  size = 0;
  bool sized = false;
  float least = 0;
  float lift = 0;
  float slack = 0;
  long score = 0, open = 0;
  const XQJC* line_end = nullptr;  // the next line's first entry, once found
  long apart = count;              // letters standing apart from here on
  // The character before, on this line, a letter: its entry is p - 1.
  bool letter_before = false;
  bool given_up = false;
  long i = 0;
  for (; i < count && p < end; ++i) {
    const XQJC& c = *p;
    if (c.chr != lc[i]) {
      letter_before = false;  // a hyphen the copy left out
      continue;
    }
    const bool letter = !c.control && !xqJIsSpace(c);
    if (letter_before && letter && !c.joined && p[-1].size == c.size) {
      const XQJC& b = p[-1];
      const bool sizing = !sized && b.size != 0;
      if (sizing) {
        sized = true;
        size = b.size;
        if (!(size > 0)) {
          given_up = true;  // no gap reads at this size
          break;
        }
        least = Least(size);
        lift = LiftOf(b, own, size);
        slack = Slack(size);
      }
      if (!sized || std::fabs(b.advance - b.width - b.ownSpacing + ReadPast(b, lift, own, back, slack)) >= least) {
        score -= kOpen;
        ++open;
        if (!sizing) --apart;
      } else {
        score += kClosed;
      }
      if (sizing) {
        line_end = NextLineEntry(l, i, p, end, least, lift, own, back, slack, &apart);
        if (!line_end) apart = count;
      }
      if (sized && (score > kAhead * std::min(count - 1 - i, apart) || open + apart < 4)) {
        given_up = true;
        break;
      }
    }
    letter_before = letter;
    ++p;
    // Entries the copy made between words and at the line's end.
    while (p < end && !p->chr) {
      ++p;
      letter_before = false;
    }
  }
  if (given_up) {
    if (!line_end) {
      long unused = 0;
      line_end = NextLineEntry(l, i, p, end, 0, 0, own, 0, 0, &unused);
    }
    if (line_end) {
      p = line_end;
    } else {
      // Past the rest of the line's entries, as the walk goes.
      for (;;) {
        do ++p;
        while (p < end && !p->chr);
        if (p >= end) break;
        const XQTextVisual* next = p->chr;
        do ++i;
        while (i < count && next != lc[i]);
        if (i >= count) break;
      }
    }
  }
  k = size_t(p - chars.data());
  return !given_up;
}

}  // namespace

float xqTLCommonLetterGap(std::vector<float>& gaps, float size, bool edited, float base, bool* kerned) {
  if (kerned) *kerned = false;
  const size_t n = gaps.size();
  if (n < 4 || !(size > 0)) return 0;
  const float slack = Slack(size);
  const float least = Least(size);
  // New text stands at its advances, or at `base` past them; only an
  // edited line holds any.
  const float held = edited ? base : 0.0f;
  size_t open = 0;
  for (const float g : gaps) open += std::fabs(g) >= least && std::fabs(g - held) >= least ? 1 : 0;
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
  // On an edited line the pairs most alike may be its new text's, at its
  // advances or at `base`: no gap of the line's.
  const float middle = gaps[at + best / 2];
  if (best < need || (edited && 3 * best < 2 * open) || std::fabs(middle) < least ||
      (held != 0 && std::fabs(middle - held) < least)) {
    // Kerned besides, the pairs stand apart by the line's gap and their
    // kerns, which differ by pair: two thirds of the open ones lie within
    // a kern's reach of one another, every one of them apart, and their
    // mean is the gap (kerns as often wide as tight), a least stretch or
    // more, a dozen pairs at least. New text on an edited line is left out.
    thread_local std::vector<float> apart;
    const std::vector<float>* read = &gaps;
    if (edited) {
      apart.clear();
      for (const float g : gaps) {
        if (std::fabs(g) >= least && std::fabs(g - held) >= least) apart.push_back(g);
      }
      read = &apart;
    }
    const size_t m = read->size();
    if (m < std::max(need, kKernPairs)) return 0;
    const size_t from = m / 6, to = m - m / 6;
    const float low = (*read)[from], high = (*read)[to - 1];
    if (high - low > kKernReach * size || low <= slack) return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += (*read)[i];
    const float mean = float(sum / double(to - from));
    if (mean < least) return 0;
    if (kerned) *kerned = true;
    return mean;
  }
  return middle;
}

namespace {

// A justified paragraph's letters as its layout spread them line by line:
// the paragraph's own gap (`own`), `line`'s gap, and the size its last
// line's letters are read at; false where the paragraph is not spread so.
// With `new_at_own`, new text on its edited lines is read as set at the
// paragraph's own gap (its letters positioned so).
struct ParagraphSpread {
  float own = 0;
  float gap = 0;
  float size = 0;
};

// With `any_line`, the paragraph is read whatever `line`'s own gap.
bool ReadParagraphSpread(XQTextLine* line, ParagraphSpread* out, bool new_at_own, bool any_line = false) {
  XQTextLine* first = line ? xqTLParaFirstLine(line) : nullptr;
  XQTextLine* last = line ? xqTLParaLastLine(line) : nullptr;
  if (!first || !last || first == last) return false;
  thread_local std::vector<LineGap> lines;
  thread_local std::vector<const XQTextLine*> read;
  lines.clear();
  read.clear();
  float gap = 0;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    lines.push_back(ReadLine(l));
    read.push_back(l);
    if (l == line) gap = lines.back().gap;
    if (l == last) break;
  }
  const auto words = [&](size_t j) { return WordsPastLetters(read[j]); };
  const float slight = lines.empty() ? 0.0f : lines.back().slight;
  ReadTracking(lines, slight);
  float own = OwnGap(lines, words);
  if (new_at_own && own != 0) {
    // New text set at the paragraph's own gap stands among its edited
    // lines' letters as their own: read again past it.
    int j = 0;
    for (XQTextLine* l = first; l && j < int(lines.size()); l = l->next, ++j) {
      if (l->edited && l != last) {
        lines[size_t(j)] = ReadLine(l, own);
        if (l == line) gap = lines[size_t(j)].gap;
      }
      if (l == last) break;
    }
    ReadTracking(lines, slight);
    own = OwnGap(lines, words);
  }
  if (lines.size() < 2 || (gap == 0 && !any_line)) return false;
  if (!SpreadByLine(lines, own)) return false;
  out->own = own;
  out->gap = gap;
  out->size = lines.back().size > 0 ? lines.back().size : lines.front().size;
  return true;
}

}  // namespace

float xqTLLineLetterStretch(XQTextLine* line) {
  ParagraphSpread read;
  if (!line || line == xqTLParaLastLine(line) || !ReadParagraphSpread(line, &read, false)) return 0;
  const float stretch = read.gap - read.own;
  return stretch >= Least(read.size) ? stretch : 0;
}

float xqTLParagraphOwnLetterGap(XQTextLine* line, float* lineGap) {
  ParagraphSpread read;
  if (lineGap) *lineGap = 0;
  const XQTextLine* last = line ? xqTLParaLastLine(line) : nullptr;
  if (!last || !EndLettersShareAnOpenGap(last) || !ReadParagraphSpread(line, &read, true)) return 0;
  if (lineGap) *lineGap = read.gap;
  return read.own;
}

float xqTLPositionedParagraphGap(XQTextLine* line) {
  XQTextLine* last = line ? xqTLParaLastLine(line) : nullptr;
  if (!last || last == xqTLParaFirstLine(line) || !xqAlignIsJustified(xqTLParaGetAlign(line))) return 0;
  // Letters carrying spacing of their own take it with their style.
  for (int i = 0; i < last->count; ++i) {
    const XQTextVisual* c = last->chars[i];
    if (c && !xqTLIsControlChar(c) && std::fabs(xqTLOwnCharSpacing(c)) > Slack(0)) return 0;
  }
  ParagraphSpread read;
  if (!EndLettersShareAnOpenGap(last) || !ReadParagraphSpread(line, &read, false, true)) return 0;
  const float size = read.size;
  return read.own >= std::max(Slack(size), 0.005f * size) && read.own < 0.5f * size ? read.own : 0.0f;
}

float xqTLSpreadLettersGap(XQTextLine* line) {
  XQTextLine* first = line ? xqTLParaFirstLine(line) : nullptr;
  XQTextLine* last = line ? xqTLParaLastLine(line) : nullptr;
  if (!first || !last || xqAlignIsJustified(xqTLParaGetAlign(line))) return 0;
  std::vector<float> gaps, sizes;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    for (int i = 0; i + 1 < l->count && gaps.size() < 4096; ++i) {
      const XQTextVisual *c = l->chars[i], *n = l->chars[i + 1];
      if (!c || !n || xqTLIsControlChar(c) || xqTLIsControlChar(n) || xqTLIsSpaceChar(c) || xqTLIsSpaceChar(n)) {
        continue;
      }
      // Small capitals stand among capitals of another size, spaced alike.
      const float a = LetterSize(c), b = LetterSize(n);
      if (!(a > 0) || !(b > 0) || std::max(a, b) > 2 * std::min(a, b)) continue;
      float wanted = 0, held = 0;
      xqTLSpacingOf(c, false, &wanted, &held);
      const XQPoint p = xqTLCharStart(c), e = xqTLCharEnd(c), q = xqTLCharStart(n);
      const float g = std::hypot(q.x - p.x, q.y - p.y) - std::hypot(e.x - p.x, e.y - p.y) - held;
      if (!std::isfinite(g)) continue;
      gaps.push_back(g);
      sizes.push_back(std::min(a, b));
    }
    if (l == last) break;
  }
  const size_t n = gaps.size();
  if (n < 4) return 0;
  std::vector<float> sorted = gaps;
  std::nth_element(sorted.begin(), sorted.begin() + long(n / 2), sorted.end());
  const float gap = sorted[n / 2];
  std::nth_element(sizes.begin(), sizes.begin() + long(n / 2), sizes.end());
  const float size = sizes[n / 2];
  if (!(gap >= std::max(LeastTracking(size), 0.04f * size)) || gap >= 0.5f * size) return 0;
  // Two thirds of the pairs within a kern's reach of it: the rest are
  // kerned pairs (an "AV" closed up).
  const float reach = std::max(2 * Slack(size), 0.02f * size);
  size_t near = 0;
  for (const float g : gaps) near += std::fabs(g - gap) <= reach ? 1 : 0;
  return 3 * near >= 2 * n ? gap : 0.0f;
}

XQTextLine* xqTLSpaceSelectionBy(XQTextSelection* selection, float gap) {
  struct Spacing {
    float gap;
    XQTextLine* first = nullptr;
  } spacing{gap};
  if (!selection || gap == 0) return nullptr;
  xqTLSelectEnumChars(
      selection,
      [](XQTextVisual* c, XQTextLine* line, int, void* data) {
        if (!c || !line || xqTLIsControlChar(c)) return 0;
        auto* s = static_cast<Spacing*>(data);
        // Its place holds the spacing it was set with, not this.
        xqTLHoldSpacing(c);
        c->charSpacing += s->gap / xqTLSpacingScale(c);
        xqPageMarkModified(line->page, &c->header);
        line->changed = 1;
        if (!s->first) s->first = line;
        return 0;
      },
      &spacing);
  return spacing.first;
}

void xqTLTakeOutLetterStretch(XQTextLine* first, XQTextLine* last, std::vector<XQJC>& chars) {
  if (!first || !last || first == last || chars.empty()) return;
  // Two lines besides the last must be spread: a paragraph of fewer lines
  // has none to take out.
  size_t count = 0;
  bool edited = false;  // a line but the last holds new text
  {
    int walked = 0;
    for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
      ++count;
      if (l == last) break;
      edited = edited || l->edited;
    }
  }
  if (count < 3) return;
  struct LineStretch {
    size_t from, to;  // the line's entries
    float gap;        // its letters' common gap, 0 for none
    size_t pairs;     // the letters side by side it was read from (asked of the last line only)
    float size;
    float lift;       // its own spacing past the paragraph's, read as its gap's
    float slight;     // where it has no gap, one too slight to be one, if read
    bool edited;      // it holds new text
    bool kerned;      // its letters are kerned besides (xqTLCommonLetterGap)
  };
  thread_local std::vector<LineStretch> lines;
  std::vector<float>& gaps = GapRoom();
  // A stretch written as each line's own character spacing is read past
  // the spacing the last line holds.
  float back = 0;
  bool short_last = false;
  const float own_spacing = LastLineSpacing(last, chars, &back, &short_last);
  // The paragraph's letters carry no spacing of their own: any gap of its
  // own is positioning's, which new text among them is set at.
  const bool by_position = std::fabs(own_spacing) < Slack(0);
  // The lines' gaps read past `taken_back`; false once too few lines are
  // left to make two spread ones.
  // With `to_end`, every line is read. `unspread`: the gap of the lines
  // above that are not spread, where the last line is too short to tell
  // (UnspreadGap), which new text stands at.
  const auto read = [&](float taken_back, bool to_end = false, float unspread = 0) {
    lines.clear();
    // New text among letters the paragraph positions by a gap of its own
    // (its last line's) stands at that gap: on an edited line it is read
    // as new text at its advances is, no open gap.
    float base = edited && by_position ? unspread : 0.0f;
    if (base == 0 && edited && by_position && EndLettersShareAnOpenGap(chars, own_spacing, taken_back)) {
      size_t at = LastLineFrom(last, chars);
      if (at < chars.size()) {
        float size = 0, lift = 0;
        LineGaps(last, chars, at, gaps, size, kNoLift, own_spacing, taken_back, lift);
        base = xqTLCommonLetterGap(gaps, size, last->edited != 0);
      }
    }
    size_t k = 0;
    size_t spread = 0;  // lines but the last with a common gap
    XQTextLine* l = first;
    for (size_t j = 0; j < count; ++j, l = l->next) {
      const size_t from = k;
      const bool is_last = j + 1 == count;
      float size = 0;
      float gap = 0;
      size_t pairs = 0;
      float lift = 0;
      bool kerned = false;
      // Most lines of most paragraphs tell they have no common gap long
      // before their end; the last line's own spacing is read in full.
      const bool may =
          is_last || (l->edited ? base != 0 || MayHaveCommonGap<true>(l, chars, k, size, own_spacing, taken_back)
                                : MayHaveCommonGap<false>(l, chars, k, size, own_spacing, taken_back));
      if (may) {
        k = from;
        // The last line's gaps are read as they stand: its spacing is the
        // paragraph's own.
        LineGaps(l, chars, k, gaps, size, is_last ? kNoLift : own_spacing, own_spacing, taken_back, lift);
        pairs = gaps.size();
        gap = xqTLCommonLetterGap(gaps, size, l->edited != 0, base, &kerned);
      }
      lines.push_back({from, k, gap, pairs, size, lift, 0, l->edited != 0, kerned});
      if (is_last) break;
      if (gap != 0) ++spread;
      if (!to_end && spread + (count - 2 - j) < 2) return false;
    }
    // A last line tracked too slightly to read as a gap (`gaps` hold its
    // own still): the lines of no gap are read in full for it.
    const float slight = lines.back().gap == 0 ? SlightSharedGap(gaps.data(), gaps.size(), lines.back().size) : 0;
    if (slight != 0) {
      XQTextLine* m = first;
      for (size_t j = 0; j + 1 < lines.size(); ++j, m = m->next) {
        LineStretch& line = lines[j];
        if (line.gap != 0) continue;
        size_t at = line.from;
        float size = 0, lift = 0;
        LineGaps(m, chars, at, gaps, size, own_spacing, own_spacing, taken_back, lift);
        line.slight = SlightSharedGap(gaps.data(), gaps.size(), size);
        if (line.size == 0) line.size = size;
      }
      ReadTracking(lines, slight);
    }
    return true;
  };
  const auto words = [&](size_t j) { return WordsPastLetters(chars, lines[j].from, lines[j].to); };
  bool read_all = read(back, short_last);
  float own = read_all ? OwnGap(lines, words) : 0.0f;
  if (short_last && back == 0 && read_all) {
    // A last line too short to tell, whose letters carry a spacing that a
    // line above stands closer than, all its letters alike: positioning
    // takes it back, as it would on the last line.
    bool closer = false;
    for (size_t j = 0; j + 1 < lines.size() && !closer; ++j) closer = lines[j].gap <= -Least(lines[j].size);
    back = closer ? own_spacing : 0.0f;
    read_all = read(back);
    own = read_all ? OwnGap(lines, words) : 0.0f;
  }
  if (read_all && edited && by_position && own != 0 && (lines.back().pairs < 4 || lines.back().kerned)) {
    // Read from the lines above, or past the kerns of a last line whose
    // letters share no one gap, the paragraph's own gap is what new text
    // among its letters stands at: its edited lines are read again so.
    read_all = read(back, false, own);
    own = read_all ? OwnGap(lines, words) : 0.0f;
  }
  if (back != 0) {
    // Read past a spacing taken back, most lines but the last must be
    // spread, as a layout that spreads letters spreads every line that
    // lacks room: a few lines of new text set at their advances under the
    // spacing of the text they took their style from read so too. The
    // gaps are read again as they stand otherwise.
    size_t spread = 0;
    for (size_t j = 0; read_all && j + 1 < lines.size(); ++j) {
      spread += lines[j].gap != 0 && lines[j].gap - own >= Least(lines[j].size) ? 1 : 0;
    }
    if (!read_all || 2 * spread <= count - 1) {
      back = 0;
      read_all = read(0);
      own = read_all ? OwnGap(lines, words) : 0.0f;
    }
  }
  if (!read_all || !SpreadByLine(lines, own)) return;
  for (size_t j = 0; j + 1 < lines.size(); ++j) {
    const LineStretch& line = lines[j];
    const float stretch = line.gap - own;
    const float slack = Slack(line.size);
    if (line.gap == 0 || stretch < Least(line.size) || stretch > 0.5f * line.size) continue;
    // Every entry the next one of the line stood on from, spaces too, but
    // its last, which nothing after it placed.
    size_t placed_end = line.to;
    while (placed_end > line.from && !chars[placed_end - 1].chr) --placed_end;
    for (size_t e = line.from; e < placed_end; ++e) {
      XQJC& c = chars[e];
      if (!c.chr || xqJIsBreak(c) || (c.control && c.code != kXQCharSyntheticSpace)) continue;
      // An entry holding the line's spacing (a letter's, a space's with its
      // word spacing) holds its stretch too; a gap made for a space holds
      // none.
      const bool holds = c.ownSpacing >= own_spacing + line.lift - slack;
      const float lift = holds ? line.lift : 0.0f;
      const XQJC* next = e + 1 < placed_end ? &chars[e + 1] : nullptr;
      if (next && !next->joined) {
        // One carrying the spacing positioning takes back stands at its
        // advance and the stretch.
        const float gap = c.advance - c.width - c.ownSpacing + ReadPast(c, lift, own_spacing, back, slack);
        // Past a gap of the paragraph's own positioning sets, one nearer it
        // than the stretch (new text set at it) holds none; so past a kern.
        if ((by_position && own != 0) || line.kerned ? gap - own >= 0.5f * stretch : gap >= stretch - slack) {
          c.advance -= stretch;
          // Read without the stretch, letters no further apart than a word
          // gap are one word's: the fit spreads them with the line's.
          if (c.partedAfter && next->chr && !next->control && !xqJIsSpace(*next) &&
              gap - stretch <= kReadWordGap * c.size) {
            c.partedAfter = false;
          }
        }
      }
      // The line's last glyph too: wherever the reflow moves it, it is
      // drawn with the paragraph's spacing.
      if (lift != 0) KeepOwnSpacing(first->page, c, lift);
    }
  }
}

}  // namespace kyv::Qestra
