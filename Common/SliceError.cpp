#include "Common/SliceError.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include "Common/Exception.h"

namespace kyv {
namespace PDF {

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

namespace {
// The thread limit of the run this thread works for (0: none), set while a
// run's own thread or a helper does its work.
thread_local int t_run_limit = 0;

// Sets this thread's run limit for a scope.
class RunLimit {
public:
  explicit RunLimit(int limit) : m_saved(t_run_limit) { t_run_limit = limit; }
  ~RunLimit() { t_run_limit = m_saved; }
  RunLimit(const RunLimit&) = delete;
  RunLimit& operator=(const RunLimit&) = delete;

private:
  int m_saved;
};
}  // namespace

int SliceThreadLimit() {
  // The arena's concurrency does not follow a global limit, and a helper
  // thread is in no arena of the caller's.
  int limit = tbb::this_task_arena::max_concurrency();
  const size_t global = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  if (global > 0 && global < size_t(limit)) limit = int(global);
  if (t_run_limit > 0 && t_run_limit < limit) limit = t_run_limit;
  return std::max(1, limit);
}

int SliceHelpersAtMost() {
  static const int most = std::max(1, tbb::info::default_concurrency()) - 1;
  return most;
}

int ThreadsForParts(int threads, unsigned long long parts) {
  if (threads > 0) return threads;
  const int cores = SliceThreadLimit();
  if (parts >= static_cast<unsigned long long>(cores)) return 0;
  return static_cast<int>(std::max<unsigned long long>(parts, 1));
}

int ThreadsForSlices(int threads, unsigned long long parts) {
  if (threads > 0) return threads;
  const int cores = SliceThreadLimit();
  if (cores <= kMostSliceThreads) return ThreadsForParts(0, parts);
  return static_cast<int>(std::clamp<unsigned long long>(parts, 1, kMostSliceThreads));
}

namespace {
std::atomic<unsigned long long> g_slice_threads{0};
std::atomic<unsigned long long> g_helpers_offered{0};

constexpr int kWatchPauses = 1000;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Threads kept for the process that take part in slice runs and part runs:
// a run offers its work to a number of them, each that takes the offer
// calls the work once, and an idle one sleeps on a condition. Threads are
// started when an offer finds none idle, up to one fewer than the cores for
// the whole process however many runs are made at once (a run's own thread
// does what no helper takes), and kept, so that a run's helpers come warm
// (their stacks and allocator arenas).
class SliceWorkers {
public:
  struct Run {
    const std::function<void()>* work = nullptr;
    // The run's thread limit, which its helpers keep while they work for it.
    int limit = 0;
    int active = 0;
    // What escaped the work on a helper, for the run's own thread.
    std::exception_ptr error;
  };

  // Withdraws a run's offers when it leaves scope, even by an exception:
  // the run lives on the offering thread's stack.
  class Offered {
  public:
    explicit Offered(Run& run) : m_run(run) {}
    ~Offered() { Get().Withdraw(m_run); }
    Offered(const Offered&) = delete;
    Offered& operator=(const Offered&) = delete;

  private:
    Run& m_run;
  };

  static SliceWorkers& Get() {
    // Never destroyed: idle threads sleep through the process's exit.
    static SliceWorkers* workers = new SliceWorkers;
    return *workers;
  }

  // Offers `run` to `helpers` threads.
  void Offer(Run& run, int helpers) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (int i = 0; i < helpers; ++i) m_queue.push_back(&run);
    if (helpers > 0) g_helpers_offered.fetch_add(static_cast<unsigned long long>(helpers), std::memory_order_relaxed);
    const size_t most = size_t(SliceHelpersAtMost());
    while (m_threads - m_busy < m_queue.size() && m_threads < most) {
      try {
        std::thread(&SliceWorkers::Serve, this).detach();
      } catch (...) {
        break;  // fewer helpers: the run's own thread does the rest
      }
      ++m_threads;
      g_slice_threads.fetch_add(1, std::memory_order_relaxed);
    }
    m_offered.notify_all();
  }

  // Takes back the offers of `run` no thread has taken, and waits for the
  // threads that took one to return.
  void Withdraw(Run& run) {
    std::unique_lock<std::mutex> lock(m_lock);
    for (auto it = m_queue.begin(); it != m_queue.end();) it = *it == &run ? m_queue.erase(it) : it + 1;
    m_returned.wait(lock, [&] { return run.active == 0; });
  }

private:
  void Serve() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
      m_offered.wait(lock, [&] { return !m_queue.empty(); });
      Run* run = m_queue.front();
      m_queue.pop_front();
      ++run->active;
      ++m_busy;
      lock.unlock();
      std::exception_ptr error;
      try {
        RunLimit limit(run->limit);
        (*run->work)();
      } catch (...) {
        // A helper never ends the process: the run's thread throws it.
        error = std::current_exception();
      }
      lock.lock();
      if (error && !run->error) run->error = error;
      --m_busy;
      if (--run->active == 0) m_returned.notify_all();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_offered;
  std::condition_variable m_returned;
  std::deque<Run*> m_queue;
  size_t m_threads = 0;
  size_t m_busy = 0;
};

// Runs `work` on the calling thread and offers it to `helpers` kept threads,
// all under `limit`; returns what escaped a helper's share, once every share
// has ended.
std::exception_ptr ShareWork(const std::function<void()>& work, int helpers, int limit) {
  SliceWorkers::Run run;
  run.work = &work;
  run.limit = limit;
  {
    SliceWorkers::Offered offered(run);
    SliceWorkers::Get().Offer(run, helpers);
    RunLimit hold(limit);
    work();
  }
  return run.error;
}

}  // namespace

unsigned long long SliceThreadsStartedForTesting() { return g_slice_threads.load(); }
unsigned long long SliceHelpersOfferedForTesting() { return g_helpers_offered.load(); }

void RunSlicePipeline(int threads, const std::function<void*(SliceFlow&)>& read,
                      const std::function<void*(void*)>& convert, const std::function<void(void*)>& finish) {
  const int n = threads > 0 ? threads : SliceThreadLimit();
  SliceFlow flow;
  if (n <= 1) {
    RunLimit limit(1);
    for (;;) {
      void* item = read(flow);
      if (flow.Stopped() || !item) return;
      void* out = convert(item);
      if (finish) finish(out);
    }
  }

  std::mutex m;
  // Signalled when the read is free again, a slice is finished or the
  // reading is over.
  std::condition_variable cv;
  // Changed with every signal: a thread about to wait watches it a short
  // while first, since the next slice is often read within microseconds.
  std::atomic<unsigned> signals{0};
  auto signal_all = [&] {
    signals.fetch_add(1, std::memory_order_release);
    cv.notify_all();
  };
  auto signal_one = [&] {
    signals.fetch_add(1, std::memory_order_release);
    cv.notify_one();
  };
  std::map<unsigned long long, void*> converted;
  unsigned long long next_seq = 0;
  unsigned long long next_finish = 0;
  bool reading = false;
  bool finishing = false;
  bool done_reading = false;
  size_t in_flight = 0;
  const size_t limit = size_t(std::max(2, n * 2));
  std::exception_ptr failure;
  auto record = [&](std::unique_lock<std::mutex>& lock) {
    lock.lock();
    if (!failure) failure = std::current_exception();
    lock.unlock();
  };

  // Finishes converted slices in order, on one thread at a time: a slice
  // converted while another thread finishes is taken by that thread.
  auto finish_ready = [&](std::unique_lock<std::mutex>& lock) {
    while (!finishing) {
      auto it = converted.find(next_finish);
      if (it == converted.end()) return;
      void* item = it->second;
      converted.erase(it);
      finishing = true;
      lock.unlock();
      try {
        if (finish) finish(item);
      } catch (...) {
        record(lock);
      }
      lock.lock();
      finishing = false;
      ++next_finish;
      --in_flight;
      signal_all();
    }
  };
  // Every thread alike: while a slice may be read, read it and convert it
  // on the same thread (its rows still in that core's cache), then finish
  // what is ready; otherwise wait.
  auto work = [&] {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      if (!done_reading && !reading && in_flight < limit) {
        reading = true;
        const unsigned long long seq = next_seq++;
        lock.unlock();
        void* item = nullptr;
        bool failed = false;
        try {
          item = read(flow);
        } catch (...) {
          failed = true;
          record(lock);
        }
        lock.lock();
        reading = false;
        if (failed || flow.Stopped() || !item) {
          done_reading = true;
          signal_all();
          continue;
        }
        ++in_flight;
        signal_one();
        lock.unlock();
        void* out = nullptr;
        try {
          out = convert(item);
        } catch (...) {
          record(lock);
        }
        lock.lock();
        converted.emplace(seq, out);
        finish_ready(lock);
        continue;
      }
      if (done_reading && in_flight == 0) return;
      // A bounded watch (about a few tens of microseconds), never a yield:
      // past it the thread sleeps until signalled.
      const unsigned seen = signals.load(std::memory_order_acquire);
      lock.unlock();
      for (int i = 0; i < kWatchPauses && signals.load(std::memory_order_acquire) == seen; ++i) Pause();
      lock.lock();
      if (signals.load(std::memory_order_acquire) != seen) continue;
      cv.wait(lock);
    }
  };

  // A helper that comes once the slices are over returns at once.
  const std::exception_ptr helper_error = ShareWork(work, n - 1, n);
  if (failure) std::rethrow_exception(failure);
  if (helper_error) std::rethrow_exception(helper_error);
}

void RunParts(int threads, long long parts, const std::function<void(long long)>& part) {
  if (parts <= 0) return;
  // Work nested in a part keeps the run's limit, not only its share.
  const int limit_for_parts = threads > 0 ? threads : SliceThreadLimit();
  const int n = static_cast<int>(std::min<long long>(limit_for_parts, parts));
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
  const std::exception_ptr helper_error = ShareWork(run, n - 1, limit_for_parts);
  if (failure) std::rethrow_exception(failure);
  if (helper_error) std::rethrow_exception(helper_error);
}

}  // namespace PDF
}  // namespace kyv
