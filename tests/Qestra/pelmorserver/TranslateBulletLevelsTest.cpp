// A bulleted list of two levels as a word processor draws it: the first
// level's bullet "•" with its text at a tab, the second level's bullet a
// lone "o" in a font of its own with a space glyph after it, its text in
// the body's font a tab further in. Each item goes out as its own unit and
// comes back with its bullet and its text where they stood, on the page
// upright and on one its /Rotate turns a quarter or a half.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace translate_bullet_levels {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::MakePdf;
using test::PlainCourierFont;
using test::ReadAll;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;
using test::XliffOfUnits;
using test::XliffSources;

bool Tools() { return test::ToolOnPath("pdftotext") && test::ToolOnPath("qpdf"); }

// A heading, the two items (the first's bullet at 89 and text at 107, the
// second's "o" at 125 and text at 143, 15.5 points lower) and a line after.
std::string TwoLevelListPdf(int rotate) {
  std::string c = "BT /F1 11 Tf 72 740 Td (Things to buy) Tj ET\n";
  c += "BT /F1 11 Tf 89 720 Td (\\225) Tj ET\nBT /F1 11 Tf 107 720 Td (Level one apples) Tj ET\n";
  c += "BT /F2 11 Tf 125 704.5 Td (o) Tj ET\nBT /F2 11 Tf 131.6 704.5 Td ( ) Tj ET\n";
  c += "BT /F1 11 Tf 143 704.5 Td (Level two pears) Tj ET\n";
  c += "BT /F1 11 Tf 72 670 Td (After the list.) Tj ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" +
                      (rotate ? " /Rotate " + std::to_string(rotate) : std::string()) +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                  Stream(c), HelveticaFont(), PlainCourierFont()});
}

// The page turned back by -rotate with qpdf, so that its words read as on
// the upright page; a copy where rotate is 0.
bool Upright(const std::string& in, int rotate, const std::string& out) {
  const std::string command = rotate ? "qpdf --rotate=-" + std::to_string(rotate) + ":1 '" + in + "' '" + out +
                                           "' >/dev/null 2>&1"
                                     : "cp '" + in + "' '" + out + "'";
  const int rc = std::system(command.c_str());
  return rc == 0 || (rotate && WIFEXITED(rc) && WEXITSTATUS(rc) == 3);  // 3: done with warnings
}

std::string Listed(const std::vector<WordBox>& words) {
  std::string s;
  for (const WordBox& w : words) {
    char b[160];
    std::snprintf(b, sizeof b, "%s %.1f-%.1f,%.1f\n", w.text.c_str(), w.xMin, w.xMax, w.yMin);
    s += b;
  }
  return s;
}

// The words of the line whose top is near `top`, left to right as read.
std::vector<WordBox> LineAt(const std::vector<WordBox>& words, double top) {
  std::vector<WordBox> out;
  for (const WordBox& w : words) {
    if (std::fabs(w.yMin - top) < 2) out.push_back(w);
  }
  return out;
}

const WordBox* Named(const std::vector<WordBox>& words, const std::string& text) {
  for (const WordBox& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

class TranslateBulletLevelsTest : public ServerTest {
 protected:
  std::string Export(const std::string& in) {
    const std::string xliff = TempPath("bullet_levels.xlf");
    const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    EXPECT_EQ(run.status, 0) << run.results;
    const std::string text = ReadAll(xliff);
    std::remove(xliff.c_str());
    return text;
  }
  ServerRun Import(const std::string& in, const std::string& xliff_text, const std::string& out) {
    const std::string xliff = WriteTemp("bullet_levels_in.xlf", xliff_text);
    const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                           "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                           "</File></Command>",
                                       in));
    std::remove(xliff.c_str());
    return run;
  }
};

// Each item is its own unit, the second level's "o" and all: read as one
// paragraph with the item above, the two went out as one unit and came
// back as one line.
TEST_F(TranslateBulletLevelsTest, EachItemOfATwoLevelListIsItsOwnUnit) {
  for (const int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE("rotate " + std::to_string(rotate));
    const std::string in = WriteTemp("bullet_levels_" + std::to_string(rotate) + ".pdf", TwoLevelListPdf(rotate));
    const std::string xliff = Export(in);
    int first = 0, second = 0;
    for (const std::string& s : XliffSources(xliff)) {
      const bool apples = s.find("apples") != std::string::npos, pears = s.find("pears") != std::string::npos;
      EXPECT_FALSE(apples && pears) << s;
      first += apples ? 1 : 0;
      second += pears ? 1 : 0;
      if (pears) {
        EXPECT_NE(s.find(">o </g>Level two pears"), std::string::npos) << s;
      }
    }
    EXPECT_EQ(first, 1) << xliff;
    EXPECT_EQ(second, 1) << xliff;
    std::remove(in.c_str());
  }
}

// Both items translated longer: each keeps its bullet where it was and its
// text at its tab past it, on its own line, upright and turned. The "o"
// item's text closed up to a word space after it; on the turned page the
// first item's text ran back onto its bullet's side too (the gap was read
// across the page, where the line runs down it).
TEST_F(TranslateBulletLevelsTest, ChangedItemsKeepTheirBulletsAndTheGapToTheirText) {
  if (!Tools()) GTEST_SKIP() << "pdftotext or qpdf missing";
  for (const int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE("rotate " + std::to_string(rotate));
    const std::string in = WriteTemp("bullet_levels_" + std::to_string(rotate) + ".pdf", TwoLevelListPdf(rotate));
    std::string xliff = Export(in);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"apples</source>", "apples and figs"},
                                   {"pears</source>", "pears and plums"}}) {
      const size_t at = xliff.find(from);
      ASSERT_NE(at, std::string::npos) << xliff;
      const size_t open = xliff.rfind("<source>", at), target = xliff.find("<target/>", at);
      ASSERT_NE(target, std::string::npos) << xliff;
      std::string text = xliff.substr(open + 8, at - open - 8) + to;
      xliff.replace(target, 9, "<target>" + text + "</target>");
    }
    const std::string out = TempPath("bullet_levels_out.pdf"), flat = TempPath("bullet_levels_flat.pdf");
    const ServerRun run = Import(in, xliff, out);
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(run.results.find("<Status>Error"), std::string::npos) << run.results;
    ASSERT_TRUE(Upright(out, rotate, flat));
    const std::vector<WordBox> words = test::PdfWordBoxes(flat);
    const std::vector<WordBox> one = LineAt(words, 64.1), two = LineAt(words, 79.6);
    ASSERT_GE(one.size(), 6u) << Listed(words);
    ASSERT_GE(two.size(), 6u) << Listed(words);
    EXPECT_EQ(one.front().text, "•") << Listed(words);
    EXPECT_NEAR(one.front().xMin, 89, 0.2) << Listed(words);
    EXPECT_EQ(one[1].text, "Level") << Listed(words);
    EXPECT_NEAR(one[1].xMin, 107, 0.2) << Listed(words);
    EXPECT_EQ(one.back().text, "figs") << Listed(words);
    EXPECT_EQ(two[0].text, "o") << Listed(words);
    EXPECT_NEAR(two[0].xMin, 125, 0.2) << Listed(words);
    EXPECT_EQ(two[1].text, "Level") << Listed(words);
    EXPECT_NEAR(two[1].xMin, 143, 0.2) << Listed(words);
    EXPECT_EQ(two.back().text, "plums") << Listed(words);
    for (const std::string& f : {in, out, flat}) std::remove(f.c_str());
  }
}

// A file from an export that ran the two items into one unit, with no
// break between them: the page now reads them as two paragraphs. Flowed
// from the first into the second, both items' text went onto the first
// line beside its bullet and the second line stood empty; the unit is
// named instead, and both items stay as they were.
TEST_F(TranslateBulletLevelsTest, AnOlderUnitOfTwoItemsIsNamedNotRunOntoOneLine) {
  if (!Tools()) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::string in = WriteTemp("bullet_levels_old.pdf", TwoLevelListPdf(0));
  const std::string source = "• Level one apples <g id='2-1' ctype='x-cstyle'>o </g>Level two pears";
  const std::string xliff = XliffOfUnits({{"p1-2", source, source + " and plums"}});
  const std::string out = TempPath("bullet_levels_old_out.pdf");
  const ServerRun run = Import(in, xliff, out);
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_NE(run.results.find("not imported"), std::string::npos) << run.results;
  EXPECT_NE(run.results.find("\"o Level two pears\""), std::string::npos) << run.results;
  const std::vector<WordBox> words = test::PdfWordBoxes(out);
  EXPECT_EQ(Named(words, "plums"), nullptr) << Listed(words);
  const std::vector<WordBox> two = LineAt(words, 79.6);
  ASSERT_EQ(two.size(), 4u) << Listed(words);
  EXPECT_EQ(two[0].text, "o") << Listed(words);
  EXPECT_NEAR(two[0].xMin, 125, 0.2) << Listed(words);
  EXPECT_EQ(two[1].text, "Level") << Listed(words);
  EXPECT_NEAR(two[1].xMin, 143, 0.2) << Listed(words);
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

}  // namespace
}  // namespace translate_bullet_levels
}  // namespace kyv::Qestra
