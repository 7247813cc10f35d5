/*
 * Keeps an option set as PDF objects. Writes wrap each value in a new object and add it to the
 * container that is current, and reads look in that same container and turn the object found into
 * a key/value record. The current container is the top of a stack of open children, or the base
 * when none is open, so Start and End calls must pair up. Keys and texts in returned records can
 * point into buffers of the set, which later reads overwrite.
 */
#include "SDF/SDFOptionsBase.h"

#include <cstdio>
#include <cstdlib>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "SDF/Array.h"
#include "SDF/Bool.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Number.h"
#include "SDF/Obj.h"
#include "SDF/Str.h"

namespace kyv {
namespace SDF {

namespace {

// A decimal index, or -1 when the text is not one.
Int64 ParseIndex(StringRef key) {
  // Ten digits at most keep the value below 10,000,000,000, so the Int64 sum cannot overflow. An
  // empty key is no index.
  if (key.Size() == 0 || key.Size() > 10) return -1;
  Int64 v = 0;
  for (UInt32 i = 0; i < key.Size(); ++i) {
    char c = key.Data()[i];
    if (c < '0' || c > '9') return -1;
    // For "12" the value goes 0, 1, 12. A sign or a space fails the digit test above.
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

SDFOptionsBase::SDFOptionsBase(Obj* base) {
  if (!base) {
    // Only this dictionary is recorded as owned. For a base passed in, mp_owned stays null and the
    // destructor deletes nothing.
    mp_owned = new Dict();
    base = mp_owned;
  }
  KYV_ASSERT(Obj::IsDict(base), "Options base must be an SDF::Dict");
  mp_base = base;
}

// Skips the dictionary check, since the container may be an array here. Nothing is owned, so the
// tree must outlive this set.
SDFOptionsBase::SDFOptionsBase(Obj* container, ContainerTag) : mp_base(container) {}

SDFOptionsBase::~SDFOptionsBase() { delete mp_owned; }

Obj* SDFOptionsBase::Current() const { return m_open.empty() ? mp_base : m_open.back(); }

// An array ignores `key` and takes the value at its end, so the order of the calls gives the order
// of the elements.
void SDFOptionsBase::Store(StringRef key, Obj* value) {
  Obj* current = Current();
  if (current->IsArray()) {
    current->PushBack(value);
  } else {
    current->Put(Name(key), value);
  }
}

OptionsBase& SDFOptionsBase::PutNumber(StringRef key, double value) {
  Store(key, new Number(value));
  return *this;
}

OptionsBase& SDFOptionsBase::PutString(StringRef key, StringRef value) {
  UString text(value.Data(), static_cast<Int32>(value.Size()), TextEncoding::kUTF8);
  Store(key, new Str(text));
  return *this;
}

OptionsBase& SDFOptionsBase::PutBool(StringRef key, bool value) {
  Store(key, new Bool(value));
  return *this;
}

OptionsBase& SDFOptionsBase::PutRect(StringRef key, const PDF::Rect& value) {
  Obj* current = Current();
  if (current->IsArray()) {
    current->PushBackRect(value.x1, value.y1, value.x2, value.y2);
  } else {
    // The key is a pointer with a length, while PutRect is given a C string, so a terminated copy
    // is made.
    std::string k(key.Data(), key.Size());
    current->PutRect(k.c_str(), value.x1, value.y1, value.x2, value.y2);
  }
  return *this;
}

void SDFOptionsBase::ToKeyValue(const Obj* obj, KeyValuePair& out, std::string& text) {
  if (!obj) {
    out.SetNull();
    return;
  }
  switch (obj->GetType()) {
    case kBool:
      out.SetBool(obj->GetBool());
      break;
    case kNumber:
      out.SetNumber(obj->GetNumber());
      break;
    case kString:
      // The record only refers to the characters in `text`, so the caller must keep that string
      // unchanged while it uses the record.
      text = obj->GetAsPDFText();
      out.SetString(StringRef(text.data(), static_cast<UInt32>(text.size())));
      break;
    case kDict:
      out.SetContainer(kJsonObject, obj);
      break;
    case kArray:
      out.SetContainer(kJsonArray, obj);
      break;
    default:
      // Null, and the kinds options never hold: names and streams.
      out.SetNull();
      break;
  }
}

// The index serves arrays and the key serves dictionaries, so callers pass both. A missing key or
// an index past the end leaves `found` null and gives a null record.
void SDFOptionsBase::GetEntry(UInt32 index, StringRef key, KeyValuePair& out) {
  m_text.clear();
  Obj* current = Current();
  const Obj* found = nullptr;
  if (current->IsDict()) {
    found = current->FindObj(Name(key));
  } else if (current->IsArray()) {
    if (index < static_cast<UInt32>(current->Size())) found = current->GetAt(static_cast<int>(index));
    // An array element can be an indirect reference, so it is resolved before its type is looked
    // at.
    if (found) found = found->GetDirect(true);
  }
  ToKeyValue(found, out, m_text);
}

void SDFOptionsBase::GetValue(StringRef key, KeyValuePair& out) {
  // In an array the key "2" reads the third element, and "x" gives -1 and so a null record. In a
  // dictionary the 0 is just a filler.
  Int64 index = Current()->IsArray() ? ParseIndex(key) : 0;
  if (index < 0) {
    m_text.clear();
    out.SetNull();
    return;
  }
  GetEntry(static_cast<UInt32>(index), key, out);
}

// On a dictionary the number becomes a key: GetValueAt(4) looks up the entry named "4", not the
// one in some fourth place.
KeyValuePair SDFOptionsBase::GetValueAt(UInt32 index) {
  char digits[16];
  int n = std::snprintf(digits, sizeof digits, "%u", index);
  m_key_buffer.assign(digits, static_cast<size_t>(n));
  KeyValuePair result;
  result.key = StringRef(m_key_buffer.data(), static_cast<UInt32>(m_key_buffer.size()));
  GetEntry(index, result.key, result);
  return result;
}

KeyValuePair SDFOptionsBase::FindValue(StringRef key) {
  // The copy lets the returned key outlive the caller's text, but only until the next FindValue or
  // GetValueAt on this set.
  m_key_buffer.assign(key.Data(), key.Size());
  KeyValuePair result;
  result.key = StringRef(m_key_buffer.data(), static_cast<UInt32>(m_key_buffer.size()));
  GetValue(result.key, result);
  return result;
}

FlexVector<StringRef> SDFOptionsBase::GetKeys() {
  FlexVector<StringRef> keys;
  Obj* current = Current();
  if (!current->IsDict()) return keys;
  for (auto it = current->DictBegin(); it != current->DictEnd(); ++it) {
    keys.PushBack(it->first->GetRef());
  }
  return keys;
}

UInt32 SDFOptionsBase::GetSize() { return static_cast<UInt32>(Current()->Size()); }

TaggedOwnerPtr<OptionsBase> SDFOptionsBase::OpenSubOptions(const KeyValuePair& value) {
  const void* container = value.GetContainer();
  // Records of plain values carry no container and give an empty pointer. The new set owns no
  // objects and works directly on the tree.
  if (!container) return TaggedOwnerPtr<OptionsBase>();
  return TaggedOwnerPtr<OptionsBase>::Owned(
      new SDFOptionsBase(const_cast<Obj*>(static_cast<const Obj*>(container)), ContainerTag{}));
}

TaggedOwnerPtr<OptionsBase> SDFOptionsBase::CreateSubOptions(Obj* dict) {
  return TaggedOwnerPtr<OptionsBase>::Owned(new SDFOptionsBase(dict));
}

OptionsBase& SDFOptionsBase::StartSubOptions(StringRef key) {
  Obj* dict = new Dict();
  // Store must run before the push: it writes to the current container, which after the push would
  // be the new dictionary itself.
  Store(key, dict);
  m_open.push_back(dict);
  return *this;
}

OptionsBase& SDFOptionsBase::StartSubArray(StringRef key) {
  Obj* array = new Array();
  Store(key, array);
  m_open.push_back(array);
  return *this;
}

OptionsBase& SDFOptionsBase::EndSubOptions() {
  // Closing only takes the container off the stack; it stays stored in its parent. The test
  // matters because popping an empty vector is undefined.
  if (!m_open.empty()) m_open.pop_back();
  return *this;
}

OptionsBase& SDFOptionsBase::EndSubArray() { return EndSubOptions(); }

}  // namespace SDF
}  // namespace kyv
