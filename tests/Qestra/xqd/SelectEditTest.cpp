// Object selections: deleting with undo and redo, ranges, rotation and skew,
// ink boxes, the group builders; and the page's annotation look-ups and
// changes.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqselectrecord.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqvisualtransform.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::ReadAll;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

// A red, a green and a blue square in a row, a stroked square, a turned
// text and three annotations: two URI links over the red square, a
// highlight over the green one (objects 6, 7 and 8, in annots' order);
// more objects from 9 on.
std::string ObjectsPdf(const std::string& annots = "[6 0 R 7 0 R 8 0 R]", const std::vector<std::string>& more = {}) {
  const std::string content =
      "1 0 0 rg 20 700 40 40 re f\n"
      "0 1 0 rg 80 700 40 40 re f\n"
      "0 0 1 rg 140 700 40 40 re f\n"
      "4 w 0 G 20 600 40 40 re S\n"
      "BT /F1 12 Tf 0.866 0.5 -0.5 0.866 100 500 Tm (turned) Tj ET\n";
  auto link = [](const std::string& rect, const std::string& uri) {
    return "<< /Type /Annot /Subtype /Link /Rect [" + rect + "] /A << /S /URI /URI (" + uri + ") >> >>";
  };
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> /Annots " + annots + " >>",
      Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      link("20 700 60 740", "http://a.example/"), link("30 710 70 745", "http://b.example/"),
      "<< /Type /Annot /Subtype /Highlight /Rect [80 700 120 740] "
      "/QuadPoints [80 740 120 740 80 700 120 700] >>"};
  objects.insert(objects.end(), more.begin(), more.end());
  return MakePdf(objects);
}

// The decoded data of every stream object of the file, referred to or not.
std::vector<std::string> DecodedStreams(const std::string& file) {
  const std::string bytes = ReadAll(file);
  RefPtr<SDF::SDFDoc> sdf(new SDF::SDFDoc(bytes.data(), UInt32(bytes.size())));
  std::vector<std::string> out;
  for (UInt32 n = 1; n < sdf->XRefSize(); ++n) {
    SDF::Indirect* entry = sdf->GetObjOrNull(n);
    if (!entry || entry->IsFree() || !entry->IsStream()) continue;
    std::unique_ptr<Filters::Filter> data = entry->GetDecodedStream();
    Filters::FilterReader reader(*data);
    std::string decoded;
    char buf[512];
    while (UInt32 got = reader.Read(reinterpret_cast<UChar*>(buf), sizeof buf)) decoded.append(buf, got);
    out.push_back(std::move(decoded));
  }
  return out;
}

// Whether any object of the file holds the text in its decoded stream data.
bool AnyObjectHolds(const std::string& file, const std::string& text) {
  for (const std::string& decoded : DecodedStreams(file)) {
    if (decoded.find(text) != std::string::npos) return true;
  }
  return false;
}

// Whether some stream of the file sets a matrix ("cm") inside a text
// object, which content may not; read as words between white space, for
// content of no strings that hold such words.
bool AnyTextObjectSetsAMatrix(const std::string& file) {
  for (const std::string& decoded : DecodedStreams(file)) {
    bool in_text = false;
    std::string word;
    for (size_t i = 0; i <= decoded.size(); ++i) {
      const char ch = i < decoded.size() ? decoded[i] : ' ';
      if (!std::isspace(static_cast<unsigned char>(ch))) {
        word += ch;
        continue;
      }
      if (word == "BT") in_text = true;
      if (word == "ET") in_text = false;
      if (word == "cm" && in_text) return true;
      word.clear();
    }
  }
  return false;
}

class SelectEditTest : public test::XqdPageTest {
protected:
  void SetUp() override {
    XqdPageTest::SetUp();
    path = WriteTemp("xqd_select_edit.pdf", ObjectsPdf());
    Open();
  }
  void Open() {
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
  }
  std::vector<XQVisual*> Of(int type) {
    std::vector<XQVisual*> out;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == type) out.push_back(v);
    }
    return out;
  }
  XQSelect* Select(const std::vector<XQVisual*>& objects) {
    std::vector<uint32_t> oids;
    for (XQVisual* v : objects) oids.push_back(xqVisGetOID(page, v));
    return xqSelectOids(page, oids.data(), int(oids.size()), 0);
  }
  testing::RenderedPage SavedRender(const std::string& name) {
    const std::string out = path + name;
    EXPECT_EQ(xqDocSave(doc, out.c_str()), 0);
    return testing::RenderFirstPage(ReadAll(out));
  }
};

TEST_F(SelectEditTest, DeletingObjectsIsOneStepThatUndoAndRedoTakeBackAndMakeAgain) {
  std::vector<XQVisual*> paths = Of(XQ_VIS_PATH);
  ASSERT_EQ(paths.size(), 4u);
  // Red and blue, named out of order: green stays.
  XQSelect* sel = Select({paths[2], paths[0]});
  ASSERT_EQ(xqSelectCountLive(sel), 2);
  XQRect area{};
  ASSERT_EQ(xqSelectDelete(sel, 0, "delete", &area, 1), 1);
  EXPECT_EQ(xqSelectCountLive(sel), 0);
  EXPECT_NEAR(area.left, 20, 0.5);
  EXPECT_NEAR(area.right, 180, 0.5);
  EXPECT_NEAR(area.bottom, 700, 0.5);
  EXPECT_NEAR(area.top, 740, 0.5);
  EXPECT_EQ(Of(XQ_VIS_PATH).size(), 2u);
  EXPECT_STREQ(xqDocUndoName(doc), "delete");
  ASSERT_EQ(xqDocUndo(doc), 0);
  std::vector<XQVisual*> back = Of(XQ_VIS_PATH);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back, paths);  // in their places
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_EQ(Of(XQ_VIS_PATH).size(), 2u);
  ASSERT_EQ(xqDocUndo(doc), 0);
  // Saved after the undo: every square renders.
  const testing::RenderedPage all = SavedRender(".undone.pdf");
  EXPECT_TRUE(all.Near(40, 800 - 720, 0xFF0000, 8));
  EXPECT_TRUE(all.Near(100, 800 - 720, 0x00FF00, 8));
  EXPECT_TRUE(all.Near(160, 800 - 720, 0x0000FF, 8));
  xqSelectFree(sel);

  // Deleted and saved: those two are gone, the rest is where it was.
  Close();
  Open();
  paths = Of(XQ_VIS_PATH);
  sel = Select({paths[0], paths[2]});
  ASSERT_EQ(xqSelectDelete(sel, 0, "delete", nullptr, 0), 1);
  EXPECT_EQ(xqDocUndoCount(doc), 0);  // no undo asked for
  const testing::RenderedPage r = SavedRender(".deleted.pdf");
  EXPECT_TRUE(r.Near(40, 800 - 720, 0xFFFFFF, 8));
  EXPECT_TRUE(r.Near(100, 800 - 720, 0x00FF00, 8));
  EXPECT_TRUE(r.Near(160, 800 - 720, 0xFFFFFF, 8));
  EXPECT_TRUE(r.Near(20, 800 - 620, 0x000000, 40));  // the stroked square
  xqSelectFree(sel);
  // Nothing selected, or no such page: nothing done.
  XQSelect* none = xqSelectCreate(doc);
  EXPECT_EQ(xqSelectDelete(none, 0, "delete", nullptr, 1), 0);
  xqSelectAdd(none, page, Of(XQ_VIS_PATH)[0]);
  EXPECT_EQ(xqSelectDelete(none, 5, "delete", nullptr, 1), 0);
  EXPECT_EQ(yzvErrorGet(), 19);
  xqSelectFree(none);
}

// A page whose edits were written and which is let go takes its undo and
// redo steps with it, and the holds they kept on it: nothing else keeps
// the page from going. An edit under way keeps them all.
TEST_F(SelectEditTest, ForgettingAPagesUndoStepsLetsGoTheHoldsTheyKeptOnIt) {
  std::vector<XQVisual*> paths = Of(XQ_VIS_PATH);
  ASSERT_GE(paths.size(), 3u);
  const int held = xqPageGetUseCount(page);
  for (int k = 0; k < 3; ++k) {
    XQUndoEdit edit(doc, "move");
    ASSERT_TRUE(edit.CaptureVisual(page, paths[size_t(k)]));
    edit.Commit();
  }
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(xqDocUndoCount(doc), 2);
  EXPECT_EQ(xqDocRedoCount(doc), 1);
  EXPECT_EQ(xqPageGetUseCount(page), held + 3);
  {
    XQUndoEdit open(doc, "open");
    ASSERT_TRUE(open.CaptureVisual(page, paths[0]));
    EXPECT_FALSE(xqDocUndoForgetPage(doc, page));
    EXPECT_EQ(xqDocUndoCount(doc), 2);
    EXPECT_EQ(xqDocRedoCount(doc), 1);
  }
  EXPECT_TRUE(xqDocUndoForgetPage(doc, page));
  EXPECT_EQ(xqDocUndoCount(doc), 0);
  EXPECT_EQ(xqDocRedoCount(doc), 0);
  EXPECT_EQ(xqPageGetUseCount(page), held);
  EXPECT_TRUE(xqDocUndoForgetPage(doc, page));
  EXPECT_EQ(xqDocUndo(doc), 15);
  yzvErrorClear();
}

TEST_F(SelectEditTest, DeletedTextLeavesTheSavedFileAndAnUndoAfterTheSaveBringsItBack) {
  ASSERT_TRUE(AnyObjectHolds(path, "(turned)"));
  std::vector<XQVisual*> texts = Of(XQ_VIS_TEXT);
  ASSERT_FALSE(texts.empty());
  XQSelect* sel = Select(texts);
  ASSERT_EQ(xqSelectDelete(sel, 0, "delete", nullptr, 1), 1);
  xqSelectFree(sel);
  const std::string deleted = path + ".text-deleted.pdf";
  ASSERT_EQ(xqDocSave(doc, deleted.c_str()), 0);
  // The replaced content is in no object of the file, not even an
  // unreferenced one.
  EXPECT_FALSE(AnyObjectHolds(deleted, "(turned)"));
  // The engine still holds it: undone after the save, the text saves again.
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_FALSE(Of(XQ_VIS_TEXT).empty());
  const std::string undone = path + ".text-undone.pdf";
  ASSERT_EQ(xqDocSave(doc, undone.c_str()), 0);
  EXPECT_TRUE(AnyObjectHolds(undone, "turned"));
  std::remove(deleted.c_str());
  std::remove(undone.c_str());
}

TEST_F(SelectEditTest, APaintOperationSetOverASelectionStrokesItsPathsAndUndoFillsThemAgain) {
  std::vector<XQVisual*> paths = Of(XQ_VIS_PATH);
  ASSERT_EQ(paths.size(), 4u);
  auto* red = reinterpret_cast<XQPathVisual*>(paths[0]);
  const uint16_t filled = red->paintOp;
  XQSelect* sel = Select({paths[0]});
  const uint16_t stroked = reinterpret_cast<XQPathVisual*>(paths[3])->paintOp;
  ASSERT_NE(filled, stroked);
  ASSERT_EQ(xqSelectSetPaintOp(sel, 0, stroked), 0);
  EXPECT_EQ(red->paintOp, stroked);
  EXPECT_STREQ(xqDocUndoName(doc), "set paint op");
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(red->paintOp, filled);
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_EQ(red->paintOp, stroked);
  // Saved: the red square is now only outlined.
  const testing::RenderedPage r = SavedRender(".stroked.pdf");
  EXPECT_TRUE(r.Near(40, 800 - 720, 0xFFFFFF, 8));
  EXPECT_EQ(xqSelectSetPaintOp(sel, 7, stroked), 19);
  xqSelectFree(sel);
}

TEST_F(SelectEditTest, RangesRotationSkewAndInkBoxes) {
  std::vector<XQVisual*> paths = Of(XQ_VIS_PATH);
  ASSERT_EQ(paths.size(), 4u);
  const uint32_t a = xqVisGetOID(page, paths[1]), b = xqVisGetOID(page, paths[2]);
  XQSelect* range = xqSelectOidRange(page, a, b, 0);
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(xqSelectCount(range), 2);
  xqSelectFree(range);
  // A last object before the first: to the page's end.
  range = xqSelectOidRange(page, b, a, 0);
  EXPECT_GE(xqSelectCount(range), 3);  // blue, the stroked square, the text
  xqSelectFree(range);
  // The same object twice is one entry.
  const uint32_t twice[2] = {a, a};
  XQSelect* sel = xqSelectOids(page, twice, 2, 0);
  EXPECT_EQ(xqSelectCount(sel), 1);
  xqSelectFree(sel);

  std::vector<XQVisual*> texts = Of(XQ_VIS_TEXT);
  ASSERT_FALSE(texts.empty());
  sel = Select({texts[0]});
  EXPECT_NEAR(xqSelectRotation(sel), 30, 0.1);
  xqSelectAdd(sel, page, paths[0]);
  EXPECT_EQ(xqSelectRotation(sel), 0);  // two objects
  xqSelectFree(sel);
  // Skew in whole degrees modulo 180, halves away from zero.
  const struct {
    double degrees;
    int skew;
  } skews[] = {{179.6, 0}, {-0.5, -1}, {0.5, 1}, {45.4, 45}, {-181, -1}, {0, 0}};
  for (const auto& t : skews) EXPECT_EQ(xqSelectSkewOfAngle(t.degrees), t.skew) << t.degrees;
  const float shear[6] = {1, 0, 1, 1, 0, 0};  // x' = x + y: 45 degrees
  EXPECT_NEAR(xqMatrixSkewAngleOf(shear) * 180 / M_PI, 45, 1e-3);
  const float turn[6] = {0.866f, 0.5f, -0.5f, 0.866f, 0, 0};
  EXPECT_NEAR(xqMatrixSkewAngleOf(turn), 0, 1e-3);

  // The stroked square's ink reaches half its 4-point line beyond its box.
  sel = Select({paths[3]});
  XQRect ink{};
  ASSERT_NE(xqSelectGetInkBBox(sel, 0, &ink), nullptr);
  const XQRect box = xqSelectGetBBox(sel);
  EXPECT_NEAR(box.left - ink.left, 2, 0.01);
  EXPECT_NEAR(ink.top - box.top, 2, 0.01);
  EXPECT_EQ(xqSelectGetInkBBox(sel, 9, &ink), nullptr);
  xqSelectFree(sel);

  // Flattened, and the groups around.
  sel = Select({paths[0], paths[1]});
  int count = -1;
  XQVisual** flat = xqSelectFlatten(sel, page, &count);
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(count, 2);
  std::free(flat);
  XQSelect* empty = xqSelectCreate(doc);
  count = -1;
  EXPECT_EQ(xqSelectFlatten(empty, page, &count), nullptr);
  EXPECT_EQ(count, -1);
  xqSelectFree(empty);
  xqSelectFree(sel);
  EXPECT_TRUE(xqVisIsSelectable(page, paths[0]));
  paths[0]->locked = 1;
  EXPECT_FALSE(xqVisIsSelectable(page, paths[0]));
  paths[0]->locked = 0;
  // The first object overlapping a box, then the one after it.
  const XQRect row{745, 10, 695, 200};
  EXPECT_EQ(xqPageFindOverlapping(page, nullptr, row, 0, nullptr), paths[0]);
  EXPECT_EQ(xqPageFindOverlapping(page, nullptr, row, 1, nullptr), paths[1]);
  EXPECT_EQ(xqPageFindOverlapping(page, paths[0], row, 0, nullptr), paths[1]);
}

TEST_F(SelectEditTest, ObjectsGatheredIntoAGroupKeepTheirPlaceAndOrder) {
  std::vector<XQVisual*> paths = Of(XQ_VIS_PATH);
  ASSERT_EQ(paths.size(), 4u);
  XQGroupVisual* group = xqGroupCreate(xqPageGetObjectChain(page), kXQGroupSelect, nullptr, nullptr);
  ASSERT_NE(group, nullptr);
  XQSelect* sel = Select({paths[1], paths[2]});
  XQGroupAppendPair pair;
  pair.page = page;
  pair.group = group;
  ASSERT_EQ(xqSelectForEach(sel, xqGroupAppendObject, &pair), 0);
  EXPECT_EQ(pair.last, paths[2]);
  EXPECT_EQ(group->firstChild, paths[1]);
  EXPECT_EQ(paths[1]->next, paths[2]);
  EXPECT_EQ(paths[2]->group, &group->header);
  // Document order: red, the group (green, blue), the stroked square.
  std::vector<XQVisual*> order;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH || v == &group->header) order.push_back(v);
  }
  const std::vector<XQVisual*> expected = {paths[0], &group->header, paths[1], paths[2], paths[3]};
  EXPECT_EQ(order, expected);
  std::vector<XQVisual*> leaves;
  xqGroupFlattenInto(group, leaves);
  EXPECT_EQ(leaves, (std::vector<XQVisual*>{paths[1], paths[2]}));
  xqGroupRecomputeQuad(group);
  EXPECT_NEAR(group->header.bbox.left, 80, 0.5);
  EXPECT_NEAR(group->header.bbox.right, 180, 0.5);
  // The enclosing groups of a member.
  XQSelect* inner = Select({paths[1]});
  XQSelect* around = xqSelectEnclosingGroups(inner, page);
  ASSERT_NE(around, nullptr);
  EXPECT_EQ(xqSelectFirst(around), &group->header);
  xqSelectFree(around);
  xqSelectFree(inner);
  xqSelectFree(sel);
  // A range taken group-wide holds the group once for all its members, and
  // still refuses duplicates when objects are added later.
  XQSelect* range = xqSelectVisualRange(page, paths[0], paths[3], 1);
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->objects, (std::vector<XQVisual*>{paths[0], &group->header, paths[3]}));
  xqSelectAdd(range, page, paths[0]);
  EXPECT_EQ(xqSelectCount(range), 3);
  xqSelectFree(range);
}

TEST_F(SelectEditTest, LinksAreFoundOverABoxByTheirShareAndByTheirRectangle) {
  ASSERT_EQ(xqPageAnnotCount(page), 3);
  // The red square's box: the first link covers it all, the second part.
  const XQRect red{740, 20, 700, 60};
  int index = -2;
  SDF::Obj* best = xqPageFindLinkInBBox(page, red, 50, &index, 0);
  EXPECT_EQ(best, xqPageGetAnnot(page, 0));
  EXPECT_EQ(index, 0);
  // More than the whole box is never covered.
  EXPECT_EQ(xqPageFindLinkInBBox(page, red, 100, &index, 1), nullptr);
  EXPECT_EQ(index, -1);
  int count = 0;
  SDF::Obj** over = xqPageGetLinkAnnotsFromBBox(page, red, &count, 0);
  ASSERT_NE(over, nullptr);
  EXPECT_EQ(count, 2);
  std::free(over);
  const XQRect both{745, 20, 700, 120};
  over = xqPageGetLinkAnnotsFromBBox(page, both, &count, 1);
  EXPECT_EQ(count, 3);  // and the highlight
  std::free(over);
  EXPECT_EQ(xqPageFindLinkByRect(page, XQRect{745, 30, 710, 70}, &index), xqPageGetAnnot(page, 1));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(xqPageFindLinkByRect(page, XQRect{745, 30, 710, 71}, &index), nullptr);
  // The item of the highlight; a direct dictionary has none.
  XQAnnotItem* item = getXQAnnotFromDict(page, xqPageGetAnnot(page, 2));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->kind, 12);
  SDF::Obj* scratch = xqDocGetScratch(doc);
  yzvErrorClear();
  EXPECT_EQ(getXQAnnotFromDict(page, scratch->PutDict("Direct")), nullptr);
  EXPECT_EQ(yzvErrorGet(), 35);
  // Deleting over the red square takes both links; the highlight stays
  // unless markup is asked for.
  ASSERT_EQ(xqPageDeleteAnnotsInRect(page, both, 0), 0);
  EXPECT_EQ(xqPageAnnotCount(page), 1);
  ASSERT_EQ(xqPageDeleteAnnotsInRect(page, both, 1), 0);
  EXPECT_EQ(xqPageAnnotCount(page), 0);
}

// A null entry among the annotations is passed over: the look-ups still
// find the links after it and a deletion still takes them.
TEST_F(SelectEditTest, ANullAnnotationEntryHidesNoneOfTheOthers) {
  const struct {
    const char* annots;
    int first;  // the index of the first link
  } cases[] = {{"[null 6 0 R 7 0 R 8 0 R]", 1}, {"[6 0 R 7 0 R 8 0 R null]", 0}, {"[6 0 R null 7 0 R 8 0 R]", 0}};
  const XQRect red{740, 20, 700, 60};
  const XQRect both{745, 20, 700, 120};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.annots);
    Close();
    path = WriteTemp("xqd_select_edit_null.pdf", ObjectsPdf(c.annots));
    Open();
    ASSERT_EQ(xqPageAnnotCount(page), 4);
    int index = -2;
    EXPECT_NE(xqPageFindLinkInBBox(page, red, 50, &index, 0), nullptr);
    EXPECT_EQ(index, c.first);
    int count = 0;
    SDF::Obj** over = xqPageGetLinkAnnotsFromBBox(page, both, &count, 1);
    EXPECT_EQ(count, 3);
    std::free(over);
    EXPECT_NE(xqPageFindLinkByRect(page, XQRect{745, 30, 710, 70}, &index), nullptr);
    ASSERT_EQ(xqPageDeleteAnnotsInRect(page, both, 1), 0);
    EXPECT_EQ(xqPageAnnotCount(page), 1);  // the null entry alone
  }
}

TEST_F(SelectEditTest, NewAnnotationsAndCopiesOfALinkOntoAnotherRectangle) {
  SDF::Obj* fresh = xqPageNewAnnot(page);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(xqPageAnnotCount(page), 4);
  EXPECT_EQ(xqPageAnnotIndex(page, fresh), 3);
  ASSERT_EQ(xqPageDeleteAnnot(page, 3), 0);
  EXPECT_EQ(xqPageAnnotCount(page), 3);
  EXPECT_EQ(xqPageDeleteAnnot(page, 3), 19);
  // A link split over two lines: the copy covers the second rectangle and
  // both pieces share one group.
  SDF::Obj* link = xqPageGetAnnot(page, 0);
  ASSERT_EQ(xqAnnotGetGroupId(link), 0);
  ASSERT_EQ(xqAnnotCopyToRect(page, link, XQRect{690, 20, 676, 100}), 0);
  ASSERT_EQ(xqPageAnnotCount(page), 4);
  SDF::Obj* copy = xqPageGetAnnot(page, 3);
  XQRect r{};
  ASSERT_TRUE(xqAnnotGetRect(copy, &r));
  EXPECT_NEAR(r.left, 20, 1e-3);
  EXPECT_NEAR(r.right, 100, 1e-3);
  EXPECT_NEAR(r.bottom, 676, 1e-3);
  EXPECT_NEAR(r.top, 690, 1e-3);
  EXPECT_NE(xqAnnotGetGroupId(link), 0);
  EXPECT_EQ(xqAnnotGetGroupId(copy), xqAnnotGetGroupId(link));
  char* uri = xqAnnotGetURI(copy);
  ASSERT_NE(uri, nullptr);
  EXPECT_STREQ(uri, "http://a.example/");
  std::free(uri);
  ASSERT_TRUE(xqAnnotGetRect(link, &r));
  EXPECT_NEAR(r.left, 20, 1e-3);  // the original stays
  EXPECT_NEAR(r.top, 740, 1e-3);
}

// A link whose own rectangle is damaged or missing still gives a copy on
// the rectangle asked for, and the original keeps what it had.
TEST_F(SelectEditTest, ACopyOfALinkWithADamagedRectangleTakesTheOneAskedFor) {
  const char* rects[] = {"/Rect [1 2 3]", "/Rect (20 700 60 740)", "/Rect [20 700 x 740]", "", "/Rect 10 0 R"};
  for (const char* rect : rects) {
    SCOPED_TRACE(rect);
    Close();
    path = WriteTemp("xqd_select_edit_rect.pdf",
                     ObjectsPdf("[6 0 R 7 0 R 8 0 R 9 0 R]",
                                {std::string("<< /Type /Annot /Subtype /Link ") + rect +
                                     " /A << /S /URI /URI (http://c.example/) >> >>",
                                 "[1 2 3]"}));
    Open();
    SDF::Obj* link = xqPageGetAnnot(page, 3);
    ASSERT_NE(link, nullptr);
    XQRect r{};
    const bool had = xqAnnotGetRect(link, &r);
    ASSERT_EQ(xqAnnotCopyToRect(page, link, XQRect{676, 100, 690, 20}), 0);
    SDF::Obj* copy = xqPageGetAnnot(page, 4);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(xqAnnotGetRect(copy, &r));
    EXPECT_NEAR(r.left, 20, 1e-3);
    EXPECT_NEAR(r.right, 100, 1e-3);
    EXPECT_NEAR(r.bottom, 676, 1e-3);
    EXPECT_NEAR(r.top, 690, 1e-3);
    EXPECT_EQ(xqAnnotGetRect(link, &r), had);
  }
}

// Line width goes only to what paints, and never into what a selected
// clipping path clips; one undo step takes it all back.
TEST_F(XqdTest, LineWidthGoesToWhatPaintsAndNotIntoClippedContent) {
  const std::string content =
      "1 0 0 rg 10 10 20 20 re f\n"
      "2 w 10 50 m 60 50 l S\n"
      "10 80 m 60 80 l n\n"
      "q 0 100 100 100 re W n 1 w 5 105 m 50 105 l S Q\n"
      "BT /F1 12 Tf 3 Tr 10 250 Td (hid) Tj ET\n"
      "BT /F1 12 Tf 0 Tr 10 270 Td (seen) Tj ET\n"
      "BT /F1 12 Tf 1 Tr 10 290 Td (out) Tj ET\n";
  const std::string file = WriteTemp(
      "xqd_line_width.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> >>",
               Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  XQDoc* doc = xqDocOpen(file.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  auto widthOf = [](const XQVisual* v) {
    return v->type == XQ_VIS_PATH ? reinterpret_cast<const XQPathVisual*>(v)->lineWidth
                                  : reinterpret_cast<const XQTextVisual*>(v)->lineWidth;
  };
  struct Seen {
    XQVisual* v;
    float before;
    bool fill, stroke;
  };
  std::vector<Seen> all;
  XQSelect* sel = xqSelectCreate(doc);
  for (XQVisual* v = xqPageFirstVisual(page); v; v = v->next) ASSERT_EQ(xqSelectAdd(sel, page, v), 0);
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH || v->type == XQ_VIS_TEXT) all.push_back({v, widthOf(v), xqVisHasFill(v), xqVisHasStroke(v)});
  }
  // Filled square, stroked line, unpainted line, clipping path, clipped
  // stroke, and the three texts by rendering mode.
  ASSERT_EQ(all.size(), 8u);
  struct Expect {
    const char* what;
    bool fill, stroke, widened;
  };
  const Expect expect[8] = {
      {"filled square", true, false, true},  {"stroked line", false, true, true},
      {"unpainted line", false, false, false}, {"clipping path", false, false, false},
      {"clipped stroke", false, true, false}, {"invisible text", false, false, false},
      {"filled text", true, false, true},    {"stroked text", false, true, true},
  };
  ASSERT_TRUE(xqGroupIsClip(all[3].v->group));
  ASSERT_EQ(all[4].v->group, all[3].v->group);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(all[i].fill, expect[i].fill) << expect[i].what;
    EXPECT_EQ(all[i].stroke, expect[i].stroke) << expect[i].what;
  }
  // The clip group holds painted content, so it counts as stroking.
  EXPECT_TRUE(xqVisHasStroke(all[3].v->group));
  EXPECT_FALSE(xqVisHasFill(all[3].v->group));

  ASSERT_EQ(xqSelectSetLineWidth(sel, 5, page), 0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(widthOf(all[i].v), expect[i].widened ? 5.0f : all[i].before) << expect[i].what;
  }
  ASSERT_EQ(xqDocUndo(doc), 0);
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(widthOf(all[i].v), all[i].before) << expect[i].what;
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_FLOAT_EQ(widthOf(all[0].v), 5.0f);
  // A width that is not a width changes nothing.
  EXPECT_EQ(xqSelectSetLineWidth(sel, std::nanf(""), page), 24);
  EXPECT_EQ(xqSelectSetLineWidth(sel, -1, page), 24);
  EXPECT_FLOAT_EQ(widthOf(all[0].v), 5.0f);
  yzvErrorClear();
  // Objects that cannot take a width are left; a null object is no error.
  EXPECT_EQ(xqVisSetStrokeWidth(page, nullptr, 3, 3), 0);
  xqSelectFree(sel);
  xqPageRelease(page);
  xqDocFree(doc);
}

// Rules painted in a user space a tenth of the page's, as table writers
// draw them: "5 w" is half a point and the dashes ten points each. Moved by
// an edit and written again, each keeps its width and dashes.
TEST_F(XqdTest, APathMovedFromUnderAScalingMatrixKeepsItsWidthAndDashes) {
  const std::string content =
      "q 0.1 0 0 0.1 0 0 cm 5 w 1 0 0 RG 1000 2000 m 2000 2000 l S Q\n"
      "q 0.1 0 0 0.1 0 0 cm 20 w [100 100] 0 d 0 0 1 RG 1000 1000 m 2000 1000 l S Q\n"
      "0 g 20 20 10 10 re f\n";
  const std::string file = WriteTemp(
      "xqd_scaled_rule.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R >>", Stream(content)}));
  XQDoc* doc = xqDocOpen(file.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQVisual*> rules;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH && xqVisHasStroke(v)) rules.push_back(v);
  }
  ASSERT_EQ(rules.size(), 2u);
  const XQMatrix up = {1, 0, 0, 1, 0, 50};
  for (XQVisual* v : rules) ASSERT_EQ(xqVisTransform(page, v, up, 1), 0);
  const std::string out = file + ".moved.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  xqPageRelease(page);
  xqDocFree(doc);
  const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
  ASSERT_TRUE(r.Inside(299, 399)) << r.errors;
  auto row = [](double y) { return int(400 - y); };  // the pixel row just below y
  // The red rule, now at y 250: half a point, so two points off it is blank
  // (written in the page's units it was a five-point bar).
  EXPECT_TRUE(r.Near(150, row(252), 0xFFFFFF, 8));
  EXPECT_TRUE(r.Near(150, row(248.5), 0xFFFFFF, 8));
  EXPECT_LT(int(r.At(150, row(250))[1]), 235) << "the rule is drawn";
  // Nothing stays where it was.
  EXPECT_TRUE(r.Near(150, row(200), 0xFFFFFF, 8));
  // The blue rule, now at y 150: two points wide, ten points on, ten off.
  EXPECT_TRUE(r.Near(105, row(150), 0x0000FF, 40));
  EXPECT_TRUE(r.Near(125, row(150), 0x0000FF, 40));
  EXPECT_TRUE(r.Near(115, row(150), 0xFFFFFF, 8));
  EXPECT_TRUE(r.Near(105, row(155), 0xFFFFFF, 8));
  // What was not moved is as it was.
  EXPECT_TRUE(r.Near(25, row(25), 0x000000, 8));
}

// A dashed rule of that user space scaled twice its size: its width and
// its dashes double with it, so that it is drawn as the same rule made
// larger (four points wide, twenty points on and twenty off), not a thick
// rule of short dashes. Undone, the rule's width, dashes and box are back.
TEST_F(XqdTest, ADashedPathScaledTwiceItsSizeDoublesItsDashes) {
  const std::string content = "q 0.1 0 0 0.1 0 0 cm 20 w [100 100] 0 d 0 0 1 RG 1000 1000 m 1500 1000 l S Q\n";
  const std::string file = WriteTemp(
      "xqd_scaled_dashes.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R >>", Stream(content)}));
  XQDoc* doc = xqDocOpen(file.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  XQVisual* rule = nullptr;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH && xqVisHasStroke(v)) rule = v;
  }
  ASSERT_NE(rule, nullptr);
  auto* p = reinterpret_cast<XQPathVisual*>(rule);
  ASSERT_EQ(p->dashCount, 2);
  const XQRect was = rule->bbox;
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAdd(sel, page, rule), 0);
  ASSERT_EQ(xqSelectScale(sel, 100, 100, 2, 2, page, 1), 0);
  EXPECT_FLOAT_EQ(p->lineWidth, 40);
  EXPECT_DOUBLE_EQ(p->dashes[0], 200);
  EXPECT_DOUBLE_EQ(p->dashes[1], 200);
  // Its box takes in the stroke as it is now: two points each side.
  EXPECT_NEAR(rule->bbox.top, 102, 0.01);
  EXPECT_NEAR(rule->bbox.bottom, 98, 0.01);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_FLOAT_EQ(p->lineWidth, 20);
  EXPECT_DOUBLE_EQ(p->dashes[0], 100);
  EXPECT_NEAR(rule->bbox.top, was.top, 0.01);
  ASSERT_EQ(xqDocRedo(doc), 0);
  const std::string out = file + ".scaled.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  xqSelectFree(sel);
  xqPageRelease(page);
  xqDocFree(doc);
  const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
  ASSERT_TRUE(r.Inside(299, 399)) << r.errors;
  auto row = [](double y) { return int(400 - y); };  // the pixel row just below y
  // From 100 to 200 at y 100: on 100 to 120, off to 140, on to 160.
  EXPECT_TRUE(r.Near(110, row(100), 0x0000FF, 40));
  EXPECT_TRUE(r.Near(115, row(100), 0x0000FF, 40));
  EXPECT_TRUE(r.Near(125, row(100), 0xFFFFFF, 8));
  EXPECT_TRUE(r.Near(150, row(100), 0x0000FF, 40));
  EXPECT_TRUE(r.Near(150, row(101.5), 0x0000FF, 40)) << "four points wide";
  EXPECT_TRUE(r.Near(150, row(103), 0xFFFFFF, 8));
}

// Two squares, one filled and one stroked with the same tiling pattern.
// Both moved together take the pattern along (its matrix, once); one moved
// alone leaves it for the other; undone, the pattern is as the file had it.
// A pattern the square only stroked with stayed behind.
TEST_F(XqdTest, APatternTravelsWithEveryPathThatPaintsWithItAndUndoPutsItBack) {
  const std::string content =
      "/Pattern cs /P1 scn 20 20 40 40 re f /Pattern CS /P1 SCN 6 w 100 20 40 40 re S\n";
  const std::string file = WriteTemp(
      "xqd_pattern_pair.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R "
               "/Resources << /Pattern << /P1 5 0 R >> >> >>",
               Stream(content),
               Stream("0 0 0 rg 0 0 8 8 re f", "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                                              "/BBox [0 0 16 16] /XStep 16 /YStep 16 /Resources << >>")}));
  XQDoc* doc = xqDocOpen(file.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQPathVisual*> squares;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH) squares.push_back(reinterpret_cast<XQPathVisual*>(v));
  }
  ASSERT_EQ(squares.size(), 2u);
  SDF::Obj* pattern = squares[0]->fillPattern;
  ASSERT_NE(pattern, nullptr);
  ASSERT_EQ(squares[1]->strokePattern, pattern);
  const XQMatrix up = {1, 0, 0, 1, 10, 30};
  auto shift = [&]() -> std::vector<double> {
    SDF::Obj* m = pattern->FindObj("Matrix");
    if (!m || !m->IsArray() || m->Size() < 6) return {};
    return {m->GetAt(4)->GetNumber(), m->GetAt(5)->GetNumber()};
  };
  {
    XQSelect* sel = xqSelectCreate(doc);
    ASSERT_EQ(xqSelectAdd(sel, page, &squares[1]->header), 0);
    ASSERT_EQ(xqSelectTransform(sel, &up, page, "move"), 0);
    EXPECT_TRUE(shift().empty()) << "the filled square still paints with it where it was";
    ASSERT_EQ(xqDocUndo(doc), 0);
    xqSelectFree(sel);
  }
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAdd(sel, page, &squares[0]->header), 0);
  ASSERT_EQ(xqSelectAdd(sel, page, &squares[1]->header), 0);
  ASSERT_EQ(xqSelectTransform(sel, &up, page, "move"), 0);
  EXPECT_EQ(shift(), (std::vector<double>{10, 30}));
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_TRUE(shift().empty());
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_EQ(shift(), (std::vector<double>{10, 30}));
  xqSelectFree(sel);
  xqPageRelease(page);
  xqDocFree(doc);
}

// A shading painted with "sh" under a clip of its own goes with the clip
// group when the group moves (it stayed, and the moved clip showed none of
// it); undone, before a save or after one, it is back at its place with
// its clip, and done again it moves again.
TEST_F(XqdTest, AShadingGoesWithItsClipGroupAndUndoPutsItBackAfterASaveToo) {
  const std::string file = WriteTemp(
      "xqd_clip_shading.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R "
               "/Resources << /Shading << /Sh1 5 0 R >> >> >>",
               Stream("q 30 30 60 60 re W n /Sh1 sh Q\n"),
               "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [30 0 90 0] /Function << /FunctionType 2 "
               "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"}));
  const testing::RenderedPage before = testing::RenderFirstPage(ReadAll(file));
  XQDoc* doc = xqDocOpen(file.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  XQVisual* clip = nullptr;
  for (XQVisual* v = xqPageFirstVisual(page); v && !clip; v = xqVisNextInOrder(v)) {
    if (xqGroupIsClip(v)) clip = v;
  }
  ASSERT_NE(clip, nullptr);
  int saves = 0;
  // Page points (40, 60) and (80, 60), and where the move takes them.
  auto shows = [&](int dx, int dy) {
    const std::string out = file + ".saved" + std::to_string(++saves) + ".pdf";
    EXPECT_EQ(xqDocSave(doc, out.c_str()), 0);
    const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
    std::remove(out.c_str());
    bool same = r.Inside(299, 399);
    for (int x : {40, 80}) {
      same = same && r.IsNear(x + dx, 400 - 60 - dy, before.RGB(x, 340), 24);
      // Nothing is left at the other place.
      same = same && r.RGB(x + 100 - dx, 400 - 60 - (150 - dy)) == 0xFFFFFFu;
    }
    return same;
  };
  ASSERT_NE(before.RGB(40, 340), 0xFFFFFFu);
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAdd(sel, page, clip), 0);
  const XQMatrix move = {1, 0, 0, 1, 100, 150};
  ASSERT_EQ(xqSelectTransform(sel, &move, page, "move"), 0);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_TRUE(shows(0, 0)) << "undone before a save";
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_TRUE(shows(100, 150)) << "moved";
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_TRUE(shows(0, 0)) << "undone after a save";
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_TRUE(shows(100, 150)) << "done again";
  xqSelectFree(sel);
  xqPageRelease(page);
  xqDocFree(doc);
}

// A shading painted with "sh" under a clip of its own inside a form goes
// with the clip group when the group moves by itself, the form staying
// (it stayed, and the moved clip showed none of it): the form's copy
// paints it again there, in the form's own space. Undone, before a save or
// after one, it is back at its place with its clip; done again it moves
// again, and the form moved whole afterwards takes it along once.
TEST_F(XqdTest, AShadingInAFormGoesWithItsClipGroupAndUndoPutsItBack) {
  const std::string shading =
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 100 0] /Function << /FunctionType 2 "
      "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
  const struct {
    const char* name;
    const char* page;  // the page's content drawing the form
    const char* own;   // the form's own entries beyond its type
    // Page points inside the clip, and a step from them to a point of
    // the page nothing paints.
    int x[2], y, away_x, away_y;
  } cases[] = {
      {"a form drawn as it is", "/Fm1 Do", "/BBox [0 0 300 400]", {30, 90}, 40, 150, 200},
      {"a form of its own matrix drawn under a step and a scale", "q 1.5 0 0 1.5 5 7 cm /Fm1 Do Q",
       "/BBox [0 0 300 400] /Matrix [0.5 0 0 0.5 10 0]", {40, 85}, 35, 150, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = WriteTemp(
        "xqd_form_clip_shading.pdf",
        MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R "
                 "/Resources << /XObject << /Fm1 5 0 R >> >> >>",
                 Stream(c.page),
                 Stream("q 20 20 80 40 re W n /Sh1 sh Q 0 g 250 380 5 5 re f",
                        std::string("/Type /XObject /Subtype /Form ") + c.own +
                            " /Resources << /Shading << /Sh1 6 0 R >> >>"),
                 shading}));
    const testing::RenderedPage before = testing::RenderFirstPage(ReadAll(file));
    XQDoc* doc = xqDocOpen(file.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    XQVisual* form = nullptr;
    XQVisual* clip = nullptr;
    for (XQVisual* v = xqPageFirstVisual(page); v && !clip; v = xqVisNextInOrder(v)) {
      if (xqGroupIsForm(v)) form = v;
      if (xqGroupIsClip(v)) clip = v;
    }
    ASSERT_NE(form, nullptr);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->group, form);
    int saves = 0;
    // The clip's points as they were, where the moves took them, and
    // nothing at the point the other step would have taken them to.
    auto shows = [&](int dx, int dy, int other_x, int other_y) {
      const std::string out = file + ".saved" + std::to_string(++saves) + ".pdf";
      EXPECT_EQ(xqDocSave(doc, out.c_str()), 0);
      const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
      std::remove(out.c_str());
      bool same = r.Inside(299, 399);
      for (int x : c.x) {
        const uint32_t was = before.RGB(x, 400 - c.y);
        same = same && was != 0xFFFFFFu && r.IsNear(x + dx, 400 - c.y - dy, was, 24);
        same = same && r.RGB(x + other_x, 400 - c.y - other_y) == 0xFFFFFFu;
      }
      return same;
    };
    XQSelect* sel = xqSelectCreate(doc);
    ASSERT_EQ(xqSelectAdd(sel, page, clip), 0);
    const XQMatrix move = {1, 0, 0, 1, float(c.away_x), float(c.away_y)};
    ASSERT_EQ(xqSelectTransform(sel, &move, page, "move"), 0);
    EXPECT_TRUE(shows(c.away_x, c.away_y, 0, 0)) << "moved";
    ASSERT_EQ(xqDocUndo(doc), 0);
    EXPECT_TRUE(shows(0, 0, c.away_x, c.away_y)) << "undone after a save";
    ASSERT_EQ(xqDocRedo(doc), 0);
    ASSERT_EQ(xqDocUndo(doc), 0);
    EXPECT_TRUE(shows(0, 0, c.away_x, c.away_y)) << "done and undone before a save";
    ASSERT_EQ(xqDocRedo(doc), 0);
    EXPECT_TRUE(shows(c.away_x, c.away_y, 0, 0)) << "done again";
    XQSelect* whole = xqSelectCreate(doc);
    ASSERT_EQ(xqSelectAdd(whole, page, form), 0);
    const XQMatrix down = {1, 0, 0, 1, 0, -100};
    ASSERT_EQ(xqSelectTransform(whole, &down, page, "move"), 0);
    EXPECT_TRUE(shows(c.away_x, c.away_y - 100, 0, 0)) << "its form moved";
    ASSERT_EQ(xqDocUndo(doc), 0);
    EXPECT_TRUE(shows(c.away_x, c.away_y, 0, 0)) << "its form's move undone";
    xqSelectFree(whole);
    xqSelectFree(sel);
    xqPageRelease(page);
    xqDocFree(doc);
  }
}

// Words painted through a soft mask (it lets the left of them show) take
// the mask along when their box moves: it stayed where they were, and the
// moved words showed nothing. So do words a form paints through a mask
// the form sets, the form staying: written again into the form's copy,
// they are set under the mask moved in the form's space. Undone after a
// save the words and their mask are back; done again they move again,
// and undone before a save they are back again. The mask's matrix went
// inside the words' text object, where content may not set one.
TEST_F(XqdTest, WordsTakeTheirSoftMaskAlongAndUndoPutsItBackAfterASave) {
  const std::string words = "q /GS1 gs BT 1 0 0 rg /F1 40 Tf 20 40 Td (HI) Tj ET Q\n";
  const std::string resources = "/ExtGState << /GS1 5 0 R >> /Font << /F1 6 0 R >>";
  const struct {
    const char* name;
    std::string page, resources;
    const char* own;  // the form's own entries, or null for words of the page
    XQRect box;       // the box made around the words, page space
    int x0, y0, x1, y1;  // the page's points looked at
  } cases[] = {
      {"words of the page", words, resources, nullptr, XQRect{90, 10, 25, 150}, 10, 30, 90, 90},
      {"words of a form", "/Fm1 Do", "/XObject << /Fm1 8 0 R >>", "/BBox [0 0 300 400]", XQRect{90, 10, 25, 150},
       10, 30, 90, 90},
      // Page point (x, y) is form point ((x + 7.5) / 1.5, (y + 15) / 1.5).
      {"words of a form of its own matrix drawn under a scale", "q 1.5 0 0 1.5 0 0 cm /Fm1 Do Q",
       "/XObject << /Fm1 8 0 R >>", "/BBox [0 0 300 400] /Matrix [1 0 0 1 -5 -10]", XQRect{120, 10, 35, 200}, 10,
       25, 130, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R /Resources << " + c.resources + " >> >>",
        Stream(c.page), "<< /Type /ExtGState /SMask << /S /Luminosity /G 7 0 R >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
        Stream("1 g 15 30 30 50 re f", "/Type /XObject /Subtype /Form /BBox [0 0 300 400] "
                                       "/Group << /S /Transparency /CS /DeviceGray >>")};
    if (c.own) {
      objects.push_back(
          Stream(words, std::string("/Type /XObject /Subtype /Form ") + c.own + " /Resources << " + resources + " >>"));
    }
    const std::string file = WriteTemp("xqd_masked_words.pdf", MakePdf(objects));
    const testing::RenderedPage before = testing::RenderFirstPage(ReadAll(file));
    XQDoc* doc = xqDocOpen(file.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    const std::vector<XQTextLine*> lines = test::BuildLines(page, 2.0f, true);
    ASSERT_EQ(lines.size(), 1u);
    XQVisual* box = xqTLGalleyCreate(lines[0], c.box, 0);
    ASSERT_NE(box, nullptr);
    int saves = 0;
    // The page's points as they were, at the place the words stand now
    // (moved by dx, dy), and nothing at the other place.
    auto shows = [&](int dx, int dy) {
      const std::string out = file + ".saved" + std::to_string(++saves) + ".pdf";
      EXPECT_EQ(xqDocSave(doc, out.c_str()), 0);
      const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
      // The mask set under its new matrix before the words' text object.
      EXPECT_FALSE(AnyTextObjectSetsAMatrix(out));
      std::remove(out.c_str());
      if (!r.Inside(299, 399)) return false;
      int differ = 0, inked = 0, left = 0;
      for (int y = c.y0; y < c.y1; ++y) {
        for (int x = c.x0; x < c.x1; ++x) {
          const uint32_t was = before.RGB(x, 400 - y);
          inked += was != 0xFFFFFFu;
          differ += !r.IsNear(x + dx, 400 - y - dy, was, 40);
          left += r.RGB(x + 100 - dx, 400 - y - (150 - dy)) != 0xFFFFFFu;
        }
      }
      return inked > 100 && differ == 0 && left == 0;
    };
    XQSelect* sel = xqSelectCreate(doc);
    ASSERT_EQ(xqSelectAdd(sel, page, box), 0);
    const XQMatrix move = {1, 0, 0, 1, 100, 150};
    ASSERT_EQ(xqSelectTransform(sel, &move, page, "move"), 0);
    EXPECT_TRUE(shows(100, 150)) << "moved";
    ASSERT_EQ(xqDocUndo(doc), 0);
    EXPECT_TRUE(shows(0, 0)) << "undone after a save";
    ASSERT_EQ(xqDocRedo(doc), 0);
    EXPECT_TRUE(shows(100, 150)) << "done again";
    ASSERT_EQ(xqDocUndo(doc), 0);
    ASSERT_EQ(xqDocRedo(doc), 0);
    ASSERT_EQ(xqDocUndo(doc), 0);
    EXPECT_TRUE(shows(0, 0)) << "undone, done and undone before a save";
    xqSelectFree(sel);
    xqPageRelease(page);
    xqDocFree(doc);
  }
}

// A box whose words are painted through a soft mask over all of it (it
// lets their left end show, and not their right end), fitted twice as
// wide with its text unscaled: the mask is the box's, and is resized with
// it, so that the words' right end now in the mask's left half shows. It
// kept its size and hid that end. A mask over part of the box keeps its
// size, as the query tells. Undone after a save, the mask is back as it
// was; done again, resized again; undone before a save, back again.
TEST_F(XqdTest, ABoxFittedAtAnotherSizeTakesAMaskOverAllOfItResized) {
  const std::string words = "q /GS1 gs BT 1 0 0 rg /F1 20 Tf 20 40 Td (HIHIHIHI) Tj ET Q\n";
  const std::string resources = "/ExtGState << /GS1 5 0 R >> /Font << /F1 6 0 R >>";
  const std::string half = "1 g 10 20 70 60 re f 0 g 80 20 70 60 re f";
  const struct {
    const char* name;
    std::string page, resources, mask;
    bool form;  // the words a form's
    int fit;    // what the box's masks are to it
  } cases[] = {
      {"a mask over all of the box", words, resources, half, false, kXQBoxMaskCovers},
      {"a mask over all of a form's box", "/Fm1 Do", "/XObject << /Fm1 8 0 R >>", half, true, kXQBoxMaskCovers},
      {"a mask over part of the box", words, resources, "1 g 10 20 70 60 re f", false, kXQBoxMaskPart},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R /Resources << " + c.resources + " >> >>",
        Stream(c.page), "<< /Type /ExtGState /SMask << /S /Luminosity /G 7 0 R >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
        Stream(c.mask, "/Type /XObject /Subtype /Form /BBox [0 0 300 400] /Group << /S /Transparency /CS /DeviceGray >>")};
    if (c.form) {
      objects.push_back(
          Stream(words, "/Type /XObject /Subtype /Form /BBox [0 0 300 400] /Resources << " + resources + " >>"));
    }
    const std::string file = WriteTemp("xqd_mask_fit.pdf", MakePdf(objects));
    XQDoc* doc = xqDocOpen(file.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    const std::vector<XQTextLine*> lines = test::BuildLines(page, 2.0f, true);
    ASSERT_EQ(lines.size(), 1u);
    XQVisual* box = xqTLGalleyCreate(lines[0], XQRect{70, 10, 25, 150}, 0);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(xqPageBoxMaskFit(page, xqTLGalleyOf(box)), c.fit);
    int saves = 0;
    // The ink of the words' left end (x 20 to 75) and of their right end
    // (x 85 to 100), on the baseline's row of the H's bars.
    auto ink = [&](int from, int to) {
      const std::string out = file + ".saved" + std::to_string(++saves) + ".pdf";
      EXPECT_EQ(xqDocSave(doc, out.c_str()), 0);
      const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
      std::remove(out.c_str());
      int inked = 0;
      for (int y = 41; y < 54; ++y) {
        for (int x = from; x < to; ++x) inked += r.Inside(x, 400 - y) && r.RGB(x, 400 - y) != 0xFFFFFFu;
      }
      return inked;
    };
    auto shows_end = [&]() { return ink(85, 100) > 20; };
    ASSERT_GT(ink(20, 75), 50);
    ASSERT_FALSE(shows_end()) << "as the file has it";
    XQSelect* sel = xqSelectCreate(doc);
    ASSERT_EQ(xqSelectAdd(sel, page, box), 0);
    // Twice as wide from its left side.
    const XQRect frame = xqRectNormalised(xqVisGetBBox(box));
    const XQMatrix wider = {2, 0, 0, 1, -frame.left, 0};
    const uint8_t scaled = xqSetScaleText(0);
    ASSERT_EQ(xqSelectTransform(sel, &wider, page, "fit"), 0);
    xqSetScaleText(scaled);
    const bool resized = c.fit == kXQBoxMaskCovers;
    EXPECT_GT(ink(20, 75), 50) << "fitted";
    EXPECT_EQ(shows_end(), resized) << "fitted";
    ASSERT_EQ(xqDocUndo(doc), 0);
    EXPECT_FALSE(shows_end()) << "undone after a save";
    EXPECT_GT(ink(20, 75), 50) << "undone after a save";
    ASSERT_EQ(xqDocRedo(doc), 0);
    EXPECT_EQ(shows_end(), resized) << "done again";
    ASSERT_EQ(xqDocUndo(doc), 0);
    ASSERT_EQ(xqDocRedo(doc), 0);
    ASSERT_EQ(xqDocUndo(doc), 0);
    EXPECT_FALSE(shows_end()) << "undone, done and undone before a save";
    EXPECT_GT(ink(20, 75), 50) << "undone, done and undone before a save";
    xqSelectFree(sel);
    xqPageRelease(page);
    xqDocFree(doc);
  }
}

TEST(QuadTest, QuadsTurnCompareAndMatricesGiveTheirAngle) {
  XQPoint q[4] = {{1, 0}, {1, 1}, {2, 1}, {2, 0}};
  const XQPoint before[4] = {{1, 0}, {1, 1}, {2, 1}, {2, 0}};
  EXPECT_EQ(xqQuadRotateAbout(q, 0.0004f, 0, 0), nullptr);
  EXPECT_TRUE(xqQuadEqual(q, before));
  ASSERT_EQ(xqQuadRotateAbout(q, 90, 0, 0), q);
  EXPECT_NEAR(q[0].x, 0, 1e-5);
  EXPECT_NEAR(q[0].y, 1, 1e-5);
  EXPECT_NEAR(q[2].x, -1, 1e-5);
  EXPECT_NEAR(q[2].y, 2, 1e-5);
  EXPECT_FALSE(xqQuadEqual(q, before));
  XQPoint near[4] = {{1.0004f, 0}, {1, 1}, {2, 1.0004f}, {2, 0}};
  EXPECT_TRUE(xqQuadEqual(near, before));
  near[3].x = 2.001f;
  EXPECT_FALSE(xqQuadEqual(near, before));
  XQMatrix turned;
  turned.a = std::cos(0.5f);
  turned.b = std::sin(0.5f);
  turned.c = -turned.b;
  turned.d = turned.a;
  EXPECT_NEAR(xqMatrixAngle(turned), 0.5f, 1e-5);
  EXPECT_FLOAT_EQ(xqMatrixAngle(XQMatrix{}), 0);
}

TEST_F(SelectEditTest, StretchingAFrameScalesFromTheFixedSideAndMirrorsWhenDraggedOverIt) {
  XQVisual* red = Of(XQ_VIS_PATH).front();
  const XQRect start = red->bbox;
  ASSERT_NEAR(start.left, 20, 0.6);
  ASSERT_NEAR(start.right, 60, 0.6);
  const XQPoint oldQuad[4] = {{20, 700}, {20, 740}, {60, 740}, {60, 700}};
  struct Case {
    const char* what;
    XQPoint from;
    XQPoint newQuad[4];
    float left, right, bottom, top;  // the square's expected box
  };
  const Case cases[] = {
      {"right side dragged out", {20, 720}, {{20, 700}, {20, 740}, {100, 740}, {100, 700}}, 20, 100, 700, 740},
      {"right side dragged over the left", {20, 720}, {{0, 700}, {0, 740}, {20, 740}, {20, 700}}, 0, 20, 700, 740},
      {"top corner pulled up", {20, 700}, {{20, 700}, {20, 800}, {60, 800}, {60, 700}}, 20, 60, 700, 800},
      {"only the height", {40, 700}, {{20, 700}, {20, 720}, {60, 720}, {60, 700}}, 20, 60, 700, 720},
  };
  for (const Case& c : cases) {
    XQSelect* sel = Select({red});
    ASSERT_EQ(xqSelectTransformBoxes(sel, c.from, oldQuad, c.newQuad, page, 0, 1, 1), 0) << c.what;
    // The square's outline lies where the new frame is (its box also holds
    // half the stroke, if any).
    const XQRect b = red->bbox;
    EXPECT_NEAR(std::min(b.left, b.right), c.left, 0.6) << c.what;
    EXPECT_NEAR(std::max(b.left, b.right), c.right, 0.6) << c.what;
    EXPECT_NEAR(std::min(b.top, b.bottom), c.bottom, 0.6) << c.what;
    EXPECT_NEAR(std::max(b.top, b.bottom), c.top, 0.6) << c.what;
    ASSERT_EQ(xqDocUndo(doc), 0) << c.what;
    EXPECT_NEAR(red->bbox.left, start.left, 0.01) << c.what;
    EXPECT_NEAR(red->bbox.top, start.top, 0.01) << c.what;
    xqSelectFree(sel);
  }
  // The mirrored stretch really flips: the square's first corner, at the
  // fixed left side before, now lies at the new frame's right.
  {
    XQSelect* sel = Select({red});
    auto* p = reinterpret_cast<XQPathVisual*>(red);
    const float x0 = p->points[0].x;
    ASSERT_EQ(xqSelectTransformBoxes(sel, {20, 720}, oldQuad, cases[1].newQuad, page, 1, 1, 1), 0);
    EXPECT_NEAR(p->points[0].x, 20 - 0.5f * (x0 - 20), 0.01);
    ASSERT_EQ(xqDocUndo(doc), 0);
    xqSelectFree(sel);
  }
  // A fixed point off the frame changes nothing.
  XQSelect* sel = Select({red});
  const XQPoint bigger[4] = {{20, 700}, {20, 740}, {100, 740}, {100, 700}};
  EXPECT_EQ(xqSelectTransformBoxes(sel, {200, 200}, oldQuad, bigger, page, 0, 1, 1), 14);
  EXPECT_NEAR(red->bbox.right, start.right, 0.01);
  EXPECT_EQ(xqDocUndo(doc), 15);
  yzvErrorClear();
  EXPECT_EQ(xqSelectTransformBoxes(nullptr, {20, 720}, oldQuad, bigger, page, 0, 1, 1), 0);
  xqSelectFree(sel);
}

TEST_F(SelectEditTest, RegionTestsAndAddingThroughOrPastTheEnclosingGroup) {
  std::vector<XQVisual*> paths = Of(XQ_VIS_PATH);
  XQVisual* red = paths[0];
  XQVisual* green = paths[1];
  struct Case {
    const char* what;
    XQRect rect;
    bool inside, touch;
  };
  for (const Case& c : {Case{"around it", XQRect{750, 10, 690, 70}, true, true},
                        Case{"over half of it", XQRect{720, 40, 690, 100}, false, true},
                        Case{"given upside down", XQRect{690, 70, 750, 10}, true, true},
                        Case{"far away", XQRect{300, 200, 280, 250}, false, false}}) {
    EXPECT_EQ(xqSelectTestInside(page, c.rect, red), c.inside) << c.what;
    EXPECT_EQ(xqSelectTestTouch(page, c.rect, red), c.touch) << c.what;
  }
  red->hidden = 1;
  EXPECT_FALSE(xqSelectTestTouch(page, XQRect{750, 10, 690, 70}, red));
  red->hidden = 0;
  EXPECT_FALSE(xqSelectTestTouch(page, XQRect{750, 10, 690, 70}, nullptr));

  // The green square inside a group that acts as one object.
  XQGroupVisual* group = xqGroupCreate(xqPageGetObjectChain(page), kXQGroupSelect, nullptr, nullptr);
  ASSERT_NE(group, nullptr);
  xqVisInsertAfter(page, red, &group->header);
  xqVisUnlink(page, green);
  xqVisAppendChild(group, green);
  XQSelect* outer = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAddOutermost(outer, page, green), 0);
  ASSERT_EQ(xqSelectCountLive(outer), 1);
  EXPECT_EQ(xqSelectFirst(outer), &group->header);
  XQSelect* own = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAddObject(own, page, green), 0);
  EXPECT_EQ(xqSelectFirst(own), green);
  // An object outside any group is itself either way.
  ASSERT_EQ(xqSelectAddOutermost(own, page, red), 0);
  EXPECT_EQ(xqSelectCountLive(own), 2);
  xqSelectFree(outer);
  xqSelectFree(own);
}

TEST_F(SelectEditTest, ObjectRecordsKeepWhatACallerChangesItself) {
  XQVisual* red = Of(XQ_VIS_PATH).front();
  XQSelect* sel = Select({red});
  ASSERT_NE(sel, nullptr);
  const XQRect start = red->bbox;
  XQMatrix shift;
  shift.e = 30;
  struct Case {
    const char* what;
    int (*record)(XQSelect*, XQVisual*);
    bool records;
  };
  const Case cases[] = {
      {"object", [](XQSelect* s, XQVisual* v) { return xqSelectUndoSaveObject(s, v, 0, "move it", 0); }, true},
      {"transform",
       [](XQSelect* s, XQVisual* v) { return xqSelectUndoSaveTransform(s, v, nullptr, 1, 1, 0, nullptr); }, true},
      {"matrix", [](XQSelect* s, XQVisual* v) { return xqSelectUndoSaveMatrix(s, v, nullptr); }, true},
      {"fill colour", [](XQSelect* s, XQVisual* v) { return xqSelectUndoSaveColour(s, 0, v, 17, 0); }, true},
      {"a kind that is no colour", [](XQSelect* s, XQVisual* v) { return xqSelectUndoSaveColour(s, 0, v, 3, 0); },
       false},
      {"a page that is not loaded", [](XQSelect* s, XQVisual* v) { return xqSelectUndoSaveObject(s, v, 7, nullptr, 0); },
       false},
  };
  for (const Case& c : cases) {
    const int steps = xqDocUndoCount(doc);
    ASSERT_EQ(c.record(sel, red), 0) << c.what;
    EXPECT_EQ(xqDocUndoCount(doc), steps + (c.records ? 1 : 0)) << c.what;
    if (!c.records) continue;
    ASSERT_EQ(xqVisTransform(page, red, shift, 1), 0) << c.what;
    EXPECT_NEAR(red->bbox.left, start.left + 30, 0.01) << c.what;
    ASSERT_EQ(xqDocUndo(doc), 0) << c.what;
    EXPECT_NEAR(red->bbox.left, start.left, 0.01) << c.what;
    ASSERT_EQ(xqDocRedo(doc), 0) << c.what;
    EXPECT_NEAR(red->bbox.left, start.left + 30, 0.01) << c.what;
    ASSERT_EQ(xqDocUndo(doc), 0) << c.what;
  }
  xqSelectFree(sel);
}

TEST_F(SelectEditTest, ASuspendedSelectionRecordsNothingUntilItsLastResume) {
  XQVisual* red = Of(XQ_VIS_PATH).front();
  XQSelect* sel = Select({red});
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(xqSelectSuspend(sel, 0), 0);  // never below 0
  EXPECT_EQ(xqSelectSuspend(sel, 1), 1);
  EXPECT_EQ(xqSelectSuspend(sel, 1), 2);
  const int steps = xqDocUndoCount(doc);
  EXPECT_EQ(xqSelectUndoSaveObject(sel, red, 0, "move it", 0), 0);
  EXPECT_EQ(xqSelectUndoSaveColour(sel, 0, red, 17, 0), 0);
  EXPECT_EQ(xqDocUndoCount(doc), steps);
  EXPECT_EQ(sel->undoPushed, 0);
  EXPECT_EQ(xqSelectSuspend(sel, 0), 1);
  EXPECT_EQ(xqSelectUndoSaveObject(sel, red, 0, "move it", 0), 0);
  EXPECT_EQ(xqDocUndoCount(doc), steps);
  EXPECT_EQ(xqSelectSuspend(sel, 0), 0);
  EXPECT_EQ(xqSelectUndoSaveObject(sel, red, 0, "move it", 0), 0);
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  EXPECT_EQ(sel->undoPushed, 1);
  // Nothing recorded, nothing counted.
  EXPECT_EQ(xqSelectUndoSaveObject(sel, red, 7, nullptr, 0), 0);
  EXPECT_EQ(sel->undoPushed, 1);
  EXPECT_EQ(xqSelectSuspend(nullptr, 1), 0);
  xqSelectFree(sel);
}

TEST_F(SelectEditTest, APasteRecordPutsAnObjectBackInItsPlaceInTheStackingOrder) {
  std::vector<XQVisual*> paths = Of(XQ_VIS_PATH);
  ASSERT_GE(paths.size(), 3u);
  XQVisual* red = paths[0];
  XQVisual* blue = paths[2];
  XQSelect* sel = Select({red});
  const std::vector<XQVisual*> before = Of(XQ_VIS_PATH);
  const int steps = xqDocUndoCount(doc);
  ASSERT_EQ(xqSelectUndoSavePaste(sel, 0, red, blue), 0);
  ASSERT_EQ(xqDocUndoCount(doc), steps + 1);
  EXPECT_STREQ(xqDocUndoName(doc), "paste");
  // Red goes above blue.
  xqVisUnlink(page, red);
  xqVisInsertAfter(page, blue, red);
  const std::vector<XQVisual*> moved = Of(XQ_VIS_PATH);
  ASSERT_NE(moved, before);
  EXPECT_EQ(moved[2], red);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(Of(XQ_VIS_PATH), before);
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_EQ(Of(XQ_VIS_PATH), moved);
  EXPECT_EQ(xqSelectUndoSavePaste(sel, 7, red, blue), 0);  // page not loaded: nothing
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  xqSelectFree(sel);
}

int g_hook_calls = 0;
float g_hook_e = 0;
int g_hook_answer = 0;
int CountingHook(XQPage*, XQVisual*, const XQMatrix* m, float) {
  ++g_hook_calls;
  g_hook_e = m->e;
  return g_hook_answer;
}

TEST_F(SelectEditTest, AHostsTransformHookTakesOverThePathsItIsGiven) {
  XQVisual* red = Of(XQ_VIS_PATH).front();
  const XQRect start = red->bbox;
  XQSelect* sel = Select({red});
  XQMatrix shift;
  shift.e = 30;
  EXPECT_EQ(xqPathTransformHook(), nullptr);
  EXPECT_EQ(xqImageTransformHook(), nullptr);
  xqSetPathTransformHook(CountingHook);
  ASSERT_EQ(xqPathTransformHook(), &CountingHook);
  EXPECT_EQ(xqImageTransformHook(), nullptr);
  g_hook_calls = 0;
  g_hook_answer = 0;
  ASSERT_EQ(xqSelectTransform(sel, &shift, page, "move"), 0);
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_FLOAT_EQ(g_hook_e, 30);
  EXPECT_FLOAT_EQ(red->bbox.left, start.left);  // the host moved it, not the engine
  // The host's failure is the transform's.
  g_hook_answer = 7;
  EXPECT_EQ(xqSelectTransform(sel, &shift, page, "move"), 7);
  EXPECT_EQ(g_hook_calls, 2);
  // A singular matrix never reaches the host.
  XQMatrix flat;
  flat.a = flat.d = 0;
  EXPECT_NE(xqSelectTransform(sel, &flat, page, "move"), 0);
  EXPECT_EQ(g_hook_calls, 2);
  xqSetPathTransformHook(nullptr);
  ASSERT_EQ(xqSelectTransform(sel, &shift, page, "move"), 0);
  EXPECT_NEAR(red->bbox.left, start.left + 30, 0.01);
  EXPECT_EQ(g_hook_calls, 2);
  xqSetImageTransformHook(CountingHook);
  EXPECT_EQ(xqImageTransformHook(), &CountingHook);
  xqSetImageTransformHook(nullptr);
  xqSelectFree(sel);
}

TEST_F(SelectEditTest, EveryFormGroupOfThePageTakesTheFormValue) {
  // A form drawing a square and a nested form, drawn twice, once inside a
  // clip; a plain square beside them.
  Close();
  path = WriteTemp("xqd_form_value.pdf",
                   MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                            "/Resources << /XObject << /X1 5 0 R >> >> >>",
                            Stream("q 1 0 0 1 10 10 cm /X1 Do Q\n"
                                   "q 0 0 200 200 re W n 1 0 0 1 100 100 cm /X1 Do Q\n"
                                   "0 1 0 rg 250 250 20 20 re f\n"),
                            "<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Length 37 "
                            "/Resources << /XObject << /X2 6 0 R >> >> >>\nstream\n"
                            "1 0 0 rg 0 0 20 20 re f\n/X2 Do\nendstream",
                            "<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Length 24 >>\nstream\n"
                            "0 0 1 rg 30 30 5 5 re f\nendstream"}));
  Open();
  std::vector<XQVisual*> forms;
  std::vector<XQVisual*> stack = {xqPageFirstVisual(page)};
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (xqGroupIsForm(v)) forms.push_back(v);
  }
  ASSERT_EQ(forms.size(), 4u);
  for (XQVisual* f : forms) EXPECT_EQ(xqGroupFormValue(f), 1.0f);
  EXPECT_EQ(xqGroupFormValue(Of(XQ_VIS_PATH).back()), 0.0f);
  EXPECT_EQ(xqPageSetFormValue(page, 0.25f), 4);
  for (XQVisual* f : forms) EXPECT_EQ(xqGroupFormValue(f), 0.25f);
  EXPECT_EQ(xqPageSetFormValue(page, 0), 4);
  for (XQVisual* f : forms) EXPECT_EQ(xqGroupFormValue(f), 0.0f);  // a set 0 is kept
  EXPECT_EQ(xqPageSetFormValue(nullptr, 2), 0);
}

}  // namespace
}  // namespace kyv::Qestra
