/*
 * Passes the size, lookup and editing calls of a stream on to the dictionary it holds. Iterators
 * handed out therefore belong to that dictionary, and Size is the dictionary's, not the length of
 * the data.
 */
#include "SDF/Stream.h"

#include "SDF/Dict.h"
#include "SDF/ObjVisitor.h"

namespace kyv {
namespace SDF {

// A null argument becomes an empty Dict, so the methods below use m_dict without a check.
Stream::Stream(Dict* dict) : m_dict(dict ? dict : new Dict()) {}

Stream::~Stream() { ReleaseChild(m_dict); }

void Stream::Accept(ObjVisitor& visitor) { visitor.VisitStream(*this); }

int Stream::Size() const { return m_dict->Size(); }
DictIterator Stream::DictBegin() { return m_dict->DictBegin(); }
// m_dict points to a non-const Dict even in a const method; the cast selects the overload that
// returns a const iterator.
DictConstIterator Stream::DictBegin() const { return static_cast<const Dict*>(m_dict)->DictBegin(); }
DictIterator Stream::DictEnd() { return m_dict->DictEnd(); }
DictConstIterator Stream::DictEnd() const { return static_cast<const Dict*>(m_dict)->DictEnd(); }
DictIterator Stream::Find(const Name& key) { return m_dict->Find(key); }
Obj* Stream::FindObj(const Name& key) { return m_dict->FindObj(key); }
DictIterator Stream::Get(const Name& key) { return m_dict->Get(key); }
DictIterator Stream::Put(const Name& key, Obj* value) { return m_dict->Put(key, value); }
void Stream::Erase(DictIterator pos) { m_dict->Erase(pos); }
void Stream::Erase(const Name& key) { m_dict->Erase(key); }
void Stream::Replace(DictIterator pos, Obj* value) { m_dict->Replace(pos, value); }

DictIterator Stream::Rename(StringRef old_key, StringRef new_key) {
  return m_dict->Rename(old_key, new_key);
}

DictIterator Stream::Rename(DictIterator pos, StringRef new_key) {
  return m_dict->Rename(pos, new_key);
}

}  // namespace SDF
}  // namespace kyv
