/*
 * Hand-written PDFs are opened through the xqd calls, and the visuals built from their page
 * content are checked, along with what a save writes back. A test puts numbered PDF objects
 * together as text, writes them to a temporary file, opens it and walks the page with
 * xqPageFirstVisual and xqVisNextInOrder. The first such walk loads the content, so several tests
 * have no explicit load. ImportTest shares one opened page with its tests; the tests on XqdTest
 * open their own documents. Visuals are borrowed from the page, and a page is released before its
 * document is freed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/ElementBuilder.h"
#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::ReadAll;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

// A page with a filled rectangle, a text run, a form drawing a line, and a
// form that draws itself.
std::string ImportPdf() {
  const std::string content =
      "10 20 30 40 re f\n"
      "BT /F1 12 Tf 72 700 Td (Hello) Tj ET\n"
      "BT /F1 12 Tf 72 650 Td (World) Tj ET\n"
      "/Fm1 Do\n"
      "/Loop Do\n";
  // An object's number is its place in this list, so "4 0 R" is the content stream and "7 0 R" the
  // form that draws itself. An entry put in the middle means renumbering the references after it.
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R /Loop 7 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                  Stream("100 100 m 200 200 l S", "/Type /XObject /Subtype /Form /BBox [0 0 500 500]"),
                  Stream("/Loop Do", "/Type /XObject /Subtype /Form /BBox [0 0 500 500] "
                                     "/Resources << /XObject << /Loop 7 0 R >> >>")});
}

class ImportTest : public XqdTest {
protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, which is why the tests use doc
  // and page without checking them again.
  void SetUp() override {
    XqdTest::SetUp();
    doc = xqDocOpen(WriteTemp("xqd_import.pdf", ImportPdf()).c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
  }
  // Teardown runs in the reverse order of SetUp: the page goes before the document it came from,
  // and the base fixture goes last.
  void TearDown() override {
    xqPageRelease(page);
    xqDocFree(doc);
    XqdTest::TearDown();
  }
  // Collects the page's visuals in drawing order, with a group's children after the group. The
  // first call on a page also loads its content. The cap of 1000 ends the walk should the
  // self-drawing form ever be expanded without end. The pointers belong to the page, so a test
  // that deletes a visual collects them again.
  std::vector<XQVisual*> InOrder() {
    std::vector<XQVisual*> all;
    for (XQVisual* v = xqPageFirstVisual(page); v && all.size() < 1000; v = xqVisNextInOrder(v)) {
      all.push_back(v);
    }
    return all;
  }
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
};

TEST_F(ImportTest, PathsTextAndFormsBecomeVisualsInDocumentOrder) {
  EXPECT_EQ(xqPageLoadContent(page), 0);
  const std::vector<XQVisual*> all = InOrder();
  // The kinds are compared as bare numbers: 1 is a text run, 2 a path and 14 a group.
  std::vector<int> kinds;
  for (XQVisual* v : all) kinds.push_back(xqVisKind(v));
  // The self-drawing form becomes an empty group: its content is left out.
  EXPECT_EQ(kinds, (std::vector<int>{2, 1, 1, 14, 2, 14}));
  // The kinds are checked without stopping the test, so this assertion is what keeps all[0] to
  // all[4] below within the vector.
  ASSERT_GE(all.size(), 5u);

  // The rectangle: move, three lines and a close, in page space.
  auto* rect = reinterpret_cast<XQPathVisual*>(all[0]);
  // Fatal, since the loop below reads five operators and five points from the record's arrays.
  ASSERT_EQ(rect->opCount, 5);
  EXPECT_EQ(rect->paintOp, 5);  // "f": filled by the nonzero rule
  EXPECT_EQ(reinterpret_cast<XQPathVisual*>(all[4])->paintOp, 15);  // "S"
  // "10 20 30 40 re" gives x, y, width and height, so the far corner is 10 + 30 = 40 and 20 + 40 =
  // 60. 9 is the move, 8 a line and 7 the close, and the close carries the starting point again as
  // a fifth point.
  const uint8_t ops[] = {9, 8, 8, 8, 7};
  const XQPoint points[] = {{10, 20}, {40, 20}, {40, 60}, {10, 60}, {10, 20}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(rect->ops[i], ops[i]) << i;
    EXPECT_EQ(rect->points[i].x, points[i].x) << i;
    EXPECT_EQ(rect->points[i].y, points[i].y) << i;
  }
  const XQRect box = xqVisBox(all[0]);
  EXPECT_NEAR(box.left, 10, 0.01);
  EXPECT_NEAR(box.bottom, 20, 0.01);
  EXPECT_NEAR(box.right, 40, 0.01);
  EXPECT_NEAR(box.top, 60, 0.01);

  // The text runs: their characters, Unicode text and a box around them.
  EXPECT_EQ(xqTextCount(all[1]), 5);
  // The caller owns the returned buffer and releases it with std::free, so it is copied into a
  // string for the comparison first.
  ichar* text = xqTextUnicodeWide(all[1]);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"Hello");
  std::free(text);
  // The run starts at x 72 on the baseline 700. "Hello" is about 2.28 em wide in Helvetica, some
  // 27 points at size 12, so the right edge lies near 99. The baseline falls inside the box,
  // because the box also covers the depth below it.
  const XQRect text_box = xqVisBox(all[1]);
  EXPECT_NEAR(text_box.left, 72, 1);
  EXPECT_GT(text_box.right, 90);
  EXPECT_LE(text_box.bottom, 700);
  EXPECT_GT(text_box.top, 700);

  // The form's line is a child of its group, drawn where the form puts it.
  ASSERT_EQ(xqVisKind(all[3]), 14);
  // Two different kinds are at play: the visual's kind says that it is a group, and the group's
  // own kind says that it came from a form.
  EXPECT_EQ(reinterpret_cast<XQGroupVisual*>(all[3])->kind, kXQGroupForm);
  EXPECT_EQ(all[4]->group, all[3]);
  // Neither the form nor the page content sets a matrix, so the line's end at 200 is also its
  // place on the page. The tolerance of 1 leaves room for the width of the stroke.
  EXPECT_NEAR(xqVisBox(all[4]).right, 200, 1);
}

TEST_F(ImportTest, WholePageQueriesSeeTheImportedObjects) {
  // Starting at -1 shows that the call wrote the status, since a success is reported as 0.
  int status = -1;
  XQVisual* first = xqPageFirstObject(page, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(first, xqPageFirstVisual(page));
  EXPECT_EQ(xqPageEnsureLoaded(page), 0);
  // Top level: the rectangle, two runs and two form groups.
  EXPECT_EQ(xqPageGetVisObjects(page).size(), 5u);
  // Unlike the walk in document order, which meets six visuals, the list above holds five: the
  // line inside the form is reached through its group.
  EXPECT_EQ(xqPageObjectsOfKind(page, XQ_VIS_TEXT).size(), 2u);
  EXPECT_EQ(xqPageObjectsOfKind(page, XQ_VIS_IMAGE).size(), 0u);
  EXPECT_TRUE(xqPageHasText(page));
  EXPECT_FALSE(xqPageHasParaStyles(page));
  // A hidden run is left out of the list.
  XQVisual* hello = xqPageObjectsOfKind(page, XQ_VIS_TEXT)[0];
  // Hiding the run takes it out of the list without deleting it. The flag is put back because the
  // bounds checked below need this run's top edge.
  hello->hidden = 1;
  EXPECT_EQ(xqPageGetVisObjects(page).size(), 4u);
  hello->hidden = 0;

  // With the form groups hidden: the rectangle's corner to the text's top.
  std::vector<XQVisual*> groups = xqPageObjectsOfKind(page, XQ_VIS_GROUP);
  ASSERT_EQ(groups.size(), 2u);
  for (XQVisual* g : groups) g->hidden = 1;
  XQRect bounds = {};
  ASSERT_TRUE(xqPageGetObjectsBounds(page, &bounds));
  EXPECT_NEAR(bounds.left, 10, 0.01);
  EXPECT_NEAR(bounds.bottom, 20, 0.01);
  // Only the rectangle and the two runs count here. The top comes from the 12-point run on
  // baseline 700, and the right edge stays below 200, where the form's line would have taken it.
  EXPECT_GT(bounds.top, 700);
  EXPECT_LT(bounds.top, 720);
  EXPECT_LT(bounds.right, 200);
  // Shown again, they widen the union, which stays within the media box.
  for (XQVisual* g : groups) g->hidden = 0;
  ASSERT_TRUE(xqPageGetObjectsBounds(page, &bounds));
  // The line drawn by /Fm1 ends at x 200, so the union must reach at least that far once the
  // groups count again.
  EXPECT_GE(bounds.right, 200);
  EXPECT_LE(bounds.right, 612);
  EXPECT_LE(bounds.top, 792);

  EXPECT_FALSE(xqPageHasText(nullptr));
  EXPECT_FALSE(xqPageGetObjectsBounds(nullptr, &bounds));
  // A null page yields false and also clears the caller's rectangle: right was at least 200 before
  // the call and is 0 after it.
  EXPECT_EQ(bounds.right, 0);
  EXPECT_TRUE(xqPageGetVisObjects(nullptr).empty());
}

TEST_F(XqdTest, TextInTheInvisibleModeOrOfSpacesIsNoText) {
  // The cases are text in rendering mode 3, which paints nothing, a string of three spaces, a page
  // with only a path, and visible text under a clip that contains it. Only the last counts as
  // text.
  struct Case {
    const char* content;
    bool text;
  } cases[] = {
      {"BT /F1 12 Tf 3 Tr 72 700 Td (Hidden) Tj ET", false},
      {"BT /F1 12 Tf 72 700 Td (   ) Tj ET", false},
      {"0 0 10 10 re f", false},
      {"q 0 0 100 100 re W n BT /F1 12 Tf 72 70 Td (In) Tj ET Q", true},
  };
  for (const Case& c : cases) {
    // The resources hold a /Para dictionary with one style, which is what xqPageHasParaStyles
    // answers for. The page of ImportPdf has none and gives false.
    const std::string pdf = MakePdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> /Para << /P1 << /Font /Helvetica >> >> >> >>",
         Stream(c.content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    XQDoc* doc = xqDocOpen(WriteTemp("xqd_hastext.pdf", pdf).c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    EXPECT_EQ(xqPageHasText(page), c.text) << c.content;
    EXPECT_TRUE(xqPageHasParaStyles(page));
    xqPageRelease(page);
    xqDocFree(doc);
  }
}

// Kerning in a TJ array moves the string after it: "AB" then 1000
// thousandths of 10 pt, so "C" starts 10 pt after "AB" ends.
TEST_F(XqdTest, TJKerningMovesTheFollowingString) {
  const std::string pdf =
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> >>",
               Stream("BT /F1 10 Tf 72 700 Td [(AB) -1000 (C)] TJ ET"),
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_kerning.pdf", pdf).c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQVisual*> runs;
  for (XQVisual* v = xqPageFirstVisual(page); v && runs.size() < 10; v = xqVisNextInOrder(v)) runs.push_back(v);
  // A gap as wide as the font size splits the array into two runs. Small kerns do not: a line
  // kerned by 20 thousandths or less is read as one run.
  ASSERT_EQ(runs.size(), 2u);
  // At 10 points each letter is 6.67 wide, so "AB" ends at 72 + 13.34 = 85.34 and "C" must start
  // near 95.34.
  const double ab_end = 72 + 2 * 6.67;  // Helvetica A and B are 667 units wide
  EXPECT_NEAR(xqVisBox(runs[0]).right, ab_end, 0.5);
  EXPECT_NEAR(xqVisBox(runs[1]).left, ab_end + 10, 0.5);
  xqPageRelease(page);
  xqDocFree(doc);
}

// The same first pointer after the second call shows that the visuals were not built again, so
// pointers taken after the first load stay valid.
TEST_F(ImportTest, SecondLoadDoesNothing) {
  ASSERT_EQ(xqPageLoadContent(page), 0);
  XQVisual* first = xqPageFirstVisual(page);
  EXPECT_EQ(xqPageLoadContent(page), 0);
  EXPECT_EQ(xqPageFirstVisual(page), first);
}

TEST_F(ImportTest, DeletingATextRunDropsOnlyItsElementAtSave) {
  const std::vector<XQVisual*> all = InOrder();
  ASSERT_GE(all.size(), 3u);
  // all[1] is the "Hello" run, since the rectangle comes first.
  ASSERT_EQ(xqPageDeleteObject(page, all[1]), 0);
  std::vector<XQVisual*> after = InOrder();
  EXPECT_EQ(after.size(), all.size() - 1);
  const std::string out = ::testing::TempDir() + "xqd_deleted.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);

  // The saved file is read in two ways: as plain PDF objects, where pages count from 1, and
  // through xqDocOpen, where they count from 0.
  PDF::PDFDoc saved(out.c_str());
  SDF::Obj* contents = saved.GetPage(1).GetSDFObj()->FindObj("Contents");
  ASSERT_NE(contents, nullptr);
  XQDoc* reread = xqDocOpen(out.c_str());
  ASSERT_NE(reread, nullptr);
  XQPage* again = xqDocGetPage(reread, 0);
  std::u16string words;
  int paths = 0;
  for (XQVisual* v = xqPageFirstVisual(again); v; v = xqVisNextInOrder(v)) {
    if (xqVisKind(v) == 2) ++paths;
    if (xqVisKind(v) != 1) continue;
    ichar* text = xqTextUnicodeWide(v);
    words += text;
    std::free(text);
  }
  EXPECT_EQ(words, u"World");
  // The rectangle and the line inside the form both survive. Only the deleted string is missing,
  // so the removal took neither the elements around it nor the form's content.
  EXPECT_EQ(paths, 2);
  xqPageRelease(again);
  xqDocFree(reread);
}

// Loading a page is not an edit. The string is searched for in the raw bytes of the saved file,
// spacing included, so the stream must have been carried over as it was.
TEST_F(ImportTest, SavingWithoutEditsKeepsTheContentStream) {
  ASSERT_EQ(xqPageLoadContent(page), 0);
  const std::string out = ::testing::TempDir() + "xqd_unchanged.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  EXPECT_NE(ReadAll(out).find("BT /F1 12 Tf 72 700 Td (Hello) Tj ET"), std::string::npos);
}

TEST_F(ImportTest, ShortPathDataIsCorrupt) {
  PDF::ElementBuilder builder;
  // The move takes 1 and 2, which leaves the line only 3 where it needs two numbers.
  const double numbers[] = {1, 2, 3};  // a move and half a line
  const UInt8 ops[] = {PDF::Element::e_moveto, PDF::Element::e_lineto};
  PDF::Element& element = builder.CreatePath(numbers, 3, ops, 2);
  try {
    xqPageAddPath(page, element);
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Corrupted path data.");
  }
}

TEST_F(ImportTest, EachPathKeepsItsOwnOperatorsAndPointsAfterALongerOrAFailedOne) {
  // The paths are gathered in room kept from one to the next: none may
  // take another's operators or points, after a path longer than the room
  // kept or one that failed half way.
  PDF::ElementBuilder builder;
  // Builds a path from raw numbers and operators, appends it to the page and returns the page's
  // last visual if that is a path, else null. An exception from xqPageAddPath passes through to
  // the caller, which the failing case below relies on.
  auto add = [&](const std::vector<double>& numbers, const std::vector<UInt8>& ops) -> const XQPathVisual* {
    PDF::Element& e = builder.CreatePath(numbers.data(), Int32(numbers.size()), ops.data(), Int32(ops.size()));
    xqPageAddPath(page, e);
    const XQVisual* v = xqPageGetTail(page);
    return v && v->type == XQ_VIS_PATH ? reinterpret_cast<const XQPathVisual*>(v) : nullptr;
  };
  std::vector<double> long_numbers;
  std::vector<UInt8> long_ops;
  // Each point has its own coordinates, so a mixed-up one shows. The last, for i = 69999, is 69999
  // % 500 = 499 and 69999 / 500 = 139. The count is also beyond 65535, so it would not fit in 16
  // bits.
  for (int i = 0; i < 70000; ++i) {
    long_numbers.insert(long_numbers.end(), {double(i % 500), double(i / 500)});
    long_ops.push_back(i == 0 ? PDF::Element::e_moveto : PDF::Element::e_lineto);
  }
  const XQPathVisual* longer = add(long_numbers, long_ops);
  ASSERT_NE(longer, nullptr);
  EXPECT_EQ(longer->opCount, 70000);
  ASSERT_EQ(longer->pointCount, 70000);
  EXPECT_EQ(longer->points[69999].x, 499);
  EXPECT_EQ(longer->points[69999].y, 139);

  // One rectangle operator with four numbers is expanded into five operators and five points.
  // Points left over from the long path would show here as (0, 0), (1, 0) and so on.
  const XQPathVisual* rect = add({10, 20, 30, 40}, {PDF::Element::e_rect});
  ASSERT_NE(rect, nullptr);
  ASSERT_EQ(rect->opCount, 5);
  ASSERT_EQ(rect->pointCount, 5);
  const XQPoint corners[] = {{10, 20}, {40, 20}, {40, 60}, {10, 60}, {10, 20}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(rect->points[i].x, corners[i].x) << i;
    EXPECT_EQ(rect->points[i].y, corners[i].y) << i;
  }

  // A move and a line taken, then too few numbers for the next line.
  EXPECT_THROW(add({1, 2, 3, 4, 5}, {PDF::Element::e_moveto, PDF::Element::e_lineto, PDF::Element::e_lineto}),
               Common::Exception);
  // The failed path had already taken the points (1, 2) and (3, 4). The counts of 2 and the second
  // point (7, 8) show that this path starts from nothing.
  const XQPathVisual* line = add({5, 6, 7, 8}, {PDF::Element::e_moveto, PDF::Element::e_lineto});
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->opCount, 2);
  ASSERT_EQ(line->pointCount, 2);
  EXPECT_EQ(line->ops[0], kXQPathMove);
  EXPECT_EQ(line->ops[1], kXQPathLine);
  EXPECT_EQ(line->points[1].x, 7);
  EXPECT_EQ(line->points[1].y, 8);
  // The long path stays as it was made.
  EXPECT_EQ(longer->points[69999].x, 499);
}

TEST_F(ImportTest, PageReadInPartIsNotEditedOrRewritten) {
  std::vector<XQVisual*> all = InOrder();
  ASSERT_FALSE(all.empty());
  xqPageSetLoaded(page, true, false);  // as after a failed import
  // The deletion is refused, and the same code 14 is both returned and left in the error record.
  EXPECT_EQ(xqPageDeleteObject(page, all[0]), 14);
  EXPECT_EQ(yzvErrorGet(), 14);
  xqPageNextSerial(page);
  const std::string out = ::testing::TempDir() + "xqd_partial.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  // The save itself succeeds, and the page's first operators are still in the file: visuals read
  // only in part must not replace the full content.
  EXPECT_NE(ReadAll(out).find("10 20 30 40 re f"), std::string::npos);
}

TEST_F(ImportTest, ADecorationLineColoursTheRunsOfItsUidDrawnBeforeIt) {
  // Two uids, two runs each; the second line of "a" is the one that counts
  // for runs before it, and a run after every line keeps its own colour.
  const std::string content =
      "/YzvTDD << /TDUnder << /uid (a) >> >> DP\n"
      "BT /F1 12 Tf 72 700 Td (One) Tj ET\n"
      "/YzvTDD << /TDUnder << /uid (b) >> >> DP\n"
      "BT /F1 12 Tf 72 680 Td (Two) Tj ET\n"
      "/YzvTDD << >> DP\n"
      "BT /F1 12 Tf 72 660 Td (Plain) Tj ET\n"
      "/YzvTDA << /uid (a) >> DP\n"
      "q 0 1 0 rg 72 698 30 1 re f Q\n"
      "/YzvTDA << /uid (b) >> DP\n"
      "q 0 0 1 rg 72 678 30 1 re f Q\n"
      "/YzvTDA << /uid (a) >> DP\n"
      "q 1 0 0 rg 72 698 30 1 re f Q\n"
      "/YzvTDD << /TDUnder << /uid (a) >> >> DP\n"
      "BT /F1 12 Tf 72 640 Td (Later) Tj ET\n";
  // In the content, a YzvTDD point gives the runs after it an underline with a uid, and one with
  // an empty dictionary ends it. A YzvTDA point names the uid that the rectangle drawn next
  // belongs to, and the fill colour of that rectangle becomes the colour of the line.
  const std::string file =
      WriteTemp("xqd_import_decoration.pdf",
                MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                         "/Resources << /Font << /F1 5 0 R >> >> >>",
                         Stream(content),
                         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  XQDoc* d = xqDocOpen(file.c_str());
  ASSERT_NE(d, nullptr);
  XQPage* p = xqDocGetPage(d, 0);
  ASSERT_EQ(xqPageLoadContent(p), 0);
  std::vector<XQTextVisual*> runs;
  int paths = 0;
  for (XQVisual* v = xqPageFirstVisual(p); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_TEXT) runs.push_back(reinterpret_cast<XQTextVisual*>(v));
    paths += v->type == XQ_VIS_PATH;
  }
  EXPECT_EQ(paths, 0);  // the lines are the runs' own
  ASSERT_EQ(runs.size(), 4u);
  // decorated tells whether the run has an underline at all. coloured tells whether a line drawn
  // later gave it a colour, and r, g and b are compared only then.
  struct Expected {
    bool decorated;
    float r, g, b;
    bool coloured;
  };
  // "One" has uid a, whose lines are green and then red, so red stands. "Two" takes the blue of b.
  // "Plain" follows the empty dictionary and has no underline. "Later" has uid a again but comes
  // after the last line, so it is underlined without taking a colour.
  const Expected kExpected[] = {{true, 1, 0, 0, true}, {true, 0, 0, 1, true}, {false, 0, 0, 0, false}, {true, 0, 0, 0, false}};
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    const XQDecoration* dec = runs[i]->decoration;
    ASSERT_EQ(dec != nullptr && dec->slot[0].on, kExpected[i].decorated);
    // This must come before the slot is read, as an undecorated run may have no decoration record
    // at all.
    if (!kExpected[i].decorated) continue;
    const XQColour& c = dec->slot[0].colour;
    if (kExpected[i].coloured) {
      // Zero means that the underline has a colour of its own instead of following the text's.
      EXPECT_EQ(dec->slot[0].textColour, 0);
      EXPECT_NEAR(c.c[0], kExpected[i].r, 1e-3);
      EXPECT_NEAR(c.c[1], kExpected[i].g, 1e-3);
      EXPECT_NEAR(c.c[2], kExpected[i].b, 1e-3);
    } else {
      EXPECT_FALSE(c.count == 3 && c.c[0] > 0.5f) << "a line drawn before the run coloured it";
    }
  }
  xqPageRelease(p);
  xqDocFree(d);
}

// The language a text is in is read from the marked content around it when
// a face must be chosen for its letters: the innermost sequence that names
// a CJK language wins (inline, through the page's /Properties, or by its
// structure element's /Lang); a sequence naming none, or another language,
// leaves the one around it; a form's text takes what stands around the
// form. A commit that renumbers the page's elements keeps the answers.
TEST_F(XqdTest, TextTakesTheLanguageOfTheMarkedContentAroundIt) {
  // The ja-JP sequence stays open from "Outer" to the EMC after /Fm1, so everything between, the
  // form's text included, falls back to Japanese unless an inner sequence names another CJK
  // language. The last line opens and closes a sequence inside one text object, which splits its
  // text into three runs.
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Plain) Tj ET\n"
      "/Span << /Lang (ja-JP) >> BDC\n"
      "BT /F1 12 Tf 72 680 Td (Outer) Tj ET\n"
      "/Span << /Lang (zh-TW) >> BDC BT /F1 12 Tf 72 660 Td (Inner) Tj ET EMC\n"
      "/Span << /Alt (y) >> BDC BT /F1 12 Tf 72 640 Td (Unsaid) Tj ET EMC\n"
      "/Span << /Lang (en-US) >> BDC BT /F1 12 Tf 72 620 Td (English) Tj ET EMC\n"
      "/Artifact BMC BT /F1 12 Tf 72 600 Td (Bare) Tj ET EMC\n"
      "/Fm1 Do\n"
      "EMC\n"
      "/Span /L1 BDC BT /F1 12 Tf 72 560 Td (Named) Tj ET EMC\n"
      "/P << /MCID 0 >> BDC BT /F1 12 Tf 72 540 Td (Tagged) Tj ET EMC\n"
      "/P << /MCID 1 >> BDC BT /F1 12 Tf 72 520 Td (Parent) Tj ET EMC\n"
      "BT /F1 12 Tf 72 500 Td (After) Tj ET\n"
      "BT /F1 12 Tf 72 480 Td (Joined) Tj /Span << /Lang (ko) >> BDC (Within) Tj EMC ( Out) Tj ET\n";
  // The tagged cases go through the structure tree: /StructParents 0 picks the array in the parent
  // tree, and the MCID is the index into it. MCID 0 leads to object 9 with its own /Lang (ja).
  // MCID 1 leads to object 10, which has none, so the zh-HK of its parent, object 8, applies.
  const std::string file = WriteTemp(
      "xqd_marked_lang.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 7 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /StructParents 0 "
               "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> "
               "/Properties << /L1 << /Lang (ko-KR) >> >> >> >>",
               Stream(content),
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
               Stream("BT /F1 12 Tf 72 580 Td (Form) Tj ET", "/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                                           "/Resources << /Font << /F1 5 0 R >> >>"),
               "<< /Type /StructTreeRoot /K [8 0 R] /ParentTree << /Nums [0 [9 0 R 10 0 R]] >> >>",
               "<< /Type /StructElem /S /Div /P 7 0 R /Lang (zh-HK) /K [9 0 R 10 0 R] >>",
               "<< /Type /StructElem /S /P /P 8 0 R /Lang (ja) /Pg 3 0 R /K 0 >>",
               "<< /Type /StructElem /S /P /P 8 0 R /Pg 3 0 R /K 1 >>"}));
  // 0 stands for no CJK language. The content says ja-JP and ko-KR where this table asks for "ja"
  // and "ko", so the region makes no difference for these two.
  const std::map<std::u16string, int32_t> expected = {
      {u"Plain", 0},
      {u"Outer", xqFontLanguageOfTag("ja")},
      {u"Inner", xqFontLanguageOfTag("zh-TW")},
      {u"Unsaid", xqFontLanguageOfTag("ja")},
      {u"English", xqFontLanguageOfTag("ja")},
      {u"Bare", xqFontLanguageOfTag("ja")},
      {u"Form", xqFontLanguageOfTag("ja")},
      {u"Named", xqFontLanguageOfTag("ko")},
      {u"Tagged", xqFontLanguageOfTag("ja")},
      {u"Parent", xqFontLanguageOfTag("zh-HK")},
      {u"After", 0},
      {u"Joined", 0},
      {u"Within", xqFontLanguageOfTag("ko")},
      {u" Out", 0}};
  XQDoc* d = xqDocOpen(file.c_str());
  ASSERT_NE(d, nullptr);
  XQPage* p = xqDocGetPage(d, 0);
  ASSERT_EQ(xqPageLoadContent(p), 0);
  // Maps each run's text to its language and compares the whole map, so a missing or an additional
  // run fails as well as a wrong language. This works because no two runs have the same text.
  // left_out names a run the test has deleted; an empty string matches no entry and removes
  // nothing.
  const auto check = [&](const std::u16string& left_out) {
    std::map<std::u16string, int32_t> found;
    for (XQVisual* v = xqPageFirstVisual(p); v; v = xqVisNextInOrder(v)) {
      if (v->type != XQ_VIS_TEXT) continue;
      ichar* text = xqTextUnicodeWide(v);
      found[text ? std::u16string(text) : u""] = xqTextMarkedLanguage(p, reinterpret_cast<XQTextVisual*>(v));
      std::free(text);
    }
    std::map<std::u16string, int32_t> want = expected;
    want.erase(left_out);
    EXPECT_EQ(found, want);
  };
  check(u"");
  // Several languages: none stands for the page.
  EXPECT_EQ(xqPageDeclaredLanguage(p), 0);
  // "Plain" is the first thing the page draws, so deleting it changes the numbers of the elements
  // after it. That is the renumbering the second check is about.
  XQVisual* plain = xqPageFirstVisual(p);
  ASSERT_TRUE(plain && plain->type == XQ_VIS_TEXT);
  ASSERT_EQ(xqPageDeleteObject(p, plain), 0);
  // The empty file only supplies a path, which the save then writes over.
  const std::string out = WriteTemp("xqd_marked_lang_out.pdf", "");
  ASSERT_EQ(xqDocSave(d, out.c_str()), 0);
  // Without a rewrite of the content nothing would have been renumbered, and the check that
  // follows would prove nothing.
  ASSERT_GT(xqPageContentWrites(p), 0u);
  check(u"Plain");
  xqPageRelease(p);
  xqDocFree(d);
  std::remove(out.c_str());
}

// What a page tells of the language of text that declares none: the one
// language its marked content declares, when it declares one only, and
// whether its text shows bopomofo (here a font whose map reads "A" as
// U+3105), which is written beside Traditional Chinese.
TEST_F(XqdTest, APageTellsTheLanguageOfTextThatDeclaresNone) {
  // zh-TW and zh-Hant-TW count as one language, so the first page declares it. zh-TW beside ja
  // gives 0, as do en-GB, which is no CJK language, and a page without marked content. The last
  // page differs only in drawing "AB" with /F2, whose map makes it bopomofo.
  struct Case {
    const char* content;
    int32_t declared;
    bool bopomofo;
  } cases[] = {
      {"/Span << /Lang (zh-TW) >> BDC BT /F1 12 Tf 72 700 Td (One) Tj ET EMC "
       "/Span << /Lang (zh-Hant-TW) >> BDC BT /F1 12 Tf 72 680 Td (Two) Tj ET EMC",
       xqFontLanguageOfTag("zh-TW"), false},
      {"/Span << /Lang (zh-TW) >> BDC BT /F1 12 Tf 72 700 Td (One) Tj ET EMC "
       "/Span << /Lang (ja) >> BDC BT /F1 12 Tf 72 680 Td (Two) Tj ET EMC",
       0, false},
      {"/Span << /Lang (en-GB) >> BDC BT /F1 12 Tf 72 700 Td (One) Tj ET EMC", 0, false},
      {"BT /F1 12 Tf 72 700 Td (One) Tj ET", 0, false},
      {"BT /F1 12 Tf 72 700 Td (One) Tj ET BT /F2 12 Tf 72 680 Td (AB) Tj ET", 0, true},
  };
  // The map covers the single code 41, the letter "A", and only /F2 refers to it. The same letter
  // set in /F1 stays Latin.
  const std::string to_unicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /B def 1 begincodespacerange <00> <FF> "
      "endcodespacerange 1 beginbfchar <41> <3105> endbfchar endcmap CMapName currentdict /CMap defineresource pop "
      "end end";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string file = WriteTemp(
        "xqd_declared_lang.pdf",
        MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                 Stream(c.content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 7 0 R >>", Stream(to_unicode)}));
    XQDoc* d = xqDocOpen(file.c_str());
    ASSERT_NE(d, nullptr);
    XQPage* p = xqDocGetPage(d, 0);
    ASSERT_EQ(xqPageLoadContent(p), 0);
    EXPECT_EQ(xqPageDeclaredLanguage(p), c.declared);
    EXPECT_EQ(xqPageShowsBopomofo(p), c.bopomofo);
    xqPageRelease(p);
    xqDocFree(d);
  }
}

// Sequences nested deeper than are kept, and ends with no beginning, take
// no language from the text after them.
TEST_F(XqdTest, DeepOrUnbalancedMarkedContentLeavesTheLanguagesAsTheyStand) {
  // The 300 nested sequences name no language, so "Deep" is Japanese through the outer one. Their
  // 300 ends must be matched even where the beginnings were too deep to be kept; otherwise they
  // would close the outer sequence early and "Still" would lose its language. The two extra EMC
  // after "Out" must not upset the Korean sequence that follows.
  std::string content = "/Span << /Lang (ja) >> BDC\n";
  for (int i = 0; i < 300; ++i) content += "/A BMC ";
  content += "BT /F1 12 Tf 72 700 Td (Deep) Tj ET\n";
  for (int i = 0; i < 300; ++i) content += "EMC ";
  content += "BT /F1 12 Tf 72 680 Td (Still) Tj ET\nEMC\nBT /F1 12 Tf 72 660 Td (Out) Tj ET\nEMC EMC\n"
             "/Span << /Lang (ko) >> BDC BT /F1 12 Tf 72 640 Td (Korean) Tj ET EMC\n";
  const std::string file = WriteTemp(
      "xqd_deep_lang.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> >>",
               Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  XQDoc* d = xqDocOpen(file.c_str());
  ASSERT_NE(d, nullptr);
  XQPage* p = xqDocGetPage(d, 0);
  ASSERT_EQ(xqPageLoadContent(p), 0);
  std::map<std::u16string, int32_t> found;
  for (XQVisual* v = xqPageFirstVisual(p); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_TEXT) continue;
    ichar* text = xqTextUnicodeWide(v);
    found[text ? std::u16string(text) : u""] = xqTextMarkedLanguage(p, reinterpret_cast<XQTextVisual*>(v));
    std::free(text);
  }
  const int32_t ja = xqFontLanguageOfTag("ja"), ko = xqFontLanguageOfTag("ko");
  // "Out" gets 0 because the EMC before it closes the Japanese sequence. "Korean" shows that
  // languages are still read properly after ends that had no beginning.
  EXPECT_EQ(found, (std::map<std::u16string, int32_t>{{u"Deep", ja}, {u"Still", ja}, {u"Out", 0}, {u"Korean", ko}}));
  xqPageRelease(p);
  xqDocFree(d);
}

}  // namespace
}  // namespace kyv::Qestra
