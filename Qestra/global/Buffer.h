#pragma once
#include <cstddef>
#include <cstdint>

#include "Qestra/global/WideChar.h"

// A growable byte buffer: 80 bytes at first, doubling after. Text appended
// with yzvBufferAppend is followed by two uncounted zero bytes.
namespace kyv::Qestra {

struct yzvBuffer {
  unsigned char* data;  // null until the first growth
  uint32_t size;
  uint32_t capacity;
  int32_t reserved;
};

yzvBuffer* yzvBufferCreateX(const char* file, int line);
#define yzvBufferCreate() ::kyv::Qestra::yzvBufferCreateX(__FILE__, __LINE__)
void yzvBufferFree(yzvBuffer* buffer);
void yzvBufferReset(yzvBuffer* buffer);
unsigned char* yzvBufferData(const yzvBuffer* buffer);
uint32_t yzvBufferSize(const yzvBuffer* buffer);
uint32_t yzvBufferCapacity(const yzvBuffer* buffer);
int yzvBufferGrow(yzvBuffer* buffer);
int yzvBufferAppend(yzvBuffer* buffer, const void* bytes, size_t n);
int yzvBufferAppendStr(yzvBuffer* buffer, const char* text);
int yzvBufferAppendIstr(yzvBuffer* buffer, const ichar* text);
int yzvBufferPutByte(yzvBuffer* buffer, unsigned char byte);
int yzvBufferPutShort(yzvBuffer* buffer, int16_t value);
int yzvBufferPutInt(yzvBuffer* buffer, int32_t value);
int yzvBufferPutDouble(yzvBuffer* buffer, double value);
// Pointer slots take sizeof(void*) bytes.
int yzvBufferAppendPointer(yzvBuffer* buffer, const void* pointer);
void* yzvBufferReserve(yzvBuffer* buffer, size_t n);
void* yzvBufferEnsure(yzvBuffer* buffer, size_t n);
void* yzvBufferCopyOut(const yzvBuffer* buffer, uint32_t* length, const char* tag);
void* yzvBufferDup(const yzvBuffer* buffer, const char* tag);

}  // namespace kyv::Qestra
