// The document cache's display lists recorded by background jobs: one view
// per root for every reader, cancellation, the cache files in the folder.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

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
  cache.SetMemoryShare(0);  // the files, as a large cache keeps them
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

// The calling thread's name, as the recording worker sets its own.
std::string ThreadName(pid_t tid) {
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Waits, a bounded number of times, until a thread is left waiting for the
// next worker.
bool SomeThreadWaits() {
  for (int i = 0; i < 5000; ++i) {
    if (DispWorker::GetThreadsWaiting() > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(DispCacheJobsTest, OneWorkerRecordsEveryListInTurnAndLeavesItsThreadForTheNextCache) {
  {
    DispCache cache(DispCache::kDefaultLimit, false);
    EXPECT_EQ(cache.GetWorker(), nullptr) << "no thread before the first job";
    std::mutex mutex;
    struct Run {
      UInt32 root;
      std::thread::id id;
      pid_t tid;
      std::string name;
    };
    std::vector<Run> ran;
    const Disp::Job job = [&](Disp& d, DispView& view) {
      const pid_t tid = pid_t(::syscall(SYS_gettid));
      {
        std::lock_guard<std::mutex> hold(mutex);
        ran.push_back({view.GetContent().first, std::this_thread::get_id(), tid, ThreadName(tid)});
      }
      d.DoParse(view, [](CacheWriter& w) { WriteRecords(w, 100); });
    };
    const UInt32 roots[] = {4, 9, 6, 12};
    std::vector<DispView*> views;
    for (UInt32 root : roots) views.push_back(cache.GetRootDispView({root, 0}, Int32(root), root, job));
    for (size_t i = 0; i < views.size(); ++i) {
      EXPECT_EQ(ReadAllBytes(*views[i], roots[i]), 400u) << roots[i];
      cache.ReleaseDispView(roots[i], views[i]);
    }
    for (UInt32 root : roots) cache.FindDisp({root, 0})->Join();
    ASSERT_EQ(ran.size(), 4u);
    for (size_t i = 0; i < ran.size(); ++i) {
      EXPECT_EQ(ran[i].root, roots[i]) << "in the order the pages came";
      EXPECT_EQ(ran[i].id, ran[0].id) << "one thread for every list";
      EXPECT_EQ(ran[i].name, "DispCache");
    }
    EXPECT_NE(ran[0].id, std::this_thread::get_id());
    ASSERT_NE(cache.GetWorker(), nullptr);
    EXPECT_EQ(cache.GetWorker()->GetTaskCount(), 4u);
    EXPECT_EQ(ThreadName(ran[0].tid), "DispCache") << "the worker waits for more";
    // A list made again after Clear runs on the same worker.
    cache.Clear();
    DispView* again = cache.GetRootDispView({4, 0}, 4, 4, job);
    EXPECT_EQ(ReadAllBytes(*again, 4), 400u);
    cache.ReleaseDispView(4, again);
    cache.FindDisp({4, 0})->Join();
    EXPECT_EQ(cache.GetWorker()->GetTaskCount(), 5u);
    ASSERT_EQ(ran.size(), 5u);
    EXPECT_EQ(ran[4].id, ran[0].id) << "the worker outlives Clear";
  }
  // The cache went without waiting for its thread to end: the thread waits
  // for the next cache's first job, which starts no thread.
  ASSERT_TRUE(SomeThreadWaits());
  const UInt64 started = DispWorker::GetThreadsStarted();
  DispCache next(DispCache::kDefaultLimit, false);
  std::thread::id ran_on;
  std::string name;
  DispView* view = next.GetRootDispView({4, 0}, 4, 4, [&](Disp& d, DispView& v) {
    ran_on = std::this_thread::get_id();
    name = ThreadName(pid_t(::syscall(SYS_gettid)));
    d.DoParse(v, [](CacheWriter& w) { WriteRecords(w, 100); });
  });
  EXPECT_EQ(ReadAllBytes(*view, 4), 400u);
  next.ReleaseDispView(4, view);
  next.FindDisp({4, 0})->Join();
  EXPECT_EQ(DispWorker::GetThreadsStarted(), started);
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_EQ(name, "DispCache");
}

TEST(DispCacheJobsTest, AJobCancelledBeforeItStartsNeverRunsAndItsViewFallsBack) {
  DispCache cache(DispCache::kDefaultLimit, false);
  std::atomic<bool> go{false};
  std::atomic<int> started{0};
  const Disp::Job blocking = [&](Disp& d, DispView& view) {
    ++started;
    d.DoParse(view, [&](CacheWriter& w) {
      while (!go.load()) {
        if (d.IsInterruptRequested()) throw InterruptedException();
        std::this_thread::yield();
      }
      WriteRecords(w, 10);
    });
  };
  DispView* first = cache.GetRootDispView({4, 0}, 1, 1, blocking);
  // Queued behind the first: the worker is busy with it.
  DispView* second = cache.GetRootDispView({9, 0}, 2, 2, blocking);
  EXPECT_EQ(cache.GetRunningParsers(), 2);
  std::shared_ptr<Disp> second_disp = cache.FindDisp({9, 0});
  cache.ReleaseDispView(2, second);
  cache.CancelDisp({9, 0});
  EXPECT_EQ(cache.GetRunningParsers(), 1);
  EXPECT_TRUE(second_disp->IsThreadFinished());
  EXPECT_TRUE(second->IsCachingFailed()) << "its reader parses the page itself";
  EXPECT_THROW(ReadAllBytes(*second, 2), CacheException);
  second_disp.reset();
  go = true;
  EXPECT_EQ(ReadAllBytes(*first, 1), 40u);
  cache.ReleaseDispView(1, first);
  cache.FindDisp({4, 0})->Join();
  EXPECT_EQ(started.load(), 1) << "the cancelled job never ran";
  EXPECT_EQ(cache.GetRunningParsers(), 0);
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
