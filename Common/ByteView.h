#pragma once
// A plain view of bytes {pointer, length} and the byte-wise ordering that
// sorted containers of such views use.
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {

struct ByteView {
  const UInt8* data = nullptr;
  UInt32 size = 0;

  constexpr ByteView() noexcept = default;
  constexpr ByteView(const UInt8* bytes, UInt32 length) noexcept : data(bytes), size(length) {}
  explicit ByteView(StringRef text) noexcept
      : data(reinterpret_cast<const UInt8*>(text.Data())), size(text.Size()) {}
};

// Bytes compare as unsigned values up to the shorter length and the first
// difference decides; when those are equal the shorter view is the lesser. A
// view is never less than itself.
bool Less(const ByteView& a, const ByteView& b) noexcept;

struct ByteViewLess {
  bool operator()(const ByteView& a, const ByteView& b) const noexcept { return Less(a, b); }
};

}  // namespace kyv
