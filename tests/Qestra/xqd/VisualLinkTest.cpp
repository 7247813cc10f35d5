// The visual layer's placement and shape calls by name: inserting in front
// of a visual, marking a copy new, a visual's matrix and angle, and turning
// a path with its bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqgstate.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvislink.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqvisualtransform.h"
#include "SDF/Name.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdPageTest;
using test::XqdTest;

class VisualLinkTest : public XqdPageTest {
protected:
  void Open(const std::string& content) { OpenPage("xqd_vislink.pdf", 200, content); }
  std::vector<XQVisual*> All() {
    std::vector<XQVisual*> out;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) out.push_back(v);
    return out;
  }
  XQVisual* NewPath() { return xqVisCreate(xqPageGetObjectChain(page), XQ_VIS_PATH, 0); }
};

TEST_F(VisualLinkTest, InsertingNearPutsTheVisualInFrontOfTheOneGiven) {
  // A square, then a clip group holding a second square, then a third.
  Open("0 0 1 rg 10 10 10 10 re f\nq 0 0 100 100 re W n 20 20 10 10 re f Q\n30 30 10 10 re f\n");
  std::vector<XQVisual*> all = All();
  ASSERT_EQ(all.size(), 5u);  // square, group, clip, square, square
  XQVisual* first = all[0];
  XQVisual* group = all[1];
  XQVisual* clip = all[2];
  XQVisual* inner = all[3];
  XQVisual* last = all[4];
  ASSERT_TRUE(xqGroupIsClip(group));
  // In front of the third square: after the clip group's last child, so
  // it is drawn just before the third square, inside the clip.
  XQVisual* a = NewPath();
  xqVisInsertNear(page, nullptr, a, last);
  EXPECT_EQ(inner->next, a);
  EXPECT_EQ(a->group, group);
  // In front of the first square: at the head of the page.
  XQVisual* b = NewPath();
  xqVisInsertNear(page, nullptr, b, first);
  EXPECT_EQ(xqPageFirstVisual(page), b);
  EXPECT_EQ(b->next, first);
  // In front of the clip, the group's first child: the group's new first.
  XQVisual* c = NewPath();
  xqVisInsertNear(page, nullptr, c, clip);
  EXPECT_EQ(xqGroupFirstChild(group), c);
  EXPECT_EQ(c->next, clip);
  // With an anchor it is an insertion after the anchor; without anchor and
  // reference nothing happens.
  XQVisual* d = NewPath();
  xqVisInsertNear(page, last, d, first);
  EXPECT_EQ(last->next, d);
  EXPECT_EQ(xqPageGetTail(page), d);
  XQVisual* e = NewPath();
  xqVisInsertNear(page, nullptr, e, nullptr);
  EXPECT_EQ(e->prev, nullptr);
  EXPECT_EQ(All().size(), 9u);
}

TEST_F(VisualLinkTest, ACopyMarkedNewIsSavedBesideItsOriginal) {
  Open("1 0 0 rg 10 10 30 30 re f\n");
  XQVisual* square = xqPageFirstVisual(page);
  ASSERT_NE(square, nullptr);
  ASSERT_GE(square->contentIndex, 0);
  yzvChain* pool = xqPageGetObjectChain(page);
  auto* copy = static_cast<XQVisual*>(xqChainCopy(pool, square, xqVisRecordSize(XQ_VIS_PATH)));
  ASSERT_NE(copy, nullptr);
  // The copy's own points and operators.
  auto* from = reinterpret_cast<XQPathVisual*>(square);
  auto* to = reinterpret_cast<XQPathVisual*>(copy);
  to->points = static_cast<XQPoint*>(xqChainCopy(pool, from->points, sizeof(XQPoint) * size_t(from->pointCount)));
  to->ops = static_cast<uint8_t*>(xqChainCopy(pool, from->ops, size_t(from->opCount)));
  ASSERT_TRUE(to->points && to->ops);
  xqVisMarkNew(page, copy);
  EXPECT_EQ(copy->contentIndex, -1);
  EXPECT_EQ(copy->orderIndex, xqPageGetLastElement(page));
  EXPECT_TRUE(square->contentIndex >= 0);
  xqVisInsertAfter(page, square, copy);
  XQMatrix m;
  m.e = 100;
  ASSERT_EQ(xqPathTransform(page, copy, m, 1), 0);
  const std::string out = WriteTemp("xqd_vislink_copy.pdf", "");
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  XQDoc* again = xqDocOpen(out.c_str());
  ASSERT_NE(again, nullptr);
  XQPage* p = xqDocGetPage(again, 0);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(xqPageLoadContent(p), 0);
  std::vector<float> lefts;
  for (XQVisual* v = xqPageFirstVisual(p); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH) lefts.push_back(v->bbox.left);
  }
  ASSERT_EQ(lefts.size(), 2u);
  EXPECT_NEAR(lefts[0], 10, 0.01);
  EXPECT_NEAR(lefts[1], 110, 0.01);
  xqPageRelease(p);
  xqDocFree(again);
}

TEST_F(VisualLinkTest, MatricesAndAnglesByKind) {
  // A text at 30 degrees, a line at 30, a line at 90.005, a square and a
  // line at 45.
  Open("BT /F1 12 Tf 0.866025 0.5 -0.5 0.866025 50 50 Tm (a) Tj ET\n"
       "10 10 m 96.6025 60 l S\n10 10 m 9.99127 110 l S\n10 10 20 20 re f\n0 0 m 50 50 l S\n");
  std::vector<XQVisual*> all = All();
  ASSERT_EQ(all.size(), 5u);
  struct Case {
    int at;
    float degrees;
  } cases[] = {{0, 30}, {1, 30}, {2, 0}, {3, 0}, {4, 45}};
  for (const Case& c : cases) EXPECT_NEAR(xqVisRotation(all[size_t(c.at)]), c.degrees, 0.01) << c.at;
  EXPECT_EQ(xqVisRotation(nullptr), 0);
  XQMatrix m;
  ASSERT_TRUE(xqVisGetMatrix(all[0], &m));
  // The text's matrix takes in its size: 12 at 30 degrees.
  EXPECT_NEAR(m.a, 12 * 0.866025, 1e-4);
  EXPECT_NEAR(m.b, 12 * 0.5, 1e-4);
  EXPECT_NEAR(m.e, 50, 1e-4);
  // A path's points are in page space: its own matrix is the identity.
  ASSERT_TRUE(xqVisGetMatrix(all[3], &m));
  EXPECT_EQ(m.a, 1);
  EXPECT_EQ(m.e, 0);
  EXPECT_FALSE(xqVisGetMatrix(nullptr, &m));
  EXPECT_FALSE(xqVisGetMatrix(xqVisCreate(xqPageGetObjectChain(page), XQ_VIS_EMC, 0), &m));
}

TEST_F(VisualLinkTest, ATurnedPathKeepsATightQuad) {
  Open("0 0 m 100 0 l S\n10 10 20 10 re f\n");
  std::vector<XQVisual*> all = All();
  ASSERT_EQ(all.size(), 2u);
  XQVisual* line = all[0];
  // A quarter turn about (50, 0) stands the line up; its angle is then a
  // quarter turn and reads 0.
  xqPathRotate(line, 90, 50, 0);
  EXPECT_NEAR(line->bbox.left, 50 - 0.5f, 0.01);
  EXPECT_NEAR(line->bbox.bottom, -50, 0.01);
  EXPECT_NEAR(line->bbox.top, 50, 0.01);
  EXPECT_EQ(xqVisRotation(line), 0);
  // Turned by 30 degrees more the line leans: its quad follows the line
  // (as long as the line, half the stroke either side), its box the quad.
  xqPathRotate(line, -60, 50, 0);
  EXPECT_NEAR(xqVisRotation(line), 30, 0.01);
  const float len = std::hypot(line->quad[3].x - line->quad[0].x, line->quad[3].y - line->quad[0].y);
  const float thick = std::hypot(line->quad[1].x - line->quad[0].x, line->quad[1].y - line->quad[0].y);
  EXPECT_NEAR(len, 100, 0.05);  // a stroke widens the box across the line
  EXPECT_NEAR(thick, 1, 0.05);
  XQPoint quad[4];
  xqPathComputeBounds(quad, line);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(quad[i].x, line->quad[i].x, 1e-4);
  // Measuring (as making it does) leaves a path's own points exactly as
  // given.
  const XQPoint ends[2] = {{13.7f + 3 * 0.37f, 41.3f + 3 * 0.11f}, {97.1f + 3 * 1.3f, 69.9f + 3 * 0.7f}};
  XQVisual* leaning = xqPathCreatePolygon(page, 1, ends, 2, 1, 0);
  ASSERT_NE(leaning, nullptr);
  ASSERT_NE(xqVisRotation(leaning), 0);
  auto* own = reinterpret_cast<XQPathVisual*>(leaning);
  ASSERT_EQ(own->pointCount, 2);
  for (int i = 0; i < 100; ++i) xqPathComputeBounds(quad, leaning);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(own->points[i].x, ends[i].x) << i;
    EXPECT_EQ(own->points[i].y, ends[i].y) << i;
  }
  // The square at no angle: its box and quad are its rectangle.
  XQVisual* square = all[1];
  xqPathComputeBounds(quad, square);
  EXPECT_NEAR(square->bbox.left, 10, 1e-4);
  EXPECT_NEAR(square->bbox.top, 20, 1e-4);
  EXPECT_NEAR(quad[2].x, 30, 1e-4);
  // Another kind is left alone.
  xqPathRotate(nullptr, 30, 0, 0);
}

// The pixel at page point (x, y) of a 200 x 200 page drawn at 72 dpi.
std::vector<int> PixelAt(const std::string& pdf, int x, int y) { return test::PagePointPixel(pdf, x, y, 200); }

TEST_F(VisualLinkTest, APolygonIsAppendedAndDrawnOrHeldDetached) {
  Open("0 0 1 rg 150 150 20 20 re f\n");
  const XQPoint triangle[3] = {{20, 20}, {120, 20}, {20, 120}};
  struct Bad {
    const XQPoint* points;
    int count;
    int op;
    int code;
  } bad[] = {{nullptr, 3, 5, 10}, {triangle, 0, 5, 10}, {triangle, 3, 0, 24}, {triangle, 3, 99, 24}};
  for (const Bad& b : bad) {
    EXPECT_EQ(xqPathCreatePolygon(page, 0, b.points, b.count, b.op, 1), nullptr);
    EXPECT_EQ(yzvErrorGet(), b.code);
    yzvErrorClear();
  }
  const XQPoint nan[2] = {{0, 0}, {NAN, 1}};
  EXPECT_EQ(xqPathCreatePolygon(page, 0, nan, 2, 5, 0), nullptr);
  yzvErrorClear();
  XQVisual* held = xqPathCreatePolygon(page, 1, triangle, 3, 5, 1);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->prev, nullptr);
  EXPECT_EQ(All().size(), 1u);
  // Closed: move, two lines and the line back.
  EXPECT_EQ(reinterpret_cast<XQPathVisual*>(held)->opCount, 4);
  EXPECT_EQ(reinterpret_cast<XQPathVisual*>(xqPathCreatePolygon(page, 1, triangle, 3, 1, 0))->opCount, 3);
  XQVisual* shape = xqPathCreatePolygon(page, 0, triangle, 3, 5, 1);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(xqPageGetTail(page), shape);
  EXPECT_NEAR(shape->bbox.left, 20, 1e-4);
  EXPECT_NEAR(shape->bbox.top, 120, 1e-4);
  EXPECT_NEAR(shape->bbox.right, 120, 1e-4);
  if (!test::ToolAvailable("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  const std::string out = WriteTemp("xqd_polygon.pdf", "");
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  EXPECT_EQ(PixelAt(out, 30, 30), (std::vector<int>{0, 0, 0}));         // inside: black
  EXPECT_EQ(PixelAt(out, 100, 100), (std::vector<int>{255, 255, 255}));  // past the long side
  EXPECT_EQ(PixelAt(out, 160, 160), (std::vector<int>{0, 0, 255}));      // the page's own square
}

TEST_F(VisualLinkTest, ANewTextTakesTheSharedClearedColourAndTheStateResetsItsFill) {
  Open("");
  XQVisual* t = xqVisCreateText(doc, xqPageGetObjectChain(page), 7);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->type, XQ_VIS_TEXT);
  EXPECT_EQ(t->mcProps, 7u);
  auto* text = reinterpret_cast<XQTextVisual*>(t);
  ASSERT_NE(xqTextColourGet(&text->fill), nullptr);
  EXPECT_EQ(xqTextColourGet(&text->fill), xqTextColourGet(&text->stroke));  // one shared record
  EXPECT_EQ(xqTextColourGet(&text->fill)->type, 0);
  // The fill of no state is black again at every call.
  XQColour* reset = xqGStateFillColour(nullptr);
  ASSERT_NE(reset, nullptr);
  reset->c[0] = 0.5f;
  EXPECT_EQ(xqGStateFillColour(nullptr)->c[0], 0);
  EXPECT_EQ(xqGStateFillColour(nullptr)->type, 1);
  XQGState state;
  EXPECT_EQ(xqGStateFillColour(&state), &state.fillColour);
}

TEST_F(VisualLinkTest, ClipLinksIntoReleasedStorageAreForgotten) {
  Open("0 0 100 100 re W n 10 10 10 10 re f\n");
  XQVisual* clip = xqPageFirstVisual(page);
  ASSERT_NE(clip, nullptr);
  auto stack = std::make_unique<XQGStateStack>();
  XQVisual outside{};
  stack->current.currentClip = clip;
  ASSERT_EQ(xqGStateSave(stack.get()), 0);
  stack->current.currentClip = &outside;
  ASSERT_EQ(xqGStateSave(stack.get()), 0);
  stack->current.currentClip = clip;
  EXPECT_EQ(xqGStateForgetClips(stack.get(), xqPageGetObjectChain(page)), 2);
  EXPECT_EQ(stack->current.currentClip, nullptr);
  EXPECT_EQ(stack->saved[0].currentClip, nullptr);
  EXPECT_EQ(stack->saved[1].currentClip, &outside);  // not in that storage
  EXPECT_EQ(xqGStateForgetClips(stack.get(), nullptr), 0);
  EXPECT_EQ(xqGStateForgetClips(nullptr, xqPageGetObjectChain(page)), 0);
}

TEST_F(VisualLinkTest, DictionaryKeysAreReadAndAShareBaseIsNeverWritten) {
  Open("1 0 0 rg 10 10 30 30 re f\n0 0 1 rg 50 50 30 30 re f\n");
  std::vector<XQVisual*> all = All();
  ASSERT_EQ(all.size(), 2u);
  XQVisual* own = all[0];
  XQVisual* styled = all[1];
  // Reads without a dictionary give the defaults.
  EXPECT_EQ(xqVisDictGet(own, "Wrap"), nullptr);
  EXPECT_EQ(xqVisDictGetInt(own, "Wrap", 7), 7);
  EXPECT_EQ(xqVisDictGetIntOr0(own, "Wrap"), 0);
  EXPECT_EQ(xqVisDictGetFloat(own, "Wrap", 1.5f), 1.5f);
  // A visual without a dictionary gets its own.
  ASSERT_EQ(xqVisDictSetInt(doc, own, "Wrap", 3), 0);
  SDF::Obj* dict = xqVisGetDict(own);
  ASSERT_NE(dict, nullptr);
  ASSERT_NE(dict->FindObj("Parent"), nullptr);
  EXPECT_TRUE(dict->FindObj("Parent")->IsBool());
  ASSERT_EQ(xqVisDictSetFloat(doc, own, "Gap", 2.25f), 0);
  EXPECT_EQ(xqVisGetDict(own), dict);
  struct Read {
    const char* key;
    int32_t asInt;
    float asFloat;
  } reads[] = {{"Wrap", 3, 3.0f}, {"Gap", -1, 2.25f}, {"None", -1, -1.0f}};
  for (const Read& r : reads) {
    EXPECT_EQ(xqVisDictGetInt(own, r.key, -1), r.asInt) << r.key;
    EXPECT_EQ(xqVisDictGetFloat(own, r.key, -1), r.asFloat) << r.key;
  }
  // A shared base: the same value changes nothing, another derives.
  PDF::PDFDoc* library = xqDocGetKyvDoc(doc);
  ASSERT_NE(library, nullptr);
  auto* base = static_cast<SDF::Obj*>(library->GetSDFDoc()->CreateIndirectDict());
  base->PutName("Type", "Frame");
  base->PutNumber("Wrap", 1);
  styled->dict = base;
  ASSERT_EQ(xqVisDictSetInt(doc, styled, "Wrap", 1), 0);
  EXPECT_EQ(xqVisGetDict(styled), base);
  ASSERT_EQ(xqVisDictSetInt(doc, styled, "Wrap", 2), 0);
  SDF::Obj* derived = xqVisGetDict(styled);
  ASSERT_NE(derived, base);
  EXPECT_EQ(xqVisDictGetInt(styled, "Wrap", 0), 2);
  EXPECT_EQ(base->FindObj("Wrap")->GetNumber(), 1);
  ASSERT_NE(derived->FindObj("Parent"), nullptr);
  EXPECT_EQ(derived->FindObj("Parent")->GetDirect(true), base->GetDirect(true));
  // Missing arguments do nothing.
  EXPECT_EQ(xqVisDictSet(doc, own, "Wrap", nullptr), 0);
  EXPECT_EQ(xqVisDictSetInt(nullptr, own, "Wrap", 9), 0);
  EXPECT_EQ(xqVisDictSetInt(doc, nullptr, "Wrap", 9), 0);
  EXPECT_EQ(xqVisDictGetInt(own, "Wrap", 0), 3);
}

// Rules that touch end to end are one drawn line; a touching rule of
// another colour or thickness is not, nor one apart from the chain.
TEST_F(VisualLinkTest, TouchingRulesOfOneColourAndThicknessAreFoundConnected) {
  Open("0 0 0 RG 1 w 10 100 m 60 100 l S\n"   // start
       "60 100 m 110 100 l S\n"                // touches its end
       "110 100 m 110 150 l S\n"               // touches the second: found in a later pass
       "1 0 0 RG 10 100 m 10 150 l S\n"        // another colour
       "0 0 0 RG 3 w 60 100 m 60 40 l S\n"     // 2 units thicker
       "1 w 150 100 m 190 100 l S\n");         // apart
  std::vector<XQVisual*> all = All();
  ASSERT_EQ(all.size(), 6u);
  int n = -1;
  XQVisual** joined = xqPathFindConnected(page, all[0], &n);
  ASSERT_NE(joined, nullptr);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(joined[0], all[1]);
  EXPECT_EQ(joined[1], all[2]);
  std::free(joined);
  // The lone rule joins nothing.
  EXPECT_EQ(xqPathFindConnected(page, all[5], &n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(xqPathFindConnected(nullptr, all[5], &n), nullptr);
}

// A long chain of short rules, written last piece first, snaking across the
// page: found whole, with work in step with its length.
TEST_F(VisualLinkTest, ALongChainOfRulesIsFoundWithWorkInStepWithItsLength) {
  // 50 rows of 99 rules 2 long, 4 apart, joined at alternate ends.
  std::vector<std::string> pieces;
  XQPoint at{1, 2};
  for (int row = 0; row < 50; ++row) {
    const float step = row % 2 == 0 ? 2.0f : -2.0f;
    for (int i = 0; i < 99; ++i) {
      const XQPoint to{at.x + step, at.y};
      pieces.push_back(std::to_string(at.x) + " " + std::to_string(at.y) + " m " + std::to_string(to.x) + " " +
                       std::to_string(to.y) + " l S\n");
      at = to;
    }
    if (row + 1 < 50) {
      const XQPoint to{at.x, at.y + 4};
      pieces.push_back(std::to_string(at.x) + " " + std::to_string(at.y) + " m " + std::to_string(to.x) + " " +
                       std::to_string(to.y) + " l S\n");
      at = to;
    }
  }
  ASSERT_EQ(pieces.size(), 4999u);
  std::string content = "0 0 0 RG 1 w\n";
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) content += *it;
  Open(content);
  std::vector<XQVisual*> all = All();
  ASSERT_EQ(all.size(), 4999u);
  int n = 0;
  long long work = 0;
  XQVisual** joined = xqPathFindConnected(page, all.back(), &n, &work);
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(n, 4998);
  std::free(joined);
  EXPECT_GT(work, 0);
  EXPECT_LT(work, 4999LL * 200);
  // From the middle, the same chain.
  joined = xqPathFindConnected(page, all[2500], &n, &work);
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(n, 4998);
  std::free(joined);
}

namespace {
struct Walk {
  std::string ops;
  int stopAt = -1;
};
int OnMove(XQPoint, void* d) {
  auto* w = static_cast<Walk*>(d);
  w->ops += 'm';
  return int(w->ops.size()) != w->stopAt;
}
int OnLine(XQPoint, void* d) {
  auto* w = static_cast<Walk*>(d);
  w->ops += 'l';
  return int(w->ops.size()) != w->stopAt;
}
int OnCurve(XQPoint, XQPoint, XQPoint, void* d) {
  auto* w = static_cast<Walk*>(d);
  w->ops += 'c';
  return int(w->ops.size()) != w->stopAt;
}
int OnClose(void* d) {
  auto* w = static_cast<Walk*>(d);
  w->ops += 'h';
  return int(w->ops.size()) != w->stopAt;
}
void OnEnd(void* d) { static_cast<Walk*>(d)->ops += '.'; }
}  // namespace

TEST_F(VisualLinkTest, APathIsWalkedSegmentBySegment) {
  Open("10 10 m 50 10 l 50 50 60 60 70 50 c h 90 90 m f\n");
  XQVisual* p = xqPageFirstVisual(page);
  ASSERT_NE(p, nullptr);
  XQPathEnumProcs procs{};
  procs.move = OnMove;
  procs.line = OnLine;
  procs.curve = OnCurve;
  procs.close = OnClose;
  procs.end = OnEnd;
  struct Case {
    int stopAt;
    const char* ops;
    int status;
  } cases[] = {{-1, "mlch.", 0}, {2, "ml", 31}, {4, "mlch", 31}};
  for (const Case& c : cases) {
    Walk w;
    w.stopAt = c.stopAt;
    EXPECT_EQ(xqPathEnum(p, &procs, &w), c.status) << c.stopAt;
    // The closing move with nothing after it is passed over.
    EXPECT_EQ(w.ops, c.ops) << c.stopAt;
  }
  // Empty entries go on; no table or no path does nothing.
  XQPathEnumProcs only_end{};
  only_end.end = OnEnd;
  Walk w;
  EXPECT_EQ(xqPathEnum(p, &only_end, &w), 0);
  EXPECT_EQ(w.ops, ".");
  EXPECT_EQ(xqPathEnum(nullptr, &procs, &w), 0);
  EXPECT_EQ(xqPathEnum(p, nullptr, &w), 0);
}

TEST_F(VisualLinkTest, RectangleQueriesLookThroughClipsAndWalkBackInDrawingOrder) {
  // A square under a clip that keeps only its left half; a square apart;
  // an unpainted path over both.
  Open("q 0 0 25 200 re W n 10 10 30 30 re f Q\n100 100 30 30 re f\n150 0 m 200 50 l n\n");
  std::vector<XQVisual*> all = All();
  ASSERT_EQ(all.size(), 5u);  // group, clip, square, square, no-paint path
  XQVisual* group = all[0];
  XQVisual* clipped = all[2];
  XQVisual* apart = all[3];
  XQVisual* nopaint = all[4];
  struct Case {
    XQRect rect;
    bool meets;   // the page's chain meets it
    bool inside;  // the clipped square's visible box lies inside it
  } cases[] = {
      {{40, 10, 10, 25}, true, true},      // the visible half
      {{40, 30, 10, 40}, false, false},    // the hidden half only: the clip misses it
      {{130, 100, 100, 130}, true, false}, // the other square
      {{5, 60, 0, 70}, false, false},    // nothing there
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xqVisChainIntersectsRect(group, &c.rect), c.meets) << c.rect.left;
    EXPECT_EQ(xqVisVisibleBBoxInside(clipped, c.rect), c.inside) << c.rect.left;
  }
  // Without a rectangle only groups are searched.
  EXPECT_FALSE(xqVisChainIntersectsRect(group, nullptr));
  // Walking back from the unpainted path: it, the clip and the group are
  // passed over.
  EXPECT_EQ(xqVisFindUnderRect(XQRect{200, 0, 0, 200}, nullptr, nopaint), apart);
  EXPECT_EQ(xqVisFindUnderRect(XQRect{40, 10, 10, 20}, nullptr, nopaint), clipped);
  EXPECT_EQ(xqVisFindUnderRect(XQRect{40, 10, 10, 20}, apart, nopaint), nullptr);
  EXPECT_EQ(xqVisFindUnderRect(XQRect{5, 60, 0, 70}, nullptr, nopaint), nullptr);
}

TEST_F(XqdTest, AnImageWithASoftMaskOrAMaskHasAMask) {
  const std::string gray = std::string(1, '\x80');
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
       "/Resources << /XObject << /A 5 0 R /B 6 0 R /C 7 0 R >> >> >>",
       Stream("q 10 0 0 10 0 0 cm /A Do Q q 10 0 0 10 20 0 cm /B Do Q q 10 0 0 10 40 0 cm /C Do Q\n"),
       Stream(gray, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 6 0 R"),
       Stream(gray, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8"),
       Stream(gray, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                    "/Mask [0 10]")});
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_image_mask.pdf", pdf).c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<bool> masked;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE) masked.push_back(xqVisImageHasMask(v));
  }
  EXPECT_EQ(masked, (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(xqVisImageHasMask(nullptr));
  xqPageRelease(page);
  xqDocFree(doc);
}

TEST_F(XqdTest, AColourIsConvertedIntoTheReferencesFamily) {
  auto colour = [](int type, std::vector<float> c) {
    XQColour out{};
    out.type = uint8_t(type);
    out.count = uint8_t(c.size());
    for (size_t i = 0; i < c.size(); ++i) out.c[i] = c[i];
    return out;
  };
  const XQColour red = colour(2, {1, 0, 0});
  const XQColour gray = colour(1, {0.25f});
  const XQColour cmyk = colour(3, {0.1f, 0.2f, 0.3f, 0.4f});
  const XQColour lab = colour(7, {0.5f, 0, 0});
  struct Case {
    XQColour from;
    XQColour reference;
    int family;
    std::vector<float> want;
  } cases[] = {
      {red, colour(2, {0, 0, 0}), 2, {1, 0, 0}},
      {red, colour(5, {0, 0, 0}), 2, {1, 0, 0}},
      {red, colour(3, {0, 0, 0, 0}), 3, {0, 1, 1, 0}},
      {red, gray, 3, {0, 1, 1, 0}},            // neither gray nor CMYK: CMYK
      {gray, gray, 1, {0.25f}},                // gray stays
      {cmyk, lab, 3, {0.1f, 0.2f, 0.3f, 0.4f}},  // CMYK stays
      {gray, colour(2, {0, 0, 0}), 2, {0.25f, 0.25f, 0.25f}},
  };
  for (const Case& c : cases) {
    XQColour out = c.reference;
    xqVisConvertColour(nullptr, &out, &c.from, &out);
    EXPECT_EQ(out.type, c.family) << int(c.from.type) << "->" << int(c.reference.type);
    ASSERT_EQ(out.count, c.want.size()) << int(c.from.type) << "->" << int(c.reference.type);
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_NEAR(out.c[i], c.want[i], 0.01) << i;
  }
  XQColour untouched = red;
  xqVisConvertColour(nullptr, &untouched, nullptr, &gray);
  EXPECT_EQ(untouched.type, 2);
}

// The characters of the saved page, as the engine reads them back.
std::string SavedText(const std::string& pdf) {
  XQDoc* saved = xqDocOpen(pdf.c_str());
  if (!saved) return "(unreadable)";
  std::string out;
  if (XQPage* p = xqDocGetPage(saved, 0)) {
    if (xqPageLoadContent(p) == 0) {
      for (XQVisual* v = xqPageFirstVisual(p); v; v = xqVisNextInOrder(v)) {
        if (v->type != XQ_VIS_TEXT) continue;
        const auto* t = reinterpret_cast<const XQTextVisual*>(v);
        for (int i = 0; xqTextCharAt(t, i) != 0; ++i) out += char(xqTextCharAt(t, i));
      }
    }
    xqPageRelease(p);
  }
  xqDocFree(saved);
  return out;
}

// Deleting a group takes everything it holds off the saved page, and
// taking the deletion back brings all of it back.
TEST_F(VisualLinkTest, ADeletedGroupLeavesNothingOfItsContentInTheSavedPage) {
  const bool pixels = test::ToolAvailable("pdftoppm");
  auto reopen = [&](const std::string& content) {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    Open(content);
  };
  for (const bool undone : {false, true}) {
    reopen("q 0 0 200 200 re W n 1 0 0 rg 10 10 30 30 re f 0 1 0 rg 50 50 30 30 re f Q\n0 0 1 rg 100 100 30 30 re f\n");
    XQVisual* group = xqPageFirstVisual(page);
    ASSERT_TRUE(xqGroupIsClip(group));
    ASSERT_EQ(xqVisDelete(page, group), 0);
    if (undone) {
      xqVisInsertAfter(page, xqPageHead(page), group);
      ASSERT_EQ(xqPageUndeleteObject(page, group), 0);
    }
    const std::string out = WriteTemp(undone ? "xqd_group_undeleted.pdf" : "xqd_group_deleted.pdf", "");
    ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
    if (!pixels) continue;
    const std::vector<int> white{255, 255, 255};
    EXPECT_EQ(PixelAt(out, 20, 20), undone ? (std::vector<int>{255, 0, 0}) : white) << undone;
    EXPECT_EQ(PixelAt(out, 60, 60), undone ? (std::vector<int>{0, 255, 0}) : white) << undone;
    EXPECT_EQ(PixelAt(out, 110, 110), (std::vector<int>{0, 0, 255})) << undone;
  }
  // A clip holding a galley: the galley's text goes with the clip, and comes
  // back whole. The galley deleted alone keeps to its first element.
  struct Case {
    const char* name;
    bool galleyItself;
    bool undone;
    const char* text;
  } cases[] = {{"clip", false, false, "gamma"}, {"clip undone", false, true, "alphabetagamma"},
               {"galley itself", true, false, "betagamma"}};
  for (const Case& c : cases) {
    reopen("q 0 0 200 200 re W n BT /F1 12 Tf 20 150 Td (alpha) Tj ET BT /F1 12 Tf 20 130 Td (beta) Tj ET Q\n"
           "BT /F1 12 Tf 20 50 Td (gamma) Tj ET\n");
    XQVisual* clip = xqPageFirstVisual(page);
    ASSERT_TRUE(xqGroupIsClip(clip)) << c.name;
    std::vector<XQVisual*> words;
    for (XQVisual* v = reinterpret_cast<XQGroupVisual*>(clip)->firstChild; v; v = v->next) {
      if (v->type == XQ_VIS_TEXT) words.push_back(v);
    }
    ASSERT_EQ(words.size(), 2u) << c.name;
    XQTextLine* first = xqTLCreate(page, &words[0], 1, nullptr);
    XQTextLine* second = xqTLCreate(page, &words[1], 1, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    xqTLLink(first, second);
    XQVisual* galley = xqTLGalleyCreate(first, XQRect{170, 10, 120, 190}, 0);
    ASSERT_NE(galley, nullptr) << c.name;
    XQVisual* gone = c.galleyItself ? galley : clip;
    ASSERT_EQ(xqPageDeleteObject(page, gone), 0) << c.name;
    if (c.undone) {
      xqVisInsertAfter(page, xqPageHead(page), gone);
      ASSERT_EQ(xqPageUndeleteObject(page, gone), 0) << c.name;
    }
    const std::string out = WriteTemp("xqd_galley_group.pdf", "");
    ASSERT_EQ(xqDocSave(doc, out.c_str()), 0) << c.name;
    EXPECT_EQ(SavedText(out), c.text) << c.name;
  }
}

}  // namespace
}  // namespace kyv::Qestra
