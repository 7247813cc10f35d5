#pragma once
#include <string>

#include "Common/UString.h"

namespace boost {
namespace filesystem {
class path;
}
}  // namespace boost

namespace kyv {

UString ConvertPathToUString(const boost::filesystem::path& path);
boost::filesystem::path ConvertUStringToPath(const UString& text);
// The absolute path, lower-cased, with every run of characters that cannot
// stand in a file name replaced by one underscore.
UString ConvertPathToSafeName(const std::string& path);
// The safe name when it has at most 100 units, else a 16-digit hash of it.
UString ConvertPathToKey(const UString& path);

}  // namespace kyv
