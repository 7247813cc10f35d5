#pragma once
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "Filters/StridedExtBufFilter.h"

namespace kyv {
namespace Filters {

// Decodes the JBIG2 data of a PDF image ("JBIG2Decode"), embedded organisation,
// with the optional "JBIG2Globals" segments. The first read takes all coded
// data, decodes the page into a bitmap of Height rows (stride a multiple of 8
// bytes) and then hands the rows out in place: ceil(Width / 8) bytes each, most
// significant bit first, black as 0 bits.
//
// Any decoding failure, an empty bitmap or one larger than kMaxBitmapBytes
// throws "An error occurred while decoding JBIG2 stream".
class JBIG2Decode : public StridedExtBufFilter {
public:
  // The largest bitmap decoded (87,000 x 98,000 pixels and more); the decoder's
  // own memory is limited in proportion.
  static constexpr UInt64 kMaxBitmapBytes = UInt64(1) << 30;

  JBIG2Decode(std::unique_ptr<Filter> source, std::unique_ptr<Filter> globals, UInt32 width,
              UInt32 height);
  ~JBIG2Decode() override;

  const char* GetName() const override;
  UInt32 Size() override;
  UInt32 Process() override;

private:
  void Decode();

  std::unique_ptr<Filter> m_globals;
  std::vector<UChar> m_bitmap;
  UInt64 m_stride64;
  bool m_dec_ok = false;
  UInt32 m_width;
  UInt32 m_height;
};

}  // namespace Filters
}  // namespace kyv
