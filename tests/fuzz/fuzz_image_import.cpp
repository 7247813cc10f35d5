// Arbitrary bytes through the raster import: signature detection, every
// decoder, the size probe, then the image XObject of what decodes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Image/Image.h"
#include "PDF/Image/ImageCreation.h"
#include "SDF/SDFDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv;
  if (size > (1u << 20)) return 0;
  try {
    Int32 w = 0, h = 0;
    double rotation = 0;
    Img::Image::GetImageSize(std::make_unique<Filters::ExtBufInputFilter>(data, UInt32(size)), w, h,
                             rotation, 0);
  } catch (const Common::Exception&) {
  }
  try {
    std::unique_ptr<Img::Image> image = Img::Image::Create(data, size);
    if (image && image->DecodedSize() <= (UInt64(1) << 24)) {
      SDF::SDFDoc doc;
      PDF::CreateFromImg(&doc, *image);
    }
  } catch (const Common::Exception&) {
  }
  return 0;
}
