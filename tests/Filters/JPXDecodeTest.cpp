/*
 * Checks the JPX decoding filter against pictures that the fixtures encode on the spot, so the
 * expected bytes are known exactly. Decode drives a filter through its Size, Begin and Consume
 * cycle and keeps the window sizes as well as the data, because the tests tell stripe delivery
 * from row delivery by those sizes. Other tests feed rewritten, cut or damaged data and pin the
 * exception text, then cover the image property queries, the compressor's round trip and the
 * deferred error handlers.
 */
#include "Filters/JPXDecode.h"

#include <gtest/gtest.h>


#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "Filters/JPXEncode.h"
#include "Filters/MemoryFilter.h"
#include "ImageCodecTestSupport.h"
#include "JpxTestImages.h"

namespace kyv {
namespace Filters {
namespace {

using jpxtest::Bytes;

// The window sizes in delivery order, and the same windows joined into one buffer.
struct Decoded {
  std::vector<UInt32> windows;
  Bytes bytes;
};

Decoded Decode(const Bytes& data, Int32 expected, bool extra = false, Int32 bpc = 8,
               bool rescale = false) {
  JPXDecode d(imgtest::SourceOf(data), expected, extra, bpc, rescale);
  Decoded out;
  // Size reports how many bytes are ready at Begin, and zero ends the data. Consuming the whole
  // window lets the next Size call bring up the following one.
  while (UInt32 n = d.Size()) {
    out.windows.push_back(n);
    out.bytes.insert(out.bytes.end(), d.Begin(), d.Begin() + n);
    d.Consume(n);
  }
  // The end must be stable: asking again after a zero still gives zero.
  EXPECT_EQ(d.Size(), 0u);
  return out;
}

// Size is never called here, so the exception has to come from the constructor itself and not from
// the first read. An exception of another type is not caught and fails the test.
void ExpectConstructorError(const Bytes& data, const char* message) {
  try {
    JPXDecode d(imgtest::SourceOf(data), 3, false, 8, false);
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), message);
  }
}

// The picture takes 700 * 600 * 3 = 1,260,000 bytes, more than one stripe and less than two. The
// first window must hold whole rows of 2100 bytes.
TEST(JPXDecodeTest, RawCodeStreamTakesTheStripePathInStripes) {
  const int w = 700, h = 600;
  const auto planes = jpxtest::Planes(3, w, h);
  const Bytes cs = jpxtest::Encode(planes, w, h);
  ASSERT_FALSE(cs.empty());
  const Decoded d = Decode(cs, 3);
  EXPECT_EQ(d.bytes, jpxtest::Interleave(planes, w, h));
  // Stripes of about a megabyte; the last one shorter.
  ASSERT_EQ(d.windows.size(), 2u);
  EXPECT_EQ(d.windows[0] % (3 * w), 0u);
  EXPECT_LT(d.windows[1], d.windows[0]);
}

TEST(JPXDecodeTest, JP2FilesDeliverTheirComponents) {
  struct Case {
    int n;
    OPJ_COLOR_SPACE space;
  } cases[] = {{3, OPJ_CLRSPC_SRGB}, {1, OPJ_CLRSPC_GRAY}, {4, OPJ_CLRSPC_CMYK}};
  for (const auto& c : cases) {
    const auto planes = jpxtest::Planes(c.n, 37, 23);
    jpxtest::Options o;
    o.jp2 = true;
    o.space = c.space;
    Bytes jp2 = jpxtest::Encode(planes, 37, 23, o);
    ASSERT_FALSE(jp2.empty());
    // The decoder needs a colour space value in the file to recognise four components as CMYK, so
    // the box is patched after encoding.
    if (c.space == OPJ_CLRSPC_CMYK) jpxtest::SetEnumeratedColourSpace(jp2, 12);
    EXPECT_EQ(Decode(jp2, c.n).bytes, jpxtest::Interleave(planes, 37, 23)) << c.n;
  }
}

// The index plane cycles through 0, 1, 2, 3, so pixel 3 must come out as 9, 99, 199. One component
// in the file becomes three in the output, delivered as 12 windows of 90 bytes, one per row.
TEST(JPXDecodeTest, PaletteFileIsRenderedToRgbRows) {
  const int w = 30, h = 12;
  std::vector<std::vector<int>> index(1, std::vector<int>(w * h));
  for (int i = 0; i < w * h; ++i) index[0][i] = i % 4;
  const std::vector<std::array<UInt8, 3>> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 99, 199}};
  const Bytes file = jpxtest::PaletteJP2(jpxtest::Encode(index, w, h), w, h, palette);
  const Decoded d = Decode(file, 3);
  EXPECT_EQ(d.windows, std::vector<UInt32>(h, 3 * w));
  ASSERT_EQ(d.bytes.size(), 3u * w * h);
  for (int i = 0; i < w * h; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(d.bytes[3 * i + c], palette[i % 4][c]) << i;
  }
}

TEST(JPXDecodeTest, LowPrecisionIsRescaledWhenAsked) {
  std::vector<std::vector<int>> plane(1, std::vector<int>{0, 15, 7, 1});
  jpxtest::Options options;
  options.precision = 4;
  const Bytes cs = jpxtest::Encode(plane, 4, 1, options);
  // Rescaling fills the low four bits with ones: v becomes 16 * v + 15, so 0 gives 15, 7 gives 127
  // and 15 gives 255. Without it the four-bit values come through unchanged, one per byte.
  EXPECT_EQ(Decode(cs, 1, false, 4, true).bytes, (Bytes{15, 255, 127, 31}));
  EXPECT_EQ(Decode(cs, 1, false, 4, false).bytes, (Bytes{0, 15, 7, 1}));
  // Eight bits asked for: the samples widen by shifting.
  EXPECT_EQ(Decode(cs, 1, false, 8, false).bytes, (Bytes{0, 240, 112, 16}));
}

// The two chroma planes are 8 x 4, a quarter of the 16 x 8 luma plane, and must be scaled up
// before the pixels can be put together. The constant value 128 makes the result independent of
// how the upsampling interpolates.
TEST(JPXDecodeTest, SubsampledComponentsTakeTheCompositionPath) {
  const int w = 16, h = 8;
  jpxtest::Options o;
  o.dx = {1, 2, 2};
  o.dy = {1, 2, 2};
  std::vector<std::vector<int>> planes = {std::vector<int>(w * h, 128), std::vector<int>(w * h / 4, 128),
                                          std::vector<int>(w * h / 4, 128)};
  const Decoded d = Decode(jpxtest::Encode(planes, w, h, o), 3);
  EXPECT_EQ(d.windows, std::vector<UInt32>(h, 3 * w));
  // Neutral YCC is gray.
  EXPECT_EQ(d.bytes, Bytes(3 * w * h, 128));
}

TEST(JPXDecodeTest, CompositionPathRendersGrayAndTheExtraChannel) {
  const auto planes = jpxtest::Planes(2, 9, 5);  // gray and alpha
  const Bytes cs = jpxtest::Encode(planes, 9, 5);
  // No component count from the dictionary: rendered to RGB.
  const Decoded rgb = Decode(cs, -1);
  ASSERT_EQ(rgb.bytes.size(), 3u * 9 * 5);
  for (size_t i = 0; i < 9 * 5; ++i) {
    EXPECT_EQ(rgb.bytes[3 * i], planes[0][i]);
    EXPECT_EQ(rgb.bytes[3 * i + 2], planes[0][i]);
  }
  const Decoded extra = Decode(cs, -1, true);
  // A row is 36 bytes: 27 of interleaved RGB for nine pixels, then nine bytes of the extra
  // channel. Byte 27 is therefore the first alpha sample of the first row.
  EXPECT_EQ(extra.windows, std::vector<UInt32>(5, 4 * 9));
  EXPECT_EQ(extra.bytes[3 * 9], planes[1][0]);  // the row's tail holds the extra channel
}

TEST(JPXDecodeTest, UnreadableDataThrowsFromTheConstructor) {
  ExpectConstructorError(Bytes{1, 2, 3}, "unable to read JPX codestream");
  ExpectConstructorError(Bytes(100, 0x55), "unable to read JPX codestream");
  // A missing source is reported apart from bad data, with its own message and the name of the
  // checked argument as the condition.
  try {
    JPXDecode d(nullptr, 3, false, 8, false);
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "null source filter");
    EXPECT_STREQ(e.GetCondition(), "attached_filter");
  }
}

TEST(JPXDecodeTest, HugeImagesAreRefusedBeforeDecoding) {
  // A valid code stream whose size marker is rewritten to 100000 x 100000.
  Bytes cs = jpxtest::Encode(jpxtest::Planes(1, 8, 8), 8, 8);
  ASSERT_GE(cs.size(), 20u);
  // In a raw code stream the image width and height are big-endian 32-bit fields at offsets 8 and
  // 12. The bytes 00 01 86 A0 spell 100000.
  for (int at : {8, 12}) {
    cs[at] = 0x00;
    cs[at + 1] = 0x01;
    cs[at + 2] = 0x86;
    cs[at + 3] = 0xA0;
  }
  ExpectConstructorError(cs, "unable to read JPX codestream");
}

TEST(JPXDecodeTest, TinyCodeBlocksOverALargeImageAreRefusedBeforeDecoding) {
  // 16000 x 16000 samples is within the image cap, but code blocks of 4 x 4
  // would make the codec build some sixteen million records first.
  Bytes cs = jpxtest::Encode(jpxtest::Planes(1, 8, 8), 8, 8);
  ASSERT_GE(cs.size(), 60u);
  auto put32 = [&](size_t at, UInt32 v) {
    for (int i = 0; i < 4; ++i) cs[at + i] = static_cast<UInt8>(v >> (24 - 8 * i));
  };
  // The tile size at offsets 24 and 28 grows along with the image, which keeps the picture a
  // single tile. Otherwise the count of tiles, and not of code blocks, could be the reason for the
  // refusal.
  for (size_t at : {8, 12, 24, 28}) put32(at, 16000);  // image and tile size
  size_t cod = 0;
  // Looks for the coding style marker FF 52, starting behind the first two markers. Zero can
  // therefore stand for not found.
  for (size_t at = 4; at + 1 < cs.size(); ++at) {
    if (cs[at] == 0xFF && cs[at + 1] == 0x52) {
      cod = at;
      break;
    }
  }
  ASSERT_NE(cod, 0u);
  // Behind the marker and its length (4 bytes) come five bytes of style, progression, layers and
  // component transform, then the number of decomposition levels. The two exponents follow, stored
  // less two, so 0 means 2^2 = 4 samples.
  cs[cod + 4 + 5 + 1] = 0;  // code-block width exponent
  cs[cod + 4 + 5 + 2] = 0;  // and height
  ExpectConstructorError(cs, "unable to read JPX codestream");
}

TEST(JPXDecodeTest, TruncatedAndDamagedDataNeverThrowWhileReading) {
  // The fixed seed repeats the same damage sequence on every run with the same library, so a
  // failure can be reproduced.
  std::mt19937 rng(11);
  jpxtest::Options jp2;
  jp2.jp2 = true;
  jp2.space = OPJ_CLRSPC_SRGB;
  jpxtest::Options tiled;
  tiled.tile = 16;
  const Bytes sources[] = {
      jpxtest::Encode(jpxtest::Planes(3, 64, 48), 64, 48),
      jpxtest::Encode(jpxtest::Planes(3, 64, 48), 64, 48, jp2),
      jpxtest::Encode(jpxtest::Planes(1, 64, 48), 64, 48, tiled),
  };
  for (const Bytes& good : sources) {
    // Cuts at one third, at two thirds and just before the last byte. A cut file may decode or be
    // refused, but a refusal must carry the one known message.
    for (size_t keep : {good.size() / 3, good.size() * 2 / 3, good.size() - 1}) {
      const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep));
      try {
        Decode(cut, 3);
      } catch (const Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "unable to read JPX codestream");
      }
    }
    for (int trial = 0; trial < 150; ++trial) {
      const Bytes bad = imgtest::Damage(good, rng, 1 + trial % 8);
      // The same damaged bytes are read with a given component count and with -1, since the two
      // can take different ways through the decoder. Odd trials also ask for the extra channel.
      for (Int32 expected : {3, -1}) {
        try {
          JPXDecode d(imgtest::SourceOf(bad), expected, trial % 2, 8, false);
          imgtest::Drain(d, size_t(1) << 24);
        } catch (const Common::Exception& e) {
          const std::string m = e.GetMessage();
          EXPECT_TRUE(m == "unable to read JPX codestream" || m == "Invalid JPXDecode buffer size requested")
              << m;
        }
      }
    }
  }
}

TEST(JPXDecodeTest, CorpusImages) {
  KYV_REQUIRE_CORPUS();
  struct Stream {
    const char* file;
    int object;
    Int32 components;
    // Expected output size, width * height * 3. The entry with -1 components must also arrive as
    // RGB.
    size_t bytes;
  } streams[] = {
      {"pdfjs-red_stamp.pdf", 18, 3, 100u * 100 * 3},
      {"pdfjs-issue19326.pdf", 8, -1, 551u * 337 * 3},
      {"pdfjs-jpx_smaskindata.pdf", 5, 3, 2u * 1 * 3},
  };
  for (const auto& s : streams) {
    const Bytes data = imgtest::CorpusStream(s.file, s.object);
    ASSERT_FALSE(data.empty()) << s.file;
    EXPECT_EQ(Decode(data, s.components).bytes.size(), s.bytes) << s.file;
  }
}

TEST(JPXDecodeTest, ImagePropertiesClassifyTheColourSpace) {
  struct Case {
    bool jp2;
    int n;
    OPJ_COLOR_SPACE space;
    Int32 classification;
  } cases[] = {
      {false, 3, OPJ_CLRSPC_UNSPECIFIED, 5}, {true, 3, OPJ_CLRSPC_SRGB, 2},
      {true, 1, OPJ_CLRSPC_GRAY, 3},         {true, 4, OPJ_CLRSPC_CMYK, 1},
      {true, 3, OPJ_CLRSPC_SYCC, 0},
  };
  for (const auto& c : cases) {
    jpxtest::Options o;
    o.jp2 = c.jp2;
    o.space = c.space;
    Bytes data = jpxtest::Encode(jpxtest::Planes(c.n, 10, 6), 10, 6, o);
    if (c.space == OPJ_CLRSPC_CMYK) jpxtest::SetEnumeratedColourSpace(data, 12);
    JPXImageProperties props;
    // Each query gets a fresh source, so neither depends on where the other stopped reading.
    ASSERT_TRUE(JPXDecode::GetImagePropertiesWithOffset(imgtest::SourceOf(data), 0, props));
    EXPECT_EQ(props.width, 10);
    EXPECT_EQ(props.height, 6);
    EXPECT_EQ(props.num_components, c.n);
    EXPECT_EQ(props.bit_depth, 8);
    EXPECT_EQ(props.classification, c.classification) << c.n << " " << c.space;
    // The public figures give sYCC as RGB; direct delivery still refuses it.
    Int32 w = 0, h = 0, comps = 0, channels = 0, bpc = 0, colour = -1;
    ASSERT_TRUE(JPXDecode::GetImageParameters(imgtest::SourceOf(data), w, h, comps, channels, bpc, colour));
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(comps, c.n);
    EXPECT_EQ(bpc, 8);
    EXPECT_EQ(colour, c.space == OPJ_CLRSPC_SYCC ? 2 : c.classification) << c.n << " " << c.space;
  }
}

TEST(JPXEncodeTest, CompressedImagesDecodeBackExactly) {
  for (int n : {1, 3, 4}) {
    const int w = 45, h = 31;
    const Bytes pixels = jpxtest::Interleave(jpxtest::Planes(n, w, h), w, h);
    auto src = imgtest::SourceOf(pixels);
    // The reader gets a bare pointer while src keeps ownership, so src has to outlive the reader.
    FilterReader reader(src.get());
    std::unique_ptr<MemoryFilter> out = JPX::JPXCompress(reader, w, h, n, false, JPX::JPXColorDescription());
    out->SetAsInputFilter();
    const Bytes file = imgtest::Drain(*out);
    ASSERT_GT(file.size(), 12u);
    // A JP2 file opens with a box whose four-byte length comes before its type, hence the type at
    // offset 4. This proves that the compressor writes a JP2 file and not a raw code stream.
    EXPECT_EQ(std::string(file.begin() + 4, file.begin() + 8), "jP  ");
    EXPECT_EQ(Decode(file, n).bytes, pixels) << n;
    JPXImageProperties props;
    ASSERT_TRUE(JPXDecode::GetImagePropertiesWithOffset(imgtest::SourceOf(file), 0, props));
    EXPECT_EQ(props.classification, n == 1 ? 3 : n == 3 ? 2 : 1) << n;
  }
}

TEST(JPXErrorHandlerTest, ErrorsAreRaisedOnlyAfterTheCodecReturns) {
  JPXErrorHandler decoding;
  // Delivering a message records the error without throwing, so no exception has to pass through
  // the codec's own frames. RaiseIfError throws later, with a fixed text in place of the delivered
  // one.
  JPXMessage::Deliver("codec trouble", &decoding);
  EXPECT_TRUE(decoding.ErrorRaised());
  try {
    decoding.RaiseIfError();
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "JPXDecode: An error occurred reading the image");
    EXPECT_STREQ(e.GetCondition(), "!m_should_raise_message_exception");
  }
  // The first throw cleared the recorded error, so a second call is quiet.
  EXPECT_NO_THROW(decoding.RaiseIfError());
  JPXErrorHandler quiet(false);
  JPXMessage::Deliver("dropped", &quiet);
  EXPECT_NO_THROW(quiet.RaiseIfError());

  JPX::JPXErrorHandler encoding;
  // A flush with false does not count as an error; the flush with true further down, which ends a
  // message, does.
  encoding.flush(false);
  EXPECT_NO_THROW(encoding.RaiseIfError());
  encoding.put_text("codec trouble");
  encoding.flush(true);
  try {
    encoding.RaiseIfError();
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "JPXDecode: An error occurred reading the image");
    EXPECT_STREQ(e.GetCondition(), "false");
  }
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
