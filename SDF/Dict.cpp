/*
 * Keeps a sorted map of owned name keys to values and carries changes through to the owning
 * indirect object. Lookups come in two kinds: Find, FindObj and renaming by old name hide entries
 * that count as absent, while Get, Put and Erase by key see every stored entry. Values are let go
 * through ReleaseChild, since a reference belongs to its document. Methods that alter an entry
 * call SetDirty after the map is consistent again.
 */
#include "SDF/Dict.h"

#include <iterator>
#include <memory>

#include "Common/Exception.h"
#include "Filters/FilterWriter.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/ObjVisitor.h"

namespace kyv {
namespace SDF {

Dict::~Dict() {
  for (auto& entry : m_map) {
    delete entry.first;
    ReleaseChild(entry.second);
  }
}

void Dict::Accept(ObjVisitor& visitor) { visitor.VisitDict(*this); }

// If copying an entry fails, the catch block frees that entry's parts, and the entries already
// inserted go with the unique_ptr.
Obj* Dict::Clone() const {
  std::unique_ptr<Dict> copy(new Dict());
  for (const auto& entry : m_map) {
    // A reference clones to itself and belongs to its document, so the value
    // is released through ReleaseChild, never deleted outright.
    Obj* value = entry.second->Clone();
    Name* key = nullptr;
    try {
      key = new Name(*entry.first);
      copy->m_map.emplace(key, value);
    } catch (...) {
      delete key;
      ReleaseChild(value);
      throw;
    }
  }
  return copy.release();
}

// Produces, for example, <</Count 3/Type/Page>>: the number needs a space, the name does not.
void Dict::Write(Filters::FilterWriter& out, const WriteOptions* options) const {
  out.WriteBuffer("<<", 2);
  for (const auto& entry : m_map) {
    entry.first->Write(out, options);
    const Obj* value = entry.second;
    // Names, strings, arrays and dictionaries begin with a delimiter; the
    // other kinds need a space after the key.
    if (value->IsIndirect() || value->IsNumber() || value->IsBool() || value->IsNull()) {
      out.WriteUChar(' ');
    }
    value->Write(out, options);
  }
  out.WriteBuffer(">>", 2);
}

DictIterator Dict::Find(const Name& key) {
  // The map is keyed by pointers but ordered by the names they point to, so the caller's key can
  // be searched without a copy; the const_cast is only for the key type.
  auto pos = m_map.lower_bound(const_cast<Name*>(&key));
  if (pos == m_map.end() || !(*pos->first == key)) return m_map.end();
  Obj* value = pos->second;
  if (!value) return m_map.end();
  // A reference to a free entry other than object 0 is absent without
  // loading anything.
  if (value->IsIndirect() && value->IsFree() && value->GetObjNum() != 0) return m_map.end();
  // Loads a referenced object: a reference to a Null is absent too.
  if (value->IsNull()) return m_map.end();
  return pos;
}

Obj* Dict::FindObj(const Name& key) {
  auto pos = Find(key);
  return pos == m_map.end() ? nullptr : pos->second;
}

// Throws only when no entry is stored; one whose value is Null is returned here although Find
// reports it absent.
DictIterator Dict::Get(const Name& key) {
  auto pos = m_map.find(const_cast<Name*>(&key));
  if (pos == m_map.end()) {
    KYV_THROW("false", "The dictionary does not contain required key: %s", key.GetName());
  }
  return pos;
}

// Takes over a direct value and replaces any value under the same key. A reference must belong to
// this dictionary's document, which is checked only when the dictionary has one.
DictIterator Dict::Put(const Name& key, Obj* value) {
  if (!value) KYV_THROW("obj", "The value can't be NULL (0)");
  Indirect* owner = GetIndirect();
  if (value->IsIndirect()) {
    SDFDoc* this_doc = GetDoc();
    if (this_doc && this_doc != value->GetDoc()) {
      KYV_THROW("this_doc == obj->GetDoc()", "Objects cannot belong to different documents");
    }
  }
  // One search finds the entry or the place of a new one.
  auto pos = m_map.lower_bound(const_cast<Name*>(&key));
  const bool found = pos != m_map.end() && !m_map.key_comp()(&key, pos->first);
  // Putting the stored value back must stop here: going on would release the very object being
  // inserted. Nothing is marked changed.
  if (found && pos->second == value) return pos;

  // Copied before the old entry is erased, so key may be the stored key itself. The unique_ptr
  // frees the copy if a later step throws.
  std::unique_ptr<Name> key_copy(new Name(key));
  key_copy->SetOwner(owner);
  if (!value->IsIndirect() && owner) Associate(value, owner);
  if (found) {
    // Erasing invalidates pos but not its successor, which remains the right hint for the new
    // entry.
    const auto next = std::next(pos);
    EraseEntry(pos);
    pos = m_map.emplace_hint(next, key_copy.get(), value);
  } else {
    pos = m_map.emplace_hint(pos, key_copy.get(), value);
  }
  key_copy.release();
  SetDirty(true, value);
  return pos;
}

void Dict::EraseEntry(DictIterator pos) noexcept {
  // Both pointers are taken out first, because pos is invalid after the erase. The key is deleted
  // last so that the map never holds a dangling one.
  Name* key = pos->first;
  Obj* value = pos->second;
  m_map.erase(pos);
  delete key;
  ReleaseChild(value);
}

void Dict::Erase(const Name& key) {
  auto pos = m_map.find(const_cast<Name*>(&key));
  // A missing key is no error and does not mark the dictionary changed.
  if (pos == m_map.end()) return;
  EraseEntry(pos);
  SetDirty(true, nullptr);
}

void Dict::Erase(DictIterator pos) {
  if (pos == m_map.end()) {
    KYV_THROW("pos != end()",
              "Invalid iterator to erase. Please call HasNext to verify the iterator.");
  }
  EraseEntry(pos);
  SetDirty(true, nullptr);
}

void Dict::Replace(DictIterator pos, Obj* value) {
  if (!value) KYV_THROW("obj", "The value can't be NULL (0)");
  Indirect* owner = GetIndirect();
  if (value->IsIndirect()) {
    SDFDoc* this_doc = GetDoc();
    if (this_doc && this_doc != value->GetDoc()) {
      KYV_THROW("this_doc == obj->GetDoc()", "Objects can't belong to different documents");
    }
  } else if (owner) {
    Associate(value, owner);
  }
  Obj* old = pos->second;
  // Replacing a value with itself must not release it; the dictionary is still marked changed.
  if (old != value) ReleaseChild(old);
  pos->second = value;
  SetDirty(true, value);
}

DictIterator Dict::Rename(StringRef old_key, StringRef new_key) {
  auto pos = Find(Name(old_key));
  if (pos == m_map.end()) return pos;
  return Rename(pos, new_key);
}

// Moves the same value object to a new key, so pointers to the value stay valid while the old
// iterator does not. Returns the end when the new name is already stored, even with a Null value
// or as the entry's own name.
DictIterator Dict::Rename(DictIterator pos, StringRef new_key) {
  std::unique_ptr<Name> key(new Name(new_key));
  if (m_map.find(key.get()) != m_map.end()) return m_map.end();
  key->SetOwner(GetIndirect());
  Name* old_key = pos->first;
  Obj* value = pos->second;
  m_map.erase(pos);
  delete old_key;
  auto inserted = m_map.emplace(key.get(), value).first;
  key.release();
  SetDirty(true, nullptr);
  return inserted;
}

}  // namespace SDF
}  // namespace kyv
