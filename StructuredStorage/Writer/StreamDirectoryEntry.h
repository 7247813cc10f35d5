/*
 * Declares the directory entry for a stream, which shares ownership of its data source so that the
 * source is still there when writeReferencedStream reads it during the final write.
 */
#pragma once
#include <memory>

#include "StructuredStorage/Writer/BaseDirectoryEntry.h"

namespace kyv {
class b2x_stream;

namespace b2xtranslator {
namespace StructuredStorage {
namespace Writer {

class StreamDirectoryEntry : public BaseDirectoryEntry {
public:
  StreamDirectoryEntry(const UString& name, std::shared_ptr<b2x_stream> stream,
                       StructuredStorageWriter* context);
  void writeReferencedStream() override;

private:
  std::shared_ptr<b2x_stream> m_stream;
};

}  // namespace Writer
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
