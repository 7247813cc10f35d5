#include "Apps/DocumentAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Common/Exception.h"
#include "Common/StringRef.h"
#include "Common/UString.h"
#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"

// Documents are opened through the PDF document layer; the colour and font
// settings go to the library's process-wide settings and are recorded here
// as the front end made them.

namespace rastavo {

namespace {

std::mutex gl_settings_lock;
LibrarySettings gl_settings;

constexpr kyv::Int32 kColorManagementOn = 0;
constexpr kyv::Int32 kColorManagementOff = 2;

// Sets a default device profile through the library and records its path
// when colour management took it.
void SetDefaultProfile(const kyv::UString& path, void (*set)(const kyv::UString&),
                       std::string LibrarySettings::*field) {
  set(path);
  if (kyv::Korvane::GetColorManagementMode() != kColorManagementOn) return;
  std::lock_guard<std::mutex> hold(gl_settings_lock);
  gl_settings.*field = path.ConvertToUtf8();
}

// True when the bytes are valid UTF-8 as the library's paths must be.
bool IsUtf8Path(const std::string& path) {
  try {
    (void)kyv::UString(kyv::StringRef(path));
    return true;
  } catch (const kyv::Common::Exception&) {
    return false;
  }
}

// Linux file names are bytes, and the library takes paths as text. A name
// that is not UTF-8 is opened by its bytes here and handed to the library as
// the descriptor's name under /proc, which stays valid while it is open.
// The file is held open either way, so that a second instance of the
// document reads the very file the first one read, even when the name has
// since been given to another.
class OpenedByBytes {
public:
  // `by_descriptor`: the library reads through this object's own descriptor
  // whatever the name.
  explicit OpenedByBytes(const std::string& path, bool by_descriptor = false) {
    // Without blocking on a pipe's name: the library, which opens the name
    // again, says what becomes of such input.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (IsUtf8Path(path) && !by_descriptor) {
      m_library_path = path;
      return;
    }
    if (m_fd < 0) KYV_THROW("fd >= 0", "Unable to open file %s", path.c_str());
    m_library_path = DescriptorPath();
  }
  ~OpenedByBytes() {
    if (m_fd >= 0) ::close(m_fd);
  }
  OpenedByBytes(const OpenedByBytes&) = delete;
  OpenedByBytes& operator=(const OpenedByBytes&) = delete;

  const std::string& LibraryPath() const { return m_library_path; }

  // The held file's name under /proc when it is a plain file, which reads the
  // same bytes again; empty for a pipe, a device or a file not held.
  std::string ReopenPath() const {
    struct stat info;
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::string();
    return DescriptorPath();
  }

private:
  std::string DescriptorPath() const { return "/proc/self/fd/" + std::to_string(m_fd); }

  int m_fd = -1;
  std::string m_library_path;
};

// A document of the PDF document layer.
class PdfDocument : public Document {
public:
  explicit PdfDocument(const std::string& path, bool by_descriptor = false)
      : m_file(path, by_descriptor), m_doc(m_file.LibraryPath().c_str()) {}

  bool InitSecurityHandler() override { return m_doc.InitSecurityHandler(nullptr); }
  bool InitStdSecurityHandler(const kyv::UString& password) override {
    return m_doc.InitStdSecurityHandler(password);
  }
  kyv::Int32 GetPageCount() override { return m_doc.GetPageCount(); }
  kyv::PDF::PDFDoc* GetPDFDoc() override { return &m_doc; }

  std::unique_ptr<Document> Reopen() const override {
    const std::string path = m_file.ReopenPath();
    if (path.empty()) return nullptr;
    return std::make_unique<PdfDocument>(path, true);
  }
  bool CanReopen() const override { return !m_file.ReopenPath().empty(); }

private:
  OpenedByBytes m_file;  // outlives the document, which reads through it
  kyv::PDF::PDFDoc m_doc;
};

}  // namespace

Document::~Document() = default;

std::unique_ptr<Document> DocumentAccess::Open(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) KYV_THROW("file != NULL", "Unable to open file %s", path.c_str());
  std::fclose(file);
  return std::make_unique<PdfDocument>(path);
}

void DocumentAccess::SetColorManagement(kyv::Int32 mode) {
  kyv::Korvane::SetColorManagement(mode);
}

void DocumentAccess::SetDefaultDeviceRGBProfile(const kyv::UString& path) {
  SetDefaultProfile(path, kyv::Korvane::SetDefaultDeviceRGBProfile, &LibrarySettings::rgb_profile);
}

void DocumentAccess::SetDefaultDeviceCMYKProfile(const kyv::UString& path) {
  SetDefaultProfile(path, kyv::Korvane::SetDefaultDeviceCMYKProfile,
                    &LibrarySettings::cmyk_profile);
}

void DocumentAccess::LoadConfigFile(const char* path) {
  kyv::Korvane::LoadConfigFile(path);
  std::lock_guard<std::mutex> hold(gl_settings_lock);
  gl_settings.config_file = path;
}

LibrarySettings DocumentAccess::GetSettings() {
  std::lock_guard<std::mutex> hold(gl_settings_lock);
  LibrarySettings settings = gl_settings;
  settings.color_management = kyv::Korvane::GetColorManagementMode();
  return settings;
}

void DocumentAccess::ResetSettings() {
  // Off and on again drops the profiles set since, as a fresh library has none.
  kyv::Korvane::ApplyColorManagementMode(kColorManagementOff);
  kyv::Korvane::ApplyColorManagementMode(kColorManagementOn);
  std::lock_guard<std::mutex> hold(gl_settings_lock);
  gl_settings = LibrarySettings();
}

}  // namespace rastavo
