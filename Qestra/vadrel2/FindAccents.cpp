/*
 * Turns letters with marks into one canonical record, a base letter and its combining marks, and
 * compares page units with such a record. The reading half decomposes text through ICU; the
 * matching half collects a page letter's marks from its own decomposition and from the units
 * around it, asking a YzvMarkedPage whether a separate glyph is drawn over the letter. Both put
 * marks in canonical order, so they can be compared one by one. Indices and lengths count UTF-16
 * units, and no state is kept between calls.
 */
#include "Qestra/vadrel2/FindAccents.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <cmath>

#include "Qestra/global/CharClass.h"

namespace kyv::Qestra {
namespace {

constexpr int kMost = YzvMarkedLetter::kMostMarks;

// No character below the combining marks' block combines.
bool isMark(char16_t u) { return u >= 0x0300 && (yzvIsCombiningMark(u) || u_getCombiningClass(u) != 0); }

// The canonical decomposition of the text into out (at most `capacity`
// units); its length, or 0 where it cannot be read.
int32_t decomposed(const char16_t* text, int32_t length, char16_t* out, int32_t capacity) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  if (U_FAILURE(status) || !nfd) return 0;
  const int32_t n = unorm2_normalize(nfd, text, length, out, capacity, &status);
  return U_FAILURE(status) || n > capacity ? 0 : n;
}

// The letter `c` decomposes into its base and marks: base in out[0], the
// marks after it; their count, or 0 where it is no letter with marks.
int decomposedLetter(char16_t c, char16_t* base, char16_t* marks) {
  if (c < 0xC0 || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  if (U_FAILURE(status) || !nfd) return 0;
  char16_t d[kMost + 2];
  const int32_t n = unorm2_getDecomposition(nfd, c, d, kMost + 2, &status);
  // n is negative where c has no decomposition and 1 for a singleton such as U+2126, which becomes
  // U+03A9. At most kMost + 1 units pass: the base and four marks.
  if (U_FAILURE(status) || n < 2 || n > kMost + 1 || isMark(d[0])) return 0;
  for (int32_t k = 1; k < n; ++k) {
    if (!isMark(d[k])) return 0;  // a Hangul syllable's jamo, say
    marks[k - 1] = d[k];
  }
  *base = d[0];
  return int(n - 1);
}

char16_t folded(char16_t c) { return yzvToLower(c); }

// Marks above the letter: their height orders them, the lowest nearest.
bool above(uint8_t ccc) { return ccc >= 226; }

}  // namespace

char16_t yzvCombiningFormOf(char16_t u) {
  switch (u) {
    case u'`': case 0x02CB: return 0x0300;
    case 0x00B4: case 0x02CA: return 0x0301;
    case u'^': case 0x02C6: return 0x0302;
    case u'~': case 0x02DC: return 0x0303;
    case 0x00AF: case 0x02C9: return 0x0304;
    case 0x02D8: return 0x0306;
    case 0x02D9: return 0x0307;
    case 0x00A8: return 0x0308;
    case 0x02DA: return 0x030A;
    case 0x02DD: return 0x030B;
    case 0x02C7: return 0x030C;
    case 0x00B8: return 0x0327;
    case 0x02DB: return 0x0328;
    default: return 0;
  }
}

bool yzvIsSpacingMark(char16_t u) { return yzvCombiningFormOf(u) != 0; }

bool yzvReadMarkedLetter(const std::u16string& text, size_t at, YzvMarkedLetter* out) {
  *out = YzvMarkedLetter();
  if (at >= text.size()) return false;
  const char16_t c = text[at];
  if (isMark(c) || (c >= 0xD800 && c <= 0xDFFF)) return false;
  size_t end = at + 1;
  while (end < text.size() && isMark(text[end]) && end - at <= size_t(kMost)) ++end;
  if (end == at + 1 && c < 0xC0) return false;
  char16_t d[2 * kMost + 2];
  const int32_t n = decomposed(text.data() + at, int32_t(end - at), d, 2 * kMost + 2);
  // U+1EAD alone gives a, U+0323, U+0302, so n is 3, count 2 and units 1. The letter c typed with
  // U+0327 gives n 2, count 1 and units 2.
  if (n < 2 || n > kMost + 1 || isMark(d[0])) return false;
  for (int32_t k = 1; k < n; ++k) {
    if (!isMark(d[k])) return false;
    out->marks[k - 1] = d[k];
  }
  out->base = d[0];
  out->count = static_cast<unsigned char>(n - 1);
  out->units = static_cast<unsigned char>(end - at);
  return true;
}

std::vector<YzvMarkedLetter> yzvMarkedLetters(const std::u16string& text) {
  std::vector<YzvMarkedLetter> out;
  YzvMarkedLetter m;
  for (size_t k = 0; k < text.size(); ++k) {
    if (!yzvReadMarkedLetter(text, k, &m)) continue;
    // Sized at the first find only, so a caller must test for empty before indexing by unit.
    if (out.empty()) out.resize(text.size());
    out[k] = m;
  }
  return out;
}

std::u16string yzvComposedText(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  for (size_t k = 0; k < text.size();) {
    size_t end = k + 1;
    while (end < text.size() && isMark(text[end])) ++end;
    char16_t buf[32];
    status = U_ZERO_ERROR;
    // Only a unit with marks after it is normalized; a lone U+212B would turn into U+00C5 and no
    // longer stand as typed. The letter e with U+0301 becomes U+00E9, while x with U+0303 stays
    // two units.
    const int32_t n = end > k + 1 && nfc && end - k < 32
                          ? unorm2_normalize(nfc, text.data() + k, int32_t(end - k), buf, 32, &status)
                          : -1;
    if (n > 0 && n <= 32 && U_SUCCESS(status)) {
      out.append(buf, size_t(n));
    } else {
      out.append(text, k, end - k);
    }
    k = end;
  }
  return out;
}

std::u16string yzvUnaccentedStretch(const std::u16string& text) {
  const auto breaks = [&](size_t at) {
    char16_t base = 0, marks[kMost];
    return isMark(text[at]) || (at + 1 < text.size() && isMark(text[at + 1])) ||
           decomposedLetter(text[at], &base, marks) > 0;
  };
  size_t best = 0, best_len = 0;
  for (size_t k = 0; k < text.size();) {
    if (breaks(k)) {
      ++k;
      continue;
    }
    size_t e = k;
    while (e < text.size() && !breaks(e)) ++e;
    // The first of equal stretches wins. A text of marked letters alone leaves best_len at 0 and
    // gives an empty string.
    if (e - k > best_len) {
      best = k;
      best_len = e - k;
    }
    k = e;
  }
  return text.substr(best, best_len);
}

size_t yzvMatchMarkedLetter(const YzvMarkedLetter& want, const std::u16string& units, size_t at, bool match_case,
                            const YzvMarkedPage& page) {
  const size_t n = units.size();
  // Marks drawn before their letter, as typesetters set most accents.
  size_t j = at;
  while (j < n && j - at < size_t(kMost) && (yzvIsSpacingMark(units[j]) || isMark(units[j]))) ++j;
  if (j >= n) return 0;
  char16_t base = units[j];
  struct PageMark {
    char16_t mark;
    uint8_t ccc;
    float distance;  // from the letter: a composed mark's nearest, a typed combining one's farthest
    bool drawn;
  };
  PageMark found[kMost];
  int count = 0;
  char16_t own[kMost];
  // The letter goes in by value and base is written only on success: U+00E9 becomes e with U+0301
  // in own, a plain e stays e.
  const int composed = decomposedLetter(base, &base, own);
  const bool dotless = base == 0x0131 || base == 0x0237;
  const bool base_ok = match_case ? base == want.base : folded(base) == folded(want.base);
  // A dotless letter passes for now where i or j is wanted; whether a mark stands above it is
  // known only once the marks are gathered.
  if (!base_ok && !(dotless && (match_case ? want.base : folded(want.base)) == (base == 0x0131 ? u'i' : u'j'))) {
    return 0;
  }
  for (int k = 0; k < composed; ++k) {
    found[count++] = {own[k], u_getCombiningClass(own[k]), -1e9f + float(k), false};
  }
  const auto add = [&](size_t unit, bool text_order) {
    if (count >= kMost) return false;
    const char16_t u = units[unit];
    const char16_t mark = isMark(u) ? u : yzvCombiningFormOf(u);
    float rise = 0;
    if (!mark || (!text_order && !page.drawnOver(unit, j, &rise))) return false;
    const uint8_t ccc = u_getCombiningClass(mark);
    // The sign turns for marks below, so that a greater distance means farther from the letter on
    // either side: a mark starting 0.3 em lower gets 0.3.
    found[count++] = {mark, ccc, text_order ? 1e9f + float(unit) : (above(ccc) ? rise : -rise), !text_order};
    return true;
  };
  for (size_t k = at; k < j; ++k) {
    if (!add(k, false)) return 0;
  }
  // After it: combining marks, which the text gives the letter, and marks
  // drawn over it.
  size_t end = j + 1;
  for (; end < n; ++end) {
    const char16_t u = units[end];
    if (isMark(u)) {
      if (!add(end, true)) return 0;
    } else if (!yzvIsSpacingMark(u) || !add(end, false)) {
      // A spacing mark that is not taken only ends the letter, as it may belong to the text that
      // follows, while a combining mark that cannot be taken makes the whole match fail.
      break;
    }
  }
  if (count != want.count) return 0;
  // A dotless letter stands for the dotted one where a mark above takes
  // the dot's place.
  if (!base_ok && std::none_of(found, found + count, [](const PageMark& m) { return above(m.ccc); })) return 0;
  // The sort must be stable. Near 1e9 a float moves in steps of 64, so the keys of composed marks
  // come out equal and those of typed ones can too; their order of insertion is what keeps them
  // right.
  std::stable_sort(found, found + count, [](const PageMark& a, const PageMark& b) {
    return a.ccc != b.ccc ? a.ccc < b.ccc : a.distance < b.distance;
  });
  for (int k = 0; k < count; ++k) {
    if (found[k].mark == want.marks[k]) continue;
    // Two marks drawn on one side at one height show no order.
    const bool level = k + 1 < count && found[k].drawn && found[k + 1].drawn && found[k].ccc == found[k + 1].ccc &&
                       std::fabs(found[k].distance - found[k + 1].distance) < 0.05f;
    // Heights of 0.20 and 0.23 em differ by less than 0.05, so two such marks may match in swapped
    // order; at 0.20 and 0.30 they may not.
    if (!level || found[k].mark != want.marks[k + 1] || found[k + 1].mark != want.marks[k]) return 0;
    ++k;
  }
  return end - at;
}

}  // namespace kyv::Qestra
