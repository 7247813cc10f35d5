// Where lines break when a paragraph's text is split over runs: the runs
// are one text to line breaking, so a run's end is no break opportunity of
// its own, while spaces, East Asian characters and over-long words break as
// they do inside one run.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../CallLog.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "Layout/FlowDocument/impl/ContentStream/PromiseStream.h"
#include "Layout/FlowDocument/impl/LineBuilder.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/ParagraphElement.h"

namespace kyv {
namespace Layout {
namespace {

struct TextRunSpec {
  std::string text;
  const char* face = "Liberation Serif";
  double size = 10;
  bool bold = false;
};

struct Line {
  std::string text;
  Int32 width = 0;
  bool partial_word = false;
};

class RunBoundaryLines : public ::testing::Test {
protected:
  void SetUp() override {
    PaginationFontOptions options;
    core.SetUpFonts(options, std::make_shared<FT::FreeTypeLibrary>());
  }

  // Indents in points: start, first line (from the start), end.
  SimpleParagraph* Paragraph(const std::vector<TextRunSpec>& runs, double start = 0, double first = 0,
                             double end = 0) {
    SimpleParagraph* p = doc.GetBody()->AddParagraph();
    auto para = doc.GetStyleManager().CreateParagraphStyle();
    para->SetFontFace(StringRef("Liberation Serif")).SetFontSize(10);
    para->SetSuppressAutoHyphens(true);
    para->SetStartIndent(start).SetTextIndent(first).SetEndIndent(end);
    p->SetStyleReference(para);
    for (const TextRunSpec& r : runs) {
      SimpleTextStyle style;
      style.SetFontFace(StringRef(r.face)).SetFontSize(r.size).SetBold(r.bold);
      p->AddTextRun(StringRef(r.text))->GetTextStyleRef() = doc.GetStyleManager().CreateTextStyle(style);
    }
    return p;
  }

  std::vector<Line> Lines(SimpleParagraph* p, Int32 width) {
    PaginationCtx ctx(core);
    ctx.m_reach = PaddingX4(0, 0, width, 1000000);
    std::vector<Line> out;
    for (const BuiltLine& b : MutableParagraph::BreakIntoLines(ctx, BuildParagraphContent(*p, 0), width)) {
      Line l;
      for (const PlacedPiece& piece : b.store.Pieces()) l.text += piece.text;
      while (!l.text.empty() && l.text.back() == ' ') l.text.pop_back();
      l.width = b.width;
      l.partial_word = b.partial_word;
      out.push_back(std::move(l));
    }
    return out;
  }

  SimpleFlowDocument doc;
  testing::CallLog log;
  PromiseStream store{&log, nullptr};
  PaginationContextCore core{&store};
};

// The text cut into runs of `step` bytes, inside words and next to spaces
// alike, the runs taking the styles in turn.
std::vector<TextRunSpec> CutIntoRuns(const std::string& text, size_t step, const std::vector<TextRunSpec>& styles) {
  std::vector<TextRunSpec> runs;
  for (size_t at = 0, k = 0; at < text.size(); at += step, ++k) {
    TextRunSpec r = styles[k % styles.size()];
    r.text = text.substr(at, step);
    runs.push_back(r);
  }
  return runs;
}

std::string Joined(const std::vector<Line>& lines) {
  std::string s;
  for (const Line& l : lines) s += (s.empty() ? "" : " ") + l.text;
  return s;
}

// A line's width leaves out the spaces it ends with (spaces, en and em
// spaces, in one run or over several), and only those.
TEST_F(RunBoundaryLines, TrailingSpacesOfEveryKindAreLeftOutOfTheWidth) {
  const Int32 plain = Lines(Paragraph({{"ab"}}), 100000).at(0).width;
  ASSERT_GT(plain, 0);
  struct Case {
    std::vector<TextRunSpec> runs;
    bool same;
  };
  const Case cases[] = {
      {{{"ab   "}}, true},
      {{{"ab\xE2\x80\x82\xE2\x80\x83"}}, true},
      {{{"ab"}, {"  "}, {"\xE2\x80\x83"}}, true},
      {{{"ab c"}}, false},
      {{{"ab"}, {" "}, {"c"}}, false},
  };
  for (const Case& c : cases) {
    std::string text;
    for (const TextRunSpec& r : c.runs) text += r.text;
    const std::vector<Line> lines = Lines(Paragraph(c.runs), 100000);
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_EQ(lines[0].width == plain, c.same) << text << ": " << lines[0].width << " vs " << plain;
  }
}

TEST_F(RunBoundaryLines, LinesBreakOnlyBetweenWordsWhateverTheRuns) {
  const std::string text =
      "alpha beta gamma delta epsilon zeta theta iota kappa lambda omicron sigma upsilon omega "
      "Hello world, the international representatives met again and agreed";
  const TextRunSpec plain;
  TextRunSpec bold;
  bold.bold = true;
  TextRunSpec big;
  big.size = 14;
  TextRunSpec sans;
  sans.face = "Liberation Sans";
  struct Case {
    const char* name;
    size_t step;
    std::vector<TextRunSpec> styles;
  };
  const std::vector<Case> cases = {
      {"two runs of one style", text.size() / 2 + 3, {plain}},
      {"runs of three bytes", 3, {plain}},
      {"plain and bold", 4, {plain, bold}},
      {"sizes and fonts", 5, {plain, big, sans}},
      {"one byte a run", 1, {plain, bold}},
  };
  for (const Case& c : cases) {
    SimpleParagraph* p = Paragraph(CutIntoRuns(text, c.step, c.styles));
    // Every width from about two words to a few: a run's end falls at the
    // end of many of these lines.
    for (Int32 pt = 90; pt <= 240; pt += 3) {
      const std::vector<Line> lines = Lines(p, pt * 40);
      ASSERT_GE(lines.size(), 2u) << c.name << " " << pt;
      EXPECT_EQ(Joined(lines), text) << c.name << " at " << pt << " pt";
      for (const Line& l : lines) {
        EXPECT_LE(l.width, pt * 40) << c.name << " " << pt << " [" << l.text << "]";
        EXPECT_FALSE(l.partial_word) << c.name << " " << pt << " [" << l.text << "]";
      }
    }
  }
}

TEST_F(RunBoundaryLines, AWordSplitOverRunsMovesWholeToTheNextLine) {
  // "Hel" and "lo" in two runs, bold the second: the line that has room for
  // "aaa Hel" but not for "aaa Hello" ends after "aaa".
  TextRunSpec a;
  a.text = "aaa Hel";
  TextRunSpec b;
  b.text = "lo";
  b.bold = true;
  SimpleParagraph* p = Paragraph({a, b});
  SimpleParagraph* whole = Paragraph({TextRunSpec{"aaa Hel"}});
  SimpleParagraph* longer = Paragraph({TextRunSpec{"aaa Hello"}});
  const Int32 short_width = Lines(whole, 1000000)[0].width;
  const Int32 long_width = Lines(longer, 1000000)[0].width;
  ASSERT_LT(short_width, long_width);
  const std::vector<Line> lines = Lines(p, (short_width + long_width) / 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "aaa");
  EXPECT_EQ(lines[1].text, "Hello");
}

TEST_F(RunBoundaryLines, ASpaceAtTheEndOfARunIsStillABreak) {
  SimpleParagraph* p = Paragraph({TextRunSpec{"aaaa "}, TextRunSpec{"aaaa"}});
  const Int32 one = Lines(Paragraph({TextRunSpec{"aaaa"}}), 1000000)[0].width;
  const std::vector<Line> lines = Lines(p, one + 40);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "aaaa");
  EXPECT_EQ(lines[1].text, "aaaa");
}

TEST_F(RunBoundaryLines, EastAsianTextBreaksAtARunBoundaryAsInsideARun) {
  std::string ideographs;
  for (int i = 0; i < 9; ++i) ideographs += "\xE4\xB8\xAD\xE5\x9B\xBD";  // U+4E2D U+56FD
  ideographs += "\xE3\x80\x82";                                         // U+3002
  SimpleParagraph* one = Paragraph({TextRunSpec{ideographs}});
  // Runs of two ideographs each, the full stop in a run of its own.
  std::vector<TextRunSpec> runs;
  for (size_t at = 0; at < ideographs.size(); at += 6) runs.push_back(TextRunSpec{ideographs.substr(at, 6)});
  SimpleParagraph* split = Paragraph(runs);
  for (Int32 pt = 30; pt <= 90; pt += 7) {
    const std::vector<Line> a = Lines(one, pt * 40);
    const std::vector<Line> b = Lines(split, pt * 40);
    ASSERT_GE(b.size(), 2u) << pt;
    ASSERT_EQ(a.size(), b.size()) << pt;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].text, b[i].text) << pt << " line " << i;
      EXPECT_FALSE(b[i].partial_word) << pt << " line " << i;
      // The full stop never begins a line.
      EXPECT_NE(b[i].text.rfind("\xE3\x80\x82", 0), 0u) << pt << " line " << i;
    }
  }
}

TEST_F(RunBoundaryLines, AWordLongerThanTheLineStillBreaksAcrossRuns) {
  const std::string word = "Pneumonoultramicroscopicsilicovolcanoconiosis";
  TextRunSpec bold;
  bold.bold = true;
  for (size_t step : {size_t{1}, size_t{4}, size_t{13}}) {
    SimpleParagraph* p = Paragraph(CutIntoRuns(word + " and " + word, step, {TextRunSpec{}, bold}));
    const std::vector<Line> lines = Lines(p, 60 * 40);
    ASSERT_GE(lines.size(), 4u) << step;
    std::string back;
    for (const Line& l : lines) {
      EXPECT_FALSE(l.text.empty()) << step;
      EXPECT_LE(l.width, 60 * 40) << step << " [" << l.text << "]";
      back += l.text + (l.partial_word ? "" : " ");
    }
    EXPECT_TRUE(lines[0].partial_word) << step;
    EXPECT_EQ(back, word + " and " + word + " ") << step;
  }
}

TEST_F(RunBoundaryLines, AWordOfThousandsOfOneLetterRunsFillsFullLines) {
  // Each line looks ahead over a bounded number of runs only.
  const std::string word(4000, 'x');
  SimpleParagraph* p = Paragraph(CutIntoRuns(word, 1, {TextRunSpec{}}));
  const std::vector<Line> lines = Lines(p, 100 * 40);
  ASSERT_GE(lines.size(), 2u);
  std::string back;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].width, 100 * 40) << i;
    if (i + 1 < lines.size()) {
      EXPECT_EQ(lines[i].text.size(), lines[0].text.size()) << i;
    }
    back += lines[i].text;
  }
  EXPECT_EQ(back, word);
}

// The narrowest width a table cell's paragraph needs, worked out without
// building its lines, is the width the lines built one unit long give:
// the widest character with the spaces before it and the line's indent.
TEST_F(RunBoundaryLines, NarrowestWidthOfPlainTextIsTheWidthOfItsOneUnitLines) {
  struct Case {
    std::vector<TextRunSpec> runs;
    double start, first, end;
  };
  const Case cases[] = {
      {{{"Total revenue by quarter"}}, 0, 0, 0},
      {{{"Wide"}, {"MM", "Liberation Sans", 14, true}, {"ii small"}}, 0, 0, 0},
      {{{"Hel"}, {"lo world", "Liberation Serif", 10, true}}, 0, 0, 0},
      {{{"   leading spaces and  two"}}, 0, 0, 0},
      {{{"trailing spaces   "}}, 0, 0, 0},
      {{{"one\ntwo\n\nW"}}, 0, 0, 0},
      {{{"a-b \xE2\x80\x94 c"}}, 0, 0, 0},
      {{{"Indented"}}, 36, 0, 0},
      {{{"First line in"}}, 0, 72, 0},
      {{{"Hanging"}}, 36, -18, 10},
      {{{"i"}}, 0, 200, 0},
      {{{"  \n  W"}}, 0, 150, 0},
      {{{""}}, 24, 0, 0},
      {{{"caf\xC3\xA9 \xCE\xB1\xCE\xB2 \xE2\x82\xAC"}}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::string text;
    for (const TextRunSpec& r : c.runs) text += r.text;
    SimpleParagraph* p = Paragraph(c.runs, c.start, c.first, c.end);
    PaginationCtx ctx(core);
    ctx.m_reach = PaddingX4(0, 0, 1, 1000000);
    const auto content = BuildParagraphContent(*p, 0);
    Int32 built = 0;
    for (const BuiltLine& b : MutableParagraph::BreakIntoLines(ctx, content, 1))
      built = std::max(built, b.origin + b.width);
    const Int32 start = PointsToFlow(c.start);
    Int32 narrowest = 0;
    ASSERT_TRUE(LineBuilder::NarrowestWidth(ctx, *content, start + PointsToFlow(c.first), start, 100000, narrowest))
        << text;
    EXPECT_EQ(narrowest, built) << text;
    EXPECT_GT(narrowest, 0) << text;
  }
}

// The same over paragraphs drawn from a fixed seed: words of Latin, Greek
// and symbols, runs of spaces of each kind, hyphens and line breaks, over
// runs of three faces in two sizes, under indents of both signs.
TEST_F(RunBoundaryLines, NarrowestWidthMatchesTheOneUnitLinesOfDrawnParagraphs) {
  const char* pieces[] = {"word", " ", "  ", "\xE2\x80\x82", "\xE2\x80\x83", "-", "\xE2\x80\x94", "W", "i",
                          "\xC3\xA9t\xC3\xA9", "\xCE\xA9\xCE\xBC", "\xE2\x82\xAC" "5", "a\xC2\xA0" "b", "\n", "fi", "AV."};
  const TextRunSpec styles[] = {{"", "Liberation Serif", 10, false},
                                {"", "Liberation Sans", 14, true},
                                {"", "DejaVu Sans", 7, false}};
  UInt32 seed = 12345;
  const auto next = [&seed](UInt32 n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  int compared = 0;
  for (int k = 0; k < 200; ++k) {
    std::vector<TextRunSpec> runs;
    const UInt32 count = 1 + next(5);
    for (UInt32 r = 0; r < count; ++r) {
      TextRunSpec run = styles[next(3)];
      const UInt32 parts = 1 + next(6);
      for (UInt32 q = 0; q < parts; ++q) run.text += pieces[next(sizeof pieces / sizeof pieces[0])];
      runs.push_back(run);
    }
    const double start = static_cast<double>(next(3)) * 12, first = static_cast<double>(next(5)) * 6 - 12;
    std::string text;
    for (const TextRunSpec& r : runs) text += r.text;
    SimpleParagraph* p = Paragraph(runs, start, first, 0);
    PaginationCtx ctx(core);
    ctx.m_reach = PaddingX4(0, 0, 1, 1000000);
    const auto content = BuildParagraphContent(*p, 0);
    Int32 built = 0;
    for (const BuiltLine& b : MutableParagraph::BreakIntoLines(ctx, content, 1))
      built = std::max(built, b.origin + b.width);
    const Int32 origin = PointsToFlow(start);
    if (origin + PointsToFlow(first) < 0) continue;
    Int32 narrowest = 0;
    if (!LineBuilder::NarrowestWidth(ctx, *content, origin + PointsToFlow(first), origin, 100000, narrowest)) continue;
    EXPECT_EQ(narrowest, built) << k << ": " << text;
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

// Characters met again are not shaped again, yet a character keeps the
// width of the style it stands in (a style met again after another is
// measured anew), and a paragraph of more characters than are remembered
// still gets the width of its lines.
TEST_F(RunBoundaryLines, NarrowestWidthOfRepeatedAndManyDistinctCharacters) {
  std::string many;
  const auto append = [&many](UInt32 from, UInt32 to) {
    for (UInt32 cp = from; cp <= to; ++cp) Utf8Append(many, cp);
  };
  append('A', 'Z');
  append(0xC0, 0xFF);
  append(0x100, 0x17F);
  append(0x391, 0x3A1);
  append(0x410, 0x44F);
  const std::vector<TextRunSpec> cases[] = {
      {{"WiW iW"}, {"iWi W", "Liberation Sans", 14, true}, {"WiW"}},
      {{"mmm", "Liberation Sans", 14, true}, {"m m"}, {"mm", "Liberation Sans", 14, true}},
      {{many}},
      {{many}, {many, "Liberation Sans", 14, true}, {many}},
  };
  for (const std::vector<TextRunSpec>& runs : cases) {
    SimpleParagraph* p = Paragraph(runs, 0, 0, 0);
    PaginationCtx ctx(core);
    ctx.m_reach = PaddingX4(0, 0, 1, 1000000);
    const auto content = BuildParagraphContent(*p, 0);
    Int32 built = 0;
    for (const BuiltLine& b : MutableParagraph::BreakIntoLines(ctx, content, 1))
      built = std::max(built, b.origin + b.width);
    Int32 narrowest = 0;
    ASSERT_TRUE(LineBuilder::NarrowestWidth(ctx, *content, 0, 0, 100000, narrowest)) << runs[0].text;
    EXPECT_EQ(narrowest, built) << runs[0].text;
  }
}

// Content whose one-unit lines only building them tells is left to the
// line builder: tabs, right-to-left text, combining marks, soft hyphens,
// characters without width.
TEST_F(RunBoundaryLines, NarrowestWidthLeavesTabsAndComplexTextToTheLineBuilder) {
  const char* texts[] = {
      "a\tb",
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",
      "e\xCC\x81t\xC3\xA9",
      "hy\xC2\xADphen",
      "zero\xE2\x80\x8Bwidth",
  };
  for (const char* text : texts) {
    SimpleParagraph* p = Paragraph({{text}});
    PaginationCtx ctx(core);
    ctx.m_reach = PaddingX4(0, 0, 1, 1000000);
    Int32 narrowest = -7;
    EXPECT_FALSE(LineBuilder::NarrowestWidth(ctx, *BuildParagraphContent(*p, 0), 0, 0, 100000, narrowest)) << text;
    EXPECT_EQ(narrowest, -7) << text;
  }
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
