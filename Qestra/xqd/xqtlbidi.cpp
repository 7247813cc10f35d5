#include "Qestra/xqd/xqtlbidi.h"

#include <algorithm>
#include <vector>

#include "Common/BidiReordering.h"
#include "Common/Exception.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtranslate.h"

namespace kyv::Qestra {

bool xqIsStrongRightToLeft(uint32_t u) {
  return xqMayRunRightToLeft(u) && u <= 0xFFFF && ICU::GetStrongDirection(u) == 1;
}

char16_t xqTLBidiUnit(const XQTextVisual* c) {
  const uint32_t code = xqTLCharCode(c);
  if (xqTLIsControlChar(c) || code == kXQCharSyntheticSpace) return u' ';
  return code > 0xFFFF || (code >= 0xD800 && code <= 0xDFFF) ? u'a' : char16_t(code);
}

uint32_t xqTLCharVariation(const XQTextVisual* c) {
  const uint32_t n = c ? (uint32_t(c->flags) & kXQTextVariationMask) >> kXQTextVariationShift : 0;
  return n == 0 ? 0 : n <= 16 ? 0xFE00 + n - 1 : 0xE0100 + n - 17;
}

void xqTLSetCharVariation(XQTextVisual* c, uint32_t selector) {
  if (!c) return;
  uint32_t n = 0;
  if (selector >= 0xFE00 && selector <= 0xFE0F) n = selector - 0xFE00 + 1;
  if (selector >= 0xE0100 && selector < 0xE01EF) n = selector - 0xE0100 + 17;
  c->flags = int32_t((uint32_t(c->flags) & ~kXQTextVariationMask) | (n << kXQTextVariationShift));
}

namespace {

// The character at k and how many units it takes.
uint32_t CodeAt(const std::u16string& text, size_t k, size_t* units) {
  const char16_t c = text[k];
  if (c >= 0xD800 && c <= 0xDBFF && k + 1 < text.size() && text[k + 1] >= 0xDC00 && text[k + 1] <= 0xDFFF) {
    *units = 2;
    return 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[k + 1]) - 0xDC00);
  }
  *units = 1;
  return c;
}

}  // namespace

bool xqTextHasInvisibleFormat(const std::u16string& text) {
  for (size_t k = 0, units = 1; k < text.size(); k += units) {
    if (xqIsInvisibleFormat(CodeAt(text, k, &units))) return true;
  }
  return false;
}

bool xqTextHasVariationSelector(const std::u16string& text) {
  for (size_t k = 0, units = 1; k < text.size(); k += units) {
    if (xqIsVariationSelector(CodeAt(text, k, &units))) return true;
  }
  return false;
}

std::u16string xqTextWithoutInvisibleFormat(const std::u16string& text, bool keep_hints) {
  if (!xqTextHasInvisibleFormat(text)) return text;
  std::u16string out;
  out.reserve(text.size());
  for (size_t k = 0, units = 1; k < text.size(); k += units) {
    const uint32_t c = CodeAt(text, k, &units);
    if (!xqIsInvisibleFormat(c) || (keep_hints && xqIsGlyphHint(c))) out.append(text, k, units);
  }
  return out;
}

std::u16string xqTextWithMarksOf(const std::u16string& marked, const std::u16string& now) {
  // The marks, each with the count of other units before it in `marked`.
  std::u16string was;
  std::vector<std::pair<size_t, std::u16string>> marks;
  was.reserve(marked.size());
  for (size_t k = 0, units = 1; k < marked.size(); k += units) {
    const uint32_t c = CodeAt(marked, k, &units);
    if (!xqIsInvisibleFormat(c)) {
      was.append(marked, k, units);
    } else if (!marks.empty() && marks.back().first == was.size()) {
      marks.back().second.append(marked, k, units);
    } else {
      marks.emplace_back(was.size(), marked.substr(k, units));
    }
  }
  if (marks.empty()) return now;
  // Where each unit of `was` stands in `now`, or npos where it went.
  constexpr size_t kGone = std::u16string::npos;
  std::vector<size_t> at(was.size(), kGone);
  size_t head = 0;
  while (head < was.size() && head < now.size() && was[head] == now[head]) {
    at[head] = head;
    ++head;
  }
  size_t tail = 0;
  while (tail < was.size() - head && tail < now.size() - head &&
         was[was.size() - 1 - tail] == now[now.size() - 1 - tail]) {
    at[was.size() - 1 - tail] = now.size() - 1 - tail;
    ++tail;
  }
  const size_t m = was.size() - head - tail, n = now.size() - head - tail;
  if (m > 0 && n > 0) {
    // The longest common run of the middles, by the table of their ends.
    constexpr size_t kMaxCells = size_t(1) << 20;
    if ((m + 1) > kMaxCells / (n + 1)) return now;
    std::vector<uint32_t> table((m + 1) * (n + 1), 0);
    auto cell = [&](size_t i, size_t j) -> uint32_t& { return table[i * (n + 1) + j]; };
    for (size_t i = m; i-- > 0;) {
      for (size_t j = n; j-- > 0;) {
        cell(i, j) = was[head + i] == now[head + j] ? cell(i + 1, j + 1) + 1
                                                    : std::max(cell(i + 1, j), cell(i, j + 1));
      }
    }
    for (size_t i = 0, j = 0; i < m && j < n;) {
      if (was[head + i] == now[head + j]) {
        at[head + i] = head + j;
        ++i;
        ++j;
      } else if (cell(i + 1, j) >= cell(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  // Each mark after the last unit before it that stayed.
  std::vector<std::pair<size_t, const std::u16string*>> places;
  for (const auto& [before, text] : marks) {
    size_t to = 0;
    for (size_t k = before; k-- > 0;) {
      if (at[k] != kGone) {
        to = at[k] + 1;
        break;
      }
    }
    places.emplace_back(to, &text);
  }
  std::u16string out;
  out.reserve(now.size() + marked.size() - was.size());
  size_t from = 0;
  for (const auto& [to, text] : places) {
    if (to < from) {
      out += *text;
      continue;
    }
    out.append(now, from, to - from);
    out += *text;
    from = to;
  }
  out.append(now, from, std::u16string::npos);
  return out;
}

bool xqTextHasStrongRightToLeft(const std::u16string& text) {
  for (char16_t u : text) {
    if (xqIsStrongRightToLeft(u)) return true;
  }
  return false;
}

std::u16string xqTextInOrderKeepingSelectors(const std::u16string& text, const std::vector<size_t>& order) {
  const auto selector = [&](size_t k) { return k < text.size() && text[k] >= 0xFE00 && text[k] <= 0xFE0F; };
  std::u16string out;
  out.reserve(text.size());
  for (const size_t k : order) {
    if (k >= text.size()) continue;
    if (selector(k)) {
      // Written after the character before it, where there is one.
      size_t base = k;
      while (base > 0 && selector(base - 1)) --base;
      if (base > 0) continue;
      out += text[k];
      continue;
    }
    out += text[k];
    for (size_t next = k + 1; selector(next); ++next) out += text[next];
  }
  return out;
}

std::u16string xqTextAsShown(const std::u16string& text, bool right_to_left) {
  std::u16string out;
  out.reserve(text.size());
  size_t from = 0;
  while (from <= text.size()) {
    size_t to = from;
    while (to < text.size() && text[to] != u'\n' && text[to] != u'\r' && text[to] != 0x2028 && text[to] != 0x2029) ++to;
    const std::u16string piece = text.substr(from, to - from);
    bool pair = false;
    for (char16_t u : piece) pair = pair || (u >= 0xD800 && u <= 0xDFFF);
    std::u16string shown = piece;
    if (!piece.empty() && !pair) {
      try {
        const std::vector<Int32> order =
            ICU::VisualOrder(ICU::ResolveLevels(piece.data(), UInt32(piece.size()), right_to_left ? 1 : 0));
        // An order naming a unit outside the piece leaves the piece as read.
        bool whole = order.size() == piece.size();
        for (size_t k = 0; k < order.size() && whole; ++k) whole = order[k] >= 0 && size_t(order[k]) < piece.size();
        if (whole) {
          std::vector<size_t> units(order.begin(), order.end());
          shown = xqTextInOrderKeepingSelectors(piece, units);
        }
      } catch (const Common::Exception&) {
        shown = piece;  // left as read
      }
    }
    out += shown;
    if (to < text.size()) out += text[to];
    from = to + 1;
  }
  return out;
}

std::vector<int> xqTLLineReadingOrder(const XQTextLine* line) {
  if (!line || line->count <= 0 || !line->chars) return {};
  bool any = false;
  for (int i = 0; i < line->count && !any; ++i) {
    const XQTextVisual* c = line->chars[i];
    any = c && !xqTLIsControlChar(c) && xqIsStrongRightToLeft(xqTLCharCode(c));
  }
  if (!any && !xqTLRunsOnFromRightToLeft(line)) return {};
  std::vector<std::pair<XQTextLine*, int>> shown;
  shown.reserve(size_t(line->count));
  for (int i = 0; i < line->count; ++i) shown.emplace_back(const_cast<XQTextLine*>(line), i);
  const std::vector<size_t> read = xqReadingOrder(shown);
  // An order that is not one of the line's characters each once reads as shown.
  std::vector<int> order(read.size());
  std::vector<bool> seen(read.size(), false);
  if (read.size() != shown.size()) return {};
  for (size_t k = 0; k < read.size(); ++k) {
    if (read[k] >= read.size() || seen[read[k]]) return {};
    seen[read[k]] = true;
    order[k] = int(read[k]);
  }
  return order;
}

bool xqTLReadsRightToLeft(const XQTextLine* line) {
  if (!line || !line->chars) return false;
  int rtl = 0, ltr = 0;
  for (int i = 0; i < line->count; ++i) {
    const char16_t unit = line->chars[i] ? xqTLBidiUnit(line->chars[i]) : u' ';
    const Int32 direction = ICU::GetStrongDirection(unit);
    rtl += direction == 1;
    ltr += direction == 0;
  }
  return rtl > ltr;
}

namespace {

// Whether the character read at k runs right to left: told by where its
// neighbours in reading order stand as shown, or for one standing alone in
// its direction, by its own letter, else by the line's.
bool ReadsLeftwards(const XQTextLine* line, const std::vector<int>& order, size_t k) {
  const auto text = [&](size_t n) {
    const XQTextVisual* c = line->chars[order[n]];
    return c && !xqTLIsControlChar(c);
  };
  const int at = order[k];
  if (k + 1 < order.size() && text(k + 1)) {
    if (order[k + 1] == at - 1) return true;
    if (order[k + 1] == at + 1) return false;
  }
  if (k > 0 && text(k - 1)) {
    if (order[k - 1] == at + 1) return true;
    if (order[k - 1] == at - 1) return false;
  }
  const XQTextVisual* c = line->chars[at];
  const uint32_t code = c && !xqTLIsControlChar(c) ? xqTLCharCode(c) : 0;
  if (xqIsStrongRightToLeft(code)) return true;
  if (code > u' ' && ICU::GetStrongDirection(code) == 0) return false;
  return xqTLReadsRightToLeft(line);
}

}  // namespace

int xqTLInsertIndexShown(const XQTextLine* line, const std::vector<int>& order, int reading,
                         const std::u16string& typed, const std::u16string& shown) {
  if (!line || order.empty() || order.size() != size_t(line->count) || reading < 0) return reading;
  if (reading > line->count) return reading;
  // Before the first character read: beside it, where its text starts;
  // else after the one read before, on its side as its text runs.
  const size_t before = size_t(std::max(reading, 1)) - 1;
  const int guess = reading == 0 ? (ReadsLeftwards(line, order, 0) ? order[0] + 1 : order[0])
                                 : (ReadsLeftwards(line, order, before) ? order[before] : order[before] + 1);
  // The text's place as the line would read it then: each place either
  // side of its neighbours tried, the guess first, for plain text of one
  // piece (no break, tab, pair of surrogates or mark that prints nothing).
  if (typed.empty() || typed.size() != shown.size() || typed.size() > 4096) return guess;
  for (const std::u16string* t : {&typed, &shown}) {
    for (char16_t u : *t) {
      if (u < u' ' || (u >= 0xD800 && u <= 0xDFFF) || xqIsInvisibleFormat(u)) return guess;
    }
  }
  int text_end = line->count;
  while (text_end > 0 && (!line->chars[text_end - 1] || xqTLIsControlChar(line->chars[text_end - 1]))) --text_end;
  if (reading > text_end) return guess;
  std::u16string units;
  units.reserve(size_t(text_end));
  for (int i = 0; i < text_end; ++i) units += line->chars[i] ? xqTLBidiUnit(line->chars[i]) : u' ';
  // The line's text read, the new text at its place.
  std::u16string wanted;
  for (int k = 0; k < text_end; ++k) {
    if (k == reading) wanted += typed;
    if (order[size_t(k)] >= text_end) return guess;
    wanted += units[size_t(order[size_t(k)])];
  }
  if (reading == text_end) wanted += typed;
  // Read as the line's paragraph reads: Latin words at a Hebrew paragraph's
  // end may outnumber the line's Hebrew letters.
  XQTextLine* own = const_cast<XQTextLine*>(line);
  int level = XQTLParaDirectionScope::Of(xqTLParaLastLine(own));
  if (level < 0) level = xqTLParaDirection(own);
  if (level != 0 && level != 1) level = -1;
  std::vector<int> tries{guess};
  for (int at : {reading > 0 ? order[before] : -1, reading > 0 ? order[before] + 1 : -1,
                 reading < text_end ? order[size_t(reading)] : -1, reading < text_end ? order[size_t(reading)] + 1 : -1}) {
    if (at >= 0 && at <= text_end && std::find(tries.begin(), tries.end(), at) == tries.end()) tries.push_back(at);
  }
  for (int at : tries) {
    if (at < 0 || at > text_end) continue;
    std::u16string now = units;
    now.insert(size_t(at), shown);
    if (xqReadingOrderText(now, level) == wanted) return at;
  }
  return guess;
}

}  // namespace kyv::Qestra
