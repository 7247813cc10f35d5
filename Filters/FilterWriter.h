#pragma once
#include "Common/Types.h"
#include "Filters/FilterRWBase.h"

namespace kyv {
class StringRef;

namespace Filters {

class FilterReader;

// Writes into any output filter. Destroying the writer commits its window but
// does not flush: callers Flush (or FlushAll) before they rely on the bytes
// having reached the sink.
class FilterWriter : public FilterRWBase {
public:
  FilterWriter() = default;
  explicit FilterWriter(Filter* filter) : FilterRWBase(filter) {}
  FilterWriter(Filter& filter) : FilterRWBase(filter) {}

  void WriteUChar(UChar c) {
    if (mp_cur == mp_end) NextWindowForWrite();
    *mp_cur++ = c;
  }
  void WriteBuffer(const UChar* data, UInt32 len);
  void WriteBuffer(const char* data, UInt32 len) {
    WriteBuffer(reinterpret_cast<const UChar*>(data), len);
  }
  void WriteBuffer(StringRef bytes);
  // Copies from reader until it ends or, when limit is not 0, until limit
  // bytes were copied; returns the number copied.
  UInt64 WriteFilter(FilterReader& reader, UInt64 limit = 0);
  // The text without its terminating zero; null writes nothing.
  void WriteString(const char* text);
  // The text (nothing when null), then the byte c.
  void WriteString(const char* text, char c);

  void WriteInt(Int16 value);
  void WriteInt(UInt16 value);
  void WriteInt(Int32 value);
  void WriteInt(UInt32 value);
  void WriteInt(Int64 value);
  void WriteInt(UInt64 value);
  // The text of the library's real formatter; "0" when it gives none.
  void WriteReal(double value);

  // Two upper-case hexadecimal digits per byte.
  void WriteHexBuffer(const UChar* data, UInt32 len);
  void WriteHexBuffer(const char* data, UInt32 len) {
    WriteHexBuffer(reinterpret_cast<const UChar*>(data), len);
  }
  // Standard Base64 with '=' padding, no line breaks.
  void WriteBase64(const UChar* data, UInt32 len);
  void WriteBase64(const char* data, UInt32 len) {
    WriteBase64(reinterpret_cast<const UChar*>(data), len);
  }

  void WriteUInt16LE(UInt16 value);
  void WriteUInt32LE(UInt32 value);
  void WriteUInt64LE(UInt64 value);

  // Commits the window, drops it and flushes the filter.
  void Flush();
  // As Flush, then flushes every filter down the chain of attached filters.
  void FlushAll();

private:
  // NextWindow that throws "Output stream is corrupt" when no room is left.
  void NextWindowForWrite();
};

// Flush on f, then on every filter down its chain of attached filters.
void FlushAll(Filter& f);

}  // namespace Filters
}  // namespace kyv
