#pragma once
#include <memory>
#include <string>
#include <vector>

#include "StructuredStorage/Writer/StreamDirectoryEntry.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Writer {

class StorageDirectoryEntry : public BaseDirectoryEntry {
public:
  StorageDirectoryEntry(const UString& name, StructuredStorageWriter* context);

  // The storage child of that name (UTF-8), new or existing.
  std::shared_ptr<StorageDirectoryEntry> AddStorageDirectoryEntry(const std::string& utf8);
  // Adds a stream child unless one of that name exists.
  void AddStreamDirectoryEntry(const UString& name, std::shared_ptr<b2x_stream> stream);
  // Numbers and links the children, then every storage child in turn.
  void CreateRedBlackTree();
  // Appends the whole subtree and the storage itself.
  void GetAllDirectoryEntriesRecursive(std::vector<std::shared_ptr<BaseDirectoryEntry>>& list);

  const std::vector<std::shared_ptr<BaseDirectoryEntry>>& GetAllChildren() const { return m_allChildren; }

protected:
  std::vector<std::shared_ptr<StreamDirectoryEntry>> m_streamChildren;
  std::vector<std::shared_ptr<StorageDirectoryEntry>> m_storageChildren;
  std::vector<std::shared_ptr<BaseDirectoryEntry>> m_allChildren;
};

}  // namespace Writer
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
