/*
 * Copies the data of one stream into the compound file being built and records where it landed.
 * The directory entry is written out later, so writeReferencedStream has to run first to give it
 * its start sector and size.
 */
#include "StructuredStorage/Writer/StreamDirectoryEntry.h"

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Writer/Fat.h"
#include "StructuredStorage/Writer/Header.h"
#include "StructuredStorage/Writer/OutputHandler.h"
#include "StructuredStorage/Writer/RootDirectoryEntry.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Writer {

StreamDirectoryEntry::StreamDirectoryEntry(const UString& name, std::shared_ptr<b2x_stream> stream,
                                           StructuredStorageWriter* context)
    : BaseDirectoryEntry(name, context), m_stream(std::move(stream)) {
  m_type = 2;
}

void StreamDirectoryEntry::writeReferencedStream() {
  B2X_CHECK_NOT_NULL(m_context, "context");
  Header& header = m_context->getHeader();
  // A stream still being written has its length only once it reads.
  if (auto* w = dynamic_cast<b2x_streamwriter*>(m_stream.get())) w->SwitchToReading();
  const Int32 length = m_stream->getLength();
  UInt32 start;
  // Short streams share the root entry's mini stream, in chains kept by the mini FAT. With a
  // cutoff of 4,096, a stream of 4,095 bytes goes there, and one of exactly 4,096 gets full
  // sectors in the temporary output.
  if (static_cast<UInt32>(length) < header.getMiniSectorCutoff()) {
    StreamSectorWriter sw(*m_stream, m_context->getMiniFat(), header.getMiniSectorSize(),
                          m_context->getRootDirectoryEntry()->getMiniStream());
    start = sw.write();
  } else {
    StreamSectorWriter sw(*m_stream, m_context->getFat(), header.getSectorSize(),
                          m_context->getTempOutputStream());
    start = sw.write();
  }
  // The sector number counts mini sectors or full sectors, depending on the branch taken above.
  m_startSector = start;
  m_streamSize = static_cast<UInt32>(length);
}

}  // namespace Writer
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
