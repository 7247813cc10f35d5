// A translation exported of some pages and one of the whole document name
// the same paragraphs alike: the pages before a range get their ids first,
// in page order, so a unit's id does not hang on which pages a run read
// before it. Either file imports into a run of the other kind, its units
// landing on their own paragraphs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::MakePdf;
using test::ReadAll;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

// Three pages of two paragraphs in Courier 12, the second page's first
// paragraph of three lines, so that the pages hold unlike counts of lines.
std::string RangeThreePages() {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"};
  for (int p = 0; p < 3; ++p) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(6 + p) +
                      " 0 R /Resources << /Font << /F1 9 0 R >> >> >>");
  }
  for (int p = 1; p <= 3; ++p) {
    const std::string n = std::to_string(p);
    std::string first = "BT /F1 12 Tf 14 TL 72 700 Td (Page " + n + " first paragraph of words.) Tj";
    if (p == 2) first += " T* (It runs on over a second line) Tj T* (and over a third.) Tj";
    objects.push_back(Stream(first + " ET\nBT /F1 12 Tf 72 560 Td (Page " + n + " second paragraph here.) Tj ET\n"));
  }
  objects.push_back(CourierFont());
  return MakePdf(objects);
}

// Each unit's id and source, in order.
std::vector<std::pair<std::string, std::string>> RangeUnits(const std::string& xliff) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::regex unit("trans-unit id='(p[0-9]+-[0-9]+)'[^>]*>\\s*<source>([^<]*)</source>");
  for (std::sregex_iterator m(xliff.begin(), xliff.end(), unit), end; m != end; ++m) out.emplace_back((*m)[1], (*m)[2]);
  return out;
}

// The export with the unit whose source starts `source` given `target`.
std::string RangeFilled(const std::string& xliff, const std::string& source, const std::string& target) {
  std::string out = xliff;
  const size_t at = out.find("<source>" + source);
  const size_t empty = at == std::string::npos ? at : out.find("<target/>", at);
  if (empty == std::string::npos) return {};
  out.replace(empty, 9, "<target>" + target + "</target>");
  return out;
}

std::string RangeUpper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class TranslatePageRangesTest : public ServerTest {
 protected:
  std::string Export(const std::string& in, const std::string& range) {
    const std::string xliff = TempPath("ranges.xlf");
    const ServerRun run =
        Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File>" + range + "</Command>", in));
    EXPECT_EQ(run.status, 0) << run.results;
    std::string text = ReadAll(xliff);
    std::remove(xliff.c_str());
    return text;
  }
  // The saved file's text after importing `xliff` with `range`.
  std::string Import(const std::string& in, const std::string& xliff, const std::string& range) {
    const std::string file = TempPath("ranges_in.xlf"), out = TempPath("ranges_out.pdf");
    std::ofstream(file, std::ios::binary) << xliff;
    const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + file + "</File>" + range +
                                           "</Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                       in));
    EXPECT_EQ(run.status, 0) << run.results;
    EXPECT_NE(run.results.find("<Imported>1</Imported>"), std::string::npos) << run.results;
    std::string text = test::PdfText(out);
    std::remove(file.c_str());
    std::remove(out.c_str());
    return text;
  }
};

TEST_F(TranslatePageRangesTest, PagesExportedAloneOrWithTheWholeNameTheirParagraphsAlike) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("ranges.pdf", RangeThreePages());
  const std::string whole = Export(in, "");
  const std::string part = Export(in, "<StartPage>2</StartPage><EndPage>3</EndPage>");
  const auto all = RangeUnits(whole);
  ASSERT_EQ(all.size(), 6u) << whole;
  std::vector<std::pair<std::string, std::string>> later;
  for (const auto& u : all) {
    if (u.first.rfind("p1-", 0) != 0) later.push_back(u);
  }
  EXPECT_EQ(RangeUnits(part), later) << part;
  // Page 3 alone, read first in its run, still names its paragraphs so.
  const auto third = RangeUnits(Export(in, "<StartPage>3</StartPage><EndPage>3</EndPage>"));
  ASSERT_EQ(third.size(), 2u);
  EXPECT_EQ(third[0], all[4]);

  const std::string source = "Page 3 first paragraph of words.";
  const std::string before = test::PdfText(in);
  ASSERT_NE(before.find(source), std::string::npos) << before;
  std::string want = before;
  want.replace(want.find(source), source.size(), RangeUpper(source));
  struct Case {
    const char* what;
    std::string xliff;
    std::string range;
  };
  const Case cases[] = {
      {"the pages' file into a run of the whole", RangeFilled(part, "Page 3 first", RangeUpper(source)), ""},
      {"the whole's file into a run of the pages", RangeFilled(whole, "Page 3 first", RangeUpper(source)),
       "<StartPage>2</StartPage><EndPage>3</EndPage>"},
      {"the whole's file into a run of the last page", RangeFilled(whole, "Page 3 first", RangeUpper(source)),
       "<StartPage>3</StartPage><EndPage>3</EndPage>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.xliff.empty());
    EXPECT_EQ(Import(in, c.xliff, c.range), want);
  }
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
