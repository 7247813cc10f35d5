/*
 * Builds pictures from one solid-colour pixel buffer and encodes them as PNG, JPEG or multi-page
 * TIFF, and packs named byte blocks into a ZIP. PNG, JPEG and ZIP come back as bytes, which a test
 * can put on disk with the file helpers, while the TIFF goes straight to a path; a temporary
 * folder gives such files a place for the length of a test. The recording handler stands at the
 * other end: it takes the page, picture and glyph calls and keeps them for the test to check.
 */
#pragma once
// Small image files, packages and a page-recording handler for the provider
// tests. Everything is made in the test: no binary fixture is needed.
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Filters/ImageWriters.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"

namespace kyv {
namespace Layout {
namespace testing {

// Pages, their sizes and the pictures drawn on them.
class PageLog : public NullContentStream {
public:
  // The three picture lists grow together, so one index names the same picture in each of them.
  struct Page {
    Int32 width = 0, height = 0;
    std::vector<ImageFill> pictures;
    std::vector<UInt32> picture_bytes;
    // Copies of the pictures' bytes (the fill's own die with the pagination).
    std::vector<std::vector<UInt8>> picture_data;
    Int32 glyphs = 0;
  };
  std::vector<Page> pages;

  void BeginPage(Int32 width, Int32 height) override {
    Page p;
    p.width = width;
    p.height = height;
    pages.push_back(p);
  }
  void DrawPicture(const ImageFill& fill) override {
    // Drawing calls belong to the page begun last; before the first page there is nowhere to
    // record them, so they are ignored.
    if (pages.empty()) return;
    pages.back().pictures.push_back(fill);
    pages.back().picture_bytes.push_back(fill.length);
    // A fill without data adds an empty copy, which keeps the lists in step, while picture_bytes
    // still holds the length the fill stated.
    pages.back().picture_data.emplace_back(fill.data, fill.data + (fill.data != nullptr ? fill.length : 0));
  }
  void DrawGlyphs(const FT::cGlyphPos*, UInt32 n) override {
    if (!pages.empty()) pages.back().glyphs += static_cast<Int32>(n);
  }
};

// A solid RGB picture of `w` by `h` pixels.
inline std::vector<UInt8> SolidRgb(UInt32 w, UInt32 h, UInt8 r, UInt8 g, UInt8 b) {
  // Widening w first makes the whole product size_t, so a large picture does not wrap in 32 bits.
  std::vector<UInt8> rows(size_t(w) * h * 3);
  for (size_t i = 0; i < rows.size(); i += 3) rows[i] = r, rows[i + 1] = g, rows[i + 2] = b;
  return rows;
}

inline std::vector<UInt8> Png(UInt32 w, UInt32 h, UInt8 r = 200, UInt8 g = 30, UInt8 b = 30) {
  std::vector<UInt8> out;
  const std::vector<UInt8> rows = SolidRgb(w, h, r, g, b);
  Filters::PNG::PNGCompress(out, rows.data(), h, w, w * 3, 2, 8, nullptr, 0, nullptr, 0, -1);
  return out;
}

// A JPEG with an Exif block whose orientation is `orientation` (0: none).
inline std::vector<UInt8> Jpeg(UInt32 w, UInt32 h, UInt16 orientation = 0) {
  std::vector<UInt8> out;
  const std::vector<UInt8> rows = SolidRgb(w, h, 30, 30, 200);
  Filters::JPEG::JPEGCompress(out, rows.data(), h, w, w * 3, 1, 90, 0, false);
  if (orientation == 0) return out;
  // APP1 "Exif\0\0" + little-endian TIFF with one IFD entry (274).
  std::vector<UInt8> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                             static_cast<UInt8>(orientation), 0, 0, 0, 0, 0, 0, 0};
  std::vector<UInt8> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  // The segment length counts its own two bytes but not the two of the marker: 10 + 26 - 2 = 34,
  // stored as 0x00 0x22. It is big-endian, unlike the TIFF data inside.
  const size_t len = app1.size() - 2;
  app1[2] = static_cast<UInt8>(len >> 8);
  app1[3] = static_cast<UInt8>(len & 0xFF);
  // The segment goes right behind the two-byte start-of-image marker that opens a JPEG.
  out.insert(out.begin() + 2, app1.begin(), app1.end());
  return out;
}

// A file that cannot be opened is passed over silently, so a wrong path shows only when the test
// reads it.
inline void WriteFile(const std::string& path, const std::vector<UInt8>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// An unreadable path and an empty file both give an empty result.
inline std::vector<UInt8> ReadFile(const std::string& path) {
  std::vector<UInt8> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  UInt8 buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

struct TiffPage {
  UInt32 width, height;
  UInt8 r, g, b;
  // Samples varied by a pseudo-random amount up to this (0: solid).
  UInt8 noise = 0;
};
// A multi-page RGB TIFF file.
inline void WriteTiff(const std::string& path, const std::vector<TiffPage>& pages) {
  TIFF* tif = Filters::TIF::OpenMultiPage(path.c_str());
  if (tif == nullptr) return;
  int i = 0;
  for (const TiffPage& p : pages) {
    std::vector<UInt8> rows = SolidRgb(p.width, p.height, p.r, p.g, p.b);
    // The seed depends only on the page's index, so the noise is the same in each run but starts
    // differently from page to page.
    UInt32 state = 12345u + static_cast<UInt32>(i);
    if (p.noise != 0) {
      for (UInt8& v : rows) {
        state = state * 1103515245u + 12345u;
        // The amount added runs from 0 to noise - 1, and the sum stops at 255: a sample of 250
        // with 9 added becomes 255 instead of wrapping to 3.
        v = static_cast<UInt8>(std::min<int>(255, v + static_cast<int>((state >> 16) % p.noise)));
      }
    }
    Filters::TIF::WritePageHeader(tif, i++, static_cast<int>(pages.size()), p.width, p.height, 2, 8, nullptr, 72);
    Filters::TIF::WriteRows(tif, rows.data(), p.height, p.width, p.width * 3, 2, 8);
    Filters::TIF::EndPage(tif);
  }
  Filters::TIF::CloseMultiPage(tif);
}

struct ZipItem {
  std::string name;
  std::vector<UInt8> data;
  // A declared uncompressed size other than the data's (0: the data's).
  UInt32 claimed_size = 0;
};
// A ZIP package with stored (uncompressed) entries.
inline std::vector<UInt8> StoredZip(const std::vector<ZipItem>& items) {
  std::vector<UInt8> out, central;
  auto u16 = [](std::vector<UInt8>& v, UInt32 x) { v.push_back(x & 0xFF), v.push_back((x >> 8) & 0xFF); };
  // Low half first, and low byte first within it: 0x04034b50 is written as 50 4b 03 04.
  auto u32 = [&](std::vector<UInt8>& v, UInt32 x) { u16(v, x & 0xFFFF), u16(v, x >> 16); };
  for (const ZipItem& it : items) {
    const UInt32 crc = static_cast<UInt32>(crc32(0, it.data.data(), static_cast<uInt>(it.data.size())));
    // Taken before the local header is appended, since the central directory must point at that
    // header's first byte.
    const UInt32 offset = static_cast<UInt32>(out.size());
    const UInt32 size = static_cast<UInt32>(it.data.size());
    // A claimed size goes into both headers, while the compressed size and the CRC still describe
    // the real data.
    const UInt32 usize = it.claimed_size != 0 ? it.claimed_size : size;
    u32(out, 0x04034b50), u16(out, 20), u16(out, 0), u16(out, 0), u16(out, 0), u16(out, 0);
    u32(out, crc), u32(out, size), u32(out, usize), u16(out, static_cast<UInt32>(it.name.size())), u16(out, 0);
    out.insert(out.end(), it.name.begin(), it.name.end());
    out.insert(out.end(), it.data.begin(), it.data.end());
    // The directory entry is built beside the local one, because the directory may only follow the
    // last entry's data.
    u32(central, 0x02014b50), u16(central, 20), u16(central, 20), u16(central, 0), u16(central, 0);
    u16(central, 0), u16(central, 0), u32(central, crc), u32(central, size), u32(central, usize);
    u16(central, static_cast<UInt32>(it.name.size())), u16(central, 0), u16(central, 0), u16(central, 0);
    u16(central, 0), u32(central, 0), u32(central, offset);
    central.insert(central.end(), it.name.begin(), it.name.end());
  }
  // Read before the directory is appended; afterwards the size would give its end and not its
  // start.
  const UInt32 cd_offset = static_cast<UInt32>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  u32(out, 0x06054b50), u16(out, 0), u16(out, 0), u16(out, static_cast<UInt32>(items.size()));
  u16(out, static_cast<UInt32>(items.size())), u32(out, static_cast<UInt32>(central.size())), u32(out, cd_offset);
  u16(out, 0);
  return out;
}

// A fresh folder under the temporary folder, removed with the object.
class TempFolder {
public:
  explicit TempFolder(const std::string& label) {
    // The process id keeps tests running in parallel apart, and the counter separates folders with
    // the same label within one process.
    m_path = (std::filesystem::temp_directory_path() /
              ("kyv_" + label + "_" + std::to_string(::getpid()) + "_" + std::to_string(Counter()++)))
                 .string();
    // Process ids are reused, so a folder left by a run that ended early could bear this name;
    // clearing it makes the new one empty.
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
  }
  ~TempFolder() {
    std::error_code ec;
    // The error code form does not throw on a failed removal, which would end the program if it
    // left a destructor.
    std::filesystem::remove_all(m_path, ec);
  }
  const std::string& Path() const { return m_path; }
  // Only joins the path; the file itself is neither created nor checked.
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
  static int& Counter() {
    static int n = 0;
    return n;
  }
  std::string m_path;
};

}  // namespace testing
}  // namespace Layout
}  // namespace kyv
