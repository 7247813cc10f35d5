#pragma once
// The few file-system queries the stream filters need, on UTF-8 paths. None of
// them throws: failures are reported through the result.
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace Filters {
namespace PathOps {

// Whether anything exists at the path.
bool Exists(const std::string& path);
// Whether the path is a folder; false on any error.
bool IsDirectory(const std::string& path);
// The size the file system reports, or -1 when it cannot be found.
Int64 FileSize(const std::string& path);
// Creates every missing folder of the path; false for an empty path or when
// the file system refuses.
bool CreateFolders(const std::string& path);
// The part before the last '/' ("." when there is none).
std::string ParentFolder(const std::string& path);
// A copy with every backslash replaced by '/'.
std::string Normalize(const std::string& path);
// The absolute, lexically normalised form of the path; false when none can
// be formed (an empty path included).
bool FullPath(const std::string& path, std::string& out);
// Whether both paths name the same existing file.
bool Equivalent(const std::string& a, const std::string& b);
// $TMPDIR, else /tmp.
std::string TempFolder();

}  // namespace PathOps
}  // namespace Filters
}  // namespace kyv
