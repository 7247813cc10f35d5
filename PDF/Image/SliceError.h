#pragma once
#include <atomic>
#include <functional>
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

// Runs `body` in an arena of `threads` workers, or in the default one when
// `threads` is 0 or less.
void RunWithThreads(int threads, const std::function<void()>& body);

// The workers for a run over `parts` pieces of work when `threads` (0 or
// less: one per core) names none: never more than the pieces, since each
// worker the pool starts for a piece it cannot get only spins and sleeps
// again, CPU a batch of small renders pays for. Returns 0 for the default
// arena when the pieces are enough for every core.
int ThreadsForParts(int threads, unsigned long long parts);

}  // namespace PDF
}  // namespace kyv
