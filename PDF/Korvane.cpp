#include "PDF/Korvane.h"

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

#include "Common/Exception.h"
#include "Common/RecursiveLock.h"

namespace kyv {

namespace {

const char kLocaleHelp[] = "the locale(7) manual page";

bool gl_initialized = false;
bool gl_initializing = false;

// Puts back the caller's initialising flag on every way out.
class InitializingScope {
public:
  InitializingScope() : m_saved(gl_initializing) { gl_initializing = true; }
  ~InitializingScope() { gl_initializing = m_saved; }
  InitializingScope(const InitializingScope&) = delete;
  InitializingScope& operator=(const InitializingScope&) = delete;

private:
  bool m_saved;
};

}  // namespace

void Korvane::Initialize(const char* init_string) {
  // A broken locale environment would make later text and number handling
  // fail in obscure places, so it is reported here, on every call.
  try {
    std::locale probe("");
  } catch (const std::runtime_error& e) {
    std::string message = Common::FormatMessage(
        "An error was detected with your environment's locale configuration. Please refer to "
        "%s for more information. Received exception: %s",
        kLocaleHelp, e.what());
    throw Common::Exception("localesConfiguredCorrectly", __LINE__, __FILE__,
                            "kyv::Korvane::Initialize", message.c_str(), 0);
  }

  // The only setting the text can carry is a trailing "DisableGDI", and this
  // platform has no GDI back end to switch off, so the text is not read.
  (void)init_string;

  Common::RecursiveLockGuard hold(GetInitRecursiveLock());
  InitializingScope initializing;
  if (gl_initialized) return;

  // Number formatting and parsing throughout the library rely on the classic
  // locale, whatever the environment says.
  std::setlocale(LC_ALL, "C");

  gl_initialized = true;
}

void Korvane::Terminate(Int32 level) {
  Common::RecursiveLockGuard hold(GetInitRecursiveLock());
  if (!gl_initialized || level > 0) return;
  gl_initialized = false;
}

bool Korvane::IsInitialized() {
  Common::RecursiveLockGuard hold(GetInitRecursiveLock());
  return gl_initialized && !gl_initializing;
}

}  // namespace kyv
