#include "SDF/StreamCreateDecodeFilter.h"

#include <gtest/gtest.h>
#include <png.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "Filters/Filter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "StreamTestKit.h"

namespace kyv {
namespace SDF {
namespace {

using streamkit::Bytes;
using streamkit::ReadAll;
using streamkit::ToBytes;

Bytes TIFFPredict(const Bytes& in, size_t columns) {
  Bytes out(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    out[i] = static_cast<UInt8>(i % columns == 0 ? in[i] : in[i] - in[i - 1]);
  }
  return out;
}

Array* Names(std::initializer_list<const char*> names) {
  auto* array = new Array();
  for (const char* n : names) array->PushBack(new Name(n));
  return array;
}

Dict* Params(std::initializer_list<std::pair<const char*, double>> entries) {
  auto* dict = new Dict();
  for (const auto& e : entries) dict->PutNumber(e.first, e.second);
  return dict;
}

// A stream held in memory with the given /Filter and /DecodeParms.
std::unique_ptr<FileStream> MemoryStream(const Bytes& data, Obj* filter, Obj* parms = nullptr) {
  auto* dict = new Dict();
  if (filter) dict->Put("Filter", filter);
  if (parms) dict->Put("DecodeParms", parms);
  dict->PutNumber("Length", static_cast<double>(data.size()));
  return std::make_unique<FileStream>(dict, data);
}

Bytes Decode(FileStream& stream, bool leave_last = false) {
  std::unique_ptr<Filters::Filter> out;
  stream.GetDecodedStreamHlp(out, leave_last);
  return ReadAll(*out);
}

struct FailureReport {
  std::string message;
  std::string condition;
};

FailureReport FailureOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Common::Exception& e) {
    return {e.GetMessage(), e.GetCondition()};
  }
  return {"", ""};
}

TEST(StreamCreateDecodeFilterTest, DecodesFilterCombinations) {
  const Bytes plain = streamkit::Sample(1500);
  using streamkit::A85Encode;
  using streamkit::FlateEncode;
  using streamkit::HexEncode;
  using streamkit::LZWEncode;
  using streamkit::PNGPredict;
  using streamkit::RunLengthEncode;
  struct Case {
    const char* label;
    Bytes raw;
    std::function<Obj*()> filter;
    std::function<Obj*()> parms;
  };
  const std::vector<Case> cases = {
      {"no filter", plain, [] { return nullptr; }, [] { return nullptr; }},
      {"ASCIIHexDecode", HexEncode(plain), [] { return new Name("ASCIIHexDecode"); }, [] { return nullptr; }},
      {"ASCII85Decode", A85Encode(plain), [] { return new Name("ASCII85Decode"); }, [] { return nullptr; }},
      {"RunLengthDecode", RunLengthEncode(plain), [] { return new Name("RunLengthDecode"); }, [] { return nullptr; }},
      {"RL", RunLengthEncode(plain), [] { return new Name("RL"); }, [] { return nullptr; }},
      {"LZWDecode", LZWEncode(plain), [] { return new Name("LZWDecode"); }, [] { return nullptr; }},
      {"FlateDecode", FlateEncode(plain), [] { return new Name("FlateDecode"); }, [] { return nullptr; }},
      {"[/AHx /Fl]", HexEncode(FlateEncode(plain)), [] { return Names({"AHx", "Fl"}); },
       [] { return nullptr; }},
      {"[/ASCII85Decode /LZWDecode]", A85Encode(LZWEncode(plain)),
       [] { return Names({"ASCII85Decode", "LZWDecode"}); }, [] { return nullptr; }},
      {"[/A85 /LZW /RL]", A85Encode(LZWEncode(RunLengthEncode(plain))),
       [] { return Names({"A85", "LZW", "RL"}); }, [] { return nullptr; }},
      {"Flate with PNG predictor", FlateEncode(PNGPredict(plain, 5)),
       [] { return new Name("FlateDecode"); },
       [] { return Params({{"Predictor", 12}, {"Columns", 5}}); }},
      {"Flate with predictor 1 has none", FlateEncode(plain), [] { return new Name("FlateDecode"); },
       [] { return Params({{"Predictor", 1}, {"Columns", 5}}); }},
      {"Flate with TIFF predictor", FlateEncode(TIFFPredict(plain, 6)),
       [] { return new Name("Fl"); },
       [] { return Params({{"Predictor", 2}, {"Columns", 6}, {"Colors", 1}, {"BitsPerComponent", 8}}); }},
      {"LZW with PNG predictor", LZWEncode(PNGPredict(plain, 4)), [] { return new Name("LZW"); },
       [] { return Params({{"Predictor", 15}, {"Columns", 4}, {"EarlyChange", 1}}); }},
      {"array of filters with array of parameters", A85Encode(FlateEncode(PNGPredict(plain, 3))),
       [] { return Names({"A85", "Fl"}); },
       [] {
         auto* parms = new Array();
         parms->PushBack(new Null());
         parms->PushBack(Params({{"Predictor", 12}, {"Columns", 3}}));
         return parms;
       }},
      {"parameters shorter than the filters", HexEncode(FlateEncode(RunLengthEncode(plain))),
       [] { return Names({"AHx", "Fl", "RL"}); },
       [] {
         auto* parms = new Array();
         parms->PushBack(new Null());
         return parms;
       }},
      {"one-element array with a dictionary of parameters", FlateEncode(plain),
       [] { return Names({"FlateDecode"}); },
       [] { return Params({{"Predictor", 12}, {"Columns", 5}}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto stream = MemoryStream(c.raw, c.filter(), c.parms());
    EXPECT_EQ(Decode(*stream), plain);
  }
}

TEST(StreamCreateDecodeFilterTest, BadFilterListsFail) {
  struct Case {
    const char* label;
    std::function<Obj*()> filter;
    std::function<Obj*()> parms;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"unknown name", [] { return new Name("FooDecode"); }, [] { return nullptr; }, "Unknown filter"},
      {"names keep their case", [] { return new Name("flatedecode"); }, [] { return nullptr; },
       "Unknown filter"},
      {"unknown name in an array", [] { return Names({"AHx", "Bogus"}); }, [] { return nullptr; },
       "Unknown filter"},
      {"predictor 3", [] { return new Name("FlateDecode"); },
       [] { return Params({{"Predictor", 3}}); }, "Unknown predictor function."},
      {"a number in the filter list", [] {
         auto* a = new Array();
         a->PushBack(new Number(7));
         return a;
       },
       [] { return nullptr; }, "GetName() can't be invoked on Obj of this type."},
      {"a predictor that is no number", [] { return new Name("Fl"); },
       [] {
         auto* d = new Dict();
         d->PutName("Predictor", "Twelve");
         return d;
       },
       "GetNumber() can't be invoked on Obj of this type."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto stream = MemoryStream(ToBytes("00>"), c.filter(), c.parms());
    EXPECT_EQ(FailureOf([&] { Decode(*stream); }).message, c.message);
  }
}

TEST(StreamCreateDecodeFilterTest, EndlessFilterListIsRefused) {
  std::vector<const char*> many(40, "AHx");
  auto* names = new Array();
  for (const char* n : many) names->PushBack(new Name(n));
  auto stream = MemoryStream(ToBytes("41>"), names);
  EXPECT_EQ(FailureOf([&] { Decode(*stream); }).message, "Too many stream filters");
}

TEST(StreamCreateDecodeFilterTest, LeaveLastKeepsTheLastEncoding) {
  const Bytes jpeg = ToBytes("\xFF\xD8 not really a JPEG");
  auto chain = MemoryStream(streamkit::FlateEncode(jpeg), Names({"Fl", "DCT"}));
  EXPECT_EQ(Decode(*chain, true), jpeg);
  auto single = MemoryStream(jpeg, new Name("DCTDecode"));
  EXPECT_EQ(Decode(*single, true), jpeg);
}

TEST(StreamCreateDecodeFilterTest, DirectCallsTakeAbbreviatedNames) {
  const Bytes plain = ToBytes("inline image bytes");
  Name ahx("AHx");
  std::unique_ptr<Filters::Filter> out;
  auto input = std::make_unique<Filters::MemoryFilter>(64, false);
  {
    Filters::FilterWriter w(input.get());
    const Bytes hex = streamkit::HexEncode(plain);
    w.WriteBuffer(hex.data(), static_cast<UInt32>(hex.size()));
    w.Flush();
  }
  input->SetAsInputFilter();
  StreamCreateDecodeFilter(out, &ahx, nullptr, std::move(input), nullptr);
  EXPECT_EQ(ReadAll(*out), plain);
}

TEST(StreamCreateDecodeFilterTest, PredictorStepLeavesFiltersWithoutPredictorAlone) {
  Dict none;
  Dict one;
  one.PutNumber("Predictor", 1);
  for (Obj* params : {static_cast<Obj*>(nullptr), static_cast<Obj*>(&none), static_cast<Obj*>(&one)}) {
    auto input = std::make_unique<Filters::MemoryFilter>(64, true);
    Filters::Filter* raw = input.get();
    std::unique_ptr<Filters::Filter> out;
    StreamCreatePredictorFilter(out, params, std::move(input));
    EXPECT_EQ(out.get(), raw);
  }
}

// ---- CCITT parameters taken from the image ----

TEST(StreamCreateDecodeFilterTest, CCITTColumnsFallBackOnTheImageWidth) {
  // Two all-white Group 4 rows are two V0 codes; the row width comes from
  // the image's Width when Columns is negative.
  const Bytes data = {0xC0};
  auto* params = Params({{"K", -1}, {"Columns", -1}, {"Rows", 2}});
  auto stream = MemoryStream(data, new Name("CCITTFaxDecode"), params);
  stream->PutNumber("Width", 1000);
  const Bytes decoded = Decode(*stream);
  ASSERT_EQ(decoded.size(), 250u);
  EXPECT_EQ(decoded.front(), 0xFF);
  EXPECT_EQ(decoded.back(), 0xFF);

  auto no_width = MemoryStream(data, new Name("CCF"), Params({{"K", -1}, {"Columns", -1}}));
  EXPECT_EQ(FailureOf([&] { Decode(*no_width); }).condition, "Columns >= 0");
}

TEST(StreamCreateDecodeFilterTest, CCITTRowsGrowToTheImageHeight) {
  const Bytes data = {0xFF, 0xFF};
  auto stream = MemoryStream(data, new Name("CCF"), Params({{"K", -1}, {"Columns", 8}, {"Rows", 2}}));
  stream->PutNumber("Height", 4);
  EXPECT_EQ(Decode(*stream).size(), 4u);
}

// ---- Streams of a document ----

class DocStreamTest : public ::testing::Test {
protected:
  DocStreamTest() : m_doc(new SDFDoc()) {}
  DocImpl* Impl() { return m_doc->GetImpl(); }

  // A stream whose data lies in the document's input file, as the object
  // parser makes it.
  Indirect* FileObject(const Bytes& stored, Obj* filter, Obj* parms = nullptr) {
    auto* dict = new Dict();
    if (filter) dict->Put("Filter", filter);
    if (parms) dict->Put("DecodeParms", parms);
    dict->PutNumber("Length", static_cast<double>(stored.size()));
    return streamkit::AddFileStream(*Impl(), stored, dict);
  }

  void SetHandler() { Impl()->SetInputSecurityHandler(std::make_unique<streamkit::XorSecurityHandler>()); }

  static Bytes Decode(Indirect* stream) {
    std::unique_ptr<Filters::Filter> out = stream->GetDecodedStream();
    return ReadAll(*out);
  }

  RefPtr<SDFDoc> m_doc;
};

TEST_F(DocStreamTest, EncryptedStreamsDecodeAfterDecryption) {
  SetHandler();
  const Bytes plain = streamkit::Sample(300);
  const UInt32 num = Impl()->m_xref.Size();
  Indirect* stream = FileObject(streamkit::Xor(streamkit::FlateEncode(plain),
                                               streamkit::XorSecurityHandler::Key(num)),
                                new Name("FlateDecode"));
  EXPECT_EQ(Decode(stream), plain);
}

TEST_F(DocStreamTest, IdentityCryptFilterReadsTheStoredBytes) {
  SetHandler();
  const Bytes plain = ToBytes("stored without encryption");
  Indirect* single = FileObject(plain, new Name("Crypt"));
  EXPECT_EQ(Decode(single), plain);

  auto* identity = new Dict();
  identity->PutName("Name", "Identity");
  auto* parms = new Array();
  parms->PushBack(identity);
  parms->PushBack(new Null());
  Indirect* chain = FileObject(streamkit::FlateEncode(plain), Names({"Crypt", "Fl"}), parms);
  EXPECT_EQ(Decode(chain), plain);
}

TEST_F(DocStreamTest, NamedCryptFilterDecryptsWithTheSecurityHandler) {
  SetHandler();
  const Bytes plain = ToBytes("encrypted by a named crypt filter");
  const UInt32 num = Impl()->m_xref.Size();
  auto* parms = new Dict();
  parms->PutName("Name", "StdCF");
  Indirect* stream = FileObject(streamkit::Xor(plain, streamkit::XorSecurityHandler::Key(num)),
                                new Name("Crypt"), parms);
  EXPECT_EQ(Decode(stream), plain);
}

TEST_F(DocStreamTest, NamedCryptFilterWithoutSecurityHandlerFails) {
  auto* parms = new Dict();
  parms->PutName("Name", "StdCF");
  Indirect* stream = FileObject(ToBytes("ciphertext"), new Name("Crypt"), parms);
  EXPECT_EQ(FailureOf([&] { Decode(stream); }).message, "Crypt filter StdCF needs a security handler");

  // The identity filter needs no handler.
  const Bytes plain = ToBytes("plain");
  EXPECT_EQ(Decode(FileObject(plain, new Name("Crypt"))), plain);
}

TEST_F(DocStreamTest, ParametersThatReferToAFreeObjectCountAsAbsent) {
  // Were its old value read, the predictor would garble the data.
  Indirect* free_obj = Impl()->AddObj(Params({{"Predictor", 12}, {"Columns", 5}}));
  free_obj->SetField1(Indirect::kEntryFree);
  const Bytes plain = streamkit::Sample(100);
  Indirect* stream = FileObject(streamkit::FlateEncode(plain), new Name("Fl"), free_obj);
  EXPECT_EQ(Decode(stream), plain);
}

TEST_F(DocStreamTest, SelfReferringJBIG2GlobalsStopAtTheNestingLimit) {
  auto* parms = new Dict();
  Indirect* stream = FileObject(ToBytes("x"), new Name("JBIG2Decode"), parms);
  parms->Put("JBIG2Globals", stream);
  EXPECT_EQ(FailureOf([&] { Decode(stream); }).message, "Stream filters nested too deeply");
}

// ---- PNGCompress ----

Bytes WritePNG(const Bytes& pixels, int width, int height, UInt32 format) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
  Bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

TEST(StreamCreateDecodeFilterTest, PNGCompressDeliversTheImageSamples) {
  const Bytes gray = {0, 50, 100, 150, 200, 250};
  auto gray_stream = MemoryStream(WritePNG(gray, 3, 2, PNG_FORMAT_GRAY), new Name("PNGCompress"));
  EXPECT_EQ(Decode(*gray_stream), gray);

  const Bytes rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7};
  auto rgb_stream = MemoryStream(WritePNG(rgb, 2, 2, PNG_FORMAT_RGB), new Name("PNGCompress"));
  EXPECT_EQ(Decode(*rgb_stream), rgb);

  auto broken = MemoryStream(ToBytes("not a png"), new Name("PNGCompress"));
  EXPECT_EQ(FailureOf([&] { Decode(*broken); }).message, "PNGCompress: cannot read the PNG data");
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
