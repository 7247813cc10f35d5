#include "SDF/SDFOptionsBase.h"

#include <cstdio>
#include <cstdlib>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "SDF/Array.h"
#include "SDF/Bool.h"
#include "SDF/Dict.h"
#include "SDF/Number.h"
#include "SDF/Obj.h"
#include "SDF/Str.h"

namespace kyv {
namespace SDF {

SDFOptionsBase::SDFOptionsBase(Obj* dict) {
  if (dict) {
    if (!dict->IsDict()) KYV_THROW("sdf_dict->IsDict()", "Options base must be an SDF::Dict");
    mp_root = dict;
  } else {
    m_owned.reset(new Dict());
    mp_root = m_owned.get();
  }
}

SDFOptionsBase::~SDFOptionsBase() { m_stack.clear(); }

TaggedOwnerPtr<OptionsBase> SDFOptionsBase::Create(Obj* source) {
  auto* options = new SDFOptionsBase(nullptr);
  TaggedOwnerPtr<OptionsBase> holder = TaggedOwnerPtr<OptionsBase>::Owned(options);
  if (source) {
    SDFOptionsBase from(source);
    options->CopyFrom(from);
  }
  return holder;
}

Obj* SDFOptionsBase::Put(StringRef key, Obj* value) {
  Obj* current = Current();
  if (current->IsArray()) return current->PushBack(value);
  return current->Put(Name(key), value)->second;
}

OptionsBase& SDFOptionsBase::PutNumber(StringRef key, double value) {
  Put(key, new Number(value));
  return *this;
}

OptionsBase& SDFOptionsBase::PutString(StringRef key, StringRef value) {
  const UString text(std::string(value.Data(), value.Size()), TextEncoding::kUTF8);
  Obj* str = Put(key, new Str(""));
  str->SetString(text);
  return *this;
}

OptionsBase& SDFOptionsBase::PutBool(StringRef key, bool value) {
  Put(key, new Bool(value));
  return *this;
}

OptionsBase& SDFOptionsBase::PutRect(StringRef key, const PDF::Rect& value) {
  Obj* arr = Put(key, new Array());
  arr->PushBackNumber(value.x1);
  arr->PushBackNumber(value.y1);
  arr->PushBackNumber(value.x2);
  arr->PushBackNumber(value.y2);
  return *this;
}

void SDFOptionsBase::ObjToPair(Obj* obj, KeyValuePair& out) {
  if (!obj || obj->IsNull()) {
    out.SetNull();
  } else if (obj->IsBool()) {
    out.SetBool(obj->GetBool());
  } else if (obj->IsNumber()) {
    out.SetNumber(obj->GetNumber());
  } else if (obj->IsString()) {
    UString text;
    obj->GetAsPDFText(text);
    m_value_scratch = text.ConvertToUtf8();
    out.SetString(StringRef(m_value_scratch.data(), static_cast<UInt32>(m_value_scratch.size())));
  } else if (obj->IsDict() && !obj->IsStream()) {
    out.SetContainer(kJsonObject, obj);
  } else if (obj->IsArray()) {
    out.SetContainer(kJsonArray, obj);
  }
}

void SDFOptionsBase::GetValue(StringRef key, KeyValuePair& out) {
  Obj* current = Current();
  if (current->IsArray()) {
    const std::string digits(key.Data(), key.Size());
    char* end = nullptr;
    const unsigned long index = std::strtoul(digits.c_str(), &end, 10);
    if (digits.empty() || *end || index >= static_cast<unsigned long>(current->Size())) {
      out.SetNull();
      return;
    }
    ObjToPair(current->GetAt(static_cast<int>(index)), out);
    return;
  }
  ObjToPair(current->FindObj(Name(key)), out);
}

KeyValuePair SDFOptionsBase::GetValueAt(UInt32 index) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%u", index);
  m_key_scratch.assign(digits, static_cast<size_t>(n));
  KeyValuePair result;
  result.key = StringRef(m_key_scratch.data(), static_cast<UInt32>(m_key_scratch.size()));
  GetEntry(index, result.key, result);
  return result;
}

KeyValuePair SDFOptionsBase::FindValue(StringRef key) {
  m_key_scratch.assign(key.Data(), key.Size());
  KeyValuePair result;
  result.key = StringRef(m_key_scratch.data(), static_cast<UInt32>(m_key_scratch.size()));
  GetValue(result.key, result);
  return result;
}

FlexVector<StringRef> SDFOptionsBase::GetKeys() {
  FlexVector<StringRef> keys;
  m_key_list.clear();
  Obj* current = Current();
  if (!current->IsDict()) return keys;
  for (auto it = current->DictBegin(); it != current->DictEnd(); ++it) {
    m_key_list.emplace_back(it->first->GetName());
  }
  for (const std::string& k : m_key_list) {
    keys.PushBack(StringRef(k.data(), static_cast<UInt32>(k.size())));
  }
  return keys;
}

UInt32 SDFOptionsBase::GetSize() { return static_cast<UInt32>(Current()->Size()); }

TaggedOwnerPtr<OptionsBase> SDFOptionsBase::OpenSubOptions(const KeyValuePair& value) {
  const void* container = value.GetContainer();
  if (!container) return TaggedOwnerPtr<OptionsBase>();
  auto* obj = static_cast<Obj*>(const_cast<void*>(container));
  if (obj->IsDict()) return TaggedOwnerPtr<OptionsBase>::Owned(new SDFOptionsBase(obj));
  // An array is read through a set whose current container is that array.
  auto* options = new SDFOptionsBase(nullptr);
  options->m_stack.push_back(obj);
  return TaggedOwnerPtr<OptionsBase>::Owned(options);
}

OptionsBase& SDFOptionsBase::StartSubOptions(StringRef key) {
  m_stack.push_back(Put(key, new Dict()));
  return *this;
}

OptionsBase& SDFOptionsBase::StartSubArray(StringRef key) {
  m_stack.push_back(Put(key, new Array()));
  return *this;
}

OptionsBase& SDFOptionsBase::EndSubOptions() {
  if (!m_stack.empty()) m_stack.pop_back();
  return *this;
}

OptionsBase& SDFOptionsBase::EndSubArray() { return EndSubOptions(); }

void SDFOptionsBase::GetEntry(UInt32 index, StringRef key, KeyValuePair& out) {
  Obj* current = Current();
  if (current->IsArray()) {
    if (index < static_cast<UInt32>(current->Size())) {
      ObjToPair(current->GetAt(static_cast<int>(index)), out);
    } else {
      out.SetNull();
    }
    return;
  }
  if (current->IsDict()) {
    ObjToPair(current->FindObj(Name(key)), out);
    return;
  }
  out.SetNull();
}

}  // namespace SDF
}  // namespace kyv
