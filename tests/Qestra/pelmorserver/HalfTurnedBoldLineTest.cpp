// Justified paragraphs set wide apart (a little over one and a half sizes),
// one of them with a bold run in its second line, on an upright page and
// on a page turned by /Rotate 180 whose content is drawn turned back, so
// that it shows as the upright page does. The turned page's lines step up
// its own space: there the paragraph was cut at the bold line (Copy Text
// and the export gave it in pieces), and a longer word wrapped only its
// own piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace half_turned_bold {

using test::ChildText;
using test::Commands;
using test::EditPageCommand;
using test::HelveticaFont;
using test::HelveticaWidth;
using test::MakePdf;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

constexpr double kSize = 11, kMeasure = 468, kLeading = 17.5;

// A piece of a line and whether it is set bold.
struct Piece {
  const char* text;
  bool bold;
};
using Line = std::vector<Piece>;

// Four paragraphs of four lines; the first's second line opens with a
// bold run.
const std::vector<std::vector<Line>> kParagraphs = {
    {{{"The committee reviewed every proposal submitted during the spring session and found", false}},
     {{"THAT THE PUBLISHED CRITERIA FOR FUNDING OF THE PROGRAMME", true}, {" were met by most", false}},
     {{"of them, and a few applicants asked for clarification about the timeline, and", false}},
     {{"the secretary agreed to send a revised schedule to all of them.", false}}},
    {{{"A second paragraph follows with ordinary words set justified as well so that each", false}},
     {{"full line reaches the right margin of the column while the last line of it stays", false}},
     {{"short, as the lines of any paragraph of a report or a letter set this way would be", false}},
     {{"when it is printed on a page.", false}}},
    {{{"The third paragraph repeats the pattern with some other words so that the page has", false}},
     {{"enough lines set at this wide spacing to be read as text that is set that way from", false}},
     {{"its first line down to its last, and not as a list of items that stand further apart", false}},
     {{"than its lines.", false}}},
    {{{"A last paragraph closes the page with a few more words about the meeting and what", false}},
     {{"was decided there by the members who came to it on that day, and about the dates", false}},
     {{"set for the next meeting of the committee and the reports it will want to read then", false}},
     {{"before the summer.", false}}}};

std::string LineText(const Line& line) {
  std::string s;
  for (const Piece& p : line) s += p.text;
  return s;
}

// The page as shown, 612 by 792: full lines justified by their word gaps.
// The bold font keeps Helvetica's widths, so that its line is justified
// as exactly as the others.
std::string Pdf(const char* page, const char* turn) {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " " + std::to_string(int(HelveticaWidth(std::string(1, char(c)), 1000)));
  widths += " ]";
  std::string body = "BT " + std::to_string(kLeading) + " TL 72 720 Td\n";
  for (const std::vector<Line>& para : kParagraphs) {
    for (size_t k = 0; k < para.size(); ++k) {
      const std::string whole = LineText(para[k]);
      const bool last = k + 1 == para.size();
      const int gaps = int(std::count(whole.begin(), whole.end(), ' '));
      const double spread = last ? 0 : -(kMeasure - HelveticaWidth(whole, kSize)) / gaps * 1000 / kSize;
      for (const Piece& p : para[k]) {
        body += std::string(p.bold ? "/F2" : "/F1") + " 11 Tf [(";
        for (const char* c = p.text; *c; ++c) body += *c == ' ' ? " ) " + std::to_string(spread) + " (" : std::string(1, *c);
        body += ")] TJ\n";
      }
      body += last ? "T* T*\n" : "T*\n";
    }
  }
  body += "ET\n";
  if (*turn) body = std::string("q ") + turn + " cm\n" + body + "Q\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  std::string("<< /Type /Page /Parent 2 0 R ") + page +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                  Stream(body), HelveticaFont(),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding /FirstChar 32 "
                  "/LastChar 126 /Widths " +
                      widths + " >>"});
}

struct Look {
  const char* what;
  const char* page;
  const char* turn;
};
const Look kUpright = {"upright", "/MediaBox [0 0 612 792]", ""};
const Look kTurnedBack = {"/Rotate 180, drawn turned back", "/MediaBox [0 0 612 792] /Rotate 180",
                          "-1 0 0 -1 612 792"};

// A line of the page as shown: its words, ends and top.
struct ShownLine {
  std::string text;
  double left = 0, right = 0, top = 0;
};

std::vector<ShownLine> ShownLines(const std::string& pdf) {
  std::vector<test::WordBox> words = test::PdfWordBoxes(pdf);
  std::sort(words.begin(), words.end(), [](const test::WordBox& a, const test::WordBox& b) {
    return std::abs(a.yMin - b.yMin) > 1 ? a.yMin < b.yMin : a.xMin < b.xMin;
  });
  std::vector<ShownLine> out;
  for (const test::WordBox& w : words) {
    if (out.empty() || std::abs(out.back().top - w.yMin) > 1) out.push_back({"", w.xMin, w.xMax, w.yMin});
    ShownLine& line = out.back();
    line.text += (line.text.empty() ? "" : " ") + w.text;
    line.right = std::max(line.right, w.xMax);
  }
  return out;
}

class HalfTurnedBoldLineTest : public ServerTest {
 protected:
  // The paragraphs Copy Text gives of the page's text box, one a line.
  std::vector<std::string> CopiedParagraphs(const std::string& in) {
    const std::string oid = test::FirstTextOid(Run(Commands(EditPageCommand(), in)).results);
    EXPECT_FALSE(oid.empty());
    const auto [run, root, r] = RunParsed(Commands(
        EditPageCommand() + "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"100000\"/>", in));
    EXPECT_EQ(r.size(), 3u) << run.results;
    std::vector<std::string> out;
    if (r.size() < 3) return out;
    const std::string text = ChildText(r[2], "Text");
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      if (end > at) out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
};

TEST_F(HalfTurnedBoldLineTest, CopyTextGivesTheParagraphsWholeAsUpright) {
  const std::string up = WriteTemp("half_turned_bold_up.pdf", Pdf(kUpright.page, kUpright.turn));
  const std::string turned = WriteTemp("half_turned_bold_r180.pdf", Pdf(kTurnedBack.page, kTurnedBack.turn));
  const std::vector<std::string> upright = CopiedParagraphs(up);
  ASSERT_FALSE(upright.empty());
  std::string first;
  for (const Line& line : kParagraphs[0]) first += (first.empty() ? "" : " ") + LineText(line);
  EXPECT_EQ(upright.front(), first);
  EXPECT_EQ(CopiedParagraphs(turned), upright);
  for (const std::string& f : {up, turned}) std::remove(f.c_str());
}

// The longer word re-flows the first paragraph whole, justified, at its
// leading, as on the upright page: line for line the same words at the
// same places.
TEST_F(HalfTurnedBoldLineTest, ALongerWordReflowsTheParagraphAsUpright) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::vector<ShownLine> shown[2];
  const Look* looks[] = {&kUpright, &kTurnedBack};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(looks[k]->what);
    const std::string in = WriteTemp("half_turned_bold.pdf", Pdf(looks[k]->page, looks[k]->turn));
    const std::string out = TempPath("half_turned_bold_out.pdf");
    const ServerRun run =
        Run(Commands("<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
                     "<From><Text>reviewed</Text></From><To><Text>reviewed and carefully weighed</Text></To>"
                     "</Replace></Command><Command Name=\"SavePDF\"><File>" +
                         out + "</File></Command>",
                     in));
    ASSERT_EQ(run.status, 0) << run.results;
    shown[k] = ShownLines(out);
    for (const std::string& f : {in, out}) std::remove(f.c_str());
  }
  ASSERT_GE(shown[0].size(), 5u);
  // Upright, the first paragraph's full lines reach the measure.
  EXPECT_NEAR(shown[0][1].right, 72 + kMeasure, 0.5) << shown[0][1].text;
  ASSERT_EQ(shown[1].size(), shown[0].size());
  for (size_t k = 0; k < shown[0].size(); ++k) {
    SCOPED_TRACE(shown[0][k].text);
    EXPECT_EQ(shown[1][k].text, shown[0][k].text);
    EXPECT_NEAR(shown[1][k].left, shown[0][k].left, 0.5);
    EXPECT_NEAR(shown[1][k].right, shown[0][k].right, 0.5);
    EXPECT_NEAR(shown[1][k].top, shown[0][k].top, 0.5);
  }
}

}  // namespace half_turned_bold
}  // namespace kyv::Qestra
