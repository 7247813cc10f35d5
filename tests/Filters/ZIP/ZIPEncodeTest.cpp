/*
 * Checks archives written by the ZIP encoder, both byte by byte against the record layout and
 * through other readers. WriteArchive runs a test's calls on an encoder and returns the finished
 * bytes. These are then read back by ZipFile, by Python's zipfile and, where installed, by unzip.
 * Further tests cover the limits: more than 65,535 entries, offsets past 4 GiB and sinks that
 * already hold data.
 */
#include "ZIP/ZIPEncode.h"

#include <gtest/gtest.h>

#include "ZipTestSupport.h"

namespace kyv {
namespace Filters {
namespace {

using namespace ziptest;
using streamtest::MessageOf;

class ZIPEncodeTest : public streamtest::TempDirTest {
protected:
  // Python's zipfile listing: name, size, CRC, method, date per line.
  std::string PythonListing(const std::string& path) {
    std::string out;
    // testzip reads every entry and checks its CRC, and a failed assert makes the exit code
    // non-zero. The path goes into the shell command unquoted, so it must contain no blanks.
    std::string cmd = "python3 -c \"import zipfile,sys\n"
                      "z=zipfile.ZipFile(sys.argv[1])\n"
                      "assert z.testzip() is None\n"
                      "for i in z.infolist(): print(i.filename, i.file_size, '%08X' % i.CRC, "
                      "i.compress_type, i.date_time)\" " +
                      path;
    EXPECT_EQ(RunCommand(cmd, &out), 0) << out;
    return out;
  }
  void ExpectUnzipAccepts(const std::string& path) {
    // unzip is optional and its absence does not fail a test; Python is required.
    if (!HaveTool("unzip")) {
      std::printf("unzip not installed: skipping its check\n");
      return;
    }
    std::string out;
    EXPECT_EQ(RunCommand("unzip -t " + path, &out), 0) << out;
  }
};

TEST_F(ZIPEncodeTest, StoredAbcHasTheKnownRecords) {
  Bytes zip = WriteArchive([](zipencode::ZIPEncode& z) {
    z.SetMethod(0);
    AddBytes(z, "a.txt", "abc");
  });
  // The local part takes 30 bytes of header, 5 of name and 3 of data; the central record takes 46
  // + 5, and the end record 22. The offsets below follow from these sums.
  ASSERT_EQ(zip.size(), 38u + 51u + 22u);
  EXPECT_EQ(U32At(zip, 0), 0x04034B50u);
  EXPECT_EQ(U16At(zip, 4), 20u);
  EXPECT_EQ(U16At(zip, 8), 0u);
  EXPECT_EQ(U32At(zip, 14), 0x352441C2u);
  // Both sizes stand in the local header itself, so a reader going front to back knows where the
  // data ends.
  EXPECT_EQ(U32At(zip, 18), 3u);
  EXPECT_EQ(U32At(zip, 22), 3u);
  EXPECT_EQ(std::string(zip.begin() + 30, zip.begin() + 38), "a.txtabc");
  EXPECT_EQ(U32At(zip, 38), 0x02014B50u);
  EXPECT_EQ(U32At(zip, 38 + 42), 0u);
  // The end record follows the local part and the directory: 38 + 51 = 89.
  size_t end = 89;
  EXPECT_EQ(U32At(zip, end), 0x06054B50u);
  EXPECT_EQ(U16At(zip, end + 8), 1u);
  EXPECT_EQ(U16At(zip, end + 10), 1u);
  // The directory's size and its offset, which is where the local part ends.
  EXPECT_EQ(U32At(zip, end + 12), 51u);
  EXPECT_EQ(U32At(zip, end + 16), 38u);

  std::string path = WriteFile("abc.zip", zip);
  EXPECT_NE(PythonListing(path).find("a.txt 3 352441C2 0"), std::string::npos);
  ExpectUnzipAccepts(path);
  auto zf = OpenZip(zip);
  EXPECT_EQ(ReadEntry(*zf, "a.txt"), "abc");
}

TEST_F(ZIPEncodeTest, EmptyArchiveIsTheBareEndRecord) {
  Bytes zip = WriteArchive([](zipencode::ZIPEncode&) {});
  ASSERT_EQ(zip.size(), 22u);
  EXPECT_EQ(U32At(zip, 0), 0x06054B50u);
  // Apart from the signature, counts, sizes, offsets and comment length are all zero.
  for (size_t at = 4; at < 22; ++at) EXPECT_EQ(zip[at], 0) << at;
  std::string path = WriteFile("empty.zip", zip);
  EXPECT_EQ(PythonListing(path), "");
}

TEST_F(ZIPEncodeTest, EmptyDeflatedEntryIsTwoBytes) {
  Bytes zip = WriteArchive([](zipencode::ZIPEncode& z) { AddBytes(z, "e", ""); });
  EXPECT_EQ(U16At(zip, 8), 8u);
  EXPECT_EQ(U32At(zip, 14), 0u);
  // Deflate needs an end marker even for no data: 3 bits of block header and a 7-bit end code make
  // 10 bits, so two bytes.
  EXPECT_EQ(U32At(zip, 18), 2u);
  EXPECT_EQ(U32At(zip, 22), 0u);
  std::string path = WriteFile("e.zip", zip);
  EXPECT_NE(PythonListing(path).find("e 0 00000000 8"), std::string::npos);
  ExpectUnzipAccepts(path);
}

TEST_F(ZIPEncodeTest, DeflatedEntriesReadBackEverywhere) {
  Bytes big = streamtest::Pattern(200000);
  std::string text(50000, 'x');
  Bytes zip = WriteArchive([&](zipencode::ZIPEncode& z) {
    AddBytes(z, "dir/big.bin", std::string(big.begin(), big.end()));
    AddBytes(z, "text.txt", text);
    // The method applies to entries added from here on, so one archive mixes deflated and stored
    // entries.
    z.SetMethod(0);
    AddBytes(z, "stored.bin", std::string(big.begin(), big.begin() + 5000));
  });
  std::string path = WriteFile("d.zip", zip);
  std::string listing = PythonListing(path);
  EXPECT_NE(listing.find("dir/big.bin 200000"), std::string::npos) << listing;
  EXPECT_NE(listing.find("text.txt 50000"), std::string::npos) << listing;
  EXPECT_NE(listing.find("stored.bin 5000"), std::string::npos) << listing;
  ExpectUnzipAccepts(path);
  auto zf = OpenZip(zip);
  EXPECT_EQ(ReadEntry(*zf, "dir/big.bin"), std::string(big.begin(), big.end()));
  EXPECT_EQ(ReadEntry(*zf, "text.txt"), text);
  EXPECT_EQ(zf->FindEntry("stored.bin")->getCompressionMethod(), 0);
}

TEST_F(ZIPEncodeTest, DateAndTimeUseTheDosLayout) {
  zipencode::ZipLocalEntry e;
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 15;
  t.tm_hour = 14;
  t.tm_min = 30;
  t.tm_sec = 21;
  e.setDateTime(t);
  // The date is (2024 - 1980) << 9 | 3 << 5 | 15 = 0x586F. The time is 14 << 11 | 30 << 5 | 21 / 2
  // = 0x73CA; seconds are kept in steps of two, which is why 21 reads back as 20 below.
  EXPECT_EQ(e.getLastModDate(), 0x586F);
  EXPECT_EQ(e.getLastModTime(), 0x73CA);
  EXPECT_EQ(e.getLastModDateTime(), 0x586F73CAu);
  EXPECT_EQ(e.getVersionNeeded(), 20);

  Bytes zip = WriteArchive([&](zipencode::ZIPEncode& z) {
    z.AddEntry(e);
    // After AddEntry the encoder itself is the sink for the entry's data. The flush must come
    // before the archive is finished, or the text would still sit in the writer.
    FilterWriter w(z);
    w.WriteString("x");
    w.Flush();
  });
  std::string path = WriteFile("date.zip", zip);
  EXPECT_NE(PythonListing(path).find("(2024, 3, 15, 14, 30, 20)"), std::string::npos);
  if (HaveTool("zipinfo")) {
    std::string out;
    RunCommand("zipinfo " + path, &out);
    EXPECT_NE(out.find("24-Mar-15 14:30"), std::string::npos) << out;
  }
}

TEST_F(ZIPEncodeTest, UnknownMethodIsRefusedAndTheOldOneKept) {
  Bytes zip = WriteArchive([](zipencode::ZIPEncode& z) {
    z.SetMethod(0);
    // The refused call must leave method 0 in force, which the entry's header shows afterwards.
    EXPECT_EQ(MessageOf([&] { z.SetMethod(12); }), "The compression method is not supported");
    AddBytes(z, "a", "aaaa");
  });
  EXPECT_EQ(U16At(zip, 8), 0u);
}

TEST_F(ZIPEncodeTest, NameWithZeroByteCountsOnlyWhatIsWritten) {
  Bytes zip = WriteArchive(
      [](zipencode::ZIPEncode& z) { AddBytes(z, std::string("ab\0cd", 5), "1"); });
  // The length field must match the two name bytes written; with 5 there, a reader would take the
  // start of the data for part of the name.
  EXPECT_EQ(U16At(zip, 26), 2u);
  auto zf = OpenZip(zip);
  EXPECT_EQ(ReadEntry(*zf, "ab"), "1");
  std::string path = WriteFile("z.zip", zip);
  EXPECT_NE(PythonListing(path).find("ab 1"), std::string::npos);
}

TEST_F(ZIPEncodeTest, MoreThan65535EntriesUseZip64EndRecords) {
  Bytes zip = WriteArchive([](zipencode::ZIPEncode& z) {
    z.SetMethod(0);
    char name[16];
    // 65,536 entries are one more than the 16-bit count of the end record can hold.
    for (int i = 0; i < 65536; ++i) {
      std::snprintf(name, sizeof(name), "f%d", i);
      AddBytes(z, name, std::to_string(i));
    }
  });
  size_t end = zip.size() - 22;
  ASSERT_EQ(U32At(zip, end), 0x06054B50u);
  // The 20-byte Zip64 locator stands directly before the end record, and the 56-byte Zip64 end
  // record before that, hence 76.
  EXPECT_EQ(U32At(zip, end - 20), 0x07064B50u);
  EXPECT_EQ(U32At(zip, end - 76), 0x06064B50u);
  // Disk numbers, counts, directory size and offset are all filled with ones, which sends readers
  // to the Zip64 record for the real values.
  for (size_t at = end + 4; at < end + 20; ++at) EXPECT_EQ(zip[at], 0xFF);

  auto zf = OpenZip(zip);
  EXPECT_TRUE(zf->IsZip64());
  EXPECT_EQ(zf->GetEntries().size(), 65536u);
  EXPECT_EQ(ReadEntry(*zf, "f65535"), "65535");
  std::string path = WriteFile("many.zip", zip);
  std::string out;
  EXPECT_EQ(RunCommand("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                "print(len(z.infolist()), z.read('f65535'))\" " + path, &out), 0);
  EXPECT_EQ(out, "65536 b'65535'\n");
  ExpectUnzipAccepts(path);
}

TEST_F(ZIPEncodeTest, FinishReportsTheEndWhenOlderBytesFollow) {
  MemoryFilter sink(4096, false);
  {
    FilterWriter w(sink);
    std::string junk(3000, 'j');
    w.WriteString(junk.c_str());
    w.Flush();
  }
  // The archive overwrites the front of the 3,000 old bytes, and the rest remain behind it.
  sink.Seek(0, e_begin);
  zipencode::ZIPEncode zip;
  zip.AttachNonOwnedFilter(&sink);
  zip.SetMethod(0);
  AddBytes(zip, "a.txt", "abc");
  // 38 + 51 + 22 = 111 is where the archive ends, so the caller can cut off what follows. With
  // nothing left over, as in the file test below, the result is 0.
  EXPECT_EQ(zip.Finish(), 111);
}

// A sink that claims to stand 4 GiB further on, as a large archive would.
class FarSink : public MemoryFilter {
public:
  FarSink() : MemoryFilter(1024, false) {}
  // Only the reported position moves, so the limit is reached without storing 4 GiB. The offset of
  // the first entry is then 2^32, one more than a 32-bit field can hold.
  Int64 Tell() override { return MemoryFilter::Tell() + (Int64(1) << 32); }
};

TEST_F(ZIPEncodeTest, OffsetsPast4GiBFailClearly) {
  FarSink sink;
  zipencode::ZIPEncode zip;
  zip.AttachNonOwnedFilter(&sink);
  // The failure comes when the entry is added, before any of its data is written.
  EXPECT_EQ(MessageOf([&] { zip.AddEntry(EntryNamed("late.bin")); }),
            "The archive is too large for ZIP without Zip64 entries");
}

TEST_F(ZIPEncodeTest, WritesIntoAnOwnedFileSink) {
  std::string path = PathOf("file.zip");
  {
    // The encoder owns the file, and the scope ends before Python opens the path, so everything
    // has been written out and closed by then.
    zipencode::ZIPEncode zip(std::make_unique<StdFile>(path.c_str(), StdFile::e_write_mode));
    AddBytes(zip, "x/y.xml", "<a/>");
    EXPECT_EQ(zip.Finish(), 0);
  }
  EXPECT_NE(PythonListing(path).find("x/y.xml 4"), std::string::npos);
  ExpectUnzipAccepts(path);
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
