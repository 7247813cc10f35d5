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

TEST(NumberTest, WritesIntegersPlainAndRealsShort) {
  EXPECT_EQ(objtest::WriteToString(Number(3)), "3");
  EXPECT_EQ(objtest::WriteToString(Number(3.14159265)), "3.14159");
  EXPECT_EQ(objtest::WriteToString(Number(0.1234567)), "0.123457");
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
