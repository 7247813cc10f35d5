#include "Layout/FlowDocument/impl/TextSegments.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include "Layout/FlowDocument/TextUtf8.h"

namespace kyv {
namespace Layout {

namespace {

// Characters that may not begin a line (closing punctuation, small kana,
// prolonged sound and iteration marks, vertical and full-width forms).
constexpr UInt32 kNoLineStart[] = {
    33,    34,    37,    39,    41,    44,    46,    58,    59,    63,    93,    125,   162,   176,   183,
    187,   8208,  8211,  8212,  8224,  8225,  8226,  8250,  8252,  8263,  8264,  8265,  8451,  8758,  12289,
    12290, 12291, 12293, 12294, 12296, 12297, 12298, 12299, 12300, 12301, 12302, 12303, 12305, 12309, 12311,
    12313, 12316, 12318, 12319, 12347, 12353, 12355, 12357, 12359, 12361, 12387, 12419, 12421, 12423, 12430,
    12437, 12438, 12448, 12449, 12451, 12453, 12455, 12457, 12483, 12515, 12517, 12519, 12526, 12533, 12534,
    12539, 12540, 12541, 12542, 65072, 65073, 65074, 65075, 65078, 65080, 65082, 65084, 65086, 65088, 65090,
    65104, 65105, 65106, 65107, 65108, 65109, 65110, 65111, 65112, 65114, 65116, 65281, 65282, 65285, 65287,
    65289, 65292, 65294, 65306, 65307, 65311, 65341, 65372, 65373, 65374, 65376, 65380};

// Characters that may not end a line (opening brackets and quotes, currency
// signs and the like).
constexpr UInt32 kNoLineEnd[] = {
    34,    35,    36,    39,    40,    91,    92,    123,   163,   165,   171,   183,   8245,  12293, 12295,
    12296, 12297, 12298, 12299, 12300, 12301, 12302, 12304, 12308, 12310, 12312, 12317, 65076, 65077, 65079,
    65081, 65083, 65085, 65087, 65089, 65091, 65103, 65113, 65115, 65284, 65288, 65294, 65339, 65371, 65375,
    65376, 65505, 65509, 65510};

bool InSorted(const UInt32* first, const UInt32* last, UInt32 cp) { return std::binary_search(first, last, cp); }

}  // namespace

bool IsEastAsian(UInt32 c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF0F) ||
         (c >= 0xFF1A && c <= 0xFF1F) || (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF60) ||
         (c >= 0xFF61 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2B73F) ||
         (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B820 && c <= 0x2CEAF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

bool MayBeginLine(UInt32 cp) { return !InSorted(std::begin(kNoLineStart), std::end(kNoLineStart), cp); }

bool MayEndLine(UInt32 cp) { return !InSorted(std::begin(kNoLineEnd), std::end(kNoLineEnd), cp); }

bool BreakAllowed(UInt32 c1, UInt32 c2) {
  return (IsEastAsian(c1) || IsEastAsian(c2)) && MayBeginLine(c2) && MayEndLine(c1);
}

Int32 BreakClass(UInt32 cp, bool no_hyphen_breaks, bool cjk) {
  switch (cp) {
    case 0x20: case 0x2002: case 0x2003: case 0xF020:
      return kBreakSpace;
    case 0x2D: case 0x2014:
      if (!no_hyphen_breaks) return kBreakHyphen;
      break;
    default:
      break;
  }
  if (!cjk) return kBreakWord;
  switch (cp) {
    case 0xFF08: case 0x300A: case 0x300C: case 0x300E: case 0x3010: case 0x301D: case 0xFF3B: case 0xFF5B:
      return kBreakCjkOpen;
    case 0x30FB: case 0xFF1A: case 0xFF1B:
      return kBreakCjkMiddle;
    case 0x3001: case 0x3002: case 0x300B: case 0x300D: case 0x300F: case 0x3011: case 0x301F: case 0xFF09:
    case 0xFF0C: case 0xFF3D: case 0xFF5D:
      return kBreakCjkClose;
    default:
      return kBreakWord;
  }
}

namespace {

Int32 BidiClassFromICU(UInt32 cp) {
  switch (u_charDirection(static_cast<UChar32>(cp))) {
    case U_LEFT_TO_RIGHT:
      return kBidiLtr;
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
      return kBidiRtl;
    default:
      return kBidiNeutral;
  }
}

}  // namespace

Int32 BidiClassOf(UInt32 cp) {
  // Most texts are in scripts of two-byte characters at most (Latin,
  // Greek, Cyrillic, Hebrew, Arabic): their classes are read from ICU once.
  static const auto kTwoByte = [] {
    std::array<Int8, 0x800> t{};
    for (UInt32 c = 0; c < t.size(); ++c) t[c] = static_cast<Int8>(BidiClassFromICU(c));
    return t;
  }();
  return cp < kTwoByte.size() ? kTwoByte[cp] : BidiClassFromICU(cp);
}

namespace {

bool StaysWithLetter(UInt32 cp) {
  const UCharDirection d = u_charDirection(static_cast<UChar32>(cp));
  return d == U_DIR_NON_SPACING_MARK || d == U_BOUNDARY_NEUTRAL;
}

}  // namespace

namespace {

// Utf8Next with its ASCII step in line.
inline UInt32 NextChar(StringRef text, UInt32& pos) {
  if (pos < text.Size() && static_cast<UInt8>(text[pos]) < 0x80) return static_cast<UInt8>(text[pos++]);
  return Utf8Next(text, pos);
}

}  // namespace

TextSegment NextSegment(StringRef text, UInt32 pos, bool no_hyphen_breaks, bool cjk) {
  TextSegment seg;
  seg.start = pos;
  UInt32 p = pos;
  const UInt32 first = NextChar(text, p);
  seg.length = p - pos;
  seg.bidi = BidiClassOf(first);
  seg.break_class = BreakClass(first, no_hyphen_breaks, cjk);
  if (seg.break_class == kBreakCjkOpen || seg.break_class == kBreakCjkMiddle) return seg;
  if (seg.break_class == kBreakCjkClose) return seg;
  UInt32 last_len = 0;
  while (p < text.Size()) {
    UInt32 q = p;
    const UInt32 c = NextChar(text, q);
    const Int32 k = BreakClass(c, no_hyphen_breaks, cjk);
    const Int32 b = BidiClassOf(c);
    if (k == kBreakCjkClose) {
      seg.length = q - pos;
      seg.break_class = kBreakCjkClose;
      return seg;
    }
    if (seg.break_class == kBreakWord && seg.bidi != kBidiRtl && k == kBreakSpace) {
      seg.break_class = kBreakWordSpace;
      last_len = q - p;
      seg.length = q - pos;
      p = q;
      // One space only: the next character ends the segment.
      break;
    }
    if (k != seg.break_class) {
      if (seg.break_class == kBreakWord && k == kBreakHyphen && c != 0x2014) seg.length = q - pos;
      return seg;
    }
    if (b != seg.bidi && b != kBidiNeutral && seg.bidi != kBidiNeutral) return seg;
    // Digits and punctuation after right-to-left letters take their
    // direction from what surrounds them on the line: they stand apart.
    // Marks and joiners stay with their letters.
    if (seg.bidi == kBidiRtl && b == kBidiNeutral && !StaysWithLetter(c)) return seg;
    if (seg.bidi == kBidiNeutral) seg.bidi = b;
    seg.length = q - pos;
    p = q;
  }
  if (seg.break_class == kBreakWordSpace && pos + seg.length >= text.Size()) {
    // At the end of the text the space stands alone.
    seg.break_class = kBreakWord;
    seg.length -= last_len;
  }
  return seg;
}

std::vector<TextSegment> SplitIntoSegments(StringRef text, bool no_hyphen_breaks, bool cjk) {
  std::vector<TextSegment> out;
  UInt32 pos = 0;
  while (pos < text.Size()) {
    TextSegment seg = NextSegment(text, pos, no_hyphen_breaks, cjk);
    if (seg.length == 0) seg.length = 1;
    out.push_back(seg);
    pos = seg.start + seg.length;
  }
  return out;
}

bool BreakAtJoin(StringRef tail, StringRef head, bool cjk) {
  if (tail.IsEmpty() || head.IsEmpty()) return true;
  UInt32 end = tail.Size();
  while (end > 0 && (static_cast<unsigned char>(tail[end - 1]) & 0xC0) == 0x80) --end;
  UInt32 p = end > 0 ? end - 1 : 0;
  const UInt32 last = Utf8Next(tail, p);
  p = 0;
  const UInt32 first = Utf8Next(head, p);
  if (BreakAllowed(last, first)) return true;
  // The segment that starts the tail decides: it ends at the join, or it
  // takes the head's first character in. The second character keeps a
  // space that would end the joined text from being split off as it is
  // at the end of a text.
  UInt32 q = p;
  if (q < head.Size()) Utf8Next(head, q);
  std::string joined(tail.Data(), tail.Size());
  joined.append(head.Data(), q);
  const TextSegment seg = NextSegment(StringRef(joined), 0, false, cjk);
  return seg.length <= tail.Size();
}

}  // namespace Layout
}  // namespace kyv
