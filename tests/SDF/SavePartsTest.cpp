// Object streams, cross-reference streams, the preparation before a save,
// data-only increments, and what a save does with unreadable objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Common/ProgressMonitor.h"
#include "Filters/MemoryFilter.h"
#include "Common/UString.h"
#include "DocTestSupport.h"
#include "Filters/FilterReader.h"
#include "Filters/FlateEncode.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/JBIG2SymbolEncoder.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/StdSecurityHandler.h"
#include "SDF/StreamDataWriter.h"
#include "SaveTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using doctest::PagesFile;
using savetest::Decoded;
using savetest::Open;
using savetest::QpdfCheck;
using savetest::SaveToString;

// Returns without checking anything where qpdf is not installed, so the tests also make assertions
// of their own. Otherwise exit code 0 is required, and qpdf's report is printed on a failure.
void ExpectQpdfClean(const std::string& bytes, const std::string& password = std::string()) {
  if (!savetest::HaveQpdf()) return;
  std::string report;
  EXPECT_EQ(QpdfCheck(bytes, &report, password), 0) << report;
}

TEST(SavePartsTest, ObjectStreamOfTwoIntegersSeparatesThemWithOneSpace) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  Indirect* five = doc->GetImpl()->AddObj(new Number(5));
  Indirect* seven = doc->GetImpl()->AddObj(new Number(7));
  Indirect* members[] = {five, seven};
  // The header lists one "number offset" pair for each member, with offsets counted from the first
  // value. The text "5 7" puts 5 at offset 0 and 7 at offset 2, past one digit and one space.
  Indirect* stream = doc->GetImpl()->BuildObjectStream(members, 2, nullptr, 0);
  const std::string header =
      std::to_string(five->GetObjNum()) + " 0 " + std::to_string(seven->GetObjNum()) + " 2 ";
  EXPECT_EQ(Decoded(stream), header + "5 7");
  EXPECT_EQ(stream->FindObj("N")->GetNumber(), 2);
  // /First is where the values begin, so it must count the whole header, the space after the last
  // pair included.
  EXPECT_EQ(stream->FindObj("First")->GetNumber(), static_cast<double>(header.size()));
  EXPECT_STREQ(stream->FindObj("Type")->GetName(), "ObjStm");
  // For a compressed entry the offset field holds the number of the containing stream and the
  // generation field holds the index within it. As second member, seven has index 1.
  EXPECT_EQ(seven->GetField1(), Indirect::kEntryCompressed);
  EXPECT_EQ(seven->GetOffset(), stream->GetObjNum());
  EXPECT_EQ(seven->GetGenField(), 1);
  // With no members no stream is made and the result is null, so a caller must test it before use.
  EXPECT_EQ(doc->GetImpl()->BuildObjectStream(members, 0, nullptr, 0), nullptr);
}

TEST(SavePartsTest, TwoHundredFiftyObjectsOfAPageGoIntoStreamsOfHundredHundredAndFifty) {
  RefPtr<SDFDoc> doc = Open(PagesFile(1).Build());
  // The new dictionaries are reached only through the page's array, which makes them the page's
  // own group when the save fills object streams.
  Obj* extra = doc->GetObj(3)->PutArray("Extra");
  for (int i = 0; i < 250; ++i) extra->PushBack(doc->CreateIndirectDict());
  // A stream reached from the page stays a top-level object.
  Indirect* image = StreamDataWriter::CreateIndirect(*doc, "abc", 3, nullptr);
  doc->GetObj(3)->Put("Img", image);
  const std::string out = SaveToString(*doc, 0);

  std::vector<int> sizes;
  // The numbers are looked up again after the save. Only streams whose /Type is /ObjStm are
  // counted, and IsStream is tested first so that FindObj is asked of a stream only.
  for (UInt32 num : doc->GetImpl()->m_obj_stream_numbers) {
    Indirect* obj = doc->GetObj(num);
    Obj* type = obj->IsStream() ? obj->FindObj("Type") : nullptr;
    if (type && type->IsName() && std::string(type->GetName()) == "ObjStm") {
      sizes.push_back(static_cast<int>(obj->FindObj("N")->GetNumber()));
    }
  }
  // The page tree node forms the first group; the page's objects follow.
  EXPECT_EQ(sizes, (std::vector<int>{1, 100, 100, 50}));
  // The page and the image keep ordinary entries with a file offset. A PDF stream may not sit
  // inside an object stream, so the image has to stay outside even though the page refers to it.
  EXPECT_EQ(doc->GetObj(3)->GetField1(), Indirect::kEntryInUse);
  EXPECT_EQ(image->GetField1(), Indirect::kEntryInUse);
  RefPtr<SDFDoc> reread = Open(out);
  EXPECT_FALSE(reread->HasRepairedXRef());
  EXPECT_EQ(reread->GetObj(3)->FindObj("Extra")->Size(), 250);
  ExpectQpdfClean(out);
}

TEST(SavePartsTest, IncrementalCrossReferenceStreamListsChangedRunsInIndexWithW) {
  // Objects 4 to 9 give the input entries 0 to 9, which leaves 10 as the next free number for the
  // cross-reference stream that the save adds.
  doctest::PdfBuilder builder = PagesFile(1).Trailer("/ID [<01> <01>]");
  for (int n = 4; n <= 9; ++n) builder.Obj(n, "<< /N " + std::to_string(n) + " >>");
  const std::string input = builder.Build();
  RefPtr<SDFDoc> doc = Open(input);
  doc->GetObj(4)->PutNumber("N", 44);
  doc->GetObj(5)->PutNumber("N", 55);
  doc->GetObj(8)->PutNumber("N", 88);
  const std::string out = SaveToString(*doc, SDFDoc::e_incremental);
  ASSERT_EQ(out.compare(0, input.size(), input), 0);
  const std::string increment = out.substr(input.size());
  // Runs 4-5, 8, and the stream's own entry 10.
  EXPECT_NE(increment.find("/Index[4 2 8 1 10 1]"), std::string::npos) << increment;
  // Each entry takes one byte for its type, two for the offset and none for the generation. Two
  // bytes reach offset 65535, enough for this small file, and a field of width 0 reads as its
  // default.
  EXPECT_NE(increment.find("/W[1 2 0]"), std::string::npos) << increment;
  EXPECT_NE(increment.find("/Type/XRef"), std::string::npos);
  RefPtr<SDFDoc> reread = Open(out);
  EXPECT_FALSE(reread->HasRepairedXRef());
  // Object 8 comes from the increment. Object 9 is not in the new index, so it must be found
  // through the older table that the increment refers back to.
  EXPECT_EQ(reread->GetObj(8)->FindObj("N")->GetNumber(), 88);
  EXPECT_EQ(reread->GetObj(9)->FindObj("N")->GetNumber(), 9);
  ExpectQpdfClean(out);
}

TEST(SavePartsTest, RemoveUnreferencedHexStringsAndUsageRights) {
  const std::string input =
      PagesFile(1)
          .Obj(1, "<< /Type /Catalog /Pages 2 0 R /Perms << /UR3 6 0 R /DocMDP 6 0 R >> "
                  "/ViewerPreferences << /Rights 1 /HideToolbar true >> >>")
          .Obj(4, "<< /Orphan true >>")
          .Obj(5, "<< /S (text) >>")
          .Obj(6, "<< /Type /Sig >>")
          .Build();
  RefPtr<SDFDoc> doc = Open(input);
  // This reference from the page is what keeps object 5 in the file. Object 4 has no reference and
  // is dropped by the same save.
  doc->GetObj(3)->Put("Keep", doc->GetObj(5));
  const std::string out =
      SaveToString(*doc, SDFDoc::e_remove_unreferenced | SDFDoc::e_strings_as_hex |
                             SDFDoc::e_classic_xref);
  EXPECT_EQ(out.find("/Orphan"), std::string::npos);
  // The string (text) is written as its four character codes, 74 65 78 74, between angle brackets.
  EXPECT_NE(out.find("<74657874>"), std::string::npos);
  EXPECT_EQ(out.find("(text)"), std::string::npos);
  EXPECT_TRUE(doc->GetObj(4)->IsFree());
  Obj* perms = doc->GetObj(1)->FindObj("Perms");
  // Both entries of /Perms refer to object 6, so the key decides what is removed: the usage rights
  // go, while /DocMDP and its target stay.
  EXPECT_EQ(perms->FindObj("UR3"), nullptr);
  EXPECT_NE(perms->FindObj("DocMDP"), nullptr);
  EXPECT_EQ(doc->GetObj(1)->FindObj("ViewerPreferences")->FindObj("Rights"), nullptr);
  ExpectQpdfClean(out);
}

TEST(SavePartsTest, UnreferencedObjectsKeptInMemoryStayOutOfTheFileAndComeBackWhenReferenced) {
  const std::string input = PagesFile(1)
                                .Obj(4, "<< /Length 19 >>\nstream\nBT (secret text) ET\nendstream")
                                .Obj(5, "<< /Orphan true >>")
                                .Build();
  // Each pass opens the file afresh, once for a save with a cross-reference stream and once for a
  // classic table, because the two forms write the surviving entries differently.
  for (UInt32 extra : {UInt32(0), UInt32(SDFDoc::e_classic_xref)}) {
    RefPtr<SDFDoc> doc = Open(input);
    // Object 4 is held, as an editor's undo state holds what it replaced.
    Obj* held = doc->GetObj(4)->GetRefObj();
    ASSERT_NE(held, nullptr);
    const std::string out = SaveToString(
        *doc, SDFDoc::e_remove_unreferenced | SDFDoc::e_keep_unreferenced_in_memory | extra);
    EXPECT_EQ(out.find("secret text"), std::string::npos) << "left out of the file";
    EXPECT_EQ(out.find("/Orphan"), std::string::npos);
    ExpectQpdfClean(out);
    // Object 4 keeps its entry and number although the file leaves it out. In the test above,
    // without the flag and without a holder, an object nobody refers to ends as a free entry.
    EXPECT_FALSE(doc->GetObj(4)->IsFree()) << "held: kept";
    // The held stream reads its data after the document reads the new file.
    EXPECT_EQ(Decoded(held), "BT (secret text) ET");
    // Referred to again, it is written by the next save, an increment too.
    doc->GetObj(3)->Put("Keep", doc->GetObj(4));
    for (UInt32 next : {UInt32(0), UInt32(SDFDoc::e_incremental)}) {
      const std::string again = SaveToString(*doc, next);
      EXPECT_NE(again.find("secret text"), std::string::npos) << next;
      ExpectQpdfClean(again);
      RefPtr<SDFDoc> reread = Open(again);
      Obj* keep = reread->GetObj(3)->FindObj("Keep");
      ASSERT_NE(keep, nullptr);
      EXPECT_EQ(Decoded(keep), "BT (secret text) ET");
    }
  }
}

TEST(SavePartsTest, UnencryptedMetadataGetsTheCryptFilterFirst) {
  RefPtr<SDFDoc> maker = Open(PagesFile(1).Build());
  // Stored Flate-encoded, then saved with an AES handler that leaves
  // metadata in the clear.
  const std::string xmp = "<x:xmpmeta>plain metadata</x:xmpmeta>";
  Indirect* meta = StreamDataWriter::CreateIndirect(
      *maker, xmp.data(), static_cast<UInt32>(xmp.size()),
      std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false));
  meta->PutName("Type", "Metadata");
  maker->GetObj(1)->Put("Metadata", meta);
  // The number is noted because the check below looks the stream up in another document, where the
  // pointer meta has no meaning.
  const UInt32 meta_num = meta->GetObjNum();
  auto handler = std::make_unique<StdSecurityHandler>(StdSecurityHandler::e_AES);
  handler->InitPassword(UString("pw"));
  // The handler is set up completely before it is moved into the document, since the local pointer
  // is null after the move.
  handler->SetEncryptMetadata(false);
  maker->GetImpl()->SetSecurityHandler(std::move(handler));
  const std::string out = SaveToString(*maker, SDFDoc::e_classic_xref);
  // Filters are undone in array order and encryption is the outermost layer, so /Crypt must
  // precede /FlateDecode. With no name given, a crypt filter is Identity: the bytes pass unchanged
  // and are then inflated.
  EXPECT_NE(out.find("/Filter[/Crypt /FlateDecode]"), std::string::npos);

  RefPtr<SDFDoc> reread = Open(out);
  ASSERT_TRUE(reread->GetImpl()->InitStdSecurityHandler(UString("pw")));
  EXPECT_EQ(Decoded(reread->GetObj(meta_num)), xmp);
  ExpectQpdfClean(out, "pw");
}

TEST(SavePartsTest, DataOnlyBufferHoldsOnlyTheIncrement) {
  const std::string input = PagesFile(1).Obj(4, "<< /N 1 >>").Trailer("/ID [<01> <01>]").Build();
  RefPtr<SDFDoc> doc = Open(input);
  doc->GetObj(4)->PutNumber("N", 2);
  const std::string increment = SaveToString(*doc, SDFDoc::e_incremental_data_only);
  ASSERT_FALSE(increment.empty());
  // Neither the file header nor the unchanged catalog is in the buffer. It is of use only when
  // appended to the exact bytes the document was opened from.
  EXPECT_EQ(increment.find("%PDF"), std::string::npos);
  EXPECT_EQ(increment.find("1 0 obj"), std::string::npos);
  EXPECT_NE(increment.find("4 0 obj"), std::string::npos);
  // The document reads the kept bytes followed by the increment.
  EXPECT_EQ(doc->GetObj(4)->FindObj("N")->GetNumber(), 2);
  // Plain concatenation must give a valid file, which holds only if the offsets in the increment
  // already count the length of the kept bytes.
  RefPtr<SDFDoc> whole = Open(input + increment);
  EXPECT_FALSE(whole->HasRepairedXRef());
  EXPECT_EQ(whole->GetObj(4)->FindObj("N")->GetNumber(), 2);
  // A second data-only save without changes adds nothing.
  EXPECT_EQ(SaveToString(*doc, SDFDoc::e_incremental_data_only), "");
  ExpectQpdfClean(input + increment);
}

// Keeps its own copy of each message, in order of arrival, so that the test can count and search
// them once the save is over. The other two arguments of Report are ignored.
class RecordingSink : public Common::iDiagnosticSink {
public:
  const char* GetTypeName() const override { return "RecordingSink"; }
  void Report(Int32, const char* message, const char*) override { m_messages.push_back(message); }
  std::vector<std::string> m_messages;
};

TEST(SavePartsTest, UnreadableObjectIsReportedWithItsNumberAndWrittenAsNull) {
  std::string input = PagesFile(1).Obj(4, "<< /N 1 >>").Obj(5, "<< /N 2 >>").Build();
  // Object 5's header is destroyed: the table still points at it.
  input.replace(input.find("5 0 obj"), 7, "garbage");
  RefPtr<SDFDoc> doc = Open(input);
  // The replacement is as long as "5 0 obj", seven bytes, so every offset and startxref still hold
  // and the file opens without a repair. The damage shows only when object 5 itself is read.
  ASSERT_FALSE(doc->HasRepairedXRef());
  // A change makes the document write its objects anew, which forces object 5 to be read, instead
  // of copying its bytes.
  doc->GetObj(4)->PutNumber("N", 3);
  RefPtr<RecordingSink> sink(new RecordingSink());
  // The sink is shared beyond this test, so the previous one is kept and put back. EXPECT_NO_THROW
  // catches an exception from the save and goes on, so the restoring call is reached even then.
  RefPtr<Common::iDiagnosticSink> previous = Common::SetDiagnosticSink(sink);
  std::string out;
  EXPECT_NO_THROW(out = SaveToString(*doc, SDFDoc::e_classic_xref));
  Common::SetDiagnosticSink(previous);
  ASSERT_EQ(sink->m_messages.size(), 1u);
  EXPECT_NE(sink->m_messages[0].find("Object 5 "), std::string::npos) << sink->m_messages[0];
  // Writing null under the same number keeps the entry for 5 valid, and references to it elsewhere
  // need no change.
  EXPECT_NE(out.find("5 0 obj\rnull\rendobj\r"), std::string::npos);
  ExpectQpdfClean(out);
}

// Records what the save asks of a JBIG2 encoder.
class FakeEncoder : public JBIG2SymbolEncoder {
public:
  // Starts a batch: the page count begins again at 0, while the number of contexts and the list of
  // batches run on through the whole save.
  void CreateContext(float threshold, float) override {
    ++m_contexts;
    m_threshold = threshold;
    m_pages = 0;
  }
  void AddPage(const std::vector<UInt32>&, UInt32, UInt32, UInt32) override { ++m_pages; }
  // Ends a batch by noting how many pages it took. The three bytes returned stand in for the
  // symbol data the images of the batch share.
  std::vector<UInt8> CompletePages() override {
    m_batches.push_back(m_pages);
    return {'G', 'L', 'O'};
  }
  // Yields a single byte, the digit of the page's index within its batch, so the stored data later
  // shows which page an image was given. This works for indexes 0 to 9.
  std::vector<UInt8> ProducePage(UInt32 index) override {
    return std::vector<UInt8>(1, static_cast<UInt8>('0' + index));
  }
  void DestroyContext() override {}
  int m_contexts = 0;
  int m_pages = 0;
  float m_threshold = 0;
  std::vector<int> m_batches;
};

TEST(SavePartsTest, QueuedJBIG2ImagesAreEncodedInBatchesWithSharedGlobals) {
  RefPtr<SDFDoc> doc = Open(PagesFile(1).Build());
  DocImpl& impl = *doc->GetImpl();
  std::vector<UInt32> numbers;
  Obj* list = doc->GetObj(3)->PutArray("Images");
  for (int i = 0; i < 5; ++i) {
    // At 8 pixels by 2 and one bit per pixel, each row is one byte, so the two bytes are exactly
    // the image.
    const char data[2] = {'\xF0', '\x0F'};
    Indirect* image = StreamDataWriter::CreateIndirect(*doc, data, 2, nullptr);
    image->PutNumber("Width", 8);
    image->PutNumber("Height", 2);
    image->PutNumber("BitsPerComponent", 1);
    impl.m_jbig2_queue.push_back(image);
    list->PushBack(image);
    numbers.push_back(image->GetObjNum());
  }
  FakeEncoder encoder;
  impl.mp_jbig2_encoder = &encoder;
  impl.m_jbig2_batch_size = 0;  // taken as 1
  impl.m_jbig2_threshold = 0.95;
  impl.m_jbig2_batch_size = 2;
  const std::string out = SaveToString(*doc, SDFDoc::e_classic_xref);
  // The document holds a bare pointer to the encoder. Being declared later, the encoder is
  // destroyed before the document, so the pointer is cleared while it is still valid.
  impl.mp_jbig2_encoder = nullptr;

  // Five images in batches of two make 2, 2 and a last batch of 1: the remainder is encoded too,
  // not left in the queue.
  EXPECT_EQ(encoder.m_batches, (std::vector<int>{2, 2, 1}));
  // A threshold of 0.95 set on the document reaches the encoder as 0.9.
  EXPECT_FLOAT_EQ(encoder.m_threshold, 0.9f);
  EXPECT_TRUE(impl.m_jbig2_queue.empty());
  for (size_t i = 0; i < numbers.size(); ++i) {
    Indirect* image = doc->GetObj(numbers[i]);
    EXPECT_STREQ(image->FindObj("Filter")->GetName(), "JBIG2Decode");
    EXPECT_EQ(image->FindObj("Width")->GetNumber(), 8);
    Obj* globals = image->FindObj("DecodeParms")->FindObj("JBIG2Globals");
    ASSERT_NE(globals, nullptr);
    // The raw stream gives the stored bytes without JBIG2 decoding, which the fake one-byte data
    // would not survive. Image 4 is the first page of the third batch, so it holds '0', as 4 % 2
    // gives.
    std::unique_ptr<Filters::Filter> raw = image->GetRawStream(false);
    Filters::FilterReader reader(*raw);
    EXPECT_EQ(reader.Get(), '0' + static_cast<int>(i % 2));
  }
  ExpectQpdfClean(out);
}

TEST(SavePartsTest, WithoutAnEncoderQueuedImagesKeepTheirData) {
  RefPtr<SDFDoc> doc = Open(PagesFile(1).Build());
  Indirect* image = StreamDataWriter::CreateIndirect(*doc, "ab", 2, nullptr);
  doc->GetObj(3)->Put("Img", image);
  doc->GetImpl()->m_jbig2_queue.push_back(image);
  SaveToString(*doc, SDFDoc::e_classic_xref);
  // Without an encoder the save must not label the image as JBIG2, for its data is still the plain
  // bytes it was created with.
  EXPECT_EQ(image->FindObj("Filter"), nullptr);
  EXPECT_EQ(Decoded(image), "ab");
}

}  // namespace
}  // namespace SDF
}  // namespace kyv

namespace kyv {
namespace SDF {
namespace {

// The range starts at -1 so that a save that never calls SetRange cannot be mistaken for one that
// reports a minimum of 0.
class CountingMonitor : public ProgressMonitor {
public:
  void SetRange(int minimum, int maximum) override {
    m_min = minimum;
    m_max = maximum;
  }
  void StepIt() override { ++m_steps; }
  int m_min = -1;
  int m_max = -1;
  int m_steps = 0;
};

TEST(SavePartsTest, ProgressStepsOncePerEntryAndFilterSlotCopiesTheBufferSave) {
  RefPtr<SDFDoc> doc = Open(PagesFile(2).Build());  // entries 0 to 4
  doc->GetObj(4)->PutNumber("Rotate", 90);
  CountingMonitor monitor;
  Filters::MemoryFilter out(64, false);
  doc->Save(out, SDFDoc::e_classic_xref, &monitor, "%PDF-1.4");
  EXPECT_EQ(monitor.m_min, 0);
  // The maximum is the number of entries, not the last object number: entries 0 to 4 make 5, and
  // the free head entry 0 takes a step as well.
  EXPECT_EQ(monitor.m_max, 5);
  EXPECT_EQ(monitor.m_steps, 5);
  // The string is built from pointer and length because a PDF is binary: a zero byte in it would
  // cut a C string short.
  const std::string written(reinterpret_cast<const char*>(out.GetBuffer()), out.GetWrittenSize());
  EXPECT_EQ(written.compare(0, 8, "%PDF-1.4"), 0);
  // Unchanged since: a save of the same flags copies what the document reads.
  EXPECT_EQ(SaveToString(*doc, 0), written);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
