// List styles of a document: levels found or made, styles matched, items
// counted and restarted over the paragraphs of a chain, and an item's
// indents and list tab stops.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Common/UString.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtllist.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtltab.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

// Each test opens its own document, works on its first page, and reaches the text through `lines`,
// top line first. A test that opens several documents in a loop releases page and document itself
// and sets both pointers to null, so that TearDown releases nothing twice.
class ListStyleTest : public test::XqdTest {
public:
  void SetUp() override {
    test::XqdTest::SetUp();
    // Lists are off unless enabled, and with them off the list queries answer "no list". TearDown
    // turns them off again so the setting does not leak into other tests.
    xqEnableBullets(1);
  }
  // One paragraph per line of text.
  void Open(const std::vector<std::string>& texts) {
    std::string content;
    float y = 700;
    for (const std::string& t : texts) {
      // The text goes unescaped into a PDF string, so it must not hold a lone parenthesis or
      // backslash. Baselines start at 700 and drop by 14: five texts sit at 700, 686, 672, 658 and
      // 644.
      content += "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + t + ") Tj ET\n";
      y -= 14;
    }
    OpenContent(content, texts.size());
  }
  // /F1 Helvetica, /F2 Wingdings; one paragraph per line.
  // `catalogExtra` goes into the catalog; `height` is the page's.
  void OpenContent(const std::string& content, size_t lineCount, const std::string& catalogExtra = "",
                   int height = 800) {
    // The references rely on the strings being objects 1 to 6 in this order: catalog, page tree,
    // page, content, then the two fonts. A new object belongs at the end, or the numbers in the
    // others must change too.
    path = test::WriteTemp("xqd_list_style.pdf",
                           test::MakePdf({"<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>",
                                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 " + std::to_string(height) +
                                              "] /Contents 4 0 R "
                                          "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                                          test::Stream(content),
                                          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                          "<< /Type /Font /Subtype /TrueType /BaseFont /Wingdings >>"}));
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    lines = test::BuildLines(page);
    // `lineCount` counts built lines, not text operators: a bullet at x 72 and its text at x 90 on
    // one baseline make a single line. The macros return from this function alone, which is why it
    // has to be void.
    ASSERT_EQ(lines.size(), lineCount);
    for (XQTextLine* l : lines) {
      // Ending every line with a paragraph end, and giving it a dictionary, makes each line a
      // paragraph of its own. Tests that need a paragraph of several lines delete that last
      // character again.
      ASSERT_EQ(xqTLAppendControl(l, kXQCharParaEnd), 0);
      ASSERT_NE(xqTLSetParaDict(l, nullptr), nullptr);
    }
  }
  void TearDown() override {
    xqEnableBullets(0);
    // The page goes before the document it was taken from. The null checks cover a test that has
    // already closed both, and one whose opening failed.
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    test::XqdTest::TearDown();
  }
  // A missing key, a null dictionary and a value that is no number all give -12345, which equals
  // none of the expected values, so the comparison fails instead of the test crashing.
  static double Num(SDF::Obj* d, const char* key) {
    SDF::Obj* v = d ? d->FindObj(key) : nullptr;
    return v && v->IsNumber() ? v->GetNumber() : -12345;
  }
  // An absent key and a value that is no string both read as "", so this cannot tell them from an
  // empty string.
  static std::string Text(SDF::Obj* d, const char* key) {
    SDF::Obj* v = d ? d->FindObj(key) : nullptr;
    if (!v || !v->IsString()) return "";
    UString u;
    v->GetAsPDFText(u);
    return test::Utf8(u.GetRep().c_str());
  }
  // The line's text, a control tab as '|', a synthetic space as ' ', other
  // control characters as '~'.
  static std::string Chars(XQTextLine* l) {
    // One character is written for each character of the line, so an index into the result is also
    // an index into `l->chars`. The label tests depend on that.
    std::string out;
    for (int i = 0; i < l->count; ++i) {
      const uint32_t c = xqTLCharCode(l->chars[i]);
      if (xqTLIsControlChar(l->chars[i])) {
        out += c == 9 ? '|' : c == kXQCharSyntheticSpace ? ' ' : '~';
      } else {
        // A bullet gets its own mark because the cut to seven bits would change it: 0x2022 & 0x7F
        // is 0x22, a quotation mark. Plain ASCII passes unchanged.
        out += c == 0x2022 ? '*' : char(c & 0x7F);
      }
    }
    return out;
  }
  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQTextLine*> lines;
};

// Asking for a level that does not exist creates it, so the first call both makes the style and
// returns it. The later calls must find that same object rather than add another.
TEST_F(ListStyleTest, AFirstLevelIsMadeWithItsDefaults) {
  Open({"one"});
  SDF::Obj* ol = xqTLListGetLevelStyle(doc, "OL", 1, 0);
  ASSERT_NE(ol, nullptr);
  const struct {
    const char* key;
    double value;
  } numbers[] = {{"NumberOffset", 1}, {"RTabPos", 18}, {"StartIndent", 36}, {"TextIndent", -36}, {"TabPos", 36}};
  // The indents belong together: the body starts at 36 and the first line at 36 - 36 = 0, with the
  // number's right stop at 18 between them and the body's left stop at 36.
  for (const auto& n : numbers) EXPECT_EQ(Num(ol, n.key), n.value) << n.key;
  EXPECT_EQ(Text(ol, "NumberFormat"), "(i)");
  EXPECT_STREQ(ol->FindObj("Name")->GetName(), "OL1");
  EXPECT_STREQ(ol->FindObj("ListType")->GetName(), "OL");
  // Asked again, the same style.
  EXPECT_EQ(xqTLListGetLevelStyle(doc, "OL", 1, 0), ol);
  EXPECT_EQ(xqTLListLevelOf(doc, ol, nullptr), 1);
  // Levels start at 1, and the types used here are "OL" and "UL". A level of 0, an unknown type or
  // an absurdly deep level gives null; since missing levels are made on the way, 1 << 30 has to be
  // refused up front.
  EXPECT_EQ(xqTLListGetLevelStyle(doc, "OL", 0, 0), nullptr);
  EXPECT_EQ(xqTLListGetLevelStyle(doc, "XL", 1, 0), nullptr);
  EXPECT_EQ(xqTLListGetLevelStyle(doc, "OL", 1 << 30, 0), nullptr);
}

TEST_F(ListStyleTest, DeeperLevelsStepInAndTakeTheBulletOfTheLevelAskedFor) {
  Open({"one"});
  // Asking for level 3 of an empty list also makes levels 1 and 2. The loop below then only looks
  // them up.
  SDF::Obj* third = xqTLListGetLevelStyle(doc, "UL", 3, 0);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(xqTLListLevelOf(doc, third, nullptr), 3);
  const double starts[] = {18, 36, 54};
  for (int level = 1; level <= 3; ++level) {
    SDF::Obj* s = xqTLListGetLevelStyle(doc, "UL", level, 0);
    // Each level steps in by another 18, with its tab stop at the same place as its body: 18, 36
    // and 54.
    EXPECT_EQ(Num(s, "StartIndent"), starts[level - 1]) << level;
    EXPECT_EQ(Num(s, "TabPos"), starts[level - 1]) << level;
    // Made in one call, every level took the third level's bullet.
    EXPECT_EQ(Num(s, "Char"), 0x25A0) << level;
    EXPECT_STREQ(s->FindObj("ListType")->GetName(), "UL") << level;
  }
  // A second numbered level extends a template of two values.
  SDF::Obj* ol = xqTLListGetLevelStyle(doc, "OL", 1, 0);
  // This replaces the single number of the default style with an array of two offsets. Level 2 is
  // built from level 1, so it repeats the "9." and adds one offset, which makes three.
  SDF::Obj* offsets = ol->PutArray("NumberOffset");
  offsets->PushBackNumber(1);
  offsets->PushBackNumber(1);
  ol->PutText("NumberFormat", UString(std::u16string(u"9.")));
  SDF::Obj* second = xqTLListGetLevelStyle(doc, "OL", 2, 0);
  EXPECT_EQ(Text(second, "NumberFormat"), "9.9.");
  EXPECT_EQ(second->FindObj("NumberOffset")->Size(), 3);
  int32_t values[kXQMaxListValues];
  // `count` works both ways: it brings in the room in `values` and takes out the number of values
  // written. The returned text belongs to the caller and is released with free.
  int count = kXQMaxListValues;
  ichar* t = xqTLListGetNumbering(second, values, &count);
  EXPECT_EQ(test::Utf8(t), "9.9.");
  EXPECT_EQ(count, 3);
  std::free(t);
}

TEST_F(ListStyleTest, StylesMatchWithinTheirTolerancesAndANumberedOneIsRealigned) {
  Open({"one"});
  SDF::Obj* existing = xqTLListGetLevelStyle(doc, "OL", 1, 0);
  ASSERT_NE(existing, nullptr);
  // Builds a candidate style in the document's scratch dictionary: a copy of `existing` with only
  // the three given positions changed, so a mismatch can come from nothing else. Each call writes
  // under the same key, so a probe should not be kept past the next call.
  auto fresh = [&](double start, double text, double rtab) {
    SDF::Obj* s = doc ? xqDocGetScratch(doc)->PutDict("Probe") : nullptr;
    xqDictCopyAll(s, existing->GetDirect(true));
    s->PutNumber("StartIndent", start);
    s->PutNumber("TextIndent", text);
    s->PutNumber("RTabPos", rtab);
    return s;
  };
  struct Case {
    const char* what;
    double start, text, rtab;
    bool match;
    bool keepsRTab;
  };
  // Against a start indent of 36, a difference of 0.5 still matches and one of 1.5 does not. In
  // the last case the label indent agrees at -36 but the right stops are 30 and 18: the styles
  // match, and the existing one loses its right stop.
  const Case cases[] = {
      {"same", 36.5, -36, 18, true, true},
      {"start indent too far", 37.5, -36, 18, false, true},
      {"label indent agrees, right stop does not", 36, -36, 30, true, false},
  };
  for (const Case& c : cases) {
    // Matching can change `existing` by erasing its right stop, so the stop is put back before
    // each case. Otherwise a case would depend on the one before it.
    existing->PutNumber("RTabPos", 18);
    EXPECT_EQ(xqTLListStylesMatch(existing, fresh(c.start, c.text, c.rtab)), c.match) << c.what;
    EXPECT_EQ(existing->FindObj("RTabPos") != nullptr, c.keepsRTab) << c.what;
  }
  // The right stop agrees, the label indent does not: right-aligned.
  existing->PutNumber("RTabPos", 18);
  // Here the right stops agree at 18 while the label indents, -20 and -36, do not. That is enough
  // for a match, and the existing style keeps its own label indent.
  EXPECT_TRUE(xqTLListStylesMatch(existing, fresh(36, -20, 18)));
  EXPECT_EQ(Num(existing, "TextIndent"), -36);
  EXPECT_EQ(xqTLListFindMatch(doc, "OL", fresh(36, -36, 18)), existing);
  // A bulleted style matches only on both.
  SDF::Obj* probe = fresh(36, -36, 30);
  probe->PutName("ListType", "UL");
  EXPECT_FALSE(xqTLListStylesMatch(existing, probe));
}

// The first four paragraphs share one style and the fifth has none, which ends the chain. The
// labels in the text jump from 2 to 5, and the stored counts have to follow them.
TEST_F(ListStyleTest, ItemsAreCountedAndAJumpRestartsTheCount) {
  Open({"1. one", "2. two", "5. five", "6. six", "After the list"});
  SDF::Obj* style = xqTLListGetLevelStyle(doc, "OL", 1, 0);
  style->PutText("NumberFormat", UString(std::u16string(u"9.")));
  for (int i = 0; i < 4; ++i) ASSERT_EQ(xqStyleSetListStyle(xqTLParaDict(lines[size_t(i)]), style), 0);
  EXPECT_EQ(xqTLListStyleOf(lines[4]), nullptr);
  EXPECT_STREQ(xqTLListTypeOf(lines[0]), "OL");
  EXPECT_STREQ(xqTLListTypeOf(lines[4]), "None");
  // The ordinal starts at 1, while the stored counts start at 0. With lists off the ordinal is 0.
  EXPECT_EQ(xqTLListItemOrdinal(lines[0]), 1);
  EXPECT_EQ(xqTLListNextListPara(lines[1]), lines[2]);
  // The paragraph after the fourth item has no list style, so the search gives null.
  EXPECT_EQ(xqTLListNextListPara(lines[3]), nullptr);
  // Only a label that does not follow the one before it gets a reset. "5." after "2." does, with 5
  // - 1 = 4; "6." after "5." does not, since it simply counts on.
  ASSERT_EQ(xqTLListDetectCountResets(lines[0]), 0);
  EXPECT_EQ(xqTLParaDict(lines[1])->FindObj("ListCountReset"), nullptr);
  EXPECT_EQ(Num(xqTLParaDict(lines[2]), "ListCountReset"), 4);  // the 0-based count "5." shows
  EXPECT_EQ(xqTLParaDict(lines[3])->FindObj("ListCountReset"), nullptr);
  // Counting is started from the third item on purpose: the loop below expects the right numbers
  // for the two items before it as well.
  ASSERT_EQ(xqTLListRenumber(lines[2]), 0);
  const int32_t shown[] = {1, 2, 5, 6};
  for (int i = 0; i < 4; ++i) {
    int32_t values[kXQMaxListValues] = {};
    // The value shown is the item's count plus the style's offset of 1, so the reset to 4 shows as
    // 5 and the next item as 6. The return value is the number of values filled in.
    ASSERT_EQ(xqTLListItemValues(lines[size_t(i)], values), 1) << i;
    EXPECT_EQ(values[0], shown[i]) << i;
    ichar* label = xqTLListFormatNumber(u"9.", values, 1);
    EXPECT_EQ(test::Utf8(label), std::to_string(shown[i]) + ".");
    std::free(label);
  }
  // The label of a line's text.
  int32_t values[kXQMaxListValues] = {};
  int count = kXQMaxListValues;
  ichar* t = xqTLListParseLabel(lines[2], values, &count);
  EXPECT_EQ(test::Utf8(t), "9.");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(values[0], 5);
  std::free(t);
  // `count` was overwritten by the call before, so the room has to be stated again. When the line
  // has no label the result is null and `count` comes back as 0.
  count = kXQMaxListValues;
  EXPECT_EQ(xqTLListParseLabel(lines[4], values, &count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(ListStyleTest, ANestedListIsCountedOnItsOwn) {
  Open({"1. one", "a. inner", "b. inner", "2. two"});
  SDF::Obj* outer = xqTLListGetLevelStyle(doc, "OL", 1, 0);
  SDF::Obj* inner = xqTLListGetLevelStyle(doc, "OL", 2, 0);
  ASSERT_NE(inner, outer);
  SDF::Obj* order[] = {outer, inner, inner, outer};
  for (int i = 0; i < 4; ++i) xqStyleSetListStyle(xqTLParaDict(lines[size_t(i)]), order[i]);
  ASSERT_EQ(xqTLListRenumber(lines[0]), 0);
  // The inner items count 0 and 1 by themselves, and the outer list carries on over them: its
  // second item has count 1, although it is the fourth paragraph.
  const double counts[] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Num(xqTLParaDict(lines[size_t(i)]), "ItemCount"), counts[i]) << i;
}

// Counting must not recurse once per nested list, because the depth comes from the file's data.
// The test builds 4000 levels and counts them on a thread with a deliberately small stack.
TEST_F(ListStyleTest, ListsNestedAsDeepAsTheFileSaysAreCountedOnASmallStack) {
  // Two styles with the same "SE" each nest in the other, so every
  // paragraph opens a list one level deeper than the one before.
  const int n = 4000;
  std::string content;
  for (int i = 0; i < n; ++i) {
    // Baselines lie 3 apart for a font of size 2, from 12000 down to 12000 - 3999 * 3 = 3. That
    // keeps all the lines on the page of height 12010.
    content += "BT /F1 2 Tf 1 0 0 1 10 " + std::to_string(12000 - i * 3) + " Tm (" + std::to_string(i) + ". a) Tj ET\n";
  }
  OpenContent(content, size_t(n), "", 12010);
  SDF::Obj* a = xqTLListGetLevelStyle(doc, "OL", 1, 0);
  SDF::Obj* b = xqTLListGetLevelStyle(doc, "UL", 1, 0);
  ASSERT_NE(a, b);
  a->PutNumber("SE", 1);
  b->PutNumber("SE", 1);
  for (int i = 0; i < n; ++i) xqStyleSetListStyle(xqTLParaDict(lines[size_t(i)]), i % 2 ? b : a);
  // Far less stack than the nesting would take one call per level.
  struct Job {
    XQTextLine* first;
    int rc = -1;
  } job{lines[0]};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // 256 KiB over 4000 levels leaves about 65 bytes a level, too little for a call frame each.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  auto* j = static_cast<Job*>(p);
                  j->rc = xqTLListRenumber(j->first);
                  return nullptr;
                },
                &job),
            0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.rc, 0);
  // Each opens its own list, so each is its list's first item.
  for (int i : {0, 1, 2, n / 2, n - 1}) EXPECT_EQ(Num(xqTLParaDict(lines[size_t(i)]), "ItemCount"), 0) << i;
}

TEST_F(ListStyleTest, InterleavedListsFindTheirJumpsEachInItsOwnItems) {
  Open({"1. one", "1. first", "2. two", "5. fifth", "3. three", "6. sixth"});
  SDF::Obj* a = xqTLListGetLevelStyle(doc, "OL", 1, 0);
  SDF::Obj* b = xqTLListGetLevelStyle(doc, "OL", 2, 0);
  ASSERT_NE(a, b);
  for (SDF::Obj* s : {a, b}) s->PutText("NumberFormat", UString(std::u16string(u"9.")));
  for (int i = 0; i < 6; ++i) xqStyleSetListStyle(xqTLParaDict(lines[size_t(i)]), i % 2 ? b : a);
  ASSERT_EQ(xqTLListDetectCountResets(lines[0]), 0);
  for (int i : {0, 1, 2, 4, 5}) EXPECT_EQ(xqTLParaDict(lines[size_t(i)])->FindObj("ListCountReset"), nullptr) << i;
  // The one jump is in the second list, where "5." follows "1."; the reset is 5 - 1 = 4. "3." on
  // the next line continues the first list and gets none.
  EXPECT_EQ(Num(xqTLParaDict(lines[3]), "ListCountReset"), 4);
}

TEST_F(ListStyleTest, AnItemTakesTheIndentsAndListStopsOfItsStyle) {
  Open({"1. one"});
  SDF::Obj* style = xqTLListGetLevelStyle(doc, "OL", 1, 0);
  SDF::Obj* para = xqTLParaDict(lines[0]);
  // The paragraph starts out right-aligned and with a tab stop at 90, both of which the list has
  // to displace. Setting the style changes the alignment; the tab stops are only replaced when the
  // indents are applied.
  para->PutName("TextAlign", "End");
  xqTLTabSet(para, 'D', 90);
  ASSERT_EQ(xqStyleSetListStyle(para, style), 0);
  EXPECT_EQ(xqTLParaGetAlign(lines[0]), 'L');  // right text turns left
  ASSERT_EQ(xqTLListApplyIndents(lines[0], style, para), 0);
  EXPECT_EQ(Num(para, "StartIndent"), 36);
  EXPECT_EQ(Num(para, "TextIndent"), -36);
  EXPECT_EQ(xqTLTabFindAt(para, 90, 1), nullptr);  // the old stops went
  // List stops carry the name of the style key they stand for, so they can be found wherever they
  // have been moved to.
  SDF::Obj* left = xqTLTabFindByName(para, "TabPos");
  SDF::Obj* right = xqTLTabFindByName(para, "RTabPos");
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(xqTLTabGetType(left), 'L');
  EXPECT_EQ(xqTLTabGetPos(left), 36);
  EXPECT_EQ(xqTLTabGetType(right), 'R');
  EXPECT_EQ(xqTLTabGetPos(right), 18);
  // Moving the right stop moves the style's; the left one does not.
  xqTLTabSetPos(right, 24);
  EXPECT_EQ(Num(style, "RTabPos"), 24);
  xqTLTabSetPos(left, 30);
  EXPECT_EQ(Num(style, "RTabPos"), 24);
  EXPECT_EQ(Num(style, "TabPos"), 36);
  xqTLTabSetPos(left, 36);
  // The paragraph's own indents go back to the style.
  para->PutNumber("StartIndent", 40);
  // Taking the indents back moves the style's tab position along with its start indent, so both
  // become 40 and the label's tab still ends where the body begins.
  ASSERT_EQ(xqTLListTakeIndents(lines[0]), 0);
  EXPECT_EQ(Num(style, "StartIndent"), 40);
  EXPECT_EQ(Num(style, "TabPos"), 40);
  // A null style takes the paragraph out of its list by removing the key, not by storing an empty
  // value.
  ASSERT_EQ(xqStyleSetListStyle(para, nullptr), 0);
  EXPECT_EQ(para->FindObj("ListStyle"), nullptr);
}

// The style is set while lists are on, and then they are switched off. The queries must ignore it
// from then on, and counting succeeds without writing an "ItemCount".
TEST_F(ListStyleTest, WithListsOffNothingIsAList) {
  Open({"1. one"});
  SDF::Obj* style = xqTLListGetLevelStyle(doc, "OL", 1, 0);
  xqStyleSetListStyle(xqTLParaDict(lines[0]), style);
  xqEnableBullets(0);
  EXPECT_EQ(xqTLListStyleOf(lines[0]), nullptr);
  EXPECT_STREQ(xqTLListTypeOf(lines[0]), "None");
  EXPECT_EQ(xqTLListItemOrdinal(lines[0]), 0);
  ASSERT_EQ(xqTLListRenumber(lines[0]), 0);
  EXPECT_EQ(xqTLParaDict(lines[0])->FindObj("ItemCount"), nullptr);
  // The public setter never turns them on.
  xqSetDoBullets(1);
  EXPECT_EQ(xqGetDoBullets(), 0);
}

TEST_F(ListStyleTest, EqualNeighboursAreDroppedOnce) {
  Open({"one"});
  // Asking for level 2 first makes both levels, so the array holds exactly the two neighbours to
  // compare.
  SDF::Obj* first = xqTLListGetLevelStyle(doc, "UL", 2, 0);
  ASSERT_NE(first, nullptr);
  SDF::Obj* level1 = xqTLListGetLevelStyle(doc, "UL", 1, 0);
  // Made from the first, the second level has an "ID" the first lacks.
  xqDictCopyAll(first->GetDirect(true), level1->GetDirect(true));
  // The copy makes all shared keys equal but leaves the extra "ID" in place, and that one key is
  // enough to keep both styles. Once it is erased they are equal and one goes.
  EXPECT_EQ(xqTLListDropDuplicates(doc, "UL"), 0);
  first->GetDirect(true)->Erase("ID");
  // The return value is the number of styles dropped. One of the two is gone after this, so
  // neither pointer is used again.
  EXPECT_EQ(xqTLListDropDuplicates(doc, "UL"), 1);
  EXPECT_EQ(xqTLListDropDuplicates(doc, "UL"), 0);
}

// Making a new style sorts the style arrays by start indent. Entries written straight into an
// array, and even the stray number 7, have to survive the moves.
TEST_F(ListStyleTest, StylesTheFileHoldsDirectlyAreSortedWithoutLosingAny) {
  // Out of order, held in the arrays themselves, one entry no dictionary.
  OpenContent("BT /F1 12 Tf 72 700 Td (1. one) Tj ET\n", 1,
              "/__QestraScratch << /Count 0 /Styles << "
              "/OL [ << /ListType /OL /StartIndent 90 /NumberFormat (zz) >> 7 "
              "<< /ListType /OL /StartIndent 70 /NumberFormat (yy) >> ] "
              "/UL [ << /ListType /UL /StartIndent 80 /Char 66 >> << /ListType /UL /StartIndent 60 /Char 65 >> ] >> >>");
  // The new style is numbered, yet the bulleted array is sorted as well: its entries at 80 and 60
  // are expected in the order 60, 80.
  SDF::Obj* made = xqTLListCreateFromLine(0, lines[0]);
  ASSERT_NE(made, nullptr);
  SDF::Obj* styles = xqDocGetScratch(doc)->FindObj("Styles");
  ASSERT_NE(styles, nullptr);
  SDF::Obj* ol = styles->FindObj("OL");
  SDF::Obj* ul = styles->FindObj("UL");
  ASSERT_TRUE(ol && ol->IsArray() && ul && ul->IsArray());
  ASSERT_EQ(ol->Size(), 4u);  // the file's three and the new one
  std::vector<std::string> formats;
  int numbers = 0;
  // Starts below any real indent so that the first style passes. Entries without a start indent,
  // such as the number, take no part in the order.
  double indent = -1e9;
  for (int i = 0; i < int(ol->Size()); ++i) {
    SDF::Obj* e = ol->GetAt(i);
    if (e->IsNumber()) {
      EXPECT_EQ(e->GetNumber(), 7);
      ++numbers;
      continue;
    }
    ASSERT_TRUE(e->IsDict()) << i;
    // The new style is recognised by identity and left out, so the list holds just the file's own
    // formats. They come out as "yy" (70) before "zz" (90), the reverse of the file.
    if (e->GetDirect(true) != made->GetDirect(true)) formats.push_back(Text(e, "NumberFormat"));
    if (e->FindObj("StartIndent")) {
      EXPECT_GE(Num(e, "StartIndent"), indent) << i;
      indent = Num(e, "StartIndent");
    }
  }
  EXPECT_EQ(numbers, 1);
  EXPECT_EQ(formats, (std::vector<std::string>{"yy", "zz"}));
  ASSERT_EQ(ul->Size(), 2u);
  EXPECT_EQ(Num(ul->GetAt(0), "Char"), 65);
  EXPECT_EQ(Num(ul->GetAt(1), "Char"), 66);
}

TEST_F(ListStyleTest, LinesAreFoundToStartItemsByTheirLabels) {
  struct Case {
    const char* what;
    std::string content;
    const char* type;  // null: no item
  };
  // A symbol font marks a bullet only when the text after it uses another font; a line wholly in
  // Wingdings is ordinary text in that font. A label mixing a digit and a letter, "1a.", is no
  // number. In the bullet case, octal 267 is the bullet of the standard encoding.
  const Case cases[] = {
      {"bullet", "BT /F1 12 Tf 72 700 Td (\\267) Tj ET\nBT /F1 12 Tf 90 700 Td (Item text) Tj ET\n", "UL"},
      {"number", "BT /F1 12 Tf 72 700 Td (1. Item text) Tj ET\n", "OL"},
      {"symbol font before another font",
       "BT /F2 12 Tf 72 700 Td (l) Tj ET\nBT /F1 12 Tf 90 700 Td (Item text) Tj ET\n", "UL"},
      {"symbol font before the same font", "BT /F2 12 Tf 72 700 Td (l) Tj ET\nBT /F2 12 Tf 90 700 Td (Item) Tj ET\n",
       nullptr},
      {"plain text", "BT /F1 12 Tf 72 700 Td (Plain text here) Tj ET\n", nullptr},
      {"mixed label", "BT /F1 12 Tf 72 700 Td (1a. Item text) Tj ET\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenContent(c.content, 1);
    SDF::Obj* style = xqTLListDetectLine(lines[0]);
    if (!c.type) {
      EXPECT_EQ(style, nullptr);
    } else {
      ASSERT_NE(style, nullptr);
      EXPECT_STREQ(style->FindObj("ListType")->GetName(), c.type);
      if (std::string(c.type) == "UL") {
        EXPECT_GT(Num(style, "Char"), 0);
      }
      if (std::string(c.what) == "bullet") {
        // The bullet stands at 72 and the text at 90, so body and tab stop are at 90 and the label
        // hangs by 72 - 90 = -18.
        EXPECT_EQ(Num(style, "Char"), 0x2022);
        EXPECT_EQ(Num(style, "TabPos"), 90);
        EXPECT_EQ(Num(style, "StartIndent"), 90);
        EXPECT_EQ(Num(style, "TextIndent"), -18);
      }
    }
    // Closed here because the next case opens a new document into the same members. If an
    // assertion leaves the loop early, the pointers are still set and TearDown closes them.
    xqPageRelease(page);
    xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
  }
}

TEST_F(ListStyleTest, NumberedItemsShareAStyleAndAJumpRestartsTheirCount) {
  Open({"1. one", "2. two", "5. five", "After the list"});
  // The return value is the number of paragraphs made into items: the three numbered ones, not the
  // plain one after them.
  EXPECT_EQ(xqTLDetectLists(lines[0]), 3);
  SDF::Obj* style = xqTLListStyleOf(lines[0]);
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(Text(style, "NumberFormat"), "9.");
  SDF::Obj* offsets = style->FindObj("NumberOffset");
  ASSERT_TRUE(offsets && offsets->IsArray());
  // Detected styles keep their offsets in an array with one entry per number, unlike the plain
  // number in a default first level.
  ASSERT_EQ(offsets->Size(), 1);
  EXPECT_EQ(offsets->GetAt(0)->GetNumber(), 1);
  EXPECT_EQ(xqTLListStyleOf(lines[1]), style);
  EXPECT_EQ(xqTLListStyleOf(lines[2]), style);
  EXPECT_EQ(xqTLListStyleOf(lines[3]), nullptr);
  EXPECT_EQ(Num(xqTLParaDict(lines[2]), "ListCountReset"), 4);
  // The labels are marked: "1." and its blank, the body's first letter
  // after them.
  EXPECT_TRUE(xqTLCharIsListLabel(lines[0]->chars[0]));
  EXPECT_TRUE(xqTLCharIsListLabel(lines[0]->chars[2]));
  EXPECT_FALSE(xqTLCharIsListLabel(lines[0]->chars[3]));
  EXPECT_TRUE(lines[0]->chars[3]->flags & kXQTextLabelEnd);
  // Counted, the items show 1, 2 and 5.
  ASSERT_EQ(xqTLListRenumber(lines[0]), 0);
  const int32_t shown[] = {1, 2, 5};
  for (int i = 0; i < 3; ++i) {
    int32_t values[kXQMaxListValues] = {};
    ASSERT_EQ(xqTLListItemValues(lines[size_t(i)], values), 1);
    EXPECT_EQ(values[0], shown[i]) << i;
  }
  // A label is never taken as a new label.
  EXPECT_EQ(xqTLListDetectLine(lines[0]), nullptr);
  EXPECT_EQ(xqTLDetectLists(lines[0]), 0);
}

TEST_F(ListStyleTest, ALineStartingWithALabelEndsTheParagraphBeforeIt) {
  Open({"Some text"});
  // Two lines of one paragraph: the second starts with a label.
  xqPageRelease(page);
  xqDocFree(doc);
  std::string content = "BT /F1 12 Tf 72 700 Td (Some text) Tj ET\nBT /F1 12 Tf 72 686 Td (1. An item) Tj ET\n";
  path = test::WriteTemp("xqd_list_split.pdf",
                         test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                                        "/Resources << /Font << /F1 5 0 R >> >> >>",
                                        test::Stream(content),
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  doc = xqDocOpen(path.c_str());
  page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{710, 72, 600, 250}, 0), nullptr);
  XQGalley* g = xqTLGalleyOfLine(lines[0]);
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(xqTLEndsPara(lines[0]));
  // The return value is the number of paragraph ends added. The second call gives 0, because the
  // line before the label now ends its paragraph.
  EXPECT_EQ(xqTLListSplitAtLabels(g), 1);
  EXPECT_TRUE(xqTLEndsPara(lines[0]));
  EXPECT_EQ(xqTLListSplitAtLabels(g), 0);
}

TEST_F(ListStyleTest, LabelsAreRebuiltFromTheirStyles) {
  struct Case {
    const char* what;
    std::string content;
    const char* want;
  };
  const Case cases[] = {
      // A numbered label ending at a right stop: tab, number, tab, body.
      {"number", "BT /F1 12 Tf 72 700 Td (1. First item) Tj ET\n", "|1.|First item~"},
      {"bullet", "BT /F1 12 Tf 72 700 Td (\\267) Tj ET\nBT /F1 12 Tf 90 700 Td (Item text) Tj ET\n", "*|Item text~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenContent(c.content, 1);
    ASSERT_EQ(xqTLDetectLists(lines[0]), 1);
    SDF::Obj* para = xqTLParaDict(lines[0]);
    // The item is counted before its label is built, so that the number is there to be shown.
    ASSERT_EQ(xqTLListRenumber(lines[0]), 0);
    ASSERT_EQ(xqTLListApplyLabel(lines[0], para, xqTLListTypeOf(lines[0])), 0);
    EXPECT_EQ(Chars(lines[0]), c.want);
    // The new label is marked; the body is not.
    const std::string text = Chars(lines[0]);
    // Finds where the body starts by skipping the characters a label can have here: index 4 in
    // "|1.|First item~" and 2 in "*|Item text~". This works only while no body begins with one of
    // them.
    const size_t body = text.find_first_not_of("|*1.");
    ASSERT_NE(body, std::string::npos);
    // The last character is the paragraph end, which is neither label nor body, so the loop stops
    // before it.
    for (size_t i = 0; i < text.size() - 1; ++i) {
      EXPECT_EQ(xqTLCharIsListLabel(lines[0]->chars[i]), i < body) << i;
    }
    // Rebuilt again, the same.
    ASSERT_EQ(xqTLListRefreshChain(lines[0]), 0);
    EXPECT_EQ(Chars(lines[0]), c.want);
    // Removed, the body stays with no list.
    ASSERT_EQ(xqTLListRemoveLabel(lines[0], para, 1), 0);
    EXPECT_EQ(Chars(lines[0]), std::string(c.want).substr(body));
    EXPECT_EQ(para->FindObj("ListStyle"), nullptr);
    EXPECT_EQ(para->FindObj("Tabs"), nullptr);
    xqPageRelease(page);
    xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
  }
}

// xqTLSetListType returns 1 when it changed something and 0 when it did not, whether because lists
// are off or because the paragraph is already as asked. A change adds exactly one undo step,
// however many keys it touches.
TEST_F(ListStyleTest, SettingAParagraphsListIsOneStep) {
  Open({"Plain paragraph"});
  SDF::Obj* para = xqTLParaDict(lines[0]);
  xqEnableBullets(0);
  // Cleared first so that the error read below can only come from this call.
  yzvErrorClear();
  EXPECT_EQ(xqTLSetListType(lines[0], "UL", 1), 0);
  EXPECT_EQ(yzvErrorGet(), 26);
  xqEnableBullets(1);
  EXPECT_EQ(xqTLSetListType(lines[0], "None", 0), 0);  // nothing to remove
  const int steps = xqDocUndoCount(doc);
  ASSERT_EQ(xqTLSetListType(lines[0], "UL", 1), 1);
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  EXPECT_STREQ(xqTLListTypeOf(lines[0]), "UL");
  EXPECT_EQ(Num(para, "StartIndent"), 18);
  EXPECT_NE(xqTLTabFindByName(para, "TabPos"), nullptr);
  EXPECT_EQ(xqTLSetListType(lines[0], "UL", 1), 0);  // already so
  // One undo has to take back the style, the indent and the tab stops together; if any of them
  // were a step of its own, something would be left behind.
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_STREQ(xqTLListTypeOf(lines[0]), "None");
  EXPECT_EQ(para->FindObj("StartIndent"), nullptr);
  EXPECT_EQ(para->FindObj("Tabs"), nullptr);
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_STREQ(xqTLListTypeOf(lines[0]), "UL");
  // Back to no list.
  ASSERT_EQ(xqTLSetListType(lines[0], "None", 0), 1);
  EXPECT_STREQ(xqTLListTypeOf(lines[0]), "None");
}

// "o." can be read as a letter used as a number, but a numbered list would go on with "p.". The
// same label twice therefore makes both items bulleted with the character "o", sharing one style.
TEST_F(ListStyleTest, NumbersThatAreTheSameWordAreBullets) {
  Open({"o. first point", "o. second point"});
  ASSERT_EQ(xqTLDetectLists(lines[0]), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_STREQ(xqTLListTypeOf(lines[size_t(i)]), "UL") << i;
    EXPECT_EQ(Num(xqTLListStyleOf(lines[size_t(i)]), "Char"), 'o') << i;
    // "ForceBullet" must not remain in the paragraph once detection is finished.
    EXPECT_EQ(xqTLParaDict(lines[size_t(i)])->FindObj("ForceBullet"), nullptr);
  }
  EXPECT_EQ(xqTLListStyleOf(lines[0]), xqTLListStyleOf(lines[1]));
}

TEST_F(ListStyleTest, AnItemAloneBetweenParagraphsFurtherLeftIsNoItem) {
  struct Case {
    const char* what;
    std::vector<std::pair<float, std::string>> paras;  // x and text, 14 apart
    std::vector<bool> items;
  };
  // Both cases have the same positions: 50, 72, 72, 50. Only the third paragraph differs, and a
  // second item there is what lets the first one stand.
  const Case cases[] = {
      {"alone", {{50, "Heading"}, {72, "1. Only item"}, {72, "Body text"}, {50, "Next heading"}},
       {false, false, false, false}},
      {"two items", {{50, "Heading"}, {72, "1. First item"}, {72, "2. Second item"}, {50, "Next heading"}},
       {false, true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string content;
    float y = 700;
    for (const auto& [x, t] : c.paras) {
      content += "BT /F1 12 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + t + ") Tj ET\n";
      y -= 14;
    }
    OpenContent(content, c.paras.size());
    xqTLDetectLists(lines[0]);
    for (size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_EQ(xqTLListStyleOf(lines[i]) != nullptr, c.items[i]) << i;
      // A rejected item must lose its label marks as well as its style, or its "1." would still be
      // treated as a label and not as text.
      EXPECT_FALSE(!c.items[i] && xqTLCharIsListLabel(lines[i]->chars[0])) << i;
    }
    xqPageRelease(page);
    xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
  }
}

TEST_F(ListStyleTest, AParagraphBetweenItemsIndentedAsTheirTextJoinsTheItemBefore) {
  Open({"1. one", "more of one", "and more", "2. two"});
  // The middle paragraph has two lines, spaced as the item's.
  ASSERT_EQ(xqTLDeleteChar(lines[1], lines[1]->count - 1), 0);
  ASSERT_FALSE(xqTLEndsPara(lines[1]));
  SDF::Obj* style = xqTLListGetLevelStyle(doc, "OL", 1, 0);
  xqStyleSetListStyle(xqTLParaDict(lines[0]), style);
  xqStyleSetListStyle(xqTLParaDict(lines[3]), style);
  xqTLParaDict(lines[0])->PutNumber("StartIndent", 36);
  // Indented elsewhere, it stays a paragraph of its own.
  xqTLParaDict(lines[1])->PutNumber("StartIndent", 40);
  // The spacing already matches while the indent is 40, so the refusal that follows is due to the
  // indent alone: 40 is too far from the item's 36, while 36.5 is close enough.
  EXPECT_TRUE(xqTLListSpacingMatches(lines[0], lines[1]));
  EXPECT_EQ(xqTLListMergeParas(lines[0]), 0);
  xqTLParaDict(lines[1])->PutNumber("StartIndent", 36.5);
  EXPECT_EQ(xqTLListMergeParas(lines[0]), 1);
  EXPECT_FALSE(xqTLEndsPara(lines[0]));
  EXPECT_EQ(xqTLListStyleOf(lines[1]), style);
  // All three lines now belong to the item's paragraph, including the last one, which was not
  // touched directly.
  EXPECT_EQ(xqTLParaFirstLine(lines[2]), lines[0]);
}

// The reflow counts the items and then rebuilds their labels as tab, number, tab. The text "9." is
// replaced, so from then on the number depends on the stored restart and no longer on what was
// read.
TEST_F(ListStyleTest, TheReflowNumbersAndLabelsTheItems) {
  Open({"1. one", "2. two", "9. nine"});
  ASSERT_EQ(xqTLDetectLists(lines[0]), 3);
  // Counted afresh, the restart stays where the labels jumped.
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  const char* want[] = {"|1.|one~", "|2.|two~", "|9.|nine~"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Chars(lines[size_t(i)]), want[i]) << i;
  // The restart removed, the third item follows the second.
  xqTLParaDict(lines[2])->Erase("ListCountReset");
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  EXPECT_EQ(Chars(lines[2]), "|3.|nine~");
  // Undone (the second reflow joined the first one's step), the text is
  // as it was read, the restart back.
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(Chars(lines[2]), "9. nine~");
  // The restart is stored as a count from 0, so the label "9." gives 8.
  EXPECT_EQ(Num(xqTLParaDict(lines[2]), "ListCountReset"), 8);
  // With lists off the reflow leaves the labels alone.
  xqEnableBullets(0);
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  EXPECT_EQ(Chars(lines[2]), "9. nine~");
}

TEST_F(ListStyleTest, ATabAfterTheLabelMakesAnItemAndTwoTabsInABulletedLineDoNot) {
  // "- Item text": a hyphen is no bullet of its own.
  OpenContent("BT /F1 12 Tf 72 700 Td (- Item text) Tj ET\n", 1);
  EXPECT_EQ(xqTLListDetectLine(lines[0]), nullptr);
  // The blank after it a tab: an item, bulleted by its first character.
  ASSERT_EQ(xqTLDeleteChar(lines[0], 1), 0);
  ASSERT_EQ(xqTLInsertChar(lines[0], 1, kXQCharTab, nullptr, 0, nullptr, nullptr), 0);
  ASSERT_EQ(Chars(lines[0]).substr(0, 6), "-|Item");
  SDF::Obj* style = xqTLListDetectLine(lines[0]);
  ASSERT_NE(style, nullptr);
  EXPECT_STREQ(style->FindObj("ListType")->GetName(), "UL");
  EXPECT_EQ(Num(style, "Char"), '-');
  // A second tab in the line: a table row, not an item.
  ASSERT_EQ(xqTLInsertChar(lines[0], 6, kXQCharTab, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(xqTLListDetectLine(lines[0]), nullptr);
}

TEST_F(ListStyleTest, AParagraphTaggedAsAnotherListBodyStaysOutOfTheItem) {
  for (int tagged = 0; tagged < 3; ++tagged) {
    // A paragraph of two lines starts where the item's text does, spaced
    // as the item's lines (no item after it, whose stray paragraphs are
    // joined by a pass of their own).
    OpenContent("BT /F1 12 Tf 72 700 Td (1. one) Tj ET\nBT /F1 12 Tf 85.344 686 Td (more of one) Tj ET\n"
                "BT /F1 12 Tf 85.344 672 Td (and more) Tj ET\n",
                3);
    ASSERT_EQ(xqTLDeleteChar(lines[1], lines[1]->count - 1), 0);
    // The characters point at these two local dictionaries without owning them, so the pointers
    // are cleared at the end of each round, before the dictionaries go out of scope.
    SDF::Dict bodyA, bodyB;
    bodyA.PutName("S", "LBody");
    bodyB.PutName("S", "LBody");
    // 1: two bodies; 2: one body over both, which joins as untagged text does.
    if (tagged) {
      lines[0]->chars[0]->structItem = &bodyA;
      lines[1]->chars[0]->structItem = tagged == 1 ? &bodyB : &bodyA;
    }
    SDF::Obj* style = xqTLListDetectLine(lines[0]);
    ASSERT_NE(style, nullptr);
    // Takes the indent from the detected style itself, so the paragraph lines up exactly with the
    // item's body and only the tagging can keep them apart.
    xqTLParaDict(lines[1])->PutNumber("StartIndent", style->FindObj("StartIndent")->GetNumber());
    xqTLDetectLists(lines[0]);
    // Untagged text (0) and one shared body (2) join the item; two different bodies (1) keep the
    // paragraph separate even though indent and spacing fit.
    EXPECT_EQ(xqTLParaFirstLine(lines[1]) == lines[0], tagged != 1) << tagged;
    for (XQTextLine* l : lines) {
      for (int i = 0; i < l->count; ++i) l->chars[i]->structItem = nullptr;
    }
    xqPageRelease(page);
    xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
  }
}

}  // namespace
}  // namespace kyv::Qestra
