/*
 * Reads objects packed in object streams, both through table entries and by driving ObjStmParser
 * directly. Most tests build a stream with PdfText, point entries at it and ask for one object,
 * which loads the other objects the table assigns to that stream as well. The decoded data is a
 * head of number and offset pairs followed by the objects, with offsets counted from /First, so
 * the literal heads, offsets and /First values in these tests must be changed together. Tests that
 * call LoadCompressedObjects with true let the table grow; loading through an entry does not.
 */
#include "SDF/ObjStmParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ParserTestSupport.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/ObjParser.h"

namespace kyv {
namespace SDF {
namespace {

using parsertest::ErrorOf;
using parsertest::FileDoc;
using parsertest::PdfText;

// Objects 10, 11 and 12 stored in object stream 20.
PdfText ThreeObjects(const std::string& extra_dict = "") {
  PdfText pdf;
  // Object 11 refers to both neighbours, so loading it shows whether references inside a stream
  // reach the table entries.
  pdf.AddObjectStream(20, {{10, "(ten)"}, {11, "<< /Ref 10 0 R /Next 12 0 R /N 5 >>"},
                           {12, "[1 2 3]"}},
                      extra_dict);
  return pdf;
}

void PlaceInStream(FileDoc& doc, UInt32 stream, std::vector<UInt32> nums) {
  for (size_t i = 0; i < nums.size(); ++i) {
    // The index is the position in nums, so nums has to follow the order of the pairs in the
    // stream's head.
    doc.SetCompressed(nums[i], stream, static_cast<UInt16>(i));
  }
}

TEST(ObjStmParser, LoadsEveryObjectOfTheStreamAtOnce) {
  PdfText pdf = ThreeObjects();
  FileDoc doc(pdf);
  PlaceInStream(doc, 20, {10, 11, 12});
  Obj* dict = doc.Entry(11)->GetRefObj();
  ASSERT_TRUE(dict->IsDict());
  EXPECT_EQ(dict->FindObj("N")->GetNumber(), 5);
  // Get gives the stored value without following it, so the reference can be compared with the
  // entry itself.
  EXPECT_EQ(dict->Get("Ref")->second, doc.Entry(10));
  EXPECT_EQ(dict->FindObj("N")->GetObjNum(), 11u);
  EXPECT_TRUE(doc.Entry(10)->IsLoaded());
  EXPECT_TRUE(doc.Entry(12)->IsLoaded());
  EXPECT_EQ(doc.Entry(12)->GetAt(2)->GetNumber(), 3);
  EXPECT_EQ(doc.Entry(12)->GetGenNum(), 0);
  // Object 12 was placed with index 2, yet once loaded both its generation and this field read 0.
  EXPECT_EQ(doc.Entry(12)->GetGenField(), 0);
  EXPECT_EQ(doc.Entry(10)->GetDirect(true)->GetAsPDFText(), "ten");
}

TEST(ObjStmParser, ReadsTheHead) {
  PdfText pdf = ThreeObjects();
  FileDoc doc(pdf);
  ObjStmParser parser(doc.Entry(20), doc.Impl(), false);
  EXPECT_EQ(parser.GetCount(), 3);
  // The pairs lie flat, number then offset: three objects give six values, with the numbers at the
  // even positions.
  ASSERT_EQ(parser.GetEntries().size(), 6u);
  EXPECT_EQ(parser.GetEntries()[0], 10);
  EXPECT_EQ(parser.GetEntries()[2], 11);
  // The caller owns what GetNextObj returns, hence the unique_ptr.
  std::unique_ptr<Obj> first(parser.GetNextObj());
  ASSERT_TRUE(first && first->IsString());
}

// Plain numbers are read apart from other objects: every form of head gives
// the pairs the object reader gives, whichever numbers take the short way.
TEST(ObjStmParser, HeadsOfEveryFormGiveTheSamePairs) {
  const std::string body = "(ten) (eleven) (twelve)";
  // "(ten) " takes 6 bytes and "(eleven) " takes 9, so the objects start at 0, 6 and 15.
  const std::vector<Int32> expected = {10, 0, 11, 6, 12, 15};
  // The forms cover all kinds of blanks, notes, leading zeros, a sign and a real number. The
  // second one gives its length because a plain literal would end at the NUL byte inside it.
  const std::string heads[] = {
      "10 0 11 6 12 15 ",
      std::string("\t10\r\n0\f11\0 6  12\n15\n", 21),
      "10 0 % a note\n11 6 12 15\n",
      "010 00 11 6.0 12 15 ",
      "+10 0 11 6 12 15 ",
      "0000000010 0 11 6 12 15 ",
      "10 0 11 6 12 15% to the line end\n",
      "10 0 11 6 12 000000015 ",
  };
  for (const std::string& head : heads) {
    SCOPED_TRACE(head);
    PdfText pdf;
    // /First is the length of the head, so the same body and offsets fit every form.
    pdf.AddObjectStreamData(20, head + body, "3", std::to_string(head.size()));
    FileDoc doc(pdf);
    ObjStmParser parser(doc.Entry(20), doc.Impl(), false);
    EXPECT_EQ(parser.GetEntries(), expected);
    for (const char* text : {"ten", "eleven", "twelve"}) {
      std::unique_ptr<Obj> obj(parser.GetNextObj());
      ASSERT_TRUE(obj && obj->IsString());
      EXPECT_EQ(obj->GetAsPDFText(), text);
    }
  }
}

TEST(ObjStmParser, AnObjectTheTableAssignsElsewhereIsLeftAlone) {
  PdfText pdf = ThreeObjects();
  FileDoc doc(pdf);
  PlaceInStream(doc, 20, {10, 11, 12});
  // The entry of 11 now names stream 25, though stream 20 still lists it. The table decides, so
  // reading stream 20 must not fill this entry.
  doc.SetCompressed(11, 25, 1);
  doc.Entry(10)->GetRefObj();
  EXPECT_TRUE(doc.Entry(12)->IsLoaded());
  EXPECT_FALSE(doc.Entry(11)->IsLoaded());
}

TEST(ObjStmParser, PairsForObjectZeroAreSkipped) {
  PdfText pdf;
  const std::string body = "(zero) (ten)";
  // The head "0 0 10 7 " is 9 bytes long, and "(ten)" follows the 7 bytes of "(zero) ". The pair
  // for object 0 still takes up index 0, so object 10 has index 1.
  pdf.AddObjectStreamData(20, "0 0 10 7 " + body, "2", "9");
  FileDoc doc(pdf);
  doc.SetCompressed(10, 20, 1);
  EXPECT_EQ(doc.Entry(10)->GetDirect(true)->GetAsPDFText(), "ten");
}

TEST(ObjStmParser, ObjectsOutOfOffsetOrderAllLoad) {
  PdfText pdf;
  // Listed in descending offset order: every object after the first needs a
  // rewind.
  const std::string body = "(ten) (eleven) (twelve)";
  // The three pairs take 6 + 5 + 5 = 16 bytes, which is /First.
  pdf.AddObjectStreamData(20, "12 15 11 6 10 0 " + body, "3", "16");
  FileDoc doc(pdf);
  PlaceInStream(doc, 20, {12, 11, 10});
  doc.Entry(12)->GetRefObj();
  EXPECT_EQ(doc.Entry(10)->GetDirect(true)->GetAsPDFText(), "ten");
  EXPECT_EQ(doc.Entry(11)->GetDirect(true)->GetAsPDFText(), "eleven");
  EXPECT_EQ(doc.Entry(12)->GetDirect(true)->GetAsPDFText(), "twelve");
}

TEST(ObjStmParser, CountIsTruncated) {
  // Three pairs, of which N = 2.9 reads two.
  PdfText cut;
  // /First lies after all three pairs, at 15, so only the count keeps object 12 out.
  cut.AddObjectStreamData(20, "10 0 11 2 12 4\n1\n2\n3\n", "2.9", "15");
  FileDoc doc(cut);
  PlaceInStream(doc, 20, {10, 11, 12});
  EXPECT_EQ(doc.Entry(11)->GetNumber(), 2);
  EXPECT_FALSE(doc.Entry(12)->IsLoaded());
  // The table places 12 in this stream, but the two pairs read do not include it, so the request
  // fails instead of giving null.
  EXPECT_EQ(ErrorOf([&] { doc.Entry(12)->GetRefObj(); }), "Bad obj stream");
}

TEST(ObjStmParser, CorruptHeadsFail) {
  // The fields n and first are written as they stand as values of the stream dictionary, so "/N"
  // and "(x)" put a name and a string where numbers belong. The decoded texts end early, hold a
  // wrong type or hold a negative offset.
  struct Case {
    std::string decoded, n, first, message;
  } cases[] = {
      {"10 0 11", "2", "8", "Compressed object is corrupt"},
      {"10 0 /A 1\n1\n", "2", "10",
       "Identifier required to be a non-negative integer was not a number."},
      {"10 0 [1 x\n1\n", "2", "8", "Compressed object is corrupt"},
      {"10 -4\n1\n", "1", "6", "Non-negative integer outside allowed range"},
      {"10 0\n1\n", "/N", "5", "Compressed object stream is corrupt"},
      {"10 0\n1\n", "1", "(x)", "Compressed object stream is corrupt"},
      // An absurd count with little data fails at the end of the data.
      {"10 0\n1\n", "2000000000", "5", "Compressed object is corrupt"},
      // The object itself is missing.
      {"10 40\n1\n", "1", "6", "Compressed object is corrupt"},
  };
  for (const Case& c : cases) {
    PdfText pdf;
    pdf.AddObjectStreamData(20, c.decoded, c.n, c.first);
    FileDoc doc(pdf);
    doc.SetCompressed(10, 20, 0);
    EXPECT_EQ(ErrorOf([&] { doc.Entry(10)->GetRefObj(); }), c.message) << c.decoded;
  }
}

TEST(ObjStmParser, ADamagedObjectFailsAloneAndTheSameEveryTime) {
  // Object 11 is damaged; in the second layout its parse runs over object
  // 12, which must then be read again from the start.
  struct Layout {
    std::string decoded, first, message;
  } layouts[] = {
      {"10 0 11 6 12 15\n(ten) [1 /x R] (twelve)", "16",
       "Identifier required to be a non-negative integer was not a number."},
      {"10 0 11 6 12 10\n(ten) [(a (twelve)", "16", "Corrupt string"},
  };
  for (const Layout& layout : layouts) {
    // The document is built anew for each number asked, because the first request is the one that
    // reads the stream.
    for (UInt32 asked : {10u, 11u, 12u}) {
      PdfText pdf;
      pdf.AddObjectStreamData(20, layout.decoded, "3", layout.first);
      FileDoc doc(pdf);
      PlaceInStream(doc, 20, {10, 11, 12});
      SCOPED_TRACE(layout.decoded + ", asking for " + std::to_string(asked));
      // Two requests for one object end alike: the first never fails where
      // the second succeeds.
      for (int pass = 0; pass < 2; ++pass) {
        // Asking for 10 or 12 must give no error although the same read meets the damaged object.
        // Only a request for 11 reports it.
        const std::string error = ErrorOf([&] { doc.Entry(asked)->GetRefObj(); });
        EXPECT_EQ(error, asked == 11 ? layout.message : "") << "pass " << pass;
      }
      EXPECT_EQ(doc.Entry(10)->GetDirect(true)->GetAsPDFText(), "ten");
      EXPECT_EQ(doc.Entry(12)->GetDirect(true)->GetAsPDFText(), "twelve");
      EXPECT_FALSE(doc.Entry(11)->IsLoaded());
      EXPECT_EQ(ErrorOf([&] { doc.Entry(11)->GetRefObj(); }), layout.message);
    }
  }
}

TEST(ObjStmParser, CountThatRefersIntoItsOwnStreamIsACycle) {
  PdfText pdf;
  // The count is object 11, which the table places in stream 20. Reading the stream needs the
  // count, and reading the count needs the stream.
  pdf.AddObjectStreamData(20, "10 0 11 2\n1\n2\n", "11 0 R", "10");
  FileDoc doc(pdf);
  PlaceInStream(doc, 20, {10, 11});
  EXPECT_EQ(ErrorOf([&] { doc.Entry(10)->GetRefObj(); }), "Compressed object stream is corrupt");
}

TEST(ObjStmParser, FirstThatRefersBackThroughAnotherStreamIsACycle) {
  PdfText pdf;
  pdf.AddObjectStreamData(20, "10 0 30 2\n1\n9\n", "2", "30 0 R");
  pdf.AddObjectStreamData(21, "31 0\n1\n", "31 0 R", "5");
  FileDoc doc(pdf);
  // The loop runs from stream 20 to its /First, object 30, in stream 21, and from there to its
  // count, object 31, back in stream 20. The head of 20 does not list 31: this table entry alone
  // closes the loop.
  PlaceInStream(doc, 20, {10, 31});
  doc.SetCompressed(30, 21, 0);
  EXPECT_EQ(ErrorOf([&] { doc.Entry(10)->GetRefObj(); }), "Compressed object stream is corrupt");
}

TEST(ObjStmParser, StreamThatNeedsItselfToBeReadFailsCleanly) {
  // The stream's /Length lives inside the stream itself.
  PdfText pdf;
  // Object 11 is asked for, but decoding stream 20 needs its length, object 10, from the same
  // stream. That second request for a stream already being loaded has to fail instead of
  // recursing.
  pdf.AddObjectStreamData(20, "10 0 11 3\n40\n(x)\n", "2", "10", "/Length 10 0 R");
  FileDoc doc(pdf);
  PlaceInStream(doc, 20, {10, 11});
  EXPECT_EQ(ErrorOf([&] { doc.Entry(11)->GetRefObj(); }), "Bad obj stream");
  EXPECT_FALSE(doc.Entry(11)->IsLoaded());
}

// Object streams whose /Length lies in the next object stream: loading the
// first loads them all, inside each other.
PdfText LengthChain(int streams) {
  PdfText pdf;
  for (int i = 0; i < streams; ++i) {
    // Stream 100 holds object 10, and stream 100 + i holds object 199 + i. So stream 100 takes its
    // length from object 200 in stream 101, stream 101 from object 201 in stream 102, and so on.
    // The last stream refers to nothing and ends the chain.
    const std::string content = i == 0 ? "10 0\n(x)\n" : std::to_string(199 + i) + " 0\n0\n";
    const std::string first = std::to_string(content.find('\n') + 1);
    const std::string length =
        i + 1 < streams ? "/Length " + std::to_string(200 + i) + " 0 R" : "";
    pdf.AddObjectStreamData(100 + i, content, "1", first, length);
  }
  return pdf;
}

TEST(ObjStmParser, StreamsNeededByStreamsLoadWithinALimit) {
  for (int streams : {20, 40}) {
    PdfText pdf = LengthChain(streams);
    FileDoc doc(pdf);
    doc.SetCompressed(10, 100, 0);
    for (int i = 0; i + 1 < streams; ++i) doc.SetCompressed(200 + i, 101 + i, 0);
    // The expected result follows the parser's own constant: a shorter chain loads, while a chain
    // of that many streams or more must give an error instead of nesting deeper.
    if (streams < static_cast<int>(ObjParser::kMaxNestedObjectStreams)) {
      EXPECT_EQ(doc.Entry(10)->GetDirect(true)->GetAsPDFText(), "x");
    } else {
      EXPECT_EQ(ErrorOf([&] { doc.Entry(10)->GetRefObj(); }), "Bad obj stream");
    }
  }
}

TEST(ObjStmParser, CycleTestVisitsSharedStreamsOnce) {
  // Forty object streams, each with N and First stored in the next one: a
  // test that followed both branches anew at every level would never end.
  const int kStreams = 40;
  PdfText pdf;
  for (int i = 0; i < kStreams; ++i) {
    const UInt32 num = 100 + i;
    if (i + 1 < kStreams) {
      // Stream 100 + i finds its count in object 201 + i and its /First in object 301 + i, both in
      // stream 101 + i. From stream 101 on, 38 streams branch in two, so following each path
      // separately would mean 2^38 walks.
      pdf.AddObjectStreamData(num, "0 0\n0\n", std::to_string(201 + i) + " 0 R",
                              std::to_string(301 + i) + " 0 R");
    } else {
      pdf.AddObjectStreamData(num, "0 0\n0\n", "1", "4");
    }
  }
  FileDoc doc(pdf);
  for (int i = 0; i + 1 < kStreams; ++i) {
    doc.SetCompressed(201 + i, 101 + i, 0);
    doc.SetCompressed(301 + i, 101 + i, 1);
  }
  std::set<const Obj*> visited;
  // The question is whether reading object 201, the count of stream 100, leads back to stream 100.
  // The chain ends at stream 139, so it does not.
  EXPECT_FALSE(HasObjectStreamCycle(doc.Entry(201), doc.Entry(100), doc.Impl(), visited));
  // The set has to be empty again after the call, since it is passed on to the next one.
  EXPECT_TRUE(visited.empty());

  // A plain number and an object in use are never part of a cycle.
  EXPECT_FALSE(HasObjectStreamCycle(doc.Entry(100), doc.Entry(100), doc.Impl(), visited));
}

// Growing the table: references and head entries may extend it, within the
// same cap.
TEST(ObjStmParser, GrowExtendsTheTableWithinTheCap) {
  PdfText pdf;
  pdf.AddObjectStream(20, {{10, "[500 0 R]"}});
  FileDoc doc(pdf);
  doc.Impl()->m_xref.GrowToInclude(99);
  ASSERT_EQ(doc.Impl()->m_xref.Size(), 100u);
  doc.Parser().LoadCompressedObjects(doc.Entry(20), true);
  // The reference to 500 extends the table to 501 slots, numbers 0 to 500.
  EXPECT_EQ(doc.Impl()->m_xref.Size(), 501u);
  Indirect* ten = doc.Entry(10);
  ASSERT_TRUE(ten && ten->IsLoaded());
  Indirect* created = doc.Entry(500);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(ten->GetAt(0), created);
  EXPECT_EQ(created->GetField1(), Indirect::kEntryInUse);
  // Object 500 has no header in the file, so its new entry holds the largest offset value instead
  // of a position.
  EXPECT_EQ(created->GetOffset(), ~UInt64(0));
  EXPECT_TRUE(created->IsDirty());
}

TEST(ObjStmParser, GrowRefusesHugeReferences) {
  PdfText pdf;
  pdf.AddObjectStream(20, {{10, "[2000000 0 R]"}});
  FileDoc doc(pdf);
  const UInt32 before = doc.Impl()->m_xref.Size();
  EXPECT_EQ(ErrorOf([&] { doc.Parser().LoadCompressedObjects(doc.Entry(20), true); }),
            "Bad obj num");
  // The number is refused before the table grows, so a failed load leaves the size as it was.
  EXPECT_EQ(doc.Impl()->m_xref.Size(), before);
}

TEST(ObjStmParser, GrowRefusesHugeObjectNumbersInTheHead) {
  // The last number is the largest Int32, where adding one to get a table size would overflow a
  // signed value.
  for (const char* num : {"2000000", "5000000", "2147483647"}) {
    PdfText pdf;
    // The head is the number followed by " 0\n", hence the length plus 3.
    pdf.AddObjectStreamData(20, std::string(num) + " 0\n1\n", "1", std::to_string(std::strlen(num) + 3));
    FileDoc doc(pdf);
    const UInt32 before = doc.Impl()->m_xref.Size();
    EXPECT_EQ(ErrorOf([&] { doc.Parser().LoadCompressedObjects(doc.Entry(20), true); }),
              "Bad obj num")
        << num;
    EXPECT_EQ(doc.Impl()->m_xref.Size(), before) << num;
  }
}

TEST(ObjStmParser, GrowingForManyNewNumbersKeepsEveryObject) {
  std::vector<std::pair<UInt32, std::string>> objects;
  for (UInt32 i = 0; i < 60000; ++i) {
    std::string text = "[";
    text += std::to_string(i);
    text += "]";
    // Each object holds its own index, so a value that ended up under the wrong number would show.
    objects.push_back({100 + i, text});
  }
  PdfText pdf;
  pdf.AddObjectStream(20, objects);
  FileDoc doc(pdf);
  doc.Parser().LoadCompressedObjects(doc.Entry(20), true);
  // Numbers run from 100 to 60099, so the table ends with 60100 slots. The last object is then
  // read back to show that it survived the growth.
  EXPECT_EQ(doc.Impl()->m_xref.Size(), 60100u);
  EXPECT_EQ(doc.Entry(60099)->GetAt(0)->GetNumber(), 59999);
}

TEST(ObjStmParser, WithoutGrowUnknownNumbersAreRefused) {
  PdfText pdf;
  pdf.AddObjectStream(20, {{10, "1"}, {5000, "2"}});
  FileDoc doc(pdf);
  doc.SetCompressed(10, 20, 0);
  // Object 10 is sound, but the head also lists 5000, which lies outside the table, and that fails
  // the whole request.
  EXPECT_EQ(ErrorOf([&] { doc.Entry(10)->GetRefObj(); }), "Bad obj stream");

  PdfText empty_entry;
  empty_entry.AddObjectStream(20, {{10, "1"}, {15, "2"}});
  FileDoc doc2(empty_entry);
  doc2.SetCompressed(10, 20, 0);
  // Number 15 now lies within the table but has no entry, and is refused like a number beyond the
  // end.
  doc2.Impl()->m_xref.GrowToInclude(30);
  EXPECT_EQ(ErrorOf([&] { doc2.Entry(10)->GetRefObj(); }), "Bad obj stream");
}

TEST(ObjStmParser, GrowCreatesEntriesForTheHead) {
  PdfText pdf;
  pdf.AddObjectStream(20, {{40, "(forty)"}, {41, "41"}});
  FileDoc doc(pdf);
  // Neither 40 nor 41 was entered beforehand, so both entries come from the head alone.
  doc.Parser().LoadCompressedObjects(doc.Entry(20), true);
  ASSERT_NE(doc.Entry(41), nullptr);
  EXPECT_EQ(doc.Entry(41)->GetField1(), Indirect::kEntryCompressed);
  // For a compressed entry this field holds the number of the containing stream, not a byte
  // position.
  EXPECT_EQ(doc.Entry(41)->GetOffset(), 20u);
  EXPECT_EQ(doc.Entry(41)->GetNumber(), 41);
  EXPECT_EQ(doc.Entry(40)->GetDirect(true)->GetAsPDFText(), "forty");
}

TEST(ObjStmParser, UncompressedObjectStreamsLoadToo) {
  PdfText pdf;
  // The last argument stores the stream without a filter, so the parser reads the bytes directly
  // from the file text.
  pdf.AddObjectStream(20, {{10, "<< /A 1 >>"}, {11, "true"}}, "", false);
  FileDoc doc(pdf);
  PlaceInStream(doc, 20, {10, 11});
  EXPECT_TRUE(doc.Entry(11)->GetBool());
  EXPECT_EQ(doc.Entry(10)->FindObj("A")->GetNumber(), 1);
}

TEST(ObjStmParser, ContainingStreamMustBeAStreamInUse) {
  PdfText pdf;
  // Object 20 has the right keys but no stream data, and 999999 has no entry at all. Both fail
  // with the same message.
  pdf.AddObject(20, "<< /N 1 /First 4 >>");
  FileDoc doc(pdf);
  doc.SetCompressed(10, 20, 0);
  doc.SetCompressed(11, 999999, 0);
  EXPECT_EQ(ErrorOf([&] { doc.Entry(10)->GetRefObj(); }), "Bad obj stream");
  EXPECT_EQ(ErrorOf([&] { doc.Entry(11)->GetRefObj(); }), "Bad obj stream");
}

TEST(ObjStmParser, ContainingStreamThatIsCompressedOrItselfIsRefused) {
  PdfText pdf;
  pdf.AddObjectStream(30, {{20, "<< /N 1 /First 4 >>"}, {21, "(x)"}});
  FileDoc doc(pdf);
  PlaceInStream(doc, 30, {20, 21});
  doc.SetCompressed(10, 20, 0);  // in an object that is itself compressed
  doc.SetCompressed(11, 11, 0);  // in itself
  doc.SetCompressed(12, 30, 0);  // in a stream that lists other numbers only
  // The second round runs after stream 30 has been read on behalf of object 12. What that read
  // loaded must not make a refused entry succeed.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ErrorOf([&] { doc.Entry(10)->GetRefObj(); }), "Bad obj stream");
    EXPECT_EQ(ErrorOf([&] { doc.Entry(11)->GetRefObj(); }), "Bad obj stream");
    EXPECT_EQ(ErrorOf([&] { doc.Entry(12)->GetRefObj(); }), "Bad obj stream");
  }
  // The failures around it leave a properly placed object of stream 30 readable.
  EXPECT_EQ(doc.Entry(21)->GetDirect(true)->GetAsPDFText(), "x");
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
