#pragma once
#include <memory>
#include <vector>

#include "Common/UString.h"
#include "StructuredStorage/Reader/DirectoryEntry.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {

class Fat;

// The whole directory of a compound file, read once into a flat list: each
// entry, then its left subtree, its right subtree and its children.
class DirectoryTree {
public:
  DirectoryTree(Fat* fat, Header* header, InputHandler* handler);

  const std::vector<std::shared_ptr<DirectoryEntry>>& GetAllEntries() const { return m_directoryEntries; }
  // A name starting with "\" is a full path; any other is a bare escaped name
  // found anywhere in the tree. Case is ignored; null when nothing matches.
  std::shared_ptr<DirectoryEntry> GetDirectoryEntry(const UString& name) const;
  UInt32 GetMiniStreamStart() const;
  UInt64 GetSizeOfMiniStream() const;

private:
  void GetAllDirectoryEntries();
  std::shared_ptr<DirectoryEntry> SeekToDirectoryEntry(UInt32 sid, const UString& path);
  std::shared_ptr<DirectoryEntry> RootEntry() const;

  Fat* m_fat;
  Header* m_header;
  InputHandler* m_fileHandler;
  std::vector<UInt32> m_sectorsUsedByDirectory;
  std::vector<std::shared_ptr<DirectoryEntry>> m_directoryEntries;
  // Lower-case full and escaped names, parallel to the entry list.
  std::vector<UString> m_lowerFullNames;
  std::vector<UString> m_lowerEscapedNames;
};

}  // namespace Reader
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
