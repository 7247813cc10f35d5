/*
 * Compiles the two table forms that the header declares as extern templates.
 */
#include "Common/HashTableProbing.h"

namespace kyv {

template class HashTableProbing<UInt32, UInt32>;
template class HashTableProbing<UInt32, bool>;

}  // namespace kyv
