#pragma once
#include "Common/Types.h"

namespace kyv {

// Process-wide set-up and tear-down of the library. A program calls
// Initialize once before any other library operation and Terminate(0) last,
// on the same thread. Initialisation is not counted: a second Initialize does
// nothing more, and one Terminate(0) undoes it.
class Korvane {
public:
  // Prepares the library. `init_string` may be null; a trailing "DisableGDI"
  // is accepted and changes nothing (there is no GDI back end on this platform).
  // Throws kyv::Common::Exception when the environment's locale cannot be built.
  static void Initialize(const char* init_string);

  // With a level of 0 or less, releases what Initialize set up; does nothing
  // when the library is not initialised or the level is above 0. Throws nothing.
  static void Terminate(Int32 level);

  // True once Initialize has completed and until Terminate(0); false while an
  // Initialize call is still running.
  static bool IsInitialized();
};

}  // namespace kyv
