#include "PDF/Image/SliceError.h"

#include <algorithm>
#include <exception>
#include <utility>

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

void RunWithThreads(int threads, const std::function<void()>& body) {
  if (threads > 0) {
    tbb::task_arena arena(threads);
    arena.execute(body);
  } else {
    body();
  }
}

int ThreadsForParts(int threads, unsigned long long parts) {
  if (threads > 0) return threads;
  const int cores = std::max(1, tbb::this_task_arena::max_concurrency());
  if (parts >= static_cast<unsigned long long>(cores)) return 0;
  return static_cast<int>(std::max<unsigned long long>(parts, 1));
}

}  // namespace PDF
}  // namespace kyv
