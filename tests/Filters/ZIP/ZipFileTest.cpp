/*
 * Checks the archive reader on archives made by the project's encoder, by Python and by Info-ZIP,
 * some with single bytes patched afterwards. OpenZip reads the directory, so damage there fails at
 * once, while an entry's method or encryption matters only when that entry is opened. Entries are
 * looked up by name or taken from the list in archive order. The last tests cover a filter on top
 * of the reader that joins the numbered pieces of a part into one stream.
 */
#include "ZIP/ZipFile.h"

#include <gtest/gtest.h>

#include "ZIP/PartsMergerFilter.h"
#include "ZipTestSupport.h"

namespace kyv {
namespace Filters {
namespace {

using namespace ziptest;
using streamtest::MessageOf;

class ZipFileTest : public streamtest::TempDirTest {
protected:
  // Runs a python snippet with `out` bound to a zipfile.ZipFile writing the
  // archive; returns the archive's bytes.
  Bytes Python(const std::string& body, const std::string& name = "p.zip") {
    std::string path = PathOf(name);
    std::string script = PathOf("make.py");
    std::ofstream(script) << "import zipfile, sys\n"
                             "out = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                          << body << "\nout.close()\n";
    std::string text;
    EXPECT_EQ(RunCommand("python3 " + script + " " + path, &text), 0) << text;
    return ReadFile(path);
  }
};

TEST_F(ZipFileTest, LooksUpNamesExactlyWithSlashesNormalised) {
  Bytes zip = Python("out.writestr('Word/Document.XML', 'doc')\n"
                     "out.writestr('media/', '')\n"
                     "out.writestr('a.txt', 'first')\n"
                     "import warnings; warnings.simplefilter('ignore')\n"
                     "out.writestr('A.TXT', 'second')\n"
                     "out.writestr('a.txt', 'again')\n");
  auto zf = OpenZip(zip);
  // A leading slash is dropped and a backslash counts as a slash, but letter case must match.
  EXPECT_EQ(ReadEntry(*zf, "/Word/Document.XML"), "doc");
  EXPECT_EQ(ReadEntry(*zf, "Word\\Document.XML"), "doc");
  EXPECT_EQ(ReadEntry(*zf, "word/document.xml"), "<missing>");
  // Names that differ in case are two entries; an exact repeat answers with the first.
  EXPECT_EQ(ReadEntry(*zf, "a.txt"), "first");
  EXPECT_EQ(ReadEntry(*zf, "A.TXT"), "second");
  // Five names were written besides the folder's, less one fixed count: the list keeps the
  // repeated a.txt but leaves out media/.
  EXPECT_EQ(zf->GetEntries().size(), 4u);
  EXPECT_FALSE(zf->HasEntry("media/"));
  EXPECT_EQ(zf->OpenEntry("media/"), nullptr);
  EXPECT_EQ(zf->OpenEntry("missing"), nullptr);
  zip::FileEntry* e = zf->FindEntry("Word/Document.XML");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->getFileName(), "Word/Document.XML");
  EXPECT_EQ(e->getUncompressedSize(), 3u);
  EXPECT_EQ(e->getCompressionMethod(), 8);
  EXPECT_EQ(e->getLocalHeaderOffset(), 0u);
  // Formats with case-insensitive names ask for the first entry ignoring case.
  EXPECT_EQ(zf->FindEntryIgnoringCase("/word\\document.xml"), e);
  // Both a.txt and A.TXT match when case is ignored; the one earlier in the archive wins.
  ASSERT_NE(zf->FindEntryIgnoringCase("A.txt"), nullptr);
  EXPECT_EQ(zf->FindEntryIgnoringCase("A.txt")->getFileName(), "a.txt");
  EXPECT_EQ(zf->FindEntryIgnoringCase("media/"), nullptr);
}

// Entries whose names differ only in case are distinct images of an image
// package, read in the archive's order.
TEST_F(ZipFileTest, NamesDifferingInCaseOpenTheirOwnBytes) {
  Bytes zip = WriteArchive([](zipencode::ZIPEncode& z) {
    AddBytes(z, "B.png", "upper");
    AddBytes(z, "b.png", "lower");
  });
  auto zf = OpenZip(zip);
  ASSERT_EQ(zf->GetEntries().size(), 2u);
  std::vector<std::string> read;
  for (zip::FileEntry* entry : zf->GetEntries()) {
    // Opening by entry instead of by name needs no lookup, so similar names cannot be confused.
    std::unique_ptr<Filter> f = zf->GetEntryStream(*entry);
    read.push_back(entry->getFileName() + "=" + ReadAllOf(*f));
  }
  EXPECT_EQ(read, (std::vector<std::string>{"B.png=upper", "b.png=lower"}));
  EXPECT_EQ(ReadEntry(*zf, "B.png"), "upper");
  EXPECT_EQ(ReadEntry(*zf, "b.png"), "lower");
}

// The version needed to extract does not decide whether an entry is read:
// Unix tools write 788 (Unix, 2.0) there. The method does.
TEST_F(ZipFileTest, UnusualVersionNeededIsReadWhenTheMethodIsKnown) {
  for (UInt8 method : {0, 8}) {
    Bytes zip = WriteArchive([method](zipencode::ZIPEncode& z) {
      z.SetMethod(method);
      AddBytes(z, "one", "payload");
    });
    for (UInt16 version : {10, 20, 45, 63, 788, 0xFFFF}) {
      Bytes z = zip;
      // Bytes 4 and 5 of the local header hold the version, low byte first; 788 is 3 * 256 + 20.
      z[4] = static_cast<UInt8>(version & 0xFF);
      z[5] = static_cast<UInt8>(version >> 8);
      auto zf = OpenZip(z);
      EXPECT_EQ(ReadEntry(*zf, "one"), "payload") << "method " << int(method) << " version " << version;
    }
  }
  Bytes zip = WriteArchive([](zipencode::ZIPEncode& z) {
    z.SetMethod(0);
    AddBytes(z, "b.bin", "data");
  });
  zip[4] = 788 & 0xFF, zip[5] = 788 >> 8;
  zip[8] = 14;        // LZMA, local header
  zip[38 + 10] = 14;  // and central record
  auto zf = OpenZip(zip);
  EXPECT_EQ(MessageOf([&] { zf->OpenEntry("b.bin"); }), "Unsupported compression format");
}

TEST_F(ZipFileTest, FindsTheEndRecordBehindALongComment) {
  // The comment puts the end record 2,022 bytes before the end of the file, so looking only at the
  // last 22 bytes would miss it.
  Bytes zip = Python("out.writestr('x', 'y' * 100)\nout.comment = b'c' * 2000\n");
  auto zf = OpenZip(zip);
  EXPECT_EQ(ReadEntry(*zf, "x"), std::string(100, 'y'));
}

TEST_F(ZipFileTest, RefusesFilesThatAreNoArchive) {
  EXPECT_EQ(MessageOf([] { OpenZip(Bytes()); }), "File is not valid Package file");
  // A bare end record is what an archive without entries consists of; this reader refuses it like
  // any other file that is no archive.
  Bytes only_end(22, 0);
  only_end[0] = 0x50, only_end[1] = 0x4B, only_end[2] = 5, only_end[3] = 6;
  EXPECT_EQ(MessageOf([&] { OpenZip(only_end); }), "File is not valid Package file");
  EXPECT_EQ(MessageOf([] { OpenZip(streamtest::Pattern(5000)); }),
            "File is not valid Package file");
}

TEST_F(ZipFileTest, DiskNumbersOfTheEndRecord) {
  Bytes zip = Python("out.writestr('x', 'y')\n");
  size_t end = zip.size() - 22;
  // The number of this disk stands at offset 4 of the end record and the disk where the directory
  // starts at 6. A directory disk of 1 is tolerated; 2, or any other number for this disk in the
  // table, is not.
  struct Case {
    UInt8 this_disk, cd_disk;
    const char* message;
  } cases[] = {{0, 1, "<no exception>"},
               {0, 2, "File is not valid: ZIP cannot be split into disks"},
               {1, 0, "File is not valid: ZIP cannot be split into disks"}};
  for (const Case& c : cases) {
    Bytes z = zip;
    z[end + 4] = c.this_disk;
    z[end + 6] = c.cd_disk;
    EXPECT_EQ(MessageOf([&] { OpenZip(z); }), c.message) << int(c.cd_disk);
  }
}

TEST_F(ZipFileTest, UnsupportedMethodFailsOnlyWhenOpened) {
  Bytes zip = WriteArchive([](zipencode::ZIPEncode& z) {
    z.SetMethod(0);
    AddBytes(z, "b.bin", "data");
  });
  zip[8] = 12;        // local header
  zip[38 + 10] = 12;  // central record
  // Opening the archive must succeed here; the exception is expected only from OpenEntry.
  auto zf = OpenZip(zip);
  EXPECT_EQ(MessageOf([&] { zf->OpenEntry("b.bin"); }), "Unsupported compression format");
}

TEST_F(ZipFileTest, EncryptedEntryIsRefusedNotHandedOut) {
  Bytes zip = WriteArchive([](zipencode::ZIPEncode& z) { AddBytes(z, "s", "secret"); });
  // Bit 0 of the general flags marks an encrypted entry. Without the refusal the caller would get
  // the unreadable bytes as if they were the content.
  zip[6] |= 1;
  zip[38 + 8] |= 1;
  auto zf = OpenZip(zip);
  EXPECT_EQ(MessageOf([&] { zf->OpenEntry("s"); }), "Encrypted entries are not supported");
}

TEST_F(ZipFileTest, DamagedDirectoryRecordsThrow) {
  Bytes zip = Python("out.writestr('one', '1')\nout.writestr('two', '2')\n");
  size_t end = zip.size() - 22;
  // A count far beyond what the directory holds: read short, no huge reservation.
  Bytes z = zip;
  // The total becomes 0xFFFE while two records exist. It stays one below 0xFFFF, which would point
  // to a Zip64 record instead.
  z[end + 10] = 0xFE, z[end + 11] = 0xFF;
  EXPECT_EQ(MessageOf([&] { OpenZip(z); }), "Unable to process the zip package.");
  // The second record's name runs past the end of the file.
  z = zip;
  UInt32 cd = U32At(zip, end + 16);
  // A central record takes 46 bytes plus its name, extra field and comment, whose lengths stand at
  // 28, 30 and 32.
  size_t second = cd + 46 + U16At(zip, cd + 28) + U16At(zip, cd + 30) + U16At(zip, cd + 32);
  z[second + 28] = 0xFF;
  EXPECT_EQ(MessageOf([&] { OpenZip(z); }), "Unable to process the zip package.");
}

TEST_F(ZipFileTest, PythonZip64WithRealOffsetKeepsEveryEntry) {
  // python writes 0xFFFF entries beside a real directory offset and a Zip64
  // record; entries past 65,535 must not be lost.
  Bytes zip = Python("for i in range(65540): out.writestr('n%d' % i, str(i), zipfile.ZIP_STORED)\n");
  size_t end = zip.size() - 22;
  // These two checks make sure that Python really wrote this mixture, since otherwise the test
  // would pass without covering it.
  ASSERT_EQ(U16At(zip, end + 10), 0xFFFFu);
  ASSERT_NE(U32At(zip, end + 16), 0xFFFFFFFFu);
  auto zf = OpenZip(zip);
  EXPECT_TRUE(zf->IsZip64());
  EXPECT_EQ(zf->GetEntries().size(), 65540u);
  EXPECT_EQ(ReadEntry(*zf, "n65539"), "65539");
}

TEST_F(ZipFileTest, PythonForcedZip64ExtraFields) {
  // force_zip64 puts the sizes in the Zip64 extra block of each record.
  Bytes zip = Python("with out.open('big', 'w', force_zip64=True) as f: f.write(b'z' * 70000)\n"
                     "out.writestr('small', 'abc')\n");
  auto zf = OpenZip(zip);
  EXPECT_EQ(ReadEntry(*zf, "big"), std::string(70000, 'z'));
  // The size must come from the extra block, since the 32-bit field holds only a marker when the
  // block replaces it.
  EXPECT_EQ(zf->FindEntry("big")->getUncompressedSize(), 70000u);
  EXPECT_EQ(ReadEntry(*zf, "small"), "abc");
}

TEST_F(ZipFileTest, InfoZipArchivesPlainAndStreamed) {
  if (!HaveTool("zip")) GTEST_SKIP() << "Info-ZIP zip not installed";
  Bytes data = streamtest::Pattern(30000);
  // Setting every third byte to the same letter gives the compressor something to work on.
  for (size_t i = 0; i < data.size(); i += 3) data[i] = 'a';
  WriteFile("in1.bin", data);
  WriteFile("in2.txt", streamtest::ToBytes(std::string(4000, 'q')));
  std::string out;
  // The second archive gets its input through a pipe, so the size is not known before the data has
  // been read.
  ASSERT_EQ(RunCommand("cd " + m_dir + " && zip -q plain.zip in1.bin in2.txt && "
                "cat in1.bin | zip -q - - > streamed.zip", &out), 0) << out;
  auto plain = OpenZip(ReadFile(PathOf("plain.zip")));
  EXPECT_EQ(ReadEntry(*plain, "in1.bin"), streamtest::ToString(data));
  EXPECT_EQ(ReadEntry(*plain, "in2.txt"), std::string(4000, 'q'));
  auto streamed = OpenZip(ReadFile(PathOf("streamed.zip")));
  ASSERT_EQ(streamed->GetEntries().size(), 1u);
  // Input from a pipe has no file name of its own, so the entry is taken by its place in the list.
  EXPECT_EQ(ReadAllOf(*streamed->GetEntryStream(*streamed->GetEntries()[0])),
            streamtest::ToString(data));
}

TEST_F(ZipFileTest, ReadsFromAFile) {
  Bytes zip = Python("out.writestr('f', 'from file')\n");
  // Python above wrote the archive under its default name, p.zip.
  auto zf = zip::ZipFile(std::make_unique<StdFile>(PathOf("p.zip").c_str(), StdFile::e_read_mode));
  EXPECT_EQ(ReadEntry(zf, "f"), "from file");
}

TEST_F(ZipFileTest, NameWithZeroByteIsIndexedWhole) {
  Bytes zip = WriteArchive([](zipencode::ZIPEncode& z) {
    z.SetMethod(0);
    // The encoder ends a name at a zero byte, so the name is written with an X of the same length
    // and patched afterwards.
    AddBytes(z, "aXb/[0].piece", "one");
    AddBytes(z, "c", "two");
  });
  // Turn the X into a zero byte in the local header and the central record.
  zip[31] = 0;
  // The directory offset stands 6 bytes before the end of the file, and the name follows the
  // record's 46 fixed bytes.
  zip[U32At(zip, zip.size() - 6) + 46 + 1] = 0;
  auto zf = OpenZip(zip);
  // Read as a C string the name would end after the a, and both this lookup and the merger would
  // wrongly find a part called a.
  EXPECT_EQ(zf->FindEntry("a"), nullptr);
  EXPECT_EQ(opc::PartsMergerFilter::Open("a", *zf), nullptr);
  EXPECT_EQ(ReadEntry(*zf, "c"), "two");
  ASSERT_EQ(zf->GetEntries().size(), 2u);
  EXPECT_EQ(zf->GetEntries()[0]->getFileName(), std::string("a\0b/[0].piece", 13));
}

// Shares the Python helper and the temporary folder but reports under its own suite name.
class PartsMergerTest : public ZipFileTest {};

TEST_F(PartsMergerTest, ReadsPiecesAsOneStream) {
  Bytes zip = Python("out.writestr('Part.xml/[0].piece', '0123456789')\n"
                     "out.writestr('Part.xml/[1].piece', '')\n"
                     "out.writestr('Part.xml/[2].last.piece', 'abcde')\n");
  auto zf = OpenZip(zip);
  // The part is asked for in lower case although the pieces are stored under Part.xml, so the
  // merger ignores case.
  auto merged = opc::PartsMergerFilter::Open("part.xml", *zf);
  ASSERT_NE(merged, nullptr);
  // The empty middle piece must not be taken for the end of the stream; 10 + 0 + 5 bytes arrive.
  EXPECT_EQ(ReadAllOf(*merged), "0123456789abcde");
  // Asking again at the end must keep giving 0 instead of looking for a piece after the last one.
  EXPECT_EQ(merged->Size(), 0u);
  EXPECT_EQ(merged->Size(), 0u);
  EXPECT_EQ(opc::PartsMergerFilter::Open("other.xml", *zf), nullptr);
}

TEST_F(PartsMergerTest, GapInPiecesIsCorruption) {
  Bytes zip = Python("out.writestr('p/[0].piece', '0123456789')\n"
                     "out.writestr('p/[2].last.piece', 'abcde')\n");
  auto zf = OpenZip(zip);
  auto merged = opc::PartsMergerFilter::Open("p", *zf);
  FilterReader r(*merged);
  UChar buf[64];
  // The first piece is intact, so neither Open nor this read fails. The next read needs piece 1,
  // which is absent, and no last piece has been seen yet, so ending quietly would lose data.
  EXPECT_EQ(r.Read(buf, 10), 10u);
  EXPECT_EQ(MessageOf([&] { r.Read(buf, 10); }), "Package file is corrupted");
}

TEST_F(PartsMergerTest, ManyEmptyPiecesDoNotDeepenTheStack) {
  Bytes zip = WriteArchive([](zipencode::ZIPEncode& z) {
    z.SetMethod(0);
    AddBytes(z, "p/[0].piece", "s");
    char name[32];
    // 19,999 empty pieces lie between the two letters. A reader that called itself once for each
    // empty piece would nest that deep, so it has to step over them in a loop.
    for (int i = 1; i < 20000; ++i) {
      std::snprintf(name, sizeof(name), "p/[%d].piece", i);
      AddBytes(z, name, "");
    }
    AddBytes(z, "p/[20000].last.piece", "e");
  });
  auto zf = OpenZip(zip);
  auto merged = opc::PartsMergerFilter::Open("p", *zf);
  EXPECT_EQ(ReadAllOf(*merged), "se");
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
