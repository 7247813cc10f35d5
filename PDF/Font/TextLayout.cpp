/*
 * Breaks a text into lines that fit a box, emits each line as a positioned text run and returns
 * the text that found no room. LayOutTextInBox first wraps whole words and repeats the attempt
 * with single characters when a word is wider than the box. An attempt puts the text in visual
 * order, cuts it with SplitTextIntoWrapUnits, measures the units with MeasureTextBlock and fills
 * lines until the height is used up. The units are held in reading order during the filling, and
 * each line is turned back to visual order as it grows. The lines name no font of their own, so
 * the opening run has to come before them.
 */
#include "PDF/Font/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "Common/BidiReordering.h"
#include "Common/Matrix2D.h"
#include "FontSupport/FreeTypeFace.h"
#include "PDF/ElementBBox.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/GState.h"

namespace kyv {
namespace PDF {
namespace {

constexpr Unicode kLF = 10;
constexpr Unicode kCR = 13;

bool IsLineBreak(Unicode c) { return c == kLF || c == kCR; }

// Codes 1 to 0x20 include CR, LF and tab, so a caller that must keep line breaks apart has to test
// for them as well. Code 0 is not space-like.
bool IsSpaceLike(Unicode c) {
  return (c >= 0x0001 && c <= 0x0020) || c == 0x00A0 || (c >= 0x2000 && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202F) || (c >= 0x206A && c <= 0x206F);
}

// A unit may end after any of these whatever follows, so "3.14" gives the units "3." and "14".
bool IsBreakChar(Unicode c) {
  return IsSpaceLike(c) || c == ',' || c == '.' || c == 0xFF0C || c == 0xFF0E || c == 0x060C;
}

// CR LF and LF CR become one LF, any other CR or LF one LF.
UString NormalizeBreaks(const UString& text) {
  UString out;
  const UInt32 n = text.GetLength();
  out.Reserve(n);
  for (UInt32 i = 0; i < n; ++i) {
    const Unicode c = text.GetAt(static_cast<Int32>(i));
    if (!IsLineBreak(c)) {
      out.PushBack(c);
      continue;
    }
    out.PushBack(kLF);
    if (i + 1 < n) {
      const Unicode next = text.GetAt(static_cast<Int32>(i + 1));
      // Only an unequal pair is folded: CR LF gives one break, while LF LF gives two and so keeps
      // its empty line.
      if (IsLineBreak(next) && next != c) ++i;
    }
  }
  return out;
}

enum class Direction { kNeutral, kLeftToRight, kRightToLeft };

// Text with neither direction is neutral; a neutral token ends a run of tokens that go against the
// text's direction.
Direction DirectionOf(const UString& token) {
  if (Uni::FirstDirectionalIsRTL(token)) return Direction::kRightToLeft;
  if (Uni::FirstDirectionalIsLatin(token)) return Direction::kLeftToRight;
  return Direction::kNeutral;
}

// The single-byte form of a text: its ASCII form ("\U" and four digits for
// units above 127).
std::string SingleBytes(const UString& text) { return text.ConvertToAscii(); }

// One attempt at a layout; false when a word is wider than the box and
// words were the units.
bool LayOutAttempt(const Rect& box, const UString& text, const Font& font, double size, Int32 alignment,
                   ElementWriterImpl& writer, ElementBuilder& builder, bool two_byte, Rect* remaining,
                   bool write, Int32 rotation, bool per_character, UString& rest) {
  // The early returns below leave remaining as the caller passed it; it is set only when the line
  // loop has been run.
  rest = UString();
  if (text.Empty()) return true;

  // Text space: the rotation's linear part; width and height along the
  // reading direction and across it.
  double W = box.x2 - box.x1, H = box.y2 - box.y1;
  double a = 1, b = 0, c = 0, d = 1;
  if (rotation == 1 || rotation == 3) std::swap(W, H);
  // Rotation 1 gives a, b = 0, 1, so text reads up the page; 2 gives -1, 0, reading leftwards; 3
  // gives 0, -1, reading down. Other values leave the text upright. The line origins computed
  // further down must follow the same cases.
  if (rotation >= 1 && rotation <= 3) {
    constexpr double kPi = 3.14159265358979323846;
    const double theta = rotation == 1 ? -kPi / 2 : rotation == 2 ? -kPi : kPi / 2;
    a = std::cos(theta);
    b = -std::sin(theta);
    c = std::sin(theta);
    d = std::cos(theta);
  }

  // The first directional character sets the base direction of the whole text, for the reordering
  // here as well as for how lines are put together later.
  const bool rtl = Uni::FirstDirectionalIsRTL(text);
  const UString visual = ICU::LogicalToVisual(text, rtl ? 1 : 0, false);

  std::vector<UString> tokens;
  // Breaks are space-like too, so a text of several empty lines becomes a single LF. This also
  // ensures a token for the line loop, which reads tokens[count - 1].
  if (IsBlankText(visual))
    tokens.emplace_back(UString(kLF));
  else
    SplitTextIntoWrapUnits(visual, tokens, per_character);

  // Word order in each line: a right-to-left text's lines reversed, then
  // every run of tokens against the text's direction reversed in place; the
  // line filling below reverses them back as it builds the lines.
  const Direction against = rtl ? Direction::kLeftToRight : Direction::kRightToLeft;
  // Lines must fill from the first word read. In a right-to-left text read as A x y B, with x and
  // y left-to-right, the visual order is B x y A; reversing the line gives A y x B, and reversing
  // the inner run gives A x y B.
  for (size_t start = 0; start < tokens.size();) {
    size_t end = start;
    while (end < tokens.size() && !(tokens[end].GetLength() == 1 && IsLineBreak(tokens[end].GetAt(0)))) ++end;
    if (rtl) std::reverse(tokens.begin() + static_cast<std::ptrdiff_t>(start), tokens.begin() + static_cast<std::ptrdiff_t>(end));
    for (size_t i = start; i < end;) {
      if (DirectionOf(tokens[i]) != against) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < end && DirectionOf(tokens[j]) == against) ++j;
      std::reverse(tokens.begin() + static_cast<std::ptrdiff_t>(i), tokens.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
    // The break token itself stays in place, so the reversals never move words from one line of
    // the source to another.
    start = end + 1;
  }

  const double max_width = W;
  const double pitch = size < 1.0 ? 1.0 : size * 1.2;
  // A box narrower than half the font size takes no text: everything is handed back, and true
  // keeps the caller from retrying with single characters.
  if (max_width < size * 0.5) {
    rest = visual;
    return true;
  }
  // A last line is allowed when over a fifth of its pitch fits. With size 10 the pitch is 12; a
  // height of 30 holds two lines and leaves 6, more than 2.4, so the budget is 3.
  Int32 budget = static_cast<Int32>(std::floor(H / pitch));
  if (H - budget * pitch > 0.2 * pitch) ++budget;

  // The opening run selects font and size.
  if (two_byte)
    builder.CreateTwoByteTextRun(nullptr, 0, font, size);
  else
    builder.CreateTextRun("", font, size);
  if (write) writer.WriteElement(builder.GetImpl());

  const size_t count = tokens.size();
  std::vector<double> widths(count), inks(count);
  for (size_t i = 0; i < count; ++i) {
    Rect measured;
    double ink_top = 0;
    MeasureTextBlock(measured, font, size, tokens[i], two_byte, &ink_top);
    widths[i] = measured.x2 - measured.x1;
    inks[i] = std::max(ink_top, 0.0);
    // This is decided before any line is placed, so the retry does not repeat text. Single
    // characters are accepted at any width, so the retry cannot fail here.
    if (widths[i] > max_width && widths[i] > 1.0 && !per_character) return false;
  }

  UString line, run, before_run;
  bool in_run = false;
  double x = 0;
  Int32 k = 1;
  double first_ink = 0.8 * size;
  double ink_max = 0;
  size_t unplaced = 0;  // tokens before it are on emitted lines or skipped
  for (size_t i = 0; i <= count; ++i) {
    if (k > budget) break;
    // The pass with i == count only flushes the last line; the clamp keeps its lookups inside the
    // arrays.
    const size_t at = std::min(i, count - 1);
    const UString& t = tokens[at];
    ink_max = std::max(ink_max, inks[at]);
    const bool ends_in_break = !line.Empty() && IsLineBreak(line.GetAt(static_cast<Int32>(line.GetLength() - 1)));
    // The line is flushed before token i is added, so that token opens the next line. The test on
    // x lets a token wider than the box stand on a line of its own instead of emitting an empty
    // line ahead of it.
    if (i == count || ends_in_break || (x > 0.001 && x + widths[at] > max_width)) {
      if (k == 1) first_ink = std::max(ink_max, first_ink);
      // The edge where reading starts, and the sign of the reading direction along its axis, for
      // the given rotation.
      const double s = rotation == 1 ? box.y1 : rotation == 2 ? box.x2 : rotation == 3 ? box.y2 : box.x1;
      const double dir = rotation == 2 || rotation == 3 ? -1 : 1;
      double offset = 0;
      if (alignment == 1)
        offset = std::max((W - x) * 0.5, 0.0);
      else if (alignment == 2)
        offset = std::max(W - x, 0.0);
      const double along = s + dir * offset;
      // Distance from the top edge to the baseline. With size 10 and height 30, q is 0.8 and the
      // first baseline lies 8 down; ink 9 high moves it to 9, and the limit is 10. When the height
      // equals the size, q is 1 and the baseline lies 10 down. first_ink is fixed by the first
      // line, so later lines shift by the same amount.
      const double q = std::clamp(1 - std::fabs(H / size - 1), 0.8, 1.0);
      const double depth =
          (k - 1) * size * 1.2 + size * q + std::max(0.0, std::min(first_ink - size * q, (1 - q) * size));
      double h = along, v = box.y2 - depth;
      if (rotation == 1) {
        h = box.x1 + depth;
        v = along;
      } else if (rotation == 2) {
        h = along;
        v = box.y1 + depth;
      } else if (rotation == 3) {
        h = box.x2 - depth;
        v = along;
      }
      if (two_byte) {
        UInt32 n = line.GetLength();
        while (n > 0 && IsLineBreak(line.GetAt(static_cast<Int32>(n - 1)))) --n;
        builder.CreateTwoByteTextRun(line.GetBuffer(), static_cast<Int32>(n));
      } else {
        const std::string bytes = SingleBytes(line);
        builder.CreateTextRun(bytes.data(), static_cast<Int32>(bytes.size()));
      }
      builder.GetImpl().Tm(a, b, c, d, h, v);
      if (write) writer.WriteElement(builder.GetImpl());
      // Token i is added to the new line below, but counts as placed only once that line is
      // flushed; if the budget is spent first, it goes into rest.
      unplaced = i;
      line = UString();
      in_run = false;
      x = 0;
      ++k;
      ink_max = 0;
    }
    if (i == count) {
      unplaced = count;
      break;
    }
    // A lone space that would open a line is dropped and adds no width.
    if (line.Empty() && t.GetLength() == 1 && t.GetAt(0) == ' ') continue;
    const Direction dir = DirectionOf(t);
    const bool is_break = t.GetLength() == 1 && IsLineBreak(t.GetAt(0));
    if (!rtl) {
      if (dir == Direction::kRightToLeft) {
        // Tokens arrive in reading order, so each further token of a right-to-left run goes in
        // front of the run while the text before it stays put: a, B, C, d grows as a, aB, aCB,
        // aCBd. The right-to-left branch below mirrors this.
        if (!in_run) {
          before_run = line;
          run = t;
          in_run = true;
        } else {
          run = t + run;
        }
        line = before_run + run;
      } else {
        in_run = false;
        line += t;
      }
    } else {
      if (dir == Direction::kLeftToRight) {
        if (!in_run) {
          before_run = line;
          run = t;
          in_run = true;
        } else {
          run += t;
        }
        line = run + before_run;
      } else if (is_break) {
        // The break goes at the end of the string even though words are added in front, because
        // the flush test looks at the last character.
        in_run = false;
        line += t;
      } else {
        in_run = false;
        line = t + line;
      }
    }
    x += widths[at];
  }

  if (remaining != nullptr) {
    *remaining = box;
    // k is one more than the number of lines emitted: two lines with a pitch of 12 lower the top
    // edge by 36, but never below the bottom edge.
    remaining->y2 = std::max(box.y1, box.y2 - k * pitch);
  }
  for (size_t i = unplaced; i < count; ++i) rest += tokens[i];
  // Leftover space or breaks count as nothing left, so a caller that goes on until the result is
  // empty can stop.
  if (IsBlankText(rest)) rest = UString();
  return true;
}

}  // namespace

// Appends a range of the text as one unit, or as one unit per character. A zero length inside the
// text would append an empty unit in word mode, so the callers check for it or pass ranges that
// hold a character.
void EmitTextTokens(const UString& text, UInt32 start, UInt32 length, std::vector<UString>& list,
                    bool per_character) {
  const UInt32 n = text.GetLength();
  if (length == 1 && start < n && IsLineBreak(text.GetAt(static_cast<Int32>(start)))) {
    list.emplace_back(UString(text.GetAt(static_cast<Int32>(start))));
    return;
  }
  if (start >= n) return;
  // Comparing with n - start avoids the overflow that start + length could have; a range that is
  // too long ends at the end of the text.
  const UInt32 end = length > n - start ? n : start + length;
  if (per_character) {
    for (UInt32 i = start; i < end; ++i) list.emplace_back(UString(text.GetAt(static_cast<Int32>(i))));
    return;
  }
  list.push_back(text.SubStr(start, end - start));
}

// Two states: between words, separators gather from start; inside a word, the scan looks for its
// end. Each LF becomes a unit of its own, and the units joined in order give back the text with
// normalized breaks, so nothing is lost in the wrapping.
void SplitTextIntoWrapUnits(const UString& source, std::vector<UString>& units, bool per_character) {
  const UString text = NormalizeBreaks(source);
  const UInt32 n = text.GetLength();
  UInt32 start = 0;
  bool in_word = false;
  for (UInt32 i = 0; i < n; ++i) {
    const Unicode ch = text.GetAt(static_cast<Int32>(i));
    const bool last = i + 1 == n;
    const bool is_break = IsBreakChar(ch);
    if (!in_word) {
      if (ch == kLF) {
        if (i > start) EmitTextTokens(text, start, i - start, units, per_character);
        EmitTextTokens(text, i, 1, units, per_character);
        start = i + 1;
        continue;
      }
      if (is_break && !last) continue;  // pending before the next word
      // Separators gathered before this character become a unit of their own.
      if (i > start) EmitTextTokens(text, start, i - start, units, per_character);
      start = i;
      if (last) {
        EmitTextTokens(text, i, 1, units, per_character);
        start = n;
      } else {
        in_word = true;
      }
      continue;
    }
    if (!is_break) {
      if (last) {
        EmitTextTokens(text, start, i - start + 1, units, per_character);
        start = n;
      }
      continue;
    }
    if (ch == kLF) {
      EmitTextTokens(text, start, i - start, units, per_character);
      EmitTextTokens(text, i, 1, units, per_character);
      start = i + 1;
    } else {
      // The word keeps its separator and one space-like character after it, so "Hi, you" gives
      // "Hi, " and "you". An LF is left for the next pass, which must emit it alone.
      UInt32 end = i + 1;
      if (end < n) {
        const Unicode next = text.GetAt(static_cast<Int32>(end));
        if (IsSpaceLike(next) && next != kLF) ++end;
      }
      EmitTextTokens(text, start, end - start, units, per_character);
      start = end;
      // The loop's increment then lands on the first character not yet taken.
      i = end - 1;
    }
    in_word = false;
  }
}

// An empty text counts as blank.
bool IsBlankText(const UString& text) {
  const UInt32 n = text.GetLength();
  for (UInt32 i = 0; i < n; ++i)
    if (!IsSpaceLike(text.GetAt(static_cast<Int32>(i)))) return false;
  return true;
}

// Sets out to a box at the origin, as wide as the widest line and 1.2 times the size high per
// line. Each CR or LF counts as a break, so a CR LF pair counts twice; units from
// SplitTextIntoWrapUnits are already normalized. ink_top may be null, which skips the outline
// work.
Rect& MeasureTextBlock(Rect& out, const Font& font, double size, const UString& text, bool two_byte,
                       double* ink_top) {
  ElementBuilder builder;
  out = Rect(0, 0, 0, 0);
  const UInt32 n = text.GetLength();
  Int32 lines = 1;
  for (UInt32 i = 0; i < n; ++i)
    if (IsLineBreak(text.GetAt(static_cast<Int32>(i)))) ++lines;
  out.y2 = lines * size * 1.2;
  if (ink_top != nullptr) *ink_top = 0;

  UInt32 line_start = 0;
  for (Int32 line = 0; line < lines; ++line) {
    UInt32 line_end = line_start;
    while (line_end < n && !IsLineBreak(text.GetAt(static_cast<Int32>(line_end)))) ++line_end;
    builder.CreateTextBegin(font, size);
    const UString part = text.SubStr(line_start, line_end - line_start);
    Element* run = nullptr;
    if (two_byte) {
      run = &builder.CreateTwoByteTextRun(part.GetBuffer(), static_cast<Int32>(part.GetLength()));
    } else {
      const std::string bytes = SingleBytes(part);
      run = &builder.CreateTextRun(bytes.data(), static_cast<Int32>(bytes.size()));
    }
    Rect bbox;
    const bool has_box = run->GetType() == Element::e_text && GetElementBBox(*run, bbox);
    if (has_box && bbox.x2 - bbox.x1 > out.x2 - out.x1) out.x2 = out.x1 + (bbox.x2 - bbox.x1);
    if (ink_top != nullptr && run->GetType() == Element::e_text) {
      if (line == 0) {
        // The outlines of the first line's characters, all at the origin.
        double y_min = 0, y_max = 0;
        const UInt8* data = run->GetTextData();
        const Int32 size_bytes = run->GetTextDataSize();
        const Common::Matrix2D m = run->GetCTM() * run->GetTextMatrix();
        for (Int32 pos = 0; data != nullptr && pos < size_bytes;) {
          UInt32 code = 0;
          Int32 used = static_cast<Int32>(font.NextCode(data + pos, static_cast<size_t>(size_bytes - pos), code));
          // At least one byte is consumed each time, so the loop ends even when no code can be
          // read.
          if (used <= 0) used = 1;
          pos += used;
          const FT::GlyphOutline* outline = font.GetGlyphOutline(code);
          if (outline == nullptr) continue;
          for (size_t p = 0; p + 1 < outline->coords.size(); p += 2) {
            double px = outline->coords[p], py = outline->coords[p + 1];
            m.TransformPoint(px, py);
            y_min = std::min(y_min, py);
            y_max = std::max(y_max, py);
          }
        }
        const double upem = font.GetUnitsPerEm();
        const GState* gs = run->GetGState();
        const double font_size = gs != nullptr ? gs->GetFontSize() : size;
        // Outline coordinates are in font units, so they are scaled by font size over units per
        // em: 1400 of 2000 at size 10 gives 7, with an identity matrix.
        if (upem > 0) *ink_top = std::max(*ink_top, y_max * font_size / upem);
      } else if (has_box) {
        *ink_top = std::max(*ink_top, 0.8 * bbox.y2);
      }
    }
    builder.CreateTextEnd();
    line_start = line_end + 1;
  }
  return out;
}

UString LayOutTextInBox(const Rect& box, const UString& text, const Font& font, double size, Int32 alignment,
                        ElementWriterImpl& writer, ElementBuilder& builder, bool two_byte, Rect* remaining,
                        bool write, Int32 rotation) {
  UString rest;
  // False means that a word was too wide; the second attempt then breaks between characters
  // throughout the text, not just in that word.
  if (!LayOutAttempt(box, text, font, size, alignment, writer, builder, two_byte, remaining, write, rotation,
                     false, rest))
    LayOutAttempt(box, text, font, size, alignment, writer, builder, two_byte, remaining, write, rotation, true,
                  rest);
  return rest;
}

}  // namespace PDF
}  // namespace kyv
