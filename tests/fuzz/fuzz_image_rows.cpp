// Fuzzes image description and row conversion. The input holds up to four
// objects separated by lines "%%" (objects 1 to 4 of a small document);
// object 1 is the image: its dictionary, a line "stream", then its sample
// bytes. The image is described and converted to every row layout, and
// small images also through a cached image on two threads with its levels.
// Only the library's own exception may come out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "PDF/Image/CachedImage.h"
#include "PDF/Image/Image.h"
#include "PDF/Image/ImageRowConverter.h"
#include "tests/PDF/Color/ObjectTextDoc.h"

using namespace kyv;

namespace {

void Drain(PDF::ImageRowFilter& f) {
  Filters::FilterReader r(f);
  std::vector<UChar> sink(1 << 16);
  while (r.Read(sink.data(), UInt32(sink.size())) == sink.size()) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  try {
    testing::ObjectTextDoc doc(testing::SplitObjectText(input));
    SDF::Obj* obj = doc.Get(1);
    if (!obj || !obj->IsStream()) return 0;
    const PDF::Image image(obj);
    image.GetImageWidth();
    image.GetImageHeight();
    image.GetBitsPerComponent();
    image.GetComponentNum();
    image.GetImageDataSize();
    image.GetCompressionKind();
    image.GetImageRenderingIntent();
    image.GetMask();
    image.GetSoftMask();
    image.GetMatte();
    for (PDF::RowLayout layout : {PDF::RowLayout::kRGB, PDF::RowLayout::kRGBA, PDF::RowLayout::kBGR,
                                  PDF::RowLayout::kBGRA, PDF::RowLayout::kCMYK, PDF::RowLayout::kCMYKA,
                                  PDF::RowLayout::kDeviceN, PDF::RowLayout::kDeviceNA}) {
      try {
        PDF::ImageRowFilter f(image, layout);
        Drain(f);
      } catch (const Common::Exception&) {
      }
    }
    if (image.GetImageDataSize() <= (1u << 16) && UInt64(std::max(0, image.GetImageWidth())) *
                                                          UInt64(std::max(0, image.GetImageHeight())) <=
                                                      (1u << 18)) {
      PDF::CachedImage cached(image, PDF::RowLayout::kRGBA);
      PDF::CachedImage::Options o;
      o.threads = 2;
      o.slice_rows = 3;
      cached.Decode(o);
      cached.GetLevel(cached.GetLevelCount() - 1);
    }
  } catch (const Common::Exception&) {
  }
  return 0;
}
