/*
 * Keeps caller-owned nodes in a red-black tree ordered by the tree's compare function. Insertion
 * and removal first change the links as in a plain search tree, then recolour and rotate until no
 * red node has a red parent and each path down holds equally many black nodes. Rotations keep the
 * sorted order, so the first and last pointers need care only when a node enters or leaves.
 * yzvTreeInit must run before any other call on a tree.
 */
#include "Qestra/global/Tree.h"

namespace kyv::Qestra {
namespace {

constexpr int kBlack = 0;
constexpr int kRed = 1;

// A missing child counts as black, which lets the callers test children without a null check.
bool IsRed(const yzvTreeNode* n) { return n && n->colour == kRed; }

// Lifts x's right child, which must exist, into x's place. The child's left subtree lies between
// the two in order, so it becomes x's right subtree.
void RotateLeft(yzvTree* tree, yzvTreeNode* x) {
  yzvTreeNode* y = x->right;
  x->right = y->left;
  if (y->left) y->left->parent = x;
  y->parent = x->parent;
  if (!x->parent) {
    tree->root = y;
  } else if (x == x->parent->left) {
    x->parent->left = y;
  } else {
    x->parent->right = y;
  }
  y->left = x;
  x->parent = y;
}

void RotateRight(yzvTree* tree, yzvTreeNode* x) {
  yzvTreeNode* y = x->left;
  x->left = y->right;
  if (y->right) y->right->parent = x;
  y->parent = x->parent;
  if (!x->parent) {
    tree->root = y;
  } else if (x == x->parent->right) {
    x->parent->right = y;
  } else {
    x->parent->left = y;
  }
  y->right = x;
  x->parent = y;
}

yzvTreeNode* Leftmost(yzvTreeNode* n) {
  while (n->left) n = n->left;
  return n;
}

// The mirror image of yzvTreeNext: the rightmost node of the left subtree, or else the first
// ancestor reached from its right side.
yzvTreeNode* Previous(const yzvTreeNode* node) {
  if (node->left) {
    yzvTreeNode* n = node->left;
    while (n->right) n = n->right;
    return n;
  }
  const yzvTreeNode* child = node;
  yzvTreeNode* parent = node->parent;
  while (parent && child == parent->left) {
    child = parent;
    parent = parent->parent;
  }
  return parent;
}

// Puts `with` (or nothing) where `node` hangs.
void Replace(yzvTree* tree, yzvTreeNode* node, yzvTreeNode* with) {
  if (!node->parent) {
    tree->root = with;
  } else if (node == node->parent->left) {
    node->parent->left = with;
  } else {
    node->parent->right = with;
  }
  if (with) with->parent = node->parent;
}

// Restores the black count after a black node has left: paths through x are one black short. x may
// be null, which is why its parent is passed along.
void RemoveFixup(yzvTree* tree, yzvTreeNode* x, yzvTreeNode* parent) {
  while (x != tree->root && !IsRed(x)) {
    if (x == parent->left) {
      // The sibling cannot be null, since its side holds at least one more black node than x's
      // side. That also makes the test against parent->left reliable when x is null.
      yzvTreeNode* w = parent->right;
      // A red sibling is rotated up, so that the cases below deal with a black one.
      if (IsRed(w)) {
        w->colour = kBlack;
        parent->colour = kRed;
        RotateLeft(tree, parent);
        w = parent->right;
      }
      if (!IsRed(w->left) && !IsRed(w->right)) {
        // Takes one black from the sibling's side as well; the shortage then moves up to the
        // parent.
        w->colour = kRed;
        x = parent;
        parent = x->parent;
      } else {
        // Only the near child is red, so it is rotated into the sibling's place to get a red far
        // child for the final rotation.
        if (!IsRed(w->right)) {
          w->left->colour = kBlack;
          w->colour = kRed;
          RotateRight(tree, w);
          w = parent->right;
        }
        w->colour = parent->colour;
        parent->colour = kBlack;
        if (w->right) w->right->colour = kBlack;
        RotateLeft(tree, parent);
        // The shortage is settled, and setting x to the root ends the loop.
        x = tree->root;
        parent = nullptr;
      }
    } else {
      yzvTreeNode* w = parent->left;
      if (IsRed(w)) {
        w->colour = kBlack;
        parent->colour = kRed;
        RotateRight(tree, parent);
        w = parent->left;
      }
      if (!IsRed(w->left) && !IsRed(w->right)) {
        w->colour = kRed;
        x = parent;
        parent = x->parent;
      } else {
        if (!IsRed(w->left)) {
          w->right->colour = kBlack;
          w->colour = kRed;
          RotateLeft(tree, w);
          w = parent->left;
        }
        w->colour = parent->colour;
        parent->colour = kBlack;
        if (w->left) w->left->colour = kBlack;
        RotateRight(tree, parent);
        x = tree->root;
        parent = nullptr;
      }
    }
  }
  if (x) x->colour = kBlack;
}

}  // namespace

// Only flags of 0 are accepted; anything else returns -1 and leaves the tree untouched.
int yzvTreeInit(yzvTree* tree, yzvTreeCompare compare, int flags) {
  if (!tree || flags != 0) return -1;
  tree->root = nullptr;
  tree->compare = compare;
  tree->first = nullptr;
  tree->last = nullptr;
  return 0;
}

yzvTreeNode* yzvTreeLookup(const yzvTreeNode* key, const yzvTree* tree) {
  if (!key || !tree) return nullptr;
  yzvTreeNode* node = tree->root;
  while (node) {
    const int order = tree->compare(node, key);
    if (order == 0) return node;
    node = order > 0 ? node->left : node->right;
  }
  return nullptr;
}

yzvTreeNode* yzvTreeInsert(yzvTreeNode* node, yzvTree* tree) {
  yzvTreeNode* parent = nullptr;
  bool left = false;
  for (yzvTreeNode* at = tree->root; at;) {
    const int order = tree->compare(at, node);
    // On an equal key the new node is left unchanged and unlinked, and stays with the caller.
    if (order == 0) return at;
    parent = at;
    left = order > 0;
    at = left ? at->left : at->right;
  }
  node->left = node->right = nullptr;
  node->parent = parent;
  // Red keeps the black counts unchanged, so only a red parent needs repair.
  node->colour = kRed;
  if (!parent) {
    tree->root = tree->first = tree->last = node;
  } else if (left) {
    parent->left = node;
    if (parent == tree->first) tree->first = node;
  } else {
    parent->right = node;
    if (parent == tree->last) tree->last = node;
  }
  yzvTreeNode* x = node;
  while (IsRed(x->parent)) {
    yzvTreeNode* p = x->parent;
    // Not null, because a red parent cannot be the root, which is always left black.
    yzvTreeNode* g = p->parent;
    if (p == g->left) {
      yzvTreeNode* uncle = g->right;
      if (IsRed(uncle)) {
        p->colour = uncle->colour = kBlack;
        g->colour = kRed;
        x = g;
        continue;
      }
      // An inner grandchild is first turned into an outer one. Inserting 30, 10, 20 rotates 10
      // left under 20, then 30 right, leaving 20 on top.
      if (x == p->right) {
        x = p;
        RotateLeft(tree, x);
        p = x->parent;
      }
      p->colour = kBlack;
      g->colour = kRed;
      RotateRight(tree, g);
    } else {
      yzvTreeNode* uncle = g->left;
      if (IsRed(uncle)) {
        p->colour = uncle->colour = kBlack;
        g->colour = kRed;
        x = g;
        continue;
      }
      if (x == p->left) {
        x = p;
        RotateRight(tree, x);
        p = x->parent;
      }
      p->colour = kBlack;
      g->colour = kRed;
      RotateLeft(tree, g);
    }
  }
  tree->root->colour = kBlack;
  return nullptr;
}

// The node must belong to this tree. Its memory stays with the caller.
void yzvTreeRemove(yzvTreeNode* node, yzvTree* tree) {
  if (!node || !tree || !tree->root) return;
  // Done first, while the node's links are still whole.
  if (node == tree->first) tree->first = yzvTreeNext(node);
  if (node == tree->last) tree->last = Previous(node);
  yzvTreeNode* child;
  yzvTreeNode* parent;
  int removed_colour = node->colour;
  if (!node->left) {
    child = node->right;
    parent = node->parent;
    Replace(tree, node, child);
  } else if (!node->right) {
    child = node->left;
    parent = node->parent;
    Replace(tree, node, child);
  } else {
    yzvTreeNode* successor = Leftmost(node->right);
    removed_colour = successor->colour;
    child = successor->right;
    if (successor->parent == node) {
      // The successor moves up together with its right child, so it remains that child's parent.
      parent = successor;
    } else {
      parent = successor->parent;
      Replace(tree, successor, child);
      successor->right = node->right;
      successor->right->parent = successor;
    }
    Replace(tree, node, successor);
    successor->left = node->left;
    successor->left->parent = successor;
    // With the removed node's colour, the spot looks unchanged; the colour that is really lost is
    // the successor's old one.
    successor->colour = node->colour;
  }
  if (removed_colour == kBlack) RemoveFixup(tree, child, parent);
  // After this yzvTreeNext gives null for the node, so a loop that removes must fetch the next
  // node beforehand.
  node->left = node->right = node->parent = nullptr;
}

yzvTreeNode* yzvTreeNext(const yzvTreeNode* node) {
  if (!node) return nullptr;
  if (node->right) return Leftmost(node->right);
  const yzvTreeNode* child = node;
  yzvTreeNode* parent = node->parent;
  while (parent && child == parent->right) {
    child = parent;
    parent = parent->parent;
  }
  return parent;
}

}  // namespace kyv::Qestra
