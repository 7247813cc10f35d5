/*
 * Implements the root of the tree, which owns the mini stream that short streams are appended to,
 * and lays that stream into ordinary sectors once they are all in.
 */
#include "StructuredStorage/Writer/RootDirectoryEntry.h"

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Writer/Fat.h"
#include "StructuredStorage/Writer/Header.h"
#include "StructuredStorage/Writer/OutputHandler.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Writer {

RootDirectoryEntry::RootDirectoryEntry(StructuredStorageWriter* context)
    : StorageDirectoryEntry(UString("Root Entry", -1, TextEncoding::kAscii), context) {
  m_type = 5;
  m_miniStream = std::make_unique<OutputHandler>(std::make_shared<b2x_streamwriter>());
}

// The unique_ptr needs the complete OutputHandler here; the header has just a forward declaration.
RootDirectoryEntry::~RootDirectoryEntry() = default;

void RootDirectoryEntry::writeReferencedStream() {
  B2X_CHECK_NOT_NULL(m_context, "context");
  b2x_stream& mini = m_miniStream->BaseStream();
  // Constructing the sector writer switches the mini stream to reading, so the short streams must
  // have been appended by now. Its length is taken only afterwards.
  StreamSectorWriter sw(mini, m_context->getFat(), m_context->getHeader().getSectorSize(),
                        m_context->getTempOutputStream());
  m_startSector = sw.write();
  m_streamSize = static_cast<UInt32>(mini.getLength());
}

}  // namespace Writer
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
