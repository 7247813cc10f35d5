#pragma once
// List operations shared by the two sides of an event connection.
#include "Common/FlexVector.h"

namespace kyv {
namespace detail {

// The last entry is checked first: a repeated connection is most often the
// newest one.
template <typename T, UInt32 N>
bool ListsPeer(const FlexVector<T*, N>& peers, const T* peer) {
  if (peers.IsEmpty()) return false;
  if (peers.Back() == peer) return true;
  for (const T* p : peers) {
    if (p == peer) return true;
  }
  return false;
}

// Removes peer keeping the order of the others; false when it is not listed.
template <typename T, UInt32 N>
bool RemovePeer(FlexVector<T*, N>& peers, const T* peer) {
  T** data = peers.Data();
  const UInt32 count = peers.Size();
  for (UInt32 i = 0; i < count; ++i) {
    if (data[i] != peer) continue;
    for (UInt32 j = i + 1; j < count; ++j) data[j - 1] = data[j];
    peers.PopBack();
    return true;
  }
  return false;
}

}  // namespace detail
}  // namespace kyv
