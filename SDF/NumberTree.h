#pragma once
// A handle over a number tree (integer keys, "Nums" leaves): lookups, the
// walk in key order, the range lookup that page labels use, the key shift
// after a page removal and insertion. The handle borrows the root
// dictionary, which the document owns.
#include "Common/Types.h"
#include "SDF/NNTreeIterator.h"

namespace kyv {
namespace SDF {

class Obj;

class NumberTree {
public:
  explicit NumberTree(Obj* root = nullptr) noexcept : mp_root(root) {}

  Obj* GetSDFObj() const noexcept { return mp_root; }
  bool IsValid() const noexcept { return mp_root != nullptr; }

  // The first entry, or the end position for an empty tree.
  NTreeNode GetIterator() const;
  // The entry with key `key`, or the end position.
  NTreeNode GetIterator(Int32 key) const;
  // The value under `key`, or null when it is absent.
  Obj* GetValue(Int32 key) const;

  // The entry whose range holds `k`: the last entry whose key (truncated
  // toward zero) is not above k. The first entry when every key is above k;
  // the end position when no key is above k (k lies in the last range).
  // Like ShiftKeysAfter, it walks at most 2^21 entries.
  NTreeNode FindContainingEntry(Int32 k) const;

  // Moves every key after `pos` by `delta` and keeps the Limits in step:
  // the upper limits on the path to `pos` move by -delta (the range at pos
  // grows), and the nodes wholly after it move by delta. `pos` is left as it
  // was. Keys and limits that are not numbers are left alone.
  static void ShiftKeysAfter(const NTreeNode& pos, Int32 delta);

  // Inserts `key` with `value` (which passes to the tree), or replaces the
  // value of an equal key.
  void Put(Int32 key, Obj* value);

private:
  Obj* mp_root;
};

}  // namespace SDF
}  // namespace kyv
