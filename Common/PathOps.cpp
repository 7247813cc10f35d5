/*
 * Queries, creates and removes files and folders through Boost.Filesystem, after ToNative has
 * turned the path into a native one. Deletion is recursive through two methods that call each
 * other: Remove empties a folder with RemoveContents, which calls Remove for each entry.
 * RemoveContentsMatching does the same for entries chosen by name.
 */
#include "Common/PathOps.h"

#include <boost/filesystem.hpp>
#include <exception>
#include <string>

#include "Common/UString.h"

namespace fs = boost::filesystem;

namespace kyv {
namespace Common {

namespace {

// Native paths on this platform are the UTF-8 bytes themselves.
fs::path ToNative(StringRef path) { return fs::path(path.ToStdString()); }
fs::path ToNative(const UString& path) { return fs::path(path.ConvertToUtf8()); }

// The ToNative overloads let one body serve StringRef and UString. The conversion stands inside
// the try because it allocates and may throw.
template <typename Path>
bool ExistsImpl(const Path& path) {
  try {
    fs::path native = ToNative(path);
    if (native.empty()) return false;
    boost::system::error_code ec;
    // A failed lookup, such as one without permission, counts as not existing.
    return fs::exists(native, ec) && !ec;
  } catch (const std::exception&) {
    return false;
  }
}

template <typename Path>
bool IsDirectoryImpl(const Path& path) {
  try {
    fs::path native = ToNative(path);
    if (native.empty()) return false;
    boost::system::error_code ec;
    return fs::is_directory(native, ec) && !ec;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool PathOps::Exists(StringRef path) { return ExistsImpl(path); }
bool PathOps::Exists(const UString& path) { return ExistsImpl(path); }
bool PathOps::IsDirectory(StringRef path) { return IsDirectoryImpl(path); }
bool PathOps::IsDirectory(const UString& path) { return IsDirectoryImpl(path); }

bool PathOps::CreateDirectories(StringRef path) {
  try {
    if (path.IsEmpty()) return false;
    boost::system::error_code ec;
    fs::create_directories(ToNative(path), ec);
    // create_directories returns false when the folder was already there, so success is read from
    // ec.
    return !ec;
  } catch (const std::exception&) {
    return false;
  }
}

UInt64 PathOps::FileSize(StringRef path) {
  fs::path native = ToNative(path);
  boost::system::error_code ec;
  UInt64 size = fs::file_size(native, ec);
  // The exception carries the path, which ec alone does not.
  if (ec) throw fs::filesystem_error("boost::filesystem::file_size", native, ec);
  return size;
}

bool PathOps::Remove(StringRef path) {
  try {
    fs::path native = ToNative(path);
    boost::system::error_code ec;
    // symlink_status: a link to a folder is removed as a link, never entered.
    fs::file_status status = fs::symlink_status(native, ec);
    // A missing path is a failure here, while RemoveContents reports success for it, as there is
    // nothing to empty.
    if (ec || !fs::exists(status)) return false;
    if (fs::is_directory(status)) {
      // One entry that cannot be removed keeps the folder and makes the result false, though its
      // siblings may already be gone.
      if (!RemoveContents(path) || !fs::is_empty(native)) return false;
    }
    return fs::remove(native);
  } catch (const std::exception&) {
    return false;
  }
}

bool PathOps::RemoveContents(StringRef folder) {
  try {
    if (folder.IsEmpty()) return true;
    fs::path native = ToNative(folder);
    boost::system::error_code ec;
    fs::file_status status = fs::symlink_status(native, ec);
    if (ec || !fs::exists(status)) return true;
    bool all = true;
    for (fs::directory_iterator it(native), end; it != end; ++it) {
      // Remove stands left of && so that it still runs after an earlier failure; the other order
      // would skip the remaining entries.
      all = Remove(StringRef(it->path().string())) && all;
    }
    return all;
  } catch (const std::exception&) {
    return false;
  }
}

bool PathOps::RemoveContentsMatching(StringRef folder, StringRef needle) {
  try {
    if (folder.IsEmpty()) return true;
    if (needle.IsEmpty()) return RemoveContents(folder);
    fs::path native = ToNative(folder);
    boost::system::error_code ec;
    fs::file_status status = fs::symlink_status(native, ec);
    if (ec || !fs::exists(status)) return true;
    bool all = true;
    for (fs::directory_iterator it(native), end; it != end; ++it) {
      const std::string full = it->path().string();
      NormalizedPath normal = NormalizedPath::FromStringRef(StringRef(full));
      // Only direct entries are tested. With the needle "cache", a folder "cache_old" goes with
      // all its contents, but a match inside an unmatched folder stays. The normalised path serves
      // the test, the native one the removal.
      if (GetFileName(normal.ToStringRef()).Contains(needle)) {
        all = Remove(StringRef(full)) && all;
      }
    }
    return all;
  } catch (const std::exception&) {
    return false;
  }
}

PathText PathOps::SystemComplete(const UString& path) {
  return PathText(StringRef(fs::system_complete(ToNative(path)).string()));
}

PathText PathOps::FromNativePath(const fs::path& path) { return PathText(StringRef(path.string())); }

}  // namespace Common
}  // namespace kyv
