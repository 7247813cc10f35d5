#include "Qestra/xqd/xqtlbidi.h"

#include <algorithm>
#include <vector>

#include "Common/BidiReordering.h"
#include "Common/Exception.h"
#include "Qestra/xqd/xqtline.h"

namespace kyv::Qestra {

bool xqIsStrongRightToLeft(uint32_t u) {
  return xqMayRunRightToLeft(u) && u <= 0xFFFF && ICU::GetStrongDirection(u) == 1;
}

char16_t xqTLBidiUnit(const XQTextVisual* c) {
  const uint32_t code = xqTLCharCode(c);
  if (xqTLIsControlChar(c) || code == kXQCharSyntheticSpace) return u' ';
  return code > 0xFFFF || (code >= 0xD800 && code <= 0xDFFF) ? u'a' : char16_t(code);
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

bool xqTextHasStrongRightToLeft(const std::u16string& text) {
  for (char16_t u : text) {
    if (xqIsStrongRightToLeft(u)) return true;
  }
  return false;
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
          shown.clear();
          for (Int32 k : order) shown += piece[size_t(k)];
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

}  // namespace kyv::Qestra
