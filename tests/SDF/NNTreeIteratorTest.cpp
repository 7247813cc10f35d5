/*
 * Checks lookup, key order and insertion in name and number trees. Lookups run mostly on the small
 * document from TreeDoc, which mixes a sound tree with broken nodes; Find hands the search a fresh
 * visited set, and the NTreeNode passed in keeps the path to the entry. Insertion tests mostly
 * grow a tree from an empty dictionary through PutInTree, then read the raw arrays back with
 * KeysOf, LimitsOf and Walk, so the stored layout is checked as well as the lookup result.
 * Failures are matched by exact message text, so rewording a message breaks these tests.
 */
#include "SDF/NNTreeIterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "Common/Exception.h"
#include "DocTestSupport.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "SaveTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

// A name tree: root 4 with kids 5 (empty leaf), 6 (a..c) and 7 (m..z);
// 7 also lists the root among its kids' ancestors through 8. 11 and 12 are
// each other's kid.
RefPtr<SDFDoc> TreeDoc() {
  // Object 5 declares Limits yet holds no entry, so a search for the first entry has to move on to
  // 6. Objects 9 and 10 stand apart from the tree: 9 ends in a key without a value, and 10 has a
  // string where a number key belongs.
  return savetest::Open(
      doctest::PagesFile(1)
          .Obj(4, "<< /Kids [5 0 R 6 0 R 7 0 R] >>")
          .Obj(5, "<< /Names [] /Limits [(a) (a)] >>")
          .Obj(6, "<< /Names [(a) 1 (ab) 2 (c) null] /Limits [(a) (c)] >>")
          .Obj(7, "<< /Kids [4 0 R 8 0 R] /Limits [(m) (z)] >>")
          .Obj(8, "<< /Names [(m) 13 (z) 26] >>")
          .Obj(9, "<< /Names [(a) 1 (b)] >>")
          .Obj(10, "<< /Nums [1 (one) (two) 2] >>")
          .Obj(11, "<< /Kids [12 0 R] >>")
          .Obj(12, "<< /Kids [11 0 R] /Limits [(a) (z)] >>")
          .Build());
}

// The visited set starts empty on each call, so one search can't make a later one take a node for
// an ancestor. A null key asks for the first entry.
Obj* Find(NTreeNode& pos, Obj* root, Obj* key) {
  std::set<const Obj*> visited;
  return pos.FindImpl(visited, root, key);
}

TEST(NNTreeIteratorTest, FindsKeysThroughKidsAndLimitsAndRecordsThePath) {
  RefPtr<SDFDoc> doc = TreeDoc();
  Obj* root = doc->GetObj(4);
  // The flag picks the kind of tree: true goes with Names and string keys, false with Nums and
  // number keys.
  NTreeNode pos(true);
  // The first entry comes from the first leaf that has one.
  Obj* first = Find(pos, root, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetNumber(), 1);
  // The path is kid 1 of the root (object 6), then element 0 of its Names. The flags run in
  // parallel and are true only for the leaf level.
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
  // Kid 2 of the root is 7, kid 1 of 7 is 8, and z is element 2 of the Names in 8. The last index
  // counts array elements, not pairs, so the second pair is at 2.
  EXPECT_EQ(deep.Indices(), (std::vector<Int32>{2, 1, 2}));

  // A null value counts as absent; a missing key leaves the position empty.
  for (const char* missing : {"c", "b", "zz"}) {
    // The three misses differ: c is listed with a null value, b lies within the limits of 6 but
    // isn't listed, and zz sorts after the highest limit, z.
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
  // Where char is signed this byte is negative, so the order below holds only if bytes are
  // compared as unsigned.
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
    // The search for 2 passes key 1 and then meets the string (two) at element 2, which can't be
    // compared with a number.
    Find(nums, doc->GetObj(10), &two);
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Wrong type of the the key in the name/number tree");
  }
  // Key 1 comes before the bad key in the same array, so it is still found: a wrong key type fails
  // only the searches that reach it.
  Number one(1);
  NTreeNode found(false);
  ASSERT_NE(Find(found, doc->GetObj(10), &one), nullptr);
}

// The text of a string key, and the keys of a node's key array in order.
std::string Text(const Obj* key) {
  // Taking the length from Size keeps zero bytes inside a key and gives an empty string for an
  // empty key.
  return std::string(reinterpret_cast<const char*>(key->GetBuffer()),
                     static_cast<size_t>(key->Size()));
}

// Keys sit at even elements, hence the step of two. A node without the array gives an empty list,
// and number keys are cut to whole numbers, so 2.5 would read as "2".
std::vector<std::string> KeysOf(Obj* node, const char* array_name) {
  std::vector<std::string> keys;
  Obj* array = node->FindObj(array_name);
  for (int i = 0; array && i < array->Size(); i += 2) {
    Obj* key = array->GetAt(i);
    keys.push_back(key->IsNumber() ? std::to_string(static_cast<int>(key->GetNumber()))
                                   : Text(key));
  }
  return keys;
}

// Copies every element instead of just two, so a Limits array of the wrong length also fails the
// comparison.
std::vector<std::string> LimitsOf(Obj* node) {
  Obj* limits = node->FindObj("Limits");
  if (!limits) return {};
  std::vector<std::string> out;
  for (int i = 0; i < limits->Size(); ++i) {
    Obj* key = limits->GetAt(i);
    out.push_back(key->IsNumber() ? std::to_string(static_cast<int>(key->GetNumber()))
                                  : Text(key));
  }
  return out;
}

// Zero padding makes byte order match number order for 0 to 99; unpadded, k10 would sort before
// k9.
std::string KeyName(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "k%02d", i);
  return text;
}

// The key lives only for this call, while the tests read keys from the tree long afterwards, so
// the tree can't rely on this object. The value is handed over to PutInTree and not deleted here.
void PutName(Obj* root, const std::string& key, double value) {
  Str k(key.c_str());
  PutInTree(root, &k, new Number(value));
}

// Every key reachable through the leaves, in walk order.
void Walk(Obj* node, std::vector<std::string>& keys, int depth = 0) {
  // Stops the recursion if Kids ever loop. A fatal assertion needs a function returning void, so
  // the keys come back through a parameter.
  ASSERT_LT(depth, 16);
  if (Obj* kids = node->FindObj("Kids")) {
    for (int i = 0; i < kids->Size(); ++i) Walk(kids->GetAt(i), keys, depth + 1);
    return;
  }
  for (const std::string& key : KeysOf(node, "Names")) keys.push_back(key);
}

// A leaf holds up to 40 elements, or 20 pairs. The 21st pair would make 42, so the leaf is divided
// into 10 and 11 pairs.
TEST(NameTreeInsertTest, TwentyOneKeysSplitTheRootIntoTenAndElevenPairs) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  Obj* root = doc->CreateIndirectDict();
  // Inserted out of order: the tree keeps them sorted.
  for (int i = 20; i >= 0; --i) PutName(root, KeyName(i), i);

  // The root stays the same object and only trades its Names for Kids, so a caller's pointer to it
  // remains good after a split. As the root it carries no Limits.
  EXPECT_EQ(root->FindObj("Names"), nullptr);
  EXPECT_EQ(root->FindObj("Limits"), nullptr);
  Obj* kids = root->FindObj("Kids");
  ASSERT_NE(kids, nullptr);
  ASSERT_EQ(kids->Size(), 2);
  Obj* left = kids->GetAt(0);
  Obj* right = kids->GetAt(1);
  EXPECT_TRUE(left->IsIndirect());
  EXPECT_TRUE(right->IsIndirect());
  std::vector<std::string> want_left, want_right;
  for (int i = 0; i < 10; ++i) want_left.push_back(KeyName(i));
  for (int i = 10; i < 21; ++i) want_right.push_back(KeyName(i));
  EXPECT_EQ(KeysOf(left, "Names"), want_left);
  EXPECT_EQ(KeysOf(right, "Names"), want_right);
  EXPECT_EQ(LimitsOf(left), (std::vector<std::string>{"k00", "k09"}));
  EXPECT_EQ(LimitsOf(right), (std::vector<std::string>{"k10", "k20"}));

  // Each key is found again with its value.
  for (int i = 0; i < 21; ++i) {
    Str key(KeyName(i).c_str());
    NTreeNode pos(true);
    Obj* value = Find(pos, root, &key);
    ASSERT_NE(value, nullptr) << i;
    EXPECT_EQ(value->GetNumber(), i);
  }
}

// Five puts leave four keys, because the second put of b overwrites 1 with 3.
TEST(NameTreeInsertTest, ReplacingAKeyKeepsTheSizeAndEmptyKeysSortFirst) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  Obj* root = doc->CreateIndirectDict();
  PutName(root, "b", 1);
  PutName(root, "a", 2);
  PutName(root, "b", 3);
  PutName(root, "", 4);
  PutName(root, "ab", 5);
  EXPECT_EQ(KeysOf(root, "Names"), (std::vector<std::string>{"", "a", "ab", "b"}));
  Str b("b");
  NTreeNode pos(true);
  ASSERT_NE(Find(pos, root, &b), nullptr);
  EXPECT_EQ(pos.Value()->GetNumber(), 3);
}

// As text, 10 and 100 would come before 2 and 9, so this input tells the two orders apart.
TEST(NameTreeInsertTest, NumberTreesUseNumsAndOrderKeysByValue) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  Obj* root = doc->CreateIndirectDict();
  for (double key : {10.0, 9.0, 100.0, 2.0}) {
    Number k(key);
    PutInTree(root, &k, new Number(key * 2));
  }
  EXPECT_EQ(root->FindObj("Names"), nullptr);
  EXPECT_EQ(KeysOf(root, "Nums"), (std::vector<std::string>{"2", "9", "10", "100"}));
}

TEST(NameTreeInsertTest, KeysPastEveryLimitGoToTheLastKidAndSplitsReachTheRoot) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  Obj* root = doc->CreateIndirectDict();
  // 2,000 ascending keys: leaves split repeatedly, then Kids arrays, and the
  // tree grows a level.
  const int count = 2000;
  for (int i = 0; i < count; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "n%05d", i);
    PutName(root, key, i);
    // This is the 21st key, which brings the first split: n00000 to n00009 on the left, n00010 to
    // n00020 on the right.
    if (i == 20) {
      // A key above every upper limit went to the last kid and raised it.
      EXPECT_EQ(LimitsOf(root->FindObj("Kids")->GetAt(1)),
                (std::vector<std::string>{"n00010", "n00020"}));
    }
  }
  std::vector<std::string> walked;
  Walk(root, walked);
  ASSERT_EQ(walked.size(), static_cast<size_t>(count));
  EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));

  // Every node but the root has Limits covering exactly its keys, and no
  // array holds more than 40 elements.
  std::vector<std::pair<Obj*, int>> stack{{root, 0}};
  int max_depth = 0;
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    max_depth = std::max(max_depth, depth);
    std::vector<std::string> below;
    Walk(node, below);
    if (node != root) {
      // Taking front and back requires at least one key below each node other than the root.
      EXPECT_EQ(LimitsOf(node), (std::vector<std::string>{below.front(), below.back()}));
    }
    if (Obj* kids = node->FindObj("Kids")) {
      EXPECT_LE(kids->Size(), 40);
      for (int i = 0; i < kids->Size(); ++i) stack.push_back({kids->GetAt(i), depth + 1});
    } else {
      EXPECT_LE(node->FindObj("Names")->Size(), 40);
    }
  }
  // One level of leaves holds at most 40 kids of 20 pairs, or 800 keys, so 2,000 keys need another
  // level.
  EXPECT_GE(max_depth, 2);
  for (int i = 0; i < count; i += 37) {
    char key[16];
    std::snprintf(key, sizeof key, "n%05d", i);
    Str k(key);
    NTreeNode pos(true);
    Obj* value = Find(pos, root, &k);
    ASSERT_NE(value, nullptr) << key;
    EXPECT_EQ(value->GetNumber(), i);
  }
}

// With no kid to descend into, the insertion has to create the leaf itself. Its single key serves
// as both lower and upper limit.
TEST(NameTreeInsertTest, AnEmptyKidsArrayGetsAFirstLeaf) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  Obj* root = doc->CreateIndirectDict();
  root->PutArray("Kids");
  PutName(root, "m", 1);
  Obj* leaf = root->FindObj("Kids")->GetAt(0);
  ASSERT_TRUE(leaf->IsIndirect());
  EXPECT_EQ(KeysOf(leaf, "Names"), (std::vector<std::string>{"m"}));
  EXPECT_EQ(LimitsOf(leaf), (std::vector<std::string>{"m", "m"}));
}

TEST(NameTreeInsertTest, KidsCyclesAndOddArraysThrowAndReleaseTheValue) {
  RefPtr<SDFDoc> doc = TreeDoc();
  struct Case {
    const char* what;
    Obj* root;
    const char* message;
  } cases[] = {
      // 11 and 12 are each other's only kid.
      {"cycle", doc->GetObj(11), "The name/number tree refers back to itself through Kids"},
      {"odd", doc->GetObj(9), "The size of Names/Nums array in the name/number tree is not an even number"},
  };
  for (const Case& c : cases) {
    Str key("zz");
    try {
      PutInTree(c.root, &key, new Number(1));
      // A non-fatal failure lets the loop go on to the next case.
      ADD_FAILURE() << c.what;
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), c.message) << c.what;
    }
  }

  // A chain of Kids deeper than the bound ends with a clear error.
  RefPtr<SDFDoc> deep(new SDFDoc());
  Obj* root = deep->CreateIndirectDict();
  Obj* node = root;
  // No node repeats in this chain, so cycle detection can't end the descent; only the depth bound
  // can.
  for (size_t i = 0; i < NTreeNode::kMaxDepth + 10; ++i) {
    Indirect* kid = deep->CreateIndirectDict();
    node->PutArray("Kids")->PushBack(kid);
    node = kid;
  }
  node->PutArray("Names");
  Str key("a");
  try {
    PutInTree(root, &key, new Number(1));
    ADD_FAILURE() << "deep";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "The name/number tree is nested too deeply");
  }
}

TEST(NameTreeInsertTest, ATreeOutsideADocumentSplitsOnlyWithADocument) {
  // This dictionary is on the stack and belongs to no document. Twenty pairs fill its 40 elements
  // without a new node; the next key forces a split, whose kids are indirect objects that need a
  // document to create them.
  Dict root;
  for (int i = 0; i < 20; ++i) PutName(&root, KeyName(i), i);
  EXPECT_EQ(root.FindObj("Names")->Size(), 40);
  Str key("zz");
  try {
    PutInTree(&root, &key, new Number(1));
    ADD_FAILURE();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "The name/number tree does not belong to a document");
  }
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
