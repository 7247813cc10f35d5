#include "Common/Platform/OnDemandLibrary.h"

#include <dlfcn.h>

#include "Common/Exception.h"

namespace kyv {
namespace Common {
namespace Platform {

namespace {
std::mutex g_opened_mutex;

// Never destroyed, so that a library first opened while the process exits
// is still recorded safely.
std::vector<std::string>& OpenedList() {
  static auto* opened = new std::vector<std::string>;
  return *opened;
}
}  // namespace

std::vector<std::string> OnDemandLibrary::OpenedLibraries() {
  std::lock_guard<std::mutex> hold(g_opened_mutex);
  return OpenedList();
}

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
    if (handle) {
      {
        std::lock_guard<std::mutex> record(g_opened_mutex);
        OpenedList().emplace_back(m_soname);
      }
      m_handle.store(handle, std::memory_order_release);
    }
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
