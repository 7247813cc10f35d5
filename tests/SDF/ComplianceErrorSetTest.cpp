/*
 * Checks that error codes are kept with the set of object numbers they concern, with or without a
 * limit per code.
 */
#include "SDF/ComplianceErrorSet.h"

#include <gtest/gtest.h>

#include "Common/RefPtr.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

TEST(ComplianceErrorSetTest, RecordsCodesAndObjectNumbersUpToTheLimit) {
  ComplianceErrorSet set(2);
  set.Add(10);
  EXPECT_TRUE(set.Has(10));
  EXPECT_TRUE(set.GetObjects(10).empty());
  set.AddForObjNum(321, 7);
  set.AddForObjNum(321, 7);
  set.AddForObjNum(321, 3);
  // With a limit of 2, the repeated 7 takes no second place, so 3 still fits and 9 is dropped.
  // Size counts the codes 10 and 321, not the objects.
  set.AddForObjNum(321, 9);
  EXPECT_EQ(set.GetObjects(321), (std::set<UInt32>{3, 7}));
  EXPECT_EQ(set.Size(), 2u);
  EXPECT_FALSE(set.Has(11));

  ComplianceErrorSet unlimited;
  for (UInt32 i = 0; i < 100; ++i) unlimited.AddForObjNum(12, i);
  EXPECT_EQ(unlimited.GetObjects(12).size(), 100u);
}

TEST(ComplianceErrorSetTest, ObjectsAreRecordedByTheirIndirectObject) {
  RefPtr<SDF::SDFDoc> doc(new SDF::SDFDoc());
  SDF::Indirect* page = doc->GetImpl()->AddObj(new SDF::Dict());
  SDF::Obj* inner = page->PutDict("Resources");
  ComplianceErrorSet set;
  set.AddForObj(62116, inner);
  EXPECT_EQ(set.GetObjects(62116), (std::set<UInt32>{page->GetObjNum()}));
  // Has no indirect object to name, so the code is recorded without a number.
  SDF::Dict loose;
  set.AddForObj(841, &loose);
  EXPECT_TRUE(set.Has(841));
  EXPECT_TRUE(set.GetObjects(841).empty());
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
