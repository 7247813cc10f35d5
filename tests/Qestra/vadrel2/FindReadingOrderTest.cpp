// Find and replace over words the page draws otherwise than they read: in
// pieces set out of reading order, and in glyph runs that go leftwards
// across the page (mirrored text). The word list reads them as a reader
// of the page does, so the find sees the word and the replacement takes
// its place on its line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "FindFixture.h"
#include "support/PdfText.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/FindText.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/Replace.h"

namespace kyv::Qestra {
namespace {

using test::PdfWordBoxes;
using test::WordBox;

// Courier 12 (every glyph 7.2 points wide) on 300 by 200 point pages; each
// page shows "hello" once, from x 20 to 56 on the line at y 150 but where
// a row says otherwise.
struct DrawnPage {
  const char* what;
  const char* content;
};

const std::vector<DrawnPage>& DrawnPages() {
  static const std::vector<DrawnPage> pages = {
      {"in reading order", "BT /F1 12 Tf 20 150 Td (hello) Tj ET"},
      {"later object placed before", "BT /F1 12 Tf 41.6 150 Td (lo) Tj ET BT /F1 12 Tf 20 150 Td (hel) Tj ET"},
      {"kerned string stepping back", "BT /F1 12 Tf 41.6 150 Td [(lo) 3000 (hel)] TJ ET"},
      {"line start stepping back", "BT /F1 12 Tf 41.6 150 Td (lo) Tj -21.6 0 Td (hel) Tj ET"},
      {"three pieces", "BT /F1 12 Tf 48.8 150 Td (o) Tj ET BT /F1 12 Tf 20 150 Td (he) Tj 14.4 0 Td (ll) Tj ET"},
      {"mirrored glyphs", "BT /F1 12 Tf -1 0 0 1 56 150 Tm (olleh) Tj ET"},
      {"mirrored page", "-1 0 0 1 300 0 cm BT /F1 12 Tf 1 0 0 1 244 150 Tm (olleh) Tj ET"},
      {"turned by a flip and a mirror", "1 0 0 -1 0 200 cm BT /F1 12 Tf -1 0 0 1 56 50 Tm (hello) Tj ET"},
      {"within a line", "BT /F1 12 Tf 20 150 Td (say ) Tj 50.4 0 Td (lo) Tj -21.6 0 Td (hel) Tj 36 0 Td ( there) Tj ET"},
  };
  return pages;
}

std::string DrawnDocument(const std::vector<DrawnPage>& pages = DrawnPages()) {
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 600";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths [" + widths + " ] >>",
  };
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string content = pages[i].content;
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents " + std::to_string(5 + 2 * i) +
                      " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  return testing::PdfFromObjects(objects);
}

std::string Temp(const std::string& name) { return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name; }

TEST(FindReadingOrderTest, AWordDrawnOutOfReadingOrderOrMirroredIsFoundWhereItStands) {
  const std::string pdf = Temp("drawn_order.pdf");
  std::ofstream(pdf, std::ios::binary) << DrawnDocument();
  std::vector<FoundText> found;
  FindOptions options{};
  options.whole_words = true;
  ASSERT_EQ(FindText(pdf, "hello", options, &found), 0) << yzvErrorMessage();
  for (size_t i = 0; i < DrawnPages().size(); ++i) {
    SCOPED_TRACE(DrawnPages()[i].what);
    std::vector<const FoundText*> on_page;
    for (const FoundText& f : found) {
      if (f.page == int(i)) on_page.push_back(&f);
    }
    EXPECT_EQ(on_page.size(), 1u);
    if (on_page.size() != 1) continue;
    const FoundText& f = *on_page[0];
    EXPECT_EQ(f.text, "hello");
    const double x0 = i == 8 ? 48.8 : 20;
    EXPECT_NEAR(f.left, x0, 1.0);
    EXPECT_NEAR(f.right, x0 + 36, 1.0);
    EXPECT_LT(f.bottom, 150.5);
    EXPECT_GT(f.top, 149.5);
  }
  std::remove(pdf.c_str());
}

// The words of a page's line at y (from the top) as they read from the
// left: letters pdftotext lists one by one join where they touch.
struct ReadLine {
  std::string text;
  double xMin = 0, xMax = 0, yMin = 0;
};

ReadLine LineAt(const std::vector<WordBox>& words, int page, double y) {
  std::vector<const WordBox*> on_line;
  for (const WordBox& w : words) {
    if (w.page == page && std::fabs(w.yMin - y) < 3) on_line.push_back(&w);
  }
  std::sort(on_line.begin(), on_line.end(), [](const WordBox* a, const WordBox* b) { return a->xMin < b->xMin; });
  ReadLine line;
  for (size_t k = 0; k < on_line.size(); ++k) {
    if (k == 0) {
      line.xMin = on_line[k]->xMin;
      line.yMin = on_line[k]->yMin;
    } else if (on_line[k]->xMin - on_line[k - 1]->xMax > 1) {
      line.text += " ";
    }
    line.text += on_line[k]->text;
    line.xMax = on_line[k]->xMax;
  }
  return line;
}

// The replacement stands on the word's line where the word began, as wide
// as its letters need (Courier 12: 7.2 points a letter), and reads there as
// the word did.
TEST(FindReadingOrderTest, AReplacementOfSuchAWordStandsInItsPlaceOnItsLine) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = Temp("drawn_order_in.pdf"), out = Temp("drawn_order_out.pdf");
  std::ofstream(in, std::ios::binary) << DrawnDocument();
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"hello", "planet", false, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, int32_t(DrawnPages().size()));
  const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
  for (size_t i = 0; i < DrawnPages().size(); ++i) {
    // Text turned upside down on an upright page is no question of
    // reading order; its replacement is laid out elsewhere.
    if (i == 7) continue;
    SCOPED_TRACE(DrawnPages()[i].what);
    const bool in_line = i == 8;
    const bool mirrored = i == 5 || i == 6;
    const double x0 = in_line ? 48.8 : 20;
    // The line's top as pdftotext gives it (from the page's top).
    const double y = 42.5;
    const ReadLine old_line = LineAt(before, int(i), y);
    ASSERT_EQ(old_line.text, in_line ? "say hello there" : "hello");
    const ReadLine line = LineAt(after, int(i), y);
    EXPECT_EQ(line.text, in_line ? "say planet there" : "planet");
    EXPECT_NEAR(line.yMin, old_line.yMin, 1.0);
    if (in_line) {
      EXPECT_NEAR(line.xMin, 20, 1.0);
      EXPECT_NEAR(line.xMax, old_line.xMax + 7.2, 1.5);
    } else if (mirrored) {
      // Mirrored glyphs run leftwards from where the first one drawn stood.
      EXPECT_NEAR(line.xMax, x0 + 36, 1.0);
      EXPECT_NEAR(line.xMax - line.xMin, 6 * 7.2, 1.5);
    } else {
      EXPECT_NEAR(line.xMin, x0, 1.0);
      EXPECT_NEAR(line.xMax - line.xMin, 6 * 7.2, 1.5);
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A mirrored line grows leftwards: a replacement too long for the room to
// the page's left edge pushes the line's glyphs off the page, which the
// replace must report rather than call done.
TEST(FindReadingOrderTest, AMirroredLineGrownPastThePagesEdgeIsReported) {
  struct Case {
    const char* to;
    bool overset;
  };
  for (const Case& c : {Case{"planet", false}, Case{"extraordinarily", true}}) {
    SCOPED_TRACE(c.to);
    const std::string in = Temp("mirrored_edge_in.pdf"), out = Temp("mirrored_edge_out.pdf");
    std::ofstream(in, std::ios::binary) << DrawnDocument({{"mirrored glyphs", "BT /F1 12 Tf -1 0 0 1 56 150 Tm (olleh) Tj ET"}});
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"hello", c.to, false, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const bool reported = std::any_of(counts.warnings.begin(), counts.warnings.end(), [](const std::string& w) {
      return w.find("Overset by") != std::string::npos;
    });
    EXPECT_EQ(reported, c.overset);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A mirrored word's text turns round by characters: a letter beyond the
// basic plane keeps its two units in order, where a reversal unit by unit
// would break it into two lone surrogates.
TEST(FindReadingOrderTest, MirroredTextTurnsRoundByCharacters) {
  EXPECT_EQ(yzvMirroredText(u"ab\U0001D400c"), u"c\U0001D400ba");
  EXPECT_EQ(yzvMirroredText(u""), u"");
  EXPECT_EQ(yzvMirroredText(u"\U0001D400"), u"\U0001D400");
  // A lone surrogate stays a unit of its own.
  EXPECT_EQ(yzvMirroredText(std::u16string(u"a") + char16_t(0xDC00)), std::u16string(1, char16_t(0xDC00)) + u"a");
}

// A paragraph is searched as it is read, and told to read as shown only
// afterwards: a word its glyphs spell in the order drawn, but mirrored so
// that they read the other way round, is found once, as is the word as it
// reads and one in a line after it of such a paragraph.
TEST(FindReadingOrderTest, AWordSpeltInTheOrderMirroredGlyphsAreDrawnIsFoundOnce) {
  const std::vector<DrawnPage> pages = {
      {"mirrored glyphs drawn spelling it", "BT /F1 12 Tf -1 0 0 1 56 150 Tm (hello) Tj ET"},
      {"upright after mirrored", "BT /F1 12 Tf -1 0 0 1 56 150 Tm (hello) Tj ET BT /F1 12 Tf 20 136 Td (x hello) Tj ET"},
  };
  const std::string pdf = Temp("drawn_spelt.pdf");
  std::ofstream(pdf, std::ios::binary) << DrawnDocument(pages);
  FindOptions options{};
  options.whole_words = true;
  struct Case {
    const char* pattern;
    int on_page[2];
  };
  for (const Case& c : {Case{"hello", {1, 2}}, Case{"olleh", {1, 1}}}) {
    SCOPED_TRACE(c.pattern);
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(pdf, c.pattern, options, &found), 0) << yzvErrorMessage();
    for (int page = 0; page < 2; ++page) {
      int n = 0;
      for (const FoundText& f : found) n += f.page == page ? 1 : 0;
      EXPECT_EQ(n, c.on_page[page]) << pages[size_t(page)].what;
    }
    for (const FoundText& f : found) EXPECT_EQ(f.text, c.pattern);
  }
  std::remove(pdf.c_str());
}

// Mirrored glyphs read both ways: as the page shows them, left to right,
// and in the order they were drawn, which is how the program that wrote
// them spelt the word. A search for either finds it, and an occurrence
// read alike both ways (a palindrome) is found once. Glyphs turned half
// round by a flip and a mirror are not mirrored: they read as drawn only.
struct MirroredPage {
  const char* what;
  const char* content;
  double left, right;  // where the mirrored word stands
};

const std::vector<MirroredPage>& MirroredPages() {
  static const std::vector<MirroredPage> pages = {
      {"mirrored glyphs", "BT /F1 12 Tf -1 0 0 1 56 150 Tm (hello) Tj ET", 20, 56},
      {"mirrored page", "-1 0 0 1 300 0 cm BT /F1 12 Tf 1 0 0 1 244 150 Tm (hello) Tj ET", 20, 56},
      {"turned by a flip and a mirror", "1 0 0 -1 0 200 cm BT /F1 12 Tf -1 0 0 1 56 50 Tm (hello) Tj ET", 20, 56},
      {"mirrored run within a line",
       "BT /F1 12 Tf 20 150 Td (say ) Tj -1 0 0 1 92 150 Tm (hello) Tj 1 0 0 1 92 150 Tm ( there) Tj ET", 56, 92},
  };
  return pages;
}

int MatchesOnPage(const std::vector<FoundText>& found, int page, const std::string& text) {
  int n = 0;
  for (const FoundText& f : found) {
    if (f.page != page) continue;
    ++n;
    EXPECT_EQ(f.text, text) << "page " << page;
  }
  return n;
}

TEST(FindReadingOrderTest, MirroredGlyphsAreFoundAsDrawnAndAsShown) {
  std::vector<DrawnPage> drawn;
  for (const MirroredPage& m : MirroredPages()) drawn.push_back({m.what, m.content});
  // Pages after the table's: a palindrome, a run that reads one word each
  // way at different places, a word that runs on in either reading.
  drawn.push_back({"palindrome", "BT /F1 12 Tf -1 0 0 1 56 150 Tm (level) Tj ET"});
  drawn.push_back({"both ways apart", "BT /F1 12 Tf -1 0 0 1 99.2 150 Tm (hello olleh) Tj ET"});
  drawn.push_back({"longer word", "BT /F1 12 Tf -1 0 0 1 63.2 150 Tm (hellos) Tj ET"});
  const std::string pdf = Temp("mirrored_both_ways.pdf");
  std::ofstream(pdf, std::ios::binary) << DrawnDocument(drawn);
  struct Case {
    const char* pattern;
    bool whole_words;
    std::vector<int> on_page;  // matches on each page
  };
  const std::vector<Case> cases = {
      {"hello", true, {1, 1, 1, 1, 0, 2, 0}},
      {"olleh", true, {1, 1, 0, 1, 0, 2, 0}},
      {"level", true, {0, 0, 0, 0, 1, 0, 0}},
      {"hello", false, {1, 1, 1, 1, 0, 2, 1}},
      {"there", true, {0, 0, 0, 1, 0, 0, 0}},
      // Words of a run read alike both ways, or matches the two ways that
      // overlap, as matches one way never do: one match.
      {"hello olleh", true, {0, 0, 0, 0, 0, 1, 0}},
      {"o ol", false, {0, 0, 0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + (c.whole_words ? " (whole words)" : ""));
    FindOptions options{};
    options.whole_words = c.whole_words;
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(pdf, c.pattern, options, &found), 0) << yzvErrorMessage();
    for (size_t i = 0; i < drawn.size(); ++i) {
      SCOPED_TRACE(drawn[i].what);
      EXPECT_EQ(MatchesOnPage(found, int(i), c.pattern), c.on_page[i]);
    }
    // Found either way, the word is where its glyphs stand.
    for (const FoundText& f : found) {
      if (f.page >= int(MirroredPages().size()) || std::string(c.pattern) == "there") continue;
      EXPECT_NEAR(f.left, MirroredPages()[size_t(f.page)].left, 1.0) << "page " << f.page;
      EXPECT_NEAR(f.right, MirroredPages()[size_t(f.page)].right, 1.0) << "page " << f.page;
    }
  }
  std::remove(pdf.c_str());
}

// The page's text in content order (pdftotext -raw) with its white space
// left out: mirrored glyphs read there as they were drawn.
std::string DrawnText(const std::string& pdf, int page) {
  std::string text;
  const std::string cmd = "pdftotext -q -raw -f " + std::to_string(page + 1) + " -l " + std::to_string(page + 1) +
                          " '" + pdf + "' -";
  if (FILE* p = popen(cmd.c_str(), "r")) {
    for (int c; (c = std::fgetc(p)) != EOF;) {
      if (!std::isspace(c)) text += char(c);
    }
    pclose(p);
  }
  return text;
}

// A replacement of a word found as its mirrored glyphs were drawn goes in
// as written, mirrored in the old word's place: its glyphs run leftwards
// from where the old word's first glyph stood, as wide as its letters need.
TEST(FindReadingOrderTest, AMirroredWordFoundAsDrawnIsReplacedInItsPlace) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::vector<DrawnPage> drawn;
  for (const MirroredPage& m : MirroredPages()) drawn.push_back({m.what, m.content});
  const std::string in = Temp("mirrored_drawn_in.pdf"), out = Temp("mirrored_drawn_out.pdf");
  std::ofstream(in, std::ios::binary) << DrawnDocument(drawn);
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"hello", "planet", false, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, int32_t(drawn.size()));
  const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
  for (size_t i = 0; i < drawn.size(); ++i) {
    SCOPED_TRACE(drawn[i].what);
    const MirroredPage& m = MirroredPages()[i];
    const bool in_line = i == 3;
    const bool turned = i == 2;
    const double y = turned ? 48.1 : 42.5;
    const ReadLine old_line = LineAt(before, int(i), y);
    const ReadLine line = LineAt(after, int(i), y);
    EXPECT_NEAR(line.yMin, old_line.yMin, 1.0);
    EXPECT_EQ(DrawnText(out, int(i)).find("hello"), std::string::npos);
    if (turned) {
      // Turned half round, the line runs leftwards from the word's start.
      EXPECT_EQ(line.text, "planet");
      EXPECT_NEAR(line.xMax, m.right, 1.0);
      EXPECT_NEAR(line.xMax - line.xMin, 6 * 7.2, 1.5);
      continue;
    }
    // Drawn as written, shown the other way round.
    EXPECT_NE(DrawnText(out, int(i)).find("planet"), std::string::npos);
    EXPECT_EQ(line.text, in_line ? "say tenalp there" : "tenalp");
    if (in_line) {
      EXPECT_NEAR(line.xMin, 20, 1.0);
      EXPECT_NEAR(line.xMax, old_line.xMax, 1.0);
    } else {
      EXPECT_NEAR(line.xMax, m.right, 1.0);
      EXPECT_NEAR(line.xMax - line.xMin, 6 * 7.2, 1.5);
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Each occurrence is replaced once, either way it was found, and the text
// it takes is not read again: a replacement that reads as the pattern the
// other way round stays.
TEST(FindReadingOrderTest, MirroredWordsAreReplacedOnceEitherWayTheyRead) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* what;
    const char* content;
    const char *from, *to;
    int replaced;
    const char* drawn_after;  // the page's text in content order after
  };
  const std::vector<Case> cases = {
      {"read back as the pattern", "BT /F1 12 Tf -1 0 0 1 56 150 Tm (hello) Tj ET", "hello", "olleh", 1, "olleh"},
      {"palindrome", "BT /F1 12 Tf -1 0 0 1 56 150 Tm (level) Tj ET", "level", "lever", 1, "revel"},
      {"both ways apart", "BT /F1 12 Tf -1 0 0 1 99.2 150 Tm (hello olleh) Tj ET", "hello", "world", 2, "worlddlrow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("mirrored_once_in.pdf"), out = Temp("mirrored_once_out.pdf");
    std::ofstream(in, std::ios::binary) << DrawnDocument({{c.what, c.content}});
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{c.from, c.to, false, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.found, c.replaced);
    EXPECT_EQ(counts.replaced, c.replaced);
    EXPECT_EQ(DrawnText(out, 0), c.drawn_after);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}


// A replacement takes the case of the word it replaces as the word reads:
// a capital leads the new word where one leads the old, found mirrored as
// it shows (drawn last letter first) or as it was drawn.
TEST(FindReadingOrderTest, AMirroredCapitalisedWordGivesItsReplacementACapital) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* what;
    const char* content;
    const char* from;
    const char* to;
    const char* drawn_after;  // the page's text in content order after
  };
  const std::vector<Case> cases = {
      {"read as shown", "BT /F1 12 Tf -1 0 0 1 56 150 Tm (olleH) Tj ET", "hello", "world", "dlroW"},
      {"read as drawn", "BT /F1 12 Tf -1 0 0 1 56 150 Tm (Hello) Tj ET", "hello", "world", "World"},
      {"upright", "BT /F1 12 Tf 20 150 Td (Hello) Tj ET", "hello", "world", "World"},
      {"all capitals as shown", "BT /F1 12 Tf -1 0 0 1 56 150 Tm (OLLEH) Tj ET", "hello", "world", "DLROW"},
      // Reads "hellO": its capital comes last as read, first as drawn.
      {"capital last as shown", "BT /F1 12 Tf -1 0 0 1 56 150 Tm (Olleh) Tj ET", "hello", "world", "dlrow"},
      {"title case as shown", "BT /F1 12 Tf -1 0 0 1 120 150 Tm (erehT olleH) Tj ET", "hello there", "big world",
       "dlroWgiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("mirrored_case_in.pdf"), out = Temp("mirrored_case_out.pdf");
    std::ofstream(in, std::ios::binary) << DrawnDocument({{c.what, c.content}});
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{c.from, c.to, false, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_EQ(DrawnText(out, 0), c.drawn_after);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// "say " then "hello" drawn leftwards from x 84.8 to where "say " ends
// (48.8, its space from 41.6), then " there": a mirrored run mid-line that
// touches the space before it. A longer word in the run grows leftwards
// over that space, and one in the text before it grows rightwards onto
// the run: either is set smaller until a word space parts the two again,
// as a line grown into a box beside it is, the run's start and the words
// after it left where they stood. What no size down to the least parts is
// reported, not answered OK.
TEST(FindReadingOrderTest, ALongerWordInOrBeforeAMirroredRunKeepsTheSpaceBetweenThem) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::vector<DrawnPage> page = {
      {"mirrored run touching the space before it",
       "BT /F1 12 Tf 20 150 Td (say ) Tj -1 0 0 1 84.8 150 Tm (hello) Tj 1 0 0 1 84.8 150 Tm ( there) Tj ET"}};
  struct Case {
    const char *from, *to;
    const char* line;  // as it reads after, null where it was reported
    bool reported;
  };
  const Case cases[] = {
      {"hello", "world", "say dlrow there", false},
      {"hello", "hellos", "say solleh there", false},
      {"say", "says", "says olleh there", false},
      {"hello", "greetings", nullptr, true},
  };
  const std::string in = Temp("mirrored_space_in.pdf"), out = Temp("mirrored_space_out.pdf");
  std::ofstream(in, std::ios::binary) << DrawnDocument(page);
  // The upright word before the run, the run's letters (one word each as
  // pdftotext reads them) and "there".
  struct Parts {
    WordBox before{}, there{};
    double runLeft = 1e9, runRight = -1e9;
  };
  auto parts = [](const std::string& pdf) {
    Parts p;
    for (const WordBox& w : PdfWordBoxes(pdf)) {
      if (std::fabs(w.yMin - 42.5) > 3) continue;
      if (w.text == "there") {
        p.there = w;
      } else if (w.text.size() == 1) {
        p.runLeft = std::min(p.runLeft, w.xMin);
        p.runRight = std::max(p.runRight, w.xMax);
      } else {
        p.before = w;
      }
    }
    return p;
  };
  const Parts was = parts(in);
  ASSERT_EQ(was.before.text, "say");
  ASSERT_NEAR(was.runLeft, 48.8, 0.1);
  ASSERT_NEAR(was.runRight, 84.8, 0.1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{c.from, c.to, false, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const bool reported = std::any_of(counts.warnings.begin(), counts.warnings.end(), [](const std::string& w) {
      return w.find("Overset by") != std::string::npos;
    });
    EXPECT_EQ(reported, c.reported);
    if (!c.line) continue;
    EXPECT_EQ(LineAt(PdfWordBoxes(out), 0, 42.5).text, c.line);
    const Parts now = parts(out);
    // A space parts the word before from the run, whichever grew: 7.2
    // points at the text's own size, no less than a space of the grown
    // text set smaller (at least 0.7 of its size).
    EXPECT_GE(now.runLeft - now.before.xMax, 0.7 * 7.2);
    EXPECT_NEAR(now.before.xMin, 20, 0.1);
    EXPECT_NEAR(now.runRight, 84.8, 0.1);
    EXPECT_NEAR(now.there.xMin, was.there.xMin, 0.1);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
