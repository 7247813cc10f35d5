/*
 * Keeps a growable byte buffer whose size never passes its capacity. The writers make room through
 * GrowFor or yzvBufferGrow, then copy and advance the size; the copy functions hand out separate
 * blocks. Status 0 means success, 4 no memory and 24 a null buffer. Any growth moves the data, so
 * pointers obtained earlier become invalid.
 */
#include "Qestra/global/Buffer.h"

#include <cstdlib>
#include <cstring>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/ErrorRecord.h"

namespace kyv::Qestra {
namespace {

constexpr uint64_t kMaxCapacity = 0xFFFFFFFFu;

// Grows until capacity - size is at least `room` bytes.
int GrowFor(yzvBuffer* buffer, uint64_t room) {
  // Subtracting from the limit avoids an overflow that adding room to the size could cause.
  if (room > kMaxCapacity - buffer->size) {
    YZV_REPORT(4, "YZVBuff memory");
    return 4;
  }
  // One doubling may not be enough. With capacity 80, size 70 and room 24, the 10 free bytes fall
  // short and capacity 160 leaves 90.
  while (static_cast<uint64_t>(buffer->capacity) - buffer->size < room) {
    const int status = yzvBufferGrow(buffer);
    if (status) return status;
  }
  return 0;
}

}  // namespace

yzvBuffer* yzvBufferCreateX(const char*, int) {
  yzvBuffer* buffer = static_cast<yzvBuffer*>(yzvMalloc(sizeof(yzvBuffer), "yzvBufferCreateX"));
  if (buffer) *buffer = yzvBuffer{nullptr, 0, 0, 0};
  return buffer;
}

void yzvBufferFree(yzvBuffer* buffer) {
  if (!buffer) return;
  std::free(buffer->data);
  std::free(buffer);
}

// Keeps the block and its old bytes, so refilling needs no new allocation up to the same capacity.
void yzvBufferReset(yzvBuffer* buffer) {
  if (buffer) buffer->size = 0;
}

unsigned char* yzvBufferData(const yzvBuffer* buffer) { return buffer ? buffer->data : nullptr; }
uint32_t yzvBufferSize(const yzvBuffer* buffer) { return buffer ? buffer->size : 0; }
uint32_t yzvBufferCapacity(const yzvBuffer* buffer) { return buffer ? buffer->capacity : 0; }

int yzvBufferGrow(yzvBuffer* buffer) {
  if (!buffer) return 24;
  // Capacities run 80, 160, 320 and so on. The product is taken in 64 bits so that the limit test
  // sees it before it could wrap.
  const uint64_t wanted = buffer->capacity <= 40 ? 80 : uint64_t(buffer->capacity) * 2;
  if (wanted > kMaxCapacity) {
    YZV_REPORT(4, "YZVBuff memory");
    return 4;
  }
  unsigned char* data = static_cast<unsigned char*>(yzvMalloc(wanted, "YZVBuff memory"));
  if (!data) return yzvErrorGet();
  std::memset(data, 0, wanted);
  // Copies the whole capacity, not just the size, because yzvBufferEnsure lets callers write
  // beyond the size.
  if (buffer->data) std::memcpy(data, buffer->data, buffer->capacity);
  std::free(buffer->data);
  buffer->data = data;
  buffer->capacity = static_cast<uint32_t>(wanted);
  return 0;
}

// The bytes must not lie in this buffer, since growing frees the old block before the copy. Two
// zero bytes follow the content without counting in the size, so the next append overwrites them.
int yzvBufferAppend(yzvBuffer* buffer, const void* bytes, size_t n) {
  if (!buffer) return 24;
  const int status = GrowFor(buffer, uint64_t(n) + 4);
  if (status) return status;
  if (n) std::memcpy(buffer->data + buffer->size, bytes, n);
  buffer->size += static_cast<uint32_t>(n);
  buffer->data[buffer->size] = 0;
  buffer->data[buffer->size + 1] = 0;
  return 0;
}

// Null text adds nothing, yet still allocates and terminates an empty buffer.
int yzvBufferAppendStr(yzvBuffer* buffer, const char* text) {
  return yzvBufferAppend(buffer, text, text ? std::strlen(text) : 0);
}

int yzvBufferAppendIstr(yzvBuffer* buffer, const ichar* text) {
  size_t length = 0;
  if (text) {
    while (text[length]) ++length;
  }
  return yzvBufferAppend(buffer, text, length * sizeof(ichar));
}

// Writes no terminator, and its byte replaces the first zero an append left.
int yzvBufferPutByte(yzvBuffer* buffer, unsigned char byte) {
  if (!buffer) return 24;
  if (buffer->size == buffer->capacity) {
    const int status = yzvBufferGrow(buffer);
    if (status) return status;
  }
  buffer->data[buffer->size++] = byte;
  return 0;
}

namespace {
// Stores the value in the machine's byte order and without alignment padding, so readers should
// copy it out with memcpy.
int PutValue(yzvBuffer* buffer, const void* value, uint32_t width) {
  if (!buffer) return 24;
  const int status = GrowFor(buffer, width);
  if (status) return status;
  std::memcpy(buffer->data + buffer->size, value, width);
  buffer->size += width;
  return 0;
}
}  // namespace

int yzvBufferPutShort(yzvBuffer* buffer, int16_t value) { return PutValue(buffer, &value, sizeof(value)); }
int yzvBufferPutInt(yzvBuffer* buffer, int32_t value) { return PutValue(buffer, &value, sizeof(value)); }
int yzvBufferPutDouble(yzvBuffer* buffer, double value) { return PutValue(buffer, &value, sizeof(value)); }

// Stores the address itself, not what it points to.
int yzvBufferAppendPointer(yzvBuffer* buffer, const void* pointer) {
  const int status = PutValue(buffer, &pointer, sizeof(pointer));
  if (status == 4) YZV_REPORT(4, "YZVBuffer expand");
  return status;
}

// The size already includes the n bytes, which the caller must fill; after a reset they may hold
// old content.
void* yzvBufferReserve(yzvBuffer* buffer, size_t n) {
  if (!buffer) return nullptr;
  if (GrowFor(buffer, uint64_t(n) + 1)) return nullptr;
  unsigned char* start = buffer->data + buffer->size;
  buffer->size += static_cast<uint32_t>(n);
  return start;
}

// Here n is the total capacity, not extra room, and the size stays unchanged. For n = 0 a new
// buffer returns null without any failure.
void* yzvBufferEnsure(yzvBuffer* buffer, size_t n) {
  if (!buffer) return nullptr;
  if (n > kMaxCapacity) {
    YZV_REPORT(4, "YZVBuff memory");
    return nullptr;
  }
  while (buffer->capacity < n) {
    if (yzvBufferGrow(buffer)) return nullptr;
  }
  return buffer->data;
}

void* yzvBufferCopyOut(const yzvBuffer* buffer, uint32_t* length, const char* tag) {
  // Set first, so that every early return leaves the length at 0.
  if (length) *length = 0;
  if (!buffer) return nullptr;
  if (!buffer->data) return yzvStrdup("");
  unsigned char* copy = static_cast<unsigned char*>(yzvMalloc(size_t(buffer->size) + 2, tag));
  if (!copy) return nullptr;
  std::memcpy(copy, buffer->data, buffer->size);
  copy[buffer->size] = 0;
  copy[buffer->size + 1] = 0;
  if (length) *length = buffer->size;
  return copy;
}

// Unlike yzvBufferCopyOut, a null buffer gives an empty, terminated copy, so null here means the
// allocation failed.
void* yzvBufferDup(const yzvBuffer* buffer, const char* tag) {
  const uint32_t size = buffer ? buffer->size : 0;
  unsigned char* copy = static_cast<unsigned char*>(yzvMalloc(size_t(size) + 2, tag));
  if (!copy) return nullptr;
  if (size) std::memcpy(copy, buffer->data, size);
  copy[size] = 0;
  copy[size + 1] = 0;
  return copy;
}

}  // namespace kyv::Qestra
