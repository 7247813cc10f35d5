/*
 * Finds a key's byte or adds the key with 0, looked up afresh.
 */
#include "SDF/HashTableProbing.h"

namespace kyv {
namespace SDF {

UInt8* HashTableProbing::Insert(const Obj* key) {
  if (UInt8* found = m_table.Lookup(key)) return found;
  m_table.Set(key, 0);
  return m_table.Lookup(key);
}

}  // namespace SDF
}  // namespace kyv
