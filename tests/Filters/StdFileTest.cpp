/*
 * Exercises StdFile, a filter over a file on disk, in its read, write, append and read-write
 * modes, together with the helpers for whole files. Each test works in its own temporary folder
 * and checks results by reading the file back separately. Small buffer sizes are passed so that
 * the data spans many windows, since much of the behaviour depends on what is still in the window:
 * pending writes, fast seeks, and iterators that share one stream.
 */
#include "Filters/StdFile.h"

#include <gtest/gtest.h>

#include "Filters/FilterWriter.h"
#include "StreamTestSupport.h"

namespace kyv::Filters {
namespace {

using namespace streamtest;

class StdFileTest : public TempDirTest {
protected:
  static UString U(const std::string& s) { return UString(StringRef(s)); }
};

TEST_F(StdFileTest, OpeningAMissingFileForReadingNamesTheFullPath) {
  std::string path = PathOf("missing.bin");
  // The failed open must not create the file; opening it for writing just below does.
  EXPECT_EQ(MessageOf([&] { StdFile f(U(path), StdFile::e_read_mode); }),
            "Unable to open the file: " + path);
  { StdFile f(U(path), StdFile::e_write_mode); }
  EXPECT_TRUE(PathOps::Exists(path));
}

TEST_F(StdFileTest, WritesReachTheFileOnlyThroughFlush) {
  std::string path = PathOf("w.bin");
  Bytes data = Pattern(200000);
  {
    StdFile f(U(path), StdFile::e_write_mode, 4096);
    FilterWriter w(f);
    w.WriteBuffer(data.data(), static_cast<UInt32>(data.size()));
    w.WriteString("tail");
    // Destroying the writer commits; without Flush the last window is lost.
  }
  Bytes lost = ReadFile(path);
  // The writer took 200004 bytes, but what was still in the last window never reached the file.
  EXPECT_LT(lost.size(), data.size() + 4);
  {
    // Opening for writing again discards the old content, so the file ends up holding exactly
    // data.
    StdFile f(U(path), StdFile::e_write_mode, 4096);
    FilterWriter w(f);
    w.WriteBuffer(data.data(), static_cast<UInt32>(data.size()));
    w.Flush();
    EXPECT_EQ(f.Count(), data.size());
  }
  EXPECT_EQ(ReadFile(path), data);
}

TEST_F(StdFileTest, AWriterFlushesBeforeItSeeks) {
  std::string path = PathOf("seek.bin");
  {
    StdFile f(U(path), StdFile::e_write_mode, 64);
    FilterWriter w(f);
    w.WriteString("0123456789");
    // The seek is made on f, beneath the writer, so the ten digits have to leave the window first.
    // The later "ab" then replaces bytes 2 and 3 and the length stays 10.
    w.Flush();
    f.Seek(2, e_begin);
    w.WriteString("ab");
    w.Flush();
    EXPECT_EQ(f.Tell(), 4);
  }
  EXPECT_EQ(ToString(ReadFile(path)), "01ab456789");
}

TEST_F(StdFileTest, AppendingCountsFromTheOldSizeAndAlwaysWritesAtTheEnd) {
  std::string path = WriteFile("a.bin", Pattern(100));
  {
    StdFile f(U(path), StdFile::e_append_mode, 64);
    EXPECT_EQ(f.Count(), 100u);
    EXPECT_TRUE(f.IsReadWriteMode());
    // In append mode this seek does not redirect the write: "xyz" still lands after the 100 old
    // bytes.
    f.Seek(0, e_begin);
    FilterWriter w(f);
    w.WriteString("xyz");
    w.Flush();
  }
  Bytes all = ReadFile(path);
  ASSERT_EQ(all.size(), 103u);
  EXPECT_EQ(ToString(Bytes(all.end() - 3, all.end())), "xyz");
}

TEST_F(StdFileTest, SeekingInsideTheReadWindowMovesNoFilePointer) {
  Bytes data = Pattern(4000);
  std::string path = WriteFile("r.bin", data);
  StdFile f(U(path), StdFile::e_read_mode, 500);
  f.Seek(1000, e_begin);
  // Asking for the size fills the window with bytes 1000 to 1499, which the next seek depends on.
  ASSERT_EQ(f.Size(), 500u);
  f.Seek(1200, e_begin);
  EXPECT_EQ(f.Tell(), 1200);
  // 1500 - 1200 = 300 shows that the window was kept; a refill at 1200 would have offered 500
  // again.
  EXPECT_EQ(f.Size(), 300u);
  EXPECT_EQ(*f.Begin(), data[1200]);
  f.SetStreamLength(10);
  EXPECT_EQ(ReadRest(f), Bytes(data.begin() + 1200, data.begin() + 1210));
  f.Seek(2000, e_begin);
  // A length far beyond the end of the file must not disturb the backward seeks that follow.
  f.SetStreamLength(1000000);
  f.Seek(100, e_begin);
  f.Seek(-10, e_cur);
  EXPECT_EQ(f.Tell(), 90);
  EXPECT_EQ(*f.Begin(), data[90]);
  f.Seek(-5, e_end);
  EXPECT_EQ(ReadRest(f), Bytes(data.end() - 5, data.end()));
  EXPECT_NE(MessageOf([&] { f.Seek(-1, e_begin); }).find("File seek failed. " + path), std::string::npos);
}

TEST_F(StdFileTest, ReadsPastFourGibibytesWithoutAStreamLength) {
  // The total does not fit into 32 bits: a wrapped count would come out as 65536.
  const UInt64 size = (UInt64(1) << 32) + 65536;
  std::string path = SparseFile("big.bin", size, "END!");
  if (path.empty()) GTEST_SKIP() << "no sparse file";
  StdFile f(U(path), StdFile::e_read_mode, 1 << 20);
  std::string tail;
  EXPECT_EQ(Drain(f, &tail, 4), size);
  EXPECT_EQ(tail, "END!");
}

TEST_F(StdFileTest, WithoutAStreamLengthReadingHasNoLimit) {
  // The count of bytes read in all is not a limit: rereading the same bytes
  // over and over never ends the data early.
  Bytes data = Pattern(1000);
  std::string path = WriteFile("again.bin", data);
  StdFile f(U(path), StdFile::e_read_mode, 256);
  for (int i = 0; i < 5; ++i) {
    f.Seek(0, e_begin);
    EXPECT_EQ(ReadRest(f), data);
  }
  // Fast seeks inside the window hand back what they skip of a set length.
  f.Seek(0, e_begin);
  f.SetStreamLength(100);
  // Loads the window, so that the seek to 50 stays inside it. The 50 bytes skipped are not charged
  // to the length, and the full 100 can still be read from there.
  ASSERT_GT(f.Size(), 0u);
  f.Seek(50, e_begin);
  EXPECT_EQ(ReadRest(f).size(), 100u);
}

TEST_F(StdFileTest, TruncateCutsAReadWriteFile) {
  std::string path = WriteFile("t.bin", Pattern(100));
  StdFile f(U(path), StdFile::e_rw_mode, 64);
  f.Seek(80, e_begin);
  EXPECT_EQ(f.Truncate(50), 50);
  // Position 80 lay beyond the cut and moves to the new end. The file on disk is already shorter
  // while f is still open.
  EXPECT_EQ(f.Tell(), 50);
  EXPECT_EQ(ReadFile(path).size(), 50u);
  StdFile r(U(path), StdFile::e_read_mode);
  EXPECT_EQ(MessageOf([&] { r.Truncate(1); }), "Cannot truncate a read-only filter");
  EXPECT_EQ(r.FileSize(), 50);
}

TEST_F(StdFileTest, OnlyReadWriteAndAppendFilesSwitchDirection) {
  std::string path = PathOf("m.bin");
  StdFile w(U(path), StdFile::e_write_mode, 64);
  EXPECT_EQ(MessageOf([&] { w.SetReadMode(true); }),
            "This file stream cannot switch read/write modes");
  WriteFile("rw.bin", ToBytes("hello world"));
  StdFile rw(U(PathOf("rw.bin")), StdFile::e_rw_mode, 64);
  {
    FilterWriter fw(rw);
    fw.WriteString("HELLO");
    fw.Flush();
  }
  // The position carries over from writing to reading, so after "HELLO" the first read starts at
  // byte 5.
  rw.SetReadMode(true);
  EXPECT_TRUE(rw.IsInputFilter());
  EXPECT_EQ(ToString(ReadRest(rw)), " world");
  rw.Seek(0, e_begin);
  EXPECT_EQ(ToString(ReadRest(rw)), "HELLO world");
}

TEST_F(StdFileTest, IteratorsSharingAStreamReadFromTheirOwnPositions) {
  Bytes data = Pattern(10000);
  std::string path = WriteFile("it.bin", data);
  StdFile f(U(path), StdFile::e_read_mode, 300);
  f.Seek(1000, e_begin);
  auto a = f.CreateInputIterator();
  f.Seek(5000, e_begin);
  auto b = f.CreateInputIterator();
  EXPECT_EQ(a->Tell(), 1000);
  EXPECT_EQ(b->Tell(), 5000);
  FilterReader ra(*a), rb(*b);
  Bytes got_a, got_b;
  // Taking one byte from each in turn mixes the refills of two 300-byte windows over the same
  // stream. Each iterator has to return to its own file position, or the bytes of one would turn
  // up in the other.
  for (int i = 0; i < 2000; ++i) {
    got_a.push_back(static_cast<UChar>(ra.Get()));
    got_b.push_back(static_cast<UChar>(rb.Get()));
  }
  EXPECT_EQ(got_a, Bytes(data.begin() + 1000, data.begin() + 3000));
  EXPECT_EQ(got_b, Bytes(data.begin() + 5000, data.begin() + 7000));
  // Neither iterator moved f, which still stands at 5000.
  EXPECT_EQ(ReadRest(f), Bytes(data.begin() + 5000, data.end()));
}

TEST_F(StdFileTest, WholeFileHelpers) {
  Bytes data = Pattern(70000);
  std::string path = PathOf("whole.bin");
  EXPECT_TRUE(WriteBufferToFile(U(path), data.data(), static_cast<UInt32>(data.size())));
  AlignedBuffer<16> buf;
  ASSERT_TRUE(FileIntoBuffer(U(path), buf));
  // Only the first 70000 bytes are compared, as the size of the buffer itself is not checked.
  EXPECT_EQ(Bytes(buf.Data(), buf.Data() + data.size()), data);
  buf.Free();
  // The plain helper reports a missing file by returning false, the checked one by throwing.
  EXPECT_FALSE(FileIntoBuffer(PathOf("nope.bin").c_str(), buf));
  EXPECT_EQ(MessageOf([&] { StdFile::FileIntoBufferChecked(U(PathOf("nope.bin")), buf); }),
            "file does not exist");
  EXPECT_FALSE(WriteBufferToFile(U(PathOf("no/such/folder/x.bin")), data.data(), 1));
  EXPECT_TRUE(IsSameFile(UString(), UString()));
  EXPECT_FALSE(IsSameFile(UString(), U(path)));
  // The two spellings differ as text but lead to one file, so names alone do not decide.
  EXPECT_TRUE(IsSameFile(U(path), U(m_dir + "/./whole.bin")));
  EXPECT_FALSE(IsSameFile(U(path), U(PathOf("nope.bin"))));
}

}  // namespace
}  // namespace kyv::Filters
