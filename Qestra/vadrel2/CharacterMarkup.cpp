/*
 * Works out which style markups end and which begin when the text's class bits or font change, and
 * sends their text to the output. markupClose goes first and cuts style->openBits down to what
 * stays open; markupOpen then begins whatever the new bits hold beyond that. A font's size also
 * picks a band, numbered from 1, whose markup nests with the others by level.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/GalleyPage.h"

namespace kyv::Qestra {
namespace {

// Class bits and the markup each opens, in the order open markups close.
struct ClassBit {
  uint32_t bit;
  int markup;
};
constexpr ClassBit kCloseOrder[] = {{0x1, kMarkupBold},  {0x80, kMarkupHighlight}, {0x20, kMarkupSuper},
                                    {0x40, kMarkupSub},  {0x2, kMarkupItalic},     {0x4, kMarkupSerif},
                                    {0x8, kMarkupSans},  {0x10, kMarkupMono}};
// As in kCloseOrder, the order only settles markups of equal level, since both sorts are stable.
constexpr ClassBit kOpenOrder[] = {{0x20, kMarkupSuper}, {0x40, kMarkupSub},   {0x1, kMarkupBold},
                                   {0x80, kMarkupHighlight}, {0x2, kMarkupItalic}, {0x4, kMarkupSerif},
                                   {0x8, kMarkupSans},   {0x10, kMarkupMono}};

const MarkupPair* BandPair(const YZVStyle* s, int32_t band) {
  return band >= 1 && size_t(band) <= s->bands.size() ? &s->bands[size_t(band - 1)] : nullptr;
}

}  // namespace

int yzvStyleSetBands(YZVStyle* style, int32_t count, int32_t normal) {
  if (!style) return 0;
  // Cleared before the checks, so a rejected call leaves the style with no bands and normalBand 0.
  // A count of 0 or less fails the second check whatever `normal` is.
  style->bands.clear();
  style->normalBand = 0;
  if (count >= 20) {
    YZV_REPORT(19, "Too many font bands - max %d\n", 19);
    return 19;
  }
  if (normal <= 0 || normal > count) {
    YZV_REPORT(19, "Invalid normal band - %d", normal);
    return 19;
  }
  style->bands.assign(size_t(count), MarkupPair{});
  style->normalBand = normal;
  return yzvErrorClear();
}

// Low bands are the large sizes. With 5 bands, normal 3, body 10 and sizes from 6 to 22, a step
// above the body is 12 / 3 = 4: size 14 gives 3 - 1 = band 2, and size 22 gives 0, clamped to 1.
// Below it bands count back from 5 in steps of 4 / 3: size 8 gives 5 - 1 = band 4.
int32_t fontBandFor(const YZVDoc* doc, const YZVStyle* style, float s) {
  const int32_t N = style->normalBand;
  const int32_t C = int32_t(style->bands.size());
  float H = 0, L = 0;
  for (const auto& f : doc->fontStats) {
    H = std::max(H, f.size);
    L = L == 0 ? f.size : std::min(L, f.size);
  }
  const float B = doc->bodySize;
  const float m = std::min(s, H);
  float step, diff;
  int32_t start, shown;
  if (m - B > 0.5f) {
    shown = N;
    step = shown ? (H - B) / float(shown) : (H - B);
    start = N;
    diff = m - B;
  } else if (m - B < -0.5f) {
    shown = C - N + 1;
    step = shown ? (B - L) / float(shown) : (B - L);
    start = C;
    diff = m - L;
  } else {
    return N;
  }
  if (step == 0) return start;
  return std::clamp(start - int32_t(diff / step), 1, std::max(C, 1));
}

int32_t markupCloseLevel(const YZVStyle* style, uint32_t bits, int32_t font) {
  int32_t level = 100;
  for (const ClassBit& c : kCloseOrder) {
    if (c.bit == 0x80) continue;  // highlight does not force a close here
    if ((style->openBits & c.bit) && !(bits & c.bit)) level = std::min(level, style->markups[size_t(c.markup)].level);
  }
  if (font != style->openFont && style->openBand) {
    if (const MarkupPair* p = BandPair(style, style->openBand)) level = std::min(level, p->level);
  }
  return level;
}

int markupClose(Toolkit* tk, YZVStyle* style, uint32_t bits, int32_t font, float size) {
  const int32_t f = markupCloseLevel(style, bits, font);
  std::vector<const MarkupPair*> closing;
  uint32_t kept = style->openBits;
  for (const ClassBit& c : kCloseOrder) {
    const MarkupPair& p = style->markups[size_t(c.markup)];
    // Deeper levels close with the one that ends: if bold at level 1 ends inside which italic at
    // level 2 is open, f is 1 and both close, italic first. Italic, still in `bits`, is begun
    // again by markupOpen.
    if ((style->openBits & c.bit) && (!(bits & c.bit) || f < p.level)) {
      closing.push_back(&p);
      kept &= ~c.bit;
    }
  }
  if (style->openBand) {
    const MarkupPair* p = BandPair(style, style->openBand);
    if (font != style->openFont || (p && f < p->level) || size == 0) {
      if (p) closing.push_back(p);
      style->openBand = 0;
      // No font index matches -1, so a band closed only for nesting is opened again by markupOpen
      // even though the font has not changed.
      style->openFont = -1;
    }
  }
  std::stable_sort(closing.begin(), closing.end(), [](const MarkupPair* a, const MarkupPair* b) { return a->level > b->level; });
  for (const MarkupPair* p : closing) {
    const int status = outputMacroText(tk, style, p->end);
    if (status) return status;
  }
  style->openBits = kept;
  return 0;
}

int markupOpen(Toolkit* tk, YZVStyle* style, uint32_t bits, int32_t font, float size) {
  std::vector<const MarkupPair*> opening;
  for (const ClassBit& c : kOpenOrder) {
    if ((bits & c.bit) && !(style->openBits & c.bit)) opening.push_back(&style->markups[size_t(c.markup)]);
  }
  int32_t band = style->openBand;
  if (font != style->openFont && size > 0 && tk->currentDoc) {
    band = fontBandFor(tk->currentDoc, style, size);
    if (const MarkupPair* p = BandPair(style, band)) opening.push_back(p);
  }
  std::stable_sort(opening.begin(), opening.end(), [](const MarkupPair* a, const MarkupPair* b) { return a->level < b->level; });
  if (style->writeMarkup) {
    for (const MarkupPair* p : opening) {
      const int status = outputMacroText(tk, style, p->begin);
      if (status) return status;
    }
  }
  style->openBits = bits;
  style->openBand = band;
  style->openFont = font;
  return 0;
}

}  // namespace kyv::Qestra
