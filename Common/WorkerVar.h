#pragma once
// The library's JSON-like variant value. Scalars live in the value itself;
// strings, dictionaries and arrays keep their content in a shared, counted
// payload, so a copy shares (and sees changes to) the content of the value it
// was copied from.
#include <cstddef>
#include <string>

#include "Common/FlexVector.h"
#include "Common/RefPtr.h"
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Common/WorkerVarInner.h"

namespace kyv {

class WorkerVar {
public:
  // The type tags.
  enum Type : Int32 {
    kEmpty = 0,
    kNull = 1,
    kBool = 2,
    kInt = 3,
    kDouble = 4,
    kString = 5,
    kDictionary = 6,
    kArray = 7,
    kByteArray = 8,
  };

  WorkerVar() noexcept { m_value.raw = 0; }
  WorkerVar(std::nullptr_t) noexcept : m_type(kNull) { m_value.raw = 0; }
  WorkerVar(bool value) noexcept : m_type(kBool) {
    m_value.raw = 0;
    m_value.boolean = value;
  }
  WorkerVar(Int32 value) noexcept : m_type(kInt) {
    m_value.raw = 0;
    m_value.integer = value;
  }
  WorkerVar(double value) noexcept : m_type(kDouble) { m_value.number = value; }
  // A new string payload holding a copy of the bytes.
  WorkerVar(const std::string& text);
  WorkerVar(const char* text);
  explicit WorkerVar(StringRef text);

  WorkerVar(const WorkerVar& other) = default;
  WorkerVar(WorkerVar&& other) noexcept;
  WorkerVar& operator=(const WorkerVar& other);
  WorkerVar& operator=(WorkerVar&& other) noexcept;
  ~WorkerVar() = default;

  static WorkerVar NewDictionary();
  static WorkerVar NewArray();
  // A new dictionary holding the same entries; keys and values share their
  // payloads with the source's. Anything but a dictionary gives an empty one.
  static WorkerVar CloneDictionary(const WorkerVar& dictionary);
  // A byte-array value over the given payload (its byte range is what counts).
  static WorkerVar MakeByteArray(WorkerVarInner* payload, UInt32 value = 0);

  // Makes this value a new empty array, releasing what it held.
  void MakeArray();

  // Parses JSON: an object becomes a dictionary and an array an array; any
  // other text (a scalar root, or text that does not parse) becomes a string
  // value holding the whole text. A parse error is reported through the
  // out-parameters that are not null. Never throws for bad JSON.
  static WorkerVar FromJSON(StringRef text, const char** errorText = nullptr,
                            UInt32* errorOffset = nullptr);

  // ---- Reading ----
  Int32 GetType() const noexcept { return m_type; }
  bool IsEmpty() const noexcept { return m_type == kEmpty; }
  bool IsNull() const noexcept { return m_type == kNull; }
  // The serial number of a string, dictionary or array value.
  UInt32 GetSerial() const noexcept { return m_value.serial; }
  bool SharesPayloadWith(const WorkerVar& other) const noexcept {
    return m_inner && m_inner.Get() == other.m_inner.Get();
  }
  const WorkerVarInner* GetPayload() const noexcept { return m_inner.Get(); }

  bool AsBool() const noexcept { return m_type == kBool && m_value.boolean; }
  // A double is rounded to the nearest integer, ties to even, and clamped to
  // the Int32 range (NaN gives 0).
  Int32 AsInt() const noexcept;
  double AsDouble() const noexcept;
  std::string AsString() const;
  // Valid while some value references the payload.
  StringRef AsStringRef() const noexcept;
  const WorkerVar* AsArray() const noexcept { return m_type == kArray ? this : nullptr; }
  WorkerVar* AsArray() noexcept { return m_type == kArray ? this : nullptr; }
  const WorkerVar* AsDictionary() const noexcept { return m_type == kDictionary ? this : nullptr; }
  WorkerVar* AsDictionary() noexcept { return m_type == kDictionary ? this : nullptr; }

  // The content of a dictionary or array, else null.
  const WorkerVarDict* GetDictionary() const noexcept;
  const WorkerVarArray* GetArray() const noexcept;

  // Arrays: the element count (0 for anything else) and the element at
  // `index`; past the end, or on anything but an array, a shared empty value.
  UInt32 Size() const noexcept;
  const WorkerVar& GetAt(UInt32 index) const noexcept;

  // Dictionaries: the entry count (0 for anything else), a copy of the value
  // stored under a key (empty when absent or not a dictionary), presence of a
  // key whatever its value.
  UInt32 GetMemberCount() const noexcept;
  WorkerVar GetMember(const WorkerVar& key) const;
  WorkerVar GetMember(const std::string& key) const { return GetMember(StringRef(key)); }
  WorkerVar GetMember(const char* key) const { return GetMember(StringRef(key)); }
  WorkerVar GetMember(StringRef key) const;
  bool HasMember(const std::string& key) const noexcept { return HasMember(StringRef(key)); }
  bool HasMember(const char* key) const noexcept { return HasMember(StringRef(key)); }
  bool HasMember(StringRef key) const noexcept;
  // New arrays of the dictionary's values and keys in key order; an empty
  // new array for anything else.
  WorkerVar Values() const;
  WorkerVar GetKeys() const;

  // Byte arrays: what the payload reports (0 without a payload).
  const void* GetByteRangeAddress() const noexcept;
  size_t GetByteRangeSize() const noexcept;

  // ---- Writing: each does nothing on a value of another kind ----
  // Arrays.
  void Resize(UInt32 n);
  void Set(UInt32 index, const WorkerVar& value);
  void Set(UInt32 index, const std::string& value) { Set(index, WorkerVar(value)); }
  void Set(UInt32 index, const char* value) { Set(index, WorkerVar(value)); }
  void Append(const WorkerVar& value);
  // Dictionaries: insert or assign.
  void Set(const WorkerVar& key, const WorkerVar& value);
  void Set(StringRef key, const WorkerVar& value);
  void Set(StringRef key, bool value) { Set(key, WorkerVar(value)); }
  void Set(StringRef key, Int32 value) { Set(key, WorkerVar(value)); }
  void Set(StringRef key, double value) { Set(key, WorkerVar(value)); }
  void Set(StringRef key, StringRef value) { Set(key, WorkerVar(value)); }
  void Set(StringRef key, const char* value) { Set(key, WorkerVar(value)); }
  void Remove(const std::string& key);

  // The value ordering used for dictionary keys: integers and doubles by
  // value, then strings by bytes; other kinds by tag, containers by serial.
  friend bool operator<(const WorkerVar& a, const WorkerVar& b) noexcept;

private:
  friend class WorkerVarInnerDict;
  friend class WorkerVarInnerArray;

  WorkerVar(WorkerVarInner* payload, Int32 type, UInt32 serial);

  WorkerVarDict* MutableDictionary() noexcept;
  WorkerVarArray* MutableArray() noexcept;
  // Hands the payload reference to the releaser that takes apart nested
  // containers without recursion.
  void ReleaseDeferred() noexcept;

  RefPtr<WorkerVarInner> m_inner;
  Int32 m_type = kEmpty;
  union {
    bool boolean;
    Int32 integer;
    double number;
    UInt32 serial;
    UInt64 raw;
  } m_value;
};

template <>
struct IsBitwiseRelocatable<WorkerVar> : std::true_type {};

}  // namespace kyv
