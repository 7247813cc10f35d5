// Small document routines: destinations from descriptions (pages checked
// against the document), encoder quality, the PDF signature test, export
// tiles and dotted names.
#include <gtest/gtest.h>

#include <string>

#include "PDF/DocumentUtilityRoutines.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace {

TEST(DocumentUtilityRoutinesTest, FitTypesAndDestinations) {
  struct Fit {
    const char* name;
    Int32 type;
  } fits[] = {{"XYZ", 0}, {"Fit", 1},  {"FitH", 2},  {"FitV", 3},  {"FitR", 4},  {"FitB", 5},
              {"FitBH", 6}, {"FitBV", 7}, {"Named", 8}, {"Fitz", 9}, {"Other", 9}};
  // 9 stands for any name not known. "Fitz" shows that the whole name is compared, not just a
  // leading "Fit".
  for (const Fit& f : fits) EXPECT_EQ(DestinationFitType(StringRef(f.name)), f.type) << f.name;
  SDF::Dict action;
  // The last argument is the document's page count. Page "3" counts from 1 and is stored as index
  // 2, followed by the fit name and the one coordinate FitBH takes.
  ASSERT_TRUE(PutDestinationFromDescription(&action, "FitBH", {{"Page", "3"}, {"Top", "700"}}, 5));
  SDF::Obj* d = action.FindObj("D");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->Size(), 3);
  EXPECT_EQ(d->GetAt(0)->GetNumber(), 2);
  EXPECT_STREQ(d->GetAt(1)->GetName(), "FitBH");
  EXPECT_EQ(d->GetAt(2)->GetNumber(), 700);
  // No page, a page beyond the document, page 0 or a negative page: nothing.
  for (const char* page : {"", "6", "0", "-3", "2.5"}) {
    SDF::Dict other;
    std::vector<std::pair<std::string, std::string>> params = {{"Top", "1"}};
    // The empty entry stands for a description with no Page key at all.
    if (*page) params.push_back({"Page", page});
    EXPECT_FALSE(PutDestinationFromDescription(&other, "FitH", params, 5)) << page;
    EXPECT_EQ(other.FindObj("D"), nullptr) << page;
  }
  SDF::Dict named;
  // A named destination needs no page.
  EXPECT_TRUE(PutDestinationFromDescription(&named, "Named", {{"Name", "chapter1"}}, 1));
  EXPECT_NE(named.FindObj("D"), nullptr);
}

TEST(DocumentUtilityRoutinesTest, QualitySignatureTilesAndNames) {
  // Quality is held within 10 to 100; without hints the given default is returned.
  for (auto [given, want] : std::vector<std::pair<double, Int32>>{{5, 10}, {150, 100}, {75, 75}}) {
    SDF::Dict hints;
    hints.PutNumber("Quality", given);
    EXPECT_EQ(EncoderQuality(&hints, 80), want);
  }
  EXPECT_EQ(EncoderQuality(nullptr, 80), 80);
  std::string buffer(2048, ' ');
  EXPECT_FALSE(LooksLikePdf(reinterpret_cast<const UInt8*>("%PD"), 3));
  // The signature must lie wholly in the first 1,024 bytes: at 1020 it ends with byte 1023, at
  // 1021 it runs one byte over.
  buffer.replace(1020, 4, "%PDF");
  EXPECT_TRUE(LooksLikePdf(reinterpret_cast<const UInt8*>(buffer.data()), buffer.size()));
  std::string later(2048, ' ');
  later.replace(1021, 4, "%PDF");
  EXPECT_FALSE(LooksLikePdf(reinterpret_cast<const UInt8*>(later.data()), later.size()));
  Int32 x = 0, y = 0, w = 0, h = 0;
  // A width of 250 cut into tiles of 100 gives columns at 0, 100 and 200, the last only 50 wide.
  // Column 3 would start at 300, outside the image.
  ASSERT_TRUE(SelectExportTile(250, 100, 100, 0, 2, 0, x, y, w, h));
  EXPECT_EQ(x, 200);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 100);
  EXPECT_FALSE(SelectExportTile(250, 100, 100, 0, 3, 0, x, y, w, h));
  // Empty parts from leading, doubled or trailing dots are dropped.
  EXPECT_EQ(SplitDottedName(StringRef(".a..b.")), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
