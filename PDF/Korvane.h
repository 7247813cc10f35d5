#pragma once
#include "Common/Types.h"

namespace kyv {

class UString;

// Process-wide set-up and tear-down of the library, and its process-wide
// settings. A program calls Initialize once before any other library
// operation, then the settings, and Terminate(0) last, on the same thread.
// Initialisation is not counted: a second Initialize does nothing more, and
// one Terminate(0) undoes it.
class Korvane {
public:
  // Prepares the library: C locale, settings record, built-in resources and
  // width tables, Unicode converters, random seed, temporary folder, colour
  // management mode 0. `init_string` may be null; a trailing "DisableGDI" is
  // accepted and changes nothing (there is no GDI back end on this platform).
  // A locale named by the environment but not installed is no error: the
  // library runs in the C locale anyway (IsEnvironmentLocaleMissing tells).
  // Errors of the called services propagate.
  static void Initialize(const char* init_string);

  // The last step of Initialize: the start of a layer built over the library
  // (the editing engine). Its result is ignored: the library works without
  // that layer. Set before Initialize; null removes it.
  static void SetLastInitStep(int (*step)());

  // True when the environment named a locale at the last Initialize that the
  // system cannot build (found out on the first call after it).
  static bool IsEnvironmentLocaleMissing();

  // With a level of 0 or less, releases what Initialize set up, in reverse,
  // so that a later Initialize starts clean; does nothing when the library is
  // not initialised or the level is above 0. Throws nothing.
  static void Terminate(Int32 level);

  // True once Initialize has completed and until Terminate(0); false while an
  // Initialize call is still running.
  static bool IsInitialized();

  // Colour management: 0 on (the built-in engine), 1 the system's (which
  // this platform lacks, so it behaves as 2), 2 off. Other values are ignored.
  static void SetColorManagement(Int32 mode);
  // Stores `mode` and creates or drops the colour-management state to match.
  // Setting the mode in force keeps the state with its profiles.
  static void ApplyColorManagementMode(Int32 mode);
  static Int32 GetColorManagementMode();

  // Make the ICC profile file at `path` the default device RGB or CMYK
  // profile. Do nothing while colour management is off. Throw
  // kyv::Common::Exception "Unable to open file" when the file cannot be read
  // and "Bad profile" when it is not a profile of that colour space; the
  // previous profile stays then.
  static void SetDefaultDeviceRGBProfile(const UString& path);
  static void SetDefaultDeviceCMYKProfile(const UString& path);

  // Reads the font-substitution entries of the configuration file at `path`
  // (UTF-8): a "config" element whose "fonts" child holds "subst" elements.
  // Throws "Failed to find specified Korvane configuration file." when nothing
  // exists there, the file layer's error when it cannot be read, and
  // "XML Parsing error" for a malformed document.
  static void LoadConfigFile(const char* path);
};

}  // namespace kyv
