#include "StructuredStorage/Writer/StructuredStorageWriter.h"

#include <gtest/gtest.h>

#include <string>

#include "StructuredStorage/CfbTestKit.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Reader/VirtualStream.h"
#include "StructuredStorage/Writer/RootDirectoryEntry.h"
#include "StructuredStorage/Writer/Fat.h"

namespace kyv::b2x_testing {
namespace {

using namespace b2xtranslator::StructuredStorage::Writer;
using b2xtranslator::StructuredStorage::Reader::StructuredStorageReader;

std::shared_ptr<b2x_stream> MemoryStream(const Bytes& bytes) {
  return std::make_shared<b2x_streamreader>(bytes);
}

std::shared_ptr<b2x_stream> WriterStream(const Bytes& bytes) {
  auto w = std::make_shared<b2x_streamwriter>();
  if (!bytes.empty()) w->Write(bytes, 0, static_cast<Int32>(bytes.size()));
  return w;
}

Bytes WriteFile(StructuredStorageWriter& writer) {
  b2x_streamwriter target;
  writer.write(target);
  return WrittenBytes(target);
}

TEST(StructuredStorageWriterTest, EmptyWriterWritesHeaderDirectoryAndFat) {
  StructuredStorageWriter writer;
  const Bytes b = WriteFile(writer);
  ASSERT_EQ(b.size(), 1536u);
  const struct {
    size_t at;
    UInt32 want;
  } kFields[] = {{44, 1},      {48, 0},     {60, kFree}, {64, 0}, {68, kEnd}, {72, 0},
                 {76, 1},      {80, kFree}, {508, kFree},
                 {1024, kEnd}, {1028, kFatSect}, {1032, kFree}};
  for (const auto& f : kFields) EXPECT_EQ(Get32(b, f.at), f.want) << "offset " << f.at;
  EXPECT_EQ(Get32(b, 24), 0x0003003Eu);
  EXPECT_EQ(b[512 + 66], 5);  // root entry
  EXPECT_EQ(b[512 + 128 + 66], 0);  // empty entries follow
  EXPECT_EQ(b[512 + 128 + 64], 0);
}

TEST(StructuredStorageWriterTest, VbaLayoutGetsItsTreeAndColours) {
  StructuredStorageWriter writer;
  auto* root = writer.getRootDirectoryEntry();
  auto vba = root->AddStorageDirectoryEntry("VBA");
  vba->AddStreamDirectoryEntry(U(u"dir"), MemoryStream(Pattern(50, 1)));
  root->AddStreamDirectoryEntry(U(u"PROJECT"), MemoryStream(Pattern(200, 2)));
  root->AddStreamDirectoryEntry(U(u"PROJECTwm"), MemoryStream(Pattern(20, 3)));
  const Bytes b = WriteFile(writer);

  const auto& kids = root->GetAllChildren();
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[0]->getName(), U(u"VBA"));
  EXPECT_EQ(kids[0]->getSid(), 1u);
  EXPECT_EQ(kids[1]->getSid(), 2u);
  EXPECT_EQ(kids[2]->getSid(), 3u);
  EXPECT_EQ(root->getChildSibling(), 2u);
  EXPECT_EQ(kids[1]->getLeftSibling(), 1u);
  EXPECT_EQ(kids[1]->getRightSibling(), 3u);
  EXPECT_EQ(kids[1]->getColor(), 1);
  EXPECT_EQ(kids[0]->getColor(), 0);
  EXPECT_EQ(kids[2]->getColor(), 0);
  EXPECT_EQ(vba->GetAllChildren()[0]->getSid(), 4u);
  // A lone child at depth 0 with h = 0 is red.
  EXPECT_EQ(vba->GetAllChildren()[0]->getColor(), 0);

  b2x_streamreader source(b);
  StructuredStorageReader reader(source);
  EXPECT_EQ(reader.GetStream(U(u"\\VBA\\dir"))->ReadBytes(50), Pattern(50, 1));
  EXPECT_EQ(reader.GetStream(U(u"\\PROJECTwm"))->ReadBytes(20), Pattern(20, 3));
}

TEST(StructuredStorageWriterTest, EightChildrenAreLinkedAndColouredAsABalancedTree) {
  StructuredStorageWriter writer;
  auto* root = writer.getRootDirectoryEntry();
  for (char c = '0'; c < '8'; ++c)
    root->AddStreamDirectoryEntry(UString(StringRef(std::string("c") + c)), MemoryStream({}));
  WriteFile(writer);
  const auto& k = root->GetAllChildren();
  EXPECT_EQ(root->getChildSibling(), k[3]->getSid());
  EXPECT_EQ(k[3]->getLeftSibling(), k[1]->getSid());
  EXPECT_EQ(k[3]->getRightSibling(), k[5]->getSid());
  const int kRed[] = {1, 0, 1, 0, 1, 0, 0, 0};
  const int kColour[] = {0, 1, 0, 1, 0, 1, 1, 1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(k[i]->getColor(), kColour[i]) << "c" << i << kRed[i];
}

TEST(StructuredStorageWriterTest, NameOrder) {
  auto entry = [](const char16_t* n) { return std::make_shared<BaseDirectoryEntry>(U(n), nullptr); };
  EXPECT_TRUE(CompareNames(entry(u"B"), entry(u"AA")));
  EXPECT_FALSE(CompareNames(entry(u"a"), entry(u"A")));
  EXPECT_FALSE(CompareNames(entry(u"A"), entry(u"a")));
  EXPECT_TRUE(CompareNames(entry(u"ab"), entry(u"b%")));
  // Non-ASCII bytes compare as negative values, so they sort first.
  EXPECT_TRUE(CompareNames(entry(u"\u00e9"), entry(u"A")));
  EXPECT_FALSE(CompareNames(entry(u"A"), entry(u"\u00e9")));
}

TEST(StructuredStorageWriterTest, AddingAnExistingNameKeepsTheFirst) {
  StructuredStorageWriter writer;
  auto* root = writer.getRootDirectoryEntry();
  auto a = root->AddStorageDirectoryEntry("S");
  EXPECT_EQ(root->AddStorageDirectoryEntry("S"), a);
  root->AddStreamDirectoryEntry(U(u"x"), MemoryStream(Pattern(10, 1)));
  root->AddStreamDirectoryEntry(U(u"x"), MemoryStream(Pattern(10, 2)));
  root->AddStreamDirectoryEntry(U(u"S"), MemoryStream(Pattern(10, 3)));
  EXPECT_EQ(root->GetAllChildren().size(), 3u);
  const Bytes b = WriteFile(writer);
  b2x_streamreader source(b);
  StructuredStorageReader reader(source);
  EXPECT_EQ(reader.GetStream(U(u"\\x"))->ReadBytes(10), Pattern(10, 1));
  // The empty storage: no child, start sector 0, size 0.
  for (const auto& e : reader.GetAllEntries()) {
    if (e->getType() != 1) continue;
    EXPECT_EQ(e->getName(), U(u"S"));
    EXPECT_EQ(e->getChildSibling(), kFree);
    EXPECT_EQ(e->getStartSector(), 0u);
    EXPECT_EQ(e->getSizeOfStream(), 0u);
  }
}

TEST(StructuredStorageWriterTest, RefusesNamesTheNameFieldCannotHold) {
  StructuredStorageWriter writer;
  auto* root = writer.getRootDirectoryEntry();
  EXPECT_NO_THROW(root->AddStreamDirectoryEntry(U(std::u16string(31, u'n').c_str()), MemoryStream({})));
  EXPECT_THROW(root->AddStreamDirectoryEntry(U(std::u16string(32, u'n').c_str()), MemoryStream({})),
               b2x_exception);
  EXPECT_THROW(root->AddStorageDirectoryEntry(std::string(40, 's')), b2x_exception);
}

TEST(StructuredStorageWriterTest, StreamsLandInMiniOrRegularSectors) {
  struct Case {
    size_t size;
    UInt32 start_expected;
    size_t file_size;
  };
  // 100 bytes: two mini sectors in one mini-stream sector; 4,095: 64 mini
  // sectors; 4,096: 8 regular sectors; empty: nothing at all.
  const Case kCases[] = {{100, 0, 512 * 5}, {4095, 0, 512 * 12}, {4096, 0, 512 * 11}, {0, kFree, 1536}};
  for (const Case& c : kCases) {
    StructuredStorageWriter writer;
    writer.getRootDirectoryEntry()->AddStreamDirectoryEntry(U(u"S"), WriterStream(Pattern(c.size, 5)));
    const Bytes b = WriteFile(writer);
    EXPECT_EQ(b.size(), c.file_size) << c.size;
    b2x_streamreader source(b);
    StructuredStorageReader reader(source);
    auto entry = reader.GetAllEntries()[1];
    EXPECT_EQ(entry->getStartSector(), c.start_expected) << c.size;
    EXPECT_EQ(entry->getSizeOfStream(), c.size);
    auto s = reader.GetStream(U(u"S"));
    EXPECT_EQ(s->ReadBytes(static_cast<Int32>(c.size)), Pattern(c.size, 5)) << c.size;
  }
}

TEST(StructuredStorageWriterTest, HundredByteStreamIsPaddedInTheMiniStream) {
  StructuredStorageWriter writer;
  writer.getRootDirectoryEntry()->AddStreamDirectoryEntry(U(u"S"), WriterStream(Pattern(100, 5)));
  const Bytes b = WriteFile(writer);
  // Sector 0 is the mini stream: 100 bytes, then zeros to the end of the sector.
  EXPECT_TRUE(std::equal(b.begin() + 512, b.begin() + 612, Pattern(100, 5).begin()));
  EXPECT_EQ(Bytes(b.begin() + 612, b.begin() + 1024), Bytes(412, 0));
  // The root's mini stream holds two mini sectors.
  EXPECT_EQ(Get32(b, 1024 + 120), 128u);
}

TEST(StructuredStorageWriterTest, FourEntriesTakeTwoDirectorySectors) {
  StructuredStorageWriter writer;
  auto* root = writer.getRootDirectoryEntry();
  for (const char16_t* n : {u"a", u"b", u"c"}) root->AddStreamDirectoryEntry(U(n), MemoryStream({}));
  const Bytes b = WriteFile(writer);
  // Header, two directory sectors, one FAT sector.
  EXPECT_EQ(b.size(), 512u * 4);
  EXPECT_EQ(Get32(b, 1536), 1u);  // FAT: directory chain 0 -> 1
  EXPECT_EQ(Get32(b, 1540), kEnd);
}

TEST(StructuredStorageWriterTest, NameFieldHoldsTheUnitsAndTheirLength) {
  StructuredStorageWriter writer;
  writer.getRootDirectoryEntry()->AddStreamDirectoryEntry(U(u"Hello"), MemoryStream({}));
  const Bytes b = WriteFile(writer);
  const size_t at = 512 + 128;
  EXPECT_EQ(b[at], 'H');
  EXPECT_EQ(b[at + 8], 'o');
  EXPECT_EQ(Bytes(b.begin() + at + 10, b.begin() + at + 64), Bytes(54, 0));
  EXPECT_EQ(b[at + 64], 12);
}

TEST(StructuredStorageWriterTest, WriteChainHandsOutConsecutiveSectors) {
  StructuredStorageWriter writer;
  Fat& fat = writer.getFat();
  EXPECT_EQ(fat.writeChain(5), 0u);
  EXPECT_EQ(fat.writeChain(3), 5u);
  EXPECT_EQ(fat.writeChain(0), kFree);
  const std::vector<UInt32> want{1, 2, 3, 4, kEnd, 6, 7, kEnd};
  EXPECT_EQ(fat.GetEntries(), want);
}

TEST(StructuredStorageWriterTest, FatCountsItsOwnSectors) {
  // 127 data sectors and a directory sector fill one FAT sector exactly; the
  // FAT's own entry then needs a second one.
  StructuredStorageWriter writer;
  writer.getRootDirectoryEntry()->AddStreamDirectoryEntry(U(u"S"), MemoryStream(Pattern(127 * 512, 1)));
  const Bytes b = WriteFile(writer);
  EXPECT_EQ(Get32(b, 44), 2u);
  EXPECT_EQ(b.size(), 512u * (1 + 128 + 2));
  EXPECT_EQ(Get32(b, 76), 128u);
  EXPECT_EQ(Get32(b, 80), 129u);
  // Both FAT sectors mark themselves.
  EXPECT_EQ(Get32(b, 512 * 129 + 4 * 128), kFatSect);
  EXPECT_EQ(Get32(b, 512 * 129 + 4 * 129), kFatSect);
  b2x_streamreader source(b);
  StructuredStorageReader reader(source);
  EXPECT_EQ(reader.GetStream(U(u"S"))->ReadBytes(127 * 512), Pattern(127 * 512, 1));
}

TEST(StructuredStorageWriterTest, LargeFileGetsDiFatSectorsAndReadsBack) {
  // 64 MB needs more FAT sectors than the header's 109 entries hold.
  StructuredStorageWriter writer;
  auto* root = writer.getRootDirectoryEntry();
  const Bytes big = Pattern(64u << 20, 11);
  root->AddStreamDirectoryEntry(U(u"Big"), MemoryStream(big));
  root->AddStorageDirectoryEntry("Sub")->AddStreamDirectoryEntry(U(u"Small"), MemoryStream(Pattern(3000, 12)));
  const Bytes b = WriteFile(writer);
  EXPECT_GT(Get32(b, 72), 0u);
  EXPECT_NE(Get32(b, 68), kEnd);
  b2x_streamreader source(b);
  StructuredStorageReader reader(source);
  auto s = reader.GetStream(U(u"Big"));
  Bytes back(big.size());
  EXPECT_EQ(s->Read(back, 0, static_cast<Int32>(back.size())), static_cast<Int32>(big.size()));
  EXPECT_TRUE(back == big);
  EXPECT_EQ(reader.GetStream(U(u"\\Sub\\Small"))->ReadBytes(3000), Pattern(3000, 12));
}

TEST(StructuredStorageWriterTest, ClassIdsSurviveTheRoundTrip) {
  StructuredStorageWriter writer;
  auto* root = writer.getRootDirectoryEntry();
  Bytes id(16);
  for (int i = 0; i < 16; ++i) id[i] = static_cast<UInt8>(i * 7);
  root->setClsid(b2x_uuid(id));
  auto vba = root->AddStorageDirectoryEntry("VBA");
  vba->setClsid(b2x_uuid(Pattern(16, 3)));
  const Bytes b = WriteFile(writer);
  b2x_streamreader source(b);
  StructuredStorageReader reader(source);
  EXPECT_EQ(reader.GetAllEntries()[0]->getClsid().ToVector(), id);
  EXPECT_EQ(reader.GetAllEntries()[1]->getClsid().ToVector(), Pattern(16, 3));
}

}  // namespace
}  // namespace kyv::b2x_testing
