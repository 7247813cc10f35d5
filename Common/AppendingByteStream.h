#pragma once
// A byte sink that appends to the end of a vector owned by somebody else.
//
// It lets any writer that produces into an iBufferStream put a payload of
// unknown length directly behind a record the caller has already stored in
// the vector, without a copy; afterwards the caller reads back how many bytes
// the payload took. The written bytes form one run that starts where the
// vector ended when the stream was made. Elements wider than a byte (8-byte
// content cells) are filled bytewise; the vector always ends with the element
// that holds the last written byte.
//
// While a stream is in use nobody else may append to or remove from the
// vector: every operation resizes the vector to the length the stream
// computes.
#include <type_traits>

#include "Common/FlexVector.h"
#include "Common/StringRef.h"
#include "Common/StringStream.h"
#include "Common/Types.h"

namespace kyv {

template <typename Vector>
class AppendingByteStream final : public iBufferStream {
public:
  using Element = typename Vector::value_type;
  static_assert(std::is_trivially_copyable_v<Element> &&
                    std::is_trivially_default_constructible_v<Element>,
                "the vector's elements are filled as raw bytes");
  static constexpr UInt32 kUnit = static_cast<UInt32>(sizeof(Element));

  // The vector must outlive the stream; it is not touched here.
  explicit AppendingByteStream(Vector& vec) noexcept
      : m_vec(&vec), m_written(0), m_start(vec.Size()) {}

  // n bytes behind those written so far. Bytes in elements created by this
  // call are zero; bytes of an element that already existed (the partly used
  // last cell) keep their contents. The area is valid until the next call.
  MutableBytes GetWriteBuffer(UInt32 n) override {
    if (n == 0) return MutableBytes();
    const UInt64 pos = NextByteOffset();
    // Counters change only after the vector grew, so a failed growth leaves
    // the stream as it was.
    ResizeToBytes(pos + n);
    m_written += n;
    return MutableBytes(reinterpret_cast<UInt8*>(m_vec->Data()) + pos, n);
  }

  // Takes back the last n written bytes (at most all of them). The unused
  // bytes of a partly used last cell are not cleared.
  void Unwrite(UInt32 n) override {
    m_written -= n < m_written ? n : m_written;
    ResizeToBytes(NextByteOffset());
  }

  // The written bytes; an empty view still points at the stream's start.
  StringRef GetString() override {
    const char* begin = reinterpret_cast<const char*>(m_vec->Data()) +
                        static_cast<UInt64>(m_start) * kUnit;
    return StringRef(begin, begin + m_written);
  }

  // Forgets everything written. The vector goes back to its size at
  // construction, which also restores elements if somebody shrank it.
  void Clear() override {
    ResizeElements(m_start);
    m_written = 0;
  }

  // The number of bytes written and not taken back.
  UInt32 GetWrittenSize() const noexcept { return m_written; }
  // The vector's element count when the stream was made.
  UInt32 GetStartElement() const noexcept { return m_start; }

private:
  UInt64 NextByteOffset() const noexcept {
    return static_cast<UInt64>(m_start) * kUnit + m_written;
  }

  void ResizeToBytes(UInt64 bytes) {
    const UInt64 elements = (bytes + kUnit - 1) / kUnit;
    // A count past 32 bits saturates, which the vector's storage refuses with
    // its capacity exception.
    ResizeElements(elements > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UInt32>(elements));
  }

  // Grows with zeroed elements, or shrinks.
  void ResizeElements(UInt32 count) {
    if (count != m_vec->Size()) m_vec->Resize(count);
  }

  Vector* m_vec;
  UInt32 m_written;
  UInt32 m_start;
};

extern template class AppendingByteStream<FlexVector<UInt8, 128>>;
extern template class AppendingByteStream<FlexVector<UInt8, 0>>;

}  // namespace kyv
