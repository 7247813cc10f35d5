/*
 * Maps enumeration values to names and back, with storage that exists only between Create and
 * Destroy. Register fills both directions, then Finalize may swap the value map for an array
 * indexed by value. GetName and GetType work with either form, and throw std::logic_error when
 * Create has not run or nothing was registered.
 */
#include "Common/SimpleEnumMapper.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kyv {

namespace {
const char kNotInitialised[] = "EnumTypeRegistry not initialized.";
const char kLookupBeforeCreate[] = "SimpleEnumMapper::GetType called before initialization.";
const char kRegisterBeforeCreate[] = "SimpleEnumMapper::Register() called before initialization.";
const char kUnknown[] = "Unknown";
}  // namespace

class SimpleEnumMapperImpl {
public:
  // Exactly one of m_type2name and m_names holds the value-to-name direction
  // after Finalize: the vector when the values run 0..n-1.
  std::map<Int32, const char*> m_type2name;
  std::map<std::string, Int32> m_name2type;
  std::vector<const char*> m_names;
};

void SimpleEnumMapper::Create() {
  if (!m_impl) m_impl = new SimpleEnumMapperImpl;
}

void SimpleEnumMapper::Register(Int32 value, const char* name) {
  if (!m_impl) throw std::logic_error(kRegisterBeforeCreate);
  m_impl->m_type2name.emplace(value, name);
  m_impl->m_name2type.emplace(name, value);
}

void SimpleEnumMapper::Finalize() {
  if (!m_impl) return;
  if (m_impl->m_type2name.empty()) throw std::logic_error(kNotInitialised);
  std::vector<const char*> dense;
  Int32 expected = 0;
  // The map iterates in ascending order, so values 0, 1, 2 become an array, while 0, 1, 3 stop at
  // 3 and leave the map as it was.
  for (const auto& [value, name] : m_impl->m_type2name) {
    if (value != expected++) return;
    dense.push_back(name);
  }
  m_impl->m_names = std::move(dense);
  m_impl->m_type2name.clear();
}

const char* SimpleEnumMapper::GetName(Int32 value) const {
  if (!m_impl) throw std::logic_error(kLookupBeforeCreate);
  const auto& names = m_impl->m_names;
  if (!names.empty()) {
    return value >= 0 && static_cast<size_t>(value) < names.size() ? names[value] : kUnknown;
  }
  if (m_impl->m_type2name.empty()) throw std::logic_error(kNotInitialised);
  auto it = m_impl->m_type2name.find(value);
  return it == m_impl->m_type2name.end() ? kUnknown : it->second;
}

Int32 SimpleEnumMapper::GetType(const char* name) const {
  if (!m_impl) throw std::logic_error(kLookupBeforeCreate);
  if (m_impl->m_name2type.empty()) throw std::logic_error(kNotInitialised);
  auto it = m_impl->m_name2type.find(name ? name : "");
  if (it != m_impl->m_name2type.end()) return it->second;
  // The largest value is the map's last key, or the size minus one in the array form: names for
  // 0..2 give 2.
  if (!m_impl->m_type2name.empty()) return m_impl->m_type2name.rbegin()->first;
  return static_cast<Int32>(m_impl->m_names.size()) - 1;
}

void SimpleEnumMapper::Destroy() {
  delete m_impl;
  // Lets the destructor call Destroy again without a second delete.
  m_impl = nullptr;
}

}  // namespace kyv
