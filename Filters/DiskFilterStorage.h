#pragma once
#include <memory>
#include <string>

#include "Common/RefCountedObject.h"
#include "Common/UString.h"
#include "Filters/StdFile.h"

namespace kyv {
namespace Filters {

// A temporary file into which filters are appended and which is then reopened
// for reading. The file itself stays on disk when the storage goes.
class DiskFilterStorage : public RefCountedObject {
public:
  explicit DiskFilterStorage(const UString& path);
  ~DiskFilterStorage() override;

  const char* GetTypeName() const override { return "DiskFilterStorage"; }

  // Copies src to the end of the file; 0 when the file cannot be opened.
  virtual UInt64 Append(Filter& src);
  // Closes the write file and returns a reader on it; null when none is open.
  virtual std::unique_ptr<StdFile> ReopenForReading();

  // Creates (or empties) the file and its folder when no write file is open.
  bool EnsureOpen();

  const std::string& GetPath() const { return m_path; }

private:
  std::string m_path;  // UTF-8 with '/' separators
  std::unique_ptr<StdFile> m_file;
};

}  // namespace Filters
}  // namespace kyv
