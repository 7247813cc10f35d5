// Tab stops of a paragraph dictionary: set, found and typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtltab.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using XqdTestTab = test::XqdTest;

// The two offsets bracket the matching tolerance: 0.005 from the stop at 100 counts as the same
// stop, 0.02 does not. A match hands back the existing object with its type overwritten.
TEST(TabTest, AStopNearlyAtAnotherChangesItsTypeInsteadOfAddingOne) {
  SDF::Dict para;
  SDF::Obj* first = xqTLTabSet(&para, 'L', 100);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(xqTLTabSet(&para, 'R', 100.005f), first);
  EXPECT_EQ(xqTLTabGetStops(&para)->Size(), 1u);
  EXPECT_EQ(xqTLTabGetType(first), 'R');
  xqTLTabSet(&para, 'C', 100.02f);
  EXPECT_EQ(xqTLTabGetStops(&para)->Size(), 2u);
}

TEST(TabTest, TheNextStopLiesBeyondTheTolerance) {
  SDF::Dict para;
  xqTLTabSet(&para, 'L', 100);
  xqTLTabSet(&para, 'D', 150);
  // The stop at 100 is 0.04 ahead of 99.96 and is passed over as already reached, so the search
  // goes on to 150. This tolerance is wider than the one for setting a stop, where 0.02 already
  // makes a new one.
  EXPECT_EQ(xqTLTabGetPos(xqTLTabNextAfter(&para, 99.96f)), 150);
  EXPECT_EQ(xqTLTabGetPos(xqTLTabNextAfter(&para, 20)), 100);
  EXPECT_EQ(xqTLTabNextAfter(&para, 160), nullptr);
  EXPECT_EQ(xqTLTabFindAt(&para, 0, 5), nullptr);
  // The stop at 150 is 1 away from 149, within the allowed 2. From 0 with 5 allowed, the nearest
  // stop is 100 away and nothing is found.
  EXPECT_EQ(xqTLTabGetType(xqTLTabFindAt(&para, 149, 2)), 'D');
}

TEST(TabTest, MissingKeysReadAsTheirDefaults) {
  SDF::Dict tab;
  EXPECT_EQ(xqTLTabGetType(&tab), 'L');
  EXPECT_EQ(xqTLTabGetPos(&tab), 0);
  EXPECT_EQ(xqTLTabGetLeader(&tab), 0);
  EXPECT_EQ(xqTLTabInheritsFID(&tab), 1);
  // An unknown type name reads the same as a missing one, as a left tab.
  tab.PutName("Type", "Sideways");
  EXPECT_EQ(xqTLTabGetType(&tab), 'L');
  SDF::Dict para;
  SDF::Obj* named = xqTLTabEnsureNamed(&para, 'R', 30, "RTabPos");
  // The name decides, not the position: asking again at 60 returns the stop made at 30.
  EXPECT_EQ(xqTLTabEnsureNamed(&para, 'R', 60, "RTabPos"), named);
  EXPECT_EQ(xqTLTabFindByName(&para, "RTabPos"), named);
  xqTLTabRemoveAll(&para);
  // With the stops removed the getter returns null, not an empty array, so a caller has to check
  // before asking for the size.
  EXPECT_EQ(xqTLTabGetStops(&para), nullptr);
}

// Lines with and without tab characters: a run carrying "TabLeader" counts
// as a tab, but only a filled leader (one character of several glyphs) or
// a list style counts as a list or leader.
TEST_F(XqdTestTab, LinesKnowTheirTabsLeadersAndLists) {
  const std::string content =
      "BT /F1 12 Tf 20 700 Td (Plain) Tj ET\n"
      "BT /F1 12 Tf 20 650 Td (Dots) Tj ET\n"
      "/QestraObject << /Type /TextAttribs /TabLeader 1 /Len 3 >> DP\n"
      "BT /F1 12 Tf 60 650 Td (...) Tj ET\n"
      "/TextAttribsEnd MP\n"
      "BT /F1 12 Tf 100 650 Td (9) Tj ET\n";
  // The objects refer to each other by their place in this list (contents 4, font 5), so
  // reordering them breaks the references.
  const std::string file = test::WriteTemp(
      "xqd_tab_lines.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                     test::Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  XQDoc* doc = xqDocOpen(file.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  const std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), 2u);
  struct Case {
    const char* what;
    XQTextLine* line;
    bool tab, listOrLeader;
  };
  // The leader here is three separate dots, so the second line has a tab but no filled leader. A
  // null line answers false to both questions.
  for (const Case& c : {Case{"plain line", lines[0], false, false}, Case{"leader run", lines[1], true, false},
                        Case{"no line", nullptr, false, false}}) {
    EXPECT_EQ(xqTLLineHasTabChar(c.line), c.tab) << c.what;
    EXPECT_EQ(xqTLLineHasListOrLeader(c.line), c.listOrLeader) << c.what;
  }
  // A list style on the paragraph makes the plain line a list line.
  SDF::Obj* para = xqTLSetParaDict(lines[0], nullptr);
  ASSERT_TRUE(para && para->IsDict());
  SDF::Obj* style = para->PutDict("ListStyle");
  style->PutName("Type", "ListStyle");
  EXPECT_TRUE(xqTLLineHasListOrLeader(lines[0]));
  EXPECT_FALSE(xqTLLineHasTabChar(lines[0]));
  // The page is released before the document it came from is freed.
  xqPageRelease(page);
  xqDocFree(doc);
}

}  // namespace
}  // namespace kyv::Qestra
