/*
 * Copies the option set's keys into a sorted list on construction and checks the type of the two
 * flags, while their values are fetched from the set at each query.
 */
#include "PDF/MergeXFDFOptions.h"

#include <algorithm>

#include "Common/Exception.h"
#include "Common/JsonReader.h"
#include "Common/Options/KeyValuePair.h"
#include "Common/Options/OptionsBase.h"

namespace kyv {
namespace PDF {

MergeXFDFOptions::MergeXFDFOptions(OptionsBase& options) : m_options(&options) { Validate(); }

void MergeXFDFOptions::Validate() {
  // A repeated call starts afresh; a key added to the set later goes unnoticed by HasKey and the
  // getters until then.
  m_keys.clear();
  for (const StringRef& key : m_options->GetKeys()) m_keys.emplace_back(key.Data(), key.size());
  // The binary search in HasKey depends on this order.
  std::sort(m_keys.begin(), m_keys.end());
  for (const char* key : {"Force", "UseNonStandardRotation"}) {
    // A missing flag is allowed and reads as false.
    if (!HasKey(key)) continue;
    KeyValuePair type;
    m_options->GetValue(key, type);
    if (type.m_val_type != kJsonBool)
      KYV_THROW("type.m_val_type == kJsonBool", "Wrong %s Type!", key);
  }
}

bool MergeXFDFOptions::HasKey(const std::string& key) const {
  return std::binary_search(m_keys.begin(), m_keys.end(), key);
}

bool MergeXFDFOptions::GetBool(const char* key) const {
  if (!HasKey(key)) return false;
  KeyValuePair value;
  m_options->GetValue(key, value);
  return value.IsBool() && value.GetBool();
}

bool MergeXFDFOptions::GetForce() const { return GetBool("Force"); }
bool MergeXFDFOptions::GetUseNonStandardRotation() const { return GetBool("UseNonStandardRotation"); }

}  // namespace PDF
}  // namespace kyv
