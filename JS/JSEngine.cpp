#include "JS/JSEngine.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "duktape.h"

#include "Common/Exception.h"
#include "Common/JsonSerializer.h"
#include "Common/RecursiveLock.h"
#include "Common/Warn.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "JS/JSUtils.h"
#include "JS/JsonPDFInfoExport.h"
#include "PDF/Field.h"
#include "PDF/KorvaneResources.h"
#include "PDF/PDFDoc.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {

namespace js {
namespace {

std::atomic<double> g_time_limit{2.0};
std::atomic<UInt64> g_memory_limit{64ull << 20};

// Each block carries its size in front, so the cap can count what is live.
constexpr size_t kHeader = 16;

// The engine checks for a stop every kCheckInterval bytecode instructions
// (set in its build); a unit of the work budget is kStepsPerUnit of them.
// Allocations count too, one step per 8 bytes, because built-ins such as
// join or sort run long without executing any bytecode.
constexpr UInt64 kCheckInterval = 4096;
constexpr UInt64 kStepsPerUnit = 256 * 1024;

// What one heap needs besides the engine: its document, the limits and the
// running evaluation's deadline. Owned by the heap's deleter.
struct HeapData {
  JSDocumentState* state = nullptr;
  SDF::SDFDoc* doc = nullptr;
  UInt64 memory_limit = 0;
  UInt64 allocated = 0;
  double time_limit = 0;
  UInt64 work_budget = 0;
  UInt64 work_done = 0;
  std::chrono::steady_clock::time_point deadline{};
  UInt32 allocations = 0;
  UInt32 allocations_after_stop = 0;
  bool running = false;
  // Set once the running evaluation is out of time or work; it then stays
  // stopped until it returns, whatever catches the errors on the way.
  bool expired = false;
  bool fatal = false;
};

// Counts `steps` of work of the running evaluation and, when asked, reads
// the clock. True once the evaluation must stop.
bool SpendWork(HeapData& data, UInt64 steps, bool read_clock) {
  if (!data.running) return false;
  if (data.expired) return true;
  data.work_done += steps;
  if (data.work_budget && data.work_done > data.work_budget * kStepsPerUnit)
    data.expired = true;
  else if (read_clock && std::chrono::steady_clock::now() > data.deadline)
    data.expired = true;
  return data.expired;
}

// Allocations of a stopped evaluation fail, which ends a long built-in
// with an error; the first few still succeed so that the engine can build
// the error that reports the stop. The clock is read every 256 allocations
// and for large ones.
constexpr UInt32 kAllocationsAfterStop = 256;
bool AllocationRefused(HeapData& data, duk_size_t size) {
  if (!data.running) return false;
  const bool read_clock = (++data.allocations & 255u) == 0 || size >= (1u << 20);
  if (!SpendWork(data, 1 + size / 8, read_clock)) return false;
  return ++data.allocations_after_stop > kAllocationsAfterStop || size >= (1u << 16);
}

// Thrown by the fatal handler so that the engine never continues from it.
struct FatalEngineError {};

void* CappedAlloc(void* udata, duk_size_t size) {
  auto* data = static_cast<HeapData*>(udata);
  if (size == 0) return nullptr;
  if (size > data->memory_limit || data->allocated + size > data->memory_limit) return nullptr;
  if (AllocationRefused(*data, size)) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  data->allocated += size;
  return block + kHeader;
}

void CappedFree(void* udata, void* ptr) {
  if (!ptr) return;
  auto* data = static_cast<HeapData*>(udata);
  unsigned char* block = static_cast<unsigned char*>(ptr) - kHeader;
  duk_size_t size;
  std::memcpy(&size, block, sizeof size);
  data->allocated -= size;
  std::free(block);
}

void* CappedRealloc(void* udata, void* ptr, duk_size_t size) {
  if (!ptr) return CappedAlloc(udata, size);
  if (size == 0) {
    CappedFree(udata, ptr);
    return nullptr;
  }
  auto* data = static_cast<HeapData*>(udata);
  unsigned char* block = static_cast<unsigned char*>(ptr) - kHeader;
  duk_size_t old_size;
  std::memcpy(&old_size, block, sizeof old_size);
  if (size > old_size && (size > data->memory_limit || data->allocated - old_size + size > data->memory_limit)) {
    return nullptr;
  }
  if (size > old_size && AllocationRefused(*data, size - old_size)) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  data->allocated = data->allocated - old_size + size;
  return grown + kHeader;
}

HeapData* GetHeapData(duk_context* ctx) {
  duk_memory_functions functions;
  duk_get_memory_functions(ctx, &functions);
  return static_cast<HeapData*>(functions.udata);
}

duk_ret_t PrintNoop(duk_context*) { return 0; }

duk_ret_t NativeEvent(duk_context* ctx) {
  duk_require_pointer(ctx, 0);
  const std::string type = duk_safe_to_string(ctx, 1);
  const std::string data = duk_safe_to_string(ctx, 2);
  HeapData* heap = GetHeapData(ctx);
  if (heap && heap->state && heap->state->m_event_callback) {
    heap->state->m_event_callback(type.c_str(), data.c_str(), heap->state->m_user_data);
  }
  return 0;
}

// Runs `body` in protected mode; it leaves one value on the stack, which is
// the result (or the error) left for the caller. False on an engine error.
template <class Body>
bool RunProtected(duk_context* ctx, Body& body, duk_idx_t nargs = 0) {
  auto trampoline = [](duk_context* c, void* udata) -> duk_ret_t {
    (*static_cast<Body*>(udata))(c);
    return 1;
  };
  return duk_safe_call(ctx, trampoline, &body, nargs, 1) == DUK_EXEC_SUCCESS;
}

class RunningEvaluation {
public:
  explicit RunningEvaluation(HeapData& data) : m_data(data) {
    data.work_done = 0;
    data.expired = false;
    data.allocations_after_stop = 0;
    data.deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(data.time_limit));
    data.running = true;
  }
  ~RunningEvaluation() {
    m_data.running = false;
    m_data.expired = false;
  }

private:
  HeapData& m_data;
};

duk_context* UsableHeap(JSDocumentState& state) {
  if (!state.m_heap) return nullptr;
  HeapData* data = GetHeapData(state.m_heap.get());
  if (!data || data->fatal) return nullptr;
  return state.m_heap.get();
}

// Marks the heap and the document after a fatal engine error.
void MarkFatal(JSDocumentState& state) {
  state.m_scripting = false;
  if (state.m_heap) {
    if (HeapData* data = GetHeapData(state.m_heap.get())) data->fatal = true;
  }
}

void WarnFatal(const std::string& message) {
  const std::string text = "Fatal JavaScript error occurred: " + message + ".Shutting down JS engine.";
  KYV_WARN("false", text.c_str());
}

std::string DocumentDescription(SDF::SDFDoc& doc) {
  PDF::PDFDoc pdf{RefPtr<SDF::SDFDoc>(&doc)};
  return ExportJsonPDFInfo(pdf);
}

}  // namespace

void SetJavaScriptTimeLimit(double seconds) { g_time_limit = seconds > 0 ? seconds : 2.0; }
double GetJavaScriptTimeLimit() { return g_time_limit; }
void SetJavaScriptMemoryLimit(UInt64 bytes) { g_memory_limit = bytes > 0 ? bytes : (64ull << 20); }
UInt64 GetJavaScriptMemoryLimit() { return g_memory_limit; }

void fatal_handler(void* user_data, const char* message) {
  auto* data = static_cast<HeapData*>(user_data);
  if (data) {
    data->fatal = true;
    if (data->state) data->state->m_scripting = false;
  }
  WarnFatal(message ? message : "");
  // Returning would let the engine loop; the heap is not used again.
  throw FatalEngineError();
}

EvalResult Evaluate(JSDocumentState& state, const std::string& code) {
  EvalResult result;
  duk_context* ctx = UsableHeap(state);
  if (!ctx) return result;
  HeapData& data = *GetHeapData(ctx);
  try {
    bool ok;
    {
      RunningEvaluation running(data);
      auto body = [&code](duk_context* c) { duk_eval_lstring(c, code.data(), code.size()); };
      ok = RunProtected(ctx, body);
    }
    if (data.fatal) {
      MarkFatal(state);
      return result;
    }
    // The text of the result or of the error, read without a time limit but
    // still protected: a hostile toString may throw.
    auto text = [ok](duk_context* c) {
      if (ok) {
        duk_safe_to_string(c, -1);
      } else {
        duk_safe_to_stacktrace(c, -1);
      }
    };
    {
      RunningEvaluation running(data);
      duk_dup_top(ctx);
      if (RunProtected(ctx, text, 1) && duk_is_string(ctx, -1)) {
        duk_size_t size = 0;
        const char* bytes = duk_get_lstring(ctx, -1, &size);
        if (bytes) result.text.assign(bytes, size);
      }
      duk_pop_2(ctx);
    }
    result.ok = ok;
  } catch (const FatalEngineError&) {
    MarkFatal(state);
  }
  if (data.fatal) MarkFatal(state);
  return result;
}

bool SetGlobalString(JSDocumentState& state, const char* name, const std::string& value) {
  duk_context* ctx = UsableHeap(state);
  if (!ctx) return false;
  try {
    auto body = [&](duk_context* c) {
      duk_push_lstring(c, value.data(), value.size());
      duk_put_global_string(c, name);
      duk_push_undefined(c);
    };
    const bool ok = RunProtected(ctx, body);
    duk_pop(ctx);
    return ok;
  } catch (const FatalEngineError&) {
    MarkFatal(state);
    return false;
  }
}

bool SetGlobalNumber(JSDocumentState& state, const char* name, double value) {
  duk_context* ctx = UsableHeap(state);
  if (!ctx) return false;
  try {
    auto body = [&](duk_context* c) {
      duk_push_number(c, value);
      duk_put_global_string(c, name);
      duk_push_undefined(c);
    };
    const bool ok = RunProtected(ctx, body);
    duk_pop(ctx);
    return ok;
  } catch (const FatalEngineError&) {
    MarkFatal(state);
    return false;
  }
}

bool GetGlobalBool(JSDocumentState& state, const char* name) {
  duk_context* ctx = UsableHeap(state);
  if (!ctx) return false;
  try {
    bool value = false;
    auto body = [&](duk_context* c) {
      duk_get_global_string(c, name);
      value = duk_to_boolean(c, -1);
    };
    const bool ok = RunProtected(ctx, body);
    duk_pop(ctx);
    return ok && value;
  } catch (const FatalEngineError&) {
    MarkFatal(state);
    return false;
  }
}

std::string NumberToText(JSDocumentState& state, double value) {
  duk_context* ctx = UsableHeap(state);
  std::string text;
  if (!ctx) return text;
  try {
    auto body = [&](duk_context* c) {
      duk_push_number(c, value);
      duk_size_t size = 0;
      const char* bytes = duk_to_lstring(c, -1, &size);
      text.assign(bytes, size);
    };
    RunProtected(ctx, body);
    duk_pop(ctx);
  } catch (const FatalEngineError&) {
    MarkFatal(state);
  }
  return text;
}

namespace js_detail {

bool LoadCompiledJS(std::vector<UInt8>& out) {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  if (!PDF::ResImpl::gl_korvane_resources) PDF::InstallBuiltinResources();
  SDF::SDFDoc* resources = PDF::ResImpl::gl_korvane_resources.Get();
  SDF::Obj* trailer = resources ? resources->GetTrailer() : nullptr;
  SDF::Obj* js = trailer ? trailer->FindObj("JS") : nullptr;
  if (IsAbsentObj(js) || !js->IsDict()) return false;
  SDF::Obj* script = js->FindObj("compiled.js");
  if (IsAbsentObj(script)) return false;
  out.clear();
  if (!script->IsStream()) return true;
  std::unique_ptr<Filters::Filter> decoded = script->GetDecodedStream();
  if (decoded) Filters::FilterReader(decoded.get()).ReadAll(out, 900000);
  return true;
}

void CreateJSContext(SDF::SDFDoc& doc) {
  JSDocumentState& state = GetJSDocumentState(doc);
  auto data = std::make_unique<HeapData>();
  data->state = &state;
  data->doc = &doc;
  data->memory_limit = state.m_memory_limit ? state.m_memory_limit : GetJavaScriptMemoryLimit();
  data->time_limit = state.m_time_limit_seconds > 0 ? state.m_time_limit_seconds : GetJavaScriptTimeLimit();
  data->work_budget = state.m_work_budget;
  duk_context* ctx = duk_create_heap(CappedAlloc, CappedRealloc, CappedFree, data.get(), fatal_handler);
  if (!ctx) {
    state.m_heap.reset();
    KYV_THROW("ctx", "Failed to create a Duktape heap");
  }
  HeapData* owned = data.release();
  state.m_heap = std::shared_ptr<duk_hthread>(ctx, [owned](duk_hthread* heap) {
    try {
      duk_destroy_heap(heap);
    } catch (...) {
      // A finaliser that fails fatally while the heap goes: nothing to save.
    }
    delete owned;
  });

  const std::string description = DocumentDescription(doc);
  bool ok = false;
  try {
    auto globals = [&](duk_context* c) {
      duk_push_global_object(c);
      duk_push_string(c, "print");
      duk_push_c_function(c, PrintNoop, DUK_VARARGS);
      duk_def_prop(c, -3,
                   DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_CONFIGURABLE |
                       DUK_DEFPROP_CLEAR_ENUMERABLE);
      duk_pop(c);
      duk_push_pointer(c, &doc);
      duk_put_global_string(c, "p_doc");
      duk_push_global_object(c);
      duk_push_c_function(c, NativeEvent, 3);
      duk_put_prop_string(c, -2, "Native_Event");
      duk_pop(c);
      duk_push_lstring(c, description.data(), description.size());
      duk_put_global_string(c, "jsonpdfinfo");
      duk_push_undefined(c);
    };
    ok = RunProtected(ctx, globals);
    duk_pop(ctx);
  } catch (const FatalEngineError&) {
    ok = false;
  }
  if (!ok || owned->fatal) {
    MarkFatal(state);
    KYV_THROW("ok", "Failed to set up the JavaScript context");
  }

  std::vector<UInt8> compiled_js;
  if (!LoadCompiledJS(compiled_js)) {
    KYV_THROW("compiled_js.get()", "JavaScript implementation not in resource file.");
  }
  EvalResult loaded =
      Evaluate(state, std::string(reinterpret_cast<const char*>(compiled_js.data()), compiled_js.size()));
  if (!loaded.ok) {
    // The implementation failed: scripting is off for this document, and the
    // heap is kept only until the state goes.
    if (!owned->fatal) {
      MarkFatal(state);
      std::string message = loaded.text;
      const size_t line_end = message.find('\n');
      if (line_end != std::string::npos) message.resize(line_end);
      WarnFatal(message);
    }
    return;
  }
  PDF::PDFDoc pdf{RefPtr<SDF::SDFDoc>(&doc)};
  for (const UString& script : ExtractJavaScriptNameTreeActions(pdf)) {
    if (!UsableHeap(state)) break;
    Evaluate(state, script.ConvertToUtf8());
  }
}

}  // namespace js_detail

JSDocumentState& GetJSDocumentState(SDF::SDFDoc& doc) {
  void* state = doc.GetImpl()->GetScriptState([]() -> std::shared_ptr<void> {
    return std::make_shared<JSDocumentState>();
  });
  return *static_cast<JSDocumentState*>(state);
}

bool IsScriptingOn(SDF::SDFDoc& doc) {
  return PDF::IsJavaScriptEnabled() && doc.GetImpl() && GetJSDocumentState(doc).m_scripting;
}

JSDocumentState& GetJSContext(SDF::SDFDoc& doc) {
  JSDocumentState& state = GetJSDocumentState(doc);
  std::lock_guard<std::mutex> lock(state.m_mutex);
  if (!state.m_heap) {
    js_detail::CreateJSContext(doc);
  } else if (state.m_reload) {
    if (UsableHeap(state)) {
      SetGlobalString(state, "jsonpdfinfo", DocumentDescription(doc));
      Evaluate(state, "loadDocument(jsonpdfinfo);");
    }
    state.m_reload = false;
  }
  return state;
}

}  // namespace js
}  // namespace kyv

// The engine's execution check, named by the generated configuration: true
// stops the running script with an error.
duk_bool_t kyv_duktape_exec_timeout_check(void* udata) {
  auto* data = static_cast<kyv::js::HeapData*>(udata);
  if (!data) return 0;
  return kyv::js::SpendWork(*data, kyv::js::kCheckInterval, true) ? 1 : 0;
}
