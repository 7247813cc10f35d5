#pragma once
// One value read from an option set: its key, its kind and its value.
#include "Common/JsonReader.h"
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {

class KeyValuePair {
public:
  KeyValuePair() noexcept : m_ptr(nullptr) {}

  // The entry's key: a view that the option set keeps valid until its next
  // lookup that makes a key.
  StringRef key;
  // A JsonValueType: 0 null or missing, 1 bool, 3 object, 4 array, 5 string,
  // 6 number.
  Int32 m_val_type = kJsonNull;

  bool IsNull() const noexcept { return m_val_type == kJsonNull; }
  bool IsBool() const noexcept { return m_val_type == kJsonBool; }
  bool IsObject() const noexcept { return m_val_type == kJsonObject; }
  bool IsArray() const noexcept { return m_val_type == kJsonArray; }
  bool IsString() const noexcept { return m_val_type == kJsonString; }
  bool IsNumber() const noexcept { return m_val_type == kJsonNumber; }

  // Each throws the common exception when the kind does not match.
  bool GetBool() const;
  double GetDouble() const;
  StringRef GetString() const;
  // The number truncated toward zero and clamped to the UInt32 range (NaN
  // gives 0).
  UInt32 GetUInt() const;

  // The nested object or array for kinds 3 and 4 (what it points to is the
  // option set's business), else null.
  const void* GetContainer() const noexcept {
    return (IsObject() || IsArray()) ? m_ptr : nullptr;
  }

  // Setters of the kind and value; the key is left alone.
  void SetNull() noexcept {
    m_val_type = kJsonNull;
    m_ptr = nullptr;
  }
  void SetBool(bool value) noexcept {
    m_val_type = kJsonBool;
    m_bool = value ? 1 : 0;
  }
  void SetNumber(double value) noexcept {
    m_val_type = kJsonNumber;
    m_number = value;
  }
  void SetString(StringRef value) noexcept {
    m_val_type = kJsonString;
    m_string.data = value.Data();
    m_string.size = value.Size();
  }
  void SetContainer(Int32 kind, const void* container) noexcept {
    m_val_type = kind;
    m_ptr = container;
  }
  // The kind and value of a typed JSON result.
  void Assign(const JsonTypedValue& value) noexcept;

private:
  union {
    UInt8 m_bool;
    double m_number;
    struct {
      const char* data;
      UInt32 size;
    } m_string;
    const void* m_ptr;
  };
};

}  // namespace kyv
