// A heading in small capitals (each word's first letter at 12 points, the
// rest at 9.6, one font) whose letters positioning spreads 1.3 points
// apart. Text set anew in it, by a Replace or a translation going back in,
// took one size and no spacing: the capital of a replaced word came out
// small and the new letters stood closed up, a longer title narrower than
// the old one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Qestra/pelmorserver/StateStepper.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::WriteTemp;

class LetterSpacedHeadingTest : public ServerTest {};

constexpr double kGap = 1.3;

// The heading's words at 72, 700 in Courier (600 units a glyph), each
// glyph kGap from the next, a plain paragraph under it: the page's content.
std::string SpacedHeadingContent(const std::vector<std::string>& words) {
  const std::string big = std::to_string(-kGap / 12 * 1000), small = std::to_string(-kGap / 9.6 * 1000);
  std::string content = "BT 72 700 Td ";
  for (size_t w = 0; w < words.size(); ++w) {
    if (w) content += "/F1 9.6 Tf [( )" + small + "] TJ ";
    content += "/F1 12 Tf [(" + words[w].substr(0, 1) + ")" + big + "] TJ /F1 9.6 Tf [";
    for (size_t k = 1; k < words[w].size(); ++k) {
      content += "(" + words[w].substr(k, 1) + ")";
      if (k + 1 < words[w].size() || w + 1 < words.size()) content += small;
    }
    content += "] TJ ";
  }
  content += "ET\nBT /F1 11 Tf 72 660 Td (The canal was cut by hand between the two rivers.) Tj ET\n";
  return content;
}

std::string SpacedHeadingPdf(const std::vector<std::string>& words) {
  return OnePagePdf(SpacedHeadingContent(words), CourierFont());
}

struct Glyph {
  char code;
  double size, start, end;
};

// As SpacedHeadingPdf, the smaller capitals drawn in /F2, a second font
// object of the same name (as a face that takes the letters a file's
// subset lacks is).
std::string TwoObjectHeadingPdf(const std::vector<std::string>& words) {
  std::string content = SpacedHeadingContent(words);
  for (size_t at = 0; (at = content.find("/F1 9.6 Tf", at)) != std::string::npos; at += 10) content[at + 2] = '2';
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                        test::Stream(content), CourierFont(), CourierFont()});
}

// The glyphs on the baseline at 700 of the file's first page, left to right.
std::vector<Glyph> HeadingGlyphs(const std::string& path) {
  std::vector<Glyph> out;
  test::StateStepper s;
  if (loadDocument(&s.state, path) != 0) return out;
  if (s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>") != std::vector<std::string>{"OK"}) {
    return out;
  }
  const std::string oid = test::FirstTextOid(s.last);
  if (oid.empty()) return out;
  test::XmlTree e = test::ParseResults("<X OID='" + oid + "'/>");
  XQPage* page = nullptr;
  if (!findGalleyByOID(&s.state, e.get(), &page) || !page) return out;
  std::vector<XQVisual*>* boxes = xqPageGalleyList(page);
  for (size_t b = 0; boxes && b < boxes->size() && out.empty(); ++b) {
    XQGalley* g = xqTLGalleyOf((*boxes)[b]);
    XQTextLine* l = g ? g->firstLine : nullptr;
    for (int i = 0; l && i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c) || std::fabs(xqTLCharStart(c).y - 700) > 0.5) continue;
      out.push_back({char(xqTLCharCode(c)), xqTLCharShownSize(c), xqTLCharStart(c).x, xqTLCharEnd(c).x});
    }
  }
  return out;
}

// Letters of each word: the first at 12, the rest at 9.6; letters of a
// word kGap apart past their advances.
void ExpectSpacedSmallCapitals(const std::vector<Glyph>& glyphs, const std::string& text) {
  std::string got;
  for (const Glyph& g : glyphs) got += g.code;
  ASSERT_EQ(got, text);
  bool word_start = true;
  for (size_t k = 0; k < glyphs.size(); ++k) {
    SCOPED_TRACE(std::to_string(k) + " " + glyphs[k].code);
    if (glyphs[k].code == ' ') {
      word_start = true;
      continue;
    }
    EXPECT_NEAR(glyphs[k].size, word_start ? 12 : 9.6, 0.01);
    word_start = false;
    if (k + 1 < glyphs.size() && glyphs[k + 1].code != ' ') {
      EXPECT_NEAR(glyphs[k + 1].start - glyphs[k].end, kGap, 0.1);
    }
  }
}

TEST_F(LetterSpacedHeadingTest, AReplacedWordKeepsTheSmallCapitalsAndTheSpacing) {
  const std::string in = WriteTemp("spaced_heading.pdf", SpacedHeadingPdf({"THE", "NAVVIES"}));
  const std::string saved = in + ".saved.pdf";
  ASSERT_EQ(HeadingGlyphs(in).size(), 11u);
  ExpectSpacedSmallCapitals(HeadingGlyphs(in), "THE NAVVIES");
  const ServerRun run = Run(Commands(
      "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>NAVVIES"
      "</Text></From><To><Text>NAVVY GANGS</Text></To></Replace></Command>"
      "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  ExpectSpacedSmallCapitals(HeadingGlyphs(saved), "THE NAVVY GANGS");
  std::remove(in.c_str());
  std::remove(saved.c_str());
}

// The same with the smaller capitals in another font object of the same
// name: the capital of the new word is set large all the same. Read as
// another font, the new text took one size, its capital small.
TEST_F(LetterSpacedHeadingTest, SmallCapitalsInTwoObjectsOfOneFontAreKept) {
  const std::string in = WriteTemp("spaced_heading_two.pdf", TwoObjectHeadingPdf({"THE", "NAVVIES"}));
  const std::string saved = in + ".saved.pdf";
  ExpectSpacedSmallCapitals(HeadingGlyphs(in), "THE NAVVIES");
  const ServerRun run = Run(Commands(
      "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>NAVVIES"
      "</Text></From><To><Text>NAVVY GANGS</Text></To></Replace></Command>"
      "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  ExpectSpacedSmallCapitals(HeadingGlyphs(saved), "THE NAVVY GANGS");
  std::remove(in.c_str());
  std::remove(saved.c_str());
}

// The heading's translation one letter longer: every letter keeps its
// size and its gap, and the heading grows by the letter and its gap.
TEST_F(LetterSpacedHeadingTest, ALongerTranslationKeepsTheSpacing) {
  const std::string in = WriteTemp("spaced_title.pdf", SpacedHeadingPdf({"THE", "CANAL"}));
  const std::string xliff = in + ".xlf", longer = in + ".longer.xlf", saved = in + ".saved.pdf";
  ServerRun run = Run(Commands("<Command Name='Translate Export'><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  std::string x = ReadAll(xliff);
  // The heading's unit: its source copied into its target, "ANAL" made
  // "ANALS".
  const size_t source = x.find("<source");
  ASSERT_NE(source, std::string::npos) << x;
  const size_t open_end = x.find('>', source), end = x.find("</source>", source);
  const size_t target = x.find("<target/>", source);
  ASSERT_TRUE(open_end != std::string::npos && end != std::string::npos && target != std::string::npos) << x;
  std::string text = x.substr(open_end + 1, end - open_end - 1);
  const size_t anal = text.rfind("ANAL");
  ASSERT_NE(anal, std::string::npos) << text;
  text.insert(anal + 4, "S");
  x.replace(target, 9, "<target>" + text + "</target>");
  std::ofstream(longer, std::ios::binary) << x;
  run = Run(Commands("<Command Name='Translate Import'><File>" + longer +
                         "</File></Command><Command Name='SavePDF'><File>" + saved + "</File></Command>",
                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<Glyph> was = HeadingGlyphs(in), now = HeadingGlyphs(saved);
  ExpectSpacedSmallCapitals(now, "THE CANALS");
  ASSERT_FALSE(was.empty());
  ASSERT_FALSE(now.empty());
  EXPECT_NEAR((now.back().end - now.front().start) - (was.back().end - was.front().start), 0.6 * 9.6 + kGap, 0.15);
  std::remove(in.c_str());
  std::remove(xliff.c_str());
  std::remove(longer.c_str());
  std::remove(saved.c_str());
}

// A heading spread by positioning whose gaps the file rounded glyph by
// glyph (3.49 to 3.58 points, as a layout's positions rounded to its own
// units give), spaces spread too. The old text was read as no even
// spacing, so words a Replace added after it came out closed up beside
// the kept ones.
std::string RoundedSpacedHeadingContent(const std::string& text) {
  const int kerns[] = {-349, -352, -358, -353, -351, -357};
  std::string content = "BT /F1 10 Tf 72 700 Td [";
  for (size_t k = 0; k < text.size(); ++k) {
    content += "(" + text.substr(k, 1) + ")";
    if (k + 1 < text.size()) content += std::to_string(kerns[k % 6]);
  }
  return content + "] TJ ET\nBT /F1 11 Tf 72 660 Td (The canal was cut by hand between the two rivers.) Tj ET\n";
}

std::string RoundedSpacedHeadingPdf(const std::string& text) {
  return OnePagePdf(RoundedSpacedHeadingContent(text), CourierFont());
}

TEST_F(LetterSpacedHeadingTest, WordsAddedToAHeadingOfRoundedGapsTakeItsSpacing) {
  const std::string in = WriteTemp("rounded_heading.pdf", RoundedSpacedHeadingPdf("Annual Report"));
  const std::string saved = in + ".saved.pdf";
  const ServerRun run = Run(Commands(
      "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>Annual "
      "Report</Text></From><To><Text>Annual Report of the Garden Society</Text></To></Replace></Command>"
      "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<Glyph> now = HeadingGlyphs(saved);
  std::string got;
  for (const Glyph& g : now) got += g.code;
  ASSERT_EQ(got, "Annual Report of the Garden Society");
  // Every glyph, a space too, stands the heading's gap from the next.
  for (size_t k = 0; k + 1 < now.size(); ++k) {
    SCOPED_TRACE(std::to_string(k) + " " + now[k].code);
    EXPECT_NEAR(now[k + 1].start - now[k].end, 3.54, 0.12);
  }
  std::remove(in.c_str());
  std::remove(saved.c_str());
}

// The same heading in a subset that lacks "Y" and "y": a Replace to
// "Yearly" sets those two in a fallback face, spaced as the rest, and the
// saved file draws the word's letters with one character spacing. Reopened,
// that word read as unspaced where the fallback's letters met the subset's,
// and replaced back the new word came out closed up.
std::string RoundedSpacedHeadingLackingYPdf(const std::string& text) {
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 600";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+LiberationMono /FirstChar 32 "
                           "/LastChar 126 /Widths [" + widths +
                           " ] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [89 /.notdef 121 /.notdef] >> >>";
  return OnePagePdf(RoundedSpacedHeadingContent(text), font);
}

TEST_F(LetterSpacedHeadingTest, AWordWithFallbackLettersKeepsItsSpacingWhenSavedAndReplacedAgain) {
  const std::string in = WriteTemp("rounded_heading_y.pdf", RoundedSpacedHeadingLackingYPdf("Annual Report"));
  const std::string once = in + ".once.pdf", twice = in + ".twice.pdf";
  const auto replace = [&](const std::string& from, const std::string& to, const std::string& src,
                           const std::string& dst) {
    return Run(Commands("<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From>"
                        "<Text>" + from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>"
                        "<Command Name='SavePDF'><File>" + dst + "</File></Command>",
                        src));
  };
  // The letters of the heading's first word each stand about the
  // heading's gap from the next.
  const auto expect_spaced = [](const std::vector<Glyph>& glyphs, const std::string& text) {
    std::string got;
    for (const Glyph& g : glyphs) got += g.code;
    ASSERT_EQ(got, text);
    for (size_t k = 0; k + 1 < glyphs.size() && glyphs[k + 1].code != ' '; ++k) {
      SCOPED_TRACE(std::to_string(k) + " " + glyphs[k].code);
      EXPECT_NEAR(glyphs[k + 1].start - glyphs[k].end, 3.54, 0.12);
    }
  };
  ServerRun run = replace("Annual", "Yearly", in, once);
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_NE(run.results.find("not available in font"), std::string::npos) << run.results;
  expect_spaced(HeadingGlyphs(once), "Yearly Report");
  run = replace("Yearly", "Annual", once, twice);
  ASSERT_EQ(run.status, 0) << run.results;
  expect_spaced(HeadingGlyphs(twice), "Annual Report");
  for (const std::string& f : {in, once, twice}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
