#pragma once
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "Filters/FilterWriter.h"
#include "Filters/JPXErrorHandler.h"

namespace kyv {
namespace Filters {

class Filter;
class FilterReader;
class MemoryFilter;

namespace JPX {

// Turns codec errors of the JPEG 2000 encoder into the library's exception.
// As with the decoder's handler, nothing is thrown from inside the codec:
// flush records a complete error message and RaiseIfError throws it once the
// codec call has returned.
class JPXErrorHandler : public JPXMessage {
public:
  explicit JPXErrorHandler(bool should_raise = true)
      : m_should_raise_message_exception(should_raise) {}

  void flush(bool end_of_message) override;

  bool ErrorRaised() const { return m_error_raised; }
  // Throws "JPXDecode: An error occurred reading the image" when an error was
  // recorded, clearing the record.
  void RaiseIfError();

  bool m_should_raise_message_exception;

private:
  bool m_error_raised = false;
};

// The codec's compressed-target side over one of our filters. The codec seeks
// back to complete box lengths, so the filter must be able to seek.
class KorvaneJP2OutputFilter {
public:
  explicit KorvaneJP2OutputFilter(Filter* filter) : m_filter(filter), m_writer(filter) {}

  // True when all n bytes were taken.
  bool write(const UChar* data, Int32 n);
  bool seek(Int64 position);
  Int64 Position() const { return m_pos; }
  // Commits the cursor and flushes the filter.
  void Flush();

private:
  Filter* m_filter;
  FilterWriter m_writer;
  Int64 m_pos = 0;
};

// The colour description written into the file.
struct JPXColorDescription {
  // The enumerated colour space: 16 sRGB, 17 greyscale, 18 sYCC, 12 CMYK;
  // 0 to take it from the number of components.
  Int32 enumerated_space = 0;
  // An ICC profile, used instead of the enumerated space when not empty.
  std::vector<UChar> icc_profile;
};

// The images the encoder accepts: at most this many samples in all.
constexpr UInt64 kMaxEncodeSamples = UInt64(1) << 28;

// Compresses `height` rows of `width` x `components` 8-bit interleaved samples
// read from `reader` into a JP2 file (also when a JPX file is asked for: JPX
// readers take JP2) with 12 quality layers, the last one lossless. Returns the
// flushed memory filter, still in writing mode.
std::unique_ptr<MemoryFilter> JPXCompress(FilterReader& reader, Int32 width, Int32 height,
                                          Int32 components, bool jpx_file,
                                          const JPXColorDescription& colour);

}  // namespace JPX
}  // namespace Filters
}  // namespace kyv
