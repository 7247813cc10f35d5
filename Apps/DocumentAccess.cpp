#include "Apps/DocumentAccess.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "Common/Exception.h"
#include "Common/UString.h"

// This build has no PDF document layer yet: opening a document fails with a
// PDF error, the way a file that is not a readable PDF document fails, and the
// colour and font settings are checked and recorded for the layers that will
// apply them.

namespace rastavo {

namespace {

std::mutex gl_settings_lock;
LibrarySettings gl_settings;

constexpr kyv::Int32 kColorManagementOff = 2;
constexpr size_t kIccHeaderSize = 128;

// Checks the header of the ICC profile at `path`: its file signature and the
// colour space of its data.
void CheckProfile(const std::string& path, const char* color_space) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) KYV_THROW("file != NULL", "Unable to open file");
  unsigned char header[kIccHeaderSize];
  size_t read = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  bool usable = read == sizeof header && std::memcmp(header + 36, "acsp", 4) == 0 &&
                std::memcmp(header + 16, color_space, 4) == 0;
  if (!usable) KYV_THROW("profile usable", "Bad profile");
}

void SetDefaultProfile(const kyv::UString& path, const char* color_space,
                       std::string LibrarySettings::*field) {
  std::string utf8 = path.ConvertToUtf8();
  {
    std::lock_guard<std::mutex> hold(gl_settings_lock);
    if (gl_settings.color_management == kColorManagementOff) return;
  }
  CheckProfile(utf8, color_space);
  std::lock_guard<std::mutex> hold(gl_settings_lock);
  gl_settings.*field = utf8;
}

}  // namespace

Document::~Document() = default;

std::unique_ptr<Document> DocumentAccess::Open(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) KYV_THROW("file != NULL", "Unable to open file %s", path.c_str());
  std::fclose(file);
  KYV_THROW("document layer present", "Opening PDF documents is not yet available in this build.");
}

void DocumentAccess::SetColorManagement(kyv::Int32 mode) {
  if (mode < 0 || mode > kColorManagementOff) return;
  std::lock_guard<std::mutex> hold(gl_settings_lock);
  gl_settings.color_management = mode;
}

void DocumentAccess::SetDefaultDeviceRGBProfile(const kyv::UString& path) {
  SetDefaultProfile(path, "RGB ", &LibrarySettings::rgb_profile);
}

void DocumentAccess::SetDefaultDeviceCMYKProfile(const kyv::UString& path) {
  SetDefaultProfile(path, "CMYK", &LibrarySettings::cmyk_profile);
}

void DocumentAccess::LoadConfigFile(const char* path) {
  std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) {
    KYV_THROW("config file exists", "Failed to find specified Korvane configuration file.");
  }
  std::fclose(file);
  std::lock_guard<std::mutex> hold(gl_settings_lock);
  gl_settings.config_file = path;
}

LibrarySettings DocumentAccess::GetSettings() {
  std::lock_guard<std::mutex> hold(gl_settings_lock);
  return gl_settings;
}

void DocumentAccess::ResetSettings() {
  std::lock_guard<std::mutex> hold(gl_settings_lock);
  gl_settings = LibrarySettings();
}

}  // namespace rastavo
