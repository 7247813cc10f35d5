/*
 * Checks that setting a Bool inside a dictionary marks the owning indirect object only when the
 * new value differs from the stored one.
 */
#include "SDF/Bool.h"

#include <gtest/gtest.h>

#include "ObjTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

TEST(BoolTest, SetBoolMarksOnlyWhenTheValueChanges) {
  objtest::LazyDoc doc;
  Indirect* dict = doc.Doc()->CreateIndirectDict();
  Obj* flag = dict->PutBool("B", true);
  dict->ClearDirty();
  flag->SetBool(true);
  EXPECT_FALSE(dict->IsDirty());
  flag->SetBool(false);
  EXPECT_TRUE(dict->IsDirty());
  EXPECT_FALSE(flag->GetBool());
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
