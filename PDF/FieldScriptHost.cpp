/*
 * Holds one process-wide script host in an atomic pointer, so installing and reading it may happen
 * on different threads, and hands it out per document only where scripting is on.
 */
#include "PDF/FieldScriptHost.h"

#include <atomic>

namespace kyv {
namespace PDF {

namespace {
std::atomic<FieldScriptHost*> g_field_script_host{nullptr};
}  // namespace

FieldScriptHost* GetFieldScriptHost() noexcept { return g_field_script_host.load(); }
void SetFieldScriptHost(FieldScriptHost* host) noexcept { g_field_script_host.store(host); }

FieldScriptHost* ScriptHostFor(SDF::SDFDoc* doc) {
  FieldScriptHost* host = GetFieldScriptHost();
  if (!host || !doc || !host->IsScriptingOn(*doc)) return nullptr;
  return host;
}

}  // namespace PDF
}  // namespace kyv
