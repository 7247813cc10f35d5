/*
 * Checks how raw samples, already encoded data and decoded-image colour information become PDF
 * image streams and colour spaces. Where a document is needed, a small one is built with
 * PdfBuilder and the new objects are created inside it. Helpers read a stream either as stored, to
 * recognise an encoder by its header bytes, or decoded, to compare it with the input samples. The
 * widest test runs a table of encoder hints; later ones cover the JBIG2 queue, rejected arguments
 * and the PNG and JPEG writers, which work without a document.
 */
#include "PDF/Image/ImageCreation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/ImageWriters.h"
#include "PDF/ColorSpace.h"
#include "PDF/ContentTestKit.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OpenedPdf;
using testing::PdfBuilder;

// `count` distinct colours, one pixel each, in a row.
std::vector<UChar> Colours(int count) {
  std::vector<UChar> rgb;
  for (int i = 0; i < count; ++i) {
    rgb.push_back(static_cast<UChar>(i & 0xFF));
    // The high byte goes into the second channel, so colour 256 is (0, 1, 7) and stays distinct
    // from colour 0, which is (0, 0, 7).
    rgb.push_back(static_cast<UChar>(i >> 8));
    rgb.push_back(7);
  }
  return rgb;
}

// Returns the bytes as stored, with the encoding still in place, so that tests can look at the
// encoder's own header. DecodedData is the counterpart that undoes the filter.
std::string RawData(SDF::Obj* stream) {
  std::unique_ptr<Filters::Filter> f = stream->GetRawStream(false);
  Filters::FilterReader r(f.get());
  std::vector<UInt8> bytes;
  r.ReadAll(bytes);
  return std::string(bytes.begin(), bytes.end());
}

// A blank one-page document for new objects to be added to. Object 4 is an indexed space with two
// entries, black at 0 and white at 1. Get() hands out a pointer reached through pdf, so the Doc
// has to stay alive while that pointer is used.
struct Doc {
  Doc() {
    PdfBuilder b;
    b.SetPage("");
    b.Set(4, "[/Indexed /DeviceRGB 1 <000000FFFFFF>]");
    pdf = std::make_unique<OpenedPdf>(b);
  }
  SDF::SDFDoc* Get() { return pdf->m_doc->GetSDFDoc(); }
  std::unique_ptr<OpenedPdf> pdf;
};

TEST(ImageCreationTest, PalettesHoldUpTo256Colours) {
  struct Case {
    int colours;
    Int32 want;
    Int32 bits;
  };
  // Three colours would fit in 2 bits, but 4 are expected. With 257 colours the result is 0 and
  // the bit depth is not checked.
  for (const Case& c : {Case{1, 1, 1}, Case{3, 3, 4}, Case{256, 256, 8}, Case{257, 0, 8}}) {
    const std::vector<UChar> rgb = Colours(c.colours);
    std::vector<UChar> palette, packed;
    Int32 bits = 0;
    EXPECT_EQ(BuildPalette(rgb.data(), c.colours, 1, palette, packed, bits), c.want) << c.colours;
    if (c.want > 0) {
      EXPECT_EQ(bits, c.bits);
      // The palette is sized for the full bit depth, not for the colours used: 3 colours at 4 bits
      // give 3 << 4 = 48 bytes. Their indices take 12 bits, which round up to 2 packed bytes.
      EXPECT_EQ(palette.size(), size_t(3) << bits);
      EXPECT_EQ(packed.size(), (size_t(bits) * c.colours + 7) / 8);
    } else {
      EXPECT_TRUE(packed.empty());
    }
  }
}

TEST(ImageCreationTest, PngStreamsUseAPaletteWhenTheColoursAllow) {
  Doc doc;
  for (int colours : {1, 256, 257}) {
    const std::vector<UChar> rgb = Colours(colours);
    Filters::ExtBufInputFilter in(rgb.data(), static_cast<UInt32>(rgb.size()));
    Filters::FilterReader reader(&in);
    SDF::Obj* stream = CreatePNGImageStream(doc.Get(), reader, colours, 1);
    ASSERT_NE(stream, nullptr);
    const std::string png = RawData(stream);
    // Guards the fixed offsets below. Bit depth sits at 24 after the 8-byte signature, the chunk's
    // 4-byte length and 4-byte type, and 4 bytes each of width and height.
    ASSERT_GT(png.size(), 26u);
    // The PNG signature starts with a non-letter byte, so the name is read from offset 1.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // IHDR: bit depth at 24, colour type at 25 (3 palette, 2 RGB).
    EXPECT_EQ(png[25], colours <= 256 ? 3 : 2) << colours;
    EXPECT_EQ(png[24], colours == 1 ? 1 : 8) << colours;
  }
  // Too few pixels in the source: nothing is made.
  const std::vector<UChar> few(5, 0);
  // A 2 by 1 RGB image needs 6 bytes and the source has 5.
  Filters::ExtBufInputFilter in(few.data(), 5);
  Filters::FilterReader reader(&in);
  EXPECT_EQ(CreatePNGImageStream(doc.Get(), reader, 2, 1), nullptr);
}

TEST(ImageCreationTest, JpegStreamsForColourSpacesJpegCarries) {
  Doc doc;
  std::vector<UChar> rgb(16 * 8 * 3, 128);
  {
    Filters::ExtBufInputFilter in(rgb.data(), static_cast<UInt32>(rgb.size()));
    Filters::FilterReader reader(&in);
    SDF::Obj* jpeg = detail::JPEGCompress(doc.Get(), reader, 16, 8, ColorSpace::CreateDeviceRGB(), 80);
    ASSERT_NE(jpeg, nullptr);
    const std::string data = RawData(jpeg);
    // The cast is needed because char may be signed, and 0xFF would then read as -1. FF D8 is the
    // marker that opens a JPEG stream.
    EXPECT_EQ(static_cast<UChar>(data[0]), 0xFF);
    EXPECT_EQ(static_cast<UChar>(data[1]), 0xD8);
  }
  {
    // 16 by 8 RGB pixels need 384 bytes, so a source of 10 runs out and the result is null, not an
    // exception.
    Filters::ExtBufInputFilter in(rgb.data(), 10);
    Filters::FilterReader reader(&in);
    EXPECT_EQ(detail::JPEGCompress(doc.Get(), reader, 16, 8, ColorSpace::CreateDeviceRGB(), 80),
              nullptr);
  }
  {
    Filters::ExtBufInputFilter in(rgb.data(), static_cast<UInt32>(rgb.size()));
    Filters::FilterReader reader(&in);
    ColorSpace indexed(doc.Get()->GetObj(4));
    // An indexed space is a valid request that JPEG cannot carry, so it returns null and the
    // caller can choose another encoder. A null space or an oversized image throws instead.
    EXPECT_EQ(detail::JPEGCompress(doc.Get(), reader, 16, 8, indexed, 80), nullptr);
    EXPECT_THROW(detail::JPEGCompress(doc.Get(), reader, 16, 8, ColorSpace(), 80),
                 Common::Exception);
    // 2^20 by 2^20 is 2^40 pixels, more than a 32-bit size can count, even before the three
    // components.
    EXPECT_THROW(detail::JPEGCompress(doc.Get(), reader, 1u << 20, 1u << 20,
                                      ColorSpace::CreateDeviceRGB(), 80),
                 Common::Exception);
  }
}

TEST(ImageCreationTest, EncodedDataKeepsItsBytesAndGetsItsFilter) {
  Doc doc;
  // Not real fax data, so getting it back unchanged shows that the bytes are stored without being
  // decoded.
  const std::string data = "abc";
  Filters::ExtBufInputFilter in(data.data(), 3);
  Filters::FilterReader reader(&in);
  SDF::Obj* g4 = CreateImageFromEncoded(doc.Get(), reader, 200, 100, 1, nullptr, e_image_ccitt_g4);
  EXPECT_STREQ(g4->FindObj("Filter")->GetName(), "CCITTFaxDecode");
  SDF::Obj* parms = g4->FindObj("DecodeParms");
  // A negative K selects Group 4 coding. With EndOfBlock false the decoder relies on Rows to know
  // where the image ends, so Rows has to be right.
  EXPECT_EQ(parms->FindObj("K")->GetNumber(), -1);
  EXPECT_EQ(parms->FindObj("Columns")->GetNumber(), 200);
  EXPECT_EQ(parms->FindObj("Rows")->GetNumber(), 100);
  EXPECT_FALSE(parms->FindObj("EndOfBlock")->GetBool());
  EXPECT_EQ(RawData(g4), "abc");

  Filters::ExtBufInputFilter in2(data.data(), 3);
  Filters::FilterReader reader2(&in2);
  SDF::Obj* plain =
      CreateImageFromEncoded(doc.Get(), reader2, 1, 1, 8, doc.Get()->GetObj(4), e_image_plain);
  EXPECT_EQ(plain->FindObj("Filter"), nullptr);
  EXPECT_STREQ(plain->FindObj("Subtype")->GetName(), "Image");
  EXPECT_TRUE(plain->FindObj("ColorSpace")->IsArray());

  Filters::ExtBufInputFilter in3(data.data(), 3);
  Filters::FilterReader reader3(&in3);
  // A mask has one bit per pixel, so 8 by 3 pixels take exactly the 3 bytes supplied.
  SDF::Obj* mask = CreateImageMask(doc.Get(), reader3, 8, 3);
  EXPECT_TRUE(mask->FindObj("ImageMask")->GetBool());
  // PDF does not allow a ColorSpace entry on an image mask.
  EXPECT_EQ(mask->FindObj("ColorSpace"), nullptr);
}

TEST(ImageCreationTest, ColourSpacesOfDecodedImages) {
  Doc doc;
  DecodedImageColor gray;
  EXPECT_EQ(CreateColorSpaceFromImg(doc.Get(), gray).GetImpl(),
            ColorSpace::CreateDeviceGray().GetImpl());

  DecodedImageColor palette;
  palette.model = 3;
  palette.has_alpha = true;
  palette.channels = 4;
  for (int i = 0; i < 256; ++i) {
    // Four bytes per entry, the last being alpha: 1024 bytes in all. The indexed space keeps only
    // the colour bytes, 256 * 3 = 768, and its highest index is 255.
    for (int k = 0; k < 4; ++k) palette.palette.push_back(static_cast<UChar>(i + k));
  }
  ColorSpace indexed = CreateColorSpaceFromImg(doc.Get(), palette);
  ASSERT_EQ(indexed.GetType(), ColorSpace::kIndexed);
  SDF::Obj* array = indexed.GetSDFObj();
  EXPECT_EQ(array->GetAt(2)->GetNumber(), 255);
  EXPECT_EQ(array->GetAt(3)->Size(), 768);

  DecodedImageColor icc;
  icc.model = 5;
  icc.has_alpha = true;
  icc.channels = 4;
  icc.icc_profile.assign(128, 0);
  ColorSpace based;
  try {
    based = CreateColorSpaceFromImg(doc.Get(), icc);
  } catch (const Common::Exception&) {
    // A profile that does not read may be refused; the objects are made.
  }
  SDF::SDFDoc* sdf = doc.Get();
  // The colour space array is expected to be the last object created, so it has the highest object
  // number. This finds it even when the call above threw.
  SDF::Obj* last = sdf->GetObj(sdf->XRefSize() - 1);
  ASSERT_TRUE(last->IsArray());
  EXPECT_STREQ(last->GetAt(0)->GetName(), "ICCBased");
  // N counts colour components only: 4 channels less the alpha.
  EXPECT_EQ(last->GetAt(1)->FindObj("N")->GetNumber(), 3);

  DecodedImageColor other;
  other.model = 9;
  EXPECT_TRUE(CreateColorSpaceFromImg(doc.Get(), other).IsNull());
}

std::string DecodedData(SDF::Obj* stream) {
  std::unique_ptr<Filters::Filter> f = stream->GetDecodedStream();
  Filters::FilterReader r(f.get());
  std::vector<UInt8> bytes;
  r.ReadAll(bytes);
  return std::string(bytes.begin(), bytes.end());
}

// Filter may be a single name or an array of names; for an array the first entry is reported. An
// image without a Filter is handled separately, as the /RAW rows need.
std::string FilterOf(SDF::Obj* image) {
  SDF::Obj* f = image->FindObj("Filter");
  if (!f) return "";
  if (f->IsArray()) f = f->GetAt(0);
  return f->GetName();
}

// The zlib header's level field: 0x9C default, 0xDA 9, 0x5E 3 to 5.
int FlateLevelByte(SDF::Obj* image) {
  const std::string raw = RawData(image);
  // Data too short to have the byte gives -1, which fails the comparison, since only rows with a
  // level of 0 or more are compared.
  return raw.size() > 1 ? static_cast<UChar>(raw[1]) : -1;
}

TEST(ImageCreationTest, EncoderHintsChooseTheCompression) {
  struct Case {
    const char* hints;  // PDF text, empty for none
    Int32 bpc;
    int space;          // 0 gray, 1 RGB, 2 indexed, 3 Lab
    const char* filter;
    int level_byte;     // -1: not checked
  };
  // Hints that do not apply fall back to the defaults: DCT for 8-bit gray or RGB, Flate at level 9
  // for indexed, Lab or low bit depths. Names are case-sensitive, and /Flate counts only inside an
  // array, while /RAW also works as a bare name. A stray entry after /Level 3 makes the level
  // revert to the default, hence 0x9C and not 0x5E.
  const Case cases[] = {
      {"", 8, 1, "DCTDecode", -1},
      {"", 8, 2, "FlateDecode", 0xDA},
      {"", 1, 0, "FlateDecode", 0xDA},
      {"[/Flate /Level 3]", 8, 1, "FlateDecode", 0x5E},
      {"[/Flate /Level 3 /Foo]", 8, 1, "FlateDecode", 0x9C},
      {"[/Flate]", 8, 1, "FlateDecode", 0x9C},
      {"[/JPEG /Quality 50]", 4, 0, "FlateDecode", 0xDA},
      {"[/JPEG /Quality 50]", 8, 0, "DCTDecode", -1},
      {"/JBIG2", 8, 0, "DCTDecode", -1},
      {"[/JP2]", 8, 3, "FlateDecode", 0xDA},
      {"[/JP2]", 8, 1, "JPXDecode", -1},
      {"[/JPEG2000]", 8, 0, "JPXDecode", -1},
      {"/RAW", 4, 0, "", -1},
      {"[/RAW]", 8, 1, "", -1},
      {"[/CCITT]", 1, 0, "CCITTFaxDecode", -1},
      {"[/TMPPNG]", 8, 1, "PNGCompress", -1},
      {"/Flate", 8, 1, "DCTDecode", -1},
      {"[/flate]", 8, 1, "DCTDecode", -1},
  };
  for (const Case& c : cases) {
    PdfBuilder b;
    b.SetPage("");
    b.Set(4, "[/Indexed /DeviceRGB 1 <000000FFFFFF>]");
    b.Set(5, "[/Lab << /WhitePoint [0.9505 1 1.089] >>]");
    // The hint is wrapped in a dictionary so that a bare name and an array can both be written as
    // the value of H.
    b.Set(6, std::string("<< /H ") + (c.hints[0] ? c.hints : "null") + " >>");
    OpenedPdf pdf(b);
    SDF::SDFDoc* doc = pdf.m_doc->GetSDFDoc();
    ColorSpace spaces[] = {ColorSpace::CreateDeviceGray(), ColorSpace::CreateDeviceRGB(),
                           ColorSpace(doc->GetObj(4)), ColorSpace(doc->GetObj(5))};
    const ColorSpace& cs = spaces[c.space];
    const Int32 comps = cs.GetComponentNum();
    const Int32 width = 16, height = 8;
    // Rows are padded to whole bytes before multiplying by the height. 16 gray pixels at 1 bit
    // make 2 bytes a row and 16 in all; 8-bit RGB makes 48 a row and 384 in all.
    const size_t size = (size_t(width) * comps * c.bpc + 7) / 8 * height;
    std::vector<UChar> samples(size);
    for (size_t i = 0; i < size; ++i) samples[i] = static_cast<UChar>(i * 37);
    // The palette's highest index is 1, so the patterned samples would point outside it.
    if (c.space == 2) std::fill(samples.begin(), samples.end(), 1);
    SDF::Obj* hints = c.hints[0] ? doc->GetObj(6)->FindObj("H") : nullptr;
    SDF::Obj* image = CreateImage(doc, samples.data(), size, width, height, c.bpc, cs, hints);
    ASSERT_NE(image, nullptr) << c.hints;
    EXPECT_EQ(FilterOf(image), c.filter) << c.hints << " bpc " << c.bpc << " space " << c.space;
    if (c.level_byte >= 0) {
      EXPECT_EQ(FlateLevelByte(image), c.level_byte) << c.hints;
    }
    EXPECT_STREQ(image->FindObj("Subtype")->GetName(), "Image");
    EXPECT_EQ(image->FindObj("Width")->GetNumber(), width);
    EXPECT_EQ(image->FindObj("Height")->GetNumber(), height);
    EXPECT_EQ(image->FindObj("BitsPerComponent")->GetNumber(), c.bpc);
    ASSERT_NE(image->FindObj("ColorSpace"), nullptr);
    const std::string filter = c.filter;
    // Lossless encoders give the samples back.
    if (filter == "FlateDecode" || filter.empty() || filter == "CCITTFaxDecode") {
      // DCT is lossy, so its rows have no such comparison; for them the filter name and the
      // dictionary entries are checked.
      EXPECT_EQ(DecodedData(image), std::string(samples.begin(), samples.end())) << c.hints;
    }
    if (filter.empty()) {
      EXPECT_EQ(RawData(image).size(), size);
    }
    if (filter == "CCITTFaxDecode") {
      SDF::Obj* parms = image->FindObj("DecodeParms");
      ASSERT_NE(parms, nullptr);
      EXPECT_EQ(parms->FindObj("Columns")->GetNumber(), width);
      EXPECT_EQ(parms->FindObj("Rows")->GetNumber(), height);
      EXPECT_EQ(parms->FindObj("K")->GetNumber(), -1);
      EXPECT_TRUE(parms->FindObj("BlackIs1")->GetBool());
      EXPECT_FALSE(parms->FindObj("EndOfBlock")->GetBool());
    }
    if (filter == "JPXDecode") {
      const std::string raw = RawData(image);
      ASSERT_GT(raw.size(), 12u);
      // A JP2 file opens with a 12-byte signature box: a 4-byte length, then this type with its
      // two trailing spaces.
      EXPECT_EQ(raw.substr(4, 4), "jP  ");
    }
    if (filter == "PNGCompress") {
      EXPECT_EQ(RawData(image).substr(1, 3), "PNG");
    }
  }
}

// A JBIG2 hint on a 1-bit image does not encode it at once. CreateImage stores the image as Flate
// and adds it to the document's queue, which the save works through. SharePages sets the batch
// size and Threshold the matching threshold, both on the document rather than on the image.
TEST(ImageCreationTest, Jbig2HintsQueueTheImageAndSetTheDocumentsSettings) {
  PdfBuilder b;
  b.SetPage("");
  b.Set(6, "<< /H [/JBIG2 /SharePages 10 /Threshold 0.8] /N /JBIG2 >>");
  OpenedPdf pdf(b);
  SDF::SDFDoc* doc = pdf.m_doc->GetSDFDoc();
  // 16 pixels at 1 bit are 2 bytes a row, for 8 rows.
  std::vector<UChar> bits(2 * 8, 0xA5);
  SDF::Obj* image = CreateImage(doc, bits.data(), bits.size(), 16, 8, 1,
                                ColorSpace::CreateDeviceGray(), doc->GetObj(6)->FindObj("H"));
  EXPECT_EQ(FilterOf(image), "FlateDecode");
  EXPECT_EQ(FlateLevelByte(image), 0xDA);
  SDF::DocImpl* impl = doc->GetImpl();
  ASSERT_EQ(impl->m_jbig2_queue.size(), 1u);
  // The queue refers to the very object that was returned, not to a copy.
  EXPECT_EQ(static_cast<SDF::Obj*>(impl->m_jbig2_queue[0]), image);
  EXPECT_DOUBLE_EQ(impl->m_jbig2_threshold, 0.8);
  EXPECT_EQ(impl->m_jbig2_batch_size, 10);
  // The name form queues too and leaves the settings.
  CreateImage(doc, bits.data(), bits.size(), 16, 8, 1, ColorSpace::CreateDeviceGray(),
              doc->GetObj(6)->FindObj("N"));
  EXPECT_EQ(impl->m_jbig2_queue.size(), 2u);
  EXPECT_EQ(impl->m_jbig2_batch_size, 10);
  // Without an encoder the save keeps the Flate data, and empties the queue.
  const char* out = nullptr;
  UInt32 out_size = 0;
  doc->Save(out, out_size, 0, nullptr, "%PDF-1.7");
  EXPECT_TRUE(impl->m_jbig2_queue.empty());
}

TEST(ImageCreationTest, InvalidArgumentsAndMasks) {
  Doc doc;
  std::vector<UChar> bytes(64, 0x0F);
  // Each tuple breaks one rule: zero width, zero bit depth, negative height.
  for (auto [w, h, bpc] : {std::tuple{0, 1, 8}, std::tuple{1, 1, 0}, std::tuple{1, -1, 8}}) {
    try {
      CreateImage(doc.Get(), bytes.data(), bytes.size(), w, h, bpc, ColorSpace::CreateDeviceGray(),
                  nullptr);
      // Records a failure without throwing, so the handler below cannot swallow it.
      ADD_FAILURE() << w << " " << h << " " << bpc;
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "Invalid Arguments");
    }
  }
  // Height 0 is accepted.
  EXPECT_NE(CreateImage(doc.Get(), bytes.data(), 0, 4, 0, 8, ColorSpace::CreateDeviceGray(), nullptr),
            nullptr);
  // Only the first 8 of the 64 bytes are passed: 16 pixels are 2 bytes a row, for 4 rows.
  SDF::Obj* mask = CreateImageMask(doc.Get(), bytes.data(), 8, 16, 4, nullptr);
  EXPECT_TRUE(mask->FindObj("ImageMask")->GetBool());
  EXPECT_EQ(mask->FindObj("ColorSpace"), nullptr);
  EXPECT_EQ(mask->FindObj("BitsPerComponent")->GetNumber(), 1);
  EXPECT_EQ(DecodedData(mask), std::string(8, '\x0F'));
  SDF::Obj* soft = CreateSoftMask(doc.Get(), bytes.data(), 64, 8, 8, 8, nullptr);
  EXPECT_STREQ(soft->FindObj("ColorSpace")->GetName(), "DeviceGray");
  // With no hints, a soft mask takes the same default as any 8-bit gray image.
  EXPECT_EQ(FilterOf(soft), "DCTDecode");
}

TEST(ImageWritersMemoryTest, MemoryAndFileGiveTheSameBytes) {
  std::vector<UChar> rgb(8 * 4 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<UChar>(i * 7);
  std::vector<UChar> png, jpeg;
  Filters::PNG::PNGCompress(png, rgb.data(), 4, 8, 24, 2, 8, nullptr, 96, nullptr, 0, -1);
  Filters::JPEG::JPEGCompress(jpeg, rgb.data(), 4, 8, 24, 1, 75, 0, false);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  Filters::PNG::PNGCompress(f, rgb.data(), 4, 8, 24, 2, 8, nullptr, 96, nullptr, 0, -1);
  // The write position after encoding is the file's length, so it has to be read before rewind
  // resets it. This relies on the writer leaving the file open and positioned at its end.
  std::vector<UChar> file(static_cast<size_t>(std::ftell(f)));
  std::rewind(f);
  ASSERT_EQ(std::fread(file.data(), 1, file.size(), f), file.size());
  std::fclose(f);
  EXPECT_EQ(png, file);
  ASSERT_GT(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
