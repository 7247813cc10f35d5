#pragma once
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "Common/UString.h"

namespace kyv {
namespace Filters {
class Filter;
class MappedFile;
}  // namespace Filters

namespace SDF {

// One temporary file of the library: new stream data kept out of memory, the
// output of a save over the file being read, undo snapshots. All such files
// live in one private sub-folder of the temporary folder, and their names carry
// the creating process's identity so that a later process can remove what a
// dead one left behind.
class TempFile {
public:
  TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  // Built on the first call; later calls return the same path whatever the extension.
  const UString& GetTempFilePath(const char* extension = nullptr);
  void OpenTempFile();
  std::unique_ptr<Filters::Filter> GetReadFilter();
  std::unique_ptr<Filters::Filter> GetWriteFilter();
  bool Close();
  bool CopyTo(const UString& destination);
  UString GetLastError() const;
  void SetDeleteOnClose(bool value) { m_delete_on_close = value; }

  // Deletes files "<prefix>-<pid>-<time>-..." of processes that no longer run.
  static void RemoveAllWithPrefix(const std::string& prefix);

  // The process-wide sub-folder name; a non-null argument replaces it.
  static std::string SubFolderName(const char* new_name = nullptr);
  // The library's temporary folder: $TMPDIR, else /tmp, unless set.
  static std::string GetTempFolder();
  static void SetTempFolder(const std::string& folder);
  // The full path of the private sub-folder, created (mode 0700) and checked
  // to be a real folder owned by this user; empty when that fails.
  static std::string PrepareSubFolder(const std::string& name);
  // Finds a usable sub-folder at start-up: the name, then the name with 2, 3...
  static void ProbeTempFolder();
  static std::string ProcessTag();
  // A random version 4 UUID as text, for names no other process can guess.
  static std::string MakeUuid();

private:
  void CloseReadFilter();

  std::mutex m_mutex;  // guards the read filter
  std::unique_ptr<Filters::MappedFile> m_read_filter;
  std::FILE* m_stream = nullptr;
  UString m_path;
  UString m_last_error;
  bool m_delete_on_close = true;
};

}  // namespace SDF
}  // namespace kyv
