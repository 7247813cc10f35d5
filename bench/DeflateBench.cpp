// Deflating a rendered page as the PNG writer does, one thread, in MB/s of
// image data: zlib at level 6 with each half-MiB band primed by the 32 KiB
// before it and ended on a sync flush (the earlier way), against libdeflate
// at level 6 with every band compressed on its own and joined into one
// stream. The "bytes" counter is the compressed size. Then the whole PNG
// encoder on the same page. The page is the first of the corpus paper at
// 150 dpi (a generated text-like page when the corpus is missing).
// Last, the PNG encoder on rows libdeflate's own level-6 matching codes
// poorly (gradients, scans), and on the pages the PNG time targets are
// measured on: "bytes" against "zlib_bytes", the file zlib at level 6 would
// make of the same filtered rows.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Filters/DeflateJoin.h"
#include "Filters/ImageWriters.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"

namespace {

using Bytes = std::vector<unsigned char>;

const std::string kPaper = std::string(KYV_CORPUS_DIR) + "/pdfjs-tracemonkey_with_editable_annotations.pdf";
constexpr size_t kBandBytes = 512 * 1024;

struct Page {
  int width = 0, height = 0, stride = 0;
  Bytes rgb;
  Bytes rows;  // each row behind a filter byte of 0, as most page rows go
};

Page LoadPage() {
  Page page;
  if (std::filesystem::exists(kPaper)) {
    kyv::PDF::PDFDoc doc(kPaper.c_str());
    kyv::PDF::PDFDraw draw(150);
    kyv::Int32 w, h, stride;
    double dpi;
    const unsigned char* data = draw.GetBitmap(doc.GetPage(1), w, h, stride, dpi, kyv::PDF::PDFDraw::kRGB);
    page.width = w;
    page.height = h;
    page.stride = w * 3;
    for (int y = 0; y < h; ++y)
      page.rgb.insert(page.rgb.end(), data + static_cast<size_t>(y) * stride,
                      data + static_cast<size_t>(y) * stride + page.stride);
  } else {
    page.width = 1275;
    page.height = 1650;
    page.stride = page.width * 3;
    page.rgb.assign(static_cast<size_t>(page.stride) * page.height, 255);
    for (int y = 150; y < page.height - 150; ++y) {
      if ((y / 14) % 2) continue;
      for (int x = 150; x < page.width - 150; ++x)
        if ((x * 7 + y * 3) % 11 < 4) std::fill_n(&page.rgb[static_cast<size_t>(y) * page.stride + x * 3], 3, 20);
    }
  }
  for (int y = 0; y < page.height; ++y) {
    page.rows.push_back(0);
    page.rows.insert(page.rows.end(), page.rgb.begin() + static_cast<size_t>(y) * page.stride,
                     page.rgb.begin() + static_cast<size_t>(y + 1) * page.stride);
  }
  return page;
}

const Page& ThePage() {
  static const Page page = LoadPage();
  return page;
}

size_t BandLength(const Page& page) {
  const size_t row = static_cast<size_t>(page.stride) + 1;
  return std::max<size_t>(1, kBandBytes / row) * row;
}

void BM_DeflatePageZlibPrimedBands(benchmark::State& state) {
  const Page& page = ThePage();
  const Bytes& in = page.rows;
  const size_t band = BandLength(page);
  Bytes out(compressBound(static_cast<uLong>(band)) + 64);
  size_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (size_t at = 0; at < in.size(); at += band) {
      const size_t n = std::min(band, in.size() - at);
      z_stream z{};
      deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      if (at) {
        const size_t dict = std::min<size_t>(32768, at);
        deflateSetDictionary(&z, in.data() + at - dict, static_cast<uInt>(dict));
      }
      z.next_in = const_cast<unsigned char*>(in.data() + at);
      z.avail_in = static_cast<uInt>(n);
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, at + n == in.size() ? Z_FINISH : Z_SYNC_FLUSH);
      total += out.size() - z.avail_out;
      deflateEnd(&z);
    }
  }
  state.counters["bytes"] = static_cast<double>(total);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_DeflatePageZlibPrimedBands)->Unit(benchmark::kMillisecond);

void BM_DeflatePageLibdeflateJoinedBands(benchmark::State& state) {
  const Page& page = ThePage();
  const Bytes& in = page.rows;
  const size_t band = BandLength(page);
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  Bytes out(libdeflate_deflate_compress_bound(compressor, band) + kyv::Filters::kDeflateContinueRoom);
  size_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (size_t at = 0; at < in.size(); at += band) {
      const size_t n = std::min(band, in.size() - at);
      size_t m = libdeflate_deflate_compress(compressor, in.data() + at, n, out.data(), out.size());
      if (at + n != in.size()) m = kyv::Filters::ContinueDeflateStream(out.data(), m);
      total += m;
    }
  }
  libdeflate_free_compressor(compressor);
  state.counters["bytes"] = static_cast<double>(total);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_DeflatePageLibdeflateJoinedBands)->Unit(benchmark::kMillisecond);

// Walking the joined bands' streams alone: the cost the join adds.
void BM_DeflateFindTail(benchmark::State& state) {
  const Page& page = ThePage();
  const Bytes& in = page.rows;
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  Bytes out(libdeflate_deflate_compress_bound(compressor, in.size()));
  out.resize(libdeflate_deflate_compress(compressor, in.data(), in.size(), out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  for (auto _ : state) {
    kyv::Filters::DeflateTail tail;
    benchmark::DoNotOptimize(kyv::Filters::FindDeflateTail(out.data(), out.size(), tail));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_DeflateFindTail)->Unit(benchmark::kMillisecond);

void BM_EncodePagePng(benchmark::State& state) {
  const Page& page = ThePage();
  Bytes file;
  for (auto _ : state) {
    file.clear();
    kyv::Filters::PNG::PNGCompress(file, page.rgb.data(), static_cast<kyv::UInt32>(page.height),
                                   static_cast<kyv::UInt32>(page.width), static_cast<kyv::UInt32>(page.stride), 2,
                                   8, nullptr, 150, nullptr, 0, -1);
  }
  state.counters["bytes"] = static_cast<double>(file.size());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.rgb.size()));
}
BENCHMARK(BM_EncodePagePng)->Unit(benchmark::kMillisecond)->UseRealTime();

// The page as it is drawn (B, G, R and a byte left out), copied in afresh
// each time as a page is drawn: narrowed to R, G, B on this thread and then
// encoded (0, the earlier way), or encoded from the drawn rows, each band
// narrowed on its lane as it is filtered (1). The files are the same bytes.
void BM_EncodeDrawnPagePng(benchmark::State& state) {
  const Page& page = ThePage();
  const size_t w = static_cast<size_t>(page.width), h = static_cast<size_t>(page.height);
  Bytes drawn(w * 4 * h), work(drawn.size());
  for (size_t i = 0; i < w * h; ++i) {
    drawn[4 * i] = page.rgb[3 * i + 2];
    drawn[4 * i + 1] = page.rgb[3 * i + 1];
    drawn[4 * i + 2] = page.rgb[3 * i];
    drawn[4 * i + 3] = 255;
  }
  const bool from_drawn = state.range(0) != 0;
  Bytes file;
  for (auto _ : state) {
    std::copy(drawn.begin(), drawn.end(), work.begin());
    file.clear();
    if (from_drawn) {
      kyv::Filters::PNG::PNGCompress(file, work.data(), static_cast<kyv::UInt32>(h), static_cast<kyv::UInt32>(w),
                                     static_cast<kyv::UInt32>(4 * w), kyv::Filters::PNG::kPixelsBGRX, 8, nullptr,
                                     150, nullptr, 0, -1);
    } else {
      for (size_t y = 0; y < h; ++y) {
        const unsigned char* s = work.data() + y * 4 * w;
        unsigned char* d = work.data() + y * 3 * w;
        for (size_t x = 0; x < w; ++x, s += 4, d += 3) {
          const unsigned char b = s[0], g = s[1], r = s[2];
          d[0] = r;
          d[1] = g;
          d[2] = b;
        }
      }
      kyv::Filters::PNG::PNGCompress(file, work.data(), static_cast<kyv::UInt32>(h), static_cast<kyv::UInt32>(w),
                                     static_cast<kyv::UInt32>(3 * w), 2, 8, nullptr, 150, nullptr, 0, -1);
    }
  }
  state.counters["bytes"] = static_cast<double>(file.size());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.rgb.size()));
}
BENCHMARK(BM_EncodeDrawnPagePng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A nearly blank Letter page at 150 dpi (a page number and a rule), where the
// stream is mostly code tables and matches a row back: the encoder codes its
// blank bands as runs too, and the page again as fewer blocks.
const Bytes& SparsePage() {
  static const Bytes rgb = [] {
    Bytes p(size_t(1275) * 3 * 1650, 255);
    for (int y = 1500; y < 1512; ++y)
      for (int x = 600; x < 680; ++x)
        if ((x * 5 + y * 3) % 7 < 3) std::fill_n(&p[(size_t(y) * 1275 + x) * 3], 3, 0);
    std::fill_n(&p[size_t(150) * 1275 * 3 + 150 * 3], (1275 - 300) * 3, 0);
    return p;
  }();
  return rgb;
}

void BM_EncodeSparsePagePng(benchmark::State& state) {
  const Bytes& rgb = SparsePage();
  Bytes file;
  for (auto _ : state) {
    file.clear();
    kyv::Filters::PNG::PNGCompress(file, rgb.data(), 1650, 1275, 1275 * 3, 2, 8, nullptr, 150, nullptr, 0, -1);
  }
  state.counters["bytes"] = static_cast<double>(file.size());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rgb.size()));
}
BENCHMARK(BM_EncodeSparsePagePng)->Unit(benchmark::kMillisecond)->UseRealTime();

// Coding the sparse page's joined stream again, alone; "bytes" before and after.
void BM_RecodeSparsePage(benchmark::State& state) {
  const Bytes& rgb = SparsePage();
  Bytes rows;
  for (size_t y = 0; y < 1650; ++y) {
    rows.push_back(0);
    rows.insert(rows.end(), rgb.begin() + static_cast<long>(y * 1275 * 3), rgb.begin() + static_cast<long>((y + 1) * 1275 * 3));
  }
  const size_t band = std::max<size_t>(1, kBandBytes / (1275 * 3 + 1)) * (1275 * 3 + 1);
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  Bytes joined, out(libdeflate_deflate_compress_bound(compressor, band) + kyv::Filters::kDeflateContinueRoom);
  for (size_t at = 0; at < rows.size(); at += band) {
    const size_t n = std::min(band, rows.size() - at);
    size_t m = libdeflate_deflate_compress(compressor, rows.data() + at, n, out.data(), out.size());
    if (at + n != rows.size()) m = kyv::Filters::ContinueDeflateStream(out.data(), m);
    joined.insert(joined.end(), out.begin(), out.begin() + static_cast<long>(m));
  }
  libdeflate_free_compressor(compressor);
  size_t recoded = 0;
  for (auto _ : state) recoded = kyv::Filters::RecodeDeflateBlocks(joined.data(), joined.size()).size();
  state.counters["bytes_before"] = static_cast<double>(joined.size());
  state.counters["bytes_after"] = static_cast<double>(recoded);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_RecodeSparsePage)->Unit(benchmark::kMillisecond);


struct Image {
  int width = 0, height = 0;
  Bytes rgb;  // rows of width * 3 bytes
};

// Rows of few distinct bytes once filtered, where libdeflate at level 6 made
// files 10 to 25 % larger than zlib: a smooth gradient, a bilevel scan of
// strokes, and noise on a gradient.
Image HardRows(int kind) {
  Image image;
  image.width = 1275;
  image.height = 1650;
  image.rgb.resize(size_t(1275) * 3 * 1650);
  unsigned seed = 99;
  for (unsigned y = 0; y < 1650; ++y)
    for (unsigned x = 0; x < 1275; ++x) {
      seed = seed * 1103515245 + 12345;
      const unsigned noise = seed >> 16;
      for (unsigned c = 0; c < 3; ++c) {
        unsigned v;
        if (kind == 0) {
          v = c == 0 ? x * 255 / 1274 : c == 1 ? y * 255 / 1649 : (x + y) * 255 / 2923;
        } else if (kind == 1) {
          const bool ink = (y / 24) % 2 == 0 && (y % 24) > 4 && ((x / 3 + y / 6) % 9 < 2 || (x % 37) < 3) && noise % 16 != 0;
          v = ink ? 0 : 255;
        } else {
          v = y * 200 / 1649 + (c == 1 ? x / 50 : 0) + (noise % 64 == 0 ? 1 : 0);
        }
        image.rgb[(size_t(y) * 1275 + x) * 3 + c] = static_cast<unsigned char>(v);
      }
    }
  return image;
}

// Page `page` of `doc` as `draw` renders it, in RGB rows without padding.
Image DrawnImage(kyv::PDF::PDFDraw& draw, kyv::PDF::PDFDoc& doc, int page) {
  kyv::Int32 w, h, stride;
  double used;
  const unsigned char* data = draw.GetBitmap(doc.GetPage(page), w, h, stride, used, kyv::PDF::PDFDraw::kRGB);
  Image image;
  image.width = w;
  image.height = h;
  for (int y = 0; y < h; ++y)
    image.rgb.insert(image.rgb.end(), data + static_cast<size_t>(y) * stride,
                     data + static_cast<size_t>(y) * stride + static_cast<size_t>(w) * 3);
  return image;
}

// Walking the bands' streams of a dense page (a grid of many drawings at 72
// dpi; the scan of hard rows when the corpus is missing), each band of half
// a MiB coded alone at level 6 as the PNG writer codes it: every code of
// every band is walked to find its last block. "bytes" counts the codes.
void BM_DeflateFindTailDense(benchmark::State& state) {
  static const std::vector<Bytes> streams = [] {
    const std::string path = std::string(KYV_CORPUS_DIR) + "/pdfcpu-GridFromPDF.pdf";
    Image image;
    if (std::filesystem::exists(path)) {
      kyv::PDF::PDFDoc doc(path.c_str());
      kyv::PDF::PDFDraw draw(72);
      image = DrawnImage(draw, doc, 1);
    } else {
      image = HardRows(1);
    }
    std::vector<Bytes> coded;
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    for (size_t at = 0; at < image.rgb.size(); at += kBandBytes) {
      const size_t n = std::min(kBandBytes, image.rgb.size() - at);
      Bytes out(libdeflate_deflate_compress_bound(compressor, n));
      out.resize(libdeflate_deflate_compress(compressor, image.rgb.data() + at, n, out.data(), out.size()));
      coded.push_back(std::move(out));
    }
    libdeflate_free_compressor(compressor);
    return coded;
  }();
  size_t bytes = 0;
  for (const Bytes& s : streams) bytes += s.size();
  for (auto _ : state) {
    for (const Bytes& s : streams) {
      kyv::Filters::DeflateTail tail;
      benchmark::DoNotOptimize(kyv::Filters::FindDeflateTail(s.data(), s.size(), tail));
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_DeflateFindTailDense)->Unit(benchmark::kMillisecond);

// The pages the PNG time targets are measured on, as RGB at `dpi`: the first
// pages of the four documents (fewer at 300 dpi, for memory).
std::vector<Image> BenchPages(int dpi) {
  static const char* const kFiles[] = {"pdfjs-tracemonkey_with_editable_annotations.pdf", "pdflib-us_constitution.pdf",
                                       "pdfcpu-itu-t81.pdf", "pdfcpu-GoForOptimization.pdf"};
  std::vector<Image> pages;
  for (const char* name : kFiles) {
    const std::string path = std::string(KYV_CORPUS_DIR) + "/" + name;
    if (!std::filesystem::exists(path)) continue;
    kyv::PDF::PDFDoc doc(path.c_str());
    kyv::PDF::PDFDraw draw(dpi);
    const int count = std::min(doc.GetPageCount(), dpi > 150 ? 2 : 4);
    for (int p = 1; p <= count; ++p) pages.push_back(DrawnImage(draw, doc, p));
  }
  return pages;
}

// The size of `png` had zlib at level 6 coded its filtered rows in one go.
size_t ZlibFileSize(const Bytes& png, size_t filtered_size) {
  Bytes data;
  size_t chunks = 0;
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t length = (size_t(png[at]) << 24) | (size_t(png[at + 1]) << 16) | (size_t(png[at + 2]) << 8) | png[at + 3];
    if (std::equal(png.begin() + static_cast<long>(at + 4), png.begin() + static_cast<long>(at + 8), "IDAT")) {
      data.insert(data.end(), png.begin() + static_cast<long>(at + 8), png.begin() + static_cast<long>(at + 8 + length));
      ++chunks;
    }
    at += 12 + length;
  }
  Bytes filtered(filtered_size);
  uLongf n = static_cast<uLongf>(filtered.size());
  if (uncompress(filtered.data(), &n, data.data(), static_cast<uLong>(data.size())) != Z_OK) return 0;
  Bytes zlib(compressBound(static_cast<uLong>(n)));
  uLongf z = static_cast<uLongf>(zlib.size());
  if (compress2(zlib.data(), &z, filtered.data(), n, 6) != Z_OK) return 0;
  return png.size() - data.size() - 12 * (chunks - 1) + z;
}

void EncodeImages(benchmark::State& state, const std::vector<Image>& images) {
  Bytes file;
  size_t bytes = 0, raw = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const Image& image : images) {
      file.clear();
      kyv::Filters::PNG::PNGCompress(file, image.rgb.data(), static_cast<kyv::UInt32>(image.height),
                                     static_cast<kyv::UInt32>(image.width), static_cast<kyv::UInt32>(image.width * 3), 2,
                                     8, nullptr, 150, nullptr, 0, -1);
      bytes += file.size();
    }
  }
  size_t zlib = 0;
  for (const Image& image : images) {
    file.clear();
    kyv::Filters::PNG::PNGCompress(file, image.rgb.data(), static_cast<kyv::UInt32>(image.height),
                                   static_cast<kyv::UInt32>(image.width), static_cast<kyv::UInt32>(image.width * 3), 2, 8,
                                   nullptr, 150, nullptr, 0, -1);
    zlib += ZlibFileSize(file, static_cast<size_t>(image.height) * (static_cast<size_t>(image.width) * 3 + 1));
    raw += image.rgb.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["zlib_bytes"] = static_cast<double>(zlib);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(raw));
}

// Argument: 0 gradient, 1 scan, 2 noise on a gradient.
void BM_EncodeHardRowsPng(benchmark::State& state) {
  static const Image images[3] = {HardRows(0), HardRows(1), HardRows(2)};
  EncodeImages(state, {images[state.range(0)]});
}
BENCHMARK(BM_EncodeHardRowsPng)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// First pages of mid-size documents at 72 dpi, as their renders are written
// out: text and drawings on white (where rows go best unfiltered), pictures,
// and shadings and smooth gradients (where the row filters gain the most).
void BM_EncodeMixedPagesPng(benchmark::State& state) {
  static const std::vector<Image> pages = [] {
    static const char* const kFiles[] = {"pdfcpu-sample01.pdf",       "pdfjs-issue9418.pdf",
                                         "pdflib-us_constitution.pdf", "pdfcpu-Annotations.pdf",
                                         "pysample-pdflatex-image.pdf", "pdfjs-blendmode.pdf",
                                         "pdfjs-mesh_shading_empty.pdf", "pdfjs-function_based_shading_cmyk.pdf",
                                         "ocrmypdf-multipage.pdf",     "pdfjs-issue6231_1.pdf"};
    std::vector<Image> images;
    for (const char* name : kFiles) {
      const std::string path = std::string(KYV_CORPUS_DIR) + "/" + name;
      if (!std::filesystem::exists(path)) continue;
      kyv::PDF::PDFDoc doc(path.c_str());
      kyv::PDF::PDFDraw draw(72);
      images.push_back(DrawnImage(draw, doc, 1));
    }
    if (images.empty()) images.push_back(HardRows(0));
    return images;
  }();
  EncodeImages(state, pages);
}
BENCHMARK(BM_EncodeMixedPagesPng)->Unit(benchmark::kMillisecond)->UseRealTime();

// A first page at 72 dpi whose bands are all coded again: a small image of
// grey gradients drawn large, two levels up from its first coding (the
// HardRows gradient when the corpus is missing).
void BM_EncodeImageDrawnLargePng(benchmark::State& state) {
  static const std::vector<Image> page = [] {
    const std::string path = std::string(KYV_CORPUS_DIR) + "/pdfminer-issue-1057-tiff-predictor.pdf";
    if (!std::filesystem::exists(path)) return std::vector<Image>{HardRows(0)};
    kyv::PDF::PDFDoc doc(path.c_str());
    kyv::PDF::PDFDraw draw(72);
    return std::vector<Image>{DrawnImage(draw, doc, 1)};
  }();
  EncodeImages(state, page);
}
BENCHMARK(BM_EncodeImageDrawnLargePng)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: the resolution.
void BM_EncodeBenchPagesPng(benchmark::State& state) {
  if (state.range(0) == 150) {
    static const std::vector<Image> at150 = BenchPages(150);
    EncodeImages(state, at150);
  } else {
    static const std::vector<Image> at300 = BenchPages(300);
    EncodeImages(state, at300);
  }
}
BENCHMARK(BM_EncodeBenchPagesPng)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
