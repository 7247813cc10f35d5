#include "Apps/EncoderHints.h"

#include <cmath>
#include <cstdio>

namespace rastavo {

bool EncoderHints::Value::operator==(const Value& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case kNumber: return number == other.number;
    case kName: return name == other.name;
    case kBool: return boolean == other.boolean;
  }
  return false;
}

void EncoderHints::PutNumber(const std::string& key, double value) {
  Value& entry = m_entries[key] = Value();
  entry.kind = Value::kNumber;
  entry.number = value;
}

void EncoderHints::PutName(const std::string& key, const std::string& name) {
  Value& entry = m_entries[key] = Value();
  entry.kind = Value::kName;
  entry.name = name;
}

void EncoderHints::PutBool(const std::string& key, bool value) {
  Value& entry = m_entries[key] = Value();
  entry.kind = Value::kBool;
  entry.boolean = value;
}

const EncoderHints::Value* EncoderHints::Find(const std::string& key) const {
  auto it = m_entries.find(key);
  return it != m_entries.end() ? &it->second : nullptr;
}

std::string EncoderHints::ToString() const {
  std::string text = "<<";
  for (const auto& [key, value] : m_entries) {
    text += "/" + key;
    switch (value.kind) {
      case Value::kNumber: {
        char number[32];
        if (std::nearbyint(value.number) == value.number && std::fabs(value.number) < 1e15)
          std::snprintf(number, sizeof number, " %.0f", value.number);
        else
          std::snprintf(number, sizeof number, " %g", value.number);
        text += number;
        break;
      }
      case Value::kName: text += "/" + value.name; break;
      case Value::kBool: text += value.boolean ? " true" : " false"; break;
    }
  }
  return text + ">>";
}

}  // namespace rastavo
