#pragma once
// The per-document state of form scripting: the lock that serialises the
// document's script engine, the event callback, the reload and scripting
// flags and the engine heap. The stored document keeps it for the script
// layer (DocImpl::GetScriptState), made on its first use; the heap is created
// on first use by JS/JSEngine and destroyed by its shared owner's deleter.
#include <memory>
#include <mutex>

#include "Common/Types.h"

struct duk_hthread;

namespace kyv {
namespace js {

using JSEventCallback = void (*)(const char* type, const char* data, void* user_data);

class JSDocumentState {
public:
  JSDocumentState() = default;
  JSDocumentState(const JSDocumentState&) = delete;
  JSDocumentState& operator=(const JSDocumentState&) = delete;

  void SetEventCallback(JSEventCallback callback, void* user_data) {
    m_event_callback = callback;
    m_user_data = user_data;
  }

  std::mutex m_mutex;
  JSEventCallback m_event_callback = nullptr;
  void* m_user_data = nullptr;
  // The next GetJSContext sends a fresh field description to the engine.
  bool m_reload = false;
  // Cleared for good when the engine fails fatally or its implementation
  // script fails; field code then takes its native paths.
  bool m_scripting = true;
  std::shared_ptr<duk_hthread> m_heap;
  // Limits of this document's engine; zero takes the library-wide settings.
  // The work budget counts the engine's interrupt checks per evaluation.
  double m_time_limit_seconds = 0;
  UInt64 m_memory_limit = 0;
  UInt64 m_work_budget = 0;
};

}  // namespace js
}  // namespace kyv
