#pragma once
// The services the run builder of pagination asks of the text itself: the
// text of dynamic runs, the width of the text that continues in later runs
// up to the next break opportunity, the break search in a span of glyphs,
// soft and dictionary hyphenation, character borders, fill text for tab
// leaders and character-unit indents. Lengths in 1/40 pt.
#include <memory>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

class iContentHandler;
class iTextStyle;
class PaginationContextCore;
class SimpleDynamicTextRun;
class Hyphenator;
struct ShapedText;

// ---- Dynamic texts ----
std::string DynamicRunText(const SimpleDynamicTextRun& run, PaginationContextCore& core);
// The page being laid out, as conditions see it.
struct ConditionPage;
ConditionPage PageForConditions(const PaginationContextCore& core);
std::string FormatFieldNumber(const SimpleDynamicTextRun& run, Int32 number, UInt8 default_format);
const std::string* StyleRefByLevel(const PaginationContextCore& core, Int32 level);
const std::string* StyleRefByName(const PaginationContextCore& core, StringRef name);

// ---- Breaks ----
// Whether a line may break between two adjacent characters (Unicode line
// break classes from ICU, with the pair rules simplified).
bool BreakAllowedBetween(UInt32 before, UInt32 after);

// One run after the current one: its text and style; `skippable` runs
// (markers) are passed over, `is_text` false ends the walk.
struct FollowingRun {
  StringRef text;
  const iTextStyle* style = nullptr;
  bool is_text = true;
  bool skippable = false;
};
struct FollowingWidth {
  Int32 width = 0;
  bool break_found = false;
  // The characters taken, in order.
  std::string text;
};
// The width of the text continuing in `runs` up to the first break
// opportunity, starting after the character `previous`. At most 41 runs
// are looked at and only while `available` still exceeds the width found.
// The context's current style is restored afterwards.
FollowingWidth MeasureFollowingText(PaginationContextCore& core, UInt32 previous,
                                    const std::vector<FollowingRun>& runs, Int32 available);

struct SpanBreak {
  UInt32 glyphs = 0;  // glyph records that fit
  Int32 width = 0;
  bool hyphenated = false;
};
// The glyphs of a shaped span that fit `available`: all of them, else up
// to the last break opportunity, else the last hyphenation point, else (with
// `force_one`) up to the first glyph with a width.
SpanBreak FindBreakInSpan(PaginationContextCore& core, const ShapedText& span, StringRef text, Int32 available,
                          bool allow_hyphenation, bool force_one);

// ---- Hyphenation ----
// One flag per code point: a line may break after it with a hyphen. Soft
// hyphens decide alone; without them the language's patterns are used when
// hyphenation is enabled.
std::vector<bool> HyphenationPoints(PaginationContextCore& core, StringRef text, StringRef language, bool enabled);
std::shared_ptr<Hyphenator> GetHyphenator(StringRef language);

// ---- Widths and fills ----
Int32 CharacterBorderWidth(const iTextStyle& style, const PaginationContextCore& core);

struct FillResult {
  Int32 width = 0;
  UInt32 repeats = 0;
};
// Repeats of a fill (tab leader) are capped, and so are the glyph records
// they make: a fill never asks for more.
constexpr UInt32 kMaxFillRepeats = 100000;
// Writes `fill` repeated over `width` (clamped to `extent`, the area's
// size along the line) in `style`, or the "{{WhitespaceFill}}" signal for
// an empty fill. `kind` is the fill's kind value for the signal.
FillResult EmitFillText(PaginationContextCore& core, StringRef fill, Int32 width, Int32 extent, UInt32 min_repeats,
                        Int32 kind, StringRef label, const iTextStyle* style, iContentHandler& handler);
// The width of `count` spaces in the style (a character-unit indent).
Int32 MeasureCharacterIndent(PaginationContextCore& core, const iTextStyle& style, Int32 count);

}  // namespace Layout
}  // namespace kyv
