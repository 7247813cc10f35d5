/*
 * Checks how StreamDataWriter creates streams, replaces their data, sets /Length and writes them
 * out. Most tests make a stream in a fresh document, then compare its dictionary entries and its
 * raw or decoded data with the plain bytes they started from. The later tests serialize the stream
 * through WriteStream and examine the exact text, with and without data, under a security handler
 * and with a wrong /Length. Handlers are installed on the document before writing, since
 * encryption shows up in the written bytes.
 */
#include "SDF/StreamDataWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/FlateEncode.h"
#include "Filters/MemoryFilter.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "ObjTestSupport.h"
#include "StreamTestKit.h"

namespace kyv {
namespace SDF {
namespace {

using streamkit::Bytes;
using streamkit::ReadAll;
using streamkit::ToBytes;
using streamkit::ToString;

// Without a sink the encoder is the open end of a chain, which the code receiving it has to
// connect to a destination. With a sink, its output runs on into that filter, which it then owns.
std::unique_ptr<Filters::Filter> Flate(std::unique_ptr<Filters::Filter> sink = nullptr) {
  return std::make_unique<Filters::FlateEncode>(std::move(sink), 6, 4096, false, false);
}

std::string Text(Obj* obj) {
  Filters::MemoryFilter sink(64, false);
  {
    // The writer lives in an inner scope and is flushed there, so that no bytes are still buffered
    // in it when the sink is read.
    Filters::FilterWriter w(sink);
    obj->Write(w);
    w.Flush();
  }
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

struct Written {
  std::string text;
  UInt32 data_offset = 0;
};

// Serializes the stream and keeps the value WriteImpl returns, which is the position in the text
// where the stream data begins. With with_data false the data is replaced by filler, so the text
// can be used to measure a write.
Written WriteStream(Obj* stream, bool with_data) {
  Filters::MemoryFilter sink(64, false);
  Written result;
  {
    Filters::FilterWriter w(sink);
    result.data_offset = StreamDataWriter::WriteImpl(stream, w, with_data, nullptr);
    w.Flush();
  }
  result.text.assign(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
  return result;
}

using objtest::MessageOf;

class StreamDataWriterTest : public ::testing::Test {
protected:
  // gtest builds a new fixture for each test, so objects and security handlers added to one
  // document do not reach the next test.
  StreamDataWriterTest() : m_doc(new SDFDoc()) {}
  DocImpl* Impl() { return m_doc->GetImpl(); }
  SDFDoc& Doc() { return *m_doc; }

  RefPtr<SDFDoc> m_doc;
};

TEST_F(StreamDataWriterTest, EncoderChainNamesItsFiltersInDecodingOrder) {
  const Bytes plain = streamkit::Sample(5000);
  const char* data = reinterpret_cast<const char*>(plain.data());
  const UInt32 size = static_cast<UInt32>(plain.size());

  // Data goes through the hex encoder first, then Flate.
  Indirect* hex_then_flate = StreamDataWriter::CreateIndirect(
      Doc(), data, size, std::make_unique<streamkit::HexEncodeFilter>(Flate()));
  // Data is encoded from the outermost filter inwards, but /Filter lists the decoders in the order
  // a reader applies them. Hex then Flate on the way in therefore means FlateDecode first on the
  // way out.
  EXPECT_EQ(Text(hex_then_flate->FindObj("Filter")), "[/FlateDecode /ASCIIHexDecode]");
  EXPECT_EQ(ReadAll(*hex_then_flate->GetDecodedStream()), plain);

  // Flate first, then the hex encoder: the stored data is hex text.
  Indirect* flate_then_hex = StreamDataWriter::CreateIndirect(
      Doc(), data, size, Flate(std::make_unique<streamkit::HexEncodeFilter>()));
  EXPECT_EQ(Text(flate_then_hex->FindObj("Filter")), "[/ASCIIHexDecode /FlateDecode]");
  std::unique_ptr<Filters::Filter> raw = flate_then_hex->GetRawStream(false);
  const Bytes hex = ReadAll(*raw);
  // /Length has to be the size after the whole chain, not the 5000 bytes passed in.
  EXPECT_EQ(flate_then_hex->FindObj("Length")->GetNumber(), static_cast<double>(hex.size()));
  // The hex encoder writes '>' only in its Flush, so this also shows that flushing the Flate
  // encoder reached the filter behind it.
  EXPECT_EQ(hex.back(), '>');
  EXPECT_EQ(ToString(hex).find_first_not_of("0123456789ABCDEF>"), std::string::npos);
  EXPECT_EQ(ReadAll(*flate_then_hex->GetDecodedStream()), plain);

  EXPECT_TRUE(flate_then_hex->IsDirty());
  EXPECT_TRUE(flate_then_hex->IsNewStream());
}

TEST_F(StreamDataWriterTest, CreatedStreamsRoundTrip) {
  const Bytes plain = streamkit::Sample(3000);
  const char* data = reinterpret_cast<const char*>(plain.data());
  const UInt32 size = static_cast<UInt32>(plain.size());

  Indirect* flate = StreamDataWriter::CreateIndirect(Doc(), data, size, Flate());
  EXPECT_EQ(Text(flate->FindObj("Filter")), "/FlateDecode");
  // The sample mixes repeated runs with noise, which leaves Flate something to shrink.
  EXPECT_LT(flate->FindObj("Length")->GetNumber(), plain.size());
  EXPECT_EQ(ReadAll(*flate->GetDecodedStream()), plain);

  Indirect* stored = StreamDataWriter::CreateIndirect(Doc(), data, size, nullptr);
  EXPECT_EQ(stored->FindObj("Filter"), nullptr);
  EXPECT_EQ(stored->FindObj("Length")->GetNumber(), plain.size());
  EXPECT_EQ(ReadAll(*stored->GetDecodedStream()), plain);

  // A null pointer is accepted with size 0, and the encoder still has to be finished so that the
  // result decodes to nothing.
  Indirect* empty = StreamDataWriter::CreateIndirect(Doc(), nullptr, 0, Flate());
  EXPECT_EQ(ReadAll(*empty->GetDecodedStream()), Bytes());

  // From a reader, through an encoder.
  auto source = flate->GetDecodedStream();
  // The reader draws from source while the copy is made, so source has to outlive it.
  Filters::FilterReader reader(*source);
  Indirect* copied = StreamDataWriter::CreateIndirect(Doc(), reader, Flate());
  EXPECT_EQ(ReadAll(*copied->GetDecodedStream()), plain);
  EXPECT_NE(copied->GetObjNum(), flate->GetObjNum());
}

TEST_F(StreamDataWriterTest, AlreadyEncodedDataKeepsTheCallersFilter) {
  const Bytes plain = ToBytes("already encoded elsewhere");
  const Bytes hex = streamkit::HexEncode(plain);
  auto source = std::make_unique<Filters::MemoryFilter>(64, false);
  {
    Filters::FilterWriter w(source.get());
    w.WriteBuffer(hex.data(), static_cast<UInt32>(hex.size()));
    w.Flush();
  }
  // The buffer is first filled as an output; after the flush it is switched to input so that the
  // reader can take the bytes back.
  source->SetAsInputFilter();
  Filters::FilterReader reader(*source);
  auto* dict = new Dict();
  dict->PutName("Filter", "ASCIIHexDecode");
  dict->PutName("Subtype", "Form");
  // This overload takes a dictionary in place of an encoder: the bytes are stored as they come and
  // /Filter stays as the caller set it. The 25 plain bytes make 50 digits and '>', so /Length is
  // 51.
  Indirect* stream = StreamDataWriter::CreateIndirect(Doc(), reader, dict);
  EXPECT_EQ(std::string(stream->FindObj("Subtype")->GetName()), "Form");
  EXPECT_EQ(stream->FindObj("Length")->GetNumber(), hex.size());
  EXPECT_EQ(ReadAll(*stream->GetDecodedStream()), plain);
}

TEST_F(StreamDataWriterTest, ReplacedDataDropsTheOldFilterAndKeepsTheRest) {
  Indirect* stream = StreamDataWriter::CreateIndirect(Doc(), "old data", 8, Flate());
  auto* parms = stream->PutDict("DecodeParms");
  parms->PutNumber("Columns", 4);
  stream->PutName("Type", "XObject");
  // A deliberately wrong value in its own object, so the checks below can tell a replaced
  // reference from an edited number.
  Indirect* length = Impl()->AddObj(new Number(999));
  stream->Put("Length", length);
  // Creating and editing the stream marked it dirty; clearing that lets the later check prove that
  // SetStreamData marks it again.
  stream->ClearDirty();

  StreamDataWriter::SetStreamData(stream, "new data!", 9, nullptr);
  EXPECT_EQ(stream->FindObj("Filter"), nullptr);
  ASSERT_NE(stream->FindObj("DecodeParms"), nullptr);
  EXPECT_EQ(stream->FindObj("DecodeParms")->FindObj("Columns")->GetNumber(), 4);
  EXPECT_EQ(std::string(stream->FindObj("Type")->GetName()), "XObject");
  // A /Length that was a reference becomes a direct number.
  Obj* new_length = stream->Get("Length")->second;
  EXPECT_FALSE(new_length->IsIndirect());
  EXPECT_EQ(new_length->GetNumber(), 9);
  // The referenced number stays at 999, because another object could refer to it too.
  EXPECT_EQ(length->GetNumber(), 999);
  EXPECT_TRUE(stream->IsDirty());
  EXPECT_EQ(ToString(ReadAll(*stream->GetDecodedStream())), "new data!");

  StreamDataWriter::SetStreamData(stream, "again", 5, Flate());
  EXPECT_EQ(Text(stream->FindObj("Filter")), "/FlateDecode");
  EXPECT_EQ(ToString(ReadAll(*stream->GetDecodedStream())), "again");
}

TEST_F(StreamDataWriterTest, ReplacingDataOfANonStreamFails) {
  Indirect* dict = Impl()->AddObj(new Dict());
  EXPECT_EQ(MessageOf([&] { StreamDataWriter::SetStreamData(dict, "x", 1, nullptr); }),
            "Wrong object type");
  // This is a stream, but no indirect object holds it, and that is enough for it to be refused.
  FileStream direct(nullptr, Bytes{1, 2});
  EXPECT_EQ(MessageOf([&] { StreamDataWriter::SetStreamData(&direct, "x", 1, nullptr); }),
            "Wrong object type");
  // A dictionary outside any indirect object fails in the same way when it is passed as the
  // target.
  Dict free_standing;
  EXPECT_EQ(MessageOf([&] {
              StreamDataWriter::CreateIndirectHelper(Doc(), nullptr, "x", 1, Flate(), nullptr,
                                                     &free_standing);
            }),
            "Wrong object type");
}

TEST_F(StreamDataWriterTest, SetLengthReplacesReferencesAndRejectsOtherKinds) {
  Indirect* stream = StreamDataWriter::CreateIndirect(Doc(), "abc", 3, nullptr);
  EXPECT_EQ(StreamDataWriter::SetLength(stream, 7)->GetNumber(), 7);
  // A reference is swapped for a direct number, while a name in the same place makes the call
  // throw.
  stream->Put("Length", Impl()->AddObj(new Number(1)));
  Obj* direct = StreamDataWriter::SetLength(stream, 8);
  EXPECT_FALSE(direct->IsIndirect());
  EXPECT_EQ(stream->FindObj("Length")->GetNumber(), 8);
  stream->PutName("Length", "Bad");
  EXPECT_EQ(MessageOf([&] { StreamDataWriter::SetLength(stream, 9); }),
            "SetNumber() can't be invoked on Obj of this type.");
}

TEST_F(StreamDataWriterTest, WritesDictionaryKeywordsAndData) {
  Indirect* stream = StreamDataWriter::CreateIndirect(Doc(), "q 1 0 0 1 0 0 cm Q", 18, nullptr);
  stream->PutName("Type", "XObject");
  const Written with = WriteStream(stream, true);
  EXPECT_EQ(with.text, "<</Length 18/Type/XObject>>\rstream\nq 1 0 0 1 0 0 cm Q\nendstream");
  // The offset is 35 here: 27 characters of dictionary, the carriage return, and "stream" with its
  // newline.
  EXPECT_EQ(with.data_offset, with.text.find("q 1"));

  const Written without = WriteStream(stream, false);
  EXPECT_EQ(without.text.size(), with.text.size());
  // Zero bytes stand in for the data, one for each of the 18, so offsets and total size match the
  // real write.
  EXPECT_EQ(without.text.substr(without.data_offset, 18), std::string(18, '\0'));
  // Writing the same stream again gives the same bytes.
  EXPECT_EQ(WriteStream(stream, true).text, with.text);
}

TEST_F(StreamDataWriterTest, WrittenDataIsEncryptedForTheStreamsObject) {
  Indirect* stream = StreamDataWriter::CreateIndirect(Doc(), "secret", 6, nullptr);
  // The handler arrives after the stream was created, so the encryption seen below happens while
  // writing. The key depends on the object number, which shows that the writer passed the right
  // one.
  Impl()->SetSecurityHandler(std::make_unique<streamkit::XorSecurityHandler>());
  const Written out = WriteStream(stream, true);
  const Bytes expected = streamkit::Xor(ToBytes("secret"),
                                        streamkit::XorSecurityHandler::Key(stream->GetObjNum()));
  EXPECT_EQ(out.text.substr(out.data_offset, 6), ToString(expected));
}

TEST_F(StreamDataWriterTest, SwitchingToAESWritesThePaddedLength) {
  Impl()->SetSecurityHandler(std::make_unique<streamkit::XorSecurityHandler>(5));
  // AES output is a 16-byte initialization vector plus the data padded to the next multiple of 16,
  // with a full extra block if it already fits. So 100 gives 16 + 112 = 128, 96 also gives 128,
  // and 0 gives 16 + 16 = 32.
  for (const auto& [size, padded] : {std::pair<UInt32, int>{100, 128}, {96, 128}, {0, 32}}) {
    SCOPED_TRACE(size);
    const std::string data(size, 'd');
    Indirect* stream = StreamDataWriter::CreateIndirect(Doc(), data.data(), size, nullptr);
    const Written out = WriteStream(stream, true);
    EXPECT_EQ(out.text.substr(0, out.text.find('>')), "<</Length " + std::to_string(padded));
    // The object in memory still describes the data it holds.
    EXPECT_EQ(stream->FindObj("Length")->GetNumber(), size);
    // Measuring without data gives the size of the real write's data.
    EXPECT_EQ(WriteStream(stream, false).text.size(),
              out.text.size() - size + static_cast<size_t>(padded));
  }
}

TEST_F(StreamDataWriterTest, WrongLengthOfAFileStreamIsCorrectedWhenWritten) {
  const Bytes plain = streamkit::Sample(400);
  const Bytes stored = streamkit::FlateEncode(plain);
  auto* dict = new Dict();
  dict->PutName("Filter", "FlateDecode");
  // Ten bytes too few: trusting this value would cut off the end of the compressed data.
  dict->PutNumber("Length", static_cast<double>(stored.size() - 10));
  Indirect* stream = streamkit::AddFileStream(*Impl(), stored, dict);

  const Written out = WriteStream(stream, true);
  const std::string head =
      "<</Filter/FlateDecode/Length " + std::to_string(stored.size()) + ">>\rstream\n";
  EXPECT_EQ(out.text.substr(0, head.size()), head);
  EXPECT_EQ(out.text.substr(out.data_offset, stored.size()), ToString(stored));
  // Unlike the padded AES length, this correction is also kept in the stream's own dictionary,
  // since the old value was wrong for the stored data.
  EXPECT_EQ(stream->FindObj("Length")->GetNumber(), stored.size());
  EXPECT_EQ(ReadAll(*stream->GetDecodedStream()), plain);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
