// JPEG files keep their bytes; the header markers give size, components,
// resolution, orientation, the Adobe transform and the ICC profile. The
// samples are decoded only on request, by the DCT decoder.
#include <algorithm>
#include <cstring>

#include "Common/Exception.h"
#include "Filters/DCTDecode.h"
#include "Image/Image.h"

namespace kyv {
namespace Img {

namespace {

// Filled by ParseHeader and read by DecodeJPEG and GetJPEGSize. The defaults mean "not seen": a
// width of 0 marks that no frame header has been read, and -1 stands for a missing JFIF density
// unit or Adobe transform.
struct JpegHeader {
  Int32 width = 0, height = 0, comps = 0, bits = 0;
  Int32 density_unit = -1, density_x = 0, density_y = 0;  // JFIF
  double photoshop_x = 0, photoshop_y = 0;
  UInt16 orientation = 1;
  double exif_x = 0, exif_y = 0;
  Int32 exif_unit = 2;
  Int32 adobe_transform = -1;
  bool adobe = false;
  // Sequence number and bytes of each ICC segment, in file order until DecodeJPEG sorts them.
  std::vector<std::pair<int, std::vector<UChar>>> icc_parts;
};

UInt16 Get16(const UChar* p, bool little) {
  return little ? UInt16(p[0] | (p[1] << 8)) : UInt16((p[0] << 8) | p[1]);
}
UInt32 Get32(const UChar* p, bool little) {
  // The top byte is widened before the shift, since shifting an int by 24 could run into its sign
  // bit.
  return little ? UInt32(p[0] | (p[1] << 8) | (p[2] << 16) | (UInt32(p[3]) << 24))
                : UInt32((UInt32(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
}

// Orientation (274), resolutions (282, 283) and their unit (296) from IFD 0
// of an Exif block (after "Exif\0\0").
UInt16 ExifOrientation(const UChar* t, size_t n, JpegHeader& h) {
  if (n < 12) return 1;
  bool little;
  if (t[0] == 'I' && t[1] == 'I') little = true;
  else if (t[0] == 'M' && t[1] == 'M') little = false;
  else return 1;
  const UInt32 ifd = Get32(t + 4, little);
  // Comparing before subtracting keeps n - ifd from wrapping when the offset points past the
  // block.
  if (ifd > n || n - ifd < 2) return 1;
  const UInt32 count = Get16(t + ifd, little);
  for (UInt32 i = 0; i < count; ++i) {
    // Entries of 12 bytes follow the two-byte count: with ifd = 8, entry 1 starts at 8 + 2 + 12 =
    // 22. Within an entry the tag is at 0 and the value at 8.
    const UInt64 at = UInt64(ifd) + 2 + UInt64(i) * 12;
    if (at + 12 > n) break;
    const UInt16 tag = Get16(t + at, little);
    if (tag == 274) {
      const UInt16 v = Get16(t + at + 8, little);
      h.orientation = v >= 1 && v <= 8 ? v : 1;
    } else if (tag == 282 || tag == 283) {
      // A rational does not fit the four value bytes, so they hold its offset from the start of
      // the block. A zero denominator gives 0, which DecodeJPEG takes as no resolution.
      const UInt32 off = Get32(t + at + 8, little);
      if (off <= n && n - off >= 8) {
        const UInt32 den = Get32(t + off + 4, little);
        const double v = den ? Get32(t + off, little) / double(den) : 0;
        (tag == 282 ? h.exif_x : h.exif_y) = v;
      }
    } else if (tag == 296) {
      // The unit is a 16-bit value whose low byte comes first or second depending on the byte
      // order.
      h.exif_unit = little ? t[at + 8] : t[at + 9];
    }
  }
  return h.orientation;
}

// Photoshop resource 0x03ED (ResolutionInfo): 16.16 fixed horizontal and
// vertical resolution.
void PhotoshopResolution(const UChar* p, size_t n, JpegHeader& h) {
  size_t at = 0;
  while (at + 12 <= n && std::memcmp(p + at, "8BIM", 4) == 0) {
    const UInt16 id = Get16(p + at + 4, false);
    size_t name = p[at + 6];
    size_t pos = at + 7 + name;
    // The length byte and the name together take an even number of bytes: an empty name takes 2, a
    // name of 3 characters takes 4 with no padding.
    if ((name + 1) % 2) ++pos;
    if (pos + 4 > n) return;
    const UInt32 size = Get32(p + pos, false);
    pos += 4;
    if (size > n - pos) return;
    if (id == 0x03ED && size >= 16) {
      h.photoshop_x = Get32(p + pos, false) / 65536.0;
      h.photoshop_y = Get32(p + pos + 8, false) / 65536.0;
    }
    // Resource data is padded to an even size, and the declared size leaves the padding out.
    at = pos + size + (size & 1);
  }
}

// Walks the marker segments up to the first scan or the end marker, so metadata after that point
// is not seen. Segments of unknown kinds are stepped over by their length.
bool ParseHeader(const std::vector<UChar>& f, JpegHeader& h) {
  const size_t n = f.size();
  if (n < 4 || f[0] != 0xFF || f[1] != 0xD8) return false;
  size_t at = 2;
  while (at + 4 <= n) {
    if (f[at] != 0xFF) return false;
    const UChar marker = f[at + 1];
    if (marker == 0xFF) { ++at; continue; }
    // These markers stand alone: no length field follows them, so reading one would lose the
    // segment boundaries.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) { at += 2; continue; }
    if (marker == 0xD9 || marker == 0xDA) break;
    const size_t len = (size_t(f[at + 2]) << 8) | f[at + 3];
    // The length counts its own two bytes, so less than 2 is malformed. A segment running past the
    // end stops the walk, and a width already read still counts.
    if (len < 2 || at + 2 + len > n) return h.width > 0;
    const UChar* p = f.data() + at + 4;
    const size_t plen = len - 2;
    // Frame headers are C0 to CF except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding conditioning).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (plen >= 6 && h.width == 0) {
        h.bits = p[0];
        h.height = (p[1] << 8) | p[2];
        h.width = (p[3] << 8) | p[4];
        h.comps = p[5];
      }
    } else if (marker == 0xE0 && plen >= 12 && std::memcmp(p, "JFIF\0", 5) == 0) {
      h.density_unit = p[7];
      h.density_x = (p[8] << 8) | p[9];
      h.density_y = (p[10] << 8) | p[11];
    } else if (marker == 0xE1 && plen >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0) {
      ExifOrientation(p + 6, plen - 6, h);
    } else if (marker == 0xE2 && plen >= 14 && std::memcmp(p, "ICC_PROFILE\0", 12) == 0) {
      // Byte 12 is the segment's sequence number; the profile bytes start after the count in byte
      // 13.
      h.icc_parts.emplace_back(p[12], std::vector<UChar>(p + 14, p + plen));
    } else if (marker == 0xED && plen >= 14 && std::memcmp(p, "Photoshop 3.0\0", 14) == 0) {
      PhotoshopResolution(p + 14, plen - 14, h);
    } else if (marker == 0xEE && plen >= 12 && std::memcmp(p, "Adobe", 5) == 0) {
      h.adobe = true;
      h.adobe_transform = p[11];
    }
    at += 2 + len;
  }
  return h.width > 0 && h.height > 0 && h.comps > 0;
}

class JPEGImage : public Image {
public:
  Int32 GetType() const override { return kJPEG; }
  Int32 GetColorTransform() const override { return m_transform; }
  // Each call builds a new decoder over the kept file bytes, passing on the Adobe transform, or -1
  // when the file has no Adobe marker.
  std::unique_ptr<Filters::Filter> GetDecodedData() const override {
    auto dct = std::make_unique<Filters::DCTDecode>(MemoryFilterOf(m_file_data), m_transform);
    return dct;
  }
  Int32 m_transform = -1;
  friend std::unique_ptr<Image> Img::DecodeJPEG(std::vector<UChar> file);
};

// Whether the compressed data after the first scan's start reaches the
// end-of-image marker: a file cut short ends inside a scan, and its last
// rows are whatever the reader makes of the missing data. Inside a scan a
// 0xFF byte of data is followed by 0, so the marker cannot be mistaken.
bool EndsItsScan(const std::vector<UChar>& f) {
  size_t at = 2;
  while (at + 4 <= f.size() && f[at] == 0xFF) {
    const UChar marker = f[at + 1];
    if (marker == 0xDA) break;
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    at += 2 + ((size_t(f[at + 2]) << 8) | f[at + 3]);
  }
  // The search starts at the first scan, because a thumbnail inside an Exif segment carries an end
  // marker of its own.
  for (size_t i = at; i + 1 < f.size(); ++i) {
    if (f[i] == 0xFF && f[i + 1] == 0xD9) return true;
  }
  return false;
}

// Gives the clockwise turn for the unmirrored orientations; mirrored ones (2, 4, 5, 7) get 0, like
// upright.
UInt16 RotationOf(UInt16 orientation, double& rotation) {
  switch (orientation) {
    case 3: rotation = 180; break;
    case 6: rotation = 90; break;
    case 8: rotation = 270; break;
    default: rotation = 0; break;
  }
  return orientation;
}

}  // namespace

// On failure the three outputs keep the values the caller gave them.
bool GetJPEGSize(const std::vector<UChar>& file, Int32& width, Int32& height, double& rotation) {
  JpegHeader h;
  if (!ParseHeader(file, h)) return false;
  width = h.width;
  height = h.height;
  RotationOf(h.orientation, rotation);
  return true;
}

std::unique_ptr<Image> DecodeJPEG(std::vector<UChar> file) {
  auto image = std::make_unique<JPEGImage>();
  JpegHeader h;
  if (!ParseHeader(file, h)) return image;
  // Sizes are checked as if the samples were decoded.
  Image::CheckedDecodedSize(h.width, h.height, h.comps, 8, "kyv::Img::JPEGImage::JPEGImage");
  switch (h.comps) {
    case 1: image->m_color_space = kGray; break;
    case 3: image->m_color_space = kRGB; break;
    case 4: image->m_color_space = kCMYK; break;
    default: return image;  // no colour kind: the image stays invalid
  }
  // Segments may come in any order, and the profile is valid only when joined by sequence number.
  std::sort(h.icc_parts.begin(), h.icc_parts.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& part : h.icc_parts) {
    image->m_icc.insert(image->m_icc.end(), part.second.begin(), part.second.end());
  }
  double dpi_x = 0, dpi_y = 0;
  // Exif comes first, then JFIF, then Photoshop, then 96. Each source needs both directions.
  // Values per centimetre are multiplied by 2.54: 100 becomes 254 dpi. JFIF unit 0 gives just an
  // aspect ratio, so it matches no branch.
  if (h.exif_x > 0 && h.exif_y > 0) {
    dpi_x = h.exif_x * (h.exif_unit == 3 ? 2.54 : 1);
    dpi_y = h.exif_y * (h.exif_unit == 3 ? 2.54 : 1);
  } else if (h.density_unit == 1) {
    dpi_x = h.density_x;
    dpi_y = h.density_y;
  } else if (h.density_unit == 2) {
    dpi_x = h.density_x * 2.54;
    dpi_y = h.density_y * 2.54;
  }
  if ((dpi_x <= 0 || dpi_y <= 0) && h.photoshop_x > 0 && h.photoshop_y > 0) {
    dpi_x = h.photoshop_x;
    dpi_y = h.photoshop_y;
  }
  if (dpi_x <= 0 || dpi_y <= 0) dpi_x = dpi_y = 96;
  image->m_transform = h.adobe ? h.adobe_transform : -1;
  image->m_dpi_x = dpi_x;
  image->m_dpi_y = dpi_y;
  image->m_orientation = h.orientation;
  // Has to run before the file bytes are moved into the image below.
  image->m_cut_short = !EndsItsScan(file);
  image->m_bpc = 8;
  image->m_num_comps = static_cast<UInt16>(h.comps);
  image->m_height = h.height;
  image->m_file_data = std::move(file);
  image->m_width = h.width;
  return image;
}

}  // namespace Img
}  // namespace kyv
