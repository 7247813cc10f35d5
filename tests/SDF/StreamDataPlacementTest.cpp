// Replacing stream data in place, and new stream data kept in the document's
// temporary store.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Common/RefPtr.h"
#include "DocTestSupport.h"
#include "Filters/FilterReader.h"
#include "Filters/FlateEncode.h"
#include "Filters/MemoryFilter.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "SDF/StreamDataWriter.h"
#include "SaveTestSupport.h"
#include "StreamTestKit.h"

namespace kyv {
namespace SDF {
namespace {

using streamkit::Bytes;
using streamkit::ReadAll;
using streamkit::ToString;

std::unique_ptr<Filters::Filter> Flate() {
  return std::make_unique<Filters::FlateEncode>(nullptr, 6, 4096, false, false);
}

FileStream* ValueOf(Indirect* stream) { return dynamic_cast<FileStream*>(stream->GetRefObj()); }

std::string OnePageFile() {
  return doctest::PagesFile(1)
      .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>")
      .Obj(4, "<< /Length 11 /Filter /ASCIIHexDecode /DecodeParms << /K 1 >> >>\n"
              "stream\n68656C6C6F>\nendstream")
      .Build();
}

// Restores the library-wide choice whatever a test set.
class SpoolDefaults {
public:
  SpoolDefaults(bool spool, UInt32 threshold)
      : m_spool(StreamDataWriter::SpoolByDefault()), m_threshold(StreamDataWriter::SpoolThreshold()) {
    StreamDataWriter::SetSpoolDefaults(spool, threshold);
  }
  ~SpoolDefaults() { StreamDataWriter::SetSpoolDefaults(m_spool, m_threshold); }

private:
  bool m_spool;
  UInt32 m_threshold;
};

TEST(StreamDataInPlace, HoldersOfTheStreamAndItsDictionaryStayValid) {
  RefPtr<SDFDoc> doc = savetest::Open(OnePageFile());
  Indirect* stream = doc->GetObj(4);
  FileStream* value = ValueOf(stream);
  ASSERT_NE(value, nullptr);
  Dict* dict = value->GetDict();
  Obj* parms = stream->FindObj("DecodeParms");
  ASSERT_EQ(ToString(ReadAll(*stream->GetDecodedStream())), "hello");

  // Through the Indirect, as the object interface is called.
  stream->SetStreamData("first replacement", 17, Flate());
  EXPECT_EQ(ValueOf(stream), value);
  EXPECT_EQ(value->GetDict(), dict);
  EXPECT_EQ(stream->FindObj("DecodeParms"), parms);
  EXPECT_EQ(std::string(dict->FindObj("Filter")->GetName()), "FlateDecode");
  EXPECT_TRUE(value->IsNewStream());
  EXPECT_EQ(ToString(ReadAll(*value->GetDecodedStream())), "first replacement");

  // On the held value itself.
  value->SetStreamData("plain", 5, nullptr);
  EXPECT_EQ(dict->FindObj("Filter"), nullptr);
  EXPECT_EQ(dict->FindObj("Length")->GetNumber(), 5);
  EXPECT_EQ(ToString(ReadAll(*value->GetRawStream(true))), "plain");
  EXPECT_TRUE(stream->IsDirty());

  // The saved file holds the new data, and the document reads it from there.
  const std::string saved = savetest::SaveToString(*doc, SDFDoc::e_incremental);
  EXPECT_EQ(ToString(ReadAll(*stream->GetDecodedStream())), "plain");
  RefPtr<SDFDoc> again = savetest::Open(saved);
  EXPECT_EQ(ToString(ReadAll(*again->GetObj(4)->GetDecodedStream())), "plain");

  // A stream that belongs to no indirect object cannot be given data.
  FileStream loose(new Dict(), Bytes{1, 2, 3});
  EXPECT_THROW(loose.SetStreamData("x", 1, nullptr), Common::Exception);
  EXPECT_EQ(loose.GetRawStreamLength(), 3u);
}

TEST(StreamDataSpool, LargeDataGoesToTheTemporaryStoreAndReadsBack) {
  SpoolDefaults spool(true, 1000);
  RefPtr<SDFDoc> doc = savetest::Open(OnePageFile());
  DocImpl* impl = doc->GetImpl();
  ASSERT_TRUE(impl->m_spool_stream_data);
  EXPECT_EQ(impl->FindStreamStore(), nullptr);

  const Bytes small = streamkit::Sample(999);
  const Bytes large = streamkit::Sample(200000, 7);
  struct Case {
    const char* name;
    const Bytes& data;
    bool flate;
    bool in_store;
  };
  const Case cases[] = {
      {"below the threshold", small, false, false},
      {"below the threshold, encoded", small, true, false},
      {"above the threshold", large, false, true},
      {"above the threshold, encoded", large, true, true},
  };
  std::vector<Indirect*> made;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Indirect* s = doc->CreateIndirectStream(reinterpret_cast<const char*>(c.data.data()),
                                            c.data.size(), c.flate ? Flate() : nullptr);
    made.push_back(s);
    FileStream* value = ValueOf(s);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->IsInStore(), c.in_store);
    EXPECT_EQ(value->IsInMemory(), !c.in_store);
    EXPECT_EQ(ReadAll(*s->GetDecodedStream()), c.data);
    EXPECT_EQ(ReadAll(*s->GetRawStream(false)).size(), s->FindObj("Length")->GetNumber());
  }
  ASSERT_NE(impl->FindStreamStore(), nullptr);

  // Data from a reader has no size beforehand: it goes to the store.
  std::unique_ptr<Filters::Filter> source = made[0]->GetDecodedStream();
  Filters::FilterReader reader(*source);
  Indirect* copied = doc->CreateIndirectStream(reader, Flate());
  EXPECT_TRUE(ValueOf(copied)->IsInStore());
  EXPECT_EQ(ReadAll(*copied->GetDecodedStream()), small);

  // Earlier streams still read their own bytes after later appends, and a
  // replacement in place moves a stream into the store.
  EXPECT_EQ(ReadAll(*made[2]->GetDecodedStream()), large);
  doc->GetObj(4)->SetStreamData(reinterpret_cast<const char*>(large.data()), 150000, Flate());
  EXPECT_TRUE(ValueOf(doc->GetObj(4))->IsInStore());
  const Bytes prefix(large.begin(), large.begin() + 150000);
  EXPECT_EQ(ReadAll(*doc->GetObj(4)->GetDecodedStream()), prefix);
  EXPECT_EQ(ReadAll(*made[3]->GetDecodedStream()), large);

  // A save writes every stream; afterwards the document reads them from the
  // saved file, and so does a new reader.
  for (Indirect* s : made) doc->GetImpl()->GetRoot()->Put(("S" + std::to_string(s->GetObjNum())).c_str(), s);
  const std::string saved = savetest::SaveToString(*doc, SDFDoc::e_classic_xref);
  EXPECT_FALSE(ValueOf(made[2])->IsNewStream());
  EXPECT_EQ(ReadAll(*made[2]->GetDecodedStream()), large);
  EXPECT_EQ(ReadAll(*doc->GetObj(4)->GetDecodedStream()), prefix);
  RefPtr<SDFDoc> reopened = savetest::Open(saved);
  ASSERT_FALSE(reopened->HasRepairedXRef());
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(ReadAll(*reopened->GetObj(made[i]->GetObjNum())->GetDecodedStream()),
              cases[i].data);
  }
  EXPECT_EQ(ReadAll(*reopened->GetObj(4)->GetDecodedStream()), prefix);
}

TEST(StreamDataSpool, DocumentsTakeTheLibraryDefaultWhenMade) {
  {
    SpoolDefaults spool(false, 0);
    RefPtr<SDFDoc> doc(new SDFDoc());
    EXPECT_FALSE(doc->GetImpl()->m_spool_stream_data);
    Indirect* s = doc->CreateIndirectStream("abc", 3);
    EXPECT_TRUE(ValueOf(s)->IsInMemory());
  }
  SpoolDefaults spool(true, 0);
  RefPtr<SDFDoc> doc(new SDFDoc());
  EXPECT_TRUE(doc->GetImpl()->m_spool_stream_data);
  Indirect* s = doc->CreateIndirectStream("abc", 3);
  EXPECT_TRUE(ValueOf(s)->IsInStore());
  EXPECT_EQ(ToString(ReadAll(*s->GetDecodedStream())), "abc");
  // A part of the library that wants memory clears the document's flag.
  doc->GetImpl()->m_spool_stream_data = false;
  EXPECT_TRUE(ValueOf(doc->CreateIndirectStream("def", 3))->IsInMemory());
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
