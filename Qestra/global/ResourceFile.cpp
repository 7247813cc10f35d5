#include "Qestra/global/ResourceFile.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "Filters/StdFile.h"
#include "Qestra/global/Allocation.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/FileAccess.h"

namespace kyv::Qestra {
namespace {

std::mutex& FoldersMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::string>& Folders() {
  static std::vector<std::string> folders;
  return folders;
}

}  // namespace

void xqdAddResourceFolder(const std::string& folder) {
  std::lock_guard<std::mutex> hold(FoldersMutex());
  Folders().push_back(folder);
}

void xqdClearResourceFolders() {
  std::lock_guard<std::mutex> hold(FoldersMutex());
  Folders().clear();
}

Filters::Filter* xqdOpenResourceFile(const char* name, char** found_path) {
  if (found_path) *found_path = nullptr;
  if (!name || !*name) {
    YZV_REPORT(5, "Unable to create Filter for '%s'", name ? name : "");
    return nullptr;
  }
  std::string path = name;
  // A bare name must come from a resource folder: the working folder holds
  // whatever the caller happened to leave there. A path is opened as given.
  bool found = std::strchr(name, '/') != nullptr;
  {
    std::lock_guard<std::mutex> hold(FoldersMutex());
    for (const std::string& folder : Folders()) {
      std::string candidate = folder;
      if (!candidate.empty() && candidate.back() != '/') candidate += '/';
      candidate += name;
      if (yzvFileExists(candidate.c_str())) {
        path = candidate;
        found = true;
        break;
      }
    }
  }
  if (!found) {
    YZV_REPORT(5, "Unable to create Filter for '%s'", name);
    return nullptr;
  }
  Filters::Filter* stream = nullptr;
  try {
    stream = new Filters::StdFile(path.c_str(), Filters::StdFile::e_read_mode, 65536);
  } catch (...) {
    YZV_REPORT(5, "Unable to load Filter for '%s'", name);
    return nullptr;
  }
  if (found_path) *found_path = yzvStrdup(path.c_str());
  return stream;
}

}  // namespace kyv::Qestra
