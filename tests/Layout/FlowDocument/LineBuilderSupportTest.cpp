// The small routines of line building: symbol classes, link markers, named
// texts, the grid pitch, the spreading of free length, the look-ahead, run
// widths and the note separator lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CallLog.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/impl/ContentStream/PromiseStream.h"
#include "Layout/FlowDocument/impl/LineBuilder.h"
#include "Layout/FlowDocument/impl/LineBuilderSupport.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/ParagraphElement.h"

namespace kyv {
namespace Layout {
namespace {

using testing::CallLog;

std::vector<std::pair<Int32, std::string>> Runs(const std::string& text, const std::vector<CodePointRange>& set) {
  std::vector<std::pair<Int32, std::string>> out;
  for (const SymbolClassRun& r : SegmentBySymbolClass(StringRef(text), set))
    out.emplace_back(r.symbol_class, r.text.ToStdString());
  return out;
}

TEST(SymbolClasses, RunsSplitWhereTheClassChanges) {
  using R = std::vector<std::pair<Int32, std::string>>;
  const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600
  const std::string arrow = "\xE2\x86\x92";       // U+2192
  const std::string bom = "\xEF\xBB\xBF";         // U+FEFF
  EXPECT_EQ(Runs("", {}), R{});
  EXPECT_EQ(Runs("ab", {}), (R{{0, "ab"}}));
  // A space between two emoji keeps them in one run.
  EXPECT_EQ(Runs("a" + smile + " " + smile + "b", {}), (R{{0, "a"}, {2, smile + " " + smile}, {0, "b"}}));
  // An invisible character joins whatever run it is in.
  EXPECT_EQ(Runs(arrow + bom + arrow, {}), (R{{2, arrow + bom + arrow}}));
  EXPECT_EQ(Runs("x" + bom + arrow, {}), (R{{0, "x" + bom}, {2, arrow}}));
  // The given set comes first: a symbol font covering 'b' to 'c' and the arrow.
  const std::vector<CodePointRange> set = {{'b', 2}, {0x2192, 1}};
  EXPECT_EQ(Runs("abcd" + arrow, set), (R{{0, "a"}, {1, "bc"}, {0, "d"}, {1, arrow}}));
  // Block edges: U+2200 is past the arrows, U+1F0FF inside the tiles.
  EXPECT_EQ(SymbolClassOf(0x21FF, {}), 2);
  EXPECT_EQ(SymbolClassOf(0x2200, {}), 0);
  EXPECT_EQ(SymbolClassOf(0x1F0FF, {}), 2);
  EXPECT_EQ(SymbolClassOf(0x1F100, {}), 0);
  EXPECT_EQ(SymbolClassOf(0x1FBFF, {}), 2);
}

TEST(LinkMarkers, RegionAndCommentsAroundTheContent) {
  CallLog log;
  BeginLinkMarkers(StringRef("https://example.org/"), 7, log);
  EndLinkMarkers(StringRef("https://example.org/"), 7, log);
  BeginLinkMarkers(StringRef("@bookmark"), 8, log);
  EndLinkMarkers(StringRef("@bookmark"), 8, log);
  // An empty target writes no region and no comment.
  BeginLinkMarkers(StringRef(""), 9, log);
  EndLinkMarkers(StringRef(""), 9, log);
  ASSERT_EQ(log.calls.size(), 8u);
  EXPECT_NE(log.calls[0].find("<<Link::7>>"), std::string::npos);
  EXPECT_EQ(log.calls[1], "signal {{URL}}https://example.org/");
  EXPECT_EQ(log.calls[2], "signal {{URL_END}}https://example.org/");
  EXPECT_NE(log.calls[3].find("<<Link::7>>"), std::string::npos);
  EXPECT_EQ(log.calls[5], "signal {{REF}}@bookmark");
  EXPECT_EQ(log.calls[6], "signal {{REF_END}}@bookmark");
}

TEST(NamedTexts, ARebuiltLineCollectsIntoTheOtherText) {
  NamedTextBuffers texts;
  texts.SelectTextBuffer(StringRef("title")) = "first";
  EXPECT_EQ(*texts.Kept(StringRef("title")), "first");
  // The first text holds something: collecting goes to the second.
  texts.SelectTextBuffer(StringRef("title")) = "second";
  EXPECT_EQ(*texts.Kept(StringRef("title")), "first");
  EXPECT_EQ(*texts.Collected(StringRef("title")), "second");
  texts.SwapTextBuffers();
  EXPECT_EQ(*texts.Kept(StringRef("title")), "second");
  EXPECT_EQ(*texts.Collected(StringRef("title")), "first");
  // An entry marked to forget drops its first text instead of swapping.
  texts.SetForget(StringRef("title"), true);
  texts.SwapTextBuffers();
  EXPECT_EQ(*texts.Kept(StringRef("title")), "");
  EXPECT_EQ(*texts.Collected(StringRef("title")), "first");
  EXPECT_EQ(texts.Kept(StringRef("other")), nullptr);
}

TEST(GridPitch, OnlyModeOneSmallTextAndAskingContextsSnap) {
  EXPECT_EQ(GridLinePitch(1, 12, true, 18), 720);
  EXPECT_EQ(GridLinePitch(1, 14.99, true, 15.3), 612);
  EXPECT_EQ(GridLinePitch(1, 15, true, 18), 0);
  EXPECT_EQ(GridLinePitch(2, 12, true, 18), 0);
  EXPECT_EQ(GridLinePitch(1, 12, false, 18), 0);
  EXPECT_EQ(GridLinePitch(1, 12, true, -3), 0);
}

TEST(LineSpace, FreeLengthSpreadsOverGapsWithTheRemainderFirst) {
  struct Case {
    Int32 d, gaps;
    bool only_short;
    std::vector<Int32> extras;
  };
  const std::vector<Case> cases = {
      {10, 3, false, {4, 3, 3}},
      {-10, 3, false, {-4, -3, -3}},
      {-10, 3, true, {-4, -3, -3}},
      {10, 3, true, {}},   // only a line that is too long is squeezed
      {0, 3, true, {}},
      {10, 0, false, {}},  // no gaps: nothing to spread
      {2, 4, false, {1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<Int32> extras;
    EXPECT_EQ(DistributeLineSpace(c.d, c.gaps, c.only_short, extras), c.d);
    EXPECT_EQ(extras, c.extras) << c.d << "/" << c.gaps;
  }
}

std::shared_ptr<ParagraphContent> Items(std::initializer_list<InlineItem::Kind> kinds) {
  auto content = std::make_shared<ParagraphContent>();
  for (InlineItem::Kind k : kinds) {
    InlineItem item;
    item.kind = k;
    if (k == InlineItem::kText) item.text = "w";
    content->items.push_back(item);
  }
  return content;
}

TEST(LookAhead, BreaksEndTheLineAndTextIsTriedOn) {
  const auto fits = [](const InlineItem&) { return true; };
  const auto too_long = [](const InlineItem&) { return false; };
  LineCursor at{0, 0, 0};
  EXPECT_TRUE(LineEndsBeforeNext(*Items({}), at, fits));
  EXPECT_TRUE(LineEndsBeforeNext(*Items({InlineItem::kZeroWidth, InlineItem::kNewLine}), at, fits));
  EXPECT_TRUE(LineEndsBeforeNext(*Items({InlineItem::kPageBreak}), at, fits));
  EXPECT_FALSE(LineEndsBeforeNext(*Items({InlineItem::kZeroWidth, InlineItem::kText}), at, fits));
  EXPECT_TRUE(LineEndsBeforeNext(*Items({InlineItem::kText}), at, too_long));
  EXPECT_FALSE(LineEndsBeforeNext(*Items({InlineItem::kText}), at, nullptr));
  // Only what follows the cursor counts.
  EXPECT_TRUE(LineEndsBeforeNext(*Items({InlineItem::kText}), LineCursor{1, 0, 0}, fits));
}

TEST(RunWidths, SumOfTheFirstRunsScaledAndRounded) {
  std::vector<PlacedPiece> pieces(3);
  pieces[0].width = 100;
  pieces[1].width = 51;
  pieces[2].width = 1000;
  EXPECT_EQ(RunWidth(pieces, 2, 1.0), 151);
  EXPECT_EQ(RunWidth(pieces, 2, 0.5), 76);  // 75.5 to even
  EXPECT_EQ(RunWidth(pieces, 9, 1.0), 1151);
  EXPECT_EQ(RunWidth(pieces, 0, 2.0), 0);
}

class SeparatorLines : public ::testing::Test {
protected:
  void SetUp() override { core.SetUpFonts(PaginationFontOptions(), std::make_shared<FT::FreeTypeLibrary>()); }
  // The lines point into their paragraph's content (its styles), which the
  // fixture keeps for as long as the test reads them.
  std::vector<BuiltLine> Lines(SignalType type, Int32 width) {
    SimpleParagraph* p = doc.GetBody()->AddParagraph();
    p->AddSignal(type);
    PaginationCtx ctx(core);
    contents.push_back(BuildParagraphContent(*p, 0, &core));
    return MutableParagraph::BreakIntoLines(ctx, contents.back(), width);
  }
  SimpleFlowDocument doc;
  std::vector<std::shared_ptr<ParagraphContent>> contents;
  CallLog out;
  PromiseStream store{&out, nullptr};
  PaginationContextCore core{&store};
};

TEST_F(SeparatorLines, AtMost144PointsOrTheWholeLineForAContinuation) {
  struct Case {
    SignalType type;
    Int32 width, expected;
  };
  const std::vector<Case> cases = {
      {SignalSeparator, 400 * 40, 144 * 40},
      {SignalSeparator, 100 * 40, 100 * 40},
      {SignalContinuationSeparator, 400 * 40, 400 * 40},
  };
  for (const Case& c : cases) {
    const auto lines = Lines(c.type, c.width);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].store.Pieces().size(), 1u);
    const PlacedPiece& rule = lines[0].store.Pieces()[0];
    EXPECT_EQ(rule.width, c.expected) << c.type << " " << c.width;
    ASSERT_NE(rule.style, nullptr);
    EXPECT_TRUE(rule.style->GetStrikeout());
    EXPECT_FALSE(rule.style->GetDoubleStrikeout());
  }
}

TEST_F(SeparatorLines, TheRuleIsDrawnAsAStrikeThrough) {
  const auto lines = Lines(SignalSeparator, 400 * 40);
  ASSERT_EQ(lines.size(), 1u);
  PaginationCtx ctx(core);
  CallLog drawn;
  LineBuilder::DrawLine(ctx, lines[0], 0, 1000, drawn);
  // Something is painted (the strike-through) and no glyph is drawn.
  bool painted = false, glyphs = false;
  for (const std::string& c : drawn.calls) {
    if (c.rfind("glyphs", 0) == 0) glyphs = true;
    if (c.rfind("line", 0) == 0 || c.rfind("rect", 0) == 0) painted = true;
  }
  EXPECT_TRUE(painted);
  EXPECT_FALSE(glyphs);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
