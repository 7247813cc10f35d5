#include "Common/Options/KeyValuePair.h"

#include <cmath>

#include "Common/Exception.h"

namespace kyv {

namespace {

constexpr const char* kSourceFile = "Common/Options/OptionSupport";

}  // namespace

bool KeyValuePair::GetBool() const {
  if (m_val_type != kJsonBool) {
    throw Common::Exception("m_val_type == kJsonBool", 124, kSourceFile,
                            "kyv::KeyValuePair::GetBool", "%s", "value must be a bool");
  }
  return m_bool != 0;
}

double KeyValuePair::GetDouble() const {
  if (m_val_type != kJsonNumber) {
    throw Common::Exception("m_val_type == kJsonNumber", 82, kSourceFile,
                            "kyv::KeyValuePair::GetDouble", "%s", "value must be a double");
  }
  return m_number;
}

StringRef KeyValuePair::GetString() const {
  if (m_val_type != kJsonString) {
    throw Common::Exception("m_val_type == kJsonString", 76, kSourceFile,
                            "kyv::KeyValuePair::GetString", "%s", "value must be a string");
  }
  return StringRef(m_string.data, m_string.size);
}

UInt32 KeyValuePair::GetUInt() const {
  if (m_val_type != kJsonNumber) {
    throw Common::Exception("m_val_type == kJsonNumber", 112, kSourceFile,
                            "kyv::KeyValuePair::GetUInt", "%s", "value must be a uint");
  }
  // Converting a double outside the target range is undefined; clamp first.
  const double v = std::trunc(m_number);
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<UInt32>(v);
}

void KeyValuePair::Assign(const JsonTypedValue& value) noexcept {
  switch (value.Type()) {
    case kJsonBool: SetBool(value.Bool()); break;
    case kJsonNumber: SetNumber(value.Number()); break;
    case kJsonString: SetString(value.String()); break;
    case kJsonObject:
    case kJsonArray: SetContainer(value.Type(), value.Node()); break;
    default: SetNull(); break;
  }
}

}  // namespace kyv
