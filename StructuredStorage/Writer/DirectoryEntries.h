#pragma once
#include <memory>
#include <string>
#include <vector>

#include "StructuredStorage/Common/AbstractDirectoryEntry.h"

namespace kyv {
class b2x_stream;

namespace b2xtranslator {
namespace StructuredStorage {
namespace Writer {

class OutputHandler;
class StructuredStorageWriter;

// An entry of the tree being written.
class BaseDirectoryEntry : public Common::AbstractDirectoryEntry,
                           public std::enable_shared_from_this<BaseDirectoryEntry> {
public:
  BaseDirectoryEntry(const UString& name, StructuredStorageWriter* context);
  // Lays the entry's data into sectors; nothing for storages.
  virtual void writeReferencedStream() {}
  // Appends the entry's 128 bytes to the writer's directory stream.
  void write();
  UInt16 getLengthOfName() const { return m_lengthOfName; }

protected:
  StructuredStorageWriter* m_context;
  UInt16 m_lengthOfName = 0;
};

class StreamDirectoryEntry : public BaseDirectoryEntry {
public:
  StreamDirectoryEntry(const UString& name, std::shared_ptr<b2x_stream> stream,
                       StructuredStorageWriter* context);
  void writeReferencedStream() override;

private:
  std::shared_ptr<b2x_stream> m_stream;
};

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

class RootDirectoryEntry : public StorageDirectoryEntry {
public:
  explicit RootDirectoryEntry(StructuredStorageWriter* context);
  ~RootDirectoryEntry() override;
  void writeReferencedStream() override;
  OutputHandler& getMiniStream() { return *m_miniStream; }

private:
  std::unique_ptr<OutputHandler> m_miniStream;
};

class EmptyDirectoryEntry : public BaseDirectoryEntry {
public:
  explicit EmptyDirectoryEntry(StructuredStorageWriter* context);
};

// Order by entry number.
bool Compare(const std::shared_ptr<BaseDirectoryEntry>& a, const std::shared_ptr<BaseDirectoryEntry>& b);
// The directory's name order: shorter escaped names first, then the
// upper-cased UTF-8 bytes compared as signed values.
bool CompareNames(const std::shared_ptr<BaseDirectoryEntry>& a,
                  const std::shared_ptr<BaseDirectoryEntry>& b);

}  // namespace Writer
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
