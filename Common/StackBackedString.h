#pragma once
// A byte string that keeps up to N - 1 characters (and the terminating zero)
// inside the object and moves to a 16-byte-aligned heap block beyond that.
// Every byte after the text, up to the end of the current storage, is zero, so
// Data() can always be used as a C string.
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "Common/AlignedBufferStorage.h"
#include "Common/StackBackedStorage.h"
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {

template <UInt32 N, typename CharT = char>
class StackBackedString {
  static_assert(std::is_same_v<CharT, char>, "only byte strings are provided");

public:
  using Storage = std::conditional_t<N == 0, AlignedBufferStorage<char, 16>, StackBackedStorage<char, N>>;

  // Reserves the terminating byte: nothing to do with inline bytes, the first
  // heap block of 128 zero bytes without them.
  StackBackedString() { m_storage.GrowHeapArray(0, 1); }
  StackBackedString(StringRef text) : StackBackedString() { Append(text); }
  StackBackedString(const char* text) : StackBackedString() { Append(StringRef(text)); }
  StackBackedString(const std::string& text) : StackBackedString() { Append(StringRef(text)); }

  StackBackedString(const StackBackedString& other) {
    m_storage.GrowHeapArray(0, other.m_size + 1);
    if (other.m_size != 0) std::memcpy(Data(), other.Data(), other.m_size);
    m_size = other.m_size;
  }

  // The source is left empty (and keeps a terminating byte).
  StackBackedString(StackBackedString&& other) : StackBackedString() { Swap(other); }

  StackBackedString& operator=(const StackBackedString& other) { return *this = other.ToStringRef(); }
  StackBackedString& operator=(StackBackedString&& other) {
    if (&other != this) {
      Swap(other);
      other.ClearKeepingStorage();
    }
    return *this;
  }

  // Replaces the content. A view of exactly this string's content changes
  // nothing; a view of part of it is copied before the storage is cleared.
  StackBackedString& operator=(StringRef text) {
    if (text.Data() == Data() && text.Size() == m_size) return *this;
    if (Overlaps(text)) {
      const std::string copy = text.ToStdString();
      ClearKeepingStorage();
      Append(StringRef(copy));
    } else {
      ClearKeepingStorage();
      Append(text);
    }
    return *this;
  }
  StackBackedString& operator=(const char* text) { return *this = StringRef(text); }

  ~StackBackedString() = default;  // the storage frees its heap block

  // ---- Access ----
  char* Data() noexcept { return m_storage.Data(); }
  const char* Data() const noexcept { return m_storage.Data(); }
  const char* CStr() const noexcept { return m_storage.Data(); }
  UInt32 Size() const noexcept { return m_size; }
  UInt32 size() const noexcept { return m_size; }
  bool IsEmpty() const noexcept { return m_size == 0; }
  // Room for text in the current storage (the terminating byte excluded).
  UInt32 Capacity() const noexcept { return m_storage.Capacity() - 1; }
  bool IsOnHeap() const noexcept {
    if constexpr (N == 0) {
      return true;
    } else {
      return m_storage.IsOnHeap();
    }
  }

  StringRef ToStringRef() const noexcept { return StringRef(Data(), m_size); }
  operator StringRef() const noexcept { return ToStringRef(); }
  std::string ToStdString() const { return m_size != 0 ? std::string(Data(), m_size) : std::string(); }

  friend bool operator==(const StackBackedString& a, StringRef b) noexcept { return a.ToStringRef() == b; }

  // ---- Changes ----
  // The view may lie inside this string.
  void Append(StringRef text) {
    if (text.IsEmpty()) return;
    const UInt32 new_size = Saturated(static_cast<UInt64>(m_size) + text.Size() + 1);
    if (!m_storage.HasRoomFor(new_size)) {
      const bool inside = Overlaps(text);
      const auto offset = text.Data() - Data();
      m_storage.GrowHeapArray(m_size, new_size);
      if (inside) text = StringRef(Data() + offset, text.Size());
    }
    std::memmove(Data() + m_size, text.Data(), text.Size());
    m_size += text.Size();
  }

  StackBackedString operator+(StringRef text) const {
    StackBackedString result(*this);
    result.Append(text);
    return result;
  }

  // Shorter: the dropped bytes become zero. Longer: the new bytes are zero.
  void Resize(UInt32 n) {
    if (n < m_size) {
      std::memset(Data() + n, 0, m_size - n);
    } else {
      m_storage.GrowHeapArray(m_size, Saturated(static_cast<UInt64>(n) + 1));
    }
    m_size = n;
  }

  // Empty again. With inline bytes the heap block is released and the inline
  // area, zeroed, is current again; a heap-only string keeps its block.
  void Clear() noexcept {
    if constexpr (N == 0) {
      ClearKeepingStorage();
    } else {
      m_storage.ReleaseHeap();
      // The inline bytes may still hold text from before the move to the heap.
      std::memset(m_storage.InlineBytes(), 0, N);
      m_size = 0;
    }
  }

  // Empty again; the whole current storage is zero-filled and kept.
  void ClearKeepingStorage() noexcept {
    std::memset(Data(), 0, m_storage.CapacityBytes());
    m_size = 0;
  }

  // Exchanges content and storage state. Inline bytes are exchanged only when
  // at least one of the two keeps its text inline.
  void Swap(StackBackedString& other) noexcept {
    if (&other == this) return;
    if constexpr (N == 0) {
      m_storage.Swap(other.m_storage);
    } else {
      if (!m_storage.IsOnHeap() || !other.m_storage.IsOnHeap()) {
        char tmp[N];
        std::memcpy(tmp, m_storage.InlineBytes(), N);
        std::memcpy(m_storage.InlineBytes(), other.m_storage.InlineBytes(), N);
        std::memcpy(other.m_storage.InlineBytes(), tmp, N);
      }
      m_storage.Heap().Swap(other.m_storage.Heap());
    }
    std::swap(m_size, other.m_size);
  }

  friend void swap(StackBackedString& a, StackBackedString& b) noexcept { a.Swap(b); }

  Storage& GetStorage() noexcept { return m_storage; }

private:
  // A length beyond 32 bits is refused by the storage like any length too large.
  static UInt32 Saturated(UInt64 n) noexcept { return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UInt32>(n); }

  bool Overlaps(StringRef text) const noexcept {
    const char* begin = Data();
    const char* end = begin + m_storage.CapacityBytes();
    return text.Data() != nullptr && text.Data() < end && text.End() > begin;
  }

  Storage m_storage;
  UInt32 m_size = 0;
};

template <UInt32 N, typename CharT>
struct IsBitwiseRelocatable<StackBackedString<N, CharT>> : std::true_type {};

}  // namespace kyv
