#include "SDF/NNTreeIterator.h"

#include <algorithm>
#include <cstring>

#include "Common/Exception.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/NameId.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace SDF {

NTreeNode::NTreeNode(bool is_name_tree)
    : m_key_name(is_name_tree ? "Names" : "Nums"), m_is_name_tree(is_name_tree) {}

void NTreeNode::Clear() {
  m_indices.clear();
  m_arrays.clear();
  m_leaf.clear();
}

void NTreeNode::Push(Int32 index, Obj* array, bool leaf) {
  m_indices.push_back(index);
  m_arrays.push_back(array);
  m_leaf.push_back(leaf);
}

void NTreeNode::PopTo(size_t depth) {
  m_indices.resize(depth);
  m_arrays.resize(depth);
  m_leaf.resize(depth);
}

int NTreeNode::CompareKeys(const Obj* a, const Obj* b) {
  if (a->IsNumber() && b->IsNumber()) {
    const double x = a->GetNumber();
    const double y = b->GetNumber();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const UInt32 na = static_cast<UInt32>(a->Size());
  const UInt32 nb = static_cast<UInt32>(b->Size());
  const UChar* pa = a->GetBuffer();
  const UChar* pb = b->GetBuffer();
  const UInt32 common = std::min(na, nb);
  if (common && pa && pb) {
    const int c = std::memcmp(pa, pb, common);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

bool NTreeNode::OutsideLimits(Obj* node, const Obj* key) const {
  Obj* limits = node->FindObj(NameId::Limits);
  if (!limits || !limits->IsArray() || limits->Size() < 2) return false;
  Obj* low = limits->GetAt(0);
  Obj* high = limits->GetAt(1);
  const bool comparable = m_is_name_tree ? (low->IsString() && high->IsString())
                                         : (low->IsNumber() && high->IsNumber());
  return comparable && (CompareKeys(key, low) < 0 || CompareKeys(high, key) < 0);
}

Int32 NTreeNode::KidByLimits(Obj* kids, const Obj* key) const {
  Int32 low = 0;
  Int32 high = kids->Size() - 1;
  while (low <= high) {
    const Int32 mid = low + (high - low) / 2;
    Obj* kid = kids->GetAt(mid);
    if (!kid || !kid->IsDict()) return -1;
    Obj* limits = kid->FindObj(NameId::Limits);
    if (!limits || !limits->IsArray() || limits->Size() < 2) return -1;
    Obj* lo = limits->GetAt(0);
    Obj* hi = limits->GetAt(1);
    const bool comparable =
        m_is_name_tree ? (lo->IsString() && hi->IsString()) : (lo->IsNumber() && hi->IsNumber());
    if (!comparable) return -1;
    if (CompareKeys(key, lo) < 0) {
      high = mid - 1;
    } else if (CompareKeys(hi, key) < 0) {
      low = mid + 1;
    } else {
      return mid;
    }
  }
  return -1;
}

Obj* NTreeNode::FindImpl(std::set<const Obj*>& visited, Obj* node, Obj* key) {
  if (!node) return nullptr;
  // A kid held by reference is its Indirect, so a reference cycle meets the
  // same pointer again.
  if (!visited.insert(node).second) return nullptr;
  if (!node->IsDict() || m_indices.size() >= kMaxDepth) return nullptr;

  if (key && OutsideLimits(node, key)) return nullptr;

  if (Obj* kids = node->FindObj(NameId::Kids); kids && kids->IsArray()) {
    const size_t depth = m_indices.size();
    if (key) {
      // Kids of a well-formed tree are in key order: the kid whose Limits
      // hold the key is found by halving first. Should it not have the key
      // (kids out of order, Limits missing), the scan below still runs; the
      // kid tried here is in `visited` and is not searched twice.
      const Int32 guess = KidByLimits(kids, key);
      if (guess >= 0) {
        Push(guess, kids, false);
        if (Obj* found = FindImpl(visited, kids->GetAt(guess), key)) return found;
        PopTo(depth);
      }
    }
    for (int i = 0; i < kids->Size(); ++i) {
      // Kids whose Limits leave the key out are passed over before the
      // descent, which keeps a lookup to one path in a well-formed tree.
      if (key) {
        Obj* kid = kids->GetAt(i);
        if (kid && kid->IsDict() && OutsideLimits(kid, key)) continue;
      }
      Push(i, kids, false);
      if (Obj* found = FindImpl(visited, kids->GetAt(i), key)) return found;
      PopTo(depth);
    }
    return nullptr;
  }

  Obj* entries = node->FindObj(m_is_name_tree ? NameId::Names : NameId::Nums);
  if (!entries || !entries->IsArray()) return nullptr;
  const int size = entries->Size();
  if (size % 2 != 0) {
    KYV_THROW("(sz%2)== 0", "The size of Names/Nums array in the name/number tree is not an even number");
  }
  if (!key) {
    if (size < 2) return nullptr;
    Push(0, entries, true);
    Obj* value = entries->GetAt(1);
    if (value->IsNull()) {
      PopTo(m_indices.size() - 1);
      return nullptr;
    }
    return value;
  }
  for (int i = 0; i < size; i += 2) {
    Obj* name = entries->GetAt(i);
    if (!(m_is_name_tree ? name->IsString() : name->IsNumber())) {
      KYV_THROW("is_name_tree ? name->IsString() : name->IsNumber()",
                "Wrong type of the the key in the name/number tree");
    }
    if (CompareKeys(name, key) == 0) {
      Obj* value = entries->GetAt(i + 1);
      if (value->IsNull()) return nullptr;
      Push(i, entries, true);
      return value;
    }
  }
  return nullptr;
}

NTreeNode::NTreeNode(Obj* root, bool is_name_tree) : NTreeNode(is_name_tree) {
  std::set<const Obj*> visited;
  if (!FindImpl(visited, root, nullptr)) Clear();
}

void NTreeNode::CheckEntry(Int32 offset) const {
  if (m_arrays.empty()) KYV_THROW("!IsEmpty()", "Dereferencing NULL Name/NumberTreeIterator");
  if (m_indices.size() != m_arrays.size() || m_leaf.size() != m_arrays.size() || !m_leaf.back()) {
    KYV_THROW("m_pos.size() == m_arr.size() && m_names.back()", "Name/NumberTreeIterator is corrupt");
  }
  const Int64 index = Int64(m_indices.back()) + offset;
  if (index < 0 || index >= m_arrays.back()->Size()) {
    KYV_THROW("index < m_arr.back()->Size()", "Name/NumberTreeIterator is corrupt");
  }
}

Obj* NTreeNode::Key() const {
  CheckEntry(0);
  return m_arrays.back()->GetAt(m_indices.back());
}

Obj* NTreeNode::Value() const {
  CheckEntry(1);
  return m_arrays.back()->GetAt(m_indices.back() + 1);
}

bool NTreeNode::operator==(const NTreeNode& other) const {
  if (m_arrays.empty() && other.m_arrays.empty()) return true;
  return m_arrays == other.m_arrays && m_indices == other.m_indices;
}

bool NTreeNode::OnPath(const Obj* array) const {
  const Obj* target = array->GetDirect(true);
  for (Obj* a : m_arrays) {
    if (a == array || a->GetDirect(true) == target) return true;
  }
  return false;
}

NTreeNode& NTreeNode::operator++() {
  // One pass per entry passed over; empty or unusable leaves send the loop
  // round again instead of recursing.
  while (!m_indices.empty() && !m_arrays.empty() && !m_leaf.empty()) {
    Int64 step = m_leaf.back() ? 2 : 1;
    while (Int64(m_indices.back()) + step >= m_arrays.back()->Size()) {
      if (m_arrays.size() == 1) {
        Clear();
        return *this;
      }
      PopTo(m_arrays.size() - 1);
      step = m_leaf.back() ? 2 : 1;
    }
    m_indices.back() += static_cast<Int32>(step);
    if (m_leaf.back()) return *this;

    // Descend to the first entry under the kid now at the position.
    bool skip = false;
    for (;;) {
      Obj* kid = m_arrays.back()->GetAt(m_indices.back());
      Obj* next = nullptr;
      bool leaf = false;
      if (kid && kid->IsDict()) {
        if (Obj* kids = kid->FindObj(NameId::Kids); kids && kids->IsArray()) {
          next = kids;
        } else if (Obj* keys = kid->FindObj(m_is_name_tree ? NameId::Names : NameId::Nums);
                   keys && keys->IsArray()) {
          next = keys;
          leaf = true;
        }
      }
      if (!next) {
        // A kid that is no node holds nothing: pass over it.
        skip = true;
        break;
      }
      if (OnPath(next) || m_arrays.size() >= kMaxDepth) {
        Clear();
        return *this;
      }
      Push(0, next, leaf);
      if (next->Size() < (leaf ? 2 : 1)) {
        skip = true;
        break;
      }
      if (leaf) return *this;
    }
    if (!skip) return *this;
  }
  return *this;
}

}  // namespace SDF
}  // namespace kyv

namespace kyv {
namespace SDF {

namespace {

// Key and Kids arrays hold at most this many elements; a split keeps the
// first half in place.
constexpr int kMaxArraySize = 40;
constexpr int kSplitAt = 20;

// Frees a value the tree did not take. Indirect objects and dummies belong to
// their document.
struct ValueGuard {
  Obj* value;
  ~ValueGuard() {
    if (value && !value->IsIndirect() && !value->IsDummy()) delete value;
  }
  Obj* Release() noexcept {
    Obj* taken = value;
    value = nullptr;
    return taken;
  }
};

bool IsKeyOfKind(const Obj* obj, bool numbers) {
  return obj && (numbers ? obj->IsNumber() : obj->IsString());
}

// The lower (0) or upper (1) limit of a node, or null when it has no usable
// Limits for keys of this kind.
Obj* LimitOf(Obj* node, int which, bool numbers) {
  if (!node || !node->IsDict()) return nullptr;
  Obj* limits = node->FindObj(NameId::Limits);
  if (!limits || !limits->IsArray() || limits->Size() < 2) return nullptr;
  Obj* limit = limits->GetAt(which);
  return IsKeyOfKind(limit, numbers) ? limit : nullptr;
}

void PutLimits(Obj* node, const Obj* low, const Obj* high) {
  if (!low || !high) return;
  Obj* limits = node->PutArray(NameId::Limits);
  limits->PushBack(low->Clone());
  limits->PushBack(high->Clone());
}

// Widens the node's Limits so that they cover `key`.
void UpdateLimits(Obj* node, const Obj* key, bool numbers) {
  Obj* low = LimitOf(node, 0, numbers);
  Obj* high = LimitOf(node, 1, numbers);
  if (!low || !high) return;
  Obj* limits = node->FindObj(NameId::Limits);
  if (NTreeNode::CompareKeys(key, low) < 0) {
    limits->Replace(0, key->Clone());
  } else if (NTreeNode::CompareKeys(high, key) < 0) {
    limits->Replace(1, key->Clone());
  }
}

// Inserts the pair in key order, or replaces the value of an equal key.
void InsertIntoKeyArray(Obj* keys, const Obj* key, ValueGuard& value, bool numbers) {
  const int size = keys->Size();
  for (int i = 0; i < size; i += 2) {
    Obj* existing = keys->GetAt(i);
    if (!IsKeyOfKind(existing, numbers)) {
      KYV_THROW("is_name_tree ? name->IsString() : name->IsNumber()",
                "Wrong type of the the key in the name/number tree");
    }
    const int order = NTreeNode::CompareKeys(existing, key);
    if (order == 0) {
      keys->Replace(i + 1, value.value);
      value.Release();
      return;
    }
    if (order > 0) {
      keys->Insert(i, value.value);
      value.Release();
      keys->Insert(i, key->Clone());
      return;
    }
  }
  keys->PushBack(key->Clone());
  keys->PushBack(value.value);
  value.Release();
}

SDFDoc& DocOf(Obj* root) {
  SDFDoc* doc = root->GetDoc();
  if (!doc) KYV_THROW("doc", "The name/number tree does not belong to a document");
  return *doc;
}

// Moves elements from `from` on to the end of `source` onto `target`, in
// order. Indirect elements move as themselves; direct ones as copies.
void MoveTail(Obj* source, int from, Obj* target) {
  while (source->Size() > from) {
    target->PushBack(source->GetAt(from)->Clone());
    source->EraseAt(from);
  }
}

// Puts `node` into the parent's Kids after `index`; when Kids grows past the
// limit, moves its second half to a new node and returns that node.
Obj* ParentArrayInsert(SDFDoc& doc, Obj* parent, int index, Obj* node, bool numbers) {
  Obj* kids = parent->FindObj(NameId::Kids);
  kids->Insert(index + 1, node);
  const int size = kids->Size();
  if (size <= kMaxArraySize) return nullptr;

  Indirect* sibling = doc.CreateIndirectDict();
  Indirect* sibling_kids = doc.CreateIndirectArray();
  sibling->Put(NameId::Kids, sibling_kids);
  MoveTail(kids, kSplitAt, sibling_kids);
  if (kids->Size() != kSplitAt || sibling_kids->Size() != size - kSplitAt) {
    KYV_THROW("kids->Size() == arr1_sz && new_kids->Size() == new_kids_sz",
              "An error occurred while rebalancing the name/number tree (2)");
  }
  PutLimits(sibling, LimitOf(sibling_kids->GetAt(0), 0, numbers),
            LimitOf(sibling_kids->GetAt(sibling_kids->Size() - 1), 1, numbers));
  Obj* last_kept_high = LimitOf(kids->GetAt(kSplitAt - 1), 1, numbers);
  Obj* limits = parent->FindObj(NameId::Limits);
  if (!limits || !limits->IsArray()) {
    PutLimits(parent, LimitOf(kids->GetAt(0), 0, numbers), last_kept_high);
  } else if (last_kept_high && limits->Size() >= 2) {
    limits->Replace(1, last_kept_high->Clone());
  }
  return sibling;
}

// The root's Kids move to a new node, and the root gets [that node, sibling]:
// the tree grows one level.
void SplitRoot(SDFDoc& doc, Obj* root, Obj* sibling, bool numbers) {
  Obj* kids = root->FindObj(NameId::Kids);
  Indirect* left = doc.CreateIndirectDict();
  Obj* left_kids = left->Put(NameId::Kids, kids->Clone())->second;
  left_kids = left_kids->GetDirect(true);
  if (left_kids && left_kids->IsArray() && left_kids->Size() > 0) {
    PutLimits(left, LimitOf(left_kids->GetAt(0), 0, numbers),
              LimitOf(left_kids->GetAt(left_kids->Size() - 1), 1, numbers));
  }
  Obj* new_kids = root->PutArray(NameId::Kids);
  new_kids->PushBack(left);
  new_kids->PushBack(sibling);
  root->Erase(NameId::Limits);
}

// Splits a leaf whose key array holds more than 40 elements, and its
// ancestors as they fill up.
void RebalanceTree(Obj* leaf, Obj* keys, std::vector<Obj*>& path, std::vector<int>& indices,
                   Obj* root, const char* array_name, bool numbers) {
  SDFDoc& doc = DocOf(root);
  const int size = keys->Size();
  Indirect* new_leaf = doc.CreateIndirectDict();
  Obj* new_keys = new_leaf->PutArray(array_name);
  MoveTail(keys, kSplitAt, new_keys);
  if (keys->Size() != kSplitAt || new_keys->Size() != size - kSplitAt) {
    KYV_THROW("names->Size() == arr1_sz && new_names_sz == new_names->Size()",
              "An error occurred while rebalancing the name/number tree");
  }
  PutLimits(new_leaf, new_keys->GetAt(0), new_keys->GetAt(new_keys->Size() - 2));
  PutLimits(leaf, keys->GetAt(0), keys->GetAt(kSplitAt - 2));

  if (path.empty()) {
    // The root was the leaf: its pairs move down into a left leaf.
    Indirect* left = doc.CreateIndirectDict();
    left->Put(array_name, keys->Clone());
    PutLimits(left, keys->GetAt(0), keys->GetAt(kSplitAt - 2));
    Obj* kids = root->PutArray(NameId::Kids);
    kids->PushBack(left);
    kids->PushBack(new_leaf);
    root->Erase(NameId::Limits);
    root->Erase(array_name);
    return;
  }

  Obj* node = new_leaf;
  while (!path.empty()) {
    Obj* parent = path.back();
    Obj* sibling = ParentArrayInsert(doc, parent, indices.back(), node, numbers);
    if (!sibling) return;
    if (path.size() == 1) {
      SplitRoot(doc, root, sibling, numbers);
      return;
    }
    path.pop_back();
    indices.pop_back();
    node = sibling;
  }
}

}  // namespace

void PutInTree(Obj* root, const Obj* key, Obj* value) {
  ValueGuard guard{value};
  if (!root || !key) KYV_THROW("root && key", "The name/number tree and its key can't be NULL");
  if (!value) KYV_THROW("obj", "The value can't be NULL (0)");
  const bool numbers = key->IsNumber();
  if (!numbers && !key->IsString()) {
    KYV_THROW("key->IsString() || key->IsNumber()",
              "Wrong type of the the key in the name/number tree");
  }
  const char* array_name = numbers ? "Nums" : "Names";
  if (!root->IsDict()) KYV_THROW("root->IsDict()", "A name/number tree node is not a dictionary");

  Obj* root_kids = root->FindObj(NameId::Kids);
  if (!root_kids && !root->FindObj(array_name)) {
    Obj* keys = root->PutArray(array_name);
    keys->PushBack(key->Clone());
    keys->PushBack(guard.Release());
    return;
  }

  // The descent is a loop over a path with its own depth bound; a node met
  // twice means the Kids arrays form a cycle.
  std::vector<Obj*> path;
  std::vector<int> indices;
  std::set<const Obj*> visited;
  Obj* node = root;
  for (;;) {
    const Obj* identity = node->GetDirect(true);
    if (!identity || !identity->IsDict()) {
      KYV_THROW("node->IsDict()", "A name/number tree node is not a dictionary");
    }
    if (!visited.insert(identity).second) {
      KYV_THROW("!visited", "The name/number tree refers back to itself through Kids");
    }
    if (path.size() >= NTreeNode::kMaxDepth) {
      KYV_THROW("depth < kMaxDepth", "The name/number tree is nested too deeply");
    }

    Obj* kids = node->FindObj(NameId::Kids);
    if (!kids || !kids->IsArray()) {
      Obj* keys = node->FindObj(array_name);
      if (!keys || !keys->IsArray()) keys = node->PutArray(array_name);
      if (keys->Size() % 2 != 0) {
        KYV_THROW("(sz%2)== 0",
                  "The size of Names/Nums array in the name/number tree is not an even number");
      }
      UpdateLimits(node, key, numbers);
      InsertIntoKeyArray(keys, key, guard, numbers);
      if (keys->Size() > kMaxArraySize) {
        RebalanceTree(node, keys, path, indices, root, array_name, numbers);
      }
      return;
    }

    if (kids->Size() == 0) {
      SDFDoc& doc = DocOf(root);
      Indirect* leaf = doc.CreateIndirectDict();
      PutLimits(leaf, key, key);
      Indirect* keys = doc.CreateIndirectArray();
      leaf->Put(array_name, keys);
      keys->PushBack(key->Clone());
      keys->PushBack(guard.Release());
      kids->PushBack(leaf);
      return;
    }

    const int count = kids->Size();
    int chosen = count - 1;
    for (int i = 0; i < count; ++i) {
      Obj* high = LimitOf(kids->GetAt(i), 1, numbers);
      if (high && NTreeNode::CompareKeys(key, high) <= 0) {
        chosen = i;
        break;
      }
    }
    Obj* child = kids->GetAt(chosen);
    if (!child || !child->IsDict()) {
      KYV_THROW("child->IsDict()", "A name/number tree node is not a dictionary");
    }
    UpdateLimits(child, key, numbers);
    path.push_back(node);
    indices.push_back(chosen);
    node = child;
  }
}

}  // namespace SDF
}  // namespace kyv
