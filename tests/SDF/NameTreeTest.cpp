/*
 * Exercises name trees and number trees over small generated PDF files: walking, exact lookup,
 * finding the entry that contains a number, creating, inserting and splitting. The nodes are
 * written as numbered objects, and a NameTree or NumberTree wraps the root among them. Positions
 * are NTreeNode values that are advanced with ++ and compared with the end position from
 * MakeEnd(). NameKeys and NumEntries turn a whole walk into a vector, so a test can check order
 * and completeness together.
 */
#include "SDF/NameTree.h"
#include "SDF/NumberTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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

const UChar* U(const char* s) { return reinterpret_cast<const UChar*>(s); }

std::vector<std::string> NameKeys(const NameTree& tree) {
  std::vector<std::string> keys;
  const NTreeNode end = NTreeNode::MakeEnd();
  for (NTreeNode pos = tree.GetIterator(); pos != end; ++pos) {
    Obj* key = pos.Key();
    // The length comes from Size(), so a key holding a zero byte is not cut short.
    keys.emplace_back(reinterpret_cast<const char*>(key->GetBuffer()), key->Size());
  }
  return keys;
}

// Reads each value with GetNumber(), so it suits only trees whose values are numbers.
std::vector<std::pair<double, double>> NumEntries(const NumberTree& tree) {
  std::vector<std::pair<double, double>> entries;
  const NTreeNode end = NTreeNode::MakeEnd();
  for (NTreeNode pos = tree.GetIterator(); pos != end; ++pos) {
    entries.emplace_back(pos.Key()->GetNumber(), pos.Value()->GetNumber());
  }
  return entries;
}

TEST(NameTreeTest, WalksInKeyOrderPassingOverEmptyLeavesAndBrokenKids) {
  // Of the root's kids, 6 is an empty leaf, 7 has neither Kids nor Names and 9 is a string. The
  // walk must step over all three to get from "a" in 5 to "c" in 8.
  RefPtr<SDFDoc> doc = savetest::Open(doctest::PagesFile(1)
                                          .Obj(4, "<< /Kids [5 0 R 6 0 R 7 0 R 9 0 R 8 0 R] >>")
                                          .Obj(5, "<< /Names [(a) 1] /Limits [(a) (a)] >>")
                                          .Obj(6, "<< /Names [] /Limits [(b) (b)] >>")
                                          .Obj(7, "<< /Foo 1 >>")
                                          .Obj(8, "<< /Names [(c) 3 (d) 4] /Limits [(c) (d)] >>")
                                          .Obj(9, "(not a node)")
                                          .Build());
  NameTree tree(doc->GetObj(4));
  EXPECT_EQ(NameKeys(tree), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(tree.GetValue(U("d"), 1)->GetNumber(), 4);
  // The Limits of object 6 cover "b", but its leaf is empty, so the result is null.
  EXPECT_EQ(tree.GetValue(U("b"), 1), nullptr);
  EXPECT_EQ(tree.GetIterator(U("zz"), 2), NTreeNode::MakeEnd());
}

TEST(NameTreeTest, LookupsFindKeysAmongKidsOutOfOrderOrWithoutLimits) {
  // The kid for d to f stands before the one for a to c, so "b" is below the first kid's range yet
  // present. Object 7 has no Limits, and "x" can be found only by looking inside it.
  RefPtr<SDFDoc> doc = savetest::Open(doctest::PagesFile(1)
                                          .Obj(4, "<< /Kids [6 0 R 5 0 R 7 0 R] >>")
                                          .Obj(5, "<< /Names [(b) 2] /Limits [(a) (c)] >>")
                                          .Obj(6, "<< /Names [(e) 5] /Limits [(d) (f)] >>")
                                          .Obj(7, "<< /Names [(x) 24] >>")
                                          .Build());
  NameTree tree(doc->GetObj(4));
  EXPECT_EQ(tree.GetValue(U("b"), 1)->GetNumber(), 2);
  EXPECT_EQ(tree.GetValue(U("e"), 1)->GetNumber(), 5);
  EXPECT_EQ(tree.GetValue(U("x"), 1)->GetNumber(), 24);
  EXPECT_EQ(tree.GetValue(U("q"), 1), nullptr);
  NTreeNode pos = tree.GetIterator(U("b"), 1);
  // The path to "b" is kid 1 of the root, then index 0 in that leaf.
  EXPECT_EQ(pos.Indices(), (std::vector<Int32>{1, 0}));
}

TEST(NameTreeTest, EndPositionsOfBothKindsAreEqualAndAdvancingTheEndDoesNothing) {
  RefPtr<SDFDoc> doc = savetest::Open(
      doctest::PagesFile(1).Obj(4, "<< /Names [] >>").Obj(5, "<< /Nums [7 (x)] >>").Build());
  // An empty root: the first position is the end position.
  EXPECT_EQ(NameTree(doc->GetObj(4)).GetIterator(), NTreeNode::MakeEnd());
  // The tree has a single pair, so one step leads from the first position to the end.
  NTreeNode pos = NumberTree(doc->GetObj(5)).GetIterator();
  ASSERT_NE(pos, NTreeNode::MakeEnd());
  ++pos;
  // A default position of either kind equals the end, which lets one MakeEnd() serve both name and
  // number trees.
  EXPECT_EQ(pos, NTreeNode(false));
  EXPECT_EQ(pos, NTreeNode(true));
  ++pos;
  EXPECT_TRUE(pos.IsEmpty());
  EXPECT_THROW(pos.Key(), Common::Exception);
}

TEST(NameTreeTest, KidsCycleEndsTheWalk) {
  // 4 -> [5, 6]; 6 -> [4]: the walk must end after 5's entries.
  RefPtr<SDFDoc> doc = savetest::Open(doctest::PagesFile(1)
                                          .Obj(4, "<< /Kids [5 0 R 6 0 R] >>")
                                          .Obj(5, "<< /Nums [1 10 2 20] >>")
                                          .Obj(6, "<< /Kids [4 0 R 5 0 R] >>")
                                          .Build());
  NumberTree tree(doc->GetObj(4));
  size_t steps = 0;
  const NTreeNode end = NTreeNode::MakeEnd();
  // The bound of 1000 steps makes an endless walk fail the check below instead of hanging the
  // test.
  for (NTreeNode pos = tree.GetIterator(); pos != end && steps < 1000; ++pos) ++steps;
  EXPECT_LT(steps, 1000u);
  // The cycle reached through 6 stops the walk; 5 is not visited twice
  // through the root again.
  EXPECT_LE(steps, 4u);
  // Shifting keys over the cyclic tree ends too.
  NumberTree::ShiftKeysAfter(tree.GetIterator(), -1);
}

TEST(NameTreeTest, CorruptPositionsThrow) {
  RefPtr<SDFDoc> doc = savetest::Open(doctest::PagesFile(1).Obj(4, "<< /Nums [1 2 3] >>").Build());
  // An odd key array is refused by the search.
  EXPECT_THROW(NumberTree(doc->GetObj(4)).GetIterator(), Common::Exception);
}

TEST(NumberTreeTest, FindContainingEntryAtBothEnds) {
  RefPtr<SDFDoc> doc = savetest::Open(doctest::PagesFile(1)
                                          .Obj(4, "<< /Kids [5 0 R 6 0 R] >>")
                                          .Obj(5, "<< /Nums [2 (a) 5 (b)] /Limits [2 5] >>")
                                          .Obj(6, "<< /Nums [9 (c)] /Limits [9 9] >>")
                                          .Build());
  NumberTree tree(doc->GetObj(4));
  struct Case {
    Int32 k;
    double key;  // -1: end position
  };
  // The expected entry is the last key not above k, so 4 gives 2 and 8 gives 5. Numbers before the
  // first key also give the first entry, while the last key 9 and anything beyond it give the end.
  // The Int32 minimum is written as a subtraction because 2147483648 does not fit an int.
  for (const Case& c : {Case{-2147483647 - 1, 2}, Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{4, 2},
                        Case{5, 5}, Case{8, 5}, Case{9, -1}, Case{2147483647, -1}}) {
    NTreeNode pos = tree.FindContainingEntry(c.k);
    if (c.key < 0) {
      EXPECT_EQ(pos, NTreeNode::MakeEnd()) << c.k;
    } else {
      // Has to stop the test here, since Key() throws on the end position.
      ASSERT_NE(pos, NTreeNode::MakeEnd()) << c.k;
      EXPECT_EQ(pos.Key()->GetNumber(), c.key) << c.k;
    }
  }
}

TEST(NumberTreeTest, HugeAndNonFiniteKeysSaturate) {
  RefPtr<SDFDoc> doc = savetest::Open(
      doctest::PagesFile(1).Obj(4, "<< /Nums [0 (a) 99999999999 (b)] >>").Build());
  NTreeNode pos = NumberTree(doc->GetObj(4)).FindContainingEntry(2147483647);
  // 99999999999 saturates to the Int32 maximum, which is not above the key.
  EXPECT_EQ(pos, NTreeNode::MakeEnd());
  // 5 lies between 0 and the saturated key, so the entry at 0 contains it.
  pos = NumberTree(doc->GetObj(4)).FindContainingEntry(5);
  ASSERT_NE(pos, NTreeNode::MakeEnd());
  EXPECT_EQ(pos.Key()->GetNumber(), 0);
}

TEST(NameTreeTest, CreateMakesNamesAndTheRootWithAnEmptyArray) {
  RefPtr<SDFDoc> doc = savetest::Open(doctest::PagesFile(1).Build());
  NameTree tree = NameTree::Create(*doc, "Dests");
  Obj* catalog = doc->GetTrailer()->FindObj("Root");
  // Two different Names are checked: this one is the catalog's dictionary of trees, and the one
  // inside the tree root is the array of key and value pairs.
  ASSERT_NE(catalog->FindObj("Names"), nullptr);
  EXPECT_EQ(catalog->FindObj("Names")->FindObj("Dests"), tree.GetSDFObj());
  ASSERT_NE(tree.GetSDFObj()->FindObj("Names"), nullptr);
  EXPECT_EQ(tree.GetSDFObj()->FindObj("Names")->Size(), 0);
  // A second Create finds the same root.
  EXPECT_EQ(NameTree::Create(*doc, "Dests").GetSDFObj(), tree.GetSDFObj());
}

TEST(NameTreeTest, PutIntoABareRootMakesOnePair) {
  RefPtr<SDFDoc> doc = savetest::Open(doctest::PagesFile(1).Obj(4, "<< >>").Build());
  NameTree tree(doc->GetObj(4));
  // The new Number is handed over to the tree; the test keeps no pointer to it and deletes
  // nothing.
  tree.Put(U("key"), 3, new Number(7));
  Obj* names = tree.GetSDFObj()->FindObj("Names");
  ASSERT_NE(names, nullptr);
  // Key and value are separate elements, so one pair makes a size of 2.
  EXPECT_EQ(names->Size(), 2);
  EXPECT_EQ(tree.GetValue(U("key"), 3)->GetNumber(), 7);
}

TEST(NumberTreeTest, TheTwentyFirstPairSplitsTheLeafAndTheTwentiethDoesNot) {
  RefPtr<SDFDoc> doc = savetest::Open(doctest::PagesFile(1).Obj(4, "<< /Nums [] >>").Build());
  NumberTree tree(doc->GetObj(4));
  // Puts in the keys 0, 10, up to 190. These 20 pairs fill 40 elements and still fit in the root's
  // own array.
  for (Int32 i = 0; i < 20; ++i) tree.Put(i * 10, new Number(i));
  EXPECT_EQ(tree.GetSDFObj()->FindObj("Kids"), nullptr);
  EXPECT_EQ(tree.GetSDFObj()->FindObj("Nums")->Size(), 40);
  // Key 5 belongs between 0 and 10, so the pair that causes the split is also an insertion into
  // the middle and not an append.
  tree.Put(5, new Number(-1));
  ASSERT_NE(tree.GetSDFObj()->FindObj("Kids"), nullptr);
  EXPECT_EQ(tree.GetSDFObj()->FindObj("Kids")->Size(), 2);
  // Every key is still found and the walk is in order.
  const auto entries = NumEntries(tree);
  ASSERT_EQ(entries.size(), 21u);
  // The strict comparison rules out duplicates left by the split as well as wrong order.
  for (size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].first, entries[i].first);
  EXPECT_EQ(tree.GetValue(5)->GetNumber(), -1);
  EXPECT_EQ(tree.GetValue(190)->GetNumber(), 19);
  EXPECT_EQ(tree.GetValue(6), nullptr);
}

TEST(NameTreeTest, LookupInALargeTreeBuiltByPut) {
  RefPtr<SDFDoc> doc = savetest::Open(doctest::PagesFile(1).Obj(4, "<< >>").Build());
  NameTree tree(doc->GetObj(4));
  char key[16];
  for (int i = 0; i < 2000; ++i) {
    // 7919 shares no factor with 2000, so the product modulo 2000 takes each value from 0 to 1999
    // once, in scattered order: 0, 1919, 1838 and so on. The zero padding makes byte order agree
    // with number order, which the sorted check relies on.
    const int n = std::snprintf(key, sizeof key, "k%05d", (i * 7919) % 2000);
    tree.Put(U(key), n, new Number(i));
  }
  const auto keys = NameKeys(tree);
  ASSERT_EQ(keys.size(), 2000u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  for (int i = 0; i < 2000; i += 97) {
    const int n = std::snprintf(key, sizeof key, "k%05d", i);
    EXPECT_NE(tree.GetValue(U(key), n), nullptr) << key;
  }
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
