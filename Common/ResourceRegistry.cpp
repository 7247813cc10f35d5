/*
 * Keeps a process-wide list of search folders and a table of resource file paths. Folders are
 * normalised before they are stored, so the count map and the ordered list agree on one spelling.
 * SetResourceFile falls back to m_resource_folder when a path does not open as given, so that
 * folder has to be set beforehand for the fallback to use it. The folder list, the folder settings
 * and the file table are guarded by separate locks.
 */
#include "Common/ResourceRegistry.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "Common/Exception.h"
#include "Common/NormalizedPath.h"
#include "Common/RecursiveLock.h"

namespace kyv {

namespace {

UString Normalized(const UString& path) {
  Common::NormalizedPath normal = Common::NormalizedPath::FromUString(path);
  return UString(normal.ToStringRef());
}

// The folder of the running program, ending in '/'; empty when unknown. The
// library is linked into the program, so the program is its module. It is
// read once: each resource kind asks for it at start-up, and the running
// program's file does not move.
std::string ProgramFolder() {
  static const std::string folder = [] {
    std::string buffer(4096, '\0');
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink adds no terminator and cuts a long target without an error, so a result that fills
    // all 4096 bytes may be incomplete and counts as unknown.
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return std::string();
    buffer.resize(static_cast<size_t>(length));
    size_t slash = buffer.rfind('/');
    return slash == std::string::npos ? std::string() : buffer.substr(0, slash + 1);
  }();
  return folder;
}

struct ResourceFileTable {
  UString paths[kResourceFileCount];
};

// Built on the first call; SetResourceFile and GetResourceFile hold the global recursive lock
// while they touch its entries.
ResourceFileTable& GetResourceFileTable() {
  static ResourceFileTable table;
  return table;
}

// Opens the file for reading and closes it again; throws as the file stream
// does when it cannot be opened.
void CheckReadable(const UString& path) {
  std::string utf8 = path.ConvertToUtf8();
  // An empty path skips fopen and takes the same throwing branch as a file that does not open.
  std::FILE* file = utf8.empty() ? nullptr : std::fopen(utf8.c_str(), "rb");
  if (file == nullptr)
    throw Common::Exception("m_stream != NULL", __LINE__, __FILE__, "kyv::Filters::StdFile::InitW",
                            "Unable to open the file: %s", utf8.c_str());
  std::fclose(file);
}

}  // namespace

void LockedUString::Get(UString& out) const {
  boost::mutex::scoped_lock lock(m_mutex);
  out = m_value;
}

void LockedUString::Set(const UString& value) {
  boost::mutex::scoped_lock lock(m_mutex);
  m_value = value;
}

ResourceRegistry::ResourceRegistry() {
  // Added first, so the current folder heads the search order.
  AddResourcePath(UString(StringRef("./")));
  // The add-on data-extraction package keeps one data folder per engine.
  for (const char* relative : {"../../data-extraction/lib", "../../data-extraction/lib/tables",
                               "../../data-extraction/lib/text"})
    AddModuleRelativePath(relative, "node_modules");
  for (const char* relative : {"../brenvik_data_extraction/lib",
                               "../brenvik_data_extraction/lib/tables",
                               "../brenvik_data_extraction/lib/text"})
    AddModuleRelativePath(relative, "site-packages");
}

void ResourceRegistry::AddResourcePath(const UString& folder) {
  // Normalised before the lock is taken; a folder added twice keeps its one place in
  // m_search_folders and has count 2.
  UString normal = Normalized(folder);
  boost::mutex::scoped_lock lock(m_list_mutex);
  auto it = m_counts.find(normal);
  if (it != m_counts.end()) {
    ++it->second;
    return;
  }
  m_search_folders.PushBack(normal);
  m_counts.emplace(normal, 1);
}

void ResourceRegistry::AddModuleRelativePath(const char* relative, const char* tag) {
  std::string folder = ProgramFolder();
  // An unknown program folder adds nothing; otherwise the tag may stand anywhere in the folder's
  // path, as a plain substring.
  if (folder.empty() || folder.find(tag) == std::string::npos) return;
  Common::NormalizedPath joined =
      Common::NormalizedPath::Joined(StringRef(folder), StringRef(relative));
  joined.Renormalize();
  AddResourcePath(UString(joined.ToStringRef()));
}

FlexVector<UString, 16> ResourceRegistry::GetSearchFolders() const {
  // The list is returned by value under the lock, so callers can walk the result while other
  // threads add folders.
  boost::mutex::scoped_lock lock(m_list_mutex);
  return m_search_folders;
}

UInt32 ResourceRegistry::GetCount(const UString& folder) const {
  UString normal = Normalized(folder);
  boost::mutex::scoped_lock lock(m_list_mutex);
  auto it = m_counts.find(normal);
  return it == m_counts.end() ? 0 : it->second;
}

ResourceRegistry* GetResourceRegistry() {
  static ResourceRegistry registry;
  return &registry;
}

void AddResourceSearchPath(const UString& path) {
  if (path.Empty()) return;
  ResourceRegistry* registry = GetResourceRegistry();
  if (registry == nullptr) return;
  Common::NormalizedPath normal = Common::NormalizedPath::FromUString(path);
  if (!normal.GetExtension().IsEmpty()) {
    registry->AddResourcePath(UString(normal.ToStringRef()));
    registry->AddResourcePath(UString(normal.GetParentPath()));
  } else {
    registry->AddResourcePath(UString(normal.ToStringRef()));
  }
}

bool SetResourceFile(Int32 index, const UString& path) {
  if (index < 0 || index >= kResourceFileCount)
    KYV_THROW("index >= 0 && index < kResourceFileCount", "Resource file index %d is out of range",
              static_cast<int>(index));
  // Held across the file checks too, so the entry is chosen and written by one thread at a time.
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  UString& entry = GetResourceFileTable().paths[index];
  try {
    CheckReadable(path);
    // Stored only after the check has passed, so a path that does not open leaves the former entry
    // in place.
    entry = path;
    return true;
  } catch (const Common::Exception&) {
  }
  UString folder;
  GetResourceRegistry()->m_resource_folder.Get(folder);
  std::string base = folder.ConvertToUtf8();
  std::string file = path.ConvertToUtf8();
  UString joined(Common::NormalizedPath::Joined(StringRef(base), StringRef(file)).ToStringRef());
  // Outside the try block, so a failure here reaches the caller and the entry keeps its former
  // value. With path a.otf and resource folder /res, the file tried is /res/a.otf.
  CheckReadable(joined);
  entry = joined;
  return true;
}

bool CollectionFontFiles(Int32 slot, const UString& path) { return SetResourceFile(slot, path); }

UString GetResourceFile(Int32 index) {
  // Unlike in SetResourceFile, a bad index is answered with an empty string, not an exception.
  if (index < 0 || index >= kResourceFileCount) return UString();
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  return GetResourceFileTable().paths[index];
}

}  // namespace kyv
