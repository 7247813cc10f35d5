#pragma once
// Shared libraries that are opened the first time one of their functions is
// called rather than when the program starts. Only dependencies that many
// runs never call (palette quantisation, 1-bit reduction, ICC colour
// conversion) are loaded this way, so that a run which never takes those
// paths does not pay the loader to map and relocate them and everything they
// pull in.
//
// A library is wrapped by a source file that defines each of its functions
// the program calls, under the library's own name and with the declaration
// of the library's header in scope (so a wrong signature does not compile),
// as a forwarder:
//
//   KYV_ON_DEMAND_FUNCTION(g_lept, PIX*, pixCreate, (l_int32 w, l_int32 h, l_int32 d), (w, h, d))
//
// and the program is then linked without the library.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace kyv {
namespace Common {
namespace Platform {

class OnDemandLibrary {
public:
  // `soname` is the name the dynamic loader looks up, as the library records
  // it (liblept.so.5); `what` names it in error messages.
  // Constant: a library object is usable before any dynamic initialisation
  // runs (declare it constinit).
  constexpr OnDemandLibrary(const char* soname, const char* what) : m_soname(soname), m_what(what) {}
  OnDemandLibrary(const OnDemandLibrary&) = delete;
  OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;

  // The address of the function `name`, opening the library on the first
  // call. Throws a common exception naming the library when it cannot be
  // opened or does not have the function; a later call tries again.
  void* Function(const char* name);

  // Whether the library can be opened (opening it when it is not yet open).
  bool IsAvailable();

  // The loader names of the libraries this process has opened through this
  // class so far, in the order they were opened.
  static std::vector<std::string> OpenedLibraries();

private:
  void* Open();

  const char* m_soname;
  const char* m_what;
  std::mutex m_mutex;
  std::atomic<void*> m_handle{nullptr};
};

}  // namespace Platform
}  // namespace Common
}  // namespace kyv

// The symbol a function name stands for once the library's header has
// renamed it (ICU adds its version), as a string.
#define KYV_ON_DEMAND_SYMBOL_(name) #name
#define KYV_ON_DEMAND_SYMBOL(name) KYV_ON_DEMAND_SYMBOL_(name)

// Defines `name` as a forwarder to the function of the same name in
// `library` (an OnDemandLibrary). The function is looked up once; a failed
// look-up throws and is tried again on the next call.
#define KYV_ON_DEMAND_FUNCTION(library, result, name, params, args)                                         \
  result name params {                                                                                      \
    static const auto function =                                                                            \
        reinterpret_cast<decltype(&name)>((library).Function(KYV_ON_DEMAND_SYMBOL(name)));                  \
    return function args;                                                                                   \
  }
