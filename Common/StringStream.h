#pragma once
// Sinks for text and bytes whose length is found only while producing them.
// A producer asks the sink for a writable area of the largest size it may
// need, writes into it directly and gives back what it did not use:
//
//   MutableChars out = sink.GetWriteChars(max);
//   UInt32 written = Produce(out.Data(), out.Size());
//   sink.Unwrite(max - written);
//
// A sink always grows to the size asked for, or throws and stays unchanged;
// it never hands out an area smaller than requested.
#include <cstdarg>
#include <string>

#include "Common/StackBackedString.h"
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {

// A writable area handed out by a sink; valid until the next sink operation.
template <typename CharT>
class MutableArea {
public:
  constexpr MutableArea() noexcept = default;
  constexpr MutableArea(CharT* data, UInt32 size) noexcept : m_data(data), m_size(size) {}
  constexpr CharT* Data() const noexcept { return m_data; }
  constexpr UInt32 Size() const noexcept { return m_size; }
  constexpr CharT* begin() const noexcept { return m_data; }
  constexpr CharT* end() const noexcept { return m_data + m_size; }

private:
  CharT* m_data = nullptr;
  UInt32 m_size = 0;
};

using MutableBytes = MutableArea<UInt8>;
using MutableChars = MutableArea<char>;

// The byte sink. Objects are destroyed through their concrete type.
class iBufferStream {
public:
  // Extends the content by n zero bytes and returns them.
  virtual MutableBytes GetWriteBuffer(UInt32 n) = 0;
  // Shortens the content by n bytes, or to empty when n exceeds the length.
  virtual void Unwrite(UInt32 n) = 0;
  // The whole content.
  virtual StringRef GetString() = 0;
  // Makes the content empty.
  virtual void Clear() = 0;

protected:
  ~iBufferStream() = default;
};

// The text sink: GetWriteChars is GetWriteBuffer as characters.
class iStringStream : public iBufferStream {
public:
  virtual MutableChars GetWriteChars(UInt32 n) = 0;

  // Appends the view's bytes.
  void Write(StringRef text);

protected:
  ~iStringStream() = default;
};

// A sink over a std::string, for results that outlive the call.
class StdStringStream final : public iStringStream {
public:
  StdStringStream() = default;

  MutableBytes GetWriteBuffer(UInt32 n) override;
  MutableChars GetWriteChars(UInt32 n) override;
  void Unwrite(UInt32 n) override;
  StringRef GetString() override;
  // Length 0; the string's capacity stays.
  void Clear() override;

  const std::string& Str() const noexcept { return m_string; }
  std::string& Str() noexcept { return m_string; }

private:
  std::string m_string;
};

// A sink over a string with N inline bytes, for short-lived and usually short
// results. The content is always followed by zero bytes to the end of the
// current storage, so GetString().Data() is a C string.
template <UInt32 N>
class FlexStringStream final : public iStringStream {
public:
  FlexStringStream() = default;
  explicit FlexStringStream(StringRef initial) : m_string(initial) {}

  MutableBytes GetWriteBuffer(UInt32 n) override {
    return MutableBytes(reinterpret_cast<UInt8*>(Extend(n)), n);
  }
  MutableChars GetWriteChars(UInt32 n) override { return MutableChars(Extend(n), n); }

  // The dropped bytes become zero.
  void Unwrite(UInt32 n) override {
    const UInt32 size = m_string.Size();
    m_string.Resize(size - (n < size ? n : size));
  }

  // The data pointer is never null, even for an empty content.
  StringRef GetString() override {
    const char* data = m_string.Data();
    return StringRef(data, data + m_string.Size());
  }

  // Zero-fills the whole current storage; a heap block stays for reuse.
  void Clear() override { m_string.ClearKeepingStorage(); }

  const StackBackedString<N, char>& String() const noexcept { return m_string; }
  StackBackedString<N, char>& String() noexcept { return m_string; }

private:
  // Grows the content by n zero bytes and returns their start. A length past
  // 32 bits saturates, which the string's storage refuses with its capacity
  // exception.
  char* Extend(UInt32 n) {
    const UInt32 size = m_string.Size();
    const UInt64 wanted = static_cast<UInt64>(size) + n;
    m_string.Resize(wanted > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UInt32>(wanted));
    return m_string.Data() + size;
  }

  StackBackedString<N, char> m_string;
};

// printf-style formatting into a std::string of any length.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string VFormatString(const char* format, va_list args);

// The same into a string with 128 inline bytes.
StackBackedString<128, char> FormatStackString(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
StackBackedString<128, char> VFormatStackString(const char* format, va_list args);

extern template class FlexStringStream<0>;
extern template class FlexStringStream<16>;
extern template class FlexStringStream<128>;
extern template class FlexStringStream<256>;

}  // namespace kyv
