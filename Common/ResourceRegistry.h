#pragma once
#include <boost/thread/mutex.hpp>
#include <map>

#include "Common/FlexVector.h"
#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv {

// One setting text and the mutex that guards it.
class LockedUString {
public:
  void Get(UString& out) const;
  void Set(const UString& value);

private:
  UString m_value;
  mutable boost::mutex m_mutex;
};

// The process-wide list of folders in which the library looks for its
// resource files (substitute fonts, colour profiles, data of add-on engines),
// with a few folder settings. It starts with the current folder and, when the
// program lies inside a package folder tree ("node_modules" or
// "site-packages"), with the data folders of the add-on data-extraction
// package.
class ResourceRegistry {
public:
  ResourceRegistry();
  ResourceRegistry(const ResourceRegistry&) = delete;
  ResourceRegistry& operator=(const ResourceRegistry&) = delete;

  // Adds a search folder in normal form, or counts it once more when it is
  // there already.
  void AddResourcePath(const UString& folder);
  // Adds the program's folder joined with `relative` when that folder's path
  // contains `tag`.
  void AddModuleRelativePath(const char* relative, const char* tag);

  // The search folders in the order they were first added.
  FlexVector<UString, 16> GetSearchFolders() const;
  // How often `folder` (in normal form) was added; 0 when it never was.
  UInt32 GetCount(const UString& folder) const;

  LockedUString m_resources_path;   // set by the library's resources-path setter
  LockedUString m_temp_folder;      // folder for temporary files
  LockedUString m_resource_folder;  // resource files that do not open under their own name are looked up here
  LockedUString m_extra_folder;     // a further folder setting of the library's settings code

private:
  std::map<UString, UInt32> m_counts;
  FlexVector<UString, 16> m_search_folders;
  mutable boost::mutex m_list_mutex;
};

// The registry, built on first use (thread-safe) and kept until process exit.
ResourceRegistry* GetResourceRegistry();

// Adds a search path: nothing for an empty path; a path with a file extension
// is taken as a file, and the file and then its folder are added; any other
// path is added as a folder.
void AddResourceSearchPath(const UString& path);

// Resource files chosen per index. The font-substitution configuration fills
// the substitute font files of the character collections.
enum ResourceFileIndex : Int32 {
  kResourceFileIdentity = 0,
  kResourceFileJapan1 = 1,
  kResourceFileJapan2 = 2,
  kResourceFileGB1 = 3,
  kResourceFileCNS1 = 4,
  kResourceFileKorea1 = 5,
  kResourceFileCount = 6,
};

// Records `path` for `index` when it can be opened for reading; otherwise the
// resource folder joined with `path`, which must then open. Throws when
// neither opens, or for an index outside the table. Returns true.
bool SetResourceFile(Int32 index, const UString& path);
// The substitute font file of the character collection in `slot` (the
// index above), as the font configuration sets it: SetResourceFile.
bool CollectionFontFiles(Int32 slot, const UString& path);
// The path recorded for `index`; empty when none was or the index is outside
// the table.
UString GetResourceFile(Int32 index);

}  // namespace kyv
