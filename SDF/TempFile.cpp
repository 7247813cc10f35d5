#include "SDF/TempFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Common/PathOps.h"
#include "Common/ProcessInfo.h"
#include "Common/SecureRandom.h"
#include "Common/XorShiftRandom.h"
#include "Filters/MappedFile.h"
#include "Filters/StdFile.h"

namespace fs = boost::filesystem;

namespace {

// Whether `name` is "<prefix>-<digits>-<digits>-<rest>", the rest on one line,
// as the temporary files of a process are named; the first digits (the
// process) go to `pid`. Every start looks at each entry of the temporary
// folder this way, so it is matched by hand rather than by a regular
// expression, which costs far more to build and run than the whole check.
bool MatchesTempName(const std::string& name, const std::string& prefix, std::string& pid) {
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  size_t at = prefix.size();
  auto digits = [&](std::string* out) {
    if (at >= name.size() || name[at] != '-') return false;
    const size_t first = ++at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
    if (at == first) return false;
    if (out) out->assign(name, first, at - first);
    return true;
  };
  if (!digits(&pid) || !digits(nullptr)) return false;
  if (at >= name.size() || name[at] != '-') return false;
  return name.find_first_of("\n\r", at + 1) == std::string::npos;
}

}  // namespace

namespace kyv {
namespace SDF {

namespace {

std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& SubFolderSetting() {
  // Per user, so that no other account can prepare or read our files.
  static std::string name = "tovalis-" + std::to_string(static_cast<unsigned long>(::getuid()));
  return name;
}

std::string& TempFolderSetting() {
  static std::string folder;
  return folder;
}

void Warn(const char* message) {
  Common::OnSoftCheckFailed("", __LINE__, __FILE__, "kyv::SDF::TempFile", message);
}

std::string NewUuid() {
  unsigned char bytes[16];
  Common::SecureRandomBytes(bytes, sizeof bytes);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}

}  // namespace

TempFile::TempFile() = default;

TempFile::~TempFile() {
  if (m_delete_on_close) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (Close()) break;
    }
  } else {
    CloseReadFilter();
    if (m_stream) std::fclose(m_stream);
  }
}

std::string TempFile::ProcessTag() {
  static const std::string tag = ProcessInfo::MakeStamp(ProcessInfo::Get().GetProcessId(),
                                                        ProcessInfo::Get().GetStartTime());
  return tag;
}

std::string TempFile::MakeUuid() { return NewUuid(); }

std::string TempFile::SubFolderName(const char* new_name) {
  std::lock_guard<std::mutex> hold(SettingsMutex());
  if (new_name) SubFolderSetting() = new_name;
  return SubFolderSetting();
}

std::string TempFile::GetTempFolder() {
  {
    std::lock_guard<std::mutex> hold(SettingsMutex());
    if (!TempFolderSetting().empty()) return TempFolderSetting();
  }
  const char* env = std::getenv("TMPDIR");
  return env && *env ? std::string(env) : std::string("/tmp");
}

void TempFile::SetTempFolder(const std::string& folder) {
  std::lock_guard<std::mutex> hold(SettingsMutex());
  TempFolderSetting() = folder;
}

std::string TempFile::PrepareSubFolder(const std::string& name) {
  std::string folder = GetTempFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  folder += name;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    Common::PathOps::CreateDirectories(StringRef(folder));  // a missing parent
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  }
  // Never follow a link someone else planted, and never share the folder.
  struct stat info;
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return std::string();
  }
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::string();
  return folder;
}

const UString& TempFile::GetTempFilePath(const char* extension) {
  if (!m_path.Empty()) return m_path;
  std::string folder = PrepareSubFolder(SubFolderName());
  if (folder.empty()) {
    KYV_THROW("m_stream != NULL", "Could not open a temporary file. Make sure to close unused documents.");
  }
  std::string path = folder + "/Kyv-" + ProcessTag() + "-" + NewUuid();
  if (extension && *extension) {
    std::string ext(extension);
    if (ext.find_first_of("*/\\?<>:\"") != std::string::npos) {
      Warn("provided extension contained illegal characters, so it will be ignored");
    } else {
      if (ext[0] != '.') path += '.';
      path += ext;
    }
  }
  m_path = UString(path, TextEncoding::kUTF8);
  return m_path;
}

void TempFile::OpenTempFile() {
  CloseReadFilter();
  GetTempFilePath();
  if (m_stream) return;
  // O_EXCL: the name is new, so an existing file there is someone else's.
  int fd = ::open(m_path.ConvertToUtf8().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    m_stream = ::fdopen(fd, "w+b");
    if (!m_stream) ::close(fd);
  }
  if (!m_stream) {
    KYV_THROW("m_stream != NULL", "Could not open a temporary file. Make sure to close unused documents.");
  }
}

std::unique_ptr<Filters::Filter> TempFile::GetReadFilter() {
  OpenTempFile();
  std::fflush(m_stream);
  std::lock_guard<std::mutex> hold(m_mutex);
  if (!m_read_filter) {
    try {
      m_read_filter = std::make_unique<Filters::MappedFile>(m_path);
    } catch (const Common::Exception& e) {
      throw std::runtime_error(
          std::string("Unable to open temporary file. This could be a failure to open additional "
                      "file handles. Detailed ") +
          e.GetMessage());
    }
  }
  return m_read_filter->CreateInputIterator();
}

std::unique_ptr<Filters::Filter> TempFile::GetWriteFilter() {
  OpenTempFile();
  return std::make_unique<Filters::StdFile>(m_stream, m_path, Filters::StdFile::e_rw_mode, 65536);
}

void TempFile::CloseReadFilter() {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_read_filter.reset();
}

bool TempFile::Close() {
  CloseReadFilter();
  if (m_stream) {
    std::fclose(m_stream);
    m_stream = nullptr;
  }
  if (m_path.Empty()) return true;
  boost::system::error_code ec;
  fs::remove(fs::path(m_path.ConvertToUtf8()), ec);
  return !ec;
}

bool TempFile::CopyTo(const UString& destination) {
  CloseReadFilter();
  m_last_error = UString();
  if (m_stream) std::fflush(m_stream);
  try {
    fs::copy_file(fs::path(m_path.ConvertToUtf8()), fs::path(destination.ConvertToUtf8()),
                  fs::copy_option::overwrite_if_exists);
    return true;
  } catch (const std::exception& e) {
    std::string text = e.what();
    auto at = text.find("boost::filesystem");
    if (at != std::string::npos) {
      auto space = text.find(' ', at);
      text = space == std::string::npos ? std::string() : text.substr(space + 1);
    }
    m_last_error = UString(text, TextEncoding::kUTF8);
    return false;
  }
}

UString TempFile::GetLastError() const { return m_last_error; }

namespace {

// A display-list cache of a process that was killed leaves its folder of
// files behind; empty it one level deep so the sweep can take the folder
// too. Links are removed, never followed, and folders inside are left.
void RemoveStaleFolderFiles(const fs::path& folder) {
  boost::system::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    boost::system::error_code ignored;
    if (!fs::is_directory(fs::symlink_status(it->path(), ignored))) fs::remove(it->path(), ignored);
  }
}

}  // namespace

void TempFile::RemoveAllWithPrefix(const std::string& prefix) {
  std::string folder = GetTempFolder() + "/" + SubFolderName();
  if (!Common::PathOps::IsDirectory(StringRef(folder))) {
    Warn("Not a directory - nothing to remove.");
    return;
  }
  boost::system::error_code ec;
  for (fs::directory_iterator it(fs::path(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::string pid_digits;
    if (!MatchesTempName(name, prefix, pid_digits)) continue;
    unsigned long long pid = std::strtoull(pid_digits.c_str(), nullptr, 10);
    if (pid <= 0x7FFFFFFFull && ProcessInfo::IsProcessAlive(static_cast<UInt32>(pid))) continue;
    boost::system::error_code ignored;
    if (fs::is_directory(fs::symlink_status(it->path(), ignored))) RemoveStaleFolderFiles(it->path());
    fs::remove(it->path(), ignored);  // a sub-folder that still holds folders fails here and stays
  }
}

void TempFile::ProbeTempFolder() {
  const std::string name = SubFolderName();
  if (name.empty()) return;
  Common::XorShiftRandom random;
  char probe[64];
  std::snprintf(probe, sizeof probe, "probe%u%u.tmp", random.Next(), random.Next());
  std::string candidate = name;
  for (int attempt = 1; attempt < 20; ++attempt) {
    std::string folder = PrepareSubFolder(candidate);
    if (!folder.empty()) {
      std::string file = folder + "/" + probe;
      int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        bool written = ::write(fd, probe, std::strlen(probe)) >= 0;
        ::close(fd);
        ::unlink(file.c_str());
        if (written) {
          SubFolderName(candidate.c_str());
          return;
        }
      }
    }
    candidate = name + std::to_string(attempt + 1);
  }
}

}  // namespace SDF
}  // namespace kyv
