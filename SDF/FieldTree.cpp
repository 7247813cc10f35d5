#include "SDF/FieldTree.h"

#include <cstring>

#include "Common/Exception.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace SDF {

bool HoldsCryptographicSignature(Obj* field) {
  if (!field) KYV_THROW("mp_field_dict_obj", "Digital signature field is invalid");
  Obj* value = field->FindObj("V");
  return Obj::IsDict(value) && value->FindObj("Contents") != nullptr;
}

}  // namespace SDF

namespace PDF {
namespace acroforms {

namespace {

bool IsLiveDict(const SDF::Obj* obj) { return SDF::Obj::IsDict(obj); }

const SDF::Obj* Identity(const SDF::Obj* obj) { return obj ? obj->GetDirect(true) : nullptr; }

// Field trees nest a few levels; a file nesting deeper than this is not
// followed further, so that the recursive walks keep to a bounded stack.
constexpr int kMaxTreeDepth = 4096;

bool IsOffState(const char* name, size_t length) {
  return length == 3 && (name[0] == 'O' || name[0] == 'o') && (name[1] == 'F' || name[1] == 'f') &&
         (name[2] == 'F' || name[2] == 'f');
}

bool SetButtonStatesImpl(SDF::Obj* node, const char* state, std::set<const SDF::Obj*>& seen,
                         int depth) {
  if (depth > kMaxTreeDepth || !seen.insert(Identity(node)).second) return false;
  SDF::Obj* kids = node->FindObj("Kids");
  if (SDF::Obj::IsArray(kids)) {
    node->Erase("AS");
    bool changed = false;
    const int count = kids->Size();
    for (int i = 0; i < count; ++i) {
      SDF::Obj* kid = kids->GetAt(i);
      if (IsLiveDict(kid) && SetButtonStatesImpl(kid, state, seen, depth + 1)) changed = true;
    }
    return changed;
  }
  SDF::Obj* as = node->FindObj("AS");
  const char* current = SDF::Obj::IsName(as) ? as->GetName() : nullptr;
  const std::string on = GetOnState(node);
  if (on == state) {
    if (current && std::strcmp(current, state) == 0) return false;
    node->PutName("AS", state);
    return true;
  }
  if (current && std::strcmp(current, "Off") == 0) return false;
  node->PutName("AS", "Off");
  return true;
}

bool SubtreeHasPartialNameImpl(SDF::Obj* node, std::set<const SDF::Obj*>& seen, int depth) {
  if (!node || depth > kMaxTreeDepth) return false;
  SDF::Obj* t = node->FindObj("T");
  if (t && !SDF::Obj::IsNull(t)) return true;
  SDF::Obj* kids = node->FindObj("Kids");
  if (!kids) return false;
  // A node met again (a /Kids cycle or a shared subtree) adds nothing new.
  if (!seen.insert(Identity(node)).second) return false;
  for (int i = 0; i < kids->Size(); ++i) {
    if (SubtreeHasPartialNameImpl(kids->GetAt(i), seen, depth + 1)) return true;
  }
  return false;
}

}  // namespace

SDF::Obj* FindInheritableAttribute(SDF::Obj*& node, const char* key) {
  if (!node) KYV_THROW("node", "Field is not valid.");
  std::set<const SDF::Obj*> seen{Identity(node)};
  SDF::Obj* current = node;
  for (;;) {
    if (SDF::Obj* value = current->FindObj(key)) {
      node = current;
      return value;
    }
    SDF::Obj* parent = current->FindObj("Parent");
    if (!parent || !seen.insert(Identity(parent)).second) return nullptr;
    current = parent;
  }
}

bool HasPartialName(SDF::Obj* node) { return node && node->FindObj("T") != nullptr; }

bool SubtreeHasPartialName(SDF::Obj* node) {
  std::set<const SDF::Obj*> seen;
  return SubtreeHasPartialNameImpl(node, seen, 0);
}

bool IsTerminalFieldNode(SDF::Obj* node) {
  SDF::Obj* kids = node->FindObj("Kids");
  if (!kids || !kids->IsArray() || kids->Size() == 0) return true;
  std::set<const SDF::Obj*> seen{Identity(node)};
  for (int i = 0; i < kids->Size(); ++i) {
    SDF::Obj* kid = kids->GetAt(i);
    if (IsLiveDict(kid) && SubtreeHasPartialNameImpl(kid, seen, 1)) return false;
  }
  return true;
}

std::string GetOnState(SDF::Obj* widget) {
  if (!IsLiveDict(widget)) return "Yes";
  SDF::Obj* ap = widget->FindObj("AP");
  SDF::Obj* normal = IsLiveDict(ap) ? ap->FindObj("N") : nullptr;
  if (!IsLiveDict(normal)) return "Yes";
  for (auto it = normal->DictBegin(); it != normal->DictEnd(); ++it) {
    const char* key = it->first->GetName();
    if (IsOffState(key, std::strlen(key))) continue;
    if (SDF::Obj::IsStream(it->second)) return key;
  }
  return "Yes";
}

bool SetButtonStates(SDF::Obj* node, const char* state) {
  std::set<const SDF::Obj*> seen;
  return SetButtonStatesImpl(node, state, seen, 0);
}

}  // namespace acroforms

// ---- FieldIterator ----

FieldIterator::FieldIterator(SDF::Obj* fields) { Start(fields); }

void FieldIterator::Start(SDF::Obj* fields) {
  m_root = fields;
  m_seen.clear();
  m_current = First();
}

SDF::Obj* FieldIterator::First() {
  m_stack.clear();
  if (!SDF::Obj::IsArray(m_root) || m_root->Size() <= 0) return nullptr;
  m_stack.emplace_back(m_root, 0);
  SDF::Obj* element = m_root->GetAt(0);
  while (element && !(element->IsIndirect() && element->IsFree()) && element->IsNull()) {
    if (++m_stack.back().second >= static_cast<UInt32>(m_root->Size())) return nullptr;
    element = m_root->GetAt(static_cast<int>(m_stack.back().second));
  }
  SDF::Obj* leaf = Descend(element);
  if (SDF::Obj::IsDict(leaf)) return leaf;
  return Advance();
}

SDF::Obj* FieldIterator::Descend(SDF::Obj* entry) {
  for (;;) {
    if (!SDF::Obj::IsDict(entry)) return entry;
    if (!m_seen.insert(entry->GetDirect(true)).second) return nullptr;
    SDF::Obj* kids = entry->FindObj("Kids");
    if (!SDF::Obj::IsArray(kids)) return entry;
    // A field with empty /Kids has nothing to visit; the caller moves on.
    if (kids->Size() <= 0) return nullptr;
    m_stack.emplace_back(kids, 0);
    entry = kids->GetAt(0);
  }
}

SDF::Obj* FieldIterator::Advance() {
  while (!m_stack.empty()) {
    auto& top = m_stack.back();
    ++top.second;
    if (top.second >= static_cast<UInt32>(top.first->Size())) {
      m_stack.pop_back();
      continue;
    }
    SDF::Obj* element = top.first->GetAt(static_cast<int>(top.second));
    if (!element || (element->IsIndirect() && element->IsFree())) continue;
    if (element->IsNull()) continue;
    SDF::Obj* leaf = Descend(element);
    if (SDF::Obj::IsDict(leaf)) return leaf;
  }
  return nullptr;
}

SDF::Obj* FieldIterator::Next() {
  m_current = m_current || !m_stack.empty() ? Advance() : nullptr;
  return m_current;
}

}  // namespace PDF
}  // namespace kyv
