#pragma once
// Deflating a new stream's bytes beside the work that made them. The bytes
// are handed over, owned, to one helper thread that the whole process
// shares; the stream keeps its bytes as given (no /Filter) until the document
// is saved, when the deflated bytes take their place. A helper that has not
// reached a job when it is wanted leaves it to the thread that asks.
#include <cstddef>
#include <memory>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

class FileStream;

class DeferredDeflate {
public:
  // Queues `bytes` to be deflated at `level` (as a FlateEncode of that level
  // writes them; Filters::FlateCompressesWhole must hold for them).
  static std::shared_ptr<DeferredDeflate> Start(std::vector<UInt8> bytes, Int32 level);

  // The deflated bytes: waits for the helper when it is at work on them,
  // deflates them here when it has not begun or when it failed. Throws what
  // deflating here throws; the job may then be asked again. Once taken, the
  // bytes are gone from the job.
  std::vector<UInt8> Take();
  // The job is no longer wanted: a queued one never runs, and the bytes are
  // let go once the helper leaves it.
  void Cancel() noexcept;

  // The stream that waits for the bytes; only the thread that uses the
  // stream's document reads or changes it (the helper never does).
  FileStream* owner = nullptr;

  // Smaller data is deflated at once by the thread that makes it: handing it
  // over costs about what deflating it does.
  static constexpr size_t kSmallest = 2048;

  // For tests: a function called with the size before each deflate, on the
  // helper and on the asking thread (it may throw to stand for a failing
  // compression); null for none. Returns the one it replaces.
  using TestHook = void (*)(size_t size, bool on_helper);
  static TestHook SetHookForTests(TestHook hook);

  DeferredDeflate() = default;
  DeferredDeflate(const DeferredDeflate&) = delete;
  DeferredDeflate& operator=(const DeferredDeflate&) = delete;

private:
  friend class DeflateHelper;
  // Queued for the helper, deflated there, done there, failed there, being
  // deflated by the asking thread, or over (taken or cancelled).
  enum class State { kQueued, kRunning, kDone, kFailed, kTaken, kClosed };
  // Read and written under the helper's lock, as are the fields below once
  // the job is queued.
  State m_state = State::kQueued;
  Int32 m_level = 0;
  std::vector<UInt8> m_input;
  std::vector<UInt8> m_output;
};

}  // namespace SDF
}  // namespace kyv
