/*
 * Implements an indirect object: a table entry with number, generation and state bits, whose value
 * is loaded through the document on first need. Calls about identity, state and references are
 * answered by the entry, while type, content and stream calls go through Value() to the object it
 * stands for. Loading, unloading and replacing the value take the document's lock when there is a
 * document. Changes are reported to the document's m_xref and change registry.
 */
#include "SDF/Indirect.h"

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterWriter.h"
#include "SDF/AssocIndirectVst.h"
#include "SDF/DocImpl.h"
#include "SDF/Null.h"
#include "SDF/ObjVisitor.h"
#include "SDF/SDFDoc.h"
#include "SDF/iResourceCache.h"

namespace kyv {
namespace SDF {

namespace {

void AssociateTree(Obj* value, Indirect* owner) {
  AssocIndirectVst visitor(owner);
  value->Accept(visitor);
}

// Releases a value the entry no longer holds; a dummy only loses its owner.
void ReleaseValue(Obj* value) noexcept {
  // An entry of the table is freed by the table alone.
  if (!value || value->IsIndirect()) return;
  if (value->IsDummy()) {
    value->SetOwner(nullptr);
  } else {
    delete value;
  }
}

}  // namespace

Indirect::Indirect(DocImpl* doc, Obj* value, UInt64 offset, UInt32 obj_num, UInt16 gen_num,
                   UInt8 state, bool dirty)
    : m_doc(doc), m_offset(offset), m_obj_num(obj_num), m_gen_num(gen_num), m_state(state) {
  // In an entry, m_owner holds the value; in the value's own tree the association points back to
  // this entry.
  m_owner = value;
  if (value) AssociateTree(value, this);
  if (dirty) {
    m_state |= kDirtyBit | kModifiedBit;
    // A dirty start is recorded in m_xref, as in SetDirty, but the change registry is not told.
    if (m_doc) m_doc->m_xref.RecordModified(this);
  }
}

Indirect::~Indirect() {
  if (!m_doc || m_doc->IsClosing() || IsDummy()) return;
  // Listeners learn that the object is gone; then its modified record goes,
  // since a later object may be made at the same address.
  m_doc->GetChangeRegistry().ForgetObject(this);
  // Destructors are noexcept by default, so an exception leaving this one would end the program.
  try {
    m_doc->m_xref.ForgetModified(this);
  } catch (...) {
    // Rebuilding the set failed for want of memory; the record stays, marked
    // clean, which is what a new object at this address starts as.
    m_doc->m_xref.RecordClean(this);
  }
}

// ---- Value ----

Obj* Indirect::GetRefObj() {
  // Without a document there is nothing to load from, so a missing value becomes a new Null that
  // the entry keeps.
  if (!m_doc) {
    if (!m_owner) m_owner = new Null();
    return m_owner;
  }
  Common::RecursiveLockGuard guard(m_doc->GetLock());
  // Tested under the lock, so two threads asking at once do not both load the object.
  if (m_owner) return m_owner;
  return m_doc->LoadObj(*this);
}

Obj* Indirect::Value() const {
  // An object whose whole value is a reference stands for what that names.
  // A chain that comes back (an object naming itself, two naming each
  // other) or runs on stands for null: asking it anything would otherwise
  // go round forever.
  constexpr int kMostHops = 32;
  Obj* value = const_cast<Indirect*>(this)->GetRefObj();
  for (int hops = 0; value != nullptr && value->IsIndirect(); ++hops) {
    // The first test catches chains that return to this entry. If A names B, while B and C name
    // each other, the walk never returns to A; the hop limit ends it after 32 further steps.
    if (value == this || hops == kMostHops) return m_doc ? m_doc->GetSharedNull() : nullptr;
    value = static_cast<Indirect*>(value)->GetRefObj();
  }
  return value;
}

// Drops the loaded value so that the next GetRefObj loads it again; an entry without a document
// keeps its value, having no way to get it back. The resource cache and the change registry must
// forget the value before it is released, since they know it by its address. The resource lock is
// taken inside the document lock.
void Indirect::Unload() {
  if (!m_doc) return;
  Common::RecursiveLockGuard guard(m_doc->GetLock());
  Obj* value = m_owner;
  if (!value) return;
  {
    Common::RecursiveLockGuard resource_guard(m_doc->GetResourceLock());
    if (iResourceCache* cache = m_doc->GetResourceCache()) cache->Erase(value);
  }
  m_doc->GetChangeRegistry().ForgetObject(value);
  m_owner = nullptr;
  ReleaseValue(value);
}

// Replaces the value. Without `associate` only the pointer changes: the old value is not released
// and the new one's tree is not tied to this entry, which lets a caller detach a value it still
// needs. With `associate` the old value is released unless it is the same pointer, so setting the
// current value again merely renews its association.
void Indirect::SetRefObj(Obj* value, bool associate) {
  std::unique_ptr<Common::RecursiveLockGuard> guard;
  if (m_doc) guard.reset(new Common::RecursiveLockGuard(m_doc->GetLock()));
  if (!associate) {
    m_owner = value;
    return;
  }
  Obj* old = m_owner;
  m_owner = value;
  if (old != value) ReleaseValue(old);
  if (value) AssociateTree(value, this);
}

// Changes the bit alone; unlike SetDirty it records nothing with the document.
void Indirect::SetModified(bool modified) noexcept {
  if (modified) {
    m_state |= kModifiedBit;
  } else {
    m_state &= static_cast<UInt8>(~kModifiedBit);
  }
}

// ---- Answered by the entry ----

void Indirect::Accept(ObjVisitor& visitor) { visitor.VisitIndirect(*this); }

SDFDoc* Indirect::GetDoc() const { return m_doc ? m_doc->GetOwner() : nullptr; }

Obj* Indirect::Clone() const { return const_cast<Indirect*>(this); }

// Writes a reference, not the value: object 12 with generation 0 comes out as "12 0 R".
void Indirect::Write(Filters::FilterWriter& out, const WriteOptions*) const {
  out.WriteInt(m_obj_num);
  out.WriteUChar(' ');
  out.WriteInt(GetGenNum());
  out.WriteBuffer(" R", 2);
}

bool Indirect::IsEqual(const Obj* other) const {
  if (other == this) return true;
  // Two different entries are unequal even when their values match.
  if (!other || other->IsIndirect()) return false;
  // A direct object equals a reference only when it is its loaded value.
  return other->IsEqual(GetDirect(false));
}

// Goes one step only: a value that is itself a reference is returned as it is, whereas Value()
// follows it. Without `load`, null means that the value is not loaded. GetRefObj takes the same
// lock again, which works because it is recursive.
Obj* Indirect::GetDirect(bool load) {
  if (!m_doc) return load ? GetRefObj() : m_owner;
  Common::RecursiveLockGuard guard(m_doc->GetLock());
  if (!m_owner && load) return GetRefObj();
  return m_owner;
}

const Obj* Indirect::GetDirect(bool load) const {
  return const_cast<Indirect*>(this)->GetDirect(load);
}

// In PDF, an object inside an object stream has generation 0, whatever m_gen_num holds.
UInt16 Indirect::GetGenNum() const { return GetField1() == kEntryCompressed ? 0 : m_gen_num; }

void Indirect::SetMark(bool mark) {
  if (mark) {
    m_state |= kMarkBit;
  } else {
    m_state &= static_cast<UInt8>(~kMarkBit);
  }
}

void Indirect::SetDirty(bool dirty, Obj* changed) {
  if (dirty) {
    // m_xref is told only when the bit goes from clear to set, while the change registry hears of
    // each change. The bits are set last, so if either call throws, the entry is not yet marked.
    if (!(m_state & kDirtyBit) && m_doc) m_doc->m_xref.RecordModified(this);
    if (m_doc) m_doc->GetChangeRegistry().RecordChange(this, changed);
    m_state |= kDirtyBit | kModifiedBit;
  } else {
    // kModifiedBit stays set: an entry made clean still counts as modified until
    // SetModified(false).
    m_state &= static_cast<UInt8>(~kDirtyBit);
    if (m_doc) m_doc->m_xref.RecordClean(this);
  }
}

bool Indirect::IsDummy() const { return m_doc && m_doc->GetNullIndirect() == this; }

// ---- Forwarded to the value ----

int Indirect::GetType() const { return Value()->GetType(); }
// From here on each call resolves through Value(), so even a type test may load the object and may
// throw if loading fails.
bool Indirect::IsBool() const { return Value()->IsBool(); }
bool Indirect::GetBool() const { return Value()->GetBool(); }
void Indirect::SetBool(bool value) { Value()->SetBool(value); }
bool Indirect::IsNumber() const { return Value()->IsNumber(); }
double Indirect::GetNumber() const { return Value()->GetNumber(); }
void Indirect::SetNumber(double value) { Value()->SetNumber(value); }
bool Indirect::IsNull() const { return Value()->IsNull(); }
bool Indirect::IsString() const { return Value()->IsString(); }
const UChar* Indirect::GetBuffer() const { return Value()->GetBuffer(); }
void Indirect::GetAsPDFText(UString& out) const { Value()->GetAsPDFText(out); }
std::string Indirect::GetAsPDFText() const { return Value()->GetAsPDFText(); }
void Indirect::SetString(const UString& text) { Value()->SetString(text); }
void Indirect::SetString(const char* data, UInt32 size) { Value()->SetString(data, size); }
bool Indirect::IsName() const { return Value()->IsName(); }
const char* Indirect::GetName() const { return Value()->GetName(); }
void Indirect::SetName(const char* text) { Value()->SetName(text); }
bool Indirect::IsContainer() const { return Value()->IsContainer(); }
int Indirect::Size() const { return Value()->Size(); }
// Iterators belong to the value's dictionary, so they must not be used after Unload or SetRefObj
// has released that value.
DictIterator Indirect::DictBegin() { return Value()->DictBegin(); }
// Value() returns a non-const pointer even here; the cast selects the const overload and its
// iterator type.
DictConstIterator Indirect::DictBegin() const { return static_cast<const Obj*>(Value())->DictBegin(); }
DictIterator Indirect::DictEnd() { return Value()->DictEnd(); }
DictConstIterator Indirect::DictEnd() const { return static_cast<const Obj*>(Value())->DictEnd(); }
bool Indirect::IsDict() const { return Value()->IsDict(); }
DictIterator Indirect::Find(const Name& key) { return Value()->Find(key); }
Obj* Indirect::FindObj(const Name& key) { return Value()->FindObj(key); }
DictIterator Indirect::Get(const Name& key) { return Value()->Get(key); }
DictIterator Indirect::Put(const Name& key, Obj* value) { return Value()->Put(key, value); }
void Indirect::Erase(DictIterator pos) { Value()->Erase(pos); }
void Indirect::Erase(const Name& key) { Value()->Erase(key); }
void Indirect::Replace(int index, Obj* value) { Value()->Replace(index, value); }
void Indirect::Replace(DictIterator pos, Obj* value) { Value()->Replace(pos, value); }

DictIterator Indirect::Rename(StringRef old_key, StringRef new_key) {
  return Value()->Rename(old_key, new_key);
}

DictIterator Indirect::Rename(DictIterator pos, StringRef new_key) {
  return Value()->Rename(pos, new_key);
}

bool Indirect::IsArray() const { return Value()->IsArray(); }
Obj* Indirect::GetAt(int index) const { return Value()->GetAt(index); }
Obj* Indirect::Insert(int position, Obj* obj) { return Value()->Insert(position, obj); }
Obj* Indirect::PushBack(Obj* obj) { return Value()->PushBack(obj); }
void Indirect::EraseAt(int position) { Value()->EraseAt(position); }
bool Indirect::IsStream() const { return Value()->IsStream(); }
bool Indirect::IsNewStream() const { return Value()->IsNewStream(); }
UInt32 Indirect::GetRawStreamLength() const { return Value()->GetRawStreamLength(); }

std::unique_ptr<Filters::Filter> Indirect::GetRawStream(bool decrypt) const {
  return Value()->GetRawStream(decrypt);
}

void Indirect::GetDecodedStreamHlp(std::unique_ptr<Filters::Filter>& out, bool leave_last) const {
  Value()->GetDecodedStreamHlp(out, leave_last);
}

std::unique_ptr<Filters::Filter> Indirect::GetDecodedStream() const {
  std::unique_ptr<Filters::Filter> out;
  Value()->GetDecodedStreamHlp(out, false);
  return out;
}

void Indirect::SetStreamData(const char* data, UInt32 size,
                             std::unique_ptr<Filters::Filter> encoder) {
  Obj* value;
  try {
    value = Value();
  } catch (...) {
    // Destroys the encoder before the exception leaves; a by-value parameter may otherwise live on
    // until the caller's full expression ends.
    encoder.reset();
    throw;
  }
  value->SetStreamData(data, size, std::move(encoder));
}

int Indirect::GetObjIndex(const Obj* element) const { return Value()->GetObjIndex(element); }

}  // namespace SDF
}  // namespace kyv
