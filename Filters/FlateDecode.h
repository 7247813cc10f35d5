#pragma once
#include <exception>
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "Filters/BufFilter.h"

namespace kyv {
namespace Filters {

// Inflates zlib (RFC 1950) or, with `raw`, raw deflate (RFC 1951) data read
// straight from the source's window. A corrupt or truncated stream is not an
// error: the filter delivers what could be inflated and then ends.
class FlateDecode : public BufFilter {
public:
  // Compressed and inflated bytes up to which a whole stream is inflated in
  // one step (ExpectWholeData).
  static constexpr UInt64 kMaxWholeBytes = UInt64(16) << 20;
  // The window in which data inflated in one step is handed out, and the
  // size from which windows read are given back to the system.
  static constexpr UInt32 kWholeWindow = UInt32(256) << 10;
  static constexpr UInt64 kReleasedFrom = UInt64(2) << 20;

  FlateDecode(std::unique_ptr<Filter> source, UInt32 buffer_size, bool raw);
  ~FlateDecode() override;

  const char* GetName() const override;
  void Flush() override;
  UInt32 Process() override;

  // Tells the filter, before its first read, that the caller reads all of
  // its data, about `bytes` in all. A zlib stream (not raw data) is then
  // gathered and, when it and those bytes fit kMaxWholeBytes, inflated in
  // one step by libdeflate, several times faster than window by window.
  // Only a stream that ends properly within room for those bytes, its
  // checksum right, is taken so; any other is inflated window by window
  // from the gathered bytes on, so that damaged and truncated data give
  // what they gave before. One difference remains: libdeflate reads a few
  // codes zlib refuses (length codes 286 and 287, distance codes 30 and
  // 31, a code of one word used for both words, more code lengths than
  // symbols); where a stream holding them still passes its checksum it
  // gives all its data, where zlib gave the part before them.
  void ExpectWholeData(UInt64 bytes);

private:
  struct ZState;
  bool InflateWhole();
  // The compressed bytes to inflate next: the gathered ones first, then the
  // source's.
  UInt32 Input(UChar*& p);
  void ConsumeInput(UInt32 used);

  std::unique_ptr<ZState> m_z;
  bool m_raw;
  bool m_eod = false;
  UInt64 m_expected = 0;
  bool m_whole_tried = false;
  // Inflated in one step: the data, handed out as one window.
  std::unique_ptr<UChar[]> m_whole;
  UInt64 m_whole_size = 0;
  UInt64 m_whole_given = 0;     // bytes handed out
  UInt64 m_whole_released = 0;  // of those, given back
  // Compressed bytes gathered for the one step and not taken there, and
  // what the source threw while they were gathered (rethrown when zlib
  // reaches that point).
  std::vector<UChar> m_held;
  size_t m_held_at = 0;
  std::exception_ptr m_held_error;
};

// ExpectWholeData on `head` when it is a FlateDecode; nothing otherwise.
void ExpectWholeData(Filter* head, UInt64 bytes);

}  // namespace Filters
}  // namespace kyv
