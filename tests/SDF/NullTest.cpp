/*
 * Checks that the null object a document shares reports itself as a dummy, while a free-standing
 * null and a clone of the shared one do not.
 */
#include "SDF/Null.h"

#include <gtest/gtest.h>

#include <memory>

#include "ObjTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

TEST(NullTest, OnlyTheDocumentsSharedNullIsADummy) {
  objtest::LazyDoc doc;
  Null* shared = doc.Impl()->GetSharedNull();
  EXPECT_TRUE(shared->IsDummy());
  EXPECT_TRUE(shared->IsNull());
  EXPECT_EQ(shared->GetType(), kNull);
  EXPECT_FALSE(Null().IsDummy());
  std::unique_ptr<Obj> copy(shared->Clone());
  EXPECT_FALSE(copy->IsDummy());
  EXPECT_EQ(objtest::WriteToString(*copy), "null");
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
