#include "SDF/FileStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "ParserTestSupport.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"

namespace kyv {
namespace SDF {
namespace {

using parsertest::Deflate;
using parsertest::ErrorOf;
using parsertest::FileDoc;
using parsertest::PdfText;

std::string ReadAll(std::unique_ptr<Filters::Filter> filter) {
  Filters::FilterReader reader(*filter);
  std::vector<UInt8> bytes;
  reader.ReadAll(bytes);
  return std::string(bytes.begin(), bytes.end());
}

// A document whose object 4 is a stream with the given dictionary entries
// and data, followed by `after` (normally the end keywords).
struct StreamDoc {
  StreamDoc(const std::string& dict, const std::string& data,
            const std::string& after = "\nendstream\nendobj\n")
      : doc(Make(dict, data, after)) {
    doc.SetEntry(4, 9);
    doc.SetEntry(8, text_size_marker);
  }
  std::string Make(const std::string& dict, const std::string& data, const std::string& after) {
    std::string text = "%PDF-1.7\n4 0 obj\n<< " + dict + " >>\nstream\n" + data + after;
    text_size_marker = text.size();
    text += "8 0 obj\n12\nendobj\n";
    return text;
  }
  Obj* Stream() { return doc.Entry(4)->GetRefObj(); }
  std::string Raw() { return ReadAll(Stream()->GetRawStream(true)); }

  UInt64 text_size_marker = 0;
  FileDoc doc;
};

TEST(FileStream, FilteredStreamWithShortLengthIsMeasured) {
  const std::string plain = "BT /F1 12 Tf (Hello, world) Tj ET";
  const std::string flate = Deflate(plain);
  StreamDoc s("/Length " + std::to_string(flate.size() - 10) + " /Filter /FlateDecode", flate,
              "\r\nendstream\nendobj\n");
  EXPECT_EQ(s.Raw(), flate);
  EXPECT_EQ(ReadAll(s.Stream()->GetDecodedStream()), plain);
  auto* fs = static_cast<FileStream*>(s.Stream());
  EXPECT_EQ(fs->GetCalcLength(), flate.size());
  // /Length still answers the stated value.
  EXPECT_EQ(s.Stream()->GetRawStreamLength(), flate.size() - 10);
}

TEST(FileStream, UnfilteredStreamTrustsItsLength) {
  StreamDoc s("/Length 5", "0123456789");
  EXPECT_EQ(s.Raw(), "01234");
}

TEST(FileStream, CorrectLengthOfFilteredStreamIsKept) {
  const std::string flate = Deflate("q 1 0 0 1 0 0 cm Q");
  StreamDoc s("/Length " + std::to_string(flate.size()) + " /Filter [/FlateDecode]", flate);
  EXPECT_EQ(s.Raw(), flate);
  EXPECT_EQ(static_cast<FileStream*>(s.Stream())->GetCalcLength(), 0u);
}

TEST(FileStream, LengthZeroWithoutEndKeywordGivesNoData) {
  StreamDoc s("/Length 0", "abcdef", "");
  EXPECT_EQ(s.Raw(), "");
}

TEST(FileStream, MissingLengthWithoutEndKeywordGivesNoData) {
  StreamDoc s("", "abcdef endstream garbage", "");
  EXPECT_EQ(s.Raw(), "");
  EXPECT_EQ(s.Stream()->GetRawStreamLength(), 0u);
}

TEST(FileStream, MissingLengthIsFoundByScanning) {
  StreamDoc s("", "abc endstream xyz\nmore");
  // "endstream" inside the data counts only when "endobj" follows it.
  EXPECT_EQ(s.Raw(), "abc endstream xyz\nmore");
  EXPECT_EQ(s.Stream()->GetRawStreamLength(), 22u);
}

TEST(FileStream, WhiteSpaceBeforeEndKeywordIsNotData) {
  StreamDoc s("/Length 0", std::string("data  \0\0", 8), "\r\n endstream % c\n endobj");
  EXPECT_EQ(s.Raw(), "data");
}

TEST(FileStream, IndirectLengthIsFollowed) {
  StreamDoc s("/Length 8 0 R", "0123456789abcdef");
  EXPECT_EQ(s.Raw(), "0123456789ab");
  EXPECT_EQ(s.Stream()->GetRawStreamLength(), 12u);
}

TEST(FileStream, AbsurdLengthsAreClampedAndCaughtByTheScan) {
  StreamDoc negative("/Length -5 /Filter /AHx", "414243>");
  EXPECT_EQ(negative.Raw(), "414243>");
  EXPECT_EQ(ReadAll(negative.Stream()->GetDecodedStream()), "ABC");
  StreamDoc huge("/Length 99999999999 /Filter /AHx", "4142>");
  EXPECT_EQ(ReadAll(huge.Stream()->GetDecodedStream()), "AB");
}

TEST(FileStream, FiltersApplyInArrayOrderWithTheirParameters) {
  // ASCIIHex of the Flate data: the first filter decodes the raw bytes.
  const std::string plain = "0 0 m 10 10 l S";
  const std::string flate = Deflate(plain);
  std::string hex;
  for (unsigned char c : flate) {
    static const char* digits = "0123456789ABCDEF";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  hex += ">";
  StreamDoc s("/Length " + std::to_string(hex.size()) +
                  " /Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [null null]",
              hex);
  EXPECT_EQ(ReadAll(s.Stream()->GetDecodedStream()), plain);
  std::unique_ptr<Filters::Filter> partial;
  s.Stream()->GetDecodedStreamHlp(partial, true);
  EXPECT_EQ(ReadAll(std::move(partial)), flate);

  // A one-element filter array with a dictionary of parameters.
  StreamDoc one("/Length " + std::to_string(flate.size()) +
                    " /Filter [/FlateDecode] /DecodeParms << /Predictor 1 >>",
                flate);
  EXPECT_EQ(ReadAll(one.Stream()->GetDecodedStream()), plain);
}

TEST(FileStream, InMemoryDataIsReadInPlace) {
  std::vector<UInt8> data = {'x', 'y', 'z'};
  FileStream stream(new Dict(), data);
  EXPECT_TRUE(stream.IsNewStream());
  EXPECT_EQ(ReadAll(stream.GetRawStream(true)), "xyz");
  EXPECT_EQ(stream.Clone(), nullptr);
}

TEST(FileStream, StreamWithoutDocumentCannotReadTheFile) {
  FileStream stream(new Dict(), 10, 1, 0);
  EXPECT_EQ(ErrorOf([&] { stream.GetRawStream(false); }), "Stm -> NULL doc");
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
