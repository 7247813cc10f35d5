/*
 * Runs the page loop over a five-page document and checks which pages it visits, in what order,
 * and what it leaves in the state and the result element. The fixture parses a command,
 * getPageRange turns it into a range, and forEachPage hands each page to a callback that records
 * through its user pointer. Commands count pages from 1, while callbacks receive indexes from 0.
 * The remaining tests cover a callback that stops early, a load that fails, and the copies saved
 * while pages are being modified.
 */
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/pelmorserver/PageLoop.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerFixture.h"
#include "Qestra/pelmorserver/StateStepper.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/pelmorserver/ObjectLookup.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/xqd/xqdoc.h"

namespace kyv::Qestra::test {
namespace {

// A state over a fixture, as the driver sets one up.
class PageLoopTest : public StateTest {
protected:
  void SetUp() override {
    StateTest::SetUp();
    LoadWithOneResult(ServerData("five_pages.pdf"));
  }
  void TearDown() override {
    ezxml_free(command);
    StateTest::TearDown();
  }
  // The parsed tree points into the buffer it was parsed from, so text is a member that outlives
  // command, and the old tree is freed before text is overwritten. The first call frees a null
  // pointer, which ezxml accepts.
  void Command(const std::string& xml) {
    ezxml_free(command);
    text = xml;
    command = ezxml_parse_str(text.data(), text.size());
  }
  std::vector<int32_t> Visit(const PageRange& range, bool reverse) {
    std::vector<int32_t> pages;
    forEachPage(&state, range, reverse, false, command, result,
                [](ServerState*, int32_t page, ezxml_t, ezxml_t, void* user) -> int32_t {
                  static_cast<std::vector<int32_t>*>(user)->push_back(page);
                  return 0;
                },
                &pages);
    return pages;
  }
  ezxml_t command = nullptr;
  std::string text;
};

// RestrictTo goes by page number, so Odd gives indexes 0, 2, 4. LastPage-2 is page 3 of 5, so the
// visit ends at index 2.
TEST_F(PageLoopTest, RangesParitiesAndDirections) {
  struct Case {
    const char* xml;
    bool reverse;
    std::vector<int32_t> pages;
    std::vector<std::string> statuses;
  };
  const Case cases[] = {
      {"<C/>", false, {0, 1, 2, 3, 4}, {}},
      {"<C><StartPage>0</StartPage></C>", false, {0, 1, 2, 3, 4}, {"Warning:8"}},
      {"<C><EndPage>9</EndPage></C>", false, {0, 1, 2, 3, 4}, {"Warning:8"}},
      {"<C><StartPage>2</StartPage><EndPage>LastPage</EndPage></C>", false, {1, 2, 3, 4}, {}},
      {"<C><EndPage>LastPage-2</EndPage></C>", false, {0, 1, 2}, {}},
      {"<C><RestrictTo>Odd</RestrictTo></C>", false, {0, 2, 4}, {}},
      {"<C><RestrictTo>Even</RestrictTo></C>", false, {1, 3}, {}},
      {"<C><StartPage>3</StartPage></C>", true, {4, 3, 2}, {}},
      {"<C><RestrictTo>O</RestrictTo></C>", true, {4, 2, 0}, {}},
      // Start after end, or past the last page: nothing, with a warning.
      {"<C><StartPage>4</StartPage><EndPage>2</EndPage></C>", false, {}, {"Warning:8"}},
      {"<C><StartPage>12</StartPage></C>", false, {}, {"Warning:8"}},
      {"<C><StartPage>x</StartPage></C>", false, {0, 1, 2, 3, 4}, {"Warning:8"}},
  };
  for (const Case& c : cases) {
    // Statuses gather on the result element, so each case gets a new one; currentResult must
    // follow it, or it would point at freed memory.
    ezxml_free(ezxml_cut(result));
    result = ezxml_add_child(state.resultsRoot, "Result", 0);
    state.currentResult = result;
    Command(c.xml);
    const PageRange range = getPageRange(&state, command);
    EXPECT_EQ(Visit(range, c.reverse), c.pages) << c.xml;
    EXPECT_EQ(Statuses(result), c.statuses) << c.xml;
  }
}

TEST_F(PageLoopTest, CallbackStoppingWithoutErrorEndsTheLoopWithZero) {
  Command("<C/>");
  int calls = 0;
  const int32_t rc = forEachPage(&state, getPageRange(&state, command), false, false, command, result,
                                 [](ServerState*, int32_t, ezxml_t, ezxml_t, void* user) -> int32_t {
                                   // The second call returns 31, which ends the loop but is not
                                   // passed on as its return value.
                                   return ++*static_cast<int*>(user) == 2 ? 31 : 0;
                                 },
                                 &calls);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(calls, 2);
}

TEST_F(PageLoopTest, FailedLoadKeepsTheCurrentDocument) {
  YZVDoc* before = state.doc;
  // The old document must survive until a new one has loaded: both the pointer and its page count
  // are checked.
  EXPECT_NE(loadDocument(&state, "/nonexistent/missing.pdf"), 0);
  EXPECT_EQ(state.doc, before);
  EXPECT_EQ(yzvDocPageCount(state.doc), 5);
}

TEST_F(PageLoopTest, IntermediateSavesEveryIntervalOfModifiedPagesAndOnceAtTheEnd) {
  state.saveInterval = 2;
  Command("<C/>");
  struct Seen {
    std::vector<std::string> paths;
  } seen;
  forEachPage(&state, getPageRange(&state, command), false, true, command, result,
              [](ServerState* s, int32_t, ezxml_t, ezxml_t, void* user) -> int32_t {
                auto* seen = static_cast<Seen*>(user);
                // The path is noted before this page is marked modified, so paths[2] shows the
                // save that followed the first two pages.
                seen->paths.push_back(s->intermediatePath);
                xqDocMarkModified(serverEngineDocument(s));
                return 0;
              },
              &seen);
  // Saved before pages 3 and 5, and at the end; each copy replaces the last.
  ASSERT_EQ(seen.paths.size(), 5u);
  EXPECT_TRUE(seen.paths[0].empty());
  EXPECT_FALSE(seen.paths[2].empty());
  EXPECT_NE(seen.paths[2], seen.paths[4]);
  EXPECT_FALSE(state.intermediatePath.empty());
  // Only the fifth page was modified since the previous save, fewer than the interval of 2, yet
  // the end of the loop still saves it.
  EXPECT_NE(state.intermediatePath, seen.paths[4]);
  EXPECT_EQ(yzvDocPageCount(state.doc), 5);
}

}  // namespace
}  // namespace kyv::Qestra::test
