#include "Common/DiagnosticHooks.h"

#include <atomic>
#include <exception>
#include <utility>

namespace kyv {
namespace Common {

void OnSoftCheckFailed(const char*, Int32, const char*, const char*, const char*) {}

namespace {

struct SinkSlot {
  std::atomic<Int32> busy{0};
  RefPtr<iDiagnosticSink> sink;
};

SinkSlot& GetSinkSlot() {
  static SinkSlot slot;
  return slot;
}

// Holds the spin flag for one scope; the flag is cleared however the scope
// ends.
class SpinGuard {
public:
  explicit SpinGuard(std::atomic<Int32>& flag) : m_flag(flag) {
    while (m_flag.exchange(1, std::memory_order_acquire) != 0) {
    }
  }
  ~SpinGuard() { m_flag.store(0, std::memory_order_release); }
  SpinGuard(const SpinGuard&) = delete;
  SpinGuard& operator=(const SpinGuard&) = delete;

private:
  std::atomic<Int32>& m_flag;
};

}  // namespace

RefPtr<iDiagnosticSink> SetDiagnosticSink(RefPtr<iDiagnosticSink> sink) {
  SinkSlot& slot = GetSinkSlot();
  {
    SpinGuard guard(slot.busy);
    slot.sink.Swap(sink);
  }
  // The previous sink is handed back outside the flag: dropping the last
  // reference runs its destructor.
  return sink;
}

void ReportToSink(Int32 code, const char* message) { ReportToSink(code, message, ""); }

void ReportToSink(Int32 code, const char* message, const char* detail) {
  SinkSlot& slot = GetSinkSlot();
  SpinGuard guard(slot.busy);
  if (!slot.sink) return;
  try {
    slot.sink->Report(code, message, detail);
  } catch (const std::exception&) {
    // A failing sink must not turn a diagnostic into an error of the caller.
  }
}

}  // namespace Common
}  // namespace kyv
