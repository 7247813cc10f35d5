// Replace Text on a page of very many boxes: the checks of a changed box
// look only at the lines near it, through an index of the page's lines
// that follows the boxes as they change. What they say is what walking
// every box's lines said.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqtldrawnover.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "support/Corpus.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace {

std::string Temp(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// `boxes` one-line boxes of Courier 10 in 40 columns 200 points apart and
// rows 30 apart, and above them a large initial "T" in Courier 40 at x 72
// with three lines of Courier 10 beside it from x 98: the initial made
// "TT" runs into the lines beside, which a walk of the page's boxes meets
// last.
std::string ManyBoxesPdf(int boxes) {
  constexpr int kColumns = 40;
  const int rows = (boxes + kColumns - 1) / kColumns;
  const double width = kColumns * 200.0 + 72, height = rows * 30.0 + 172;
  std::string content;
  char line[200];
  for (int i = 0; i < boxes; ++i) {
    std::snprintf(line, sizeof line, "BT /F1 10 Tf %.2f %.2f Td (Item %d holds the word here) Tj ET\n",
                  36 + (i % kColumns) * 200.0, height - 136 - (i / kColumns) * 30.0, i);
    content += line;
  }
  const double top = height - 64;
  std::snprintf(line, sizeof line, "BT /F1 40 Tf 72 %.0f Td (T) Tj ET\n", top);
  content += line;
  const char* beside[] = {"he recorder follows the hot loop", "and writes its trace down for",
                          "the compiler to turn into code"};
  for (int k = 0; k < 3; ++k) {
    std::snprintf(line, sizeof line, "BT /F1 10 Tf 98 %.0f Td (%s) Tj ET\n", top + 26 - 12 * k, beside[k]);
    content += line;
  }
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  std::snprintf(line, sizeof line,
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.0f %.0f] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R >> >> >>",
                width, height);
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", line,
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
       "/Widths " + widths + " >>"});
}

struct Restore {
  ~Restore() { xqTLTestSetLineIndexBound(0); }
};

// The replace of a batch that saves the file next (as Replace Text before
// a save): its count of replacements and its warnings.
std::pair<int32_t, std::vector<std::string>> Replace(const std::string& in, const std::string& from,
                                                     const std::string& to) {
  GalleySession s;
  EXPECT_EQ(s.Open(in), 0) << yzvErrorMessage();
  if (!s.doc) return {};
  std::u16string pattern(from.begin(), from.end()), with(to.begin(), to.end());
  YzvFind* find = yzvFindCreate(s.doc, reinterpret_cast<const ichar*>(pattern.c_str()), 1, 1);
  xqReplaceInfo* info = xqReplaceInfoCreate();
  xqReplaceInfoSetText(info, reinterpret_cast<const ichar*>(with.c_str()));
  info->reflowMode = 2;
  info->neverUndone = true;
  EXPECT_EQ(yzvReplaceAllClosing(find, info), 0) << yzvErrorMessage();
  std::pair<int32_t, std::vector<std::string>> out{xqReplaceInfoChangeCount(info), {}};
  for (const auto& w : info->warnings) out.second.push_back(w.second);
  xqReplaceInfoFree(info);
  yzvFindFree(find);
  return out;
}

// A box's id as a warning gives it: "(A-4KH; …" or "(A-4KH)".
const std::regex kBoxId(R"(\([A-Z]-[0-9A-Za-z]+(;|\)))");

// The initial under 7,000 boxes, grown over the lines beside it, is
// reported as walking every box's lines reports it; made no wider, it is
// not. The index kept off (a bound of one line: the walk's way) says the
// same.
TEST(ReplaceManyBoxesTest, AnOverprintUnderManyBoxesIsReportedAsTheWalkReportsIt) {
  Restore restore;
  const std::string in = Temp("many_boxes.pdf", ManyBoxesPdf(7000));
  for (const char* to : {"TT", "I"}) {
    SCOPED_TRACE(to);
    std::vector<std::string> said[2];
    for (const int64_t bound : {int64_t(0), int64_t(1)}) {
      xqTLTestSetLineIndexBound(bound);
      const auto [replaced, warnings] = Replace(in, "T", to);
      EXPECT_EQ(replaced, 1);
      // The box's id is given when a warning first names it, so it follows
      // the order the two ways name boxes in: the words must agree.
      for (const std::string& w : warnings) {
        EXPECT_TRUE(std::regex_search(w, kBoxId)) << w;
        said[bound].push_back(std::regex_replace(w, kBoxId, "($1"));
      }
    }
    EXPECT_EQ(said[0], said[1]);
    if (std::string(to) == "TT") {
      ASSERT_EQ(said[0].size(), 1u);
      EXPECT_EQ(said[0][0].rfind("Overset by ", 0), 0u) << said[0][0];
      EXPECT_NE(said[0][0].find("text box at 72, "), std::string::npos) << said[0][0];
    } else {
      EXPECT_TRUE(said[0].empty()) << said[0].front();
    }
  }
  std::remove(in.c_str());
}

// A word replaced in every box: the lines and frames the index offers the
// checks grow with the boxes, not with their square (walking every box's
// lines for each changed box offered four times as many for twice the
// boxes).
TEST(ReplaceManyBoxesTest, TheChecksWorkGrowsWithTheBoxes) {
  int64_t work[2] = {0, 0};
  const int sizes[2] = {500, 2000};
  for (int k = 0; k < 2; ++k) {
    const std::string in = Temp("boxes_" + std::to_string(sizes[k]) + ".pdf", ManyBoxesPdf(sizes[k]));
    const int64_t was = xqTLLineIndexOffered();
    const auto [replaced, warnings] = Replace(in, "word", "WORD");
    EXPECT_EQ(replaced, sizes[k]);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    work[k] = xqTLLineIndexOffered() - was;
    std::remove(in.c_str());
  }
  EXPECT_GT(work[0], 0);
  EXPECT_LT(work[1], 6 * work[0]) << work[0] << " " << work[1];
}

// A longer word in place of a common one over pages of tables, columns
// and lists (the labels of a list's paragraphs move with them as their
// boxes are set again): every answer the index gives the checks is the
// walk's, and so is what the replace says.
TEST(ReplaceManyBoxesTest, TheIndexAnswersAsTheWalkOnCorpusPages) {
  KYV_REQUIRE_CORPUS();
  struct Off {
    ~Off() { xqTLTestCheckLineIndex(false); }
  } off;
  for (const char* name : {"tabula-us-001.pdf", "pdflib-us_constitution.pdf", "pdfjs-highlights.pdf",
                           "pdflib-normal.pdf", "ocrmypdf-rotated_skew.pdf"}) {
    SCOPED_TRACE(name);
    const std::string in = testing::CorpusPath(name);
    xqTLTestCheckLineIndex(true);
    const int64_t was = xqTLTestLineIndexMisses();
    const auto indexed = Replace(in, "the", "THE longer word");
    EXPECT_EQ(xqTLTestLineIndexMisses(), was);
    xqTLTestCheckLineIndex(false);
    Restore restore;
    xqTLTestSetLineIndexBound(1);
    const auto walked = Replace(in, "the", "THE longer word");
    EXPECT_EQ(indexed, walked);
  }
}

// The first line of the box holding `text` on the page's galley list.
std::pair<XQGalley*, XQTextLine*> BoxWith(XQPage* page, const std::string& text) {
  for (XQVisual* v : *xqPageGalleyList(page)) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g || !g->firstLine) continue;
    std::string got;
    for (int i = 0; i < g->firstLine->count; ++i) got += char(xqTLCharCode(g->firstLine->chars[i]));
    if (got.find(text) != std::string::npos) return {g, g->firstLine};
  }
  return {nullptr, nullptr};
}

bool Offers(XQLineIndex& index, XQPage* page, const XQDisplayRect& r, XQTextLine* line) {
  std::vector<std::pair<XQGalley*, XQTextLine*>> near;
  EXPECT_TRUE(index.Near(page, r, &near));
  for (const auto& n : near) {
    if (n.second == line) return true;
  }
  return false;
}

// A box whose lines moved is offered where it now stands once the index is
// told it changed, and no longer where it stood; the lines near a place
// are offered in the order of the page's galley list.
TEST(ReplaceManyBoxesTest, TheIndexFollowsABoxThatMoved) {
  const std::string in = Temp("moved_box.pdf", ManyBoxesPdf(80));
  GalleySession s;
  ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
  YZVPage* page = yzvDocGetPage(s.doc, 0);
  ASSERT_NE(page, nullptr);
  int32_t boxes = 0;
  ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
  XQPage* engine = page->engine;
  const auto [g, line] = BoxWith(engine, "Item 3 holds");
  const auto [far_g, far_line] = BoxWith(engine, "Item 79 holds");
  ASSERT_NE(line, nullptr);
  ASSERT_NE(far_line, nullptr);
  const XQRect was = xqRectNormalised(line->bbox), far = xqRectNormalised(far_line->bbox);
  const XQDisplayRect at_was{was.top, was.left, was.bottom, was.right};
  const XQDisplayRect at_far{far.top, far.left, far.bottom, far.right};
  XQLineIndex index;
  EXPECT_TRUE(Offers(index, engine, at_was, line));
  EXPECT_FALSE(Offers(index, engine, at_far, line));
  // Moved onto the far box's place.
  ASSERT_EQ(xqTLShiftLine(line, far.left - was.left, far.bottom - was.bottom), 0) << yzvErrorMessage();
  xqTLComputeBBox(line);
  index.Changed(g);
  EXPECT_TRUE(Offers(index, engine, at_far, line));
  EXPECT_FALSE(Offers(index, engine, at_was, line));
  // Both boxes now stand there: offered as the list holds them.
  std::vector<std::pair<XQGalley*, XQTextLine*>> near;
  ASSERT_TRUE(index.Near(engine, at_far, &near));
  std::vector<XQGalley*> order;
  for (const auto& n : near) order.push_back(n.first);
  std::vector<XQGalley*> listed;
  for (XQVisual* v : *xqPageGalleyList(engine)) {
    XQGalley* o = xqTLGalleyOf(v);
    if (o == g || o == far_g) listed.push_back(o);
  }
  EXPECT_EQ(order, listed);
  // A page let go is forgotten: read again on the next look.
  index.Forget(engine);
  EXPECT_TRUE(Offers(index, engine, at_far, line));
  yzvPageRelease(page);
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
