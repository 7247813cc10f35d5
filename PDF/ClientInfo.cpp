/*
 * Keeps the process-wide folder settings: resources, cache, temporary files and fonts. Create and
 * Destroy bracket the life of the single ClientInfo; outside it the static functions return empty
 * values or do nothing. Folders nobody has set are filled from the info fetcher when the temp or
 * cache folder is first needed. Each setting has its own mutex, while changes that span several
 * objects run under the global recursive lock.
 */
#include "PDF/ClientInfo.h"

#include <boost/filesystem.hpp>
#include <memory>

#include "Common/RecursiveLock.h"
#include "Common/ResourceRegistry.h"
#include "Common/StringRef.h"
#include "PDF/LinuxInfoFetcher.h"
#include "SDF/TempFile.h"

namespace fs = boost::filesystem;

namespace kyv {
namespace PDF {

namespace {

// Both pointers are written under the global recursive lock (creation and
// termination) and read by code that runs between the two.
std::atomic<ClientInfo*> gl_client_info{nullptr};

std::mutex gl_fetcher_mutex;
std::unique_ptr<iClientInfoFetcher> gl_fetcher;

UString Utf8(const std::string& text) { return UString(StringRef(text)); }

void RemoveStaleTempFiles() {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  SDF::TempFile::RemoveAllWithPrefix("Tovalis");
  SDF::TempFile::RemoveAllWithPrefix("Kyv");
}

}  // namespace

ClientInfo* ClientInfo::Get() { return gl_client_info.load(); }

ClientInfo* ClientInfo::Create() {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  ClientInfo* info = gl_client_info.load();
  if (info == nullptr) {
    info = new ClientInfo();
    gl_client_info.store(info);
  }
  return info;
}

// The pointer is cleared before the object is deleted, so Get returns null from then on. Pointers
// obtained earlier are dead.
void ClientInfo::Destroy() {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  delete gl_client_info.exchange(nullptr);
}

// True only for the call that does the filling. The flag belongs to the object, so a ClientInfo
// created after Destroy is filled anew.
bool ClientInfo::FillDefaults() {
  ClientInfo* info = Get();
  if (info == nullptr) return false;
  if (info->m_defaults_filled.exchange(1) == 1) return false;

  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  iClientInfoFetcher* fetcher = GetInfoFetcher();
  // Only empty values are replaced, so a folder set beforehand survives. The resources folder goes
  // through SetResourcesFolder because the resource registry must learn of it too; that call takes
  // the global lock again, which works only because the lock is recursive.
  if (info->GetCacheFolderValue().Empty()) info->SetCacheFolderValue(fetcher->GetCacheFolder());
  if (info->GetResourcesFolderValue().Empty()) SetResourcesFolder(fetcher->GetResourcesFolder());
  if (info->GetTempFolderValue().Empty()) info->SetTempFolderValue(fetcher->GetTempPath());
  return true;
}

UString ClientInfo::GetTempFolder() {
  // The cleanup runs at most once per ClientInfo, when this call is the one that filled the
  // defaults.
  if (FillDefaults()) RemoveStaleTempFiles();
  ClientInfo* info = Get();
  return info ? info->GetTempFolderValue() : UString();
}

// Returns a copy made under the lock, so callers can iterate while another thread adds folders.
FolderList ClientInfo::GetFontFolders() {
  ClientInfo* info = Get();
  if (info == nullptr) return FolderList();
  std::lock_guard<std::mutex> hold(info->m_font_mutex);
  FolderList copy;
  copy.Reserve(info->m_font_folders.Size());
  for (const UString& folder : info->m_font_folders) copy.PushBack(folder);
  return copy;
}

void ClientInfo::PassFontFoldersToFreeType() {
  // The font support's process-wide FreeType library, which searches these
  // folders for font files, is not part of this build yet; until it is there
  // is nothing to hand the folders to.
}

// An empty folder clears the stored value and the registry's path, and adds no search path.
void ClientInfo::SetResourcesFolder(const UString& folder) {
  ClientInfo* info = Get();
  if (info == nullptr) return;
  UString normal;
  if (!folder.Empty()) {
    // Without a trailing separator, which lexical normalisation turns into "/.".
    std::string text = fs::path(folder.ConvertToUtf8()).lexically_normal().generic_string();
    // "/opt/res/." becomes "/opt/res/" here and "/opt/res" on the next line. The size checks keep
    // a lone "/" intact.
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "/.") == 0) text.resize(text.size() - 1);
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    normal = Utf8(text);
  }
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  info->SetResourcesFolderValue(normal);
  GetResourceRegistry()->m_resources_path.Set(normal);
  if (!normal.Empty()) GetResourceRegistry()->AddResourcePath(normal);
}

CacheFolderPaths ClientInfo::SetUpCacheFolders(const UString& name) {
  FillDefaults();
  ClientInfo* info = Get();
  UString base = info ? info->GetCacheFolderValue() : UString();
  if (base.Empty()) base = GetTempFolder();

  const fs::path folder = fs::path(base.ConvertToUtf8()) / fs::path(name.ConvertToUtf8());
  boost::system::error_code ignored;
  fs::create_directories(folder, ignored);  // the cache works without its folder too
  const fs::path record = folder / "record.kyv";
  // The lock file sits beside the folder, not in it: for "/c/fonts" the record is
  // "/c/fonts/record.kyv" and the lock "/c/fonts.lock.kyv". An extension in the name is replaced,
  // so "a.b" gives "a.lock.kyv".
  fs::path lock = record.parent_path();
  lock.replace_extension(".lock.kyv");

  CacheFolderPaths paths;
  paths.folder = Utf8(folder.string());
  paths.record_file = Utf8(record.string());
  paths.lock_file = Utf8(lock.string());
  return paths;
}

// The value accessors hold their mutex only for the copy and call nothing that locks again.
UString ClientInfo::GetResourcesFolderValue() const {
  std::lock_guard<std::mutex> hold(m_resources_mutex);
  return m_resources_folder;
}

UString ClientInfo::GetCacheFolderValue() const {
  std::lock_guard<std::mutex> hold(m_cache_mutex);
  return m_cache_folder;
}

UString ClientInfo::GetTempFolderValue() const {
  std::lock_guard<std::mutex> hold(m_temp_mutex);
  return m_temp_folder;
}

void ClientInfo::SetResourcesFolderValue(const UString& folder) {
  std::lock_guard<std::mutex> hold(m_resources_mutex);
  m_resources_folder = folder;
}

void ClientInfo::SetCacheFolderValue(const UString& folder) {
  std::lock_guard<std::mutex> hold(m_cache_mutex);
  m_cache_folder = folder;
}

void ClientInfo::SetTempFolderValue(const UString& folder) {
  std::lock_guard<std::mutex> hold(m_temp_mutex);
  m_temp_folder = folder;
}

void ClientInfo::AddFontFolder(const UString& folder) {
  std::lock_guard<std::mutex> hold(m_font_mutex);
  m_font_folders.PushBack(folder);
}

// Creates the fetcher on first use, also after DestroyInfoFetcher. The caller does not own the
// pointer, which is valid until the fetcher is destroyed.
iClientInfoFetcher* GetInfoFetcher() {
  std::lock_guard<std::mutex> hold(gl_fetcher_mutex);
  if (!gl_fetcher) gl_fetcher = std::make_unique<LinuxInfoFetcher>();
  return gl_fetcher.get();
}

// Asks without creating one, unlike GetInfoFetcher.
bool HasInfoFetcher() {
  std::lock_guard<std::mutex> hold(gl_fetcher_mutex);
  return gl_fetcher != nullptr;
}

void DestroyInfoFetcher() {
  std::lock_guard<std::mutex> hold(gl_fetcher_mutex);
  gl_fetcher.reset();
}

}  // namespace PDF
}  // namespace kyv
