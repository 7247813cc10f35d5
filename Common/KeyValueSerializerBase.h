#pragma once
// The one writing interface for keyed, nested data: scalar values under a
// key, objects and arrays that open and close, and whole WorkerVar values.
// Back ends produce JSON text, binary records, a content hash or nothing.
//
// Most operations have a default that reduces them to a few primitives (the
// pure ones), so a back end overrides only those and whatever it records more
// precisely. Integer keys become their decimal text unless overridden.
//
// An empty text key writes no key, as for the elements of an array. Every
// operation returns the serialiser it was called on so that calls chain.
//
// Derived classes that override some `Put` overloads should bring the others
// back with `using KeyValueSerializerBase::Put;`.
#include <cstddef>
#include <string>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {

class UString;
class WorkerVar;

class KeyValueSerializerBase {
public:
  KeyValueSerializerBase() = default;
  KeyValueSerializerBase(const KeyValueSerializerBase&) = delete;
  KeyValueSerializerBase& operator=(const KeyValueSerializerBase&) = delete;

  // By the value's type: null, bool, integer, double, string, an object of
  // the dictionary's members, an array of the elements, or for a byte array
  // an object with its address and size. An empty value writes nothing.
  virtual KeyValueSerializerBase& Put(StringRef key, const WorkerVar& value);

  virtual KeyValueSerializerBase& Put(Int32 key, const char* value);
  // Pointer-sized signed integers (the address of a byte array). A name of its
  // own: on this platform `long` and Int64 are the same type.
  virtual KeyValueSerializerBase& PutLong(Int32 key, long value);
  virtual KeyValueSerializerBase& PutPair(Int32 key, Int32 a, Int32 b);
  virtual KeyValueSerializerBase& Put(Int32 key, double value);
  virtual KeyValueSerializerBase& Put(Int32 key, UInt64 value);
  virtual KeyValueSerializerBase& Put(Int32 key, UInt32 value);
  virtual KeyValueSerializerBase& Put(Int32 key, Int64 value);
  virtual KeyValueSerializerBase& Put(Int32 key, Int32 value);
  virtual KeyValueSerializerBase& Put(Int32 key, Int8 value);
  virtual KeyValueSerializerBase& Put(Int32 key, bool value);
  virtual KeyValueSerializerBase& PutNull(Int32 key);
  virtual KeyValueSerializerBase& Put(Int32 key, StringRef value);

  // The text up to its NUL; a null pointer gives an empty text.
  virtual KeyValueSerializerBase& Put(StringRef key, const char* value);
  virtual KeyValueSerializerBase& PutLong(StringRef key, long value);
  // An array of the two numbers.
  virtual KeyValueSerializerBase& PutPair(StringRef key, double a, double b);
  virtual KeyValueSerializerBase& PutPair(StringRef key, Int32 a, Int32 b);
  virtual KeyValueSerializerBase& Put(StringRef key, double value) = 0;
  // The integer forms default to the double form.
  virtual KeyValueSerializerBase& Put(StringRef key, UInt64 value);
  virtual KeyValueSerializerBase& Put(StringRef key, UInt32 value);
  virtual KeyValueSerializerBase& Put(StringRef key, Int64 value);
  virtual KeyValueSerializerBase& Put(StringRef key, Int32 value);
  virtual KeyValueSerializerBase& Put(StringRef key, Int8 value);
  virtual KeyValueSerializerBase& Put(StringRef key, bool value) = 0;
  virtual KeyValueSerializerBase& PutNull(StringRef key) = 0;
  virtual KeyValueSerializerBase& Put(StringRef key, StringRef value) = 0;

  // The entries of a dictionary value in key order, integer keys as decimal
  // text; entries with keys of other kinds are skipped.
  virtual KeyValueSerializerBase& PutMembers(const WorkerVar& dictionary);
  // Lower-case hexadecimal text, two digits per byte.
  virtual KeyValueSerializerBase& PutBytes(StringRef key, const void* data, UInt32 size);

  virtual KeyValueSerializerBase& StartArray(Int32 key);
  virtual KeyValueSerializerBase& StartArray(StringRef key) = 0;
  virtual KeyValueSerializerBase& EndArray() = 0;
  virtual KeyValueSerializerBase& StartObject(Int32 key);
  // Starts an object and writes the dictionary's members into it; the object
  // stays open for the caller to complete and end.
  virtual KeyValueSerializerBase& StartObjectWithMembers(StringRef key, const WorkerVar& dictionary);
  virtual KeyValueSerializerBase& StartObject(StringRef key) = 0;
  virtual KeyValueSerializerBase& EndObject() = 0;

  virtual KeyValueSerializerBase& Reset();
  virtual ~KeyValueSerializerBase();

  // Convenience forms, not virtual, that end in the operations above.
  KeyValueSerializerBase& Put(StringRef key, const std::string& value) { return Put(key, StringRef(value)); }
  // The text as UTF-8.
  KeyValueSerializerBase& Put(StringRef key, const UString& value);
};

// The decimal text of an integer key ("-5" for -5), as every back end but the
// binary records writes it.
class IntKeyText {
public:
  explicit IntKeyText(Int32 key) noexcept;
  operator StringRef() const noexcept { return StringRef(m_text, m_size); }

private:
  char m_text[16];
  UInt32 m_size;
};

}  // namespace kyv
