// Story members of article mode and the analysis confidence.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FakePage.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/global/ErrorRecord.h"

namespace kyv::Qestra {
namespace {

using test::FakePage;

// A galley of one run of `words` words at (x, y), `width` wide.
Galley* Words(FakePage& p, int words, float x, float y, float width, float size = 10,
              const std::u16string& lead = u"") {
  // The condition belongs to the ternary, not to +=. With no lead the first word goes in bare, and
  // after a lead every word gets a space, so `u"figure.eps"` with one word gives "figure.eps
  // word". Zero words leaves the lead alone as the text.
  std::u16string text = lead;
  for (int i = 0; i < words; ++i) text += i || !lead.empty() ? u" word" : u"word";
  TextFragment* f = p.Add(text, x, y, size, width);
  pageResetWordRuns(&p.page);
  WordRun* r = wordRunStart(&p.page, f);
  Galley* g = galleyCreate(&p.page, pageAddParagraph(&p.page, r));
  pageResetWordRuns(&p.page);
  return g;
}

// Rectangles here are written top, left, bottom, right, with y growing upwards: {500, 50, 400,
// 150} spans x 50 to 150 and y 400 to 500. The page owns the picture through a unique_ptr, so the
// pointer returned stays good when later pictures make the vector grow. A caption is only pointed
// to, so several pictures may share one.
PictureInfo* Picture(FakePage& p, const YzvRect& r, Galley* caption) {
  p.page.pictures.push_back(std::make_unique<PictureInfo>());
  PictureInfo* pic = p.page.pictures.back().get();
  pic->item.kind = kItemPicture;
  pic->item.rect = r;
  pic->caption = caption;
  return pic;
}

// The story goes into the page's vector by value, so a later push_back can leave references to
// earlier stories dangling. The rectangles are computed after the push because storyComputeRects
// works on the page's stories, not on the local one.
void OneStory(FakePage& p, Galley* g) {
  Story s;
  s.members.push_back(g);
  p.page.stories.push_back(s);
  storyComputeRects(&p.page);
}

TEST(AnalysisConfidence, TextAndPictureScores) {
  FakePage p;
  p.doc.bodySize = 10;
  Galley* story = Words(p, 1000, 50, 700, 180);
  Galley* stray = Words(p, 200, 350, 300, 150);
  OneStory(p, story);
  EXPECT_EQ(analysisConfidence(&p.page), 0);  // MinAnalAccuracy 0 never fails
  // The score here is 80, so a minimum of 81 just fails with 39, while a minimum of 80 further
  // down passes: a score equal to the minimum is enough.
  toolkitSetParam(p.toolkit, kMinAnalAccuracy, 81);
  EXPECT_EQ(analysisConfidence(&p.page), 39);
  EXPECT_EQ(p.doc.confidence, 80);
  EXPECT_NE(std::string(yzvErrorMessage()).find("Low analysis confidence: 80.00"), std::string::npos);
  toolkitSetParam(p.toolkit, kMinAnalAccuracy, 80);
  EXPECT_EQ(analysisConfidence(&p.page), 0);
  // Two of four captioned pictures outside the stories: 50. A caption
  // naming an .eps file does not count.
  stray->item.rect.left = 900;  // off the scale of the text score: only body galleys count
  // A run size of 30 against a body size of 10 takes the stray's 200 words out of the text score,
  // so the 50 expected below can only come from the pictures.
  stray->paras[0]->runFontSize = 30;
  Galley* cap = Words(p, 2, 60, 100, 60);
  Galley* eps = Words(p, 1, 60, 80, 60, 10, u"figure.eps");
  // These two are put into the story's picture list by hand below. The test calls no attach
  // function, so membership doesn't depend on where the pictures lie.
  PictureInfo* in[2] = {Picture(p, {500, 50, 400, 150}, cap), Picture(p, {500, 200, 400, 300}, cap)};
  Picture(p, {300, 50, 200, 150}, cap);
  Picture(p, {300, 200, 200, 300}, cap);
  // Were this picture counted, two of five would lie in the story and the score would be 40, not
  // 50.
  Picture(p, {150, 50, 120, 150}, eps);
  for (PictureInfo* x : in) p.page.stories[0].pictures.push_back(x);
  toolkitSetParam(p.toolkit, kMinAnalAccuracy, 51);
  EXPECT_EQ(analysisConfidence(&p.page), 39);
  EXPECT_EQ(p.doc.confidence, 50);
  // The error record is reached without a toolkit or page, so it outlives this test's objects.
  // Clearing it keeps the message from being found by a later test.
  yzvErrorClear();
}

TEST(StoryMembers, StrayPicturesJoinWithin108Units) {
  // The two gaps stand on either side of the limit, which is inclusive: 108 joins and 109 does
  // not.
  for (float gap : {108.0f, 109.0f}) {
    FakePage p;
    Galley* text = Words(p, 30, 50, 700, 200);
    Galley* cap = Words(p, 3, 300, 500, 100);
    OneStory(p, text);
    const YzvRect r = text->item.rect;
    // The picture has the text's own top and bottom, so the sideways gap is the only distance
    // between them.
    PictureInfo* pic = Picture(p, {r.top, r.right + gap, r.bottom, r.right + gap + 80}, cap);
    attachStrayPictures(&p.page);
    EXPECT_EQ(p.page.stories[0].pictures.size(), gap <= 108 ? 1u : 0u) << gap;
    // A picture whose caption names an .eps file is never attached.
    Galley* eps = Words(p, 1, 300, 450, 100, 10, u"art.eps");
    pic->caption = eps;
    // At a gap of 108 the picture was attached a moment ago. The list must be emptied first, or
    // the check below would see that earlier result and not the effect of the new caption.
    p.page.stories[0].pictures.clear();
    attachStrayPictures(&p.page);
    EXPECT_TRUE(p.page.stories[0].pictures.empty());
  }
}

TEST(StoryMembers, PicturesByAreaAndWords) {
  FakePage p;
  Galley* text = Words(p, 30, 50, 700, 200);
  OneStory(p, text);
  const YzvRect r = text->item.rect;
  // Shifted right by 40, the picture still shares 160 of its 200 units of width with the text, or
  // four fifths of its area.
  PictureInfo* mostly = Picture(p, {r.top, r.left + 40, r.bottom, r.right + 40}, nullptr);
  // Only 10 of this picture's 110 units of width lie over the text. Even against the story once it
  // has grown by 40 it would be 50 of 110, still under half.
  PictureInfo* barely = Picture(p, {r.top, r.right - 10, r.bottom, r.right + 100}, nullptr);
  attachPicturesByArea(&p.page);
  ASSERT_EQ(p.page.stories[0].pictures.size(), 1u);
  EXPECT_EQ(p.page.stories[0].pictures[0], mostly);
  // Attaching a picture also widens the story's rectangle to take it in, so later position tests
  // on the story see the larger area.
  EXPECT_FLOAT_EQ(p.page.stories[0].rect.right, r.right + 40);
  EXPECT_EQ(pictureInStory(&p.page, mostly), 1);
  (void)barely;
  // Words end at a non-letter or the text's end.
  Galley* by = Words(p, 0, 50, 600, 100, 10, u"Story By Ann");
  // The text has "By" and the word asked for is "by", so case is ignored. "an" fails next because
  // another letter follows it in "Ann".
  EXPECT_EQ(galleyContainsWord(by, "by"), 1);
  EXPECT_EQ(galleyContainsWord(by, "an"), 0);
  EXPECT_EQ(galleyContainsWord(by, "ann"), 1);
  EXPECT_EQ(galleyMentionsByline(by), 1);
}

TEST(StoryMembers, ABylineThatSaysByReplacesOneThatDoesNot) {
  FakePage p;
  const int byline = toolkitFindEntity(p.toolkit, "Byline");
  Galley* text = Words(p, 40, 50, 600, 200);
  // The byline without "by" is created first, so it is the earlier candidate and the test covers
  // the replacement, not just a first choice.
  Galley* plain = Words(p, 0, 50, 660, 100, 10, u"Ann Smith");
  Galley* says = Words(p, 0, 50, 640, 100, 10, u"by Bob Jones");
  plain->item.entity = byline;
  says->item.entity = byline;
  Story s;
  s.members.push_back(text);
  p.page.stories.push_back(s);
  storyComputeRects(&p.page);
  // storyComputeRects has fitted the rectangle to the text at 600. Setting it by hand brings both
  // bylines, at 660 and 640, inside the story, and computing the rectangles again after this would
  // undo it.
  p.page.stories[0].rect = YzvRect{700, 40, 500, 400};
  ASSERT_EQ(assignBylinesToStories(&p.page), 0);
  EXPECT_EQ(p.page.stories[0].byline, says);
  EXPECT_EQ(storyOfGalley(&p.page, says), &p.page.stories[0]);
  EXPECT_EQ(storyOfGalley(&p.page, plain), nullptr);
}

// A story of one text galley over the area {800, 40, 300, 560}.
Story& WideStory(FakePage& p, Galley* text) {
  // OneStory computes the rectangle from the text, so the wide one has to be written after it. The
  // reference returned is good only until another story is pushed.
  OneStory(p, text);
  p.page.stories.back().rect = YzvRect{800, 40, 300, 560};
  return p.page.stories.back();
}

// A galley joins when its entity is listed in the current proforma, has no level, and lies in the
// story. Each of the three small galleys is inside the story's area, so the two that stay out do
// so for their entity alone.
TEST(StoryMembers, GalleysOfTheCurrentProformaJoinTheSmallestStoryHoldingThem) {
  FakePage p;
  const int photo = toolkitFindEntity(p.toolkit, "Photo"), caption = toolkitFindEntity(p.toolkit, "Caption");
  Galley* text = Words(p, 40, 50, 700, 200);
  Galley* listed = Words(p, 3, 300, 600, 100);
  Galley* levelled = Words(p, 3, 300, 500, 100);
  Galley* unlisted = Words(p, 3, 300, 400, 100);
  listed->item.entity = photo;
  levelled->item.entity = caption;  // has a level: never a member
  unlisted->item.entity = toolkitFindEntity(p.toolkit, "Text");
  WideStory(p, text);
  // No current proforma: nothing joins.
  attachMemberGalleys(&p.page);
  EXPECT_TRUE(p.page.stories[0].others.empty());
  // The name that matches no entity is dropped without failing the call, so three names give two
  // items. The value returned is the proforma's index, which is what currentProforma holds.
  p.toolkit->currentProforma = toolkitAddProforma(p.toolkit, "Feature", {"Photo", "Caption", "NoSuchEntity"});
  ASSERT_EQ(p.toolkit->proformas[0]->items.size(), 2u);
  attachMemberGalleys(&p.page);
  ASSERT_EQ(p.page.stories[0].others.size(), 1u);
  EXPECT_EQ(p.page.stories[0].others[0], listed);
  attachMemberGalleys(&p.page);  // a second run adds nothing twice
  EXPECT_EQ(p.page.stories[0].others.size(), 1u);
  // A smaller story around the same galley takes it instead.
  p.page.stories[0].others.clear();
  Galley* other_text = Words(p, 20, 280, 650, 250);
  Story inner;
  inner.members.push_back(other_text);
  // The inner area is 130 by 270 against 500 by 520 for the outer one, and the listed galley at
  // (300, 600) lies in both. The inner story is also the later of the two, so taking the first
  // match would give the wrong answer.
  inner.rect = YzvRect{680, 270, 550, 540};
  p.page.stories.push_back(inner);
  attachMemberGalleys(&p.page);
  EXPECT_TRUE(p.page.stories[0].others.empty());
  ASSERT_EQ(p.page.stories[1].others.size(), 1u);
  EXPECT_EQ(p.page.stories[1].others[0], listed);
  (void)levelled;
  (void)unlisted;
}

TEST(StoryMembers, AStoryHoldsAtMostFiftyOtherGalleys) {
  FakePage p;
  Galley* text = Words(p, 40, 50, 780, 200);
  const int photo = toolkitFindEntity(p.toolkit, "Photo");
  // The integer division i / 6 gives the row: ten rows of six, with baselines from 700 down to 430
  // and left edges from 300 to 500. All sixty fit the story's area, so only the limit can keep ten
  // of them out.
  for (int i = 0; i < 60; ++i) Words(p, 1, 300 + float(i % 6) * 40, 700 - float(i / 6) * 30, 30)->item.entity = photo;
  WideStory(p, text);
  p.toolkit->currentProforma = toolkitAddProforma(p.toolkit, "Pictures", {"Photo"});
  attachMemberGalleys(&p.page);
  EXPECT_EQ(p.page.stories[0].others.size(), 50u);
}

TEST(Proformas, AccessorsRefuseBadNumbers) {
  FakePage p;
  yzvErrorClear();
  // No proforma has been added yet, so even 0 is out of range.
  EXPECT_EQ(proformaItems(p.toolkit, 0), nullptr);
  EXPECT_NE(std::string(yzvErrorMessage()).find("Invalid proforma id"), std::string::npos);
  yzvErrorClear();
  int32_t level = 7;
  EXPECT_EQ(entityLevel(p.toolkit, -1, &level), 19);
  EXPECT_NE(std::string(yzvErrorMessage()).find("Entity id out of range"), std::string::npos);
  yzvErrorClear();
  ASSERT_EQ(entityLevel(p.toolkit, toolkitFindEntity(p.toolkit, "Headline"), &level), 0);
  EXPECT_EQ(level, 2);
  // Every one of these has the same name, so a repeated name is accepted and only the count limits
  // adding. The next call returns -1 instead of an index.
  for (size_t i = 0; i < kMaxProformas; ++i) ASSERT_GE(toolkitAddProforma(p.toolkit, "P", {"Text"}), 0);
  EXPECT_EQ(toolkitAddProforma(p.toolkit, "One too many", {"Text"}), -1);
  std::vector<ProformaItem>* items = proformaItems(p.toolkit, 3);
  ASSERT_NE(items, nullptr);
  ProformaItem* text = proformaFindItem(items, toolkitFindEntity(p.toolkit, "Text"));
  ASSERT_NE(text, nullptr);
  text->active = 1;
  proformaClearActive(items);
  EXPECT_EQ(text->active, 0);
  EXPECT_EQ(proformaFindItem(items, 99), nullptr);
}

TEST(Proformas, PreferencesDefineThemAndNameTheCurrentOne) {
  const std::string path = ::testing::TempDir() + "/proformas.prefs";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // [PROFORMAS] defines the proformas in order and [PROFORMA] picks one by name, which is stored
    // as an index: "Feature" is the second, so currentProforma becomes 1. The space after the
    // comma in the list does not become part of the entity's name.
    std::fputs("QESTRA PREFS\nOWNER:GALLEY\nVERSION:1\n[PROFORMAS]\nPlain=Text;\nFeature=Photo, Caption;\n[-- END --]\n"
               "[PROFORMA]\nCurrent=Feature;\n[-- END --]\n", f);
    std::fclose(f);
  }
  Toolkit* tk = toolkitCreate(path.c_str());
  ASSERT_NE(tk, nullptr) << yzvErrorMessage();
  ASSERT_EQ(tk->proformas.size(), 2u);
  EXPECT_EQ(tk->proformas[1]->name, "Feature");
  EXPECT_EQ(tk->currentProforma, 1);
  ASSERT_EQ(tk->proformas[1]->items.size(), 2u);
  // An item's id is the entity's index as toolkitFindEntity gives it, counted from 0. It is not
  // the number entityIdByName returns, which is one higher.
  EXPECT_EQ(tk->proformas[1]->items[0].id, toolkitFindEntity(tk, "Photo"));
  EXPECT_EQ(tk->proformas[1]->items[1].id, toolkitFindEntity(tk, "Caption"));
  toolkitFree(tk);
  std::remove(path.c_str());
}

TEST(Entities, AccessorsAnswerByNameAndRefuseBadIndices) {
  FakePage p;
  Toolkit* tk = p.toolkit;
  auto add = [&](const char* name) {
    tk->entities.push_back(std::make_unique<Entity>());
    tk->entities.back()->name = name;
    // The size is read after the push, so the id is the index plus one, which leaves 0 free to
    // mean that no entity was found. The lambda returns the index, and the accessors below take
    // that.
    tk->entities.back()->id = int32_t(tk->entities.size());
    return int(tk->entities.size() - 1);
  };
  const int body = add("Body copy"), head = add("Section Headline"), by = add("Second BYLINE");
  const int text = toolkitFindEntity(tk, "Text");
  EXPECT_EQ(entityIdByName(tk, "Text"), text + 1);
  EXPECT_EQ(entityIdByName(tk, "Caption"), toolkitFindEntity(tk, "Caption") + 1);
  EXPECT_EQ(entityIdByName(tk, "Nothing"), 0);
  EXPECT_EQ(entityIdByName(nullptr, "Text"), 0);
  const struct {
    int index;
    bool is_body, is_head, is_byline;
  } rows[] = {{text, true, false, false},  {body, true, false, false},  {head, false, true, false},
              {by, false, false, true},    {toolkitFindEntity(tk, "Headline"), false, true, false},
              {toolkitFindEntity(tk, "Photo"), false, false, false}, {-1, false, false, false},
              {int(tk->entities.size()), false, false, false},       {kNoEntity, false, false, false}};
  // The names added above show that a kind is found from part of a name, as in "Section Headline",
  // and without regard to case, as in "BYLINE". Indices outside the table belong to no kind and
  // are not an error here.
  for (const auto& r : rows) {
    EXPECT_EQ(entityIsBody(tk, r.index), r.is_body) << r.index;
    EXPECT_EQ(entityIsHead(tk, r.index), r.is_head) << r.index;
    EXPECT_EQ(entityIsByline(tk, r.index), r.is_byline) << r.index;
  }
  // No entity: nothing written around it, never chained.
  EXPECT_EQ(entityPlain(tk, kNoEntity), 1);
  EXPECT_EQ(entityChainFlag(tk, kNoEntity), 0);
  // Both fields are set to the opposite of the answers given for kNoEntity, so the next two checks
  // can pass only if the entity itself is read.
  tk->entities[size_t(body)]->plain = 0;
  tk->entities[size_t(body)]->chain = 1;
  EXPECT_EQ(entityPlain(tk, body), 0);
  EXPECT_EQ(entityChainFlag(tk, body), 1);
  EXPECT_TRUE(entityHasLevel(tk, toolkitFindEntity(tk, "Headline")));
  EXPECT_FALSE(entityHasLevel(tk, body));
  EXPECT_FALSE(entityHasLevel(tk, -1));
  tk->entities[size_t(body)]->begin = u"<b>";
  const std::u16string *start = nullptr, *end = nullptr;
  ASSERT_EQ(entityTexts(tk, body, &start, &end), 0);
  EXPECT_EQ(*start, u"<b>");
  EXPECT_EQ(*end, u"");
  EXPECT_STREQ(entityName(tk, head), "Section Headline");
  // These are the nearest bad indices on each side of the table. The record is cleared before each
  // call so that the message found comes from that call and not the one before.
  for (int bad : {-1, int(tk->entities.size())}) {
    yzvErrorClear();
    EXPECT_EQ(entityName(tk, bad), nullptr);
    EXPECT_NE(std::string(yzvErrorMessage()).find("Entity id out of range"), std::string::npos);
    yzvErrorClear();
    EXPECT_EQ(entityTexts(tk, bad, &start, &end), 19);
  }
  yzvErrorClear();
}

TEST(NamedBoxes, RangesCoverTheirPages) {
  auto box = [](const char* name, std::vector<std::pair<int32_t, int32_t>> ranges, int32_t value) {
    NamedBox b;
    b.name = name;
    b.rect = YzvRect{100, 10, 0, 90};
    b.ranges = std::move(ranges);
    b.value = value;
    return b;
  };
  // The order matters because the first box that fits is returned. The first "Zone" has no ranges
  // and covers no page, or it would answer every "Zone" row with 1. Range ends are inclusive: {2,
  // 3} holds pages 2 and 3 but not 4. The values start at 1 so that 0 can stand for no box.
  const std::vector<NamedBox> chain = {box("Zone", {}, 1), box("", {{0, kNamedBoxLast}}, 2),
                                       box("Zone", {{kNamedBoxLast, kNamedBoxLast}}, 3),
                                       box("Zone", {{2, 3}, {5, 5}}, 4), box("Order", {{0, kNamedBoxLast}}, 5)};
  const struct {
    const char* name;
    int32_t page;
    int32_t want;  // the value found, 0 for none
  } rows[] = {
      {"Zone", 9, 3},      // only the last page
      {"Zone", 8, 0},      {"Zone", 2, 4}, {"Zone", 3, 4}, {"Zone", 4, 0}, {"Zone", 5, 4},
      {"Order", 0, 5},     {"Order", 10, 5},  // the page count itself is in {0, last}
      {"Order", 11, 0},    {nullptr, 0, 5},   // any named box: the unnamed one is passed over
      {"Missing", 0, 0},
  };
  for (const auto& r : rows) {
    YzvRect rect{};
    int32_t value = 0;
    const NamedBox* found = findNamedBox(chain, r.name, r.page, 10, &rect, &value);
    EXPECT_EQ(found ? value : 0, r.want) << (r.name ? r.name : "any") << " page " << r.page;
    if (found) {
      EXPECT_EQ(rect.right, 90);
    }
  }
}

TEST(NamedBoxes, PreferencesDefineThemAndOrderBoxesNumberGalleys) {
  const std::string path = ::testing::TempDir() + "/namedboxes.prefs";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // A rectangle is written left, bottom, right, top, unlike the order in YzvRect: "300 0 595
    // 842" becomes left 300 and top 842. Pages are single numbers or spans, so "1 4-7" gives {1,
    // 1} and {4, 7}. The entry whose rectangle cannot be read is left out, and loading still
    // succeeds with two boxes.
    std::fputs("QESTRA PREFS\nOWNER:GALLEY\nVERSION:1\n[NAMEDBOXES]\n"
               "A=Qestra Order Box, 0 500 300 842, 6, 0-1000000;\n"
               "B=Qestra Zone Box, 300 0 595 842, 0, 1 4-7;\n"
               "C=Broken, no rectangle, 1, 0;\n[-- END --]\n", f);
    std::fclose(f);
  }
  Toolkit* tk = toolkitCreate(path.c_str());
  ASSERT_NE(tk, nullptr) << yzvErrorMessage();
  ASSERT_EQ(tk->namedBoxes.size(), 2u);
  EXPECT_EQ(tk->namedBoxes[0].value, 6);
  EXPECT_EQ(tk->namedBoxes[1].ranges, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {4, 7}}));
  EXPECT_EQ(tk->namedBoxes[1].rect.left, 300);
  EXPECT_EQ(tk->namedBoxes[1].rect.top, 842);
  {
    FakePage p;
    p.doc.namedBoxes = tk->namedBoxes;
    Galley* inside = Words(p, 5, 50, 700, 100);
    Galley* outside = Words(p, 5, 350, 700, 100);
    applyOrderBoxes(&p.page);
    // The order given is the box's value plus one, here 6 + 1, so a box of value 0 still differs
    // from the 0 of a galley in no order box. The outside galley starts at 350, past the box's
    // right edge at 300.
    EXPECT_EQ(inside->order, 7);
    EXPECT_EQ(outside->order, 0);
  }
  toolkitFree(tk);
  std::remove(path.c_str());
}

// A galley whose paragraphs are single lines, each in its own font.
Galley* Paragraphs(FakePage& p, const std::vector<std::pair<std::u16string, const char*>>& lines, float top) {
  Galley* g = nullptr;
  float y = top;
  for (const auto& [text, font] : lines) {
    TextFragment* f = p.Add(text, 50, y, 10, -1, font);
    pageResetWordRuns(&p.page);
    ParaInfo* para = pageAddParagraph(&p.page, wordRunStart(&p.page, f));
    if (g) {
      // This call is given the page's info and no galley, so no other galley may be created
      // between the first line and the last.
      galleyAppendPara(&p.page.info, para);
    } else {
      g = galleyCreate(&p.page, para);
    }
    pageResetWordRuns(&p.page);
    y -= 14;
  }
  return g;
}

TEST(StoryMembers, ABylineAtTheHeadOfAStoryIsSplitOff) {
  const std::u16string body = u"the body text of the story goes on here";
  struct Case {
    std::u16string first;
    const char* font;
    bool split;
  } cases[] = {
      {u"by Ann Smith", "Sans", true},
      {u"From our correspondent", "Sans", true},
      {u"Ann Smith", "Sans", false},        // names no author
      {u"by Ann Smith", "Serif", false},    // the body's own font
      {u"bystanders wait", "Sans", false},  // "by" must end a word
  };
  for (const Case& c : cases) {
    FakePage p;
    p.doc.bodySize = 10;
    Galley* g = Paragraphs(p, {{c.first, c.font}, {body, "Serif"}, {body, "Serif"}, {body, "Serif"}}, 700);
    // The top must be read before the split, because the galley loses its first paragraph and its
    // rectangle shrinks. The byline is then expected to have this top and the story's galley a
    // lower one.
    const float top = g->item.rect.top;
    OneStory(p, g);
    ASSERT_EQ(findBylinesInStories(&p.page), 0);
    Story& s = p.page.stories[0];
    if (!c.split) {
      EXPECT_EQ(s.byline, nullptr);
      EXPECT_EQ(g->paraCount, 4);
      continue;
    }
    ASSERT_NE(s.byline, nullptr);
    EXPECT_NE(s.byline, g);
    EXPECT_EQ(s.byline->paraCount, 1);
    EXPECT_EQ(s.byline->item.entity, toolkitFindEntity(p.toolkit, "Byline"));
    EXPECT_FLOAT_EQ(s.byline->item.rect.top, top);
    EXPECT_EQ(g->paraCount, 3);
    EXPECT_LT(g->item.rect.top, top);
    EXPECT_EQ(storyOfGalley(&p.page, s.byline), &s);
    EXPECT_EQ(p.page.info.galleys.back(), s.byline);
  }
}

// The count is how many leading paragraphs go to a new galley, while the original keeps the
// others. A split needs at least one paragraph on each side, so for three paragraphs only 1 and 2
// split. Any other count succeeds with 0 and hands the whole galley back as the first part.
TEST(StoryMembers, SplittingKeepsEveryParagraphOnce) {
  FakePage p;
  Galley* one = Words(p, 5, 50, 700, 100);
  // Starting `rest` at the galley instead of null shows that the call really writes null when
  // nothing is left over.
  Galley *first = nullptr, *rest = one;
  ASSERT_EQ(splitGalley(one, 1, &first, &rest), 0);
  EXPECT_EQ(first, one);
  EXPECT_EQ(rest, nullptr);
  Galley* g = Paragraphs(p, {{u"a", "Serif"}, {u"b", "Serif"}, {u"c", "Serif"}}, 600);
  const WordRun* heads[3] = {g->paras[0], g->paras[1], g->paras[2]};
  for (int32_t bad : {0, 3, -1}) {
    ASSERT_EQ(splitGalley(g, bad, &first, &rest), 0);
    EXPECT_EQ(first, g);
    EXPECT_EQ(g->paraCount, 3);
  }
  ASSERT_EQ(splitGalley(g, 2, &first, &rest), 0);
  ASSERT_NE(first, g);
  EXPECT_EQ(rest, g);
  ASSERT_EQ(first->paraCount, 2);
  EXPECT_EQ(first->paras[0], heads[0]);
  EXPECT_EQ(first->paras[1], heads[1]);
  ASSERT_EQ(g->paraCount, 1);
  EXPECT_EQ(g->paras[0], heads[2]);
  // The remaining paragraph moves down to slot 0, and the slot it leaves is set to null, so no
  // stale pointer to a paragraph stays behind the count.
  EXPECT_EQ(g->paras[1], nullptr);
}

TEST(StoryMembers, ASplitOffGalleyTakesAFreshMarkedContentNumber) {
  FakePage p;
  p.doc.engine = xqDocCreate();
  ASSERT_NE(p.doc.engine, nullptr);
  xqDocRaiseGalleyId(p.doc.engine, 41);  // ids up to 41 are taken
  Galley* g = Paragraphs(p, {{u"a", "Serif"}, {u"b", "Serif"}, {u"c", "Serif"}}, 600);
  g->markedContent = 7;
  // Every fragment's element starts with the galley's number, so the checks below can tell which
  // ones the split renumbered: those moved to the new galley get 42 and the others keep 7.
  for (auto& e : p.elements) {
    e->header.type = XQ_VIS_TEXT;
    e->galleyNumber = 7;
  }
  Galley *first = nullptr, *rest = nullptr;
  ASSERT_EQ(splitGalley(g, 1, &first, &rest), 0);
  ASSERT_NE(first, g);
  EXPECT_EQ(first->markedContent, 42);
  EXPECT_EQ(rest->markedContent, 7);
  EXPECT_EQ(first->paras[0]->fragments[0]->element->galleyNumber, 42);
  EXPECT_EQ(rest->paras[0]->fragments[0]->element->galleyNumber, 7);
  // `rest` is both the galley to split and an output. That works because the input pointer is
  // passed by value. It still holds two paragraphs, so this is a real split and takes the next
  // number, 43.
  ASSERT_EQ(splitGalley(rest, 1, &first, &rest), 0);
  EXPECT_EQ(first->markedContent, 43);
  xqDocFree(p.doc.engine);
  // The page outlives the engine, so the pointer is cleared to keep p from holding freed memory
  // when it is destroyed.
  p.doc.engine = nullptr;
}

}  // namespace
}  // namespace kyv::Qestra
