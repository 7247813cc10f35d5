/*
 * Translates between enum values and names through two maps filled from one entry list, so either
 * direction is a single lookup.
 */
#include "SDF/NameEnumTable.h"

#include <string_view>

namespace kyv {
namespace SDF {

namespace {

std::string_view View(StringRef name) { return std::string_view(name.DataOrEmpty(), name.Size()); }

}  // namespace

NameEnumTable::NameEnumTable(std::initializer_list<Entry> entries, Int32 unknown)
    : m_unknown(unknown) {
  for (const Entry& e : entries) {
    m_by_value.emplace(e.value, e.name);
    m_by_name.emplace(e.name, e.value);
  }
}

// The pointer returned is the one given at construction, not a copy, so the entry texts must
// outlive the table. An unlisted value gives null.
const char* NameEnumTable::GetName(Int32 value) const {
  auto found = m_by_value.find(value);
  return found == m_by_value.end() ? nullptr : found->second;
}

Int32 NameEnumTable::GetValue(StringRef name) const { return GetValue(name, m_unknown); }

Int32 NameEnumTable::GetValue(StringRef name, Int32 fallback) const {
  auto found = m_by_name.find(View(name));
  return found == m_by_name.end() ? fallback : found->second;
}

// Tells an unlisted name from a listed one whose value happens to equal the fallback, which
// GetValue alone cannot.
bool NameEnumTable::HasName(StringRef name) const {
  return m_by_name.find(View(name)) != m_by_name.end();
}

}  // namespace SDF
}  // namespace kyv
