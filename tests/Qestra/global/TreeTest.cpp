/*
 * Checks a red-black tree whose nodes sit inside the caller's records by making the same changes
 * to a std::set of keys. After a run of inserts and removals, CheckTree compares the walk from
 * first through yzvTreeNext with the set, and CheckNode verifies links, colours and balance from
 * the root down. The tree links records by address, so they must stay in place while linked.
 */
#include "Qestra/global/Tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace kyv::Qestra {
namespace {

struct Record {
  yzvTreeNode node;  // first member: a node pointer is the record's pointer
  int key;
};

// The result is positive when the existing node is the larger, which sends the new key to its
// left. Comparing instead of subtracting cannot overflow.
int Compare(const yzvTreeNode* existing, const yzvTreeNode* key) {
  const int a = reinterpret_cast<const Record*>(existing)->key;
  const int b = reinterpret_cast<const Record*>(key)->key;
  return a > b ? 1 : a < b ? -1 : 0;
}

int KeyOf(const yzvTreeNode* node) { return reinterpret_cast<const Record*>(node)->key; }

// Checks the red-black rules below a node; returns its black height.
int CheckNode(const yzvTreeNode* node, const yzvTreeNode* parent, int& height, int depth) {
  // An empty subtree counts as one black node.
  if (!node) return 1;
  height = std::max(height, depth);
  EXPECT_EQ(node->parent, parent);
  // Colour 1 is red and 0 black: a red node may not have a red child.
  if (node->colour == 1) {
    EXPECT_TRUE(!node->left || node->left->colour == 0);
    EXPECT_TRUE(!node->right || node->right->colour == 0);
  }
  // Only direct children are compared here; the walk in CheckTree proves the order of the whole
  // tree.
  if (node->left) {
    EXPECT_LT(KeyOf(node->left), KeyOf(node));
  }
  if (node->right) {
    EXPECT_GT(KeyOf(node->right), KeyOf(node));
  }
  const int left = CheckNode(node->left, node, height, depth + 1);
  const int right = CheckNode(node->right, node, height, depth + 1);
  // Every path down must pass the same number of black nodes, so both sides must agree.
  EXPECT_EQ(left, right);
  return left + (node->colour == 0 ? 1 : 0);
}

void CheckTree(const yzvTree& tree, const std::set<int>& expected) {
  if (tree.root) {
    EXPECT_EQ(tree.root->colour, 0);
  }
  int height = 0;
  CheckNode(tree.root, nullptr, height, 1);
  if (!expected.empty()) {
    // The height limit of a red-black tree plus one. For 1000 keys it is about 20.9, so at most 20
    // levels pass.
    EXPECT_LE(height, 2 * std::log2(double(expected.size()) + 1) + 1);
  }
  std::vector<int> walked;
  for (const yzvTreeNode* n = tree.first; n; n = yzvTreeNext(n)) walked.push_back(KeyOf(n));
  EXPECT_EQ(walked, std::vector<int>(expected.begin(), expected.end()));
  if (expected.empty()) {
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(tree.first, nullptr);
    EXPECT_EQ(tree.last, nullptr);
  } else {
    EXPECT_EQ(KeyOf(tree.first), *expected.begin());
    EXPECT_EQ(KeyOf(tree.last), *expected.rbegin());
  }
}

TEST(Tree, InitRejectsFlags) {
  yzvTree tree;
  EXPECT_EQ(yzvTreeInit(&tree, Compare, 1), -1);
  EXPECT_EQ(yzvTreeInit(&tree, Compare, 0), 0);
  EXPECT_EQ(tree.root, nullptr);
}

TEST(Tree, AscendingInsertsStayBalanced) {
  yzvTree tree;
  yzvTreeInit(&tree, Compare, 0);
  // Sized once, since a reallocation would move nodes that are already linked.
  std::vector<Record> records(1000);
  std::set<int> keys;
  for (int i = 0; i < 1000; ++i) {
    records[i].key = i + 1;
    // Null means the node was linked. Ascending keys would make a chain 1000 deep without
    // rebalancing.
    EXPECT_EQ(yzvTreeInsert(&records[i].node, &tree), nullptr);
    keys.insert(i + 1);
  }
  CheckTree(tree, keys);
  Record duplicate{{}, 500};
  // An equal key is not linked; the node already there is returned, here key 500 at index 499.
  EXPECT_EQ(yzvTreeInsert(&duplicate.node, &tree), &records[499].node);
  EXPECT_EQ(yzvTreeLookup(&duplicate.node, &tree), &records[499].node);
  Record missing{{}, 5000};
  EXPECT_EQ(yzvTreeLookup(&missing.node, &tree), nullptr);
  // Removing the smallest node must move first on to its successor, key 2.
  yzvTreeRemove(tree.first, &tree);
  keys.erase(1);
  EXPECT_EQ(KeyOf(tree.first), 2);
  CheckTree(tree, keys);
}

TEST(Tree, MatchesStdSetUnderRandomChanges) {
  // The fixed seed repeats the same changes on each run.
  std::mt19937 random(26);
  yzvTree tree;
  yzvTreeInit(&tree, Compare, 0);
  std::vector<std::unique_ptr<Record>> records(400);
  std::set<int> keys;
  for (int step = 0; step < 4000; ++step) {
    const int key = int(random() % 400);
    if (random() % 2) {
      if (!records[key]) {
        records[key] = std::make_unique<Record>();
        records[key]->key = key;
        EXPECT_EQ(yzvTreeInsert(&records[key]->node, &tree), nullptr);
        keys.insert(key);
      }
    } else if (records[key]) {
      // Unlinked before its record is freed, because the node lives inside the record.
      yzvTreeRemove(&records[key]->node, &tree);
      records[key].reset();
      keys.erase(key);
    }
    if (step % 200 == 0) CheckTree(tree, keys);
  }
  CheckTree(tree, keys);
  for (auto& record : records) {
    if (record) yzvTreeRemove(&record->node, &tree);
  }
  CheckTree(tree, {});
}

TEST(Tree, RemovingTheOnlyNodeEmptiesTheTree) {
  yzvTree tree;
  yzvTreeInit(&tree, Compare, 0);
  Record only{{}, 7};
  yzvTreeInsert(&only.node, &tree);
  EXPECT_EQ(tree.first, &only.node);
  EXPECT_EQ(tree.last, &only.node);
  yzvTreeRemove(&only.node, &tree);
  CheckTree(tree, {});
}

}  // namespace
}  // namespace kyv::Qestra
