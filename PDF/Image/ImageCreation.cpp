#include "PDF/Image/ImageCreation.h"

#include <algorithm>
#include <map>
#include <string>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "Filters/ImageWriters.h"
#include "PDF/Color/NChannel.h"
#include "PDF/ColorSpace.h"
#include "Filters/Filter.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

UInt64 CheckedSize(UInt32 width, UInt32 height, UInt32 bytes_per_pixel) {
  const UInt64 size = static_cast<UInt64>(width) * height * bytes_per_pixel;
  if (width == 0 || height == 0 || size > kMaxCreatedImageBytes) {
    KYV_THROW("size <= max", "Bad image dimensions");
  }
  return size;
}

// Exactly `size` bytes of the source, or false.
bool ReadExactly(Filters::FilterReader& source, UChar* out, UInt64 size) {
  UInt64 done = 0;
  while (done < size) {
    const UInt64 want = size - done > 0x40000000 ? 0x40000000 : size - done;
    const UInt32 got = source.Read(out + done, static_cast<UInt32>(want));
    if (got == 0) return false;
    done += got;
  }
  return true;
}

}  // namespace

Int32 BuildPalette(const UChar* rgb, UInt32 width, UInt32 height, std::vector<UChar>& palette,
                   std::vector<UChar>& packed, Int32& bits) {
  packed.clear();
  palette.clear();
  bits = 8;
  const UInt64 pixels = static_cast<UInt64>(width) * height;
  std::map<UInt32, UInt32> index;
  std::vector<UInt32> of_pixel(static_cast<size_t>(pixels));
  for (UInt64 i = 0; i < pixels; ++i) {
    const UInt32 colour = (UInt32(rgb[3 * i]) << 16) | (UInt32(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
    auto it = index.find(colour);
    if (it == index.end()) {
      if (index.size() == 256) return 0;
      it = index.emplace(colour, static_cast<UInt32>(index.size())).first;
      palette.push_back(static_cast<UChar>(colour >> 16));
      palette.push_back(static_cast<UChar>(colour >> 8));
      palette.push_back(static_cast<UChar>(colour));
    }
    of_pixel[static_cast<size_t>(i)] = it->second;
  }
  const Int32 count = static_cast<Int32>(index.size());
  bits = count <= 2 ? 1 : count <= 16 ? 4 : 8;
  palette.resize(static_cast<size_t>(3) << bits, 0);
  const UInt64 row_bytes = (static_cast<UInt64>(bits) * width + 7) / 8;
  packed.assign(static_cast<size_t>(row_bytes * height), 0);
  for (UInt32 y = 0; y < height; ++y) {
    UChar* row = packed.data() + row_bytes * y;
    for (UInt32 x = 0; x < width; ++x) {
      const UInt32 v = of_pixel[static_cast<size_t>(static_cast<UInt64>(y) * width + x)];
      const UInt64 bit = static_cast<UInt64>(x) * bits;
      row[bit / 8] |= static_cast<UChar>(v << (8 - bits - bit % 8));
    }
  }
  return count;
}

SDF::Obj* CreatePNGImageStream(SDF::SDFDoc* doc, Filters::FilterReader& source, UInt32 width,
                               UInt32 height) {
  if (!doc) KYV_THROW("doc", "No document");
  const UInt64 size = CheckedSize(width, height, 3);
  std::vector<UChar> rgb(static_cast<size_t>(size));
  if (!ReadExactly(source, rgb.data(), size)) return nullptr;
  std::vector<UChar> palette, packed, png;
  Int32 bits = 8;
  const Int32 colours = BuildPalette(rgb.data(), width, height, palette, packed, bits);
  if (colours > 0) {
    const UInt32 row_bytes = static_cast<UInt32>((static_cast<UInt64>(bits) * width + 7) / 8);
    Filters::PNG::PNGCompress(png, packed.data(), height, width, row_bytes, 4, bits,
                              palette.data(), 96, nullptr, static_cast<int>(palette.size() / 3),
                              -1);
  } else {
    Filters::PNG::PNGCompress(png, rgb.data(), height, width, width * 3, 2, 8, nullptr, 96,
                              nullptr, 0, -1);
  }
  return doc->CreateIndirectStream(reinterpret_cast<const char*>(png.data()), png.size());
}

namespace detail {

SDF::Obj* JPEGCompress(SDF::SDFDoc* doc, Filters::FilterReader& source, UInt32 width,
                       UInt32 height, const ColorSpace& cs, Int32 quality) {
  if (cs.IsNull()) KYV_THROW("mp_impl", "NULL ColorSpace");
  if (!doc) KYV_THROW("doc", "No document");
  Int32 comps = 0, colour_type = 0;
  switch (cs.GetType()) {
    case ColorSpace::kDeviceGray:
    case ColorSpace::kCalGray:
    case ColorSpace::kSeparation:
      comps = 1;
      colour_type = 0;
      break;
    case ColorSpace::kDeviceRGB:
    case ColorSpace::kCalRGB:
      comps = 3;
      colour_type = 1;
      break;
    case ColorSpace::kDeviceCMYK:
      comps = 4;
      colour_type = 2;
      break;
    case ColorSpace::kICCBased:
      comps = cs.GetComponentNum();
      colour_type = comps == 3 ? 1 : comps == 4 ? 2 : 0;
      if (comps != 1 && comps != 3 && comps != 4) return nullptr;
      break;
    default:
      return nullptr;
  }
  const UInt64 size = CheckedSize(width, height, static_cast<UInt32>(comps));
  std::vector<UChar> samples(static_cast<size_t>(size));
  // A short read would compress whatever the buffer held before.
  if (!ReadExactly(source, samples.data(), size)) return nullptr;
  std::vector<UChar> jpeg;
  try {
    Filters::JPEG::JPEGCompress(jpeg, samples.data(), height, width, width * comps, colour_type,
                                quality, 0, false);
  } catch (const Common::Exception&) {
    return nullptr;
  }
  return doc->CreateIndirectStream(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
}

}  // namespace detail

SDF::Obj* CreateImageFromEncoded(SDF::SDFDoc* doc, Filters::FilterReader& data, UInt32 width,
                                 UInt32 height, Int32 bits_per_component, SDF::Obj* cs,
                                 Int32 encoding) {
  if (!doc) KYV_THROW("doc", "No document");
  if (width == 0 || height == 0) KYV_THROW("size", "Bad image dimensions");
  SDF::Obj* image = doc->CreateIndirectStream(data);
  const char* filter = nullptr;
  switch (encoding) {
    case e_image_dct: filter = "DCTDecode"; break;
    case e_image_jpx: filter = "JPXDecode"; break;
    case e_image_flate: filter = "FlateDecode"; break;
    case e_image_ccitt_g3:
    case e_image_ccitt_g4: filter = "CCITTFaxDecode"; break;
    case e_image_ascii_hex: filter = "ASCIIHexDecode"; break;
    default: break;
  }
  if (encoding == e_image_ccitt_g3 || encoding == e_image_ccitt_g4) {
    SDF::Obj* parms = image->PutDict("DecodeParms");
    parms->PutNumber("K", encoding == e_image_ccitt_g3 ? 0 : -1);
    parms->PutNumber("Columns", width);
    parms->PutNumber("Rows", height);
    parms->PutBool("EndOfBlock", false);
  }
  if (filter) image->PutName("Filter", filter);
  image->PutName("Type", "XObject");
  image->PutName("Subtype", "Image");
  image->PutNumber("Width", width);
  image->PutNumber("Height", height);
  image->PutNumber("BitsPerComponent", bits_per_component);
  if (cs) PlaceColorSpace(image, cs);
  return image;
}

SDF::Obj* CreateImageMask(SDF::SDFDoc* doc, Filters::FilterReader& data, UInt32 width,
                          UInt32 height) {
  SDF::Obj* image = CreateImageFromEncoded(doc, data, width, height, 1, nullptr, e_image_plain);
  image->PutBool("ImageMask", true);
  image->Erase("ColorSpace");
  return image;
}

ColorSpace CreateColorSpaceFromImg(SDF::SDFDoc* doc, const DecodedImageColor& image) {
  if (!doc) KYV_THROW("doc", "No document");
  const Int32 colours = image.channels - (image.has_alpha && image.channels > 0 ? 1 : 0);
  switch (image.model) {
    case 0:
      return ColorSpace::CreateDeviceGray();
    case 1:
      return ColorSpace::CreateDeviceRGB();
    case 2:
      return ColorSpace::CreateDeviceCMYK();
    case 3: {
      const size_t step = image.has_alpha ? 4 : 3;
      const size_t entries = std::min<size_t>(image.palette.size() / step, 256);
      if (entries == 0) KYV_THROW("entries > 0", "Empty palette");
      std::string lookup;
      lookup.reserve(entries * 3);
      for (size_t i = 0; i < entries; ++i) {
        lookup.append(reinterpret_cast<const char*>(&image.palette[i * step]), 3);
      }
      SDF::Obj* indexed = doc->CreateIndirectArray();
      indexed->PushBackName("Indexed");
      indexed->PushBackName("DeviceRGB");
      indexed->PushBackNumber(static_cast<double>(entries - 1));
      indexed->PushBackString(lookup.data(), static_cast<UInt32>(lookup.size()));
      return ColorSpace(indexed);
    }
    case 4: {
      std::vector<std::string> names;
      std::vector<std::optional<Color::LabColor>> labs;
      for (Int32 i = 0; i < colours; ++i) {
        names.push_back(i < static_cast<Int32>(image.channel_names.size()) ? image.channel_names[i]
                                                                           : std::string());
        labs.push_back(i < static_cast<Int32>(image.channel_labs.size()) ? image.channel_labs[i]
                                                                         : std::nullopt);
      }
      return Color::CreateNChannelColorSpace(doc, names, &labs);
    }
    case 5: {
      SDF::Obj* profile = doc->CreateIndirectStream(
          reinterpret_cast<const char*>(image.icc_profile.data()), image.icc_profile.size());
      profile->PutNumber("N", colours);
      SDF::Obj* icc = doc->CreateIndirectArray();
      icc->PushBackName("ICCBased");
      icc->PushBack(profile);
      return ColorSpace(icc);
    }
    default:
      return ColorSpace();
  }
}

void PlaceColorSpace(SDF::Obj* image, SDF::Obj* cs) {
  if (!image || !cs) return;
  if (cs->GetDoc() && cs->GetDoc() != image->GetDoc()) {
    KYV_THROW("ImportObj", "Colour spaces of another document cannot be imported yet");
  }
  image->PutClone("ColorSpace", cs);
}

}  // namespace PDF
}  // namespace kyv
