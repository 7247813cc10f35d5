/*
 * Collects the output of filters in one file on disk: the first append makes the folder and an
 * empty file, later ones add to its end, and reopening closes the writer before a reader is opened
 * on the same path.
 */
#include "Filters/DiskFilterStorage.h"

#include "Filters/FilterUtils.h"
#include "Filters/detail/FileSystemOps.h"

namespace kyv {
namespace Filters {

DiskFilterStorage::DiskFilterStorage(const UString& path)
    : m_path(PathOps::Normalize(path.ConvertToUtf8())) {}

DiskFilterStorage::~DiskFilterStorage() = default;

bool DiskFilterStorage::EnsureOpen() {
  if (m_file) return true;
  if (!PathOps::CreateFolders(PathOps::ParentFolder(m_path))) return false;
  const UString path{StringRef(m_path)};
  {
    StdFile create(path, StdFile::e_write_mode, 65536);
    create.Truncate(0);
  }
  m_file = std::make_unique<StdFile>(path, StdFile::e_append_mode, 65536);
  return true;
}

UInt64 DiskFilterStorage::Append(Filter& src) {
  if (!EnsureOpen()) return 0;
  return CopyFilter(src, *m_file, 0);
}

std::unique_ptr<StdFile> DiskFilterStorage::ReopenForReading() {
  if (!m_file) return nullptr;
  // With m_file null again, a later Append starts the file from empty.
  m_file.reset();
  return std::make_unique<StdFile>(UString(StringRef(m_path)), StdFile::e_read_mode, 65536);
}

}  // namespace Filters
}  // namespace kyv
