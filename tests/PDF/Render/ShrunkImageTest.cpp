// Images drawn at less than half their size are decoded at a reduced level
// (JPEG through the JPEG library's scaled decode, JPEG 2000 through its
// lower resolutions, other data box-reduced) and area-averaged from there:
// how far that lies from the whole decode's box filter, on pictures made
// here and on corpus JPEGs, and that the decoders really deliver fewer rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "Filters/DCTDecode.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/ImageWriters.h"
#include "Filters/JPXDecode.h"
#include "PDF/Image/Image.h"
#include "PDF/Image/ReducedImage.h"
#include "PDF/PDFDoc.h"
#include "PDF/Render/ImageRenderer.h"
#include "PDF/Render/ImageSampler.h"
#include "PDF/Render/Rasterizer.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Filters/JpxTestImages.h"
#include "support/Corpus.h"
#include "support/CorpusObjects.h"

namespace kyv {
namespace PDF {
namespace {

using Bytes = std::vector<Byte>;
using MakeSource = std::function<std::unique_ptr<Filters::Filter>()>;

enum class Codec { kRaw, kJpeg, kJpx };

const char* CodecName(Codec c) { return c == Codec::kRaw ? "raw" : c == Codec::kJpeg ? "JPEG" : "JPEG 2000"; }

// A picture made here, `comps` 8-bit samples a pixel.
struct Picture {
  std::string name;
  UInt32 w = 0, h = 0;
  Int32 comps = 1;
  Bytes samples;
};

// Dark on light: a slanted edge (every phase of an edge against the blocks)
// and a bar 5 samples wide.
Picture Edge(UInt32 w, UInt32 h, Int32 comps) {
  Picture p{"edge", w, h, comps, Bytes(size_t(w) * h * size_t(comps))};
  for (UInt32 y = 0; y < h; ++y)
    for (UInt32 x = 0; x < w; ++x) {
      const bool dark = double(x) > w * 0.3 + y * 0.37 || (x > w * 3 / 4 && x <= w * 3 / 4 + 5);
      for (Int32 c = 0; c < comps; ++c)
        p.samples[(size_t(y) * w + x) * size_t(comps) + size_t(c)] = dark ? Byte(20 + 30 * c) : 235;
    }
  return p;
}

Picture Checkerboard(UInt32 w, UInt32 h, Int32 comps, UInt32 cell) {
  Picture p{"checkerboard " + std::to_string(cell), w, h, comps, Bytes(size_t(w) * h * size_t(comps))};
  for (UInt32 y = 0; y < h; ++y)
    for (UInt32 x = 0; x < w; ++x)
      for (Int32 c = 0; c < comps; ++c)
        p.samples[(size_t(y) * w + x) * size_t(comps) + size_t(c)] =
            ((x / cell + y / cell) % 2) ? Byte(230 - 40 * c) : 25;
  return p;
}

Picture Noise(UInt32 w, UInt32 h, Int32 comps) {
  Picture p{"noise", w, h, comps, Bytes(size_t(w) * h * size_t(comps))};
  UInt32 seed = 12345;
  for (Byte& b : p.samples) {
    seed = seed * 1664525u + 1013904223u;
    b = Byte(seed >> 24);
  }
  return p;
}

ImageRowSetup SetupOf(const Picture& p) {
  ImageRowSetup s;
  s.width = Int32(p.w);
  s.height = Int32(p.h);
  s.bpc = 8;
  s.comps = p.comps;
  s.cs = p.comps == 1 ? ColorSpace::CreateDeviceGray() : ColorSpace::CreateDeviceRGB();
  return s;
}

Bytes Encoded(const Picture& p, Codec codec) {
  if (codec == Codec::kRaw) return p.samples;
  if (codec == Codec::kJpeg) {
    Bytes jpeg;
    Filters::JPEG::JPEGCompress(jpeg, p.samples.data(), p.h, p.w, p.w * UInt32(p.comps), p.comps == 1 ? 0 : 1, 95,
                                72, false);
    return jpeg;
  }
  std::vector<std::vector<int>> planes(size_t(p.comps), std::vector<int>(size_t(p.w) * p.h));
  for (size_t i = 0; i < size_t(p.w) * p.h; ++i)
    for (Int32 c = 0; c < p.comps; ++c) planes[size_t(c)][i] = p.samples[i * size_t(p.comps) + size_t(c)];
  return jpxtest::Encode(planes, int(p.w), int(p.h));
}

// Counts what a decoder hands out: rows (one a refill) and bytes.
struct Delivered {
  UInt64 refills = 0;
  UInt64 bytes = 0;
};

// A decoder that counts what it hands on.
template <class Decoder>
class Counting : public Decoder {
public:
  template <class... Args>
  Counting(Delivered* delivered, Args&&... args) : Decoder(std::forward<Args>(args)...), m_delivered(delivered) {}
  UInt32 Process() override {
    const UInt32 n = Decoder::Process();
    m_delivered->refills += n > 0;
    m_delivered->bytes += n;
    return n;
  }

private:
  Delivered* m_delivered;
};

MakeSource SourceOf(const Bytes& data, Codec codec, Int32 comps, Delivered* delivered = nullptr) {
  return [&data, codec, comps, delivered]() -> std::unique_ptr<Filters::Filter> {
    auto source = std::make_unique<Filters::ExtBufInputFilter>(data.data(), UInt32(data.size()));
    static Delivered ignored;
    Delivered* count = delivered ? delivered : &ignored;
    if (codec == Codec::kJpeg) return std::make_unique<Counting<Filters::DCTDecode>>(count, std::move(source), -1);
    if (codec == Codec::kJpx)
      return std::make_unique<Counting<Filters::JPXDecode>>(count, std::move(source), comps, false, 8, false);
    return source;
  };
}

// A page of `w` × `h` pixels.
struct Page {
  UInt32 w = 0, h = 0;
  Bytes pixels;
  Page(UInt32 width, UInt32 height) : w(width), h(height), pixels(size_t(width) * height * 4, 255) {}
};

// The image `shrink` times smaller than its size, a fraction of a pixel off
// the grid.
Common::Matrix2D ShrunkCtm(UInt32 w, UInt32 h, double shrink) {
  return Common::Matrix2D(w / shrink, 0, 0, -(h / shrink), 3.3, 3.6 + h / shrink);
}

Page PageFor(UInt32 w, UInt32 h, double shrink) {
  return Page(UInt32(std::ceil(w / shrink + 8)), UInt32(std::ceil(h / shrink + 8)));
}

// The draw as the renderer makes it.
Page DrawnByRenderer(const ImageRowSetup& setup, const MakeSource& source, double shrink, int threads = 1) {
  Page page = PageFor(UInt32(setup.width), UInt32(setup.height), shrink);
  Render::Surface surface(page.pixels.data(), page.w, page.h, page.w * 4, Render::SurfaceKind::kBGRA);
  std::string errors;
  Render::ImageRenderer renderer(surface, [&](const std::string& e) { errors += e; });
  renderer.SetThreads(threads);
  Render::ImageDrawRequest request;
  request.setup = setup;
  request.source = source();
  request.ctm = ShrunkCtm(UInt32(setup.width), UInt32(setup.height), shrink);
  renderer.Draw(request);
  EXPECT_EQ(errors, "");
  return page;
}

// The whole decode box-filtered onto the page: every sample weighed.
Page DrawnWhole(const ImageRowSetup& setup, const MakeSource& source, double shrink) {
  const UInt32 w = UInt32(setup.width), h = UInt32(setup.height);
  ReducedImage image(setup, RowLayout::kBGRA);
  ReducedImage::Options o;
  o.threads = 1;
  EXPECT_TRUE(image.Decode(source(), 0, {0, 0, w, h}, o));
  EXPECT_EQ(image.GetError(), "");
  const Render::Surface::ImageView view = Render::MakeView(image, UInt32(w), UInt32(h));
  Page page = PageFor(w, h, shrink);
  Render::Surface surface(page.pixels.data(), page.w, page.h, page.w * 4, Render::SurfaceKind::kBGRA);
  Render::Surface::ImageDrawParams params;
  params.filter = params.mask_filter = Render::ImageFilter::kArea;
  surface.DrawImage(view, nullptr, ShrunkCtm(w, h, shrink), params);
  return page;
}

// The largest difference in a colour channel, and the mean difference over
// the colour channels of the page (the image and a margin of 4 pixels).
struct Difference {
  int worst = 0;
  double mean = 0;
};

Difference Compare(const Page& a, const Page& b) {
  Difference d;
  double total = 0;
  for (size_t i = 0; i < a.pixels.size(); i += 4)
    for (size_t c = 0; c < 3; ++c) {
      const int e = std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c]));
      d.worst = std::max(d.worst, e);
      total += e;
    }
  d.mean = total / double(a.pixels.size() / 4 * 3);
  return d;
}

// Reduced levels against the whole image's box filter, shrunk 2 (one level
// sample a pixel, off the grid), 2.3 (too close to one level sample a pixel:
// drawn from every sample), 3, 3.9 and 5 times; the differences are over
// the page (the image and a margin). A footprint that cuts a block weighs
// it at its mean, so edges soften; the tolerance is what each picture shows
// at its worst shrink, with a little room. Edges: at most 48, mean 0.25 (a
// few pixels along the edges move). Checks one sample wide: 30 (at the
// image's border, whose blocks mix both colours) and 5 (the whole image's
// 3 × 3 footprints beat between 116 and 139 where the blocks give an even
// gray). Checks of three samples, which beat against the blocks: 64 and 25,
// and 130 and 16 through JPEG 2000, whose lower resolutions are wavelet
// low-passes rather than block means. Noise of the full range, the worst
// case, one level sample a pixel: 90 and 16.5, through JPEG 2000 130 and
// 15.
TEST(ShrunkImageTest, ReducedLevelsStayCloseToTheWholeImagesBoxFilter) {
  struct Tolerance {
    int worst;
    double mean;
  };
  auto tolerance = [](const std::string& picture, Codec codec) -> Tolerance {
    const bool jpx = codec == Codec::kJpx;
    if (picture == "edge") return {48, 0.25};
    if (picture == "checkerboard 1") return {30, 5};
    if (picture == "checkerboard 3") return jpx ? Tolerance{130, 16} : Tolerance{64, 25};
    return jpx ? Tolerance{130, 15} : Tolerance{90, 16.5};
  };
  std::vector<Picture> pictures;
  for (Int32 comps : {1, 3}) {
    pictures.push_back(Edge(480, 360, comps));
    pictures.push_back(Checkerboard(480, 360, comps, 1));
    pictures.push_back(Checkerboard(480, 360, comps, 3));
    pictures.push_back(Noise(480, 360, comps));
  }
  for (Codec codec : {Codec::kRaw, Codec::kJpeg, Codec::kJpx})
    for (const Picture& p : pictures) {
      const Bytes data = Encoded(p, codec);
      const ImageRowSetup setup = SetupOf(p);
      const MakeSource source = SourceOf(data, codec, p.comps);
      const Tolerance t = tolerance(p.name, codec);
      for (double shrink : {2.0, 2.3, 3.0, 3.9, 5.0}) {
        SCOPED_TRACE(std::string(CodecName(codec)) + " " + p.name + " of " + std::to_string(p.comps) +
                     " components shrunk " + std::to_string(shrink));
        const Difference d = Compare(DrawnByRenderer(setup, source, shrink), DrawnWhole(setup, source, shrink));
        if (shrink == 2.3) {
          EXPECT_EQ(d.worst, 0) << "drawn from every sample";
          continue;
        }
        EXPECT_LE(d.worst, t.worst);
        EXPECT_LE(d.mean, t.mean);
      }
    }
}

// Any thread count gives the same bytes through the scaled decoders.
TEST(ShrunkImageTest, ScaledDecodesGiveTheSameBytesOnAnyThreadCount) {
  const Picture p = Edge(480, 360, 3);
  for (Codec codec : {Codec::kJpeg, Codec::kJpx, Codec::kRaw}) {
    SCOPED_TRACE(CodecName(codec));
    const Bytes data = Encoded(p, codec);
    const MakeSource source = SourceOf(data, codec, p.comps);
    for (double shrink : {3.0, 5.0})
      EXPECT_TRUE(DrawnByRenderer(SetupOf(p), source, shrink, 1).pixels ==
                  DrawnByRenderer(SetupOf(p), source, shrink, 4).pixels);
  }
}

// Shrunk 2 to 5 times, a JPEG is decoded at 1/2 or 1/4 scale and JPEG 2000
// from the matching lower resolution: the decoders hand out that many rows
// and bytes, not the whole image's.
TEST(ShrunkImageTest, ShrunkDrawsDecodeFewerRows) {
  const Picture p = Noise(480, 360, 3);
  struct Case {
    double shrink;
    UInt32 scale;  // the decoders' reduction
  };
  for (Codec codec : {Codec::kJpeg, Codec::kJpx}) {
    const Bytes data = Encoded(p, codec);
    for (const Case c : {Case{1.5, 1}, Case{2.3, 1}, Case{2.6, 2}, Case{3.9, 2}, Case{5.0, 4}, Case{12.0, 8}}) {
      SCOPED_TRACE(std::string(CodecName(codec)) + " shrunk " + std::to_string(c.shrink));
      Delivered delivered;
      DrawnByRenderer(SetupOf(p), SourceOf(data, codec, p.comps, &delivered), c.shrink);
      const UInt64 bytes = UInt64(p.w / c.scale) * (p.h / c.scale) * UInt64(p.comps);
      EXPECT_EQ(delivered.bytes, bytes);
      if (codec == Codec::kJpeg) {
        EXPECT_EQ(delivered.refills, p.h / c.scale);
      }
    }
  }
}

// JPEG images of the corpus (a diagram, a scanned page heading, scans,
// photographs and screenshots), drawn shrunk 2 (off the grid), 3 and 5
// times: on average within 5 levels of the whole decode's box filter over
// the page (measured: 0.3 to 4.8, the most on the diagram's thin lines at 5
// times), at worst 160 (a thin dark line the whole image keeps in one pixel
// and a cut block spreads over two: measured 47 to 154). Shrunk 2.3 times
// they are drawn from every sample.
TEST(ShrunkImageTest, CorpusJpegsStayCloseToTheWholeImagesBoxFilter) {
  KYV_REQUIRE_CORPUS();
  struct File {
    const char* name;
    int images;  // the first few large JPEGs of the file
  };
  int compared = 0;
  for (const File& f : {File{"pdfjs-freeculture.pdf", 1}, File{"pdflib-us_constitution.pdf", 1},
                        File{"plumber-malformed-from-issue-932.pdf", 1}, File{"pypdf-example.pdf", 1},
                        File{"tabula-us-010.pdf", 1}, File{"ocrmypdf-link.pdf", 1}}) {
    PDFDoc doc(testing::CorpusPath(f.name).c_str());
    ASSERT_TRUE(doc.InitSecurityHandler()) << f.name;
    SDF::SDFDoc* sdf = doc.GetSDFDoc();
    int taken = 0;
    kyv::testing::ForEachObject(sdf, [&](UInt32 num, SDF::Obj* value) {
      if (taken >= f.images || !SDF::Obj::IsStream(value)) return;
      SDF::Obj* subtype = value->FindObj("Subtype");
      if (!SDF::Obj::IsName(subtype) || std::string(subtype->GetName()) != "Image") return;
      const Image image(value);
      if (image.GetCompressionKind() != kCompressionDCT || image.GetImageWidth() < 480 ||
          image.GetImageHeight() < 300)
        return;
      ++taken;
      const ImageRowSetup setup = ImageRowSetup::FromImage(image);
      const MakeSource source = [&image] { return image.GetImageData(); };
      for (double shrink : {2.3, 2.0, 3.0, 5.0}) {
        SCOPED_TRACE(std::string(f.name) + " object " + std::to_string(num) + " shrunk " + std::to_string(shrink));
        const Difference d = Compare(DrawnByRenderer(setup, source, shrink), DrawnWhole(setup, source, shrink));
        if (shrink == 2.3) {
          EXPECT_EQ(d.worst, 0) << "drawn from every sample";
          continue;
        }
        EXPECT_LE(d.worst, 160);
        EXPECT_LE(d.mean, 5.0);
        ++compared;
      }
    });
  }
  EXPECT_EQ(compared, 18);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
