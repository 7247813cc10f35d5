#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Filters/FilterReader.h"
#include "ZIP/AbstractPackage.h"
#include "ZIP/ZipRecords.h"

namespace kyv {
namespace Filters {
namespace zip {

class FileEntry;

// Reads a ZIP archive (Zip64 included) from a seekable filter that can make
// input iterators. The central directory is read once, in the constructor;
// entries open as independent input filters.
class ZipFile : public AbstractPackage {
public:
  explicit ZipFile(std::unique_ptr<Filter> source);
  ~ZipFile() override;

  std::unique_ptr<Filter> GetDataForPath(const char* path) override { return OpenEntry(path); }

  std::unique_ptr<Filter> GetEntryStream(const FileEntry& entry) override;
  std::unique_ptr<Filter> OpenEntry(const char* name) override;
  FileEntry* FindEntry(const char* name) override;
  const std::vector<FileEntry*>& GetEntries() const override { return m_entry_list; }
  bool HasEntry(const char* name) override { return FindEntry(name) != nullptr; }
  FileEntry* FindEntryIgnoringCase(const char* name) override;

  bool IsZip64() const { return m_is_zip64; }

  // Inflates a whole entry into `out`, which has room for exactly `size`
  // bytes, its declared size, in one step (libdeflate, several times faster
  // than zlib window by window). True only when the entry is stored or
  // deflated, not encrypted, gives exactly `size` bytes and its checksum
  // matches; otherwise `out` holds nothing of worth and the caller streams
  // the entry through GetEntryStream, which behaves as it always did.
  bool ReadWholeEntry(const FileEntry& entry, UInt8* out, UInt64 size);

  // Turns "\" into "/"; with `lookup` one leading "/" goes too. Case is
  // kept: ZIP names are case-exact, "B.png" and "b.png" are two entries.
  static std::string NormaliseName(const char* name, bool lookup);
  static std::string NormaliseName(std::string name, bool lookup);
  // NormaliseName with ASCII letters lower-cased.
  static std::string FoldName(std::string name, bool lookup);

private:
  void ReadCentralDirectory();

  std::unique_ptr<Filter> m_source;
  FilterReader m_reader;
  std::vector<std::unique_ptr<FileEntry>> m_entries;
  std::vector<FileEntry*> m_entry_list;
  std::map<std::string, FileEntry*> m_index;
  // Folded name to the first entry of that name.
  std::map<std::string, FileEntry*> m_folded_index;
  EndOfCentralDirectory m_end;
  Zip64EndOfCentralDirectoryLocator m_locator;
  Zip64EndOfCentralDirectoryRecord m_end64;
  bool m_is_zip64 = false;
};

}  // namespace zip
}  // namespace Filters
}  // namespace kyv
