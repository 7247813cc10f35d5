// The document cache's display lists recorded by background jobs: one view
// per root for every reader, cancellation, the cache files in the folder.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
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
    EXPECT_EQ(cache.GetWorker()->GetTaskCount(), 6u) << "the four jobs, Clear's letting go of their lists, the job";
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

// Waits, a bounded number of times, until `done` holds.
template <class Done>
bool Eventually(Done done) {
  for (int i = 0; i < 20000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

const Disp::Job kRecord100 = [](Disp& d, DispView& view) {
  d.DoParse(view, [](CacheWriter& w) { WriteRecords(w, 100); });
};

TEST(DispCacheJobsTest, AChildForkedWhileAThreadWaitsRecordsItsFirstPage) {
  {
    DispCache cache(DispCache::kDefaultLimit, false);
    DispView* view = cache.GetRootDispView({4, 0}, 1, 1, kRecord100);
    EXPECT_EQ(ReadAllBytes(*view, 1), 400u);
    cache.ReleaseDispView(1, view);
    cache.FindDisp({4, 0})->Join();
  }
  // The parent's thread waits for the next worker; the child has no such
  // thread.
  ASSERT_TRUE(SomeThreadWaits());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only the exit status leaves the child.
    std::atomic<bool> ran{false};
    auto cache = std::make_unique<DispCache>(DispCache::kDefaultLimit, false);
    DispView* view = cache->GetRootDispView({4, 0}, 1, 1, [&](Disp& d, DispView& v) {
      ran = true;
      kRecord100(d, v);
    });
    // The cache would wait for ever for a job that never runs.
    if (!Eventually([&] { return ran.load(); })) ::_exit(1);
    if (ReadAllBytes(*view, 1) != 400u) ::_exit(2);
    cache->ReleaseDispView(1, view);
    cache.reset();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the job never ran; 2: its records are wrong";
}

TEST(DispCacheJobsTest, AThreadThatFailsToStartLeavesTheWorkerAsItWas) {
  struct Restore {
    ~Restore() { DispWorker::SetThreadStartHook(nullptr); }
  } restore;
  std::atomic<int> failures{1};
  DispWorker::SetThreadStartHook([&] {
    if (failures.fetch_sub(1) > 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  {
    auto worker = std::make_unique<DispWorker>();
    ASSERT_EQ(DispWorker::GetOwnerlessTasks(), 0u);
    const UInt64 started = DispWorker::GetThreadsStarted();
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    EXPECT_THROW(worker->Post(nullptr, [&] { ++first; }), std::system_error);
    EXPECT_FALSE(worker->IsStarted());
    EXPECT_EQ(DispWorker::GetThreadsStarted(), started);
    // The next post starts the thread.
    worker->Post(nullptr, [&] { ++second; });
    EXPECT_TRUE(worker->IsStarted());
    if (!Eventually([&] { return second.load() == 1; })) {
      // Destroying it would wait for ever.
      worker.release();
      FAIL() << "the task posted after the failure never ran";
    }
    worker.reset();
    EXPECT_EQ(first.load(), 0) << "the failed post queued nothing";
    EXPECT_EQ(DispWorker::GetOwnerlessTasks(), 0u) << "and counted nothing the exit would wait for";
    EXPECT_EQ(DispWorker::GetThreadsStarted(), started + 1);
  }
  // Through the cache: the page whose job found no thread is read in the
  // foreground at once, and the next page gets its thread.
  failures = 1;
  DispCache cache(DispCache::kDefaultLimit, false);
  std::atomic<bool> ran{false};
  DispView* lost = cache.GetRootDispView({4, 0}, 1, 1, [&](Disp& d, DispView& v) {
    ran = true;
    kRecord100(d, v);
  });
  ASSERT_NE(lost, nullptr);
  EXPECT_TRUE(lost->IsCachingFailed());
  EXPECT_EQ(cache.GetRunningParsers(), 0);
  cache.ReleaseDispView(1, lost);
  cache.FindDisp({4, 0})->Join();
  DispView* next = cache.GetRootDispView({9, 0}, 2, 2, kRecord100);
  EXPECT_EQ(ReadAllBytes(*next, 2), 400u);
  cache.ReleaseDispView(2, next);
  cache.FindDisp({9, 0})->Join();
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(cache.GetRunningParsers(), 0);
}

// Destroys `owner` on a second thread while a task blocks on a latch: it
// must not go before the latch opens, and must go after.
template <class Owner>
void ExpectDestroyedOnlyAfterTheLatch(std::unique_ptr<Owner>& owner, std::atomic<bool>& latch) {
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    owner.reset();
    destroyed = true;
  });
  // A bounded look: the destructor has had every chance to return.
  for (int i = 0; i < 200 && !destroyed.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(destroyed.load()) << "went while its task still ran";
  latch = true;
  destroyer.join();
  EXPECT_TRUE(destroyed.load());
}

// A task of no owner that runs until its latch opens, posted and running.
struct BlockedTask {
  std::shared_ptr<std::atomic<bool>> latch = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};
BlockedTask PostBlockedOwnerlessTask(DispWorker& worker) {
  BlockedTask task;
  worker.Post(nullptr, [latch = task.latch, running = task.running, done = task.done] {
    *running = true;
    while (!latch->load()) std::this_thread::yield();
    *done = true;
  });
  EXPECT_TRUE(Eventually([&] { return task.running->load(); })) << "the task never started";
  return task;
}

TEST(DispCacheJobsTest, AWorkerAndACacheGoOnlyAfterTheirRunningAndQueuedTasks) {
  {
    const Disp owner({1, 0}, 1, nullptr, false);
    auto worker = std::make_unique<DispWorker>();
    std::atomic<bool> latch{false};
    std::atomic<bool> running{false};
    std::atomic<bool> queued_ran{false};
    worker->Post(&owner, [&] {
      running = true;
      while (!latch.load()) std::this_thread::yield();
    });
    worker->Post(&owner, [&] { queued_ran = true; });
    ASSERT_TRUE(Eventually([&] { return running.load(); }));
    ExpectDestroyedOnlyAfterTheLatch(worker, latch);
    EXPECT_TRUE(queued_ran.load()) << "the queued task ran before the worker went";
  }
  {
    // A task of no owner (a closing document's lists let go) holds all it
    // needs: the worker goes at once, and its thread still runs the task.
    auto worker = std::make_unique<DispWorker>();
    const BlockedTask task = PostBlockedOwnerlessTask(*worker);
    worker.reset();
    EXPECT_FALSE(task.done->load()) << "the worker went without waiting";
    *task.latch = true;
    EXPECT_TRUE(Eventually([&] { return task.done->load(); })) << "and the task ran to its end";
  }
  {
    auto cache = std::make_unique<DispCache>(DispCache::kDefaultLimit, false);
    std::atomic<bool> latch{false};
    std::atomic<bool> running{false};
    std::atomic<bool> past_latch{false};
    DispView* view = cache->GetRootDispView({4, 0}, 1, 1, [&](Disp& d, DispView& v) {
      running = true;
      while (!latch.load()) std::this_thread::yield();
      past_latch = true;
      // The cache asked it to stop: recording throws, as a job stopped does.
      kRecord100(d, v);
    });
    cache->ReleaseDispView(1, view);
    ASSERT_TRUE(Eventually([&] { return running.load(); }));
    ExpectDestroyedOnlyAfterTheLatch(cache, latch);
    EXPECT_TRUE(past_latch.load()) << "the job ended before the cache went";
  }
}

TEST(DispCacheJobsTest, WaitingForWhatClosedDocumentsLetGoEndsWithTheirLastTask) {
  // The library's teardown waits so (tested with it): it frees the fonts
  // and the font library that a closed document being freed on a
  // recording thread still uses.
  auto worker = std::make_unique<DispWorker>();
  const BlockedTask task = PostBlockedOwnerlessTask(*worker);
  worker.reset();
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    DispWorker::WaitForOwnerlessTasks();
    returned = true;
  });
  for (int i = 0; i < 200 && !returned.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(returned.load()) << "returned while the task still ran";
  *task.latch = true;
  waiter.join();
  EXPECT_TRUE(task.done->load());
  // Nothing left: it returns at once.
  DispWorker::WaitForOwnerlessTasks();
}

// Where a closed document's lists were freed, told by an object one of them
// keeps.
std::atomic<pid_t> g_freed_by{0};
pid_t ThisThread() { return pid_t(::syscall(SYS_gettid)); }
void KeepATell(Disp& disp) {
  g_freed_by = 0;
  disp.Keep(std::shared_ptr<void>(new int(0), [](void* p) {
    delete static_cast<int*>(p);
    g_freed_by = ThisThread();
  }));
}

// A cache whose page was recorded, its worker's thread parked: a fork then
// finds no lock of it held.
std::unique_ptr<DispCache> ACacheWithARecordedPage() {
  auto cache = std::make_unique<DispCache>(DispCache::kDefaultLimit, false);
  DispView* view = cache->GetRootDispView({4, 0}, 1, 1, kRecord100);
  EXPECT_EQ(ReadAllBytes(*view, 1), 400u);
  cache->ReleaseDispView(1, view);
  std::shared_ptr<Disp> disp = cache->FindDisp({4, 0});
  disp->Join();
  KeepATell(*disp);
  const DispWorker* worker = cache->GetWorker();
  EXPECT_TRUE(Eventually([&] { return worker->GetTaskCount() == 1 && worker->IsIdle(); }));
  return cache;
}

// Runs `body` in a forked child and gives its exit status; -1 when the
// child is still there after the polls (it is killed).
int StatusOfAChild(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -2;
  if (child == 0) {
    body();
    ::_exit(99);
  }
  int status = 0;
  for (int i = 0; i < 20000; ++i) {
    const pid_t got = ::waitpid(child, &status, WNOHANG);
    if (got == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return -1;
}

TEST(DispCacheJobsTest, AForkedChildClosesTheDocumentsItInheritedAndExits) {
  // A worker of the parent's that freed a document there: its thread is
  // not in the child.
  auto spare = std::make_unique<DispWorker>();
  std::atomic<bool> spare_ran{false};
  ASSERT_TRUE(spare->Post(nullptr, [&] { spare_ran = true; }));
  ASSERT_TRUE(Eventually([&] { return spare_ran.load() && spare->IsIdle(); }));
  std::unique_ptr<DispCache> cache = ACacheWithARecordedPage();
  const int status = StatusOfAChild([&] {
    // No thread of this process would ever free the lists.
    cache.reset();
    if (g_freed_by.load() != ThisThread()) ::_exit(1);
    // A task of no owner gets a thread of the child's.
    std::atomic<bool> ran{false};
    if (!spare->Post(nullptr, [&] { ran = true; })) ::_exit(2);
    if (!Eventually([&] { return ran.load(); })) ::_exit(3);
    spare.reset();
    // The exit waits for what is left with no owner: nothing.
    std::exit(0);
  });
  EXPECT_EQ(status, 0) << "-1: the child hung; 1: the inherited lists were not freed at once; 2, 3: a task of no "
                          "owner did not run";
  // The parent's own go as before.
  cache.reset();
  EXPECT_TRUE(Eventually([&] { return DispWorker::GetOwnerlessTasks() == 0; }));
  EXPECT_NE(g_freed_by.load(), ThisThread()) << "the drawing thread freed the lists";
}

// Made before main, so it goes after the exit wait: a document it closes
// then is freed at once, the recording threads no longer waited for.
struct ClosedAfterTheExitWait {
  std::unique_ptr<DispCache> cache;
  ~ClosedAfterTheExitWait() {
    if (!cache) return;
    cache.reset();
    ::_exit(g_freed_by.load() == ThisThread() ? 10 : 11);
  }
} g_closed_after_the_exit_wait;

TEST(DispCacheJobsTest, ADocumentClosedAfterTheExitWaitIsFreedAtOnce) {
  const int status = StatusOfAChild([] {
    g_closed_after_the_exit_wait.cache = ACacheWithARecordedPage();
    std::exit(0);
  });
  EXPECT_EQ(status, 10) << "-1: the child hung; 0: the object went before the exit wait; 11: the lists were left "
                           "to a recording thread while the process ended";
}

}  // namespace
