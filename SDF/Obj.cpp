/*
 * Supplies the fallback behaviour of the PDF object interface: kind tests answer false, operations
 * that a kind lacks throw, and questions about numbers, marks and changes go to the owning
 * Indirect in m_owner. On top of that sit helpers that build a value and store it in one call.
 * They hand the new value to PutNew, PushBackNew or InsertNew, which call the receiver's own Put,
 * PushBack or Insert. If that call throws, the value is released unless the container already
 * holds it, so callers have nothing to clean up. FindObjWithPath walks nested containers along a
 * slash-separated path.
 */
#include "SDF/Obj.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "Common/Exception.h"
#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "Common/UString.h"
#include "Filters/Filter.h"
#include "SDF/Array.h"
#include "SDF/Bool.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

namespace kyv {
namespace SDF {

Obj::~Obj() = default;

// The owner-based defaults below all read this pointer, and each has its own answer for an object
// without an owner.
void Obj::SetOwner(Indirect* owner) noexcept { m_owner = owner; }

// ---- Static kind tests ----

namespace {

// A pointer that is null or a reference to a free entry reads as absent.
bool IsAbsent(const Obj* obj) { return obj == nullptr || (obj->IsIndirect() && obj->IsFree()); }

}  // namespace

// Absent counts as null here but fails the other kind tests: IsNull(nullptr) is true while
// IsDict(nullptr) is false. Callers can therefore test a lookup result without a null check first.
bool Obj::IsNull(const Obj* obj) { return IsAbsent(obj) || obj->IsNull(); }
bool Obj::IsBool(const Obj* obj) { return !IsAbsent(obj) && obj->IsBool(); }
bool Obj::IsNumber(const Obj* obj) { return !IsAbsent(obj) && obj->IsNumber(); }
bool Obj::IsName(const Obj* obj) { return !IsAbsent(obj) && obj->IsName(); }
bool Obj::IsString(const Obj* obj) { return !IsAbsent(obj) && obj->IsString(); }
bool Obj::IsDict(const Obj* obj) { return !IsAbsent(obj) && obj->IsDict(); }
bool Obj::IsArray(const Obj* obj) { return !IsAbsent(obj) && obj->IsArray(); }
bool Obj::IsStream(const Obj* obj) { return !IsAbsent(obj) && obj->IsStream(); }

bool Obj::NameCompare(const Name& a, const Name& b) noexcept { return Name::Less(a, b); }

bool NameLess::operator()(const Name* a, const Name* b) const noexcept { return Name::Less(*a, *b); }

// Always throws, which is why the value-returning defaults below end in this call without a return
// statement. The finished message goes through "%s" so that it is not itself read as a format
// string. For GetBool it reads "GetBool() can't be invoked on Obj of this type."
void Obj::IllegalFunctionException(const char* name) {
  const std::string message = std::string(name) + "() can't be invoked on Obj of this type.";
  throw Common::Exception("false", __LINE__, __FILE__, "kyv::SDF::Obj::IllegalFunctionException",
                          "%s", message.c_str());
}

// ---- Defaults of the interface ----

SDFDoc* Obj::GetDoc() const { return m_owner ? m_owner->GetDoc() : nullptr; }

// The base compares addresses, not contents, and a null argument is simply unequal.
bool Obj::IsEqual(const Obj* other) const {
  if (other == this) return true;
  // An Indirect equals the direct object that is its value.
  if (other != nullptr && other->IsIndirect()) return other->IsEqual(this);
  return false;
}

// An object that is no reference is already its own value, so the flag has nothing to decide.
Obj* Obj::GetDirect(bool) { return this; }
const Obj* Obj::GetDirect(bool) const { return this; }
// Null for an object that has no owner, so the result needs a check before use.
Indirect* Obj::GetIndirect() { return static_cast<Indirect*>(m_owner); }
const Indirect* Obj::GetIndirect() const { return static_cast<const Indirect*>(m_owner); }

// From here on a kind overrides the tests and accessors it supports and inherits the rest. Calling
// the wrong accessor fails loudly: GetNumber on a Null throws instead of returning 0, so test the
// kind first.
bool Obj::IsBool() const { return false; }
bool Obj::GetBool() const { IllegalFunctionException("GetBool"); }
void Obj::SetBool(bool) { IllegalFunctionException("SetBool"); }

bool Obj::IsNumber() const { return false; }
double Obj::GetNumber() const { IllegalFunctionException("GetNumber"); }
void Obj::SetNumber(double) { IllegalFunctionException("SetNumber"); }

bool Obj::IsNull() const { return false; }

bool Obj::IsString() const { return false; }
const UChar* Obj::GetBuffer() const { IllegalFunctionException("GetBuffer"); }
std::vector<UInt8> Obj::GetRawBuffer() const { IllegalFunctionException("GetRawBuffer"); }
void Obj::GetAsPDFText(UString&) const { IllegalFunctionException("GetAsPDFText"); }
std::string Obj::GetAsPDFText() const { IllegalFunctionException("GetAsPDFText"); }
void Obj::SetString(const UString&) { IllegalFunctionException("SetString"); }
void Obj::SetString(const char*, UInt32) { IllegalFunctionException("SetString"); }

bool Obj::IsName() const { return false; }
const char* Obj::GetName() const { IllegalFunctionException("GetName"); }
void Obj::SetName(const char*) { IllegalFunctionException("SetName"); }

bool Obj::IsIndirect() const { return false; }

// The number belongs to the owner, and a made-up value such as 0 could be mistaken for a real one,
// so an object without an owner throws. The generation and offset follow the same rule.
UInt32 Obj::GetObjNum() const {
  if (!m_owner) IllegalFunctionException("GetObjNum");
  return m_owner->GetObjNum();
}

UInt16 Obj::GetGenNum() const {
  if (!m_owner) IllegalFunctionException("GetGenNum");
  return m_owner->GetGenNum();
}

UInt64 Obj::GetOffset() const {
  if (!m_owner) IllegalFunctionException("GetOffset");
  return m_owner->GetOffset();
}

// Unlike the object number, the free, marked and dirty states have a natural answer without an
// owner: false.
bool Obj::IsFree() const { return m_owner ? m_owner->IsFree() : false; }

// Without an owner the mark is dropped silently, and IsMarked still reads false afterwards.
void Obj::SetMark(bool mark) {
  if (m_owner) m_owner->SetMark(mark);
}

bool Obj::IsMarked() const { return m_owner ? m_owner->IsMarked() : false; }
bool Obj::IsLoaded() const { return true; }

bool Obj::IsContainer() const { return false; }
// An object that is no container counts as one element, not zero, so Size alone cannot tell it
// from an array of one.
int Obj::Size() const { return 1; }

DictIterator Obj::DictBegin() { IllegalFunctionException("DictBegin"); }
DictConstIterator Obj::DictBegin() const { IllegalFunctionException("DictBegin"); }
DictIterator Obj::DictEnd() { IllegalFunctionException("DictEnd"); }
DictConstIterator Obj::DictEnd() const { IllegalFunctionException("DictEnd"); }
bool Obj::IsDict() const { return false; }
DictIterator Obj::Find(const Name&) { IllegalFunctionException("Find"); }
Obj* Obj::FindObj(const Name&) { IllegalFunctionException("FindObj"); }
DictIterator Obj::Get(const Name&) { IllegalFunctionException("Get"); }
DictIterator Obj::Put(const Name&, Obj*) { IllegalFunctionException("Put"); }
void Obj::Erase(DictIterator) { IllegalFunctionException("Erase"); }
void Obj::Erase(const Name&) { IllegalFunctionException("Erase"); }
void Obj::Replace(int, Obj*) { IllegalFunctionException("Replace"); }
void Obj::Replace(DictIterator, Obj*) { IllegalFunctionException("Replace"); }
DictIterator Obj::Rename(StringRef, StringRef) { IllegalFunctionException("Rename"); }
DictIterator Obj::Rename(DictIterator, StringRef) { IllegalFunctionException("Rename"); }

bool Obj::IsArray() const { return false; }
Obj* Obj::GetAt(int) const { IllegalFunctionException("GetAt"); }
Obj* Obj::Insert(int, Obj*) { IllegalFunctionException("Insert"); }
Obj* Obj::PushBack(Obj*) { IllegalFunctionException("PushBack"); }
void Obj::EraseAt(int) { IllegalFunctionException("EraseAt"); }

bool Obj::IsStream() const { return false; }
bool Obj::IsNewStream() const { IllegalFunctionException("IsNewStream"); }
UInt32 Obj::GetRawStreamLength() const { IllegalFunctionException("GetRawStreamLength"); }

std::unique_ptr<Filters::Filter> Obj::GetRawStream(bool) const {
  IllegalFunctionException("GetRawStream");
}

// The message names GetDecodedStream, the call that a user of the interface makes, rather than
// this helper.
void Obj::GetDecodedStreamHlp(std::unique_ptr<Filters::Filter>&, bool) const {
  IllegalFunctionException("GetDecodedStream");
}

// Turns the helper's out-parameter into a return value; for a kind that does not override the
// helper, the throw comes from there.
std::unique_ptr<Filters::Filter> Obj::GetDecodedStream() const {
  std::unique_ptr<Filters::Filter> out;
  GetDecodedStreamHlp(out, false);
  return out;
}

// The encoder is passed by value, so it is destroyed even though the call is refused, and the
// caller no longer has it.
void Obj::SetStreamData(const char*, UInt32, std::unique_ptr<Filters::Filter> encoder) {
  encoder.reset();
  IllegalFunctionException("SetStreamData");
}

int Obj::GetObjIndex(const Obj*) const { IllegalFunctionException("GetObjIndex"); }

// A null `changed` becomes this object, so the owner learns where the change happened:
// Number::SetNumber passes null and the owner receives that Number. Without an owner nothing is
// recorded.
void Obj::SetDirty(bool dirty, Obj* changed) {
  if (m_owner) m_owner->SetDirty(dirty, changed ? changed : this);
}

void Obj::ClearDirty() { SetDirty(false, nullptr); }
bool Obj::IsDirty() const { return m_owner ? m_owner->IsDirty() : false; }

bool Obj::IsDummy() const { return false; }
bool Obj::IsDummyPage() const { return false; }
void Obj::SetNumberNoSetDirty(double) { IllegalFunctionException("SetNumberNoSetDirty"); }

// ---- Building helpers ----

Obj* Obj::MakeNull() {
  // Under a document this is the one shared Null, which must not be deleted; otherwise it is a new
  // Null that the caller owns. Discard tells the two apart through IsDummy.
  if (SDFDoc* doc = GetDoc()) return doc->GetImpl()->GetSharedNull();
  return new Null();
}

namespace {

// Releases a new value that no container took; the document's shared Null is
// never deleted. A receiver may fail after storing the value (a placeholder
// page refuses to be marked changed), and then the container owns it. An
// indirect object is never the helper's own: cloning a reference yields the
// document's object itself, which only its cross-reference table may free.
void Discard(Obj* value) noexcept {
  if (value && !value->IsDummy() && !value->IsIndirect()) delete value;
}

// Runs while another exception is being handled, so a throw from the lookup must not escape; it
// counts as "not held".
bool DictHolds(Obj* receiver, const Name& key, const Obj* value) noexcept {
  try {
    Obj* direct = receiver->GetDirect(false);
    if (!direct || !(direct->IsDict() || direct->IsStream())) return false;
    // Compares pointers, since an older value with equal content under the same key would not mean
    // that the new one was stored.
    return direct->Get(key)->second == value;
  } catch (...) {
    return false;
  }
}

// The shared Null may be found here because of an earlier element, which does no harm: Discard
// would spare it anyway.
bool ArrayHolds(Obj* receiver, const Obj* value) noexcept {
  try {
    Obj* direct = receiver->GetDirect(false);
    return direct && direct->IsArray() && direct->GetObjIndex(value) >= 0;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Takes over `value` whether or not the call succeeds. On a Null receiver, for example, Put
// throws, DictHolds finds no dictionary, the value is deleted and the exception goes on to the
// caller. The check must come before Discard, because deleting a stored value would leave the
// container with a dangling pointer.
Obj* Obj::PutNew(const Name& key, Obj* value) {
  try {
    return Put(key, value)->second;
  } catch (...) {
    if (!DictHolds(this, key, value)) Discard(value);
    throw;
  }
}

// Keeps the same ownership rule as PutNew, but looks for the value anywhere in the array, as there
// is no key to check.
Obj* Obj::PushBackNew(Obj* value) {
  try {
    return PushBack(value);
  } catch (...) {
    if (!ArrayHolds(this, value)) Discard(value);
    throw;
  }
}

Obj* Obj::InsertNew(int position, Obj* value) {
  try {
    return Insert(position, value);
  } catch (...) {
    if (!ArrayHolds(this, value)) Discard(value);
    throw;
  }
}

// Follows one part per step, a key in a dictionary or stream and an index in an array:
// "Kids/0/Names" looks up Kids, takes its element 0, then looks up Names there. A receiver that is
// no container throws, but a dead end further down returns null. A null path reads as an empty
// one, which is the empty key in a dictionary and no match in an array. Keys that contain a slash
// cannot be reached.
Obj* Obj::FindObjWithPath(const char* path) {
  if (!IsDict() && !IsArray() && !IsStream()) IllegalFunctionException("FindObjWithPath");
  Obj* at = this;
  const char* p = path ? path : "";
  for (;;) {
    const char* end = std::strchr(p, '/');
    const std::string part(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
    if (at->IsArray()) {
      // At most nine digits keeps atoi within a 32-bit int, as 999999999 fits but ten digits may
      // not. Signs and spaces are refused, so the index cannot be negative; leading zeros pass, so
      // "007" is 7.
      if (part.empty() || part.size() > 9 ||
          part.find_first_not_of("0123456789") != std::string::npos) {
        return nullptr;
      }
      const int index = std::atoi(part.c_str());
      if (index >= at->Size()) return nullptr;
      at = at->GetAt(index);
    } else if (at->IsDict() || at->IsStream()) {
      at = at->FindObj(Name(part.c_str(), static_cast<UInt32>(part.size())));
    } else {
      return nullptr;
    }
    if (!at) return nullptr;
    // No slash after this part means that it was the last one; a trailing slash instead adds an
    // empty part to look up.
    if (!end) return at;
    p = end + 1;
  }
}

// These one-line builders return the stored value, so a caller can go on filling a new array or
// dictionary through the result.
Obj* Obj::PutArray(NameId key) { return PutNew(key, new Array()); }
Obj* Obj::PutArray(const char* key) { return PutNew(key, new Array()); }
Obj* Obj::PutDict(NameId key) { return PutNew(key, new Dict()); }
Obj* Obj::PutDict(const char* key) { return PutNew(key, new Dict()); }
Obj* Obj::PutBool(NameId key, bool value) { return PutNew(key, new Bool(value)); }
Obj* Obj::PutBool(const char* key, bool value) { return PutNew(key, new Bool(value)); }
Obj* Obj::PutNumber(NameId key, double value) { return PutNew(key, new Number(value)); }
Obj* Obj::PutNumber(const char* key, double value) { return PutNew(key, new Number(value)); }
Obj* Obj::PutName(NameId key, NameId name) { return PutNew(key, new Name(name)); }
Obj* Obj::PutName(NameId key, const char* name) { return PutNew(key, new Name(name)); }
Obj* Obj::PutName(NameId key, StringRef name) { return PutNew(key, new Name(name)); }
Obj* Obj::PutName(const char* key, const char* name) { return PutNew(key, new Name(name)); }
Obj* Obj::PutName(StringRef key, StringRef name) { return PutNew(Name(key), new Name(name)); }
void Obj::PutNull(const char* key) { PutNew(key, MakeNull()); }
Obj* Obj::PutString(NameId key, const char* text) { return PutNew(key, new Str(text)); }

Obj* Obj::PutString(NameId key, const char* data, UInt32 size) {
  return PutNew(key, new Str(data, size));
}

Obj* Obj::PutString(const char* key, const char* text) { return PutNew(key, new Str(text)); }

Obj* Obj::PutString(const char* key, const char* data, UInt32 size) {
  return PutNew(key, new Str(data, size));
}

Obj* Obj::PutText(NameId key, const UString& text) { return PutNew(key, new Str(text)); }
Obj* Obj::PutText(const char* key, const UString& text) { return PutNew(key, new Str(text)); }
// `obj` must not be null. Cloning a reference yields the document's object itself, so the key then
// refers to that object and not to a copy.
Obj* Obj::PutClone(NameId key, const Obj* obj) { return PutNew(key, obj->Clone()); }
Obj* Obj::PutClone(const char* key, const Obj* obj) { return PutNew(key, obj->Clone()); }
Obj* Obj::PutClone(const Name& key, const Obj* obj) { return PutNew(key, obj->Clone()); }
Obj* Obj::PutNumber(const Name& key, double value) { return PutNew(key, new Number(value)); }
Obj* Obj::PutName(const Name& key, const char* name) { return PutNew(key, new Name(name)); }

namespace {

// Fills an array that is already stored; through its own PushBack, so the
// numbers take the array's owner.
Obj* AppendNumbers(Obj* array, std::initializer_list<double> values) {
  // If a push throws, the array stays in its container with the numbers added so far.
  for (double value : values) array->PushBackNumber(value);
  return array;
}

}  // namespace

// The corners are stored as given, without sorting: (100, 0, 0, 50) becomes [100 0 0 50].
Obj* Obj::PutRect(NameId key, double x1, double y1, double x2, double y2) {
  return AppendNumbers(PutNew(key, new Array(4)), {x1, y1, x2, y2});
}

Obj* Obj::PutRect(NameId key, const PDF::Rect& rect) {
  return PutRect(key, rect.x1, rect.y1, rect.x2, rect.y2);
}

Obj* Obj::PutRect(const char* key, double x1, double y1, double x2, double y2) {
  return AppendNumbers(PutNew(key, new Array(4)), {x1, y1, x2, y2});
}

// The array has no labels, so position alone carries the meaning: h lands at index 4 and v at
// index 5.
Obj* Obj::PutMatrix(NameId key, const Common::Matrix2D& m) {
  return AppendNumbers(PutNew(key, new Array(6)), {m.a, m.b, m.c, m.d, m.h, m.v});
}

Obj* Obj::PutMatrix(const char* key, const Common::Matrix2D& m) {
  return AppendNumbers(PutNew(key, new Array(6)), {m.a, m.b, m.c, m.d, m.h, m.v});
}

// The appending builders go through PushBackNew, so a receiver that is no array throws and the new
// value is released.
Obj* Obj::PushBackArray() { return PushBackNew(new Array()); }
Obj* Obj::PushBackDict() { return PushBackNew(new Dict()); }
Obj* Obj::PushBackBool(bool value) { return PushBackNew(new Bool(value)); }
Obj* Obj::PushBackNumber(double value) { return PushBackNew(new Number(value)); }
Obj* Obj::PushBackName(StringRef name) { return PushBackNew(new Name(name)); }
Obj* Obj::PushBackString(const char* text) { return PushBackNew(new Str(text)); }

Obj* Obj::PushBackString(const char* data, UInt32 size) {
  return PushBackNew(new Str(data, size));
}

// In a document, repeated calls append the same shared Null, so its pointer does not identify one
// element.
Obj* Obj::PushBackNull() { return PushBackNew(MakeNull()); }

Obj* Obj::PushBackRect(double x1, double y1, double x2, double y2) {
  return AppendNumbers(PushBackNew(new Array(4)), {x1, y1, x2, y2});
}

// The position is not checked here; Insert decides what it accepts, and a value it refuses by
// throwing is released.
Obj* Obj::InsertArray(int position) { return InsertNew(position, new Array()); }
Obj* Obj::InsertName(int position, const char* name) { return InsertNew(position, new Name(name)); }
Obj* Obj::InsertString(int position, const char* text) { return InsertNew(position, new Str(text)); }
Obj* Obj::InsertNumber(int position, double value) { return InsertNew(position, new Number(value)); }

}  // namespace SDF
}  // namespace kyv
