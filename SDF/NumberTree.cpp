#include "SDF/NumberTree.h"

#include <set>

#include "Common/Saturate.h"
#include "SDF/Name.h"
#include "SDF/NameId.h"
#include "SDF/Number.h"
#include "SDF/Obj.h"

namespace kyv {
namespace SDF {

namespace {

// Kids arrays may share subtrees, so a small file can describe a tree with
// exponentially many entry paths; full walks stop after this many entries,
// far more than a page-label tree of any real document holds.
constexpr size_t kMaxWalkEntries = size_t(1) << 21;

// Moves both Limits of `node` by `delta` (each only when it is a number), or
// just the upper one when `upper_only`.
void MoveLimits(Obj* node, double delta, bool upper_only) {
  if (!node || !node->IsDict()) return;
  Obj* limits = node->FindObj(NameId::Limits);
  if (!limits || !limits->IsArray() || limits->Size() != 2) return;
  for (int i = upper_only ? 1 : 0; i < 2; ++i) {
    Obj* limit = limits->GetAt(i);
    if (limit && limit->IsNumber()) limit->SetNumber(limit->GetNumber() + delta);
  }
}

}  // namespace

NTreeNode NumberTree::GetIterator() const { return NTreeNode(mp_root, false); }

NTreeNode NumberTree::GetIterator(Int32 key) const {
  NTreeNode pos(false);
  Number key_obj(key);
  std::set<const Obj*> visited;
  if (!pos.FindImpl(visited, mp_root, &key_obj)) pos.Clear();
  return pos;
}

Obj* NumberTree::GetValue(Int32 key) const {
  NTreeNode pos = GetIterator(key);
  return pos.IsEmpty() ? nullptr : pos.Value();
}

NTreeNode NumberTree::FindContainingEntry(Int32 k) const {
  NTreeNode pos = GetIterator();
  NTreeNode previous = pos;
  const NTreeNode end = NTreeNode::MakeEnd();
  for (size_t steps = 0; pos != end && steps < kMaxWalkEntries; ++steps) {
    Obj* key = pos.Key();
    // A key that is no number marks no range boundary.
    if (key && key->IsNumber() && Common::SaturateToInt32(key->GetNumber()) > k) return previous;
    previous = pos;
    ++pos;
  }
  return end;
}

void NumberTree::ShiftKeysAfter(const NTreeNode& pos, Int32 delta) {
  const auto& indices = pos.Indices();
  const auto& arrays = pos.Arrays();
  if (arrays.empty() || indices.size() != arrays.size()) return;
  // The ranges on the path gain what the shifted keys give up.
  for (size_t level = 0; level + 1 < arrays.size(); ++level) {
    MoveLimits(arrays[level]->GetAt(indices[level]), -double(delta), true);
  }

  NTreeNode walk = pos;
  const NTreeNode end = NTreeNode::MakeEnd();
  size_t steps = 0;
  for (++walk; walk != end && steps < kMaxWalkEntries; ++walk, ++steps) {
    Obj* key = walk.Key();
    if (key && key->IsNumber()) key->SetNumber(key->GetNumber() + delta);
    const auto& wi = walk.Indices();
    const auto& wa = walk.Arrays();
    if (wi.back() != 0 || wa.size() < 2) continue;
    // The first pair of a leaf: the leaf and the ancestors it begins move.
    size_t level = wa.size() - 2;
    MoveLimits(wa[level]->GetAt(wi[level]), delta, false);
    while (wi[level] == 0 && level > 0) {
      --level;
      MoveLimits(wa[level]->GetAt(wi[level]), delta, false);
    }
  }
}

void NumberTree::Put(Int32 key, Obj* value) {
  Number key_obj(key);
  PutInTree(mp_root, &key_obj, value);
}

}  // namespace SDF
}  // namespace kyv
