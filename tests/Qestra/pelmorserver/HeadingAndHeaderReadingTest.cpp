// A bold heading set off above its text stays a paragraph of its own even
// where the producer tagged the heading and its text as one marked-content
// sequence, and the lines under it part where they stand widest apart; a
// running header standing far above the body in the top margin is a text
// box of its own, which an edit of the body's box leaves alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::MakePdf;
using test::ReadAll;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

const char* const kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
const char* const kHelveticaBold =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>";

// A sidebar tagged as one paragraph in one sequence (MCID 0): a bold 11
// point heading, `heading_step` points over a regular 10 point title line,
// the title 14.5 over an author line, the author line 11.5 over its second
// line, then two lines of body text 10.8 apart, 17.5 under that.
std::string SidebarPdf(double heading_step) {
  struct Line {
    const char* font;
    double size, y;
    const char* text;
  };
  const double top = 700;
  const double title = top - heading_step, author = title - 14.5, second = author - 11.5, body = second - 17.5;
  const Line lines[] = {
      {"F2", 11, top, "Grant Title and Principal Investigator"},
      {"F1", 10, title, "Endocrine Disruptors and Testis Development"},
      {"F1", 10, author, "Michael K. Skinner, Center for Reproductive Biology,"},
      {"F1", 10, second, "Washington State University, Pullman, WA"},
      {"F1", 10, body, "An embryonic testis organ culture system was developed to"},
      {"F1", 10, body - 10.8, "assess the effects of endocrine disruptors on the organ."},
  };
  std::string content = "/P <</MCID 0>> BDC\n";
  for (const Line& l : lines) {
    content += "BT /" + std::string(l.font) + " " + std::to_string(l.size) + " Tf 300 " + std::to_string(l.y) +
               " Td (" + l.text + ") Tj ET\n";
  }
  content += "EMC\n";
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 7 0 R /MarkInfo << /Marked true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /StructParents 0 "
      "/Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> /Contents 6 0 R >>",
      kHelvetica,
      kHelveticaBold,
      Stream(content),
      "<< /Type /StructTreeRoot /K [8 0 R] /ParentTree << /Nums [0 [8 0 R]] >> >>",
      "<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K 0 >>",
  });
}

class HeadingReadingTest : public ServerTest {
protected:
  std::vector<std::string> ExportedUnits(const std::string& in);
};

// The units a Translate Export writes of the file, their text alone.
std::vector<std::string> HeadingReadingTest::ExportedUnits(const std::string& in) {
  const std::string xliff = TempPath("heading_reading.xlf");
  const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  EXPECT_EQ(run.status, 0) << run.results;
  std::vector<std::string> units = test::XliffSources(ReadAll(xliff));
  std::remove(xliff.c_str());
  // The text alone: inline markup and the line ends' blanks go.
  for (std::string& u : units) {
    std::string plain;
    bool in_tag = false;
    for (char c : u) {
      if (c == '<') in_tag = true;
      if (!in_tag) plain += c;
      if (c == '>') in_tag = false;
    }
    while (!plain.empty() && plain.back() == ' ') plain.pop_back();
    u = plain;
  }
  return units;
}

TEST_F(HeadingReadingTest, BoldHeadingSetOffInOneTaggedSequenceIsItsOwnParagraph) {
  const std::string in = WriteTemp("heading_sidebar.pdf", SidebarPdf(17.4));
  const std::vector<std::string> units = ExportedUnits(in);
  const std::vector<std::string> want = {
      "Grant Title and Principal Investigator",
      "Endocrine Disruptors and Testis Development",
      "Michael K. Skinner, Center for Reproductive Biology, Washington State University, Pullman, WA",
      "An embryonic testis organ culture system was developed to assess the effects of endocrine disruptors on the "
      "organ.",
  };
  EXPECT_EQ(units, want);
  std::remove(in.c_str());
}

// Set at its text's own line spacing, a bold first line is a lead-in of
// the paragraph's first line, not a heading: the reading stays as it was.
TEST_F(HeadingReadingTest, BoldLineAtTheLineSpacingStaysWithItsTaggedText) {
  const std::string in = WriteTemp("heading_close.pdf", SidebarPdf(11.5));
  const std::vector<std::string> units = ExportedUnits(in);
  ASSERT_FALSE(units.empty());
  EXPECT_EQ(units.front().rfind("Grant Title and Principal Investigator Endocrine", 0), 0u) << units.front();
  std::remove(in.c_str());
}

// An A4 page in Helvetica 12: a running header line whose baseline stands
// `gap` points over the body's first line, then two paragraphs of three
// lines each, 13.8 points apart, the second 22.3 under the first.
std::string HeaderPdf(double gap) {
  const double header = 787;
  double y = header - gap;
  std::string content =
      "BT /F1 12 Tf 85 " + std::to_string(header) + " Td (left page header - Annual Report 2026) Tj ET\n";
  const char* const text[2][3] = {
      {"Several members asked whether the water wheel could be restored to",
       "working order before the open day. The engineer explained that the axle",
       "had cracked and would need replacing first."},
      {"The committee agreed to ask the council for a grant to cover the cost",
       "of a new axle and of the labour needed to fit it before the summer",
       "visitors arrive at the mill."},
  };
  for (int p = 0; p < 2; ++p) {
    for (int l = 0; l < 3; ++l) {
      content += "BT /F1 12 Tf 85 " + std::to_string(y) + " Td (" + text[p][l] + ") Tj ET\n";
      y -= l < 2 ? 13.8 : 22.3;
    }
  }
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content), kHelvetica});
}

TEST_F(ServerTest, RunningHeaderFarAboveTheBodyIsABoxOfItsOwn) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  struct Case {
    double gap;
    size_t boxes;
  };
  // 47.5 points: over twice the paragraph step and three line steps. 27
  // points stands as near as a paragraph break and a half: one box.
  for (const Case c : {Case{47.5, 2}, Case{27, 1}}) {
    SCOPED_TRACE(c.gap);
    const std::string in = WriteTemp("running_header.pdf", HeaderPdf(c.gap));
    const ServerRun listed = RunEditPage(in);
    const std::vector<std::string> oids = test::TextBoxOids(listed.results);
    ASSERT_EQ(oids.size(), c.boxes) << listed.results;
    if (c.boxes != 2) continue;
    // The body's box set larger leaves the header as it was.
    const std::string out = TempPath("running_header_out.pdf");
    const ServerRun run = Run(Commands(test::EditPageCommand() + "<Command Name=\"Set Font Size\" OID=\"" +
                                                 oids[1] + "\"><FontSize>18</FontSize></Command>" +
                                                 "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                             in));
    ASSERT_EQ(run.status, 0) << run.results;
    // Each word's height against its height on the page as it was.
    const auto height_of = [](const std::string& pdf, const std::string& word) {
      for (const test::WordBox& w : test::PdfWordBoxes(pdf)) {
        if (w.text == word) return w.yMax - w.yMin;
      }
      return -1.0;
    };
    const double header = height_of(in, "header"), body = height_of(in, "Several");
    ASSERT_GT(header, 0);
    ASSERT_GT(body, 0);
    EXPECT_NEAR(height_of(out, "header"), header, 0.05 * header) << "the header was set anew";
    EXPECT_GT(height_of(out, "Several"), 1.2 * body) << "the body was not set larger";
    std::remove(out.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra
