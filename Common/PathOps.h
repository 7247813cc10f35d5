#pragma once
#include "Common/NormalizedPath.h"
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace boost {
namespace filesystem {
class path;
}
}  // namespace boost

namespace kyv {

class UString;

namespace Common {

// File-system queries and actions over UTF-8 paths. Every operation but
// FileSize and SystemComplete turns a failure into a false result.
class PathOps {
public:
  static bool Exists(StringRef path);
  static bool Exists(const UString& path);
  static bool IsDirectory(StringRef path);
  static bool IsDirectory(const UString& path);
  // Creates the folder and every missing parent; true also when it existed.
  static bool CreateDirectories(StringRef path);
  static bool CreateDirectories(const NormalizedPath& path) { return CreateDirectories(path.ToStringRef()); }
  static UInt64 FileSize(StringRef path);
  // Removes a file, or a folder with its contents. A symbolic link is removed
  // as a link: its target is never entered.
  static bool Remove(StringRef path);
  static bool RemoveContents(StringRef folder);
  static bool RemoveContentsMatching(StringRef folder, StringRef needle);
  static PathText SystemComplete(const UString& path);
  static PathText FromNativePath(const boost::filesystem::path& path);
};

}  // namespace Common
}  // namespace kyv
