/*
 * Turns calls on a key/value writer into SetProperty calls on live elements. A stack of scopes
 * mirrors the open objects and arrays: the bottom scope holds the root, StartObject and StartArray
 * push, EndObject and EndArray pop. The Put overloads wrap their value as a PropertyValue and hand
 * it to Set, which finds the property number and the target from the scopes. Starts past the
 * nesting cap are counted instead of pushed, so their ends have to be passed in as well for the
 * stack to stay in step.
 */
#include "Layout/FlowDocument/ElementModifier.h"

#include <charconv>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/PropertyKeys.h"

namespace kyv {
namespace Layout {

namespace {
// Replayed records come from input: nesting stays bounded.
constexpr size_t kMaxScopes = static_cast<size_t>(kMaxNestingDepth) * 2;
}  // namespace

ElementModifier::ElementModifier(iSettableProperties* root) { m_scopes.push_back(Scope{root, 0, false, 0}); }

ElementModifier::~ElementModifier() = default;

// The whole key has to parse as decimal to count as a number: "122" gives 122, "0" and "70000"
// give 0, while "12a" leaves a rest and is looked up as a name.
UInt16 ElementModifier::KeyId(StringRef key) {
  if (key.IsEmpty()) return 0;
  unsigned v = 0;
  const char* end = key.Data() + key.Size();
  auto r = std::from_chars(key.Data(), end, v);
  if (r.ec == std::errc() && r.ptr == end) return v > 0 && v < 0x10000 ? static_cast<UInt16>(v) : 0;
  return GetPropertyKey(key);
}

// Walks outwards past scopes without a target, so a value in an object that found no holder goes
// to the nearest enclosing target. An array scope on the way ends the search with null, and Set
// then drops the value.
iSettableProperties* ElementModifier::Current() const {
  for (auto it = m_scopes.rbegin(); it != m_scopes.rend(); ++it) {
    if (it->in_array) return nullptr;
    if (it->target != nullptr) return it->target;
  }
  return nullptr;
}

void ElementModifier::Set(StringRef key, PropertyValue value) {
  if (m_scopes.empty()) return;
  Scope& top = m_scopes.back();
  UInt16 id = 0;
  iSettableProperties* target = nullptr;
  if (top.in_array) {
    // Array elements carry no key of their own; they go to the property
    // the array stands for, at the next index.
    if (!key.IsEmpty()) return;
    id = top.key;
    // The index is used up even when no target takes the value, so later elements keep their
    // position in the array.
    value.index = top.next_index++;
    // Starts one below the top, since the top is the array's own scope and has no target. An array
    // directly inside an array stops the search, and nothing is set.
    for (auto it = m_scopes.rbegin() + 1; it != m_scopes.rend() && target == nullptr; ++it) {
      if (it->in_array) break;
      target = it->target;
    }
  } else {
    id = KeyId(key);
    value.index = -1;
    target = Current();
  }
  if (id == 0 || target == nullptr) return;
  if (target->SetProperty(id, value)) ++m_applied;
}

KeyValueSerializerBase& ElementModifier::Put(Int32 key, double value) {
  Set(IntKeyText(key), PropertyValue::Number(value));
  return *this;
}
// Integers share the path for doubles. A double holds integers up to 2^53 exactly; larger 64-bit
// values are rounded.
KeyValueSerializerBase& ElementModifier::Put(Int32 key, Int32 value) { return Put(key, static_cast<double>(value)); }
KeyValueSerializerBase& ElementModifier::Put(Int32 key, Int64 value) { return Put(key, static_cast<double>(value)); }
KeyValueSerializerBase& ElementModifier::Put(Int32 key, UInt32 value) { return Put(key, static_cast<double>(value)); }
KeyValueSerializerBase& ElementModifier::Put(Int32 key, UInt64 value) { return Put(key, static_cast<double>(value)); }
KeyValueSerializerBase& ElementModifier::Put(Int32 key, bool value) {
  Set(IntKeyText(key), PropertyValue::Bool(value));
  return *this;
}
KeyValueSerializerBase& ElementModifier::PutNull(Int32 key) {
  Set(IntKeyText(key), PropertyValue::Null());
  return *this;
}
KeyValueSerializerBase& ElementModifier::Put(Int32 key, StringRef value) {
  Set(IntKeyText(key), PropertyValue::Text(value));
  return *this;
}
KeyValueSerializerBase& ElementModifier::StartArray(Int32 key) { return StartArray(StringRef(IntKeyText(key))); }
KeyValueSerializerBase& ElementModifier::StartObject(Int32 key) { return StartObject(StringRef(IntKeyText(key))); }

KeyValueSerializerBase& ElementModifier::Put(StringRef key, double value) {
  Set(key, PropertyValue::Number(value));
  return *this;
}
KeyValueSerializerBase& ElementModifier::Put(StringRef key, bool value) {
  Set(key, PropertyValue::Bool(value));
  return *this;
}
KeyValueSerializerBase& ElementModifier::PutNull(StringRef key) {
  Set(key, PropertyValue::Null());
  return *this;
}
KeyValueSerializerBase& ElementModifier::Put(StringRef key, StringRef value) {
  Set(key, PropertyValue::Text(value));
  return *this;
}
KeyValueSerializerBase& ElementModifier::PutBytes(StringRef key, const void* data, UInt32 size) {
  // The value only points at the caller's buffer, which has to stay valid for the length of the
  // Set call.
  PropertyValue v;
  v.kind = PropertyValue::eData;
  v.data = static_cast<const char*>(data);
  v.length = size;
  Set(key, v);
  return *this;
}

KeyValueSerializerBase& ElementModifier::StartArray(StringRef key) {
  Scope s;
  s.in_array = true;
  // A key that names no property still opens a scope with number 0, so that EndArray has its own
  // scope to pop and the elements inside are dropped by Set.
  s.key = KeyId(key);
  if (m_scopes.size() < kMaxScopes) m_scopes.push_back(s);
  else ++m_dropped;
  return *this;
}

KeyValueSerializerBase& ElementModifier::EndArray() {
  // The end of a scope dropped past the cap closes nothing real.
  if (m_dropped > 0) {
    --m_dropped;
    return *this;
  }
  // The size test keeps the root scope in place, and the kind test makes an end that does not
  // match the open scope do nothing.
  if (m_scopes.size() > 1 && m_scopes.back().in_array) m_scopes.pop_back();
  return *this;
}

KeyValueSerializerBase& ElementModifier::StartObject(StringRef key) {
  Scope s;
  if (m_scopes.size() >= kMaxScopes) {
    ++m_dropped;
    return *this;
  }
  // This reference points into m_scopes, so it may not be used after the push_back at the end,
  // which can move the scopes.
  const Scope& top = m_scopes.back();
  iSettableProperties* parent = Current();
  if (top.in_array) {
    // An object in an array: the property's holder at the next index.
    iSettableProperties* holder = nullptr;
    for (auto it = m_scopes.rbegin() + 1; it != m_scopes.rend() && holder == nullptr; ++it) holder = it->target;
    if (holder != nullptr && top.key != 0) s.target = holder->GetPropertyObject(top.key, m_scopes.back().next_index);
    // Counts on whether or not a holder was found: the second object of an array asks for index 1
    // even if the first got none.
    ++m_scopes.back().next_index;
  } else if (parent != nullptr) {
    const UInt16 id = KeyId(key);
    if (id != 0) s.target = parent->GetPropertyObject(id, -1);
  }
  m_scopes.push_back(s);
  return *this;
}

KeyValueSerializerBase& ElementModifier::EndObject() {
  if (m_dropped > 0) {
    --m_dropped;
    return *this;
  }
  if (m_scopes.size() > 1 && !m_scopes.back().in_array) {
    // The holder is told that its values are complete before its scope goes. The root never gets
    // this call from here, because its scope is not popped.
    if (m_scopes.back().target != nullptr) m_scopes.back().target->EndProperties();
    m_scopes.pop_back();
  }
  return *this;
}

}  // namespace Layout
}  // namespace kyv
