/*
 * Builds compound files in memory with CfbBuilder, opens them with StructuredStorageReader and
 * compares listings, lookups and stream bytes with what the builder was given. The damage tests
 * patch single fields of a good image, at offsets the builder reports or the header fixes, and
 * compare the exception's message. Damage to the header or the shared tables is expected to fail
 * the reader's constructor, while damage to one stream's chain fails only when GetStream opens
 * that stream. SampleFile supplies the common set of entries, and its entry numbers index the
 * builder's Entries().
 */
#include "StructuredStorage/Reader/StructuredStorageReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Common/DiagnosticHooks.h"
#include "StructuredStorage/CfbTestKit.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Reader/Fat.h"
#include "StructuredStorage/Reader/Header.h"
#include "StructuredStorage/Reader/VirtualStream.h"
#include "StructuredStorage/Reader/VirtualStreamReader.h"

namespace kyv::b2x_testing {
namespace {

using b2xtranslator::StructuredStorage::Reader::StructuredStorageReader;
using b2xtranslator::StructuredStorage::Reader::VirtualStream;
using b2xtranslator::StructuredStorage::Reader::VirtualStreamReader;

std::string Utf8(const UString& s) { return s.ConvertToUtf8(); }

// The message of the b2x_exception that f throws, or "no failure".
std::string FailureOf(const std::function<void()>& f) {
  // Other exception types are not caught here: they escape and fail the test, so a damaged file
  // has to end in a b2x_exception.
  try {
    f();
  } catch (const b2x_exception& e) {
    return e.GetMessage();
  }
  return "no failure";
}

std::string OpenFailure(Bytes bytes) {
  b2x_streamreader source(std::move(bytes));
  // The reader lives only inside the lambda, so the message returned comes from opening the file,
  // not from reading a stream.
  return FailureOf([&] { StructuredStorageReader reader(source); });
}

Bytes ReadAll(VirtualStream& s) {
  Bytes out(static_cast<size_t>(s.getLength64()));
  // An empty stream needs no Read. For others, a single call has to deliver the whole length.
  if (!out.empty()) {
    EXPECT_EQ(s.Read(out, 0, static_cast<Int32>(out.size())), static_cast<Int32>(out.size()));
  }
  return out;
}

// A small file of every kind of entry: nested storages, mini and FAT streams.
struct SampleFile {
  CfbBuilder b;
  // Entry numbers given out by the builder, with 0 being the root. A storage must be added before
  // its children, because its number is their parent argument. Adding or reordering entries
  // changes the listings and counts the tests expect.
  int word, vba_storage, macros, dir, small, empty, big, odd;
  explicit SampleFile(UInt16 shift = 9) : b(shift) {
    word = b.AddStream(0, u"WordDocument", Pattern(5000, 1));
    macros = b.AddStorage(0, u"Macros");
    vba_storage = b.AddStorage(macros, u"VBA");
    dir = b.AddStream(vba_storage, u"dir", Pattern(700, 2));
    small = b.AddStream(0, u"1Table", Pattern(100, 3));
    empty = b.AddStream(0, u"Empty", {});
    // 4,096 bytes is exactly the cutoff and the stream below is one byte short of it, so the pair
    // covers both sides of the boundary.
    big = b.AddStream(macros, u"PROJECT", Pattern(4096, 4));
    // Backslash and percent sign are escaped by the reader, which knows this stream as
    // a005Cb0025c.
    odd = b.AddStream(0, u"a\\b%c", Pattern(4095, 5));
  }
};

TEST(StructuredStorageReaderTest, ReadsEveryStreamOfBothVersions) {
  for (UInt16 shift : {9, 12}) {
    SampleFile f(shift);
    b2x_streamreader source(f.b.Build());
    StructuredStorageReader reader(source);
    const struct {
      const char16_t* name;
      int entry;
    } kCases[] = {
        {u"\\WordDocument", f.word}, {u"\\Macros\\VBA\\dir", f.dir}, {u"\\1Table", f.small},
        {u"\\Empty", f.empty},       {u"\\Macros\\PROJECT", f.big},  {u"\\a005Cb0025c", f.odd},
    };
    for (const auto& c : kCases) {
      auto s = reader.GetStream(U(c.name));
      EXPECT_EQ(ReadAll(*s), f.b.Entries()[c.entry].data) << Utf8(U(c.name)) << " shift " << shift;
    }
    std::vector<std::string> names;
    for (const UString& n : reader.GetAllStreamEntryNames()) names.push_back(Utf8(n));
    // An entry's siblings are listed before its children. The streams under Macros therefore
    // follow those of the root, and PROJECT, a sibling of VBA, comes before dir inside VBA.
    EXPECT_EQ(names, (std::vector<std::string>{"\\WordDocument", "\\1Table", "\\Empty",
                                               "\\a005Cb0025c", "\\Macros\\PROJECT",
                                               "\\Macros\\VBA\\dir"}));
    // The root, two storages and six streams.
    EXPECT_EQ(reader.GetAllEntries().size(), 9u);
    EXPECT_EQ(Utf8(reader.GetAllEntryNames()[0]), "Root Entry");
  }
}

TEST(StructuredStorageReaderTest, FindsStreamsByPathOrBareNameIgnoringCase) {
  SampleFile f;
  b2x_streamreader source(f.b.Build());
  StructuredStorageReader reader(source);
  for (const char16_t* name : {u"worddocument", u"WordDocument", u"\\WORDDOCUMENT"})
    EXPECT_EQ(reader.GetStream(U(name))->getLength(), 5000) << Utf8(U(name));
  EXPECT_EQ(reader.GetStream(U(u"DIR"))->getLength(), 700);
  EXPECT_EQ(reader.GetStream(U(u"a005Cb0025c"))->getLength(), 4095);
  // Lookup works on escaped names, so the raw name is not found although the stream exists.
  EXPECT_EQ(FailureOf([&] { reader.GetStream(U(u"a\\b%c")); }),
            "Stream with name 'a\\b%c' not found.");
  // A storage is found by name but refused for its type, which gives a different message from a
  // missing name.
  EXPECT_EQ(FailureOf([&] { reader.GetStream(U(u"VBA")); }),
            "The directory entry is not of type STGTY_STREAM.");
  EXPECT_EQ(FailureOf([&] { reader.GetStream(U(u"\\Macros\\VBA")); }),
            "The directory entry is not of type STGTY_STREAM.");
  // A leading backslash asks for the full path from the root. The stream is at \Macros\VBA\dir,
  // and a partial path does not match.
  EXPECT_EQ(FailureOf([&] { reader.GetStream(U(u"\\VBA\\dir")); }),
            "Stream with name '\\VBA\\dir' not found.");
}

TEST(StructuredStorageReaderTest, StreamsBelowTheCutoffUseTheMiniStream) {
  SampleFile f;
  b2x_streamreader source(f.b.Build());
  StructuredStorageReader reader(source);
  // 4,095 bytes: 64 mini sectors; 4,096 bytes: 8 sectors.
  EXPECT_EQ(reader.GetStream(U(u"a005Cb0025c"))->GetSectors().size(), 64u);
  // The cutoff is exclusive: a stream of exactly 4,096 bytes already uses ordinary sectors.
  EXPECT_EQ(reader.GetStream(U(u"PROJECT"))->GetSectors().size(), 8u);
}

TEST(StructuredStorageReaderTest, KeepsClassIdsAsStored) {
  CfbBuilder b;
  const int s = b.AddStorage(0, u"VBA");
  std::array<UInt8, 16> id;
  // Sixteen different bytes, A0 to AF, so that any reordering of fields on the way through the
  // reader would show.
  for (int i = 0; i < 16; ++i) id[i] = static_cast<UInt8>(0xA0 + i);
  b.SetClsid(s, id);
  b2x_streamreader source(b.Build());
  StructuredStorageReader reader(source);
  EXPECT_EQ(reader.GetAllEntries()[1]->getClsid().ToVector(), Bytes(id.begin(), id.end()));
}

TEST(StructuredStorageReaderTest, MinimalFileListsOnlyTheRoot) {
  CfbBuilder b;
  b2x_streamreader source(b.Build());
  StructuredStorageReader reader(source);
  EXPECT_EQ(reader.GetAllEntries().size(), 1u);
  EXPECT_TRUE(reader.GetAllStreamEntries().empty());
  EXPECT_EQ(Utf8(reader.GetAllEntryNames()[0]), "Root Entry");
  EXPECT_EQ(FailureOf([&] { reader.GetStream(U(u"x")); }), "Stream with name 'x' not found.");
}

TEST(StructuredStorageReaderTest, FourKilobyteSectorsStartAfterAWholeHeaderSector) {
  CfbBuilder b(12);
  b.AddStream(0, u"S", Pattern(10000, 9));
  const Bytes bytes = b.Build();
  // With the stream in sector 0, its first byte lies directly after the header. The header takes
  // up a full 4,096-byte sector here, so that is offset 4096 and not 512.
  ASSERT_EQ(b.StartSector(1), 0u);
  b2x_streamreader source(bytes);
  StructuredStorageReader reader(source);
  auto s = reader.GetStream(U(u"S"));
  EXPECT_EQ(s->ReadByte(), bytes[4096]);
}

// ---------------------------------------------------------------- header

TEST(StructuredStorageReaderTest, HeaderEdgeCases) {
  const Bytes good = SampleFile().b.Build();
  // Counts the header as well, so the last real sector number is two less. The header check
  // refuses values above this count but not the count itself, which is why the cases use sectors +
  // 1.
  const UInt32 sectors = static_cast<UInt32>(good.size() / 512);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> patch;
    std::string failure;
  };
  // The patches write to the header's fixed field positions, for example 30 for the sector shift,
  // 48 for the directory start and 64 for the mini FAT count. Apart from the two truncated files,
  // a case changes one field, so the message points to that field's check.
  const Case kCases[] = {
      {"20-byte file", [](Bytes& b) { b.resize(20); }, "Read bytes amount mismatcesh!"},
      {"100-byte file", [](Bytes& b) { b.resize(100); },
       "The value for 'NoSectorsInFatChain' in the header is invalid."},
      {"wrong byte order", [](Bytes& b) { Put16(b, 28, 0xFEFF); }, "Magic Number not found in file."},
      {"sector shift 10", [](Bytes& b) { Put16(b, 30, 10); }, "The size of SectorShift is not supported."},
      {"mini shift 7", [](Bytes& b) { Put16(b, 32, 7); },
       "The size of MiniSectorShift is not supported."},
      {"cutoff 8192", [](Bytes& b) { Put32(b, 56, 8192); },
       "The size of MiniSectorCutoff is not supported."},
      {"_csectDir with 512-byte sectors", [](Bytes& b) { Put32(b, 40, 1); }, "_csectDir must be zero."},
      {"directory start one past the file",
       [sectors](Bytes& b) { Put32(b, 48, sectors + 1); },
       "The value for 'DirectoryStartSector' in the header is invalid."},
      {"mini FAT count past the file", [sectors](Bytes& b) { Put32(b, 64, sectors + 1); },
       "The value for 'NoSectorsInMiniFatChain' in the header is invalid."},
      {"DIFAT start past the file", [sectors](Bytes& b) { Put32(b, 68, sectors + 1); },
       "The value for 'DiFatStartSector' in the header is invalid."},
      {"bad signature", [](Bytes& b) { b[0] = 0; }, "Magic Number not found in file."},
  };
  for (const Case& c : kCases) {
    // A fresh copy for each case keeps the patches from adding up.
    Bytes b = good;
    c.patch(b);
    EXPECT_EQ(OpenFailure(b), c.failure) << c.what;
  }
  // The boundary value itself passes the header check (the directory walk
  // then fails on the sector beyond the table or the file).
  Bytes b = good;
  Put32(b, 48, sectors);
  EXPECT_NE(OpenFailure(b), "The value for 'DirectoryStartSector' in the header is invalid.");
}

TEST(StructuredStorageReaderTest, FourKilobyteSectorsAcceptADirectoryCount) {
  CfbBuilder b(12);
  b.AddStream(0, u"S", Pattern(10, 1));
  Bytes bytes = b.Build();
  // Offset 40 is the field that must be zero with 512-byte sectors; with 4,096-byte sectors a
  // count is allowed there.
  Put32(bytes, 40, 7);
  b2x_streamreader source(bytes);
  EXPECT_NO_THROW(StructuredStorageReader reader(source));
}

// ---------------------------------------------------------------- chains

TEST(StructuredStorageReaderTest, DamagedChainsFailAsTranslatorExceptions) {
  SampleFile f;
  const Bytes good = f.b.Build();
  // WordDocument has 5,000 bytes, which take 10 sectors of 512. Sector word_start + 9 is thus its
  // last, and linking that one back to word_start closes the cycle. In the directory entry, offset
  // 116 holds the start sector and offset 120 the size.
  const UInt32 word_start = f.b.StartSector(f.word);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> patch;
    const char16_t* stream;
    std::string failure;
  };
  const Case kCases[] = {
      {"FREESECT inside a chain", [&](Bytes& b) { Put32(b, f.b.FatEntryOffset(word_start), kFree); },
       u"WordDocument", "Chain could not be build due to an invalid sector id."},
      {"FATSECT inside a chain", [&](Bytes& b) { Put32(b, f.b.FatEntryOffset(word_start), kFatSect); },
       u"WordDocument", "Chain could not be build due to an invalid sector id."},
      {"FAT cycle back to the start",
       [&](Bytes& b) { Put32(b, f.b.FatEntryOffset(word_start + 9), word_start); }, u"WordDocument",
       "WordDocument contains a cycle."},
      {"sector far beyond the FAT",
       [&](Bytes& b) { Put32(b, f.b.EntryOffset(f.word) + 116, 0x7FFFFFF0); }, u"WordDocument",
       "Chain could not be build due to an invalid sector id."},
      {"size beyond the chain",
       [&](Bytes& b) { Put32(b, f.b.EntryOffset(f.word) + 120, 0xFFFFFFF0); }, u"WordDocument",
       "The number of sectors used by WordDocument does not match the specified size."},
      {"mini sector beyond the mini FAT",
       [&](Bytes& b) { Put32(b, f.b.EntryOffset(f.small) + 116, 100000); }, u"1Table",
       "Chain could not be build due to an invalid sector id."},
      {"mini FAT cycle",
       [&](Bytes& b) {
         // The start is a mini sector number, since 1Table has 100 bytes. It takes two mini
         // sectors of 64 bytes, s and s + 1, and the 4-byte mini FAT entry of the second is
         // pointed back at the first.
         const UInt32 s = f.b.StartSector(f.small);
         Put32(b, f.b.SectorOffset(f.b.MiniFatStart()) + 4 * (s + 1), s);
       },
       u"1Table", "1Table contains a cycle."},
  };
  for (const Case& c : kCases) {
    Bytes b = good;
    c.patch(b);
    b2x_streamreader source(b);
    // Built outside FailureOf on purpose: the file has to open despite the damage, and the failure
    // must come from GetStream.
    StructuredStorageReader reader(source);
    EXPECT_EQ(FailureOf([&] { reader.GetStream(U(c.stream)); }), c.failure) << c.what;
  }
}

TEST(StructuredStorageReaderTest, DamagedTablesFailTheOpening) {
  SampleFile f;
  const Bytes good = f.b.Build();
  struct Case {
    const char* what;
    std::function<void(Bytes&)> patch;
    std::string failure;
  };
  // The numbers follow from SampleFile. Nine directory entries at four per sector take three
  // sectors, so DirStart() + 2 is the last of that chain. The mini streams need 11 + 2 + 64 = 77
  // mini FAT entries, which fit one sector of 128, so a header count of 2 is one too many.
  const Case kCases[] = {
      {"directory chain returns to its start",
       [&](Bytes& b) { Put32(b, f.b.FatEntryOffset(f.b.DirStart() + 2), f.b.DirStart()); },
       "Directory contains a cycle."},
      {"sibling pointing back at an entry",
       [&](Bytes& b) { Put32(b, f.b.EntryOffset(f.word) + 72, static_cast<UInt32>(f.word)); },
       "DirectoryEntries contains a cycle."},
      {"root entry unreadable", [&](Bytes& b) { b[f.b.EntryOffset(0) + 66] = 9; },
       "Stream with name 'Root Entry' not found."},
      {"mini FAT count above its chain", [&](Bytes& b) { Put32(b, 64, 2); },
       "The number of sectors used by MiniFat does not match the specified size."},
      {"mini FAT chain cycle",
       [&](Bytes& b) { Put32(b, f.b.FatEntryOffset(f.b.MiniFatStart()), f.b.MiniFatStart()); },
       "MiniFat contains a cycle."},
      {"header DIFAT all free", [&](Bytes& b) {
         // The header's 109 FAT sector slots start at offset 76 and run to its end: 76 + 4 * 109 =
         // 512. With all of them free, no FAT sector can be found.
         for (int k = 0; k < 109; ++k) Put32(b, 76 + 4 * k, kFree);
       },
       "Chain could not be build due to an invalid sector id."},
  };
  for (const Case& c : kCases) {
    Bytes b = good;
    c.patch(b);
    EXPECT_EQ(OpenFailure(b), c.failure) << c.what;
  }
}

TEST(StructuredStorageReaderTest, DiFatCycleIsRefused) {
  SampleFile f;
  Bytes b = f.b.Build();
  // One extra sector that lists the real FAT sector and links to itself.
  const UInt32 self = static_cast<UInt32>(b.size() / 512 - 1);
  Bytes difat(512, 0xFF);
  // A 512-byte DIFAT sector holds 127 FAT sector numbers and, at offset 508, the number of the
  // next DIFAT sector. The slots repeat the header's first entry.
  for (int k = 0; k < 127; ++k) Put32(difat, 4 * k, Get32(b, 76));
  Put32(difat, 508, self);
  b.insert(b.end(), difat.begin(), difat.end());
  // Offsets 68 and 72 hold the DIFAT chain's start and its sector count.
  Put32(b, 68, self);
  Put32(b, 72, 3);
  EXPECT_EQ(OpenFailure(b), "DiFat contains a cycle.");
  // With the chain's end taken from the header alone only the header entries count.
  Put32(b, 68, kEnd);
  EXPECT_EQ(OpenFailure(b), "no failure");
}

class CountingSink : public Common::iDiagnosticSink {
public:
  // Counts the calls and ignores what is reported.
  void Report(Int32, const char*, const char*) override { ++count; }
  const char* GetTypeName() const override { return "CountingSink"; }
  int count = 0;
};

TEST(StructuredStorageReaderTest, UnreadableEntryIsLeftOutAndReported) {
  SampleFile f;
  Bytes b = f.b.Build();
  // Offset 66 of a directory entry is its type; 7 is not a type the reader accepts.
  b[f.b.EntryOffset(f.macros) + 66] = 7;
  RefPtr<CountingSink> sink(new CountingSink);
  // The sink is shared by the whole process, so the old one is kept and put back once the reader
  // is built. The report is made during that construction.
  auto previous = Common::SetDiagnosticSink(sink);
  b2x_streamreader source(b);
  StructuredStorageReader reader(source);
  Common::SetDiagnosticSink(previous);
  // Macros and everything below it are gone; the siblings after it remain.
  std::vector<std::string> names;
  for (const UString& n : reader.GetAllEntryNames()) names.push_back(Utf8(n));
  // 1Table, Empty and the escaped name are reached through the sibling link of Macros, so they
  // drop out along with its children. Entries that are never reached are not reported, hence a
  // single report.
  EXPECT_EQ(names, (std::vector<std::string>{"Root Entry", "\\WordDocument"}));
  EXPECT_EQ(sink->count, 1);
}

TEST(StructuredStorageReaderTest, LongSiblingChainOpens) {
  CfbBuilder b;
  // 60,000 siblings would take a walk that calls itself for each sibling just as many frames deep.
  // The names repeat after 26 entries, and the count below shows that duplicates are all kept.
  for (int i = 0; i < 60000; ++i) b.AddStream(0, u"s" + std::u16string(1, u'A' + i % 26), {});
  b2x_streamreader source(b.Build());
  StructuredStorageReader reader(source);
  EXPECT_EQ(reader.GetAllEntries().size(), 60001u);
}

TEST(StructuredStorageReaderTest, IgnoresTheHighSizeHalfOnlyWithSmallSectors) {
  CfbBuilder b;
  b.AddStream(0, u"S", Pattern(100, 1));
  Bytes bytes = b.Build();
  // Offset 124 is the upper half of the 64-bit size. With 512-byte sectors it is ignored, so the
  // stream keeps its 100 bytes.
  Put32(bytes, b.EntryOffset(1) + 124, 5);
  b2x_streamreader source(bytes);
  StructuredStorageReader reader(source);
  EXPECT_EQ(reader.GetStream(U(u"S"))->getLength(), 100);

  CfbBuilder b4(12);
  b4.AddStream(0, u"S", Pattern(100, 1));
  Bytes bytes4 = b4.Build();
  // With 4,096-byte sectors the upper half counts: 0x80000000 * 2^32 + 100 = 9223372036854775908,
  // more than a signed 64-bit length can hold.
  Put32(bytes4, b4.EntryOffset(1) + 124, 0x80000000u);
  b2x_streamreader source4(bytes4);
  StructuredStorageReader reader4(source4);
  EXPECT_EQ(FailureOf([&] { reader4.GetStream(U(u"S")); }),
            "The size of 9223372036854775908 is not supported.");
}

TEST(StructuredStorageReaderTest, FileLargerThanTheHeaderDiFatReads) {
  // 64 MB in 512-byte sectors needs 1,024 FAT sectors, 915 of them in DIFAT sectors.
  CfbBuilder b;
  b.AddStream(0, u"Big", Pattern(64u << 20, 7));
  b.AddStream(0, u"Small", Pattern(300, 8));
  const Bytes bytes = b.Build();
  // Makes sure the image really has DIFAT sectors; otherwise the test would pass without touching
  // them.
  ASSERT_GT(Get32(bytes, 72), 0u);
  b2x_streamreader source(bytes);
  StructuredStorageReader reader(source);
  auto big = reader.GetStream(U(u"Big"));
  // Compared inside EXPECT_TRUE so that a mismatch does not print 64 MB of bytes.
  EXPECT_TRUE(ReadAll(*big) == b.Entries()[1].data);
  EXPECT_EQ(ReadAll(*reader.GetStream(U(u"Small"))), b.Entries()[2].data);
}

// ---------------------------------------------------------------- streams

TEST(VirtualStreamTest, ReadsSeeksAndNumbersAsTheStreamDefines) {
  SampleFile f;
  b2x_streamreader source(f.b.Build());
  StructuredStorageReader reader(source);
  const Bytes& small = f.b.Entries()[f.small].data;

  auto s = reader.GetStream(U(u"1Table"));
  EXPECT_EQ(s->GetSectors().size(), 2u);
  Bytes buf(200);
  // Asking for more than is left is no error here: the call returns the 100 bytes there are and
  // leaves the position at the end.
  EXPECT_EQ(s->Read(buf, 0, 200), 100);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), buf.begin()));

  // Origin 0 counts from the start, 1 from the current position and 2 back from the end, so 10
  // with origin 2 gives 100 - 10 = 90. Results are kept within 0 and the length. The rows depend
  // on their order: -10 with origin 1 gives 30 because the row before left the position at 40.
  const struct {
    Int64 offset;
    Int32 origin;
    Int64 want;
  } kSeeks[] = {{10, 2, 90}, {-5, 0, 0}, {500, 1, 100}, {40, 0, 40}, {-10, 1, 30}};
  for (const auto& c : kSeeks) EXPECT_EQ(s->Seek(c.offset, c.origin), c.want);

  s->Seek(95, 0);
  // Five bytes are left at position 95, yet the result has the requested ten, the rest being zero.
  // With nothing left, the next call returns an empty buffer instead.
  Bytes tail = s->ReadBytes(10);
  ASSERT_EQ(tail.size(), 10u);
  EXPECT_TRUE(std::equal(small.begin() + 95, small.end(), tail.begin()));
  EXPECT_EQ(Bytes(tail.begin() + 5, tail.end()), Bytes(5, 0));
  EXPECT_TRUE(s->ReadBytes(10).empty());
  // A count from file data never allocates beyond the stream's length.
  s->Seek(0, 0);
  EXPECT_EQ(s->ReadBytes(0x7FFFFFFF), small);

  // One byte is left, and unlike Read the typed reads throw when they cannot get their full width.
  s->Seek(99, 0);
  EXPECT_EQ(FailureOf([&] { s->ReadUInt16(); }),
            "The number of bytes read mismatches the specified amount.");
  s->Seek(0, 0);
  EXPECT_EQ(s->ReadUInt32(), Get32(small, 0));
  // The four bytes just read leave the position at 4, and values are stored low byte first.
  EXPECT_EQ(s->ReadInt16(), static_cast<Int16>(small[4] | (small[5] << 8)));
  EXPECT_EQ(FailureOf([&] { s->Write(buf, 0, 1); }), "Not implemented!");
  EXPECT_EQ(FailureOf([&] { s->Flush(); }), "This method is not supported on read-only stream");
}

TEST(VirtualStreamTest, CursorReadsGoThroughTheChain) {
  SampleFile f;
  b2x_streamreader source(f.b.Build());
  StructuredStorageReader reader(source);
  const Bytes& word = f.b.Entries()[f.word].data;
  auto s = reader.GetStream(U(u"WordDocument"));
  // The Int64 argument is a position, not a count. Offset 600 lies in the second sector of the
  // chain, and the cursor is left at 603 for the reads that follow.
  EXPECT_EQ(s->ReadBytes(Int64{600}, 3), Bytes(word.begin() + 600, word.begin() + 603));
  // Peeking does not move the cursor, so Read returns the same byte again.
  EXPECT_EQ(s->PeekChar(), word[603]);
  EXPECT_EQ(s->Read(), word[603]);
  EXPECT_EQ(static_cast<UInt8>(s->ReadChar()), word[604]);
  s->Seek(0, 2);
  // At the end, peeking returns -1, while Read throws.
  EXPECT_EQ(s->PeekChar(), -1);
  EXPECT_EQ(FailureOf([&] { s->Read(); }), "Mismatch read!");
}

// A source that claims to be larger than the bytes it holds, as a file of
// several gigabytes would.
class LargeClaimStream : public b2x_streamreader {
public:
  LargeClaimStream(Bytes bytes, Int64 claimed) : b2x_streamreader(std::move(bytes)), m_claimed(claimed) {}
  // Changes the reported length only. Reads still see the small image, so the sector numbers used
  // in a test have to be refused before anything is read there.
  Int64 getLength64() override { return m_claimed; }

private:
  Int64 m_claimed;
};

TEST(StructuredStorageReaderTest, SourcesBeyondTwoGigabytesKeepTheirBoundChecks) {
  SampleFile f;
  Bytes b = f.b.Build();
  // 3 GiB hold 6,291,456 sectors: a start sector above that is refused.
  Put32(b, 48, 0x7FFFFFF0);
  // The shift is done in 64 bits, since 3 GiB does not fit a 32-bit signed integer.
  LargeClaimStream source(b, Int64{3} << 30);
  EXPECT_EQ(FailureOf([&] { StructuredStorageReader reader(source); }),
            "The value for 'DirectoryStartSector' in the header is invalid.");
}

TEST(VirtualStreamTest, EmptyStreamHasNoChain) {
  SampleFile f;
  b2x_streamreader source(f.b.Build());
  StructuredStorageReader reader(source);
  auto s = reader.GetStream(U(u"Empty"));
  EXPECT_TRUE(s->GetSectors().empty());
  Bytes buf(4);
  // A block read on an empty stream returns 0, but ReadByte has no way to return less than one
  // byte and throws.
  EXPECT_EQ(s->Read(buf, 0, 4), 0);
  EXPECT_EQ(FailureOf([&] { s->ReadByte(); }), "Read amount mismatches!");
}

TEST(VirtualStreamTest, ReadSpanningThreeSectorsKeepsOrder) {
  SampleFile f;
  b2x_streamreader source(f.b.Build());
  StructuredStorageReader reader(source);
  const Bytes& word = f.b.Entries()[f.word].data;
  auto s = reader.GetStream(U(u"WordDocument"));
  // Bytes 300 to 1199 take 212 from the first sector, all 512 of the second and 176 of the third,
  // 900 in total.
  s->Seek(300, 0);
  Bytes buf(900);
  EXPECT_EQ(s->Read(buf, 0, 900), 900);
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), word.begin() + 300));
  // Streams of one reader share the source and may be read alternately.
  auto other = reader.GetStream(U(u"1Table"));
  EXPECT_EQ(other->ReadByte(), f.b.Entries()[f.small].data[0]);
  // Goes on at 1200 although the other stream has moved the shared source in between: each stream
  // keeps its own position.
  EXPECT_EQ(s->ReadByte(), word[1200]);
}

TEST(VirtualStreamTest, ReaderForwardsToItsStream) {
  SampleFile f;
  b2x_streamreader source(f.b.Build());
  StructuredStorageReader reader(source);
  auto s = reader.GetStream(U(u"dir"));
  VirtualStreamReader r(s);
  // The wrapper shares the stream it was given, so both work on the same object.
  EXPECT_EQ(r.getBaseStream().get(), s.get());
  EXPECT_EQ(r.ReadBytes(Int64{10}, 4), Bytes(f.b.Entries()[f.dir].data.begin() + 10,
                                            f.b.Entries()[f.dir].data.begin() + 14));
  EXPECT_EQ(r.getLength(), 700);
}

}  // namespace
}  // namespace kyv::b2x_testing
