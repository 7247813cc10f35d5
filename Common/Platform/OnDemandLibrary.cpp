#include "Common/Platform/OnDemandLibrary.h"

#include <dlfcn.h>

#include "Common/Exception.h"

namespace kyv {
namespace Common {
namespace Platform {

void* OnDemandLibrary::Open() {
  void* handle = m_handle.load(std::memory_order_acquire);
  if (handle) return handle;
  std::lock_guard<std::mutex> hold(m_mutex);
  handle = m_handle.load(std::memory_order_relaxed);
  if (!handle) {
    // Local binding: the library's symbols stay out of the global scope, so
    // nothing loaded later binds to them by accident. The handle is never
    // closed; the library lives as long as the process.
    handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
    if (handle) m_handle.store(handle, std::memory_order_release);
  }
  return handle;
}

bool OnDemandLibrary::IsAvailable() { return Open() != nullptr; }

void* OnDemandLibrary::Function(const char* name) {
  void* handle = Open();
  if (!handle) {
    KYV_THROW("handle", "Cannot load %s (%s): it is needed for this output and is not installed",
              m_what, m_soname);
  }
  void* function = dlsym(handle, name);
  if (!function) KYV_THROW("function", "Cannot find %s in %s (%s)", name, m_what, m_soname);
  return function;
}

}  // namespace Platform
}  // namespace Common
}  // namespace kyv
