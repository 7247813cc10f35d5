/*
 * Runs image slice work on several threads, picks how many to use, and keeps the first error text
 * of a run. RunSlicePipeline passes slices from read through parallel convert calls to an ordered
 * finish, while RunParts hands out independent indexes. Both count the calling thread as a worker,
 * and join the std::thread helpers they start before rethrowing the first exception.
 * RunWithThreads goes through a TBB arena instead.
 */
#include "PDF/Image/SliceError.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include <tbb/task_arena.h>

#include "Common/Exception.h"

namespace kyv {
namespace PDF {

// The bare rethrow recovers the type of the exception in flight; with none being handled it would
// end the process. The flag goes up before the text is stored, so Failed() can be true while
// m_first is still empty.
void SliceErrors::RecordCurrent() {
  m_failed = true;
  std::string message;
  try {
    throw;
  } catch (const Common::Exception& e) {
    message = e.GetMessage();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unknown error";
  }
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_first.empty()) m_first = std::move(message);
}

void RunWithThreads(int threads, const std::function<void()>& body) {
  if (threads > 0) {
    tbb::task_arena arena(threads);
    arena.execute(body);
  } else {
    body();
  }
}

// With 8 cores, 3 parts give 3, no parts give 1, and 8 or more give 0.
int ThreadsForParts(int threads, unsigned long long parts) {
  if (threads > 0) return threads;
  const int cores = std::max(1, tbb::this_task_arena::max_concurrency());
  if (parts >= static_cast<unsigned long long>(cores)) return 0;
  return static_cast<int>(std::max<unsigned long long>(parts, 1));
}

// Up to kMostSliceThreads cores, the rule of ThreadsForParts holds, including its 0. Above that,
// the result lies between 1 and the cap, never 0.
int ThreadsForSlices(int threads, unsigned long long parts) {
  if (threads > 0) return threads;
  const int cores = std::max(1, tbb::this_task_arena::max_concurrency());
  if (cores <= kMostSliceThreads) return ThreadsForParts(0, parts);
  return static_cast<int>(std::clamp<unsigned long long>(parts, 1, kMostSliceThreads));
}

namespace {
std::atomic<unsigned long long> g_slice_threads{0};
}  // namespace

unsigned long long SliceThreadsStartedForTesting() { return g_slice_threads.load(); }

// read runs only on the calling thread, and a null item or a stopped flow ends the run; an item
// returned along with a stop is not converted. convert may run on several threads at once. finish
// may run on any of them, but one call at a time and in reading order.
void RunSlicePipeline(int threads, const std::function<void*(SliceFlow&)>& read,
                      const std::function<void*(void*)>& convert, const std::function<void(void*)>& finish) {
  const int n = threads > 0 ? threads : std::max(1, tbb::this_task_arena::max_concurrency());
  SliceFlow flow;
  if (n <= 1) {
    for (;;) {
      void* item = read(flow);
      if (flow.Stopped() || !item) return;
      void* out = convert(item);
      if (finish) finish(out);
    }
  }

  std::mutex m;
  std::condition_variable work_cv;   // a slice to convert, or the reading over
  std::condition_variable space_cv;  // a slice finished
  std::deque<std::pair<unsigned long long, void*>> pending;
  std::map<unsigned long long, void*> converted;
  unsigned long long next_finish = 0;
  bool finishing = false;
  bool done_reading = false;
  size_t in_flight = 0;
  // Counts slices from reading until finish returns, which bounds memory: 4 threads allow 8.
  const size_t limit = size_t(std::max(2, n * 2));
  std::exception_ptr failure;

  // Finishes converted slices in order, on one thread at a time: a slice
  // converted while another thread finishes is taken by that thread.
  auto finish_ready = [&](std::unique_lock<std::mutex>& lock) {
    while (!finishing) {
      // If slice 1 is converted before slice 0, it waits in the map; whoever converts 0 then
      // finishes both.
      auto it = converted.find(next_finish);
      if (it == converted.end()) return;
      void* item = it->second;
      converted.erase(it);
      finishing = true;
      lock.unlock();
      try {
        if (finish) finish(item);
      } catch (...) {
        lock.lock();
        if (!failure) failure = std::current_exception();
        lock.unlock();
      }
      lock.lock();
      finishing = false;
      ++next_finish;
      --in_flight;
      space_cv.notify_all();
    }
  };
  auto convert_one = [&](std::unique_lock<std::mutex>& lock) {
    const auto [seq, item] = pending.front();
    pending.pop_front();
    lock.unlock();
    void* out = nullptr;
    try {
      out = convert(item);
    } catch (...) {
      lock.lock();
      if (!failure) failure = std::current_exception();
      lock.unlock();
    }
    lock.lock();
    // A failed conversion is entered too, with a null result that finish receives. A gap in the
    // numbers would block later slices and keep in_flight from reaching zero.
    converted.emplace(seq, out);
    finish_ready(lock);
  };
  auto helper = [&] {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      work_cv.wait(lock, [&] { return !pending.empty() || done_reading; });
      if (!pending.empty())
        convert_one(lock);
      else
        return;
    }
  };

  std::vector<std::thread> helpers;
  try {
    for (int i = 1; i < n; ++i) {
      helpers.emplace_back(helper);
      g_slice_threads.fetch_add(1, std::memory_order_relaxed);
    }
  } catch (...) {
    // Fewer helpers: the caller converts what they leave.
  }

  std::unique_lock<std::mutex> lock(m);
  for (unsigned long long seq = 0;; ++seq) {
    // With the slices in flight at the limit, the reader converts too.
    while (in_flight >= limit) {
      if (!pending.empty())
        convert_one(lock);
      else
        space_cv.wait(lock);
    }
    lock.unlock();
    void* item = nullptr;
    bool failed = false;
    try {
      item = read(flow);
    } catch (...) {
      failed = true;
      lock.lock();
      if (!failure) failure = std::current_exception();
      lock.unlock();
    }
    // Taken before the test, because the code after the loop expects the lock held on every exit.
    lock.lock();
    if (failed || flow.Stopped() || !item) break;
    pending.emplace_back(seq, item);
    ++in_flight;
    work_cv.notify_one();
  }
  done_reading = true;
  work_cv.notify_all();
  // The caller helps drain the queue, so the run completes even if no helper started.
  while (in_flight > 0) {
    if (!pending.empty())
      convert_one(lock);
    else
      space_cv.wait(lock);
  }
  // Helpers need this mutex to leave their wait, so holding it across the joins would deadlock.
  lock.unlock();
  for (std::thread& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
}

// Threads claim indexes from a shared counter, so an index is handed out once. After a failure,
// parts already running complete but no new ones begin.
void RunParts(int threads, long long parts, const std::function<void(long long)>& part) {
  if (parts <= 0) return;
  int n = threads > 0 ? threads : std::max(1, tbb::this_task_arena::max_concurrency());
  // The minimum is taken in long long, so a huge part count cannot overflow the int; 8 threads for
  // 3 parts become 3.
  n = static_cast<int>(std::min<long long>(n, parts));
  std::atomic<long long> next{0};
  std::atomic<bool> failed{false};
  std::mutex m;
  std::exception_ptr failure;
  auto run = [&] {
    for (;;) {
      const long long i = next.fetch_add(1);
      if (i >= parts || failed.load()) return;
      try {
        part(i);
      } catch (...) {
        std::lock_guard<std::mutex> hold(m);
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (int i = 1; i < n; ++i) {
      helpers.emplace_back(run);
      g_slice_threads.fetch_add(1, std::memory_order_relaxed);
    }
  } catch (...) {
    // Fewer helpers: the rest of the parts fall to those running.
  }
  run();
  // The helpers use this function's locals by reference, so they must end before it returns or
  // throws.
  for (std::thread& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace PDF
}  // namespace kyv
