// Line heights, line finishing, text segmentation, number fitting and the
// placement of paragraphs into areas of given sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CallLog.h"
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "FontSupport/FontFileRegistration.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/ContentStream/PromiseStream.h"
#include "Layout/FlowDocument/impl/FloatManager.h"
#include "Layout/FlowDocument/impl/LineBuilder.h"
#include "Layout/FlowDocument/impl/LineMetrics.h"
#include "Layout/FlowDocument/impl/NumberFitting.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/ParagraphElement.h"
#include "Layout/FlowDocument/impl/ResultBox.h"
#include "Layout/FlowDocument/impl/TextContext.h"
#include "Layout/FlowDocument/impl/TextSegments.h"

namespace kyv {
namespace Layout {
namespace {

using testing::CallLog;

// ---- Line heights ----

struct HeightCase {
  Int32 mode;          // line-height mode
  double value;        // points
  // Factor for the automatic line height. The two kLineHeightAuto rows are the ones where it
  // differs from 1.
  double multiple;
  FontMetrics metrics;
  // Layout mode handed to ApplyLineHeight. The rows use 0, because mode 3 places the extra height
  // differently and has a test of its own below.
  Int32 layout_mode;
  // Expected extents in units of 1/40 point, the unit of nearly all lengths here. Up and down are
  // what the line itself takes, margin_down is the extra room below it. An exact height of 20 pt
  // is 800 units, split 640 above the baseline and 160 below.
  Int32 up, down, margin_down;
};

// Runs one metric through each line-height rule. Exact replaces the font's extents whether they
// are larger or smaller. At-least leaves 600 natural units alone for 10 pt (400) and raises them
// to 960 + 240 for 30 pt (1200). Automatic with 1.5 keeps 480 + 120 and puts the extra 300 into
// the lower margin, while 0.5 shrinks the extents themselves to 240 + 60 and leaves no margin.
TEST(LineHeight, RulesMergeIntoTheLineExtents) {
  // The rules start from the last two numbers, the extents above and below the baseline. 480 + 120
  // is 600 units, or 15 pt at 40 units to the point.
  const FontMetrics natural15{0, 0, 0, 480, 120};  // 15 pt
  const FontMetrics big{0, 0, 0, 2000, 400};
  const FontMetrics n600{0, 0, 0, 480, 120};
  const std::vector<HeightCase> cases = {
      {kLineHeightExact, 20, 1, big, 0, 640, 160, 0},
      {kLineHeightExact, 20, 1, natural15, 0, 640, 160, 0},
      {kLineHeightAtLeast, 10, 1, natural15, 0, 480, 120, 0},
      {kLineHeightAtLeast, 30, 1, natural15, 0, 960, 240, 0},
      {kLineHeightAuto, 0, 1.5, n600, 0, 480, 120, 300},
      {kLineHeightAuto, 0, 0.5, n600, 0, 240, 60, 0},
  };
  for (const HeightCase& c : cases) {
    SimpleParagraphStyle para;
    para.SetLineHeightMode(c.mode);
    // Each height has its own setter, so the value goes in only through the one that belongs to
    // the row's mode. The automatic rows call neither, and their result depends on the multiple
    // alone.
    if (c.mode == kLineHeightExact) para.SetLineHeightExactly(c.value);
    if (c.mode == kLineHeightAtLeast) para.SetLineHeightAtLeast(c.value);
    para.SetLineHeightMultiple(c.multiple);
    // ApplyLineHeight merges into the record it is given, so each row needs a fresh one. A record
    // carried over would still hold the larger extents of the row before.
    ExtentRecord rec;
    ApplyLineHeight(c.metrics, 0, para, c.layout_mode, false, 3, rec);
    EXPECT_EQ(rec.hard.up, c.up) << c.mode << " " << c.value;
    EXPECT_EQ(rec.hard.down, c.down) << c.mode << " " << c.value;
    EXPECT_EQ(rec.margin.down, c.margin_down) << c.mode << " " << c.value;
  }
}

// In layout mode 3 the extra of a 1.5 multiple is shared in the proportion of the extents: half of
// 480 goes above as 240 and half of 120 below as 60. In mode 0 the same 300 units all go below, as
// the table above shows.
TEST(LineHeight, PresentationModeSpreadsTheMultipleOverBothSides) {
  SimpleParagraphStyle para;
  para.SetLineHeightMultiple(1.5);
  ExtentRecord rec;
  ApplyLineHeight(FontMetrics{0, 0, 0, 480, 120}, 0, para, 3, false, 3, rec);
  EXPECT_EQ(rec.margin.up, 240);
  EXPECT_EQ(rec.margin.down, 60);
}

// An adjustment of 2 pt is 80 units and moves the text up within its line: 400 + 80 = 480 above,
// 100 - 80 = 20 below, so the sum stays 500. An exact height ignores both the metrics and the
// adjustment and gives the same 640 and 160 as without one.
TEST(LineHeight, VerticalAdjustmentMovesExtentsExceptUnderExact) {
  SimpleParagraphStyle para;
  ExtentRecord rec;
  ApplyLineHeight(FontMetrics{0, 0, 0, 400, 100}, 2, para, 0, false, 3, rec);
  EXPECT_EQ(rec.hard.up, 480);
  EXPECT_EQ(rec.hard.down, 20);
  // SetLineHeightExactly is enough to switch this style to the exact rule, without a separate call
  // of SetLineHeightMode.
  para.SetLineHeightExactly(20);
  ExtentRecord exact;
  ApplyLineHeight(FontMetrics{0, 0, 0, 400, 100}, 2, para, 0, false, 3, exact);
  EXPECT_EQ(exact.hard.up, 640);
  EXPECT_EQ(exact.hard.down, 160);
}

// Without a face the metrics are derived from the size alone. At 10 pt the em is 400 units: ascent
// 400, descent 100 and a gap of 40, which is counted above the line, so line_ascent is 440. Mode 3
// takes 1.2 em instead, 480 units with no gap.
TEST(LineHeight, FontMetricsWithoutAFaceAndInPresentationMode) {
  const FontMetrics m = ComputeFontMetrics(10, nullptr, 0);
  EXPECT_EQ(m.ascent, 400);
  EXPECT_EQ(m.descent, 100);
  EXPECT_EQ(m.gap, 40);
  EXPECT_EQ(m.line_ascent, 440);
  EXPECT_EQ(m.line_descent, 100);
  // An em of 400 units in layout mode 3.
  const FontMetrics p = ComputeFontMetrics(10, nullptr, 3);
  // 1.2 times 400 is 480. The sum is checked apart from its two parts because they are rounded to
  // whole units and still have to add up to it.
  EXPECT_EQ(p.ascent + p.descent, 480);
  EXPECT_EQ(p.ascent, 374);
  EXPECT_EQ(p.descent, 106);
  EXPECT_EQ(p.gap, 0);
}

// The height is rounded up to whole pitches and the added room is halved around the line. 1000
// units need two pitches of 720, so 440 are added, 220 on each side. The third argument asks for a
// multiple of the pitch.
TEST(LineHeight, GridSnapsToMultiplesOfThePitch) {
  // Pitch 18 pt, a line 25 pt high: 36 pt, the odd unit below.
  GridSnap s = SnapToGrid(1000, 720, 1.0);
  EXPECT_EQ(s.height, 1440);
  EXPECT_EQ(s.add_above, 220);
  EXPECT_EQ(s.add_below, 220);
  // An odd remainder cannot be halved: 1440 - 1001 = 439 becomes 219 above and 220 below.
  s = SnapToGrid(1001, 720, 1.0);
  EXPECT_EQ(s.add_above, 219);
  EXPECT_EQ(s.add_below, 220);
  // A multiple of 3 gives 3 x 720 = 2160. It counts pitches and does not multiply the already
  // snapped 1440.
  s = SnapToGrid(1000, 720, 3.0);
  EXPECT_EQ(s.height, 2160);
}

// ---- Alignment, line numbers, angles, spacing ----

TEST(LineFinishing, AlignLineShifts) {
  // The arguments after the justification are the free length, the number of elements on the line
  // and the number of those that are text. Right alignment shifts by the whole free length,
  // centring by half of it with the odd unit dropped, so 101 gives 50. Justified lines do not
  // shift, since their free length goes into the gaps.
  EXPECT_EQ(AlignShift(kJustifyRight, 100, 3, 1), 100);
  EXPECT_EQ(AlignShift(kJustifyCenter, 100, 3, 1), 50);
  EXPECT_EQ(AlignShift(kJustifyCenter, 101, 3, 1), 50);
  EXPECT_EQ(AlignShift(kJustifyLeft, 100, 3, 1), 0);
  EXPECT_EQ(AlignShift(kJustifyBoth, 100, 3, 1), 0);
  // Too wide: the shift stays negative unless one element and no text.
  EXPECT_EQ(AlignShift(kJustifyRight, -20, 2, 1), -20);
  // A single element without text, such as a lone object, that is wider than the line stays at the
  // start instead of being pushed out on the left by 20 units.
  EXPECT_EQ(AlignShift(kJustifyRight, -20, 1, 0), 0);
  // Right-to-left paragraphs in modes 1 and 3 swap the sides.
  EXPECT_EQ(EffectiveJustification(kJustifyLeft, true, 1, false, false), kJustifyRight);
  // A justified right-to-left paragraph falls back to right alignment in these modes, so the value
  // returned can be one the style never named.
  EXPECT_EQ(EffectiveJustification(kJustifyBoth, true, 3, false, false), kJustifyRight);
  EXPECT_EQ(EffectiveJustification(kJustifyRight, true, 1, false, false), kJustifyLeft);
  // In layout mode 0 the same right-to-left paragraph keeps the side it names.
  EXPECT_EQ(EffectiveJustification(kJustifyLeft, true, 0, false, false), kJustifyLeft);
  // Aligned at the start once the paragraph takes more than one line.
  EXPECT_EQ(EffectiveJustification(kJustifyRight, false, 0, true, false), kJustifyRight);
  // The last two arguments work as a pair: the first asks for alignment at the start once the text
  // wraps, the second says that it did wrap. With the first alone, in the assertion before, right
  // alignment stays.
  EXPECT_EQ(EffectiveJustification(kJustifyRight, false, 0, true, true), kJustifyLeft);
}

TEST(LineFinishing, LineNumberTemplates) {
  // The place {{#}} is replaced by the number and the text around it is kept, so "[{{#}}]" with 15
  // gives "[15]".
  EXPECT_EQ(LineNumberText(StringRef("[{{#}}]"), 15), "[15]");
  EXPECT_EQ(LineNumberText(StringRef("{{#}}"), 5), "5");
  // Without the place for the number the whole template follows it.
  EXPECT_EQ(LineNumberText(StringRef("ab"), 7), "7ab");
  // An empty template is the plain case of the same rule: the number with nothing after it.
  EXPECT_EQ(LineNumberText(StringRef(""), 7), "7");
  EXPECT_EQ(LineNumberText(StringRef("line."), 10), "10line.");
}

// At 90 degrees the cosine is 0 and the length along the slope has no bound, so angles from 90
// upwards in either direction come back invalid with no extra length. The list covers both exact
// limits, one value past them and the two ends of a signed byte.
TEST(LineFinishing, LineAnglesOfNinetyDegreesOrMoreAreLeftOut) {
  for (Int32 deg : {90, -90, 100, -128, 127}) {
    const LineAngle a = ComputeLineAngle(deg, 4000, 400, 100);
    EXPECT_FALSE(a.valid) << deg;
    EXPECT_EQ(a.extra, 0) << deg;
  }
  // An angle of 0 is invalid too, which tells the caller that there is nothing to turn.
  EXPECT_FALSE(ComputeLineAngle(0, 4000, 400, 100).valid);
  const LineAngle a30 = ComputeLineAngle(30, 4000, 400, 100);
  ASSERT_TRUE(a30.valid);
  EXPECT_NEAR(a30.theta, 3.14159265358979 / 6, 1e-9);
  // The extra is what a slanted line needs beyond its upright length: 4000 / cos(30°) is about
  // 4618.8, so 619 units are added. The tolerance-free comparison requires the same rounding to
  // the nearest unit as nearbyint.
  EXPECT_EQ(a30.extra, static_cast<Int32>(std::nearbyint(4000 / std::cos(3.14159265358979 / 6) - 4000)));
  // For the largest Int32 length the slanted length would no longer fit the type, so no extra is
  // given rather than a sum that overflows.
  EXPECT_EQ(ComputeLineAngle(30, 2147483647, 400, 100).extra, 0);
  // The extent shrinks with the cosine of the angle: nothing is left at a right angle, and the
  // full 1000 at angle 0. The angle is in radians here, while ComputeLineAngle takes degrees.
  EXPECT_EQ(RotatedLineExtent(3.14159265358979 / 2, 1000), 0);
  EXPECT_EQ(RotatedLineExtent(0, 1000), 1000);
}

// Space can be given in hundredths of a line, as a percentage, as automatic or in points, and the
// font size counts only for some of these. 150 hundredths at 10 pt (400 units) give 600. The
// automatic space is 400 units after a paragraph but 560, or 14 pt, before one.
TEST(LineFinishing, SpacingRulesAndClamping) {
  SimpleParagraphStyle s;
  s.SetSpaceAfterLines(150);
  EXPECT_EQ(ComputeSpaceAfter(s, 10), 600);
  SimpleParagraphStyle p;
  p.SetSpaceAfterPercent(100);
  EXPECT_EQ(ComputeSpaceAfter(p, 10), 48);
  SimpleParagraphStyle a;
  a.SetSpaceAfterAuto(true);
  EXPECT_EQ(ComputeSpaceAfter(a, 10), 400);
  SimpleParagraphStyle b;
  b.SetSpaceBeforeAuto(true);
  EXPECT_EQ(ComputeSpaceBeforeRule(b, 10), 560);
  // A negative space gives 0, never a wrapped-around million points; a
  // huge one stops at the page.
  SimpleParagraphStyle n;
  n.SetSpaceAfter(-12);
  n.SetSpaceBefore(-5);
  EXPECT_EQ(ComputeSpaceAfter(n, 10), 0);
  EXPECT_EQ(ComputeSpaceBeforeRule(n, 10), 0);
  SimpleParagraphStyle neg_lines;
  // A negative percentage ends at 0 just as a negative number of points does, so the clamp applies
  // to the result and not to one way of giving it.
  neg_lines.SetSpaceAfterPercent(-300);
  EXPECT_EQ(ComputeSpaceAfter(neg_lines, 10), 0);
  SimpleParagraphStyle huge;
  huge.SetSpaceAfter(1e9);
  // The last argument is the upper limit. 31680 is 792 pt in units, the height of a Letter page.
  EXPECT_EQ(ComputeSpaceAfter(huge, 10, 31680), 31680);
  EXPECT_EQ(ClampSpacing(-1, 100), 0);
  // The value needs 64 bits, so the clamp has to be made before the number is narrowed to Int32.
  // Narrowed first, it would lose its upper bits and could pass for a small or negative space.
  EXPECT_EQ(ClampSpacing(0x7fffffffffffLL, 100), 100);
}

// ---- Segments and East Asian breaks ----

struct SegCase {
  const char* text;
  // True keeps a hyphen inside its word, so "well-known" stays one segment instead of two that may
  // be parted after the hyphen.
  bool no_hyphen;
  // The expected segments in text order, each with its break class. Joined together they give the
  // text again, spaces included.
  std::vector<std::pair<std::string, Int32>> expected;
};

// One space is kept with the word before it when more text follows, and further spaces form a
// segment of their own: "ab  cd" gives "ab ", " " and "cd". At the end of the text even a single
// space is split off, so "ab " gives "ab" and " ".
TEST(TextSegmentsTest, SegmentsAndTheirClasses) {
  const std::vector<SegCase> cases = {
      {"ab  cd", false, {{"ab ", kBreakWordSpace}, {" ", kBreakSpace}, {"cd", kBreakWord}}},
      {"well-known", false, {{"well-", kBreakWord}, {"known", kBreakWord}}},
      {"well-known", true, {{"well-known", kBreakWord}}},
      {"ab ", false, {{"ab", kBreakWord}, {" ", kBreakSpace}}},
      {"a b", false, {{"a ", kBreakWordSpace}, {"b", kBreakWord}}},
      // Punctuation and digits after right-to-left letters stand apart; vowel
      // marks and joiners stay with them.
      {"\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85!", false, {{"\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85", kBreakWord}, {"!", kBreakWord}}},
      {"\xd8\xa8\xd9\x8b\xd8\xa7\xe2\x80\x8d\xd8\xa8", false, {{"\xd8\xa8\xd9\x8b\xd8\xa7\xe2\x80\x8d\xd8\xa8", kBreakWord}}},
      {"ab!", false, {{"ab!", kBreakWord}}},
  };
  for (const SegCase& c : cases) {
    const std::string text = c.text;
    const auto segs = SplitIntoSegments(StringRef(text), c.no_hyphen, false);
    ASSERT_EQ(segs.size(), c.expected.size()) << c.text;
    for (size_t i = 0; i < segs.size(); ++i) {
      // Start and length are byte offsets into the UTF-8 text, which is why substr works on them
      // even for the Arabic rows, where a letter takes two bytes.
      EXPECT_EQ(text.substr(segs[i].start, segs[i].length), c.expected[i].first) << c.text;
      EXPECT_EQ(segs[i].break_class, c.expected[i].second) << c.text;
    }
  }
}

// BreakAllowed looks at the pair of characters on both sides of a possible break. One ideograph
// beside another permits it, but the character before must be allowed to end a line and the one
// after must be allowed to begin one. Two Latin letters get no break from these rules.
TEST(TextSegmentsTest, EastAsianBreakRules) {
  EXPECT_TRUE(BreakAllowed(0x4E2D, 0x56FD));   // between two ideographs
  EXPECT_FALSE(BreakAllowed(0x4E2D, 0x3001));  // U+3001 may not begin a line
  EXPECT_FALSE(BreakAllowed(0xFF08, 0x4E2D));  // an opening bracket may not end one
  EXPECT_FALSE(BreakAllowed('a', 'b'));        // neither is East Asian
  EXPECT_TRUE(IsEastAsian(0xAC00));
  EXPECT_FALSE(IsEastAsian(0x41));
  EXPECT_FALSE(MayBeginLine(0x3002));
  EXPECT_TRUE(MayBeginLine(0x4E2D));
  // With CJK justification the punctuation gets classes of its own.
  EXPECT_EQ(BreakClass(0x300C, false, true), kBreakCjkOpen);
  // The classes for opening, middle and closing marks matter later: justification uses them to
  // decide where in its widened cell such a mark is drawn.
  EXPECT_EQ(BreakClass(0x30FB, false, true), kBreakCjkMiddle);
  EXPECT_EQ(BreakClass(0x3002, false, true), kBreakCjkClose);
  // Without CJK justification, the third argument, the same full stop is an ordinary word
  // character.
  EXPECT_EQ(BreakClass(0x3002, false, false), kBreakWord);
  EXPECT_EQ(BreakClass('-', true, false), kBreakWord);
}

// ---- Number fitting ----

TEST(NumberFittingTest, CandidatesAreRoundedFromTheFullText) {
  // Each digit is 100 units wide, so the available width translates directly into a number of
  // characters: 550 gives five places and 650 gives six.
  DigitWidths w;
  for (Int32& v : w) v = 100;
  std::vector<std::string> tried;
  // Rejecting each candidate makes FitNumber go through its whole list, which it writes to tried.
  // With a predicate that accepts, the list would end at the first success.
  auto never = [](const std::string&) { return false; };
  // Four digits fit: 1.245, 1.24, 1.2, 1.
  FitNumber(StringRef("1.2449"), w, 550, 0, never, &tried);
  // The first entry is skipped by the comparison below, so the list has to hold at least five
  // before the iterators are formed.
  ASSERT_GE(tried.size(), 5u);
  // 1.24 proves that each step rounds the full 1.2449. Rounding the previous candidate instead
  // would turn 1.245 into 1.25.
  EXPECT_EQ(std::vector<std::string>(tried.begin() + 1, tried.begin() + 5),
            (std::vector<std::string>{"1.245", "1.24", "1.2", "1"}));
  // Six characters: 123.46, 123.5, 123, never 124 or 120.
  tried.clear();
  // Six places hold "123.46". The last candidate is 123, because 123.456789012 rounds down; taken
  // from 123.5 it would have become 124.
  FitNumber(StringRef("123.456789012"), w, 650, 0, never, &tried);
  EXPECT_EQ(tried, (std::vector<std::string>{"123.46", "123.5", "123"}));
  // The count includes the zeros in front: four digits of 0.004567 are 0, 0, 0 and 5, the 5
  // rounded up from 4567.
  EXPECT_EQ(RoundDecimalText(StringRef("0.004567"), 4), "0.005");
  // A half goes up, so 12.5 to two digits is 13 and not the even 12.
  EXPECT_EQ(RoundDecimalText(StringRef("12.5"), 2), "13");
  // A carry may leave more digits than were asked for: 9.99 to one digit is 10.
  EXPECT_EQ(RoundDecimalText(StringRef("9.99"), 1), "10");
}

// When plain rounding does not fit, the number goes on in scientific form with ever fewer digits.
// Seven places of 100 units hold "1.2E+05", and "1E+05" is the shortest and last attempt. Small
// numbers take the same way with a negative exponent.
TEST(NumberFittingTest, ScientificNotation) {
  DigitWidths w;
  for (Int32& v : w) v = 100;
  std::vector<std::string> tried;
  auto never = [](const std::string&) { return false; };
  FitNumber(StringRef("123456"), w, 750, 0, never, &tried);
  ASSERT_FALSE(tried.empty());
  EXPECT_NE(std::find(tried.begin(), tried.end(), "1.2E+05"), tried.end());
  EXPECT_EQ(tried.back(), "1E+05");
  tried.clear();
  FitNumber(StringRef("0.00001234"), w, 750, 0, never, &tried);
  ASSERT_FALSE(tried.empty());
  EXPECT_NE(tried.back().find("E-05"), std::string::npos);
  // The exponent always carries its sign and has at least two digits in these cases, so its width
  // is the same for 5, -5 and 12.
  EXPECT_EQ(ExponentText(5), "E+05");
  EXPECT_EQ(ExponentText(-5), "E-05");
  EXPECT_EQ(ExponentText(12), "E+12");
  // A text that is not a number comes back as it is.
  EXPECT_EQ(FitNumber(StringRef("abc"), w, 100, 0, never), "abc");
  // The first that fits is taken.
  auto upto4 = [](const std::string& s) { return s.size() <= 4; };
  // "1.2449" and "1.245" are longer than four characters, so "1.24" is the first to be accepted
  // and is returned.
  EXPECT_EQ(FitNumber(StringRef("1.2449"), w, 550, 0, upto4), "1.24");
}

// ---- Paragraphs in areas ----

class ParagraphPlacement : public ::testing::Test {
protected:
  // The fonts have to be set up before a paragraph is created or measured, since line breaking
  // reads glyph widths from the core's faces.
  void SetUp() override {
    PaginationFontOptions options;
    core.SetUpFonts(options, std::make_shared<FT::FreeTypeLibrary>());
    body = doc.GetBody();
  }

  // Gives the paragraph a style created just for it, so a test can change limits, indents or tabs
  // through StyleOf without touching the other paragraphs of the document.
  SimpleParagraph* AddParagraph(const std::string& text, double size = 11) {
    SimpleParagraph* p = body->AddParagraph();
    auto style = doc.GetStyleManager().CreateParagraphStyle();
    style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(size);
    p->SetStyleReference(style);
    p->AppendText(StringRef(text));
    return p;
  }
  iParagraphStyle& StyleOf(SimpleParagraph* p) { return *p->GetParagraphStyle(); }

  // Makes a context whose area starts at 0, 0 and has the given size in units. The state word
  // 0x200 tells the paragraph that it stands first in its area and must place at least one line.
  // The area is fixed here and does not shrink as paragraphs are placed, so each Place starts at
  // the top.
  PaginationCtx Area(Int32 width, Int32 height, UInt32 stack_word = 0) {
    PaginationCtx ctx(core);
    ctx.m_reach = PaddingX4(0, 0, width, height);
    ctx.m_state[1] = stack_word;
    return ctx;
  }

  // What a placement left behind, copied out so that it can be read after the result box is gone.
  struct Placement {
    UInt32 flags = 0;
    std::vector<MutableParagraph::PlacedLineRecord> lines;
    PaddingX4 extent, margins;
    bool overstack = false;
  };
  // Places one paragraph and completes its box. The context comes by value, so a caller can use
  // the same area again for the next piece. Flags, lines and extents are read before
  // FinalizeContent, which hands the recorded drawing on to the log.
  Placement Place(MutableParagraph* p, PaginationCtx ctx) {
    ResultBox box(store, nullptr);
    p->PlaceContent(ctx, box);
    Placement out;
    out.flags = box.m_flags;
    out.lines = p->LastPlacedLines();
    // True when the box names this same paragraph as the one to go on with in the next area, which
    // is how an unfinished paragraph announces its rest.
    out.overstack = box.m_overstack_next == p;
    // A paragraph that placed nothing may leave no block, and then there are no extents to read
    // and nothing to finish. The extents of the Placement keep their default values.
    if (box.IsValid()) {
      out.extent = box.Block().m_extent;
      out.margins = box.Block().m_extent_offset;
      box.SetPreMove(0, 0);
      box.FinalizeContent(false);
    }
    // The answer is already recorded in overstack. The box lets go of the paragraph here, because
    // the tests carry on with the rest themselves through Clone.
    box.m_overstack_next = nullptr;
    return out;
  }

  // Repeats a list of eight words with single spaces between them and none at the ends. The words
  // contain no hyphen, so a hyphen found in placed text was added by line breaking.
  static std::string Words(int n) {
    std::string s;
    const char* words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
    for (int i = 0; i < n; ++i) {
      if (i) s += ' ';
      s += words[i % 8];
    }
    return s;
  }

  SimpleFlowDocument doc;
  SimpleGroup* body = nullptr;
  // The log comes before the store that writes to it and the store before the core that uses it.
  // Members are built in this order and destroyed in reverse, so each pointer stays valid for as
  // long as its user lives.
  CallLog out;
  PromiseStream store{&out, nullptr};
  PaginationContextCore core{&store};
};

TEST_F(ParagraphPlacement, NarrowAndWideBoxes) {
  // One model serves two layout paragraphs at once: the line state is kept in the MutableParagraph
  // and the model is only read.
  SimpleParagraph* model = AddParagraph(Words(40));
  PaginationCtx narrow = Area(100 * 40, 100000);
  PaginationCtx wide = Area(400 * 40, 100000);
  MutableParagraph* a = MutableParagraph::Create(narrow, nullptr, model);
  MutableParagraph* b = MutableParagraph::Create(wide, nullptr, model);
  const Placement pa = Place(a, narrow);
  const Placement pb = Place(b, wide);
  ASSERT_GT(pa.lines.size(), 1u);
  ASSERT_GE(pb.lines.size(), 1u);
  // The wide area is four times as wide, but the words do not fill lines evenly, so the count is
  // only required to more than double.
  EXPECT_GT(pa.lines.size(), 2 * pb.lines.size());
  EXPECT_TRUE(a->IsComplete());
  EXPECT_TRUE(pa.flags & PlacedLine);
  EXPECT_FALSE(pa.overstack);
  // Every line keeps to its width; baselines step down by the line height.
  Int32 previous = -1;
  for (const auto& r : pa.lines) {
    EXPECT_LE(r.line.width, 100 * 40);
    // Starting from -1 lets the first baseline take part in the same strict comparison as the
    // later ones.
    EXPECT_GT(r.baseline, previous);
    EXPECT_EQ(r.x, 0);
    previous = r.baseline;
  }
  const Int32 step = pa.lines[1].baseline - pa.lines[0].baseline;
  EXPECT_EQ(step, pa.lines[0].line.Height());
  // The block ends at the descent of its last line. A lower margin of that line is not part of the
  // extent; it is reported through the margins.
  EXPECT_EQ(pa.extent.down, previous + pa.lines.back().line.extents.hard.down);
  // The block takes the full width of the area, not that of its longest line.
  EXPECT_EQ(pa.extent.right, 100 * 40);
  // The words come back in order.
  std::string text;
  for (const auto& r : pa.lines)
    for (const auto& piece : r.line.store.Pieces()) text += piece.text;
  // Hyphens added where words were hyphenated aside.
  text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
  // The spaces must match too, so the pieces keep the space at which a line was broken although it
  // does not count towards the line's width.
  EXPECT_EQ(text, Words(40));
}

// Fills areas of three and a half lines one after another and compares the sum with an
// unrestricted break of the same text. An equal total means that no line was lost or placed twice
// at a boundary.
TEST_F(ParagraphPlacement, SplitsAcrossAreasAndTheCloneGoesOn) {
  SimpleParagraph* model = AddParagraph(Words(60));
  // Limits of 1 switch off the orphan and widow rules, which could otherwise hold back a line and
  // spoil the count of three per area.
  StyleOf(model).SetWidowLineLimit(1).SetOrphanLineLimit(1);
  PaginationCtx all = Area(150 * 40, 1000000);
  const auto every = MutableParagraph::BreakIntoLines(all, BuildParagraphContent(*model, 0), 150 * 40);
  ASSERT_GE(every.size(), 6u);
  const Int32 h = every[0].Height();
  // The extra half line shows that the height is cut down to whole lines: a line needs its full
  // height, and a remainder stays empty.
  PaginationCtx three = Area(150 * 40, 3 * h + h / 2);
  MutableParagraph* p = MutableParagraph::Create(three, nullptr, model);
  const Placement first = Place(p, three);
  EXPECT_EQ(first.lines.size(), 3u);
  EXPECT_TRUE(first.overstack);
  EXPECT_TRUE(first.flags & OverStack);
  EXPECT_TRUE(first.flags & HasWrappedText);
  // The lower margin belongs to the end of the paragraph, so a part that is continued reports
  // none.
  EXPECT_EQ(first.margins.down, 0);
  auto* clone = static_cast<MutableParagraph*>(p->Clone(three, nullptr));
  size_t total = first.lines.size();
  // The same clone is placed again and again and goes on after its last line each time. The limit
  // of ten areas ends the loop if it should ever stop advancing.
  for (int page = 0; page < 10 && !clone->IsComplete(); ++page) {
    const Placement next = Place(clone, three);
    ASSERT_FALSE(next.lines.empty());
    total += next.lines.size();
  }
  EXPECT_TRUE(clone->IsComplete());
  EXPECT_EQ(total, every.size());
}

// Uses the unrestricted line count n as the measure for the three keep rules. The limits only
// decide where the paragraph may be split and do not change how its lines break, so n stays valid
// after they are set.
TEST_F(ParagraphPlacement, OrphansWidowsAndKeepTogether) {
  SimpleParagraph* model = AddParagraph(Words(60));
  PaginationCtx all = Area(150 * 40, 1000000);
  const auto every = MutableParagraph::BreakIntoLines(all, BuildParagraphContent(*model, 0), 150 * 40);
  const size_t n = every.size();
  ASSERT_GE(n, 5u);
  const Int32 h = every[0].Height();
  // Room for all but one line: the widow rule moves one more line over.
  StyleOf(model).SetWidowLineLimit(2).SetOrphanLineLimit(2);
  PaginationCtx most = Area(150 * 40, static_cast<Int32>(n - 1) * h);
  MutableParagraph* p = MutableParagraph::Create(most, nullptr, model);
  // n - 1 lines would fit, but that leaves a single line for the next area. With a widow limit of
  // 2 one more moves over, and n - 2 remain.
  EXPECT_EQ(Place(p, most).lines.size(), n - 2);
  // Room for one line only: the orphan rule places nothing.
  PaginationCtx one = Area(150 * 40, h + h / 2);
  MutableParagraph* q = MutableParagraph::Create(one, nullptr, model);
  const Placement none = Place(q, one);
  EXPECT_TRUE(none.lines.empty());
  // The flags are compared as a whole: nothing but CouldNotPlace may be set, in particular neither
  // PlacedLine nor OverStack.
  EXPECT_EQ(none.flags, static_cast<UInt32>(CouldNotPlace));
  // Unless the paragraph must stand first in its area.
  PaginationCtx forced = Area(150 * 40, h + h / 2, 0x200);
  // The refused attempt used up nothing, so the same paragraph can be offered again. Having to
  // stand first outranks the orphan limit, otherwise a low area would be refused forever.
  EXPECT_EQ(Place(q, forced).lines.size(), 1u);
  // Keep lines together: nothing unless all of it fits.
  StyleOf(model).SetKeepLinesTogether(true);
  MutableParagraph* r = MutableParagraph::Create(most, nullptr, model);
  // Room for n - 1 lines is one short of the whole, and a paragraph kept together places none of
  // them rather than a part.
  EXPECT_TRUE(Place(r, most).lines.empty());
  PaginationCtx roomy = Area(150 * 40, static_cast<Int32>(n + 1) * h);
  EXPECT_EQ(Place(r, roomy).lines.size(), n);
}

// Follows the spacing into the margins and the indents into each line's start and length. In a
// second part, a paragraph with a page break before it places nothing at first and only starts in
// its continuation.
TEST_F(ParagraphPlacement, SpacingIndentsAndPageBreakBefore) {
  SimpleParagraph* model = AddParagraph(Words(30));
  iParagraphStyle& s = StyleOf(model);
  s.SetSpaceBefore(6).SetSpaceAfter(12);
  s.SetStartIndent(36).SetTextIndent(-18).SetEndIndent(9);
  PaginationCtx ctx = Area(300 * 40, 100000);
  MutableParagraph* p = MutableParagraph::Create(ctx, nullptr, model);
  const Placement r = Place(p, ctx);
  ASSERT_GE(r.lines.size(), 2u);
  EXPECT_EQ(r.margins.up, 240);
  // The space after is 12 pt, or 480 units, and adds to any lower margin of the last line itself,
  // which the line-height rule may have produced.
  EXPECT_EQ(r.margins.down, 480 + r.lines.back().line.extents.margin.down);
  // Hanging indent: the first line starts 18 pt left of the others.
  EXPECT_EQ(r.lines[0].x, 18 * 40);
  EXPECT_EQ(r.lines[1].x, 36 * 40);
  // The first line starts at 36 - 18 = 18 pt and ends 9 pt before the edge, so it is 273 pt long.
  // The following lines start at 36 pt and have 255 pt. Hanging indents thus give the first line
  // more room, not merely another position.
  EXPECT_EQ(r.lines[0].line.length, (300 - 18 - 9) * 40);
  EXPECT_EQ(r.lines[1].line.length, (300 - 36 - 9) * 40);

  SimpleParagraph* breaking = AddParagraph("after the break");
  StyleOf(breaking).SetPageBreakBefore(true);
  MutableParagraph* b = MutableParagraph::Create(ctx, nullptr, breaking);
  const Placement pushed = Place(b, ctx);
  EXPECT_TRUE(pushed.lines.empty());
  // The break is reported by flags, not by an error: the trailing page break asks for a new page
  // and OverStack says that content is still to come.
  EXPECT_TRUE(pushed.flags & HasTrailingPageBreak);
  EXPECT_TRUE(pushed.flags & OverStack);
  auto* next = static_cast<MutableParagraph*>(b->Clone(ctx, nullptr));
  // The clone remembers that the break has been made. If it asked for the break again, the
  // paragraph would move from page to page without being placed.
  EXPECT_EQ(Place(next, Area(300 * 40, 100000, 0x200)).lines.size(), 1u);
}

TEST_F(ParagraphPlacement, AlignmentAndJustification) {
  SimpleParagraph* model = AddParagraph(Words(40));
  StyleOf(model).SetJustification(kJustifyBoth);
  PaginationCtx ctx = Area(200 * 40, 100000);
  MutableParagraph* p = MutableParagraph::Create(ctx, nullptr, model);
  const Placement r = Place(p, ctx);
  ASSERT_GE(r.lines.size(), 3u);
  // Justified lines must fill the area to the unit. The last line is left out because it keeps its
  // natural width, as the next assertion checks.
  for (size_t i = 0; i + 1 < r.lines.size(); ++i) EXPECT_EQ(r.lines[i].line.width, 200 * 40) << i;
  EXPECT_LT(r.lines.back().line.width, 200 * 40);

  SimpleParagraph* right = AddParagraph("short");
  StyleOf(right).SetJustification(kJustifyRight);
  MutableParagraph* q = MutableParagraph::Create(ctx, nullptr, right);
  const Placement rr = Place(q, ctx);
  ASSERT_EQ(rr.lines.size(), 1u);
  EXPECT_EQ(rr.lines[0].line.shift, rr.lines[0].line.room);
  // Shift and width together reach the right edge exactly, so the free length has gone entirely in
  // front of the text.
  EXPECT_EQ(rr.lines[0].line.shift + rr.lines[0].line.width, 200 * 40);
  SimpleParagraph* centre = AddParagraph("short");
  StyleOf(centre).SetJustification(kJustifyCenter);
  MutableParagraph* c = MutableParagraph::Create(ctx, nullptr, centre);
  const Placement rc = Place(c, ctx);
  // Whole-number division drops an odd unit, just as AlignShift does with 101.
  EXPECT_EQ(rc.lines[0].line.shift, rc.lines[0].line.room / 2);
}

TEST_F(ParagraphPlacement, SignalsEndLinesAndPages) {
  PaginationCtx ctx = Area(400 * 40, 100000);
  SimpleParagraph* lf = AddParagraph("one\ntwo\r\nthree");
  MutableParagraph* p = MutableParagraph::Create(ctx, nullptr, lf);
  const Placement r = Place(p, ctx);
  // A carriage return followed by a line feed counts as one break, otherwise an empty fourth line
  // would appear between "two" and "three".
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_TRUE(r.lines[0].line.ended_at_break);
  EXPECT_EQ(r.lines[2].line.store.Pieces().at(0).text, "three");

  SimpleParagraph* ff = AddParagraph("before\fafter");
  MutableParagraph* q = MutableParagraph::Create(ctx, nullptr, ff);
  const Placement f = Place(q, ctx);
  ASSERT_EQ(f.lines.size(), 1u);
  // The form feed ends the placement although the area has plenty of room left. The text after it
  // waits in the clone.
  EXPECT_TRUE(f.flags & HasTrailingPageBreak);
  EXPECT_TRUE(f.overstack);
  auto* rest = static_cast<MutableParagraph*>(q->Clone(ctx, nullptr));
  const Placement g = Place(rest, ctx);
  ASSERT_EQ(g.lines.size(), 1u);
  EXPECT_EQ(g.lines[0].line.store.Pieces().at(0).text, "after");

  // A byte-order mark takes no room; an empty paragraph still takes a line.
  SimpleParagraph* bom = AddParagraph("a\xEF\xBB\xBF" "b");
  // The mark lies between two letters of one word; here it is enough that it neither breaks the
  // line nor adds another.
  const Placement br = Place(MutableParagraph::Create(ctx, nullptr, bom), ctx);
  ASSERT_EQ(br.lines.size(), 1u);
  SimpleParagraph* empty = AddParagraph("");
  const Placement er = Place(MutableParagraph::Create(ctx, nullptr, empty), ctx);
  ASSERT_EQ(er.lines.size(), 1u);
  // The empty paragraph takes its height from the font of its style, since it has no glyphs to
  // measure.
  EXPECT_GT(er.extent.down, 0);
}

TEST_F(ParagraphPlacement, TabsDefaultEveryHalfInch) {
  PaginationCtx ctx = Area(400 * 40, 100000);
  SimpleParagraph* model = AddParagraph("a\tb\tc");
  const Placement r = Place(MutableParagraph::Create(ctx, nullptr, model), ctx);
  ASSERT_EQ(r.lines.size(), 1u);
  std::vector<Int32> xs;
  for (const auto& piece : r.lines[0].line.store.Pieces())
    if (!piece.tab_leader) xs.push_back(piece.x);
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_EQ(xs[0], 0);
  // Default stops lie 36 pt apart, which is 1440 units, and are counted from the start of the
  // line. Each letter is much narrower than that, so "b" and "c" land on the first and second
  // stop.
  EXPECT_EQ(xs[1], 1440);
  EXPECT_EQ(xs[2], 2880);

  // A right tab with a dot leader ends its text at the stop.
  SimpleParagraph* right = AddParagraph("x\t42");
  // Kind 2 is the right-aligned stop, here at 200 pt with a dot as its leader. SetTabStops takes a
  // pointer and a count.
  Tab stop(2, 200 * 40, StringRef("."));
  StyleOf(right).SetTabStops(&stop, 1);
  const Placement rr = Place(MutableParagraph::Create(ctx, nullptr, right), ctx);
  ASSERT_EQ(rr.lines.size(), 1u);
  const auto& pieces = rr.lines[0].line.store.Pieces();
  bool leader = false;
  Int32 end = 0;
  for (const auto& piece : pieces) {
    if (piece.tab_leader) leader = true;
    else if (piece.text == "42") end = piece.x + piece.width;
  }
  EXPECT_TRUE(leader);
  // With a right stop the text's end is what has to meet the position, so its start depends on its
  // width: x + width = 8000.
  EXPECT_EQ(end, 200 * 40);
}

// The number comes from the model, not from what was laid out before: the first item is never
// placed, and the second still gets "2.".
TEST_F(ParagraphPlacement, ListLabelsComeFirstWithTheirTab) {
  PaginationCtx ctx = Area(400 * 40, 100000);
  SimpleParagraph* first = AddParagraph("first item");
  auto list_style = doc.GetStyleManager().CreateListStyle();
  list_style.Resolve()->GetOrCreateLevel(0).SetFormat(StringRef("{0}."));
  first->StartNewList(list_style);
  SimpleParagraph* second = AddParagraph("second item");
  // Joining the existing list by its id at level 0 is what makes this the second item. A list
  // started anew would begin at 1 again.
  second->AttachToList(first->GetListItemInfo()->list->GetId(), 0);
  const Placement r = Place(MutableParagraph::Create(ctx, nullptr, second), ctx);
  ASSERT_EQ(r.lines.size(), 1u);
  const auto& pieces = r.lines[0].line.store.Pieces();
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_TRUE(pieces[0].label);
  EXPECT_EQ(pieces[0].text, "2.");
  const auto& body_piece = pieces.back();
  EXPECT_EQ(body_piece.text, "second item");
  // The tab after the label leads to a default stop, so the text starts at a multiple of 1440. The
  // check for more than 0 rules out that it sits on top of the label.
  EXPECT_EQ(body_piece.x % 1440, 0);
  EXPECT_GT(body_piece.x, 0);
}

TEST_F(ParagraphPlacement, LongWordsBreakInsideOnlyAtTheLineStart) {
  PaginationCtx ctx = Area(60 * 40, 100000);
  SimpleParagraph* model = AddParagraph("Pneumonoultramicroscopicsilicovolcanoconiosis");
  const Placement r = Place(MutableParagraph::Create(ctx, nullptr, model), ctx);
  ASSERT_GE(r.lines.size(), 2u);
  // A word too wide for an empty line has to be cut somewhere. It may be split at a hyphenation
  // point or, failing that, between any letters, and either one is accepted.
  EXPECT_TRUE(r.lines[0].line.partial_word || r.lines[0].line.hyphenated);
  std::string text;
  for (const auto& line : r.lines)
    for (const auto& piece : line.line.store.Pieces()) text += piece.text;
  // Hyphens added at breaks aside, the word comes back whole.
  std::string joined;
  for (char c : text)
    if (c != '-') joined += c;
  EXPECT_EQ(joined, "Pneumonoultramicroscopicsilicovolcanoconiosis");
}

TEST_F(ParagraphPlacement, HyphenationSplitsAWordThatDoesNotFit) {
  PaginationCtx ctx = Area(120 * 40, 100000);
  SimpleParagraph* model = AddParagraph("The international representatives");
  const Placement r = Place(MutableParagraph::Create(ctx, nullptr, model), ctx);
  ASSERT_GE(r.lines.size(), 2u);
  bool hyphenated = false;
  for (const auto& line : r.lines) hyphenated = hyphenated || line.line.hyphenated;
  EXPECT_TRUE(hyphenated);
  // The added hyphen counts towards the width, so a hyphenated line must still keep within the
  // area.
  for (const auto& line : r.lines) EXPECT_LE(line.line.width, 120 * 40);
}

// Small capitals come from the face when it has them (OpenType smcp: the
// fixture face's small capital of a letter is its capital, at full size);
// a face without them gets reduced capitals at 0.8 of the size.
TEST_F(ParagraphPlacement, SmallCapitalsComeFromTheFaceWhenItHasThem) {
  // The font file has to be registered before the first lookup by family name, because it is not
  // among the installed fonts.
  const std::string font = std::string(KYV_TEST_DATA_DIR) + "/fonts/smallcaps-test.ttf";
  ASSERT_TRUE(FontSupport::RegisterFontFiles(StringRef(font)));
  const struct {
    const char* face;
    bool own;
  } cases[] = {{"Kyv Small Caps Test", true}, {"Liberation Sans", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.face);
    SimpleParagraph* p = AddParagraph("");
    SimpleTextStyle small;
    small.SetFontFace(StringRef(c.face)).SetFontSize(10);
    small.SetSmallCaps(true);
    // Replaces the run's own style through the reference. The paragraph was created with an empty
    // text, so this run supplies the only letters on the line.
    p->AddTextRun(StringRef("Ab"))->GetTextStyleRef() = doc.GetStyleManager().CreateTextStyle(small);
    PaginationCtx ctx = Area(400 * 40, 100000);
    const Placement r = Place(MutableParagraph::Create(ctx, nullptr, p), ctx);
    ASSERT_EQ(r.lines.size(), 1u);
    std::string text;
    std::vector<double> sizes;
    std::vector<Int32> glyphs;
    // A plain pointer is enough, since the pieces in r hold the face for as long as this loop body
    // runs.
    const FT::FreeTypeFace* face = nullptr;
    for (const auto& piece : r.lines[0].line.store.Pieces()) {
      text += piece.text;
      if (piece.style != nullptr && !piece.glyphs.empty()) sizes.push_back(piece.style->GetFontSize());
      for (const FT::cGlyphPos& g : piece.glyphs) glyphs.push_back(g.glyph);
      if (piece.face) face = piece.face.get();
    }
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetFamilyName(), c.face);
    if (c.own) {
      // The text stays as written, one size, the feature's glyph for b.
      EXPECT_EQ(text, "Ab");
      // A single entry of 10 also says that the run was not split: capitals and small capitals
      // share one piece.
      EXPECT_EQ(sizes, std::vector<double>({10}));
      ASSERT_EQ(glyphs.size(), 2u);
      // The letter stays a "b" in the text while its glyph is that of "B". Searching or copying
      // the text therefore still gives what was written.
      EXPECT_EQ(static_cast<UInt32>(glyphs[1]), face->GetGlyphIndex('B'));
    } else {
      EXPECT_EQ(text, "AB");
      // 8 is 0.8 of the run's 10 pt. The size has to appear for the reduced "B", while the capital
      // "A" may stand in a piece of its own at full size.
      EXPECT_NE(std::find(sizes.begin(), sizes.end(), 8.0), sizes.end()) << sizes.size();
    }
  }
}

// A document that does not hyphenate (a presentation, a workbook, a Word
// file whose settings leave it off) breaks only at spaces and at the soft
// hyphens its text carries.
TEST_F(ParagraphPlacement, DocumentsWithoutHyphenationBreakOnlyAtSpacesAndSoftHyphens) {
  const struct {
    bool automatic;
    const char* text;
    const char* first_line;
  } cases[] = {
      {true, "The international representatives", nullptr},
      {false, "The international representatives", "The international"},
      {false, "The international repre\xC2\xADsentatives", "The international repre-"},
  };
  // The hyphenation setting belongs to the document, and the core reaches it through this pointer.
  // The tests above leave it unset and hyphenate all the same.
  core.m_document = &doc;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    doc.SetAutoHyphenation(c.automatic);
    // At 120 pt "The international" fits on the first line but the next word does not, so the row
    // decides whether part of that word may still be added. The soft hyphen after "repre" lets it,
    // and is shown as a real hyphen.
    PaginationCtx ctx = Area(120 * 40, 100000);
    const Placement r = Place(MutableParagraph::Create(ctx, nullptr, AddParagraph(c.text)), ctx);
    ASSERT_GE(r.lines.size(), 2u);
    std::string first;
    for (const auto& piece : r.lines[0].line.store.Pieces()) first += piece.text;
    while (!first.empty() && first.back() == ' ') first.pop_back();
    // A row without an expected line only asks that hyphenation took place, so it does not depend
    // on the exact point the rules choose.
    if (c.first_line == nullptr) {
      EXPECT_TRUE(r.lines[0].line.hyphenated) << first;
    } else {
      EXPECT_EQ(first, c.first_line);
    }
  }
  // The pointer is taken back before the members are destroyed, so the core does not keep a
  // reference into the document past this test.
  core.m_document = nullptr;
}

TEST_F(ParagraphPlacement, EastAsianTextBreaksBetweenCharacters) {
  PaginationCtx ctx = Area(60 * 40, 100000);
  // Ideographs with an ideographic comma and full stop, no spaces.
  std::string text;
  // Twelve repetitions of two ideographs make 24 characters without a space. Breaks can then come
  // only from the East Asian rules and not from word gaps.
  for (int i = 0; i < 12; ++i) text += "\xE4\xB8\xAD\xE5\x9B\xBD";  // U+4E2D U+56FD
  text += "\xE3\x80\x82";                                            // U+3002
  SimpleParagraph* model = AddParagraph(text);
  const Placement r = Place(MutableParagraph::Create(ctx, nullptr, model), ctx);
  ASSERT_GE(r.lines.size(), 2u);
  for (size_t i = 0; i < r.lines.size(); ++i) {
    // A break between two ideographs is a regular one. The line must not be marked as holding part
    // of a word, as it is for a Latin word that was cut.
    EXPECT_FALSE(r.lines[i].line.partial_word) << i;
    EXPECT_LE(r.lines[i].line.width, 60 * 40);
  }
  // The full stop never begins a line.
  for (const auto& line : r.lines)
    EXPECT_NE(line.line.store.Pieces().at(0).text.rfind("\xE3\x80\x82", 0), 0u);
}

// Looks the words up by their first letter, because the pieces no longer stand in the order of the
// text once the line has been reordered.
TEST_F(ParagraphPlacement, RightToLeftRunsAreReordered) {
  PaginationCtx ctx = Area(400 * 40, 100000);
  // "abc" then two Hebrew words: the Hebrew words come out right to left.
  SimpleParagraph* model = AddParagraph("abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D");
  const Placement r = Place(MutableParagraph::Create(ctx, nullptr, model), ctx);
  ASSERT_EQ(r.lines.size(), 1u);
  const auto& pieces = r.lines[0].line.store.Pieces();
  ASSERT_GE(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].text.substr(0, 3), "abc");
  // The second Hebrew word stands left of the first.
  Int32 first_x = -1, second_x = -1;
  for (const auto& p : pieces) {
    if (p.text.rfind("\xD7\xA9", 0) == 0) first_x = p.x;
    if (p.text.rfind("\xD7\xA2", 0) == 0) second_x = p.x;
  }
  ASSERT_GE(first_x, 0);
  ASSERT_GE(second_x, 0);
  // The word that comes second in the text is read after the first from right to left and
  // therefore has the smaller x.
  EXPECT_LT(second_x, first_x);
  Int32 x = 0;
  for (const auto& p : pieces) {
    // Going through the pieces in stored order, each starts where the one before ends. The store
    // is thus in visual order from left to right, without gaps or overlaps.
    EXPECT_EQ(p.x, x);
    x += p.width;
  }
}

// Runs with a character scale take the room their widened or narrowed
// glyphs take on the page: the next run starts where a scaled one ends,
// lines break and justify by the scaled widths and tabs count from them.
TEST_F(ParagraphPlacement, CharacterScaleWidensTheMeasuredRuns) {
  // Adds a run in Liberation Serif at 11 pt with the given horizontal scale, so runs differ in
  // nothing but the scale.
  const auto run = [&](SimpleParagraph* p, const char* text, double scale) {
    auto style = doc.GetStyleManager().CreateTextStyle();
    style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(11);
    style->SetXScaling(scale);
    p->AddTextRun(StringRef(text))->GetTextStyleRef() = style;
  };
  // Width of the first piece with exactly this text, or -1 if there is none, which no real width
  // can be mistaken for.
  const auto piece_width = [&](const Placement& r, const std::string& text) {
    for (const auto& line : r.lines)
      for (const auto& piece : line.line.store.Pieces())
        if (piece.text == text) return piece.width;
    return -1;
  };
  PaginationCtx ctx = Area(400 * 40, 100000);
  SimpleParagraph* plain = AddParagraph("");
  run(plain, "First", 1.0);
  const Int32 natural = piece_width(Place(MutableParagraph::Create(ctx, nullptr, plain), ctx), "First");
  ASSERT_GT(natural, 0);

  for (const double scale : {0.5, 2.5}) {
    SimpleParagraph* model = AddParagraph("");
    run(model, "First", scale);
    run(model, " next", 1.0);
    const Placement r = Place(MutableParagraph::Create(ctx, nullptr, model), ctx);
    ASSERT_EQ(r.lines.size(), 1u);
    const auto& pieces = r.lines[0].line.store.Pieces();
    ASSERT_GE(pieces.size(), 2u);
    const PlacedPiece& first = pieces[0];
    EXPECT_EQ(first.text, "First");
    // The tolerance of three units allows for glyph advances that are rounded one by one after
    // scaling, so the sum can differ a little from the scaled total.
    EXPECT_NEAR(first.width, natural * scale, 3) << scale;
    // The glyphs step by their scaled advances, and the next run follows.
    const FT::cGlyphPos& last = first.glyphs.back();
    EXPECT_NEAR(last.x + last.advance, first.width, 1) << scale;
    // This one is exact: whatever rounding the run ended with, the next has to start at the same
    // unit.
    EXPECT_EQ(pieces[1].x, first.x + first.width) << scale;
  }

  // Wide text breaks into lines that keep to the area and fill it when
  // justified.
  SimpleParagraph* wide = AddParagraph("");
  run(wide, Words(24).c_str(), 2.5);
  StyleOf(wide).SetJustification(kJustifyBoth);
  PaginationCtx narrow = Area(300 * 40, 100000);
  const Placement w = Place(MutableParagraph::Create(narrow, nullptr, wide), narrow);
  SimpleParagraph* same = AddParagraph(Words(24));
  const Placement u = Place(MutableParagraph::Create(narrow, nullptr, same), narrow);
  // At 2.5 times the width the same words need at least twice as many lines. A line breaker that
  // measured unscaled glyphs would return about the same number.
  ASSERT_GE(w.lines.size(), 2 * u.lines.size());
  for (size_t i = 0; i + 1 < w.lines.size(); ++i) EXPECT_EQ(w.lines[i].line.width, 300 * 40) << i;
  EXPECT_LE(w.lines.back().line.width, 300 * 40);

  // A default tab after a scaled run goes to the stop after its scaled end.
  SimpleParagraph* tabbed = AddParagraph("");
  run(tabbed, "WWWWW", 2.5);
  tabbed->AddSignal(SignalTab);
  run(tabbed, "after", 1.0);
  const Placement t = Place(MutableParagraph::Create(ctx, nullptr, tabbed), ctx);
  ASSERT_EQ(t.lines.size(), 1u);
  const Int32 wide_end = piece_width(t, "WWWWW");
  Int32 after_x = -1;
  for (const auto& piece : t.lines[0].line.store.Pieces())
    if (piece.text == "after") after_x = piece.x;
  // The run begins at 0, so its width is also its end. With an end of 5000 units, 5000 / 1440 is 3
  // and the tab goes to 4 x 1440 = 5760, the first stop beyond the text.
  EXPECT_EQ(after_x, (wide_end / 1440 + 1) * 1440);
}

TEST_F(ParagraphPlacement, DrawsGlyphsIntoTheBlock) {
  PaginationCtx ctx = Area(400 * 40, 100000);
  SimpleParagraph* model = AddParagraph("Hello world");
  // Empties the log first, so that the calls found afterwards come from this one paragraph.
  out.calls.clear();
  Place(MutableParagraph::Create(ctx, nullptr, model), ctx);
  bool glyphs = false, font = false;
  for (const std::string& c : out.calls) {
    glyphs = glyphs || c.rfind("glyphs", 0) == 0;
    // The flag is named font but looks for the fill calls, which set the colour the glyphs are
    // painted with.
    font = font || c.rfind("fill", 0) == 0;
  }
  EXPECT_TRUE(glyphs);
  EXPECT_TRUE(font);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

// Places paragraphs of one line with a line angle and looks at the drawing calls they leave. The
// document, the log and the core's floats are shared by successive placements within a test, so
// the helper empties the log each time and a test that uses floats starts a new page for each
// attempt.
class RotatedLines : public ::testing::Test {
protected:
  void SetUp() override {
    PaginationFontOptions options;
    core.SetUpFonts(options, std::make_shared<FT::FreeTypeLibrary>());
  }
  // Places a one-line paragraph with a line angle and returns the calls.
  std::vector<std::string> PlaceWithAngle(Int8 degrees) {
    SimpleParagraph* p = doc.GetBody()->AddParagraph();
    auto style = doc.GetStyleManager().CreateParagraphStyle();
    style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(11);
    // The style stores the angle as one byte, so negative degrees go in as their two's complement:
    // -45 is stored as 211. The layout has to read the byte as signed again.
    style->SetExcelLineAngle(static_cast<UInt8>(degrees));
    p->SetStyleReference(style);
    p->AppendText(StringRef("turned"));
    PaginationCtx ctx(core);
    // The line is 4000 units, or 100 pt, wide and the area practically endless below, so a turned
    // line can move down past floats without running out of room.
    ctx.m_reach = PaddingX4(0, 0, 4000, 100000);
    out.calls.clear();
    ResultBox box(store, nullptr);
    MutableParagraph::Create(ctx, nullptr, p)->PlaceContent(ctx, box);
    EXPECT_TRUE(box.m_flags & PlacedLine);
    box.SetPreMove(0, 0);
    box.FinalizeContent(false);
    // Returns a copy, so the calls stay readable after the next placement has emptied the log.
    return out.calls;
  }
  static bool Has(const std::vector<std::string>& calls, const std::string& prefix) {
    for (const std::string& c : calls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }
  SimpleFlowDocument doc;
  CallLog out;
  PromiseStream store{&out, nullptr};
  PaginationContextCore core{&store};
};

TEST_F(RotatedLines, SmallAnglesTurnTheLineAndRightAnglesAreLeftOut) {
  EXPECT_TRUE(Has(PlaceWithAngle(30), "transform ETR"));
  EXPECT_TRUE(Has(PlaceWithAngle(-45), "transform ETR"));
  for (Int8 d : {Int8(90), Int8(-90), Int8(-128), Int8(127)}) {
    // Angles of 90 degrees and more leave the line upright instead of dropping it: no transform is
    // written, but the glyphs are still drawn.
    const auto calls = PlaceWithAngle(d);
    EXPECT_FALSE(Has(calls, "transform")) << int(d);
    EXPECT_TRUE(Has(calls, "glyphs")) << int(d);
  }
  // An angle of 0 goes the ordinary way, with no transform that would turn by nothing.
  EXPECT_FALSE(Has(PlaceWithAngle(0), "transform"));
}

// A turned line is not cut at a float beside it: the whole line goes
// below the float its band meets, and a float outside its span changes
// nothing.
TEST_F(RotatedLines, ATurnedLineGoesBelowTheFloatsItsBandMeets) {
  // Measures how far down a line turned by 30 degrees is placed beside the given floats, by adding
  // up the vertical moves before the first transform. Only differences between two results mean
  // anything, since the sum also holds the line's own offset.
  const auto drop = [&](const std::vector<RefRect>& floats) {
    // Begins a new page in the float manager so that the floats of the previous attempt no longer
    // count. The last assertion would fail if they did.
    core.Floats().BeginPage(612 * 40, 792 * 40);
    UInt32 id = 1;
    for (const RefRect& r : floats) {
      FloatShape f;
      f.id = id++;
      f.box = r;
      core.Floats().RegisterFloat(f);
    }
    Int64 dy = 0;
    for (const std::string& c : PlaceWithAngle(30)) {
      if (c.rfind("transform", 0) == 0) break;
      long x = 0, y = 0;
      // The log holds plain text, so the numbers are parsed back from it. Calls other than a move
      // with two numbers do not match and are passed over.
      if (std::sscanf(c.c_str(), "move %ld %ld", &x, &y) == 2) dy += y;
    }
    return dy;
  };
  const Int64 plain = drop({});
  // A float of 3000 units in height starting at the top pushes the line down by its whole height,
  // give or take a point for the turned outline.
  EXPECT_NEAR(drop({RefRect{0, 0, 1000, 3000}}) - plain, 3000, 40);
  // Below the first float at 3000 the line would meet the second, which reaches from 2000 to 4000,
  // so it has to move again. The search therefore goes on until the band is free and does not stop
  // after one float.
  EXPECT_NEAR(drop({RefRect{0, 0, 1000, 3000}, RefRect{2000, 2000, 1000, 2000}}) - plain, 4000, 40);
  // The float begins at x = 6000, beyond the line's 4000 units, and must not move the line by a
  // single unit.
  EXPECT_EQ(drop({RefRect{6000, 0, 1000, 3000}}), plain);
}

// The paragraph and its line also write marker texts into the stream, which code reading the
// output can use to find paragraph and line ends.
TEST_F(RotatedLines, MarkerTextsFollowTheLines) {
  const auto calls = PlaceWithAngle(0);
  EXPECT_TRUE(Has(calls, "signal {{ParagraphMark}}"));
  EXPECT_TRUE(Has(calls, "signal {{NextLine}}"));
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

// Checks the estimate by comparison instead of by fixed widths: more text is wider, and twice the
// font size is twice as wide to within four units of rounding.
TEST(FlowMeasuring, TextSizeGrowsWithTheTextAndTheFont) {
  SimpleFlowDocument doc;
  SimpleTextStyle small, big;
  small.SetFontFace(StringRef("Liberation Serif")).SetFontSize(10);
  big.SetFontFace(StringRef("Liberation Serif")).SetFontSize(20);
  const auto a = doc.EstimateTextSize(StringRef("Hello"), &small);
  const auto b = doc.EstimateTextSize(StringRef("Hello world"), &small);
  const auto c = doc.EstimateTextSize(StringRef("Hello"), &big);
  EXPECT_GT(a.width, 0);
  EXPECT_GT(a.height, 0);
  EXPECT_GT(b.width, a.width);
  EXPECT_NEAR(c.width, 2 * a.width, 4);
  EXPECT_GT(c.height, a.height);
  // The same text in the same style again is the kept measurement.
  const auto again = doc.EstimateTextSize(StringRef("Hello"), &big);
  EXPECT_EQ(again.width, c.width);
  // An empty text has no width. Nothing is said here about its height.
  EXPECT_EQ(doc.EstimateTextSize(StringRef(""), &small).width, 0);
}

TEST(FlowMeasuring, ElementSizeOfAParagraphInNarrowAndWideAreas) {
  SimpleFlowDocument doc;
  SimpleParagraph* p = doc.GetBody()->AddParagraph();
  auto style = doc.GetStyleManager().CreateParagraphStyle();
  style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(11);
  style->SetSpaceAfter(6);
  p->SetStyleReference(style);
  p->AppendText(StringRef("one two three four five six seven eight nine ten eleven twelve"));
  const auto narrow = doc.EstimateElementSize(*p, 80 * 40);
  const auto wide = doc.EstimateElementSize(*p, 600 * 40);
  // 80 pt against 600 pt makes the paragraph several lines high instead of one or two, so its
  // height has to more than double. The reported width is that of the area, as with a placed
  // paragraph.
  EXPECT_GT(narrow.extent.down, 2 * wide.extent.down);
  EXPECT_EQ(wide.extent.right, 600 * 40);
  // 6 pt of space after are 240 units. A lower margin from the line height may come on top, so
  // this is a minimum.
  EXPECT_GE(wide.margins.down, 240);
  // Elements that are not paragraphs measure empty.
  EXPECT_EQ(doc.EstimateElementSize(*doc.GetBody()).extent.down, 0);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

// The break signals column balancing reads, by the keep rules.
TEST(PotentialBreaks, SignalsFollowOrphanWidowAndKeepRules) {
  struct Case {
    UInt32 orphans, widows;
    bool keep_together, keep_with_next;
    // The number of signals written and of those withdrawn. The potential count includes the one
    // at the paragraph's end, which keep-with-next leaves out.
    int potential, pops;
  };
  // Five lines.
  const std::vector<Case> cases = {
      {2, 2, false, false, 3 + 1, 1},  // after lines 2, 3, 4, then pop one and the end
      {1, 1, false, false, 4 + 1, 0},
      {2, 2, false, true, 3, 1},
      {2, 2, true, false, 1, 0},
      {2, 2, true, true, 0, 0},
  };
  // A new document, log and core for each row, so that the counts hold the signals of one
  // paragraph only.
  for (const Case& c : cases) {
    SimpleFlowDocument doc;
    PaginationFontOptions options;
    CallLog out;
    PromiseStream store(&out, nullptr);
    PaginationContextCore core(&store);
    core.SetUpFonts(options, std::make_shared<FT::FreeTypeLibrary>());
    SimpleParagraph* p = doc.GetBody()->AddParagraph();
    auto style = doc.GetStyleManager().CreateParagraphStyle();
    style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(11);
    style->SetOrphanLineLimit(c.orphans).SetWidowLineLimit(c.widows);
    style->SetKeepLinesTogether(c.keep_together).SetKeepWithNext(c.keep_with_next);
    p->SetStyleReference(style);
    // Line feeds fix the number of lines at five whatever the font, so the expected counts do not
    // depend on glyph widths.
    p->AppendText(StringRef("one\ntwo\nthree\nfour\nfive"));
    PaginationCtx ctx(core);
    ctx.m_reach = PaddingX4(0, 0, 20000, 100000);
    ctx.m_state[1] = 0x20000;
    ResultBox box(store, nullptr);
    MutableParagraph::Create(ctx, nullptr, p)->PlaceContent(ctx, box);
    box.SetPreMove(0, 0);
    box.FinalizeContent(false);
    int potential = 0, pops = 0;
    for (const std::string& s : out.calls) {
      // The comparison gives 0 or 1, so each matching call adds one. The whole call is compared,
      // which keeps the pop signal from being counted as a break.
      potential += s == "signal {{PotentialParaBreak}}";
      pops += s == "signal {{PopPotentialParaBreak}}";
    }
    EXPECT_EQ(potential, c.potential) << c.orphans << c.widows << c.keep_together << c.keep_with_next;
    EXPECT_EQ(pops, c.pops) << c.orphans << c.widows << c.keep_together << c.keep_with_next;
  }
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

TEST(DynamicText, PageNumbersComeFromTheContext) {
  SimpleFlowDocument doc;
  CallLog out;
  PromiseStream store(&out, nullptr);
  PaginationContextCore core(&store);
  core.SetUpFonts(PaginationFontOptions(), std::make_shared<FT::FreeTypeLibrary>());
  // The page number is put in before the content is built, because the field is turned into text
  // at that moment and stays as it is in the items.
  core.m_dynamic.page_number = 7;
  SimpleParagraph* p = doc.GetBody()->AddParagraph();
  p->AppendText(StringRef("Page "));
  p->AddDynamicTextRun(PageNum);
  auto content = BuildParagraphContent(*p, 0, &core);
  // The field is an item of its own next to the fixed text, so its "7" can be told apart from
  // "Page ".
  ASSERT_EQ(content->items.size(), 2u);
  EXPECT_EQ(content->items[1].text, "7");
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

// Turns the kinds into plain ints, so a whole sequence can be compared at once and is printed
// legibly on a failure.
std::vector<int> Kinds(const std::vector<InlineItem>& items) {
  std::vector<int> out;
  for (const InlineItem& i : items) out.push_back(i.kind);
  return out;
}

// A control character cuts the text and leaves a signal item in its place. The pair of carriage
// return and line feed is one new line, while a carriage return alone is a column break, so the
// pair has to be recognised before its first character is judged by itself.
TEST(SignalSplitting, ControlCharactersBecomeSignals) {
  SimpleTextStyle style;
  std::vector<InlineItem> items;
  SplitTextIntoItems(StringRef("a\r\nb"), &style, false, false, false, false, items);
  EXPECT_EQ(Kinds(items), (std::vector<int>{InlineItem::kText, InlineItem::kNewLine, InlineItem::kText}));
  items.clear();
  SplitTextIntoItems(StringRef("a\rb"), &style, false, false, false, false, items);
  EXPECT_EQ(Kinds(items), (std::vector<int>{InlineItem::kText, InlineItem::kColumnBreak, InlineItem::kText}));
  items.clear();
  // No empty text items surround the break: a text of one control character gives exactly one
  // item, and an empty text gives none.
  SplitTextIntoItems(StringRef("\f"), &style, false, false, false, false, items);
  EXPECT_EQ(Kinds(items), (std::vector<int>{InlineItem::kPageBreak}));
  items.clear();
  SplitTextIntoItems(StringRef(""), &style, false, false, false, false, items);
  EXPECT_TRUE(items.empty());
  items.clear();
  // A right-aligned line ended by a break keeps a trailing space.
  SplitTextIntoItems(StringRef("x\n"), &style, true, false, false, false, items);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, "x ");
  items.clear();
  // The literal is in two pieces because a hexadecimal escape takes in as many hexadecimal digits
  // as follow, and "b" is one. The byte-order mark parts "a" from "b" as an item of no width.
  SplitTextIntoItems(StringRef("a\xEF\xBB\xBF" "b\tc"), &style, false, false, false, false, items);
  EXPECT_EQ(Kinds(items), (std::vector<int>{InlineItem::kText, InlineItem::kZeroWidth, InlineItem::kText,
                                            InlineItem::kTab, InlineItem::kText}));
}

class CellLines : public ::testing::Test {
protected:
  void SetUp() override { core.SetUpFonts(PaginationFontOptions(), std::make_shared<FT::FreeTypeLibrary>()); }
  SimpleParagraph* Add(const std::string& text) {
    SimpleParagraph* p = doc.GetBody()->AddParagraph();
    auto style = doc.GetStyleManager().CreateParagraphStyle();
    style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(11);
    p->SetStyleReference(style);
    p->AppendText(StringRef(text));
    return p;
  }
  // Breaks the paragraph at the given width without placing it. The content is a temporary, so
  // tests should read text, positions and flags from the result rather than the style pointers,
  // which lead into that content.
  std::vector<BuiltLine> Lines(SimpleParagraph* p, Int32 width) {
    PaginationCtx ctx(core);
    return MutableParagraph::BreakIntoLines(ctx, BuildParagraphContent(*p, 0, &core), width);
  }
  SimpleFlowDocument doc;
  CallLog out;
  PromiseStream store{&out, nullptr};
  PaginationContextCore core{&store};
};

TEST_F(CellLines, HashSignsReplaceContentMoreThanAPointTooLong) {
  SimpleParagraph* p = Add("12345.678");
  // The natural width of the number, measured with ample room and before the breaking rule is set.
  // The two widths below are derived from it, so the limit is met to the unit in any font.
  const Int32 w = Lines(p, 100000).at(0).width;
  p->GetParagraphStyle()->SetLineBreakingRule(4);
  // 40 units are one point. Exactly one point too long is still shown; at 41 units the content is
  // replaced.
  const auto keep = Lines(p, w - 40);
  ASSERT_EQ(keep.size(), 1u);
  EXPECT_FALSE(keep[0].hash_filled);
  const auto hashed = Lines(p, w - 41);
  ASSERT_EQ(hashed.size(), 1u);
  EXPECT_TRUE(hashed[0].hash_filled);
  const std::string& text = hashed[0].store.Pieces().at(0).text;
  EXPECT_FALSE(text.empty());
  // The line holds nothing but hash signs, so no digit of a number that does not fit can be
  // misread as its value.
  EXPECT_EQ(text.find_first_not_of('#'), std::string::npos);
  // Manual breaking never wraps.
  SimpleParagraph* m = Add("one two three four five six");
  m->GetParagraphStyle()->SetLineBreakingRule(2);
  // The text is far wider than 2000 units, or 50 pt, yet stays on one line and simply runs past
  // the end.
  EXPECT_EQ(Lines(m, 2000).size(), 1u);
}

TEST_F(CellLines, CentreAndDecimalTabs) {
  SimpleParagraph* c = Add("\tmid");
  Tab centre(3, 100 * 40);
  c->GetParagraphStyle()->SetTabStops(&centre, 1);
  const auto cl = Lines(c, 400 * 40);
  ASSERT_EQ(cl.size(), 1u);
  const PlacedPiece& mid = cl[0].store.Pieces().back();
  // Kind 3 is the centre stop: the middle of the text meets the 100 pt position. One unit of
  // tolerance covers an odd width halved in whole numbers.
  EXPECT_NEAR(mid.x + mid.width / 2, 100 * 40, 1);

  SimpleParagraph* d = Add("\t12.5");
  Tab decimal(4, 100 * 40);
  d->GetParagraphStyle()->SetTabStops(&decimal, 1);
  const auto dl = Lines(d, 400 * 40);
  ASSERT_EQ(dl.size(), 1u);
  const PlacedPiece& num = dl[0].store.Pieces().back();
  // Stays at -1 if the number has no glyph for the point, so a missing separator fails the
  // comparison below.
  Int32 dot = -1;
  for (const auto& g : num.glyphs)
    if (g.code == '.') dot = num.x + g.x;
  // Kind 4 lines numbers up at the decimal point. The glyph's x counts from its piece, so both are
  // added to get its place on the line.
  EXPECT_EQ(dot, 100 * 40);
}

// Levels count from 0. Level 9 has a format like the others and still gets no label, while level 8
// does, so the limit depends on the level number and not on a missing format.
TEST_F(CellLines, LevelNineItemsHaveNoLabel) {
  SimpleParagraph* p = Add("deep");
  auto list_style = doc.GetStyleManager().CreateListStyle();
  // Creates the ten levels 0 to 9, so the absence of a label at level 9 cannot be put down to a
  // level that does not exist.
  for (int level = 0; level <= 9; ++level) list_style.Resolve()->GetOrCreateLevel(level).SetFormat(StringRef("*"));
  p->StartNewList(list_style);
  p->GetListItemInfo()->level = 9;
  const auto content = BuildParagraphContent(*p, 0, &core);
  ASSERT_EQ(content->items.size(), 1u);
  EXPECT_FALSE(content->items[0].label);
  // The level is read when the content is built. Changing it needs a new BuildParagraphContent;
  // the content made before keeps its state.
  p->GetListItemInfo()->level = 8;
  const auto labelled = BuildParagraphContent(*p, 0, &core);
  EXPECT_TRUE(labelled->items.at(0).label);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

// Hostile values place in bounded work: every attempt either places a line
// or reports that it placed none, and the paragraph completes within a
// bounded number of areas when each area takes at least its first line.
TEST(HostileParagraphs, PlaceInBoundedWork) {
  struct Case {
    double size, before, after, indent, multiple;
    Int32 width, height;
    UInt8 angle;
  };
  // Not a number fails every ordered comparison, so a limit written as a simple test lets it
  // through. The row with it in five fields at once checks that the layout ends all the same.
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      {11, 6, 6, 0, 1, 0, 0, 0},
      {11, -1e12, 1e12, -1e9, -3, 1, 1, 90},
      {1e6, 0, 0, 1e9, 1e9, 20000, 30000, 0x80},
      {nan, nan, nan, nan, nan, 20000, 30000, 0x7f},
      {0.01, 0, 0, 0, 0, -500, -500, 200},
      {11, 0, 0, 0, 1, 0x7fffffff, 0x7fffffff, 30},
  };
  std::string text;
  // The line feed stands before the carriage return here, so they are not one break but two
  // signals: a new line and then a column break. The text thus ends an area at least twenty times
  // even where there is ample room.
  for (int i = 0; i < 20; ++i) text += "word\tPneumonoultramicroscopic \xE4\xB8\xAD\xE5\x9B\xBD\n\r";
  text += "\f tail";
  for (const Case& c : cases) {
    SimpleFlowDocument doc;
    NullContentStream out;
    PromiseStream store(&out, nullptr);
    PaginationContextCore core(&store);
    core.SetUpFonts(PaginationFontOptions(), std::make_shared<FT::FreeTypeLibrary>());
    SimpleParagraph* p = doc.GetBody()->AddParagraph();
    auto style = doc.GetStyleManager().CreateParagraphStyle();
    style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(c.size);
    // The text indent is the negative of the start indent, so the first line starts at the edge
    // while the others are pushed out by as much as 1e9 points.
    style->SetSpaceBefore(c.before).SetSpaceAfter(c.after).SetStartIndent(c.indent).SetTextIndent(-c.indent);
    style->SetLineHeightMultiple(c.multiple).SetExcelLineAngle(c.angle);
    p->SetStyleReference(style);
    p->AppendText(StringRef(text));
    PaginationCtx ctx(core);
    ctx.m_reach = PaddingX4(0, 0, c.width, c.height);
    // Has each area take at least one line. Without it an area of height 0 could refuse the
    // paragraph each time, and the loop would not get any further.
    ctx.m_state[1] = 0x200;
    MutableParagraph* current = MutableParagraph::Create(ctx, nullptr, p);
    int areas = 0;
    // The limit turns a paragraph that never completes into a failed expectation instead of an
    // endless run.
    for (; areas < 2000 && !current->IsComplete(); ++areas) {
      ResultBox box(store, nullptr);
      current->PlaceContent(ctx, box);
      // Placing a line is the progress the loop relies on, so the row is given up at the first
      // area that takes none.
      ASSERT_TRUE(box.m_flags & PlacedLine) << c.size << " " << c.width;
      box.m_overstack_next = nullptr;
      // The content is not wanted, only the progress, so the block is thrown away where other
      // tests finish it. The clone then carries on from the last line.
      box.DiscardContentBlock();
      current = static_cast<MutableParagraph*>(current->Clone(ctx, nullptr));
    }
    EXPECT_TRUE(current->IsComplete()) << c.size << " " << c.width;
  }
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

TEST(LinkRuns, LinksAreMarkedAroundTheirGlyphs) {
  SimpleFlowDocument doc;
  CallLog out;
  PromiseStream store(&out, nullptr);
  PaginationContextCore core(&store);
  core.SetUpFonts(PaginationFontOptions(), std::make_shared<FT::FreeTypeLibrary>());
  SimpleParagraph* p = doc.GetBody()->AddParagraph();
  p->AppendText(StringRef("see "));
  p->AddHyperLinkTextRun(StringRef("here"), StringRef("https://example.org/"));
  PaginationCtx ctx(core);
  ctx.m_reach = PaddingX4(0, 0, 20000, 20000);
  ResultBox box(store, nullptr);
  MutableParagraph::Create(ctx, nullptr, p)->PlaceContent(ctx, box);
  box.SetPreMove(0, 0);
  box.FinalizeContent(false);
  std::vector<std::string> seq;
  for (const std::string& c : out.calls) {
    // Keeps only link signals and glyph calls, in their order, because the order is the matter
    // here. Cut to 30 characters, the entries stay comparable without the whole target.
    if (c.rfind("signal {{URL", 0) == 0 || c.rfind("glyphs", 0) == 0) seq.push_back(c.substr(0, 30));
  }
  ASSERT_EQ(seq.size(), 4u);
  // "see " is drawn before the link begins, then come the opening signal, the glyphs of "here" and
  // the closing signal. Text outside the link must not fall between the two signals.
  EXPECT_EQ(seq[0].rfind("glyphs", 0), 0u);
  EXPECT_EQ(seq[1], "signal {{URL}}https://example.");
  EXPECT_EQ(seq[2].rfind("glyphs", 0), 0u);
  EXPECT_EQ(seq[3], "signal {{URL_END}}https://exam");
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

// The line extents of a real face follow its OS/2 table, read here with
// FreeType directly.
TEST(FaceMetrics, LineExtentsComeFromTheWindowsMetrics) {
  // This core has no stream to write to. Setting a text style and reading its metrics needs the
  // fonts only.
  PaginationContextCore core;
  core.SetUpFonts(PaginationFontOptions(), std::make_shared<FT::FreeTypeLibrary>());
  PaginationCtx ctx(core);
  SimpleTextStyle style;
  style.SetFontFace(StringRef("Liberation Serif")).SetFontSize(12);
  // Choosing the style is what loads the face, so Face() can be asked only after this.
  ctx.SetTextStyle(style);
  FT::FreeTypeFace* face = core.Text().Face();
  if (face == nullptr) GTEST_SKIP() << "no Liberation Serif";
  const TT_OS2* os2 = face->GetOS2Table();
  ASSERT_NE(os2, nullptr);
  // Converts font units to layout units: 12 pt are 480 units, spread over the em of the face.
  const double e = 480.0 / face->GetUnitsPerEm();
  double a = os2->usWinAscent, d = os2->usWinDescent;
  const bool typo = (os2->fsSelection & 0xFF80) != 0;
  if (typo) {
    // The typographic ascent takes the line gap with it and is kept from going below 0. The
    // descender is stored as a negative number and turned positive here.
    a = std::max(0.0, static_cast<double>(os2->sTypoAscender) + os2->sTypoLineGap);
    d = os2->sTypoDescender < 0 ? -static_cast<double>(os2->sTypoDescender) : 0.0;
  }
  // Bits 17 to 21 stand for the East Asian code pages. The expectation calculated here is meant
  // for faces without them, so it is first made sure that this is one.
  ASSERT_EQ(os2->ulCodePageRange1 & 0x3E0000u, 0u);
  // The horizontal header's line gap goes above the line.
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face->GetFTFace(), FT_SFNT_HHEA));
  ASSERT_NE(hhea, nullptr);
  // The horizontal header's whole line height less the descent, that is, what would be left above
  // the baseline. Its descender is negative, so subtracting it adds.
  const double w = static_cast<double>(hhea->Ascender) - hhea->Descender + hhea->Line_Gap - d;
  // The gap counts only when it adds at least one font unit, and not with the typographic values,
  // which already include a line gap.
  if (!typo && w - a >= 1) a = w;
  const FontMetrics m = ctx.CurrentFontMetrics();
  EXPECT_EQ(m.line_ascent, static_cast<Int32>(std::nearbyint(a * e)));
  // Ascent and total are rounded and the descent is the difference. Rounding the descent by itself
  // could make the line one unit higher or lower than the total.
  EXPECT_EQ(m.line_ascent + m.line_descent, static_cast<Int32>(std::nearbyint((a + d) * e)));
  // The size alone when the document is a presentation: 1.2 em.
  core.m_content_mode = 3;
  const FontMetrics p = ctx.CurrentFontMetrics();
  // 1.2 times 480 is 576. The face no longer matters: 449 of 576 is the same share, about 78
  // percent, as 374 of 480 without a face.
  EXPECT_EQ(p.ascent + p.descent, 576);
  EXPECT_EQ(p.ascent, 449);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

// ---- Paragraphs through the pagination driver ----

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"

namespace kyv {
namespace Layout {
namespace {

// Records each page's glyphs at their positions and their characters.
class GlyphPages : public NullContentStream {
public:
  // One glyph in page coordinates. The code is kept as well, so that the tests can rebuild the
  // text and tell letters from spaces.
  struct Glyph {
    Int32 x, y, advance;
    UInt32 code;
  };
  std::vector<std::vector<Glyph>> pages;
  // The current point, changed by relative moves alone. Drawing glyphs does not advance it,
  // because their positions are given relative to it.
  Int32 pos[2] = {0, 0};
  void BeginPage(Int32, Int32) override {
    // A page has to be begun before glyphs are drawn, since DrawGlyphs adds to the last page. The
    // point returns to 0, 0, so an offset does not carry over.
    pages.emplace_back();
    pos[0] = pos[1] = 0;
  }
  void MoveBy(Int32 dx, Int32 dy) override { pos[0] += dx, pos[1] += dy; }
  // A line moves the point just as a move does, so underlines and borders have to be followed too
  // or later glyphs would be recorded in the wrong place.
  void LineBy(Int32 dx, Int32 dy) override { pos[0] += dx, pos[1] += dy; }
  void DrawGlyphs(const FT::cGlyphPos* g, UInt32 n) override {
    for (UInt32 i = 0; i < n; ++i) pages.back().push_back(
          Glyph{pos[0] + g[i].x, pos[1] + g[i].y, g[i].advance, static_cast<UInt32>(g[i].code)});
  }
};

// Lets the driver lay out 30 justified paragraphs and checks both where each glyph lies and that
// the text comes through complete. Spaces are left out on both sides of the comparison, because
// they may hang past the margin at a line's end.
TEST(ParagraphPagination, ParagraphsFlowOverPagesInsideTheMargins) {
  SimpleFlowDocument doc;
  doc.SetPageSize(8.5, 11);
  doc.SetPageMargins(1, 1, 1, 1);
  DocumentSection* s = doc.GetCurrentSection();
  ASSERT_NE(s, nullptr);
  auto style = doc.GetStyleManager().CreateParagraphStyle();
  style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(11);
  style->SetJustification(kJustifyBoth).SetSpaceAfter(6).SetSpaceBefore(3);
  std::string expected;
  const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit"};
  for (int p = 0; p < 30; ++p) {
    std::string text;
    for (int w = 0; w < 60; ++w) {
      if (w) text += ' ';
      // The step of 3 has no factor in common with 8, so each paragraph runs through all eight
      // words, and the start differs from one paragraph to the next.
      text += words[(p * 7 + w * 3) % 8];
    }
    SimpleParagraph* para = s->AddParagraph();
    para->SetStyleReference(style);
    para->AppendText(StringRef(text));
    for (char c : text)
      if (c != ' ') expected += c;
  }
  PaginationDescription description(doc.GetDefaultSectionDescription());
  GlyphPages out;
  ConversionRunInfo info;
  ASSERT_TRUE(doc.PaginateAll(description, out, &info));
  ASSERT_GE(out.pages.size(), 3u);
  std::string got;
  for (const auto& page : out.pages) {
    ASSERT_FALSE(page.empty());
    for (const auto& g : page) {
      if (g.code == ' ') continue;  // spaces at a line's end hang past it
      EXPECT_GE(g.x, 72 * 40);
      EXPECT_LE(g.x + g.advance, (612 - 72) * 40);
      // Baselines below the top margin and above the bottom one.
      EXPECT_GT(g.y, 72 * 40);
      // The page is 612 by 792 pt with 72 pt margins. The baseline may lie exactly on the lower
      // limit but not on the upper one, as a line has its ascent above it.
      EXPECT_LE(g.y, (792 - 72) * 40);
      // Hyphens are passed over because only hyphenation can have added them. The cast to one byte
      // is enough for words of plain ASCII letters.
      if (g.code != ' ' && g.code != '-') got += static_cast<char>(g.code);
    }
  }
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

TEST(Capitals, AllCapsTextAndFrenchAccents) {
  SimpleTextStyle caps;
  caps.SetAllCaps(true);
  // The small é is two bytes in UTF-8 and has to become the capital É. Changing case byte by byte
  // would miss it.
  EXPECT_EQ(ApplyCapitals(StringRef("abc \xC3\xA9t\xC3\xA9"), caps, 0), "ABC \xC3\x89T\xC3\x89");
  caps.SetLocale(StringRef("fr-FR"));
  // A French locale together with layout mode 1 drops the accents from the capitals, so "été"
  // becomes "ETE". Both conditions are needed: the next case has the locale but not the mode.
  EXPECT_EQ(ApplyCapitals(StringRef("\xC3\xA9t\xC3\xA9 \xC3\xA0 \xC3\xB4"), caps, 1), "ETE A O");
  // Outside layout mode 1 the accents stay.
  EXPECT_EQ(ApplyCapitals(StringRef("\xC3\xA0"), caps, 0), "\xC3\x80");
  SimpleTextStyle plain;
  // Mode 1 alone changes nothing when the style does not ask for capitals.
  EXPECT_EQ(ApplyCapitals(StringRef("abc"), plain, 1), "abc");
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

// Spreads 31 units over three places in two hand-made pieces, where each number can be followed.
// The extras are 11, 10 and 10, the odd unit going to the first place. Whatever lies to the right
// of a widened place moves along, within the piece and from piece to piece.
TEST(Justification, ExtrasGoToSpacesAndEastAsianPunctuation) {
  // Two pieces: "a b" with one space, and an opening bracket and a dot.
  PlacedLineStore store;
  PlacedPiece one;
  one.glyphs = {FT::cGlyphPos{0, 0, 1, 100, 'a', 0}, FT::cGlyphPos{100, 0, 2, 50, ' ', 0},
                FT::cGlyphPos{150, 0, 3, 100, 'b', 0}};
  one.width = 250;
  // Index of the glyph after which room may be added, here the space. stretch_kind runs parallel
  // to it and says how the glyph sits in its widened cell.
  one.stretch = {1};
  one.stretch_kind = {0};
  PlacedPiece two;
  two.x = 250;
  two.glyphs = {FT::cGlyphPos{0, 0, 4, 100, 0x300C, 0}, FT::cGlyphPos{100, 0, 5, 100, 0x30FB, 0}};
  two.width = 200;
  two.stretch = {0, 1};
  // The kinds follow the glyphs in stretch one by one, so both lists must have the same length.
  two.stretch_kind = {kBreakCjkOpen, kBreakCjkMiddle};
  store.AddElement(one);
  store.AddElement(two);
  JustificationState state;
  state.justify = true;
  ASSERT_TRUE(state.Justify(store, 31, false));
  EXPECT_EQ(state.extras, (std::vector<Int32>{11, 10, 10}));
  const auto& a = store.Pieces()[0];
  // The space grows from 50 to 61, so "b" moves from 150 to 161 and the piece ends at 261 instead
  // of 250.
  EXPECT_EQ(a.glyphs[1].advance, 61);
  EXPECT_EQ(a.glyphs[2].x, 161);
  EXPECT_EQ(a.width, 261);
  const auto& b = store.Pieces()[1];
  // The second piece is moved by what the first has gained. Without this the two would overlap by
  // 11 units.
  EXPECT_EQ(b.x, 261);
  EXPECT_EQ(b.glyphs[0].x, 10);   // the bracket moves to the end of its cell
  // The dot's cell starts at 100 + 10 because of the bracket's extra. Half of its own 10 units
  // comes on top: 110 + 5 = 115.
  EXPECT_EQ(b.glyphs[1].x, 115);  // the dot is centred in its wider cell
  EXPECT_EQ(b.width, 220);
  // A last line and a line without room stay as they are.
  JustificationState last;
  last.justify = true;
  // The third argument says that this is the last line. False also tells the caller that nothing
  // in the store has been changed.
  EXPECT_FALSE(last.Justify(store, 31, true));
  EXPECT_FALSE(last.Justify(store, 0, false));
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

TEST(ParagraphDecoration, BackgroundSpansTheParagraphLessItsIndents) {
  SimpleFlowDocument doc;
  CallLog out;
  PromiseStream store(&out, nullptr);
  PaginationContextCore core(&store);
  core.SetUpFonts(PaginationFontOptions(), std::make_shared<FT::FreeTypeLibrary>());
  SimpleParagraph* p = doc.GetBody()->AddParagraph();
  auto style = doc.GetStyleManager().CreateParagraphStyle();
  style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(11);
  style->SetParagraphBackground(0xFFEEEEEE).SetStartIndent(10).SetEndIndent(5);
  p->SetStyleReference(style);
  p->AppendText(StringRef("shaded"));
  PaginationCtx ctx(core);
  ctx.m_reach = PaddingX4(0, 0, 8000, 8000);
  MutableParagraph* m = MutableParagraph::Create(ctx, nullptr, p);
  ResultBox box(store, nullptr);
  m->PlaceContent(ctx, box);
  // A paragraph with a background puts itself into the box as the drawable, which is how it is
  // called to paint once its extent is known.
  ASSERT_EQ(box.m_drawable, static_cast<iDrawableBox*>(m));
  // Copied now because the block belongs to the box and is finished below, while Draw needs the
  // extent afterwards.
  const PaddingX4 extent = box.Block().m_extent;
  // Taken out so that finishing the box does not involve the paragraph's drawing. The test calls
  // Draw itself, with a log that holds nothing else.
  box.m_drawable = nullptr;
  box.SetPreMove(0, 0);
  box.FinalizeContent(false);
  out.calls.clear();
  CallLog drawn;
  m->Draw(extent, drawn, drawn);
  bool fill = false, rect = false;
  for (const std::string& c : drawn.calls) {
    // The log writes the colour as a decimal number, so the expected text is made from the same
    // value with to_string.
    fill = fill || c == "fill " + std::to_string(0xFFEEEEEEu);
    // The default rectangle is drawn as moves and lines from the start
    // indent: a first move of 400 units right.
    rect = rect || c.rfind("move 400 ", 0) == 0;
  }
  EXPECT_TRUE(fill);
  EXPECT_TRUE(rect);
  // A paragraph without background or borders has nothing to draw.
  SimpleParagraph* plain = doc.GetBody()->AddParagraph();
  plain->AppendText(StringRef("plain"));
  MutableParagraph* q = MutableParagraph::Create(ctx, nullptr, plain);
  // No drawable is offered at all, so a plain paragraph costs no call for painting.
  EXPECT_EQ(q->GetDrawableBox(), nullptr);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

// A placed heading leaves its text in the core under its level and under its style name, where
// fields in headers can find it. The tab in the text is stored as a space.
TEST(StyleReferences, HeadingsGiveTheirTextToRunningHeads) {
  SimpleFlowDocument doc;
  CallLog out;
  PromiseStream store(&out, nullptr);
  PaginationContextCore core(&store);
  core.SetUpFonts(PaginationFontOptions(), std::make_shared<FT::FreeTypeLibrary>());
  SimpleParagraph* p = doc.GetBody()->AddParagraph();
  auto style = doc.GetStyleManager().CreateParagraphStyle();
  style->SetOutlineLevel(0);
  style->SetName(StringRef("Heading 1"));
  p->SetStyleReference(style);
  p->AppendText(StringRef("Chapter\tOne"));
  PaginationCtx ctx(core);
  ctx.m_reach = PaddingX4(0, 0, 20000, 20000);
  ResultBox box(store, nullptr);
  MutableParagraph::Create(ctx, nullptr, p)->PlaceContent(ctx, box);
  box.SetPreMove(0, 0);
  box.FinalizeContent(false);
  // Outline level 0 is filed under index 1: the style counts from 0 and the headings from 1.
  EXPECT_EQ(core.m_dynamic.last_heading_by_level[1], "Chapter One");
  EXPECT_EQ(core.m_dynamic.last_text_by_style["Heading 1"], "Chapter One");
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

// Places the paragraph once in an area of the given width and returns the text actually shown,
// which can differ from the model's when a number has been rounded to fit.
std::string PlacedText(PaginationContextCore& core, PromiseStream& store, SimpleParagraph* p, Int32 width) {
  PaginationCtx ctx(core);
  ctx.m_reach = PaddingX4(0, 0, width, 20000);
  ResultBox box(store, nullptr);
  MutableParagraph* m = MutableParagraph::Create(ctx, nullptr, p);
  m->PlaceContent(ctx, box);
  std::string text;
  // Gathers the text from the layout paragraph before the box is finished, and from all lines, so
  // a wrapped text is returned whole.
  for (const auto& r : m->LastPlacedLines())
    for (const auto& piece : r.line.store.Pieces()) text += piece.text;
  if (box.IsValid()) {
    box.SetPreMove(0, 0);
    box.FinalizeContent(false);
  }
  return text;
}

TEST(FittedNumbers, NumbersRoundToTheirCell) {
  SimpleFlowDocument doc;
  CallLog out;
  PromiseStream store(&out, nullptr);
  PaginationContextCore core(&store);
  core.SetUpFonts(PaginationFontOptions(), std::make_shared<FT::FreeTypeLibrary>());
  SimpleParagraph* p = doc.GetBody()->AddParagraph();
  auto style = doc.GetStyleManager().CreateParagraphStyle();
  style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(10);
  p->SetStyleReference(style);
  // The number goes in as the text of a dynamic run. Its rounded form depends on the room and is
  // only worked out when lines are built.
  p->AddDynamicTextRun(FittedRoundedNumber)->SetText(StringRef("123.456789012"));
  // Past eleven characters a number is always rounded, to at most ten
  // digits with its separator.
  EXPECT_EQ(PlacedText(core, store, p, 20000), "123.456789");
  const std::string narrow = PlacedText(core, store, p, 30 * 40);
  EXPECT_FALSE(narrow.empty());
  // At 30 pt the number must be shorter than its 13 characters. How many digits remain depends on
  // the font, so only the start is fixed: the whole part may not change.
  EXPECT_LT(narrow.size(), 13u);
  EXPECT_EQ(narrow.rfind("123", 0), 0u);
  // Not a number: shown as it is.
  SimpleParagraph* q = doc.GetBody()->AddParagraph();
  q->SetStyleReference(style);
  q->AddDynamicTextRun(FittedRoundedNumber)->SetText(StringRef("abc"));
  // Text that cannot be read as a number passes through unrounded, although the width of 400 units
  // is only 10 pt.
  EXPECT_EQ(PlacedText(core, store, q, 400), "abc");
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

TEST(PositionalTabs, CentreAndEndOfTheLine) {
  SimpleFlowDocument doc;
  CallLog out;
  PromiseStream store(&out, nullptr);
  PaginationContextCore core(&store);
  core.SetUpFonts(PaginationFontOptions(), std::make_shared<FT::FreeTypeLibrary>());
  auto style = doc.GetStyleManager().CreateParagraphStyle();
  style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(11);
  // Gives each paragraph the same style and breaks it at 8000 units, so the expected places follow
  // from that width: the end at 8000, the middle at 4000.
  auto lines_of = [&](SimpleParagraph* p) {
    p->SetStyleReference(style);
    PaginationCtx ctx(core);
    return MutableParagraph::BreakIntoLines(ctx, BuildParagraphContent(*p, 0, &core), 8000);
  };
  // End of the line: the text after the tab ends flush with the line.
  SimpleParagraph* end = doc.GetBody()->AddParagraph();
  end->AddTextRun(StringRef("left"));
  // The kinds of positional tab used here are 1 for the start, 2 for the centre and 3 for the end.
  // They refer to the line itself and need no tab stop in the style.
  end->AddPositionalTab(3);
  end->AddTextRun(StringRef("right"));
  auto l = lines_of(end);
  ASSERT_EQ(l.size(), 1u);
  const PlacedPiece& r = l[0].store.Pieces().back();
  EXPECT_EQ(r.text, "right");
  // As with a right tab stop, the text is placed from its end: x plus width meets the line's
  // length.
  EXPECT_EQ(r.x + r.width, 8000);
  // Centre: the text after the tab is centred on the line.
  SimpleParagraph* mid = doc.GetBody()->AddParagraph();
  mid->AddPositionalTab(2);
  mid->AddTextRun(StringRef("title"));
  // Assigning anew replaces the lines that r refers to, so r must not be read from here on.
  l = lines_of(mid);
  ASSERT_EQ(l.size(), 1u);
  const PlacedPiece& t = l[0].store.Pieces().back();
  EXPECT_NEAR(t.x + t.width / 2, 4000, 1);
  // Start: nothing at the line's start, a new line after text.
  SimpleParagraph* start = doc.GetBody()->AddParagraph();
  start->AddPositionalTab(1);
  start->AddTextRun(StringRef("one"));
  start->AddPositionalTab(1);
  start->AddTextRun(StringRef("two"));
  l = lines_of(start);
  // The first tab stands at the line's start already and has no effect. The second follows "one",
  // and the start can only be reached again on a new line.
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].store.Pieces().at(0).x, 0);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

TEST(PositionalTabs, LeaderFillsTheGapAndTheCentreFollowsTheMarginFlag) {
  SimpleFlowDocument doc;
  CallLog out;
  PromiseStream store(&out, nullptr);
  PaginationContextCore core(&store);
  core.SetUpFonts(PaginationFontOptions(), std::make_shared<FT::FreeTypeLibrary>());
  auto style = doc.GetStyleManager().CreateParagraphStyle();
  style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(11);
  // An end tab with a dotted leader: dots run from "left" to "right".
  SimpleParagraph* dotted = doc.GetBody()->AddParagraph();
  dotted->SetStyleReference(style);
  dotted->AddTextRun(StringRef("left"));
  dotted->AddPositionalTab(3, false, StringRef("."));
  dotted->AddTextRun(StringRef("right"));
  // The leader and the flag survive a copy of the paragraph.
  auto* copy = static_cast<SimpleParagraph*>(dotted->CloneInto(*doc.GetBody(), 0, 0, Where()));
  ASSERT_NE(copy, nullptr);
  for (SimpleParagraph* p : {dotted, copy}) {
    PaginationCtx ctx(core);
    const auto l = MutableParagraph::BreakIntoLines(ctx, BuildParagraphContent(*p, 0, &core), 8000);
    ASSERT_EQ(l.size(), 1u);
    const auto& pieces = l[0].store.Pieces();
    const auto leader = std::find_if(pieces.begin(), pieces.end(), [](const PlacedPiece& x) { return x.tab_leader; });
    ASSERT_NE(leader, pieces.end());
    ASSERT_FALSE(leader->glyphs.empty());
    EXPECT_EQ(leader->glyphs.front().code, '.');
    const auto right =
        std::find_if(pieces.begin(), pieces.end(), [](const PlacedPiece& x) { return x.text == "right"; });
    ASSERT_NE(right, pieces.end());
    // The leader fills the gap completely: it ends on the unit where the text begins, even if the
    // dots themselves do not come out even.
    EXPECT_EQ(leader->x + leader->width, right->x);
    EXPECT_EQ(right->x + right->width, 8000);
  }
  // A centre tab on an indented line: the middle of the line itself when
  // relative to the margin, else the middle from the paragraph's edge.
  for (const bool relative : {true, false}) {
    SimpleParagraph* mid = doc.GetBody()->AddParagraph();
    mid->SetStyleReference(style);
    mid->AddPositionalTab(2, relative, StringRef());
    mid->AddTextRun(StringRef("title"));
    PaginationCtx ctx(core);
    // Uses the builder directly, because an origin other than 0 cannot be set through
    // BreakIntoLines.
    LineBuilder builder(BuildParagraphContent(*mid, 0, &core));
    LineSetup setup;
    setup.origin = 2000;
    setup.length = 8000;
    BuiltLine line;
    ASSERT_TRUE(builder.MakeNextLine(ctx, setup, line));
    const PlacedPiece& t = line.store.Pieces().back();
    // The line starts 2000 from the paragraph's edge and is 8000 long. Its own middle is 4000.
    // Measured from the edge the middle is (2000 + 8000) / 2 = 5000, which lies at 3000 on the
    // line.
    EXPECT_NEAR(t.x + t.width / 2, relative ? 4000 : 3000, 1) << relative;
  }
}

TEST(LongWords, SpacesAtTheEndHangPastTheLinesEnd) {
  SimpleFlowDocument doc;
  PaginationContextCore core;
  core.SetUpFonts(PaginationFontOptions(), std::make_shared<FT::FreeTypeLibrary>());
  auto style = doc.GetStyleManager().CreateParagraphStyle();
  style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(11);
  // Width of a text that has to fit on one line. Only fonts are needed for this, so the core has
  // no stream.
  const auto width = [&](const char* text) {
    SimpleParagraph* p = doc.GetBody()->AddParagraph();
    p->SetStyleReference(style);
    p->AppendText(StringRef(text));
    PaginationCtx ctx(core);
    const auto lines = MutableParagraph::BreakIntoLines(ctx, BuildParagraphContent(*p, 0, &core), 400 * 40);
    EXPECT_EQ(lines.size(), 1u) << text;
    return lines.empty() ? 0 : lines[0].width;
  };
  const Int32 word = width("word");
  EXPECT_GT(word, 0);
  // Spaces, en and em spaces at the end take no room; a letter after them
  // does.
  EXPECT_EQ(width("word "), word);
  EXPECT_EQ(width("word \xE2\x80\x82\xE2\x80\x83"), word);
  // The same em space counts as soon as a letter follows, so whether a space hangs can only be
  // decided at the end of the line.
  EXPECT_GT(width("word \xE2\x80\x83x"), word);
}

TEST(LongWords, AWordOfAnyLengthBreaksIntoFullLines) {
  SimpleFlowDocument doc;
  PaginationContextCore core;
  core.SetUpFonts(PaginationFontOptions(), std::make_shared<FT::FreeTypeLibrary>());
  auto style = doc.GetStyleManager().CreateParagraphStyle();
  style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(11);
  // Two-byte characters among the letters: windows are cut between
  // characters, never inside one.
  std::string word;
  for (int i = 0; i < 100000; ++i) {
    // Puts a two-byte é in every seventh place. The word is thus about 114,000 bytes long for
    // 100,000 characters, and byte and character positions soon differ.
    if (i % 7 == 3) {
      word += "\xC3\xA9";
    } else {
      word += static_cast<char>('a' + i % 26);
    }
  }
  SimpleParagraph* p = doc.GetBody()->AddParagraph();
  p->SetStyleReference(style);
  p->AppendText(StringRef(word));
  PaginationCtx ctx(core);
  const auto lines = MutableParagraph::BreakIntoLines(ctx, BuildParagraphContent(*p, 0, &core), 200 * 40);
  // The lower bound makes sure that the word really was broken many times and did not end up as
  // one overlong line.
  ASSERT_GT(lines.size(), 100u);
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].width, 200 * 40) << i;
    // Every line but the last is nearly full.
    if (i + 1 < lines.size()) {
      // Lines at least 190 of 200 pt wide show that the cut is made at the last letter that fits.
      // The last line only holds what is left over.
      EXPECT_GT(lines[i].width, 190 * 40) << i;
    }
    for (const auto& piece : lines[i].store.Pieces()) text += piece.text;
  }
  // Comparing sizes first gives a short message. The equality is checked as a bool, which keeps a
  // failure from printing two texts of over 100,000 bytes.
  ASSERT_EQ(text.size(), word.size());
  EXPECT_TRUE(text == word);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

TEST(ListLabels, RightAlignedLabelsEndAtTheFirstLineStart) {
  SimpleFlowDocument doc;
  PaginationContextCore core;
  core.SetUpFonts(PaginationFontOptions(), std::make_shared<FT::FreeTypeLibrary>());
  auto list_style = doc.GetStyleManager().CreateListStyle();
  list_style.Resolve()->GetOrCreateLevel(0).SetFormat(StringRef("{0}."));
  auto para = doc.GetStyleManager().CreateParagraphStyle();
  para->SetFontFace(StringRef("Liberation Serif")).SetFontSize(11);
  para->SetStartIndent(36).SetTextIndent(-18);
  SimpleParagraph* p = doc.GetBody()->AddParagraph();
  p->SetStyleReference(para);
  p->AppendText(StringRef("item"));
  p->StartNewList(list_style);
  PaginationCtx ctx(core);
  // Builds the content anew on each call, so a changed list level takes effect. The deduced return
  // type makes a copy of the pieces, which therefore outlive the lines they come from.
  auto first_piece = [&]() {
    const auto lines = MutableParagraph::BreakIntoLines(ctx, BuildParagraphContent(*p, 0, &core), 8000);
    return lines.at(0).store.Pieces();
  };
  auto left = first_piece();
  ASSERT_GE(left.size(), 2u);
  EXPECT_EQ(left[0].x, 0);
  // Right-aligned: the label ends where the first line starts; the text
  // still goes to the next stop.
  list_style.Resolve()->GetLevel(0).SetJustification(2);
  auto right = first_piece();
  ASSERT_GE(right.size(), 2u);
  EXPECT_TRUE(right[0].label);
  // The label ends at 0, so it starts at a negative x and hangs out to the left of the line, into
  // the room the indent leaves.
  EXPECT_EQ(right[0].x + right[0].width, 0);
  // Only the label moves. The text keeps its stop, so items stay in line however wide their
  // numbers are.
  EXPECT_EQ(right.back().x, left.back().x);
  list_style.Resolve()->GetLevel(0).SetJustification(3);
  auto centre = first_piece();
  EXPECT_NEAR(centre[0].x + centre[0].width / 2, 0, 1);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

// ---- Paragraphs meeting the ends of pages and columns -------------------------------------

#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/impl/MutableSection.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"

namespace kyv {
namespace Layout {
namespace {

// Each page's words, cut at spaces, at gaps wider than a point and where
// the line changes.
std::vector<std::vector<std::string>> PageWords(const GlyphPages& out) {
  // Works on the glyphs in the order they were drawn, which is the reading order as long as the
  // text runs from left to right. A word cut at a line's end would come out as two, so tests
  // comparing whole words use short ones.
  std::vector<std::vector<std::string>> pages;
  for (const auto& page : out.pages) {
    std::vector<std::string> words;
    std::string word;
    const GlyphPages::Glyph* prev = nullptr;
    auto flush = [&] {
      if (!word.empty()) words.push_back(word);
      word.clear();
    };
    for (const auto& g : page) {
      if (g.code == ' ') {
        flush();
        // Forgetting the glyph before the space keeps the next word from being measured against
        // it.
        prev = nullptr;
        continue;
      }
      // A new baseline or more than 40 units, one point, between the end of one glyph and the
      // start of the next begins a new word. This also parts words with no space glyph between
      // them, such as those on both sides of a tab or in two columns.
      if (prev != nullptr && (g.y != prev->y || g.x > prev->x + prev->advance + 40)) flush();
      word += static_cast<char>(g.code);
      prev = &g;
    }
    // The page's last word has no space after it and must be stored before the page is closed.
    flush();
    pages.push_back(std::move(words));
  }
  return pages;
}

std::vector<std::string> AllWords(const std::vector<std::vector<std::string>>& pages) {
  std::vector<std::string> all;
  for (const auto& p : pages) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A document of numbered words (each one different), on Letter pages with
// one-inch margins: the body is 648 pt high.
struct WordDoc {
  // Letter size less an inch on each side leaves 468 by 648 pt. The heights of the boxes used
  // below are chosen against these 648 pt.
  WordDoc() {
    doc.SetPageSize(8.5, 11);
    doc.SetPageMargins(1, 1, 1, 1);
  }
  // The number in each word is the count of words so far in the document, so no two are alike and
  // a lost, repeated or misplaced one shows up in a comparison. The expected list grows in the
  // order of the calls, so paragraphs should be added in reading order.
  SimpleParagraph* Add(iContentNode& parent, const char* prefix, int words, double size = 11) {
    std::string text;
    for (int i = 0; i < words; ++i) {
      std::string w(prefix);
      w += std::to_string(expected.size());
      if (i) text += ' ';
      text += w;
      expected.push_back(std::move(w));
    }
    SimpleParagraph* p = parent.AddParagraph();
    auto style = doc.GetStyleManager().CreateParagraphStyle();
    style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(size);
    p->SetStyleReference(style);
    p->AppendText(StringRef(text));
    return p;
  }
  // A box of fixed height without any text. It uses up room on the page but adds no glyphs, so a
  // page holding nothing else has an empty word list.
  static void AddFixedBox(iContentNode& parent, double height_pt) {
    SimpleBox* b = parent.AddBox();
    b->fixed_height = static_cast<Fwips>(height_pt * 40);
    b->background_argb = 0xff808080;
  }
  // Paginates; the run must succeed.
  std::vector<std::vector<std::string>> Run() {
    PaginationDescription description(doc.GetDefaultSectionDescription());
    ConversionRunInfo info;
    EXPECT_TRUE(doc.PaginateAll(description, out, &info)) << (info.Errors().empty() ? "" : info.Errors()[0]);
    return PageWords(out);
  }
  SimpleFlowDocument doc;
  std::vector<std::string> expected;
  GlyphPages out;
};

constexpr Int32 kTop = 72 * 40;

// The box takes 640 of 648 pt and the remaining 8 are too low for a line of 11 pt text. In each of
// the four layouts the paragraph has to leave this rest empty and begin at the top of the next
// place, without losing a word.
TEST(PageEnds, AParagraphWithoutRoomForOneLineMovesWhole) {
  // Onto the next page.
  {
    WordDoc w;
    DocumentSection* s = w.doc.GetCurrentSection();
    WordDoc::AddFixedBox(*s, 640);
    w.Add(*s, "a", 40);
    const auto pages = w.Run();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[0].empty());
    EXPECT_EQ(pages[1], w.expected);
    ASSERT_FALSE(w.out.pages[1].empty());
    // The first baseline lies within 20 pt of the top margin, so nothing of the unused rest or of
    // a space is carried over to the new page.
    EXPECT_LT(w.out.pages[1].front().y, kTop + 20 * 40);  // first line at the top
  }
  // Into the next column.
  {
    WordDoc w;
    DocumentSection* s = w.doc.GetCurrentSection();
    s->columns = {DocumentSection::Column{0, 0, false}, DocumentSection::Column{0, 0, false}};
    WordDoc::AddFixedBox(*s, 640);
    w.Add(*s, "b", 40);
    const auto pages = w.Run();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], w.expected);
    // Half of the 612 pt page width. One glyph left of it would mean that a line was squeezed in
    // below the box.
    for (const auto& g : w.out.pages[0]) EXPECT_GE(g.x, 306 * 40);  // the second column's left edge
    EXPECT_LT(w.out.pages[0].front().y, kTop + 20 * 40);
  }
  // Inside a box of its own, which goes on on the next page.
  {
    WordDoc w;
    DocumentSection* s = w.doc.GetCurrentSection();
    WordDoc::AddFixedBox(*s, 640);
    SimpleBox* box = s->AddBox();
    w.Add(*box, "c", 300);
    w.Add(*s, "d", 10);
    const auto pages = w.Run();
    ASSERT_GE(pages.size(), 2u);
    // The inner box may start on the first page, but no text may appear there.
    EXPECT_TRUE(pages[0].empty());
    EXPECT_EQ(AllWords(pages), w.expected);
  }
  // Inside a box kept together and taller than a page: the box moves to
  // the next page, where it splits as it must.
  {
    WordDoc w;
    DocumentSection* s = w.doc.GetCurrentSection();
    WordDoc::AddFixedBox(*s, 200);
    SimpleBox* box = s->AddBox();
    box->keep_together = true;
    w.Add(*box, "e", 1500);
    w.Add(*s, "f", 10);
    const auto pages = w.Run();
    ASSERT_GE(pages.size(), 3u);
    // Keeping together cannot be honoured for content taller than a page. The upper bound catches
    // a layout that goes on moving the box to yet another page.
    EXPECT_LE(pages.size(), 8u);
    EXPECT_TRUE(pages[0].empty());
    EXPECT_EQ(AllWords(pages), w.expected);
  }
}

TEST(PageEnds, ParagraphsTallerThanAPageSplitWithEveryWordOnce) {
  struct Case {
    int columns;
    bool keep_together;
    double box_before;  // points; 0 for none
  };
  // The rows combine one and two columns with and without keeping together. The last box leaves
  // just 3 pt, so the long paragraph cannot place its first line below it.
  const Case cases[] = {{1, false, 0}, {2, false, 0}, {1, true, 100}, {2, true, 300}, {1, false, 645}};
  for (const Case& c : cases) {
    WordDoc w;
    DocumentSection* s = w.doc.GetCurrentSection();
    if (c.columns == 2) s->columns = {DocumentSection::Column{0, 0, false}, DocumentSection::Column{0, 0, false}};
    if (c.box_before > 0) WordDoc::AddFixedBox(*s, c.box_before);
    SimpleParagraph* p = w.Add(*s, "w", 2500);
    p->GetParagraphStyle()->SetKeepLinesTogether(c.keep_together);
    w.Add(*s, "z", 30);
    const auto pages = w.Run();
    EXPECT_GE(pages.size(), c.columns == 2 ? 2u : 4u) << c.columns << c.keep_together;
    EXPECT_LE(pages.size(), 12u);
    EXPECT_EQ(AllWords(pages), w.expected) << c.columns << c.keep_together;
    // A paragraph kept together that cannot fit below the box starts at
    // the top of the next column or page and then splits.
    if (c.keep_together) {
      // In two columns the text has to start in the second. In one column text would start at 72
      // pt, so the check can only hold if the first page has no glyphs at all.
      for (const auto& g : w.out.pages[0]) EXPECT_GE(g.x, 306 * 40) << c.columns;
    }
    // The first page is left out because it may hold nothing but the box.
    for (size_t i = 1; i < pages.size(); ++i) EXPECT_FALSE(pages[i].empty()) << i;
    for (const auto& page : w.out.pages)
      for (const auto& g : page) {
        EXPECT_GT(g.y, kTop);
        EXPECT_LE(g.y, (792 - 72) * 40);
      }
  }
}

TEST(PageEnds, HeadingsKeptWithTheirParagraphsNeverEndAPage) {
  for (int columns : {1, 2}) {
    WordDoc w;
    DocumentSection* s = w.doc.GetCurrentSection();
    if (columns == 2) s->columns = {DocumentSection::Column{0, 0, false}, DocumentSection::Column{0, 0, false}};
    for (int i = 0; i < 40; ++i) {
      SimpleParagraph* h = w.Add(*s, "h", 1 + i % 3, 16);
      h->GetParagraphStyle()->SetKeepWithNext(true);
      // Between 15 and 154 words, in changing order, so headings come to lie at many different
      // heights and some of them near the foot of a page.
      SimpleParagraph* b = w.Add(*s, "b", 15 + (i * 37) % 140);
      b->GetParagraphStyle()->SetOrphanLineLimit(2).SetWidowLineLimit(2);
    }
    const auto pages = w.Run();
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(AllWords(pages), w.expected) << columns;
    for (size_t i = 0; i + 1 < pages.size(); ++i) {
      ASSERT_FALSE(pages[i].empty()) << i;
      // The words of headings begin with "h", so the last word of a page tells whether a heading
      // was left behind there. The last page is not checked, as nothing has to follow it.
      EXPECT_NE(pages[i].back()[0], 'h') << columns << " page " << i;
    }
  }
}

TEST(PageEnds, LinesTallerThanThePageArePlacedOneAPage) {
  WordDoc w;
  DocumentSection* s = w.doc.GetCurrentSection();
  // Words of one letter, so that none is broken inside.
  SimpleParagraph* big = s->AddParagraph();
  auto style = w.doc.GetStyleManager().CreateParagraphStyle();
  // At 700 pt a line is higher than the 648 pt body and can never fit. It has to be placed
  // nevertheless when it stands first on a page, or the run would not come to an end.
  style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(700);
  big->SetStyleReference(style);
  big->AppendText(StringRef("i j l"));
  // Set before the next Add, which numbers its words from the size of this list and appends to it.
  w.expected = {"i", "j", "l"};
  w.Add(*s, "z", 5);
  const auto pages = w.Run();
  EXPECT_EQ(AllWords(pages), w.expected);
  EXPECT_LE(pages.size(), 4u);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

// The footer's characters of each page (baselines below the body).
std::vector<std::string> FooterTexts(const GlyphPages& out) {
  std::vector<std::string> texts;
  for (const auto& page : out.pages) {
    std::string t;
    for (const auto& g : page)
      if (g.y > (792 - 72) * 40 && g.code != ' ') t += static_cast<char>(g.code);
    texts.push_back(t);
  }
  return texts;
}

void AddPageFooter(SimpleFlowDocument& doc, DocumentSection& s, const char* label, DynamicContentType count) {
  auto style = doc.GetStyleManager().CreateParagraphStyle();
  style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(9);
  // Even and odd pages have footers of their own. Both get the same content, otherwise every
  // second page would be without one.
  for (Int32 variant : {PageEven, PageOdd}) {
    SimpleParagraph* p = s.GetOrCreateHeaderFooter(2, variant)->AddParagraph();
    p->SetStyleReference(style);
    p->AppendText(StringRef(label));
    p->AddDynamicTextRun(PageNum);
    p->AppendText(StringRef("/"));
    // The count is a parameter, so one section can show the pages of the document and another its
    // own.
    p->AddDynamicTextRun(count);
  }
}

TEST(PageNumberFields, FootersShowEachPageNumberAndTheFinalCounts) {
  WordDoc w;
  DocumentSection* a = w.doc.GetCurrentSection();
  // Two boxes of 640 pt do not fit on one page of 648, so each box makes a page: three in the
  // first section and two in the second.
  for (int i = 0; i < 3; ++i) WordDoc::AddFixedBox(*a, 640);
  AddPageFooter(w.doc, *a, "p", TotalNumPages);
  DocumentSection* b = w.doc.AddBodySection();
  for (int i = 0; i < 2; ++i) WordDoc::AddFixedBox(*b, 640);
  AddPageFooter(w.doc, *b, "q", SectionTotalNumPages);
  PaginationDescription description(w.doc.GetDefaultSectionDescription());
  SimpleSectionDescription& da = description.SectionDescriptionFor(a);
  // The defaults are copied in first and changed afterwards. The other way round they would
  // overwrite the number format.
  da = w.doc.GetDefaultSectionDescription();
  da.page_number_format = LowerRoman;
  SimpleSectionDescription& db = description.SectionDescriptionFor(b);
  db = w.doc.GetDefaultSectionDescription();
  db.first_page_number = 1;
  ConversionRunInfo info;
  ASSERT_TRUE(w.doc.PaginateAll(description, w.out, &info));
  // Counts come in the section's own format.
  EXPECT_EQ(FooterTexts(w.out), (std::vector<std::string>{"pi/v", "pii/v", "piii/v", "q1/2", "q2/2"}));
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

TEST(PageNumberFields, KeepingParityInsertsABlankPageOrShiftsTheNumbers) {
  struct Case {
    bool keep;
    Int32 first_a;  // first page number of the first section (0: none)
    std::vector<std::string> footers;
  };
  const Case cases[] = {
      {false, 0, {"p1/N", "q1/N"}},
      // Number 1 would fall on page 2: a blank page goes before it.
      {true, 0, {"p1/N", "", "q1/N"}},
      // The first page cannot move: the numbers keep the first one's offset.
      {true, 2, {"p2/N", "q1/N"}},
  };
  for (const Case& c : cases) {
    WordDoc w;
    DocumentSection* a = w.doc.GetCurrentSection();
    WordDoc::AddFixedBox(*a, 640);
    AddPageFooter(w.doc, *a, "p", TotalNumPages);
    DocumentSection* b = w.doc.AddBodySection();
    WordDoc::AddFixedBox(*b, 640);
    AddPageFooter(w.doc, *b, "q", TotalNumPages);
    PaginationDescription description(w.doc.GetDefaultSectionDescription());
    SimpleSectionDescription& da = description.SectionDescriptionFor(a);
    da = w.doc.GetDefaultSectionDescription();
    // Without a number of its own the first section starts at 1. With 2 the first page already has
    // an even number on an odd page, so number 1 on page 2 keeps the same offset and needs no
    // blank page.
    if (c.first_a != 0) da.first_page_number = c.first_a;
    SimpleSectionDescription& db = description.SectionDescriptionFor(b);
    db = w.doc.GetDefaultSectionDescription();
    db.first_page_number = 1;
    ConversionRunInfo info;
    auto pagination = w.doc.CreatePagination(description, w.out, &info);
    SimplePaginationOptions options;
    options.keep_page_parity = c.keep;
    // Options have to be in place before the first page is made, since blank pages are inserted
    // while paginating.
    pagination->SetOptions(options);
    while (pagination->PaginateNextPage()) {
    }
    pagination->Finish();
    EXPECT_FALSE(pagination->Failed());
    EXPECT_EQ(FooterTexts(w.out), c.footers) << c.keep << c.first_a;
  }
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

TEST(SectionBreaks, NextColumnSectionsGoOnInTheNextColumnOfTheOlderMode) {
  // 15 is the first version of the newer behaviour, so the two values lie on either side of the
  // limit.
  for (Int32 compat : {14, 15}) {
    WordDoc w;
    const std::vector<DocumentSection::Column> two = {DocumentSection::Column{0, 0, false},
                                                      DocumentSection::Column{0, 0, false}};
    DocumentSection* a = w.doc.GetCurrentSection();
    a->columns = two;
    w.Add(*a, "a", 30);
    // Number of words in the first section, taken before the second adds its own, so the share of
    // the second on the page can be worked out.
    const size_t a_words = w.expected.size();
    DocumentSection* b = w.doc.AddBodySection();
    b->columns = two;
    b->page_break_type = SectionBreakNextColumn;
    w.Add(*b, "b", 30);
    PaginationDescription description(w.doc.GetDefaultSectionDescription());
    ConversionRunInfo info;
    auto pagination = w.doc.CreatePagination(description, w.out, &info);
    // The version is set on the core between creating the pagination and its first page, because
    // the section break is judged by it during the run.
    pagination->Core().m_compat_version = compat;
    while (pagination->PaginateNextPage()) {
    }
    pagination->Finish();
    EXPECT_FALSE(pagination->Failed());
    const auto pages = PageWords(w.out);
    EXPECT_EQ(AllWords(pages), w.expected) << compat;
    if (compat < 15) {
      // The second section starts at the top of the first one's second column.
      ASSERT_EQ(pages.size(), 1u);
      std::vector<GlyphPages::Glyph> right;
      for (const auto& g : w.out.pages[0])
        if (g.x >= 306 * 40) right.push_back(g);
      ASSERT_FALSE(right.empty());
      EXPECT_LT(right.front().y, kTop + 20 * 40);
      EXPECT_EQ(pages[0].size() - a_words, 30u);
      EXPECT_LT(w.out.pages[0].front().x, 306 * 40);
    } else {
      // Today's documents start it on a new page.
      EXPECT_EQ(pages.size(), 2u);
    }
  }
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

// ---- Footnotes from the model ---------------------------------------------------------------

#include "Layout/FlowDocument/SimpleReference.h"

namespace kyv {
namespace Layout {
namespace {

// Note marks come out as words of digits alone. The words of WordDoc start with a letter, so the
// two cannot be confused.
bool IsNumber(const std::string& w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> WithoutMarks(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (const std::string& w : words)
    if (!IsNumber(w)) out.push_back(w);
  return out;
}

// A footnote on `p` whose body is `words` numbered words.
SimpleReference* AddNote(WordDoc& w, SimpleParagraph& p, const char* prefix, int words) {
  // The note's words go into the same expected list at the moment of the call, between the words
  // of the body. Tests that check the order have to put them where the page shows them.
  SimpleReference* ref = p.AddFootnote();
  w.Add(*ref->GetNoteContent(), prefix, words, 9);
  return ref;
}

TEST(ModelFootnotes, TwoNotesSitBelowTheBodyOfTheirPageInOrder) {
  WordDoc w;
  DocumentSection* s = w.doc.GetCurrentSection();
  SimpleParagraph* p = w.Add(*s, "a", 20);
  // Positions in the expected list before and after the first note. They allow the body and the
  // two notes to be taken apart again below.
  const size_t body1 = w.expected.size();
  AddNote(w, *p, "x", 6);
  const size_t note1_end = w.expected.size();
  p->AddTextRun(StringRef(" more"));
  w.expected.push_back("more");
  AddNote(w, *p, "y", 6);
  w.Add(*s, "b", 20);
  const auto pages = w.Run();
  ASSERT_EQ(pages.size(), 1u);
  // The body's words, then the notes' words in order, each once.
  std::vector<std::string> want(w.expected.begin(), w.expected.begin() + body1);
  want.push_back("more");
  want.insert(want.end(), w.expected.end() - 20, w.expected.end());
  want.insert(want.end(), w.expected.begin() + body1, w.expected.begin() + note1_end);
  want.insert(want.end(), w.expected.begin() + note1_end + 1, w.expected.end() - 20);
  EXPECT_EQ(WithoutMarks(pages[0]), want);
  // The marks: 1 and 2 in the text, then leading their notes.
  std::vector<std::string> marks;
  for (const std::string& word : pages[0])
    if (IsNumber(word)) marks.push_back(word);
  // Each number appears twice: where the text refers to the note and in front of the note itself.
  EXPECT_EQ(marks, (std::vector<std::string>{"1", "2", "1", "2"}));
  // The notes sit below the body text, inside the bottom margin.
  Int32 body_foot = 0, note_top = 0x7fffffff;
  for (const auto& g : w.out.pages[0]) {
    EXPECT_LE(g.y, (792 - 72) * 40);
    // The letters x and y occur in the notes alone and a and b in the body alone; "more" has none
    // of them. This lets single glyphs be assigned without looking at words.
    if (g.code == 'x' || g.code == 'y') note_top = std::min(note_top, g.y);
    if (g.code == 'a' || g.code == 'b') body_foot = std::max(body_foot, g.y);
  }
  // The body is only a few lines high. A distance of 200 pt shows that the notes stand at the foot
  // of the page and not directly below the text.
  EXPECT_GT(note_top, body_foot + 200 * 40);  // at the foot, far below two short paragraphs
}

TEST(ModelFootnotes, AReferenceOnAFullPagesLastLineKeepsItsNoteNothingLost) {
  // Short notes stay with their line wherever it goes; a note too tall for
  // the room left beside the body goes on on the next page.
  for (const auto& [note_words, fill] : std::vector<std::pair<int, int>>{
           {40, 560}, {40, 590}, {40, 602}, {40, 614}, {40, 620}, {40, 632}, {40, 638}, {700, 200}, {700, 400}}) {
    WordDoc w;
    DocumentSection* s = w.doc.GetCurrentSection();
    WordDoc::AddFixedBox(*s, fill);
    SimpleParagraph* p = w.Add(*s, "a", 12);
    const std::string before_mark = w.expected.back();
    // Worked out before the note is added, since the word will carry the number that the list has
    // reached now.
    const std::string first_note_word = "x" + std::to_string(w.expected.size());
    AddNote(w, *p, "x", note_words);
    p->AddTextRun(StringRef(" after"));
    w.expected.push_back("after");
    w.Add(*s, "b", 30);
    const auto pages = w.Run();
    ASSERT_FALSE(pages.empty()) << fill;
    std::vector<std::string> all = WithoutMarks(AllWords(pages));
    std::vector<std::string> want = w.expected;
    // Where a note is split or moved, its words can come before or after those of the body.
    // Sorting leaves the question whether each word is there exactly once.
    std::sort(all.begin(), all.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(all, want) << fill;
    // 99 stands for not found and is more than the pages of these documents. A lost mark therefore
    // fails the comparisons below, as does a lost note.
    size_t mark_page = 99, note_page = 99;
    for (size_t i = 0; i < pages.size(); ++i) {
      for (const std::string& word : pages[i]) {
        if (word == before_mark) mark_page = i;
        // Keeps the first page on which the note's first word appears.
        if (word == first_note_word && note_page == 99) note_page = i;
      }
      for (const auto& g : w.out.pages[i]) EXPECT_LE(g.y, (792 - 72) * 40) << fill << " page " << i;
    }
    EXPECT_LE(mark_page, note_page) << fill;
    // A note may start on the page of its mark or on the next one, but neither earlier nor later.
    EXPECT_LE(note_page, mark_page + 1) << fill;
    if (note_words == 700 && fill == 400) {
      EXPECT_EQ(note_page, 1u);  // no room beside the body: moved on with its line
    }
  }
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

// Targets inside a long paragraph land on the page of the line holding the
// run they follow: in order, from the first page to the last, none lost.
TEST(InlineTargets, EachLandsOnThePageOfItsLine) {
  SimpleFlowDocument doc;
  SimpleParagraph* p = doc.GetCurrentSection()->AddParagraph();
  constexpr Int32 kRuns = 1500;
  for (Int32 i = 0; i < kRuns; ++i) {
    SimpleTextRun* run = p->AddTextRun(StringRef("word" + std::to_string(i) + " "));
    // The target is tied to the run it follows and not to the paragraph. A paragraph over several
    // pages would otherwise have one page for all of them.
    p->AddInlineReferenceTarget(i, run);
  }
  PaginationDescription description(doc.GetDefaultSectionDescription());
  ConversionRunInfo info;
  NullContentStream out;
  std::unique_ptr<SimplePagination> pagination = doc.CreatePagination(description, out, &info);
  Int32 pages = 0;
  while (pagination->PaginateNextPage()) ++pages;
  pagination->Finish();
  // With a single page the order of the targets would prove nothing.
  ASSERT_GT(pages, 1);
  // Read after Finish, when the pages of the whole run are known. The table maps each target's id
  // to a page number that starts at 1.
  const ReferencePageTable table = pagination->ReferencePages();
  ASSERT_EQ(table.numbers.size(), static_cast<size_t>(kRuns));
  Int32 last = 1;
  for (Int32 i = 0; i < kRuns; ++i) {
    const auto it = table.numbers.find(i);
    ASSERT_NE(it, table.numbers.end()) << i;
    // Page numbers may repeat but not go back, because the targets are visited in text order.
    EXPECT_GE(it->second, last) << i;
    last = it->second;
  }
  EXPECT_EQ(table.numbers.at(0), 1);
  // The last target has to be on the last page, which together with the first on page 1 shows that
  // the targets spread over the whole document.
  EXPECT_EQ(table.numbers.at(kRuns - 1), pages);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
