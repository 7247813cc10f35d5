#include "PDF/Korvane.h"

#include <boost/filesystem.hpp>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale.h>

#include <mutex>
#include <string>
#include <vector>

#include "Common/Crypto/OpenSSL/SignDigest.h"
#include "Common/Exception.h"
#include "PDF/DigitalSignatureField.h"
#include "PDF/DispCache/Disp.h"
#include "Common/RecursiveLock.h"
#include "Common/StringRef.h"
#include "Common/UString.h"
#include "Common/UnicodeUtils.h"
#include "Filters/StdFile.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "JS/JSFieldScriptHost.h"
#include "PDF/BuiltinFont.h"
#include "PDF/ClientInfo.h"
#include "PDF/Color/DeviceColorSpaces.h"
#include "CMS/ColorProfileSettings.h"
#include "PDF/ConfigXml.h"
#include "PDF/Font/SystemSubstitute.h"
#include "PDF/FontSubstConfig.h"
#include "PDF/KorvaneResources.h"
#include "SDF/SecurityManager.h"
#include "SDF/TempFile.h"

namespace kyv {

namespace {

const char kDisableGDI[] = "DisableGDI";
constexpr size_t kDisableGDILength = sizeof kDisableGDI - 1;
constexpr UInt32 kProfileBufferSize = 65536;

bool gl_initialized = false;
int (*gl_last_init_step)() = nullptr;
bool gl_initializing = false;

// The locale the environment names, as the last Initialize found it: one
// name a category, by the usual rule (LC_ALL, else the category's own
// variable, else LANG; empty values count as unset). Whether the system can
// build it is asked only when somebody wants to know: building a locale
// reads a dozen files, half a millisecond of every start.
struct EnvironmentLocale {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> names;
  int missing = -1;  // not yet asked
};

EnvironmentLocale& GetEnvironmentLocale() {
  static EnvironmentLocale* state = new EnvironmentLocale;  // outlives every caller
  return *state;
}

void NoteEnvironmentLocale() {
  static const std::pair<int, const char*> kCategories[] = {
      {LC_CTYPE_MASK, "LC_CTYPE"},       {LC_NUMERIC_MASK, "LC_NUMERIC"},
      {LC_TIME_MASK, "LC_TIME"},         {LC_COLLATE_MASK, "LC_COLLATE"},
      {LC_MONETARY_MASK, "LC_MONETARY"}, {LC_MESSAGES_MASK, "LC_MESSAGES"},
      {LC_PAPER_MASK, "LC_PAPER"},       {LC_NAME_MASK, "LC_NAME"},
      {LC_ADDRESS_MASK, "LC_ADDRESS"},   {LC_TELEPHONE_MASK, "LC_TELEPHONE"},
      {LC_MEASUREMENT_MASK, "LC_MEASUREMENT"}, {LC_IDENTIFICATION_MASK, "LC_IDENTIFICATION"},
  };
  auto value = [](const char* variable) -> const char* {
    const char* v = std::getenv(variable);
    return v && *v ? v : nullptr;
  };
  std::vector<std::pair<int, std::string>> names;
  const char* all = value("LC_ALL");
  const char* lang = value("LANG");
  for (const auto& [mask, variable] : kCategories) {
    const char* name = all ? all : value(variable) ? value(variable) : lang;
    names.emplace_back(mask, name ? name : "C");
  }
  EnvironmentLocale& state = GetEnvironmentLocale();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.names = std::move(names);
  state.missing = -1;
}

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

[[noreturn]] void ThrowNamed(const char* condition, const char* function, const char* message) {
  throw Common::Exception(condition, __LINE__, __FILE__, function, message, 0);
}

// The process-wide objects that initialisation creates, in reverse order of
// their dependence: the colour state, the resources document, the settings
// record, the device colour spaces and the platform information fetcher.
void TeardownLibraryState() {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  PDF::DestroyColorManager();
  PDF::ResImpl::SetResourcesDocument(nullptr);
  PDF::ClientInfo::Destroy();
  PDF::Color::DestroyDeviceColorSpaces();
  PDF::DestroyInfoFetcher();
}

void SetDefaultProfile(const UString& path, const char* color_space, const char* function,
                       void (PDF::ColorProfileSettings::*install)(std::unique_ptr<PDF::IccProfile>)) {
  // The global lock first, so that a mode change cannot drop the state
  // between finding it and installing the profile.
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  PDF::ColorProfileSettings* manager = PDF::GetColorManager();
  if (manager == nullptr) return;  // colour management is off

  std::unique_ptr<Filters::StdFile> file;
  try {
    file = std::make_unique<Filters::StdFile>(path, Filters::StdFile::e_read_mode,
                                              kProfileBufferSize);
  } catch (...) {
    ThrowNamed("false", function, "Unable to open file");
  }
  const Int64 size = file->FileSize();
  std::unique_ptr<PDF::IccProfile> profile;
  try {
    if (size > 0) {
      profile = PDF::ColorProfileSettings::CreateIccProfile(*file, static_cast<UInt64>(size),
                                                            color_space);
    }
  } catch (const Common::Exception&) {
    profile.reset();  // a file that cannot be read to its end is no profile
  }
  file.reset();
  if (!profile) ThrowNamed("prof.get()", function, "Bad profile");
  profile->path = path;
  (manager->*install)(std::move(profile));
}

// Walks the configuration depth first in document order. The first element
// reached after a "fonts" element inside "config" starts the list of
// substitution entries; reading it ends the walk of that level.
void WalkConfig(const std::vector<std::unique_ptr<PDF::XmlElement>>& siblings, bool& inside_config,
                bool& fonts_pending) {
  for (size_t i = 0; i < siblings.size(); ++i) {
    const PDF::XmlElement& element = *siblings[i];
    if (fonts_pending) {
      PDF::ReadFontConfig(siblings, i);
      fonts_pending = false;
      return;
    }
    const std::string name = UString(StringRef(element.name)).ToLower().ConvertToUtf8();
    if (!inside_config && name == "config") {
      inside_config = true;
    } else if (inside_config && name == "fonts") {
      fonts_pending = true;
    }
    WalkConfig(element.children, inside_config, fonts_pending);
  }
}

}  // namespace

void Korvane::Initialize(const char* init_string) {
  // A locale that the environment names but the system does not have (common
  // over ssh and in containers) costs nothing here: the library switches to
  // the C locale below in any case, and never builds the environment's one.
  // Its names are remembered so that a program can ask whether it exists.
  NoteEnvironmentLocale();

  // The only setting the text can carry is a trailing "DisableGDI". This
  // platform has no GDI back end, so the library always runs as if it were
  // given; the tail is still taken off for anything that reads the rest.
  std::string settings = init_string ? init_string : "";
  if (settings.size() >= kDisableGDILength &&
      settings.compare(settings.size() - kDisableGDILength, kDisableGDILength, kDisableGDI) == 0) {
    settings.resize(settings.size() - kDisableGDILength);
  }

  PDF::ClientInfo::FillDefaults();

  Common::RecursiveLockGuard hold(GetInitRecursiveLock());
  InitializingScope initializing;
  if (gl_initialized) return;

  // Number formatting and parsing throughout the library rely on the classic
  // locale, whatever the environment says.
  std::setlocale(LC_ALL, "C");

  {
    // Created whether or not someone installed the resources document before
    // initialisation, so that the settings record always exists from here on.
    Common::RecursiveLockGuard global(GetGlobalRecursiveLock());
    PDF::ClientInfo::Create();
    PDF::Color::GetDeviceColorSpaces();
    PDF::GetInfoFetcher();
    // The resources document (standard fonts, predefined CMaps, the scripts)
    // is opened by its first reader: parsing it costs a fifth of a millisecond,
    // which most one-page runs never need.
    PDF::ApplyColorManagement();
    // A record made again after a termination gets its folders now rather
    // than on its first use.
    PDF::ClientInfo::FillDefaults();
  }

  // Signing digests come from OpenSSL's default provider; the legacy one
  // reads older PKCS#12 files. Both are loaded by the first signing call
  // (EnsureSigningProviders), since OpenSSL is opened on first use and a run
  // that only renders never needs it. The security handlers' ciphers are our
  // own.
  PDF::InstallFieldLockApplier();
  // Form fields run their scripts through the engine (while scripting is on).
  js::InstallFieldScriptHost();
  Uni::InitConverters();
  PDF::AllowBuiltinFontTables();
  FT::CreateGlobalLibrary(UString());  // the process-wide FreeType library for fonts
  // A program that exits without the teardown still waits for the closed
  // documents being freed on recording threads, before the statics made so
  // far (the font tables and library above among them) go.
  PDF::DispWorker::RegisterExitWait();
  // The C run-time here has no cap on open stdio streams to raise; COM and
  // GDI+ do not exist on this platform.

  gl_initialized = true;

  // The XMP toolkit is not part of this build.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  SDF::TempFile::ProbeTempFolder();
  SDF::TempFile::RemoveAllWithPrefix("Tovalis");
  SDF::TempFile::RemoveAllWithPrefix("Kyv");
  PDF::ClientInfo::PassFontFoldersToFreeType();
  ApplyColorManagementMode(PDF::kColorManagementLittleCMS);
  if (gl_last_init_step) (void)gl_last_init_step();
}

void Korvane::SetLastInitStep(int (*step)()) {
  Common::RecursiveLockGuard hold(GetInitRecursiveLock());
  gl_last_init_step = step;
}

void Korvane::Terminate(Int32 level) {
  Common::RecursiveLockGuard hold(GetInitRecursiveLock());
  if (!gl_initialized || level > 0) return;
  // Closed documents may still be being freed on the recording threads,
  // which needs the fonts and the font library freed below.
  PDF::DispWorker::WaitForOwnerlessTasks();
  // The standard fonts' width tables go before the resources document, in
  // the reverse of the order in which they came up.
  PDF::FreeBuiltinFontTables();
  PDF::SaveSubstituteChoices();
  PDF::ClearSubstituteFonts();
  // Handlers registered before a termination must not survive into the next
  // initialisation.
  SDF::SecurityManager::Destroy();
  TeardownLibraryState();
  FT::ReleaseGlobalLibrary();  // after the resources document's fonts
  unload_legacy_and_default_provider();
  gl_initialized = false;
  // The initialisation lock itself lives as long as the process: freeing a
  // lock that is held, as the last step here, is not safe.
}

bool Korvane::IsEnvironmentLocaleMissing() {
  EnvironmentLocale& state = GetEnvironmentLocale();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.missing < 0) {
    state.missing = 0;
    for (const auto& [mask, name] : state.names) {
      if (name == "C" || name == "POSIX") continue;
      locale_t built = newlocale(mask, name.c_str(), static_cast<locale_t>(0));
      if (built == static_cast<locale_t>(0)) {
        state.missing = 1;
        break;
      }
      freelocale(built);
    }
  }
  return state.missing == 1;
}

bool Korvane::IsInitialized() {
  Common::RecursiveLockGuard hold(GetInitRecursiveLock());
  return gl_initialized && !gl_initializing;
}

void Korvane::SetColorManagement(Int32 mode) {
  if (mode < PDF::kColorManagementLittleCMS || mode > PDF::kColorManagementOff) return;
  ApplyColorManagementMode(mode);
}

void Korvane::ApplyColorManagementMode(Int32 mode) {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  PDF::SetColorManagementModeValue(mode);
  PDF::ApplyColorManagement();
}

Int32 Korvane::GetColorManagementMode() { return PDF::GetColorManagementModeValue(); }

void Korvane::SetDefaultDeviceRGBProfile(const UString& path) {
  SetDefaultProfile(path, "RGB ", "kyv::Korvane::SetDefaultDeviceRGBProfile",
                    &PDF::ColorProfileSettings::SetDefaultRGBProfile);
}

void Korvane::SetDefaultDeviceCMYKProfile(const UString& path) {
  SetDefaultProfile(path, "CMYK", "kyv::Korvane::SetDefaultDeviceCMYKProfile",
                    &PDF::ColorProfileSettings::SetDefaultCMYKProfile);
}

void Korvane::LoadConfigFile(const char* path) {
  const std::string utf8 = path ? path : "";
  boost::system::error_code error;
  if (utf8.empty() || !boost::filesystem::exists(boost::filesystem::path(utf8), error) || error) {
    ThrowNamed("boost::filesystem::exists(path)", "kyv::Korvane::LoadConfigFile",
               "Failed to find specified Korvane configuration file.");
  }
  std::unique_ptr<PDF::XmlElement> root;
  {
    Filters::StdFile file(utf8.c_str(), Filters::StdFile::e_read_mode, kProfileBufferSize);
    root = PDF::ReadXmlDocument(file);
  }
  std::vector<std::unique_ptr<PDF::XmlElement>> document;
  document.push_back(std::move(root));
  bool inside_config = false;
  bool fonts_pending = false;
  WalkConfig(document, inside_config, fonts_pending);
}

}  // namespace kyv
