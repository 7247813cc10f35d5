#include "SDF/DeferredDeflate.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "Common/Exception.h"
#include "Filters/FlateEncode.h"

namespace kyv {
namespace SDF {

namespace {

std::atomic<DeferredDeflate::TestHook> g_hook{nullptr};

std::vector<UInt8> Deflate(const std::vector<UInt8>& input, Int32 level, bool on_helper) {
  if (DeferredDeflate::TestHook hook = g_hook.load(std::memory_order_acquire)) hook(input.size(), on_helper);
  std::vector<UInt8> out;
  Filters::FlateCompressWhole(input.data(), input.size(), level, out);
  return out;
}

}  // namespace

// The one helper thread, started with the first job and kept: it sleeps
// while there is nothing to deflate. It touches only the job it has taken
// (its input, its output, the compressor of its own thread).
class DeflateHelper {
public:
  static DeflateHelper& Get() {
    // Never destroyed: the idle thread sleeps through the process's exit.
    static DeflateHelper* helper = [] {
      auto* made = new DeflateHelper;
      // A forked child has no helper thread: the fork waits until the lock
      // is free, and the child deflates every job itself.
      ::pthread_atfork([] { Get().m_lock.lock(); }, [] { Get().m_lock.unlock(); },
                       [] { Get().ForgetThreadAfterFork(); });
      return made;
    }();
    return *helper;
  }

  // A job queued when no thread could be started waits for the thread that
  // asks for it.
  void Queue(const std::shared_ptr<DeferredDeflate>& job) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_started) {
      m_started = true;
      try {
        std::thread(&DeflateHelper::Serve, this).detach();
        m_running = true;
      } catch (...) {
        // No helper: every job is deflated when it is asked for.
      }
    }
    if (!m_running) return;
    m_queue.push_back(job);
    if (m_asleep) m_queued.notify_one();
  }

  std::vector<UInt8> Take(DeferredDeflate& job) {
    using State = DeferredDeflate::State;
    std::unique_lock<std::mutex> lock(m_lock);
    m_done.wait(lock, [&] { return job.m_state != State::kRunning; });
    if (job.m_state == State::kClosed) KYV_THROW("job is open", "The deflated data was already taken");
    if (job.m_state == State::kDone) {
      job.m_state = State::kClosed;
      std::vector<UInt8> out = std::move(job.m_output);
      std::vector<UInt8>().swap(job.m_input);
      return out;
    }
    // Not begun, or failed on the helper: deflated here. The helper passes
    // a job taken so.
    job.m_state = State::kTaken;
    lock.unlock();
    std::vector<UInt8> out;
    try {
      out = Deflate(job.m_input, job.m_level, false);
    } catch (...) {
      lock.lock();
      job.m_state = State::kFailed;
      throw;
    }
    lock.lock();
    job.m_state = State::kClosed;
    std::vector<UInt8>().swap(job.m_input);
    return out;
  }

  void Cancel(DeferredDeflate& job) noexcept {
    using State = DeferredDeflate::State;
    std::lock_guard<std::mutex> hold(m_lock);
    const bool running = job.m_state == State::kRunning;
    job.m_state = State::kClosed;
    // The helper lets go of the bytes it works on when it leaves them.
    if (running) return;
    std::vector<UInt8>().swap(job.m_input);
    std::vector<UInt8>().swap(job.m_output);
  }

private:
  // In a forked child, under the lock the fork took: the job the parent's
  // helper was at is the child's to deflate, and no thread is started.
  void ForgetThreadAfterFork() noexcept {
    if (m_current) m_current->m_state = DeferredDeflate::State::kFailed;
    m_current = nullptr;
    // Queued jobs stay queued, for the thread that asks for them.
    m_queue.clear();
    m_started = true;
    m_running = false;
    m_asleep = false;
    m_lock.unlock();
  }

  void Serve() {
    using State = DeferredDeflate::State;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
      if (m_queue.empty()) {
        // Between the jobs of one piece of work the helper looks for the
        // next itself: waking it would cost the queueing thread more than
        // handing most jobs over does.
        const auto until = std::chrono::steady_clock::now() + kLookFor;
        while (m_queue.empty() && std::chrono::steady_clock::now() < until) m_queued.wait_for(lock, kLookEvery);
        m_asleep = m_queue.empty();
        m_queued.wait(lock, [&] { return !m_queue.empty(); });
        m_asleep = false;
      }
      std::shared_ptr<DeferredDeflate> job = std::move(m_queue.front());
      m_queue.pop_front();
      // Cancelled, or taken by the thread that asked first.
      if (job->m_state != State::kQueued) continue;
      job->m_state = State::kRunning;
      m_current = job.get();
      lock.unlock();
      std::vector<UInt8> out;
      bool failed = false;
      try {
        out = Deflate(job->m_input, job->m_level, true);
      } catch (...) {
        // The thread that asks deflates the bytes again and meets the
        // failure itself, if it is one.
        failed = true;
      }
      lock.lock();
      m_current = nullptr;
      if (job->m_state == State::kRunning) {
        job->m_state = failed ? State::kFailed : State::kDone;
        job->m_output = std::move(out);
        // Only a failed job is deflated again.
        if (!failed) std::vector<UInt8>().swap(job->m_input);
      } else {
        std::vector<UInt8>().swap(job->m_input);
      }
      m_done.notify_all();
      // The job's last holder may be this thread: it goes with the lock
      // released, though there is nothing in it to destroy but bytes.
      lock.unlock();
      job.reset();
      lock.lock();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_queued;
  std::condition_variable m_done;
  std::deque<std::shared_ptr<DeferredDeflate>> m_queue;
  bool m_started = false;
  bool m_running = false;
  // Whether the helper waits to be woken.
  bool m_asleep = false;
  // The job the helper deflates.
  DeferredDeflate* m_current = nullptr;
  static constexpr std::chrono::milliseconds kLookFor{20};
  static constexpr std::chrono::microseconds kLookEvery{250};
};

std::shared_ptr<DeferredDeflate> DeferredDeflate::Start(std::vector<UInt8> bytes, Int32 level) {
  auto job = std::make_shared<DeferredDeflate>();
  job->m_level = level;
  job->m_input = std::move(bytes);
  DeflateHelper::Get().Queue(job);
  return job;
}

std::vector<UInt8> DeferredDeflate::Take() { return DeflateHelper::Get().Take(*this); }

void DeferredDeflate::Cancel() noexcept { DeflateHelper::Get().Cancel(*this); }

DeferredDeflate::TestHook DeferredDeflate::SetHookForTests(TestHook hook) {
  return g_hook.exchange(hook, std::memory_order_acq_rel);
}

}  // namespace SDF
}  // namespace kyv
