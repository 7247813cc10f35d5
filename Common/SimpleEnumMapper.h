#pragma once
#include "Common/Types.h"

namespace kyv {

class SimpleEnumMapperImpl;

// A two-way map between the values of one enumeration and their names, filled
// once at start-up and read-only afterwards. Lookups never fail: an unknown
// value is "Unknown", an unknown name maps to the largest registered value.
class SimpleEnumMapper {
public:
  SimpleEnumMapper() = default;
  SimpleEnumMapper(const SimpleEnumMapper&) = delete;
  SimpleEnumMapper& operator=(const SimpleEnumMapper&) = delete;
  ~SimpleEnumMapper() { Destroy(); }

  void Create();
  // The first registration wins in each direction; `name` must outlive the mapper.
  void Register(Int32 value, const char* name);
  void Finalize();
  const char* GetName(Int32 value) const;
  Int32 GetType(const char* name) const;
  void Destroy();

private:
  SimpleEnumMapperImpl* m_impl = nullptr;
};

}  // namespace kyv
