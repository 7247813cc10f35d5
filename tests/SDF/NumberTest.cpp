#include "SDF/Number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "SDF/OriginalStringNumber.h"
#include "ObjTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using objtest::LazyDoc;

TEST(NumberTest, SetNumberMarksOnlyWhenTheValueChanges) {
  LazyDoc doc;
  Indirect* dict = doc.Doc()->CreateIndirectDict();
  Obj* number = dict->PutNumber("N", 2.0);
  dict->ClearDirty();
  number->SetNumber(2.0);
  EXPECT_FALSE(dict->IsDirty());
  number->SetNumber(3.0);
  EXPECT_TRUE(dict->IsDirty());

  // A NaN never equals, so every NaN marks.
  number->SetNumber(std::nan(""));
  dict->ClearDirty();
  number->SetNumber(std::nan(""));
  EXPECT_TRUE(dict->IsDirty());

  dict->ClearDirty();
  number->SetNumberNoSetDirty(5);
  EXPECT_EQ(number->GetNumber(), 5);
  EXPECT_FALSE(dict->IsDirty());
}

TEST(NumberTest, OriginalStringNumberClonesAsAPlainNumber) {
  OriginalStringNumber number(1.5, "1.50", 4);
  EXPECT_EQ(number.GetOriginalText().ToStdString(), "1.50");
  EXPECT_TRUE(number.IsNumber());
  std::unique_ptr<Obj> copy(number.Clone());
  EXPECT_EQ(copy->GetNumber(), 1.5);
  EXPECT_EQ(dynamic_cast<OriginalStringNumber*>(copy.get()), nullptr);
}

// Integers plainly, reals short; but a value of up to 10 significant digits
// (as a file writes them) keeps every digit: a save rounded a pattern's
// matrix (267.3312 to 267.331) and a form's box, and moved what they draw
// on a page nobody edited. A value computed in floating point needs more
// and is written short.
TEST(NumberTest, WritesIntegersPlainRealsShortAndAFilesDigitsAsTheyWere) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {3, "3"},
      {-12, "-12"},
      {0.5, "0.5"},
      {267.3312, "267.3312"},
      {400.9327, "400.9327"},
      {0.000008, "0.000008"},
      {-0.0000123456789, "-0.0000123456789"},
      {55.11708, "55.11708"},
      {719.0634, "719.0634"},
      {123456789.5, "123456789.5"},
      {0.1234567, "0.1234567"},
      {3.14159265, "3.14159265"},
      {3.14159265358979, "3.14159"},
      {1.0 / 3, "0.333333"},
      {double(148.876f), "148.876"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(objtest::WriteToString(Number(c.value)), c.text) << c.value;
  }
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
