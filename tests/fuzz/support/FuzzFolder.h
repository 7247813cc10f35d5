#pragma once
// A private working folder for a fuzz target: made under $TMPDIR (else
// /tmp) and removed with what is left in it when the run ends, so replays
// under CTest leave nothing behind.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kyv {
namespace fuzz {

// Aborts when the folder cannot be made: the target cannot run without it.
inline const std::string& MakeFuzzFolder(const char* prefix) {
  // Kept alive past the other statics, which exit handlers may outlive.
  static std::string* const folder = new std::string;
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "_XXXXXX";
  if (!::mkdtemp(pattern.data())) std::abort();
  *folder = pattern;
  std::atexit([] {
    if (DIR* dir = ::opendir(folder->c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") ::unlink((*folder + "/" + name).c_str());
      }
      ::closedir(dir);
    }
    ::rmdir(folder->c_str());
  });
  return *folder;
}

}  // namespace fuzz
}  // namespace kyv
