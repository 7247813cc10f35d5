#pragma once

// An intrusive red-black tree: callers embed a yzvTreeNode in their records;
// the tree never allocates.
namespace kyv::Qestra {

struct yzvTreeNode {
  yzvTreeNode* left;
  yzvTreeNode* right;
  yzvTreeNode* parent;
  int colour;  // 0 black, 1 red
};

// Positive when the key orders before the existing node.
using yzvTreeCompare = int (*)(const yzvTreeNode* existing, const yzvTreeNode* key);

struct yzvTree {
  yzvTreeNode* root;
  yzvTreeCompare compare;
  yzvTreeNode* first;
  yzvTreeNode* last;
};

int yzvTreeInit(yzvTree* tree, yzvTreeCompare compare, int flags);
yzvTreeNode* yzvTreeLookup(const yzvTreeNode* key, const yzvTree* tree);
// Returns the node already present with an equal key, or null after inserting.
yzvTreeNode* yzvTreeInsert(yzvTreeNode* node, yzvTree* tree);
void yzvTreeRemove(yzvTreeNode* node, yzvTree* tree);
yzvTreeNode* yzvTreeNext(const yzvTreeNode* node);

}  // namespace kyv::Qestra
