#pragma once
#include <memory>

#include "Common/Types.h"
#include "Filters/BufFilter.h"

namespace kyv {
namespace Filters {

class JP2Impl;

// What the header of JPEG 2000 data tells before anything is decoded.
struct JPXImageProperties {
  Int32 width = 0;
  Int32 height = 0;
  Int32 num_components = 0;  // components of the code stream
  Int32 num_channels = 0;    // colour channels of the JP2 colour space
  Int32 bit_depth = 0;       // of component 0
  // 0 unusable for direct delivery; 1 CMYK, 2 RGB, 3 gray, 4 palette-like,
  // 5 raw code stream, 6 undetermined colour space.
  Int32 classification = 0;
  // The colour the file describes, with the codes of the classification,
  // except that sYCC with three channels is 2 (RGB): its samples are
  // converted before they reach a page, so only direct delivery refuses it.
  Int32 colour = 0;
};

// Decodes JPEG 2000 data (code streams, JP2 and JPX files) for "JPXDecode".
// The whole input is read into memory first. When the image dictionary's
// component count matches the code stream and the colour space allows it, the
// components are delivered directly as interleaved 8-bit samples, a stripe of
// rows per refill; otherwise the image is rendered to RGB, one row per refill.
//
// The constructor throws when the header cannot be read or the image is larger
// than kMaxSamples; damage found while decoding ends the data quietly.
class JPXDecode : public BufFilter {
public:
  // Samples (all components) an image may have; the decoded image is held in
  // memory at 4 bytes per sample.
  static constexpr UInt64 kMaxSamples = UInt64(1) << 28;

  JPXDecode(std::unique_ptr<Filter> source, Int32 expected_components, bool extra_channel,
            Int32 bits_per_component, bool rescale);
  ~JPXDecode() override;

  const char* GetName() const override;
  void Flush() override {}
  UInt32 Process() override;

  // Before the first rows are read: decodes at 1 / 2^reduce of the size
  // from the code stream's lower resolutions (components delivered
  // directly only). True when taken, and the reduced image is then
  // `width` × `height`; otherwise the image stays at full size.
  bool SetReduction(Int32 reduce, Int32 width, Int32 height);

  // Reads the header of the JPEG 2000 data that starts `offset` bytes into
  // `input`; false when it cannot be read or the image is too large.
  static bool GetImagePropertiesWithOffset(std::unique_ptr<Filter> input, Int32 offset,
                                           JPXImageProperties& props);
  // The header's figures for a caller that describes or imports the image:
  // width, height, code-stream components, colour channels, bits of
  // component 0 and the colour code (0 undetermined, 1 CMYK, 2 RGB: sRGB,
  // sYCC or an RGB profile, 3 gray, 4 one colour channel over another
  // component count, 5 a bare code stream, 6 other layouts). False when the
  // header cannot be read.
  static bool GetImageParameters(std::unique_ptr<Filter> input, Int32& width, Int32& height,
                                 Int32& components, Int32& channels, Int32& bpc, Int32& colour);

private:
  std::unique_ptr<JP2Impl> m_impl;
  bool m_extra_channel;
  bool m_eod = false;
  bool m_started = false;
};

}  // namespace Filters
}  // namespace kyv
