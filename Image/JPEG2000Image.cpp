// JPEG 2000 files keep their bytes; OpenJPEG reads the header for size,
// depth and colour.
#include "Common/Exception.h"
#include "Filters/JPXDecode.h"
#include "Image/Image.h"

namespace kyv {
namespace Img {

namespace {

class JPEG2000Image : public Image {
public:
  Int32 GetType() const override { return kJPEG2000; }
  std::unique_ptr<Filters::Filter> GetDecodedData() const override {
    return std::make_unique<Filters::JPXDecode>(MemoryFilterOf(m_file_data), m_num_comps, false, m_bpc, false);
  }
  friend std::unique_ptr<Image> Img::DecodeJPEG2000(std::vector<UChar> file);
};

}  // namespace

std::unique_ptr<Image> DecodeJPEG2000(std::vector<UChar> file) {
  auto image = std::make_unique<JPEG2000Image>();
  Filters::JPXImageProperties props;
  if (!Filters::JPXDecode::GetImagePropertiesWithOffset(MemoryFilterOf(file), 0, props)) return image;
  if (props.width <= 0 || props.height <= 0) return image;
  // An sYCC file is RGB to the page: its samples are converted when drawn.
  switch (props.colour) {
    case 1: image->m_color_space = kCMYK; break;
    case 2: image->m_color_space = kRGB; break;
    case 3: image->m_color_space = kGray; break;
    default: image->m_color_space = kUnknownColor; break;
  }
  // The component count comes from the header (the colour channels, else
  // the code stream's components).
  image->m_num_comps = static_cast<UInt16>(props.num_channels > 0 ? props.num_channels
                                                                  : props.num_components);
  image->m_bpc = static_cast<UInt16>(props.bit_depth > 0 ? props.bit_depth : 8);
  image->m_dpi_x = image->m_dpi_y = 96;
  image->m_height = props.height;
  image->m_file_data = std::move(file);
  image->m_width = props.width;
  return image;
}

}  // namespace Img
}  // namespace kyv
