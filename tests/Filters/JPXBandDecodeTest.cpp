// JPEG 2000 images decoded a band of rows at a time, and JPX files drawn from
// their first compositing layer.
#include <gtest/gtest.h>

#include <malloc.h>

#include <string>
#include <vector>

#include "Filters/FilterReader.h"
#include "Filters/JPXDecode.h"
#include "ImageCodecTestSupport.h"
#include "JpxTestImages.h"

namespace kyv {
namespace Filters {
namespace {

using jpxtest::Bytes;

// Reads the filter dry, noting the most heap in use after each refill.
struct RowRead {
  Bytes bytes;
  size_t peak_heap = 0;
};

RowRead ReadRows(const Bytes& data, Int32 expected, size_t size_hint = 0) {
  RowRead out;
  // The result's own growth is not the decoder's.
  out.bytes.reserve(size_hint);
  const size_t before = mallinfo2().uordblks;
  JPXDecode d(imgtest::SourceOf(data), expected, false, 8, false);
  while (UInt32 n = d.Size()) {
    const size_t in_use = mallinfo2().uordblks;
    if (in_use > before) out.peak_heap = std::max(out.peak_heap, in_use - before);
    out.bytes.insert(out.bytes.end(), d.Begin(), d.Begin() + n);
    d.Consume(n);
  }
  return out;
}

// One pixel of an interleaved 8-bit result.
UInt8 At(const Bytes& b, int width, int comps, int x, int y, int c) {
  return b[(static_cast<size_t>(y) * width + x) * comps + c];
}

// An image of several bands (about 4 million samples each) comes out exactly
// as encoded on both paths, single-tiled and tiled, while the decoder holds
// far less than the whole image in 32-bit samples besides its two copies of
// the compressed data (the source's and its own).
TEST(JPXBandDecodeTest, LargeImagesAreDecodedBandByBand) {
  const int w = 1024, h = 4000;
  const auto planes = jpxtest::Planes(3, w, h);
  const Bytes expected = jpxtest::Interleave(planes, w, h);
  const size_t whole_image_samples = size_t(w) * h * 3 * sizeof(Int32);
  for (int tile : {0, 768}) {
    SCOPED_TRACE(tile);
    jpxtest::Options o;
    o.tile = tile;
    const Bytes cs = jpxtest::Encode(planes, w, h, o);
    ASSERT_FALSE(cs.empty());

    const RowRead stripes = ReadRows(cs, 3, expected.size());
    EXPECT_EQ(stripes.bytes, expected);
    EXPECT_LT(stripes.peak_heap, 2 * cs.size() + whole_image_samples / 2);
    if (tile) continue;

    // No component count: the composition path renders RGB rows.
    const RowRead rows = ReadRows(cs, -1, expected.size());
    ASSERT_EQ(rows.bytes.size(), expected.size());
    for (int y : {0, 1343, 1344, 1345, 2687, 2688, 3999}) {
      for (int x : {0, 500, 1023}) {
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(At(rows.bytes, w, 3, x, y, c), At(expected, w, 3, x, y, c))
              << "x " << x << " y " << y << " c " << c;
        }
      }
    }
    EXPECT_LT(rows.peak_heap, 2 * cs.size() + whole_image_samples / 2);
  }
}

// Subsampled chroma across band edges: every row is still sampled from its
// own chroma row.
TEST(JPXBandDecodeTest, SubsampledComponentsStayAlignedAcrossBands) {
  const int w = 3000, h = 1200;
  jpxtest::Options o;
  o.dx = {1, 1, 1};
  o.dy = {1, 2, 2};
  std::vector<std::vector<int>> planes(3);
  planes[0].assign(size_t(w) * h, 128);
  for (int c = 1; c < 3; ++c) {
    planes[c].resize(size_t(w) * (h / 2));
    for (int y = 0; y < h / 2; ++y) {
      for (int x = 0; x < w; ++x) planes[c][size_t(y) * w + x] = 128 + ((y % 7) - 3) * 10 * (c == 1 ? 1 : -1);
    }
  }
  const Bytes cs = jpxtest::Encode(planes, w, h, o);
  ASSERT_FALSE(cs.empty());
  const RowRead rows = ReadRows(cs, 3);
  ASSERT_EQ(rows.bytes.size(), size_t(w) * h * 3);
  // Rows 2k and 2k + 1 share chroma row k, so they are equal; rows of
  // different chroma differ.
  for (int y = 0; y + 1 < h; y += 2) {
    ASSERT_EQ(At(rows.bytes, w, 3, 5, y, 0), At(rows.bytes, w, 3, 5, y + 1, 0)) << y;
    ASSERT_EQ(At(rows.bytes, w, 3, 5, y, 2), At(rows.bytes, w, 3, 5, y + 1, 2)) << y;
  }
  EXPECT_NE(At(rows.bytes, w, 3, 5, 0, 0), At(rows.bytes, w, 3, 5, 2, 0));
}

// A tile part whose stated length runs far past the end of the data (a
// fuzz-found input made the codec ask for 4 GiB) decodes from what is there.
TEST(JPXBandDecodeTest, TilePartLengthsPastTheEndAreCut) {
  const int w = 24, h = 16;
  const auto planes = jpxtest::Planes(3, w, h);
  Bytes cs = jpxtest::Encode(planes, w, h);
  ASSERT_FALSE(cs.empty());
  size_t sot = 0;
  for (size_t i = 2; i + 4 < cs.size(); ++i) {
    if (cs[i] == 0xFF && cs[i + 1] == 0x90 && cs[i + 2] == 0x00 && cs[i + 3] == 0x0A) {
      sot = i;
      break;
    }
  }
  ASSERT_NE(sot, 0u);
  cs[sot + 6] = 0xFC;  // Psot's top byte: about 4 GiB
  const RowRead rows = ReadRows(cs, 3);
  EXPECT_EQ(rows.bytes, jpxtest::Interleave(planes, w, h));
  EXPECT_LT(rows.peak_heap, size_t(1) << 24);
}

// A JPX file of two code streams: the first compositing layer registers
// the second, so that one is drawn.
Bytes TwoLayerJpx(const Bytes& first, const Bytes& second, int width, int height, bool creg) {
  using namespace jpxtest::detail;
  Bytes sig = {0x0D, 0x0A, 0x87, 0x0A};
  Bytes ftyp = {'j', 'p', 'x', ' ', 0, 0, 0, 0, 'j', 'p', 'x', ' ', 'j', 'p', '2', ' '};
  Bytes ihdr;
  Put32(ihdr, static_cast<UInt32>(height));
  Put32(ihdr, static_cast<UInt32>(width));
  Put16(ihdr, 3);
  ihdr.push_back(7);
  ihdr.push_back(7);
  ihdr.push_back(0);
  ihdr.push_back(0);
  Bytes colr = {1, 0, 0};
  Put32(colr, 16);
  Bytes header = Box("ihdr", ihdr);
  const Bytes colr_box = Box("colr", colr);
  header.insert(header.end(), colr_box.begin(), colr_box.end());
  // Layer 0 shows code stream 1; layer 1 shows code stream 0.
  auto layer = [&](UInt16 codestream) {
    Bytes body = Box("cgrp", colr_box);
    if (creg) {
      Bytes reg;
      Put16(reg, 1);
      Put16(reg, 1);
      Put16(reg, codestream);
      for (UInt8 v : {1, 1, 0, 0}) reg.push_back(v);
      const Bytes reg_box = Box("creg", reg);
      body.insert(body.end(), reg_box.begin(), reg_box.end());
    }
    return Box("jplh", body);
  };
  Bytes file = Box("jP  ", sig);
  for (const Bytes& b : {Box("ftyp", ftyp), Box("jp2h", header), layer(1), layer(0),
                         Box("jp2c", first), Box("jp2c", second)}) {
    file.insert(file.end(), b.begin(), b.end());
  }
  return file;
}

TEST(JPXBandDecodeTest, JpxFilesShowTheirFirstCompositingLayer) {
  const int w = 40, h = 30;
  auto solid = [&](int r, int g, int b) {
    return std::vector<std::vector<int>>{std::vector<int>(w * h, r), std::vector<int>(w * h, g),
                                         std::vector<int>(w * h, b)};
  };
  const Bytes green = jpxtest::Encode(solid(0, 200, 0), w, h);
  const Bytes red = jpxtest::Encode(solid(220, 10, 0), w, h);
  ASSERT_FALSE(green.empty());
  ASSERT_FALSE(red.empty());

  const Bytes registered = TwoLayerJpx(green, red, w, h, true);
  for (Int32 expected : {3, -1}) {
    SCOPED_TRACE(expected);
    const RowRead rows = ReadRows(registered, expected);
    ASSERT_EQ(rows.bytes.size(), size_t(w) * h * 3);
    EXPECT_EQ(At(rows.bytes, w, 3, 0, 0, 0), 220);
    EXPECT_EQ(At(rows.bytes, w, 3, w - 1, h - 1, 1), 10);
  }
  JPXImageProperties props;
  ASSERT_TRUE(JPXDecode::GetImagePropertiesWithOffset(imgtest::SourceOf(registered), 0, props));
  EXPECT_EQ(props.width, w);
  EXPECT_EQ(props.num_components, 3);

  // Without a registration the first layer shows the first code stream.
  const RowRead plain = ReadRows(TwoLayerJpx(green, red, w, h, false), 3);
  ASSERT_EQ(plain.bytes.size(), size_t(w) * h * 3);
  EXPECT_EQ(At(plain.bytes, w, 3, 3, 3, 1), 200);
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
