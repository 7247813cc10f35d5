// Text drawn through a matrix that turns or mirrors it, on a page whose
// /Rotate turns it back upright (or mirrored left to right as it stands),
// is read, set and answered for as the same text drawn upright.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::MakePdf;
using test::ServerData;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

// How the content is drawn and the page shows it, as mirror tools make
// the looks of one upright page 612 by 792.
struct BackLook {
  const char* what;
  const char* matrix;  // before the content, empty for upright
  const char* box;
  int rotate;
};

constexpr BackLook kBackUpright{"upright", "", "0 0 612 792", 0};
// Turned a quarter in its content, back by its /Rotate: upright as shown.
constexpr BackLook kQuarterBack[] = {
    {"turned 90 and back", "0 1 -1 0 792 0 cm", "0 0 792 612", 90},
    {"turned 270 and back", "0 -1 1 0 0 612 cm", "0 0 792 612", 270},
};

// Drawn mirrored left to right on a page not turned.
constexpr BackLook kMirroredLook{"mirrored", "-1 0 0 1 612 0 cm", "0 0 612 792", 0};

std::string BackLookPdf(const BackLook& look, const std::string& content) {
  const std::string drawn = *look.matrix ? "q " + std::string(look.matrix) + "\n" + content + "Q\n" : content;
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [" + std::string(look.box) + "] /Rotate " +
                      std::to_string(look.rotate) + " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(drawn), CourierFont()});
}

class TurnedBackLooksTest : public ServerTest {
protected:
  // The details of a Replace Text of `from` by `to` on the page; the
  // saved page's words, as pdftotext reads them, into `*words` (when given).
  std::vector<std::string> ReplaceDetails(const BackLook& look, const std::string& content, const std::string& from,
                                          const std::string& to, std::string* words = nullptr) {
    const std::string in = WriteTemp("turned_back_look.pdf", BackLookPdf(look, content));
    const std::string saved = TempPath("turned_back_look_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" + from +
            "</Text></From><To><Text>" + to + "</Text></To></Replace></Command><Command Name='SavePDF'><File>" +
            saved + "</File></Command>",
        in));
    EXPECT_EQ(run.status, 0) << run.results;
    std::vector<std::string> notes;
    if (r.size() == 3) {
      for (ezxml_t d = ezxml_child(r[1], "Detail"); d; d = d->next) notes.push_back(d->txt);
    } else {
      ADD_FAILURE() << run.results;
    }
    if (words) *words = test::ShellOutput("pdftotext -bbox " + test::ShellQuote(saved) + " - 2>/dev/null");
    std::remove(in.c_str());
    std::remove(saved.c_str());
    return notes;
  }
};

bool SaysPrintedOver(const std::vector<std::string>& notes) {
  for (const std::string& n : notes) {
    if (n.rfind("Printed over:", 0) == 0 && n.find("across a rule") != std::string::npos) return true;
  }
  return false;
}

// A ruled box of three short words, the middle one grown so that the
// last line is pushed across the box's foot rule: the answer names the
// line set across the rule, on the upright page and where the content is
// turned a quarter and the page turned back. There the lines, shorter
// along the page than they are tall, were taken for lines across it, the
// frame for no larger than them, and its rule for one the old words had
// crossed already: OK for the same picture.
TEST_F(TurnedBackLooksTest, ALineGrownAcrossItsBoxsRuleIsNamedOnQuarterTurnedBackPages) {
  const std::string content =
      "0.8 w 100 600 80 50 re S\n"
      "BT /F1 16 Tf 1 0 0 1 106 636 Tm (Sun) Tj 1 0 0 1 106 622 Tm (Oak) Tj 1 0 0 1 106 608 Tm (Elm) Tj ET\n";
  const std::vector<std::string> upright = ReplaceDetails(kBackUpright, content, "Oak", "Oak and ash");
  ASSERT_TRUE(SaysPrintedOver(upright)) << ::testing::PrintToString(upright);
  for (const BackLook& look : kQuarterBack) {
    SCOPED_TRACE(look.what);
    EXPECT_TRUE(SaysPrintedOver(ReplaceDetails(look, content, "Oak", "Oak and ash")));
  }
}

// The places pdftotext gives the words standing within `left`..`right`
// across (as the upright page shows them: x reflected for a mirrored one)
// and `top`..`bottom` down from the page's top: each word's top, rounded,
// and the reach of them all across.
struct WordsWithin {
  std::set<long> tops;
  double left = 1e9, right = -1e9;
};

WordsWithin WordsIn(const std::string& bbox, bool mirrored, double left, double right, double top, double bottom) {
  WordsWithin out;
  for (size_t at = 0; (at = bbox.find("<word ", at)) != std::string::npos; ++at) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (std::sscanf(bbox.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0, &x1,
                    &y1) != 4) {
      continue;
    }
    if (mirrored) {
      const double l = 612 - x1;
      x1 = 612 - x0;
      x0 = l;
    }
    if (x1 < left || x0 > right || y1 < top || y0 > bottom) continue;
    out.tops.insert(std::lround(y0));
    out.left = std::min(out.left, x0);
    out.right = std::max(out.right, x1);
  }
  return out;
}

// A row of a ruled table, its first cell's text set from the cell's
// left, grown past half the gap to the next cell's text but not past the
// cell's rule: it stays one line in its cell, upright and drawn mirrored.
// Mirrored, the cell's room was its old text's extent and half that gap,
// and the text wrapped and made the row taller (in a cell of
// right-to-left text, it ran out over the table's border).
TEST_F(TurnedBackLooksTest, AMirroredCellsGrownTextKeepsToItsCellAsUpright) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string content =
      "0.6 w 100 620 m 400 620 l S 100 580 m 400 580 l S 100 540 m 400 540 l S\n"
      "100 540 m 100 620 l S 250 540 m 250 620 l S 400 540 m 400 620 l S\n"
      "BT /F1 10 Tf 1 0 0 1 104 604 Tm (Region) Tj 1 0 0 1 254 604 Tm (Budget) Tj\n"
      "1 0 0 1 104 564 Tm (North) Tj 1 0 0 1 254 564 Tm (12,400) Tj ET\n";
  for (const BackLook& look : {kBackUpright, kMirroredLook}) {
    SCOPED_TRACE(look.what);
    std::string words;
    const std::vector<std::string> notes = ReplaceDetails(look, content, "North", "North and far east", &words);
    EXPECT_TRUE(notes.empty()) << ::testing::PrintToString(notes);
    // The row's first cell, 100..250 across, below its top rule.
    const WordsWithin cell = WordsIn(words, *look.matrix != 0, 100, 250, 212, 260);
    EXPECT_EQ(cell.tops.size(), 1u);
    EXPECT_GE(cell.left, 100);
    EXPECT_LE(cell.right, 250);
    EXPECT_GT(cell.right, 205);  // "east" ends past half the gap
  }
}

// The text boxes "Edit Page" lists on the first page of `pdf`, each as
// the rectangle its quad spans, x reflected about the page's middle when
// `mirrored`.
struct BoxSpan {
  double left, bottom, right, top;
};

std::vector<BoxSpan> BoxSpans(ezxml_t result, bool mirrored) {
  std::vector<BoxSpan> out;
  for (ezxml_t o : test::PageObjects(result)) {
    if (!test::AttrIs(o, "Subtype", "Text")) continue;
    BoxSpan b{1e9, 1e9, -1e9, -1e9};
    for (ezxml_t p = ezxml_child(ezxml_child(o, "Quad"), "Point"); p; p = p->next) {
      double x = std::atof(ezxml_attr(p, "X")), y = std::atof(ezxml_attr(p, "Y"));
      if (mirrored) x = 612 - x;
      b = BoxSpan{std::min(b.left, x), std::min(b.bottom, y), std::max(b.right, x), std::max(b.top, y)};
    }
    out.push_back(b);
  }
  std::sort(out.begin(), out.end(), [](const BoxSpan& a, const BoxSpan& b) {
    return a.top != b.top ? a.top > b.top : a.left < b.left;
  });
  return out;
}

// A page of an office document drawn mirrored left to right: its footer's
// page number and its right-hand line are read as the boxes they are
// upright, apart from the body. Read through the mirroring matrix, their
// feet and the body's stood a float's noise apart, and the page number
// was taken for a line under the body, in its box.
TEST_F(TurnedBackLooksTest, AMirroredPagesBoxesAreUprightsBoxes) {
  if (!test::ToolOnPath("mutool")) GTEST_SKIP() << "mutool missing";
  const std::string upright = ServerData("text_effects_page.pdf");
  const std::string script = WriteTemp("mirror_page.js",
                                       "var doc = new PDFDocument(scriptArgs[0]);\n"
                                       "var page = doc.findPage(0);\n"
                                       "var c = page.get('Contents');\n"
                                       "var all = doc.newArray();\n"
                                       "all.push(doc.addStream('q -1 0 0 1 612 0 cm\\n', {}));\n"
                                       "if (c.isArray()) { for (var i = 0; i < c.length; ++i) all.push(c.get(i)); }\n"
                                       "else all.push(c);\n"
                                       "all.push(doc.addStream('\\nQ\\n', {}));\n"
                                       "page.put('Contents', all);\n"
                                       "doc.save(scriptArgs[1]);\n");
  const std::string mirrored = TempPath("mirrored_page.pdf");
  test::ShellOutput("mutool run " + test::ShellQuote(script) + " " + test::ShellQuote(upright) + " " +
                    test::ShellQuote(mirrored) + " 2>&1");
  const auto [up_run, up_root, up] = RunParsed(Commands(test::EditPageCommand(), upright));
  const auto [lr_run, lr_root, lr] = RunParsed(Commands(test::EditPageCommand(), mirrored));
  ASSERT_EQ(up.size(), 2u) << up_run.results;
  ASSERT_EQ(lr.size(), 2u) << lr_run.results;
  const std::vector<BoxSpan> want = BoxSpans(up[1], false), got = BoxSpans(lr[1], true);
  ASSERT_GE(want.size(), 3u);
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(got[k].left, want[k].left, 3);
    EXPECT_NEAR(got[k].right, want[k].right, 3);
    EXPECT_NEAR(got[k].bottom, want[k].bottom, 0.5);
    EXPECT_NEAR(got[k].top, want[k].top, 0.5);
  }
  std::remove(script.c_str());
  std::remove(mirrored.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
