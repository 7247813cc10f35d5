/*
 * Declares the root storage, which owns the mini stream; getMiniStream lends it to stream entries,
 * which append short contents before the root's writeReferencedStream lays it into sectors.
 */
#pragma once
#include <memory>

#include "StructuredStorage/Writer/StorageDirectoryEntry.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Writer {

class OutputHandler;

class RootDirectoryEntry : public StorageDirectoryEntry {
public:
  explicit RootDirectoryEntry(StructuredStorageWriter* context);
  ~RootDirectoryEntry() override;
  void writeReferencedStream() override;
  OutputHandler& getMiniStream() { return *m_miniStream; }

private:
  std::unique_ptr<OutputHandler> m_miniStream;
};

}  // namespace Writer
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
