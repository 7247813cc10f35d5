#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Qestra/global/CharClass.h"
#include "Qestra/vadrel2/ElementQueries.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvertical.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// A raised fragment marks its font as a superscript font and its text as
// a marker that a footnote may start with.
void noteSuperscript(YZVDoc* doc, TextFragment* f) {
  setSuperscriptFont(doc, f->fontName, std::round(f->fontSize * 10) / 10);
  f->marker = textTableAdd(doc, f->text);
}

bool IsRightToLeftDiacritic(char16_t c) { return yzvIsRightToLeft(c) && yzvIsDiacritic(c); }

bool IsSpaceUnit(char16_t c) { return c == 0x20 || c == 0xA0 || c == kInferredSpace || c == '\t'; }

// The character classes of the ASCII range, read once from the full tests:
// the line tests ask them of nearly every fragment, and the full tests
// cost a property lookup each.
struct AsciiClasses {
  bool diacritic[128];
  bool digit[128];
};

[[gnu::noinline]] const AsciiClasses& ReadAscii() {
  static const AsciiClasses classes = [] {
    AsciiClasses a{};
    for (int c = 0; c < 128; ++c) {
      a.diacritic[c] = yzvIsDiacritic(c) != 0;
      a.digit[c] = yzvIsDigit(c) != 0;
    }
    return a;
  }();
  return classes;
}

// Asked of nearly every fragment: inline, the table read once made is a
// load and a test away rather than a call.
[[gnu::always_inline]] inline const AsciiClasses& Ascii() {
  static const AsciiClasses& classes = ReadAscii();
  return classes;
}

// The page zone of a rectangle, the last one asked kept: the zones stand
// while the text is collected, and a fragment's zone, asked as it comes,
// is asked again as the run's last fragment.
int32_t ZoneOf(YZVPage* page, const YzvRect& rect) {
  YZVPage::ZoneAsked& asked = page->zoneAsked;
  if (asked.allOwn && asked.zoneCount == page->zones.size()) return 0;
  if (asked.known && std::memcmp(&asked.rect, &rect, sizeof rect) == 0) return asked.zone;
  asked.rect = rect;
  asked.zone = pageZoneFor(page, rect);
  asked.known = 1;
  return asked.zone;
}

bool IsDiacritic(char16_t c) { return c < 128 ? Ascii().diacritic[c] : yzvIsDiacritic(c) != 0; }
bool IsDigit(char16_t c) { return c < 128 ? Ascii().digit[c] : yzvIsDigit(c) != 0; }
// yzvIsLatinRange, inline for the run test that asks it of nearly every fragment.
bool IsLatinRange(char16_t c) { return (c >= 32 && c <= 591) || (c >= 7682 && c <= 7923); }

// quadBaselineGap, inline for the run passes that ask it of every fragment.
// BaselineGap of quads whose angles aa and ab are known.
inline float BaselineGapAt(const YzvQuad& a, const YzvQuad& b, float aa, float ab) {
  if (std::fabs(aa - ab) >= 0.0005f) return 0;
  const float ang = -aa * float(M_PI) / 180.0f;
  // Level text (a zero angle, of either sign) needs no call to turn by it:
  // its cosine is 1 and its sine the zero itself.
  const float ca = ang == 0 ? 1.0f : std::cos(ang), sa = ang == 0 ? ang : std::sin(ang);
  auto rx = [&](const YzvPoint& p) { return p.x * ca - p.y * sa; };
  return rx(b.corner[1]) - rx(a.corner[2]);
}

inline float BaselineGap(const YzvQuad& a, const YzvQuad& b) { return BaselineGapAt(a, b, quadAngle(a), quadAngle(b)); }

// QuadUnionAt of a turned run (aa its angle).
[[gnu::noinline]] YzvQuad QuadUnionTurned(const YzvQuad& a, const YzvQuad& b, float aa) {
  // A turned run reaches along its baseline and across it as far as any of
  // its fragments, as an upright one does: kept at its first fragment's
  // height, a line opened by a raised note number stood as high as the
  // number alone, and the next line read more than a line's spacing below.
  const float ang = aa * float(M_PI) / 180.0f;
  const float ca = std::cos(ang), sa = std::sin(ang);
  const YzvPoint o = a.corner[0];
  // Up the glyphs: square to the baseline, on the side a's corner 1 stands.
  const float side = (a.corner[1].y - o.y) * ca - (a.corner[1].x - o.x) * sa < 0 ? -1.0f : 1.0f;
  const float ux = -sa * side, uy = ca * side;
  float start = 0, end = 0, low = 0, high = 0;
  const auto take = [&](const YzvPoint& p) {
    const float along = (p.x - o.x) * ca + (p.y - o.y) * sa, up = (p.x - o.x) * ux + (p.y - o.y) * uy;
    start = std::min(start, along);
    end = std::max(end, along);
    low = std::min(low, up);
    high = std::max(high, up);
  };
  for (int i = 1; i < 4; ++i) take(a.corner[i]);
  for (const YzvPoint& p : b.corner) take(p);
  const auto at = [&](float along, float up) {
    return YzvPoint{o.x + along * ca + up * ux, o.y + along * sa + up * uy};
  };
  return YzvQuad{{at(start, low), at(start, high), at(end, high), at(end, low)}};
}

// QuadUnion of quads whose angles aa and ab are known, and uprightQuadRect(a)
// too where a_rect is given. Inline: a line's every fragment is united
// with it, nearly always level, which takes no call.
inline YzvQuad QuadUnionAt(const YzvQuad& a, const YzvQuad& b, float aa, float ab, const YzvRect* a_rect = nullptr) {
  // Union in the frame of a: corners 0 and 1 at the start, 2 and 3 at the
  // end; runs are upright or turned as a whole.
  // A line mirrored top to bottom keeps its tops down the page: made
  // upright once it held two fragments, its lines were read on the page,
  // bottom up, each a box of its own.
  if (std::fabs(aa) < 0.0005f && std::fabs(ab) < 0.0005f) {
    return levelQuadLike(rectUnion(a_rect ? *a_rect : uprightQuadRect(a), uprightQuadRect(b)), a);
  }
  return QuadUnionTurned(a, b, aa);
}

YzvQuad QuadUnion(const YzvQuad& a, const YzvQuad& b) { return QuadUnionAt(a, b, quadAngle(a), quadAngle(b)); }

// Whether the fragment starts where the run does, within an eighth of its
// own length, measured along the run's line: across the page in level
// text, along the line's own direction in turned text (where every letter
// of a sideways line shares the run's left edge, and a letter that follows
// the run's first is no copy of it).
bool LiesOverRunStart(const WordRun* run, const TextFragment* f) {
  if (quadAngle(run->quad) == 0 && quadAngle(f->quad) == 0) {
    return 0.125f * rectWidth(f->rect) > std::fabs(f->rect.left - run->quad.corner[1].x);
  }
  const YzvQuad& r = run->quad;
  const float dx = r.corner[3].x - r.corner[0].x, dy = r.corner[3].y - r.corner[0].y;
  const float length = std::hypot(dx, dy);
  if (!(length > 0)) return false;
  const float along =
      ((f->quad.corner[1].x - r.corner[1].x) * dx + (f->quad.corner[1].y - r.corner[1].y) * dy) / length;
  const float own = std::hypot(f->quad.corner[3].x - f->quad.corner[0].x, f->quad.corner[3].y - f->quad.corner[0].y);
  return 0.125f * own > std::fabs(along);
}

}  // namespace

YzvQuad wordRunQuadUnion(const YzvQuad& a, const YzvQuad& b) { return QuadUnion(a, b); }

int wordRunWritingMode(const WordRun* run) {
  if (run->uprightCells) return 1;
  return run->fragments.empty() ? 0 : xqTextElemWritingMode(run->fragments.front()->element);
}

namespace {

// Runs let go by a page's analysis, for the next runs made on this thread:
// every line of every page makes one, and each made its lists anew. A run
// grown past the room a line starts with gives it back instead, and a
// page's worth of runs is kept at most (a few megabytes at worst).
constexpr size_t kMostSpareRuns = 512;
constexpr size_t kMostSpareFragments = 256;

// Under the address sanitizer every run goes as it is let go, so that a
// run used after it went is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepSpareRuns = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepSpareRuns = false;
#else
constexpr bool kKeepSpareRuns = true;
#endif
#else
constexpr bool kKeepSpareRuns = true;
#endif

struct SpareRuns {
  std::vector<std::unique_ptr<WordRun>> runs;
  // Set as the thread ends: a page let go after that keeps nothing.
  bool closed = false;
  ~SpareRuns() { closed = true; }
};

thread_local SpareRuns t_spare_runs;

// A fresh run, but for the room of the lists taken from `used`.
void RefreshRun(WordRun& used) {
  WordRun fresh;
  const auto take = [](auto& into, auto& from) {
    from.clear();
    into.swap(from);
  };
  take(fresh.text, used.text);
  take(fresh.fragments, used.fragments);
  take(fresh.offsets, used.offsets);
  take(fresh.kinds, used.kinds);
  take(fresh.gaps, used.gaps);
  take(fresh.runFontName, used.runFontName);
  take(fresh.curFontName, used.curFontName);
  used = std::move(fresh);
}

}  // namespace

void wordRunRelease(std::vector<std::unique_ptr<WordRun>>& pool) {
  SpareRuns& spare = t_spare_runs;
  for (auto& r : pool) {
    if (!kKeepSpareRuns || spare.closed || spare.runs.size() >= kMostSpareRuns) break;
    if (!r || r->fragments.capacity() > kMostSpareFragments || r->text.capacity() > 4 * kMostSpareFragments) continue;
    spare.runs.push_back(std::move(r));
  }
  pool.clear();
}

WordRun* wordRunAlloc(YZVPage* page) {
  SpareRuns& spare = t_spare_runs;
  if (spare.closed || spare.runs.empty()) {
    page->runPool.push_back(std::make_unique<WordRun>());
  } else {
    std::unique_ptr<WordRun> r = std::move(spare.runs.back());
    spare.runs.pop_back();
    RefreshRun(*r);
    page->runPool.push_back(std::move(r));
  }
  WordRun* r = page->runPool.back().get();
  r->page = page;
  return r;
}

void pageResetWordRuns(YZVPage* page) {
  wordRunNoteReshape();
  page->head = WordRun();
  page->head.page = page;
  page->current = &page->head;
}

float quadBaselineGap(const YzvQuad& a, const YzvQuad& b) { return BaselineGap(a, b); }

namespace {
// The run wordRunStart is giving its first fragment: on no chain yet, its
// quad is no change to one.
thread_local const WordRun* g_starting_run = nullptr;
}  // namespace

void wordRunAddFragment(Toolkit* toolkit, WordRun* run, TextFragment* f, const YzvRect* run_rect) {
  const int32_t ratio = toolkitGetParam(toolkit, kFontSizeGapRatio);
  const float divisor = ratio ? float(ratio) / 10.0f : 8.9f;
  const float space = run->curFontSize / divisor;
  const size_t entry_length = run->text.size();
  const size_t n = f->text.size();
  f->spaceFollows = 0;
  const bool first = run->fragments.empty();
  // Both quads stand as they are until the union at the end: their angles
  // are read once for the gap and the union.
  const float run_angle = first ? 0 : quadAngle(run->quad), f_angle = first ? 0 : quadAngle(f->quad);
  float gap = 0;
  if (!first) {
    gap = BaselineGapAt(run->quad, f->quad, run_angle, f_angle);
    if (gap > space && gap < f->fontSize && !f->text.empty() && IsRightToLeftDiacritic(f->text[0])) gap = 0;
  }
  const bool vertical = (run->flags & (kRunVerticalA | kRunVerticalB)) != 0;
  const bool gap_test = run->text.size() < 3 || !vertical;
  if (!first && (run->text.empty() || run->text.back() != kFragmentSeparator)) run->text += kFragmentSeparator;
  if (f->kind & 0x40) {
    // Lowered scripts join without a spacing decision.
  } else if (gap_test && space >= gap && space > 0) {
    if (n == 1 && run->fragments.size() == 1 && !run->fragments[0]->text.empty() &&
        run->fragments[0]->text[0] == f->text[0] && LiesOverRunStart(run, f)) {
      // An overprinted copy of the same letter (fake bold). Its object
      // stays on the page: an edit that moves the word takes it along, as
      // it takes the copies the word list left out (marked, so that runs
      // made again of the same list take it once). A blank's copy draws
      // nothing and stays.
      TextFragment* over = run->fragments[0];
      if (run->page && over->element && f->element && !f->overprinted && !IsSpaceUnit(f->text[0])) {
        f->overprinted = 1;
        run->page->overprintCopies.emplace_back(over->element, f->element);
      }
      run->text.resize(entry_length);
      return;
    }
    // Only a fragment that opens with a space can be one under a ligature.
    if (!first && !f->text.empty() && (f->text[0] == 0x20 || f->text[0] == kInferredSpace) &&
        fragmentSpaceAfterLigature(run->fragments.back(), f)) {
      // A space drawn under a ligature is no word break: it leaves the
      // text, but its glyph stays with the run, written back where it
      // stood (a file that draws its text twice keeps its copies alike).
      f->text.erase(0, 1);
      if (f->text.empty()) {
        run->gaps.push_back(gap);
        run->offsets.push_back(f->rect.left - run->quad.corner[1].x);
        run->fragments.push_back(f);
        run->kinds.push_back(f->kind);
        return;
      }
    }
  } else if (!first) {
    const TextFragment* prev = run->fragments.back();
    const bool space_here = (!f->text.empty() && IsSpaceUnit(f->text[0])) ||
                            (!prev->text.empty() && IsSpaceUnit(prev->text.back()));
    if (!space_here) {
      run->text += kInferredSpace;
      run->fragments.back()->spaceFollows = 1;
    }
  }
  run->gaps.push_back(first ? 0 : gap);
  run->offsets.push_back(first ? 0 : f->rect.left - run->quad.corner[1].x);
  if (f->kind == 0) {
    run->curFontSize = f->fontSize;
    // A line's fragments mostly share the name: copied only when it changes.
    if (!sameFontName(run->curFontName, f->fontName)) run->curFontName = f->fontName;
    if (std::fabs(run->curFontSize - run->runFontSize) > 0.0005f && run->text.size() < 2) {
      run->runFontSize = run->curFontSize;
      run->runFontName = run->curFontName;
    }
  }
  if (f->text.empty()) {
    run->text.resize(entry_length);
    run->gaps.pop_back();
    run->offsets.pop_back();
    return;
  }
  run->fragments.push_back(f);
  run->text += f->text;
  run->advance += float(run->text.size() - entry_length) * run->curFontSize;
  run->quad = first ? f->quad : QuadUnionAt(run->quad, f->quad, run_angle, f_angle, run_rect);
  if (run != g_starting_run && (!run->page || run != run->page->current)) wordRunNoteReshape();
  run->kinds.push_back(f->kind);
}

WordRun* wordRunStart(YZVPage* page, TextFragment* f) {
  // A line's fragments come one by one: room for a line's worth at once,
  // not a reallocation of each list every few fragments. The line before
  // is the best guess of a line's length, with a little over.
  constexpr size_t kLineFragments = 16, kMostFragments = 256;
  size_t fragments = kLineFragments, units = 4 * kLineFragments;
  if (const WordRun* before = page->current; before && before != &page->head) {
    fragments = std::clamp(before->fragments.size() + before->fragments.size() / 4, fragments, kMostFragments);
    units = std::clamp(before->text.size() + before->text.size() / 4, units, 4 * kMostFragments);
  }
  WordRun* r = wordRunAlloc(page);
  r->fragments.reserve(fragments);
  r->offsets.reserve(fragments);
  r->kinds.reserve(fragments);
  r->gaps.reserve(fragments);
  r->text.reserve(units);
  r->curFontSize = f->fontSize;
  r->curFontName = f->fontName;
  r->runFontSize = f->fontSize;
  r->runFontName = f->fontName;
  g_starting_run = r;
  wordRunAddFragment(page->doc->toolkit, r, f);
  g_starting_run = nullptr;
  if (r->text.size() == 1 && !(page->doc->features & kFeatShatter)) page->dropCapCheck = 1;
  r->runFontName = r->curFontName;
  r->quad = f->quad;
  if (page->current) {
    r->owner = page->current->owner;
    page->current->next = r;
  }
  ++page->runCount;
  page->current = r;
  return r;
}


namespace {
thread_local uint64_t g_reshapes = 0;
}  // namespace

uint64_t wordRunReshapes() { return g_reshapes; }
void wordRunNoteReshape() { ++g_reshapes; }

YzvRect wordRunChainRect(const WordRun* run) {
  if (!run) return YzvRect{};
  YzvRect r = wordRunRect(run);
  for (const WordRun* x = run->next; x; x = x->next) r = rectUnion(r, wordRunRect(x));
  return r;
}

int32_t wordRunChainTextLength(const WordRun* run) {
  int32_t n = 0;
  for (; run; run = run->next) {
    for (char16_t c : run->text) n += c != kFragmentSeparator ? 1 : 0;
  }
  return n;
}

int32_t wordRunChainCount(const WordRun* run) {
  int32_t n = 0;
  for (; run; run = run->next) ++n;
  return n;
}

int32_t wordRunChainWordCount(const WordRun* run) {
  int32_t n = 0;
  for (; run; run = run->next) {
    bool in_word = false;
    for (char16_t c : run->text) {
      // Separators sit inside words: fragments of one word are not words.
      const bool blank = c == 0x20 || c == kInferredSpace;
      if (!blank && c != kFragmentSeparator && !in_word) ++n;
      if (blank) in_word = false;
      else if (c != kFragmentSeparator) in_word = true;
    }
  }
  return n;
}

bool wordRunIsBlank(const WordRun* run) {
  for (char16_t c : run->text) {
    if (c != 0x20 && c != kFragmentSeparator && c != kInferredSpace) return false;
  }
  return true;
}

uint16_t fragmentLastChar(const TextFragment* f) { return f && !f->text.empty() ? f->text.back() : 0; }

uint16_t wordRunLastChar(const WordRun* run) {
  for (size_t i = run->text.size(); i-- > 0;) {
    if (run->text[i] != 0x20 && run->text[i] != kFragmentSeparator) return run->text[i];
  }
  return 0;
}

float wordRunAverageFontSize(const WordRun* run) {
  float sum = 0, weight = 0;
  for (size_t i = 0; i < run->fragments.size(); ++i) {
    if (i == 0 && (run->flags & kRunDropCap) && (run->page->doc->features & kFeatDropCaps)) continue;
    const float w = float(run->fragments[i]->text.size());
    sum += run->fragments[i]->fontSize * w;
    weight += w;
  }
  return weight > 0 ? sum / weight : run->runFontSize;
}

namespace {

// Heights across a line measured square to its baseline: a turned line's
// are read as though it stood upright.
struct UprightFrame {
  float ca = 1, sa = 0;
  bool turned = false;
  // Text drawn mirrored reads along its own baseline (ux, uy) and up its
  // glyphs' own upright (vx, vy), which one turn alone cannot give: turned
  // half round, a left-right mirrored line had its raised marks below it.
  bool mirrored = false;
  float ux = 1, uy = 0, vx = 0, vy = 1;
  static UprightFrame Of(float degrees) {
    UprightFrame out;
    if (std::fabs(degrees) > 0.0005f) {
      const float a = -degrees * float(M_PI) / 180.0f;
      out.ca = std::cos(a);
      out.sa = std::sin(a);
      out.turned = true;
    }
    return out;
  }
  // The frame of text drawn as `q` stands (its corners lower-left,
  // upper-left, upper-right, lower-right in the glyphs' own frame), at
  // `degrees` along its baseline; `other`, a quad of the same line, tells
  // the sense of one of no width or height.
  static UprightFrame Of(const YzvQuad& q, float degrees, const YzvQuad* other = nullptr) {
    const auto side = [](const YzvQuad& k) {
      const float ax = k.corner[3].x - k.corner[0].x, ay = k.corner[3].y - k.corner[0].y;
      const float bx = k.corner[1].x - k.corner[0].x, by = k.corner[1].y - k.corner[0].y;
      const float cross = ax * by - ay * bx;
      return std::isfinite(cross) ? cross : 0.0f;
    };
    float cross = side(q);
    if (cross == 0 && other) cross = side(*other);
    if (!(cross < 0)) return Of(degrees);
    UprightFrame out;
    out.mirrored = true;
    const float a = degrees * float(M_PI) / 180.0f;
    out.ux = std::cos(a);
    out.uy = std::sin(a);
    // Up the glyphs: the baseline's left normal turned over.
    out.vx = out.uy;
    out.vy = -out.ux;
    // Level as shown (mirrored left to right or top to bottom), it reads as
    // upright text does.
    const float off = std::min(std::fabs(out.uy), std::fabs(out.ux));
    out.turned = !(off <= 1e-5f);
    return out;
  }
  float Y(const YzvPoint& p) const {
    if (mirrored) return p.x * vx + p.y * vy;
    return turned ? p.x * sa + p.y * ca : p.y;
  }
  YzvRect Rect(const YzvQuad& q) const {
    YzvQuad o;
    for (int i = 0; i < 4; ++i) {
      const YzvPoint& p = q.corner[i];
      o.corner[i] = mirrored ? YzvPoint{p.x * ux + p.y * uy, p.x * vx + p.y * vy}
                             : YzvPoint{p.x * ca - p.y * sa, p.x * sa + p.y * ca};
    }
    return quadRect(o);
  }
  YzvRect Rect(const TextFragment* f) const {
    if (!turned && !mirrored) return f->rect;
    return Rect(f->quad);
  }
};

// The fragment that carries the run's most common baseline.
const TextFragment* ModalBaseLine(const WordRun* run, const UprightFrame& frame) {
  if (run->fragments.empty()) return nullptr;
  std::vector<float> base;
  std::vector<int> counts;
  for (const TextFragment* f : run->fragments) {
    const float y = frame.Y(f->quad.corner[0]);
    // Counted by the strings the page drew: a run joined from a kerned
    // array's strings counts as they would.
    const int strings = f->element ? xqTextStringCount(f->element) : 1;
    bool found = false;
    for (size_t i = 0; i < base.size() && !found; ++i) {
      if (std::fabs(base[i] - y) < 0.0005f) {
        counts[i] += strings;
        found = true;
      }
    }
    if (!found) {
      base.push_back(y);
      counts.push_back(strings);
    }
  }
  size_t best = 0;
  for (size_t i = 1; i < counts.size(); ++i) {
    if (counts[i] > counts[best]) best = i;
  }
  const float modal = base[best];
  const float average = run->text.empty() ? 0 : run->advance / float(run->text.size());
  const TextFragment* result = run->fragments[0];
  float nearest_size = 1000000, nearest_base = 1000000;
  for (size_t i = run->fragments.size(); i-- > 0;) {
    const TextFragment* f = run->fragments[i];
    const float ds = std::fabs(f->fontSize - average);
    const float db = std::fabs(frame.Y(f->quad.corner[0]) - modal);
    if (ds < nearest_size || (std::fabs(ds - nearest_size) < 0.0005f && db < nearest_base)) {
      nearest_size = ds;
      nearest_base = db;
      result = f;
    }
  }
  return result;
}


}  // namespace

namespace {

// The largest font size of the run's fragments, read on from the part
// measured before while that part stands as it was.
float LargestFontSize(const WordRun* run) {
  const std::vector<TextFragment*>& all = run->fragments;
  size_t from = 0;
  float largest = 0;
  if (run->sizeCovers > 0 && run->sizeCovers <= all.size() && all[run->sizeCovers - 1] == run->sizeLast) {
    from = run->sizeCovers;
    largest = run->largestSize;
  }
  for (size_t i = from; i < all.size(); ++i) largest = std::max(largest, all[i]->fontSize);
  run->largestSize = largest;
  run->sizeCovers = all.size();
  run->sizeLast = all.empty() ? nullptr : all.back();
  return largest;
}

}  // namespace

namespace {

// Where a fragment's baseline stands across its line: its first glyph's
// origin (its rise in it). Its box is its font's extent, which a symbol
// font may take far below the baseline.
float FragmentBaseline(const TextFragment* f, const UprightFrame& frame) {
  if (const XQString* s = f->element ? f->element->string : nullptr) {
    for (int32_t i = 0; i < s->length; ++i) {
      if (!xqTextIsGapChar(s->chars[i])) return frame.Y(YzvPoint{s->chars[i].x0, s->chars[i].y0});
    }
  }
  return frame.Y(f->quad.corner[0]);
}

}  // namespace

namespace {

// Whether a line at `degrees` stands upright as the page is shown, turned
// back by its /Rotate.
bool ShownUpright(const YZVPage* page, float degrees) {
  if (!page || page->rotate % 90 != 0 || !std::isfinite(degrees)) return false;
  float shown = std::fmod(degrees - float(page->rotate), 360.0f);
  if (shown < 0) shown += 360.0f;
  return std::min(shown, 360.0f - shown) <= 0.01f;
}

// isSuperscriptFragment and isSubscriptFragment, inline for the run test
// that asks them of nearly every fragment.
inline int SuperscriptFragment(const WordRun* run, const YzvRect& run_rect, const TextFragment* f,
                               const UprightFrame& frame = {}) {
  if (f->fontSize <= 0) return 0;
  if (f->kind == 0x20) return 1;
  if (std::fabs(frame.Y(f->quad.corner[0]) - frame.Y(f->quad.corner[3])) > (frame.turned ? 0.01f : 0.0005f)) return 0;
  const float ratio = float(toolkitGetParam(run->page->doc->toolkit, kSuperScriptSizeRatio)) / 100.0f;
  // The baseline fragment is one of the run's: a fragment not smaller than
  // any of them is no script, and the run's baselines need not be counted
  // (which each fragment added to a line did again).
  const float largest = LargestFontSize(run);
  if (f->fontSize >= ratio * largest) return 0;
  const TextFragment* m = ModalBaseLine(run, frame);
  if (!m || m->fontSize <= 0) return 0;
  const float d = frame.Y(f->quad.corner[0]) - frame.Y(m->quad.corner[0]);
  const YzvRect fr = frame.Rect(f), mr = frame.Rect(m);
  const float g = fr.left - run_rect.right;
  // A short mark set right at its word's end may stand past the line's
  // ascent (a note's number 9 points over 12-point text): up to a line's
  // height it is still the word's, not a line of its own above it.
  const bool at_word = g <= 0.3f * f->fontSize && f->text.size() <= 3;
  if (!(d > 0 && d / m->fontSize > 0.16f && d / m->fontSize <= (at_word ? 1.0f : 0.71f))) return 0;
  // Boxes reach the fonts' descents: smaller text on the line's own
  // baseline (a size set on part of the line) has its box's foot higher,
  // and is no script.
  if (std::fabs(FragmentBaseline(f, frame) - FragmentBaseline(m, frame)) <= 0.05f * m->fontSize) return 0;
  if (fr.top <= (mr.top + mr.bottom) / 2) return 0;
  if (f->fontSize >= ratio * m->fontSize) return 0;
  const uint16_t c = wordRunLastChar(run);
  bool pass;
  if (g < 5 || g / f->fontSize < 0.55f) pass = c != 0x2022;
  else pass = !run->kinds.empty() && run->kinds.back() == 0x20 && c == ',' && g < 4;
  return pass && f->text.size() < 20 ? 1 : 0;
}

inline int SubscriptFragment(const WordRun* run, const YzvRect& run_rect, const TextFragment* f,
                             const UprightFrame& frame = {}) {
  if (std::fabs(frame.Y(f->quad.corner[0]) - frame.Y(f->quad.corner[3])) > (frame.turned ? 0.01f : 0.0005f)) return 0;
  if (f->kind == 0x40) return 1;
  const YzvRect fr = frame.Rect(f);
  if (fr.top >= run_rect.top || run->fragments.empty()) return 0;
  const TextFragment* m = ModalBaseLine(run, frame);
  if (!m) return 0;
  const float mb = frame.Y(m->quad.corner[0]), fb = frame.Y(f->quad.corner[0]);
  if (!(mb - fb > 0.9f)) return 0;
  if (!(fr.top > mb && fr.top <= mb + 2.2f * (rectHeight(run_rect) / 3))) return 0;
  // A turned line's script touches its word (a figure's turned labels may
  // bring their scripts after them all, each the width of a box on) and is
  // set as much smaller as a raised one (a scan's turned text layer sets
  // its words a little up and down); one script a word.
  if (frame.turned) {
    const float ratio = float(toolkitGetParam(run->page->doc->toolkit, kSuperScriptSizeRatio)) / 100.0f;
    if (!(fr.left - run_rect.right <= 0.5f * f->fontSize) || !(f->fontSize < ratio * m->fontSize) ||
        run->fragments.back()->kind != 0) {
      return 0;
    }
  }
  return m->fontSize > f->fontSize && f->text.size() < 8 ? 1 : 0;
}

}  // namespace


int isSuperscriptFragment(const WordRun* run, const YzvRect& run_rect, const TextFragment* f) {
  return SuperscriptFragment(run, run_rect, f);
}

int isSubscriptFragment(const WordRun* run, const YzvRect& run_rect, const TextFragment* f) {
  return SubscriptFragment(run, run_rect, f);
}

float fragmentBaselineY(const TextFragment* f) { return FragmentBaseline(f, UprightFrame{}); }

namespace {

// Whether run `above` is one glyph across standing as the cell over
// `below`'s first fragment.
bool UprightCellOver(const WordRun* above, const WordRun* below) {
  if (above->fragments.size() != 1 || above->uprightCells || below->fragments.empty()) return false;
  const XQTextVisual* a = above->fragments[0]->element;
  return a && below->fragments[0]->element && xqTextElemWritingMode(a) == 0 &&
         xqTextColumnCellFollows(a, below->fragments[0]->element);
}

// A column's head of several glyphs across began a line at each: the lines
// of the open paragraph just before the run, each one such glyph standing
// over the next, go into the run before its own fragments, and the run
// takes the first one's flags.
void TakeUprightHead(WordRun* run) {
  YZVPage* page = run->page;
  std::vector<WordRun*> chain;
  for (WordRun* x = page->head.next; x && x != run && chain.size() < 100000; x = x->next) chain.push_back(x);
  size_t first = chain.size();
  const WordRun* below = run;
  while (first > 0 && UprightCellOver(chain[first - 1], below)) below = chain[--first];
  if (first == chain.size()) return;
  std::vector<TextFragment*> fragments;
  for (size_t i = first; i < chain.size(); ++i) fragments.push_back(chain[i]->fragments[0]);
  fragments.insert(fragments.end(), run->fragments.begin(), run->fragments.end());
  WordRun made;
  made.page = page;
  made.owner = run->owner;
  made.next = run->next;
  made.flags = chain[first]->flags;
  made.curFontSize = made.runFontSize = fragments[0]->fontSize;
  made.curFontName = made.runFontName = fragments[0]->fontName;
  for (TextFragment* x : fragments) wordRunAddFragment(page->doc->toolkit, &made, x);
  made.runFontName = made.curFontName;
  *run = std::move(made);
  if (first == 0) page->head.next = run;
  else chain[first - 1]->next = run;
  page->runCount -= int32_t(chain.size() - first);
}

// A column of vertical writing goes on through a glyph of a font across
// set upright in it (an edit sets a fallback's letters so where the
// column's font lacks them) and on after it: the fragment's object stands
// as the cell under the run's last one. Read by their lines alone, the
// glyphs across, turned a quarter from the column, began lines of their
// own and the column was cut into boxes at each of them. Two glyphs across
// join only in a column; a lone one opening a run takes the column's
// glyph under it, and the run then stands in the column's frame.
[[gnu::noinline]] bool GoesOnDownColumn(WordRun* run, const TextFragment* f) {
  const TextFragment* last = run->fragments.back();
  if (!last->element || !f->element || !xqTextColumnCellFollows(last->element, f->element)) return false;
  const bool last_across = xqTextElemWritingMode(last->element) == 0;
  if (!run->uprightCells && last_across) {
    if (run->fragments.size() != 1 || xqTextElemWritingMode(f->element) == 0) return false;
    TakeUprightHead(run);
    run->quad = wordRunQuadUnion(f->quad, run->quad);
    wordRunNoteReshape();
  }
  run->uprightCells = 1;
  return true;
}

// Whether f simply goes on with its run's line, as nearly every fragment
// does: of the run's own kind and current size, not smaller than any of the
// run's fragments, its box on the run's last fragment's bottom and spanning
// the run's height exactly, starting past the run's start and the last
// fragment's, at most an overlap of kerning back from the run's end and at
// most half the run's size on, in no tab table. rr, fr and lr are the
// run's, the fragment's and the last fragment's boxes in the fragment's
// frame. Such a fragment passes the run test's tests of going back, overlap
// and gap, and after the zones and rules every test left, which change
// nothing for it:
// - it starts past both starts: no going back, and no accent set back over
//   the last letter;
// - it overlaps by at most s / 1.2, the least allowance the test gives;
// - half the run's size is within both gap bounds (72 points below size 18,
//   6 times the size);
// - it is no script: a raised fragment is smaller than the ratio of the
//   run's largest size, a lowered one smaller than the run's baseline
//   fragment;
// - its box on the run's height and the last fragment's bottom is inside
//   the run, not taller than it, not below it as a raised number's line is,
//   and on the last fragment's baseline;
// - the tab table's cell gap is left to the full test.
bool ContinuesLine(WordRun* run, const YzvRect& rr, const YzvRect& fr, const YzvRect& lr, const TextFragment* f) {
  const float s = f->fontSize;
  if (f->kind != 0 || fr.bottom != lr.bottom || fr.bottom != rr.bottom || fr.top != rr.top || !(s > 0) ||
      s != run->curFontSize) {
    return false;
  }
  if (!(fr.left >= rr.left && fr.left >= lr.left && rr.right - fr.left <= s / 1.2f &&
        fr.left - rr.right <= 0.5f * run->runFontSize)) {
    return false;
  }
  const YZVPage* page = run->page;
  if (page->doc->features & kFeatTabTable) return false;
  const float largest = LargestFontSize(run);
  const float ratio = float(toolkitGetParam(page->doc->toolkit, kSuperScriptSizeRatio)) / 100.0f;
  return s >= largest && s >= ratio * largest;
}

// A clip drawn around a set piece of its own (a formula, an embedded
// object's drawing) in a box no taller than a few lines: it holds text on
// three levels or more (a fraction's numerator and denominator about the
// line), or on two with a thin rule drawn between their baselines (a
// fraction's bar). Its glyphs are placed by their piece, not by the line they stand
// in, and no reflow may take them away from it. A clip around one word or
// one line holds one level, or two with a raised mark and its underline
// below both.
bool ClipHoldsSetPiece(const XQVisual* g, float size) {
  if (!g || !(size > 0)) return false;
  const auto* clip = reinterpret_cast<const XQGroupVisual*>(g);
  if (clip->kind != kXQGroupClip) return false;
  const XQRect b = g->bbox;
  const float h = std::fabs(b.top - b.bottom), w = std::fabs(b.right - b.left);
  if (!(h > 0) || h > 4 * size || w > 20 * size) return false;
  float levels[3];
  float rules[4];
  int count = 0, walked = 0, ruled = 0;
  for (const XQVisual* m = clip->firstChild; m && walked < 64; m = m->next, ++walked) {
    const XQRect r = m->bbox;
    if (m->type == XQ_VIS_PATH) {
      // A thin rule: its middle.
      if (std::fabs(r.top - r.bottom) < 0.2f * size && std::fabs(r.right - r.left) > 0.2f * size && ruled < 4) {
        rules[ruled++] = 0.5f * (r.top + r.bottom);
      }
      continue;
    }
    if (m->type != XQ_VIS_TEXT) continue;
    // Its level: its baseline, where its glyphs start.
    const float y = xqTLCharStart(reinterpret_cast<const XQTextVisual*>(m)).y;
    if (!std::isfinite(y)) continue;
    const float tolerance = 0.3f * std::max(std::fabs(r.top - r.bottom), 1.0f);
    bool known = false;
    for (int i = 0; i < count && !known; ++i) known = std::fabs(levels[i] - y) <= tolerance;
    if (known) continue;
    levels[count++] = y;
    if (count == 3) return true;
  }
  if (count != 2) return false;
  const float low = std::min(levels[0], levels[1]), high = std::max(levels[0], levels[1]);
  for (int i = 0; i < ruled; ++i) {
    if (rules[i] > low && rules[i] < high) return true;
  }
  return false;
}

// A fragment on the run's baseline in another size, set apart from it by
// a gap of one and a half of its smaller size or more: a head of its own
// (two column heads on one baseline, "auto" over one column and "-100 for
// each char" over the next). Read as one line, an edit of one moved the
// other out of its column. A size change inside one line comes with no
// such gap. The sizes are told both by the text's own and by its glyphs'
// height on the page, so that text drawn at one size through different
// scales reads as one size; a bullet, a short label, a leader of dots or
// blank room before the gap opens its line, or leads to its figure.
float StartEdge(const YzvQuad& q) {
  return std::hypot(q.corner[1].x - q.corner[0].x, q.corner[1].y - q.corner[0].y);
}

bool StandsApartInOtherSize(const WordRun* run, const TextFragment* f, float gap) {
  // Against the run's last printing text: a space between, in a size of
  // its own, tells nothing of the line's.
  const TextFragment* last = nullptr;
  for (auto it = run->fragments.rbegin(); it != run->fragments.rend() && !last; ++it) {
    bool printing = false;
    for (char16_t c : (*it)->text) printing = printing || !IsSpaceUnit(c);
    if ((*it)->kind == 0 && printing) last = *it;
  }
  if (!last) return false;
  const float a = last->fontSize, b = f->fontSize;
  if (!(a > 0) || !(b > 0) || f->kind != 0 || run->fragments.empty()) return false;
  const float smaller = std::min(a, b), larger = std::max(a, b);
  if (larger < 1.25f * smaller || gap < 1.5f * smaller) return false;
  const float ha = StartEdge(last->quad), hb = StartEdge(f->quad);
  if (!(std::min(ha, hb) > 0) || std::max(ha, hb) < 1.25f * std::min(ha, hb)) return false;
  int printing = 0;
  for (char16_t c : run->text) printing += IsSpaceUnit(c) || c == kFragmentSeparator ? 0 : 1;
  if (printing < 3 || (!run->text.empty() && yzvIsBullet(run->text[0]))) return false;
  // A leader of dots runs up to what follows it (a row's figure).
  int dots = 0;
  for (size_t i = run->text.size(); i-- > 0 && dots < 3;) {
    if (run->text[i] == '.') ++dots;
    else if (!IsSpaceUnit(run->text[i]) && run->text[i] != kFragmentSeparator) break;
  }
  if (dots >= 3) return false;
  bool blank = true;
  for (char16_t c : f->text) blank = blank && IsSpaceUnit(c);
  if (blank) return false;
  // On one baseline: a raised or lowered run is the scripts' question.
  const UprightFrame frame = UprightFrame::Of(quadAngle(f->quad));
  return std::fabs(FragmentBaseline(last, frame) - FragmentBaseline(f, frame)) <= 0.1f * smaller;
}

// The run test; with kShortcut, a fragment that goes on with its run's line
// takes the shortcut (and `took` says so, where given), which gives the full
// test's answer.
// As verticalRuleSeparates for a mirrored run and a fragment as the page
// shows them: the fragment comes to the run's left, so the gap between
// touching pieces of a word is the one measured along the line, `gap`.
int MirroredRuleSeparates(YZVPage* page, const YzvRect& run_rect, const YzvRect& fragment_rect, float gap) {
  int kind = 0;
  if (!verticalRuleBetween(page, run_rect, fragment_rect, &kind)) return 0;
  // A rule that crosses the run itself separates nothing from it.
  const float cy = (run_rect.top + run_rect.bottom) / 2;
  if (verticalRuleBetween(page, YzvRect{cy, run_rect.left + 1, cy, run_rect.left + 1},
                          YzvRect{cy, run_rect.right - 1, cy, run_rect.right - 1})) {
    return 0;
  }
  if (kind == 1 && gap > -1 && gap < 0.2f) {
    dismissPageLinesBetween(page, run_rect, fragment_rect);
    return 0;
  }
  return 1;
}

// As verticalRuleSeparates for a line drawn turned a quarter or a half
// round on the page (a table drawn turned, on a page its /Rotate shows
// upright): the rule that parts its pieces runs across the line where it
// stands, level for a quarter turn. Measured in the line's own frame no
// rule stood between them, and a row's cells were read as one line.
// `run_rect` and `fragment_rect` are where the page holds them; `gap` is
// measured along the line.
int TurnedRuleSeparates(YZVPage* page, const YzvRect& run_rect, const YzvRect& fragment_rect, float gap,
                        bool quarter) {
  if (!quarter) return MirroredRuleSeparates(page, run_rect, fragment_rect, gap);
  if (!horizontalRuleBetweenRects(page, run_rect, fragment_rect)) return 0;
  // A rule that crosses the run itself separates nothing from it.
  const float cx = (run_rect.left + run_rect.right) / 2;
  return hasHorizontalRuleBetween(page, YzvPoint{cx, run_rect.bottom + 1}, YzvPoint{cx, run_rect.top - 1}) ? 0 : 1;
}

// How the line stands on the page: 1 turned a quarter either way, 2 half
// round, 0 otherwise (upright, mirrored or at a slant).
int SquareTurn(const UprightFrame& frame, float angle) {
  if (frame.mirrored) return 0;
  const float a = std::fabs(angle);
  if (std::fabs(a - 90) < 0.5f) return 1;
  return std::fabs(a - 180) < 0.5f ? 2 : 0;
}

template <bool kShortcut>
int AcceptsFragment(WordRun* run, YzvRect* run_rect, TextFragment* f, int* split_out, bool* took = nullptr) {
  *split_out = 0;
  if (run->fragments.empty()) return 1;
  YZVPage* page = run->page;
  const TextFragment* first = run->fragments.front();
  // A short line a drawn line had cut from its neighbour starts a run of
  // its own when the page is read again.
  if (f->element->flags & kXQTextLineFlag) return 0;
  // Clip-only text joins only clip-only text.
  const bool clip_f = (f->element->render & 0x0F) == 7, clip_r = (first->element->render & 0x0F) == 7;
  if (clip_f != clip_r) return 0;
  // Text of two form XObjects never shares a run; parents that differ in
  // clips only are the paragraph decision's question.
  // Text of one group has one form owner: the walk up is made only for
  // text of different groups.
  if (f->element->header.group != first->element->header.group &&
      xqElemFormOwner(&f->element->header) != xqElemFormOwner(&first->element->header)) {
    return 0;
  }
  // A set piece's glyphs and the line's glyphs around it are no one run.
  const TextFragment* back = run->fragments.back();
  if (f->element->header.group != back->element->header.group &&
      xqDifferentClips(&f->element->header, &back->element->header)) {
    const float size = std::max(f->fontSize, back->fontSize);
    if (ClipHoldsSetPiece(f->element->header.group, size) || ClipHoldsSetPiece(back->element->header.group, size)) {
      return 0;
    }
  }
  // The last fragment of the run's own size (not a raised or lowered one).
  const TextFragment* last = run->fragments.front();
  for (auto it = run->fragments.rbegin(); it != run->fragments.rend(); ++it) {
    if ((*it)->kind == 0) {
      last = *it;
      break;
    }
  }
  const float limit = float(toolkitGetParam(page->doc->toolkit, kAngleDiffLimit)) / 10.0f;
  const float angle = quadAngle(f->quad);
  if (std::fabs(quadAngle(last->quad) - angle) > limit + 1e-4f) return GoesOnDownColumn(run, f) ? 1 : 0;
  // Work in the fragment's upright frame.
  YzvRect rr = *run_rect, fr = f->rect, lr = last->rect;
  const UprightFrame own_frame = UprightFrame::Of(f->quad, angle, &last->quad);
  // Rules, drawn lines and zones stand on the page: a mirrored line is
  // measured against them where it is shown, not in its own frame, where
  // none of them lies between its pieces and the line ran on over the
  // rules into the boxes beside it.
  const bool page_placed = own_frame.mirrored && !own_frame.turned;
  const YzvRect page_rr = *run_rect, page_fr = f->rect, page_lr = last->rect;
  if (own_frame.mirrored) {
    rr = own_frame.Rect(run->quad);
    fr = own_frame.Rect(f->quad);
    lr = own_frame.Rect(last->quad);
    *run_rect = rr;
  } else if (std::fabs(angle) > 0.0005f) {
    const float a = -angle * float(M_PI) / 180.0f;
    const float ca = std::cos(a), sa = std::sin(a);
    auto turn = [&](const YzvQuad& q) {
      YzvQuad o;
      for (int i = 0; i < 4; ++i) {
        o.corner[i] = YzvPoint{q.corner[i].x * ca - q.corner[i].y * sa, q.corner[i].x * sa + q.corner[i].y * ca};
      }
      return quadRect(o);
    };
    rr = turn(run->quad);
    fr = turn(f->quad);
    lr = turn(last->quad);
    *run_rect = rr;
  }
  const float gap = fr.left - rr.right;
  const bool continues = kShortcut && ContinuesLine(run, rr, fr, lr, f);
  if (!continues) {
    if (run->uprightCells && GoesOnDownColumn(run, f)) return 1;
    if (run->text.size() > 1 && fr.left < rr.left) return 0;
    if (fr.left < lr.left - 0.1f && rectWidth(lr) > 1) {
      if (fragmentsFormAccent(last, f)) return 1;
      const bool lone_space = f->text.size() == 1 && IsSpaceUnit(f->text[0]);
      const bool run_space = run->fragments.size() >= 2 && !run->text.empty() && IsSpaceUnit(run->text.back());
      if (!lone_space && !run_space) return 0;
    }
    if (rr.right > fr.left) {
      const float s = std::min(f->fontSize, run->curFontSize);
      const char16_t t = last->text.empty() ? 0 : last->text.back();
      const float allowance = IsDiacritic(t) ? s * 1.2f : (IsLatinRange(t) ? s / 1.2f : s / 1.15f);
      if (rr.right - fr.left > allowance && lr.right - fr.left > allowance) return 0;
    }
    // Sorting articles orders the page's galleys: how its glyphs make
    // lines is the same either way (a row's figures, a line a forced break
    // ended, ran on into one line sorted).
    if (run->runFontSize > 0 && gap / run->runFontSize > 6) return 0;
    if (StandsApartInOtherSize(run, f, gap)) return 0;
  }
  if (ZoneOf(page, page_placed ? page_lr : lr) != ZoneOf(page, page_placed ? page_fr : fr)) return 0;
  // A line the engine held past its galley's foot, under the clip it wrote
  // for it, is that galley's however far it ran on over a rule: unseen, it
  // is not parted where it crosses one.
  const bool held_on = (f->element->flags & kXQTextHeldByGalley) && (back->element->flags & kXQTextHeldByGalley) &&
                       f->element->galleyNumber > 0 && f->element->galleyNumber == back->element->galleyNumber;
  // A page without rules or drawn lines has none between the two.
  const int square_turn = SquareTurn(own_frame, angle);
  const YzvRect own_rr = square_turn ? quadRect(run->quad) : rr;
  if (!held_on && (!page->rules.empty() || !page->pageLines.empty()) &&
      (page_placed   ? MirroredRuleSeparates(page, page_rr, page_fr, gap)
       : square_turn ? TurnedRuleSeparates(page, own_rr, f->rect, gap, square_turn == 1)
                     : verticalRuleSeparates(page, rr, fr))) {
    float r = f->fontSize > 0 ? run->curFontSize / f->fontSize : 0;
    if (r > 0 && r < 1) r = 1 / r;
    const bool bullet_run = !run->text.empty() && yzvIsBullet(run->text[0]);
    const bool bullet_fragment = !f->text.empty() && yzvIsBullet(f->text[0]);
    bool split = false;
    if (!(bullet_run && !bullet_fragment && r < 1.2f)) {
      // A rule between the run and the fragment ends the line unless a
      // leader of dots runs up to it.
      int dots = 0;
      for (size_t i = run->text.size(); i-- > 0;) {
        if (run->text[i] == '.') ++dots;
        else if (!IsSpaceUnit(run->text[i]) && run->text[i] != kFragmentSeparator) break;
      }
      split = dots <= 2 || run->text.size() <= 1;
    }
    int kind = 0;
    const YzvRect& srr = page_placed ? page_rr : rr;
    const YzvRect& sfr = page_placed ? page_fr : fr;
    if (split && (std::fabs(angle) <= 0.0005f || page_placed) && verticalRuleBetween(page, srr, sfr, &kind) &&
        kind == 0) {
      // A rule that comes down to the text's baseline and stops there (a
      // figure's grid ending at its label) runs through no line of text:
      // it parts the two only when it reaches below their baselines as
      // well. A short drawn line (a check box's side) parts them as before.
      const UprightFrame frame;
      const float below = 0.1f * std::min(last->fontSize, f->fontSize);
      const float yl = FragmentBaseline(last, frame) - below, yf = FragmentBaseline(f, frame) - below;
      const float xl = (srr.left + srr.right) / 2, xf = (sfr.left + sfr.right) / 2;
      split = verticalRuleBetween(page, YzvRect{yl, xl, yl, xl}, YzvRect{yf, xf, yf, xf}) != 0;
    }
    if (split) {
      *split_out = 1;
      return 0;
    }
    dismissPageLinesBetween(page, page_placed ? page_rr : own_rr, page_placed || square_turn ? page_fr : fr);
  }
  // The labels of two buttons or fields side by side are two lines, each
  // in its own box, however near their words stand.
  if (!page->fieldFrames.empty() && std::fabs(angle) <= 0.0005f && fieldFramesPart(page, last->rect, f->rect)) {
    *split_out = 1;
    return 0;
  }
  if (continues) {
    if (took) *took = true;
    return 1;
  }
  if (run->curFontSize >= f->fontSize && run->text.size() > 1) {
    const UprightFrame& frame = own_frame;
    // A turned line's raised marks are its own only where the page's
    // /Rotate shows the line upright: there it reads as upright text does.
    // Lines still turned as shown (a figure's labels, a scan's jittery
    // turned layer) take none.
    if ((!frame.turned || ShownUpright(page, angle)) && SuperscriptFragment(run, rr, f, frame)) {
      f->kind = 0x20;
      noteSuperscript(page->doc, f);
      return 1;
    }
    if (SubscriptFragment(run, rr, f, frame)) {
      f->kind = 0x40;
      return 1;
    }
  }
  // Boxes are the fonts' extents: a symbol whose font reaches far below
  // the baseline stands on the line all the same. Asked only where the
  // boxes alone would end the line.
  int baseline_known = -1;
  const auto on_baseline = [&] {
    if (baseline_known < 0) {
      // The line's own text: a smaller fragment after it may be a script
      // not yet marked (a run of one letter marks none).
      const TextFragment* own = last;
      for (auto it = run->fragments.rbegin(); it != run->fragments.rend(); ++it) {
        if ((*it)->kind == 0 && (*it)->fontSize >= f->fontSize) {
          own = *it;
          break;
        }
      }
      const UprightFrame& frame = own_frame;
      const float d = std::fabs(FragmentBaseline(own, frame) - FragmentBaseline(f, frame));
      baseline_known = d <= 0.1f * std::min(own->fontSize, f->fontSize) ? 1 : 0;
    }
    return baseline_known == 1;
  };
  const bool inside = fr.top <= rr.top && rr.bottom <= fr.bottom;
  const float h = rectHeight(rr);
  const float k = std::fabs(rr.bottom - fr.bottom);
  const bool lone_space = f->text.size() == 1 && IsSpaceUnit(f->text[0]);
  if (!inside && !lone_space) {
    if (k > h || rr.right > fr.right) {
      if (fragmentsFormAccent(run->fragments.back(), f)) return 1;
    }
    if (k > std::max(h, rectHeight(fr)) / 2.6f) {
      const bool starts_blank = !f->text.empty() && (IsSpaceUnit(f->text[0]) || f->text[0] == 0x201D);
      if (!starts_blank && f->kind == 0 && !on_baseline()) return 0;
    }
  }
  // Taller only by its font's extent, not by its size: on the baseline it
  // is the line's. So is text set larger on the line's baseline that
  // follows it within a space of the smaller size (a size set on part of a
  // line, even inside a word): cut off there, the word broke in two.
  // Sorting articles orders the page's galleys: how its glyphs make lines
  // is the same either way (a formula's operator over its subscript).
  if (rectHeight(fr) > 2 * h && h > 0 &&
      !(f->fontSize <= 1.1f * last->fontSize && on_baseline())) {
    const float smaller = std::min(f->fontSize, last->fontSize);
    const bool runs_on = smaller > 0 && gap >= -0.25f * smaller && gap <= 0.35f * smaller && on_baseline();
    if (!runs_on) return 0;
  }
  // A raised number opening a line: the run's length, the test that fails
  // for nearly every fragment, is asked first.
  if (!run->text.empty() && run->text.size() < 4 && IsDigit(run->text[0]) && !lone_space &&
      rr.bottom - fr.bottom > 2 && rr.bottom - fr.bottom < 0.6f * f->fontSize &&
      0.81f * f->fontSize > run->runFontSize && gap < 40) {
    if (!run->kinds.empty()) run->kinds[0] |= 0x20;
    // A known superscript marker before the line opens a footnote.
    if (!run->fragments.empty()) {
      const int32_t m = textTableCount(page->doc, run->fragments[0]->text);
      if (m >= 0) {
        run->flags |= kRunFootnote;
        run->fragments[0]->marker = m;
      }
    }
    return 1;
  }
  // Tab-aligned text: a gap wider than two thirds of the size starts a
  // cell of its own.
  if ((page->doc->features & kFeatTabTable) &&
      f->rect.left > std::min(run->quad.corner[2].x, run->quad.corner[3].x) + run->curFontSize / 1.5f) {
    return 0;
  }
  if (std::fabs(lr.bottom - fr.bottom) > 0.9f * f->fontSize && f->kind != 0x20 && !on_baseline()) return 0;
  return 1;
}

}  // namespace

int wordRunAcceptsFragment(WordRun* run, YzvRect* run_rect, TextFragment* f, int* split_out) {
  return AcceptsFragment<true>(run, run_rect, f, split_out);
}

int wordRunContinuingCheck(WordRun* run, TextFragment* f) {
  if (run->fragments.empty()) return -1;
  YzvRect rr = wordRunRect(run);
  int split = 0;
  bool took = false;
  if (AcceptsFragment<true>(run, &rr, f, &split, &took) != 1 || !took) return -1;
  // From the state the shortcut left (a page line it dismissed stays so),
  // the full test must accept the fragment too and leave the fragment, the
  // run and the run's box as they were.
  const uint8_t kind = f->kind;
  const int32_t marker = f->marker, first_marker = run->fragments.front()->marker;
  const uint32_t flags = run->flags;
  const std::vector<uint8_t> kinds = run->kinds;
  YzvRect full_rr = wordRunRect(run);
  int full_split = 0;
  const int accepted = AcceptsFragment<false>(run, &full_rr, f, &full_split);
  const bool same = f->kind == kind && f->marker == marker && run->fragments.front()->marker == first_marker &&
                    run->flags == flags && run->kinds == kinds && std::memcmp(&full_rr, &rr, sizeof rr) == 0;
  return accepted == 1 && full_split == 0 && same ? 1 : 0;
}

void wordRunMarkScripts(YZVPage* page) {
  WordRun* run = page->current;
  if (!run || run == &page->head || run->fragments.size() < 2 || run->text.empty()) return;
  const YzvRect rr = wordRunRect(run);
  const float average = run->advance / float(run->text.size());
  for (size_t i = 0; i < run->fragments.size(); ++i) {
    TextFragment* f = run->fragments[i];
    if (f->fontSize >= average || f->kind == 0x20) continue;
    if (isSuperscriptFragment(run, rr, f)) {
      f->kind = 0x20;
      noteSuperscript(page->doc, f);
    } else if (isSubscriptFragment(run, rr, f)) f->kind = 0x40;
    if (i < run->kinds.size()) run->kinds[i] = f->kind;
  }
}

}  // namespace kyv::Qestra
