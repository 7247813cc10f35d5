// The slice pipeline: slices read one at a time, converted on the run's own
// threads, finished in the order read; failures come back to the caller once
// the slices in flight are done.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PDF/Image/SliceError.h"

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

}  // namespace
}  // namespace PDF
}  // namespace kyv
