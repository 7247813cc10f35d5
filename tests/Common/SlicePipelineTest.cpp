// The slice pipeline: slices read one at a time, converted on the run's own
// threads, finished in the order read; failures come back to the caller once
// the slices in flight are done.
#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Common/SliceError.h"

namespace kyv {
namespace PDF {
namespace {

struct Item {
  int seq = 0;
  int value = 0;
};

TEST(SlicePipeline, FinishesInReadOrderOnTheThreadsAsked) {
  for (int threads : {1, 2, 4, 7}) {
    SCOPED_TRACE(threads);
    constexpr int kItems = 600;
    int read = 0;
    std::atomic<int> in_flight{0};
    std::atomic<int> most_in_flight{0};
    std::mutex lock;
    std::set<std::thread::id> converting;
    std::vector<int> finished;
    const unsigned long long started = SliceThreadsStartedForTesting();
    std::atomic<int> reading{0};
    bool reads_overlap = false;
    RunSlices<Item>(
        threads,
        [&](SliceFlow& flow) -> Item* {
          reads_overlap = reads_overlap || ++reading != 1;
          struct Leave {
            std::atomic<int>& n;
            ~Leave() { --n; }
          } leave{reading};
          if (read == kItems) {
            flow.stop();
            return nullptr;
          }
          const int now = ++in_flight;
          int seen = most_in_flight.load();
          while (now > seen && !most_in_flight.compare_exchange_weak(seen, now)) {
          }
          return new Item{read++, 0};
        },
        [&](Item* item) -> Item* {
          // Uneven work, so that slices finish converting out of order.
          volatile int spin = 0;
          for (int i = 0; i < (item->seq % 7) * 2000; ++i) spin = spin + i;
          item->value = item->seq * 3;
          std::lock_guard<std::mutex> hold(lock);
          converting.insert(std::this_thread::get_id());
          return item;
        },
        [&](Item* raw) {
          std::unique_ptr<Item> item(raw);
          --in_flight;
          finished.push_back(item->value);
        });
    ASSERT_EQ(finished.size(), size_t(kItems));
    for (int i = 0; i < kItems; ++i) ASSERT_EQ(finished[size_t(i)], i * 3) << i;
    EXPECT_FALSE(reads_overlap);
    // The run starts at most its helpers, none for one thread; threads kept
    // from earlier runs serve again.
    EXPECT_LE(SliceThreadsStartedForTesting() - started, static_cast<unsigned long long>(threads - 1));
    if (threads == 1) {
      EXPECT_EQ(SliceThreadsStartedForTesting(), started);
    }
    EXPECT_LE(converting.size(), size_t(threads));
    // Never more slices in flight than twice the threads (two for one).
    EXPECT_LE(most_in_flight.load(), std::max(2, 2 * threads));
  }
}

TEST(SlicePipeline, FailuresComeBackAfterTheSlicesInFlight) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    // A read that fails: what was read before it is converted and finished.
    int read = 0;
    int finished = 0;
    EXPECT_THROW(RunSlices<Item>(
                     threads,
                     [&](SliceFlow&) -> Item* {
                       if (read == 10) throw std::runtime_error("read");
                       return new Item{read++, 0};
                     },
                     [&](Item* item) -> Item* { return item; },
                     [&](Item* raw) {
                       std::unique_ptr<Item> item(raw);
                       ++finished;
                     }),
                 std::runtime_error);
    if (threads > 1) {
      EXPECT_EQ(finished, 10);
    }

    // A conversion that fails is thrown on the caller; the rest still end.
    read = 0;
    std::atomic<int> converted{0};
    EXPECT_THROW(RunSlices<Item>(
                     threads,
                     [&](SliceFlow& flow) -> Item* {
                       if (read == 50) {
                         flow.stop();
                         return nullptr;
                       }
                       return new Item{read++, 0};
                     },
                     [&](Item* raw) {
                       std::unique_ptr<Item> item(raw);
                       ++converted;
                       if (item->seq == 20) throw std::runtime_error("convert");
                     }),
                 std::runtime_error);
    if (threads > 1) {
      EXPECT_EQ(converted.load(), 50);
    }
  }
}

TEST(SlicePipeline, PartsRunOnceEachOnTheirOwnThreads) {
  // Runs in turn keep to the threads the widest needed.
  const unsigned long long first = SliceThreadsStartedForTesting();
  for (int i = 0; i < 20; ++i) RunParts(4, 40, [](long long) {});
  EXPECT_LE(SliceThreadsStartedForTesting() - first, 3u);
  struct Case {
    int threads;
    long long parts;
    unsigned long long helpers;
  };
  // Never more threads than parts; one part or one thread starts none.
  for (const Case c : {Case{1, 50, 0}, Case{4, 1, 0}, Case{4, 3, 2}, Case{6, 200, 5}}) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.parts) + " parts");
    std::vector<std::atomic<int>> runs(size_t(c.parts));
    std::mutex lock;
    std::set<std::thread::id> seen;
    const unsigned long long started = SliceThreadsStartedForTesting();
    RunParts(c.threads, c.parts, [&](long long i) {
      ++runs[size_t(i)];
      std::lock_guard<std::mutex> hold(lock);
      seen.insert(std::this_thread::get_id());
    });
    for (long long i = 0; i < c.parts; ++i) EXPECT_EQ(runs[size_t(i)].load(), 1) << i;
    EXPECT_LE(SliceThreadsStartedForTesting() - started, c.helpers);
    EXPECT_LE(seen.size(), size_t(c.helpers + 1));
  }
  // A failing part is thrown on the caller once the others are done.
  std::atomic<int> ran{0};
  EXPECT_THROW(RunParts(3, 100,
                        [&](long long i) {
                          ++ran;
                          if (i == 7) throw std::runtime_error("part");
                        }),
               std::runtime_error);
  EXPECT_GE(ran.load(), 1);
  EXPECT_LE(ran.load(), 100);
}

// However many runs are made at once, the helpers are one fewer than the
// cores for the whole process: each run's own thread works too.
TEST(SlicePipeline, ConcurrentRunsShareHelpersUpToTheCores) {
  std::vector<std::thread> callers;
  std::atomic<long long> done{0};
  for (int t = 0; t < 12; ++t)
    callers.emplace_back([&] {
      for (int r = 0; r < 5; ++r)
        RunParts(0, 100, [&](long long) {
          std::this_thread::sleep_for(std::chrono::microseconds(50));
          ++done;
        });
    });
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(done.load(), 12 * 5 * 100);
  const unsigned long long most = unsigned(std::max(1, tbb::info::default_concurrency()) - 1);
  EXPECT_LE(SliceThreadsStartedForTesting(), most);
}

// A global thread limit holds for runs that name no threads, and a run's
// limit holds for what its parts start, on its helpers too.
TEST(SlicePipeline, OutsideAndRunLimitsHold) {
  auto threads_of = [](int threads, long long parts) {
    std::mutex lock;
    std::set<std::thread::id> seen;
    RunParts(threads, parts, [&](long long) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      std::lock_guard<std::mutex> hold(lock);
      seen.insert(std::this_thread::get_id());
    });
    return seen.size();
  };
  {
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    EXPECT_EQ(threads_of(0, 100), 1u);
  }
  std::atomic<size_t> widest{0};
  RunParts(2, 2, [&](long long) {
    const size_t seen = threads_of(0, 64);
    for (size_t w = widest.load(); seen > w && !widest.compare_exchange_weak(w, seen);) {
    }
  });
  EXPECT_LE(widest.load(), 2u);
  RunSlices<Item>(
      1,
      [n = 0](SliceFlow& flow) mutable -> Item* {
        if (n++ == 2) flow.stop();
        return flow.Stopped() ? nullptr : new Item;
      },
      [&](Item* item) {
        std::unique_ptr<Item> own(item);
        EXPECT_EQ(threads_of(0, 64), 1u);
      });
}

// Parts failing on the run's own thread and on its helpers alike: the run
// comes back with the error, and every thread lives on for the next run.
TEST(SlicePipeline, FailuresOnEveryThreadComeBack) {
  for (int round = 0; round < 3; ++round) {
    EXPECT_THROW(RunParts(4, 4,
                          [](long long) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                            throw std::runtime_error("part");
                          }),
                 std::runtime_error);
    EXPECT_THROW(RunSlices<Item>(
                     4,
                     [n = 0](SliceFlow& flow) mutable -> Item* {
                       if (n++ == 16) flow.stop();
                       return flow.Stopped() ? nullptr : new Item;
                     },
                     [](Item* item) {
                       std::unique_ptr<Item> own(item);
                       throw std::runtime_error("slice");
                     }),
                 std::runtime_error);
  }
  std::atomic<int> ran{0};
  RunParts(4, 40, [&](long long) { ++ran; });
  EXPECT_EQ(ran.load(), 40);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
