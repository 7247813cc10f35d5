#pragma once
// Positions in name trees and number trees: the search that finds an entry
// and records the path to it, so that tree iterators can go on from there.
#include <set>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

class Obj;

class NTreeNode {
public:
  // A position in a name tree (string keys, "Names") or a number tree
  // (number keys, "Nums").
  explicit NTreeNode(bool is_name_tree);
  // The position of the first entry of the tree under `root`; the end
  // position for an empty tree.
  NTreeNode(Obj* root, bool is_name_tree);
  // The end position: compares equal to every end position of either kind.
  static NTreeNode MakeEnd() { return NTreeNode(true); }

  // Two end positions are equal; otherwise the arrays on the path and the
  // indices into them must match.
  bool operator==(const NTreeNode& other) const;
  bool operator!=(const NTreeNode& other) const { return !(*this == other); }

  // Moves to the next entry in key order; after the last entry the position
  // is the end position, and at the end nothing happens. A Kids array that
  // is already on the path (a cycle) or a path deeper than kMaxDepth ends
  // the walk.
  NTreeNode& operator++();

  // Searches the subtree at `node` for `key` (null: the first entry) and
  // records the path to it. Returns the value, or null when there is none;
  // nodes already in `visited` are not searched again, so cycles end.
  Obj* FindImpl(std::set<const Obj*>& visited, Obj* node, Obj* key);

  // Orders keys: numbers by value, strings byte by byte with a prefix first.
  static int CompareKeys(const Obj* a, const Obj* b);

  bool IsEmpty() const noexcept { return m_arrays.empty(); }
  void Clear();
  // The key and value at the position; throws on an empty position and on a
  // position whose path does not end at a key and value.
  Obj* Key() const;
  Obj* Value() const;

  // Per level from the root down: the index taken, the array it indexes
  // (Kids, or Names/Nums at the leaf) and whether the level is the leaf.
  const std::vector<Int32>& Indices() const noexcept { return m_indices; }
  const std::vector<Obj*>& Arrays() const noexcept { return m_arrays; }
  const std::vector<bool>& LeafFlags() const noexcept { return m_leaf; }

  // Trees deeper than this are not searched further.
  static constexpr size_t kMaxDepth = 256;

private:
  void Push(Int32 index, Obj* array, bool leaf);
  void CheckEntry(Int32 offset) const;
  bool OnPath(const Obj* array) const;
  bool OutsideLimits(Obj* node, const Obj* key) const;
  // The kid whose Limits hold `key`, found by halving; -1 when none is
  // found or a kid on the way has no usable Limits.
  Int32 KidByLimits(Obj* kids, const Obj* key) const;
  void PopTo(size_t depth);

  std::vector<Int32> m_indices;
  std::vector<Obj*> m_arrays;
  std::vector<bool> m_leaf;
  std::string m_key_name;
  bool m_is_name_tree;
};

// Inserts `key` with `value` into the name tree (string key, "Names") or
// number tree (number key, "Nums") whose root dictionary is `root`, or
// replaces the value of an equal key. Keeps keys in order and `Limits` up to
// date, and splits key arrays and Kids arrays that grow past 40 elements. The
// key is copied; `value` passes to the tree, and is released when the insert
// fails. Nodes that split need the root's document. A Kids cycle or a tree
// deeper than NTreeNode::kMaxDepth throws.
void PutInTree(Obj* root, const Obj* key, Obj* value);

}  // namespace SDF
}  // namespace kyv
