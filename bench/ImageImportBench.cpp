// The raster import decoding 2000 × 2000 files, in bytes of decoded samples
// per second, and the image XObject made from an RGBA PNG. The files are
// made with the codec libraries' own encoders (BMP as bytes).
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Filters/ImageWriters.h"
#include "Image/Image.h"
#include "PDF/Image/ImageCreation.h"
#include "SDF/SDFDoc.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr unsigned kSide = 2000;

// A smooth picture with some detail, `comps` samples a pixel.
Bytes Picture(unsigned comps) {
  // Rows are packed without padding. With four components the last one follows the same formula,
  // so the alpha of the RGBA picture varies from pixel to pixel.
  Bytes b(size_t(kSide) * kSide * comps);
  for (unsigned y = 0; y < kSide; ++y) {
    for (unsigned x = 0; x < kSide; ++x) {
      for (unsigned c = 0; c < comps; ++c) {
        // For x = 300, y = 30, c = 0 the sum is 300 + 10 + 2 = 312, which wraps to 56.
        b[(size_t(y) * kSide + x) * comps + c] = static_cast<unsigned char>((x * (c + 1) + y / 3 + ((x ^ y) & 15)) & 255);
      }
    }
  }
  return b;
}

// Returns an empty vector when the file cannot be opened, which callers cannot tell from an empty
// file.
Bytes ReadFile(const std::string& path) {
  Bytes b;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return b;
}

// Leaves an empty file behind to reserve the name. The encoders reopen it by path, and the caller
// has to remove it.
std::string TempPath() {
  char name[] = "/tmp/kyv_bench_XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  return name;
}

Bytes Png(bool alpha) {
  const Bytes pixels = Picture(alpha ? 4 : 3);
  Bytes out;
  kyv::Filters::PNG::PNGCompress(out, pixels.data(), kSide, kSide, kSide * (alpha ? 4 : 3), alpha ? 3 : 2, 8,
                                 nullptr, 96, nullptr, 0, -1);
  return out;
}

// One flag picks between 8-bit RGB with LZW and 1-bit Group 4 fax. Depth, samples, photometric and
// row size must change together, because Group 4 takes bi-level data only.
Bytes Tiff(bool fax) {
  const std::string path = TempPath();
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kSide);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kSide);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, fax ? 1 : 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, fax ? 1 : 3);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, fax ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, fax ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
  const Bytes pixels = Picture(fax ? 1 : 3);
  // 2000 / 8 is exactly 250 bytes; a side that is not a multiple of 8 would need rounding up.
  Bytes row(fax ? kSide / 8 : kSide * 3);
  for (unsigned y = 0; y < kSide; ++y) {
    if (fax) {
      // Bits are only ever set below, so ink from the previous row would stay without this.
      std::fill(row.begin(), row.end(), 0);
      for (unsigned x = 0; x < kSide; ++x) {
        // Samples above 200 become ink, as a set bit is black under MINISWHITE. The leftmost pixel
        // is the high bit: x = 10 sets 0x20 in byte 1.
        if (pixels[size_t(y) * kSide + x] > 200) row[x / 8] |= 0x80 >> (x % 8);
      }
    } else {
      std::copy(pixels.begin() + size_t(y) * row.size(), pixels.begin() + size_t(y + 1) * row.size(), row.begin());
    }
    // libtiff needs the rows of a compressed strip in order, so y must run upwards without gaps.
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  // Closing writes the last strip and the directory, so the file is complete only after this.
  TIFFClose(tif);
  Bytes b = ReadFile(path);
  std::remove(path.c_str());
  return b;
}

Bytes Bmp() {
  const Bytes pixels = Picture(3);
  Bytes b = {'B', 'M'};
  // Writes the lowest byte first whatever the machine's own order: 54 becomes 36 00 00 00 in hex.
  auto le32 = [&](unsigned v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto le16 = [&](unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
  };
  le32(54 + unsigned(pixels.size()));
  le32(0);
  // Pixel data starts after the 14-byte file header and the 40-byte info header.
  le32(54);
  le32(40);
  le32(kSide);
  // A positive height means rows run bottom up, and BMP stores blue first, so the decoded picture
  // is Picture(3) flipped with red and blue exchanged.
  le32(kSide);
  le16(1);
  le16(24);
  // Zero in the first field means uncompressed. These 24 bytes bring the info header to its
  // declared 40.
  for (int i = 0; i < 6; ++i) le32(0);
  b.insert(b.end(), pixels.begin(), pixels.end());  // 6000-byte rows need no padding
  return b;
}

Bytes Gif() {
  const std::string path = TempPath();
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  GifColorType colours[256];
  // One entry for every byte value, so the picture's samples serve directly as indices: 100 gives
  // (100, 155, 50).
  for (int i = 0; i < 256; ++i) colours[i] = {GifByteType(i), GifByteType(255 - i), GifByteType(i / 2)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, kSide, kSide, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, kSide, kSide, false, nullptr);
  const Bytes pixels = Picture(1);
  for (unsigned y = 0; y < kSide; ++y) {
    EGifPutLine(gif, const_cast<GifByteType*>(pixels.data() + size_t(y) * kSide), kSide);
  }
  // Closing ends the GIF stream and must come before the file is read back.
  EGifCloseFile(gif, &error);
  // giflib copied the map into the screen description, so this one is still ours to free.
  GifFreeMapObject(map);
  Bytes b = ReadFile(path);
  std::remove(path.c_str());
  return b;
}

// The rate is in decoded samples, not file bytes, so formats that compress differently can be
// compared.
void Decode(benchmark::State& state, const Bytes& file) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::unique_ptr<kyv::Img::Image> image = kyv::Img::Image::Create(file.data(), file.size());
    bytes = image ? image->Samples().size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// Each benchmark keeps its own static file, encoded on its first call, so benchmarks filtered out
// on the command line cost nothing.
void BM_ImportPngRgb(benchmark::State& s) { static const Bytes f = Png(false); Decode(s, f); }
void BM_ImportPngRgba(benchmark::State& s) { static const Bytes f = Png(true); Decode(s, f); }
void BM_ImportTiffLzw(benchmark::State& s) { static const Bytes f = Tiff(false); Decode(s, f); }
void BM_ImportTiffG4(benchmark::State& s) { static const Bytes f = Tiff(true); Decode(s, f); }
void BM_ImportBmp(benchmark::State& s) { static const Bytes f = Bmp(); Decode(s, f); }
void BM_ImportGif(benchmark::State& s) { static const Bytes f = Gif(); Decode(s, f); }

void BM_CreateFromRgbaPng(benchmark::State& state) {
  static const Bytes file = Png(true);
  // Decoded once outside the loop, so only building the document and the image object is timed.
  std::unique_ptr<kyv::Img::Image> image = kyv::Img::Image::Create(file.data(), file.size());
  for (auto _ : state) {
    // A new document for each pass keeps images from piling up in one; creating and destroying it
    // is included in the time.
    kyv::SDF::SDFDoc doc;
    benchmark::DoNotOptimize(kyv::PDF::CreateFromImg(&doc, *image));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image->Samples().size()));
}

BENCHMARK(BM_ImportPngRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPngRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportTiffLzw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportTiffG4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateFromRgbaPng)->Unit(benchmark::kMillisecond);

}  // namespace
