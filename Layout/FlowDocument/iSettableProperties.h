#pragma once
// The (de)serialisation entry of model, style and border objects: a
// property set by number with a typed value.
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

// A property value: kind 0 null, 1 boolean, 2 number, 3 text, 4 data, 5
// 32-bit integer.
struct PropertyValue {
  enum Kind : UInt8 { eNull = 0, eBool = 1, eNumber = 2, eText = 3, eData = 4, eInteger = 5 };
  UInt8 kind = eNull;
  double number = 0;
  const char* data = nullptr;
  UInt32 length = 0;
  Int32 integer = 0;
  bool boolean = false;

  static PropertyValue Number(double v) {
    PropertyValue p;
    p.kind = eNumber;
    p.number = v;
    return p;
  }
  static PropertyValue Text(StringRef t) {
    PropertyValue p;
    p.kind = eText;
    p.data = t.Data();
    p.length = t.Size();
    return p;
  }
  static PropertyValue Bool(bool b) {
    PropertyValue p;
    p.kind = eBool;
    p.boolean = b;
    return p;
  }
};

class iSettableProperties {
public:
  // True when the object took the value.
  virtual bool SetProperty(UInt16 id, const PropertyValue& value) { (void)id, (void)value; return false; }  // 0
  // A reader for a compound value (the caller owns it) or null.
  virtual void* CreateDeserializer(UInt16 id) { (void)id; return nullptr; }                               // 1
  virtual Int32 PropertiesVersion() const { return 1; }                                                    // 2
  virtual ~iSettableProperties() = default;                                                                 // 3
};

}  // namespace Layout
}  // namespace kyv
