// A page its /Rotate shows turned a quarter, its text upright on the page's
// own space: a centred title alone on its line is read about its middle as
// on the page unturned, and set about it again at an edit; a label set
// flush with its table cell's right keeps that side. Read as shown, where
// the lines run up or down the page, no middle across the page told the
// title apart from a line set from the left, and the cell's sides stood
// elsewhere than its turned lines: both were set from their box's left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace quarter_turned_centred {
namespace {

using test::Commands;
using test::CourierFont;
using test::MakePdf;
using test::ServerTest;
using test::Statuses;
using test::Stream;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

class QuarterTurnedCentredTest : public ServerTest {};

// "Annual Report", 18 points Courier, about x 306 (the page's middle and
// the body's), over a body paragraph of three lines from x 72, 11 points.
std::string CentredTitlePdf(int rotate) {
  const char* body[] = {"The committee met on the first Monday of the month to review",
                        "the budget and the plan for the new wing of the library, which",
                        "opens in the spring, and agreed the order of the works to come."};
  std::string c = "BT /F1 18 Tf 235.8 720 Td (Annual Report) Tj ET\n";
  int y = 690;
  for (const char* s : body) {
    c += "BT /F1 11 Tf 72 " + std::to_string(y) + " Td (" + s + ") Tj ET\n";
    y -= 13;
  }
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" +
                      (rotate ? " /Rotate " + std::to_string(rotate) : std::string()) +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(c), CourierFont()});
}

std::string ReplaceCommand(const std::string& from, const std::string& to) {
  return "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
         from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
}

// The page turned back by -rotate with qpdf; false when qpdf fails.
bool TurnedBack(const std::string& in, int rotate, const std::string& out) {
  const std::string command =
      "qpdf --rotate=-" + std::to_string(rotate) + ":1 '" + in + "' '" + out + "' >/dev/null 2>&1";
  const int rc = std::system(command.c_str());
  return rc == 0 || (WIFEXITED(rc) && WEXITSTATUS(rc) == 3);  // 3: done with warnings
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

// The title's lines (words above the body's first line, y from the top
// under 80), each its left and right ends, top first.
struct Span {
  double left = 0, right = 0, top = 0;
};
std::vector<Span> TitleLines(const std::vector<WordBox>& words) {
  std::vector<Span> lines;
  for (const WordBox& w : words) {
    if (w.yMin > 95) continue;
    auto it = std::find_if(lines.begin(), lines.end(), [&](const Span& s) { return std::fabs(s.top - w.yMin) < 3; });
    if (it == lines.end()) {
      lines.push_back({w.xMin, w.xMax, w.yMin});
    } else {
      it->left = std::min(it->left, w.xMin);
      it->right = std::max(it->right, w.xMax);
    }
  }
  std::sort(lines.begin(), lines.end(), [](const Span& a, const Span& b) { return a.top < b.top; });
  return lines;
}

// A longer word keeps the title on one line about the page's middle; a
// title made longer than its room wraps, each of its lines about that
// middle; on the page turned a quarter either way as upright, word for
// word, and the body stays as it was.
TEST_F(QuarterTurnedCentredTest, ALongerCentredTitleStaysAboutItsMiddleAsUpright) {
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
  struct Case {
    const char* to;
    size_t lines;
  };
  for (const Case& k : {Case{"Reports", 1}, Case{"Report of the Garden Society for the Year 2026", 2}}) {
    SCOPED_TRACE(k.to);
    std::vector<WordBox> upright;
    for (const int rotate : {0, 90, 270}) {
      SCOPED_TRACE("/Rotate " + std::to_string(rotate));
      const std::string in = WriteTemp("quarter_centred.pdf", CentredTitlePdf(rotate));
      const std::string out = TempPath("quarter_centred_out.pdf"), back = TempPath("quarter_centred_back.pdf");
      const auto [run, root, r] = RunParsed(Commands(
          ReplaceCommand("Report", k.to) + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
      ASSERT_EQ(run.status, 0) << run.results;
      ASSERT_EQ(r.size(), 3u) << run.results;
      ASSERT_TRUE(rotate == 0 || TurnedBack(out, rotate, back));
      const std::vector<WordBox> words = test::PdfWordBoxes(rotate == 0 ? out : back);
      const std::vector<Span> title = TitleLines(words);
      ASSERT_EQ(title.size(), k.lines) << Listed(words);
      for (const Span& s : title) EXPECT_NEAR((s.left + s.right) / 2, 306, 2.0) << Listed(words);
      if (rotate == 0) {
        upright = words;
      } else {
        ASSERT_EQ(words.size(), upright.size()) << Listed(words);
        for (size_t i = 0; i < words.size(); ++i) {
          EXPECT_EQ(words[i].text, upright[i].text) << Listed(words);
          EXPECT_NEAR(words[i].xMin, upright[i].xMin, 0.5) << words[i].text << "\n" << Listed(words);
          EXPECT_NEAR(words[i].yMin, upright[i].yMin, 0.5) << words[i].text << "\n" << Listed(words);
        }
      }
      std::remove(back.c_str());
      std::remove(out.c_str());
      std::remove(in.c_str());
    }
  }
}

// A ruled table of two rows, 11 points Courier: in the left column each
// label set flush with the cell's right (ending at x 296, its rule at
// 300), in the right column its value from x 304.
std::string RightAlignedCellsPdf(int rotate) {
  std::string c = "0.5 w 72 700 m 540 700 l S 72 680 m 540 680 l S 72 660 m 540 660 l S\n"
                  "72 660 m 72 700 l S 300 660 m 300 700 l S 540 660 m 540 700 l S\n";
  c += "BT /F1 11 Tf 210.2 686 Td (Date of birth) Tj ET\n";
  c += "BT /F1 11 Tf 304 686 Td (12 May 1970) Tj ET\n";
  c += "BT /F1 11 Tf 203.6 666 Td (Place of birth) Tj ET\n";
  c += "BT /F1 11 Tf 304 666 Td (Berlin) Tj ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" +
                      (rotate ? " /Rotate " + std::to_string(rotate) : std::string()) +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(c), CourierFont()});
}

// The labels made longer keep their cells' right side on the page turned
// a quarter either way, as upright: set from the cell's left there, each
// was shrunk and stood at the cell's left. Turned a quarter right, they
// stand word for word where the upright page sets them, at full size.
TEST_F(QuarterTurnedCentredTest, ARightAlignedCellKeepsItsRightSideAsUpright) {
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
  std::vector<WordBox> upright;
  for (const int rotate : {0, 90, 270}) {
    SCOPED_TRACE("/Rotate " + std::to_string(rotate));
    const std::string in = WriteTemp("quarter_right_cells.pdf", RightAlignedCellsPdf(rotate));
    const std::string out = TempPath("quarter_right_cells_out.pdf"), back = TempPath("quarter_right_cells_back.pdf");
    const auto [run, root, r] = RunParsed(
        Commands(ReplaceCommand("birth", "birthday") + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    const bool full = rotate != 270;
    if (full) {
      for (ezxml_t result : r) EXPECT_EQ(Statuses(result), std::vector<std::string>{"OK"}) << run.results;
    }
    ASSERT_TRUE(rotate == 0 || TurnedBack(out, rotate, back));
    const std::vector<WordBox> words = test::PdfWordBoxes(rotate == 0 ? out : back);
    int seen = 0;
    for (const WordBox& w : words) {
      if (w.text != "birthday") continue;
      ++seen;
      // Its end at the cell's right (the cell's rule at 300).
      EXPECT_NEAR(w.xMax, 296, 1.0) << Listed(words);
      // Its glyphs as wide as before.
      if (full) {
        EXPECT_NEAR(w.xMax - w.xMin, 8 * 6.6, 0.5) << Listed(words);
      }
    }
    EXPECT_EQ(seen, 2) << Listed(words);
    if (rotate == 0) {
      upright = words;
    } else if (full) {
      ASSERT_EQ(words.size(), upright.size()) << Listed(words);
      for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i].text, upright[i].text) << Listed(words);
        EXPECT_NEAR(words[i].xMin, upright[i].xMin, 0.5) << words[i].text << "\n" << Listed(words);
        EXPECT_NEAR(words[i].yMin, upright[i].yMin, 0.5) << words[i].text << "\n" << Listed(words);
      }
    }
    std::remove(back.c_str());
    std::remove(out.c_str());
    std::remove(in.c_str());
  }
}

}  // namespace
}  // namespace quarter_turned_centred
}  // namespace kyv::Qestra
