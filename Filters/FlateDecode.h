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

  FlateDecode(std::unique_ptr<Filter> source, UInt32 buffer_size, bool raw);
  ~FlateDecode() override;

  const char* GetName() const override;
  void Flush() override;
  UInt32 Process() override;

  // Tells the filter, before its first read, that the caller reads all of
  // its data, about `bytes` in all. The compressed stream is then gathered
  // and, when both fit kMaxWholeBytes, inflated in one step, which is about
  // twice as fast as inflating window by window. Only a stream that ends
  // properly (checksum included) within room for those bytes is taken so;
  // any other is inflated window by window from the gathered bytes on, so
  // that damaged and truncated data give what they gave before.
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
  bool m_whole_given = false;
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
