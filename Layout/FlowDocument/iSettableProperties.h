#pragma once
// The (de)serialisation entry of model, style and border objects: a
// property set by number with a typed value.
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

// A property value as a reader receives it: kind 0 none (a nested object
// follows, or a setting is removed), 1 boolean or small enumeration, 2
// number, 3 text, 4 bytes, 5 object (a pointer the reader interprets by the
// key), with the value's index within an array property.
struct PropertyValue {
  enum Kind : UInt8 { eNull = 0, eBool = 1, eNumber = 2, eText = 3, eData = 4, eObject = 5 };
  UInt8 kind = eNull;
  double number = 0;
  const char* data = nullptr;
  UInt32 length = 0;
  bool boolean = false;
  const void* object = nullptr;
  Int32 index = 0;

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
  static PropertyValue Object(const void* o) {
    PropertyValue p;
    p.kind = eObject;
    p.object = o;
    return p;
  }
  static PropertyValue Null() { return PropertyValue(); }

  bool IsNull() const { return kind == eNull; }
  // The number; any other kind reads as 0.
  double AsNumber() const { return kind == eNumber ? number : 0.0; }
  // The text; any other kind reads as the empty text.
  StringRef AsText() const { return kind == eText && data != nullptr ? StringRef(data, length) : StringRef(); }
};

class iSettableProperties {
public:
  // True when the object took the value.
  virtual bool SetProperty(UInt16 id, const PropertyValue& value) { (void)id, (void)value; return false; }  // 0
  // A reader for a compound value (the caller owns it) or null.
  virtual void* CreateDeserializer(UInt16 id) { (void)id; return nullptr; }                               // 1
  virtual Int32 PropertiesVersion() const { return 1; }                                                    // 2
  virtual ~iSettableProperties() = default;                                                                 // 3
  // The nested object that receives the properties of an object- or
  // array-valued property (element `index` of an array), or null.
  virtual iSettableProperties* GetPropertyObject(UInt16 id, Int32 index) { (void)id, (void)index; return nullptr; }  // 4
  // Called after the last property of an object was set.
  virtual bool EndProperties() { return true; }                                                            // 5
};

}  // namespace Layout
}  // namespace kyv
