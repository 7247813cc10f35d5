#include "Qestra/xqd/xqd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Filters/Filter.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/ResourceFile.h"
#include "Qestra/xqd/xqnametree.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::XqdTest;

TEST_F(XqdTest, SecondInitKeepsTheFirstContextAndItsSettings) {
  XQGlobal* first = xqdGetGlobal();
  xqSetDoTabs(1);
  EXPECT_EQ(xqdInit(), 0);
  EXPECT_EQ(xqdGetGlobal(), first);
  EXPECT_EQ(xqGetDoTabs(), 1);
}

TEST_F(XqdTest, InitialSettingsAndColours) {
  EXPECT_EQ(xqGetGalleyFit(), 1);
  EXPECT_EQ(xqGetScaleText(), 1);
  EXPECT_EQ(xqGetFlagEdits(), 1);
  EXPECT_EQ(xqGetSoftHyphenJustify(), 1);
  EXPECT_EQ(xqGetUpdateModDate(), 0);
  EXPECT_STREQ(xqGetFallbackFontName(), "Arial");
  EXPECT_STREQ(xqGetTempFolder(), "");
  const XQColour* invisible = xqGetInvisibleColour();
  ASSERT_NE(invisible, nullptr);
  EXPECT_EQ(invisible->type, 2);
  EXPECT_EQ(invisible->count, 3);
  EXPECT_FLOAT_EQ(invisible->c[1], 0.6392f);
  EXPECT_FLOAT_EQ(xqGetFormFieldOpacity(), 0.75f);
  EXPECT_FLOAT_EQ(xqGetFormFieldColour()->c[0], 0.86666667f);
}

TEST_F(XqdTest, SettersFollowTheirOwnRules) {
  xqSetDoBullets(1);
  EXPECT_EQ(xqGetDoBullets(), 0);  // list detection stays off
  EXPECT_EQ(xqSetDoColumns(1), 0);
  EXPECT_EQ(xqSetDoColumns(1), 1);
  EXPECT_TRUE(xqGetAllGlyphsPresent());
  xqSetGlyphsMissing(1);
  EXPECT_FALSE(xqGetAllGlyphsPresent());
  EXPECT_EQ(xqSetJustifyLocked(7), 0);
  EXPECT_EQ(xqGetJustifyLocked(), 1);
  EXPECT_TRUE(xqSetFlagEdits(0));
  EXPECT_FALSE(xqSetFlagEdits(1));
  // The settings the command server and the galley library keep here.
  EXPECT_EQ(xqGetServerSaving(), 1);
  EXPECT_EQ(xqSetServerSaving(0), 1);
  EXPECT_EQ(xqSetServerSaving(1), 0);
  EXPECT_EQ(xqSetReplaceFontMissing(1), 0);
  EXPECT_EQ(xqGetLayoutLimit(), 4000000);
  EXPECT_EQ(xqGetHelveticaArial(), 1);
  xqSetHelveticaArial(0);
  EXPECT_EQ(xqGetHelveticaArial(), 0);
  EXPECT_EQ(xqGetLayoutToolkitFlag(), 1);
  xqSetLayoutToolkitFlag(5);
  EXPECT_EQ(xqGetLayoutToolkitFlag(), 1);
  xqSetLayoutToolkitFlag(0);
  EXPECT_EQ(xqGetLayoutToolkitFlag(), 0);
  EXPECT_EQ(xqGetExportSaving(), 0);
  EXPECT_EQ(xqSetDoBidi(1), 0);
}

TEST_F(XqdTest, ReplacementColoursAreHeldAsCopies) {
  EXPECT_EQ(xqGetReplaceFillColour(), nullptr);
  XQColour base{2, 3, {0, 0, 1, 0}, nullptr, 0, {}};
  XQColour red{2, 3, {1, 0, 0, 0}, &base, 0, {}};
  xqSetReplaceFillColour(&red);
  red.c[0] = 0.5f;  // the caller's record may change or go
  ASSERT_NE(xqGetReplaceFillColour(), nullptr);
  EXPECT_FLOAT_EQ(xqGetReplaceFillColour()->c[0], 1);
  EXPECT_EQ(xqGetReplaceFillColour()->alternate, nullptr);
  EXPECT_EQ(xqGetReplaceStrokeColour(), nullptr);
  xqSetReplaceStrokeColour(&base);
  EXPECT_FLOAT_EQ(xqGetReplaceStrokeColour()->c[2], 1);
  xqSetReplaceFillColour(nullptr);
  EXPECT_EQ(xqGetReplaceFillColour(), nullptr);
}

TEST_F(XqdTest, ObjectIdentifiersAreReserved) {
  xqResetObjectIds();
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(xqNextObjectId(), uint32_t(i));
  xqReserveObjectId(10);  // counter at 4
  EXPECT_EQ(xqNextObjectId(), 11u);
  xqReserveObjectId(10);  // counter at 12: unchanged
  EXPECT_EQ(xqNextObjectId(), 12u);
}

// A walk takes numbers a block at a time: what it leaves goes back while
// nothing was taken after the block, so that numbers run on as if taken
// one by one; after another taking, the rest stays used, never given twice.
TEST_F(XqdTest, ObjectIdentifiersTakenInABlockGoBackUnused) {
  xqResetObjectIds();
  const uint32_t first = xqTakeObjectIds(100);
  EXPECT_EQ(first, 1u);
  xqGiveBackObjectIds(first + 3, first + 100);
  EXPECT_EQ(xqNextObjectId(), 4u);
  const uint32_t block = xqTakeObjectIds(100);
  EXPECT_EQ(block, 5u);
  EXPECT_EQ(xqNextObjectId(), 105u);
  xqGiveBackObjectIds(block + 1, block + 100);
  EXPECT_EQ(xqNextObjectId(), 106u);
}

// A worker thread runs its documents under a copy of the settings of the
// thread that started it: what its edits and saves switch for their
// duration is never seen by another thread, nor left behind.
TEST_F(XqdTest, AWorkerThreadRunsUnderItsOwnCopyOfTheSettings) {
  xqSetDoTabs(1);
  xqSetFlagEdits(1);
  const XQThreadSettings::Copy copy = XQThreadSettings::Current();
  int seen_tabs = -1, seen_after = -1, flag_in_worker = -1;
  std::thread worker([&] {
    {
      XQThreadSettings own(copy);
      seen_tabs = xqGetDoTabs();
      xqSetFlagEdits(0);
      flag_in_worker = xqGetFlagEdits();
    }
    // Past its scope the thread reads the context's settings again.
    seen_after = xqGetFlagEdits();
  });
  worker.join();
  EXPECT_EQ(seen_tabs, 1);
  EXPECT_EQ(flag_in_worker, 0);
  EXPECT_EQ(seen_after, 1);
  EXPECT_EQ(xqGetFlagEdits(), 1);
  EXPECT_EQ(xqGetDoTabs(), 1);
}

TEST(XqdContext, GettersAnswerWithoutAContext) {
  xqdTerm();
  EXPECT_FALSE(xqdIsInitialised());
  EXPECT_EQ(xqGetAutoReflow(), 1);  // the initial value, not a crash
  EXPECT_EQ(xqGetJustifyOverflow(), 0);
  EXPECT_EQ(xqSetAutoReflow(0), 0);
  EXPECT_EQ(xqNameIntern("Type"), nullptr);
}

TEST(XqdContext, FailedInitLeavesNothingAndALaterInitTriesAgain) {
  xqdTerm();
  for (int step = 1; step <= 7; ++step) {
    xqdSetInitFaultStep(step);
    EXPECT_EQ(xqdInit(), 4) << step;
    EXPECT_FALSE(xqdIsInitialised()) << step;
    EXPECT_EQ(xqdGetGlobal(), nullptr) << step;
  }
  xqdSetInitFaultStep(0);
  EXPECT_EQ(xqdInit(), 0);
  EXPECT_TRUE(xqdIsInitialised());
  EXPECT_NE(xqGetUnicodeTable()[147], nullptr);
  xqdTerm();
  yzvErrorClear();
}

TEST(XqdContext, ColourForIndex) {
  struct Case {
    int index;
    float r, g, b;
  } cases[] = {{0, 255, 204, 204}, {1, 204, 255, 255}, {2, 204, 255, 204}, {6, 212.5f, 170, 170}};
  for (const Case& c : cases) {
    float rgb[3];
    xqColourForIndex(c.index, rgb);
    EXPECT_NEAR(rgb[0], c.r, 0.01f) << c.index;
    EXPECT_NEAR(rgb[1], c.g, 0.01f) << c.index;
    EXPECT_NEAR(rgb[2], c.b, 0.01f) << c.index;
  }
}

TEST(XqdContext, ResourceOutsideTheFoldersIsNotOpenedByItsBareName) {
  // A file of that name in the working folder must not be picked up.
  const std::filesystem::path here = std::filesystem::current_path();
  const std::string name = "xqd_resource_probe.txt";
  std::ofstream(here / name) << "x";
  char* full = reinterpret_cast<char*>(1);
  Filters::Filter* stream = xqdOpenResource(name.c_str(), &full);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(full, nullptr);
  EXPECT_EQ(yzvErrorGet(), 5);
  std::filesystem::remove(here / name);

  const std::string folder = ::testing::TempDir() + "xqd_resources";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/" + name) << "x";
  xqdAddResourceFolder(folder);
  stream = xqdOpenResource(name.c_str(), &full);
  xqdClearResourceFolders();
  ASSERT_NE(stream, nullptr);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(std::string(full), folder + "/" + name);
  delete stream;
  std::free(full);
  yzvErrorClear();
}

}  // namespace
}  // namespace kyv::Qestra
