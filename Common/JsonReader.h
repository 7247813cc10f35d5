#pragma once
// A small read-only view over a parsed JSON document: typed member and element
// access and the parse outcome. The parser stays behind the .cpp.
#include <memory>

#include "Common/FlexVector.h"
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {

// The kind of a typed result. Both booleans share one code; 2 is unused.
enum JsonValueType : Int32 {
  kJsonNull = 0,  // also a missing member or index
  kJsonBool = 1,
  kJsonObject = 3,
  kJsonArray = 4,
  kJsonString = 5,
  kJsonNumber = 6,
};

// One object or array value inside a parsed document. Opaque: it is only
// handed back to a JsonReader (or an option set) that views it.
struct JsonNode;

// A value read from a document: its kind and, by kind, a bool, a number, a
// view of the string's bytes or the object or array node. Views point into
// the document and live as long as it does.
class JsonTypedValue {
public:
  JsonTypedValue() noexcept : m_node(nullptr) {}

  JsonValueType Type() const noexcept { return m_type; }
  bool Bool() const noexcept { return m_type == kJsonBool && m_bool != 0; }
  double Number() const noexcept { return m_type == kJsonNumber ? m_number : 0.0; }
  StringRef String() const noexcept {
    return m_type == kJsonString ? StringRef(m_string.data, m_string.size) : StringRef();
  }
  const JsonNode* Node() const noexcept {
    return (m_type == kJsonObject || m_type == kJsonArray) ? m_node : nullptr;
  }

  void SetNull() noexcept {
    m_type = kJsonNull;
    m_node = nullptr;
  }
  void SetBool(bool value) noexcept {
    m_type = kJsonBool;
    m_bool = value ? 1 : 0;
  }
  void SetNumber(double value) noexcept {
    m_type = kJsonNumber;
    m_number = value;
  }
  void SetString(StringRef value) noexcept {
    m_type = kJsonString;
    m_string.data = value.Data();
    m_string.size = value.Size();
  }
  void SetNode(JsonValueType type, const JsonNode* node) noexcept {
    m_type = type;
    m_node = node;
  }

private:
  JsonValueType m_type = kJsonNull;
  union {
    UInt8 m_bool;
    double m_number;
    struct {
      const char* data;
      UInt32 size;
    } m_string;
    const JsonNode* m_node;
  };
};

class JsonReader {
public:
  // Parses a copy of `text`. Bad JSON never throws: the outcome is in the
  // error fields and the root stays null.
  explicit JsonReader(StringRef text);
  // A view of a value inside a document owned elsewhere, which must outlive
  // the reader.
  explicit JsonReader(const JsonNode* value) noexcept;
  ~JsonReader();

  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  // True whenever the parse failed, wherever the error was found.
  bool HasParseError() const noexcept { return m_errorText != nullptr; }
  // The English text of the parse error, null when there was none.
  const char* GetParseErrorText() const noexcept { return m_errorText; }
  // The byte offset of the parse error in the text (0 also when none).
  UInt32 GetParseErrorOffset() const noexcept { return m_errorOffset; }

  bool IsRootObject() const noexcept;
  bool IsRootArray() const noexcept;
  // The member count of an object root, the element count of an array root,
  // 0 for any other root.
  UInt32 GetRootSize() const noexcept;
  // The root's node when it is an object or array, else null.
  const JsonNode* GetRootNode() const noexcept;

  // Member names of an object root in document order, each up to its first
  // NUL byte; empty for any other root. The views point into the document.
  FlexVector<StringRef> GetMemberNames() const;
  // Exact byte comparison with lengths; the first member of the name wins.
  bool HasMember(StringRef name) const noexcept;
  // Fills `out` and returns its kind; kJsonNull for a missing member.
  JsonValueType GetMember(StringRef name, JsonTypedValue& out) const noexcept;
  // The member at `index` of an object root in document order, with its full
  // name; kJsonNull and an empty name when there is no such member.
  JsonValueType GetMemberAt(UInt32 index, StringRef& name, JsonTypedValue& out) const noexcept;
  // The element at `index` of an array root; kJsonNull when the root is not
  // an array or the index is at or past its end.
  JsonValueType GetAt(UInt32 index, JsonTypedValue& out) const noexcept;

  // Each stores the value and returns true only when the member exists in
  // that form. GetDouble wants a number written with a fraction or exponent.
  bool GetBool(StringRef name, bool& out) const noexcept;
  bool GetInt(StringRef name, Int32& out) const noexcept;
  bool GetInt64(StringRef name, Int64& out) const noexcept;
  bool GetDouble(StringRef name, double& out) const noexcept;
  bool GetString(StringRef name, StringRef& out) const noexcept;

private:
  struct Document;

  const void* Root() const noexcept;

  std::unique_ptr<Document> m_doc;
  const JsonNode* m_value = nullptr;
  UInt32 m_errorOffset = 0;
  const char* m_errorText = nullptr;
};

}  // namespace kyv
