#pragma once
#include "Common/RefCountedObject.h"
#include "Common/RefPtr.h"
#include "Common/Types.h"

namespace kyv {

// A shared byte buffer in one 16-byte-aligned heap block: a 16-byte header
// (the counted object and the payload size) followed by the payload, which is
// therefore 16-byte aligned too. The payload is left uninitialised.
class RefCountedByteBlock : public RefCountedObject {
public:
  static constexpr UInt32 kHeaderSize = 16;

  UInt32 GetSize() const { return m_size; }
  Byte* GetData() { return reinterpret_cast<Byte*>(this) + kHeaderSize; }
  const Byte* GetData() const { return reinterpret_cast<const Byte*>(this) + kHeaderSize; }

  // The block came from the aligned allocator, never from operator new.
  static void operator delete(void* block);

protected:
  explicit RefCountedByteBlock(UInt32 size) : m_size(size) {}
  ~RefCountedByteBlock() override;

  // Header plus `size` payload bytes, 16-byte aligned; throws BadAllocException.
  static void* AllocateBlock(UInt32 size);

private:
  UInt32 m_size;
};

// Shared buffer for small and medium data.
class RefCountedBuffer final : public RefCountedByteBlock {
public:
  static RefPtr<RefCountedBuffer> Create(UInt32 size);
  const char* GetTypeName() const override { return "RefCountedBuffer"; }

private:
  explicit RefCountedBuffer(UInt32 size) : RefCountedByteBlock(size) {}
};

// Shared buffer for document- and file-sized data.
class RefCountedLargeBuffer final : public RefCountedByteBlock {
public:
  static RefPtr<RefCountedLargeBuffer> Create(UInt32 size);
  const char* GetTypeName() const override { return "RefCountedLargeBuffer"; }

private:
  explicit RefCountedLargeBuffer(UInt32 size) : RefCountedByteBlock(size) {}
};

}  // namespace kyv
