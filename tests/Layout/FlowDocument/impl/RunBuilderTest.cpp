// The run builder's span view (plain and split around a window of the
// shared spans, forwards and backwards), the pen and trim position of
// appended glyphs, and the line figures taken from spans.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/impl/RunBuilder.h"
#include "Layout/FlowDocument/impl/TextSegments.h"

namespace kyv {
namespace Layout {
namespace {

std::shared_ptr<SharedRunText> SharedText(const std::string& text) {
  auto shared = std::make_shared<SharedRunText>();
  shared->text = text;
  return shared;
}

RunGlyph G(Int32 code, Int32 advance) {
  RunGlyph g;
  g.code = code;
  g.advance = advance;
  return g;
}

TEST(RunBuilder, SpansAreCutOnceAndSharedByTheRunsPieces) {
  auto shared = SharedText("ab\tcd\nef");
  RunBuilder whole(shared);
  ASSERT_EQ(whole.SpanCount(), 5u);
  EXPECT_EQ(whole.GetState(), RunBuilder::kPlain);
  EXPECT_TRUE(shared->prepared);
  EXPECT_EQ(whole.Span(1), (RunSpan{2, 1, 5, 0}));
  EXPECT_EQ(whole.Span(3), (RunSpan{5, 1, 6, 0}));
  // A piece that starts later in the text reads the same spans from its
  // own start.
  RunBuilder rest(shared, 3);
  EXPECT_EQ(rest.Span(2), (RunSpan{0, 2, 0, 0}));
  EXPECT_THROW(whole.Span(5), LayoutException);
}

TEST(RunBuilder, ASplitBuilderReadsItsOwnSpansAroundTheSharedWindow) {
  auto shared = SharedText("a\tb\tc\td\te");  // nine spans
  RunBuilder b(shared);
  const std::vector<RunSpan> own = {{100, 1, 0, 0}, {200, 1, 0, 0}};
  b.SetWindow(own, 1, 3, 5);
  ASSERT_EQ(b.SpanCount(), 4u);
  const std::vector<RunSpan> forwards = {own[0], shared->spans[3], shared->spans[4], own[1]};
  for (UInt32 i = 0; i < 4; ++i) EXPECT_EQ(b.Span(i), forwards[i]) << i;
  b.SetBackwards(true);
  for (UInt32 i = 0; i < 4; ++i) EXPECT_EQ(b.Span(i), forwards[3 - i]) << i;
  // The window's spans are measured from the builder's own text.
  RunBuilder later(shared, 2);
  later.SetWindow(own, 1, 3, 5);
  EXPECT_EQ(later.Span(1).offset, shared->spans[3].offset - 2);
}

TEST(RunBuilder, TrailingSpacesAreKeptOutOfTheTrimmedEnd) {
  auto shared = SharedText("ab  ");
  RunBuilder b(shared);
  b.SetDirection(2);
  const RunGlyph text[] = {G('a', 500), G('b', 600), G(' ', 250), G(' ', 250)};
  b.AppendGlyphs(text, 4, StringRef("ab  "), false);
  EXPECT_EQ(b.PenX(), 1600);
  EXPECT_EQ(b.TrimX(), 1100);
  EXPECT_EQ(b.TrimmedExtentDifference(), 500);
  EXPECT_EQ(b.Extent(2), 1600);
  // Only spaces: the end of the text stays where it was.
  const RunGlyph spaces[] = {G(' ', 250)};
  b.AppendGlyphs(spaces, 1, StringRef(" "), false);
  EXPECT_EQ(b.TrimX(), 1100);
  EXPECT_EQ(b.PenX(), 1850);
  EXPECT_EQ(b.PlacedText(), "ab   ");
  // Glyphs are placed from the pen where their call started.
  EXPECT_EQ(b.Glyphs()[4].x, 1600);

  // Leftward lines run the pen the other way; the difference stays a
  // length along the line, scaled.
  RunBuilder left(SharedText("x "));
  left.SetDirection(0);
  left.SetScale(0.5);
  const RunGlyph xs[] = {G('x', 400), G(' ', 200)};
  left.AppendGlyphs(xs, 2, StringRef("x "), false);
  EXPECT_EQ(left.PenX(), -600);
  EXPECT_EQ(left.TrimmedExtentDifference(), 100);
  EXPECT_EQ(left.Extent(0), 300);
}

TEST(RunBuilder, TrailingSpaceWidthAndLineFigures) {
  const RunGlyph ends_in_spaces[] = {G('a', 100), G(0x2002, 30), G(0x2003, 60)};
  EXPECT_EQ(TrailingSpaceWidth(ends_in_spaces, 3, 1.0), 90);
  EXPECT_EQ(TrailingSpaceWidth(ends_in_spaces, 3, 0.5), 45);
  const RunGlyph ends_in_letter[] = {G(' ', 30), G('a', 100)};
  EXPECT_EQ(TrailingSpaceWidth(ends_in_letter, 2, 1.0), 0);
  EXPECT_EQ(TrailingSpaceWidth(nullptr, 0, 1.0), 0);

  LineSpanStats stats;
  const RunGlyph word[] = {G('w', 100), G(' ', 20)};
  AccumulateSpan(stats, RunSpan{0, 5, 0, 0}, word, 2, 1.0);
  EXPECT_EQ(stats.pending, 5);
  EXPECT_EQ(stats.trailing, 20);
  AccumulateSpan(stats, RunSpan{5, 1, 5, 0}, nullptr, 0, 1.0);  // a tab
  EXPECT_EQ(stats.pieces, 1);
  EXPECT_EQ(stats.total, 5);
  EXPECT_EQ(stats.later_total, 0);
  EXPECT_EQ(stats.pending, 1);
  EXPECT_EQ(stats.trailing, 0);
  AccumulateSpan(stats, RunSpan{6, 3, 1, 0}, word, 2, 1.0);
  EXPECT_EQ(stats.pieces, 2);
  EXPECT_EQ(stats.total, 6);
  EXPECT_EQ(stats.later_total, 1);
  EXPECT_EQ(stats.trailing, 20);
  EXPECT_EQ(stats.accumulated_trailing, 40);
  AccumulateSpan(stats, RunSpan{9, 1, 3, 0}, nullptr, 0, 1.0);
  EXPECT_EQ(stats.pending, 0);
}

TEST(RunBuilder, ARunCutForLineBreakingIsReadFromWhereTheLastLineEnded) {
  // Words with their one space, the second space alone, a right-to-left
  // word.
  const std::string text = "ab cd  \xD8\xB3\xD9\x84";
  auto shared = std::make_shared<SharedRunText>();
  CutTextSpans(StringRef(text), false, false, *shared);
  ASSERT_TRUE(shared->prepared);
  RunBuilder whole(shared);
  ASSERT_EQ(whole.SpanCount(), 4u);
  EXPECT_EQ(whole.Span(0), (RunSpan{0, 3, kBreakWordSpace, kBidiLtr}));
  EXPECT_EQ(whole.Span(1), (RunSpan{3, 3, kBreakWordSpace, kBidiLtr}));
  EXPECT_EQ(whole.Span(2), (RunSpan{6, 1, kBreakSpace, kBidiNeutral}));
  EXPECT_EQ(whole.Span(3).extra, kBidiRtl);

  // The line ended one byte into "cd": what is left of it, then the rest
  // of the shared spans.
  RunBuilder rest(shared);
  RunSpan left = rest.Span(1);
  ++left.offset;
  --left.length;
  rest.SetRest(&left, 2);
  ASSERT_EQ(rest.SpanCount(), 3u);
  EXPECT_EQ(rest.Span(0), (RunSpan{4, 2, kBreakWordSpace, kBidiLtr}));
  EXPECT_EQ(rest.Span(1), whole.Span(2));
  EXPECT_EQ(rest.Span(2), whole.Span(3));
  // At a segment's start nothing of the builder's own stands in front.
  RunBuilder at(shared);
  at.SetRest(nullptr, 3);
  ASSERT_EQ(at.SpanCount(), 1u);
  EXPECT_EQ(at.Span(0), whole.Span(3));
  at.SetRest(nullptr, 9);
  EXPECT_EQ(at.SpanCount(), 0u);
}

TEST(RunBuilder, LentTextIsReadInPlaceAndNeverWritten) {
  SharedRunText cut;
  CutTextSpans(StringRef("ab cd"), false, false, cut);
  EXPECT_TRUE(cut.text.empty());
  RunBuilder reader(&cut);
  ASSERT_EQ(reader.SpanCount(), 2u);
  EXPECT_EQ(reader.Span(1).offset, 3);
  // Text lent without its spans is cut into the builder's own copy.
  SharedRunText lent;
  lent.text = "a\tb";
  RunBuilder b(&lent);
  EXPECT_EQ(b.SpanCount(), 3u);
  EXPECT_EQ(b.Span(1).kind, 5);
  EXPECT_FALSE(lent.prepared);
  EXPECT_TRUE(lent.spans.empty());
  RunBuilder none(static_cast<const SharedRunText*>(nullptr));
  EXPECT_EQ(none.SpanCount(), 0u);
}

TEST(RunBuilder, OnlyBreakingSpacesHang) {
  // A no-break space ends no line: it is no trailing space.
  const auto code = [](const RunGlyph& g) { return g.code; };
  const RunGlyph nbsp[] = {G('a', 100), G(0xA0, 25), G(' ', 20)};
  EXPECT_EQ(TrailingSpaceAdvance(nbsp, 3, code), 20);
  const RunGlyph all[] = {G(' ', 20), G(0xF020, 20), G(0x2003, 40)};
  EXPECT_EQ(TrailingSpaceAdvance(all, 3, code), 80);
}

TEST(RunBuilder, GlyphsArePlacedFromThePenInTheLinesDirection) {
  // Shaped positions are relative to the call; `shift_by_first` takes the
  // first glyph's own offset away, so it lands on the pen.
  struct Shaped {
    Int32 x, y, advance;
  };
  const auto make = [](const Shaped& s) {
    RunGlyph g{};
    g.x = s.x;
    g.y = s.y;
    g.advance = s.advance;
    return g;
  };
  struct Case {
    UInt8 direction;
    bool shift;
    Int32 pen_after[2];
    Int32 first[2];
  };
  const Shaped shaped[] = {{3, 7, 100}, {103, 7, 50}};
  const Case cases[] = {{2, false, {1150, 40}, {1003, 47}},
                        {2, true, {1150, 40}, {1000, 47}},
                        {3, true, {1000, 190}, {1003, 40}},
                        {0, false, {850, 40}, {1003, 47}}};
  for (const Case& c : cases) {
    std::vector<RunGlyph> out(1);
    Int32 pen[2] = {1000, 40};
    PlaceGlyphs(out, shaped, 2, c.direction, c.shift, pen, make);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(pen[0], c.pen_after[0]) << int(c.direction);
    EXPECT_EQ(pen[1], c.pen_after[1]) << int(c.direction);
    EXPECT_EQ(out[1].x, c.first[0]) << int(c.direction);
    EXPECT_EQ(out[1].y, c.first[1]) << int(c.direction);
    // Every glyph moves by the same amount.
    EXPECT_EQ(out[2].x - out[1].x, 100) << int(c.direction);
  }
  // Positions that would leave the 32-bit range stop at its edge.
  std::vector<RunGlyph> far;
  Int32 pen[2] = {0x7FFFFF00, 0};
  const Shaped wide[] = {{0x1000, 0, 0x1000}};
  PlaceGlyphs(far, wide, 1, 2, false, pen, make);
  EXPECT_EQ(far[0].x, 0x7FFFFFFF);
  EXPECT_EQ(pen[0], 0x7FFFFFFF);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
