#pragma once
// A key/value writer that produces nothing: every value written to it is
// set on an element through its settable properties, so that a recorded
// property set replayed into it sets those properties again. Keys are
// property numbers (or their names or decimal texts); objects address the
// nested property holders, arrays the indexed values of one property.
#include <vector>

#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/iSettableProperties.h"

namespace kyv {
namespace Layout {

class ElementModifier : public KeyValueSerializerBase {
public:
  explicit ElementModifier(iSettableProperties* root);
  ~ElementModifier() override;

  using KeyValueSerializerBase::Put;
  using KeyValueSerializerBase::PutNull;
  using KeyValueSerializerBase::StartArray;
  using KeyValueSerializerBase::StartObject;

  KeyValueSerializerBase& Put(Int32 key, double value) override;
  KeyValueSerializerBase& Put(Int32 key, Int32 value) override;
  KeyValueSerializerBase& Put(Int32 key, Int64 value) override;
  KeyValueSerializerBase& Put(Int32 key, UInt32 value) override;
  KeyValueSerializerBase& Put(Int32 key, UInt64 value) override;
  KeyValueSerializerBase& Put(Int32 key, bool value) override;
  KeyValueSerializerBase& PutNull(Int32 key) override;
  KeyValueSerializerBase& Put(Int32 key, StringRef value) override;
  KeyValueSerializerBase& StartArray(Int32 key) override;
  KeyValueSerializerBase& StartObject(Int32 key) override;

  KeyValueSerializerBase& Put(StringRef key, double value) override;
  KeyValueSerializerBase& Put(StringRef key, bool value) override;
  KeyValueSerializerBase& PutNull(StringRef key) override;
  KeyValueSerializerBase& Put(StringRef key, StringRef value) override;
  KeyValueSerializerBase& PutBytes(StringRef key, const void* data, UInt32 size) override;
  KeyValueSerializerBase& StartArray(StringRef key) override;
  KeyValueSerializerBase& EndArray() override;
  KeyValueSerializerBase& StartObject(StringRef key) override;
  KeyValueSerializerBase& EndObject() override;

  // Values that a target took.
  UInt32 AppliedCount() const noexcept { return m_applied; }

  // The property number of a key: its decimal text or its name; 0 for none.
  static UInt16 KeyId(StringRef key);

private:
  struct Scope {
    iSettableProperties* target = nullptr;
    UInt16 key = 0;
    bool in_array = false;
    Int32 next_index = 0;
  };
  void Set(StringRef key, PropertyValue value);
  iSettableProperties* Current() const;

  std::vector<Scope> m_scopes;
  UInt32 m_dropped = 0;  // starts past the nesting cap whose ends are still to come
  UInt32 m_applied = 0;
};

}  // namespace Layout
}  // namespace kyv
