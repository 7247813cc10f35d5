#pragma once
#include <atomic>
#include <mutex>

#include "Common/FlexVector.h"
#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv {
namespace PDF {

class iClientInfoFetcher;

// Folders searched for font files.
using FolderList = FlexVector<UString, 16>;

// Where the bitmap cache keeps its files (see ClientInfo::SetUpCacheFolders).
struct CacheFolderPaths {
  UString folder;       // the cache directory
  UString record_file;  // "record.kyv" inside it
  UString lock_file;    // the directory's path followed by ".lock.kyv", beside it
};

// The process-wide settings record: the folders the library works in. It
// exists from its first creation until library termination deletes it. Each
// folder is read as a copy and written under its own mutex.
class ClientInfo {
public:
  ClientInfo() = default;
  ClientInfo(const ClientInfo&) = delete;
  ClientInfo& operator=(const ClientInfo&) = delete;

  // The process's record, or null when there is none (before initialisation,
  // after termination).
  static ClientInfo* Get();
  // Creates the record when there is none (under the global recursive lock).
  static ClientInfo* Create();
  // Deletes the record and clears the process-wide pointer.
  static void Destroy();

  // Fills the empty folders from the platform information fetcher, once per
  // record: the first call returns true, every later one (and any call without
  // a record) false. Errors of the fetcher's temporary path propagate.
  static bool FillDefaults();
  // The temporary folder (empty without a record). When this call filled the
  // defaults, the stale temporary files of ended processes are removed first.
  static UString GetTempFolder();
  // A copy of the font folders; empty without a record.
  static FolderList GetFontFolders();
  // Hands the font folders and the system font folder to the FreeType library
  // of the font support; nothing happens while that library does not exist.
  static void PassFontFoldersToFreeType();
  // Stores `folder` in normal form as the resources folder (empty stays
  // empty) and adds it to the resource search folders. Nothing without a record.
  static void SetResourcesFolder(const UString& folder);
  // The bitmap cache's directory (created with its parents, failures
  // ignored), record file and lock file for the cache named `name`: under the
  // persistent cache folder, or under the temporary folder when that is empty.
  static CacheFolderPaths SetUpCacheFolders(const UString& name);

  UString GetResourcesFolderValue() const;
  UString GetCacheFolderValue() const;
  UString GetTempFolderValue() const;
  void SetCacheFolderValue(const UString& folder);
  void SetTempFolderValue(const UString& folder);
  void AddFontFolder(const UString& folder);

private:
  void SetResourcesFolderValue(const UString& folder);

  UString m_resources_folder;
  mutable std::mutex m_resources_mutex;
  UString m_cache_folder;
  mutable std::mutex m_cache_mutex;
  UString m_temp_folder;
  mutable std::mutex m_temp_mutex;
  FolderList m_font_folders;
  mutable std::mutex m_font_mutex;
  std::atomic<UInt8> m_defaults_filled{0};
};

// The platform information fetcher, created on first use; null never.
iClientInfoFetcher* GetInfoFetcher();
// Whether a fetcher exists (it does not after termination until its next use).
bool HasInfoFetcher();
// Deletes the fetcher; the next GetInfoFetcher makes a new one.
void DestroyInfoFetcher();

}  // namespace PDF
}  // namespace kyv
