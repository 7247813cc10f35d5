#pragma once
#include <atomic>
#include <mutex>
#include <string>

namespace kyv {
namespace PDF {

// Marks a run over image slices as failed and keeps the first error's
// message in `first`; later ones are dropped. Call it from a catch block,
// on any thread: it reads the exception being handled.
void RecordSliceError(std::atomic<bool>& failed, std::mutex& lock, std::string& first);

}  // namespace PDF
}  // namespace kyv
