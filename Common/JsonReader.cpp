#include "Common/JsonReader.h"

#include <cstring>

#include <rapidjson/document.h>

#include "Common/StackBackedString.h"

namespace kyv {

namespace {

// Strings are copied into the pool, so the document does not depend on the
// caller's text.
constexpr size_t kPoolChunkBytes = 65536;
constexpr size_t kParseStackBytes = 1024;

// The iterative parser keeps open containers on its heap stack instead of the
// call stack, so deeply nested input cannot exhaust the thread's stack.
constexpr unsigned kParseFlags = rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag;

const char* ParseErrorText(rapidjson::ParseErrorCode code) {
  switch (static_cast<int>(code)) {
    case 0: return "No error.";
    case 1: return "The document is empty.";
    case 2: return "The document root must not follow by other values.";
    case 3: return "Invalid value.";
    case 4: return "Missing a name for object member.";
    case 5: return "Missing a colon after a name of object member.";
    case 6: return "Missing a comma or '}' after an object member.";
    case 7: return "Missing a comma or ']' after an array element.";
    case 8: return "Incorrect hex digit after \\u escape in string.";
    case 9: return "The surrogate pair in string is invalid.";
    case 10: return "Invalid escape character in string.";
    case 11: return "Missing a closing quotation mark in string.";
    case 12: return "Invalid encoding in string.";
    case 13: return "Number too big to be stored in double.";
    case 14: return "Miss fraction part in number.";
    case 15: return "Miss exponent in number.";
    case 16: return "Terminate parsing due to Handler error.";
    case 17: return "Unspecific syntax error.";
    default: return "Unknown error.";
  }
}

const rapidjson::Value* AsValue(const void* p) { return static_cast<const rapidjson::Value*>(p); }

const JsonNode* AsNode(const rapidjson::Value* v) { return reinterpret_cast<const JsonNode*>(v); }

JsonValueType Fill(const rapidjson::Value& v, JsonTypedValue& out) {
  switch (v.GetType()) {
    case rapidjson::kFalseType: out.SetBool(false); break;
    case rapidjson::kTrueType: out.SetBool(true); break;
    case rapidjson::kObjectType: out.SetNode(kJsonObject, AsNode(&v)); break;
    case rapidjson::kArrayType: out.SetNode(kJsonArray, AsNode(&v)); break;
    case rapidjson::kStringType:
      out.SetString(StringRef(v.GetString(), static_cast<UInt32>(v.GetStringLength())));
      break;
    case rapidjson::kNumberType: out.SetNumber(v.GetDouble()); break;
    default: out.SetNull(); break;
  }
  return out.Type();
}

// The first member named exactly `name`, or null.
const rapidjson::Value* FindMember(const rapidjson::Value* root, StringRef name) {
  if (root == nullptr || !root->IsObject()) return nullptr;
  for (auto it = root->MemberBegin(); it != root->MemberEnd(); ++it) {
    const rapidjson::Value& key = it->name;
    if (key.GetStringLength() == name.Size() &&
        (name.Size() == 0 || std::memcmp(key.GetString(), name.Data(), name.Size()) == 0)) {
      return &it->value;
    }
  }
  return nullptr;
}

}  // namespace

struct JsonReader::Document {
  rapidjson::MemoryPoolAllocator<> pool{kPoolChunkBytes};
  rapidjson::Document doc{&pool, kParseStackBytes};
};

JsonReader::JsonReader(StringRef text) {
  // The parser wants a NUL-terminated text; short texts stay off the heap.
  StackBackedString<256, char> buffer(text);
  m_doc = std::make_unique<Document>();
  m_doc->doc.Parse<kParseFlags>(buffer.CStr());
  if (m_doc->doc.HasParseError()) {
    m_errorOffset = static_cast<UInt32>(m_doc->doc.GetErrorOffset());
    m_errorText = ParseErrorText(m_doc->doc.GetParseError());
  }
}

JsonReader::JsonReader(const JsonNode* value) noexcept : m_value(value) {}

JsonReader::~JsonReader() = default;

const void* JsonReader::Root() const noexcept {
  if (m_doc) return static_cast<const rapidjson::Value*>(&m_doc->doc);
  return reinterpret_cast<const rapidjson::Value*>(m_value);
}

bool JsonReader::IsRootObject() const noexcept {
  const rapidjson::Value* root = AsValue(Root());
  return root != nullptr && root->IsObject();
}

bool JsonReader::IsRootArray() const noexcept {
  const rapidjson::Value* root = AsValue(Root());
  return root != nullptr && root->IsArray();
}

UInt32 JsonReader::GetRootSize() const noexcept {
  const rapidjson::Value* root = AsValue(Root());
  if (root == nullptr) return 0;
  if (root->IsObject()) return static_cast<UInt32>(root->MemberCount());
  if (root->IsArray()) return static_cast<UInt32>(root->Size());
  return 0;
}

const JsonNode* JsonReader::GetRootNode() const noexcept {
  const rapidjson::Value* root = AsValue(Root());
  if (root == nullptr || !(root->IsObject() || root->IsArray())) return nullptr;
  return AsNode(root);
}

FlexVector<StringRef> JsonReader::GetMemberNames() const {
  FlexVector<StringRef> names;
  const rapidjson::Value* root = AsValue(Root());
  if (root == nullptr || !root->IsObject()) return names;
  names.Reserve(static_cast<UInt32>(root->MemberCount()));
  for (auto it = root->MemberBegin(); it != root->MemberEnd(); ++it) {
    const char* text = it->name.GetString();
    const size_t length = strnlen(text, it->name.GetStringLength());
    names.PushBack(StringRef(text, static_cast<UInt32>(length)));
  }
  return names;
}

bool JsonReader::HasMember(StringRef name) const noexcept {
  return FindMember(AsValue(Root()), name) != nullptr;
}

JsonValueType JsonReader::GetMember(StringRef name, JsonTypedValue& out) const noexcept {
  const rapidjson::Value* v = FindMember(AsValue(Root()), name);
  if (v == nullptr) {
    out.SetNull();
    return kJsonNull;
  }
  return Fill(*v, out);
}

JsonValueType JsonReader::GetMemberAt(UInt32 index, StringRef& name, JsonTypedValue& out) const noexcept {
  const rapidjson::Value* root = AsValue(Root());
  if (root == nullptr || !root->IsObject() || index >= root->MemberCount()) {
    name = StringRef();
    out.SetNull();
    return kJsonNull;
  }
  const auto& member = root->MemberBegin()[index];
  name = StringRef(member.name.GetString(), static_cast<UInt32>(member.name.GetStringLength()));
  return Fill(member.value, out);
}

JsonValueType JsonReader::GetAt(UInt32 index, JsonTypedValue& out) const noexcept {
  const rapidjson::Value* root = AsValue(Root());
  if (root == nullptr || !root->IsArray() || index >= root->Size()) {
    out.SetNull();
    return kJsonNull;
  }
  return Fill((*root)[index], out);
}

bool JsonReader::GetBool(StringRef name, bool& out) const noexcept {
  const rapidjson::Value* v = FindMember(AsValue(Root()), name);
  if (v == nullptr || !v->IsBool()) return false;
  out = v->GetBool();
  return true;
}

bool JsonReader::GetInt(StringRef name, Int32& out) const noexcept {
  const rapidjson::Value* v = FindMember(AsValue(Root()), name);
  if (v == nullptr || !v->IsInt()) return false;
  out = v->GetInt();
  return true;
}

bool JsonReader::GetInt64(StringRef name, Int64& out) const noexcept {
  const rapidjson::Value* v = FindMember(AsValue(Root()), name);
  if (v == nullptr || !v->IsInt64()) return false;
  out = v->GetInt64();
  return true;
}

bool JsonReader::GetDouble(StringRef name, double& out) const noexcept {
  const rapidjson::Value* v = FindMember(AsValue(Root()), name);
  if (v == nullptr || !v->IsDouble()) return false;
  out = v->GetDouble();
  return true;
}

bool JsonReader::GetString(StringRef name, StringRef& out) const noexcept {
  const rapidjson::Value* v = FindMember(AsValue(Root()), name);
  if (v == nullptr || !v->IsString()) return false;
  out = StringRef(v->GetString(), static_cast<UInt32>(v->GetStringLength()));
  return true;
}

}  // namespace kyv
