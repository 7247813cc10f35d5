// The questions the paragraph decision asks of the engine's elements and of
// the page's rules: clips, form owners, text objects, writing modes,
// structure elements, rules between rectangles and lone special spaces.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakePage.h"
#include "Qestra/vadrel2/ElementQueries.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

using test::FakePage;

// Parent groups built by hand: a clip with a box, or a form.
struct Groups {
  std::vector<std::unique_ptr<XQGroupVisual>> all;
  XQVisual* Make(uint8_t kind, XQRect box = {}, XQVisual* parent = nullptr) {
    all.push_back(std::make_unique<XQGroupVisual>());
    XQGroupVisual* g = all.back().get();
    g->kind = kind;
    g->header.bbox = box;
    g->header.group = parent;
    return &g->header;
  }
};

TEST(BreakQuestions, ClipsDifferUnlessOneParentOrEqualClipBoxes) {
  Groups g;
  XQVisual* clip_a = g.Make(kXQGroupClip, XQRect{700, 50, 100, 300});
  XQVisual* clip_b = g.Make(kXQGroupClip, XQRect{700, 50, 100, 300});
  XQVisual* clip_c = g.Make(kXQGroupClip, XQRect{700, 50, 100, 301});
  XQVisual* form = g.Make(kXQGroupForm, XQRect{700, 50, 100, 300});
  struct Case {
    XQVisual* a;
    XQVisual* b;
    int differ;
  };
  const std::vector<Case> cases = {
      {nullptr, nullptr, 0},  // both on the page itself
      {clip_a, clip_a, 0},    {clip_a, clip_b, 0},  // two clips of one box
      {clip_a, clip_c, 1},    {clip_a, nullptr, 1}, {nullptr, clip_a, 1},
      {clip_a, form, 1},  // a form is no clip, whatever its box
  };
  FakePage p;
  for (size_t i = 0; i < cases.size(); ++i) {
    TextFragment* a = p.Add(u"a", 100, 700, 10);
    TextFragment* b = p.Add(u"b", 120, 700, 10);
    a->element->header.group = cases[i].a;
    b->element->header.group = cases[i].b;
    EXPECT_EQ(xqDifferentClips(&a->element->header, &b->element->header), cases[i].differ) << i;
    EXPECT_EQ(clipsDiffer(a, b), cases[i].differ) << i;
  }
  EXPECT_EQ(clipsDiffer(nullptr, nullptr), 0);
}

TEST(BreakQuestions, TheFormOwnerIsTheNearestEnclosingForm) {
  Groups g;
  XQVisual* outer = g.Make(kXQGroupForm);
  XQVisual* inner = g.Make(kXQGroupForm, {}, g.Make(kXQGroupClip, {}, outer));
  XQVisual* clip_in_outer = g.Make(kXQGroupClip, {}, outer);
  XQVisual* plain_clip = g.Make(kXQGroupClip);
  XQVisual e{};
  struct Case {
    XQVisual* parent;
    const XQVisual* owner;
  };
  for (const Case& c : std::vector<Case>{{nullptr, nullptr},
                                         {plain_clip, nullptr},
                                         {outer, outer},
                                         {clip_in_outer, outer},
                                         {inner, inner}}) {
    e.group = c.parent;
    EXPECT_EQ(xqElemFormOwner(&e), c.owner);
  }
  EXPECT_EQ(xqElemFormOwner(nullptr), nullptr);
}

TEST(BreakQuestions, TextObjectsWritingModesAndContainers) {
  XQTextVisual t{};
  t.endId = 17;
  EXPECT_EQ(xqTextElemObjectNumber(&t), 17);
  EXPECT_EQ(xqTextElemObjectNumber(nullptr), -1);
  EXPECT_EQ(xqTextElemWritingMode(&t), 0);  // no font dictionary: horizontal
  EXPECT_EQ(xqTextElemWritingMode(nullptr), 0);
  EXPECT_FALSE(xqTextElemHasMarkedContent(&t));
  EXPECT_EQ(xqTextElemMarkedContent(&t), -1);
  t.markedContent = 1;  // MCID 0, stored plus one
  EXPECT_TRUE(xqTextElemHasMarkedContent(&t));
  EXPECT_EQ(xqTextElemMarkedContent(&t), 0);
  EXPECT_TRUE(xqSameContainer(nullptr, nullptr));
  EXPECT_FALSE(xqFontHasSpaceGlyph(nullptr));
}

// The fourth line of a paragraph, asked whether it continues: two lines of
// one paragraph that continue it unless their elements say otherwise.
struct TwoLines {
  FakePage p;
  TextFragment* first;
  TextFragment* next;
  TwoLines() {
    first = p.Add(u"The first line of text", 100, 700, 10);
    next = p.Add(u"the second line", 100, 688, 10);
    wordRunStart(&p.page, first);
  }
  int Ask(uint32_t* reason) {
    *reason = 0;
    return isNewParagraph(&p.page, next, reason, 0);
  }
};

TEST(BreakQuestions, TheElementsDecideBeforeTheGeometry) {
  Groups g;
  XQVisual* form_a = g.Make(kXQGroupForm);
  XQVisual* form_b = g.Make(kXQGroupForm);
  XQVisual* clip_in_a = g.Make(kXQGroupClip, XQRect{800, 0, 0, 600}, form_a);
  XQVisual* clip_1 = g.Make(kXQGroupClip, XQRect{800, 0, 0, 600});
  XQVisual* clip_2 = g.Make(kXQGroupClip, XQRect{800, 0, 0, 600});
  XQVisual* clip_3 = g.Make(kXQGroupClip, XQRect{720, 0, 0, 600});
  struct Case {
    const char* what;
    XQVisual* first_parent;
    XQVisual* next_parent;
    int first_object, next_object;
    uint8_t render;  // both elements' text render mode
    int breaks;
    uint32_t reason;
  };
  const std::vector<Case> cases = {
      {"plain lines", nullptr, nullptr, 1, 1, 0, 0, 0},
      {"into a form", nullptr, form_a, 1, 1, 0, 1, 0},
      {"another form", form_a, form_b, 1, 1, 0, 1, 0},
      {"one form, one under its clip", form_a, clip_in_a, 1, 1, 0, 1, kRunZoneChange},
      {"two clips of one box", clip_1, clip_2, 1, 1, 0, 0, 0},
      {"a clip of another box", clip_1, clip_3, 1, 1, 0, 1, kRunZoneChange},
      {"clip-only text of one object", nullptr, nullptr, 4, 4, 7, 0, 0},
      {"clip-only text of two objects", nullptr, nullptr, 4, 5, 7, 1, kRunStructure},
  };
  for (const Case& c : cases) {
    TwoLines t;
    t.first->element->header.group = c.first_parent;
    t.next->element->header.group = c.next_parent;
    t.first->element->endId = c.first_object;
    t.next->element->endId = c.next_object;
    t.first->element->render = t.next->element->render = c.render;
    uint32_t reason = 0;
    EXPECT_EQ(t.Ask(&reason), c.breaks) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
    EXPECT_EQ(wordRunIsNewParagraph(&t.p.page, t.next, &reason), c.breaks) << c.what;
  }
  TwoLines t;
  uint32_t reason = 0;
  EXPECT_EQ(wordRunIsNewParagraph(&t.p.page, nullptr, &reason), 1);
}

TEST(BreakQuestions, RulesBetweenRectangles) {
  FakePage p;
  YZVPage* page = &p.page;
  auto at = [](float x, float y) { return YzvRect{y + 5, x - 5, y - 5, x + 5}; };
  page->rules.push_back(Rule{YzvRect{400, 50, 400, 300}, 0});  // horizontal, y 400
  page->rules.push_back(Rule{YzvRect{700, 320, 100, 320}, 1});  // vertical, x 320
  struct Case {
    YzvRect a, b;
    bool horizontal;
    int vertical;
  };
  const std::vector<Case> cases = {
      {at(100, 500), at(100, 300), true, 0},   // across the horizontal rule
      {at(100, 500), at(100, 450), false, 0},  // both above it
      {at(100, 500), at(600, 300), false, 1},  // passes beyond the rule's end, then crosses x 320
      {at(100, 500), at(400, 300), true, 1},   // crosses y 400 at x 250
      {at(300, 500), at(340, 500), false, 1},  // across the vertical rule
      {at(330, 500), at(400, 500), false, 0},
      {at(300, 800), at(340, 800), false, 0},  // above the vertical rule's top
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(horizontalRuleBetweenRects(page, cases[i].a, cases[i].b), cases[i].horizontal) << i;
    EXPECT_EQ(verticalRuleSeparates(page, cases[i].a, cases[i].b), cases[i].vertical) << i;
  }
  // A rule through the run itself separates nothing from it.
  const YzvRect wide{505, 290, 495, 340};
  EXPECT_EQ(verticalRuleBetween(page, wide, at(400, 500)), 1);
  EXPECT_EQ(verticalRuleSeparates(page, wide, at(400, 500)), 0);
  EXPECT_EQ(verticalRuleSeparates(nullptr, wide, wide), 0);
}

TEST(BreakQuestions, ADrawnLineBetweenTouchingPiecesIsDismissed) {
  FakePage p;
  YZVPage* page = &p.page;
  PageLine line;
  line.a = YzvPoint{200, 0};
  line.b = YzvPoint{200, 800};
  line.point = 0;
  line.left = line.right = 200;
  page->pageLines = {line};
  const YzvRect left{505, 150, 495, 199.9f}, touching{505, 200, 495, 250}, apart{505, 230, 495, 280};
  EXPECT_EQ(verticalRuleSeparates(page, left, apart), 1);
  EXPECT_EQ(page->pageLines[0].point, 0);
  EXPECT_EQ(verticalRuleSeparates(page, left, touching), 0);
  EXPECT_EQ(page->pageLines[0].point, -1);  // gone for the later tests too
  EXPECT_EQ(verticalRuleSeparates(page, left, apart), 0);
}

TEST(BreakQuestions, EachFragmentJoinsTheRunOrStartsOne) {
  FakePage p;
  struct Step {
    const char16_t* text;
    float x, y;
    size_t runs;     // runs of the page after the fragment
    uint32_t flags;  // the current run's flags
  };
  const std::vector<Step> steps = {
      {u"First", 100, 700, 1, kRunParaStart},
      {u"line", 128, 700, 1, kRunParaStart},  // beside it: the same run
      {u"next", 100, 688, 2, 0},              // the next line of the paragraph
      {u"Far", 100, 660, 3, kRunParaStart | kRunSpacing},  // a wide gap above it
  };
  for (const Step& s : steps) {
    pageAddFragment(&p.page, p.Add(s.text, s.x, s.y, 10));
    size_t runs = 0;
    for (const WordRun* r = p.page.head.next; r; r = r->next) ++runs;
    for (const ParaInfo* q = p.page.paragraphs; q; q = q->next) runs += size_t(wordRunChainCount(q->firstRun));
    EXPECT_EQ(runs, s.runs) << "after " << std::string(s.text, s.text + std::char_traits<char16_t>::length(s.text));
    EXPECT_EQ(p.page.current->flags & (kRunParaStart | kRunSpacing), s.flags);
  }
}

TEST(BreakQuestions, AFragmentsQuadIsReadAgainFromItsElement) {
  FakePage p;
  TextFragment* f = p.Add(u"moved", 100, 700, 10);
  const XQPoint corners[4] = {{200, 400}, {200, 410}, {250, 410}, {250, 400}};
  for (int i = 0; i < 4; ++i) f->element->header.quad[i] = corners[i];
  fragmentRefreshQuad(f);
  EXPECT_FLOAT_EQ(f->quad.corner[2].x, 250);
  EXPECT_FLOAT_EQ(f->rect.top, 410);
  EXPECT_FLOAT_EQ(f->rect.left, 200);
  EXPECT_FLOAT_EQ(f->rect.bottom, 400);
  fragmentRefreshQuad(nullptr);
}

TEST(BreakQuestions, OnlyASpaceWithoutAGlyphIsSpecial) {
  FakePage p;
  TextFragment* word = p.Add(u"word", 100, 700, 10);
  TextFragment* space = p.Add(u" ", 130, 700, 10);
  TextFragment* tab = p.Add(u" ", 140, 700, 10);
  tab->element->flags = kXQTextTab;
  // Without a font there is no glyph to miss: no fragment here is special.
  for (const TextFragment* f : {word, space, tab}) EXPECT_FALSE(isSpecialSpace(f));
  EXPECT_FALSE(isSpecialSpace(nullptr));
}

}  // namespace
}  // namespace kyv::Qestra
