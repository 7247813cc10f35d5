#include "Filters/detail/FileSystemOps.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Common/PathOps.h"

namespace kyv {
namespace Filters {
namespace PathOps {

// Paths are UTF-8 bytes, which is the native narrow form on Linux.
namespace fs = std::filesystem;

// The queries that the common layer already answers go through it.
bool Exists(const std::string& path) { return Common::PathOps::Exists(StringRef(path)); }

bool IsDirectory(const std::string& path) { return Common::PathOps::IsDirectory(StringRef(path)); }

Int64 FileSize(const std::string& path) {
  if (path.empty()) return -1;
  std::error_code ec;
  std::uintmax_t size = fs::file_size(fs::path(path), ec);
  if (ec) return -1;
  return static_cast<Int64>(size);
}

bool CreateFolders(const std::string& path) {
  return Common::PathOps::CreateDirectories(StringRef(path)) && IsDirectory(path);
}

std::string ParentFolder(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash);
}

std::string Normalize(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

bool FullPath(const std::string& path, std::string& out) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(path), ec);
  if (ec) return false;
  out = abs.lexically_normal().string();
  return true;
}

bool Equivalent(const std::string& a, const std::string& b) {
  std::error_code ec;
  bool same = fs::equivalent(fs::path(a), fs::path(b), ec);
  return !ec && same;
}

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  if (dir && *dir) return dir;
  return "/tmp";
}

}  // namespace PathOps
}  // namespace Filters
}  // namespace kyv
