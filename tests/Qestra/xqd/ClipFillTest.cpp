// A clipping path filled through a selection: it becomes a filled shape,
// what it clipped leaves the page, and the saved page reads back so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqclipfill.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::ReadAll;
using test::Stream;
using test::ToolAvailable;
using test::WriteTemp;

// A clip of 50..150 square holding a blue fill, a word and a nested clip
// with a green fill; outside it a red square and a kept word.
std::string ClipPdf() {
  // The blue and green fills reach 0..300, far past their clips, so a lost clip shows at once. The
  // tests sample (100, 100) for blue inside the outer clip, (70, 70) for green inside the nested
  // 60..80 clip, (20, 20) for bare paper and (220, 420) for the red square.
  const std::string content =
      "q 50 50 100 100 re W n 0 0 1 rg 0 0 300 300 re f\n"
      "BT /F1 12 Tf 60 130 Td (Clipped) Tj ET\n"
      "q 60 60 20 20 re W* n 0 1 0 rg 0 0 300 300 re f Q\n"
      "Q\n"
      "1 0 0 rg 200 400 40 40 re f\n"
      "BT /F1 12 Tf 100 500 Td (Kept) Tj ET\n";
  // The list position gives the object number, starting at 1: the page is third and is referred to
  // as 3 0 R, the font fifth as 5 0 R. An entry put in between shifts the references after it.
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 600] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

// Clips are counted in paths as well as in clips. The page from ClipPdf gives 5 paths (two clips,
// blue, green, red), 2 clips, 2 texts and 2 clip groups.
struct Census {
  int paths = 0, clips = 0, texts = 0, clip_groups = 0;
};

// Groups and what they hold are both met on the walk, so nested content counts too. Each call
// reads the page afresh; a census taken before an edit stays as a fixed baseline to compare with.
Census Count(XQPage* page) {
  Census c;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH) {
      ++c.paths;
      if (xqPathIsClip(v)) ++c.clips;
    }
    if (v->type == XQ_VIS_TEXT) ++c.texts;
    if (xqGroupIsClip(v)) ++c.clip_groups;
  }
  return c;
}

// In page order the outer clip comes before the nested one, so this returns the outer clip on a
// fresh page. Once that clip is filled it is no longer found here, which is why the tests take the
// pointer before they edit.
XQVisual* FirstClip(XQPage* page) {
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH && xqPathIsClip(v)) return v;
  }
  return nullptr;
}

// The text goes to a file beside the PDF. A failed run gives an empty string, in which no word is
// found, so a check that a word is absent needs a check beside it that another word is present.
std::string PlainText(const std::string& pdf) {
  const std::string txt = pdf + ".txt";
  if (std::system(("pdftotext -q " + test::ShellQuote(pdf) + " " + test::ShellQuote(txt)).c_str()) != 0) return "";
  return ReadAll(txt);
}

// The pixel at page point (x, y) of a 300 x 600 page drawn at 72 dpi.
std::vector<int> PixelAt(const std::string& pdf, int x, int y) { return test::PagePointPixel(pdf, x, y, 600); }

// The base fixture supplies doc, page and path, which the tests use directly. Each test starts
// from a newly opened ClipPdf page, so edits in one do not reach the next.
class ClipFillTest : public test::XqdPageTest {
protected:
  // The base set-up has to run before a document can be opened on top of it.
  void SetUp() override {
    XqdPageTest::SetUp();
    OpenBytes("xqd_clipfill.pdf", ClipPdf());
  }
  // Fills the page's first clipping path in yellow through a selection.
  void FillTheClip() {
    // An ASSERT that fails in here leaves this helper only, not the test that called it; the
    // checks after the call still run.
    XQVisual* clip = FirstClip(page);
    ASSERT_NE(clip, nullptr);
    XQSelect* sel = xqSelectCreate(doc);
    ASSERT_EQ(xqSelectAddObject(sel, page, clip), 0);
    XQColour yellow{};
    xqColourSetRGB24(&yellow, 0xFFFF00);
    // The last argument picks the colour to set: 1 is the fill, as here, and 0 the stroke, as in
    // AStrokeColourLeavesAClipAlone.
    ASSERT_EQ(xqSelectSetColour(sel, &yellow, page, 1), 0);
    // The selected path outlives its own conversion: what it clipped has left the page, but the
    // clip is still one live object in the selection.
    EXPECT_EQ(xqSelectCountLive(sel), 1);
    xqSelectFree(sel);
  }
  std::string Save(const std::string& name) {
    // The process id in the name keeps test processes that run side by side from writing over each
    // other's output.
    const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
    // This has to be an EXPECT, since ASSERT returns without a value and does not compile in a
    // function that returns a string. After a failed save the caller still gets the name.
    EXPECT_EQ(xqDocSave(doc, out.c_str()), 0);
    return out;
  }
};

TEST(ClipFillOpTest, EachClipCodeFillsByItsRule) {
  // Each pair is a painting code and the code it has once it stops clipping. 18 and 22 both give
  // 5, 19 and 23 both give 6, so a clip that already fills ends up like one that only clips. The
  // last two codes, 5 and 15, come back unchanged.
  const int cases[][2] = {{18, 5}, {19, 6}, {20, 1}, {21, 3}, {22, 5}, {23, 6}, {5, 5}, {15, 15}};
  for (const auto& c : cases) EXPECT_EQ(xqPathClipFillOp(c[0]), c[1]) << c[0];
}

TEST_F(ClipFillTest, AFilledClipBecomesAShapeAndWhatItClippedLeavesThePage) {
  const Census before = Count(page);
  EXPECT_EQ(before.clips, 2);
  EXPECT_EQ(before.clip_groups, 2);
  EXPECT_EQ(before.texts, 2);
  // Filling changes this object in place, so the pointer stays good and the checks below can read
  // the new code, group and colour from it.
  XQVisual* clip = FirstClip(page);
  FillTheClip();
  EXPECT_EQ(xqPathGetPaintOp(clip), 5);
  EXPECT_FALSE(xqGroupIsClip(clip->group));
  EXPECT_EQ(xqColourNear(page, &reinterpret_cast<XQPathVisual*>(clip)->fillColour, 255, 255, 0), 1);
  // Traced from the 5 paths on the page: blue, the nested clip and green go with the outer clip's
  // content, which leaves 2. The nested clip's group goes the same way, so both clip groups are
  // gone although only one clip was filled.
  const Census after = Count(page);
  EXPECT_EQ(after.clips, 0);
  EXPECT_EQ(after.clip_groups, 0);
  EXPECT_EQ(after.texts, 1);       // "Kept"
  EXPECT_EQ(after.paths, 2);       // the shape and the red square
}

TEST_F(ClipFillTest, TheSavedPageShowsTheShapeAndReadsBackWithoutTheClip) {
  if (!ToolAvailable("pdftotext") || !ToolAvailable("pdftoppm") || !ToolAvailable("qpdf")) {
    GTEST_SKIP() << "pdftotext, pdftoppm or qpdf missing";
  }
  // Before: the clip shows blue inside, green in the nested clip.
  EXPECT_EQ(PixelAt(path, 100, 100), (std::vector<int>{0, 0, 255}));
  // The point lies in both clips, 50..150 and 60..80, so green, drawn after blue, is on top.
  EXPECT_EQ(PixelAt(path, 70, 70), (std::vector<int>{0, 255, 0}));
  FillTheClip();
  const std::string out = Save("xqd_clipfill_out.pdf");
  // std::system gives a wait status, not an exit code, so WEXITSTATUS takes the code out. qpdf
  // ends with 0 only when it has neither errors nor warnings to report.
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check " + test::ShellQuote(out) + " >/dev/null 2>&1").c_str())), 0);
  const std::string text = PlainText(out);
  // Finding this word also shows that the text extraction worked; without it, the next check would
  // pass on an empty string.
  EXPECT_NE(text.find("Kept"), std::string::npos);
  EXPECT_EQ(text.find("Clipped"), std::string::npos);
  EXPECT_EQ(PixelAt(out, 100, 100), (std::vector<int>{255, 255, 0}));
  // This point was green before. Yellow here shows that the nested clip's fill went too and does
  // not lie over the new shape.
  EXPECT_EQ(PixelAt(out, 70, 70), (std::vector<int>{255, 255, 0}));
  EXPECT_EQ(PixelAt(out, 20, 20), (std::vector<int>{255, 255, 255}));  // outside: nothing
  EXPECT_EQ(PixelAt(out, 220, 420), (std::vector<int>{255, 0, 0}));
  if (ToolAvailable("mutool")) {
    // The status of a pipe is that of its last command, and grep ends with 0 when it finds a
    // match. A result other than 0 therefore means that mutool printed no line with "error" in it.
    EXPECT_NE(std::system(("mutool draw -q -o /dev/null " + test::ShellQuote(out) + " 2>&1 | grep -qi error").c_str()), 0);
  }

  // A second document is opened from the saved file, so the counts below come from the written
  // content and not from the objects still in memory.
  XQDoc* again = xqDocOpen(out.c_str());
  ASSERT_NE(again, nullptr);
  XQPage* reread = xqDocGetPage(again, 0);
  ASSERT_NE(reread, nullptr);
  // The page's objects exist only after its content is loaded, so this comes before any walk over
  // them.
  ASSERT_EQ(xqPageLoadContent(reread), 0);
  const Census c = Count(reread);
  EXPECT_EQ(c.clips, 0);
  EXPECT_EQ(c.clip_groups, 0);
  EXPECT_EQ(c.texts, 1);
  EXPECT_EQ(c.paths, 2);
  // The checks inside the loop run only for a path that matches the yellow. The count makes sure
  // that exactly one did; with none, the loop would pass without testing anything.
  int filled = 0;
  for (XQVisual* v = xqPageFirstVisual(reread); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH && xqColourNear(reread, &reinterpret_cast<XQPathVisual*>(v)->fillColour, 255, 255, 0)) {
      ++filled;
      EXPECT_EQ(xqPathGetPaintOp(v), 5);
      // The rectangle "50 50 100 100" starts at 50, 50 and is 100 wide and high, so its left is 50
      // and its top 50 + 100 = 150. Page coordinates grow upwards, so top is the larger y.
      EXPECT_NEAR(v->bbox.left, 50, 0.01);
      EXPECT_NEAR(v->bbox.top, 150, 0.01);
    }
  }
  EXPECT_EQ(filled, 1);
  // The page is released while its document still exists; the document goes last.
  xqPageRelease(reread);
  xqDocFree(again);
}

TEST_F(ClipFillTest, OneUndoBringsTheClipItsGroupAndItsContentBack) {
  const Census before = Count(page);
  XQVisual* clip = FirstClip(page);
  // Kept so that the test can tell that undo brings back the very same group object, not a new one
  // like it.
  XQVisual* group = clip->group;
  FillTheClip();
  ASSERT_EQ(xqDocUndo(doc), 0);
  const Census undone = Count(page);
  EXPECT_EQ(undone.clips, before.clips);
  EXPECT_EQ(undone.clip_groups, before.clip_groups);
  EXPECT_EQ(undone.texts, before.texts);
  EXPECT_EQ(undone.paths, before.paths);
  EXPECT_EQ(clip->group, group);
  EXPECT_EQ(xqGroupFirstChild(group), clip);
  EXPECT_EQ(xqPathGetPaintOp(clip), 18);
  // Nothing is left to undo after one step, so the new code, the colour and all the removed
  // content were recorded together, and opening the page recorded no step of its own.
  EXPECT_EQ(xqDocUndoCount(doc), 0);

  if (ToolAvailable("pdftotext") && ToolAvailable("pdftoppm")) {
    // Saving after the undo tests the written page as well as the objects: the content has to be
    // drawn again, and in its old order, for blue, green and white to come out as they were.
    const std::string out = Save("xqd_clipfill_undone.pdf");
    EXPECT_NE(PlainText(out).find("Clipped"), std::string::npos);
    EXPECT_EQ(PixelAt(out, 100, 100), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(PixelAt(out, 70, 70), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(PixelAt(out, 20, 20), (std::vector<int>{255, 255, 255}));
  }

  // Redo works on the same objects too, so the clip pointer taken before the fill can be asked for
  // its code once more.
  ASSERT_EQ(xqDocRedo(doc), 0);
  const Census redone = Count(page);
  EXPECT_EQ(redone.clips, 0);
  EXPECT_EQ(redone.clip_groups, 0);
  EXPECT_EQ(redone.texts, 1);
  EXPECT_EQ(xqPathGetPaintOp(clip), 5);
}

TEST_F(ClipFillTest, AStrokeColourLeavesAClipAlone) {
  XQVisual* clip = FirstClip(page);
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAddObject(sel, page, clip), 0);
  XQColour red{};
  xqColourSetRGB24(&red, 0xFF0000);
  // The call reports success although the clip goes on painting nothing. Its code stays 18 and
  // both words stay on the page, so a stroke colour does not start the conversion that a fill
  // colour does.
  ASSERT_EQ(xqSelectSetColour(sel, &red, page, 0), 0);
  EXPECT_EQ(xqPathGetPaintOp(clip), 18);
  EXPECT_EQ(Count(page).texts, 2);
  xqSelectFree(sel);
  // Written again from its record, the clip still clips what follows it.
  if (ToolAvailable("pdftoppm")) {
    const std::string out = Save("xqd_clip_stroked.pdf");
    EXPECT_EQ(PixelAt(out, 100, 100), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(PixelAt(out, 70, 70), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(PixelAt(out, 20, 20), (std::vector<int>{255, 255, 255}));
  }
}

TEST_F(ClipFillTest, AMovedClipIsWrittenAsAClipAtItsNewPlace) {
  if (!ToolAvailable("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  XQVisual* clip = FirstClip(page);
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAddObject(sel, page, clip), 0);
  // XQRect lists top, left, bottom, right. Left and right differ by 100 between the two rectangles
  // and top and bottom by nothing, so the move is purely sideways.
  const XQRect from{0, 0, 0, 0}, to{0, 100, 0, 100};  // 100 to the right
  ASSERT_EQ(xqSelectMove(sel, &from, &to, page), 0);
  xqSelectFree(sel);
  const std::string out = Save("xqd_clip_moved.pdf");
  // The clip moves from x 50..150 to 150..250 while the blue fill below it stays at 0..300. So x
  // 20 and x 100 are now outside and white, and x 200 is inside and blue. A clip written as a
  // plain path would let blue through at all three.
  EXPECT_EQ(PixelAt(out, 20, 20), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(PixelAt(out, 100, 100), (std::vector<int>{255, 255, 255}));  // left of the clip now
  EXPECT_EQ(PixelAt(out, 200, 100), (std::vector<int>{0, 0, 255}));
}

TEST_F(ClipFillTest, PathQuestionsFollowThePaintingCode) {
  XQVisual* clip = FirstClip(page);
  ASSERT_NE(clip, nullptr);
  struct Case {
    int op;
    // The four answers stand in the order of the checks in the loop. A clip either only clips or
    // also fills, so where clips is true exactly one of the next two is true as well.
    bool clips, clip_only, clip_fill, no_paint;
  };
  for (const Case& c : {Case{18, true, true, false, false}, Case{19, true, true, false, false},
                        Case{20, true, false, true, false}, Case{23, true, false, true, false},
                        Case{10, false, false, false, true}, Case{5, false, false, false, false}}) {
    // The code is set straight on the path, without a selection, so the clip keeps its group and
    // content while its code changes from case to case.
    xqPathSetPaintOp(clip, c.op);
    EXPECT_EQ(xqPathGetRawPaintOp(clip), c.op);
    EXPECT_EQ(xqVisIsClipPath(clip), c.clips) << c.op;
    EXPECT_EQ(xqVisIsClipOnlyPath(clip), c.clip_only) << c.op;
    EXPECT_EQ(xqVisIsClipFillPath(clip), c.clip_fill) << c.op;
    EXPECT_EQ(xqVisIsNoPaintPath(clip), c.no_paint) << c.op;
  }
  // Filling a clip by rule (mode 2) paints it and keeps it clipping.
  XQColour red{};
  xqColourSetRGB24(&red, 0xFF0000);
  // Each pair is the code before and after the fill. 18 becomes 22 and 19 becomes 23, so the path
  // goes on clipping, unlike a fill through a selection, where 18 becomes 5. 20 and 23 fill
  // already and keep their code; 15, a code that does not clip, becomes 3.
  const int by_rule[][2] = {{18, 22}, {19, 23}, {20, 20}, {23, 23}, {15, 3}};
  for (const auto& c : by_rule) {
    // The fill below changes the code, so it is set anew for each case.
    xqPathSetPaintOp(clip, c[0]);
    ASSERT_EQ(xqVisSetFillColour(page, clip, &red, 2, 0), 0);
    EXPECT_EQ(xqPathGetRawPaintOp(clip), c[1]) << c[0];
  }
  // Back to the code the page was read with. The painted count and the clip count further down
  // depend on this path being a clip that paints nothing.
  xqPathSetPaintOp(clip, 18);
  EXPECT_FALSE(xqVisIsClipPath(nullptr));
  EXPECT_EQ(xqPathGetRawPaintOp(nullptr), 0);
  EXPECT_FALSE(xqVisIsImage(clip));
  EXPECT_EQ(xqVisAsImage(clip), nullptr);
  const uint32_t n = xqVisGetChangeCount(clip);
  // The bump returns the new count, not the old one, so it is compared with n + 1.
  EXPECT_EQ(xqVisBumpChangeCount(clip), n + 1);
  EXPECT_EQ(xqVisGetChangeCount(nullptr), 0u);
  EXPECT_GE(xqVisGetContentIndex(clip), 0);
  EXPECT_EQ(xqVisGetContentIndex(nullptr), 0);
  EXPECT_FALSE(xqVisIsNew(clip));
  XQColour fill{}, stroke{};
  // The clip is the first child of its group, and what it clips follows it in the same chain: the
  // blue fill, the word, then the nested Clip group.
  XQVisual* blue = clip->next;
  ASSERT_NE(blue, nullptr);
  // Either colour may be left out by passing null. This call asks for the fill only, the one
  // further down for the stroke only.
  xqVisGetPaintColours(blue, &fill, nullptr);
  EXPECT_EQ(xqColourNear(page, &fill, 0, 0, 255), 1);
  xqVisGetPaintColours(blue, nullptr, &stroke);
  // The blue and green fills, the red square and the two words; clips
  // paint nothing.
  EXPECT_EQ(xqPageCountPainted(page), 5);
  EXPECT_TRUE(xqPageContainsVisual(page, blue));
  EXPECT_EQ(xqVisPrev(blue), clip);
  EXPECT_EQ(xqVisPrevVisible(blue), clip);
  // Deleting through the visual layer is the page's deletion.
  const int texts = Count(page).texts;
  // Taken before the deletion, because the word is then out of the chain and can no longer be
  // reached from the blue fill.
  XQVisual* word = blue->next;
  ASSERT_EQ(word->type, XQ_VIS_TEXT);
  EXPECT_FALSE(xqVisIsInvisibleText(word));
  ASSERT_EQ(xqVisDelete(page, word), 0);
  EXPECT_EQ(Count(page).texts, texts - 1);
  EXPECT_FALSE(xqPageContainsVisual(page, word));
  // Everything after the blue fill in the clip's chain goes.
  ASSERT_EQ(xqVisDeleteBetween(page, blue, nullptr), 0);
  EXPECT_EQ(blue->next, nullptr);
  EXPECT_EQ(Count(page).clips, 1);
}

TEST_F(ClipFillTest, TheVisualLayersFlagsColoursAndBoxesByName) {
  XQVisual* clip = FirstClip(page);
  XQVisual* blue = clip->next;
  XQVisual* word = blue->next;
  ASSERT_EQ(word->type, XQ_VIS_TEXT);
  XQColour c{};
  EXPECT_EQ(xqColourNear(page, xqVisGetFillColour(blue, &c), 0, 0, 255), 1);
  xqVisGetFillColour(clip->group, &c);  // a group has no colour of its own
  EXPECT_EQ(c.type, 1);
  // The width is 0 because the path has no stroke, not because a line of width 0 was set.
  EXPECT_EQ(xqVisLineWidth(blue), 0);  // it only fills
  EXPECT_FALSE(xqVisIsHiddenNow(page, word));
  EXPECT_FALSE(xqVisIsLocked(word));
  // The flag is set on the group only, but the objects in it answer as ignored, and stop doing so
  // once the group's flag is cleared.
  xqVisSetIgnored(clip->group, 1);
  EXPECT_TRUE(xqVisIsIgnored(word));
  EXPECT_TRUE(xqVisIsIgnored(blue));
  xqVisSetIgnored(clip->group, 0);
  EXPECT_FALSE(xqVisIsIgnored(word));
  // The rectangle covers 290..310 both ways and meets the corner of the fill's box at 300, 300. It
  // counts although the clip ends at 150, so the test uses the object's own box and not its
  // visible part. The second rectangle starts at x 310, past the box.
  EXPECT_TRUE(xqVisIntersectsRect(blue, XQRect{310, 290, 290, 310}));
  EXPECT_FALSE(xqVisIntersectsRect(blue, XQRect{400, 310, 350, 400}));
  XQRect box{};
  // The clip's box of 50..150 lies wholly in the fill's 0..300, so the union is the fill's box,
  // with top 300 and left 0.
  xqVisUnionBBox(&box, clip, blue);
  EXPECT_NEAR(box.top, 300, 0.01);
  EXPECT_NEAR(box.left, 0, 0.01);
}

TEST_F(ClipFillTest, AClipOverATextGalleyStaysAClip) {
  XQVisual* clip = FirstClip(page);
  XQVisual* word = nullptr;
  // Following next stays in the clip's own chain and does not go into the nested group, so this
  // finds the word the outer clip holds and not the kept word outside.
  for (XQVisual* v = clip->next; v && !word; v = v->next) {
    if (v->type == XQ_VIS_TEXT) word = v;
  }
  ASSERT_NE(word, nullptr);
  XQTextLine* line = xqTLCreate(page, &word, 1, nullptr);
  ASSERT_NE(line, nullptr);
  // In the order top, left, bottom, right this box is x 55..145 and y 125..145, inside the clip's
  // 50..150, so the galley becomes part of what the clip holds.
  XQVisual* galley = xqTLGalleyCreate(line, XQRect{145, 55, 125, 145}, 0);
  ASSERT_NE(galley, nullptr);
  EXPECT_FALSE(xqVisIsHiddenNow(page, galley));
  // Counted after the galley is made, so that a difference later on can only come from the fill.
  const Census before = Count(page);
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAddObject(sel, page, clip), 0);
  XQColour yellow{};
  xqColourSetRGB24(&yellow, 0xFFFF00);
  // Asked directly, the conversion refuses; through a selection the clip
  // only takes the colour.
  {
    // The block ends this edit before the selection is asked for the same fill, so the two
    // attempts do not share an undo edit.
    XQUndoEdit edit(doc, "fill");
    EXPECT_EQ(xqPathClipToFill(page, clip, &yellow, edit), 24);
    // The refusal is expected here, and its error record is cleared so that it does not stay
    // behind for later calls.
    yzvErrorClear();
  }
  // The refusal does not come out as a failure here: the call returns 0, and the checks below show
  // that the path still clips and nothing left the page.
  EXPECT_EQ(xqSelectSetColour(sel, &yellow, page, 1), 0);
  xqSelectFree(sel);
  const Census after = Count(page);
  EXPECT_EQ(after.clips, before.clips);
  EXPECT_EQ(after.texts, before.texts);
  EXPECT_EQ(after.paths, before.paths);
  EXPECT_EQ(xqPathGetPaintOp(clip), 18);
  EXPECT_TRUE(xqGroupIsClip(clip->group));
}

TEST_F(ClipFillTest, ColoursAreMadeFromAModelAndLabReadsAsRgb) {
  float r = 0, g = 0, b = 0;
  // The inputs run from 0 to 1, so 0.5 is the neutral middle for the second and third. With those
  // two neutral, the first alone takes the result from white at 1 to black at 0.
  xqColourLabToRGB(&r, &g, &b, 1, 0.5f, 0.5f);  // L* 100, a* and b* 0
  EXPECT_NEAR(r, 1, 0.02);
  EXPECT_NEAR(g, 1, 0.02);
  EXPECT_NEAR(b, 1, 0.02);
  xqColourLabToRGB(&r, &g, &b, 0, 0.5f, 0.5f);
  // The largest of the three has to be below 0.05, which holds all of them near black in one
  // check.
  EXPECT_LT(std::fmax(r, std::fmax(g, b)), 0.05);
  XQColour red{};
  xqColourSetRGB24(&red, 0xFF0000);
  yzvChain* pool = xqPageGetObjectChain(page);
  // The copy is made in the page's own chain, so it lives with the page and the test does not free
  // it.
  XQColour* copy = xqColourCreate(pool, &red);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(xqColourNear(page, copy, 255, 0, 0), 1);
  XQColour* blank = xqColourCreate(pool, nullptr);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->type, 0);
  // The serial counts edits.
  const int32_t before = xqPageChangeSerial(page);
  xqPageNextSerial(page);
  EXPECT_EQ(xqPageChangeSerial(page), before + 1);
}

TEST_F(ClipFillTest, AClipSelectedWithWhatItClipsIsRecolouredNotEmptied) {
  XQVisual* clip = FirstClip(page);
  XQVisual* blue = clip->next;
  const Census before = Count(page);
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAddObject(sel, page, clip), 0);
  // This second object makes the difference. With the clip alone selected, the fill would turn it
  // into a shape and take the blue fill off the page; with part of its content selected too, the
  // content is recoloured and the clip stays.
  ASSERT_EQ(xqSelectAddObject(sel, page, blue), 0);
  XQColour yellow{};
  xqColourSetRGB24(&yellow, 0xFFFF00);
  ASSERT_EQ(xqSelectSetColour(sel, &yellow, page, 1), 0);
  xqSelectFree(sel);
  const Census after = Count(page);
  EXPECT_EQ(after.clips, before.clips);
  EXPECT_EQ(after.texts, before.texts);
  EXPECT_EQ(xqPathGetPaintOp(clip), 18);
  EXPECT_EQ(xqColourNear(page, &reinterpret_cast<XQPathVisual*>(blue)->fillColour, 255, 255, 0), 1);
  EXPECT_TRUE(xqPathClipsObject(clip, blue));
  // A clip does not count as clipping itself, although it sits in the same group as the objects it
  // clips.
  EXPECT_FALSE(xqPathClipsObject(clip, clip));
}

// A Clip group taken whole, by the group itself or through an object it
// clips, holds the clip with all it clips: the fill recolours, it empties
// nothing.
TEST_F(ClipFillTest, AClipGroupSelectedWholeIsRecolouredNotEmptied) {
  // Both rounds work on the same page and the first leaves its colour there, so the clip is looked
  // up and the census taken afresh each time.
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how);
    XQVisual* clip = FirstClip(page);
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(xqGroupIsClip(clip->group));
    const Census before = Count(page);
    XQSelect* sel = xqSelectCreate(doc);
    if (how == 0) {
      ASSERT_EQ(xqSelectAddVisual(sel, page, clip->next, 0), 0);  // through the outermost closed group
    } else {
      ASSERT_EQ(xqSelectAddObject(sel, page, clip->group), 0);
    }
    XQColour yellow{};
    xqColourSetRGB24(&yellow, 0xFFFF00);
    ASSERT_EQ(xqSelectSetColour(sel, &yellow, page, 1), 0);
    xqSelectFree(sel);
    const Census after = Count(page);
    EXPECT_EQ(after.clips, before.clips);
    EXPECT_EQ(after.texts, before.texts);
    EXPECT_EQ(after.paths, before.paths);
    EXPECT_EQ(xqPathGetPaintOp(clip), 18);
    // The object after the clip is the blue fill. That it takes the yellow shows that the colour
    // went to the content and not to the clip.
    EXPECT_EQ(xqColourNear(page, &reinterpret_cast<XQPathVisual*>(clip->next)->fillColour, 255, 255, 0), 1);
  }
}

TEST(ClipFillFormTest, AClipInsideAFormStaysAClip) {
  Korvane::Initialize("");
  // This test has no fixture, so it sets the library up itself. Ending it first lets xqdInit start
  // from a clean state, whatever ran earlier in the same process.
  xqdTerm();
  ASSERT_EQ(xqdInit(), 0);
  const std::string form = "q 10 10 50 50 re W n 0 0 1 rg 0 0 100 100 re f Q";
  const std::string path = WriteTemp(
      "xqd_clipfill_form.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 600] /Contents 4 0 R "
               "/Resources << /XObject << /Fm1 5 0 R >> >> >>",
               Stream("q /Fm1 Do Q"), Stream(form, "/Type /XObject /Subtype /Form /BBox [0 0 100 100]")}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  XQVisual* clip = FirstClip(page);
  ASSERT_NE(clip, nullptr);
  // The clip is inside the form's content, not the page's own. This is the condition under which
  // the conversion below refuses, so the test makes sure of it first.
  ASSERT_NE(xqGroupEnclosingForm(clip), nullptr);
  XQColour yellow{};
  xqColourSetRGB24(&yellow, 0xFFFF00);
  {
    XQUndoEdit edit(doc, "fill");
    EXPECT_EQ(xqPathClipToFill(page, clip, &yellow, edit), 24);
  }
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAddObject(sel, page, clip), 0);
  EXPECT_EQ(xqSelectSetColour(sel, &yellow, page, 1), 0);
  xqSelectFree(sel);
  EXPECT_EQ(xqPathGetPaintOp(clip), 18);
  // The form's two paths, the clip and its blue fill, are both still there: nothing was emptied.
  EXPECT_EQ(Count(page).paths, 2);
  // Page, document and library are taken down in this order, each while what it depends on still
  // exists. The error record goes last, since the refused conversion left one.
  xqPageRelease(page);
  xqDocFree(doc);
  xqdTerm();
  yzvErrorClear();
}

TEST_F(ClipFillTest, GroupQuestionsAndARemovedClipLeavesItsContentUnclipped) {
  XQVisual* clip = FirstClip(page);
  XQVisual* group = clip->group;
  // The clip, the blue fill, the word, the nested clip and its green fill.
  EXPECT_EQ(xqGroupCountLeaves(group, 0), 5);
  EXPECT_TRUE(xqGroupHasVisibleContent(group));
  EXPECT_FALSE(xqGroupHasImage(group));
  EXPECT_TRUE(xqGroupSameGroup(clip, clip->next));
  EXPECT_EQ(xqGroupClipsDiffer(clip, clip->next), 0);
  // The last object in the outer clip's chain is the nested Clip group, which the checks below use
  // to step into another clip and out of the group.
  XQVisual* last = xqVisLastInChain(clip);
  ASSERT_TRUE(xqGroupIsClip(last));
  // The first child of the nested group is its clip, so the object after it is the green fill,
  // which is held by a different box than the outer clip.
  EXPECT_EQ(xqGroupClipsDiffer(clip, xqGroupFirstChild(last)->next), 1);  // another clip's box
  // Nothing follows the nested group in its own chain, so the step goes up to the outer group and
  // on to what follows that: the red square.
  EXPECT_EQ(xqGroupNextAfter(last), group->next);
  EXPECT_EQ(xqGroupLastChildOrSelf(clip), clip);
  const Census before = Count(page);
  // This takes away the clip and its group but keeps the content, where a fill through a selection
  // would remove the content. One clip, one group and both words remain.
  ASSERT_EQ(xqGroupRemoveClip(page, clip), 0);
  const Census after = Count(page);
  EXPECT_EQ(after.clips, before.clips - 1);
  EXPECT_EQ(after.clip_groups, before.clip_groups - 1);
  EXPECT_EQ(after.texts, before.texts);
  if (ToolAvailable("pdftoppm")) {
    // Unclipped, the blue fill shows outside the old clip, under the
    // nested clip's green.
    const std::string out = Save("xqd_clip_removed.pdf");
    EXPECT_EQ(PixelAt(out, 20, 20), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(PixelAt(out, 70, 70), (std::vector<int>{0, 255, 0}));
  }
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// Deleting a clipping path through a selection takes its Clip group away:
// what it clipped stays, unclipped, and one undo puts both back.
TEST_F(ClipFillTest, DeletingAClipDissolvesItsGroupAndUndoPutsItBack) {
  XQVisual* clip = FirstClip(page);
  ASSERT_NE(clip, nullptr);
  XQVisual* group = clip->group;
  XQVisual* blue = clip->next;
  const Census before = Count(page);
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAddObject(sel, page, clip), 0);
  // The 1 means that the deletion worked; it is not a count. Three objects deleted together in the
  // next test give 1 as well.
  ASSERT_EQ(xqSelectDelete(sel, 0, "delete", nullptr, 1), 1);
  xqSelectFree(sel);
  const Census after = Count(page);
  EXPECT_EQ(after.clips, before.clips - 1);
  EXPECT_EQ(after.clip_groups, before.clip_groups - 1);
  EXPECT_EQ(after.texts, before.texts);
  // The blue fill is no clip's first child: nothing takes it for a clip.
  EXPECT_FALSE(xqGroupIsClip(blue->group));
  // With its group dissolved, the blue fill stands directly on the page and has no group at all.
  EXPECT_EQ(blue->group, nullptr);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(clip->group, group);
  EXPECT_EQ(xqGroupFirstChild(group), clip);
  // The links are compared as well as the counts, since a clip put back anywhere but first in its
  // group would no longer be taken for the group's clip.
  EXPECT_EQ(clip->next, blue);
  const Census undone = Count(page);
  EXPECT_EQ(undone.clips, before.clips);
  EXPECT_EQ(undone.clip_groups, before.clip_groups);
  EXPECT_EQ(undone.paths, before.paths);
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_EQ(Count(page).clip_groups, before.clip_groups - 1);
  // The tools are asked for only here, so the checks on the objects above run even where the tools
  // are missing.
  if (!ToolAvailable("pdftoppm") || !ToolAvailable("qpdf")) GTEST_SKIP() << "pdftoppm or qpdf missing";
  const std::string out = Save("xqd_clip_deleted.pdf");
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check " + test::ShellQuote(out) + " >/dev/null 2>&1").c_str())), 0);
  // Blue now outside the old clip; the nested clip still clips its green.
  EXPECT_EQ(PixelAt(out, 20, 20), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(PixelAt(out, 70, 70), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(PixelAt(out, 220, 420), (std::vector<int>{255, 0, 0}));
  // Read back, the page holds one clip in one Clip group.
  XQDoc* again = xqDocOpen(out.c_str());
  ASSERT_NE(again, nullptr);
  XQPage* p2 = xqDocGetPage(again, 0);
  ASSERT_EQ(xqPageLoadContent(p2), 0);
  // The outer clip is gone, and the nested one with its group is what remains. Both words read
  // back, since deleting a clip does not delete what it held.
  const Census reread = Count(p2);
  EXPECT_EQ(reread.clips, 1);
  EXPECT_EQ(reread.clip_groups, 1);
  EXPECT_EQ(reread.texts, 2);
  xqPageRelease(p2);
  xqDocFree(again);
}

// Several objects of one clip deleted together, the clip among them, come
// back in their places.
TEST_F(ClipFillTest, AClipDeletedWithWhatItHoldsComesBackWhole) {
  XQVisual* clip = FirstClip(page);
  XQVisual* group = clip->group;
  XQVisual* blue = clip->next;
  XQVisual* word = blue->next;
  XQVisual* nested = word->next;
  const Census before = Count(page);
  XQSelect* sel = xqSelectCreate(doc);
  // The objects are added out of page order, the blue fill before the clip that precedes it, so
  // undo cannot rely on the order of selection to find their places.
  ASSERT_EQ(xqSelectAddObject(sel, page, blue), 0);
  ASSERT_EQ(xqSelectAddObject(sel, page, clip), 0);
  ASSERT_EQ(xqSelectAddObject(sel, page, xqGroupFirstChild(nested)), 0);
  ASSERT_EQ(xqSelectDelete(sel, 0, "delete", nullptr, 1), 1);
  xqSelectFree(sel);
  const Census after = Count(page);
  EXPECT_EQ(after.clips, 0);
  EXPECT_EQ(after.clip_groups, 0);
  // Blue and the two clips go, 3 of the 5 paths. The green fill was not selected, so it stays
  // along with the red square, and both groups dissolve around what is left.
  EXPECT_EQ(after.paths, before.paths - 3);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(xqGroupFirstChild(group), clip);
  EXPECT_EQ(clip->next, blue);
  EXPECT_EQ(blue->next, word);
  EXPECT_EQ(word->next, nested);
  EXPECT_TRUE(xqGroupIsClip(nested));
  const Census undone = Count(page);
  EXPECT_EQ(undone.clips, before.clips);
  EXPECT_EQ(undone.clip_groups, before.clip_groups);
  EXPECT_EQ(undone.paths, before.paths);
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

TEST_F(ClipFillTest, EnclosingClipsVisibleRectsAndFlagsThroughGroups) {
  XQVisual* clip = FirstClip(page);
  XQVisual* outer = clip->group;
  XQVisual* blue = clip->next;
  XQVisual* word = blue->next;
  XQVisual* nested = word->next;
  ASSERT_TRUE(xqGroupIsClip(nested));
  XQVisual* inner = xqGroupFirstChild(nested);
  XQVisual* green = inner->next;
  XQVisual* red = outer->next;
  ASSERT_NE(red, nullptr);
  // The answer is the clip of the nearest Clip group around the object. A clip is not held by its
  // own group, so for the nested clip, as for its whole group, the answer is the outer clip, and
  // for the outer clip there is none.
  EXPECT_EQ(xqVisEnclosingClip(blue), clip);
  EXPECT_EQ(xqVisEnclosingClip(clip), nullptr);   // its own group does not clip it
  EXPECT_EQ(xqVisEnclosingClip(green), inner);
  EXPECT_EQ(xqVisEnclosingClip(inner), clip);
  EXPECT_EQ(xqVisEnclosingClip(nested), clip);
  EXPECT_EQ(xqVisEnclosingClip(red), nullptr);
  XQRect r{};
  // The result is the area left by all clips around the object: 60..80 within 50..150 leaves
  // 60..80, although the green fill itself is 300 wide.
  ASSERT_EQ(xqVisVisibleRect(page, green, &r), 1);
  EXPECT_NEAR(r.left, 60, 1e-3);
  EXPECT_NEAR(r.right, 80, 1e-3);
  EXPECT_NEAR(r.bottom, 60, 1e-3);
  EXPECT_NEAR(r.top, 80, 1e-3);
  // No clip holds the red square, so the result is the whole page of 300 by 600, not the square's
  // own box of 200..240 by 400..440.
  ASSERT_EQ(xqVisVisibleRect(page, red, &r), 1);
  EXPECT_NEAR(r.right, 300, 1e-3);
  EXPECT_NEAR(r.top, 600, 1e-3);
  // A clip that misses the one around it leaves nothing.
  inner->bbox = XQRect{250, 200, 220, 240};
  EXPECT_EQ(xqVisVisibleRect(page, green, &r), 0);
  EXPECT_EQ(xqVisVisibleRect(nullptr, green, &r), 0);
  // A Clip group is open: its children take the flag, the group does not.
  xqVisSetHidden(outer, 1);
  EXPECT_EQ(outer->hidden, 0);
  EXPECT_EQ(blue->hidden, 1);
  // The flag reaches the green fill through the nested group, so it goes down through every open
  // level and not just to the direct children.
  EXPECT_EQ(green->hidden, 1);
  EXPECT_EQ(red->hidden, 0);
  xqVisSetHidden(outer, 0);
  EXPECT_EQ(green->hidden, 0);
  xqVisSetLocked(outer, 1);
  EXPECT_EQ(word->locked, 1);
  EXPECT_EQ(outer->locked, 0);
  xqVisSetLocked(word, 0);
  EXPECT_EQ(word->locked, 0);
  // Exchanging order marks the painting ones changed.
  const int32_t a = blue->orderIndex, b = red->orderIndex;
  ASSERT_EQ(xqVisSwapOrder(page, blue, red), 0);
  EXPECT_EQ(blue->orderIndex, b);
  EXPECT_EQ(red->orderIndex, a);
  const std::vector<XQVisual*>& changed = xqPageModified(page);
  EXPECT_NE(std::find(changed.begin(), changed.end(), blue), changed.end());
  EXPECT_NE(std::find(changed.begin(), changed.end(), red), changed.end());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A deletion undone and redone leaves the object out of the saved page.
TEST_F(ClipFillTest, ADeletionRedoneStaysOutOfTheSavedPage) {
  if (!ToolAvailable("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  // The red square follows the outer group on the page, so it is reached through the group and not
  // through the clip's own chain.
  XQVisual* red = FirstClip(page)->group->next;
  ASSERT_EQ(red->type, XQ_VIS_PATH);
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAddObject(sel, page, red), 0);
  ASSERT_EQ(xqSelectDelete(sel, 0, "delete", nullptr, 1), 1);
  xqSelectFree(sel);
  ASSERT_EQ(xqDocUndo(doc), 0);
  ASSERT_EQ(xqDocRedo(doc), 0);
  const std::string out = Save("xqd_delete_redone.pdf");
  // The square's place is bare paper, so the redone deletion took effect in the written content.
  // The next pixel shows that the rest of the page is still drawn.
  EXPECT_EQ(PixelAt(out, 220, 420), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(PixelAt(out, 100, 100), (std::vector<int>{0, 0, 255}));
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A clip deleted with everything it clipped leaves an empty group behind
// it; undone, the group comes back in its place.
TEST_F(ClipFillTest, AnEmptiedClipGroupComesBackInItsPlace) {
  // Two steps from the clip: over the blue fill to the word, after which the nested group stands.
  XQVisual* word = FirstClip(page)->next->next;
  XQVisual* nested = word->next;
  ASSERT_TRUE(xqGroupIsClip(nested));
  XQVisual* inner = xqGroupFirstChild(nested);
  XQVisual* green = inner->next;
  XQSelect* sel = xqSelectCreate(doc);
  // The fill and its clip are the whole content of the nested group, so deleting both empties it.
  // Unlike a group that loses only its clip, it has nothing to pass on to the chain around it.
  ASSERT_EQ(xqSelectAddObject(sel, page, green), 0);
  ASSERT_EQ(xqSelectAddObject(sel, page, inner), 0);
  ASSERT_EQ(xqSelectDelete(sel, 0, "delete", nullptr, 1), 1);
  xqSelectFree(sel);
  // The emptied group is out of the chain as well, and the word is now the last object in it. The
  // outer Clip group is untouched and is the one still counted.
  EXPECT_EQ(word->next, nullptr);
  EXPECT_EQ(Count(page).clip_groups, 1);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(word->next, nested);
  // The group has to come back inside the outer group and not on the page itself, so its parent is
  // compared as well as its place in the chain.
  EXPECT_EQ(nested->group, word->group);
  EXPECT_EQ(xqGroupFirstChild(nested), inner);
  EXPECT_EQ(inner->next, green);
  EXPECT_EQ(Count(page).clip_groups, 2);
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A red picture drawn inside a clip of its own size at 50..150, as a page
// that places a cropped picture draws it.
std::string ClippedPicturePdf() {
  // The picture's unit square is scaled by 100 and moved by 50, which covers the clip exactly.
  // Moved 100 to the right without its clip, it would lie at 150..250, outside 50..150, and
  // vanish.
  const std::string content = "q 50 50 100 100 re W n q 100 0 0 100 50 50 cm /Im1 Do Q Q\n";
  // The picture is a single pixel of three bytes. The length is given because two of them are
  // zero, and a string built from the literal alone would end at the first zero.
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 600] /Contents 4 0 R "
                        "/Resources << /XObject << /Im1 5 0 R >> >> >>",
                        test::Stream(content),
                        test::Stream(std::string("\xFF\x00\x00", 3),
                                     "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                                     "/BitsPerComponent 8")});
}

// The picture itself moved 100 to the right takes its clip along: it shows
// whole at its new place, and nothing is left at the old one.
class MovedPictureTest : public test::XqdTest {};

TEST_F(MovedPictureTest, AMovedPictureTakesItsClipAlong) {
  if (!test::ToolAvailable("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  const std::string path = test::WriteTemp("xqd_clipped_picture.pdf", ClippedPicturePdf());
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  XQVisual* picture = nullptr;
  for (XQVisual* v = xqPageFirstVisual(page); v && !picture; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_IMAGE) picture = v;
  }
  ASSERT_NE(picture, nullptr);
  XQSelect* sel = xqSelectCreate(doc);
  // Only the picture is selected; the clip is left out, so a clip that moves along does so by the
  // work of xqSelectMove.
  ASSERT_EQ(xqSelectAddObject(sel, page, picture), 0);
  const XQRect from{0, 0, 0, 0}, to{0, 100, 0, 100};
  ASSERT_EQ(xqSelectMove(sel, &from, &to, page), 0);
  xqSelectFree(sel);
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_picture_moved.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  // The file is complete once saved, so page and document can go before the pixels are drawn from
  // it.
  xqPageRelease(page);
  xqDocFree(doc);
  EXPECT_EQ(PixelAt(out, 200, 100), (std::vector<int>{255, 0, 0}));  // the middle of its new place
  // The new place is x 150..250 and y 50..150. This point is near its far corner, so together with
  // the middle it shows that the clip does not cut the picture off.
  EXPECT_EQ(PixelAt(out, 240, 140), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(PixelAt(out, 100, 100), (std::vector<int>{255, 255, 255}));  // its old place is empty
  std::remove(path.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A square at 0..100 filled with a tiling pattern whose cells of 200 are
// red on their left half and empty on their right.
std::string PatternSquarePdf() {
  // The square lies on the red half of the first cell. If it moved to 100..200 and the pattern
  // stayed behind, it would lie on the empty half and show white, so the colour at the new place
  // tells the two cases apart.
  const std::string content = "/Pattern cs /P1 scn 0 0 100 100 re f\n";
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 600] /Contents 4 0 R "
                        "/Resources << /Pattern << /P1 5 0 R >> >> >>",
                        test::Stream(content),
                        test::Stream("1 0 0 rg 0 0 100 200 re f",
                                     "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 200 200] "
                                     "/XStep 200 /YStep 200 /Resources << >>")});
}

// Moved 100 to the right, the square takes its pattern along: it is red
// at its new place, as it was at its old one.
TEST_F(MovedPictureTest, AMovedPatternFillTakesItsPatternAlong) {
  if (!test::ToolAvailable("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  const std::string path = test::WriteTemp("xqd_pattern_square.pdf", PatternSquarePdf());
  // The starting colour is checked first, so that red after the move is known to be the pattern as
  // it was drawn before.
  ASSERT_EQ(PixelAt(path, 50, 50), (std::vector<int>{255, 0, 0}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  XQVisual* square = nullptr;
  for (XQVisual* v = xqPageFirstVisual(page); v && !square; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH) square = v;
  }
  ASSERT_NE(square, nullptr);
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAddObject(sel, page, square), 0);
  const XQRect from{0, 0, 0, 0}, to{0, 100, 0, 100};
  ASSERT_EQ(xqSelectMove(sel, &from, &to, page), 0);
  xqSelectFree(sel);
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_pattern_moved.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  EXPECT_EQ(PixelAt(out, 150, 50), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(PixelAt(out, 50, 50), (std::vector<int>{255, 255, 255}));
  // Undone, square and pattern are back where they were.
  ASSERT_EQ(xqDocUndo(doc), 0);
  // The undone page is saved under a name of its own, so it cannot be mixed up with the moved page
  // saved above.
  const std::string back = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_pattern_back.pdf";
  ASSERT_EQ(xqDocSave(doc, back.c_str()), 0);
  EXPECT_EQ(PixelAt(back, 50, 50), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(PixelAt(back, 150, 50), (std::vector<int>{255, 255, 255}));
  xqPageRelease(page);
  xqDocFree(doc);
  std::remove(path.c_str());
  std::remove(out.c_str());
  std::remove(back.c_str());
}

// A move whose pattern's old matrix cannot be kept for undo fails as a
// whole: the square and its pattern stay where they were, and no step is
// left to undo.
TEST_F(MovedPictureTest, AMoveWhosePatternCannotBeKeptForUndoFailsAndMovesNothing) {
  const std::string path = test::WriteTemp("xqd_pattern_square_fail.pdf", PatternSquarePdf());
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  XQVisual* square = nullptr;
  for (XQVisual* v = xqPageFirstVisual(page); v && !square; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH) square = v;
  }
  ASSERT_NE(square, nullptr);
  SDF::Obj* pattern = reinterpret_cast<XQPathVisual*>(square)->fillPattern;
  ASSERT_NE(pattern, nullptr);
  // The pattern has no matrix to begin with. The same check after the failed move then shows that
  // none was left behind on it.
  ASSERT_EQ(xqDictFind(pattern, "Matrix"), nullptr);
  // A copy, not a reference, so a change to the square's box would show up against it.
  const XQRect box = square->bbox;
  const int steps = xqDocUndoCount(doc);
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAddObject(sel, page, square), 0);
  const XQRect from{0, 0, 0, 0}, to{0, 100, 0, 100};
  // With 0 the very first undo record fails, in the middle of the move. The setting is turned off
  // with -1 right after the call, or later undo records would be affected too.
  xqUndoFailRecordAfter(0);
  EXPECT_EQ(xqSelectMove(sel, &from, &to, page), 4);
  xqUndoFailRecordAfter(-1);
  xqSelectFree(sel);
  yzvErrorClear();
  // The move reports an error, so the square must not have been shifted on its own: its box, the
  // pattern and the number of undo steps are all as before.
  EXPECT_EQ(square->bbox.left, box.left);
  EXPECT_EQ(square->bbox.right, box.right);
  EXPECT_EQ(xqDictFind(pattern, "Matrix"), nullptr);
  EXPECT_EQ(xqDocUndoCount(doc), steps);
  xqPageRelease(page);
  xqDocFree(doc);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
