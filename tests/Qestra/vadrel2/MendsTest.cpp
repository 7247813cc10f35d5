// Hostile and edge pages: the re-scan bound, the picture complexity cap,
// caption assignment within a work budget, article thread pages, table
// cell attributes from the structure tree, and page-area rendering.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "GalleyFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/rip/RenderBridge.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/PageAnalysis.h"
#include "Qestra/vadrel2/PageRender.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqthread.h"
#include "Qestra/xqd/xqvisual.h"
#include "PDF/PDFDoc.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace {

// Wraps data as the body of a PDF stream object. /Length is taken from the data itself, so it
// counts the raw bytes and leaves out the newline put before endstream. The entries go into the
// same dictionary, so they must be bare key and value pairs without their own brackets.
std::string Stream(const std::string& data, const std::string& entries = "") {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The process id in the name keeps test processes that run side by side from overwriting each
// other's files. Within one process, the same name replaces the earlier file.
std::string Temp(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
  // The stream is a temporary that is destroyed at the end of this statement, so the bytes are
  // flushed and the file closed before a caller opens the path.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// One page of Helvetica text with `images` small images drawn above it.
std::string TextPageWithImages(int images, const std::string& extra_catalog = "", const std::string& extra_page = "") {
  // The second Td is relative to the start of the first line, so the second line lands at 72, 686.
  // Fourteen points apart, the two lines are expected to form one paragraph.
  std::string content = "BT /F1 12 Tf 72 700 Td (Hello galley world) Tj 0 -14 Td (second line here) Tj ET\n";
  for (int i = 0; i < images; ++i) {
    // Images of 20 by 20 points lie on a grid with a step of 25, twenty to a row. Image 0 sits at
    // 72, 500, image 19 at 547, 500 and image 20 at 72, 475, so none overlap. Each one draws the
    // same /Im1 object, so a limit on images has to count placements, not resources.
    content += "q 20 0 0 20 " + std::to_string(72 + 25 * (i % 20)) + " " + std::to_string(500 - 25 * (i / 20)) +
               " cm /Im1 Do Q\n";
  }
  // An object's number is its place in this list, starting from 1, and the references inside the
  // strings rely on that: 5 is the content stream and 6 the image. Inserting an object anywhere
  // but at the end means renumbering them.
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R " + extra_catalog + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> /XObject << /Im1 6 0 R >> >> /Contents 5 0 R " +
          extra_page + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      Stream(content),
      Stream("\x80", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8"),
  });
}

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class Mends : public test::GalleyTest {};

// Counts the calls of the probe below. It outlives a single test, so whoever installs the probe
// must set it back to 0 first.
int g_passes = 0;
// Asks for another pass each time it is called, so that only the analyser's own bound can end the
// loop.
int AlwaysRescan(YZVPage*) {
  ++g_passes;
  return 1;
}

TEST_F(Mends, ARescanThatNeverSettlesEndsAfterFourReruns) {
  const std::string pdf = Temp("rescan.pdf", TextPageWithImages(0));
  g_passes = 0;
  analyseSetRescanProbe(AlwaysRescan);
  PageAnalysis a;
  const int status = AnalysePdfPage(pdf, 0, AnalysisOptions(), &a);
  // The probe is taken out before the first ASSERT, because a failing ASSERT leaves the test at
  // once and the probe would then stay installed for the tests that follow.
  analyseSetRescanProbe(nullptr);
  ASSERT_EQ(status, 0) << yzvErrorMessage();
  EXPECT_EQ(g_passes, 5);  // the first pass and four re-runs
  ASSERT_EQ(a.galleys.size(), 1u);  // the last pass stands
  EXPECT_EQ(a.galleys[0].paragraphs.size(), 1u);
  // Hitting the bound is not an error: the status is 0, the result is usable and a warning tells
  // that it did not settle.
  EXPECT_FALSE(a.warnings.empty());
}

TEST_F(Mends, TooManyImagesCostThePicturesNotTheText) {
  // The limit of 3 is reached through a preferences file, the same way a user would set it, and
  // not through a field of the options.
  const std::string prefs = Temp("complexity.prefs", "QESTRA PREFS\nOWNER:GALLEY\nVERSION:1\n[PARAMETERS]\nPageComplexity=3;\n[-- END --]\n");
  AnalysisOptions o;
  o.config_path = prefs;
  // Three images are exactly at the limit and all of them are kept. A fourth goes over it, and
  // then the count drops to 0 rather than to 3: the scan gives up all pictures instead of keeping
  // the first few.
  for (const auto& [images, pictures] : std::vector<std::pair<int, size_t>>{{3, 3}, {4, 0}}) {
    const std::string pdf = Temp("images.pdf", TextPageWithImages(images));
    PageAnalysis a;
    ASSERT_EQ(AnalysePdfPage(pdf, 0, o, &a), 0) << yzvErrorMessage();
    EXPECT_EQ(a.pictures.size(), pictures) << images;
    ASSERT_EQ(a.galleys.size(), 1u) << images;
    // The text must be the same on both sides of the limit. Using at() turns a missing paragraph
    // or run into a reported exception instead of a read past the end.
    EXPECT_EQ(a.galleys[0].paragraphs.at(0).runs.at(0).text, "Hello galley world");
    if (pictures == 0) {
      ASSERT_FALSE(a.warnings.empty());
      // The complexity warning has to be the first one in the list, since only entry 0 is
      // searched.
      EXPECT_NE(a.warnings[0].find("Aborting image scan due to page complexity"), std::string::npos);
    }
  }
}

TEST_F(Mends, AWordMapFromThePreferencesReplacesWordsInTheText) {
  const std::string prefs =
      Temp("words.prefs", "QESTRA PREFS\nOWNER:GALLEY\nVERSION:1\n[WORDMAP]\ngalley=tray;\nline=row;\n[-- END --]\n");
  AnalysisOptions o;
  o.config_path = prefs;
  std::string text;
  ASSERT_EQ(WritePageText(Temp("words.pdf", TextPageWithImages(0)), 0, o, &text), 0) << yzvErrorMessage();
  // Both words are replaced, one in each line. The two lines are joined by a space because they
  // belong to one paragraph, and the paragraph ends with an empty line.
  EXPECT_EQ(text, "Hello tray world second row here\n\n");
}

TEST_F(Mends, OverlappingPicturesInheritACaption) {
  // A captioned picture, one overlapping it and one overlapping only the
  // second: both take the first one's caption.
  const std::string content =
      "q 100 0 0 100 200 500 cm /Im1 Do Q q 100 0 0 100 250 550 cm /Im1 Do Q q 100 0 0 100 330 620 cm /Im1 Do Q "
      "BT /F1 9 Tf 205 488 Td (Figure 1: small caption) Tj ET "
      "BT /F1 12 Tf 72 300 Td (Body text far below the pictures.) Tj ET";
  const std::string pdf = kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> /XObject << /Im1 6 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      Stream(content),
      Stream("\x80", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8"),
  });
  AnalysisOptions o;
  o.features = 0x740411;
  PageAnalysis a;
  ASSERT_EQ(AnalysePdfPage(Temp("inherit.pdf", pdf), 0, o, &a), 0) << yzvErrorMessage();
  ASSERT_EQ(a.pictures.size(), 3u);
  // The caption is an index into the page's galleys, negative when the picture has none. The check
  // below must come before it is used as a subscript.
  const int32_t caption = a.pictures[0].caption_galley;
  ASSERT_GE(caption, 0);
  EXPECT_EQ(a.galleys[size_t(caption)].entity, "Caption");
  EXPECT_EQ(a.pictures[1].caption_galley, caption);
  // The third picture starts at x 330, beyond the first one's right edge at 300, so it touches
  // only the second, which spans 250 to 350. Its caption therefore has to be passed on through the
  // second picture, not taken from the first directly.
  EXPECT_EQ(a.pictures[2].caption_galley, caption);
}

TEST_F(Mends, CaptionSearchIsExactWhenSmallAndBoundedWhenLarge) {
  using E = std::vector<std::vector<CaptionScore>>;
  // One mask per picture. Bit k stands for the k-th entry in that picture's own candidate list,
  // not for galley k. A mask of 3 means the picture owns both of its entries, 0 that it gets no
  // caption.
  std::vector<uint32_t> masks;
  // Two pictures share one candidate: the galley goes where the total is
  // larger. A picture may own both of its entries.
  EXPECT_EQ(bestCaptionMasks(E{{{0, 5}}, {{0, 6}, {1, 4}}}, &masks, 200000), 0);
  EXPECT_EQ(masks, (std::vector<uint32_t>{0, 3}));  // 6 + 4 beats 5 + 4
  EXPECT_EQ(bestCaptionMasks(E{{{0, 5}, {1, 1}}, {{0, 6}}}, &masks, 200000), 0);
  // Mask 2 is the second entry of picture 0, which is galley 1, and mask 1 is the first entry of
  // picture 1, which is galley 0.
  EXPECT_EQ(masks, (std::vector<uint32_t>{2, 1}));  // 1 + 6 beats 5 + 1
  EXPECT_EQ(bestCaptionMasks(E{{{0, 7}}, {{0, 6}, {1, 0.5f}}}, &masks, 200000), 0);
  EXPECT_EQ(masks, (std::vector<uint32_t>{1, 2}));  // 7 + 0.5 beats 6 + 0.5
  // Fourteen pictures with two entries each over shared galleys: the
  // search answers within its budget, exactly or greedily.
  E entries(14);
  // Neighbours compete: galley p is wanted by picture p for 1, 2 or 3 and by picture p - 1 for
  // 1.5. Only galley 0 and galley 14 have a single candidate, which makes 15 galleys for 14
  // pictures.
  for (int32_t p = 0; p < 14; ++p) entries[size_t(p)] = {{p, 1.0f + float(p % 3)}, {p + 1, 1.5f}};
  // Reads whatever masks holds at the time of the call, checks that no galley is owned twice and
  // returns the sum of the scores owned, so the same helper serves the cut-short and the complete
  // search.
  auto check_one_owner = [&]() {
    std::vector<uint8_t> used(15, 0);
    float total = 0;
    for (size_t p = 0; p < 14; ++p) {
      for (size_t k = 0; k < 2; ++k) {
        if (!(masks[p] & (1u << k))) continue;
        const CaptionScore& e = entries[p][k];
        EXPECT_FALSE(used[size_t(e.galley)]) << "a galley captions one picture";
        used[size_t(e.galley)] = 1;
        total += e.score;
      }
    }
    return total;
  };
  // With a budget of 50 the search cannot finish and returns 1. The answer must still be a valid
  // assignment, but its total is not checked because it need not be the best one.
  EXPECT_EQ(bestCaptionMasks(entries, &masks, 50), 1);
  check_one_owner();
  // With room to finish, the result is 0 and the total must be the optimum, 30.5.
  EXPECT_EQ(bestCaptionMasks(entries, &masks, 10000000), 0);
  // Every galley taken by its best picture: its own, or the one before it
  // where that scores 1.5 against 1 (galleys 3, 6, 9, 12 and the last).
  EXPECT_FLOAT_EQ(check_one_owner(), 1 + 2 + 3 + 1.5f + 2 + 3 + 1.5f + 2 + 3 + 1.5f + 2 + 3 + 1.5f + 2 + 1.5f);
  // From 15 pictures on, each galley goes to its best-scoring picture.
  E many(15);
  for (int32_t p = 0; p < 15; ++p) many[size_t(p)] = {{0, float(p == 9 ? 3 : 1)}};
  // The result is 1 in spite of the large budget, so here it is the number of pictures that rules
  // out the exact search. All fifteen want galley 0, and picture 9 wins it with 3 against 1.
  EXPECT_EQ(bestCaptionMasks(many, &masks, 10000000), 1);
  for (size_t p = 0; p < 15; ++p) EXPECT_EQ(masks[p], p == 9 ? 1u : 0u);
}

TEST_F(Mends, ABeadGivesThePageItLiesOn) {
  // Two pages; the thread's beads lie on the second and then the first.
  const std::string pdf = kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R /Threads [5 0 R] >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Thread /F 6 0 R >>",
      "<< /Type /Bead /T 5 0 R /N 7 0 R /V 7 0 R /P 4 0 R /R [0 0 100 100] >>",
      "<< /Type /Bead /N 6 0 R /V 6 0 R /P 3 0 R /R [0 0 100 100] >>",
  });
  // The bead reached first is object 6, which names page object 4, the second kid of the page
  // tree. Its neighbour, object 7, names page object 3.
  XQDoc* doc = xqDocOpen(Temp("threads.pdf", pdf).c_str());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(threadCount(doc), 1);
  SDF::Obj* first = threadFirstBead(threadGet(doc, 0));
  ASSERT_NE(first, nullptr);
  // Page indices count from 0, so the second page is 1.
  EXPECT_EQ(beadPageIndex(doc, first), 1);
  SDF::Obj* second = beadNext(first);
  EXPECT_EQ(beadPageIndex(doc, second), 0);
  // The second bead has no /T entry and no number of its own. Its index counts from 0 at the
  // thread's first bead.
  EXPECT_EQ(beadIndex(second), 1);
  // Asking for a thread past the last one gives null and leaves error 19 behind.
  EXPECT_EQ(threadGet(doc, 1), nullptr);
  EXPECT_EQ(yzvErrorGet(), 19);
  xqDocFree(doc);
  // Beads without pages report instead of looping.
  const std::string pageless = kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R /Threads [4 0 R] >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Thread /F 5 0 R >>",
      "<< /Type /Bead /T 4 0 R /N 6 0 R /V 6 0 R >>",
      "<< /Type /Bead /N 5 0 R /V 5 0 R >>",
  });
  doc = xqDocOpen(Temp("pageless.pdf", pageless).c_str());
  ASSERT_NE(doc, nullptr);
  // The two beads point at each other through /N and /V and neither has a /P, so going round the
  // ring never meets a page. The answer is -1 with error 34.
  EXPECT_EQ(beadPageIndex(doc, threadFirstBead(threadGet(doc, 0))), -1);
  EXPECT_EQ(yzvErrorGet(), 34);
  xqDocFree(doc);
}

// An article thread that reads the right column before the left one: the
// galleys follow its beads, top to bottom inside each.
TEST_F(Mends, GalleysFollowTheArticleThreadsBeads) {
  std::string content;
  auto column = [&](float x, const char* word) {
    for (int i = 0; i < 6; ++i) {
      content += "BT /F1 10 Tf " + std::to_string(x) + " " + std::to_string(700 - 12 * i) + " Td (" + word +
                 " column line of ordinary body text " + std::to_string(i) + ") Tj ET\n";
    }
  };
  // Like column but with three lines and a chosen top. At 700 and at 560 the blocks are far enough
  // apart to become two galleys.
  auto block = [&](float x, float top, const char* word) {
    for (int i = 0; i < 3; ++i) {
      content += "BT /F1 10 Tf " + std::to_string(x) + " " + std::to_string(top - 12 * i) + " Td (" + word +
                 " block line of ordinary body text " + std::to_string(i) + ") Tj ET\n";
    }
  };
  // The left column is drawn first, so the order in the content is the opposite of the order the
  // thread asks for.
  column(72, "Left");
  // The right bead's lower block comes first in the content: the thread
  // still reads the bead top to bottom.
  block(330, 560, "Lower");
  block(330, 700, "Upper");
  // A wide block whose centre lies in the left bead but most of it outside.
  for (int i = 0; i < 3; ++i) {
    content += "BT /F1 10 Tf 200 " + std::to_string(430 - 12 * i) +
               " Td (Wide block line reaching well past the left bead on the right side " + std::to_string(i) +
               ") Tj ET\n";
  }
  // Beads are appended after the six fixed objects and so become objects 7, 8 and on. Without
  // beads the thread object is still written, but as the catalog then has no /Threads entry
  // nothing leads to it.
  auto pdf_with = [&](const std::string& threads, const std::vector<std::string>& beads) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + threads + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R "
        ">>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Thread /F 7 0 R >>",
    };
    for (const std::string& b : beads) objects.push_back(b);
    return kyv::testing::PdfFromObjects(objects);
  };
  // Finds a galley by how its first run begins, because the order of the galleys is not known
  // beforehand. The call rfind with position 0 is a test for a prefix. It returns -1 when no
  // galley matches.
  auto head_of = [](const PageAnalysis& a, const char* word) {
    for (size_t i = 0; i < a.galleys.size(); ++i) {
      const auto& g = a.galleys[i];
      if (!g.paragraphs.empty() && !g.paragraphs[0].runs.empty() &&
          g.paragraphs[0].runs[0].text.rfind(word, 0) == 0) {
        return int32_t(i);
      }
    }
    return int32_t(-1);
  };
  AnalysisOptions o;
  // Both analyses see the same page content, so a difference in the chains can only come from the
  // thread.
  PageAnalysis plain, threaded;
  ASSERT_EQ(AnalysePdfPage(Temp("unthreaded.pdf", pdf_with("", {})), 0, o, &plain), 0) << yzvErrorMessage();
  // The thread starts at object 7, the right bead, and goes on to object 8, the left one. The left
  // bead reaches to x 400 and so overlaps the right blocks, which start at 330; they must still be
  // read with the right bead.
  const std::string pdf = pdf_with("/Threads [6 0 R]",
                                   {"<< /Type /Bead /T 6 0 R /N 8 0 R /V 8 0 R /P 3 0 R /R [320 520 600 720] >>",
                                    "<< /Type /Bead /N 7 0 R /V 7 0 R /P 3 0 R /R [62 418 400 720] >>"});
  ASSERT_EQ(AnalysePdfPage(Temp("threaded.pdf", pdf), 0, o, &threaded), 0) << yzvErrorMessage();
  const int32_t left = head_of(threaded, "Left"), right = head_of(threaded, "Upper");
  ASSERT_GE(left, 0);
  ASSERT_GE(right, 0);
  // Inside the right bead: the upper block, then the lower one, then on
  // to the left bead.
  const int32_t lower = head_of(threaded, "Lower");
  ASSERT_GE(lower, 0);
  EXPECT_EQ(threaded.galleys[size_t(right)].chain_next, lower);
  EXPECT_EQ(threaded.galleys[size_t(lower)].chain_next, left);
  // Only a galley mostly inside a bead joins the thread.
  const int32_t wide = head_of(threaded, "Wide");
  ASSERT_GE(wide, 0);
  EXPECT_NE(threaded.galleys[size_t(left)].chain_next, wide);
  // Without the thread the right column does not lead into the left one.
  EXPECT_NE(plain.galleys[size_t(head_of(plain, "Upper"))].chain_next, head_of(plain, "Left"));
  // Follows the chain from the right column's head and stops at the galley whose next one is the
  // left column. Here it moves once, from the upper block to the lower. Ten steps at most keep a
  // chain that runs in a circle from hanging the test.
  int32_t last = right;
  for (int steps = 0; steps < 10 && threaded.galleys[size_t(last)].chain_next >= 0; ++steps) {
    if (threaded.galleys[size_t(last)].chain_next == left) break;
    last = threaded.galleys[size_t(last)].chain_next;
  }
  EXPECT_EQ(threaded.galleys[size_t(last)].chain_next, left);
}

TEST_F(Mends, CellAttributesComeFromTheStructureTree) {
  // Objects 4 to 6 are table cells that no structure tree refers to; the test fetches them by
  // number. In the first, /A is an array that mixes attribute dictionaries with a plain number,
  // which the reader has to step over.
  const std::string pdf = kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /S /TD /A [<< /O /Layout /BBox [10 20 110 60] >> 0 << /O /Table /ColSpan 2 /RowSpan 3 >>] >>",
      "<< /S /TD /A << /O /Table /ColSpan 99999 >> >>",
      "<< /S /TD >>",
  });
  XQDoc* doc = xqDocOpen(Temp("cells.pdf", pdf).c_str());
  ASSERT_NE(doc, nullptr);
  PDF::PDFDoc* library = xqDocGetKyvDoc(doc);
  ASSERT_NE(library, nullptr);
  // The attribute reader takes an untyped pointer. Only an SDF::Obj pointer may go in here, as it
  // is cast back to that type for the lookups further down.
  auto element = [&](int n) { return static_cast<void*>(library->GetSDFDoc()->GetObj(n)); };
  const YzvRect content{5, 6, 7, 8};
  StructCellAttributes a = structCellAttributes(element(4), content);
  EXPECT_TRUE(a.hasBBox);
  // A PDF /BBox lists left, bottom, right, top, so [10 20 110 60] has to come out as top 60, left
  // 10, bottom 20 and right 110.
  EXPECT_FLOAT_EQ(a.bbox.top, 60);
  EXPECT_FLOAT_EQ(a.bbox.left, 10);
  EXPECT_FLOAT_EQ(a.bbox.bottom, 20);
  EXPECT_FLOAT_EQ(a.bbox.right, 110);
  EXPECT_EQ(a.colSpan, 2);
  EXPECT_EQ(a.rowSpan, 3);
  a = structCellAttributes(element(5), content);  // a span past any table is not trusted
  EXPECT_EQ(a.colSpan, 1);
  a = structCellAttributes(element(6), content);  // nothing given: the content rectangle, spans of 1
  EXPECT_FALSE(a.hasBBox);
  EXPECT_FLOAT_EQ(a.bbox.top, 5);
  EXPECT_EQ(a.rowSpan, 1);
  // The lookup goes by owner: each key is found under its own owner only.
  struct Lookup {
    int element;
    const char* owner;
    const char* key;
    bool found;
  };
  for (const Lookup& l : std::vector<Lookup>{{4, "Layout", "BBox", true},
                                             {4, "Table", "BBox", false},
                                             {4, "Table", "RowSpan", true},
                                             {4, "Layout", "RowSpan", false},
                                             {5, "Table", "ColSpan", true},
                                             {6, "Table", "ColSpan", false}}) {
    // The lookup itself does not judge values: the /ColSpan of 99999 in object 5 is found here,
    // although structCellAttributes above turned it into 1.
    EXPECT_EQ(xqStructAttrLookup(static_cast<SDF::Obj*>(element(l.element)), l.owner, l.key) != nullptr, l.found)
        << l.element << " " << l.owner << " " << l.key;
  }
  EXPECT_EQ(xqStructAttrLookup(nullptr, "Table", "ColSpan"), nullptr);
  xqDocFree(doc);
}

TEST_F(Mends, AStructureTreeThatLoopsBackEnds) {
  // The root's kid lists the root again, and a table whose row lists
  // itself: the walks are bounded and the text is still analysed.
  const std::string looped = kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 7 0 R /MarkInfo << /Marked true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      Stream("BT /F1 12 Tf 72 700 Td (Looped tree) Tj ET"),
      "<< /S /TR /K [6 0 R 6 0 R 9 0 R] >>",
      "<< /Type /StructTreeRoot /K [8 0 R 7 0 R 8 0 R] >>",
      "<< /S /Table /K [6 0 R 8 0 R] /P 7 0 R >>",
      "<< /S /TD /P 6 0 R >>",
  });
  PageAnalysis a;
  // The page content has no marked content, so nothing in the tree points at the text. It must
  // come out once and complete even though the root lists the table twice.
  ASSERT_EQ(AnalysePdfPage(Temp("loop.pdf", looped), 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
  ASSERT_EQ(a.galleys.size(), 1u);
  EXPECT_EQ(a.galleys[0].paragraphs.at(0).runs.at(0).text, "Looped tree");
}

// ---- Rendering ----

TEST_F(Mends, ImageOutputChecks) {
  // The first three fields go in, the last three are expected back. Where the status is not 0, the
  // device is a mere filler.
  struct Case {
    int depth;
    uint32_t flags;
    int alpha;
    int status;
    int32_t device, format;
  };
  // Depth 4 as PNG gives device 5, or 39 with alpha. Depth 5 is refused for PNG with 24 but
  // accepted for TIFF, where the extra flag changes the format from 69 to 77 and leaves the device
  // alone. With both JPEG and PNG set, JPEG wins and the format is 102. A depth of 7 or an empty
  // set of flags gives 14.
  const Case cases[] = {
      {4, kImagePNG, 0, 0, 5, 32},       {4, kImagePNG, 1, 0, 39, 32},     {5, kImagePNG, 0, 24, 0, 32},
      {5, kImageTIFF, 0, 0, 211, 69},    {5, kImageTIFF | kImageTIFFAlt, 0, 0, 211, 77},
      {1, kImageJPEG, 0, 24, 0, 102},    {2, kImageJPEG, 0, 24, 0, 102},   {3, kImageJPEG | kImagePNG, 0, 0, 100, 102},
      {6, kImageBMP, 0, 0, 15, 47},      {7, kImagePNG, 0, 14, 0, 32},     {4, 0, 0, 14, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh job for each case, so that a format seen below cannot be left over from the case
    // before.
    RenderJob job;
    int32_t device = 0;
    EXPECT_EQ(checkImageOutput(c.depth, c.flags, c.alpha, &device, &job), c.status) << c.depth << " " << c.flags;
    if (c.status == 0) {
      EXPECT_EQ(device, c.device);
    }
    // The format is checked for refused cases too: depth 5 as PNG fails with 24 and still reports
    // format 32.
    EXPECT_EQ(job.format, c.format);
  }
  EXPECT_STREQ(renderFormatName(77), "TIF");
}

// Returns at most the first n bytes. A shorter file gives what it has and a file that cannot be
// opened gives an empty string, which is how a test below finds that nothing was written.
std::string Head(const std::string& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string s(n, '\0');
  in.read(s.data(), std::streamsize(n));
  s.resize(size_t(in.gcount()));
  return s;
}

TEST_F(Mends, PageAreasRenderInEveryFormatAndShowTheTextAgain) {
  Toolkit* tk = toolkitCreate(nullptr);
  YZVDoc* doc = yzvDocCreate(tk, test::GalleyData("one_column.pdf").c_str(), 0);
  ASSERT_NE(doc, nullptr);
  YZVPage* page = yzvDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  const YzvRect area{800, 50, 700, 300};
  // The opening bytes by which each file type is known. For TIFF the mark stops before its zero
  // byte, which would end the literal early.
  const std::pair<uint32_t, std::string> formats[] = {
      {kImagePNG, "\x89PNG"}, {kImageJPEG, "\xff\xd8\xff"}, {kImageTIFF, "II*"}, {kImageBMP, "BM"}};
  for (const auto& [flags, magic] : formats) {
    YZVPicStyle style;
    style.format = flags;
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_area." + std::to_string(flags);
    // Clears a leftover from an earlier run, so the bytes compared below must come from this
    // render.
    std::remove(path.c_str());
    ASSERT_EQ(pageRenderArea(page, &area, 0, 0, 72, style, path, nullptr), 0) << yzvErrorMessage();
    const std::string head = Head(path, magic.size());
    // TIFF allows both byte orders. II marks little-endian and MM big-endian, and either one is
    // accepted.
    if (flags == kImageTIFF && head != magic) {
      EXPECT_EQ(head.substr(0, 2), "MM");
    } else {
      EXPECT_EQ(head, magic) << flags;
    }
    std::remove(path.c_str());
  }
  // A refused combination draws nothing and leaves no text hidden.
  YZVPicStyle cmyk_png;
  // Only the depth differs from the defaults. Depth 5 is CMYK, and the refusal has the same status
  // 24 as in the table of ImageOutputChecks.
  cmyk_png.depth = 5;
  const std::string refused = ::testing::TempDir() + std::to_string(getpid()) + "_refused.png";
  EXPECT_EQ(pageRenderArea(page, &area, 0, 0, 72, cmyk_png, refused, nullptr), 24);
  EXPECT_STREQ(yzvErrorMessage(), "CMYK images supported for Tiff output only");
  // A render that fails after the text was hidden shows it again.
  YZVPicStyle png;
  // The folder does not exist, so the output file cannot be created. The exact status is left
  // open; what counts is that the page is put back in order.
  EXPECT_NE(pageRenderArea(page, &area, 0, 0, 72, png, "/nonexistent-folder/x/area.png", nullptr), 0);
  // The page's own text objects: none stays hidden.
  int texts = 0;
  // Runs after four good renders, one refused and one failed, so a text object left hidden by any
  // of them shows up here.
  for (XQVisual* v = xqPageFirstVisual(page->engine); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_TEXT) continue;
    ++texts;
    EXPECT_EQ(v->hidden, 0);
  }
  // Without this the loop above would also pass on a page where it met no text at all.
  EXPECT_GT(texts, 0);
  // A device outside the list is refused before drawing.
  RenderJob job;
  job.doc = doc->engine;
  job.page = page->engine;
  job.device = 7;
  job.format = 32;
  job.path = refused;
  // The job is filled in by hand, so the device check has to be made by the render call itself.
  EXPECT_EQ(renderPageToFile(&job), 19);
  // Neither this call nor the refused CMYK render, which was given the same path, may have left a
  // file with content.
  EXPECT_TRUE(Head(refused, 1).empty());
  yzvPageRelease(page);
  toolkitFree(tk);
}

TEST_F(Mends, RenderAreasCutToThePageAndKeepTheirTextOut) {
  Toolkit* tk = toolkitCreate(nullptr);
  YZVDoc* doc = yzvDocCreate(tk, test::GalleyData("one_column.pdf").c_str(), kDefaultFeatures | 0x80000000u);
  ASSERT_NE(doc, nullptr);
  YZVPage* page = yzvDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  // An area with nothing left after the cut is not an error: the call returns 0 and adds no entry.
  EXPECT_EQ(pageAddRenderArea(page, YzvRect{-100, 0, -200, 100}, 0, 0), 0);  // wholly below the page
  EXPECT_TRUE(page->renderAreas.empty());
  // The first paragraph's lines lie between 786 and 742.
  ASSERT_EQ(pageAddRenderArea(page, YzvRect{790, 50, 740, 560}, 0, 7), 0);
  ASSERT_EQ(page->renderAreas.size(), 1u);
  EXPECT_EQ(page->renderAreas[0]->areaKind, 2);
  // The area has to be in place before the analysis, which is what keeps the text beneath it out
  // of the galleys.
  ASSERT_EQ(analysePage(page), 0);
  ASSERT_FALSE(page->info.galleys.empty());
  const WordRun* first = page->info.galleys[0]->paras[0];
  // The paragraph's text can hold separators between its fragments. They are dropped here so that
  // one inside the first word does not spoil the comparison.
  std::u16string visible;
  for (char16_t c : first->text) {
    if (c != kFragmentSeparator) visible += c;
  }
  EXPECT_EQ(visible.substr(0, 5), u"Stone");  // the second paragraph comes first now
  // Set to the last value before the wrap, so that a single further area takes the number to 0
  // instead of 1000000.
  doc->imageNumber = 999999;
  pageAddRenderArea(page, YzvRect{100, 100, 50, 150}, 1, 0);
  EXPECT_EQ(doc->imageNumber, 0);  // the running number wraps
  EXPECT_EQ(page->renderAreas.back()->areaKind, 6);
  yzvPageRelease(page);
  toolkitFree(tk);
}

TEST_F(Mends, FontFamiliesCompareWithoutStyleAndSubset) {
  // The subset tag before the plus sign, the space in the name and the style after a comma or a
  // hyphen must all be ignored for these two to match.
  EXPECT_EQ(sameFontFamily("ABCDEF+Liberation Serif,Bold", "LiberationSerif-Italic"), 1);
  EXPECT_EQ(sameFontFamily("Helvetica-Bold", "Helvetica"), 1);
  EXPECT_EQ(sameFontFamily("Helvetica", "Times-Roman"), 0);
  // The sign tells the order, as with strcmp: negative when the first name sorts before the
  // second.
  EXPECT_LT(compareFontNamesLoose("Arial", "Times"), 0);
}

}  // namespace
}  // namespace kyv::Qestra
