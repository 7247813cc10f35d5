/*
 * Linear searches, trims and comparisons over a borrowed run of UTF-16 units; only the UTF-8
 * conversion builds a new string.
 */
#include "Common/UStringRef.h"

#include "Common/UnicodeUtils.h"

namespace kyv {

namespace {

bool InSet(Unicode unit, UStringRef set) {
  for (UInt32 i = 0; i < set.Size(); ++i) {
    if (set[i] == unit) return true;
  }
  return false;
}

}  // namespace

UInt32 UStringRef::Find(Unicode unit) const noexcept {
  for (UInt32 i = 0; i < m_size; ++i) {
    if (m_data[i] == unit) return i;
  }
  return npos;
}

UStringRef UStringRef::TrimLeft(UStringRef set) const noexcept {
  UInt32 i = 0;
  while (i < m_size && InSet(m_data[i], set)) ++i;
  // When everything is trimmed the size is 0, and the constructor then sets the pointer to null.
  return UStringRef(m_data + i, m_size - i);
}

UStringRef UStringRef::TrimRight(UStringRef set) const noexcept {
  UInt32 n = m_size;
  while (n > 0 && InSet(m_data[n - 1], set)) --n;
  return UStringRef(m_data, n);
}

bool UStringRef::EndsWith(const Unicode* units, UInt32 n) const noexcept {
  if (n > m_size) return false;
  const Unicode* tail = End() - n;
  for (UInt32 i = 0; i < n; ++i) {
    if (tail[i] != units[i]) return false;
  }
  return true;
}

bool UStringRef::Equals(UStringRef other) const noexcept {
  // The sizes match, so the tail that is compared is the whole view.
  return m_size == other.m_size && EndsWith(other.m_data, other.m_size);
}

std::string UStringRef::ToUtf8() const {
  std::string out;
  // An empty view skips the converter and gives an empty string.
  if (m_size != 0) Uni::FromUTF16Native(m_data, m_size, out);
  return out;
}

}  // namespace kyv
