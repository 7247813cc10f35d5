#pragma once
// A non-owning view of UTF-16 units, the companion of StringRef.
#include <string>

#include "Common/Types.h"

namespace kyv {

class UStringRef {
public:
  static constexpr UInt32 npos = 0xFFFFFFFFu;

  constexpr UStringRef() noexcept = default;
  constexpr UStringRef(const Unicode* data, UInt32 size) noexcept
      : m_data(size != 0 ? data : nullptr), m_size(data != nullptr ? size : 0) {}
  constexpr UStringRef(const Unicode* first, const Unicode* last) noexcept
      : m_data(first), m_size(static_cast<UInt32>(last - first)) {}
  // A text ending at its first zero unit; null gives the empty view.
  constexpr UStringRef(const Unicode* text) noexcept
      : UStringRef(text, text != nullptr
                             ? static_cast<UInt32>(std::char_traits<char16_t>::length(text))
                             : 0u) {}
  UStringRef(const std::u16string& text) noexcept
      : m_data(text.data()), m_size(static_cast<UInt32>(text.size())) {}

  constexpr const Unicode* Data() const noexcept { return m_data; }
  constexpr const Unicode* End() const noexcept { return m_data + m_size; }
  constexpr UInt32 Size() const noexcept { return m_size; }
  constexpr bool IsEmpty() const noexcept { return m_size == 0; }
  constexpr Unicode Front() const noexcept { return m_size != 0 ? m_data[0] : Unicode(0); }
  constexpr Unicode operator[](UInt32 index) const noexcept { return m_data[index]; }

  // A negative pos counts from the end; pos at or past the end gives an empty
  // view; count is clamped to what remains.
  constexpr UStringRef SubStr(Int32 pos, UInt32 count = npos) const noexcept {
    Int64 start = pos < 0 ? static_cast<Int64>(pos) + m_size : pos;
    if (start < 0) start = 0;
    if (start >= static_cast<Int64>(m_size)) return UStringRef();
    UInt32 rest = m_size - static_cast<UInt32>(start);
    return UStringRef(m_data + start, count < rest ? count : rest);
  }

  // Drops n units from the front (clamped to the size).
  void RemovePrefix(UInt32 n) noexcept {
    if (n > m_size) n = m_size;
    m_data += n;
    m_size -= n;
    if (m_size == 0) m_data = nullptr;
  }

  UInt32 Find(Unicode unit) const noexcept;
  UStringRef TrimLeft(UStringRef set) const noexcept;
  UStringRef TrimRight(UStringRef set) const noexcept;
  // The last n units equal the n given units; false when the view is shorter.
  bool EndsWith(const Unicode* units, UInt32 n) const noexcept;
  bool Equals(UStringRef other) const noexcept;
  friend bool operator==(UStringRef a, UStringRef b) noexcept { return a.Equals(b); }

  // The UTF-8 form; malformed UTF-16 throws kyv::Uni::UnicodeException.
  std::string ToUtf8() const;
  std::u16string ToU16String() const {
    return m_size != 0 ? std::u16string(m_data, m_size) : std::u16string();
  }

private:
  const Unicode* m_data = nullptr;
  UInt32 m_size = 0;
};

}  // namespace kyv
