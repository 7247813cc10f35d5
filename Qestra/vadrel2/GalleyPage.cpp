#include "Qestra/vadrel2/GalleyPage.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "Qestra/xqd/YzvFont.h"
#include "Qestra/global/CString.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/ElementQueries.h"
#include "Qestra/vadrel2/TextFrame.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlbold.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

// ---- Geometry ----

float quadAngleTurned(const YzvQuad& q) {
  const float a = float(std::atan2(q.corner[3].y - q.corner[0].y, q.corner[3].x - q.corner[0].x) * 180.0 / M_PI);
  // Text running leftwards (mirrored) stands at 180 degrees, and rounding
  // puts a run's union a hair below its baseline as often as above: read
  // as -180, its angle differed from its glyphs' by a whole turn, and
  // the gaps drawn between its words no longer broke them.
  return a < -179.99f ? 180.0f : a;
}

bool rectsOverlapStrict(const YzvRect& a, const YzvRect& b) {
  return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

float verticalOverlapPercent(const YzvRect& a, const YzvRect& b) {
  const float overlap = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
  const float smaller = std::min(rectHeight(a), rectHeight(b));
  if (overlap <= 0) return 0;
  return smaller > 0 ? overlap * 100.0f / smaller : 100.0f;
}

float rectDistance(const YzvRect& a, const YzvRect& b) {
  const float dx = std::max({0.0f, b.left - a.right, a.left - b.right});
  const float dy = std::max({0.0f, b.bottom - a.top, a.bottom - b.top});
  return std::hypot(dx, dy);
}

// ---- Fragment blocks ----

namespace {

// Fragments are carved one after another from blocks aligned to their size,
// so a fragment finds its block from its own address. A block counts its
// live fragments, plus one while a thread still carves from it; whoever
// brings the count to zero gives the block up. A fragment may be freed on
// another thread than the one that made it.
constexpr size_t kFragmentBlockBytes = size_t(64) * 1024;

// Under the address sanitizer every fragment is its own allocation, so
// that a fragment used after it went is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCarveFragments = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kCarveFragments = false;
#else
constexpr bool kCarveFragments = true;
#endif
#else
constexpr bool kCarveFragments = true;
#endif

struct FragmentBlock {
  std::atomic<int64_t> refs{1};
};

// A fragment that fills whole cache lines is carved on line boundaries, so
// it touches no line more than its size needs.
constexpr size_t kCacheLine = 64;
constexpr size_t kFragmentAlign =
    sizeof(TextFragment) % kCacheLine == 0 ? kCacheLine : alignof(std::max_align_t);
constexpr size_t kFragmentBlockHeader =
    (sizeof(FragmentBlock) + kFragmentAlign - 1) & ~(kFragmentAlign - 1);

// A thread keeps a few emptied blocks for its next word lists: pages are
// analysed one after another, and handing each block back to the heap
// cost more than all its fragments' carving.
constexpr int kSpareFragmentBlocks = 8;

struct FragmentCarver {
  FragmentBlock* block = nullptr;
  unsigned char* next = nullptr;
  unsigned char* end = nullptr;
  FragmentBlock* spares[kSpareFragmentBlocks] = {};
  int spareCount = 0;
  bool closed = false;
  ~FragmentCarver();
};

thread_local FragmentCarver t_fragmentCarver;

void freeFragmentBlock(FragmentBlock* block) {
  block->~FragmentBlock();
  std::free(block);
}

void releaseFragmentBlock(FragmentBlock* block) {
  if (block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  FragmentCarver& carver = t_fragmentCarver;
  if (!carver.closed && carver.spareCount < kSpareFragmentBlocks) {
    carver.spares[carver.spareCount++] = block;
    return;
  }
  freeFragmentBlock(block);
}

FragmentCarver::~FragmentCarver() {
  closed = true;
  if (block) releaseFragmentBlock(block);
  block = nullptr;
  while (spareCount > 0) freeFragmentBlock(spares[--spareCount]);
}

}  // namespace

void* TextFragment::operator new(size_t size) {
  const size_t step = (size + kFragmentAlign - 1) & ~(kFragmentAlign - 1);
  static_assert((sizeof(TextFragment) + kFragmentAlign - 1) / kFragmentAlign * kFragmentAlign * 16 <=
                    kFragmentBlockBytes - kFragmentBlockHeader,
                "a block holds many fragments");
  if constexpr (!kCarveFragments) return ::operator new(size);
  FragmentCarver& carver = t_fragmentCarver;
  if (!carver.block || size_t(carver.end - carver.next) < step) {
    if (step > kFragmentBlockBytes - kFragmentBlockHeader) throw std::bad_alloc();
    FragmentBlock* block = nullptr;
    if (carver.spareCount > 0) {
      block = carver.spares[--carver.spareCount];
      block->refs.store(1, std::memory_order_relaxed);
    } else {
      void* memory = std::aligned_alloc(kFragmentBlockBytes, kFragmentBlockBytes);
      if (!memory) throw std::bad_alloc();
      block = new (memory) FragmentBlock();
    }
    if (carver.block) releaseFragmentBlock(carver.block);
    carver.block = block;
    carver.next = reinterpret_cast<unsigned char*>(block) + kFragmentBlockHeader;
    carver.end = reinterpret_cast<unsigned char*>(block) + kFragmentBlockBytes;
  }
  carver.block->refs.fetch_add(1, std::memory_order_relaxed);
  void* p = carver.next;
  carver.next += step;
  return p;
}

void TextFragment::operator delete(void* p) noexcept {
  if (!p) return;
  if constexpr (!kCarveFragments) {
    ::operator delete(p);
    return;
  }
  releaseFragmentBlock(
      reinterpret_cast<FragmentBlock*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(kFragmentBlockBytes - 1)));
}

// ---- Pages ----

namespace {

// Page records alive (each holds its engine page and model), and the most
// alive at once since the last reset: what a long document's run holds.
thread_local int64_t g_live_pages = 0;
thread_local int64_t g_live_pages_peak = 0;

}  // namespace

int64_t yzvPageModelsLive() { return g_live_pages; }
int64_t yzvPageModelsPeak() { return g_live_pages_peak; }
void yzvPageModelsResetPeak() { g_live_pages_peak = g_live_pages; }

YZVPage* pageCreate(YZVDoc* doc, int n) {
  XQPage* engine = xqDocGetPage(doc->engine, n);
  if (!engine) return nullptr;
  auto* p = new (std::nothrow) YZVPage();
  if (!p) {
    xqPageRelease(engine);
    YZV_REPORT(4, "YZVPage");
    return nullptr;
  }
  p->doc = doc;
  p->number = n;
  p->engine = engine;
  const XQRect crop = xqPageGetCropBox(engine);
  p->box = YzvRect{crop.top, crop.left, crop.bottom, crop.right};
  p->rotate = xqPageGetRotate(engine);
  p->head.page = p;
  p->current = &p->head;
  g_live_pages_peak = std::max(g_live_pages_peak, ++g_live_pages);
  return p;
}

void pageFree(YZVPage* p) {
  if (!p) return;
  analyseReset(p, 1);
  xqPageRelease(p->engine);
  delete p;
  --g_live_pages;
}

void galleyInfoClear(YZVPage* p) {
  if (!p) return;
  p->info.galleys.clear();
  p->outputGalley = nullptr;
  p->galleyPool.clear();
  p->writtenFrames.clear();
  p->breakMarkedBoxes.clear();
}

void analyseReset(YZVPage* p, int free_fragments) {
  if (free_fragments) {
    p->words.clear();
    p->overprintCopies.clear();
  }
  p->paragraphs = nullptr;
  galleyInfoClear(p);
  p->paraCount = 0;
  p->paraPool.clear();
  wordRunRelease(p->runPool);
  p->stories.clear();
  p->pictures.clear();
  p->tables.clear();
  pageFreeZones(p);
  pageFreeSyntheticZones(p);
  p->rules.clear();
  p->cornerRules.clear();
  p->pageLines.clear();
  p->ruleCovers.clear();
  p->fieldFrames.clear();
  p->currentCell = p->nextCell = nullptr;
  p->currentStruct = nullptr;
  p->dropCapCheck = p->dropCapPending = 0;
  p->leftovers.clear();
  pageResetWordRuns(p);
  p->runCount = 0;
  p->analysed = 0;
  p->columnVerdict = 0;
}

bool pageTextCapped(const YZVPage* page) {
  return page && page->pictureWarning.find(kTextCappedWarning) != std::string::npos;
}

std::string pageLineLeftOff(const YZVPage* page) {
  if (!page) return {};
  const size_t at = page->pictureWarning.find(kLineLeftOffWarning);
  if (at == std::string::npos) return {};
  const size_t from = at + std::strlen(kLineLeftOffWarning);
  const size_t end = page->pictureWarning.find('\n', from);
  return page->pictureWarning.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

int32_t yzvPageComplexity(const YZVPage* p) {
  const int32_t limit = toolkitGetParam(p->doc->toolkit, kPageComplexity);
  return limit > 0 ? limit : 10000;
}

int32_t yzvPageTextLimit(const YZVPage* p) { return 2 * yzvPageComplexity(p); }

// ---- Word list ----

bool yzvMirroredLeftwards(const YzvQuad& q, int quadrant) {
  const float ax = q.corner[3].x - q.corner[0].x, ay = q.corner[3].y - q.corner[0].y;
  const float ux = q.corner[1].x - q.corner[0].x, uy = q.corner[1].y - q.corner[0].y;
  // The advance as the page is shown; a turn keeps the mirroring.
  const float sx = quadrant == 1 ? ay : quadrant == 2 ? -ax : quadrant == 3 ? -ay : ax;
  const float sy = quadrant == 1 ? -ax : quadrant == 2 ? -ay : quadrant == 3 ? ax : ay;
  return ax * uy - ay * ux < 0 && sx < 0 && std::fabs(sx) > std::fabs(sy);
}

std::u16string yzvMirroredText(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t end = text.size(); end > 0;) {
    size_t start = end - 1;
    if (start > 0 && text[start] >= 0xDC00 && text[start] <= 0xDFFF && text[start - 1] >= 0xD800 &&
        text[start - 1] <= 0xDBFF) {
      --start;
    }
    out.append(text, start, end - start);
    end = start;
  }
  return out;
}

namespace {

// fragmentRefreshQuad, inline for the word list that asks it of every
// fragment.
inline void RefreshQuad(TextFragment* f) {
  if (!f || !f->element) return;
  const XQVisual& e = f->element->header;
  for (int i = 0; i < 4; ++i) f->quad.corner[i] = YzvPoint{e.quad[i].x, e.quad[i].y};
  f->rect = quadRect(f->quad);
}

}  // namespace

void fragmentRefreshQuad(TextFragment* f) { RefreshQuad(f); }

namespace {

// The RGB value of a colour's components, white held back from white
// paper when asked.
int32_t colourValue(const XQColour* c, int limit_white) {
  float v[4] = {c->c[0], c->c[1], c->c[2], c->c[3]};
  int count = c->count;
  if (limit_white) {
    if (count == 3 && v[0] > 0.75f && v[1] > 0.75f && v[2] > 0.75f) v[0] = v[1] = v[2] = 0.75f;
    if (count == 4 && v[0] < 0.25f && v[1] < 0.25f && v[2] < 0.25f && v[3] < 0.25f) v[0] = v[1] = v[2] = v[3] = 0.25f;
    if (count == 1 && v[0] > 0.75f) v[0] = 0.75f;
  }
  float rgb[3] = {0, 0, 0};
  if (count == 1) {
    rgb[0] = rgb[1] = rgb[2] = v[0];
  } else if (count == 3) {
    if (v[0] >= 0 && v[1] >= 0 && v[2] >= 0) std::copy(v, v + 3, rgb);
  } else if (count == 4) {
    for (int i = 0; i < 3; ++i) rgb[i] = (1 - std::min(1.0f, v[i])) * (1 - std::min(1.0f, v[3]));
  }
  int32_t out = 0;
  for (float x : rgb) out = (out << 8) | int32_t(std::clamp(x, 0.0f, 1.0f) * 255 + 0.5f);
  return out;
}

// The value of the colour met last: a page's fragments come in long runs
// of one colour. Components are compared bit for bit, so a value is reused
// only for the very same input.
class ColourMemo {
 public:
  int32_t Value(const XQTextVisual* t, int limit_white) {
    const XQColour* c = xqTextPaintColour(t);
    if (!c) return 0;
    if (!known_ || c->count != count_ || std::memcmp(c->c, components_, sizeof components_) != 0) {
      known_ = true;
      count_ = c->count;
      std::memcpy(components_, c->c, sizeof components_);
      value_ = colourValue(c, limit_white);
    }
    return value_;
  }

 private:
  bool known_ = false;
  uint8_t count_ = 0;
  float components_[4] = {};
  int32_t value_ = 0;
};

}  // namespace

int32_t fragmentColour(const XQTextVisual* t, int limit_white) {
  const XQColour* c = xqTextPaintColour(t);
  return c ? colourValue(c, limit_white) : 0;
}

int32_t textLastVisibleIndex(const std::u16string& text) {
  for (size_t i = text.size(); i-- > 0;) {
    if (text[i] != 0x20 && text[i] != kFragmentSeparator) return int32_t(i);
  }
  return 0;
}

namespace {

// The Unicode values a font gives a code, read once for a page's word list:
// a page shows a few dozen codes thousands of times, and mapping each
// fragment's string anew showed in every page's cost. A string maps glyph
// by glyph, so the values of one glyph read alone are its values within
// any string.
class UnicodeMemo {
 public:
  // What xqTextUnicode gives t, into out; false when it gives nothing.
  bool Read(const XQTextVisual* t, std::vector<XQChar>* out) {
    out->clear();
    if (!t || !t->string) return false;
    if (!Memoised(t)) return ReadWhole(t, out);
    const bool read = Visit(t, [out](const XQChar& c, char16_t v) {
      XQChar x = c;
      x.ch = v;
      out->push_back(x);
    });
    return read || ReadWhole(t, out);
  }

  // Whether t's glyphs are read one by one through the memo.
  static bool Memoised(const XQTextVisual* t) {
    // The font's flag read in place: asked of every fragment.
    return t && t->string && !(t->flags & kXQTextUnicode) && t->font && !t->font->isEditControl;
  }

  // Hands each unit of what xqTextUnicode gives a memoised t to `unit`,
  // with the glyph it comes from: the glyph's record as it stands and the
  // unit's value, controls read as spaces. False, part way, when a glyph
  // has no value of its own: the whole string must be read instead.
  template <typename Unit>
  bool Visit(const XQTextVisual* t, Unit&& unit) {
    Direct& direct = DirectFor(t->font);
    // The string stands while it is read: its glyphs are not fetched again
    // after each unit is stored.
    const XQChar* chars = t->string->chars;
    const int32_t length = t->string->length;
    for (int32_t i = 0; i < length; ++i) {
      const XQChar& c = chars[i];
      // One-byte codes read as themselves are found without hashing; most
      // read as one unit, held apart as it is handed on.
      const bool plain = c.attributes == 0 && c.code == c.ch && c.ch < 256;
      if (plain) {
        if (const char16_t single = direct.single[c.ch]) {
          unit(c, single);
          continue;
        }
      }
      const std::u16string* value = plain ? direct.values[c.ch] : nullptr;
      if (!value) {
        value = Lookup(t, c);
        if (!value) return false;
        if (plain) {
          direct.values[c.ch] = value;
          if (value->size() == 1) direct.single[c.ch] = Shown((*value)[0]);
        }
      }
      for (char16_t v : *value) unit(c, Shown(v));
    }
    return true;
  }

 private:
  // The value of one glyph, read once; null when the font gives none.
  const std::u16string* Lookup(const XQTextVisual* t, const XQChar& c) {
    const Key key{t->font, c.attributes, c.code, c.ch};
    auto known = values_.find(key);
    if (known == values_.end()) {
      // The glyph's units as its string would read, with no string made.
      uint16_t units[kXQMaxCharUnits];
      const int n = xqFontCharUnits(t->font, c, units);
      std::u16string v(units, units + n);
      known = values_.emplace(key, std::move(v)).first;
    }
    // The map's values stay where they are as it grows.
    return &known->second;
  }

  // A unit as handed on: controls read as spaces (never 0, which marks a
  // code not yet read in the direct table's single units).
  static char16_t Shown(char16_t v) { return v < 32 ? char16_t(32) : v; }

  // The direct table of a font's one-byte codes: a page's runs keep to a
  // few fonts.
  struct Direct;
  Direct& DirectFor(const PDF::YzvFont* font) {
    for (Direct& d : direct_) {
      if (d.font == font) return d;
    }
    Direct& d = direct_[next_direct_];
    next_direct_ = (next_direct_ + 1) % kDirectFonts;
    d.font = font;
    std::fill(std::begin(d.values), std::end(d.values), nullptr);
    std::fill(std::begin(d.single), std::end(d.single), char16_t(0));
    return d;
  }

  struct Key {
    const PDF::YzvFont* font;
    uint32_t attributes;
    uint16_t code, ch;
    bool operator==(const Key& o) const {
      return font == o.font && attributes == o.attributes && code == o.code && ch == o.ch;
    }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      const uint64_t glyph = (uint64_t(k.attributes) << 32) | (uint64_t(k.code) << 16) | k.ch;
      return std::hash<const void*>()(k.font) ^ std::hash<uint64_t>()(glyph * 0x9E3779B97F4A7C15ull);
    }
  };

  static bool ReadWhole(const XQTextVisual* t, std::vector<XQChar>* out) {
    XQString* u = xqTextUnicode(t);
    if (!u) return false;
    out->assign(u->chars, u->chars + u->length);
    xqStringFree(u);
    return true;
  }

  static constexpr size_t kDirectFonts = 4;
  struct Direct {
    const PDF::YzvFont* font = nullptr;
    const std::u16string* values[256] = {};
    // The value's one unit as handed on, where it has just one; else 0.
    char16_t single[256] = {};
  };

  std::unordered_map<Key, std::u16string, KeyHash> values_;
  Direct direct_[kDirectFonts];
  size_t next_direct_ = 0;
};

// The gap that makes an inferred space, as a share of the font size: one
// value for the whole page.
float gapRatio(const YZVPage* page) {
  const int32_t ratio = toolkitGetParam(page->doc->toolkit, kFontSizeGapRatio);
  return ratio ? float(ratio) / 10.0f : 7.5f;
}

// The cosine and sine of a baseline angle in degrees; level text, the most
// of it, needs no trigonometry.
void baselineTurn(float degrees, float* ca, float* sa) {
  const float rad = degrees * float(M_PI) / 180.0f;
  if (rad == 0.0f && !std::signbit(rad)) {
    *ca = 1.0f;
    *sa = 0.0f;
    return;
  }
  *ca = std::cos(rad);
  *sa = std::sin(rad);
}

void fillText(YZVPage* page, TextFragment* f, UnicodeMemo* memo, float k) {
  f->text.clear();
  f->glyphLeft.clear();
  f->glyphRight.clear();
  // Glyphs read whole, of a string not read through the memo; a memoised
  // string is read glyph by glyph straight into the fragment.
  thread_local std::vector<XQChar> glyphs;
  bool read_whole = false;
  const XQTextVisual* t = f->element;
  const bool direct = memo && UnicodeMemo::Memoised(t);
  if (!direct) {
    read_whole = true;
    glyphs.clear();
    if (memo) {
      if (!memo->Read(t, &glyphs)) return;
    } else {
      XQString* whole = xqTextUnicode(t);
      if (!whole) return;
      glyphs.assign(whole->chars, whole->chars + whole->length);
      xqStringFree(whole);
    }
  }
  // Room for every glyph and an inferred space or two, made at once; the
  // units and their edges are written in place (a glyph mostly gives one
  // unit), and more room made only where they outgrow it.
  size_t cap = size_t(direct ? t->string->length : int32_t(glyphs.size())) + 2;
  size_t n = 0;
  char16_t* text_at = nullptr;
  float* left_at = nullptr;
  float* right_at = nullptr;
  auto make_room = [&](size_t want) {
    cap = want;
    f->text.resize(cap);
    f->glyphLeft.resizeUnwritten(cap);
    f->glyphRight.resizeUnwritten(cap);
    text_at = f->text.data();
    left_at = f->glyphLeft.data();
    right_at = f->glyphRight.data();
  };
  make_room(cap);
  const float threshold = f->fontSize > 0 ? f->fontSize / k : 0;
  const bool spaces = threshold > 0;
  // The last unit written and its right edge, held apart from the text
  // (0: none yet).
  char16_t last_unit = 0;
  float last_right = 0;
  // Glyphs run along the baseline: measure gaps in the baseline's frame.
  float ca = 1, sa = 0;
  baselineTurn(quadAngle(f->quad), &ca, &sa);
  auto along = [&](float x, float y) { return x * ca + y * sa; };
  // Inlined wherever it is used: the places written stay in registers.
  auto unit = [&](const XQChar& c, char16_t ch) __attribute__((always_inline)) {
    // A word-gap mark, rare, is told by its first corner first.
    if (__builtin_expect(c.x0 == 99, 0) && xqTextIsGapChar(c)) return;
    const float left = along(c.x0, c.y0), right = along(c.x1, c.y1);
    if (n + 2 > cap) make_room(2 * cap + 2);
    if (spaces && last_unit > 0x20 && ch > 0x20 && left - last_right > threshold) {
      text_at[n] = kInferredSpace;
      left_at[n] = last_right;
      right_at[n] = left;
      ++n;
    }
    text_at[n] = ch;
    left_at[n] = left;
    right_at[n] = right;
    ++n;
    last_unit = ch;
    last_right = right;
  };
  if (direct && !memo->Visit(t, unit)) {
    // A glyph without a value of its own: the string is read whole.
    n = 0;
    last_unit = 0;
    read_whole = true;
    if (!memo->Read(t, &glyphs)) {
      f->text.clear();
      f->glyphLeft.clear();
      f->glyphRight.clear();
      return;
    }
  }
  if (read_whole) {
    for (const XQChar& c : glyphs) unit(c, char16_t(c.ch));
    // A long string's glyphs are not kept.
    if (glyphs.capacity() > 4096) std::vector<XQChar>().swap(glyphs);
  }
  f->text.resize(n);
  f->glyphLeft.resizeUnwritten(n);
  f->glyphRight.resizeUnwritten(n);
  if (page->doc->features & kFeatCollapseSpaces) {
    // Runs of spaces drawn without a space glyph keep two.
    const bool special = f->font && !xqFontHasSpaceGlyph(f->font);
    if (special) {
      std::u16string out;
      for (char16_t c : f->text) {
        if (c == 0x20 && out.size() >= 2 && out[out.size() - 1] == 0x20 && out[out.size() - 2] == 0x20) continue;
        out += c;
      }
      f->text = out;
    }
  }
}

}  // namespace

void fragmentFillText(YZVPage* page, TextFragment* f) { fillText(page, f, nullptr, gapRatio(page)); }

int compareFragmentsXY(const TextFragment* a, const TextFragment* b) {
  if (verticalOverlapPercent(a->rect, b->rect) > 50) {
    if (std::fabs(a->rect.left - b->rect.left) < 0.0005f) return 0;
    return a->rect.left < b->rect.left ? -1 : 1;
  }
  if (std::fabs(a->rect.top - b->rect.top) < 0.0005f) return 0;
  return a->rect.top > b->rect.top ? -1 : 1;
}

int fragmentsFormAccent(const TextFragment* a, const TextFragment* b) {
  if (a->text.empty() || b->text.empty()) return 0;
  const float g = b->rect.left - a->rect.right;
  const bool rtl = yzvIsDiacritic(a->text[0]) && yzvIsRightToLeft(a->text[0]) && yzvIsRightToLeft(b->text[0]);
  if (!rtl && !(g >= -a->fontSize && g <= 0)) return 0;
  if (verticalOverlapPercent(a->rect, b->rect) < 50) return 0;
  // An accent set over a small capital keeps the text's own size, larger
  // than the letter's: it still belongs to it.
  const bool same_size = std::fabs(a->fontSize - b->fontSize) <= 0.0005f;
  const float small = std::min(a->fontSize, b->fontSize), large = std::max(a->fontSize, b->fontSize);
  const bool near_size = small > 0 && large <= 1.5f * small;
  const char16_t last = a->text[size_t(textLastVisibleIndex(a->text))];
  if (!near_size) return 0;
  if (yzvIsAlpha(last) && yzvIsDiacritic(b->text[0])) return 1;
  if (yzvIsDiacritic(last) && yzvIsAlpha(b->text[0])) return 1;
  return rtl && same_size && yzvIsDiacritic(b->text[0]) ? 1 : 0;
}

int fragmentSpaceAfterLigature(const TextFragment* a, const TextFragment* b) {
  if (a->text.empty() || b->text.empty()) return 0;
  // Asked of every fragment joining a line: most open with no space.
  if (b->text[0] != 0x20 && b->text[0] != kInferredSpace) return 0;
  const char16_t last = a->text[size_t(textLastVisibleIndex(a->text))];
  if (last < 0xFB00 || last > 0xFB04) return 0;
  if (!(b->rect.left >= a->rect.right - a->fontSize && b->rect.left <= a->rect.right)) return 0;
  return verticalOverlapPercent(a->rect, b->rect) >= 50 && std::fabs(a->fontSize - b->fontSize) <= 0.0005f;
}

namespace {

// Whether two of the fragments may lie near enough to be copies of each
// other: within the largest tenth of a size of each other both along the
// page and up it. Read in content order, a line's fragments mostly step
// rightwards by more than that, and lines lie farther apart: such a page
// is known to hold no copies without ordering its fragments. False only
// when there surely are none.
bool mayHoldCopies(const std::vector<std::unique_ptr<TextFragment>>& w) {
  float reach = 0;
  for (const auto& f : w) {
    const float r = std::fabs(f->fontSize) / 10;
    if (!std::isfinite(r) || !std::isfinite(f->rect.left) || !std::isfinite(f->rect.bottom)) return true;
    reach = std::max(reach, r);
  }
  if (!(reach > 0)) return true;
  // Rows twice the reach high: fragments two rows apart stand farther
  // apart than any copy, whatever the rounding. A row is the bottom edge
  // over the height cut toward zero: monotone, which is all that is asked
  // of it.
  const double per_row = 1.0 / (2.0 * double(reach));
  // Stretches of one row whose left edges each step on by more than the
  // reach: no two fragments of one stretch are copies.
  struct Stretch {
    int64_t row;
    float first, last;  // left edges
  };
  std::vector<Stretch> stretches;
  for (const auto& f : w) {
    const double q = double(f->rect.bottom) * per_row;
    if (!(std::fabs(q) < 1e15)) return true;
    const int64_t row = int64_t(q);
    const float left = f->rect.left;
    if (!stretches.empty() && stretches.back().row == row && left - stretches.back().last > reach) {
      stretches.back().last = left;
      continue;
    }
    // Broken into many stretches, the page is read the long way.
    if (stretches.size() * 4 > w.size()) return true;
    stretches.push_back({row, left, left});
  }
  std::sort(stretches.begin(), stretches.end(), [](const Stretch& a, const Stretch& b) { return a.row < b.row; });
  for (size_t i = 0; i < stretches.size(); ++i) {
    for (size_t j = i + 1; j < stretches.size() && stretches[j].row - stretches[i].row <= 1; ++j) {
      const Stretch &a = stretches[i], &b = stretches[j];
      if (!(b.first - a.last > reach || a.first - b.last > reach)) return true;
    }
  }
  return false;
}

// Whether the text holds anything but blanks (ASCII told by hand).
bool HasInk(const std::u16string& text) {
  for (char16_t u : text) {
    if (u > 0x20 && u != 0xA0 && u != kInferredSpace && u != kFragmentSeparator) return true;
  }
  return false;
}

}  // namespace

void removeOverprintedFragments(YZVPage* page) {
  auto& w = page->words;
  if (!mayHoldCopies(w)) return;
  // Copies lie within a tenth of their size on every edge: with the list
  // ordered by left edge only near neighbours are compared.
  // Sorted with each left edge beside its index, not looked up through
  // the fragment at every comparison; the order is the same. The reach of
  // each fragment's neighbours stands beside them too: most have none
  // near enough, and are passed over without reading a fragment. So do
  // their feet and heads: the lines of a long column start at one left
  // edge, and each line's first word met every other line's, read from
  // its fragment, before they were told apart by height.
  struct ByLeft {
    float left;
    float reach;
    float bottom;
    float top;
    size_t index;
  };
  std::vector<ByLeft> keyed(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    keyed[i] = {w[i]->rect.left, std::fabs(w[i]->fontSize) / 10, w[i]->rect.bottom, w[i]->rect.top, i};
  }
  std::sort(keyed.begin(), keyed.end(), [](const ByLeft& x, const ByLeft& y) { return x.left < y.left; });
  int removed = 0;
  for (size_t k = 0; k < keyed.size(); ++k) {
    for (size_t m = k + 1; m < keyed.size(); ++m) {
      if (keyed[m].left - keyed[k].left > keyed[k].reach) break;
      // Copies overlap from foot to head (the test below, either way round).
      if (!(keyed[k].bottom < keyed[m].top && keyed[m].bottom < keyed[k].top)) continue;
      TextFragment* a = w[keyed[k].index].get();
      TextFragment* b = w[keyed[m].index].get();
      if (keyed[m].index < keyed[k].index) std::swap(a, b);  // the later one in the list is the copy
      if (a->overprinted || b->overprinted) continue;
      // The overlap test of rectsOverlapStrict, written out: asked of every
      // near pair, a call each time showed.
      const YzvRect &ra = a->rect, &rb = b->rect;
      if (!(ra.left < rb.right && rb.left < ra.right && ra.bottom < rb.top && rb.bottom < ra.top)) continue;
      if (std::fabs(a->fontSize - b->fontSize) > 0.0005f || a->fontName != b->fontName) continue;
      const float tenth = a->fontSize / 10;
      if (std::fabs(a->rect.top - b->rect.top) > tenth || std::fabs(a->rect.left - b->rect.left) > tenth ||
          std::fabs(a->rect.bottom - b->rect.bottom) > tenth || std::fabs(a->rect.right - b->rect.right) > tenth) {
        continue;
      }
      if (a->text != b->text) continue;
      // A shadow: the same text drawn just before in another fill, a
      // little off, the text over it (an embossed word's darker copy is
      // one). The text is the one drawn last. Only one its text can stand
      // for (filled, nothing painted between) is taken; of another
      // colour, any other stays text of its own. A blank's shadow shows
      // nothing and is left.
      TextFragment* under = b->order < a->order ? b : a;
      TextFragment* over = under == a ? b : a;
      const bool shadow = HasInk(under->text) && xqTLIsShadowOf(over->element, under->element);
      if (!shadow && a->colour != b->colour) continue;
      TextFragment* kept = shadow ? over : a;
      TextFragment* copy = shadow ? under : b;
      copy->overprinted = 1;
      ++removed;
      // The copy's object stays on the page: an edit that moves the text
      // kept takes it along (see the page's conversion for editing).
      if (kept->element && copy->element) page->overprintCopies.emplace_back(kept->element, copy->element);
    }
  }
  if (!removed) return;
  w.erase(std::remove_if(w.begin(), w.end(), [](const std::unique_ptr<TextFragment>& f) { return f->overprinted; }),
          w.end());
  page->pictureWarning += "Removed " + std::to_string(removed) + " overprinted words\n";
}

namespace {

// Pieces of one line drawn one after the other but not in the order they
// read (a later piece set before an earlier one, a kerned string stepping
// back) are put in their order along the line, so that a word drawn in
// pieces reads as the word. Only a stretch of fragments on one baseline
// that, so ordered, abut one another without overlapping is reordered:
// copies drawn over each other for weight, or columns sharing a baseline,
// keep their content order.
// A piece stays on its line when its first glyph's origin (its rise in it)
// stands on the line's baseline: its box is its face's extent, and faces
// of one line reach down by different depths (a list's dash in another
// face lay 2.8 pt higher at 10 pt, and the space drawn before it began a
// stretch of its own, which no line took). A smaller script whose boxes
// stand level with the line's stays with it too, as it read before.
void orderLinePieces(std::vector<std::unique_ptr<TextFragment>>& w) {
  struct Place {
    float start, end, foot, base, size, angle;
    const PDF::YzvFont* font;
    bool based;  // base read
  };
  std::vector<Place> places(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    const TextFragment& f = *w[i];
    const float angle = quadAngle(f.quad);
    float ca = 1, sa = 0;
    baselineTurn(angle, &ca, &sa);
    float lo = 0, hi = 0;
    for (int k = 0; k < 4; ++k) {
      const float a = f.quad.corner[k].x * ca + f.quad.corner[k].y * sa;
      lo = k == 0 ? a : std::min(lo, a);
      hi = k == 0 ? a : std::max(hi, a);
    }
    const float foot = -f.quad.corner[0].x * sa + f.quad.corner[0].y * ca;
    places[i] = {lo, hi, foot, 0, std::max(std::fabs(f.fontSize), 1.0f), angle, f.font, false};
  }
  // Pieces of one face and size stand on one baseline where their boxes
  // do: a baseline is read only where faces or sizes meet.
  auto base_of = [&](size_t i) {
    Place& p = places[i];
    if (!p.based) {
      p.based = true;
      const TextFragment& f = *w[i];
      YzvPoint origin = f.quad.corner[0];
      if (const XQString* s = f.element ? f.element->string : nullptr) {
        for (int32_t k = 0; k < s->length; ++k) {
          if (xqTextIsGapChar(s->chars[k])) continue;
          origin = YzvPoint{s->chars[k].x0, s->chars[k].y0};
          break;
        }
      }
      float ca = 1, sa = 0;
      baselineTurn(p.angle, &ca, &sa);
      p.base = -origin.x * sa + origin.y * ca;
    }
    return p.base;
  };
  std::vector<size_t> order;
  for (size_t i = 0; i < w.size();) {
    size_t j = i + 1;
    bool in_order = true;
    while (j < w.size()) {
      const Place& a = places[i];
      const Place& b = places[j];
      float turn = std::fabs(a.angle - b.angle);
      turn = std::min(turn, 360.0f - turn);
      if (turn > 1.0f || std::fabs(a.size - b.size) > 0.2f * a.size) break;
      // A smaller (or larger) script on the line is read as its box stands:
      // level with the line's boxes, it is the line's.
      const float level = 0.15f * a.size;
      const bool script = std::fabs(a.size - b.size) > 0.0005f;
      const bool level_feet = std::fabs(a.foot - b.foot) <= level;
      const bool one_face = !script && a.font == b.font;
      if (one_face ? !level_feet : !(script && level_feet) && std::fabs(base_of(i) - base_of(j)) > level) break;
      if (b.start < places[j - 1].start) in_order = false;
      ++j;
    }
    if (!in_order) {
      order.resize(j - i);
      for (size_t k = 0; k < order.size(); ++k) order[k] = i + k;
      std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return places[x].start < places[y].start; });
      bool abut = true;
      for (size_t k = 1; k < order.size() && abut; ++k) {
        const Place& prev = places[order[k - 1]];
        const float gap = places[order[k]].start - prev.end;
        abut = gap >= -0.2f * prev.size && gap <= 2.0f * prev.size;
      }
      if (abut) {
        std::vector<std::unique_ptr<TextFragment>> sorted;
        sorted.reserve(order.size());
        for (size_t k : order) sorted.push_back(std::move(w[k]));
        for (size_t k = 0; k < order.size(); ++k) w[i + k] = std::move(sorted[k]);
      }
    }
    i = j;
  }
}

}  // namespace

namespace {

// A page's word list stops at its complexity limit, but never inside a
// word: past the limit, fragments that go on with the last kept one's word
// (letters or digits on both sides, one baseline, no more than a word
// space between) are still taken, this many at most.
constexpr int32_t kCapWordTail = 64;

bool fragmentGoesOnWithWord(const TextFragment* last, const TextFragment* f, float gap_ratio) {
  if (last->text.empty() || f->text.empty()) return false;
  if (!yzvIsAlnum(last->text.back()) || !yzvIsAlnum(f->text.front())) return false;
  const float angle = quadAngle(f->quad);
  if (std::fabs(angle - quadAngle(last->quad)) > 0.01f) return false;
  const float size = std::min(last->fontSize, f->fontSize);
  if (!(size > 0)) return false;
  if (std::fabs(angle) <= 0.01f && std::fabs(f->rect.bottom - last->rect.bottom) > 0.2f * size) return false;
  const float gap = quadBaselineGap(last->quad, f->quad);
  return gap > -0.25f * size && gap <= size / gap_ratio;
}

// Text an earlier session wrote as a box's, in that box's frame, where the
// frame lies mostly on the page: the box was one before the save (an edit
// that shortened a word at the page's edge leaves less of its text on the
// page), and stays one after it.
bool InShownWrittenBox(YZVPage* page, const TextFragment* f, const YzvRect& box) {
  if (!f->element || f->element->galleyNumber <= 0 || !writtenGalleyOf(page, f)) return false;
  YzvRect frame{};
  if (!writtenGalleyFrame(page, f->element->galleyNumber, &frame)) return false;
  const float area = rectWidth(frame) * rectHeight(frame);
  const float ow = std::min(frame.right, box.right) - std::max(frame.left, box.left);
  const float oh = std::min(frame.top, box.top) - std::max(frame.bottom, box.bottom);
  return area > 0 && ow > 0 && oh > 0 && ow * oh > 0.35f * area;
}

}  // namespace

void pageDropBorrowedWordList(YZVPage* page) {
  if (page->renderWordList && page->info.galleys.empty() && page->runCount == 0) {
    page->words.clear();
    page->overprintCopies.clear();
  }
  page->renderWordList = 0;
}

int pageBuildWordList(YZVPage* page, int geometry_only) {
  if (!page->words.empty()) return 0;
  page->overprintCopies.clear();
  YZVDoc* doc = page->doc;
  xqPageLoadContent(page->engine);
  yzvErrorClear();
  const int32_t limit = yzvPageTextLimit(page);
  int32_t order = 0;
  // Walks are bounded by the visual count; the engine's list is iterative.
  size_t walked = 0;
  const size_t kWalkCap = 5000000;
  bool capped = false;
  std::string left_off;  // the first line shown but left out
  // Past the limit: only the last word is finished.
  bool finishing = false;
  // A page's fragments share a few fonts: each font's names and weight are
  // read once.
  struct FontNames {
    std::string bare;
    uint8_t bold;
  };
  std::unordered_map<PDF::YzvFont*, FontNames> font_names;
  PDF::YzvFont* last_font = nullptr;
  auto last_names = font_names.end();
  UnicodeMemo unicode;
  ColourMemo colours;
  const float gap_ratio = gapRatio(page);
  const YzvRect box = page->box;
  const float min_size = float(toolkitGetParam(doc->toolkit, kMinFontSize)) / 10.0f;
  const bool limit_white = (doc->features & kFeatCropWhite) != 0;
  const bool word_list_mode = doc->toolkit->wordListMode;
  // Each fragment is made whole from its run while the run's record is
  // at hand, and kept only when it stays: a page's runs outgrow the cache,
  // and a walk per step read every one of them again. The cap counts every
  // fragment made, kept or not.
  int32_t made = 0;
  auto& w = page->words;
  for (XQVisual* v = xqPageFirstVisual(page->engine); v && walked < kWalkCap; v = xqVisNextInOrder(v)) {
    ++walked;
    ++order;
    if (v->type != XQ_VIS_TEXT || v->hidden) continue;
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    if (!t->string || t->string->length <= 0) continue;
    if (made >= limit) {
      // Without text a fragment's word is not known: the list stops here.
      if (geometry_only || w.empty() || made >= limit + kCapWordTail) {
        capped = true;
        break;
      }
      finishing = true;
    }
    ++made;
    // Every member has its initial value: the object is not zeroed first.
    std::unique_ptr<TextFragment> f(new TextFragment);
    f->element = t;
    f->order = order;
    f->font = t->font;
    f->fontSize = t->size;
    f->lastGlyph = uint16_t(std::min<int32_t>(t->string->length - 1, 0xFFFF));
    RefreshQuad(f.get());
    // Keep what lies mostly on the page.
    const float area = rectWidth(f->rect) * rectHeight(f->rect);
    if (area >= 0.0005f && !word_list_mode) {
      const float ow = std::min(f->rect.right, box.right) - std::max(f->rect.left, box.left);
      const float oh = std::min(f->rect.top, box.top) - std::max(f->rect.bottom, box.bottom);
      if ((ow <= 0 || oh <= 0 || ow * oh <= 0.35f * area) && !InShownWrittenBox(page, f.get(), box)) {
        // A line whose start stands on the page but whose run goes far
        // past its edge shows words that are not read: said, not silent.
        if (left_off.empty() && ow >= std::max(1.0f, f->fontSize) && oh >= 0.5f * rectHeight(f->rect)) {
          char where[96];
          std::snprintf(where, sizeof where, "the line at %.0f, %.0f", double(f->rect.left), double(f->rect.bottom));
          left_off = where;
        }
        continue;
      }
    }
    f->colour = colours.Value(t, limit_white);
    if (!geometry_only) {
      // Fragments come in long runs of one font: the last one's names are
      // at hand without a lookup.
      auto known = f->font == last_font && last_names != font_names.end() ? last_names : font_names.find(f->font);
      if (known == font_names.end()) {
        // The file's own names: one the font list gave (made for another
        // page's edit) would read the page another way than before.
        char name[256] = {};
        if (f->font) xqFontGetFileName(xqPageGetDoc(page->engine), f->font, name, sizeof name - 1);
        const uint8_t bold = f->font && xqFontIsBold(f->font, nullptr, name) ? 1 : 0;
        known = font_names.emplace(f->font, FontNames{yzvStripSubsetPrefix(name), bold}).first;
      }
      last_font = f->font;
      last_names = known;
      f->fontName = known->second.bare;
      f->bold = known->second.bold;
      fillText(page, f.get(), &unicode, gap_ratio);
    }
    if (finishing && !fragmentGoesOnWithWord(w.back().get(), f.get(), gap_ratio)) {
      capped = true;
      break;
    }
    // Below the least size only what cannot be read goes: a single letter
    // whose glyph the font lacks, or text in a font of glyph procedures. A
    // tiny letter the font draws is part of a word (a figure's label set
    // letter by letter) and stays.
    if (f->fontSize < min_size &&
        ((f->text.size() == 1 && xqTextAllMissing(t)) || (f->font && xqFontProgramKind(f->font) == 4)))
      continue;
    if (!geometry_only && !word_list_mode && f->text.empty()) continue;
    w.push_back(std::move(f));
  }
  if (capped) page->pictureWarning.append(kTextCappedWarning).append("\n");
  if (!left_off.empty() && page->pictureWarning.find(kLineLeftOffWarning) == std::string::npos)
    page->pictureWarning.append(kLineLeftOffWarning).append(left_off).append("\n");
  if (!geometry_only) {
    if (xqGetDoRemoveOverprint() || (doc->features & kFeatRemoveOverprint)) removeOverprintedFragments(page);
    if (doc->features & kFeatXYSorting) {
      std::stable_sort(w.begin(), w.end(), [](const std::unique_ptr<TextFragment>& a,
                                              const std::unique_ptr<TextFragment>& b) {
        return compareFragmentsXY(a.get(), b.get()) < 0;
      });
    } else {
      orderLinePieces(w);
    }
  }
  return 0;
}

// ---- Font statistics ----

int yzvDocPageScanned(const YZVDoc* d, int32_t page_index) {
  if (!d || page_index < 0 || size_t(page_index) >= d->scanned.size()) return 0;
  return d->scanned[size_t(page_index)] ? 1 : 0;
}

void yzvDocSetPageScanned(YZVDoc* d, int32_t page_index, int scanned) {
  if (!d || page_index < 0 || size_t(page_index) >= d->scanned.size()) return;
  d->scanned[size_t(page_index)] = scanned ? 1 : 0;
}

std::string fontNameWithoutSubset(PDF::YzvFont* font) {
  if (!font) return {};
  char name[256] = {};
  xqFontGetName(font, name, sizeof name - 1);
  return yzvStripSubsetPrefix(name);
}

PDF::YzvFont* fontOfNameShowingText(XQDoc* doc, PDF::YzvFont* font, const std::u16string& text, int32_t language) {
  if (!doc || !font) return nullptr;
  const std::string bare = fontNameWithoutSubset(font);
  PDF::YzvFont* other = xqFontForCharacters(doc, bare.c_str(), text.c_str(), font, 0, language);
  yzvErrorClear();
  if (other && other != font && xqFontShowsText(other, text)) return other;
  // A symbol font's family has no letters: any face that shows them is
  // asked for, rather than none (the text would take the symbols).
  if (font->symbolFace) {
    other = xqFontForCharacters(doc, nullptr, text.c_str(), nullptr, 0, language);
    yzvErrorClear();
    if (other && other != font && !xqFontIsEditControl(other) && xqFontShowsText(other, text)) return other;
  }
  // The best the search offers may still lack a letter (one no installed
  // font has): such a font would only be tried and left unused.
  return nullptr;
}

namespace {

// fontStatsAdd, answering the place of the entry that took the fragment.
size_t fontStatsAddAt(YZVDoc* d, const TextFragment* f, const std::string& name) {
  // Sizes to a tenth of a point, each its own entry: sizes a little apart
  // (a heading at 10.3 over body text at 10.1) stay apart for the ranking.
  const float size = std::round(f->fontSize * 10) / 10;
  for (size_t i = 0; i < d->fontStats.size(); ++i) {
    YZVDoc::FontStat& s = d->fontStats[i];
    if (sameFontName(s.name, name) && std::fabs(s.size - size) < 0.0005f) {
      s.units += int64_t(f->text.size());
      return i;
    }
  }
  YZVDoc::FontStat s;
  s.name = name;
  s.size = size;
  s.units = int64_t(f->text.size());
  s.level = 0;
  s.bold = f->bold;
  s.font = f->font;
  d->fontStats.push_back(std::move(s));
  return d->fontStats.size() - 1;
}

}  // namespace

void fontStatsAdd(YZVDoc* d, const TextFragment* f, const std::string& name) {
  if (!d || !f) return;
  fontStatsAddAt(d, f, name);
}

std::string fontNameForFont(const YZVDoc* d, PDF::YzvFont* font) {
  if (!d || !font) return {};
  for (size_t i = d->fontStats.size(); i-- > 0;) {
    if (d->fontStats[i].font == font) return d->fontStats[i].name;
  }
  return fontNameWithoutSubset(font);
}

void fontScanPage(YZVPage* page) {
  YZVDoc* d = page->doc;
  if (yzvDocPageScanned(d, page->number)) return;
  yzvDocSetPageScanned(d, page->number, 1);
  ++d->fontScans;
  float previous_y = 0, previous_size = 0;
  bool previous_flipped = false;
  // A fragment of the size and name of the one before goes to its entry:
  // entries are only ever added after it, so it is still the first match.
  const TextFragment* before = nullptr;
  size_t entry = 0;
  for (const auto& f : page->words) {
    if (before && f->fontSize == before->fontSize && sameFontName(f->fontName, before->fontName)) {
      d->fontStats[entry].units += int64_t(f->text.size());
    } else {
      entry = fontStatsAddAt(d, f.get(), f->fontName);
    }
    before = f.get();
    // Line spacing: a step down the lines between fragments of one size.
    // Text turned half round or mirrored top to bottom (upright on a page
    // its /Rotate turns back) steps up the page: measured on the page, its
    // spacing went uncounted and its wide-set paragraphs were never joined.
    const bool flipped = frameTurnedHalfRound(f->quad) || frameMirrored(f->quad) == 'y';
    const float y = flipped ? -f->quad.corner[0].y : f->quad.corner[0].y;
    if (flipped == previous_flipped && previous_y - y > 5 && std::fabs(f->fontSize - previous_size) < 0.1f) {
      lineSpacingAdd(d, f->fontSize, previous_y - y);
    }
    previous_y = y;
    previous_flipped = flipped;
    previous_size = f->fontSize;
  }
  d->statsPages = 0;
}

int32_t findSpacingEntry(const YZVDoc* d, float size) {
  if (!d || !std::isfinite(size)) return -1;
  if (d->spacingIndex.size() != d->spacing.size()) {
    for (size_t i = d->spacing.size(); i-- > 0;) {
      if (std::fabs(d->spacing[i].size - size) <= 0.2f) return int32_t(i);
    }
    return -1;
  }
  // The newest entry within 0.2 of the size; the key range is a little wider
  // than the test so rounding at its edges loses no entry.
  int32_t found = -1;
  const auto end = d->spacingIndex.upper_bound(size + 0.25f);
  for (auto it = d->spacingIndex.lower_bound(size - 0.25f); it != end; ++it) {
    if (std::fabs(it->first - size) <= 0.2f && it->second > found) found = it->second;
  }
  return found;
}

void lineSpacingAdd(YZVDoc* d, float size, float spacing) {
  if (!d || !(size > 0) || !std::isfinite(size)) return;
  if (d->spacingIndex.size() != d->spacing.size()) {
    d->spacingIndex.clear();
    for (size_t k = 0; k < d->spacing.size(); ++k) d->spacingIndex.emplace(d->spacing[k].size, int32_t(k));
  }
  int32_t i = findSpacingEntry(d, size);
  if (i < 0) {
    YZVDoc::SpacingEntry e;
    e.size = size;
    d->spacing.push_back(std::move(e));
    i = int32_t(d->spacing.size()) - 1;
    d->spacingIndex.emplace(size, i);
  }
  YZVDoc::SpacingEntry& e = d->spacing[size_t(i)];
  const float v = std::floor(10 * (spacing / size) + 0.5f) / 10;
  for (size_t k = 0; k < e.values.size(); ++k) {
    if (std::fabs(e.values[k] - v) < 0.0005f) {
      ++e.counts[k];
      return;
    }
  }
  if (e.values.size() < 49) {
    e.values.push_back(v);
    e.counts.push_back(1);
  }
}

int32_t findFontStat(const YZVDoc* d, float size, const std::string& name) {
  if (!d) return -1;
  for (size_t i = d->fontStats.size(); i-- > 0;) {
    if (d->fontStats[i].name == name && std::fabs(d->fontStats[i].size - size) <= 0.2f) return int32_t(i);
  }
  return -1;
}

void setSuperscriptFont(YZVDoc* d, const std::string& name, float size) {
  const int32_t i = findFontStat(d, size, name);
  if (i >= 0) d->fontStats[size_t(i)].superscript = 1;
}

bool isSuperscriptFont(const YZVDoc* d, const std::string& name, float size) {
  const int32_t i = findFontStat(d, size, name);
  return i >= 0 && d->fontStats[size_t(i)].superscript;
}

void setCaptionFont(YZVDoc* d, const std::string& name, float size) {
  const int32_t i = findFontStat(d, size, name);
  if (i >= 0) d->fontStats[size_t(i)].caption = 1;
}

bool isCaptionFont(const YZVDoc* d, const std::string& name, float size) {
  if (!d) return false;
  // The nearest flagged entry of the name decides, and body text is no caption.
  float best = 1.35f;
  bool found = false;
  for (const auto& s : d->fontStats) {
    if (!s.caption || s.name != name || std::fabs(s.size - d->bodySize) < 0.0005f) continue;
    const float dist = std::fabs(s.size - size);
    if (dist < best) {
      best = dist;
      found = true;
    }
  }
  return found;
}

void addFontSum(YZVDoc* d, float size, const std::string& name, double value) {
  const int32_t i = findFontStat(d, size, name);
  if (i < 0) return;
  d->fontStats[size_t(i)].sum += value;
  ++d->fontStats[size_t(i)].count;
}

void fontStatsReset(YZVDoc* d) {
  if (!d) return;
  d->fontStats.clear();
  d->spacing.clear();
  d->spacingIndex.clear();
  d->scanned.assign(d->scanned.size(), 0);
  d->statsPages = 0;
}

void yzvDocJoinFontStats(YZVDoc* into, const YZVDoc* from) {
  if (!into || !from || into == from) return;
  for (const YZVDoc::FontStat& f : from->fontStats) {
    auto at = std::find_if(into->fontStats.begin(), into->fontStats.end(), [&](const YZVDoc::FontStat& s) {
      return sameFontName(s.name, f.name) && std::fabs(s.size - f.size) < 0.0005f;
    });
    if (at == into->fontStats.end()) {
      YZVDoc::FontStat added = f;
      added.font = nullptr;  // the other session's engine font
      into->fontStats.push_back(std::move(added));
      continue;
    }
    at->units += f.units;
    at->superscript |= f.superscript;
    at->caption |= f.caption;
    at->excluded |= f.excluded;
    at->sum += f.sum;
    at->count += f.count;
  }
  for (const YZVDoc::SpacingEntry& e : from->spacing) {
    int32_t i = findSpacingEntry(into, e.size);
    if (i < 0) {
      YZVDoc::SpacingEntry added;
      added.size = e.size;
      into->spacing.push_back(std::move(added));
      i = int32_t(into->spacing.size()) - 1;
      if (into->spacingIndex.size() + 1 == into->spacing.size()) into->spacingIndex.emplace(e.size, i);
    }
    YZVDoc::SpacingEntry& to = into->spacing[size_t(i)];
    for (size_t k = 0; k < e.values.size() && k < e.counts.size(); ++k) {
      size_t j = 0;
      while (j < to.values.size() && !(std::fabs(to.values[j] - e.values[k]) < 0.0005f)) ++j;
      if (j < to.values.size()) {
        to.counts[j] += e.counts[k];
      } else if (to.values.size() < 49) {
        to.values.push_back(e.values[k]);
        to.counts.push_back(e.counts[k]);
      }
    }
  }
  for (const YZVDoc::TextCount& t : from->superscriptMarkers) {
    auto known = into->superscriptMarkerIndex.find(t.text);
    if (known != into->superscriptMarkerIndex.end()) {
      into->superscriptMarkers[size_t(known->second)].count += t.count;
    } else if (into->superscriptMarkers.size() < 10000) {
      into->superscriptMarkers.push_back(t);
      into->superscriptMarkerIndex.emplace(t.text, int32_t(into->superscriptMarkers.size()) - 1);
    }
  }
  into->statsPages = 0;  // ranked again at the next analysis
}

bool yzvDocFontStatsEqual(const YZVDoc* a, const YZVDoc* b) {
  if (!a || !b) return a == b;
  const auto same_font = [](const YZVDoc::FontStat& x, const YZVDoc::FontStat& y) {
    return x.name == y.name && x.size == y.size && x.units == y.units && x.bold == y.bold &&
           x.superscript == y.superscript && x.caption == y.caption && x.excluded == y.excluded && x.sum == y.sum &&
           x.count == y.count;
  };
  const auto same_spacing = [](const YZVDoc::SpacingEntry& x, const YZVDoc::SpacingEntry& y) {
    return x.size == y.size && x.values == y.values && x.counts == y.counts;
  };
  const auto same_marker = [](const YZVDoc::TextCount& x, const YZVDoc::TextCount& y) {
    return x.text == y.text && x.count == y.count;
  };
  return std::equal(a->fontStats.begin(), a->fontStats.end(), b->fontStats.begin(), b->fontStats.end(), same_font) &&
         std::equal(a->spacing.begin(), a->spacing.end(), b->spacing.begin(), b->spacing.end(), same_spacing) &&
         std::equal(a->superscriptMarkers.begin(), a->superscriptMarkers.end(), b->superscriptMarkers.begin(),
                    b->superscriptMarkers.end(), same_marker);
}

bool sizeNearBody(const YZVDoc* d, float size) {
  if (!d) return false;
  return size > 0.8f * d->bodySize && size < 1.5f * d->bodySize;
}

int addUniqueValue(std::vector<int32_t>* list, int32_t value) {
  if (!list || list->size() >= 255) return 0;
  if (std::find(list->begin(), list->end(), value) != list->end()) return 0;
  list->push_back(value);
  return 1;
}

namespace {

std::u16string markerText(const std::u16string& text) {
  std::u16string t = text.substr(0, 199);
  auto blank = [](char16_t c) {
    return c == 0x20 || c == 0xA0 || c == '\t' || c == kFragmentSeparator || c == kInferredSpace;
  };
  while (!t.empty() && blank(t.back())) t.pop_back();
  return t;
}

}  // namespace

int32_t textTableFind(const YZVDoc* d, const std::u16string& text) {
  if (!d) return -1;
  const auto it = d->superscriptMarkerIndex.find(markerText(text));
  return it == d->superscriptMarkerIndex.end() ? -1 : it->second;
}

int32_t textTableCount(YZVDoc* d, const std::u16string& text) {
  const int32_t i = textTableFind(d, text);
  if (i >= 0) ++d->superscriptMarkers[size_t(i)].count;
  return i;
}

int32_t textTableAdd(YZVDoc* d, const std::u16string& text) {
  if (!d) return -1;
  const int32_t i = textTableFind(d, text);
  if (i >= 0) return i;
  // Hostile pages may raise every fragment; the table stays bounded.
  if (d->superscriptMarkers.size() >= 10000) return -1;
  d->superscriptMarkers.push_back({0, markerText(text)});
  const int32_t added = int32_t(d->superscriptMarkers.size()) - 1;
  d->superscriptMarkerIndex.emplace(d->superscriptMarkers.back().text, added);
  return added;
}

void fontStatsFinish(YZVDoc* d) {
  if (d->statsPages) return;
  d->statsPages = 1;
  // Typical spacing per size: the largest of the values seen nearly as often
  // as the most common one, kept within ordinary leading.
  for (auto& e : d->spacing) {
    size_t top = 0;
    for (size_t k = 1; k < e.counts.size(); ++k) {
      if (e.counts[k] > e.counts[top]) top = k;
    }
    float ratio = e.values.empty() ? 1.2f : e.values[top];
    for (size_t k = 0; k < e.counts.size(); ++k) {
      if (e.counts[k] > 0.7 * e.counts[top] && e.values[k] > ratio) ratio = e.values[k];
    }
    if (ratio < 1.2f || ratio > 3.0f) ratio = 1.2f;
    e.ratio = ratio;
  }
  // The body size holds the most text; larger sizes are heading levels,
  // the largest first, and so is a bold face of the body size.
  std::vector<std::pair<float, int64_t>> sizes;
  for (const auto& s : d->fontStats) {
    bool found = false;
    for (auto& z : sizes) {
      if (std::fabs(z.first - s.size) < 0.0005f) {
        z.second += s.units;
        found = true;
      }
    }
    if (!found) sizes.emplace_back(s.size, s.units);
  }
  d->bodySize = 0;
  int64_t best = -1;
  for (const auto& z : sizes) {
    if (z.second > best) {
      best = z.second;
      d->bodySize = z.first;
    }
  }
  std::vector<float> larger;
  for (const auto& z : sizes) {
    if (z.first > d->bodySize * 1.1f) larger.push_back(z.first);
  }
  std::sort(larger.rbegin(), larger.rend());
  for (auto& s : d->fontStats) {
    s.level = 0;
    for (size_t i = 0; i < larger.size(); ++i) {
      if (std::fabs(larger[i] - s.size) < 0.0005f) s.level = int32_t(i) + 1;
    }
    if (!s.level && s.bold && std::fabs(s.size - d->bodySize) < 0.0005f && s.units * 10 < best) {
      s.level = int32_t(larger.size()) + 1;
    }
  }
  // A font found to be no heading ends the ranking: it and every font
  // ranked after it are body text.
  int32_t stop = 0;
  for (const auto& s : d->fontStats) {
    if (s.excluded && s.level > 0 && (stop == 0 || s.level < stop)) stop = s.level;
  }
  if (stop > 0) {
    for (auto& s : d->fontStats) {
      if (s.level >= stop) s.level = 0;
    }
  }
}

int excludeHeadingFont(const Galley* item) {
  if (!item || !item->item.page) return 0;
  YZVPage* page = item->item.page;
  YZVDoc* d = page->doc;
  for (int i = 0; i < item->paraCount; ++i) {
    for (const WordRun* r = item->paras[size_t(i)]; r; r = r->next) {
      for (const auto& [name, size] : {std::pair{&r->runFontName, r->runFontSize}, {&r->curFontName, r->curFontSize}}) {
        const int32_t k = findFontStat(d, size, *name);
        if (k < 0) continue;
        auto& s = d->fontStats[size_t(k)];
        if (s.level <= 0 || s.excluded) continue;
        s.excluded = 1;
        page->rescan = 1;
        d->statsPages = 0;  // the levels are ranked again
        return 1;
      }
    }
  }
  return 0;
}

float fontHeadingStrength(const Galley* item) {
  if (!item || !item->item.page) return 0;
  float size = 0;
  const std::string name = galleyDominantStyle(item, &size);
  const int32_t k = findFontStat(item->item.page->doc, size, name);
  const int32_t level = k >= 0 ? item->item.page->doc->fontStats[size_t(k)].level : 0;
  return level > 0 ? 1.0f / float(level) : 0;
}

int32_t fontHeadingLevel(const YZVDoc* d, const std::string& name, float size) {
  const float rounded = std::round(size * 10) / 10;
  for (const auto& s : d->fontStats) {
    if (sameFontName(s.name, name) && std::fabs(s.size - rounded) < 0.0005f) return s.level;
  }
  return 0;
}

bool pageWidenedBand(const YZVPage* page, float band_size) {
  return page && std::find(page->widenedBands.begin(), page->widenedBands.end(), band_size) != page->widenedBands.end();
}

double lineSpacingRatio(const YZVPage* page, float size) {
  // Lines are set 1.2 times their size apart. A band's own typical spacing,
  // doubled, counts only on a page where a list fell apart in it: on pages
  // of one-line paragraphs the commonest spacing is the paragraph gap, and
  // taking it would run the paragraphs together.
  const YZVDoc* d = page ? page->doc : nullptr;
  const int32_t i = findSpacingEntry(d, size);
  if (i < 0) return 1.2;
  const YZVDoc::SpacingEntry& e = d->spacing[size_t(i)];
  return pageWidenedBand(page, e.size) ? 2.0 * double(e.ratio) : 1.2;
}

uint32_t fontStyleBits(const Toolkit* toolkit, const TextFragment* f) {
  uint32_t bits = 0;
  if (f->bold) bits |= 0x1;
  if (f->font && xqFontIsItalic(f->font, nullptr, f->fontName.c_str())) bits |= 0x2;
  // The family bits are the name's: fragments come in runs of one font.
  thread_local std::string last_name;
  thread_local uint32_t last_family = 0;
  if (last_family == 0 || last_name != f->fontName) {
    std::string lower;
    for (char c : f->fontName) lower += char(std::tolower(static_cast<unsigned char>(c)));
    const bool mono = lower.find("courier") != std::string::npos || lower.find("mono") != std::string::npos;
    if (mono) last_family = 0x10;
    else if (lower.find("serif") != std::string::npos && lower.find("sans") == std::string::npos) last_family = 0x4;
    else if (lower.find("times") != std::string::npos || lower.find("roman") != std::string::npos) last_family = 0x4;
    else last_family = 0x8;
    last_name = f->fontName;
  }
  bits |= last_family;
  if (toolkit && toolkit->highlightCount > 0) bits |= 0x80;
  return bits;
}

}  // namespace kyv::Qestra
