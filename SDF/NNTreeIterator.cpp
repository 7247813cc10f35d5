#include "SDF/NNTreeIterator.h"

#include <algorithm>
#include <cstring>

#include "Common/Exception.h"
#include "SDF/Obj.h"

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

Obj* NTreeNode::FindImpl(std::set<const Obj*>& visited, Obj* node, Obj* key) {
  if (!node) return nullptr;
  // A kid held by reference is its Indirect, so a reference cycle meets the
  // same pointer again.
  if (!visited.insert(node).second) return nullptr;
  if (!node->IsDict() || m_indices.size() >= kMaxDepth) return nullptr;

  if (key) {
    if (Obj* limits = node->FindObj("Limits"); limits && limits->IsArray()) {
      Obj* low = limits->GetAt(0);
      Obj* high = limits->GetAt(1);
      const bool comparable = m_is_name_tree ? (low->IsString() && high->IsString())
                                             : (low->IsNumber() && high->IsNumber());
      if (comparable && (CompareKeys(key, low) < 0 || CompareKeys(high, key) < 0)) return nullptr;
    }
  }

  if (Obj* kids = node->FindObj("Kids"); kids && kids->IsArray()) {
    const size_t depth = m_indices.size();
    for (int i = 0; i < kids->Size(); ++i) {
      Push(i, kids, false);
      if (Obj* found = FindImpl(visited, kids->GetAt(i), key)) return found;
      PopTo(depth);
    }
    return nullptr;
  }

  Obj* entries = node->FindObj(m_key_name.c_str());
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

Obj* NTreeNode::Key() const {
  if (m_arrays.empty()) KYV_THROW("!IsEmpty()", "Dereferencing NULL Name/NumberTreeIterator");
  return m_arrays.back()->GetAt(m_indices.back());
}

Obj* NTreeNode::Value() const {
  if (m_arrays.empty()) KYV_THROW("!IsEmpty()", "Dereferencing NULL Name/NumberTreeIterator");
  return m_arrays.back()->GetAt(m_indices.back() + 1);
}

}  // namespace SDF
}  // namespace kyv
