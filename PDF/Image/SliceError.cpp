#include "PDF/Image/SliceError.h"

#include <exception>
#include <utility>

#include "Common/Exception.h"

namespace kyv {
namespace PDF {

void RecordSliceError(std::atomic<bool>& failed, std::mutex& lock, std::string& first) {
  failed = true;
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
  std::lock_guard<std::mutex> guard(lock);
  if (first.empty()) first = std::move(message);
}

}  // namespace PDF
}  // namespace kyv
