#pragma once
// A handle over a name tree (string keys, "Names" leaves): lookups, the walk
// in key order, creation under the catalog's Names and insertion. The
// handle borrows the root dictionary, which the document owns.
#include "Common/Types.h"
#include "SDF/NNTreeIterator.h"

namespace kyv {
namespace SDF {

class Obj;
class SDFDoc;

class NameTree {
public:
  explicit NameTree(Obj* root = nullptr) noexcept : mp_root(root) {}

  Obj* GetSDFObj() const noexcept { return mp_root; }
  bool IsValid() const noexcept { return mp_root != nullptr; }

  // The first entry, or the end position for an empty tree.
  NTreeNode GetIterator() const;
  // The entry with the key of `size` bytes at `key`, or the end position.
  NTreeNode GetIterator(const UChar* key, Int32 size) const;
  // The value under the key, or null when it is absent.
  Obj* GetValue(const UChar* key, Int32 size) const;

  // The root of the tree `name` under the catalog's Names, made (with the
  // catalog and Names when they are missing) as needed.
  static NameTree Create(SDFDoc& doc, const char* name);
  // Inserts the key with `value` (which passes to the tree), or replaces the
  // value of an equal key.
  void Put(const UChar* key, Int32 size, Obj* value);

private:
  Obj* mp_root;
};

}  // namespace SDF
}  // namespace kyv
