// The document cache's display lists recorded by background jobs: one view
// per root for every reader, cancellation, the cache files in the folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "PDF/DispCache/DispCache.h"

namespace {

using namespace kyv;
using namespace kyv::PDF;

void WriteRecords(CacheWriter& w, UInt32 n) {
  for (UInt32 i = 0; i < n; ++i) {
    w.Append(&i, 4);
    w.EndRecord();
  }
}

UInt64 ReadAllBytes(DispView& view, UInt64 reader) {
  DispViewIterator it;
  it.reader = reader;
  UInt64 n = 0;
  for (;;) {
    const DispView::Range r = view.Next(it);
    if (r.Empty()) return n;
    n += UInt64(r.end - r.begin);
  }
}

TEST(DispCacheJobsTest, ASecondReaderOfAPageBeingRecordedGetsTheSameView) {
  DispCache cache(DispCache::kDefaultLimit, true);
  std::atomic<bool> go{false};
  const Disp::Job job = [&](Disp& d, DispView& view) {
    while (!go.load()) std::this_thread::yield();
    d.DoParse(view, [](CacheWriter& w) { WriteRecords(w, 1000); });
  };
  DispView* first = cache.GetRootDispView({4, 0}, 1, 1, job);
  DispView* second = cache.GetRootDispView({4, 0}, 1, 2, job);
  EXPECT_EQ(first, second);
  EXPECT_EQ(cache.GetRunningParsers(), 1);
  go = true;
  EXPECT_EQ(ReadAllBytes(*first, 1), 4000u);
  EXPECT_EQ(ReadAllBytes(*second, 2), 4000u);
  // While the list lives, its content file lies in the document's folder.
  const std::string folder = cache.GetFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(std::filesystem::exists(folder + "/DispCache-ContentStreams#4_0.kyv"));
  cache.ReleaseDispView(1, first);
  cache.ReleaseDispView(2, second);
  cache.FindDisp({4, 0})->Join();
  EXPECT_EQ(cache.GetRunningParsers(), 0);
  EXPECT_THROW(cache.FindDispView({5, 0}, {4, 0}), Common::Exception);
  EXPECT_EQ(cache.FindDispView({4, 0}, {4, 0}), first);
  cache.Clear();
  EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing is left";
}

TEST(DispCacheJobsTest, CancellingTheOnlyRunningParseLeavesItsListInPlace) {
  DispCache cache(DispCache::kDefaultLimit, false);
  std::atomic<bool> go{false};
  const Disp::Job slow = [&](Disp& d, DispView& view) {
    d.DoParse(view, [&](CacheWriter& w) {
      while (!go.load()) {
        if (d.IsInterruptRequested()) throw InterruptedException();
        std::this_thread::yield();
      }
      WriteRecords(w, 10);
    });
  };
  DispView* one = cache.GetRootDispView({4, 0}, 1, 1, slow);
  cache.ReleaseDispView(1, one);
  cache.CancelDisp({4, 0});
  EXPECT_TRUE(cache.FindDisp({4, 0})) << "a single parse is left to complete";

  // With two parses running, the abandoned one stops and goes.
  DispView* two = cache.GetRootDispView({9, 0}, 2, 2, slow);
  cache.ReleaseDispView(2, two);
  EXPECT_EQ(cache.GetRunningParsers(), 2);
  cache.CancelDisp({9, 0});
  EXPECT_FALSE(cache.FindDisp({9, 0}));
  EXPECT_EQ(cache.GetRunningParsers(), 1);
  go = true;
  cache.FindDisp({4, 0})->Join();
  EXPECT_EQ(cache.GetRunningParsers(), 0);
}

TEST(DispCacheJobsTest, AFullCacheEndsTheViewCachingFailed) {
  // Room for less than one segment: the job cannot even start its file.
  DispCache cache(4096 * 4, false);
  DispView* view = cache.GetRootDispView({4, 0}, 1, 1, [](Disp& d, DispView& v) {
    d.DoParse(v, [](CacheWriter& w) { WriteRecords(w, 10); });
  });
  EXPECT_THROW(ReadAllBytes(*view, 1), CacheException);
  cache.ReleaseDispView(1, view);
  cache.Clear();
  EXPECT_EQ(cache.GetChargedSize(), 0u);
}

}  // namespace
