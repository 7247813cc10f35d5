/*
 * Loads single objects from small texts built in memory and checks the value, the owning entry or
 * the exact error message. FileDoc holds the text together with a table of entries, and a test
 * sets an entry's offset by hand when it wants the header and the table to differ. Parsing starts
 * when GetRefObj is called on an entry, so handlers, recorders and the conformance level have to
 * be set before that call. A reference gives back the table entry itself, which lets the tests
 * compare pointers and check that nothing was loaded too early.
 */
#include "SDF/ObjParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>
#include <string>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "ParserTestSupport.h"
#include "SDF/Dict.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/SecurityHandler.h"
#include "SDF/Str.h"

namespace kyv {
namespace SDF {
namespace {

using parsertest::CodeRecorder;
using parsertest::ErrorOf;
using parsertest::FileDoc;
using parsertest::PdfText;

// Loads object 5 written with `body` between its header and "endobj".
struct OneObject {
  explicit OneObject(const std::string& body) : doc(Make(body)) {}
  static PdfText Make(const std::string& body) {
    PdfText pdf;
    pdf.AddObject(5, body);
    return pdf;
  }
  // Loading happens here, not in the constructor, so a test can catch the error of a bad body
  // around this call.
  Obj* Value() { return doc.Entry(5)->GetRefObj(); }
  FileDoc doc;
};

TEST(ObjParser, LoadsTheValueBetweenHeaderAndKeyword) {
  OneObject plain("7");
  EXPECT_EQ(plain.Value()->GetNumber(), 7);
  EXPECT_TRUE(plain.doc.Entry(5)->IsLoaded());

  // Any keyword ends the value, and of several values the first is kept.
  const std::string text = "1 0 obj 7 foo\n2 0 obj 1 2 endobj\n";
  FileDoc other(text);
  // Entry 5 starts at the header "1 0 obj", whose value is ended by "foo". Entry 6 starts at the
  // second header and keeps 1 out of "1 2".
  other.SetEntry(5, 0);
  other.SetEntry(6, text.find("2 0 obj"));
  EXPECT_EQ(other.Entry(5)->GetRefObj()->GetNumber(), 7);
  EXPECT_EQ(other.Entry(6)->GetRefObj()->GetNumber(), 1);

  OneObject empty("");
  // A body with no value gives the document's shared null object, not a null pointer.
  EXPECT_EQ(empty.Value(), empty.doc.Impl()->GetSharedNull());
}

TEST(ObjParser, HeaderNumbersNeedNotMatchTheEntry) {
  FileDoc doc("6 0 obj (six) endobj");
  doc.SetEntry(5, 0);
  Obj* value = doc.Entry(5)->GetRefObj();
  ASSERT_TRUE(value->IsString());
  EXPECT_EQ(value->GetAsPDFText(), "six");
}

TEST(ObjParser, ValuesBelongToTheirIndirectObject) {
  OneObject dict("<< /A [1 (x)] /B << /C 2 >> >>");
  Obj* value = dict.Value();
  // Nested values report the number of the indirect object around them, however deep they lie.
  EXPECT_EQ(value->FindObj("A")->GetAt(0)->GetObjNum(), 5u);
  EXPECT_EQ(value->FindObj("B")->FindObj("C")->GetObjNum(), 5u);
  // Building the value must not count as a change to the object.
  EXPECT_FALSE(dict.doc.Entry(5)->IsDirty());
}

TEST(ObjParser, ResolvesReferences) {
  PdfText pdf;
  pdf.AddObject(2, "(two)");
  // The four cases are an unloaded object, the object being parsed itself, a negative number and a
  // number with no entry.
  pdf.AddObject(3, "[2 0 R 3 0 R -1 0 R 99 0 R]");
  FileDoc doc(pdf);
  Obj* array = doc.Entry(3)->GetRefObj();
  ASSERT_EQ(array->Size(), 4);
  EXPECT_EQ(array->GetAt(0), doc.Entry(2));
  EXPECT_FALSE(doc.Entry(2)->IsLoaded()) << "references load nothing while parsing";
  EXPECT_EQ(array->GetAt(1), doc.Entry(3));
  EXPECT_EQ(array->GetAt(2), doc.Impl()->GetSharedNull());
  // A number without an entry reads as the document's placeholder.
  EXPECT_EQ(array->GetAt(3), doc.Impl()->GetNullIndirect());
  EXPECT_EQ(array->GetAt(0)->GetDirect(true)->GetAsPDFText(), "two");
}

TEST(ObjParser, ReferenceFailures) {
  // The generation is checked as non-negative, while the object number need only be an integer,
  // because "-1 0 R" is accepted and reads as null. 4000000000 is above the largest Int32,
  // 2147483647.
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"[7 -1 R]", "Non-negative integer outside allowed range"},
      {"[1 /N R]", "Identifier required to be a non-negative integer was not a number."},
      {"[/N 0 R]", "Identifier required to be an integer was not a number."},
      {"[R]", "Reference expects two arguments"},
      {"[0 R]", "Reference expects two arguments"},
      {"[4000000000 0 R]", "Integer outside allowed range"},
  };
  for (const Case& c : cases) {
    OneObject one(c.body);
    EXPECT_EQ(ErrorOf([&] { one.Value(); }), c.message) << c.body;
    // A failed parse must leave the entry unloaded rather than holding half a value.
    EXPECT_FALSE(one.doc.Entry(5)->IsLoaded());
  }
}

TEST(ObjParser, AReferenceIsNeverTakenForANumberWhileParsing) {
  // "2 0 R 0 R": taking the reference to a number for an object number would
  // load object 2 in the middle of this parse.
  PdfText pdf;
  pdf.AddObject(2, "4");
  // After the first R the pending operands are the reference and 0. The second R takes 0 as
  // generation and finds a reference where the object number belongs. Object 2 holds 4, so
  // following it would have produced a plausible number.
  pdf.AddObject(3, "[2 0 R 0 R]");
  FileDoc doc(pdf);
  EXPECT_EQ(ErrorOf([&] { doc.Entry(3)->GetRefObj(); }),
            "Identifier required to be an integer was not a number.");
  EXPECT_FALSE(doc.Entry(2)->IsLoaded());
}

TEST(ObjParser, HeaderFailures) {
  // The header needs a positive number, unlike a reference. A third operand before obj is an
  // error, and so is any other keyword in its place or an empty text.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"0 0 obj 1 endobj", "Positive integer outside allowed range"},
      {"/x 0 obj 1 endobj", "Identifier required to be a positive integer was not a number."},
      {"5 0 1 obj 1 endobj", "Operator obj expects two arguments"},
      {"5 0 endobj", "Object header not found"},
      {"", "Object header not found"},
      {"5 0 obj 7 stream\nabc\nendstream endobj", "Stream expects a dictionary as an argument"},
  };
  for (const Case& c : cases) {
    FileDoc doc(c.text);
    doc.SetEntry(5, 0);
    EXPECT_EQ(ErrorOf([&] { doc.Entry(5)->GetRefObj(); }), c.message) << c.text;
  }
}

TEST(ObjParser, StreamDataStartsAfterTheLineEnd) {
  // Blanks before the line end and a lone carriage return are accepted too. Since /Length is 3,
  // stopping one byte early shows at once: skipping only the \r of "\r\n" would read "\nab".
  for (const char* line_end : {"\n", "\r\n", "  \r\n", "\r"}) {
    OneObject one(std::string("<< /Length 3 >>\nstream") + line_end + "abc\nendstream");
    Obj* value = one.Value();
    ASSERT_TRUE(value->IsStream());
    auto raw = value->GetRawStream(false);
    Filters::FilterReader reader(*raw);
    std::vector<UInt8> bytes;
    reader.ReadAll(bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc") << "line end " << line_end;
    EXPECT_EQ(value->GetObjNum(), 5u);
    // Cloning a stream value gives its indirect object back, not a second stream.
    EXPECT_EQ(value->Clone(), one.doc.Entry(5));
  }
}

// Reverses every byte of a string; stream data is left alone.
class ReversingHandler : public SecurityHandler {
public:
  std::unique_ptr<Filters::Filter> CreateEncryptFilter(std::unique_ptr<Filters::Filter> input,
                                                       Int32, UInt16) override {
    // Handing the input filter straight back leaves the stream bytes as they are.
    return input;
  }
  std::unique_ptr<Filters::Filter> CreateDecryptFilter(std::unique_ptr<Filters::Filter> input,
                                                       Int32, UInt16) override {
    return input;
  }
  void EncryptString(std::vector<UInt8>&, Int32, UInt16) override {}
  void DecryptString(std::vector<UInt8>& bytes, Int32 num, UInt16 gen) override {
    std::reverse(bytes.begin(), bytes.end());
    // Calls are recorded in parse order, so a test can tell how many strings were decrypted and
    // under which numbers.
    seen.push_back({num, gen});
  }
  std::vector<std::pair<Int32, UInt16>> seen;
};

TEST(ObjParser, DecryptsStringsWithTheHeaderNumbers) {
  PdfText pdf;
  // The hexadecimal string decodes to "ABC" and must come out as "CBA", which shows that
  // decryption works on decoded bytes and not on the digits in the file.
  pdf.AddObject(7, "[(abc) <414243>]", 3);
  FileDoc doc(pdf);
  doc.SetEntry(7, pdf.m_offsets[7], 3);
  auto handler = std::make_unique<ReversingHandler>();
  // The raw pointer is taken before ownership moves to the document, because the unique_ptr is
  // empty afterwards.
  ReversingHandler* h = handler.get();
  doc.Impl()->SetInputSecurityHandler(std::move(handler));
  Obj* array = doc.Entry(7)->GetRefObj();
  EXPECT_EQ(array->GetAt(0)->GetAsPDFText(), "cba");
  EXPECT_EQ(array->GetAt(1)->GetAsPDFText(), "CBA");
  ASSERT_EQ(h->seen.size(), 2u);
  // Strings inside the array are decrypted with the number and generation of the enclosing object.
  EXPECT_EQ(h->seen[0], (std::pair<Int32, UInt16>(7, 3)));
}

TEST(ObjParser, ReportsHeaderLayoutWhileChecking) {
  auto codes_for = [](const std::string& before, const std::string& rest) {
    FileDoc doc("%PDF-1.4" + before + "5 0 obj" + rest);
    // "%PDF-1.4" is 8 bytes long, so with "\n" before the header the offset is 9, the position of
    // the "5".
    doc.SetEntry(5, 8 + before.size());
    doc.Impl()->SetConformanceLevel(2);
    CodeRecorder recorder;
    doc.Parser().SetConformanceRecorder(&recorder);
    doc.Entry(5)->GetRefObj();
    return recorder;
  };
  // This layout reports nothing. The next four cases each change one whitespace character of it,
  // so the code they expect comes from that change alone.
  EXPECT_TRUE(codes_for("\n", "\n7\nendobj\n").m_codes.empty());
  EXPECT_TRUE(codes_for(" ", "\n7\nendobj\n").Has(183));
  EXPECT_TRUE(codes_for("\n", " 7\nendobj\n").Has(185));
  EXPECT_TRUE(codes_for("\n", "\n7 endobj\n").Has(184));
  EXPECT_TRUE(codes_for("\n", "\n7\nendobj ").Has(186));
  EXPECT_TRUE(codes_for("\n", "\n<<>> stream abc\nendstream\nendobj\n").Has(171));
  FileDoc spaced("%PDF-1.4\n5  0 obj\n7\nendobj\n");
  spaced.SetEntry(5, 9);
  spaced.Impl()->SetConformanceLevel(2);
  CodeRecorder recorder;
  spaced.Parser().SetConformanceRecorder(&recorder);
  // The doubled space is reported, yet the value still loads: a layout report does not stop
  // parsing.
  EXPECT_EQ(spaced.Entry(5)->GetRefObj()->GetNumber(), 7);
  EXPECT_TRUE(recorder.Has(181));
}

TEST(ObjParser, EntriesOfOtherKindsAreRefused) {
  FileDoc doc("");
  Indirect* odd = doc.SetEntry(5, 0);
  odd->SetField1(3);
  // The text is empty, so reading it would give "Object header not found". This message shows that
  // the kind of entry is checked first.
  EXPECT_EQ(ErrorOf([&] { doc.Parser().GetObj(*odd); }), "Unknown object type");
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
