#include "SDF/NNTreeIterator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Common/Exception.h"
#include "DocTestSupport.h"
#include "SDF/Indirect.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "SaveTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

// A name tree: root 4 with kids 5 (empty leaf), 6 (a..c) and 7 (m..z);
// 7 also lists the root among its kids' ancestors through 8.
RefPtr<SDFDoc> TreeDoc() {
  return savetest::Open(
      doctest::PagesFile(1)
          .Obj(4, "<< /Kids [5 0 R 6 0 R 7 0 R] >>")
          .Obj(5, "<< /Names [] /Limits [(a) (a)] >>")
          .Obj(6, "<< /Names [(a) 1 (ab) 2 (c) null] /Limits [(a) (c)] >>")
          .Obj(7, "<< /Kids [4 0 R 8 0 R] /Limits [(m) (z)] >>")
          .Obj(8, "<< /Names [(m) 13 (z) 26] >>")
          .Obj(9, "<< /Names [(a) 1 (b)] >>")
          .Obj(10, "<< /Nums [1 (one) (two) 2] >>")
          .Build());
}

Obj* Find(NTreeNode& pos, Obj* root, Obj* key) {
  std::set<const Obj*> visited;
  return pos.FindImpl(visited, root, key);
}

TEST(NNTreeIteratorTest, FindsKeysThroughKidsAndLimitsAndRecordsThePath) {
  RefPtr<SDFDoc> doc = TreeDoc();
  Obj* root = doc->GetObj(4);
  NTreeNode pos(true);
  // The first entry comes from the first leaf that has one.
  Obj* first = Find(pos, root, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetNumber(), 1);
  EXPECT_EQ(pos.Indices(), (std::vector<Int32>{1, 0}));
  EXPECT_EQ(pos.LeafFlags(), (std::vector<bool>{false, true}));

  Str ab("ab");
  NTreeNode by_key(true);
  ASSERT_NE(Find(by_key, root, &ab), nullptr);
  EXPECT_EQ(by_key.Value()->GetNumber(), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(by_key.Key()->GetBuffer()), 2), "ab");

  // z is found in 8 under 7, whose kid 4 is an ancestor: that branch ends.
  Str z("z");
  NTreeNode deep(true);
  ASSERT_NE(Find(deep, root, &z), nullptr);
  EXPECT_EQ(deep.Value()->GetNumber(), 26);
  EXPECT_EQ(deep.Indices(), (std::vector<Int32>{2, 1, 2}));

  // A null value counts as absent; a missing key leaves the position empty.
  for (const char* missing : {"c", "b", "zz"}) {
    Str key(missing);
    NTreeNode none(true);
    EXPECT_EQ(Find(none, root, &key), nullptr) << missing;
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_THROW(none.Value(), Common::Exception);
  }
}

TEST(NNTreeIteratorTest, KeysOrderByValueAndByBytesWithPrefixFirst) {
  Str empty("");
  Str a("a");
  Str ab("ab");
  Str high("\xff");
  Number one(1);
  Number two(2.5);
  EXPECT_LT(NTreeNode::CompareKeys(&empty, &a), 0);
  EXPECT_LT(NTreeNode::CompareKeys(&a, &ab), 0);
  EXPECT_GT(NTreeNode::CompareKeys(&high, &ab), 0);
  EXPECT_EQ(NTreeNode::CompareKeys(&ab, &ab), 0);
  EXPECT_LT(NTreeNode::CompareKeys(&one, &two), 0);
}

TEST(NNTreeIteratorTest, MalformedLeavesFailWithTheirMessages) {
  RefPtr<SDFDoc> doc = TreeDoc();
  Str b("b");
  NTreeNode odd(true);
  try {
    Find(odd, doc->GetObj(9), &b);
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(),
                 "The size of Names/Nums array in the name/number tree is not an even number");
  }
  Number two(2);
  NTreeNode nums(false);
  try {
    Find(nums, doc->GetObj(10), &two);
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Wrong type of the the key in the name/number tree");
  }
  Number one(1);
  NTreeNode found(false);
  ASSERT_NE(Find(found, doc->GetObj(10), &one), nullptr);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
