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

}  // namespace PDF
}  // namespace kyv
