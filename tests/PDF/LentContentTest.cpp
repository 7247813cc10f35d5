// Content lent to the page's reader: the reader takes the lent bytes of the
// very stream lent, and decodes any other stream, a stream given new data
// since, or every stream once the loans end.
#include "PDF/LentContent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ContentTestKit.h"
#include "PDF/Element.h"
#include "PDF/ElementReaderImpl.h"
#include "SDF/Name.h"
#include "SDF/NameId.h"
#include "SDF/Obj.h"
#include "Filters/FilterReader.h"
#include "support/Deflated.h"

namespace kyv::PDF {
namespace {

using testing::OpenedPdf;
using testing::PdfBuilder;

// Paths stroke, texts show: the element kinds tell which bytes were read.
std::string Kinds(SDF::Obj* page) {
  ElementReaderImpl reader;
  reader.Begin(page);
  std::string out;
  for (Element* e = reader.Next(); e; e = reader.Next()) {
    if (e->GetType() == Element::e_path) out += "path ";
    if (e->GetType() == Element::e_text) out += "text ";
  }
  reader.End();
  return out;
}

PdfBuilder TwoStreamPage() {
  PdfBuilder pdf;
  pdf.SetPage("/Contents [4 0 R 5 0 R] /Resources << /Font << /F1 6 0 R >> >>");
  pdf.SetStream(4, "", "0 0 m 10 10 l S");
  pdf.SetStream(5, "", "1 1 m 5 5 l S");
  pdf.Set(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  return pdf;
}

std::shared_ptr<const std::string> Bytes(const std::string& text) { return std::make_shared<const std::string>(text); }

TEST(LentContentTest, TheReaderTakesTheLentBytesOfTheStreamLentAndNoOther) {
  OpenedPdf doc(TwoStreamPage());
  SDF::Obj* contents = doc.Page1()->FindObj(SDF::Name(SDF::NameId::Contents));
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(Kinds(doc.Page1()), "path path ");
  // The first stream lent as a text (its reference or its object, either
  // names it); the lent bytes past the length are not shown.
  LendDecodedStream(contents->GetAt(0)->GetDirect(true), Bytes("BT /F1 9 Tf (A) Tj ET 0 0 m 1 1 l S"), 21);
  EXPECT_EQ(Kinds(doc.Page1()), "text path ");
  // Read again while lent: the same bytes.
  EXPECT_EQ(Kinds(doc.Page1()), "text path ");
  EndDecodedStreamLoans();
  EXPECT_EQ(Kinds(doc.Page1()), "path path ");
}

TEST(LentContentTest, AStreamGivenNewDataSinceItWasLentIsDecodedAfresh) {
  OpenedPdf doc(TwoStreamPage());
  SDF::Obj* second = doc.Page1()->FindObj(SDF::Name(SDF::NameId::Contents))->GetAt(1);
  LendDecodedStream(second, Bytes("BT /F1 9 Tf (A) Tj ET"), 21);
  const std::string data = "2 2 m 3 3 l S 4 4 m 6 6 l S";
  second->SetStreamData(data.data(), static_cast<UInt32>(data.size()), nullptr);
  EXPECT_EQ(Kinds(doc.Page1()), "path path path ");
  EndDecodedStreamLoans();
}

TEST(LentContentTest, ALoanOfWhatIsNoStreamOrOfMoreThanTheBytesHoldIsRefused) {
  OpenedPdf doc(TwoStreamPage());
  SDF::Obj* contents = doc.Page1()->FindObj(SDF::Name(SDF::NameId::Contents));
  // The array itself, or nothing at all, is no stream to lend.
  LendDecodedStream(contents, Bytes("BT /F1 9 Tf (A) Tj ET"), 21);
  LendDecodedStream(nullptr, Bytes("x"), 1);
  LendDecodedStream(contents->GetAt(0), nullptr, 0);
  // More than the bytes hold is refused too.
  LendDecodedStream(contents->GetAt(0), Bytes("BT ET"), 6);
  EXPECT_EQ(Kinds(doc.Page1()), "path path ");
  EndDecodedStreamLoans();
}

TEST(LentContentTest, AReaderOnAnotherThreadDecodesTheStreamItself) {
  OpenedPdf doc(TwoStreamPage());
  SDF::Obj* first = doc.Page1()->FindObj(SDF::Name(SDF::NameId::Contents))->GetAt(0);
  LendDecodedStream(first, Bytes("BT /F1 9 Tf (A) Tj ET"), 21);
  std::string elsewhere;
  std::thread reader([&] { elsewhere = Kinds(doc.Page1()); });
  reader.join();
  EXPECT_EQ(elsewhere, "path path ");
  EXPECT_EQ(Kinds(doc.Page1()), "text path ");
  EndDecodedStreamLoans();
}

using kyv::testing::Deflated;

// The stream's data as the general decoding reads it.
std::string DecodedByWindows(SDF::Obj* stream) {
  std::unique_ptr<Filters::Filter> decoded = stream->GetDecodedStream();
  Filters::FilterReader reader(decoded.get());
  std::string out;
  char piece[4096];
  for (UInt32 got = 0; (got = reader.Read(piece, sizeof piece)) > 0;) out.append(piece, got);
  return out;
}

// Read whole, a stream gives what the general decoding gives: small or
// inflating to far more than its size, damaged after its data or cut off,
// through two filters, or with none.
TEST(LentContentTest, AStreamReadWholeGivesWhatItsDecodingGives) {
  std::string long_text;
  for (int i = 0; i < 40000; ++i) long_text += "q Q ";
  long_text += "BT /F1 9 Tf (needle) Tj ET";
  std::string plain_text;
  for (int i = 0; i < 300; ++i) plain_text += "BT /F1 9 Tf " + std::to_string(i) + " 0 Td (word " + std::to_string(i * 7) + ") Tj ET\n";
  struct Case {
    const char* what;
    std::string entries, data;
  };
  const std::vector<Case> cases = {
      {"small", "/Filter /FlateDecode", Deflated("BT /F1 9 Tf (needle) Tj ET")},
      {"plain text", "/Filter /FlateDecode", Deflated(plain_text)},
      {"far more than its size", "/Filter /FlateDecode", Deflated(long_text)},
      {"checksum damaged", "/Filter /FlateDecode", Deflated(plain_text, true)},
      {"cut off", "/Filter /FlateDecode", Deflated(plain_text, false, 40)},
      {"two filters", "/Filter [/ASCIIHexDecode /FlateDecode]", [&] {
         const std::string z = Deflated(plain_text);
         std::string hex;
         for (unsigned char c : z) {
           hex += "0123456789abcdef"[c >> 4];
           hex += "0123456789abcdef"[c & 15];
         }
         return hex + ">";
       }()},
      {"no filter", "", plain_text},
  };
  for (const Case& c : cases) {
    PdfBuilder pdf;
    pdf.SetPage("/Contents 4 0 R");
    pdf.SetStream(4, c.entries, c.data);
    OpenedPdf doc(pdf);
    SDF::Obj* stream = doc.Page1()->FindObj(SDF::Name(SDF::NameId::Contents));
    ASSERT_NE(stream, nullptr) << c.what;
    const std::string expected = DecodedByWindows(stream);
    EXPECT_FALSE(expected.empty()) << c.what;
    std::string read = "kept ";
    EXPECT_TRUE(ReadDecodedStream(stream, &read, size_t(64) << 20)) << c.what;
    EXPECT_EQ(read, "kept " + expected) << c.what;
    // More than the limit is refused.
    std::string bounded;
    EXPECT_FALSE(ReadDecodedStream(stream, &bounded, expected.size() - 1)) << c.what;
  }
  EXPECT_FALSE(ReadDecodedStream(nullptr, nullptr, 10));
}

}  // namespace
}  // namespace kyv::PDF
