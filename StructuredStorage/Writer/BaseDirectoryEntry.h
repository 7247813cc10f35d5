#pragma once
#include <memory>

#include "StructuredStorage/Common/AbstractDirectoryEntry.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Writer {

class StructuredStorageWriter;

// A name field holds 31 UTF-16 units and the terminating 0 unit.
inline constexpr UInt32 kMaxEntryNameUnits = 31;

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
