/*
 * Checks two page iterators, the JSON summary of page geometry, and the conversion of path data to
 * polygons. One iterator repairs broken Kids entries as it walks, and the other steps by page
 * number alone and refuses work on the tree. The JSON tests build a document from boxes and
 * rotations and compare the text that comes out. The polygon tests feed operator codes with a flat
 * list of numbers, then look at the contours and the area they enclose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/JsonSerializer.h"
#include "Filters/Filter.h"
#include "PDF/Download/DownloadPageIterator.h"
#include "PDF/PDFDoc.h"
#include "PDF/PathToPolygon.h"
#include "PDF/PrimePagesJson.h"
#include "PDF/RepairPageIteratorImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "PageEditTestSupport.h"
#include "support/PdfText.h"

namespace kyv {
namespace PDF {
namespace {

// Objects are numbered from 1 in list order, so "2 0 R" in a test refers to the second string.
PDFDoc Open(const std::vector<std::string>& objects) {
  const std::string bytes = kyv::testing::PdfFromObjects(objects);
  return PDFDoc(bytes.data(), bytes.size());
}

// Three pages; the second Kids entry names object 6, which is free.
PDFDoc BrokenKids() {
  std::string bytes = kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 6 0 R 4 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
      "<< >>",
  });
  return PDFDoc(bytes.data(), bytes.size());
}

TEST(RepairPageIteratorTest, BrokenKidsEntryBecomesABlankLetterPage) {
  PDFDoc doc = BrokenKids();
  SDF::Obj* root = doc.GetPages();
  PageIterator it = IMPL_KYV_PDFDocRepairPageBegin(doc.GetSDFDoc());
  ASSERT_EQ(it.GetPageNumber(), 1);
  PageIterator copy = it;
  // A copied iterator must keep the repairing implementation, or walking with the copy would meet
  // the broken entry unrepaired.
  EXPECT_NE(dynamic_cast<RepairPageIteratorImpl*>(&copy.GetImpl()), nullptr);
  it.Next();
  SDF::Obj* page = it.Current().GetSDFObj();
  ASSERT_TRUE(page->IsIndirect());
  EXPECT_FALSE(page->IsDummyPage());
  // The blank page is written into the tree as a real indirect object, so walking a document this
  // way changes it.
  EXPECT_EQ(root->FindObj("Kids")->GetAt(1), page);
  EXPECT_EQ(page->FindObj("Parent"), root);
  EXPECT_EQ(Page(page).GetMediaBox().x2, 612);
  EXPECT_EQ(Page(page).GetMediaBox().y2, 792);
  it.Next();
  EXPECT_EQ(it.GetPageNumber(), 3);
  editsupport::ExpectQpdfClean(doc, 0, 3);
}

TEST(RepairPageIteratorTest, EmptyDocumentGivesTheEnd) {
  PDFDoc doc;
  // Page number 0 stands for the end, here reached at once because there is no page.
  EXPECT_EQ(IMPL_KYV_PDFDocRepairPageBegin(doc.GetSDFDoc()).GetPageNumber(), 0);
}

TEST(DownloadPageIteratorTest, StepsByNumberAndRefusesTreeOperations) {
  PDFDoc doc = Open({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
  });
  // A start below the first page is taken as 0. Stepping forward from there is an error and does
  // not lead to page 1.
  Download::DownloadPageIterator before(doc.GetSDFDoc(), -2);
  EXPECT_EQ(before.GetPageNumber(), 0);
  try {
    before.increment();
    ADD_FAILURE() << "no error";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Invalid Increment Operation");
  }
  Download::DownloadPageIterator it(doc.GetSDFDoc(), 1);
  EXPECT_EQ(it.GetPage().GetSDFObj(), doc.GetPage(1).GetSDFObj());
  PageIterator walker = doc.PageBegin();
  EXPECT_TRUE(it.Equals(walker.GetImpl()));
  it.increment();
  EXPECT_EQ(it.GetPageNumber(), 2);
  // Going past the last page gives 0, and the step back from 0 returns to page 2. Only a step back
  // from page 1 fails.
  it.increment();
  EXPECT_EQ(it.GetPageNumber(), 0);
  it.decrement();
  EXPECT_EQ(it.GetPageNumber(), 2);
  EXPECT_EQ(it.GetPage().GetSDFObj(), doc.GetPage(2).GetSDFObj());
  it.decrement();
  try {
    it.decrement();
    ADD_FAILURE() << "no error";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Invalid Decrement Operation");
  }
  it.FixParentLinks();
  // The plus sign turns each lambda into a plain function pointer. The lambdas have different
  // types, and the loop's list needs a single one.
  for (auto call : {+[](Download::DownloadPageIterator& i) { i.GetKidsIndex(0); },
                    +[](Download::DownloadPageIterator& i) { i.GetKidsIndexStackSize(); },
                    +[](Download::DownloadPageIterator& i) { i.RemoveEntry(); }}) {
    try {
      call(it);
      ADD_FAILURE() << "no error";
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "This operation is not permitted when downloader is running");
    }
  }
  std::unique_ptr<iPageIteratorImpl> clone(it.Clone());
  // The failed decrement left the iterator on page 1, and the clone takes over that position.
  EXPECT_EQ(clone->GetPageNumber(), 1);
}

// The "pages" array for pages of the given boxes and rotations.
std::string PagesJson(const std::vector<std::pair<std::string, int>>& pages) {
  PDFDoc doc;
  for (const auto& [box, rotate] : pages) {
    Page page = doc.PageCreate();
    SDF::Obj* dict = page.GetSDFObj();
    dict->Erase("MediaBox");
    double v[4];
    // The box text must hold four numbers, as the result of the scan is not checked.
    std::sscanf(box.c_str(), "%lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3]);
    dict->PutRect("MediaBox", v[0], v[1], v[2], v[3]);
    if (rotate) dict->PutNumber("Rotate", rotate);
    doc.PagePushBack(page);
  }
  JsonSerializer json(false, true, true);
  CreatePrimePagesJson(RefPtr<SDF::SDFDoc>(doc.GetSDFDoc()), json);
  return json.Flush().ToStdString();
}

TEST(PrimePagesJsonTest, RunsOfPagesWithOneGeometry) {
  const std::string letter = "0 0 612 792";
  std::vector<std::pair<std::string, int>> hundred(100, {letter, 0});
  // A run of equal pages becomes one entry, with "i" its first page and "n" its length. The matrix
  // turns the y axis over: y goes to 792 - y, so the top of the page at 792 becomes 0.
  EXPECT_EQ(PagesJson(hundred),
            R"({"pages":[{"i":1,"n":100,"w":612,"h":792,"mtx":[1,0,0,-1,0,792]}]})");
  const std::string landscape = "0 0 792 612";
  const std::string runs =
      PagesJson({{letter, 0}, {letter, 0}, {landscape, 0}, {letter, 0}, {letter, 0}});
  // Only neighbours are joined. Pages 4 and 5 match pages 1 and 2, but the landscape page between
  // them starts a new run.
  EXPECT_NE(runs.find(R"({"i":1,"n":2,)"), std::string::npos) << runs;
  EXPECT_NE(runs.find(R"({"i":3,"n":1,"w":792,"h":612,)"), std::string::npos) << runs;
  EXPECT_NE(runs.find(R"({"i":4,"n":2,)"), std::string::npos) << runs;
  // A difference of 0.0001 in width does not break a run, and the entry shows the first page's
  // 612.
  EXPECT_EQ(PagesJson({{letter, 0}, {"0 0 612.0001 792", 0}}),
            R"({"pages":[{"i":1,"n":2,"w":612,"h":792,"mtx":[1,0,0,-1,0,792]}]})");
  const std::string rotated = PagesJson({{letter, 0}, {letter, 90}});
  // The quarter turn swaps the size, and the matrix swaps x and y: the corner 612, 792 goes to
  // 792, 612.
  EXPECT_NE(rotated.find(R"({"i":2,"n":1,"w":792,"h":612,"mtx":[0,1,1,0,0,0]})"), std::string::npos)
      << rotated;
  EXPECT_EQ(PagesJson({}), R"({"pages":[]})");
}

std::vector<PolygonContour> Contours(const std::vector<UChar>& ops, const std::vector<double>& xy) {
  std::vector<PolygonContour> out;
  PathToContours(ops.data(), ops.size(), xy.data(), xy.size(), [&](PolygonContour& c) {
    // The contour comes by reference, so it is copied before it is cleared.
    out.push_back(c);
    c.clear();
  });
  return out;
}

TEST(PathToPolygonTest, ContoursOfTheOperators) {
  // Codes 1 and 2 use two numbers each, 3 uses six, 5 uses four and 6 none. The two lists must
  // agree on this, as in 2 + 2 + 2 + 0 = 6 here.
  auto closed = Contours({1, 2, 2, 6}, {0, 0, 10, 0, 10, 10});
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].size(), 3u);
  auto open = Contours({1, 2, 2, 1, 2, 2}, {0, 0, 10, 0, 10, 10, 20, 20, 30, 20, 30, 30});
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[1][0], (PolygonPoint{20, 20}));
  auto rect = Contours({1, 2, 5}, {0, 0, 10, 0, 50, 50, 10, 20});
  // The two points before the rectangle enclose nothing and are dropped. The rectangle is given as
  // corner and size, so 50, 50, 10, 20 ends at 60, 70.
  ASSERT_EQ(rect.size(), 1u);
  EXPECT_EQ(rect[0], (PolygonContour{{50, 50}, {60, 50}, {60, 70}, {50, 70}}));
  auto curve = Contours({1, 3}, {0, 0, 0, 10, 10, 10, 10, 0});
  ASSERT_EQ(curve.size(), 1u);
  ASSERT_GE(curve[0].size(), 4u);
  EXPECT_EQ(curve[0][0], (PolygonPoint{0, 0}));
  // The start appears twice, once from the opening point and once as the first point of the curve.
  EXPECT_EQ(curve[0][1], (PolygonPoint{0, 0}));
  EXPECT_EQ(curve[0].back(), (PolygonPoint{10, 0}));
  EXPECT_TRUE(Contours({}, {}).empty());
  // Data that end early end the walk.
  EXPECT_TRUE(Contours({1, 3}, {0, 0, 1}).size() <= 1u);
}

// Adds up cross products along the edges, with the modulo closing each contour, and halves the
// sum. The sign is dropped only at the end, so contours running in opposite directions subtract,
// as a hole should.
double Area(const ClipPolygon& polygon) {
  double total = 0;
  for (const PolygonContour& c : polygon.contours) {
    double a = 0;
    for (size_t i = 0; i < c.size(); ++i) {
      const PolygonPoint& p = c[i];
      const PolygonPoint& q = c[(i + 1) % c.size()];
      a += p.x * q.y - q.x * p.y;
    }
    total += a / 2;
  }
  return std::fabs(total);
}

TEST(PathToPolygonTest, FillModeDecidesHowContoursCombine) {
  // Two 10 by 10 squares overlapping in a 5 by 10 strip.
  const std::vector<UChar> ops = {5, 5};
  const std::vector<double> xy = {0, 0, 10, 10, 5, 0, 10, 10};
  ClipPolygon alternate = PathToPolygon(ops.data(), ops.size(), xy.data(), xy.size(),
                                        PolygonFillMode::kAlternate);
  ClipPolygon winding = PathToPolygon(ops.data(), ops.size(), xy.data(), xy.size(),
                                      PolygonFillMode::kWinding);
  // The squares span 0 to 10 and 5 to 15, so their union is 15 by 10, or 150, in one outline.
  // Alternate filling leaves out the shared strip, and two pieces of 5 by 10 remain, 100 in all.
  EXPECT_NEAR(Area(winding), 150, 1e-6);
  EXPECT_EQ(winding.contours.size(), 1u);
  EXPECT_EQ(alternate.contours.size(), 2u);
  EXPECT_NEAR(Area(alternate), 100, 1e-6);
  EXPECT_TRUE(PathToPolygon(nullptr, 0, nullptr, 0, PolygonFillMode::kWinding).contours.empty());
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
