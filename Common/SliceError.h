#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kyv {
namespace PDF {

// The first failure of a run over image slices on many threads; later ones
// are dropped, and the stages still running see Failed() and stop.
class SliceErrors {
public:
  // Records the exception being handled: call it from a catch block.
  void RecordCurrent();
  bool Failed() const { return m_failed.load(); }
  // What the image reports once the run is over.
  std::string Message() const { return "Image slice conversion failed: " + m_first; }

private:
  std::atomic<bool> m_failed{false};
  std::mutex m_lock;
  std::string m_first;
};

// The threads a run may use from here: the cores, or less under an arena,
// a `tbb::global_control` limit, or inside a run of fewer threads (whose
// limit its helpers carry while they work for it).
int SliceThreadLimit();

// The threads for a run over `parts` pieces of work when `threads` (0 or
// less: as many as allowed) names none: never more than the pieces, since a
// thread started for a piece it cannot get only costs a batch of small
// renders a wake-up and a stack. Returns 0 for all allowed when the pieces
// are enough for every one.
int ThreadsForParts(int threads, unsigned long long parts);

// The same for a run whose slices are read one at a time: past a few
// threads the rest only wait for the read, which costs the batch CPU (and
// thread stacks) for no gain. At most `kMostSliceThreads` unless the caller
// names more.
constexpr int kMostSliceThreads = 4;
int ThreadsForSlices(int threads, unsigned long long parts);

// What a slice pipeline's read step calls to say the slices are over.
class SliceFlow {
public:
  void stop() { m_stopped = true; }
  bool Stopped() const { return m_stopped; }

private:
  bool m_stopped = false;
};

// Runs slices through `read` (one at a time, in turn, until it returns null
// or stops the flow), `convert` and `finish` (in the order read, one at a
// time; may be empty) on up to `threads` threads (0 or less: `SliceThreadLimit()`),
// the caller's included. The thread that reads a slice converts it, while
// another reads the next. At most twice as many slices as threads are in
// flight. The helpers are threads kept for the process that sleep on a
// condition while they wait, not the task pool's workers: a pool worker
// waiting for the read spins (`sched_yield`), and a run whose reading is
// most of its work keeps the others waiting from its first slice to its
// last. An exception from a step is thrown here once every slice in flight
// is done.
void RunSlicePipeline(int threads, const std::function<void*(SliceFlow&)>& read,
                      const std::function<void*(void*)>& convert, const std::function<void(void*)>& finish);

// The same, typed: `read` returns an owning `Item*`, `convert` takes it and
// returns what `finish` takes (or nothing, without a finish step).
template <class Item, class Read, class Convert, class Finish>
void RunSlices(int threads, Read&& read, Convert&& convert, Finish&& finish) {
  RunSlicePipeline(
      threads, [&](SliceFlow& flow) -> void* { return read(flow); },
      [&](void* item) -> void* { return convert(static_cast<Item*>(item)); },
      [&](void* item) { finish(static_cast<Item*>(item)); });
}
template <class Item, class Read, class Convert>
void RunSlices(int threads, Read&& read, Convert&& convert) {
  RunSlicePipeline(
      threads, [&](SliceFlow& flow) -> void* { return read(flow); },
      [&](void* item) -> void* {
        convert(static_cast<Item*>(item));
        return nullptr;
      },
      {});
}

// Runs `part(0)` to `part(parts - 1)` on up to `threads` threads (0 or less:
// `SliceThreadLimit()`), the caller's included, each thread taking the next part
// left; returns once all are done. The helpers are those of the slice
// runs, which sleep once the parts are taken: none spins waiting for more
// work. An exception from a part is thrown here once the others are done;
// parts not yet begun are skipped.
void RunParts(int threads, long long parts, const std::function<void(long long)>& part);

// Helper threads started in this process for slice and part runs (kept
// once started), for tests; never more than `SliceHelpersAtMost()`.
unsigned long long SliceThreadsStartedForTesting();
// Helpers asked to take part in slice and part runs in this process (one a
// helper a run asks for, whether or not one took it), for tests.
unsigned long long SliceHelpersOfferedForTesting();
// One fewer than the cores: a run's own thread always works too, so more
// helpers would only be runnable threads beyond the cores.
int SliceHelpersAtMost();

}  // namespace PDF
}  // namespace kyv
