#pragma once
#include <initializer_list>
#include <map>
#include <string>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace SDF {

// A two-way map between the values of one enumeration of the public
// interface and the PDF names that stand for them, built once from a list of
// (value, name) pairs and read-only afterwards. Lookups are exact and
// case-sensitive; the first pair of a value or a name wins.
class NameEnumTable {
public:
  struct Entry {
    Int32 value;
    const char* name;
  };

  // `unknown` is the value of names not in the table; tables without an
  // Unknown value pass their own fallback to GetValue.
  NameEnumTable(std::initializer_list<Entry> entries, Int32 unknown);

  // The name of a value; null when the table has none.
  const char* GetName(Int32 value) const;
  // The value of a name; the table's Unknown value when it has none.
  Int32 GetValue(StringRef name) const;
  Int32 GetValue(StringRef name, Int32 fallback) const;
  bool HasName(StringRef name) const;
  size_t Size() const noexcept { return m_by_value.size(); }
  Int32 GetUnknown() const noexcept { return m_unknown; }

private:
  std::map<Int32, const char*> m_by_value;
  std::map<std::string, Int32, std::less<>> m_by_name;
  Int32 m_unknown;
};

}  // namespace SDF
}  // namespace kyv
