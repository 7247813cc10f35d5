#pragma once
// A byte range given by its start offset and length.
#include "Common/Types.h"
#include "Common/iByteRange.h"

namespace kyv {

class ByteRange final : public iByteRange {
public:
  ByteRange(UInt64 start, UInt32 length) noexcept : m_start(start), m_length(length) {}
  ~ByteRange() override;

  const char* GetTypeName() const override { return "ByteRange"; }
  UInt64 GetStart() const override { return m_start; }
  UInt64 GetEnd() const override { return m_start + m_length; }
  UInt64 GetSize() const override { return m_length; }

private:
  UInt64 m_start;
  UInt32 m_length;
};

}  // namespace kyv
