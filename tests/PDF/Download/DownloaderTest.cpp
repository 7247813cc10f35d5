#include "PDF/Download/Downloader.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Common/ByteRange.h"
#include "Common/Exception.h"

namespace kyv {
namespace PDF {
namespace Download {
namespace {

std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "";
}

TEST(DownloaderTest, ChunksCoveringARange) {
  std::set<UInt64> s;
  AddChunksFromRange(s, ByteRange(100, 0), nullptr, 1024);
  EXPECT_TRUE(s.empty());
  // Inside one chunk: that chunk only.
  AddChunksFromRange(s, ByteRange(1100, 10), nullptr, 1024);
  EXPECT_EQ(s, std::set<UInt64>({1024}));
  // Across chunks, present ones left out.
  s.clear();
  std::vector<UInt8> present = {0, 1, 0, 0};
  AddChunksFromRange(s, ByteRange(0, 3000), &present, 1024);
  EXPECT_EQ(s, std::set<UInt64>({0, 2048}));
  // Past the end: cut to the last chunk, no failure.
  s.clear();
  AddChunksFromRange(s, ByteRange(3000, 100000), &present, 1024);
  EXPECT_EQ(s, std::set<UInt64>({2048, 3072}));
  // No chunks at all: nothing, and no endless loop.
  s.clear();
  std::vector<UInt8> none;
  AddChunksFromRange(s, ByteRange(0, 5000), &none, 1024);
  EXPECT_TRUE(s.empty());
  // A chunk size of 0 fails; other sizes, powers of two or not, serve.
  EXPECT_EQ(Message([&] { AddChunksFromRange(s, ByteRange(0, 10), nullptr, 0); }),
            "Chunk size must be non-zero base 2 value");
  AddChunksFromRange(s, ByteRange(0, 10), nullptr, 3);
  EXPECT_EQ(s, std::set<UInt64>({0, 3, 6, 9}));
  // Millions of chunks without flags to bound them: refused, not built.
  EXPECT_EQ(Message([&] { AddChunksFromRange(s, ByteRange(0, 0xFFFFFFFFu), nullptr, 1); }),
            "Download request covers too many chunks");
}

struct Calls {
  std::vector<std::pair<UInt32, UInt32>> requests;
};

void Record(void* context, UInt32 offset, UInt32 size, void* context2, const DownloaderOptions* options) {
  EXPECT_EQ(context2, nullptr);
  EXPECT_NE(options, nullptr);
  static_cast<Calls*>(context)->requests.push_back({offset, size});
}

class FakeHints : public iLinearHintSource {
public:
  bool ready = true;
  UInt64 names_start = 0, outlines_start = 0;
  UInt32 names_len = 0, outlines_len = 0;
  int outline_calls = 0;
  bool IsReady() override { return ready; }
  RefPtr<iByteRange> GetNamedDestsRange() override { return RefPtr<iByteRange>(new ByteRange(names_start, names_len)); }
  RefPtr<iByteRange> GetOutlinesRange() override {
    ++outline_calls;
    return RefPtr<iByteRange>(new ByteRange(outlines_start, outlines_len));
  }
};

TEST(DownloaderTest, AtMostEightRequestsOutAndTheRestQueued) {
  Calls calls;
  DownloaderOptions options;
  options.m_chunk_size = 1024;
  Downloader d(20 * 1024, options, &Record, &calls, nullptr, nullptr);
  {
    std::lock_guard<std::recursive_mutex> lock(d.GetLock());
    for (UInt64 i = 0; i < 10; ++i) d.AddRequestNoLock(i * 1024, 1024);
    // Asked twice, beyond the file: nothing more.
    d.AddRequestNoLock(0, 1024);
    d.AddRequestNoLock(40 * 1024, 1024);
  }
  EXPECT_EQ(calls.requests.size(), 8u);
  EXPECT_EQ(d.GetOutstanding(), 8u);
  EXPECT_EQ(d.GetQueuedCount(), 2u);
  // An answer lets the oldest waiting request out.
  d.OnChunkArrived(3 * 1024);
  ASSERT_EQ(calls.requests.size(), 9u);
  EXPECT_EQ(calls.requests.back().first, 8u * 1024);
  EXPECT_EQ(d.GetOutstanding(), 8u);
  // A present chunk is not requested again.
  {
    std::lock_guard<std::recursive_mutex> lock(d.GetLock());
    d.AddRequestNoLock(3 * 1024, 1024);
  }
  EXPECT_EQ(calls.requests.size(), 9u);
  // Stopped: nothing new goes out.
  d.Stop();
  {
    std::lock_guard<std::recursive_mutex> lock(d.GetLock());
    d.AddRequestNoLock(15 * 1024, 1024);
  }
  d.OnChunkArrived(0);
  EXPECT_EQ(calls.requests.size(), 9u);
  EXPECT_FALSE(d.IsComplete());
}

TEST(DownloaderTest, LimitsOfTheFileAndTheChunkSize) {
  DownloaderOptions options;
  options.m_chunk_size = 0;
  EXPECT_EQ(Message([&] { Downloader d(100, options, nullptr, nullptr, nullptr, nullptr); }),
            "Chunk size must be non-zero base 2 value");
  options.m_chunk_size = 1024;
  EXPECT_NE(Message([&] { Downloader d(UInt64(1) << 32, options, nullptr, nullptr, nullptr, nullptr); }), "");
  // An empty file has no chunks: requests read no flag.
  Downloader empty(0, options, nullptr, nullptr, nullptr, nullptr);
  std::lock_guard<std::recursive_mutex> lock(empty.GetLock());
  empty.AddRequestNoLock(0, 1024);
  EXPECT_EQ(empty.GetOutstanding(), 0u);
  EXPECT_TRUE(empty.IsComplete());
}

TEST(DownloaderTest, NamesAndOutlinesStages) {
  Calls calls;
  FakeHints hints;
  hints.names_start = 2048;
  hints.names_len = 100;
  hints.outlines_start = 5000;
  hints.outlines_len = 3000;
  DownloaderOptions options;
  options.m_chunk_size = 1024;
  Downloader d(10 * 1024, options, &Record, &calls, nullptr, &hints);
  // Hints not read yet: nothing.
  hints.ready = false;
  {
    std::lock_guard<std::recursive_mutex> lock(d.GetLock());
    d.RequestNamesData();
  }
  EXPECT_TRUE(calls.requests.empty());
  hints.ready = true;
  {
    std::lock_guard<std::recursive_mutex> lock(d.GetLock());
    d.RequestOutlinesData();
    d.RequestNamesData();
    // Asked again: the same chunks are not requested twice.
    d.RequestNamesData();
  }
  // Outlines cover chunks 4 to 7, names chunk 2.
  ASSERT_EQ(calls.requests.size(), 5u);
  EXPECT_EQ(calls.requests[0].first, 4096u);
  EXPECT_EQ(calls.requests[4].first, 2048u);
  // The outlines arrive first; the waiter for both wakes once names do.
  for (UInt64 c = 4; c <= 7; ++c) d.OnChunkArrived(c * 1024);
  EXPECT_TRUE(d.IsOutlinesStageDone());
  EXPECT_FALSE(d.IsNamesStageDone());
  std::thread arrival([&] { d.OnChunkArrived(2048); });
  d.WaitForNamesAndOutlines();
  arrival.join();
  EXPECT_TRUE(d.IsNamesStageDone());
  d.WaitForNamesData();

  // Every chunk of the names range present: the stage completes at once.
  Calls more;
  Downloader d2(10 * 1024, options, &Record, &more, nullptr, &hints);
  d2.OnChunkArrived(2048);
  {
    std::lock_guard<std::recursive_mutex> lock(d2.GetLock());
    d2.RequestNamesData();
  }
  EXPECT_TRUE(d2.IsNamesStageDone());
  EXPECT_TRUE(more.requests.empty());
  // An empty outline range: done, nothing requested, waiters not stuck.
  hints.outlines_len = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(d2.GetLock());
    d2.RequestOutlinesData();
  }
  EXPECT_TRUE(d2.IsOutlinesStageDone());
  d2.WaitForNamesAndOutlines();
  EXPECT_TRUE(more.requests.empty());
}

}  // namespace
}  // namespace Download
}  // namespace PDF
}  // namespace kyv
