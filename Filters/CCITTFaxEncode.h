#pragma once
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "Filters/BufFilter.h"

namespace kyv {
namespace Filters {

namespace detail {
class Fax4EncoderState;
}

// Compresses 1-bit rows with CCITT Group 4 (every row coded two-dimensionally
// against the one before, the first against a white line). Input rows are
// ceil(Columns / 8) bytes, most significant bit first, 1 bits black.
//
// Only whole rows are encoded; Flush ends the data (the last byte padded with
// zero bits, no end-of-block code), and writing after Flush is not supported.
class CCITTFaxEncode : public BufFilter {
public:
  CCITTFaxEncode(std::unique_ptr<Filter> sink, Int32 columns, UInt32 buffer_size);
  ~CCITTFaxEncode() override;

  using Filter::AttachFilter;
  // A new sink starts a fresh encoder state (reference line all white).
  void AttachFilter(Filter* f) override;
  const char* GetName() const override;
  const char* GetDecodeName() const override;
  UInt32 Process() override;
  void Flush() override;

private:
  // Takes the bytes written into the window and encodes every complete row.
  void EncodeWritten();

  std::unique_ptr<detail::Fax4EncoderState> m_state;
  std::vector<UChar> m_pending;
  bool m_flushed = false;
  Int32 m_columns;
};

}  // namespace Filters
}  // namespace kyv
